#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/net/net_support.h"
#include "galvorn/surface/net/net_trim.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class NetTrimTest : public GeometryTest {
 protected:
  QelFrFCompositeCurve* Line(const QelMathPoint& a, const QelMathPoint& b) {
    const double values[] = {0, 1};
    const int multiplicities[] = {4, 4};
    const QelKnotVector knots(3, 0, 2, values, multiplicities);
    QelMathSetOfPoints poles(4);
    for (int i = 0; i < 4; ++i) poles[i] = a + (i / 3.0) * (b - a);
    return Keep(CreateCompositeCurve(factory->CreateNurbsCurve(knots, false, poles)));
  }

  /// The segment (x0, y0)-(x1, y1) as a p-line on the plane z = 0 with (u, v) = (x, y).
  QelFrFCompositeCurve* PLine(double x0, double y0, double x1, double y1) {
    QelPlane* plane = factory->CreatePlane(
        QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
    return Keep(CreateCompositeCurve(
        factory->CreatePLine(QelSurParam(x0, y0), QelSurParam(x1, y1), plane)));
  }

  QelFrFCompositeCurve* Keep(QelFrFCompositeCurve* chain) {
    _Chains.push_back(chain);
    return chain;
  }

  std::unique_ptr<QelFrFNetTrim> Trim(std::vector<QelFrFCompositeCurve*> guides,
                                      std::vector<QelFrFCompositeCurve*> profiles,
                                      QelFrFNetSupport* guideSupports = nullptr) {
    _Guides = std::move(guides);
    _Profiles = std::move(profiles);
    std::unique_ptr<QelFrFNetTrim> trim(QelFrFCreateNetTrim(
        factory, config, static_cast<int>(_Guides.size()), 1, _Guides.data(),
        static_cast<int>(_Profiles.size()), 1, _Profiles.data(), QelSkillAdvanced));
    if (guideSupports) trim->SetGuideSupports(guideSupports);
    trim->Run();
    return trim;
  }

  static void Ends(const QelFrFCompositeCurve* chain, QelMathPoint& start, QelMathPoint& end) {
    QelFrFCCvParam a, b;
    chain->GetLimits(a, b);
    start = chain->EvalPoint(a);
    end = chain->EvalPoint(b);
  }

  void TearDown() override {
    for (QelFrFCompositeCurve* chain : _Chains) Remove(chain);
  }

  std::vector<QelFrFCompositeCurve*> _Guides;
  std::vector<QelFrFCompositeCurve*> _Profiles;

 private:
  std::vector<QelFrFCompositeCurve*> _Chains;
};

TEST_F(NetTrimTest, ShortProfilesAreExtendedOntoTheGuidesUnlessACurveLiesOnASurface) {
  struct Case {
    bool pLine;
    double low, high;
  };
  for (const Case& c : {Case{false, 0, 50}, Case{true, 5, 45}}) {
    QelFrFCompositeCurve* first = c.pLine ? PLine(0, 0, 100, 0) : Line({0, 0, 0}, {100, 0, 0});
    auto trim = Trim({first, Line({0, 50, 0}, {100, 50, 0})},
                     {Line({20, 5, 0}, {20, 45, 0}), Line({60, 5, 0}, {60, 45, 0})});
    for (int j = 0; j < 2; ++j) {
      const QelFrFCompositeCurve* profile = trim->GetTrimmedProfile(j);
      ASSERT_NE(profile, nullptr);
      QelMathPoint start, end;
      Ends(profile, start, end);
      EXPECT_NEAR(start[1], c.low, 1e-3) << c.pLine << j;
      EXPECT_NEAR(end[1], c.high, 1e-3) << c.pLine << j;
      const double x = j == 0 ? 20 : 60;
      for (int k = 0; k <= 20; ++k) {
        QelFrFCCvParam a, b;
        profile->GetLimits(a, b);
        const int curve = k < 10 ? a.GetCurveIndex() : b.GetCurveIndex();
        const QelCrvLimits limits = profile->GetCurveLimits(curve);
        const double t =
            limits.GetLowValue() + (limits.GetHighValue() - limits.GetLowValue()) * (k % 10) / 10.0;
        const QelMathPoint p =
            profile->EvalPoint(QelFrFCCvParam(curve, profile->GetCurve(curve)->CreateParam(t)));
        EXPECT_NEAR(p[0], x, 1e-9);
        EXPECT_NEAR(p[2], 0.0, 1e-9);
      }
    }
    for (int i = 0; i < 2; ++i) {
      QelMathPoint start, end;
      Ends(trim->GetTrimmedGuide(i), start, end);
      EXPECT_NEAR(start[0], 20, 1e-3) << c.pLine << i;
      EXPECT_NEAR(end[0], 60, 1e-3) << c.pLine << i;
    }
  }
}

// Guides y = 0 and y = 50; profiles x = 20 and 60 from y = 50 - a down to a in three pieces, their
// end pieces 1 long, so that one extension as long as the end arc leaves them a - 1 short of each
// guide. From the level that meets the cutters they are extended until they reach the guides,
// a = 4 within three more pieces; a = 19 would take more than eight, and is refused. Before it
// they stop a - 1 short of both guides.
TEST_F(NetTrimTest, ShortProfilesAreExtendedUntilTheyMeetTheGuidesOrRefused) {
  struct Case {
    short level;
    double shortfall;
    bool refused;
  };
  const Case cases[] = {{GetKqfVyrLevel(), 4, false},
                        {GetKqfVyrLevel(), 19, true},
                        {QelVyrVersionLevel_NetTrim_ExtendsUntilMet - 1, 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.level << " " << c.shortfall);
    QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(c.level);
    const double low = c.shortfall + 1, high = 50 - c.shortfall;
    const auto profile = [&](double x) {
      QelCurve* pieces[] = {Line({x, high, 0}, {x, high - 1, 0})->GetCurve(0),
                            Line({x, high - 1, 0}, {x, low, 0})->GetCurve(0),
                            Line({x, low, 0}, {x, low - 1, 0})->GetCurve(0)};
      return Keep(CreateCompositeCurve(3, pieces));
    };
    _Guides = {Line({0, 0, 0}, {100, 0, 0}), Line({0, 50, 0}, {100, 50, 0})};
    _Profiles = {profile(20), profile(60)};
    const std::unique_ptr<QelFrFNetTrim> trim(QelFrFCreateNetTrim(
        factory, configuration, 2, 1, _Guides.data(), 2, 1, _Profiles.data(), QelSkillAdvanced));
    if (c.refused) {
      EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20002, [&] { trim->Run(); }));
      continue;
    }
    trim->Run();
    const bool meets = c.level >= QelVyrVersionLevel_NetTrim_ExtendsUntilMet;
    for (int j = 0; j < 2; ++j) {
      QelMathPoint start, end;
      Ends(trim->GetTrimmedProfile(j), start, end);
      const double left = meets ? 0 : c.shortfall - 1;
      EXPECT_NEAR(std::min(start[1], end[1]), left, 1e-3) << j;
      EXPECT_NEAR(std::max(start[1], end[1]), 50 - left, 1e-3) << j;
    }
  }
}

TEST_F(NetTrimTest, FamiliesAreOrderedAndOrientedAndTheCallersCurvesStay) {
  // Guides y = 100, 0, 50 with the last reversed; profiles x = 40, 100, 0.
  QelFrFCompositeCurve* reversed = Line({110, 50, 0}, {-10, 50, 0});
  QelCurve* reversedCurve = reversed->GetCurve(0);
  std::vector<int> values = {7, 8, 9};
  QelFrFNetSupport supports(3, 3);
  supports.SetOrders(0, 0);
  supports.SetTolerance(0, 1, 2, 3);
  std::unique_ptr<QelFrFNetTrim> trim;
  {
    _Guides = {Line({-10, 100, 0}, {110, 100, 0}), Line({-10, 0, 0}, {110, 0, 0}), reversed};
    _Profiles = {Line({40, -10, 0}, {40, 110, 0}), Line({100, -10, 0}, {100, 110, 0}),
                 Line({0, -10, 0}, {0, 110, 0})};
    trim.reset(QelFrFCreateNetTrim(factory, config, 3, 1, _Guides.data(), 3, 1, _Profiles.data(),
                                   QelSkillAdvanced));
    trim->SetGuideValues(values.data());
    trim->SetGuideSupports(&supports);
    trim->Run();
  }
  const int guideRank[] = {trim->GetGuideRank(0), trim->GetGuideRank(1), trim->GetGuideRank(2)};
  const bool rising = guideRank[1] == 0;
  EXPECT_EQ(guideRank[0], rising ? 2 : 0);
  EXPECT_EQ(guideRank[2], 1);
  EXPECT_EQ(trim->GetReferenceGuideRank(), guideRank[0] + 1);
  EXPECT_EQ(values[guideRank[0]], 7);
  EXPECT_EQ(values[guideRank[2]], 9);
  EXPECT_EQ(supports.GetOrders(guideRank[0]), 0);
  EXPECT_EQ(supports.GetTolerance(guideRank[0])[2], 3.0);
  QelMathPoint a, b;
  Ends(trim->GetTrimmedGuide(0), a, b);
  const QelMathVector direction = b - a;
  for (int i = 0; i < 3; ++i) {
    QelMathPoint s, e;
    Ends(trim->GetTrimmedGuide(i), s, e);
    EXPECT_GT((e - s).Dot(direction), 0.0) << i;
    EXPECT_NEAR(std::min(s[0], e[0]), 0.0, 1e-3);
    EXPECT_NEAR(std::max(s[0], e[0]), 100.0, 1e-3);
  }
  EXPECT_EQ(trim->GetProfilesStatus(), 0);
  EXPECT_EQ(trim->GetGuideRank(3), 0);  // out of range, reported
  trim->SetRemoveCurvesAtDeletion();
  const int before = factory->GetNumberOfObjects();
  trim.reset();
  EXPECT_LT(factory->GetNumberOfObjects(), before);  // the reversed guide's conversion went
  EXPECT_EQ(reversed->GetCurve(0), reversedCurve);
  EXPECT_NEAR(reversed->EvalPoint(QelFrFCCvParam(0, reversedCurve->CreateParam(0.25)))[0], 80.0,
              1e-12);
  // The cuts run over the caller's curves, whose own limits stay whole.
  for (QelFrFCompositeCurve* chain : {_Guides[0], _Guides[1], _Profiles[0], _Profiles[2]}) {
    const QelCrvLimits limits = chain->GetCurve(0)->GetLimits();
    EXPECT_EQ(limits.GetLowValue(), 0.0);
    EXPECT_EQ(limits.GetHighValue(), 1.0);
  }
}

TEST_F(NetTrimTest, GuideSupportsGetTheNormalOfTheirSurfaceAtEveryNode) {
  QelFrFNetSupport supports(2, 2);
  supports.SetOrders(0, 1);
  auto trim = Trim({PLine(-10, 0, 110, 0), Line({-10, 50, 0}, {110, 50, 0})},
                   {Line({0, -10, 0}, {0, 60, 0}), Line({100, -10, 0}, {100, 60, 0})}, &supports);
  for (int j = 0; j < 2; ++j) {
    const QelMathVector normal = supports.GetMainNormal(j, 0);
    EXPECT_NEAR(std::fabs(normal[2]), 1.0, 1e-12) << j;
    EXPECT_NEAR(std::hypot(normal[0], normal[1]), 0.0, 1e-12) << j;
  }
}

TEST_F(NetTrimTest, CurvatureSupportsGetTheDerivativesOfTheirSurface) {
  // S(u, v) = (5 cos(u / 5), 5 sin(u / 5), v); guide 0 is its ruling u = 0, that is (5, 0, v).
  QelCylinder* cylinder =
      factory->CreateCylinder(QelMathAxis(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0),
                                          QelMathVector(0, 1, 0), QelMathVector(0, 0, 1)),
                              5, -20, 130, 0, 2 * M_PI);
  QelFrFCompositeCurve* ruling = Keep(CreateCompositeCurve(
      factory->CreatePLine(QelSurParam(0, -10), QelSurParam(0, 110), cylinder)));
  QelFrFNetSupport supports(2, 3);
  supports.SetOrders(0, 2);
  auto trim = Trim({ruling, Line({55, 0, -10}, {55, 0, 110})},
                   {Line({-5, 0, 0}, {65, 0, 0}), Line({-5, 0, 40}, {65, 0, 40}),
                    Line({-5, 0, 100}, {65, 0, 100})},
                   &supports);
  const QelMathVector expected[] = {{0, 1, 0}, {0, 0, 1}, {-0.2, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  for (int j = 0; j < 3; ++j) {
    EXPECT_LT((supports.GetMainNormal(j, 0) - QelMathVector(1, 0, 0)).Norm(), 1e-12) << j;
    const QelMathVector* derivatives = supports.GetMainDerivOnSupport(j, 0);
    for (int k = 0; k < 5; ++k) EXPECT_LT((derivatives[k] - expected[k]).Norm(), 1e-12) << j << k;
  }
}

TEST_F(NetTrimTest, CrossingFamiliesAndUnsupportedNodesRaise) {
  EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20002, [&] {
    Trim({Line({0, 0, 0}, {100, 50, 0}), Line({0, 40, 0}, {100, 0, 0})},
         {Line({20, -10, 0}, {20, 60, 0}), Line({60, -10, 0}, {60, 60, 0})});
  }));
  QelFrFNetSupport supports(2, 2);
  supports.SetOrders(1, 1);
  EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20002, [&] {
    Trim({Line({-10, 0, 0}, {110, 0, 0}), Line({-10, 50, 0}, {110, 50, 0})},
         {Line({0, -10, 0}, {0, 60, 0}), Line({100, -10, 0}, {100, 60, 0})}, &supports);
  }));
  EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20003, [&] {
    QelFrFCreateNetTrim(nullptr, config, 0, 1, nullptr, 0, 1, nullptr, QelSkillAdvanced);
  }));
  EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20002, [&] {
    QelFrFCreateNetTrim(factory, config, 0, 1, nullptr, 0, 1, nullptr, QelSkillAdvanced);
  }));
}

}  // namespace
}  // namespace galvorn
