/*
 * Checks the equations that fit a spline curve to targets by comparing their results with values
 * worked out separately: closed forms, energies and central differences. A test builds knots and
 * poles, hands them over with SetControlPoints and, where samples matter, follows with SetCurve,
 * the targets and ComputeSamples before it reads deviations or systems. The fitting, smoothing and
 * end condition tests share one layout of unknowns: a slide of the second pole, three coordinates
 * for each inner pole, then a slide of the second to last. With n poles and both end poles fixed,
 * that makes 3n - 10.
 */
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/fitting/optimisation_equations.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/numerics/matrix/band_matrix.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"

namespace galvorn {
namespace {

using OptimisationEquationsTest = GeometryTest;

// Degree 3 with 4 + 1 + 1 + 4 = 10 knots gives 10 - 4 = 6 poles over [0, 2]. The inner knots are
// uneven on purpose: evenly spaced poles would not give a constant speed here.
QelKnotVector StraightKnots() { return test::Knots(3, {0, 0.7, 1.2, 2}, {4, 1, 1, 4}); }

/// The poles of the segment from `start` along `direction`, at the Greville abscissae, so that the
/// speed is constant.
std::vector<QelMathPoint> StraightPoles(const QelKnotVector& knots, const QelMathPoint& start,
                                        const QelMathVector& velocity) {
  std::vector<QelMathPoint> poles;
  for (int r = 1; r <= knots.GetNumberOfControlPoints(); ++r) {
    // Ranks start at 1. In degree 3 the abscissa is the mean of three consecutive knots, for
    // instance (0 + 0 + 0.7) / 3 for rank 2. Poles linear in it give exactly start + velocity * t,
    // so a parameter can be read as a position on the segment.
    poles.push_back(start + velocity * knots.ParameterAssociatedToVertexRank(r));
  }
  return poles;
}

TEST_F(OptimisationEquationsTest, SamplesAStraightCurveAgainstAParallelLine) {
  const QelKnotVector knots = StraightKnots();
  const QelMathPoint start(1, 2, 3);
  const QelMathVector velocity(3, 4, 0);  // speed 5: length 10 over [0, 2]
  const std::vector<QelMathPoint> poles = StraightPoles(knots, start, velocity);
  const QelMathSetOfPoints set(poles.data(), static_cast<int>(poles.size()));
  QelNurbsCurve* curve = factory->CreateNurbsCurve(knots, false, poles);
  const QelMathVector offset(0, 0, 0.1);

  std::unique_ptr<QelParamOptimizationEq> equations(CreateQelParamOptimizationEq(config));
  equations->SetControlPoints(&set, &knots);
  equations->SetCurve(curve, 2);

  // Target points along the line 0.1 away, unevenly.
  std::vector<QelMathPoint> targets;
  // The factor runs 0, 0.02, 0.08 up to 2 at i = 10, so the targets span the whole curve. The
  // offset is perpendicular to the velocity, so the foot of each target is exactly 0.1 away
  // whatever the spacing.
  for (int i = 0; i <= 10; ++i) targets.push_back(start + velocity * (0.02 * i * i) + offset);
  // The velocity divided by its length 5. The four null arguments leave the end curvatures and
  // their rates free.
  const double direction[] = {0.6, 0.8, 0};
  equations->SetTargetPointsAndConditions(11, targets.data(), direction, direction, nullptr,
                                          nullptr, nullptr, nullptr);
  equations->ComputeSamples();
  double distance = 0, param = 0;
  int index = -1;
  equations->GetMaxDeviation(distance, index, param);
  EXPECT_NEAR(distance, 0.1, 1e-6);
  EXPECT_NEAR(equations->GetMeanSpeed(), 5, 1e-6);

  // Against the longer parallel line itself, every normal plane meets it at 0.1.
  QelLine* line = factory->CreateLine(start + offset - velocity, start + offset + velocity * 3);
  // The line covers parameters -1 to 3 of the curve's own motion, so it reaches beyond both ends
  // and the normal planes there still cut it. The samples have to be computed again after the
  // change of target, before any deviation is read.
  equations->SetTargetCurve(line);
  equations->ComputeSamples();
  equations->GetMaxDeviation(distance, index, param);
  EXPECT_NEAR(distance, 0.1, 1e-6);
  EXPECT_NEAR(equations->GetMeanSpeed(), 5, 1e-6);
  std::vector<double> directions(3 * 3 * knots.GetNumberOfControlPoints());
  // Every vector is the unit tangent reversed, with z left at 0. Its product with the tangent is
  // -0.36 - 0.64 = -1, the ratio expected below.
  for (std::size_t k = 0; k < directions.size(); k += 3) {
    directions[k] = -0.6;
    directions[k + 1] = -0.8;
  }
  EXPECT_NEAR(equations->GetMinSpeedRatio(directions.data()), -1, 1e-6) << "turned away";

  // A shorter target: the samples whose plane misses it are their own targets.
  QelLine* shorter =
      factory->CreateLine(start + offset + velocity * 0.5, start + offset + velocity);
  std::unique_ptr<QelParamOptimizationEq> fresh(CreateQelParamOptimizationEq(config));
  fresh->SetControlPoints(&set, &knots);
  fresh->SetCurve(curve, 1);
  fresh->SetTargetCurve(shorter);
  fresh->ComputeSamples();
  fresh->GetMaxDeviation(distance, index, param);
  EXPECT_NEAR(distance, 0.1, 1e-6);
  // The short line faces only parameters 0.5 to 1 of the curve. Samples outside have no distance
  // to their own position, so the largest deviation must be reported from inside that range.
  EXPECT_GE(param, 0.5 - 1e-9);
  EXPECT_LE(param, 1 + 1e-9);
}

/// The dense J^T of a system, one row per equation.
QelMathMxNMatrix Dense(const QelMathMxNBandMatrix& system) {
  // The band system has a row for each unknown and a column for each equation. Swapping the
  // indices gives the usual layout of a least-squares problem, with unknowns as columns.
  QelMathMxNMatrix dense(system.GetNumberOfColumns(), system.GetNumberOfRows());
  for (int j = 0; j < dense.GetNumberOfRows(); ++j) {
    for (int u = 0; u < dense.GetNumberOfColumns(); ++u) dense.SetCoef(j, u, system.GetCoef(u, j));
  }
  return dense;
}

TEST_F(OptimisationEquationsTest, AFittingStepBringsTheCurveOntoItsTargets) {
  const QelKnotVector knots = test::Knots(3, {0, 0.6, 1.1, 2}, {4, 1, 1, 4});
  const int n = knots.GetNumberOfControlPoints();
  std::vector<QelMathPoint> poles, truth;
  for (int i = 0; i < n; ++i) {
    truth.emplace_back(2 + 3 * i, std::sin(1.1 * i), 0.5 * std::cos(0.8 * i));
    // The end poles stay exact. Of the inner ones, pole 2 is moved by 0.05 * 2 = 0.1 and pole 3 by
    // 0, while the values for poles 1 and n - 2 are replaced just below by moves along the end
    // legs.
    poles.push_back(truth.back() + QelMathVector(0, i > 0 && i < n - 1 ? 0.05 * (i % 3) : 0, 0));
  }
  // The end legs keep their directions, so that the slides reach the truth.
  poles[1] = truth[0] + (truth[1] - truth[0]) * 1.02;
  poles[n - 2] = truth[n - 1] + (truth[n - 2] - truth[n - 1]) * 0.97;
  QelNurbsCurve* target = factory->CreateNurbsCurve(knots, false, truth);
  std::vector<QelMathPoint> targets;
  for (int i = 0; i <= 30; ++i) {
    // The targets are taken from the true curve, at steps of 1/15 over [0, 2], so the deviation
    // can fall to zero.
    targets.push_back(target->EvalPoint(QelCrvParam(i / 15.0, target->GetParamReference())));
  }
  double ds[3], de[3];
  (truth[1] - truth[0]).Normalized().GetCoord(ds);
  (truth[n - 2] - truth[n - 1]).Normalized().GetCoord(de);

  std::unique_ptr<QelParamOptimizationEq> equations(CreateQelParamOptimizationEq(config));
  QelMathSetOfPoints set(poles.data(), n);
  std::vector<double> deviations;
  for (int step = 0; step < 4; ++step) {
    // The curve is built anew from the poles moved by the preceding step. Keeping the former one
    // would sample a curve that no longer matches the set.
    QelNurbsCurve* curve = factory->CreateNurbsCurve(knots, false, set.GetElements());
    equations->SetControlPoints(&set, &knots);
    equations->SetCurve(curve, 1);
    equations->SetTargetPointsAndConditions(31, targets.data(), ds, de, nullptr, nullptr, nullptr,
                                            nullptr);
    equations->ComputeSamples();
    double distance = 0, param = 0;
    int index = 0;
    equations->GetMaxDeviation(distance, index, param);
    deviations.push_back(distance);

    QelMathMxNBandMatrix* system = nullptr;
    double *byKnots = nullptr, *rhs = nullptr;
    equations->GetFittingSystem(system, byKnots, rhs);
    ASSERT_EQ(system->GetNumberOfColumns(), 3 * 31);
    // Six poles leave 3 * 6 - 10 = 8 unknowns against 93 equations, three coordinates for each of
    // the 31 targets, so the dense solve is a least-squares one.
    std::vector<double> delta(3 * n - 10);
    Dense(*system).Solve(rhs, delta.data());
    // Entry 0 slides pole 1, entries 3j - 5 to 3j - 3 move inner pole j, and the last slides pole
    // n - 2. With n = 6, pole 2 takes entries 1 to 3, pole 3 takes 4 to 6 and pole 4 takes entry
    // 7. The vector de points inward, so a positive last entry lengthens the end leg.
    set[1] += QelMathVector(ds) * delta[0];
    for (int j = 2; j < n - 2; ++j) set[j] += QelMathVector(&delta[3 * j - 5]);
    set[n - 2] += QelMathVector(de) * delta.back();
  }
  // Gauss-Newton on a problem without residual. The end samples stay on the end knots while their
  // rows follow a moving foot, so the convergence is fast but not quadratic.
  EXPECT_GT(deviations[0], 0.01);
  for (int step = 1; step < 4; ++step) {
    EXPECT_LT(deviations[step], 0.05 * deviations[step - 1]) << step;
  }
  EXPECT_LT(deviations[3], 1e-7);
}

TEST_F(OptimisationEquationsTest, PolygonSmoothingIsTheEnergyOfSecondDifferences) {
  const QelKnotVector knots = test::Knots(3, {0, 0.5, 1.5, 2.2, 3, 4}, {4, 1, 1, 1, 1, 4});
  const int n = knots.GetNumberOfControlPoints();
  ASSERT_EQ(n, 8);
  const int unknowns = 3 * n - 10;
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < n; ++i) poles.emplace_back(1.5 * i + 0.1 * i * i, std::sin(i), 0.3 * i);
  const QelMathSetOfPoints set(poles.data(), n);
  std::unique_ptr<QelParamOptimizationEq> equations(CreateQelParamOptimizationEq());
  equations->SetControlPoints(&set, &knots);
  QelMathMxNBandMatrix* m = nullptr;
  equations->GetPolygonSmoothingMatrix(m);

  std::vector<double> x(unknowns);
  // An arbitrary vector without symmetry, so that a misplaced coefficient is unlikely to cancel
  // out in the quadratic form.
  for (int u = 0; u < unknowns; ++u) x[u] = std::cos(1.7 * u + 0.2);
  double form = 0;
  for (int r = 0; r < unknowns; ++r) {
    // The matrix is symmetric and read through its upper triangle only, hence the ordered indices.
    // The double sum still visits each off-diagonal pair twice, as the full form requires.
    for (int c = 0; c < unknowns; ++c)
      form += x[r] * x[c] * m->GetCoef(std::min(r, c), std::max(r, c));
  }
  // The move of each pole, and the weighted second differences of the moves.
  std::vector<double> w;
  // One weight for each leg, the inverse of its length. Multiplying a leg by its weight therefore
  // gives the unit vector used for the slides below.
  for (int k = 0; k + 1 < n; ++k) w.push_back(1 / (poles[k + 1] - poles[k]).Norm());
  std::vector<QelMathVector> move(n);
  move[1] = (poles[1] - poles[0]) * w[0] * x[0];
  for (int j = 2; j < n - 2; ++j) move[j] = QelMathVector(&x[3 * j - 5]);
  // This unit vector points outward, toward the last pole. Its sign matters, because the energy
  // contains products of this unknown with those of the neighbouring poles.
  move[n - 2] = (poles[n - 1] - poles[n - 2]) * w[n - 2] * x.back();
  double energy = 0;
  // Each term is the change between two weighted leg moves, (m[k+1] - m[k]) w[k] - (m[k] - m[k-1])
  // w[k-1]. The moves of poles 0 and n - 1 stay zero, which brings the fixed ends into the first
  // and last terms.
  for (int k = 1; k <= n - 2; ++k) {
    energy +=
        (move[k + 1] * w[k] - move[k] * (w[k] + w[k - 1]) + move[k - 1] * w[k - 1]).SquareNorm();
  }
  EXPECT_NEAR(form, energy, 1e-10 * energy);
}

TEST_F(OptimisationEquationsTest, PolygonFairingCancelsOnAQuadraticPolygon) {
  const QelKnotVector knots = test::Knots(3, {0, 0.5, 1.5, 2.2, 3, 4}, {4, 1, 1, 1, 1, 4});
  const int n = knots.GetNumberOfControlPoints();
  std::vector<QelMathPoint> poles;
  for (int r = 1; r <= n; ++r) {
    const double g = knots.ParameterAssociatedToVertexRank(r);
    // Each coordinate is at most quadratic in the abscissa of its pole, so a third divided
    // difference over these abscissae vanishes up to rounding.
    poles.emplace_back(2 + g + 0.5 * g * g, 1 - 3 * g * g, 4 * g);
  }
  const QelMathSetOfPoints set(poles.data(), n);
  std::unique_ptr<QelParamOptimizationEq> equations(CreateQelParamOptimizationEq());
  equations->SetControlPoints(&set, &knots);
  QelMathMxNBandMatrix* system = nullptr;
  double* rhs = nullptr;
  equations->GetPolygonFairingSystem(system, rhs);
  // Eight poles have n - 3 = 5 groups of four neighbours, and each group gives three scalar
  // equations.
  ASSERT_EQ(system->GetNumberOfColumns(), 3 * (n - 3));
  for (int j = 0; j < 3 * (n - 3); ++j) EXPECT_LT(std::abs(rhs[j]), 1e-8) << j;

  // A cubic term is not cancelled.
  poles[4] += QelMathVector(0, 0.2, 0);
  const QelMathSetOfPoints bent(poles.data(), n);
  equations->SetControlPoints(&bent, &knots);
  equations->GetPolygonFairingSystem(system, rhs);
  // Entry 7 is the y coordinate of group 2, counted from 0. That group spans poles 2 to 5 and so
  // contains the moved pole 4.
  EXPECT_GT(std::abs(rhs[3 * 2 + 1]), 1e-3);
}

/// The curvature vector C' x C'' / |C'|^3 at the foot of `target` on the curve of `poles`, the
/// foot found by Newton's method from `guess`.
QelMathVector CurvatureAtFoot(const QelGeoFactory* factory, const QelKnotVector& knots,
                              const std::vector<QelMathPoint>& poles, const QelMathPoint& target,
                              double guess, bool project) {
  QelNurbsCurve* curve = factory->CreateNurbsCurve(knots, false, poles);
  double t = guess;
  QelCrvDerivatives d;
  for (int step = 0; project && step < 30; ++step) {
    curve->EvalDerivatives(QelCrvParam(t, curve->GetParamReference()), 2, d);
    const QelMathVector delta = target - QelMathPoint(d[0]);
    // A Newton step on (target - C(t)) . C'(t) = 0, which holds where the curve is perpendicular
    // to the line to the target. The thirty steps run without a stopping test, so the guess must
    // lie near the foot. With `project` false the loop is skipped and the curvature is taken at
    // the guess itself.
    t += delta.Dot(d[1]) / (d[1].SquareNorm() - delta.Dot(d[2]));
  }
  curve->EvalDerivatives(QelCrvParam(t, curve->GetParamReference()), 2, d);
  return d[1].Cross(d[2]) / std::pow(d[1].Norm(), 3);
}

/// The arc length of the curve from one parameter to another, by Simpson's rule on the speed.
double ArcLength(const QelCurve& curve, double from, double to) {
  constexpr int kSteps = 200;
  double sum = 0;
  for (int k = 0; k <= kSteps; ++k) {
    const double t = from + (to - from) * k / kSteps;
    // The weights run 1, 4, 2, 4, ..., 4, 1, which needs an even number of steps.
    const double weight = k == 0 || k == kSteps ? 1 : k % 2 ? 4 : 2;
    sum += weight * curve.EvalFirstDeriv(QelCrvParam(t, curve.GetParamReference())).Norm();
  }
  return sum * (to - from) / (3 * kSteps);
}

/// The weights of the arc-length derivative at each end from the values at its three samples
/// (one-sided differences on uneven steps), the steps being the arcs between the samples.
struct EndWeights {
  double start[3], end[3];
};

EndWeights EndDifferenceWeights(const QelCurve& curve, const std::vector<double>& t) {
  // At least three samples with increasing parameters are needed, since the arcs between them are
  // divisors.
  const std::size_t samples = t.size();
  const double a0 = ArcLength(curve, t[0], t[1]), a1 = ArcLength(curve, t[1], t[2]);
  const double b0 = ArcLength(curve, t[samples - 3], t[samples - 2]);
  const double b1 = ArcLength(curve, t[samples - 2], t[samples - 1]);
  // The weights differentiate a quadratic exactly and sum to zero. With both arcs equal to 1 they
  // are -3/2, 2, -1/2 at the start and 1/2, -2, 3/2 at the end.
  return {{-(2 * a0 + a1) / (a0 * (a0 + a1)), (a0 + a1) / (a0 * a1), -a0 / (a1 * (a0 + a1))},
          {b1 / (b0 * (b0 + b1)), -(b0 + b1) / (b0 * b1), (b0 + 2 * b1) / (b1 * (b0 + b1))}};
}

/// The poles with unknown u moved by the step: the first and the last along the end tangents
/// ds and de, the others along a coordinate of an inner pole.
std::vector<QelMathPoint> MovedPoles(std::vector<QelMathPoint> p, int u, int unknowns,
                                     const double ds[3], const double de[3], double step) {
  const std::size_t n = p.size();
  if (u == 0) {
    p[1] += QelMathVector(ds) * step;
  } else if (u == unknowns - 1) {
    p[n - 2] += QelMathVector(de) * step;
  } else {
    double axis[3] = {0, 0, 0};
    // The inverse of the 3j - 5 layout: u = 1 gives 6, thus pole 2 and x, and u = 9 gives 14, thus
    // pole 4 and z.
    axis[(u + 5) % 3] = step;
    p[(u + 5) / 3] += QelMathVector(axis);
  }
  return p;
}

// The end conditions on the curvature vector and its arc-length derivative, against central
// differences of the curvatures at the re-projected samples. With seven poles the third sample
// from the end has no share in the last unknowns; with four poles there are only two unknowns.
TEST_F(OptimisationEquationsTest, EndConditionRowsAreDerivativesOfTheEndCurvatures) {
  struct Case {
    QelKnotVector knots;
    std::vector<double> params;  // of the targets, on the curve
  };
  // The first case has 11 - 4 = 7 poles and 11 unknowns. Its third sample from the end, at 0.9,
  // lies in the span [0.5, 1], which depends on poles 1 to 4, so sliding pole 5 leaves it alone.
  // The second has 4 poles and only the two slides.
  const std::vector<Case> cases = {
      {test::Knots(3, {0, 0.5, 1, 1.5, 2}, {4, 1, 1, 1, 4}), {0, 0.2, 0.4, 0.7, 0.9, 1.7, 2}},
      {test::Knots(3, {0, 2}, {4, 4}), {0, 0.3, 0.7, 1.1, 1.5, 2}},
  };
  for (const Case& c : cases) {
    const QelKnotVector& knots = c.knots;
    const int n = knots.GetNumberOfControlPoints();
    SCOPED_TRACE(testing::Message() << n << " poles");
    std::vector<QelMathPoint> poles;
    for (int i = 0; i < n; ++i) {
      poles.emplace_back(2 * i, std::sin(1.3 * i) + 0.2 * i * i, 0.7 * std::cos(0.9 * i));
    }
    QelNurbsCurve* curve = factory->CreateNurbsCurve(knots, false, poles);
    std::vector<QelMathPoint> targets;
    for (const double t : c.params) {
      // The targets lie on the curve, so the parameters in the table are already their feet and
      // serve as guesses for the moved curves.
      targets.push_back(curve->EvalPoint(QelCrvParam(t, curve->GetParamReference())));
    }
    const int samples = static_cast<int>(targets.size());
    double ds[3], de[3];
    (poles[1] - poles[0]).Normalized().GetCoord(ds);
    (poles[n - 2] - poles[n - 1]).Normalized().GetCoord(de);
    const double startCurvature[] = {0.1, 0.2, 0.3}, endCurvature[] = {-0.2, 0.1, 0.4};
    const double startRate[] = {0, 0.5, 0}, endRate[] = {0.3, 0, -0.1};

    const QelMathSetOfPoints set(poles.data(), n);
    std::unique_ptr<QelParamOptimizationEq> equations(CreateQelParamOptimizationEq(config));
    equations->SetControlPoints(&set, &knots);
    equations->SetCurve(curve, 1);
    equations->SetTargetPointsAndConditions(samples, targets.data(), ds, de, startCurvature,
                                            endCurvature, startRate, endRate);
    equations->ComputeSamples();
    const int unknowns = 3 * n - 10;
    QelMathMxNBandMatrix* system = nullptr;
    double *byKnots = nullptr, *rhs = nullptr;
    equations->GetEndConditionSystem(unknowns, system, byKnots, rhs);
    ASSERT_NE(system, nullptr);
    // Four vector conditions of three coordinates each, in the order start curvature, start rate,
    // end curvature, end rate.
    ASSERT_EQ(system->GetNumberOfColumns(), 12);
    EXPECT_EQ(byKnots, nullptr);

    const std::vector<double>& t = c.params;
    // The weights come from the curve before any move and stay fixed below, so the expected rows
    // treat the arcs between samples as constants.
    const EndWeights weights = EndDifferenceWeights(*curve, t);
    const double* g = weights.start;
    const double* h = weights.end;

    const auto curvature = [&](const std::vector<QelMathPoint>& moved, int sample) {
      // The end samples keep their parameters when the poles move. Only the inner ones are
      // projected again.
      const bool inner = sample > 0 && sample < samples - 1;
      return CurvatureAtFoot(factory, knots, moved, targets[sample], t[sample], inner);
    };
    EXPECT_THAT(QelMathVector(rhs),
                IsNear(QelMathVector(startCurvature) - curvature(poles, 0), 1e-10));
    EXPECT_THAT(QelMathVector(rhs + 6),
                IsNear(QelMathVector(endCurvature) - curvature(poles, samples - 1), 1e-10));

    constexpr double kStep = 1e-5;
    for (int u = 0; u < unknowns; ++u) {
      const std::vector<QelMathPoint> high = MovedPoles(poles, u, unknowns, ds, de, kStep);
      const std::vector<QelMathPoint> low = MovedPoles(poles, u, unknowns, ds, de, -kStep);
      const auto rate = [&](int sample) {
        return (curvature(high, sample) - curvature(low, sample)) / (2 * kStep);
      };
      QelMathVector startRow = rate(0), endRow = rate(samples - 1), startRateRow, endRateRow;
      for (int k = 0; k < 3; ++k) {
        // The rate condition is a weighted sum of three curvatures, so its derivative is the same
        // sum of their derivatives.
        startRateRow += rate(k) * g[k];
        endRateRow += rate(samples - 3 + k) * h[k];
      }
      const QelMathVector expected[] = {startRow, startRateRow, endRow, endRateRow};
      for (int row = 0; row < 4; ++row) {
        const QelMathVector computed(system->GetCoef(u, 3 * row), system->GetCoef(u, 3 * row + 1),
                                     system->GetCoef(u, 3 * row + 2));
        // The bound is relative for large rows and absolute for rows shorter than 1, where the
        // error of the differences would otherwise dominate.
        EXPECT_THAT(computed, IsNear(expected[row], 1e-5 * std::max(1.0, expected[row].Norm())))
            << "unknown " << u << ", row " << row;
      }
    }
  }
}

}  // namespace
}  // namespace galvorn
