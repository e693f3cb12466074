#include "curve/fitting/smoothing/arc_distribution.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/core/numerics/parameters.h"
#include "galvorn/core/object.h"
#include "galvorn/platform/analysis/quintic_interpolation.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/transformation.h"

namespace galvorn {
namespace {

constexpr double kFlatCurvature = 1e-5;
constexpr int kKeepParabolaPositive = 1;

constexpr double kLargestArcRatio = 1.5;
constexpr int kMostBalancingSteps = 100;

/// Slightly below the largest ratio, so that the steps get under it.
double GradingRatio() { return std::pow(kLargestArcRatio, 0.99); }

/// The largest ratio of neighbouring arcs, the last pair left out.
double LargestRatio(const std::vector<double>& x) {
  double largest = 0;
  for (int i = 1; i + 2 < std::ssize(x); ++i) {
    const double ratio = (x[i] - x[i - 1]) / (x[i + 1] - x[i]);
    largest = std::max({largest, ratio, 1 / ratio});
  }
  return largest;
}

}  // namespace

QelLissForArcRepartition::QelLissForArcRepartition(QelGeoFactory* factory,
                                                   QelSoftwareConfiguration* configuration,
                                                   int dimension)
    : _Factory(factory), _Configuration(configuration), _Dimension(dimension) {}

void QelLissForArcRepartition::ComputeCurvatureIntegral(std::span<const QelMathPoint> points,
                                                        double* params, double* endSpeeds,
                                                        int degree, bool paramsImposed) {
  const int count = static_cast<int>(points.size());
  Interpolate(points, paramsImposed ? params : nullptr, degree);
  if (!paramsImposed) std::copy_n(_Interpolation.GetKnotVector()->GetKnots(), count, params);

  std::vector<double> speeds(count), curvatures(count);
  EvalParams(_Interpolation, count, params, speeds.data(), curvatures.data());
  endSpeeds[0] = speeds.front();
  endSpeeds[1] = speeds.back();

  IntegrateCurvature(params, curvatures);
  _WorkingForm = _Interpolation;
}

void QelLissForArcRepartition::Interpolate(std::span<const QelMathPoint> points,
                                           const double* imposedParams, int degree) {
  QelMathSetOfPointsND set(_Dimension, static_cast<int>(points.size()));
  for (const QelMathPoint& point : points) set.AddPoint(point.Data());

  const bool deploys =
      _Configuration.GetLevel() >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV13;
  const std::unique_ptr<QelQuinticInterpolation> interpolation(
      OldDeprecatedCreateCrvQuinticInterpolation(
          _Factory, &set, imposedParams, nullptr, nullptr, nullptr, QelSkillAdvanced,
          deploys ? _Configuration.GetSoftwareConfiguration() : nullptr));
  interpolation->Run();
  _Interpolation = *std::unique_ptr<QelFrFNurbsMultiForm>(interpolation->GetMultiForm());
  if (_Configuration.GetLevel() >= QelVyrVersionLevel_Liss_LowerDegreeAboutFirstPoint) {
    LowerDegreeAbout(points.front(), degree);
  } else {
    _Interpolation.SetDegree(degree, 0, 0);
  }
}

// The lowering holds the interpolation at its knots by equations 1e8 times heavier than the
// others, so that its rounding grows with the distance of the coordinates from the origin: 1e5
// out it moved the end derivatives by some 5 % and the end curvature a hundredfold, and smoothings
// that meet their tolerance at the origin fell to the interpolation. About a point of the set the
// coordinates are the size of the set.
void QelLissForArcRepartition::LowerDegreeAbout(const QelMathPoint& centre, int degree) {
  const QelMathVector shift = centre - QelMathPoint(0, 0, 0);
  _Interpolation.ApplyTransformation(QelMathTransformation(-shift));
  _Interpolation.SetDegree(degree, 0, 0);
  _Interpolation.ApplyTransformation(QelMathTransformation(shift));
}

void QelLissForArcRepartition::IntegrateCurvature(const double* params,
                                                  const std::vector<double>& curvatures) {
  const double flat = kFlatCurvature / QelToleranceOf(_Factory).GetScale();
  const int count = static_cast<int>(curvatures.size());

  for (int i = 0; i + 2 < count; i += 2) {
    const double* k = &curvatures[i];
    _IsFlat = (std::abs(k[0] - k[1]) + std::abs(k[1] - k[2])) * 0.5 < flat;
    if (_IsFlat) return;
    AddSegment(params + i, k);
  }

  // An even count leaves one interval over: the last segment overlaps the one before.
  if (count % 2 == 0 && !_Segments.empty()) {
    const double* k = &curvatures[count - 3];
    _IsFlat = std::all_of(k, k + 3, [&](double curvature) { return std::abs(curvature) < flat; });
    if (!_IsFlat) AddSegment(params + count - 3, k);
  }
}

/// Integrates the parabola through three curvatures, in a parameter counted from the first.
void QelLissForArcRepartition::AddSegment(const double* params, const double* curvatures) {
  const double first[] = {0, curvatures[0]};
  const double middle[] = {params[1] - params[0], curvatures[1]};
  const double last[] = {params[2] - params[0], curvatures[2]};
  double parabola[3];
  CreateParabola(first, middle, last, parabola, kKeepParabolaPositive);

  const double before = _Segments.empty() ? 0 : _Segments.back().integral.Eval(params[0]);
  const double cubic[] = {before, parabola[2], parabola[1] / 2, parabola[0] / 3};
  _Segments.push_back({params[0], params[2], QelMathPolynomX(3, cubic)});
  _Segments.back().integral.SetOrigin(params[0]);
}

void QelLissForArcRepartition::SetBreakPoints(std::span<const int> ranks, const double* params) {
  const QelKnotVector& knots = *_Interpolation.GetKnotVector();
  _Breaks.clear();
  for (const int rank : ranks) {
    const double t = params[rank - 1];
    if (t > knots.GetFirstKnot() && t < knots.GetLastKnot()) _Breaks.push_back(t);
  }
  std::sort(_Breaks.begin(), _Breaks.end());
  _Breaks.erase(std::unique(_Breaks.begin(), _Breaks.end()), _Breaks.end());
}

void QelLissForArcRepartition::DistributeArcs() {
  std::vector<double> bounds = ComputeArcBounds();
  if (_NbArcs > 1 && !_Breaks.empty()) {
    bounds = BalanceBetweenBreaks(std::move(bounds));
  } else {
    Balance(bounds);
  }
  _WorkingForm.ChangeKnotVector(MakeKnotVector(bounds), 0, 0);
}

std::vector<double> QelLissForArcRepartition::ComputeArcBounds() const {
  const double first = _Interpolation.GetKnotVector()->GetFirstKnot();
  const double last = _Interpolation.GetKnotVector()->GetLastKnot();
  const bool isEven = _IsFlat || _Segments.empty();
  const double share = isEven ? 0 : _Segments.back().integral.Eval(last) / _NbArcs;

  std::vector<double> bounds{first};
  for (int k = 1; k < _NbArcs; ++k) {
    const double previous = bounds.back();
    const double evenBound = previous + (last - previous) / (_NbArcs - k + 1);
    bounds.push_back(isEven ? evenBound : FindBound(k * share, previous, evenBound));
  }
  bounds.push_back(last);
  return bounds;
}

/// Where the integral reaches the target, when that is one parameter beyond the previous bound.
double QelLissForArcRepartition::FindBound(double target, double previous, double fallback) const {
  std::vector<double> roots;
  for (const Segment& segment : _Segments) {
    if (segment.integral.Eval(segment.end) <= target) continue;
    const std::unique_ptr<QelMathPolynomX> equation(Difference(&segment.integral, target));
    roots.clear();
    equation->Solve(QelMathInterval(segment.start, segment.end), roots);
    if (roots.size() != 1 || roots[0] >= _Segments.back().end) break;
    if (roots[0] > previous) return roots[0];
  }
  return fallback;
}

/// Snaps a bound onto each break and balances the stretches between them one by one. A stretch
/// that gets no bound of its own becomes one more arc.
std::vector<double> QelLissForArcRepartition::BalanceBetweenBreaks(
    std::vector<double> bounds) const {
  double mass = 0;
  OneStepQB(_Factory, GradingRatio(), mass, _NbArcs, bounds.data());

  const int breakCount = static_cast<int>(_Breaks.size());
  const int blockSize = 2 * _NbArcs + 2;
  std::vector<int> arcCounts(breakCount + 1);
  std::vector<double> blocks(arcCounts.size() * blockSize);
  const QelKnotVector knots = MakeKnotVector(bounds);
  GetNumberOfSegmentsForBreakPointInterval(&knots, _Breaks.data(), breakCount, arcCounts.data(),
                                           _NbArcs, blocks.data());

  std::vector<double> result{bounds.front()};
  for (int j = 0; j <= breakCount; ++j) {
    std::vector<double> stretch{result.back()};
    for (int i = 1; i < arcCounts[j]; ++i) stretch.push_back(blocks[j * blockSize + i]);
    stretch.push_back(j < breakCount ? _Breaks[j] : bounds.back());
    Balance(stretch);
    result.insert(result.end(), stretch.begin() + 1, stretch.end());
  }
  return result;
}

void QelLissForArcRepartition::Balance(std::vector<double>& bounds) const {
  const int arcCount = static_cast<int>(bounds.size()) - 1;
  if (arcCount < 2) return;

  double ratio = GradingRatio();
  for (int step = 0; step < kMostBalancingSteps; ++step) {
    double mass = 0;
    OneStepQB(_Factory, ratio, mass, arcCount, bounds.data());
    if (LargestRatio(bounds) <= kLargestArcRatio) return;
    ratio = std::pow(GradingRatio(), arcCount / mass);
  }
}

/// Arcs meet with continuity C2.
QelKnotVector QelLissForArcRepartition::MakeKnotVector(const std::vector<double>& bounds) const {
  const int degree = _Interpolation.GetDegree();
  return QelKnotVector::CreateClamped(degree, bounds, degree - 2, &QelToleranceOf(_Factory));
}

}  // namespace galvorn
