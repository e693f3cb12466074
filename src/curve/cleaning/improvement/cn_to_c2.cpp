/*
 * Converts a curve with C2 breaks into one smoother curve by cutting it at the breaks and handing
 * the pieces to the general improvement operator as a chain. `Run` turns errors into a code around
 * the conversion, which cuts, measures the continuity between the pieces, then improves, with
 * smaller allowances if the result deforms too much. The pieces are only parameter ranges on the
 * one input curve. Results stay owned by the object until a getter hands them over, and a getter
 * that finds no accepted result answers the input curve instead. Setters must be called before
 * `Run`, which reads their values.
 */
#include "galvorn/curve/cleaning/improvement/cn_to_c2.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "galvorn/curve/cleaning/improvement/chain_deletion.h"
#include "galvorn/curve/cleaning/improvement/curves_improvement.h"
#include "galvorn/curve/composite/continuity.h"
#include "galvorn/curve/query/localizer.h"
#include "galvorn/platform/analysis/continuity_analysis.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

/// The codes of `Run`.
enum RunCode : int {
  kDone = 0,
  kCutFailed = 1,
  kPiecesNotAnalysed = 2,
  kImprovementFailed = 3,
  kRaised = 4,
  // For this code and the next the curves found stay in the result lists, where `GetResultList`
  // can still fetch them, while `GetResult` answers the input.
  kTooDeformed = 5,
  kSeveralCurves = 6,
  kMissingInput = 7,
  kNoLocalizer = 8,
};

/// The implementation behind `QelCreateCnToC2`.
class QelCnToC2Cx2 : public QelCnToC2 {
  QEL_DECLARE_CLASS(QelCnToC2Cx2, QelCnToC2);

 public:
  QelCnToC2Cx2(QelSoftwareConfiguration* configuration, QelGeoFactory* factory,
               const QelCurve* curve, const QelCrvLimits* limits);
  ~QelCnToC2Cx2() override;

  int Run() override;
  int SetTolerance(double tolerance) override;
  int SetGlobalOptimization(int optimisation) override {
    _GlobalOptimization = optimisation;
    return 0;
  }
  int SetSupportFromPCurve() override;
  int SetHybridMode() override;
  void SetForceLocalOpti3Level(int level) override { _ForceLocalOpti3Level = level; }
  int GetResult(QelCurve*& curve, QelCrvLimits*& limits) override;
  int GetMaxDeformation(double& deformation) override {
    deformation = _MaxDeformation;
    return 1;
  }
  int GetNbC2Discontinuities(int& count) override {
    count = _C2DiscontinuityCount;
    return 0;
  }
  int GetContinuityErrors(double& g0, double& g1, double& g2) override {
    g0 = _G0Error;
    g1 = _G1Error;
    g2 = _G2Error;
    return 0;
  }
  int GetResultList(QelListPtrQelCurve& curves, QelListPtrQelCrvLimits& limits) override;
  int ForceConversion() override {
    _Forced = true;
    return 0;
  }

 private:
  int ComputeC2Pieces();
  int Convert();
  int Improve(double allowed);
  void AnalysePieces(const QelListPtrQelCurve& curves, const QelRawCollint& orientations);
  QelCrvParam OffArcEnd(const QelCrvParam& p, double epsilon) const;
  QelCrvParam OffArcStart(const QelCrvParam& p, double epsilon) const;
  void DeleteResultCurves();

  QelFrFConfiguration _Configuration;
  QelGeoFactory* _Factory;
  // Borrowed, like the limits below, and not deleted here: both must outlive the object, since
  // `GetResult` may answer these very pointers.
  const QelCurve* _Curve;
  const QelCrvLimits* _Limits;
  QelSurface* _Support = nullptr;
  std::unique_ptr<QelGeometricLocalizer2DFrom3D> _Localizer;
  QelCurve* _ResultCurve = nullptr;
  std::unique_ptr<QelCrvLimits> _ResultLimits;
  double _Tolerance;
  // Negative stands for not measured; a figure is stored only after an improvement that ended with
  // code 0.
  double _MaxDeformation = -1;
  double _G0Error = -1;
  double _G1Error = -1;
  double _G2Error = -1;
  int _C2DiscontinuityCount = 0;
  // Ranges on the one input curve, in increasing order of the cut; the chains built from them
  // borrow these limits, so they must stay until the improvement is over.
  std::vector<std::unique_ptr<QelCrvLimits>> _Pieces;
  QelListPtrQelCurve _ResultCurves;
  QelListPtrQelCrvLimits _ResultLimitsList;
  int _GlobalOptimization = 1;
  int _ReturnCode = 0;
  bool _HybridMode = false;
  bool _Forced = false;
  bool _CurveOnSurface = false;
  int _ForceLocalOpti3Level = 0;
};

const QelTolerance& ToleranceOf(const QelGeoFactory* factory) {
  return factory && factory->GetTolerance() ? *factory->GetTolerance() : QelGetDefaultTolerance();
}

QelCnToC2Cx2::QelCnToC2Cx2(QelSoftwareConfiguration* configuration, QelGeoFactory* factory,
                           const QelCurve* curve, const QelCrvLimits* limits)
    : _Configuration(configuration),
      _Factory(factory),
      _Curve(curve),
      _Limits(limits),
      _Tolerance(ToleranceOf(factory).GetResolution()) {}

// What a getter handed over is no longer held here; the rest goes.
QelCnToC2Cx2::~QelCnToC2Cx2() { DeleteResultCurves(); }

// Releases the results still held, with the input curve listed as kept so that a result containing
// it does not take it along. It also runs between two attempts of `Convert`, so it leaves the
// result members empty, ready to be filled again.
void QelCnToC2Cx2::DeleteResultCurves() {
  QelListPtrQelCurve kept;
  kept.Append(const_cast<QelCurve*>(_Curve));
  if (_ResultCurve) {
    QelListPtrQelCurve single;
    single.Append(_ResultCurve);
    QelCurvesImprovementUtilities::DelMCListCurV(_Factory, single, kept);
    _ResultCurve = nullptr;
  }
  QelCurvesImprovementUtilities::DelMCListCurV(_Factory, _ResultCurves, kept);
  for (QelCrvLimits* limits : _ResultLimitsList) delete limits;
  _ResultLimitsList = {};
  _ResultLimits.reset();
}

int QelCnToC2Cx2::SetTolerance(double tolerance) {
  // An infinite tolerance passed the test below and let the conversion deform without bound.
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  // Zero and negative values answer 1 and leave the earlier tolerance in force.
  if (!(tolerance > 0)) return 1;
  _Tolerance = tolerance;
  return 0;
}

int QelCnToC2Cx2::SetSupportFromPCurve() {
  if (const auto* pcurve = dynamic_cast<const QelPCurve*>(_Curve)) _Support = pcurve->GetSupport();
  return 0;
}

int QelCnToC2Cx2::SetHybridMode() {
  // The mode needs a support surface. For a curve that is not a `QelPCurve` none is found and the
  // mode stays off, although the answer is still 0.
  if (!_Support) SetSupportFromPCurve();
  if (_Support) _HybridMode = true;
  return 0;
}

int QelCnToC2Cx2::GetResult(QelCurve*& curve, QelCrvLimits*& limits) {
  // Only what is handed over becomes the caller's: answering the input, the object keeps the
  // curves of a result it refused.
  if (_ReturnCode == 0 && _ResultCurve && _ResultLimits) {
    // Both members are emptied as they are handed over, so the destructor does not touch them and
    // a second call answers the input with code 1.
    curve = _ResultCurve;
    limits = _ResultLimits.release();
    _ResultCurve = nullptr;
    return 0;
  }
  curve = const_cast<QelCurve*>(_Curve);
  limits = const_cast<QelCrvLimits*>(_Limits);
  return 1;
}

int QelCnToC2Cx2::GetResultList(QelListPtrQelCurve& curves, QelListPtrQelCrvLimits& limits) {
  // Ownership moves to the caller with the lists, which are emptied here. After a successful run
  // they are already empty, because `Improve` has moved the single curve to the members that
  // `GetResult` reads.
  curves = _ResultCurves;
  limits = _ResultLimitsList;
  _ResultCurves = {};
  _ResultLimitsList = {};
  return 0;
}

// ---- Cutting at the C2 breaks ----

QelCrvParam QelCnToC2Cx2::OffArcEnd(const QelCrvParam& p, double epsilon) const {
  // Moves a parameter lying just before a knot onto that knot, so that a piece does not begin with
  // a sliver of the previous arc. With knots 0, 10, 20 and an epsilon of 1e-11, p = 10 - 1e-12
  // finds the end 10 at k = 1 and becomes 10; p = 10 finds the end 20 at k = 2, which is too far,
  // and stays.
  const QelKnotVector* knots = _Curve->GetKnotVector();
  if (!knots) return p;
  const double* values = knots->GetKnots();
  const int count = knots->GetNumberOfKnots();
  const double maxHigh = _Curve->GetMaxLimits().GetHighValue();
  for (int k = 1; k < count; ++k) {
    // The end of the arc that holds p, unless that arc is the last one.
    if (values[k] > p.GetParam() || (k == count - 1)) {
      const double end = values[k];
      // The curve's own end is left alone: starting a piece there would leave it nothing to cover.
      if (end - p.GetParam() <= epsilon && end >= p.GetParam() && end < maxHigh) {
        return _Curve->CreateParam(end);
      }
      return p;
    }
  }
  return p;
}

QelCrvParam QelCnToC2Cx2::OffArcStart(const QelCrvParam& p, double epsilon) const {
  // The mirror of `OffArcEnd`, for the end of a piece. With knots 0, 10, 20, p = 10 + 1e-12 finds
  // the start 10 at k = 1 and is moved back to it, taken on the left arc so that the piece stays
  // on the side it comes from.
  const QelKnotVector* knots = _Curve->GetKnotVector();
  if (!knots) return p;
  const double* values = knots->GetKnots();
  const int count = knots->GetNumberOfKnots();
  const double maxLow = _Curve->GetMaxLimits().GetLowValue();
  for (int k = count - 2; k >= 0; --k) {
    // The start of the arc that holds p, unless that arc is the first one.
    if (values[k] <= p.GetParam()) {
      const double start = values[k];
      if (p.GetParam() - start <= epsilon && start > maxLow) {
        return _Curve->CreateParam(start).OnLeftArc();
      }
      return p;
    }
  }
  return p;
}

int QelCnToC2Cx2::ComputeC2Pieces() {
  // Fills `_Pieces` with consecutive ranges that share their cut parameters: two breaks give three
  // pieces, none gives one piece covering the whole limits.
  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  const short level = GetVyrLevel(configuration, "QelCnToC2Cx2::ComputeC2Pieces");
  if (!_Limits) return 1;
  const std::unique_ptr<QelCrvContAnalysis> analysis(
      QelCreateCrvContAnalysis(configuration, _Curve, *_Limits));
  // This is no failure code, but it leaves no piece, which `Convert` recognises by its count of 0.
  if (!analysis) return 0;
  analysis->SetOrder(2);
  // Breaks are sought in the parameter plane only when the result is to be built there, that is
  // with a support and outside the hybrid mode.
  if (_CurveOnSurface && _Support && !_HybridMode) analysis->SetParametricAnalysis();
  const int code = analysis->Run();
  if (code != 0) return code;
  _C2DiscontinuityCount = analysis->GetNumberOfDiscontinuities();

  const QelTolerance& tolerance = ToleranceOf(_Factory);
  // The relative factor of parameter values, before and after the level that made it follow
  // the model's scale.
  const double r = tolerance.GetZeroRatio();
  const double lengthTolerance = tolerance.GetZeroLength();
  const bool shortPieces = _CurveOnSurface && (!_Support || _HybridMode);
  const double minimalLength = _Factory->GetResolution(0) / 10;
  const bool offArcs = level >= QelVyrVersionLevel_CleanCurve_OnOffsetAndC1Stability3;

  QelCrvParam p0 = _Limits->GetLow();
  for (int i = 0; i < _C2DiscontinuityCount; ++i) {
    QelCrvParam p1 = analysis->GetDiscontinuity(i);
    if (shortPieces) {
      QelCrvLength length(configuration, _Curve, p0, p1, lengthTolerance);
      length.Run();
      // A break too close to the previous cut is passed over without moving p0, so the next length
      // is again measured from that cut. With a resolution of 0.001, pieces up to 0.0001 long are
      // dropped this way. `_C2DiscontinuityCount` still counts the break, so it can exceed the
      // number of cuts.
      if (length.GetLength() <= minimalLength) continue;
    }
    if (offArcs) {
      // The snapping distance grows with the parameter: at p0 = 200 and a ratio of 1e-10 it is
      // 2e-8, and at p0 = 0 it is 0, where only an exact match is moved.
      const double epsilon = std::fabs(p0.GetParam()) * r;
      p0 = OffArcEnd(p0, epsilon);
      p1 = OffArcStart(p1, epsilon);
    }
    _Pieces.push_back(std::make_unique<QelCrvLimits>(p0, p1, 1));
    p0 = p1;
  }
  // The last piece has no closing break, so its start is adjusted here; its end is the upper limit
  // as given.
  if (offArcs) p0 = OffArcEnd(p0, std::fabs(p0.GetParam()) * r);
  _Pieces.push_back(std::make_unique<QelCrvLimits>(p0, _Limits->GetHigh(), 1));
  return code;
}

// ---- Run ----

void QelCnToC2Cx2::AnalysePieces(const QelListPtrQelCurve& curves,
                                 const QelRawCollint& orientations) {
  QelListPtrQelCrvLimits limits;
  for (const auto& piece : _Pieces) limits.Append(piece.get());
  const std::unique_ptr<QelCurveGContinuity> analysis(QelCreateCurveGContinuity(
      _Factory, curves, orientations, limits, _Configuration.GetSoftwareConfiguration()));
  if (!analysis || analysis->Run() != 0) {
    // The failure travels through the member, as this method returns nothing. `Convert` can test
    // it because `Run` has reset it to 0 beforehand.
    _ReturnCode = kPiecesNotAnalysed;
    return;
  }
  _G0Error = analysis->GetGlobalG0Error();
  // The analysis answers radians; the error is kept in degrees, so pi / 2 is stored as 90.
  _G1Error = analysis->GetGlobalG1Error() * 180 / QelPI;
  _G2Error = analysis->GetGlobalG2Error();
}

int QelCnToC2Cx2::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  _ReturnCode = kDone;
  // Errors of the library end here as a code and do not reach the caller. The code stays in
  // `_ReturnCode`, by which `GetResult` decides whether the result counts.
  try {
    _ReturnCode = Convert();
  } catch (const QelError&) {
    _ReturnCode = kRaised;
  }
  return _ReturnCode;
}

int QelCnToC2Cx2::Convert() {
  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  if (!configuration || !_Factory || !_Curve) return kMissingInput;
  _CurveOnSurface = dynamic_cast<const QelPCurve*>(_Curve) != nullptr;
  _Pieces.clear();
  if (ComputeC2Pieces() != 0) return kCutFailed;
  _MaxDeformation = -1;
  const int k = static_cast<int>(_Pieces.size());
  // A single piece means there is no break to remove. The run then succeeds without a result, and
  // `GetResult` answers the input with code 1. A forced run goes on with this one piece.
  if (k == 1 && !_Forced) return kDone;
  // Without an analysis there are no pieces, and so nothing whose continuity can be analysed.
  if (k == 0) return kPiecesNotAnalysed;

  QelListPtrQelCurve curves;
  QelRawCollint orientations;
  // The same curve stands in the chain once per piece; only the limits tell the pieces apart.
  for (std::size_t i = 0; i < _Pieces.size(); ++i) {
    curves.Append(const_cast<QelCurve*>(_Curve));
    orientations.Append(1);
  }
  AnalysePieces(curves, orientations);
  if (_ReturnCode == kPiecesNotAnalysed) return kPiecesNotAnalysed;

  int code = Improve(_Tolerance);
  // The improvement holds its steps to their shares of the allowed deformation only roughly: the
  // fit that reduces the pieces to one curve may pass it. Asked for less, it keeps further inside.
  if (code == kTooDeformed && GetVyrLevel(configuration, "QelCnToC2Cx2::Convert") >=
                                  QelVyrVersionLevel_CnToC2_RetriesWithinAShareOfItsTolerance) {
    // Only the allowance shrinks, not the test: with a tolerance of 0.01 the retries allow 0.005
    // and then 0.0025, but each result is still accepted up to 0.01. Any other code, success or
    // failure, ends the retries.
    for (const double share : {0.5, 0.25}) {
      // The refused result goes first, because the next attempt overwrites the lists that hold it.
      DeleteResultCurves();
      code = Improve(share * _Tolerance);
      if (code != kTooDeformed) break;
    }
  }
  return code;
}

/// Runs the improvement on the chain of pieces, allowed to deform it by `allowed`; the result is
/// taken when it deforms the curve by no more than the tolerance.
int QelCnToC2Cx2::Improve(double allowed) {
  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  QelListPtrQelCurve curves;
  QelListPtrQelCrvLimits limits;
  QelRawCollint orientations;
  for (const auto& piece : _Pieces) {
    curves.Append(const_cast<QelCurve*>(_Curve));
    limits.Append(piece.get());
    orientations.Append(1);
  }
  std::unique_ptr<QelCurvesImprovement> improvement(
      QelPrivCreateCurvesImprovement(configuration, _Factory, &curves, &limits, &orientations));
  if (!improvement) return kMissingInput;
  // The inner operator converts nothing itself: that ends the recursion through the approximation.
  improvement->SetC1ToC2Management(0);
  improvement->SetPriority(0);
  improvement->SetMaxDeformation(allowed);
  improvement->SetLevelContinuityToImprove(2);
  improvement->SetSmallCurvesManagement(2);
  improvement->SetSmallLength(_Factory->GetResolution(0), true);
  improvement->SetDataReduction(1);
  // Only a forced run gets here with a single piece, which has no joint to improve; this setting
  // is what asks for the work on it.
  if (_Forced) improvement->SetForceCleanOneCurve();
  improvement->SetMaxDegree(5);
  improvement->SetLocalOptimization(1);
  improvement->SetGlobalOptimization(_GlobalOptimization);
  if (_ForceLocalOpti3Level != 0) improvement->SetForceLocalOpti3Level(_ForceLocalOpti3Level);
  improvement->SetG0Threshold(100 * _Factory->GetResolution(0));
  improvement->SetG1Threshold(180);
  improvement->SetG2Threshold(0.001);

  if (_Support) {
    const auto* pcurve = dynamic_cast<const QelPCurve*>(_Curve);
    if (!_Limits || !pcurve) return kNoLocalizer;
    // The localizer works on the part of the support around the curve. A u range of 2 to 5 with a
    // tolerance of 0.01 becomes 1.99 to 5.01 and is then cut back to the surface's own limits.
    const QelSurLimits box = pcurve->GetUVBox(*_Limits);
    QelSurLimits widened(box.GetULow() - _Tolerance, box.GetVLow() - _Tolerance,
                         box.GetUHigh() + _Tolerance, box.GetVHigh() + _Tolerance,
                         box.GetReference());
    widened.SetToIntersection(_Support->GetLimits());
    // Held by a member because the improvement receives only a raw pointer. A retry replaces it
    // once the improvement of the previous attempt is gone.
    _Localizer = std::make_unique<QelGeometricLocalizer2DFrom3D>(_Factory, configuration, _Support,
                                                                 &widened);
    improvement->SetLocalizer(_Localizer.get());
  }
  if (_HybridMode) improvement->SetHybridMode2D3D(1);

  // Each run answers its own figure: a retry that fails would else report the deformation of a
  // result it no longer answers.
  if (GetVyrLevel(configuration, "QelCnToC2Cx2::Improve") >=
      QelVyrVersionLevel_CnToC2_FigureOfTheLastRun) {
    _MaxDeformation = -1;
  }
  const int code = improvement->Run();
  QelRawCollint resultOrientations;
  QelRawCollint curveIndexes;
  QelRawCollint sharedIndexes;
  // Fetched before the code is examined, so that the curves of a failed run are also held here and
  // released later.
  improvement->GetResult(_ResultCurves, _ResultLimitsList, resultOrientations, curveIndexes,
                         sharedIndexes);
  // Curves left in the working chain are released, except those that are part of the result and
  // the input curve, which stands in that chain once per piece.
  QelListPtrQelCurve kept = _ResultCurves;
  kept.Append(const_cast<QelCurve*>(_Curve));
  QelCurvesImprovementUtilities::DelMCListCurV(_Factory, curves, kept);

  if (code != 0) return kImprovementFailed;
  _MaxDeformation = improvement->GetMaxDeformation();
  // A deformation that could not be measured (negative) is not known to be within tolerance.
  if (_MaxDeformation < 0 || _MaxDeformation > _Tolerance) return kTooDeformed;
  if (_ResultCurves.Size() != 1) return kSeveralCurves;
  // The lists count from 1. They are emptied below because curve and limits now belong to the
  // single members; held in both places, they would be released twice.
  _ResultCurve = _ResultCurves[1];
  _ResultLimits.reset(_ResultLimitsList[1]);
  _ResultCurves = {};
  _ResultLimitsList = {};
  return kDone;
}

}  // namespace

QelCnToC2* QelCreateCnToC2(QelSoftwareConfiguration* configuration, QelGeoFactory* factory,
                           const QelCurve* curve, const QelCrvLimits* limits) {
  // All four arguments are required, and the answer is null if one is missing; limits that are not
  // finite are refused by the check that follows.
  if (!configuration || !factory || !curve || !limits) return nullptr;
  QelRequireFiniteLimits(*limits, "limits", QelInputErrorClass::kOperator);
  return new QelCnToC2Cx2(configuration, factory, curve, limits);
}

}  // namespace galvorn
