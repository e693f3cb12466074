#include <algorithm>
#include <cmath>

#include "galvorn/platform/analysis/extrapolation.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/multiform/multiform.h"
#include "platform/analysis/extension/curve_end.h"
#include "platform/analysis/search/operator_support.h"
#include "platform/analysis/search/rounding.h"

namespace galvorn {
namespace {

using namespace analysis;

/// The extension stops where a weight or the speed falls to this share of its value at the end.
constexpr double kLeastShare = 0.1;

/// The walk takes at least so many steps, over each of which the derivative changes by at most
/// this share, and ends within that share of the length.
constexpr int kLeastSteps = 16;
constexpr double kMaxDerivativeChange = 0.2;
constexpr double kLengthAccuracy = 1e-9;
constexpr int kMaxSteps = 2000;
constexpr int kMaxHalvings = 40;

/// A rational extension is cut into at most so many arcs to keep its weights positive.
constexpr int kMaxAddedArcs = 64;

/// The curve at one parameter, as far as the walk cares.
struct Motion {
  QelMathVector derivative;
  double weight;
};

/// From one side of a knot; beyond the knots, on the end polynomial.
Motion MotionAt(const QelSpline& spline, double t, int side = 1) {
  const QelKnotVector& knots = spline.knots;
  int arc = knots.SearchArcFromParameter(t);
  if (side < 0 && arc > 1 && t == knots.GetKnotValue(arc)) --arc;
  double rows[2 * 4];
  QelEvalSpline(spline, arc, t - knots.GetKnotValue(arc), 1, rows);
  const QelMathVector derivative(rows + spline.width);
  if (spline.width == 3) return {derivative, 1};
  const double weight = rows[3];
  return {(derivative - QelMathVector(rows) * (rows[7] / weight)) / weight, weight};
}

/// Walks a length away from the end by Simpson's rule, and answers the parameter reached.
double WalkFrom(const QelSpline& spline, const CurveEnd& end, double length) {
  double t = end.Joint();
  Motion here = MotionAt(spline, t, -end.sense);
  const double leastSpeed = kLeastShare * here.derivative.Norm();
  const double leastWeight = kLeastShare * here.weight;
  QelMathRequire(leastSpeed > 0, "derivative at the end");
  const auto isSound = [&](const Motion& motion) {
    return motion.weight >= leastWeight && motion.derivative.Norm() >= leastSpeed;
  };

  double left = length;
  for (int i = 0; i < kMaxSteps && std::abs(left) > kLengthAccuracy * length; ++i) {
    const double speed = here.derivative.Norm();
    double step = end.sense * std::min(left, length / kLeastSteps) / speed;
    Motion next = MotionAt(spline, t + step);
    int halvings = 0;
    const auto isSudden = [&] {
      return (next.derivative - here.derivative).Norm() > kMaxDerivativeChange * speed;
    };
    // A change that stays sudden over a vanishing step is a corner, which is passed.
    for (; halvings < kMaxHalvings && (!isSound(next) || isSudden()); ++halvings) {
      step /= 2;
      next = MotionAt(spline, t + step);
    }
    if (!isSound(next)) break;
    const double middleSpeed = MotionAt(spline, t + step / 2).derivative.Norm();
    left -= end.sense * step * (speed + 4 * middleSpeed + next.derivative.Norm()) / 6;
    t += step;
    here = next;
  }
  return t;
}

/// The knots with their end moved out to t, and that many even arcs between the two places.
QelKnotVector KnotsReaching(const QelKnotVector& knots, double t, int addedArcs) {
  const bool isHigh = t > knots.GetLastKnot();
  const double former = isHigh ? knots.GetLastKnot() : knots.GetFirstKnot();
  const int clamped = knots.GetDegree() + 1;
  const std::span<const double> flat = knots.GetFlatKnots();

  std::vector<double> values(flat.begin(), flat.end());
  std::fill_n(isHigh ? values.end() - clamped : values.begin(), clamped, t);
  for (int i = 0; i < addedArcs; ++i) values.push_back(AtRatio(former, t, 1.0 * i / addedArcs));
  std::sort(values.begin(), values.end());
  return QelKnotVector::CreateFromFlatKnots(knots.GetDegree(), values);
}

bool HasPositiveWeights(const QelSpline& spline) {
  for (int i = 0; spline.width == 4 && i < spline.knots.GetNumberOfControlPoints(); ++i) {
    if (!(spline.Pole(i)[3] > 0)) return false;
  }
  return true;
}

/// Moves the end knot out to t. The weights of the poles can turn negative though the weight of the
/// curve does not; shorter arcs bring them back to it.
QelSpline Continued(const QelSpline& spline, double t) {
  for (int addedArcs = 0;; addedArcs = std::max(1, 2 * addedArcs)) {
    QelSpline longer = QelRefineSpline(spline, KnotsReaching(spline.knots, t, addedArcs));
    if (HasPositiveWeights(longer)) return longer;
    QelMathRequire(addedArcs < kMaxAddedArcs, "weights of the extension");
  }
}

}  // namespace

QelExtrapolNurbsCurve::QelExtrapolNurbsCurve(const QelGeoFactory*, QelNurbsCurve* curve,
                                             double length, const QelCrvParam& end, int,
                                             const QelSoftwareConfiguration*)
    : _Curve(RequireInput(curve, "curve")),
      _Length(RequireExtensionLength(length)),
      _End(RequireFinite(end.GetParam(), "parameter")) {}

int QelExtrapolNurbsCurve::Run() {
  if (_HasRun || _Length == 0) return 0;
  const CurveEnd end(*_Curve, _End);
  // A periodic curve is opened at its limits; any other keeps all its knots.
  const QelCrvLimits kept = LimitsOn(*_Curve, end.kept);
  QelFrFNurbsMultiForm form(nullptr, _Curve,
                            _Curve->GetKnotVector()->IsPeriodic() ? &kept : nullptr);
  form.RemovePeriodicity();

  const QelSpline spline = form.GetHomogeneousSpline();
  const double reached = WalkFrom(spline, end, _Length);
  if (reached < spline.knots.GetFirstKnot() || reached > spline.knots.GetLastKnot()) {
    form.SetHomogeneousSpline(Continued(spline, reached));
    form.SetGlobalNurbsCurve(_Curve);
  } else if (_Curve->GetKnotVector()->IsPeriodic()) {
    form.SetGlobalNurbsCurve(_Curve);
  }
  _Curve->SetLimits(LimitsOn(*_Curve, end.GrownTo(reached)));
  _HasRun = true;
  return 0;
}

}  // namespace galvorn
