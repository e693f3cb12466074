/*
 * Turns a sequence of multi-curve functions into one composite curve per track, and decides at
 * which connections those chains may be smoothed. Run goes through InitRun, RunApprox and
 * ConnexionsAndRatio, then calls Smooth only if some connection is left to improve. The steps
 * share _Approximated, indexed by track and then by function, along with the flags, tangent ratios
 * and fixed parameters that the analysis leaves for the smoothing. Tracks and functions count from
 * 0 while the Qel collections count from 1, hence the many + 1 offsets. Options must be set before
 * Run, and results are fetched after it.
 */
#include "galvorn/curve/cleaning/improvement/multi_function_improvement.h"

#include <algorithm>
#include <cmath>

#include "galvorn/core/debug_trace.h"
#include "galvorn/core/multi_curve_function.h"
#include "galvorn/core/object.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/analysis/curve_approximation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"

// The multi-function improvement: approximation of the functions and analysis of their
// connections. The smoothing of the tracks is in multi_function_smoothing.cpp.

namespace galvorn {

// Only the function pointers are copied, so the functions must outlive Run. The track count comes
// from the first function; InitRun later checks that the others agree with it.
QelMultiFunctionImprovement::QelMultiFunctionImprovement(QelGeoFactory* factory, int functionCount,
                                                         QelMultiCurveFunction* const* functions,
                                                         const QelRawCollint& groups)
    : _Factory(factory), _FunctionCount(functionCount), _Groups(groups) {
  if (functions && functionCount >= 1) {
    _Functions.assign(functions, functions + functionCount);
    if (_Functions[0]) _TrackCount = _Functions[0]->GetNumberOfCurves();
  }
  if (!factory) QelVyrRaiseNull();
  _G0Resolution = factory->GetResolution(0);
  _G1Resolution = factory->GetResolution(1);
  // Entries run from 1 to functionCount + 1, the same range that SetVerticesToBeFixed accepts.
  _FixedVertices.Resize(std::max(functionCount, 0) + 1);
}

QelMultiFunctionImprovement::~QelMultiFunctionImprovement() { Clear(false); }

// ---- Options ----

void QelMultiFunctionImprovement::SetResolution(double g0, double g1) {
  QelRequireFinite(g0, "g0", QelInputErrorClass::kOperator);
  QelRequireFinite(g1, "g1", QelInputErrorClass::kOperator);
  _G0Resolution = g0;
  _G1Resolution = g1;
}

// Entry j + 1 belongs to function j. Only -1 means reversed; another value, or a missing entry in
// a short list, counts as forward.
void QelMultiFunctionImprovement::SetOrientation(const QelRawCollint& orientations) {
  _Orientations = orientations;
  _OrientationsGiven = true;
}

// Replaces the earlier selection, and skips numbers out of range after reporting them. Even an
// empty list switches on the fixed-vertex rules, which change the angle test in AnalyseGroup and
// the thresholds used by the smoothing.
void QelMultiFunctionImprovement::SetVerticesToBeFixed(const QelRawCollint& vertices) {
  for (int& entry : _FixedVertices) entry = 0;
  _FixedVerticesActive = 1;
  for (const int vertex : vertices) {
    if (vertex < 1 || vertex > _FixedVertices.Size()) {
      qelvyrerror();
      continue;
    }
    _FixedVertices[vertex] = 1;
  }
}

void QelMultiFunctionImprovement::SetCurvatureMode(int mode, double value) {
  // Mode 2 divides by the value to get the leader's G0 threshold and deformation: 0, a negative
  // value or infinity give thresholds of no length, infinite or negative ones.
  QelRequireBetween(mode, 0, 2, "CurvatureMode", QelInputErrorClass::kOperator);
  if (mode == 2) {
    QelRequirePositive(value, "CurvatureValue", QelInputErrorClass::kOperator);
  } else {
    QelRequireFinite(value, "CurvatureValue", QelInputErrorClass::kOperator);
  }
  _CurvatureMode = mode;
  _CurvatureValue = value;
}

void QelMultiFunctionImprovement::SetContinuity(int /*start*/, int /*end*/) { QelVyrnull(); }

// ---- Results ----

void QelMultiFunctionImprovement::GetCcv(QelFrFCompositeCurve**& ccvs, int& count) {
  ccvs = _Smoothed.release();
  count = ccvs ? _TrackCount : 0;
}

void QelMultiFunctionImprovement::GetNotSmoothedCcv(QelFrFCompositeCurve**& ccvs, int& count) {
  ccvs = _NotSmoothed.release();
  count = ccvs ? _TrackCount : 0;
}

// ---- Run ----

void QelMultiFunctionImprovement::Run() {
  const QelRunLevel runLevel(_Level);
  QelFrFCombTraceBlock trace("QelMultiFunctionImprovement::Run");
  // Whatever stops the run leaves none of its geometry behind.
  bool finished = false;
  QelScopeExit clearOnFailure([&] {
    if (!finished) Clear(true);
  });
  InitRun();
  RunApprox();
  // A 0 means that no connection can be improved or that a curve is missing. All geometry is then
  // removed, the unsmoothed chains included, and both getters return nothing.
  if (ConnexionsAndRatio() != 0) {
    Smooth();
  } else {
    Clear(true);
  }
  finished = true;
}

void QelMultiFunctionImprovement::InitRun() {
  const int n = _FunctionCount;
  const int m = _TrackCount;
  if (_Functions.empty() || n < 1 || m < 1) QelVyrRaiseNull();
  for (const QelMultiCurveFunction* function : _Functions) {
    if (!function || function->GetNumberOfCurves() != m) QelVyrRaiseNull();
  }
  // Every group needs a leader among the tracks.
  if (_Groups.IsEmpty()) QelVyrRaiseNull();
  for (const int leader : _Groups) {
    if (leader < 0 || leader >= m) QelVyrRaiseNull();
  }

  // Results of an earlier run that were not fetched are dropped here, before the arrays are
  // allocated again.
  Clear(false);
  _Smoothed = std::make_unique<QelFrFCompositeCurve*[]>(m);
  _NotSmoothed = std::make_unique<QelFrFCompositeCurve*[]>(m);
  _Approximated.assign(m, std::vector<QelCurve*>(n, nullptr));
  // GroupOf and AnalyseGroup take a group to extend up to the next leader, which holds only in
  // ascending order.
  _Groups.QuickSort();

  const QelTolerance& tolerance = QelToleranceOf(_Factory);
  // The chord of the G1 resolution on the unit circle.
  _ChordTolerance = 2.0 * std::sin(_G1Resolution / 2.0);
  if (_Level >= QelVyrVersionLevel_Sweep_XScaleStep15) _ChordTolerance *= tolerance.GetScale();
  _LeaderG0Threshold = _G0Resolution;
  _FollowerG0Threshold = _G0Resolution + _ChordTolerance;
}

void QelMultiFunctionImprovement::RunApprox() {
  QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(_Level);
  if (!configuration) QelVyrRaiseNull();
  const int m = _TrackCount;
  const QelList<QelCurve*> noCurves;
  const QelList<QelCrvLimits*> noLimits;

  for (int j = 0; j < _FunctionCount; ++j) {
    QelMultiCurveFunction& function = *_Functions[j];
    function.Run();
    const std::unique_ptr<QelFrFMultiCurveApprox> approximation(QelCreateMultiCurveApprox(
        _Factory, configuration, _G0Resolution, noCurves, noLimits,
        *function.GetListOfMathCurveFunction(), *function.GetListOfLimits(), QelSkillAdvanced));
    if (!approximation) QelVyrRaiseNull();

    // The followers keep their distance to the leader within the chord of the G1 resolution.
    for (int t = 0; t < m; ++t) {
      // Leaders keep the tolerance given at creation. The approximation numbers its curves from 1,
      // so track t is curve t + 1.
      if (IsLeader(t)) continue;
      approximation->SetTolerance(_G0Resolution, t + 1);
      approximation->SetMinSpanLength(_ChordTolerance, t + 1);
    }
    {
      QelFrFCombTraceBlock run(
          "QelMultiFunctionImprovement::RunApprox OneFunction -> QelFrFMultiCurveApprox::Run");
      approximation->Run();
    }
    for (int t = 1; t <= m; ++t) {
      const std::unique_ptr<QelFrFNurbsMultiForm> result(approximation->GetResult(t));
      if (!result) QelVyrRaiseNull();
      _Approximated[t - 1][j] = result->CreateCurve(_Factory);
    }
  }

  if (!_NotSmoothed) QelVyrRaiseNull();
  // The curves run as the functions do, whatever gaps lie between them.
  std::vector<int> orientations(_FunctionCount, 1);
  for (int j = 0; j < _FunctionCount && _OrientationsGiven && j < _Orientations.Size(); ++j) {
    if (_Orientations[j + 1] == -1) orientations[j] = -1;
  }
  for (int t = 0; t < m; ++t) {
    std::vector<QelCrvLimits> limits;
    for (const QelCurve* curve : _Approximated[t]) limits.push_back(curve->GetLimits());
    QelFrFCompositeCurve* chain =
        CreateCompositeCurve(_FunctionCount, _Approximated[t].data(), limits.data(),
                             orientations.data(), static_cast<const int*>(nullptr));
    chain->SetSoftwareConfiguration(configuration);
    _NotSmoothed[t] = chain;
  }
}

// ---- Connection analysis ----

namespace {

/// The end of a function's curve at a connection, in the direction of the chain.
struct ConnectionEnd {
  QelCrvParam param;
  QelMathPoint point;
  QelMathVector derivative;
};

ConnectionEnd EvalConnectionEnd(const QelCurve& curve, bool atEnd, bool reversed) {
  // With atEnd true, a forward curve is read at its high limit and a reversed one at its low
  // limit. The derivative of a reversed curve is negated so that both sides point along the chain,
  // and a smooth passage gives an angle near 0.
  const QelCrvLimits limits = curve.GetLimits();
  // A reversed function enters the connection by its start and leaves it by its end.
  const bool high = atEnd != reversed;
  ConnectionEnd end;
  end.param = high ? limits.GetHigh() : limits.GetLow();
  end.point = curve.EvalPoint(end.param);
  end.derivative = curve.EvalFirstDeriv(end.param);
  if (reversed) end.derivative = -end.derivative;
  return end;
}

}  // namespace

int QelMultiFunctionImprovement::ConnexionsAndRatio() {
  // The curvature modes skip the analysis and go straight to smoothing. No tangent ratios exist
  // then, and SetUpTrack raises on a follower.
  if (_CurvatureMode != 0) return 1;

  // Starts from the G0 resolution set by InitRun and grows with the widest gap at a vertex that is
  // not fixed. With a resolution of 0.01 and a widest gap of 0.03, the leader threshold becomes
  // 0.03 and the follower threshold 0.03 plus the chord.
  double maxSquaredGap = _LeaderG0Threshold * _LeaderG0Threshold;
  if (_Level >= QelVyrVersionLevel_Sweep_SmoothNeeded) _FixedVerticesActive = 1;

  const int m = _TrackCount;
  const int groupCount = _Groups.Size();
  _ConnectionFlags.assign(groupCount, QelRawCollint());
  _TangentRatios.assign(groupCount, QelRawColldouble());
  _FixedParameters.clear();
  _FixedParameters.resize(m);
  // A closed chain has one more connection, from the last function back to the first.
  const int connectionCount = _Closure ? _FunctionCount : _FunctionCount - 1;
  for (int g = 1; g <= groupCount; ++g) {
    if (!AnalyseGroup(g, connectionCount, maxSquaredGap)) return 0;
  }

  _LeaderG0Threshold = std::max(_G0Resolution, std::sqrt(maxSquaredGap));
  _FollowerG0Threshold = _LeaderG0Threshold + _ChordTolerance;

  if (m < 1) return 1;
  for (const FixedParameters& parameters : _FixedParameters) {
    // Each fixed connection adds two parameters to a track, so three functions in an open chain
    // need 4 entries on every track to count as wholly fixed. An open chain with a single function
    // has no connections, 0 equals 0, and there is nothing to smooth.
    if (std::ssize(parameters) != 2 * connectionCount) return 1;
  }
  // Every connection is left as it is: nothing to smooth.
  for (FixedParameters& parameters : _FixedParameters) parameters.clear();
  return 0;
}

bool QelMultiFunctionImprovement::AnalyseGroup(int g, int connectionCount, double& maxSquaredGap) {
  const int n = _FunctionCount;
  const int leader = _Groups[g];
  // With leaders 0 and 3 among 5 tracks, the first group covers tracks 0 to 2 and the second
  // covers 3 and 4.
  const int last = (g < _Groups.Size() ? _Groups[g + 1] : _TrackCount) - 1;
  const auto reversed = [&](int function) {
    return _OrientationsGiven && function < _Orientations.Size() &&
           _Orientations[function + 1] == -1;
  };
  QelRawCollint& flags = _ConnectionFlags[g - 1];
  QelRawColldouble& ratios = _TangentRatios[g - 1];
  ratios.Append(-1.0);

  for (int k = 1; k <= connectionCount; ++k) {
    const int before = k - 1;
    // The modulo matters only for the closing connection: with n = 3 and k = 3, function 2 meets
    // function 0.
    const int after = k % n;
    const QelCurve* a = _Approximated[leader][before];
    const QelCurve* b = _Approximated[leader][after];
    if (!a || !b) {
      QelVyrnull();
      return false;
    }
    const ConnectionEnd A = EvalConnectionEnd(*a, true, reversed(before));
    const ConnectionEnd B = EvalConnectionEnd(*b, false, reversed(after));

    const double squaredGap = A.point.SquareDistanceTo(B.point);
    const bool fixed = _FixedVerticesActive && _FixedVertices[k] != 0;
    if (!fixed) maxSquaredGap = std::max(maxSquaredGap, squaredGap);

    // With the fixed-vertex rules active, each vertex that is not fixed is tested whatever its
    // gap, since the gap has already widened the threshold. Without them, a gap beyond the G0
    // resolution rules out smoothing before the angle is measured.
    const bool testAngle =
        _FixedVerticesActive ? !fixed : squaredGap <= _G0Resolution * _G0Resolution;
    bool passed = false;
    if (testAngle) {
      passed = A.derivative.GetAngleTo(B.derivative) <= _G1Resolution;
      if (!passed) {
        qelvyrerrordebugoneshotormore();
        QelVyrOutput::GetOut()
            << "(QelMultiFunctionImprovement) Attention : Tolerance fournie insuffisante pas de "
               "lissage G1!! "
            << "CCV " << g << "/" << _TrackCount << " Connexion " << k << "/" << connectionCount
            << std::endl;
      }
    }
    flags.Append(passed ? 1 : 0);
    // The ratio is the leader's speed before the connection over its speed after it: lengths 2 and
    // 4 give 0.5. A value of -1 marks a connection that is not smoothed.
    ratios.Append(passed ? std::sqrt(A.derivative.SquareNorm() / B.derivative.SquareNorm()) : -1.0);
    if (!passed) FixConnection(leader, last, before, after, A.param, B.param);
  }
  // One ratio per vertex: a closed chain starts with that of its closing connection.
  if (_Closure) {
    // Both branches end with n + 1 ratios. For three functions, a closed chain gives r3, r1, r2,
    // r3 and an open one gives -1, r1, r2, -1.
    ratios[1] = ratios[ratios.Size()];
  } else {
    ratios.Append(-1.0);
  }
  return true;
}

// The parameters are copied for each track and owned by _FixedParameters. SetTrackOptions passes
// plain pointers to them, so they must stay until the smoothing is over.
void QelMultiFunctionImprovement::FixConnection(int leader, int last, int before, int after,
                                                const QelCrvParam& p, const QelCrvParam& q) {
  // Both ends become fixed points of the leader and of the group's last track, once each.
  for (const int track : {leader, last}) {
    // A group of one track has its leader as last track, and must not receive the same pair twice.
    if (track == last && last == leader) break;
    auto end = std::make_unique<QelCrvParam>(p);
    auto start = std::make_unique<QelCrvParam>(q);
    if (track != leader && _Level >= QelVyrVersionLevel_CleanCurve_C1Hybride) {
      end->SetReference(_Approximated[track][before]->GetParamReference());
      start->SetReference(_Approximated[track][after]->GetParamReference());
    }
    _FixedParameters[track].push_back(std::move(end));
    _FixedParameters[track].push_back(std::move(start));
  }
}

// ---- Clean-up ----

void QelMultiFunctionImprovement::ClearCcv(std::unique_ptr<QelFrFCompositeCurve*[]>& ccvs,
                                           int count) {
  if (!ccvs) return;
  for (int t = 0; t < count; ++t) {
    if (ccvs[t]) Remove(ccvs[t]);
  }
  ccvs.reset();
}

// Without removeGeometry, the approximated curves stay in the factory and only the pointers to
// them are dropped.
void QelMultiFunctionImprovement::Clear(bool removeGeometry) {
  _FixedParameters.clear();
  ClearCcv(_Smoothed, _TrackCount);
  ClearCcv(_NotSmoothed, _TrackCount);
  if (removeGeometry && _Factory) {
    for (const std::vector<QelCurve*>& row : _Approximated) {
      for (QelCurve* curve : row) {
        // SmoothTrack sets the row of each track it completes to null, so after a failure this
        // removes the curves of the tracks not yet reached.
        if (curve) _Factory->Remove(curve);
      }
    }
  }
  _Approximated.clear();
  _ConnectionFlags.clear();
  _TangentRatios.clear();
}

// ---- Groups ----

int QelMultiFunctionImprovement::GroupOf(int track) const {
  int group = 0;
  for (int g = 1; g <= _Groups.Size(); ++g) {
    if (_Groups[g] <= track) group = g - 1;
  }
  return group;
}

bool QelMultiFunctionImprovement::IsLeader(int track) const { return _Groups.Locate(track) != 0; }

}  // namespace galvorn
