/*
 * Checks a function that returns, at a sweep parameter, a surface normal plus a deformation law. A
 * shared fixture lays a helix on a cylinder, where the expected normal is simply the radial
 * direction, so values are compared with geometry and derivatives with central differences. The
 * function is built either on a mapping of the helix or on a moving frame with an intersection
 * coupling; the frame cases call MakeFrame first. The remaining cases cover domain restoration,
 * copying after a parameter shift, and the answers given when no normal can be produced.
 */
#include "galvorn/sweep/input/new_normal_function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// The cylinder of radius 20 about the line through (0, 30, 20) along x, S(u, v) = O + 20 e(u / 20)
// + v x with e(a) = cos a y + sin a z, and on it the helix of pitch 7 from (u, v) = (0, 10) to
// (120, 10 + 21 / pi).
constexpr double kRadius = 20.0;
constexpr double kPitch = 7.0;
// An arc length of 120 on radius 20 is 6 radians, about 0.955 of a turn, so the helix climbs 7 *
// 0.955 = 6.68 along x, from 10 to about 16.68.
constexpr double kTurns = 120.0 / (2 * QelPI * kRadius);

// Dropping the x difference leaves the offset from the cylinder's axis. The point must not lie on
// that axis, where there is nothing to normalize.
QelMathVector Radial(const QelMathPoint& p) {
  QelMathVector r(0, p.GetY() - 30, p.GetZ() - 20);
  r.Normalize();
  return r;
}

class NewNormalFunctionTest : public GeometryTest {
 protected:
  NewNormalFunctionTest() {
    QelCylinder* cylinder =
        factory->CreateCylinder(QelMathAxis(QelMathPoint(0, 30, 20), QelMathVector(0, 1, 0),
                                            QelMathVector(0, 0, 1), QelMathVector(1, 0, 0)),
                                kRadius, -100, 200, 0, Qel2PI);
    const QelSurParamReference* reference = cylinder->GetParamReference();
    QelCurve* helix = factory->CreatePLine(
        QelSurParam(0, 10, reference), QelSurParam(120, 10 + kPitch * kTurns, reference), cylinder);
    chain = QelChainRef::Adopt(CreateCompositeCurve(1, &helix));
    chain->SetSoftwareConfiguration(config);
    element.reset(CreateCcvRefElement(factory, chain.Get(), nullptr, 0, -1, 0, 0, 0));
  }
  // Runs before the members are destroyed, so the chains and the owner still exist here. The
  // coupling goes first because it was created on the frame. Both pointers are still null in a
  // test that never calls MakeFrame.
  ~NewNormalFunctionTest() override {
    Remove(coupling);
    Remove(frame);
  }

  // The spine along the axis, over x from 9 to 15, and the intersection coupling on the helix.
  void MakeFrame() {
    // Parameter t in [0, 1] maps to x = 9 + 6 t, so t = 0.25 is x = 10.5 and t = 0.5 is x = 12.
    QelCurve* axis = factory->CreateLine(QelMathPoint(9, 30, 20), QelMathPoint(15, 30, 20));
    spine = QelChainRef::Adopt(CreateCompositeCurve(1, &axis));
    spine->SetSoftwareConfiguration(config);
    frame = CreateOrthoMovingFrame(owner, spine.Get(), 1);
    QelList<QelFrFCompositeCurve*> guides{chain.Get()};
    coupling = CreateIntersectCoupling(owner, &guides, frame, 1);
    // A fatal assertion in a helper returns from the helper only; the calling test goes on.
    ASSERT_NE(coupling, nullptr);
  }

  // The law (0.1 t, 0, 0) over [a, b].
  void SetLaw(QelFrFGeneralComb& comb, double a, double b) {
    // The line through (a, 0.1 a) and (b, 0.1 b) is 0.1 t itself, so the tests can subtract the
    // law exactly. The two null laws stand for zero y and z components.
    QelLaw* laws[3] = {factory->CreateLinearLaw(a, 0.1 * a, b, 0.1 * b), nullptr, nullptr};
    comb.SetDeformationLaw(laws);
  }

  QelFrFObject owner{factory, config};
  QelChainRef chain, spine;
  // Declared after the chain it was created from, hence destroyed before it.
  std::unique_ptr<QelFrFRefElement> element;
  QelFrFMovingFrame* frame = nullptr;
  QelFrFCoupling* coupling = nullptr;
};

// The value is the radial normal of the guide point plus the law; the derivative that of the
// value, by central differences.
void ExpectRadialAndDerivative(const QelFrFGeneralComb& comb, double a, double b) {
  // Zero means not yet decided. The normal may point inward or outward, but the first sample fixes
  // the side and a later flip fails the comparison.
  double sign = 0;
  // The ends are left out so that t - h and t + h stay inside [a, b].
  for (int k = 1; k < 20; ++k) {
    const double t = a + (b - a) * k / 20.0;
    SCOPED_TRACE(t);
    QelMathVector value, derivative, before, after;
    ASSERT_EQ(comb.Eval(t, value), 0);
    QelMathPoint point;
    comb.EvalPointOnSupport(t, point);
    const QelMathVector normal = value - QelMathVector(0.1 * t, 0, 0);
    if (sign == 0) sign = normal.Dot(Radial(point)) < 0 ? -1 : 1;
    EXPECT_LT((normal - sign * Radial(point)).Norm(), 1e-9);
    ASSERT_EQ(comb.EvalFirstDerivative(t, derivative), 0);
    const double h = 1e-5;
    ASSERT_EQ(comb.Eval(t - h, before), 0);
    ASSERT_EQ(comb.Eval(t + h, after), 0);
    EXPECT_LT((derivative - (after - before) * (0.5 / h)).Norm(), 1e-6);
  }
}

TEST_F(NewNormalFunctionTest, MappingModeGivesTheSupportNormalPlusTheLaw) {
  QelMappingPtr mapping(CreatePreciseCompositeCurveMapping(chain.Get()));
  // With no interval given, the function reports its own, which is read back below.
  QelNewNormalFunction comb(&owner, 0, element.get(), mapping.get(), 1, nullptr);
  ASSERT_TRUE(comb.IsUsable());
  QelMathInterval interval;
  comb.GetDefinitionInterval(interval);
  EXPECT_NEAR(interval.GetStart(), 0.0, 1e-12);
  SetLaw(comb, interval.GetStart(), interval.GetEnd());
  ExpectRadialAndDerivative(comb, interval.GetStart(), interval.GetEnd());
  // The support point is the guide point.
  QelMathPoint point;
  comb.EvalPointOnSupport(interval.GetEnd(), point);
  EXPECT_LT((point - chain->GetEndPoint(0)).Norm(), 1e-9);
}

TEST_F(NewNormalFunctionTest, FrameModeProjectsIntoTheFramePlane) {
  MakeFrame();
  // x from 10.5 to 13: inside the helix, whose x runs from 10 to 13.34.
  const double interval[2] = {1.5 / 6, 4.0 / 6};
  QelNewNormalFunction comb(&owner, 0, element.get(), frame, 1, coupling, 1, 1, interval);
  ASSERT_TRUE(comb.IsUsable());
  SetLaw(comb, interval[0], interval[1]);
  // The support point is on the spine.
  QelMathPoint point;
  comb.EvalPointOnSupport(interval[0], point);
  EXPECT_LT((point - QelMathPoint(10.5, 30, 20)).Norm(), 1e-9);
  // The radial normal of the guide point lies in the frame plane x = const.
  double sign = 0;
  for (int k = 1; k < 20; ++k) {
    const double t = interval[0] + (interval[1] - interval[0]) * k / 20.0;
    SCOPED_TRACE(t);
    QelFrFCCvParam position;
    // In this mode EvalPointOnSupport answers a spine point, so the guide point has to come from
    // the coupling. Its radial normal has no x component, so projecting into the plane x = const
    // leaves it unchanged.
    ASSERT_TRUE(coupling->GetCcvParamOnGuide(t, 0, position, nullptr));
    const QelMathPoint guidePoint = chain->EvalPoint(position);
    QelMathVector value, derivative, before, after;
    ASSERT_EQ(comb.Eval(t, value), 0);
    const QelMathVector normal = value - QelMathVector(0.1 * t, 0, 0);
    if (sign == 0) sign = normal.Dot(Radial(guidePoint)) < 0 ? -1 : 1;
    EXPECT_LT((normal - sign * Radial(guidePoint)).Norm(), 1e-9);
    ASSERT_EQ(comb.EvalFirstDerivative(t, derivative), 0);
    const double h = 1e-5;
    ASSERT_EQ(comb.Eval(t - h, before), 0);
    ASSERT_EQ(comb.Eval(t + h, after), 0);
    EXPECT_LT((derivative - (after - before) * (0.5 / h)).Norm(), 1e-6);
  }
}

TEST_F(NewNormalFunctionTest, AnEvaluationPutsTheDomainsBackUnlessSkipped) {
  MakeFrame();
  const QelMathInterval domains[2] = {QelMathInterval(0.25, 0.45), QelMathInterval(0.45, 0.65)};
  const int curves[2] = {0, 0};
  frame->SetDomains(domains, 2, curves, curves);
  coupling->SetDomains(domains, 2, QelRawCollint{0, 0}, QelRawCollint{0, 0});
  // The domain argument counts from 1: passing 2 selects [0.45, 0.65], which the frame and
  // coupling know as index 1.
  QelNewNormalFunction comb(&owner, 0, element.get(), frame, 2, coupling, 1, 1, nullptr);
  ASSERT_TRUE(comb.IsUsable());
  QelMathInterval interval;
  comb.GetDefinitionInterval(interval);
  EXPECT_DOUBLE_EQ(interval.GetStart(), 0.45);

  // The order matters: skipping is switched on and never off again, so the restoring case must run
  // first.
  for (bool skip : {false, true}) {
    SCOPED_TRACE(skip);
    if (skip) comb.SkipEvaluationContextReset();
    // Start both on the other domain, so that evaluating at 0.5 and 0.55 has to switch to index 1
    // and any restoration shows.
    frame->SetCurrentDomain(0);
    coupling->SetCurrentDomain(0);
    QelMathVector value, derivative;
    ASSERT_EQ(comb.Eval(0.5, value), 0);
    ASSERT_EQ(comb.EvalFirstDerivative(0.55, derivative), 0);
    EXPECT_EQ(frame->GetCurrentDomainIndex(), skip ? 1 : 0);
    EXPECT_EQ(coupling->GetCurrentDomain(), skip ? 1 : 0);
  }
}

TEST_F(NewNormalFunctionTest, ACopyOfAShiftedFunctionEvaluatesWhereItsSourceDoes) {
  MakeFrame();
  const double interval[2] = {1.5 / 6, 4.0 / 6};
  QelNewNormalFunction comb(&owner, 0, element.get(), frame, 1, coupling, 1, 1, interval);
  // The law is defined over the shifted range, about 5.25 to 5.67, because it is read at the
  // shifted parameter.
  SetLaw(comb, interval[0] + 5, interval[1] + 5);
  comb.SetDefinitionInterval(QelMathInterval(interval[0] + 5, interval[1] + 5));
  std::unique_ptr<QelFrFGeneralComb> copy(comb.Duplicate());
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy->IsA(), "QelNewNormalFunction");
  // Both ends are sampled here, since no differences are taken around t.
  for (int k = 0; k <= 19; ++k) {
    const double t = interval[0] + 5 + (interval[1] - interval[0]) * k / 19.0;
    QelMathVector a, b;
    ASSERT_EQ(comb.Eval(t, a), 0);
    ASSERT_EQ(copy->Eval(t, b), 0);
    EXPECT_LT((a - b).Norm(), 1e-12) << t;
  }
}

// The support is the plane x = 12, square to the spine: its normal is that of every frame plane,
// which leaves no direction in them. Neither evaluation writes, and both answer 1.
TEST_F(NewNormalFunctionTest, ANormalAlongTheFramePlanesNormalIsNotWritten) {
  MakeFrame();
  QelPlane* square = factory->CreatePlane(
      QelMathPlane(QelMathPoint(12, 30, 20), QelMathVector(0, 1, 0), QelMathVector(0, 0, 1)));
  std::unique_ptr<QelFrFRefElement> plane(CreateGeomRefElement(factory, config, square));
  plane->SetCcv(chain.Get());
  const double interval[2] = {1.5 / 6, 4.0 / 6};
  QelNewNormalFunction comb(&owner, 0, plane.get(), frame, 1, coupling, 1, 1, interval);
  ASSERT_TRUE(comb.IsUsable());
  // Arbitrary non-zero marker; both calls receive the same vector, so the last check covers them
  // together.
  QelMathVector value(7, 8, 9);
  EXPECT_EQ(comb.Eval(0.5, value), 1);
  EXPECT_EQ(comb.EvalFirstDerivative(0.5, value), 1);
  EXPECT_EQ(value, QelMathVector(7, 8, 9));
}

TEST_F(NewNormalFunctionTest, AFunctionThatCouldNotBeBuiltWritesNothing) {
  MakeFrame();
  QelMappingPtr mapping(CreatePreciseCompositeCurveMapping(chain.Get()));
  QelCurve* line = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(1, 0, 0));
  QelChainRef lines = QelChainRef::Adopt(CreateCompositeCurve(1, &line));
  QelFrFCompositeCurve* guides[1] = {lines.Get()};
  QelFrFCoupling* parametric = CreateCurvilinearCoupling(owner, 1, 1, guides);
  const QelNewNormalFunction noElement(&owner, 0, nullptr, mapping.get(), 1, nullptr);
  // Six arguments select the mapping constructor, so this null is a missing mapping rather than a
  // missing frame.
  const QelNewNormalFunction noMapping(&owner, 0, element.get(), nullptr, 1, nullptr);
  const QelNewNormalFunction otherCoupling(&owner, 0, element.get(), frame, 1, parametric, 1, 1,
                                           nullptr);
  for (const QelNewNormalFunction* comb : {&noElement, &noMapping, &otherCoupling}) {
    EXPECT_FALSE(comb->IsUsable());
    QelMathVector value(7, 8, 9);
    EXPECT_EQ(comb->Eval(0.5, value), 1);
    EXPECT_EQ(comb->EvalFirstDerivative(0.5, value), 1);
    EXPECT_EQ(value, QelMathVector(7, 8, 9));
  }
  // The fixture's destructor removes only its own coupling, so this one is removed here.
  Remove(parametric);
}

}  // namespace
}  // namespace galvorn
