/*
 * Measures plane regions from their boundary curves, which are given one after another in the
 * parameters of a tilted plane, and checks area and centre of gravity against closed forms. Each
 * call adds a stretch of boundary to the running sums, and its last argument starts a new region.
 * The order and sense of the stretches matter: the sign of the area follows the sense, and
 * whatever gap is left is closed by a straight chord.
 */
#include "galvorn/platform/analysis/mass_properties.h"

#include <cmath>

#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/box.h"
#include "measuring_fixture.h"

namespace galvorn {
namespace {

// Points and angles are in the plane's own parameters, and `EvalPoint` of the plane carries an
// expected centroid into space before it is compared.
class MassPropertiesTest : public MeasuringTest {
 protected:
  static constexpr double kRadius = 7;
  static constexpr double kStartAngle = 0.3;

  QelMathPoint2D OnCircle(double angle) const {
    return center + QelMathVector2D(std::cos(angle), std::sin(angle)) * kRadius;
  }

  /// The half circle from kStartAngle on, as two rational quarters; clockwise when reversed.
  QelPNurbs* HalfCircle(bool reversed) const {
    // Five poles 45 degrees apart make two quadratic arcs that share the middle one. The odd poles
    // are the tangent corners, at R / cos(45 degrees) = R sqrt(2) from the centre, with the weight
    // cos(45 degrees) = sqrt(0.5).
    std::vector<QelMathPoint2D> points;
    for (int i = 0; i <= 4; ++i) {
      const double angle = kStartAngle + i * QelPI / 4;
      points.push_back(i % 2 == 0 ? OnCircle(angle)
                                  : center + (OnCircle(angle) - center) * std::sqrt(2.0));
    }
    // The weights read the same from both ends, so only the points need turning round.
    if (reversed) std::reverse(points.begin(), points.end());
    std::vector<double> poles;
    for (const QelMathPoint2D& point : points)
      poles.insert(poles.end(), {point.GetX(), point.GetY()});
    const double weights[] = {1, std::sqrt(0.5), 1, std::sqrt(0.5), 1};
    // The spans are uneven, 1.5 and 0.5 long, so the parameter speed changes at the joint while
    // the shape stays a circle.
    const double knots[] = {1, 2.5, 3};
    return factory->CreatePNurbs(QelKnotVector::CreateClamped(2, knots, 2), true, poles.data(),
                                 weights, plane);
  }

  QelMassProperties3D Properties(double accuracy = 1e-12) const {
    return QelMassProperties3D(nullptr, 4, accuracy, 1, QelMathBox(), plane, QelSurLimits());
  }

  // `factory` and `tilted` belong to the base class and so are initialised before this uses them.
  QelPlane* plane = factory->CreatePlane(tilted);
  QelMathPoint2D center{3, -2};
};

TEST_F(MassPropertiesTest, HalfDiscInEitherSenseWithOrWithoutItsDiameter) {
  // Area 49 pi / 2; the centroid lies 4 R / (3 pi) = 28 / (3 pi) from the diameter.
  const double area = QelPI * kRadius * kRadius / 2;
  const QelMathVector2D inward(std::cos(kStartAngle + QelPIBY2), std::sin(kStartAngle + QelPIBY2));
  const QelMathPoint2D centroid = center + inward * (28 / (3 * QelPI));
  const QelMathPoint expected =
      plane->EvalPoint(plane->CreateParam(centroid.GetX(), centroid.GetY()));
  for (const bool reversed : {false, true}) {
    for (const bool withDiameter : {false, true}) {
      SCOPED_TRACE(testing::Message() << "reversed " << reversed << ", diameter " << withDiameter);
      QelPNurbs* arc = HalfCircle(reversed);
      QelMassProperties3D properties = Properties();
      properties.CalculateOnCurrentPCurve(arc, {}, true);
      if (withDiameter) {
        // The diameter starts where the arc ends: at the angle 0.3 + pi for the counter-clockwise
        // arc and at 0.3 for the reversed one. Without it the closing chord covers the same
        // segment, so both cases expect the same values.
        const QelMathPoint2D from =
            reversed ? OnCircle(kStartAngle) : OnCircle(kStartAngle + QelPI);
        const QelMathPoint2D to = reversed ? OnCircle(kStartAngle + QelPI) : OnCircle(kStartAngle);
        QelPLine* diameter = factory->CreatePLine(QelSurParam(from.GetX(), from.GetY()),
                                                  QelSurParam(to.GetX(), to.GetY()), plane);
        properties.CalculateOnCurrentPCurve(diameter, {}, false);
      }
      // Clockwise turns the sign of the area and of the moments alike, so their quotient, the
      // centroid, stays put.
      EXPECT_NEAR(properties.GetArea(), reversed ? -area : area, 1e-8);
      EXPECT_THAT(properties.GetCenterOfGravity(), IsNear(expected, 1e-8));
    }
  }
}

TEST_F(MassPropertiesTest, StretchesWithGapsAreClosedByChordsAndFirstRestarts) {
  // A rectangle given by three of its sides: the chord back to the first point closes it, and
  // `first` drops the half disc added before.
  const QelMathPoint2D corners[] = {{1, 1}, {4, 1}, {4, 3}, {1, 3}};
  QelMassProperties3D properties = Properties(1e-4);
  properties.CalculateOnCurrentPCurve(HalfCircle(false), {}, true);  // discarded below
  // Only the first side restarts the sums. The missing side runs from (1, 3) to (1, 1), and the
  // area is 3 * 2 = 6.
  for (int i = 0; i < 3; ++i) {
    const QelMathPoint2D a = corners[i], b = corners[i + 1];
    QelPLine* side = factory->CreatePLine(QelSurParam(a.GetX(), a.GetY()),
                                          QelSurParam(b.GetX(), b.GetY()), plane);
    properties.CalculateOnCurrentPCurve(side, {}, i == 0);
  }
  EXPECT_NEAR(properties.GetArea(), 6, 1e-12);
  const QelMathPoint expected = plane->EvalPoint(plane->CreateParam(2.5, 2));
  EXPECT_THAT(properties.GetCenterOfGravity(), IsNear(expected, 1e-12));

  // Half of the arc by its limits, then the rest, leaves the half disc unchanged.
  QelPNurbs* arc = HalfCircle(false);
  QelMassProperties3D halves = Properties();
  // The split at 2.2 falls inside the first quarter, which runs on [1, 2.5], so the limits must
  // hold within a span and not just at a knot.
  halves.CalculateOnCurrentPCurve(arc, QelCrvLimits(1, 2.2), true);
  halves.CalculateOnCurrentPCurve(arc, QelCrvLimits(2.2, 3), false);
  EXPECT_NEAR(halves.GetArea(), QelPI * kRadius * kRadius / 2, 1e-8);
}

TEST_F(MassPropertiesTest, RefusesAMissingPlaneOrCurve) {
  EXPECT_EQ(RaisedCode([&] {
              QelMassProperties3D(nullptr, 1, 1e-4, 1, QelMathBox(), nullptr, QelSurLimits());
            }),
            kNullInput);
  QelMassProperties3D properties = Properties();
  EXPECT_EQ(RaisedCode([&] { properties.CalculateOnCurrentPCurve(nullptr, {}, true); }),
            kNullInput);
  // The refused curve adds nothing, so the area is still that of an empty region.
  EXPECT_EQ(properties.GetArea(), 0);
}

}  // namespace
}  // namespace galvorn
