/*
 * Replaces each curve that is not wholly fixed by a smoothed one, in a copy of the input chain.
 * Run first derives the order to keep at both ends of each curve from the input's continuity and
 * the fixed data, then smooths curve by curve and records the outcome in the history. Since the
 * orders are settled before the first replacement, one curve's result does not alter the
 * constraints of the next. The fixed data must be set before Run and use the same curve indexes as
 * the chain.
 */
#include "curve/cleaning/improvement/global_optimisation_step.h"

#include <memory>
#include <utility>

#include "galvorn/curve/approximation/smooth_curve.h"
#include "galvorn/curve/cleaning/improvement/fixed_data.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/continuity.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/hybrid_curves.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

QelCurvesImprovementGlobalOptimization::QelCurvesImprovementGlobalOptimization(
    QelGeoFactory* factory, QelFrFCompositeCurve* input)
    : QelCurvesImprovementOneStep(factory, input) {
  if (!input) return;
  _Result = CreateCompositeCurve(static_cast<const QelFrFCompositeCurve*>(input));
  _Result->SetSoftwareConfiguration(Configuration());
}

// The output arguments are written only on success, so the caller has to initialise them.
short QelCurvesImprovementGlobalOptimization::SmoothOneCurve(
    const QelCurve* curve, const QelCrvLimits& limits, int dimension, short lowConstraint,
    short highConstraint, double deformation, double& reached, QelCurve*& smoothed,
    QelCrvLimits& smoothedLimits) {
  if (_Level >= QelVyrVersionLevel_CleanCurve_StabilityImprovement2) {
    const QelGeometricType type = curve->GetType();
    if (type == QelLineType || type == QelCircleType) return 1;
    const auto* pcurve = dynamic_cast<const QelPCurve*>(curve);
    // A pcurve line or circle is left alone only on a plane; on another surface a line in (u, v)
    // can be curved in space.
    if (pcurve && pcurve->GetSupport() && pcurve->GetSupport()->GetType() == QelPlaneType &&
        (type == QelPLineType || type == QelPCircleType)) {
      return 1;
    }
  }
  const std::unique_ptr<QelSmoothCurve> smoothing(
      QelCreateSmoothCurve(_Factory, curve, limits, dimension, deformation, Configuration()));
  if (!smoothing) return 1;
  smoothing->SetEndContinuities(lowConstraint, highConstraint);
  const int code = smoothing->Run();
  // Below this level a nonzero code does not stop the method: a result that exists is still used.
  if (code != 0 && _Level >= QelVyrVersionLevel_CleanCurve_ReduceAndReportVertices) {
    QelVyrOutput::GetOut() << "QelCurvesImprovementGlobalOptimization::SmoothOneCurve Error RC="
                           << code << "\n";
    return 1;
  }
  QelCurve* result = smoothing->GetResult();
  if (!result) return 2;
  reached = smoothing->GetMaxDeviation();
  smoothed = result;
  // The new curve takes over the same numeric bounds, but as parameters of its own.
  smoothedLimits = QelCrvLimits(result->CreateParam(limits.GetLowValue()),
                                result->CreateParam(limits.GetHighValue()));
  return 0;
}

// A target outside 0 to 2 is read as 1. From the SmoothConstraints level on, the existing order
// counts too: target 0 with order 2 gives 1, so tangency is not given up, and target 2 with order
// 1 gives 1, so curvature is held only where it already exists.
int QelCurvesImprovementGlobalOptimization::ConnectionConstraint(int order, bool fixed) const {
  if (fixed && _Level >= QelVyrVersionLevel_CleanCurve_SmallArcs2) return 2;
  const int target = _LevelContToImprove >= 0 && _LevelContToImprove <= 2 ? _LevelContToImprove : 1;
  if (_Level < QelVyrVersionLevel_CleanCurve_SmoothConstraints) return target;
  if (target == 0) return order >= 1 ? 1 : 0;
  if (target == 2) return order == 2 ? 2 : 1;
  return 1;
}

void QelCurvesImprovementGlobalOptimization::ComputeConstraints(std::vector<int>& low,
                                                                std::vector<int>& high,
                                                                bool& failed) {
  const int n = _Result->GetNumberOfCurves();
  failed = false;
  const std::unique_ptr<QelCurveGContinuity> analysis(
      QelCreateCurveGContinuity(_Factory, _Input, Configuration()));
  QelRawCollint orders;
  if (analysis) {
    analysis->SetG0Threshold(_Factory->GetResolution(0));
    // Kept as the system has it: an angle in radians, scaled once more.
    analysis->SetG1Threshold(_Factory->GetResolution(1) * QelPI / 180);
    analysis->SetG2Threshold(0.98);
    if (_Closed) analysis->SetClosed();
    failed = analysis->Run() != 0;
    if (!failed) analysis->GetGorder(orders);
  }
  // A loop has one more connection than an open chain, the one from the last curve back to the
  // first.
  const int connections = _Closed ? n : n - 1;
  if (failed || orders.Size() < connections) {
    failed = true;
    // Order 2 everywhere is the strictest choice, so a caller that goes on after the failure still
    // has usable vectors.
    low.assign(n, 2);
    high.assign(n, 2);
    return;
  }
  low.assign(n, 0);
  high.assign(n, 0);
  for (int i = 0; i < n; ++i) {
    // Fixed counts follow the chain's direction: the start count at the curve's start, the end
    // count at its end, whichever way the curve runs.
    const bool fixedEnd = _FixedData->GetNbFixedEnd(i) > 0;
    const bool fixedStart = _FixedData->GetNbFixedStart(i) > 0;
    int end = _EndConstraint;
    // Orders count from 1: orders[i + 1] joins curves i and i + 1, and orders[n] closes a loop.
    // With three closed curves, curve 0 reads orders[3] at its start and orders[1] at its end.
    if (i < n - 1 || _Closed) end = ConnectionConstraint(orders[i + 1], fixedEnd);
    int start = _StartConstraint;
    if (i > 0) {
      start = ConnectionConstraint(orders[i], fixedStart);
    } else if (_Closed) {
      // The closure counts as fixed when either of its two curves is fixed there.
      const bool fixedClosure = fixedStart || _FixedData->GetNbFixedEnd(n - 1) > 0;
      start = fixedClosure && _Level >= QelVyrVersionLevel_CleanCurve_SmallArcs2
                  ? _StartConstraint
                  : ConnectionConstraint(orders[n], false);
    }
    // Smoothing works on the low and high parameters, so a reversed curve swaps the chain's start
    // and end.
    if (_Result->GetOrientation(i) >= 0) {
      low[i] = start;
      high[i] = end;
    } else {
      low[i] = end;
      high[i] = start;
    }
  }
}

int QelCurvesImprovementGlobalOptimization::Run() {
  if (!_Factory || !_FixedData || !_Input || _Input->GetNumberOfCurves() == 0) return 1;
  if (!_Result || _StepDeformation <= 0) return -1;
  const int n = _Result->GetNumberOfCurves();
  const int dimension = _2DMode ? 2 : 3;

  auto replace = [&](int i, int low, int high) {
    const QelCurve* curve = _Result->GetCurve(i);
    const QelCrvLimits limits = _Result->GetCurveLimits(i);
    double reached = 0;
    QelCurve* smoothed = nullptr;
    QelCrvLimits smoothedLimits;
    if (SmoothOneCurve(curve, limits, dimension, static_cast<short>(low), static_cast<short>(high),
                       _StepDeformation, reached, smoothed, smoothedLimits) != 0 ||
        !smoothed) {
      return false;
    }
    // The limits may be modified here, so this has to come before they are handed to ReplaceCurve.
    QelCurvesImprovementUtilities::CheckAndModifyLimitsToHaveSameSupportSpans(
        Configuration(), _Factory, curve, limits, smoothed, smoothedLimits, 1, 0);
    _Result->ReplaceCurve(smoothed, i, _Result->GetOrientation(i), &smoothedLimits,
                          _Result->GetSupportSide(i));
    _MaxDeformationReached = std::max(_MaxDeformationReached, reached);
    return true;
  };

  // A single curve has no inner connection to analyse. It keeps order 2 at both ends unless the
  // level allows the step's own end constraints on an open chain.
  if (n == 1) {
    if (_FixedData->GetNbFixedCurve(0) != 0) return 0;
    int start = 2;
    int end = 2;
    if (_Level >= QelVyrVersionLevel_CleanCurve_ActiveSplitByApprox && !_Closed) {
      start = _StartConstraint;
      end = _EndConstraint;
      if (_Result->GetOrientation(0) < 0) std::swap(start, end);
    }
    if (replace(0, start, end) && _Level >= QelVyrVersionLevel_CleanCurve_ReduceAndReportVertices) {
      _History[0] = 1;
    }
    return 0;
  }

  std::vector<int> low;
  std::vector<int> high;
  bool failed = false;
  ComputeConstraints(low, high, failed);
  if (failed) {
    if (_Level < QelVyrVersionLevel_CleanCurve_DataReductionStability1) {
      QelVyrOutput::GetOut() << "G Continuity Error in GlobalOptimisation Step --- Error\n";
      return 2;
    }
    QelVyrOutput::GetOut()
        << "G Continuity Error in GlobalOptimisation Step... Tentative pour continuer\n";
  }
  for (int i = 0; i < n; ++i) {
    // Only wholly fixed curves are skipped; one with just its ends fixed is still smoothed, under
    // the orders computed for them.
    if (_FixedData->GetNbFixedCurve(i) != 0) {
      _History[i] = 0;
      continue;
    }
    // The entry is i + 1 because 0 marks a fixed curve, and curve 0 would otherwise look
    // untouched. When smoothing gives nothing, both curve and entry stay as they were.
    if (replace(i, low[i], high[i])) _History[i] = i + 1;
  }
  return 0;
}

}  // namespace galvorn
