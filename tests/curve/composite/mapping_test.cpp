#include "galvorn/curve/composite/mapping.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/mapping_base.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "support/chains.h"
#include "support/curves.h"
#include "support/families.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using sample_chains::BendPoint;
using sample_chains::kBendLength;

class MappingTest : public GeometryTest {
 protected:
  QelChainRef bend = sample_chains::Bend(factory, config);
};

/// Values of w away from the joints of the bend, at 10 / L and (10 + 2.5 pi) / L.
std::vector<double> AwayFromJoints() {
  std::vector<double> values;
  const double joints[2] = {10 / kBendLength, (10 + 2.5 * QelPI) / kBendLength};
  for (int k = 0; values.size() < 50; ++k) {
    const double w = (k + 0.37) / 52;
    if (std::abs(w - joints[0]) > 1e-3 && std::abs(w - joints[1]) > 1e-3) values.push_back(w);
  }
  return values;
}

TEST_F(MappingTest, PreciseMappingFollowsTheArcLength) {
  QelMappingPtr mapping(CreatePreciseCompositeCurveMapping(bend.Get()));
  ASSERT_TRUE(mapping);
  EXPECT_NEAR(mapping->GetLength(), kBendLength, 1e-6);
  const double arcMiddle = (10 + 1.25 * QelPI) / kBendLength;
  for (const double w : AwayFromJoints()) {
    QelMathPoint point;
    QelMathVector first, second, third;
    ASSERT_TRUE(mapping->Eval(w, 15, &point, &first, &second, &third));
    EXPECT_LT(point.DistanceTo(BendPoint(w * kBendLength)), 1e-6) << w;
    EXPECT_NEAR(first.Norm(), kBendLength, 1e-6 * kBendLength) << w;
    const double s = w * kBendLength;
    if (s > 10 && s < 10 + 2.5 * QelPI) {
      EXPECT_NEAR(second.Norm(), kBendLength * kBendLength / 5, 1e-6 * second.Norm()) << w;
      EXPECT_NEAR(third.Norm(), std::pow(kBendLength, 3) / 25, 1e-6 * third.Norm()) << w;
    } else {
      EXPECT_LT(second.Norm(), 1e-6) << w;
    }
    int curve = -1;
    double t = 0;
    mapping->GetCurveParam(w, curve, t);
    EXPECT_NEAR(mapping->GetGlobalParam(curve, t), w, 1e-7) << w;
  }
  EXPECT_LT(mapping->EvalPoint(arcMiddle).DistanceTo(BendPoint(10 + 1.25 * QelPI)), 1e-6);
}

TEST_F(MappingTest, JunctionsBelongToTheLaterCurveUnlessOneIsNamed) {
  QelMappingPtr mapping(CreatePreciseCompositeCurveMapping(bend.Get()));
  int count = 0;
  const double* breaks = mapping->PeekBreakParams(count);
  ASSERT_EQ(count, 4);
  int curve = -1;
  double t = 0;
  mapping->GetCurveParam(breaks[1], curve, t);
  EXPECT_EQ(curve, 1);
  EXPECT_DOUBLE_EQ(t, bend->GetCurveLimits(1).GetHighValue());  // the arc runs against it
  mapping->GetCurveParamOnCurve(breaks[1], 0, t);
  EXPECT_DOUBLE_EQ(t, 10);
  // On the reversed arc t falls with w, and the inverse of its low limit is its end in the chain.
  double slope = 0;
  mapping->EvalCurveParamFirstDerivOnCurve(0.5, 1, slope);
  EXPECT_LT(slope, 0);
  EXPECT_DOUBLE_EQ(mapping->GetGlobalParam(1, bend->GetCurveLimits(1).GetLowValue()), breaks[2]);
}

TEST_F(MappingTest, InverseDerivativesHoldOnAReversedCurve) {
  QelMappingPtr mapping(CreatePreciseCompositeCurveMapping(bend.Get()));
  const int curves[2] = {1, 1};
  const double params[2] = {0.3, 1.2};
  double w[2], first[2], second[2];
  mapping->GetGlobalParams(curves, params, 2, 7, w, first, second);
  for (int i = 0; i < 2; ++i) {
    double slope = 0;
    mapping->EvalCurveParamFirstDerivOnCurve(w[i], 1, slope);
    EXPECT_NEAR(first[i] * slope, 1, 1e-9);
    // Central differences of w(t).
    const double h = 1e-4;
    const double ahead = mapping->GetGlobalParam(1, params[i] + h);
    const double behind = mapping->GetGlobalParam(1, params[i] - h);
    EXPECT_NEAR((ahead - behind) / (2 * h), first[i], 1e-7);
  }
}

TEST_F(MappingTest, DerivativesOnAReversedCurveOfUnevenSpeedMatchDifferences) {
  // The cubic runs against the chain and its speed varies, so that the second and third
  // derivatives of its parameter by w are not zero.
  QelCurve* cubic = MakeNurbs(factory, 3, {{0, 0, 0}, {0.2, 0.1, 0}, {9, 4, 1}, {10, 4, 1}});
  QelCurve* segment = factory->CreateLine(QelMathPoint(13, 4, 1), QelMathPoint(10, 4, 1));
  QelChainRef chain = sample_chains::Of({segment, cubic}, config);
  ASSERT_EQ(chain->GetOrientation(1), -1);
  QelMappingPtr mapping(CreatePreciseCompositeCurveMapping(chain.Get()));
  int count = 0;
  const double* breaks = mapping->PeekBreakParams(count);
  // Central differences of step h are good to h^2 / 6 of the next derivative: some 1e-5 here.
  const double h = 1e-4;
  for (int k = 1; k < 10; ++k) {
    const double w = breaks[1] + (breaks[2] - breaks[1]) * k / 10;
    QelMathPoint point[3];
    QelMathVector first[3], second[3], third[3];
    for (int j = 0; j < 3; ++j) {
      ASSERT_TRUE(mapping->Eval(w + (j - 1) * h, 15, &point[j], &first[j], &second[j], &third[j]));
    }
    const QelMathVector firstByDifference = (point[2] - point[0]) / (2 * h);
    const QelMathVector secondByDifference = (first[2] - first[0]) / (2 * h);
    const QelMathVector thirdByDifference = (second[2] - second[0]) / (2 * h);
    EXPECT_LT((first[1] - firstByDifference).Norm(), 1e-5 * first[1].Norm()) << w;
    EXPECT_LT((second[1] - secondByDifference).Norm(), 1e-5 * second[1].Norm()) << w;
    EXPECT_LT((third[1] - thirdByDifference).Norm(), 1e-5 * third[1].Norm()) << w;

    // And the inverse, w(t) with its derivatives by t, the same way.
    int curve = -1;
    double t = 0;
    mapping->GetCurveParam(w, curve, t);
    ASSERT_EQ(curve, 1);
    const double step = 1e-4;
    const int curves[3] = {1, 1, 1};
    const double params[3] = {t - step, t, t + step};
    double ws[3], firsts[3], seconds[3], thirds[3];
    mapping->GetGlobalParams(curves, params, 3, 15, ws, firsts, seconds, thirds);
    EXPECT_NEAR(ws[1], w, 1e-7);
    EXPECT_NEAR(firsts[1], (ws[2] - ws[0]) / (2 * step), 1e-5 * std::abs(firsts[1])) << w;
    EXPECT_NEAR(seconds[1], (firsts[2] - firsts[0]) / (2 * step), 1e-5 * std::abs(seconds[1])) << w;
    EXPECT_NEAR(thirds[1], (seconds[2] - seconds[0]) / (2 * step), 1e-5 * std::abs(thirds[1])) << w;
  }
}

TEST_F(MappingTest, EachParameterOfACallIsPulledOntoAnEndOnItsOwnMerits) {
  QelMappingPtr mapping(CreatePreciseCompositeCurveMapping(bend.Get()));
  // On the first segment, 3e-7 short of its end: not on the border in w, within the snap window.
  const double border = 10 / kBendLength;
  const double nearEnd = border - 1e-8;
  double alone = 0;
  mapping->GetCurveParamOnCurve(nearEnd, 0, alone);
  ASSERT_NE(alone, bend->GetCurveLimits(0).GetHighValue());

  for (const std::vector<double>& w :
       {std::vector<double>{border, nearEnd}, std::vector<double>{nearEnd, border}}) {
    const int curves[2] = {0, 0};
    double params[2] = {};
    mapping->EvalCurveParamsOnCurves(w.data(), 2, 1, curves, params, nullptr, nullptr, nullptr);
    EXPECT_EQ(params[w[0] == nearEnd ? 0 : 1], alone);
  }
}

TEST_F(MappingTest, AChainWithoutLengthIsMappedByEvenBreaks) {
  QelCurve* a = factory->CreateLine(QelMathPoint(1, 1, 0), QelMathPoint(5, 1, 0));
  QelCurve* b = factory->CreateLine(QelMathPoint(1, 1, 0), QelMathPoint(1, 7, 0));
  const QelCrvParam aStart = a->GetLimits().GetLow();
  const QelCrvParam bStart = b->GetLimits().GetLow();
  QelCurve* curves[2] = {a, b};
  const QelCrvLimits limits[2] = {QelCrvLimits(aStart, aStart), QelCrvLimits(bStart, bStart)};
  const int ones[2] = {1, 1};
  const QelChainRef point = QelChainRef::Adopt(CreateCompositeCurve(2, curves, limits, ones, ones));
  point->SetSoftwareConfiguration(config);

  QelMappingPtr mapping(CreatePreciseCompositeCurveMapping(point.Get()));
  ASSERT_TRUE(mapping);
  EXPECT_EQ(mapping->GetLength(), 0.0);
  int count = 0;
  const double* breaks = mapping->PeekBreakParams(count);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(breaks[0], 0.0);
  EXPECT_EQ(breaks[1], 0.5);
  EXPECT_EQ(breaks[2], 1.0);
  EXPECT_EQ(mapping->GetGlobalParam(1, bStart.GetParam()), 0.5);
  EXPECT_LT(mapping->EvalPoint(0.75).DistanceTo(QelMathPoint(1, 1, 0)), 1e-12);
}

// A cubic wave of size 40 whose first arc, some 5 long, is 2e-12 wide in its parameter: a w on
// that arc maps to a parameter within 2e-12 of the start, which maps back to w. Before the level
// the parameter itself was held to the noise length, and every such w came back as 0.
TEST_F(MappingTest, AParameterOnANarrowArcMapsBackToItsW) {
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < 8; ++i) {
    poles.emplace_back(40.0 * i / 7 + (i % 2 ? 0.8 : 0), 2.5 * std::sin(0.9 * i), 1.5 * (i % 4));
  }
  const QelKnotVector knots =
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 2e-12, 1.3, 2.2, 3.8, 4.5}, 1);
  for (const short level :
       {kQelCurrentLevel, short(QelVyrVersionLevel_Mapping_EndsWithinALength - 1)}) {
    SCOPED_TRACE(level);
    const QelChainRef chain = QelMakeForwardChain({factory->CreateNurbsCurve(knots, false, poles)},
                                                  GetVyrSoftwareConfiguration(level));
    QelMappingPtr mapping(CreatePreciseCompositeCurveMapping(chain.Get()));
    const QelMassProperties1D mass(chain->GetCurve(0));
    const double firstArc =
        mass.GetLengthFromParams(QelCrvParam(0.0), QelCrvParam(2e-12)) / mapping->GetLength();
    ASSERT_GT(firstArc, 0.05);
    int lost = 0;
    for (const double share : {0.0, 1e-9, 0.3, 0.71, 1.0, 1.7}) {
      const double w = std::min(share * firstArc, 1.0) + (share > 1 ? 0.3 : 0);
      int curve = -1;
      double t = 0;
      mapping->GetCurveParam(w, curve, t);
      ASSERT_EQ(curve, 0);
      const double back = mapping->GetGlobalParam(curve, t);
      if (level < QelVyrVersionLevel_Mapping_EndsWithinALength && w > 0 && t < 1e-9) {
        EXPECT_EQ(back, 0.0) << w;
        ++lost;
        continue;
      }
      EXPECT_NEAR(back, w, 1e-9) << w;
    }
    EXPECT_EQ(lost, level < QelVyrVersionLevel_Mapping_EndsWithinALength ? 4 : 0);
  }
}

TEST_F(MappingTest, AParameterOffItsCurveIsRefused) {
  QelMappingPtr mapping(CreatePreciseCompositeCurveMapping(bend.Get()));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { mapping->GetGlobalParam(0, 11.0); }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { mapping->GetGlobalParam(1, -0.5); }));
}

TEST_F(MappingTest, TheChainCachesOneMappingAndGivesBothReferencesBack) {
  const int before = bend->AddRef() - 1;
  bend->Release();
  QelFrFCompositeCurveMapping* first = CreatePreciseCompositeCurveMapping(bend.Get());
  QelFrFCompositeCurveMapping* second = CreatePreciseCompositeCurveMapping(bend.Get());
  EXPECT_EQ(first, second);
  EXPECT_EQ(bend->GetMapping(0), first);
  PrivRemove(first);
  PrivRemove(second);
  EXPECT_EQ(first, nullptr);
  // The mapping's own reference remains while it is cached.
  EXPECT_EQ(bend->AddRef() - 1, before + 1);
  bend->Release();
}

TEST_F(MappingTest, AReleasedChainEndsWithItsMappingAndUnlocksItsCurves) {
  QelCurve* segment = factory->CreateLine(QelMathPoint(1, 2, 3), QelMathPoint(4, 6, 3));
  {
    QelChainRef chain = sample_chains::Of({segment}, config);
    QelFrFCompositeCurveMapping* mapping = CreatePreciseCompositeCurveMapping(chain.Get());
    PrivRemove(mapping);
  }
  // Nothing holds the segment any more: removing it destroys it.
  factory->Remove(segment);
  EXPECT_FALSE(IsValidGeometricObject(segment));
}

TEST_F(MappingTest, UnpreciseMappingMatchesThePreciseOneOnTheBend) {
  QelMappingPtr precise(CreatePreciseCompositeCurveMapping(bend.Get()));
  QelMappingPtr unprecise(CreateDeprecatedUnpreciseCompositeCurveMapping(bend.Get()));
  ASSERT_TRUE(unprecise);
  EXPECT_NE(precise.get(), unprecise.get());
  for (const double w : AwayFromJoints()) {
    EXPECT_LT(unprecise->EvalPoint(w).DistanceTo(precise->EvalPoint(w)), 1e-6) << w;
  }
}

TEST_F(MappingTest, UnpreciseMappingOfAnUnevenCubicIsMonotoneAndExactAtItsSamples) {
  // Bunched poles make the speed vary by a large factor.
  QelCurve* cubic = MakeNurbs(factory, 3, {{0, 0, 0}, {0.2, 0.1, 0}, {9, 4, 1}, {10, 4, 1}});
  QelChainRef chain = sample_chains::Of({cubic}, config);
  QelMappingPtr mapping(CreateDeprecatedUnpreciseCompositeCurveMapping(chain.Get()));
  auto* base = static_cast<QelFrFCompositeCurveMappingCx2*>(mapping.get());
  int count = 0;
  const double* breaks = mapping->PeekBreakParams(count);
  double previous = -1;
  for (int k = 0; k <= 200; ++k) {
    int curve = 0;
    double t = 0;
    mapping->GetCurveParam(k / 200.0, curve, t);
    EXPECT_GT(t, previous);
    previous = t;
    EXPECT_NEAR(mapping->GetGlobalParam(curve, t), k / 200.0, 1e-8);
  }
  // At each sample, the length from the start is exactly that of its break.
  const QelMassProperties1D mass(cubic);
  for (int k = 0; k < count; ++k) {
    int curve = 0;
    double t = 0;
    mapping->GetCurveParam(breaks[k], curve, t);
    const double length = mass.GetLengthFromParams(cubic->GetStartLimit(), cubic->CreateParam(t));
    EXPECT_NEAR(length, breaks[k] * mapping->GetLength(), 1e-9);
  }
  EXPECT_GE(base->GetNbPointsPerCurve(), 2);
}

// Three pieces of a cubic whose first knot span is 1e7 to 1e11 times the others, within the model:
// its parameters there round to units that move its points by more than the resolution. At a w
// that ends a piece the older mapping answers the parameter of the sample there, so the ends of
// the chain and of its pieces are theirs; the level before evaluated the piece there, tens of
// units of the parameter's last place off, and ended the chain 7.8 off its end pole.
TEST_F(MappingTest, UnpreciseMappingEndsItsPiecesOnTheirSamples) {
  struct Case {
    double firstSpan;
    bool rational;
    bool longSpanLast;
  };
  const Case cases[] = {
      {8e11, false, false}, {3e10, true, false}, {2e7, false, true}, {6e9, true, true}};
  const short newest = GetKqfVyrLevel();
  const short before = QelVyrVersionLevel_Mapping_UnprecisePiecesEndOnTheirSamples - 1;
  double missedBefore = 0;
  for (const Case& row : cases) {
    std::vector<double> knots = {-1.98};
    for (const double span : {row.longSpanLast ? 6.6 : row.firstSpan, 5.8, 3.1}) {
      knots.push_back(knots.back() + span);
    }
    if (row.longSpanLast) knots.push_back(knots.back() + row.firstSpan);
    std::vector<QelMathPoint> poles;
    std::vector<double> weights;
    for (int i = 0; i < static_cast<int>(knots.size()) + 2; ++i) {
      poles.push_back({2e4 + 3e4 * std::sin(1.3 * i), -4e4 + 2e4 * std::cos(0.7 * i), 1e3 * i});
      weights.push_back(1 + 0.4 * std::sin(2.1 * i));
    }
    QelNurbsCurve* curve = factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1),
                                                     row.rational, poles, weights.data());
    const QelCrvLimits whole = curve->GetLimits();
    for (const short level : {newest, before}) {
      SCOPED_TRACE(testing::Message() << row.firstSpan << " " << level);
      const QelChainRef chain = QelMakeForwardChain(
          std::vector<QelCurve*>{factory->CreateSimCurve(curve), factory->CreateSimCurve(curve),
                                 factory->CreateSimCurve(curve)},
          GetVyrSoftwareConfiguration(level));
      const double cuts[] = {0, 0.37, 0.71, 1};
      for (int i = 0; i < 3; ++i) {
        chain->SetCurveLimits(
            i, QelCrvLimits(QelCrvParam(cuts[i], whole), QelCrvParam(cuts[i + 1], whole)));
      }
      QelMappingPtr mapping(CreateDeprecatedUnpreciseCompositeCurveMapping(chain.Get()));
      const double miss = mapping->EvalPoint(1).DistanceTo(poles.back());
      if (level == before) {
        missedBefore = std::max(missedBefore, miss);
        continue;
      }
      EXPECT_LE(miss, factory->GetResolution());
      EXPECT_LE(mapping->EvalPoint(0).DistanceTo(poles.front()), factory->GetResolution());
      // Each junction is the end of the curve before, named on it, and the start of the next.
      const int pieces =
          static_cast<QelFrFCompositeCurveMappingCx2*>(mapping.get())->GetNbPointsPerCurve() - 1;
      int count = 0;
      const double* breaks = mapping->PeekBreakParams(count);
      ASSERT_EQ(count, 3 * pieces + 1);
      for (int i = 0; i < 3; ++i) {
        const double end = breaks[pieces * (i + 1)];
        EXPECT_EQ(mapping->GetCrvParamOnCurve(end, i).GetParam(),
                  chain->GetCurveLimits(i).GetHighValue())
            << i;
        if (i < 2) {
          EXPECT_EQ(mapping->GetCrvParamOnCurve(end, i + 1).GetParam(),
                    chain->GetCurveLimits(i + 1).GetLowValue())
              << i;
        }
      }
    }
  }
  EXPECT_GT(missedBefore, factory->GetResolution());
}

TEST_F(MappingTest, UnpreciseMappingRefusesACurveWithoutLength) {
  QelCurve* point = factory->CreateLine(QelMathPoint(1, 1, 1), QelMathPoint(2, 1, 1));
  QelChainRef chain = sample_chains::Of({point}, config);
  chain->SetCurveLimits(0, QelCrvLimits(0.5, 0.5, point->GetParamReference()));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x20008, [&] { CreateDeprecatedUnpreciseCompositeCurveMapping(chain.Get()); }));
}

/// The arc length of curve i of a chain from its start along the chain to a parameter, summed
/// over 512 even steps of the parameter: a kink of the speed, at a joint of the curve's support,
/// then lies inside one short step, where the quadrature keeps its accuracy.
class ArcLengthTruth {
 public:
  ArcLengthTruth(const QelFrFCompositeCurve& chain, int i)
      : _Curve(*chain.GetCurve(i)), _Mass(&_Curve) {
    const QelCrvLimits limits = chain.GetCurveLimits(i);
    const bool reversed = chain.GetOrientation(i) < 0;
    const double from = (reversed ? limits.GetHigh() : limits.GetLow()).GetParam();
    const double to = (reversed ? limits.GetLow() : limits.GetHigh()).GetParam();
    for (int k = 0; k <= kSteps; ++k) _Params.push_back(from + (to - from) * k / kSteps);
    _Lengths.push_back(0);
    for (int k = 1; k <= kSteps; ++k)
      _Lengths.push_back(_Lengths.back() + Between(k - 1, _Params[k]));
  }
  double Length() const { return _Lengths.back(); }
  double At(double t) const {
    const double share = (t - _Params[0]) / (_Params[kSteps] - _Params[0]);
    const int k = std::clamp(static_cast<int>(share * kSteps), 0, kSteps - 1);
    return _Lengths[k] + Between(k, t);
  }

 private:
  static constexpr int kSteps = 512;
  double Between(int k, double t) const {
    const double length =
        _Mass.GetLengthFromParams(_Curve.CreateParam(_Params[k]), _Curve.CreateParam(t));
    return (t - _Params[k]) * (_Params[kSteps] - _Params[0]) < 0 ? -length : length;
  }
  const QelCurve& _Curve;
  QelMassProperties1D _Mass;
  std::vector<double> _Params, _Lengths;
};

/// The largest distance, in length along the chain, between w L and the arc length from the
/// chain's start to the mapping's parameter at w, over `count` + 1 even values of w.
double ArcLengthError(const QelFrFCompositeCurveMapping& mapping, int count) {
  const QelFrFCompositeCurve& chain = *mapping.GetCompositeCurve();
  std::vector<ArcLengthTruth> truths;
  std::vector<double> before = {0};
  for (int i = 0; i < chain.GetNumberOfCurves(); ++i) {
    truths.emplace_back(chain, i);
    before.push_back(before.back() + truths.back().Length());
  }
  double worst = 0;
  for (int k = 0; k <= count; ++k) {
    const double w = double(k) / count;
    int curve = 0;
    const QelCrvParam t = mapping.GetCrvParam(w, curve);
    const double along = before[curve] + truths[curve].At(t.GetParam());
    worst = std::max(worst, std::abs(along - w * before.back()));
  }
  return worst;
}

/// Two borders of a generated sheet that meet at its corner (u low, v high): along v, then along u.
std::pair<QelCurve*, QelCurve*> SheetBorders(QelGeoFactory& model, const test::FamilyRow& row) {
  const QelNurbsSurface* sheet = test::FamilySurface(model, row);
  const QelSurLimits& l = sheet->GetLimits();
  return {model.CreatePLine(QelSurParam(l.GetULow(), l.GetVLow()),
                            QelSurParam(l.GetULow(), l.GetVHigh()), sheet),
          model.CreatePLine(QelSurParam(l.GetULow(), l.GetVHigh()),
                            QelSurParam(l.GetUHigh(), l.GetVHigh()), sheet)};
}

// On the borders of the generated sheets (rational with weights up to ten to one, jointed, far out
// in a turned frame, reversed, at sizes 1e-3 to 1e3), whose speed varies up to 55 times along
// them, and on a chain of two of them, the second run backwards, the mapping whose pieces follow
// the speed keeps the arc length within the fine length, every curve with as many pieces, and
// answers its samples back, whether it measures each arc or reads them on one table of each
// curve's length. The one of even pieces strays by up to a quarter of the length.
TEST_F(MappingTest, SpeedFollowingMappingHoldsTheArcLengthOnGeneratedBorders) {
  double formerWorst = 0;
  for (const test::FamilyRow& row : test::EveryFamilyRow()) {
    QelGeoFactory* model = VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row));
    const auto [alongV, alongU] = SheetBorders(*model, row);
    QelChainRef two = sample_chains::Of({alongV, alongU}, config);
    two->SetOrientation(1, -1);
    for (QelChainRef chain :
         {sample_chains::Of({alongV}, config), sample_chains::Of({alongU}, config), two}) {
      for (const bool onOneTable : {false, true}) {
        SCOPED_TRACE(row.Name() + ", " + std::to_string(chain->GetNumberOfCurves()) + " curves" +
                     (onOneTable ? ", on one table" : ""));
        QelMappingPtr mapping(CreateSpeedFollowingCompositeCurveMapping(
            chain.Get(), kSpeedFollowingHalfFineLength, false, onOneTable));
        QelMappingPtr former(CreateDeprecatedUnpreciseCompositeCurveMapping(chain.Get()));
        const double fine = model->GetTolerance()->GetFineLength();
        EXPECT_LE(ArcLengthError(*mapping, 1000), fine);
        formerWorst = std::max(formerWorst, ArcLengthError(*former, 200) / mapping->GetLength());
        int count = 0;
        const double* breaks = mapping->PeekBreakParams(count);
        const int perCurve =
            static_cast<QelFrFCompositeCurveMappingCx2*>(mapping.get())->GetNbPointsPerCurve();
        EXPECT_EQ(count, (perCurve - 1) * chain->GetNumberOfCurves() + 1);
        for (int k = 0; k < count; ++k) {
          int curve = 0;
          double t = 0;
          mapping->GetCurveParam(breaks[k], curve, t);
          EXPECT_NEAR(mapping->GetGlobalParam(curve, t), breaks[k], 1e-12);
        }
      }
    }
    QelCloseVyrContainer(model);
  }
  EXPECT_GT(formerWorst, 0.2);
}

// The same borders in a model whose scale is a ten millionth of their size: a tenth of the fine
// length is 1e-15 of the curves' length, below what the length measure resolves (1e-12 of the
// length measured). Held to that accuracy where it is more, the mapping keeps the arc length within
// twice the tolerance of its pieces, plus the truth's own accuracy, in a few hundred pieces; held
// to the share alone, it halves some curves to the most pieces a curve may have. So it does too in
// a model of 3e-5 of their size, where the chain lies within the model size and the accuracy still
// takes over from the share. Read on one table of each curve's length, to 1e-13 of it, it holds
// the same bound in no more pieces than that accuracy asks.
TEST_F(MappingTest, SpeedFollowingMappingStopsAtTheLengthMeasuresAccuracy) {
  constexpr double kLengthAccuracy = 1e-12;
  const auto piecesPerCurve = [](const QelFrFCompositeCurveMapping& mapping) {
    return static_cast<const QelFrFCompositeCurveMappingCx2&>(mapping).GetNbPointsPerCurve() - 1;
  };
  for (const double scaleOfSize : {1e-7, 3e-5}) {
    int formerMost = 0, most = 0;
    for (const test::FamilyRow& row : test::EveryFamilyRow()) {
      SCOPED_TRACE(row.Name() + ", scale " + std::to_string(scaleOfSize) + " of the size");
      QelGeoFactory* model = VyrCreateRootContainer(
          "QelGeoFactory", ConvertScaleToScaleCategory(row.size * scaleOfSize));
      const auto [alongV, alongU] = SheetBorders(*model, row);
      QelChainRef chain = sample_chains::Of({alongV, alongU}, config);
      chain->SetOrientation(1, -1);
      QelMappingPtr mapping(CreateSpeedFollowingCompositeCurveMapping(
          chain.Get(), kSpeedFollowingTenthFineLength, true));
      QelMappingPtr former(
          CreateSpeedFollowingCompositeCurveMapping(chain.Get(), kSpeedFollowingTenthFineLength));
      QelMappingPtr onOneTable(CreateSpeedFollowingCompositeCurveMapping(
          chain.Get(), kSpeedFollowingTenthFineLength, true, true));
      const double length = mapping->GetLength();
      const QelTolerance& tolerance = *model->GetTolerance();
      if (scaleOfSize > 1e-7) {
        EXPECT_LE(length, tolerance.GetModelSize());
      }
      const double fine = tolerance.GetFineLength();
      const double held = std::max(kSpeedFollowingTenthFineLength * fine, kLengthAccuracy * length);
      EXPECT_GT(kLengthAccuracy * length, kSpeedFollowingTenthFineLength * fine);
      EXPECT_LE(ArcLengthError(*mapping, 1000), 2 * held + kLengthAccuracy * length);
      EXPECT_LE(ArcLengthError(*onOneTable, 1000), 2 * held + kLengthAccuracy * length);
      EXPECT_LE(piecesPerCurve(*mapping), piecesPerCurve(*former));
      EXPECT_LE(piecesPerCurve(*onOneTable), piecesPerCurve(*former));
      most = std::max(most, piecesPerCurve(*mapping));
      formerMost = std::max(formerMost, piecesPerCurve(*former));
      QelCloseVyrContainer(model);
    }
    std::printf(
        "scale %g of the size: at most %d pieces a curve, %d held to the scaleOfSize alone\n",
        scaleOfSize, most, formerMost);
    if (scaleOfSize == 1e-7) {
      EXPECT_EQ(formerMost, 4096);
    }
    EXPECT_LT(most, 1000);
  }
}

}  // namespace
}  // namespace galvorn
