#include "galvorn/comb/multi_form_comb.h"

#include <cmath>
#include <memory>
#include <numbers>

#include "galvorn/comb/comb.h"
#include "galvorn/comb/multi_comb.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

constexpr double kRadius = 10.0;
constexpr double kLatitude = std::numbers::pi / 6;

// A quarter of the 30-degree parallel of a sphere of radius 10, in a tilted frame, as one arc or
// as two uneven arcs of which the second runs against the chain; and a meridian arc of another
// length for a second chain.
class MultiFormCombTest : public GeometryTest {
 protected:
  MultiFormCombTest() {
    sphere = factory->CreateSphere(sample_surfaces::Frame(), kRadius, 0.0, 6.0, -1.2, 1.3);
  }

  std::unique_ptr<QelFrFMultiComb> Chain(std::vector<QelSurParam> ends,
                                         const QelRawCollint& orientations) {
    const int count = orientations.Size();
    std::vector<const QelCurve*> curves;
    std::vector<QelCrvLimits> limits;
    std::vector<int> onSupport(count, 1);
    for (int i = 0; i < count; ++i) {
      const QelPLine* arc = factory->CreatePLine(ends[2 * i], ends[2 * i + 1], sphere);
      curves.push_back(arc);
      limits.push_back(arc->GetLimits());
    }
    return std::make_unique<QelFrFMultiComb>(factory, config, curves.data(), limits.data(),
                                             onSupport.data(), &orientations);
  }

  QelSurParam OnParallel(double longitude) const {
    return QelSurParam(longitude * kRadius, kLatitude * kRadius);
  }

  std::unique_ptr<QelFrFMultiComb> Quarter() {
    return Chain({OnParallel(0.4), OnParallel(0.4 + std::numbers::pi / 2)}, {1});
  }
  // Updated, so that the reversed arc's comb is turned to the side of the first.
  std::unique_ptr<QelFrFMultiComb> TwoArcs() {
    auto chain = Chain(
        {OnParallel(0.4), OnParallel(1.1), OnParallel(0.4 + std::numbers::pi / 2), OnParallel(1.1)},
        {1, -1});
    chain->UpdateComb();
    return chain;
  }
  std::unique_ptr<QelFrFMultiComb> Meridian() {
    return Chain(
        {QelSurParam(2.0 * kRadius, -0.3 * kRadius), QelSurParam(2.0 * kRadius, 0.9 * kRadius)},
        {1});
  }

  // The point and the comb end of a chain at a global parameter.
  static void ChainAt(QelFrFMultiComb& chain, double global, QelMathPoint& point,
                      QelMathPoint& end) {
    int comb = 0;
    QelCrvParam local;
    chain.FromGlobalToLocalParam(global, comb, local, nullptr);
    double p[3], g[3];
    chain.GetOneComb(comb)->EvalComb(local.GetParam(), p, g);
    point = QelMathPoint(p[0], p[1], p[2]);
    end = QelMathPoint(p[0] + g[0], p[1] + g[1], p[2] + g[2]);
  }

  // The largest distance, at 200 parameters, between rows `row` and `row + 1` of the multiform and
  // the points and comb ends of the chain.
  static double RowDeviation(const QelFrFNurbsMultiForm& form, int row, QelFrFMultiComb& chain,
                             double scale = 1.0) {
    double start = 0, end = 0;
    form.GetKnotVector()->GetMaxExtremities(start, end);
    double largest = 0.0;
    for (int k = 0; k < 200; ++k) {
      const double ratio = k / 199.0;
      QelMathPoint point, tip;
      ChainAt(chain, ratio * chain.GetParametricSpace(), point, tip);
      const double w = start + ratio * (end - start);
      largest = std::max(largest, form.EvalPoint(w, row).DistanceTo(point));
      largest = std::max(largest, form.EvalPoint(w, row + 1).DistanceTo(tip) * scale);
    }
    return largest;
  }

  QelSphere* sphere = nullptr;
};

TEST_F(MultiFormCombTest, RowsFollowThePointsAndCombEndsOfOneChain) {
  for (const int kind : {0, 1}) {
    for (const bool split : {false, true}) {
      auto chain = split ? TwoArcs() : Quarter();
      QelMultiFormComb function(factory, chain.get());
      function.SetKindOfApprox(kind);
      function.SetG0MaxDeviation(1e-3);
      std::unique_ptr<QelFrFNurbsMultiForm> form(function.GetMultiForm(nullptr));
      ASSERT_TRUE(form) << kind << split;
      EXPECT_EQ(form->GetNumberOfForms(), 2);
      EXPECT_LT(RowDeviation(*form, 1, *chain), 5e-3) << kind << " " << split;
      EXPECT_LE(function.GetG0MaxDeviation(), 2e-3);
      EXPECT_EQ(function.GetG1MaxDeviation(), 0.0);
    }
  }
}

TEST_F(MultiFormCombTest, SeveralChainsShareOneKnotVector) {
  auto quarter = Quarter();
  auto meridian = Meridian();
  const QelFrFMultiComb* chains[2] = {quarter.get(), meridian.get()};
  for (const int kind : {0, 1}) {
    QelMultiFormComb function(config, factory, 2, chains, *factory->GetTolerance());
    EXPECT_EQ(function.GetNumberOfFunctions(), 12);
    function.SetKindOfApprox(kind);
    function.SetG0MaxDeviation(1e-3);
    std::unique_ptr<QelFrFNurbsMultiForm> form(function.GetMultiForm(nullptr));
    ASSERT_TRUE(form) << kind;
    EXPECT_EQ(form->GetNumberOfForms(), 4);
    EXPECT_LT(RowDeviation(*form, 1, *quarter), 5e-3) << kind;
    EXPECT_LT(RowDeviation(*form, 3, *meridian), 5e-3) << kind;
  }
}

// The first chain is the two arcs, the second of which runs against the chain: its local
// parameter falls as w rises.
TEST_F(MultiFormCombTest, FunctionReadsEachChainInProportion) {
  auto arcs = TwoArcs();
  auto meridian = Meridian();
  const QelFrFMultiComb* chains[2] = {arcs.get(), meridian.get()};
  QelMultiFormComb function(config, factory, 2, chains, *factory->GetTolerance());
  const double a = arcs->GetParametricSpace(), b = meridian->GetParametricSpace();
  const double mean = (a + b) / 2;
  function.SetRatio(2.0);
  function.SetRatio(1e-13);  // below the length threshold: ignored
  for (const double share : {0.23, 0.81}) {
    const double w = share * mean;
    double values[12];
    function.Eval(w, values);
    QelMathPoint point, tip;
    for (int i = 0; i < 2; ++i) {
      QelFrFMultiComb& chain = i == 0 ? *arcs : *meridian;
      ChainAt(chain, share * chain.GetParametricSpace(), point, tip);
      const QelMathPoint rowPoint(values[6 * i], values[6 * i + 1], values[6 * i + 2]);
      const QelMathPoint rowEnd(values[6 * i + 3], values[6 * i + 4], values[6 * i + 5]);
      EXPECT_NEAR(rowPoint.DistanceTo(point), 0.0, 1e-12);
      EXPECT_NEAR(rowEnd.DistanceTo(point + 2.0 * (tip - point)), 0.0, 1e-12);
    }
    // The derivative in w against differences.
    const double h = 1e-5;
    double before[12], after[12], exact[12];
    function.Eval(w - h, before);
    function.Eval(w + h, after);
    function.EvalFirstDeriv(w, exact);
    for (int k = 0; k < 12; ++k) {
      EXPECT_NEAR((after[k] - before[k]) / (2 * h), exact[k], 1e-6) << share << " " << k;
    }
  }
  EXPECT_TRUE(function.IsOption(3));
  EXPECT_FALSE(function.IsOption(4));
}

TEST_F(MultiFormCombTest, ReversedCombGivesAnInvertedMultiformOnTheGivenKnots) {
  auto chain = TwoArcs();
  QelMultiFormComb function(factory, chain.get());
  function.SetG0MaxDeviation(1e-3);
  std::unique_ptr<QelFrFNurbsMultiForm> form(function.GetMultiFormForOneComb(2, nullptr));
  ASSERT_TRUE(form);
  QelCrvLimits limits;
  chain->GetOneComb(2)->GetLimits(limits);
  double start = 0, end = 0;
  form->GetKnotVector()->GetMaxExtremities(start, end);
  EXPECT_NEAR(start, limits.GetLow().GetParam(), 1e-12);
  EXPECT_NEAR(end, limits.GetHigh().GetParam(), 1e-12);
  // Inverted: the multiform starts where the curve ends, at the joint.
  double p[3], g[3];
  chain->GetOneComb(2)->EvalComb(limits.GetHigh().GetParam(), p, g);
  EXPECT_NEAR(form->EvalPoint(start, 1).DistanceTo(QelMathPoint(p[0], p[1], p[2])), 0.0, 1e-6);

  // A second comb of the same function is fitted unstretched, on the knots it is given. Its
  // ratio of 2 is taken out of the end row, whose distance to the point row halves.
  const_cast<QelFrFComb*>(chain->GetOneComb(1))->SetRatio(2.0);
  const QelKnotVector knots = QelKnotVector::CreateOneArc(7, 2.0, 5.0);
  std::unique_ptr<QelFrFNurbsMultiForm> first(function.GetMultiFormForOneComb(1, &knots));
  ASSERT_TRUE(first);
  EXPECT_TRUE(*first->GetKnotVector() == knots);
  for (const double w : {2.0, 3.3, 5.0}) {
    EXPECT_NEAR(first->EvalPoint(w, 2).DistanceTo(first->EvalPoint(w, 1)), 0.5, 2e-3) << w;
  }
}

// A collapsed curve on the support gets a point comb, whose fan turns from (1, 0, 0) to (0, 1, 0):
// one arc through its two ends, on its limits, with the function's derivatives there.
TEST_F(MultiFormCombTest, PointCombGivesOneArcThroughItsEnds) {
  auto chain = Chain({OnParallel(0.4), OnParallel(0.4)}, {1});
  ASSERT_TRUE(chain->GetOneComb(1)->IsATypeOf(QelPointComb));
  QelCrvLimits limits;
  chain->GetOneComb(1)->GetLimits(limits);
  chain->SetDirection(1, limits.GetLow(), QelMathVector(1, 0, 0), 1.0);
  chain->SetDirection(1, limits.GetHigh(), QelMathVector(0, 1, 0), 1.0);
  chain->UpdateComb();
  QelMultiFormComb function(factory, chain.get());
  std::unique_ptr<QelFrFNurbsMultiForm> form(function.GetMultiFormForOneComb(1, nullptr));
  ASSERT_TRUE(form);
  for (const double t : {limits.GetLow().GetParam(), limits.GetHigh().GetParam()}) {
    double values[6], derivatives[6];
    function.Eval(t, values);
    function.EvalFirstDeriv(t, derivatives);
    for (int row = 1; row <= 2; ++row) {
      const double* value = values + 3 * (row - 1);
      const double* derivative = derivatives + 3 * (row - 1);
      QelMathPoint point;
      QelMathVector tangent;
      form->EvalAtParameter(t, QelCrvEvalCommand::EvalUpToFirstDerivative, &point, &tangent,
                            nullptr, nullptr, row);
      EXPECT_NEAR(point.DistanceTo(QelMathPoint(value[0], value[1], value[2])), 0.0, 1e-12);
      EXPECT_NEAR((tangent - QelMathVector(derivative[0], derivative[1], derivative[2])).Norm(),
                  0.0, 1e-12)
          << t << " " << row;
    }
    EXPECT_GT(QelMathVector(derivatives[3], derivatives[4], derivatives[5]).Norm(), 0.1);
  }
}

}  // namespace
}  // namespace galvorn
