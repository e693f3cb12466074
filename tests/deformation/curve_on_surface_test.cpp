/*
 * Checks the frames of a curve on a surface against results known beforehand: points carried from
 * an analysis frame to a synthesis frame, a whole curve deformed in place, segment ends read back
 * and bad input refused. Geometry is held in QelTemporary and declared before the frames that take
 * its raw pointer, so it outlives them. QelTkvOnePoint joins two frames and is driven in order:
 * SetPoint, Run, then the getters once Run has given 1.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "deformation_fixture.h"
#include "galvorn/deformation/axis_frame.h"
#include "galvorn/deformation/curve_on_surface_frame.h"
#include "galvorn/deformation/global_deformation.h"
#include "galvorn/deformation/modulation.h"
#include "galvorn/deformation/one_point.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/temporary.h"

namespace galvorn {
namespace {

using namespace deformation_test;

const double kPi = std::acos(-1.0);

class CurveOnSurfaceTest : public GeometryTest {
 protected:
  // The function is affine, so the patch is exact: u is x, v is y and the normal lies along z.
  QelNurbsSurface* Plane() const {
    return PolynomialSurface(*factory, 1, 1, {-60, 60}, {-50, 70},
                             [](double u, double v) { return QelMathPoint(u, v, 0); });
  }
  QelNurbsCurve* Segment(const QelMathPoint& from, const QelMathPoint& to, int degree = 1) const {
    std::vector<QelMathPoint> poles;
    // Evenly spaced poles keep the line straight at constant speed whatever the degree: at degree
    // 3, x from -20 to 30 gets poles at -20, -3.33, 13.33 and 30. The cast prevents an integer
    // division, which would give 0 for all but the last pole.
    for (int i = 0; i <= degree; ++i) poles.push_back(from + (to - from) * (double(i) / degree));
    return factory->CreateNurbsCurve(
        QelKnotVector::CreateClamped(degree, std::vector<double>{0, 1}, 1), false, poles);
  }
  /// The quarter circle of that radius about z at a height, from angle 0 to pi/2.
  QelNurbsCurve* QuarterCircle(double radius, double height) const {
    const QelMathPoint poles[] = {
        {radius, 0, height}, {radius, radius, height}, {0, radius, height}};
    // The middle weight is the cosine of half the arc's angle. With it the point at parameter 0.5
    // has x and y at 0.7071 of the radius, on the circle; a weight of 1 would give 0.75.
    const double weights[] = {1, std::sqrt(0.5), 1};
    return factory->CreateNurbsCurve(QelKnotVector::CreateClamped(2, std::vector<double>{0, 1}, 1),
                                     true, poles, weights);
  }
};

TEST_F(CurveOnSurfaceTest, SegmentOntoAQuarterCircle) {
  const QelTemporary<QelNurbsSurface> plane(Plane());
  // As long as the quarter circle, 10 * pi/2, so a length s along the segment answers to the angle
  // s / 10 on the arc.
  const QelTemporary<QelNurbsCurve> segment(Segment({0, 0, 0}, {5 * kPi, 0, 0}));
  const QelTemporary<QelNurbsCurve> arc(QuarterCircle(10, 0));
  QelTkvCrvSur analysis(factory, config, segment.Get(), plane.Get(), 1000, 0);
  QelTkvCrvSur synthesis(factory, config, arc.Get(), plane.Get(), 1000, 0);
  EXPECT_NEAR(analysis.CurveLength(), 5 * kPi, 1e-9);
  EXPECT_NEAR(synthesis.CurveLength(), 5 * kPi, 1e-9);
  QelTkvOnePoint onePoint(&analysis, &synthesis);
  const struct {
    double s, a, b;
  } points[] = {{0, 1.5, 2}, {3, 1.5, 2}, {7.2, -2, 0.5}, {5 * kPi, 0.7, -1}};
  for (const auto& p : points) {
    const QelMathPoint x(p.s, p.a, p.b);
    onePoint.SetPoint(&x);
    ASSERT_EQ(onePoint.Run(), 1) << p.s;
    QelMathPoint image;
    onePoint.GetPoint(&image);
    // Positive a lies left of the segment, and the left of a counterclockwise arc is its inside,
    // so a shortens the radius while b stays the height. For s = 3, a = 1.5, b = 2 the angle is
    // 0.3, the radius 8.5 and the image about (8.12, 2.51, 2).
    const double angle = p.s / 10, radius = 10 - p.a;
    const QelMathPoint expected(radius * std::cos(angle), radius * std::sin(angle), p.b);
    EXPECT_LT(image.DistanceTo(expected), 1e-7) << p.s;
  }
  // Beyond the end of the open reference curve: no analysis.
  const QelMathPoint beyond(5 * kPi + 3, 0, 0);
  onePoint.SetPoint(&beyond);
  EXPECT_EQ(onePoint.Run(), 0);
}

TEST_F(CurveOnSurfaceTest, OperatorTranslatesWithTheSegment) {
  const QelTemporary<QelNurbsSurface> plane(Plane());
  const QelTemporary<QelNurbsCurve> reference(Segment({-20, 0, 0}, {30, 5, 0}, 3));
  // The reference moved by (3, 4, 0) with its direction kept, so the map is a pure translation and
  // each pole of the curve must move by the same vector.
  const QelTemporary<QelNurbsCurve> target(Segment({-17, 4, 0}, {33, 9, 0}, 3));
  const QelMathPoint poles[] = {{-10, 2, 1}, {0, 3, -1}, {10, 1, 2}, {20, 4, 0.5}};
  const QelTemporary<QelNurbsCurve> curve(factory->CreateNurbsCurve(
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 1}, 1), false, poles));
  QelGeometry* geometries[] = {curve.Get()};
  std::unique_ptr<QelGlobalDeformation> deformation(
      QelCreateGlobalDeformation(factory, reference.Get(), plane.Get(), target.Get(), plane.Get(),
                                 1, geometries, QelSkillBasic));
  // No Run call comes first: under QelSkillBasic the creation has already deformed the curve in
  // place. The poles array still holds the input.
  EXPECT_EQ(deformation->GetResult(), 1);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_LT(curve->GetOneControlPoint(i).DistanceTo(poles[i - 1] + QelMathVector(3, 4, 0)), 1e-7)
        << i;
  }
}

TEST_F(CurveOnSurfaceTest, JacobianWithASourceSegmentOnACylinder) {
  // The quarter cylinder of radius 10 about z, height 0 to 10.
  const QelKnotVector ku = QelKnotVector::CreateClamped(2, std::vector<double>{0, 1}, 1);
  const QelKnotVector kv = QelKnotVector::CreateClamped(1, std::vector<double>{0, 10}, 1);
  QelMathGridOfPoints poles(3, 2);
  std::vector<double> weights;
  const QelMathPoint arc[] = {{10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
  for (int i = 0; i < 3; ++i) {
    // Weights are pushed with u outer and v inner, as the factory takes them. Both poles of the
    // middle row get sqrt(0.5), so the section at every height is a true circular arc.
    for (int j = 0; j < 2; ++j) {
      poles(i, j) = arc[i] + QelMathVector(0, 0, 10.0 * j);
      weights.push_back(i == 1 ? std::sqrt(0.5) : 1);
    }
  }
  const QelTemporary<QelNurbsSurface> cylinder(
      factory->CreateNurbsSurface(ku, kv, true, poles, weights.data()));
  const QelTemporary<QelNurbsCurve> low(QuarterCircle(10, 3));
  const QelTemporary<QelNurbsCurve> high(QuarterCircle(10, 6));
  {
    // The same frame twice: the identity.
    QelTkvCrvSur analysis(factory, config, low.Get(), cylinder.Get(), 1000, 0);
    QelTkvCrvSur same(factory, config, low.Get(), cylinder.Get(), 1000, 0);
    QelTkvOnePoint identity(&analysis, &same);
    // This point is 0.8 inside the cylinder and 1.4 above the curve, so the identity is tested off
    // both.
    const QelMathPoint x(9.2 * std::cos(1.1), 9.2 * std::sin(1.1), 4.4);
    identity.SetPoint(&x);
    ASSERT_EQ(identity.Run(), 1);
    QelMathPoint image;
    identity.GetPoint(&image);
    EXPECT_LT(image.DistanceTo(x), 1e-8);
    QelMathVector axes[3];
    identity.GetTransformedCanonicalAxes(&axes[0], &axes[1], &axes[2]);
    EXPECT_LT(Distance(QelMath3x3Matrix(axes[0], axes[1], axes[2]),
                       QelMath3x3Matrix{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}),
              1e-7);
  }
  QelTkvCrvSur analysis(factory, config, low.Get(), cylinder.Get(), 1000, 0);
  QelTkvCrvSur synthesis(factory, config, high.Get(), cylinder.Get(), 1000, 0);
  synthesis.SetCRVASegment(0, 0.5);
  QelTkvOnePoint onePoint(&analysis, &synthesis);
  const QelMathPoint x(9.5 * std::cos(0.4), 9.5 * std::sin(0.4), 3.7);
  ExpectJacobian(onePoint, x, 1e-5);
}

TEST_F(CurveOnSurfaceTest, SegmentsRoundTrip) {
  const QelTemporary<QelNurbsSurface> plane(Plane());
  const QelTemporary<QelNurbsCurve> arc(QuarterCircle(10, 0));
  QelTkvCrvSur frame(factory, config, arc.Get(), plane.Get(), 1000, 0);
  frame.SetSegment(0.8, 0.3);  // against the curve
  double r1 = 0, r2 = 0;
  // The ends must come back in the order given, not sorted.
  frame.GetSegment(r1, r2);
  EXPECT_NEAR(r1, 0.8, 1e-9);
  EXPECT_NEAR(r2, 0.3, 1e-9);
  double ra = 0, rb = 0;
  frame.SetSegment(0.4, 0.4);  // of no length: the thirds
  // The inner two values lie between the ends, so they fall on 0.4 when the ends coincide. They
  // start at 0, so outputs left unset would fail.
  frame.GetSegment(r1, ra, rb, r2);
  EXPECT_NEAR(ra, 0.4, 1e-9);
  EXPECT_NEAR(rb, 0.4, 1e-9);
}

TEST_F(CurveOnSurfaceTest, CurveAlongTheNormalIsRefused) {
  const QelTemporary<QelNurbsSurface> plane(Plane());
  // This segment projects onto the plane as the single point (1, 2), which gives a frame no
  // direction along the surface. The constructor itself raises the error, so the frame is built
  // inside the lambda.
  const QelTemporary<QelNurbsCurve> vertical(Segment({1, 2, 0}, {1, 2, 10}));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x20016, [&] { QelTkvCrvSur frame(factory, config, vertical.Get(), plane.Get(), 1000, 0); }));
}

// A NaN or an infinity is never a setting of a frame or of its modulation: each setter refuses
// it with 0x20008 and keeps what it had.
TEST_F(CurveOnSurfaceTest, SettersRefuseValuesThatAreNotFinite) {
  const QelTemporary<QelNurbsSurface> plane(Plane());
  const QelTemporary<QelNurbsCurve> arc(QuarterCircle(10, 0));
  QelTkvCrvSur frame(factory, config, arc.Get(), plane.Get(), 1000, 0);
  frame.SetScales(0.3, 0.7);
  const QelMathAxis axis;
  QelTkvAxis axisFrame(factory, config, &axis);
  QelTkvModParam modulation;
  modulation.SetScales(0.3, 0.7);
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  // Each row passes one value that is not finite, so a refusal can be put down to that argument.
  // The lambdas capture by reference and act on the same three objects, which must stay alive
  // until the loop ends.
  const struct {
    const char* name;
    std::function<void()> call;
  } rows[] = {
      {"scales", [&] { frame.SetScales(kNaN, 1); }},
      {"offset", [&] { frame.SetOtherOffset(kInfinity); }},
      {"support offset", [&] { frame.SetOtherSurface(plane.Get(), kNaN); }},
      {"modulation", [&] { frame.SetModU(kNaN, 1, 1, 1, 1); }},
      {"segment", [&] { frame.SetSegment(0.1, kNaN); }},
      {"segment with a middle", [&] { frame.SetSegment(0.1, kInfinity, 0.9); }},
      {"segment with handles", [&] { frame.SetSegment(0.1, 0.3, kNaN, 0.9, 0); }},
      {"source segment", [&] { frame.SetCRVASegment(-kInfinity, 0.5); }},
      {"one-guide scaling", [&] { axisFrame.SetOneGuideScaling(kNaN, 1); }},
      {"two-guide scalings", [&] { axisFrame.SetTwoGuideScalings(1, 1, kInfinity, 1); }},
      {"modulation scales", [&] { modulation.SetScales(1, kNaN); }},
      {"modulation by scales", [&] { modulation.SetModPolByScales(1, 1, kNaN, 0); }},
      {"modulation polynomials",
       [&] { modulation.SetModPolynomials(kNaN, 1, nullptr, nullptr, nullptr, nullptr); }},
  };
  for (const auto& row : rows) {
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, row.call)) << row.name;
  }
  // A setter that stored its first value before checking the second would show here: SetScales(1,
  // kNaN) would leave 1 in the modulation where 0.3 was.
  double s1 = 0, s2 = 0;
  frame.GetScales(s1, s2);
  EXPECT_EQ(s1, 0.3);
  EXPECT_EQ(s2, 0.7);
  modulation.GetScales(s1, s2);
  EXPECT_EQ(s1, 0.3);
  EXPECT_EQ(s2, 0.7);
}

}  // namespace
}  // namespace galvorn
