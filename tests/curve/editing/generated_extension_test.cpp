// The extension of NURBS curves on many generated ones: degrees 2 to 5 on uneven knots, poles a
// walk far from the origin, a third of them rational, extended at one end or both, in place or into
// a new curve. The extension is judged against the curve's own end polynomial, continued here by de
// Boor's algorithm past the end span, and its arc length against Gauss-Legendre quadrature of the
// result's speed.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "galvorn/curve/editing/extrapolation.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/curve_checks.h"
#include "support/geometry_fixture.h"
#include "support/random.h"

namespace galvorn {
namespace {

/// A clamped spline as its flat knots, its poles and its weights (all 1 when polynomial).
struct FlatSpline {
  int degree;
  std::vector<double> knots;
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;

  /// The polynomial of the first (start) or the last span, at any t: de Boor's algorithm on the
  /// homogeneous poles of that span.
  QelMathPoint SpanPolynomial(bool last, double t) const {
    const int n = static_cast<int>(poles.size()) - 1;
    const int k = last ? n : degree;  // knots[k] <= t < knots[k + 1] inside the span
    std::vector<std::array<double, 4>> d(degree + 1);
    for (int j = 0; j <= degree; ++j) {
      const QelMathPoint& p = poles[j + k - degree];
      const double w = weights[j + k - degree];
      d[j] = {p.GetX() * w, p.GetY() * w, p.GetZ() * w, w};
    }
    for (int r = 1; r <= degree; ++r) {
      for (int j = degree; j >= r; --j) {
        const double low = knots[j + k - degree], high = knots[j + 1 + k - r];
        const double alpha = (t - low) / (high - low);
        for (int c = 0; c < 4; ++c) d[j][c] = (1 - alpha) * d[j - 1][c] + alpha * d[j][c];
      }
    }
    return {d[degree][0] / d[degree][3], d[degree][1] / d[degree][3], d[degree][2] / d[degree][3]};
  }
};

class GeneratedExtensionTest : public GeometryTest {
 protected:
  FlatSpline MakeSpline(test::Random& random) const {
    FlatSpline spline;
    spline.degree = random.Integer(2, 5);
    std::vector<double> distinct = {random.Real(-3, 3)};
    const int arcs = random.Integer(1, 4);
    for (int k = 0; k < arcs; ++k) distinct.push_back(distinct.back() + random.Real(0.4, 2));
    spline.knots.assign(spline.degree + 1, distinct.front());
    spline.knots.insert(spline.knots.end(), distinct.begin() + 1, distinct.end() - 1);
    spline.knots.insert(spline.knots.end(), spline.degree + 1, distinct.back());
    const bool rational = random.Integer(0, 2) == 0;
    spline.poles = {random.Point(300)};
    for (int i = 1; i < spline.degree + arcs; ++i) {
      spline.poles.push_back(spline.poles.back() + QelMathVector(4, 0, 0) + random.Vector(3));
    }
    for (std::size_t i = 0; i < spline.poles.size(); ++i) {
      spline.weights.push_back(rational ? random.Real(0.6, 1.5) : 1.0);
    }
    return spline;
  }

  QelNurbsCurve* Make(const FlatSpline& spline) const {
    const QelKnotVector knots =
        QelKnotVector::CreateFromFlatKnots(spline.degree, std::span<const double>(spline.knots));
    const bool rational = spline.weights != std::vector<double>(spline.weights.size(), 1.0);
    return factory->CreateNurbsCurve(knots, rational, std::span<const QelMathPoint>(spline.poles),
                                     rational ? spline.weights.data() : nullptr);
  }
};

TEST_F(GeneratedExtensionTest, AnExtensionContinuesTheEndPolynomialByTheLengthAsked) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const FlatSpline spline = MakeSpline(random);
    QelNurbsCurve* curve = Make(spline);
    const QelCrvLimits former = curve->GetLimits();
    const double low = former.GetLowValue(), high = former.GetHighValue();
    const QelCurveSide side = seed % 2 ? QelCurveSideEnd : QelCurveSideStart;
    const bool both = seed % 3 == 0, intoNew = seed % 4 == 0;
    const double length = random.Real(0.5, 15);
    const QelCrvParam end(side == QelCurveSideEnd ? high : low, curve->GetParamReference());
    const std::unique_ptr<QelFrFExtrapolNurbsCrv> extension(
        CreateFrFExtrapolNurbsCrv(factory, config, curve, &end, side, length));
    ASSERT_TRUE(extension);
    EXPECT_EQ(extension->GetResult(), nullptr);  // before a run
    if (both) extension->SetBothSides();
    if (intoNew) extension->SetCreateNewCurve();
    extension->Run();
    const QelNurbsCurve* result = extension->GetResult();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result == curve, !intoNew);
    if (intoNew) {
      EXPECT_EQ(curve->GetLimits().GetLowValue(), low);
      EXPECT_EQ(curve->GetLimits().GetHighValue(), high);
    }
    const QelCrvLimits grown = result->GetLimits();
    const double resolution = factory->GetResolution();
    // The curve as it was, at its own parameters.
    const QelNurbsCurve* copy = Make(spline);
    for (int k = 0; k <= 20; ++k) {
      const double t = low + (high - low) * k / 20;
      EXPECT_LT(result->EvalPoint(QelCrvParam(t, result->GetParamReference()))
                    .DistanceTo(copy->EvalPoint(QelCrvParam(t, copy->GetParamReference()))),
                1e-9 * 300)
          << "t " << t;
    }
    // Each extended end: on the end polynomial, and as long as asked, or shorter when rational.
    for (const bool atEnd : {false, true}) {
      const bool extended = both || atEnd == (side == QelCurveSideEnd);
      const double from = atEnd ? high : low,
                   to = atEnd ? grown.GetHighValue() : grown.GetLowValue();
      if (!extended) {
        EXPECT_EQ(to, from) << (atEnd ? "end" : "start");
        continue;
      }
      ASSERT_NE(to, from) << (atEnd ? "end" : "start");
      for (int k = 1; k <= 10; ++k) {
        const double t = from + (to - from) * k / 10;
        EXPECT_LT(result->EvalPoint(QelCrvParam(t, result->GetParamReference()))
                      .DistanceTo(spline.SpanPolynomial(atEnd, t)),
                  1e-9 * 300)
            << (atEnd ? "end" : "start") << " t " << t;
      }
      const double kept = GaussLegendreLength(*result, from, to);
      // The cut lands within the resolution of an end or a knot when it is that near.
      if (result->IsRational()) {
        EXPECT_LE(kept, length + resolution) << (atEnd ? "end" : "start");
      } else {
        EXPECT_NEAR(kept, length, resolution) << (atEnd ? "end" : "start");
      }
    }
  }
}

}  // namespace
}  // namespace galvorn
