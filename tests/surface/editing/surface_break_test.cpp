#include "galvorn/surface/editing/surface_break.h"

#include <cmath>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

class SurfaceBreakTest : public GeometryTest {
 protected:
  void SetUp() override {
    const double knots[] = {0, 0.25, 1};
    const int multiplicities[] = {4, 1, 4};
    const QelKnotVector cubic(3, 0, 3, knots, multiplicities);
    QelMathGridOfPoints poles(5, 5);
    for (int i = 0; i < 5; ++i) {
      for (int j = 0; j < 5; ++j) {
        poles.SetPoint(QelMathPoint(500 + 20 * i - j, 80 + 12 * j, std::sin(1.1 * i + 0.4 * j)), i,
                       j);
      }
    }
    surface = factory->CreateNurbsSurface(cubic, cubic, false, poles);
  }

  // Each piece equals the surface over its own rectangle, at 11 x 11 parameters.
  void ExpectPiece(const QelSurface* piece, double u0, double u1, double v0, double v1) const {
    ASSERT_NE(piece, nullptr);
    const QelSurLimits& limits = piece->GetLimits();
    EXPECT_NEAR(limits.GetULow(), u0, 1e-12);
    EXPECT_NEAR(limits.GetUHigh(), u1, 1e-12);
    EXPECT_NEAR(limits.GetVLow(), v0, 1e-12);
    EXPECT_NEAR(limits.GetVHigh(), v1, 1e-12);
    for (int i = 0; i <= 10; ++i) {
      for (int j = 0; j <= 10; ++j) {
        const QelSurParam param(u0 + (u1 - u0) * i / 10, v0 + (v1 - v0) * j / 10);
        EXPECT_THAT(piece->EvalPoint(param), IsNear(surface->EvalPoint(param), 1e-12));
      }
    }
  }

  QelNurbsSurface* surface = nullptr;
};

TEST_F(SurfaceBreakTest, PointBreakGivesFourPiecesInOrderAgainOnEachRun) {
  QelPointOnSurface* point = factory->CreatePointOnSurface(QelSurParam(0.6, 0.4), surface);
  ObjectCountCheck objects(factory, 1);  // the one piece taken
  QelBreakSurface* cut = QelPrivCreateBreakSurface(factory, config, point);
  ASSERT_EQ(cut->GetNumberOfSurfaces(), 4);
  cut->Run();  // the first pieces leave, the slots start afresh
  ASSERT_EQ(cut->GetNumberOfSurfaces(), 4);
  QelSurface* pieces[4] = {cut->GetSurface(), nullptr, nullptr, nullptr};
  ExpectPiece(pieces[0], 0, 0.6, 0, 0.4);
  ASSERT_TRUE(cut->NextSurface());
  pieces[1] = cut->GetSurface();
  pieces[2] = cut->GetSurface(2);
  pieces[3] = cut->GetSurface(3);
  ExpectPiece(pieces[1], 0, 0.6, 0.4, 1);
  ExpectPiece(pieces[2], 0.6, 1, 0, 0.4);
  ExpectPiece(pieces[3], 0.6, 1, 0.4, 1);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] { cut->GetSurface(4); }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] { cut->GetSurface(-1); }));
  EXPECT_TRUE(cut->NextSurface());
  EXPECT_TRUE(cut->NextSurface());
  EXPECT_FALSE(cut->NextSurface());
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] { cut->GetSurface(); }));
  for (QelSurface* piece : pieces) factory->Remove(piece);
  // The pieces taken are the caller's; of a new run's, those not taken leave with the operator.
  cut->Run();
  cut->GetSurface(2);
  Remove(cut);
}

TEST_F(SurfaceBreakTest, IsoBreakGivesTwoPiecesLowSideFirst) {
  for (QelIsoParameter iso : {QelIsoParameterU, QelIsoParameterV}) {
    const QelSurParam start = iso == QelIsoParameterU ? QelSurParam(0.6, 0) : QelSurParam(0, 0.3);
    const QelSurParam end = iso == QelIsoParameterU ? QelSurParam(0.6, 1) : QelSurParam(1, 0.3);
    QelPLine* line = factory->CreatePLine(start, end, surface);
    ObjectCountCheck objects(factory);
    QelListPtrQelPCurve curves;
    curves.Append(line);
    QelBreakSurface* cut = QelPrivCreateBreakSurface(factory, config, curves, QelSkillAdvanced);
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] { cut->GetSurface(); }));
    cut->Run();
    ASSERT_EQ(cut->GetNumberOfSurfaces(), 2);
    const QelSurface* low = cut->GetSurface(0);
    const QelSurface* high = cut->GetSurface(1);
    if (iso == QelIsoParameterU) {
      ExpectPiece(low, 0, 0.6, 0, 1);
      ExpectPiece(high, 0.6, 1, 0, 1);
    } else {
      ExpectPiece(low, 0, 1, 0, 0.3);
      ExpectPiece(high, 0, 1, 0.3, 1);
    }
    factory->Remove(low);
    factory->Remove(high);
    Remove(cut);
  }
}

TEST_F(SurfaceBreakTest, BadInputIsRefusedWithItsName) {
  QelSurface* plane = sample_surfaces::Plane(*factory);
  QelPointOnSurface* onPlane = factory->CreatePointOnSurface(QelSurParam(1, 2), plane);
  ObjectCountCheck objects(factory);
  auto named = [&](const char* name, auto action) {
    try {
      action();
      ADD_FAILURE() << "raised nothing for " << name;
    } catch (const QelFrFOpeInputError& error) {
      EXPECT_EQ(error.GetId(), 0x20003u);
      EXPECT_STREQ(error.GetParameter(1), "QelBreakSurface");
      EXPECT_STREQ(error.GetParameter(2), name);
    }
  };
  QelListPtrQelPCurve none;
  named("Pas de Pcurves!!", [&] { QelPrivCreateBreakSurface(factory, config, none); });
  named("QelPointOnSurface", [&] {
    QelPrivCreateBreakSurface(factory, config, static_cast<QelPointOnSurface*>(nullptr));
  });
  named("QelNurbsSurface", [&] { QelPrivCreateBreakSurface(factory, config, onPlane); });
}

}  // namespace
}  // namespace galvorn
