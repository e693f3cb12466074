/*
 * Sets up the sweep checker, takes its settings, and hands out results that measure guides and
 * profiles against a grid of surfaces. The constructors copy the curve arrays, then Init sizes the
 * per-guide and per-profile tables from them; the setters and activation calls fill or flag these
 * tables before the analyses run. Surfaces and orientations share one flat layout, column i of row
 * j at i + _U * j. Each warning stores two curves and one code, and the curves stay referenced
 * until the destructor. Deviation points belong to the checker until a getter passes them on.
 */
#include "galvorn/sweep/check/sweep_checker.h"

#include <algorithm>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {
namespace {

// The checker keeps its own copy of a curve array, so that a caller's temporary array may go.
void CopyCurveArray(QelFrFCompositeCurve** curves, int count,
                    std::vector<QelFrFCompositeCurve*>& copy, QelFrFCompositeCurve**& view) {
  // A null array leaves the view as it was although the count may be positive, so Init and later
  // readers test the view as well as the count.
  if (!curves) return;
  copy.assign(curves, curves + count);
  // The view points into the copy's own storage, so the vector must not be resized or reassigned
  // while the view is in use.
  view = copy.data();
}

}  // namespace

QelFrFSweepChecker::QelFrFSweepChecker(QelGeoFactory* factory, int nbGuides,
                                       QelFrFCompositeCurve** guides, int nbProfiles,
                                       QelFrFCompositeCurve** profiles, int* profileOrientations,
                                       int masterGuideOrientation, int referenceProfile,
                                       int referenceGuide, int* profileDomains, int nbU, int nbV,
                                       QelSurface** surfaces,
                                       QelSoftwareConfiguration* configuration)
    : _Factory(factory),
      _Configuration(configuration),
      _GuideCount(std::max(nbGuides, 0)),
      _ProfileCount(std::max(nbProfiles, 0)) {
  CopyCurveArray(guides, _GuideCount, _GuideArray, _Guides);
  CopyCurveArray(profiles, _ProfileCount, _ProfileArray, _Profiles);
  // Init has to follow the two copies, because it reads the number of curves from the first guide
  // and the first profile.
  Init();
  _MasterGuideOrientation = masterGuideOrientation;
  _ReferenceProfile = referenceProfile;
  _ReferenceGuide = referenceGuide;
  if (_ProfileCount >= 1) {
    // Without arrays from the caller, each profile runs forward and has domain -1, a value that
    // GetProfileDomain reports as invalid.
    _ProfileOrientations.assign(_ProfileCount, 1);
    _ProfileDomains.assign(_ProfileCount, -1);
    if (profileOrientations)
      std::copy(profileOrientations, profileOrientations + _ProfileCount,
                _ProfileOrientations.begin());
    if (profileDomains)
      std::copy(profileDomains, profileDomains + _ProfileCount, _ProfileDomains.begin());
  }
  if (surfaces) SetSurfaces(nbU, nbV, surfaces);
}

QelFrFSweepChecker::QelFrFSweepChecker(QelGeoFactory* factory, int nbGuides,
                                       QelFrFCompositeCurve** guides, int nbSurfaces,
                                       QelSurface** surfaces, int* guideOrientations,
                                       QelSoftwareConfiguration* configuration)
    : _Factory(factory), _Configuration(configuration), _GuideCount(std::max(nbGuides, 0)) {
  CopyCurveArray(guides, _GuideCount, _GuideArray, _Guides);
  QelVyrOutput::GetOut() << "(QelFrFSweepChecker) Sweep ou Blend Sans profil\n";
  Init();
  _ProfileSampling = 0;
  // This copy must come after Init, which sets the guide orientations to 1. The first guide then
  // also gives the master orientation.
  if (_GuideCount >= 1 && guideOrientations) {
    std::copy(guideOrientations, guideOrientations + _GuideCount, _GuideOrientations.begin());
    _MasterGuideOrientation = _GuideOrientations[0];
  }
  if (surfaces && nbSurfaces > 0) {
    // The surfaces form a single column with one row each, so surface k is reached as Surface(0,
    // k).
    _V = nbSurfaces;
    _U = 1;
    _Surfaces.assign(surfaces, surfaces + nbSurfaces);
    _SurfaceUOrientations.assign(nbSurfaces, 1);
    _SurfaceVOrientations.assign(nbSurfaces, 1);
  }
  _SurfacesType = kSweepWithoutProfile;
}

void QelFrFSweepChecker::Init() {
  _Level = GetVyrLevel(_Configuration.GetSoftwareConfiguration(), "Dummy");
  // The factory's own infinite length is used only from this level on; older levels, and a checker
  // without a factory, take the mathematical constant.
  _InfiniteLength = _Factory && _Level >= QelVyrVersionLevel_Sweep_XScaleStep15
                        ? _Factory->GetInfiniteLength()
                        : QelMathInfinite;
  // Resolution 1 is an angle in radians, while _SmoothAngle is kept in degrees, here as in
  // SetSmoothOption.
  _SmoothAngle = _Factory ? _Factory->GetResolution(1) * QelRadianToDegree : 0.0;
  // Just under half the length resolution, so that two such errors added together stay below one
  // resolution: 0.001 gives a little less than 0.0005.
  _GuideApproxTolerance = _Factory ? _Factory->GetResolution(0) * 0.49999999 : 0.0;
  _GlobalApproxTolerance = _GuideApproxTolerance;
  if (_GuideCount >= 1) {
    // The first guide alone decides the curve count. If it is null the count is 0 and the
    // connection table is empty.
    _GuideCurveCount = _Guides && _Guides[0] ? _Guides[0]->GetNumberOfCurves() : 0;
    _ExtrapolatedConnections.assign(_GuideCurveCount, 0);
    _GuideKinds.assign(_GuideCount, 0);
    _GuideExternalCheck.assign(_GuideCount, 1);
    _MaxGaps.assign(_GuideCount, 0.0);
    _GapPointsOnGuides.assign(_GuideCount, QelMathPoint());
    _GapPointsOnProfiles.assign(_GuideCount, QelMathPoint());
    _GuideVertexTotals.assign(_GuideCount, 0);
    _GuideVertexParams.resize(_GuideCount);
    _GuideVertexCurves.resize(_GuideCount);
    _GuideOrientations.assign(_GuideCount, 1);
  }
  if (_ProfileCount >= 1) {
    _ProfileCurveCount = _Profiles && _Profiles[0] ? _Profiles[0]->GetNumberOfCurves() : 0;
    _ProfileExternalCheck.assign(_ProfileCount, 1);
    _ProfileVertexTotals.assign(_ProfileCount, 0);
    _ProfileVertexParams.resize(_ProfileCount);
    _ProfileVertexCurves.resize(_ProfileCount);
  }
}

// Each record gives back the use counts of its points, and the points leave the factory only if
// the record still owns them. Null entries among the warning curves hold no reference and are
// skipped. The implicit profile is removed only when the checker is marked as its owner.
QelFrFSweepChecker::~QelFrFSweepChecker() {
  for (CheckerPositionResult& record : _GuidePositions) FinalReleaseRefMaxDevPoint(record);
  for (CheckerPositionResult& record : _ProfilePositions) FinalReleaseRefMaxDevPoint(record);
  for (Continuity* continuity :
       {&_GuideCurves, &_SpineCurves, &_ProfileCurves, &_GuideSurfaces, &_ProfileSurfaces})
    for (CheckerPositionResult& record : continuity->positions) FinalReleaseRefMaxDevPoint(record);
  for (QelCurve* curve : _WarningCurves)
    if (curve) QelRelease(curve, this);
  if (_ImplicitProfileOwned && _ImplicitProfile) Remove(_ImplicitProfile);
}

// ---- Requests and settings ----

void QelFrFSweepChecker::ActivateGlobalExternalDeviationsAnalysis(unsigned char flag) {
  // A zero flag does not switch the analysis off; it leaves an earlier request in force. The
  // internal analysis behaves alike.
  if (!flag) return;
  _GlobalExternal = 1;
  _GuideParam = _ProfileParam = 1;
  _GuideMaxDeviation = _ProfileMaxDeviation = 1;
}

void QelFrFSweepChecker::ActivateGlobalInternalDeviationsAnalysis(unsigned char flag) {
  if (!flag) return;
  _GlobalInternal = 1;
  _InternalDeviations = 1;
}

void QelFrFSweepChecker::ActivateGuideTangencyDeviation(int guideNumber,
                                                        const QelMathVector* direction) {
  // The tables get their full size at the first request and do not grow here afterwards, which
  // keeps the pointers into the direction copies valid.
  if (_GuideTangencyNumbers.empty()) {
    _GuideTangencyNumbers.assign(_GuideCount, 0);
    _GuideTangencyDirections.assign(_GuideCount, nullptr);
    _GuideTangencyDirectionCopies.assign(_GuideCount, QelMathVector());
  }
  // The limit counts requests, not distinct guides: with 2 guides a third call is refused even if
  // it repeats a number. With no guides the very first call is refused.
  if (_GuideTangencyCount >= _GuideCount) {
    qelvyrerrordebugoneshotormore();  // one request per guide at most
    return;
  }
  _GuideTangencyNumbers[_GuideTangencyCount] = guideNumber;
  // The stored pointer refers to the copy, so the caller's vector may go. A pointer left null
  // marks a request without a direction, which later raises the order of the distance measure
  // instead.
  if (direction) {
    _GuideTangencyDirectionCopies[_GuideTangencyCount] = *direction;
    _GuideTangencyDirections[_GuideTangencyCount] =
        &_GuideTangencyDirectionCopies[_GuideTangencyCount];
  }
  ++_GuideTangencyCount;
}

// Side 1 stands for the start, 2 for the end and 0 for both flags. A direction is held as a vector
// of one element, and an empty vector means that none was given for that end.
void QelFrFSweepChecker::ActivateProfileTangencyDeviation(int side,
                                                          const QelMathVector* direction) {
  if (_ProfileCount < 1 || side < 0 || side > 2) return;
  if (side == 0 || side == 1) _ProfileStartTangency = 1;
  if (side == 0 || side == 2) _ProfileEndTangency = 1;
  if (!direction) return;
  if (side == 1) _ProfileStartDirection.assign(1, *direction);
  if (side == 2) _ProfileEndDirection.assign(1, *direction);
}

// The array comes without a length and _GuideCount values are read from it, so it must hold one
// per guide. The same holds for SetTypeOfGuides and SetGuideOrientations.
void QelFrFSweepChecker::SetGuideOrders(int* orders) {
  if (_GuideCount <= 0 || !orders) return;
  _GuideOrders.assign(orders, orders + _GuideCount);
}

void QelFrFSweepChecker::SetTypeOfGuides(int* kinds) {
  if (kinds && _GuideCount > 0) std::copy(kinds, kinds + _GuideCount, _GuideKinds.begin());
}

void QelFrFSweepChecker::SetGuideOrientations(int* orientations) {
  if (orientations && _GuideCount > 0)
    std::copy(orientations, orientations + _GuideCount, _GuideOrientations.begin());
}

// With a spine, its curve count replaces that of the first guide as the limit for profile domains.
// A null spine leaves the old count in place, but GetProfileDomain does not consult it then.
void QelFrFSweepChecker::SetSpine(QelFrFCompositeCurve* spine) {
  _Spine = spine;
  if (spine) _SpineCount = spine->GetNumberOfCurves();
}

void QelFrFSweepChecker::SetGuideNumbersAlongProfiles(int count, int* numbers) {
  _GuideNumbersAlongProfiles.clear();
  if (numbers && count > 0) _GuideNumbersAlongProfiles.assign(numbers, numbers + count);
}

// With nbU = 3, the surface of column 1 in row 2 is entry 1 + 3 * 2 = 7. Negative sizes count as
// 0. A null array gives a grid of null surfaces, which still has its full size.
void QelFrFSweepChecker::SetSurfaces(int nbU, int nbV, QelSurface** surfaces) {
  _Surfaces.clear();
  _U = std::max(nbU, 0);
  _V = std::max(nbV, 0);
  if (surfaces)
    _Surfaces.assign(surfaces, surfaces + _U * _V);
  else
    _Surfaces.assign(_U * _V, nullptr);
}

void QelFrFSweepChecker::SetSurfacesOrientations(int nbU, int nbV, int* uOrientations,
                                                 int* vOrientations) {
  _U = std::max(nbU, 0);
  _V = std::max(nbV, 0);
  const int count = _U * _V;
  _GivenUOrientations.assign(count, 1);
  _GivenVOrientations.assign(count, 1);
  // The tables are refilled from the curves before the given values are multiplied in, so a second
  // call starts afresh instead of multiplying twice. A curve orientation of -1 and a given -1 make
  // 1.
  FillTabOfSurfacesOrientations(_U, _V);
  for (int k = 0; k < count; ++k) {
    if (uOrientations) _GivenUOrientations[k] = uOrientations[k];
    if (vOrientations) _GivenVOrientations[k] = vOrientations[k];
    _SurfaceUOrientations[k] *= _GivenUOrientations[k];
    _SurfaceVOrientations[k] *= _GivenVOrientations[k];
  }
}

// The u orientations come from the implicit profile, or failing that from the reference profile.
// The v orientations come from the reference guide, and from the spine only when there are no
// guides. Every row thus gets the same u values and every column the same v values.
void QelFrFSweepChecker::FillTabOfSurfacesOrientations(int nbU, int nbV) {
  _SurfaceUOrientations.assign(nbU * nbV, 1);
  _SurfaceVOrientations.assign(nbU * nbV, 1);
  QelFrFCompositeCurve* uSource = _ImplicitProfile;
  if (!uSource && _ProfileCount > 0 && _Profiles && _ReferenceProfile >= 0 &&
      _ReferenceProfile < _ProfileCount)
    uSource = _Profiles[_ReferenceProfile];
  QelFrFCompositeCurve* vSource = nullptr;
  if (_GuideCount > 0 && _Guides && _ReferenceGuide >= 0 && _ReferenceGuide < _GuideCount)
    vSource = _Guides[_ReferenceGuide];
  else if (_GuideCount == 0)
    vSource = _Spine;
  // A source with fewer curves than the grid leaves the rest of the grid at 1.
  const auto orientation = [](QelFrFCompositeCurve* source, int i) {
    return source && i < source->GetNumberOfCurves() ? source->GetOrientation(i) : 1;
  };
  for (int j = 0; j < nbV; ++j)
    for (int i = 0; i < nbU; ++i) {
      _SurfaceUOrientations[i + nbU * j] = orientation(uSource, i);
      _SurfaceVOrientations[i + nbU * j] = orientation(vSource, j);
    }
}

void QelFrFSweepChecker::SetSmoothOption(int option, double angle) {
  QelRequireFinite(angle, "angle", QelInputErrorClass::kOperator);
  _SmoothOption = option;
  // The angle arrives in radians: 0.1 is kept as about 5.73 degrees. Zero or a negative angle
  // leaves the earlier value in place.
  if (angle > 0) _SmoothAngle = angle * QelRadianToDegree;
}

void QelFrFSweepChecker::SetGlobalApproxTolerance(double tolerance) {
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  // A negative tolerance is ignored and the earlier value stays, while zero is accepted. The guide
  // and profile tolerances follow the same rule.
  if (tolerance >= 0) _GlobalApproxTolerance = tolerance;
}

void QelFrFSweepChecker::SetGuideApproxTolerance(double tolerance) {
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  if (tolerance >= 0) _GuideApproxTolerance = tolerance;
}

void QelFrFSweepChecker::SetProfileApproxTolerance(double tolerance) {
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  if (tolerance >= 0) _ProfileApproxTolerance = tolerance;
}

void QelFrFSweepChecker::SetCleanOption(int option, double guideTolerance,
                                        double profileTolerance) {
  QelRequireFinite(guideTolerance, "guideTolerance", QelInputErrorClass::kOperator);
  QelRequireFinite(profileTolerance, "profileTolerance", QelInputErrorClass::kOperator);
  _CleanOption = option;
  _GuideCleanTolerance = guideTolerance;
  _ProfileCleanTolerance = profileTolerance;
}

// Connections are numbered from 1: with 4 guide curves the list 2, 4 gives the table 0 1 0 1. A
// number above the count is reported, one below 1 is passed over. An empty list still counts as
// given and leaves an empty table, not one of zeros.
void QelFrFSweepChecker::SetExtrapolatedConnexions(QelRawCollint& connections) {
  _ExtrapolatedGiven = 1;
  if (connections.IsEmpty()) {
    _ExtrapolatedConnections.clear();
    return;
  }
  _ExtrapolatedConnections.assign(_GuideCurveCount, 0);
  for (int k : connections) {
    if (k > _GuideCurveCount)
      qelvyrerrordebugoneshotormore();
    else if (k >= 1)
      _ExtrapolatedConnections[k - 1] = 1;
  }
}

void QelFrFSweepChecker::SetIndexOfPackCrvInCcv(QelRawCollint& indices) {
  _Packed.clear();
  if (indices.IsEmpty()) return;
  _PackedGiven = 1;
  _Packed.assign(_ProfileCurveCount, 0);
  for (int k : indices) {
    if (k < 0 || k >= _ProfileCurveCount) {
      qelvyrerrordebugoneshotormore();
      continue;
    }
    // Indices count from 0 here, and each one marks its direct neighbours too. With 5 curves,
    // index 2 gives 0 1 1 1 0 and index 0 gives 1 1 0 0 0.
    _Packed[k] = 1;
    if (k > 0) _Packed[k - 1] = 1;
    if (k < _ProfileCurveCount - 1) _Packed[k + 1] = 1;
  }
}

void QelFrFSweepChecker::RemoveExternalCheckOnGuide() {
  std::fill(_GuideExternalCheck.begin(), _GuideExternalCheck.end(), 0);
  // A radius about a guide is a measure of the surfaces themselves: it stays.
  for (int g = 0; g < static_cast<int>(_GuideRadii.size()); ++g)
    if (_GuideRadii[g] != nullptr) _GuideExternalCheck[g] = 1;
}

// A guide with a radius keeps its external check whether this is called before or after
// RemoveExternalCheckOnGuide. Passing null takes the radius away but does not touch the check
// flag.
void QelFrFSweepChecker::SetRadiusAboutGuide(int guide, QelFrFRadiusAboutGuide* radius) {
  if (guide < 0 || guide >= _GuideCount) return;
  _GuideRadii.resize(_GuideCount, nullptr);
  _GuideRadii[guide] = radius;
  if (radius != nullptr) _GuideExternalCheck[guide] = 1;
}

void QelFrFSweepChecker::RemoveExternalCheckOnProfile() {
  std::fill(_ProfileExternalCheck.begin(), _ProfileExternalCheck.end(), 0);
}

// ---- Results ----

void QelFrFSweepChecker::GetMaxDevOnGuide(int guide, int, QelTransitionDeviationResult& deviation,
                                          QelTransitionPositionResult& position) {
  if (_GuideMaxDeviation && guide >= 0 && guide < static_cast<int>(_GuideDeviations.size())) {
    deviation = _GuideDeviations[guide];
    position = _GuidePositions[guide].position;
    // The points now go with the caller: once owner is 0, the destructor lowers their use counts
    // but leaves them in the factory. GetMaxDevOnProfile does the same.
    _GuidePositions[guide].owner = 0;
    return;
  }
  deviation = {0, 0, 0, 0, 0};
  position = {};
}

void QelFrFSweepChecker::GetMaxDevOnProfile(int profile, int,
                                            QelTransitionDeviationResult& deviation,
                                            QelTransitionPositionResult& position) {
  if (_ProfileCount >= 1 && _ProfileMaxDeviation && profile >= 0 &&
      profile < static_cast<int>(_ProfileDeviations.size())) {
    deviation = _ProfileDeviations[profile];
    position = _ProfilePositions[profile].position;
    _ProfilePositions[profile].owner = 0;
    return;
  }
  deviation = {0, 0, 0, 0, 0};
  position = {};
}

void QelFrFSweepChecker::GetMaxGapBetweenGuideAndProfile(int guide, double& gap,
                                                         QelMathPoint& point) {
  // Unlike the deviation getters, this one does not clear its outputs when there is nothing to
  // report, so gap and point keep the caller's values.
  if (_ProfileCount <= 0 || !_GapsDone || guide < 0 || guide >= static_cast<int>(_MaxGaps.size()))
    return;
  gap = _MaxGaps[guide];
  point = _GapPointsOnGuides[guide];
}

// ---- Warnings ----

bool QelFrFSweepChecker::CheckIndexWarning() const {
  return _CurrentWarning >= 0 && _CurrentWarning < _WarningCount;
}

QelFrFSweepChecker_Diagnostic QelFrFSweepChecker::GetCoupleOfCurvesError(QelCurve*& first,
                                                                         QelCurve*& second) {
  if (!CheckIndexWarning()) {
    QelVyrOutput::GetOut() << "QelFrFSweepChecker Probleme sur les index des Warnings \n";
    throw QelFrFOpeInputError(1);
  }
  // The current warning counts from 0 while the lists are read from 1, with two curves to each
  // code. Warning 2 therefore has its curves in entries 5 and 6 and its code in entry 3.
  const int k = _CurrentWarning;
  if (_WarningCurves.Size() < 2 * k + 2 || _WarningCodes.Size() < k + 1)
    throw QelFrFOpeInputError(1);
  first = _WarningCurves[2 * k + 1];
  second = _WarningCurves[2 * k + 2];
  return static_cast<QelFrFSweepChecker_Diagnostic>(_WarningCodes[k + 1]);
}

QelCurve* QelFrFSweepChecker::GetUnderLyingCurve(QelPoint* point, bool keep) {
  QelCurve* curve = nullptr;
  // A null point gives a null curve, which still takes its place in the warning list.
  if (auto* onCurve = dynamic_cast<QelPointOnCurve*>(point)) curve = onCurve->GetCurve();
  if (keep) {
    // This reference is matched by the release in the destructor.
    if (curve) QelAddRef(curve, this);
    _WarningCurves.Append(curve);
  }
  return curve;
}

void QelFrFSweepChecker::AddWarning(QelFrFSweepChecker_Diagnostic code, QelPoint* first,
                                    QelPoint* second) {
  // Both curves are appended in this order, nulls included, because GetCoupleOfCurvesError finds a
  // pair by its position alone.
  GetUnderLyingCurve(first, true);
  GetUnderLyingCurve(second, true);
  ++_WarningCount;
  _WarningCodes.Append(code);
}

// ---- Deviation points ----

void QelFrFSweepChecker::AddRefMaxDevPoint(CheckerPositionResult& record) {
  for (int k = 0; k < 4; ++k)
    if (QelPoint* point = record.position.points[k]) {
      // The reference is held only around the change of the use count. What lasts is the raised
      // use count, which ReleaseRefMaxDevPoint lowers again.
      QelAddRef(point, this);
      QelVyrSpecialAccess::IncUseCount(point);
      QelRelease(point, this);
    }
}

void QelFrFSweepChecker::ReleaseRefMaxDevPoint(QelTransitionPositionResult& position, int remove) {
  try {
    for (int k = 0; k < 4; ++k)
      if (QelPoint* point = position.points[k]) {
        QelAddRef(point, this);
        QelVyrSpecialAccess::DecUseCount(point);
        QelRelease(point, this);
        // Clearing the slot after the removal keeps a later release from reaching a point that has
        // left the factory.
        if (remove && _Factory) {
          _Factory->Remove(point);
          position.points[k] = nullptr;
        }
      }
  } catch (QelError&) {
    // dropped: a point that cannot be let go is left to the factory
  }
}

void QelFrFSweepChecker::FinalReleaseRefMaxDevPoint(CheckerPositionResult& record) {
  ReleaseRefMaxDevPoint(record.position, record.owner);
}

void QelFrFSweepChecker::FinalReleaseRefMaxDevPoints(int n, CheckerPositionResult* records) {
  if (!records) return;
  for (int k = 0; k < n; ++k) FinalReleaseRefMaxDevPoint(records[k]);
}

QelPoint* QelFrFSweepChecker::ProtectedCreatePointOnCurve(QelCrvParam& param, QelCurve* curve) {
  if (!_Factory || !curve) return nullptr;
  if (!curve->IsAKindOf("QelForeignCurve") && !curve->IsAKindOf("QelIForeignCurve"))
    return _Factory->CreatePointOnCurve(curve, param);
  // For a foreign curve the factory receives only the evaluated coordinates, so the new point is
  // not tied to the curve.
  return _Factory->CreateCartesianPoint(curve->EvalPoint(param));
}

// ---- Shared helpers ----

bool QelFrFSweepChecker::FindProximity(const double& squaredTolerance, const QelMathPoint& a1,
                                       const QelMathPoint& a2, const QelMathPoint& b1,
                                       const QelMathPoint& b2) {
  // The tolerance must already be squared: for a distance of 0.01 pass 0.0001. The pairing is
  // fixed, a1 with b1 and a2 with b2, so two ends given in the opposite order do not match unless
  // all lie close together.
  return a1.SquareDistanceTo(b1) < squaredTolerance && a2.SquareDistanceTo(b2) < squaredTolerance;
}

void QelFrFSweepChecker::ComputeParamForBorderChecker(QelFrFCompositeCurve* chain, int nbPoints,
                                                      QelRawColldouble& params,
                                                      QelRawCollint& curves) {
  // At least two points are needed, since the step divides by nbPoints - 1. With 5 points each
  // curve gets 0, 0.25, 0.5, 0.75 and 1, so a chain of 3 curves appends 15 pairs, and both sides
  // of each junction are sampled.
  if (!chain || nbPoints < 2) return;
  for (int c = 0; c < chain->GetNumberOfCurves(); ++c)
    for (int j = 0; j < nbPoints; ++j) {
      params.Append(static_cast<double>(j) / (nbPoints - 1));
      curves.Append(c);
    }
}

// An unknown profile number gives 0, but a known profile with an invalid domain gives -1. The
// border measures give up only on a negative result, so an unknown number is measured against row
// 0. Domains count the curves of the spine if there is one, otherwise those of the first guide.
int QelFrFSweepChecker::GetProfileDomain(int profile) {
  if (profile < 0 || profile >= _ProfileCount ||
      profile >= static_cast<int>(_ProfileDomains.size())) {
    QelVyrnull();
    return 0;
  }
  const int domain = _ProfileDomains[profile];
  const int n = _Spine ? _SpineCount : _GuideCurveCount;
  if (domain >= 0 && domain < n) return domain;
  QelVyrOutput::GetOut() << "QelFrFSweepChecker::GetProfileDomain profile number " << profile
                         << " invalid domain number " << domain << " EXIT, NO CHECK\n";
  QelVyrnull();
  return -1;  // such a profile is not measured, nor a guide through it
}

QelSurface* QelFrFSweepChecker::Surface(int i, int j) const {
  if (i < 0 || i >= _U || j < 0 || j >= _V) return nullptr;
  // SetSurfacesOrientations can change _U and _V without resizing the surface array, hence the
  // second test against its real size.
  const std::size_t k = static_cast<std::size_t>(i + _U * j);
  return k < _Surfaces.size() ? _Surfaces[k] : nullptr;
}

}  // namespace galvorn
