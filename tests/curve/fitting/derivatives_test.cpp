#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "galvorn/curve/fitting/knot_derivatives.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/numerics/matrix/band_matrix.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"

namespace galvorn {
namespace {

using DerivativesTest = GeometryTest;

// A quintic with a simple knot at 1.2 and a double one at 2.9, both free, on [0.5, 4].
QelKnotVector QuinticKnots() { return test::Knots(5, {0.5, 1.2, 2.9, 4}, {6, 1, 2, 6}); }
constexpr int kFreeKnots[] = {0, 1, 1, 0};

std::vector<QelMathPoint> QuinticPoles() {
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < 9; ++i) {
    poles.emplace_back(2 + 1.3 * i, 3 * std::sin(0.8 * i) - 1, 1.5 * std::cos(0.6 * i + 0.3));
  }
  return poles;
}

/// The curve's derivative of some order at t, on knots and poles given.
QelMathVector CurveDerivative(const QelGeoFactory* factory, const QelKnotVector& knots,
                              const std::vector<QelMathPoint>& poles, double t, int order) {
  QelNurbsCurve* curve = factory->CreateNurbsCurve(knots, false, poles);
  const QelCrvParam param(t, curve->GetParamReference());
  return order == 0   ? QelMathVector(curve->EvalPoint(param))
         : order == 1 ? curve->EvalFirstDeriv(param)
                      : curve->EvalSecondDeriv(param);
}

TEST_F(DerivativesTest, KnotDerivativesMatchCentralDifferences) {
  const QelKnotVector knots = QuinticKnots();
  const std::vector<QelMathPoint> poles = QuinticPoles();
  const QelMathSetOfPoints set(poles.data(), 9);
  const std::vector<double> params = {0.5, 0.8, 1.15, 1.7, 2.4, 2.93, 3.3, 3.95, 4};
  const int n = static_cast<int>(params.size());
  for (const bool keepEnds : {false, true}) {
    SCOPED_TRACE(keepEnds ? "end derivatives kept" : "poles kept");
    std::unique_ptr<QelDiffCrvByKnots> engine(CreateQelDiffCrvByKnots());
    engine->SetEndOption(keepEnds);
    engine->SetDerivativeOrder(2);
    engine->SetParameters(n, params.data());
    engine->SetKnotVector(&knots, kFreeKnots);
    engine->SetControlPoints(&set);
    engine->Compute();
    QelMathMxNBandMatrix* result = nullptr;
    engine->GetResult(result);
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->GetNumberOfColumns(), 9 * n);

    for (int column = 0; column < 2; ++column) {
      const int rank = column + 2;  // of the knot
      const auto moved = [&](double step, std::vector<QelMathPoint>& movedPoles) {
        QelKnotVector shifted = knots;
        shifted.SetKnotValue(rank, knots.GetKnotValue(rank) + step);
        movedPoles = poles;
        if (keepEnds && rank == 2) {
          const double ratio = (shifted.GetKnotValue(2) - 0.5) / (knots.GetKnotValue(2) - 0.5);
          movedPoles[1] = poles[0] + (poles[1] - poles[0]) * ratio;
        }
        if (keepEnds && rank == 3) {
          const double ratio = (4 - shifted.GetKnotValue(3)) / (4 - knots.GetKnotValue(3));
          movedPoles[7] = poles[8] + (poles[7] - poles[8]) * ratio;
        }
        return shifted;
      };
      constexpr double kStep = 1e-5;
      std::vector<QelMathPoint> lowPoles, highPoles;
      const QelKnotVector low = moved(-kStep, lowPoles), high = moved(kStep, highPoles);
      for (int order = 0; order <= 2; ++order) {
        for (int i = 0; i < n; ++i) {
          const QelMathVector expected =
              (CurveDerivative(factory, high, highPoles, params[i], order) -
               CurveDerivative(factory, low, lowPoles, params[i], order)) /
              (2 * kStep);
          const int first = 3 * (order * n + i);
          const QelMathVector computed(result->GetCoef(column, first),
                                       result->GetCoef(column, first + 1),
                                       result->GetCoef(column, first + 2));
          EXPECT_THAT(computed, IsNear(expected, 1e-5 * std::max(1.0, expected.Norm())))
              << "knot " << rank << ", order " << order << ", t = " << params[i];
        }
      }
    }
  }
}

}  // namespace
}  // namespace galvorn
