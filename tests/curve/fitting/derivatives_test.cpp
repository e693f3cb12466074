/*
 * Checks computed derivatives of B-spline curves against central differences: a knot or an unknown
 * is moved by a small step either way, the curve is evaluated anew, and the difference over twice
 * the step is the expected value. The first two tests cover an engine whose curve parameters stay
 * fixed while free knots move. The last covers two engines whose samples are the feet of target
 * points, so the parameters move too and the targets are projected again onto the moved curves.
 * The index arithmetic in the tests has to follow the layout of the engines' results.
 */
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "galvorn/curve/fitting/knot_derivatives.h"
#include "galvorn/curve/fitting/sample_derivatives.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/grid.h"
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
// One flag per distinct knot, whatever its multiplicity: 1.2 and 2.9 may move, the ends 0.5 and 4
// stay.
constexpr int kFreeKnots[] = {0, 1, 1, 0};

// Nine poles, as the multiplicities 6 + 1 + 2 + 6 less the order 6 require. They wind through
// space instead of lying in a plane, which puts all three coordinates to the test.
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
  // A point is returned as a vector so that the orders can be subtracted alike. An order other
  // than 0 or 1 gives the second derivative.
  return order == 0   ? QelMathVector(curve->EvalPoint(param))
         : order == 1 ? curve->EvalFirstDeriv(param)
                      : curve->EvalSecondDeriv(param);
}

/// The knots with knot `knot` (from 0) moved by the step, and in `movedPoles` the poles; with the
/// ends kept, the second and second-last poles move along their legs so that the end
/// derivatives stay.
QelKnotVector MovedKnot(const QelKnotVector& knots, const std::vector<QelMathPoint>& poles,
                        int knot, double step, bool keepEnds,
                        std::vector<QelMathPoint>& movedPoles) {
  const int m = knots.GetNumberOfKnots(), rank = knot + 1;
  const int poleCount = static_cast<int>(poles.size());
  const double first = knots.GetFirstKnot(), last = knots.GetLastKnot();
  QelKnotVector shifted = knots;
  shifted.SetKnotValue(rank, knots.GetKnotValue(rank) + step);
  movedPoles = poles;
  if (keepEnds && knot == 1) {
    // The end derivative is the degree times the first leg over the first knot span, so leg and
    // span must grow together. Moving 1.2 to 1.9 would double the span from 0.7 to 1.4, and the
    // leg with it.
    const double ratio = (shifted.GetKnotValue(2) - first) / (knots.GetKnotValue(2) - first);
    movedPoles[1] = poles[0] + (poles[1] - poles[0]) * ratio;
  }
  // Not an else branch: with one inner knot m is 3, so index 1 is also m - 2 and both legs are
  // rescaled.
  if (keepEnds && knot == m - 2) {
    const double ratio = (last - shifted.GetKnotValue(m - 1)) / (last - knots.GetKnotValue(m - 1));
    movedPoles[poleCount - 2] =
        poles[poleCount - 1] + (poles[poleCount - 2] - poles[poleCount - 1]) * ratio;
  }
  return shifted;
}

// Free knots moved by a step, and with the end option the second and second-last poles with them
// so that the end derivatives stay. One inner knot is the first and the last at once.
TEST_F(DerivativesTest, KnotDerivativesMatchCentralDifferences) {
  // The parameters include both ends and keep at least 0.03 away from the inner knots, far more
  // than the step, so no sample changes span when a knot moves.
  struct Case {
    const char* name;
    QelKnotVector knots;
    std::vector<int> free;
    std::vector<double> params;
  };
  const std::vector<Case> cases = {
      {"simple and double knot",
       QuinticKnots(),
       {0, 1, 1, 0},
       {0.5, 0.8, 1.15, 1.7, 2.4, 2.93, 3.3, 3.95, 4}},
      {"one simple knot",
       test::Knots(5, {0.5, 2, 4}, {6, 1, 6}),
       {0, 1, 0},
       {0.5, 0.9, 1.7, 2.3, 3.1, 4}},
  };
  for (const Case& c : cases) {
    const QelKnotVector& knots = c.knots;
    const int m = knots.GetNumberOfKnots();
    const int poleCount = knots.GetNumberOfControlPoints();
    std::vector<QelMathPoint> poles = QuinticPoles();
    // The case with one simple knot needs only 6 + 1 + 6 - 6 = 7 of the nine poles.
    poles.resize(poleCount);
    const QelMathSetOfPoints set(poles.data(), poleCount);
    const std::vector<double>& params = c.params;
    const int n = static_cast<int>(params.size());
    for (const bool keepEnds : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (keepEnds ? ", end derivatives kept" : ""));
      std::unique_ptr<QelDiffCrvByKnots> engine(CreateQelDiffCrvByKnots());
      engine->SetEndOption(keepEnds);
      engine->SetDerivativeOrder(2);
      engine->SetParameters(n, params.data());
      engine->SetKnotVector(&knots, c.free.data());
      engine->SetControlPoints(&set);
      engine->Compute();
      QelMathMxNBandMatrix* result = nullptr;
      engine->GetResult(result);
      ASSERT_NE(result, nullptr);
      ASSERT_EQ(result->GetNumberOfColumns(), 9 * n);

      int column = 0;
      for (int knot = 0; knot < m; ++knot) {
        // Fixed knots take no place in the result, so the counter advances for free ones only:
        // with flags 0, 1, 1, 0 the knot of index 2 is number 1.
        if (!c.free[knot]) continue;
        const int rank = knot + 1;
        // A larger step raises the truncation error of the central difference, a smaller one the
        // rounding error, which is divided by the step.
        constexpr double kStep = 1e-5;
        std::vector<QelMathPoint> lowPoles, highPoles;
        const QelKnotVector low = MovedKnot(knots, poles, knot, -kStep, keepEnds, lowPoles);
        const QelKnotVector high = MovedKnot(knots, poles, knot, kStep, keepEnds, highPoles);
        for (int order = 0; order <= 2; ++order) {
          for (int i = 0; i < n; ++i) {
            const QelMathVector expected =
                (CurveDerivative(factory, high, highPoles, params[i], order) -
                 CurveDerivative(factory, low, lowPoles, params[i], order)) /
                (2 * kStep);
            // Orders come first, then parameters, then x, y, z. With n = 9, order 1 at parameter 2
            // starts at 3 * (9 + 2) = 33.
            const int entry = 3 * (order * n + i);
            const QelMathVector computed(result->GetCoef(column, entry),
                                         result->GetCoef(column, entry + 1),
                                         result->GetCoef(column, entry + 2));
            // The tolerance is relative for long vectors and absolute below length 1, since a
            // purely relative one would be too strict near zero.
            EXPECT_THAT(computed, IsNear(expected, 1e-5 * std::max(1.0, expected.Norm())))
                << "knot " << rank << ", order " << order << ", t = " << params[i];
          }
        }
        ++column;
      }
    }
  }
}

// A grid feeds the engine by column or by row; a set given afterwards is read as it stands.
TEST_F(DerivativesTest, KnotDerivativesFollowTheSelectedPoles) {
  const QelKnotVector knots = QuinticKnots();
  const std::vector<QelMathPoint> poles = QuinticPoles();
  const std::vector<double> params = {0.6, 1.15, 2.4, 2.93, 3.95};
  const int n = static_cast<int>(params.size());
  std::unique_ptr<QelDiffCrvByKnots> engine(CreateQelDiffCrvByKnots());
  engine->SetParameters(n, params.data());
  engine->SetKnotVector(&knots, kFreeKnots);
  // A null set leaves the poles selected before in place, so the same call serves grids and sets.
  // The coefficients are copied out to let runs of the one engine be compared.
  const auto result = [&](const QelMathSetOfPoints* set) {
    if (set) engine->SetControlPoints(set);
    engine->Compute();
    QelMathMxNBandMatrix* matrix = nullptr;
    engine->GetResult(matrix);
    std::vector<double> values;
    for (int column = 0; column < matrix->GetNumberOfColumns(); ++column) {
      for (int knot = 0; knot < 2; ++knot) values.push_back(matrix->GetCoef(knot, column));
    }
    return values;
  };
  // Scaled, not shifted: a translation leaves every knot derivative as it is.
  const auto scaled = [&](double factor) {
    std::vector<QelMathPoint> moved;
    for (const QelMathPoint& pole : poles) moved.emplace_back((pole - QelMathPoint()) * factor);
    return moved;
  };
  const std::vector<QelMathPoint> second = scaled(2);
  const QelMathSetOfPoints set(poles.data(), 9), secondSet(second.data(), 9);
  // The derivatives are linear in the poles, so doubled poles give doubled values and the two
  // answers can be told apart below.
  const std::vector<double> own = result(&set), secondOwn = result(&secondSet);
  // Two free knots times six columns per parameter, which is two orders of three coordinates; no
  // derivative order was set here.
  ASSERT_EQ(own.size(), 2u * 6 * n);

  // The poles run down the columns of a 9 x 3 grid, column c scaled by c + 1.
  QelMathGridOfPoints grid(9, 3);
  for (int c = 0; c < 3; ++c) {
    const std::vector<QelMathPoint> column = scaled(c + 1);
    for (int j = 0; j < 9; ++j) grid(j, c) = column[j];
  }
  // No column has been selected yet, so the next check expects column 0, the one with factor 1.
  engine->SetControlGrid(&grid);
  EXPECT_THAT(result(nullptr), testing::Pointwise(testing::DoubleNear(1e-12), own));
  engine->SelectColumn(1);
  EXPECT_THAT(result(nullptr), testing::Pointwise(testing::DoubleNear(1e-12), secondOwn));
  EXPECT_THAT(result(&set), testing::Pointwise(testing::DoubleNear(1e-12), own));
  engine->SetControlGrid(&grid);
  engine->SelectRow(0);
  // The values for the row are dropped; what counts is that a set given next brings back the first
  // answer.
  result(nullptr);
  EXPECT_THAT(result(&set), testing::Pointwise(testing::DoubleNear(1e-12), own));
}

/// The samples of a curve at the feet of its targets, with what the derivatives compare.
struct Feet {
  std::vector<double> params;
  std::vector<QelMathPoint> points;
  std::vector<QelMathVector> first, second, third;
  std::vector<double> speeds;
  std::vector<QelMathVector> tangents, curvatures;
};

/// Projects each target onto the curve by Newton's method from its guess.
Feet Project(const QelGeoFactory* factory, const QelKnotVector& knots,
             const std::vector<QelMathPoint>& poles, const std::vector<QelMathPoint>& targets,
             const std::vector<double>& guesses) {
  QelNurbsCurve* curve = factory->CreateNurbsCurve(knots, false, poles);
  Feet feet;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    double t = guesses[i];
    QelCrvDerivatives d;
    // There is no convergence test and no clamp to the knot range, so the guess has to lie close
    // to the foot.
    for (int step = 0; step < 30; ++step) {
      curve->EvalDerivatives(QelCrvParam(t, curve->GetParamReference()), 2, d);
      // At the foot, delta is normal to the first derivative, so the root of delta.Dot(d[1]) is
      // sought. Its derivative by t is delta.Dot(d[2]) minus the squared speed; the flipped sign
      // turns Newton's subtraction into the addition below.
      const QelMathVector delta = targets[i] - QelMathPoint(d[0]);
      t += delta.Dot(d[1]) / (d[1].SquareNorm() - delta.Dot(d[2]));
    }
    // The loop moves t after evaluating, so the derivatives are taken again at the final t, now up
    // to the third order.
    curve->EvalDerivatives(QelCrvParam(t, curve->GetParamReference()), 3, d);
    feet.params.push_back(t);
    feet.points.emplace_back(d[0]);
    feet.first.push_back(d[1]);
    feet.second.push_back(d[2]);
    feet.third.push_back(d[3]);
    feet.speeds.push_back(d[1].Norm());
    feet.tangents.push_back(d[1] / d[1].Norm());
    // The length of this vector is the curvature, but it points along the binormal, not towards
    // the centre of curvature.
    feet.curvatures.push_back(d[1].Cross(d[2]) / std::pow(d[1].Norm(), 3));
  }
  return feet;
}

/// Points 0.1 off the curve of the knots and poles, beside it at each parameter.
std::vector<QelMathPoint> OffCurveTargets(const QelGeoFactory* factory, const QelKnotVector& knots,
                                          const std::vector<QelMathPoint>& poles,
                                          const std::vector<double>& params) {
  std::vector<QelMathPoint> targets;
  QelNurbsCurve* curve = factory->CreateNurbsCurve(knots, false, poles);
  for (const double t : params) {
    QelCrvDerivatives d;
    curve->EvalDerivatives(QelCrvParam(t, curve->GetParamReference()), 1, d);
    // The offset is normal to the first derivative, so t already meets the foot condition. On the
    // curve itself delta would be zero, and the terms of the parameter derivatives that contain it
    // would go unchecked.
    targets.push_back(QelMathPoint(d[0]) + d[1].AnyOrthogonal() * 0.1);
  }
  return targets;
}

/// What the two engines answer at the samples: the derivatives of the feet's parameters, points,
/// speeds, unit tangents and curvature vectors by the unknowns (Du) and by the free knots (Dk).
struct SampleDerivatives {
  // Null until the getters fill them. Du arrays are indexed by entry, Dk arrays by twice the
  // sample plus the free knot; points, tangents and curvatures take three doubles per index.
  double *dtDu = nullptr, *dtDk = nullptr, *dcDu = nullptr, *dcDk = nullptr;
  double *speeds = nullptr, *speedDu = nullptr, *speedDk = nullptr;
  double *tangents = nullptr, *tangentDu = nullptr, *tangentDk = nullptr;
  double *curvatures = nullptr, *curvatureDu = nullptr, *curvatureDk = nullptr;
};

/// Entry `index` of the derivatives at sample i, by a knot or by an unknown, against the central
/// differences of the feet projected from the curves moved by the step either way.
void ExpectCentralDifferences(const SampleDerivatives& d, const Feet& low, const Feet& high, int i,
                              int index, bool byKnot, double step) {
  const auto diff = [&](const QelMathVector& a, const QelMathVector& b) {
    return (b - a) / (2 * step);
  };
  const auto expectNear = [](const QelMathVector& computed, const QelMathVector& expected,
                             const char* what) {
    EXPECT_THAT(computed, IsNear(expected, 1e-5 * std::max(1.0, expected.Norm()))) << what;
  };
  const double* dt = byKnot ? d.dtDk : d.dtDu;
  const double* dc = byKnot ? d.dcDk : d.dcDu;
  const double* dSpeed = byKnot ? d.speedDk : d.speedDu;
  const double* dTangent = byKnot ? d.tangentDk : d.tangentDu;
  const double* dCurvature = byKnot ? d.curvatureDk : d.curvatureDu;
  EXPECT_NEAR(dt[index], (high.params[i] - low.params[i]) / (2 * step), 1e-5);
  expectNear(QelMathVector(dc + 3 * index),
             diff(low.points[i] - QelMathPoint(), high.points[i] - QelMathPoint()), "point");
  EXPECT_NEAR(dSpeed[index], (high.speeds[i] - low.speeds[i]) / (2 * step), 1e-5);
  expectNear(QelMathVector(dTangent + 3 * index), diff(low.tangents[i], high.tangents[i]),
             "tangent");
  expectNear(QelMathVector(dCurvature + 3 * index), diff(low.curvatures[i], high.curvatures[i]),
             "curvature");
}

TEST_F(DerivativesTest, SampleDerivativesMatchCentralDifferencesWithReprojection) {
  const QelKnotVector knots = QuinticKnots();
  const std::vector<QelMathPoint> poles = QuinticPoles();
  // Nine poles have 27 coordinates. The fixed end poles take away 6, and their neighbours keep one
  // slide each instead of three coordinates, which takes away 4 more and leaves 17.
  const int n = 9, unknowns = 3 * n - 10;
  // Both directions point from an end pole inwards, so the slides are positive lengths.
  const QelMathVector ds = (poles[1] - poles[0]).Normalized();
  const QelMathVector de = (poles[7] - poles[8]).Normalized();
  // The poles from the unknowns: the two slides and the inner coordinates.
  const auto polesOf = [&](const std::vector<double>& u) {
    std::vector<QelMathPoint> result = poles;
    result[1] = poles[0] + ds * u[0];
    // Pole 2 starts at u[1], just after the first slide, and pole 6 at u[13], which leaves u[16]
    // for the last slide.
    for (int j = 2; j < n - 2; ++j) result[j] = QelMathPoint(&u[3 * j - 5]);
    result[n - 2] = poles[n - 1] + de * u[unknowns - 1];
    return result;
  };
  // Filled as the inverse of polesOf, so a copy of u with one value moved gives the tested curve
  // with just that unknown changed.
  std::vector<double> u(unknowns);
  u[0] = (poles[1] - poles[0]).Norm();
  for (int j = 2; j < n - 2; ++j) poles[j].GetCoord(&u[3 * j - 5]);
  u[unknowns - 1] = (poles[7] - poles[8]).Norm();

  // Targets 0.1 off the curve, away from the knots.
  const std::vector<double> guesses = {0.6, 0.95, 1.4, 2.1, 2.7, 3.1, 3.7};
  const std::vector<QelMathPoint> targets = OffCurveTargets(factory, knots, poles, guesses);
  const Feet feet = Project(factory, knots, poles, targets, guesses);
  const int count = static_cast<int>(targets.size());

  const QelMathSetOfPoints set(poles.data(), n);
  std::unique_ptr<QelDiffCrvByCPAndKnt> first(CreateQelDiffCrvByCPAndKnt());
  std::unique_ptr<QelDiffCrvByCPAndKntII> second(CreateQelDiffCrvByCPAndKntII());
  double dsCoords[3], deCoords[3];
  ds.GetCoord(dsCoords);
  de.GetCoord(deCoords);
  // Both engines get the same knots, targets and feet before they run, so their answers describe
  // the same samples and can be compared with the same projections.
  first->SetKnotVector(&knots, kFreeKnots);
  first->SetTargetPoints(targets.data(), dsCoords, deCoords);
  first->SetCurveData(&set, count, feet.params.data(), feet.points.data(), feet.first.data(),
                      feet.second.data(), feet.third.data());
  first->Run();
  second->SetKnotVector(&knots, kFreeKnots);
  second->SetTargetPoints(targets.data(), dsCoords, deCoords);
  second->SetCurveData(&set, count, feet.params.data(), feet.points.data(), feet.first.data(),
                       feet.second.data(), feet.third.data());
  second->Run();

  SampleDerivatives d;
  first->GetParameterDerivatives(d.dtDu, d.dtDk);
  first->GetPointDerivatives(d.dcDu, d.dcDk);
  second->GetSpeeds(d.speeds, d.speedDu, d.speedDk);
  second->GetUnitTangents(d.tangents, d.tangentDu, d.tangentDk);
  second->GetCurvatureVectors(d.curvatures, d.curvatureDu, d.curvatureDk);
  ASSERT_NE(d.dtDk, nullptr);
  ASSERT_NE(d.curvatureDk, nullptr);

  constexpr double kStep = 1e-5;
  // The label also picks the arrays: a first letter k means derivatives by a knot, while "unknown"
  // starts with u.
  const auto compare = [&](const Feet& low, const Feet& high, int i, int index, const char* label) {
    SCOPED_TRACE(testing::Message() << label << ", sample " << i);
    ExpectCentralDifferences(d, low, high, i, index, label[0] == 'k', kStep);
  };

  for (int i = 0; i < count; ++i) {
    EXPECT_NEAR(d.speeds[i], feet.speeds[i], 1e-12);
    // The entries of a sample end where those of the next begin, so the getter is also asked for
    // the index count. They belong to consecutive unknowns: the third entry is the first unknown
    // plus 2.
    for (int e = first->GetFirstEntry(i); e < first->GetFirstEntry(i + 1); ++e) {
      const int column = first->GetFirstUnknown(i) + e - first->GetFirstEntry(i);
      std::vector<double> lowU = u, highU = u;
      lowU[column] -= kStep;
      highU[column] += kStep;
      // The targets stay while the curve moves, so their feet slide along it. The old parameters
      // are close enough to start Newton's method from.
      compare(Project(factory, knots, polesOf(lowU), targets, feet.params),
              Project(factory, knots, polesOf(highU), targets, feet.params), i, e, "unknown");
    }
    for (int k = 0; k < 2; ++k) {
      // Ranks count from 1, so k + 2 names the knots 1.2 and 2.9. The poles stay put, without the
      // end correction of MovedKnot. For sample 3 and knot 2.9 the index is 2 * 3 + 1 = 7.
      QelKnotVector low = knots, high = knots;
      low.SetKnotValue(k + 2, knots.GetKnotValue(k + 2) - kStep);
      high.SetKnotValue(k + 2, knots.GetKnotValue(k + 2) + kStep);
      compare(Project(factory, low, poles, targets, feet.params),
              Project(factory, high, poles, targets, feet.params), i, 2 * i + k, "knot");
    }
  }
}

}  // namespace
}  // namespace galvorn
