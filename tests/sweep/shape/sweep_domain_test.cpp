/*
 * Checks how QelFrFSweepDomainOpe cuts a sweep into domains, and which curves of the frame and of
 * the guides it assigns to them. The fixture holds a moving frame on a spine of three curves and a
 * coupling of that spine with a guide. A test builds the operation on them, sets its options,
 * calls Run and then reads the arrays through GetResult; the order of each guide is read from the
 * coupling instead. Expected ranges come from SpineRange, from imposed parameters or from a point
 * worked out on the spine.
 */
#include "galvorn/sweep/shape/sweep_domain.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using sample_chains::Polyline;

// A straight spine of three curves 10, 20 and 30 long, and a guide beside it whose curves run the
// other way.
class SweepDomainTest : public GeometryTest {
 protected:
  // The spine enters the coupling as guide 0 and the given chain as guide 1, which fixes the guide
  // indices used in the checks. The chain is kept in a member because the coupling is handed only
  // its raw pointer.
  void Build(const std::vector<QelMathPoint>& guidePoints) {
    guide = Polyline(factory, config, guidePoints);
    frame = CreateOrthoMovingFrame(owner, spine.Get(), 1);
    QelList<QelFrFCompositeCurve*> guides{spine.Get(), guide.Get()};
    coupling = CreateIntersectCoupling(owner, &guides, frame, 1);
  }
  // The coupling was built on the frame, so it goes first. The chains outlive both, since members
  // are destroyed after this body has run.
  ~SweepDomainTest() override {
    Remove(coupling);
    Remove(frame);
  }

  /// The frame range of spine curve i.
  QelMathInterval SpineRange(int i) const {
    const QelCrvLimits limits = spine->GetCurveLimits(i);
    double a = 0.0;
    double b = 0.0;
    frame->GetFrameParam(QelFrFCCvParam(i, limits.GetLow()), a);
    frame->GetFrameParam(QelFrFCCvParam(i, limits.GetHigh()), b);
    // The frame parameter may fall while the curve parameter rises, so the two ends are sorted
    // into a rising interval.
    return {std::min(a, b), std::max(a, b)};
  }

  QelFrFObject owner{factory, config};
  // The unequal lengths make a domain matched to the wrong curve show up in its range.
  QelChainRef spine = Polyline(factory, config, {{0, 0, 0}, {10, 0, 0}, {30, 0, 0}, {60, 0, 0}});
  QelChainRef guide;
  QelFrFMovingFrame* frame = nullptr;
  QelFrFCoupling* coupling = nullptr;
};

// Guide 1 runs from x = 60 down to 0, so its curve 0 lies beside spine curve 2. Taken in the
// guide's order, the domains visit spine curves 2, 1, 0; with the frame's order kept they visit 0,
// 1, 2, and the guide's curves come out as 2, 1, 0.
TEST_F(SweepDomainTest, AReversedReferenceGuideReversesTheDomainsUnlessTheFrameOrderIsKept) {
  Build({{60, 5, 0}, {30, 5, 0}, {10, 5, 0}, {0, 5, 0}});
  struct Case {
    const char* name;
    bool keep;
    std::vector<int> spine;    // frame entries, which are also the spine's curves
    std::vector<int> guide;    // the curves of the reversed guide
    std::vector<int> domains;  // spine curve of each domain position
  } cases[] = {
      {"reference order", false, {2, 1, 0}, {0, 1, 2}, {2, 1, 0}},
      {"frame order kept", true, {0, 1, 2}, {2, 1, 0}, {0, 1, 2}},
  };
  for (const Case& each : cases) {
    QelFrFSweepDomainOpe operation(frame, coupling, 1, 7);
    operation.SetSoftwareConfiguration(config);
    if (each.keep) operation.KeepMovingFrameOrientation();
    operation.Run();
    const QelMathInterval* domains = nullptr;
    const int* first = nullptr;
    const int* last = nullptr;
    int n = 0;
    operation.GetResult(domains, n, first, last);
    // The checks below read the arrays after this call, so they also require that the domains
    // still match the spine ranges once it has run.
    operation.Extrapol(factory);
    ASSERT_EQ(n, 3) << each.name;
    // Both cases expect the same orders, so these do not follow the sequence of the domains, which
    // is reversed in only one of them.
    EXPECT_EQ(coupling->GetGuideDomainOrder(0), 1) << each.name;
    EXPECT_EQ(coupling->GetGuideDomainOrder(1), -1) << each.name;
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(first[j], each.spine[j]) << each.name << " " << j;
      // Each array starts with one frame entry per domain, followed by a row of guide entries per
      // domain: entry 3 + g + 2 * j belongs to guide g in domain j. Guide 1 in domain 2 is entry 3
      // + 1 + 4 = 8, the last of nine.
      EXPECT_EQ(first[3 + 0 + j * 2], each.spine[j]) << each.name << " spine guide " << j;
      EXPECT_EQ(first[3 + 1 + j * 2], each.guide[j]) << each.name << " guide " << j;
      EXPECT_EQ(last[3 + 1 + j * 2], each.guide[j]) << each.name << " guide " << j;
      const QelMathInterval expected = SpineRange(each.domains[j]);
      EXPECT_NEAR(domains[j].GetStart(), expected.GetStart(), 1e-12) << each.name << " " << j;
      EXPECT_NEAR(domains[j].GetEnd(), expected.GetEnd(), 1e-12) << each.name << " " << j;
    }
    // The next case reuses this frame, so the run must not leave a domain current on it.
    EXPECT_EQ(frame->GetCurrentDomainIndex(), -1) << each.name;
  }
}

// The guide has two curves against the spine's three, which Run turns down with an error. A null
// frame is turned down earlier, by the constructor, with the same message id.
TEST_F(SweepDomainTest, GuidesOfAnotherCurveCountAreRefusedBeforeAnythingIsRead) {
  Build({{60, 5, 0}, {20, 5, 0}, {0, 5, 0}});
  QelFrFSweepDomainOpe operation(frame, coupling, 1, 0);
  try {
    operation.Run();
    FAIL() << "no error";
  } catch (const QelGeoOpIntError& error) {
    EXPECT_STREQ(error.GetMsgId(), "GeoOpIntSweepInvalidError_ERR_3500");
  }
  try {
    QelFrFSweepDomainOpe without(nullptr, coupling, 0, 0);
    FAIL() << "no error";
  } catch (const QelGeoOpIntError& error) {
    EXPECT_STREQ(error.GetMsgId(), "GeoOpIntSweepInvalidError_ERR_3500");
  }
}

TEST_F(SweepDomainTest, WithoutCouplingTheDomainsAreTheSpineCurvesInOrder) {
  Build({{60, 5, 0}, {30, 5, 0}, {10, 5, 0}, {0, 5, 0}});
  QelFrFSweepDomainOpe operation(frame, nullptr, 0, 0);
  const QelMathInterval* domains = nullptr;
  const int* first = nullptr;
  const int* last = nullptr;
  // Starts at -1 so that the 0 expected before Run must have been written by GetResult.
  int n = -1;
  operation.GetResult(domains, n, first, last);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(domains, nullptr);
  operation.Run();
  operation.GetResult(domains, n, first, last);
  ASSERT_EQ(n, 3);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(first[j], j);
    EXPECT_EQ(last[j], j);
    EXPECT_NEAR(domains[j].GetStart(), SpineRange(j).GetStart(), 1e-12);
  }
  const QelFrFSweepDomainOpe copy(operation);
  const QelMathInterval* copied = nullptr;
  copy.GetResult(copied, n, first, last);
  // The copy must hold its own array with equal values, not a pointer into the first operation.
  EXPECT_NE(copied, domains);
  EXPECT_EQ(copied[2].GetEnd(), domains[2].GetEnd());
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

// Build is not used, because this test needs another kind of coupling and a guide that runs the
// same way as the spine. The two inner junctions become the imposed parameters, and these cut the
// range from 0 to 1 into three domains.
TEST_F(SweepDomainTest, ImposedPointsCutTheDomainsAtTheirParameters) {
  guide = Polyline(factory, config, {{0, 5, 0}, {10, 5, 0}, {30, 5, 0}, {60, 5, 0}});
  frame = CreateOrthoMovingFrame(owner, spine.Get(), 1);
  QelFrFCompositeCurve* chains[2] = {spine.Get(), guide.Get()};
  coupling = CreateImposedPointsCoupling(owner, 2, chains, nullptr, nullptr);
  coupling->ImposeCurveJunctions();
  int m = 0;
  double* imposed = nullptr;
  coupling->GetImposedParams(m, imposed);
  // The array from GetImposedParams belongs to the caller and is released with delete[].
  std::unique_ptr<double[]> owned(imposed);
  ASSERT_EQ(m, 2);

  QelFrFSweepDomainOpe operation(frame, coupling, 0, 0);
  operation.SetSoftwareConfiguration(config);
  operation.Run();
  const QelMathInterval* domains = nullptr;
  const int* first = nullptr;
  const int* last = nullptr;
  int n = 0;
  operation.GetResult(domains, n, first, last);
  ASSERT_EQ(n, 3);
  const double bounds[4] = {0.0, imposed[0], imposed[1], 1.0};
  for (int j = 0; j < 3; ++j) {
    EXPECT_NEAR(domains[j].GetStart(), bounds[j], 1e-12) << j;
    EXPECT_NEAR(domains[j].GetEnd(), bounds[j + 1], 1e-12) << j;
    EXPECT_EQ(first[j], j);
  }
  for (int g = 0; g < 2; ++g) {
    EXPECT_EQ(coupling->GetGuideDomainOrder(g), coupling->GetGuideOrientation(g)) << g;
    for (int j = 0; j < 3; ++j) EXPECT_EQ(first[3 + g + 2 * j], j) << g << " " << j;
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(SweepDomainTest, AGapInAGuideMovesTheEndOfTheDomainAfterIt) {
  // A gap moves the domain only within 100 resolutions of its end: 0.05 does, 0.5 does not.
  for (double gap : {0.05, 0.5}) {
    // On the second pass the coupling and frame of the first gap have to go before the guide,
    // whose raw pointer the coupling was given, is replaced.
    Remove(coupling);
    Remove(frame);
    // Built from separate lines, because neighbouring curves of a polyline share a point and leave
    // no gap.
    guide = sample_chains::Of(
        {factory->CreateLine(QelMathPoint(0, 5, 0), QelMathPoint(10, 5, 0)),
         factory->CreateLine(QelMathPoint(10 + gap, 5, 0), QelMathPoint(30, 5, 0)),
         factory->CreateLine(QelMathPoint(30, 5, 0), QelMathPoint(60, 5, 0))},
        config);
    frame = CreateOrthoMovingFrame(owner, spine.Get(), 1);
    QelList<QelFrFCompositeCurve*> guides{spine.Get(), guide.Get()};
    coupling = CreateIntersectCoupling(owner, &guides, frame, 1);
    QelFrFSweepDomainOpe operation(frame, coupling, 0, 0);
    operation.SetSoftwareConfiguration(config);
    operation.Run();
    const QelMathInterval* domains = nullptr;
    const int* first = nullptr;
    const int* last = nullptr;
    int n = 0;
    operation.GetResult(domains, n, first, last);
    ASSERT_EQ(n, 3);
    const QelCrvLimits limits = spine->GetCurveLimits(1);
    // The guide's second curve starts beside x = 10 + gap, on a spine curve 20 long. A gap of 0.05
    // therefore lies at 0.05 / 20 = 0.0025 of that curve's parameter span.
    const double p =
        limits.GetLowValue() + gap / 20.0 * (limits.GetHighValue() - limits.GetLowValue());
    double moved = 0.0;
    frame->GetFrameParam(QelFrFCCvParam(1, QelCrvParam(p)), moved);
    const double expected = gap < 0.1 ? moved : SpineRange(1).GetStart();
    EXPECT_NEAR(domains[1].GetStart(), expected, 1e-9) << gap;
    // The end of the domain before the gap stays at the spine junction, so for 0.05 the ranges of
    // domains 0 and 1 no longer touch.
    EXPECT_NEAR(domains[0].GetEnd(), SpineRange(0).GetEnd(), 1e-12) << gap;
    EXPECT_NEAR(domains[1].GetEnd(), SpineRange(1).GetEnd(), 1e-12) << gap;
  }
}

}  // namespace
}  // namespace galvorn
