#include "galvorn/sweep/shape/profile_interpolation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "galvorn/core/numerics/quintic_points.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

[[noreturn]] void RaiseLoftInvalid() {
  throw QelGeoOpInError("GeoOpIntLoftInvalidError_ERR_3502", "QelGeometricOperators");
}

}  // namespace

/// The working data of one interpolation.
struct QelFrFSweepCrvCrvInterpolProfileOpe::Work {
  QelGeoFactory* factory = nullptr;
  double low = 0.0;
  double high = 1.0;
  int direction = 1;
  /// The conditions at the ends of the family, once the direction is known.
  const QelMathVector* startTangents = nullptr;
  const QelMathVector* endTangents = nullptr;
  const QelMathVector* startSecond = nullptr;
  const QelMathVector* endSecond = nullptr;
  /// The parameters in increasing order, and the section (3M coordinates) at each.
  std::vector<double> parameters;
  std::vector<std::vector<double>> sections;
  /// The profile (from 0, in the caller's order) that each section is, or is a copy of.
  std::vector<int> profiles;
  /// The number of profiles within [low, high], before any end section is added.
  int realCount = 0;
  bool addLow = false;
  bool addHigh = false;
  /// The points to interpolate with their end tangents, the second derivatives imposed, and
  /// the order of each end.
  std::unique_ptr<QelMathSetOfPointsNDTwoTangents> points;
  std::unique_ptr<QelMathSetOfPointsND> second;
  int startOrder = 0;
  int endOrder = 0;
};

QelFrFSweepCrvCrvInterpolProfileOpe::QelFrFSweepCrvCrvInterpolProfileOpe(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const QelTolerance* tolerance,
    int nbProfiles, int nbPoints, QelMathPoint** sections, double parameterScale,
    const double* parameters, QelMathVector* startTangents, QelMathVector* endTangents,
    unsigned char closed)
    : QelFrFObject(factory, configuration),
      _Tolerance(tolerance),
      _NbProfiles(nbProfiles),
      _NbPoints(nbPoints),
      _Sections(sections),
      _ParameterScale(parameterScale),
      _Parameters(parameters),
      _StartTangents(startTangents),
      _EndTangents(endTangents),
      _Closed(closed) {}

QelFrFSweepCrvCrvInterpolProfileOpe::~QelFrFSweepCrvCrvInterpolProfileOpe() = default;

void QelFrFSweepCrvCrvInterpolProfileOpe::SetSecondDerivatives(int side,
                                                               QelMathVector* derivatives) {
  (side == 0 ? _StartSecond : _EndSecond) = derivatives;
}

void QelFrFSweepCrvCrvInterpolProfileOpe::DisableScaling(int value) {
  if (value == 1) _Scaling = 0;
}

void QelFrFSweepCrvCrvInterpolProfileOpe::SetInterpolationOptions(const int options[2]) {
  _Options[0] = options[0];
  _Options[1] = options[1];
}

void QelFrFSweepCrvCrvInterpolProfileOpe::SetDomains(int count, const QelMathInterval* domains) {
  _Domains.assign(domains, domains + (domains && count > 0 ? count : 0));
}

void QelFrFSweepCrvCrvInterpolProfileOpe::SetSectionScales(const double* scales,
                                                           const int* frames) {
  _SectionScales = scales;
  _SectionFrames = frames;
}

void QelFrFSweepCrvCrvInterpolProfileOpe::Run() { Interpolate(0.0, 1.0); }

int QelFrFSweepCrvCrvInterpolProfileOpe::GetResult(QelFrFNurbsMultiForm*& result) {
  if (_Result) result = std::exchange(_Result, nullptr);
  return 0;
}

void QelFrFSweepCrvCrvInterpolProfileOpe::Interpolate(double low, double high) {
  Work work;
  work.factory = GetFactory(0);
  work.low = low;
  work.high = high;
  if (!_Parameters || !work.factory || !_Sections) return QelVyrnull();
  OrderSections(work);
  if (!AddEndSections(work)) return QelVyrnull();
  RefuseCoincidentSections(work);
  SetEndConditions(work);
  std::unique_ptr<QelFrFNurbsMultiForm> family = ComputeFamily(work);
  if (GetVyrLevel() >= QelVyrVersionLevel_Loft_ProfilesAtOnePoint)
    RefuseSwingsAtShortSpans(work, *family);
  delete _Result;
  _Result = family.release();
}

/// The profiles within [low, high] in increasing order of parameter, each with its own section;
/// the end conditions follow a decreasing order.
void QelFrFSweepCrvCrvInterpolProfileOpe::OrderSections(Work& work) const {
  const int n = _NbProfiles;
  const int m = _NbPoints;
  if (n >= 2) {
    work.direction = _Parameters[1] > _Parameters[0] ? 1 : -1;
  } else if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_MonoProfilLoftWithTangent && n == 1 &&
             _Parameters[0] > 0.5) {
    work.direction = -1;
  }
  work.startTangents = _StartTangents;
  work.endTangents = _EndTangents;
  work.startSecond = _StartSecond;
  work.endSecond = _EndSecond;
  if (work.direction == -1) {
    std::swap(work.startTangents, work.endTangents);
    if (GetVyrLevel() >= QelVyrVersionLevel_Loft_FirstOrLastRelimitationOnSingleProfile) {
      std::swap(work.startSecond, work.endSecond);
    }
  }
  for (int i = 0; i < n; ++i) {
    const int profile = work.direction == 1 ? i : n - 1 - i;
    const double t = _Parameters[profile];
    if (t < work.low || t > work.high) continue;
    std::vector<double> coordinates(3 * static_cast<std::size_t>(m));
    for (int j = 0; j < m; ++j)
      for (int c = 0; c < 3; ++c) coordinates[3 * j + c] = _Sections[j][profile][c];
    work.parameters.push_back(t);
    work.sections.push_back(std::move(coordinates));
    work.profiles.push_back(profile);
  }
  if (work.parameters.empty()) RaiseLoftInvalid();
  work.realCount = static_cast<int>(work.parameters.size());
}

/// Copies of the end sections where the profiles do not reach the ends of the range; a closed
/// loft wraps around. False for a closed loft whose profiles reach both ends.
bool QelFrFSweepCrvCrvInterpolProfileOpe::AddEndSections(Work& work) const {
  const int k = static_cast<int>(work.parameters.size());
  const int m = _NbPoints;
  const double resolution = work.factory->GetResolution(0);
  work.addLow = std::abs(work.low - work.parameters.front()) * _ParameterScale > resolution;
  work.addHigh = std::abs(work.high - work.parameters.back()) * _ParameterScale > resolution;
  const std::vector<double> real = work.parameters;
  const std::vector<std::vector<double>> sections = work.sections;
  const std::vector<int> profiles = work.profiles;
  if (_Closed) {
    if (!work.addLow && !work.addHigh) return false;
    if (work.addLow && work.addHigh) {
      const double period = work.high - work.low;
      work.parameters.insert(work.parameters.begin(), real.back() - period);
      work.sections.insert(work.sections.begin(), sections.back());
      work.profiles.insert(work.profiles.begin(), profiles.back());
      for (int i = 0; i < k; ++i) {
        work.parameters.push_back(real[i] + period);
        work.sections.push_back(sections[i]);
        work.profiles.push_back(profiles[i]);
      }
    } else if (work.addLow) {
      work.parameters.insert(work.parameters.begin(), work.low);
      work.sections.insert(work.sections.begin(), sections.back());
      work.profiles.insert(work.profiles.begin(), profiles.back());
    } else {
      work.parameters.push_back(work.high);
      work.sections.push_back(sections.front());
      work.profiles.push_back(profiles.front());
    }
  } else {
    const bool zeroZ =
        work.direction == 1 && GetVyrLevel() < QelVyrVersionLevel_Loft_NewShapeWithNoRelimit;
    auto copyOf = [&](std::vector<double> copy) {
      if (zeroZ)
        for (int j = 0; j < m; ++j) copy[3 * j + 2] = 0.0;
      return copy;
    };
    if (work.addLow) {
      work.parameters.insert(work.parameters.begin(), work.low);
      work.sections.insert(work.sections.begin(), copyOf(sections.front()));
      work.profiles.insert(work.profiles.begin(), profiles.front());
    }
    if (work.addHigh) {
      work.parameters.push_back(work.high);
      work.sections.push_back(copyOf(sections.back()));
      work.profiles.push_back(profiles.back());
    }
  }
  if (work.sections.size() == 1) {
    work.sections.push_back(work.sections.front());
    work.profiles.push_back(work.profiles.front());
  }
  return true;
}

/// From the level that says so, two sections whose parameters lie within the noise length of each
/// other along the frame stand at one position, which no family interpolates: the derivatives
/// between them would be the rounding of the sections divided by that span. From a later level,
/// two sections within the resolution along the frame stand at one point of the sweep, and where
/// they differ by more than the resolution the family would jump between them and swing out of
/// the profiles on both sides, by the difference over the span times the neighbouring spans. From
/// a later one still, profiles that all stand at one point of the sweep are refused, and so are
/// close sections that swing the family (`RefuseSwingsAtShortSpans`); and the gaps between the
/// sections are then lengths in the world, where before they were read in the sections' own
/// coordinates, a share of their guide segments.
void QelFrFSweepCrvCrvInterpolProfileOpe::RefuseCoincidentSections(const Work& work) const {
  if (GetVyrLevel() < QelVyrVersionLevel_Sweep_ShapeDomainsAndCoincidentProfiles) return;
  const double noise = QelToleranceOf(work.factory).GetNoiseLength();
  const bool differing = GetVyrLevel() >= QelVyrVersionLevel_Loft_CloseProfilesThatDiffer;
  const bool inTheWorld = GetVyrLevel() >= QelVyrVersionLevel_Loft_ProfilesAtOnePoint;
  const double resolution = work.factory->GetResolution(0);
  if (inTheWorld) RefuseProfilesAtOnePoint(work);
  const std::vector<double> units(static_cast<std::size_t>(_NbPoints), 1.0);
  for (std::size_t i = 1; i < work.parameters.size(); ++i) {
    const double span = (work.parameters[i] - work.parameters[i - 1]) * _ParameterScale;
    if (span <= noise) RaiseLoftInvalid();
    if (!differing || span > resolution) continue;
    const std::vector<double> lengths = inTheWorld ? WorldLengths(work, i - 1, i) : units;
    if (SectionGap(work.sections[i - 1], work.sections[i], lengths) > resolution)
      RaiseLoftInvalid();
  }
}

/// Two profiles or more whose positions along the frame all lie within the resolution stand at
/// one point of the sweep: there is nothing between them to loft, and their shared ends, taken
/// for points that every section keeps, shrank the whole surface onto one profile.
void QelFrFSweepCrvCrvInterpolProfileOpe::RefuseProfilesAtOnePoint(const Work& work) const {
  if (work.realCount < 2) return;
  const int first = work.addLow ? 1 : 0;
  const double span =
      (work.parameters[first + work.realCount - 1] - work.parameters[first]) * _ParameterScale;
  if (span <= work.factory->GetResolution(0)) RaiseLoftInvalid();
}

/// Across a span within the resolution, the derivatives that the family estimates at the sections
/// are divided by the span: where the two sections do not lie on one course to within far less
/// than the span, the family swings off the profiles on both sides, 30 units for sections 2e-4
/// apart on a parabola of the parameter, although it passes through every section. The family is
/// compared with the one that leaves out a section of the pair (the inner one at an end), over
/// the spans beside the pair: where they differ by more than the resolution in the world, across
/// their sections, the pair is refused.
void QelFrFSweepCrvCrvInterpolProfileOpe::RefuseSwingsAtShortSpans(
    const Work& work, const QelFrFNurbsMultiForm& family) const {
  const double resolution = work.factory->GetResolution(0);
  const std::size_t count = work.parameters.size();
  for (std::size_t i = 1; i < count; ++i) {
    if ((work.parameters[i] - work.parameters[i - 1]) * _ParameterScale > resolution) continue;
    const std::size_t left = i + 1 == count ? i - 1 : i;
    Work reduced = WorkWithout(work, left);
    SetEndConditions(reduced);
    std::unique_ptr<QelFrFNurbsMultiForm> other = ComputeFamily(reduced);
    const std::size_t first = i >= 2 ? i - 2 : 0;
    const std::size_t last = std::min(i + 1, count - 1);
    if (LargestDifference(family, *other, work.parameters[first], work.parameters[last],
                          WorldLengths(work, first, last)) > resolution)
      RaiseLoftInvalid();
  }
}

/// The interpolation's data without section k: the same ends, conditions and end sections.
QelFrFSweepCrvCrvInterpolProfileOpe::Work QelFrFSweepCrvCrvInterpolProfileOpe::WorkWithout(
    const Work& work, std::size_t k) {
  Work reduced;
  reduced.factory = work.factory;
  reduced.low = work.low;
  reduced.high = work.high;
  reduced.direction = work.direction;
  reduced.startTangents = work.startTangents;
  reduced.endTangents = work.endTangents;
  reduced.startSecond = work.startSecond;
  reduced.endSecond = work.endSecond;
  reduced.parameters = work.parameters;
  reduced.sections = work.sections;
  reduced.parameters.erase(reduced.parameters.begin() + static_cast<std::ptrdiff_t>(k));
  reduced.sections.erase(reduced.sections.begin() + static_cast<std::ptrdiff_t>(k));
  reduced.profiles = work.profiles;
  reduced.profiles.erase(reduced.profiles.begin() + static_cast<std::ptrdiff_t>(k));
  reduced.realCount = work.realCount - 1;
  reduced.addLow = work.addLow;
  reduced.addHigh = work.addHigh;
  return reduced;
}

/// How long in the world one unit of point `point` of profile `profile` is.
double QelFrFSweepCrvCrvInterpolProfileOpe::WorldLength(int profile, int point) const {
  return _SectionScales ? _SectionScales[point * _NbProfiles + profile] : 1.0;
}

/// For each point, the longest unit in the world that it has in the sections from `first` to
/// `last`; close sections stand in frames of nearly the same size.
std::vector<double> QelFrFSweepCrvCrvInterpolProfileOpe::WorldLengths(const Work& work,
                                                                      std::size_t first,
                                                                      std::size_t last) const {
  std::vector<double> lengths(static_cast<std::size_t>(_NbPoints), 0.0);
  for (std::size_t i = first; i <= last; ++i)
    for (int j = 0; j < _NbPoints; ++j)
      lengths[j] = std::max(lengths[j], WorldLength(work.profiles[i], j));
  return lengths;
}

/// How far two families of as many curves part on [from, to], sampled at 200 parameters, in the
/// world (point j's unit being `lengths[j]` long): at each point of the first family's section,
/// their difference less its part along that section, which slides the point along the section
/// and leaves the surface where it was. The frames keep angles, so that part is the same in them
/// as in the world. Along their sections two families of nearly one surface can differ by far
/// more: through rational profiles 40 units long, with and without a close one, they differed by
/// 10.6 resolutions at the poles and 0.59 across the sections, and each kept the course of the
/// profiles within 0.61.
double QelFrFSweepCrvCrvInterpolProfileOpe::LargestDifference(
    const QelFrFNurbsMultiForm& first, const QelFrFNurbsMultiForm& second, double from, double to,
    const std::vector<double>& lengths) const {
  constexpr int kSamples = 200;
  std::vector<QelMathPoint> points(static_cast<std::size_t>(_NbPoints));
  double largest = 0.0;
  for (int k = 0; k <= kSamples; ++k) {
    const double t = from + (to - from) * k / kSamples;
    for (int j = 0; j < _NbPoints; ++j) points[j] = first.EvalPoint(t, j + 1);
    for (int j = 0; j < _NbPoints; ++j) {
      const QelMathVector difference = points[j] - second.EvalPoint(t, j + 1);
      const QelMathVector along = SectionDirection(points, j);
      const double squared = along.SquareNorm();
      const QelMathVector across =
          squared > 0.0 ? difference - along * (difference.Dot(along) / squared) : difference;
      largest = std::max(largest, across.Norm() * lengths[j]);
    }
  }
  return largest;
}

/// The direction of a section at point j, from its neighbours in the same frame; null where it
/// has none.
QelMathVector QelFrFSweepCrvCrvInterpolProfileOpe::SectionDirection(
    const std::vector<QelMathPoint>& points, int j) const {
  const auto sameFrame = [this, j](int other) {
    return other >= 0 && other < _NbPoints &&
           (!_SectionFrames || _SectionFrames[other] == _SectionFrames[j]);
  };
  return points[sameFrame(j + 1) ? j + 1 : j] - points[sameFrame(j - 1) ? j - 1 : j];
}

/// The largest distance between the points of two sections, point j to point j, each times
/// `lengths[j]`.
double QelFrFSweepCrvCrvInterpolProfileOpe::SectionGap(const std::vector<double>& first,
                                                       const std::vector<double>& second,
                                                       const std::vector<double>& lengths) {
  double largest = 0.0;
  for (std::size_t j = 0; j + 2 < first.size(); j += 3) {
    const double dx = second[j] - first[j];
    const double dy = second[j + 1] - first[j + 1];
    const double dz = second[j + 2] - first[j + 2];
    largest = std::max(largest, std::sqrt(dx * dx + dy * dy + dz * dz) * lengths[j / 3]);
  }
  return largest;
}

/// The sections as points with the tangents of the ends, and the second derivatives of the ends
/// whose order is 2, start first.
void QelFrFSweepCrvCrvInterpolProfileOpe::SetEndConditions(Work& work) const {
  const int m = _NbPoints;
  work.points = std::make_unique<QelMathSetOfPointsNDTwoTangents>(
      3 * m, static_cast<int>(work.sections.size()));
  for (const std::vector<double>& section : work.sections) work.points->AddPoint(section.data());
  auto flatten = [m](const QelMathVector* vectors) {
    std::vector<double> flat(3 * static_cast<std::size_t>(m));
    for (int j = 0; j < m; ++j)
      for (int c = 0; c < 3; ++c) flat[3 * j + c] = vectors[j][c];
    return flat;
  };
  if (work.startTangents) {
    work.points->SetFirstTangent(flatten(work.startTangents).data());
    work.startOrder = 1;
  }
  if (work.endTangents) {
    work.points->SetLastTangent(flatten(work.endTangents).data());
    work.endOrder = 1;
  }
  auto addSecond = [&](const QelMathVector* vectors) {
    if (!work.second) work.second = std::make_unique<QelMathSetOfPointsND>(3 * m, 2);
    work.second->AddPoint(flatten(vectors).data());
  };
  if (work.startTangents && work.startSecond) {
    work.startOrder = 2;
    addSecond(work.startSecond);
  }
  if (work.endTangents && work.endSecond) {
    work.endOrder = 2;
    addSecond(work.endSecond);
  }
}

/// How the derivatives of the family are estimated at the sections: the shape's option, but round
/// a closed loft the local estimate, whose blend at the first and last sections, one section, is
/// that of the chords on either side of it. The global spline has free ends and does not close:
/// the surface parted at the seam, or creased there where a profile stands at it.
int QelFrFSweepCrvCrvInterpolProfileOpe::DerivativeMode() const {
  constexpr int kLocalEstimate = 0;
  if (_Closed != 0 && GetVyrLevel() >= QelVyrVersionLevel_Loft_ClosedLoftsPeriodic)
    return kLocalEstimate;
  return _Options[1];
}

/// The quintic family on the parameters, extended to the range when no end section was added.
std::unique_ptr<QelFrFNurbsMultiForm> QelFrFSweepCrvCrvInterpolProfileOpe::ComputeFamily(
    Work& work) const {
  std::unique_ptr<QelMathPoint[]> poles;
  QelKnotVector knots;
  try {
    knots = QelKnotVector::CreateClamped(5, work.parameters, 3, _Tolerance);
    const QelMathAttrScaleOption option(_Scaling ? 1 : 0, 0);
    poles.reset(ComputeQuinticDerivativesOnPoints(
        work.factory, GetSoftwareConfiguration(), &QelToleranceOf(work.factory), &option,
        DerivativeMode(), &knots, _Closed != 0, work.startOrder, work.endOrder, work.points.get(),
        work.second.get()));
  } catch (const QelError&) {
    RaiseLoftInvalid();
  }
  if (!poles) RaiseLoftInvalid();

  auto result = std::make_unique<QelFrFNurbsMultiForm>(GetSoftwareConfiguration(), poles.get(), 0,
                                                       knots, 3, _NbPoints, nullptr, _Tolerance);
  if (!work.addLow && !work.addHigh) {
    if (work.parameters.front() > work.low && result->ParametricExtend(1, work.low) != 0) {
      QelVyrRaiseNull();
    }
    if (work.high > work.parameters.back() &&
        result->ParametricExtend(result->GetKnotVector()->GetNumberOfKnots(), work.high) != 0) {
      QelVyrRaiseNull();
    }
  }
  return result;
}

}  // namespace galvorn
