/*
 * Turns the input chain of curves into an improved result chain by passing it through cleaning,
 * removal of small curves, closing, data reduction and global optimisation. `Run` checks the
 * input, settles the options and calls `RunChain`, which calls the stages in a fixed order and
 * stops at the first non-zero code. A stage takes the chain in `_ResultCCV`, and on success puts
 * its own chain there, composes its map into `_CurveHistory` and deletes the chain it replaced.
 * `RunData` carries the shares of the allowed deformation, the adjusted thresholds and the two
 * reduced chains of the hybrid mode, one 3D and one of p-curves. The order matters because fixed
 * data, histories and deletions all refer to the chain that is current at that moment.
 */
#include <algorithm>
#include <memory>
#include <vector>

#include "curve/cleaning/improvement/clean3d_step.h"
#include "curve/cleaning/improvement/closing_step.h"
#include "curve/cleaning/improvement/curves_improvement_operator.h"
#include "curve/cleaning/improvement/global_optimisation_step.h"
#include "curve/cleaning/improvement/small_curves_step.h"
#include "galvorn/curve/cleaning/cleaner/clean_curve_attribute.h"
#include "galvorn/curve/cleaning/improvement/chain_deformation.h"
#include "galvorn/curve/cleaning/improvement/chain_deletion.h"
#include "galvorn/curve/cleaning/improvement/fixed_data.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/hybrid_curves.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/return_manager.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

using QelCurvesImprovementUtilities::Del2MCCCV;
using QelCurvesImprovementUtilities::DelMCCCV;
using QelCurvesImprovementUtilities::RemoveCleanCurveAttributes;

/// What one run carries from stage to stage. Chains are owned by the run until they become the
/// result; `DelMCCCV` gives them up with the curves that no live chain uses.
struct QelCurvesImprovementCx2::RunData {
  // Number of curves of the input chain, read once. It isn't updated when a stage adds or removes
  // curves, so it must not be used to walk `_ResultCCV` after the cleaning.
  int n = 0;
  bool cleanClosure = false;     // level A: the closing connection has a step of its own
  bool c1Hybrid = false;         // level B
  bool internalHighDef = false;  // level C: every step reports its deformation
  bool reductionStable = false;  // level D: the global optimisation hands its map back
  double r0 = 0;                 // the factory's G0 resolution
  double r1 = 0;                 // its G1 resolution, radians
  // The steps receive this as a raw pointer, so it must outlive the step that uses it. It is
  // rebuilt whenever the current chain or the kind of step changes.
  std::unique_ptr<QelFixedData> fixedData;

  // Parts of `_MaxDeformation` given to the cleaning, the reduction and the global optimisation;
  // `ComputeShares` fills them.
  double cleanShare = 1;
  double reduceShare = 0;
  double globalShare = 0;
  // What one cleaning, small-curve or closing step is given, as opposed to the ceiling in
  // `allowedDeformation`, which also covers what was spent before it.
  double stepDeformation = 0;
  double allowedDeformation = 0;
  // These three are the thresholds the connection steps really get. They are kept apart from the
  // members so that the adjustment doesn't alter the caller's options.
  double g0Min = 0;
  double g1Min = 0;  // degrees
  double g2Max = 1;
  double reduceDeformation = 0;

  // `reduced3D` is often the same chain as `_ResultCCV`, so any deletion has to compare the two
  // first. `reduced2D` is only set in hybrid mode.
  QelFrFCompositeCurve* reduced3D = nullptr;
  QelFrFCompositeCurve* reduced2D = nullptr;
  // Filled by `MergeHybridHistories` and used up by `FinishHybrid`. A point here stands for one
  // more curve in the fused chain than the reduced chain of that side has.
  std::vector<QelMathPoint> cuts3D;
  std::vector<QelMathPoint> cuts2D;
  QelRawCollint curves3D;
  QelRawCollint curves2D;
  // The number of curves that the merged history promises for the fused chain. It is checked
  // twice: against the two reduced chains before the fusion, and against the fused chain after it.
  int expectedFused = 0;

  // Tests the pointers only: a list that is present but empty still counts as targets, and so
  // switches the optimisations off in `ValidateOptions`.
  bool HasTargets(const QelCurvesImprovementCx2& op) const {
    return op._TangentRatios || op._G0Targets || op._G1PlaneTargets || op._G1TangentTargets;
  }
};

// ---- Entry ----

int QelCurvesImprovementCx2::Run(std::unique_ptr<QelError>& error) {
  // Cleared first, so that an error left by an earlier run can't be taken for a failure of this
  // one: the steps test `error` as well as their code.
  error.reset();
  if (!_InputCCV || !_Factory) return 1;
  SaveRunGeometry();
  if (_ResizedLimits != 0) return 16;

  RunData run;
  // Behaviour is selected by level with `>=`, so a run at a lower level keeps the behaviour of
  // that level. A change of results needs a level of its own to keep lower-level runs as they are.
  run.cleanClosure = _Level >= QelVyrVersionLevel_CleanCurve_CleanClosure;
  run.c1Hybrid = _Level >= QelVyrVersionLevel_CleanCurve_C1Hybride;
  run.internalHighDef = _Level >= QelVyrVersionLevel_CleanCurve_InternalHighDef;
  run.reductionStable = _Level >= QelVyrVersionLevel_CleanCurve_DataReductionStability1;
  run.r0 = _Factory->GetResolution(0);
  run.r1 = _Factory->GetResolution(1);
  run.n = _InputCCV->GetNumberOfCurves();
  if (run.n == 0) return 17;
  // Has to come before the single-curve test below, which would otherwise return the curve without
  // the conversion that this option asks for.
  if (_C1ToC2Management == 2) _ForceCleanOneCurve = 1;
  // A single curve has no inner connection to clean. The result is then the input chain itself and
  // not a copy, so code that deletes a result must compare it with `_InputCCV`.
  if (run.n == 1 &&
      (_Level < QelVyrVersionLevel_CleanCurve_CleanOneCurve || _ForceCleanOneCurve == 0)) {
    _ResultCCV = _InputCCV;
    _ResultCurveCount = 1;
    return 0;
  }

  // The dump comes before `ValidateOptions`, which rewrites several options, so it shows them
  // before that adjustment.
  if (TraceLevel() >= 0) Dump(QelVyrOutput::GetOut());
  if (TraceLevel() >= 1) {
    PrintStepAnalysis("Before Clean", "Before Clean", TraceLevel() >= 3, _InputCCV, 0);
  }
  SaveStepGeometry("BeforeClean", _InputCCV);
  if (const int code = ValidateOptions(run); code != 0) return code;

  // The first fixed data refers to the input chain's curves; later stages rebuild it for their own
  // chain.
  BuildFixedData(_InputCCV, StepMode::kClean, run.fixedData);
  try {
    const int code = RunChain(run, error);
    run.fixedData.reset();
    return code;
  } catch (const QelError&) {
    // Failures inside a step come back through `error` and a code. What arrives here was raised
    // between the steps, and it is rethrown unchanged after the clean-up.
    QelVyrOutput::GetOut() << " QelCurvesImprovementCx2 ==>  Erreur Fatale!!!!!!!!\n";
    run.fixedData.reset();
    // An error raised outside a step, by a reduction for instance, leaves no reduced chain.
    DropReducedChains(run);
    throw;
  }
}

// Brings the options to a consistent set, and the order of the tests counts: priorities and
// targets first switch the optimisations off, the vertex report may then switch the reduction on,
// and the shares come last because they depend on all of it. Answers 0, 100 for a hybrid run
// without localizer or 101 for a hybrid run with a priority.
int QelCurvesImprovementCx2::ValidateOptions(RunData& run) {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  // With global optimisation cleared here, the vertex report below can't start either, since it
  // requires it.
  if (_Priority != 0 || run.HasTargets(*this)) {
    _LocalOptimization = 0;
    _GlobalOptimization = 0;
  }
  // The vertex report works on top of a reduction, so it switches one on that the caller didn't
  // ask for; `FinishVertexReport` switches it off again. The mode is refused in hybrid runs, which
  // is why `RunChain` can treat the two endings as alternatives.
  if (_Level >= QelVyrVersionLevel_CleanCurve_ReduceAndReportVertices && _ModeReportVertices &&
      run.n > 1 && !_DataReduction && _GlobalOptimization != 0 && _LevelContinuityToImprove >= 2 &&
      _HybridMode == 0 && !_C3Cutting) {
    _DataReduction = 1;
    out << "CLEANCURVE MODE REPORT VERTICES ON !!!\n";
  } else {
    _ModeReportVertices = 0;
  }
  // Only a message: the run goes on with the thresholds as given. A G0 minimum of 0.01 with a
  // threshold of 0.005 is reported, for instance, if the continuity level includes G0.
  if (!_DataReduction) {
    const bool g0 =
        _G0MinThreshold >= _G0Threshold && _G0MinThreshold > 0 && _LevelContinuityToImprove >= 0;
    const bool g1 =
        _G1MinThreshold >= _G1Threshold && _G1MinThreshold > 0 && _LevelContinuityToImprove >= 1;
    // G2 runs the other way from G0 and G1: its maximum has to lie above the threshold, and a
    // maximum of 1 means that none was set. A threshold of 0.9 with a maximum of 0.8 is reported.
    const bool g2 =
        _G2Threshold >= _G2MaxThreshold && _G2MaxThreshold < 1 && _LevelContinuityToImprove >= 2;
    if (g0 || g1 || g2) {
      qelvyrerror();
      out << "QelCurvesImprovementCx2::Run : Incompatibility Between Threshold (Max>Min)...\n";
      out << "G0 Min/Max : " << _G0MinThreshold << " / " << _G0Threshold << "\n";
      out << "G1 Min/Max : " << _G1MinThreshold << " / " << _G1Threshold << "\n";
      out << "G2 Min/Max : " << _G2Threshold << " / " << _G2MaxThreshold << "\n";
    }
  }
  // Below this level the hybrid mode doesn't exist and is forced to 0, so the hybrid tests that
  // follow are skipped.
  if (_Level < QelVyrVersionLevel_CleanCurve_OptimLocGlob) {
    if (_HybridMode == 1) {
      out << " Attention QelCurvesImprovementCx2::SetHybridMode2D3D inactive pour ce niveau de Kqf "
             "Vyr : "
          << _Level << "\n";
    }
    _HybridMode = 0;
  }
  if (_HybridMode != 0) {
    if (!_Localizer) {
      out << " KO mode hybride sans _Localizer ==> code 100\n";
      return 100;
    }
    if (_Priority != 0) return 101;
    // Hybrid runs need the local optimisation, even where targets have just switched it off.
    _LocalOptimization = 1;
  }
  // This also affects the end of the run: `CheckFinalGap` is skipped while the option is set, so
  // clearing it brings the gap check back.
  if (!_Localizer) _ForceSuppressSmall2D = 0;
  if (_HybridMode != 0 && !_DataReduction) out << "Cas Hybride sans reduction de donnees \n";
  // The global optimisation implies the local one, never the reverse.
  if (_GlobalOptimization != 0) _LocalOptimization = 1;
  ComputeShares(run);
  ComputeMinimalThresholds(run);
  return 0;
}

// Splits `_MaxDeformation` between the stages so that they don't spend it twice.
void QelCurvesImprovementCx2::ComputeShares(RunData& run) {
  if (run.n > 1) {
    // With a reduction and a global share of 0.2 the parts are 0.75 * 0.8 = 0.6, 0.25 * 0.8 = 0.2
    // and 0.2, which add up to 1. With a maximal deformation of 0.1 the cleaning steps then get
    // 0.06.
    run.cleanShare = _DataReduction ? 0.75 : 1;
    run.reduceShare = _DataReduction ? 0.25 : 0;
    if (_GlobalOptimization != 0) {
      run.globalShare = GetGlobalOptimizationShare();
      run.cleanShare *= 1 - run.globalShare;
      run.reduceShare *= 1 - run.globalShare;
    }
  } else {
    // One curve skips the cleaning steps altogether, so their share goes to the reduction and the
    // global optimisation.
    run.cleanShare = 0;
    run.reduceShare = _DataReduction ? 1 : 0;
    if (_GlobalOptimization != 0) {
      // From this level on, a lone curve gives the global optimisation at least 0.2 of the
      // deformation beside a reduction, and all of it without one. A share of 0.1 with a reduction
      // thus becomes 0.2 and leaves 0.8 to the reduction.
      double floor = 0;
      if (_Level >= QelVyrVersionLevel_CleanCurve_VeryHighCurvature) {
        floor = _DataReduction ? 0.2 : 1.0;
      }
      run.globalShare = std::max(GetGlobalOptimizationShare(), floor);
      run.reduceShare *= 1 - run.globalShare;
    }
  }
  run.stepDeformation = _MaxDeformation * run.cleanShare;
  run.allowedDeformation = _MaxDeformation;
  // A tenth of the G0 resolution is held back for the reduction that follows. With a maximum of
  // 0.1 and a resolution of 0.001 the ceiling is 0.0999. For a very small maximum the difference
  // could fall to zero or below, and the step's own share is then the lower bound.
  if (_DataReduction) {
    run.allowedDeformation = std::max(_MaxDeformation - run.r0 / 10, run.stepDeformation);
  }
}

// Lifts the minimal thresholds to values the factory's resolution can support, so that the steps
// don't chase differences beneath it. With targets, the caller's values are taken as they are.
void QelCurvesImprovementCx2::ComputeMinimalThresholds(RunData& run) {
  run.g0Min = _G0MinThreshold;
  run.g1Min = _G1MinThreshold;
  run.g2Max = _G2MaxThreshold;
  const bool free = !_TangentRatios && !_G0Targets && !_G1PlaneTargets && !_G1TangentTargets;
  if (_Level >= QelVyrVersionLevel_CleanCurve_NewLengths && free) {
    // The lifted value is taken only while it stays under the threshold, which keeps the minimum
    // below the maximum. A resolution of 0.001 gives a lower bound of 1e-7.
    const double g0 = std::max(_G0MinThreshold, run.r0 / 10000);
    if (g0 < _G0Threshold) run.g0Min = g0;
    // The factory gives radians and the thresholds are in degrees: 0.01 rad is about 0.573
    // degrees, and a five-hundredth of it about 0.00115.
    const double g1 = std::max(_G1MinThreshold, run.r1 * 180 / QelPI / 500);
    if (g1 < _G1Threshold) run.g1Min = g1;
    // G2 is limited from above: a maximum of 1 becomes 0.995, provided the G2 threshold is lower
    // than that.
    const double g2 = std::min(_G2MaxThreshold, 0.995);
    // The rule for lower levels, which applies only with a data reduction. It uses other divisors
    // and doesn't compare with the thresholds; merging it with the branch above would change the
    // results at those levels.
    if (_G2Threshold < g2) run.g2Max = g2;
  } else if (_Level >= QelVyrVersionLevel_CleanCurve_OptimLocGlob && _DataReduction && free) {
    run.g0Min = std::max(_G0MinThreshold, run.r0 / 10000);
    run.g1Min = std::max(_G1MinThreshold, run.r1 * 180 / QelPI / 100000);
    run.g2Max = std::min(_G2MaxThreshold, 0.98);
  }
  // Stays 0 without a data reduction; `FinishHybrid` hands it to the fusion in that case too.
  run.reduceDeformation = 0;
}

// ---- The chain of steps ----

int QelCurvesImprovementCx2::RunChain(RunData& run, std::unique_ptr<QelError>& error) {
  // Codes travel up unchanged, so each stage has codes of its own. A cleaning stage that fails
  // returns at once, because no reduced chain exists yet.
  if (run.n > 1) {
    if (const int code = RunCleaningSteps(run, error); code != 0) return code;
  } else {
    // The later stages delete the chain they replace, so they need one that is not the input chain
    // itself.
    _ResultCCV = CreateCompositeCurve(static_cast<const QelFrFCompositeCurve*>(_InputCCV));
    if (!_ResultCCV) return 1;
    _ResultCCV->SetSoftwareConfiguration(_Configuration.GetSoftwareConfiguration());
  }
  // The second conversion, of curves the cleaning left with inner breaks.
  if (_C1ToC2Management != 0 && (_C1ToC2Management == 2 || _GlobalOptimization != 0)) {
    int changed = 0;
    QelFrFCompositeCurve* converted = C1ToC2(_ResultCCV, _MaxDeformation, changed);
    if (!converted) {
      DelMCCCV(_Factory, _ResultCCV, _InputCCV, _InputCCV, nullptr);
      return 1;
    }
    QelFrFCompositeCurve* previous = _ResultCCV;
    _ResultCCV = converted;
    DelMCCCV(_Factory, previous, _InputCCV, _ResultCCV, nullptr);
  }

  // Called even when there is no reduction: it is then what sets `reduced3D`, which the global
  // optimisation starts from.
  int code = RunDataReduction(run);
  if (code == 0) code = RunGlobalOptimisation(run, error);
  if (code == 0 && _HybridMode != 0) {
    code = FinishHybrid(run);
  } else if (code == 0 && _ModeReportVertices) {
    code = FinishVertexReport(run);
  }
  // Only the chains beside the result go; whatever `_ResultCCV` holds at this point is left in
  // place.
  if (code != 0) {
    DropReducedChains(run);
    return code;
  }
  run.fixedData.reset();
  // Needs the final chain, so it comes after the fusion or the vertex report. With code 19 the
  // rejected chain is still in `_ResultCCV`.
  code = CheckFinalGap();
  if (code != 0) return code;
  if (TraceLevel() >= 1) {
    PrintStepAnalysis(" CurvesImprovement INFO", "(FINAL)", TraceLevel() >= 3, _ResultCCV, 1);
  }
  SaveRunGeometry();
  return 0;
}

// The reductions' chains that a failed stage leaves beside the result go, with their own curves.
void QelCurvesImprovementCx2::DropReducedChains(RunData& run) {
  // Skips a chain that is null or is the result, and clears the pointer either way, so that
  // neither chain can be dropped a second time through `run`.
  auto drop = [&](QelFrFCompositeCurve*& chain, const QelFrFCompositeCurve* other) {
    if (chain && chain != _ResultCCV) {
      DelMCCCV(_Factory, chain, _InputCCV, _ResultCCV ? _ResultCCV : _InputCCV, other);
    }
    chain = nullptr;
  };
  // The p-curves go first with the 3D chain named as live, so curves that the two share survive
  // until the second call.
  drop(run.reduced2D, run.reduced3D);
  drop(run.reduced3D, nullptr);
}

// Hands the per-vertex lists to the curves, where the cleaning step finds them. It needs a chain
// whose curves still match the input one to one.
void QelCurvesImprovementCx2::PutTargetAttributes(const QelFrFCompositeCurve* chain) const {
  const int n = chain->GetNumberOfCurves();
  for (int i = 1; i <= n; ++i) {
    QelCurve* curve = chain->GetCurve(i - 1);
    QelCleanCurveAttrId* attribute = curve->PutAttribute(new QelCleanCurveAttrId());
    // Lists count from 1 and the chain from 0. Curve i lies between vertices i and i + 1, so three
    // curves need four entries; with only three entries the last curve gets no values. Each list
    // is tested by itself and may be shorter than the others.
    if (_TangentRatios && i + 1 <= _TangentRatios->Size()) {
      attribute->_StartTangentRatio = (*_TangentRatios)[i];
      attribute->_EndTangentRatio = (*_TangentRatios)[i + 1];
    }
    if (_G0Targets && i + 1 <= _G0Targets->Size()) {
      attribute->_StartG0Target = (*_G0Targets)[i];
      attribute->_EndG0Target = (*_G0Targets)[i + 1];
    }
    if (_G1PlaneTargets && i + 1 <= _G1PlaneTargets->Size()) {
      attribute->_StartG1PlaneTarget = (*_G1PlaneTargets)[i];
      attribute->_EndG1PlaneTarget = (*_G1PlaneTargets)[i + 1];
    }
    if (_G1TangentTargets && i + 1 <= _G1TangentTargets->Size()) {
      attribute->_StartG1TangentTarget = (*_G1TangentTargets)[i];
      attribute->_EndG1TangentTarget = (*_G1TangentTargets)[i + 1];
    }
  }
}

// Puts values only on the two sides of the closing vertex: the end of the last curve and the start
// of the first.
void QelCurvesImprovementCx2::PutClosureTargetAttributes(const QelFrFCompositeCurve* chain) const {
  const int n = chain->GetNumberOfCurves();
  if (n == 0) return;
  // The lists hold one entry per vertex of the input: the closing vertex is both the first and
  // the last, whatever the steps before made of the curves in between.
  const int last = _InputCCV->GetNumberOfCurves() + 1;
  // For an input of 5 curves cleaned down to 3, `last` is 6: the end of the third curve reads
  // entry 6 and the start of the first reads entry 1. Using the current count would read entry 4,
  // an inner vertex. A list too short for the vertex is passed over.
  auto put = [&](QelCurve* curve, bool endSide) {
    if (!curve) return;
    const int vertex = endSide ? last : 1;
    QelCleanCurveAttrId* attribute = curve->PutAttribute(new QelCleanCurveAttrId());
    if (_TangentRatios && vertex <= _TangentRatios->Size()) {
      (endSide ? attribute->_EndTangentRatio : attribute->_StartTangentRatio) =
          (*_TangentRatios)[vertex];
    }
    if (_G0Targets && vertex <= _G0Targets->Size()) {
      (endSide ? attribute->_EndG0Target : attribute->_StartG0Target) = (*_G0Targets)[vertex];
    }
    if (_G1PlaneTargets && vertex <= _G1PlaneTargets->Size()) {
      (endSide ? attribute->_EndG1PlaneTarget : attribute->_StartG1PlaneTarget) =
          (*_G1PlaneTargets)[vertex];
    }
    if (_G1TangentTargets && vertex <= _G1TangentTargets->Size()) {
      (endSide ? attribute->_EndG1TangentTarget : attribute->_StartG1TangentTarget) =
          (*_G1TangentTargets)[vertex];
    }
  };
  // In a chain of one curve both calls go to that same curve, one for each of its ends.
  put(chain->GetCurve(n - 1), true);
  put(chain->GetCurve(0), false);
}

// Undoes `PutClosureTargetAttributes` on the same two curves. With one curve both passes visit it,
// and the second removes what `Find` still returns, if anything.
void QelCurvesImprovementCx2::RemoveClosureTargetAttributes(const QelFrFCompositeCurve* chain) {
  const int n = chain->GetNumberOfCurves();
  for (const int i : {n - 1, 0}) {
    QelCurve* curve = i >= 0 ? chain->GetCurve(i) : nullptr;
    if (QelCleanCurveAttrId* attribute = QelCleanCurveAttrId::Find(curve)) {
      curve->RemoveAttribute(attribute);
    }
  }
}

// Both lists are extended in one call so that input and result points stay in step. The step's
// lists are emptied afterwards, which leaves the points listed by the operator alone.
void QelCurvesImprovementCx2::TakePoints(QelListPtrQelMathPoint& first,
                                         QelListPtrQelMathPoint& second) {
  _InputDeformationPoints.Append(first);
  _ResultDeformationPoints.Append(second);
  first = {};
  second = {};
}

// The common end of a successful step. The old chain is deleted last, with the input and the new
// result named as live, so curves that the step passed on unchanged are kept. A step may answer
// the very chain it was given, and nothing is deleted then.
void QelCurvesImprovementCx2::AdoptStepResult(QelFrFCompositeCurve* previous,
                                              QelFrFCompositeCurve* result, const char* title,
                                              const char* saveLabel) {
  _ResultCCV = result;
  if (TraceLevel() >= 2) PrintStepAnalysis(title, title, TraceLevel() >= 3, _ResultCCV, 1);
  SaveStepGeometry(saveLabel, _ResultCCV);
  if (previous != result) DelMCCCV(_Factory, previous, _InputCCV, _ResultCCV, nullptr);
}

namespace {

/// Gives the options that the cleaning and closing steps share.
template <class Step>
void ConfigureConnectionStep(Step& step, const QelCurvesImprovementCx2& op, QelFixedData* fixed,
                             double stepDeformation, double allowed, double g0Min, double g1Min,
                             double g2Max, QelSoftwareConfiguration* configuration,
                             int forceLocalOpti3Level, QelLocalizer2DFrom3D* localizer) {
  // A template because it relies only on both step classes having the same setters. All values are
  // those left by `ValidateOptions`, so it must not be used before that method has run.
  step.SetSoftwareConfiguration(configuration);
  step.SetForceLocalOpti3Level(forceLocalOpti3Level);
  step.SetFixedData(fixed);
  step.SetLocalizer(localizer);
  step.SetHybridMode2D3D(op.GetHybridMode2D3D());
  step.SetMaxDegree(op.GetMaxDegree());
  step.SetStepDeformation(stepDeformation);
  step.SetLevelContToImprove(op.GetLevelContinuityToImprove());
  step.SetG0Threshold(op.GetG0Threshold());
  step.SetG1Threshold(op.GetG1Threshold());
  step.SetG2Threshold(op.GetG2Threshold());
  // The minimal thresholds come from the run, not from the operator, whose getters would return
  // the values before adjustment.
  step.SetG0MinThreshold(g0Min);
  step.SetG1MinThreshold(g1Min);
  step.SetG2MaxThreshold(g2Max);
  step.SetPriority(op.GetPriority());
  step.SetLocalOptimization(static_cast<unsigned char>(op.GetLocalOptimization()));
  // The run converts the curves itself, before the cleaning and again after it, so the steps are
  // told not to.
  step.SetC1ToC2Management(0);
  step.SetAllowedDeformation(allowed);
}

}  // namespace

// For chains of two or more curves: optional conversion, cleaning, removal of small curves,
// closing. Leaves the cleaned chain in `_ResultCCV`, or answers the code of the part that failed.
int QelCurvesImprovementCx2::RunCleaningSteps(RunData& run, std::unique_ptr<QelError>& error) {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  // Below the closure level the input is marked closed from the start, and the steps' results are
  // marked in turn. From that level on the chain stays unmarked until `RunClose` has treated the
  // closing connection.
  if (_Closed && !run.cleanClosure) _InputCCV->SetClosed(1);

  // A fixed point must refer to a curve of the input, compared by address. A null point, or one
  // without a reference, yields a null curve and ends with code 20 like a foreign one. This is
  // done before any chain is made, so there is nothing to delete.
  if (run.c1Hybrid && _FixedPoints) {
    for (const QelCrvParam* point : *_FixedPoints) {
      const QelCurve* curve =
          point && point->GetReference() ? point->GetReference()->GetCurve() : nullptr;
      bool found = false;
      for (int j = 0; j < run.n && !found; ++j) found = _InputCCV->GetCurve(j) == curve;
      if (!found) {
        out << "QelCurvesImprovementCx2::Error in Fixed Points a QelCrvParam has no "
               "corresponding curves (check also Limits) !!\n";
        run.fixedData.reset();
        return 20;
      }
    }
  }

  QelFrFCompositeCurve* current = nullptr;
  if (run.c1Hybrid && _C1ToC2Management != 0) {
    int changed = 0;
    // The conversion may use a third of the cleaning share: with a maximum of 0.1 and a share of
    // 0.6 that is 0.02.
    current = C1ToC2(_InputCCV, run.cleanShare * _MaxDeformation / 3, changed);
    if (!current) {
      QelVyrnull();
      return 1;
    }
    // The caller's fixed parameters stay as they are: the fixed data carries them over to the
    // converted curves through the history.
    if (changed && _FixedCurves) {
      // The caller's list is updated in place, because the steps compare curves by address. The
      // new curve is the one at the same index, so this relies on the conversion keeping the order
      // and the number of curves.
      for (int k = 1; k <= _FixedCurves->Size(); ++k) {
        int index = -1;
        for (int j = 0; j < run.n && index < 0; ++j) {
          if (_InputCCV->GetCurve(j) == (*_FixedCurves)[k]) index = j;
        }
        if (index < 0) {
          out << "Fixed Curves Not Found\n";
          DelMCCCV(_Factory, current, _InputCCV, _InputCCV, nullptr);
          return 20;
        }
        (*_FixedCurves)[k] = current->GetCurve(index);
      }
    }
    _ResultCCV = current;
    if (TraceLevel() >= 2) {
      PrintStepAnalysis("After StepC1ToC2", "After StepC1T0C2", TraceLevel() >= 3, current, 1);
    }
    SaveStepGeometry("AfterStepC1ToC2", current);
  } else {
    current = CreateCompositeCurve(static_cast<const QelFrFCompositeCurve*>(_InputCCV));
    if (!current) return 1;
    current->SetSoftwareConfiguration(_Configuration.GetSoftwareConfiguration());
  }
  // Must follow the conversion: attributes put on the input's curves earlier would not be on the
  // converted curves that the cleaning receives.
  if (run.HasTargets(*this)) PutTargetAttributes(current);

  _ResultCCV = current;
  if (const int code = RunClean(run, error); code != 0) return code;
  // Other values of this option don't run the step, and the small curves stay in the chain.
  if (_SmallCurvesManagement == 2) {
    if (const int code = RunSmallCurves(run, error); code != 0) return code;
  }
  // The closing step sees the fixed points, curves, lines and canonics only.
  BuildFixedData(_ResultCCV, StepMode::kSmallCurves, run.fixedData);
  if (_Closed && run.cleanClosure) {
    if (const int code = RunClose(run, error); code != 0) return code;
  }
  return 0;
}

// Treats the inner connections of the chain and answers 2 on any failure.
int QelCurvesImprovementCx2::RunClean(RunData& run, std::unique_ptr<QelError>& error) {
  QelFrFCompositeCurve* current = _ResultCCV;
  // Emptied while the step runs, so that a failure leaves no half-treated chain as the result.
  _ResultCCV = nullptr;
  QelCurvesImprovementClean3D step(_Factory, current);
  ConfigureConnectionStep(step, *this, run.fixedData.get(), run.stepDeformation,
                          run.allowedDeformation, run.g0Min, run.g1Min, run.g2Max,
                          _Configuration.GetSoftwareConfiguration(), _ForceLocalOpti3Level,
                          _Localizer);
  const int code = RunStepSafely(step, error);
  QelFrFCompositeCurve* result = step.GetResult();
  // A step can fail in three ways, by its code, by a raised error or by giving no result, and all
  // are handled alike. The result goes first, while `current` is still named as live, and
  // `current` follows with only the input left to protect.
  if (code != 0 || error || !result) {
    run.fixedData.reset();
    if (result && result != current) DelMCCCV(_Factory, result, _InputCCV, current, nullptr);
    DelMCCCV(_Factory, current, _InputCCV, _InputCCV, nullptr);
    return 2;
  }
  // The map relates the step's input curves to its output, and is composed into the history of the
  // whole run. Skipping it would make every later map apply to the wrong curves.
  const std::vector<int> map = step.GetHistory();
  UpdateCurveHistory(static_cast<int>(map.size()), map.data());
  // Assigned rather than compared, because this is the first step that deforms; the later steps
  // only raise it.
  _ReachedDeformation = step.GetMaxDeformationReached();
  QelListPtrQelMathPoint first;
  QelListPtrQelMathPoint second;
  step.GetFirstPointList(first);
  step.GetSecondPointList(second);
  TakePoints(first, second);
  if (_Closed && !run.cleanClosure) result->SetClosed(1);
  AdoptStepResult(current, result, "After StepClean", "AfterStepClean");
  // The targets are meant for the cleaning step only. `RunClose` puts those of the closing vertex
  // back for its own use.
  if (run.HasTargets(*this)) RemoveCleanCurveAttributes(_ResultCCV);
  return 0;
}

// Removes the curves shorter than the length threshold and answers 3 on failure.
int QelCurvesImprovementCx2::RunSmallCurves(RunData& run, std::unique_ptr<QelError>& error) {
  QelFrFCompositeCurve* cleaned = _ResultCCV;
  // The cleaning may have replaced curves, so the fixed data has to be built again on the chain
  // this step receives.
  BuildFixedData(cleaned, StepMode::kSmallCurves, run.fixedData);
  QelCurvesImprovementSmallCurves step(_Factory, cleaned);
  step.SetSoftwareConfiguration(_Configuration.GetSoftwareConfiguration());
  step.SetForceLocalOpti3Level(_ForceLocalOpti3Level);
  step.SetFixedData(run.fixedData.get());
  step.SetSmallLength(_LengthThreshold);
  step.SetSmallCurvesManagement(_SmallCurvesManagement);
  step.SetForceSuppressSmall2D(_ForceSuppressSmall2D);
  step.SetLocalizer(_Localizer);
  step.SetHybridMode2D3D(_HybridMode);
  step.SetMaxDegree(_MaxDegree);
  step.SetStepDeformation(run.stepDeformation);
  step.SetLevelContToImprove(_LevelContinuityToImprove);
  // Taking out a curve can leave a gap as wide as the curve was long, so the G0 threshold is
  // raised to the small length: a threshold of 0.001 with a length of 0.01 gives 0.01.
  step.SetG0Threshold(std::max(_G0Threshold, _LengthThreshold));
  step.SetG1Threshold(_G1Threshold);
  step.SetG2Threshold(_G2Threshold);
  step.SetPriority(_Priority);
  step.SetLocalOptimization(static_cast<unsigned char>(_LocalOptimization));
  step.SetC1ToC2Management(0);
  step.SetAllowedDeformation(run.allowedDeformation);
  const int code = RunStepSafely(step, error);
  QelFrFCompositeCurve* result = step.GetResult();
  if (code != 0 || error || !result) {
    if (result && result != cleaned) DelMCCCV(_Factory, result, _InputCCV, cleaned, nullptr);
    _ResultCCV = nullptr;
    DelMCCCV(_Factory, cleaned, _InputCCV, _InputCCV, nullptr);
    run.fixedData.reset();
    return 3;
  }
  // Counted now, because `AdoptStepResult` deletes `cleaned` further down.
  const int before = cleaned->GetNumberOfCurves();
  const std::vector<int> map = step.GetHistory();
  UpdateCurveHistory(static_cast<int>(map.size()), map.data());
  // Below this level the deformation of this step isn't recorded. From it on, the steps'
  // deformations are combined as a maximum, not a sum: 0.03 followed by 0.02 stays 0.03.
  if (run.internalHighDef) {
    QelListPtrQelMathPoint first;
    QelListPtrQelMathPoint second;
    step.GetFirstPointList(first);
    step.GetSecondPointList(second);
    TakePoints(first, second);
    _ReachedDeformation = std::max(_ReachedDeformation, step.GetMaxDeformationReached());
  }
  if (_Closed && !run.cleanClosure) result->SetClosed(1);
  const int removed = before - result->GetNumberOfCurves();
  if (removed != 0) {
    QelVyrOutput::GetOut() << " Nombre de petites courbes supprimees : " << removed << "\n";
  }
  AdoptStepResult(cleaned, result, "After StepSmall", "AfterStepSmall");
  return 0;
}

// Treats the connection between the last curve and the first, which the cleaning left alone at
// this level.
int QelCurvesImprovementCx2::RunClose(RunData& run, std::unique_ptr<QelError>& error) {
  QelFrFCompositeCurve* previous = _ResultCCV;
  // The cleaning step's attributes are gone by now, and the curves that it rebuilt never had
  // them: the closing connection gets the ratio and targets of its vertex again, for this step
  // only.
  const bool targets = run.HasTargets(*this);
  if (targets) PutClosureTargetAttributes(previous);
  QelCurvesImprovementClose step(_Factory, previous);
  ConfigureConnectionStep(step, *this, run.fixedData.get(), run.stepDeformation,
                          run.allowedDeformation, run.g0Min, run.g1Min, run.g2Max,
                          _Configuration.GetSoftwareConfiguration(), _ForceLocalOpti3Level,
                          _Localizer);
  const int code = RunStepSafely(step, error);
  QelFrFCompositeCurve* result = step.GetResult();
  // Done before the outcome is tested, so the attributes leave `previous` on failure too, and
  // while that chain still exists.
  if (targets) RemoveClosureTargetAttributes(previous);
  if (code != 0 || error) {
    if (result && result != previous) DelMCCCV(_Factory, result, _InputCCV, previous, nullptr);
    _ResultCCV = nullptr;
    DelMCCCV(_Factory, previous, _InputCCV, _InputCCV, nullptr);
    run.fixedData.reset();
    return 41;
  }
  if (!result) return 3;
  // The flag that was held back since `RunCleaningSteps` is set here, once the closing connection
  // has been treated.
  result->SetClosed(1);
  const std::vector<int> map = step.GetHistory();
  UpdateCurveHistory(static_cast<int>(map.size()), map.data());
  if (run.internalHighDef) {
    QelListPtrQelMathPoint first;
    QelListPtrQelMathPoint second;
    step.GetFirstPointList(first);
    step.GetSecondPointList(second);
    TakePoints(first, second);
    _ReachedDeformation = std::max(_ReachedDeformation, step.GetMaxDeformationReached());
  }
  AdoptStepResult(previous, result, "After StepClose", "AfterStepClose");
  return 0;
}

// ---- Data reduction ----

namespace {

/// Merges the maps of the 3D and the 2D reductions. False, with the message, on the first entry
/// where they disagree.
bool MergeHisto(const std::vector<int>& map3D, const std::vector<int>& map2D,
                std::vector<int>& merged) {
  // Combines the two maps entry by entry. A -2 in the 3D map gives way to the 2D entry, a 0 on the
  // 3D side wins, and two positive entries must be equal. For instance {1, 0, -2} with {1, 3, 3}
  // gives {1, 0, 3}, while 5 against 7 fails, as does a -1 on either side.
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (map3D.empty() || map2D.empty()) {
    out << " QelCurvesImprovementCx2::MergeHisto : ERREUR PTR\n";
    return false;
  }
  // Only the common length is merged; entries beyond the end of the shorter map are ignored.
  const std::size_t m = std::min(map3D.size(), map2D.size());
  merged.assign(m, 0);
  for (std::size_t ii = 0; ii < m; ++ii) {
    const int a = map3D[ii];
    const int b = map2D[ii];
    const bool wrong = a == -1 || b == -1 || (a > 0 && b > 0 && a != b);
    if (wrong) {
      out << " QelCurvesImprovementCx2::MergeHisto : ERREUR "
          << " ii : " << static_cast<int>(ii) << " HL " << a << " PHL " << b << "\n";
      // Emptied so that the entries merged before the conflict can't be used as if they were a
      // whole history.
      merged.clear();
      return false;
    }
    if (a == -2) {
      merged[ii] = b;
    } else if (a == 0) {
      merged[ii] = 0;
    } else {
      // Here the 3D entry is positive: a 0 on the 2D side still wins, and a 2D entry of -2 leaves
      // the 3D one in place.
      merged[ii] = b == 0 ? 0 : a;
    }
  }
  return true;
}

}  // namespace

/// Extracts the chain of p-curves of a hybrid chain and reduces it. 0, 5 when there is no chain of
/// p-curves, 6 when the reduction failed; the caller then drops what was made.
int QelCurvesImprovementCx2::ReduceHybridPCurves(RunData& run, QelFrFCompositeCurve* current,
                                                 QelFrFCompositeCurve*& pcurves,
                                                 std::vector<int>& map2D) {
  // An answer of 0 with no chain counts as a failure too, since the reduction needs a chain to
  // work on.
  if (QelCurvesImprovementUtilities::ExtractPCurveCCV(
          current, pcurves, _Configuration.GetSoftwareConfiguration()) != 0 ||
      !pcurves) {
    return 5;
  }
  const int code = SendToReduce(pcurves, StepMode::kReduce2D, run.reduceDeformation, true,
                                run.reduced2D, map2D, _ModeReportVertices != 0);
  if (code != 0) return 6;
  if (TraceLevel() >= 2) {
    PrintStepAnalysis("After StepReduceData(HYBRIDE 2D PART)", "After ReportFunctionalVertex",
                      TraceLevel() >= 3, run.reduced2D, 1);
  }
  return 0;
}

/// Merges the histories of the reduced chain and of its reduced p-curves, and checks that both
/// have as many curves as the merged history fuses. 0, or 8, 9, 10 when they do not agree.
int QelCurvesImprovementCx2::MergeHybridHistories(RunData& run, int m,
                                                  const std::vector<int>& map3D,
                                                  const std::vector<int>& map2D,
                                                  std::vector<int>& merged) {
  // Both maps have an entry per curve of the current chain; the listing reads no further.
  const auto covers = [m](const std::vector<int>& map) {
    return static_cast<int>(map.size()) >= m;
  };
  // Tested before the maps are passed on as bare pointers, where their length is no longer known.
  if (!covers(map3D) || !covers(map2D)) return 8;
  const int remaining = RemainingPointsOnOnlyOneReducedCCV(m, map3D.data(), map2D.data(),
                                                           run.reduced3D, run.reduced2D, run.cuts3D,
                                                           run.curves3D, run.cuts2D, run.curves2D);
  if (remaining != 0) return 8;
  // Without a merged map nothing can be counted or applied: the counts below cannot agree.
  const bool mergedOk = MergeHisto(map3D, map2D, merged);
  if (!run.reduced3D) return 9;
  if (!run.reduced2D || !mergedOk) return 10;
  // The first curve counts as one, and a further one is counted for each entry that is not
  // negative and doesn't follow a negative entry other than -2. {1, 0, 3} gives 3; {1, -2, -2, 4}
  // gives 2, because the entries of -2 add nothing themselves.
  run.expectedFused = 1;
  for (int k = 1; k < m; ++k) {
    const int here = merged[k - 1];
    const int next = merged[k];
    if ((here >= 0 || here == -2) && next >= 0) ++run.expectedFused;
  }
  // A cut splits one curve into two, so it adds one to the count of its side: 2 reduced curves and
  // 1 cut match an expected 3. Both sides must reach the same number, or they couldn't be paired
  // in the fusion.
  const int final3D = run.reduced3D->GetNumberOfCurves() + static_cast<int>(run.cuts3D.size());
  const int final2D = run.reduced2D->GetNumberOfCurves() + static_cast<int>(run.cuts2D.size());
  if (final3D != run.expectedFused || final2D != run.expectedFused) {
    QelVyrOutput::GetOut() << " QelCurvesImprovementCx2::Run : ERREUR nbFinalCv3D nbFinalPCv "
                              "nbHybFinalReducedCurveHisto : "
                           << final3D << "  " << final2D << "  " << run.expectedFused << "\n";
    return 10;
  }
  return 0;
}

/// Traces the reduced chain, and its p-curves in hybrid mode.
void QelCurvesImprovementCx2::TraceDataReduction(const RunData& run, bool hybrid) {
  PrintStepAnalysis("After StepDataReduction", "After StepDataReduction", TraceLevel() >= 3,
                    _ResultCCV, 1);
  if (hybrid) {
    PrintStepAnalysis("After StepDataReduction (Hybrid2D)", "After StepDataReduction",
                      TraceLevel() >= 3, run.reduced2D, 1);
  }
}

// Fuses curves within the deformation that is left. Afterwards `run.reduced3D` and `_ResultCCV`
// are the same chain, and in hybrid mode `run.reduced2D` holds the matching p-curves.
int QelCurvesImprovementCx2::RunDataReduction(RunData& run) {
  QelFrFCompositeCurve* current = _ResultCCV;
  // Without a reduction the current chain itself becomes `reduced3D`: two names for one chain,
  // with nothing to delete.
  if (!_DataReduction) {
    RemoveCleanCurveAttributes(current);
    run.reduced3D = current;
    return 0;
  }
  // The larger of the planned share and what the steps left over. With a maximum of 0.1, a share
  // of 0.2 and 0.03 reached, the reduction gets 0.07 instead of 0.02. If the steps used up
  // everything, the planned share still applies.
  run.reduceDeformation =
      std::max(_MaxDeformation * run.reduceShare, _MaxDeformation - _ReachedDeformation);
  const bool hybrid = _HybridMode != 0;
  QelFrFCompositeCurve* pcurves = nullptr;
  // The reduced chains go while the current chain and its p-curves are named as live; those two
  // then go together.
  auto dropAll = [&] {
    _ResultCCV = nullptr;
    if (run.reduced2D) DelMCCCV(_Factory, run.reduced2D, _InputCCV, current, pcurves);
    if (run.reduced3D) DelMCCCV(_Factory, run.reduced3D, _InputCCV, current, pcurves);
    Del2MCCCV(_Factory, current, pcurves, _InputCCV, _InputCCV, nullptr);
  };

  // The chain of p-curves is only a view of the current chain's merged curves: a stage that
  // fails after the reductions releases it alone (the reduced chains go in `DropReducedChains`).
  QelScopeExit releasePCurves([&] {
    if (pcurves && pcurves != run.reduced2D && current) {
      DelMCCCV(_Factory, pcurves, _InputCCV, current, nullptr);
    }
  });
  std::vector<int> map2D;
  if (hybrid) {
    if (const int code = ReduceHybridPCurves(run, current, pcurves, map2D); code != 0) {
      dropAll();
      return code;
    }
  }

  // A localizer outside hybrid mode means the chain itself is reduced as a 2D one. In hybrid mode
  // the p-curves have had their own 2D reduction, so the chain is reduced in 3D.
  const StepMode mode = _Localizer && !hybrid ? StepMode::kReduce2D : StepMode::kReduce3D;
  const bool forceOne = hybrid || (run.c1Hybrid && _ForceCleanOneCurve && run.n == 1);
  std::vector<int> map3D;
  const int code = SendToReduce(current, mode, run.reduceDeformation, forceOne, run.reduced3D,
                                map3D, _ModeReportVertices && !hybrid);
  if (code != 0) {
    // The reduction may have answered the chain of p-curves itself. One of the two names is
    // cleared so that the chain is deleted once.
    if (pcurves == run.reduced2D) pcurves = nullptr;
    dropAll();
    return 7;
  }

  const int m = current->GetNumberOfCurves();
  std::vector<int> merged;
  if (hybrid) {
    if (const int mismatch = MergeHybridHistories(run, m, map3D, map2D, merged); mismatch != 0)
      return mismatch;
  }
  const std::vector<int>& map = hybrid ? merged : map3D;
  // Copied before the update, because a second reduction has to start again from the history of
  // the chain before either reduction.
  const std::vector<int> historyBefore = _CurveHistory;
  UpdateCurveHistory(std::min(m, static_cast<int>(map.size())), map.data());
  if (_Closed) {
    run.reduced3D->SetClosed(1);
    if (hybrid) run.reduced2D->SetClosed(1);
  }
  // Set before the call below, which measures the deformation of `_ResultCCV`.
  _ResultCCV = run.reduced3D;
  // The refits keep within a tenth of the resolution even when given less: beside what the
  // cleaning moved, that tenth alone can take the chain past the maximal deformation.
  if (!hybrid && mode == StepMode::kReduce3D && run.reduceDeformation < run.r0 / 10 &&
      _Level >= QelVyrVersionLevel_CleanCurve_ReducesAgainWithinWhatRemains) {
    ReduceAgainWithinWhatRemains(run, current, forceOne, historyBefore);
  }
  if (TraceLevel() >= 2) TraceDataReduction(run, hybrid);
  SaveStepGeometry("AfterStepDataReduction", _ResultCCV);
  // The p-curves are members of the current chain's merged curves: both go in one deletion.
  if (pcurves == run.reduced2D) pcurves = nullptr;
  // A reduction that changed nothing can return the chain it was given, which is now the result
  // and must not be deleted.
  if (current == _ResultCCV) current = nullptr;
  Del2MCCCV(_Factory, current, pcurves, _InputCCV, _ResultCCV, run.reduced2D);
  return 0;
}

/// The reduction of `cleaned` made again with its refits held to the deformation the reduction
/// was given, when the reduced chain deforms the input by more than the maximal deformation; the
/// nearer of the two chains is kept, with its history and report. `historyBefore` is the history
/// of `cleaned`.
void QelCurvesImprovementCx2::ReduceAgainWithinWhatRemains(RunData& run,
                                                           QelFrFCompositeCurve* cleaned,
                                                           bool forceOne,
                                                           const std::vector<int>& historyBefore) {
  // The second attempt replaces the history, the reduction parameters and the indices, so all
  // three are saved along with the first chain and put back if it wins.
  const double first = MeasureApart();
  // Written as a negation so that a negative measure, or one that isn't a number, also ends here
  // and keeps the first reduction.
  if (!(first > _MaxDeformation)) return;  // within, or not measured
  QelFrFCompositeCurve* former = run.reduced3D;
  const std::vector<int> formerHistory = _CurveHistory;
  const QelRawColldouble formerParameters = _ReductionParameters;
  const QelRawCollint formerIndices = _ReductionIndices;
  QelFrFCompositeCurve* again = nullptr;
  std::vector<int> map;
  const int code = SendToReduce(cleaned, StepMode::kReduce3D, run.reduceDeformation, forceOne,
                                again, map, _ModeReportVertices != 0, true);
  // Stays negative when the second reduction fails, which makes the comparison below choose the
  // first chain.
  double second = -1;
  if (code == 0) {
    // Back to the history before the first reduction: the new map starts from `cleaned`, and
    // applied on top of the first map it would count the fusion twice.
    _CurveHistory = historyBefore;
    UpdateCurveHistory(std::min(cleaned->GetNumberOfCurves(), static_cast<int>(map.size())),
                       map.data());
    if (_Closed) again->SetClosed(1);
    _ResultCCV = again;
    second = MeasureApart();
  }
  // A reduction that refitted nothing may answer the cleaned chain itself, which the caller
  // deletes.
  if (second >= 0 && second < first) {
    run.reduced3D = again;
    if (former != cleaned) DelMCCCV(_Factory, former, _InputCCV, cleaned, again);
    return;
  }
  _ResultCCV = former;
  _CurveHistory = formerHistory;
  _ReductionParameters = formerParameters;
  _ReductionIndices = formerIndices;
  if (again && again != cleaned) DelMCCCV(_Factory, again, _InputCCV, cleaned, former);
}

/// The deformation of the current result as the run measures it, by a measurer of its own: the
/// run's keeps its state.
double QelCurvesImprovementCx2::MeasureApart() {
  // The run's measurer is moved out so that `ComputeDeformation` finds none and can't change it,
  // then moved back. The points of this measure are discarded.
  std::unique_ptr<QelComputeCCVDeformation> kept = std::move(_DeformationMeasurer);
  std::unique_ptr<QelMathSetOfPoints> points;
  const double deformation = ComputeDeformation(points);
  _DeformationMeasurer = std::move(kept);
  return deformation;
}

// ---- Global optimisation ----

namespace {

// `kRaised` ends the run with a code of the caller. `kKept` means the step gave nothing usable
// without raising, and the run goes on with the chain it had.
enum class GlobalStepOutcome { kRaised, kKept, kTaken };

/// Runs one global-optimisation step on `chain`. Its result is taken when it succeeded; otherwise
/// a result of its own goes, and `chain` stays. A raised error is registered with the return
/// manager and stays in `error` for the caller.
GlobalStepOutcome RunGlobalStep(QelCurvesImprovementGlobalOptimization& step,
                                const QelFrFCompositeCurve* chain, const QelGeoFactory* factory,
                                const QelFrFCompositeCurve* input, std::unique_ptr<QelError>& error,
                                QelFrFCompositeCurve*& result) {
  const int code = QelCurvesImprovementCx2::RunStepSafely(step, error);
  result = step.GetResult();
  // The error is tested before the code, so a result that comes with an error is never taken.
  if (error) {
    QelReturnManager manager;
    manager.SetError(*error);
  } else if (code == 0 && result) {
    return GlobalStepOutcome::kTaken;
  }
  // A step may have answered the chain it was given; that one belongs to the caller and stays.
  if (result && result != chain) DelMCCCV(factory, result, input, chain, nullptr);
  result = nullptr;
  return error ? GlobalStepOutcome::kRaised : GlobalStepOutcome::kKept;
}

}  // namespace

/// Sets a global-optimisation step to the run's options, with the deformation still free.
void QelCurvesImprovementCx2::ConfigureGlobalStep(QelCurvesImprovementGlobalOptimization& step,
                                                  RunData& run, double remaining,
                                                  bool mode2D) const {
  step.SetSoftwareConfiguration(_Configuration.GetSoftwareConfiguration());
  step.SetForceLocalOpti3Level(_ForceLocalOpti3Level);
  // The step may move the curves by what is still free, while the allowed deformation set at the
  // end is the whole maximum.
  step.SetStepDeformation(remaining);
  step.Set2DMode(mode2D);
  step.SetFixedData(run.fixedData.get());
  step.SetLevelContToImprove(_LevelContinuityToImprove);
  step.SetG0Threshold(_G0Threshold);
  step.SetG1Threshold(_G1Threshold);
  step.SetG2Threshold(_G2Threshold);
  step.SetStartConstraint(_StartConstraint);
  step.SetEndConstraint(_EndConstraint);
  step.SetClosed(_Closed != 0);
  step.SetC1ToC2Management(0);
  step.SetAllowedDeformation(_MaxDeformation);
}

/// Optimises the chain of p-curves of a hybrid chain, extracted first when there was no data
/// reduction. 0; 11 or 12 when there is no chain of p-curves, 102 when the step raised.
int QelCurvesImprovementCx2::OptimiseHybridPCurves(RunData& run, double remaining,
                                                   std::unique_ptr<QelError>& error) {
  // Leaves the p-curves in `run.reduced2D`, optimised or as they were; a step that fails without
  // raising is not an error here.
  QelFrFCompositeCurve* pcurves = run.reduced2D;
  if (!_DataReduction) {
    if (QelCurvesImprovementUtilities::ExtractPCurveCCV(
            run.reduced3D, pcurves, _Configuration.GetSoftwareConfiguration()) != 0 ||
        !pcurves) {
      return 12;
    }
    // Stored in `run` at once, so that `DropReducedChains` finds the chain if a later stage fails.
    run.reduced2D = pcurves;
  } else if (!pcurves) {
    return 11;
  }
  QelCurvesImprovementGlobalOptimization step(_Factory, pcurves);
  ConfigureGlobalStep(step, run, remaining, true);
  QelFrFCompositeCurve* result = nullptr;
  const GlobalStepOutcome outcome =
      RunGlobalStep(step, pcurves, _Factory, _InputCCV, error, result);
  if (outcome == GlobalStepOutcome::kRaised) return 102;
  if (outcome == GlobalStepOutcome::kTaken) {
    run.reduced2D = result;
    if (pcurves != result) DelMCCCV(_Factory, pcurves, _InputCCV, _ResultCCV, result);
    // No map is applied for this change, so the history no longer describes the curves and the
    // deformation has to be measured without it.
    _GlobalChangedUntracked = true;
  }
  if (TraceLevel() >= 2) {
    PrintStepAnalysis("After StepGlobalOpti (Hybride 2D)", "After StepGlobalOptimisation",
                      TraceLevel() >= 3, run.reduced2D, 1);
  }
  return 0;
}

/// Optimises the reduced chain and follows its history when it can. 0, or 101 when the step
/// raised.
int QelCurvesImprovementCx2::OptimiseReducedChain(RunData& run, double remaining, bool hybrid,
                                                  std::unique_ptr<QelError>& error) {
  QelFrFCompositeCurve* previous = run.reduced3D;
  QelCurvesImprovementGlobalOptimization step(_Factory, previous);
  // The chain is treated as 2D only when it is itself on a localizer; in hybrid mode the 2D side
  // has its own step.
  ConfigureGlobalStep(step, run, remaining, _Localizer && !hybrid);
  QelFrFCompositeCurve* result = nullptr;
  const GlobalStepOutcome outcome =
      RunGlobalStep(step, previous, _Factory, _InputCCV, error, result);
  if (outcome == GlobalStepOutcome::kRaised) return 101;
  if (outcome == GlobalStepOutcome::kTaken) {
    run.reduced3D = result;
    _ResultCCV = result;
    // `run.reduced2D` is named as live because its curves may be used together with the chain
    // being deleted.
    if (previous != result) DelMCCCV(_Factory, previous, _InputCCV, result, run.reduced2D);
    // Below this level the step's map isn't read, and only a hybrid run is marked as changed
    // beyond its history.
    if (run.reductionStable) {
      const std::vector<int> map = step.GetHistory();
      if (!hybrid) {
        UpdateCurveHistory(static_cast<int>(map.size()), map.data());
      } else {
        // The history cannot follow the fused chain: measure it without.
        _GlobalChangedUntracked = true;
      }
    } else if (hybrid) {
      _GlobalChangedUntracked = true;
    }
  }
  if (TraceLevel() >= 2) {
    PrintStepAnalysis("After StepGlobalOpti", "After StepGlobalOptimisation", TraceLevel() >= 3,
                      _ResultCCV, 1);
  }
  return 0;
}

// Spends what remains of the deformation on the whole chain at once. Having nothing left to spend
// is a normal end with code 0.
int QelCurvesImprovementCx2::RunGlobalOptimisation(RunData& run, std::unique_ptr<QelError>& error) {
  _ResultCCV = run.reduced3D;
  BuildFixedData(run.reduced3D, StepMode::kGlobalOptimisation, run.fixedData);
  if (_GlobalOptimization == 0 || run.globalShare <= 0) return 0;
  std::unique_ptr<QelMathSetOfPoints> discarded;
  // A measure that failed (negative) leaves no budget that is known to be free.
  const double measured = ComputeDeformation(discarded);
  // With a maximum of 0.1 and 0.04 measured, 0.06 remains; with 0.12 measured, or a failed
  // measure, it is 0.
  const double remaining = measured < 0 ? 0.0 : std::max(_MaxDeformation - measured, 0.0);
  if (!_Factory) return 100;
  // Less than a tenth of the G0 resolution isn't worth a step: with a resolution of 0.001, a
  // remainder of 0.00005 ends here.
  if (remaining <= run.r0 / 10) return 0;
  const bool hybrid = _HybridMode != 0;
  // The p-curves come first and both steps get the same remainder, since they work on two
  // descriptions of the same curves.
  if (hybrid) {
    if (const int code = OptimiseHybridPCurves(run, remaining, error); code != 0) return code;
  }
  if (const int code = OptimiseReducedChain(run, remaining, hybrid, error); code != 0) return code;
  _ResultCCV = run.reduced3D;
  return 0;
}

// ---- Endings ----

int QelCurvesImprovementCx2::FinishHybrid(RunData& run) {
  // Curves that the hybrid global optimisation changed are measured whatever the history says.
  _MeasuredDeformation = ComputeDeformation(_DeformationPoints);
  // Stays null when no p-curve chain was made, which happens when there was no reduction and the
  // global optimisation did not run; the 3D chain then remains the result.
  QelFrFCompositeCurve* fused = nullptr;
  if (run.reduced2D) {
    const int code = ReportRemPtsAndBuildMC(run.reduced3D, run.cuts3D, run.curves3D, run.reduced2D,
                                            run.cuts2D, run.curves2D, run.reduceDeformation, fused);
    // The cuts are spent whatever the outcome, so they are cleared before the code is tested.
    run.cuts3D.clear();
    run.cuts2D.clear();
    if (code != 0) {
      QelVyrOutput::GetOut() << " QelCurvesImprovementCx2::ReportRemPtsAndBuildMC : erreur " << code
                             << "\n";
      // With no result set, `DropReducedChains` deletes both reduced chains; otherwise it would
      // keep the 3D one.
      _ResultCCV = nullptr;
      return 13;
    }
  }
  // After a reduction a fused chain is required, and its count must match the merged history, or
  // the history would point to the wrong curves.
  if (_DataReduction) {
    if (!fused) return 14;
    if (fused->GetNumberOfCurves() != run.expectedFused) {
      QelVyrOutput::GetOut() << " QelCurvesImprovementCx2::Run : ERREUR "
                                "nbHybFinalReducedCurveHisto nbFinalCCV "
                             << run.expectedFused << "  " << fused->GetNumberOfCurves() << "\n";
      // Its merged curves go; their members are the reduced chains' curves, which stay.
      DelMCCCV(_Factory, fused, _InputCCV, run.reduced3D, run.reduced2D);
      return 15;
    }
  }
  if (fused) {
    _ResultCCV = fused;
    _ResultCurveCount = fused->GetNumberOfCurves();
    // Deleted together and with the fused chain named as live, because its merged curves are made
    // of the reduced chains' curves.
    Del2MCCCV(_Factory, run.reduced3D, run.reduced2D, _InputCCV, _ResultCCV, nullptr);
  }
  if (TraceLevel() >= 2) {
    PrintStepAnalysis("After Fusion2D-3D", "After Fusion2D-3D", TraceLevel() >= 3, _ResultCCV, 1);
  }
  SaveStepGeometry("AfterStepGlobalOpti", _ResultCCV);
  return 0;
}

int QelCurvesImprovementCx2::FinishVertexReport(RunData& /*run*/) {
  // Gives the option back the value it had before `ValidateOptions` switched it on for this mode.
  _DataReduction = 0;
  // Measured before the vertices are reported, while the history still matches the chain.
  _MeasuredDeformation = ComputeDeformation(_DeformationPoints);
  if (ReportVertex(_ResultCCV, _CurveHistory) != 0) {
    QelVyrOutput::GetOut() << "Erreur dans le report de vertex\n";
    return 21;
  }
  if (TraceLevel() >= 2) {
    PrintStepAnalysis("After ReportFunctionalVertex ", "After ReportFunctionalVertex ",
                      TraceLevel() >= 3, _ResultCCV, 1);
  }
  SaveStepGeometry("AfterStepReportVertices", _ResultCCV);
  return 0;
}

int QelCurvesImprovementCx2::CheckFinalGap() {
  // Not applied where small 2D curves are forcibly suppressed, which can widen gaps, nor below
  // this level.
  if (_ForceSuppressSmall2D != 0 || _Level < QelVyrVersionLevel_CleanCurve_C1Hybride) return 0;
  double gapIn = 0;
  double gapOut = 0;
  double g1 = 0;
  double g2 = 0;
  // Only the G0 gaps are compared; `g1` and `g2` merely receive the other values and are
  // overwritten by the second call.
  GetInputContinuityErrors(gapIn, g1, g2);
  GetResultContinuityErrors(gapOut, g1, g2);
  // The result may be worse than the input by less than one resolution: with 0.001 and an input
  // gap of 0.002, a gap of 0.0025 passes and 0.0035 gives code 19.
  if (gapOut >= gapIn + _Factory->GetResolution(0)) {
    QelVyrOutput::GetOut() << "Erreur dans le CleanGeometrique GapG0Out( " << gapOut
                           << " ) > GapG0in ( " << gapIn << " )\n";
    return 19;
  }
  return 0;
}

}  // namespace galvorn
