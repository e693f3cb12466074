#include "galvorn/curve/approximation/segmentation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "support/curve_checks.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class SegmentationTest : public GeometryTest {
 protected:
  /// A quintic of 20 uneven arcs on [1, 21] along a spiral that rises.
  QelNurbsCurve* Quintic() {
    std::vector<double> knots;
    std::vector<int> multiplicities;
    for (int i = 0; i <= 20; ++i) {
      knots.push_back(1 + i + (i > 0 && i < 20 ? 0.25 * std::cos(2.3 * i) : 0.0));
      multiplicities.push_back(i == 0 || i == 20 ? 6 : 1);
    }
    const QelKnotVector vector(5, 0, 21, knots.data(), multiplicities.data());
    std::vector<QelMathPoint> poles;
    for (int i = 0; i < vector.GetNumberOfControlPoints(); ++i) {
      const double a = 0.3 * i;
      poles.emplace_back(3 + (10 + i) * std::cos(a), -2 + (10 + i) * std::sin(a), 0.7 * i);
    }
    return factory->CreateNurbsCurve(vector, false, poles);
  }

  /// The largest distance from a point of `result` to `input`, measured densely.
  static double LargestDistance(const QelCurve& result, const QelCurve& input) {
    return DenseDeviation(result, input);
  }
};

TEST_F(SegmentationTest, TheToleranceSearchStaysWithinTheTolerance) {
  QelNurbsCurve* const input = Quintic();
  const std::vector<QelMathPoint> before(input->GetControlPoints().GetElements().begin(),
                                         input->GetControlPoints().GetElements().end());
  double tolerance = 0.01;
  QelSegmentation* segmentation =
      QelCreateSegmentation(factory, config, input, tolerance, QelSkillBasic);
  QelCurve* const result = segmentation->GetCurves()[0];
  ASSERT_NE(result, nullptr);
  EXPECT_LE(segmentation->GetMaxDeviation(0), tolerance);
  EXPECT_LE(LargestDistance(*result, *input), tolerance);
  EXPECT_EQ(result->GetKnotVector()->GetNumberOfArcs(), segmentation->GetNumberOfArcs());
  EXPECT_EQ(result->GetLimits().GetLowValue(), 1.0);
  EXPECT_EQ(result->GetLimits().GetHighValue(), 21.0);
  for (int i = 0; i < static_cast<int>(before.size()); ++i) {
    EXPECT_EQ(input->GetOneControlPoint(i + 1), before[i]);
  }
  Remove(segmentation);
}

TEST_F(SegmentationTest, AnUnreachableToleranceEndsOnTheBestPass) {
  QelNurbsCurve* const input = Quintic();
  double tolerance = 1e-12;
  QelSegmentation* segmentation =
      QelCreateSegmentation(factory, config, input, tolerance, QelSkillBasic);
  QelCurve* const result = segmentation->GetCurves()[0];
  ASSERT_NE(result, nullptr);
  const double deviation = segmentation->GetMaxDeviation(0);
  EXPECT_GT(deviation, tolerance);
  EXPECT_LT(deviation, 1e-3);
  EXPECT_NEAR(deviation, LargestDistance(*result, *input), 1e-6);
  EXPECT_EQ(result->GetKnotVector()->GetNumberOfArcs(), segmentation->GetNumberOfArcs());
  Remove(segmentation);
}

TEST_F(SegmentationTest, AGivenNumberOfArcsIsKeptAndMeasuredAgainstTheInput) {
  QelNurbsCurve* const input = Quintic();
  const QelKnotVector knotsBefore = *input->GetKnotVector();
  for (const int arcs : {1, 4}) {
    SCOPED_TRACE(arcs);
    QelSegmentation* segmentation =
        QelCreateSegmentation(factory, config, input, arcs, QelSkillBasic);
    EXPECT_EQ(segmentation->GetNumberOfArcs(), arcs);
    QelCurve* const result = segmentation->GetCurves()[0];
    EXPECT_EQ(result->GetKnotVector()->GetNumberOfArcs(), arcs);
    const double deviation = segmentation->GetMaxDeviation(0);
    EXPECT_GT(deviation, 0.0);
    EXPECT_NEAR(deviation, LargestDistance(*result, *input), 1e-3);
    // Cuts of four arcs follow length times turn, then are evened out.
    const QelKnotVector& knots = *result->GetKnotVector();
    for (int arc = 1; arc <= arcs; ++arc) {
      EXPECT_LT(knots.GetKnotValue(arc), knots.GetKnotValue(arc + 1));
    }
    Remove(segmentation);
  }
  EXPECT_TRUE(*input->GetKnotVector() == knotsBefore);
}

/// The length of a range of a curve as the sum of 1000 chords, with Richardson's step from the sum
/// of 500: apart from the length tables that the segmentation reads.
double ChordLength(const QelCurve& curve, double from, double to) {
  const auto sum = [&](int chords) {
    double length = 0;
    QelMathPoint previous = curve.EvalPoint(curve.CreateParam(from));
    for (int k = 1; k <= chords; ++k) {
      const QelMathPoint next = curve.EvalPoint(curve.CreateParam(from + (to - from) * k / chords));
      length += previous.DistanceTo(next);
      previous = next;
    }
    return length;
  };
  const double fine = sum(1000);
  return fine + (fine - sum(500)) / 3;
}

struct Segmented {
  std::vector<double> cuts;
  double deviation = 0;
};

/// The cuts of a segmentation into a number of arcs at a level, and its deviation. The arcs of the
/// result, measured by chords, are expected to keep the ratio of 1.5 between neighbours.
Segmented SegmentedAt(QelGeoFactory* factory, short level, QelNurbsCurve* input, int arcs) {
  SCOPED_TRACE(level);
  QelSegmentation* segmentation = QelCreateSegmentation(factory, GetVyrSoftwareConfiguration(level),
                                                        input, arcs, QelSkillBasic);
  const QelCurve* const result = segmentation->GetCurves()[0];
  Segmented segmented;
  segmented.deviation = segmentation->GetMaxDeviation(0);
  const QelKnotVector& knots = *result->GetKnotVector();
  EXPECT_EQ(knots.GetNumberOfArcs(), arcs);
  for (int rank = 1; rank <= knots.GetNumberOfKnots(); ++rank) {
    segmented.cuts.push_back(knots.GetKnotValue(rank));
  }
  double previous = 0;
  for (int arc = 0; arc + 1 < static_cast<int>(segmented.cuts.size()); ++arc) {
    const double length = ChordLength(*result, segmented.cuts[arc], segmented.cuts[arc + 1]);
    const double ratio = length / previous;
    if (arc > 0) {
      EXPECT_LE(std::max(ratio, 1 / ratio), 1.5) << "arcs " << arc << " and " << arc + 1;
    }
    previous = length;
  }
  Remove(segmentation);
  return segmented;
}

constexpr short kOneTable = QelVyrVersionLevel_Segmentation_CutsOnOneLengthTable;

// The cuts become lengths from the first cut, are balanced so that no arc is more than 1.5 times
// as long as a neighbour, and become cuts again. From the level that reads both ways on one length
// table of the curve the cuts are those that the former lengths and walks from the first cut gave,
// to rounding, and the arcs of the result keep the ratio.
TEST_F(SegmentationTest, TheCutsReadOnOneLengthTableAreThoseOfTheWalksFromTheFirst) {
  QelNurbsCurve* const input = Quintic();
  for (const int arcs : {10, 100}) {
    SCOPED_TRACE(arcs);
    const Segmented former = SegmentedAt(factory, kOneTable - 1, input, arcs);
    const Segmented table = SegmentedAt(factory, kOneTable, input, arcs);
    ASSERT_EQ(table.cuts.size(), former.cuts.size());
    for (std::size_t rank = 0; rank < table.cuts.size(); ++rank) {
      EXPECT_NEAR(table.cuts[rank], former.cuts[rank], 1e-12);
    }
    EXPECT_NEAR(table.deviation, former.deviation, 1e-12);
  }
}

// Curves of every kind that a caller may hand: uneven knots, rational or not, reversed or not,
// some 5e5 model scales from the origin, in factories of scale 1e-3, 1 and 1e3.
struct FamilyCase {
  double scale;
  bool rational;
  bool reversed;
};

class SegmentationFamilyTest : public testing::TestWithParam<FamilyCase> {
 protected:
  ~SegmentationFamilyTest() override { QelCloseVyrContainer(factory); }

  /// A cubic of 16 poles on uneven knots over [7, 7 + 31.9] around a helix of radius 30 s.
  QelNurbsCurve* Curve() const {
    const FamilyCase& c = GetParam();
    std::vector<double> knots;
    std::vector<int> multiplicities;
    const int spans = 13;
    double knot = 7;
    for (int i = 0; i <= spans; ++i) {
      knots.push_back(knot);
      multiplicities.push_back(i == 0 || i == spans ? 4 : 1);
      knot += 0.4 + 4.0 * (i % 3 == 0 ? 0.9 : 0.1) + 0.3 * std::sin(1.7 * i);
    }
    if (c.reversed) {
      const double sum = knots.front() + knots.back();
      std::reverse(knots.begin(), knots.end());
      for (double& k : knots) k = sum - k;
    }
    const QelKnotVector vector(3, 0, spans + 1, knots.data(), multiplicities.data());
    const int count = vector.GetNumberOfControlPoints();
    std::vector<QelMathPoint> poles;
    std::vector<double> weights;
    for (int i = 0; i < count; ++i) {
      const int k = c.reversed ? count - 1 - i : i;
      const double a = 0.55 * k;
      poles.emplace_back(c.scale * (4e5 + 30 * std::cos(a)), c.scale * (-3e5 + 30 * std::sin(a)),
                         c.scale * (2e5 + 2.5 * k + (k == 6 ? 12 : 0)));
      weights.push_back(c.rational ? 1 + 0.6 * std::sin(1.3 * k) : 1);
    }
    return factory->CreateNurbsCurve(vector, c.rational, poles,
                                     c.rational ? weights.data() : nullptr);
  }

  QelGeoFactory* const factory = VyrCreateRootContainer(
      "QelGeoFactory", QelTolerance::ConvertScaleToScaleCategory(GetParam().scale));
};

// At both levels the cuts of 60 arcs lie at the same places, to the rounding of the range, and the
// arcs of the result keep the ratio.
TEST_P(SegmentationFamilyTest, TheCutsOfBothLevelsAgreeAndKeepTheRatioOfTheirLengths) {
  QelNurbsCurve* const input = Curve();
  const Segmented former = SegmentedAt(factory, kOneTable - 1, input, 60);
  const Segmented table = SegmentedAt(factory, kOneTable, input, 60);
  ASSERT_EQ(table.cuts.size(), former.cuts.size());
  const double range = former.cuts.back() - former.cuts.front();
  for (std::size_t rank = 0; rank < table.cuts.size(); ++rank) {
    EXPECT_NEAR(table.cuts[rank], former.cuts[rank], 1e-12 * range) << "cut " << rank;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SegmentationFamilyTest,
                         testing::Values(FamilyCase{1e-3, false, false}, FamilyCase{1, true, false},
                                         FamilyCase{1e3, false, true}, FamilyCase{1, false, true},
                                         FamilyCase{1e-3, true, true},
                                         FamilyCase{1e3, true, false}),
                         [](const testing::TestParamInfo<FamilyCase>& kindInfo) {
                           const FamilyCase& kind = kindInfo.param;
                           return std::string(kind.scale < 1   ? "tiny"
                                              : kind.scale > 1 ? "huge"
                                                               : "unit") +
                                  (kind.rational ? "_rational" : "") +
                                  (kind.reversed ? "_reversed" : "");
                         });

// A cubic of a model of size 1e-3 in a factory of scale 1e4, two of its poles moved to 1e300: no
// pass of the search within 1e-6 can be measured. At every level the refusal leaves the factory as
// it was: a pass that raises takes the best one before it, a curve, with it.
TEST(SegmentationRefusal, ARefusalLeavesTheFactoryAsItWasAtEveryLevel) {
  const QelGeoFactoryPtr factory(
      VyrCreateRootContainer("QelGeoFactory", QelTolerance::ConvertScaleToScaleCategory(1e4)));
  const std::vector<double> knots{0, 1.36, 2.66, 3.68, 4.89, 5.88};
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < 8; ++i) {
    poles.emplace_back(i == 5 || i == 7 ? 1e300 : 0.2 + 0.005 * i, 0.1 + 0.002 * std::sin(i),
                       -0.3 - 0.001 * i);
  }
  QelNurbsCurve* const curve =
      factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1), false, poles);
  for (const short level : {short(0), short(kOneTable - 1), kOneTable}) {
    SCOPED_TRACE(level);
    const ObjectCountCheck count(factory.get());
    double tolerance = 1e-6;
    const std::unique_ptr<QelSegmentation> segmentation(QelCreateSegmentation(
        factory.get(), GetVyrSoftwareConfiguration(level), curve, tolerance, QelSkillAdvanced));
    EXPECT_THROW(segmentation->Run(), QelError);
  }
}

// Two curves, the second refused: a line out to 1e300, whose NURBS form the search within a
// tolerance measures against, and a cubic with a pole at 1e300, through whose cut points the
// segmentation into arcs interpolates. The curves made for the first go with the refusal: the
// conversion of the line's neighbour, and the interpolation of the cubic's.
TEST_F(SegmentationTest, ARefusalOfTheSecondCurveTakesWhatWasMadeForTheFirst) {
  QelCurve* const first = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(1, 2, 3));
  QelCurve* const line = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(1e300, 1, 1));
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < 8; ++i) {
    poles.emplace_back(i == 5 ? 1e300 : 0.2 + 0.5 * i, 0.1 + 0.2 * std::sin(i), -0.3 - 0.1 * i);
  }
  const std::vector<double> knots{0, 1.36, 2.66, 3.68, 4.89, 5.88};
  QelCurve* const cubic =
      factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1), false, poles);
  for (const bool withinTolerance : {true, false}) {
    SCOPED_TRACE(withinTolerance ? "within a tolerance" : "into arcs, interpolated");
    QelListPtrQelCurve curves;
    curves.Append(first);
    curves.Append(withinTolerance ? line : cubic);
    const ObjectCountCheck count(factory);
    double tolerance = 1e-3;
    EXPECT_THROW(
        {
          const std::unique_ptr<QelSegmentation> segmentation(
              withinTolerance
                  ? QelCreateSegmentation(factory, config, curves, tolerance, QelSkillAdvanced)
                  : QelCreateSegmentation(factory, config, curves, 7, QelSkillAdvanced));
          segmentation->SetInterpolationMode();
          segmentation->Run();
          segmentation->GetCurves();
        },
        QelError);
  }
}

// The deviation is the largest distance either way. A wave whose first pole is pulled back past
// the second makes a hook that three arcs do not follow: measured from the result's points alone,
// the hook's tip went unseen and the deviation told was a quarter of the true one. That former
// measure stays below the level that measures both ways.
TEST_F(SegmentationTest, TheDeviationIsMeasuredBothWays) {
  const QelMathVector shape[] = {{24, 0.604, -3.03},      {34.672, 1.12, -3.331},
                                 {28.028, 1.547, -2.713}, {23.968, 1.653, -1.843},
                                 {16.656, 1.517, 0.239},  {10.782, 1.127, 1.883},
                                 {6.849, 0.758, 2.719},   {0, 0, 3.332}};
  std::vector<QelMathPoint> poles;  // a wave 0.04 long, in a model of unit scale
  for (const QelMathVector& offset : shape)
    poles.push_back(QelMathPoint(0.2, 0.1, -0.3) + offset * 1e-3);
  QelNurbsCurve* const input = factory->CreateNurbsCurve(
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 1.014, 2.725, 3.395, 5.029, 6.648}, 1),
      false, poles);
  const short bothWays = QelVyrVersionLevel_Segmentation_DeviationBothWays;
  for (const short level : {short(bothWays - 1), GetKqfVyrLevel()}) {
    SCOPED_TRACE(level);
    QelSegmentation* segmentation =
        QelCreateSegmentation(factory, GetVyrSoftwareConfiguration(level), input, 3, QelSkillBasic);
    const QelCurve* const result = segmentation->GetCurves()[0];
    const double reported = segmentation->GetMaxDeviation(0);
    const double away = DenseDeviation(*result, *input), back = DenseDeviation(*input, *result);
    // The dense samples lie at or below the peaks that the operator climbs.
    const double truth = level < bothWays ? away : std::max(away, back);
    EXPECT_GE(reported, truth);
    EXPECT_LT(reported, 1.01 * truth);
    if (level < bothWays) {
      EXPECT_LT(reported, 0.5 * back);  // what the former measure missed
    }
    Remove(segmentation);
  }
}

TEST_F(SegmentationTest, ImposedPointsStayCutsAndAreInterpolated) {
  QelNurbsCurve* const input = Quintic();
  QelCrvParam imposed[2] = {input->CreateParam(6.3), input->CreateParam(14.8)};
  int count = 2;
  QelSegmentation* segmentation =
      QelCreateSegmentation(factory, config, input, 8, count, imposed, QelSkillAdvanced);
  segmentation->SetInterpolationMode();
  segmentation->Run();
  const QelCurve* const result = segmentation->GetCurves()[0];
  ASSERT_EQ(result->GetKnotVector()->GetNumberOfArcs(), 8);
  for (const QelCrvParam& param : imposed) {
    EXPECT_LT(DenseDistance(input->EvalPoint(param), *result), 1e-9);
  }
  Remove(segmentation);
}

TEST_F(SegmentationTest, LowDegreesKeepSimpleInnerKnots) {
  for (const int degree : {2, 3}) {
    SCOPED_TRACE(degree);
    std::vector<QelMathPoint> poles;
    for (int i = 0; i < 9; ++i) poles.emplace_back(3 * i, 5 * std::sin(0.7 * i), 0.4 * i * i);
    std::vector<double> flat(degree + 1, 0.0);
    for (int i = 1; i < 9 - degree; ++i) flat.push_back(i + 0.3 * (i % 2));
    flat.insert(flat.end(), degree + 1, 9.0);
    QelNurbsCurve* const input =
        factory->CreateNurbsCurve(QelKnotVector::CreateFromFlatKnots(degree, flat), false, poles);
    QelSegmentation* segmentation = QelCreateSegmentation(factory, config, input, 3, QelSkillBasic);
    const QelKnotVector& knots = *segmentation->GetCurves()[0]->GetKnotVector();
    ASSERT_EQ(knots.GetNumberOfArcs(), 3);
    EXPECT_EQ(knots.GetKnotMultiplicity(2), 1);
    EXPECT_EQ(knots.GetKnotMultiplicity(3), 1);
    Remove(segmentation);
  }
}

TEST_F(SegmentationTest, AStraightSegmentIsCutEvenly) {
  QelLine* const line = factory->CreateLine(QelMathPoint(1, 2, 3), QelMathPoint(9, -4, 3));
  QelListPtrQelCurve curves{line};
  QelSegmentation* segmentation = QelCreateSegmentation(factory, config, curves, 4, QelSkillBasic);
  const QelCurve* const result = segmentation->GetCurves()[0];
  const QelKnotVector& knots = *result->GetKnotVector();
  ASSERT_EQ(knots.GetNumberOfArcs(), 4);
  const double low = knots.GetFirstKnot(), high = knots.GetLastKnot();
  for (int rank = 1; rank <= 5; ++rank) {
    EXPECT_NEAR(knots.GetKnotValue(rank), low + (high - low) * (rank - 1) / 4, 1e-9);
  }
  EXPECT_LT(segmentation->GetMaxDeviation(0), 1e-9);
  Remove(segmentation);
}

TEST_F(SegmentationTest, AnEmptyListOrANullCurveIsRefused) {
  QelListPtrQelCurve empty;
  double tolerance = 0.01;
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x20003, [&] { QelCreateSegmentation(factory, config, empty, tolerance, QelSkillBasic); }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x20003, [&] { QelCreateSegmentation(factory, config, empty, 3, QelSkillBasic); }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] {
    QelCreateSegmentation(factory, config, static_cast<QelCurve*>(nullptr), 3, QelSkillBasic);
  }));
}

}  // namespace
}  // namespace galvorn
