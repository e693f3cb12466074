#include "platform/analysis/extension/end_polynomial.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/vector.h"
#include "platform/analysis/search/rounding.h"

namespace galvorn::analysis {
namespace {

/// The extension stops where a weight or the speed falls to this share of its value at the end.
constexpr double kLeastShare = 0.1;

/// The walk takes at least so many steps, over each of which the derivative changes by at most
/// this share, and ends within that share of the length.
constexpr int kLeastSteps = 16;
constexpr double kMaxDerivativeChange = 0.2;
constexpr double kLengthAccuracy = 1e-9;
constexpr int kMaxSteps = 2000;
constexpr int kMaxHalvings = 40;

/// The samples of `SoundReach`.
constexpr int kGuardSamples = 64;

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
  int arc = std::clamp(knots.SearchArcFromParameter(t), 1, knots.GetNumberOfArcs());
  if (side < 0 && arc > 1 && t == knots.GetKnotValue(arc)) --arc;
  double rows[2 * 4];
  QelEvalSpline(spline, arc, t - knots.GetKnotValue(arc), 1, rows);
  const QelMathVector derivative(rows + spline.width);
  if (spline.width == 3) return {derivative, 1};
  const double weight = rows[3];
  return {(derivative - QelMathVector(rows) * (rows[7] / weight)) / weight, weight};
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

bool HasPositiveWeights(const QelSpline& spline, bool rational) {
  for (std::size_t i = 3; rational && i < spline.poles.size(); i += 4) {
    if (!(spline.poles[i] > 0)) return false;
  }
  return true;
}

}  // namespace

EndWalk WalkFrom(const QelSpline& spline, double joint, int sense, double length) {
  double t = joint;
  Motion here = MotionAt(spline, t, -sense);
  const double leastSpeed = kLeastShare * here.derivative.Norm();
  const double leastWeight = kLeastShare * here.weight;
  QelRequireAbove(leastSpeed, 0, "derivative at the end", QelInputErrorClass::kMath);
  const auto isSound = [&](const Motion& motion) {
    return motion.weight >= leastWeight && motion.derivative.Norm() >= leastSpeed;
  };

  double left = length;
  for (int i = 0; i < kMaxSteps && std::abs(left) > kLengthAccuracy * length; ++i) {
    const double speed = here.derivative.Norm();
    double step = sense * std::min(left, length / kLeastSteps) / speed;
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
    if (!isSound(next)) return {t, false};
    const double middleSpeed = MotionAt(spline, t + step / 2).derivative.Norm();
    left -= sense * step * (speed + 4 * middleSpeed + next.derivative.Norm()) / 6;
    t += step;
    here = next;
  }
  return {t, std::abs(left) <= kLengthAccuracy * length};
}

double SoundReach(const QelSpline& spline, double joint, double reach) {
  const int sense = reach < joint ? -1 : 1;
  const Motion start = MotionAt(spline, joint, -sense);
  const double leastSpeed = kLeastShare * start.derivative.Norm();
  const double leastWeight = kLeastShare * start.weight;
  double sound = joint;
  for (int k = 1; k <= kGuardSamples; ++k) {
    const double t = AtRatio(joint, reach, 1.0 * k / kGuardSamples);
    const Motion motion = MotionAt(spline, t);
    if (!(motion.weight >= leastWeight && motion.derivative.Norm() >= leastSpeed)) break;
    sound = t;
  }
  return sound;
}

QelSpline Continued(const QelSpline& spline, double t, bool rational) {
  for (int addedArcs = 0;; addedArcs = std::max(1, 2 * addedArcs)) {
    QelSpline longer = QelRefineSpline(spline, KnotsReaching(spline.knots, t, addedArcs));
    if (HasPositiveWeights(longer, rational)) return longer;
    QelMathRequire(addedArcs < kMaxAddedArcs, "weights of the extension", [&] {
      return QelDescribeValue("a weight at or below 0 up to %g after %d added arcs, the most", t,
                              addedArcs);
    });
  }
}

}  // namespace galvorn::analysis
