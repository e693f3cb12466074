/*
 * Checks elements that answer a surface normal, its derivative and a normal curvature, built
 * either from a surface or from a chain of curves that lie on one. Positions are pairs of a curve
 * index and a parameter, so an element built from a surface is given its chain with SetCcv before
 * it is asked along that chain. Expected values come from closed formulas for the plane and the
 * cylinder, from the chain's own evaluation, or from central differences. Elements are released
 * before their chain, and the chain before the surface is removed. The last test covers the errors
 * the creators raise on bad input.
 */
#include "galvorn/sweep/input/reference_element.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/helix.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using ReferenceElementTest = GeometryTest;

// The cylinder of radius 20 about the line through (0, 30, 20) along x: S(u, v) = O + 20 e(u / 20)
// + v x, e(a) = cos a y + sin a z.
constexpr double kRadius = 20.0;
const QelMathPoint kAxisPoint(0, 30, 20);

// Unit vector from the axis to the ruling at u. The parameter u is a length along the circle, so
// it is divided by the radius to get the angle: u = 7 gives 0.35 rad.
QelMathVector Radial(double u) {
  return QelMathVector(0, std::cos(u / kRadius), std::sin(u / kRadius));
}

// The sine of the angle between a and b, so it is 0 for opposite vectors as well as for equal
// ones. The tests use it where the side of the normal is left open. Neither vector may be null,
// since the result is divided by both lengths.
double Parallelism(const QelMathVector& a, const QelMathVector& b) {
  return a.Cross(b).Norm() / (a.Norm() * b.Norm());
}

// The two p-lines meet at v = 40, so a chain of them has a join in the middle while the normal
// stays Radial(7) from one end to the other.
struct CylinderFixture {
  QelCylinder* cylinder;
  QelPLine* first;   // the ruling at u = 7, from v = 10 to 40
  QelPLine* second;  // the same ruling, from v = 40 to 90
};

CylinderFixture MakeCylinder(QelGeoFactory* factory) {
  // The frame takes y as the direction of angle 0, z as that of a quarter turn and x as the axis,
  // which makes u and v agree with Radial and with the formula above. The axial range -100 to 200
  // holds both p-lines.
  QelCylinder* cylinder =
      factory->CreateCylinder(QelMathAxis(kAxisPoint, QelMathVector(0, 1, 0),
                                          QelMathVector(0, 0, 1), QelMathVector(1, 0, 0)),
                              kRadius, -100, 200, 0, Qel2PI);
  const QelSurParamReference* reference = cylinder->GetParamReference();
  return {
      cylinder,
      factory->CreatePLine(QelSurParam(7, 10, reference), QelSurParam(7, 40, reference), cylinder),
      factory->CreatePLine(QelSurParam(7, 40, reference), QelSurParam(7, 90, reference), cylinder)};
}

TEST_F(ReferenceElementTest, PlaneAnswersItsFixedNormal) {
  QelPlane* plane = factory->CreatePlane(
      QelMathPlane(QelMathPoint(1, 2, 3), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
  // No chain is set on this element. The default constructed position further down must do,
  // because the normal of a plane is the same everywhere.
  std::unique_ptr<QelFrFRefElement> element(CreateGeomRefElement(factory, config, plane));
  EXPECT_EQ(element->GetGeometry(), plane);
  EXPECT_EQ(element->IsC1ContinuousOnDomain(), 1);  // without chain
  // The outputs start at values that differ from the expected ones, (1, 1, 1) against a null
  // derivative and 5 against 0, so a call that returned 1 without writing its output would be
  // noticed.
  QelMathDirection normal(0, 1, 0);
  QelMathVector derivative(1, 1, 1);
  double curvature = 5;
  const QelFrFCCvParam anywhere;
  EXPECT_EQ(element->EvalNormal(anywhere, normal), 1);
  EXPECT_LT((normal - QelMathVector(0, 0, 1)).Norm(), 1e-15);
  EXPECT_EQ(element->EvalNormalDerivative(anywhere, normal, derivative), 1);
  EXPECT_EQ(derivative.Norm(), 0.0);
  EXPECT_EQ(element->EvalNormalCurvature(anywhere, QelMathDirection(1, 0, 0), curvature), 1);
  EXPECT_EQ(curvature, 0.0);
  // The point lies 6 above the plane z = 3. The normal at a point off the surface is still z.
  element->EvalNormalAtPoint(QelMathPoint(4, 5, 9), normal);
  EXPECT_LT((normal - QelMathVector(0, 0, 1)).Norm(), 1e-15);
  EXPECT_EQ(element->GetMaxAngleDeviation(), 0.0);
  // GetGeometry hands out the plane's own pointer, so the element goes first and the plane after
  // it.
  element.reset();
  factory->Remove(plane);
}

// Two elements answer for the same ruling, one made from the cylinder and told its chain, the
// other made from the chain alone. Both pass through the same checks, and then their answers at
// free points differ.
TEST_F(ReferenceElementTest, CylinderNormalsAlongAChainAndAtProjectedPoints) {
  const CylinderFixture fixture = MakeCylinder(factory);
  QelCurve* curves[] = {fixture.first, fixture.second};
  QelChainRef chain = QelChainRef::Adopt(CreateCompositeCurve(2, curves));
  chain->SetSoftwareConfiguration(config);
  // Counted after the cylinder and the chain exist and before the elements do, so the comparison
  // at the end measures what the elements left behind.
  const int objects = factory->GetNumberOfObjects();
  std::unique_ptr<QelFrFRefElement> surface(
      CreateGeomRefElement(factory, config, fixture.cylinder));
  std::unique_ptr<QelFrFRefElement> onChain(
      CreateCcvRefElement(factory, chain.Get(), nullptr, 0, -1, 0, 0, 0));
  // From here on a position (i, t) given to the surface element refers to this chain. The two
  // curves also make its continuity answer 0, where the plane without a chain gave 1.
  surface->SetCcv(chain.Get());
  EXPECT_EQ(onChain->GetGeometry(), nullptr);
  EXPECT_EQ(onChain->IsC1ContinuousOnDomain(), 0);  // two curves
  EXPECT_EQ(surface->IsC1ContinuousOnDomain(), 0);

  // The tangent of the circle: radius cross axis gives (0, sin 0.35, -cos 0.35). The cylinder
  // bends by 1 / 20 = 0.05 in this direction and not at all along the ruling.
  const QelMathDirection across(Radial(7).Cross(QelMathVector(1, 0, 0)));
  const QelMathDirection along(1, 0, 0);
  for (QelFrFRefElement* element : {surface.get(), onChain.get()}) {
    for (int i = 0; i < 2; ++i) {
      // The ratios include both ends, so the join at v = 40 is asked from either side, as t = 1 on
      // curve 0 and as t = 0 on curve 1.
      for (double t : {0.0, 0.3, 1.0}) {
        const QelCrvLimits limits = curves[i]->GetLimits();
        const QelFrFCCvParam position(i, QelCrvParam(t, limits));
        QelMathDirection normal;
        ASSERT_EQ(element->EvalNormal(position, normal), 1);
        EXPECT_NEAR(normal.Norm(), 1.0, 1e-9);
        EXPECT_LT(Parallelism(normal, Radial(7)), 1e-9);
        double curvature = 0;
        ASSERT_EQ(element->EvalNormalCurvature(position, across, curvature), 1);
        // The sign of the curvature goes with the side the normal points to, which the test leaves
        // open, hence the absolute value.
        EXPECT_NEAR(std::fabs(curvature), 1 / kRadius, 1e-9);
        ASSERT_EQ(element->EvalNormalCurvature(position, along, curvature), 1);
        EXPECT_NEAR(curvature, 0.0, 1e-9);
      }
    }
  }

  // Points 5 off the surface, outside and inside, far apart so that the reused foot is tested.
  for (double u : {7.0, 30.0, 31.0, -12.0}) {
    for (double offset : {5.0, -5.0}) {
      const QelMathPoint point =
          kAxisPoint + (kRadius + offset) * Radial(u) + QelMathVector(0.25 * u + 40, 0, 0);
      QelMathDirection normal;
      surface->EvalNormalAtPoint(point, normal);
      EXPECT_LT(Parallelism(normal, Radial(u)), 1e-9) << u << " " << offset;
    }
  }
  QelReportCounter reports;
  QelMathDirection unused;
  // The element made from the chain has no geometry, as checked above, so a normal at a free point
  // is met with one null report instead of an answer.
  onChain->EvalNormalAtPoint(kAxisPoint, unused);
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 1);

  // Both elements go before the count, while the chain stays, as it was there when the first count
  // was taken.
  surface.reset();
  onChain.reset();
  EXPECT_EQ(factory->GetNumberOfObjects(), objects);  // the element's point is gone
  chain.Reset();
  factory->Remove(fixture.cylinder);
}

// With a single curve the element counts as continuous, and its answers must be those the chain
// itself gives for the same position.
TEST_F(ReferenceElementTest, OneCurveChainAnswersItsOwnNormals) {
  const CylinderFixture fixture = MakeCylinder(factory);
  QelChainRef chain = QelChainRef::Adopt(CreateCompositeCurve(fixture.first));
  chain->SetSoftwareConfiguration(config);
  std::unique_ptr<QelFrFRefElement> element(
      CreateCcvRefElement(factory, chain.Get(), nullptr, 0, -1, 0, 0, 0));
  EXPECT_EQ(element->IsC1ContinuousOnDomain(), 1);
  for (double t : {0.0, 0.4, 1.0}) {
    const QelFrFCCvParam position(0, QelCrvParam(t, fixture.first->GetLimits()));
    QelMathVector expected, expectedDerivative;
    chain->EvalNormalAndDeriv(position, expected, expectedDerivative);
    QelMathDirection normal;
    QelMathVector derivative;
    ASSERT_EQ(element->EvalNormalDerivative(position, normal, derivative), 1);
    // A bound of 1e-15 leaves room for the last digit of a unit vector and no more, so the element
    // has to hand on the chain's values.
    EXPECT_LT((normal - expected).Norm(), 1e-15);
    EXPECT_LT((derivative - expectedDerivative).Norm(), 1e-15);
  }
  element.reset();
  chain.Reset();
  // The second p-line is not part of this chain and is removed by itself, before the cylinder it
  // lies on.
  factory->Remove(fixture.second);
  factory->Remove(fixture.cylinder);
}

// Two arcs across the rulings in the plane x = 40, at angle a the points O + 20 e(a) + 40 x, each
// tied by an edge curve to the p-line u = 20 a, whose parameter runs at twice the arc's. The
// multi-comb's derivative is by the p-line's parameter: from the chain-rule level on, the
// element turns it into the derivative by the chain's curve parameter; below, it hands it over
// as it is, half of that.
TEST_F(ReferenceElementTest, NormalDerivativeOfAMultiCombFollowsTheChainRule) {
  const CylinderFixture fixture = MakeCylinder(factory);
  // A helix of no rise: the circle of radius 20 whose angle is a tenth of its parameter.
  QelHelixDefinition arc;
  arc.origin = kAxisPoint + QelMathVector(40, 0, 0);
  arc.axisDirection = QelMathDirection(1, 0, 0);
  arc.radialDirection = QelMathDirection(0, 1, 0);
  arc.radiusFactor = kRadius;
  arc.heightFactor = 0;
  // One unit of parameter turns the arc by 0.1 rad, which at radius 20 is a speed of 2. The first
  // arc, from 0.2 to 0.9 rad, therefore runs over the parameters 2 to 9.
  arc.angleFactor = 0.1;
  // Neighbouring arcs share the middle angle, so the chain closes at 0.9 rad.
  const double angles[3] = {0.2, 0.9, 1.6};
  const QelSurParamReference* reference = fixture.cylinder->GetParamReference();
  QelCurve* arcs[2];
  QelPCurve* plines[2];
  QelEdgeCurve* edges[2];
  QelCrvLimits limits[2];
  for (int i = 0; i < 2; ++i) {
    arcs[i] = factory->CreateHelix(arc, angles[i] * 10, angles[i + 1] * 10);
    // The first p-line goes from u = 4 to u = 18, a length of 14 over the arc's parameter range of
    // 7. That is the rate 2 asserted below.
    plines[i] =
        factory->CreatePLine(QelSurParam(kRadius * angles[i], 40, reference),
                             QelSurParam(kRadius * angles[i + 1], 40, reference), fixture.cylinder);
    limits[i] = arcs[i]->GetLimits();
    // Curves, limits and orientations are read by the same index: 0 is the arc in space, 1 its
    // p-line on the cylinder.
    QelCurve* const pair[2] = {arcs[i], plines[i]};
    const QelCrvLimits pairLimits[2] = {limits[i], plines[i]->GetLimits()};
    const int orientations[2] = {1, 1};
    edges[i] = factory->CreateEdgeCurve(pair, pairLimits, orientations, 0);
  }
  const int orientations[2] = {1, 1};
  const int sides[2] = {1, 1};
  // The level just below the change and the current one. The chain's configuration and the element
  // both receive it, and the geometry is the same in both rounds.
  for (const int level : {QelVyrVersionLevel_Sweep_NormalDerivativeV2 - 1, int{GetKqfVyrLevel()}}) {
    SCOPED_TRACE(level);
    QelChainRef chain = QelChainRef::Adopt(
        CreateCompositeCurve(2, limits, orientations, sides, edges, arcs, plines));
    chain->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
    std::unique_ptr<QelFrFRefElement> element(
        CreateCcvRefElement(factory, chain.Get(), nullptr, 0, -1, level, 0, 1));
    for (int i = 0; i < 2; ++i) {
      for (const double ratio : {0.3, 0.71}) {
        // Positions by their ratio within the limits; the differences by the curve parameter.
        const double range = limits[i].GetHighValue() - limits[i].GetLowValue();
        // Takes a ratio, so a parameter step h has to be divided by the range first: with the
        // range 7, h = 1e-5 becomes a ratio step of about 1.4e-6.
        const auto at = [&](double r) { return QelFrFCCvParam(i, QelCrvParam(r, limits[i])); };
        QelCrvParam onPCurve;
        double rate = 0;
        chain->GetPCurveParam(i, at(ratio).GetCrvParam(), onPCurve, &rate);
        // The factor 0.5 below is the inverse of this rate, so the test stops here if the rate is
        // not 2.
        ASSERT_NEAR(rate, 2.0, 1e-9);
        QelMathDirection normal, before, after;
        QelMathVector derivative;
        ASSERT_EQ(element->EvalNormalDerivative(at(ratio), normal, derivative), 1);
        const QelMathPoint point = chain->EvalPoint(at(ratio));
        EXPECT_LT(Parallelism(normal, point - (kAxisPoint + QelMathVector(40, 0, 0))), 1e-9);
        const double h = 1e-5;
        element->EvalNormal(at(ratio - h / range), before);
        element->EvalNormal(at(ratio + h / range), after);
        const QelMathVector central = (after - before) * (0.5 / h);
        EXPECT_NEAR(central.Norm(), 2 / kRadius, 1e-6);  // the radial normal, at the arc's speed 2
        // The normal turns by 0.1 per unit of the arc's parameter and by 0.05 per unit of the
        // p-line's. The first is expected from the new level on, the second below it.
        const double factor = level >= QelVyrVersionLevel_Sweep_NormalDerivativeV2 ? 1.0 : 0.5;
        EXPECT_LT((derivative - factor * central).Norm(), 1e-6) << i << " " << ratio;
      }
    }
  }
}

// Each row pairs a creator call with the code and the two message parameters of the error it must
// raise.
TEST_F(ReferenceElementTest, CreatorsRefuseBadInput) {
  // A line is no surface, and a chain made of it lies on none, so this one curve serves both rows
  // with code 0x20002. The rows with a null factory use it too and still expect 0x20003: the
  // missing factory is reported first.
  QelLine* line = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(1, 2, 3));
  QelChainRef offSurface = QelChainRef::Adopt(CreateCompositeCurve(line));
  struct Case {
    std::function<void()> create;
    unsigned code;
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {[&] { CreateGeomRefElement(nullptr, config, line); }, 0x20003, " QelFrFGeomRefElement",
       "QelGeoFactory"},
      {[&] { CreateGeomRefElement(factory, config, nullptr); }, 0x20003, "QelFrFGeomRefElement",
       "QelGeometry"},
      {[&] { CreateGeomRefElement(factory, config, line); }, 0x20002,
       "Reference Element have to be a Surface", ""},
      {[&] { CreateCcvRefElement(nullptr, offSurface.Get(), nullptr, 0, -1, 0, 0, 0); }, 0x20003,
       "QelFrFCcvRefElement", "QelGeoFactory"},
      {[&] { CreateCcvRefElement(factory, nullptr, nullptr, 0, -1, 0, 0, 0); }, 0x20003,
       "QelFrFCcvRefElement", "QelFrFCompositeCurve"},
      {[&] { CreateCcvRefElement(factory, offSurface.Get(), nullptr, 0, -1, 0, 0, 0); }, 0x20002,
       "Ccv have to be lyied on surfaces", ""},
  };
  // A refused creation that left an object in the factory would show when the count is compared
  // after the loop.
  const int objects = factory->GetNumberOfObjects();
  for (const Case& c : cases) {
    try {
      c.create();
      ADD_FAILURE() << c.first;
    } catch (const QelFrFOpeInputError& error) {
      EXPECT_EQ(error.GetId(), c.code);
      // The texts are compared character by character, the blank at the start of the first row's
      // parameter included.
      EXPECT_STREQ(error.GetParameter(1), c.first);
      EXPECT_STREQ(error.GetParameter(2), c.second);
    }
  }
  EXPECT_EQ(factory->GetNumberOfObjects(), objects);
  offSurface.Reset();
}

}  // namespace
}  // namespace galvorn
