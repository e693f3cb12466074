/*
 * Fits several curves and functions so that they share one knot vector. A run first tries the
 * exact route, which extracts the NURBS of each curve, brings them to the reference range and
 * homogenizes them. The approximation follows when that route does not apply, gives invalid
 * results, or ends with more arcs than its richest input; in that last case the two compete on
 * knot count. Both routes store through ReplaceResult, which tracks whether a result still belongs
 * to the operator or was handed to the caller. Tolerances, span lengths, cuts and the reference
 * must be set before the run to take effect.
 */
#include <algorithm>
#include <memory>
#include <vector>

#include "curve/approximation/fitting/multi_curve_fitting_cx6.h"
#include "galvorn/curve/conversion/extraction.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/multiform/homogenization.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"

// The fitting of several curves on one knot vector: the exact route through the exact NURBS of
// each curve and common knots, and the simultaneous approximation when that route fails or costs
// more arcs.

namespace galvorn {

namespace {

/// The number of distinct knots.
int KnotCount(const QelFrFNurbsMultiForm& multiform) {
  // A missing knot vector counts as 0 knots. Callers get the number of arcs by subtracting 1, so 5
  // distinct knots mean 4 arcs.
  const QelKnotVector* const knots = multiform.GetKnotVector();
  return knots ? knots->GetNumberOfKnots() : 0;
}

}  // namespace

QelMultiCurveFittingCx6::QelMultiCurveFittingCx6(QelGeoFactory* factory,
                                                 QelSoftwareConfiguration* configuration,
                                                 double tolerance, const QelListPtrQelCurve& curves,
                                                 const QelListPtrQelCrvLimits& limits,
                                                 const QelListPtrQelMathCurveFunction& functions,
                                                 const QelRawColldouble& functionLimits,
                                                 const QelRawCollQelLONG32& orientations)
    : QelMultiCurveFitting(factory),
      _Configuration(configuration),
      _CurveCount(curves.Size()),
      _Curves(curves),
      _CurveLimits(limits),
      _FunctionCount(functions.Size()),
      _Functions(functions),
      _FunctionLimits(functionLimits),
      _Total(curves.Size() + functions.Size()),
      _Orientations(orientations) {
  // RangeOf raises on a null curve or missing function limits. The error is cloned and kept
  // instead of leaving the constructor, and QelCreateMultiCurveFitting throws it once the object
  // is built.
  try {
    if (_Total > 0) _ReferenceRange = RangeOf(0);
    _Tolerances.assign(_Total, tolerance);
    _MinSpanLengths.assign(_Total, tolerance);
    _FirstValues.resize(_Total);
    _SecondValues.resize(_Total);
    _Results.assign(_Total, nullptr);
    _HandedOut.assign(_Total, 0);
    _Deviations.assign(_Total, 0.0);
  } catch (const QelError& error) {
    _ConstructionError = error.Clone();
  }
}

QelMultiCurveFittingCx6::~QelMultiCurveFittingCx6() { ClearResults(); }

const QelString* QelMultiCurveFittingCx6::GetOperatorId() const {
  static const QelString identifier("QelMultiCurveFittingCx6");
  return &identifier;
}

// Converts the 1-based element number of the public methods to the 0-based index of the vectors,
// raising when it is out of range. Curves come first, then functions: with 2 curves, element 3 is
// the first function.
int QelMultiCurveFittingCx6::ElementIndex(int element) const {
  if (element < 1 || element > _Total) QelVyrRaiseNull();
  return element - 1;
}

// Takes a 0-based index, while the Qel lists count from 1, hence the + 1. Missing, null or empty
// limits fall back to the curve's own.
QelCrvLimits QelMultiCurveFittingCx6::LimitsOfCurve(int index) const {
  const QelCrvLimits* const given = index < _CurveLimits.Size() ? _CurveLimits[index + 1] : nullptr;
  if (given && !given->IsEmpty()) return *given;
  return _Curves[index + 1]->GetLimits();
}

QelMultiCurveFittingCx6::Range QelMultiCurveFittingCx6::RangeOf(int index) const {
  if (index < _CurveCount) {
    if (!_Curves[index + 1]) QelVyrRaiseNull();
    const QelCrvLimits limits = LimitsOfCurve(index);
    return {limits.GetLowValue(), limits.GetHighValue()};
  }
  // Function limits are stored as low and high pairs in one flat 1-based list: function 0 reads
  // items 1 and 2, function 1 reads items 3 and 4.
  const int function = index - _CurveCount;
  if (2 * function + 2 > _FunctionLimits.Size()) QelVyrRaiseNull();
  return {_FunctionLimits[2 * function + 1], _FunctionLimits[2 * function + 2]};
}

QelFrFNurbsMultiForm* QelMultiCurveFittingCx6::GetResult(int element) {
  if (element < 1 || element > _Total) {
    QelVyrnull();
    return nullptr;
  }
  // From here on the caller owns the result: the operator keeps the pointer, and returns it again
  // if asked, but no longer deletes it.
  _HandedOut[element - 1] = 1;
  return _Results[element - 1];
}

void QelMultiCurveFittingCx6::SetReferenceCurve(int element) {
  _Reference = ElementIndex(element);
  // The range is cached, so it must be refreshed together with the reference; GetParamOnReference
  // and the exact route both read it.
  _ReferenceRange = RangeOf(_Reference);
}

double QelMultiCurveFittingCx6::GetDeviation(int element) {
  return _Deviations[ElementIndex(element)];
}

void QelMultiCurveFittingCx6::SetTolerance(double tolerance, int element) {
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  QelRequireAtLeast(tolerance, 0, "tolerance", QelInputErrorClass::kOperator);
  _Tolerances[ElementIndex(element)] = tolerance;
}

void QelMultiCurveFittingCx6::SetMinSpanLength(double length, int element) {
  QelRequireFinite(length, "length", QelInputErrorClass::kOperator);
  // Unlike the tolerance, a negative length is accepted. Zero or less turns off the short-span
  // test of AreResultsValid for this element, since no distance falls below it.
  _MinSpanLengths[ElementIndex(element)] = length;
}

void QelMultiCurveFittingCx6::SetFirstValueList(const QelRawColldouble& values, int element) {
  for (const double value : values)
    QelRequireFinite(value, "values", QelInputErrorClass::kOperator);
  // These values become the mandatory cuts of the approximation, those of SetSecondValueList the
  // preferred ones. An empty list is not passed on, and the exact route reads neither.
  _FirstValues[ElementIndex(element)] = values;
}

void QelMultiCurveFittingCx6::SetSecondValueList(const QelRawColldouble& values, int element) {
  for (const double value : values)
    QelRequireFinite(value, "values", QelInputErrorClass::kOperator);
  _SecondValues[ElementIndex(element)] = values;
}

// Maps a parameter of the element linearly onto the reference range, end to start when the
// orientation is not 1. With an element range of 2 to 4 and a reference of 0 to 10, w = 3 gives 5
// either way, but w = 2 gives 0 when direct and 10 when reversed. An orientation missing from the
// list counts as 1. The element range must not have zero length.
double QelMultiCurveFittingCx6::GetParamOnReference(double w, int element) {
  const int index = ElementIndex(element);
  const Range range = RangeOf(index);
  const double span = _ReferenceRange.end - _ReferenceRange.start;
  const int orientation = index < _Orientations.Size() ? _Orientations[index + 1] : 1;
  if (orientation == 1) {
    return _ReferenceRange.start + (w - range.start) * span / (range.end - range.start);
  }
  return _ReferenceRange.start + (w - range.end) * span / (range.start - range.end);
}

double QelMultiCurveFittingCx6::GetParamOnReference(const QelCrvParam& param, int element) {
  return GetParamOnReference(param.GetParam(), element);
}

void QelMultiCurveFittingCx6::ClearResults() {
  for (std::size_t i = 0; i < _Results.size(); ++i) ReplaceResult(static_cast<int>(i), nullptr);
}

void QelMultiCurveFittingCx6::ReplaceResult(int index, QelFrFNurbsMultiForm* result) {
  // Deletes the old result only if it was never handed out; otherwise the caller owns it. The flag
  // is then cleared because the new result belongs to the operator.
  if (!_HandedOut[index]) delete _Results[index];
  _Results[index] = result;
  _HandedOut[index] = 0;
}

int QelMultiCurveFittingCx6::RunOperator() {
  // The lists are read by index later on, so their sizes must agree first: one limit per curve,
  // two values per function and one orientation per element.
  if (_CurveLimits.Size() != _CurveCount || _FunctionLimits.Size() != 2 * _FunctionCount ||
      _Orientations.Size() != _Total) {
    return 1;
  }
  int exact = 0;
  try {
    exact = RunExact();
  } catch (const QelError&) {
    // The approximation takes over.
    _Exact = 0;
    exact = 0;
  }
  // A nonzero code ends the run without trying the approximation. An exact route that merely does
  // not apply returns 0 with `_Exact` at 0, and so falls through.
  if (exact != 0) return exact;
  // An exact result is final unless homogenization added arcs; then the approximation gets a
  // chance to do better.
  if (_Exact && !_Improvement) return 0;
  return RunApproximation();
}

// Returns 1 only if every curve can be converted exactly within the limits set; the first refusal
// sends the whole set to the approximation. A maximum below 1 sets no bound. Nothing is extracted
// yet, so a refusal costs no computed result.
int QelMultiCurveFittingCx6::ExtractCurves(
    std::vector<std::unique_ptr<QelExtractNurbsCurve>>& extractions) {
  for (int i = 0; i < _CurveCount; ++i) {
    std::unique_ptr<QelExtractNurbsCurve> extraction(QelCreateExtractNurbsCurveCx2(
        GetFactory(), GetSoftwareConfiguration(), _Curves[i + 1], QelSkillAdvanced));
    if (!extraction) return 0;
    extraction->SetMaxLimits(LimitsOfCurve(i));
    int degree = 0, arcs = 0;
    unsigned char rational = 0, parametrizationDiffers = 0;
    if (!extraction->IsConvertible(&degree, &arcs, &rational, &parametrizationDiffers)) return 0;
    if (_MaxDegree >= 1 && degree > _MaxDegree) return 0;
    if (_MaxArcs >= 1 && arcs > _MaxArcs) return 0;
    if (rational && !_RationalAllowed) return 0;
    // A curve whose NURBS form runs at another parametrization is refused, because equal
    // parameters would no longer give the same points.
    if (parametrizationDiffers) return 0;
    extractions.push_back(std::move(extraction));
  }
  return 1;
}

int QelMultiCurveFittingCx6::RunExact() {
  _Exact = 0;
  _Improvement = 0;
  // Functions have no curve to extract from, so a single one rules this route out. Past this line
  // `_CurveCount` equals `_Total`.
  if (_FunctionCount > 0 || _CurveCount == 0) return 0;
  std::vector<std::unique_ptr<QelExtractNurbsCurve>> extractions;
  if (!ExtractCurves(extractions)) return 0;

  ClearResults();
  int largestArcs = 0;
  for (int i = 0; i < _CurveCount; ++i) {
    extractions[i]->Run();
    QelFrFNurbsMultiForm* const result = extractions[i]->GetMultiForm();
    if (!result) return 1;
    ReplaceResult(i, result);
    if (_Orientations[i + 1] == -1) result->Invert();
    // Each curve is moved onto the reference range so that the knots can be compared and merged;
    // the reference already has it.
    if (i != _Reference) {
      result->ChangeParametricSpace(_ReferenceRange.start, _ReferenceRange.end);
    }
    // Measured before homogenization, as the yardstick for the arcs that the common knots add.
    largestArcs = std::max(largestArcs, KnotCount(*result) - 1);
  }
  // Works in place on the stored results, so `_Results` holds the compatible forms afterwards.
  QelFrFHomogenization homogenization(_Results.data(), _CurveCount);
  homogenization.Compute();
  std::fill(_Deviations.begin(), _Deviations.end(), 0.0);
  _MaxDeviation = 0.0;
  if (AreResultsValid()) {
    _Exact = 1;
    // Two curves of 2 arcs each, cut at 0.3 and at 0.6, share 3 arcs once merged. As 3 exceeds 2,
    // the approximation is tried too.
    if (KnotCount(*_Results[0]) - 1 > largestArcs) _Improvement = 1;
  }
  return 0;
}

// Checks the homogenized results: the arc limit, equal knot counts, and no span shorter than the
// minimum length of its curve. It needs a result with a knot vector for each curve.
bool QelMultiCurveFittingCx6::AreResultsValid() const {
  const int knotCount = KnotCount(*_Results[_Reference]);
  if (_MaxArcs > 0 && knotCount > _MaxArcs + 1) return false;
  // The comparison of knot counts applies from this version level on; below it, differing counts
  // are accepted.
  const bool sameCounts = GetVyrLevel(GetSoftwareConfiguration(), "") >=
                          QelVyrVersionLevel_Loft_MultiCurveFitting_IsResultValidV2;
  for (int i = 0; i < _CurveCount; ++i) {
    const QelFrFNurbsMultiForm& result = *_Results[i];
    if (sameCounts && KnotCount(result) != knotCount) return false;
    const QelKnotVector& knots = *result.GetKnotVector();
    for (int rank = 1; rank < knots.GetNumberOfKnots(); ++rank) {
      const double low = knots.GetKnotValue(rank), high = knots.GetKnotValue(rank + 1);
      const QelMathPoint a = result.EvalPoint(low), b = result.EvalPoint(high);
      if (a.DistanceTo(b) >= _MinSpanLengths[i]) continue;
      // A short chord alone does not condemn a span, as a strongly bent one can nearly close on
      // itself. With a minimum of 1, a chord of 0.2 whose middle lies 0.8 from both ends measures
      // 1.6 and passes.
      const QelMathPoint middle = result.EvalPoint((low + high) / 2);
      if (a.DistanceTo(middle) + middle.DistanceTo(b) < _MinSpanLengths[i]) return false;
    }
  }
  return true;
}

int QelMultiCurveFittingCx6::RunApproximation() {
  // The first tolerance only serves to create the operator; the loop below then sets each
  // element's own.
  std::unique_ptr<QelFrFMultiCurveApprox> approximation(QelCreateMultiCurveApprox(
      GetFactory(), GetSoftwareConfiguration(), _Tolerances.empty() ? 0.0 : _Tolerances[0], _Curves,
      _CurveLimits, _Functions, _FunctionLimits, QelSkillAdvanced));
  if (!approximation) return 1;
  approximation->SetReferenceCurve(_Reference + 1);
  if (_MaxDegree > 0) approximation->SetMaxDegree(_MaxDegree);
  if (_MaxArcs > 0) approximation->SetMaxNbArcs(_MaxArcs);
  for (int i = 0; i < _Total; ++i) {
    approximation->SetTolerance(_Tolerances[i], i + 1);
    approximation->SetMinSpanLength(_MinSpanLengths[i], i + 1);
    approximation->SetOrientation(_Orientations[i + 1], i + 1);
    if (!_FirstValues[i].IsEmpty()) approximation->SetMandatoryCuts(_FirstValues[i], i + 1);
    if (!_SecondValues[i].IsEmpty()) approximation->SetPreferredCuts(_SecondValues[i], i + 1);
  }
  approximation->SetInternalContinuity(_ApproxOption);
  // -1 means that no side continuity was chosen, and leaves the approximation's own setting.
  if (_ApproxSecondOption != -1) approximation->SetSideContinuity(_ApproxSecondOption);
  const int code = approximation->Run();
  // A failed approximation returns before any result is replaced.
  if (code != 0) return code;

  bool keepExact = false;
  if (_Improvement) {
    QEL_ASSERT(_Total > 0);
    QEL_ASSERT(_Results[0] != nullptr);
    const std::unique_ptr<QelFrFNurbsMultiForm> first(approximation->GetResult(1));
    if (!first || !first->GetKnotVector() || !_Results[0]->GetKnotVector()) {
      QelVyrnull();
      return 0;
    }
    // Ties go to the exact results: 5 knots against 5 keeps them, 6 against 5 gives way to the
    // approximation. Comparing the first element is enough when all the elements of a route share
    // their knots.
    keepExact = KnotCount(*_Results[0]) <= KnotCount(*first);
    if (!keepExact) _Exact = 0;
  }
  if (!keepExact) {
    // The exact route left the deviations at 0, so they are rebuilt here from the approximation,
    // with the largest over all elements as the overall value.
    _MaxDeviation = 0.0;
    for (int i = 0; i < _Total; ++i) {
      ReplaceResult(i, approximation->GetResult(i + 1));
      _Deviations[i] = approximation->GetDeviation(i + 1);
      _MaxDeviation = std::max(_MaxDeviation, _Deviations[i]);
    }
  }
  return code;
}

QelMultiCurveFitting* QelCreateMultiCurveFitting(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, double tolerance,
    const QelListPtrQelCurve& curves, const QelListPtrQelCrvLimits& limits,
    const QelListPtrQelMathCurveFunction& functions, const QelRawColldouble& functionLimits,
    const QelRawCollQelLONG32& orientations, QelSkillValue skill) {
  // A negative tolerance was answered by the exact route, and refused by the approximation only
  // at the run, with the math error.
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  QelRequireAtLeast(tolerance, 0, "tolerance", QelInputErrorClass::kOperator);
  auto fitting = std::make_unique<QelMultiCurveFittingCx6>(
      factory, configuration, tolerance, curves, limits, functions, functionLimits, orientations);
  // Rethrows what the constructor caught; the smart pointer frees the fitting as the error leaves.
  if (std::unique_ptr<QelError>& error = fitting->GetConstructionError()) error->Throw();
  // With the basic skill the fitting runs at once, on default settings. With another skill the
  // caller can still use the setters, and must start the run.
  if (skill == QelSkillBasic) fitting->Run();
  return fitting.release();
}

}  // namespace galvorn
