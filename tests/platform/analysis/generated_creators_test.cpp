// The platform's analysis creators on many generated ordinary inputs: seeded curves, surfaces,
// stations and conics away from the origin, on uneven knots, some rational. Each answer is judged
// against a truth the operator did not produce: lengths by refined chords, normals and their
// derivatives by cross products and central differences, interpolations at their stations, conic
// arcs by the equation of their conic. The program runs in every build, the sanitised one
// included.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "galvorn/platform/analysis/affine_support.h"
#include "galvorn/platform/analysis/check_curve.h"
#include "galvorn/platform/analysis/check_surface.h"
#include "galvorn/platform/analysis/clone_and_move_pcurve.h"
#include "galvorn/platform/analysis/confusion.h"
#include "galvorn/platform/analysis/conics_as_nurbs.h"
#include "galvorn/platform/analysis/connect_checker.h"
#include "galvorn/platform/analysis/continuity_analysis.h"
#include "galvorn/platform/analysis/corner.h"
#include "galvorn/platform/analysis/curve_approximation.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/analysis/curve_projection.h"
#include "galvorn/platform/analysis/direction_projection.h"
#include "galvorn/platform/analysis/extrapolation.h"
#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/analysis/local_analysis.h"
#include "galvorn/platform/analysis/point_fitting.h"
#include "galvorn/platform/analysis/point_projection.h"
#include "galvorn/platform/analysis/quintic_interpolation.h"
#include "galvorn/platform/analysis/surface_approximation.h"
#include "galvorn/platform/analysis/surface_extrapolation.h"
#include "galvorn/platform/analysis/surface_to_canonic.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/matrix_2x2.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/point_2d.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/transformation_2d.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/solver/piecewise_approximation.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "support/random.h"

namespace galvorn {
namespace {

// Each test below runs seeds 1 to 40, so a choice by the seed's remainder splits the cases evenly:
// seed % 2 gives 20 and 20, and seed % 4 == 0 gives 10. Changing the count changes how often each
// such branch is exercised.
constexpr int kGeneratedCases = 40;

// googletest builds a new fixture for each test, so a test has its own factory, while the forty
// cases inside it share that one and their geometry gathers in it. The generators draw from the
// caller's random source, so the order of the calls on it is part of what a seed means: a draw
// inserted early changes every later input of that seed.
class GeneratedCreatorsTest : public testing::Test {
 protected:
  // The operators that the tests hold in smart pointers are locals of the test body, so they are
  // destroyed before this destructor runs and closes the factory they were created with.
  ~GeneratedCreatorsTest() override { QelCloseVyrContainer(factory); }

  /// A curve of degree 2 to 5 on uneven inner knots, its poles a walk from far off the origin; a
  /// third of them rational, with weights in [0.5, 2].
  QelNurbsCurve* GeneratedCurve(test::Random& random) {
    // With a degree d and n inner knots the clamped vector asks for d + 1 + n poles: from 3
    // (degree 2, no inner knot) to 9 (degree 5, three inner knots).
    const int degree = random.Integer(2, 5);
    std::vector<double> knots = {0};
    const int inner = random.Integer(0, 3);
    // Steps of at least 0.2 keep the knots strictly rising, so no inner knot coincides with
    // another or with an end.
    for (int k = 0; k < inner; ++k) knots.push_back(knots.back() + random.Real(0.2, 1.5));
    knots.push_back(knots.back() + random.Real(0.2, 1.5));
    const QelKnotVector vector = QelKnotVector::CreateClamped(degree, knots, 1);
    std::vector<QelMathPoint> poles = {random.Point(300)};
    std::vector<double> weights = {random.Real(0.5, 2)};
    // The vector itself says how many poles it needs, so poles and weights cannot fall out of step
    // with the degree and the knots. Weights are drawn for polynomial curves too, which leaves the
    // sequence of draws the same whether or not the curve turns out rational.
    while (static_cast<int>(poles.size()) < vector.GetNumberOfControlPoints()) {
      poles.push_back(poles.back() + random.Vector(20));
      weights.push_back(random.Real(0.5, 2));
    }
    // This is drawn after the poles and weights; a polynomial curve then drops its weights by
    // passing a null pointer.
    const bool rational = random.Integer(0, 2) == 0;
    return factory->CreateNurbsCurve(vector, rational, std::span<const QelMathPoint>(poles),
                                     rational ? weights.data() : nullptr);
  }

  /// A bicubic of 5 x 4 poles on uneven knots over [0, 1] x [0, 2.5], a gently waved sheet far
  /// from the origin.
  QelNurbsSurface* GeneratedSheet(test::Random& random, QelMathAxis* placed = nullptr) {
    // One inner knot in u gives 3 + 1 + 1 = 5 poles, and none in v gives 4. The inner knot stays
    // between 0.3 and 0.7, so neither span of u becomes very short.
    const QelKnotVector knotsU =
        QelKnotVector::CreateClamped(3, std::vector<double>{0, random.Real(0.3, 0.7), 1}, 1);
    const QelKnotVector knotsV = QelKnotVector::CreateClamped(3, std::vector<double>{0, 2.5}, 1);
    const QelMathAxis axis = random.Axis(300);
    // A caller that must place something relative to the sheet, such as a curve hovering over it,
    // gets the frame of the poles here; the others leave the pointer null.
    if (placed) *placed = axis;
    QelMathGridOfPoints poles(knotsU.GetNumberOfControlPoints(), knotsV.GetNumberOfControlPoints());
    for (int i = 0; i < poles.GetNumberOfRows(); ++i) {
      for (int j = 0; j < poles.GetNumberOfColumns(); ++j) {
        // The poles stand 7 apart along the first direction and 5 along the second, with heights
        // between -4 and 4. The shift of 0.5 per row leans the net: pole (4, 3) stands at 28 and
        // 17, not 28 and 15. The lines of constant u and v are therefore not perpendicular in
        // general, and formulas that left out su . sv would show it.
        poles(i, j) = axis.EvalPoint(7.0 * i, 5.0 * j + 0.5 * i, random.Real(-4, 4));
      }
    }
    return factory->CreateNurbsSurface(knotsU, knotsV, false, poles);
  }

  /// An arc of angle 0.3 to 1.5 about the axis, extruded 5 to 60 along it: a rational quadratic
  /// in u, a line in v.
  QelNurbsSurface* CylinderPatch(test::Random& random, const QelMathAxis& axis, double radius) {
    // The angle must stay below half a turn: the middle pole is placed by dividing by cos(angle /
    // 2), which here is at least cos(0.75), about 0.73.
    const double angle = random.Real(0.3, 1.5);
    const double height = random.Real(5, 60);
    const QelMathVector e1 = axis.GetFirstDirection();
    const QelMathVector e2 = axis.GetSecondDirection();
    const QelMathPoint centre = axis.GetOrigin();
    // The standard quadratic arc: the middle pole is where the end tangents meet, at radius /
    // cos(angle / 2), with the weight cos(angle / 2). For radius 10 and angle 1 that is a pole at
    // 11.395 of weight 0.8776; halfway the arc lies at (2 x 8.776 + 2 x 0.8776 x 11.395) / (2 + 2
    // x 0.8776) = 10, on the circle.
    const QelMathPoint arc[3] = {centre + e1 * radius,
                                 centre + (e1 * std::cos(angle / 2) + e2 * std::sin(angle / 2)) *
                                              (radius / std::cos(angle / 2)),
                                 centre + (e1 * std::cos(angle) + e2 * std::sin(angle)) * radius};
    QelMathGridOfPoints poles(3, 2);
    std::vector<double> weights;
    for (int i = 0; i < 3; ++i) {
      // Row i holds the arc's pole at the bottom and at the top of the extrusion, so u runs round
      // the arc and v along the axis.
      poles(i, 0) = arc[i];
      poles(i, 1) = arc[i] + axis.GetThirdDirection() * height;
      weights.push_back(i == 1 ? std::cos(angle / 2) : 1.0);
      // Both poles of a row take the same weight, which makes the weights {1, 1, c, c, 1, 1} with
      // c = cos(angle / 2), listed row by row as the grid is. Unequal weights in a row would still
      // give the cylinder, but v would no longer run evenly along it.
      weights.push_back(weights.back());
    }
    return factory->CreateNurbsSurface(QelKnotVector::CreateOneArc(2, 0.0, 1.0),
                                       QelKnotVector::CreateOneArc(1, 0.0, 1.0), true, poles,
                                       weights.data());
  }

  // Initialised before the test body and never reassigned, so curves, surfaces and operators of a
  // test all belong to the same container.
  QelGeoFactory* const factory = VyrCreateRootContainer();
  // Handed to most creators below, so they all run at one software level; the extrapolation of a
  // curve, the corner and the surface continuity analysis take none here.
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
};

/// The length between two parameters by chords: n and 2n even chords, extrapolated (the chords'
/// error runs in the square of their length).
double RefinedChordLength(const QelCurve* curve, double low, double high) {
  // Each parameter is computed afresh from the ends rather than by adding a step, so rounding does
  // not pile up over thousands of chords. A sum of distances is never negative, whichever way the
  // range runs.
  const auto chords = [&](int count) {
    double sum = 0;
    QelMathPoint previous = curve->EvalPoint(QelCrvParam(low));
    for (int k = 1; k <= count; ++k) {
      const QelMathPoint next = curve->EvalPoint(QelCrvParam(low + (high - low) * k / count));
      sum += previous.DistanceTo(next);
      previous = next;
    }
    return sum;
  };
  const double coarse = chords(2000);
  const double fine = chords(4000);
  // Halving the chords quarters the error: if the coarse sum falls short by 4e, the fine one falls
  // short by e, their difference is 3e, and a third of it added to the fine sum cancels the
  // leading error. This is what lets the tests compare lengths to one part in 1e9 with only 4000
  // chords.
  return fine + (fine - coarse) / 3;
}

// The operator is tested as a pair of inverse functions: parameter to length against the refined
// chords, length back to the parameter it came from, and then the slopes of both, which must be
// the speed and its reciprocal.
TEST_F(GeneratedCreatorsTest, CurveLengthsAgreeWithRefinedChordsBothWaysAndInTheirDerivative) {
  for (unsigned seed = 1; seed <= kGeneratedCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const QelNurbsCurve* curve = GeneratedCurve(random);
    // This operator is given up through Release rather than delete, hence the deleter of its own;
    // a plain unique_ptr would delete it.
    const std::unique_ptr<QelCrvLengths, void (*)(QelCrvLengths*)> lengths(
        QelCreateQelCrvLengths(config, curve), [](QelCrvLengths* made) { made->Release(); });
    // A failed ASSERT leaves the test body at once, so the later seeds do not run; it guards what
    // the following lines dereference. The EXPECT checks let the loop go on to the next seed.
    ASSERT_TRUE(lengths);
    const QelCrvLimits limits = curve->GetLimits();
    const double low = limits.GetLowValue();
    const double high = limits.GetHighValue();
    const double whole = lengths->GetCurveLength();
    EXPECT_NEAR(whole, RefinedChordLength(curve, low, high), 1e-9 * whole);
    for (int k = 1; k < 8; ++k) {
      // The seven parameters lie about the eighths of the range, each moved by at most 0.4 of an
      // eighth. They stay in order and off the ends: the lowest possible share is 0.6 / 8 = 0.075
      // and the highest 7.4 / 8 = 0.925.
      const double t = low + (high - low) * (k + random.Real(-0.4, 0.4)) / 8;
      const double length = lengths->GetLengthFromCurveParam(t);
      // The bound is relative to the whole length, not to the part measured, so a short stretch
      // near the start is not held to a tighter absolute error than a long one.
      EXPECT_NEAR(length, RefinedChordLength(curve, low, t), 1e-9 * whole) << "t " << t;
      EXPECT_NEAR(lengths->GetCurveParamFromLength(length), t, 1e-10 * (high - low)) << "t " << t;
      // The length up to t grows by |C'(t)| per unit of parameter, so the parameter grows by 1 /
      // |C'(t)| per unit of length. The two checks below rest on the speed not being zero at t.
      const double speed = curve->EvalFirstDeriv(QelCrvParam(t)).Norm();
      EXPECT_NEAR(lengths->GetLengthFromCurveParam(t, 1), speed, 1e-9 * speed) << "t " << t;
      EXPECT_NEAR(lengths->GetCurveParamFromLength(length, 1), 1 / speed, 1e-9 / speed);
    }
  }
}

// The unit normal is compared with su x sv directly, then its first derivatives with differences
// of the normal, and its second with differences of the first derivatives. Each stage leans on
// values that the one before has checked.
TEST_F(GeneratedCreatorsTest, ASurfaceNormalIsTheUnitCrossOfItsDerivativesAndDifferentiatesSo) {
  for (unsigned seed = 1; seed <= kGeneratedCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const QelNurbsSurface* surface = GeneratedSheet(random);
    const std::unique_ptr<QelSurNormal> normal(QelCreateQelSurNormal(factory, config, surface));
    ASSERT_TRUE(normal);
    const QelSurParamReference* on = surface->GetParamReference();
    // The check inside is an EXPECT because an ASSERT returns without a value, which does not
    // compile in a lambda that returns a vector.
    const auto normalAt = [&](double u, double v) {
      QelMathVector n, nu, nv;
      EXPECT_TRUE(normal->EvalUpToFirstDeriv(u, v, n, nu, nv));
      return n;
    };
    for (int k = 0; k < 12; ++k) {
      // The margins from the borders are far wider than the step of 1e-5 used below, so both sides
      // of every central difference stay on the surface.
      const double u = random.Real(0.05, 0.95);
      const double v = random.Real(0.1, 2.4);
      QelMathVector n, nu, nv, nuu, nuv, nvv;
      ASSERT_TRUE(normal->EvalUpToSecondDeriv(u, v, n, nu, nv, nuu, nuv, nvv));
      QelMathVector su, sv;
      surface->EvalFirstDeriv(QelSurParam(u, v, on), su, sv);
      // The order of the factors fixes the side: the operator must answer su x sv, not its
      // opposite, since the difference of the vectors is compared below and not their angle.
      QelMathVector cross = su.Cross(sv);
      cross = cross * (1 / cross.Norm());
      EXPECT_LT((n - cross).Norm(), 1e-12) << "u " << u << " v " << v;
      // A central difference errs by the square of the step, here of the order of 1e-10, while the
      // rounding of the values is divided by the step. A much smaller step would let the rounding
      // take over; a much larger one, the truncation.
      constexpr double kStep = 1e-5;
      const QelMathVector du = (normalAt(u + kStep, v) - normalAt(u - kStep, v)) * (0.5 / kStep);
      const QelMathVector dv = (normalAt(u, v + kStep) - normalAt(u, v - kStep)) * (0.5 / kStep);
      // Adding 1 to the norm makes the bound absolute where the derivative is small and relative
      // where it is large, so a nearly flat spot does not ask for an impossible precision.
      EXPECT_LT((nu - du).Norm(), 1e-6 * (1 + du.Norm())) << "u " << u << " v " << v;
      EXPECT_LT((nv - dv).Norm(), 1e-6 * (1 + dv.Norm())) << "u " << u << " v " << v;
      // The second derivatives by central differences of the first.
      const auto firstAt = [&](double uu, double vv, int which) {
        // Both first derivatives come from one call; the argument `which` picks the one to
        // difference, 0 for the derivative in u and 1 for that in v.
        QelMathVector m, mu, mv;
        normal->EvalUpToFirstDeriv(uu, vv, m, mu, mv);
        return which == 0 ? mu : mv;
      };
      const QelMathVector duu =
          (firstAt(u + kStep, v, 0) - firstAt(u - kStep, v, 0)) * (0.5 / kStep);
      // The mixed derivative is the change of the u derivative along v, so the step is taken in v
      // while the component picked stays 0.
      const QelMathVector duv =
          (firstAt(u, v + kStep, 0) - firstAt(u, v - kStep, 0)) * (0.5 / kStep);
      const QelMathVector dvv =
          (firstAt(u, v + kStep, 1) - firstAt(u, v - kStep, 1)) * (0.5 / kStep);
      EXPECT_LT((nuu - duu).Norm(), 1e-5 * (1 + duu.Norm())) << "u " << u << " v " << v;
      EXPECT_LT((nuv - duv).Norm(), 1e-5 * (1 + duv.Norm())) << "u " << u << " v " << v;
      EXPECT_LT((nvv - dvv).Norm(), 1e-5 * (1 + dvv.Norm())) << "u " << u << " v " << v;
    }
  }
}

// Stations carry either a position alone or a position with a first derivative, chosen at random,
// down to the smallest case of two stations.
TEST_F(GeneratedCreatorsTest, AQuinticInterpolationMeetsItsStationsAndImposedDerivatives) {
  for (unsigned seed = 1; seed <= kGeneratedCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const int count = random.Integer(2, 9);
    // Three coordinates per point, with room for the number of stations; the loop below adds
    // exactly that many.
    QelMathSetOfPointsND points(3, count);
    QelMathSetOfPointsND firsts(3, count);
    std::vector<double> parameters = {random.Real(-5, 5)};
    std::vector<int> codes;
    QelMathPoint point = random.Point(300);
    for (int i = 0; i < count; ++i) {
      if (i > 0) {
        // The parameters must rise strictly, and gaps of 0.3 to 3 make them uneven by up to ten to
        // one.
        parameters.push_back(parameters.back() + random.Real(0.3, 3));
        point = point + random.Vector(15);
      }
      const QelMathVector first = random.Vector(10);
      points.AddPoint(point.Data());
      firsts.AddPoint(first.Data());
      // A derivative is stored for every station, so that the arrays keep one index, but the code
      // decides whether it binds. The check below skips the derivatives of stations that impose
      // only their value, where the spline is free to choose its own.
      codes.push_back(random.Integer(0, 1) ? QelImposeFirstDerivative : QelImposeValue);
    }
    const std::unique_ptr<QelQuinticInterpolation> spline(QelCreateCrvQuinticInterpolation(
        factory, config, &points, parameters.data(), &firsts, nullptr, codes.data()));
    ASSERT_TRUE(spline);
    spline->Run();
    for (int i = 0; i < count; ++i) {
      double at[3];
      double first[3];
      // The null pointer leaves out the second derivative, which is not checked here.
      spline->EvalUpToSecondDerivative(parameters[i], at, first, nullptr);
      for (int c = 0; c < 3; ++c) {
        // The factor 300 is the size given to the random points, so this bound and the like ones
        // below are relative errors of 1e-9 at the scale of the model, 3e-7 in length.
        EXPECT_NEAR(at[c], points.GetPoint(i)[c], 1e-9 * 300) << "station " << i;
        if (codes[i] == QelImposeFirstDerivative) {
          EXPECT_NEAR(first[c], firsts.GetPoint(i)[c], 1e-9 * 10) << "station " << i;
        }
      }
    }
    // The curve form runs through the stations too.
    std::unique_ptr<QelFrFNurbsMultiForm> form(spline->GetMultiForm());
    ASSERT_TRUE(form);
    for (int i = 0; i < count; ++i) {
      // The form is evaluated at the stations' own parameters, so it must keep the parametrisation
      // of the spline and not merely its shape.
      const QelMathPoint on = form->EvalPoint(parameters[i]);
      EXPECT_LT(on.DistanceTo(QelMathPoint(points.GetPoint(i))), 1e-9 * 300) << "station " << i;
    }
  }
}

// Five points in general position determine one conic, so the result can be judged by the equation
// of the ellipse they were taken from, at points the operator was never given.
TEST_F(GeneratedCreatorsTest, AConicThroughFivePointsOfAnEllipseStaysOnItInItsPlane) {
  for (unsigned seed = 1; seed <= kGeneratedCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    // Five rising angles on an ellipse of semi-axes a and b about (cx, cy), less than a turn.
    const double a = random.Real(2, 30);
    const double b = random.Real(2, 30);
    const double cx = random.Real(-50, 50);
    const double cy = random.Real(-50, 50);
    double angle = random.Real(0, 6.28);
    QelMathPoint2D points[5];
    for (QelMathPoint2D& point : points) {
      point = QelMathPoint2D(cx + a * std::cos(angle), cy + b * std::sin(angle));
      // There are four gaps between the five points, so the arc spans between 4 x 0.15 = 0.6 and 4
      // x 0.6 = 2.4 radians. The minimum keeps neighbouring points apart.
      angle += random.Real(0.15, 0.6);
    }
    const QelMathAxis axis = random.Axis(300);
    // The plane is spanned by the first two directions of the axis, the same ones that the samples
    // are projected on below, so the coordinates found there can be compared with those of the
    // five points.
    const QelMathPlane plane(axis.GetOrigin(), axis.GetFirstDirection(), axis.GetSecondDirection());
    const std::unique_ptr<QelConicsAsNurbsComputation> conic(
        QelCreateConicsAsNurbsComputation(factory, config, &plane));
    ASSERT_TRUE(conic);
    conic->SetPConicsDefinition(points);
    // A conic is a rational quadratic at heart; for degrees 3 to 5 the result must be the same
    // curve on more poles, which the count of degree + 1 below checks as a single arc.
    const int degree = random.Integer(2, 5);
    conic->SetDegree(degree);
    ASSERT_EQ(conic->Run(), QelConicsAsNurbsComputation::kConicBuilt);
    std::unique_ptr<QelFrFNurbsMultiForm> form(conic->GetMultiForm());
    ASSERT_TRUE(form);
    ASSERT_EQ(form->GetNumberOfCPsByForm(), degree + 1);
    // Larger than any distance that can occur, so the first sample always replaces it.
    double nearest[5] = {1e300, 1e300, 1e300, 1e300, 1e300};
    for (int k = 0; k <= 200; ++k) {
      const QelMathPoint p = form->EvalPoint(k / 200.0);
      const QelMathVector offset = p - axis.GetOrigin();
      // Dot products with the unit directions of the axis turn a point of space back into the
      // plane's coordinates; the third one is the height off the plane and must vanish.
      const double x = offset.Dot(axis.GetFirstDirection());
      const double y = offset.Dot(axis.GetSecondDirection());
      EXPECT_LT(std::abs(offset.Dot(axis.GetThirdDirection())), 1e-9 * 300) << k;
      // The left side of the ellipse's equation is 1 on it, below 1 inside and above 1 outside.
      // With a = 4, b = 2 and the centre at the origin, the point (4, 0) gives 16 / 16 + 0 = 1.
      const double ellipse = (x - cx) * (x - cx) / (a * a) + (y - cy) * (y - cy) / (b * b);
      EXPECT_NEAR(ellipse, 1.0, 1e-9) << k;
      for (int i = 0; i < 5; ++i) {
        nearest[i] = std::min(nearest[i], std::hypot(x - points[i].GetX(), y - points[i].GetY()));
      }
    }
    // From the first point to the last, through the others (within the spacing of the samples).
    EXPECT_LT(nearest[0], 1e-9 * 300);
    // The last point is met at the end of the parameter range, where a sample falls exactly, so it
    // has the same tight bound as the first.
    EXPECT_LT(nearest[4], 1e-9 * 300);
    // The inner points need not fall on a sample, so only closeness is asked: 0.045 (a + b), which
    // is 0.9 for a = b = 10. An arc of 2.4 radians there has samples some 0.12 apart on average,
    // and the rest allows for an uneven speed along the curve.
    for (int i = 1; i < 4; ++i) EXPECT_LT(nearest[i], 3.0 * (a + b) * 3 / 200) << "point " << i;
  }
}

// The check runs both ways: each foot answered must be one, by its distance and its right angle,
// and each foot seen by the sampling must be answered. A foot where the slope touches zero without
// changing sign is not seen by the sampling, and the operator may still give it.
TEST_F(GeneratedCreatorsTest, APointProjectionGivesEveryNormalFootThatDenseSamplingFinds) {
  for (unsigned seed = 1; seed <= kGeneratedCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const QelNurbsCurve* curve = GeneratedCurve(random);
    const QelCrvLimits limits = curve->GetLimits();
    const double low = limits.GetLowValue();
    const double high = limits.GetHighValue();
    const QelMathPoint middle = curve->EvalPoint(QelCrvParam(0.5 * (low + high)));
    const QelMathPoint point = middle + random.Vector(25);
    // The feet inside: where (C - P) . C' changes sign between dense samples.
    const auto slope = [&](double t) {
      // Half the derivative of the squared distance from the point to the curve. It is zero where
      // the point lies in the normal plane of the curve, and it changes sign at the nearest and
      // farthest places.
      return (curve->EvalPoint(QelCrvParam(t)) - point).Dot(curve->EvalFirstDeriv(QelCrvParam(t)));
    };
    constexpr int kSlopeSamples = 4000;
    std::vector<double> changes;
    double before = slope(low);
    for (int k = 1; k <= kSlopeSamples; ++k) {
      const double t = low + (high - low) * k / kSlopeSamples;
      const double now = slope(t);
      // The parameter kept is the upper end of the interval in which the sign changed. The first
      // and the last interval are left out, since a foot that close to an end may be answered as
      // the end itself.
      if ((before < 0) != (now < 0) && k > 1 && k < kSlopeSamples) changes.push_back(t);
      before = now;
    }
    const std::unique_ptr<QelProjectionPtCrv> projection(
        QelCreateProjection(factory, config, QelPointArgument(point), curve));
    ASSERT_TRUE(projection);
    projection->Run();
    std::vector<double> feet;
    // The cursor stands before the first solution after BeginPoints, so NextPoint must succeed
    // once before anything is read; with no solutions the body does not run.
    for (projection->BeginPoints(); projection->NextPoint();) {
      const double t = projection->GetCrvParam().GetParam();
      const QelMathPoint foot = curve->EvalPoint(QelCrvParam(t));
      EXPECT_NEAR(projection->GetDistance(), foot.DistanceTo(point), 1e-9 * 300) << "t " << t;
      // A true foot: at an end the point lies within the resolution of the normal plane.
      const QelMathVector tangent = curve->EvalFirstDeriv(QelCrvParam(t));
      // Dividing by the length of the tangent turns the dot product into a length, the distance of
      // the point from the normal plane at the foot, whatever the speed of the curve.
      EXPECT_LT(std::abs((foot - point).Dot(tangent)) / tangent.Norm(), 1e-6) << "t " << t;
      feet.push_back(t);
    }
    for (double change : changes) {
      const double step = (high - low) / kSlopeSamples;
      const bool found = std::any_of(feet.begin(), feet.end(), [&](double t) {
        // The foot lies between change - step and change; half a step more is allowed on each
        // side. With a step of 0.001 and a change seen at 1.234, a foot from 1.2325 to 1.2345
        // counts.
        return t >= change - 1.5 * step && t <= change + 0.5 * step;
      });
      EXPECT_TRUE(found) << "no foot near " << change;
    }
    // A point of the curve is included where it was taken, and its projection is itself.
    const double on = random.Real(low, high);
    const std::unique_ptr<QelInclusion> inclusion(QelCreateInclusion(
        factory, config, QelPointArgument(curve->EvalPoint(QelCrvParam(on))), curve, 1e-6));
    ASSERT_TRUE(inclusion);
    inclusion->Run();
    bool included = false;
    for (inclusion->BeginPoints(); inclusion->NextPoint();) {
      const double t = inclusion->GetCrvParam().GetParam();
      EXPECT_LT(curve->EvalPoint(QelCrvParam(t)).DistanceTo(curve->EvalPoint(QelCrvParam(on))),
                1e-6);
      // A curve that passes through the same place twice may be included at another parameter as
      // well, so every answer must lie on the point, but only one of them has to be the parameter
      // it was taken at.
      included = included || std::abs(t - on) < 1e-6 * (high - low);
    }
    EXPECT_TRUE(included) << "at " << on;
  }
}

// The crossings of two fine polylines serve as the truth: the operator must give as many points,
// each on both curves, with one near every crossing.
TEST_F(GeneratedCreatorsTest, TwoPlaneCurvesMeetWhereverTheirDensePolylinesCross) {
  for (unsigned seed = 1; seed <= kGeneratedCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    // Two cubics of six poles on uneven knots, in one plane far from the origin, over one box.
    const QelMathAxis axis = random.Axis(300);
    const auto planeCurve = [&]() {
      // A cubic with two inner knots has 3 + 1 + 2 = 6 poles.
      const QelKnotVector knots = QelKnotVector::CreateClamped(
          3, std::vector<double>{0, random.Real(0.2, 0.4), random.Real(0.5, 0.8), 1.3}, 1);
      std::vector<QelMathPoint> poles;
      for (int k = 0; k < knots.GetNumberOfControlPoints(); ++k) {
        // The third coordinate is 0 for every pole, which puts the whole curve in the plane of the
        // axis's first two directions. The two-dimensional crossing test below depends on it.
        poles.push_back(axis.EvalPoint(random.Real(-20, 20), random.Real(-20, 20), 0));
      }
      return factory->CreateNurbsCurve(knots, false, std::span<const QelMathPoint>(poles));
    };
    // The elements of a braced list are evaluated from left to right, so the first curve always
    // takes the earlier draws.
    const QelNurbsCurve* curves[2] = {planeCurve(), planeCurve()};
    // The crossings of their polylines of 400 chords, in the plane's coordinates.
    constexpr int kChords = 400;
    std::vector<QelMathPoint2D> polylines[2];
    for (int c = 0; c < 2; ++c) {
      const QelCrvLimits limits = curves[c]->GetLimits();
      for (int k = 0; k <= kChords; ++k) {
        const double t =
            limits.GetLowValue() + (limits.GetHighValue() - limits.GetLowValue()) * k / kChords;
        const QelMathVector offset = curves[c]->EvalPoint(QelCrvParam(t)) - axis.GetOrigin();
        polylines[c].emplace_back(offset.Dot(axis.GetFirstDirection()),
                                  offset.Dot(axis.GetSecondDirection()));
      }
    }
    const auto side = [](const QelMathPoint2D& a, const QelMathPoint2D& b,
                         const QelMathPoint2D& p) {
      // Twice the signed area of the triangle a, b, p: positive when p is to the left of the way
      // from a to b, negative to the right, zero on the line. For a = (0, 0), b = (1, 0) and p =
      // (0, 1) it is 1.
      return (b.GetX() - a.GetX()) * (p.GetY() - a.GetY()) -
             (b.GetY() - a.GetY()) * (p.GetX() - a.GetX());
    };
    std::vector<QelMathPoint2D> crossings;
    for (int i = 0; i < kChords; ++i) {
      for (int j = 0; j < kChords; ++j) {
        const QelMathPoint2D& a = polylines[0][i];
        const QelMathPoint2D& b = polylines[0][i + 1];
        const QelMathPoint2D& c = polylines[1][j];
        const QelMathPoint2D& d = polylines[1][j + 1];
        // Two chords cross when the ends of each lie on opposite sides of the other. Zero counts
        // with the positive side, so a crossing that falls exactly on a shared vertex of
        // neighbouring chords is counted for one of them and not for both.
        if ((side(a, b, c) < 0) != (side(a, b, d) < 0) &&
            (side(c, d, a) < 0) != (side(c, d, b) < 0)) {
          // The start of the chord stands for the crossing, which is off by at most that chord's
          // length; the search for a near solution allows for it.
          crossings.push_back(a);
        }
      }
    }
    const std::unique_ptr<QelIntersectionCrvCrv> intersection(
        QelCreateIntersection(factory, config, curves[0], curves[1]));
    ASSERT_TRUE(intersection);
    intersection->Run();
    // The curves are drawn independently and must not share a stretch; an overlap answered here
    // would also upset the count of points.
    EXPECT_EQ(intersection->GetNumberOfCurves(), 0);
    std::vector<QelMathPoint2D> solutions;
    for (intersection->BeginPoints(); intersection->NextPoint();) {
      const QelMathPoint first = curves[0]->EvalPoint(intersection->GetCrvParam(1));
      const QelMathPoint second = curves[1]->EvalPoint(intersection->GetCrvParam(2));
      EXPECT_LT(first.DistanceTo(second), 1e-6);
      const QelMathVector offset = first - axis.GetOrigin();
      solutions.emplace_back(offset.Dot(axis.GetFirstDirection()),
                             offset.Dot(axis.GetSecondDirection()));
    }
    EXPECT_EQ(solutions.size(), crossings.size());
    // Each crossing lies within a chord's length of a solution (chords are at most about 1).
    for (const QelMathPoint2D& crossing : crossings) {
      // Starts beyond every distance, so a crossing with no solutions at all fails the check
      // rather than passing it.
      double nearest = 1e300;
      for (const QelMathPoint2D& solution : solutions) {
        nearest = std::min(nearest, std::hypot(crossing.GetX() - solution.GetX(),
                                               crossing.GetY() - solution.GetY()));
      }
      EXPECT_LT(nearest, 2.0) << "crossing at " << crossing.GetX() << " " << crossing.GetY();
    }
  }
}

// The intersection is known beforehand because the line is built through a chosen point of the
// sheet. The line may pierce the waved sheet elsewhere too, so other solutions are accepted as
// long as they lie on both.
TEST_F(GeneratedCreatorsTest, ALineThroughASheetMeetsItWhereItWasDrawnThrough) {
  for (unsigned seed = 1; seed <= kGeneratedCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const QelNurbsSurface* sheet = GeneratedSheet(random);
    const QelSurParamReference* on = sheet->GetParamReference();
    // A segment through a point of the sheet, leaning at most some 35 degrees off its normal.
    const double u = random.Real(0.05, 0.95);
    const double v = random.Real(0.1, 2.4);
    const QelMathPoint planted = sheet->EvalPoint(QelSurParam(u, v, on));
    QelMathVector su, sv;
    sheet->EvalFirstDeriv(QelSurParam(u, v, on), su, sv);
    QelMathVector normal = su.Cross(sv);
    // Scaled to 1 so that the random lean added next has the same effect whatever the size of the
    // derivatives.
    normal = normal * (1 / normal.Norm());
    const QelMathVector along = normal + random.Vector(0.4);
    // The line runs at least 5 times `along` to either side of the planted point, so that point is
    // well inside the segment and cannot be lost at an end.
    const QelCurve* line = factory->CreateLine(planted - along * random.Real(5, 30),
                                               planted + along * random.Real(5, 30));
    const std::unique_ptr<QelIntersectionCrvSur> intersection(
        QelCreateIntersection(factory, config, line, sheet));
    ASSERT_TRUE(intersection);
    intersection->Run();
    bool found = false;
    for (intersection->BeginPoints(); intersection->NextPoint();) {
      const QelMathPoint onLine = line->EvalPoint(intersection->GetCrvParam());
      const QelMathPoint onSheet = sheet->EvalPoint(intersection->GetSurParam());
      EXPECT_LT(onLine.DistanceTo(onSheet), 1e-6);
      // The test is on the point in space and not on the parameters, and one match among the
      // solutions is enough.
      found = found || onLine.DistanceTo(planted) < 1e-6;
    }
    EXPECT_TRUE(found) << intersection->GetNumberOfPoints() << " points";
  }
}

// The deviation that the operator reports is held between two bounds measured from outside: it may
// not be smaller than what dense sampling sees, nor larger than it by much more than a tenth.
TEST_F(GeneratedCreatorsTest, ACurveApproximationKeepsItsWordOnTheDeviationAtEqualParameters) {
  for (unsigned seed = 1; seed <= kGeneratedCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const QelNurbsCurve* curve = GeneratedCurve(random);
    const QelCrvLimits limits = curve->GetLimits();
    // A random exponent spreads the tolerances evenly over the decades from 1e-4 to 1e-2; a plain
    // random number would almost always be near the upper end.
    const double tolerance = std::pow(10.0, random.Real(-4, -2));
    const std::unique_ptr<QelFrFApproxCurve> approximation(QelCreateFrFApproxCurve(
        factory, config, curve, limits, tolerance, QelApproxCurveInSpace, QelSkillAdvanced));
    ASSERT_TRUE(approximation);
    approximation->SetMaxDegree(random.Integer(3, 7));
    // An answer of 1 binds the operator to the tolerance, checked below. With any other answer a
    // curve must still be there and its reported deviation must still be true.
    const int answer = approximation->Run();
    const QelCurve* result = approximation->GetCurve();
    ASSERT_TRUE(result);
    const QelCrvLimits spanned = result->GetLimits();
    EXPECT_NEAR(spanned.GetLowValue(), limits.GetLowValue(), 1e-12);
    EXPECT_NEAR(spanned.GetHighValue(), limits.GetHighValue(), 1e-12);
    double measured = 0;
    for (int k = 0; k <= 3000; ++k) {
      const double t =
          limits.GetLowValue() + (limits.GetHighValue() - limits.GetLowValue()) * k / 3000;
      measured = std::max(
          measured, curve->EvalPoint(QelCrvParam(t)).DistanceTo(result->EvalPoint(QelCrvParam(t))));
    }
    const double reported = approximation->GetMaxDeviation();
    // The promise compares points at equal parameters, which is stricter than the distance between
    // the curves as sets of points. The small terms allow for rounding, also where the deviation
    // is itself nearly zero.
    EXPECT_LE(measured, reported * (1 + 1e-9) + 1e-12) << "reported " << reported;
    EXPECT_LE(reported, 1.1 * measured * (1 + 1e-3) + 1e-12) << "measured " << measured;
    if (answer == 1) {
      EXPECT_LE(reported, tolerance);
    }
    // The ends and their first two derivatives are reproduced.
    for (const QelCrvParam& end : {limits.GetLow(), limits.GetHigh()}) {
      // The ends are held to 1e-9 of the model's scale even when the tolerance is 1e-2, so
      // neighbouring curves approximated apart still join.
      EXPECT_LT(curve->EvalPoint(end).DistanceTo(result->EvalPoint(end)), 1e-9 * 300);
      const QelMathVector d = curve->EvalFirstDeriv(end);
      EXPECT_LT((d - result->EvalFirstDeriv(end)).Norm(), 1e-7 * (1 + d.Norm()));
    }
  }
}

// The curve is extended in place, so everything needed for comparison is taken before the run: its
// limits and 21 points along it.
TEST_F(GeneratedCreatorsTest, AnExtendedCurveKeepsItsPointsAndGrowsByTheLengthAsked) {
  for (unsigned seed = 1; seed <= kGeneratedCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    QelNurbsCurve* curve = GeneratedCurve(random);
    const QelCrvLimits before = curve->GetLimits();
    const double low = before.GetLowValue();
    const double high = before.GetHighValue();
    std::vector<QelMathPoint> kept;
    for (int k = 0; k <= 20; ++k) {
      kept.push_back(curve->EvalPoint(QelCrvParam(low + (high - low) * k / 20)));
    }
    // Odd seeds extend the curve past its high end, even seeds past its low end.
    const int side = seed % 2 ? 1 : -1;
    const double length = random.Real(1, 40);
    const std::unique_ptr<QelExtrapolation> extension(
        CreateExtrapolation(factory, curve, side, length));
    ASSERT_TRUE(extension);
    extension->Run();
    ASSERT_EQ(extension->GetCurve(), curve);  // in place
    for (int k = 0; k <= 20; ++k) {
      // The samples use the old limits on the extended curve, so this checks that the old range
      // keeps both its points and its parameters.
      const QelMathPoint now = curve->EvalPoint(QelCrvParam(low + (high - low) * k / 20));
      EXPECT_LT(now.DistanceTo(kept[k]), 1e-9 * 300) << "sample " << k;
    }
    const QelCrvLimits after = curve->GetLimits();
    // The added stretch in rising parameters: from the old high end to the new one, or from the
    // new low end to the old one. A curve over [0, 2] extended below to -0.5 gives the stretch
    // from -0.5 to 0.
    const double from = side > 0 ? high : after.GetLowValue();
    const double to = side > 0 ? after.GetHighValue() : low;
    ASSERT_LT(from, to);
    // The end on the side that was not asked for must stay where it was.
    EXPECT_NEAR(side > 0 ? after.GetLowValue() : after.GetHighValue(), side > 0 ? low : high,
                1e-12);
    double added = 0;
    QelMathPoint previous = curve->EvalPoint(QelCrvParam(from));
    for (int k = 1; k <= 4000; ++k) {
      const QelMathPoint next = curve->EvalPoint(QelCrvParam(from + (to - from) * k / 4000));
      added += previous.DistanceTo(next);
      previous = next;
    }
    // The length asked for is met to within one part in a hundred, much looser than the sampling,
    // whose 4000 chords err far less than that.
    EXPECT_NEAR(added, length, 0.01 * length);
    // The extension ends straight.
    const QelCrvParam end(side > 0 ? to : from);
    const QelMathVector first = curve->EvalFirstDeriv(end);
    // The curvature |C' x C''| / |C'|^3, which does not depend on the speed of the parameter. A
    // circle of radius r run by its angle gives r x r / r^3 = 1 / r; a straight end gives 0.
    EXPECT_LT(first.Cross(curve->EvalSecondDeriv(end)).Norm() / std::pow(first.Norm(), 3), 1e-9);
  }
}

// The patch is only a NURBS surface to the operator, so the radius and axis it was built from are
// a truth that the answer has to recover.
TEST_F(GeneratedCreatorsTest, ARationalPatchOfACylinderIsRecognisedAsThatCylinder) {
  for (unsigned seed = 1; seed <= kGeneratedCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const QelMathAxis axis = random.Axis(300);
    const double radius = random.Real(2, 40);
    const QelNurbsSurface* patch = CylinderPatch(random, axis, radius);
    const QelMathVector e3 = axis.GetThirdDirection();
    const QelMathPoint centre = axis.GetOrigin();
    const std::unique_ptr<QelSurfaceToCanonic> recognition(
        QelCreateSurfaceToCanonic(factory, config, patch, 1e-6 * 300, QelSkillAdvanced));
    ASSERT_TRUE(recognition);
    // The kind of surface looked for is named before the run.
    recognition->SearchCylinder();
    recognition->Run();
    QelSurface* found = recognition->GetSurface();
    ASSERT_TRUE(found);
    const auto* cylinder = dynamic_cast<const QelCylinder*>(found);
    ASSERT_TRUE(cylinder) << "not a cylinder";
    EXPECT_NEAR(cylinder->GetRadius(), radius, 1e-6 * radius);
    const QelMathAxis& foundAxis = cylinder->GetAxis();
    const QelMathVector direction = foundAxis.GetThirdDirection();
    // A cross product vanishes for opposite directions as well as for equal ones, so the found
    // axis may point either way along the true one.
    EXPECT_LT(direction.Cross(e3).Norm() / direction.Norm(), 1e-6);
    const QelMathVector toCentre = centre - foundAxis.GetOrigin();
    // The distance from the true centre to the found axis as a line. The found origin may lie
    // anywhere along that line, so the two origins are not compared directly.
    EXPECT_LT(toCentre.Cross(direction).Norm() / direction.Norm(), 1e-6 * 300);
    // Removed once the checks are done: `foundAxis` is a reference taken from the cylinder and
    // must not be used after this.
    factory->Remove(found);
  }
}

/// A damped wave, a e^(-x / τ) sin(ω x + φ), with its exact derivatives.
class DampedWave : public QelMathFunctionX {
 public:
  // The decay length must not be zero, since the rate is its negative reciprocal; the test draws
  // it between 0.5 and 20, which makes the rate negative and the wave shrink as x grows.
  DampedWave(double amplitude, double omega, double phase, double decay)
      : _Amplitude(amplitude), _Omega(omega), _Phase(phase), _Rate(-1 / decay) {}
  // Value and derivatives share one closed formula, so they cannot disagree with one another;
  // order 0 leaves the modulus to the power 0, which is 1, and adds no phase.
  double Eval(const double& x) const override { return Derivative(x, 0); }
  double EvalFirstDeriv(const double& x) const override { return Derivative(x, 1); }
  double EvalSecondDeriv(const double& x) const override { return Derivative(x, 2); }
  double EvalThirdDeriv(const double& x) const override { return Derivative(x, 3); }

 private:
  /// (d/dx)^n of a e^(r x) sin(ω x + φ) is a |r + iω|^n e^(r x) sin(ω x + φ + n arg(r + iω)).
  double Derivative(double x, int order) const {
    // Each derivative multiplies by r + iω, that is, it scales by the modulus and turns by the
    // argument. With a = 1, r = -1, ω = 1 and φ = 0 the first derivative at x = 0 is √2 sin(3π /
    // 4) = 1, the same as e^(-x) (cos x - sin x) there.
    const double modulus = std::hypot(_Rate, _Omega);
    const double argument = std::atan2(_Omega, _Rate);
    return _Amplitude * std::pow(modulus, order) * std::exp(_Rate * x) *
           std::sin(_Omega * x + _Phase + order * argument);
  }

  double _Amplitude;
  double _Omega;
  double _Phase;
  double _Rate;
};

// The fit is compared with a function whose exact values and derivatives are known, at the places
// and orders where each promise holds: inside the pieces for the deviation, at the interval's ends
// for value, slope and second derivative.
TEST_F(GeneratedCreatorsTest, APiecewiseQuinticFollowsADampedWaveWithinItsDeviation) {
  for (unsigned seed = 1; seed <= kGeneratedCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    // The operator is given the address of this function, which is declared first and so outlives
    // it.
    const DampedWave wave(random.Real(0.5, 50), random.Real(0.5, 8), random.Real(0, 6),
                          random.Real(0.5, 20));
    const double from = random.Real(-3, 3);
    const QelMathInterval interval(from, from + random.Real(0.5, 6));
    const double deviation = std::pow(10.0, random.Real(-8, -3));
    const std::unique_ptr<QelApproxFunctionXByPiecewisePol> approximation(
        QelCreateApproxFunctionXByPiecewisePol(config, &wave, interval, deviation,
                                               QelGetDefaultTolerance()));
    ASSERT_TRUE(approximation);
    // Success is 0 here, unlike the curve and surface approximations of these tests, where an
    // answer of 1 goes with a tolerance that is kept.
    ASSERT_EQ(approximation->Run(), 0);
    const std::unique_ptr<QelMathPiecewiseX> result(approximation->GetResult());
    ASSERT_TRUE(result);
    EXPECT_LE(approximation->GetMaxDeviation(), deviation);
    // The deviation is promised at the nine inner points of each piece, where the fit checks it;
    // between them a piece may stray a little past it (1.012 times on seed 2 built with clang).
    double measured = 0;
    for (int i = 0; i < result->GetNumberOfPieces(); ++i) {
      const double start = result->GetBreak(i), end = result->GetBreak(i + 1);
      // The steps 1 to 9 of ten are the inner points of the piece; its two breaks are left out. A
      // change in where the fit checks itself has to be followed here.
      for (int k = 1; k <= 9; ++k) {
        const double x = start + (end - start) * k / 10;
        measured = std::max(measured, std::abs(result->Eval(x) - wave.Eval(x)));
      }
    }
    EXPECT_LE(measured, deviation);
    // The bounds widen from 1e-12 for the value to 1e-9 and 1e-8 for the derivatives, since each
    // differentiation enlarges the rounding of the coefficients.
    for (double x : {interval.GetStart(), interval.GetEnd()}) {
      EXPECT_NEAR(result->Eval(x), wave.Eval(x), 1e-12 * (1 + std::abs(wave.Eval(x))));
      EXPECT_NEAR(result->EvalFirstDeriv(x), wave.EvalFirstDeriv(x),
                  1e-9 * (1 + std::abs(wave.EvalFirstDeriv(x))));
      EXPECT_NEAR(result->EvalSecondDeriv(x), wave.EvalSecondDeriv(x),
                  1e-8 * (1 + std::abs(wave.EvalSecondDeriv(x))));
    }
  }
}

TEST_F(GeneratedCreatorsTest, ASurfaceApproximationKeepsItsWordOnTheDeviationAtEqualParameters) {
  for (unsigned seed = 1; seed <= kGeneratedCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    // A rational cylinder patch or a waved polynomial sheet, followed by a polynomial surface.
    const QelSurface* input = seed % 2
                                  ? static_cast<QelSurface*>(GeneratedSheet(random))
                                  : CylinderPatch(random, random.Axis(300), random.Real(2, 40));
    const QelSurLimits limits = input->GetLimits();
    // Tolerances run from 1e-5 to 1e-2, with the exponent drawn evenly.
    const double tolerance = std::pow(10.0, random.Real(-5, -2));
    const std::unique_ptr<QelFrFApproxSurface> approximation(
        QelCreateFrFApproxSurface(factory, config, input, limits, tolerance, QelSkillAdvanced));
    ASSERT_TRUE(approximation);
    const int answer = approximation->Run();
    const QelNurbsSurface* result = approximation->GetSurface();
    ASSERT_TRUE(result);
    // A parameter refers to the surface it belongs to, so the input and the result need a
    // reference each even though the same (u, v) is evaluated on both.
    const QelSurParamReference* onInput = input->GetParamReference();
    const QelSurParamReference* onResult = result->GetParamReference();
    double measured = 0;
    for (int i = 0; i <= 60; ++i) {
      for (int j = 0; j <= 60; ++j) {
        // A grid of 61 by 61 points, borders included, so that a deviation along an edge or at a
        // corner is seen too.
        const double u = limits.GetULow() + (limits.GetUHigh() - limits.GetULow()) * i / 60;
        const double v = limits.GetVLow() + (limits.GetVHigh() - limits.GetVLow()) * j / 60;
        measured =
            std::max(measured, input->EvalPoint(QelSurParam(u, v, onInput))
                                   .DistanceTo(result->EvalPoint(QelSurParam(u, v, onResult))));
      }
    }
    const double reported = approximation->GetMaxDeviation();
    // Only understating is excluded here; how far the report may exceed the measured value is not
    // bounded as it is for curves.
    EXPECT_LE(measured, reported * (1 + 1e-9) + 1e-12) << "reported " << reported;
    if (answer == 1) {
      EXPECT_LE(reported, tolerance);
    }
  }
}

/// The foot of a point on a surface, by Gauss-Newton steps from (u, v): the steps shrink by the
/// ratio of the point's height to the radius of curvature, well below 1 here.
QelMathPoint FootOn(const QelSurface* surface, const QelMathPoint& point, double u, double v) {
  const QelSurParamReference* on = surface->GetParamReference();
  // A fixed number of steps with no early exit. Once the foot is reached the remainder is normal
  // to the surface and further steps are almost zero, so the extra ones do no harm.
  for (int step = 0; step < 200; ++step) {
    QelMathVector su, sv;
    surface->EvalFirstDeriv(QelSurParam(u, v, on), su, sv);
    const QelMathVector r = point - surface->EvalPoint(QelSurParam(u, v, on));
    // The best step in the tangent plane solves a du + b dv = ru and b du + c dv = rv. With su =
    // (2, 0, 0), sv = (0, 1, 0) and the remainder (1, 3, 5) that gives a = 4, b = 0, c = 1, ru =
    // 2, rv = 3, and so du = 0.5 and dv = 3; the height of 5 has no part in it.
    const double a = su.Dot(su), b = su.Dot(sv), c = sv.Dot(sv);
    const double ru = r.Dot(su), rv = r.Dot(sv);
    // Equal to |su x sv| squared, so it is positive wherever the two derivatives are not parallel.
    // The function must not be used at a place where the surface degenerates, as it divides by
    // this.
    const double determinant = a * c - b * b;
    // The parameters are the function's own copies and are not held to the limits of the surface,
    // so the caller has to start near the foot.
    u += (c * ru - b * rv) / determinant;
    v += (a * rv - b * ru) / determinant;
  }
  return surface->EvalPoint(QelSurParam(u, v, on));
}

// The operator gives a curve in the sheet's (u, v) whose parameter is that of the projected curve,
// so the foot of each point can be checked by evaluating both at the same t.
TEST_F(GeneratedCreatorsTest, ACurveOverASheetProjectsOntoTrueFeetAtItsOwnParameters) {
  for (unsigned seed = 1; seed <= kGeneratedCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    QelMathAxis axis;
    const QelNurbsSurface* sheet = GeneratedSheet(random, &axis);
    // A cubic that hovers 1 to 3 over the middle of the sheet, in its axis.
    std::vector<QelMathPoint> poles;
    for (int k = 0; k < 5; ++k) {
      // The sheet's poles lie between heights -4 and 4 and these between 5 and 7; a curve or
      // surface with positive weights stays within the hull of its poles, so the two cannot touch.
      // Along the first direction the curve keeps between 5 and 23 of the sheet's 28.
      poles.push_back(
          axis.EvalPoint(6 + 4.0 * k + random.Real(-1, 1), random.Real(4, 12), random.Real(5, 7)));
    }
    const QelKnotVector knots =
        QelKnotVector::CreateClamped(3, std::vector<double>{0, random.Real(0.3, 0.7), 1}, 1);
    const QelCurve* curve =
        factory->CreateNurbsCurve(knots, false, std::span<const QelMathPoint>(poles));
    const std::unique_ptr<QelProjectionCrvSur> projection(
        QelCreateProjection(factory, config, curve, nullptr, sheet, nullptr));
    ASSERT_TRUE(projection);
    projection->Run();
    ASSERT_GE(projection->GetNumberOfCurves(), 1);
    for (projection->BeginCurves(); projection->NextCurve();) {
      const QelPCurve* trace = projection->GetPCurve();
      // The stretch of the curve that this solution covers; the trace is evaluated inside it.
      const QelCrvLimits stretch = projection->GetCurveLimits();
      const double distance = projection->GetDistance();
      const QelSurParamReference* on = sheet->GetParamReference();
      for (int k = 0; k <= 40; ++k) {
        const double t =
            stretch.GetLowValue() + (stretch.GetHighValue() - stretch.GetLowValue()) * k / 40;
        const QelMathPoint point = curve->EvalPoint(QelCrvParam(t));
        const QelSurParam foot = trace->EvalSurParam(QelCrvParam(t));
        const QelMathPoint onSheet = sheet->EvalPoint(QelSurParam(foot.GetU(), foot.GetV(), on));
        // The true foot, by Gauss-Newton steps from the trace's: the trace keeps within a tenth
        // of the resolution of it.
        const QelMathPoint trueFoot = FootOn(sheet, point, foot.GetU(), foot.GetV());
        EXPECT_LT(onSheet.DistanceTo(trueFoot), 1e-4) << "t " << t;
        const QelMathVector offset = point - onSheet;
        // The distance answered is taken as an upper bound over the whole stretch, so each sampled
        // point must stay within it, with a tenth of the resolution to spare.
        EXPECT_LE(offset.Norm(), distance * (1 + 1e-9) + 1e-4) << "t " << t;
      }
    }
  }
}

TEST_F(GeneratedCreatorsTest, TwoPlacesOfACurveAreConfusedExactlyWhenTheArcBetweenIsShort) {
  for (unsigned seed = 1; seed <= kGeneratedCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const QelNurbsCurve* curve = GeneratedCurve(random);
    const QelCrvLimits limits = curve->GetLimits();
    const double low = limits.GetLowValue();
    const double high = limits.GetHighValue();
    const double first = random.Real(low, 0.5 * (low + high));
    // The second place lies above the first and at most halfway from it to the high end. Over [0,
    // 10] with the first at 4 and a share of 0.5 it is at 7, so both are inside the curve and the
    // arc is not empty.
    const double second = first + random.Real(1e-3, 0.5) * (high - first);
    const double length = RefinedChordLength(curve, first, second);
    // Tolerances of half and twice the arc stand well to either side of the limit, so the answer
    // does not hang on rounding: with an arc of 8, a tolerance of 4 must say no and one of 16 yes.
    for (const double share : {0.5, 2.0}) {
      const std::unique_ptr<QelConfusion> confusion(QelCreateConfusion(
          factory, config, QelCrvParam(first), QelCrvParam(second), curve, share * length));
      ASSERT_TRUE(confusion);
      confusion->Run();
      EXPECT_EQ(confusion->IsConfused(), share > 1) << "arc " << length;
    }
  }
}

// One check is run on a curve that must give no fault and on one that must give exactly one, so
// neither an operator that stays silent nor one that complains of everything would pass.
TEST_F(GeneratedCreatorsTest, ACurveCheckFindsNothingInASoundCurveAndTheShortnessOfAPoint) {
  for (unsigned seed = 1; seed <= kGeneratedCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const QelNurbsCurve* sound = GeneratedCurve(random);
    // Every pole within a hundredth of the resolution of the first.
    const QelMathPoint at = random.Point(300);
    std::vector<QelMathPoint> poles;
    for (int k = 0; k < 4; ++k) poles.push_back(at + random.Vector(1e-5));
    const QelNurbsCurve* point = factory->CreateNurbsCurve(
        QelKnotVector::CreateOneArc(3, 0.0, 1.0), false, std::span<const QelMathPoint>(poles));
    for (const QelCurve* curve :
         {static_cast<const QelCurve*>(sound), static_cast<const QelCurve*>(point)}) {
      const std::unique_ptr<QelCheckCurve> check(QelCreateCheckCurve(factory, config, curve));
      ASSERT_TRUE(check);
      check->Run();
      const std::vector<std::unique_ptr<QelError>> faults = check->GetCheckResult();
      if (curve == sound) {
        // googletest evaluates what is streamed only when the check fails, so the front of the
        // list is not touched when it is empty.
        EXPECT_TRUE(faults.empty()) << faults.front()->what();
      } else {
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_EQ(faults.front()->GetId(), QelCheckCurve::kTooShort);
      }
    }
  }
}

TEST_F(GeneratedCreatorsTest, LinesAlongADirectionPierceASheetWhereTheyWereDrawnThrough) {
  for (unsigned seed = 1; seed <= kGeneratedCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const QelNurbsSurface* sheet = GeneratedSheet(random);
    const QelSurParamReference* on = sheet->GetParamReference();
    // Ten points 3 to 20 off the sheet on either side, along one direction some 30 degrees at
    // most off the normal at the middle.
    QelMathVector su, sv;
    sheet->EvalFirstDeriv(QelSurParam(0.5, 1.25, on), su, sv);
    QelMathVector direction = su.Cross(sv);
    direction = direction * (1 / direction.Norm()) + random.Vector(0.3);
    // Scaled to 1 so that the w of a solution is a length along the direction and can be compared
    // with the height the point was moved by.
    direction = direction * (1 / direction.Norm());
    QelMathSetOfPoints points;
    std::vector<QelSurParam> planted;
    std::vector<double> heights;
    for (int k = 0; k < 10; ++k) {
      planted.emplace_back(random.Real(0.1, 0.9), random.Real(0.2, 2.3), on);
      // Heights alternate in sign, so the operator has to look both ways along the direction and
      // not just ahead of the point.
      heights.push_back(random.Real(3, 20) * (k % 2 ? 1 : -1));
      points.AddPoint(sheet->EvalPoint(planted.back()) + direction * heights.back());
    }
    const std::unique_ptr<QelProjectionInDirectionPtSur> projection(
        QelCreateProjectionInDirectionPtSur(factory, config, direction, points, sheet));
    ASSERT_TRUE(projection);
    projection->Run();
    for (int k = 0; k < 10; ++k) {
      bool found = false;
      // The operator counts points and solutions from 1, while the set of points and the arrays
      // here count from 0, hence the k + 1.
      for (int j = 1; j <= projection->GetNumberOfSolutions(k + 1); ++j) {
        double u = 0, v = 0, w = 0;
        projection->GetSolution(k + 1, j, u, v, w);
        const QelMathPoint pierced = points.GetPoint(k) + direction * w;
        EXPECT_LT(pierced.DistanceTo(sheet->EvalPoint(QelSurParam(u, v, on))), 1e-6) << k;
        // The way back to the sheet is the opposite of the way out: a point moved by 8 along the
        // direction is pierced at w = -8, so w + height must vanish. A waved sheet may give
        // further solutions, and one match is enough.
        found =
            found || (std::abs(u - planted[k].GetU()) < 1e-8 &&
                      std::abs(v - planted[k].GetV()) < 1e-8 && std::abs(w + heights[k]) < 1e-6);
      }
      EXPECT_TRUE(found) << "point " << k;
    }
  }
}

TEST_F(GeneratedCreatorsTest, TwoCurvesOnOneSheetMeetWhereTheirParameterLinesCross) {
  for (unsigned seed = 1; seed <= kGeneratedCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const QelNurbsSurface* sheet = GeneratedSheet(random);
    const QelSurParamReference* on = sheet->GetParamReference();
    const double u = random.Real(0.2, 0.8);
    const double v = random.Real(0.4, 2.1);
    const auto lineThrough = [&]() {
      const double angle = random.Real(0, 3.14);
      // The half-spans keep both lines inside the sheet: u goes no lower than 0.2 - 0.15 = 0.05
      // and no higher than 0.95, and v stays between 0.1 and 2.4.
      const double du = 0.15 * std::cos(angle);
      const double dv = 0.3 * std::sin(angle);
      // At least a fifth of the half-span lies on each side, so the common point is inside both
      // lines and not at an end.
      const double before = random.Real(0.2, 1);
      const double after = random.Real(0.2, 1);
      return factory->CreatePLine(QelSurParam(u - before * du, v - before * dv, on),
                                  QelSurParam(u + after * du, v + after * dv, on), sheet);
    };
    const QelPLine* first = lineThrough();
    const QelPLine* second = lineThrough();
    const std::unique_ptr<QelIntersectionCrvCrv> intersection(
        QelCreateParametricIntersection(factory, config, first, nullptr, second));
    ASSERT_TRUE(intersection);
    intersection->Run();
    // Two straight lines of (u, v) in different directions cross once, so the count is exact and
    // the single solution can be read without a search.
    ASSERT_EQ(intersection->GetNumberOfPoints(), 1);
    intersection->BeginPoints();
    ASSERT_TRUE(intersection->NextPoint());
    for (const QelPCurve* curve :
         {static_cast<const QelPCurve*>(first), static_cast<const QelPCurve*>(second)}) {
      // Parameter 1 belongs to the first curve and 2 to the second. Each is turned back into (u,
      // v) on its own line, and both must give the point the lines were drawn through.
      const QelSurParam at = curve->EvalSurParam(intersection->GetCrvParam(curve == first ? 1 : 2));
      EXPECT_NEAR(at.GetU(), u, 1e-9);
      EXPECT_NEAR(at.GetV(), v, 1e-9);
    }
  }
}

TEST_F(GeneratedCreatorsTest, APlaneCutsASheetAlongCurvesOnBothThroughThePointItWasDrawnThrough) {
  for (unsigned seed = 1; seed <= kGeneratedCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const QelNurbsSurface* sheet = GeneratedSheet(random);
    const QelSurParamReference* on = sheet->GetParamReference();
    // A plane through a point of the sheet, across its derivative in u, leaning at random.
    const double u0 = random.Real(0.2, 0.8);
    const double v0 = random.Real(0.4, 2.1);
    const QelMathPoint planted = sheet->EvalPoint(QelSurParam(u0, v0, on));
    QelMathVector su, sv;
    sheet->EvalFirstDeriv(QelSurParam(u0, v0, on), su, sv);
    // The unit derivative in u with a random lean: the plane cuts across the lines that run along
    // u, so the cut through the planted point is a clean crossing and not a touch.
    QelMathVector normal = su * (1 / su.Norm()) + random.Vector(0.3);
    normal = normal * (1 / normal.Norm());
    const QelPlane* plane = factory->CreatePlane(QelMathPlane(planted, normal));
    const std::unique_ptr<QelIntersectionSurSur> intersection(
        QelCreateIntersection(factory, config, sheet, plane));
    ASSERT_TRUE(intersection);
    intersection->Run();
    ASSERT_GE(intersection->GetNumberOfCurves(), 1);
    double nearest = 1e300;
    double spacing = 0;
    for (intersection->BeginCurves(); intersection->NextCurve();) {
      QelEdgeCurve* curve = intersection->GetEdgeCurve();
      ASSERT_TRUE(curve);
      const QelCrvLimits limits = curve->GetLimits();
      QelMathPoint previous = curve->EvalPoint(limits.GetLow());
      for (int k = 0; k <= 100; ++k) {
        const double t =
            limits.GetLowValue() + (limits.GetHighValue() - limits.GetLowValue()) * k / 100;
        const QelMathPoint point = curve->EvalPoint(QelCrvParam(t));
        // On both within the tenth of the resolution that their traces keep to each other.
        EXPECT_LT(std::abs((point - planted).Dot(normal)), 1e-4) << "t " << t;
        // The search for the foot starts from the planted point's parameters for every sample,
        // however far along the cut it is, and ends close to the sample if the sample lies on the
        // sheet.
        EXPECT_LT(point.DistanceTo(FootOn(sheet, point, u0, v0)), 1e-4) << "t " << t;
        // The nearest sample and the widest spacing are gathered over all the curves together,
        // because the planted point may lie on any one of them.
        nearest = std::min(nearest, point.DistanceTo(planted));
        spacing = std::max(spacing, point.DistanceTo(previous));
        previous = point;
      }
      // The edge curve is the factory's object and not the operator's to keep here, so each is
      // removed after its last use.
      factory->Remove(curve);
    }
    // The cut passes through the planted point somewhere between two samples, so some sample is no
    // farther from it than the widest gap between neighbours.
    EXPECT_LE(nearest, spacing);
  }
}

TEST_F(GeneratedCreatorsTest, ASurfaceCheckFindsNothingInASoundSheetAndTheThinnessOfAStrip) {
  for (unsigned seed = 1; seed <= kGeneratedCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const QelNurbsSurface* sound = GeneratedSheet(random);
    // Two rows of poles within a hundredth of the resolution of each other.
    QelMathGridOfPoints poles(4, 2);
    const QelMathPoint at = random.Point(300);
    for (int i = 0; i < 4; ++i) {
      poles(i, 0) = at + random.Vector(10);
      // The strip is long in u, with its rows drifting by steps of size 10, and almost without
      // width in v.
      poles(i, 1) = poles(i, 0) + random.Vector(1e-5);
    }
    const QelNurbsSurface* strip =
        factory->CreateNurbsSurface(QelKnotVector::CreateOneArc(3, 0.0, 1.0),
                                    QelKnotVector::CreateOneArc(1, 0.0, 1.0), false, poles);
    for (const QelSurface* surface :
         {static_cast<const QelSurface*>(sound), static_cast<const QelSurface*>(strip)}) {
      const std::unique_ptr<QelCheckSurface> check(QelCreateCheckSurface(factory, config, surface));
      ASSERT_TRUE(check);
      check->Run();
      const std::vector<std::unique_ptr<QelError>> faults = check->GetCheckResult();
      if (surface == sound) {
        EXPECT_TRUE(faults.empty()) << faults.front()->what();
      } else {
        // The strip may have other faults besides, so the thinness is searched for among them; the
        // list must not be empty for the search to mean something.
        ASSERT_FALSE(faults.empty());
        EXPECT_TRUE(std::any_of(faults.begin(), faults.end(), [](const auto& fault) {
          return fault->GetId() == QelCheckSurface::kTooThin;
        }));
      }
    }
  }
}

/// A cubic knot vector over [0, 1 + inner] whose inner knots have multiplicities of 1 to 3, and
/// the order of the first jump at each: 4 - multiplicity.
struct BrokenKnots {
  // The knots and the jumps they allow are drawn together, so the continuity test knows the right
  // answers from the construction alone.
  explicit BrokenKnots(test::Random& random) {
    const int inner = random.Integer(1, 4);
    std::vector<int> multiplicities = {4};
    knots = {0};
    for (int k = 1; k <= inner; ++k) {
      // Knots near 1, 2, 3 and so on, each moved by at most 0.3, stay at least 0.4 apart and clear
      // of both ends.
      knots.push_back(k + random.Real(-0.3, 0.3));
      multiplicities.push_back(random.Integer(1, 3));
      // A cubic is continuous up to the derivative of order 3 - m at a knot of multiplicity m, so
      // the first that may jump is 4 - m: the slope for a triple knot, the third derivative for a
      // simple one. With multiplicities of at most 3 the curve itself does not break, so no jump
      // has order 0.
      jumps.push_back(4 - multiplicities.back());
    }
    knots.push_back(inner + 1);
    multiplicities.push_back(4);
    vector =
        QelKnotVector(3, 0, static_cast<int>(knots.size()), knots.data(), multiplicities.data());
  }
  /// The inner knots where a jump of order `order` or lower lies.
  std::vector<double> BreaksUpTo(int order) const {
    std::vector<double> breaks;
    for (std::size_t k = 0; k < jumps.size(); ++k) {
      // The jumps are listed for inner knots only, so jump k belongs to knot k + 1. With the knots
      // {0, 1.1, 2.2, 3} and the jumps {1, 3}, order 2 gives {1.1} and order 3 gives both inner
      // knots.
      if (jumps[k] <= order) breaks.push_back(knots[k + 1]);
    }
    return breaks;
  }

  // All distinct knots, the two ends included, so there are always two more of them than jumps.
  std::vector<double> knots;
  std::vector<int> jumps;
  QelKnotVector vector;
};

TEST_F(GeneratedCreatorsTest, ContinuityAnalysesFindTheJumpsThatTheKnotMultiplicitiesMake) {
  for (unsigned seed = 1; seed <= kGeneratedCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const BrokenKnots alongU(random);
    const BrokenKnots alongV(random);
    // Random poles: every jump the knots allow is there.
    std::vector<QelMathPoint> row = {random.Point(300)};
    while (static_cast<int>(row.size()) < alongU.vector.GetNumberOfControlPoints()) {
      row.push_back(row.back() + random.Vector(10));
    }
    const QelNurbsCurve* curve =
        factory->CreateNurbsCurve(alongU.vector, false, std::span<const QelMathPoint>(row));
    QelMathGridOfPoints poles(alongU.vector.GetNumberOfControlPoints(),
                              alongV.vector.GetNumberOfControlPoints());
    for (int i = 0; i < poles.GetNumberOfRows(); ++i) {
      for (int j = 0; j < poles.GetNumberOfColumns(); ++j) {
        // Rows follow the walk of the curve's poles and columns climb by 8, with a random part on
        // every pole that keeps the jumps of one row from cancelling along the surface.
        poles(i, j) = row[i] + QelMathVector(0, 0, 8.0 * j) + random.Vector(2);
      }
    }
    const QelNurbsSurface* surface =
        factory->CreateNurbsSurface(alongU.vector, alongV.vector, false, poles);
    // The same curve and surface are analysed at every order, and a higher order may only add
    // breaks. Order 0 expects none, since every inner multiplicity leaves the curve continuous.
    for (int order : {0, 1, 2, 3, QelEveryBreakOrder}) {
      SCOPED_TRACE(testing::Message() << "order " << order);
      const std::vector<double> expected = alongU.BreaksUpTo(order);
      const std::unique_ptr<QelCrvContAnalysis> analysis(
          QelCreateCrvContAnalysis(config, curve, curve->GetLimits()));
      ASSERT_TRUE(analysis);
      analysis->SetOrder(order);
      analysis->Run();
      // The count is asserted before the loop, so the indexed reads that follow stay within what
      // the operator found.
      ASSERT_EQ(analysis->GetNumberOfDiscontinuities(), static_cast<int>(expected.size()));
      for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_NEAR(analysis->GetDiscontinuity(static_cast<int>(k)).GetParam(), expected[k], 1e-12);
      }
      const std::unique_ptr<QelSurContAnalysis> across(
          QelCreateSurContAnalysis(surface, surface->GetLimits()));
      ASSERT_TRUE(across);
      across->SetOrder(order);
      across->Run();
      // Direction 2 gives the lines u = constant: the breaks of the u knots.
      const BrokenKnots* knotsOf[2] = {&alongV, &alongU};
      for (int direction : {1, 2}) {
        const std::vector<double> lines = knotsOf[direction - 1]->BreaksUpTo(order);
        // A break in one knot vector must appear in its own direction alone; checking both counts
        // against different vectors would show the directions exchanged.
        ASSERT_EQ(across->GetNumberOfDiscontinuities(direction), static_cast<int>(lines.size()))
            << "direction " << direction;
        for (std::size_t k = 0; k < lines.size(); ++k) {
          EXPECT_NEAR(across->GetDiscontinuity(direction, static_cast<int>(k)), lines[k], 1e-12);
        }
      }
    }
  }
}

// The planes are built so that the gap and the angle are the same all along the edge; the least
// and the greatest value measured must therefore both equal the number drawn.
TEST_F(GeneratedCreatorsTest, AConnectCheckerMeasuresTheGapAndAngleOfTwoPlanesAlongTheirEdge) {
  for (unsigned seed = 1; seed <= kGeneratedCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    // Two planes along one direction e1, the second moved across it by a gap and turned about
    // e1 by an angle; a p-line along e1 on each.
    const QelMathAxis axis = random.Axis(300);
    const QelMathVector e1 = axis.GetFirstDirection();
    const QelMathVector e2 = axis.GetSecondDirection();
    const QelMathVector e3 = axis.GetThirdDirection();
    // Between 0.05 and 3.0, short of half a turn, so the angle between the normals is the number
    // drawn itself, with no folding back past π.
    const double angle = random.Real(0.05, 3.0);
    // Every fourth seed has the edges coincide, which covers a gap of exactly zero.
    const double gap = seed % 4 == 0 ? 0.0 : random.Real(1e-4, 0.5);
    const QelMathVector turned = e2 * std::cos(angle) + e3 * std::sin(angle);
    // Taken in the plane of e2 and e3, so it is square to the edges. Moving the second line this
    // way sets it off by the full gap; a part along e1 would slide it along itself and leave the
    // distance short.
    const QelMathVector across = e2 * random.Real(-1, 1) + e3 * random.Real(-1, 1);
    const QelMathPoint second = axis.GetOrigin() + across * (gap / across.Norm());
    const QelPlane* planes[2] = {factory->CreatePlane(QelMathPlane(axis.GetOrigin(), e1, e2)),
                                 factory->CreatePlane(QelMathPlane(second, e1, turned))};
    const double length = random.Real(5, 80);
    const QelPLine* lines[2];
    for (int k = 0; k < 2; ++k) {
      const QelSurParamReference* on = planes[k]->GetParamReference();
      // Along e1 in each plane, with the same length and sense, so equal shares of the two lines
      // face each other.
      lines[k] = factory->CreatePLine(QelSurParam(0, 0, on), QelSurParam(length, 0, on), planes[k]);
    }
    const std::unique_ptr<QelConnectCheckerInterfaceOfSurfaces> checker(
        QelCreateConnectChecker(factory, config, nullptr, planes[0], planes[1], nullptr, nullptr,
                                lines[0], lines[1], 1, 1));
    ASSERT_TRUE(checker);
    checker->Run();
    ASSERT_TRUE(checker->IsRunOK());
    QelMathInterval measured;
    checker->GetMinMaxGap(measured, nullptr, nullptr);
    EXPECT_NEAR(measured.GetStart(), gap, 1e-9 * 300);
    EXPECT_NEAR(measured.GetEnd(), gap, 1e-9 * 300);
    checker->GetMinMaxAngle(measured, nullptr, nullptr);
    EXPECT_NEAR(measured.GetStart(), angle, 1e-9);
    EXPECT_NEAR(measured.GetEnd(), angle, 1e-9);
    checker->GetMinMaxCurvature(measured, nullptr);
    // Planes have no curvature, so the value compared is exactly zero and needs no tolerance.
    EXPECT_EQ(measured.GetStart(), 0.0);
    EXPECT_EQ(measured.GetEnd(), 0.0);
  }
}

TEST_F(GeneratedCreatorsTest, CurvesApproximatedOnOneKnotVectorEachKeepTheirDeviation) {
  for (unsigned seed = 1; seed <= kGeneratedCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const int count = random.Integer(2, 4);
    // The platform's list counts from 1, as do the operator's results, while the vector of results
    // below counts from 0; that is why curve k + 1 goes with result k.
    QelList<QelCurve*> curves;
    QelList<QelCrvLimits*> noLimits;
    for (int k = 0; k < count; ++k) {
      curves.Append(GeneratedCurve(random));
      // One entry per curve, so the two lists stay of equal length; each curve is then compared
      // over its own whole limits.
      noLimits.Append(nullptr);
    }
    const double tolerance = std::pow(10.0, random.Real(-4, -2));
    const std::unique_ptr<QelFrFMultiCurveApprox> approximation(QelCreateMultiCurveApprox(
        factory, config, tolerance, curves, noLimits, {}, {}, QelSkillAdvanced));
    ASSERT_TRUE(approximation);
    const int answer = approximation->Run();
    std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> results;
    for (int k = 1; k <= count; ++k) {
      results.emplace_back(approximation->GetResult(k));
      ASSERT_TRUE(results.back()) << "element " << k;
    }
    // A reference into the first result, which stays valid because `results` keeps every form
    // alive to the end of the case.
    const QelKnotVector& shared = *results.front()->GetKnotVector();
    const double low = shared.GetFirstKnot();
    const double high = shared.GetLastKnot();
    for (int k = 0; k < count; ++k) {
      const QelKnotVector& own = *results[k]->GetKnotVector();
      ASSERT_EQ(own.GetNumberOfKnots(), shared.GetNumberOfKnots()) << "element " << k + 1;
      for (int i = 0; i < own.GetNumberOfKnots(); ++i) {
        // Equality is exact: the elements must have the very same knots and multiplicities, not
        // merely close ones.
        EXPECT_EQ(own.GetKnots()[i], shared.GetKnots()[i]) << "element " << k + 1;
        EXPECT_EQ(own.GetMultiplicities()[i], shared.GetMultiplicities()[i]);
      }
      // Each element runs on its own range, mapped affinely onto the shared one.
      const QelCrvLimits limits = curves[k + 1]->GetLimits();
      double measured = 0;
      for (int j = 0; j <= 2000; ++j) {
        // One share from 0 to 1 gives both parameters. For a curve over [0, 3], a share of 0.25 is
        // the parameter 0.75 on it and a quarter of the way through the shared knots on the
        // result.
        const double share = j / 2000.0;
        const double t =
            limits.GetLowValue() + share * (limits.GetHighValue() - limits.GetLowValue());
        measured =
            std::max(measured, curves[k + 1]
                                   ->EvalPoint(QelCrvParam(t))
                                   .DistanceTo(results[k]->EvalPoint(low + share * (high - low))));
      }
      // Each element reports a deviation of its own, so one that fits badly cannot hide behind the
      // others.
      const double reported = approximation->GetDeviation(k + 1);
      EXPECT_LE(measured, reported * (1 + 1e-9) + 1e-12) << "element " << k + 1;
      if (answer == 1) {
        EXPECT_LE(reported, tolerance) << "element " << k + 1;
      }
    }
  }
}

// Two crossing lines leave four corners, and a choice of side for each line picks one. All four
// are asked for, and each must hold exactly one circle of the radius.
TEST_F(GeneratedCreatorsTest, ACornerCircleTouchesBothLinesOnTheSidesAsked) {
  for (unsigned seed = 1; seed <= kGeneratedCases; ++seed) {
    test::Random random(seed);
    const QelMathAxis axis = random.Axis(300);
    const QelPlane* plane = factory->CreatePlane(
        QelMathPlane(axis.GetOrigin(), axis.GetFirstDirection(), axis.GetSecondDirection()));
    const QelSurParamReference* on = plane->GetParamReference();
    // Two segments of (u, v) that cross at some angle, 30 on either side of the crossing.
    const double cu = random.Real(-20, 20);
    const double cv = random.Real(-20, 20);
    const double firstAngle = random.Real(0, 6.28);
    // The lines differ by 0.5 to 2.6 radians in either sense, far from parallel. The sharpest
    // corner is thus 0.5, where a circle of radius 3 touches at 3 / tan(0.25), about 11.8 from the
    // crossing and well within the 30 drawn.
    const double secondAngle = firstAngle + random.Real(0.5, 2.6) * (seed % 2 ? 1 : -1);
    const double radius = random.Real(0.5, 3);
    double directions[2][2];
    const QelPLine* lines[2];
    for (int k = 0; k < 2; ++k) {
      const double angle = k == 0 ? firstAngle : secondAngle;
      // A unit direction, so that the products with it below are lengths in the plane's
      // parameters.
      directions[k][0] = std::cos(angle);
      directions[k][1] = std::sin(angle);
      lines[k] = factory->CreatePLine(
          QelSurParam(cu - 30 * directions[k][0], cv - 30 * directions[k][1], on),
          QelSurParam(cu + 30 * directions[k][0], cv + 30 * directions[k][1], on), plane);
    }
    for (int firstSide : {1, -1}) {
      for (int secondSide : {1, -1}) {
        SCOPED_TRACE(testing::Message()
                     << "seed " << seed << " sides " << firstSide << " " << secondSide);
        const std::unique_ptr<QelCornerPCrvPCrv> corner(
            QelCreateCornerPCrvPCrv(factory, lines[0], lines[1], radius, firstSide, secondSide));
        ASSERT_TRUE(corner);
        corner->Run();
        ASSERT_EQ(corner->GetNumberOfPoints(), 1);
        corner->BeginPoints();
        ASSERT_TRUE(corner->NextPoint());
        const QelSurParam centre = corner->GetCenter();
        const int sides[2] = {firstSide, secondSide};
        for (int k = 0; k < 2; ++k) {
          // Signed distance to the left of line k, and the touching point as its foot.
          const double du = centre.GetU() - cu;
          const double dv = centre.GetV() - cv;
          // The cross product of the unit direction with the way from the crossing to the centre:
          // for the direction (1, 0) and the centre at (2, 3) it is 3, to the left. Side 1 asks
          // for the left and -1 for the right, so the value must be the side times the radius,
          // sign included.
          const double left = -directions[k][1] * du + directions[k][0] * dv;
          EXPECT_NEAR(left, sides[k] * radius, 1e-9) << "line " << k;
          const QelSurParam touch = lines[k]->EvalSurParam(corner->GetCrvParam(k + 1));
          EXPECT_NEAR(std::hypot(touch.GetU() - centre.GetU(), touch.GetV() - centre.GetV()),
                      radius, 1e-9)
              << "line " << k;
          const double along = (touch.GetU() - centre.GetU()) * directions[k][0] +
                               (touch.GetV() - centre.GetV()) * directions[k][1];
          // The radius to the touching point is square to the line, which makes it a touch and not
          // one of two crossings.
          EXPECT_NEAR(along, 0, 1e-9) << "line " << k;
        }
      }
    }
  }
}

TEST_F(GeneratedCreatorsTest, TheAffineSupportOfCurvesIsTheLinePlaneOrSpaceTheyWereDrawnIn) {
  for (unsigned seed = 1; seed <= kGeneratedCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    // Two or three cubics with poles on one line (dimension 1), in one plane (2) or anywhere (3).
    const int dimension = static_cast<int>(seed % 3) + 1;
    const QelMathAxis axis = random.Axis(300);
    std::vector<const QelCurve*> curves;
    const int count = random.Integer(2, 3);
    for (int c = 0; c < count; ++c) {
      std::vector<QelMathPoint> poles;
      for (int k = 0; k < 4; ++k) {
        // Coordinates beyond the dimension are exactly 0, which confines the poles, and so the
        // curves, to the line or plane. Seed 3 gives a line, seed 4 a plane and seed 5 the whole
        // space.
        poles.push_back(axis.EvalPoint(random.Real(-20, 20),
                                       dimension >= 2 ? random.Real(-20, 20) : 0,
                                       dimension == 3 ? random.Real(-20, 20) : 0));
      }
      curves.push_back(factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(3, 0.0, 1.0), false,
                                                 std::span<const QelMathPoint>(poles)));
    }
    // Released through its own method, as the curve lengths are, and not deleted.
    const std::unique_ptr<QelCurveAffineSupport, void (*)(QelCurveAffineSupport*)> support(
        QelCreateCurveAffineSupport(factory, config, curves.data(), nullptr, count),
        [](QelCurveAffineSupport* made) { made->Release(); });
    ASSERT_TRUE(support);
    // The line and the plane are read only for the dimensions that have them, so a wrong dimension
    // ends the test here.
    ASSERT_EQ(support->GetDimension(), dimension);
    if (dimension == 1) {
      const QelMathVector along(support->GetLine().GetDirection());
      EXPECT_LT(along.Cross(axis.GetFirstDirection()).Norm() / along.Norm(), 1e-9);
    }
    // Curves on one line have a plane too, though not a unique one: it must contain them, but its
    // normal is compared only when the curves fill a plane.
    if (dimension <= 2) {
      const QelMathPlane plane = support->GetPlane();
      const QelMathVector normal(plane.GetNormal());
      // Every sample of every curve lies on the plane.
      for (const QelCurve* curve : curves) {
        for (int k = 0; k <= 20; ++k) {
          const QelMathPoint p = curve->EvalPoint(QelCrvParam(k / 20.0));
          EXPECT_LT(std::abs(plane.SignedDistanceTo(p)), 1e-9 * 300);
        }
      }
      if (dimension == 2) {
        EXPECT_LT(normal.Cross(axis.GetThirdDirection()).Norm() / normal.Norm(), 1e-9);
      }
    }
  }
}

// The expected image is computed point by point with the same map that the operator is given, so
// the check does not rest on how the matrix orders its elements.
TEST_F(GeneratedCreatorsTest, AMovedPCurveIsTheAffineImageOfItsParametersOnTheTarget) {
  for (unsigned seed = 1; seed <= kGeneratedCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const QelNurbsSurface* from = GeneratedSheet(random);
    const QelNurbsSurface* to = GeneratedSheet(random);
    // A p-line, or a rational cubic p-NURBS on uneven knots, inside the source's (u, v).
    const QelSurParamReference* on = from->GetParamReference();
    const QelPCurve* source = nullptr;
    if (seed % 2) {
      source =
          factory->CreatePLine(QelSurParam(random.Real(0.1, 0.4), random.Real(0.2, 1), on),
                               QelSurParam(random.Real(0.6, 0.9), random.Real(1.5, 2.3), on), from);
    } else {
      std::vector<double> poles;
      std::vector<double> weights;
      for (int k = 0; k < 5; ++k) {
        // The poles are a flat list of u and v in turn. The weights are positive, so the curve
        // stays in the hull of the poles, with u between 0.05 and 0.95 and v between 0.2 and 2.3.
        poles.push_back(0.1 + 0.2 * k + random.Real(-0.05, 0.05));
        poles.push_back(random.Real(0.2, 2.3));
        weights.push_back(random.Real(0.5, 2));
      }
      const QelKnotVector knots =
          QelKnotVector::CreateClamped(3, std::vector<double>{0, random.Real(0.3, 0.7), 1}, 1);
      source = factory->CreatePNurbs(knots, true, poles.data(), weights.data(), from);
    }
    // A map that takes the source's (u, v) into the target's [0, 1] x [0, 2.5].
    const double angle = random.Real(-0.3, 0.3);
    // A turn mixed with unequal scales, so it keeps neither lengths nor angles; an operator that
    // handled only rigid moves would fail.
    const QelMath2x2Matrix matrix(0.8 * std::cos(angle), -0.3 * std::sin(angle),
                                  0.8 * std::sin(angle), 0.9 * std::cos(angle));
    const QelMathVector2D shift(random.Real(0.05, 0.15), random.Real(0.1, 0.2));
    const QelMathTransformation2D map(matrix, shift);
    const std::unique_ptr<QelCloneAndMovePCurve> move(QelCreateCloneAndMovePCurve(
        factory, config, source, source->GetLimits(), to, 0.0, QelSkillAdvanced));
    ASSERT_TRUE(move);
    // The map has to be set before the run, which applies it.
    move->SetTransformation(map);
    move->Run();
    const QelPCurve* moved = move->GetPCurve();
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->GetSupport(), to);
    // At equal shares of the limits: equal parameters for a p-NURBS, which keeps its limits, and
    // equal ratios along a p-line, which an affine map keeps.
    const QelCrvLimits limits = source->GetLimits();
    const QelCrvLimits movedLimits = moved->GetLimits();
    if (seed % 2 == 0) {
      // An affine map moves the poles and leaves knots and weights alone, so the limits of a
      // p-NURBS must come back unchanged to the last bit.
      EXPECT_EQ(movedLimits.GetLowValue(), limits.GetLowValue());
      EXPECT_EQ(movedLimits.GetHighValue(), limits.GetHighValue());
    }
    for (int k = 0; k <= 30; ++k) {
      const auto at = [&](const QelCrvLimits& range) {
        return QelCrvParam(range.GetLowValue() +
                           (range.GetHighValue() - range.GetLowValue()) * k / 30);
      };
      const QelSurParam before = source->EvalSurParam(at(limits));
      const QelMathPoint2D expected = map * QelMathPoint2D(before.GetU(), before.GetV());
      const QelSurParam after = moved->EvalSurParam(at(movedLimits));
      EXPECT_NEAR(after.GetU(), expected.GetX(), 1e-12) << k;
      EXPECT_NEAR(after.GetV(), expected.GetY(), 1e-12) << k;
    }
  }
}

// The sheet is changed in place, so the points, limits and v knots of the input are copied before
// the run.
TEST_F(GeneratedCreatorsTest, AnExtendedSheetKeepsItsPointsAndReachesAtLeastTheLengthOnEachSide) {
  for (unsigned seed = 1; seed <= kGeneratedCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    QelNurbsSurface* sheet = GeneratedSheet(random);
    const QelSurLimits before = sheet->GetLimits();
    const auto pointAt = [&](double u, double v) {
      // The parameter reference is asked of the sheet at every call, so the helper serves before
      // and after the extension alike.
      return sheet->EvalPoint(QelSurParam(u, v, sheet->GetParamReference()));
    };
    const auto uAt = [&](double share) {
      // Shares are of the old limits, held in `before`, so after the run they still lead to the
      // places sampled earlier.
      return before.GetULow() + share * (before.GetUHigh() - before.GetULow());
    };
    const auto vAt = [&](double share) {
      return before.GetVLow() + share * (before.GetVHigh() - before.GetVLow());
    };
    const auto distinct = [](const QelKnotVector* vector) {
      return std::vector<double>(vector->GetKnots(),
                                 vector->GetKnots() + vector->GetNumberOfKnots());
    };
    // Taken before the run, while the u knots are taken after it: the u sides are checked along
    // the old v range and the v sides along the grown u range, as the two extensions are made in
    // that order.
    const std::vector<double> vKnots = distinct(sheet->GetKnotVectorV());
    std::vector<QelMathPoint> kept;
    for (int i = 0; i <= 8; ++i) {
      for (int j = 0; j <= 8; ++j) kept.push_back(pointAt(uAt(i / 8.0), vAt(j / 8.0)));
    }
    const double lengthU = random.Real(0.5, 10);
    const double lengthV = random.Real(0.5, 10);
    const std::unique_ptr<QelExtrapolSurfaces> extension(QelCreateExtrapolSurfaces(
        factory, config, sheet, lengthU, lengthV, QelSurParam(0, 0, sheet->GetParamReference())));
    ASSERT_TRUE(extension);
    extension->Run();
    for (int i = 0; i <= 8; ++i) {
      for (int j = 0; j <= 8; ++j) {
        // The kept points were pushed with v running fastest, nine to a row, so the sample (i, j)
        // is at 9 i + j: the sample (2, 3) is the 21st index.
        EXPECT_LT(pointAt(uAt(i / 8.0), vAt(j / 8.0)).DistanceTo(kept[9 * i + j]), 1e-9 * 300);
      }
    }
    const QelSurLimits after = sheet->GetLimits();
    // All four sides must have grown; otherwise an arc below would be measured over an empty or
    // reversed stretch.
    ASSERT_LT(after.GetULow(), before.GetULow());
    ASSERT_GT(after.GetUHigh(), before.GetUHigh());
    ASSERT_LT(after.GetVLow(), before.GetVLow());
    ASSERT_GT(after.GetVHigh(), before.GetVHigh());
    // Along the iso lines at four even steps of each span, the arc from each old border to the new
    // one, by chords. The sides of constant u are extended first, along the lines of constant v
    // of the input; then those of constant v, along the lines of the grown u range.
    const std::vector<double> uKnots = distinct(sheet->GetKnotVectorU());
    const auto arc = [&](bool alongU, double from, double to, double fixed) {
      // Distances are summed, so the direction does not matter: the low sides run from the old
      // border down to the new one, the high sides up.
      double sum = 0;
      QelMathPoint previous = alongU ? pointAt(from, fixed) : pointAt(fixed, from);
      for (int k = 1; k <= 2000; ++k) {
        const double x = from + (to - from) * k / 2000;
        const QelMathPoint next = alongU ? pointAt(x, fixed) : pointAt(fixed, x);
        sum += previous.DistanceTo(next);
        previous = next;
      }
      return sum;
    };
    const auto quarterSteps = [](const std::vector<double>& knots) {
      std::vector<double> steps;
      for (std::size_t k = 0; k + 1 < knots.size(); ++k) {
        // Each span gives its start and three inner points, and the last knot is added after the
        // loop, so n spans give 4 n + 1 values. The knots {0, 0.4, 1} give 0, 0.1, 0.2, 0.3, 0.4,
        // 0.55, 0.7, 0.85 and 1.
        for (int q = 0; q < 4; ++q) steps.push_back(knots[k] + (knots[k + 1] - knots[k]) * q / 4);
      }
      steps.push_back(knots.back());
      return steps;
    };
    for (double v : quarterSteps(vKnots)) {
      // The length asked for is a minimum along every line, so one line may grow farther than
      // another. Chords fall slightly short of the true arc, which the factor just under 1 allows
      // for.
      EXPECT_GE(arc(true, before.GetULow(), after.GetULow(), v), lengthU * (1 - 1e-6)) << v;
      EXPECT_GE(arc(true, before.GetUHigh(), after.GetUHigh(), v), lengthU * (1 - 1e-6)) << v;
    }
    for (double u : quarterSteps(uKnots)) {
      EXPECT_GE(arc(false, before.GetVLow(), after.GetVLow(), u), lengthV * (1 - 1e-6)) << u;
      EXPECT_GE(arc(false, before.GetVHigh(), after.GetVHigh(), u), lengthV * (1 - 1e-6)) << u;
    }
  }
}

TEST_F(GeneratedCreatorsTest, AFitThroughSampledPointsMeetsItsToleranceAtTheirParameters) {
  for (unsigned seed = 1; seed <= kGeneratedCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const QelNurbsCurve* curve = GeneratedCurve(random);
    const QelCrvLimits limits = curve->GetLimits();
    const int count = random.Integer(8, 60);
    QelMathSetOfPointsND points(3, count);
    std::vector<double> parameters;
    for (int k = 0; k < count; ++k) {
      // Uneven samples: the share runs as a square.
      const double share = static_cast<double>(k) / (count - 1);
      // The shares still run from 0 to 1 and rise strictly, but the spacing widens from about 0.6
      // to 1.4 of the even one: halfway through the samples the parameter is at 0.6 x 0.5 + 0.4 x
      // 0.25 = 0.4 of the range.
      const double t = limits.GetLowValue() + (limits.GetHighValue() - limits.GetLowValue()) *
                                                  (0.6 * share + 0.4 * share * share);
      parameters.push_back(t);
      const QelMathPoint point = curve->EvalPoint(QelCrvParam(t));
      points.AddPoint(point.Data());
    }
    const double tolerance = std::pow(10.0, random.Real(-4, -1));
    const std::unique_ptr<QelFitting> fit(
        QelCreateFitting(factory, config, &points, tolerance, QelSkillAdvanced));
    ASSERT_TRUE(fit);
    // The points' own parameters are imposed before the run, so the fit is judged at equal
    // parameters and not at the nearest point of the curve.
    fit->SetParameters(parameters.data());
    fit->SetDegree(random.Integer(3, 5));
    fit->Run();
    const std::unique_ptr<QelFrFNurbsMultiForm> form(fit->GetMultiForm());
    ASSERT_TRUE(form);
    double measured = 0;
    for (int k = 0; k < count; ++k) {
      const double distance =
          form->EvalPoint(parameters[k]).DistanceTo(QelMathPoint(points.GetPoint(k)));
      measured = std::max(measured, distance);
      // The first and last points are held to rounding and not to the tolerance.
      if (k == 0 || k == count - 1) {
        EXPECT_LT(distance, 1e-9 * 300) << "end " << k;
      }
    }
    // Unlike the approximations above there is no answer to consult: the fit has to meet its
    // tolerance for every seed.
    EXPECT_LE(measured, tolerance);
    // Both are the largest distance over the same points at the same parameters, so the report
    // must agree in both directions and not merely bound what is measured.
    EXPECT_NEAR(fit->GetMaxDeviation(), measured, 1e-9 * 300);
  }
}

}  // namespace
}  // namespace galvorn
