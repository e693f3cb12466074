/*
 * Checks curve and surface numerics against answers known independently: closed forms such as 1 /
 * radius, poles recovered from a curve split in two, polynomials that must come back unchanged,
 * and minima that small moves must not improve. A typical test builds a small input, runs one
 * routine on it, then measures the result through derivatives, integrals or poles instead of
 * repeating the routine's own steps. Tests on the shared fixture take their factory and
 * configuration from it, while those that need another model scale create a container and close it
 * themselves. Refusals count as results too, and are checked as raised codes, exceptions, null
 * returns or integer verdicts. Many routines write into the arrays they are given, so inputs are
 * often copied or set afresh before a call.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <memory>

#include "galvorn/core/numerics/bezier_ends.h"
#include "galvorn/core/numerics/change_knot_vector.h"
#include "galvorn/core/numerics/connect_points.h"
#include "galvorn/core/numerics/curvature.h"
#include "galvorn/core/numerics/parameters.h"
#include "galvorn/core/numerics/quality.h"
#include "galvorn/core/numerics/quintic_points.h"
#include "galvorn/core/numerics/vertex_smoothing.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/differential_geometry.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "support/functions.h"
#include "support/geometry_fixture.h"
#include "support/matchers.h"
#include "support/multiforms.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

using testing::DoubleNear;
using namespace test;
using testing::ElementsAre;
using testing::Pointwise;
using CoreNumerics = GeometryTest;
using Doubles = std::vector<double>;

// Poles of several forms are interleaved: the first pole of each form, then the second of each,
// and so on. Eight poles with formCount 2 therefore give two cubics, 8 / 2 - 1 = 3. The size must
// be a multiple of formCount, because the integer division would silently drop a remainder.
QelFrFNurbsMultiForm Bezier(const std::vector<QelMathPoint>& poles, int formCount = 1) {
  const int degree = static_cast<int>(poles.size()) / formCount - 1;
  return {nullptr, poles.data(), 0, QelKnotVector(degree), 3, formCount};
}

/// The integral over the knot range, by the midpoint rule.
double Integral(const QelKnotVector& knots, const std::function<double(double)>& f) {
  // Samples lie at the middle of their steps, so the end knots themselves are never evaluated.
  constexpr int kSteps = 2000;
  const double step = (knots.GetLastKnot() - knots.GetFirstKnot()) / kSteps;
  double sum = 0.0;
  for (int i = 0; i < kSteps; ++i) sum += step * f(knots.GetFirstKnot() + (i + 0.5) * step);
  return sum;
}

// Euler's formula gives k = k1 cos^2 + k2 sin^2 for a direction between the two principal ones. On
// the cylinder k is 0 along the axis and 1/12 around it. On the sphere the direction does not
// matter, and on the paraboloid the two principal values are read directly. Absolute values are
// taken where the sign depends on which way the surface normal points.
TEST_F(CoreNumerics, NormalCurvatureFollowsEulersFormula) {
  const QelSurface* cylinder = sample_surfaces::Cylinder(*factory);  // radius 12
  const QelSurParam at(0.3, 0.6, cylinder->GetLimits());
  QelMathVector du, dv;
  cylinder->EvalFirstDeriv(at, du, dv);
  const QelMathVector axis = sample_surfaces::Frame().GetThirdDirection();
  QelMathDirection normal = du.Cross(dv);
  // sqrt(3) along the axis plus one unit around it lies 30 degrees off the axis, so sin^2 is 1/4
  // and the expected curvature is 0.25 / 12.
  QelMathDirection oblique = std::sqrt(3.0) * axis + normal.Cross(axis);
  EXPECT_NEAR(std::abs(EvalNormalCurvature(cylinder, at, &oblique)), 0.25 / 12, 1e-12);
  // A direction along the normal has no part in the tangent plane to measure and is refused with
  // its own code, distinct from the one for a null surface.
  EXPECT_TRUE(RaisesCode(0x2000f, [&] { EvalNormalCurvature(cylinder, at, &normal); }));
  EXPECT_TRUE(RaisesCode(0x20003, [&] { EvalNormalCurvature(nullptr, at, &normal); }));

  const QelSurface* sphere = sample_surfaces::Sphere(*factory);  // radius 15
  const QelSurParam onSphere(1.1, 0.2, sphere->GetLimits());
  QelMathVector sphereNormal;
  sphere->EvalNormal(onSphere, sphereNormal);
  // Removing the part along the normal leaves an arbitrary tangent direction; without this step
  // the direction would point off the surface.
  QelMathDirection slanted = QelMathVector(1, -2, 0.5).OrthogonalPart(sphereNormal);
  EXPECT_NEAR(std::abs(EvalNormalCurvature(sphere, onSphere, &slanted)), 1.0 / 15, 1e-12);

  // z = x^2 + 2 y^2, on skew parameters.
  const FormulaXY x([](double u, double v) { return 2 * u + v; });
  const FormulaXY y([](double, double v) { return 3 * v; });
  // With x = 2u + v and y = 3v, the term 2 y^2 becomes 18 v^2. The parameter lines are not
  // orthogonal in the plane, so the right answers 2 and 4 appear only if the routine converts the
  // direction into parameters properly. The directions have lengths 2 and 1 and opposite signs,
  // which must not affect the result.
  const FormulaXY z([](double u, double v) { return (2 * u + v) * (2 * u + v) + 18 * v * v; });
  QelMathVector alongX(2, 0, 0), alongY(0, -1, 0);
  EXPECT_NEAR(EvalNormalCurvatureOfFunctionsXY(&x, &y, &z, 0, 0, &alongX), 2, 1e-6);
  EXPECT_NEAR(EvalNormalCurvatureOfFunctionsXY(&x, &y, &z, 0, 0, &alongY), 4, 1e-6);
  // Using x for all three functions collapses the surface to a line, which has no tangent plane.
  EXPECT_TRUE(
      RaisesCode(0x20010, [&] { EvalNormalCurvatureOfFunctionsXY(&x, &x, &x, 0, 0, &alongX); }));
}

// The patch size (u, v, u^2 + 2 v^2) over [0, 1]^2, a few model units wide in a factory of scale
// 1e-6 or 1e-5, has |Su x Sv| and squared speeds far below 1e-9: the absolute tests find no
// tangent plane on it, the scale-free ones read its curvatures 2 / size and 4 / size at the
// origin, and both still refuse a direction off the plane.
TEST_F(CoreNumerics, ScaleFreeNormalCurvatureReadsTinyPatches) {
  for (const double scale : {1e-6, 1e-5, 1.0}) {
    SCOPED_TRACE(scale);
    QelGeoFactory* model =
        VyrCreateRootContainer("QelGeoFactory", QelTolerance::ConvertScaleToScaleCategory(scale));
    {
      // The block ends the locals built on the patch before the container that holds it is closed.
      const double size = 3 * scale;
      QelMathGridOfPoints poles(3, 3);
      // As quadratic Bezier coefficients, 0, 0.5, 1 reproduce t and 0, 0, 1 reproduce t^2, so the
      // patch is the exact paraboloid and not an approximation of it.
      const double line[3] = {0, 0.5, 1}, square[3] = {0, 0, 1};
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
          poles.SetPoint(
              QelMathPoint(size * line[i], size * line[j], size * (square[i] + 2 * square[j])), i,
              j);
        }
      }
      const QelKnotVector bezier = Knots(2, {0, 1}, {3, 3});
      const QelNurbsSurface* patch = model->CreateNurbsSurface(bezier, bezier, false, poles);
      const QelSurParam origin(0, 0, patch->GetLimits());
      const struct {
        QelMathVector along;
        double curvature;
      } rows[] = {{{1, 0, 0}, 2}, {{0, -3, 0}, 4}};
      for (const auto& row : rows) {
        QelMathDirection direction = row.along;
        // Multiplying by size takes the scale out. At scale 1e-6 the size is 3e-6 and the
        // curvature about 6.7e5, yet the product is still 2, so one tolerance serves the three
        // scales.
        EXPECT_NEAR(
            EvalNormalCurvature(patch, origin, &direction, NormalCurvatureTests::kScaleFree) * size,
            row.curvature, 1e-12);
        // Set afresh so that the second call does not depend on what the first left in the
        // direction.
        direction = row.along;
        if (scale < 1) {
          EXPECT_TRUE(RaisesCode(0x20010, [&] { EvalNormalCurvature(patch, origin, &direction); }));
        } else {
          EXPECT_NEAR(EvalNormalCurvature(patch, origin, &direction) * size, row.curvature, 1e-12);
        }
      }
      // The tangent plane at the origin is z = 0, and this direction is mostly along z.
      QelMathDirection across = QelMathVector(0, 0.1, 1);
      EXPECT_TRUE(RaisesCode(0x2000f, [&] {
        EvalNormalCurvature(patch, origin, &across, NormalCurvatureTests::kScaleFree);
      }));
    }
    QelCloseVyrContainer(model);
  }
}

// The patch (w a, l b, w a^2 + 2 l b^2) over a u range U, a = u / U, reads the curvatures 2 / w
// along u and 4 / l along v at the origin. A sheet 300 wide over a u range of 1e5, or a strip 1e5
// times as long as it is wide, moves along u 3e4 times slower than along v, and the share of its
// speed there (1e-10 of E + G) read as none; its squared speed against the model is plain. The
// middle row of poles 1e-6 from the first leaves the patch all but no speed along u at its start:
// every test refuses that direction, as it must. Along v every row is answered.
TEST_F(CoreNumerics, NormalCurvatureTellsASlowDirectionFromNone) {
  using enum NormalCurvatureTests;
  // A row names a patch, its model scale and its shape. In the first row a step in u moves 300 /
  // 1e5 = 0.003 while a step in v moves 200, so the squared speed along u is only about 2e-10 of
  // the total.
  const struct {
    const char* name;
    // width and length are the patch's extents along u and v, range is the length of the u knot
    // interval, and middle is the position of the middle row of poles as a share of the width.
    // With middle at 0.5 x grows linearly in u. At 1e-6 the starting speed falls to 2 * 1e-6 *
    // width / range.
    double scale, width, length, range, middle;
    bool answers[3];  ///< along u, by the absolute, scale-free and model-speed tests
  } rows[] = {
      {"a long u range", 1, 300, 200, 1e5, 0.5, {true, false, true}},
      {"a long strip", 1, 0.01, 1000, 1, 0.5, {true, false, true}},
      {"a long u range at scale 1e3", 1e3, 3e5, 2e5, 1e5, 0.5, {true, false, true}},
      {"a small patch at scale 1e-6", 1e-6, 3e-6, 2e-6, 1, 0.5, {false, true, true}},
      {"a long u range at scale 1e-6", 1e-6, 3e-4, 2e-4, 1e5, 0.5, {false, false, true}},
      {"a row all but doubled", 1, 1, 1, 1, 1e-6, {false, false, false}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    QelGeoFactory* model = VyrCreateRootContainer(
        "QelGeoFactory", QelTolerance::ConvertScaleToScaleCategory(row.scale));
    {
      QelMathGridOfPoints poles(3, 3);
      const double line[3] = {0, 0.5, 1}, square[3] = {0, 0, 1};
      // Only x uses the middle value; the height keeps the exact square. Moving the middle row
      // thus changes the speed along u at the start but not the height there.
      const double across[3] = {0, row.middle, 1};
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
          poles.SetPoint(QelMathPoint(row.width * across[i], row.length * line[j],
                                      row.width * square[i] + 2 * row.length * square[j]),
                         i, j);
        }
      }
      const QelNurbsSurface* patch = model->CreateNurbsSurface(
          Knots(2, {0, row.range}, {3, 3}), Knots(2, {0, 1}, {3, 3}), false, poles);
      const QelSurParam origin(0, 0, patch->GetLimits());
      // The order must match that of the answers column, which is indexed by the same t.
      const NormalCurvatureTests tests[3] = {kAbsolute, kScaleFree, kScaleFreePlaneModelSpeed};
      for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        QelMathDirection alongU = QelMathVector(1, 0, 0);
        if (row.answers[t]) {
          EXPECT_NEAR(EvalNormalCurvature(patch, origin, &alongU, tests[t]) * row.width, 2, 1e-9);
        } else {
          // Two different refusals are told apart. On the small models the absolute test already
          // fails to find a tangent plane, giving 0x20010. Otherwise the plane is found and it is
          // the direction that is judged to have no speed, giving 0x20011.
          EXPECT_TRUE(RaisesCode(row.scale < 1 && t == 0 ? 0x20010 : 0x20011,
                                 [&] { EvalNormalCurvature(patch, origin, &alongU, tests[t]); }));
        }
        if (row.scale < 1 && t == 0) continue;  // no tangent plane by the absolute test
        QelMathDirection alongV = QelMathVector(0, -2, 0);
        // Along v the patch is z = 2 y^2 / length, whose second derivative is 4 / length. The
        // negative, non-unit direction must give the same value.
        EXPECT_NEAR(EvalNormalCurvature(patch, origin, &alongV, tests[t]) * row.length, 4, 1e-9);
      }
    }
    QelCloseVyrContainer(model);
  }
}

// The law maps a curvature to a bounded value and back. The level and the law number select the
// bound, and the last constructor argument, 2, multiplies it.
TEST(ScaleCurvature, LawsAreBoundedAndInvertible) {
  const int smoothed = QelVyrVersionLevel_Blend_SmoothedCurvature_4;
  const struct {
    int level, law;
    // range sets the curvatures used for the round trip; bound is the limit of the mapped value
    // before the factor 2. For the last case 0.1^0.25 is about 0.562, its atanh about 0.636, and
    // the limit about 1.27.
    double range, bound;
  } cases[] = {{smoothed, 1, 15, std::tanh(2.6)},
               {smoothed - 1, 1, 15, 1.0},
               {smoothed - 1, 0, 1, std::atanh(std::pow(0.1, 0.25))}};
  for (const auto& c : cases) {
    const QelFrFScaleCurvature law(QelGetDefaultTolerance(), c.level, c.law, 2.0);
    // -1000 is far beyond the ranges used, so the result must sit on the negative limit.
    EXPECT_NEAR(law.CurvatureToGeoCurvature(-1000), -2 * c.bound, 1e-12);
    // 5 lies outside the image of the law, since the largest limit is 2. The inverse must still
    // return a finite number there and not run into an infinite atanh.
    EXPECT_TRUE(std::isfinite(law.GeoCurvatureToCurvature(5)));
    for (const double share : {-0.5, -0.1, 0.0, 0.3}) {
      const double curvature = share * c.range;
      // The round trip is tested only up to half of the range. Close to the limit the law is flat,
      // and its inverse would magnify rounding.
      EXPECT_NEAR(law.GeoCurvatureToCurvature(law.CurvatureToGeoCurvature(curvature)), curvature,
                  1e-9);
    }
  }
}

// The last argument selects the mode: 0 returns a new object and leaves the input alone, 1 changes
// the input and returns its own address.
TEST(ChangeKnotVector, WorksOnACopyUnlessInPlace) {
  QelFrFNurbsMultiForm forms = WavyForms(UnevenCubicKnots(), 2, true);
  // The knots gain values and multiplicity, but the curves must stay the same, which the gap below
  // checks.
  const QelKnotVector finer = Knots(3, {2, 2.4, 3, 3.5, 5.9, 7}, {4, 1, 1, 2, 2, 4});
  // In copy mode the caller owns the result, hence the unique_ptr. In the in-place mode below the
  // result is the local object itself and must not be deleted.
  const std::unique_ptr<QelFrFNurbsMultiForm> copy(
      QelFrFChangeKnotVector(&forms, &finer, 0).GetResult());
  EXPECT_EQ(*forms.GetKnotVector(), UnevenCubicKnots());
  EXPECT_LT(LargestGap(*copy, forms), 1e-12);
  EXPECT_EQ(QelFrFChangeKnotVector(&forms, &finer, 1).GetResult(), &forms);
  EXPECT_EQ(*forms.GetKnotVector(), finer);
}

// A cubic split at 0.4 yields two pieces that join smoothly, so poles removed from one side must
// be recoverable from the rest.
TEST(ConnectPoints, RecoversThePolesOfASplitCubic) {
  const auto whole = Bezier({{1, 0, 2}, {2, 4, 1}, {6, 5, -1}, {9, 1, 3}});
  const auto leftPiece = whole.CopyRange(0, 0.4), rightPiece = whole.CopyRange(0.4, 1);
  const QelMathPoint *left = leftPiece.GetControlPoints(), *right = rightPiece.GetControlPoints();
  const int degrees[] = {3, 3};
  QelFrFConnectPoints connect(degrees);

  // Slot 0 receives the joint and the next two slots hold its neighbours on either side. De
  // Casteljau at 0.4 gives the joint as 0.6 left[2] + 0.4 right[1], which is why the ratio is the
  // split parameter itself.
  QelMathPoint tangent[] = {{}, left[2], right[1]};
  connect.SetBiPolesRatio(0.4);
  connect.RunC1(tangent);
  EXPECT_THAT(tangent[0], IsNear(left[3], 1e-12));

  // Slot 0 receives the pole two places before the joint, computed from the joint and the two
  // poles after it. The ratio 2/3 is 0.4 / 0.6, the lengths of the pieces. Extending the right
  // piece backwards gives left[1] = 25/9 right[0] - 20/9 right[1] + 4/9 right[2], whose factors
  // add up to 1.
  QelMathPoint curved[] = {{}, {}, right[0], right[1], right[2]};
  const double ratios[] = {0, -4.0 / 3};
  connect.SetBiPolesRatio(2.0 / 3);
  connect.SetTriPolesRatio(ratios);
  connect.RunC2(curved);
  EXPECT_THAT(curved[0], IsNear(left[1], 1e-12));

  // The same knots are read from both ends, counting multiplicity. From 0 the next two knots are 1
  // and 1 away; from 7 they are 4 and 6 away.
  const QelKnotVector knots = Knots(3, {0, 1, 3, 7}, {4, 2, 1, 4});
  const QelKnotVector* both[] = {&knots, &knots};
  const int sides[] = {1, 0};
  connect.SetKnotVectors(both, sides);
  EXPECT_THAT(connect.GetKnotValues(), ElementsAre(1, 1, 4, 6));
}

/// A rational Bezier arc by de Casteljau on its homogeneous points (w P, w).
struct RationalArc {
  // These are the points themselves, without the weight multiplied in. The two vectors must have
  // the same non-zero size.
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;

  QelMathPoint At(double t) const {
    std::vector<QelMathPoint> h(poles.size());
    std::vector<double> w = weights;
    for (std::size_t i = 0; i < poles.size(); ++i) h[i] = poles[i] * weights[i];
    // The triangle is computed in place. Going upwards is required, because entry i still needs
    // the previous level's value of entry i + 1.
    for (std::size_t level = 1; level < poles.size(); ++level) {
      for (std::size_t i = 0; i + level < poles.size(); ++i) {
        h[i] = h[i] + t * (h[i + 1] - h[i]);
        w[i] = w[i] + t * (w[i + 1] - w[i]);
      }
    }
    // The division back to a plain point comes only at the end; dividing between levels would give
    // a different curve.
    return h[0] * (1 / w[0]);
  }
  /// The two pieces on [0, s] and [s, 1], each again on [0, 1].
  std::pair<RationalArc, RationalArc> Split(double s) const {
    const std::size_t n = poles.size();
    std::vector<QelMathPoint> h(n);
    std::vector<double> w = weights;
    for (std::size_t i = 0; i < n; ++i) h[i] = poles[i] * weights[i];
    RationalArc left, right;
    left.poles.resize(n), left.weights.resize(n), right.poles.resize(n), right.weights.resize(n);
    // At a given level the first live entry is the next pole of the left piece, and the last live
    // entry, n - 1 - level, is a pole of the right piece, which fills from its end. At the final
    // level a single entry is left, and it becomes both the last pole on the left and the first on
    // the right.
    for (std::size_t level = 0; level < n; ++level) {
      left.poles[level] = h[0] * (1 / w[0]), left.weights[level] = w[0];
      right.poles[n - 1 - level] = h[n - 1 - level] * (1 / w[n - 1 - level]);
      right.weights[n - 1 - level] = w[n - 1 - level];
      for (std::size_t i = 0; i + level + 1 < n; ++i) {
        h[i] = h[i] + s * (h[i + 1] - h[i]);
        w[i] = w[i] + s * (w[i + 1] - w[i]);
      }
    }
    return {left, right};
  }
};

/// The first and second derivatives of the joined pieces at the joint s, by one-sided
/// differences from each side, as left minus right.
std::pair<double, double> JumpsAtTheJoint(const RationalArc& left, const RationalArc& right,
                                          double s) {
  // The joint belongs to the left piece, and each piece is evaluated on its own unit interval.
  // Dividing by s and 1 - s keeps the derivatives in the common parameter u, so s must lie
  // strictly between 0 and 1.
  const auto f = [&](double u) { return u <= s ? left.At(u / s) : right.At((u - s) / (1 - s)); };
  const double h = 1e-3;
  const QelMathPoint p0 = f(s);
  // This is the second-order one-sided formula (3 p0 - 4 f1 + f2) / 2h written as differences of
  // points. The value p0 comes from the left piece and is used on both sides, so a gap at the
  // joint would show up as a large jump.
  const QelMathVector firstLeft = (3 * (p0 - f(s - h)) - (f(s - h) - f(s - 2 * h))) / (2 * h);
  const QelMathVector firstRight = (3 * (f(s + h) - p0) - (f(s + 2 * h) - f(s + h))) / (2 * h);
  // A negative step samples the left piece and a positive one the right. Both signs use the same
  // formula (2 p0 - 5a + 4b - c) / h^2, since a second derivative does not change when the
  // parameter is reversed.
  const auto second = [&](double step) {
    const QelMathPoint a = f(s + step), b = f(s + 2 * step), c = f(s + 3 * step);
    // Subtracting the origin turns points into vectors, which can then be scaled and summed
    // freely.
    return (2 * (p0 - QelMathPoint()) - 5 * (a - QelMathPoint()) + 4 * (b - QelMathPoint()) -
            (c - QelMathPoint())) /
           (h * h);
  };
  return {(firstLeft - firstRight).Norm(), (second(-h) - second(h)).Norm()};
}

// With weights, the ratios of the polynomial case must act on (w P, w) and not on the points
// alone. An arc with unequal weights shows the difference.
TEST(ConnectPoints, JoinsRationalPiecesInHomogeneousCoordinates) {
  // A quarter circle of radius 4 away from the origin, raised to degree 3, split at 0.4.
  const QelMathPoint centre(3, -2, 5);
  // The cosine of 45 degrees is the middle weight that makes the quadratic a, b, c an exact
  // quarter circle.
  const double w = std::sqrt(0.5);
  const QelMathPoint a = centre + QelMathVector(4, 0, 0), b = centre + QelMathVector(4, 4, 0),
                     c = centre + QelMathVector(0, 4, 0);
  RationalArc cubic;
  // Blends two weighted points in homogeneous form and returns the plain point with its weight.
  // Raising the degree from 2 to 3 needs the shares 2/3 and 1/3. The first new weight is 1/3 + 2/3
  // * 0.7071, about 0.805.
  const auto mix = [](const QelMathPoint& p, double wp, const QelMathPoint& q, double wq,
                      double share) {
    const double weight = (1 - share) * wp + share * wq;
    return std::pair{(p * ((1 - share) * wp) + q * (share * wq)) * (1 / weight), weight};
  };
  const auto [q1, w1] = mix(a, 1, b, w, 2.0 / 3);
  const auto [q2, w2] = mix(b, w, c, 1, 1.0 / 3);
  cubic.poles = {a, q1, q2, c};
  cubic.weights = {1, w1, w2, 1};
  const double s = 0.4;
  auto [left, right] = cubic.Split(s);
  EXPECT_NEAR(left.At(0.5).DistanceTo(centre), 4, 1e-12);  // the fixture is a circle

  const int degrees[] = {3, 3};
  QelFrFConnectPoints connect(degrees);
  // C1: the joint from the poles on either side of it.
  QelMathPoint tangent[] = {{}, left.poles[2], right.poles[1]};
  // The output slot starts at weight 0, so the test fails if the routine does not write it.
  double tangentWeights[] = {0, left.weights[2], right.weights[1]};
  connect.SetBiPolesRatio(s);
  connect.RunC1(tangent, tangentWeights);
  // The computed joint replaces the end of the left piece and the start of the right one, so both
  // sides are measured with the same pole and weight.
  RationalArc joined = left;
  joined.poles[3] = tangent[0], joined.weights[3] = tangentWeights[0];
  RationalArc after = right;
  after.poles[0] = tangent[0], after.weights[0] = tangentWeights[0];
  // The bounds on the jumps are looser than those on the poles, because the derivatives come from
  // differences with a step of 1e-3.
  EXPECT_LT(JumpsAtTheJoint(joined, after, s).first, 1e-5);

  // C2: the second pole of the first piece from the first three of the second.
  QelMathPoint curved[] = {{}, {}, right.poles[0], right.poles[1], right.poles[2]};
  double curvedWeights[] = {0, 0, right.weights[0], right.weights[1], right.weights[2]};
  const double ratios[] = {0, -4.0 / 3};
  connect.SetBiPolesRatio(s / (1 - s));
  connect.SetTriPolesRatio(ratios);
  connect.RunC2(curved, curvedWeights);
  // Starting again from the untouched left piece leaves pole 1 as the only replaced one. For a
  // cubic, the first derivative at the joint uses only the last two poles, so it is the second
  // jump that really tests the computed pole.
  joined = left;
  joined.poles[1] = curved[0], joined.weights[1] = curvedWeights[0];
  const auto [firstJump, secondJump] = JumpsAtTheJoint(joined, right, s);
  EXPECT_LT(firstJump, 1e-5);
  EXPECT_LT(secondJump, 1e-3);
  // The pole with its weight lies off the circle's pole only by rounding.
  EXPECT_THAT(curved[0], IsNear(left.poles[1], 1e-12));
  EXPECT_NEAR(curvedWeights[0], left.weights[1], 1e-12);

  // Unit weights give the bits of the call without weights.
  for (const bool second : {false, true}) {
    QelMathPoint plain[] = {{}, {1, 2, 3}, {4, -1, 2.5}, {0.3, 7, 1}, {2, 2, -6}};
    QelMathPoint weighted[5];
    std::copy(std::begin(plain), std::end(plain), weighted);
    double ones[] = {0, 1, 1, 1, 1};
    if (second) {
      connect.RunC2(plain);
      connect.RunC2(weighted, ones);
    } else {
      connect.RunC1(plain);
      connect.RunC1(weighted, ones);
    }
    // The comparison is exact on purpose: with unit weights the weighted path must not add even
    // rounding. Slot 0 of the weights started at 0 and must end as exactly 1.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(plain[0][k], weighted[0][k]) << second << k;
    EXPECT_EQ(ones[0], 1.0);
  }
}

TEST(BezierEnds, PolesGiveTheWantedCurvatureAndDerivatives) {
  // The fifth pole is left empty for the routine to fill. The step from p[1] to p[2] is (2, 1, 1)
  // and the next is (3, 1.5, 1.5), so the tangents already agree in direction and only the
  // curvature is open.
  QelMathPoint p[5] = {{0, 3, 1}, {2, 1, 0}, {4, 2, 1}, {7, 3.5, 2.5}};
  const int degrees[] = {3, 5};
  const double spans[] = {1, 1, 1, 1};
  ComputeG2ContinuityPole(p, degrees, spans);
  // Curvature vectors are compared, not second derivatives, because the speeds differ: 3 * (2, 1,
  // 1) at the end of the cubic against 5 * (3, 1.5, 1.5) at the start of the quintic.
  const auto curvatureAt = [](const QelMathNurbsMultiForm& arc, double t) {
    return CurvatureVector(DerivativeAt(arc, t, 1), DerivativeAt(arc, t, 2));
  };
  // The curvature at an end depends on its three nearest poles only, so the others may be left at
  // the origin.
  EXPECT_THAT(curvatureAt(Bezier({p[2], p[3], p[4], {}, {}, {}}), 0),
              IsNear(curvatureAt(Bezier({{}, p[0], p[1], p[2]}), 1), 1e-10));

  const QelMathVector derivatives[] = {{3, 1, -2}, {-1, 5, 4}};
  const double scales[] = {1, 0, 0}, firstKnots[] = {2, 2.4, 3.5};
  auto spline = WavyForms(UnevenCubicKnots(), 1, false);
  auto arc = WavyForms(QelKnotVector(4), 1, false);
  for (QelMathNurbsMultiForm* curve : {&spline, &arc}) {
    QelMathPoint* poles = curve->GetControlPoints();
    // Keeps the first pole and overwrites the next two so that the curve starts with the given
    // first and second derivatives. The spline needs its first knots for this; the single arc on
    // the unit interval passes null instead.
    ComputePolesFromDerivatives(curve->GetDegree(), 2, scales, 1, poles[0], derivatives, poles + 1,
                                curve == &spline ? firstKnots : nullptr);
    const double start = curve->GetKnotVector()->GetFirstKnot();
    EXPECT_THAT(DerivativeAt(*curve, start, 1), IsNear(derivatives[0], 1e-11));
    EXPECT_THAT(DerivativeAt(*curve, start, 2), IsNear(derivatives[1], 1e-11));
  }
}

TEST(BezierEnds, OptimalMovesMinimiseTheEnergy) {
  const std::vector<QelMathPoint> base = {{0, 0, 1}, {1, 2, 1}, {3, 3, 0},
                                          {5, 4, 2}, {8, 2, 1}, {9, 0, 3}};
  const QelMathVector start[] = {{1, 2, 0}, {0, 1, 1}}, end[] = {{1, -2, 2}};
  // The same quantity the routine is expected to minimise, written out as an integral: pole 2
  // moves along two start vectors and pole 3 along one end vector, while the remaining poles stay
  // fixed.
  const auto energy = [&](const Doubles& moves) {
    std::vector<QelMathPoint> poles = base;
    poles[2] += moves[0] * start[0] + moves[1] * start[1];
    poles[3] += moves[2] * end[0];
    const auto arc = Bezier(poles);
    return Integral(QelKnotVector(5), [&](double t) {
      return DerivativeAt(arc, t, 1).SquareNorm() + DerivativeAt(arc, t, 2).SquareNorm() +
             0.1 * DerivativeAt(arc, t, 3).SquareNorm();
    });
  };
  Doubles best(3, 0.0);
  ComputeOptimalEndDerivativeNorms(nullptr, base.data(), 2, 2, 2, start, 1, end, best.data());
  // Six trials move each of the three amounts down and up by 1e-3. The energy is a convex
  // quadratic in these amounts, so if no such step lowers it, the result is its minimum to about
  // that step.
  for (int i = 0; i < 6; ++i) {
    Doubles other = best;
    other[i / 2] += i % 2 ? 1e-3 : -1e-3;
    EXPECT_GT(energy(other), energy(best));
  }
}

TEST(BezierEnds, TangentNormsMatchTheirClosedForms) {
  const QelMathVector opposed[] = {QelMathI, -QelMathI}, alike[] = {QelMathI, QelMathI};
  // Swapping the two pairs of vectors must turn 1/3 into 2/3, the two answers adding up to 1. The
  // later calls set one of the leading values to 0.
  EXPECT_NEAR(ComputeTangentNormRatio(1, 1, opposed, alike, QelMathI), 1.0 / 3, 1e-15);
  EXPECT_NEAR(ComputeTangentNormRatio(1, 1, alike, opposed, QelMathI), 2.0 / 3, 1e-15);
  EXPECT_NEAR(ComputeTangentNormRatio(1, 0, opposed, alike, QelMathI), 0.5, 1e-15);
  EXPECT_NEAR(ComputeTangentNormRatio(0, 1, opposed, alike, QelMathI), 1.0, 1e-15);

  // The formula in the sweep below gives the same number: for the angle 0.3 and l = 1, leg is
  // about 0.5325, and 0.9695 * 3 * 0.5325 / (1 + 0.9127) is about 0.8098.
  EXPECT_NEAR(EvalTangentNormSurface(0.3, 1.0), 0.8098, 1e-4);
  for (int degrees = 2; degrees <= 85; ++degrees) {
    for (double l = 0.167; l <= 1; l += 0.03) {
      const double a = degrees * QelDegreeToRadian;
      const double b = 2 * l * std::sin(a) + 4.0 / 3;
      // The smaller root of l sin^2(a) x^2 - b x + l = 0. Having the root in the denominator
      // avoids subtracting nearly equal numbers when the angle is small.
      const double leg = 2 * l / (b + std::sqrt(b * b - std::pow(2 * l * std::sin(a), 2)));
      // The routine only approximates this expression, and the allowed gap grows from 0.03 to 0.1
      // above 70 degrees.
      ASSERT_NEAR(EvalTangentNormSurface(a, l), 0.9695 * 3 * leg / (1 + std::pow(std::cos(a), 2)),
                  degrees <= 70 ? 0.03 : 0.1);
    }
  }
}

TEST_F(CoreNumerics, ParameterUtilitiesGiveTheirClosedForms) {
  Doubles parabola(3);
  const double points[][2] = {{1, 2}, {2, 3}, {3, 8}, {0, 1}, {0.5, -1}, {1, 1}};
  // Mode 0 interpolates: 2x^2 - 5x + 5 gives 2, 3 and 8 at 1, 2 and 3. Coefficients come with the
  // highest power first.
  CreateParabola(points[0], points[1], points[2], parabola.data(), 0);
  EXPECT_THAT(parabola, ElementsAre(2, -5, 5));
  // Mode 1 takes the middle point as a Bezier pole, not as a point to pass through. The parabola
  // 4x^2 - 4x + 1 is 0 at 0.5, halfway between the pole at -1 and the chord at 1, and its tangents
  // at both ends meet in the pole.
  CreateParabola(points[3], points[4], points[5], parabola.data(), 1);
  EXPECT_THAT(parabola, ElementsAre(4, -4, 1));

  double mass;
  Doubles uneven = {0, 1, 2, 10}, mirrored = {-10, -2, -1, 0};
  OneStepQB(factory, 2, mass, 3, uneven.data());
  // The first two spans carry mass 1 each and the span of length 8 carries log2(5). This fits a
  // point d past 2 carrying log2(1 + d / 2). An equal share is 4.3219 / 3 = 1.4406, so the inner
  // parameters land at 1.4406 and at 2 + 2 * (2^0.8813 - 1) = 3.684. The ends stay in place.
  EXPECT_NEAR(mass, 2 + std::log2(5), 1e-12);
  EXPECT_THAT(uneven, Pointwise(DoubleNear(1e-4), Doubles{0, 1.4406, 3.6840, 10}));
  // The mirrored input must give the mirrored result, so the step has no preferred side.
  OneStepQB(factory, 2, mass, 3, mirrored.data());
  EXPECT_THAT(mirrored, Pointwise(DoubleNear(1e-4), Doubles{-10, -3.6840, -1.4406, 0}));
  for (const double ratio : {2.0, 1.0}) {  // nothing to balance
    Doubles even = {1, 2, 3, 4};
    OneStepQB(factory, ratio, mass, 3, even.data());
    EXPECT_EQ(mass, 3);
    EXPECT_THAT(even, ElementsAre(1, 2, 3, 4));
  }
  // Decreasing parameters and a ratio of 0 are both refused by an exception.
  Doubles falling = {0, 2, 1, 3};
  EXPECT_THROW(OneStepQB(factory, 2, mass, 3, falling.data()), QelVyrNullError);
  EXPECT_THROW(OneStepQB(factory, 0, mass, 3, uneven.data()), QelVyrNullError);

  auto square = Bezier({{0, 0, 0}, {0.5, 0, 0}, {1, 1, 0}});  // (t, t^2)
  // The added knot leaves the shape alone but splits it into two arcs, so 0.8 has to be evaluated
  // in the second one.
  square.KnotInsertion(0.3, 1);
  double t = 0.8, speed, curvature;
  EvalParams(square, 1, &t, &speed, &curvature);
  // At t = 0.8 the derivative is (1, 1.6), so the speed is about 1.887 and the curvature 2 /
  // 1.887^3, about 0.298.
  EXPECT_NEAR(speed, std::hypot(1, 2 * t), 1e-12);
  EXPECT_NEAR(curvature, 2 / std::pow(speed, 3), 1e-12);

  const QelKnotVector knots = Knots(1, {0, 1, 2, 3, 4}, {2, 1, 1, 1, 2});
  const double breaks[] = {1.4, 2.8};
  int counts[3];
  // Three intervals with ten entries each, so the values of interval i start at index 10 * i.
  Doubles blocks(30);
  GetNumberOfSegmentsForBreakPointInterval(&knots, breaks, 2, counts, 4, blocks.data());
  // Not every knot inside an interval splits it. Knot 2 lies 0.6 and 0.8 from the breaks and is
  // kept, while knot 1, 0.4 from a break, and knot 3, 0.2 from one, add no segment.
  EXPECT_THAT(counts, ElementsAre(1, 2, 1));
  EXPECT_THAT(std::span(&blocks[10], 3), ElementsAre(1.4, 2, 2.8));
  EXPECT_THAT(std::span(&blocks[20], 2), ElementsAre(2.8, 4));
}

TEST_F(CoreNumerics, ReframeStretchesEachArc) {
  const QelTolerance& tolerance = *factory->GetTolerance();
  const QelKnotVector knots = Knots(1, {-3, -2, 0}, {2, 1, 2});
  // The parameters are taken by value because the routine rewrites them in place, so onKnot can be
  // used for both configurations.
  const auto reframed = [&](QelSoftwareConfiguration* configuration, Doubles params) {
    ReframeParams(tolerance, configuration, &knots, params.size(), params.data());
    return params;
  };
  // Within each arc the parameters are stretched linearly until the first and last reach its
  // knots. In [-3, -2] the middle value -2.6 goes to -2.5; in [-2, 0] the two values go to the two
  // ends.
  EXPECT_THAT(reframed(config, {-2.8, -2.6, -2.4, -1.5, -1}),
              Pointwise(DoubleNear(1e-12), Doubles{-3, -2.5, -2, -2, 0}));
  // A parameter on a knot bounds both arcs, but only at the newer levels.
  const Doubles onKnot = {-2.5, -2 + 1e-10, -1};
  EXPECT_THAT(reframed(config, onKnot), ElementsAre(-3, -2, 0));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] { reframed(nullptr, onKnot); }));
}

TEST_F(CoreNumerics, QuinticPassesThroughThePointsWithTheImposedEnds) {
  const Doubles t = {0.5, 0.8, 1.5, 1.9, 3, 3.3, 4};
  // Gives the derivative of the wanted order for two helices packed as six numbers, three per
  // form. Adding order * pi/2 to the angle differentiates sine and cosine; the linear part is s,
  // then 1, then 0.
  const auto helices = [](double s, int order) {
    const double c = std::cos(s + order * QelPIBY2), n = std::sin(s + order * QelPIBY2);
    const double rise = order == 0 ? s : order == 1;
    return Doubles{5 * c, 5 * n, rise, 2 * n, 3 * rise, 2 * c};
  };
  QelMathSetOfPointsNDTwoTangents points(6);
  for (const double s : t) points.AddPoint(helices(s, 0).data());
  points.SetFirstTangent(helices(t.front(), 1).data());
  points.SetLastTangent(helices(t.back(), 1).data());
  // Holds a single entry, the second derivative at the last point, so only that end is checked to
  // second order below.
  QelMathSetOfPointsND second(6);
  second.AddPoint(helices(t.back(), 2).data());
  const QelMathAttrScaleOption powers(1, 0), badPowers(1, 2);

  for (const auto& [mode, degree] : {std::pair{0, 5}, {1, 5}, {0, 7}}) {
    // The points sit on the knots. Multiplicity 3 at degree 5 and 4 at degree 7 leave the curves
    // two and three times continuously differentiable.
    const QelKnotVector knots = QelKnotVector::CreateClamped(degree, t, degree == 5 ? 3 : 4);
    // The caller owns the returned array of poles. Options or end conditions that are not accepted
    // give a null result, not an exception.
    const auto solve = [&, mode = mode](const QelMathAttrScaleOption& option, int endCondition) {
      return std::unique_ptr<QelMathPoint[]>(
          ComputeQuinticDerivativesOnPoints(factory, config, nullptr, &option, mode, &knots, false,
                                            1, endCondition, &points, &second));
    };
    EXPECT_EQ(solve(badPowers, 2), nullptr);
    EXPECT_EQ(solve(powers, 1), nullptr);
    const QelMathNurbsMultiForm curves(config, solve(powers, 2).get(), 0, knots, 3, 2);
    const auto expectMatch = [&](double s, int order, double bound) {
      for (const int form : {1, 2}) {
        EXPECT_THAT(DerivativeAt(curves, s, order, form),
                    IsNear(QelMathVector(&helices(s, order)[3 * form - 3]), bound));
      }
    };
    for (const double s : t) expectMatch(s, 0, 1e-9);
    expectMatch(t.front(), 1, 1e-9);
    expectMatch(t.back(), 1, 1e-9);
    expectMatch(t.back(), 2, 1e-9);
    if (mode == 1) {
      // 2.4 lies inside the longest gap, from 1.9 to 3, where no point guides the curve; it may
      // still stray from the helix by only 0.01.
      expectMatch(2.4, 0, 0.01);
    } else {  // the local tangent bisects the two chords
      const QelMathVector before = (points.GetPoint3D(3) - points.GetPoint3D(2)).Normalized();
      const QelMathVector after = (points.GetPoint3D(4) - points.GetPoint3D(3)).Normalized();
      EXPECT_THAT(DerivativeAt(curves, t[3], 1), IsAlong(before + after, 1e-9));
    }
  }
}

TEST_F(CoreNumerics, QuinticOnTwoPointsAnswersTheImposedEndOnlyAtTheNewerLevel) {
  QelMathSetOfPointsNDTwoTangents points(3);
  points.AddPoint(QelMathPoint(1, 1, 1));
  points.AddPoint(QelMathPoint(6, 1, 1));
  points.SetLastTangent(QelMathVector(5, 5, 0).Data());
  const QelKnotVector knots(5);
  const QelMathAttrScaleOption powers;
  const auto firstLeg = [&](QelSoftwareConfiguration* configuration) {
    const std::unique_ptr<QelMathPoint[]> poles(ComputeQuinticDerivativesOnPoints(
        factory, configuration, nullptr, &powers, 0, &knots, false, 0, 1, &points, nullptr));
    // On the unit range the first derivative is 5 times this leg. With the end tangent (5, 5, 0)
    // and the chord (5, 0, 0), the newer level starts with 2 * chord - tangent = (5, -5, 0),
    // giving the leg (1, -1, 0). Without a configuration the chord itself is used, giving (1, 0,
    // 0).
    return poles[1] - poles[0];
  };
  EXPECT_THAT(firstLeg(config), IsNear(QelMathVector(1, -1, 0), 1e-12));
  EXPECT_THAT(firstLeg(nullptr), IsNear(QelMathVector(1, 0, 0), 1e-12));
}

TEST(SepticHermite, GivesBackAPolynomial) {
  const Doubles a = {1, -2, 0.5, 3, -1, 0.25, 2, -0.75};
  const auto derivative = [&](double x, int order) {
    double sum = 0.0;
    for (int k = order; k < 8; ++k) {
      // The quotient of gamma functions is k! / (k - order)!, the factor that repeated
      // differentiation brings down.
      sum += a[k] * std::tgamma(k + 1) / std::tgamma(k - order + 1) * std::pow(x, k - order);
    }
    return sum;
  };
  Doubles found(8);
  // Value and three derivatives at 0 and again at 1.7 make eight conditions, which fix a
  // polynomial of degree 7 completely. At 0 they are the first coefficients times 1, 1, 2 and 6.
  // The result is ordered from the constant term upwards.
  ComputeSepticHermiteCoefficients(a[0], a[1], 2 * a[2], 6 * a[3], derivative(1.7, 0),
                                   derivative(1.7, 1), derivative(1.7, 2), derivative(1.7, 3), 1.7,
                                   found.data());
  EXPECT_THAT(found, Pointwise(DoubleNear(1e-11), a));
}

TEST_F(CoreNumerics, VertexSmoothingMinimisesDistancePlusEnergy) {
  constexpr double kLambda = 0.3;
  for (const int degree : {3, 2}) {
    const QelKnotVector knots = QelKnotVector::CreateClamped(degree, Doubles{2, 3, 3.5, 5, 7}, 1);
    const auto given = WavyForms(knots, 1, false);
    const int count = given.GetNumberOfCPs();
    std::vector<int> isFree(count, 1);
    // Pole 0 and one inner pole are held. Both must come back bit for bit while their neighbours
    // move.
    isFree[0] = isFree[3] = 0;
    QelMathSetOfPoints poles(given.GetControlPoints(), count);
    FrFUtiVertexSmoothing smoothing(*factory->GetTolerance(), config, &knots, 3, -1, 2);
    if (degree == 3) smoothing.SetFactorForSmoothMatrix(1, 0, 1, 0);
    smoothing.Smooth(kLambda, poles, isFree.data(), 0);

    // The function the smoothing should minimise, computed independently. For degree 3 the energy
    // is the integral of the squared second derivative. For degree 2 it is a sum of squared third
    // differences of the poles; with six poles its factor is 5 / (2 * 5) = 0.5 times lambda.
    const auto cost = [&](const QelMathSetOfPoints& p) {
      const QelMathNurbsMultiForm curve(config, p, 0, knots, 3, 1);
      double sum = Integral(knots, [&](double t) {
        return curve.EvalPoint(t).SquareDistanceTo(given.EvalPoint(t)) +
               (degree == 3 ? kLambda * DerivativeAt(curve, t, 2).SquareNorm() : 0);
      });
      for (int i = 0; degree == 2 && i + 3 < count; ++i) {
        sum += kLambda * 5 / (2 * (count - 1)) *
               ((p[i + 3] - p[i]) - 3 * (p[i + 2] - p[i + 1])).SquareNorm();
      }
      return sum;
    };
    const double least = cost(poles);
    for (int i = 0; i < count; ++i) {
      if (!isFree[i]) {
        EXPECT_EQ(poles[i], given.GetControlPoints()[i]);
        continue;
      }
      for (const double step : {-1e-3, 1e-3}) {
        // Each free pole is moved both ways along one coordinate, which changes with the index so
        // that x, y and z all get tested.
        QelMathSetOfPoints moved = poles;
        moved[i][i % 3] += step;
        EXPECT_GT(cost(moved), least) << "degree " << degree << ", pole " << i;
      }
    }
  }
}

TEST_F(CoreNumerics, DefaultSmoothingLeavesAStraightLineAlone) {
  const QelKnotVector knots = UnevenCubicKnots();
  QelMathSetOfPoints line;
  for (int rank = 1; rank <= knots.GetNumberOfControlPoints(); ++rank) {
    // Ranks count from 1. The poles are spaced by their associated parameters and not evenly,
    // because on uneven knots evenly spaced poles would make the speed vary and leave something to
    // smooth.
    line.AddPoint(QelMathPoint(900, -400, 70) +
                  knots.ParameterAssociatedToVertexRank(rank) * QelMathVector(1, 2, 3));
  }
  const int isFree[] = {0, 1, 1, 1, 1, 1, 1, 0};
  QelMathSetOfPoints poles = line;
  FrFUtiVertexSmoothing(*factory->GetTolerance(), config, &knots, 3, 0, 6)
      .Smooth(1, poles, isFree, 0);
  for (int i = 0; i < 8; ++i) EXPECT_THAT(poles[i], IsNear(line[i], 1e-8));
}

// In the rows the x values alone decide between a loop and none. At the middle of the row with 3
// and -1 the derivative of x is 3 * (0.75 - 2 + 0.75) = -1.5, so the curve runs backwards and
// crosses itself. With 1.8 and 0.2 it is 3 * (0.45 - 0.8 + 0.45) = 0.3, and only the control
// polygon crosses.
TEST_F(CoreNumerics, QualityFindsLoopsAndCollapsedBorders) {
  using Row = std::vector<QelMathPoint2D>;
  const Row arch = {{0, 0}, {0, 2}, {2, 2}, {2, 0}}, peak(4, {1, 1});
  const Row doubled = {{0, 0}, {0, 0}, {2, 2}, {2, 0}};
  const struct {
    std::vector<Row> rows;
    // -1 accepts the net and 0 refuses it. One collapsed row at the border passes, but two in
    // succession, a collapsed row alone, or coincident first poles in the rows do not.
    int verdict;
  } cases[] = {{{arch, arch}, -1},
               {{arch, {{0, 0}, {3, 2}, {-1, 2}, {2, 0}}}, 0},
               {{arch, {{0, 0}, {1.8, 2}, {0.2, 2}, {2, 0}}}, -1},  // only its polygon crosses
               {{arch, {{0, 0}, {3, 2}, {-1, 2}, {0, 0}}}, 0},
               {{peak, arch}, -1},
               {{peak, peak, arch}, 0},
               {{peak}, 0},
               {{doubled, doubled}, 0}};
  const ObjectCountCheck nothingLeft(factory);
  for (const auto& c : cases) {
    std::vector<QelMathPoint> poles;
    // The pole index runs outside and the row index inside to give the interleaved order Bezier
    // expects. The height restarts at 0 for each pole, so it equals the row's index.
    for (int pole = 0; pole < 4; ++pole) {
      for (double z = 0; const Row& row : c.rows) {
        poles.emplace_back(10 * row[pole].GetX(), 10 * row[pole].GetY(), z++);
      }
    }
    const auto multiform = Bezier(poles, c.rows.size());
    EXPECT_EQ(FrFNurbsMFQuality(factory, config, &multiform, nullptr, nullptr), c.verdict)
        << "case " << &c - cases;
  }
}

TEST_F(CoreNumerics, FormerLevelsFlattenTheTangentsOfAPeak) {
  // A row collapsed to a peak at (10, 10, 0), then an open row.
  std::vector<QelMathPoint> poles;
  for (const QelMathPoint& open : {QelMathPoint(0, 0, 1), {0, 20, 1}, {20, 20, 1}, {20, 0, 1}}) {
    poles.insert(poles.end(), {{10, 10, 0}, open});
  }
  const auto multiform = Bezier(poles, 2);
  // One level below the change, so that the former behaviour is the one selected.
  QelSoftwareConfiguration* const former =
      GetVyrSoftwareConfiguration(QelVyrVersionLevel_Blend_NoFlatnessAtPeak - 1);
  const struct {
    QelSoftwareConfiguration* configuration;
    double lift;  // of the inner tangents, to either side of the plane of the outer two
    int verdict;
    bool isFlattened;
  } cases[] = {{former, 1e-4, -1, true}, {former, 0.1, 0, false}, {config, 0.1, -1, false}};
  for (const auto& c : cases) {
    // Four vectors of three numbers, one per pole. The outer two span the plane z = 0, and the
    // inner two are lifted by equal amounts to either side of it. At the former level a lift of
    // 1e-4 is pressed into the plane, while 0.1 is too much and the net is refused unchanged.
    const Doubles peak = {1, 0, 0, 1, 1, c.lift, 1, 1, -c.lift, 0, 1, 0};
    QelMathSetOfPointsND tangents(12), second(12);
    for (int form = 0; form < 2; ++form) {
      // Both rows get the same vectors, so any difference afterwards comes from the routine
      // treating the peak differently from the open row.
      tangents.AddPoint(peak.data());
      second.AddPoint(peak.data());
    }
    EXPECT_EQ(FrFNurbsMFQuality(factory, c.configuration, &multiform, &tangents, &second),
              c.verdict);
    const Doubles flattened = {1, 0, 0, 1, 1, 0, 1, 1, 0, 0, 1, 0};
    const double* entry = tangents.GetPoint(0);
    EXPECT_THAT(Doubles(entry, entry + 12),
                Pointwise(DoubleNear(1e-15), c.isFlattened ? flattened : peak));
    entry = second.GetPoint(0);
    // Where the tangents were flattened, the second derivatives at the peak are cleared to exact
    // zeros; otherwise they must be untouched.
    EXPECT_THAT(Doubles(entry, entry + 12), c.isFlattened
                                                ? Pointwise(DoubleNear(0), Doubles(12, 0.0))
                                                : Pointwise(DoubleNear(0), peak));
    entry = tangents.GetPoint(1);  // the open row is left alone
    EXPECT_THAT(Doubles(entry, entry + 12), Pointwise(DoubleNear(0), peak));
  }
}

TEST_F(CoreNumerics, CornerWithCollinearLegsIsRefused) {
  QelNurbsSurface* sheet = sample_surfaces::Nurbs(*factory);
  EXPECT_EQ(CheckCornerNormal(factory, config, sheet), 1);
  QelFrFNurbsBipar net(config, sheet, nullptr);
  const int last = net.GetNumberOfCPsU();
  const QelMathPoint corner = net.GetOneControlPoint(last, 1);
  // Indices count from 1. The neighbour along u is reflected through the corner and becomes the
  // neighbour along v: if one is at C - d, the other goes to C + d. The two legs then lie on one
  // line, their cross product vanishes, and the corner has no normal.
  net.SetOneControlPoint(last, 2, corner + (corner - net.GetOneControlPoint(last - 1, 1)));
  EXPECT_EQ(CheckCornerNormal(factory, config, net.ConvertToNurbsSurface(factory)), 0);
}

}  // namespace
}  // namespace galvorn
