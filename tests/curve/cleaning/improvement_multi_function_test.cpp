/*
 * Feeds groups of Hermite arcs, wrapped as multi curve functions, to QelMultiFunctionImprovement
 * and checks how it smooths the joints between consecutive functions. MakeCombs fills the
 * fixture's functions and Improvement then takes their addresses, so the two must be called in
 * that order. After Run, GetCcv hands back an array with one chain per track, or null and a count
 * of 0 when there is no result. The tests remove the chains and delete the array themselves.
 * Refused settings, broken preconditions and a failing run are covered as well.
 */
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/core/multi_curve_function.h"
#include "galvorn/curve/cleaning/improvement/multi_function_improvement.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/stream/levels.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

/// A cubic Hermite arc on [0, 1].
struct Hermite {
  // End points, and the derivatives by t at t = 0 and t = 1; the lengths of d0 and d1 are
  // therefore speeds that the joint checks can compare.
  QelMathPoint p0, p1;
  QelMathVector d0, d1;

  QelMathPoint Point(double t) const {
    // At t = 0.5 the weights are 0.5, 0.125, 0.5 and -0.125. h00 + h01 is 1 for any t, so the arc
    // moves with its end points.
    const double h00 = (1 + 2 * t) * (1 - t) * (1 - t), h10 = t * (1 - t) * (1 - t);
    const double h01 = t * t * (3 - 2 * t), h11 = t * t * (t - 1);
    return QelMathPoint(h00 * p0.GetX() + h10 * d0.GetX() + h01 * p1.GetX() + h11 * d1.GetX(),
                        h00 * p0.GetY() + h10 * d0.GetY() + h01 * p1.GetY() + h11 * d1.GetY(),
                        h00 * p0.GetZ() + h10 * d0.GetZ() + h01 * p1.GetZ() + h11 * d1.GetZ());
  }
  QelMathVector Derivative(double t) const {
    // At t = 0 only g10 is 1 and the rest vanish, which gives d0; at t = 1 only g11 is 1, which
    // gives d1.
    const double g00 = 6 * t * t - 6 * t, g10 = 3 * t * t - 4 * t + 1;
    const double g01 = -g00, g11 = 3 * t * t - 2 * t;
    return QelMathVector(g00 * p0.GetX() + g10 * d0.GetX() + g01 * p1.GetX() + g11 * d1.GetX(),
                         g00 * p0.GetY() + g10 * d0.GetY() + g01 * p1.GetY() + g11 * d1.GetY(),
                         g00 * p0.GetZ() + g10 * d0.GetZ() + g01 * p1.GetZ() + g11 * d1.GetZ());
  }
};

/// One comb: its base and its tips one unit above, the tips sped up at the start by `faster`
/// (1.001 runs 0.1 % faster there) without moving the ends.
class CombFunction : public QelMultiCurveFunction {
 public:
  // _Faster keeps just the excess, so 1.001 becomes 0.001 and 1.0 gives tips that run exactly
  // parallel to the base.
  CombFunction(QelGeoFactory* factory, Hermite base, double faster)
      : QelMultiCurveFunction(2, factory), _Base(base), _Faster(faster - 1) {
    SetFirstDerivativeAvailable(true);
  }
  void EvalAllPoints(double t, double* values) override {
    const QelMathPoint base = _Base.Point(t);
    // t (1 - t)^2 is 0 at both ends and has slope 1 at the start and 0 at the end: the tips start
    // with d0 * (1 + _Faster), while their end points and their end derivative stay the same.
    const QelMathVector bump = _Base.d0 * (_Faster * t * (1 - t) * (1 - t));
    // The values go out track by track, three coordinates each: 0 to 2 for the base, 3 to 5 for
    // the tips. The array must hold six numbers.
    const double out[6] = {base.GetX(),
                           base.GetY(),
                           base.GetZ(),
                           base.GetX() + bump.GetX(),
                           base.GetY() + bump.GetY(),
                           base.GetZ() + 1 + bump.GetZ()};
    std::copy(out, out + 6, values);
  }
  void EvalAllFirstDerivs(double t, double* values) override {
    const QelMathVector base = _Base.Derivative(t);
    // The derivative of t (1 - t)^2 is (1 - t)(1 - 3t); it has to match the bump in EvalAllPoints,
    // since the function announces first derivatives. The constant lift of 1 in z drops out.
    const QelMathVector bump = _Base.d0 * (_Faster * (1 - t) * (1 - 3 * t));
    const double out[6] = {base.GetX(),
                           base.GetY(),
                           base.GetZ(),
                           base.GetX() + bump.GetX(),
                           base.GetY() + bump.GetY(),
                           base.GetZ() + bump.GetZ()};
    std::copy(out, out + 6, values);
  }

 private:
  Hermite _Base;
  double _Faster;
};

/// One curve alone.
class ArcFunction : public QelMultiCurveFunction {
 public:
  ArcFunction(QelGeoFactory* factory, Hermite arc) : QelMultiCurveFunction(1, factory), _Arc(arc) {
    SetFirstDerivativeAvailable(true);
  }
  void EvalAllPoints(double t, double* values) override {
    const QelMathPoint p = _Arc.Point(t);
    values[0] = p.GetX(), values[1] = p.GetY(), values[2] = p.GetZ();
  }
  void EvalAllFirstDerivs(double t, double* values) override {
    const QelMathVector d = _Arc.Derivative(t);
    values[0] = d.GetX(), values[1] = d.GetY(), values[2] = d.GetZ();
  }

 private:
  Hermite _Arc;
};

/// A vector turned by an angle in degrees about the z axis.
QelMathVector Turned(const QelMathVector& v, double degrees) {
  // The z part and the length are kept, so a vector with a z part turns through slightly less than
  // the angle asked for.
  const double c = std::cos(degrees * QelDegreeToRadian), s = std::sin(degrees * QelDegreeToRadian);
  return QelMathVector(c * v.GetX() - s * v.GetY(), s * v.GetX() + c * v.GetY(), v.GetZ());
}

double Angle(const QelMathVector& a, const QelMathVector& b) {
  // atan2 keeps small angles: the cosine of 1e-8 rounds to 1 in double, so an arc cosine could not
  // test the bounds used here. The lengths of a and b do not matter.
  return std::atan2(a.Cross(b).Norm(), a.Dot(b));
}

class MultiFunctionImprovementTest : public GeometryTest {
 protected:
  /// Two combs that meet at a kink of that many degrees; the second is slower at the joint, and
  /// its tips 0.1 % faster than its base.
  void MakeCombs(double kink) {
    const Hermite first{QelMathPoint(1, 2, 0.5), QelMathPoint(11, 3, 0.8), QelMathVector(9, 2, 0),
                        QelMathVector(10, -1, 0.4)};
    // The second base starts at first.p1 with 0.8 of the speed, a ratio of 1 / 0.8 = 1.25 across
    // the joint; for the tips it is 1 / (0.8 * 1.001), about 1.24875.
    const Hermite second{first.p1, QelMathPoint(19, 1, 1.2), Turned(first.d1, kink) * 0.8,
                         QelMathVector(7, -2, 0.1)};
    functions.clear();
    functions.push_back(std::make_unique<CombFunction>(factory, first, 1.0));
    functions.push_back(std::make_unique<CombFunction>(factory, second, 1.001));
  }

  std::unique_ptr<QelMultiFunctionImprovement> Improvement() {
    pointers.clear();
    for (auto& function : functions) pointers.push_back(function.get());
    // Track 0, the base of the combs, is the leader.
    auto improvement = std::make_unique<QelMultiFunctionImprovement>(
        factory, static_cast<int>(pointers.size()), pointers.data(), QelRawCollint{0});
    // The position bound is a length, the angle bound 0.5 degrees in radians: a kink of 0.2
    // degrees passes, one of 2 degrees does not.
    improvement->SetResolution(0.01, 0.5 * QelDegreeToRadian);
    improvement->SetVyrLevel(GetKqfVyrLevel());
    return improvement;
  }

  std::vector<std::unique_ptr<CombFunction>> functions;
  std::vector<QelMultiCurveFunction*> pointers;
};

TEST_F(MultiFunctionImprovementTest, ANearlyTangentJointBecomesTangentAndTheTipsKeepTheBaseRatio) {
  MakeCombs(0.2);
  auto improvement = Improvement();
  improvement->Run();
  QelFrFCompositeCurve** chains = nullptr;
  int count = 0;
  improvement->GetCcv(chains, count);
  ASSERT_NE(chains, nullptr);
  ASSERT_EQ(count, 2);
  double speedRatio[2] = {0, 0};
  for (int track = 0; track < 2; ++track) {
    const QelFrFCompositeCurve* chain = chains[track];
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(chain->GetNumberOfCurves(), 2);
    EXPECT_LE((chain->GetEndPoint(0) - chain->GetStartPoint(1)).Norm(), 1e-9) << track;
    const QelMathVector before = chain->GetEndTangent(0);
    const QelMathVector after = chain->GetStartTangent(1);
    EXPECT_LE(Angle(before, after), 1e-8) << track;
    speedRatio[track] = before.Norm() / after.Norm();
  }
  // The input ratios differ by about 0.00125, so agreement to 1e-6 shows that the speeds at the
  // joint were adjusted along with the directions.
  EXPECT_NEAR(speedRatio[1], speedRatio[0], 1e-6);
  for (int track = 0; track < 2; ++track) Remove(chains[track]);
  delete[] chains;
}

TEST_F(MultiFunctionImprovementTest, AKinkAboveTheResolutionLeavesNoResultAndNoGeometry) {
  MakeCombs(2.0);
  auto improvement = Improvement();
  // Declared after the improvement and so destroyed before it: what it checks must hold while the
  // improvement still exists.
  const ObjectCountCheck nothingLeft(factory);
  QelTraceCapture capture;
  improvement->Run();
  EXPECT_NE(capture.GetText().find("pas de lissage G1"), std::string::npos);
  QelFrFCompositeCurve** chains = nullptr;
  // Starting from -1 shows that GetCcv writes the 0 itself.
  int count = -1;
  improvement->GetCcv(chains, count);
  EXPECT_EQ(chains, nullptr);
  EXPECT_EQ(count, 0);
}

TEST_F(MultiFunctionImprovementTest, OneOpenFunctionHasNothingToSmooth) {
  MakeCombs(0.2);
  // Dropped before Improvement collects the pointers. One open function has neither a neighbour
  // nor a closing joint.
  functions.pop_back();
  auto improvement = Improvement();
  const ObjectCountCheck nothingLeft(factory);
  improvement->Run();
  QelFrFCompositeCurve** chains = nullptr;
  int count = -1;
  improvement->GetCcv(chains, count);
  EXPECT_EQ(chains, nullptr);
  EXPECT_EQ(count, 0);
}

TEST_F(MultiFunctionImprovementTest, AGroupOfOneTrackSmoothsTheJointsThatPassAndKeepsTheOthers) {
  const Hermite first{QelMathPoint(1, 2, 0.5), QelMathPoint(11, 3, 0.8), QelMathVector(9, 2, 0),
                      QelMathVector(10, -1, 0.4)};
  const Hermite second{first.p1, QelMathPoint(19, 1, 1.2), Turned(first.d1, 0.2) * 0.8,
                       QelMathVector(7, -2, 0.1)};
  // The first joint is kinked by 0.2 degrees, below the 0.5 allowed, the second by 2 degrees,
  // above it. Unlike in the test whose single joint is too kinked, there is still something to
  // smooth, so a chain comes back.
  const Hermite third{second.p1, QelMathPoint(27, -2, 1.0), Turned(second.d1, 2.0),
                      QelMathVector(8, -1, -0.2)};
  std::vector<std::unique_ptr<ArcFunction>> arcs;
  for (const Hermite& arc : {first, second, third}) {
    arcs.push_back(std::make_unique<ArcFunction>(factory, arc));
  }
  std::vector<QelMultiCurveFunction*> all;
  for (auto& arc : arcs) all.push_back(arc.get());
  QelMultiFunctionImprovement improvement(factory, 3, all.data(), QelRawCollint{0});
  improvement.SetResolution(0.01, 0.5 * QelDegreeToRadian);
  improvement.SetVyrLevel(GetKqfVyrLevel());
  improvement.Run();
  QelFrFCompositeCurve** chains = nullptr;
  int count = 0;
  improvement.GetCcv(chains, count);
  ASSERT_NE(chains, nullptr);
  // The count is that of tracks, not of functions: three functions of one curve give one chain of
  // three curves.
  ASSERT_EQ(count, 1);
  const QelFrFCompositeCurve* chain = chains[0];
  ASSERT_EQ(chain->GetNumberOfCurves(), 3);
  EXPECT_LE(Angle(chain->GetEndTangent(0), chain->GetStartTangent(1)), 1e-8);
  // The kinked joint stays where it was.
  EXPECT_LE((chain->GetEndPoint(1) - second.p1).Norm(), 1e-9);
  EXPECT_LE((chain->GetStartPoint(2) - second.p1).Norm(), 1e-9);
  Remove(chains[0]);
  delete[] chains;
}

TEST_F(MultiFunctionImprovementTest, ReversedCombsAndTheClosingJointAreSmoothedInTheChain) {
  // Three combs round a loop, kinked by 0.2 degrees at every vertex; each one's tips run faster
  // at the start of its function, which for a reversed comb is the far end of its arc.
  const QelMathPoint corners[3] = {QelMathPoint(0, 0, 0.5), QelMathPoint(10, 1, 0.8),
                                   QelMathPoint(4, 9, 1.1)};
  const QelMathVector tangents[3] = {QelMathVector(9, -4, 0.2), QelMathVector(2, 11, 0.3),
                                     QelMathVector(-10, -3, -0.5)};
  const double faster[3] = {1.001, 1.002, 1.0015};
  struct Case {
    bool closed;
    std::vector<int> orientations;  // empty: none given
  };
  // A reversed first comb puts the reversal at an inner joint; a reversed last one in the closed
  // case puts it at the closing joint as well.
  for (const Case& c :
       {Case{false, {}}, Case{false, {-1, 1, 1}}, Case{true, {}}, Case{true, {1, 1, -1}}}) {
    const std::string name =
        std::string(c.closed ? "closed" : "open") + " " + std::to_string(c.orientations.size());
    functions.clear();
    for (int i = 0; i < 3; ++i) {
      // The third arc ends at corner 0 even in the open cases; there its last joint is simply not
      // examined.
      const int next = (i + 1) % 3;
      // The incoming derivative is the outgoing one of the next arc, turned by 0.2 degrees and 1.1
      // times as long, so position agrees while direction and speed do not.
      Hermite arc{corners[i], corners[next], tangents[i], Turned(tangents[next], 0.2) * 1.1};
      // A reversed comb runs from the end of its arc to its start.
      if (!c.orientations.empty() && c.orientations[i] == -1) {
        // Run backwards, the arc has its ends swapped and its derivatives swapped and negated. The
        // braces build a whole new value from the old arc before the assignment, so no member is
        // read after it was overwritten.
        arc = {arc.p1, arc.p0, -arc.d1, -arc.d0};
      }
      functions.push_back(std::make_unique<CombFunction>(factory, arc, faster[i]));
    }
    auto improvement = Improvement();
    improvement->SetClosure(c.closed);
    QelRawCollint orientations;
    for (const int orientation : c.orientations) orientations.Append(orientation);
    if (!c.orientations.empty()) improvement->SetOrientation(orientations);
    improvement->Run();

    QelFrFCompositeCurve** chains = nullptr;
    int count = 0;
    improvement->GetCcv(chains, count);
    ASSERT_NE(chains, nullptr) << name;
    ASSERT_EQ(count, 2) << name;
    for (int track = 0; track < 2; ++track) {
      ASSERT_EQ(chains[track]->GetNumberOfCurves(), 3) << name;
      for (int i = 0; i < 3; ++i) {
        const int wanted = c.orientations.empty() ? 1 : c.orientations[i];
        EXPECT_EQ(chains[track]->GetOrientation(i), wanted) << name << " " << track << i;
      }
    }
    // Closed, the loop also visits the joint from comb 2 back to comb 0.
    for (int i = 0; i < (c.closed ? 3 : 2); ++i) {
      const int next = (i + 1) % 3;
      double speedRatio[2] = {0, 0};
      for (int track = 0; track < 2; ++track) {
        const QelFrFCompositeCurve& chain = *chains[track];
        EXPECT_LE((chain.GetEndPoint(i) - chain.GetStartPoint(next)).Norm(), 1e-9) << name << i;
        const QelMathVector before = chain.GetEndTangent(i);
        const QelMathVector after = chain.GetStartTangent(next);
        EXPECT_LE(Angle(before, after), 1e-8) << name << " " << track << i;
        speedRatio[track] = before.Norm() / after.Norm();
      }
      // The joints stay within the G0 resolution of the vertices.
      EXPECT_LE((chains[0]->GetEndPoint(i) - corners[next]).Norm(), 0.01) << name << i;
      // The closing joint too, which a step of its own cleans.
      EXPECT_NEAR(speedRatio[1], speedRatio[0], 1e-6) << name << i;
    }
    for (int track = 0; track < 2; ++track) Remove(chains[track]);
    delete[] chains;
  }
}

TEST_F(MultiFunctionImprovementTest, ATrackThatCannotBeCleanedRaisesAndLeavesNoGeometry) {
  MakeCombs(0.2);
  auto improvement = Improvement();
  // One orientation too many: the cleaning of the first track finds no chain and fails.
  improvement->SetOrientation(QelRawCollint{1, 1, 1});
  const ObjectCountCheck nothingLeft(factory);
  // Caught by hand because the message id is examined too, not just the type.
  try {
    improvement->Run();
    ADD_FAILURE() << "raised nothing";
  } catch (const QelGeoOpInError& error) {
    EXPECT_EQ(error.GetMsgId(), QelString("GeoOpInSweepSmoothData_ERR_3024"));
  }
  QelFrFCompositeCurve** chains = nullptr;
  int count = -1;
  improvement->GetCcv(chains, count);
  EXPECT_EQ(chains, nullptr);
  EXPECT_EQ(count, 0);
}

TEST_F(MultiFunctionImprovementTest, BrokenPreconditionsRaise) {
  MakeCombs(0.2);
  pointers = {functions[0].get(), nullptr};
  QelReportCounter reports;
  {
    QelMultiFunctionImprovement improvement(factory, 2, pointers.data(), QelRawCollint{0});
    // The null function passes the constructor and raises in Run, whereas a null factory raises at
    // construction, as the last check shows.
    EXPECT_THROW(improvement.Run(), QelVyrNullError);
  }
  // A leader outside the tracks.
  pointers = {functions[0].get(), functions[1].get()};
  {
    QelMultiFunctionImprovement improvement(factory, 2, pointers.data(), QelRawCollint{2});
    const ObjectCountCheck nothingLeft(factory);
    EXPECT_THROW(improvement.Run(), QelVyrNullError);
  }
  EXPECT_THROW(QelMultiFunctionImprovement(nullptr, 2, pointers.data(), QelRawCollint{0}),
               QelVyrNullError);
}

// Resolutions and curvature modes that are out of range are refused; the former ones stay and the
// run smooths as it would have.
TEST_F(MultiFunctionImprovementTest, ResolutionsThatAreNotFiniteAreRefused) {
  MakeCombs(0.2);
  auto improvement = Improvement();
  for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    EXPECT_TRUE(
        RaisesCode<QelFrFOpeInputError>(0x20008, [&] { improvement->SetResolution(bad, 0.01); }));
    EXPECT_TRUE(
        RaisesCode<QelFrFOpeInputError>(0x20008, [&] { improvement->SetResolution(0.01, bad); }));
  }
  // A curvature mode other than 0 to 2, or a value that mode 2 cannot divide by, is refused too.
  struct Mode {
    int mode;
    double value;
  };
  // Modes 3 and -1 fall outside the range. Mode 2 needs a finite value above 0; modes 0 and 1
  // refuse a value that is not finite as well.
  for (const Mode& bad :
       {Mode{3, 1.0}, Mode{-1, 1.0}, Mode{2, 0.0}, Mode{2, -1.0}, Mode{2, std::nan("")},
        Mode{2, HUGE_VAL}, Mode{1, std::nan("")}, Mode{0, -HUGE_VAL}}) {
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
        0x20008, [&] { improvement->SetCurvatureMode(bad.mode, bad.value); }))
        << bad.mode << " " << bad.value;
  }
  improvement->SetCurvatureMode(0, 1.0);
  improvement->Run();
  QelFrFCompositeCurve** chains = nullptr;
  int count = 0;
  improvement->GetCcv(chains, count);
  ASSERT_EQ(count, 2);
  for (int track = 0; track < 2; ++track) {
    // The kink of 0.2 degrees is still removed, with the resolutions that were set before the
    // refused calls.
    EXPECT_LE(Angle(chains[track]->GetEndTangent(0), chains[track]->GetStartTangent(1)), 1e-8);
    Remove(chains[track]);
  }
  delete[] chains;
}

}  // namespace
}  // namespace galvorn
