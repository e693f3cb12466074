#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/fillet_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/builders.h"
#include "galvorn/platform/topology/cells.h"
#include "galvorn/surface/fillet/fillet_utilities.h"
#include "galvorn/surface/fillet/topological_utilities.h"
#include "support/fillets.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class BordersTest : public GeometryTest {
 protected:
  QelFilletSurface* Planes(const char* name = "planes, canonical") {
    for (const sample_fillets::Sample& sample : sample_fillets::AllFillets(*factory)) {
      if (sample.name == name) return sample.fillet;
    }
    return nullptr;
  }
};

TEST_F(BordersTest, ArcBordersBoundTheFace) {
  // The rolling fillet, whose maximal limits are those of its face, and the canonical ones, whose
  // maximal limits are those of their cylinder, torus or cone: each border runs along the side of
  // the face, from corner to corner, measured in space against the surface within the face.
  for (const char* name :
       {"planes, rolling", "planes, canonical", "torus, canonical", "cone, canonical"}) {
    SCOPED_TRACE(name);
    QelFilletSurface* fillet = Planes(name);
    ASSERT_TRUE(fillet);
    const QelSurLimits face = fillet->GetLimits();
    struct Case {
      QelIsoParameter iso;
      int side;
      QelSurParam from, to;  // the corners of the face the border joins, as relative positions
    };
    for (const Case& c : {Case{QelIsoParameterV, 1, {1, 0, face}, {1, 1, face}},
                          Case{QelIsoParameterV, 0, {0, 0, face}, {0, 1, face}},
                          Case{QelIsoParameterU, 1, {0, 1, face}, {1, 1, face}},
                          Case{QelIsoParameterU, 0, {0, 0, face}, {1, 0, face}}}) {
      SCOPED_TRACE(testing::Message() << "iso " << c.iso << " side " << c.side);
      QelPLine* line = nullptr;
      ASSERT_EQ(QelFrFFSFilletUtilities::ExtractArcBorder(factory, fillet, c.iso, c.side, line),
                QelFrFFSError::NoError);
      ASSERT_TRUE(line);
      QelTemporary<QelPLine> border(line);
      const QelCrvLimits limits = line->GetLimits();
      EXPECT_LT(line->EvalPoint(limits.GetLow()).DistanceTo(fillet->EvalPoint(c.from)), 1e-9);
      EXPECT_LT(line->EvalPoint(limits.GetHigh()).DistanceTo(fillet->EvalPoint(c.to)), 1e-9);
      for (double t : {0.25, 0.5, 0.8}) {
        const double u = c.from.GetU() + t * (c.to.GetU() - c.from.GetU());
        const double v = c.from.GetV() + t * (c.to.GetV() - c.from.GetV());
        EXPECT_LT(line->EvalPoint(QelCrvParam(t, limits))
                      .DistanceTo(fillet->EvalPoint(QelSurParam(u, v, face.GetReference()))),
                  1e-9)
            << t;
      }
    }
  }
  QelPLine* line = nullptr;
  EXPECT_EQ(QelFrFFSFilletUtilities::ExtractArcBorder(nullptr, Planes(), QelIsoParameterU, 0, line),
            QelFrFFSError::GeometryFailed);
}

TEST_F(BordersTest, FindsTheTracesOfAFilletFaceAndPlacesPointsOnFaces) {
  QelFilletSurface* fillet = Planes();
  ASSERT_TRUE(fillet);
  auto* floor = dynamic_cast<QelSurface*>(fillet->GetSupport(0));
  auto* wall = dynamic_cast<QelSurface*>(fillet->GetSupport(1));
  QelBody* body = QelCreateFaceBody(factory, fillet, fillet->GetLimits());
  QelFace* face = QelFrFFSTopologicalUtilities::GetIthFaceFromBody(body, 1);
  ASSERT_TRUE(face);

  QelSurParam low, high;
  QelIsoParameter iso = QelIsoParameterNone;
  int sense = 0, sideFlag = -1;
  QelFrFFSFilletUtilities::GetFilletLimitation(factory, config, face, floor, nullptr, wall, nullptr,
                                               low, high, iso, sense, sideFlag, 0.001);
  // The spine runs along v: the traces run in v.
  EXPECT_EQ(iso, QelIsoParameterU);
  EXPECT_EQ(std::abs(sense), 1);
  const QelSurLimits& box = face->Get2DBoundingBox();
  EXPECT_NEAR(std::min(low.GetV(), high.GetV()), box.GetVLow(), 1e-9);
  EXPECT_NEAR(std::max(low.GetV(), high.GetV()), box.GetVHigh(), 1e-9);

  // A point of the floor away from the fillet, and one far from everything.
  QelBody* floorBody = QelCreateFaceBody(factory, floor, floor->GetLimits());
  QelListPtrQelFace floors = {QelFrFFSTopologicalUtilities::GetIthFaceFromBody(floorBody, 1)};
  const QelSurParam inside(0.5, 0.5, floor->GetLimits());
  int code = 0;
  EXPECT_EQ(QelFrFFSFilletUtilities::PositionPtGeoFace(factory, config, floor->EvalPoint(inside),
                                                       floors, 0.001, code),
            1);
  EXPECT_EQ(code, 2);
  QelMathVector normal;
  floor->EvalNormal(inside, normal);
  EXPECT_EQ(QelFrFFSFilletUtilities::PositionPtGeoFace(
                factory, config, floor->EvalPoint(inside) + 5 * normal, floors, 0.001, code),
            0);
  EXPECT_EQ(code, 1);
}

TEST_F(BordersTest, TraceLinesCoverTheStretchOfTheTraces) {
  QelFilletSurface* fillet = Planes();
  ASSERT_TRUE(fillet);
  auto* trace0 = dynamic_cast<QelPCurve*>(fillet->GetTrace(0));
  auto* trace1 = dynamic_cast<QelPCurve*>(fillet->GetTrace(1));
  ASSERT_TRUE(trace0 && trace1);
  ObjectCountCheck count(factory, 0);
  QelPLine *line1 = nullptr, *line2 = nullptr;
  ASSERT_EQ(QelFrFFSFilletUtilities::ExtractTraceCurves(
                factory, config, fillet, nullptr, QelIsoParameterU, trace0, trace1, line1, line2),
            QelFrFFSError::NoError);
  QelTemporary<QelPLine> first(line1), second(line2);
  for (QelPLine* line : {line1, line2}) {
    const QelCrvLimits limits = line->GetLimits();
    for (const QelCrvParam& end : {limits.GetLow(), limits.GetHigh()}) {
      const QelMathPoint p = line->EvalPoint(end);
      const double nearest = std::min({p.DistanceTo(trace0->EvalPoint(trace0->GetStartLimit())),
                                       p.DistanceTo(trace0->EvalPoint(trace0->GetEndLimit())),
                                       p.DistanceTo(trace1->EvalPoint(trace1->GetStartLimit())),
                                       p.DistanceTo(trace1->EvalPoint(trace1->GetEndLimit()))});
      EXPECT_LT(nearest, 1e-6);
    }
  }
}

TEST_F(BordersTest, TrimsAFaceAtEitherEndOfItsSpine) {
  // The rolling fillet, whose maximal limits are those of its face, and the canonical ones, whose
  // maximal limits are those of their cylinder, torus or cone: the face spans the current limits.
  for (const char* name :
       {"planes, rolling", "planes, canonical", "torus, canonical", "cone, canonical"}) {
    SCOPED_TRACE(name);
    QelFilletSurface* fillet = Planes(name);
    ASSERT_TRUE(fillet);
    QelBody* body = QelCreateFaceBody(factory, fillet, fillet->GetLimits());
    QelFace* face = QelFrFFSTopologicalUtilities::GetIthFaceFromBody(body, 1);
    ASSERT_TRUE(face);
    const QelSurLimits limitsOfFace = fillet->GetLimits();
    // Side 1 trims at low v, side 0 at high v, along the whole of u.
    for (int side : {0, 1}) {
      SCOPED_TRACE(side);
      ObjectCountCheck count(factory, 0);  // the trim curve is removed below
      QelPCurve* trim = nullptr;
      QelCrvLimits limits;
      int orientation = 0;
      QelTraceCapture quiet;
      ASSERT_EQ(
          QelFrFFSFilletUtilities::ExtractTrimCurve(factory, config, face, fillet, QelIsoParameterU,
                                                    side, trim, limits, orientation, 0.001),
          QelFrFFSError::NoError);
      ASSERT_TRUE(trim);
      EXPECT_EQ(std::abs(orientation), 1);
      const double v = side == 1 ? limitsOfFace.GetVLow() : limitsOfFace.GetVHigh();
      double lowU = 1e300, highU = -1e300;
      for (double t : {0.0, 0.3, 1.0}) {
        const QelSurParam on = trim->EvalSurParam(QelCrvParam(t, limits));
        // In space, the trim runs on the border of the face at that end.
        const QelMathPoint border = fillet->EvalPoint(QelSurParam(on.GetU(), v));
        EXPECT_LT(trim->EvalPoint(QelCrvParam(t, limits)).DistanceTo(border), 1e-6) << t;
        EXPECT_NEAR(on.GetV(), v, 1e-6) << t;
        lowU = std::min(lowU, on.GetU()), highU = std::max(highU, on.GetU());
      }
      EXPECT_NEAR(lowU, limitsOfFace.GetULow(), 1e-6);
      EXPECT_NEAR(highU, limitsOfFace.GetUHigh(), 1e-6);
      factory->Remove(trim);
    }
  }
  QelFilletSurface* fillet = Planes("planes, rolling");
  QelBody* body = QelCreateFaceBody(factory, fillet, fillet->GetLimits());
  QelFace* face = QelFrFFSTopologicalUtilities::GetIthFaceFromBody(body, 1);
  // No border crosses the surface in the other direction within the tolerance.
  ObjectCountCheck count(factory, 0);
  QelPCurve* trim = nullptr;
  QelCrvLimits limits;
  int orientation = 0;
  EXPECT_EQ(
      QelFrFFSFilletUtilities::ExtractTrimCurve(factory, config, face, fillet, QelIsoParameterNone,
                                                1, trim, limits, orientation, 0.001),
      QelFrFFSError::NoError);
  EXPECT_EQ(trim, nullptr);
  EXPECT_EQ(
      QelFrFFSFilletUtilities::ExtractTrimCurve(factory, config, nullptr, fillet, QelIsoParameterU,
                                                1, trim, limits, orientation, 0.001),
      QelFrFFSError::GeometryFailed);
}

TEST_F(BordersTest, FindsTheEndsOfTheTracesOnTheSupportFaces) {
  QelFilletSurface* fillet = Planes();
  ASSERT_TRUE(fillet);
  auto* floor = dynamic_cast<QelSurface*>(fillet->GetSupport(0));
  auto* wall = dynamic_cast<QelSurface*>(fillet->GetSupport(1));
  QelBody* body = QelCreateFaceBody(factory, fillet, fillet->GetLimits());
  QelFace* face = QelFrFFSTopologicalUtilities::GetIthFaceFromBody(body, 1);
  QelBody* floorBody = QelCreateFaceBody(factory, floor, floor->GetLimits());
  QelBody* wallBody = QelCreateFaceBody(factory, wall, wall->GetLimits());
  const QelListPtrQelFace floors = {QelFrFFSTopologicalUtilities::GetIthFaceFromBody(floorBody, 1)};
  const QelListPtrQelFace walls = {QelFrFFSTopologicalUtilities::GetIthFaceFromBody(wallBody, 1)};
  ASSERT_TRUE(face && floors[1] && walls[1]);

  ObjectCountCheck count(factory, 0);
  QelSurParam ends[4];
  ASSERT_EQ(QelFrFFSFilletUtilities::ExtractTrimTraces(factory, config, floors, walls, face, fillet,
                                                       QelIsoParameterU, 0.001, ends),
            QelFrFFSError::NoError);
  // Slots 0 and 2 are the ends of the trace on the floor, 1 and 3 those on the wall; each pair
  // spans the spine.
  for (int k = 0; k < 4; ++k) {
    const QelMathPoint point = fillet->EvalPoint(ends[k]);
    QelSurface* support = k % 2 == 0 ? floor : wall;
    const QelSurParam foot(0.5, 0.5, support->GetLimits());
    QelMathVector normal;
    support->EvalNormal(foot, normal);
    EXPECT_LT(std::fabs((point - support->EvalPoint(foot)).Dot(normal)), 1e-6) << k;
  }
  const QelSurLimits& box = face->Get2DBoundingBox();
  EXPECT_NEAR(std::fabs(ends[0].GetV() - ends[2].GetV()), box.GetVHigh() - box.GetVLow(), 1e-6);
  EXPECT_NEAR(std::fabs(ends[1].GetV() - ends[3].GetV()), box.GetVHigh() - box.GetVLow(), 1e-6);

  // One list holding both supports: the traces lie on both lists.
  const QelListPtrQelFace both = {floors[1], walls[1]};
  EXPECT_EQ(QelFrFFSFilletUtilities::ExtractTrimTraces(factory, config, both, both, face, fillet,
                                                       QelIsoParameterU, 0.001, ends),
            QelFrFFSError::GeometryFailed);
}

TEST_F(BordersTest, RelevantLimitsHoldTheTraceAndSnapNearZeroToZero) {
  QelFilletSurface* fillet = Planes();
  ASSERT_TRUE(fillet);
  auto* floor = dynamic_cast<QelSurface*>(fillet->GetSupport(0));
  auto* wall = dynamic_cast<QelSurface*>(fillet->GetSupport(1));
  auto* trace = dynamic_cast<QelPCurve*>(fillet->GetTrace(0));
  ASSERT_TRUE(floor && wall && trace && trace->GetSupport() == floor);
  // The floor trace starts at u = 0 up to rounding; the floor is cut to a box that holds the
  // trace but for that rounding.
  const QelSurLimits box = trace->GetUVBox();
  ASSERT_LT(std::fabs(box.GetULow()), 1e-12);
  const QelSurLimits cut(0, box.GetVLow() - 1, box.GetUHigh() + 1, box.GetVHigh() + 1);
  const QelSurLimits before = floor->GetLimits();
  floor->SetLimits(cut);
  QelSurLimits limits;
  QelTraceCapture capture;
  QelFrFFSFilletUtilities::GetRelevantLimits(config, floor, wall, fillet, limits);
  floor->SetLimits(before);
  EXPECT_EQ(limits.GetULow(), 0.0);
  EXPECT_EQ(limits.GetVLow(), cut.GetVLow());
  EXPECT_EQ(limits.GetUHigh(), cut.GetUHigh());
  EXPECT_EQ(limits.GetVHigh(), cut.GetVHigh());
  EXPECT_EQ(capture.GetText().find(" GetRelevantLimits, umin : ") != std::string::npos,
            box.GetULow() != 0);

  // The supports exchanged take the wall's trace; a support of neither side keeps its maximal
  // limits.
  QelFrFFSFilletUtilities::GetRelevantLimits(config, wall, floor, fillet, limits);
  const QelSurLimits wallBox = dynamic_cast<QelPCurve*>(fillet->GetTrace(1))->GetUVBox();
  EXPECT_TRUE(limits.IsContaining(wallBox, 1e-9));
  QelFrFFSFilletUtilities::GetRelevantLimits(config, wall, wall, fillet, limits);
  EXPECT_EQ(limits.GetULow(), wall->GetMaxLimits().GetULow());
}

TEST_F(BordersTest, TheTracesOfEverySampleRunAlongItsSpine) {
  // The samples run their spines along u or along v; the traces follow them either way.
  for (const sample_fillets::Sample& sample : sample_fillets::AllFillets(*factory)) {
    SCOPED_TRACE(sample.name);
    QelFilletSurface* fillet = sample.fillet;
    auto* support0 = dynamic_cast<QelSurface*>(fillet->GetSupport(0));
    auto* support1 = dynamic_cast<QelSurface*>(fillet->GetSupport(1));
    QelBody* body = QelCreateFaceBody(factory, fillet, fillet->GetLimits());
    QelFace* face = QelFrFFSTopologicalUtilities::GetIthFaceFromBody(body, 1);
    ASSERT_TRUE(face && support0 && support1);
    ObjectCountCheck count(factory, 0);
    QelSurParam low, high;
    QelIsoParameter iso = QelIsoParameterNone;
    int sense = 0, sideFlag = -1;
    QelFrFFSFilletUtilities::GetFilletLimitation(factory, config, face, support0, nullptr, support1,
                                                 nullptr, low, high, iso, sense, sideFlag, 0.001);
    const bool spineAlongU = fillet->GetSpineDirection() == 1;
    EXPECT_EQ(iso, spineAlongU ? QelIsoParameterV : QelIsoParameterU);
    EXPECT_EQ(std::abs(sense), 1);
    // Low and high span the spine of the face box.
    const QelSurLimits& box = face->Get2DBoundingBox();
    const double from = spineAlongU ? box.GetULow() : box.GetVLow();
    const double to = spineAlongU ? box.GetUHigh() : box.GetVHigh();
    EXPECT_NEAR(spineAlongU ? low.GetU() : low.GetV(), from, 1e-9);
    EXPECT_NEAR(spineAlongU ? high.GetU() : high.GetV(), to, 1e-9);
  }
}

TEST_F(BordersTest, ASectionEndOffTheCurrentLimitsIsFoundAlongItsDirection) {
  QelFilletSurface* fillet = Planes();
  ASSERT_TRUE(fillet);
  auto* floor = dynamic_cast<QelSurface*>(fillet->GetSupport(0));
  ASSERT_TRUE(floor);
  const QelSurLimits before = floor->GetLimits();
  const QelSurLimits maximal = floor->GetMaxLimits();
  // The floor cut to a small box; the point lies 0.5 above the floor, beyond that box.
  const QelSurLimits small(2, 2, 3, 3);
  floor->SetLimits(small);
  QelMathVector normal;
  floor->EvalNormal(QelSurParam(2.5, 2.5), normal);
  const QelMathPoint foot = floor->EvalPoint(QelSurParam(7, 4));
  const QelMathPoint point = foot + 0.5 * normal;
  ObjectCountCheck count(factory, 0);
  std::unique_ptr<QelDistanceMinPtSur> distance(
      QelCreateDistanceMin(factory, config, QelMathPoint(), floor, QelSkillAdvanced));
  distance->SetLimits(small);
  struct Case {
    const char* name;
    QelSurLimits a;
    double expected;  // the distance found
  };
  // Limits A within limits B: the line is cut in B; A holding B: one attempt, also in B.
  for (const Case& c : {Case{"small inside maximal", small, 0.5}, Case{"same", maximal, 0.5}}) {
    SCOPED_TRACE(c.name);
    floor->SetLimits(c.a);
    distance->SetLimits(c.a);
    QelMathPoint projected;
    QelSurParam param;
    double found = 0;
    ASSERT_TRUE(QelFrFFSFilletUtilities::GetProjectionOnSurface(
        factory, config, nullptr, point, QelMathDirection(-normal), nullptr, floor, c.a, maximal,
        distance.get(), 0.001, projected, param, found));
    EXPECT_NEAR(found, c.expected, 1e-9);
    EXPECT_LT(projected.DistanceTo(foot), 1e-9);
    EXPECT_LT(floor->EvalPoint(param).DistanceTo(foot), 1e-9);
    EXPECT_TRUE(floor->GetLimits() == c.a);  // the support as it was found
  }
  floor->SetLimits(before);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(BordersTest, AnEndEdgeShrunkToAPointIsNoTrace) {
  const sample_fillets::Sample cone = sample_fillets::RisingCone(*factory, 0.0004, 4);
  QelBody* body = QelCreateShellBody(factory, {cone.fillet}, {cone.fillet->GetLimits()}, 1e-6);
  QelFace* face = QelFrFFSTopologicalUtilities::GetIthFaceFromBody(body, 1);
  ASSERT_TRUE(face);
  QelSurParam low, high;
  QelIsoParameter iso = QelIsoParameterNone;
  int sense = 0, side = 1;
  QelFrFFSFilletUtilities::GetFilletLimitation(
      factory, config, face, dynamic_cast<QelSurface*>(cone.fillet->GetSupport(0)), nullptr,
      dynamic_cast<QelSurface*>(cone.fillet->GetSupport(1)), nullptr, low, high, iso, sense, side,
      factory->GetResolution(0));
  // The traces run along the slant, the second parameter of the cone.
  EXPECT_EQ(iso, QelIsoParameterU);
  EXPECT_GT(std::abs(high.GetV() - low.GetV()), 20);
}

}  // namespace
}  // namespace galvorn
