#pragma once

// Curves that coincide over a stretch, for the tests of the merge of two curves into an edge curve
// and of the intersection of edge curves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/random.h"

namespace galvorn::test {

/// A space cubic of 7 poles on uneven knots far from the origin, and the sheet it sweeps along a
/// direction: a bicubic by linear, whose rows u are the poles of the curve moved.
struct CurveOnSheet {
  QelNurbsCurve* curve;  ///< the cubic moved by `lift` along the sweep
  const QelNurbsSurface* sheet;
  const QelPCurve* onSheet;  ///< the same points, in another parameter
  double lift;
};

inline CurveOnSheet GeneratedCurveOnSheet(QelGeoFactory& factory, Random& random) {
  std::vector<double> knots = {0};
  for (int k = 0; k < 4; ++k) knots.push_back(knots.back() + random.Real(0.5, 2));
  const QelKnotVector along = QelKnotVector::CreateClamped(3, knots, 1);
  const QelMathAxis axis = random.Axis(300);
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < 7; ++i)
    poles.push_back(axis.EvalPoint(6.0 * i, 4 * std::sin(i), random.Real(-3, 3)));
  const QelMathVector sweep = axis.GetThirdDirection() * 5 + random.Vector(2);
  QelMathGridOfPoints grid(7, 2);
  for (int i = 0; i < 7; ++i) {
    grid(i, 0) = poles[i];
    grid(i, 1) = poles[i] + sweep;
  }
  CurveOnSheet input;
  input.sheet =
      factory.CreateNurbsSurface(along, QelKnotVector::CreateOneArc(1, 0, 1), false, grid);
  input.lift = random.Real(0.1, 0.9);
  for (QelMathPoint& pole : poles) pole = pole + sweep * input.lift;
  input.curve = factory.CreateNurbsCurve(along, false, poles);
  // u(s) = a cubic from 0 to the last knot over [0, 1] whose speed stays positive.
  const double end = knots.back();
  const double bend = random.Real(-0.6, 0.6);
  std::vector<double> uv;
  for (int i = 0; i < 4; ++i) {
    const double share = i / 3.0 + (i == 1 ? bend / 3 : i == 2 ? -bend / 3 : 0);
    uv.push_back(share * end);
    uv.push_back(input.lift);
  }
  input.onSheet = factory.CreatePNurbs(QelKnotVector::CreateOneArc(3, 0, 1), false, uv.data(),
                                       nullptr, input.sheet);
  return input;
}

/// How a curve beside its copy on a sheet is drawn.
struct BesideShape {
  bool rational;
  bool reversed;  ///< the p-curve runs against the curve
  double size;    ///< of the poles and their distance from the origin, 300 times it
};

/// A space curve, and the p-curve of its points moved `apart` aside, on the sheet it sweeps.
struct CurveBeside {
  const QelNurbsCurve* curve;
  const QelPCurve* onSheet;
};

/// A curve of degree 3 or 5 on 1 to 5 uneven arcs, the sheet that it sweeps along a direction (the
/// curve at v = 0, with its weights), the p-curve of the iso-curve of that sheet at an inner v in a
/// parameter that bends, and the curve moved onto that iso-curve and `apart` aside, in a random
/// direction: each point of the curve lies within `apart` of the p-curve.
inline CurveBeside GeneratedCurveBeside(QelGeoFactory& factory, Random& random,
                                        const BesideShape& shape, double apart) {
  const int degree = random.Integer(0, 1) ? 5 : 3;
  const int arcs = random.Integer(1, 5);
  std::vector<double> knots = {0};
  for (int k = 0; k < arcs; ++k) knots.push_back(knots.back() + random.Real(0.3, 3));
  const QelKnotVector along = QelKnotVector::CreateClamped(degree, knots, 1);
  const QelMathAxis axis = random.Axis(300 * shape.size);
  const int count = arcs + degree;
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  for (int i = 0; i < count; ++i) {
    poles.push_back(axis.EvalPoint(shape.size * 6 * i, shape.size * 4 * std::sin(1.3 * i),
                                   shape.size * random.Real(-3, 3)));
    weights.push_back(shape.rational ? random.Real(0.6, 1.6) : 1);
  }
  const QelMathVector sweep = (axis.GetThirdDirection() * 5 + random.Vector(2)) * shape.size;
  QelMathGridOfPoints grid(count, 2);
  std::vector<double> sheetWeights;
  for (int i = 0; i < count; ++i) {
    grid(i, 0) = poles[i];
    grid(i, 1) = poles[i] + sweep;
    sheetWeights.insert(sheetWeights.end(), {weights[i], weights[i]});
  }
  const QelNurbsSurface* sheet =
      factory.CreateNurbsSurface(along, QelKnotVector::CreateOneArc(1, 0, 1), shape.rational, grid,
                                 shape.rational ? sheetWeights.data() : nullptr);
  const double lift = random.Real(0.1, 0.9);
  QelMathVector aside = random.Vector(1);
  aside.Normalize();
  for (QelMathPoint& pole : poles) pole = pole + sweep * lift + aside * apart;
  CurveBeside input;
  input.curve = factory.CreateNurbsCurve(along, shape.rational, poles,
                                         shape.rational ? weights.data() : nullptr);
  // u(s) a cubic over the knots, either way, whose speed stays positive.
  const double bend = random.Real(-0.6, 0.6);
  std::vector<double> uv;
  for (int i = 0; i < 4; ++i) {
    const double share = i / 3.0 + (i == 1 ? bend / 3 : i == 2 ? -bend / 3 : 0);
    uv.push_back((shape.reversed ? 1 - share : share) * knots.back());
    uv.push_back(lift);
  }
  input.onSheet = factory.CreatePNurbs(QelKnotVector::CreateOneArc(3, 0, random.Real(0.5, 3)),
                                       false, uv.data(), nullptr, sheet);
  return input;
}

/// A curve beside a p-curve within a tolerance, by seed, with that tolerance.
struct BesideCase {
  CurveBeside input;
  double tolerance;
};

/// Plain or rational, either way round, at the origin's size or a thousand times it, within
/// tolerances of 1e-6 to 10, up to 0.9 tolerance apart (nothing at every seventh seed).
inline BesideCase GeneratedBesideCase(QelGeoFactory& factory, int seed) {
  constexpr double kTolerances[] = {1e-6, 1e-4, 1e-2, 1, 10};
  Random random(seed);
  const BesideShape shape = {seed % 2 == 1, seed / 2 % 2 == 1, seed / 4 % 2 ? 1e3 : 1};
  const double tolerance = kTolerances[seed % 5];
  const double apart = seed % 7 == 0 ? 0 : random.Real(0, 0.9) * tolerance;
  return {GeneratedCurveBeside(factory, random, shape, apart), tolerance};
}

/// How far the curves of a merged curve lie apart, and how far the map misses the feet of the
/// first on the second, at 400 of its parameters: each foot a root of (C1(t) - C2(s)) . C2'(s)
/// found by Newton's steps from the parameter the map gives, within the second curve's limits.
struct MapMeasure {
  double farthest = 0;
  double offTheFeet = 0;
};

inline MapMeasure MeasuredMap(const QelEdgeCurve& merged, const QelCurve& first,
                              const QelCurve& second) {
  MapMeasure measure;
  const QelCrvLimits& limits = second.GetLimits();
  for (int k = 0; k <= 400; ++k) {
    const QelCrvParam t(k / 400.0, merged.GetLimits());
    const QelMathPoint point = first.EvalPoint(t);
    const QelCrvParam mapped = merged.ConvertParam(t, &merged, &second);
    measure.farthest = std::max(measure.farthest, second.EvalPoint(mapped).DistanceTo(point));
    double s = mapped.GetParam();
    for (int step = 0; step < 30; ++step) {
      const QelCrvParam at = second.CreateParam(s);
      const QelMathVector d1 = second.EvalFirstDeriv(at), d2 = second.EvalSecondDeriv(at);
      const QelMathVector apart = point - second.EvalPoint(at);
      const double next = std::clamp(s + apart.Dot(d1) / (d1.SquareNorm() - apart.Dot(d2)),
                                     limits.GetLowValue(), limits.GetHighValue());
      if (next == s) break;
      s = next;
    }
    measure.offTheFeet =
        std::max(measure.offTheFeet,
                 second.EvalPoint(second.CreateParam(s)).DistanceTo(second.EvalPoint(mapped)));
  }
  return measure;
}

/// Whether an end of a merged curve lies at an end of the limits of its first curve, or maps to an
/// end of those of its second, within a billionth of their ranges.
inline bool IsAnEndOfEither(const QelEdgeCurve& merged, const QelCurve& first,
                            const QelCurve& second, const QelCrvParam& end) {
  const auto isEnd = [](const QelCrvLimits& limits, double t) {
    const double near = 1e-9 * (limits.GetHighValue() - limits.GetLowValue());
    return std::abs(t - limits.GetLowValue()) <= near ||
           std::abs(t - limits.GetHighValue()) <= near;
  };
  return isEnd(first.GetLimits(), end.GetParam()) ||
         isEnd(second.GetLimits(), merged.ConvertParam(end, &merged, &second).GetParam());
}

/// Two segments that turn by 0.3 radians, and a quadratic that rounds their corner within three
/// resolutions. Inside the corner the foot on the segments jumps from one to the other.
struct RoundedCorner {
  const QelNurbsCurve* corner;
  const QelNurbsCurve* rounded;
};

inline RoundedCorner GeneratedRoundedCorner(QelGeoFactory& factory) {
  const QelMathPoint a(3, -2, 1), b(13, -1, 1);
  const QelMathVector first = b - a;
  const QelMathVector second =
      QelMathVector(first.GetX() * std::cos(0.3) - first.GetY() * std::sin(0.3),
                    first.GetX() * std::sin(0.3) + first.GetY() * std::cos(0.3), 0.5);
  const QelMathPoint c = b + second;
  return {
      factory.CreateNurbsCurve(QelKnotVector::CreateClamped(1, std::vector<double>{0, 1, 2.5}, 1),
                               false, std::vector<QelMathPoint>{a, b, c}),
      factory.CreateNurbsCurve(
          QelKnotVector::CreateClamped(2, std::vector<double>{0, 0.4, 1}, 1), false,
          std::vector<QelMathPoint>{a, b - first * 0.002, b + second * 0.002, c})};
}

/// A segment far from the origin, and a cubic over it that stands still at its middle: the map
/// between their parameters turns vertical there, and between its samples it pairs points that lie
/// some hundredths of the resolution apart, where the feet that it samples lie on the segment.
struct StillOverSegment {
  const QelNurbsCurve* segment;
  const QelNurbsCurve* still;
};

inline StillOverSegment GeneratedStillOverSegment(QelGeoFactory& factory, Random& random) {
  const QelMathPoint start = random.Point(300);
  const QelMathPoint end = start + random.Vector(10);
  const QelNurbsCurve* segment =
      factory.CreateNurbsCurve(QelKnotVector::CreateOneArc(1, 0, random.Real(1, 5)), false,
                               std::vector<QelMathPoint>{start, end});
  // x(s) = 3 s (1 - s)^2 + s^3 along it, whose speed 12 (s - 1/2)^2 vanishes at s = 1/2.
  const QelNurbsCurve* still =
      factory.CreateNurbsCurve(QelKnotVector::CreateOneArc(3, 0, random.Real(1, 5)), false,
                               std::vector<QelMathPoint>{start, end, start, end});
  return {segment, still};
}

/// A segment far from the origin, and a quintic copy whose parameter runs along it as
/// x(s) = s + d w(s), w(s) = s (1 - s) (s - 0.2) (s - 0.5) (s - 0.8): the affine map between them
/// holds at the ends, at the fifth, the middle and four fifths, and pairs points that lie up to
/// `apart` from each other between those, where the curves themselves coincide.
struct WobblingCopy {
  const QelNurbsCurve* segment;
  const QelNurbsCurve* copy;
};

inline WobblingCopy GeneratedWobblingCopy(QelGeoFactory& factory, Random& random, double apart) {
  // The power coefficients of w, lowest first.
  std::vector<double> w = {1};
  for (const auto& [constant, linear] :
       std::vector<std::pair<double, double>>{{0, 1}, {1, -1}, {-0.2, 1}, {-0.5, 1}, {-0.8, 1}}) {
    std::vector<double> product(w.size() + 1, 0);
    for (std::size_t k = 0; k < w.size(); ++k) {
      product[k] += constant * w[k];
      product[k + 1] += linear * w[k];
    }
    w = product;
  }
  double top = 0;
  for (int k = 0; k <= 4000; ++k) {
    double value = 0;
    for (std::size_t i = w.size(); i-- > 0;) value = value * (k / 4000.0) + w[i];
    top = std::max(top, std::abs(value));
  }
  const QelMathPoint start = random.Point(300);
  QelMathVector along = random.Vector(1);
  along.Normalize();
  along = along * random.Real(5, 12);  // long enough that x stays monotone
  const double d = apart / (top * along.Norm());
  // x in power form, then its Bernstein coefficients b_i = sum over k <= i of C(i, k) / C(5, k)
  // a_k.
  std::vector<double> x = w;
  for (double& a : x) a *= d;
  x[1] += 1;
  const auto choose = [](int n, int k) {
    double c = 1;
    for (int j = 1; j <= k; ++j) c = c * (n - k + j) / j;
    return c;
  };
  std::vector<QelMathPoint> poles;
  for (int i = 0; i <= 5; ++i) {
    double b = 0;
    for (int k = 0; k <= i; ++k) b += choose(i, k) / choose(5, k) * x[k];
    poles.push_back(start + along * b);
  }
  return {
      factory.CreateNurbsCurve(QelKnotVector::CreateOneArc(1, 0, random.Real(1, 5)), false,
                               std::vector<QelMathPoint>{start, start + along}),
      factory.CreateNurbsCurve(QelKnotVector::CreateOneArc(5, 0, random.Real(1, 5)), false, poles)};
}

/// A cubic with a pole ten infinite lengths from the origin.
inline const QelNurbsCurve* CurvePastTheModel(QelGeoFactory& factory) {
  const double infinite = factory.GetInfiniteLength();
  return factory.CreateNurbsCurve(
      QelKnotVector::CreateOneArc(3, 0, 1), false,
      std::vector<QelMathPoint>{QelMathPoint(1, 2, 3), QelMathPoint(4, 5, 6),
                                QelMathPoint(10 * infinite, 0, 0), QelMathPoint(7, 8, 9)});
}

/// The farthest that the two curves of a merged curve lie apart at 2000 of its parameters.
inline double Farthest(const QelEdgeCurve& merged, const QelCurve& first, const QelCurve& second) {
  double farthest = 0;
  for (int k = 0; k <= 2000; ++k) {
    const QelCrvParam t(k / 2000.0, merged.GetLimits());
    farthest = std::max(
        farthest,
        second.EvalPoint(merged.ConvertParam(t, &merged, &second)).DistanceTo(first.EvalPoint(t)));
  }
  return farthest;
}

/// Expects a run to refuse a curve that reaches past the factory's infinite length of 1e12, named.
template <class Run>
void ExpectRefusedPastTheModel(const char* curve, Run run) {
  try {
    run();
    ADD_FAILURE() << "taken";
  } catch (const QelError& error) {
    EXPECT_EQ(error.GetId(), 0x20008u);
    EXPECT_EQ(std::string(error.GetParameter(1)), curve);
    EXPECT_NE(std::string(error.GetParameter(2)).find("past the infinite length 1e+12"),
              std::string::npos)
        << error.GetParameter(2);
  }
}

/// The offset along the second curve of a merged curve between the point that an end of it maps to
/// and the point of the first curve there: nothing when the one is the foot of the other.
inline double OffsetAlongAtEnd(const QelEdgeCurve& merged, const QelCurve& first,
                               const QelCurve& second, const QelCrvParam& end) {
  const QelCrvParam on = merged.ConvertParam(end, &merged, &second);
  QelMathVector tangent = second.EvalFirstDeriv(on);
  tangent.Normalize();
  return (first.EvalPoint(end) - second.EvalPoint(on)).Dot(tangent);
}

/// Expects a setter of the tolerance of a merge to refuse what is negative, not finite or beyond
/// the factory's infinite length, naming it with its value and bounds, and to take 0 and that
/// length.
template <class SetTolerance>
void ExpectTolerancesPastTheModelRefused(const QelGeoFactory& factory, SetTolerance setTolerance) {
  const double infinite = factory.GetInfiniteLength();
  for (const double tolerance :
       {std::nan(""), HUGE_VAL, -HUGE_VAL, -1e-9, 1.001 * infinite, 1e300}) {
    SCOPED_TRACE(testing::Message() << "tolerance " << tolerance);
    try {
      setTolerance(tolerance);
      ADD_FAILURE() << "taken";
    } catch (const QelError& error) {
      EXPECT_EQ(error.GetId(), 0x20008u);
      EXPECT_EQ(std::string(error.GetParameter(1)), "tolerance");
      EXPECT_NE(std::string(error.GetParameter(2)).find("between 0 and 1e+12"), std::string::npos)
          << error.GetParameter(2);
    }
  }
}

}  // namespace galvorn::test
