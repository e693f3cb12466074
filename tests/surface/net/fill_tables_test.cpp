#include <gtest/gtest.h>

#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points.h"
#include "support/geometry_fixture.h"
#include "surface/net/fill/fill_data.h"

namespace galvorn {
namespace {

class FillTablesTest : public GeometryTest {
 protected:
  QelFrFCompositeCurve* Line(const QelMathPoint& a, const QelMathPoint& b) {
    const double values[] = {0, 100};
    const int multiplicities[] = {4, 4};
    const QelKnotVector knots(3, 0, 2, values, multiplicities);
    QelMathSetOfPoints points(4);
    for (int i = 0; i < 4; ++i) points[i] = a + (i / 3.0) * (b - a);
    QelFrFCompositeCurve* chain =
        CreateCompositeCurve(factory->CreateNurbsCurve(knots, false, points));
    _Chains.push_back(chain);
    return chain;
  }

  /// Guides y = 0, 50, 100 and profiles x = 0, 40, 100 of the plane z = 0, homogenised.
  void Homogenise(int fillMode, bool extremities, std::vector<double> profileParameters,
                  std::vector<double> guideParameters) {
    _Guides = {Line({0, 0, 0}, {100, 0, 0}), Line({0, 50, 0}, {100, 50, 0}),
               Line({0, 100, 0}, {100, 100, 0})};
    _Profiles = {Line({0, 0, 0}, {0, 100, 0}), Line({40, 0, 0}, {40, 100, 0}),
                 Line({100, 0, 0}, {100, 100, 0})};
    _ProfileParameters = std::move(profileParameters);
    _GuideParameters = std::move(guideParameters);
    data.factory = factory;
    data.configuration = config;
    data.nbGuides = 3;
    data.guides = _Guides.data();
    data.nbProfiles = 3;
    data.profiles = _Profiles.data();
    data.profileParameters = _ProfileParameters.data();
    data.guideParameters = _GuideParameters.data();
    data.firstGuideArcs = 1;
    data.parameterThreshold = 1e-6;
    data.squaredResolution = 1e-8;
    data.fillMode = fillMode;
    data.uExtremity = data.vExtremity = extremities;
    HomogeniseGuides(data);
    HomogeniseProfiles(data);
  }

  void TearDown() override {
    for (QelFrFCompositeCurve* chain : _Chains) Remove(chain);
  }

  std::vector<QelFrFCompositeCurve*> _Guides, _Profiles, _Chains;
  std::vector<double> _ProfileParameters, _GuideParameters;
  NetFillData data;
};

TEST_F(FillTablesTest, ProfilesAndGuidesFindTheirRanksAndKnots) {
  Homogenise(0, true, {0, 40, 100}, {0, 50, 100});
  ComputeRankTables(data);
  // Greville abscissae of [0⁴ 40³ 100⁴]: 0, 40/3, 80/3, 40, 60, 80, 100.
  ASSERT_EQ(data.countU, 7);
  EXPECT_NEAR(data.greville[1], 40.0 / 3, 1e-12);
  EXPECT_EQ(data.greville[3], 40.0);
  EXPECT_EQ(data.uRanks, (std::vector<int>{0, 3, 6, 0, 0}));
  EXPECT_EQ(data.matchCount, 3);
  EXPECT_EQ(data.innerProfileRanks, 1);
  // The guides at rank 4 (x = 60).
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(data.guideEvaluations[4 * 3 + i].DistanceTo({60, 50.0 * i, 0}), 0, 1e-9);
  }

  ComputeKnotTables(data, *data.knotsU, *data.knotsV);
  EXPECT_EQ(data.vRanks, (std::vector<int>{0, 3, 6, 0, 0}));
  EXPECT_EQ(data.vRankEntries, 3);
  EXPECT_EQ(data.innerGuideCount, 1);
  EXPECT_EQ(data.uKnotIndices, (std::vector<int>{0, 1, 2, 0, 0}));
  EXPECT_EQ(data.vKnotIndices, (std::vector<int>{0, 1, 2, 0, 0}));

  ComputeLocalWeights(data);
  EXPECT_EQ(data.localWeightsA, (std::vector<double>{0, 1, 0, 0, 0}));
}

TEST_F(FillTablesTest, CurvesOnTheEndsOfTheNetTakeTheEndRanksTwice) {
  Homogenise(2, true, {0, 0, 40, 100, 100}, {0, 0, 50, 100, 100});
  ComputeRankTables(data);
  EXPECT_EQ(data.uRanks, (std::vector<int>{0, 0, 3, 6, 6}));
  EXPECT_EQ(data.uRankEntries, 5);
  EXPECT_EQ(data.matchCount, 3);
  ComputeKnotTables(data, *data.knotsU, *data.knotsV);
  // The first and last guides lie on the ends: one inner guide of three.
  EXPECT_EQ(data.innerGuideCount, 1);
  // The knot tables match the end once; the entry after it stays from the rank tables.
  EXPECT_EQ(data.uRankEntries, 4);
  EXPECT_EQ(data.uRanks, (std::vector<int>{0, 0, 3, 6, 6}));
  ComputeLocalWeights(data);
  EXPECT_EQ(data.localWeightsA, (std::vector<double>{0, 1, 1, 1, 0}));
  EXPECT_EQ(data.localWeightsB, (std::vector<double>{0, 1, 1, 1, 0}));
}

// A knot of the other family just before a curve's C0 knot, within the tolerance that matches
// them: the rank whose Greville abscissa lies within it first, and the first knot, are the ones
// before the curve's; the nearest are the curve's. Along U 5e-5 before a profile (a tenth of the
// resolution), along V 5e-7 before a guide (the parameter threshold is 1e-6 here).
TEST_F(FillTablesTest, AKnotBesideACurveDoesNotTakeItsRankOrKnot) {
  Homogenise(0, true, {0, 40, 100}, {0, 50, 100});
  const double valuesU[] = {0, 40 - 5e-5, 40, 100};
  const double valuesV[] = {0, 50 - 5e-7, 50, 100};
  const int multiplicities[] = {4, 1, 3, 4};
  const QelKnotVector knotsU(3, 0, 4, valuesU, multiplicities);
  const QelKnotVector knotsV(3, 0, 4, valuesV, multiplicities);
  ComputeRankTables(data);
  ComputeKnotTables(data, knotsU, knotsV);
  // Greville abscissae along U: 0, 13.3, 26.7, 40 - 1.7e-5, 40, 60, 80, 100.
  EXPECT_EQ(data.uRanks[1], 4);
  EXPECT_EQ(data.uRanks[2], 7);
  EXPECT_EQ(data.uKnotIndices[1], 2);
  EXPECT_EQ(data.uKnotIndices[2], 3);
  // Along V: 0, 16.7, 33.3, 50 - 1.7e-7, 50, 66.7, 83.3, 100.
  EXPECT_EQ(data.vRanks[1], 4);
  EXPECT_EQ(data.vRanks[2], 7);
  EXPECT_EQ(data.vKnotIndices[1], 2);
  EXPECT_EQ(data.vKnotIndices[2], 3);
}

TEST_F(FillTablesTest, AProfileWithoutRankIsAnInternalError) {
  // One U knot per profile, but no Greville abscissa near the middle profile.
  Homogenise(0, true, {0, 40, 100}, {0, 50, 100});
  const double values[] = {0, 55, 100};
  const int multiplicities[] = {4, 1, 4};
  const QelKnotVector knots(3, 0, 3, values, multiplicities);
  data.knotsU = &knots;
  data.countU = knots.GetNumberOfControlPoints();
  try {
    ComputeRankTables(data);
    FAIL() << "no error";
  } catch (const QelFrFInputError& error) {
    EXPECT_EQ(error.GetId(), 0x20002u);
    EXPECT_STREQ(error.GetParameter(1), "QelFrFNetFill-Internal Error");
  }
}

}  // namespace
}  // namespace galvorn
