/*
 * Takes curves and surfaces from the geometry factory into multiforms and bipars, converts them
 * back and compares both at equal global parameters, so shape and parametrisation are tested
 * together. The fixture holds one factory, a tilted plane and a cylinder that serve as supports
 * for curves in parameter space. Other tests cut a form into C2 curves, or write a changed form
 * into an existing curve or surface, where the limits or a dependent curve must follow.
 */
#include <memory>

#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/spline_curve.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "support/matchers.h"
#include "support/multiforms.h"

namespace galvorn::test {
namespace {

// The fixture keeps raw pointers to geometry and never deletes them one by one: closing the
// container at the end ends them together. `factory` must stay declared before `plane` and
// `cylinder`, whose initialisers call it, as must `tilted` before `plane`.
class MultiFormGeometry : public testing::Test {
 protected:
  ~MultiFormGeometry() override { QelCloseVyrContainer(factory); }

  /// A spline curve with a corner, although its knot vector claims C2.
  QelCurve* CreateMislabelledSpline() const {
    // The rows are x, y and z of the first arc, then of the second, lowest power first, with a
    // parameter that starts at 0 in each arc. After its length of 2 the first arc is at (2, 4, 2),
    // where the second starts, but the derivative jumps from (1, 4, 0) to (-1, 3, 1).
    const double coefficients[6][3] = {{0, 1, 0},  {0, 0, 1}, {2, 0, 0},
                                       {2, -1, 0}, {4, 3, 1}, {2, 1, 0}};
    std::vector<QelMathPolynomX> polynomials;
    for (const double* c : coefficients) polynomials.emplace_back(2, c);
    return factory->CreateSplineCurve(Knots(3, {2, 4, 7}, {4, 1, 4}), polynomials);
  }

  QelGeoFactory* factory = VyrCreateRootContainer();
  const QelMathPlane tilted{{1, 2, 3}, {1, 1, 0}, {0, 1, 1}};
  QelSurface* plane = factory->CreatePlane(tilted);
  QelSurface* cylinder = factory->CreateCylinder(QelMathOIJK, 3, -20, 20, 0, 6);
};

double LargestCurveGap(const QelCurve& a, const QelCurve& b, const QelCrvLimits& limits) {
  double gap = 0.0;
  for (int i = 0; i <= 500; ++i) {
    // The ratio is first turned into a global parameter and then given to each curve, so a curve
    // with another parametrisation shows as a gap.
    const double t = QelCrvParam(i / 500.0, limits).GetParam();
    gap = std::max(gap, a.EvalPoint(a.CreateParam(t)).DistanceTo(b.EvalPoint(b.CreateParam(t))));
  }
  return gap;
}

TEST_F(MultiFormGeometry, CurvesComeBackOnTheirOwnParameter) {
  // `in3D` asks for the image in space of a curve that lies on a surface. `start` and `end` hold
  // for a row unless it gives its own, as the periodic one does.
  struct Case {
    const char* name;
    QelCurve* curve;
    bool in3D;
    int degree;
    double bound;
    double start = 2.2, end = 6.0;
  };
  const QelMathNurbsMultiForm wavy = WavyForms(UnevenCubicKnots(), 2, true);
  // Rows that a NURBS can represent exactly keep their degree and meet 1e-12; an image on the
  // plane counts among them, as the plane maps linearly. Circles and images on the cylinder are
  // approximated with degree 5 and held to 1e-4.
  const Case cases[] = {
      {"NURBS", wavy.ConvertToNthNurbsCurve(factory, 1), false, 3, 1e-12},
      {"periodic", WavyForms(PeriodicCubicKnots(), 1, true).CreateCurve(factory), false, 3, 1e-12,
       5.0, 9.0},
      {"line", factory->CreateLine(QelMathPoint(1, 2, 3), QelMathPoint(9, 5, 4)), false, 1, 1e-12},
      {"edge", factory->CreateSimCurve(wavy.ConvertToPNurbs(factory, plane)), true, 3, 1e-12},
      {"spline", CreateMislabelledSpline(), false, 3, 1e-12},
      {"p-line", factory->CreatePLine({0, 0}, {8, 5}, cylinder), false, 1, 1e-12},
      {"p-NURBS", wavy.ConvertToPNurbs(factory, cylinder), false, 3, 1e-12},
      {"p-NURBS in 3D", wavy.ConvertToPNurbs(factory, cylinder), true, 5, 1e-4},
      {"circle", factory->CreateCircle(1.5, tilted), false, 5, 1e-4},
      {"p-circle", factory->CreatePCircle(1.5, {4, 1}, 0, 6, cylinder), false, 5, 1e-4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QelCrvLimits limits(c.start, c.end);
    const QelFrFNurbsMultiForm form(nullptr, c.curve, &limits, nullptr, c.in3D);
    EXPECT_EQ(form.GetDegree(), c.degree);
    EXPECT_EQ(form.GetKnotVector()->GetFirstKnot(), c.start);
    EXPECT_EQ(form.GetKnotVector()->GetLastKnot(), c.end);
    const QelCurve* back = form.CreateCurve(factory);
    // Two dimensions mean the form holds surface parameters, so it returns as a curve on the
    // cylinder, the support of those rows.
    if (form.GetDimension() == 2) back = form.ConvertToPNurbs(factory, cylinder);
    EXPECT_LT(LargestCurveGap(*back, *c.curve, limits), c.bound);
  }

  // The image is only as smooth as the p-curve, and no less.
  EXPECT_THAT(QelFrFNurbsMultiForm(nullptr, cases[7].curve, nullptr, nullptr, true)
                  .GetKnotsBelowContinuity(2),
              testing::ElementsAre(3.5));
}

TEST_F(MultiFormGeometry, CutsIntoC2CurvesThatShareOnePlane) {
  QelFrFNurbsMultiForm form = WavyForms(UnevenCubicKnots(), 2, false);
  // This knot changes no shape. Cutting by multiplicity therefore stops at 3.5 and 5.0 and gives
  // three curves, while the conversion with a tolerance below cuts only at 3.5 and gives two.
  form.KnotInsertion(5.0, 3);
  int count = 0;
  const std::unique_ptr<QelNurbsCurve*[]> byMultiplicity(
      form.ConvertToC2NurbsCurves(factory, count));
  EXPECT_EQ(count, 3);

  // Counted before the conversion, to show that removing both curves also removes the plane they
  // share.
  const auto objects = factory->GetNumberOfObjects();
  const std::unique_ptr<QelPNurbs*[]> curves(form.ConvertToC2PNurbs(factory, nullptr, count, 1e-9));
  ASSERT_EQ(count, 2);
  EXPECT_EQ(curves[0]->GetSupport(), curves[1]->GetSupport());
  // Curves on the plane have no height, so the form's point is compared with z set to 0. 5.5 lies
  // past the cut at 3.5, hence the second curve.
  QelMathPoint flattened = form.EvalPoint(5.5);
  flattened.SetZ(0);
  EXPECT_THAT(curves[1]->EvalPoint(curves[1]->CreateParam(5.5)), IsNear(flattened, 1e-9));
  factory->Remove(curves[0]);
  factory->Remove(curves[1]);
  EXPECT_EQ(factory->GetNumberOfObjects(), objects);
  EXPECT_EQ(form.ConvertToNurbsCurve(nullptr), nullptr);
}

TEST_F(MultiFormGeometry, RedefinesACurveInPlace) {
  QelFrFNurbsMultiForm form = WavyForms(UnevenCubicKnots(), 1, true);
  form.SetLimits(3, 4);
  QelNurbsCurve* curve = form.ConvertToNurbsCurve(factory);
  EXPECT_EQ(curve->GetLimits().GetHighValue(), 4.0);
  ASSERT_EQ(form.ParametricExtend(5, 7.1), 0);
  // The form is written into the existing curve, so the same pointer sees the end move from 4 to
  // 7.1.
  form.SetGlobalNurbsCurve(curve);
  EXPECT_EQ(curve->GetLimits().GetHighValue(), 7.1);
  EXPECT_THAT(curve->EvalPoint(curve->GetEndLimit()), IsNear(form.EvalPoint(7.1), 1e-12));
}

TEST_F(MultiFormGeometry, SurfacesComeBackOnTheirOwnParameters) {
  const QelFrFNurbsBipar original = WavyBipar(true);
  QelNurbsSurface* surface = original.ConvertToNurbsSurface(factory);
  // The line lies on the surface and follows v = 1.3, and its parameter 4.1 is the point at u =
  // 4.1.
  const QelPLine* line = factory->CreatePLine({3, 1.3}, {5, 1.3}, surface);
  EXPECT_THAT(line->EvalPoint(line->CreateParam(4.1)), IsNear(original.EvalPoint(4.1, 1.3), 1e-12));

  // The limits are low u, low v, high u, high v: [3, 5] x [0, 2]. Read along V, the first form is
  // then the border u = 3.
  const QelSurLimits limits(3, 0, 5, 2);
  const QelFrFNurbsMultiForm rows(nullptr, kAlongV, surface, &limits);
  EXPECT_THAT(rows.EvalPoint(1.3), IsNear(original.EvalPoint(3, 1.3), 1e-12));

  QelFrFNurbsBipar part(nullptr, surface, &limits);
  // Reversal sends u to 3 + 5 - u, so the line's point at 4.1 becomes the original's at 3.9. The
  // line isn't touched: it follows since its surface is redefined in place.
  part.InvertU();
  part.SetGlobalNurbsSurface(surface);
  EXPECT_THAT(line->EvalPoint(line->CreateParam(4.1)), IsNear(original.EvalPoint(3.9, 1.3), 1e-12));
}

}  // namespace
}  // namespace galvorn::test
