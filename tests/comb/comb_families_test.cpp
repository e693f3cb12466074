/*
 * Sends one table of generated chains through the comb improvement and through the comb cleaner,
 * and compares the outcome with the directions as first given. Each comb turns by a formula
 * counted from the start of its interval, so the given direction can be rebuilt at a sampled
 * parameter once that start has been recorded. The improvement is read back through a smoothed
 * comb built from its result, the cleaner through the combs it corrected in place. Both tests take
 * the largest angle over dense samples and hold it against the deviation bound.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/comb/comb_cleaner.h"
#include "galvorn/comb/comb_improvement.h"
#include "galvorn/comb/general_comb.h"
#include "galvorn/comb/smoothed_comb.h"
#include "galvorn/core/object.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "support/geometry_fixture.h"

// Chains of combs of unit directions that turn unevenly, with small jumps between them, improved
// and read back through the smoothed comb: the directions stay within the deviation budget.

namespace galvorn {
namespace {

constexpr double kDegree = QelPI / 180.0;

/// Directions in a tilted plane that turn by theta(t) = rate u + wobble sin(frequency u) + offset,
/// u = t - low, low being the present start of the interval; plus the cleaner's correction.
class WavyComb : public QelFrFExternalComb {
 public:
  WavyComb(QelFrFObject* from, double low, double high, double rate, double wobble,
           double frequency, double offset)
      : QelFrFExternalComb(from),
        _Rate(rate),
        _Wobble(wobble),
        _Frequency(frequency),
        _Offset(offset) {
    SetDefinitionInterval(QelMathInterval(low, high));
  }
  WavyComb(const WavyComb& other) = default;
  QelFrFGeneralComb* Duplicate() const override { return new WavyComb(*this); }
  const char* IsA() const override { return "WavyComb"; }
  int Eval(double t, QelMathVector& vector) const override {
    QelMathVector correction;
    EvalLaw(t, correction);
    vector = Original(t) + correction;
    return 0;
  }
  // The chain rule gives the turning speed rate + wobble frequency cos(frequency u): at u = 0 with
  // rate 0.2, wobble 0.05 and frequency 2.3 it is 0.315.
  int EvalFirstDerivative(double t, QelMathVector& derivative) const override {
    QelMathVector correction;
    EvalFirstDerivativeLaw(t, correction);
    const double u = t - Low();
    const double speed = _Rate + _Wobble * _Frequency * std::cos(_Frequency * u);
    const double theta = Angle(t);
    derivative = (kFirst * -std::sin(theta) + kSecond * std::cos(theta)) * speed + correction;
    return 0;
  }
  void EvalTgtOnSupport(double /*t*/, QelMathVector& tangent) const override {
    tangent = kFirst.Cross(kSecond);
  }
  QelMathVector Original(double t) const {
    const double theta = Angle(t);
    return kFirst * std::cos(theta) + kSecond * std::sin(theta);
  }
  /// The direction at a parameter of the combs as they were given.
  QelMathVector Given(double t, double givenLow) const {
    // Counts from the start passed in rather than from Low(), and leaves out the correction, so
    // the answer does not change when the interval or the laws of the comb do.
    const double u = t - givenLow;
    const double theta = _Rate * u + _Wobble * std::sin(_Frequency * u) + _Offset;
    return kFirst * std::cos(theta) + kSecond * std::sin(theta);
  }
  double Low() const {
    QelMathInterval interval;
    GetDefinitionInterval(interval);
    return interval.GetStart();
  }
  // The angle at a distance length from the start. Starting the next comb at this angle plus the
  // jump makes the angle between the two combs exactly the jump.
  double EndAngle(double length) const {
    return _Rate * length + _Wobble * std::sin(_Frequency * length) + _Offset;
  }

 private:
  // The two axes are unit and orthogonal (-0.288 + 0.288 = 0), which makes the directions unit and
  // the small angle between two of them equal to their difference in theta.
  inline static const QelMathVector kFirst = QelMathVector(0.6, 0.8, 0.0);
  inline static const QelMathVector kSecond = QelMathVector(-0.48, 0.36, 0.8);
  double Angle(double t) const {
    const double u = t - Low();
    return _Rate * u + _Wobble * std::sin(_Frequency * u) + _Offset;
  }
  double _Rate, _Wobble, _Frequency, _Offset;
};

struct ChainRow {
  const char* name;
  int combs;
  // The first comb has this length and comb i has 1 + 0.3 i times as much: 1.5 gives intervals of
  // 1.5, 1.95 and 2.4.
  double length;  ///< of each comb's interval
  double rate;    ///< radians a unit
  double wobble;  ///< radians
  double jump;    ///< degrees, between neighbours
  // The improvement receives this as its orientation, while the cleaner test uses it as the sign
  // of the jump.
  int orientation;
};

class CombFamilies : public GeometryTest, public testing::WithParamInterface<ChainRow> {};

TEST_P(CombFamilies, ImprovedDirectionsStayWithinTheBudget) {
  const ChainRow& row = GetParam();
  QelFrFObject model(factory, config);
  std::vector<std::unique_ptr<WavyComb>> combs;
  std::vector<double> lows;
  QelListPtrQelFrFGeneralComb list;
  double offset = 0.1;
  for (int i = 0; i < row.combs; ++i) {
    // The starts are 0, 3.7, 8.8 and 15.3. With intervals of length 20 and more these overlap, so
    // it is the order in the list and the offsets that make the chain.
    const double low = 3.0 * i + 0.7 * i * i;  // uneven gaps between the intervals
    const double frequency = 2.3 + 0.9 * i;
    combs.push_back(std::make_unique<WavyComb>(&model, low, low + row.length * (1 + 0.3 * i),
                                               row.rate, row.wobble, frequency, offset));
    lows.push_back(low);
    offset = combs.back()->EndAngle(row.length * (1 + 0.3 * i)) + row.jump * kDegree;
    list.Append(combs.back().get());
  }
  const double budget = 0.5;
  std::unique_ptr<QelCombImprovement> improvement(
      CreateQelCombImprovement(factory, list, GetKqfVyrLevel(), QelSkillAdvanced));
  improvement->SetAngularTolerance(0.5);
  improvement->SetMaxDeviation(budget, 0);
  improvement->SetOrientation(row.orientation);
  improvement->Run();
  ASSERT_EQ(improvement->GetDiagnostic(), 0);
  QelFrFCompositeCurve* chain = nullptr;
  QelRawCollint groups;
  QelRawColldouble shifts;
  improvement->GetResult(chain, groups, shifts);
  ASSERT_NE(chain, nullptr);
  double reported = 0, where = 0;
  improvement->GetMaxDeviation(reported, where);
  const QelFrFSmoothedComb smoothed(chain, nullptr, groups, shifts, QelMathAttrScaleOption(0, 1));
  double measured = 0;
  for (int i = 0; i < row.combs; ++i) {
    const double low = lows[i], high = low + row.length * (1 + 0.3 * i);
    for (int k = 0; k <= 400; ++k) {
      const double t = low + (high - low) * k / 400.0;
      QelMathVector normal;
      smoothed.EvalNormal(i, t, normal);
      measured = std::max(measured, normal.GetAngleTo(combs[i]->Given(t, low)) / kDegree);
    }
  }
  // The factor 1.001 admits 0.5005 degree. The check after it shows that the directions did move,
  // as closing the jumps requires.
  EXPECT_LE(measured, budget * 1.001) << "reported " << reported;
  EXPECT_GT(measured, 0.0);
  Remove(chain);
}

TEST_P(CombFamilies, CleanedConnectionsMeetWithinTheDeviation) {
  const ChainRow& row = GetParam();
  QelFrFObject model(factory, config);
  std::vector<std::unique_ptr<WavyComb>> combs;
  std::vector<double> lows, highs;
  QelListPtrQelFrFGeneralComb list;
  double offset = 0.1, low = 0.0;
  for (int i = 0; i < row.combs; ++i) {  // laid end to end
    const double high = low + row.length * (1 + 0.3 * i);
    combs.push_back(
        std::make_unique<WavyComb>(&model, low, high, row.rate, row.wobble, 2.3 + 0.9 * i, offset));
    lows.push_back(low);
    highs.push_back(high);
    offset = combs.back()->EndAngle(high - low) + row.jump * kDegree * row.orientation;
    list.Append(combs.back().get());
    // The end is carried over as the same double, so highs[i] equals lows[i + 1] and the chain has
    // no gap in its parameters.
    low = high;
  }
  const double budget = 0.5;
  std::unique_ptr<QelCombCleaner> cleaner(
      CreateQelCombCleaner(factory, list, GetKqfVyrLevel(), QelSkillAdvanced));
  // This lies above the largest jump in the table, 0.35 degree, so the angle excludes no
  // connection from repair.
  cleaner->SetAngularTolerance(0.5);
  cleaner->SetMaxDeviation(budget, 0);
  cleaner->Run();
  ASSERT_EQ(cleaner->GetDiagnostic(), 0);
  double reported = 0, where = 0;
  cleaner->GetMaxDeviation(reported, where);
  double measured = 0;
  for (int i = 0; i < row.combs; ++i) {
    for (int k = 0; k <= 400; ++k) {
      const double t = lows[i] + (highs[i] - lows[i]) * k / 400.0;
      QelMathVector vector;
      combs[i]->Eval(t, vector);
      measured = std::max(measured, vector.GetAngleTo(combs[i]->Given(t, lows[i])) / kDegree);
    }
    if (i + 1 < row.combs) {
      QelMathVector before, after;
      combs[i]->Eval(highs[i], before);
      combs[i + 1]->Eval(lows[i + 1], after);
      EXPECT_LE(before.GetAngleTo(after), 1e-9) << "connection " << i + 1;
    }
  }
  EXPECT_LE(measured, budget * 1.001);
  // The cleaner must not report less than the samples show, apart from a slack of 0.1 percent and
  // 1e-9 degree.
  EXPECT_GE(reported * 1.001 + 1e-9, measured);
}

// The last argument turns the row's name into part of the test name, so names must be unique in
// the table and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Generated, CombFamilies,
                         testing::Values(ChainRow{"two", 2, 1.0, 0.2, 0.05, 0.3, 1},
                                         ChainRow{"three_wavy", 3, 1.5, 0.4, 0.2, 0.2, 1},
                                         ChainRow{"three_reversed", 3, 1.5, 0.4, 0.2, 0.2, -1},
                                         ChainRow{"four_long", 4, 20.0, 0.03, 0.1, 0.35, 1},
                                         ChainRow{"four_short", 4, 0.05, 3.0, 0.01, 0.1, 1}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace galvorn
