#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "galvorn/curve/conversion/involute.h"
#include "galvorn/platform/analysis/curve_approximation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "support/geometry_fixture.h"
#include "support/refusals.h"

// The involute of a circle, measured by its defining property: each point lies on a tangent of
// the circle, at a distance from its foot equal to the arc unwound from the start to that foot.

namespace galvorn {
namespace {

/// How far a point (u, v) of the circle's plane lies from the involute of the circle of radius
/// |r| about the origin that starts at (r, 0), unwound either way. The tangent from the point
/// touches the circle at the angle theta + atan(s / a) counter-clockwise (s the tangent's length,
/// theta the point's polar angle), and on the involute s equals the arc a phi unwound to that foot:
/// the point lies |a phi - s| from the involute along the tangent, its normal there. Both
/// branches, the nearest turns.
double DistanceToInvolute(double u, double v, double r) {
  const double a = std::abs(r);
  if (r < 0) u = -u, v = -v;
  const double rho = std::hypot(u, v);
  const double s = std::sqrt(std::max(0.0, rho * rho - a * a));
  const double inside = std::max(0.0, a - rho);
  double nearest = HUGE_VAL;
  for (const int side : {1, -1}) {
    const double theta = std::atan2(side * v, u) + std::atan2(s, a);
    const double turns = std::round((s / a - theta) / Qel2PI);
    for (double k = turns - 1; k <= turns + 1; ++k) {
      const double phi = theta + k * Qel2PI;
      if (phi >= -1e-9) nearest = std::min(nearest, std::abs(a * phi - s) + inside);
    }
  }
  return nearest;
}

/// The exact involute of radius r at angle t, in (u, v).
QelMathPoint2D Involute(double r, double t) {
  return {r * (std::cos(t) + t * std::sin(t)), r * (std::sin(t) - t * std::cos(t))};
}

/// The farthest reach of the exact involute along u and v, sampled densely over the outermost turn
/// on each side of 0 (where the distance from the centre, |r| sqrt(1 + t^2), is largest) and at
/// the ends, and the most a sample can fall short of the truth there.
struct InvoluteReach {
  double reach = 0, shortfall = 0;
};

InvoluteReach ReachOfInvolute(double r, double start, double end) {
  constexpr int kSamples = 4000;
  InvoluteReach reach;
  const auto add = [&](double t) {
    const QelMathPoint2D p = Involute(r, t);
    reach.reach = std::max({reach.reach, std::abs(p.GetX()), std::abs(p.GetY())});
  };
  add(start);
  add(end);
  for (const auto& [from, to] : {std::pair(std::max(start, end - Qel2PI), end),
                                 std::pair(start, std::min(end, start + Qel2PI))}) {
    for (int k = 0; k <= kSamples; ++k) add(from + (to - from) * k / kSamples);
  }
  // Between samples a turn of radius rho bulges by rho (1 - cos(h / 2)), h the step in angle.
  const double rho = std::abs(r) * std::hypot(1.0, std::max(std::abs(start), std::abs(end)));
  reach.shortfall = rho * (1 - std::cos(Qel2PI / kSamples));
  return reach;
}

/// The length of the exact involute by its chords.
double LengthOfInvolute(double r, double start, double end) {
  constexpr int kSamples = 2000;
  double length = 0;
  for (int k = 1; k <= kSamples; ++k) {
    const QelMathPoint2D a = Involute(r, start + (end - start) * (k - 1) / kSamples);
    const QelMathPoint2D b = Involute(r, start + (end - start) * k / kSamples);
    length += std::hypot(b.GetX() - a.GetX(), b.GetY() - a.GetY());
  }
  return length;
}

enum class InvoluteOutcome { kWithin, kOff, kNone, kRefused };

struct MeasuredInvolute {
  InvoluteOutcome outcome = InvoluteOutcome::kNone;
  double distance = 0;  ///< the largest distance from the involute, in space
  double beyond = 0;    ///< how far the curve leaves the plane's limits in (u, v)
  Refusal refusal;
  std::vector<double> poles;
};

/// One involute of a family.
struct InvoluteRow {
  double scale, radius, start, end, tolerance;
  bool onPlane;  ///< on a tilted plane 1e5 from the origin, else on the default plane
};

/// Runs the involute of a row at a level, in a factory of its own, and measures its answer from the
/// geometry: sampled in space, read back in the plane's coordinates.
MeasuredInvolute RunAndMeasure(const InvoluteRow& row, short level) {
  QelGeoFactoryPtr factory(
      VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(row.scale)));
  const QelMathPlane frame =
      row.onPlane ? QelMathPlane(QelMathPoint(1e5 * row.scale, -3e4 * row.scale, 7e4 * row.scale),
                                 QelMathVector(0.6, 0, 0.8), QelMathVector(0.3, 0.9, -0.1))
                  : QelMathPlane();
  QelPlane* plane = row.onPlane ? factory->CreatePlane(frame) : nullptr;
  QelCircleInvoluteToNurbsCrv involute(GetVyrSoftwareConfiguration(level), factory.get(),
                                       QelMathInterval(row.start, row.end), row.radius,
                                       row.tolerance);
  if (plane) involute.SetPlane(plane);
  const int before = factory->GetNumberOfObjects();
  MeasuredInvolute measured;
  measured.refusal = RefusalOf([&] { involute.Run(); });
  if (!measured.refusal.argument.empty()) {
    measured.outcome = InvoluteOutcome::kRefused;
    EXPECT_EQ(involute.GetResult(), nullptr);
    EXPECT_EQ(factory->GetNumberOfObjects(), before);
    return measured;
  }
  const QelCurve* result = involute.GetResult();
  if (!result) return measured;

  const int samples = 2000 + 40 * result->GetNumberOfArcs();
  const QelMathPoint origin = frame.GetOrigin();
  const auto inPlane = [&](const QelCrvParam& param) {
    const QelMathVector q = result->EvalPoint(param) - origin;
    return std::tuple(q.Dot(frame.GetFirstDirection()), q.Dot(frame.GetSecondDirection()),
                      std::abs(q.Dot(frame.GetNormal())));
  };
  double largest = 0;
  for (int k = 0; k <= samples; ++k) {
    const auto [u, v, off] = inPlane(QelCrvParam(double(k) / samples, result->GetLimits()));
    measured.distance = std::max(measured.distance, DistanceToInvolute(u, v, row.radius) + off);
    largest = std::max({largest, std::abs(u), std::abs(v)});
  }
  // It runs over the whole angles: its ends are the involute's there.
  for (const auto& [param, angle] :
       {std::pair(result->GetStartLimit(), row.start), std::pair(result->GetEndLimit(), row.end)}) {
    const auto [u, v, off] = inPlane(param);
    const QelMathPoint2D exact = Involute(row.radius, angle);
    measured.distance =
        std::max(measured.distance, std::hypot(u - exact.GetX(), v - exact.GetY()) + off);
  }
  const auto& pcurve = dynamic_cast<const QelPCurve&>(*result);
  const QelSurLimits box = pcurve.GetUVBox();
  const QelSurLimits& domain = pcurve.GetSupport()->GetMaxLimits();
  measured.beyond =
      std::max({domain.GetULow() - box.GetULow(), box.GetUHigh() - domain.GetUHigh(),
                domain.GetVLow() - box.GetVLow(), box.GetVHigh() - domain.GetVHigh(), 0.0});
  // A tolerance finer than the rounding of the coordinates is met at that rounding.
  const double rounding = QelApproxCurveRounding(largest + origin.DistanceTo(QelMathPoint()));
  const bool within = measured.distance <= std::max(row.tolerance, rounding) * (1 + 1e-9) &&
                      measured.beyond <= factory->GetResolution(0);
  measured.outcome = within ? InvoluteOutcome::kWithin : InvoluteOutcome::kOff;
  measured.poles = dynamic_cast<const QelPNurbs&>(*result).GetControlPoints();
  return measured;
}

/// Radii from 1e-3 to 1e7, one negative (the involute of the same circle turned half a turn);
/// angles small to 1e6, across 0, wholly below it, reversed and empty; on the default plane and
/// on a tilted one far out; at scales 1 and 1e-3.
std::vector<InvoluteRow> InvoluteFamilyRows() {
  std::vector<InvoluteRow> rows;
  const double radii[] = {1e-3, 0.37, -3, 10, 2.5e3, 1e5, 1e7};
  const double angles[][2] = {{0, 0.1},   {0, Qel2PI}, {0.5, 7.3}, {-4, 3}, {-9, -2}, {0, 60},
                              {100, 130}, {0, 1e3},    {0, 1e6},   {3, 0},  {2, 2}};
  for (const double scale : {1.0, 1e-3}) {
    for (const double radius : radii) {
      for (const auto& angle : angles) {
        for (const double tolerance : {1e-3, 1e-6}) {
          for (const bool onPlane : {false, true}) {
            rows.push_back({scale, radius, angle[0], angle[1], tolerance * scale, onPlane});
          }
        }
      }
    }
  }
  return rows;
}

bool Says(const Refusal& refusal, const char* words) {
  return refusal.detail.find(words) != std::string::npos;
}

// Every involute of the family is answered within its tolerance and its plane, or refused with the
// bound it broke, and each refusal is borne out by the geometry: the exact involute leaves the
// limits, is no longer than the resolution, or the former answer is off by more than the
// tolerance. The level before answers as level 0 did, pole for pole: off answers included. The
// runs evaluate alike, as the newest level does, so that their poles compare their paths alone.
TEST(InvoluteFamily, AnswersWithinItsToleranceAndPlaneOrNamesTheBound) {
  const short former = QelVyrVersionLevel_Involute_KeptWithinPlaneAndTolerance - 1;
  const QelEvaluationsAtLevel evaluations(kQelCurrentLevel);
  int counts[2][4] = {};
  for (const InvoluteRow& row : InvoluteFamilyRows()) {
    SCOPED_TRACE(testing::Message() << "scale " << row.scale << " radius " << row.radius
                                    << " angles [" << row.start << ", " << row.end << "] tolerance "
                                    << row.tolerance << " on plane " << row.onPlane);
    const MeasuredInvolute old = RunAndMeasure(row, 0);
    const MeasuredInvolute before = RunAndMeasure(row, former);
    EXPECT_EQ(before.outcome, old.outcome);
    EXPECT_EQ(before.poles, old.poles);
    const MeasuredInvolute now = RunAndMeasure(row, kQelCurrentLevel);
    ++counts[0][int(old.outcome)];
    ++counts[1][int(now.outcome)];
    const double resolution = 1e-3 * row.scale, limit = 1e6 * row.scale;
    if (now.outcome == InvoluteOutcome::kWithin) {
      if (old.outcome == InvoluteOutcome::kWithin) {
        EXPECT_EQ(now.poles, old.poles);
      }
      continue;
    }
    ASSERT_EQ(now.outcome, InvoluteOutcome::kRefused)
        << "off by " << now.distance << ", beyond the plane by " << now.beyond;
    const Refusal& refusal = now.refusal;
    SCOPED_TRACE(refusal.argument + ": " + refusal.detail);
    if (Says(refusal, "no interval")) {
      EXPECT_EQ(refusal.argument, "angles");
      EXPECT_LE(row.end, row.start);
    } else if (Says(refusal, "not above the resolution")) {
      EXPECT_EQ(refusal.argument, std::abs(row.radius) > resolution ? "angles" : "radius");
      EXPECT_LE(LengthOfInvolute(row.radius, row.start, row.end), resolution);
    } else if (Says(refusal, "beyond the limits")) {
      EXPECT_EQ(refusal.argument, std::abs(row.radius) > limit ? "radius" : "angles");
      const InvoluteReach reach = ReachOfInvolute(row.radius, row.start, row.end);
      EXPECT_GT(reach.reach + reach.shortfall, limit + resolution);
    } else {
      EXPECT_EQ(refusal.argument, "tolerance");
      EXPECT_TRUE(Says(refusal, "deviation"));
      // The former answer, the same approximation, is that far off.
      EXPECT_EQ(old.outcome, InvoluteOutcome::kOff);
      EXPECT_GT(old.distance, row.tolerance);
    }
  }
  // No answer off or missing is left, and only involutes shorter than the resolution are lost.
  EXPECT_EQ(counts[1][int(InvoluteOutcome::kOff)], 0);
  EXPECT_EQ(counts[1][int(InvoluteOutcome::kNone)], 0);
  std::printf("level 0: %d within, %d off, %d no curve; now %d within, %d refused\n", counts[0][0],
              counts[0][1], counts[0][2], counts[1][0], counts[1][3]);
}

class InvoluteTest : public GeometryTest {};

// A refused run leaves nothing, not even the default plane; successful runs create that plane once.
TEST_F(InvoluteTest, ARefusedRunLeavesNothingAndRunsShareTheirPlane) {
  {
    const ObjectCountCheck nothingLeft(factory);
    QelCircleInvoluteToNurbsCrv involute(config, factory, QelMathInterval(0, 1e3), 10, 1e-3);
    const Refusal refusal = RefusalOf([&] { involute.Run(); });
    EXPECT_EQ(refusal.argument, "tolerance");
    EXPECT_TRUE(Says(refusal, "0.001 is below ")) << refusal.detail;
    EXPECT_EQ(involute.GetResult(), nullptr);
  }
  const ObjectCountCheck planeAndTwoCurves(factory, 3);
  QelCircleInvoluteToNurbsCrv involute(config, factory, QelMathInterval(0, 5), 2, 1e-5);
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(involute.Run(), 0);
    ASSERT_NE(involute.GetResult(), nullptr);
  }
  EXPECT_EQ(RefusalOf([&] {
              QelCircleInvoluteToNurbsCrv(config, factory, QelMathInterval(0, 5), 2, 0).Run();
            }).argument,
            "tolerance");
}

}  // namespace
}  // namespace galvorn
