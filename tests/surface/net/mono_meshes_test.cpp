#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fill_refusal.h"
#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/net/net_fill.h"
#include "galvorn/surface/net/net_mesh.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class MonoMeshTest : public GeometryTest {
 protected:
  QelFrFCompositeCurve* Bezier(const std::vector<QelMathPoint>& points) {
    const int degree = static_cast<int>(points.size()) - 1;
    const double values[] = {0, 1};
    const int multiplicities[] = {degree + 1, degree + 1};
    const QelKnotVector knots(degree, 0, 2, values, multiplicities);
    QelMathSetOfPoints poles(degree + 1);
    for (int i = 0; i <= degree; ++i) poles[i] = points[i];
    QelFrFCompositeCurve* chain =
        CreateCompositeCurve(factory->CreateNurbsCurve(knots, false, poles));
    _Chains.push_back(chain);
    return chain;
  }

  QelFrFCompositeCurve* Line(const QelMathPoint& a, const QelMathPoint& b) {
    return Bezier({a, a + (1 / 3.0) * (b - a), a + (2 / 3.0) * (b - a), b});
  }

  /// Three lines along x from the plane x = 0, and a base in that plane through the first and
  /// third starts, 0.02 from the second.
  void MakeMonoBaseNet(bool reverseSecond = false) {
    _Guides = {Line({0, 0, 0}, {100, 0, 0}),
               reverseSecond ? Line({100, 30, 5}, {0, 30, 5}) : Line({0, 30, 5}, {100, 30, 5}),
               Line({0, 70, 0}, {100, 70, 0})};
    const double c = 4.98 / (30.0 * 40.0);  // z = c y (70 - y)
    const QelMathPoint p0(0, 0, 0), p1(0, 35, 2 * c * 35 * 35), p2(0, 70, 0);
    _Base = Bezier({p0, (1 / 3.0) * p0 + (2 / 3.0) * p1, (2 / 3.0) * p1 + (1 / 3.0) * p2, p2});
  }

  std::unique_ptr<QelFrFNetMesh> MonoBase(int level) {
    std::unique_ptr<QelFrFNetMesh> mesh(QelFrFCreateNetMonoBaseMesh(
        factory, config, 3, _Guides.data(), 1, _Base, level, QelSkillAdvanced));
    mesh->Run();
    return mesh;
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
  QelFrFCompositeCurve* _Base = nullptr;

  std::vector<QelFrFCompositeCurve*> _Chains;
};

TEST_F(MonoMeshTest, TheBaseIsAdaptedThroughTheGuideStartsAndTheGuidesShareTheirKnots) {
  MakeMonoBaseNet();
  auto mesh = MonoBase(3);
  QelFrFCompositeCurve* base = mesh->GetProfile(0);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(mesh->GetProfile(2), base);
  for (const QelMathPoint& start :
       {QelMathPoint(0, 0, 0), QelMathPoint(0, 30, 5), QelMathPoint(0, 70, 0)}) {
    EXPECT_LT(DistanceTo(base, start), 1e-8);
  }
  QelFrFCompositeCurve** guides = mesh->GetGuides();
  ASSERT_NE(guides, nullptr);
  const QelFrFNurbsMultiForm first(config, guides[0]->GetCurve(0), nullptr);
  for (int i = 1; i < 3; ++i) {
    ASSERT_EQ(guides[i]->GetNumberOfCurves(), guides[0]->GetNumberOfCurves());
    const QelFrFNurbsMultiForm other(config, guides[i]->GetCurve(0), nullptr);
    EXPECT_TRUE(*other.GetKnotVector() == *first.GetKnotVector()) << i;
  }
  const double* parameters = mesh->GetProfileParameters();
  EXPECT_EQ(parameters[0], parameters[1]);
  EXPECT_LT(parameters[1], parameters[2]);
}

TEST_F(MonoMeshTest, TheDebugSwitchChangesNeitherTheMonoBaseResultsNorTheFactory) {
  // Imposed points on every guide, given out of guide order, with the dump asked on the second
  // pass: same guides and the factory ends as it began.
  std::vector<QelMathPoint> ends[2];
  int objects[2];
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) setenv("DebugSubdivNet", "1", 1);
    MakeMonoBaseNet();
    const int before = factory->GetNumberOfObjects();
    std::unique_ptr<QelFrFNetMesh> mesh(QelFrFCreateNetMonoBaseMesh(
        factory, config, 3, _Guides.data(), 1, _Base, 2, QelSkillAdvanced));
    QelListValQelMathPoint points;
    for (const QelMathPoint& p :
         {QelMathPoint(60, 70, 0), QelMathPoint(40, 0, 0), QelMathPoint(50, 30, 5)}) {
      points.Append(p);
    }
    mesh->SetImposedPoints(points, 3);
    mesh->Run();
    ASSERT_NE(mesh->GetGuides(), nullptr);
    for (int i = 0; i < 3; ++i) {
      QelFrFCCvParam s, e;
      mesh->GetGuides()[i]->GetLimits(s, e);
      ends[pass].push_back(mesh->GetGuides()[i]->EvalPoint(s));
      ends[pass].push_back(mesh->GetGuides()[i]->EvalPoint(e));
    }
    mesh.reset();
    objects[pass] = factory->GetNumberOfObjects() - before;
    unsetenv("DebugSubdivNet");
  }
  EXPECT_EQ(ends[0], ends[1]);
  EXPECT_EQ(objects[0], objects[1]);
}

TEST_F(MonoMeshTest, ClosedGuidesOnOneBaseGiveTwoProfileParameters) {
  // Loops about circles of radius 20 in the planes x = 0, 30, 70, each as two natural cubics
  // whose seams lie at different angles; the base runs along x on all three.
  const double seam = 0.7;
  std::vector<QelFrFCompositeCurve*> loops;
  for (const double x : {0.0, 30.0, 70.0}) {
    QelCurve* halves[2];
    for (int h = 0; h < 2; ++h) {
      QelMathSetOfPointsND points(3);
      for (int k = 0; k <= 40; ++k) {
        const double a = 0.01 * x + (h + k / 40.0) * M_PI;
        points.AddPoint(QelMathPoint(x, 20 * std::cos(a), 20 * std::sin(a)));
      }
      halves[h] = factory->CreateInterpolatingCurve(points);
    }
    loops.push_back(CreateCompositeCurve(2, halves));
    _Chains.push_back(loops.back());
  }
  const QelMathPoint onLoops(0, 20 * std::cos(seam), 20 * std::sin(seam));
  QelFrFCompositeCurve* base = Line(onLoops, onLoops + QelMathVector(70, 0, 0));
  // The seams are moved inside a curve of every loop. At the levels whose guides go with the mesh,
  // no curve on a loop stays after it but the caller's.
  for (int level : {1, 3}) {
    const auto tags = [&] {
      std::set<unsigned> alive;
      for (unsigned t = 1; t < 100000; ++t)
        if (factory->FindObjectFromTag(t)) alive.insert(t);
      return alive;
    };
    const std::set<unsigned> before = tags();
    std::unique_ptr<QelFrFNetMesh>(QelFrFCreateNetMonoBaseMesh(factory, config, 3, loops.data(), 2,
                                                               base, level, QelSkillBasic))
        .reset();
    for (unsigned tag : tags()) {
      const auto* curve = dynamic_cast<const QelCurve*>(factory->FindObjectFromTag(tag));
      if (before.contains(tag) || !curve) continue;
      const QelMathPoint p = curve->EvalPoint(QelCrvParam(0.5, curve->GetLimits()));
      const bool onLoop =
          std::min({std::fabs(p[0]), std::fabs(p[0] - 30), std::fabs(p[0] - 70)}) < 1e-6 &&
          std::fabs(std::hypot(p[1], p[2]) - 20) < 0.1;
      EXPECT_FALSE(onLoop) << "level " << level << ": a piece of a loop at x = " << p[0];
    }
  }
  std::unique_ptr<QelFrFNetMesh> mesh(
      QelFrFCreateNetMonoBaseMesh(factory, config, 3, loops.data(), 2, base, 2, QelSkillAdvanced));
  mesh->Run();
  ASSERT_EQ(mesh->GetGuidesClosure(), 1);
  // The base lies at the seam, which is both ends of every guide.
  const double* parameters = mesh->GetProfileParameters();
  EXPECT_LT(parameters[0], parameters[1]);
  EXPECT_EQ(parameters[1], parameters[2]);
  ASSERT_NE(mesh->GetGuides(), nullptr);
  for (int i = 0; i < 3; ++i) {
    QelFrFCCvParam a, b;
    mesh->GetGuides()[i]->GetLimits(a, b);
    EXPECT_LT(DistanceTo(base, mesh->GetGuides()[i]->EvalPoint(a)), 1e-3) << i;
    EXPECT_LT(DistanceTo(base, mesh->GetGuides()[i]->EvalPoint(b)), 1e-3) << i;
  }
}

TEST_F(MonoMeshTest, RemovingAMonoBaseMeshLeavesTheCallersCurvesAsTheyWere) {
  for (int level : {1, 2, 3}) {
    MakeMonoBaseNet(true);
    std::vector<const QelCurve*> curves;
    std::vector<QelMathPoint> points;
    for (QelFrFCompositeCurve* chain : {_Guides[0], _Guides[1], _Guides[2], _Base}) {
      const QelCurve* curve = chain->GetCurve(0);
      curves.push_back(curve);
      for (int k = 0; k < 20; ++k) points.push_back(curve->EvalPoint(curve->CreateParam(k / 19.0)));
    }
    MonoBase(level).reset();
    int index = 0;
    for (const QelCurve* curve : curves) {
      EXPECT_FALSE(curve->IsMarkedForRemoval()) << level;
      for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(curve->EvalPoint(curve->CreateParam(k / 19.0)), points[index++]) << level;
      }
    }
  }
}

// A base of three pieces, which the guides cross at its two ends and inside the middle piece: the
// base cut at the crossings rebuilds the middle piece only and keeps the two others as they are.
// Once the mesh is deleted, after a run at the level that hands the homogenised guides over and at
// the one that keeps them, the factory holds only what it handed over, and the caller's curves are
// as they were.
TEST_F(MonoMeshTest, AMonoBaseMeshOfSeveralPiecesLeavesOnlyWhatItHandsOver) {
  const QelMathPoint a(0, 0, 0), b(0, 20, 2), c(0, 45, 5), d(0, 70, 0);
  const auto piece = [this](const QelMathPoint& from, const QelMathPoint& to) -> QelCurve* {
    const double values[] = {0, 1};
    const int multiplicities[] = {4, 4};
    QelMathSetOfPoints poles(4);
    for (int k = 0; k < 4; ++k) poles[k] = from + (k / 3.0) * (to - from);
    return factory->CreateNurbsCurve(QelKnotVector(3, 0, 2, values, multiplicities), false, poles);
  };
  QelCurve* pieces[] = {piece(a, b), piece(b, c), piece(c, d)};
  QelFrFCompositeCurve* base = CreateCompositeCurve(3, pieces);
  _Chains.push_back(base);
  const QelMathPoint inside = b + 0.4 * (c - b);
  _Guides = {Line(a, a + QelMathVector(100, 0, 0)), Line(inside, inside + QelMathVector(100, 0, 0)),
             Line(d, d + QelMathVector(100, 0, 0))};
  std::vector<QelMathPoint> before;
  for (const QelCurve* curve : pieces) {
    for (int k = 0; k <= 8; ++k) before.push_back(curve->EvalPoint(curve->CreateParam(k / 8.0)));
  }
  for (const int level : {2, 3}) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    const int objects = factory->GetNumberOfObjects();
    int handed = 0;
    {
      std::unique_ptr<QelFrFNetMesh> mesh(QelFrFCreateNetMonoBaseMesh(
          factory, config, 3, _Guides.data(), 1, base, level, QelSkillAdvanced));
      mesh->Run();
      ASSERT_NE(mesh->GetProfile(0), nullptr);
      EXPECT_LT(DistanceTo(mesh->GetProfile(0), inside), 1e-8);
      handed += mesh->GetProfile(0)->GetNumberOfCurves();
      for (int i = 0; i < 3 && level == 2; ++i) handed += mesh->GetGuide(i)->GetNumberOfCurves();
    }
    EXPECT_EQ(factory->GetNumberOfObjects(), objects + handed);
    int index = 0;
    for (const QelCurve* curve : pieces) {
      EXPECT_FALSE(curve->IsMarkedForRemoval());
      for (int k = 0; k <= 8; ++k) {
        EXPECT_EQ(curve->EvalPoint(curve->CreateParam(k / 8.0)), before[index++]);
      }
    }
  }
}

TEST_F(MonoMeshTest, TheGuideIsRebuiltWithKnotsAtTheProfileCrossings) {
  QelFrFCompositeCurve* guide = Line({0, 0, 0}, {100, 0, 0});
  std::vector<QelFrFCompositeCurve*> profiles = {Line({10, 0, 0}, {10, 40, 10}),
                                                 Line({45, 0, 0}, {45, 50, -5}),
                                                 Line({90, 0, 0}, {92, 45, 0})};
  std::unique_ptr<QelFrFNetMesh> mesh(QelFrFCreateNetMonoGuideMesh(
      factory, config, guide, 3, profiles.data(), 1, 2, QelSkillAdvanced));
  mesh->Run();
  QelFrFCompositeCurve* result = mesh->GetGuide(0);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(mesh->GetGuide(2), result);
  const double* parameters = mesh->GetProfileParameters();
  ASSERT_NE(parameters, nullptr);
  // Every crossing parameter is a knot of the rebuilt guide, or the joint of two of its curves.
  std::vector<double> knots;
  for (int k = 0; k < result->GetNumberOfCurves(); ++k) {
    const QelFrFNurbsMultiForm form(config, result->GetCurve(k), nullptr);
    for (int r = 1; r <= form.GetKnotVector()->GetNumberOfKnots(); ++r) {
      knots.push_back(form.GetKnotVector()->GetKnotValue(r));
    }
  }
  for (int j = 1; j <= 3; ++j) {
    const double t = parameters[j];
    EXPECT_TRUE(std::any_of(knots.begin(), knots.end(), [t](double k) {
      return std::fabs(k - t) < 1e-9;
    })) << t;
  }
  const QelFrFNurbsMultiForm first(config, mesh->GetProfile(0)->GetCurve(0), nullptr);
  for (int j = 1; j < 3; ++j) {
    const QelFrFNurbsMultiForm other(config, mesh->GetProfile(j)->GetCurve(0), nullptr);
    EXPECT_TRUE(*other.GetKnotVector() == *first.GetKnotVector()) << j;
  }
}

TEST_F(MonoMeshTest, ProfilesArePlacedAlongTheGuideByTheFrame) {
  QelFrFCompositeCurve* guide = Line({0, 0, 0}, {100, 0, 0});
  std::vector<QelFrFCompositeCurve*> profiles = {
      Line({50, 5, 0}, {50, 30, 8}), Line({10, 5, 0}, {10, 25, 5}), Line({90, 5, 0}, {90, 40, -3})};
  struct Case {
    int type;
    bool raises;
  };
  for (const Case& c : {Case{2, false}, Case{3, false}, Case{7, true}}) {
    std::unique_ptr<QelFrFNetMesh> mesh(QelFrFCreateProfiledSurfacesMesh(
        factory, config, guide, 3, profiles.data(), 1, static_cast<QelMovingFrameType>(c.type), 3,
        QelSkillAdvanced));
    mesh->SetReferenceDirection(QelMathVector(0, 0, 1));
    if (c.raises) {
      EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20002, [&] { mesh->Run(); }));
      continue;
    }
    mesh->Run();
    const double* parameters = mesh->GetProfileParameters();
    ASSERT_NE(parameters, nullptr);
    // The guide's start, the profiles in their order along it, the guide's end.
    EXPECT_LT(parameters[0], parameters[1]);
    EXPECT_LT(parameters[1], parameters[2]);
    EXPECT_LT(parameters[2], parameters[3]);
    EXPECT_LT(parameters[3], parameters[4]);
    EXPECT_EQ(mesh->GetProfileRank(0), 1);
    EXPECT_EQ(mesh->GetTrimmedGuides(), nullptr);
    const QelFrFNurbsMultiForm first(config, mesh->GetProfile(0)->GetCurve(0), nullptr);
    for (int j = 1; j < 3; ++j) {
      const QelFrFNurbsMultiForm other(config, mesh->GetProfile(j)->GetCurve(0), nullptr);
      EXPECT_TRUE(*other.GetKnotVector() == *first.GetKnotVector()) << c.type << j;
    }
    QelFrFCompositeCurve* c0 = mesh->GetGuide(0);
    mesh.reset();
    Remove(c0);  // the rebuilt guide passes to the caller
  }
}

// The profiled-surfaces mesh lists the guide's ends among its profile parameters, and two guide
// parameters, the ends of the dominant profile. A fill that keeps the profiles whole, or a fill
// mode from 1 to 3, reads three guide parameters: it read past the mesh's two (under the address
// checker, heap-buffer-overflows in the fill's homogenisation and correction tables). The fill
// reads them as the start twice, where the guide lies, and the end; only a fill at fill mode 0
// that takes the guide's ends for profiles is refused, with the modes that match the mesh. Each
// fill passes through the profiles and the guide, measured by nearest points on 41 points of each
// curve, but at fill mode 2, which sweeps the first profile alone and is refused as off the next.
TEST_F(MonoMeshTest, AProfiledMeshIsFilledOnlyAsItsParametersAllow) {
  QelFrFCompositeCurve* guide = Line({0, 0, 0}, {100, 0, 0});
  std::vector<QelFrFCompositeCurve*> profiles = {
      Line({50, 0, 0}, {50, 30, 8}), Line({10, 0, 0}, {10, 25, 5}), Line({90, 0, 0}, {90, 40, -3})};
  const double r = factory->GetResolution(0);
  for (const int guideMode : {1, 2}) {
    for (const int profileMode : {1, 2}) {
      for (const int fillMode : {0, 1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "trim modes " << guideMode << ", " << profileMode
                                        << ", fill mode " << fillMode);
        // The rebuilt guide passes to the caller, and goes after the mesh.
        const auto release = [](QelFrFCompositeCurve* chain) { Remove(chain); };
        std::unique_ptr<QelFrFCompositeCurve, decltype(release)> rebuilt(nullptr, release);
        std::unique_ptr<QelFrFNetMesh> mesh(
            QelFrFCreateProfiledSurfacesMesh(factory, config, guide, 3, profiles.data(), 1,
                                             QelMovingFrameOrtho, 3, QelSkillAdvanced));
        mesh->SetReferenceDirection(QelMathVector(0, 0, 1));
        mesh->Run();
        rebuilt.reset(mesh->GetGuide(0));
        const std::unique_ptr<QelFrFNetFill> fill(
            QelFrFCreateNetFill(mesh.get(), QelMovingFrameOrtho, nullptr,
                                QelFrFLoftParametricMapping, QelSkillAdvanced));
        fill->SetTrimModes(guideMode, profileMode);
        fill->SetFillMode(fillMode);
        if (guideMode != 2 && fillMode == 0) {
          const std::string message = net_measures::RefusalOfTheRun(*fill);
          EXPECT_NE(message.find("lists 5 profile and 2 guide parameters: SetTrimModes(2, 1)"),
                    std::string::npos)
              << message;
          continue;
        }
        if (fillMode == 2) {
          const std::string message = net_measures::RefusalOfTheRun(*fill);
          EXPECT_NE(message.find("Surface off profile "), std::string::npos) << message;
          continue;
        }
        fill->Run();
        ASSERT_GT(fill->GetNumberOfPatchesU(), 0);
        const QelNurbsSurface* patch = fill->GetSurface(0, 0);
        std::vector<QelFrFCompositeCurve*> curves = {mesh->GetGuide(0)};
        for (int j = 0; j < 3; ++j) curves.push_back(mesh->GetProfile(j));
        for (const QelFrFCompositeCurve* chain : curves) {
          const QelCurve* curve = chain->GetCurve(0);
          const QelCrvLimits limits = chain->GetCurveLimits(0);
          for (int k = 0; k <= 40; ++k) {
            const QelMathPoint point = curve->EvalPoint(QelCrvParam(k / 40.0, limits));
            const std::unique_ptr<QelDistanceMinPtSur> nearest(
                QelCreateDistanceMin(factory, config, point, patch));
            ASSERT_TRUE(nearest->HasSolution());
            EXPECT_LT(nearest->GetDistance(), r) << k;
          }
        }
      }
    }
  }
}

// Chains whose pieces are one curve object: a cubic cut at an uneven parameter into two pieces,
// the second given first reversed, so that the chain runs from the far end. The conversion set the
// curve's limits to each piece's in turn and fitted every piece on the last one set: the pieces no
// longer met and the net was refused. Each mesh now answers a chain that lies on the caller's curve
// and covers it, measured by nearest points both ways, and the curve keeps its limits.
TEST_F(MonoMeshTest, ChainsOfPiecesOfOneCurveAreMeshedAsTheyAre) {
  const auto shared = [this](const QelMathPoint& a, const QelMathVector& along,
                             const QelMathVector& bow) {
    const double values[] = {0, 0.35, 1};
    const int multiplicities[] = {4, 1, 4};
    const QelKnotVector knots(3, 0, 3, values, multiplicities);
    QelMathSetOfPoints poles(5);
    for (int k = 0; k < 5; ++k) {
      poles[k] = a + (k / 4.0) * along + (k * (4 - k) / 4.0) * bow;
    }
    QelCurve* curve = factory->CreateNurbsCurve(knots, false, poles);
    QelCurve* pieces[] = {curve, curve};
    const QelCrvLimits limits[] = {QelCrvLimits(0.0, 0.62), QelCrvLimits(0.62, 1.0)};
    const int orientations[] = {-1, -1};
    QelCurve* reversed[] = {pieces[1], pieces[0]};
    const QelCrvLimits reversedLimits[] = {limits[1], limits[0]};
    QelFrFCompositeCurve* chain =
        CreateCompositeCurve(2, reversed, reversedLimits, orientations, nullptr);
    _Chains.push_back(chain);
    return chain;
  };
  // Dense nearest points both ways between the chain answered and the caller's curve.
  const auto deviation = [this](QelFrFCompositeCurve* chain, const QelCurve& curve) {
    double worst = 0;
    QelFrFCCvParam s, e;
    chain->GetLimits(s, e);
    for (int k = 0; k <= 200; ++k) {
      const QelMathPoint p = curve.EvalPoint(curve.CreateParam(k / 200.0));
      worst = std::max(worst, DistanceTo(chain, p));
    }
    for (int c = 0; c < chain->GetNumberOfCurves(); ++c) {
      const QelCurve* piece = chain->GetCurve(c);
      for (int k = 0; k <= 100; ++k) {
        const QelMathPoint p = piece->EvalPoint(QelCrvParam(k / 100.0, piece->GetLimits()));
        QelCrvParam foot;
        curve.GetParam(p, foot);
        worst = std::max(worst, curve.EvalPoint(foot).DistanceTo(p));
      }
    }
    return worst;
  };
  struct Case {
    const char* name;
    bool monoGuide;
  };
  for (const Case& c : {Case{"mono-guide", true}, Case{"mono-base", false}}) {
    for (const bool former : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (former ? " below the level" : ""));
      QelSoftwareConfiguration* at =
          former ? GetVyrSoftwareConfiguration(QelVyrVersionLevel_NetMesh_ChainPiecesOwnLimits - 1)
                 : config;
      QelFrFCompositeCurve* chain = c.monoGuide ? shared({3, 1, 0}, {100, 0, 0}, {0, 0, 6})
                                                : shared({0, 0, 0}, {0, 70, 0}, {0, 0, 5});
      const QelCurve* curve = chain->GetCurve(0);
      const QelCrvLimits own = curve->GetLimits();
      std::unique_ptr<QelFrFNetMesh> mesh;
      QelFrFCompositeCurve* answered = nullptr;
      // The crossing curves start on the shared curve, at uneven parameters.
      std::vector<QelFrFCompositeCurve*> crossing;
      for (const double t : {0.04, 0.47, 0.93}) {
        const QelMathPoint on = curve->EvalPoint(curve->CreateParam(t));
        const QelMathVector away =
            c.monoGuide ? QelMathVector(1 + 3 * t, 40, 6 - 9 * t) : QelMathVector(100, 2 * t, -3);
        crossing.push_back(Line(on, on + away));
      }
      try {
        if (c.monoGuide) {
          mesh.reset(QelFrFCreateNetMonoGuideMesh(factory, at, chain, 3, crossing.data(), 1, 2,
                                                  QelSkillAdvanced));
          mesh->Run();
          answered = mesh->GetGuide(0);
        } else {
          mesh.reset(QelFrFCreateNetMonoBaseMesh(factory, at, 3, crossing.data(), 1, chain, 2,
                                                 QelSkillAdvanced));
          mesh->Run();
          answered = mesh->GetProfile(0);
        }
      } catch (const QelError& error) {
        EXPECT_TRUE(former) << error.what();
        continue;
      }
      ASSERT_NE(answered, nullptr);
      const double gap = deviation(answered, *curve);
      if (former) {
        EXPECT_GT(gap, 1.0) << "the pieces fitted on the same range";
        continue;
      }
      EXPECT_LT(gap, factory->GetResolution(0));
      EXPECT_EQ(curve->GetLimits().GetLow().GetParam(), own.GetLow().GetParam());
      EXPECT_EQ(curve->GetLimits().GetHigh().GetParam(), own.GetHigh().GetParam());
    }
  }
}

TEST_F(MonoMeshTest, BadInputToTheOneCurveMeshes) {
  MakeMonoBaseNet();
  EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20003, [&] {
    QelFrFCreateNetMonoBaseMesh(nullptr, config, 3, _Guides.data(), 1, _Base, 3, QelSkillAdvanced);
  }));
  EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20002, [&] {
    QelFrFCreateNetMonoBaseMesh(factory, config, 3, _Guides.data(), 1, nullptr, 3,
                                QelSkillAdvanced);
  }));
  // Guides that cross each other with an open base.
  std::vector<QelFrFCompositeCurve*> crossing = {Line({0, 0, 0}, {100, 50, 0}),
                                                 Line({0, 40, 0}, {100, 0, 0})};
  std::unique_ptr<QelFrFNetMesh> mesh(QelFrFCreateNetMonoBaseMesh(
      factory, config, 2, crossing.data(), 1, Line({0, -5, 0}, {0, 45, 0}), 3, QelSkillAdvanced));
  EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20002, [&] { mesh->Run(); }));
}

}  // namespace
}  // namespace galvorn
