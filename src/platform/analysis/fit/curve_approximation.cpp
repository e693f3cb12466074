/*
 * Approximates a curve, or one function per coordinate, by a single spline curve within a
 * tolerance. The creation functions at the end check their pointers and bundle them into an input,
 * which an operator keeps beside its settings. Setters only store, so a change shows after the
 * next run. A run turns the input into one evaluation callback with breaks, hands it to the
 * adaptive fit and keeps the result, from which the curve and deviation are then read. With a
 * support surface the work is done on (u, v) pairs, otherwise on points in space.
 */
#include "galvorn/platform/analysis/curve_approximation.h"

#include <cmath>

#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "platform/analysis/fit/adaptive_fit.h"
#include "platform/analysis/fit/fit_geometry.h"
#include "platform/analysis/fit/fit_samples.h"
#include "platform/analysis/search/operator_support.h"

namespace galvorn {
namespace {

using namespace analysis;

/// What is approximated: a curve, or else one function per coordinate.
struct ApproximatedInput {
  // Either this is set or `functions` holds one entry per coordinate, and `Run` picks the reader
  // by testing this pointer. Both are held by address and read again at each run, so they must
  // outlive the operator's last run.
  const QelCurve* curve = nullptr;
  std::vector<const QelMathFunctionX*> functions;
  QelMathInterval range;
  /// Set for a result in (u, v).
  const QelSurface* support = nullptr;

  int Dimension() const { return support ? 2 : 3; }
};

void ReadCurve(const ApproximatedInput& input, FitProblem& problem) {
  const CurveSource source(
      input.support ? CurveEvaluator::InParameterPlane(*input.curve) : CurveEvaluator(*input.curve),
      input.range);
  problem.breaks = source.Breaks();
  problem.maxOrder = 3;
  // The source is captured by value because the local one ends with this function, while the fit
  // calls back later. The stride equals the dimension, so (u, v) at order 1 is written as u, v,
  // u', v'.
  problem.evaluate = [source, dimension = input.Dimension()](double t, int order, double* out) {
    WriteJet(source.Eval(t, order), order, dimension, dimension, out);
  };
}

void ReadFunctions(const ApproximatedInput& input, FitProblem& problem) {
  for (const QelMathFunctionX* function : input.functions) {
    function->GetBreakParameters(input.range, problem.breaks);
  }
  problem.maxOrder = 2;
  // Captures the input by reference, so the problem must not outlive it; `Run` keeps to this with
  // a local problem built on its own member.
  problem.evaluate = [&input](double t, int order, double* out) {
    // On a break a function answers for the piece on its right, which at the end lies outside.
    const bool isAtEnd = order > 0 && t == input.range.GetEnd();
    // For a range from 0 to 1 and t = 1, derivatives are taken at the largest double below 1,
    // which still belongs to the last piece.
    const double inside = isAtEnd ? std::nextafter(t, input.range.GetStart()) : t;
    const int dimension = input.Dimension();
    for (int c = 0; c < dimension; ++c) {
      // Room for a value and two derivatives, which ties this size to the `maxOrder` of 2 set
      // above.
      double values[3];
      input.functions[c]->EvalUpTo(inside, order, input.range, values);
      for (int k = 0; k <= order; ++k) out[k * dimension + c] = values[k];
    }
    if (!isAtEnd) return;
    // The step inside was meant for the derivatives only. The values are replaced by those at the
    // end itself, so the fit meets the exact end point.
    for (int c = 0; c < dimension; ++c) out[c] = input.functions[c]->Eval(t);
  };
}

class CurveApproximation final : public QelFrFApproxCurve {
 public:
  CurveApproximation(const QelGeoFactory* factory, ApproximatedInput input, double tolerance)
      : _Factory(factory), _Input(std::move(input)) {
    // Reads the member, since the parameter has already been moved from.
    _Element.dimension = _Input.Dimension();
    _Element.tolerance = tolerance;
  }

  // A refused degree raises here and leaves the former setting in place. The second argument is
  // ignored.
  void SetMaxDegree(int degree, int) override { _Settings.degree = RequireFitDegree(degree); }
  void SetMaxNbArcs(int count) override { _Settings.maxArcs = RequireArcLimit(count); }
  void SetMinArcLength(double length) override {
    _Element.minSpanLength = RequireFinite(length, "arc length");
  }
  void SetSideContinuity(int start, int end) override {
    _Settings.startOrder = start;
    _Settings.endOrder = end;
  }
  void SetInternalContinuity(int order) override { _Settings.internalContinuity = order; }
  void SetPreferredCuts(const QelRawColldouble& cuts) override {
    _Settings.preferredCuts.assign(cuts.begin(), cuts.end());
  }
  void SetMandatoryCuts(const QelRawColldouble& cuts) override {
    _Settings.mandatoryCuts.assign(cuts.begin(), cuts.end());
  }
  void SetKnotVector(const QelKnotVector& knots) override { _Settings.knots = knots; }
  // From here on the tolerance and the least span length are measured on the surface instead of in
  // (u, v). Without a support the pointer stays null and nothing changes.
  void SetToleranceIn3D() override { _Element.support = _Input.support; }

  int Run() override {
    // Dropped first, so that a fit that raises leaves no result of an earlier run to be taken for
    // the new one.
    _Result.reset();
    FitProblem problem;
    problem.range = _Input.range;
    problem.elements = {_Element};
    problem.settings = _Settings;
    (_Input.curve ? ReadCurve : ReadFunctions)(_Input, problem);
    _Result = FitAdaptively(problem);
    return 0;
  }

  // Null until a run has succeeded. Each call asks the factory for a curve again.
  QelCurve* GetCurve() const override {
    if (!_Result) return nullptr;
    const QelSpline& spline = _Result->spline;
    if (_Input.support) return CreatePNurbsFrom(*_Factory, spline, 0, _Input.support);
    return _Factory->CreateNurbsCurve(spline.knots, false, PolesOf(spline, 0, 3));
  }

  // Zero also stands for no result, so it proves a good fit only after a successful run.
  double GetMaxDeviation() const override { return _Result ? _Result->MaxDeviation() : 0; }

 private:
  const QelGeoFactory* _Factory;
  ApproximatedInput _Input;
  FitElement _Element;
  FitSettings _Settings;
  std::optional<FitResult> _Result;
};

/// The surface under a p-curve, or under the p-curve that an edge curve stands for.
const QelSurface* RequireSupport(const QelCurve* curve) {
  // The edge curve is replaced by the curve it holds, so the refusal below names the type that was
  // really tested.
  if (const auto* edgeCurve = QelCast<QelEdgeCurve>(curve)) curve = edgeCurve->GetCurve();
  const auto* pcurve = QelCast<QelPCurve>(curve);
  QelMathRequire(pcurve && pcurve->GetSupport(), "curve without support", [&] {
    return QelDescribeValue("a %s, where a p-curve on a surface is needed",
                            curve ? curve->IsA() : "null");
  });
  return pcurve->GetSupport();
}

ApproximatedInput FunctionInput(std::vector<const QelMathFunctionX*> functions,
                                const QelMathInterval& interval, const QelSurface* support) {
  for (const QelMathFunctionX* function : functions) RequireInput(function, "function");
  return {nullptr, std::move(functions), interval, support};
}

}  // namespace

// The same share by which `FitSamples` raises a tolerance too fine for the size of the values, so
// a caller can learn that floor beforehand.
double QelApproxCurveRounding(double magnitude) { return analysis::kFitRoundingShare * magnitude; }

QelFrFApproxCurve* QelCreateFrFApproxCurve(const QelGeoFactory* factory,
                                           const QelSoftwareConfiguration*, const QelCurve* curve,
                                           const QelCrvLimits& limits, double tolerance, int mode,
                                           QelSkillValue skill) {
  RequireInput(curve, "curve");
  // In any other mode the support stays null and a p-curve too is followed as points in space.
  const QelSurface* support = mode == QelApproxCurveInUV ? RequireSupport(curve) : nullptr;
  return CreateOperator<CurveApproximation>(skill, FactoryOf(factory, *curve),
                                            ApproximatedInput{curve, {}, RangeOf(limits), support},
                                            tolerance);
}

QelFrFApproxCurve* QelCreateFrFApproxCurve(const QelGeoFactory* factory,
                                           const QelSoftwareConfiguration*,
                                           const QelMathFunctionX* x, const QelMathFunctionX* y,
                                           const QelMathFunctionX* z,
                                           const QelMathInterval& interval, double tolerance,
                                           QelSkillValue skill) {
  // Plain functions bring no geometry to pass to `FactoryOf`, so the factory itself is required.
  return CreateOperator<CurveApproximation>(skill, RequireInput(factory, "factory"),
                                            FunctionInput({x, y, z}, interval, nullptr), tolerance);
}

QelFrFApproxCurve* QelCreateFrFApproxCurve(const QelGeoFactory* factory,
                                           const QelSoftwareConfiguration*,
                                           const QelMathFunctionX* u, const QelMathFunctionX* v,
                                           const QelMathInterval& interval,
                                           const QelSurface* surface, double tolerance,
                                           QelSkillValue skill) {
  RequireInput(surface, "surface");
  return CreateOperator<CurveApproximation>(skill, FactoryOf(factory, *surface),
                                            FunctionInput({u, v}, interval, surface), tolerance);
}

}  // namespace galvorn
