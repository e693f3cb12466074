/*
 * Times two conversions to NURBS curves, the fitting of a helix and the interpolation of points,
 * and checks the accuracy and size of what comes out. Each benchmark wraps its conversion in a
 * lambda that returns a temporary, calls it in the timed loop, and calls it once more afterwards
 * to get the curve to check. The objects are counted between the two, when no temporary is held.
 */
#include <algorithm>
#include <memory>

#include "check.h"
#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/curve/conversion/point_interpolation.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "inputs.h"

namespace galvorn::bench {
namespace {

/// The largest distance between the input and the result at equal parameters, at 100 points per
/// arc of the result.
double DeviationAtEqualParameters(const QelCurve& input, const QelCurve& result) {
  // A result of 4 arcs gives 401 points, with i / 400 running from 0 to 1 inclusive.
  const int count = 100 * result.GetNumberOfArcs() + 1;
  // The same ratio is applied to the limits of each curve, so the two parameter ranges need not
  // agree.
  const QelCrvLimits a = input.GetLimits(), b = result.GetLimits();
  double largest = 0;
  for (int i = 0; i < count; ++i) {
    const double ratio = i / (count - 1.0);
    const QelMathPoint p = input.EvalPoint(QelCrvParam(ratio, a));
    const QelMathPoint q = result.EvalPoint(QelCrvParam(ratio, b));
    // The points are paired by parameter and not by nearness, so a result on the right path but
    // run through at another pace also counts as deviating.
    largest = std::max(largest, (p - q).Norm());
  }
  return largest;
}

/// Five turns of a helix drawn as a p-line on a cylinder, fitted in space within 0.001.
void FitHelix(benchmark::State& state) {
  const auto factory = OpenFactory();
  QelCylinder* const cylinder = factory->CreateCylinder(QelMathAxis(), 50, -10, 110, 0, Qel2PI);
  // The first parameter is a length around the cylinder: one turn at radius 50 is 100 pi, so 500
  // pi makes five turns. The second climbs from 0 to 100, inside the cylinder's -10 to 110.
  QelPLine* const helix =
      factory->CreatePLine(QelSurParam(0, 0), QelSurParam(500 * QelPI, 100), cylinder);
  const auto fit = [&] {
    std::unique_ptr<QelCrvFittingToNurbsCrv> fitting(
        QelCreateCrvFittingToNurbsCrv(factory.get(), NewestConfiguration(), helix,
                                      helix->GetLimits(), 0.001, 1, QelSkillAdvanced));
    fitting->Set3DOutput();
    fitting->Run();
    return QelTemporary<QelCurve>(fitting->GetNurbsCurve());
  };
  const int objects = factory->GetNumberOfObjects();
  for (auto _ : state) {
    QelTemporary<QelCurve> result = fit();
    benchmark::DoNotOptimize(result.Get());
  }
  // Has to come before the next call of `fit`, whose curve is held until the function returns.
  Require(state, factory->GetNumberOfObjects() == objects, "objects were left in the factory");
  const QelTemporary<QelCurve> result = fit();
  const QelNurbsCurve* const nurbs = QelCast<QelNurbsCurve>(result.Get());
  Require(state, nurbs && nurbs->GetKnotVector()->GetDegree() <= 5, "not a NURBS of degree <= 5");
  CheckAtMost(state, "deviation", DeviationAtEqualParameters(*helix, *nurbs), 0.001);
  // Keeps the fit from reaching its tolerance with a great many poles.
  CheckAtMost(state, "poles", nurbs->GetNumberOfControlPoints(), 99);
  Require(state, nurbs->GetKnotVector()->IsContinuousOnDomain(2, 1, nurbs->GetNumberOfArcs()),
          "not C2");
}
BENCHMARK(FitHelix)->Name("fit_helix")->Unit(benchmark::kMillisecond);

/// The cubic through the points (10 k, 20 sin 0.5 k, 15 cos 0.3 k).
void InterpolatePoints(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const auto factory = OpenFactory();
  QelMathSetOfPointsND points(3, count);
  for (int k = 0; k < count; ++k) points.AddPoint(WavePoint(k));
  const auto interpolate = [&] {
    const std::unique_ptr<QelInterpolPtToNurbsCrv> op(
        QelCreateInterpolPtToNurbsCrv(factory.get(), NewestConfiguration(), &points, 0, 1, 2));
    return QelTemporary<QelCurve>(op->GetNurbsCurve());
  };
  const int objects = factory->GetNumberOfObjects();
  for (auto _ : state) {
    QelTemporary<QelCurve> result = interpolate();
    benchmark::DoNotOptimize(result.Get());
  }
  Require(state, factory->GetNumberOfObjects() == objects, "objects were left in the factory");
  const QelTemporary<QelCurve> result = interpolate();
  const QelNurbsCurve* const nurbs = QelCast<QelNurbsCurve>(result.Get());
  double deviation = 0;
  for (int k = 0; k < count; ++k) {
    // Knots are numbered from 1 and point k is expected at knot k + 1, so point 0 belongs to the
    // first knot.
    const QelCrvParam at = nurbs->CreateParam(nurbs->GetKnotVector()->GetKnotValue(k + 1));
    deviation = std::max(deviation, (nurbs->EvalPoint(at) - WavePoint(k)).Norm());
  }
  // The curve must pass through the points themselves, so this bound leaves room for rounding
  // only, unlike the fitting tolerance above.
  CheckAtMost(state, "deviation", deviation, 1e-9);
  // A cubic with one knot per point has count - 1 arcs and, with simple inner knots, three poles
  // more than arcs: 1000 points give 999 arcs and 1002 poles.
  CheckAtMost(state, "poles", nurbs->GetNumberOfControlPoints(), count + 2);
}
BENCHMARK(InterpolatePoints)
    ->Name("interpolate_points")
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace galvorn::bench
