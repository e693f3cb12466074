/*
 * Checks the Hermite interpolation engine against two polynomials whose derivatives are known
 * exactly. Samples of value, first and second derivative go in, and evaluation must return the
 * same polynomials, through the engine's stored samples or through a single segment given by its
 * end conditions. Six end conditions fix a quintic and four a cubic, so the results must agree to
 * rounding.
 */
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/fitting/hermite_interpolation.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

/// Two components: a quintic and a cubic of t, with their derivatives of order 0 to 3.
double Component(int component, int order, double t) {
  if (component == 0) {
    const double c[] = {1.5, -2, 0.5, 3, -0.7, 0.2};
    double value = 0;
    // Powers below the order vanish. The factor is k (k - 1) ... over `order` terms: for order 2
    // and k = 3 it is 3 * 2 = 6, so 3 t^3 gives 18 t.
    for (int k = order; k <= 5; ++k) {
      double factor = 1;
      for (int j = 0; j < order; ++j) factor *= k - j;
      value += c[k] * factor * std::pow(t, k - order);
    }
    return value;
  }
  // Indexed by the order, which must therefore stay within 0 to 3.
  const double cubic[] = {-1 + 2 * t - t * t * t, 2 - 3 * t * t, -6 * t, -6};
  return cubic[order];
}

void AddSamples(QelInterpolate& engine, const std::vector<double>& params) {
  for (const double t : params) {
    const double values[] = {Component(0, 0, t), Component(1, 0, t)};
    const double first[] = {Component(0, 1, t), Component(1, 1, t)};
    const double second[] = {Component(0, 2, t), Component(1, 2, t)};
    engine.AddSample(t, values, first, second);
  }
}

TEST(HermiteInterpolation, QuinticReproducesAQuinticAndItsDerivatives) {
  std::unique_ptr<QelInterpolate> engine(CreateQelInterpolate(1, 6, 2, 1));
  for (const std::vector<double>& params :
       {std::vector<double>{-1, -0.2, 0.3, 1.4, 2}, std::vector<double>{0.1, 0.9, 1.7}}) {
    AddSamples(*engine, params);
    // Runs 0.3 past both ends, where the end segments must extend as the same polynomial.
    for (double t = params.front() - 0.3; t <= params.back() + 0.3; t += 0.05) {
      for (int order = 0; order <= 3; ++order) {
        double out[2] = {};
        engine->Eval(t, 0, 2, order, out);
        EXPECT_NEAR(out[0], Component(0, order, t), 1e-9) << "order " << order << " at " << t;
        EXPECT_NEAR(out[1], Component(1, order, t), 1e-9) << "order " << order << " at " << t;
      }
    }
    // Empties the engine, so that the next list, which starts at 0.1, does not follow samples that
    // ended at 2.
    EXPECT_EQ(engine->Reset(), 0);
  }

  // A range of components beyond the engine's is refused, an empty one writes nothing.
  AddSamples(*engine, {0, 1});
  // The value 7 marks entries that nothing has written.
  double out[3] = {7, 7, 7};
  EXPECT_TRUE(RaisesCode<QelMathInputError>(0x20008, [&] { engine->Eval(0.5, 0, 3, 0, out); }));
  EXPECT_TRUE(RaisesCode<QelMathInputError>(0x20008, [&] { engine->Eval(0.5, -1, 1, 0, out); }));
  // Starting at 2, just past the last component, is accepted because the count is 0.
  engine->Eval(0.5, 2, 0, 0, out);
  EXPECT_EQ(out[0], 7);
}

TEST(HermiteInterpolation, SegmentsWorkAtTheirOwnDegreeOnEitherEngine) {
  for (const int quintic : {0, 1}) {
    SCOPED_TRACE(quintic ? "quintic engine" : "cubic engine");
    std::unique_ptr<QelInterpolate> engine(CreateQelInterpolate(4, 6, 2, quintic));
    // Segment functions take the offset from the start of the segment: 0.5 on [0.4, 1.7] is the
    // parameter 0.9.
    const double t0 = 0.4, h = 1.3;
    double p0[2], d0[2], s0[2], p1[2], d1[2], s1[2];
    for (int c = 0; c < 2; ++c) {
      p0[c] = Component(c, 0, t0), d0[c] = Component(c, 1, t0), s0[c] = Component(c, 2, t0);
      p1[c] = Component(c, 0, t0 + h), d1[c] = Component(c, 1, t0 + h);
      s1[c] = Component(c, 2, t0 + h);
    }
    for (int order = 0; order <= 3; ++order) {
      double out[2] = {7, 7};
      engine->EvalQuinticSegment(0.5, h, p0, d0, s0, p1, d1, s1, order, out);
      EXPECT_NEAR(out[0], Component(0, order, t0 + 0.5), 1e-9) << order;
      // Checked on component 1, the cubic; four end conditions cannot reproduce the quintic of
      // component 0.
      engine->EvalCubicSegment(0.5, h, p0, d0, p1, d1, order, out, 1, 2);
      EXPECT_NEAR(out[1], Component(1, order, t0 + 0.5), 1e-9) << order;
    }
    double untouched[2] = {7, 7};
    // Order 4 leaves the output as it was rather than writing a zero derivative.
    engine->EvalCubicSegment(0.5, h, p0, d0, p1, d1, 4, untouched);
    EXPECT_EQ(untouched[0], 7);
  }
}

}  // namespace
}  // namespace galvorn
