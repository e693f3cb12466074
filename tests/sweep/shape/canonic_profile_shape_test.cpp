#include "galvorn/sweep/shape/canonic_profile_shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/core/results.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/implicit_profile.h"
#include "galvorn/sweep/input/implicit_profile_factories.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/shape/shape_factories.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"
#include "support/sweep_doubles.h"
#include "sweep/input/implicit_sweep_setup.h"

namespace galvorn {
namespace {

using implicit_setup::Sweep;
using implicit_setup::VerticalLine;

/// The distance from a point to the vertical line through (10, 20).
double FromAxis(const QelMathPoint& p) { return std::hypot(p.GetX() - 10, p.GetY() - 20); }

/// A circle of radius 5 about the vertical line through (10, 20), through three vertical guides.
class CanonicShapeTest : public GeometryTest {
 protected:
  CanonicShapeTest()
      : sweep(factory, config,
              {VerticalLine(factory, 15, 20), VerticalLine(factory, 10, 25),
               VerticalLine(factory, 5, 20)},
              factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(0, 0, 10))),
        profile(CreateCircleProfile(factory, config, sweep.guides, sweep.frame, sweep.coupling, 1,
                                    nullptr, 0)) {}
  ~CanonicShapeTest() override { Remove(profile); }

  Sweep sweep;
  QelFrFImplicitProfile* profile;
};

TEST_F(CanonicShapeTest, ArcsAreTheProfilesCircle) {
  QelFrFSweepShape* shape = CreateCanonicProfileShape(
      factory, config, 1, sweep.guides, profile, sweep.frame, sweep.coupling, nullptr, 0, nullptr);
  ASSERT_EQ(shape->GetNbOfArcs(), 1);
  std::unique_ptr<QelFrFNurbsMultiForm*[]> arcs(shape->EvalArcs(0.3));
  std::unique_ptr<QelFrFNurbsMultiForm> arc(arcs[0]);
  ASSERT_NE(arc, nullptr);
  const QelKnotVector& knots = *arc->GetKnotVector();
  for (int k = 0; k <= 20; ++k) {
    const double u = knots.GetFirstKnot() + k / 20.0 * (knots.GetLastKnot() - knots.GetFirstKnot());
    const QelMathPoint p = arc->EvalPoint(u);
    EXPECT_NEAR(FromAxis(p), 5, 1e-9);
    EXPECT_NEAR(p.GetZ(), 3, 1e-9);
  }

  QelMathSetOfPointsND parameters(1);
  for (double t : {0.1, 0.55, 0.9}) parameters.AddPoint(&t);
  std::unique_ptr<QelFrFShapeResult> result(shape->EvalArcsAtParameters(&parameters));
  auto* stacked = dynamic_cast<QelFrFMultiFormResult*>(result.get());
  ASSERT_NE(stacked, nullptr);
  const QelFrFNurbsMultiForm* forms = stacked->GetNurbsMultiForm(0);
  ASSERT_NE(forms, nullptr);
  ASSERT_EQ(forms->GetNumberOfForms(), 3);
  for (int f = 0; f < 3; ++f) {
    for (double s : {0.0, 0.4, 1.0}) {
      const QelKnotVector& k = *forms->GetKnotVector();
      const QelMathPoint p =
          forms->EvalPoint(k.GetFirstKnot() + s * (k.GetLastKnot() - k.GetFirstKnot()), f + 1);
      EXPECT_NEAR(FromAxis(p), 5, 1e-9);
    }
  }
  result->DeletePointedObject(factory);
  Remove(shape);
}

TEST_F(CanonicShapeTest, FactoriesRefuseMissingInputs) {
  EXPECT_ANY_THROW(CreateCanonicProfileShape(factory, config, 1, sweep.guides, nullptr, sweep.frame,
                                             sweep.coupling, nullptr, 0, nullptr));
  EXPECT_ANY_THROW(CreateCanonicProfileShape(factory, config, 1, sweep.guides, profile, sweep.frame,
                                             nullptr, nullptr, 0, nullptr));
  QelFrFImplicitProfile* two[2] = {profile, profile};
  EXPECT_EQ(CreateCanonicProfileMultiShape(factory, config, 1, sweep.guides, two, 2, sweep.frame,
                                           sweep.coupling, nullptr, 0),
            nullptr);
}

TEST_F(CanonicShapeTest, PreparationMeasuresTheGuideDistanceOnce) {
  QelFrFSweepShape* shape = CreateCanonicProfileMultiShape(
      factory, config, 1, sweep.guides, &profile, 1, sweep.frame, sweep.coupling, nullptr, 0);
  auto* canonic = dynamic_cast<QelFrFSweepCanonicProfileCx2*>(shape);
  ASSERT_NE(canonic, nullptr);
  EXPECT_EQ(canonic->GetProfileSize(), 1.0);
  canonic->PrepareShape();
  EXPECT_TRUE(canonic->IsPrepared());
  // Guides 0 and 1 of the coupling, (15, 20) and (10, 25), run parallel.
  EXPECT_NEAR(canonic->GetProfileSize(), std::sqrt(50.0), 1e-9);
  Remove(shape);
}

TEST_F(CanonicShapeTest, CurvatureSmoothingNeedsAG2SideOfItsOwn) {
  QelLaw* zero = factory->CreateConstantLaw(0, 1, 0);
  QelFrFShapeConstraint* constraint =
      CreateShapeConstraint(VerticalLine(factory, 15, 20), zero, zero, zero, FrFG1, 1, 1);
  QelFrFSweepShape* shape =
      CreateCanonicProfileShape(factory, config, 1, sweep.guides, profile, sweep.frame,
                                sweep.coupling, &constraint, 1, nullptr);
  auto* base = dynamic_cast<QelFrFSweepShapeCx2*>(shape);
  ASSERT_NE(base, nullptr);
  using Shape = QelFrFSweepCanonicProfileCx2;
  // A G1 side has nothing to smooth; a side without constraint cannot be smoothed.
  EXPECT_EQ(Shape::StaticSmoothProfileCurvature(base, profile, nullptr, factory, 1, 0, 1, 2), 1);
  EXPECT_EQ(Shape::StaticSmoothProfileCurvature(base, profile, nullptr, factory, 1, 1, 1, 2), 0);
  EXPECT_EQ(Shape::StaticSmoothProfileCurvature(nullptr, profile, nullptr, factory, 1, 0, 1, 2), 0);
  Remove(shape);
  Remove(constraint);
  factory->Remove(zero);
}

/// Answers one break law, with data at the first inner break only, and keeps what it is asked and
/// handed.
class BreakLawProfile : public sweep_doubles::NullImplicitProfile {
 public:
  using NullImplicitProfile::NullImplicitProfile;

  struct Request {
    int pass;
    double w;
    int left;
    int right;
  };

  void ComputeSideData(QelFrFSweepShape*, int pass, double w, const int domains[2],
                       double values[4], int flags[2], int* count) override {
    const bool first = requests.empty() || requests.back().pass != pass;
    requests.push_back({pass, w, domains[0], domains[1]});
    values[0] = first ? 0.3 : 0.9;  // before the break
    values[1] = first ? 0.4 : 0.8;  // after it
    flags[0] = first ? 1 : 0;
    *count = 1;
  }
  void SetSideParameters(int pass, int count, QelLaw** laws) override {
    handed.push_back({pass, count, laws[0]});
  }

  struct Handed {
    int pass;
    int count;
    QelLaw* law;
  };
  std::vector<Request> requests;
  std::vector<Handed> handed;
};

// Three domains cut into three break intervals: the inner breaks lie between domains 0 and 1
// and between 1 and 2. Only the first has data; in the second pass the second takes the value
// after the first on its left.
TEST_F(CanonicShapeTest, BreakLawsReadTheDomainsAroundEachBreak) {
  BreakLawProfile spy(factory, config);
  QelFrFSweepShape* shape = CreateCanonicProfileShape(
      factory, config, 1, sweep.guides, &spy, sweep.frame, sweep.coupling, nullptr, 0, nullptr);
  const QelMathInterval domains[3] = {QelMathInterval(0, 0.2), QelMathInterval(0.2, 0.6),
                                      QelMathInterval(0.6, 1)};
  shape->SetDomainIntervals(domains, 3);
  QelRawCollint cuts;
  for (int cut : {-1, 0, 1, 2}) cuts.Append(cut);
  sweep.coupling->SetC1Cuts(cuts, 0);
  auto* canonic = dynamic_cast<QelFrFSweepCanonicProfileCx2*>(shape);
  ASSERT_NE(canonic, nullptr);
  canonic->PrepareShape();

  ASSERT_EQ(spy.requests.size(), 4u);
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    const BreakLawProfile::Request& request = spy.requests[r];
    EXPECT_EQ(request.pass, 1 + r / 2);
    EXPECT_DOUBLE_EQ(request.w, r % 2 == 0 ? 0.2 : 0.6);
    EXPECT_EQ(request.left, r % 2);
    EXPECT_EQ(request.right, r % 2 + 1);
  }
  ASSERT_EQ(spy.handed.size(), 2u);
  EXPECT_EQ(spy.handed[0].count, 1);
  EXPECT_EQ(spy.handed[1].count, 5);  // the law, then its weights and ratios
  const QelLaw* second = spy.handed[1].law;
  EXPECT_NEAR(second->Eval(0.1), 0.15, 1e-12);  // from the bare start to the value before break 1
  EXPECT_NEAR(second->Eval(0.4), 0.4, 1e-12);   // the value after break 1, to break 2
  EXPECT_NEAR(second->Eval(0.59), 0.4, 1e-12);
  Remove(shape);
}

/// A flat section of three points across x, P0 = (t, 0, 0), P1 = (t, 1, 0), P2 = (t, 2, 0),
/// whose side directions are measured as their angle about z from the leg P0 P1.
class FlatProfile : public sweep_doubles::NullImplicitProfile {
 public:
  using NullImplicitProfile::NullImplicitProfile;

  int GetNumberOfControlPoints() const override { return 3; }
  bool EvalControlPoints(double t, const QelMathTransformation*, int, void* out) override {
    const double points[9] = {t, 0, 0, t, 1, 0, t, 2, 0};
    std::copy(points, points + 9, static_cast<double*>(out));
    return true;
  }
  void EvalSideDirections(double, const void*, int, const QelMathVector& direction,
                          double* angle) override {
    *angle = std::atan2(-direction.GetX(), direction.GetY());
  }
};

// Directions imposed on a side at the start, at an inner border and at a break of two intervals
// ([0, 0.6] of two domains and [0.6, 1]) become its theta law there: the inner one is left free,
// since the tangent plane does not turn across its border, and the free end keeps the section's
// own leg (an angle of 0).
TEST_F(CanonicShapeTest, ImposedDirectionsMakeTheThetaLawOverTheBreakIntervals) {
  FlatProfile flat(factory, config);
  QelLaw* zero = factory->CreateConstantLaw(0, 1, 0);
  QelFrFShapeConstraint* constraint =
      CreateShapeConstraint(VerticalLine(factory, 15, 20), zero, zero, zero, FrFG1, 1, 1);
  struct Imposed {
    double w;
    QelMathVector direction;
  };
  const Imposed imposed[] = {{0, {1, 1, 0}}, {0.2, {1, 0, 0}}, {0.6, {-1, 1, 0}}};
  for (const Imposed& row : imposed) {
    QelMathDirection direction(row.direction);
    constraint->SetDirection(row.w, 1, &direction);
  }
  QelFrFSweepShape* shape =
      CreateCanonicProfileShape(factory, config, 5, sweep.guides, &flat, sweep.frame,
                                sweep.coupling, &constraint, 1, nullptr);
  const QelMathInterval domains[3] = {QelMathInterval(0, 0.2), QelMathInterval(0.2, 0.6),
                                      QelMathInterval(0.6, 1)};
  shape->SetDomainIntervals(domains, 3);
  QelRawCollint cuts;
  for (int cut : {-1, 1, 2}) cuts.Append(cut);
  sweep.coupling->SetC1Cuts(cuts, 0);
  auto* canonic = dynamic_cast<QelFrFSweepCanonicProfileCx2*>(shape);
  ASSERT_NE(canonic, nullptr);
  canonic->PrepareShape();
  const QelLaw* theta = constraint->GetAngularLawTheta();
  ASSERT_NE(theta, nullptr);
  ASSERT_NE(theta, zero);
  const double quarter = QelPI / 4;
  const struct {
    double w, value;
  } expected[] = {{0, -quarter},        {0.3, 0}, {0.6 - 1e-9, quarter}, {0.6 + 1e-9, quarter},
                  {0.8, 0.5 * quarter}, {1, 0}};
  for (const auto& at : expected) EXPECT_NEAR(theta->Eval(at.w), at.value, 1e-6) << at.w;
  Remove(shape);
  Remove(constraint);
  factory->Remove(zero);
}

/// A section of three points whose row of second points turns by `kTurn` about the line of the
/// legs, but only in domain 1: P0 = (t, 0, 0), P1 = (t, 1, 0) or (t, 1, (t - 0.5) tan kTurn).
class KinkedProfile : public sweep_doubles::NullImplicitProfile {
 public:
  static constexpr double kTurn = 0.3;
  using NullImplicitProfile::NullImplicitProfile;

  int GetNumberOfControlPoints() const override { return 3; }
  bool EvalControlPoints(double t, const QelMathTransformation*, int request, void* out) override {
    requests.push_back(request);
    auto* xyz = static_cast<double*>(out);
    const double lift = shape->GetCurrentDomain() == 1 ? (t - 0.5) * std::tan(kTurn) : 0.0;
    const double points[9] = {t, 0, 0, t, 1, lift, t, 2, 0};
    std::copy(points, points + 9, xyz);
    return true;
  }

  QelFrFSweepShape* shape = nullptr;
  std::vector<int> requests;
};

// The jump is measured before the border in the left domain and after it in the right one, at
// the second point of each tangent side, with the sub-order 2 of every evaluation.
TEST_F(CanonicShapeTest, BorderJumpIsTheTurnOfTheTangentPlane) {
  KinkedProfile kinked(factory, config);
  QelLaw* zero = factory->CreateConstantLaw(0, 1, 0);
  QelFrFShapeConstraint* constraint =
      CreateShapeConstraint(VerticalLine(factory, 15, 20), zero, zero, zero, FrFG1, 1, 1);
  QelFrFSweepShape* shape =
      CreateCanonicProfileShape(factory, config, 5, sweep.guides, &kinked, sweep.frame,
                                sweep.coupling, &constraint, 1, nullptr);
  kinked.shape = shape;
  const QelMathInterval domains[2] = {QelMathInterval(0, 0.5), QelMathInterval(0.5, 1)};
  shape->SetDomainIntervals(domains, 2);
  auto* canonic = dynamic_cast<QelFrFSweepCanonicProfileCx2*>(shape);
  ASSERT_NE(canonic, nullptr);
  double angles[3] = {-1, -1, -1};
  const int pair[2] = {0, 1};
  canonic->EvalBorderJump(0.5, angles, pair);
  EXPECT_NEAR(angles[1], KinkedProfile::kTurn, 1e-9);
  EXPECT_EQ(angles[0], 0.0);
  EXPECT_EQ(angles[2], 0.0);  // the end side has no constraint
  ASSERT_EQ(kinked.requests.size(), 3u);
  for (int request : kinked.requests) {
    EXPECT_EQ(request, QelFrFImplicitProfileCx2::PackEvalOrders(1, 2));
  }
  // Inside one domain the row does not turn.
  const int same[2] = {0, 0};
  canonic->EvalBorderJump(0.3, angles, same);
  EXPECT_NEAR(angles[1], 0.0, 1e-12);
  Remove(shape);
  Remove(constraint);
  factory->Remove(zero);
}

/// A flat section whose start curvature (side data of kind 2) steps from one domain to the next;
/// keeps what the smoothing hands back.
class SteppedCurvatureProfile : public sweep_doubles::NullImplicitProfile {
 public:
  using NullImplicitProfile::NullImplicitProfile;

  int GetNumberOfControlPoints() const override { return 3; }
  bool EvalControlPoints(double t, const QelMathTransformation*, int, void* out) override {
    const double points[9] = {t, 0, 0, t, 1, 0, t, 2, 0};
    std::copy(points, points + 9, static_cast<double*>(out));
    return true;
  }
  void GetSideData(int kind, int*, double* reals) override {
    if (kind != 2) return;
    reals[0] = reals[1] = shape->GetCurrentDomain() == 0 ? 0.02 : 0.05;
  }
  void SetCurvatureScaling(int side, QelFrFCompositeCurve* curve, const double values[3],
                           QelLaw* smoothingLaw) override {
    smoothedSide = side;
    smoothed = QelChainRef::Share(curve);
    std::copy(values, values + 3, data);
    law = smoothingLaw;
  }

  QelFrFSweepShape* shape = nullptr;
  int smoothedSide = -1;
  QelChainRef smoothed;
  double data[3] = {};
  QelLaw* law = nullptr;
};

// A G2 start side over two domains, in mode 0: one smoothed curve of one piece per domain
// reaches the profile with its data, and no law.
TEST_F(CanonicShapeTest, CurvatureSmoothingHandsTheSmoothedCurveToTheProfile) {
  SteppedCurvatureProfile stepped(factory, config);
  QelLaw* zero = factory->CreateConstantLaw(0, 1, 0);
  QelFrFShapeConstraint* constraint =
      CreateShapeConstraint(VerticalLine(factory, 15, 20), zero, zero, zero, FrFG2, 1, 1);
  QelFrFSweepShape* shape =
      CreateCanonicProfileShape(factory, config, 1, sweep.guides, &stepped, sweep.frame,
                                sweep.coupling, &constraint, 1, nullptr);
  stepped.shape = shape;
  const QelMathInterval domains[2] = {QelMathInterval(0, 0.4), QelMathInterval(0.4, 1)};
  shape->SetDomainIntervals(domains, 2);
  auto* base = dynamic_cast<QelFrFSweepShapeCx2*>(shape);
  ASSERT_NE(base, nullptr);
  using Shape = QelFrFSweepCanonicProfileCx2;
  ASSERT_EQ(Shape::StaticSmoothProfileCurvature(base, &stepped, nullptr, factory, 1, 0, 0, 2), 1);
  EXPECT_EQ(stepped.smoothedSide, 0);
  ASSERT_TRUE(stepped.smoothed);
  EXPECT_EQ(stepped.smoothed->GetNumberOfCurves(), 2);
  EXPECT_DOUBLE_EQ(stepped.data[0], base->GetParameterScale());
  EXPECT_DOUBLE_EQ(stepped.data[1], factory->GetTolerance()->GetScale());
  EXPECT_DOUBLE_EQ(stepped.data[2], 0.0);  // the mode
  EXPECT_EQ(stepped.law, nullptr);
  Remove(shape);
  Remove(constraint);
  factory->Remove(zero);
}

/// A canonic shape whose profile size a test sets: the size is measured only when the shape is
/// prepared, and a shape may measure none.
class SizedCanonicShape : public QelFrFSweepCanonicProfileCx2 {
 public:
  using QelFrFSweepCanonicProfileCx2::QelFrFSweepCanonicProfileCx2;
  void SetProfileSize(double size) { _ProfileSize = size; }
};

// The smoothing scales the curvature by the profile size and divides by it: without a size that
// is finite and positive there is nothing to smooth, and the profile gets nothing.
TEST_F(CanonicShapeTest, CurvatureSmoothingNeedsAProfileSize) {
  SteppedCurvatureProfile stepped(factory, config);
  QelLaw* zero = factory->CreateConstantLaw(0, 1, 0);
  QelFrFShapeConstraint* constraint =
      CreateShapeConstraint(VerticalLine(factory, 15, 20), zero, zero, zero, FrFG2, 1, 1);
  QelFrFImplicitProfile* profiles[1] = {&stepped};
  const QelFrFObject model(factory, config);
  auto* shape = new SizedCanonicShape(&model, 1, sweep.guides, profiles, 1, sweep.frame,
                                      sweep.coupling, &constraint, 1, nullptr);
  shape->SetFactory(factory);
  stepped.shape = shape;
  const QelMathInterval domains[2] = {QelMathInterval(0, 0.4), QelMathInterval(0.4, 1)};
  shape->SetDomainIntervals(domains, 2);
  using Shape = QelFrFSweepCanonicProfileCx2;
  for (const int mode : {0, 1}) {
    for (const double size : {0.0, -2.0, std::nan(""), HUGE_VAL}) {
      shape->SetProfileSize(size);
      EXPECT_EQ(
          Shape::StaticSmoothProfileCurvature(shape, &stepped, nullptr, factory, 1, 0, mode, 2), 0)
          << mode << " " << size;
      EXPECT_FALSE(stepped.smoothed) << mode << " " << size;
    }
  }
  shape->SetProfileSize(2.0);
  ASSERT_EQ(Shape::StaticSmoothProfileCurvature(shape, &stepped, nullptr, factory, 1, 0, 0, 2), 1);
  ASSERT_TRUE(stepped.smoothed);
  EXPECT_EQ(stepped.smoothed->GetNumberOfCurves(), 2);
  Remove(shape);
  Remove(constraint);
  factory->Remove(zero);
}

// Domains set on the shape alone leave the frame with its one domain over the whole sweep. The
// curvature functions follow the shape's domains: over the frame's, both ran the whole sweep and
// their smoothed chain folded back, so that mode 1 refused the abscissae of its law. Each smoothed
// curve now runs along its own domain, and the law takes the sweep abscissa s to the parameter at
// which that curve is at s. Below the level that takes the shape's domains, the former path stays.
TEST_F(CanonicShapeTest, CurvatureSmoothingFollowsTheShapesOwnDomains) {
  QelLaw* zero = factory->CreateConstantLaw(0, 1, 0);
  QelFrFShapeConstraint* constraint =
      CreateShapeConstraint(VerticalLine(factory, 15, 20), zero, zero, zero, FrFG2, 1, 1);
  const int former = QelVyrVersionLevel_Sweep_ShapeDomainsAndCoincidentProfiles - 1;
  using Shape = QelFrFSweepCanonicProfileCx2;
  for (const int level : {static_cast<int>(GetKqfVyrLevel()), former}) {
    for (const int mode : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "level " << level << " mode " << mode);
      QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
      SteppedCurvatureProfile stepped(factory, configuration);
      QelFrFSweepShape* shape =
          CreateCanonicProfileShape(factory, configuration, 1, sweep.guides, &stepped, sweep.frame,
                                    sweep.coupling, &constraint, 1, nullptr);
      stepped.shape = shape;
      const QelMathInterval domains[2] = {QelMathInterval(0, 0.4), QelMathInterval(0.4, 1)};
      shape->SetDomainIntervals(domains, 2);
      auto* base = dynamic_cast<QelFrFSweepShapeCx2*>(shape);
      ASSERT_NE(base, nullptr);
      const auto smooth = [&] {
        return Shape::StaticSmoothProfileCurvature(base, &stepped, nullptr, factory, 1, 0, mode, 2);
      };
      if (level == former) {
        // The former path folds the chain; mode 1 then refuses its law.
        if (mode == 1) {
          EXPECT_THROW(smooth(), QelError);
        } else {
          EXPECT_EQ(smooth(), 1);
        }
        Remove(shape);
        continue;
      }
      ASSERT_EQ(smooth(), 1);
      ASSERT_TRUE(stepped.smoothed);
      ASSERT_EQ(stepped.smoothed->GetNumberOfCurves(), 2);
      const double length = sweep.frame->GetParameterLength();
      const double resolution = factory->GetResolution();
      for (int c = 0; c < 2; ++c) {
        // The first coordinate of a smoothed curve runs along the sweep over its own domain.
        const QelCrvLimits limits = stepped.smoothed->GetCurveLimits(c);
        double previous = -INFINITY;
        for (int k = 0; k <= 50; ++k) {
          const QelCrvParam at(k / 50.0, limits);
          const double x = stepped.smoothed->EvalPoint(QelFrFCCvParam(c, at)).GetX();
          EXPECT_GT(x, previous) << c << " " << k;
          previous = x;
        }
        EXPECT_NEAR(stepped.smoothed->GetStartPoint(c).GetX(), domains[c].GetStart() * length,
                    resolution);
        EXPECT_NEAR(stepped.smoothed->GetEndPoint(c).GetX(), domains[c].GetEnd() * length,
                    resolution);
      }
      if (mode == 0) {
        EXPECT_EQ(stepped.law, nullptr);
      } else {
        ASSERT_NE(stepped.law, nullptr);
        double worst = 0;
        for (int k = 0; k <= 200; ++k) {
          const double s = length * k / 200.0;
          const int c = s < 0.4 * length ? 0 : 1;
          QelCrvParam at = stepped.smoothed->GetCurveLimits(c).GetLow();
          at.SetParam(stepped.law->Eval(s, c + 1));
          worst = std::max(worst,
                           std::abs(stepped.smoothed->EvalPoint(QelFrFCCvParam(c, at)).GetX() - s));
        }
        EXPECT_LT(worst, 1e-6 * length);
      }
      Remove(shape);
    }
  }
  Remove(constraint);
  factory->Remove(zero);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

/// Three vertical guides about the vertical line through (10, 20) and a spine along the z axis,
/// each a chain of two segments that meet at z = 4, so that the sweep has two domains. Reversed
/// guides run down from z = 10: the domains are then listed from the top.
struct SplitSweep : implicit_setup::Sweep {
  SplitSweep(QelGeoFactory* factory, QelSoftwareConfiguration* config, bool reversed)
      : Sweep(factory, config,
              {Chain(factory, config, 15, 20, reversed), Chain(factory, config, 10, 25, reversed),
               Chain(factory, config, 5, 20, reversed)},
              Chain(factory, config, 0, 0, false)) {}

  /// The vertical chain through (x, y), cut at z = 4, running down when asked.
  static QelChainRef Chain(QelGeoFactory* factory, QelSoftwareConfiguration* config, double x,
                           double y, bool down) {
    const QelMathPoint low(x, y, 0), middle(x, y, 4), high(x, y, 10);
    if (down) {
      return sample_chains::Of(
          {factory->CreateLine(high, middle), factory->CreateLine(middle, low)}, config);
    }
    return sample_chains::Of({factory->CreateLine(low, middle), factory->CreateLine(middle, high)},
                             config);
  }
};

/// Keeps the smoothing of both sides, with a start curvature that is constant or steps between
/// the domains' intervals of the sweep (0.02 below z = 4, 0.05 above).
class SmoothedSidesProfile : public SteppedCurvatureProfile {
 public:
  using SteppedCurvatureProfile::SteppedCurvatureProfile;

  void GetSideData(int kind, int*, double* reals) override {
    if (kind != 2) return;
    const double start = shape->GetDomain(shape->GetCurrentDomain())->GetStart();
    reals[0] = reals[1] = constant > 0 ? constant : start < 0.2 ? 0.02 : 0.05;
  }
  void SetCurvatureScaling(int side, QelFrFCompositeCurve* curve, const double values[3],
                           QelLaw* smoothingLaw) override {
    if (side < 0 || side > 1) return;
    sides[side].curve = QelChainRef::Share(curve);
    sides[side].law = smoothingLaw;
    sides[side].scale = values[0];
  }

  struct Side {
    QelChainRef curve;
    QelLaw* law = nullptr;
    double scale = 0.0;
  };
  double constant = 0.0;
  Side sides[2];
};

// The preparation smooths the curvature of both G2 sides in mode 1 over the two domains, on a
// flat section. Whichever way the guides run, the smoothed curve runs up the sweep, and the law
// takes the sweep abscissa s (the frame parameter times its length) to the parameter at which
// that curve is at s. With guides run downwards the domains come from the top: taken in their
// own order, the functions did not chain and the law refused its abscissae.
TEST_F(CanonicShapeTest, CurvatureSmoothingLawFollowsTheSweepWhicheverWayTheGuidesRun) {
  QelLaw* zero = factory->CreateConstantLaw(0, 1, 0);
  QelFrFShapeConstraint* constraints[2] = {
      CreateShapeConstraint(VerticalLine(factory, 15, 20), zero, zero, zero, FrFG2, 1, 1),
      CreateShapeConstraint(VerticalLine(factory, 5, 20), zero, zero, zero, FrFG2, 1, 1)};
  for (const bool reversed : {false, true}) {
    for (const double constant : {0.02, 0.0}) {
      SCOPED_TRACE(testing::Message() << "reversed " << reversed << " constant " << constant);
      SplitSweep split(factory, config, reversed);
      SmoothedSidesProfile smoothed(factory, config);
      smoothed.constant = constant;
      QelFrFImplicitProfile* one = &smoothed;
      QelFrFSweepShape* shape = CreateCanonicProfileMultiShape(
          factory, config, 1, split.guides, &one, 1, split.frame, split.coupling, constraints, 2);
      smoothed.shape = shape;
      ASSERT_EQ(shape->GetNbDomains(), 2);
      EXPECT_EQ(shape->GetDomain(0)->GetStart() > 0.2, reversed);
      auto* canonic = dynamic_cast<QelFrFSweepCanonicProfileCx2*>(shape);
      ASSERT_NE(canonic, nullptr);
      ASSERT_NO_THROW(canonic->PrepareShape());

      const double length = split.frame->GetParameterLength();
      for (const SmoothedSidesProfile::Side& side : smoothed.sides) {
        ASSERT_TRUE(side.curve);
        ASSERT_NE(side.law, nullptr);
        ASSERT_EQ(side.curve->GetNumberOfCurves(), 2);
        double lowest = 1e300;
        double highest = -1e300;
        for (int k = 0; k <= 40; ++k) {
          const double s = length * k / 40.0;
          const int curve = s < 0.4 * length ? 0 : 1;
          QelCrvParam at = side.curve->GetCurveLimits(curve).GetLow();
          at.SetParam(side.law->Eval(s));
          const QelMathPoint p = side.curve->EvalPoint(QelFrFCCvParam(curve, at));
          EXPECT_NEAR(p.GetX(), s, 1e-6 * length) << s;
          lowest = std::min(lowest, p.GetY());
          highest = std::max(highest, p.GetY());
        }
        // A constant curvature stays constant; a step is smoothed between its two values.
        if (constant > 0) {
          EXPECT_NEAR(highest - lowest, 0.0, 1e-9);
        } else {
          EXPECT_GT(highest - lowest, 0.0);
        }
      }
      Remove(shape);
    }
  }
  Remove(constraints[0]);
  Remove(constraints[1]);
  factory->Remove(zero);
}

}  // namespace
}  // namespace galvorn
