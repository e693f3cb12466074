#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "support/curve_checks.h"
#include "support/curve_families.h"
#include "support/families.h"
#include "support/geometry_fixture.h"

// Couplings of the generated guides (uneven knots, rational, reversed, far from the origin in a
// turned frame, at sizes 1e-3 to 1e3), each measured from the guides' own geometry: arc lengths
// integrated here, the spine's own tangent for the planes of the intersection coupling.

namespace galvorn {
namespace {

using test::FamilyRow;

/// The row's curve, and a second guide beside it: the curve of the reversed row, moved across, to
/// be entered against itself in its chain.
struct GuidePair {
  QelNurbsCurve* curves[2];
  QelChainRef chains[2];
};

GuidePair MakeGuides(QelGeoFactory& factory, QelSoftwareConfiguration* config, const FamilyRow& row,
                     const QelMathVector& across) {
  GuidePair pair;
  pair.curves[0] = test::FamilyCurve(factory, row);
  FamilyRow other = row;
  other.reversed = !row.reversed;
  pair.curves[1] = test::FamilyCurve(factory, other);
  for (int i = 1; i <= pair.curves[1]->GetNumberOfControlPoints(); ++i) {
    pair.curves[1]->SetOneControlPoint(
        i, pair.curves[1]->GetOneControlPoint(i) + row.Turn(across) * row.size);
  }
  for (int k = 0; k < 2; ++k) {
    QelCurve* curve = pair.curves[k];
    pair.chains[k] = QelChainRef::Adopt(CreateCompositeCurve(1, &curve));
    if (k == 1) pair.chains[k]->SetOrientation(0, -1);
    pair.chains[k]->SetSoftwareConfiguration(config);
  }
  return pair;
}

/// The lengths of the two guides' curves.
std::array<double, 2> GuideLengths(const GuidePair& pair) {
  std::array<double, 2> lengths;
  for (int k = 0; k < 2; ++k) {
    const QelNurbsCurve& curve = *pair.curves[k];
    lengths[k] = GaussLegendreLength(curve, curve.GetLimits().GetLowValue(),
                                     curve.GetLimits().GetHighValue());
  }
  return lengths;
}

/// The length along the chain from its start to the position: the chain of guide 1 runs from the
/// curve's end.
double ChainLengthTo(const GuidePair& pair, int k, const QelFrFCCvParam& position) {
  const QelNurbsCurve& curve = *pair.curves[k];
  const double low = curve.GetLimits().GetLowValue(), high = curve.GetLimits().GetHighValue();
  const double t = position.GetCrvParam().GetParam();
  return k == 0 ? GaussLegendreLength(curve, low, t) : GaussLegendreLength(curve, t, high);
}

// The curvilinear coupling on two generated guides, one entered against its curve: the point of
// each guide at w lies at the fraction w of its length from the chain's start, and the inverse
// gives w back.
TEST(CouplingFamiliesTest, CurvilinearCouplingRunsEachGuideAtItsLengthFraction) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    const GuidePair pair = MakeGuides(*factory, config, row, {0.3, 3, 0.5});
    const std::array<double, 2> lengths = GuideLengths(pair);
    QelFrFObject owner(factory.get(), config);
    QelFrFCompositeCurve* chains[2] = {pair.chains[0].Get(), pair.chains[1].Get()};
    QelFrFCoupling* coupling = CreateCurvilinearCoupling(owner, 1, 2, chains);
    ASSERT_NE(coupling, nullptr);
    double miss = 0, back = 0;
    for (const double w : {0.0, 0.07, 0.31, 0.5, 0.64, 0.93, 1.0}) {
      int curves[2] = {-1, -1};
      QelCrvParam params[2];
      coupling->GetCrvParamsOnAllGuides(w, curves, params);
      for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(curves[k], 0) << w << " " << k;
        const QelFrFCCvParam position(curves[k], params[k]);
        miss = std::max(miss, std::abs(ChainLengthTo(pair, k, position) - w * lengths[k]));
        double inverse = -1;
        ASSERT_TRUE(coupling->GetCouplingParam(k, position.GetCurveIndex(), position.GetCrvParam(),
                                               inverse));
        back = std::max(back, std::abs(inverse - w));
      }
    }
    EXPECT_LT(miss, 1e-9 * row.size);  // measured 2.5e-14 of the size
    EXPECT_LT(back, 1e-9);
    Remove(coupling);
  }
}

/// The position at the fraction of the chain's length from its start, by Newton steps on the
/// integrated length.
QelFrFCCvParam AtLengthFraction(const GuidePair& pair, int k, double fraction) {
  const QelNurbsCurve& curve = *pair.curves[k];
  const double low = curve.GetLimits().GetLowValue(), high = curve.GetLimits().GetHighValue();
  const double length = GaussLegendreLength(curve, low, high);
  const double target = k == 0 ? fraction * length : (1 - fraction) * length;
  double t = low + fraction * (high - low);
  for (int step = 0; step < 20; ++step) {
    QelMathPoint point;
    QelMathVector first;
    curve.Eval(curve.CreateParam(t), QelCrvEvalCommand::EvalUpToFirstDerivative, &point, &first);
    const double move = (GaussLegendreLength(curve, low, t) - target) / first.Norm();
    t = std::clamp(t - move, low, high);
    if (std::abs(move) < 1e-15 * (high - low)) break;
  }
  return QelFrFCCvParam(0, curve.CreateParam(t));
}

/// Imposes one point, at these fractions of the lengths of the two guides, and answers its w: NaN
/// unless the coupling holds that one point.
double ImposeAtFractions(QelFrFCoupling& coupling, const GuidePair& pair, const double* fractions) {
  QelFrFCCvParam point[2] = {AtLengthFraction(pair, 0, fractions[0]),
                             AtLengthFraction(pair, 1, fractions[1])};
  QelFrFCCvParam* points[1] = {point};
  coupling.SetImposedPoints(1, points);
  int n = 0;
  double* imposed = nullptr;
  coupling.GetImposedParams(n, imposed);
  const double p = n == 1 ? imposed[0] : std::nan("");
  delete[] imposed;
  EXPECT_EQ(n, 1);
  return p;
}

/// The natural cubic through (0, 0), (p, a) and (1, 1).
double NaturalCubic(double p, double a, double x) {
  const double m = 3 * ((1 - a) / (1 - p) - a / p);  // the second derivative at p
  if (x <= p) return m * x * x * x / (6 * p) + (a / p - m * p / 6) * x;
  const double h = 1 - p, y = 1 - x;
  return m * y * y * y / (6 * h) + (a / h - m * h / 6) * y + (x - p) / h;
}

// The imposed-points coupling of the generated guides with one point imposed at 0.3 of the first
// and 0.55 of the second: the point is reached at the mean of the fractions, and between the ends
// and the point each guide runs at the fraction of its length that the natural cubic through
// them gives.
TEST(CouplingFamiliesTest, ImposedPointsCouplingRunsEachGuideOnItsNaturalCubic) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    const GuidePair pair = MakeGuides(*factory, config, row, {0.3, 3, 0.5});
    QelFrFObject owner(factory.get(), config);
    QelFrFCompositeCurve* chains[2] = {pair.chains[0].Get(), pair.chains[1].Get()};
    QelFrFCoupling* coupling = CreateImposedPointsCoupling(owner, 1, 2, chains, nullptr, nullptr);
    ASSERT_NE(coupling, nullptr);
    const double fractions[2] = {0.3, 0.55};
    const double p = ImposeAtFractions(*coupling, pair, fractions);
    EXPECT_NEAR(p, 0.425, 1e-12);
    const std::array<double, 2> lengths = GuideLengths(pair);
    double miss = 0;
    for (const double w : {0.0, 0.1, 0.25, p, 0.6, 0.8, 0.97, 1.0}) {
      int curves[2] = {-1, -1};
      QelCrvParam params[2];
      coupling->GetCrvParamsOnAllGuides(w, curves, params);
      for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(curves[k], 0) << w << " " << k;
        const double expected = NaturalCubic(p, fractions[k], w) * lengths[k];
        miss = std::max(miss,
                        std::abs(ChainLengthTo(pair, k, QelFrFCCvParam(0, params[k])) - expected));
      }
    }
    EXPECT_LT(miss, 1e-9 * row.size);  // measured 1.5e-12 of the size
    Remove(coupling);
  }
}

// The developable coupling of a generated guide and its copy moved across, entered against its
// curve: the surface between them that is developable is the cylinder of the move, so every
// ruling of the mapping it finds runs along the move, between points of equal length fractions.
TEST(CouplingFamiliesTest, DevelopableCouplingOfAMovedCopyRulesAlongTheMove) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    const QelMathVector across(0.3, 3, 0.5);
    const GuidePair pair = MakeGuides(*factory, config, row, across);
    QelFrFObject owner(factory.get(), config);
    QelFrFCompositeCurve* chains[2] = {pair.chains[0].Get(), pair.chains[1].Get()};
    QelFrFCoupling* coupling = CreateDevelopCoupling(owner, 2, chains, nullptr);
    ASSERT_NE(coupling, nullptr);
    coupling->ComputeMapping();
    const int count = coupling->GetNbImposedPoints();
    EXPECT_GT(count, 10);
    const QelMathVector move = row.Turn(across) * row.size;
    double miss = 0;
    for (int k = 0; k < count; ++k) {
      QelFrFCCvParam* point = coupling->GetImposedPoint(k);
      const QelMathVector ruling =
          pair.chains[1]->EvalPoint(point[1]) - pair.chains[0]->EvalPoint(point[0]);
      miss = std::max(miss, (ruling - move).Norm() / move.Norm());
    }
    // The equal fractions it starts from are the answer: the relaxation leaves them, within 2e-11
    // of the move a million out.
    EXPECT_LT(miss, 1e-9);
    Remove(coupling);
  }
}

// The intersection coupling of a guide beside a generated spine, on the spine's orthogonal frame:
// the guide's point at w lies in the plane through the spine's point at w across its own tangent,
// and its first derivative in w is the central difference of those points.
TEST(CouplingFamiliesTest, IntersectionCouplingPutsTheGuideInThePlaneOfEachW) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    const GuidePair pair = MakeGuides(*factory, config, row, {0.05, 0.3, 0.2});
    QelFrFObject owner(factory.get(), config);
    QelFrFMovingFrame* frame = CreateOrthoMovingFrame(owner, pair.chains[0].Get(), 1);
    ASSERT_NE(frame, nullptr);
    QelList<QelFrFCompositeCurve*> guides{pair.chains[1].Get()};
    QelFrFCoupling* coupling = CreateIntersectCoupling(owner, &guides, frame, 1);
    ASSERT_NE(coupling, nullptr);
    const QelFrFCompositeCurve& spine = *pair.chains[0];
    const QelFrFCompositeCurve& guide = *pair.chains[1];
    double plane = 0, derivative = 0;
    const double h = 1e-5;
    for (const double w : {0.1, 0.34, 0.5, 0.71, 0.9}) {
      QelFrFCCvParam onSpine, onGuide;
      frame->GetCcvParam(w, onSpine);
      const QelMathPoint c = spine.EvalPoint(onSpine);
      const QelMathVector tangent = spine.EvalFirstDerivative(onSpine).Normalized();
      double d1[3], d2[3];
      ASSERT_TRUE(coupling->EvalGuideWithDerivatives(w, 0, onGuide, d1, d2)) << w;
      plane = std::max(plane, std::abs(QelMathVector(guide.EvalPoint(onGuide) - c).Dot(tangent)));
      QelFrFCCvParam before, after;
      ASSERT_TRUE(coupling->GetCcvParamOnGuide(w - h, 0, before, nullptr));
      ASSERT_TRUE(coupling->GetCcvParamOnGuide(w + h, 0, after, nullptr));
      const QelMathVector difference =
          QelMathVector(guide.EvalPoint(after) - guide.EvalPoint(before)) / (2 * h);
      const QelMathVector first(d1[0], d1[1], d1[2]);
      derivative = std::max(derivative, (first - difference).Norm() / difference.Norm());
    }
    EXPECT_LT(plane, 1e-9 * row.size);  // measured 4e-13 of the size
    EXPECT_LT(derivative, 1e-6);        // measured 1e-7 a million out
    Remove(coupling);
    Remove(frame);
  }
}

// The intersection coupling round a closed spine, asked at one station and then, as a marching
// may ask, at one a third to a half of the loop on. The plane there also cuts the guide, a copy
// of the spine moved by 0.3 sizes, on the far side of the loop, next to the last solution; the
// guide's point must be the one beside the spine. Before the level that walks the branch, the
// solution nearest the last one was taken, on the far side for 8 of these 300 jumps.
TEST(CouplingFamiliesTest, IntersectionCouplingKeepsTheBranchBesideALoopAcrossLongJumps) {
  std::vector<CurveFamily> loops =
      CurveFamiliesWhere([](const CurveFamily& row) { return row.periodic; });
  for (const CurveFamily& row : FarTurnedCurveFamilies())
    if (row.periodic) loops.push_back(row);
  for (const short level :
       {GetKqfVyrLevel(),
        short(QelVyrVersionLevel_Sweep_IntersectionCoupling_BranchFollowed - 1)}) {
    int far = 0, jumps = 0;
    for (const CurveFamily& row : loops) {
      SCOPED_TRACE(row.name);
      QelGeoFactoryPtr factory(MakeFamilyFactory(row));
      QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(level);
      QelNurbsCurve* curves[2] = {MakeFamilyCurve(factory.get(), row),
                                  MakeFamilyCurve(factory.get(), row)};
      const double gap = 0.3 * row.scale;
      const QelMathVector across = QelMathVector(0.6, -0.48, 0.64) * gap;
      for (int i = 1; i <= curves[1]->GetNumberOfControlPoints(); ++i)
        curves[1]->SetOneControlPoint(i, curves[1]->GetOneControlPoint(i) + across);
      QelChainRef chains[2];
      for (int k = 0; k < 2; ++k) {
        chains[k] = QelMakeForwardChain({curves[k]}, config);
        chains[k]->SetClosed(1);
      }
      QelFrFObject owner(factory.get(), config);
      QelFrFMovingFrame* frame = CreateOrthoMovingFrame(owner, chains[0].Get(), 1);
      ASSERT_NE(frame, nullptr);
      QelList<QelFrFCompositeCurve*> guides{chains[1].Get()};
      for (double start = 0; start < 0.5; start += 0.02) {
        for (const double jump : {0.3, 0.35, 0.4, 0.43, 0.46, 0.49}) {
          QelFrFCoupling* coupling = CreateIntersectCoupling(owner, &guides, frame, 1);
          ASSERT_NE(coupling, nullptr);
          // The distance from the guide's point at w to the spine's.
          const auto offSpine = [&](double w) {
            QelFrFCCvParam position;
            EXPECT_TRUE(coupling->GetCcvParamOnGuide(w, 0, position, nullptr)) << w;
            QelMathAxis axis;
            frame->GetAxisSystem(w, axis);
            return (chains[1]->EvalPoint(position) - axis.GetOrigin()).Norm();
          };
          EXPECT_LT(offSpine(start), 2 * gap);
          ++jumps;
          const double off = offSpine(start + jump);
          if (off > 2 * gap) ++far;
          if (level == GetKqfVyrLevel()) {
            EXPECT_LT(off, 2 * gap) << "from " << start << " to " << start + jump;
          }
          Remove(coupling);
        }
      }
      Remove(frame);
    }
    std::printf("level %d: %d of %d jumps on the far branch\n", level, far, jumps);
    // The former path, as stored models have it.
    if (level != GetKqfVyrLevel()) {
      EXPECT_GT(far, 0);
    }
  }
}

/// The generated guides, each followed in its chain by a line on from the chain's end: guide 0 runs
/// with its curve, guide 1 against it.
struct TwoCurveGuides {
  QelNurbsCurve* curves[2];
  QelChainRef chains[2];
};

TwoCurveGuides MakeTwoCurveGuides(QelGeoFactory& factory, QelSoftwareConfiguration* config,
                                  const FamilyRow& row) {
  const GuidePair pair = MakeGuides(factory, config, row, {0.3, 3, 0.5});
  TwoCurveGuides guides;
  for (int k = 0; k < 2; ++k) {
    QelNurbsCurve* curve = pair.curves[k];
    guides.curves[k] = curve;
    const QelCrvLimits limits = curve->GetLimits();
    const QelMathPoint end = curve->EvalPoint(k == 0 ? limits.GetHigh() : limits.GetLow());
    QelCurve* curves[2] = {curve, factory.CreateLine(end, end + row.Turn({2, 1, -1}) * row.size)};
    guides.chains[k] = QelChainRef::Adopt(CreateCompositeCurve(2, curves));
    if (k == 1) guides.chains[k]->SetOrientation(0, -1);
    guides.chains[k]->SetSoftwareConfiguration(config);
  }
  return guides;
}

// The parametric coupling of two-curve guides, at even junctions and at given ones: curve c of each
// guide spans the same interval of w, its parameter affine in w over it (falling on the guide that
// runs against its curve); w beyond the range is found within the tolerance and refused past it.
TEST(CouplingFamiliesTest, ParametricCouplingSpansEachCurveOfEveryGuideOverTheSameW) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    const TwoCurveGuides guides = MakeTwoCurveGuides(*factory, config, row);
    QelFrFObject owner(factory.get(), config);
    QelFrFCompositeCurve* chains[2] = {guides.chains[0].Get(), guides.chains[1].Get()};
    double given[3] = {-0.4, 0.35, 2.2};
    for (double* junctions : {static_cast<double*>(nullptr), given}) {
      const double even[3] = {0, 0.5, 1};
      const double* w = junctions ? junctions : even;
      const double tolerance = 1e-3;
      QelFrFCoupling* coupling =
          CreateCCVParametricCoupling(owner, chains, 2, 2, junctions, tolerance);
      ASSERT_NE(coupling, nullptr);
      int type = -1;
      coupling->GetCouplingType(type);
      EXPECT_EQ(type, 1);
      for (const double fraction : {0.002, 0.13, 0.5, 0.77, 0.999}) {
        for (int c = 0; c < 2; ++c) {
          const double at = w[c] + fraction * (w[c + 1] - w[c]);
          int curves[2] = {-1, -1};
          QelCrvParam params[2];
          coupling->GetCrvParamsOnAllGuides(at, curves, params);
          for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(testing::Message() << "w " << at << ", guide " << k);
            ASSERT_EQ(curves[k], c);
            const QelCrvLimits limits = guides.chains[k]->GetCurveLimits(c);
            const double low = limits.GetLowValue(), high = limits.GetHighValue();
            const bool against = k == 1 && c == 0;
            const double expected =
                against ? high - fraction * (high - low) : low + fraction * (high - low);
            EXPECT_NEAR(params[k].GetParam(), expected, 1e-12 * (high - low));
            // Its inverse is the bare curve parameter, and answers false: callers rely on both.
            double inverse = -1;
            EXPECT_FALSE(coupling->GetCouplingParam(k, c, params[k], inverse));
            EXPECT_EQ(inverse, params[k].GetParam());
          }
        }
      }
      // Half the tolerance past the end carries the last curve's parameter on; twice the
      // tolerance is refused.
      int curves[2] = {-1, -1};
      QelCrvParam params[2];
      coupling->GetCrvParamsOnAllGuides(w[2] + tolerance / 2, curves, params);
      EXPECT_EQ(curves[0], 1);
      const QelCrvLimits last = guides.chains[0]->GetCurveLimits(1);
      const double span = last.GetHighValue() - last.GetLowValue();
      EXPECT_NEAR(params[0].GetParam(), last.GetHighValue() + tolerance / 2 / (w[2] - w[1]) * span,
                  1e-12 * span);
      int curve = -1;
      QelCrvParam param;
      EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
          0x20002, [&] { coupling->GetCrvParamOnGuide(w[2] + 2 * tolerance, 0, curve, param); }));
      Remove(coupling);
    }
  }
}

/// The point of guide k at w.
QelMathPoint PointOnGuide(QelFrFCoupling& coupling, double w, int k) {
  int curves[2] = {-1, -1};
  QelCrvParam params[2];
  coupling.GetCrvParamsOnAllGuides(w, curves, params);
  return coupling.GetGuide(k)->EvalPoint(QelFrFCCvParam(curves[k], params[k]));
}

// The imposed-points coupling over the older mappings of the generated guides, with one point
// imposed at 0.3 of the first and 0.55 of the second. Those that follow each guide's speed keep the
// natural cubic's fraction of the length about within their share of the fine length; the older
// ones, which promise no length, reach the point and both ends, and move forward
// along each guide as w grows.
TEST(CouplingFamiliesTest, ImposedPointsCouplingsOverTheOlderMappingsReachThePointInOrder) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    const GuidePair pair = MakeGuides(*factory, config, row, {0.3, 3, 0.5});
    QelFrFObject owner(factory.get(), config);
    QelFrFCompositeCurve* chains[2] = {pair.chains[0].Get(), pair.chains[1].Get()};
    const std::array<double, 2> lengths = GuideLengths(pair);
    const double fractions[2] = {0.3, 0.55};
    const double fine = factory->GetTolerance()->GetFineLength();
    for (const double share :
         {kSpeedFollowingHalfFineLength, kSpeedFollowingTenthFineLength, 0.0}) {
      SCOPED_TRACE(testing::Message() << "share " << share);
      QelFrFCoupling* coupling =
          share > 0
              ? CreateSpeedFollowingImposedPointsCoupling(owner, 2, chains, nullptr, share)
              : CreateDeprecatedImposedPointsCoupling(factory.get(), 2, chains, nullptr, nullptr);
      ASSERT_NE(coupling, nullptr);
      const double p = ImposeAtFractions(*coupling, pair, fractions);
      double miss = 0;
      double previous[2] = {-1, -1};
      for (int step = 0; step <= 40; ++step) {
        const double w = step == 40 ? 1.0 : step / 40.0;
        int curves[2] = {-1, -1};
        QelCrvParam params[2];
        coupling->GetCrvParamsOnAllGuides(w, curves, params);
        for (int k = 0; k < 2; ++k) {
          ASSERT_EQ(curves[k], 0) << w << " " << k;
          const double along = ChainLengthTo(pair, k, QelFrFCCvParam(0, params[k]));
          EXPECT_GT(along, previous[k] - fine) << w << " " << k;
          previous[k] = along;
          if (share > 0) {
            miss = std::max(miss, std::abs(along - NaturalCubic(p, fractions[k], w) * lengths[k]));
          }
        }
      }
      for (int k = 0; k < 2; ++k) {
        EXPECT_LT(
            PointOnGuide(*coupling, p, k)
                .DistanceTo(pair.chains[k]->EvalPoint(AtLengthFraction(pair, k, fractions[k]))),
            fine);
        EXPECT_LT(PointOnGuide(*coupling, 0, k).DistanceTo(pair.chains[k]->GetStartPoint(0)), fine);
        EXPECT_LT(PointOnGuide(*coupling, 1, k).DistanceTo(pair.chains[k]->GetEndPoint(0)), fine);
      }
      // The share holds at the five places of each piece that the mapping checks; between them
      // the quintic strays a little further (up to 1.24 times the share here).
      if (share > 0) {
        EXPECT_LT(miss, 2 * share * fine);
      }
      Remove(coupling);
    }
  }
}

}  // namespace
}  // namespace galvorn
