/*
 * Checks the banded least-squares kernel and the spline fitting built around it against answers
 * reached another way: a dense solve of the same rows, a spline known beforehand, or values worked
 * out by hand. The small tests take the kernel, the knot cursor, the parameter sampler and the
 * basis evaluation one at a time. The fixture samples a known spline into sections, and its tests
 * follow one path: build the fit, call Run, then take the result with GetResult, which is null
 * before the run and after a failed one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/fillet/section_least_squares.h"
#include "support/geometry_fixture.h"
#include "surface/fillet/knot_iterator.h"
#include "surface/fillet/least_squares/banded_least_squares.h"
#include "surface/fillet/least_squares/bspline_approximation.h"

namespace galvorn {
namespace {

TEST(FilletBandedLeastSquares, FoldsRowsAndSolvesTheirLeastSquares) {
  // y = 1 + 2x + 3x^2 with a residual, on the band of a degree-2 basis in powers: one block of
  // 5 rows starting at unknown 1 gives the same answer as the normal equations.
  const QelFrFFSBandedLeastSquares kernel;
  // The array is stored column by column with the capacity as stride, so row i of column c is at c
  // * 8 + i: the x of row 2 is at 10. The right side takes the column after the band.
  const int capacity = 8, band = 3, columns = band + 1;
  std::vector<double> g(capacity * columns, 0.0);
  const double xs[5] = {-1, -0.3, 0.2, 0.9, 1.7};
  // The residual makes the five rows inconsistent. Without it any three of them would give the
  // same x, and a kernel that dropped a row would still pass.
  const double noise[5] = {0.01, -0.02, 0.015, 0.0, -0.01};
  for (int i = 0; i < 5; ++i) {
    g[0 * capacity + i] = 1;
    g[1 * capacity + i] = xs[i];
    g[2 * capacity + i] = xs[i] * xs[i];
    g[3 * capacity + i] = 1 + 2 * xs[i] + 3 * xs[i] * xs[i] + noise[i];
  }
  // The dense copy has to be taken before the kernel runs, because the folding works in g itself
  // and SolveBand later reads its triangle from there.
  QelMathMxNMatrix dense(5, 3);
  std::vector<double> rhs(5);
  for (int i = 0; i < 5; ++i) {
    for (int c = 0; c < 3; ++c) dense.SetCoef(i, c, g[c * capacity + i]);
    rhs[i] = g[3 * capacity + i];
  }
  double expected[3];
  dense.Solve(rhs.data(), expected);

  QelFrFFSBandedLeastSquares::State state;
  int ir = 1;
  EXPECT_EQ(kernel.AccumulateBand(1e-12, g.data(), capacity, band, 1, 0, state, ir, 1), 0);
  EXPECT_EQ(ir, 1);  // no rows, nothing changes
  kernel.AccumulateBand(1e-12, g.data(), capacity, band, 1, 5, state, ir, 1);
  double x[3];
  ASSERT_EQ(kernel.SolveBand(g.data(), capacity, band, state.ip, 3, 1, x, 1e-12, 1), 0);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(x[c], expected[c], 1e-12);
  // The same call with 7 in place of the last argument 1 is refused with the return value 1.
  EXPECT_EQ(kernel.SolveBand(g.data(), capacity, band, state.ip, 3, 1, x, 1e-12, 7), 1);
}

TEST(FilletBandedLeastSquares, HouseholderLeavesSmallColumnsAndVectorsAlone) {
  const QelFrFFSBandedLeastSquares kernel;
  double u[3] = {1e-14, 2e-14, -1e-14}, c[3] = {1, 2, 3}, up = 0;
  // The largest entry, 2e-14, lies below the tolerance 1e-12, so the call answers 1 and changes
  // neither the column nor the vector it would have been applied to.
  EXPECT_EQ(kernel.ConstructApplyHouseholder(1, 0, 1, 3, u, 1, up, c, 1, 3, 1, 1e-12), 1);
  EXPECT_EQ(u[1], 2e-14);
  EXPECT_EQ(c[0], 1);
  double w[3] = {3, 4, 0}, zero[3] = {0, 0, 5};
  EXPECT_EQ(kernel.ConstructApplyHouseholder(1, 0, 1, 3, w, 1, up, zero, 1, 3, 1, 1e-12), 0);
  // The reflection carries the length of (3, 4, 0) into the pivot entry. Its sign is left open,
  // hence the absolute value.
  EXPECT_NEAR(std::fabs(w[0]), 5, 1e-15);
  EXPECT_EQ(zero[2], 5);  // orthogonal to the reflection: untouched
  // The pivot index 2 is no longer before the index 1 where the entries to be cleared start, which
  // is answered by -1.
  EXPECT_EQ(kernel.ConstructApplyHouseholder(1, 2, 1, 3, w, 1, up, zero, 1, 3, 1, 1e-12), -1);
}

TEST(FilletKnotIterator, WalksEveryKnotByItsMultiplicity) {
  const double knots[3] = {0, 1, 2};
  const int multiplicities[3] = {3, 1, 3};
  const QelKnotVector vector(2, 0, 3, knots, multiplicities);
  QelFrFFSKnotIterator cursor(&vector);
  std::vector<double> seen = {*cursor.First()};
  for (const double* k = cursor.Next(); k; k = cursor.Next()) seen.push_back(*k);
  EXPECT_EQ(seen, (std::vector<double>{0, 0, 0, 1, 2, 2, 2}));
  // Next has just returned null at the end, yet the cursor is not lost: one step back stands on a
  // knot again.
  EXPECT_EQ(*cursor.Previous(), 2);  // back into the last run

  cursor.First();
  // The steps from the first 0 go to the second 0, the third 0 and then 1, since each repetition
  // counts as a step.
  for (int i = 0; i < 3; ++i) cursor.Next();  // on knot 1
  QelFrFFSKnotIterator copy = cursor;
  EXPECT_EQ(*cursor.Previous(), 0);
  EXPECT_EQ(*copy.Current(), 1);  // a copy goes on by itself
  cursor.First();
  EXPECT_EQ(cursor.Previous(), nullptr);

  QelFrFFSKnotIterator empty(nullptr);
  EXPECT_EQ(empty.Current(), nullptr);
  EXPECT_EQ(empty.Next(), nullptr);
}

TEST(FilletVertexSampler, GivesKnotsAndMiddlesNormalised) {
  const double knots[4] = {2, 3, 3.5, 6};
  const int multiplicities[4] = {4, 2, 1, 4};
  const QelKnotVector vector(3, 0, 4, knots, multiplicities);
  const QelFrFFSVertexParamSampler sampler(&vector, &QelGetDefaultTolerance());
  // Four distinct knots and the three middles between them make 7 samples; multiplicities add
  // none. With the range 2 to 6, knot 3 becomes (3 - 2) / 4 = 0.25 and the middle before it 0.125.
  ASSERT_EQ(sampler._SampleCount, 7);
  const double expected[7] = {0, 0.125, 0.25, 0.3125, 0.375, 0.6875, 1};
  for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(sampler.GetParam(i), expected[i]) << i;
  // Indices outside 0 to 6 are held to the first and the last sample.
  EXPECT_EQ(sampler.GetParam(-3), 0);
  EXPECT_EQ(sampler.GetParam(40), 1);

  const double tiny[2] = {5, 5 + 1e-11};
  const int ends[2] = {2, 2};
  const QelKnotVector narrow(1, 0, 2, tiny, ends);
  // On this range of 1e-11 the last sample comes back as the knot itself, not as 1: the parameters
  // are not normalised.
  EXPECT_EQ(QelFrFFSVertexParamSampler(&narrow, nullptr).GetParam(2), 5 + 1e-11);
  EXPECT_EQ(QelFrFFSVertexParamSampler(nullptr, nullptr)._SampleCount, -1);
}

/// Sections of four 3D poles along a spine: a degree-5 spline in R^12 on uneven knots with a
/// double inner knot, sampled at 40 uneven parameters.
class SectionFitTest : public GeometryTest {
 protected:
  static constexpr int kSections = 40, kPoles = 4, kDimension = 3;

  SectionFitTest() {
    // The multiplicities add up to 16, less the order 6 gives 10 poles for each form. The end
    // knots have multiplicity 6, so the spline starts and ends on its first and last poles.
    const double values[5] = {0.2, 0.41, 0.7, 0.97, 1.5};
    const int multiplicities[5] = {6, 1, 2, 1, 6};
    knots = QelKnotVector(5, 0, 5, values, multiplicities);
    const int count = knots.GetNumberOfControlPoints();
    std::vector<QelMathSetOfPoints> forms(kPoles, QelMathSetOfPoints(count));
    for (int j = 0; j < kPoles; ++j) {
      for (int i = 0; i < count; ++i) {
        forms[j].SetPoint(QelMathPoint(10 + i + 0.3 * std::sin(3.0 * i + j), 5 * j + std::cos(i),
                                       -7 + 0.5 * i * j),
                          i);
      }
    }
    const QelMathSetOfPoints* pointers[kPoles] = {&forms[0], &forms[1], &forms[2], &forms[3]};
    truth = QelFrFNurbsMultiForm(config, pointers, 0, knots, 3, kPoles);
    for (int i = 0; i < kSections; ++i) {
      // The parameters are uneven but still rise: neighbouring sines differ by at most 2
      // sin(0.85), about 1.5, so no step falls below 0.47 of the even one.
      const double s = (i + 0.35 * std::sin(1.7 * i)) / (kSections - 1);
      parameters.push_back(0.2 + 1.3 * std::clamp(s, 0.0, 1.0));
    }
    for (int i = 0; i < kSections; ++i) {
      for (int j = 0; j < kPoles; ++j) {
        const QelMathPoint p = truth.EvalPoint(parameters[i], j + 1);
        for (int k = 0; k < 3; ++k) sectionMajor.push_back(p[k]);
      }
    }
    for (int j = 0; j < kPoles; ++j) {
      for (int i = 0; i < kSections; ++i) {
        for (int k = 0; k < 3; ++k) {
          // The same numbers ordered pole by pole. The y of section 2, pole 1 is at (2 * 4 + 1) *
          // 3 + 1 = 28 in sectionMajor and at (1 * 40 + 2) * 3 + 1 = 127 here.
          poleMajor.push_back(sectionMajor[(i * kPoles + j) * kDimension + k]);
        }
      }
    }
  }

  QelKnotVector knots;
  QelFrFNurbsMultiForm truth;
  // googletest builds a new fixture for each test, so a test may change sectionMajor without
  // touching the others. poleMajor does not follow such a change, so a test that makes one has to
  // fit with layout 0.
  std::vector<double> parameters, sectionMajor, poleMajor;
};

TEST_F(SectionFitTest, GivesTheSplineBackFromEitherLayout) {
  for (int layout : {0, 1}) {
    QelFrFFSBlsMultiForm fit(factory, config, &knots, layout, 0, nullptr, kDimension, kPoles,
                             kSections, layout ? poleMajor.data() : sectionMajor.data(),
                             parameters.data(), 0, nullptr, nullptr, 0.0);
    EXPECT_EQ(fit.GetResult(), nullptr);  // before the run
    ASSERT_EQ(fit.Run(), 0);
    // The caller owns the form that GetResult returns.
    const std::unique_ptr<QelFrFNurbsMultiForm> result(fit.GetResult());
    ASSERT_TRUE(result);
    ASSERT_EQ(result->GetNumberOfForms(), kPoles);
    EXPECT_FALSE(result->IsRational());
    EXPECT_TRUE(*result->GetKnotVector() == knots);
    for (int j = 1; j <= kPoles; ++j) {
      for (int i = 1; i <= knots.GetNumberOfControlPoints(); ++i) {
        // The data lie on a spline over these very knots, so the least-squares residual is zero
        // and the fit must return the original poles, up to rounding. Poles and forms are counted
        // from 1.
        EXPECT_LT(result->GetOneControlPoint(i, j).DistanceTo(truth.GetOneControlPoint(i, j)), 1e-9)
            << layout << " " << i << " " << j;
      }
    }
  }
}

TEST_F(SectionFitTest, InterpolatesEmphasisedEndsExactly) {
  // Moves the sections off the spline, so that a plain fit would no longer pass through the end
  // sections and only the emphasis can make them agree.
  for (double& x : sectionMajor) x += 0.01 * std::sin(17 * x);
  const int emphasised[2] = {0, kSections - 1};
  QelFrFFSBlsMultiForm fit(factory, config, &knots, 0, 2, emphasised, kDimension, kPoles, kSections,
                           sectionMajor.data(), parameters.data(), 0, nullptr, nullptr, 0.0);
  ASSERT_EQ(fit.Run(), 0);
  const std::unique_ptr<QelFrFNurbsMultiForm> result(fit.GetResult());
  const int last = knots.GetNumberOfControlPoints();
  for (int j = 0; j < kPoles; ++j) {
    const double* first = &sectionMajor[j * kDimension];
    const double* end = &sectionMajor[((kSections - 1) * kPoles + j) * kDimension];
    EXPECT_EQ(result->GetOneControlPoint(1, j + 1), QelMathPoint(first[0], first[1], first[2]));
    EXPECT_EQ(result->GetOneControlPoint(last, j + 1), QelMathPoint(end[0], end[1], end[2]));
  }
}

TEST_F(SectionFitTest, EqualsADenseSolveOfTheSameRowsWithSmoothingAndATangent) {
  for (size_t i = 0; i < sectionMajor.size(); ++i) sectionMajor[i] += 0.02 * std::sin(7.0 * i);
  const int width = kPoles * kDimension;
  std::vector<double> tangent(width);
  // One tangent spans all 12 coordinates of a section, ordered like a row of sectionMajor.
  for (int k = 0; k < width; ++k) tangent[k] = 3 + 0.1 * k;
  const int tangentIndex = 0;
  const double lambda = 0.01;
  QelFrFFSBlsMultiForm fit(factory, config, &knots, 0, 0, nullptr, kDimension, kPoles, kSections,
                           sectionMajor.data(), parameters.data(), 1, &tangentIndex, tangent.data(),
                           lambda);
  ASSERT_EQ(fit.Run(), 0);
  const std::unique_ptr<QelFrFNurbsMultiForm> result(fit.GetResult());

  // The rows written out densely: data, the tangent after section 0, then per span the second
  // differences of the poles that its start knot brings in.
  const int n = knots.GetNumberOfControlPoints(), order = 6;
  std::vector<std::vector<double>> rows;
  std::vector<std::vector<double>> rightSides;
  std::vector<double> basis(2 * order);
  for (int i = 0; i < kSections; ++i) {
    const int arc = std::min(knots.FindSpan(parameters[i]) + 1, knots.GetNumberOfArcs());
    // EvalBasis takes the parameter measured from the start knot of the arc and writes the 6
    // values first, then the 6 first derivatives.
    knots.EvalBasis(arc, parameters[i] - knots.GetKnotValue(arc), 1, basis.data());
    const int first = knots.GetFirstControlPointOfArc(arc) - 1;
    std::vector<double> row(n, 0.0), derivative(n, 0.0);
    for (int c = 0; c < order; ++c)
      row[first + c] = basis[c], derivative[first + c] = basis[order + c];
    rows.push_back(row);
    rightSides.emplace_back(sectionMajor.begin() + i * width,
                            sectionMajor.begin() + (i + 1) * width);
    // The derivative row asks the fit to have the given tangent at section 0, with the same weight
    // as a data row.
    if (i == 0) rows.push_back(derivative), rightSides.push_back(tangent);
  }
  int firstUnknown = 0;
  for (int s = 1; s <= knots.GetNumberOfArcs(); ++s) {
    if (s > 1) firstUnknown += knots.GetKnotMultiplicity(s);
    // A span adds only the differences that reach a pole new to it. With multiplicities 6, 1, 2, 1
    // the spans give 4, 1, 2 and 1 rows, starting at poles 0 to 3, 4, 5 to 6 and 7, so each three
    // neighbouring poles are taken once.
    for (int j = std::max(0, order - knots.GetKnotMultiplicity(s) - 2); j <= order - 3; ++j) {
      std::vector<double> row(n, 0.0);
      row[firstUnknown + j] = 0.5 * lambda, row[firstUnknown + j + 1] = -lambda;
      row[firstUnknown + j + 2] = 0.5 * lambda;
      rows.push_back(row);
      rightSides.emplace_back(width, 0.0);
    }
  }
  // 40 data rows, one tangent and 8 second differences of 10 poles: 49 rows.
  ASSERT_EQ(static_cast<int>(rows.size()), kSections + 1 + n - 2);
  QelMathMxNMatrix dense(static_cast<int>(rows.size()), n);
  std::vector<double> rhs;
  for (size_t r = 0; r < rows.size(); ++r) {
    for (int c = 0; c < n; ++c) dense.SetCoef(static_cast<int>(r), c, rows[r][c]);
    rhs.insert(rhs.end(), rightSides[r].begin(), rightSides[r].end());
  }
  std::vector<double> expected(static_cast<size_t>(n) * width);
  // All 12 coordinates share one matrix and are solved together; the right sides and the solution
  // are stored row by row, 12 numbers each.
  dense.Solve(rhs.data(), expected.data(), width);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < kPoles; ++j) {
      const QelMathPoint pole = result->GetOneControlPoint(i + 1, j + 1);
      for (int k = 0; k < 3; ++k) {
        const double want = expected[i * width + j * kDimension + k];
        EXPECT_NEAR(pole[k], want, 1e-9 * std::max(1.0, std::fabs(want)));
      }
    }
  }
}

TEST_F(SectionFitTest, FewerSectionsThanPolesGiveNoResult) {
  const double values[4] = {0, 0.3, 0.6, 1};
  const int multiplicities[4] = {4, 2, 2, 4};
  const QelKnotVector eight(3, 0, 4, values, multiplicities);
  ASSERT_EQ(eight.GetNumberOfControlPoints(), 8);
  // Five sections cannot determine eight poles, and no parameter falls in the middle span from 0.3
  // to 0.6. The run must report this and leave no result.
  const double few[5] = {0.05, 0.1, 0.15, 0.9, 0.95};
  QelFrFFSBlsMultiForm fit(factory, config, &eight, 0, 0, nullptr, kDimension, kPoles, 5,
                           sectionMajor.data(), few, 0, nullptr, nullptr, 0.0);
  EXPECT_NE(fit.Run(), 0);
  EXPECT_EQ(fit.GetResult(), nullptr);
}

TEST(FilletBsplineApp, PlacesKnotPointsOnTheSpanThatEndsThere) {
  const double values[3] = {0, 1, 3};
  const int multiplicities[3] = {3, 1, 3};
  const QelKnotVector knots(2, 0, 3, values, multiplicities);
  // The basis depends on the knots alone, so the app is built here without sections, emphasis or
  // tangents.
  const QelFrFFSBsplineApp app(nullptr, knots, 0, nullptr, 1, 0, nullptr, nullptr, 0, nullptr,
                               nullptr, 0, 1e-12);
  double onKnot[3], left[3], beyond[3], last[3], derivatives[3];
  app.ComputeBasis(1.0, onKnot, derivatives);
  knots.EvalBasis(1, 1.0, 0, left);  // arc 1 at its end
  // The choice of span shows in the order of the values: at the knot 1, arc 1 gives (0, 2/3, 1/3),
  // while arc 2 would give (2/3, 1/3, 0) for its own three poles.
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(onKnot[j], left[j], 1e-15);
  app.ComputeBasis(7.0, beyond, nullptr);
  knots.EvalBasis(2, 2.0, 0, last);
  // A parameter past the end is held to the last knot: 7 becomes 3, which is 2 from the start of
  // arc 2, and the basis is (0, 0, 1). The derivatives may be left out with a null pointer.
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(beyond[j], last[j], 1e-15);
}

}  // namespace
}  // namespace galvorn
