#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/core/debug_trace.h"
#include "galvorn/core/object.h"
#include "galvorn/curve/cleaning/improvement/curves_improvement.h"
#include "galvorn/curve/cleaning/improvement/multi_function_improvement.h"
#include "galvorn/curve/composite/continuity.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"

// The smoothing of the tracks of the multi-function improvement: one curves improvement per
// track, set up from the connection analysis.

namespace galvorn {

namespace {

/// The codes of one track's cleaning.
constexpr int kTrackDone = 0;
constexpr int kTrackDeformedTooMuch = -1;
constexpr int kTrackRaised = -2;

/// Whether an object is still there. A curve held by the smoothing stays alive when it is
/// removed, so a removed one is only marked.
bool IsValid(const QelCurve* curve) {
  return QelVyrValidObject(curve) != nullptr && !curve->IsMarkedForRemoval();
}

/// +1 or -1, as the improvement reads an orientation.
int Normalised(int orientation) { return orientation == -1 ? -1 : 1; }

/// Turns a NURBS curve the other way in place; its limits follow.
void ReverseInPlace(QelNurbsCurve& curve, QelSoftwareConfiguration* configuration,
                    const QelTolerance& tolerance) {
  const QelCrvLimits limits = curve.GetLimits();
  QelFrFNurbsMultiForm multiform(configuration, &curve, &limits, &tolerance);
  multiform.Invert();
  multiform.SetGlobalNurbsCurve(&curve, 0);
}

}  // namespace

/// What the smoothing of all tracks shares.
struct QelMultiFunctionImprovement::TrackSmoothing {
  QelSoftwareConfiguration* configuration = nullptr;
  const QelTolerance* tolerance = nullptr;
  double scale = 1.0;
  /// The error that stops the smoothing, once a track failed.
  std::unique_ptr<QelError> error;
};

void QelMultiFunctionImprovement::Smooth() {
  if (!_Factory) QelVyrRaiseNull();
  TrackSmoothing work;
  work.tolerance = &QelToleranceOf(_Factory);
  work.scale = work.tolerance->GetScale();
  // Below that level the tracks are cleaned as the oldest improvement did.
  work.configuration = GetVyrSoftwareConfiguration(
      _Level >= QelVyrVersionLevel_CleanCurve_OptimLocGlob ? _Level : 0);
  if (!work.configuration) QelVyrRaiseNull();

  for (int t = 0; t < _TrackCount && !work.error; ++t) SmoothTrack(work, t);

  if (work.error) {
    Clear(true);
    work.error->Throw();
  }
}

void QelMultiFunctionImprovement::SmoothTrack(TrackSmoothing& work, int track) {
  const int n = _FunctionCount;
  const int group = GroupOf(track);
  const bool leader = IsLeader(track);
  const double s = work.scale;

  // The inputs: the approximated curves of the track within their current limits. They are held
  // so that none of their addresses can be reused while the track is smoothed.
  QelListPtrQelCurve inputs;
  std::vector<QelHold<QelCurve>> holds;
  std::vector<std::unique_ptr<QelCrvLimits>> inputLimits;
  QelListPtrQelCrvLimits limitsList;
  for (QelCurve* curve : _Approximated[track]) {
    if (!curve) QelVyrRaiseNull();
    inputs.Append(curve);
    holds.emplace_back(curve);
    inputLimits.push_back(std::make_unique<QelCrvLimits>(curve->GetLimits()));
    limitsList.Append(inputLimits.back().get());
  }
  const QelRawCollint* orientations = _OrientationsGiven ? &_Orientations : nullptr;

  std::unique_ptr<QelCurvesImprovement> improvement(QelPrivCreateCurvesImprovement(
      work.configuration, _Factory, &inputs, &limitsList, orientations));
  if (!improvement) QelVyrRaiseNull();

  improvement->SetClosed(_Closure ? 1 : 0);
  improvement->SetSmallCurvesManagement(1);
  double inputG0 = -1, inputG1 = -1, inputG2 = -1;
  improvement->GetInputContinuityErrors(inputG0, inputG1, inputG2);

  if (_Level >= QelVyrVersionLevel_CleanCurve_OptimLocGlob) {
    improvement->SetGlobalOptimization(0);
    if (_FixAllExtremities) improvement->SetLocalOptimization(0);
  } else {
    improvement->SetLocalOptimization(_LocalOptimization ? 1 : 0);
  }
  if (_Level >= QelVyrVersionLevel_Sweep_CleanCurve_LocalOpti3) {
    improvement->SetForceLocalOpti3Level(1);
  }

  QelListPtrQelCurve fixedCurves;
  if (!_FixedFunctions.IsEmpty()) {
    // Fixed functions belong to the curvature mode; outside it they are reported and kept.
    if (_CurvatureMode == 0) QelVyrnull();
    for (const int function : _FixedFunctions) {
      if (function >= 1 && function <= n) fixedCurves.Append(_Approximated[track][function - 1]);
    }
    improvement->SetFixedCurves(&fixedCurves);
  }

  QelListPtrQelCrvParam fixedPoints;
  if (_CurvatureMode == 0) {
    if (track < std::ssize(_FixedParameters)) {
      for (const std::unique_ptr<QelCrvParam>& param : _FixedParameters[track]) {
        fixedPoints.Append(param.get());
      }
    }
    improvement->SetFixedPoints(&fixedPoints);
  }
  if (_ConnectingG0Targets && !leader) improvement->SetG0Target(_ConnectingG0Targets);

  // The thresholds of the cleaning.
  double leaderBase = _G0Resolution;
  double followerBase = _ChordTolerance;
  if (_FixedVerticesActive) {
    leaderBase = _LeaderG0Threshold;
    followerBase = _FollowerG0Threshold;
  }
  int levelToImprove = 1;
  int priority = 0;
  double g0Threshold = 0;
  double g1Degrees = 0;
  double maxDeformation = 0;
  QelRawColldouble curvatureRatios;
  const auto cleanForCurvature = [&] {
    improvement->SetGlobalOptimization(1);
    improvement->SetLocalOptimization(1);
    improvement->SetModeReportVertices(0);
  };
  if (leader && _CurvatureMode == 0) {
    g0Threshold = leaderBase;
    g1Degrees = _G1Resolution * QelRadianToDegree;
    maxDeformation = _G0Resolution;
  } else if (leader && _CurvatureMode != 2) {
    priority = 1;
    g0Threshold = s;
    // The angle is given as π degrees, not 180, as the curvature mode always did.
    g1Degrees = QelPI;
    maxDeformation = _G1Resolution * s;
    cleanForCurvature();
  } else if (leader) {
    levelToImprove = 2;
    improvement->GetInputContinuityErrors(inputG0, inputG1, inputG2);
    g0Threshold = std::max(0.01 / _CurvatureValue, 1.01 * inputG0);
    g1Degrees = 180.0;
    maxDeformation = std::max(0.05 / _CurvatureValue, g0Threshold);
    curvatureRatios.Append(-1.0);
    for (int k = 1; k < n; ++k) curvatureRatios.Append(1.0);
    curvatureRatios.Append(-1.0);
    improvement->SetTangentRatios(&curvatureRatios);
    improvement->SetStartConstraint(2);
    improvement->SetEndConstraint(2);
    cleanForCurvature();
  } else {
    // A follower keeps the tangent ratios that its leader had at the connections.
    if (_CurvatureMode != 0 || group >= std::ssize(_TangentRatios)) QelVyrRaiseNull();
    g0Threshold = followerBase;
    g1Degrees = 1.01 * FollowerG1Error(inputs, limitsList, work, group, inputG1);
    maxDeformation = _ChordTolerance;
    improvement->SetTangentRatios(&_TangentRatios[group]);
  }
  improvement->SetLevelContinuityToImprove(levelToImprove);
  improvement->SetPriority(priority);
  improvement->SetG0Threshold(g0Threshold);
  improvement->SetG1Threshold(g1Degrees);
  improvement->SetMaxDeformation(maxDeformation);

  int code = kTrackDone;
  {
    QelFrFCombTraceBlock trace(
        "QelMultiFunctionImprovement::Smooth OneCCV -> QelCurvesImprovement::Run");
    try {
      code = improvement->Run();
      if (code == kTrackDone) {
        const double deformation = improvement->GetMaxDeformation();
        if (deformation > maxDeformation) {
          QelVyrOutput::GetOut() << "(QelMultiFunctionImprovement::Smooth)KO DEFORMATION: "
                                 << deformation << std::endl;
          qelvyrerrordebugoneshotormore();
          // The curvature mode accepts what its cleaning reached.
          if (_CurvatureMode == 0) code = kTrackDeformedTooMuch;
        }
      }
    } catch (const QelError&) {
      QelVyrOutput::GetOut() << " QelCurvesImprovement ==>  Erreur !" << std::endl;
      code = kTrackRaised;
    }
  }

  if (code != kTrackDone) {
    QelVyrOutput::GetOut() << "QelCurvesImprovement CleanCurve Error type : " << code << std::endl;
    for (int t = 0; t < _TrackCount; ++t) {
      if (_Smoothed[t]) Remove(_Smoothed[t]);
    }
    work.error = std::make_unique<QelGeoOpInError>("GeoOpInSweepSmoothData_ERR_3024",
                                                   "QelGeometricOperators");
  }

  // The result. Curves of the result that are not inputs are new: they leave the factory unless
  // the smoothed chain takes them over.
  std::vector<QelTemporary<QelCurve>> newCurves;
  std::vector<QelCurve*> results;
  std::vector<QelCrvLimits> resultLimits;
  QelRawCollint resultOrientations;
  std::vector<bool> kept(n, false);
  if (code != kTrackRaised) {
    std::vector<unsigned> inputTags;
    for (const QelCurve* curve : inputs) inputTags.push_back(curve->GetPersistentTag());
    QelListPtrQelCurve curves;
    QelListPtrQelCrvLimits limits;
    QelRawCollint curveIndexes, sharedIndexes;
    improvement->GetResult(curves, limits, resultOrientations, curveIndexes, sharedIndexes);
    // Only the entries that the lists hold are read.
    const int count = std::min({curves.Size(), limits.Size(), resultOrientations.Size()});
    for (int j = 1; j <= count; ++j) {
      QelCurve* curve = curves[j];
      const auto input = std::find(inputTags.begin(), inputTags.end(), curve->GetPersistentTag());
      if (input == inputTags.end()) {
        if (std::none_of(newCurves.begin(), newCurves.end(),
                         [&](const QelTemporary<QelCurve>& made) { return made.Get() == curve; })) {
          newCurves.emplace_back(curve);
        }
      } else if (!work.error) {
        kept[input - inputTags.begin()] = true;
      }
      results.push_back(curve);
      resultLimits.push_back(limits[j] ? *limits[j] : curve->GetLimits());
    }
    for (QelCrvLimits* made : limits) delete made;
  }
  improvement.reset();

  if (code == kTrackDone) {
    // The result must hold one curve per function.
    if (std::ssize(results) != n) QelVyrRaiseNull();
    std::vector<int> orientationsOut(n);
    for (int j = 0; j < n; ++j) {
      orientationsOut[j] = resultOrientations[j + 1];
      if (!_OrientationsGiven || j >= _Orientations.Size()) continue;
      const int wanted = Normalised(_Orientations[j + 1]);
      if (orientationsOut[j] == wanted) continue;
      if (auto* nurbs = QelCast<QelNurbsCurve>(results[j])) {
        ReverseInPlace(*nurbs, work.configuration, *work.tolerance);
        resultLimits[j] = nurbs->GetLimits();
        orientationsOut[j] = wanted;
      }
    }
    QelFrFCompositeCurve* chain = CreateCompositeCurve(n, results.data(), resultLimits.data(),
                                                       orientationsOut.data(), nullptr);
    if (!chain) QelVyrRaiseNull();
    chain->SetRemoveCurvesOnRelease(1);
    chain->SetSoftwareConfiguration(work.configuration);
    _Smoothed[track] = chain;
    for (QelTemporary<QelCurve>& made : newCurves) made.Release();
  }

  // The inputs that no result kept leave the factory; on failure, all of them.
  for (int j = 0; j < n; ++j) {
    QelCurve* curve = inputs[j + 1];
    if (!kept[j] && IsValid(curve)) _Factory->Remove(curve);
  }
  for (QelCurve*& curve : _Approximated[track]) curve = nullptr;
}

double QelMultiFunctionImprovement::FollowerG1Error(const QelListPtrQelCurve& curves,
                                                    const QelListPtrQelCrvLimits& limits,
                                                    const TrackSmoothing& work, int group,
                                                    double inputG1Degrees) const {
  QelRawCollint orientations;
  if (_OrientationsGiven) {
    orientations = _Orientations;
  } else {
    for (int j = 0; j < curves.Size(); ++j) orientations.Append(1);
  }
  const std::unique_ptr<QelCurveGContinuity> analysis(
      QelCreateCurveGContinuity(_Factory, curves, orientations, limits, work.configuration));
  QelRawColldouble errors;
  if (analysis) {
    analysis->SetG0Threshold(_ChordTolerance);
    if (_Closure) analysis->SetClosed();
    analysis->Run();
    analysis->GetG1Error(errors);
  }
  const QelRawCollint& flags = _ConnectionFlags[group];
  if (!analysis || flags.Size() != errors.Size()) return inputG1Degrees;
  // The largest angle among the connections that are smoothed to G1.
  double largest = 0;
  for (int k = 1; k <= flags.Size(); ++k) {
    if (flags[k] == 1) largest = std::max(largest, errors[k]);
  }
  return largest * QelRadianToDegree;
}

}  // namespace galvorn
