/*
 * Builds a fillet between a plane and a large cylinder and checks that its sections take over the
 * cylinder's curvature at the end where they meet it. The build step must come first, since the
 * section step reads the plane, cylinder and fillet it stores. The cases cover both directions of
 * the cylinder's frame, both orders of the supports, and continuity 2 and 3.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/fillet_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/surface/fillet/section_evaluator.h"
#include "support/fillets.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

/// A canonical fillet of radius 2 about the line (20, 2, z) between the plane y = 0 and the
/// cylinder of radius 50 about (0, 50, z), which it touches from outside; all moved.
class CurvedSupportTest : public GeometryTest {
 protected:
  // Coordinates in this fixture are written in the unmoved frame; everything handed to the factory
  // has to pass through World or WorldVector.
  QelMathPoint World(double x, double y, double z) const { return motion * QelMathPoint(x, y, z); }
  QelMathVector WorldVector(double x, double y, double z) const {
    return motion * QelMathVector(x, y, z);
  }

  void Build(bool reversedCylinder) {
    plane = factory->CreatePlane(
        QelMathPlane(World(0, 0, 0), WorldVector(1, 0, 0), WorldVector(0, 0, 1)));
    // Angles of the big cylinder from its point nearest the plane, towards +x.
    const QelMathVector second = reversedCylinder ? WorldVector(-1, 0, 0) : WorldVector(1, 0, 0);
    const QelMathVector first = WorldVector(0, -1, 0);
    const QelMathVector third = first.Cross(second);
    support = factory->CreateCylinder(QelMathAxis(World(0, 50, 0), first, second, third), 50, -20,
                                      20, -1, 1);
    // The centres are sqrt(20^2 + 48^2) = 52 = 50 + 2 apart, so the circles touch on this line.
    // The angle is about 0.395, inside the cylinder's range of -1 to 1.
    contactAngle = std::atan2(20.0, 48.0);  // towards (20, 2) from (0, 50)
    const double signedAngle = reversedCylinder ? -contactAngle : contactAngle;
    const QelMathVector axisDirection = third;
    const double along = axisDirection.Dot(WorldVector(0, 0, 1));  // +1 or -1
    // The first coordinate is radius times angle, about 19.74 in size. The signs of signedAngle
    // and along undo the reversed frame, so the trace runs through the same points from z = 0 to z
    // = 10 in both cases.
    const QelCurve* cylinderTrace =
        factory->CreatePLine(support->CreateParam(50 * signedAngle, 0),
                             support->CreateParam(50 * signedAngle, 10 * along), support);
    QelSurParam a, b;
    plane->GetParam(World(20, 0, 0), a);
    plane->GetParam(World(20, 0, 10), b);
    const QelCurve* planeTrace = factory->CreatePLine(a, b, plane);
    // The fillet: angle 0 on the plane, growing towards the corner, up to the contact.
    const QelMathVector f1 = WorldVector(0, -1, 0), f2 = WorldVector(-1, 0, 0);
    // f1 x f2 points along -z, so the axial range -10 to 0 covers z from 10 down to 0. The end
    // angle, about 2.747, turns f1 to (-20, 48) / 52, the direction from the fillet axis to the
    // cylinder's axis.
    QelCylinder* definition =
        factory->CreateCylinder(QelMathAxis(World(20, 2, 0), f1, f2, f1.Cross(f2)), 2, -10, 0, 0,
                                std::numbers::pi - contactAngle);
    fillet = factory->CreateFilletSurface(definition, 2, plane, support, planeTrace, cylinderTrace);
  }

  std::unique_ptr<QelFrFNurbsMultiForm> Section(int continuity, int orientation, double t) {
    // Orientation -1 swaps the supports, which puts the cylinder at parameter 0 of the section
    // instead of 1.
    QelSurface* first = orientation == 1 ? static_cast<QelSurface*>(plane) : support;
    QelSurface* second = orientation == 1 ? static_cast<QelSurface*>(support) : plane;
    QelFrFFSFilletEvaluator evaluator(factory, config, fillet, fillet->GetLimits(), first, second,
                                      1, continuity, continuity, 0, 2, 0, 1, 0, 1, QelIsoParameterU,
                                      orientation);
    QelSurParam p1, p2;
    QelFrFNurbsMultiForm* section = nullptr;
    evaluator.Eval(t, p1, p2, section);
    // The caller owns the section; the pointer starts as null, so a missing section shows up as an
    // empty result.
    return std::unique_ptr<QelFrFNurbsMultiForm>(section);
  }

  const QelMathTransformation motion = sample_fillets::Motion();
  QelPlane* plane = nullptr;
  QelCylinder* support = nullptr;
  QelFilletSurface* fillet = nullptr;
  double contactAngle = 0;
};

void CurvatureAt(const QelFrFNurbsMultiForm& section, double t, double& k, QelMathVector& towards) {
  QelMathPoint p;
  QelMathVector d1, d2;
  section.EvalAtParameter(t, QelCrvEvalCommand::EvalUpToSecondDerivative, &p, &d1, &d2);
  k = d1.Cross(d2).Norm() / std::pow(d1.Norm(), 3);
  // Removing the part of d2 along d1 leaves the vector towards the centre of curvature. It is not
  // of unit length, so only its direction is meaningful.
  towards = d2 - d1 * (d1.Dot(d2) / d1.SquareNorm());
}

TEST_F(CurvedSupportTest, SectionsTakeTheCurvatureOfTheCylinderAcrossItsAxis) {
  for (bool reversed : {false, true}) {
    Build(reversed);
    for (int orientation : {1, -1}) {
      const double end = orientation == 1 ? 1 : 0;  // the end on the cylinder
      const auto g2 = Section(2, orientation, 0.4);
      ASSERT_TRUE(g2) << reversed << " " << orientation;
      double k = 0;
      QelMathVector towards;
      CurvatureAt(*g2, end, k, towards);
      // Across its axis the cylinder is a circle of radius 50, hence 1 / 50 = 0.02.
      EXPECT_NEAR(k, 0.02, 1e-8 * 0.02) << reversed << " " << orientation;
      const QelMathPoint p = g2->EvalPoint(end);
      // Drops the component along the cylinder's axis, leaving the shortest way from the end point
      // to that axis.
      const QelMathVector toAxis =
          (World(0, 50, 0) - p) -
          WorldVector(0, 0, 1) * (World(0, 50, 0) - p).Dot(WorldVector(0, 0, 1));
      // The curvature value has no sign, so this check is what tells the right side of bending
      // from the wrong one.
      EXPECT_GT(towards.Dot(toAxis), 0) << reversed << " " << orientation;

      const auto g3 = Section(3, orientation, 0.4);
      ASSERT_TRUE(g3);
      // The derivative of curvature along the section at that end, by central differences
      // (the polynomial carries on past its end): the cylinder's is 0 across its axis.
      double before = 0, after = 0, atEnd = 0;
      QelMathVector unused;
      const double h = 1e-4;
      CurvatureAt(*g3, end - h, before, unused);
      CurvatureAt(*g3, end + h, after, unused);
      CurvatureAt(*g3, end, atEnd, unused);
      QelMathPoint q;
      QelMathVector d1;
      g3->EvalAtParameter(end, QelCrvEvalCommand::EvalUpToFirstDerivative, &q, &d1);
      // Dividing by the speed turns the derivative by parameter into one by arc length.
      EXPECT_NEAR((after - before) / (2 * h * d1.Norm()), 0, 1e-6);
      EXPECT_NEAR(atEnd, 0.02, 1e-8 * 0.02);
    }
  }
}

}  // namespace
}  // namespace galvorn
