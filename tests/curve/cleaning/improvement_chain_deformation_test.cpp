/*
 * Runs QelComputeCCVDeformation on pairs of chains whose distance is known in advance. The input
 * chain goes to the constructor, the deformed one is set before Run, and the maximum and kept
 * points are read afterwards. Several tests run the same object twice to pin down what it carries
 * over: a failed run keeps the previous maximum, while a history serves a single run and the pair
 * of extreme points is handed out once.
 */
#include "galvorn/curve/cleaning/improvement/chain_deformation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/foreign_curve.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/breakable_segment.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class ChainDeformationTest : public GeometryTest {
 protected:
  /// A half circle about a tilted axis, in two quarters.
  QelChainRef HalfCircle(double radius) {
    // The two axes are perpendicular (-0.2 + 0.2 + 0 = 0). The plane is the same for each radius,
    // so two such chains are concentric and their gap is the difference of the radii.
    const QelMathPlane plane(QelMathPoint(3, -2, 7), QelMathVector(1, 0.2, 0),
                             QelMathVector(-0.2, 1, 0.3));
    return sample_chains::Of({factory->CreateCircle(radius, plane, 0, QelPIBY2),
                              factory->CreateCircle(radius, plane, QelPIBY2, QelPI)},
                             config);
  }
};

TEST_F(ChainDeformationTest, ConcentricHalfCirclesLieTheirRadialGapApart) {
  const QelChainRef inner = HalfCircle(10);
  const QelChainRef outer = HalfCircle(10.1);
  QelComputeCCVDeformation measure(config, factory, inner.Get(), 0.2);
  measure.SetDeformedCCV(outer.Get());
  ASSERT_EQ(measure.Run(), 0);
  std::unique_ptr<QelMathSetOfPoints> points;
  EXPECT_NEAR(measure.GetMaxDeformation(points), 0.1, 1e-6);
  ASSERT_TRUE(points);
  ASSERT_EQ(points->GetNumberOfElements(), 2);
  EXPECT_NEAR(points->GetPoint(0).DistanceTo(points->GetPoint(1)), 0.1, 1e-6);
  // The first point lies on the input, the second on the deformed chain.
  std::unique_ptr<QelMathSetOfPoints> again;
  // The first read passed ownership of the pair to the caller, so a second read without a new run
  // gets nothing.
  measure.GetMaxDeformation(again);
  EXPECT_EQ(again, nullptr);
  // Another deformed chain of as many curves is measured on its own curves.
  const QelChainRef wider = HalfCircle(10.3);
  // Both deformed chains have two curves, so the curve count alone cannot reveal the change;
  // anything kept from the 10.1 chain would give 0.1 instead of 0.3.
  measure.SetDeformedCCV(wider.Get());
  ASSERT_EQ(measure.Run(), 0);
  EXPECT_NEAR(measure.GetMaxDeformation(points), 0.3, 1e-6);

  // Measured the other way, against the same curves, and with the input's own points first.
  QelComputeCCVDeformation back(config, factory, outer.Get(), 0.2);
  back.SetDeformedCCV(inner.Get());
  QelMathPoint far(50, 50, 50);
  // The list holds the address of the local point, which therefore has to outlive the run.
  const QelListPtrQelMathPoint extra{&far};
  back.SetPtsDeformOnInputCCV(&extra);
  ASSERT_EQ(back.Run(), 0);
  // A point outside every box is still measured: its distance to the inner half circle, by
  // dense sampling.
  double nearest = 1e300;
  for (int i = 0; i < inner->GetNumberOfCurves(); ++i) {
    const QelCrvLimits limits = inner->GetCurveLimits(i);
    for (int k = 0; k <= 20000; ++k) {
      // Samples lie about 8e-4 apart on each quarter and include both ends. The error near an
      // inner foot is of second order, well under the 1e-6 allowed below.
      const QelMathPoint p = inner->GetCurve(i)->EvalPoint(QelCrvParam(k / 20000.0, limits));
      nearest = std::min(nearest, p.DistanceTo(far));
    }
  }
  // The extra point lies much farther away than the 0.1 between the arcs, so it alone decides the
  // maximum.
  EXPECT_NEAR(back.GetMaxDeformation(points), nearest, 1e-6);
}

TEST_F(ChainDeformationTest, AMeasureThatRaisesAnswersOneAndKeepsTheLastMaximum) {
  const QelChainRef wire = sample_chains::Of(
      {factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(10, 0, 0))}, config);
  // The segment follows this flag after construction, which lets the same chain succeed in one run
  // and raise in the next.
  bool broken = false;
  const QelChainRef moved =
      sample_chains::Of({factory->CreateForeignCurve(new sample_curves::BreakableSegment(
                            broken, 0.4, sample_curves::BreakMode::Everywhere))},
                        config);
  QelComputeCCVDeformation measure(config, factory, wire.Get(), 1);
  measure.SetDeformedCCV(moved.Get());
  ASSERT_EQ(measure.Run(), 0);
  std::unique_ptr<QelMathSetOfPoints> points;
  EXPECT_NEAR(measure.GetMaxDeformation(points), 0.4, 1e-9);
  broken = true;
  // Created just before the failing run, so the text searched below comes from that run.
  QelTraceCapture capture;
  EXPECT_EQ(measure.Run(), 1);
  EXPECT_NE(capture.GetText().find("Erreur dans le calcul de la deformation ( Fatal)"),
            std::string::npos);
  // The 0.4 comes from the first run. Its points were already taken by the earlier read, so only
  // the number is left.
  EXPECT_NEAR(measure.GetMaxDeformation(points), 0.4, 1e-9);
  EXPECT_EQ(points, nullptr);
}

TEST_F(ChainDeformationTest, SamplesFollowTheLengthsAndUntouchedCurvesAreSkipped) {
  const QelChainRef wire =
      sample_chains::Polyline(factory, config, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {100, 0, 0}});
  // Only the first two vertices move, by 0.5; the last segment is identical in both chains.
  const QelChainRef moved =
      sample_chains::Polyline(factory, config, {{0, 0.5, 0}, {1, 0.5, 0}, {2, 0, 0}, {100, 0, 0}});
  QelComputeCCVDeformation measure(config, factory, wire.Get(), 1);
  measure.SetDeformedCCV(moved.Get());
  measure.SetKeepPoints(true);
  // One entry per curve: the zeros mark the first two as untouched, so the 0.5 they really moved
  // is not seen and the maximum is 0.
  const int history[] = {0, 0, 3};
  measure.SetHisto(history);
  ASSERT_EQ(measure.Run(), 0);
  // The long curve gets 98 samples for its length of 98 at step 1, while the curves of length 1
  // are raised to 5.
  EXPECT_EQ(measure.GetCurveSampleCounts(), (std::vector<int>{5, 5, 98}));
  std::unique_ptr<QelMathSetOfPoints> points;
  EXPECT_NEAR(measure.GetMaxDeformation(points), 0, 1e-12);
  std::vector<QelFrFCCvParam> samples;
  std::vector<QelFrFCCvParam> feet;
  measure.GetKeptPoints(samples, feet);
  EXPECT_EQ(samples.size(), 108u);
  // Skipped curves still contribute their samples, 5 + 5 + 98 = 108, but no feet, so the two lists
  // cannot be paired by index.
  EXPECT_EQ(feet.size(), 98u);

  // The history holds for one run only.
  ASSERT_EQ(measure.Run(), 0);
  EXPECT_NEAR(measure.GetMaxDeformation(points), 0.5, 1e-9);
}

TEST_F(ChainDeformationTest, DegenerateCurvesGetTheLeastSamples) {
  // Four coincident poles make a curve of zero length, from which no sample count can be derived.
  const std::vector<QelMathPoint> poles(4, QelMathPoint(1, 2, 3));
  const QelChainRef dot =
      sample_chains::Of({factory->CreateNurbsCurve(QelKnotVector(3), false, poles)}, config);
  QelComputeCCVDeformation measure(config, factory, dot.Get(), 1);
  // The 7 is the least count per curve and is what the zero-length curve must receive.
  measure.SetMinNumberOfPointsForDigit(100, 7);
  measure.SetDeformedCCV(dot.Get());
  ASSERT_EQ(measure.Run(), 0);
  EXPECT_EQ(measure.GetCurveSampleCounts(), std::vector<int>{7});

  QelComputeCCVDeformation none(config, factory, dot.Get(), 1);
  // Without a deformed chain, Run still answers 0 instead of reporting an error.
  EXPECT_EQ(none.Run(), 0);
}

}  // namespace
}  // namespace galvorn
