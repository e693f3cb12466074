#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "chain_distances.h"
#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/surface/net/net_mesh.h"
#include "galvorn/surface/net/net_support.h"
#include "support/geometry_fixture.h"
#include "surface/net/mesh/closed_curves.h"
#include "warped_bezier.h"

namespace galvorn {
namespace {

class NetMeshTest : public GeometryTest {
 protected:
  QelFrFCompositeCurve* Line(const QelMathPoint& a, const QelMathPoint& b) {
    const double values[] = {0, 1};
    const int multiplicities[] = {4, 4};
    const QelKnotVector knots(3, 0, 2, values, multiplicities);
    QelMathSetOfPoints poles(4);
    for (int i = 0; i < 4; ++i) poles[i] = a + (i / 3.0) * (b - a);
    return Adopt(factory->CreateNurbsCurve(knots, false, poles));
  }

  QelFrFCompositeCurve* Adopt(QelCurve* curve) { return Adopt(CreateCompositeCurve(curve)); }

  QelFrFCompositeCurve* Adopt(QelFrFCompositeCurve* chain) {
    _Chains.push_back(chain);
    return chain;
  }

  /// The grid given shuffled: guides y = 100, 0, 50 (the last reversed), profiles x = 40
  /// (reversed, lifted by `lift`), 100, 0.
  void MakeGrid(double lift = 0.0) {
    _Guides = {Line({-10, 100, 0}, {110, 100, 0}), Line({-10, 0, 0}, {110, 0, 0}),
               Line({110, 50, 0}, {-10, 50, 0})};
    _Profiles = {Line({40, 110, lift}, {40, -10, lift}), Line({100, -10, 0}, {100, 110, 0}),
                 Line({0, -10, 0}, {0, 110, 0})};
  }

  std::unique_ptr<QelFrFNetMesh> Mesh(int level) {
    std::unique_ptr<QelFrFNetMesh> mesh(QelFrFCreateNetMesh(
        factory, config, 3, _Guides.data(), 1, 3, _Profiles.data(), 1, level, QelSkillAdvanced));
    mesh->SetTrimModes(1, 1);
    mesh->Run();
    return mesh;
  }

  static void Ends(const QelFrFCompositeCurve* chain, QelMathPoint& start, QelMathPoint& end) {
    QelFrFCCvParam a, b;
    chain->GetLimits(a, b);
    start = chain->EvalPoint(a);
    end = chain->EvalPoint(b);
  }

  double DistanceTo(QelFrFCompositeCurve* chain, const QelMathPoint& p) {
    QelFrFDistanceMinPtCcv distance(factory, chain, p);
    distance.Run();
    return distance.GetDistance();
  }

  void TearDown() override {
    for (QelFrFCompositeCurve* chain : _Chains) Remove(chain);
  }

  std::vector<QelFrFCompositeCurve*> _Guides;
  std::vector<QelFrFCompositeCurve*> _Profiles;

 private:
  std::vector<QelFrFCompositeCurve*> _Chains;
};

TEST_F(NetMeshTest, AShuffledGridComesOutOrderedTrimmedAndCompatible) {
  MakeGrid();
  auto mesh = Mesh(3);
  ASSERT_EQ(mesh->GetNumberOfGuides(), 3);
  QelFrFCompositeCurve** guides = mesh->GetGuides();
  QelFrFCompositeCurve** profiles = mesh->GetProfiles();
  ASSERT_NE(guides, nullptr);
  ASSERT_NE(profiles, nullptr);
  QelMathPoint s, e;
  Ends(guides[0], s, e);
  const bool rising = s[1] < 50;
  for (int i = 0; i < 3; ++i) {
    Ends(guides[i], s, e);
    EXPECT_NEAR(s[1], rising ? 50.0 * i : 100 - 50.0 * i, 1e-3) << i;
    EXPECT_NEAR(std::min(s[0], e[0]), 0.0, 1e-3) << i;
    EXPECT_NEAR(std::max(s[0], e[0]), 100.0, 1e-3) << i;
    Ends(profiles[i], s, e);
    EXPECT_NEAR(std::min(s[1], e[1]), 0.0, 1e-3) << i;
    EXPECT_NEAR(std::max(s[1], e[1]), 100.0, 1e-3) << i;
    EXPECT_LT(std::fabs(s[2]) + std::fabs(e[2]), 1e-9);
  }
  EXPECT_EQ(mesh->GetGuideRank(1), rising ? 0 : 2);
  EXPECT_EQ(mesh->GetGuideRank(2), 1);
  double guideDeviation = 1, profileDeviation = 1;
  mesh->GetMaxDeviations(guideDeviation, profileDeviation);
  EXPECT_LE(guideDeviation, 1e-6);
  EXPECT_LE(profileDeviation, 1e-6);
  // The dominant guide at each profile parameter lies on that profile.
  QelFrFCompositeCurve* dominant = guides[mesh->GetDominantGuideIndex() - 1];
  const double* parameters = mesh->GetProfileParameters();
  ASSERT_NE(parameters, nullptr);
  for (int j = 0; j < 3; ++j) {
    QelFrFCCvParam a, b;
    dominant->GetLimits(a, b);
    const QelCurve* curve = dominant->GetCurve(0);
    const QelMathPoint p =
        dominant->EvalPoint(QelFrFCCvParam(0, curve->CreateParam(parameters[j])));
    EXPECT_LT(DistanceTo(profiles[j], p), 1e-3) << j;
  }
}

TEST_F(NetMeshTest, ALiftedProfileIsPulledOntoTheGuides) {
  MakeGrid(0.05);
  auto mesh = Mesh(3);
  QelFrFCompositeCurve** guides = mesh->GetGuides();
  QelFrFCompositeCurve** profiles = mesh->GetProfiles();
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      QelFrFDistanceMinCcvCcv distance(factory, guides[i], profiles[j], config);
      distance.SetArcLengthTolerance(0.02);
      distance.Run();
      EXPECT_LT(distance.GetMinDist(), 2e-3) << i << j;
    }
  }
  double guideDeviation = 0, profileDeviation = 0;
  mesh->GetMaxDeviations(guideDeviation, profileDeviation);
  EXPECT_GT(profileDeviation, 0.04);
  EXPECT_LT(profileDeviation, 0.06);
}

// Profiles that stop short of the first guide and a guide that stops short of the last profile:
// the trim lengthens them to meet, so the results run up to 4 and 5 beyond what the caller drew,
// and the deviations say so at every level, measured from dense points of each result to its
// input.
TEST_F(NetMeshTest, LengthsTheTrimAddsAreReportedAsDeviations) {
  for (const int level : {1, 2, 3}) {
    SCOPED_TRACE(level);
    _Guides = {Line({-10, 0, 0}, {110, 0, 0}), Line({-10, 50, 0}, {110, 50, 2}),
               Line({-10, 100, 0}, {95, 100, 0})};
    _Profiles = {Line({0, 4, 0}, {0, 110, 0}), Line({40, 110, 1}, {40, 3, 0}),
                 Line({100, 2, 0}, {100, 110, 0})};
    auto mesh = Mesh(level);
    double guideReport = 0, profileReport = 0;
    mesh->GetMaxDeviations(guideReport, profileReport);
    const auto truth = [&](int n, QelFrFCompositeCurve** results,
                           const std::vector<QelFrFCompositeCurve*>& inputs) {
      double worst = 0.0;
      for (int i = 0; i < n; ++i) {
        worst = std::max(worst, net_measures::LargestDistanceToNearest(factory, config, *results[i],
                                                                       inputs, 400));
      }
      return worst;
    };
    const double guideTruth = truth(3, mesh->GetGuides(), _Guides);
    const double profileTruth = truth(3, mesh->GetProfiles(), _Profiles);
    EXPECT_GT(guideTruth, 4.9);
    EXPECT_GT(profileTruth, 3.9);
    EXPECT_GE(guideReport, guideTruth - 1e-6);
    EXPECT_GE(profileReport, profileTruth - 1e-6);
  }
}

// The middle guide is a curve given by equations, the cubic z = 1e-4 x (x - 40) (x - 100) over
// x in [-10, 110] at y = 50 on a warped parameter, which crosses the profiles x = 0, 40 and 100 in
// the plane z = 0. Its conversion to NURBS is an approximation, which the homogenisation and the
// adaptation then start from: what it moved the guide goes to the guides' deviations at every
// level, also where the guide is a chain of two such curves, cut at t = 5.
TEST_F(NetMeshTest, WhatTheConversionOfACurveOfAnotherKindMovedItIsReported) {
  const auto z = [](double s) {
    const double x = -10 + 120 * s;
    return 1e-4 * x * (x - 40) * (x - 100);
  };
  // The cubic Bezier through its values at s = 0, 1/3, 2/3 and 1.
  const double z0 = z(0), z1 = z(1 / 3.0), z2 = z(2 / 3.0), z3 = z(1);
  const std::vector<QelMathPoint> poles = {{-10, 50, z0},
                                           {30, 50, (-5 * z0 + 18 * z1 - 9 * z2 + 2 * z3) / 6},
                                           {70, 50, (2 * z0 - 9 * z1 + 18 * z2 - 5 * z3) / 6},
                                           {110, 50, z3}};
  const auto warped = [&] {
    return factory->CreateForeignCurve(new net_measures::WarpedBezier(poles, 2, 9, 1.7));
  };
  struct Case {
    int level;
    bool split;
  };
  for (const Case c :
       {Case{1, false}, Case{2, false}, Case{3, false}, Case{1, true}, Case{3, true}}) {
    const int level = c.level;
    const bool split = c.split;
    SCOPED_TRACE(std::to_string(level) + (split ? " split" : ""));
    QelCurve* halves[2] = {warped(), warped()};
    const QelCrvLimits limits[2] = {QelCrvLimits(2, 5), QelCrvLimits(5, 9)};
    const int orientations[2] = {1, 1};
    _Guides = {Line({-10, 0, 0}, {110, 0, 0}),
               split ? Adopt(CreateCompositeCurve(2, halves, limits, orientations, nullptr))
                     : Adopt(warped()),
               Line({-10, 100, 0}, {110, 100, 0})};
    if (!split) {
      for (QelCurve* half : halves) factory->Remove(half);
    }
    _Profiles = {Line({0, -10, 0}, {0, 110, 0}), Line({40, -10, 0}, {40, 110, 0}),
                 Line({100, -10, 0}, {100, 110, 0})};
    auto mesh = Mesh(level);
    double guideReport = 0, profileReport = 0;
    mesh->GetMaxDeviations(guideReport, profileReport);
    double guideTruth = 0.0;
    for (int i = 0; i < 3; ++i) {
      guideTruth = std::max(guideTruth, net_measures::LargestDistanceToNearest(
                                            factory, config, *mesh->GetGuide(i), _Guides, 400));
    }
    if (level == 1) {
      EXPECT_GT(guideTruth, 1e-4);  // the conversion alone moved it
    }
    EXPECT_GE(guideReport, guideTruth - 1e-9);
  }
}

TEST_F(NetMeshTest, RemovingTheMeshTakesItsCurvesAndLeavesTheCallersAsTheyWere) {
  for (int level : {1, 2, 3}) {
    MakeGrid();
    std::vector<const QelCurve*> curves;
    std::vector<QelMathPoint> points;
    for (auto* family : {&_Guides, &_Profiles}) {
      for (QelFrFCompositeCurve* chain : *family) {
        const QelCurve* curve = chain->GetCurve(0);
        curves.push_back(curve);
        for (int k = 0; k < 20; ++k)
          points.push_back(curve->EvalPoint(curve->CreateParam(k / 19.0)));
      }
    }
    const int before = factory->GetNumberOfObjects();
    {
      // A second run changes nothing: it neither makes curves again nor drops the first results.
      std::unique_ptr<QelFrFNetMesh> mesh = Mesh(level);
      const int afterRun = factory->GetNumberOfObjects();
      QelFrFCompositeCurve* const guide = mesh->GetGuide(1);
      mesh->Run();
      EXPECT_EQ(factory->GetNumberOfObjects(), afterRun) << level;
      EXPECT_EQ(mesh->GetGuide(1), guide) << level;
    }
    EXPECT_EQ(factory->GetNumberOfObjects(), before) << level;  // what the mesh made went with it
    int index = 0;
    for (const QelCurve* curve : curves) {
      EXPECT_FALSE(curve->IsMarkedForRemoval()) << level;
      for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(curve->EvalPoint(curve->CreateParam(k / 19.0)), points[index++]) << level;
      }
      EXPECT_EQ(curve->GetLimits().GetLowValue(), 0.0) << level;
      EXPECT_EQ(curve->GetLimits().GetHighValue(), 1.0) << level;
    }
  }
}

/// A loop about the circle of radius 20 in the plane x = `x`, as two natural cubics through points
/// of its halves; the seam at the angle `seam` (radians).
QelFrFCompositeCurve* Loop(QelGeoFactory* factory, double x, double seam) {
  QelCurve* halves[2];
  for (int h = 0; h < 2; ++h) {
    QelMathSetOfPointsND points(3);
    for (int k = 0; k <= 40; ++k) {
      const double a = seam + (h + k / 40.0) * M_PI;
      points.AddPoint(QelMathPoint(x, 20 * std::cos(a), 20 * std::sin(a)));
    }
    halves[h] = factory->CreateInterpolatingCurve(points);
  }
  return CreateCompositeCurve(2, halves);
}

TEST_F(NetMeshTest, ClosedProfilesTakeTheirSeamOnTheDominantGuide) {
  std::vector<QelFrFCompositeCurve*> loops = {Loop(factory, 0, 0.3), Loop(factory, 50, 1.1)};
  std::vector<QelFrFCompositeCurve*> guides;
  for (double degrees : {0.0, 120.0, 240.0}) {
    const double a = degrees * M_PI / 180;
    guides.push_back(
        Line({-10, 20 * std::cos(a), 20 * std::sin(a)}, {60, 20 * std::cos(a), 20 * std::sin(a)}));
  }
  // Both loops are cut inside a curve; the split curves go with the mesh, like all it made.
  const int before = factory->GetNumberOfObjects();
  std::unique_ptr<QelFrFNetMesh> mesh(QelFrFCreateNetMesh(factory, config, 3, guides.data(), 2, 2,
                                                          loops.data(), 1, 2, QelSkillAdvanced));
  mesh->Run();
  EXPECT_EQ(mesh->GetProfilesClosure(), 1);
  // The given dominant guide, at 120 degrees, comes first.
  EXPECT_EQ(mesh->GetDominantGuideIndex(), 1);
  QelFrFCompositeCurve* dominant = mesh->GetGuides()[0];
  QelMathPoint a, b;
  Ends(dominant, a, b);
  EXPECT_NEAR(a[1], -10.0, 1e-3);
  EXPECT_NEAR(a[2], 20 * std::sin(2 * M_PI / 3), 1e-3);
  for (int j = 0; j < 2; ++j) {
    QelMathPoint s, e;
    Ends(mesh->GetProfiles()[j], s, e);
    EXPECT_LT(DistanceTo(dominant, s), 1e-3) << j;
  }
  mesh.reset();
  EXPECT_EQ(factory->GetNumberOfObjects(), before);
  for (QelFrFCompositeCurve* loop : loops) Remove(loop);
}

TEST_F(NetMeshTest, ClosedGuidesTakeTheirSeamOnTheDominantProfile) {
  // The dominant profile crosses the first loop r^2 / 2 after the start of its second curve, and
  // the second loop well inside one of its curves.
  std::vector<QelFrFCompositeCurve*> loops = {Loop(factory, 0, 0.4), Loop(factory, 50, 1.1)};
  const QelCurve* second = loops[0]->GetCurve(1);
  const QelMathPoint x =
      second->EvalPoint(second->CreateParam(loops[0]->GetCurveLimits(1).GetLowValue() + 0.5e-6));
  const double a = 1.9;
  std::vector<QelFrFCompositeCurve*> profiles = {
      Line({-10, 20 * std::cos(a), 20 * std::sin(a)}, {60, 20 * std::cos(a), 20 * std::sin(a)}),
      Line({-10, x[1], x[2]}, {60, x[1], x[2]})};
  const int before = factory->GetNumberOfObjects();
  std::unique_ptr<QelFrFNetMesh> mesh(QelFrFCreateNetMesh(factory, config, 2, loops.data(), 1, 2,
                                                          profiles.data(), 2, 2, QelSkillAdvanced));
  mesh->Run();
  ASSERT_EQ(mesh->GetGuidesClosure(), 1);
  ASSERT_NE(mesh->GetGuides(), nullptr);
  for (int i = 0; i < 2; ++i) {
    QelMathPoint s, e;
    Ends(mesh->GetGuides()[i], s, e);
    EXPECT_LT(DistanceTo(profiles[1], s), 1e-3) << i;
    EXPECT_LT(DistanceTo(profiles[1], e), 1e-3) << i;
  }
  mesh.reset();
  EXPECT_EQ(factory->GetNumberOfObjects(), before);
  for (QelFrFCompositeCurve* loop : loops) Remove(loop);
}

TEST_F(NetMeshTest, ASeamWithinRSquaredOfACurveStartStartsWithThatCurve) {
  // The crossing lies r^2 / 2 after the start of the loop's second curve, or well inside it.
  QelFrFCompositeCurve* loop = Loop(factory, 0, 0.4);
  const QelCurve* second = loop->GetCurve(1);
  const double lo = loop->GetCurveLimits(1).GetLowValue();
  const double hi = loop->GetCurveLimits(1).GetHighValue();
  struct Case {
    double t;
    int curves;
  };
  for (const Case& c : {Case{lo + 0.5e-6, 2}, Case{0.5 * (lo + hi), 3}}) {
    const QelMathPoint x = second->EvalPoint(second->CreateParam(c.t));
    QelFrFCompositeCurve* crossing = Line(x + QelMathVector(-5, 0, 0), x + QelMathVector(5, 0, 0));
    QelFrFCompositeCurve* moved = MoveSeam(factory, config, crossing, loop, nullptr, 0.02);
    EXPECT_EQ(moved->GetNumberOfCurves(), c.curves) << c.t;
    QelMathPoint s, e;
    Ends(moved, s, e);
    EXPECT_LT((s - x).Norm(), 1e-3) << c.t;
    EXPECT_LT((e - x).Norm(), 1e-3) << c.t;
    if (c.curves == 2) {
      EXPECT_EQ(moved->GetCurve(0), second);
    }
    Remove(moved);
  }
  Remove(loop);
}

TEST(NetSupportRotationTest, TheDataOfACurveFollowItToItsNewPlace) {
  // Three curves crossed by two: curve j goes to place order[j], at every node.
  QelFrFNetSupport support(3, 2);
  for (int j = 0; j < 3; ++j) {
    support.SetOrders(j, j - 1);
    support.SetOrdersForAdaptation(j, 2 - j);
    support.SetTolerance(j, j + 0.1, j + 0.2, j + 0.3);
    for (int i = 0; i < 2; ++i) support.SetMainNormal(i, j, QelMathVector(i, j, 1));
  }
  const std::vector<int> order = {2, 0, 1};
  PermuteSupportCurves(support, order);
  for (int j = 0; j < 3; ++j) {
    const int k = order[j];
    EXPECT_EQ(support.GetOrders(k), j - 1) << j;
    EXPECT_EQ(support.GetOrdersForAdaptation(k), 2 - j) << j;
    EXPECT_EQ(support.GetTolerance(k)[2], j + 0.3) << j;
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(support.GetMainNormal(i, k)[0], i) << j;
      EXPECT_EQ(support.GetMainNormal(i, k)[1], j) << j;
    }
  }
}

TEST(NetSupportRotationTest, TheNodesOfACrossingCurveFollowItToItsNewPlace) {
  // Two curves crossed by three: when the crossing family is rotated, the nodes of crossing curve
  // i go to row order[i], and the data of each curve stays with it.
  QelFrFNetSupport support(2, 3);
  for (int j = 0; j < 2; ++j) {
    support.SetOrders(j, j + 1);
    for (int i = 0; i < 3; ++i) {
      support.SetMainNormal(i, j, QelMathVector(i, j, 1));
      support.SetMainD1(i, j, QelMathVector(10 * i + j, 0, 0));
      support.SetMainDerivOnSupport(i, j, 4, QelMathVector(0, 0, 100 * i + j));
    }
  }
  const std::vector<int> order = {1, 2, 0};
  PermuteSupportCrossCurves(support, order);
  for (int j = 0; j < 2; ++j) {
    EXPECT_EQ(support.GetOrders(j), j + 1);
    for (int i = 0; i < 3; ++i) {
      const int k = order[i];
      EXPECT_EQ(support.GetMainNormal(k, j)[0], i) << i << j;
      EXPECT_EQ(support.GetMainNormal(k, j)[1], j) << i << j;
      EXPECT_EQ(support.GetMainD1(k, j)[0], 10 * i + j) << i << j;
      EXPECT_EQ(support.GetMainDerivOnSupport(k, j)[4][2], 100 * i + j) << i << j;
    }
  }
}

TEST_F(NetMeshTest, TheDebugSwitchChangesNeitherResultsNorTheFactory) {
  std::vector<QelMathPoint> ends[2];
  int objects[2];
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) setenv("DebugSubdivNet", "1", 1);
    MakeGrid();
    const int before = factory->GetNumberOfObjects();
    auto mesh = Mesh(2);
    for (int i = 0; i < 3; ++i) {
      QelMathPoint s, e;
      Ends(mesh->GetGuides()[i], s, e);
      ends[pass].push_back(s);
      ends[pass].push_back(e);
    }
    mesh.reset();
    objects[pass] = factory->GetNumberOfObjects() - before;
    unsetenv("DebugSubdivNet");
  }
  EXPECT_EQ(ends[0], ends[1]);
  EXPECT_EQ(objects[0], objects[1]);
}

TEST_F(NetMeshTest, BeforeRunAndBadInput) {
  MakeGrid();
  std::unique_ptr<QelFrFNetMesh> mesh(QelFrFCreateNetMesh(
      factory, config, 3, _Guides.data(), 1, 3, _Profiles.data(), 1, 3, QelSkillAdvanced));
  int a = 0, b = 0;
  mesh->GetEstimatedNbOfArcs(a, b);
  EXPECT_EQ(a, 20);
  mesh->GetMaxNbOfCurves(a, b);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(mesh->GetDominantGuideIndex(), 0);
  EXPECT_EQ(mesh->GetGuide(0), nullptr);
  EXPECT_EQ(mesh->GetGuideRank(0), 0);
  EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20003, [&] {
    QelFrFCreateNetMesh(nullptr, config, 3, _Guides.data(), 1, 3, _Profiles.data(), 1, 3,
                        QelSkillAdvanced);
  }));
  EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20002, [&] {
    QelFrFCreateNetMesh(factory, config, 0, nullptr, 1, 3, _Profiles.data(), 1, 3,
                        QelSkillAdvanced);
  }));
}

}  // namespace
}  // namespace galvorn
