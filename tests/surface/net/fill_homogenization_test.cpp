/*
 * Checks how guides and profiles of a net are brought onto shared knot vectors: HomogeniseGuides
 * fills the U side of the fill data and HomogeniseProfiles the V side, each from the parameters
 * where the other family crosses. The fixture builds a flat net of three guides and three profiles
 * in which a curve's parameter equals its arc length, so expected points can be read straight off
 * the parameters. The fill data holds raw pointers into vectors of the fixture and of the tests,
 * which must be filled before a call and outlive it. ReducedProfileKnotVector is tested by itself,
 * on a form built by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/surface/net/net_support.h"
#include "support/geometry_fixture.h"
#include "surface/net/fill/fill_data.h"

namespace galvorn {
namespace {

class FillHomogenizationTest : public GeometryTest {
 protected:
  /// A cubic through a, b on [0, length], with simple inner knots at `inner`.
  QelFrFCompositeCurve* Line(const QelMathPoint& a, const QelMathPoint& b, double length,
                             std::vector<double> inner = {}) {
    // An inner knot at 40 on [0, 100] gives the values 0, 40, 100 with multiplicities 4, 1, 4,
    // hence 9 - 4 = 5 poles. The inner values must be increasing and lie strictly between 0 and
    // the length.
    std::vector<double> values{0.0};
    values.insert(values.end(), inner.begin(), inner.end());
    values.push_back(length);
    std::vector<int> multiplicities(values.size(), 1);
    multiplicities.front() = multiplicities.back() = 4;
    const QelKnotVector knots(3, 0, static_cast<int>(values.size()), values.data(),
                              multiplicities.data());
    const int poles = knots.GetNumberOfControlPoints();
    QelMathSetOfPoints points(poles);
    // Poles at the Greville abscissae keep the line's parameter proportional to its length.
    for (int i = 0; i < poles; ++i) {
      // Vertex ranks count from 1. With the knot at 40 the abscissae are 0, 13.3, 46.7, 80 and
      // 100, so the poles are unevenly spaced; evenly spaced ones would bend the parameter along
      // the line.
      const double g = knots.ParameterAssociatedToVertexRank(i + 1) / length;
      points[i] = a + g * (b - a);
    }
    QelFrFCompositeCurve* chain =
        CreateCompositeCurve(factory->CreateNurbsCurve(knots, false, points));
    // Each chain is recorded here for TearDown to remove; the guide and profile vectors only
    // borrow it.
    _Chains.push_back(chain);
    return chain;
  }

  void SetUp() override {
    // Guides y = 0, 50, 100 along x on [0, 100], the first with a knot near x = 40.
    _Guides = {Line({0, 0, 0}, {100, 0, 0}, 100, {40.0}), Line({0, 50, 0}, {100, 50, 0}, 100),
               Line({0, 100, 0}, {100, 100, 0}, 100)};
    // Profiles x = 0, 40, 100 along y on [0, 100].
    _Profiles = {Line({0, 0, 0}, {0, 100, 0}, 100), Line({40, 0, 0}, {40, 100, 0}, 100),
                 Line({100, 0, 0}, {100, 100, 0}, 100)};
    // From here on the two vectors must not be resized, since the fill data keeps the addresses of
    // their elements.
    data.factory = factory;
    data.configuration = config;
    data.nbGuides = 3;
    data.guides = _Guides.data();
    data.nbProfiles = 3;
    data.profiles = _Profiles.data();
    data.firstGuideArcs = 1;
    data.parameterThreshold = 1e-6;
  }

  void TearDown() override {
    for (QelFrFCompositeCurve* chain : _Chains) Remove(chain);
  }

  std::vector<QelFrFCompositeCurve*> _Guides, _Profiles;
  std::vector<QelFrFCompositeCurve*> _Chains;
  NetFillData data;
};

// Only the first guide has a knot at 40, so the other two show that a missing knot is inserted.
// The parameter array is corrected in place, which lets the test read the clamped and snapped
// values back from it.
TEST_F(FillHomogenizationTest, ProfilesBecomeC0KnotsOfEveryGuideAfterSnappingAndClamping) {
  // 40.004 lies 0.004 from the guide's knot 40 in arc length, within the snap distance 0.01.
  std::vector<double> profileParameters = {-3.0, 40.004, 100.0};
  std::vector<double> guideParameters = {0.0, 50.0, 100.0};
  data.profileParameters = profileParameters.data();
  data.guideParameters = guideParameters.data();
  data.referenceGuide = 1;
  HomogeniseGuides(data);

  EXPECT_EQ(profileParameters[0], 0.0);   // clamped
  EXPECT_EQ(profileParameters[1], 40.0);  // snapped onto the knot
  ASSERT_NE(data.knotsU, nullptr);
  const QelKnotVector& knots = *data.knotsU;
  // The knots are 0, 40 and 100. Multiplicity 3 equals the degree, which makes 40 a C0 knot, and 4
  // + 3 + 4 = 11 knots less 4 leave 7 poles.
  ASSERT_EQ(knots.GetNumberOfKnots(), 3);
  EXPECT_EQ(knots.GetKnotValue(2), 40.0);
  EXPECT_EQ(knots.GetKnotMultiplicity(2), 3);
  EXPECT_EQ(data.countU, 7);
  EXPECT_EQ(data.degreeU, 3);
  // Seven poles for each of three guides. The poles of one rank lie side by side, so pole k of
  // guide i is at 3 * k + i.
  ASSERT_EQ(data.guidePoles.size(), 21u);
  for (int i = 0; i < 3; ++i) {
    const QelFrFNurbsMultiForm& form = data.GuideForm(i);
    EXPECT_EQ(form.GetNumberOfCPsByForm(), 7);
    // The knot vectors must be equal and not merely alike in size, since the poles of one rank are
    // read across the guides.
    EXPECT_EQ(*form.GetKnotVector(), knots) << i;
    // The C0 pole is the guide's point at the profile, and the shape is kept.
    const QelMathPoint expected(40, 50.0 * i, 0);
    EXPECT_NEAR(data.guidePoles[3 * 3 + i].DistanceTo(expected), 0.0, 1e-9) << i;
    EXPECT_NEAR(form.EvalPoint(71.3).DistanceTo({71.3, 50.0 * i, 0}), 0.0, 1e-9) << i;
  }
  EXPECT_NE(data.referenceCurve, nullptr);
}

// The fill data is reused from case to case, so each call must replace the V knots of the case
// before. The modes decide which guide parameters become inner knots of the profiles.
TEST_F(FillHomogenizationTest, ProfileKnotsFollowTheFillMode) {
  struct Case {
    int fillMode;
    bool vExtremity;
    std::vector<double> guideParameters;
    // The count includes the two ends: 3 means one inner knot at 50, and 5 means inner knots at
    // 20, 50 and 80.
    int expectedKnots;
  } cases[] = {
      {0, true, {0.0, 50.0, 100.0}, 3},              // the inner guide only
      {1, true, {0.0, 50.0, 100.0}, 2},              // nothing inserted
      {2, true, {0.0, 0.0, 50.0, 100.0, 100.0}, 3},  // the guides on the ends add no knot
      {0, false, {0.0, 20.0, 50.0, 80.0, 100.0}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fillMode);
    // The fill data takes a writable pointer, so the call works on a copy and the case keeps the
    // values to compare with. None of them needs clamping or snapping, so they must come back
    // unchanged.
    std::vector<double> guideParameters = c.guideParameters;
    std::vector<double> profileParameters = {0.0, 40.0, 100.0};
    data.fillMode = c.fillMode;
    data.vExtremity = c.vExtremity;
    data.guideParameters = guideParameters.data();
    data.profileParameters = profileParameters.data();
    data.referenceProfile = 2;
    HomogeniseProfiles(data);
    ASSERT_NE(data.knotsV, nullptr);
    EXPECT_EQ(data.knotsV->GetNumberOfKnots(), c.expectedKnots);
    EXPECT_EQ(guideParameters, c.guideParameters);
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(*data.ProfileForm(j).GetKnotVector(), *data.knotsV);
      EXPECT_EQ(data.ProfileForm(j).GetNumberOfCPsByForm(), data.countV);
    }
  }
}

// The same profiles are homogenised twice, before and after orders are set on the support. A
// support that is present but asks for nothing must leave the cubic degree alone.
TEST_F(FillHomogenizationTest, TangencySupportsMakeTheProfilesQuintic) {
  std::vector<double> guideParameters = {0.0, 50.0, 100.0};
  data.guideParameters = guideParameters.data();
  data.referenceProfile = 1;
  QelFrFNetSupport support(3, 3);
  data.guideSupportData = &support;
  HomogeniseProfiles(data);  // orders -1: nothing asked
  EXPECT_EQ(data.degreeV, 3);
  support.SetOrders(0, 1);
  HomogeniseProfiles(data);
  EXPECT_EQ(data.degreeV, 5);
  // Raising the degree from 3 to 5 must not change the shape, so each form is compared with its
  // source profile at 63, away from the ends and the guide at 50.
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(data.ProfileForm(j).GetDegree(), 5);
    EXPECT_NEAR(data.ProfileForm(j).EvalPoint(63.0).DistanceTo(
                    data.profiles[j]->EvalPoint(QelFrFCCvParam(0, QelCrvParam(63.0)))),
                0.0, 1e-9);
  }
}

// Because the point at t is (t, 2, 1), the distance between two knots' points is their difference
// in parameter. The gaps 0.001 and 0.002 are below the tolerance 0.02, while the gap of about 30
// is far above it.
TEST_F(FillHomogenizationTest, TheReducedKnotVectorMergesKnotsWhosePointsCoincide) {
  const double values[] = {0, 0.001, 30, 30.002, 100};
  const int multiplicities[] = {4, 1, 1, 3, 4};
  const QelKnotVector knots(3, 0, 5, values, multiplicities);
  QelMathSetOfPoints points(knots.GetNumberOfControlPoints());
  // Poles at the Greville abscissae: the point at t is (t, 2, 1).
  for (int i = 0; i < points.GetNumberOfElements(); ++i) {
    points[i] = {knots.ParameterAssociatedToVertexRank(i + 1), 2.0, 1.0};
  }
  const QelMathNurbsMultiForm form(config, points, 0, knots, 3, 1);
  const std::unique_ptr<QelKnotVector> reduced = ReducedProfileKnotVector(factory, form, 0.02);
  ASSERT_NE(reduced, nullptr);
  // 0.001 merges into the start; 30.002 takes 30's place with its larger multiplicity.
  ASSERT_EQ(reduced->GetNumberOfKnots(), 3);
  EXPECT_EQ(reduced->GetKnotValue(1), 0.0);
  EXPECT_EQ(reduced->GetKnotMultiplicity(1), 4);
  EXPECT_EQ(reduced->GetKnotValue(2), 30.002);
  EXPECT_EQ(reduced->GetKnotMultiplicity(2), 3);
  EXPECT_EQ(reduced->GetKnotValue(3), 100.0);

  // A single arc has no inner knot to merge, and the null result says that there is no reduced
  // vector.
  const QelKnotVector oneArc(3);
  const QelMathNurbsMultiForm bezier(config, QelMathSetOfPoints(4), 0, oneArc, 3, 1);
  EXPECT_EQ(ReducedProfileKnotVector(factory, bezier, 0.02), nullptr);
}

}  // namespace
}  // namespace galvorn
