#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/curve_utilities.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/curve/composite/quality_analysis.h"
#include "galvorn/curve/composite/to_wire.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/list.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "support/curve_checks.h"
#include "support/curve_families.h"

// Chains of 1 to 40 pieces cut from generated curves, their mappings by arc length, their quality
// figures, the lengths of their pieces and their wires, against lengths and points measured here
// by quadrature and evaluation.

namespace galvorn {
namespace {

/// Uneven shares of a range: the cuts of `count` pieces.
std::vector<double> Cuts(int count) {
  std::vector<double> cuts = {0};
  for (int i = 1; i < count; ++i) cuts.push_back(cuts.back() + 1 + 0.6 * std::sin(2.3 * i));
  cuts.push_back(cuts.back() + 1.3);
  for (double& cut : cuts) cut /= cuts.back();
  return cuts;
}

class ChainFamilies : public testing::TestWithParam<CurveFamily> {
 protected:
  ~ChainFamilies() override {
    chains.clear();
    QelCloseVyrContainer(factory);
  }

  /// A chain of `count` pieces of the row's curve, each its own copy of the curve.
  QelFrFCompositeCurve* Chain(int count) {
    const QelCrvLimits whole = curve->GetLimits();
    const std::vector<double> cuts = Cuts(count);
    std::vector<QelCurve*> pieces;
    for (int i = 0; i < count; ++i) pieces.push_back(factory->CreateSimCurve(curve));
    chains.push_back(QelMakeForwardChain(pieces, config));
    QelFrFCompositeCurve* chain = chains.back().Get();
    for (int i = 0; i < count; ++i) {
      chain->SetCurveLimits(
          i, QelCrvLimits(QelCrvParam(cuts[i], whole), QelCrvParam(cuts[i + 1], whole)));
    }
    return chain;
  }

  /// The length of piece i of a chain, by quadrature.
  static double PieceLength(const QelFrFCompositeCurve& chain, int i) {
    const QelCrvLimits limits = chain.GetCurveLimits(i);
    return GaussLegendreLength(*chain.GetCurve(i), limits.GetLowValue(), limits.GetHighValue(), 4);
  }

  const CurveFamily& family = GetParam();
  QelGeoFactory* const factory = MakeFamilyFactory(family);
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  QelNurbsCurve* const curve = MakeFamilyCurve(factory, family);
  std::vector<QelChainRef> chains;
};

// The precise mapping reads w as the share of the chain's length, and the older one bounds its
// pieces at the shares of the curves; both map w to a point of the chain and back, one value at a
// time and a thousand at once.
TEST_P(ChainFamilies, MappingsReadTheChainByArcLength) {
  for (const int count : {1, 3, 40}) {
    QelFrFCompositeCurve* chain = Chain(count);
    std::vector<double> lengths;
    double total = 0;
    for (int i = 0; i < count; ++i) total += lengths.emplace_back(PieceLength(*chain, i));
    for (const bool precise : {true, false}) {
      SCOPED_TRACE(testing::Message() << count << " pieces, " << (precise ? "precise" : "older"));
      const QelMappingPtr mapping(precise ? CreatePreciseCompositeCurveMapping(chain)
                                          : CreateDeprecatedUnpreciseCompositeCurveMapping(chain));
      ASSERT_NE(mapping, nullptr);
      EXPECT_NEAR(mapping->GetLength(), total, 1e-7 * total);
      int breaks = 0;
      const double* shares = mapping->PeekBreakParams(breaks);
      // The precise mapping's pieces are the curves; the older one's quintic pieces subdivide
      // them where the speed varies, so the curves' bounds are among its breaks.
      if (precise) {
        ASSERT_EQ(breaks, count + 1);
      }
      ASSERT_GE(breaks, count + 1);
      EXPECT_EQ(shares[0], 0);
      EXPECT_EQ(shares[breaks - 1], 1);
      for (int k = 1; k < breaks; ++k) ASSERT_LT(shares[k - 1], shares[k]) << k;
      double before = 0;
      for (int i = 0; i <= count; ++i) {
        const double share = before / total;
        const double nearest = *std::min_element(shares, shares + breaks, [&](double a, double b) {
          return std::abs(a - share) < std::abs(b - share);
        });
        EXPECT_NEAR(nearest, share, 1e-7) << "the bound of curve " << i;
        if (i < count) before += lengths[i];
      }
      // Single values: the point is the chain's at the curve parameter told, the first
      // derivative that of the curve times dt/dw, and w comes back from (curve, t).
      std::vector<double> ws;
      for (int k = 0; k <= 999; ++k) ws.push_back(std::pow(k / 999.0, 1.1));
      double worstShare = 0;
      for (const double w : {0.0, 0.013, 0.5, 0.77, 1.0}) {
        int index = -1;
        double t = 0, dt = 0;
        mapping->GetCurveParam(w, index, t);
        ASSERT_GE(index, 0);
        ASSERT_LT(index, count);
        mapping->EvalCurveParamFirstDeriv(w, index, dt);
        QelMathPoint point;
        QelMathVector first;
        ASSERT_TRUE(mapping->Eval(w, 3, &point, &first));
        const QelCurve& piece = *chain->GetCurve(index);
        const double reach = 1e-9 * family.scale * (20 + family.origin);
        EXPECT_LE(point.DistanceTo(piece.EvalPoint(piece.CreateParam(t))), reach) << w;
        const QelMathVector expected = piece.EvalFirstDeriv(piece.CreateParam(t)) * dt;
        EXPECT_LE((first - expected).Norm(), 1e-6 * total) << w;
        EXPECT_NEAR(mapping->GetGlobalParam(index, t), w, 1e-9) << w;
        // Along the chain, the share of the length up to t.
        double along = 0;
        for (int i = 0; i < index; ++i) along += lengths[i];
        along += GaussLegendreLength(piece, chain->GetCurveLimits(index).GetLowValue(), t, 4);
        worstShare = std::max(worstShare, std::abs(along / total - w));
        if (precise) {
          EXPECT_NEAR(first.Norm(), total, 1e-5 * total) << w;
        }
      }
      if (precise) {
        EXPECT_LE(worstShare, 1e-7);
      }
      // A thousand at once, as one by one.
      std::vector<int> curves(ws.size());
      std::vector<double> values(ws.size()), firsts(ws.size()), located(2 * ws.size());
      mapping->EvalCurveParams(ws.data(), static_cast<int>(ws.size()), 3, curves.data(),
                               values.data(), firsts.data());
      std::vector<int> locatedCurves(ws.size());
      mapping->Locate(3, static_cast<int>(ws.size()), ws.data(), locatedCurves.data(),
                      located.data());
      std::vector<double> back(ws.size());
      mapping->GetGlobalParams(curves.data(), values.data(), static_cast<int>(ws.size()), 1,
                               back.data());
      for (std::size_t k = 0; k < ws.size(); k += 37) {
        int index = -1;
        double t = 0;
        mapping->GetCurveParam(ws[k], index, t);
        EXPECT_EQ(curves[k], index) << k;
        EXPECT_EQ(locatedCurves[k], index) << k;
        EXPECT_NEAR(values[k], t, 1e-12 * (1 + std::abs(t))) << k;
        EXPECT_NEAR(located[2 * k], t, 1e-12 * (1 + std::abs(t))) << k;
        EXPECT_NEAR(back[k], ws[k], 1e-9) << k;
      }
    }
  }
}

// The figures of the quality analysis against those measured on the pieces: lengths, counts of
// curves and arcs, extreme arcs and parameter ratios, and curvatures within those of 4000 samples.
TEST_P(ChainFamilies, QualityAnalysisTellsTheChainsFigures) {
  for (const int count : {1, 3, 40}) {
    SCOPED_TRACE(testing::Message() << count << " pieces");
    QelFrFCompositeCurve* chain = Chain(count);
    double total = 0, shortest = 1e300, leastRatio = 1e300, greatestRatio = 0;
    int arcs = 0;
    double shortestArc = 1e300, longestArc = 0;
    double leastCurvature = 1e300, greatestCurvature = 0;
    for (int i = 0; i < count; ++i) {
      const QelCrvLimits limits = chain->GetCurveLimits(i);
      const double low = limits.GetLowValue(), high = limits.GetHighValue();
      const double length = PieceLength(*chain, i);
      total += length;
      shortest = std::min(shortest, length);
      leastRatio = std::min(leastRatio, (high - low) / length);
      greatestRatio = std::max(greatestRatio, (high - low) / length);
      std::vector<double> cuts = {low};
      const QelKnotVector& knots = *curve->GetKnotVector();
      for (int k = 0; k < knots.GetNumberOfKnots(); ++k)
        if (knots.GetKnots()[k] > low && knots.GetKnots()[k] < high)
          cuts.push_back(knots.GetKnots()[k]);
      cuts.push_back(high);
      for (std::size_t s = 0; s + 1 < cuts.size(); ++s) {
        const double arc = GaussLegendreLength(*curve, cuts[s], cuts[s + 1], 4);
        ++arcs;
        shortestArc = std::min(shortestArc, arc);
        longestArc = std::max(longestArc, arc);
      }
      for (int k = 0; k <= 4000 / count; ++k) {
        QelMathPoint p;
        QelMathVector d1, d2;
        curve->Eval(curve->CreateParam(low + (high - low) * k / (4000 / count)),
                    QelCrvEvalCommand::EvalUpToSecondDerivative, &p, &d1, &d2);
        const double curvature = d1.Cross(d2).Norm() / std::pow(d1.Norm(), 3);
        leastCurvature = std::min(leastCurvature, curvature);
        greatestCurvature = std::max(greatestCurvature, curvature);
      }
    }
    std::unique_ptr<QelCurveQualityAnalysis> quality(
        QelCreateCurveQualityAnalysis(config, factory, chain));
    ASSERT_EQ(quality->Run(), 0);
    double length = 0, least = 0, greatest = 0, minArc = 0, maxArc = 0;
    int curves = 0, arcCount = 0;
    quality->GetTotalLength(length);
    quality->GetNbCurves(curves);
    quality->GetNbArcs(arcCount);
    EXPECT_NEAR(length, total, 1e-7 * total);
    EXPECT_EQ(curves, count);
    EXPECT_EQ(arcCount, arcs);
    quality->GetMinCurveLength(length);
    EXPECT_NEAR(length, shortest, 1e-7 * total);
    quality->GetParametrizationRatios(least, greatest);
    EXPECT_NEAR(least, leastRatio, 1e-6 * leastRatio);
    EXPECT_NEAR(greatest, greatestRatio, 1e-6 * greatestRatio);
    quality->GetMinArcLength(minArc);
    quality->GetMaxArcLength(maxArc);
    EXPECT_NEAR(minArc, shortestArc, 1e-7 * total);
    EXPECT_NEAR(maxArc, longestArc, 1e-7 * total);
    quality->GetCurvatureBounds(least, greatest);
    EXPECT_GE(least, leastCurvature * (1 - 1e-3) - 1e-12 / family.scale);
    EXPECT_LE(greatest, greatestCurvature * (1 + 1e-3));
    EXPECT_LE(least, greatest);

    // The same pieces as lists, handed backwards with orientation -1: the same figures.
    QelListPtrQelCurve list;
    std::vector<QelCrvLimits> ranges;
    QelRawCollint orientations;
    for (int i = count - 1; i >= 0; --i) {
      list.Append(chain->GetCurve(i));
      ranges.push_back(chain->GetCurveLimits(i));
      orientations.Append(-1);
    }
    QelListPtrQelCrvLimits limits;
    for (QelCrvLimits& range : ranges) limits.Append(&range);
    std::unique_ptr<QelCurveQualityAnalysis> backwards(
        QelCreateCurveQualityAnalysis(config, factory, &list, &limits, &orientations));
    ASSERT_EQ(backwards->Run(), 0);
    backwards->GetTotalLength(length);
    backwards->GetNbArcs(arcCount);
    EXPECT_NEAR(length, total, 1e-7 * total);
    EXPECT_EQ(arcCount, arcs);
  }
}

// The length operator of each piece, and the parameter at a share of it, against quadrature.
TEST_P(ChainFamilies, LengthOperatorsMeasureTheirPieces) {
  QelFrFCompositeCurve* chain = Chain(40);
  for (int i = 0; i < 40; i += 3) {
    const QelCrvLimits limits = chain->GetCurveLimits(i);
    const double low = limits.GetLowValue(), high = limits.GetHighValue();
    QelCrvLengths* lengths =
        QelCurvesImprovementUtilities::CreateCrvLengthsOperator(config, chain->GetCurve(i), limits);
    ASSERT_NE(lengths, nullptr) << i;
    const double measured = PieceLength(*chain, i);
    EXPECT_NEAR(lengths->GetCurveLength(), measured, 1e-7 * measured) << i;
    const double t = low + 0.37 * (high - low);
    const double part = GaussLegendreLength(*chain->GetCurve(i), low, t, 4);
    EXPECT_NEAR(lengths->GetLengthFromCurveParam(t), part, 1e-7 * measured) << i;
    EXPECT_NEAR(lengths->GetCurveParamFromLength(part), t, 1e-7 * (high - low)) << i;
    lengths->Release();
  }
  EXPECT_EQ(
      QelCurvesImprovementUtilities::CreateCrvLengthsOperator(nullptr, curve, curve->GetLimits()),
      nullptr);
}

// Wires of whole chains and of ranges of their pieces come back as chains of the same pieces,
// limits and closure.
TEST_P(ChainFamilies, WiresHoldThePiecesOfTheirRange) {
  for (const int count : {1, 3, 40}) {
    QelFrFCompositeCurve* chain = Chain(count);
    chain->SetClosed(family.periodic ? 1 : 0);
    for (const auto& [first, last] : {std::pair{0, -1}, std::pair{count / 3, count / 2}}) {
      SCOPED_TRACE(testing::Message() << count << " pieces, " << first << " to " << last);
      QelFrFConvertCCVToWire* converter =
          QelPGMCreateFrFConvertCCVToWire(factory, nullptr, chain, first, last);
      ASSERT_EQ(converter->Run(), 0);
      const QelChainRef back = QelChainRef::Adopt(CreateCompositeCurve(converter->GetResult()));
      converter->Release();
      ASSERT_TRUE(back);
      const int end = last < 0 ? count - 1 : last;
      ASSERT_EQ(back->GetNumberOfCurves(), end - first + 1);
      EXPECT_EQ(back->IsClosed() != 0, family.periodic && first == 0 && end == count - 1);
      for (int i = first; i <= end; ++i) {
        const QelCrvLimits a = chain->GetCurveLimits(i), b = back->GetCurveLimits(i - first);
        for (const double share : {0.0, 0.5, 1.0}) {
          const QelMathPoint p = chain->GetCurve(i)->EvalPoint(QelCrvParam(share, a));
          const QelMathPoint q = back->GetCurve(i - first)->EvalPoint(QelCrvParam(share, b));
          EXPECT_LE(p.DistanceTo(q), 1e-12 * family.scale * (20 + family.origin)) << i;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Generated, ChainFamilies, testing::ValuesIn(CurveFamilies()),
                         [](const auto& row) { return FamilyTestName(row.param); });

}  // namespace
}  // namespace galvorn
