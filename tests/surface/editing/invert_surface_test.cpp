/*
 * Builds surfaces through the fixture's factory, inverts a part of each with the operator, and
 * checks that the result covers the same points with its normal reversed. The first test compares
 * the two surfaces through the limits and the 2D parameter map that the operator returns with its
 * result. The second records a run and replays it, expecting the same outcome. Both create the
 * operator first and run it explicitly.
 */
#include "galvorn/surface/editing/invert_surface.h"

#include <memory>
#include <vector>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/sweep_surface.h"
#include "galvorn/platform/math/transformation_2d.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replayer.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

class InvertSurfaceTest : public GeometryTest {
 protected:
  // The margins differ on each side, so the kept part is not centred on the surface: limits 0 to 1
  // both ways give U 0.1 to 0.85 and V 0.2 to 0.95, with middle (0.475, 0.575).
  static QelSurLimits Inner(const QelSurface& s) {
    const QelSurLimits& l = s.GetLimits();
    const double du = l.GetUHigh() - l.GetULow(), dv = l.GetVHigh() - l.GetVLow();
    return QelSurLimits(l.GetULow() + 0.1 * du, l.GetVLow() + 0.2 * dv, l.GetUHigh() - 0.15 * du,
                        l.GetVHigh() - 0.05 * dv);
  }
  static QelMathVector Normal(const QelSurface& s, const QelSurParam& p) {
    QelMathVector d[3];
    s.EvalPartials(p, 1, d);
    return d[1].Cross(d[2]).Normalized();
  }
};

TEST_F(InvertSurfaceTest, ReversesEveryKindOnMatchingParameters) {
  struct Case {
    const char* name;
    QelSurface* surface;
    bool exact;
    // Strict upper limit on the distance between matching points; looser for the cylinder, the one
    // case expected to be inexact.
    double bound;
    int objects;  // the result, and the profile or the NURBS surface it rests on
  };
  const Case cases[] = {
      {"plane", sample_surfaces::Plane(*factory), true, 1e-9, 1},
      {"rational NURBS", sample_surfaces::Nurbs(*factory, true), true, 1e-9, 1},
      {"tabulated cylinder", sample_surfaces::Tabulated(*factory), true, 1e-9, 2},
      {"sweep", sample_surfaces::Sweep(*factory), true, 1e-9, 2},
      {"cylinder", sample_surfaces::Cylinder(*factory), false, 1e-3, 1},
  };
  for (const Case& c : cases) {
    const QelSurLimits limits = Inner(*c.surface);
    // Declared before the operator, so it is destroyed after it.
    const ObjectCountCheck count(factory, c.objects);
    std::unique_ptr<QelInvertSurface> op(CreateInvertSurface(factory, config, c.surface, limits));
    EXPECT_EQ(op->IsExactInversion(), c.exact) << c.name;
    QelSurLimits resultLimits;
    QelMathTransformation2D map;
    // Until Run there is no result, and the call answers null.
    EXPECT_EQ(op->GetResult(resultLimits, map), nullptr);
    op->Run();
    const QelSurface* result = op->GetResult(resultLimits, map);
    // A null result ends the whole test, since the checks below dereference it.
    ASSERT_TRUE(result) << c.name;
    if (c.name == std::string("sweep")) {
      EXPECT_TRUE(QelCast<QelSweepSurface>(result));
    }
    QelVyrOutput silent;
    EXPECT_EQ(op->CheckOutput(silent), QelVyrOperator::QelCheckOK) << c.name;
    const QelSurParam centre = limits.GetMiddle(), resultCentre = resultLimits.GetMiddle();
    // Unit normals that point opposite ways have a dot product of -1. The two middles correspond
    // whichever parameter direction was reversed.
    EXPECT_NEAR(Normal(*c.surface, centre).Dot(Normal(*result, resultCentre)), -1.0, 1e-6)
        << c.name;
    double worst = 0;
    for (int i = 0; i <= 6; ++i) {
      for (int j = 0; j <= 6; ++j) {
        // Seven values each way, borders included: U limits 0.1 to 0.85 give 0.475 at i = 3.
        const QelSurParam p(limits.GetULow() + (limits.GetUHigh() - limits.GetULow()) * i / 6,
                            limits.GetVLow() + (limits.GetVHigh() - limits.GetVLow()) * j / 6);
        const QelMathPoint2D q = map * QelMathPoint2D(p.GetU(), p.GetV());
        worst = std::max(
            worst, c.surface->EvalPoint(p).DistanceTo(result->EvalPoint(QelSurParam(q[0], q[1]))));
      }
    }
    EXPECT_LT(worst, c.bound) << c.name;
  }
}

TEST_F(InvertSurfaceTest, ReplaysGiveTheRecordedResult) {
  QelSurface* surfaces[] = {sample_surfaces::Nurbs(*factory, true),
                            sample_surfaces::Plane(*factory)};
  for (QelSurface* surface : surfaces) {
    std::unique_ptr<QelInvertSurface> op(
        CreateInvertSurface(factory, config, surface, Inner(*surface)));
    // Recording starts after the operator is created, so it brackets Run alone.
    QelVyrReplayRecord::Start();
    op->Run();
    const std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
    // Must hold before records[0] is read.
    ASSERT_EQ(records.size(), 1u);
    QelVyrOutput silent;
    EXPECT_EQ(QelReplay(records[0], silent), QelReplayResult::Same);
  }
}

}  // namespace
}  // namespace galvorn
