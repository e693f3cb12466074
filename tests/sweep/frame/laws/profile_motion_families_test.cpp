// The motion of a profile that slides on a curve while its frame moves along a straight spine, on
// the generated curve families: uneven knots, rational, reversed, far from the origin, at sizes
// 1e-3 to 1e3.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/curve/fitting/hermite_interpolation.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/matrix_3x3.h"
#include "galvorn/sweep/frame/profile_motion.h"
#include "support/families.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using ProfileMotionFamiliesTest = GeometryTest;

/// The parameter of the curve where its coordinate along d from `origin` is `tau`: the family
/// curves run forward along their own x, so the coordinate rises along the curve (or falls, when
/// reversed) and bisection finds the one root.
double Crossing(const QelCurve& curve, const QelMathPoint& origin, const QelMathVector& d,
                double tau) {
  const QelCrvLimits limits = curve.GetLimits();
  double low = limits.GetLowValue(), high = limits.GetHighValue();
  const auto f = [&](double t) {
    return (curve.EvalPoint(curve.CreateParam(t)) - origin).Dot(d) - tau;
  };
  const bool rising = f(high) > f(low);
  for (int k = 0; k < 200 && low < high; ++k) {
    const double middle = 0.5 * (low + high);
    if ((f(middle) < 0) == rising) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return 0.5 * (low + high);
}

// The frame of a straight spine along the family's own x axis d stays [d n b] (n and b its y and
// z), so the profile, the line through the family's origin along n, is only carried: at spine
// parameter tau it is P0 + tau d + s n + a1 b, free to slide (s) and to rise along b (a1), and it
// touches the curve where the curve's coordinate along d is tau. The tracked point P0 then moves
// along the graph of the curve's height over d: at tau, height z(tau), speed d + z' b,
// acceleration z'' b, with z' = C'.b / C'.d and z'' = (C''.b C'.d - C'.b C''.d) / (C'.d)^3.
TEST_F(ProfileMotionFamiliesTest, AProfileSlidingOnACurveFollowsItsGraph) {
  for (const test::FamilyRow& row : test::FamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactory* model = VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row));
    const QelNurbsCurve* curve = test::FamilyCurve(*model, row);
    const QelMathPoint p0 = row.Origin();
    const QelMathVector d = row.Turn(QelMathVector(1, 0, 0)), n = row.Turn(QelMathVector(0, 1, 0)),
                        b = row.Turn(QelMathVector(0, 0, 1));
    const double s = row.size;

    std::unique_ptr<QelAnalyzeProfileMotionInFrame> analyser(
        CreateQelAnalyzeProfileMotionInFrame());
    analyser->SetProfile(model->CreateLine(p0, n), p0, 1, 0.0, 0, 0.0);
    analyser->SetTrackedPoints(p0, p0 + n * s, p0 + n * (2 * s));
    analyser->SetFirstSupportCurve(const_cast<QelNurbsCurve*>(curve));
    analyser->RemoveSecondSupport();
    ASSERT_EQ(analyser->SetFreedoms(1, 0, 0), 1);

    // The range of the curve's coordinates along d, less a tenth at each end.
    const QelCrvLimits limits = curve->GetLimits();
    const double a = (curve->EvalPoint(limits.GetLow()) - p0).Dot(d);
    const double z = (curve->EvalPoint(limits.GetHigh()) - p0).Dot(d);
    const double from = std::min(a, z) + 0.1 * std::abs(z - a);
    const double to = std::max(a, z) - 0.1 * std::abs(z - a);
    const double start = from + 0.37 * (to - from);
    const double t0 = Crossing(*curve, p0, d, start);
    const QelMathVector offset = curve->EvalPoint(curve->CreateParam(t0)) - p0;
    // Off the solution by a hundredth of the model's size, as a caller's guess is.
    const double unknowns[3] = {offset.Dot(n) + 0.01 * s, t0, offset.Dot(b) - 0.01 * s};

    const std::unique_ptr<QelInterpolate> engine(CreateQelInterpolate(101, 27, 9, 1));
    const std::unique_ptr<QelAnalyzeProfileMotionAlongMF> march(
        CreateQelAnalyzeProfileMotionAlongMF(analyser.get(), engine.get()));
    march->SetSpine(model->CreateLine(p0, d), b);
    march->SetParameterRange(start, from, to);
    march->SetInitialUnknowns(unknowns);
    march->SetInitialFrame(p0, QelMath3x3Matrix(d, n, b));
    march->SetTranslations(b, nullptr);
    ASSERT_EQ(march->Run(), 1);

    const double reach = QelMathVector(p0).Norm() + 20 * s;
    double worstPoint = 0, worstSpeed = 0, worstAcceleration = 0;
    for (int k = 0; k <= 100; ++k) {
      const double tau = from + (to - from) * k / 100;
      double values[9], velocities[9], accelerations[9];
      engine->Eval(tau, 0, 9, 0, values);
      engine->Eval(tau, 0, 9, 1, velocities);
      engine->Eval(tau, 0, 9, 2, accelerations);
      const double t = Crossing(*curve, p0, d, tau);
      QelMathVector c1, c2;
      const QelCrvParam at = curve->CreateParam(t);
      c1 = curve->EvalFirstDeriv(at);
      c2 = curve->EvalSecondDeriv(at);
      const double height = (curve->EvalPoint(at) - p0).Dot(b);
      const double slope = c1.Dot(b) / c1.Dot(d);
      const double bend = (c2.Dot(b) * c1.Dot(d) - c1.Dot(b) * c2.Dot(d)) / std::pow(c1.Dot(d), 3);
      for (int p = 0; p < 3; ++p) {
        const QelMathPoint position(values[3 * p], values[3 * p + 1], values[3 * p + 2]);
        const QelMathPoint expected = p0 + d * tau + n * (p * s) + b * height;
        worstPoint = std::max(worstPoint, position.DistanceTo(expected));
        const QelMathVector velocity(velocities[3 * p], velocities[3 * p + 1],
                                     velocities[3 * p + 2]);
        worstSpeed =
            std::max(worstSpeed, (velocity - (d + b * slope)).Norm() / (1 + std::abs(slope)));
        const QelMathVector acceleration(accelerations[3 * p], accelerations[3 * p + 1],
                                         accelerations[3 * p + 2]);
        worstAcceleration = std::max(
            worstAcceleration, (acceleration - b * bend).Norm() * s / (1 + std::abs(bend) * s));
      }
    }
    // The Newton steps stop once the squared residual is below 1e-20; beyond that the rounding of
    // coordinates as far out as the model lies.
    EXPECT_LT(worstPoint, 1e-10 + 1e-13 * reach);
    EXPECT_LT(worstSpeed, 1e-8);
    EXPECT_LT(worstAcceleration, 1e-7);
    QelCloseVyrContainer(model);
  }
}

}  // namespace
}  // namespace galvorn
