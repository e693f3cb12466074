/*
 * Checks how a sweep profile is placed on an orthogonal moving frame along a guide and how its
 * control points then follow that frame. A test creates a profile, calls a positioning method that
 * writes the frame parameter and sets the profile's axis, then reads both back. The straight guide
 * in the fixture is 100 long from z = 0, so a contact at height z is expected at parameter z /
 * 100. The axis has to be computed before a placement is built from it, and the tolerances are set
 * before a pole deviation is asked for.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/helix.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/input/explicit_profile.h"
#include "galvorn/sweep/input/profile_factories.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"
#include "support/random.h"

namespace galvorn {
namespace {

using sample_chains::Of;

// Hands the frame to Remove instead of delete, so a FramePtr releases it in that way however the
// test body is left, also through a failed ASSERT.
struct FrameRemover {
  void operator()(QelFrFMovingFrame* frame) const { Remove(frame); }
};
using FramePtr = std::unique_ptr<QelFrFMovingFrame, FrameRemover>;

// An orthogonal frame along the master guide from (0, 0, 0) to (0, 0, 100).
class ProfilePositioningTest : public GeometryTest {
 protected:
  // Each call makes a new frame that the caller owns. It is built on the guide held by the
  // fixture, which outlives the local pointers of a test body.
  FramePtr Frame() { return FramePtr(CreateOrthoMovingFrame(model, guide.Get(), 1)); }

  // These member initialisers run before SetUp, so factory and config must already be set when the
  // base class has been constructed.
  QelFrFObject model{factory, config};
  QelChainRef guide =
      Of({factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(0, 0, 100))}, config);
};

// The section starts on the guide at z = 30, so the contact parameter is 30 / 100 = 0.3 and no
// distance is left between profile and guide.
TEST_F(ProfilePositioningTest, ChainProfileMeetsTheGuideAtItsStart) {
  FramePtr frame = Frame();
  QelChainRef section =
      Of({factory->CreateLine(QelMathPoint(0, 0, 30), QelMathPoint(4, 3, 30))}, config);
  // Each way of positioning gets its own profile, so an axis set by the first cannot satisfy the
  // checks on the second.
  for (const bool versioned : {false, true}) {
    SCOPED_TRACE(versioned ? "versioned" : "first generation");
    auto* profile =
        dynamic_cast<QelFrFProfileCx2*>(CreateProfile(factory, config, section.Get(), 0.0, -1));
    // Starts outside the expected range, so a call that leaves w unwritten fails the check below.
    double w = -1;
    const bool onPlane =
        versioned ? profile->ComputePositionOnFrameVersioned(factory, guide.Get(), frame.get(), w)
                  : profile->ComputePositionOnFrame(factory, guide.Get(), frame.get(), w, nullptr);
    EXPECT_TRUE(onPlane);
    EXPECT_NEAR(w, 0.3, 1e-9);
    EXPECT_THAT(profile->GetAxis()->GetOrigin(), IsNear(QelMathPoint(0, 0, 30), 1e-9));
    // The absolute value accepts either sense: the third direction only has to be parallel to the
    // guide, which runs along z.
    EXPECT_NEAR(std::abs(profile->GetAxis()->GetThirdDirection().GetZ()), 1.0, 1e-12);
    EXPECT_EQ(profile->GetPoleKinds()[0], 0);  // the contact is the first pole
    EXPECT_EQ(profile->GetPoleKinds()[1], 1);
    Remove(profile);
  }
}

// The segment is drawn towards the guide: its start is 5 away and its end touches it at z = 40,
// hence 0.4. No guide is passed, so the contact has to come from the frame and the curve alone.
TEST_F(ProfilePositioningTest, PlainCurveProfileFallsBackToItsEndPoint) {
  FramePtr frame = Frame();
  QelCurve* segment = factory->CreateLine(QelMathPoint(5, 0, 40), QelMathPoint(0, 0, 40));
  QelFrFProfile* profile = CreateProfile(factory, config, 1, &segment, nullptr);
  double w = -1;
  profile->ComputePositionOnFrame(factory, nullptr, frame.get(), w, nullptr);
  EXPECT_NEAR(w, 0.4, 1e-9);
  EXPECT_THAT(profile->GetAxis()->GetOrigin(), IsNear(QelMathPoint(0, 0, 40), 1e-9));
  QelFrFCCvParam onFrame, onGuide;
  // The end does touch the guide, yet a profile made from plain curves is refused here with an
  // input error.
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20018, [&] {
    profile->ComputePositionOnMasterGuide(factory, guide.Get(), frame.get(), onFrame, onGuide);
  }));
  Remove(profile);
}

// The section starts 1 beside the guide at z = 60 and leads away from it. Its nearest guide point
// is therefore (0, 0, 60), and the axis origin goes to that point on the guide, not to the start
// of the section.
TEST_F(ProfilePositioningTest, MasterGuideContactOnlyOnTheMasterGuide) {
  FramePtr frame = Frame();
  QelChainRef section =
      Of({factory->CreateLine(QelMathPoint(1, 0, 60), QelMathPoint(4, 3, 61))}, config);
  QelFrFProfile* profile = CreateProfile(factory, config, section.Get(), 0.0, -1);
  QelFrFCCvParam onFrame, onGuide;
  ASSERT_TRUE(
      profile->ComputePositionOnMasterGuide(factory, guide.Get(), frame.get(), onFrame, onGuide));
  EXPECT_THAT(guide->EvalPoint(onGuide), IsNear(QelMathPoint(0, 0, 60), 1e-9));
  EXPECT_THAT(profile->GetAxis()->GetOrigin(), IsNear(QelMathPoint(0, 0, 60), 1e-9));
  // A parallel line at x = 2 has the same length and direction but is not the chain the frame was
  // built on, so it raises the error.
  QelChainRef other =
      Of({factory->CreateLine(QelMathPoint(2, 0, 0), QelMathPoint(2, 0, 100))}, config);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20018, [&] {
    profile->ComputePositionOnMasterGuide(factory, other.Get(), frame.get(), onFrame, onGuide);
  }));
  Remove(profile);
}

// After a contact at a form end, the first pole counts fully at every level.
TEST_F(ProfilePositioningTest, ContactPoleCountsFullyAtEveryLevel) {
  FramePtr frame = Frame();
  QelChainRef section =
      Of({factory->CreateLine(QelMathPoint(0, 0, 30), QelMathPoint(4, 3, 30))}, config);
  const QelMathTransformation placement(QelMathVector(1, -2, 3));
  const double tolerances[3] = {0.01, 0.1, 0.1};
  // The second level is the last one before the balanced samples, so the same result is required
  // on both sides of that change.
  for (const short level :
       {GetKqfVyrLevel(), short(QelVyrVersionLevel_Sweep_Well_Balanced_Samples - 1)}) {
    SCOPED_TRACE(level);
    QelFrFProfile* profile =
        CreateProfile(factory, GetVyrSoftwareConfiguration(level), section.Get(), 0.0, -1);
    double w = 0;
    profile->ComputePositionOnFrame(factory, guide.Get(), frame.get(), w, nullptr);
    profile->SetTolerances(tolerances);
    std::vector<double> poles(3 * profile->GetNumberOfControlPoints());
    // Starting from the exactly placed poles leaves the shift below as the only difference the
    // deviation can see.
    profile->GetTransformedControlPoints(&placement, poles.data());
    // Index 1 is the y coordinate of the first pole, the one in contact. The deviation is measured
    // in units of the first tolerance: 0.02 / 0.01 = 2. A pole counted at less than full weight
    // would give a smaller number.
    poles[1] += 0.02;
    EXPECT_NEAR(profile->ComputePoleDeviation(0.3, &placement, 0, poles.data()), 2.0, 1e-12);
    Remove(profile);
  }
}

// The first call lacks the factory and the second the frame. Each answers false without raising an
// error and reports one null, which makes the count of 2.
TEST_F(ProfilePositioningTest, MissingInputsAnswerFalse) {
  FramePtr frame = Frame();
  QelChainRef section =
      Of({factory->CreateLine(QelMathPoint(0, 0, 30), QelMathPoint(4, 3, 30))}, config);
  QelFrFProfile* profile = CreateProfile(factory, config, section.Get(), 0.0, -1);
  double w = 0;
  QelReportCounter reports;
  EXPECT_FALSE(profile->ComputePositionOnFrame(nullptr, guide.Get(), frame.get(), w, nullptr));
  EXPECT_FALSE(profile->ComputePositionOnFrameVersioned(factory, guide.Get(), nullptr, w));
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 2);
  Remove(profile);
}

// A planar profile whose nearest point to the guide lies off its plane: the versioned positioning
// moves the contact to where the guide crosses that plane; the first generation keeps the nearest
// point and says that it is off the plane.
TEST_F(ProfilePositioningTest, PlanarProfileIsPlacedWhereTheGuideCrossesItsPlane) {
  FramePtr frame = Frame();
  // In the plane through (0, 0, 30) of normal (0.3, 0, 1).
  QelChainRef section =
      sample_chains::Polyline(factory, config, {{2, 0, 29.4}, {5, 0, 28.5}, {5, 3, 28.5}});
  auto* profile =
      dynamic_cast<QelFrFProfileCx2*>(CreateProfile(factory, config, section.Get(), 0.0, -1));
  ASSERT_EQ(profile->GetPlanarityType(), 1);
  double w = -1;
  // The plane satisfies 0.3 x + z = 30, so on the guide, where x = 0, it is crossed at z = 30,
  // giving 0.3.
  EXPECT_TRUE(profile->ComputePositionOnFrameVersioned(factory, guide.Get(), frame.get(), w));
  EXPECT_NEAR(w, 0.3, 1e-9);
  EXPECT_THAT(profile->GetAxis()->GetOrigin(), IsNear(QelMathPoint(0, 0, 30), 1e-9));
  // The same profile is placed again and w is overwritten. The nearest section point is its start
  // (2, 0, 29.4), which projects onto the guide at z = 29.4, giving 0.294. False here means off
  // the plane, not that nothing was computed.
  EXPECT_FALSE(profile->ComputePositionOnFrame(factory, guide.Get(), frame.get(), w, nullptr));
  EXPECT_NEAR(w, 0.294, 1e-9);
  Remove(profile);
}

/// How far the forms move, at 401 parameters each, when their poles, form after form, take the
/// coordinates given.
double LargestMoveOfPoles(const std::vector<QelFrFNurbsMultiForm>& forms,
                          const std::vector<double>& poles) {
  double truth = 0.0;
  // Runs on across the forms, so poles must hold three coordinates for every control point of all
  // of them, in the same order.
  int offset = 0;
  for (const QelFrFNurbsMultiForm& form : forms) {
    // Works on a copy, since the unchanged form is needed for the comparison.
    QelFrFNurbsMultiForm perturbed(form);
    // Control points are numbered from 1, while offset counts from 0.
    for (int p = 1; p <= perturbed.GetNumberOfCPsByForm(); ++p, ++offset)
      perturbed.SetOneControlPoint(
          p, 1, QelMathPoint(poles[3 * offset], poles[3 * offset + 1], poles[3 * offset + 2]));
    double low = 0, high = 0;
    form.GetLimits(low, high);
    // Sampling can miss the peak but never exceed it, so the result is a lower bound of the true
    // largest move. An upper estimate that falls below it is certainly wrong.
    for (int k = 0; k <= 400; ++k) {
      const double t = low + (high - low) * k / 400;
      truth = std::max(truth, perturbed.EvalPoint(t).DistanceTo(form.EvalPoint(t)));
    }
  }
  return truth;
}

// A plain-curve profile on uneven ranges, placed on an orthogonal frame along a helix and moved to
// another frame position: the placed forms follow the moved curves, and the pole deviation bounds
// the deviation of the curves that perturbed poles give.
TEST_F(ProfilePositioningTest, PlacedFormsFollowTheCurvesAlongAHelix) {
  QelHelix* helix = factory->CreateHelix(QelMathLine(QelMathPoint(), QelMathK),
                                         QelMathPoint(10, 0, 0), 0, 4 * QelPI, 20, 1);
  QelChainRef spiral = Of({helix}, config);
  FramePtr frame(CreateOrthoMovingFrame(model, spiral.Get(), 1));
  const QelCrvLimits turns = helix->GetLimits();
  // Picks the point 30 percent along the helix's own parameter range as the place where the
  // profile touches it.
  const double contact =
      turns.GetLow().GetParam() + 0.3 * (turns.GetHigh().GetParam() - turns.GetLow().GetParam());
  const QelMathPoint start = helix->EvalPoint(helix->CreateParam(contact));
  // The segment on [2, 5] from the helix's start, then an arc on [0.4, 1.7].
  const QelMathVector along = QelMathVector(1, 2, -0.5).Normalized();
  // The line's origin lies 2 before the contact and its direction has unit length, so parameter 2
  // falls on the helix and parameter 5 lies 3 further on.
  QelLine* segment = factory->CreateLine(start - along * 2, along);
  segment->SetLimits(QelCrvLimits(2, 5));
  const QelMathPoint joint = segment->EvalPoint(segment->CreateParam(5.0));
  const QelMathVector u = QelMathVector(0, 1, 1).Normalized(), v = QelMathVector(1, 0, 0);
  const double radius = 2.5;
  // The centre is set back from the joint by the radius vector at angle 0.4, so the arc begins
  // exactly where the segment ends. This relies on u and v being perpendicular unit vectors.
  const QelMathPlane plane(joint - (u * std::cos(0.4) + v * std::sin(0.4)) * radius, u, v);
  QelCurve* arc = factory->CreateCircle(radius, plane, 0.4, 1.7);
  ASSERT_THAT(arc->EvalPoint(arc->GetStartLimit()), IsNear(joint, 1e-12));
  QelCurve* curves[] = {segment, arc};
  auto* profile =
      dynamic_cast<QelFrFProfileCx2*>(CreateProfile(factory, config, 2, curves, nullptr));

  double w = -1;
  profile->ComputePositionOnFrame(factory, nullptr, frame.get(), w, nullptr);
  // Only a loose range is checked, as the frame parameter need not equal the 0.3 used on the
  // helix. The origin check below is the exact one.
  EXPECT_GT(w, 0.1);
  EXPECT_LT(w, 0.5);
  EXPECT_THAT(profile->GetAxis()->GetOrigin(), IsNear(start, 1e-9));
  QelMathAxis there;
  frame->GetAxisSystem(0.63, there);
  // Carries the profile from the axis at its contact to the frame's axis at 0.63, so it must be
  // built after the positioning call.
  const QelMathTransformation placement(*profile->GetAxis(), there);

  const int n = profile->GetNumberOfControlPoints();
  std::vector<double> placed(3 * n);
  ASSERT_TRUE(profile->EvalControlPoints(0.63, &placement, 1, placed.data()));
  int offset = 0;
  std::vector<QelFrFNurbsMultiForm> moved;
  for (int f = 0; f < 2; ++f) {
    QelFrFNurbsMultiForm form(*profile->GetMultiForm(f));
    for (int p = 1; p <= form.GetNumberOfCPsByForm(); ++p, ++offset)
      form.SetOneControlPoint(
          p, 1, QelMathPoint(placed[3 * offset], placed[3 * offset + 1], placed[3 * offset + 2]));
    QelTemporary<QelNurbsCurve> movedCurve(form.ConvertToNurbsCurve(factory));
    const QelCrvLimits limits = curves[f]->GetLimits();
    for (int k = 0; k <= 200; ++k) {
      const double t = limits.GetLow().GetParam() +
                       (limits.GetHigh().GetParam() - limits.GetLow().GetParam()) * k / 200;
      const QelMathPoint onCurve = placement * curves[f]->EvalPoint(curves[f]->CreateParam(t));
      // Compares by nearest point, because the NURBS form of an arc need not reach a point at the
      // same parameter as the circle does.
      std::unique_ptr<QelDistanceMinPtCrv> distance(
          QelCreateDistanceMin(factory, config, onCurve, movedCurve.Get()));
      EXPECT_LT(distance->GetDistance(), 1e-9) << "form " << f << " at " << t;
    }
    moved.push_back(form);
  }
  // The forms together use up the whole pole array, so the poles at the joint are listed once for
  // each form.
  EXPECT_EQ(offset, n);

  // Perturbed poles: the curve they give lies no farther from the placed curve than the estimate
  // says, since the basis functions are a partition of unity.
  const double tolerances[3] = {0.01, 0.1, 0.1};
  profile->SetTolerances(tolerances);
  // The fixed seed makes the perturbation the same on each run.
  test::Random random(7);
  std::vector<double> poles = placed;
  for (double& coordinate : poles) coordinate += random.Real(-0.02, 0.02);
  const double estimate = profile->ComputePoleDeviation(0.63, &placement, 0, poles.data());
  const double truth = LargestMoveOfPoles(moved, poles);
  // The estimate is a multiple of the first tolerance, so multiplying by 0.01 turns it back into a
  // length. The small allowance covers rounding.
  EXPECT_GE(estimate * tolerances[0], truth - 1e-12);
  // Without a real move the bound above would hold trivially.
  EXPECT_GT(truth, 0.0);
  Remove(profile);
}

}  // namespace
}  // namespace galvorn
