/*
 * Checks a shape that wraps another sweep shape and replaces one of its poles by a curve of its
 * own. The fixture samples the wrapped shape into point sets; the test hands these with a sample
 * range to PrepareUntwist, then compares the poles of both shapes. Preparation has to come before
 * evaluation. Object counts of the factory show which curves stay alive and when they go.
 */
#include "galvorn/sweep/shape/untwist_shape.h"

#include <gtest/gtest.h>

#include <vector>

#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/shape/shape_factories.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using sample_chains::Polyline;

// A profile carried along a straight spine 40 long, sampled 20 times.
class UntwistShapeTest : public GeometryTest {
 protected:
  UntwistShapeTest() {
    frame = CreateOrthoMovingFrame(owner, spine.Get(), 1);
    QelFrFCompositeCurve* chains[1] = {spine.Get()};
    guides = CreateSetOfGuides(owner, 1, chains, 1, chains, 0, nullptr);
    QelFrFCompositeCurve* curves[1] = {profile.Get()};
    baseCurves = CreateSetOfBaseCurves(owner, 1, curves, 0);
    wrapped = CreateCrvUnspecShape(factory, config, guides, baseCurves, frame, nullptr, nullptr, 0,
                                   nullptr);
    const int poles = wrapped->GetNbOfPoints();
    const double scale = wrapped->GetParameterScale();
    std::vector<double> xyz(3 * poles);
    std::vector<double> first(3 * poles, 0.0);
    std::vector<double> second(3 * poles, 0.0);
    // The derivatives are the same at all samples: (1, 0, 0) for the first and zero for the
    // second, since the profile only travels along x.
    for (int k = 0; k < poles; ++k) first[3 * k] = 1.0;
    for (int i = 0; i < 20; ++i) {
      // Dividing by 19 puts sample 0 at 0 and sample 19 at 1. EvalPoints takes this normalised
      // value, while the parameter set stores it times the scale.
      const double w = i / 19.0;
      const double at = w * scale;
      wrapped->EvalPoints(w, xyz.data());
      parameters.AddPoint(&at);
      values.AddPoint(xyz.data());
      firsts.AddPoint(first.data());
      seconds.AddPoint(second.data());
    }
  }
  ~UntwistShapeTest() override {
    // The shape goes first because it was built from the base curves, the guides and the frame.
    Remove(wrapped);
    Remove(baseCurves);
    Remove(guides);
    Remove(frame);
  }

  QelFrFObject owner{factory, config};
  QelChainRef spine = Polyline(factory, config, {{0, 0, 0}, {40, 0, 0}});
  QelChainRef profile = Polyline(factory, config, {{0, 1, 0}, {0, 3, 2}, {0, 1, 5}});
  QelFrFMovingFrame* frame = nullptr;
  QelFrFSetOfGuides* guides = nullptr;
  QelFrFSetOfBaseCurves* baseCurves = nullptr;
  QelFrFSweepShape* wrapped = nullptr;
  QelMathSetOfPointsND parameters{1, 20};
  // The 12 coordinates are x, y, z of four poles, so these sets fit only a wrapped shape with 4
  // poles.
  QelMathSetOfPointsND values{12, 20};
  QelMathSetOfPointsND firsts{12, 20};
  QelMathSetOfPointsND seconds{12, 20};
};

TEST_F(UntwistShapeTest, OnePoleFollowsTheReplacementCurveOverTheWidenedRange) {
  ASSERT_EQ(wrapped->GetNbOfPoints(), 4);
  const int before = factory->GetNumberOfObjects();
  {
    QelFrFSweepShape* shape = CreateUntwistShape(wrapped);
    auto* untwist = dynamic_cast<QelFrFUntwistShapeCx2*>(shape);
    ASSERT_TRUE(untwist);
    EXPECT_EQ(untwist->GetReplacedPole(), -10);
    EXPECT_EQ(shape->GetNbOfPoints(), 4);
    EXPECT_EQ(shape->GetParameterScale(), wrapped->GetParameterScale());
    std::vector<double> xyz(12, 7.0);
    shape->EvalPoints(0.3, xyz.data());  // not prepared: nothing written
    EXPECT_EQ(xyz, std::vector<double>(12, 7.0));

    struct Case {
      int given[2];
      int widened[2];
    } cases[] = {{{5, 8}, {4, 11}},
                 {{8, 5}, {0, 19}},
                 {{-1, 30}, {0, 19}},
                 {{0, 17}, {0, 17}},
                 {{0, 16}, {0, 19}}};
    for (const Case& each : cases) {
      int range[2] = {each.given[0], each.given[1]};
      // The range is read and written back. The expected values fit a widening by one sample below
      // and three above where those samples exist: 5..8 becomes 4..11 and 0..16 becomes 0..19, but
      // 0..17 stays because 20 would pass the last index. A reversed or overflowing range becomes
      // the full 0..19.
      untwist->PrepareUntwist(2, range, nullptr, &parameters, &values, &firsts, &seconds);
      EXPECT_EQ(range[0], each.widened[0]) << each.given[0] << " " << each.given[1];
      EXPECT_EQ(range[1], each.widened[1]) << each.given[0] << " " << each.given[1];
    }
    int range[2] = {5, 8};
    untwist->PrepareUntwist(2, range, nullptr, &parameters, &values, &firsts, &seconds);
    EXPECT_EQ(untwist->GetReplacedPole(), 2);
    ASSERT_EQ(shape->GetNbDomains(), 1);
    // The domain is in normalised values, so the widened range 4..11 gives 4/19 to 11/19, without
    // the scale.
    const double t0 = 4 / 19.0;
    EXPECT_NEAR(shape->GetDomain(0)->GetStart(), t0, 1e-12);
    EXPECT_NEAR(shape->GetDomain(0)->GetEnd(), 11 / 19.0, 1e-12);
    // Only the interpolating curve has left: the replacement curve stays until destruction.
    EXPECT_EQ(factory->GetNumberOfObjects(), before + 1);

    std::vector<double> own(12);
    std::vector<double> replaced(12);
    wrapped->EvalPoints(t0, own.data());
    shape->EvalPoints(t0, replaced.data());
    for (int c = 0; c < 12; ++c) {
      // Coordinates 6, 7 and 8 belong to pole 2, counted from zero; the other nine must come
      // unchanged from the wrapped shape.
      const double expected = c / 3 == 2 ? values.GetPoint(4)[c] : own[c];
      EXPECT_NEAR(replaced[c], expected, 1e-9) << c;
    }
    Remove(shape);
    EXPECT_EQ(wrapped->GetNbOfPoints(), 4);  // the wrapped shape lives on
  }
  EXPECT_EQ(factory->GetNumberOfObjects(), before);
}

}  // namespace
}  // namespace galvorn
