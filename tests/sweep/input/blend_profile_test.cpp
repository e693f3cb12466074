#include "galvorn/sweep/input/blend_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/comb/smoothed_comb.h"
#include "galvorn/core/numerics/curvature.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "support/geometry_fixture.h"
#include "support/linear_coupling.h"
#include "support/sweep_doubles.h"
#include "sweep/input/implicit_sweep_setup.h"

namespace galvorn {
namespace {

using implicit_setup::Sweep;
using Profile = QelFrFBlendProfileCx2;

// Guide 0 runs along x on the plane z = 0 (y = 0); guide 1 is the ruling at 200 degrees of the
// cylinder of radius 20 about the line through (0, 30, 20) along x. The spine along x makes the
// frame planes x = const, in which the coupling cuts both guides.
constexpr double kRadius = 20.0;
const double kRulingAngle = 200 * QelDegreeToRadian;

class BlendProfileTest : public GeometryTest {
 protected:
  BlendProfileTest()
      : plane(factory->CreatePlane(
            QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)))),
        cylinder(
            factory->CreateCylinder(QelMathAxis(QelMathPoint(0, 30, 20), QelMathVector(0, 1, 0),
                                                QelMathVector(0, 0, 1), QelMathVector(1, 0, 0)),
                                    kRadius, -100, 200, 0, Qel2PI)),
        sweep(factory, config, Guides(),
              factory->CreateLine(QelMathPoint(0, 4, 3), QelMathPoint(100, 4, 3))) {}
  ~BlendProfileTest() override {
    for (QelFrFShapeConstraint*& constraint : constraints) Remove(constraint);
    for (QelLaw* law : laws) factory->Remove(law);
  }

  std::vector<QelCurve*> Guides() {
    const QelSurParamReference* onPlane = plane->GetParamReference();
    const QelSurParamReference* onCylinder = cylinder->GetParamReference();
    const double u = kRadius * kRulingAngle;
    return {factory->CreatePLine(QelSurParam(0, 0, onPlane), QelSurParam(100, 0, onPlane), plane),
            factory->CreatePLine(QelSurParam(u, 0, onCylinder), QelSurParam(u, 100, onCylinder),
                                 cylinder)};
  }

  QelLaw* Constant(double value) {
    laws.push_back(factory->CreateConstantLaw(0, 1, value));
    return laws.back();
  }

  /// Blend constraints of the given continuity on both supports, with tensions 1; phi turns the
  /// end directions over.
  QelFrFShapeConstraint** Constraints(FrFContinuityMode continuity, double phi0, double phi1) {
    const QelGeometry* supports[2] = {plane, cylinder};
    const double phis[2] = {phi0, phi1};
    for (int side = 0; side < 2; ++side) {
      Remove(constraints[side]);
      constraints[side] =
          CreateShapeConstraint(supports[side], Constant(phis[side]), Constant(0), nullptr,
                                Constant(1), Constant(0), continuity, 1, 1);
    }
    return constraints;
  }

  QelMathPoint OnGuide0(double x) const { return QelMathPoint(x, 0, 0); }
  QelMathPoint OnGuide1(double x) const {
    return QelMathPoint(x, 30 + kRadius * std::cos(kRulingAngle),
                        20 + kRadius * std::sin(kRulingAngle));
  }

  QelPlane* plane;
  QelCylinder* cylinder;
  Sweep sweep;
  QelFrFShapeConstraint* constraints[2] = {nullptr, nullptr};
  std::vector<QelLaw*> laws;
};

QelMathPoint PoleOf(const std::vector<double>& poles, int i) {
  return QelMathPoint(poles[3 * i], poles[3 * i + 1], poles[3 * i + 2]);
}

/// The curvature vector of a multiform at a parameter.
QelMathVector CurvatureVector(const QelFrFNurbsMultiForm& form, double t) {
  QelMathPoint point;
  QelMathVector d1, d2;
  form.EvalAtParameter(t, QelCrvEvalCommand::EvalUpToSecondDerivative, &point, &d1, &d2);
  const double speed = d1.Norm();
  return d1.Cross(d2).Cross(d1) / (speed * speed * speed * speed);
}

TEST_F(BlendProfileTest, G2SectionMeetsBothSupportsWithTheirCurvature) {
  Profile profile(factory, config, sweep.guides, sweep.frame, sweep.coupling,
                  Constraints(FrFG2, QelPI, 0), 2);
  ASSERT_EQ(profile.GetNumberOfControlPoints(), 6);
  EXPECT_EQ(profile.GetProfileType(), 5);
  EXPECT_EQ(profile.GetLawState(), 1);  // planar: the frame cuts the guides
  for (double w : {0.15, 0.5, 0.85}) {
    SCOPED_TRACE(w);
    const double x = 100 * w;
    std::vector<double> poles(18);
    ASSERT_TRUE(profile.EvalControlPoints(w, nullptr, 1, poles.data()));
    EXPECT_LT((PoleOf(poles, 0) - OnGuide0(x)).Norm(), 1e-12);
    EXPECT_LT((PoleOf(poles, 5) - OnGuide1(x)).Norm(), 1e-12);
    // The legs leave each support tangentially, towards the other end.
    const QelMathVector radial = (OnGuide1(x) - QelMathPoint(x, 30, 20)) / kRadius;
    const QelMathVector leg0 = PoleOf(poles, 1) - PoleOf(poles, 0);
    const QelMathVector leg1 = PoleOf(poles, 4) - PoleOf(poles, 5);
    EXPECT_LT(std::abs(leg0.Dot(QelMathVector(0, 0, 1))), 1e-12 * leg0.Norm());
    EXPECT_LT(std::abs(leg1.Dot(radial)), 1e-12 * leg1.Norm());
    EXPECT_GT(leg0.Dot(OnGuide1(x) - OnGuide0(x)), 0);
    EXPECT_GT(leg1.Dot(OnGuide0(x) - OnGuide1(x)), 0);

    QelFrFNurbsMultiForm* raw = nullptr;
    ASSERT_TRUE(profile.EvalControlPoints(w, nullptr, 3, &raw));
    std::unique_ptr<QelFrFNurbsMultiForm> form(raw);
    const QelKnotVector& knots = *form->GetKnotVector();
    EXPECT_LT(CurvatureVector(*form, knots.GetFirstKnot()).Norm(), 1e-10);
    const QelMathVector expected = (QelMathPoint(x, 30, 20) - OnGuide1(x)) / 400;
    EXPECT_LT((CurvatureVector(*form, knots.GetLastKnot()) - expected).Norm(),
              1e-8 * expected.Norm());
  }
  QelFrFNurbsMultiForm* raw = nullptr;
  ASSERT_TRUE(profile.EvalControlPoints(0.4, nullptr, 33, &raw));
  std::unique_ptr<QelFrFNurbsMultiForm> arc(raw);
  EXPECT_EQ(arc->GetDegree(), 5);
  EXPECT_EQ(arc->GetNumberOfCPs(), 6);
  EXPECT_EQ(arc->GetKnotVector()->GetNumberOfArcs(), 1);
  std::vector<double> poles(18);
  EXPECT_FALSE(profile.EvalControlPoints(0.4, nullptr, 4, poles.data()));
  EXPECT_FALSE(profile.EvalControlPoints(0.4, nullptr, 15, poles.data()));
}

TEST_F(BlendProfileTest, PoleCountFollowsTheContinuityLevels) {
  struct Row {
    FrFContinuityMode continuity;
    int poles;
  };
  for (const Row& row : {Row{FrFG0, 2}, Row{FrFC1, 4}, Row{FrFG1, 4}, Row{FrFC2, 6}}) {
    SCOPED_TRACE(row.continuity);
    Profile profile(factory, config, sweep.guides, sweep.frame, sweep.coupling,
                    Constraints(row.continuity, QelPI, 0), 2);
    ASSERT_EQ(profile.GetNumberOfControlPoints(), row.poles);
    std::vector<double> poles(3 * row.poles);
    ASSERT_TRUE(profile.EvalControlPoints(0.3, nullptr, 1, poles.data()));
    EXPECT_LT((PoleOf(poles, 0) - OnGuide0(30)).Norm(), 1e-12);
    EXPECT_LT((PoleOf(poles, row.poles - 1) - OnGuide1(30)).Norm(), 1e-12);
    // Every pole is written: the inner ones are off the chord.
    for (int i = 1; i + 1 < row.poles; ++i) {
      const QelMathVector off =
          (PoleOf(poles, i) - OnGuide0(30)).Cross((OnGuide1(30) - OnGuide0(30)).Normalized());
      EXPECT_GT(off.Norm(), 1e-3) << i;
    }
  }
  Profile none(factory, config, sweep.guides, sweep.frame, sweep.coupling, nullptr, 0);
  EXPECT_EQ(none.GetNumberOfControlPoints(), 2);
}

TEST_F(BlendProfileTest, DeviationRatio) {
  Profile profile(factory, config, sweep.guides, sweep.frame, sweep.coupling,
                  Constraints(FrFG1, QelPI, 0), 2);
  std::vector<double> samples(24);
  ASSERT_TRUE(profile.EvalControlPoints(0.5, nullptr, 1, samples.data()));
  std::copy(samples.begin(), samples.begin() + 12, samples.begin() + 12);
  EXPECT_EQ(profile.ComputePoleDeviation(0.5, nullptr, 1, samples.data()), -1.0);
  const double tolerances[3] = {0.01, 0.5 * QelDegreeToRadian, 0};
  profile.SetTolerances(tolerances);
  EXPECT_EQ(profile.ComputePoleDeviation(0.5, nullptr, 1, samples.data()), 0.0);
  EXPECT_EQ(profile.ComputePoleDeviation(0.5, nullptr, 0, samples.data()), 0.0);
  // The candidate's end one length tolerance away: the ratio is 1 and the angles are not tested.
  samples[9 + 1] += 0.01;
  EXPECT_NEAR(profile.ComputePoleDeviation(0.5, nullptr, 1, samples.data()), 1.0, 1e-9);
  samples[9 + 1] -= 0.01;
  // A first leg turned by 0.25 degree about the support normal, then by 1 degree.
  const QelMathPoint start = PoleOf(samples, 0);
  const QelMathVector leg = PoleOf(samples, 1) - start;
  struct Row {
    double degrees;
    double
        ratio;  // from 0.5 degree on, a leg still tangent to the support counts angle / 2 degrees
  };
  for (const Row& row : {Row{0.25, 0.5}, Row{1.0, 0.5}, Row{3.0, 1.5}}) {
    const double a = row.degrees * QelDegreeToRadian;
    const QelMathVector turned(leg.GetX() * std::cos(a) - leg.GetY() * std::sin(a),
                               leg.GetX() * std::sin(a) + leg.GetY() * std::cos(a), leg.GetZ());
    samples[3] = start.GetX() + turned.GetX();
    samples[4] = start.GetY() + turned.GetY();
    samples[5] = start.GetZ() + turned.GetZ();
    EXPECT_NEAR(profile.ComputePoleDeviation(0.5, nullptr, 1, samples.data()), row.ratio, 1e-6);
  }

  // On a G2 side the second legs are compared too: equal ones give 1 / 1.1. The reference that the
  // angle tests recompute is finished as the evaluation finishes it.
  Profile curved(factory, config, sweep.guides, sweep.frame, sweep.coupling,
                 Constraints(FrFG2, QelPI, 0), 2);
  curved.SetTolerances(tolerances);
  std::vector<double> sixes(36);
  ASSERT_TRUE(curved.EvalControlPoints(0.5, nullptr, 1, sixes.data()));
  std::copy(sixes.begin(), sixes.begin() + 18, sixes.begin() + 18);
  EXPECT_NEAR(curved.ComputePoleDeviation(0.5, nullptr, 1, sixes.data()), 1 / 1.1, 1e-12);
}

TEST_F(BlendProfileTest, SideAngleAgainstAReference) {
  Profile profile(factory, config, sweep.guides, sweep.frame, sweep.coupling,
                  Constraints(FrFG1, QelPI, 0), 2);
  std::vector<double> poles(12);
  ASSERT_TRUE(profile.EvalControlPoints(0.5, nullptr, 31, poles.data()));
  const QelMathVector leg = (PoleOf(poles, 1) - PoleOf(poles, 0)).Normalized();
  double angle = 1;
  profile.EvalSideDirections(0.5, nullptr, 0, leg, &angle);
  EXPECT_NEAR(angle, 0, 1e-12);
  // A reference turned by 30 degrees about the support normal (0, 0, 1), lifted off the plane.
  const double a = 30 * QelDegreeToRadian;
  const QelMathVector reference(leg.GetX() * std::cos(a) - leg.GetY() * std::sin(a),
                                leg.GetX() * std::sin(a) + leg.GetY() * std::cos(a), 0.4);
  profile.EvalSideDirections(0.5, nullptr, 0, reference, &angle);
  EXPECT_NEAR(std::abs(angle), a, 1e-12);
}

TEST_F(BlendProfileTest, SideCurvesNeedTheCouplingsMapping) {
  // The intersection coupling keeps no guide mapping: the side curves are not read, and the ends
  // stay on the guides.
  Profile profile(factory, config, sweep.guides, sweep.frame, sweep.coupling,
                  Constraints(FrFG1, QelPI, 0), 2);
  Sweep offset(factory, config,
               {factory->CreateLine(QelMathPoint(0, 2, 2), QelMathPoint(100, 2, 2)),
                factory->CreateLine(QelMathPoint(0, 9, 9), QelMathPoint(100, 9, 9))},
               factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(100, 0, 0)));
  QelFrFCompositeCurve* sideCurves[4] = {offset.pointers[0], offset.pointers[1], nullptr, nullptr};
  QelFrFSmoothedComb* combs[2] = {nullptr, nullptr};
  profile.SetRangeInfo(sideCurves, combs, nullptr);
  std::vector<double> poles(12);
  ASSERT_TRUE(profile.EvalControlPoints(0.7, nullptr, 1, poles.data()));
  EXPECT_LT((PoleOf(poles, 0) - OnGuide0(70)).Norm(), 1e-12);
  EXPECT_LT((PoleOf(poles, 3) - OnGuide1(70)).Norm(), 1e-12);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(BlendProfileTest, ThetaTurnsTheEndDirectionsUnlessPlanar) {
  // Theta 0.3 on side 0: the leg turns about the plane's normal, away from the frame plane.
  const QelGeometry* supports[2] = {plane, cylinder};
  for (int side = 0; side < 2; ++side)
    constraints[side] = CreateShapeConstraint(supports[side], Constant(side == 0 ? QelPI : 0),
                                              Constant(side == 0 ? 0.3 : 0), nullptr, Constant(1),
                                              Constant(0), FrFG1, 1, 1);
  for (int state : {1, 0, -1}) {
    SCOPED_TRACE(state);
    Profile profile(factory, config, sweep.guides, sweep.frame, sweep.coupling, constraints, 2);
    profile.SetLawState(state);
    std::vector<double> poles(12);
    ASSERT_TRUE(profile.EvalControlPoints(0.4, nullptr, 1, poles.data()));
    const QelMathVector leg = (PoleOf(poles, 1) - PoleOf(poles, 0)).Normalized();
    EXPECT_NEAR(leg.GetZ(), 0, 1e-12);  // still tangent to the plane
    EXPECT_NEAR(std::abs(leg.GetX()), state == 1 ? 0 : std::sin(0.3), 1e-12);
    // Side 1 has no theta: its leg stays in the frame plane.
    EXPECT_NEAR(PoleOf(poles, 2).GetX(), 40, 1e-12);
  }
}

/// A shape of two domains that both evaluate the blend profile's section.
class TwoDomainShape : public sweep_doubles::NullBlextShape {
 public:
  TwoDomainShape(const QelFrFObject* model, QelFrFImplicitProfile* profile)
      : NullBlextShape(model), _Profile(profile) {}
  int GetNbDomains() const override { return 2; }
  const QelMathInterval* GetDomain(int i) const override {
    return i >= 0 && i < 2 ? &_Domains[i] : nullptr;
  }
  void SetCurrentDomain(int i) override { _Current = i; }
  int GetCurrentDomain() const override { return _Current; }
  int GetNbOfPoints() override { return _Profile->GetNumberOfControlPoints(); }
  void EvalPoints(double t, double* xyz) override {
    _Profile->EvalControlPoints(t, nullptr, 1, xyz);
  }

 private:
  QelFrFImplicitProfile* _Profile;
  QelMathInterval _Domains[2] = {QelMathInterval(0, 0.5), QelMathInterval(0.5, 1)};
  int _Current = 0;
};

TEST_F(BlendProfileTest, DomainComparisonOfEqualSections) {
  Profile profile(factory, config, sweep.guides, sweep.frame, sweep.coupling,
                  Constraints(FrFG2, QelPI, 0), 2);
  TwoDomainShape shape(&sweep.owner, &profile);
  const int domains[2] = {0, 1};
  double out[4] = {9, 9, 9, 9};
  int flags[2] = {9, 9};
  int count = 9;
  profile.ComputeSideData(&shape, 1, 0.5, domains, out, flags, &count);
  EXPECT_EQ(count, 2);
  for (double value : out) EXPECT_NEAR(value, 1.0, 1e-12);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1], 1);
  profile.ComputeSideData(&shape, 2, 0.5, domains, out, flags, &count);
  EXPECT_EQ(count, 2);
  for (double value : out) EXPECT_EQ(value, 0.0);
  EXPECT_EQ(flags[0], 0);
  EXPECT_EQ(flags[1], 0);

  Profile unconstrained(factory, config, sweep.guides, sweep.frame, sweep.coupling, nullptr, 0);
  count = 9;
  unconstrained.ComputeSideData(&shape, 1, 0.5, domains, out, flags, &count);
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

/// The test coupling, with the positions of all guides at once.
using MappedCoupling = sweep_doubles::LinearCoupling;

TEST_F(BlendProfileTest, WithoutFrameTheSidesCurvesGiveTheEnds) {
  // A coupling that keeps its guide mappings, and no frame: the section plane comes from the
  // chord and the guide tangents, and the side curves are followed along the guides.
  MappedCoupling coupling(sweep.owner, sweep.pointers);
  Profile profile(factory, config, sweep.guides, nullptr, &coupling, Constraints(FrFG1, 0, 0), 2);
  EXPECT_EQ(profile.GetLawState(), 0);
  for (bool withSideCurves : {false, true}) {
    SCOPED_TRACE(withSideCurves);
    Sweep offset(factory, config,
                 {factory->CreateLine(QelMathPoint(0, 2, 2), QelMathPoint(100, 2, 2)),
                  factory->CreateLine(QelMathPoint(0, 9, 9), QelMathPoint(100, 9, 9))},
                 factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(100, 0, 0)));
    QelFrFCompositeCurve* sideCurves[4] = {withSideCurves ? offset.pointers[0] : nullptr,
                                           withSideCurves ? offset.pointers[1] : nullptr, nullptr,
                                           nullptr};
    QelFrFSmoothedComb* combs[2] = {nullptr, nullptr};
    profile.SetRangeInfo(sideCurves, combs, nullptr);
    std::vector<double> poles(12);
    ASSERT_TRUE(profile.EvalControlPoints(0.3, nullptr, 1, poles.data()));
    const QelMathPoint start = withSideCurves ? QelMathPoint(30, 2, 2) : OnGuide0(30);
    const QelMathPoint end = withSideCurves ? QelMathPoint(30, 9, 9) : OnGuide1(30);
    EXPECT_LT((PoleOf(poles, 0) - start).Norm(), 1e-9);
    EXPECT_LT((PoleOf(poles, 3) - end).Norm(), 1e-9);
    // The legs lie in the plane x = 30, which holds the chord and is normal to both tangents.
    for (int i : {1, 2}) EXPECT_NEAR(PoleOf(poles, i).GetX(), 30, 1e-9);
    const QelMathVector radial = (OnGuide1(30) - QelMathPoint(30, 30, 20)) / kRadius;
    EXPECT_LT(std::abs((PoleOf(poles, 1) - PoleOf(poles, 0)).Normalized().GetZ()), 1e-12);
    EXPECT_LT(std::abs((PoleOf(poles, 2) - PoleOf(poles, 3)).Normalized().Dot(radial)), 1e-12);
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(BlendProfileTest, SideCurvatureCurveIsReadOnTheCouplingsDomain) {
  // The bounded curvature of side 1 is the height of a chain of two curves, read on the curve of
  // the coupling's current domain.
  QelLine* pieces[2] = {factory->CreateLine(QelMathPoint(0, 0.2, 0), QelMathPoint(1, 0.2, 0)),
                        factory->CreateLine(QelMathPoint(1, 0.2, 0), QelMathPoint(2, 0.6, 0))};
  QelCurve* curves[2] = {pieces[0], pieces[1]};
  QelChainRef heights = QelChainRef::Adopt(QelInternalCreateCompositeCurve(2, curves));
  Profile profile(factory, config, sweep.guides, sweep.frame, sweep.coupling,
                  Constraints(FrFG2, QelPI, 0), 2);
  const double values[3] = {1.0, 1.0, 1.0};
  profile.SetCurvatureScaling(1, heights.Get(), values, nullptr);
  const QelFrFScaleCurvature scaling(*factory->GetTolerance(), config->GetLevel(), 1, 1.0);
  for (int domain : {0, 1}) {
    SCOPED_TRACE(domain);
    sweep.coupling->SetCurrentDomain(domain);
    std::vector<double> poles(18);
    ASSERT_TRUE(profile.EvalControlPoints(0.4, nullptr, 1, poles.data()));
    QelMathPoint height;
    heights->EvalPoint(QelFrFCCvParam(domain, QelCrvParam(0.4)), height);
    double curvatures[2] = {-1, -1};
    profile.GetSideData(2, nullptr, curvatures);
    EXPECT_NEAR(curvatures[1], scaling.GeoCurvatureToCurvature(height.GetY()), 1e-12);
    EXPECT_NEAR(curvatures[0], 0, 1e-12);  // the plane's, without side curve
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

/// A smoothed comb that counts its deletion.
class CountedComb : public QelFrFSmoothedComb {
 public:
  CountedComb(QelFrFCompositeCurve* const chains[2], int& deletions)
      : QelFrFSmoothedComb(chains), _Deletions(deletions) {}
  ~CountedComb() override { ++_Deletions; }

 private:
  int& _Deletions;
};

/// A blend profile that lets the test hand it a comb of its own, as a smoothing would.
class OwningProfile : public QelFrFBlendProfileCx2 {
 public:
  using QelFrFBlendProfileCx2::QelFrFBlendProfileCx2;
  void AdoptComb(int side, QelFrFSmoothedComb* comb) {
    _SmoothedCombs[side] = comb;
    _SmoothedCombsOwned[side] = true;
  }
};

TEST_F(BlendProfileTest, RangeInfoDeletesOnlyTheCombsTheProfileOwns) {
  QelFrFCompositeCurve* chains[2] = {sweep.pointers[0], sweep.pointers[1]};
  int ownDeletions = 0, shapeDeletions = 0;
  {
    OwningProfile profile(factory, config, sweep.guides, sweep.frame, sweep.coupling,
                          Constraints(FrFG1, QelPI, 0), 2);
    profile.AdoptComb(0, new CountedComb(chains, ownDeletions));
    CountedComb fromShape(chains, shapeDeletions);
    QelFrFCompositeCurve* sideCurves[4] = {nullptr, nullptr, nullptr, nullptr};
    QelFrFSmoothedComb* combs[2] = {&fromShape, nullptr};
    profile.SetRangeInfo(sideCurves, combs, nullptr);
    EXPECT_EQ(ownDeletions, 1);  // replaced, so deleted
    profile.SetRangeInfo(sideCurves, combs, nullptr);
    std::vector<double> poles(12);
    EXPECT_TRUE(profile.EvalControlPoints(0.5, nullptr, 1, poles.data()));
  }
  EXPECT_EQ(ownDeletions, 1);
  EXPECT_EQ(shapeDeletions, 1);  // the shape's comb died with the shape alone
}

}  // namespace
}  // namespace galvorn
