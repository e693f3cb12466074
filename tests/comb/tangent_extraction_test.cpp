/*
 * Checks the two-row strip that the extraction builds along a boundary curve on a cylinder: row 1
 * has to follow the curve, and row 2 minus row 1 has to be the wanted target vector. A test
 * constructs the extraction with a target mode, computes or imposes laws if it needs them, calls
 * Run and then takes the form into a unique_ptr. Positions on the quarter circle have a closed
 * form, so expected widths are plain functions of the arc parameter, compared at sampled points.
 * The last two tests expect an input error instead of a strip.
 */
#include "galvorn/comb/tangent_extraction.h"

#include <cmath>
#include <functional>
#include <memory>

#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/multiform/multiform.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// A quarter circle of radius 50 at height 3 on the cylinder about z, run with its arc length.
class QuarterCircle : public GeometryTest {
 protected:
  QuarterCircle() {
    const QelMathAxis axis(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0),
                           QelMathVector(0, 0, 1));
    // The angle range ends at 2 rad, an arc length of 100 on radius 50, so the arc's end at 25 pi,
    // about 78.5, lies inside the cylinder.
    cylinder = factory->CreateCylinder(axis, 50.0, -5.0, 30.0, 0.0, 2.0);
    // Default member initializers run before this body, so length already has its value here
    // although it is declared further down.
    arc = factory->CreatePLine(QelSurParam(0.0, 3.0), QelSurParam(length, 3.0), cylinder);
  }

  // Dividing by the radius turns arc length into an angle: t = 25 pi gives pi / 2 and the point
  // (0, 50, 3).
  QelMathPoint OnArc(double t) const {
    const double phi = t / 50.0;
    return QelMathPoint(50 * std::cos(phi), 50 * std::sin(phi), 3.0);
  }
  // The largest distance of the strip's width vector from `expected` over the arc.
  template <class Expected>
  double WidthError(const QelFrFNurbsMultiForm& strip, Expected expected) const {
    // One number covers both rows: the width error counts in full, the distance of row 1 from the
    // arc at a tenth. A bound of 5e-3 therefore lets row 1 stray by up to 0.05. Since t runs from
    // 0 to length, this suits strips that keep the arc's own parameter and direction.
    double worst = 0.0;
    for (int k = 0; k <= 50; ++k) {
      const double t = length * k / 50.0;
      const QelMathVector width = strip.EvalPoint(t, 2) - strip.EvalPoint(t, 1);
      worst = std::max(worst, (width - expected(t)).Norm());
      worst = std::max(worst, (strip.EvalPoint(t, 1) - OnArc(t)).Norm() / 10);
    }
    return worst;
  }

  const double length = 25.0 * QelPI;
  QelCylinder* cylinder = nullptr;
  QelPLine* arc = nullptr;
  // Covers the arc from end to end; tests of a degenerate boundary pass limits of their own.
  QelCrvLimits limits{0.0, 25.0 * QelPI};
};

const QelMathVector kAxis(0, 0, 1);

// Without a law of norms the strip is 10 wide whatever the length of the imposed vectors: in the
// first case their norms are 1 and 3, yet the expected width stays 10 along the whole arc.
TEST_F(QuarterCircle, TargetsOfEachModeHaveTheLengthRule) {
  const QelMathVector up(0, 0, 1), higher(0, 0, 3), slanted(1, 0, 1);
  const QelMathDirection side(QelMathVector(0, 0, 1));
  // Unit outward normal of the cylinder at t; dropping z and dividing by the radius 50 is enough
  // because the axis passes through the origin.
  const auto radial = [this](double t) {
    return QelMathVector(OnArc(t).GetX(), OnArc(t).GetY(), 0) * (1.0 / 50.0);
  };
  // Derivative of OnArc by arc length, which makes it a unit vector without normalizing.
  const auto tangent = [](double t) {
    return QelMathVector(-std::sin(t / 50.0), std::cos(t / 50.0), 0);
  };
  struct Case {
    const char* name;
    std::unique_ptr<QelFrFExtractTangentMultiForm> extraction;
    std::function<QelMathVector(double)> expected;
  };
  // The unique_ptr member makes a Case impossible to copy, so the loop below has to take the
  // entries by reference.
  Case cases[] = {
      {"both vectors along the axis",
       std::make_unique<QelFrFExtractTangentMultiForm>(config, arc, &limits, 1, 1e-3, &up, &higher,
                                                       nullptr),
       [](double) { return kAxis * 10.0; }},
      {"one slanted vector, projected",
       std::make_unique<QelFrFExtractTangentMultiForm>(config, arc, &limits, 1, 1e-3, &slanted,
                                                       nullptr, nullptr),
       [&](double t) {
         // Removes the part along the normal before scaling. At t = 0 the normal is (1, 0, 0) and
         // (1, 0, 1) becomes (0, 0, 10); at the far end the normal is (0, 1, 0), nothing is
         // removed and the width is about (7.07, 0, 7.07).
         const QelMathVector projected = slanted - radial(t) * slanted.Dot(radial(t));
         return projected.Normalized() * 10.0;
       }},
      {"normal to the curve, up",
       std::make_unique<QelFrFExtractTangentMultiForm>(config, arc, &limits, 1, 1e-3, &side),
       [](double) { return kAxis * 10.0; }},
      {"reversed second iso direction",
       std::make_unique<QelFrFExtractTangentMultiForm>(config, arc, &limits, 1, 1e-3, -2),
       [](double) { return kAxis * -10.0; }},
      {"first iso direction",
       std::make_unique<QelFrFExtractTangentMultiForm>(config, arc, &limits, 1, 1e-3, 1),
       [&](double t) { return tangent(t) * 10.0; }},
  };
  for (Case& c : cases) {
    c.extraction->Run();
    std::unique_ptr<QelFrFNurbsMultiForm> strip(c.extraction->GetTangentMultiForm());
    // Has to stop the test on failure, because the next checks dereference the strip.
    ASSERT_NE(strip, nullptr) << c.name;
    EXPECT_EQ(strip->GetNumberOfForms(), 2) << c.name;
    EXPECT_LT(WidthError(*strip, c.expected), 5e-3) << c.name;
  }
}

TEST_F(QuarterCircle, ImposedNormsSetTheWidthAtBothEnds) {
  // From the reference 2 at the start to 5 at the end, linearly in the parameter; a null vector
  // at the start takes the direction of the other one.
  for (const double start : {2.0, 0.0}) {
    const QelMathVector low(0, 0, start), high(0, 0, 5);
    QelFrFExtractTangentMultiForm extraction(config, arc, &limits, 1, 1e-3, &low, &high, nullptr);
    // Both calls come before Run. With them the widths are the norms of the vectors themselves
    // rather than the plain length 10: halfway along the arc 3.5 is expected for a start of 2, and
    // 2.5 for a start of 0.
    extraction.ComputeLawOfNorms(0);
    extraction.ImposeNormValues();
    extraction.Run();
    std::unique_ptr<QelFrFNurbsMultiForm> strip(extraction.GetTangentMultiForm());
    ASSERT_NE(strip, nullptr);
    EXPECT_LT(
        WidthError(*strip, [&](double t) { return kAxis * (start + (5 - start) * t / length); }),
        5e-3)
        << start;
  }
}

TEST_F(QuarterCircle, LawOfNormsWithoutReferenceKeepsItsScale) {
  // A fixed target with a single vector, or with two null ones: no reference norm from the
  // constructor, and no minimal norm to scale to.
  const QelMathVector up(0, 0, 1), zero(0, 0, 0);
  QelLaw* norms = factory->CreateConstantLaw(0.0, 1.0, 3.0);
  // The second vector also selects the first one below: a null pointer goes with the single vector
  // up, while a pointer to zero makes both imposed vectors zero. The target direction comes from
  // the fixed vector, the last argument, in both rounds.
  const QelMathVector* seconds[] = {nullptr, &zero};
  for (const QelMathVector* second : seconds) {
    SCOPED_TRACE(second ? "two null vectors" : "one vector");
    const QelMathVector* first = second ? &zero : &up;
    QelFrFExtractTangentMultiForm extraction(config, arc, &limits, 1, 1e-3, first, second, &up);
    extraction.ImposeLawOfNorms(norms, 0.0, 1.0);
    extraction.Run();
    std::unique_ptr<QelFrFNurbsMultiForm> strip(extraction.GetTangentMultiForm());
    ASSERT_NE(strip, nullptr);
    // The law's value 3 multiplies the plain length 10, which gives 30; no division by a reference
    // norm takes place.
    EXPECT_LT(WidthError(*strip, [](double) { return kAxis * 30.0; }), 5e-3);
  }
}

TEST_F(QuarterCircle, AngleLawsTurnTheTargetAboutTheCurve) {
  // The frame at a point: the tangent, B = N x T in the surface (here the axis, turned to the side
  // of the imposed vectors) and the normal that goes with it. The strip is then scaled to the
  // reference norm 1 at its start, so its width is the unit target.
  const auto tangent = [](double t) {
    return QelMathVector(-std::sin(t / 50.0), std::cos(t / 50.0), 0);
  };
  const auto radial = [this](double t) {
    return QelMathVector(OnArc(t).GetX(), OnArc(t).GetY(), 0) * (1.0 / 50.0);
  };
  // The laws are defined over [0, 1] and spread over the arc, so the in-plane angle at t is 0.6 *
  // t / length, or 0.3 halfway.
  QelLaw* inPlane = factory->CreateLinearLaw(0.0, 0.0, 1.0, 0.6);
  QelLaw* elevation = factory->CreateConstantLaw(0.0, 1.0, 0.2);
  QelLaw* norms = factory->CreateConstantLaw(0.0, 1.0, 1.0);
  for (const double side : {1.0, -1.0}) {
    SCOPED_TRACE(side);
    const QelMathVector vector = kAxis * side;
    QelFrFExtractTangentMultiForm extraction(config, arc, &limits, 1, 1e-3, &vector, &vector,
                                             nullptr);
    extraction.ImposeLaws(inPlane, elevation, norms, 0.0, 1.0);
    extraction.Run();
    std::unique_ptr<QelFrFNurbsMultiForm> strip(extraction.GetTangentMultiForm());
    ASSERT_NE(strip, nullptr);
    EXPECT_LT(
        WidthError(*strip,
                   [&](double t) {
                     // Changing the side flips the axis and normal parts but not the tangent part.
                     // For side 1 at t = 0 the target is about (0.199, 0, 0.980). The three parts
                     // are orthogonal and their squares add up to 1, so the width has norm 1
                     // throughout.
                     const double alpha = 0.6 * t / length;
                     return (tangent(t) * std::sin(alpha) + kAxis * (side * std::cos(alpha))) *
                                std::cos(0.2) +
                            radial(t) * (side * std::sin(0.2));
                   }),
        5e-3);
  }
}

TEST_F(QuarterCircle, ErrorLawRestoresTheImposedVectorsOffTheTangentPlane) {
  // At its own end of the arc each vector splits evenly: 1 / sqrt 2 along the normal there, (1, 0,
  // 0) at the start and (0, 1, 0) at the end, and 1 / sqrt 2 along the axis.
  const QelMathVector first(1.0 / std::sqrt(2.0), 0, 1.0 / std::sqrt(2.0));
  const QelMathVector second(0, 1.0 / std::sqrt(2.0), 1.0 / std::sqrt(2.0));
  const auto radial = [this](double t) {
    return QelMathVector(OnArc(t).GetX(), OnArc(t).GetY(), 0) * (1.0 / 50.0);
  };
  for (const bool withErrorLaw : {false, true}) {
    SCOPED_TRACE(withErrorLaw);
    QelFrFExtractTangentMultiForm extraction(config, arc, &limits, 1, 1e-3, &first, &second,
                                             nullptr);
    // Has to precede Run to influence the strip.
    if (withErrorLaw) extraction.ComputeErrorLaw();
    extraction.Run();
    std::unique_ptr<QelFrFNurbsMultiForm> strip(extraction.GetTangentMultiForm());
    ASSERT_NE(strip, nullptr);
    // the interpolated vector in the tangent plane, and with the error law the normal part that
    // both imposed vectors have, 1 / sqrt 2 from end to end
    EXPECT_LT(WidthError(*strip,
                         [&](double t) {
                           const double s = t / length;
                           const QelMathVector v = first * (1.0 - s) + second * s;
                           QelMathVector target = v - radial(t) * v.Dot(radial(t));
                           // The normal part is not simply that of the interpolated vector:
                           // halfway, v has a normal part of 0.5, whereas the error law gives
                           // 0.707. At the start the width changes from (0, 0, 10) to about (7.07,
                           // 0, 7.07).
                           if (withErrorLaw) target += radial(t) * (1.0 / std::sqrt(2.0));
                           return target.Normalized() * 10.0;
                         }),
              5e-3);
  }
}

TEST_F(QuarterCircle, ReversedOrientationReversesTheStrip) {
  const QelMathVector up(0, 0, 1);
  QelFrFExtractTangentMultiForm extraction(config, arc, &limits, -1, 1e-3, &up, nullptr, nullptr);
  extraction.Run();
  std::unique_ptr<QelFrFNurbsMultiForm> strip(extraction.GetTangentMultiForm());
  ASSERT_NE(strip, nullptr);
  // The ends are read from the knot vector, so the test fixes the direction of travel, from (0,
  // 50, 3) back to (50, 0, 3), without assuming a parameter range for the reversed strip.
  const double start = strip->GetKnotVector()->GetFirstKnot();
  const double end = strip->GetKnotVector()->GetLastKnot();
  EXPECT_LT((strip->EvalPoint(start, 1) - OnArc(length)).Norm(), 1e-3);
  EXPECT_LT((strip->EvalPoint(end, 1) - OnArc(0.0)).Norm(), 1e-3);
}

TEST_F(QuarterCircle, DegenerateBoundaryGivesTheTwoPointStrip) {
  const QelMathVector up(0, 0, 1);
  // Equal limits reduce the boundary to one point of the arc.
  const QelCrvLimits point(10.0, 10.0);
  QelFrFExtractTangentMultiForm extraction(config, arc, &point, 1, 1e-3, &up, nullptr, nullptr);
  extraction.Run();
  std::unique_ptr<QelFrFNurbsMultiForm> strip(extraction.GetTangentMultiForm());
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->GetDegree(), 1);
  EXPECT_EQ(strip->GetNumberOfCPsByForm(), 2);
  // Indices count from 1, the control point first and the form second, so this is the width at the
  // second of the two points.
  const QelMathVector width = strip->GetOneControlPoint(2, 2) - strip->GetOneControlPoint(2, 1);
  EXPECT_LT((width - kAxis * 10.0).Norm(), 1e-12);
  EXPECT_LT((strip->GetOneControlPoint(1, 1) - OnArc(10.0)).Norm(), 1e-9);
}

TEST_F(QuarterCircle, DegenerateBoundaryWithLawOfNormsSpreadsOverTheLawRange) {
  const QelMathVector up(0, 0, 1);
  const QelCrvLimits point(0.0, 0.0);
  // Rises from 1 at parameter 0 to 3 at parameter 10, hence the expected width 1 + 0.2 * w: 1, 1.8
  // and 3 at the sampled values.
  QelLaw* norms = factory->CreateLinearLaw(0.0, 1.0, 10.0, 3.0);
  // with the imposed vectors, and with a fixed target whose law is read at the parameter itself
  for (const QelMathVector* fixed : {static_cast<const QelMathVector*>(nullptr), &up}) {
    SCOPED_TRACE(fixed ? "fixed" : "imposed");
    QelFrFExtractTangentMultiForm extraction(config, arc, &point, 1, 1e-3, &up, &up, fixed);
    extraction.ImposeLawOfNorms(norms, 0.0, 10.0);
    extraction.Run();
    EXPECT_EQ(extraction.IsTriangularModeOn(), 1);
    std::unique_ptr<QelFrFNurbsMultiForm> strip(extraction.GetTangentMultiForm());
    ASSERT_NE(strip, nullptr);
    EXPECT_NEAR(strip->GetKnotVector()->GetFirstKnot(), 0.0, 1e-12);
    EXPECT_NEAR(strip->GetKnotVector()->GetLastKnot(), 10.0, 1e-12);
    for (const double w : {0.0, 4.0, 10.0}) {
      // the strip reached by the plain parameter: the curve at w and the law's norm, scaled to the
      // reference norm 1 at its start
      const QelMathVector width = strip->EvalPoint(w, 2) - strip->EvalPoint(w, 1);
      EXPECT_LT((width - kAxis * (1.0 + 0.2 * w)).Norm(), 5e-3) << w;
      EXPECT_LT((strip->EvalPoint(w, 1) - OnArc(w)).Norm(), 1e-3) << w;
    }
  }
}

TEST_F(QuarterCircle, NullImposedVectorsCannotBeNormed) {
  const QelMathVector zero(0, 0, 0);
  QelFrFExtractTangentMultiForm extraction(config, arc, &limits, 1, 1e-3, &zero, &zero, nullptr);
  // One null vector can borrow the other's direction, but here neither has one, so the call itself
  // raises the error, before Run.
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x2000a, [&] { extraction.ComputeLawOfNorms(0); }));
}

TEST_F(QuarterCircle, BoundaryThatNeedsTooManySamplesIsRefused) {
  // 150 turns about a cylinder of radius 1: some 10000 steps within the sag of 0.001
  const QelMathAxis axis(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0),
                         QelMathVector(0, 0, 1));
  // On radius 1 the parameter equals the angle. A step of angle a has a sag of about a * a / 8, so
  // 0.001 allows about 0.089 per step, and 300 pi, about 942, needs some 10500 of them.
  QelCylinder* thin = factory->CreateCylinder(axis, 1.0, -1.0, 1.0, 0.0, 300.0 * QelPI);
  QelPLine* coil =
      factory->CreatePLine(QelSurParam(0.0, 0.0), QelSurParam(300.0 * QelPI, 0.0), thin);
  const QelCrvLimits turns(0.0, 300.0 * QelPI);
  QelFrFExtractTangentMultiForm extraction(config, coil, &turns, 1, 1e-3, 2);
  // Construction stays outside the lambda: it has to succeed, and the refusal has to come from
  // Run.
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x2000a, [&] { extraction.Run(); }));
}

}  // namespace
}  // namespace galvorn
