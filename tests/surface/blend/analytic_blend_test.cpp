#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "analytic_fixtures.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/surface/blend/analytic_blend_surface.h"
#include "galvorn/surface/blend/analytic_extrapolation.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using analytic_fixtures::LineAngle;
using analytic_fixtures::NormalCurvature;

/// Owns a blend for one test.
struct BlendHolder {
  QelAnalyticBlendSurface* blend = nullptr;
  ~BlendHolder() { Remove(blend); }
  QelAnalyticBlendSurface* operator->() const { return blend; }
};

class AnalyticBlendTest : public GeometryTest {
 protected:
  QelNurbsCurve* Cubic(const std::vector<QelMathPoint>& poles) const {
    return factory->CreateNurbsCurve(QelKnotVector(3), false, std::span<const QelMathPoint>(poles));
  }
  QelPLine* BorderU0(const QelNurbsSurface* surface) const {
    return factory->CreatePLine(QelSurParam(0, 0), QelSurParam(0, 1), surface);
  }
};

TEST_F(AnalyticBlendTest, TwoFreeCurvesGiveTheRuledSurface) {
  const QelNurbsCurve* c1 = Cubic({{0, 0, 0}, {1, 0.5, 0.2}, {2.5, -0.3, 0.1}, {3.1, 0.4, -0.6}});
  const QelNurbsCurve* c2 = Cubic({{0.2, 4, 1}, {1.4, 3.6, 1.8}, {2.2, 4.5, 0.7}, {3.3, 4.1, 1.2}});
  BlendHolder blend{
      CreateAnalyticBlendSurface(factory, c1, c1->GetLimits(), c2, c2->GetLimits(), QelSkillBasic)};
  ASSERT_EQ(blend->GetNumberOfSurfaces(), 1);
  blend->BeginningSurface();
  ASSERT_TRUE(blend->NextSurface());
  const QelNurbsSurface* surface = blend->GetSurface();
  const QelSurLimits& limits = surface->GetLimits();
  double worst = 0;
  for (int a = 0; a <= 20; ++a) {
    for (int b = 0; b <= 20; ++b) {
      const double t = a / 20.0, s = b / 20.0;
      const QelMathPoint expected =
          c1->EvalPoint(c1->CreateParam(t)) +
          s * (c2->EvalPoint(c2->CreateParam(t)) - c1->EvalPoint(c1->CreateParam(t)));
      const double u = limits.GetULow() + t * (limits.GetUHigh() - limits.GetULow());
      const double v = limits.GetVLow() + s * (limits.GetVHigh() - limits.GetVLow());
      worst = std::max(worst, (surface->EvalPoint(QelSurParam(u, v)) - expected).Norm());
    }
  }
  EXPECT_LT(worst, 1e-12);
  EXPECT_FALSE(blend->NextSurface());
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20001, [&] { blend->GetSurface(); }));

  // A second run keeps the surface object.
  blend->Run();
  blend->BeginningSurface();
  ASSERT_TRUE(blend->NextSurface());
  EXPECT_EQ(blend->GetSurface(), surface);
}

// Between the borders u = 0 of P and Q: at G1 the borders are the curves and the normals agree;
// at G2 the normal curvatures across agree too. The first leg leaves each border towards the
// other one.
TEST_F(AnalyticBlendTest, SurfaceSurfaceBlendMeetsBothSupports) {
  const QelNurbsSurface* p = analytic_fixtures::PatchP(*factory);
  const QelNurbsSurface* q = analytic_fixtures::PatchQ(*factory);
  const QelPLine* onP = BorderU0(p);
  const QelPLine* onQ = BorderU0(q);
  for (int continuity : {1, 2}) {
    SCOPED_TRACE(continuity);
    BlendHolder blend{QelCreateAnalyticBlendSurface(factory, config, onP, onP->GetLimits(), onQ,
                                                    onQ->GetLimits())};
    int o1 = 0, o2 = 0, s1 = 0, s2 = 0;
    blend->SetDefaultConfiguration(o1, o2, s1, s2);
    EXPECT_EQ(o2, 1);
    blend->SetTangentLengthMode(0);
    blend->SetContinuity(1, continuity);
    blend->SetContinuity(2, continuity);
    blend->Run();
    EXPECT_NE(blend->GetQualityStatus(), 0);
    blend->BeginningSurface();
    ASSERT_TRUE(blend->NextSurface());
    const QelNurbsSurface* surface = blend->GetSurface();
    EXPECT_EQ(surface->GetNumberOfControlPointsU(), 2 * continuity + 2);
    double gap = 0, angle = 0, curvature = 0, outward = 1e30;
    for (int k = 0; k <= 20; ++k) {
      const double v = k / 20.0;
      for (int side = 0; side < 2; ++side) {
        const QelNurbsSurface* support = side == 0 ? p : q;
        const double u = side == 0 ? 0.0 : 1.0;
        gap = std::max(
            gap,
            (surface->EvalPoint(QelSurParam(u, v)) - support->EvalPoint(QelSurParam(0, v))).Norm());
        QelMathVector bu, bv, su, sv;
        surface->EvalFirstDeriv(QelSurParam(u, v), bu, bv);
        support->EvalFirstDeriv(QelSurParam(0, v), su, sv);
        const QelMathVector normal = su.Cross(sv);
        angle = std::max(angle, LineAngle(bu.Cross(bv), normal));
        const QelMathPoint other = (side == 0 ? q : p)->EvalPoint(QelSurParam(0, v));
        const QelMathVector leaving = side == 0 ? bu : -bu;
        outward = std::min(outward, leaving.Dot(other - support->EvalPoint(QelSurParam(0, v))));
        if (continuity == 2) {
          const double kb = NormalCurvature(*surface, u, v, bu, bv, 1, 0, normal);
          const double ks = NormalCurvature(*support, 0, v, su, sv, 1, 0, normal);
          curvature = std::max(curvature, std::fabs(kb - ks) / std::max(1e-3, std::fabs(ks)));
        }
      }
    }
    EXPECT_LT(gap, 1e-12);
    EXPECT_LT(angle, 1e-8);
    EXPECT_LT(curvature, 1e-6);
    EXPECT_GT(outward, 0);
  }
}

// Through the interface of every blend, an analytic blend answers the two support orientations
// after the curve orientations: curve 1's, then curve 2's. Each is the side, N x (o T) or its
// opposite, on which the blend then leaves its curve, measured here on the result; either curve
// may run backwards.
TEST_F(AnalyticBlendTest, DefaultConfigurationAnswersBothSupportOrientations) {
  const QelNurbsSurface* p = analytic_fixtures::PatchP(*factory);
  const QelNurbsSurface* q = analytic_fixtures::PatchQ(*factory);
  for (const bool firstBackwards : {false, true}) {
    for (const bool secondBackwards : {false, true}) {
      SCOPED_TRACE(firstBackwards);
      SCOPED_TRACE(secondBackwards);
      const auto border = [&](const QelNurbsSurface* support, bool backwards) {
        return factory->CreatePLine(QelSurParam(0, backwards ? 1 : 0),
                                    QelSurParam(0, backwards ? 0 : 1), support);
      };
      const QelPLine* onP = border(p, firstBackwards);
      const QelPLine* onQ = border(q, secondBackwards);
      BlendHolder blend{QelCreateAnalyticBlendSurface(factory, config, onP, onP->GetLimits(), onQ,
                                                      onQ->GetLimits())};
      QelBlendSurface& any = *blend.blend;
      int o1 = 0, o2 = 0, third = 0, fourth = 0;
      any.SetDefaultConfiguration(o1, o2, third, fourth);
      EXPECT_EQ(o2, firstBackwards == secondBackwards ? 1 : -1);
      blend->SetTangentLengthMode(0);
      blend->Run();
      blend->BeginningSurface();
      ASSERT_TRUE(blend->NextSurface());
      const QelNurbsSurface* surface = blend->GetSurface();
      // The side on which the result leaves each curve, at the middle of both.
      const auto side = [&](const QelPLine* curve, int orientation, double u) {
        const QelCrvParam middle(0.5, curve->GetLimits());
        QelMathVector su, sv, bu, bv;
        curve->GetSupport()->EvalFirstDeriv(curve->EvalSurParam(middle), su, sv);
        const QelMathVector across =
            su.Cross(sv).Cross(orientation * curve->EvalFirstDeriv(middle));
        surface->EvalFirstDeriv(QelSurParam(u, 0.5), bu, bv);
        const QelMathVector leaving = u == 0 ? bu : -bu;
        return leaving.Dot(across) > 0 ? 1 : -1;
      };
      EXPECT_EQ(third, side(onP, o1, 0.0));
      EXPECT_EQ(fourth, side(onQ, o2, 1.0));
    }
  }
}

// The quarter of the cylinder x^2 + y^2 = 4 as a rational quadratic, v the height; the blend's
// border on it is the circle arc at the height 1.5 because its row keeps the weights.
TEST_F(AnalyticBlendTest, RationalSupportKeepsItsCircleAtG0) {
  QelMathGridOfPoints poles(3, 2);
  const double w = std::sqrt(0.5);
  const QelMathPoint corners[3] = {{2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  const double weights[6] = {1, 1, w, w, 1, 1};
  for (int i = 0; i < 3; ++i) {
    poles.SetPoint(corners[i], i, 0);
    poles.SetPoint(corners[i] + QelMathVector(0, 0, 3), i, 1);
  }
  const QelNurbsSurface* cylinder =
      factory->CreateNurbsSurface(QelKnotVector(2), QelKnotVector(1), true, poles, weights);
  const QelPLine* arc = factory->CreatePLine(QelSurParam(0, 0.5), QelSurParam(1, 0.5), cylinder);
  const QelLine* line = factory->CreateLine(QelMathPoint(6, 0.5, -1), QelMathPoint(0.7, 5.8, -1.2));
  BlendHolder blend{QelCreateAnalyticBlendSurface(factory, config, line, line->GetLimits(), arc,
                                                  arc->GetLimits())};
  blend->SetContinuity(2, 0);
  blend->Run();
  blend->BeginningSurface();
  ASSERT_TRUE(blend->NextSurface());
  const QelNurbsSurface* surface = blend->GetSurface();
  const QelSurLimits& limits = surface->GetLimits();
  double radial = 0, height = 0;
  for (int k = 0; k <= 20; ++k) {
    const double v = limits.GetVLow() + k / 20.0 * (limits.GetVHigh() - limits.GetVLow());
    const QelMathPoint point = surface->EvalPoint(QelSurParam(limits.GetUHigh(), v));
    radial = std::max(radial, std::fabs(std::hypot(point.GetX(), point.GetY()) - 2));
    height = std::max(height, std::fabs(point.GetZ() - 1.5));
  }
  EXPECT_LT(radial, 1e-12);
  EXPECT_LT(height, 1e-12);
}

// Beyond the border u = 1 of P at tangency and tension 1: position and first derivative across
// continue P's. The extension is the second surface in the factory's count; a second run keeps
// one result in the chain and leaves the former surface in the factory.
TEST_F(AnalyticBlendTest, ExtrapolationContinuesThePatch) {
  const QelNurbsSurface* p = analytic_fixtures::PatchP(*factory);
  const QelPLine* border = factory->CreatePLine(QelSurParam(1, 0), QelSurParam(1, 1), p);
  BlendHolder blend{
      QelCreateAnalyticBlendSurface(factory, config, border, border->GetLimits(), nullptr, {})};
  EXPECT_EQ(blend->GetNumberOfSurfaces(), 0);
  blend->SetContinuity(1, 1);
  blend->SetTension(1, 1.0);
  blend->Run();
  EXPECT_EQ(blend->GetNumberOfSurfaces(), 1);
  blend->BeginningSurface();
  ASSERT_TRUE(blend->NextSurface());
  const QelNurbsSurface* extension = blend->GetSurface();
  double gap = 0, slope = 0;
  for (int k = 0; k <= 20; ++k) {
    const double v = k / 20.0;
    QelMathVector pu, pv, eu, ev;
    p->EvalFirstDeriv(QelSurParam(1, v), pu, pv);
    // u and v are exchanged: u runs along the border, v across from the border.
    extension->EvalFirstDeriv(QelSurParam(v, 1), eu, ev);
    gap = std::max(
        gap, (extension->EvalPoint(QelSurParam(v, 1)) - p->EvalPoint(QelSurParam(1, v))).Norm());
    slope = std::max(slope, (ev - pu).Norm());
  }
  EXPECT_LT(gap, 1e-10);
  EXPECT_LT(slope, 1e-10);

  const int objects = factory->GetNumberOfObjects();
  blend->Run();
  EXPECT_EQ(factory->GetNumberOfObjects(), objects + 1);
  blend->BeginningSurface();
  EXPECT_TRUE(blend->NextSurface());
  EXPECT_FALSE(blend->NextSurface());
}

// A border of constant u running towards decreasing v, support orientation 1: the extension goes
// beyond u = 0 (towards lower u), and runs along the border as the curve does.
TEST_F(AnalyticBlendTest, ExtrapolationOfAReversedBorderGoesOutwards) {
  const QelNurbsSurface* p = analytic_fixtures::PatchP(*factory);
  const QelPLine* border = factory->CreatePLine(QelSurParam(0, 1), QelSurParam(0, 0), p);
  BlendHolder blend{
      QelCreateAnalyticBlendSurface(factory, config, border, border->GetLimits(), nullptr, {})};
  blend->Run();
  blend->BeginningSurface();
  ASSERT_TRUE(blend->NextSurface());
  const QelNurbsSurface* extension = blend->GetSurface();
  const QelSurLimits& limits = extension->GetLimits();
  // P grows in x with u: beyond u = 0 the extension has x below the border's.
  double gap = 1e30;
  for (double u : {limits.GetULow(), limits.GetUHigh()}) {
    for (double v : {limits.GetVLow(), limits.GetVHigh()}) {
      const QelMathPoint corner = extension->EvalPoint(QelSurParam(u, v));
      gap = std::min(gap, (corner - p->EvalPoint(QelSurParam(0, 1))).Norm());
      EXPECT_LT(corner.GetX(), 1.8 + 1e-9);
    }
  }
  EXPECT_LT(gap, 1e-10);
  EXPECT_LT((extension->EvalPoint(QelSurParam(limits.GetULow(), limits.GetVLow())) -
             p->EvalPoint(QelSurParam(0, 1)))
                .Norm(),
            1e-10);
}

TEST_F(AnalyticBlendTest, BadInputs) {
  const QelNurbsSurface* p = analytic_fixtures::PatchP(*factory);
  const QelPLine* border = BorderU0(p);
  const QelPLine* diagonal = factory->CreatePLine(QelSurParam(0, 0), QelSurParam(1, 1), p);
  const QelLine* line = factory->CreateLine(QelMathPoint(-3, 0, 0), QelMathPoint(-3, 6, 0));
  const QelPlane* plane = factory->CreatePlane(
      QelMathPlane(QelMathPoint(0, 0, 5), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
  const QelPCurve* circle = factory->CreatePCircle(1.0, QelSurParam(0, 0), 0, 1, plane);
  const QelCrvLimits limits = border->GetLimits();
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] {
    QelCreateAnalyticBlendSurface(nullptr, config, border, limits, line, line->GetLimits());
  }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] {
    QelCreateAnalyticBlendSurface(factory, config, nullptr, limits, line, line->GetLimits());
  }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] {
    CreateAnalyticBlendSurface(factory, line, line->GetLimits(), nullptr, {}, QelSkillBasic);
  }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x2000c, [&] {
    QelCreateAnalyticBlendSurface(factory, config, circle, circle->GetLimits(), line,
                                  line->GetLimits());
  }));
  {
    // A refused second curve leaves no strip of the first one's plane behind, and a refused
    // replacement keeps the curve held.
    const QelPLine* onPlane = factory->CreatePLine(QelSurParam(0, 0), QelSurParam(0, 4), plane);
    ObjectCountCheck unchanged(factory);
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x2000c, [&] {
      QelCreateAnalyticBlendSurface(factory, config, onPlane, onPlane->GetLimits(), circle,
                                    circle->GetLimits());
    }));
    BlendHolder blend{QelCreateAnalyticBlendSurface(factory, config, onPlane, onPlane->GetLimits(),
                                                    line, line->GetLimits())};
    const int objects = factory->GetNumberOfObjects();
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x2000c, [&] { blend->SetCurve(2, circle); }));
    EXPECT_EQ(factory->GetNumberOfObjects(), objects);
    blend->Run();
    blend->BeginningSurface();
    ASSERT_TRUE(blend->NextSurface());
    const QelSurLimits& box = blend->GetSurface()->GetLimits();
    const QelSurface& surface = *blend->GetSurface();
    const QelMathPoint end = surface.EvalPoint(QelSurParam(box.GetUHigh(), box.GetVLow()));
    EXPECT_LT(std::fabs(end.GetX() + 3), 1e-12);  // still on the line
    factory->Remove(blend->GetSurface());
  }
  {
    ObjectCountCheck unchanged(factory);
    BlendHolder blend{QelCreateAnalyticBlendSurface(
        factory, config, diagonal, diagonal->GetLimits(), line, line->GetLimits())};
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x2000c, [&] { blend->Run(); }));
    EXPECT_EQ(blend->GetNumberOfSurfaces(), 0);
    blend->BeginningSurface();
    EXPECT_FALSE(blend->NextSurface());
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20001, [&] { blend->GetSurface(); }));
  }
  {
    BlendHolder blend{
        QelCreateAnalyticBlendSurface(factory, config, border, limits, line, line->GetLimits())};
    blend->SetTrimmedSurfacesOutput(5);
    blend->SetContinuity(3, 2);
    blend->Run();
    blend->BeginningSurface();
    ASSERT_TRUE(blend->NextSurface());
    EXPECT_EQ(blend->GetSurface()->GetNumberOfControlPointsU(), 3);
    EXPECT_TRUE(
        RaisesCode<QelFrFOpeInputError>(0x20001, [&] { blend->GetSecondTrimmedSurface(); }));
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20001, [&] { blend->GetFirstTrimmedSurface(); }));
  }
}

// A line on a plane is worked on through a strip of the plane; replacing it removes the strip.
TEST_F(AnalyticBlendTest, PlanarSupportIsReExpressedAndReleased) {
  const QelPlane* plane = factory->CreatePlane(
      QelMathPlane(QelMathPoint(0, 0, 5), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
  const QelPLine* onPlane = factory->CreatePLine(QelSurParam(0, 0), QelSurParam(0, 4), plane);
  const QelLine* line = factory->CreateLine(QelMathPoint(-3, 0, 2), QelMathPoint(-3, 4, 2));
  const QelLine* other = factory->CreateLine(QelMathPoint(-4, 0, 2), QelMathPoint(-4, 4, 2));
  ObjectCountCheck unchanged(factory);
  BlendHolder blend{QelCreateAnalyticBlendSurface(factory, config, line, line->GetLimits(), onPlane,
                                                  onPlane->GetLimits())};
  const int objects = factory->GetNumberOfObjects();
  blend->SetCurve(2, other);
  EXPECT_EQ(factory->GetNumberOfObjects(), objects - 2);
  blend->SetCurve(2, onPlane);
  EXPECT_EQ(factory->GetNumberOfObjects(), objects);
  blend->Run();
  blend->BeginningSurface();
  ASSERT_TRUE(blend->NextSurface());
  const QelNurbsSurface* surface = blend->GetSurface();
  // Tangent to the plane z = 5 along its border on it.
  QelMathVector du, dv;
  surface->EvalFirstDeriv(QelSurParam(1, 0.5), du, dv);
  EXPECT_LT(std::fabs(du.GetZ()) / du.Norm(), 1e-12);
  factory->Remove(surface);
}

// From an iso line inside P to a free line beside it: the blend leaves the line in tangency
// towards the free line, and the trimmed support is the part of P on the other side. The line
// u = 0.4 lies near the low end of P's span, u = 0.6 near its high end.
TEST_F(AnalyticBlendTest, InnerIsoLineGivesTheTrimmedSupportBeyondIt) {
  struct Case {
    double u;
    double knot;  // inserted in u, 0 for none
    QelMathPoint lineStart, lineEnd;
    double kept[2];  // the range of u of the trimmed support
  };
  const Case cases[] = {
      {0.4, 0, {-3, 0, 1}, {-2.5, 6, 1.5}, {0.4, 1.0}},
      {0.6, 0, {14, 0, 1}, {14.5, 6, -0.5}, {0.0, 0.6}},
      // The knot span at the line ends before the far border: the support is kept beyond it.
      {0.2, 0.7, {-3, 0, 1}, {-2.5, 6, 1.5}, {0.2, 1.0}},
      {0.8, 0.3, {14, 0, 1}, {14.5, 6, -0.5}, {0.0, 0.8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.u);
    const QelNurbsSurface* p = analytic_fixtures::PatchP(*factory);
    if (c.knot > 0) {
      QelFrFNurbsBipar split(nullptr, p, nullptr);
      split.KnotInsertionU(c.knot, 1);
      p = split.ConvertToNurbsSurface(factory, 0);
    }
    const QelPLine* iso = factory->CreatePLine(QelSurParam(c.u, 0), QelSurParam(c.u, 1), p);
    const QelLine* line = factory->CreateLine(c.lineStart, c.lineEnd);
    BlendHolder blend{QelCreateAnalyticBlendSurface(factory, config, line, line->GetLimits(), iso,
                                                    iso->GetLimits())};
    int o1 = 0, o2 = 0, s1 = 0, s2 = 0;
    blend->SetDefaultConfiguration(o1, o2, s1, s2);
    blend->SetTrimmedSurfacesOutput(1);
    blend->SetTangentLengthMode(0);  // mode 1 is exactly tangent on planes only
    blend->Run();
    blend->BeginningSurface();
    ASSERT_TRUE(blend->NextSurface());
    const QelNurbsSurface* surface = blend->GetSurface();
    const QelNurbsSurface* trimmed = blend->GetSecondTrimmedSurface();
    ASSERT_NE(trimmed, nullptr);
    const QelSurLimits& t = trimmed->GetLimits();
    for (double u : {t.GetULow(), t.GetUHigh()}) {
      for (double v : {t.GetVLow(), t.GetVHigh()}) {
        const QelMathPoint corner = trimmed->EvalPoint(QelSurParam(u, v));
        double nearest = 1e30;
        for (double pu : c.kept) {
          for (double pv : {0.0, 1.0}) {
            nearest = std::min(nearest, (corner - p->EvalPoint(QelSurParam(pu, pv))).Norm());
          }
        }
        EXPECT_LT(nearest, 1e-9);
      }
    }
    const QelSurLimits& limits = surface->GetLimits();
    double angle = 0, gap = 0, leaving = 1e30;
    for (int k = 0; k <= 20; ++k) {
      const double v = k / 20.0;
      const double w = limits.GetVLow() + v * (limits.GetVHigh() - limits.GetVLow());
      const QelSurParam onBorder(limits.GetUHigh(), w);
      gap =
          std::max(gap, (surface->EvalPoint(onBorder) - p->EvalPoint(QelSurParam(c.u, v))).Norm());
      QelMathVector bu, bv, pu, pv;
      surface->EvalFirstDeriv(onBorder, bu, bv);
      p->EvalFirstDeriv(QelSurParam(c.u, v), pu, pv);
      angle = std::max(angle, LineAngle(bu.Cross(bv), pu.Cross(pv)));
      // Leaving the border, the blend heads for the free line.
      const QelMathPoint free = surface->EvalPoint(QelSurParam(limits.GetULow(), w));
      leaving = std::min(leaving, (-bu).Dot(free - surface->EvalPoint(onBorder)));
    }
    EXPECT_LT(gap, 1e-12);
    EXPECT_LT(angle, 1e-8);
    EXPECT_GT(leaving, 0);
  }
}

// A closed free curve makes a closed border row: the quality test rejects the blend, and a first
// run leaves nothing behind.
TEST_F(AnalyticBlendTest, RejectedBlendLeavesNothing) {
  const QelNurbsSurface* p = analytic_fixtures::PatchP(*factory);
  const QelPLine* border = BorderU0(p);
  const QelNurbsCurve* loop = Cubic({{-3, 0, 0}, {-3, 4, 1}, {-6, 2, 0.5}, {-3, 0, 0}});
  BlendHolder blend{QelCreateAnalyticBlendSurface(factory, config, loop, loop->GetLimits(), border,
                                                  border->GetLimits())};
  blend->SetContinuity(2, 0);
  ObjectCountCheck unchanged(factory);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20001, [&] { blend->Run(); }));
  EXPECT_EQ(blend->GetNumberOfSurfaces(), 0);
  blend->BeginningSurface();
  EXPECT_FALSE(blend->NextSurface());
}

// Each copy of the extrapolator holds its own reference on the configuration, and gives it up.
TEST_F(AnalyticBlendTest, ExtrapolatorCopiesHoldTheirOwnReference) {
  const QelNurbsSurface* p = analytic_fixtures::PatchP(*factory);
  auto* counted = new QelSoftwareConfiguration();  // one reference, ours
  {
    QelAnalyticExtrapolNurbsSurface original(factory, counted, p, 0, 1.0, 0.0, 1.0, 1.0, 1, 1);
    EXPECT_EQ(counted->AddRef(), 3u);
    counted->Release();
    const QelAnalyticExtrapolNurbsSurface copy(original);
    QelAnalyticExtrapolNurbsSurface assigned(factory, nullptr, p, 1, 0.0, 0.0, 1.0, 1.0, 0, 1);
    assigned = original;
    EXPECT_EQ(counted->AddRef(), 5u);
    counted->Release();
    assigned.Run();
    ASSERT_NE(assigned.GetExtrapolatedNurbsSurface(), nullptr);
  }
  EXPECT_EQ(counted->Release(), 0u);
}

// Limits a caller hands the blend are set and finite, at creation and later: a NaN end gave a
// ruled surface of NaN poles, unset limits one from parameter 0 to 0.
TEST_F(AnalyticBlendTest, LimitsThatAreUnsetOrNotFiniteAreRefused) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  const QelNurbsCurve* c1 = Cubic({{0, 0, 0}, {1, 0.5, 0.2}, {2.5, -0.3, 0.1}, {3.1, 0.4, -0.6}});
  const QelNurbsCurve* c2 = Cubic({{0.2, 4, 1}, {1.4, 3.6, 1.8}, {2.2, 4.5, 0.7}, {3.3, 4.1, 1.2}});
  const QelCrvLimits notANumber(0.2, kNaN);
  const QelCrvLimits infinite(-kInfinity, 0.5);
  BlendHolder blend{
      QelCreateAnalyticBlendSurface(factory, config, c1, c1->GetLimits(), c2, c2->GetLimits())};
  const struct {
    const char* name;
    std::function<void()> call;
  } rows[] = {
      {"first limits NaN",
       [&] {
         QelCreateAnalyticBlendSurface(factory, config, c1, notANumber, c2, c2->GetLimits());
       }},
      {"second limits infinite",
       [&] { QelCreateAnalyticBlendSurface(factory, config, c1, c1->GetLimits(), c2, infinite); }},
      {"second limits unset",
       [&] { CreateAnalyticBlendSurface(factory, c1, c1->GetLimits(), c2, {}, QelSkillAdvanced); }},
      {"set limits NaN", [&] { blend->SetLimits(1, notANumber); }},
      {"set limits unset", [&] { blend->SetLimits(2, QelCrvLimits()); }},
  };
  for (const auto& row : rows) {
    ObjectCountCheck unchanged(factory);
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, row.call)) << row.name;
  }
  // The refusals kept the limits: the ruled surface between the whole curves.
  blend->Run();
  blend->BeginningSurface();
  ASSERT_TRUE(blend->NextSurface());
  const QelNurbsSurface* surface = blend->GetSurface();
  const QelSurLimits& box = surface->GetLimits();
  const QelMathPoint far = surface->EvalPoint(QelSurParam(box.GetUHigh(), box.GetVHigh()));
  const QelMathPoint end = c2->EvalPoint(c2->CreateParam(1.0));
  EXPECT_LT(far.DistanceTo(end), 1e-12);
}

}  // namespace
}  // namespace galvorn
