/*
 * Breaks NURBS surfaces at a point, along isoparametric lines and along slanted curves, and checks
 * the pieces by evaluating them against known geometry. One fixture supplies a wavy bicubic, the
 * other a bicubic of a plane, on which distances to the cut and the borders have closed formulas.
 * Creation with QelSkillAdvanced leaves the run to the caller, so settings go in between creation
 * and Run; without it the pieces exist at once. The last tests replay recorded breaks and feed
 * hand-written streams to the loader.
 */
#include "galvorn/surface/editing/surface_break.h"

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"
#include "surface/editing/surface_break_cx2.h"

namespace galvorn {
namespace {

class SurfaceBreakTest : public GeometryTest {
 protected:
  void SetUp() override {
    // The multiplicities sum to 9, which for degree 3 means 9 - 3 - 1 = 5 poles a direction, the
    // size of the grid. The straight cuts at 0.3, 0.4 and 0.6 fall inside the arc from 0.25 to 1,
    // not on a knot.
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
    // A fatal assertion in a helper returns from the helper alone: the test itself goes on with
    // its next statement.
    ASSERT_NE(piece, nullptr);
    const QelSurLimits& limits = piece->GetLimits();
    EXPECT_NEAR(limits.GetULow(), u0, 1e-12);
    EXPECT_NEAR(limits.GetUHigh(), u1, 1e-12);
    EXPECT_NEAR(limits.GetVLow(), v0, 1e-12);
    EXPECT_NEAR(limits.GetVHigh(), v1, 1e-12);
    for (int i = 0; i <= 10; ++i) {
      for (int j = 0; j <= 10; ++j) {
        // The same parameter goes to the piece and to the whole surface, since these breaks keep
        // the parametrisation: for u from 0.6 to 1, i = 5 gives 0.8 on both.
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
  // The u side counts first, then the v side: slot = 2 * (high u) + (high v). Slot 1 is therefore
  // low u with high v, and slot 2 high u with low v.
  QelSurface* pieces[4] = {cut->GetSurface(), nullptr, nullptr, nullptr};
  ExpectPiece(pieces[0], 0, 0.6, 0, 0.4);
  // NextSurface moves the cursor that GetSurface without an index reads; reading by index leaves
  // it alone. The reads of slots 2 and 3 below do not advance it from slot 1, so two more steps
  // succeed, and the third runs past slot 3, answers false and leaves GetSurface() to raise.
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
  // Reading a slot is enough to pass its piece to the caller. This one outlives the operator and
  // is the one object the count allows; slots 0, 1 and 3 go with the operator.
  cut->GetSurface(2);
  Remove(cut);
}

TEST_F(SurfaceBreakTest, IsoBreakGivesTwoPiecesLowSideFirst) {
  for (QelIsoParameter iso : {QelIsoParameterU, QelIsoParameterV}) {
    const QelSurParam start = iso == QelIsoParameterU ? QelSurParam(0.6, 0) : QelSurParam(0, 0.3);
    const QelSurParam end = iso == QelIsoParameterU ? QelSurParam(0.6, 1) : QelSurParam(1, 0.3);
    QelPLine* line = factory->CreatePLine(start, end, surface);
    // The count starts once the line exists, so the line is not part of it. No allowance is given:
    // both pieces and the operator must be gone when the loop body ends.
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
  // Checks the code, the operator's name and the name of the refused input. An action that returns
  // normally counts as a failure.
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

// A bicubic of the plane z = 0.1 x + 0.2 y + 5, with x = 1000 + 100 u and y = 60 v: its poles
// stand at the Greville abscissae of knots 0, 0.25, 1, so the map is linear.
class CurveBreakTest : public GeometryTest {
 protected:
  void SetUp() override {
    const double knots[] = {0, 0.25, 1};
    const int multiplicities[] = {4, 1, 4};
    const QelKnotVector cubic(3, 0, 3, knots, multiplicities);
    // Each value is the mean of three successive knots, taken after the first of 0, 0, 0, 0, 0.25,
    // 1, 1, 1, 1. The third is (0 + 0.25 + 1) / 3, which puts its poles at x = 1041.67. Other
    // knots need other values here, or the map is no longer linear and the distance formulas fail.
    const double greville[] = {0, 0.25 / 3, 1.25 / 3, 2.25 / 3, 1};
    QelMathGridOfPoints poles(5, 5);
    for (int i = 0; i < 5; ++i) {
      for (int j = 0; j < 5; ++j) {
        const double x = 1000 + 100 * greville[i], y = 60 * greville[j];
        poles.SetPoint(QelMathPoint(x, y, 0.1 * x + 0.2 * y + 5), i, j);
      }
    }
    support = factory->CreateNurbsSurface(cubic, cubic, false, poles);
  }

  static double OffPlane(const QelMathPoint& p) {
    // The plane's normal (0.1, 0.2, -1) has length sqrt(0.01 + 0.04 + 1) = sqrt(1.05), which turns
    // the error in z into a distance.
    return std::abs(p.GetZ() - (0.1 * p.GetX() + 0.2 * p.GetY() + 5)) / std::sqrt(1.05);
  }

  QelNurbsSurface* support = nullptr;
};

// The distance of a point to the image of the line v = 0.2 + 0.5 u.
double OffTheCut(const QelMathPoint& p) {
  // At u = 0 the line has v = 0.2, so y = 12 and z = 100 + 2.4 + 5 = 107.4. At u = 1 it has v =
  // 0.7, so y = 42, and the step is (100, 30, 10 + 6 = 16).
  const QelMathPoint a(1000, 12, 0.1 * 1000 + 0.2 * 12 + 5);
  const QelMathVector d = QelMathVector(100, 30, 16).Normalized();
  const QelMathVector ap = p - a;
  // Taking off the part along d, which must have unit length, leaves the perpendicular part. The
  // line has no ends here, so a shift along the cut does not show; the checks on x cover that.
  return (ap - d * ap.Dot(d)).Norm();
}

// Mode 1 reuses the support's knots.
class CurveBreakModeTest : public CurveBreakTest, public testing::WithParamInterface<int> {};

TEST_P(CurveBreakModeTest, PiecesFollowTheCutAndTheBorders) {
  QelPLine* line =
      factory->CreatePLine(support->CreateParam(0, 0.2), support->CreateParam(1, 0.7), support);
  // Two pieces are taken and not removed, so two objects may remain. Declared before the operator,
  // the check is destroyed after it, when the operator has already let go of its own objects.
  ObjectCountCheck objects(factory, 2);
  QelListPtrQelPCurve curves;
  curves.Append(line);
  const std::unique_ptr<QelBreakSurface> cut(
      QelPrivCreateBreakSurface(factory, config, curves, QelSkillAdvanced));
  cut->SetTolerance(1e-3);
  cut->SetApproxMode(GetParam());
  cut->Run();
  ASSERT_EQ(cut->GetNumberOfSurfaces(), 2);
  for (int side = 0; side < 2; ++side) {
    const QelSurface* piece = cut->GetSurface(side);
    ASSERT_NE(piece, nullptr);
    const QelSurLimits& limits = piece->GetLimits();
    // Side 0 lies below the cut, so the cut is its high v border and the support's edge y = 0 its
    // low one. Side 1 has them the other way round, with the edge y = 60.
    const double cutV = side == 0 ? limits.GetVHigh() : limits.GetVLow();
    const double borderY = side == 0 ? 0 : 60;
    const double borderV = side == 0 ? limits.GetVLow() : limits.GetVHigh();
    for (int i = 0; i <= 20; ++i) {
      // Samples are spread over the piece's own limits and only places in space are compared, so a
      // fitted piece may have parameters other than the support's.
      const double u = limits.GetULow() + (limits.GetUHigh() - limits.GetULow()) * i / 20;
      const double v = limits.GetVLow() + (limits.GetVHigh() - limits.GetVLow()) * i / 20;
      EXPECT_LT(OffTheCut(piece->EvalPoint(piece->CreateParam(u, cutV))), 1e-3) << side << " " << u;
      EXPECT_NEAR(piece->EvalPoint(piece->CreateParam(u, borderV)).GetY(), borderY, 1e-3);
      EXPECT_NEAR(piece->EvalPoint(piece->CreateParam(limits.GetULow(), v)).GetX(), 1000, 1e-3);
      EXPECT_NEAR(piece->EvalPoint(piece->CreateParam(limits.GetUHigh(), v)).GetX(), 1100, 1e-3);
      for (int j = 0; j <= 20; ++j) {
        const double w = limits.GetVLow() + (limits.GetVHigh() - limits.GetVLow()) * j / 20;
        EXPECT_LT(OffPlane(piece->EvalPoint(piece->CreateParam(u, w))), 1e-3);
      }
    }
  }
}

// Both modes face the same bounds, so reusing the support's knots may not cost accuracy beyond the
// tolerance.
INSTANTIATE_TEST_SUITE_P(ApproxModes, CurveBreakModeTest, testing::Values(0, 1));

// Only the side asked for is made; the second slot stays, empty.
TEST_F(CurveBreakTest, OneSideFillsTheFirstSlot) {
  QelPLine* line =
      factory->CreatePLine(support->CreateParam(0.1, 0), support->CreateParam(0.8, 1), support);
  ObjectCountCheck objects(factory);
  QelListPtrQelPCurve curves;
  curves.Append(line);
  const std::unique_ptr<QelBreakSurface> cut(
      QelPrivCreateBreakSurface(factory, config, curves, QelSkillAdvanced));
  // With 2 the high side alone is made, and it lands in slot 0, although a break that keeps both
  // sides puts it in slot 1. The number of slots still reads 2, so a caller has to test the pieces
  // for null.
  cut->SetNoKeepMin(2);
  cut->Run();
  ASSERT_EQ(cut->GetNumberOfSurfaces(), 2);
  const QelSurface* high = cut->GetSurface(0);
  ASSERT_NE(high, nullptr);
  EXPECT_EQ(cut->GetSurface(1), nullptr);
  // The cut runs along v here: the high side lies at large u.
  const QelSurLimits& limits = high->GetLimits();
  // Along the cut x runs from 1010 to 1080, so reaching x = 1100 tells the high side from the low
  // one.
  EXPECT_NEAR(high->EvalPoint(high->CreateParam(limits.GetUHigh(), limits.GetVLow())).GetX(), 1100,
              1e-3);
  factory->Remove(high);
}

// A cut that turns back raises, and the curve gets back the limits it had.
TEST_F(CurveBreakTest, CurveThatTurnsBackRaisesAndKeepsItsLimits) {
  // On this arc u = 0.5 + 0.4 cos t: about 0.83 at t = -0.6, 0.9 at t = 0, 0.1 at t = pi and about
  // 0.13 at t = 3.5, so u changes direction twice. Both ends have v below 0, so the arc enters and
  // leaves through the same border.
  QelPCircle* arc = factory->CreatePCircle(0.4, support->CreateParam(0.5, 0.1), -0.6, 3.5, support);
  // Held as a copy: a reference could follow the arc's limits, and the comparison after Run would
  // then prove nothing.
  const QelCrvLimits before = arc->GetLimits();
  ObjectCountCheck objects(factory);
  QelListPtrQelPCurve curves;
  curves.Append(arc);
  const std::unique_ptr<QelBreakSurface> cut(
      QelPrivCreateBreakSurface(factory, config, curves, QelSkillAdvanced));
  cut->SetPCurveLimits(before);
  try {
    cut->Run();
    ADD_FAILURE() << "a cut that turns back was fitted";
  } catch (const QelFrFOpeInputError& error) {
    EXPECT_EQ(error.GetId(), 0x20003u);
    EXPECT_STREQ(error.GetParameter(2), "PCurve non traversante ");
  }
  EXPECT_EQ(arc->GetLimits().GetLowValue(), before.GetLowValue());
  EXPECT_EQ(arc->GetLimits().GetHighValue(), before.GetHighValue());
}

// Each side keeps its own relaxation, through the handle as well.
TEST_F(CurveBreakTest, TangencyRelaxedKeepsEachSide) {
  QelPLine* line =
      factory->CreatePLine(support->CreateParam(0, 0.2), support->CreateParam(1, 0.7), support);
  QelListPtrQelPCurve curves;
  curves.Append(line);
  std::unique_ptr<QelBreakSurface> cut(
      QelPrivCreateBreakSurface(factory, config, curves, QelSkillAdvanced));
  // The two values differ, so a setter that exchanged the sides or kept one flag for both would
  // show in the dump.
  cut->SetTangencyRelaxed(0, 1);
  // The released implementation needs an owner of its own, while cut still owns the handle.
  // Declared later, the implementation is destroyed first.
  const std::unique_ptr<QelBreakSurfaceCx2> implementation(
      static_cast<QelBreakSurfaceHandle&>(*cut).ReleaseImplementation());
  std::ostringstream text;
  QelVyrOutput output(&text);
  implementation->Dump(output);
  EXPECT_NE(text.str().find("_LowSideTangencyRelaxed :: 0"), std::string::npos);
  EXPECT_NE(text.str().find("_HighSideTangencyRelaxed :: 1"), std::string::npos);
}

// ---- Record and replay ----

// Replays a record and gives the pieces of the replayed run to the check.
template <class Check>
void ReplayPieces(const QelVyrRecord& record, Check check) {
  // The replayer lives only in this function, so the operator it loaded goes to a callback instead
  // of being returned.
  QelVyrReplayer replayer(record);
  QelVyrOperator* op = replayer.Load();
  ASSERT_NE(op, nullptr);
  QelVyrOutput silent;
  replayer.Run(silent);
  ASSERT_EQ(replayer.GetError(), nullptr);
  check(op);
}

TEST_F(SurfaceBreakTest, PointAndCurveBreaksReplayWithEqualPieces) {
  QelPointOnSurface* point = factory->CreatePointOnSurface(QelSurParam(0.6, 0.4), surface);
  QelPLine* line =
      factory->CreatePLine(surface->CreateParam(0, 0.2), surface->CreateParam(1, 0.7), surface);
  QelListPtrQelPCurve curves;
  curves.Append(line);
  // Recording spans both creations and the last Run; the point break runs during its creation. The
  // records keep the order of creation: 0 for the point, 1 for the curve.
  QelVyrReplayRecord::Start();
  const std::unique_ptr<QelBreakSurface> atPoint(QelPrivCreateBreakSurface(factory, config, point));
  const std::unique_ptr<QelBreakSurface> along(
      QelPrivCreateBreakSurface(factory, config, curves, QelSkillAdvanced));
  along->SetTolerance(0.01);
  along->SetTangencyRelaxed(1, 0);
  along->Run();
  const std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  ASSERT_EQ(records.size(), 2u);
  QelBreakSurface* originals[] = {atPoint.get(), along.get()};
  for (int r = 0; r < 2; ++r) {
    ReplayPieces(records[r], [&](QelVyrOperator* op) {
      std::ostringstream text;
      QelVyrOutput output(&text);
      op->Dump(output);
      EXPECT_NE(text.str().find(r == 0 ? "KindOfBreak_Pt1_Iso2_PCurve3 :: 1"
                                       : "KindOfBreak_Pt1_Iso2_PCurve3 :: 3"),
                std::string::npos);
      // The low flag was set on the curve break alone, so it must show for record 1 and be absent
      // for record 0.
      EXPECT_EQ(text.str().find("_LowSideTangencyRelaxed :: 1") != std::string::npos, r == 1);
      auto* replayed = dynamic_cast<QelBreakSurfaceCx2*>(op);
      ASSERT_NE(replayed, nullptr);
      const int count = originals[r]->GetNumberOfSurfaces();
      ASSERT_EQ(replayed->GetNumberOfSurfaces(), count);
      for (int k = 0; k < count; ++k) {
        const QelSurface* original = originals[r]->GetSurface(k);
        const QelSurface* again = replayed->GetSurface(k);
        ASSERT_NE(again, nullptr);
        const QelSurLimits& limits = original->GetLimits();
        for (int i = 0; i <= 10; ++i) {
          for (int j = 0; j <= 10; ++j) {
            const QelSurParam at(i / 10.0, j / 10.0, limits);
            // The curve break is fitted to 0.01 only, yet the bound is 1e-12: the replay repeats
            // the same computation and is compared with the fitted piece, not with the surface.
            EXPECT_THAT(again->EvalPoint(again->CreateParam(at.GetU(), at.GetV())),
                        IsNear(original->EvalPoint(at), 1e-12));
          }
        }
      }
    });
  }
}

TEST_F(SurfaceBreakTest, LoaderRefusesBadKindsCountsAndGeometries) {
  QelPointOnSurface* point = factory->CreatePointOnSurface(QelSurParam(0.6, 0.4), surface);
  QelPLine* line =
      factory->CreatePLine(surface->CreateParam(0, 0.2), surface->CreateParam(1, 0.7), surface);
  // Writes the fields in the order the loader reads them. Kind and count go in as given, even
  // against the block: for a count of 0 or 30000 it still holds one geometry.
  auto record = [&](short kind, short count, const QelGeometry* geometry) {
    QelVyrStream stream;
    QelExtVyrReplay::StreamConfig(nullptr, stream);
    stream.WriteShort(0, "_StreamLevel");
    stream.WriteShort(kind, "_KindOfBreak");
    stream.WriteShort(count, "NumberOfGeo");
    // A count of 2 repeats the geometry, as a record may.
    const std::vector<const QelGeometry*> block(count == 2 ? 2 : 1, geometry);
    stream.WriteGeometryBlock(block, "Input Curve");
    stream.WriteLong(0, "_ClassA_Option");
    stream.WriteDouble(0.03, "_Tol");
    stream.WriteLong(0, "_NoKeepMin");
    stream.WriteLong(0, "_DeltaDegree");
    for (int k = 0; k < 4; ++k) stream.WriteShort(0, "");
    return stream.GetBytes();
  };
  struct Case {
    short kind, count;
    const QelGeometry* geometry;
    bool loads;
  };
  // On a plane the creators would raise: the loader answers null instead.
  QelSurface* plane = sample_surfaces::Plane(*factory);
  QelPointOnSurface* onPlane = factory->CreatePointOnSurface(QelSurParam(1, 2), plane);
  QelPLine* lineOnPlane =
      factory->CreatePLine(plane->CreateParam(0, 0), plane->CreateParam(1, 2), plane);
  // Kinds 0 and 4 lie just outside the range 1 to 3. Kind 1 needs a single point and kind 3 at
  // least one curve, each on a NURBS surface; the last row shows that a curve break may hold two.
  const Case cases[] = {
      {1, 1, point, true},     {3, 1, line, true},         {0, 1, point, false},
      {4, 1, line, false},     {1, 2, point, false},       {3, 0, line, false},
      {3, 30000, line, false}, {1, 1, line, false},        {3, 1, point, false},
      {1, 1, onPlane, false},  {3, 1, lineOnPlane, false}, {3, 2, lineOnPlane, false},
      {3, 2, line, true}};
  for (const Case& c : cases) {
    QelVyrStream reader(record(c.kind, c.count, c.geometry));
    std::unique_ptr<QelVyrOperator> op(QelLoadQelBreakSurface(reader, 0, 0));
    EXPECT_EQ(op != nullptr, c.loads) << c.kind << " " << c.count;
  }
}

}  // namespace
}  // namespace galvorn
