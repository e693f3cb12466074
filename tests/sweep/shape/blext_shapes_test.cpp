/*
 * Tests the shapes that compute the poles of a sweep's cross-sections: blends between two guides,
 * extensions from one border and matches to the border of a surface. Most tests build supports and
 * guide chains, wrap the chains in a coupling that turns a section parameter into guide positions,
 * set the constraints of the sides, create a shape from both, and compare its poles at some
 * parameter with positions, legs or curvatures worked out by hand. Later tests also insert law
 * points, impose directions and pass numbers that are not finite. The fixture owns constraints and
 * laws, while the tests remove the shapes they get from the creation functions.
 */
#include "galvorn/sweep/shape/blext_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "galvorn/core/numerics/curvature.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/spline_law.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/shape/blend_shapes.h"
#include "galvorn/sweep/shape/break_info.h"
#include "galvorn/sweep/shape/extract_comb_for_sweep.h"
#include "galvorn/sweep/shape/section_deform_engine.h"
#include "galvorn/sweep/shape/shape_factories.h"
#include "galvorn/sweep/shape/sharp_profile_points.h"
#include "galvorn/sweep/shape/spine_curvature_equation.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"
#include "support/linear_coupling.h"

namespace galvorn {
namespace {

using sample_chains::Of;

/// The linear coupling, with its positions on all guides at once.
class AllGuidesCoupling : public sweep_doubles::LinearCoupling {
 public:
  using sweep_doubles::LinearCoupling::LinearCoupling;
  // Asks for the position on one guide at a time. The caller's array needs room for GetNbGuides()
  // entries, and each entry keeps w beside the curve index and the curve parameter.
  void GetCcvParamsOnAllGuides(double w, QelFrFCCvParam* positions) override {
    for (int i = 0; i < GetNbGuides(); ++i) {
      int curve = 0;
      QelCrvParam param;
      GetCrvParamOnGuide(w, i, curve, param);
      positions[i] = QelFrFCCvParam(curve, param, w);
    }
  }
};

// Poles lie in one flat array as x, y, z triples, so pole 2 starts at entry 6.
QelMathPoint PoleOf(const std::vector<double>& poles, int i) {
  return QelMathPoint(poles[3 * i], poles[3 * i + 1], poles[3 * i + 2]);
}

/// The curvature vector of a Bezier row at its first (end 0) or last (end 1) pole.
QelMathVector EndCurvature(const std::vector<double>& poles, int n, int end) {
  // At the last pole the row is walked backwards. A curvature vector does not depend on the
  // direction of travel, so one formula serves both ends. The row needs at least three poles,
  // because pole a + 2 * step is read.
  const int a = end == 0 ? 0 : n - 1;
  const int step = end == 0 ? 1 : -1;
  const QelMathVector leg = PoleOf(poles, a + step) - PoleOf(poles, a);
  const QelMathVector next = PoleOf(poles, a + 2 * step) - PoleOf(poles, a + step);
  // Degree m: x' = m leg, x'' = m (m - 1) (next - leg).
  const double m = n - 1;
  const QelMathVector d1 = m * leg;
  const QelMathVector d2 = m * (m - 1) * (next - leg);
  const double speed = d1.Norm();
  // The double cross product is |x'|² times the part of x'' across x', so dividing by |x'|⁴ leaves
  // that part over |x'|². For x' = (0, 0, -10) and x'' = (-5, 0, 0) it gives -5 / 100 = -1/20
  // along x. The end leg must not have zero length.
  return d1.Cross(d2).Cross(d1) / (speed * speed * speed * speed);
}

class BlextShapeTest : public GeometryTest {
 protected:
  ~BlextShapeTest() override {
    // Constraints go before the laws they were created with. An entry that a test has not set is
    // still null here.
    for (QelFrFShapeConstraint*& constraint : constraints) Remove(constraint);
    for (QelLaw* law : laws) factory->Remove(law);
  }

  // The fixture keeps the law and removes it at the end, so callers must not remove it themselves.
  QelLaw* Constant(double value) {
    laws.push_back(factory->CreateConstantLaw(0, 1, value));
    return laws.back();
  }

  // Replaces the constraint of one side, so it has to run before a shape is created from the
  // array. A phi or theta left out becomes the constant 0, whereas a null radius is passed on as
  // null. Mind the order: CreateShapeConstraint takes phi and theta ahead of the radius, and the
  // curve orientation ahead of the support orientation, the reverse of the parameters here.
  void SetConstraint(int side, const QelGeometry* support, FrFContinuityMode mode,
                     int supportOrientation, int curveOrientation = 1, QelLaw* radius = nullptr,
                     QelLaw* phi = nullptr, QelLaw* theta = nullptr) {
    Remove(constraints[side]);
    constraints[side] =
        CreateShapeConstraint(support, phi ? phi : Constant(0), theta ? theta : Constant(0), radius,
                              Constant(1), Constant(0), mode, curveOrientation, supportOrientation);
  }

  // EvalPoints writes three numbers per pole into a bare buffer, so the buffer is sized from the
  // shape's own point count first.
  std::vector<double> Section(QelFrFGeneratingShape& shape, double t) {
    std::vector<double> poles(3 * shape.GetNbOfPoints());
    shape.EvalPoints(t, poles.data());
    return poles;
  }

  QelFrFObject owner{factory, config};
  QelFrFShapeConstraint* constraints[2] = {nullptr, nullptr};
  std::vector<QelLaw*> laws;
};

// ---- Layout ----

TEST_F(BlextShapeTest, SectionLayoutFollowsTheContinuityLevels) {
  QelPlane* plane = factory->CreatePlane(
      QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
  const QelSurParamReference* on = plane->GetParamReference();
  QelChainRef a =
      Of({factory->CreatePLine(QelSurParam(0, 0, on), QelSurParam(10, 0, on), plane)}, config);
  QelChainRef b =
      Of({factory->CreatePLine(QelSurParam(0, 5, on), QelSurParam(10, 5, on), plane)}, config);
  struct Case {
    int guides;
    FrFContinuityMode first;
    FrFContinuityMode second;
    // Expected kind of each pole, counted from the guide inwards: 1 is the pole on the guide, 2
    // the one a tangent side adds and 3 the one a curvature side adds. A blend lists its second
    // side mirrored, so C2 with C1 gives 1, 2, 3 followed by 2, 1. An extension has a 2 even at
    // G0, because its section still needs a far end.
    std::vector<int> kinds;
  };
  // C1 and C2 count as tangent and curvature sides like G1 and G2.
  const Case cases[] = {
      {2, FrFG2, FrFG2, {1, 2, 3, 3, 2, 1}},
      {2, FrFC2, FrFC1, {1, 2, 3, 2, 1}},
      {2, FrFG1, FrFG1, {1, 2, 2, 1}},
      {2, FrFG0, FrFG0, {1, 1}},
      {1, FrFG2, FrFG0, {1, 2, 3}},
      {1, FrFC1, FrFG0, {1, 2}},
      {1, FrFG0, FrFG0, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kinds.size());
    std::vector<QelFrFCompositeCurve*> chains = {a.Get(), b.Get()};
    // With one guide this drops the second chain. The constraint of side 1 is still set below, but
    // the extension is created with a count of 1.
    chains.resize(c.guides);
    AllGuidesCoupling coupling(owner, chains);
    SetConstraint(0, plane, c.first, 1);
    SetConstraint(1, plane, c.second, 1);
    QelFrFGeneralBlextShape* shape = c.guides == 2
                                         ? CreateBlendShape(&owner, &coupling, constraints, 2)
                                         : CreateExtrapolShape(&owner, &coupling, constraints, 1);
    auto* blext = dynamic_cast<QelFrFGeneralBlextShapeCx2*>(shape);
    ASSERT_NE(blext, nullptr);
    // The count has to match before the kinds are compared, because the next check reads that many
    // entries from a bare pointer.
    ASSERT_EQ(blext->GetNbOfPoints(), static_cast<int>(c.kinds.size()));
    EXPECT_EQ(std::vector<int>(blext->GetPointKinds(), blext->GetPointKinds() + c.kinds.size()),
              c.kinds);
    Remove(shape);
  }
}

TEST_F(BlextShapeTest, DomainsAreTheCouplingsUntilSet) {
  QelPlane* plane = factory->CreatePlane(
      QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
  const QelSurParamReference* on = plane->GetParamReference();
  QelChainRef a = Of({factory->CreatePLine(QelSurParam(0, 0, on), QelSurParam(4, 0, on), plane),
                      factory->CreatePLine(QelSurParam(4, 0, on), QelSurParam(10, 0, on), plane)},
                     config);
  AllGuidesCoupling coupling(owner, {a.Get()});
  SetConstraint(0, plane, FrFG1, 1);
  QelFrFExtrapolShapeCx2 shape(&owner, &coupling, constraints, 1);
  // While no domains are set, even index 5 gives the coupling's whole domain [0, 1].
  const QelMathInterval* before = shape.GetDomain(5);
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->GetStart(), 0.0);
  EXPECT_EQ(before->GetEnd(), 1.0);

  const QelMathInterval domains[2] = {QelMathInterval(0.0, 0.4), QelMathInterval(0.4, 1.0)};
  // With one guide there is one entry per domain: domain 0 begins and ends on guide curve 0,
  // domain 1 on guide curve 1.
  const int first[2] = {0, 1};
  const int last[2] = {0, 1};
  shape.SetDomains(2, domains, first, last);
  // Two domains are set now, so index 5 is out of range and gives null.
  EXPECT_EQ(shape.GetDomain(5), nullptr);
  // The inner part leaves out a tenth of the length at either end. The domain [0.4, 1.0] is 0.6
  // long, so 0.06 comes off each end and 0.46 to 0.94 remains.
  shape.SetCurrentDomain(1);
  EXPECT_DOUBLE_EQ(shape.GetInnerLow(), 0.46);
  EXPECT_DOUBLE_EQ(shape.GetInnerHigh(), 0.94);
  // These indices lie just outside 0 to 1. They neither raise an error nor change anything: domain
  // 1 and its inner limit stay.
  for (int ignored : {-1, 2}) {
    shape.SetCurrentDomain(ignored);
    EXPECT_EQ(shape.GetCurrentDomain(), 1);
    EXPECT_DOUBLE_EQ(shape.GetInnerLow(), 0.46);
  }
  // At the vertex, in the outer tenth of the second domain, the guide point stays on its curve 1
  // (the second segment): the tangent pole leaves from (4, 0, 0) across it.
  std::vector<double> poles = Section(shape, 0.4);
  EXPECT_LT((PoleOf(poles, 0) - QelMathPoint(4, 0, 0)).Norm(), 1e-12);
}

// ---- Blend ----

class BlendLegsTest : public BlextShapeTest {
 protected:
  // Guide 0 (10, y, 0) on the plane x = 10, guide 1 (0, y, 10) on the plane z = 10; legs towards
  // (10, y, 10): the quarter circle of radius 10 about the line (0, y, 0).
  BlendLegsTest()
      : wall(factory->CreatePlane(
            QelMathPlane(QelMathPoint(10, 0, 0), QelMathVector(0, 1, 0), QelMathVector(0, 0, 1)))),
        roof(factory->CreatePlane(
            QelMathPlane(QelMathPoint(0, 0, 10), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)))),
        first(Of({factory->CreatePLine(QelSurParam(0, 0, wall->GetParamReference()),
                                       QelSurParam(50, 0, wall->GetParamReference()), wall)},
                 config)),
        second(Of({factory->CreatePLine(QelSurParam(0, 0, roof->GetParamReference()),
                                        QelSurParam(0, 50, roof->GetParamReference()), roof)},
                  config)),
        coupling(owner, {first.Get(), second.Get()}) {
    // Both guides run along +y. The direction pairs of the planes, (y, z) for the wall and (x, y)
    // for the roof, have the cross products +x and +z, so the two sides need opposite orientations
    // for their legs to leave along +z and +x.
    SetConstraint(0, wall, FrFG1, -1);
    SetConstraint(1, roof, FrFG1, 1);
  }

  // The order of these members matters. They are initialised as declared, the chains from the
  // planes and the coupling from the chains. They are destroyed in reverse, and all before the
  // base fixture's destructor removes the constraints and laws.
  QelPlane* wall;
  QelPlane* roof;
  QelChainRef first;
  QelChainRef second;
  AllGuidesCoupling coupling;
};

TEST_F(BlendLegsTest, QuarterCircleCubicByTangentLengthMode) {
  QelFrFGeneralBlextShape* shape = CreateBlendShape(&owner, &coupling, constraints, 2);
  ASSERT_EQ(shape->GetNbOfPoints(), 4);
  // Leg length of the usual cubic for a quarter circle: 4/3 (√2 - 1) times the radius 10, about
  // 5.523.
  const double circle = 40 * (std::sqrt(2.0) - 1) / 3;
  // A third of the distance between the two guide points, which are 10√2 apart: about 4.714. Modes
  // 2 and 3 are both expected to give it.
  const double chord = 10 * std::sqrt(2.0) / 3;
  for (int mode : {0, 2, 3}) {
    shape->SetTangentLengthMode(mode);
    for (double t : {0.0, 0.3, 1.0}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " t " << t);
      std::vector<double> poles = Section(*shape, t);
      const double y = 50 * t;
      EXPECT_LT((PoleOf(poles, 0) - QelMathPoint(10, y, 0)).Norm(), 1e-12);
      EXPECT_LT((PoleOf(poles, 3) - QelMathPoint(0, y, 10)).Norm(), 1e-12);
      const QelMathVector leg0 = PoleOf(poles, 1) - PoleOf(poles, 0);
      const QelMathVector leg1 = PoleOf(poles, 2) - PoleOf(poles, 3);
      const double expected = mode == 0 ? circle : chord;
      // Both the component along the expected direction and the full length are compared; they
      // agree only if the leg points exactly that way.
      EXPECT_NEAR(leg0.Dot(QelMathVector(0, 0, 1)), expected, 1e-9);
      EXPECT_NEAR(leg1.Dot(QelMathVector(1, 0, 0)), expected, 1e-9);
      EXPECT_NEAR(leg0.Norm(), expected, 1e-9);
      EXPECT_NEAR(leg1.Norm(), expected, 1e-9);
      if (mode == 0) {
        // The middle of a cubic weighs its poles 1, 3, 3, 1 over 8. In x this is (10 + 30 + 3 ·
        // 5.523 + 0) / 8 = 7.071, and z comes out the same, which puts the point 10 away from the
        // axis.
        const QelMathPoint middle((poles[0] + 3 * poles[3] + 3 * poles[6] + poles[9]) / 8, y,
                                  (poles[2] + 3 * poles[5] + 3 * poles[8] + poles[11]) / 8);
        EXPECT_NEAR((middle - QelMathPoint(0, y, 0)).Norm(), 10, 1e-9);
      }
    }
  }
  Remove(shape);
}

TEST_F(BlendLegsTest, TensionScalesOneLegAndPositionSidesWriteNoPole) {
  QelLaw* two = Constant(2);
  // Set on the first side only, and before the shape is created. That leg becomes 2 · 4.714 =
  // 9.428 long, while the other keeps 4.714.
  constraints[0]->SetTensionLawDsDu(two);
  auto* shape =
      static_cast<QelFrFBlendShapeCx2*>(CreateBlendShape(&owner, &coupling, constraints, 2));
  shape->SetTangentLengthMode(2);
  std::vector<double> poles = Section(*shape, 0.5);
  EXPECT_NEAR((PoleOf(poles, 1) - PoleOf(poles, 0)).Norm(), 2 * 10 * std::sqrt(2.0) / 3, 1e-9);
  EXPECT_NEAR((PoleOf(poles, 2) - PoleOf(poles, 3)).Norm(), 10 * std::sqrt(2.0) / 3, 1e-9);
  // This shape goes before the next lines replace the constraints it was created from.
  QelFrFGeneralBlextShape* removed = shape;
  Remove(removed);

  SetConstraint(0, wall, FrFG0, -1);
  SetConstraint(1, roof, FrFG0, 1);
  auto* flat =
      static_cast<QelFrFBlendShapeCx2*>(CreateBlendShape(&owner, &coupling, constraints, 2));
  ASSERT_EQ(flat->GetNbOfPoints(), 2);
  std::vector<double> ends(6);
  double tangents[6];
  // Filled with 7 so that the zeros checked below must come from the call: on position sides it
  // clears the normals instead of leaving them untouched.
  double normals[6] = {7, 7, 7, 7, 7, 7};
  // Halfway along guides that are 50 long, so both ends of the section lie at y = 25.
  flat->EvalBlendPoints(0.5, ends.data(), tangents, normals);
  EXPECT_LT((PoleOf(ends, 1) - QelMathPoint(0, 25, 10)).Norm(), 1e-12);
  for (double value : normals) EXPECT_EQ(value, 0.0);
  EXPECT_GT(tangents[1], 0);  // the guide derivative, along y
  EXPECT_EQ(tangents[0], 0.0);
  EXPECT_EQ(tangents[2], 0.0);
  removed = flat;
  Remove(removed);
}

TEST_F(BlendLegsTest, ComputeDataIsRefusedWithItsTrace) {
  auto* shape =
      static_cast<QelFrFBlendShapeCx2*>(CreateBlendShape(&owner, &coupling, constraints, 2));
  double scale = 0;
  // Any exception type will do here. The shape is still removed in the normal way afterwards.
  EXPECT_ANY_THROW(shape->ComputeData(0.5, nullptr, nullptr, nullptr, nullptr, nullptr, scale));
  QelFrFGeneralBlextShape* removed = shape;
  Remove(removed);
}

TEST_F(BlextShapeTest, G2BlendBetweenCylindersMeetsTheirCurvature) {
  constexpr double kRadius = 20;
  // Both about lines along y; the angle a puts the point at R (cos a z + sin a x) from the axis.
  QelCylinder* left =
      factory->CreateCylinder(QelMathAxis(QelMathPoint(0, 0, 0), QelMathVector(0, 0, 1),
                                          QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)),
                              kRadius, -10, 60, 0, Qel2PI);
  QelCylinder* right =
      factory->CreateCylinder(QelMathAxis(QelMathPoint(60, 0, 0), QelMathVector(0, 0, 1),
                                          QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)),
                              kRadius, -10, 60, 0, Qel2PI);
  // The surface parameter u is a length, radius times angle, although the cylinders' limits are
  // given as angles. On the left one 20 · π/2 is a quarter turn, the ruling (20, y, 0). On the
  // right one 20 · 3π/2 is three quarters of a turn, at x = 60 - 20, the ruling (40, y, 0). The
  // two rulings thus face each other across a gap of 20.
  const double uLeft = kRadius * QelPI / 2;
  const double uRight = kRadius * 3 * QelPI / 2;
  // The ruling at u, seen from side 1 or -1 of its cylinder.
  auto ruling = [&](QelCylinder* support, double u, int side) {
    const QelSurParamReference* on = support->GetParamReference();
    QelChainRef chain =
        Of({factory->CreatePLine(QelSurParam(u, 0, on), QelSurParam(u, 50, on), support)}, config);
    if (side < 0) {
      // Puts the same line on the same support in place of curve 0, so that nothing but the side
      // changes.
      chain->ReplaceCurve(
          factory->CreatePLine(QelSurParam(u, 0, on), QelSurParam(u, 50, on), support), 0, 1,
          nullptr, -1);
    }
    EXPECT_EQ(chain->GetSupportSide(0), side);
    return chain;
  };
  std::vector<double> reference;
  // Either chain seen from the other side of its support: the chain's normal turns over, but the
  // constraint's support orientation is read against the support's own normal: the section stays.
  for (int flipped : {-1, 0, 1}) {
    // The pass with -1 turns neither chain over and has to come first, since its poles are the
    // reference for the others. Pass 0 turns the first chain over and pass 1 the second.
    SCOPED_TRACE(flipped);
    QelChainRef first = ruling(left, uLeft, flipped == 0 ? -1 : 1);
    QelChainRef second = ruling(right, uRight, flipped == 1 ? -1 : 1);
    AllGuidesCoupling coupling(owner, {first.Get(), second.Get()});
    SetConstraint(0, left, FrFG2, -1);
    SetConstraint(1, right, FrFG2, 1);
    QelFrFGeneralBlextShape* shape = CreateBlendShape(&owner, &coupling, constraints, 2);
    ASSERT_EQ(shape->GetNbOfPoints(), 6);
    std::vector<double> poles = Section(*shape, 0.4);
    // Entry 5 is the z of pole 1 and entry 14 the z of pole 4, the two tangent poles of a row of
    // six.
    EXPECT_GT(poles[5], 0);  // legs upwards
    EXPECT_GT(poles[3 * 4 + 2], 0);
    // The curvature vector points from the ruling to the axis of its cylinder and is 1/20 long:
    // from x = 20 back to 0 at the first end, from x = 40 on to 60 at the last.
    EXPECT_LT((EndCurvature(poles, 6, 0) - QelMathVector(-1.0 / kRadius, 0, 0)).Norm(), 1e-9);
    EXPECT_LT((EndCurvature(poles, 6, 1) - QelMathVector(1.0 / kRadius, 0, 0)).Norm(), 1e-9);
    if (flipped < 0) reference = poles;
    for (std::size_t i = 0; i < poles.size(); ++i) EXPECT_NEAR(poles[i], reference[i], 1e-12) << i;
    Remove(shape);
  }
}

// ---- Extrapolation ----

class ExtrapolationTest : public BlextShapeTest {
 protected:
  // The quarter of the cylinder of radius 20 about the line (0, y, 0) that ends on the ruling
  // (20, y, 0); the extension continues it downwards, away from the support.
  ExtrapolationTest()
      : cylinder(
            factory->CreateCylinder(QelMathAxis(QelMathPoint(0, 0, 0), QelMathVector(0, 0, 1),
                                                QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)),
                                    20, -10, 60, 0, QelPI / 2)) {}

  // The ruling at u = 20 · π/2, where the quarter cylinder ends. Reversing swaps the ends in v, so
  // a section at 0.3 lies at y = 15 on the stored border and at y = 35 on the reversed one.
  QelChainRef Border(bool reversed) {
    const double u = 20 * QelPI / 2;
    const QelSurParamReference* on = cylinder->GetParamReference();
    return reversed
               ? Of({factory->CreatePLine(QelSurParam(u, 50, on), QelSurParam(u, 0, on), cylinder)},
                    config)
               : Of({factory->CreatePLine(QelSurParam(u, 0, on), QelSurParam(u, 50, on), cylinder)},
                    config);
  }

  QelCylinder* cylinder;
};

TEST_F(ExtrapolationTest, G2ExtensionKeepsTheCylindersCurvature) {
  // The border as stored or reversed, on the support's side 1 or -1; the constraint's support
  // orientation keeps the extension outside.
  for (auto [reversed, side] : {std::pair{false, 1}, {true, 1}, {false, -1}, {true, -1}}) {
    SCOPED_TRACE(testing::Message() << reversed << " " << side);
    QelChainRef border = Border(reversed);
    if (side < 0) {
      const double u = 20 * QelPI / 2;
      const QelSurParamReference* on = cylinder->GetParamReference();
      const double from = reversed ? 50 : 0;
      // Same line and same direction as the border has already, now seen from side -1.
      ASSERT_EQ(border->ReplaceCurve(factory->CreatePLine(QelSurParam(u, from, on),
                                                          QelSurParam(u, 50 - from, on), cylinder),
                                     0, 1, nullptr, -1),
                1);
    }
    AllGuidesCoupling coupling(owner, {border.Get()});
    // Reversing the border and changing its side each turn the extension over, so the orientation
    // is the product of the two: 1, -1, -1 and 1 for the four cases in turn. The blend between
    // cylinders differs here, as it keeps its orientations when a chain changes side.
    SetConstraint(0, cylinder, FrFG2, (reversed ? -1 : 1) * side, 1, Constant(10));
    QelFrFGeneralBlextShape* shape = CreateExtrapolShape(&owner, &coupling, constraints, 1);
    ASSERT_EQ(shape->GetNbOfPoints(), 3);
    std::vector<double> poles = Section(*shape, 0.3);
    const double y = reversed ? 35 : 15;
    EXPECT_LT((PoleOf(poles, 0) - QelMathPoint(20, y, 0)).Norm(), 1e-12);
    const QelMathVector leg = PoleOf(poles, 1) - PoleOf(poles, 0);
    // Three poles make a curve of degree 2, whose first derivative is twice the first leg: 2 · 5
    // is the 10 of the radius law. For a curvature of 1/20 the third pole must then lie 10² / 20 /
    // 2 = 2.5 off the tangent.
    EXPECT_LT((leg - QelMathVector(0, 0, -5)).Norm(), 1e-9);
    EXPECT_LT((EndCurvature(poles, 3, 0) - QelMathVector(-1.0 / 20, 0, 0)).Norm(), 1e-9);
    Remove(shape);
  }
}

TEST_F(ExtrapolationTest, PositionOnlyExtensionLeavesAlongPhi) {
  QelChainRef border = Border(false);
  AllGuidesCoupling coupling(owner, {border.Get()});
  // The radius stays null, and the leg comes out 1 long. A phi of a quarter turn makes it leave
  // along the surface normal, which is the x direction at the ruling (20, y, 0).
  SetConstraint(0, cylinder, FrFG0, 1, 1, nullptr, Constant(QelPI / 2));
  QelFrFGeneralBlextShape* shape = CreateExtrapolShape(&owner, &coupling, constraints, 1);
  ASSERT_EQ(shape->GetNbOfPoints(), 2);
  std::vector<double> poles = Section(*shape, 0.5);
  const QelMathVector leg = PoleOf(poles, 1) - PoleOf(poles, 0);
  EXPECT_NEAR(leg.Norm(), 1.0, 1e-12);
  // The absolute value accepts either direction along the normal.
  EXPECT_NEAR(std::abs(leg.Dot(QelMathVector(1, 0, 0))), 1.0, 1e-12);  // along the normal
  QelFrFMovingFrame* frame = shape->GetMovingFrame();
  EXPECT_NE(frame, nullptr);
  // A second call gives the same pointer, so the frame is not made anew each time.
  EXPECT_EQ(shape->GetMovingFrame(), frame);
  Remove(shape);
}

// ---- Match ----

class MatchTest : public BlextShapeTest {
 protected:
  // A cubic on the knots (0, 0.2, 0.5, 1) in the plane z = 0, extruded 8 along z.
  QelNurbsSurface* Extrusion(bool doubleSecondKnot) {
    const double single[] = {0, 0.2, 0.5, 1};
    const double flat[] = {0, 0, 0, 0, 0.2, 0.2, 0.5, 1, 1, 1, 1};
    // Four single knots at degree 3 give 6 poles along u. With 0.2 doubled there are 11 flat
    // knots, and so 11 - 3 - 1 = 7 poles.
    const QelKnotVector knotsU = doubleSecondKnot ? QelKnotVector::CreateFromFlatKnots(3, flat)
                                                  : QelKnotVector::CreateClamped(3, single, 1);
    const double line[] = {0, 1};
    const QelKnotVector knotsV = QelKnotVector::CreateClamped(1, line, 1);
    // Kept for the test that needs the row next to the far border. Every call overwrites it, so it
    // describes the surface made last.
    rows = knotsU.GetNumberOfControlPoints();
    QelMathGridOfPoints poles(rows, 2);
    for (int i = 0; i < rows; ++i) {
      poles(i, 0) = Row(i);
      poles(i, 1) = Row(i) + QelMathVector(0, 0, 8);
    }
    return factory->CreateNurbsSurface(knotsU, knotsV, false, poles);
  }

  // Steps of 4 in x with a sine in y: the rows do not lie on one line and are far enough apart
  // that a neighbouring row cannot pass for the expected one.
  static QelMathPoint Row(int i) { return QelMathPoint(3 + 4 * i, 2 + std::sin(1.3 * i) * 5, 0); }

  int rows = 0;
};

TEST_F(MatchTest, TangentPoleIsTheSupportsSecondRow) {
  QelNurbsSurface* surface = Extrusion(false);
  const QelSurParamReference* on = surface->GetParamReference();
  for (int border : {0, 1}) {
    SCOPED_TRACE(border);
    const double u = border;
    QelPLine* onBorder =
        factory->CreatePLine(QelSurParam(u, 0, on), QelSurParam(u, 1, on), surface);
    QelChainRef target = Of({onBorder}, config);
    QelChainRef support =
        Of({factory->CreatePLine(QelSurParam(u, 0, on), QelSurParam(u, 1, on), surface)}, config);
    AllGuidesCoupling coupling(owner, {target.Get(), support.Get()});
    // The constraint gets the curve on the surface, not the surface itself: the shape reaches its
    // support through that curve.
    SetConstraint(0, onBorder, FrFG1, 1);
    QelFrFMatchShapeCx2 shape(&owner, &coupling, constraints, 1);
    EXPECT_EQ(shape.GetSupportSide(), border == 0 ? 1 : 3);
    // Both values are distances from the border inwards over the knots 0, 0.2, 0.5, 1. From u = 0
    // the next two knots are 0.2 and 0.5 away; from u = 1 they are 0.5 and 0.2, so 0.5 and 0.8
    // away.
    EXPECT_DOUBLE_EQ(shape.GetFirstSpan(), border == 0 ? 0.2 : 0.5);
    EXPECT_DOUBLE_EQ(shape.GetSecondSpacing(), border == 0 ? 0.5 : 0.8);
    ASSERT_EQ(shape.GetNbOfPoints(), 3);
    // The row next to the border: 1 at the start, 6 - 2 = 4 at the end.
    const int row = border == 0 ? 1 : rows - 2;
    for (double v : {0.0, 0.35}) {
      std::vector<double> poles = Section(shape, v);
      // The extrusion is linear in v, so v = 0.35 lifts the pole by 8 · 0.35 = 2.8.
      const QelMathPoint expected = Row(row) + QelMathVector(0, 0, 8 * v);
      EXPECT_LT((PoleOf(poles, 1) - expected).Norm(), 1e-9);
    }
  }
  QelNurbsSurface* doubled = Extrusion(true);
  QelPLine* onBorder =
      factory->CreatePLine(QelSurParam(0, 0, doubled->GetParamReference()),
                           QelSurParam(0, 1, doubled->GetParamReference()), doubled);
  // One chain serves as both target and support guide here, as no section is evaluated.
  QelChainRef chain = Of({onBorder}, config);
  AllGuidesCoupling coupling(owner, {chain.Get(), chain.Get()});
  SetConstraint(0, onBorder, FrFG1, 1);
  QelFrFMatchShapeCx2 shape(&owner, &coupling, constraints, 1);
  // The doubled knot counts twice: the first and the second knot after the border both lie at 0.2,
  // so the two distances are equal.
  EXPECT_DOUBLE_EQ(shape.GetFirstSpan(), 0.2);
  EXPECT_DOUBLE_EQ(shape.GetSecondSpacing(), 0.2);
}

TEST_F(MatchTest, TargetNormalisationTwoIsRefused) {
  QelNurbsSurface* surface = Extrusion(false);
  QelPLine* onBorder =
      factory->CreatePLine(QelSurParam(0, 0, surface->GetParamReference()),
                           QelSurParam(0, 1, surface->GetParamReference()), surface);
  QelChainRef chain = Of({onBorder}, config);
  AllGuidesCoupling coupling(owner, {chain.Get(), chain.Get()});
  SetConstraint(0, onBorder, FrFG1, 1);
  QelFrFMatchShapeCx2 shape(&owner, &coupling, constraints, 1);
  shape.SetTgtNormType(1);
  EXPECT_EQ(shape.GetTgtNormType(), 1);
  // A refused value does not leave the earlier 1 in place: the type falls back to 0.
  shape.SetTgtNormType(2);
  EXPECT_EQ(shape.GetTgtNormType(), 0);

  SetConstraint(0, surface, FrFG1, 1);  // not a curve: no support
  EXPECT_ANY_THROW(QelFrFMatchShapeCx2(&owner, &coupling, constraints, 1));
}

// ---- Law points ----

TEST_F(BlendLegsTest, InsertLawPointsSkipsNeighboursAndDropsFarCopies) {
  auto* shape =
      static_cast<QelFrFBlendSweepShapeCx2*>(CreateBlendShape(&owner, &coupling, constraints, 2));
  const double far[2] = {-1000, 1000};
  const double ones[2] = {1, 1};
  struct Case {
    bool withCopies;
    std::vector<double> expected;
  };
  for (const Case& c : {Case{false, {-1000, 0.5, 1000}}, Case{true, {-1.5, -0.5, 0.5, 1.5, 2.5}}}) {
    QelLaw* law = factory->CreateSplineLaw(2, far, ones);
    const double p = 0.5;
    const double v = 0.2;
    // With copies, the point at 0.5 is repeated at distances 1 and 2 on either side, which gives
    // -1.5 to 2.5, and the points at -1000 and 1000 go. Without copies the far points stay.
    shape->InsertLawPoints(law, 1, &p, &v, c.withCopies);
    // Only 1e-9 from the point just inserted, so the list of points stays the same in both cases.
    const double near = 0.5 + 1e-9;
    shape->InsertLawPoints(law, 1, &near, &v, false);  // too close: skipped, no error
    std::vector<double> parameters;
    std::vector<double> values;
    law->GetPoints(parameters, values);
    EXPECT_EQ(parameters, c.expected);
    // This law is not in the fixture's list, so it is removed here.
    factory->Remove(law);
  }
  QelFrFGeneralBlextShape* removed = shape;
  Remove(removed);
}

// An imposed direction on the first side, 30 degrees from the plain leg towards -y: it becomes a
// point of the side's θ law, and the leg then leaves along it.
TEST_F(BlendLegsTest, ImposedDirectionBecomesAThetaPoint) {
  const double far[2] = {-1000, 1000};
  const double zeros[2] = {0, 0};
  // A law with points is needed, since the imposed direction is stored as one of them. The end
  // points lie far outside the blend's range [0, 1].
  QelLaw* theta = factory->CreateSplineLaw(2, far, zeros);
  laws.push_back(theta);
  SetConstraint(0, wall, FrFG1, -1, 1, nullptr, nullptr, theta);
  auto* shape =
      static_cast<QelFrFBlendSweepShapeCx2*>(CreateBlendShape(&owner, &coupling, constraints, 2));
  const double angle = 30 * QelDegreeToRadian;
  // The unit vector (0, -0.5, 0.866). It has no x component, so it lies in the wall's plane and is
  // the plain leg +z turned by 30 degrees.
  const QelMathVector imposed(0, -std::sin(angle), std::cos(angle));
  double measured = 0;
  int sign = 0;
  shape->EvalAngleSurLaShape(-1, 0.5, 0, imposed, &measured, &sign);
  EXPECT_NEAR(measured, angle, 1e-12);
  EXPECT_EQ(sign, 1);
  // The opposite vector lies on the same line, so the angle is again 30 degrees, and the sign
  // alone tells which of the two was given.
  shape->EvalAngleSurLaShape(-1, 0.5, 0, -imposed, &measured, &sign);
  EXPECT_NEAR(measured, angle, 1e-12);  // turned over first
  EXPECT_EQ(sign, -1);

  // Parallel lists: for each direction one parameter, three components and one state. The θ law is
  // changed by ApplyImposedDirections, not by this call.
  shape->AddImposedDirections(0, QelRawColldouble({0.5}),
                              QelRawColldouble({imposed.GetX(), imposed.GetY(), imposed.GetZ()}),
                              QelRawCollint({0}));
  shape->ApplyImposedDirections();
  std::vector<double> parameters;
  std::vector<double> values;
  theta->GetPoints(parameters, values);
  // The far points have given way to points at the blend's ends 0 and 1, with the imposed one
  // between them.
  EXPECT_EQ(parameters, (std::vector<double>{0, 0.5, 1}));
  EXPECT_EQ(shape->GetLawUpdateMarker(), -1);
  std::vector<double> poles = Section(*shape, 0.5);
  const QelMathVector leg = PoleOf(poles, 1) - PoleOf(poles, 0);
  EXPECT_LT((leg.Normalized() - imposed).Norm(), 1e-12);
  QelFrFGeneralBlextShape* removed = shape;
  Remove(removed);
}

// Imposed directions and end directions that are no number are refused before any is kept: the
// valid direction given afterwards is the only θ point the shape makes.
TEST_F(BlendLegsTest, ImposedDirectionsThatAreNoNumberAreRefused) {
  const double far[2] = {-1000, 1000};
  const double zeros[2] = {0, 0};
  QelLaw* theta = factory->CreateSplineLaw(2, far, zeros);
  laws.push_back(theta);
  SetConstraint(0, wall, FrFG1, -1, 1, nullptr, nullptr, theta);
  auto* shape =
      static_cast<QelFrFBlendSweepShapeCx2*>(CreateBlendShape(&owner, &coupling, constraints, 2));
  const QelMathInterval domain(0, 1);
  const int curves[2] = {0, 0};
  shape->SetDomains(1, &domain, curves, curves);
  // Unit length, as 0.25 + 0.75 = 1, and again 30 degrees from the plain leg.
  const QelMathVector imposed(0, -0.5, std::sqrt(0.75));
  for (const double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] {
      // The valid entry stands before the bad parameter, so the whole list has to be checked
      // before anything is stored.
      shape->AddImposedDirections(0, QelRawColldouble({0.5, bad}),
                                  QelRawColldouble({0, -0.5, 0.8, 0, -0.5, 0.8}),
                                  QelRawCollint({0, 0}));
    }));
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] {
      // Here the parameters are valid and one direction component is bad. If the entry at 0.3 were
      // kept, it would show up as an extra point of the θ law at the end.
      shape->AddImposedDirections(0, QelRawColldouble({0.3, 0.5}),
                                  QelRawColldouble({0, -0.5, 0.8, 0, bad, 0.8}),
                                  QelRawCollint({0, 0}));
    }));
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
        0x20008, [&] { shape->ImposeEndDirection(0, QelMathVector(bad, 0, 1)); }));
  }
  shape->AddImposedDirections(0, QelRawColldouble({0.5}),
                              QelRawColldouble({imposed.GetX(), imposed.GetY(), imposed.GetZ()}),
                              QelRawCollint({0}));
  shape->ApplyImposedDirections();
  std::vector<double> parameters;
  std::vector<double> values;
  theta->GetPoints(parameters, values);
  EXPECT_EQ(parameters, (std::vector<double>{0, 0.5, 1}));
  QelFrFGeneralBlextShape* removed = shape;
  Remove(removed);
}

// Once its domain offset is set, the shape's sections come from its blend profile, with the
// guide curves imposed on the coupling.
TEST_F(BlendLegsTest, DomainOffsetHandsTheSectionsToTheBlendProfile) {
  auto* shape =
      static_cast<QelFrFBlendSweepShapeCx2*>(CreateBlendShape(&owner, &coupling, constraints, 2));
  ASSERT_NE(shape->GetBlendProfile(), nullptr);
  const QelMathInterval domain(0, 1);
  const int curves[2] = {0, 0};
  shape->SetDomains(1, &domain, curves, curves);
  // Set after the domains; from here on the sections are expected from the profile, even with an
  // offset of 0.
  shape->SetDomainOffset(0);
  EXPECT_TRUE(shape->UsesProfile());
  std::vector<double> poles = Section(*shape, 0.4);
  // On guides 50 long, 0.4 is y = 20.
  EXPECT_LT((PoleOf(poles, 0) - QelMathPoint(10, 20, 0)).Norm(), 1e-9);
  EXPECT_LT((PoleOf(poles, 3) - QelMathPoint(0, 20, 10)).Norm(), 1e-9);
  // Still tangent to both supports, towards the other side.
  const QelMathVector leg0 = PoleOf(poles, 1) - PoleOf(poles, 0);
  const QelMathVector leg1 = PoleOf(poles, 2) - PoleOf(poles, 3);
  // The first leg has to stay in the wall's plane x = 10 and the second in the roof's plane z =
  // 10. Leg lengths are not compared here.
  EXPECT_NEAR(leg0.GetX(), 0, 1e-9);
  EXPECT_NEAR(leg1.GetZ(), 0, 1e-9);
  EXPECT_GT(leg0.GetZ(), 0);
  EXPECT_GT(leg1.GetX(), 0);
  QelFrFGeneralBlextShape* removed = shape;
  Remove(removed);
}

// Smoothing picks only directions on a domain border whose sections turn by more than 0.1°; this
// blend is smooth everywhere.
TEST_F(BlendLegsTest, SmoothingPinsNothingWithoutABorderJump) {
  const double far[2] = {-1000, 1000};
  const double zeros[2] = {0, 0};
  QelLaw* theta = factory->CreateSplineLaw(2, far, zeros);
  laws.push_back(theta);
  SetConstraint(0, wall, FrFG1, -1, 1, nullptr, nullptr, theta);
  auto* shape =
      static_cast<QelFrFBlendSweepShapeCx2*>(CreateBlendShape(&owner, &coupling, constraints, 2));
  // Two domains that meet at 0.5 give the blend an inner border, where smoothing could look for a
  // jump.
  const QelMathInterval domains[2] = {QelMathInterval(0, 0.5), QelMathInterval(0.5, 1)};
  // Four entries for two guides on two domains, passed as both first and last curve: each guide
  // has just its curve 0.
  const int curves[4] = {0, 0, 0, 0};
  shape->SetDomains(2, domains, curves, curves);
  const int state = shape->GetSmoothingState();
  ASSERT_EQ(state, 2);
  const QelMathVector tilted = QelMathVector(0, -1, 2).Normalized();
  // The first direction lies inside a domain, at 0.25, and the second on the border, at 0.5. The
  // second is given without unit length.
  shape->AddImposedDirections(
      0, QelRawColldouble({0.25, 0.5}),
      QelRawColldouble({tilted.GetX(), tilted.GetY(), tilted.GetZ(), 0, -1, 2}),
      QelRawCollint({state, state}));
  const int jumpDomains[2] = {0, 1};
  std::vector<double> jumps(4);
  shape->EvalBorderJump(0.5, jumps.data(), jumpDomains);
  EXPECT_LT(jumps[1], 1e-6);
  shape->SmoothImposedDirections();
  // Both directions still have the state they were added with, so neither was picked, not even the
  // one on the border.
  EXPECT_EQ(shape->GetImposedState(0, 0), state);
  EXPECT_EQ(shape->GetImposedState(0, 1), state);
  EXPECT_TRUE(shape->IsSectionOptionSet());
  // The tension laws take their end values at the ends of the blend; the far points go.
  shape->ScaleTensionValue(0, 1, 2.0);
  shape->SmoothImposedDirections();
  std::vector<double> parameters;
  std::vector<double> values;
  shape->GetTensionLaw(0)->GetPoints(parameters, values);
  EXPECT_EQ(parameters, (std::vector<double>{0, 1}));
  EXPECT_EQ(values, (std::vector<double>{1, 1}));  // the end point was there already
  QelFrFGeneralBlextShape* removed = shape;
  Remove(removed);
}

// The numbers a shape and its helpers are handed are never a NaN or an infinity: each setter
// refuses them with 0x20008 and keeps what it had.
TEST_F(BlendLegsTest, ShapeSettersRefuseValuesThatAreNotFinite) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  auto* shape =
      static_cast<QelFrFBlendShapeCx2*>(CreateBlendShape(&owner, &coupling, constraints, 2));
  QelBreakInfo info(GetKqfVyrLevel());
  QelLine* segment = factory->CreateLine(QelMathPoint(1, 1, 0), QelMathPoint(1, 1, 3));
  QelFrFCompositeCurve* smoothed = CreateCompositeCurve(segment, segment->GetLimits());
  // Built with valid numbers and no transformation, so that its value at the end can show whether
  // a refused setter changed it. The limits 0 and 3 match the length of the segment.
  QelSpineCurvatureEquation equation(config, QelMathLine(QelMathPoint(), QelMathVector(0, 0, 1)),
                                     QelMathVector(0, 1, 0), 1.0, 1.0, segment,
                                     segment->GetLimits(), 1, 0.0, 3.0, *factory->GetTolerance());
  const QelMathTransformation turn(1e-3, QelMathLine(QelMathPoint(), QelMathVector(0, 0, 1)));
  const QelMathTransformation* transformations[2] = {&turn, nullptr};
  QelSectionDeformEngine engine(factory, config, nullptr, 0);
  QelFrFSweepVivicity vivicity(factory, nullptr, 0);
  QelFrFExtractCombForSweep extraction(factory, config);
  // Only the middle number is bad, so checking the first one is not enough to refuse the list.
  double notFinite[3] = {1.0, kNaN, 0.5};
  double infiniteTolerance = kInfinity;

  // One row per refused call. SetProfileTolerance appears twice, each time with one valid number,
  // so that both of its arguments have to be checked. The calls capture the locals above by
  // reference and run before these are removed.
  const struct {
    const char* name;
    std::function<void()> call;
  } rows[] = {
      {"shape tolerances", [&] { shape->SetTolerances(notFinite); }},
      {"blend side value", [&] { shape->SetSideValue(1, 2, kInfinity); }},
      {"shape deviation", [&] { shape->SetRealOptionA(kNaN); }},
      {"shape smoothing tolerance", [&] { shape->SetRealOptionB(-kInfinity); }},
      {"smoothing parameter", [&] { info.SetInfoForSmooth(0, kNaN, 1); }},
      {"smoothed curvature data", [&] { info.SetSmoothedCurvature(smoothed, notFinite, nullptr); }},
      {"spine equation offset", [&] { equation.SetOffset(-kInfinity); }},
      {"spine equation step", [&] { equation.SetTransformations(kNaN, transformations, 0); }},
      {"section gap tolerance", [&] { engine.SetTol(&infiniteTolerance); }},
      {"sharp points G1 tolerance", [&] { vivicity.SetG1Tolerance(kNaN); }},
      {"profile comb length tolerance", [&] { extraction.SetProfileTolerance(kInfinity, 0.1); }},
      {"profile comb angle tolerance", [&] { extraction.SetProfileTolerance(0.1, kNaN); }},
      {"profile transformation value",
       [&] { extraction.SetProfileTransfo(1, kNaN, nullptr, nullptr); }},
  };
  for (const auto& row : rows) {
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, row.call)) << row.name;
  }
  // Evaluated inside the limits 0 to 3, after both the offset and the step have been refused.
  EXPECT_NEAR(equation.Eval(1.3), -1.3, 1e-12) << "neither an offset nor a transformation kept";
  // The refused curve stays ours.
  Remove(smoothed);
  QelFrFGeneralBlextShape* removed = shape;
  Remove(removed);
}

}  // namespace
}  // namespace galvorn
