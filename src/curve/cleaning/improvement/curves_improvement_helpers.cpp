/*
 * Supplies the improvement operator with the helpers its steps share: marking what must not move,
 * running a step with its error caught, carrying curve indexes from the input through successive
 * chains, converting curves with inner breaks, reducing data, and writing traces. The conversion
 * and the reduction both begin by building fixed data for the chain they receive. That data
 * depends on the curve history, since marks are given on the input curves while later steps see
 * other chains. The history must therefore be updated after each step that changes a chain, before
 * the next one asks for its marks.
 */
#include <cstdio>
#include <memory>
#include <string>

#include "curve/cleaning/improvement/cleaning_step.h"
#include "curve/cleaning/improvement/curves_improvement_operator.h"
#include "curve/cleaning/improvement/reduce_data_step.h"
#include "galvorn/curve/cleaning/improvement/chain_deletion.h"
#include "galvorn/curve/cleaning/improvement/cleaning_approximation.h"
#include "galvorn/curve/cleaning/improvement/fixed_data.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/curve_utilities.h"
#include "galvorn/platform/analysis/continuity_analysis.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/body.h"

namespace galvorn {

namespace {

/// The sweep level from which a deformation just above five resolutions gets no share.
constexpr short kSweepScaleLevel = QelVyrVersionLevel_Sweep_XScaleStep15;

/// The modes of the conversion of curves with inner breaks.
enum class ConversionMode { k3D = 0, k2D = 1, kHybrid = 2 };

}  // namespace

// ---- Fixed data ----

void QelCurvesImprovementCx2::BuildFixedData(const QelFrFCompositeCurve* chain, StepMode mode,
                                             std::unique_ptr<QelFixedData>& fixedData) {
  // Without a factory `fixedData` stays as it was, so callers must allow for a null pointer.
  if (!_Factory) return;
  fixedData =
      std::make_unique<QelFixedData>(_Factory, chain, _Configuration.GetSoftwareConfiguration());
  if (_FixedPoints) fixedData->SetFixedPoints(_InputCCV, *_FixedPoints, _CurveHistory);
  if (_FixedCurves) fixedData->SetFixedCurves(_InputCCV, *_FixedCurves, _CurveHistory);
  // The comparison is by address: even an identical copy of the input takes the other branch and
  // gets its marks through the history.
  if (chain == _InputCCV) {
    if (_FixedLines > 0 && _FixedCanonics == 0) {
      fixedData->SetFixedLinesAndCanonics(1, _FixedLines);
    } else if ((_FixedCanonics != 0 && _FixedLines > 0) || _FixedCanonics > 0) {
      fixedData->SetFixedLinesAndCanonics(2, _FixedCanonics);
    }
  } else {
    CarryFixedMarks(*fixedData, chain);
  }
  switch (mode) {
    case StepMode::kClean:
      if (_SmallCurvesManagement == 0 || _SmallCurvesManagement == 2) {
        fixedData->FixSmallCurves(_LengthThreshold, _Localizer, _MaxDeformation,
                                  _ForceSuppressSmall2D);
      }
      if (_SmallCurvesManagement == 1 || _SmallCurvesManagement == 2) {
        fixedData->FixDegeneratedCurves(_LengthThreshold);
      }
      if (_FixedTransitions != 0 && _Localizer) fixedData->FixSupportTransitions(_Localizer);
      break;
    case StepMode::kReduce2D:
    case StepMode::kReduce3D:
      if (mode == StepMode::kReduce2D && _Localizer) fixedData->FixSupportTransitions(_Localizer);
      // The thresholds are bounded here, the angle being converted from degrees to radians. A G1
      // threshold of 0.5 is cut to 0.01 degrees, about 1.745e-4 radians; a G2 threshold of 0.5 is
      // raised to 0.98, while 0.99 stays.
      fixedData->FixNonG2Vertices(std::min(_G0Threshold, _Factory->GetResolution(0)),
                                  std::min(_G1Threshold, 0.01) * QelPI / 180,
                                  std::max(_G2Threshold, 0.98));
      break;
    case StepMode::kSmallCurves:
    case StepMode::kC1ToC2:
    case StepMode::kGlobalOptimisation:
      break;
  }
}

// Lines and canonics are recognised on the input curves, whose indexes the history carries over
// to the chain that a later step receives; recognised on that chain, they would mark curves that
// merely stand where the input ones stood.
void QelCurvesImprovementCx2::CarryFixedMarks(QelFixedData& fixedData,
                                              const QelFrFCompositeCurve* chain) const {
  if (!_InputCCV || !chain) return;
  int kind = 0;
  int mode = 0;
  // The same choice as in `BuildFixedData`; the two must change together, or the marks of a curve
  // would differ between the first step and the later ones.
  if (_FixedLines > 0 && _FixedCanonics == 0) {
    kind = 1;
    mode = _FixedLines;
  } else if ((_FixedCanonics != 0 && _FixedLines > 0) || _FixedCanonics > 0) {
    kind = 2;
    mode = _FixedCanonics;
  }
  if (kind == 0) return;
  // A temporary set of marks on the input serves only to find which of its curves are recognised;
  // these are then passed on like curves fixed by the caller, through the history.
  QelFixedData onInput(_Factory, _InputCCV, _Configuration.GetSoftwareConfiguration());
  onInput.SetFixedLinesAndCanonics(kind, mode);
  QelListPtrQelCurve marked;
  for (int j = 0; j < _InputCCV->GetNumberOfCurves(); ++j) {
    if (onInput.GetNbFixedCurve(j) > 0) marked.Append(_InputCCV->GetCurve(j));
  }
  if (!marked.IsEmpty()) fixedData.SetFixedCurves(_InputCCV, marked, _CurveHistory);
}

// ---- Steps ----

int QelCurvesImprovementCx2::RunStepSafely(QelCurvesImprovementOneStep& step,
                                           std::unique_ptr<QelError>& error) {
  error.reset();
  try {
    return step.Run();
  } catch (const QelError& raised) {
    // The caught object ends with this handler, so a copy is kept for the caller. A step may
    // answer 1 by itself too; only a non-null `error` shows that it raised.
    error = raised.Clone();
    return 1;
  }
}

int QelCurvesImprovementCx2::UpdateCurveHistory(int count, const int* map) {
  if (!_InputCCV || !map) {
    QelVyrnull();
    return 0;
  }
  // Walks two numberings at once: j runs over the input curves, k over the curves of the chain the
  // step received, and k advances only for input curves still present in it. With history {0, -1,
  // 0} and map {0, 2}, curve 1 takes entry 0 and stays 0, curve 2 is skipped, and curve 3 takes
  // entry 2, equal to k + 1, and becomes 3.
  const int n = static_cast<int>(_CurveHistory.size());
  int k = 0;
  if (_Level >= QelVyrVersionLevel_CleanCurve_CleanClosure) {
    for (int j = 1; j <= n; ++j) {
      int& h = _CurveHistory[j - 1];
      // An entry that is neither 0 nor its own number belongs to a curve that no longer stands in
      // the chain, so it must not use up a map entry.
      if (h != 0 && h != j) continue;
      if (k >= count) continue;
      const int f = map[k];
      if (f == k + 1) {
        h = j;
      } else if (f == -1 || f == -2) {
        h = f;
      } else if (f >= 1 && f <= k) {
        h = j - 1 + f - (k + 1);
      }
      ++k;
    }
  } else {
    for (int j = 1; j <= n && k < count; ++j) {
      int& h = _CurveHistory[j - 1];
      if (h < 0) continue;
      const int f = map[k];
      if (f == k + 1) {
        h = j;
      } else if (f == -1 || f == -2) {
        h = f;
      } else if (f != 0) {
        // Below that level a curve that refers to another one is not supported. The update stops
        // here, with the earlier entries already changed.
        return 1;
      }
      ++k;
    }
  }
  // Fewer matches than `count` means that the step's chain had more curves than the history still
  // knows, so some map entries were given to no input curve.
  if (k == count) return 0;
  QelVyrOutput::GetOut() << "Warning ! Geometric Historic could be unsuable\n";
  return 2;
}

double QelCurvesImprovementCx2::GetGlobalOptimizationShare() const {
  if (!_Factory) {
    QelVyrnull();
    return 0;
  }
  const double r = _Factory->GetResolution(0);
  const double d = _MaxDeformation;
  // A deformation above five resolutions by no more than the zero length is reported. From the
  // sweep level on it gets no share; below that level it goes on to the ramp, where its share is
  // close to 0.
  if (d > 5 * r && d <= 5 * r + _Tolerance->GetZeroLength()) {
    qelvyrerror();
    if (_Level >= kSweepScaleLevel) return 0;
  }
  // The share grows in two linear ramps that meet at their ends. With r = 0.001, d = 0.005 gives
  // 0, 0.0075 gives 0.1, 0.01 gives 0.2, 0.03 gives about 0.433, and from 0.05 on it stays at two
  // thirds.
  if (d <= 5 * r) return 0;
  if (d <= 10 * r) return 0.2 * (d - 5 * r) / (10 * r - 5 * r);
  if (d <= 50 * r) return 0.2 + 0.4666666666666666 * (d - 10 * r) / (50 * r - 10 * r);
  return 0.6666666666666666;
}

// ---- Conversion of curves with inner breaks ----

// A conversion that stops releases its copy with the curves it had converted so far; those of the
// input and of the converted chain stay.
void QelCurvesImprovementCx2::DropCopy(QelFrFCompositeCurve*& copy,
                                       const QelFrFCompositeCurve* chain) const {
  // The curves are released before the chain, since it is through the chain that they are found.
  // When there is no input chain, `chain` takes its place as the one to keep.
  QelCurvesImprovementUtilities::DelMCCCV(_Factory, copy, _InputCCV ? _InputCCV : chain, chain,
                                          nullptr);
  Remove(copy);
}

QelFrFCompositeCurve* QelCurvesImprovementCx2::C1ToC2(const QelFrFCompositeCurve* chain,
                                                      double tolerance, int& changed) {
  changed = 0;
  if (!chain) return nullptr;
  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  QelFrFCompositeCurve* copy = CreateCompositeCurve(chain);
  if (!copy) return nullptr;
  copy->SetSoftwareConfiguration(configuration);
  // An unchanged copy, not null, so that the caller can go on with it as with a converted chain.
  if (!QelVyrC1ModelerIsActive(_Factory)) return copy;

  std::unique_ptr<QelFixedData> fixedData;
  BuildFixedData(chain, StepMode::kC1ToC2, fixedData);
  const int n = copy->GetNumberOfCurves();
  std::vector<int> map(n, 0);
  ConversionMode conversion = ConversionMode::k3D;
  // Without a localizer the conversion is in space, whatever the hybrid mode says.
  if (_Localizer) conversion = _HybridMode ? ConversionMode::kHybrid : ConversionMode::k2D;

  for (int i = 0; i < n; ++i) {
    QelCurve* curve = copy->GetCurve(i);
    const QelCrvLimits limits = copy->GetCurveLimits(i);
    int orientation = copy->GetOrientation(i);
    int discontinuities = 0;
    // With the management off the count stays 0, so no curve is converted and the copy comes back
    // with its original curves.
    if (_C1ToC2Management != 0) {
      const std::unique_ptr<QelCrvContAnalysis> analysis(
          QelCreateCrvContAnalysis(configuration, curve, limits));
      if (analysis) {
        analysis->SetOrder(2);
        if (conversion == ConversionMode::k2D) analysis->SetParametricAnalysis();
        if (analysis->Run() != 0) {
          // A curve that cannot be analysed gives up the whole chain, including the conversions
          // already made in the copy.
          DropCopy(copy, chain);
          return nullptr;
        }
        discontinuities = analysis->GetNumberOfDiscontinuities();
      }
    }
    const bool fixed = fixedData && fixedData->GetNbFixedCurve(i) > 0;
    if (fixed || discontinuities == 0) continue;

    QelVyrOutput& out = QelVyrOutput::GetOut();
    try {
      if (TraceLevel() >= 0) {
        out << "*-*-*-*-* CnTOC2 For Curve : " << curve->GetPersistentTag() << " *-*-*-*-*\n";
      }
      QelCurve* converted = nullptr;
      QelCrvLimits convertedLimits;
      double deviation = 0;
      const int code = QelCurvesImprovementUtilities::Approx(
          configuration, _Factory, curve, limits, orientation, tolerance, _MaxDegree,
          static_cast<int>(conversion), _ForceLocalOpti3Level, converted, convertedLimits,
          deviation, 1);
      // A code of 0 is not enough: the approximation may also answer the curve it was given, and
      // then there is nothing to replace.
      if (code == 0 && converted && converted != curve) {
        if (TraceLevel() >= 0) {
          out << "-----> CnTOC2 Replace by Curve : " << converted->GetPersistentTag()
              << " ... Ended *-*-*-*-*-*-*-*-*-*-*-*-\n";
        }
        if (copy->ReplaceCurve(converted, i, orientation, &convertedLimits) == 1) {
          map[i] = i + 1;
          changed = 1;
        } else {
          // The chain did not take the new curve, so nobody else would release it; the old one
          // stays in place and its map entry remains 0.
          QelCurvesImprovementUtilities::MiniDelMergeCurve(_Factory, converted, curve, curve,
                                                           nullptr);
        }
      }
    } catch (const QelError&) {
      out << "Error In C1ToC2 \n";
      DropCopy(copy, chain);
      throw;
    }
  }
  // Reached only when the loop has passed all curves, so a conversion that stops leaves the
  // history as it was.
  UpdateCurveHistory(n, map.data());
  return copy;
}

// ---- Data reduction ----

int QelCurvesImprovementCx2::SendToReduce(QelFrFCompositeCurve* chain, StepMode mode,
                                          double deformation, bool forceOneCurve,
                                          QelFrFCompositeCurve*& result, std::vector<int>& map,
                                          bool vertexReport, bool withinDeformation) {
  if (!chain || (mode != StepMode::kReduce2D && mode != StepMode::kReduce3D)) return 1;
  // The step keeps only a raw pointer to these marks. Declared before the step, they are destroyed
  // after it.
  std::unique_ptr<QelFixedData> fixedData;
  BuildFixedData(chain, mode, fixedData);
  QelCurvesImprovementReduceData step(_Factory, chain);
  step.SetSoftwareConfiguration(_Configuration.GetSoftwareConfiguration());
  step.SetForceLocalOpti3Level(_ForceLocalOpti3Level);
  step.SetFixedData(fixedData.get());
  step.SetStepDeformation(deformation);
  step.SetMaxDegree(_MaxDegree);
  step.SetC3Cutting(_C3Cutting != 0);
  step.SetC3Threshold(_C3Threshold);
  step.SetC1ToC2Management(0);
  step.SetAllowedDeformation(_MaxDeformation);
  if (vertexReport) step.SetModeReportVertices(true);
  SaveStepGeometry(mode == StepMode::kReduce2D ? "SendToReduce2D" : "SendToReduce3D", chain);
  step.SetMode2D(mode == StepMode::kReduce2D);
  step.SetForceOneCurve(forceOneCurve);
  step.SetFitWithinStepDeformation(withinDeformation);
  step.SetGlobalOptimization(_GlobalOptimization);
  // A closed chain has no free ends, so both get constraint 2 in place of the requested ones.
  step.SetStartConstraint(_Closed ? 2 : _StartConstraint);
  step.SetEndConstraint(_Closed ? 2 : _EndConstraint);

  if (step.Run() != 0) {
    if (QelFrFCompositeCurve* partial = step.GetResult(); partial && partial != chain) {
      // A failed step may leave a partial chain. Its curves are released except those it shares
      // with the input, the chain received or the current result.
      QelCurvesImprovementUtilities::DelMCCCV(_Factory, partial, _InputCCV, chain, _ResultCCV);
    }
    return 2;
  }
  result = step.GetResult();
  if (!result) return 3;
  map = step.GetHistory();
  if (vertexReport) step.GetReportLists(_ReductionParameters, _ReductionIndices);
  // `result` is already set at this point, so code 4 differs from codes 1 to 3, which leave the
  // caller's pointer unassigned or null.
  if (map.empty()) return 4;
  return 0;
}

// ---- Traces ----

void QelCurvesImprovementCx2::PrintStepAnalysis(const char* title, const char* subtitle,
                                                int verbose, const QelFrFCompositeCurve* chain,
                                                int which) {
  if (!chain) return;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << "****************" << title << "**********************\n";
  double g0 = 0;
  double g1 = 0;
  double g2 = 1;
  if (which == 0) {
    GetInputContinuityErrors(g0, g1, g2);
  } else {
    GetResultContinuityErrors(g0, g1, g2);
  }
  // G0 is a length and is divided by the scale, which makes traces of models of different scales
  // comparable; G1 and G2 are printed as they are.
  out << "Continuity " << subtitle << " G0 : " << g0 / Scale() << " G1 : " << g1 << " G2 : " << g2
      << "\n";
  QelCurvesImprovementUtilities::PrintCurveAnalysis(_Factory, chain,
                                                    _Configuration.GetSoftwareConfiguration(),
                                                    _LengthThreshold, verbose != 0, true);
}

namespace {

/// The run's debug save, looked up once per process.
const QelCX_NVyr* RunSave() {
  // A save that is switched on after the first call goes unnoticed, unlike the one for single
  // steps, which is looked up at each call.
  static const QelCX_NVyr* const save = QelCX_NVyr::GetDebug("CleanCurveGeo");
  return save;
}

}  // namespace

int QelCurvesImprovementCx2::SaveStepGeometry(const char* label,
                                              const QelFrFCompositeCurve* chain) const {
  const QelCX_NVyr* save = QelCX_NVyr::GetDebug("CleanCurveGeoSteps");
  if (!save || !chain) return 0;
  // The save keeps what it needs: the body made for it leaves the factory afterwards.
  const QelTemporary<QelBody> body(chain->CreateDebugBody());
  if (!body) return 0;
  char name[256];
  // The tag of the temporary body keeps the names of successive steps apart; a label too long for
  // the buffer is cut, not written past its end.
  std::snprintf(name, sizeof name, "CleanCurveGeo-%d-%s",
                static_cast<int>(body->GetPersistentTag()), label);
  save->Save(QelList<QelGeometry*>{body.Get()}, name);
  return 0;
}

void QelCurvesImprovementCx2::SaveRunGeometry() const {
  const QelCX_NVyr* save = RunSave();
  if (!save || !_InputCCV) return;
  const QelTemporary<QelBody> input(_InputCCV->CreateDebugBody());
  if (!input) return;
  const QelTemporary<QelBody> result(_ResultCCV ? _ResultCCV->CreateDebugBody() : nullptr);
  const std::string tag = std::to_string(input->GetPersistentTag());
  if (result) {
    save->Save(QelList<QelGeometry*>{input.Get(), result.Get()},
               ("CleanCurveGeoIO-" + tag).c_str());
  } else {
    save->Save(QelList<QelGeometry*>{input.Get()}, ("CleanCurveGeoI-" + tag).c_str());
  }
}

}  // namespace galvorn
