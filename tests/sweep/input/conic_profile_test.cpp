#include "sweep/input/implicit/conic_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/helix.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "support/geometry_fixture.h"
#include "sweep/input/implicit_sweep_setup.h"

namespace galvorn {
namespace {

using implicit_setup::Sweep;
using implicit_setup::VerticalLine;
using Profile = QelFrFConicProfileCx2;

// The cone x^2 / 4 + y^2 = c^2, c = 1 + z / 100, through the apex (0, 0, -100); the spine runs
// on its axis from z = 0 to 50, so the frame plane of w is z = 50 w.
class ConicProfileTest : public GeometryTest {
 protected:
  QelCurve* Spine() { return factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(0, 0, 50)); }
  /// The ruling through the point of the ellipse z = 0 at angle a, moved by `along` times the
  /// ellipse's tangent there.
  QelCurve* Ruling(double a, double along = 0) {
    const double x = 2 * std::cos(a) - along * 2 * std::sin(a);
    const double y = std::sin(a) + along * std::cos(a);
    return factory->CreateLine(QelMathPoint(x, y, 0), QelMathPoint(1.5 * x, 1.5 * y, 50));
  }

  /// Central differences of the homogeneous poles against the profile's derivative.
  static void ExpectHomogeneousDerivative(Profile& profile, double w) {
    std::vector<double> before(24), after(24), at(24), derivative(24);
    const double h = 1e-5;
    ASSERT_TRUE(profile.EvalControlPoints(w, nullptr, 4, at.data()));
    ASSERT_TRUE(profile.EvaluateHomogeneousFirstDerivative(w, derivative.data()));
    ASSERT_TRUE(profile.EvalControlPoints(w - h, nullptr, 4, before.data()));
    ASSERT_TRUE(profile.EvalControlPoints(w + h, nullptr, 4, after.data()));
    double scale = 0;
    for (double d : derivative) scale = std::max(scale, std::abs(d));
    for (int i = 0; i < 24; ++i)
      EXPECT_NEAR(derivative[i], (after[i] - before[i]) / (2 * h), 1e-6 * scale) << i;
  }
};

TEST_F(ConicProfileTest, ConditionsOnTheConeGiveItsSectionAndItsDerivatives) {
  // Points of rulings and, for tangent conditions, further guides on the ellipse's tangent at the
  // first (and last) point: five conditions that only the cone's section meets.
  struct Row {
    int profileCase;
    std::vector<double> angles;  // of the rulings in the set of guides
    bool startTangent, endTangent;
  };
  const Row rows[] = {
      {1, {0.3, 0.7, 1.2, 1.6, 2.1}, false, false},
      {2, {0.3, 0.9, 1.5, 2.1}, true, false},
      {2, {0.3, 0.9, 1.5, 2.1}, false, true},
      {3, {0.3, 1.1, 2.1}, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "case " << row.profileCase << " start " << row.startTangent);
    std::vector<QelCurve*> guides;
    for (double a : row.angles) guides.push_back(Ruling(a));
    if (row.startTangent) guides.push_back(Ruling(row.angles.front(), 0.6));
    if (row.endTangent) guides.push_back(Ruling(row.angles.back(), -0.8));
    Sweep sweep(factory, config, guides, Spine(), static_cast<int>(row.angles.size()));
    QelFrFShapeConstraint* constraints[2] = {
        CreateSweepConstraint(nullptr, nullptr, nullptr, row.startTangent ? 1 : 0),
        CreateSweepConstraint(nullptr, nullptr, nullptr, row.endTangent ? 1 : 0)};
    Profile profile(factory, config, sweep.guides, sweep.frame, sweep.coupling, 0,
                    row.profileCase == 1 ? nullptr : constraints, row.profileCase == 1 ? 0 : 2);
    ASSERT_EQ(profile.GetCase(), row.profileCase);
    EXPECT_TRUE(profile.HasHomogeneousFirstDerivative());
    ASSERT_EQ(profile.GetNumberOfControlPoints(), 6);
    for (double w : {0.1, 0.55, 0.9}) {
      SCOPED_TRACE(w);
      QelFrFNurbsMultiForm* raw = nullptr;
      ASSERT_TRUE(profile.EvalControlPoints(w, nullptr, 3, &raw));
      std::unique_ptr<QelFrFNurbsMultiForm> form(raw);
      ASSERT_EQ(form->GetDegree(), 5);
      const QelKnotVector& knots = *form->GetKnotVector();
      const double c = 1 + 50 * w / 100;
      for (int i = 0; i <= 200; ++i) {
        const double t =
            knots.GetFirstKnot() + i / 200.0 * (knots.GetLastKnot() - knots.GetFirstKnot());
        const QelMathPoint p = form->EvalPoint(t);
        EXPECT_NEAR(p.GetX() * p.GetX() / (4 * c * c) + p.GetY() * p.GetY() / (c * c), 1, 1e-8);
        EXPECT_NEAR(p.GetZ(), 50 * w, 1e-9);
      }
      ExpectHomogeneousDerivative(profile, w);
    }
    for (QelFrFShapeConstraint*& constraint : constraints) Remove(constraint);
  }
}

TEST_F(ConicProfileTest, TwoRulingsWithTangentGuidesAndRho) {
  // Rulings at 0.4 and 2.2, and two further guides on the ellipse's tangents there.
  Sweep sweep(factory, config, {Ruling(0.4), Ruling(2.2), Ruling(0.4, 0.7), Ruling(2.2, -0.5)},
              Spine(), 2);
  QelLaw* rho = factory->CreateLinearLaw(0, 0.5, 1, 0.6);
  QelFrFShapeConstraint* constraints[2] = {CreateSweepConstraint(nullptr, nullptr, nullptr, 1),
                                           CreateSweepConstraint(nullptr, nullptr, rho, 1)};
  Profile profile(factory, config, sweep.guides, sweep.frame, sweep.coupling, 0, constraints, 2);
  ASSERT_EQ(profile.GetCase(), 4);
  EXPECT_EQ(profile.GetSideGuideIndex(1), 1);
  for (double w : {0.2, 0.75}) {
    SCOPED_TRACE(w);
    std::vector<double> poles(18);
    ASSERT_TRUE(profile.EvalControlPoints(w, nullptr, 1, poles.data()));
    // The section leaves each end along the ellipse's tangent.
    const double c = 1 + 50 * w / 100;
    const double a[2] = {0.4, 2.2};
    for (int side = 0; side < 2; ++side) {
      const int end = side == 0 ? 0 : 5, next = side == 0 ? 1 : 4;
      const QelMathVector leg(poles[3 * next] - poles[3 * end],
                              poles[3 * next + 1] - poles[3 * end + 1], 0);
      const QelMathVector tangent(-2 * std::sin(a[side]), std::cos(a[side]), 0);
      EXPECT_LT(leg.Normalized().Cross(tangent.Normalized()).Norm(), 1e-9);
      EXPECT_NEAR(poles[3 * end], 2 * c * std::cos(a[side]), 1e-9);
    }
    ExpectHomogeneousDerivative(profile, w);
  }
  // A helical spine turns and twists the frame planes, whose motion enters the derivatives too.
  QelCurve* bent =
      factory->CreateHelix(QelMathLine(QelMathPoint(-20, 0, 0), QelMathVector(0, 0, 1)),
                           QelMathPoint(0, 0, 0), 0.0, Qel2PI * 50 / 1000, 1000, 1);
  Sweep turning(factory, config, {Ruling(0.4), Ruling(2.2), Ruling(0.4, 0.7), Ruling(2.2, -0.5)},
                bent, 2);
  Profile onBent(factory, config, turning.guides, turning.frame, turning.coupling, 0, constraints,
                 2);
  for (double w : {0.3, 0.6}) {
    SCOPED_TRACE(w);
    ExpectHomogeneousDerivative(onBent, w);
  }
  for (QelFrFShapeConstraint*& constraint : constraints) Remove(constraint);
  factory->Remove(rho);
}

TEST_F(ConicProfileTest, CasesAndDegenerateTangents) {
  // Four guides and no tangent condition: no case.
  {
    Sweep sweep(factory, config,
                {VerticalLine(factory, 0, 0), VerticalLine(factory, 1, 2),
                 VerticalLine(factory, 3, 1), VerticalLine(factory, 4, 0)},
                factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(0, 0, 10)));
    Profile profile(factory, config, sweep.guides, sweep.frame, sweep.coupling, 0, nullptr, 0);
    EXPECT_EQ(profile.GetCase(), 0);
    std::vector<double> poles(18);
    EXPECT_FALSE(profile.EvalControlPoints(0.5, nullptr, 1, poles.data()));
  }
  // Three guides in the set but two in the coupling: case 3 lacks its end point.
  {
    Sweep sweep(
        factory, config,
        {VerticalLine(factory, 0, 0), VerticalLine(factory, 1, 2), VerticalLine(factory, 3, 1)},
        factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(0, 0, 10)), 3, 2);
    QelFrFShapeConstraint* constraints[2] = {CreateSweepConstraint(nullptr, nullptr, nullptr, 0),
                                             CreateSweepConstraint(nullptr, nullptr, nullptr, 0)};
    Profile profile(factory, config, sweep.guides, sweep.frame, sweep.coupling, 0, constraints, 2);
    EXPECT_EQ(profile.GetCase(), 3);
    std::vector<double> poles(18);
    EXPECT_FALSE(profile.EvalControlPoints(0.5, nullptr, 1, poles.data()));
    EXPECT_FALSE(profile.EvaluateHomogeneousFirstDerivative(0.5, poles.data()));
    for (QelFrFShapeConstraint*& constraint : constraints) Remove(constraint);
  }
  struct Row {
    const char* name;
    std::vector<std::pair<double, double>> xy;  // two end guides, then two tangent guides
    const char* error;
    bool raised;  // else deferred
  };
  const Row rows[] = {
      // Equal ends with parallel tangents: no meeting point.
      {"equal ends",
       {{1, 1}, {1, 1}, {2, 1}, {3, 1}},
       "GeoOpInConicSweepIdenticalPoints_ERR_3021",
       true},
      // Parallel tangents through ends that are not on one line.
      {"colinear",
       {{0, 0}, {0, 3}, {1, 0}, {1, 3}},
       "GeoOpInConicSweepColinearTangent_ERR_3023",
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<QelCurve*> lines;
    for (auto [x, y] : row.xy) lines.push_back(VerticalLine(factory, x, y));
    Sweep sweep(factory, config, lines,
                factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(0, 0, 10)), 2);
    QelFrFShapeConstraint* constraints[2] = {CreateSweepConstraint(nullptr, nullptr, nullptr, 1),
                                             CreateSweepConstraint(nullptr, nullptr, nullptr, 1)};
    Profile profile(factory, config, sweep.guides, sweep.frame, sweep.coupling, 0, constraints, 2);
    ASSERT_EQ(profile.GetCase(), 4);
    profile.DeferEvaluationErrors();
    std::vector<double> poles(18);
    const ObjectCountCheck nothingLeft(factory);
    try {
      EXPECT_FALSE(profile.EvalControlPoints(0.5, nullptr, 1, poles.data()));
      EXPECT_FALSE(row.raised) << "no error";
      profile.RaiseDeferredErrors();
      ADD_FAILURE() << "nothing deferred";
    } catch (const QelGeoOpInError& error) {
      EXPECT_STREQ(error.GetMsgId(), row.error);
    }
    for (QelFrFShapeConstraint*& constraint : constraints) Remove(constraint);
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(ConicProfileTest, ParallelTangentsAlongTheChordMeetInTheLimit) {
  // The ends stay at (0, 0) and (4, 0) in the planes z = 10 w; the tangents through the guides
  // (1, 2 (2w - 1)) and (5, 4 (2w - 1)) meet at (8, 16 (2w - 1)): at w = 0.5 they lie along the
  // chord, and only the limit of their meeting point, from the derivatives, is left.
  const auto line = [&](double x0, double y0, double x1, double y1) {
    return factory->CreateLine(QelMathPoint(x0, y0, 0), QelMathPoint(x1, y1, 10));
  };
  Sweep sweep(factory, config,
              {line(0, 0, 0, 0), line(4, 0, 4, 0), line(1, -2, 1, 2), line(5, -4, 5, 4)},
              factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(0, 0, 10)), 2);
  QelLaw* rho = factory->CreateConstantLaw(0, 1, 0.4);
  QelFrFShapeConstraint* constraints[2] = {CreateSweepConstraint(nullptr, nullptr, nullptr, 1),
                                           CreateSweepConstraint(nullptr, nullptr, rho, 1)};
  Profile profile(factory, config, sweep.guides, sweep.frame, sweep.coupling, 0, constraints, 2);
  ASSERT_EQ(profile.GetCase(), 4);
  std::vector<double> poles(18);
  ASSERT_TRUE(profile.EvalControlPoints(0.7, nullptr, 1, poles.data()));
  // Away from the limit the middle of the arc lies on the way from the chord to (8, 6.4) at rho.
  QelFrFNurbsMultiForm* raw = nullptr;
  ASSERT_TRUE(profile.EvalControlPoints(0.7, nullptr, 3, &raw));
  std::unique_ptr<QelFrFNurbsMultiForm> form(raw);
  const QelKnotVector& knots = *form->GetKnotVector();
  const QelMathPoint shoulder = form->EvalPoint(0.5 * (knots.GetFirstKnot() + knots.GetLastKnot()));
  EXPECT_LT((shoulder - QelMathPoint(2 + 0.4 * 6, 0.4 * 6.4, 7)).Norm(), 1e-9);
  profile.DeferEvaluationErrors();
  // The limit apex lies on the chord's line: the conic of that flat triangle has its tangents
  // along the chord, which the computation refuses.
  try {
    profile.EvalControlPoints(0.5, nullptr, 1, poles.data());
    ADD_FAILURE() << "no error";
  } catch (const QelGeoOpInError& error) {
    EXPECT_STREQ(error.GetMsgId(), "GeoOpInConicSweepInvalidTangent_ERR_3018");
  }
  for (QelFrFShapeConstraint*& constraint : constraints) Remove(constraint);
  factory->Remove(rho);
}

TEST_F(ConicProfileTest, AnEndTangentThatTurnsOverBetweenSectionsIsRefused) {
  // The ends stay at (0, 0) and (4, 0) in the planes z = 10 w; the end tangent runs through the
  // guide (5, 4) and the start tangent through (1, 2 (2 w - 1) + lift), so the tangents meet at
  // A = (4 + s, 4 s), s = 4 y / (4 - y), y the start tangent's slope. With no lift that meeting
  // point passes through the end at w = 0.5, where the section's last two poles meet and its end
  // tangent turns over: every other section is sound, and the ones on either side fold into each
  // other. Lifted, the slope stays positive and nothing degenerates.
  const auto line = [&](double x0, double y0, double x1, double y1) {
    return factory->CreateLine(QelMathPoint(x0, y0, 0), QelMathPoint(x1, y1, 10));
  };
  QelLaw* rho = factory->CreateConstantLaw(0, 1, 0.4);
  struct Row {
    const char* name;
    double lift;
    int level;
    bool refused;
  };
  const int former = QelVyrVersionLevel_Sweep_Conic_ValidBetweenStations - 1;
  const Row rows[] = {
      {"through the end", 0, GetKqfVyrLevel(), true},
      {"through the end, former level", 0, former, false},
      {"lifted", 2.5, GetKqfVyrLevel(), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QelSoftwareConfiguration* level = GetVyrSoftwareConfiguration(row.level);
    Sweep sweep(factory, level,
                {line(0, 0, 0, 0), line(4, 0, 4, 0), line(1, -2 + row.lift, 1, 2 + row.lift),
                 line(5, 4, 5, 4)},
                factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(0, 0, 10)), 2);
    QelFrFShapeConstraint* constraints[2] = {CreateSweepConstraint(nullptr, nullptr, nullptr, 1),
                                             CreateSweepConstraint(nullptr, nullptr, rho, 1)};
    Profile profile(factory, level, sweep.guides, sweep.frame, sweep.coupling, 0, constraints, 2);
    ASSERT_EQ(profile.GetCase(), 4);
    profile.DeferEvaluationErrors();
    // The end tangent P5 - P4 of each section, on either side of w = 0.5 (and near it).
    std::vector<double> before(18), after(18);
    ASSERT_TRUE(profile.EvalControlPoints(0.3, nullptr, 1, before.data()));
    ASSERT_TRUE(profile.EvalControlPoints(0.45, nullptr, 1, before.data()));
    const QelMathVector endBefore(before[15] - before[12], before[16] - before[13], 0);
    std::string error;
    bool answered = false;
    try {
      answered = profile.EvalControlPoints(0.7, nullptr, 1, after.data());
    } catch (const QelGeoOpInError& raised) {
      error = raised.GetMsgId();
    }
    if (row.refused) {
      EXPECT_FALSE(answered);
      EXPECT_TRUE(error == "GeoOpInConicSweepNullTangent_ERR_3019" ||
                  error == "GeoOpInConicSweepInvalidTangent_ERR_3018")
          << error;
      // The section where the meeting point is the end, evaluated as a station, is refused alike.
      EXPECT_THROW(profile.EvalControlPoints(0.5, nullptr, 1, after.data()), QelGeoOpInError);
    } else {
      ASSERT_TRUE(answered) << error;
      const QelMathVector endAfter(after[15] - after[12], after[16] - after[13], 0);
      // Without the lift the end tangent turns over between the two; lifted it keeps its side.
      EXPECT_EQ(endBefore.Dot(endAfter) < 0, row.lift == 0);
      // Back across, from the other side, the profile answers alike.
      EXPECT_TRUE(profile.EvalControlPoints(0.35, nullptr, 1, after.data()));
    }
    for (QelFrFShapeConstraint*& constraint : constraints) Remove(constraint);
  }
  factory->Remove(rho);
}

/// A turn in degrees that jumps from 0 to `after` at w = 0.5, counting its evaluations in a
/// counter that its copies share.
class JumpingTurn : public QelMathFunctionX {
 public:
  JumpingTurn(double after, int* count) : _After(after), _Count(count) {}
  using QelMathFunctionX::Eval;
  double Eval(const double& w) const override {
    ++*_Count;
    return w < 0.5 ? 0 : _After;
  }
  double EvalFirstDeriv(const double& w) const override {
    ++*_Count;
    return 0 * w;
  }
  JumpingTurn* DeepDuplicate() const override { return new JumpingTurn(*this); }

 private:
  double _After;
  int* _Count;
};

TEST_F(ConicProfileTest, EndTangentsThatJumpOverTogetherAreLetThroughAfterABoundedSearch) {
  // The lifted sections of the test above, sound at every w, with both tangents turned at
  // w = 0.5 by phi laws that jump to the other side of the chord: the start tangent from
  // atan(4 w + 0.5) to 136 degrees less, the end tangent from atan(4) to 152 degrees less. No
  // section between degenerates, so the search for one ends at the jump, within the halvings
  // that the bits of w allow, and the section past it is answered.
  const auto line = [&](double x0, double y0, double x1, double y1) {
    return factory->CreateLine(QelMathPoint(x0, y0, 0), QelMathPoint(x1, y1, 10));
  };
  int evaluations = 0;
  const JumpingTurn startTurn(-136, &evaluations), endTurn(-152, &evaluations);
  QelLaw* phi1 = factory->CreateFunctionLaw(&startTurn, 0, 1);
  QelLaw* phi2 = factory->CreateFunctionLaw(&endTurn, 0, 1);
  QelLaw* rho = factory->CreateConstantLaw(0, 1, 0.4);
  Sweep sweep(factory, config,
              {line(0, 0, 0, 0), line(4, 0, 4, 0), line(1, 0.5, 1, 4.5), line(5, 4, 5, 4)},
              factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(0, 0, 10)), 2);
  QelFrFShapeConstraint* constraints[2] = {CreateSweepConstraint(nullptr, phi1, nullptr, 1),
                                           CreateSweepConstraint(nullptr, phi2, rho, 1)};
  Profile profile(factory, config, sweep.guides, sweep.frame, sweep.coupling, 0, constraints, 2);
  ASSERT_EQ(profile.GetCase(), 4);
  profile.DeferEvaluationErrors();
  // The side of the chord P0 P5 that the last two poles leave the end on.
  const auto endSide = [](const std::vector<double>& p) {
    return (p[15] - p[0]) * (p[16] - p[13]) - (p[16] - p[1]) * (p[15] - p[12]) > 0;
  };
  std::vector<double> poles(18);
  QelReportCounter reports;
  ASSERT_TRUE(profile.EvalControlPoints(0.3, nullptr, 1, poles.data()));
  const bool sideBefore = endSide(poles);
  evaluations = 0;
  ASSERT_TRUE(profile.EvalControlPoints(0.35, nullptr, 1, poles.data()));
  const int perSection = evaluations;
  ASSERT_GT(perSection, 0);
  evaluations = 0;
  ASSERT_TRUE(profile.EvalControlPoints(0.7, nullptr, 1, poles.data()));
  EXPECT_NE(endSide(poles), sideBefore);
  // A search for each side, of 48 halvings here (0.35 to 0.7 split down to the last bits of w,
  // 97 sections in all), and never more than the 52 bits of w call for.
  EXPECT_GT(evaluations, 40 * perSection);
  EXPECT_LE(evaluations, (2 * 52 + 1) * perSection);
  EXPECT_EQ(reports.GetCount(QelReportKind::kError), 0);
  // On past the jump, a plain section.
  evaluations = 0;
  ASSERT_TRUE(profile.EvalControlPoints(0.8, nullptr, 1, poles.data()));
  EXPECT_EQ(evaluations, perSection);
  for (QelFrFShapeConstraint*& constraint : constraints) Remove(constraint);
  factory->Remove(rho);
  factory->Remove(phi2);
  factory->Remove(phi1);
}

}  // namespace
}  // namespace galvorn
