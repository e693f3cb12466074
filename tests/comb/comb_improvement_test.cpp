/*
 * Checks the comb improvement on chains whose vectors turn at a constant rate in the xy plane, so
 * that the right direction at a parameter is known in closed form. A test fills a list of combs,
 * creates the improvement on it, makes its settings, calls Run and then reads a composite curve, a
 * group per comb and a parameter shift per comb. Directions are read back through a smoothed comb
 * built from those three, at the caller's own parameters. Run also writes corrections into the
 * combs, so Eval gives the repaired field afterwards while Original still gives the uncorrected
 * one. The curve chain is removed by the test once it has been read.
 */
#include "galvorn/comb/comb_improvement.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/comb/general_comb.h"
#include "galvorn/comb/smoothed_comb.h"
#include "galvorn/core/object.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// Radians in one degree. Jumps and budgets are written in degrees, while the comb angles and
// GetAngleTo are in radians, so bounds on angles are multiplied by this.
constexpr double kDegree = QelPI / 180.0;

// (cos theta, sin theta, 0), theta = rate (t - low) + offset, low being the present start of the
// interval, plus the correction; with its exact derivative. Copies read where their source does.
class TurningComb : public QelFrFExternalComb {
 public:
  // The rate is in radians per unit of parameter and the offset in radians. The interval must be
  // set here because Angle measures from its start.
  TurningComb(QelFrFObject* from, double low, double high, double rate, double offset)
      : QelFrFExternalComb(from), _Rate(rate), _Offset(offset) {
    SetDefinitionInterval(QelMathInterval(low, high));
  }
  TurningComb(const TurningComb& other) = default;
  QelFrFGeneralComb* Duplicate() const override { return new TurningComb(*this); }
  const char* IsA() const override { return "TurningComb"; }
  // The correction is added to a unit vector and the sum is not normalized again, so a corrected
  // vector can differ slightly from length 1.
  int Eval(double t, QelMathVector& vector) const override {
    QelMathVector correction;
    EvalLaw(t, correction);
    vector = Original(t) + correction;
    return 0;
  }
  int EvalFirstDerivative(double t, QelMathVector& derivative) const override {
    QelMathVector correction;
    EvalFirstDerivativeLaw(t, correction);
    const double theta = Angle(t);
    // The start of the interval does not depend on t, so the chain rule leaves the rate times the
    // vector turned by a quarter turn. The law's own derivative is added just as Eval adds the
    // law.
    derivative = QelMathVector(-std::sin(theta), std::cos(theta), 0.0) * _Rate + correction;
    return 0;
  }
  // The field turns in the xy plane, so the z axis is perpendicular to its uncorrected vector at
  // each parameter.
  void EvalTgtOnSupport(double /*t*/, QelMathVector& tangent) const override {
    tangent = QelMathVector(0, 0, 1);
  }
  // The field without the correction. Subtracting it from Eval at the same t leaves exactly the
  // correction, which is how a test can show that an end was not touched.
  QelMathVector Original(double t) const {
    const double theta = Angle(t);
    return QelMathVector(std::cos(theta), std::sin(theta), 0.0);
  }
  double Low() const {
    QelMathInterval interval;
    GetDefinitionInterval(interval);
    return interval.GetStart();
  }

 private:
  // The start is read again at each call rather than stored, so the field travels with its
  // interval: if [5, 6] became [1, 2], the angle at the new start 1 would still be the offset.
  double Angle(double t) const { return _Rate * (t - Low()) + _Offset; }
  double _Rate, _Offset;
};

class CombImprovementTest : public GeometryTest {
 protected:
  CombImprovementTest() : model(factory, config) {}

  // The chain of the cleaner test, its second comb moved to [5, 6].
  void MakeChain(double jump) {
    // The first comb turns from 0 to 0.2 radian. The second starts at 0.2 radian plus the jump,
    // given in degrees, so the jump is the only break in direction, while the parameters also
    // leave a gap from 1 to 5.
    combs[0] = std::make_unique<TurningComb>(&model, 0.0, 1.0, 0.2, 0.0);
    combs[1] = std::make_unique<TurningComb>(&model, 5.0, 6.0, 0.2, 0.2 + jump * kDegree);
    // The list holds plain pointers to combs owned by the array, so it has to be rebuilt whenever
    // the combs are replaced.
    list = QelListPtrQelFrFGeneralComb{combs[0].get(), combs[1].get()};
  }

  // Works on whatever the list holds, so the chain must be made first. The object is returned
  // after its run because the diagnostic, the deviation and the result are read from it.
  std::unique_ptr<QelCombImprovement> Improve(int orientation = 1, int closed = 0,
                                              int level = GetKqfVyrLevel()) {
    std::unique_ptr<QelCombImprovement> improvement(
        CreateQelCombImprovement(factory, list, level, QelSkillAdvanced));
    improvement->SetAngularTolerance(0.5);
    improvement->SetMaxDeviation(0.5, 0);
    improvement->SetOrientation(orientation);
    improvement->SetClosed(closed);
    improvement->Run();
    return improvement;
  }

  // Declared before the combs so that it is destroyed after them, since they are built on it.
  QelFrFObject model;
  std::unique_ptr<TurningComb> combs[2];
  QelListPtrQelFrFGeneralComb list;
};

TEST_F(CombImprovementTest, SmallJumpGivesOneSmoothCurveWithinTheBudget) {
  // the former level shares the budget and cuts the approximation otherwise
  for (const int level : {0, static_cast<int>(GetKqfVyrLevel())}) {
    SCOPED_TRACE(level);
    MakeChain(0.3);
    const auto improvement = Improve(1, 0, level);
    EXPECT_EQ(improvement->GetDiagnostic(), 0);
    QelFrFCompositeCurve* chain = nullptr;
    QelRawCollint groups;
    QelRawColldouble shifts;
    improvement->GetResult(chain, groups, shifts);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->GetNumberOfCurves(), 1);
    EXPECT_EQ(groups, (QelRawCollint{1, 1}));
    // The second comb starts at 5 and the first ends at 1, so 5 - 4 = 1 places them end to end on
    // the single curve.
    EXPECT_EQ(shifts, (QelRawColldouble{0.0, -4.0}));
    double degrees = -1.0;
    double parameter = -1.0;
    improvement->GetMaxDeviation(degrees, parameter);
    // A jump of 0.3 degree cannot be closed without moving at least one side, so a deviation of
    // zero would mean that nothing was repaired.
    EXPECT_GT(degrees, 0.0);
    EXPECT_LT(degrees, 0.5);

    const QelFrFSmoothedComb smoothed(chain, nullptr, groups, shifts, QelMathAttrScaleOption(0, 1));
    // the original field, read at the caller's parameters
    const auto original = [](int i, double t) {
      const double theta = i == 0 ? 0.2 * t : 0.2 * (t - 5.0) + 0.2 + 0.3 * kDegree;
      return QelMathVector(std::cos(theta), std::sin(theta), 0);
    };
    for (int k = 0; k < 200; ++k) {
      const int i = k < 100 ? 0 : 1;
      // Dividing by 99 makes each hundred samples include both ends of its comb: k = 99 gives t =
      // 1 and k = 100 gives t = 5, the two sides of the repaired connection.
      const double t = (i == 0 ? 0.0 : 5.0) + (k % 100) / 99.0;
      QelMathVector normal;
      smoothed.EvalNormal(i, t, normal);
      // The budget of 0.5 degree, with 0.05 degree left for the approximation of the curve.
      EXPECT_LE(normal.GetAngleTo(original(i, t)), 0.55 * kDegree) << t;
      QelMathVector derivative, below, above;
      ASSERT_TRUE(smoothed.EvalNormalDerivative(i, t, normal, derivative));
      const double h = 1e-6;
      // The step is cut at the ends of the comb so that nothing is read outside its interval. At t
      // = 5 the difference runs from 5 to 5 + 1e-6, which is why it is divided by high - low and
      // not by 2h.
      const double low = std::max(t - h, i == 0 ? 0.0 : 5.0);
      const double high = std::min(t + h, i == 0 ? 1.0 : 6.0);
      smoothed.EvalNormal(i, low, below);
      smoothed.EvalNormal(i, high, above);
      EXPECT_LE((derivative - (above - below) / (high - low)).Norm(), 1e-5) << t;
    }
    Remove(chain);
  }
}

TEST(CombImprovementScale, ScaledModelGivesTheSameDirections) {
  // The chain of the small jump in a model of scale 10: tolerances, zones and the approximation
  // follow the scale. Combs whose parameter follows the model are ten times as long and turn ten
  // times slower; those with an unscaled parameter keep theirs.
  const double s = 10.0;
  for (const int parameterPower : {0, 1}) {
    SCOPED_TRACE(parameterPower);
    // With power 1 a comb is 10 long and turns at 0.02 radian per unit; with power 0 it is 1 long
    // and turns at 0.2. Both turn 0.2 radian in all, so the expected directions agree.
    const double length = parameterPower == 1 ? s : 1.0;
    const QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(s)));
    QelFrFObject model(factory.get(), GetVyrSoftwareConfiguration(GetKqfVyrLevel()));
    TurningComb first(&model, 0.0, length, 0.2 / length, 0.0);
    TurningComb second(&model, 5.0 * length, 6.0 * length, 0.2 / length, 0.2 + 0.3 * kDegree);
    const QelMathAttrScaleOption option(0, parameterPower);
    // The same option goes to both combs and later to the smoothed comb, so that all of them read
    // the parameter by one convention.
    first.SetScaleOption(option);
    second.SetScaleOption(option);
    QelListPtrQelFrFGeneralComb list{&first, &second};
    std::unique_ptr<QelCombImprovement> improvement(
        CreateQelCombImprovement(factory.get(), list, GetKqfVyrLevel(), QelSkillAdvanced));
    improvement->SetAngularTolerance(0.5);
    improvement->SetMaxDeviation(0.5, 0);
    improvement->Run();
    EXPECT_EQ(improvement->GetDiagnostic(), 0);
    QelFrFCompositeCurve* chain = nullptr;
    QelRawCollint groups;
    QelRawColldouble shifts;
    improvement->GetResult(chain, groups, shifts);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(groups, (QelRawCollint{1, 1}));
    // With length 10 the first comb ends at 10 and the second starts at 50, hence -40; with length
    // 1 the shift is -4 as in the unscaled model.
    EXPECT_EQ(shifts, (QelRawColldouble{0.0, -4.0 * length}));
    const QelFrFSmoothedComb smoothed(chain, nullptr, groups, shifts, option);
    for (int k = 0; k <= 41; ++k) {
      const int i = k <= 20 ? 0 : 1;
      // Each comb gets 21 samples with both ends included: k = 20 is the end of the first, k = 21
      // gives local 0 on the second and k = 41 gives its full length.
      const double local = length * (k - 21 * i) / 20.0;
      const double t = 5.0 * length * i + local;
      const double theta = 0.2 * local / length + (i == 0 ? 0.0 : 0.2 + 0.3 * kDegree);
      QelMathVector normal;
      smoothed.EvalNormal(i, t, normal);
      EXPECT_LE(normal.GetAngleTo(QelMathVector(std::cos(theta), std::sin(theta), 0)),
                0.55 * kDegree)
          << t;
    }
    Remove(chain);
  }
}

TEST_F(CombImprovementTest, LargeJumpSplitsTheGroupsInEitherOrientation) {
  for (const int orientation : {1, -1}) {
    // One continuous direction across a jump of 5 degrees would be at least 2.5 degrees off on one
    // side, far beyond the budget of 0.5, so the chain has to break into two groups.
    MakeChain(5.0);
    const auto improvement = Improve(orientation);
    EXPECT_EQ(improvement->GetDiagnostic(), 0);
    QelFrFCompositeCurve* chain = nullptr;
    QelRawCollint groups;
    QelRawColldouble shifts;
    improvement->GetResult(chain, groups, shifts);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->GetNumberOfCurves(), 2);
    EXPECT_EQ(groups, (QelRawCollint{1, 2})) << orientation;
    // each comb reads its own curve
    const QelFrFSmoothedComb smoothed(chain, nullptr, groups, shifts, QelMathAttrScaleOption(0, 1));
    for (int i = 0; i < 2; ++i) {
      const double low = i == 0 ? 0.0 : 5.0;
      for (const double t : {low, low + 0.5, low + 1.0}) {
        QelMathVector normal;
        smoothed.EvalNormal(i, t, normal);
        // The expected angle does not contain the orientation: the directions read back are those
        // of the given field for 1 and for -1 alike.
        const double theta = i == 0 ? 0.2 * t : 0.2 * (t - 5.0) + 0.2 + 5.0 * kDegree;
        EXPECT_LE(normal.GetAngleTo(QelMathVector(std::cos(theta), std::sin(theta), 0)),
                  0.5 * kDegree)
            << orientation << " " << t;
      }
    }
    Remove(chain);
  }
}

TEST_F(CombImprovementTest, ClosedChainIsRepairedAcrossItsClosingConnection) {
  // three thirds of a turn, each 0.2 degree ahead of the one before, so that the closing
  // connection also jumps
  const double rate = 2.0 * QelPI / 3.0;
  std::unique_ptr<TurningComb> thirds[3];
  list.RemoveAll();
  for (int k = 0; k < 3; ++k) {
    // The combs start at 0, 120.2 and 240.4 degrees and each turns 120, so the last ends at 360.4,
    // which is 0.4 degree past the start of the first.
    thirds[k] = std::make_unique<TurningComb>(&model, k, k + 1.0, rate, k * (rate + 0.2 * kDegree));
    list.Append(thirds[k].get());
  }
  // measured on the wrapped chain, the closing connection jumps by 0.4 degree
  for (const int closed : {0, 1}) {
    // The quality is asked for without a run, and before the improvement below, because that run
    // corrects the combs and the jumps would no longer be there to measure.
    std::unique_ptr<QelCombImprovement> unrun(
        CreateQelCombImprovement(factory, list, GetKqfVyrLevel(), QelSkillAdvanced));
    unrun->SetClosed(closed);
    double angle = 0.0;
    double ratio = 0.0;
    unrun->GetConnectionQuality(angle, ratio);
    // Open, the worst connection is one of the two inner ones, at 0.2 degree; closed, the
    // connection from the last comb to the first counts too and is the worst.
    const double jump = closed ? 0.4 : 0.2;
    EXPECT_NEAR(angle, jump, 1e-9) << closed;
    // the derivatives turn with the vectors
    EXPECT_NEAR(ratio, 1.0 / (1.0 + 2.0 * std::sin(jump * kDegree / 2.0)), 1e-12) << closed;
  }
  const auto improvement = Improve(1, 1);
  EXPECT_EQ(improvement->GetDiagnostic(), 0);
  QelFrFCompositeCurve* chain = nullptr;
  QelRawCollint groups;
  QelRawColldouble shifts;
  improvement->GetResult(chain, groups, shifts);
  EXPECT_EQ(groups, (QelRawCollint{1, 1, 1}));
  // Treating the chain as closed must not leave an additional comb in the caller's list.
  EXPECT_EQ(list.Size(), 3);
  QelMathVector start, end;
  // Eval includes the corrections written by the run, so the 0.4 degree between these two vectors
  // must have shrunk to almost nothing.
  thirds[0]->Eval(0.0, start);
  thirds[2]->Eval(3.0, end);
  EXPECT_LT(start.GetAngleTo(end), 1e-3 * kDegree);
  Remove(chain);
}

TEST_F(CombImprovementTest, KeptClosingConnectionIsLeftAloneOnBothSides) {
  const double rate = 2.0 * QelPI / 3.0;
  std::unique_ptr<TurningComb> thirds[3];
  list.RemoveAll();
  for (int k = 0; k < 3; ++k) {
    thirds[k] = std::make_unique<TurningComb>(&model, k, k + 1.0, rate, k * (rate + 0.2 * kDegree));
    list.Append(thirds[k].get());
  }
  std::unique_ptr<QelCombImprovement> improvement(
      CreateQelCombImprovement(factory, list, GetKqfVyrLevel(), QelSkillAdvanced));
  improvement->SetClosed(1);
  // Connections count from 1 and connection k follows comb k, so with three combs number 3 is the
  // closing one, from the third back to the first.
  improvement->SetConnectionsToKeep(QelRawCollint{3});
  improvement->Run();
  EXPECT_EQ(improvement->GetDiagnostic(), 0);
  QelMathVector start, end;
  thirds[0]->Eval(0.0, start);
  thirds[2]->Eval(3.0, end);
  // The closing connection has a side on the first comb and one on the last, so the correction has
  // to vanish at both ends even though the inner connections may be repaired.
  EXPECT_LT((start - thirds[0]->Original(0.0)).Norm(), 1e-12);
  EXPECT_LT((end - thirds[2]->Original(3.0)).Norm(), 1e-12);
  QelFrFCompositeCurve* chain = nullptr;
  QelRawCollint groups;
  QelRawColldouble shifts;
  improvement->GetResult(chain, groups, shifts);
  Remove(chain);
}

TEST_F(CombImprovementTest, GroupsFollowDegenerateCombsAndForcedConnections) {
  struct Case {
    const char* name;
    std::vector<double> lengths;  // 0 makes a degenerate comb
    int keepVectors;
    QelRawCollint forced;
    QelRawCollint groups;
  };
  const Case cases[] = {
      {"single comb", {1.0}, 0, {}, {1}},
      {"degenerate comb between two", {1.0, 0.0, 1.0}, 0, {}, {1, 2, 3}},
      {"two degenerate combs together", {1.0, 0.0, 0.0, 1.0}, 0, {}, {1, 2, 2, 3}},
      {"kept vectors break", {1.0, 1.0, 1.0}, 1, {}, {1, 2, 3}},
      {"kept vectors, one connection forced", {1.0, 1.0, 1.0}, 1, {2}, {1, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<TurningComb>> owned;
    // The combs of the case before are already destroyed, so their pointers must leave the list
    // before it is filled again.
    list.RemoveAll();
    double start = 0.0;
    for (const double length : c.lengths) {
      owned.push_back(
          std::make_unique<TurningComb>(&model, start, start + length, 0.2, 0.2 * start));
      list.Append(owned.back().get());
      start += length;
    }
    std::unique_ptr<QelCombImprovement> improvement(
        CreateQelCombImprovement(factory, list, GetKqfVyrLevel(), QelSkillAdvanced));
    improvement->SetKeepVectors(c.keepVectors);
    improvement->SetConnectionsToForce(c.forced);
    improvement->Run();
    QelFrFCompositeCurve* chain = nullptr;
    QelRawCollint groups;
    QelRawColldouble shifts;
    improvement->GetResult(chain, groups, shifts);
    EXPECT_EQ(groups, c.groups) << c.name;
    ASSERT_NE(chain, nullptr) << c.name;
    // Raw collections index from 1, so this reads the last entry. Group numbers rise along the
    // chain, which makes the last one the number of curves.
    EXPECT_EQ(chain->GetNumberOfCurves(), c.groups[c.groups.Size()]) << c.name;
    if (c.lengths.size() == 3 && c.lengths[1] == 0.0) {
      // the bridge leaves the first comb's end and reaches the third comb's start, 0.5 beyond
      const QelCurve* bridge = chain->GetCurve(1);
      const QelMathPoint begin = bridge->EvalPoint(QelCrvParam(0.5));
      const QelMathPoint finish = bridge->EvalPoint(QelCrvParam(1.5));
      // The curve's points are vectors of the field, so their coordinates are compared as
      // components. The first comb at its end and the third at its start both have the angle 0.2,
      // so the two ends of the bridge are the same vector here.
      EXPECT_LT((QelMathVector(begin.GetX(), begin.GetY(), begin.GetZ()) - owned[0]->Original(1.0))
                    .Norm(),
                1e-9);
      EXPECT_LT(
          (QelMathVector(finish.GetX(), finish.GetY(), finish.GetZ()) - owned[2]->Original(1.0))
              .Norm(),
          1e-9);
    }
    Remove(chain);
  }
}

TEST_F(CombImprovementTest, CleaningOnlyLeavesNothingToTheSmoothing) {
  MakeChain(0.3);
  std::unique_ptr<QelCombImprovement> improvement(
      CreateQelCombImprovement(factory, list, GetKqfVyrLevel(), QelSkillAdvanced));
  improvement->SetCleaningOnly(1);
  improvement->Run();
  QelFrFCompositeCurve* chain = nullptr;
  QelRawCollint groups;
  QelRawColldouble shifts;
  improvement->GetResult(chain, groups, shifts);
  ASSERT_NE(chain, nullptr);
  const QelFrFSmoothedComb smoothed(chain, nullptr, groups, shifts, QelMathAttrScaleOption(0, 1));
  for (const double t : {0.0, 0.5, 1.0}) {
    QelMathVector normal, cleaned;
    smoothed.EvalNormal(0, t, normal);
    // Read after the run, so this is the corrected field and not the original one. The bound below
    // is in radians, about 0.063 degree.
    combs[0]->Eval(t, cleaned);
    // only the approximation stands between the cleaned field and its curve
    EXPECT_LT(normal.GetAngleTo(cleaned), 1.1e-3) << t;
  }
  Remove(chain);
}

TEST_F(CombImprovementTest, ModelDumpSavesEachApproximatedCurveWithItsSmoothing) {
  // The saves are numbered across the process, so every number is listened to.
  std::vector<std::string> titles;
  std::vector<std::string> kinds;
  // Captures the two lists by reference, so it must be deactivated before they go out of scope.
  const auto listen = [&](const QelList<QelGeometry*>& objects, const char* title) {
    titles.push_back(title);
    for (const QelGeometry* object : objects) kinds.push_back(object->ClassName());
  };
  QelCX_NVyr::Activate("CombImprove", [](const QelList<QelGeometry*>&, const char*) {});
  std::vector<std::string> names;
  for (int k = 1; k <= 20; ++k) names.push_back("CombImprove-" + std::to_string(k));
  for (const std::string& name : names) QelCX_NVyr::Activate(name.c_str(), listen);
  // Runs on every way out, including the early return of a failed assertion. Otherwise later saves
  // in the process would call a listener whose lists are gone.
  const QelScopeExit off([&] {
    QelCX_NVyr::Activate("CombImprove", nullptr);
    for (const std::string& name : names) QelCX_NVyr::Activate(name.c_str(), nullptr);
  });

  MakeChain(0.3);
  // The capture has to be in place before the run, which is what writes the tags.
  QelTraceCapture trace;
  const auto improvement = Improve();
  // A jump of 0.3 degree leaves one group, so one curve is approximated and there is one save.
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0].rfind("CombImprove-", 0), 0u);
  // the approximated curve and its smoothing, both still in the factory
  EXPECT_EQ(kinds.size(), 2u);
  EXPECT_NE(trace.GetText().find("TagOldCurve  "), std::string::npos);
  EXPECT_NE(trace.GetText().find("TagNewCurve  "), std::string::npos);
  QelFrFCompositeCurve* chain = nullptr;
  QelRawCollint groups;
  QelRawColldouble shifts;
  improvement->GetResult(chain, groups, shifts);
  Remove(chain);
}

TEST_F(CombImprovementTest, DefectOfTheChainIsRaised) {
  combs[0] = std::make_unique<TurningComb>(&model, 0.0, 1.0, 0.2, 0.0);
  // Its vectors are 1.001 long instead of 1. At the connection both combs point to 0.2 radian, so
  // the lengths are the only thing that disagrees there.
  class LongComb : public TurningComb {
   public:
    using TurningComb::TurningComb;
    int Eval(double t, QelMathVector& v) const override {
      TurningComb::Eval(t, v);
      v *= 1.001;
      return 0;
    }
  };
  LongComb second(&model, 1.0, 2.0, 0.2, 0.2);
  list = QelListPtrQelFrFGeneralComb{combs[0].get(), &second};
  std::unique_ptr<QelCombImprovement> improvement(
      CreateQelCombImprovement(factory, list, GetKqfVyrLevel(), QelSkillAdvanced));
  // The diagnostic is 6 before the run and 3 after the run has raised, so the two checks must stay
  // on their own sides of it.
  EXPECT_EQ(improvement->GetDiagnostic(), 6);
  try {
    // Reached only if nothing was raised. An exception of another type passes the handler and
    // fails the test as well.
    improvement->Run();
    ADD_FAILURE() << "nothing raised";
  } catch (const QelGeoOpInError& error) {
    EXPECT_EQ(std::string(error.GetMsgId()), "GeoOpInSweepSmoothData_ERR_3024");
  }
  EXPECT_EQ(improvement->GetDiagnostic(), 3);
}

TEST_F(CombImprovementTest, NullInputGivesNoImprovement) {
  QelListPtrQelFrFGeneralComb empty;
  // An empty list is answered by a null pointer and not by an exception, so a caller has to test
  // the result before using it.
  EXPECT_EQ(CreateQelCombImprovement(factory, empty, 0, QelSkillAdvanced), nullptr);
}

// Runs of 2, 0 and 3 pieces: each run keeps its first entry; a later piece of another group is
// counted, and dropped all the same.
TEST(KeepFirstPieceOfEachRunTest, EachRunKeepsItsFirstEntry) {
  QelRawCollint groups{1, 1, 2, 2, 3};
  QelRawColldouble shifts{0.5, 0.6, 0.7, 0.8, 0.9};
  // The first run covers the groups 1, 1 and keeps 1 with shift 0.5. The empty run adds no entry.
  // The last covers 2, 2, 3 and keeps 2 with shift 0.7; its 3 differs from the 2 kept and makes
  // the count 1. Both collections are shortened in place.
  EXPECT_EQ(KeepFirstPieceOfEachRun({2, 0, 3}, groups, shifts), 1);
  EXPECT_EQ(groups, (QelRawCollint{1, 2}));
  EXPECT_EQ(shifts, (QelRawColldouble{0.5, 0.7}));
}

}  // namespace
}  // namespace galvorn
