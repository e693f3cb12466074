/*
 * Builds the net mesh of one guide and several profiles, where a moving frame along the guide
 * gives the profile positions that a net would take from crossings. A run checks closures, orders
 * the curves, converts them to NURBS, creates the frame, places the profiles, computes the C0
 * guide from their positions and homogenises the profiles; the steps read what earlier ones stored
 * in the mesh. In estimate mode it stops after counting arcs. The getters then answer the results,
 * and the level and a raise flag decide whether the caller or the mesh releases the curves.
 * Directions and modes must be set before the run, which happens once.
 */
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/core/object.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/net/composite_conversions.h"
#include "galvorn/surface/net/homogenization.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/input/profile_factories.h"
#include "galvorn/sweep/input/sweep_ordering.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "surface/net/homogenization/dominant_c0_computation.h"
#include "surface/net/homogenization/homogenization_tools.h"
#include "surface/net/mesh/one_curve_mesh.h"
#include "surface/net/tools/c2_pieces.h"
#include "surface/net/tools/net_tools.h"

namespace galvorn {

namespace {

/// Profiles placed along one guide by a moving frame, as a sweep places them; nothing is cut or
/// adapted, and closed curves are refused.
class QelFrFProfiledSurfMeshCx2 : public QelFrFOneCurveMesh {
 public:
  // The base class receives the profiles as the family and the guide as the single curve. Base
  // members named after the family therefore concern profiles here, and those named after the
  // single curve concern the guide.
  QelFrFProfiledSurfMeshCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                            QelFrFCompositeCurve* guide, int m, QelFrFCompositeCurve** profiles,
                            int dominant, int frameType, int level)
      : QelFrFOneCurveMesh(factory, configuration, m, profiles, dominant, guide, level, false),
        _FrameType(frameType),
        _Positions(m) {
    _NoSupportAdaptation = 1;
  }
  ~QelFrFProfiledSurfMeshCx2() override;

  void Run() override;
  // The index is ignored, as there is one guide. The answer is null until the C0 computation has
  // run, and null again after a run that raised.
  QelFrFCompositeCurve* GetGuide(int) override { return _C0Guide; }
  QelFrFCompositeCurve* GetProfile(int j) override;
  QelFrFCompositeCurve** GetGuides() override { return &_C0Guide; }
  QelFrFCompositeCurve** GetProfiles() override { return _Homogenized; }
  QelFrFCompositeCurve** GetTrimmedGuides() override { return nullptr; }
  QelFrFCompositeCurve** GetTrimmedProfiles() override { return nullptr; }
  int GetGuideRank(int i) override;
  int GetProfileRank(int j) override;
  int GetDominantGuideIndex() override { return 1; }
  // Dominant indices count from 1, unlike the index taken by GetProfile: a value of 2 here means
  // GetProfile(1).
  int GetDominantProfileIndex() override { return _DominantFamily; }
  int GetNumberOfGuides() override { return 1; }
  int GetNumberOfProfiles() override { return _NF; }
  double* GetProfileParameters() override { return _ProfileParameters; }
  double* GetGuideParameters() override { return _GuideParameters; }
  int GetGuidesClosure() override { return 0; }
  int GetProfilesClosure() override { return 0; }
  // A direction that is not finite is refused at this call, not later in the run. The value is
  // read when the frame is created, so setting it after the run changes nothing.
  void SetReferenceDirection(const QelMathVector& direction) override {
    QelRequireFinite(direction, "direction", QelInputErrorClass::kOperator);
    _ReferenceDirection = direction;
  }
  void SetPlaneDirection(const QelMathVector& direction) override {
    QelRequireFinite(direction, "direction", QelInputErrorClass::kOperator);
    _PlaneDirection = direction;
  }
  void SetGuideSupport(QelFrFNetSupport* support) override { _GuideSupport = support; }
  void SetProfileSupport(QelFrFNetSupport* support) override { _ProfileSupport = support; }
  void SetTrimModes(int guideMode, int profileMode) override {
    _SingleTrimMode = guideMode;
    _FamilyTrimMode = profileMode;
  }
  void GetSupportAdaptationPoints(int& guideCount, int& profileCount, QelMathSetOfPoints*& points,
                                  int*& results, double*& gaps) override {
    guideCount = profileCount = 0;
    points = nullptr;
    results = nullptr;
    gaps = nullptr;
  }
  void SetGuideDominantMode(int) override {}
  void SetProfileDominantMode(int) override {}
  /// The profile parameters list the guide's ends (m + 2 entries). The guide parameters are the
  /// rows of the profiles' homogenisation, which crosses no curve: the dominant profile's start
  /// and end, no entry for the guide between them.
  void GetListedParameterCounts(int& profiles, int& guides) override {
    profiles = _NF + 2;
    guides = 2;
  }
  /// The guide lies at the dominant profile's start: before it, the start; then the guide, at the
  /// start; after it, the end.
  std::vector<double> GetGuideParametersWithEnds() const override {
    // Before a run has produced the parameters the list is empty. With guide parameters {0, 1} the
    // result is {0, 0, 1}.
    if (!_GuideParameters) return {};
    return {_GuideParameters[0], _GuideParameters[0], _GuideParameters[1]};
  }
  void GetEstimatedNbOfArcs(int& guides, int& profiles) override {
    guides = _EstimatedSingleArcs;
    profiles = _EstimatedFamilyArcs;
  }
  void GetMaxNbOfCurves(int& guides, int& profiles) override {
    guides = _MaxSingleCurves;
    profiles = _MaxFamilyCurves;
  }

 private:
  void RunSteps();
  void CheckClosures();
  void Estimate();
  void ConvertCurves();
  void CreateFrame();
  void PlaceProfiles();

  // Accepted values are 1, 2 and 3. The test is made in CreateFrame, so another value is reported
  // by the run and not by the constructor.
  int _FrameType;
  // One entry per profile, in the mesh's order; handed to the placement of each profile and then
  // read by the C0 computation.
  std::vector<QelFrFCCvParam> _Positions;
  /// Owned; ended with `Remove`.
  QelFrFMovingFrame* _Frame = nullptr;
  std::optional<QelMathVector> _ReferenceDirection;
  std::optional<QelMathVector> _PlaneDirection;
  QelFrFCompositeCurve* _C0Guide = nullptr;
  double* _ProfileParameters = nullptr;
  double* _GuideParameters = nullptr;
  /// The run raised: it handed nothing over, and what it made goes with the mesh.
  bool _Raised = false;
};

QelFrFProfiledSurfMeshCx2::~QelFrFProfiledSurfMeshCx2() {
  // The homogenised profiles pass to the caller at the level that answers them, unless the run
  // raised, which handed them to nobody.
  if (_Homogenization && (_Level != 2 || _Raised)) _Homogenization->SetDeleteResultCurves();
  if (_Frame) Remove(_Frame);
  // The C0 guide outlives the mesh and belongs to the caller, but at level 4 or after a run that
  // raised.
  if (_C0 && (_Level == 4 || _Raised)) {
    // The guide is asked from the computation because _C0Guide has been set to null when the run
    // raised.
    QelFrFCompositeCurve* guide = _C0->GetResult();
    ReleaseChain(guide, true);
  }
}

QelFrFCompositeCurve* QelFrFProfiledSurfMeshCx2::GetProfile(int j) {
  if (!_Homogenized || j < 0 || j >= _NF) {
    QelVyrnull();
    return nullptr;
  }
  return _Homogenized[j];
}

int QelFrFProfiledSurfMeshCx2::GetGuideRank(int i) {
  if (!_Ordering || i != 0) {
    QelVyrnull();
    return 0;
  }
  return _Ordering->GetRankOfFirst(i);
}

int QelFrFProfiledSurfMeshCx2::GetProfileRank(int j) {
  // The ordering keeps the guide as its first set and the profiles as its second, so j is a mesh
  // position among the profiles. Without an ordering, or with j out of range, the answer is 0.
  if (!_Ordering || j < 0 || j >= _NF) {
    QelVyrnull();
    return 0;
  }
  return _Ordering->GetRankOfSecond(j);
}

void QelFrFProfiledSurfMeshCx2::Run() {
  const QelRunLevel runLevel(_Configuration);
  if (_HasRun) return;
  // Set before the work starts, so a run that raised is not tried again: a second call returns at
  // once and the getters go on answering null.
  _HasRun = true;
  // A run that raises hands nothing over: the getters answer no guide and no profile, and the
  // curves made for the caller go with the mesh.
  QelScopeExit handNothingOver([this] {
    _Raised = true;
    _C0Guide = nullptr;
    // The array itself is kept and its entries are cleared, so GetProfile answers null for a valid
    // index. The curves are still known to the homogenisation, which the destructor tells to
    // delete them.
    if (_Homogenized) std::fill(_Homogenized, _Homogenized + _NF, nullptr);
  });
  RunSteps();
  handNothingOver.Dismiss();
}

void QelFrFProfiledSurfMeshCx2::RunSteps() {
  CheckClosures();
  OrientAndOrder();
  // An estimate still checks closures and orders the curves, but it returns before any result
  // curve is made. GetGuide and GetProfile then answer null.
  if (_EstimateOnly) {
    Estimate();
    return;
  }
  ConvertCurves();
  CreateFrame();
  PlaceProfiles();
  // The positions from PlaceProfiles are passed where a net would give its crossings, so the
  // profiles must have been placed first.
  _C0 = std::make_unique<QelFrFNetC0DominantComputation>(
      _Factory, _Configuration, _NurbsSingle, _NurbsSingle->GetNumberOfCurves(),
      _ArcLengthTolerance, _NF, _Positions.data(), 1);
  _C0->Run();
  _C0Guide = _C0->GetResult();
  _ProfileParameters = _C0->GetParameters();
  // The guide is whole, but its conversion to NURBS may move it: a rational guide comes out
  // approximated.
  if (GetVyrLevel(_Configuration, "") >= QelVyrVersionLevel_NetMesh_ProfiledGuideMoveReported)
    _SingleDeviation = ConversionDeviation(_Factory, _Configuration, _InputSingle, _C0Guide);
  QelFrFCompositeCurve** family = _NurbsFamily.data();
  // The entries start as null, so if the homogenisation raises halfway, no entry holds an
  // indeterminate pointer.
  _Homogenized = new QelFrFCompositeCurve* [_NF] {};
  HomogenizeASetOfCCVs(_HomogenizationMode, _KnotInsertion, 1, _Factory, _NF, family,
                       _DominantFamily, 0, nullptr, 0, 0, _Homogenization, _Homogenized,
                       _Configuration, 0, nullptr, &_CallerCurves);
  // The largest deviation over the profiles alone; the guide's is kept apart in _SingleDeviation.
  _MaxDeviation = 0.0;
  for (int j = 0; j < _NF; ++j) {
    _MaxDeviation = std::max(_MaxDeviation, _Homogenization->GetMaxDeviation(j));
  }
  _GuideParameters = _Homogenization->GetRowParameters();
}

void QelFrFProfiledSurfMeshCx2::CheckClosures() {
  _SingleClosure = CheckIntersectionsInFamily(_Factory, 1, &_InputSingle, 0);
  // The dominant counts from 1 as given and is turned into an index from 0. This must be done on
  // the input order, before OrientAndOrder, because _GivenDominant refers to that order.
  _FamilyClosure = CheckIntersectionsInFamily(_Factory, _NF, _InputFamily, _GivenDominant - 1);
  const char* refusal = nullptr;
  // One refusal is reported, the guide's before the profiles'. A closed guide together with
  // intersecting profiles gives "Result with a Closed Guide Dominant".
  if (_SingleClosure == kNetReferenceClosed) {
    refusal = "Result with a Closed Guide Dominant";
  } else if (_SingleClosure != kNetFamilyApart) {
    refusal = "Result with an Intersection between Guides";
  } else if (_FamilyClosure == kNetReferenceClosed) {
    refusal = "Result with a Closed Base Dominant";
  } else if (_FamilyClosure != kNetFamilyApart) {
    refusal = "Result with an Intersection between Bases";
  }
  if (refusal) throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, refusal);
}

/// The arc counts of the guide and of the profile with the most arcs, which becomes dominant.
void QelFrFProfiledSurfMeshCx2::Estimate() {
  const auto arcs = [&](QelFrFCompositeCurve* chain) {
    // The conversion serves for its arc count and its result curve is not fetched. Cubic degree
    // and reparametrisation are imposed here, whereas ConvertCurves follows the mesh's options for
    // them.
    QelFrFConvert2DCCVTo3DCCV conversion(_Factory, _Configuration, chain);
    conversion.SetTestC1Mode(1);
    conversion.SetImposedCubicDegree(1);
    conversion.SetOptionReparam(1);
    conversion.SetSubdivisionOption(_Subdivision ? 1 : 0);
    conversion.Run();
    return conversion.GetNbOfArcs();
  };
  _EstimatedSingleArcs = arcs(_InputSingle);
  _MaxSingleCurves = std::max(_MaxSingleCurves, _InputSingle->GetNumberOfCurves());
  int best = 0;
  for (int j = 0; j < _NF; ++j) {
    const int count = arcs(_Ordered[j]);
    // The strict comparison keeps the first profile on a tie: counts 4, 7, 7 make profile 2
    // dominant with 7 arcs. If every count is 0, the dominant profile and the estimate stay as
    // they were.
    if (count > best) {
      best = count;
      _DominantFamily = j + 1;
    }
    _MaxFamilyCurves = std::max(_MaxFamilyCurves, _Ordered[j]->GetNumberOfCurves());
  }
  if (best > 0) _EstimatedFamilyArcs = best;
}

void QelFrFProfiledSurfMeshCx2::ConvertCurves() {
  const auto to3D = [&](QelFrFCompositeCurve* chain) {
    QelFrFConvert2DCCVTo3DCCV conversion(_Factory, _Configuration, chain);
    conversion.SetTestC1Mode(1);
    conversion.SetImposedCubicDegree(_ImposedCubicDegree ? 1 : 0);
    conversion.SetOptionForSDSOffset(_OffsetOption ? 1 : 0);
    conversion.SetOptionReparam(_ReparamOption ? 1 : 0);
    conversion.Run();
    QelFrFCompositeCurve* result = nullptr;
    conversion.GetResultBis(result);
    return result;
  };
  _Single3D = to3D(_InputSingle);
  // Read from _Ordered and not from the input array, so index j means the same profile in the 3D
  // curves, the positions and the homogenised results. The frame and the placement use the NURBS
  // chains, so this step comes before both.
  for (int j = 0; j < _NF; ++j) _Family3D[j] = to3D(_Ordered[j]);
  ConvertToNurbsChains();
}

void QelFrFProfiledSurfMeshCx2::CreateFrame() {
  QelFrFObject owner(_Factory, _Configuration);
  QelFrFMovingFrame* frame = nullptr;
  switch (_FrameType) {
    case 1: {
      // The plane direction is optional at this point: a null pointer is passed when none was set,
      // and the run is refused if no frame comes back.
      const std::optional<QelMathDirection> direction =
          _PlaneDirection ? std::optional<QelMathDirection>(*_PlaneDirection) : std::nullopt;
      frame = CreateParallelToPlaneMovingFrame(owner, _NurbsSingle,
                                               direction ? &*direction : nullptr, 1);
      if (!frame) {
        throw QelFrFInputError(QelFrFOpeInputError::NULLPointer, "QelFrFNetMesh", "PlaneDirection");
      }
      break;
    }
    case 2:
      frame = CreateOrthoMovingFrame(owner, _NurbsSingle, 1);
      break;
    case 3:
      frame = CreatePseudoOrthoMovingFrame(owner, _NurbsSingle, 1);
      break;
    default:
      throw QelFrFInputError(QelFrFOpeInputError::FailingCreation,
                             "invalid Moving-Frame type - (1, 2 or 3 only)",
                             QelDescribeValue("type %d", _FrameType));
  }
  // Stored before the calls that set it up, so that the destructor removes the frame even if one
  // of them raises.
  _Frame = frame;
  // The frame works with the platform's default configuration and not with the mesh's own. The
  // reference obtained here is released here.
  QelSoftwareConfiguration* platformDefault = GetVyrSoftwareConfiguration(0);
  _Frame->SetSoftwareConfiguration(platformDefault);
  QelSoftwareConfigurationRelease(platformDefault);
  _Frame->SetFactory(_Factory);
  if (_ReferenceDirection) _Frame->SetViewingDirection(QelMathDirection(*_ReferenceDirection));
}

void QelFrFProfiledSurfMeshCx2::PlaceProfiles() {
  for (int j = 0; j < _NF; ++j) {
    // The profile object lives for one pass of the loop and serves to compute the position on the
    // guide. What the mesh keeps is _Positions[j]; onGuide is dropped.
    std::unique_ptr<QelFrFProfile> profile(
        CreateProfile(_Factory, _Configuration, _NurbsFamily[j], 0.0, -1));
    QelFrFCCvParam onGuide;
    profile->ComputePositionOnMasterGuide(_Factory, _NurbsSingle, _Frame, _Positions[j], onGuide);
  }
}

}  // namespace

QelFrFNetMesh* QelFrFCreateProfiledSurfacesMesh(QelGeoFactory* factory,
                                                QelSoftwareConfiguration* configuration,
                                                QelFrFCompositeCurve* guide, int nbProfiles,
                                                QelFrFCompositeCurve** profiles,
                                                int dominantProfile, QelMovingFrameType frameType,
                                                int level, QelSkillValue skill) {
  if (!factory) {
    throw QelFrFInputError(QelFrFOpeInputError::NULLPointer, "QelFrFNetMesh", "QelGeoFactory");
  }
  // The count and the array are tested first, so the search for null profiles does not walk a
  // missing array or a negative range. One null profile refuses the whole creation.
  if (nbProfiles < 1 || !profiles || !guide ||
      !std::all_of(profiles, profiles + nbProfiles, [](QelFrFCompositeCurve* c) { return c; })) {
    throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, "QelFrFNetMesh");
  }
  // The mesh is held by a unique pointer until it is returned: if the run raises, the mesh is
  // destroyed with what it made. Otherwise it passes to the caller.
  auto mesh = std::make_unique<QelFrFProfiledSurfMeshCx2>(factory, configuration, guide, nbProfiles,
                                                          profiles, dominantProfile,
                                                          static_cast<int>(frameType), level);
  // With the basic skill the mesh comes back already run, so directions, modes and supports set
  // afterwards have no effect on it. With another skill the caller sets them first and then calls
  // Run.
  if (skill == QelSkillBasic) mesh->Run();
  return mesh.release();
}

}  // namespace galvorn
