/*
 * Runs the smoothing of point sets into one or more spline forms and measures the results from
 * outside. Sets are sampled from two smooth waves, passed by address to a smoothing object, and
 * Run must succeed before a result can be taken. The forms obtained are then compared with the
 * points by nearest distance, by arc count and by end derivatives. Several tests repeat a case at
 * different configuration levels, because the expected behaviour depends on the level.
 */
#include "galvorn/curve/fitting/point_smoothing.h"

#include <cmath>
#include <functional>
#include <memory>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"
#include "support/random.h"

namespace galvorn {
namespace {

using Path = std::function<QelMathPoint(double)>;
using Set = QelMathSetOfPointsNDTwoTangents;
using MultiForm = std::unique_ptr<QelFrFNurbsMultiForm>;

// Small against waves of amplitude 3 and 5, yet loose enough for 60 points to be met with far
// fewer than 59 arcs.
constexpr double kTolerance = 1e-2;

QelMathPoint Wave(double x) { return {x, 5 * std::sin(x / 5), x / 10}; }
QelMathPoint OtherWave(double x) { return {x + 1, 3 * std::cos(x / 4), 2 - x / 7}; }

/// Samples of a path over [0, 30].
Set Sample(const Path& path, int count = 60, int dimension = 3) {
  Set set(dimension);
  // Both ends of [0, 30] are sampled, so `count` must be at least 2. The path always yields three
  // coordinates, and a set of dimension 2 takes the first two.
  for (int i = 0; i < count; ++i) set.AddPoint(path(30.0 * i / (count - 1)).Data());
  return set;
}

std::vector<double> EvenParameters(int count, double first, double last) {
  std::vector<double> params;
  // The division by count - 1.0 reaches exactly 1 at the last index, and std::lerp then returns
  // `last` exactly. The range tests rely on this when they compare end knots for equality.
  for (int i = 0; i < count; ++i) params.push_back(std::lerp(first, last, i / (count - 1.0)));
  return params;
}

double LargestDistance(const Set& set, const QelFrFNurbsMultiForm& forms, int formIndex = 0) {
  // `formIndex` counts from 0, unlike the form number of EvalPoint and DerivativeAt in the tests
  // below, which counts from 1.
  const QelMathNurbsMultiForm form = forms.CopyForms(formIndex, 1);
  double largest = 0;
  for (int i = 0; i < set.GetNumberOfPoints(); ++i) {
    QelMathPoint point;
    // In dimension 2 only x and y are overwritten, and z keeps its initial value.
    std::copy_n(set.GetPoint(i), set.GetDimension(), point.Data());
    const std::unique_ptr<QelDistanceMinPtMultiForm> foot(CreateDistanceMin(nullptr, point, &form));
    // The nearest distance cannot exceed the distance at a given parameter, so this is a lower
    // bound for any deviation measured at parameters.
    largest = std::max(largest, foot->GetDistance());
  }
  return largest;
}

int CountArcs(const MultiForm& form) { return form->GetKnotVector()->GetNumberOfArcs(); }

class PointSmoothingTest : public GeometryTest {
 protected:
  // The smoothing receives the address of the set, so each test declares the set first and keeps
  // it alive for longer.
  std::unique_ptr<QelLiss> Create(Set& set, double tolerance = kTolerance) {
    return std::unique_ptr<QelLiss>(
        QelCreateLiss(factory, config, &set, tolerance, QelSkillAdvanced));
  }

  static MultiForm Smooth(QelLiss& smoothing) {
    smoothing.Run();
    // The caller owns the returned form, which outlives later runs and even the smoothing itself,
    // as with the temporary one used for the circle.
    return MultiForm(smoothing.GetMultiForm());
  }
};

TEST_F(PointSmoothingTest, MeetsTheToleranceWithFewArcs) {
  const struct {
    int level, degree, dimension;
    double scale;
  } cases[] = {{GetKqfVyrLevel(), 5, 3, 1}, {0, 5, 3, 1},
               {GetKqfVyrLevel(), 3, 2, 1}, {GetKqfVyrLevel(), 4, 3, 1},
               {GetKqfVyrLevel(), 7, 3, 1}, {GetKqfVyrLevel(), 5, 3, 1e-3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.level << " " << c.degree << " " << c.scale);
    QelGeoFactory scaledFactory(&QelGetScaledTolerance(c.scale));
    // Points, tolerance and factory are scaled together, so the small case is the same problem in
    // other units and must obey the same arc limits.
    Set set = Sample([&](double x) { return Wave(x) * c.scale; }, 60, c.dimension);
    // High degrees are always regularised, which bends them by the square of the tolerance.
    const double tolerance = (c.degree > 5 ? 1e-3 : kTolerance) * c.scale;
    const std::unique_ptr<QelLiss> smoothing(QelCreateLiss(
        &scaledFactory, GetVyrSoftwareConfiguration(c.level), &set, tolerance, QelSkillAdvanced));
    smoothing->SetDegree(c.degree);
    const MultiForm result = Smooth(*smoothing);

    EXPECT_EQ(result->GetDegree(), c.degree);
    EXPECT_EQ(result->GetDimension(), c.dimension);
    EXPECT_LT(CountArcs(result), c.degree == 3 ? 25 : 15);
    // The left side takes nearest points while the smoothing may measure at its parameters, hence
    // an inequality with a margin for rounding.
    EXPECT_LE(LargestDistance(set, *result), smoothing->GetMaxDeviation() + 1e-12);
    EXPECT_LT(smoothing->GetMaxDeviation(), tolerance);
    // Index 59 is the last of the 60 points, where x = 30.
    EXPECT_NEAR(result->EvalPoint(smoothing->GetParameters()[59]).GetX(), 30 * c.scale, 1e-9);
    // Wave(0) is the origin, so it needs no scaling.
    EXPECT_THAT(result->EvalPoint(0), IsNear(Wave(0), 1e-9));
  }
}

TEST_F(PointSmoothingTest, MeetsEndTangentsAndTheirNormsOnRequest) {
  // Below the scaled levels the parameters are not scaled, so the given norms hold at any scale.
  const struct {
    int level;
    double scale;
  } cases[] = {{GetKqfVyrLevel(), 1}, {GetKqfVyrLevel(), 1e-3}, {0, 1e-3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.level << " " << c.scale);
    QelGeoFactory scaledFactory(&QelGetScaledTolerance(c.scale));
    Set set = Sample([&](double x) { return Wave(x) * c.scale; });
    // The derivatives by a parameter that runs over [2, 7].
    const QelMathVector first = 6 * c.scale * QelMathVector(1, 1, 0.1);
    const QelMathVector last = 6 * c.scale * QelMathVector(1, std::cos(6.0), 0.1);
    set.SetFirstTangent(first.Data());
    set.SetLastTangent(last.Data());

    const std::unique_ptr<QelLiss> smoothing(
        QelCreateLiss(&scaledFactory, GetVyrSoftwareConfiguration(c.level), &set,
                      kTolerance * c.scale, QelSkillAdvanced));
    MultiForm result = Smooth(*smoothing);
    EXPECT_LT(CountArcs(result), 15);
    const QelKnotVector& knots = *result->GetKnotVector();
    // Without UseTangentNorms only the directions are compared, because the smoothing chooses its
    // own parameters and so the length of the derivative.
    EXPECT_THAT(test::DerivativeAt(*result, knots.GetFirstKnot(), 1), IsAlong(first, 1e-9));
    EXPECT_THAT(test::DerivativeAt(*result, knots.GetLastKnot(), 1), IsAlong(last, 1e-9));

    // The norms mean something only for the parameters they were derived from, so the range [2, 7]
    // is imposed before the second run, which then has to match the full vectors.
    smoothing->SetParameters(EvenParameters(60, 2, 7).data());
    smoothing->UseTangentNorms();
    result = Smooth(*smoothing);
    EXPECT_THAT(test::DerivativeAt(*result, 2, 1), IsNear(first, 1e-9 * c.scale));
    EXPECT_THAT(test::DerivativeAt(*result, 7, 1), IsNear(last, 1e-9 * c.scale));
    EXPECT_LT(LargestDistance(set, *result), kTolerance * c.scale);
  }
}

TEST_F(PointSmoothingTest, GivesSeveralSetsOneKnotVector) {
  // The imposed pass fixes the parameters and a tangent on the third set. The other leaves both
  // free and must end with knots over [0, 1].
  for (const bool imposed : {true, false}) {
    Set first = Sample(Wave), second = Sample(OtherWave), third = Sample(Wave);
    const QelMathVector tangent(1, 1, 0.1);
    // Set before the set is handed over. The first and third sets hold the same points, so the
    // tangent is the only difference between them.
    if (imposed) third.SetFirstTangent(tangent.Data());
    const auto smoothing = Create(first);
    smoothing->AddSetOfPoints(&second, 1);
    smoothing->AddSetOfPoints(&third, 0);
    if (imposed) smoothing->SetParameters(EvenParameters(60, 2, 7).data());
    const MultiForm result = Smooth(*smoothing);

    ASSERT_EQ(result->GetNumberOfForms(), 3);
    const double start = result->GetKnotVector()->GetFirstKnot();
    EXPECT_EQ(start, imposed ? 2 : 0);
    EXPECT_EQ(result->GetKnotVector()->GetLastKnot(), imposed ? 7 : 1);
    EXPECT_LT(CountArcs(result), 20);
    EXPECT_LT(LargestDistance(first, *result, 0), kTolerance);
    EXPECT_LT(LargestDistance(second, *result, 1), kTolerance);
    if (!imposed) continue;
    // The last argument selects the third form, the one whose set carries the tangent.
    EXPECT_THAT(test::DerivativeAt(*result, start, 1, 3), IsAlong(tangent, 1e-9));
  }
}

TEST_F(PointSmoothingTest, HandlesConstantCurvature) {
  Set line = Sample([](double x) { return QelMathPoint(1 + x, 2 * x, -x); });
  const std::unique_ptr<QelLiss> straight(CreateLiss(factory, &line, kTolerance));
  // A straight path needs a single arc whatever the tolerance.
  EXPECT_EQ(straight->GetNurbsCurve()->GetNumberOfArcs(), 1);
  EXPECT_NE(straight->GetPNurbs(), nullptr);

  // Radius 10 over angles 0 to 6, a little short of a full turn, so the curve stays open.
  Set circle =
      Sample([](double x) { return 10 * QelMathPoint(std::cos(x / 5), std::sin(x / 5), 1); }, 200);
  const MultiForm round = Smooth(*Create(circle, 1e-4));
  const double* knots = round->GetKnotVector()->GetKnots();
  // At least three arcs are needed for knots[1] and knots[2] to bound an inner arc.
  ASSERT_GT(CountArcs(round), 2);
  EXPECT_LT(CountArcs(round), 15);
  // Constant curvature gives no reason to crowd the knots anywhere, so over [0, 1] each arc should
  // have the length 1 / arcs.
  EXPECT_NEAR(knots[2] - knots[1], 1.0 / CountArcs(round), 1e-9);
}

TEST_F(PointSmoothingTest, PutsKnotsAtImposedVertices) {
  Set set = Sample(Wave);
  const int ranks[] = {9, 20, 22, 50};
  const int continuities[] = {2, 1, 2, 2};
  const std::vector<double> params = EvenParameters(60, 2, 7);
  const auto smoothing = Create(set);
  smoothing->SetParameters(params.data());
  smoothing->SetImposedVertices(4, ranks, continuities);
  MultiForm result = Smooth(*smoothing);
  EXPECT_LT(CountArcs(result), 15);
  EXPECT_LT(LargestDistance(set, *result), kTolerance);
  // Ranks count from 1, so rank 9 is params[8]. A result above 0 means the parameter is a knot.
  for (const int rank : ranks) EXPECT_GT(result->GetKnotVector()->FindKnot(params[rank - 1]), 0);

  // From here the knots are just those vertices: four inner ones make five arcs. None can be added
  // to meet the tolerance, so the points are checked against the reported deviation instead.
  smoothing->SetKnotsAtVertices();
  for (const int degree : {3, 5}) {
    smoothing->SetDegree(degree);
    result = Smooth(*smoothing);
    EXPECT_EQ(CountArcs(result), 5);
    // Knot 1 is the start and knot 2 belongs to rank 9, so knot 3 belongs to rank 20, whose
    // continuity is 1. That takes multiplicity degree - 1: 2 in degree 3, 4 in degree 5.
    EXPECT_EQ(result->GetKnotVector()->GetKnotMultiplicity(3), degree - 1);
    EXPECT_LE(LargestDistance(set, *result), smoothing->GetMaxDeviation());
  }
}

TEST_F(PointSmoothingTest, ObeysTheArcLimitAndTheWeight) {
  Set set = Sample(Wave);
  const auto smoothing = Create(set, 1e-7);
  // Three arcs cannot reach 1e-7 on this wave, so the limit wins over the tolerance and the
  // deviation reported must say so.
  smoothing->SetMaxNumberOfArcs(3);
  EXPECT_EQ(CountArcs(Smooth(*smoothing)), 3);
  const double freeDeviation = smoothing->GetMaxDeviation();
  EXPECT_GT(freeDeviation, 1e-7);

  smoothing->SetSmoothingWeight(1);
  const MultiForm stiff = Smooth(*smoothing);
  EXPECT_GT(smoothing->GetMaxDeviation(), 10 * freeDeviation);
  // A heavy weight pulls the curve toward its chord. The control polygon is at least as long as
  // the straight line between its ends, so staying within 1% of that length shows it is nearly
  // flat.
  EXPECT_LT(stiff->GetPolygonLength(), 1.01 * Wave(0).DistanceTo(Wave(30)));
}

TEST_F(PointSmoothingTest, LowDegreesGiveOneArcAndItsTrueDeviation) {
  Set set = Sample([](double x) { return QelMathPoint(x, x * (30 - x) / 45, 0); }, 31, 2);
  const auto smoothing = Create(set);
  smoothing->SetDegree(1);
  EXPECT_EQ(Smooth(*smoothing)->GetNumberOfCPs(), 2);
  // Degree 1 gives the chord along y = 0. The parabola peaks at x = 15 with 15 * 15 / 45 = 5, and
  // 31 samples over [0, 30] include that point.
  EXPECT_NEAR(smoothing->GetMaxDeviation(), 5, 1e-9);

  smoothing->SetDegree(2);
  smoothing->SetParameters(EvenParameters(31, 2, 7).data());
  // The middle of [2, 7] is 4.5, which corresponds to x = 15. A parabola is reproduced exactly in
  // degree 2.
  EXPECT_THAT(Smooth(*smoothing)->EvalPoint(4.5), IsNear(QelMathPoint(15, 5, 0), 1e-9));
  EXPECT_LT(smoothing->GetMaxDeviation(), 1e-9);
  // Even after a successful run, no interpolation is available at this degree.
  EXPECT_TRUE(RaisesCode(0x20001, [&] { smoothing->GetInterpolationMultiForm(); }));
}

// The deviation told is that of each point from its form at the parameter answered for it: a
// parabola told its nearest points, and the interpolation standing in for a failed smoothing of
// two sets told 0, though each set's form runs at its own parameters and not at those answered.
TEST_F(PointSmoothingTest, TheDeviationToldIsAtTheParametersAnswered) {
  struct Row {
    const char* name;
    int degree;
    int count;
    double noise;  // of the points off their waves, against the tolerance of 0.02
    bool twoSets;
  };
  const Row rows[] = {{"parabola", 2, 40, 0.05, false},
                      {"two noisy sets interpolated", 3, 25, 0.1, true}};
  for (const Row& row : rows) {
    // The current level and the last one before the change, so both ways of reporting are
    // exercised on the same points.
    for (const short level :
         {GetKqfVyrLevel(), short(QelVyrVersionLevel_Liss_DeviationAtTheParameters - 1)}) {
      SCOPED_TRACE(testing::Message() << row.name << " at " << level);
      std::vector<Set> sets;
      for (int s = 0; s < (row.twoSets ? 2 : 1); ++s) {
        // All sets are stored before any address is taken, since growing the vector could move
        // them.
        sets.push_back(Sample(
            [&](double x) {
              const QelMathPoint p = s == 0 ? Wave(x) : OtherWave(x);
              return QelMathPoint(p.GetX(), p.GetY() + row.noise * std::sin(7.3 * x), p.GetZ());
            },
            row.count));
      }
      const std::unique_ptr<QelLiss> smoothing(QelCreateLiss(
          factory, GetVyrSoftwareConfiguration(level), &sets[0], 0.02, QelSkillAdvanced));
      for (std::size_t s = 1; s < sets.size(); ++s) smoothing->AddSetOfPoints(&sets[s]);
      smoothing->SetDegree(row.degree);
      const MultiForm result = Smooth(*smoothing);
      const double* parameters = smoothing->GetParameters();
      double atParameter = 0, nearest = 0;
      for (int s = 0; s < std::ssize(sets); ++s) {
        nearest = std::max(nearest, LargestDistance(sets[s], *result, s));
        for (int i = 0; i < row.count; ++i) {
          const QelMathPoint point(sets[s].GetPoint(i)[0], sets[s].GetPoint(i)[1],
                                   sets[s].GetPoint(i)[2]);
          // The form number counts from 1 here, hence s + 1.
          atParameter =
              std::max(atParameter, result->EvalPoint(parameters[i], s + 1).DistanceTo(point));
        }
      }
      // Dense nearest points and the parameters answered are the truth; both sets fall back.
      ASSERT_GT(atParameter, nearest + 0.01);
      if (level >= QelVyrVersionLevel_Liss_DeviationAtTheParameters) {
        EXPECT_NEAR(smoothing->GetMaxDeviation(), atParameter, 1e-12 * (1 + atParameter));
      } else {
        EXPECT_LT(smoothing->GetMaxDeviation(), atParameter - 0.01);
      }
    }
  }
}

// Uneven and noisy points go through knot removal, insertion and the fall-back.
TEST_F(PointSmoothingTest, StaysWithinToleranceOnAwkwardPoints) {
  test::Random random;
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const int count = random.Integer(2, 24);
    // Tolerances are spread evenly in magnitude from 1e-8 to 1e-1, so many lie far below the noise
    // of 0.05 and can only be met by following each point closely.
    const double tolerance = std::pow(10.0, random.Real(-8, -1));
    const double noise = trial % 3 == 0 ? 0.05 : 0;
    Set set(3);
    double x = 0;
    // Odd trials allow steps from 0.01 to 2, which puts some points very close together. Even
    // trials keep them at least 1 apart.
    for (int i = 0; i < count; ++i, x += random.Real(trial % 2 ? 0.01 : 1, 2)) {
      set.AddPoint(Wave(x) + QelMathVector(0, noise * random.Real(-1, 1), 0));
    }
    const auto smoothing = Create(set, tolerance);
    // Degrees 3 to 7 in turn.
    smoothing->SetDegree(3 + trial % 5);
    EXPECT_LT(LargestDistance(set, *Smooth(*smoothing)), tolerance);
    EXPECT_LT(smoothing->GetMaxDeviation(), tolerance);
  }
}

TEST_F(PointSmoothingTest, RefusesBadSetsAndStaysUsable) {
  // After `longer` replaces the first set, `flat` differs from it only in dimension and `set` only
  // in the number of points, so each refusal has a single cause.
  Set set = Sample(Wave, 10), longer = Sample(OtherWave, 80), flat = Sample(Wave, 80, 2), one(3);
  one.AddPoint(Wave(1));
  const auto refuses = [](auto action) { return RaisesCode<QelFrFOpeInputError>(0x20008, action); };
  EXPECT_TRUE(refuses([&] { CreateLiss(factory, &one, kTolerance); }));

  const auto smoothing = Create(set);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20001, [&] { smoothing->GetMultiForm(); }));
  EXPECT_EQ(smoothing->GetNurbsCurve(), nullptr);
  smoothing->SetSetOfPoints(&longer);
  EXPECT_TRUE(refuses([&] { smoothing->AddSetOfPoints(&flat); }));
  EXPECT_TRUE(refuses([&] { smoothing->AddSetOfPoints(&set); }));
  // The degree is accepted here and refused only by Run.
  smoothing->SetDegree(32);
  EXPECT_TRUE(refuses([&] { smoothing->Run(); }));
  smoothing->SetDegree(5);
  const MultiForm result = Smooth(*smoothing);
  // One form shows that the refused sets were not kept.
  EXPECT_EQ(result->GetNumberOfForms(), 1);
  EXPECT_LT(LargestDistance(longer, *result), kTolerance);
  // The interpolation has an arc between each pair of neighbouring points: 80 points give 79.
  EXPECT_EQ(CountArcs(MultiForm(smoothing->GetInterpolationMultiForm())), 79);
  // A run refused after a success gives no result, nor the former one.
  smoothing->SetDegree(32);
  EXPECT_TRUE(refuses([&] { smoothing->Run(); }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20001, [&] { smoothing->GetMultiForm(); }));
  EXPECT_TRUE(
      RaisesCode<QelFrFOpeInputError>(0x20001, [&] { smoothing->GetInterpolationMultiForm(); }));
  EXPECT_EQ(smoothing->GetNurbsCurve(), nullptr);
  EXPECT_EQ(smoothing->GetMaxDeviation(), 0);
  smoothing->SetDegree(5);

  smoothing->AddSetOfPoints(&longer);
  // Replacing the only set by one of another size was accepted earlier. With a second set of 80
  // points present, a set of 10 is refused.
  EXPECT_TRUE(refuses([&] { smoothing->SetSetOfPoints(&set); }));
}

// A tolerance of 0 asks for the points themselves; one below 0 cannot be met and is refused from
// the level that refuses it, naming the value. Before it the smoothing went on to the
// interpolation, and that former path stays for the records that hold it.
TEST_F(PointSmoothingTest, ZeroToleranceInterpolatesANegativeOneIsRefused) {
  Set set = Sample(Wave, 30);
  const std::unique_ptr<QelLiss> exact(QelCreateLiss(factory, config, &set, 0.0, QelSkillAdvanced));
  const MultiForm interpolation = Smooth(*exact);
  EXPECT_LE(exact->GetMaxDeviation(), 1e-9);
  EXPECT_LE(LargestDistance(set, *interpolation), 1e-9);

  const short refusing = QelVyrVersionLevel_Liss_RefusesNegativeTolerance;
  // Levels on both sides of the boundary, together with the lowest and the current one.
  for (const short level : {short(0), short(refusing - 1), refusing, GetKqfVyrLevel()}) {
    SCOPED_TRACE(level);
    QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
    const auto create = [&] {
      return std::unique_ptr<QelLiss>(
          QelCreateLiss(factory, configuration, &set, -kTolerance, QelSkillAdvanced));
    };
    if (level >= refusing) {
      // The refusal comes from the creation itself, before any Run.
      EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { create(); }));
      continue;
    }
    const std::unique_ptr<QelLiss> former = create();
    const MultiForm result = Smooth(*former);
    // The negative tolerance has no usable bound to compare with, so the check is that the curve
    // passes through the points.
    EXPECT_LE(LargestDistance(set, *result), 1e-9);
  }
}

}  // namespace
}  // namespace galvorn
