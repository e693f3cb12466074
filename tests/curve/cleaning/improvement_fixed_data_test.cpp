/*
 * Tests how fixed points and curves are recorded on a chain, as counts for the start, the end and
 * the whole of each curve. They come in directly, through a history that relates an input chain to
 * the current one, or from rules on lines, curvature and degenerated curves. What one call records
 * stays for the next, so tests build a new object where they need empty counts. The last tests ask
 * which small curves to suppress, an answer that depends on what is fixed.
 */
#include "galvorn/curve/cleaning/improvement/fixed_data.h"

#include <string>
#include <vector>

#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "support/chains.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class FixedDataTest : public GeometryTest {
 protected:
  /// Segments through the points, in order, on a slightly tilted plane.
  QelChainRef Polyline(const std::vector<double>& xs) {
    std::vector<QelMathPoint> points;
    // The points all lie on one straight line, and a segment is about 1.006 times as long as its
    // step in x. A step of 0.0005 thus stays below the threshold of 0.001 used further down.
    for (const double x : xs) points.push_back({x, 0.1 * x, 2 - 0.05 * x});
    return sample_chains::Polyline(factory, config, points);
  }
  // Three numbers per curve, in the order start, end, whole: {0, 1, 0, 1, 0, 0} means that curve 0
  // is fixed at its end and curve 1 at its start.
  static std::vector<int> Counts(const QelFixedData& fixed, int n) {
    std::vector<int> counts;
    for (int i = 0; i < n; ++i) {
      counts.push_back(fixed.GetNbFixedStart(i));
      counts.push_back(fixed.GetNbFixedEnd(i));
      counts.push_back(fixed.GetNbFixedCurve(i));
    }
    return counts;
  }
};

TEST_F(FixedDataTest, FixedPointsAndCurvesFollowTheHistory) {
  const QelChainRef input = Polyline({0, 10, 20, 30, 40});
  // Curve 1 was dropped; the other three remain, curve 2 reversed in the new chain.
  std::vector<QelCurve*> curves = {input->GetCurve(0), input->GetCurve(2), input->GetCurve(3)};
  std::vector<QelCrvLimits> limits = {input->GetCurveLimits(0), input->GetCurveLimits(2),
                                      input->GetCurveLimits(3)};
  const int orientations[] = {1, -1, 1};
  const int sides[] = {1, 1, 1};
  const QelChainRef current = QelChainRef::Adopt(
      CreateCompositeCurve(3, curves.data(), limits.data(), orientations, sides));
  // Indexed by input curve, with -1 for the dropped one. The survivors keep their order, so input
  // curve 2 is curve 1 of the current chain and input curve 3 is curve 2.
  const std::vector<int> history = {1, -1, 2, 3};

  QelFixedData fixed(factory, current.Get(), config);
  // The start of input curve 2, its high end in the input; the start of input curve 1, which is
  // gone.
  QelCrvParam atCurve2 = input->GetCurveExtremityParam(2, QelFrFCompositeCurve::kStart);
  QelCrvParam atCurve1 = input->GetCurveExtremityParam(1, QelFrFCompositeCurve::kStart);
  QelCrvParam atCurve0End = input->GetCurveExtremityParam(0, QelFrFCompositeCurve::kEnd);
  fixed.SetFixedPoints(input.Get(), QelListPtrQelCrvParam{&atCurve2, &atCurve1, &atCurve0End},
                       history);
  // A turned curve stands for a reversed copy: the point stays at the start in the chain's
  // direction, which is now its high end.
  EXPECT_EQ(Counts(fixed, 3), (std::vector<int>{0, 1, 0, 1, 0, 0, 0, 0, 0}));

  fixed.SetFixedCurves(input.Get(), QelListPtrQelCurve{input->GetCurve(3), input->GetCurve(1)},
                       history);
  // The points recorded before stay. A fixed curve counts at its start, at its end and as a whole,
  // so curve 2 gets 1, 1, 1; the dropped input curve 1 adds nothing.
  EXPECT_EQ(Counts(fixed, 3), (std::vector<int>{0, 1, 0, 1, 0, 0, 1, 1, 1}));
  // An index beyond the chain's three curves answers 0.
  EXPECT_EQ(fixed.GetNbFixedCurve(7), 0);
}

TEST_F(FixedDataTest, APointInsideACurveCountsOnlyAtTheFormerLevel) {
  const QelChainRef chain = Polyline({0, 10, 20});
  const QelCurve* curve = chain->GetCurve(0);
  const QelCrvLimits limits = chain->GetCurveLimits(0);
  const QelCrvParam inside((limits.GetLowValue() + limits.GetHighValue()) / 2,
                           limits.GetReference());
  QelFixedData newest(factory, chain.Get(), config);
  newest.CountFixedPoints({inside});
  EXPECT_EQ(Counts(newest, 1), (std::vector<int>{0, 0, 0}));

  QelSoftwareConfiguration* former =
      GetVyrSoftwareConfiguration(QelVyrVersionLevel_CleanCurve_NoFixedPointOnWireExtremities - 1);
  QelFixedData older(factory, chain.Get(), former);
  older.CountFixedPoints({inside, curve->GetLimits().GetLow()});
  // Two parameters were given and two counts appear: the low end accounts for one, the inside
  // point for the other.
  EXPECT_EQ(Counts(older, 1), (std::vector<int>{1, 1, 0}));
}

TEST_F(FixedDataTest, LinesAreFixedAloneOrAll) {
  const QelMathPlane plane(QelMathPoint(20, 5, 0), QelMathI, QelMathJ);
  // line, line, arc, line; the arc has no knots, the last segment is a NURBS with aligned poles.
  QelCurve* a = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(10, 0, 0));
  QelCurve* b = factory->CreateLine(QelMathPoint(10, 0, 0), QelMathPoint(20, 0, 0));
  // Starts at (20, 0, 0), where b ends, and after a quarter turn reaches (25, 5, 0), where d
  // starts, tangent to both.
  QelCurve* arc = factory->CreateCircle(
      5, QelMathPlane(QelMathPoint(20, 5, 0), QelMathJ * -1.0, QelMathI), 0, QelPIBY2);
  // Unevenly spaced, 1, 3 and 6 apart, but all in one direction, which is enough for IsLine to
  // accept d.
  const std::vector<QelMathPoint> poles = {{25, 5, 0}, {25, 6, 0}, {25, 9, 0}, {25, 15, 0}};
  QelCurve* d = factory->CreateNurbsCurve(QelKnotVector(3), false, poles);
  const QelChainRef chain = sample_chains::Of({a, b, arc, d}, config);

  QelFixedData fixed(factory, chain.Get(), config);
  EXPECT_EQ(fixed.IsLine(d), 1);
  EXPECT_EQ(fixed.IsLine(arc), 0);
  EXPECT_EQ(fixed.IsLine(MakeTwistedNurbs(factory)), 0);
  fixed.SetFixedLinesAndCanonics(1, 0);
  EXPECT_EQ(fixed.GetNbFixedCurve(3), 0);
  fixed.SetFixedLinesAndCanonics(1, 1);
  // Only d is fixed: a and b are lines next to each other, so neither stands alone, and the arc is
  // no line.
  EXPECT_EQ(Counts(fixed, 4), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}));

  QelFixedData all(factory, chain.Get(), config);
  all.SetFixedLinesAndCanonics(2, 2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(all.GetNbFixedCurve(i), 1) << i;
}

TEST_F(FixedDataTest, VerticesThatAreNotG2AreFixedOnBothSides) {
  // Line, quarter circle, line: tangent everywhere, curvature 0 then 0.2 then 0.
  const QelChainRef bend = sample_chains::Bend(factory, config);
  QelFixedData fixed(factory, bend.Get(), config);
  fixed.FixNonG2Vertices(0.001, 0.5 * QelPI / 180, 0.98);
  // Each of the two inner vertices counts as the end of one curve and the start of the next, which
  // gives the four fixed points checked below. The outer ends of the chain stay at 0.
  EXPECT_EQ(Counts(fixed, 3), (std::vector<int>{0, 1, 0, 1, 1, 0, 1, 0, 0}));
  EXPECT_EQ(fixed.GetFixedPoints().size(), 4u);
}

TEST_F(FixedDataTest, DegeneratedCurvesFixTheirNeighbours) {
  const QelChainRef chain = Polyline({0, 10, 10.0004, 10.0008, 20});
  QelFixedData fixed(factory, chain.Get(), config);
  fixed.FixDegeneratedCurves(0.001);
  EXPECT_FALSE(fixed.IsDegenerated(0));
  EXPECT_TRUE(fixed.IsDegenerated(1));
  EXPECT_TRUE(fixed.IsDegenerated(2));
  // The tiny curves 1 and 2 get no count themselves; their run is held from outside, at the end of
  // curve 0 and the start of curve 3.
  EXPECT_EQ(Counts(fixed, 4), (std::vector<int>{0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}));
}

TEST_F(FixedDataTest, ASmallCurveGoesUnlessBothSidesHoldIt) {
  // Curve 1 is small between free neighbours; curves 3 and 4 form a run of 0.0009.
  const QelChainRef chain = Polyline({0, 10, 10.0005, 20, 20.0004, 20.0008, 30});
  QelFixedData free(factory, chain.Get(), config);
  QelRawCollint suppressed;
  ASSERT_EQ(free.ComputeSmallCurvesToSuppress(suppressed, 0.001, nullptr, 0.01, 0), 0);
  EXPECT_EQ(suppressed, (QelRawCollint{1, 3, 4}));

  // Held on both sides, a small curve stays, unless its run is longer than the threshold.
  for (const auto& [xs, expected] : std::vector<std::pair<std::vector<double>, QelRawCollint>>{
           {{0, 10, 10.0005, 20}, {}}, {{0, 10, 10.0006, 10.0012, 20}, {1, 2}}}) {
    // The first and last curves are fixed in both wires. In the first wire the one small curve of
    // 0.0005 stays; in the second, two of 0.0006 form a run of 0.0012, above 0.001, and both go.
    const QelChainRef wire = Polyline(xs);
    const int n = wire->GetNumberOfCurves();
    QelFixedData fixed(factory, wire.Get(), config);
    const std::vector<int> identity(n, 1);
    fixed.SetFixedCurves(wire.Get(), QelListPtrQelCurve{wire->GetCurve(0), wire->GetCurve(n - 1)},
                         identity);
    ASSERT_EQ(fixed.ComputeSmallCurvesToSuppress(suppressed, 0.001, nullptr, 0.01, 0), 0);
    EXPECT_EQ(suppressed, expected) << n;
  }
}

TEST_F(FixedDataTest, WiresOfSmallCurvesOnlyWarn) {
  // Starts with a stale entry, so an empty list afterwards proves that the call clears it.
  QelRawCollint suppressed{7};
  {
    const QelChainRef tiny = Polyline({0, 0.0003, 0.0006});
    QelFixedData fixed(factory, tiny.Get(), config);
    const QelTraceCapture capture;
    ASSERT_EQ(fixed.ComputeSmallCurvesToSuppress(suppressed, 0.001, nullptr, 0.01, 0), 0);
    EXPECT_TRUE(suppressed.IsEmpty());
    EXPECT_NE(capture.GetText().find("Input Wire is smaller than smallcurve threshold"),
              std::string::npos);
  }
  {
    // Each curve is small, the wire is not, and it nearly closes.
    const QelChainRef loop = sample_chains::Polyline(
        factory, config, {{0, 0, 0}, {0.0008, 0, 0}, {0.0008, 0.0008, 0}, {0, 0.0008, 0}}, true);
    // A side of 0.0008 is under the threshold of 0.001, but three of them already make 0.0024.
    QelFixedData fixed(factory, loop.Get(), config);
    const QelTraceCapture capture;
    ASSERT_EQ(fixed.ComputeSmallCurvesToSuppress(suppressed, 0.001, nullptr, 0.01, 0), 0);
    EXPECT_TRUE(suppressed.IsEmpty());
    EXPECT_NE(capture.GetText().find("to avoid strange resultssmall curve management"),
              std::string::npos);
  }
  {
    // Its length is about 10, so the message comes from the number of curves and not from their
    // size.
    const QelChainRef single = Polyline({0, 10});
    QelFixedData fixed(factory, single.Get(), config);
    const QelTraceCapture capture;
    ASSERT_EQ(fixed.ComputeSmallCurvesToSuppress(suppressed, 0.001, nullptr, 0.01, 0), 0);
    EXPECT_EQ(capture.GetText(), "Small Curve Suppression Forbidden if only one curve\n");
  }
  QelFixedData none(factory, nullptr, config);
  // Without a chain the call answers 1 instead of 0.
  EXPECT_EQ(none.ComputeSmallCurvesToSuppress(suppressed, 0.001, nullptr, 0.01, 0), 1);
}

}  // namespace
}  // namespace galvorn
