/*
 * Moves curves drawn in the (u, v) plane of one surface onto another through a 2D affine map, and
 * compares the result with the map applied directly to sampled parameters. The mover takes the
 * curve, its limits, the target and a tolerance when it is created, then the map, and has a curve
 * to give after its run. The last test checks that null geometry and a negative tolerance are
 * refused at creation.
 */
#include "galvorn/platform/analysis/clone_and_move_pcurve.h"

#include <functional>
#include <memory>
#include <vector>

#include "galvorn/platform/geometry/pconic.h"
#include "measuring_fixture.h"

namespace galvorn {
namespace {

using CloneAndMovePCurve = MeasuringTest;

TEST_F(CloneAndMovePCurve, FollowsTheMapPointByPoint) {
  QelSurface* source = sample_surfaces::Nurbs(*factory);
  QelSurface* target = sample_surfaces::Cylinder(*factory);
  // The poles are (u, v) pairs. A clamped cubic on two arcs with a simple inner knot needs 2 + 3 =
  // 5 of them, and as many weights.
  const double poles[] = {3, -2, 9, 4, 15, 1, 22, 12, 30, 6};
  const double weights[] = {1, 1.7, 0.6, 1.2, 1};
  const double knots[] = {0, 1.5, 4};
  struct Case {
    const char* name;
    QelPCurve* curve;
    double exact;  // the bound in (u, v), or 0 for a fit checked in 3D
  };
  const std::vector<Case> cases = {
      {"p-NURBS",
       factory->CreatePNurbs(QelKnotVector::CreateClamped(3, knots, 1), true, poles, weights,
                             source),
       1e-12},
      {"p-line",
       factory->CreatePLine(source->CreateParam(4, -3), source->CreateParam(25, 15), source),
       1e-12},
      {"p-circle", factory->CreatePCircle(6, source->CreateParam(20, 8), 0.3, 2.6, source), 0},
  };
  // A turn and a stretch with a shift, then the exchange of u and v.
  const QelMathTransformation2D maps[] = {{{0.08, -0.05, 0.03, 0.6}, {0.7, -3}},
                                          {{0, 0.1, 1, 0}, {1, 2}}};
  for (const Case& test : cases) {
    for (const QelMathTransformation2D& map : maps) {
      SCOPED_TRACE(test.name);
      QelCrvLimits limits = test.curve->GetLimits();
      const auto mover = Own(QelCreateCloneAndMovePCurve(factory, nullptr, test.curve, limits,
                                                         target, 1e-4, QelSkillAdvanced));
      EXPECT_EQ(mover->GetPCurve(), nullptr);
      mover->SetTransformation(map);
      ASSERT_EQ(mover->Run(), 0);
      const QelPCurve* moved = mover->GetPCurve();
      ASSERT_NE(moved, nullptr);
      EXPECT_EQ(moved->GetSupport(), target);
      // The two curves may run over different ranges, so points are paired by their fraction s of
      // each range: over 0 to 4, k = 10 gives s = 0.25 and the parameter 1.
      const double a = limits.GetLow().GetParam(), b = limits.GetHigh().GetParam();
      const double c = moved->GetStartLimit().GetParam(), d = moved->GetEndLimit().GetParam();
      for (int k = 0; k <= 40; ++k) {
        const double s = k / 40.0;
        const QelSurParam p = test.curve->EvalSurParam(test.curve->CreateParam(a + s * (b - a)));
        const QelMathPoint2D expected = map * QelMathPoint2D(p.GetU(), p.GetV());
        const QelSurParam q = moved->EvalSurParam(moved->CreateParam(c + s * (d - c)));
        // An affine map carries poles and lines over exactly, which leaves rounding only. Both
        // maps stretch the circle into an ellipse, so that case is held to the tolerance given to
        // the mover, measured in space on the target.
        if (test.exact > 0) {
          EXPECT_NEAR(q.GetU(), expected.GetX(), test.exact) << k;
          EXPECT_NEAR(q.GetV(), expected.GetY(), test.exact) << k;
        } else {
          EXPECT_LE(target->EvalPoint(q).DistanceTo(
                        target->EvalPoint(target->CreateParam(expected.GetX(), expected.GetY()))),
                    1e-4)
              << k;
        }
      }
    }
  }
}

TEST_F(CloneAndMovePCurve, RefusesNullGeometry) {
  QelSurface* surface = sample_surfaces::Plane(*factory);
  const QelPCurve* line =
      factory->CreatePLine(surface->CreateParam(0, 0), surface->CreateParam(1, 1), surface);
  EXPECT_EQ(
      RaisedCode([&] { QelCreateCloneAndMovePCurve(factory, nullptr, nullptr, {}, surface, 0.1); }),
      kNullInput);
  EXPECT_EQ(
      RaisedCode([&] { QelCreateCloneAndMovePCurve(factory, nullptr, line, {}, nullptr, 0.1); }),
      kNullInput);
  // Both geometries are present here, so the refusal can come only from the tolerance.
  EXPECT_EQ(
      RaisedCode([&] { QelCreateCloneAndMovePCurve(factory, nullptr, line, {}, surface, -1); }),
      kBadValue);
}

}  // namespace
}  // namespace galvorn
