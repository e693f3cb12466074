/*
 * Builds a spine curve through one G-point per section, plus one for each relimitation flag. A run
 * tries the special cases first (extrapolation, a single section, planes alone, a straight spine,
 * two sections) and falls back on a quintic through the kept G-points. The spine data fills the
 * base's arrays, the correction then moves G-points and chooses the kept ones, and the steps
 * between these become the curve's parameters. Those arrays and the list of kept G-points are
 * shared state, so the data must be computed before the correction and the steps before the
 * interpolation. When a run ends by an exception, the curves of its spine are removed from the
 * factory.
 */
#include "sweep/spine/implicit_spine_cx10.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <utility>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/quintic_interpolation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/stream/levels.h"
#include "sweep/spine/newer_spine_data.h"

namespace galvorn {

namespace {

constexpr const char* kInvalid = "GeoOpInSpineInvalidInput_ERR_3030";

// A count of 4 gives 0, 1, 2, 3. A negative count gives an empty list, because the clamp keeps it
// from being converted to a huge unsigned size.
std::vector<int> Identity(int count) {
  std::vector<int> indexes(std::max(count, 0));
  std::iota(indexes.begin(), indexes.end(), 0);
  return indexes;
}

}  // namespace

// Without orders, sections are matched to profiles by position: section b is profile b.
QelFrFImplicitSpineCx10::QelFrFImplicitSpineCx10(const QelFrFObject& owner, int nbCCVs,
                                                 QelFrFCompositeCurve** ccvs)
    : QelFrFImplicitSpineBase(owner) {
  // A missing factory is only reported here and construction goes on; Run reports it again and
  // gives up before computing anything.
  if (!_Factory) QelVyrnull();
  InitTangentValidity();
  SetSections(nbCCVs, ccvs, nullptr, 0, nullptr, nullptr);
}

// Orders count from 1 over profiles and planes together: profiles ordered {1, 3} with one plane
// ordered {2} put the plane between the two profiles.
QelFrFImplicitSpineCx10::QelFrFImplicitSpineCx10(const QelFrFObject& owner, int nbCCVs,
                                                 QelFrFCompositeCurve** ccvs, const int* orderCCVs,
                                                 int nbPlanes, const QelMathPlane* planes,
                                                 const int* orderPlanes)
    : QelFrFImplicitSpineBase(owner) {
  if (!_Factory) QelVyrnull();
  InitTangentValidity();
  SetSections(nbCCVs, ccvs, orderCCVs, nbPlanes, planes, orderPlanes);
}

QelFrFImplicitSpineCx10::~QelFrFImplicitSpineCx10() = default;

// ---- Run ----

void QelFrFImplicitSpineCx10::Run() {
  // Declared before the scope guard below, so it is destroyed after it and still holds while a
  // failed run is being discarded.
  const QelRunLevel runLevel(GetSoftwareConfiguration());
  ClearResult();
  if (!_Factory) return QelVyrnull();
  CheckInputs(kInvalid);
  bool done = false;
  // Runs on every way out of the scope. Only an exception from RunCases leaves `done` false, so a
  // normal end keeps the spine.
  const QelScopeExit failed([&] {
    if (!done) DiscardResult();
  });
  RunCases();
  done = true;
}

// The order of the cases matters: each one returns once it has a spine, and one that fails lets
// the next try, except where an error is raised.
void QelFrFImplicitSpineCx10::RunCases() {
  // The pairs of G-points are looked up through this list, so the extrapolation, which comes
  // before the spine data, needs it filled already.
  _KeptGPoints = Identity(_NbGPoints);
  // An extrapolation that does not succeed leaves the inputs untouched, so the ordinary cases can
  // start from them.
  if (_ExtrapolationMode && _NbPlanes > 1 && _InitSection == 0 && ExtrapolationSpine() == 0) return;

  ComputeSpineData();
  const bool oneSection = _NbSections == 1 && _NbGPoints == 1;
  if (oneSection && _Switches.oneProfile) return OneSectionComputation();
  // True when the sections are all planes. An init section other than 0 skips the march across
  // planes and goes on to the line and curve cases below.
  if (_NbPlanes >= 1 && _NbPlanes == _NbSections) {
    if (_NbPlanes == 2 && !_Switches.whenOnlyPlanes && TwoSectionsComputation() == 0) return;
    if (_InitSection == 0) return OnlyPlanesComputation();
  }
  if (_SpineIsLine) {
    if (ComputeLineSpine(0, _NbGPoints - 1) == 0) return;
    // With this switch on, a straight spine that cannot be built ends the run with an error; with
    // it off, the general cases are tried.
    if (_Switches.whenOnlyPlanes) throw QelGeoOpInError(kInvalid, "QelGeometricOperators");
  }
  if (oneSection) return OneSectionComputation();
  if (_NbSections == 2 && _NbGPoints == 2 && TwoSectionsComputation() == 0) return;
  ComputeSpineCurve(0, 0, -1, -1);
}

// The curves are listed before the chain is released, since the chain is what gives access to
// them.
void QelFrFImplicitSpineCx10::DiscardResult() {
  if (_Factory) {
    std::vector<QelCurve*> made;
    if (_SpineChain)
      for (int i = 0; i < _SpineChain->GetNumberOfCurves(); ++i)
        made.push_back(_SpineChain->GetCurve(i));
    // The spine curve may also be a curve of the chain; the search keeps it from being removed
    // twice.
    if (_SpineCurve && std::find(made.begin(), made.end(), _SpineCurve) == made.end())
      made.push_back(_SpineCurve);
    _SpineChain = QelChainRef();
    for (QelCurve* curve : made)
      if (curve) _Factory->Remove(curve);
  }
  _SpineCurve = nullptr;
}

// The test is on the curve and not on the answer of the arc or line attempt, so _SpineCurve must
// be null on entry, as ClearResult leaves it. The answer is 0 even when the general curve was
// used, so callers stop here.
int QelFrFImplicitSpineCx10::TwoSectionsComputation() {
  TwoSectionsByArcOrLine();
  if (!_SpineCurve) ComputeSpineCurve(0, 0, -1, -1);
  return 0;
}

// ---- The spine data ----

void QelFrFImplicitSpineCx10::ComputeSpineData() {
  // An empty order list is passed as null, which stands for orders not given.
  QelFrFSpineDataCx10 data(_Factory, _NbProfiles, _Profiles.data(),
                           _ProfileOrder.empty() ? nullptr : _ProfileOrder.data(), _NbPlanes,
                           _Planes.data(), _PlaneOrder.empty() ? nullptr : _PlaneOrder.data());
  if (GetSoftwareConfiguration()) data.SetSoftwareConfiguration(GetSoftwareConfiguration());
  data.SetSwitches(_Switches);
  const QelMathPoint* fixed[2] = {_FixedStart.get(), _FixedEnd.get()};
  data.SetGuides(_NbGuides, _Guides.data(), fixed, _NbFixedPoints, _GuidesIgnored);
  if (_InitPoint) data.SetInitPoint(_InitPoint.get(), _InitSection);
  if (_TangentsImposed)
    data.SetImposedTangents(_ExtremityTangentImposed, _ExtremityOnSupport, _TgStart, _TgEnd);
  data.SetFirstPlaneOrientation(_FirstTangentOrientation);
  data.SetRelimitation(_RelimStartOff, _RelimEndOff);
  // The orientations are handed over once: a later computation gets none unless they were filled
  // again. The clear makes the list surely empty, which a move alone does not promise.
  if (!_GuideOrientations.empty()) data.SetGuideOrn(std::move(_GuideOrientations));
  _GuideOrientations.clear();
  try {
    data.ComputeData();
  } catch (const QelError&) {
    // Nothing of a failed computation stays.
    _GPointsPrivate.clear();
    _GFstDers.clear();
    _KeptGPoints.clear();
    throw;
  }

  // The arrays are moved, not copied, because `data` is local and ends with this method. The
  // counts and flags read from it further down are not among the moved arrays.
  _GPointsPrivate = std::move(data.GetGPoints());
  _GFstDers = std::move(data.GetGFstDers());
  _GravityProfil = std::move(data.GetGravityProfil());
  _GDiagnosis = std::move(data.GetGDiagnosis());
  _GValideTgt = std::move(data.GetGValideTgt());
  _TgAtIntersections = std::move(data.GetTgAtIntersections());
  _TgGuideInutilisable = std::move(data.GetTgGuideInutilisable());
  _GuideMustBeInverted = std::move(data.GetGuideMustBeInverted());
  _B2B = std::move(data.GetB2B());
  _CCVParG = std::move(data.GetCCVParG());
  _CCVParP = std::move(data.GetCCVParP());
  _ProfileDirections = std::move(data.GetProfileDirections());
  data.GetRelimitation(_RelimStartOff, _RelimEndOff);

  if (data.GetNbBases() == _NbSections) {
    // The relimitation flags just read may differ from those sent. With 3 sections, a start flag
    // of 1 and an end flag of 0, there are 4 G-points.
    RecountGPoints();
  } else {
    // The data kept the first and the last of a pencil of planes.
    _NbSections = data.GetNbBases();
    _NbGPoints = data.GetNbVirtualBases();
  }
  // Only shortens, never lengthens, so an array the data left empty stays empty. Arrays with one
  // entry per guide hold the guides of G-point 0, then those of G-point 1: 4 G-points and 2 guides
  // keep 8 entries.
  const auto fit = [this](auto& entries, int per) {
    if (static_cast<int>(entries.size()) > _NbGPoints * per) entries.resize(_NbGPoints * per);
  };
  fit(_GPointsPrivate, 1);
  fit(_GFstDers, 1);
  fit(_GravityProfil, 1);
  fit(_GDiagnosis, 1);
  fit(_GValideTgt, 1);
  fit(_B2B, 1);
  fit(_TgAtIntersections, _NbGuides);
  fit(_TgGuideInutilisable, _NbGuides);
  fit(_CCVParG, _NbGuides);
  fit(_CCVParP, _NbGuides);

  _SpineIsLine = data.GetLineFlag();
  if (_GuideMustBeInverted.empty() && !_SpineIsLine) _GuideMustBeInverted.assign(_NbGuides, 0);
  // An empty validity list counts as all valid, since all_of is true on an empty range.
  _AllTangentsValid =
      std::all_of(_GValideTgt.begin(), _GValideTgt.end(), [](int flag) { return flag != 0; }) ? 1
                                                                                              : 0;
  for (QelMathVector& direction : _ProfileDirections) direction.Normalize();
  // The number of G-points may have changed above, so the earlier list could hold indexes past the
  // end.
  _KeptGPoints = Identity(_NbGPoints);
  // The data has already oriented the normal of a first plane that is the first G-point.
  const bool firstPlaneFirst =
      _NbPlanes > 0 && _RelimStartOff == 0 && !_PlaneOrder.empty() && _PlaneOrder[0] == 1;
  // The first plane is the first G-point only when no start G-point was added and its order is 1;
  // in that case no reversal is left to do.
  _FirstTangentReversalPending = !firstPlaneFirst;
}

// ---- The G-points the curve goes through ----

void QelFrFImplicitSpineCx10::ComputeSectionSizes() {
  const int level = GetVyrLevel();
  const double scale = GetTolerance()->GetScale();
  const bool nonIso2 = level >= QelVyrVersionLevel_Sweep_ImplicitSpine_XScaleNonIsoV2;
  const bool nonIso3 = level >= QelVyrVersionLevel_Sweep_ImplicitSpine_XScaleNonIsoV3;
  const double planeSize =
      level >= QelVyrVersionLevel_Sweep_XScaleStep5 ? -(nonIso2 ? scale : std::sqrt(scale)) : -1.0;
  const bool noOrders = _ProfileOrder.empty() && _PlaneOrder.empty();
  _SectionSizes.assign(_NbGPoints, planeSize);
  for (int v = 0; v < _NbGPoints; ++v) {
    const int b = v - _RelimStartOff;
    if (b < 0 || b >= _NbSections) continue;  // a virtual G-point
    int k = -1;
    if (noOrders) {
      k = b < _NbProfiles ? b : -1;
    } else {
      // Orders count from 1, hence b + 1. With orders {1, 3} and a start flag of 1, G-point 3 is
      // section 2, whose order 3 is found at index 1: profile 1.
      const auto at = std::find(_ProfileOrder.begin(), _ProfileOrder.end(), b + 1);
      if (at != _ProfileOrder.end()) k = static_cast<int>(at - _ProfileOrder.begin());
    }
    if (k < 0 || k >= _NbProfiles || !_Profiles[k]) continue;
    const double size = _Profiles[k]->GetBoxDiagonal();
    if (noOrders) {
      _SectionSizes[v] = nonIso2 ? size : std::sqrt(size);
      continue;
    }
    if (!nonIso2) qelvyrerror();
    _SectionSizes[v] = nonIso2 && !nonIso3 ? std::sqrt(size) : size;
  }
}

// Replaces each G-point that has a valid tangent by the mean of the copies carried to it. The kept
// list and the count are set before any point moves, so they hold even when the averages are
// refused.
void QelFrFImplicitSpineCx10::CorrectGPoints(int* count) {
  const int n = std::min<int>(_NbGPoints, static_cast<int>(_GPointsPrivate.size()));
  if (n == 0 || static_cast<int>(_GFstDers.size()) < n) return QelVyrnull();
  ComputeSectionSizes();
  const auto reliable = [this](int v) {
    return v < static_cast<int>(_GValideTgt.size()) && _GValideTgt[v] != 0;
  };
  _KeptGPoints.clear();
  // The ends are kept even without a valid tangent, so the curve spans the whole range. Validity
  // flags 0, 1, 0, 0, 1 keep G-points 0, 1 and 4.
  for (int v = 0; v < n; ++v)
    if (reliable(v) || v == 0 || v == n - 1) _KeptGPoints.push_back(v);
  if (count) *count = static_cast<int>(_KeptGPoints.size());

  // Each source is carried along the section planes to every kept G-point.
  std::vector<QelMathPoint> sums(n);
  std::vector<int> rows(n, 0);
  // Adds the source itself, then walks to both ends, each step starting from the previous image.
  // With sources 1 and 4 of five G-points, G-point 1 receives its own point and the copy from 4,
  // so its sum is divided by 2.
  const auto carry = [&](int from, const QelMathPoint& start) {
    sums[from] += start;
    ++rows[from];
    for (int step : {-1, 1}) {
      QelMathPoint point = start;
      for (int i = from; i + step >= 0 && i + step < n;) {
        // The next kept G-point, as the carrying finds it.
        int target = i + step;
        while (target != 0 && target != n - 1 && !reliable(target)) target += step;
        QelMathPoint image;
        ComputeNextPoint(point, &i, step, image);
        sums[target] += image;
        ++rows[target];
        point = image;
        i = target;
      }
    }
  };
  if (_InitPoint) {
    // With the switch on, the init section is counted without the virtual start G-point: section 1
    // with a start flag of 1 is G-point 2.
    const int from = _InitSection + (_Switches.spineDataReview ? _RelimStartOff : 0);
    if (from >= 0 && from < n) {
      QelMathPoint start = _GPointsPrivate[from];
      GetInitPointProjected(start);
      // The init point is the only source, so each mean is simply its carried image. An index out
      // of range carries nothing and the G-points stay as they are.
      carry(from, start);
    }
  } else {
    for (int v : _KeptGPoints)
      if (reliable(v)) carry(v, _GPointsPrivate[v]);
  }

  std::vector<std::pair<int, QelMathPoint>> averages;
  // An end without a valid tangent may have received copies but gets no mean, so it stays in
  // place. The count test also avoids a division by zero.
  for (int v : _KeptGPoints)
    if (reliable(v) && rows[v] > 0) averages.emplace_back(v, sums[v] / rows[v]);
  const int level = GetVyrLevel();
  if (level >= QelVyrVersionLevel_Sweep_ImplicitSpine_StabilizePointsV2 && averages.size() > 1 &&
      _KeptGPoints.size() > 1) {
    // A closed spine whose averages fold its ends together keeps its G-points.
    const double resolution = GetTolerance()->GetResolution();
    const int first = _KeptGPoints.front(), last = _KeptGPoints.back();
    const auto average = [&](int v) {
      for (const auto& [index, point] : averages)
        if (index == v) return point;
      // An end without a mean is compared at its present G-point.
      return _GPointsPrivate[v];
    };
    bool anyClosed = false;
    for (QelFrFCompositeCurve* guide : _Guides)
      anyClosed = anyClosed || (guide && guide->IsClosed());
    // Folded means the two end means coincide within the resolution while the G-points themselves
    // do not. From the third stabilising level on, a closed guide in use makes such a meeting
    // acceptable, and the means are written.
    const bool folded = average(first).DistanceTo(average(last)) <= resolution &&
                        _GPointsPrivate[first].DistanceTo(_GPointsPrivate[last]) > resolution &&
                        (level < QelVyrVersionLevel_Sweep_ImplicitSpine_StabilizePointsV3 ||
                         !anyClosed || _GuidesIgnored);
    if (folded) return;
  }
  for (const auto& [v, point] : averages)
    if (!IsPointSection(v)) SetGPoint(v, point);
}

// _B2B holds profile numbers from 1, so 3 reads _Profiles[2] and 0 means no profile. A profile no
// larger than the resolution counts as a point, and the correction leaves its G-point where it is.
bool QelFrFImplicitSpineCx10::IsPointSection(int v) const {
  if (GetVyrLevel() < QelVyrVersionLevel_ImplicitSpine_InertiaOfSpreadProfiles) return false;
  const int k = v >= 0 && v < static_cast<int>(_B2B.size()) ? _B2B[v] - 1 : -1;
  const QelFrFCompositeCurve* profile =
      k >= 0 && k < static_cast<int>(_Profiles.size()) ? _Profiles[k] : nullptr;
  return profile && profile->GetBoxDiagonal() <= GetTolerance()->GetResolution();
}

// ---- The curve ----

double QelFrFImplicitSpineCx10::GuideIncrement(int a, int b) const {
  const double resolution = GetTolerance()->GetResolution();
  const double chord = _GPointsPrivate[a].DistanceTo(_GPointsPrivate[b]);
  const bool stabilised = GetVyrLevel() >= QelVyrVersionLevel_Sweep_ImplicitSpine_StabilizePointsV3;
  double sum = 0;
  for (int g = 0; g < _NbGuides; ++g) {
    const QelFrFCompositeCurve* guide = _Guides[g];
    const int ia = a * _NbGuides + g, ib = b * _NbGuides + g;
    if (!guide || ib >= static_cast<int>(_CCVParG.size())) {
      QelVyrnull();
      return 0;
    }
    QelFrFCCvParam pa = _CCVParG[ia], pb = _CCVParG[ib];
    const bool closed = guide->IsClosed() != 0;
    const bool reversed = guide->CompareParams(pa, pb) > 0;
    // Puts the contacts in increasing order on a closed guide; the length is then used as it is,
    // without the complement taken below at older levels.
    if (closed && stabilised && reversed) std::swap(pa, pb);
    const double apart = guide->EvalPoint(pa).DistanceTo(guide->EvalPoint(pb));
    // Contacts that coincide give no usable ratio, so the length is then taken unscaled rather
    // than divided by nearly zero.
    const double ratio = apart > resolution ? chord / apart : 1.0;
    double increment = std::abs(guide->GetLength(pa, pb)) * ratio;
    const bool inverted =
        g < static_cast<int>(_GuideMustBeInverted.size()) && _GuideMustBeInverted[g] != 0;
    // At older levels the spine may run along the other side of a closed guide: an increment of 30
    // on a guide of length 100 becomes 70. When the contacts are reversed and the guide is
    // inverted too, the two cancel out.
    if (closed && !stabilised && reversed != inverted) increment = guide->GetLength() - increment;
    sum += increment;
  }
  return _NbGuides > 0 ? sum / _NbGuides : 0;
}

// The index is a place in the kept list, not a G-point number. Guides in use decide the step;
// otherwise the pair is classified and measured as an arc or a straight distance.
double QelFrFImplicitSpineCx10::ParameterIncrement(int index) {
  const int a = _KeptGPoints[index], b = _KeptGPoints[index + 1];
  if (_NbGuides > 0 && !_GuidesIgnored) return GuideIncrement(a, b);
  int pair = index, type = 0;
  QelMathLine line;
  const int meeting = ClassifyTwoSections(&pair, &type, line, _AllTangentsValid);
  QelTwoSectionsArc arc;
  ComputeArcData(&pair, meeting, line, _AllTangentsValid, arc.endAngle, arc.plane, arc.centre,
                 arc.radius, &type, arc.chord);
  // Tested after ComputeArcData because that call may change the type. A radius of 5 turned by an
  // angle of 2 gives a step of 10.
  if (type == 1) return arc.radius * arc.endAngle;
  if (type >= 2 && type <= 4) return _GPointsPrivate[a].DistanceTo(_GPointsPrivate[b]);
  return 0;
}

// A pair of 0 asks for the whole spine; any other value asks for two G-points only, and `first`
// and `last` are read in that case alone.
void QelFrFImplicitSpineCx10::ComputeSpineCurve(int /*validate*/, int pair, int first, int last) {
  if (pair == 0) {
    if (_NbSections == 2 && _NbGPoints == 2) {
      // Two sections skip the correction, so their G-points are used where the spine data put
      // them.
      _KeptGPoints = {0, 1};
    } else {
      int count = 0;
      CorrectGPoints(&count);
    }
  } else {
    if (_NbGuides > 0 && !_GuidesIgnored) QelVyrnull();
    _KeptGPoints = _Switches.planesReview2 ? std::vector<int>{first, last} : std::vector<int>{0, 1};
  }
  const int n = static_cast<int>(_KeptGPoints.size());
  for (int v : _KeptGPoints)
    if (v < 0 || v >= static_cast<int>(std::min(_GPointsPrivate.size(), _GFstDers.size())))
      return QelVyrnull();

  // The steps first: the analysis of a pair may still move its G-points.
  std::vector<double> parameters{0};
  // Parameters are running sums: steps of 4 and 6 give 0, 4 and 10.
  for (int i = 0; i + 1 < n; ++i) parameters.push_back(parameters.back() + ParameterIncrement(i));
  const double angular = GetTolerance()->GetFineRatio();
  std::vector<int> codes;
  for (int i = 0; i < n; ++i) {
    const QelMathVector& t = _GFstDers[_KeptGPoints[i]];
    // The index test lets the end points ask for a neighbour that does not exist; they are then
    // judged on their single neighbour.
    const auto along = [&](int j) {
      return j >= 0 && j < n && t.GetAngleTo(_GFstDers[_KeptGPoints[j]]) <= angular;
    };
    // Where the tangent follows a neighbour's, the second derivative is imposed as well, and it is
    // zero, so the curve does not bend at that point. Elsewhere it is left to the interpolation.
    codes.push_back(along(i - 1) || along(i + 1) ? QelImposeBothDerivatives
                                                 : QelImposeFirstDerivative);
  }
  InterpolateGPoints(parameters, codes);
  // Also reached when the interpolation raised an error, since that error is caught and leaves the
  // curve null.
  if (!_SpineCurve)
    throw QelGeoOpInError("GeoOpInLoftLinearProfile_ERR_3005", "QelGeometricOperators");
}

// Rows, parameters and codes must all follow the order of the kept list, one entry per kept
// G-point.
void QelFrFImplicitSpineCx10::InterpolateGPoints(const std::vector<double>& parameters,
                                                 const std::vector<int>& codes) {
  QelMathSetOfPointsND points(3), tangents(3), seconds(3);
  for (int v : _KeptGPoints) {
    points.AddPoint(_GPointsPrivate[v]);
    // The set takes points, so the tangent is stored as the point it reaches from the origin.
    tangents.AddPoint(QelMathPoint() + _GFstDers[v]);
    seconds.AddPoint(QelMathPoint());
  }
  const QelSoftwareConfiguration* configuration =
      GetVyrLevel() >= QelVyrVersionLevel_Spine_DeploySoftwareConfiguration
          ? GetSoftwareConfiguration()
          : nullptr;
  try {
    std::unique_ptr<QelQuinticInterpolation> interpolation(
        QelPrivCreateCrvQuinticInterpolation(_Factory, configuration, &points, parameters.data(),
                                             &tangents, &seconds, codes.data(), QelSkillAdvanced));
    if (!interpolation) return QelVyrnull();
    interpolation->Run();
    _SpineCurve = interpolation->GetCurve();
  } catch (const QelError&) {
    _SpineCurve = nullptr;  // dropped: the caller reports that no curve came
  }
  if (_SpineCurve) _SpineCurve->GetPersistentTag();
}

// Answers 1 without raising, so the caller decides whether a failure is an error or leads to
// another kind of spine.
int QelFrFImplicitSpineCx10::ComputeLineSpine(int first, int last) {
  if (!_Factory || !GetTolerance()) {
    QelVyrnull();
    return 1;
  }
  const int n = std::min<int>(_NbGPoints, static_cast<int>(_GPointsPrivate.size()));
  const int a = _InitPoint ? _InitSection + (_Switches.spineDataReview ? _RelimStartOff : 0) : 0;
  // With planes alone the arguments are replaced, and the line starts from G-point 0.
  if (_NbProfiles == 0) {
    first = 0;
    last = _Switches.spineDataReview ? n - 1 : 1;
  }
  const int e = _NbProfiles == 0 ? n - 1 : last;
  for (int v : {a, e, first, last})
    if (v < 0 || v >= n || v >= static_cast<int>(_GFstDers.size())) {
      QelVyrnull();
      return 1;
    }
  // Each end onto the other end's plane along the tangent there.
  const double epsilon = QelGetDefaultTolerance().GetZeroRatio();
  // Both planes are built before any G-point moves, so they keep the original positions.
  const QelMathPlane planeA(_GPointsPrivate[a], _GFstDers[a].Normalized());
  const QelMathPlane planeE(_GPointsPrivate[e], _GFstDers[e].Normalized());
  double t = 0;
  const QelMathLine fromA(_GPointsPrivate[a], _GFstDers[a]);
  // The last point is moved first, then the first is found from the moved one. For points (0,0,0)
  // and (10,2,0) with both tangents along x and no init point, the last becomes (10,0,0) and the
  // first stays at the origin. An end for which no intersection is found is not moved.
  if (planeE.Intersect(fromA, t, epsilon)) SetGPoint(last, fromA.EvalPoint(t));
  const QelMathLine fromLast(_GPointsPrivate[last], _GFstDers[last]);
  const QelMathPlane back =
      _InitPoint ? QelMathPlane(_GPointsPrivate[first], _GFstDers[first].Normalized()) : planeA;
  if (back.Intersect(fromLast, t, epsilon)) SetGPoint(first, fromLast.EvalPoint(t));

  // Ends closer than the resolution give no usable direction. Under this switch, the answer 1
  // makes RunCases raise the invalid input error.
  if (_Switches.whenOnlyPlanes &&
      _GPointsPrivate[first].DistanceTo(_GPointsPrivate[last]) < GetTolerance()->GetResolution()) {
    qelvyrerror();
    return 1;
  }
  QelCurve* line = _Factory->CreateLine(_GPointsPrivate[first], _GPointsPrivate[last]);
  if (!line) return 1;
  _SpineCurve = line;
  _SpineCurve->GetPersistentTag();
  return 0;
}

}  // namespace galvorn
