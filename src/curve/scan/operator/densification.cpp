#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "interval.h"

namespace galvorn {

std::unique_ptr<QelFrFNurbsMultiForm> InterpolatePoints(QelGeoFactory* factory,
                                                        QelSoftwareConfiguration* configuration,
                                                        const QelMathSetOfPointsND& points,
                                                        const QelKnotVector* knots);

/// How the segments between an interval's points are sampled: along the chord, or in reverse
/// mode on the interpolant of the points, either at the image of the chord's point or between the
/// images of the segment's ends. Points and segments count from 1.
struct QelFrFSmoothingOperCx2::SegmentSampler {
  enum class Mode { kChord, kImageOfChord, kBetweenImages };

  explicit SegmentSampler(const QelMathSetOfPointsND& of) : points(of) {}

  QelMathPoint Point(int i) const { return points.GetPoint3D(i - 1); }
  /// The point at t of the chord of segment i.
  QelMathPoint Chord(int i, double t) const {
    return QelMathPoint((1 - t) * (Point(i) - QelMathPoint()) +
                        t * (Point(i + 1) - QelMathPoint()));
  }
  /// The parameter of the interpolant's point nearest to p.
  double Project(const QelMathPoint& p) {
    distance->SetPoint(p);
    distance->Run();
    return distance->GetParam();
  }
  /// The sample at t of segment i.
  QelMathPoint At(int i, double t) {
    switch (mode) {
      case Mode::kChord:
        break;
      case Mode::kImageOfChord:
        return interpolant->EvalPoint(Project(Chord(i, t)));
      case Mode::kBetweenImages:
        return interpolant->EvalPoint((1 - t) * segmentStart[i - 1] + t * segmentEnd[i - 1]);
    }
    return Chord(i, t);
  }

  const QelMathSetOfPointsND& points;
  Mode mode = Mode::kChord;
  std::unique_ptr<QelFrFNurbsMultiForm> interpolant;
  std::unique_ptr<QelDistanceMinPtMultiForm> distance;
  std::vector<double> segmentStart, segmentEnd;  // the images of each segment's ends
};

namespace {

/// The points of an interval that carry a constraint, from 1.
std::vector<int> ConstrainedPoints(const std::vector<int>& kinds, int n) {
  std::vector<int> constrained;
  for (int i = 1; i <= n; ++i) {
    if (kinds[i - 1] >= 0) constrained.push_back(i);
  }
  return constrained;
}

/// A ninth of the least parameter span between neighbouring constrained points, no less than
/// 0.01 s; 1e40 sigma when fewer than three points are constrained.
double LeastConstrainedStep(const std::vector<int>& constrained, const std::vector<double>& u,
                            double s, double sigma) {
  double least = 1e40 * sigma;
  if (constrained.size() > 2) {
    for (std::size_t k = 1; k < constrained.size(); ++k) {
      const double span = u[constrained[k] - 1] - u[constrained[k - 1] - 1];
      least = std::min(least, std::max(0.01 * s, span / 9));
    }
  }
  return least;
}

}  // namespace

bool QelFrFSmoothingOperCx2::ModifyPoints(Interval& interval, int& wanted) {
  if (!_ToleranceObject || !interval.points) return false;
  const double s = _ToleranceObject->GetScale();
  const double sigma = _XScaleLevel ? s : 1.0;
  const int n = interval.n;
  SegmentSampler sampler(*interval.points);
  const std::vector<int> constrained = ConstrainedPoints(interval.kinds, n);
  const double least = LeastConstrainedStep(constrained, interval.u, s, sigma);
  double length = 0;
  for (int i = 2; i <= n; ++i) length += (sampler.Point(i) - sampler.Point(i - 1)).Norm();
  double step = length / std::max(wanted, 1);

  if (!_ReverseMode) {
    if (static_cast<int>(constrained.size()) == n) return false;
    if (constrained.size() > 2 && wanted > 10) {
      QelVyrOutput::GetOut() << "   MeanLength = " << step << "    ListOfConstraints.Size() "
                             << static_cast<int>(constrained.size()) << "          " << least
                             << '\n';
      step = std::min(step, least);
    }
  } else {
    if (!SampleOnInterpolant(interval, sampler)) return false;
    if (!_ImposingInternalConstraintsLevel && static_cast<int>(constrained.size()) == n) {
      return false;
    }
    if (constrained.size() > 2) step = std::min(step, least);
    if (!_Factory) return false;
    if (!ProjectOnInterpolant(sampler, n)) return false;
  }
  TakeDensePoints(interval, sampler, step);
  wanted = interval.n;
  return true;
}

bool QelFrFSmoothingOperCx2::SampleOnInterpolant(const Interval& interval,
                                                 SegmentSampler& sampler) const {
  const int n = interval.n;
  try {
    std::vector<int> multiplicities(n, 1);
    multiplicities.front() = multiplicities.back() = 4;
    std::unique_ptr<QelError> error;
    const QelKnotVector check(_ToleranceObject, error, 3, 0, n, interval.u.data(),
                              multiplicities.data());
    if (error) {
      QelVyrOutput::GetOut() << " Error In QelKnotVector " << '\n';
      error->Throw();
    }
    sampler.interpolant = InterpolatePoints(_Factory, _Configuration, *interval.points, nullptr);
  } catch (const QelError&) {
    return false;
  }
  return sampler.interpolant != nullptr;
}

bool QelFrFSmoothingOperCx2::ProjectOnInterpolant(SegmentSampler& sampler, int n) const {
  sampler.distance.reset(QelCreateDistanceMin(_Factory, _Configuration, sampler.Point(1),
                                              sampler.interpolant.get(), QelSkillAdvanced));
  if (!sampler.distance) return false;
  if (!_ImposingInternalConstraintsLevel) {
    sampler.mode = SegmentSampler::Mode::kImageOfChord;
    return true;
  }
  // The images of the ends of each segment; on a closed scan the seam's images stay at the ends
  // of the interpolant.
  bool closed = false;
  if (_ImproveQualityInClosedCases) {
    const double threshold =
        _XScaleLevel ? Resolution() : Resolution() * _ToleranceObject->GetScale();
    closed = threshold > (_Points.front() - _Points.back()).Norm();
  }
  const double start = sampler.interpolant->GetKnotVector()->GetFirstKnot();
  const double end = sampler.interpolant->GetKnotVector()->GetLastKnot();
  for (int i = 1; i < n; ++i) {
    double p = sampler.Project(sampler.Point(i));
    double q = sampler.Project(sampler.Point(i + 1));
    if (closed && i == 1 && p == end) p = start;
    if (closed && i == n - 1 && q == start) q = end;
    sampler.segmentStart.push_back(p);
    sampler.segmentEnd.push_back(q);
  }
  sampler.mode = SegmentSampler::Mode::kBetweenImages;
  return true;
}

void QelFrFSmoothingOperCx2::TakeDensePoints(Interval& interval, SegmentSampler& sampler,
                                             double step) const {
  const int n = interval.n;
  // Each segment cut into pieces of about `step`; the interval's own points keep their places in
  // `positions`, and `origins` tells from which of them each dense point comes.
  auto dense = std::make_unique<QelFrFSmoothingPointSet>();
  dense->AddPoint(sampler.Point(1));
  QelRawCollint positions{1};
  QelRawCollint origins{1};
  for (int i = 1; i < n; ++i) {
    const int pieces = std::max(
        1, static_cast<int>(std::lround((sampler.Point(i + 1) - sampler.Point(i)).Norm() / step)));
    for (int j = 1; j <= pieces; ++j) {
      dense->AddPoint(j == pieces && !_ReverseMode ? sampler.Point(i + 1)
                                                   : sampler.At(i, double(j) / pieces));
      origins.Append(j == pieces ? i + 1 : i);  // the copy of point i + 1 comes from it
    }
    positions.Append(dense->GetNumberOfPoints());
  }

  const int count = dense->GetNumberOfPoints();
  std::vector<double> parameters(count, 0.0);
  for (int k = 1; k < count; ++k) {
    parameters[k] = parameters[k - 1] + (dense->GetPoint3D(k) - dense->GetPoint3D(k - 1)).Norm();
  }
  std::vector<int> kinds(count, -1);
  std::vector<QelMathVector> first(count), second(count);
  for (int j = 1; j <= n; ++j) {
    const int at = positions[j] - 1;
    kinds[at] = interval.kinds[j - 1];
    first[at] = interval.first[j - 1];
    second[at] = interval.second[j - 1];
  }
  interval.points = std::move(dense);
  interval.pointsAddress = interval.points.get();
  interval.n = count;
  interval.u = parameters;
  interval.kinds = kinds;
  interval.kindsAddress = interval.kinds.data();
  interval.first = first;
  interval.second = second;
  interval.positions = positions;
  interval.origins = origins;
}

}  // namespace galvorn
