#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "chain_distances.h"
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
#include "galvorn/surface/net/net_fill.h"
#include "galvorn/surface/net/net_mesh.h"
#include "galvorn/surface/net/net_support.h"
#include "galvorn/surface/net/net_trim.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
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

// A net of one guide, or of one profile, crosses each curve of the other family once. From the
// level that cuts such a curve once, it is cut there and keeps its part from the crossing to its
// end, the other family's curves cut between their first and last crossings as ever; a profile
// that stops short of the one guide is extended onto it. Before the level the curve was cut at
// that crossing from both ends, which left nothing of it, and the trim raised. The single curve
// is oblique, the family uneven, each family run either way.
TEST_F(NetTrimTest, ACurveCrossedOnceIsCutThereOnce) {
  struct Case {
    const char* name;
    bool oneGuide;
    bool reverseSingle, reverseFamily;
    double familyStart;  ///< the family curves run from here to 110 along themselves
  };
  const Case cases[] = {
      {"one guide", true, false, false, -10},
      {"one guide, reversed", true, true, false, -10},
      {"one guide, reversed profiles", true, false, true, -10},
      {"one guide, profiles short of it", true, false, false, 25},
      {"one profile", false, false, false, -10},
      {"one profile, both reversed", false, true, true, -10},
  };
  const double across[] = {0, 37, 100};  // the family curves' places along the single curve
  for (const Case& c : cases) {
    for (const bool former : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (former ? ", below the level" : ""));
      // In the plane z = 0: the point at `along` on the family curve placed at `at`. Profiles run
      // along y at x = at, guides along x at y = at.
      const auto place = [&](double along, double at) {
        return c.oneGuide ? QelMathPoint(at, along, 0) : QelMathPoint(along, at, 0);
      };
      // Where the oblique single curve crosses the family curve placed at `at`.
      const auto crossing = [&](double at) { return c.oneGuide ? 12 + at / 15 : 30 + at / 4; };
      const auto line = [&](const QelMathPoint& a, const QelMathPoint& b, bool reversed) {
        return reversed ? Line(b, a) : Line(a, b);
      };
      std::vector<QelFrFCompositeCurve*> single = {
          line(place(crossing(-10), -10), place(crossing(110), 110), c.reverseSingle)};
      std::vector<QelFrFCompositeCurve*> family;
      for (const double at : across) {
        family.push_back(line(place(c.familyStart, at), place(110, at), c.reverseFamily));
      }
      std::vector<QelFrFCompositeCurve*>& guides = c.oneGuide ? single : family;
      std::vector<QelFrFCompositeCurve*>& profiles = c.oneGuide ? family : single;
      const std::unique_ptr<QelFrFNetTrim> trim(QelFrFCreateNetTrim(
          factory,
          former ? GetVyrSoftwareConfiguration(QelVyrVersionLevel_NetTrim_SingleCrossingCutOnce - 1)
                 : config,
          int(guides.size()), 1, guides.data(), int(profiles.size()), 1, profiles.data(),
          QelSkillAdvanced));
      if (former) {
        EXPECT_THROW(trim->Run(), QelError);
        continue;
      }
      trim->Run();
      QelMathPoint start, end;
      for (int k = 0; k < 3; ++k) {
        const QelFrFCompositeCurve* cut =
            c.oneGuide ? trim->GetTrimmedProfile(k) : trim->GetTrimmedGuide(k);
        ASSERT_NE(cut, nullptr);
        Ends(cut, start, end);
        // In order along the single curve.
        const double at = across[c.reverseSingle ? 2 - k : k];
        EXPECT_LT(start.DistanceTo(place(crossing(at), at)), 1e-6) << k;
        EXPECT_LT(end.DistanceTo(place(c.reverseFamily ? c.familyStart : 110, at)), 1e-6) << k;
      }
      // The single curve is cut at the first and the last curve of the family.
      Ends(c.oneGuide ? trim->GetTrimmedGuide(0) : trim->GetTrimmedProfile(0), start, end);
      const double first = c.reverseSingle ? 100 : 0, last = 100 - first;
      EXPECT_LT(start.DistanceTo(place(crossing(first), first)), 1e-6);
      EXPECT_LT(end.DistanceTo(place(crossing(last), last)), 1e-6);
    }
  }
}

// A net of one guide across three profiles of a doubly curved sheet, the profiles passing beyond
// it at both ends, meshed with its profiles trimmed and filled: from the level that cuts them
// once, the surface passes within the resolution of the guide and of every profile, which start
// on the guide; before it the mesh raised. The profiles run either way. A net of one profile
// across three guides fills, at fill mode 2 as at 3, with its guides kept whole, at both levels.
TEST_F(NetTrimTest, ANetOfOneGuideOrOneProfileIsMeshedAndFilled) {
  // Iso lines of the sheet are quadratic: each is exact as a Bezier arc of degree 2.
  const auto sheet = [](double u, double v) {
    return QelMathPoint(100 * u, 80 * v, 20 * u * (1 - u) + 15 * v * (1 - v) + 6 * u * v);
  };
  const auto iso = [&](bool alongU, double at, double w0, double w1) {
    const auto on = [&](double w) { return alongU ? sheet(w, at) : sheet(at, w); };
    const QelMathPoint a = on(w0), b = on(w1);
    const QelMathVector middle = on(0.5 * (w0 + w1)) - QelMathPoint(0, 0, 0);
    const QelMathVector ends = 0.5 * ((a - QelMathPoint(0, 0, 0)) + (b - QelMathPoint(0, 0, 0)));
    QelMathSetOfPoints poles(3);
    poles[0] = a;
    poles[1] = QelMathPoint(0, 0, 0) + (2 * middle - ends);
    poles[2] = b;
    const double values[] = {0, 1};
    const int multiplicities[] = {3, 3};
    const QelKnotVector knots(2, 0, 2, values, multiplicities);
    return Keep(CreateCompositeCurve(factory->CreateNurbsCurve(knots, false, poles)));
  };
  // The largest distance from 41 points of each curve of the mesh to the fill's patches.
  const auto fromPatches = [&](QelFrFNetMesh& mesh, QelFrFNetFill& fill) {
    const net_measures::NearestPatches patches(factory, config,
                                               net_measures::NearestPatches::PatchesOf(fill));
    std::vector<QelFrFCompositeCurve*> curves;
    for (int i = 0; i < mesh.GetNumberOfGuides(); ++i) curves.push_back(mesh.GetGuide(i));
    for (int j = 0; j < mesh.GetNumberOfProfiles(); ++j) curves.push_back(mesh.GetProfile(j));
    double worst = 0;
    for (const QelFrFCompositeCurve* chain : curves) {
      for (int k = 0; k < chain->GetNumberOfCurves(); ++k) {
        const QelCrvLimits limits = chain->GetCurveLimits(k);
        for (int s = 0; s <= 40; ++s) {
          const QelMathPoint p = chain->GetCurve(k)->EvalPoint(QelCrvParam(s / 40.0, limits));
          worst = std::max(worst, patches.Distance(p, true));
        }
      }
    }
    return worst;
  };
  const double r = factory->GetResolution(0);
  struct Case {
    const char* name;
    bool oneGuide, reversed;
    int guideMode, fillMode;  ///< the trim mode of the guides (the profiles are trimmed)
  };
  const Case cases[] = {
      {"one guide", true, false, 1, 0},
      {"one guide, reversed profiles", true, true, 1, 0},
      {"one profile, guides whole", false, false, 2, 2},
      {"one profile, guides whole, fill mode 3", false, true, 2, 3},
  };
  for (const Case& c : cases) {
    for (const bool former : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (former ? ", below the level" : ""));
      const auto curve = [&](bool alongU, double at) {
        return c.reversed ? iso(alongU, at, 1.1, -0.1) : iso(alongU, at, -0.1, 1.1);
      };
      std::vector<QelFrFCompositeCurve*> guides, profiles;
      if (c.oneGuide) {
        guides = {iso(true, 0.2, -0.1, 1.1)};
        for (const double u : {0.0, 0.45, 1.0}) profiles.push_back(curve(false, u));
      } else {
        profiles = {iso(false, 0.3, -0.1, 1.1)};
        for (const double v : {0.0, 0.55, 1.0}) guides.push_back(curve(true, v));
      }
      const std::unique_ptr<QelFrFNetMesh> mesh(QelFrFCreateNetMesh(
          factory,
          former ? GetVyrSoftwareConfiguration(QelVyrVersionLevel_NetTrim_SingleCrossingCutOnce - 1)
                 : config,
          int(guides.size()), guides.data(), 1, int(profiles.size()), profiles.data(), 1, 3,
          QelSkillAdvanced));
      mesh->SetTrimModes(c.guideMode, 1);
      if (former && c.oneGuide) {
        EXPECT_THROW(mesh->Run(), QelError);
        continue;
      }
      mesh->Run();
      const std::unique_ptr<QelFrFNetFill> fill(QelFrFCreateNetFill(
          mesh.get(), QelMovingFrameOrtho, nullptr, QelFrFLoftParametricMapping, QelSkillAdvanced));
      fill->SetTrimModes(c.guideMode, 1);
      fill->SetFillMode(c.fillMode);
      fill->Run();
      EXPECT_LT(fromPatches(*mesh, *fill), r);
      if (!c.oneGuide) continue;
      for (int j = 0; j < 3; ++j) {
        QelMathPoint start, end;
        Ends(mesh->GetProfile(j), start, end);
        EXPECT_NEAR(start[1], 16, 1e-3) << j;  // on the guide, at v = 0.2
        EXPECT_NEAR(end[1], c.reversed ? -8 : 88, 1e-3) << j;
      }
    }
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
