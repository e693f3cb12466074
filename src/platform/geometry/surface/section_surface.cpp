/*
 * Evaluates a surface whose sections at constant u are rational quadratic arcs, each given by two
 * end points, a centre and an opening angle. The constructor turns these records and their
 * derivatives in u into rows of homogeneous poles, which QelHermiteRows interpolates along u.
 * Evaluation reads the rows at u and blends the three poles with Bernstein polynomials of v /
 * _Length. Between the given sections it is the poles that are interpolated, not the records. The
 * records are kept for GetSectionData and CreateImage. SetRange reads the parameters from _Rows,
 * so the rows must be there before it is called.
 */
#include "galvorn/platform/geometry/section_surface.h"

#include <cmath>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "platform/geometry/surface/hermite_rows.h"

namespace galvorn {

using namespace geometry_checks;

namespace {

// A record holds P1 at 0, P2 at 3, the centre at 6 and the opening angle at 9.
constexpr int kRecord = QelSectionSurface::kRecordSize;
/// Per section: the homogeneous poles (P1, 1), (w C, w) and (P2, 1), then O from `kCenter` and the
/// angle at 15, which no evaluation reads.
constexpr int kWidth = 16;
constexpr int kCenter = 12;

/// One record of a section and its two derivatives in u.
struct SectionJet {
  // The index is the order of the derivative in u: p1[0] is a position, p1[1] and p1[2] are
  // vectors.
  QelMathVector p1[3], p2[3], center[3];
  double angle[3];
};

// Takes three arrays, one for each order, with the records of the sections end to end. The section
// counts from 0 and is not checked here.
SectionJet ReadJet(const std::vector<double>* records, int section) {
  SectionJet jet;
  for (int order = 0; order < 3; ++order) {
    const double* record = records[order].data() + kRecord * section;
    jet.p1[order] = QelMathVector(record);
    jet.p2[order] = QelMathVector(record + 3);
    jet.center[order] = QelMathVector(record + 6);
    jet.angle[order] = record[9];
  }
  return jet;
}

void Append(std::vector<double>& row, const QelMathVector& vector, double last) {
  row.insert(row.end(), {vector.GetX(), vector.GetY(), vector.GetZ(), last});
}

/// The rows of one section and their two derivatives. With h = a / 2, w = cos h and g = 1 / (2 w),
/// the middle pole is w C = w O + g M, where M = P1 + P2 - 2 O.
void AppendRows(const SectionJet& jet, std::vector<double>* rows) {
  // The constructor keeps the angle below pi, so h is below pi / 2 and w is positive, as the
  // divisions below need. For an angle of 2 pi / 3, w is 0.5 and g is 1. On a unit circle about O
  // the middle pole C then lies at distance 2, where the end tangents meet. For an angle of 0 the
  // middle pole is halfway between P1 and P2.
  const double h = 0.5 * jet.angle[0];
  const double dh = 0.5 * jet.angle[1], d2h = 0.5 * jet.angle[2];
  const double w = std::cos(h);
  const double dw = -std::sin(h) * dh;
  const double d2w = -w * dh * dh - std::sin(h) * d2h;
  const double g = 0.5 / w;
  // The chain rule on g = 1 / (2 w), once and twice.
  const double dg = -dw / (2 * w * w);
  const double d2g = -d2w / (2 * w * w) + dw * dw / (w * w * w);
  QelMathVector m[3];
  for (int order = 0; order < 3; ++order) {
    m[order] = jet.p1[order] + jet.p2[order] - jet.center[order] * 2;
  }
  const QelMathVector* o = jet.center;
  // The product rule on w O + g M up to the second order. The pole stays multiplied by its weight,
  // which is the form the rows hold.
  const QelMathVector middle[3] = {
      o[0] * w + m[0] * g, o[0] * dw + o[1] * w + m[0] * dg + m[1] * g,
      o[0] * d2w + o[1] * (2 * dw) + o[2] * w + m[0] * d2g + m[1] * (2 * dg) + m[2] * g};
  const double weights[3] = {w, dw, d2w};
  for (int order = 0; order < 3; ++order) {
    // The end poles have the constant weight 1, so the derivatives of that weight are 0.
    const double one = order == 0 ? 1 : 0;
    Append(rows[order], jet.p1[order], one);
    Append(rows[order], middle[order], weights[order]);
    Append(rows[order], jet.p2[order], one);
    Append(rows[order], o[order], jet.angle[order]);
  }
}

/// The quadratic Bernstein polynomials of s and their derivatives in s.
void Bernstein(double s, double (*basis)[3]) {
  // The first index is the order of the derivative, the second the pole. At s = 0.5 the rows are
  // 0.25, 0.5, 0.25, then -1, 0, 1, then 2, -4, 2. A caller that wants derivatives in v still has
  // to divide by the length once per order.
  const double r = 1 - s;
  const double values[3][3] = {{r * r, 2 * s * r, s * s}, {-2 * r, 2 - 4 * s, 2 * s}, {2, -4, 2}};
  for (int j = 0; j < 3; ++j) {
    for (int m = 0; m < 3; ++m) basis[j][m] = values[j][m];
  }
}

// The number of values must be a multiple of the dimension, or the last AddPoint would read past
// the end.
QelMathSetOfPointsND SetOf(const std::vector<double>& values, int dimension) {
  QelMathSetOfPointsND set(dimension);
  for (std::size_t i = 0; i < values.size(); i += dimension) set.AddPoint(values.data() + i);
  return set;
}

/// A homogeneous point as a Cartesian one and its weight; false for a weight that is not positive.
bool Dehomogenise(const double* homogeneous, QelMathPoint& point, double& weight) {
  // The weight is written even when the result is false, while the point is then left as it was.
  weight = homogeneous[3];
  if (!(weight > 0)) return false;
  point = QelMathPoint(QelMathVector(homogeneous) / weight);
  return true;
}

}  // namespace

QelSectionSurface* QelGeoFactory::CreateSectionSurface(
    const QelMathSetOfPointsND& parameters, const QelMathSetOfPointsND& positions,
    const QelMathSetOfPointsND& firstDerivatives,
    const QelMathSetOfPointsND& secondDerivatives) const {
  return Make<QelSectionSurface>(parameters, positions, firstDerivatives, secondDerivatives);
}

QelSectionSurface::QelSectionSurface(const QelGeoFactory* factory,
                                     const QelMathSetOfPointsND& parameters,
                                     const QelMathSetOfPointsND& positions,
                                     const QelMathSetOfPointsND& firstDerivatives,
                                     const QelMathSetOfPointsND& secondDerivatives)
    : QelSurface(factory) {
  if (parameters.GetDimension() != 1) {
    RaiseBadValueWithDetail("dimension of the parameters", "%d is not 1",
                            parameters.GetDimension());
  }
  const int count = parameters.GetNumberOfPoints();
  const QelMathSetOfPointsND* sets[] = {&positions, &firstDerivatives, &secondDerivatives};
  for (int order = 0; order < 3; ++order) {
    if (sets[order]->GetDimension() != kRecord) {
      RaiseBadValueWithDetail("size of the records", "%d of order %d is not %d",
                              sets[order]->GetDimension(), order, kRecord);
    }
    QelAppendCoordinates(*sets[order], count, 0, kRecord, _Records[order]);
    RequireFinite(_Records[order], "records");
  }
  std::vector<double> rows[3];
  double total = 0;
  for (int section = 0; section < count; ++section) {
    const SectionJet jet = ReadJet(_Records, section);
    // The angle must stay below pi because AppendRows divides by cos(a / 2), which reaches 0
    // there. The negated test also refuses NaN.
    if (!(jet.angle[0] >= 0 && jet.angle[0] < QelPI)) {
      RaiseBadValueWithDetail("opening angle", "%g of section %d is not at least 0 and below pi",
                              jet.angle[0], section + 1);
    }
    // Adds the arc length of the section, with the radius taken at P1. The v range is the mean
    // over the sections: arcs of length 2 and 4 give v from 0 to 3 on both.
    total += (jet.p1[0] - jet.center[0]).Norm() * jet.angle[0];
    AppendRows(jet, rows);
  }
  std::vector<double> u(parameters.GetCoords(), parameters.GetCoords() + count);
  _Rows = std::make_unique<QelHermiteRows>(std::move(u), kWidth, std::move(rows[0]),
                                           std::move(rows[1]), std::move(rows[2]));
  SetRange(total / count);
}

// Evaluation divides by the length, so one that is too small or NaN is refused, as when the angles
// are all 0. A new call replaces the knot vector in v, and a pointer got earlier from
// GetKnotVectorV is then no longer valid. It also resets the limits to the full range.
void QelSectionSurface::SetRange(double length) {
  if (!(length >= GetTolerance()->GetFineLength())) {
    RaiseBadValueWithDetail("range of the sections", "%g is below %g, the fine length", length,
                            GetTolerance()->GetFineLength());
  }
  _Length = length;
  _KnotsV = std::make_unique<QelKnotVector>(QelKnotVector::CreateOneArc(2, 0, _Length));
  const std::vector<double>& spine = _Rows->GetParameters();
  const QelSurLimits limits(spine.front(), 0, spine.back(), _Length);
  DefineLimits(limits, limits);
}

// Defined where QelHermiteRows is a complete type, which deleting it through the unique_ptr needs.
QelSectionSurface::~QelSectionSurface() = default;

void QelSectionSurface::GetSectionData(QelMathSetOfPointsND& parameters,
                                       QelMathSetOfPointsND& positions,
                                       QelMathSetOfPointsND& firstDerivatives,
                                       QelMathSetOfPointsND& secondDerivatives) const {
  parameters = SetOf(_Rows->GetParameters(), 1);
  positions = SetOf(_Records[0], kRecord);
  firstDerivatives = SetOf(_Records[1], kRecord);
  secondDerivatives = SetOf(_Records[2], kRecord);
}

QelMathPoint QelSectionSurface::GetCenter(double u) const {
  double rows[kWidth];
  _Rows->Eval(u, QelSurParam::kRightArc, 0, rows);
  return QelMathPoint(rows + kCenter);
}

double QelSectionSurface::GetRadius(double u) const {
  double rows[kWidth];
  _Rows->Eval(u, QelSurParam::kRightArc, 0, rows);
  // Measures from P1 to the centre. P1 is stored homogeneous and is divided by its weight; the
  // centre is stored as a plain point.
  return (QelMathVector(rows) / rows[3] - QelMathVector(rows + kCenter)).Norm();
}

void QelSectionSurface::EvalPartials(const QelSurParam& param, int order,
                                     QelMathVector* partials) const {
  constexpr int kMaxOrder = QelSurEvalLocal::kMaxOrder;
  double rows[(kMaxOrder + 1) * kWidth];
  _Rows->Eval(param.GetU(), param.GetArcHintU(), order, rows);
  double basis[3][3];
  Bernstein(param.GetV() / _Length, basis);

  // The partials of the homogeneous surface, sum over m of B_m^(j)(s) / L^j times Q_m^(i)(u).
  double homogeneous[QelPartialCount(kMaxOrder) * 4] = {};
  for (int i = 0; i <= order; ++i) {
    double scale = 1;
    // The Bernstein polynomials have degree 2, so the homogeneous partials with j = 3 stay at
    // their initial 0. The scale is 1 / L^j: for a length of 4, it is 1, 0.25 and 0.0625.
    for (int j = 0; i + j <= order && j <= 2; ++j, scale /= _Length) {
      double* out = homogeneous + 4 * QelPartialIndex(i, j);
      for (int m = 0; m < 3; ++m) {
        // Order i starts at 16 i and pole m lies 4 m further on, so i = 1 and m = 2 read the
        // values 24 to 27. The centre and angle that follow the poles are skipped.
        const double* pole = rows + kWidth * i + 4 * m;
        for (int c = 0; c < 4; ++c) out[c] += basis[j][m] * scale * pole[c];
      }
    }
  }
  // The quotient rule turns the homogeneous partials into Cartesian ones in place. The stride of 4
  // remains, and the first three values of a group are the vector.
  QelRationalPartials(order, 3, homogeneous);
  for (int k = 0; k < QelPartialCount(order); ++k) {
    partials[k] = QelMathVector(homogeneous + 4 * k);
  }
}

const QelKnotVector* QelSectionSurface::GetKnotVectorU() const { return &_Rows->GetSpline().knots; }

const QelKnotVector* QelSectionSurface::GetKnotVectorV() const { return _KnotsV.get(); }

QelGeometry* QelSectionSurface::CreateImage(QelCloneManager& manager) const {
  // In the image's parameter, k u, a derivative of order n is divided by k^(n - 1), and a
  // derivative vector is turned with the positions.
  const double ratio = manager.GetScaleRatio();
  std::vector<double> u = _Rows->GetParameters();
  for (double& value : u) value *= ratio;
  std::vector<double> records[3];
  for (int order = 0; order < 3; ++order) {
    // At a ratio of 2 the factor is 1 for the first derivative and 0.5 for the second.
    const double factor = order == 0 ? 1 : std::pow(ratio, 1 - order);
    const std::vector<double>& source = _Records[order];
    for (std::size_t start = 0; start < source.size(); start += kRecord) {
      for (int point = 0; point < 3; ++point) {
        const QelMathVector vector(source.data() + start + 3 * point);
        const QelMathVector image = order == 0 ? QelMathVector(manager.Move(QelMathPoint(vector)))
                                               : manager.Turn(vector) * factor;
        records[order].insert(records[order].end(), {image.GetX(), image.GetY(), image.GetZ()});
      }
      // An angle does not scale, so its derivative of order n is divided by k^n, one power more
      // than for a point. At a ratio of 2 the first is halved and the second quartered.
      records[order].push_back(source[start + 9] * factor / (order == 0 ? 1 : ratio));
    }
  }
  QelTemporary<QelSectionSurface> image(manager.GetFactory()->CreateSectionSurface(
      SetOf(u, 1), SetOf(records[0], kRecord), SetOf(records[1], kRecord),
      SetOf(records[2], kRecord)));
  // The v range set here has to match the limits that WithImageLimits scales by the same ratio.
  image->SetRange(_Length * ratio);  // not the rounding of the moved records
  return WithImageLimits(image.Release(), manager);
}

QelCurve* QelSectionSurface::MakeIsoCurve(QelIsoParameter iso, const QelSurParam& param,
                                          const QelGeoFactory& factory) const {
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  const auto add = [&](const double* homogeneous) {
    QelMathPoint point;
    double weight = 0;
    const bool positive = Dehomogenise(homogeneous, point, weight);
    poles.push_back(point);
    weights.push_back(weight);
    return positive;
  };
  bool positive = true;
  if (iso == QelIsoParameterU) {  // a section
    double rows[kWidth];
    _Rows->Eval(param.GetU(), param.GetArcHintU(), 0, rows);
    // add stands first so that it runs for all three poles; the other way round, one bad weight
    // would stop the filling of the arrays.
    for (int m = 0; m < 3; ++m) positive = add(rows + 4 * m) && positive;
    if (positive) {
      // The arc takes the surface's own knots in v, so its parameter is v.
      return factory.CreateNurbsCurve(*_KnotsV, true, std::span<const QelMathPoint>(poles),
                                      weights.data());
    }
    // Interpolation between sections can bring a weight down to 0 or below, and the general curve
    // of the base class then takes over.
    return QelSurface::MakeIsoCurve(iso, param, factory);
  }
  double basis[3][3];
  Bernstein(param.GetV() / _Length, basis);
  const QelSpline& spline = _Rows->GetSpline();
  // At constant v the poles of the u spline are blended with the same three factors, which gives
  // the poles of the curve itself. At mid range the factors are 1/4, 1/2 and 1/4.
  for (int i = 0; i < spline.knots.GetNumberOfControlPoints(); ++i) {
    double homogeneous[4] = {};
    for (int m = 0; m < 3; ++m) {
      for (int c = 0; c < 4; ++c) homogeneous[c] += basis[0][m] * spline.Pole(i)[4 * m + c];
    }
    positive = add(homogeneous) && positive;
  }
  if (!positive) return QelSurface::MakeIsoCurve(iso, param, factory);
  return factory.CreateNurbsCurve(spline.knots, true, std::span<const QelMathPoint>(poles),
                                  weights.data());
}

}  // namespace galvorn
