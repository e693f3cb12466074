/*
 * Repairs small jumps between neighbouring combs and checks the outcome against vectors known in
 * closed form. The cleaner receives the combs as a list of pointers and stores its correction in
 * their deformation laws, which Eval and EvalFirstDerivative add, so results are read back from
 * the combs themselves. A cleaner made with QelSkillBasic has done its work when the create call
 * returns, while one made with QelSkillAdvanced takes its settings first and then needs Run.
 * Reference vectors therefore have to be read before the cleaner is created.
 */
#include "galvorn/comb/comb_cleaner.h"

#include <cmath>
#include <memory>

#include "galvorn/comb/general_comb.h"
#include "galvorn/core/object.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// (cos theta cos beta, sin theta cos beta, sin beta) with theta = rate (t - low) + offset and a
// fixed tilt beta out of the plane z = 0, plus the correction, with its exact derivative.
class TurningComb : public QelFrFExternalComb {
 public:
  TurningComb(QelFrFObject* from, double low, double high, double rate, double offset,
              double tilt = 0.0)
      : QelFrFExternalComb(from), _Low(low), _Rate(rate), _Offset(offset), _Tilt(tilt) {
    SetDefinitionInterval(QelMathInterval(low, high));
  }
  const char* IsA() const override { return "TurningComb"; }
  // Without a correction the vector is unit, as the squares of cos beta and sin beta add to 1. The
  // correction is added with no normalization, so a corrected vector may be slightly off unit
  // length.
  int Eval(double t, QelMathVector& vector) const override {
    QelMathVector correction;
    EvalLaw(t, correction);
    const double theta = Angle(t);
    vector = QelMathVector(std::cos(theta) * std::cos(_Tilt), std::sin(theta) * std::cos(_Tilt),
                           std::sin(_Tilt)) +
             correction;
    return 0;
  }
  // The tilt is constant, so the z part vanishes and the speed is rate times cos tilt, for
  // instance 0.2 for an untilted comb of rate 0.2. Before correction this derivative is orthogonal
  // to the vector, which a cleaner run requires.
  int EvalFirstDerivative(double t, QelMathVector& derivative) const override {
    QelMathVector correction;
    EvalFirstDerivativeLaw(t, correction);
    const double theta = Angle(t);
    derivative = QelMathVector(-std::sin(theta), std::cos(theta), 0.0) * (_Rate * std::cos(_Tilt)) +
                 correction;
    return 0;
  }
  void EvalTgtOnSupport(double /*t*/, QelMathVector& tangent) const override {
    tangent = QelMathVector(0, 0, 1);
  }

 private:
  double Angle(double t) const { return _Rate * (t - _Low) + _Offset; }
  double _Low, _Rate, _Offset, _Tilt;
};

constexpr double kDegree = QelPI / 180.0;

class CombCleanerTest : public GeometryTest {
 protected:
  CombCleanerTest() : model(factory, config) {}

  // Two combs on [0, 1] and [1, 2] turning at 0.2 per unit, the second `jump` degrees ahead.
  void MakeChain(double jump, double rate2 = 0.2, QelFrFObject* from = nullptr) {
    if (!from) from = &model;
    first = std::make_unique<TurningComb>(from, 0.0, 1.0, 0.2, 0.0);
    // The first comb ends at angle 0.2 * 1 + 0 = 0.2, so the offset 0.2 + jump puts the whole jump
    // at t = 1. A different rate2 alters the slope there but not the jump.
    second = std::make_unique<TurningComb>(from, 1.0, 2.0, rate2, 0.2 + jump * kDegree);
    // The list does not own the combs. Each call destroys the previous pair, so a cleaner built on
    // that pair must not be used after it.
    combs = QelListPtrQelFrFGeneralComb{first.get(), second.get()};
  }

  QelFrFObject model;
  QelFrFObject oldest{factory, nullptr};  // level 0
  std::unique_ptr<TurningComb> first, second;
  QelListPtrQelFrFGeneralComb combs;
};

QelMathVector Value(const QelFrFGeneralComb& comb, double t) {
  QelMathVector v;
  comb.Eval(t, v);
  return v;
}
QelMathVector Slope(const QelFrFGeneralComb& comb, double t) {
  QelMathVector v;
  comb.EvalFirstDerivative(t, v);
  return v;
}

TEST_F(CombCleanerTest, SmallJumpIsClosedToG1AndStaysAwayFromTheEnds) {
  // the level of the first comb chooses how deviations are measured
  for (QelFrFObject* from : {&oldest, &model}) {
    SCOPED_TRACE(from->GetVyrLevel());
    MakeChain(0.3, 0.2, from);
    const QelMathVector start = Value(*first, 0.0);
    const QelMathVector end = Value(*second, 2.0);
    QelCombCleaner* cleaner = CreateQelCombCleaner(factory, combs, 0, QelSkillAdvanced);
    cleaner->Run();
    EXPECT_EQ(cleaner->GetDiagnostic(), 0);
    EXPECT_LT((Value(*first, 1.0) - Value(*second, 1.0)).Norm(), 1e-9);
    EXPECT_LT((Slope(*first, 1.0) - Slope(*second, 1.0)).Norm(), 1e-9);
    EXPECT_LT((Value(*first, 0.0) - start).Norm(), 1e-12);
    EXPECT_LT((Value(*second, 2.0) - end).Norm(), 1e-12);
    double degrees = -1.0;
    double parameter = -1.0;
    cleaner->GetMaxDeviation(degrees, parameter);
    // The two sides together close 0.3 degree, so at least one of them moves by 0.15 or more; 0.14
    // leaves a margin below that.
    EXPECT_GE(degrees, 0.14);
    EXPECT_LE(degrees, 0.5);
    EXPECT_GT(parameter, 0.0);
    EXPECT_LT(parameter, 2.0);
    // the field moved by no more than the deviation it reports
    for (double t = 0.0; t <= 2.0; t += 0.05) {
      const QelFrFGeneralComb& comb = t <= 1.0 ? *first : *second;
      // On the second comb 0.2 (t - 1) + 0.2 reduces to 0.2 t, plus the jump. If rounding carries
      // t just past 1, the comb and the formula switch together.
      const double theta = t <= 1.0 ? 0.2 * t : 0.2 * t + 0.3 * kDegree;
      const QelMathVector original(std::cos(theta), std::sin(theta), 0);
      EXPECT_LE((Value(comb, t) - original).Norm(), degrees * kDegree + 1e-12) << t;
    }
    Remove(cleaner);
    EXPECT_EQ(cleaner, nullptr);
  }
}

TEST_F(CombCleanerTest, JumpAboveTheAngularToleranceIsLeftAlone) {
  MakeChain(0.6);
  const QelMathVector before = Value(*first, 1.0);
  QelCombCleaner* cleaner = CreateQelCombCleaner(factory, combs, 0, QelSkillBasic);
  EXPECT_EQ(cleaner->GetDiagnostic(), 0);
  EXPECT_EQ((Value(*first, 1.0) - before).Norm(), 0.0);
  EXPECT_EQ(first->GetDeformationLaw()[0], nullptr);
  double degrees = -1.0;
  double parameter = 7.0;
  cleaner->GetMaxDeviation(degrees, parameter);
  EXPECT_EQ(degrees, 0.0);
  double angle = 0.0;
  double ratio = 0.0;
  cleaner->GetConnectionQuality(angle, ratio);
  // The quality also covers a connection that was not repaired, so the untouched jump is reported
  // in full.
  EXPECT_NEAR(angle, 0.6, 1e-9);
  Remove(cleaner);
}

// Slopes 0.2 and 0.5, or 0.2 and 0.206: 3 % apart, beyond the 2 % that the default ratio 0.98
// allows.
TEST_F(CombCleanerTest, DifferentDerivativesGetAG0RepairOnly) {
  // The ratio of the smaller slope to the larger is 0.2 / 0.5 = 0.4 in one case and 0.2 / 0.206 =
  // 0.971 in the other, both under 0.98. The values must meet while each side keeps the slope it
  // had.
  for (const double rate2 : {0.5, 0.206}) {
    MakeChain(0.3, rate2);
    const QelMathVector leftSlope = Slope(*first, 1.0);
    const QelMathVector rightSlope = Slope(*second, 1.0);
    std::unique_ptr<QelCombCleaner> cleaner(CreateQelCombCleaner(factory, combs, 0, QelSkillBasic));
    EXPECT_EQ(cleaner->GetDiagnostic(), 0);
    EXPECT_LT((Value(*first, 1.0) - Value(*second, 1.0)).Norm(), 1e-9) << rate2;
    EXPECT_LT((Slope(*first, 1.0) - leftSlope).Norm(), 1e-9) << rate2;
    EXPECT_LT((Slope(*second, 1.0) - rightSlope).Norm(), 1e-9) << rate2;
  }
}

TEST_F(CombCleanerTest, DefectsOfTheChainStopTheRunAndChangeNothing) {
  // One row per defect: the other columns stay neutral (start 1.0, norm 1.0, no failure, no radial
  // part), so a diagnostic can be traced to a single cause.
  struct Case {
    const char* name;
    double secondStart;
    double norm;         // of the second comb's vector
    int failAt;          // 1 its vector, 2 its derivative cannot be evaluated at its end
    double radialSlope;  // part of its derivative along its vector
    int diagnostic;
  };
  const Case cases[] = {
      {"gap", 1.5, 1.0, 0, 0.0, 1},
      {"not unit", 1.0, 1.0 + 1e-9, 0, 0.0, 3},
      {"vector not evaluated", 1.0, 1.0, 1, 0.0, 2},
      {"derivative not evaluated", 1.0, 1.0, 2, 0.0, 2},
      {"derivative not orthogonal", 1.0, 1.0, 0, 1e-9, 4},
  };
  for (const Case& c : cases) {
    class ScaledComb : public TurningComb {
     public:
      ScaledComb(QelFrFObject* from, double low, const Case& c)
          : TurningComb(from, low, low + 1.0, 0.2, 0.2), _Case(c), _End(low + 1.0) {}
      // The vector is filled in even when failure is reported, so the return code is the sole sign
      // of it. The failing parameter is the free end of the chain, not the connection, which means
      // that the cleaner has to examine the ends as well.
      int Eval(double t, QelMathVector& v) const override {
        TurningComb::Eval(t, v);
        v *= _Case.norm;
        return _Case.failAt == 1 && t == _End ? 1 : 0;
      }
      // The unscaled vector v is unit and orthogonal to the turning comb's derivative, so the dot
      // product of the result with v equals radialSlope: 1e-9 in the last case.
      int EvalFirstDerivative(double t, QelMathVector& d) const override {
        QelMathVector v;
        TurningComb::Eval(t, v);
        TurningComb::EvalFirstDerivative(t, d);
        d += v * _Case.radialSlope;
        return _Case.failAt == 2 && t == _End ? 1 : 0;
      }
      const Case& _Case;
      double _End;
    };
    TurningComb a(&model, 0.0, 1.0, 0.2, 0.0);
    ScaledComb b(&model, c.secondStart, c);
    QelListPtrQelFrFGeneralComb list{&a, &b};
    std::unique_ptr<QelCombCleaner> cleaner(CreateQelCombCleaner(factory, list, 0, QelSkillBasic));
    EXPECT_EQ(cleaner->GetDiagnostic(), c.diagnostic) << c.name;
    EXPECT_EQ(a.GetDeformationLaw()[0], nullptr) << c.name;
    double degrees = -1.0;
    double parameter = 3.0;
    cleaner->GetMaxDeviation(degrees, parameter);  // no deviations were made
    EXPECT_EQ(degrees, 0.0) << c.name;
    EXPECT_EQ(parameter, 3.0) << c.name;
  }
}

TEST_F(CombCleanerTest, ConnectionsOfADegenerateCombAreNotEligible) {
  TurningComb point(&model, 0.0, 0.0, 0.2, 0.0);
  TurningComb a(&model, 0.0, 1.0, 0.2, 0.0);
  TurningComb b(&model, 1.0, 2.0, 0.2, 0.2 + 0.3 * kDegree);
  // Like point, this comb has an interval of zero length. It agrees with the end of b, at 0.4
  // radian plus 0.3 degree, and c starts 0.3 degree further on, a jump small enough to be closed
  // between ordinary combs.
  TurningComb middle(&model, 2.0, 2.0, 0.2, 0.4 + 0.3 * kDegree);
  TurningComb c(&model, 2.0, 3.0, 0.2, 0.4 + 0.6 * kDegree);
  QelListPtrQelFrFGeneralComb list{&point, &a, &b, &middle, &c};
  std::unique_ptr<QelCombCleaner> cleaner(CreateQelCombCleaner(factory, list, 0, QelSkillBasic));
  EXPECT_EQ(cleaner->GetDiagnostic(), 0);
  for (const TurningComb* comb : {&point, &middle, &c}) {
    EXPECT_EQ(comb->GetDeformationLaw()[0], nullptr);  // never judged against other values
  }
  EXPECT_LT((Value(a, 1.0) - Value(b, 1.0)).Norm(), 1e-9);
}

TEST_F(CombCleanerTest, ForcedConnectionIsRepairedTowardsTheMeanAndKeptOneIsNot) {
  // Mode 1 keeps the connection and mode 2 forces its repair. The jump of 2 degrees exceeds the
  // angular tolerance, so without mode 2 it would stay.
  for (const int mode : {1, 2}) {
    MakeChain(2.0);
    std::unique_ptr<QelCombCleaner> cleaner(
        CreateQelCombCleaner(factory, combs, 0, QelSkillAdvanced));
    cleaner->SetConnectionModes(QelRawCollint{mode, 0});
    cleaner->SetMaxDeviation(3.0, 0);
    cleaner->Run();
    const double gap = (Value(*first, 1.0) - Value(*second, 1.0)).Norm();
    if (mode == 2) {
      EXPECT_LT(gap, 1e-9);
      const QelMathVector mean =
          QelMathVector(std::cos(0.2 + 1 * kDegree), std::sin(0.2 + 1 * kDegree), 0);
      // Moving just one side over the full jump would end 1 degree from the mean, which the half
      // degree allowed here rules out.
      EXPECT_LT(Value(*first, 1.0).GetAngleTo(mean), 0.5 * kDegree);
    } else {
      EXPECT_NEAR(gap, 2.0 * std::sin(1.0 * kDegree), 1e-12);
    }
  }
  // Opposite vectors have no mean to aim at: the forced connection stays as it was.
  MakeChain(180.0);
  const QelMathVector left = Value(*first, 1.0);
  const QelMathVector right = Value(*second, 1.0);
  std::unique_ptr<QelCombCleaner> cleaner(
      CreateQelCombCleaner(factory, combs, 0, QelSkillAdvanced));
  cleaner->SetConnectionModes(QelRawCollint{2, 0});
  cleaner->SetMaxDeviation(3.0, 0);
  cleaner->Run();
  EXPECT_LT((Value(*first, 1.0) - left).Norm(), 1e-12);
  EXPECT_LT((Value(*second, 1.0) - right).Norm(), 1e-12);
}

TEST_F(CombCleanerTest, CombsWithScaledValuesOrNotOnePowerOfEachAreRefused) {
  MakeChain(0.3);
  const int powers[] = {0, 1};
  for (const QelMathAttrScaleOption& option :
       {QelMathAttrScaleOption(1, 1), QelMathAttrScaleOption(2, powers, 1, powers + 1),
        QelMathAttrScaleOption(1, powers, 0, nullptr)}) {
    first->SetScaleOption(option);  // the comb reports the last two and keeps them
    EXPECT_TRUE(RaisesCode<QelMathInputError>(
        0x20006, [&] { delete CreateQelCombCleaner(factory, combs, 0, QelSkillAdvanced); }));
  }
}

TEST_F(CombCleanerTest, VectorJumpAboveTheDeviationGetsZonesOfTheLeastLength) {
  // 0.4 degree apart with 0.1 allowed: the zones keep 0.006 of the combs, and never shrink to none
  MakeChain(0.4);
  std::unique_ptr<QelCombCleaner> cleaner(
      CreateQelCombCleaner(factory, combs, 0, QelSkillAdvanced));
  // Closing 0.4 degree takes at least 0.2 on one side, twice the bound of 0.1, so no zone length
  // can respect it.
  cleaner->SetMaxDeviation(0.1, 0);
  cleaner->Run();
  EXPECT_EQ(cleaner->GetDiagnostic(), 0);
  EXPECT_LT((Value(*first, 1.0) - Value(*second, 1.0)).Norm(), 1e-9);
  // GetParams is compared exactly, so the middle break is written as the difference 1.0 - 0.006; a
  // literal 0.994 could differ in the last bit.
  const std::vector<double> zone = {0.0, 1.0 - 0.006, 1.0};
  EXPECT_EQ(first->GetDeformationLaw()[0]->GetParams(), zone);
  double degrees = 0.0;
  double parameter = 0.0;
  cleaner->GetMaxDeviation(degrees, parameter);
  EXPECT_GT(degrees, 0.1);  // recorded, although above the bound
}

TEST_F(CombCleanerTest, AxialMeasureCountsOnlyTheMoveOffThePlaneOfTheTargets) {
  // The axis of a G1 connection is W x E, here nearly z: a jump within the plane z = 0 moves the
  // vectors about that axis and has no part along it, a tilt out of the plane has all of it.
  struct Case {
    const char* name;
    double jump;  // degrees, within the plane
    double tilt;  // degrees, of the second comb out of it
    int mode;
    double least, most;  // the deviation reported, degrees
  };
  const Case cases[] = {
      {"whole correction, jump", 0.3, 0.0, 0, 0.14, 0.5},
      {"along the axis, jump", 0.3, 0.0, 1, 0.0, 1e-9},
      {"whole correction, tilt", 0.0, 0.3, 0, 0.14, 0.5},
      {"along the axis, tilt", 0.0, 0.3, 1, 0.14, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    first = std::make_unique<TurningComb>(&model, 0.0, 1.0, 0.2, 0.0);
    // MakeChain has no tilt argument, so the pair is built here. With equal plane angles, the
    // angle between the vectors at t = 1 is the tilt itself, 0.3 degree in the last two rows.
    second = std::make_unique<TurningComb>(&model, 1.0, 2.0, 0.2, 0.2 + c.jump * kDegree,
                                           c.tilt * kDegree);
    combs = QelListPtrQelFrFGeneralComb{first.get(), second.get()};
    const QelMathVector start = Value(*first, 0.0);
    std::unique_ptr<QelCombCleaner> cleaner(
        CreateQelCombCleaner(factory, combs, 0, QelSkillAdvanced));
    cleaner->SetMaxDeviation(0.5, c.mode);
    cleaner->Run();
    EXPECT_EQ(cleaner->GetDiagnostic(), 0);
    // The connection is closed in all four cases, so a reported deviation near 0 comes from the
    // measure and not from a repair that was skipped.
    EXPECT_LT((Value(*first, 1.0) - Value(*second, 1.0)).Norm(), 1e-9);
    EXPECT_LT((Slope(*first, 1.0) - Slope(*second, 1.0)).Norm(), 1e-9);
    EXPECT_LT((Value(*first, 0.0) - start).Norm(), 1e-12);
    double degrees = -1.0;
    double parameter = -1.0;
    cleaner->GetMaxDeviation(degrees, parameter);
    EXPECT_GE(degrees, c.least);
    EXPECT_LE(degrees, c.most);
  }
}

TEST_F(CombCleanerTest, LawsThatDoNotFitTheCombAreLeftAsTheyWere) {
  MakeChain(0.3);
  QelLaw* laws[3];
  for (QelLaw*& law : laws) law = factory->CreateConstantLaw(0.0, 0.5, 0.0);  // ends short of 1
  first->SetDeformationLaw(laws);
  std::unique_ptr<QelCombCleaner> cleaner(CreateQelCombCleaner(factory, combs, 0, QelSkillBasic));
  EXPECT_EQ(cleaner->GetDiagnostic(), 0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(first->GetDeformationLaw()[k], laws[k]);
  EXPECT_NE(second->GetDeformationLaw()[0], nullptr);  // the other side is repaired
}

TEST_F(CombCleanerTest, SettersIgnoreValuesOutOfRange) {
  MakeChain(0.4, 0.2);
  std::unique_ptr<QelCombCleaner> cleaner(
      CreateQelCombCleaner(factory, combs, 0, QelSkillAdvanced));
  cleaner->SetDerivativeRatio(0.0);  // kept at the value tolerance: every derivative is similar
  cleaner->SetMaxDeviation(1.0, 5);
  // Had 3 been taken as a request to keep the vectors, the gap of 0.4 degree, about 0.007 long,
  // would remain and the last check would fail.
  cleaner->SetKeepVectors(3);
  cleaner->Run();
  EXPECT_EQ(cleaner->GetDiagnostic(), 0);
  EXPECT_LT((Value(*first, 1.0) - Value(*second, 1.0)).Norm(), 1e-9);
}

TEST_F(CombCleanerTest, KeepVectorsMatchesDerivativesOnly) {
  MakeChain(0.3);
  const QelMathVector left = Value(*first, 1.0);
  const QelMathVector right = Value(*second, 1.0);
  std::unique_ptr<QelCombCleaner> cleaner(
      CreateQelCombCleaner(factory, combs, 0, QelSkillAdvanced));
  cleaner->SetKeepVectors(1);
  cleaner->Run();
  EXPECT_LT((Value(*first, 1.0) - left).Norm(), 1e-12);
  EXPECT_LT((Value(*second, 1.0) - right).Norm(), 1e-12);
  // The slopes both have length 0.2 but start 0.3 degree apart in direction, a difference of about
  // 0.00105 that has to vanish although the vectors may not move.
  EXPECT_LT((Slope(*first, 1.0) - Slope(*second, 1.0)).Norm(), 1e-9);
}

// The turning comb plus its correction, made unit again, with the exact derivative of that.
class UnitComb : public TurningComb {
 public:
  using TurningComb::TurningComb;
  // The second run reads combs that the first one corrected, and a vector only 1e-9 off unit
  // length stops a run with diagnostic 3. Normalizing the sum keeps the comb acceptable.
  int Eval(double t, QelMathVector& vector) const override {
    TurningComb::Eval(t, vector);
    vector.Normalize();
    return 0;
  }
  int EvalFirstDerivative(double t, QelMathVector& derivative) const override {
    QelMathVector u;
    TurningComb::Eval(t, u);
    TurningComb::EvalFirstDerivative(t, derivative);
    const double norm = u.Norm();
    u /= norm;
    // For u = p / |p| the derivative is (p' - u (p' . u)) / |p|. With p = (2, 0, 0) and p' = (3,
    // 4, 0) this gives (0, 2, 0). The part along u is removed, so the result stays orthogonal to
    // the vector, as the cleaner demands.
    derivative = (derivative - u * derivative.Dot(u)) / norm;
    return 0;
  }
};

TEST_F(CombCleanerTest, SecondRunMergesAnyNumberOfPiecesIntoAnInnerComb) {
  UnitComb a(&model, 0.0, 1.0, 0.2, 0.0);
  UnitComb b(&model, 1.0, 2.0, 0.2, 0.2 + 0.3 * kDegree);
  UnitComb c(&model, 2.0, 3.0, 0.2, 0.4 + 0.1 * kDegree);
  QelListPtrQelFrFGeneralComb list{&a, &b, &c};
  // b starts with laws of four null pieces
  const double breaks[5] = {1.0, 1.2, 1.4, 1.7, 2.0};
  const QelMathPolynomX zero;
  const QelMathFunctionX* pieces[4] = {&zero, &zero, &zero, &zero};
  QelLaw* laws[3];
  // Null pieces leave the values of b unchanged while giving its laws breaks of their own. The
  // breaks span exactly [1, 2], the interval of b, because laws that end short of a comb are left
  // alone.
  for (QelLaw*& law : laws) law = factory->CreateCompositeLaw(4, breaks, pieces);
  b.SetDeformationLaw(laws);
  const QelMathVector ends[2] = {Value(a, 0.0), Value(c, 3.0)};
  for (int run = 1; run <= 2; ++run) {
    std::unique_ptr<QelCombCleaner> cleaner(
        CreateQelCombCleaner(factory, list, 0, QelSkillAdvanced));
    cleaner->SetMaxDeviation(run == 1 ? 0.5 : 0.05, 0);  // other zones on the second run
    cleaner->Run();
    ASSERT_EQ(cleaner->GetDiagnostic(), 0) << run;
    EXPECT_LT((Value(a, 1.0) - Value(b, 1.0)).Norm(), 1e-9) << run;
    EXPECT_LT((Value(b, 2.0) - Value(c, 2.0)).Norm(), 1e-9) << run;
    EXPECT_LT((Slope(b, 2.0) - Slope(c, 2.0)).Norm(), 1e-9) << run;
    EXPECT_LT((Value(a, 0.0) - ends[0]).Norm(), 1e-12) << run;
    EXPECT_LT((Value(c, 3.0) - ends[1]).Norm(), 1e-12) << run;
  }
  // corrected at both ends twice, on top of the four pieces
  const std::vector<double> expected = {1.0, 1.2, 1.25, 1.4, 1.5, 1.7, 1.75, 2.0};
  // The inner breaks 1.2, 1.4 and 1.7 come from the starting laws, while 1.25, 1.5 and 1.75 are
  // added by the runs. No break appears twice, although both runs correct both ends.
  EXPECT_EQ(b.GetDeformationLaw()[0]->GetParams(), expected);
}

}  // namespace
}  // namespace galvorn
