#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/surface/net/composite_conversions.h"
#include "galvorn/surface/net/homogenization.h"
#include "galvorn/surface/net/net_adaptation.h"
#include "galvorn/surface/net/net_support.h"
#include "surface/net/homogenization/dominant_c0_computation.h"
#include "surface/net/homogenization/homogenization_tools.h"
#include "surface/net/mesh/closed_curves.h"
#include "surface/net/mesh/mono_guide_mesh.h"
#include "surface/net/tools/c2_pieces.h"
#include "surface/net/tools/net_tools.h"

namespace galvorn {

namespace {
constexpr const char* kClosedGuidesTrace = "On rentre dans la cas de guides fermes ============= ";
constexpr const char* kClosedGuideFailure = "Erreur dans le cas Guide ferme : ";
}  // namespace

QelFrFNetMonoGuideMeshCx2::~QelFrFNetMonoGuideMeshCx2() {
  // The curves of the results pass to the caller at the level that answers them, unless the run
  // raised, which handed them to nobody.
  if (_Adaptation && (_Level != 3 || _Raised)) _Adaptation->SetRemoveResultCurves();
  if (_Homogenization && (_Level != 2 || _Raised)) _Homogenization->SetDeleteResultCurves();
  // Those of the rebuilt guide and of the C0 guide leave the factory only at level 4, or after a
  // run that raised; the chains themselves go in any case.
  const bool withCurves = _Level == 4 || _Raised;
  if (_OwnsRelimitedCurves) ReleaseChain(_RebuiltGuide, withCurves);
  if (_C0) {
    QelFrFCompositeCurve* guide = _C0->GetResult();
    ReleaseChain(guide, withCurves);
  }
}

QelFrFCompositeCurve* QelFrFNetMonoGuideMeshCx2::GetProfile(int j) {
  if (j < 0 || j >= _NF || !_ResultProfiles[j]) {
    QelVyrnull();
    return nullptr;
  }
  return _ResultProfiles[j];
}

int QelFrFNetMonoGuideMeshCx2::GetGuideRank(int i) {
  if (!_HasRun || !_Ordering || i != 0) {
    QelVyrnull();
    return 0;
  }
  return _SingleRank;
}

int QelFrFNetMonoGuideMeshCx2::GetProfileRank(int j) {
  if (_SingleClosure == kNetReferenceClosed && j == _NF) j = 0;
  if (!_HasRun || !_Ordering || j < 0 || j >= _NF) {
    QelVyrnull();
    return 0;
  }
  return _FamilyRanks[j];
}

void QelFrFNetMonoGuideMeshCx2::Run() {
  const QelRunLevel runLevel(_Configuration);
  if (_HasRun) return;
  _HasRun = true;
  // A run that raises hands nothing over: the getters answer no guide and no profile, and the
  // curves made for the caller go with the mesh.
  QelScopeExit handNothingOver([this] {
    _Raised = true;
    _ResultGuide = nullptr;
    std::fill(_ResultProfiles.begin(), _ResultProfiles.end(), nullptr);
  });
  RunToLevel();
  handNothingOver.Dismiss();
}

void QelFrFNetMonoGuideMeshCx2::RunToLevel() {
  if (!PrepareAndRelimit("QelFrFNetMonoGuideMeshCx2")) return;
  if (_Level > 1) {
    if (!PrepareFamily()) return;
    HomogenizeProfiles();
    if (_Level > 2) {
      AdaptProfiles();
      return;
    }
  }
  if (_Level == 1) {
    _ResultGuide = _RelimitedSingle;
    std::copy(_RelimitedFamily.begin(), _RelimitedFamily.begin() + _NF, _ResultProfiles.begin());
  } else if (_Level == 2) {
    std::copy(_Homogenized, _Homogenized + _NF, _ResultProfiles.begin());
  }
}

/// The guide rebuilt with knots at the crossings, the dominant profile, closed profiles given their
/// seam at the guide; false when the closed guide was cut open, which ends the run.
bool QelFrFNetMonoGuideMeshCx2::PrepareFamily() {
  RunDominantC0();
  _ProfileParameters = _C0->GetParameters();
  const double r = _Factory->GetResolution(0);
  double parameterTolerance = 10 * r;
  double lengthTolerance = 10 * r;
  ComputeRefitTolerances(_Factory, _Configuration, _C0->GetResult(), parameterTolerance,
                         lengthTolerance);
  RefitCCVOnParameters(_Factory, _Configuration, lengthTolerance, parameterTolerance, _NF + 2,
                       _ProfileParameters, _C0->GetResult(), _RebuiltGuide);
  _ResultGuide = _RebuiltGuide;
  // The rebuilt guide is a fit, which moves it: a report of 0 for the guide would fall below.
  _SingleDeviation = SingleDeviation(_RebuiltGuide);
  ChooseDominantFamilyCurve(_ProfileDominantMode);
  if (_FamilyClosure == kNetReferenceClosed && _NF > 1) MoveFamilySeamsToSingle();
  if (_CutClosedGuides && _SingleClosure == kNetReferenceClosed) {
    CutClosedGuide();
    return false;
  }
  return true;
}

/// The closed guide gets its seam at the dominant profile, which comes first, and is cut open
/// there; the profiles are ranked along it. The relimited curves are the results and pass to the
/// caller.
void QelFrFNetMonoGuideMeshCx2::CutClosedGuide() {
  QelVyrOutput::GetOut() << kClosedGuidesTrace << '\n';
  QelFrFCompositeCurve* moved =
      MoveSeam(_Factory, _Configuration, _RelimitedFamily[_DominantFamily - 1], _RelimitedSingle,
               nullptr, _ArcLengthTolerance);
  QelVyrOutput::GetOut() << kClosedGuidesTrace << '\n';
  ReleaseChain(_RelimitedSingle, false);
  _RelimitedSingle = moved;
  if (_DominantFamily != 1 && _DominantFamily != _NF) {
    std::vector<int> destination(_NF);
    for (int old = 0; old < _NF; ++old) {
      destination[old] = ((old - (_DominantFamily - 1)) % _NF + _NF) % _NF;
    }
    std::vector<QelFrFCompositeCurve*> rotated(_NF);
    for (int old = 0; old < _NF; ++old) rotated[destination[old]] = _RelimitedFamily[old];
    std::copy(rotated.begin(), rotated.end(), _RelimitedFamily.begin());
    if (_ProfileSupport) PermuteSupportCurves(*_ProfileSupport, destination);
    if (_GuideSupport) PermuteSupportCrossCurves(*_GuideSupport, destination);
    _DominantFamily = 1;
  }
  std::unique_ptr<QelFrFNurbsMultiForm> multiForm(
      QelFrFConvertCCVToNurbsMultiForm(_Factory, _Configuration, _RelimitedSingle).GetResult());
  if (!multiForm || !multiForm->GetKnotVector()) {
    // The results would stay null for the fill to read: an error instead.
    QelVyrOutput::GetOut() << kClosedGuideFailure << '\n';
    throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, "QelFrFNetMesh",
                           kClosedGuideFailure);
  }
  const double t0 = multiForm->GetKnotVector()->GetFirstKnot();
  const double tn = multiForm->GetKnotVector()->GetLastKnot();
  const double r = _Factory->GetResolution(0);
  multiForm->ActiveSplit(t0, tn - std::max((tn - t0) * r, 100 * r));
  QelFrFCompositeCurve* open = C2PiecesChain(_Factory, _Configuration, *multiForm, nullptr, false);
  ReleaseChain(_RelimitedSingle, true);
  _RelimitedSingle = open;
  std::vector<int> ranks =
      RankProfilesAlong(_Factory, _Configuration, *multiForm, _NF, _RelimitedFamily.data());
  if (!ranks.empty()) _FamilyRanks = std::move(ranks);
  ReleaseChain(_RebuiltGuide, true);
  _ResultGuide = _RelimitedSingle;
  std::copy(_RelimitedFamily.begin(), _RelimitedFamily.begin() + _NF, _ResultProfiles.begin());
  _OwnsRelimitedCurves = false;
}

void QelFrFNetMonoGuideMeshCx2::HomogenizeProfiles() {
  const bool closed = _FamilyClosure == kNetReferenceClosed;
  const int ends = _FamilyTrimMode == 2 && closed ? 0 : 1;
  if (closed) _InnerSingleCount = 0;
  QelFrFCompositeCurve** family = _RelimitedFamily.data();
  _Homogenized = new QelFrFCompositeCurve* [_NF] {};
  HomogenizeASetOfCCVs(_HomogenizationMode, _KnotInsertion, ends, _Factory, _NF, family,
                       _DominantFamily, 1, &_ResultGuide, _InnerSingleCount, _FirstSingleRow,
                       _Homogenization, _Homogenized, _Configuration, 0, nullptr, &_CallerCurves);
  _MaxDeviation = HomogenizedMaxDeviation();
  const double* p = _Homogenization->GetRowParameters();
  if (_CutFamilyStart) {
    _GuideParameters[0] = p[0];
    _GuideParameters[1] = p[0];
    _GuideParameters[2] = p[1];
  } else {
    _GuideParameters[0] = p[0];
    _GuideParameters[1] = p[1];
    _GuideParameters[2] = closed ? p[0] : _CutFamilyEnd ? p[1] : p[2];
  }
}

void QelFrFNetMonoGuideMeshCx2::AdaptProfiles() {
  GetMinimalContinuity(_Factory, _NF, _Homogenized, _ProfileContinuity);
  std::vector<QelMathSetOfPoints> targets(_NF, QelMathSetOfPoints(1));
  std::vector<QelMathSetOfPoints*> sets(_NF);
  // Each profile is pulled onto the guide's point at the profile's parameter, where the fill reads
  // their crossing. The point of the guide nearest to the homogenised profile lies elsewhere along
  // the guide wherever the homogenisation moved the profile sideways (2e-3 on uneven profiles at a
  // resolution of 1e-3), and a profile pulled there would meet the guide off that parameter.
  const std::unique_ptr<QelFrFNurbsMultiForm> guide(
      ChainMultiForm(_Factory, _Configuration, _ResultGuide));
  for (int j = 0; j < _NF; ++j) {
    QelFrFDistanceMinCcvCcv distance(_Factory, _ResultGuide, _Homogenized[j], _Configuration);
    distance.SetArcLengthTolerance(_ArcLengthTolerance);
    distance.Run();
    _CrossingPoints[j] = guide->EvalPoint(_ProfileParameters[j + 1]);
    targets[j][0] = _CrossingPoints[j];
    _CrossingDistances[j] = distance.GetMinDist();
    sets[j] = &targets[j];
  }
  _Adaptation.reset(QelFrFCreateNetAdaptation(_Factory, _Configuration, _NF, _Homogenized, 1,
                                              _GuideParameters + 1, sets.data(), QelSkillAdvanced));
  double* rows[] = {_CrossingDistances.data()};
  _Adaptation->SetDistances(rows);
  if (_GuideSupport) _Adaptation->SetNetSupport(_GuideSupport);
  _Adaptation->SetContinuity(_ProfileContinuity);
  _Adaptation->Run();
  for (int j = 0; j < _NF; ++j) _ResultProfiles[j] = _Adaptation->GetResult(j);
  // The adaptation moves a profile that misses the guide at the crossing parameter, so that the
  // fill, which reads the crossing there, meets the guide: on profiles of uneven parametrisations
  // that is far more than the homogenisation moved them, and the deviation reported counts it.
  _MaxDeviation = AdaptedMaxDeviation();
}

QelFrFNetMesh* QelFrFCreateNetMonoGuideMesh(QelGeoFactory* factory,
                                            QelSoftwareConfiguration* configuration,
                                            QelFrFCompositeCurve* guide, int nbProfiles,
                                            QelFrFCompositeCurve** profiles, int dominantProfile,
                                            int level, QelSkillValue skill) {
  CheckOneCurveMeshInput(factory, nbProfiles, profiles, guide);
  auto mesh = std::make_unique<QelFrFNetMonoGuideMeshCx2>(factory, configuration, guide, nbProfiles,
                                                          profiles, dominantProfile, level);
  if (skill == QelSkillBasic) mesh->Run();
  return mesh.release();
}

}  // namespace galvorn
