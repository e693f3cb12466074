/*
 * Builds a NURBS chain for each generated curve family by cutting the curve in pieces, spoils the
 * joints by a known amount, runs an operator on it and measures the outcome by sampling. The chain
 * cleaner and the curves improvement get the same kind of input, and what they report about
 * themselves is checked against the sampled distances. Sizes are given in factory resolutions, so
 * one set of numbers serves curves of any scale. The fixture holds the factory and the source
 * curve, and the tests make fresh pieces from them for each case, since making a defect edits
 * poles in place.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "galvorn/curve/cleaning/cleaner/cleaner_v2.h"
#include "galvorn/curve/cleaning/improvement/curves_improvement.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "support/curve_checks.h"
#include "support/curve_families.h"
#include "support/geometry_fixture.h"

// Chains cut from generated curves, with small gaps and kinks put at their connections, cleaned
// and measured from the cleaned curves only.

namespace galvorn {
namespace {

/// The largest distance from a point of one chain to the other, at 250 points a curve. Each
/// curve of `to` is sampled once for all the points (`DenseDistance` samples it for each).
double ChainDeviation(const std::vector<const QelCurve*>& from,
                      const std::vector<QelCrvLimits>& fromLimits,
                      const std::vector<const QelCurve*>& to,
                      const std::vector<QelCrvLimits>& toLimits) {
  // The measure runs one way: a `from` that covers just part of `to` still gives a small value.
  // Callers that must catch both a lost stretch and a stray one call it twice, with the chains
  // exchanged.
  std::vector<DenseCurve> dense;
  dense.reserve(to.size());
  for (std::size_t r = 0; r < to.size(); ++r) dense.emplace_back(*to[r], toLimits[r]);
  double largest = 0;
  for (std::size_t k = 0; k < from.size(); ++k) {
    // Both ends are included, so a curve gives 251 points, evenly spaced in parameter and not in
    // length.
    for (int s = 0; s <= 250; ++s) {
      const QelMathPoint point = from[k]->EvalPoint(QelCrvParam(s / 250.0, fromLimits[k]));
      // With an empty `to` this value is never lowered and the result is huge, so a missing chain
      // can't pass for a close one. An empty `from` gives 0, which is why the tests first assert
      // that the result has curves.
      double nearest = QeldoubleMax;
      for (const DenseCurve& curve : dense) nearest = std::min(nearest, curve.DistanceTo(point));
      largest = std::max(largest, nearest);
    }
  }
  return largest;
}

class CleaningFamilies : public testing::TestWithParam<CurveFamily> {
 protected:
  // Runs after the test body has returned, so the chains, cleaners and improvements local to a
  // test are gone before their factory is closed. The tests don't delete the pieces themselves.
  ~CleaningFamilies() override { QelCloseVyrContainer(factory); }

  /// The row's curve cut into three NURBS at uneven places. The second piece is moved aside by
  /// `gap`, and the third piece's second pole turns by `kink` radians about its first. With
  /// `reversed`, the second piece runs the other way.
  std::vector<QelCurve*> Pieces(double gap, double kink, bool reversed = false) const {
    // Neighbouring pieces share a cut parameter: 0 to 0.37, 0.37 to 0.71, 0.71 to 1 of the range.
    // They therefore meet at the cuts before the defects are added, and the defects alone account
    // for the gaps and kinks.
    const QelCrvLimits whole = curve->GetLimits();
    const double cuts[4] = {0.0, 0.37, 0.71, 1.0};
    std::vector<QelCurve*> pieces;
    for (int i = 0; i < 3; ++i) {
      const QelCrvLimits piece(QelCrvParam(cuts[i], whole), QelCrvParam(cuts[i + 1], whole));
      QelFrFNurbsMultiForm form(config, curve, &piece, factory->GetTolerance());
      // The inversion comes before the tangent is taken below, so for a reversed piece the start
      // is the cut at 0.71 and the side direction is square to the curve there. The caller has to
      // tell the improvement about the reversal through its senses.
      if (reversed && i == 1) form.Invert();
      pieces.push_back(form.ConvertToNurbsCurve(factory));
    }
    auto* const second = static_cast<QelNurbsCurve*>(pieces[1]);
    const QelMathVector tangent = second->EvalFirstDeriv(second->GetStartLimit()).Normalized();
    // The cross product with a fixed oblique vector gives a direction square to the tangent, so
    // the move opens a gap sideways and doesn't slide the piece along its neighbours. It would be
    // null for a tangent parallel to that vector.
    QelMathVector side = tangent.Cross(QelMathVector(0.3, -0.5, 0.8));
    side.NormalizeOrZero();
    // Adding one vector to each pole translates a NURBS without changing its shape. Both ends
    // move, so the connections on either side of the piece open by `gap`, and no tangent turns.
    // Poles are numbered from 1.
    for (int k = 1; k <= second->GetNumberOfControlPoints(); ++k) {
      second->SetOneControlPoint(k, second->GetOneControlPoint(k) + side * gap);
    }
    auto* const third = static_cast<QelNurbsCurve*>(pieces[2]);
    // The first pole stays, so the third piece still starts at the cut and the turn adds no gap of
    // its own. The start tangent of a clamped NURBS follows the leg from its first pole to its
    // second, so turning that leg turns the tangent by the same angle.
    const QelMathPoint p1 = third->GetOneControlPoint(1), p2 = third->GetOneControlPoint(2);
    QelMathVector axis = (p2 - p1).Cross(side);
    axis.NormalizeOrZero();
    const QelMathVector leg = p2 - p1;
    // Rotation of `leg` about `axis` by Rodrigues' formula, which keeps the length of the leg. The
    // axis is square to the leg, so the last term is null up to rounding. A kink of 0 gives back
    // the leg itself.
    const QelMathVector turned = leg * std::cos(kink) + axis.Cross(leg) * std::sin(kink) +
                                 axis * (axis.Dot(leg) * (1 - std::cos(kink)));
    third->SetOneControlPoint(2, p1 + turned);
    return pieces;
  }

  // Members are initialised in the order of their declaration: the factory needs `family`, and the
  // resolution and the curve need the factory. Keep that order when adding one.
  const CurveFamily& family = GetParam();
  QelGeoFactory* const factory = MakeFamilyFactory(family);
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const double scale = family.scale;
  const double resolution = factory->GetResolution(0);
  QelNurbsCurve* const curve = MakeFamilyCurve(factory, family);
};

// A small kink is cleaned within the allowed approximation and deformation. A larger one needs
// more, and is cleaned all the same (as the cleaner's header says): its report then tells how far.
TEST_P(CleaningFamilies, CleanerClosesGapsAndKinksAndReportsHowFarItMovedTheCurves) {
  // The closed row gives a closed chain, whose last connection joins its ends.
  const struct {
    // The gap counts in resolutions and the kink in degrees; both are converted where `Pieces` is
    // called.
    double gap, kinkDegrees;
    bool withinBudget;
  } defects[] = {{0.4, 0.02, true}, {0.4, 0.2, false}};
  for (const auto& defect : defects) {
    // Each defect runs four times: at the current level and at the one just below
    // `QelVyrVersionLevel_CleanCurve_OptimLocGlob`, with the middle piece in either direction.
    for (const auto& [level, reversed] :
         {std::pair{static_cast<int>(GetKqfVyrLevel()), false},
          {static_cast<int>(GetKqfVyrLevel()), true},
          {static_cast<int>(QelVyrVersionLevel_CleanCurve_OptimLocGlob) - 1, false},
          {static_cast<int>(QelVyrVersionLevel_CleanCurve_OptimLocGlob) - 1, true}}) {
      SCOPED_TRACE(testing::Message() << "level " << level << " kink " << defect.kinkDegrees
                                      << (reversed ? " middle piece reversed" : ""));
      const std::vector<QelCurve*> pieces =
          Pieces(defect.gap * resolution, defect.kinkDegrees * QelDegreeToRadian, reversed);
      // A copy, because the creation takes a pointer to modifiable entries while `pieces` is kept
      // constant for the measure at the end. No senses are passed here, even when the middle piece
      // is reversed.
      std::vector<QelCurve*> input = pieces;
      QelChainRef chain =
          QelChainRef::Adopt(CreateCompositeCurve(static_cast<int>(input.size()), input.data()));
      QelSoftwareConfiguration* const configuration = GetVyrSoftwareConfiguration(level);
      chain->SetSoftwareConfiguration(configuration);
      if (family.periodic) chain->SetClosed(1);
      std::unique_ptr<QelCCVCleanerV2> cleaner(
          CreateCCVCleanerV2(factory, configuration, chain.Get(), nullptr));
      int status = -1;
      try {
        status = cleaner->Run();
      } catch (const QelError& error) {
        // A throw fails this case and the loop goes on to the next one, whereas a failed ASSERT
        // returns from the whole test for this family.
        ADD_FAILURE() << error.what();
        continue;
      }
      ASSERT_EQ(status, 0);
      QelFrFCompositeCurve* const cleaned = cleaner->GetCleanedCCV();
      ASSERT_NE(cleaned, nullptr);
      // The result must be another object than the input, as both are adopted: two handles that
      // each adopted the same chain would release a single reference twice.
      ASSERT_NE(cleaned, chain.Get());
      QelChainRef held = QelChainRef::Adopt(cleaned);
      // The former implementation leaves the tangents within a hundredth of a degree.
      const double angle = level == GetKqfVyrLevel() ? 1e-7 : 2e-4;
      const int n = cleaned->GetNumberOfCurves();
      // Indexes start at 0. With three curves, an open chain checks 0-1 and 1-2; a closed one adds
      // 2-0, where (2 + 1) % 3 gives 0.
      for (int c = 0; c < (family.periodic ? n : n - 1); ++c) {
        SCOPED_TRACE(testing::Message() << "connection " << c);
        const int next = (c + 1) % n;
        const double gap = (cleaned->GetStartPoint(next) - cleaned->GetEndPoint(c)).Norm();
        EXPECT_LT(gap, 1e-6 * resolution);
        // The smaller kink, 0.02 degrees, is about 3.5e-4 radians, so a chain left as it was would
        // fail even the looser bound of 2e-4.
        EXPECT_LT(cleaned->GetEndTangent(c).GetAngleTo(cleaned->GetStartTangent(next)), angle);
      }
      double measured = 0;
      // Cleaned curve k is compared with piece k, which relies on the cleaner keeping the three
      // curves and their order. Its limits are passed as well, so that the measure keeps to the
      // part the chain uses.
      for (int k = 0; k < 3; ++k) {
        measured = std::max(measured, DenseDeviation(*cleaned->GetCurve(k), *pieces[k],
                                                     cleaned->GetCurveLimits(k), {}));
      }
      if (defect.withinBudget) {
        EXPECT_LE(measured, 1.01 * resolution);
      }
      // Sampling can miss the farthest point, so the measure is at most the true deviation and a
      // report may well be larger. It may not be smaller, beyond 0.1 percent of slack. For the
      // larger kink this is the one check on how far the curves moved.
      EXPECT_GE(cleaner->GetMaxDeformation(), 0.999 * measured);
    }
  }
}

// The whole-chain improvement on the same chains: a success lies within the maximal deformation
// it was given, or reports how far it went, and leaves no gap nor kink at its connections.
TEST_P(CleaningFamilies, ImprovementKeepsItsDeformationAndClosesTheChain) {
  // The closed row asks for a closed result.
  enum Options { kDefault, kDataReduction, kGlobalOptimisation, kDeformationFirst };
  // Each row changes one or two things from the first, so a failing row points to the kink, the
  // option or the reversal.
  const struct {
    double kink;
    Options options;
    bool reversed;  // the middle piece runs the other way
  } rows[] = {{0.02, kDefault, false},
              {0.2, kDefault, false},
              {0.02, kDefault, true},
              {0.02, kDataReduction, false},
              {0.2, kGlobalOptimisation, false},
              {0.2, kDeformationFirst, false},
              {0.2, kDeformationFirst, true}};
  for (const auto& [kink, options, reversed] : rows) {
    SCOPED_TRACE(testing::Message() << "kink " << kink << " options " << options
                                    << (reversed ? " middle piece reversed" : ""));
    const std::vector<QelCurve*> pieces =
        Pieces(0.4 * resolution, kink * QelDegreeToRadian, reversed);
    const QelListPtrQelCurve curves{pieces[0], pieces[1], pieces[2]};
    // The middle sense matches the inversion made in `Pieces`: -1 says that the piece is run from
    // its end to its start.
    const QelRawCollint senses{1, reversed ? -1 : 1, 1};
    std::unique_ptr<QelCurvesImprovement> improvement(
        QelPrivCreateCurvesImprovement(config, factory, &curves, nullptr, &senses));
    if (options == kDataReduction) improvement->SetDataReduction(1);
    if (options == kGlobalOptimisation) improvement->SetGlobalOptimization(1);
    if (options == kDeformationFirst) improvement->SetPriority(0);
    if (family.periodic) improvement->SetClosed(1);
    int status = -1;
    try {
      status = improvement->Run();
    } catch (const QelError& error) {
      ADD_FAILURE() << error.what();
      continue;
    }
    ASSERT_EQ(status, 0);
    QelListPtrQelCurve result;
    QelListPtrQelCrvLimits limits;
    QelRawCollint orientations, indexes, shared;
    // The lists filled here count from 1, unlike the vectors they are copied into below.
    improvement->GetResult(result, limits, orientations, indexes, shared);
    ASSERT_GE(result.Size(), 1);
    std::vector<const QelCurve*> resultCurves;
    std::vector<QelCrvLimits> resultLimits;
    for (int r = 1; r <= result.Size(); ++r) {
      resultCurves.push_back(result[r]);
      resultLimits.push_back(*limits[r]);
    }
    std::vector<const QelCurve*> inputCurves(pieces.begin(), pieces.end());
    std::vector<QelCrvLimits> inputLimits;
    for (const QelCurve* piece : pieces) inputLimits.push_back(piece->GetLimits());
    // The two directions see different faults: from the input, a stretch that the result no longer
    // covers; from the result, a curve that strays or runs on past the input.
    const double fromInput = ChainDeviation(inputCurves, inputLimits, resultCurves, resultLimits);
    const double fromResult = ChainDeviation(resultCurves, resultLimits, inputCurves, inputLimits);
    const double reported = improvement->GetMaxDeformation();
    EXPECT_GE(reported, 0.999 * fromInput) << "from the result " << fromResult;
    // Five of the seven rows are held to the maximal deformation: the three with the small kink,
    // and the two that set the priority to 0. The larger kink with the default options or with
    // global optimisation may go beyond it, and is then held just to an honest report.
    if (kink < 0.1 || options == kDeformationFirst) {
      EXPECT_LE(std::max(fromInput, fromResult), 1.01 * improvement->GetMaxDeformationValue());
    }
    double g0 = 0, g1 = 0, g2 = 0;
    improvement->GetResultContinuityErrors(g0, g1, g2);
    const int n = result.Size();
    // Indexes start at 1 here. With n = 3 on a closed row, r % n + 1 gives 2, 3 and then 1. If a
    // closed result is a single curve, its end is compared with its own start.
    for (int r = 1; r < (family.periodic ? n + 1 : n); ++r) {
      const int next = r % n + 1;
      // A curve with a positive orientation is left at its high limit and entered at its low one;
      // a negative orientation exchanges them. Without this choice a reversed curve would show its
      // whole span as a gap.
      const QelMathPoint end =
          result[r]->EvalPoint(orientations[r] > 0 ? limits[r]->GetHigh() : limits[r]->GetLow());
      const QelMathPoint start = result[next]->EvalPoint(
          orientations[next] > 0 ? limits[next]->GetLow() : limits[next]->GetHigh());
      EXPECT_LT(end.DistanceTo(start), 1e-6 * resolution) << "connection " << r;
    }
    // The limits are deleted by the test, after their last use; the result curves are not.
    for (int r = 1; r <= result.Size(); ++r) delete limits[r];
  }
}

// A gap just under the distance tolerance is closed; one just over it is a real gap, which both
// operators leave as it is, with its two curves.
TEST_P(CleaningFamilies, GapsJustUnderTheToleranceCloseAndGapsJustOverItStay) {
  for (const double ratio : {0.9, 1.1}) {
    SCOPED_TRACE(testing::Message() << "gap " << ratio << " resolutions");
    const double gap = ratio * resolution;
    // Without a kink, the sideways move is the one defect, so a change in the curves can come from
    // the gap alone.
    const std::vector<QelCurve*> pieces = Pieces(gap, 0);
    const double before = (pieces[1]->EvalPoint(pieces[1]->GetStartLimit()) -
                           pieces[0]->EvalPoint(pieces[0]->GetEndLimit()))
                              .Norm();
    // Under the tolerance the gap has to vanish; over it, it has to keep its measured size.
    // Checking for the same size also catches a gap that is partly closed.
    const auto expectConnection = [&](double after) {
      if (ratio < 1) {
        EXPECT_LT(after, 1e-6 * resolution);
      } else {
        EXPECT_NEAR(after, before, 1e-6 * resolution);
      }
    };
    {
      std::vector<QelCurve*> input = pieces;
      QelChainRef chain =
          QelChainRef::Adopt(CreateCompositeCurve(static_cast<int>(input.size()), input.data()));
      chain->SetSoftwareConfiguration(config);
      std::unique_ptr<QelCCVCleanerV2> cleaner(
          CreateCCVCleanerV2(factory, config, chain.Get(), nullptr));
      ASSERT_EQ(cleaner->Run(), 0);
      QelFrFCompositeCurve* const cleaned = cleaner->GetCleanedCCV();
      ASSERT_NE(cleaned, nullptr);
      // The cleaner may hand back the input chain here, which `chain` already holds. Adopting it
      // again would release it twice, so a second handle is made just for a new object.
      QelChainRef held = cleaned == chain.Get() ? QelChainRef() : QelChainRef::Adopt(cleaned);
      expectConnection((cleaned->GetStartPoint(1) - cleaned->GetEndPoint(0)).Norm());
      double measured = 0;
      // Covers the two curves that meet at the first connection. Over the tolerance they may not
      // move by more than a millionth of a resolution.
      for (int k = 0; k < 2; ++k) {
        measured = std::max(measured, DenseDeviation(*cleaned->GetCurve(k), *pieces[k],
                                                     cleaned->GetCurveLimits(k), {}));
      }
      EXPECT_LE(measured, ratio < 1 ? 1.01 * resolution : 1e-6 * resolution);
    }
    // Takes the very pieces the cleaner was given, so this half starts from the intended gap only
    // if the cleaner left them untouched.
    const QelListPtrQelCurve curves{pieces[0], pieces[1], pieces[2]};
    std::unique_ptr<QelCurvesImprovement> improvement(
        QelPrivCreateCurvesImprovement(config, factory, &curves, nullptr, nullptr));
    ASSERT_EQ(improvement->Run(), 0);
    QelListPtrQelCurve result;
    QelListPtrQelCrvLimits limits;
    QelRawCollint orientations, indexes, shared;
    improvement->GetResult(result, limits, orientations, indexes, shared);
    // With a single curve the loop below would not run, and the largest jump would stay 0 and pass
    // as a closed gap.
    ASSERT_GE(result.Size(), 2);
    // The gap of the first connection is the largest jump between consecutive result curves.
    double largest = 0;
    for (int r = 1; r < result.Size(); ++r) {
      const QelMathPoint end =
          result[r]->EvalPoint(orientations[r] > 0 ? limits[r]->GetHigh() : limits[r]->GetLow());
      const QelMathPoint start = result[r + 1]->EvalPoint(
          orientations[r + 1] > 0 ? limits[r + 1]->GetLow() : limits[r + 1]->GetHigh());
      largest = std::max(largest, end.DistanceTo(start));
    }
    expectConnection(largest);
    for (int r = 1; r <= result.Size(); ++r) delete limits[r];
  }
}

// A piece just under the small length, cut from one curve between two others and moved aside by
// half a resolution, goes into its neighbours; one just over it stays. Either way the result lies
// within the maximal deformation of the input, both ways, and its connections meet.
// The small pieces are cut from an open chain, which a closed curve does not give: these run on
// the open families alone.
class OpenCleaningFamilies : public CleaningFamilies {};

TEST_P(OpenCleaningFamilies, SmallPiecesJustUnderTheSmallLengthGoAndPiecesJustOverItStay) {
  ASSERT_FALSE(family.periodic);
  // The threshold is 10 resolutions, so the two pieces are 9.5 and 10.5 resolutions long, and each
  // is moved aside by half a resolution.
  const double small = 10 * resolution;
  const QelMassProperties1D mass(curve);
  const QelCrvLimits whole = curve->GetLimits();
  for (const auto& [ratio, aside] : {std::pair{0.95, 0.5}, {1.05, 0.5}}) {
    SCOPED_TRACE(testing::Message()
                 << "piece of " << ratio << " small lengths, " << aside << " resolutions aside");
    const QelCrvParam from(0.41, whole);
    // The end of the short piece is found by arc length, since equal steps of parameter don't give
    // equal lengths along a curve.
    const QelCrvParam to = mass.GetParamFromLength(from, ratio * small);
    // Four pieces: the short one is `pieces[2]`, between a piece that starts at 0.2 of the range
    // and one that runs to the end. It thus has a neighbour on each side to go into.
    const QelCrvParam cuts[5] = {curve->GetStartLimit(), QelCrvParam(0.2, whole), from, to,
                                 curve->GetEndLimit()};
    std::vector<QelCurve*> pieces;
    for (int i = 0; i < 4; ++i) {
      const QelCrvLimits piece(cuts[i], cuts[i + 1]);
      const QelFrFNurbsMultiForm form(config, curve, &piece, factory->GetTolerance());
      pieces.push_back(form.ConvertToNurbsCurve(factory));
    }
    auto* const shortPiece = static_cast<QelNurbsCurve*>(pieces[2]);
    // The derivative needn't be normalised first: the cross product is, and just its direction
    // counts.
    QelMathVector side = shortPiece->EvalFirstDeriv(shortPiece->GetStartLimit())
                             .Cross(QelMathVector(0.3, -0.5, 0.8));
    side.NormalizeOrZero();
    for (int k = 1; k <= shortPiece->GetNumberOfControlPoints(); ++k) {
      shortPiece->SetOneControlPoint(
          k, shortPiece->GetOneControlPoint(k) + side * (aside * resolution));
    }
    const QelListPtrQelCurve curves{pieces[0], pieces[1], pieces[2], pieces[3]};
    std::unique_ptr<QelCurvesImprovement> improvement(
        QelPrivCreateCurvesImprovement(config, factory, &curves, nullptr, nullptr));
    improvement->SetSmallLength(small, true);
    improvement->SetSmallCurvesManagement(2);
    ASSERT_EQ(improvement->Run(), 0);
    QelListPtrQelCurve result;
    QelListPtrQelCrvLimits limits;
    QelRawCollint orientations, indexes, shared;
    improvement->GetResult(result, limits, orientations, indexes, shared);
    ASSERT_GE(result.Size(), 1);
    std::vector<const QelCurve*> resultCurves;
    std::vector<QelCrvLimits> resultLimits;
    double shortest = QeldoubleMax;
    for (int r = 1; r <= result.Size(); ++r) {
      resultCurves.push_back(result[r]);
      resultLimits.push_back(*limits[r]);
      // The length is taken between the limits, because the result uses that part of the curve
      // alone.
      shortest = std::min(shortest, QelMassProperties1D(result[r]).GetLengthFromParams(
                                        limits[r]->GetLow(), limits[r]->GetHigh()));
    }
    // A piece of 9.5 resolutions must leave no curve shorter than 10. One of 10.5 must still be
    // there as the shortest curve, its length kept within a hundredth of a resolution.
    if (ratio < 1) {
      EXPECT_GE(shortest, small);
    } else {
      EXPECT_NEAR(shortest, ratio * small, 1e-3 * small);
    }
    std::vector<const QelCurve*> inputCurves(pieces.begin(), pieces.end());
    std::vector<QelCrvLimits> inputLimits;
    for (const QelCurve* piece : pieces) inputLimits.push_back(piece->GetLimits());
    const double fromInput = ChainDeviation(inputCurves, inputLimits, resultCurves, resultLimits);
    const double fromResult = ChainDeviation(resultCurves, resultLimits, inputCurves, inputLimits);
    EXPECT_LE(std::max(fromInput, fromResult), 1.01 * improvement->GetMaxDeformationValue());
    for (int r = 1; r < result.Size(); ++r) {
      const QelMathPoint end =
          result[r]->EvalPoint(orientations[r] > 0 ? limits[r]->GetHigh() : limits[r]->GetLow());
      const QelMathPoint start = result[r + 1]->EvalPoint(
          orientations[r + 1] > 0 ? limits[r + 1]->GetLow() : limits[r + 1]->GetHigh());
      EXPECT_LT(end.DistanceTo(start), 1e-6 * resolution) << "connection " << r;
    }
    for (int r = 1; r <= result.Size(); ++r) delete limits[r];
  }
}

// A setting that is not finite is refused, and the operator keeps what it had.
TEST(CleaningSettings, NonFiniteSettingsAreRefused) {
  const CurveFamily family = CurveFamilies().front();
  // Declared first and so destroyed last, after the chain, the cleaner and the improvement that
  // were made with it.
  QelGeoFactoryPtr factory(MakeFamilyFactory(family));
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  QelNurbsCurve* const curve = MakeFamilyCurve(factory.get(), family);
  QelCurve* curves[] = {curve};
  QelChainRef chain = QelChainRef::Adopt(CreateCompositeCurve(1, curves));
  std::unique_ptr<QelCCVCleanerV2> cleaner(
      CreateCCVCleanerV2(factory.get(), config, chain.Get(), nullptr));
  const QelListPtrQelCurve list{curve};
  std::unique_ptr<QelCurvesImprovement> improvement(
      QelPrivCreateCurvesImprovement(config, factory.get(), &list, nullptr, nullptr));
  // A value set beforehand, so that the check at the end can tell a refused setting from one that
  // was stored before the error was raised.
  improvement->SetMaxDeformation(2e-3);
  // NaN needs its own case: it compares false with any bound, so a plain range test such as `value
  // < 0` lets it through.
  for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    // `std::function` gives the lambdas, each of its own type, one common type for the list. They
    // capture by reference and are called within the same pass of the loop, while `bad` still
    // holds its value.
    for (const auto& set : std::initializer_list<std::function<void()>>{
             [&] { cleaner->SetDistanceTol(bad); }, [&] { cleaner->SetAngleTol(bad); },
             [&] { cleaner->SetTolApprox(bad); }, [&] { cleaner->SetTolDeform(bad); },
             [&] { cleaner->SetRatioCourbure(bad); }, [&] { cleaner->SetG1MinThreshold(bad); },
             [&] { cleaner->SetG0MinThreshold(bad); }, [&] { cleaner->SetG2MaxThreshold(bad); },
             [&] { cleaner->SetAllowByPassMaxDef(bad); },
             [&] { improvement->SetG0MinThreshold(bad); },
             [&] { improvement->SetG1MinThreshold(bad); },
             [&] { improvement->SetG2MaxThreshold(bad); },
             [&] { improvement->SetMaxDeformation(bad); },
             [&] { improvement->SetG0Threshold(bad); }, [&] { improvement->SetG1Threshold(bad); },
             [&] { improvement->SetG2Threshold(bad); },
             [&] { improvement->SetSmallLength(bad, true); },
             [&] { improvement->SetC3Threshold(bad); }}) {
      EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, set));
    }
  }
  // Exact equality is right here, since the value is expected back unchanged and no calculation is
  // involved.
  EXPECT_EQ(improvement->GetMaxDeformationValue(), 2e-3);
}

// GoogleTest needs the names from `FamilyTestName` to be unique within an instantiation. The
// prefix tells these rows from the jointed ones, so the two sets may share names.
INSTANTIATE_TEST_SUITE_P(Generated, CleaningFamilies, testing::ValuesIn(CurveFamilies()),
                         [](const auto& row) { return FamilyTestName(row.param); });

INSTANTIATE_TEST_SUITE_P(Jointed, CleaningFamilies, testing::ValuesIn(JointedCurveFamilies()),
                         [](const auto& row) { return FamilyTestName(row.param); });

// Keeps the open families in their order. The small-piece test asserts that its family is not
// periodic, so a closed row let through would fail there.
std::vector<CurveFamily> OpenFamilies(const std::vector<CurveFamily>& families) {
  std::vector<CurveFamily> open;
  for (const CurveFamily& family : families) {
    if (!family.periodic) open.push_back(family);
  }
  return open;
}

// Deriving the fixture does not bring along the tests of `CleaningFamilies`: GoogleTest runs those
// declared with this suite's own name, so the open rows don't repeat the others.
INSTANTIATE_TEST_SUITE_P(Generated, OpenCleaningFamilies,
                         testing::ValuesIn(OpenFamilies(CurveFamilies())),
                         [](const auto& row) { return FamilyTestName(row.param); });

INSTANTIATE_TEST_SUITE_P(Jointed, OpenCleaningFamilies,
                         testing::ValuesIn(OpenFamilies(JointedCurveFamilies())),
                         [](const auto& row) { return FamilyTestName(row.param); });

}  // namespace
}  // namespace galvorn
