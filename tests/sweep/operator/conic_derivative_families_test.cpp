// The derivatives by w that the shape of a conic through five guides gives of its homogeneous
// poles, about every spine of the shared curve families (uneven and close knots, rational, degrees
// 2 to 7, reversed, closed, 1e4 and 1e5 out in a turned frame, scales 1e-3 and 1e3), against
// central differences of the sections themselves. The derivative of the poles P = H / w is taken
// from those of H and w by the quotient rule and compared with the differences of P at steps of
// 1e-3 to 1e-6 of the domain: the differences straddle the spine's knots and, far out, round off,
// so each station is judged by the step that agrees best. A missing term of the frame's or the
// guides' derivative moves every step alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/operator/canonic_profile_sweep.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "support/curve_families.h"
#include "sweep/operator/engine/sweep_engine.h"

namespace galvorn {
namespace {

/// The least radius of curvature of a curve, from 400 samples of its derivatives.
double LeastRadius(const QelCurve& curve) {
  const double low = curve.GetLimits().GetLow().GetParam();
  const double high = curve.GetLimits().GetHigh().GetParam();
  double least = INFINITY;
  for (int k = 0; k <= 400; ++k) {
    const QelCrvParam t(low + (high - low) * k / 400);
    const QelMathVector d1 = curve.EvalFirstDeriv(t), d2 = curve.EvalSecondDeriv(t);
    const double bend = d1.Cross(d2).Norm();
    if (bend > 0) least = std::min(least, std::pow(d1.Norm(), 3) / bend);
  }
  return least;
}

/// The largest relative difference at w between the poles' derivative from the shape and the
/// central differences of its poles, at the step that agrees best.
double DerivativeMiss(QelFrFGeneratingShape& shape, int poles, double w) {
  std::vector<double> h(4 * poles), dh(4 * poles), plus(4 * poles), minus(4 * poles);
  shape.EvalPointsWithOption(w, h.data());
  EXPECT_TRUE(shape.EvalProfilePoints(w, dh.data()));
  std::vector<double> derivative(3 * poles);
  double scale = 0;
  for (int p = 0; p < poles; ++p) {
    const double weight = h[4 * p + 3], dWeight = dh[4 * p + 3];
    for (int c = 0; c < 3; ++c) {
      derivative[3 * p + c] = (dh[4 * p + c] - h[4 * p + c] / weight * dWeight) / weight;
      scale = std::max(scale, std::abs(derivative[3 * p + c]));
    }
  }
  double best = INFINITY;
  for (const double step : {1e-3, 1e-4, 1e-5, 1e-6}) {
    shape.EvalPointsWithOption(w + step, plus.data());
    shape.EvalPointsWithOption(w - step, minus.data());
    double miss = 0;
    for (int p = 0; p < poles; ++p) {
      for (int c = 0; c < 3; ++c) {
        const double difference =
            (plus[4 * p + c] / plus[4 * p + 3] - minus[4 * p + c] / minus[4 * p + 3]) / (2 * step);
        miss = std::max(miss, std::abs(derivative[3 * p + c] - difference));
      }
    }
    best = std::min(best, miss / scale);
  }
  return best;
}

TEST(ConicDerivativeFamiliesTest, TheShapesDerivativesAreThoseOfItsSections) {
  std::vector<CurveFamily> families = CurveFamilies();
  for (const CurveFamily& row : FarTurnedCurveFamilies()) families.push_back(row);
  for (const CurveFamily& family : families) {
    SCOPED_TRACE(family.name);
    QelGeoFactory* factory = MakeFamilyFactory(family);
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    {
      QelNurbsCurve* spine = MakeFamilyCurve(factory, family);
      const auto chain = [&](QelCurve* curve) {
        QelChainRef made = QelMakeForwardChain({curve}, config);
        if (family.periodic) made->SetClosed(1);
        return made;
      };
      const QelChainRef spineChain = chain(spine);
      // Five guides on an ellipse of half axes gap and 0.6 gap about the spine, over a third of it.
      const double gap = 0.3 * std::min(LeastRadius(*spine), 8.0 * family.scale);
      std::vector<QelChainRef> guides;
      std::vector<QelFrFCompositeCurve*> chains;
      for (int k = 0; k < 5; ++k) {
        const double angle = 0.45 * k, a = gap, b = 0.6 * gap;
        const double reach = a * b / std::hypot(b * std::cos(angle), a * std::sin(angle));
        guides.push_back(chain(Companion(*factory, *spine, reach, angle, false)));
        chains.push_back(guides.back().Get());
      }
      std::unique_ptr<QelCanonicProfileSweep> sweep(CreateCanonicProfileSweep(
          factory, spineChain.Get(), 3, chains.data(), 5, QelSkillAdvanced));
      sweep->SetSoftwareConfiguration(config);
      sweep->BuildShape();
      QelFrFGeneratingShape* shape = sweep->GetEngine()->GetShape();
      ASSERT_NE(shape, nullptr);
      const int poles = shape->GetNbOfPoints();
      double worst = 0;
      for (int d = 0; d < shape->GetNbDomains(); ++d) {
        shape->SetCurrentDomain(d);
        const double start = shape->GetDomain(d)->GetStart(), end = shape->GetDomain(d)->GetEnd();
        for (int k = 1; k < 200; ++k)
          worst = std::max(worst, DerivativeMiss(*shape, poles, start + (end - start) * k / 200));
      }
      // Measured 7.8e-10 at most about the origin and 8.6e-7 1e5 out, where the differences of
      // coordinates of 1e5 round off; without the derivative of the frame's second direction,
      // 0.04 to 0.08.
      EXPECT_LT(worst, family.origin > 0 ? 2e-6 : 1e-8);
      std::printf("%-45s %.3g\n", family.name.c_str(), worst);
    }
    QelCloseVyrContainer(factory);
  }
}

}  // namespace
}  // namespace galvorn
