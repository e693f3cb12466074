/*
 * Evaluates sections of an interpolation profile over vertical guides, where the answer is known:
 * the plane z = 10 w meets the guide at (x, y) in (x, y, 10 w). The frame gives the planes, the
 * coupling is built on the guide chains, and EvalControlPoints writes the section in the form its
 * request number asks for. The first test checks that the curve meets the guides at its knots and
 * that the forms agree, the second that a constraint on a reference element shapes one end only.
 */
#include "sweep/input/implicit/interpolation_profile.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "support/geometry_fixture.h"
#include "support/linear_coupling.h"

namespace galvorn {
namespace {

using InterpolationProfileTest = GeometryTest;

// Frame planes z = 10 w.
class VerticalFrame : public sweep_doubles::NullFrame {
 public:
  using NullFrame::NullFrame;
  bool GetPointAndNormalDerivatives(double w, QelMathPoint* point, QelMathVector* normal,
                                    QelMathVector*, QelMathVector*, QelMathVector*,
                                    QelMathVector*) override {
    if (point) *point = QelMathPoint(0, 0, 10 * w);
    if (normal) *normal = QelMathVector(0, 0, 1);
    return true;
  }
};

using Coupling = sweep_doubles::LinearCoupling;

// The evaluation under test; smoothing is another matter.
class Profile : public QelFrFInterpolProfileCx2 {
 public:
  using QelFrFInterpolProfileCx2::QelFrFInterpolProfileCx2;
  void SmoothNormal() override {}
  void SmoothSideNormal(int) override {}
};

// The chains hold the references and the pointers only borrow them, in the same order, so a Guides
// must outlive the coupling built on its pointers.
struct Guides {
  std::vector<QelChainRef> chains;
  std::vector<QelFrFCompositeCurve*> pointers;
};

Guides VerticalGuides(QelGeoFactory* factory, const std::vector<std::pair<double, double>>& xy) {
  Guides guides;
  for (auto [x, y] : xy) {
    guides.chains.push_back(QelChainRef::Adopt(
        CreateCompositeCurve(factory->CreateLine(QelMathPoint(x, y, 0), QelMathPoint(x, y, 10)))));
    guides.pointers.push_back(guides.chains.back().Get());
  }
  return guides;
}

TEST_F(InterpolationProfileTest, SectionsPassThroughTheGuidesOnOneKnotVector) {
  QelFrFObject model(factory, config);
  const std::vector<std::pair<double, double>> xy = {{0, 0}, {3, 1}, {6, -1}, {10, 2}};
  Guides guides = VerticalGuides(factory, xy);
  VerticalFrame frame(model);
  Coupling coupling(model, guides.pointers);
  Profile profile(factory, config, nullptr, &frame, &coupling, 7, nullptr, 0);
  EXPECT_EQ(profile.GetProfileType(), 4);
  EXPECT_EQ(profile.GetCase(), 1);
  // Three poles for each guide: 4 guides give 12 here, and the 3 guides of the next test give 9.
  ASSERT_EQ(profile.GetNumberOfControlPoints(), 12);

  std::vector<double> firstKnots;
  for (double w : {0.3, 0.8}) {
    QelFrFNurbsMultiForm* raw = nullptr;
    ASSERT_TRUE(profile.EvalControlPoints(w, nullptr, 3, &raw));
    std::unique_ptr<QelFrFNurbsMultiForm> form(raw);
    const QelKnotVector& knots = *form->GetKnotVector();
    ASSERT_EQ(knots.GetNumberOfKnots(), 4);
    const std::vector<double> values(knots.GetKnots(), knots.GetKnots() + 4);
    // The pass at w = 0.3 sets the knots that w = 0.8 must then match exactly, without a
    // tolerance.
    if (firstKnots.empty()) firstKnots = values;
    EXPECT_EQ(values, firstKnots);
    QelNurbsCurve* curve = form->CreateCurve(factory);
    for (int i = 0; i < 4; ++i) {
      // Knot i is the parameter of guide i: at w = 0.3 the curve passes (3, 1, 3) at its second
      // knot.
      const QelMathPoint expected(xy[i].first, xy[i].second, 10 * w);
      EXPECT_LT((curve->EvalPoint(QelCrvParam(values[i])) - expected).Norm(), 1e-9) << i;
    }
    factory->Remove(curve);

    // Request 1 fills a flat array of 12 * 3 = 36 coordinates, so the z of pole i is at 3 * i + 2;
    // request 2 fills a set of points. Both are compared exactly with the form of request 3.
    std::vector<double> poles(36);
    ASSERT_TRUE(profile.EvalControlPoints(w, nullptr, 1, poles.data()));
    QelMathSetOfPoints set;
    ASSERT_TRUE(profile.EvalControlPoints(w, nullptr, 2, &set));
    ASSERT_EQ(set.GetNumberOfElements(), 12);
    for (int i = 0; i < 12; ++i) {
      EXPECT_EQ(set.GetPoint(i), form->GetControlPoints()[i]);
      EXPECT_EQ(poles[3 * i + 2], form->GetControlPoints()[i].GetZ());
    }
  }
  std::vector<double> homogeneous(48);
  EXPECT_FALSE(profile.EvalControlPoints(0.5, nullptr, 4, homogeneous.data()));
}

TEST_F(InterpolationProfileTest, ReferenceElementsImposeTangencyAtTheirEnd) {
  QelFrFObject model(factory, config);
  Guides guides = VerticalGuides(factory, {{0, 0}, {3, 1}, {6, -1}});
  VerticalFrame frame(model);
  Coupling coupling(model, guides.pointers);
  // A plane x = c through the constrained guide: the section meets it along +-y, unbent.
  struct Row {
    int constraint;  // which constraint has the reference element
    double planeX;
    bool atStart;  // where the conditions apply
  };
  // The plane x = 0 holds the guide (0, 0) at the start of the section, and x = 6 the guide (6,
  // -1) at its end.
  for (const Row& row : {Row{0, 0.0, true}, Row{1, 6.0, false}}) {
    QelPlane* plane = factory->CreatePlane(QelMathPlane(
        QelMathPoint(row.planeX, 0, 0), QelMathVector(0, 1, 0), QelMathVector(0, 0, 1)));
    std::unique_ptr<QelFrFRefElement> element(CreateGeomRefElement(factory, config, plane));
    QelFrFShapeConstraint* plain =
        CreateSweepConstraint(plane, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, FrFG1);
    QelFrFShapeConstraint* onElement = CreateSweepConstraint(
        element.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, FrFG1);
    // Constraint 0 belongs to the first knot and constraint 1 to the last. The plain one is made
    // on the plane itself, without an element, and its end is expected to stay free.
    QelFrFShapeConstraint* constraints[2] = {row.constraint == 0 ? onElement : plain,
                                             row.constraint == 0 ? plain : onElement};
    Profile profile(factory, config, nullptr, &frame, &coupling, 0, constraints, 2);
    QelFrFNurbsMultiForm* raw = nullptr;
    ASSERT_TRUE(profile.EvalControlPoints(0.5, nullptr, 3, &raw));
    std::unique_ptr<QelFrFNurbsMultiForm> form(raw);
    QelNurbsCurve* curve = form->CreateCurve(factory);
    const QelKnotVector& knots = *form->GetKnotVector();
    const double constrained = row.atStart ? knots.GetFirstKnot() : knots.GetLastKnot();
    const double free = row.atStart ? knots.GetLastKnot() : knots.GetFirstKnot();
    const QelMathVector first = curve->EvalFirstDeriv(QelCrvParam(constrained));
    // The cross product's norm over the tangent's is the sine of their angle, so neither the speed
    // nor the sign of y matters.
    EXPECT_LT(first.Cross(QelMathVector(0, 1, 0)).Norm() / first.Norm(), 1e-9);
    EXPECT_LT(curve->EvalSecondDeriv(QelCrvParam(constrained)).Norm(), 1e-9);  // k N = 0
    const QelMathVector other = curve->EvalFirstDeriv(QelCrvParam(free));
    EXPECT_GT(other.Cross(QelMathVector(0, 1, 0)).Norm() / other.Norm(), 1e-3);
    factory->Remove(curve);
    // A frame that gives no plane normal leaves the imposed tangent without direction.
    sweep_doubles::NullFrame blind(model);
    Profile unplaced(factory, config, nullptr, &blind, &coupling, 0, constraints, 2);
    double poles[27];
    EXPECT_FALSE(unplaced.EvalControlPoints(0.5, nullptr, 1, poles));
    // The same frame suffices without constraints, so the refusal above comes from the imposed
    // tangent and not from the guide points. The array holds 9 poles * 3 coordinates = 27.
    Profile unconstrained(factory, config, nullptr, &blind, &coupling, 0, nullptr, 0);
    EXPECT_TRUE(unconstrained.EvalControlPoints(0.5, nullptr, 1, poles));
    // Released from the top down: the constraints, then the element one of them was made on, then
    // the plane under both.
    Remove(plain);
    Remove(onElement);
    element.reset();
    factory->Remove(plane);
  }
}

}  // namespace
}  // namespace galvorn
