/*
 * Checks a function that projects a wanted vector, given by three coordinate laws, into the
 * tangent plane of a support surface along a curve and normalizes it. Support prepares the normal
 * evaluator and the curve, and has to run before a function is constructed from them. The first
 * test covers the value, an added deformation and the cases without a direction; the second
 * compares a reversed parameter mapping, derivatives and a duplicate on a sphere.
 */
#include "galvorn/comb/tangent_function_3d.h"

#include <cmath>

#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/numerics/function/normal.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

class TangentFunctionTest : public GeometryTest {
 protected:
  // The evaluator of a surface's normal, and a segment on it over [0, 1].
  void Support(const QelSurface* surface, const QelSurParam& from, const QelSurParam& to) {
    const QelMathFunctionXY *x, *y, *z;
    surface->GetEquations(x, y, z);
    const QelSurParam middle = surface->GetLimits().GetMiddle();
    // Assigned in place, so the member's address stays the same: after a second call, a pointer
    // taken earlier refers to the new surface's evaluator.
    normal = QelMathNormal(x, y, z, middle.GetU(), middle.GetV());
    curve = factory->CreatePLine(from, to, surface);
  }
  QelLaw* Linear(double start, double end) const {
    return factory->CreateLinearLaw(0, start, 1, end);
  }

  QelFrFObject model{nullptr, nullptr};
  QelMathNormal normal;
  QelPLine* curve = nullptr;
};

TEST_F(TangentFunctionTest, ProjectsTheWantedVectorIntoTheSupportPlane) {
  QelPlane* plane = sample_surfaces::Plane(*factory);
  Support(plane, QelSurParam(-3, 2), QelSurParam(11, 7));
  const QelMathVector n = sample_surfaces::Frame().GetThirdDirection().Normalized();
  const QelMathVector wanted = QelMathVector(1, -2, 0.5);
  // Equal end values make the wanted vector constant. The plane's normal is constant too, which is
  // why the derivative below has to vanish.
  QelLaw* laws[3] = {Linear(wanted.GetX(), wanted.GetX()), Linear(wanted.GetY(), wanted.GetY()),
                     Linear(wanted.GetZ(), wanted.GetZ())};
  Qel3DTangentFunction function(&model, 0, laws, curve, &normal);
  EXPECT_STREQ(function.IsA(), "Qel3DTangentFunction");
  const QelMathVector expected = (wanted - wanted.Dot(n) * n).Normalized();
  QelMathVector value, derivative;
  ASSERT_EQ(function.Eval(0.3, value), 0);
  ASSERT_EQ(function.EvalFirstDerivative(0.3, derivative), 0);
  EXPECT_NEAR((value - expected).Norm(), 0.0, 1e-12);
  EXPECT_NEAR(derivative.Norm(), 0.0, 1e-12);

  // Null entries leave their coordinates unshifted. The shift is added after projecting and
  // normalizing, so the result need not be a unit vector or lie in the plane.
  QelLaw* shift[3] = {factory->CreateConstantLaw(0, 1, 0.1), nullptr, nullptr};
  function.SetDeformationLaw(shift);
  ASSERT_EQ(function.Eval(0.3, value), 0);
  EXPECT_NEAR((value - expected - QelMathVector(0.1, 0, 0)).Norm(), 0.0, 1e-12);

  // A wanted vector along the normal has no direction in the plane.
  QelLaw* alongNormal[3] = {Linear(n.GetX(), n.GetX()), Linear(n.GetY(), n.GetY()),
                            Linear(n.GetZ(), n.GetZ())};
  function.SetLaws(alongNormal);
  // A recognizable value shows that a failed evaluation, which returns 1, leaves its output
  // argument untouched.
  value = QelMathVector(7, 7, 7);
  EXPECT_EQ(function.Eval(0.3, value), 1);
  EXPECT_EQ(function.EvalFirstDerivative(0.3, derivative), 1);
  EXPECT_EQ(value, QelMathVector(7, 7, 7));

  // On S(u, v) = (u + 2v, 0, 3) the evaluator finds no normal anywhere: nothing is written.
  const QelKnotVector knots = QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1);
  QelMathGridOfPoints poles(2, 2);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) poles(i, j) = QelMathPoint(i + 2.0 * j, 0, 3);
  }
  Support(factory->CreateNurbsSurface(knots, knots, false, poles), QelSurParam(0.1, 0.2),
          QelSurParam(0.8, 0.6));
  // Uses the first set of laws again, whose projection worked on the plane, so the failure comes
  // from the missing normal alone.
  Qel3DTangentFunction noNormal(&model, 0, laws, curve, &normal);
  derivative = QelMathVector(7, 7, 7);
  EXPECT_EQ(noNormal.Eval(0.3, value), 1);
  EXPECT_EQ(noNormal.EvalFirstDerivative(0.3, derivative), 1);
  EXPECT_EQ(value, QelMathVector(7, 7, 7));
  EXPECT_EQ(derivative, QelMathVector(7, 7, 7));
}

TEST_F(TangentFunctionTest, ReversedMappingAndDifferencesOnASphere) {
  QelSphere* sphere = sample_surfaces::Sphere(*factory);
  const QelSurLimits box = sphere->GetLimits();
  Support(sphere, QelSurParam(0.2, 0.3, box), QelSurParam(0.7, 0.8, box));
  QelLaw* laws[3] = {Linear(1, -0.5), Linear(0.2, 0.9), Linear(-0.3, 0.4)};
  Qel3DTangentFunction function(&model, 0, laws, curve, &normal);
  // Slope and offset: the curve parameter is -1 * p + 1, so p = 0.25 is evaluated at 0.75 and [0,
  // 1] maps onto itself backwards.
  const double map[2] = {-1.0, 1.0};
  function.SetParameterMapping(map);
  function.SetDefinitionInterval(QelMathInterval(0, 1));
  function.SetCombOrientation(-1);
  const double h = 1e-6;
  for (const double p : {0.25, 0.6}) {
    QelMathVector value, atCurve, derivative, alongU, below, above, tangent;
    function.Eval(p, value);
    function.EvalAtCurveParameter(1 - p, atCurve);
    EXPECT_EQ(value, atCurve);
    function.EvalFirstDerivative(p, derivative);
    function.EvalFirstDerivativeAtCurveParameter(1 - p, alongU);
    // By the chain rule the slope -1 reverses the derivative, so the sum of the two has to vanish.
    EXPECT_NEAR((derivative + alongU).Norm(), 0.0, 1e-15);
    function.Eval(p - h, below);
    function.Eval(p + h, above);
    // Central difference over 2h; both neighbours stay inside the definition interval for the two
    // sampled parameters.
    EXPECT_NEAR((derivative - (above - below) * (0.5 / h)).Norm(), 0.0, 1e-6);
    // The result is a unit vector opposite to the curve's own tangent at 1 - p.
    function.EvalTgtOnSupport(p, tangent);
    EXPECT_NEAR((tangent + curve->EvalFirstDeriv(QelCrvParam(1 - p)).Normalized()).Norm(), 0.0,
                1e-12);
  }
  // The caller owns the duplicate. Equal values at 0.4 need the laws and the mapping to be carried
  // over, and the orientation is checked separately.
  std::unique_ptr<QelFrFGeneralComb> copy(function.Duplicate());
  QelMathVector original, copied;
  function.Eval(0.4, original);
  copy->Eval(0.4, copied);
  EXPECT_EQ(original, copied);
  EXPECT_EQ(copy->GetCombOrientation(), -1);
}

}  // namespace
}  // namespace galvorn
