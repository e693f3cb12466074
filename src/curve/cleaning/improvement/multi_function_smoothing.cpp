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

/// The codes of one track's cleaning, beside those of the improvement itself.
constexpr int kTrackDone = 0;
constexpr int kTrackDeformedTooMuch = -1;
constexpr int kTrackRaised = -2;

/// Whether a curve is still there. A curve held by the smoothing stays alive when it is removed,
/// so a removed one is only marked.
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

/// The thresholds that one track is cleaned to.
struct QelMultiFunctionImprovement::TrackThresholds {
  int levelToImprove = 1;
  int priority = 0;
  double g0 = 0;
  /// Degrees.
  double g1 = 0;
  double maxDeformation = 0;
};

/// What the smoothing of all tracks shares.
struct QelMultiFunctionImprovement::TrackSmoothing {
  QelSoftwareConfiguration* configuration = nullptr;
  const QelTolerance* tolerance = nullptr;
  double scale = 1.0;
  /// The error that stops the smoothing, once a track failed.
  std::unique_ptr<QelError> error;
};

/// The working data of one track. Everything that the improvement borrows lives here until the
/// improvement is deleted.
struct QelMultiFunctionImprovement::Track {
  int index = 0;
  int group = 0;
  bool leader = false;
  /// The approximated curves of the track, held so that none of their addresses is reused while
  /// the track is smoothed.
  QelListPtrQelCurve inputs;
  std::vector<QelHold<QelCurve>> holds;
  std::vector<std::unique_ptr<QelCrvLimits>> inputLimits;
  QelListPtrQelCrvLimits limitsList;
  QelListPtrQelCurve fixedCurves;
  QelListPtrQelCrvParam fixedPoints;
  QelRawColldouble curvatureRatios;
  std::unique_ptr<QelCurvesImprovement> improvement;

  /// The result: the curves, their limits and orientations. New curves leave the factory unless
  /// the smoothed chain takes them over.
  std::vector<QelCurve*> results;
  std::vector<QelCrvLimits> resultLimits;
  std::vector<int> resultOrientations;
  std::vector<QelTemporary<QelCurve>> newCurves;
  /// Per input curve: a result keeps it.
  std::vector<bool> kept;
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

void QelMultiFunctionImprovement::SmoothTrack(TrackSmoothing& work, int index) {
  Track track;
  track.index = index;
  track.group = GroupOf(index);
  track.leader = IsLeader(index);
  for (QelCurve* curve : _Approximated[index]) {
    if (!curve) QelVyrRaiseNull();
    track.inputs.Append(curve);
    track.holds.emplace_back(curve);
    track.inputLimits.push_back(std::make_unique<QelCrvLimits>(curve->GetLimits()));
    track.limitsList.Append(track.inputLimits.back().get());
  }
  track.improvement.reset(
      QelPrivCreateCurvesImprovement(work.configuration, _Factory, &track.inputs, &track.limitsList,
                                     _OrientationsGiven ? &_Orientations : nullptr));
  if (!track.improvement) QelVyrRaiseNull();

  const TrackThresholds thresholds = SetUpTrack(work, track);
  const int code = RunTrack(track, thresholds.maxDeformation);
  if (code != kTrackDone) {
    QelVyrOutput::GetOut() << "QelCurvesImprovement CleanCurve Error type : " << code << std::endl;
    for (int t = 0; t < _TrackCount; ++t) {
      if (_Smoothed[t]) Remove(_Smoothed[t]);
    }
    work.error = std::make_unique<QelGeoOpInError>("GeoOpInSweepSmoothData_ERR_3024",
                                                   "QelGeometricOperators");
  }
  track.kept.assign(_FunctionCount, false);
  if (code != kTrackRaised) TakeResult(track, !work.error);
  track.improvement.reset();
  if (code == kTrackDone) KeepResult(work, track);

  // The inputs that no result kept leave the factory; after a failure, all of them.
  for (int j = 0; j < _FunctionCount; ++j) {
    QelCurve* curve = track.inputs[j + 1];
    if (!track.kept[j] && IsValid(curve)) _Factory->Remove(curve);
  }
  for (QelCurve*& curve : _Approximated[index]) curve = nullptr;
}

// The optimisations asked of a track's improvement, its fixed curves and points, and the
// targets of a follower's connections.
void QelMultiFunctionImprovement::SetTrackOptions(Track& track) {
  QelCurvesImprovement& improvement = *track.improvement;
  const int n = _FunctionCount;
  if (_Level >= QelVyrVersionLevel_CleanCurve_OptimLocGlob) {
    improvement.SetGlobalOptimization(0);
    if (_FixAllExtremities) improvement.SetLocalOptimization(0);
  } else {
    improvement.SetLocalOptimization(_LocalOptimization ? 1 : 0);
  }
  if (_Level >= QelVyrVersionLevel_Sweep_CleanCurve_LocalOpti3) {
    improvement.SetForceLocalOpti3Level(1);
  }
  if (!_FixedFunctions.IsEmpty()) {
    // Fixed functions belong to the curvature mode; outside it they are reported and kept.
    if (_CurvatureMode == 0) QelVyrnull();
    for (const int function : _FixedFunctions) {
      if (function >= 1 && function <= n) {
        track.fixedCurves.Append(_Approximated[track.index][function - 1]);
      }
    }
    improvement.SetFixedCurves(&track.fixedCurves);
  }
  if (_CurvatureMode == 0) {
    if (track.index < std::ssize(_FixedParameters)) {
      for (const std::unique_ptr<QelCrvParam>& param : _FixedParameters[track.index]) {
        track.fixedPoints.Append(param.get());
      }
    }
    improvement.SetFixedPoints(&track.fixedPoints);
  }
  if (_ConnectingG0Targets && !track.leader) improvement.SetG0Target(_ConnectingG0Targets);
}

QelMultiFunctionImprovement::TrackThresholds QelMultiFunctionImprovement::SetUpTrack(
    const TrackSmoothing& work, Track& track) {
  QelCurvesImprovement& improvement = *track.improvement;
  const int n = _FunctionCount;
  improvement.SetClosed(_Closure ? 1 : 0);
  improvement.SetSmallCurvesManagement(1);
  double inputG0 = -1, inputG1 = -1, inputG2 = -1;
  improvement.GetInputContinuityErrors(inputG0, inputG1, inputG2);

  SetTrackOptions(track);

  double leaderBase = _G0Resolution;
  double followerBase = _ChordTolerance;
  if (_FixedVerticesActive) {
    leaderBase = _LeaderG0Threshold;
    followerBase = _FollowerG0Threshold;
  }
  const double s = work.scale;
  const auto cleanForCurvature = [&] {
    improvement.SetGlobalOptimization(1);
    improvement.SetLocalOptimization(1);
    improvement.SetModeReportVertices(0);
  };
  TrackThresholds thresholds;
  if (track.leader && _CurvatureMode == 0) {
    thresholds.g0 = leaderBase;
    thresholds.g1 = _G1Resolution * QelRadianToDegree;
    thresholds.maxDeformation = _G0Resolution;
  } else if (track.leader && _CurvatureMode != 2) {
    thresholds.priority = 1;
    thresholds.g0 = s;
    // The angle is given as π degrees, not 180, as the curvature mode always did.
    thresholds.g1 = QelPI;
    thresholds.maxDeformation = _G1Resolution * s;
    cleanForCurvature();
  } else if (track.leader) {
    thresholds.levelToImprove = 2;
    improvement.GetInputContinuityErrors(inputG0, inputG1, inputG2);
    thresholds.g0 = std::max(0.01 / _CurvatureValue, 1.01 * inputG0);
    thresholds.g1 = 180.0;
    thresholds.maxDeformation = std::max(0.05 / _CurvatureValue, thresholds.g0);
    track.curvatureRatios.Append(-1.0);
    for (int k = 1; k < n; ++k) track.curvatureRatios.Append(1.0);
    track.curvatureRatios.Append(-1.0);
    improvement.SetTangentRatios(&track.curvatureRatios);
    improvement.SetStartConstraint(2);
    improvement.SetEndConstraint(2);
    cleanForCurvature();
  } else {
    // A follower keeps the tangent ratios that its leader had at the connections.
    if (_CurvatureMode != 0 || track.group >= std::ssize(_TangentRatios)) QelVyrRaiseNull();
    thresholds.g0 = followerBase;
    thresholds.g1 = 1.01 * FollowerG1Error(track, work, inputG1);
    thresholds.maxDeformation = _ChordTolerance;
    improvement.SetTangentRatios(&_TangentRatios[track.group]);
  }
  improvement.SetLevelContinuityToImprove(thresholds.levelToImprove);
  improvement.SetPriority(thresholds.priority);
  improvement.SetG0Threshold(thresholds.g0);
  improvement.SetG1Threshold(thresholds.g1);
  improvement.SetMaxDeformation(thresholds.maxDeformation);
  return thresholds;
}

double QelMultiFunctionImprovement::FollowerG1Error(const Track& track, const TrackSmoothing& work,
                                                    double inputG1Degrees) const {
  QelRawCollint orientations;
  if (_OrientationsGiven) {
    orientations = _Orientations;
  } else {
    for (int j = 0; j < track.inputs.Size(); ++j) orientations.Append(1);
  }
  const std::unique_ptr<QelCurveGContinuity> analysis(QelCreateCurveGContinuity(
      _Factory, track.inputs, orientations, track.limitsList, work.configuration));
  QelRawColldouble errors;
  if (analysis) {
    analysis->SetG0Threshold(_ChordTolerance);
    if (_Closure) analysis->SetClosed();
    analysis->Run();
    analysis->GetG1Error(errors);
  }
  const QelRawCollint& flags = _ConnectionFlags[track.group];
  if (!analysis || flags.Size() != errors.Size()) return inputG1Degrees;
  // The largest angle among the connections that are smoothed to G1.
  double largest = 0;
  for (int k = 1; k <= flags.Size(); ++k) {
    if (flags[k] == 1) largest = std::max(largest, errors[k]);
  }
  return largest * QelRadianToDegree;
}

int QelMultiFunctionImprovement::RunTrack(Track& track, double maxDeformation) {
  QelFrFCombTraceBlock trace(
      "QelMultiFunctionImprovement::Smooth OneCCV -> QelCurvesImprovement::Run");
  try {
    int code = track.improvement->Run();
    if (code != kTrackDone) return code;
    const double deformation = track.improvement->GetMaxDeformation();
    // A deformation that could not be measured (negative) is not known to be within bounds.
    if (deformation < 0 || deformation > maxDeformation) {
      QelVyrOutput::GetOut() << "(QelMultiFunctionImprovement::Smooth)KO DEFORMATION: "
                             << deformation << std::endl;
      qelvyrerrordebugoneshotormore();
      // The curvature mode accepts what its cleaning reached.
      if (_CurvatureMode == 0) code = kTrackDeformedTooMuch;
    }
    return code;
  } catch (const QelError&) {
    QelVyrOutput::GetOut() << " QelCurvesImprovement ==>  Erreur !" << std::endl;
    return kTrackRaised;
  }
}

void QelMultiFunctionImprovement::TakeResult(Track& track, bool keepInputs) {
  std::vector<unsigned> inputTags;
  for (const QelCurve* curve : track.inputs) inputTags.push_back(curve->GetPersistentTag());
  QelListPtrQelCurve curves;
  QelListPtrQelCrvLimits limits;
  QelRawCollint orientations, curveIndexes, sharedIndexes;
  track.improvement->GetResult(curves, limits, orientations, curveIndexes, sharedIndexes);
  // Only the entries that the lists hold are read.
  const int count = std::min({curves.Size(), limits.Size(), orientations.Size()});
  for (int j = 1; j <= count; ++j) {
    QelCurve* curve = curves[j];
    const auto input = std::find(inputTags.begin(), inputTags.end(), curve->GetPersistentTag());
    if (input != inputTags.end()) {
      if (keepInputs) track.kept[input - inputTags.begin()] = true;
    } else if (std::none_of(
                   track.newCurves.begin(), track.newCurves.end(),
                   [&](const QelTemporary<QelCurve>& made) { return made.Get() == curve; })) {
      track.newCurves.emplace_back(curve);
    }
    track.results.push_back(curve);
    track.resultLimits.push_back(limits[j] ? *limits[j] : curve->GetLimits());
    track.resultOrientations.push_back(orientations[j]);
  }
  for (QelCrvLimits* made : limits) delete made;
}

void QelMultiFunctionImprovement::KeepResult(const TrackSmoothing& work, Track& track) {
  const int n = _FunctionCount;
  // The result must hold one curve per function.
  if (std::ssize(track.results) != n) QelVyrRaiseNull();
  // The curves run as the caller asked: a NURBS curve that came back the other way is reversed.
  for (int j = 0; j < n && _OrientationsGiven; ++j) {
    if (j >= _Orientations.Size()) break;
    const int wanted = Normalised(_Orientations[j + 1]);
    if (track.resultOrientations[j] == wanted) continue;
    if (auto* nurbs = QelCast<QelNurbsCurve>(track.results[j])) {
      ReverseInPlace(*nurbs, work.configuration, *work.tolerance);
      track.resultLimits[j] = nurbs->GetLimits();
      track.resultOrientations[j] = wanted;
    }
  }
  QelFrFCompositeCurve* chain =
      CreateCompositeCurve(n, track.results.data(), track.resultLimits.data(),
                           track.resultOrientations.data(), static_cast<const int*>(nullptr));
  if (!chain) QelVyrRaiseNull();
  chain->SetRemoveCurvesOnRelease(1);
  chain->SetSoftwareConfiguration(work.configuration);
  _Smoothed[track.index] = chain;
  for (QelTemporary<QelCurve>& made : track.newCurves) made.Release();
}

}  // namespace galvorn
