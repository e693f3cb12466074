#include "galvorn/comb/extract_comb_on_ccv.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "galvorn/comb/comb.h"
#include "galvorn/comb/normal_multi_comb.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/plane.h"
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

}  // namespace
}  // namespace galvorn
