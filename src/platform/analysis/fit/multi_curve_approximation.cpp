/*
 * Fits several curves and curve functions together, as one spline whose rows hold three
 * coordinates for each element. The creator lists the curves first and then the functions, and the
 * setters address them by rank from 1. Run maps the elements onto the range of the reference
 * element, gathers their breaks and cuts there, and passes one stacked evaluation to
 * FitAdaptively. The getters then cut the columns of one element out of the shared result, so the
 * elements end up on the same knots. A setter has no effect on a result until the next Run.
 */
#include <algorithm>

#include "galvorn/platform/analysis/curve_approximation.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/curve_function.h"
#include "platform/analysis/fit/adaptive_fit.h"
#include "platform/analysis/fit/fit_geometry.h"
#include "platform/analysis/search/operator_support.h"
#include "platform/analysis/search/rounding.h"

namespace galvorn {
namespace {

using namespace analysis;

// Element i, from 0, takes columns 3 i to 3 i + 2 of the stacked rows.
constexpr int kDimension = 3;

/// A curve or a curve function, with its own settings.
struct Element {
  // The creator sets either this or the function; MappedElement turns to the function when this is
  // null.
  const QelCurve* curve = nullptr;
  QelMathCurveFunction* function = nullptr;
  QelMathInterval range;
  FitElement measure;
  bool isReversed = false;
  // Both lists of cuts are in the element's own parameter; MappedElement converts them to the
  // shared one.
  std::vector<double> mandatoryCuts;
  std::vector<double> preferredCuts;
};

/// The differences that stand for missing derivatives stay within the limits of a function, so it
/// is lent those of its range meanwhile.
CurveJet EvalFunction(QelMathCurveFunction& function, const QelMathInterval& range, double t,
                      int order) {
  CurveJet jet;
  function.EvalPoint(t, jet.point);
  // An empty range leaves no room for differences, so the derivatives keep the values that
  // CurveJet starts with.
  if (order == 0 || range.GetLength() == 0) return jet;

  double start = 0;
  double end = 0;
  function.GetLimits(start, end);
  // Set up before the limits change, so the function gets its own back even when a derivative call
  // throws.
  const QelScopeExit restore([&] { function.SetLimits(start, end); });
  function.SetLimits(range.GetStart(), range.GetEnd());
  function.EvalFirstDeriv(t, jet.d1);
  if (order > 1) function.EvalSecondDeriv(t, jet.d2);
  return jet;
}

/// An element seen through the parameter that all share.
class MappedElement {
 public:
  // Keeps a reference to the element, which must therefore neither move nor die before this
  // object. A reversed element swaps start and end, which makes _End - _Start negative and lets
  // the same formulas serve both directions.
  MappedElement(const Element& element, const QelMathInterval& shared)
      : _Element(element),
        _Shared(shared),
        _Start(element.isReversed ? element.range.GetEnd() : element.range.GetStart()),
        _End(element.isReversed ? element.range.GetStart() : element.range.GetEnd()),
        _IsIdentity(QelMathInterval(_Start, _End) == shared) {
    if (element.curve) _Source.emplace(CurveEvaluator(*element.curve), element.range);
  }

  // Derivatives follow the chain rule. With a shared range [0, 10] and a reversed element on [2,
  // 4], the shared value 2.5 has ratio 0.25 and gives t = 4 - 0.25 * 2 = 3.5; the speed is -2 / 10
  // = -0.2, so d1 is multiplied by -0.2 and d2 by 0.04.
  CurveJet Eval(double shared, int order) const {
    const double ratio = (shared - _Shared.GetStart()) / _Shared.GetLength();
    // When the ranges agree the parameter passes through untouched, without the rounding of a trip
    // through the ratio.
    const double t = _IsIdentity ? shared : AtRatio(_Start, _End, ratio);
    CurveJet jet = _Source ? _Source->Eval(t, order)
                           : EvalFunction(*_Element.function, _Element.range, t, order);
    const double speed = (_End - _Start) / _Shared.GetLength();
    jet.d1 *= speed;
    jet.d2 *= speed * speed;
    return jet;
  }

  /// Adds the breaks and the cuts of the element to those of a problem.
  void AddCuts(FitProblem& problem) const {
    // An element on an empty range is a single point: it has nothing to cut, and the ratio in
    // AppendShared would divide by zero.
    if (_Start == _End) return;
    // Functions have no source and so contribute no breaks, only the cuts set for them.
    if (_Source) AppendShared(_Source->Breaks(), problem.breaks);
    AppendShared(_Element.mandatoryCuts, problem.settings.mandatoryCuts);
    AppendShared(_Element.preferredCuts, problem.settings.preferredCuts);
  }

 private:
  // The inverse of the mapping in Eval: 3.5 in the example there has ratio (3.5 - 4) / -2 = 0.25
  // and returns to 2.5. Values are appended element after element, and rising values of a reversed
  // element come out falling, so the problem's lists may be unsorted and hold duplicates.
  void AppendShared(const std::vector<double>& values, std::vector<double>& shared) const {
    for (double t : values) {
      const double ratio = (t - _Start) / (_End - _Start);
      shared.push_back(_IsIdentity ? t : AtRatio(_Shared.GetStart(), _Shared.GetEnd(), ratio));
    }
  }

  const Element& _Element;
  QelMathInterval _Shared;
  double _Start;
  double _End;
  bool _IsIdentity;
  std::optional<CurveSource> _Source;
};

class MultiCurveApproximation final : public QelFrFMultiCurveApprox {
 public:
  MultiCurveApproximation(const QelTolerance* tolerance, std::vector<Element> elements)
      : _Tolerance(tolerance), _Elements(std::move(elements)) {
    _Settings.startOrder = _Settings.endOrder = 1;
  }

  // Without this call the first element is the reference.
  void SetReferenceCurve(int element) override { _Reference = IndexOf(element); }
  void SetTolerance(double tolerance, int element) override {
    _Elements[IndexOf(element)].measure.tolerance = tolerance;
  }
  void SetMinSpanLength(double length, int element) override {
    _Elements[IndexOf(element)].measure.minSpanLength = RequireFinite(length, "span length");
  }
  void SetOrientation(int orientation, int element) override {
    // Only the sign counts: zero and positive values keep the direction.
    _Elements[IndexOf(element)].isReversed = orientation < 0;
  }
  void SetMandatoryCuts(const QelRawColldouble& cuts, int element) override {
    _Elements[IndexOf(element)].mandatoryCuts.assign(cuts.begin(), cuts.end());
  }
  void SetPreferredCuts(const QelRawColldouble& cuts, int element) override {
    _Elements[IndexOf(element)].preferredCuts.assign(cuts.begin(), cuts.end());
  }
  void SetInternalContinuity(int order) override { _Settings.internalContinuity = order; }
  void SetSideContinuity(int order) override { _Settings.startOrder = _Settings.endOrder = order; }
  void SetMaxDegree(int degree) override { _Settings.degree = RequireFitDegree(degree); }
  void SetMaxNbArcs(int count) override { _Settings.maxArcs = RequireArcLimit(count); }

  int Run() override {
    // Dropped first, so that a run that throws leaves no earlier result behind.
    _Result.reset();
    QelMathRequire(!_Elements.empty(), "number of elements", [] {
      return std::string("0 curves or functions to fit, where 1 is the least");
    });
    FitProblem problem;
    // The reference lends its range as it stands; if it is itself reversed, it is traversed
    // backwards over that same range.
    problem.range = _Elements[_Reference].range;
    problem.settings = _Settings;

    std::vector<MappedElement> mapped;
    // One pass fills both lists, so the measure at index i belongs to the columns that the i-th
    // mapped element writes.
    for (const Element& element : _Elements) {
      mapped.emplace_back(element, problem.range).AddCuts(problem);
      problem.elements.push_back(element.measure);
    }
    // Width() is read only now, after the loop has added the measures of all the elements. The
    // mapped elements are captured by reference, so this function must not be called once Run has
    // returned.
    problem.evaluate = [&mapped, width = problem.Width()](double t, int order, double* out) {
      for (const MappedElement& element : mapped) {
        // The full width goes along because an element fills just its own three columns of a row;
        // the second element starts at out[3].
        WriteJet(element.Eval(t, order), order, kDimension, width, out);
        out += kDimension;
      }
    };
    _Result = FitAdaptively(problem);
    return 0;
  }

  QelFrFNurbsMultiForm* GetResult(int element) const override {
    // Checks the rank before looking for a result, so a wrong rank is reported even when there was
    // no run.
    const int first = kDimension * IndexOf(element);
    if (!_Result) return nullptr;
    // The temporary vector of poles lives until the end of this statement, long enough for the
    // constructor to read it. Each call makes a new form.
    return new QelFrFNurbsMultiForm(nullptr, PolesOf(_Result->spline, first, kDimension).data(), 0,
                                    _Result->spline.knots, kDimension, 1, nullptr, _Tolerance);
  }

  double GetDeviation(int element) const override {
    const int index = IndexOf(element);
    // Zero also stands for no result, so it proves an exact fit only after a successful run.
    return _Result ? _Result->deviations[index] : 0;
  }

  double GetMaxDeviation() const override { return _Result ? _Result->MaxDeviation() : 0; }

 private:
  int IndexOf(int element) const {
    QelMathCheckIndex(element - 1, static_cast<int>(_Elements.size()));
    return element - 1;
  }

  const QelTolerance* _Tolerance;
  std::vector<Element> _Elements;
  int _Reference = 0;
  FitSettings _Settings;
  std::optional<FitResult> _Result;
};

QelMathInterval RangeOfFunction(const QelMathCurveFunction& function, int rank,
                                const QelRawColldouble& ranges) {
  // The ranges are a flat list of pairs counted from 1: function 2 reads entries 3 and 4. With
  // five entries function 3 has no complete pair and falls back on its own limits.
  if (2 * rank <= ranges.Size()) return SortedRange(ranges[2 * rank - 1], ranges[2 * rank]);
  double start = 0;
  double end = 0;
  function.GetLimits(start, end);
  QelMathRequire(std::max(std::abs(start), std::abs(end)) < QelMathInfinite, "function limits",
                 [&] {
                   return QelDescribeValue("[%s, %s] is not within the infinite length %s",
                                           QelNumberText(start).c_str(), QelNumberText(end).c_str(),
                                           QelNumberText(QelMathInfinite).c_str());
                 });
  return SortedRange(start, end);
}

}  // namespace

QelFrFMultiCurveApprox* QelCreateMultiCurveApprox(const QelGeoFactory* factory,
                                                  const QelSoftwareConfiguration*, double tolerance,
                                                  const QelList<QelCurve*>& curves,
                                                  const QelList<QelCrvLimits*>& limits,
                                                  const QelListPtrQelMathCurveFunction& functions,
                                                  const QelRawColldouble& ranges,
                                                  QelSkillValue skill) {
  std::vector<Element> elements;
  for (int rank = 1; rank <= curves.Size(); ++rank) {
    Element& element = elements.emplace_back();
    element.curve = RequireInput(curves[rank], "curve");
    // The list of limits may be shorter than that of the curves or hold nulls; such a curve takes
    // its own limits.
    const bool hasLimits = rank <= limits.Size() && limits[rank];
    element.range = RangeOf(hasLimits ? *limits[rank] : element.curve->GetLimits());
    // The factory found so far is handed on from curve to curve. Functions do not take part, so
    // with functions alone and no factory given the operator receives a null tolerance.
    factory = FactoryOf(factory, *element.curve);
  }
  for (int rank = 1; rank <= functions.Size(); ++rank) {
    Element& element = elements.emplace_back();
    element.function = RequireInput(functions[rank], "function");
    element.range = RangeOfFunction(*element.function, rank, ranges);
  }
  // One starting tolerance for all; SetTolerance may later replace it for a single element.
  for (Element& element : elements) element.measure.tolerance = tolerance;
  return CreateOperator<MultiCurveApproximation>(skill, factory ? factory->GetTolerance() : nullptr,
                                                 std::move(elements));
}

}  // namespace galvorn
