#include "galvorn/platform/analysis/conics_as_nurbs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/multiform/multiform.h"
#include "platform/analysis/construction/dual.h"
#include "platform/analysis/search/operator_support.h"

namespace galvorn {

using analysis::Dual;
using analysis::Dual2;
using analysis::Dual3;

namespace {

constexpr int kMaxDegree = 25;

enum class DefinitionKind {
  kFivePoints,
  kFourPointsAndTangent,
  kTriangleAndPoint,
  kTangentsAndPoint,
  kTriangleAndRho,
};

/// A value of a definition with its derivative; a value that is not finite raises 0x20008.
Dual2 DualOf(const QelMathPoint2D& point, const QelMathVector2D* derivative) {
  const QelMathVector2D slope = derivative ? *derivative : QelMathVector2D();
  QelMathRequire(std::isfinite(point.GetX()) && std::isfinite(point.GetY()) &&
                     std::isfinite(slope.GetX()) && std::isfinite(slope.GetY()),
                 "point of a conic", [&] {
                   return QelDescribeValue(
                       "(%s, %s), its derivative (%s, %s), is not finite",
                       QelNumberText(point.GetX()).c_str(), QelNumberText(point.GetY()).c_str(),
                       QelNumberText(slope.GetX()).c_str(), QelNumberText(slope.GetY()).c_str());
                 });
  return {{point.GetX(), slope.GetX()}, {point.GetY(), slope.GetY()}};
}

Dual2 DualOf(const QelMathVector2D& vector, const QelMathVector2D* derivative) {
  return DualOf(QelMathPoint2D(vector), derivative);
}

double ValueDistance(const Dual2& a, const Dual2& b) {
  return std::hypot(a.x.value - b.x.value, a.y.value - b.y.value);
}

double ValueNorm(const Dual2& a) { return std::hypot(a.x.value, a.y.value); }

}  // namespace

/// The data of one definition, each value with its derivative.
struct QelConicsAsNurbsComputation::Definition {
  DefinitionKind kind;
  std::vector<Dual2> points;  // in the order of the arc; the apex second in a triangle
  std::vector<Dual2> tangents;
  int tangentIndex = 0;  // for four points: the point the tangent belongs to
  Dual rho;
};

/// The poles of the last arc built: the numerators (w x, w y, w z) and the weights.
struct QelConicsAsNurbsComputation::Result {
  std::vector<Dual3> numerators;
  std::vector<Dual> weights;
};

namespace {

using Definition = QelConicsAsNurbsComputation::Definition;
using Status = QelConicsAsNurbsComputation::QelConicStatus;

/// The thresholds of the tests: lengths in model units, ratios in the unit frame below.
struct Thresholds {
  double equalLength;
  double nullTangent;
  double alignment;
};

/// The definition moved into a frame of size 1 at its first point, where the tests are relative.
/// Points are homogeneous (x, y, 1); tangents are unit (x, y, 0). The frame's numbers carry no
/// derivative, so the derivatives of the result are those of the true ones.
struct UnitFrame {
  double centerX;
  double centerY;
  double size;

  Dual3 Point(const Dual2& p) const {
    return {(p.x - centerX) / size, (p.y - centerY) / size, Dual(1)};
  }
  static Dual3 Direction(const Dual2& t) {
    const double norm = ValueNorm(t);
    return {t.x / norm, t.y / norm, Dual(0)};
  }
  /// From a homogeneous point of the unit frame back to the plane's coordinates.
  Dual3 Back(const Dual3& h) const {
    return {h.x * size + h.z * centerX, h.y * size + h.z * centerY, h.z};
  }
};

/// The rational quadratic: start, middle and end as homogeneous points of the unit frame.
struct Quadratic {
  Dual3 start, middle, end;
};

/// Where a point stands against the arc from `start` to `end` with its tangents meeting at `apex`
/// (a homogeneous point, at infinity for parallel tangents): p = a start + b apex + c end.
struct Placement {
  Dual a, b, c;
  bool onApexLine;  // the apex lies on the chord: no arc
};

Placement Place(const Dual3& start, const Dual3& apex, const Dual3& end, const Dual3& p) {
  const Dual determinant = start.Dot(apex.Cross(end));
  const double scale = start.ValueNorm() * apex.ValueNorm() * end.ValueNorm();
  if (std::abs(determinant.value) <= 1e-12 * scale) return {{}, {}, {}, true};
  return {p.Dot(apex.Cross(end)) / determinant, start.Dot(p.Cross(end)) / determinant,
          start.Dot(apex.Cross(p)) / determinant, false};
}

/// The middle weight that puts the point on the arc, with `apex` as middle pole direction.
Status WeightThrough(const Dual3& start, const Dual3& apex, const Dual3& end, const Dual3& point,
                     double alignment, Dual& weight) {
  const Placement placement = Place(start, apex, end, point);
  if (placement.onApexLine) return Status::kConicTangentsAllowNoArc;
  if (std::abs(placement.a.value) <= alignment || std::abs(placement.c.value) <= alignment) {
    return Status::kConicTangentsAllowNoArc;  // on a tangent line
  }
  if (placement.a.value < 0 || placement.c.value < 0) return Status::kConicPointsAllowNoArc;
  weight = placement.b / (Dual(2) * analysis::Sqrt(placement.a * placement.c));
  return Status::kConicBuilt;
}

/// The distance in the unit frame from the chord line to a point.
double ChordDistance(const Dual3& start, const Dual3& end, const Dual3& point) {
  const Dual3 chord = start.Cross(end);
  return std::abs(chord.Dot(point).value) / std::hypot(chord.x.value, chord.y.value);
}

// ---- The conic through five conditions ----

using Row = std::array<Dual, 6>;

/// The coefficients (A, B, C, D, E, F) of A x² + B x y + C y² + D x + E y + F = 0 at a point.
Row PointRow(const Dual3& p) { return {p.x * p.x, p.x * p.y, p.y * p.y, p.x, p.y, Dual(1)}; }

/// The same for a gradient at p orthogonal to t: the line of t is tangent at p.
Row TangentRow(const Dual3& p, const Dual3& t) {
  return {Dual(2) * p.x * t.x, p.y * t.x + p.x * t.y, Dual(2) * p.y * t.y, t.x, t.y, Dual(0)};
}

/// The determinant by expansion along the rows, over the subsets of columns still free. Pivoting
/// on values would lose the derivative of a minor whose value vanishes exactly, as that of the
/// constant term does when the first point is the origin of the frame.
Dual Determinant5(const std::array<std::array<Dual, 5>, 5>& m) {
  // minors[mask]: the determinant of the last popcount(mask) rows on the columns of mask.
  std::array<Dual, 32> minors;
  minors[0] = Dual(1);
  for (int mask = 1; mask < 32; ++mask) {
    const int row = 5 - __builtin_popcount(mask);
    Dual sum(0);
    int sign = 1;
    for (int column = 0; column < 5; ++column) {
      if (!(mask & (1 << column))) continue;
      const Dual term = m[row][column] * minors[mask & ~(1 << column)];
      sum = sign > 0 ? sum + term : sum - term;
      sign = -sign;
    }
    minors[mask] = sum;
  }
  return minors[31];
}

/// The conic matrix Q, with p^T Q p = 0 on the conic, from the null vector of five rows (their
/// signed 5 x 5 minors). False when the conditions leave more than one conic, or a line pair.
bool ConicThrough(const std::array<Row, 5>& rows, std::array<std::array<Dual, 3>, 3>& q) {
  Row coefficients;
  double norm = 0;
  for (int skipped = 0; skipped < 6; ++skipped) {
    std::array<std::array<Dual, 5>, 5> minor;
    for (int row = 0; row < 5; ++row) {
      for (int k = 0, column = 0; k < 6; ++k) {
        if (k != skipped) minor[row][column++] = rows[row][k];
      }
    }
    coefficients[skipped] = (skipped % 2 == 0 ? Dual(1) : Dual(-1)) * Determinant5(minor);
    norm = std::max(norm, std::abs(coefficients[skipped].value));
  }
  if (norm <= 1e-14) return false;
  for (Dual& c : coefficients) c = c / norm;
  const auto [a, b, c, d, e, f] = coefficients;
  q = {{{a, b * 0.5, d * 0.5}, {b * 0.5, c, e * 0.5}, {d * 0.5, e * 0.5, f}}};
  const Dual det = q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) -
                   q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
                   q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
  return std::abs(det.value) > 1e-13;
}

/// The tangent line of the conic at a point on it: its polar.
Dual3 Polar(const std::array<std::array<Dual, 3>, 3>& q, const Dual3& p) {
  return {q[0][0] * p.x + q[0][1] * p.y + q[0][2] * p.z,
          q[1][0] * p.x + q[1][1] * p.y + q[1][2] * p.z,
          q[2][0] * p.x + q[2][1] * p.y + q[2][2] * p.z};
}

/// The arc of a conic from the first point to the last through the inner ones, in order.
Status ArcOfConic(const std::array<Row, 5>& rows, const std::vector<Dual3>& points,
                  double alignment, Quadratic& arc) {
  std::array<std::array<Dual, 3>, 3> q;
  if (!ConicThrough(rows, q)) return Status::kConicPointsAllowNoArc;
  const Dual3& start = points.front();
  const Dual3& end = points.back();
  const Dual3 apex = Polar(q, start).Cross(Polar(q, end));
  const int passing = static_cast<int>(points.size()) / 2;
  Dual weight;
  const Status status = WeightThrough(start, apex, end, points[passing], alignment, weight);
  if (status != Status::kConicBuilt) return status;
  // Every inner point lies on that very arc, in order: t / (1 - t) = sqrt(c / a) rises.
  double previous = 0;
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    const Placement at = Place(start, apex, end, points[i]);
    if (at.onApexLine || at.a.value <= 0 || at.c.value <= 0) return Status::kConicPointsAllowNoArc;
    const double w = at.b.value / (2 * std::sqrt(at.a.value * at.c.value));
    const double ratio = std::sqrt(at.c.value / at.a.value);
    if (std::abs(w - weight.value) > 1e-6 * (1 + std::abs(weight.value)) || ratio <= previous) {
      return Status::kConicPointsAllowNoArc;
    }
    previous = ratio;
  }
  arc = {start, apex * weight, end};
  return Status::kConicBuilt;
}

// ---- The definitions ----

/// The tests that need no conic, in the order of the statuses.
Status CheckDefinition(const Definition& definition, const UnitFrame& frame,
                       const Thresholds& limits) {
  const std::vector<Dual2>& p = definition.points;
  const bool hasApex = definition.kind == DefinitionKind::kTriangleAndPoint ||
                       definition.kind == DefinitionKind::kTriangleAndRho;
  for (std::size_t i = 0; i < p.size(); ++i) {
    for (std::size_t j = i + 1; j < p.size(); ++j) {
      const bool apexAndEnd = hasApex && (i == 1 || j == 1);
      if (!apexAndEnd && ValueDistance(p[i], p[j]) <= limits.equalLength) {
        return Status::kConicEqualPoints;
      }
    }
  }
  if (hasApex) {
    if (ValueDistance(p[0], p[1]) <= limits.equalLength ||
        ValueDistance(p[2], p[1]) <= limits.equalLength) {
      return Status::kConicNullTangent;
    }
    const Dual3 start = frame.Point(p[0]), end = frame.Point(p[2]);
    if (ChordDistance(start, end, frame.Point(p[1])) <= limits.alignment) {
      return Status::kConicTangentsAllowNoArc;
    }
    if (definition.kind == DefinitionKind::kTriangleAndPoint &&
        ChordDistance(start, end, frame.Point(p[3])) <= limits.alignment) {
      return Status::kConicPointsAllowNoArc;
    }
    if (definition.kind == DefinitionKind::kTriangleAndRho &&
        !(definition.rho.value > 0 && definition.rho.value < 1)) {
      return Status::kConicRhoOutside;
    }
    return Status::kConicBuilt;
  }
  for (const Dual2& t : definition.tangents) {
    if (!(ValueNorm(t) > limits.nullTangent)) return Status::kConicNullTangent;
  }
  const std::size_t last = definition.kind == DefinitionKind::kTangentsAndPoint ? 1 : p.size() - 1;
  const Dual3 start = frame.Point(p[0]), end = frame.Point(p[last]);
  const Dual3 chord = end - start;
  const double chordLength = chord.ValueNorm();
  for (const Dual2& t : definition.tangents) {
    const Dual3 unit = UnitFrame::Direction(t);
    if (std::abs(unit.Cross(chord).z.value) <= limits.alignment * chordLength) {
      return Status::kConicTangentAlongChord;
    }
  }
  // A tangent line through another given point meets the conic twice.
  for (std::size_t k = 0; k < definition.tangents.size(); ++k) {
    const std::size_t owner = definition.kind == DefinitionKind::kTangentsAndPoint
                                  ? k
                                  : static_cast<std::size_t>(definition.tangentIndex);
    const Dual3 line = frame.Point(p[owner]).Cross(UnitFrame::Direction(definition.tangents[k]));
    const double lineNorm = std::hypot(line.x.value, line.y.value);
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (i == owner) continue;
      if (std::abs(line.Dot(frame.Point(p[i])).value) <= limits.alignment * lineNorm) {
        return Status::kConicTangentsAllowNoArc;
      }
    }
  }
  return Status::kConicBuilt;
}

/// The rational quadratic of a definition that passed its checks.
Status BuildQuadratic(const Definition& definition, const UnitFrame& frame, double alignment,
                      Quadratic& arc) {
  std::vector<Dual3> points;
  for (const Dual2& p : definition.points) points.push_back(frame.Point(p));
  switch (definition.kind) {
    case DefinitionKind::kFivePoints: {
      std::array<Row, 5> rows;
      for (int i = 0; i < 5; ++i) rows[i] = PointRow(points[i]);
      return ArcOfConic(rows, points, alignment, arc);
    }
    case DefinitionKind::kFourPointsAndTangent: {
      std::array<Row, 5> rows;
      for (int i = 0; i < 4; ++i) rows[i] = PointRow(points[i]);
      rows[4] =
          TangentRow(points[definition.tangentIndex], UnitFrame::Direction(definition.tangents[0]));
      return ArcOfConic(rows, points, alignment, arc);
    }
    case DefinitionKind::kTriangleAndPoint: {
      Dual weight;
      const Status status =
          WeightThrough(points[0], points[1], points[2], points[3], alignment, weight);
      if (status == Status::kConicBuilt) arc = {points[0], points[1] * weight, points[2]};
      return status;
    }
    case DefinitionKind::kTangentsAndPoint: {
      const Dual3 line0 = points[0].Cross(UnitFrame::Direction(definition.tangents[0]));
      const Dual3 line1 = points[1].Cross(UnitFrame::Direction(definition.tangents[1]));
      const Dual3 apex = line0.Cross(line1);
      Dual weight;
      const Status status = WeightThrough(points[0], apex, points[1], points[2], alignment, weight);
      if (status == Status::kConicBuilt) arc = {points[0], apex * weight, points[1]};
      return status;
    }
    case DefinitionKind::kTriangleAndRho: {
      const Dual weight = definition.rho / (Dual(1) - definition.rho);
      arc = {points[0], points[1] * weight, points[2]};
      return Status::kConicBuilt;
    }
  }
  return Status::kConicPointsAllowNoArc;
}

double Binomial(int n, int k) {
  if (k < 0 || k > n) return 0;
  double value = 1;
  for (int i = 1; i <= k; ++i) value = value * (n - k + i) / i;
  return value;
}

/// The homogeneous poles of the quadratic raised to a degree.
std::vector<Dual3> RaiseDegree(const Quadratic& arc, int degree) {
  const Dual3 poles[3] = {arc.start, arc.middle, arc.end};
  std::vector<Dual3> raised;
  for (int i = 0; i <= degree; ++i) {
    Dual3 sum{};
    for (int j = 0; j <= 2; ++j) {
      const double factor = Binomial(2, j) * Binomial(degree - 2, i - j) / Binomial(degree, i);
      if (factor != 0) sum = sum + poles[j] * Dual(factor);
    }
    raised.push_back(sum);
  }
  return raised;
}

Dual3 DualOf(const QelMathVector& v, const double* slope) {
  return {{v.GetX(), slope[0]}, {v.GetY(), slope[1]}, {v.GetZ(), slope[2]}};
}

}  // namespace

QelConicsAsNurbsComputation::QelConicsAsNurbsComputation(
    const QelGeoFactory* factory, const QelSoftwareConfiguration* /*configuration*/,
    const QelMathPlane& plane)
    : _Factory(factory), _Plane(plane) {}

QelConicsAsNurbsComputation::~QelConicsAsNurbsComputation() = default;

void QelConicsAsNurbsComputation::SetPConicsDefinition(const QelMathPoint2D* points,
                                                       const QelMathVector2D* derivatives) {
  analysis::RequireInput(points, "points of a conic");
  auto definition = std::make_unique<Definition>();
  definition->kind = DefinitionKind::kFivePoints;
  for (int i = 0; i < 5; ++i) {
    definition->points.push_back(DualOf(points[i], derivatives ? derivatives + i : nullptr));
  }
  _Definition = std::move(definition);
}

void QelConicsAsNurbsComputation::SetPConicsDefinition(const QelMathPoint2D* points,
                                                       const QelMathVector2D& tangent,
                                                       int pointIndex,
                                                       const QelMathVector2D* pointDerivatives,
                                                       const QelMathVector2D* tangentDerivative) {
  analysis::RequireInput(points, "points of a conic");
  QelMathRequire(pointIndex == 0 || pointIndex == 3, "index of the tangent point",
                 [&] { return QelDescribeValue("%d is not 0 or 3", pointIndex); });
  auto definition = std::make_unique<Definition>();
  definition->kind = DefinitionKind::kFourPointsAndTangent;
  for (int i = 0; i < 4; ++i) {
    definition->points.push_back(
        DualOf(points[i], pointDerivatives ? pointDerivatives + i : nullptr));
  }
  definition->tangents.push_back(DualOf(tangent, tangentDerivative));
  definition->tangentIndex = pointIndex;
  _Definition = std::move(definition);
}

void QelConicsAsNurbsComputation::SetPConicsDefinition(const QelMathPoint2D* triangle,
                                                       const QelMathPoint2D& passingPoint,
                                                       const QelMathVector2D* triangleDerivatives,
                                                       const QelMathVector2D* passingDerivative) {
  analysis::RequireInput(triangle, "points of a conic");
  auto definition = std::make_unique<Definition>();
  definition->kind = DefinitionKind::kTriangleAndPoint;
  for (int i = 0; i < 3; ++i) {
    definition->points.push_back(
        DualOf(triangle[i], triangleDerivatives ? triangleDerivatives + i : nullptr));
  }
  definition->points.push_back(DualOf(passingPoint, passingDerivative));
  _Definition = std::move(definition);
}

void QelConicsAsNurbsComputation::SetPConicsDefinition(const QelMathPoint2D* ends,
                                                       const QelMathVector2D* tangents,
                                                       const QelMathPoint2D& passingPoint,
                                                       const QelMathVector2D* endDerivatives,
                                                       const QelMathVector2D* tangentDerivatives,
                                                       const QelMathVector2D* passingDerivative) {
  analysis::RequireInput(ends, "points of a conic");
  analysis::RequireInput(tangents, "tangents of a conic");
  auto definition = std::make_unique<Definition>();
  definition->kind = DefinitionKind::kTangentsAndPoint;
  for (int i = 0; i < 2; ++i) {
    definition->points.push_back(DualOf(ends[i], endDerivatives ? endDerivatives + i : nullptr));
    definition->tangents.push_back(
        DualOf(tangents[i], tangentDerivatives ? tangentDerivatives + i : nullptr));
  }
  definition->points.push_back(DualOf(passingPoint, passingDerivative));
  _Definition = std::move(definition);
}

void QelConicsAsNurbsComputation::SetPConicsDefinition(const QelMathPoint2D* triangle, double rho,
                                                       const QelMathVector2D* triangleDerivatives,
                                                       double rhoDerivative) {
  analysis::RequireInput(triangle, "points of a conic");
  auto definition = std::make_unique<Definition>();
  definition->kind = DefinitionKind::kTriangleAndRho;
  for (int i = 0; i < 3; ++i) {
    definition->points.push_back(
        DualOf(triangle[i], triangleDerivatives ? triangleDerivatives + i : nullptr));
  }
  QelMathRequire(std::isfinite(rho) && std::isfinite(rhoDerivative), "rho of a conic", [&] {
    return QelDescribeValue("%s, its derivative %s, is not finite", QelNumberText(rho).c_str(),
                            QelNumberText(rhoDerivative).c_str());
  });
  definition->rho = Dual(rho, rhoDerivative);
  _Definition = std::move(definition);
}

void QelConicsAsNurbsComputation::SetDegree(int degree) {
  QelRequireBetween(degree, 2, kMaxDegree, "degree of a conic", QelInputErrorClass::kMath);
  _Degree = degree;
}

void QelConicsAsNurbsComputation::SetDerivativePlane(const double* derivatives) {
  analysis::RequireInput(derivatives, "derivatives of a plane");
  for (int k = 0; k < 9; ++k) {
    QelMathRequire(std::isfinite(derivatives[k]), "plane derivative", [&] {
      return QelDescribeValue("%d of 9 is %s, not finite", k + 1,
                              QelNumberText(derivatives[k]).c_str());
    });
  }
  std::copy(derivatives, derivatives + 9, _PlaneDerivatives);
}

int QelConicsAsNurbsComputation::Run() {
  _Result.reset();
  if (!_Definition) return kConicPointsAllowNoArc;
  const QelTolerance& tolerance = _Factory ? *_Factory->GetTolerance() : QelGetDefaultTolerance();

  // The unit frame: at the first point, with the farthest one at distance 1.
  const Dual2& first = _Definition->points.front();
  UnitFrame frame{first.x.value, first.y.value, 0};
  for (const Dual2& p : _Definition->points) {
    frame.size = std::max(frame.size, ValueDistance(p, first));
  }
  const Thresholds limits{tolerance.GetNoiseLength(), tolerance.GetZeroRatio(),
                          tolerance.GetNoiseRatio()};
  if (!(frame.size > limits.equalLength)) return kConicEqualPoints;

  if (const Status status = CheckDefinition(*_Definition, frame, limits); status != kConicBuilt) {
    return status;
  }
  Quadratic arc;
  if (const Status status = BuildQuadratic(*_Definition, frame, limits.alignment, arc);
      status != kConicBuilt) {
    return status;
  }
  const std::vector<Dual3> poles = RaiseDegree(arc, _Degree);
  for (const Dual3& pole : poles) {
    if (!(pole.z.value > limits.nullTangent)) return kConicPointsAllowNoArc;
  }

  // Into 3D: (w P, w) = w O + (w x) U + (w y) V, with the plane's own derivatives.
  const Dual3 origin = DualOf(QelMathVector(_Plane.GetOrigin()), _PlaneDerivatives);
  const Dual3 first3 = DualOf(_Plane.GetFirstDirection(), _PlaneDerivatives + 3);
  const Dual3 second3 = DualOf(_Plane.GetSecondDirection(), _PlaneDerivatives + 6);
  auto result = std::make_unique<Result>();
  for (const Dual3& pole : poles) {
    const Dual3 h = frame.Back(pole);
    result->numerators.push_back(origin * h.z + first3 * h.x + second3 * h.y);
    result->weights.push_back(h.z);
  }
  _Result = std::move(result);
  return kConicBuilt;
}

QelFrFNurbsMultiForm* QelConicsAsNurbsComputation::GetMultiForm() const {
  if (!_Result) return nullptr;
  std::vector<QelMathPoint> points;
  std::vector<double> weights;
  for (std::size_t i = 0; i < _Result->weights.size(); ++i) {
    const double w = _Result->weights[i].value;
    const Dual3& n = _Result->numerators[i];
    points.emplace_back(n.x.value / w, n.y.value / w, n.z.value / w);
    weights.push_back(w);
  }
  return new QelFrFNurbsMultiForm(nullptr, points.data(), 1,
                                  QelKnotVector::CreateOneArc(_Degree, 0, 1), 3, 1, weights.data(),
                                  _Factory ? _Factory->GetTolerance() : nullptr);
}

void QelConicsAsNurbsComputation::GetHFirstDeriv(double* out) const {
  if (!_Result) analysis::RaiseNoSolution("conic");
  analysis::RequireInput(out, "output of a conic");
  for (std::size_t i = 0; i < _Result->weights.size(); ++i) {
    const Dual3& n = _Result->numerators[i];
    *out++ = n.x.slope;
    *out++ = n.y.slope;
    *out++ = n.z.slope;
    *out++ = _Result->weights[i].slope;
  }
}

QelConicsAsNurbsComputation* QelCreateConicsAsNurbsComputation(
    const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
    const QelMathPlane* plane) {
  analysis::RequireInput(plane, "plane of a conic");
  return new QelConicsAsNurbsComputation(factory, configuration, *plane);
}

}  // namespace galvorn
