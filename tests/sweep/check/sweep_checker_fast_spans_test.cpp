// The sweep checker's figures where the result varies fast: a border that bends off its guide
// within a few crowded knot spans, and a pipe of many short spans each with a peak of its own. The
// truth is measured from the geometry alone: the platform's nearest points on the surface, or the
// distance from the axis, densely on every span and climbed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/check/sweep_checker.h"
#include "support/curve_checks.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

/// The Greville abscissae of the clamped vector of that degree with those inner knots on [0, 1].
std::vector<double> Greville(int degree, const std::vector<double>& inner) {
  std::vector<double> flat(degree + 1, 0.0);
  flat.insert(flat.end(), inner.begin(), inner.end());
  flat.insert(flat.end(), degree + 1, 1.0);
  std::vector<double> abscissae;
  for (std::size_t i = 0; i + degree + 1 < flat.size(); ++i) {
    double sum = 0;
    for (int k = 1; k <= degree; ++k) sum += flat[i + k];
    abscissae.push_back(sum / degree);
  }
  return abscissae;
}

/// Rising parameters with `steps` even steps in each span between the rising `ends`.
std::vector<double> EverySpan(const std::vector<double>& ends, int steps) {
  std::vector<double> params;
  for (std::size_t s = 0; s + 1 < ends.size(); ++s)
    for (int i = 0; i < steps; ++i) params.push_back(ends[s] + (ends[s + 1] - ends[s]) * i / steps);
  params.push_back(ends.back());
  return params;
}

/// The guide deviation and pipe radius that the newest checker tells.
class SweepCheckerFastSpansTest : public GeometryTest {
 protected:
  /// What the checker tells of guide 0 over one surface, without profile: its distance, or with
  /// `radius` the deviation from that radius about it.
  double Told(QelFrFCompositeCurve* guide, QelSurface* surface,
              QelFrFRadiusAboutGuide* radius = nullptr) {
    int orientation = 1;
    QelFrFSweepChecker checker(factory, 1, &guide, 1, &surface, &orientation, config);
    if (radius != nullptr) checker.SetRadiusAboutGuide(0, radius);
    checker.ActivateGuideMaxDeviation(1);
    checker.Run();
    QelTransitionDeviationResult deviation;
    QelTransitionPositionResult position;
    checker.GetMaxDevOnGuide(0, 0, deviation, position);
    for (QelPoint* point : position.points)
      if (point != nullptr) factory->Remove(point);
    return deviation.distance;
  }
};

/// A guide along a flat bicubic-by-linear strip whose edge row has one pole moved among four knot
/// spans crowded into a few thousandths of its range or less, so that the strip leaves the guide
/// only there, where even samples of the guide pass over it (the former level told at most 5.5e-12,
/// for truths of 1.4e-3 to 1.3e-2): along the edge, the pole moved inwards in the strip's plane,
/// the border bends off the guide; across the middle of the strip, moved out of the plane, the
/// strip rises off it. `bent` gives the guide a cubic parameter whose speed varies fivefold, so
/// that equal steps of the guide's parameter are not equal steps of the strip's.
struct BorderRow {
  const char* what;
  double out;    ///< how far from the origin
  double width;  ///< the crowded spans' share of the range
  double moved;  ///< how far the pole moves
  bool bent;
  bool middle;  ///< whether the guide runs across the middle of the strip, not along its edge
};

/// The strip of a row, 100 long and 10 deep, along x from `origin`.
QelSurface* CrowdedStrip(const QelGeoFactory* factory, const BorderRow& row,
                         const QelMathVector& origin) {
  const QelMathVector along(1, 0, 0), across(0, 1, 0), up(0, 0, 1);
  const double c = 0.43, w = row.width / 4;
  const std::vector<double> knots = {0,         0.2,       0.35,      c,   c + w,
                                     c + 2 * w, c + 3 * w, c + 4 * w, 0.8, 1};
  const std::vector<double> abscissae =
      Greville(3, std::vector<double>(knots.begin() + 1, knots.end() - 1));
  const int count = static_cast<int>(abscissae.size());
  QelMathGridOfPoints poles(count, 2);
  for (int i = 0; i < count; ++i) {
    // Pole 6 is the one whose support is the four crowded spans.
    const double moved = i == 6 ? row.moved : 0;
    const QelMathVector onEdge = origin + along * (100 * abscissae[i]);
    poles.SetPoint(QelMathPoint(onEdge + (row.middle ? up : across) * moved), i, 0);
    poles.SetPoint(QelMathPoint(onEdge + across * 10), i, 1);
  }
  return factory->CreateNurbsSurface(QelKnotVector::CreateClamped(3, knots, 1), QelKnotVector(1),
                                     false, poles);
}

/// The largest distance from the curve to the surface by the platform's nearest points, on a
/// hundred thousand even steps of the curve, the highest peaks climbed.
double CurveToSurface(const QelGeoFactory* factory, QelSoftwareConfiguration* config,
                      const QelCurve& curve, const QelSurface* surface) {
  const std::unique_ptr<QelDistanceMinPtSur> nearest(
      QelCreateDistanceMin(factory, config, QelMathPoint(), surface, QelSkillAdvanced));
  const auto distance = [&](double t) {
    nearest->SetPoint(curve.EvalPoint(QelCrvParam(t, curve.GetParamReference())));
    nearest->Run();
    return nearest->GetDistance();
  };
  const double low = curve.GetLimits().GetLowValue(), high = curve.GetLimits().GetHighValue();
  std::vector<double> params, values;
  for (int i = 0; i <= 100000; ++i) {
    params.push_back(low + (high - low) * i / 100000.0);
    values.push_back(distance(params.back()));
  }
  return ClimbedMaximum(params, values, distance);
}

TEST_F(SweepCheckerFastSpansTest, AStripThatLeavesItsGuideWithinCrowdedSpansIsToldWhole) {
  for (const BorderRow row :
       {BorderRow{"edge, four spans in 4e-5 of the range", 0, 4e-5, 0.02, false, false},
        BorderRow{"edge, in 2e-3, guide of uneven speed", 0, 2e-3, 0.02, true, false},
        BorderRow{"edge, in 1e-3, uneven speed, 1e4 out", 1e4, 1e-3, 0.02, true, false},
        BorderRow{"edge, in 4e-3, shallow", 0, 4e-3, 0.005, false, false},
        BorderRow{"middle, in 4e-5", 0, 4e-5, 0.02, false, true},
        BorderRow{"middle, in 2e-3, uneven speed, 1e4 out", 1e4, 2e-3, 0.02, true, true}}) {
    SCOPED_TRACE(row.what);
    const QelMathVector origin(row.out + 7, -0.6 * row.out - 3, 0.8 * row.out + 1);
    QelSurface* strip = CrowdedStrip(factory, row, origin);
    const QelMathPoint start(origin + QelMathVector(0, row.middle ? 5 : 0, 0));
    const QelMathVector chord(100, 0, 0);
    QelNurbsCurve* line =
        row.bent ? MakeNurbs(factory, 3,
                             {start, QelMathPoint(start + chord * 0.05),
                              QelMathPoint(start + chord * 0.3), QelMathPoint(start + chord)})
                 : MakeNurbs(factory, 1, {start, QelMathPoint(start + chord)});
    QelFrFCompositeCurve* guide = CreateCompositeCurve(line, line->GetLimits());
    const double truth = CurveToSurface(factory, config, *line, strip);
    ASSERT_GT(truth, 0.05 * row.moved) << "the fixture's strip leaves the guide";

    const double told = Told(guide, strip);
    EXPECT_GE(told, 0.98 * truth) << "the peak between the guide's samples is told";
    EXPECT_LE(told, truth * (1 + 1e-6) + 1e-9) << "and no more";
    Remove(guide);
    factory->Remove(strip);
  }
}

/// A pipe's radius kept exactly by every section of the rational quarter tube but for one factor
/// along u: each row of poles is moved out by 1 + d_i, so the surface lies r |sum d_i N_i(u)| off
/// the radius at every v. With d_i alternating in sign the quadratic's deviation nearly vanishes at
/// its knots and peaks inside each span, and on 210 uneven spans the highest of those peaks is one
/// among many of nearly its height (the former level, one sample a span, told 4.3 % less).
struct PipeRow {
  const char* what;
  double out;
  bool reversed;  ///< whether the axis runs against the surface's u
};

/// The radius that every section of the fixture keeps.
class SteadyRadius final : public QelFrFRadiusAboutGuide {
 public:
  explicit SteadyRadius(double radius) : _Radius(radius) {}
  double RadiusAt(const QelFrFCCvParam&) override { return _Radius; }

 private:
  double _Radius;
};

TEST_F(SweepCheckerFastSpansTest, APipeOfManyShortSpansIsToldItsHighestPeak) {
  constexpr int kSpans = 210, kDegree = 2;
  for (const PipeRow row :
       {PipeRow{"near", 0, false}, PipeRow{"reversed", 0, true}, PipeRow{"1e4 out", 1e4, false}}) {
    SCOPED_TRACE(row.what);
    const double radius = 3, length = 60, bump = 1e-5;
    const QelMathVector axisPoint(0.7 * row.out + 40, -25 - 0.5 * row.out, 12 + 0.4 * row.out);
    // Uneven spans: lengths from 0.3 to 1.7 of the mean, in an order that never repeats.
    std::vector<double> ends = {0};
    for (int s = 0; s < kSpans; ++s) ends.push_back(ends.back() + 1 + 0.7 * std::sin(2.3 * s * s));
    for (double& end : ends) end /= ends.back();
    const std::vector<double> inner(ends.begin() + 1, ends.end() - 1);
    const std::vector<double> abscissae = Greville(kDegree, inner);
    const int count = static_cast<int>(abscissae.size());
    const double halfRoot = std::sqrt(0.5);
    const double quarter[3][2] = {{1, 0}, {1, 1}, {0, 1}};  // (y, z) of the quarter arc's poles
    QelMathGridOfPoints poles(count, 3);
    std::vector<double> weights;
    for (int i = 0; i < count; ++i) {
      // Steps of alternating sign, from 0.8 to 0.9 of the bump, and the whole bump once.
      // The end rows keep the radius: the surface passes through them, and would peak there.
      const double size = i < 2 || i >= count - 2 ? 0.0
                          : i == 131              ? 1.0
                                                  : 0.8 + 0.1 * (0.5 + 0.5 * std::sin(1.7 * i * i));
      const double factor = 1 + (i % 2 == 0 ? 1 : -1) * size * bump / radius;
      for (int j = 0; j < 3; ++j) {
        poles.SetPoint(QelMathPoint(axisPoint + QelMathVector(length * abscissae[i],
                                                              radius * factor * quarter[j][0],
                                                              radius * factor * quarter[j][1])),
                       i, j);
        weights.push_back(j == 1 ? halfRoot : 1.0);
      }
    }
    QelSurface* tube = factory->CreateNurbsSurface(QelKnotVector::CreateClamped(kDegree, ends, 1),
                                                   QelKnotVector(2), true, poles, weights.data());
    const QelMathPoint start(axisPoint), end(axisPoint + QelMathVector(length, 0, 0));
    QelNurbsCurve* line =
        MakeNurbs(factory, 1, {row.reversed ? end : start, row.reversed ? start : end});
    QelFrFCompositeCurve* guide = CreateCompositeCurve(line, line->GetLimits());

    // The truth: the distance from the axis less the radius, at 64 steps a span, climbed.
    const auto deviation = [&](double u) {
      const QelMathPoint point = tube->EvalPoint(QelSurParam(u, 0.37));
      const QelMathVector off = point - QelMathPoint(axisPoint);
      return std::fabs(std::hypot(off.GetY(), off.GetZ()) - radius);
    };
    const std::vector<double> params = EverySpan(ends, 64);
    std::vector<double> values;
    for (const double u : params) values.push_back(deviation(u));
    const double truth = ClimbedMaximum(params, values, deviation);
    ASSERT_GT(truth, 0.3 * bump);

    SteadyRadius steady(radius);
    const double told = Told(guide, tube, &steady);
    EXPECT_GE(told, 0.995 * truth) << "the highest peak of the short spans is told";
    EXPECT_LE(told, truth * (1 + 1e-6) + 1e-12) << "and no more";
    Remove(guide);
    factory->Remove(tube);
  }
}

}  // namespace
}  // namespace galvorn
