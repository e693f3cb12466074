/*
 * Exercises the tools that fit curves by choosing or moving knots: a least-squares trial on given
 * knots, parameter grids, knot growth, a spine by arc length and a free knot fit. The tests mostly
 * sample a curve whose knots and poles are known, hand the samples to the tool and expect the same
 * curve back. Others feed data that cannot determine a curve and check the status, the error and
 * what is left unchanged. The trial keeps its work arrays between runs, so its helper must fetch
 * them again after each run and free them at the end.
 */
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/fitting/free_knot_fit.h"
#include "galvorn/curve/fitting/knot_growth.h"
#include "galvorn/curve/fitting/knot_vector_trial.h"
#include "galvorn/curve/fitting/spine_fit.h"
#include "galvorn/curve/fitting/work_arrays.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/numerics/matrix/band_matrix.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"

namespace galvorn {
namespace {

using KnotFittingTest = GeometryTest;

// The multiplicities sum to 11, which at degree 3 makes 11 - 4 = 7 poles on four arcs, one for
// each reference pole below.
QelKnotVector ReferenceKnots() { return test::Knots(3, {0, 0.3, 0.45, 0.8, 1}, {4, 1, 1, 1, 4}); }

const std::vector<QelMathPoint> kReferencePoles = {{10, 2, 1},  {12, 5, 0}, {15, 4, 3}, {17, 8, 2},
                                                   {20, 6, -1}, {22, 9, 1}, {25, 7, 4}};

/// 25 positions followed by 25 derivatives of the reference cubic, at uneven parameters.
struct Conditions {
  explicit Conditions(const QelGeoFactory* factory) {
    QelNurbsCurve* curve = factory->CreateNurbsCurve(ReferenceKnots(), false, kReferencePoles);
    // The point set holds both kinds of condition: the position of sample i at i, its derivative
    // at 25 + i.
    set.SetNumberOfElements(2 * kCount);
    for (int i = 0; i < kCount; ++i) {
      const double s = double(i) / (kCount - 1);
      // Keeps 0 and 1 and rises strictly, as its slope 0.5 + 3 s (1 - s) is positive. Sample 9 has
      // s = 0.375 and lands at about 0.346.
      params.push_back(0.5 * s + 0.5 * s * s * (3 - 2 * s));
      const QelCrvParam param(params.back(), curve->GetParamReference());
      set[i] = curve->EvalPoint(param);
      set[kCount + i] = QelMathPoint(curve->EvalFirstDeriv(param));
    }
  }
  static constexpr int kCount = 25;
  std::vector<double> params;
  QelMathSetOfPoints set;
};

/// A trial with its work storage.
struct Trial {
  Trial() : fit(CreateQelFitKVOneStep()) {}
  ~Trial() {
    // The fit is asked for its current arrays, which may not be those last stored here, and these
    // are then deleted. The fit itself goes after this body, with the members.
    int capacity = 0;
    fit->GetWorkArrays(capacity, weights, 2, flags);
    delete[] weights;
    delete[] flags;
  }
  int Run(const QelKnotVector& knots, int n, const double* params, double tolerance) {
    // One counter per arc, cleared so that the misses are those of this run alone.
    counters.assign(knots.GetNumberOfArcs(), 0);
    fit->SetControlPoints(&poles);
    fit->SetParameters(n, params);
    fit->SetKnotVector(&knots, counters.data());
    fit->SetWeights(1.0, weightCapacity, weights, tolerance);
    fit->SetMatrices(&matrix, &normal, flagCapacity, flags);
    const int result = fit->Run();
    // The run may have replaced the arrays, so the pointers are fetched again; the old ones must
    // not be used after it. If the run raises, this step is skipped and the destructor fetches
    // them.
    fit->GetWorkArrays(weightCapacity, weights, 2, flags);
    // The fit does not return a capacity for the flags, so it is worked out here: a run leaves at
    // least one flag per pole, 7 for the reference knots, and a larger earlier array still counts.
    flagCapacity = std::max(flagCapacity, knots.GetNumberOfControlPoints());
    return result;
  }
  std::unique_ptr<QelFitKVOneStep> fit;
  QelMathSetOfPoints poles;
  QelMathMxNBandMatrix matrix, normal;
  std::vector<int> counters;
  int weightCapacity = 0, flagCapacity = 0;
  double* weights = nullptr;
  int* flags = nullptr;
};

TEST_F(KnotFittingTest, TrialReproducesItsCurveAndCountsAMissOnItsArc) {
  Conditions data(factory);
  const QelKnotVector knots = ReferenceKnots();
  Trial trial;
  trial.fit->SetPointSet(&data.set);
  // A result of 1 means that the conditions are met within the tolerance, 0 that they are not, and
  // -1 that the poles are not determined.
  EXPECT_EQ(trial.Run(knots, Conditions::kCount, data.params.data(), 1e-3), 1);
  for (int i = 0; i < 7; ++i) EXPECT_THAT(trial.poles[i], IsNear(kReferencePoles[i], 1e-9)) << i;

  const int moved = 9;  // on the second arc, [0.3, 0.45]
  ASSERT_GT(data.params[moved], 0.3);
  ASSERT_LT(data.params[moved], 0.45);
  // Moves one point by ten times the tolerance, too far for the curve to follow while it also
  // meets the neighbouring samples.
  data.set[moved] += QelMathVector(0, 1e-2, 0);
  trial.fit->SetPointSet(&data.set);
  EXPECT_EQ(trial.Run(knots, Conditions::kCount, data.params.data(), 1e-3), 0);
  // Counters are indexed by arc from 0, so the moved point counts on index 1, and the last arc
  // stays without a miss.
  EXPECT_GT(trial.counters[1], 0);
  EXPECT_EQ(trial.counters[3], 0);
  // The end points and end derivatives stay exact.
  const double scale = 1.0 / 3;  // (first arc) / degree
  // On clamped cubic knots the first derivative is 3 (P1 - P0) / 0.3, so P1 - P0 is a tenth of it.
  // Here the poles differ by (2, 3, -1) and the derivative is (20, 30, -10), which the last check
  // below relies on.
  EXPECT_THAT(trial.poles[0], IsNear(kReferencePoles[0], 1e-12));
  EXPECT_THAT(trial.poles[6], IsNear(kReferencePoles[6], 1e-12));
  EXPECT_THAT(trial.poles[1] - trial.poles[0],
              IsNear((data.set[Conditions::kCount] - QelMathPoint()) * (0.3 * scale), 1e-9));
}

TEST_F(KnotFittingTest, TrialSaysWhenTheDataDoNotDetermineThePoles) {
  const Conditions data(factory);
  // Six poles live on [0.85, 0.95], where no parameter lies.
  const QelKnotVector crowded =
      test::Knots(3, {0, 0.85, 0.88, 0.9, 0.92, 0.95, 1}, {4, 1, 1, 1, 1, 1, 4});
  // The parameters run to 0.69 and then jump to 1. Those on the first arc reach the first four of
  // nine poles, and the position and derivative at 1 reach the last two, so three poles in the
  // middle have no condition.
  std::vector<double> params(Conditions::kCount);
  for (int i = 0; i < Conditions::kCount; ++i)
    params[i] = i < Conditions::kCount - 1 ? 0.03 * i : 1;
  Trial trial;
  trial.fit->SetPointSet(&data.set);
  EXPECT_EQ(trial.Run(crowded, Conditions::kCount, params.data(), 1e-3), -1);
}

// A run that stops before it fits, with too few parameters, still hands back flags for every pole
// of its knots: the caller counts on them, and the next run would write them through its former
// array, here none at all.
TEST_F(KnotFittingTest, TrialHandsBackAFlagPerPoleHoweverItsRunEnds) {
  const Conditions data(factory);
  const QelKnotVector knots = ReferenceKnots();
  Trial trial;
  trial.fit->SetPointSet(&data.set);
  // A single parameter gives 0, the same result as a missed tolerance.
  EXPECT_EQ(trial.Run(knots, 1, data.params.data(), 1e-3), 0);
  ASSERT_NE(trial.flags, nullptr);
  // The helper now states a capacity of 7 flags, so this run writes into the array handed back by
  // the one before and must still fit.
  EXPECT_EQ(trial.Run(knots, Conditions::kCount, data.params.data(), 1e-3), 1);
  for (int i = 0; i < 7; ++i) EXPECT_THAT(trial.poles[i], IsNear(kReferencePoles[i], 1e-9)) << i;
}

TEST_F(KnotFittingTest, TrialFitsEachRowOfAWideGrid) {
  const Conditions data(factory);
  const QelKnotVector knots = ReferenceKnots();
  // Two rows of 50 conditions each: the second is the first moved along z.
  QelMathGridOfPoints grid(2, 2 * Conditions::kCount);
  for (int k = 0; k < 2 * Conditions::kCount; ++k) {
    grid(0, k) = data.set[k];
    // The shift applies to the 25 positions and not to the derivatives, which do not change when a
    // curve is moved.
    grid(1, k) = data.set[k] + QelMathVector(0, 0, k < Conditions::kCount ? 5 : 0);
  }
  Trial trial;
  trial.fit->SetPointGrid(&grid);
  const int rows[] = {0, 1};
  trial.fit->SelectRows(2, rows);
  // The trial holds one set of poles, so after two rows it shows those of the second: pole 3 is
  // (17, 8, 7) instead of (17, 8, 2).
  EXPECT_EQ(trial.Run(knots, Conditions::kCount, data.params.data(), 1e-6), 1);
  EXPECT_THAT(trial.poles[3], IsNear(kReferencePoles[3] + QelMathVector(0, 0, 5), 1e-9))
      << "the poles of the last curve fitted";

  // The own selection of a grid in row mode is its rows, not its 50 columns.
  trial.fit->SetPointGrid(&grid);
  EXPECT_EQ(trial.Run(knots, Conditions::kCount, data.params.data(), 1e-6), 1);
  EXPECT_THAT(trial.poles[3], IsNear(kReferencePoles[3] + QelMathVector(0, 0, 5), 1e-9));

  // A row or column past the grid is refused, not read: the rows of `grid`, or the columns of
  // its transpose.
  QelMathGridOfPoints transposed(2 * Conditions::kCount, 2);
  // Swaps the layout to 50 rows and 2 columns, so that a column now holds one curve's conditions.
  for (int k = 0; k < 2 * Conditions::kCount; ++k) {
    for (int c = 0; c < 2; ++c) transposed(k, c) = grid(c, k);
  }
  struct Selection {
    bool rows;
    int index;
    const char* name;
    const char* detail;
  };
  // Covers the first index past the end and a negative one for rows, and the first past the end
  // for columns.
  for (const Selection& bad : {Selection{true, 2, "row", "2 is not between 0 and 1"},
                               Selection{true, -1, "row", "-1 is not between 0 and 1"},
                               Selection{false, 2, "column", "2 is not between 0 and 1"}}) {
    SCOPED_TRACE(bad.detail);
    // The first index is valid, so a check of the first entry alone would not find the bad one.
    const int indices[] = {0, bad.index};
    trial.fit->SetPointGrid(bad.rows ? &grid : &transposed);
    if (bad.rows) {
      trial.fit->SelectRows(2, indices);
    } else {
      trial.fit->SelectColumns(2, indices);
    }
    // Selecting lies outside the try: it must accept the index, and the refusal is expected from
    // the run, where grid and selection are used together.
    try {
      trial.Run(knots, Conditions::kCount, data.params.data(), 1e-6);
      ADD_FAILURE() << "not refused";
    } catch (const QelError& error) {
      EXPECT_EQ(error.GetId(), 0x20008u);
      EXPECT_STREQ(error.GetParameter(1), bad.name);
      EXPECT_STREQ(error.GetParameter(2), bad.detail);
    }
  }
}

TEST_F(KnotFittingTest, GridsFollowTheVertexParameters) {
  const QelKnotVector knots = test::Knots(3, {1, 1.4, 2.9, 3.3, 5}, {4, 1, 2, 1, 4});
  const int poles = knots.GetNumberOfControlPoints();
  std::vector<double> grid(poles);
  // A range whose first bound is not below its second stands for the whole range of the knots,
  // here [1, 5].
  InitParameterGrid(&knots, grid.data(), poles, 1.0, 0.0);
  // Ranks count from 1, the grid from 0. With one value per pole, the grid must be exactly the
  // parameters of the vertices.
  for (int r = 1; r <= poles; ++r) {
    EXPECT_NEAR(grid[r - 1], knots.ParameterAssociatedToVertexRank(r), 1e-12) << r;
  }
  // Both bounds are included in the count.
  EXPECT_EQ(CountVertexParamsInRange(&knots, 1.4, 3.3),
            static_cast<int>(std::count_if(grid.begin(), grid.end(),
                                           [](double t) { return t >= 1.4 && t <= 3.3; })));

  // A finer grid and a sub-range both rise from end to end.
  for (const auto& [a, b] : {std::pair{1.0, 0.0}, std::pair{1.7, 4.1}}) {
    // With 8 poles this asks for 19 values, more than there are vertices.
    std::vector<double> fine(2 * poles + 3);
    InitParameterGrid(&knots, fine.data(), static_cast<int>(fine.size()), a, b);
    EXPECT_EQ(fine.front(), a < b ? a : 1.0);
    EXPECT_EQ(fine.back(), a < b ? b : 5.0);
    EXPECT_TRUE(std::is_sorted(fine.begin(), fine.end()));
    // Sorted alone would let equal neighbours through; together the two checks demand a strict
    // rise.
    EXPECT_EQ(std::adjacent_find(fine.begin(), fine.end()), fine.end());
  }

  // Refinement of a coarse grid keeps it rising, with flag 1 on exactly the old values.
  QelWorkArray<double> params;
  QelWorkArray<int> flags;
  const std::vector<double> coarse = {1, 2.2, 5};
  int count = 3;
  // The array is exactly full, so the refinement must enlarge it before it can add a value.
  params.capacity = 3;
  params.data = new double[3]{1, 2.2, 5};
  flags.data = new int[3]{};
  EXPECT_EQ(RefineParameterGrid(&knots, params.data, flags.data, count, params.capacity, 1e-9), 1);
  // The capacity grew by 50, from 3 to 53, and the arrays are read through their holders after the
  // call, since they were replaced.
  EXPECT_EQ(params.capacity, 53);
  EXPECT_GT(count, 3);
  const std::vector<double> refined(params.data, params.data + count);
  EXPECT_TRUE(std::is_sorted(refined.begin(), refined.end()));
  for (int i = 0; i < count; ++i) {
    // Compared without a tolerance: the old values must survive bit for bit. The flags went in as
    // 0, so the ones are set by the refinement.
    const bool old = std::find(coarse.begin(), coarse.end(), refined[i]) != coarse.end();
    EXPECT_EQ(flags.data[i], old ? 1 : 0) << refined[i];
  }
}

TEST_F(KnotFittingTest, GrowthRaisesTheDegreeThenHalvesFlaggedArcs) {
  QelKnotVector knots = test::Knots(3, {0, 1, 1.5, 4}, {4, 1, 1, 4});
  // Marks the second and third arcs, [1, 1.5] and [1.5, 4].
  const int flagged[] = {0, 1, 1};
  QelWorkArray<double> list;
  QelWorkArray<int> multiplicities;
  int budget = 0;
  // The degree is still below the maximum of 4, so it rises first and the knots keep their four
  // distinct values, although two arcs are marked.
  EXPECT_EQ(AddKnotsOrRaiseDegree(1, &knots, flagged, budget, 0, 4, 50, 0.1, list.capacity,
                                  list.data, multiplicities.data),
            1);
  EXPECT_EQ(knots.GetDegree(), 4);
  EXPECT_EQ(knots.GetNumberOfKnots(), 4);

  EXPECT_EQ(AddKnotsOrRaiseDegree(1, &knots, flagged, budget, 0, 4, 50, 0.1, list.capacity,
                                  list.data, multiplicities.data),
            2);
  // At the maximum degree the same call splits instead: 1.25 halves [1, 1.5] and 2.75 halves [1.5,
  // 4], while [0, 1] is not marked and stays whole.
  const std::vector<double> expected = {0, 1, 1.25, 1.5, 2.75, 4};
  ASSERT_EQ(knots.GetNumberOfKnots(), 6);
  for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(knots.GetKnots()[k], expected[k]);
  EXPECT_EQ(knots.GetDegree(), 4);

  // Too short to split, at the maximum degree: nothing changes.
  const int last[] = {0, 0, 0, 0, 1};
  // There are now five arcs, and the marked one, [2.75, 4], is 1.25 long, below the limit of 2
  // given here.
  EXPECT_EQ(AddKnotsOrRaiseDegree(1, &knots, last, budget, 0, 4, 50, 2, list.capacity, list.data,
                                  multiplicities.data),
            0);
  EXPECT_EQ(knots.GetNumberOfKnots(), 6);
}

TEST_F(KnotFittingTest, SpineOfAQuarterCircleIsOneQuinticArcByArcLength) {
  // The cosine of 45 degrees, the middle weight that makes a rational quadratic an exact quarter
  // circle.
  const double w = std::sqrt(0.5);
  const QelMathPoint centre(3, -2, 5);
  const std::vector<QelMathPoint> poles = {centre + QelMathVector(10, 0, 0),
                                           centre + QelMathVector(10, 10, 0),
                                           centre + QelMathVector(0, 10, 0)};
  const double weights[] = {1, w, 1};
  QelNurbsCurve* circle =
      factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(2, 0, 1), true, poles, weights);
  std::unique_ptr<QelFitSpineToCurve> spine(CreateQelFitSpineToCurve(circle, 1e-3, 0, 7, factory));
  ASSERT_EQ(spine->Run(), 1);
  // A repeated run returns 0 but leaves the curve of the first one available.
  EXPECT_EQ(spine->Run(), 0) << "a second run";
  QelNurbsCurve* result = nullptr;
  ASSERT_NE(spine->GetCurve(result), nullptr);
  const QelKnotVector& knots = *result->GetKnotVector();
  EXPECT_EQ(knots.GetNumberOfArcs(), 1);
  EXPECT_EQ(knots.GetDegree(), 5);
  // The last knot is the length of the curve: radius 10 times a quarter turn gives 5 pi, about
  // 15.71.
  EXPECT_NEAR(knots.GetLastKnot(), 5 * QelPI, 1e-4);
  for (int i = 0; i <= 200; ++i) {
    const double s = knots.GetLastKnot() * i / 200;
    const QelCrvParam param(s, result->GetParamReference());
    // On a radius of 10 the arc length s covers the angle s / 10, so the point expected at each
    // parameter is known in closed form.
    const double angle = s / 10;
    EXPECT_THAT(result->EvalPoint(param),
                IsNear(centre + QelMathVector(10 * std::cos(angle), 10 * std::sin(angle), 0), 1e-3))
        << s;
    // A derivative of unit length is what makes the parameter an arc length.
    EXPECT_NEAR(result->EvalFirstDeriv(param).Norm(), 1, 1e-3) << s;
  }
}

TEST_F(KnotFittingTest, SpineRefusesAPointCurve) {
  // Four equal poles make a curve of length 0, which has no arc length to serve as parameter.
  const std::vector<QelMathPoint> poles(4, QelMathPoint(1, 2, 3));
  QelNurbsCurve* point =
      factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(3, 0, 1), false, poles);
  std::unique_ptr<QelFitSpineToCurve> spine(CreateQelFitSpineToCurve(point, 1e-3, 0, 7, factory));
  try {
    spine->Run();
    ADD_FAILURE() << "a curve that stands still gave a spine";
  } catch (const QelError& error) {
    EXPECT_EQ(error.GetId(), 0x20008u);
    EXPECT_STREQ(error.GetParameter(1), "curve");
    EXPECT_NE(std::string(error.GetParameter(2)).find("between its parameters 0 and 0"),
              std::string::npos)
        << error.GetParameter(2);
  }
  QelNurbsCurve* result = nullptr;
  // After the refusal there is no curve to hand out.
  EXPECT_EQ(spine->GetCurve(result), nullptr);

  // A curve without knots gives no samples, unless the caller gives knots.
  QelLine* line = factory->CreateLine(QelMathPoint(1, 2, 3), QelMathPoint(4, 6, 3));
  std::unique_ptr<QelFitSpineToCurve> unknown(CreateQelFitSpineToCurve(line, 1e-3, 0, 7, factory));
  // This case gives 0 and no error, unlike the point curve above.
  EXPECT_EQ(unknown->Run(), 0);
  std::unique_ptr<QelFitSpineToCurve> given(CreateQelFitSpineToCurve(line, 1e-3, 0, 7, factory));
  // One linear arc over the line's own limits is enough to place samples on it.
  const QelKnotVector range = QelKnotVector::CreateOneArc(1, line->GetLimits().GetLow().GetParam(),
                                                          line->GetLimits().GetHigh().GetParam());
  given->SetCurve(line, &range);
  ASSERT_EQ(given->Run(), 1);
  // The line runs by (3, 4, 0), so its length and last knot are 5.
  EXPECT_NEAR(given->GetCurve(result)->GetKnotVector()->GetLastKnot(), 5, 1e-9);
}

/// 21 even samples of a planar cubic with one inner knot at 0.5, and its end vectors.
struct KnotRecovery {
  explicit KnotRecovery(const QelGeoFactory* factory) {
    const std::vector<QelMathPoint> poles = {
        {0, 0, 0}, {2, 4, 0}, {5, -3, 0}, {8, 4, 0}, {10, 0, 0}};
    // Multiplicities of 4, 1 and 4 make five poles, and the single inner knot is what the fit has
    // to find.
    QelNurbsCurve* curve =
        factory->CreateNurbsCurve(test::Knots(3, {0, 0.5, 1}, {4, 1, 4}), false, poles);
    for (int i = 0; i <= 20; ++i) {
      params.push_back(i / 20.0);
      points.push_back(curve->EvalPoint(QelCrvParam(params.back(), curve->GetParamReference())));
    }
    // Derivatives in the same parameter as the samples, so the fit can take them without a change
    // of scale.
    start = curve->EvalFirstDeriv(QelCrvParam(0.0, curve->GetParamReference()));
    end = curve->EvalFirstDeriv(QelCrvParam(1.0, curve->GetParamReference()));
  }
  std::vector<double> params;
  std::vector<QelMathPoint> points;
  QelMathVector start, end;
};

TEST_F(KnotFittingTest, FreeKnotFitRecoversTheInnerKnot) {
  const KnotRecovery data(factory);
  // Starts the inner knot at 0.45, off its true place at 0.5.
  QelKnotVector knots = test::Knots(3, {0, 0.45, 1}, {4, 1, 4});
  QelNurbsCurve* curve =
      factory->CreateNurbsCurve(QelKnotVector(1), false, std::vector<QelMathPoint>(2));
  std::unique_ptr<QelFitCurveToPts> fit(CreateQelFitCurveToPts(data.points.data(), data.start,
                                                               data.end, 21, data.params.data(),
                                                               &knots, 3, 1, 0, 1e-4, curve));
  fit->Run();
  // Ranks of knots count from 1, so 2 is the inner one. The check stands before the call to Fit,
  // which moves it.
  EXPECT_EQ(knots.GetKnotValue(2), 0.45) << "Run does nothing";
  EXPECT_EQ(fit->Fit(), QelFitCurveToPts::kConverged);
  EXPECT_NEAR(knots.GetKnotValue(2), 0.5, 1e-4);
  for (int i = 0; i <= 20; ++i) {
    const QelCrvParam param(data.params[i], curve->GetParamReference());
    EXPECT_THAT(curve->EvalPoint(param), IsNear(data.points[i], 1e-4)) << i;
  }
  // The end vector is held to rounding, far closer than the 1e-4 allowed for the points.
  EXPECT_THAT(curve->EvalFirstDeriv(QelCrvParam(0.0, curve->GetParamReference())),
              IsNear(data.start, 1e-12));
}

TEST_F(KnotFittingTest, FreeKnotFitWithoutInnerKnotsStopsAtOnce) {
  const KnotRecovery data(factory);
  QelKnotVector knots = QelKnotVector::CreateOneArc(5, 0, 1);
  QelNurbsCurve* curve =
      factory->CreateNurbsCurve(QelKnotVector(1), false, std::vector<QelMathPoint>(2));
  std::unique_ptr<QelFitCurveToPts> fit(CreateQelFitCurveToPts(data.points.data(), data.start,
                                                               data.end, 21, data.params.data(),
                                                               &knots, 2, 1, 0, 1e-9, curve));
  // With no inner knot there is nothing to move, and one quintic arc cannot follow samples whose
  // third derivative jumps at 0.5 to within 1e-9.
  EXPECT_EQ(fit->Fit(), QelFitCurveToPts::kNoImprovement);
  // The curve is redefined all the same: from two poles to the six of one quintic arc.
  EXPECT_EQ(curve->GetNumberOfControlPoints(), 6);

  std::unique_ptr<QelFitCurveToPts> noCurve(CreateQelFitCurveToPts(data.points.data(), data.start,
                                                                   data.end, 21, data.params.data(),
                                                                   &knots, 2, 1, 0, 1e-9, nullptr));
  // Without a curve to fill, the fit reports a status and does not raise.
  EXPECT_EQ(noCurve->Fit(), QelFitCurveToPts::kNotConverged);
}

TEST_F(KnotFittingTest, FreeKnotFitLeavesTheCurveWhenThePointsMissAPole) {
  const KnotRecovery data(factory);
  // Every inner point lies below 0.3, where pole 5 of 7 does not act.
  std::vector<double> params(21);
  // The inner parameters end at 0.19, on the first arc, where poles 1 to 4 act. The point and
  // derivative at 1 reach poles 6 and 7, so nothing determines pole 5.
  for (int i = 0; i < 20; ++i) params[i] = 0.01 * i;
  params[20] = 1;
  QelKnotVector knots = test::Knots(3, {0, 0.3, 0.6, 0.8, 1}, {4, 1, 1, 1, 4});
  // A copy, because the fit works on the caller's knots in place and must leave them as they were
  // when it finds the system singular.
  const QelKnotVector before = knots;
  QelNurbsCurve* curve =
      factory->CreateNurbsCurve(QelKnotVector(1), false, std::vector<QelMathPoint>(2));
  std::unique_ptr<QelFitCurveToPts> fit(CreateQelFitCurveToPts(
      data.points.data(), data.start, data.end, 21, params.data(), &knots, 4, 1, 0, 1e-9, curve));
  EXPECT_EQ(fit->Fit(), QelFitCurveToPts::kSingular);
  EXPECT_EQ(curve->GetNumberOfControlPoints(), 2) << "not redefined";
  EXPECT_TRUE(knots == before);
}

}  // namespace
}  // namespace galvorn
