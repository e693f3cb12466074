/*
 * Carries a grid of guides and profiles from the input chains to a net whose curves cross at
 * common parameters. `Run` fixes the order: conversion and trim, then 3D chains, crossings,
 * dominant curves, closed families, homogenisation and, above level 2, adaptation, each step
 * working on fields left by earlier ones. Much of the rest is about lifetime, since the stages
 * leave chains and factory curves behind. The curves of the inputs are recorded at construction,
 * and the release helpers consult that record so that they stay in the factory.
 */
#include <algorithm>
#include <memory>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/surface/net/homogenization.h"
#include "galvorn/surface/net/net_adaptation.h"
#include "galvorn/surface/net/net_trim.h"
#include "surface/net/homogenization/dominant_c0_computation.h"
#include "surface/net/mesh/closed_curves.h"
#include "surface/net/mesh/net_mesh_cx2.h"
#include "surface/net/tools/release_helpers.h"

namespace galvorn {

// The factory and every input chain are dereferenced here, so none may be null;
// `QelFrFCreateNetMesh` checks this before it constructs the mesh.
QelFrFNetMeshCx2::QelFrFNetMeshCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   int nG, QelFrFCompositeCurve** guides, int dominantGuide, int nP,
                                   QelFrFCompositeCurve** profiles, int dominantProfile, int level)
    : _NG(nG),
      _NP(nP),
      _GivenDominantGuide(dominantGuide),
      _GivenDominantProfile(dominantProfile),
      _Level(level),
      _Factory(factory),
      _Configuration(configuration),
      _InputGuides(guides),
      _InputProfiles(profiles),
      _NurbsGuides(nG, nullptr),
      _NurbsProfiles(nP, nullptr),
      _TrimmedGuides(nG + 1, nullptr),
      _TrimmedProfiles(nP + 1, nullptr),
      _AdaptedGuides(nG, nullptr),
      _AdaptedProfiles(nP, nullptr),
      _PerProfileGuideParameters(nP),
      _CrossingDistances(nG, std::vector<double>(nP, 0.0)),
      _GuideIs2D(nG, 0),
      _ProfileIs2D(nP, 0),
      _CrossingsOnGuides(nP + 1, std::vector<QelFrFCCvParam>(nG + 1)),
      _CrossingsOnProfiles(nG + 1, std::vector<QelFrFCCvParam>(nP + 1)),
      _ProfileTargets(nP, QelMathSetOfPoints(nG)),
      _GuideTargets(nG, QelMathSetOfPoints(nP)) {
  // Scales with the factory: a resolution of 0.001 gives a tolerance of 0.02.
  _ArcLengthTolerance = 20 * factory->GetResolution(0);
  for (auto [n, inputs] : {std::pair{nG, guides}, std::pair{nP, profiles}}) {
    for (int i = 0; i < n; ++i) {
      for (int k = 0; k < inputs[i]->GetNumberOfCurves(); ++k) {
        // A chain made later may still hold one of these curves; this record lets it be released
        // without taking the curve from the caller.
        _CallerCurves.insert(inputs[i]->GetCurve(k));
      }
    }
  }
}

/// Releases a chain; with its curves, only those that are not the caller's leave the factory.
void QelFrFNetMeshCx2::ReleaseChain(QelFrFCompositeCurve*& chain, bool withCurves) const {
  // The chain is passed by reference and set to null at the end, so releasing the same variable
  // twice does nothing the second time.
  if (!chain) return;
  if (withCurves) {
    for (int k = 0; k < chain->GetNumberOfCurves(); ++k) {
      QelCurve* curve = chain->GetCurve(k);
      if (!_CallerCurves.contains(curve)) _Factory->Remove(curve);
    }
  }
  // The chain goes last because its curves are read through it.
  Remove(chain);
  chain = nullptr;
}

void QelFrFNetMeshCx2::ReplaceChain(QelFrFCompositeCurve*& chain,
                                    QelFrFCompositeCurve* moved) const {
  // Puts `moved` in place of the old chain and removes only curves that nobody needs any more. If
  // the old chain holds A, B and C, the caller owns A and `moved` holds B and D, only C leaves the
  // factory. When the mesh does not own its 3D curves, the old chain goes and all its curves stay.
  if (chain && _Owns3DCurves) {
    for (int k = 0; k < chain->GetNumberOfCurves(); ++k) {
      QelCurve* curve = chain->GetCurve(k);
      bool kept = _CallerCurves.contains(curve);
      for (int m = 0; m < moved->GetNumberOfCurves() && !kept; ++m)
        kept = moved->GetCurve(m) == curve;
      if (!kept) _Factory->Remove(curve);
    }
  }
  // The curves were sorted out above; releasing them here as well would remove those that `moved`
  // shares.
  ReleaseChain(chain, false);
  chain = moved;
}

void QelFrFNetMeshCx2::ReleaseAlignedGuides() {
  for (QelFrFCompositeCurve*& chain : _AlignedGuides) ReleaseChain(chain, true);
  _AlignedGuides.clear();
}

void QelFrFNetMeshCx2::ReleaseArray(QelFrFCompositeCurve**& array, int n, int mode) const {
  if (!array) return;
  // Three outcomes: kNetKeepChains frees the array alone, kNetReleaseWithCurves also takes chains
  // and curves, and another mode takes the chains but leaves their curves.
  if (mode != kNetKeepChains) {
    for (int i = 0; i < n; ++i) ReleaseChain(array[i], mode == kNetReleaseWithCurves);
  }
  delete[] array;
  array = nullptr;
}

QelFrFNetMeshCx2::~QelFrFNetMeshCx2() {
  // The result profiles are handed out as the trim, the homogenisation or the adaptation made
  // them, and none of those removes their curves: they leave the factory with the mesh. A curve
  // that something below removed first is no longer found, and its removal does nothing.
  std::vector<const QelCurve*> profileCurves;
  // Gathered first, while the chains can still be read; the removal itself waits until the stages
  // and arrays are gone.
  if (_Owns3DCurves && _ResultProfiles) {
    for (int j = 0; j < _NP; ++j) {
      if (!_ResultProfiles[j]) continue;
      for (int k = 0; k < _ResultProfiles[j]->GetNumberOfCurves(); ++k) {
        const QelCurve* curve = _ResultProfiles[j]->GetCurve(k);
        if (!_CallerCurves.contains(curve)) profileCurves.push_back(curve);
      }
    }
  }
  // The adapted guides are only read: their refits are the results.
  if (_Level > 2 && _GuideAdaptation) _GuideAdaptation->SetRemoveResultCurves();
  // The flag has to be set before the reset, which destroys the trim. At level 1 it stays unset
  // and the trimmed curves remain in the factory.
  if (_Level > 1 && _Trim) _Trim->SetRemoveCurvesAtDeletion();
  _Trim.reset();
  if (_Level > 2 && _ProfileHomogenization) _ProfileHomogenization->SetDeleteResultCurves();
  // The homogenised guides are only read: their rebuilds are the results.
  if (_Level > 1 && _GuideHomogenization) _GuideHomogenization->SetDeleteResultCurves();
  _ProfileHomogenization.reset();
  _GuideHomogenization.reset();
  _ProfileAdaptation.reset();
  _GuideAdaptation.reset();
  ReleaseAlignedGuides();
  for (auto* nurbs : {&_NurbsGuides, &_NurbsProfiles}) {
    for (QelFrFCompositeCurve*& chain : *nurbs) ReleaseChain(chain, true);
  }
  if (_Owns3DCurves) {
    ReleaseArray(_ResultGuides, _NG, kNetReleaseWithCurves);
    // Only the array is freed, since the chains came from one of the stages; their curves are
    // removed from the list below.
    ReleaseArray(_ResultProfiles, _NP, kNetKeepChains);
    ReleaseArray(_Profiles3D, _NP, kNetReleaseWithCurves);
    ReleaseArray(_Guides3D, _NG, kNetReleaseWithCurves);
  }
  for (const QelCurve* curve : profileCurves) _Factory->Remove(curve);
  delete[] _HomogenizedGuides;
  delete[] _HomogenizedProfiles;
  delete _FailedPoints;
  delete[] _FailedResults;
  delete[] _FailedGaps;
  if (_FailedPairs) {
    // One row was allocated for each failed contact, guides and profiles together, so both counts
    // are needed to free them all.
    for (int k = 0; k < _FailedGuideContacts + _FailedProfileContacts; ++k) {
      delete[] _FailedPairs[k];
    }
    delete[] _FailedPairs;
  }
}

QelFrFCompositeCurve* QelFrFNetMeshCx2::GetGuide(int i) {
  // Indices start at 0. Until the results exist, any index answers null.
  if (!_ResultGuides || i < 0 || i >= _NG) {
    QelVyrnull();
    return nullptr;
  }
  return _ResultGuides[i];
}

QelFrFCompositeCurve* QelFrFNetMeshCx2::GetProfile(int j) {
  if (!_ResultProfiles || j < 0 || j >= _NP) {
    QelVyrnull();
    return nullptr;
  }
  return _ResultProfiles[j];
}

int QelFrFNetMeshCx2::GetGuideRank(int i) {
  // Bounded by the ranks actually stored and not by _NG, so every index answers 0 while there is
  // no ranking.
  if (i < 0 || i >= static_cast<int>(_GuideRanks.size())) {
    QelVyrnull();
    return 0;
  }
  return _GuideRanks[i];
}

int QelFrFNetMeshCx2::GetProfileRank(int j) {
  if (j < 0 || j >= static_cast<int>(_ProfileRanks.size())) {
    QelVyrnull();
    return 0;
  }
  return _ProfileRanks[j];
}

void QelFrFNetMeshCx2::GetSupportAdaptationPoints(int& guideCount, int& profileCount,
                                                  QelMathSetOfPoints*& points, int*& results,
                                                  double*& gaps) {
  // The pointers handed out still belong to the mesh, whose destructor frees them; the caller must
  // neither delete them nor keep them longer.
  guideCount = _FailedGuideContacts;
  profileCount = _FailedProfileContacts;
  points = _FailedPoints;
  results = _FailedResults;
  gaps = _FailedGaps;
}

void QelFrFNetMeshCx2::GetMaxDeviations(double& guides, double& profiles) {
  guides = 0.0;
  profiles = 0.0;
  for (int i = 0; i < _NG; ++i) {
    // Adds up the stages for one guide before taking the maximum, so peaks of different guides are
    // not mixed; a stage that did not run counts as 0. With sums of 0.03 and 0.025 and a common
    // trim deviation of 0.005, the answer is 0.035.
    const double deviation =
        (_GuideHomogenization ? _GuideHomogenization->GetMaxDeviation(i) : 0.0) +
        (_GuideAdaptation ? _GuideAdaptation->GetMaxDeviation(i) : 0.0) +
        (i < static_cast<int>(_GuideRefitDeviations.size()) ? _GuideRefitDeviations[i] : 0.0) +
        (i < static_cast<int>(_GuideAlignDeviations.size()) ? _GuideAlignDeviations[i] : 0.0);
    guides = std::max(guides, deviation);
  }
  guides += _GuideTrimDeviation + _GuideConversionDeviation + _Guide3DDeviation;
  for (int j = 0; j < _NP; ++j) {
    const double deviation =
        (_ProfileHomogenization ? _ProfileHomogenization->GetMaxDeviation(j) : 0.0) +
        (_ProfileAdaptation ? _ProfileAdaptation->GetMaxDeviation(j) : 0.0);
    profiles = std::max(profiles, deviation);
  }
  profiles += _ProfileTrimDeviation + _ProfileConversionDeviation + _Profile3DDeviation;
}

/// Each point goes to the input guide nearest to it; a later point of a set may take the place of
/// an earlier one on the same guide.
void QelFrFNetMeshCx2::SetImposedPoints(QelListValQelMathPoint& points, int dimension) {
  // A wrong dimension is reported on the output only: nothing is raised and sets given earlier
  // stay in force.
  if (dimension != _NG) {
    QelVyrOutput::GetOut() << " !!!!!!!!!!! iDim doit etre egale a _NbOfGuides !!!!!!!!!!! "
                           << '\n';
    return;
  }
  // All or none: a point that is no number leaves the mesh as it was.
  for (const QelMathPoint& point : points) {
    QelRequireFinite(point, "points", QelInputErrorClass::kOperator);
  }
  _ImposedPointsGiven = true;
  _ImposedSets = AssignImposedPoints(_Factory, _NG, _InputGuides, points.Data(), points.Size());
  // These pointers lead into the sets just assigned, so they are rebuilt on each call and would
  // dangle if a set were resized later.
  _ImposedSetPointers.clear();
  for (std::vector<QelMathPoint>& set : _ImposedSets) _ImposedSetPointers.push_back(set.data());
}

void QelFrFNetMeshCx2::Run() {
  const QelRunLevel runLevel(_Configuration);
  if (_HasRun) return;
  // Set before the work starts, so a run that raised is not tried again.
  _HasRun = true;
  ConvertInputsToNurbs();
  RunTrim();
  // The estimate needs the trimmed chains but no results, so this path never reaches
  // `BuildResults`.
  if (_EstimateOnly) {
    EstimateArcs();
    return;
  }
  CheckSupports();
  if (_Level < 2) {
    BuildResults();
    return;
  }
  // From here on the order is binding: the crossings are computed on the 3D chains, and the steps
  // after them build on the crossings.
  ConvertTo3D();
  ComputeCrossings(_Guides3D, _Profiles3D);
  ComputeProfileTargets();
  // Overrides whatever homogenisation mode was chosen for the profiles, and must come before
  // `Homogenize`.
  if (_CutClosedGuides) _ProfileHomogenizationMode = 1;
  ChooseDominantCurves();
  // A false answer ends the run without homogenisation, adaptation or `BuildResults`.
  if (!TreatClosedFamilies()) return;
  Homogenize();
  ComputeProfileParameters();
  ComputeGuideParameters();
  if (_Level > 2) Adapt();
  BuildResults();
}

QelFrFNetMesh* QelFrFCreateNetMesh(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   int nbGuides, QelFrFCompositeCurve** guides, int dominantGuide,
                                   int nbProfiles, QelFrFCompositeCurve** profiles,
                                   int dominantProfile, int level, QelSkillValue skill) {
  if (!factory) {
    throw QelFrFInputError(QelFrFOpeInputError::NULLPointer, "QelFrFNetMesh", "QelGeoFactory");
  }
  const auto valid = [](int n, QelFrFCompositeCurve** chains) {
    // The order of the tests matters: the count and the array are checked before any chain is
    // read.
    return n >= 1 && chains &&
           std::all_of(chains, chains + n, [](QelFrFCompositeCurve* c) { return c != nullptr; });
  };
  if (!valid(nbGuides, guides) || !valid(nbProfiles, profiles)) {
    throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, "QelFrFNetMesh");
  }
  auto mesh =
      std::make_unique<QelFrFNetMeshCx2>(factory, configuration, nbGuides, guides, dominantGuide,
                                         nbProfiles, profiles, dominantProfile, level);
  // With another skill the mesh comes back before its run, so that the caller can set options and
  // then call `Run`. If the run raises here, the unique pointer destroys the mesh; otherwise
  // ownership passes to the caller.
  if (skill == QelSkillBasic) mesh->Run();
  return mesh.release();
}

}  // namespace galvorn
