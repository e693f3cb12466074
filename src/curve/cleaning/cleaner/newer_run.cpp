/*
 * Runs one cleaning of a composite curve: it measures the connections between neighbouring curves,
 * picks those worth improving, cleans them in turn on a working copy and puts rebuilt fixed end
 * curves back. RunOperator takes one of two paths by version level. On both, measures come first,
 * then result arrays, classification, copy, cleaning and restoring, since the later steps read the
 * member arrays and the _CleanedCCV set up before them. When no connection qualifies, the input
 * chain itself becomes the result. Connection c joins curve c to curve c + 1, or the last curve to
 * curve 0 on a closed chain.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "curve/cleaning/cleaner/newer_cleaner.h"
#include "galvorn/curve/cleaning/cleaner/clean_curve_attribute.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/continuity.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/curve_utilities.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/constants.h"

namespace galvorn {

int QelCCVCleanerV2Cx6::Run() { return QelCCVCleanerV2Cxx::Run(); }

int QelCCVCleanerV2Cx6::RunOperator() {
  // A named object, so it lives until the function returns and spans the error clean-up and the
  // final dump as well as the run.
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  int code = 0;
  try {
    code = Level() < QelVyrVersionLevel_CleanCurve_LocalOpti2 ? RunBeforeLocalOpti2()
                                                              : RunFromLocalOpti2();
  } catch (const QelError&) {
    // A fatal error leaves nothing of the run behind and reaches the caller.
    QelVyrOutput::GetOut() << " QelCCVCleanerV2Cx6::Run " << std::endl
                           << "    ==>  Erreur Fatale!!!!!!!!" << std::endl;
    CleanUpAfterError();
    throw;
  }
  // Not reached after a QelError, which the handler rethrows. A nonzero code does not prevent it:
  // the measuring and the dump also follow a run that returned 1, 2 or -1.
  MeasureDeformations();
  if (_RecordMode != kNotRecorded) DumpOutput(QelVyrOutput::GetOut());
  return code;
}

// ---- Classification ----

bool QelCCVCleanerV2Cx6::ClassifyConnection(int c, double curvature) {
  // Grades the connection in nested steps: -1 when the gap is out of tolerance, then 0, 1 and 2,
  // each tried only if the one before held. The grade goes to _Continuities; the answer tells
  // whether an error at a grade reached is large enough to be worth cleaning and that grade is
  // within _LevelContToImprove. A gap above its threshold is thus enough to select a connection,
  // even if its angle is too large for grade 1.
  const bool newer = Level() >= QelVyrVersionLevel_CleanCurve_LocalOpti2;
  const double g0 = _G0Errors[c];
  const double g1 = _G1Errors[c];
  int continuity = -1;
  bool needed = false;
  // With a zero distance tolerance the grade stays -1 and nothing is selected, even for a gap of
  // exactly 0.
  if (g0 <= _DistanceTol && _DistanceTol > 0) {
    continuity = 0;
    // A threshold of 0 selects on the grade alone: the strict comparison would refuse an error of
    // exactly 0, so the equality test lets it in.
    needed = (g0 > _G0MinThreshold || _G0MinThreshold == 0) && _LevelContToImprove >= 0;
    if (g1 <= _AngleTol) {
      continuity = 1;
      needed =
          needed || ((g1 > _G1MinThreshold || _G1MinThreshold == 0) && _LevelContToImprove >= 1);
      // The newer path compares the curvature ratio, the older the curvature difference.
      const bool g2 =
          newer ? curvature >= _RatioCourbure : curvature <= (1 - _RatioCourbure) / _RatioCourbure;
      // (1 - r) / r turns a bound on a ratio into one on a difference: r = 0.8 gives 0.2 / 0.8 =
      // 0.25, and a difference of 0.25 relative to the smaller curvature is a ratio of 1 / 1.25 =
      // 0.8.
      if (g2) {
        continuity = 2;
        // Grade 2 can still leave room for improvement. On the newer path, with _RatioCourbure 0.8
        // and _G2MaxThreshold 0.95, a ratio of 0.9 asks for cleaning and 0.97 does not; a
        // threshold of exactly 1 takes in the whole grade.
        const bool below = newer ? curvature <= _G2MaxThreshold
                                 : curvature >= (1 - _G2MaxThreshold) / _G2MaxThreshold;
        needed = needed || ((below || _G2MaxThreshold == 1.0) && _LevelContToImprove >= 2);
      }
    }
  }
  _Continuities[c] = continuity;
  return needed;
}

// The cleaning works on this copy, so _CCVToClean keeps the curves that RestoreFixedCurve puts
// back. On failure _CleanedCCV is null, which RunBeforeLocalOpti2 tests later.
bool QelCCVCleanerV2Cx6::MakeWorkingCopy(bool withAttributes) {
  _CleanedCCV = QelInternalCreateCompositeCurve(_CCVToClean);
  if (!_CleanedCCV) {
    QelVyrnull();
    return false;
  }
  _CleanedCCV->SetSoftwareConfiguration(_Configuration.GetSoftwareConfiguration());
  if (!withAttributes) return true;
  // Comes before the loop, so that the attributes go on the curves the copy holds after the
  // extraction.
  ExtractCurves(_CleanedCCV);
  for (int k = 0; k < _CleanedCCV->GetNumberOfCurves(); ++k) {
    if (QelCurve* curve = _CleanedCCV->GetCurve(k)) curve->PutAttribute(new QelCleanCurveAttrId());
  }
  return true;
}

// Puts the input curve back at index k with its own limits, orientation and support side. Without
// a rebuilt curve at k it does nothing, and since the flag is cleared at the end a second call has
// no effect.
void QelCCVCleanerV2Cx6::RestoreFixedCurve(int k, bool removeFirst) {
  if (!_NewCurveFlags[k]) return;
  // Must be read before ReplaceCurve: afterwards index k gives the input curve, and the rebuilt
  // one could no longer be removed from the factory.
  const QelCurve* rebuilt = _CleanedCCV->GetCurve(k);
  if (removeFirst) _Factory->Remove(rebuilt, 0);
  const QelCrvLimits limits = _CCVToClean->GetCurveLimits(k);
  _CleanedCCV->ReplaceCurve(_CCVToClean->GetCurve(k), k, _CCVToClean->GetOrientation(k), &limits,
                            _CCVToClean->GetSupportSide(k));
  if (!removeFirst) _Factory->Remove(rebuilt, 0);
  _NewCurveFlags[k] = 0;
  // The two ends of curve k are at 2k and 2k + 1, so curve 3 uses 6 and 7. Their values described
  // the rebuilt curve and no longer hold.
  _EndValues[2 * k] = _EndValues[2 * k + 1] = QeldoubleMax;
}

// A nonzero code from CleanConnection ends here: the callers print it and go on with the next
// connection, so it does not alter the code the run returns.
void QelCCVCleanerV2Cx6::WriteConnectionLegend(int c, int code) const {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << "Warning (non fatal) problem CleanConnection on connection " << c << std::endl;
  out << "Erreur retournee : " << code << std::endl;
  out << "--> Info sur le type d'erreur ..." << std::endl;
  out << "   1   : probleme Extraction PCFromMC" << std::endl;
  out << "   2   : Hybride invalide" << std::endl;
  out << "   3,4 : Probleme d'approx" << std::endl;
  out << "   5   : Norme de la derivee premiere proche de zero" << std::endl;
  out << "   6   : Probleme dans ComputeBSplineCurve !!" << std::endl;
  out << "   7   : Probleme loi de deformation en mode hybride" << std::endl;
  out << "   8   : Probleme dans BuildMergedCurve" << std::endl;
  out << "   666 : Pointeur Nul" << std::endl;
  out << std::endl;
}

// ---- The newer path ----

// Which connections to clean; the working copy comes with the first. False when it could not be
// made.
bool QelCCVCleanerV2Cx6::SelectConnections(int n, int m, const QelRawColldouble& ratios,
                                           std::vector<int>& selected) {
  for (int c = 0; c < m; ++c) {
    // The measure collections are read one position further than the connection index: connection
    // 0 is at position 1. The member arrays such as _G0Errors are read without this shift.
    if (!ClassifyConnection(c, ratios[c + 1])) continue;
    selected.push_back(c);
    // A chain with nothing to clean is never copied, and its _ApproxFlags are not sized here.
    if (selected.size() == 1) {
      if (!MakeWorkingCopy(true)) return false;
      _ApproxFlags.assign(n, 0);
    }
  }
  return true;
}

// Cleans connection c: the gap and the high-curvature ends trimmed, then the connection cleaned
// within a deformation widened to what it needs, at most the by-pass bound.
void QelCCVCleanerV2Cx6::CleanSelectedConnection(int c, int n, int m, double need,
                                                 bool firstCleaned) {
  const int right = c == n - 1 ? 0 : c + 1;
  // CleanConnection takes no tolerance argument, so the widened value is passed through the member
  // and must be put back before the next connection.
  const double tolDeform = _TolDeform;
  TrimConnectionGap(c);
  // A fixed curve is never cut.
  if (!IsFirstCurveFixed(c)) TrimHighCurvatureEnd(c, 0);
  if (!IsSecondCurveFixed(c)) TrimHighCurvatureEnd(right, 1);
  // With a tolerance of 0.02 and a by-pass bound of 0.055, a need of 0.05 asks for 0.06 and gets
  // 0.055, which suffices; a need of 0.1 also gets 0.055 and is reported. The outer maximum keeps
  // the result from falling below the ordinary tolerance when the bound is smaller or 0.
  const double allowed = std::max(std::min(1.2 * need, _AllowByPassMaxDef), _TolDeform);
  _TolDeform = allowed;
  if (need > allowed) {
    QelVyrOutput::GetOut() << "WARNING : INSUFFICIENT ALLOWED DEFORMATION " << allowed
                           << " Needed : " << need << std::endl;
    qelvyrerror();
  }
  MarkCurvesToApproximate(c, right, m, firstCleaned);
  const int code = CleanConnection(c);
  _TolDeform = tolDeform;
  if (code != 0) WriteConnectionLegend(c, code);
}

// Spends on each rebuilt free curve half the deformation it has left, at most ten resolutions,
// on smoothing it.
void QelCCVCleanerV2Cx6::PostOptimise(int n) {
  for (int k = 0; k < n; ++k) {
    // Curves that were not rebuilt have nothing to smooth, and work on a fixed end would be lost
    // when RestoreFixedCurve puts the input curve back.
    if (!_NewCurveFlags[k] || (_FirstIsFixed && k == 0) || (_LastIsFixed && k == n - 1)) {
      continue;
    }
    const double budget = _TolDeform + _TolApprox;
    // With a budget of 0.021, a resolution of 0.001 and a deformation of 0.015, the 0.006 left
    // allows 0.003. With no deformation yet, half is 0.0105 and the cap gives 0.01. A remainder of
    // a tenth of the resolution or less is not worth a pass.
    if (_Deformations[k] < budget - _LengthResolution / 10) {
      double deviation = 0;
      Optimise(k, std::min((budget - _Deformations[k]) / 2, 10 * _LengthResolution), deviation);
    }
  }
}

int QelCCVCleanerV2Cx6::RunFromLocalOpti2() {
  // Unlike the older path, this one tells its failures apart: 1 for a null pointer or a failed
  // copy, -1 for a failed analysis, 2 when the measures could not be kept. 0 covers both a cleaned
  // chain and one with nothing to clean.
  if (!_CCVToClean || !_Factory) {
    QelVyrnull();
    return 1;
  }
  const bool closed = _CCVToClean->IsClosed() == 1;
  const int n = _CCVToClean->GetNumberOfCurves();
  if (n < 2) _CleanedCCV = _CCVToClean;
  const int m = closed ? n : n - 1;
  AllocateMeasures(n);

  ConnectionMeasures measures;
  const int analysed = MeasureConnections(false, true, measures);
  if (analysed == -1) {
    QelCCVCleanerV2Cx6ReturnCode(-1);
    return -1;
  }
  if (!KeepConnectionMeasures(analysed, measures, m, true)) {
    QelCCVCleanerV2Cx6ReturnCode(2);
    return 2;
  }
  const QelRawColldouble& ratios = measures.ratios;
  const QelRawColldouble& needed = measures.needed;
  AllocateResults(n);

  // The selection is finished before any cleaning starts, so the choice of a connection does not
  // depend on what cleaning did to its neighbour.
  std::vector<int> selected;
  if (!SelectConnections(n, m, ratios, selected)) return 1;
  bool firstCleaned = true;
  for (int c : selected) {
    // A skipped connection leaves firstCleaned true, so the first one really cleaned is treated as
    // the first.
    if (IsDegeneratedConnection(c)) continue;
    CleanSelectedConnection(c, n, m, needed[c + 1], firstCleaned);
    firstCleaned = false;
  }

  // Tests the selection, not the work done: if all selected connections turn out degenerate, the
  // result is the working copy and not the input chain.
  if (selected.empty()) {
    _CleanedCCV = _CCVToClean;
    return 0;
  }
  DumpContinuityInfo("Info Before PostOptimization", _CleanedCCV);
  if (_Deformations && _HybridMode2D3D == 0) PostOptimise(n);
  DumpContinuityInfo("Info After  PostOptimization", _CleanedCCV);
  if (_FirstIsFixed) RestoreFixedCurve(0, false);
  if (_LastIsFixed) RestoreFixedCurve(n - 1, false);
  if (_LocalOptimization != 0) AddCleanCurveAttributes();
  return 0;
}

void QelCCVCleanerV2Cx6::MarkCurvesToApproximate(int c, int right, int m, bool first) {
  if (_ApproxFlags.empty()) return;
  if ((_FirstIsFixed && c == 0) || (_LastIsFixed && c == m - 1)) return;
  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  // True when one of the three checks fails; the later ones are not run once one has failed. A
  // null curve counts as passing.
  const auto fails = [&](int k) {
    const QelCurve* curve = _CleanedCCV->GetCurve(k);
    if (!curve) return false;
    const QelCrvLimits limits = _CleanedCCV->GetCurveLimits(k);
    using namespace QelCurvesImprovementUtilities;
    return !(IsSameLimitsAsCurve(configuration, _Factory, curve, limits) &&
             IsCurveWithoutSmallArcs(configuration, _Factory, curve, limits) &&
             IsCurveSmoothAtNodes(configuration, _Factory, curve, limits));
  };
  if (Level() < QelVyrVersionLevel_CleanCurve_OnOffsetAndC1Stability3) {
    _ApproxFlags[right] = fails(c) ? 1 : 0;
    return;
  }
  // Only the first cleaned connection tests its left curve, and if that fails the right one is
  // flagged without being tested. Later connections test the right curve alone and leave the flag
  // of c as it stands.
  bool failed = false;
  if (first) {
    failed = fails(c);
    _ApproxFlags[c] = failed ? 1 : 0;
  }
  _ApproxFlags[right] = failed || fails(right) ? 1 : 0;
}

// ---- The older path ----

int QelCCVCleanerV2Cx6::RunBeforeLocalOpti2() {
  if (!_CCVToClean || !_Factory) {
    QelVyrnull();
    return 0;
  }
  const bool closed = _CCVToClean->IsClosed() == 1;
  const int n = _CCVToClean->GetNumberOfCurves();
  if (n < 2) _CleanedCCV = _CCVToClean;
  const int m = closed ? n : n - 1;
  AllocateMeasures(n);

  ConnectionMeasures measures;
  const int analysed = MeasureConnections(true, _AllowByPassMaxDef > 0, measures);
  if (analysed == -1) return 0;
  if (!KeepConnectionMeasures(analysed, measures, m, false)) return 0;
  AllocateResults(n);

  bool any = false;
  if (Level() >= QelVyrVersionLevel_CleanCurve_NewLengths) {
    any = CleanWithNewLengths(n, m, measures.needed);
  } else {
    any = CleanBeforeNewLengths(m);
  }
  if (!any) {
    _CleanedCCV = _CCVToClean;
    return 0;
  }
  // Reached with a null chain when the helper found work but could not make the copy. It still
  // answers true then, so that this case is not taken for a chain with nothing to clean.
  if (!_CleanedCCV) return 0;
  if (_FirstIsFixed) RestoreFixedCurve(0, true);
  if (_LastIsFixed) RestoreFixedCurve(n - 1, true);
  if (_LocalOptimization != 0) AddCleanCurveAttributes();
  return 0;
}

bool QelCCVCleanerV2Cx6::CleanWithNewLengths(int n, int m, const QelRawColldouble& needed) {
  bool any = false;
  for (int c = 0; c < m; ++c) {
    // Classifies and cleans in the same loop, and passes the curvature difference, which the older
    // test expects, not the ratio.
    if (!ClassifyConnection(c, _G2Deltas[c])) continue;
    if (!any) {
      any = true;
      if (!MakeWorkingCopy(true)) return true;
      if (Level() >= QelVyrVersionLevel_CleanCurve_ActiveSplitByApprox) {
        _ApproxFlags.assign(n, 0);
        for (int k = 0; k < n; ++k) {
          if ((_FirstIsFixed && k == 0) || (_LastIsFixed && k == m && !_CCVToClean->IsClosed())) {
            continue;
          }
          const QelCurve* curve = _CleanedCCV->GetCurve(k);
          if (curve && !QelCurvesImprovementUtilities::IsCurveWithoutSmallArcs(
                           _Configuration.GetSoftwareConfiguration(), _Factory, curve,
                           _CleanedCCV->GetCurveLimits(k))) {
            _ApproxFlags[k] = 1;
          }
        }
      }
    }
    // Placed before the tolerance is widened, so that leaving the iteration here cannot carry a
    // widened _TolDeform on to the next connection.
    if (Level() >= QelVyrVersionLevel_CleanCurve_C1Hybride && IsDegeneratedConnection(c)) continue;
    const double tolDeform = _TolDeform;
    if (_AllowByPassMaxDef > 0 && needed.Size() > c && needed[c + 1] > _TolDeform) {
      // No 20 percent margin here, unlike the newer path: with a tolerance of 0.02 and a bound of
      // 0.03, a need of 0.025 gives 0.025 and a need of 0.05 gives 0.03.
      _TolDeform = std::max(std::min(_AllowByPassMaxDef, needed[c + 1]), _TolDeform);
    }
    if (Level() >= QelVyrVersionLevel_CleanCurve_VeryHighCurvature) {
      if (!IsFirstCurveFixed(c)) TrimHighCurvatureEnd(c, 0);
      if (!IsSecondCurveFixed(c)) TrimHighCurvatureEnd(c == n - 1 ? 0 : c + 1, 1);
    }
    const int code = CleanConnection(c);
    _TolDeform = tolDeform;
    if (code != 0) WriteConnectionLegend(c, code);
  }
  return any;
}

bool QelCCVCleanerV2Cx6::CleanBeforeNewLengths(int m) {
  // The former rule: the cleaning-needed flag from any connection, without the level asked.
  for (int c = 0; c < m; ++c) {
    // Called for the grade it stores; its answer, which depends on _LevelContToImprove, is
    // ignored. This pass only decides whether a copy is made at all.
    ClassifyConnection(c, _G2Deltas[c]);
    const int continuity = _Continuities[c];
    const double g0 = _G0Errors[c], g1 = _G1Errors[c], d = _G2Deltas[c];
    if ((continuity >= 0 && (g0 > _G0MinThreshold || _G0MinThreshold == 0)) ||
        (continuity >= 1 && (g1 > _G1MinThreshold || _G1MinThreshold == 0)) ||
        (continuity >= 2 &&
         (d >= (1 - _G2MaxThreshold) / _G2MaxThreshold || _G2MaxThreshold == 1.0))) {
      _CleaningNeeded = 1;
    }
  }
  if (!_CleaningNeeded) return false;
  if (!MakeWorkingCopy(false)) return true;
  for (int c = 0; c < m; ++c) {
    const int continuity = _Continuities[c];
    // A gap beyond the distance tolerance is left as it is.
    if (continuity == -1) continue;
    const double g0 = _G0Errors[c], g1 = _G1Errors[c], d = _G2Deltas[c];
    const bool clean = (continuity >= 0 && (g0 > _G0MinThreshold || _G0MinThreshold == 0)) ||
                       (continuity >= 1 && (g1 > _G1MinThreshold || _G1MinThreshold == 0)) ||
                       (continuity >= 2 && d <= (1 - _RatioCourbure) / _RatioCourbure) ||
                       _G2MaxThreshold == 1.0;
    if (!clean || IsDegeneratedConnection(c)) continue;
    const int code = CleanConnection(c);
    if (code != 0) WriteConnectionLegend(c, code);
  }
  return true;
}

// ---- Traces ----

void QelCCVCleanerV2Cx6::DumpContinuityInfo(const char* title, const QelFrFCompositeCurve* chain) {
  if (!chain || TraceLevel() < 0) return;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << "****** QelCCVCleanerV2CX6 Info " << title << " ******" << std::endl;
  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  std::unique_ptr<QelCurveGContinuity> analysis(
      QelCreateCurveGContinuity(_Factory, chain, configuration));
  if (!analysis) return;
  analysis->Run();
  const double scale = _Tolerance->GetScale();
  // The gap is divided by the tolerance scale and the angle turned from radians into degrees, so
  // these figures are not in the units of _G0Errors and _G1Errors.
  out << "Continuity " << title << " G0 : " << analysis->GetGlobalG0Error() / scale
      << " G1 : " << analysis->GetGlobalG1Error() * QelRadianToDegree
      << " G2 : " << analysis->GetGlobalG2Error() << std::endl;
  QelCurvesImprovementUtilities::PrintCurveAnalysis(_Factory, chain, configuration, scale / 10,
                                                    TraceLevel() > 2, true);
}

}  // namespace galvorn
