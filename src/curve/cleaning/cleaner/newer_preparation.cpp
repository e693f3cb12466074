/*
 * Turns the curves of a chain into NURBS curves, reads the points and derivatives at their ends,
 * trims them where they meet or bend too sharply, and optimises their continuity. Most of this
 * goes through _CleanedCCV: a method takes a curve, its limits and its orientation by index,
 * builds a replacement with _Factory and puts it back at the same index. _NewCurveFlags marks the
 * entries that preparation has already replaced, so that a later preparation knows which curves it
 * may remove. Trimming changes limits and leaves the curves themselves alone. Results are integer
 * codes, where 0 also covers the case in which nothing had to be done.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "curve/cleaning/cleaner/newer_cleaner.h"
#include "galvorn/curve/cleaning/improvement/cleaning_approximation.h"
#include "galvorn/curve/composite/compensated.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/curve_utilities.h"
#include "galvorn/curve/composite/hybrid_curves.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/multiform/optimise_continuity.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/multiform.h"

namespace galvorn {

using QelCurvesImprovementUtilities::CompensatedSquareNorm;

// ---- Curve ends ----

int QelCCVCleanerV2Cx6::ComputeCurvatureVector(const QelMathVector& first,
                                               const QelMathVector& second,
                                               QelMathVector& curvature) const {
  // With first and second as the derivatives r' and r'', the result is the curvature vector: its
  // length is the curvature and it points to the centre of the osculating circle. For r' = (2,0,0)
  // and r'' = (0,4,0), the inner part is (0,0,8) / 8 = (0,0,1), and its cross product with (1,0,0)
  // gives (0,1,0), so the curvature is 1.
  const double norm = first.Norm();
  // The norm is a divisor below, so a near-zero first derivative is refused here, and curvature
  // keeps whatever value the caller gave it.
  if (norm <= _Tolerance->GetZeroRatio()) {
    QelCCVCleanerV2Cx6ReturnCode(1);
    return 1;
  }
  curvature = (first.Cross(second) / (norm * norm * norm)).Cross(first / norm);
  return 0;
}

// Fills record with the point and first two derivatives at a connection; side 0 stands for the end
// of curve i in the chain and other values for its start. Answers -666 without a curve and 5 for a
// vanishing tangent. In the latter case the point and first derivative have already been written,
// so a caller must test the code before using the record.
int QelCCVCleanerV2Cx6::ComputeInputConstraints(const QelCurve* curve, const QelCrvParam& param,
                                                int i, int side,
                                                QelCCVCleanerV2Cx6PFS& record) const {
  if (!curve) return -666;
  // Below this level the point and tangent come from the chain, by index, while the second
  // derivative comes from the curve at param. The two agree only if param is the matching end of
  // curve i.
  if (Level() < QelVyrVersionLevel_CleanCurve_StabilityImprovement2) {
    if (!_CleanedCCV) return -666;
    record._Pt = side == 0 ? _CleanedCCV->GetEndPoint(i) : _CleanedCCV->GetStartPoint(i);
    record._FirstDer = side == 0 ? _CleanedCCV->GetEndTangent(i) : _CleanedCCV->GetStartTangent(i);
    if (record._FirstDer.Norm() <= _Tolerance->GetZeroRatio()) return 5;
    record._SndDer = curve->EvalSecondDeriv(param);
    return 0;
  }
  QelCrvEvalLocal local;
  if (Level() < QelVyrVersionLevel_CleanCurve_OnOffsetAndC1Stability3) {
    curve->Eval(param, QelCrvEvalCommand::EvalUpToSecondDerivative, local);
  } else {
    // The last argument picks the side of param, -1 for the curve before the connection and +1 for
    // the one after. This matters where param sits on a break and the derivatives differ from one
    // side to the other.
    QelCurvesImprovementUtilities::EvalCurveOnSide(
        _Configuration.GetSoftwareConfiguration(), curve, param,
        QelCrvEvalCommand::EvalUpToSecondDerivative, local, side == 0 ? -1 : 1);
  }
  record._Pt = local.GetPoint();
  record._FirstDer = local.GetFirstDeriv();
  record._SndDer = local.GetSecondDeriv();
  // This compares a squared norm with a squared threshold, so _SquaredEpsilon must not be swapped
  // for a plain length tolerance.
  if (CompensatedSquareNorm(record._FirstDer) <= _SquaredEpsilon) return 5;
  return 0;
}

// ---- Preparation ----

int QelCCVCleanerV2Cx6::PrepareCurve(int i, double tolerance, QelCurve*& curve, int& orientation,
                                     double& deviation, int& hybridDone, QelCurve*& curve3D,
                                     QelPCurve*& pcurve, double& mergeTolerance) {
  // Readies curve i for the cleaning. On success curve is the one now held in the chain, which may
  // be new, so a caller must drop older pointers to it. Codes: -666 for missing data, 1 and 2 from
  // the hybrid part, 3 when an approximation fails, 4 when it yields no curve, and 666 when
  // turning a reversed curve fails.
  if (!_CCVToClean || !_Factory || !_CleanedCCV || !curve) {
    if (TraceLevel() >= 0) QelCCVCleanerV2Cx6ReturnCode(-666);
    return -666;
  }
  const int curveFlag = _CCVToClean->GetSupportSide(i);
  // The outputs are reset before the hybrid step, which may return or go on without setting them.
  curve3D = nullptr;
  pcurve = nullptr;
  mergeTolerance = 0;
  deviation = 0;
  hybridDone = 0;

  if (_HybridMode2D3D != 0) {
    const int hybrid = PrepareHybrid(i, tolerance, curve, orientation, hybridDone, curve3D, pcurve,
                                     mergeTolerance);
    if (hybrid != kPrepareGoesOn) return hybrid;
  }

  const QelCrvLimits limits = _CleanedCCV->GetCurveLimits(i);
  // An empty _ApproxFlags means that no approximation is forced. Otherwise the entry is a one-time
  // request, cleared below once an approximation has succeeded.
  const bool force = !_ApproxFlags.empty() && _ApproxFlags[i] != 0;
  const bool in2D = _2DRepresentationToImprove;
  bool need = in2D ? !curve->IsATypeOf(QelPNurbsType) : !curve->IsATypeOf(QelNurbsCurveType);
  if (!need && Level() >= QelVyrVersionLevel_CleanCurve_ApproxGeneralised) {
    // The casts rely on need being false, which proves the curve has the type tested just above.
    // From this level on a rational curve is approximated as well; below it, a rational curve
    // already of the right type passes as it is.
    need = in2D ? static_cast<const QelPNurbs*>(curve)->IsRational()
                : static_cast<const QelNurbsCurve*>(curve)->IsRational();
  }
  const bool c1Case = _C1ToC2Management != 0 && QelVyrC1ModelerIsActive(_Factory);
  if (force || need || c1Case) {
    // Set before the call so that -1 does not read as a measured deviation of 0.
    deviation = -1;
    QelCurve* approximated = nullptr;
    QelCrvLimits approximatedLimits;
    const int code = QelCurvesImprovementUtilities::Approx(
        _Configuration.GetSoftwareConfiguration(), _Factory, curve, limits, orientation, tolerance,
        _MaxDegree,
        in2D ? QelCurvesImprovementUtilities::kCurveOnSurface
             : QelCurvesImprovementUtilities::kCurveIn3D,
        _ForceLocalOpti3Level, approximated, approximatedLimits, deviation, c1Case ? 1 : 0);
    if (code != 0) return 3;
    if (!approximated) return 4;
    if (!_ApproxFlags.empty()) _ApproxFlags[i] = 0;
    // In hybrid mode the entry is left alone, because PrepareHybrid stores the deviation of the 3D
    // approximation there.
    if (_HybridMode2D3D == 0) _ApproxDeviations[i] = deviation;
    if (TraceLevel() >= 1) {
      QelVyrOutput::GetOut() << "Approx : #" << curve->GetPersistentTag() << " by #"
                             << approximated->GetPersistentTag() << std::endl;
    }
    // The approximation may answer its own input: then nothing is replaced or removed.
    if (approximated == curve) return 0;
    // The chain is switched to the new curve before the old one is removed, so it does not refer
    // to a removed curve. The old one is removed only if an earlier preparation put it there; a
    // curve with a clear flag stays in the factory. Setting the flag afterwards lets a later
    // replacement remove this one.
    _CleanedCCV->ReplaceCurve(approximated, i, orientation, &approximatedLimits, curveFlag);
    if (_NewCurveFlags[i]) _Factory->Remove(curve, 0);
    _NewCurveFlags[i] = 1;
    curve = approximated;
    return 0;
  }
  // A curve that needs no approximation is kept unless it runs against the chain, in which case it
  // is rebuilt in the other direction.
  if (orientation != -1) return 0;
  return ReplaceByPiece(i, curve, limits, orientation, curveFlag);
}

// The hybrid mode's part of the preparation: a merged curve's 3D curve, p-curve and tolerance,
// or a curve not yet hybrid approximated in 3D first. `kPrepareGoesOn` when the preparation goes
// on, else its answer (0 with `hybridDone` when the merged curve already has its p-curve).
int QelCCVCleanerV2Cx6::PrepareHybrid(int i, double tolerance, QelCurve*& curve, int orientation,
                                      int& hybridDone, QelCurve*& curve3D, QelPCurve*& pcurve,
                                      double& mergeTolerance) {
  // Hybrid work needs both the 2D representation and local optimisation; without either, the mode
  // is refused with 2 before the curve is touched.
  if (!_2DRepresentationToImprove || _LocalOptimization == 0) {
    QelVyrOutput::GetOut()
        << " QelCCVCleanerV2Cx6::CleanConnection : utilisation INVALIDE du mode hybride sur "
           "courbe 1"
        << std::endl;
    return 2;
  }
  if (curve->IsATypeOf(QelMergedCurveType)) {
    if (ReadMergedCurve(curve, curve3D, pcurve, mergeTolerance) != 0) return 1;
    // A merged curve that has its p-curve is complete, and hybridDone tells the caller why the
    // chain was left unchanged. Without a p-curve the ordinary preparation goes on with curve3D
    // still null.
    if (pcurve) {
      hybridDone = 1;
      return 0;
    }
    return kPrepareGoesOn;
  }
  // A curve that is not yet a hybrid is approximated first.
  _ApproxDeviations[i] = -1;
  // The result goes to curve3D and not into the chain, so the ordinary preparation that follows
  // still starts from the original curve and can make the 2D form from it.
  const QelCrvLimits limits = _CleanedCCV->GetCurveLimits(i);
  int copied = orientation;
  QelCrvLimits approximatedLimits;
  const int code = QelCurvesImprovementUtilities::Approx(
      _Configuration.GetSoftwareConfiguration(), _Factory, curve, limits, copied, tolerance,
      _MaxDegree, QelCurvesImprovementUtilities::kCurveIn3D, _ForceLocalOpti3Level, curve3D,
      approximatedLimits, _ApproxDeviations[i], 0);
  if (code != 0) return 3;
  if (!curve3D) return 4;
  return kPrepareGoesOn;
}

// Answers 1 when the extraction fails and 0 otherwise, even if there is no p-curve. In that last
// case curve3D and mergeTolerance are not written, so the caller must have set them and must test
// pcurve. The cast needs a merged curve, which PrepareHybrid checks before calling.
int QelCCVCleanerV2Cx6::ReadMergedCurve(const QelCurve* curve, QelCurve*& curve3D,
                                        QelPCurve*& pcurve, double& mergeTolerance) const {
  pcurve = nullptr;
  if (QelCurvesImprovementUtilities::ExtractPCurveFromMergedCurve(curve, pcurve) != 0) return 1;
  if (!pcurve) return 0;
  const auto* merged = static_cast<const QelMergedCurve*>(curve);
  curve3D = merged->GetRefCurve();
  mergeTolerance = merged->GetGap();
  return 0;
}

// Rebuilds curve i as a NURBS curve or p-curve from its multiform, inverted when orientation is
// -1, and leaves orientation at 1. If the conversion yields nothing, it answers 666 with the
// chain, the flags and the caller's curve unchanged.
int QelCCVCleanerV2Cx6::ReplaceByPiece(int i, QelCurve*& curve, const QelCrvLimits& limits,
                                       int& orientation, int curveFlag) {
  // A reversed curve is turned, exactly, to run in the chain's direction.
  QelMathNurbsMultiForm multiForm(_Configuration.GetSoftwareConfiguration(), curve, &limits,
                                  _Tolerance);
  const bool reversed = orientation == -1;
  if (reversed) multiForm.Invert();
  QelCurve* turned = nullptr;
  if (_2DRepresentationToImprove) {
    // The new p-curve must lie on the same support surface as the old one, since its 2D
    // coordinates have meaning on that surface alone.
    turned =
        multiForm.ConvertToPNurbs(_Factory, static_cast<const QelPCurve*>(curve)->GetSupport());
  } else {
    turned = multiForm.ConvertToNurbsCurve(_Factory);
  }
  if (!turned) {
    QelVyrnull();
    return 666;
  }
  // Inverting keeps the range: the old limits map to first + last - t.
  const double low = limits.GetLowValue(), high = limits.GetHighValue();
  // Parameters are created by the curve they are used with, so the limits are made anew on the
  // turned curve from the old numeric values.
  const QelCrvLimits turnedLimits(turned->CreateParam(low), turned->CreateParam(high), 1);
  const bool wasNew = _NewCurveFlags[i] != 0;
  _CleanedCCV->ReplaceCurve(turned, i, 1, &turnedLimits, curveFlag);
  if (wasNew) _Factory->Remove(curve, 0);
  _NewCurveFlags[i] = 1;
  curve = turned;
  orientation = 1;
  return 0;
}

// Replaces merged curves in the given chain by their p-curve or their 3D reference curve,
// according to the representation being improved. An entry that cannot be extracted or does not
// fit is skipped. A null entry stops the loop with 10, and the replacements made before it remain.
int QelCCVCleanerV2Cx6::ExtractCurves(QelFrFCompositeCurve* chain) {
  if (!chain) return 666;
  // An extracted curve must meet both old end points within half the resolution: with a resolution
  // of 0.001, an end that is 0.0006 away keeps the merged curve in place.
  const double tolerance = _LengthResolution / 2;
  int replaced = 0;
  for (int k = 0; k < chain->GetNumberOfCurves(); ++k) {
    QelCurve* curve = chain->GetCurve(k);
    if (!curve) return 10;
    if (!curve->IsATypeOf(QelMergedCurveType)) continue;
    const auto* merged = static_cast<const QelMergedCurve*>(curve);
    QelCurve* extracted = nullptr;
    if (_2DRepresentationToImprove) {
      QelPCurve* pcurve = nullptr;
      if (QelCurvesImprovementUtilities::ExtractPCurveFromMergedCurve(curve, pcurve) != 0) continue;
      extracted = pcurve;
    } else {
      extracted = merged->GetRefCurve();
    }
    if (!extracted) continue;
    const QelCrvLimits limits = chain->GetCurveLimits(k);
    const QelMathPoint start = curve->EvalPoint(limits.GetLow());
    const QelMathPoint end = curve->EvalPoint(limits.GetHigh());
    QelCrvParam onStart, onEnd;
    // The extracted curve may be parametrised differently from the merged one, so its limits are
    // found by projecting the old end points rather than by copying parameters.
    extracted->GetParam(start, onStart);
    extracted->GetParam(end, onEnd);
    const bool reversed = onEnd.GetParam() < onStart.GetParam();
    const QelCrvLimits extractedLimits(onStart, onEnd, 1);
    // If the start falls at 0.8 and the end at 0.2, the extracted curve runs the other way, and an
    // orientation of 1 becomes -1 so that the chain is still followed in the same direction.
    const int orientation = reversed ? -chain->GetOrientation(k) : chain->GetOrientation(k);
    const QelMathPoint a = extracted->EvalPoint(onStart);
    const QelMathPoint b = extracted->EvalPoint(onEnd);
    if ((a - start).Norm() > tolerance || (b - end).Norm() > tolerance) continue;
    chain->ReplaceCurve(extracted, k, orientation, &extractedLimits, chain->GetSupportSide(k));
    ++replaced;
  }
  if (replaced > 0) QelVyrOutput::GetOut() << "Extracted Curves : " << replaced << std::endl;
  return 0;
}

// ---- Trimming ----

/// The working data of the trimming of one connection: the curve before it (a) and after it (b).
struct QelCCVCleanerV2Cx6Trim {
  // Indices in the chain; j is i + 1, or 0 after the last curve.
  int i = 0, j = 0;
  QelCurve* a = nullptr;
  QelCurve* b = nullptr;
  QelCrvLimits limitsA, limitsB;
  int oa = 1, ob = 1;  // orientations in the chain
  // Whether each curve may be shortened: cleared for a curve held fixed at an end of the chain and
  // for one that is too short.
  bool moveA = false, moveB = false;
  // The operators are owned here, while a and b are plain pointers to curves of the chain. onA
  // projects onto a, and onB onto b.
  std::unique_ptr<QelDistanceMinPtCrv> onA, onB;
  std::unique_ptr<QelCrvLengths> lengthA, lengthB;
  double la = 0, lb = 0;  // the lengths of the two curves within their limits
  QelCrvParam ta, tb;     // the feet of the other curve's end on each curve
  double da = 0, db = 0;  // the length from each foot to the connection
};

/// Makes the distance and length operators of the two curves. False when one is missing.
bool QelCCVCleanerV2Cx6::MakeTrimOperators(QelCCVCleanerV2Cx6Trim& trim, const QelMathPoint& endA,
                                           const QelMathPoint& startB) const {
  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  // The points are crossed: the start of b is projected onto a, and the end of a onto b.
  trim.onA.reset(QelCreateDistanceMin(_Factory, configuration, startB, trim.a, QelSkillAdvanced));
  trim.onB.reset(QelCreateDistanceMin(_Factory, configuration, endA, trim.b, QelSkillAdvanced));
  trim.lengthA.reset(
      QelCurvesImprovementUtilities::CreateCrvLengthsOperator(configuration, trim.a, trim.limitsA));
  trim.lengthB.reset(
      QelCurvesImprovementUtilities::CreateCrvLengthsOperator(configuration, trim.b, trim.limitsB));
  return trim.onA && trim.onB && trim.lengthA && trim.lengthB;
}

/// Projects each curve's end at the connection onto the quarter of the other curve there, and
/// measures how far each foot is from the connection along its curve.
void QelCCVCleanerV2Cx6::FindTrimFeet(QelCCVCleanerV2Cx6Trim& trim) const {
  QelCurve* a = trim.a;
  QelCurve* b = trim.b;
  trim.la = trim.lengthA->GetCurveLength();
  trim.lb = trim.lengthB->GetCurveLength();
  const double la = trim.la, lb = trim.lb;
  // A curve shorter than ten resolutions is not trimmed, though its foot is still computed because
  // the choice made for the other curve depends on it.
  trim.moveA = trim.moveA && la >= 10 * _LengthResolution;
  trim.moveB = trim.moveB && lb >= 10 * _LengthResolution;

  // The quarter of each curve at the connection.
  QelCrvLimits windowA = trim.limitsA, windowB = trim.limitsB;
  // The connection is at the high end of a when it runs forward and at its low end when reversed;
  // for b it is the opposite. A forward a of length 8 is searched from length 6 to 8, and a
  // forward b of the same length from 0 to 2. This keeps a foot from landing on a far part of the
  // curve that happens to pass nearby.
  if (trim.oa == 1) {
    windowA.SetLow(a->CreateParam(trim.lengthA->GetCurveParamFromLength(0.75 * la)));
  } else {
    windowA.SetHigh(a->CreateParam(trim.lengthA->GetCurveParamFromLength(0.25 * la)));
  }
  if (trim.ob == 1) {
    windowB.SetHigh(b->CreateParam(trim.lengthB->GetCurveParamFromLength(0.25 * lb)));
  } else {
    windowB.SetLow(b->CreateParam(trim.lengthB->GetCurveParamFromLength(0.75 * lb)));
  }
  trim.onA->SetLimits(windowA);
  trim.onA->Run();
  trim.onB->SetLimits(windowB);
  trim.onB->Run();
  trim.ta = trim.onA->GetCrvParam();
  trim.tb = trim.onB->GetCrvParam();
  // Lengths are measured from the low limit, so they are turned round when the connection is at
  // the high end. On a forward a of length 8, a foot at length 7.9 gives da = 0.1.
  trim.da = trim.lengthA->GetLengthFromCurveParam(trim.ta.GetParam());
  if (trim.oa == 1) trim.da = la - trim.da;
  trim.db = trim.lengthB->GetLengthFromCurveParam(trim.tb.GetParam());
  if (trim.ob != 1) trim.db = lb - trim.db;
}

/// Projects the feet onto each other in turn, from the longer curve first, until neither moves;
/// six projections at most.
void QelCCVCleanerV2Cx6::AlternateTrimFeet(QelCCVCleanerV2Cx6Trim& trim) const {
  QelCrvParam& ta = trim.ta;
  QelCrvParam& tb = trim.tb;
  bool fromA = trim.la >= trim.lb;
  for (int step = 0; step < 6; ++step, fromA = !fromA) {
    const QelCrvParam beforeA = ta, beforeB = tb;
    if (fromA) {
      // The current foot is passed along with the new point. The search limits set by FindTrimFeet
      // are not changed here.
      trim.onB->SetPoint(trim.a->EvalPoint(ta), tb);
      trim.onB->Run();
      tb = trim.onB->GetCrvParam();
    } else {
      trim.onA->SetPoint(trim.b->EvalPoint(tb), ta);
      trim.onA->Run();
      ta = trim.onA->GetCrvParam();
    }
    // One foot is recomputed per step, so the loop ends as soon as a projection gives back the
    // parameter it already had.
    if (std::abs(ta.GetParam() - beforeA.GetParam()) <= _EqualityEpsilon &&
        std::abs(tb.GetParam() - beforeB.GetParam()) <= _EqualityEpsilon) {
      break;
    }
  }
}

/// Ends the curve before the connection at its foot.
void QelCCVCleanerV2Cx6::CutBeforeConnection(QelCCVCleanerV2Cx6Trim& trim) {
  if (trim.oa == 1) {
    trim.limitsA.SetHigh(trim.ta);
  } else {
    trim.limitsA.SetLow(trim.ta);
  }
  _CleanedCCV->SetCurveLimits(trim.i, trim.limitsA);
}

/// Starts the curve after the connection at its foot.
void QelCCVCleanerV2Cx6::CutAfterConnection(QelCCVCleanerV2Cx6Trim& trim) {
  if (trim.ob == -1) {
    trim.limitsB.SetHigh(trim.tb);
  } else {
    trim.limitsB.SetLow(trim.tb);
  }
  _CleanedCCV->SetCurveLimits(trim.j, trim.limitsB);
}

// Closes a small gap or overlap between curve i and the next by cutting them at their projected
// feet. Answers 1 when the chain or a curve is missing and 0 in all other cases, so a caller
// cannot tell from the code whether something was cut.
int QelCCVCleanerV2Cx6::TrimConnectionGap(int i) {
  if (!_CleanedCCV) return 1;
  const int n = _CleanedCCV->GetNumberOfCurves();
  QelCCVCleanerV2Cx6Trim trim;
  trim.i = i;
  // The last curve is paired with the first without asking whether the chain is closed. Ends of an
  // open chain that lie further apart than _DistanceTol are turned away by the gap test below.
  const int j = trim.j = i == n - 1 ? 0 : i + 1;
  trim.a = _CleanedCCV->GetCurve(i);
  trim.b = _CleanedCCV->GetCurve(j);
  if (!trim.a || !trim.b) return 1;
  // A closed chain of one curve has nothing to trim between two curves.
  if (i == j) return 0;
  trim.limitsA = _CleanedCCV->GetCurveLimits(i);
  trim.limitsB = _CleanedCCV->GetCurveLimits(j);
  // An orientation of 0, kept by curves that did not chain within the resolution, reads as +1.
  trim.oa = _CleanedCCV->GetOrientation(i) == -1 ? -1 : 1;
  trim.ob = _CleanedCCV->GetOrientation(j) == -1 ? -1 : 1;
  const QelMathPoint endA = _CleanedCCV->GetEndPoint(i);
  const QelMathPoint startB = _CleanedCCV->GetStartPoint(j);
  const double gap = (startB - endA).Norm();
  // A fixed first or last curve must keep its limits, whichever side of the connection it is on.
  trim.moveA = !((_FirstIsFixed && i == 0) || (_LastIsFixed && i == n - 1));
  trim.moveB = !((_FirstIsFixed && j == 0) || (_LastIsFixed && j == n - 1));
  if (gap < _G0MinThreshold || gap > _DistanceTol) return 0;

  try {
    if (!MakeTrimOperators(trim, endA, startB)) return 0;
    FindTrimFeet(trim);
    // A foot closer to the connection than e counts as being on it, so that curve has no excess to
    // cut. With a resolution of 0.001, e is 0.0002: da = 0.00005 and db = 0.003 cut b alone. If
    // both exceed e, the curves are cut together or not at all, since each foot depends on the
    // other.
    const double e = _LengthResolution / 5;
    if (trim.da < e) {
      if (trim.db >= e && trim.moveB) CutAfterConnection(trim);
    } else if (trim.db < e) {
      if (trim.moveA) CutBeforeConnection(trim);
    } else if (trim.moveA && trim.moveB) {
      AlternateTrimFeet(trim);
      CutBeforeConnection(trim);
      CutAfterConnection(trim);
    }
  } catch (const QelError&) {
    // The limits stay as they were at that moment.
  }
  return 0;
}

// Cuts a length d off one end of curve k when the curvature there is very high and is no higher at
// the cut. End 0 is where the curve ends in the chain and end 1 where it starts. Answers 1 for a
// missing chain or curve, otherwise 0, whether or not it cut.
int QelCCVCleanerV2Cx6::TrimHighCurvatureEnd(int k, int end) {
  if (!_CleanedCCV) return 1;
  const QelCurve* curve = _CleanedCCV->GetCurve(k);
  if (!curve) return 1;
  const double d = std::min(_LengthResolution, _TolDeform);
  // The limit is a radius of ten resolutions: with a resolution of 0.001, curvatures from 100 up,
  // that is radii of 0.01 or less, are candidates.
  const double highest = 1 / (10 * _LengthResolution);
  QelCrvLimits limits = _CleanedCCV->GetCurveLimits(k);
  std::unique_ptr<QelCrvLengths> lengths(QelCurvesImprovementUtilities::CreateCrvLengthsOperator(
      _Configuration.GetSoftwareConfiguration(), curve, limits));
  if (!lengths) return 0;
  const double length = lengths->GetCurveLength();
  // Keeps the cut to at most a fifth of the curve.
  if (length < 5 * d) return 0;
  const int orientation = _CleanedCCV->GetOrientation(k) == -1 ? -1 : 1;
  // Limits follow the curve's own parameter, so a reversed curve has its chain end at the low
  // limit.
  const bool atHigh = (end == 0 && orientation == 1) || (end == 1 && orientation == -1);
  const bool stable = Level() >= QelVyrVersionLevel_CleanCurve_DataReductionStability1;
  // The curvature at t, or a negative value when it cannot be had.
  const auto curvatureAt = [&](double t) -> double {
    QelCrvEvalLocal local;
    curve->Eval(curve->CreateParam(t), QelCrvEvalCommand::EvalUpToSecondDerivative, local);
    QelMathVector vector;
    // Below this level a degenerate tangent counts as curvature 0 and not as a negative value; at
    // the end itself that is under the limit, so the curve is left as it is.
    if (!stable) {
      if (ComputeCurvatureVector(local.GetFirstDeriv(), local.GetSecondDeriv(), vector) != 0) {
        return 0;
      }
      return vector.Norm();
    }
    if (QelCurvesImprovementUtilities::GetCurvatureVector(local.GetFirstDeriv(),
                                                          local.GetSecondDeriv(), vector) != 0) {
      return -1;
    }
    return QelCurvesImprovementUtilities::CompensatedNorm(vector);
  };
  const double t = atHigh ? limits.GetHighValue() : limits.GetLowValue();
  const double atEnd = curvatureAt(t);
  if (atEnd < 0) return 0;
  if (atEnd < highest) return 0;
  const double s = lengths->GetCurveParamFromLength(atHigh ? length - d : d);
  const double atCut = curvatureAt(s);
  if (atCut < 0) return 0;
  // With a curvature of 250 at the end, 40 at the cut goes through while 300 keeps the old limit,
  // because the cut would expose a sharper bend.
  if (atCut > atEnd) return 0;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (atHigh) {
    out << "Old GParam  = " << t << " New " << s << std::endl;
    out << "Old EndCurv = " << atEnd << " New " << atCut << std::endl;
    limits.SetHigh(curve->CreateParam(s));
  } else {
    out << "Old GParam = " << t << " New " << s << std::endl;
    out << "Old StartCurv = " << atEnd << " New " << atCut << std::endl;
    limits.SetLow(curve->CreateParam(s));
  }
  _CleanedCCV->SetCurveLimits(k, limits);
  return 0;
}

// ---- Post-optimisation ----

int QelCCVCleanerV2Cx6::Optimise(int k, double amount, double& deviation) {
  // Optimises the continuity of curve k within amount and replaces it in the chain when the result
  // is accepted. Answers 666 without a curve and 0 otherwise, errors included; deviation stays 0
  // when the curve was not replaced.
  QelCurve* curve = _CleanedCCV && _Factory ? _CleanedCCV->GetCurve(k) : nullptr;
  if (!curve) return 666;
  deviation = 0;
  const QelKnotVector* knots = curve->GetKnotVector();
  // With fewer than three knots there is no interior knot to optimise.
  if (!knots || knots->GetNumberOfKnots() < 3) return 0;
  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  const bool isPCurve = curve->IsATypeOf(QelPCurveType);
  try {
    const QelFrFNurbsMultiForm multiForm(configuration, curve, nullptr, _Tolerance);
    const QelCrvLimits limits = _CleanedCCV->GetCurveLimits(k);
    // A p-curve keeps the knots where its support breaks.
    std::vector<int> kept;
    if (isPCurve && Level() >= QelVyrVersionLevel_CleanCurve_SmoothStability5) {
      QelRawColldouble breaks;
      QelCurvesImprovementUtilities::FindSupportDiscontinuitiesOnPCurve(
          configuration, _Factory, static_cast<const QelPCurve*>(curve), limits, breaks);
      const double eps = Level() < QelVyrVersionLevel_Sweep_XScaleCleaning
                             ? _Tolerance->GetZeroRatio()
                             : _EqualityEpsilon;
      for (double p : breaks) {
        for (int r = 1; r <= knots->GetNumberOfKnots(); ++r) {
          const double knot = knots->GetKnotValue(r);
          // Knot values do not decrease, so once one lies beyond the break no later one can match
          // it.
          if (knot > p + eps) break;
          if (std::abs(knot - p) <= eps) {
            // The knot vector counts from 1 and this list from 0: a break on the third knot is
            // stored as 2.
            kept.push_back(r - 1);
            break;
          }
        }
      }
    }
    // The optimiser measures a p-curve in the units of its surface parameters, so the 3D amount is
    // converted first and the deviation converted back at the end. With amount 0.01, budget 0.002
    // and found 0.001, the reported deviation is 0.005.
    const double budget =
        isPCurve ? Compute2DToleranceFrom3D(static_cast<const QelPCurve*>(curve), limits, amount)
                 : amount;
    std::unique_ptr<QelOptimiseContinuity> optimiser(
        CreateMultiFormOptimiseContinuity(&multiForm, budget));
    if (!optimiser) return 0;
    optimiser->SetContinuityOrder(-1);
    optimiser->SetEndContinuities(2, 2, 0);
    if (!kept.empty()) {
      QelVyrOutput::GetOut() << "NbKNots To Not Optimise = " << static_cast<int>(kept.size())
                             << std::endl;
      optimiser->SetKnotsToKeep(static_cast<int>(kept.size()), kept.data(), 0);
    }
    if (optimiser->Run() != 0) return 0;
    const double found = optimiser->GetMaxDeviation();
    std::unique_ptr<QelFrFNurbsMultiForm> result(optimiser->GetResult());
    // A deviation of 0 is refused along with one over budget, so the curve is replaced only when
    // the optimiser reports a real change.
    if (!(found > 0 && found <= budget + _EqualityEpsilon) || !result) return 0;
    QelCurve* optimised = isPCurve
                              ? static_cast<QelCurve*>(result->ConvertToPNurbs(
                                    _Factory, static_cast<const QelPCurve*>(curve)->GetSupport()))
                              : result->ConvertToNurbsCurve(_Factory);
    if (TraceLevel() >= 0) {
      QelVyrOutput::GetOut() << "Curve (Really ?) Optimised : " << found / _Tolerance->GetScale()
                             << std::endl;
    }
    if (!optimised) return 0;
    QelCrvLimits newLimits(optimised->CreateParam(limits.GetLowValue()),
                           optimised->CreateParam(limits.GetHighValue()), 1);
    QelCurvesImprovementUtilities::CheckAndModifyLimitsToHaveSameSupportSpans(
        configuration, _Factory, curve, limits, optimised, newLimits, 1, 0);
    // Orientation and support side carry over because the optimised curve runs the same way on the
    // same support. The chain must hold the new curve before the old one is removed.
    _CleanedCCV->ReplaceCurve(optimised, k, _CleanedCCV->GetOrientation(k), &newLimits,
                              _CleanedCCV->GetSupportSide(k));
    _Factory->Remove(curve, 0);
    deviation = isPCurve ? amount * found / budget : found;
  } catch (const QelError&) {
    QelVyrOutput::GetOut() << "QelCCVCLeanerV2Cx6:Optimise Error!" << std::endl;
  }
  return 0;
}

void QelCCVCleanerV2Cx6::CleanUpAfterError() {
  // The two pointers are cleared before the cleaned copy is removed, so they cannot be left
  // pointing to its curves.
  _LeftCurve = _RightCurve = nullptr;
  ReleasePointLists();
  RemoveCleanedCopy();
}

}  // namespace galvorn
