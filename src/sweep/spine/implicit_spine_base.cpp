/*
 * Holds the settings and inputs that the spine generations share. The constructor turns the
 * software level into a version number and a set of switches, and the setters then record guides,
 * imposed tangents, relimitation and the init point. _RelimStartOff and _RelimEndOff tell whether
 * there is a G-point beyond each extremity, so the setters that change them end with
 * RecountGPoints. GetInitPointProjected relies on the same start offset to find the plane of the
 * init point.
 */
#include "sweep/spine/implicit_spine_base.h"

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

// The last step whose threshold is reached decides, so the entries must stay in rising order. A
// level below all of them gives 0, and the numbers jump from 6 to 10.
int ReadVersion(int level) {
  const struct {
    short threshold;
    int version;
  } ladder[] = {{QelVyrVersionLevel_Loft_SpineVersion1Pointe, 1},
                {QelVyrVersionLevel_Loft_SpineVersion2_ForcePlaneCase, 2},
                {QelVyrVersionLevel_Spine_Implicit_PlaneCase, 3},
                {QelVyrVersionLevel_ImplicitSpineOperator_WithGuides, 4},
                {QelVyrVersionLevel_ImplicitSpineOperator_AdaptativePlaneDetection, 5},
                {QelVyrVersionLevel_ImplicitSpine_NaturalTgtEstimation, 6},
                {QelVyrVersionLevel_ImplicitSpine_VersionCx10, 10}};
  int version = 0;
  for (const auto& step : ladder)
    if (level >= step.threshold) version = step.version;
  return version;
}

// Each switch is 1 from its own threshold on, independent of the others and of the version number.
QelFrFSpineSwitches ReadSwitches(int level) {
  const auto reaches = [level](short threshold) { return level >= threshold ? 1 : 0; };
  QelFrFSpineSwitches switches;
  switches.whenOnlyPlanes = reaches(QelVyrVersionLevel_Spine_WhenOnlyPlanes);
  switches.tangentWireLayOn = reaches(QelVyrVersionLevel_ImplicitSpine_OrnTgWireLayOn);
  switches.noFormOptimisationIfOnlyPlanes =
      reaches(QelVyrVersionLevel_ImplicitSpine_NoFormOptimizIfOnlyPlanes);
  switches.oneProfile = reaches(QelVyrVersionLevel_ImplicitSpine_OneProfile);
  switches.onlyPlanesSecondConfiguration =
      reaches(QelVyrVersionLevel_ImplicitSpine_OnlyPlanesConfig2);
  switches.tangentWireLayOn2 = reaches(QelVyrVersionLevel_OrnTgWireLayOn2);
  switches.stabiliseLineProfile = reaches(QelVyrVersionLevel_ImplicitSpine_StabilizeLineProfile);
  switches.geometricRuleOnCircle = reaches(QelVyrVersionLevel_ImplicitSpine_GeomRuleOnCircle);
  switches.tangentWireLayOn3 = reaches(QelVyrVersionLevel_ImplicitSpine_OrnTgWireLayOn3);
  switches.isotropicScale1 = reaches(QelVyrVersionLevel_Sweep_ImplicitSpine_XScaleIsoV1);
  switches.nonIsotropicScale1 = reaches(QelVyrVersionLevel_Sweep_ImplicitSpine_XScaleNonIsoV1);
  switches.spineDataReview = reaches(QelVyrVersionLevel_Sweep_SpineData_ReviewV1);
  switches.planesReview2 = reaches(QelVyrVersionLevel_Sweep_ImplicitSpine_ReviewV2Planes);
  switches.level = level;
  return switches;
}

/// Merges an extremity code into a held one: both ends meet as 0.
int MergeExtremity(int held, int extremity) {
  // -1 stands for nothing held yet. Start (1) followed by end (2) gives 0; a repeated 1 stays 1,
  // and a held 0 stays 0.
  if (held == -1) return extremity;
  if ((held == 1 && extremity == 2) || (held == 2 && extremity == 1) || extremity == 0) return 0;
  return held;
}

}  // namespace

QelFrFImplicitSpineBase::QelFrFImplicitSpineBase(const QelFrFObject& owner)
    : QelFrFImplicitSpine(owner) {
  _Factory = GetFactory(1);  // each generation reports a missing one
  _Diagnosis.SetLevel(GetVyrLevel());
  _Version = ReadVersion(GetVyrLevel());
  _Switches = ReadSwitches(GetVyrLevel());
}

QelFrFImplicitSpineBase::~QelFrFImplicitSpineBase() = default;

// Appends to the guides already held. A null array or a count of zero adds nothing, yet the
// orientations are still dropped.
void QelFrFImplicitSpineBase::AddGuides(QelFrFCompositeCurve** guides, int count) {
  if (guides && count > 0) _Guides.insert(_Guides.end(), guides, guides + count);
  _NbGuides = static_cast<int>(_Guides.size());
  _GuideOrientations.clear();  // computed again at the next run
}

void QelFrFImplicitSpineBase::SetSpineVersion(int version) {
  if (version != 3 || _Version > 3) QelVyrnull();
  // A version of another generation would run paths that no data of this one feeds.
  if (_Version == 10) return;
  // Values outside 0 to 6 leave the held version in place.
  if (version >= 0 && version <= 6) _Version = version;
}

// extremity is 0 for both ends, 1 for the start and 2 for the end. A plane imposes its normal as
// the tangent there; a null plane marks the extremity as lying on the support instead. Calls add
// up: one for the start and one for the end equal a single call with 0.
void QelFrFImplicitSpineBase::SetExtremityTangent(int extremity, const QelMathPlane* plane) {
  if (plane) QelRequireFinite(*plane, "plane", QelInputErrorClass::kOperator);
  _TangentsImposed = 1;
  if (plane) {
    _ExtremityTangentImposed = MergeExtremity(_ExtremityTangentImposed, extremity);
    if (extremity == 0 || extremity == 1) _TgStart = plane->GetNormal();
    if (extremity == 0 || extremity == 2) _TgEnd = plane->GetNormal();
  } else {
    _ExtremityOnSupport = MergeExtremity(_ExtremityOnSupport, extremity);
  }
  // No G-point beyond an extremity whose tangent is imposed.
  if (_ExtremityTangentImposed == 0 || _ExtremityTangentImposed == 1) _RelimStartOff = 0;
  if (_ExtremityTangentImposed == 0 || _ExtremityTangentImposed == 2) _RelimEndOff = 0;
  RecountGPoints();
}

// Mode 0 puts a G-point beyond both ends, 1 beyond neither, 2 beyond the end only and 3 beyond the
// start only. Another mode leaves the offsets as they are.
void QelFrFImplicitSpineBase::SetRelimitationMode(int mode) {
  switch (mode) {
    case 0:
      _RelimStartOff = _RelimEndOff = 1;
      break;
    case 1:
      _RelimStartOff = _RelimEndOff = 0;
      break;
    case 2:
      _RelimStartOff = 0;
      _RelimEndOff = 1;
      break;
    case 3:
      _RelimStartOff = 1;
      _RelimEndOff = 0;
      break;
    default:
      break;
  }
  // Without guides in use no G-point lies beyond an end. The guides are counted at the time of
  // this call, so they have to be added before it.
  if (_NbGuides == 0 || _GuidesIgnored) _RelimStartOff = _RelimEndOff = 0;
  RecountGPoints();
}

// The point must be finite and, when a tolerance is at hand, within the infinite length; both are
// checked before anything is stored.
void QelFrFImplicitSpineBase::SetInitPoint(const QelMathPoint& point, int index) {
  if (GetTolerance())
    QelRequireWithin(point, GetTolerance()->GetInfiniteLength(), "point",
                     QelInputErrorClass::kOperator);
  else
    QelRequireFinite(point, "point", QelInputErrorClass::kOperator);
  _InitPoint = std::make_unique<QelMathPoint>(point);
  // The caller counts sections from 1, the code from 0: index 1 is stored as 0.
  _InitSection = _InitSectionCopy = index - 1;
}

// Giving the orientation also sets _NoRefinement.
void QelFrFImplicitSpineBase::SetFirstTangentOrientation(int orientation) {
  _NoRefinement = 1;
  _FirstTangentOrientation = orientation;
}

void QelFrFImplicitSpineBase::SetGuidesMode(int mode) {
  switch (mode) {
    case 1:
      _GuidesMode = 1;
      break;
    case 2:
      // Mode 2 is mode 1 with the guides left out of account, which makes SetRelimitationMode zero
      // both offsets.
      _GuidesMode = 1;
      _GuidesIgnored = 1;
      break;
    default:
      _GuidesMode = 0;
      break;
  }
}

void QelFrFImplicitSpineBase::SetSectionsContinuity(const QelRawCollint& codes) {
  _SectionsContinuityGiven = 1;
  _SectionsContinuity = codes;
}

void QelFrFImplicitSpineBase::SetGPoint(int i, const QelMathPoint& point) {
  // An index outside the present G-points stores nothing.
  if (i < 0 || i >= static_cast<int>(_GPointsPrivate.size())) return QelVyrnull();
  _GPointsPrivate[i] = point;
}

// Projects the init point on the plane through its G-point, with the first derivative there as
// normal. Without an init point, or with an index outside either array, point is left unchanged.
void QelFrFImplicitSpineBase::GetInitPointProjected(QelMathPoint& point) {
  if (!_InitPoint) return QelVyrnull();
  // With the review switch the index counts G-points, the start one included.
  const int reviewed = _InitSection + _RelimStartOff;
  // With the switch on, section 0 and a start offset of 1 give index 1; with it off, the diagnosis
  // supplies the index.
  const int index = _Switches.spineDataReview ? reviewed : _Diagnosis.CountEvent(_InitSection);
  if (reviewed != _InitSection) _Diagnosis.AddDiagnosis(_InitSection, reviewed, 1);
  if (index < 0 || index >= static_cast<int>(_GPointsPrivate.size()) ||
      index >= static_cast<int>(_GFstDers.size()))
    return QelVyrnull();
  // The derivative may have any length, so it is normalized before it serves as the plane's
  // normal.
  const QelMathPlane plane(_GPointsPrivate[index], _GFstDers[index].Normalized());
  point = plane.Project(*_InitPoint);
}

}  // namespace galvorn
