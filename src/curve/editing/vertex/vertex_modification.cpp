#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "curve/editing/replay_dump.h"
#include "curve/editing/vertex/vertex_curve.h"
#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/curve/editing/vertex_modification.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/timer.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/differential_geometry.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/spline/basis_matrices.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

QelGeoOpTimer vertexModificationTimer("QelCrvVertexG2Modification");

/// One end of the curve: its poles from the end inwards, and their displacements.
struct EndPoles {
  int side;  // +1 at the start, -1 at the end
  int rank[4];
  QelMathVector moves[4];
};

/// What the end keeps, read on the curve before any change: Frenet frame, curvature, its arc-length
/// derivative and torsion. Only the tangent on a straight end.
struct EndShape {
  bool valid = false;
  bool straight = true;
  QelMathVector tangent, normal, binormal;
  double curvature = 0.0, curvatureDerivative = 0.0, torsion = 0.0;
};

class QelCrvVertexG2ModificationCx2 : public QelCrvVertexG2Modification {
 public:
  QelCrvVertexG2ModificationCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                QelNurbsCurve* nurbs, QelPNurbs* pnurbs, int startOrder,
                                int endOrder, const QelMathSetOfVectors* displacements)
      : QelCrvVertexG2Modification(factory),
        _Configuration(configuration),
        _ScaleFix(GetVyrLevel(configuration, "") >= QelVyrVersionLevel_Sweep_XScaleStep20),
        _Curve(nurbs, pnurbs),
        _Orders{startOrder, endOrder},
        _Displacements(displacements),
        _RecordedScale(Tolerance().GetScale()) {}

  void SetOrders(int startOrder, int endOrder) override {
    _Orders[0] = startOrder;
    _Orders[1] = endOrder;
  }
  void SetDisplacements(const QelMathSetOfVectors* displacements) override {
    _Displacements = displacements;
  }
  int RunOperator() override;
  const QelString* GetOperatorId() const override {
    static const QelString identifier("QelCrvVertexG2Modification");
    return &identifier;
  }
  QelGeoOpTimer* GetTimer() override { return &vertexModificationTimer; }
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override {
    return _Configuration.GetSoftwareConfiguration();
  }
  QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream) override {
    return QelFrFOpStreamFactory::ForRecording(levelOfRuntime, versionOfStream, 1, 1);
  }
  void WriteInput(QelVyrStream& stream) override;
  void WriteOutput(QelVyrStream& stream) override {
    WriteVertexCurve(stream, _Curve, GetSoftwareConfiguration());
  }
  bool ValidateOutput(QelVyrStream& stream, QelVyrOutput& output, int /*version*/) override {
    return ValidateVertexCurve(stream, output, _Curve, GetSoftwareConfiguration(),
                               _LoadedFromReplay && _LoadScalingFactor != 1.0);
  }
  QelCheckDiagnostic CheckOutput(QelVyrOutput& output) override {
    output << " QelCrvVertexG2ModificationCx2::CheckOutput forced OK. No check"
           << "\n";
    return QelCheckOK;
  }
  void Dump(QelVyrOutput& output) override;

  /// Set by the loader, which hands the displacements over.
  void MarkLoaded(std::unique_ptr<QelMathSetOfVectors> displacements, double ratio,
                  double recordedScale) {
    _OwnedDisplacements = std::move(displacements);
    _Displacements = _OwnedDisplacements.get();
    _LoadScalingFactor = ratio;
    _RecordedScale = recordedScale;
    _LoadedFromReplay = 1;
  }
  const QelTolerance& Tolerance() const {
    return GetFactory() ? *GetFactory()->GetTolerance() : QelGetDefaultTolerance();
  }

 private:
  bool Counts(const QelMathVector& v) const {
    const double squared = _Curve.IsPNurbs() ? v[0] * v[0] + v[1] * v[1] : v.SquareNorm();
    return squared > _Threshold;
  }
  EndPoles PolesOf(int side) const;
  double KnotRatio(int side) const;
  EndShape ShapeOfNurbsEnd(double t) const;
  EndShape ShapeOfPNurbsEnd(const EndPoles& end) const;
  void Derivatives(double t, QelMathVector d[3]) const;
  void PlanarDerivatives(const EndPoles& end, QelMathVector d[3]) const;
  bool ModifyEnd(const EndPoles& end, int order, double ratio, double span, const EndShape& shape);
  void MoveAroundSeam(int order, bool bothSides);
  bool OrderThreeHolds(int side) const;

  QelFrFConfiguration _Configuration;
  bool _ScaleFix;
  VertexCurve _Curve;
  int _Orders[2];
  const QelMathSetOfVectors* _Displacements;
  std::unique_ptr<QelMathSetOfVectors> _OwnedDisplacements;
  double _LoadScalingFactor = 1.0;
  double _RecordedScale;
  int _LoadedFromReplay = 0;
  double _Threshold = 0.0;
};

EndPoles QelCrvVertexG2ModificationCx2::PolesOf(int side) const {
  const int n = _Curve.Count();
  EndPoles end{side, {}, {}};
  for (int k = 0; k < 4; ++k) {
    end.rank[k] = side > 0 ? 1 + k : n - k;
    const int index = end.rank[k] - 1;
    end.moves[k] = index >= 0 && index < n ? (*_Displacements)[index] : QelMathVector();
  }
  return end;
}

/// How the second pole from the end enters the second derivative: -1 (+1 at the end) for a
/// multiple next knot, else the ratio of the two end spans.
double QelCrvVertexG2ModificationCx2::KnotRatio(int side) const {
  const QelKnotVector& knots = *_Curve.Knots();
  const int m = knots.GetNumberOfKnots();
  const double eps = Tolerance().GetNoiseRatio();
  if (m < 3) return side > 0 ? -1.0 : 1.0;
  if (side > 0) {
    const double k0 = knots.GetKnotValue(1), k1 = knots.GetKnotValue(2), k2 = knots.GetKnotValue(3);
    if (knots.GetKnotMultiplicity(2) == 1 && std::abs(k1 - k0) > eps) return -(k2 - k0) / (k1 - k0);
    return -1.0;
  }
  const double km = knots.GetKnotValue(m), km1 = knots.GetKnotValue(m - 1),
               km2 = knots.GetKnotValue(m - 2);
  if (knots.GetKnotMultiplicity(m - 1) == 1 && std::abs(km - km1) > eps) {
    return (km - km2) / (km - km1);
  }
  return 1.0;
}

void QelCrvVertexG2ModificationCx2::Derivatives(double t, QelMathVector d[3]) const {
  QelMathPoint point;
  const QelCurve* curve = _Curve.Curve();
  curve->Eval(QelCrvParam(t, curve->GetParamReference()), QelEvalUpToOrder(3), &point, &d[0], &d[1],
              &d[2]);
}

EndShape QelCrvVertexG2ModificationCx2::ShapeOfNurbsEnd(double t) const {
  QelMathVector d[3];
  Derivatives(t, d);
  EndShape shape;
  shape.valid = true;
  shape.straight = d[0].IsParallel(d[1]);
  if (shape.straight) {
    shape.tangent = d[0].Normalized();
    return shape;
  }
  shape.curvature = CurveCurvature(d[0], d[1]);
  shape.curvatureDerivative = CurveCurvatureFirstDeriv(d[0], d[1], d[2]);
  ComputeFrenetBasis(d[0], d[1], shape.tangent, shape.normal, shape.binormal);
  shape.binormal = shape.tangent.Cross(shape.normal);
  shape.torsion = -Torsion(d[0], d[1], d[2]);
  return shape;
}

/// The derivatives at an end of a p-NURBS by its poles, on the end arc taken as [0, 1].
void QelCrvVertexG2ModificationCx2::PlanarDerivatives(const EndPoles& end,
                                                      QelMathVector d[3]) const {
  const double p = _Curve.Knots()->GetDegree();
  const QelMathPoint p0 = _Curve.Get(end.rank[0]), p1 = _Curve.Get(end.rank[1]);
  const QelMathPoint p2 = _Curve.Get(end.rank[2]), p3 = _Curve.Get(end.rank[3]);
  d[0] = (p1 - p0) * (end.side * p);
  d[1] = ((p2 - p1) - (p1 - p0)) * (p * (p - 1));
  d[2] = ((p3 - p0) - (p2 - p1) * 3.0) * (end.side * p * (p - 1) * (p - 2));
}

EndShape QelCrvVertexG2ModificationCx2::ShapeOfPNurbsEnd(const EndPoles& end) const {
  QelMathVector d[3];
  PlanarDerivatives(end, d);
  EndShape shape;
  const double q = d[0].SquareNorm();
  QelMathVector along = d[0];
  if (q <= _Threshold) {
    if (d[1].SquareNorm() <= _Threshold) return shape;  // no direction at all
    along = d[1];
  }
  shape.valid = true;
  shape.tangent = along.Normalized();
  // The tangent turned by +90 degrees, which goes with the signed curvature below.
  shape.normal = QelMathVector(-shape.tangent[1], shape.tangent[0], 0.0);
  const bool flat = (d[0].IsParallel(d[1]) && d[0].IsParallel(d[2])) ||
                    (d[1].SquareNorm() < _Threshold && d[2].SquareNorm() < _Threshold) ||
                    q < _Threshold;
  shape.straight = flat;
  if (flat) return shape;
  const double speed = std::sqrt(q);
  shape.curvature = d[0].Cross(d[1])[2] / (q * speed);
  shape.curvatureDerivative =
      std::abs(shape.curvature) < 1e-7 / Tolerance().GetScale()
          ? 0.0
          : d[0].Cross(d[2])[2] / (q * q) - 3 * shape.curvature * d[0].Dot(d[1]) / (q * speed);
  return shape;
}

/// The steps of one end, by order: the second pole along the end leg, the third so that the second
/// derivative only scales, the fourth so that curvature, its derivative and torsion stay.
bool QelCrvVertexG2ModificationCx2::ModifyEnd(const EndPoles& end, int order, double ratio,
                                              double span, const EndShape& shape) {
  const int n = _Curve.Count();
  const int degree = _Curve.Knots()->GetDegree();
  const QelMathPoint p0 = _Curve.Get(end.rank[0]);
  const QelMathPoint p1 = _Curve.Get(end.rank[1]);
  const QelMathVector leg = (p1 - p0) * end.side;
  const double legSquared = leg.SquareNorm();
  const QelMathVector* v = end.moves;

  double lambda = 1.0;
  QelMathPoint newP1 = p1;
  if (order >= 1 && Counts(v[1]) && legSquared > _Threshold) {
    const double mu = leg.Dot(v[1]) / legSquared;
    newP1 = p1 + leg * mu;
    lambda = end.side * mu + 1.0;
    _Curve.Set(end.rank[1], newP1);
    newP1 = _Curve.Get(end.rank[1]);
  }
  // Each step has its own test: the fourth pole may follow its own displacement alone.
  QelMathPoint newP2 = n > 2 ? _Curve.Get(end.rank[2]) : QelMathPoint();
  if (order >= 2 && n > 2 && (Counts(v[1]) || Counts(v[2])) && legSquared > _Threshold) {
    const QelMathPoint p2 = newP2;
    const QelMathPoint c =
        newP1 + (p2 - p1) * (lambda * lambda) + leg * (lambda * ratio * (lambda - 1));
    const double nu = (v[2] - (c - p2)).Dot(leg) / legSquared;
    _Curve.Set(end.rank[2], c + leg * nu);
    newP2 = _Curve.Get(end.rank[2]);
  }

  if (order < 3 || legSquared <= _Threshold || n <= 3 || degree <= 2 ||
      !(Counts(v[1]) || Counts(v[2]) || Counts(v[3])) || !shape.valid) {
    return true;
  }
  const QelMathPoint p3 = _Curve.Clamp(_Curve.Get(end.rank[3]));
  QelMathVector d[3];
  double delta = 0.0, h = span;
  if (_Curve.IsPNurbs()) {
    PlanarDerivatives(end, d);
    h = end.side;
    delta = end.side * degree * (degree - 1.0) * (degree - 2.0);
    const bool flat = (d[0].IsParallel(d[1]) && d[0].IsParallel(d[2])) ||
                      (d[1].SquareNorm() < _Threshold && d[2].SquareNorm() < _Threshold);
    if (flat || shape.straight) {
      _Curve.Set(end.rank[3], p3 + shape.tangent * shape.tangent.Dot(v[3]));
      return true;
    }
  } else {
    const QelKnotVector& knots = *_Curve.Knots();
    Derivatives(end.side > 0 ? knots.GetFirstKnot() : knots.GetLastKnot(), d);
    delta = degree * (degree - 1.0) * (degree - 2.0) / (h * h * h);
    if (shape.straight) {
      _Curve.Set(end.rank[3], p3 + shape.tangent * shape.tangent.Dot(v[3]));
      return true;
    }
  }
  const double q = d[0].SquareNorm(), speed = std::sqrt(q);
  const QelMathVector& t = shape.tangent;
  const double ab = -shape.torsion * shape.curvature * speed * q / delta;
  const double an =
      3 * shape.curvature * (d[1].Dot(d[0]) / delta + h * h / (degree * (degree - 1.0)) * q) +
      shape.curvatureDerivative * speed * q / delta;
  const double at = t.Dot(d[2]) / delta + 3 * t.Dot(newP2 - newP1) + t.Dot(v[3]);
  QelMathVector shift = t * at + shape.normal * an;
  if (!_Curve.IsPNurbs()) shift += shape.binormal * ab;
  _Curve.Set(end.rank[3], p0 + shift);
  return true;
}

/// A periodic curve has its seam for both ends. Every pole moves as near to its displacement as
/// keeping the seam's point and its derivatives up to `order` allows: the displacements less their
/// projection on the rows of the basis functions at the seam (times the weights, which the
/// numerator of a rational curve carries), made orthonormal. An order that reaches the degree asks
/// more than one side of a simple seam knot holds: it is reported, and the poles that reach the
/// seam from either side stay while the others move.
///
/// With `bothSides` the rows of the side before the seam, read at the end of the last arc, are
/// held too: beside a seam knot of multiplicity k the derivatives above degree - k differ on the
/// two sides (at or below it the rows are the same and add nothing), and the poles that stay at an
/// order that reaches the degree are those of the first and the last arc, which reaches k poles
/// back from the first. Without it only the side after the seam is held, and one pole before it.
void QelCrvVertexG2ModificationCx2::MoveAroundSeam(int order, bool bothSides) {
  const QelKnotVector& knots = *_Curve.Knots();
  const int n = _Curve.Count(), degree = knots.GetDegree();
  const double seam = knots.GetFirstKnot();
  QelMathMxNFullMatrix basis[4] = {QelMathMxNFullMatrix(1, n), QelMathMxNFullMatrix(1, n),
                                   QelMathMxNFullMatrix(1, n), QelMathMxNFullMatrix(1, n)};
  BasisValuesForAllArcs(knots, &seam, &basis[0], &basis[1], &basis[2], &basis[3], &Tolerance());
  const std::vector<double> weights = _Curve.IsRational()
                                          ? _Curve.Weights()
                                          : std::vector<double>(static_cast<std::size_t>(n), 1.0);
  std::vector<QelMathVector> moves(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) {
    const QelMathVector& move = (*_Displacements)[j];
    if (!Counts(move)) continue;
    moves[j] = move;
    if (_Curve.IsPNurbs()) moves[j][2] = 0.0;
  }
  if (order >= degree) {
    qelvyrerror();  // the seam's derivative of that order jumps at a simple knot
    // The poles of the arc after the seam, and the one before them, which the arc before it adds.
    std::vector<bool> reaches(static_cast<std::size_t>(n), false);
    if (bothSides) {
      for (const int arc : {1, knots.GetNumberOfArcs()}) {
        const int first = knots.GetFirstControlPointOfArc(arc) - 1;
        for (int j = 0; j <= degree; ++j) reaches[knots.WrapControlPointIndex(first + j)] = true;
      }
    } else {
      for (int j = 0; j < n; ++j) {
        reaches[j] = basis[degree].GetCoef(0, j) != 0.0 || basis[0].GetCoef(0, j) != 0.0;
      }
      for (int j = 0; j < n; ++j) {
        if (!reaches[j] && reaches[(j + 1) % n]) reaches[j] = true;
      }
    }
    for (int j = 0; j < n; ++j) {
      if (reaches[j]) moves[j] = QelMathVector();
    }
  } else {
    // The side before the seam: the basis of the last arc at its end, by order.
    std::vector<std::vector<double>> before;
    if (bothSides) {
      const int arc = knots.GetNumberOfArcs();
      double low = 0.0, high = 0.0;
      knots.GetInternalExtremities(arc, low, high);
      std::vector<double> values(static_cast<std::size_t>((order + 1) * (degree + 1)));
      knots.EvalBasis(arc, high, order, values.data());
      const int first = knots.GetFirstControlPointOfArc(arc) - 1;
      before.assign(static_cast<std::size_t>(order + 1), std::vector<double>(n, 0.0));
      for (int k = 0; k <= order; ++k) {
        for (int j = 0; j <= degree; ++j) {
          before[k][knots.WrapControlPointIndex(first + j)] += values[k * (degree + 1) + j];
        }
      }
    }
    std::vector<std::vector<double>> rows;
    const int rowCount = bothSides ? 2 * (order + 1) : order + 1;
    for (int r = 0; r < rowCount; ++r) {
      const int k = r % (order + 1);
      std::vector<double> row(static_cast<std::size_t>(n));
      double length = 0.0;
      for (int j = 0; j < n; ++j) {
        row[j] = (r <= order ? basis[k].GetCoef(0, j) : before[k][j]) * weights[j];
        length += row[j] * row[j];
      }
      const double given = std::sqrt(length);
      for (const std::vector<double>& done : rows) {
        double dot = 0.0;
        for (int j = 0; j < n; ++j) dot += done[j] * row[j];
        for (int j = 0; j < n; ++j) row[j] -= dot * done[j];
      }
      length = 0.0;
      for (double value : row) length += value * value;
      length = std::sqrt(length);
      if (!(length > 1e-12 * given)) continue;  // a row the others already hold
      for (double& value : row) value /= length;
      rows.push_back(std::move(row));
    }
    for (const std::vector<double>& row : rows) {
      QelMathVector along;
      for (int j = 0; j < n; ++j) along += moves[j] * row[j];
      for (int j = 0; j < n; ++j) moves[j] -= along * row[j];
    }
  }
  // What the projection leaves of a pole the seam holds whole is rounding, and moves nothing.
  for (int j = 0; j < n; ++j) {
    if (Counts(moves[j])) _Curve.Set(j + 1, _Curve.Get(j + 1) + moves[j]);
  }
}

/// Whether the fourth pole from an end can keep the curvature's derivative and the torsion there:
/// the steps take the end arc for a polynomial Bezier arc, so the knot next to the end must be at
/// least triple and the four end poles of equal weight. At a double knot the third derivative also
/// reads the span after it, and on a rational arc the derivatives of the weight: the step missed
/// both.
bool QelCrvVertexG2ModificationCx2::OrderThreeHolds(int side) const {
  const QelKnotVector& knots = *_Curve.Knots();
  const int m = knots.GetNumberOfKnots();
  // On a single arc the next knot is the other end, of multiplicity degree + 1.
  if (m > 2 && knots.GetKnotMultiplicity(side > 0 ? 2 : m - 1) < 3) return false;
  if (!_Curve.IsRational()) return true;
  const std::vector<double> weights = _Curve.Weights();
  const int n = static_cast<int>(weights.size());
  for (int k = 1; k <= 3 && k < n; ++k) {
    if (weights[side > 0 ? k : n - 1 - k] != weights[side > 0 ? 0 : n - 1]) return false;
  }
  return true;
}

int QelCrvVertexG2ModificationCx2::RunOperator() {
  if (!_Curve.IsSet()) QelVyrRaiseNull();
  // The orders index the poles from each end and the seam's derivatives: only 0 to 3 are read.
  QelRequireBetween(_Orders[0], 0, 3, "startOrder", QelInputErrorClass::kOperator);
  QelRequireBetween(_Orders[1], 0, 3, "endOrder", QelInputErrorClass::kOperator);
  const QelKnotVector* knots = _Curve.Knots();
  const int n = _Curve.Count();
  // An empty set, as a record without displacements gives, is no displacement either.
  if (!knots || n < _Orders[0] + _Orders[1] + 2 || !_Displacements ||
      _Displacements->GetNumberOfElements() == 0) {
    return 0;
  }
  // One displacement per pole; fewer cannot be read.
  if (_Displacements->GetNumberOfElements() < n) {
    QelVyrnull();
    return 0;
  }
  const double eps = Tolerance().GetNoiseRatio();
  _Threshold = eps * eps * (_ScaleFix ? Tolerance().GetSquaredScale() : 1.0);
  if (knots->IsPeriodic() && GetVyrLevel(GetSoftwareConfiguration(), "") >=
                                 QelVyrVersionLevel_VertexModification_PeriodicSeamKept) {
    MoveAroundSeam(std::max(_Orders[0], _Orders[1]),
                   GetVyrLevel(GetSoftwareConfiguration(), "") >=
                       QelVyrVersionLevel_VertexModification_BothSidesOfTheSeamKept);
    return 0;
  }

  const double ratios[2] = {KnotRatio(1), KnotRatio(-1)};
  const int m = knots->GetNumberOfKnots();
  const double spans[2] = {knots->GetKnotValue(2) - knots->GetKnotValue(1),
                           knots->GetKnotValue(m - 1) - knots->GetKnotValue(m)};
  const EndPoles ends[2] = {PolesOf(1), PolesOf(-1)};

  // The shape that order 3 keeps, read before anything moves.
  EndShape shapes[2];
  const int degree = knots->GetDegree();
  for (int i = 0; i < 2; ++i) {
    const EndPoles& end = ends[i];
    if (_Orders[i] != 3 || n <= 3 || degree <= 2) continue;
    if (!(Counts(end.moves[1]) || Counts(end.moves[2]) || Counts(end.moves[3]))) continue;
    shapes[i] = _Curve.IsPNurbs()
                    ? ShapeOfPNurbsEnd(end)
                    : ShapeOfNurbsEnd(i == 0 ? knots->GetFirstKnot() : knots->GetLastKnot());
  }

  for (int rank = _Orders[0] + 2; rank <= n - _Orders[1] - 1; ++rank) {
    const QelMathVector& move = (*_Displacements)[rank - 1];
    if (!Counts(move)) continue;
    QelMathVector planar = move;
    if (_Curve.IsPNurbs()) planar[2] = 0.0;
    _Curve.Set(rank, _Curve.Get(rank) + planar);
  }

  if (_Orders[0] == 0 && _Orders[1] == 0) return 0;
  const bool exactOrderThree = GetVyrLevel(GetSoftwareConfiguration(), "") >=
                               QelVyrVersionLevel_VertexModification_OrderThreeOnlyWhereItHolds;
  if ((_Orders[0] == 3 && (exactOrderThree ? !OrderThreeHolds(1) : ratios[0] != -1.0)) ||
      (_Orders[1] == 3 && (exactOrderThree ? !OrderThreeHolds(-1) : ratios[1] != 1.0))) {
    qelvyrerror();  // order 3 needs a polynomial end arc and a triple knot next to the end
    return 0;
  }
  for (int i = 0; i < 2; ++i) ModifyEnd(ends[i], _Orders[i], ratios[i], spans[i], shapes[i]);
  return 0;
}

void QelCrvVertexG2ModificationCx2::WriteInput(QelVyrStream& stream) {
  QelExtVyrReplay::StreamConfig(GetSoftwareConfiguration(), stream);
  stream.WriteLong(1, "");
  const QelGeometry* curve = _Curve.Curve();
  stream.WriteGeometryBlock(std::span<const QelGeometry* const>(&curve, 1), "InputGeometry");
  stream.WriteLong(_Orders[0], "");
  stream.WriteLong(_Orders[1], "");
  const int count =
      _Displacements ? std::min(_Curve.Count(), _Displacements->GetNumberOfElements()) : 0;
  stream.WriteLong(count, "");
  for (int i = 0; i < count; ++i) {
    for (int c = 0; c < 3; ++c) stream.WriteDouble((*_Displacements)[i][c], "");
  }
}

void QelCrvVertexG2ModificationCx2::Dump(QelVyrOutput& output) {
  const double scale = Tolerance().GetScale();
  DumpReplayScales(output, GetSoftwareConfiguration(), _RecordedScale, _LoadedFromReplay,
                   _LoadScalingFactor, scale);
  output << "Curve      #" << (_Curve.Nurbs() ? _Curve.Nurbs()->GetPersistentTag() : 0u) << "\n"
         << "PCurve     #" << (_Curve.PNurbs() ? _Curve.PNurbs()->GetPersistentTag() : 0u) << "\n"
         << "Start       " << _Orders[0] << "\n"
         << "End         " << _Orders[1] << "\n";
  const int count = _Displacements ? _Displacements->GetNumberOfElements() : 0;
  output << "NbCp        " << count << "\n";
  for (int i = 0; i < count; ++i) {
    const QelMathVector& v = (*_Displacements)[i];
    output << " Dep " << i << " : " << v[0] / scale << " , " << v[1] / scale << " , "
           << v[2] / scale << "\n";
  }
}

}  // namespace

QelCrvVertexG2Modification* QelCreateCrvVertexG2ModificationCx2(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelNurbsCurve* curve,
    int startOrder, int endOrder, const QelMathSetOfVectors* displacements, QelSkillValue skill) {
  auto op = std::make_unique<QelCrvVertexG2ModificationCx2>(factory, configuration, curve, nullptr,
                                                            startOrder, endOrder, displacements);
  if (skill == QelSkillBasic) op->Run();
  return op.release();
}

QelCrvVertexG2Modification* QelCreateCrvVertexG2ModificationCx2(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelPNurbs* curve,
    int startOrder, int endOrder, const QelMathSetOfVectors* displacements, QelSkillValue skill) {
  auto op = std::make_unique<QelCrvVertexG2ModificationCx2>(factory, configuration, nullptr, curve,
                                                            startOrder, endOrder, displacements);
  if (skill == QelSkillBasic) op->Run();
  return op.release();
}

extern "C" QelVyrOperator* QelLoadQelCrvVertexG2Modification(QelVyrStream& stream,
                                                             short /*levelOfRuntime*/,
                                                             short versionOfStream) {
  VertexRecordHead head =
      ReadVertexRecordHead(stream, "QelLoadQelCrvVertexG2Modification", versionOfStream);
  if (!head.curve) return nullptr;
  const int startOrder = stream.ReadLong("");
  const int endOrder = stream.ReadLong("");
  const int count = stream.ReadLong("");
  // Orders run from 0 to 3; another cannot have been recorded.
  const auto isOrder = [](int order) { return order >= 0 && order <= 3; };
  if (!isOrder(startOrder) || !isOrder(endOrder)) return nullptr;
  auto* nurbs = QelCast<QelNurbsCurve>(head.curve);
  auto* pnurbs = QelCast<QelPNurbs>(head.curve);
  if (!nurbs && !pnurbs) return nullptr;
  const VertexCurve curve(nurbs, pnurbs);
  // A displacement per pole, or none: any other count does not fit the curve.
  if (count != 0 && count != curve.Count()) {
    QelVyrnull();
    return nullptr;
  }
  auto displacements = std::make_unique<QelMathSetOfVectors>(count);
  for (int i = 0; i < count; ++i) {
    for (int c = 0; c < 3; ++c) (*displacements)[i][c] = stream.ReadDouble("");
  }
  QelSoftwareConfiguration* configuration = head.configuration.GetSoftwareConfiguration();
  std::unique_ptr<QelCrvVertexG2Modification> made(
      nurbs ? QelCreateCrvVertexG2Modification(head.factory, configuration, nurbs, startOrder,
                                               endOrder, displacements.get(), QelSkillAdvanced)
            : QelCreateCrvVertexG2Modification(head.factory, configuration, pnurbs, startOrder,
                                               endOrder, displacements.get(), QelSkillAdvanced));
  auto* op = static_cast<QelCrvVertexG2ModificationCx2*>(made.get());
  op->MarkLoaded(std::move(displacements), head.ratio, head.recordedScale);
  TraceReplayScale(head.recordedScale, head.factory->GetTolerance()->GetScale(),
                   op->Tolerance().GetScale());
  return made.release();
}
QEL_EXPORT_FUNCTION(QelLoadQelCrvVertexG2Modification);

}  // namespace galvorn
