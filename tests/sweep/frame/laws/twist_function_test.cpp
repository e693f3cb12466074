#include "galvorn/sweep/frame/twist_function.h"

#include <gtest/gtest.h>

#include <cmath>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/stream/levels.h"
#include "support/sweep_doubles.h"

namespace galvorn {
namespace {

/// A frame at the origin whose normal turns about Y: N(t) = (sin kt, 0, cos kt). It counts its
/// evaluations, and can refuse to give a normal.
class TurningFrame : public sweep_doubles::NullFrame {
 public:
  explicit TurningFrame(double rate) : NullFrame(QelFrFObject()), _Rate(rate) {}

  int calls = 0;
  bool refuse = false;

  bool GetPointAndNormalDerivatives(double t, QelMathPoint* point, QelMathVector* normal,
                                    QelMathVector* pointFirst, QelMathVector* normalFirst,
                                    QelMathVector*, QelMathVector*) override {
    ++calls;
    if (refuse) return false;
    if (point) *point = QelMathPoint(0, 0, 0);
    if (pointFirst) *pointFirst = QelMathVector(0, 0, 0);
    if (normal) *normal = QelMathVector(std::sin(_Rate * t), 0, std::cos(_Rate * t));
    if (normalFirst) {
      *normalFirst = QelMathVector(_Rate * std::cos(_Rate * t), 0, -_Rate * std::sin(_Rate * t));
    }
    return true;
  }

 private:
  double _Rate;
};

constexpr double kZero[6] = {0, 0, 0, 0, 0, 0};
constexpr double kLinear[6] = {0, 1, 0, 0, 0, 0};

QelSweepTwistFunctionX MakeTwist(const double* x, const double* y, const double* z,
                                 QelSweepTwistFunctionXMF* evaluator,
                                 int level = GetKqfVyrLevel()) {
  // w in [0.2, 0.8], t = 0.5 w + 0.1, s = (w - 0.2) 2.
  return QelSweepTwistFunctionX(level, const_cast<double*>(x), const_cast<double*>(y),
                                const_cast<double*>(z), evaluator, 0.2, 0.8, 0.5, 0.1, 2.0,
                                QelGetDefaultTolerance());
}

TEST(SweepTwistTest, CosineOfTheTangentWithAConstantNormal) {
  TurningFrame frame(0.0);
  QelSweepTwistFunctionXMF evaluator(&frame);
  struct Case {
    const double* x;
    const double* z;
    double cosine;
  };
  for (const int level :
       {int{GetKqfVyrLevel()}, QelVyrVersionLevel_Sweep_TwistFunctionXUniqueEval - 1}) {
    for (const Case c : {Case{kZero, kLinear, 1.0}, Case{kLinear, kZero, 0.0},
                         Case{kLinear, kLinear, 1 / std::sqrt(2.0)}}) {
      const QelSweepTwistFunctionX twist = MakeTwist(c.x, kZero, c.z, &evaluator, level);
      EXPECT_NEAR(twist.Eval(0.5), c.cosine, 1e-12) << level;
      double f = 7, df = 7, d2f = 7;
      twist.Eval(0.5, 7, &f, &df, &d2f);
      EXPECT_NEAR(f, c.cosine, 1e-12);
      EXPECT_NEAR(df, 0.0, 1e-12);
      EXPECT_EQ(d2f, 7) << "mask 7 leaves the second derivative alone";
    }
  }
}

TEST(SweepTwistTest, DerivativesAreThoseOfTheValue) {
  TurningFrame frame(1.7);
  QelSweepTwistFunctionXMF evaluator(&frame);
  const double x[6] = {0, 1, 0.5, 0, 0, 0};
  const double y[6] = {0, 0.2, 0, 0.1, 0, 0};
  const double z[6] = {0, 0.3, -0.4, 0, 0, 0.2};
  for (const int level :
       {int{GetKqfVyrLevel()}, QelVyrVersionLevel_Sweep_TwistFunctionXUniqueEval - 1}) {
    const QelSweepTwistFunctionX twist = MakeTwist(x, y, z, &evaluator, level);
    for (double w = 0.25; w < 0.8; w += 0.05) {
      const double h = 1e-5;
      const double difference = (twist.Eval(w + h) - twist.Eval(w - h)) / (2 * h);
      double f = 0, df = 0;
      twist.Eval(w, 3, &f, &df, nullptr);
      EXPECT_NEAR(f, twist.Eval(w), 1e-15);
      EXPECT_NEAR(df, difference, 1e-6);
      EXPECT_NEAR(twist.EvalFirstDeriv(w), difference, 1e-6);
      const double second = (twist.EvalFirstDeriv(w + h) - twist.EvalFirstDeriv(w - h)) / (2 * h);
      EXPECT_NEAR(twist.EvalSecondDeriv(w), second, 1e-4);
    }
    // Near an end the second derivative is one-sided and stays within the segment.
    EXPECT_TRUE(std::isfinite(twist.EvalSecondDeriv(0.2)));
  }
}

TEST(SweepTwistTest, TheEvaluatorServesStoredParametersWithoutTheFrame) {
  TurningFrame frame(1.0);
  QelSweepTwistFunctionXMF evaluator(&frame);
  evaluator.SetMaxMem(15);
  evaluator.SetMaxMem(-3);
  EXPECT_EQ(evaluator.GetMaxMem(), 15);
  const double x[6] = {0, 1, 0.5, 0, 0, 0};
  const QelSweepTwistFunctionX twist = MakeTwist(x, kZero, kLinear, &evaluator);
  double f = 0, df = 0;
  twist.Eval(0.4, 3, &f, &df, nullptr);
  EXPECT_EQ(frame.calls, 1);
  double again = 0, dAgain = 0;
  twist.Eval(0.4, 3, &again, &dAgain, nullptr);
  EXPECT_EQ(frame.calls, 1);
  EXPECT_EQ(again, f);
  EXPECT_EQ(dAgain, df);
  // A call that asks the point's derivative is not cached: the frame answers it.
  double point[3], normal[3], pointFirst[3] = {9, 9, 9}, normalFirst[3];
  EXPECT_TRUE(evaluator.EvalNormal(0.3, point, normal, pointFirst, normalFirst, nullptr, nullptr));
  EXPECT_EQ(frame.calls, 2);
  EXPECT_EQ(pointFirst[0], 0.0);
  // The first fifteen distinct parameters are kept, no more.
  for (int i = 0; i < 20; ++i) twist.Eval(0.2 + 0.03 * i, 3, &f, &df, nullptr);
  EXPECT_EQ(evaluator.GetNumberOfEntries(), 15);
  const QelSweepTwistFunctionXMF copy(evaluator);
  EXPECT_EQ(copy.GetNumberOfEntries(), 15);
  // Without room nothing is kept.
  QelSweepTwistFunctionXMF uncached(&frame);
  const QelSweepTwistFunctionX other = MakeTwist(x, kZero, kLinear, &uncached);
  const int before = frame.calls;
  other.Eval(0.4, 3, &f, &df, nullptr);
  other.Eval(0.4, 3, &f, &df, nullptr);
  EXPECT_EQ(frame.calls, before + 2);
}

// Kept values serve the indicators of other poles at the same parameters: a value alone is served
// from an entry of either kind, a derivative only from an entry that holds it, which completes a
// value-only entry in place. Without the switch a value alone is never kept.
TEST(SweepTwistTest, KeptValuesServeEveryIndicatorAtTheSameParameters) {
  const double x[6] = {0, 1, 0.5, 0, 0, 0};
  const double z[6] = {0, 0.3, -0.4, 0, 0, 0.2};
  for (const bool keeps : {true, false}) {
    SCOPED_TRACE(keeps);
    TurningFrame frame(1.3);
    QelSweepTwistFunctionXMF evaluator(&frame);
    evaluator.SetMaxMem(8);
    evaluator.SetKeepsValues(keeps);
    const QelSweepTwistFunctionX first = MakeTwist(x, kZero, kLinear, &evaluator);
    const QelSweepTwistFunctionX second = MakeTwist(kLinear, x, z, &evaluator);
    const double w[3] = {0.25, 0.5, 0.7};
    for (const double at : w) first.Eval(at);
    EXPECT_EQ(frame.calls, 3);
    // The second pole's values at the same parameters, against a frame of its own.
    TurningFrame truthFrame(1.3);
    QelSweepTwistFunctionXMF truthEvaluator(&truthFrame);
    const QelSweepTwistFunctionX truth = MakeTwist(kLinear, x, z, &truthEvaluator);
    for (const double at : w) EXPECT_EQ(second.Eval(at), truth.Eval(at)) << at;
    EXPECT_EQ(frame.calls, keeps ? 3 : 6);
    EXPECT_EQ(evaluator.GetNumberOfEntries(), keeps ? 3 : 0);
    // A derivative asks the frame once, then is served.
    double f = 0, df = 0, tf = 0, tdf = 0;
    second.Eval(0.5, 3, &f, &df, nullptr);
    const int afterDerivative = frame.calls;
    second.Eval(0.5, 3, &f, &df, nullptr);
    truth.Eval(0.5, 3, &tf, &tdf, nullptr);
    EXPECT_EQ(frame.calls, afterDerivative);
    EXPECT_EQ(f, tf);
    EXPECT_EQ(df, tdf);
    EXPECT_EQ(evaluator.GetNumberOfEntries(), keeps ? 3 : 1);
  }
}

TEST(SweepTwistTest, FaultsAnswerNeutrallyWithoutEndlessRecursion) {
  TurningFrame frame(0.0);
  frame.refuse = true;
  QelSweepTwistFunctionXMF evaluator(&frame);
  const QelReportCounter reports;
  const QelSweepTwistFunctionX refused = MakeTwist(kZero, kZero, kLinear, &evaluator);
  EXPECT_EQ(refused.Eval(0.5), -99.99);
  double f = 0, df = 0;
  refused.Eval(0.5, 3, &f, &df, nullptr);
  EXPECT_EQ(f, -99.99);
  EXPECT_TRUE(std::isfinite(df));

  const QelSweepTwistFunctionX alone = MakeTwist(
      kZero, kZero, kLinear, nullptr, QelVyrVersionLevel_Sweep_TwistFunctionXUniqueEval - 1);
  EXPECT_EQ(alone.Eval(0.5), -9999.99);
  EXPECT_EQ(alone.EvalFirstDeriv(0.5), -9999.99);
  const QelSweepTwistFunctionX newest = MakeTwist(kZero, kZero, kLinear, nullptr);
  newest.Eval(0.5, 3, &f, &df, nullptr);
  EXPECT_EQ(f, 0.0);
  EXPECT_EQ(df, 0.0);
  EXPECT_EQ(newest.Duplicate(), nullptr);
  EXPECT_EQ(newest.EvalSecondDeriv(5.0), 0.0);
  EXPECT_GT(reports.GetCount(QelReportKind::kNull), 4);
  // A tangent of no length gives 0 without a report.
  const QelSweepTwistFunctionX still = MakeTwist(kZero, kZero, kZero, &evaluator);
  EXPECT_EQ(still.Eval(0.5), 0.0);
}

}  // namespace
}  // namespace galvorn
