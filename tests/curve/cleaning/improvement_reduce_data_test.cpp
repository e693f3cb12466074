#include <cmath>
#include <vector>

#include "curve/cleaning/improvement/reduce_data_step.h"
#include "galvorn/curve/cleaning/cleaner/clean_curve_attribute.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/chains.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class ReduceDataTest : public GeometryTest {
 protected:
  const QelMathPoint centre{3, -4, 5};
  const QelMathPlane plane{centre, QelMathVector(1, 0.2, 0) / std::sqrt(1.04),
                           QelMathVector(-0.2, 1, 0) / std::sqrt(1.04)};

  /// A quarter circle of radius 100 in eight arcs.
  QelChainRef QuarterCircle() {
    std::vector<QelCurve*> arcs;
    for (int k = 0; k < 8; ++k) {
      arcs.push_back(factory->CreateCircle(100, plane, k * QelPIBY2 / 8, (k + 1) * QelPIBY2 / 8));
    }
    return sample_chains::Of(arcs, config);
  }

  double RadiusError(const QelFrFCompositeCurve* chain) {
    double largest = 0;
    for (int i = 0; i < chain->GetNumberOfCurves(); ++i) {
      const QelCurve* curve = chain->GetCurve(i);
      const QelCrvLimits limits = chain->GetCurveLimits(i);
      for (int s = 0; s <= 400; ++s) {
        const QelMathPoint p = curve->EvalPoint(QelCrvParam(s / 400.0, limits));
        const QelMathVector radial = p - centre;
        // The distance to the circle: in the plane, off the radius; and off the plane.
        const double normal = radial.Dot(plane.GetNormal());
        const double inPlane = std::sqrt(radial.SquareNorm() - normal * normal);
        largest = std::max(largest, std::hypot(inPlane - 100, normal));
      }
    }
    return largest;
  }
};

TEST_F(ReduceDataTest, AQuarterCircleInEightArcsBecomesOneCurveWithinTheDeformation) {
  const QelChainRef input = QuarterCircle();
  QelCurvesImprovementReduceData step(factory, input.Get());
  step.SetSoftwareConfiguration(config);
  step.SetStepDeformation(0.01);
  step.SetModeReportVertices(true);
  ASSERT_EQ(step.Run(), 0);
  const QelChainRef result = QelChainRef::Adopt(step.GetResult());
  ASSERT_TRUE(result);
  ASSERT_EQ(result->GetNumberOfCurves(), 1);
  EXPECT_TRUE(dynamic_cast<QelNurbsCurve*>(result->GetCurve(0)));
  EXPECT_LE(RadiusError(result.Get()), 0.01);
  EXPECT_LT(result->GetStartPoint(0).DistanceTo(input->GetStartPoint(0)), 1e-9);
  EXPECT_LT(result->GetEndPoint(0).DistanceTo(input->GetEndPoint(7)), 1e-9);
  EXPECT_EQ(step.GetHistory(), (std::vector<int>{1, -2, -2, -2, -2, -2, -2, -2}));
  QelRawColldouble ratios;
  QelRawCollint counts;
  step.GetReportLists(ratios, counts);
  EXPECT_EQ(counts, QelRawCollint{7});
  ASSERT_EQ(ratios.Size(), 7);
  for (int k = 1; k <= 7; ++k) EXPECT_NEAR(ratios[k], k / 8.0, 1e-9);
}

TEST_F(ReduceDataTest, APartOfOneCurveIsLeftAsItIs) {
  const QelChainRef input = sample_chains::Of({factory->CreateCircle(100, plane, 0, 1)}, config);
  QelCurvesImprovementReduceData step(factory, input.Get());
  step.SetSoftwareConfiguration(config);
  step.SetStepDeformation(0.01);
  step.SetModeReportVertices(true);
  ASSERT_EQ(step.Run(), 0);
  const QelChainRef result = QelChainRef::Adopt(step.GetResult());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->GetCurve(0), input->GetCurve(0));
  EXPECT_EQ(step.GetHistory(), std::vector<int>{0});
  QelRawColldouble ratios;
  QelRawCollint counts;
  step.GetReportLists(ratios, counts);
  EXPECT_EQ(counts, QelRawCollint{0});
}

// A refit cut again at former vertices marks in the history the very vertices where its curves
// begin: those of the fit's knots that stand on a former vertex, and only those.
TEST_F(ReduceDataTest, CutsAtFormerVerticesAreTheOnesTheHistoryMarks) {
  // Eight uneven pieces of one wave, too wavy for a single arc within the deformation.
  QelNurbsCurve* wave = MakeWave(factory, 30);
  const double ends[] = {0, 0.07, 0.21, 0.3, 0.46, 0.52, 0.69, 0.83, 1};
  std::vector<QelCurve*> curves(8, wave);
  std::vector<QelCrvLimits> limits;
  for (int k = 0; k < 8; ++k) {
    limits.emplace_back(wave->CreateParam(ends[k]), wave->CreateParam(ends[k + 1]));
  }
  const std::vector<int> orientations(8, 1);
  const std::vector<int> sides(8, 1);
  const QelChainRef input = QelChainRef::Adopt(
      CreateCompositeCurve(8, curves.data(), limits.data(), orientations.data(), sides.data()));
  input->SetSoftwareConfiguration(config);
  QelCurvesImprovementReduceData step(factory, input.Get());
  step.SetSoftwareConfiguration(config);
  step.SetStepDeformation(0.001);
  step.SetC3Cutting(true);
  step.SetC3Threshold(1e-12);  // any jump cuts
  ASSERT_EQ(step.Run(), 0);
  const QelChainRef result = QelChainRef::Adopt(step.GetResult());
  ASSERT_TRUE(result);
  const std::vector<int> history = step.GetHistory();
  ASSERT_EQ(history.size(), 8u);
  EXPECT_EQ(history[0], 1);
  std::vector<int> marked;
  for (int j = 1; j < 8; ++j) {
    if (history[j] == j + 1) {
      marked.push_back(j);
    } else {
      EXPECT_EQ(history[j], -2) << j;
    }
  }
  ASSERT_FALSE(marked.empty());
  ASSERT_EQ(result->GetNumberOfCurves(), static_cast<int>(marked.size()) + 1);
  for (std::size_t k = 0; k < marked.size(); ++k) {
    const QelMathPoint vertex = input->GetStartPoint(marked[k]);
    // The fit lies within the deformation of the input; the vertices lie units apart.
    EXPECT_LT(result->GetStartPoint(static_cast<int>(k) + 1).DistanceTo(vertex), 0.001)
        << "vertex " << marked[k];
  }
}

// The bound that the cleaner left on a reversed curve is a knot of the refit where the chain
// meets it, not at its mirror image along that curve.
TEST_F(ReduceDataTest, ABoundOnAReversedCurveIsCutWhereTheChainMeetsIt) {
  // Two copies of one cubic, both run backwards: C(9) -> C(5.5) -> C(2), joined smoothly.
  QelNurbsCurve* upper = MakeTwistedNurbs(factory);
  QelNurbsCurve* lower = MakeTwistedNurbs(factory);
  const double bound = upper->GetKnotVector()->GetKnotValue(4);  // the inner knot above 5.5
  ASSERT_GT(bound, 6);
  const QelMathVector jump = upper->EvalThirdDeriv(upper->CreateParam(bound + 1e-9)) -
                             upper->EvalThirdDeriv(upper->CreateParam(bound - 1e-9));
  ASSERT_GT(jump.SquareNorm(), 1e-3);  // above the threshold that screens the bounds
  upper->PutAttribute(new QelCleanCurveAttrId())->_StartKnotBound = bound;

  QelCurve* curves[] = {upper, lower};
  const QelCrvLimits limits[] = {QelCrvLimits(upper->CreateParam(5.5), upper->CreateParam(9)),
                                 QelCrvLimits(lower->CreateParam(2), lower->CreateParam(5.5))};
  const int orientations[] = {-1, -1};
  const int sides[] = {1, 1};
  const QelChainRef input =
      QelChainRef::Adopt(CreateCompositeCurve(2, curves, limits, orientations, sides));
  input->SetSoftwareConfiguration(config);

  // The arc length from C(t0) to C(t1), by Simpson's rule on the speed.
  auto length = [&](double t0, double t1) {
    const int steps = 20000;
    const double h = (t1 - t0) / steps;
    double sum = 0;
    for (int k = 0; k <= steps; ++k) {
      const double weight = k == 0 || k == steps ? 1 : k % 2 ? 4 : 2;
      sum += weight * upper->EvalFirstDeriv(upper->CreateParam(t0 + k * h)).Norm();
    }
    return sum * h / 3;
  };
  const double along = length(bound, 9);  // from the chain's start, C(9)
  const double mirror = length(5.5, bound);
  ASSERT_GT(std::fabs(along - mirror), 0.5);

  QelCurvesImprovementReduceData step(factory, input.Get());
  step.SetSoftwareConfiguration(config);
  step.SetStepDeformation(0.01);
  ASSERT_EQ(step.Run(), 0);
  const QelChainRef result = QelChainRef::Adopt(step.GetResult());
  ASSERT_TRUE(result);
  ASSERT_EQ(result->GetNumberOfCurves(), 1);
  const QelKnotVector* knots = result->GetCurve(0)->GetKnotVector();
  ASSERT_TRUE(knots);
  double nearest = QeldoubleMax;
  for (int k = 1; k <= knots->GetNumberOfKnots(); ++k) {
    nearest = std::min(nearest, std::fabs(knots->GetKnotValue(k) - along));
  }
  EXPECT_LT(nearest, 1e-6);
  EXPECT_LT(result->GetStartPoint(0).DistanceTo(upper->EvalPoint(upper->CreateParam(9))), 1e-9);
}

// Of two candidates at most minArc (1) apart the lighter goes; the survivor of a dropped earlier
// candidate meets the next one, a candidate that outweighed the later one meets no other.
TEST(CutCandidatesTest, CloseCandidatesKeepTheHeavier) {
  struct Case {
    const char* what;
    std::vector<QelCutCandidate> candidates;
    std::vector<double> kept;  // positions
  };
  const std::vector<Case> cases = {
      {"a vertex outweighs a knot", {{0, QeldoubleMax}, {0.5, 3}}, {0}},
      {"the heavier later knot stays", {{0, 2}, {0.5, 3}}, {0.5}},
      {"a tie keeps the later", {{0, 2}, {0.5, 2}}, {0.5}},
      {"exactly minArc apart is close", {{0, 1}, {1, 2}}, {1}},
      {"farther apart both stay", {{0, 1}, {1.5, 1}}, {0, 1.5}},
      {"the survivor meets the next", {{0, 1}, {0.6, 2}, {1.2, 3}}, {1.2}},
      {"an outweighing one meets no other", {{0, 3}, {0.6, 2}, {0.9, 1}}, {0, 0.9}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<double> kept;
    for (const QelCutCandidate& candidate : ThinCutCandidates(c.candidates, 1.0)) {
      kept.push_back(candidate.position);
    }
    EXPECT_EQ(kept, c.kept) << c.what;
  }
}

}  // namespace
}  // namespace galvorn
