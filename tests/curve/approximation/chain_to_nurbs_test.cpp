/*
 * Converts chains of curves to NURBS form and checks the results against dense samples of the
 * input. The first tests use the converter for one chain, in its three kinds of output and both
 * reading directions; the later ones use the converter for several chains, which gives the curves
 * at the same position common knots. With either, the settings come first, then Run, then the
 * results, which the caller has to free. The converter for several chains hands a failed
 * construction back through its error argument, so the tests look at that before they rely on a
 * result.
 */
#include "galvorn/curve/approximation/chain_to_nurbs.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/multiform/multiform.h"
#include "support/chains.h"
#include "support/curve_checks.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using sample_chains::Bend;

// The tests of a single chain do not set a deviation, so there this is the bound that the
// converter has to hold by default. Most tests of several chains pass it in as the tolerance.
constexpr double kDeviation = 1e-3;

class ChainToNurbsTest : public GeometryTest {
 protected:
  /// The dense samples of the curves of the chain K, for the distance of many points to it.
  static std::vector<DenseCurve> DenseBend(const QelFrFCompositeCurve& chain) {
    std::vector<DenseCurve> curves;
    curves.reserve(chain.GetNumberOfCurves());
    for (int i = 0; i < chain.GetNumberOfCurves(); ++i) {
      curves.emplace_back(*chain.GetCurve(i), chain.GetCurveLimits(i));
    }
    return curves;
  }

  /// The distance from a point to the chain K, from the dense samples of its curves.
  static double DistanceToBend(const std::vector<DenseCurve>& chain, const QelMathPoint& point) {
    // A chain without curves leaves this value, which fails all the bounds used here instead of
    // passing as a distance of zero.
    double nearest = QeldoubleMax;
    for (const DenseCurve& curve : chain) nearest = std::min(nearest, curve.DistanceTo(point));
    return nearest;
  }

  /// Expects 50 points of the multiform within `distance` of K.
  static void ExpectNear(const QelFrFCompositeCurve& bend, const QelFrFNurbsMultiForm& multiform,
                         double distance) {
    double first = 0, last = 0;
    multiform.GetLimits(first, last);
    const std::vector<DenseCurve> dense = DenseBend(bend);
    // The count includes 50, so both ends are sampled: limits of 0 and 2 give steps of 0.04, from
    // 0 to 2.
    for (int i = 0; i <= 50; ++i) {
      EXPECT_LT(DistanceToBend(dense, multiform.EvalPoint(first + (last - first) * i / 50)),
                distance);
    }
  }

  /// The largest distance from 50 points of each form of a multiform to K, after checking that
  /// it runs from `start` to `end`.
  void ExpectOnBend(const QelFrFCompositeCurve& bend, const QelFrFNurbsMultiForm& multiform,
                    const QelMathPoint& start, const QelMathPoint& end) {
    double first = 0, last = 0;
    multiform.GetLimits(first, last);
    // The ends are checked apart from the rest. Lying close to the chain is not enough, because a
    // multiform that runs backwards or covers just a part of the chain does that as well.
    EXPECT_LT(multiform.EvalPoint(first).DistanceTo(start), kDeviation);
    EXPECT_LT(multiform.EvalPoint(last).DistanceTo(end), kDeviation);
    const std::vector<DenseCurve> dense = DenseBend(bend);
    for (int i = 0; i <= 50; ++i) {
      EXPECT_LT(DistanceToBend(dense, multiform.EvalPoint(first + (last - first) * i / 50)),
                kDeviation);
    }
  }
};

TEST_F(ChainToNurbsTest, EveryDimensionFollowsTheReadingDirection) {
  const QelChainRef bend = Bend(factory, config);
  const QelMathPoint chainStart = bend->GetStartPoint(0), chainEnd = bend->GetEndPoint(2);
  for (const int reading : {1, -1}) {
    for (const int dimension : {3, 1, -3}) {
      SCOPED_TRACE(testing::Message() << "dimension " << dimension << ", reading " << reading);
      QelConvertCcvToNurbs converter(factory, bend.Get());
      converter.SetOutputDimension(dimension);
      converter.SetCcvOrientation(reading);
      converter.Run();
      EXPECT_LE(converter.GetMaxDeviation(), kDeviation);
      // A backward reading starts at the end of the chain, so the expected ends change places.
      const QelMathPoint& from = reading == 1 ? chainStart : chainEnd;
      const QelMathPoint& to = reading == 1 ? chainEnd : chainStart;
      // Dimension 1 gives one multiform for the whole chain, -3 a list with one multiform for each
      // curve, and 3 a new chain of NURBS curves.
      if (dimension == 1) {
        const std::unique_ptr<QelFrFNurbsMultiForm> whole(converter.GetNurbsMultiForm());
        ASSERT_TRUE(whole);
        ExpectOnBend(*bend, *whole, from, to);
      } else if (dimension == -3) {
        const std::unique_ptr<QelListPtrQelFrFNurbsMultiForm> list(
            converter.GetListOfNurbsMultiForm());
        ASSERT_TRUE(list && list->Size() == 3);
        std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> pieces;
        for (QelFrFNurbsMultiForm* piece : *list) pieces.emplace_back(piece);
        // Follows the pieces from one to the next: each has to start where the one before it
        // ended, and the first and the last have to meet the ends of the reading. A list in the
        // wrong order would break at the first joint.
        QelMathPoint joint = from;
        for (int j = 0; j < 3; ++j) {
          double first = 0, last = 0;
          pieces[j]->GetLimits(first, last);
          const QelMathPoint next = pieces[j]->EvalPoint(last);
          ExpectOnBend(*bend, *pieces[j], joint, next);
          joint = next;
        }
        EXPECT_LT(joint.DistanceTo(to), kDeviation);
      } else {
        QelChainRef result = QelChainRef::Adopt(converter.GetCcvNurbs());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->GetCurve(1)->IsATypeOf(QelNurbsCurveType), true);
        // The chain keeps the order of the input, and reads from its start to its end.
        EXPECT_LT(result->GetStartPoint(0).DistanceTo(chainStart), kDeviation);
        EXPECT_LT(result->GetEndPoint(2).DistanceTo(chainEnd), kDeviation);
        for (int i = 0; i < 2; ++i) {
          EXPECT_LT(result->GetEndPoint(i).DistanceTo(result->GetStartPoint(i + 1)), kDeviation);
          // With dimension 3 the reading does not reorder the curves; it shows in the orientation
          // that each of them carries.
          EXPECT_EQ(result->GetOrientation(i), reading);
        }
        for (int i = 0; i < 3; ++i) {
          const QelCrvLimits limits = bend->GetCurveLimits(i);
          // Eleven parameters on each curve, ends included, are mapped to the result. The curve
          // index has to stay the same, and the two points have to agree, so the mapping is tested
          // for position and not just for range.
          for (int k = 0; k <= 10; ++k) {
            const QelFrFCCvParam input(i, QelCrvParam(k / 10.0, limits));
            QelFrFCCvParam output;
            converter.ComputeNewParameter(input, output);
            EXPECT_EQ(output.GetCurveIndex(), i);
            EXPECT_LT(result->EvalPoint(output).DistanceTo(bend->EvalPoint(input)), kDeviation);
          }
        }
      }
    }
  }
}

TEST_F(ChainToNurbsTest, WithoutTheFlagTheChainKeepsItsOrientations) {
  const QelChainRef bend = Bend(factory, config);
  QelConvertCcvToNurbs converter(factory, bend.Get());
  EXPECT_EQ(converter.IsInvert(), 0);
  converter.Run();
  QelChainRef result = QelChainRef::Adopt(converter.GetCcvNurbs());
  ASSERT_TRUE(result);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(result->GetOrientation(i), bend->GetOrientation(i));
  // A single multiform was not asked for, so this getter answers null even after a successful run.
  EXPECT_EQ(converter.GetNurbsMultiForm(), nullptr);
  // The segments are exact; the circle may be too.
  EXPECT_EQ(converter.IsExactTransformation(), converter.GetMaxDeviation() == 0.0 ? 1 : 0);
}

TEST_F(ChainToNurbsTest, AnInvalidDimensionIsRefusedAndOneSetsTheFlag) {
  const QelChainRef bend = Bend(factory, config);
  QelConvertCcvToNurbs converter(factory, bend.Get());
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { converter.SetOutputDimension(2); }));
  converter.SetOutputDimension(1);
  // Going back to dimension 3 does not clear the flag that dimension 1 has set.
  converter.SetOutputDimension(3);
  EXPECT_EQ(converter.IsInvert(), 1);
}

TEST_F(ChainToNurbsTest, ADegenerateCurveBecomesASegmentOnTheScale) {
  QelLine* const line = factory->CreateLine(QelMathPoint(2, 3, 4), QelMathPoint(9, 3, 4));
  // The limits are 1e-7 apart, which is short enough for the chain to count the curve as
  // degenerate; the assertion below makes sure of it. The replacement gets the knots 0 and 1 and
  // not the tiny interval of the input.
  QelFrFCompositeCurve* raw = CreateCompositeCurve(line, QelCrvLimits(0.5, 0.5 + 1e-7));
  QelChainRef chain = QelChainRef::Adopt(raw);
  ASSERT_EQ(chain->IsCrvDegenerate(0), 1);
  QelConvertCcvToNurbs converter(factory, chain.Get());
  converter.SetOutputDimension(-3);
  converter.Run();
  const std::unique_ptr<QelListPtrQelFrFNurbsMultiForm> list(converter.GetListOfNurbsMultiForm());
  ASSERT_TRUE(list && list->Size() == 1);
  const std::unique_ptr<QelFrFNurbsMultiForm> segment((*list)[1]);
  EXPECT_EQ(segment->GetKnotVector()->GetFirstKnot(), 0.0);
  EXPECT_EQ(segment->GetKnotVector()->GetLastKnot(), 1.0);
  // A replaced degenerate curve is not called exact although its deviation is zero, so the flag
  // cannot be derived from the deviation alone.
  EXPECT_EQ(converter.IsExactTransformation(), 0);
  EXPECT_EQ(converter.GetMaxDeviation(), 0.0);
}

/// K scaled by 1.5 and moved, so that the circle has another radius.
QelChainRef ScaledBend(const QelGeoFactory* factory, QelSoftwareConfiguration* config) {
  const auto map = [](double x, double y) { return QelMathPoint(1.5 * x + 3, 1.5 * y - 2, 1); };
  // The centre (10, 5) maps to (18, 5.5), and the radius is 7.5. With the second axis turned down,
  // angle 0 gives (25.5, 5.5), the start of the last segment, and a right angle gives (18, -2),
  // the end of the first. The circle thus runs against the chain.
  const QelMathPlane clockwise(map(10, 5), QelMathI, -QelMathJ);
  return sample_chains::Of({factory->CreateLine(map(0, 0), map(10, 0)),
                            factory->CreateCircle(7.5, clockwise, 0, QelPIBY2),
                            factory->CreateLine(map(15, 5), map(15, 15))},
                           config);
}

TEST_F(ChainToNurbsTest, SeveralChainsShareTheirKnotsPositionByPosition) {
  const QelChainRef bend = Bend(factory, config), scaled = ScaledBend(factory, config);
  for (const int backwards : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "second chain read backwards: " << backwards);
    QelChainRef second = scaled;
    // The inverted chain lists its curves from the other end. Orientation -1 makes the converter
    // read it backwards, which brings its curves to the positions of the reference again.
    if (backwards) {
      QelFrFCompositeCurve* inverted = nullptr;
      CreateCompositeCurve_InvertCcv(scaled.Get(), inverted);
      second = QelChainRef::Adopt(inverted);
    }
    QelFrFCompositeCurve* chains[2] = {bend.Get(), second.Get()};
    int orientations[2] = {1, backwards ? -1 : 1};
    std::unique_ptr<QelError> error;
    QelConvertMultiCcvToNurbs converter(factory, config, 2, chains, orientations, 0, kDeviation,
                                        error);
    ASSERT_FALSE(error);
    // Settings that are no number are refused and the former kept: the option set again hands the
    // kept tolerances to the fittings once more, and the results below keep the deviation.
    for (const double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
      EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { converter.SetTolerance(bad, 2); }))
          << bad;
      EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] {
        converter.SetInternalMinLength(bad);
      })) << bad;
    }
    converter.SetSmoothOption(0);
    converter.SetSideContinuity(1);
    converter.Run();
    EXPECT_LE(converter.GetMaxDeviation(), kDeviation);
    const std::unique_ptr<QelListPtrQelFrFNurbsMultiForm> first(converter.GetResult(1));
    const std::unique_ptr<QelListPtrQelFrFNurbsMultiForm> other(converter.GetResult(2));
    ASSERT_TRUE(first && other);
    ASSERT_EQ(first->Size(), 3);
    ASSERT_EQ(other->Size(), 3);
    // Positions count from 1 and the curves of a chain from 0. Position 1 is curve 0 of a forward
    // chain, but curve 3 - 1 = 2 of the inverted one.
    for (int p = 1; p <= 3; ++p) {
      const std::unique_ptr<QelFrFNurbsMultiForm> a((*first)[p]), b((*other)[p]);
      EXPECT_TRUE(*a->GetKnotVector() == *b->GetKnotVector()) << "position " << p;
      // Each result lies on its curve: the chain's curve p, or for the backward chain its n - 1 -
      // p.
      const int j = backwards ? 3 - p : p - 1;
      QelTemporary<QelNurbsCurve> curveA(a->ConvertToNurbsCurve(factory));
      QelTemporary<QelNurbsCurve> curveB(b->ConvertToNurbsCurve(factory));
      EXPECT_LE(DenseDeviation(*curveA, *bend->GetCurve(p - 1), {}, bend->GetCurveLimits(p - 1)),
                1.01 * kDeviation);
      EXPECT_LE(DenseDeviation(*curveB, *second->GetCurve(j), {}, second->GetCurveLimits(j)),
                1.01 * kDeviation);
      // Both run as the reference does.
      double low = 0, high = 0;
      a->GetLimits(low, high);
      // The second chain is the first one scaled and moved but not turned, so the lines from start
      // to end are parallel at each position. Their product is positive when both run the same way
      // and negative when one is reversed.
      const QelMathVector along = a->EvalPoint(high) - a->EvalPoint(low);
      const QelMathVector alongB = b->EvalPoint(high) - b->EvalPoint(low);
      EXPECT_GT(along.Dot(alongB), 0.0) << "position " << p;
    }
    // The reference chain maps its positions onto the common multiforms.
    const QelFrFCCvParam middle(1, QelCrvParam(0.5, bend->GetCurveLimits(1)));
    const double w = converter.ComputeNewParameter(middle);
    EXPECT_GE(w, 0.0);
  }
}

TEST_F(ChainToNurbsTest, ADegenerateCurveGivesACubicSegmentAndANullChainNothing) {
  const QelChainRef bend = Bend(factory, config);
  QelCurve* curves[3] = {factory->CreateLine(QelMathPoint(0, 0, 5), QelMathPoint(10, 0, 5)),
                         factory->CreateLine(QelMathPoint(10, 0, 5), QelMathPoint(10, 9, 5)),
                         factory->CreateLine(QelMathPoint(10, 0, 5), QelMathPoint(15, 15, 5))};
  // The middle line is cut to an interval of 1e-7 and so stays at its start, (10, 0, 5). The third
  // line starts at that same point, which keeps the chain joined.
  const QelCrvLimits limits[3] = {curves[0]->GetLimits(),
                                  QelCrvLimits(0.0, 1e-7, curves[1]->GetParamReference()),
                                  curves[2]->GetLimits()};
  const int senses[3] = {1, 1, 1};
  QelChainRef pinched = QelChainRef::Adopt(
      CreateCompositeCurve(3, curves, limits, senses, static_cast<const int*>(nullptr)));
  pinched->SetSoftwareConfiguration(config);
  ASSERT_EQ(pinched->IsCrvDegenerate(1), 1);

  // A null entry is no error: the two other chains are converted, and the result for its number is
  // null.
  QelFrFCompositeCurve* chains[3] = {bend.Get(), pinched.Get(), nullptr};
  int orientations[3] = {1, 1, 1};
  std::unique_ptr<QelError> error;
  QelConvertMultiCcvToNurbs converter(factory, config, 3, chains, orientations, 0, kDeviation,
                                      error);
  ASSERT_FALSE(error);
  converter.Run();
  const std::unique_ptr<QelListPtrQelFrFNurbsMultiForm> result(converter.GetResult(2));
  ASSERT_TRUE(result && result->Size() == 3);
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> pieces;
  for (QelFrFNurbsMultiForm* piece : *result) pieces.emplace_back(piece);
  const QelFrFNurbsMultiForm& segment = *pieces[1];
  // The replacement has degree 3 and a single arc from 0 to 1, although the curve it stands for
  // has almost no length.
  EXPECT_EQ(segment.GetDegree(), 3);
  EXPECT_EQ(segment.GetKnotVector()->GetNumberOfArcs(), 1);
  EXPECT_EQ(segment.GetKnotVector()->GetFirstKnot(), 0.0);
  EXPECT_EQ(segment.GetKnotVector()->GetLastKnot(), 1.0);
  EXPECT_LT(segment.EvalPoint(0.0).DistanceTo(QelMathPoint(10, 0, 5)), 1e-6);
  EXPECT_EQ(converter.GetResult(3), nullptr);
  // The curves of the other positions are fitted with the first chain's, on its knots.
  const std::unique_ptr<QelListPtrQelFrFNurbsMultiForm> first(converter.GetResult(1));
  ASSERT_TRUE(first && first->Size() == 3);
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> reference;
  for (QelFrFNurbsMultiForm* piece : *first) reference.emplace_back(piece);
  // The middle position is left out, because there the second chain has its replacement segment
  // and not a fitted curve.
  EXPECT_TRUE(*reference[0]->GetKnotVector() == *pieces[0]->GetKnotVector());
  EXPECT_TRUE(*reference[2]->GetKnotVector() == *pieces[2]->GetKnotVector());
}

TEST_F(ChainToNurbsTest, ChainsOfOtherLengthsAreHandedBackAsAnError) {
  const QelChainRef four =
      sample_chains::Polyline(factory, config,
                              {QelMathPoint(1, 0, 0), QelMathPoint(5, 2, 0), QelMathPoint(6, 7, 1),
                               QelMathPoint(2, 9, 1), QelMathPoint(-3, 8, 2)});
  const QelChainRef pair = sample_chains::Polyline(
      factory, config, {QelMathPoint(0, 0, 2), QelMathPoint(4, 1, 2), QelMathPoint(6, 5, 2)});
  // The first chain gives the number of positions; the other is shorter, then longer.
  for (const bool pairFirst : {false, true}) {
    SCOPED_TRACE(testing::Message() << "pair first: " << pairFirst);
    // Five points make a chain of four segments and three points one of two. Both orders are
    // tried, so the second chain is once too short and once too long for the positions that the
    // first one sets.
    QelFrFCompositeCurve* chains[2] = {four.Get(), pair.Get()};
    if (pairFirst) std::swap(chains[0], chains[1]);
    int orientations[2] = {1, -1};
    std::unique_ptr<QelError> error;
    QelConvertMultiCcvToNurbs converter(factory, config, 2, chains, orientations, 0, kDeviation,
                                        error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetId(), 0x20008u);
    // Nothing was built: the run does nothing and the results are reported and null.
    converter.SetSideContinuity(2);
    // Running after a failed construction is allowed and must not raise.
    converter.Run();
    EXPECT_EQ(converter.GetResult(1), nullptr);
    EXPECT_EQ(converter.GetResult(2), nullptr);
    EXPECT_EQ(converter.IsExactTransformation(), 0);
  }
}

TEST_F(ChainToNurbsTest, SmoothingCapsTheToleranceOfAChain) {
  const QelChainRef bend = Bend(factory, config);
  QelFrFCompositeCurve* chains[1] = {bend.Get()};
  int orientations[1] = {1};
  std::unique_ptr<QelError> error;
  // The tolerance of 1.0 is far above the cap, so the cap decides how closely the chain is fitted.
  QelConvertMultiCcvToNurbs converter(factory, config, 1, chains, orientations, 0, 1.0, error);
  converter.SetSmoothOption(1);
  converter.Run();
  // min(max(0.001, 0.5), 0.05) is what the fittings were given: they fit as at 0.05.
  QelConvertMultiCcvToNurbs plain(factory, config, 1, chains, orientations, 0, 0.05, error);
  plain.Run();
  // The two are compared for equality and not within a bound: with the same effective tolerance
  // the fittings get the same data and have to report the same number.
  EXPECT_EQ(converter.GetCcvMaxDeviation(1), plain.GetCcvMaxDeviation(1));
  EXPECT_LE(converter.GetCcvMaxDeviation(1), 0.05);
  const std::unique_ptr<QelListPtrQelFrFNurbsMultiForm> result(converter.GetResult(1));
  ASSERT_TRUE(result);
  for (QelFrFNurbsMultiForm* piece : *result) {
    // The smoothing works within the whole tolerance of the chain.
    ExpectNear(*bend, *piece, 1.0);
    delete piece;
  }
  EXPECT_EQ(converter.GetResult(2), nullptr);
  // Chains count from 1, so number 0 does not exist and answers a deviation of zero, just as the
  // result of chain 2 is null above.
  EXPECT_EQ(converter.GetCcvMaxDeviation(0), 0.0);
}

/// The largest gap between the curvature at the two ends of a multiform and `expected`.
double EndCurvatureGap(const QelFrFNurbsMultiForm& multiform, double expected) {
  double low = 0, high = 0;
  multiform.GetLimits(low, high);
  double largest = 0;
  for (const double t : {low, high}) {
    QelMathPoint point;
    QelMathVector d1, d2;
    multiform.EvalAtParameter(t, QelCrvEvalCommand::EvalUpToSecondDerivative, &point, &d1, &d2);
    // The curvature is the length of d1 x d2 over the cube of the length of d1, which does not
    // depend on the speed of the parameter. A circle of radius 5 run by its angle has both
    // derivatives of length 5 at a right angle, so 25 / 125 = 0.2.
    largest = std::max(largest, std::abs(d1.Cross(d2).Norm() / std::pow(d1.Norm(), 3) - expected));
  }
  return largest;
}

TEST_F(ChainToNurbsTest, TheSideContinuityGoesBesideTheCurvatureJoinsInEitherReading) {
  // Two arcs of one circle of radius 5 meet with equal curvature, then a corner to a segment.
  const QelMathPlane plane(QelMathPoint(2, 3, 1), QelMathI, QelMathJ);
  // Both arcs lie on one circle and share the angle 1.3, so tangent and curvature agree at their
  // joint.
  QelCircle* const first = factory->CreateCircle(5, plane, 0.2, 1.3);
  QelCircle* const second = factory->CreateCircle(5, plane, 1.3, 2.6);
  const QelMathPoint corner = second->EvalPoint(second->GetLimits().GetHigh());
  QelLine* const segment = factory->CreateLine(corner, corner + QelMathVector(4, 1, 0));
  const QelChainRef chain = sample_chains::Of({first, second, segment}, config);
  struct Case {
    int reading;
    int sideContinuity;
  };
  // The first two cases impose the side continuity in both readings. The third leaves it out, to
  // show that the curvature at the free end does not come out right by itself.
  for (const Case& test : {Case{1, 2}, Case{-1, 2}, Case{-1, -1}}) {
    SCOPED_TRACE(testing::Message()
                 << "reading " << test.reading << ", side continuity " << test.sideContinuity);
    QelFrFCompositeCurve* chains[1] = {chain.Get()};
    int orientations[1] = {test.reading};
    std::unique_ptr<QelError> error;
    QelConvertMultiCcvToNurbs converter(factory, config, 1, chains, orientations, 0, kDeviation,
                                        error);
    ASSERT_FALSE(error);
    converter.SetSideContinuity(test.sideContinuity);
    converter.Run();
    const std::unique_ptr<QelListPtrQelFrFNurbsMultiForm> result(converter.GetResult(1));
    ASSERT_TRUE(result && result->Size() == 3);
    std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> pieces;
    for (QelFrFNurbsMultiForm* piece : *result) pieces.emplace_back(piece);
    // The arcs are at positions 0 and 1 when read forwards, 2 and 1 when read backwards.
    for (const int position : {1, test.reading == 1 ? 0 : 2}) {
      // The expected curvature is 1 / 5 for the radius of 5. The larger of the gaps at the two
      // ends is taken, so the joint and the side away from it have to be right together.
      const double gap = EndCurvatureGap(*pieces[position], 0.2);
      if (test.sideContinuity == 2) {
        EXPECT_LT(gap, 1e-9) << "position " << position;
      } else if (position == 2) {
        // Read backwards, the first arc comes last, at position 2. The arc at position 1 is not
        // judged in this case.
        EXPECT_GT(gap, 1e-6) << "nothing is imposed on the first arc";
      }
    }
  }
}

}  // namespace
}  // namespace galvorn
