#include "galvorn/comb/extract_comb_on_ccv.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

#include "galvorn/comb/comb.h"
#include "galvorn/comb/normal_multi_comb.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// Two planes at 90 degrees that meet along y through (11, 2, 3): z = 3 with normal +z, then
// x = 11 with normal -x. The chain runs along +x on the first, square to the edge, then up +z
// on the second, with curves of lengths 10 and 8.
class ExtractCombOnCcvTest : public GeometryTest {
 protected:
  ExtractCombOnCcvTest() {
    const QelMathVector x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    floor = factory->CreatePlane(QelMathPlane(QelMathPoint(1, 2, 3), x, y));
    wall = factory->CreatePlane(QelMathPlane(QelMathPoint(11, 2, 3), z, y));
    QelCurve* curves[2] = {factory->CreatePLine(QelSurParam(0, 0), QelSurParam(10, 0), floor),
                           factory->CreatePLine(QelSurParam(0, 0), QelSurParam(8, 0), wall)};
    chain = QelInternalCreateCompositeCurve(2, curves);
    chain->SetSoftwareConfiguration(config);
  }
  ~ExtractCombOnCcvTest() override { Remove(chain); }

  static QelMathVector NormalAt(QelFrFNormalMultiComb& comb, int i, int side) {
    QelCrvParam param;
    comb.GetOneCombExtremity(i, side, param);
    QelMathDirection normal;
    comb.EvalNormal(i, param, normal);
    return normal;
  }

  QelPlane* floor = nullptr;  // (u, v) -> (1 + u, 2 + v, 3)
  QelPlane* wall = nullptr;   // (u, v) -> (11, 2 + v, 3 + u)
  QelFrFCompositeCurve* chain = nullptr;
  const QelMathVector floorNormal{0, 0, 1};
  const QelMathVector wallNormal{-1, 0, 0};
};

TEST_F(ExtractCombOnCcvTest, SquareConnectionSharesTheBisectorUnlessItIsC0) {
  const QelMathVector bisector = (floorNormal + wallNormal).Normalized();
  enum class C0 { kDefault, kThreshold, kFlag, kPacks };
  struct Case {
    int level;
    C0 c0;
  };
  const int newest = GetKqfVyrLevel();
  for (const Case& c : {Case{newest, C0::kDefault}, Case{newest, C0::kThreshold},
                        Case{newest, C0::kFlag}, Case{newest, C0::kPacks},
                        Case{QelVyrVersionLevel_Sweep_IsParallel_GeoTol - 1, C0::kDefault},
                        Case{QelVyrVersionLevel_Sweep_FillTwistV5 - 1, C0::kPacks}}) {
    QelFrFExtractCombOnCcv extraction(factory, chain);
    extraction.SetVyrLevel(c.level);
    if (c.c0 == C0::kThreshold) extraction.SetC0AngleThreshold(std::numbers::pi / 4);
    if (c.c0 == C0::kFlag) extraction.SetRemoveC0Correction(0);
    chain->SetPackIndexes(c.c0 == C0::kPacks ? QelRawCollint{1, 2} : QelRawCollint{1, 1});
    EXPECT_EQ(extraction.GetNormalMultiComb(), nullptr);
    extraction.Run();
    std::unique_ptr<QelFrFNormalMultiComb> comb(extraction.GetNormalMultiComb());
    ASSERT_TRUE(comb);
    ASSERT_EQ(comb->GetNumberOfComb(), 2);
    // The chain ends keep the support normals.
    EXPECT_NEAR((NormalAt(*comb, 1, 0) - floorNormal).Norm(), 0.0, 1e-6) << c.level;
    EXPECT_NEAR((NormalAt(*comb, 2, 1) - wallNormal).Norm(), 0.0, 1e-6) << c.level;
    const QelMathVector before = NormalAt(*comb, 1, 1);
    const QelMathVector after = NormalAt(*comb, 2, 0);
    // Before the level of packs, curves of two packs still share a direction.
    const bool shared = c.c0 == C0::kDefault ||
                        (c.c0 == C0::kPacks && c.level < QelVyrVersionLevel_Sweep_FillTwistV5);
    if (shared) {
      // Between its ends the field turns about the edge direction.
      QelMathDirection middle;
      comb->EvalNormal(1, QelCrvParam(4.0), middle);
      EXPECT_NEAR(middle.GetY(), 0.0, 1e-6);
      EXPECT_NEAR((before - bisector).Norm(), 0.0, 1e-6) << c.level;
      EXPECT_NEAR((after - bisector).Norm(), 0.0, 1e-6) << c.level;
    } else {
      EXPECT_NEAR((before - floorNormal).Norm(), 0.0, 1e-6);
      EXPECT_NEAR((after - wallNormal).Norm(), 0.0, 1e-6);
    }
  }
}

// The chain crosses the edge with a kink, so that the planes through the normal and the tangent
// of each side are distinct: both sides share the line where those planes meet, turned towards
// the normals. With the kink mirrored (s = -1) the direction is mirrored, whatever the sign that
// the order of the sides gives that line.
TEST_F(ExtractCombOnCcvTest, KinkedConnectionSharesTheLineOfItsTwoPlanes) {
  for (const double s : {1.0, -1.0}) {
    // Tangents (1, s, 0) on the floor and (0, -s, 1) on the wall. The line (-1, -s, 1) is
    // -(1, s, 0) + z on the floor's side and -x + (0, -s, 1) on the wall's.
    QelCurve* curves[2] = {factory->CreatePLine(QelSurParam(0, -10 * s), QelSurParam(10, 0), floor),
                           factory->CreatePLine(QelSurParam(0, 0), QelSurParam(8, -8 * s), wall)};
    QelFrFCompositeCurve* kinked = QelInternalCreateCompositeCurve(2, curves);
    kinked->SetSoftwareConfiguration(config);
    QelFrFExtractCombOnCcv extraction(factory, kinked);
    extraction.SetVyrLevel(GetKqfVyrLevel());
    extraction.Run();
    std::unique_ptr<QelFrFNormalMultiComb> comb(extraction.GetNormalMultiComb());
    ASSERT_TRUE(comb);
    const QelMathVector line = QelMathVector(-1, -s, 1) / std::sqrt(3.0);
    EXPECT_NEAR((NormalAt(*comb, 1, 1) - line).Norm(), 0.0, 1e-6) << s;
    EXPECT_NEAR((NormalAt(*comb, 2, 0) - line).Norm(), 0.0, 1e-6) << s;
    comb.reset();
    Remove(kinked);
  }
}

// The chain runs along y over the crease where the floor meets a plane turned by 20 degrees
// about that line, so that both sides share their tangent. The planes through each normal and
// the tangent meet along the tangent, and the normals' own cross product lies along it too: the
// shared direction is the bisector of the normals on both sides of the oldest level.
TEST_F(ExtractCombOnCcvTest, TangentConnectionSharesTheBisector) {
  const double turn = 20.0 * std::numbers::pi / 180.0;
  QelPlane* turned =
      factory->CreatePlane(QelMathPlane(QelMathPoint(1, 2, 3), QelMathVector(0, 1, 0),
                                        QelMathVector(-std::cos(turn), 0, std::sin(turn))));
  QelPlane* along = factory->CreatePlane(
      QelMathPlane(QelMathPoint(1, 2, 3), QelMathVector(0, 1, 0), QelMathVector(-1, 0, 0)));
  QelCurve* curves[2] = {factory->CreatePLine(QelSurParam(0, 0), QelSurParam(10, 0), along),
                         factory->CreatePLine(QelSurParam(10, 0), QelSurParam(18, 0), turned)};
  QelFrFCompositeCurve* creased = QelInternalCreateCompositeCurve(2, curves);
  creased->SetSoftwareConfiguration(config);
  const QelMathVector bisector =
      (floorNormal + QelMathVector(std::sin(turn), 0, std::cos(turn))).Normalized();
  for (const int level : {QelVyrVersionLevel_Sweep_IsParallel_GeoTol - 1, int{GetKqfVyrLevel()}}) {
    QelFrFExtractCombOnCcv extraction(factory, creased);
    extraction.SetVyrLevel(level);
    extraction.Run();
    std::unique_ptr<QelFrFNormalMultiComb> comb(extraction.GetNormalMultiComb());
    ASSERT_TRUE(comb);
    EXPECT_NEAR((NormalAt(*comb, 1, 1) - bisector).Norm(), 0.0, 1e-6) << level;
    EXPECT_NEAR((NormalAt(*comb, 2, 0) - bisector).Norm(), 0.0, 1e-6) << level;
  }
  Remove(creased);
}

// A collapsed curve on the wall at the edge, between the two curves. By the angle of its normals
// (90 degrees) the connection before it is smooth under a threshold of 2 radians, but a connection
// with exactly one degenerate curve never is: the floor's curve keeps its own normal there, as
// with any threshold; without C0 treatment it gets the bisector.
TEST_F(ExtractCombOnCcvTest, ConnectionToADegenerateCurveIsNeverSmooth) {
  QelCurve* curves[3] = {factory->CreatePLine(QelSurParam(0, 0), QelSurParam(10, 0), floor),
                         factory->CreatePLine(QelSurParam(0, 0), QelSurParam(0, 0), wall),
                         factory->CreatePLine(QelSurParam(0, 0), QelSurParam(8, 0), wall)};
  QelFrFCompositeCurve* collapsed = QelInternalCreateCompositeCurve(3, curves);
  collapsed->SetSoftwareConfiguration(config);
  ASSERT_TRUE(collapsed->IsCrvDegenerate(1));
  const QelMathVector bisector = (floorNormal + wallNormal).Normalized();
  for (const bool c0 : {false, true}) {
    const ObjectCountCheck count(factory);
    QelFrFExtractCombOnCcv extraction(factory, collapsed);
    extraction.SetVyrLevel(GetKqfVyrLevel());
    if (c0) extraction.SetC0AngleThreshold(2.0);
    extraction.Run();
    std::unique_ptr<QelFrFNormalMultiComb> comb(extraction.GetNormalMultiComb());
    ASSERT_TRUE(comb);
    EXPECT_TRUE(comb->GetOneComb(2)->IsATypeOf(QelPointComb));
    EXPECT_NEAR((NormalAt(*comb, 1, 1) - (c0 ? floorNormal : bisector)).Norm(), 0.0, 1e-6) << c0;
    EXPECT_NEAR((NormalAt(*comb, 3, 0) - wallNormal).Norm(), 0.0, 1e-6) << c0;
  }
  Remove(collapsed);
}

// A closed loop that starts up the wall at the edge and comes back along the floor: the closing
// connection shares the bisector, unless it is C0 by the threshold or by its flag (the connection
// after the last curve).
TEST_F(ExtractCombOnCcvTest, ClosingConnectionSharesTheBisectorUnlessItIsC0) {
  QelCurve* curves[6] = {factory->CreatePLine(QelSurParam(0, 0), QelSurParam(8, 0), wall),
                         factory->CreatePLine(QelSurParam(8, 0), QelSurParam(8, 6), wall),
                         factory->CreatePLine(QelSurParam(8, 6), QelSurParam(0, 6), wall),
                         factory->CreatePLine(QelSurParam(10, 6), QelSurParam(0, 6), floor),
                         factory->CreatePLine(QelSurParam(0, 6), QelSurParam(0, 0), floor),
                         factory->CreatePLine(QelSurParam(0, 0), QelSurParam(10, 0), floor)};
  QelFrFCompositeCurve* loop = QelInternalCreateCompositeCurve(6, curves);
  loop->SetSoftwareConfiguration(config);
  loop->SetClosed(true);
  const QelMathVector bisector = (floorNormal + wallNormal).Normalized();
  enum class C0 { kDefault, kThreshold, kFlag };
  for (const C0 c0 : {C0::kDefault, C0::kThreshold, C0::kFlag}) {
    QelFrFExtractCombOnCcv extraction(factory, loop);
    extraction.SetVyrLevel(GetKqfVyrLevel());
    if (c0 == C0::kThreshold) extraction.SetC0AngleThreshold(std::numbers::pi / 4);
    if (c0 == C0::kFlag) extraction.SetRemoveC0Correction(5);
    extraction.Run();
    std::unique_ptr<QelFrFNormalMultiComb> comb(extraction.GetNormalMultiComb());
    ASSERT_TRUE(comb);
    EXPECT_TRUE(comb->IsClosed());
    const bool shared = c0 == C0::kDefault;
    EXPECT_NEAR((NormalAt(*comb, 1, 0) - (shared ? bisector : wallNormal)).Norm(), 0.0, 1e-6);
    EXPECT_NEAR((NormalAt(*comb, 6, 1) - (shared ? bisector : floorNormal)).Norm(), 0.0, 1e-6);
    // The inner connection down the wall onto the floor is smooth but for the threshold.
    const bool innerShared = c0 != C0::kThreshold;
    EXPECT_NEAR((NormalAt(*comb, 3, 1) - (innerShared ? bisector : wallNormal)).Norm(), 0.0, 1e-6);
    EXPECT_NEAR((NormalAt(*comb, 4, 0) - (innerShared ? bisector : floorNormal)).Norm(), 0.0, 1e-6);
  }
  Remove(loop);
}

// Every connection of a chain on one plane has parallel normals: the field is the plane normal,
// open or closed.
TEST_F(ExtractCombOnCcvTest, ChainOnOnePlaneKeepsItsNormal) {
  const QelSurParam corners[4] = {{0, 0}, {10, 0}, {10, 6}, {0, 6}};
  for (const int count : {2, 4}) {
    std::vector<QelCurve*> curves;
    for (int i = 0; i < count; ++i) {
      curves.push_back(factory->CreatePLine(corners[i], corners[(i + 1) % 4], floor));
    }
    QelFrFCompositeCurve* loop = QelInternalCreateCompositeCurve(count, curves.data());
    loop->SetSoftwareConfiguration(config);
    loop->SetClosed(count == 4);
    QelFrFExtractCombOnCcv extraction(factory, loop);
    extraction.SetVyrLevel(GetKqfVyrLevel());
    extraction.Run();
    std::unique_ptr<QelFrFNormalMultiComb> comb(extraction.GetNormalMultiComb());
    ASSERT_TRUE(comb);
    EXPECT_EQ(comb->IsClosed(), count == 4);
    for (int i = 1; i <= count; ++i) {
      for (const double ratio : {0.0, 0.41, 1.0}) {
        QelCrvLimits limits = curves[i - 1]->GetLimits();
        QelMathDirection normal;
        comb->EvalNormal(i, QelCrvParam(ratio, limits), normal);
        EXPECT_NEAR((normal - floorNormal).Norm(), 0.0, 1e-9) << count << " " << i;
      }
    }
    comb.reset();
    Remove(loop);
  }
}

// A rational quadratic p-curve on a rational cylinder patch far from the origin, whose (u, v)
// domain lies far from the origin too, then a line on a plane turned off the patch. The direction
// that the joint shares comes from the patch's normal and tangent there, which the older levels
// evaluate with other roundings. Run at a level, the extraction evaluates as its replay does,
// inside a hold of that level; left unheld it would evaluate at the newest, and its multi-comb
// would not give back the bits of its record.
TEST_F(ExtractCombOnCcvTest, EvaluatesAtTheLevelItIsGiven) {
  const QelMathPoint centre(2.1e4, -1.3e4, 7e3);
  const double radius = 50, height = 40, w = std::sqrt(0.5);
  QelMathGridOfPoints grid(3, 2);
  const QelMathPoint arc[3] = {centre + QelMathVector(radius, 0, 0),
                               centre + QelMathVector(radius, radius, 0),
                               centre + QelMathVector(0, radius, 0)};
  for (int i = 0; i < 3; ++i) {
    grid.SetPoint(arc[i], i, 0);
    grid.SetPoint(arc[i] + QelMathVector(0, 0, height), i, 1);
  }
  const double surfaceWeights[6] = {1, 1, w, w, 1, 1};
  QelSurface* patch = factory->CreateNurbsSurface(QelKnotVector::CreateOneArc(2, 1000.0, 1003.0),
                                                  QelKnotVector::CreateOneArc(1, -2000.0, -1995.0),
                                                  true, grid, surfaceWeights);
  const double weights[3] = {1, 3.7, 0.45};
  const double uv[6] = {1000.2, -1999.1, 1000.9, -1998.6, 1001.4, -1997.3};
  QelPNurbs* onPatch =
      factory->CreatePNurbs(QelKnotVector::CreateOneArc(2, 0.0, 1.0), true, uv, weights, patch);
  // It goes on across a plane through the joint that is turned off the patch's tangent plane.
  QelCrvEvalLocal end;
  onPatch->Eval(onPatch->CreateParam(1.0), QelCrvEvalCommand::EvalUpToFirstDerivative, end);
  const QelMathVector tangent = end.GetFirstDeriv().Normalized();
  const QelMathVector across = QelMathVector(0, 0, 1).Cross(tangent) + QelMathVector(0, 0, 0.6);
  QelPlane* turned = factory->CreatePlane(QelMathPlane(end.GetPoint(), tangent, across));
  QelCurve* curves[2] = {onPatch,
                         factory->CreatePLine(QelSurParam(0, 0), QelSurParam(30, 4), turned)};
  QelFrFCompositeCurve* cylindrical = QelInternalCreateCompositeCurve(2, curves);
  const int level = QelVyrVersionLevel_Spline_SmallShareFromItsDistance - 1;
  cylindrical->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));

  // The normals of the multi-comb at its ends and inside, read at the newest level.
  const auto extract = [&](std::optional<int> held) {
    std::optional<QelEvaluationsAtLevel> scope;
    if (held) scope.emplace(*held);
    QelFrFExtractCombOnCcv extraction(factory, cylindrical);
    extraction.SetVyrLevel(level);
    extraction.Run();
    scope.reset();
    std::unique_ptr<QelFrFNormalMultiComb> comb(extraction.GetNormalMultiComb());
    std::vector<double> read;
    for (int i = 1; i <= 2; ++i) {
      QelCrvParam start, finish;
      comb->GetOneCombExtremity(i, 0, start);
      comb->GetOneCombExtremity(i, 1, finish);
      for (const double ratio : {0.0, 0.37, 1.0}) {
        const double t = start.GetParam() + ratio * (finish.GetParam() - start.GetParam());
        QelMathDirection normal;
        comb->EvalNormal(i, QelCrvParam(t), normal);
        read.insert(read.end(), {normal.GetX(), normal.GetY(), normal.GetZ()});
      }
    }
    return read;
  };
  const std::vector<double> replayed = extract(level);
  // Else the fixture could not tell a held run from one left at the newest.
  ASSERT_NE(extract(GetKqfVyrLevel()), replayed);
  EXPECT_EQ(extract(std::nullopt), replayed);
  Remove(cylindrical);
}

}  // namespace
}  // namespace galvorn
