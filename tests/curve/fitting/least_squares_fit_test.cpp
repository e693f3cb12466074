/*
 * Checks the least-squares curve and surface fits with data whose exact answer is known. The
 * samples come from a spline or a bicubic polynomial lying in the very space the fit searches, so
 * the best fit has no residual and must return its source up to rounding. Data, knots and target
 * are passed by pointer, and one test relies on a fit reading a derivative array changed after its
 * run. The trial surface fit also borrows work arrays, which SurfaceTrial lends before a run and
 * takes back afterwards. Other tests compare basis matrices, end conditions and reported
 * deviations with closed formulas or known disturbances.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/fitting/assembly.h"
#include "galvorn/curve/fitting/curve_fit.h"
#include "galvorn/curve/fitting/repeated_fit.h"
#include "galvorn/curve/fitting/surface_fit.h"
#include "galvorn/curve/fitting/surface_trial.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/numerics/matrix/band_matrix.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/spline/basis_matrices.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"

namespace galvorn {
namespace {

// The reference curve: a cubic on [0, 1] with inner knots 0.3, 0.45 and 0.8, away from the origin.
QelKnotVector ReferenceKnots() { return test::Knots(3, {0, 0.3, 0.45, 0.8, 1}, {4, 1, 1, 1, 4}); }

// Seven poles, as the knots demand: the multiplicities add up to 11, less the degree 3, less 1.
// Change both functions together, along with the tests that spell out the 7.
std::vector<QelMathPoint> ReferencePoles() {
  return {{10, 2, 1}, {12, 5, 0}, {15, 4, 3}, {17, 8, 2}, {20, 6, -1}, {22, 9, 1}, {25, 7, 4}};
}

/// 25 samples of the reference curve at uneven parameters, with first derivatives.
struct Samples {
  // The count must be at least 2, since the step divides by count - 1. The four vectors are filled
  // in parallel, so one index means the same sample in each.
  explicit Samples(const QelGeoFactory* factory, int count = 25) {
    QelNurbsCurve* curve = factory->CreateNurbsCurve(ReferenceKnots(), false, ReferencePoles());
    for (int i = 0; i < count; ++i) {
      const double s = double(i) / (count - 1);
      // The mean of s and the smoothstep s * s * (3 - 2 * s), which rises strictly from 0 to 1 in
      // uneven steps. With 25 samples, i = 6 gives s = 0.25 and the parameter 0.078125 + 0.125 =
      // 0.203125.
      params.push_back(s * s * (3 - 2 * s) * 0.5 + 0.5 * s);
      const QelCrvParam param(params.back(), curve->GetParamReference());
      points.push_back(curve->EvalPoint(param));
      vectors.push_back(curve->EvalFirstDeriv(param));
      directions.push_back(QelMathDirection(vectors.back()));
    }
  }
  std::vector<double> params;
  std::vector<QelMathPoint> points;
  std::vector<QelMathVector> vectors;
  std::vector<QelMathDirection> directions;
};

using LeastSquaresFitTest = GeometryTest;

/// A segment for a fit to redefine.
QelNurbsCurve* BlankCurve(const QelGeoFactory* factory) {
  // Degree 1 with two poles, unlike the reference curve, so a fit must replace both knots and
  // poles to pass.
  return factory->CreateNurbsCurve(QelKnotVector(1), false,
                                   std::vector<QelMathPoint>{{0, 0, 0}, {1, 0, 0}});
}

// Largest distance between poles of equal rank. The curve counts its poles from 1 and the vector
// from 0, hence the i + 1. The loop follows the curve's count, so the vector needs at least that
// many entries.
double LargestPoleGap(const QelNurbsCurve& curve, const std::vector<QelMathPoint>& poles) {
  double gap = 0;
  for (int i = 0; i < curve.GetNumberOfControlPoints(); ++i) {
    gap = std::max(gap, (curve.GetOneControlPoint(i + 1) - poles[i]).Norm());
  }
  return gap;
}

// The reference curve has zero residual in both points and derivatives, so it is the least-squares
// answer however the two are balanced. The three fits redefine the same curve one after another.
TEST_F(LeastSquaresFitTest, CurveFitsGiveBackThePolesOfTheirOwnSamples) {
  const Samples data(factory);
  const QelKnotVector knots = ReferenceKnots();
  const int n = static_cast<int>(data.params.size());
  QelNurbsCurve* curve = BlankCurve(factory);

  std::unique_ptr<QelFitCurveToPtsAndDeriv> byVectors(CreateQelFitCurveToPtsAndDeriv(
      data.points.data(), data.vectors.data(), 0.7, &knots, n, data.params.data(), curve));
  byVectors->Run();
  EXPECT_LT(LargestPoleGap(*curve, ReferencePoles()), 1e-9);
  EXPECT_EQ(byVectors->CheckPoints(1e-9), 0);
  EXPECT_EQ(byVectors->CheckDerivatives(1e-9), 0);

  // The same samples with tangents given as directions. The poles must not change, because the
  // curve that matches the vectors also follows their directions.
  std::unique_ptr<QelFitCurveToPtsAndDeriv> byDirections(CreateQelFitCurveToPtsAndDeriv(
      data.points.data(), data.directions.data(), 0.7, &knots, n, data.params.data(), curve));
  byDirections->Run();
  EXPECT_LT(LargestPoleGap(*curve, ReferencePoles()), 1e-9);

  std::unique_ptr<QelFitToPtsAndDeriv> repeated(
      CreateQelFitToPtsAndDeriv(QelGetDefaultTolerance(), data.points.data(), data.vectors.data(),
                                0.7, &knots, n, data.params.data(), curve));
  repeated->Run();
  EXPECT_LT(LargestPoleGap(*curve, ReferencePoles()), 1e-9);
}

// No fit is run here: the curve is built as the reference, so apart from rounding the deviations
// stem from the altered data alone.
TEST_F(LeastSquaresFitTest, ChecksReportTheWorstDatumAndFailForNoTolerance) {
  Samples data(factory);
  const QelKnotVector knots = ReferenceKnots();
  const int n = static_cast<int>(data.params.size());
  // Two points move by different amounts, 0.02 at index 9 and 0.01 at index 15, so the larger must
  // win although the smaller comes later.
  data.points[9] += QelMathVector(0, 0.02, 0);
  data.points[15] += QelMathVector(0.01, 0, 0);
  data.vectors[4] = QelMathVector();
  QelNurbsCurve* curve = factory->CreateNurbsCurve(ReferenceKnots(), false, ReferencePoles());
  std::unique_ptr<QelFitCurveToPtsAndDeriv> fit(CreateQelFitCurveToPtsAndDeriv(
      data.points.data(), data.vectors.data(), 1, &knots, n, data.params.data(), curve));

  // Start values that no result can equal: a deviation is not negative, and -1 is the index
  // reported when no datum counts, so the index starts at -2.
  double deviation = -1;
  int index = -2;
  fit->GetMaxPointDeviation(deviation, &index);
  EXPECT_NEAR(deviation, 0.02, 1e-12);
  EXPECT_EQ(index, 9);
  // Tolerances on either side of the 0.02 deviation: 0.019 is exceeded, which gives 1, and 0.021
  // is not, which gives 0.
  EXPECT_EQ(fit->CheckPoints(0.019), 1);
  EXPECT_EQ(fit->CheckPoints(0.021), 0);
  EXPECT_EQ(fit->CheckPoints(0), 1);
  EXPECT_EQ(fit->CheckDerivatives(0), 1) << "every derivative counts";

  // A null derivative is skipped, and so is every datum when all are null.
  std::vector<QelMathVector> none(n);
  fit->SetPointsAndVectors(data.points.data(), none.data());
  // Deviation and index still hold 0.02 and 9 from the point check, so reading 0 and -1 shows that
  // both are written even when no datum counts.
  fit->GetMaxDerivativeDeviation(deviation, &index);
  EXPECT_EQ(deviation, 0);
  EXPECT_EQ(index, -1);
}

// With so few poles the end data settle the curve and the inner samples have no say. On one arc of
// degree p over [0, 1] the end derivatives are p times the first and last pole differences, so the
// start asks for a second pole at q0 + d0 / p and the end for a last but one at q1 - d1 / p.
TEST_F(LeastSquaresFitTest, FewPolesFollowTheEndConditionsOnly) {
  const Samples data(factory);
  const int n = static_cast<int>(data.params.size());
  const QelMathPoint q0 = data.points.front(), q1 = data.points.back();
  const QelMathVector d0 = data.vectors.front(), d1 = data.vectors.back();
  struct Case {
    int poles;
    bool directions;
  };
  for (const Case c :
       {Case{2, false}, Case{3, false}, Case{4, false}, Case{2, true}, Case{3, true}}) {
    SCOPED_TRACE(testing::Message() << c.poles << " poles, directions " << c.directions);
    // One arc has one pole more than its degree, so 4 poles need degree 3.
    const QelKnotVector knots = QelKnotVector::CreateOneArc(c.poles - 1, 0, 1);
    QelNurbsCurve* curve = BlankCurve(factory);
    std::unique_ptr<QelFitCurveToPtsAndDeriv> fit(
        c.directions ? CreateQelFitCurveToPtsAndDeriv(data.points.data(), data.directions.data(), 1,
                                                      &knots, n, data.params.data(), curve)
                     : CreateQelFitCurveToPtsAndDeriv(data.points.data(), data.vectors.data(), 1,
                                                      &knots, n, data.params.data(), curve));
    fit->Run();
    ASSERT_EQ(curve->GetNumberOfControlPoints(), c.poles);
    // A tolerance of 0 asks for the end points exactly, not merely in the least-squares sense.
    EXPECT_THAT(curve->GetOneControlPoint(1), IsNear(q0, 0));
    EXPECT_THAT(curve->GetOneControlPoint(c.poles), IsNear(q1, 0));
    const double p = c.poles - 1;
    // Both end conditions now claim the single middle pole, and the answer is their mean: with p =
    // 2, (q0 + q1) / 2 + d0 / 4 - d1 / 4. The formula needs the lengths of the derivatives, so it
    // is not applied to the direction cases.
    if (c.poles == 3 && !c.directions) {
      EXPECT_THAT(curve->GetOneControlPoint(2),
                  IsNear((q0 + q1) * 0.5 + d0 * (0.5 / p) - d1 * (0.5 / p), 1e-12));
    }
    if (c.poles == 4) {
      EXPECT_THAT(curve->GetOneControlPoint(2), IsNear(q0 + d0 / p, 1e-12));
      EXPECT_THAT(curve->GetOneControlPoint(3), IsNear(q1 - d1 / p, 1e-12));
    }
  }
}

// The first and last points are equal, so the chord between them has length zero and offers no
// scale for the tangent directions. The middle pole must then fall exactly on the common point.
TEST_F(LeastSquaresFitTest, ThreePolesOnCoincidentEndsStayFinite) {
  const std::vector<QelMathPoint> points = {{1, 2, 3}, {2, 2, 3}, {1, 2, 3}};
  const std::vector<QelMathDirection> directions = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
  const double params[] = {0, 0.5, 1};
  const QelKnotVector knots = QelKnotVector::CreateOneArc(2, 0, 1);
  QelNurbsCurve* curve = BlankCurve(factory);
  std::unique_ptr<QelFitCurveToPtsAndDeriv> fit(CreateQelFitCurveToPtsAndDeriv(
      points.data(), directions.data(), 1, &knots, 3, params, curve));
  fit->Run();
  EXPECT_THAT(curve->GetOneControlPoint(2), IsNear(QelMathPoint(1, 2, 3), 0));
}

TEST_F(LeastSquaresFitTest, BandedBasisMatchesTheDenseOneAndClampsOutsideParameters) {
  // The double knot at 0.3 leaves the cubic basis with a continuous first derivative but lets the
  // second one jump there, so it matters which arc serves a parameter on that knot.
  const QelKnotVector knots = test::Knots(3, {0, 0.3, 0.45, 0.8, 1}, {4, 2, 1, 1, 4});
  // The last two go back, as projected parameters may.
  const std::vector<double> params = {-0.2, 0.1, 0.3, 0.3, 0.44, 0.9, 1.0, 1.3, 0.5, 0.05};
  // The expected parameters: -0.2 moves to the start 0 and 1.3 to the end 1, while the others stay
  // as they are.
  const std::vector<double> clamped = {0, 0.1, 0.3, 0.3, 0.44, 0.9, 1.0, 1.0, 0.5, 0.05};
  const int n = static_cast<int>(params.size());
  const int m = knots.GetNumberOfControlPoints();
  QelMathMxNBandMatrix values, first, second;
  BasisValuesAndDerivativesForAllArcs(&knots, n, params.data(), &values, &first, &second);

  // On the knot 0.3 the arc on the left serves: compare with a value taken from just below it.
  QelMathMxNFullMatrix dense[3] = {{n, m}, {n, m}, {n, m}};
  std::vector<double> left = clamped;
  // Stepping to the next double below 0.3 puts the dense evaluation in the left arc. The shift is
  // far too small to show within the 1e-6 allowed below.
  left[2] = left[3] = std::nextafter(0.3, 0.0);
  BasisValuesForAllArcs(knots, left.data(), &dense[0], &dense[1], &dense[2]);
  const QelMathMxNBandMatrix* banded[] = {&values, &first, &second};
  for (int order = 0; order < 3; ++order) {
    for (int j = 0; j < n; ++j) {
      for (int row = 0; row < m; ++row) {
        // The two matrices are transposed to each other: the banded one has a row for each pole
        // and a column for each parameter, the dense one the reverse.
        EXPECT_NEAR(banded[order]->GetCoef(row, j), dense[order].GetCoef(j, row), 1e-6)
            << "order " << order << ", parameter " << j << ", row " << row;
      }
    }
  }
  EXPECT_EQ(values.GetColStarts()[2], 0) << "the arc that ends at the knot";
  // The parameter 0.44 lies in the second arc. Crossing the double knot moves the first nonzero
  // row by two, from 0 to 2, where a simple knot would move it by one.
  EXPECT_EQ(values.GetColStarts()[4], 2);
}

// The basis functions add up to 1, so their first and second derivatives add up to 0. The single
// functions checked are the first, (1 - x)^33, and the last, x^33, with x = t / 2.
TEST_F(LeastSquaresFitTest, BandedBasisHasNoDegreeLimit) {
  // One arc of degree 33 on [0, 2]: the Bernstein polynomials of t / 2.
  constexpr int kDegree = 33;
  const QelKnotVector knots = test::Knots(kDegree, {0, 2}, {kDegree + 1, kDegree + 1});
  const std::vector<double> params = {0.1, 0.7, 1.9};
  QelMathMxNBandMatrix values, first, second;
  BasisValuesAndDerivativesForAllArcs(&knots, 3, params.data(), &values, &first, &second);
  for (int j = 0; j < 3; ++j) {
    // The chain rule brings a factor 1/2 for each derivative by t: the first derivative of the
    // last function is 33 / 2 * x^32, and the second derivative of the first function is 33 * 32 /
    // 4 * (1 - x)^31.
    const double x = params[j] / 2;
    double sum = 0, slope = 0, bend = 0;
    for (int row = 0; row <= kDegree; ++row) {
      sum += values.GetCoef(row, j);
      slope += first.GetCoef(row, j);
      bend += second.GetCoef(row, j);
    }
    EXPECT_NEAR(sum, 1, 1e-12) << j;
    EXPECT_NEAR(slope, 0, 1e-9) << j;
    EXPECT_NEAR(bend, 0, 1e-6) << j;
    EXPECT_NEAR(values.GetCoef(0, j), std::pow(1 - x, kDegree), 1e-14) << j;
    EXPECT_NEAR(first.GetCoef(kDegree, j), kDegree / 2.0 * std::pow(x, kDegree - 1), 1e-9) << j;
    EXPECT_NEAR(second.GetCoef(0, j), kDegree * (kDegree - 1) / 4.0 * std::pow(1 - x, kDegree - 2),
                1e-9)
        << j;
  }
}

// Builds the matrices directly and carries out by hand the steps of a fit: set up, multiply the
// data by the transposed matrix, solve the normal equations.
TEST_F(LeastSquaresFitTest, BandedCurveFitMeetsTheEndsAndFitsInnerData) {
  const Samples data(factory);
  const QelKnotVector knots = ReferenceKnots();
  const int n = static_cast<int>(data.params.size());
  // The null pointers and zero capacities let the call allocate everything. The matrices and
  // arrays then belong to this test, which deletes them at the end.
  QelMathMxNBandMatrix* fit = nullptr;
  QelMathMxNBandMatrix* normal = nullptr;
  int flagCapacity = 0, weightCapacity = 0;
  int* flags = nullptr;
  double* weights = nullptr;
  InitBandedCurveMat(n, data.params.data(), 1.0, &knots, fit, normal, flagCapacity, flags,
                     weightCapacity, weights, 0.001, 0);
  EXPECT_EQ(flagCapacity, 7);
  // One weight for each of the n points, followed by one for each of the n derivatives.
  EXPECT_EQ(weightCapacity, 2 * n);
  // Zeros mark the two poles at each end, the ones that the end point and end derivative determine
  // on a clamped cubic. The three ones mark the inner poles.
  EXPECT_EQ(std::vector<int>(flags, flags + 7), (std::vector<int>{0, 0, 1, 1, 1, 0, 0}));
  // Index n + 1 is the derivative of the second sample. Its weight is the squared half distance
  // between its two neighbours plus the 0.001 passed in: the parameters 0 and about 0.0515 give
  // roughly 0.00066 + 0.001 = 0.00166.
  const double halfSpan = (data.params[2] - data.params[0]) / 2;
  EXPECT_DOUBLE_EQ(weights[n + 1], halfSpan * halfSpan + 0.001);

  // The rows follow the order of the weights, first n points and then n derivatives, with three
  // coordinates each. The values go in as they are, with no weight applied here.
  std::vector<double> rhs(3 * 2 * n);
  for (int i = 0; i < n; ++i) {
    data.points[i].GetCoord(&rhs[3 * i]);
    data.vectors[i].GetCoord(&rhs[3 * (n + i)]);
  }
  std::vector<double> poles(3 * 7);
  // The array poles first receives the right-hand side of the normal equations, and Solve then
  // replaces it with the solution, three coordinates per pole.
  fit->TransMultiply(rhs.data(), poles.data(), 3);
  ASSERT_EQ(normal->Solve(poles.data(), 3), 1);
  for (int i = 0; i < 7; ++i) {
    EXPECT_THAT(QelMathPoint(&poles[3 * i]), IsNear(ReferencePoles()[i], 1e-9)) << i;
  }
  delete fit;
  delete normal;
  delete[] flags;
  delete[] weights;
}

/// A bicubic polynomial of (u, v) and its partial derivatives.
struct Bicubic {
  // The degree is at most 3 in each variable, so cubic splines on whatever inner knots hold it
  // exactly. The term -0.5 * u * u * u makes it truly cubic in U, which the test with a quadratic
  // U basis relies on. A change here must be carried into the three derivatives.
  static QelMathPoint Point(double u, double v) {
    return {3 + 2 * u + u * v * v, -1 + v + u * u * v - 0.5 * u * u * u, u * v + v * v * v};
  }
  static QelMathVector Du(double u, double v) { return {2 + v * v, 2 * u * v - 1.5 * u * u, v}; }
  static QelMathVector Dv(double u, double v) { return {2 * u * v, 1 + u * u, u + 3 * v * v}; }
  static QelMathVector Duv(double u, double v) { return {2 * v, 2 * u, 1}; }
};

/// A 12 x 11 grid of the bicubic on uneven parameters, with two arcs in U and three in V.
struct SurfaceData {
  SurfaceData() {
    for (int i = 0; i < 12; ++i) paramsU.push_back(1 + 2 * std::pow(i / 11.0, 1.2));
    for (int j = 0; j < 11; ++j) paramsV.push_back(-1 + 1.5 * std::pow(j / 10.0, 0.8));
    // V runs fastest, so the datum (i, j) sits at i * 11 + j in the four arrays. The loops must
    // keep this order, since the tests compute indices from it.
    for (const double u : paramsU) {
      for (const double v : paramsV) {
        points.push_back(Bicubic::Point(u, v));
        du.push_back(Bicubic::Du(u, v));
        dv.push_back(Bicubic::Dv(u, v));
        duv.push_back(Bicubic::Duv(u, v));
      }
    }
  }
  // Multiplicities of 9 in U and 10 in V, less 4, give 5 by 6 poles.
  QelKnotVector knotsU = test::Knots(3, {1, 1.8, 3}, {4, 1, 4});
  QelKnotVector knotsV = test::Knots(3, {-1, -0.6, 0.1, 0.5}, {4, 1, 1, 4});
  std::vector<double> paramsU, paramsV;
  std::vector<QelMathPoint> points;
  std::vector<QelMathVector> du, dv, duv;
};

// Compares on 21 by 21 even parameters covering [1, 3] by [-1, 0.5], which mostly fall between the
// data, so a surface that swings between its samples is caught too.
double LargestSurfaceGap(const QelNurbsSurface& surface) {
  double gap = 0;
  for (int i = 0; i <= 20; ++i) {
    for (int j = 0; j <= 20; ++j) {
      const double u = 1 + 0.1 * i, v = -1 + 0.075 * j;
      gap = std::max(gap, (surface.EvalPoint(QelSurParam(u, v)) - Bicubic::Point(u, v)).Norm());
    }
  }
  return gap;
}

TEST_F(LeastSquaresFitTest, SurfaceFitsReproduceABicubic) {
  const SurfaceData data;
  const QelMathGridOfPoints start(2, 2);
  // A null pointer in place of the cross derivatives makes the fit estimate them, and the same
  // precision is asked of both ways.
  for (const bool given : {true, false}) {
    SCOPED_TRACE(given ? "given cross derivatives" : "estimated cross derivatives");
    QelNurbsSurface* surface =
        factory->CreateNurbsSurface(QelKnotVector(1), QelKnotVector(1), false, start);
    std::unique_ptr<QelFitSurfToPtsAndDeriv> fit(CreateQelFitSurfToPtsAndDeriv(
        data.points.data(), data.du.data(), data.dv.data(), given ? data.duv.data() : nullptr, 0.6,
        1.3, &data.knotsU, &data.knotsV, 12, 11, data.paramsU.data(), data.paramsV.data(),
        surface));
    fit->Run();
    EXPECT_LT(LargestSurfaceGap(*surface), 1e-7);
    EXPECT_EQ(fit->CheckPoints(1e-7), 0);
    EXPECT_EQ(fit->CheckNormals(1e-7), 0);
    EXPECT_EQ(fit->CheckPoints(0), 1);
  }

  QelNurbsSurface* surface =
      factory->CreateNurbsSurface(QelKnotVector(1), QelKnotVector(1), false, start);
  std::unique_ptr<QelFitToPtsAndDeriv> repeated(CreateQelFitToPtsAndDeriv(
      QelGetDefaultTolerance(), data.points.data(), data.du.data(), data.dv.data(), 0.6, 1.3,
      &data.knotsU, &data.knotsV, 12, 11, data.paramsU.data(), data.paramsV.data(), surface));
  // Must come before the first run, so that the data are still there for the run on new knots,
  // which gets nothing but the knot vectors.
  repeated->SetKeepData(1);
  repeated->Run();
  EXPECT_LT(LargestSurfaceGap(*surface), 1e-7);
  double deviation = 1;
  int i = -2, j = -2;
  repeated->GetMaxPointDeviation(&deviation, &i, &j);
  EXPECT_LT(deviation, 1e-7);
  EXPECT_GE(i, 0);

  // The kept grid serves a second run on finer knots.
  const QelKnotVector finerU = test::Knots(3, {1, 1.5, 1.8, 3}, {4, 1, 1, 4});
  repeated->SetKnotVectors(&finerU, &data.knotsV);
  repeated->Run();
  EXPECT_LT(LargestSurfaceGap(*surface), 1e-7);
  // The added knot 1.5 raises the count from 5 to 6, which shows that the second run used the new
  // knots.
  EXPECT_EQ(surface->GetNumberOfControlPointsU(), 6);
}

TEST_F(LeastSquaresFitTest, NormalDeviationSplitsOnThePartials) {
  SurfaceData data;
  QelNurbsSurface* surface = factory->CreateNurbsSurface(QelKnotVector(1), QelKnotVector(1), false,
                                                         QelMathGridOfPoints(2, 2));
  std::unique_ptr<QelFitSurfToPtsAndDeriv> fit(CreateQelFitSurfToPtsAndDeriv(
      data.points.data(), data.du.data(), data.dv.data(), data.duv.data(), 1, 1, &data.knotsU,
      &data.knotsV, 12, 11, data.paramsU.data(), data.paramsV.data(), surface));
  fit->Run();
  // The datum (5, 7) has index 62. Its U derivative is tilted out of the tangent plane after the
  // run, so the surface stays a good fit and this one normal disagrees.
  const int k = 5 * 11 + 7;
  data.du[k] = data.du[k] + data.du[k].Cross(data.dv[k]).Normalized() * 0.1;
  double maximum = 0, alongU = 0, alongV = 0;
  int i = -1, j = -1;
  fit->GetMaxNormalDeviation(maximum, &i, &j, &alongU, &alongV);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(j, 7);
  EXPECT_GT(maximum, 1e-3);
  QelMathVector su, sv;
  surface->EvalFirstDeriv(QelSurParam(data.paramsU[5], data.paramsV[7]), su, sv);
  const QelMathVector dataNormal = data.du[k].Cross(data.dv[k]).Normalized();
  const QelMathVector deviation = dataNormal - su.Cross(sv).Normalized();
  // The deviation is split as su * alongU + sv * alongV plus a rest perpendicular to both
  // partials. The partials need not be perpendicular to each other, so the test examines the rest
  // instead of comparing the coefficients with plain dot products.
  const QelMathVector rest = deviation - su * alongU - sv * alongV;
  EXPECT_NEAR(rest.Dot(su), 0, 1e-12);
  EXPECT_NEAR(rest.Dot(sv), 0, 1e-12);
}

/// The data grid of a trial surface fit: points and V derivatives above, U and cross below.
QelMathGridOfPoints TrialDataGrid(const SurfaceData& data, bool withCross) {
  const int nU = 12, nV = 11;
  QelMathGridOfPoints grid(2 * nU, 2 * nV);
  for (int i = 0; i < nU; ++i) {
    for (int j = 0; j < nV; ++j) {
      const int k = i * nV + j;
      grid(i, j) = data.points[k];
      grid(i, nV + j) = QelMathPoint(data.dv[k]);
      grid(nU + i, j) = QelMathPoint(data.du[k]);
      // Without cross derivatives the quadrant gets a marker far from the true values. The fit
      // writes its estimates over it, and a test reads them back from the grid.
      grid(nU + i, nV + j) = withCross ? QelMathPoint(data.duv[k]) : QelMathPoint(-7, 7, 7);
    }
  }
  return grid;
}

/// A trial fit with its work storage.
struct SurfaceTrial {
  explicit SurfaceTrial(QelSoftwareConfiguration* config) : fit(CreateQelFitSurToPt_Tg(config)) {}
  // The fit may have replaced the arrays, so the current pointers are fetched before deleting; the
  // member fit is still alive while this body runs. Deleting null is harmless for arrays never
  // allocated. The unique_ptr member rules out copies, so no array is deleted twice.
  ~SurfaceTrial() {
    fit->GetWorkStorage(capacities, weightsU, weightsV, flagsU, flagsV);
    for (double* w : {weightsU, weightsV}) delete[] w;
    for (int* f : {flagsU, flagsV}) delete[] f;
  }
  // Lends the storage, runs, then takes back the arrays and capacities, which may have grown. With
  // ownMatrices the four matrix pointers are null and the fit must do without the caller's. If the
  // run raises, the members keep the values they had before.
  int Run(bool ownMatrices = false) {
    if (ownMatrices) {
      fit->SetWorkStorage(nullptr, nullptr, nullptr, nullptr, capacities, weightsU, weightsV,
                          flagsU, flagsV);
    } else {
      fit->SetWorkStorage(&fitU, &fitV, &normalU, &normalV, capacities, weightsU, weightsV, flagsU,
                          flagsV);
    }
    const int result = fit->Run();
    fit->GetWorkStorage(capacities, weightsU, weightsV, flagsU, flagsV);
    return result;
  }
  std::unique_ptr<QelFitSurToPt_Tg> fit;
  QelMathMxNBandMatrix fitU, fitV, normalU, normalV;
  QelFitSurCapacities capacities;
  double* weightsU = nullptr;
  double* weightsV = nullptr;
  int* flagsU = nullptr;
  int* flagsV = nullptr;
};

// The poles must be 5 by 6 to suit these knots, so a result on other knots cannot be passed here.
QelNurbsSurface* SurfaceOfPoles(const QelGeoFactory* factory, const SurfaceData& data,
                                const QelMathGridOfPoints& poles) {
  return factory->CreateNurbsSurface(data.knotsU, data.knotsV, false, poles);
}

TEST_F(LeastSquaresFitTest, TrialSurfaceFitReproducesABicubic) {
  const SurfaceData data;
  for (const bool withCross : {true, false}) {
    SCOPED_TRACE(withCross ? "given cross derivatives" : "estimated cross derivatives");
    QelMathGridOfPoints grid = TrialDataGrid(data, withCross);
    QelMathGridOfPoints poles;
    // One counter for each arc: two in U and three in V.
    std::vector<int> countersU(2), countersV(3);
    SurfaceTrial trial(config);
    trial.fit->SetFactory(factory);
    trial.fit->SetDataGrid(&grid, withCross, 12, 11, data.paramsU.data(), data.paramsV.data());
    trial.fit->SetKnotVectorU(&data.knotsU, countersU.data(), 1);
    trial.fit->SetKnotVectorV(&data.knotsV, countersV.data(), 1);
    trial.fit->SetControlPointGrid(&poles);
    trial.fit->SetTolerances(1e-7, 0, 1, 1);
    ASSERT_EQ(trial.Run(!withCross), QelFitSurToPt_Tg::kWithinTolerance);
    EXPECT_EQ(trial.fit->GetStatusU(), 1);
    EXPECT_EQ(trial.fit->GetStatusV(), 1);
    ASSERT_EQ(poles.GetNumberOfRows(), 5);
    ASSERT_EQ(poles.GetNumberOfColumns(), 6);
    EXPECT_LT(LargestSurfaceGap(*SurfaceOfPoles(factory, data, poles)), 1e-7);
    if (!withCross) {
      // Samples the estimates at both corners and inside: 37 is the datum (3, 4), at grid(15, 15),
      // and 131 is (11, 10), the last entry of the grid.
      for (int k : {0, 37, 131}) {
        EXPECT_THAT(grid(12 + k / 11, 11 + k % 11), IsNear(QelMathPoint(data.duv[k]), 1e-7)) << k;
      }
    }
    // Both directions have already passed and no input has changed, so another run has nothing to
    // accept.
    EXPECT_EQ(trial.Run(), QelFitSurToPt_Tg::kNotAccepted) << "nothing left to do";
  }
}

TEST_F(LeastSquaresFitTest, TrialSurfaceFitRedoesOnlyTheFailedDirection) {
  const SurfaceData data;
  QelMathGridOfPoints grid = TrialDataGrid(data, true);
  QelMathGridOfPoints poles;
  std::vector<int> countersU(2), countersV(3);
  // Degree 2 cannot follow the cubic term in U, so U must fail while the cubic V passes.
  const QelKnotVector quadraticU = test::Knots(2, {1, 1.8, 3}, {3, 1, 3});
  SurfaceTrial trial(config);
  trial.fit->SetDataGrid(&grid, 1, 12, 11, data.paramsU.data(), data.paramsV.data());
  EXPECT_EQ(trial.Run(), QelFitSurToPt_Tg::kMissingInput);
  trial.fit->SetKnotVectorU(&quadraticU, countersU.data(), 1);
  trial.fit->SetKnotVectorV(&data.knotsV, countersV.data(), 1);
  trial.fit->SetControlPointGrid(&poles);
  trial.fit->SetTolerances(1e-6, 0, 1, 1);
  EXPECT_EQ(trial.Run(), QelFitSurToPt_Tg::kNotAccepted);
  EXPECT_EQ(trial.fit->GetStatusU(), 0);
  EXPECT_EQ(trial.fit->GetStatusV(), 1);
  EXPECT_GT(countersU[0] + countersU[1], 0);
  EXPECT_EQ(countersV, (std::vector<int>{0, 0, 0}));

  // The null pointer leaves the earlier counters in use: the next run sets countersU back to
  // zeros. V is not set again and keeps its accepted result.
  trial.fit->SetKnotVectorU(&data.knotsU, nullptr, 1);
  EXPECT_EQ(trial.Run(), QelFitSurToPt_Tg::kWithinTolerance);
  EXPECT_EQ(countersU, (std::vector<int>{0, 0}));
  EXPECT_LT(LargestSurfaceGap(*SurfaceOfPoles(factory, data, poles)), 1e-7);

  // Accepting passes out of tolerance gives the poles of the quadratic at once.
  SurfaceTrial accepting(config);
  accepting.fit->SetDataGrid(&grid, 1, 12, 11, data.paramsU.data(), data.paramsV.data());
  accepting.fit->SetKnotVectorU(&quadraticU, countersU.data(), 1);
  accepting.fit->SetKnotVectorV(&data.knotsV, countersV.data(), 1);
  accepting.fit->SetControlPointGrid(&poles);
  accepting.fit->SetTolerances(1e-6, 0, 1, 1);
  accepting.fit->SetAcceptOutOfTolerance(1);
  EXPECT_EQ(accepting.Run(), QelFitSurToPt_Tg::kBeyondTolerance);
  // The quadratic knots give 7 - 3 = 4 poles in U, where the cubic ones gave 5.
  EXPECT_EQ(poles.GetNumberOfRows(), 4);
}

/// Lends a trial fit arrays of a few marked entries, or gives it back those it handed back.
void LendMarkedArrays(SurfaceTrial& trial) {
  // Three entries are fewer than the 5 and 6 poles need flags for, so a first run has to grow the
  // arrays. They come from new[] because SurfaceTrial releases them with delete[], and a trial
  // must hold no arrays yet when this is called.
  trial.capacities = {3, 3, 3, 3};
  trial.weightsU = new double[3]{0.25, 0.5, 0.75};
  trial.weightsV = new double[3]{-0.25, -0.5, -0.75};
  trial.flagsU = new int[3]{7, 8, 9};
  trial.flagsV = new int[3]{-7, -8, -9};
}

/// What the caller holds in its arrays, read entry by entry.
std::vector<double> ArrayContents(const SurfaceTrial& trial) {
  // Reads each array over its full capacity. The int flags convert to double exactly, so comparing
  // two results compares the entries without loss.
  std::vector<double> contents;
  const QelFitSurCapacities& c = trial.capacities;
  contents.insert(contents.end(), trial.weightsU, trial.weightsU + c.weightsU);
  contents.insert(contents.end(), trial.weightsV, trial.weightsV + c.weightsV);
  contents.insert(contents.end(), trial.flagsU, trial.flagsU + c.flagsU);
  contents.insert(contents.end(), trial.flagsV, trial.flagsV + c.flagsV);
  return contents;
}

// A run that raises once its arrays have grown (one matrix given as a direction's fit and as its
// normal matrix) leaves the caller its arrays, whole, as the caller lent them: they are read, and
// lent again for the next runs, which answer the bits of a twin that never raised. It raises in
// the first run, along V after U grew, or in a second run whose finer U knots need more flags.
TEST_F(LeastSquaresFitTest, TrialSurfaceFitThatRaisesLeavesTheCallerItsArrays) {
  const SurfaceData data;
  const QelKnotVector finerU = test::Knots(3, {1, 1.3, 1.8, 2.1, 2.5, 3}, {4, 1, 1, 1, 1, 4});
  for (const bool secondRun : {false, true}) {
    SCOPED_TRACE(secondRun ? "raising in a second run" : "raising in the first run");
    // Each trial has its own grid, poles and counters, so the twin's results owe nothing to the
    // run that raises.
    QelMathGridOfPoints grids[2] = {TrialDataGrid(data, true), TrialDataGrid(data, true)};
    QelMathGridOfPoints poles[2];
    std::vector<int> countersU[2], countersV[2];
    SurfaceTrial raising(config), sound(config);
    SurfaceTrial* trials[2] = {&raising, &sound};
    for (int t = 0; t < 2; ++t) {
      // Sized for the five arcs of the finer knots from the start, because the later call passes
      // null counters and this array stays in use.
      countersU[t].assign(finerU.GetNumberOfArcs(), 0);
      countersV[t].assign(data.knotsV.GetNumberOfArcs(), 0);
      LendMarkedArrays(*trials[t]);
      trials[t]->fit->SetFactory(factory);
      trials[t]->fit->SetDataGrid(&grids[t], 1, 12, 11, data.paramsU.data(), data.paramsV.data());
      trials[t]->fit->SetKnotVectorU(&data.knotsU, countersU[t].data(), 1);
      trials[t]->fit->SetKnotVectorV(&data.knotsV, countersV[t].data(), 1);
      trials[t]->fit->SetControlPointGrid(&poles[t]);
      trials[t]->fit->SetTolerances(1e-7, 0, 1, 1);
    }
    const auto raiseOnce = [&](bool alongU) {
      const std::vector<double> lent = ArrayContents(raising);
      QelMathMxNBandMatrix& aliased = alongU ? raising.fitU : raising.fitV;
      raising.fit->SetWorkStorage(
          &raising.fitU, &raising.fitV, alongU ? &aliased : &raising.normalU,
          alongU ? &raising.normalV : &aliased, raising.capacities, raising.weightsU,
          raising.weightsV, raising.flagsU, raising.flagsV);
      EXPECT_THROW(raising.fit->Run(), QelError);
      // The members were not refreshed after the error, so this reads through the very pointers
      // that were lent. It would fail if the run had freed or altered those arrays.
      EXPECT_EQ(ArrayContents(raising), lent);
    };
    if (secondRun) {
      for (SurfaceTrial* trial : trials) {
        ASSERT_EQ(trial->Run(), QelFitSurToPt_Tg::kWithinTolerance);
        trial->fit->SetKnotVectorU(&finerU, nullptr, 1);
      }
      // The finer knots need 12 - 4 = 8 flags. This confirms that the arrays must grow again,
      // without which the second case would not test growth.
      ASSERT_LT(raising.capacities.flagsU, finerU.GetNumberOfControlPoints());
    }
    // In the first run U goes through and V raises. In the second run V is already accepted and U
    // has new knots, so the shared matrix has to be the one along U.
    raiseOnce(secondRun);
    const int answer = raising.Run();
    EXPECT_EQ(answer, QelFitSurToPt_Tg::kWithinTolerance);
    EXPECT_EQ(answer, sound.Run());
    // The sizes are compared first because std::equal takes its length from the first grid alone.
    // That length is 90 coordinates for 5 by 6 poles and 144 for 8 by 6.
    ASSERT_EQ(poles[0].GetNumberOfRows(), poles[1].GetNumberOfRows());
    ASSERT_EQ(poles[0].GetNumberOfColumns(), poles[1].GetNumberOfColumns());
    const int coords = 3 * poles[0].GetNumberOfRows() * poles[0].GetNumberOfColumns();
    EXPECT_TRUE(
        std::equal(poles[0].GetCoords(), poles[0].GetCoords() + coords, poles[1].GetCoords()));
    EXPECT_EQ(ArrayContents(raising), ArrayContents(sound));
  }
}

}  // namespace
}  // namespace galvorn
