#include "galvorn/sweep/operator/recoil_distance_untwist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/core/results.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"
#include "support/sweep_doubles.h"

namespace galvorn {
namespace {

/// A frame seen along z, with one domain [0, 3].
class ViewedFrame : public sweep_doubles::NullFrame {
 public:
  explicit ViewedFrame(const QelFrFObject& model) : NullFrame(model) {}
  const QelMathDirection* GetViewingDirection() override { return &_Direction; }
  const QelMathInterval* GetDomain(int i) const override { return i == 0 ? &_Domain : nullptr; }
  int GetNbDomains() const override { return 1; }

 private:
  QelMathDirection _Direction{0, 0, 1};
  QelMathInterval _Domain{0.0, 3.0};
};

/// The followed pole at t: a segment along x through the origin, a quarter circle of radius 10
/// about it clockwise to (0, -10), and a segment along y through the origin, which crosses the
/// first at right angles. The point, its first and its second derivative in t.
void Trajectory(double t, QelMathPoint& p, QelMathVector& d1, QelMathVector& d2, bool closed) {
  if (closed && t >= 2.0) {
    // Back from (0, -10) to the start instead.
    p = {-10 * (t - 2), -10 + 10 * (t - 2), 0}, d1 = {-10, 10, 0}, d2 = {0, 0, 0};
  } else if (t <= 1.0) {
    p = {-10 + 20 * t, 0, 0}, d1 = {20, 0, 0}, d2 = {0, 0, 0};
  } else if (t < 2.0) {
    const double w = -QelPIBY2, a = w * (t - 1);
    p = {10 * std::cos(a), 10 * std::sin(a), 0};
    d1 = {-10 * w * std::sin(a), 10 * w * std::cos(a), 0};
    d2 = {-10 * w * w * std::cos(a), -10 * w * w * std::sin(a), 0};
  } else {
    p = {0, -10 + 20 * (t - 2), 0}, d1 = {0, 20, 0}, d2 = {0, 0, 0};
  }
}

/// 61 rational sections of two poles: (0, 0, 50), then the followed pole.
struct WrappedSweep {
  std::unique_ptr<QelFrFNurbsMultiForm> multiForm;
  QelMathSetOfPointsND params{1}, tangents{6}, seconds{6};
  std::unique_ptr<QelFrFMultiFormResult> result;

  explicit WrappedSweep(bool closed = false) {
    constexpr int kSections = 61;
    std::vector<QelMathPoint> poles(2 * kSections);
    std::vector<double> weights(2 * kSections, 1.0);
    for (int k = 0; k < kSections; ++k) {
      const double t = 3.0 * k / (kSections - 1);
      QelMathPoint p;
      QelMathVector d1, d2;
      Trajectory(t, p, d1, d2, closed);
      poles[k] = {0, 0, 50};
      poles[kSections + k] = p;
      params.AddPoint(t);
      const double first[6] = {0, 0, 0, d1.GetX(), d1.GetY(), d1.GetZ()};
      const double second[6] = {0, 0, 0, d2.GetX(), d2.GetY(), d2.GetZ()};
      tangents.AddPoint(first);
      seconds.AddPoint(second);
    }
    multiForm = std::make_unique<QelFrFNurbsMultiForm>();
    multiForm->Set(poles.data(), 1, QelKnotVector(1), 3, kSections, weights.data());
    QelFrFNurbsMultiForm* forms[1] = {multiForm.get()};
    QelMathSetOfPointsND* p[1] = {&params};
    QelMathSetOfPointsND* d1[1] = {&tangents};
    QelMathSetOfPointsND* d2[1] = {&seconds};
    result =
        std::make_unique<QelFrFMultiFormResult>(forms, p, d1, d2, p, 1, nullptr, nullptr, nullptr);
  }
};

class RecoilDistanceUntwistTest : public GeometryTest {
 protected:
  QelFrFObject model{factory, config};
  ViewedFrame frame{model};
  WrappedSweep sweep;
  int cornerCounts[1] = {1};
  double zoneStart[1] = {1.0}, zoneEnd[1] = {2.0};
  double* starts[1] = {zoneStart};
  double* ends[1] = {zoneEnd};
  int followLast[1] = {1};
  int* poleChoice[1] = {followLast};
};

TEST_F(RecoilDistanceUntwistTest, WrapRecoilsFromTheCrossingByTheRadius) {
  struct Case {
    double radius, start, end;
  };
  // The corner touches both segments at the radius from their crossing at the origin.
  for (const Case& c : {Case{2, 0.4, 2.6}, Case{3, 0.35, 2.65}}) {
    ObjectCountCheck nothingLeft(factory);
    QelFrFSweepRecoilDistanceUnTwist untwist(factory, sweep.result.get(), nullptr, 1, cornerCounts,
                                             starts, ends, {}, {}, poleChoice, &frame);
    untwist.SetSoftwareConfig(config);
    untwist.SetRadiusCorner(c.radius);
    ASSERT_EQ(untwist.Run(), 0) << c.radius;
    QelRawColldouble wrapStarts, wrapEnds;
    untwist.GetWrapInitParamMFWithRecoilDist(wrapStarts);
    untwist.GetWrapEndParamMFWithRecoilDist(wrapEnds);
    ASSERT_EQ(wrapStarts.Size(), 1);
    ASSERT_EQ(wrapEnds.Size(), 1);
    EXPECT_NEAR(wrapStarts[1], c.start, 1e-6) << c.radius;
    EXPECT_NEAR(wrapEnds[1], c.end, 1e-6) << c.radius;
  }
}

// Closed, the trajectory returns from (0, -10) to its start; a corner far larger than the loop
// has no solution however far the pair widens, and the pair of the first and last pieces is tried
// once before the run gives up.
TEST_F(RecoilDistanceUntwistTest, AClosedTrajectoryWithoutCornerGivesUp) {
  WrappedSweep loop(true);
  QelFrFSweepRecoilDistanceUnTwist untwist(factory, loop.result.get(), nullptr, 1, cornerCounts,
                                           starts, ends, {}, {}, poleChoice, &frame);
  untwist.SetSoftwareConfig(config);
  untwist.SetRadiusCorner(1000);
  for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { untwist.SetRadiusCorner(bad); }));
  }
  EXPECT_EQ(untwist.Run(), -2);
}

TEST_F(RecoilDistanceUntwistTest, MissingInputsAnswerTheirCodes) {
  QelFrFSweepRecoilDistanceUnTwist withoutResult(factory, nullptr, nullptr, 1, cornerCounts, starts,
                                                 ends, {}, {}, poleChoice, &frame);
  EXPECT_EQ(withoutResult.Run(), -9999);
  // No viewing direction, so no plane: the Run refuses instead of using it.
  sweep_doubles::NullFrame blind(model);
  QelFrFSweepRecoilDistanceUnTwist withoutPlane(factory, sweep.result.get(), nullptr, 1,
                                                cornerCounts, starts, ends, {}, {}, poleChoice,
                                                &blind);
  EXPECT_EQ(withoutPlane.Run(), -1);
  int none[1] = {0};
  QelFrFSweepRecoilDistanceUnTwist withoutCorners(factory, sweep.result.get(), nullptr, 1, none,
                                                  starts, ends, {}, {}, poleChoice, &frame);
  EXPECT_EQ(withoutCorners.Run(), 0);
  QelRawColldouble wrapStarts;
  withoutCorners.GetWrapInitParamMFWithRecoilDist(wrapStarts);
  EXPECT_TRUE(wrapStarts.IsEmpty());
}

}  // namespace
}  // namespace galvorn
