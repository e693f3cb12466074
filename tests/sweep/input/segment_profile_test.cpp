/*
 * Evaluates segment profiles along a guide and compares their two poles with positions worked out
 * from the guide point, an angle and two lengths. The fixture builds a guide chain, a frame on it,
 * a coupling on that frame, a set of guides and a reference element on z = 0. A test then makes a
 * profile, may change its constraint or its case, and asks EvalControlPoints for the poles at a w
 * between 0 and 1. A changed constraint is handed to the profile again before the next evaluation.
 * Profiles are removed before the objects they were created from.
 */
#include "sweep/input/implicit/segment_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/input/implicit_profile_factories.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// Reads three consecutive doubles. Poles are stored one after the other, so the second pole of a
// segment is read at poles + 3.
QelMathPoint PointOf(const double* xyz) { return QelMathPoint(xyz[0], xyz[1], xyz[2]); }

// The guide (10, 5, 0) -> (110, 25, 0), also the spine of an orthogonal frame, on the reference
// plane z = 0; the intersection coupling on it.
class SegmentProfileTest : public GeometryTest {
 protected:
  // The order matters, since each step takes the result of an earlier one: the frame needs the
  // chain, the coupling needs the frame, and the set needs the chain again.
  SegmentProfileTest() {
    QelCurve* line = factory->CreateLine(QelMathPoint(10, 5, 0), QelMathPoint(110, 25, 0));
    guide = QelChainRef::Adopt(CreateCompositeCurve(1, &line));
    guide->SetSoftwareConfiguration(config);
    frame = CreateOrthoMovingFrame(owner, guide.Get(), 1);
    QelList<QelFrFCompositeCurve*> guides{guide.Get()};
    coupling = CreateIntersectCoupling(owner, &guides, frame, 1);
    QelFrFCompositeCurve* chains[1] = {guide.Get()};
    set = CreateSetOfGuides(owner, 1, chains, 0, nullptr, 0, nullptr);
    plane = factory->CreatePlane(
        QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
    element.reset(CreateGeomRefElement(factory, config, plane));
  }
  // Goes from the users to what they use. The members element and guide are destroyed after this
  // body, so they outlive the objects removed here. In a test that makes no draft, profile and
  // constraint are still null at this point.
  ~SegmentProfileTest() override {
    Remove(profile);
    Remove(constraint);
    Remove(set);
    Remove(coupling);
    Remove(frame);
  }

  // The law is defined on [0, 1], the range of w the tests evaluate.
  QelLaw* Constant(double value) { return factory->CreateConstantLaw(0, 1, value); }

  // The draft profile on the plane, phi and the lengths given (a null law for a negative value).
  void MakeDraft(double phi, double length1, double length2) {
    // Zero counts as a given value and yields a law; a negative value yields a null pointer. The
    // angle is in degrees. Both members are overwritten, so a test that calls this again has to
    // remove the previous constraint and profile first.
    constraint =
        CreateSweepConstraint(element.get(), phi >= 0 ? Constant(phi) : nullptr, nullptr,
                              length1 >= 0 ? Constant(length1) : nullptr,
                              length2 >= 0 ? Constant(length2) : nullptr, nullptr, nullptr, FrFG1);
    profile = CreateSegmentProfile(factory, config, set, frame, coupling, &constraint, 1);
  }

  // The guide is the spine of the frame, so the spine point at w is the guide point the poles are
  // measured from.
  QelMathPoint GuidePoint(double w) { return frame->GetSpinePoint(w); }

  QelFrFObject owner{factory, config};
  QelChainRef guide;
  QelFrFMovingFrame* frame = nullptr;
  QelFrFCoupling* coupling = nullptr;
  QelFrFSetOfGuides* set = nullptr;
  QelPlane* plane = nullptr;
  std::unique_ptr<QelFrFRefElement> element;
  QelFrFShapeConstraint* constraint = nullptr;
  QelFrFImplicitProfile* profile = nullptr;
};

TEST_F(SegmentProfileTest, DraftSegmentMakesPhiWithTheSupport) {
  // With d the unit direction of the segment, the poles are q - 2 d and q + 5 d. At 30 degrees to
  // the plane z = 0, d rises by 0.5 per unit, which puts the ends 1 and 2.5 away from the plane on
  // opposite sides.
  MakeDraft(30, 2, 5);
  ASSERT_EQ(profile->GetCase(), QelFrFSegmentProfileCx2::kDraftFromSupport);
  // The difference of the guide's end points. The guide is straight, so one tangent holds for all
  // values of w.
  const QelMathVector tangent = QelMathVector(100, 20, 0).Normalized();
  for (int k = 0; k < 20; ++k) {
    // Dividing by 19.0 makes the 20 samples include w = 0 and w = 1.
    const double w = k / 19.0;
    SCOPED_TRACE(w);
    double poles[6];
    ASSERT_TRUE(profile->EvalControlPoints(w, nullptr, QelFrFImplicitRequest_Poles, poles));
    const QelMathPoint q = GuidePoint(w), p1 = PointOf(poles), p2 = PointOf(poles + 3);
    EXPECT_NEAR((p1 - q).Norm(), 2.0, 1e-9);
    EXPECT_NEAR((p2 - q).Norm(), 5.0, 1e-9);
    const QelMathVector d = (p2 - p1).Normalized();
    EXPECT_LT((p2 - q).Cross(p1 - q).Norm(), 1e-9);  // q on the segment
    // The angle is taken against the plane, not against its normal, hence the arcsine of the z
    // component. The absolute value leaves open which side of the plane the segment rises to.
    EXPECT_NEAR(std::asin(std::fabs(d.GetZ())), 30 * QelDegreeToRadian, 1e-9);
    EXPECT_NEAR(d.Dot(tangent), 0.0, 1e-9);  // in the section plane
  }
  // The section curve is the segment on [0, 7].
  QelCurve* curve = profile->GetCurve(0);
  ASSERT_NE(curve, nullptr);
  // The upper limit is the sum of the two lengths, 2 + 5.
  EXPECT_NEAR(curve->GetLimits().GetHigh().GetParam(), 7.0, 1e-9);
}

TEST_F(SegmentProfileTest, RelimitingPlanesMoveTheEnds) {
  MakeDraft(30, 2, 5);
  // The segment climbs 0.5 per unit of length, so it meets z = 1.5 at 3 from the guide point. Pole
  // 2 moves there from its distance of 5, and pole 1 keeps its distance of 2.
  QelMathPlane high(QelMathPoint(0, 0, 1.5), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0));
  constraint->SetRelimitingPlane2(&high);
  profile->SetShapeConstraints(1, &constraint);
  for (double w : {0.0, 0.35, 1.0}) {
    double poles[6];
    ASSERT_TRUE(profile->EvalControlPoints(w, nullptr, QelFrFImplicitRequest_Poles, poles));
    EXPECT_NEAR(poles[5], 1.5, 1e-9);
    EXPECT_NEAR((PointOf(poles + 3) - GuidePoint(w)).Norm(), 3.0, 1e-9);
    EXPECT_NEAR((PointOf(poles) - GuidePoint(w)).Norm(), 2.0, 1e-9);
  }
  // A plane that holds the segment's direction cannot cut it.
  QelMathPlane across(QelMathPoint(50, 0, 0), QelMathVector(0, 0, 1),
                      QelMathVector(-20, 100, 0).Normalized());
  constraint->SetRelimitingPlane2(&across);
  profile->SetShapeConstraints(1, &constraint);
  double poles[6];
  try {
    profile->EvalControlPoints(0.5, nullptr, QelFrFImplicitRequest_Poles, poles);
    ADD_FAILURE() << "raised nothing";
  } catch (const QelGeoOpInError& error) {
    // The message id tells this failure from other operator errors, so it is compared as well as
    // the type.
    EXPECT_STREQ(error.GetMsgId(), "GeoOpInSegmentSweepImpossibleLimitation_ERR_3036");
  }
  // The local planes end with this test body, but the constraint lives until the fixture's
  // destructor, so the plane is withdrawn here.
  constraint->SetRelimitingPlane2(nullptr);
}

// The case follows from what the creator is given: a second guide, a lone guide, or a guide with a
// support. SetCase then moves a profile on, but not from each case to each other.
TEST_F(SegmentProfileTest, CasesFromTheInputs) {
  // A second curve: through it to twice the distance, without constraint.
  QelCurve* line = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(0, 0, 1));
  QelChainRef first = QelChainRef::Adopt(CreateCompositeCurve(1, &line));
  // Parallel to the first line at distance 1. At w = 0 the guide points are (0, 0, 0) and (1, 0,
  // 0), so twice the distance ends the segment at (2, 0, 0).
  QelCurve* other = factory->CreateLine(QelMathPoint(1, 0, 0), QelMathPoint(1, 0, 1));
  QelChainRef second = QelChainRef::Adopt(CreateCompositeCurve(1, &other));
  first->SetSoftwareConfiguration(config);
  second->SetSoftwareConfiguration(config);
  QelFrFMovingFrame* along = CreateOrthoMovingFrame(owner, first.Get(), 1);
  // The coupling lists the main guide first and the second one after it, and the set below
  // receives the same two chains in separate arrays.
  QelList<QelFrFCompositeCurve*> guides{first.Get(), second.Get()};
  QelFrFCoupling* both = CreateIntersectCoupling(owner, &guides, along, 1);
  QelFrFCompositeCurve* mains[1] = {first.Get()};
  QelFrFCompositeCurve* seconds[1] = {second.Get()};
  QelFrFSetOfGuides* withSecond = CreateSetOfGuides(owner, 1, mains, 1, seconds, 0, nullptr);
  QelFrFImplicitProfile* through =
      CreateSegmentProfile(factory, config, withSecond, along, both, nullptr, 0);
  EXPECT_EQ(through->GetCase(), QelFrFSegmentProfileCx2::kThroughCurve);
  double poles[6];
  ASSERT_TRUE(through->EvalControlPoints(0.0, nullptr, QelFrFImplicitRequest_Poles, poles));
  EXPECT_LT((PointOf(poles) - QelMathPoint(0, 0, 0)).Norm(), 1e-9);
  EXPECT_LT((PointOf(poles + 3) - QelMathPoint(2, 0, 0)).Norm(), 1e-9);
  EXPECT_FALSE(
      through->EvalControlPoints(0.0, nullptr, QelFrFImplicitRequest_HomogeneousPoles, poles));
  // Case 5 is refused from the case with a second curve, while the draft profile further down
  // accepts the same number.
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20002, [&] { through->SetCase(5); }));

  // One guide without element: no segment, and the section cannot be made.
  QelFrFImplicitProfile* alone =
      CreateSegmentProfile(factory, config, set, frame, coupling, nullptr, 0);
  EXPECT_EQ(alone->GetCase(), QelFrFSegmentProfileCx2::kGuideOnly);
  {
    // The block limits the object count check to the failing GetCurve call, before MakeDraft adds
    // objects of its own.
    ObjectCountCheck unchanged(factory);
    try {
      alone->GetCurve(0);
      ADD_FAILURE() << "raised nothing";
    } catch (const QelGeoOpInError& error) {
      EXPECT_STREQ(error.GetMsgId(), "GeoOpInSweepImplicitProfileDegenerated_ERR_3038");
    }
  }
  // The guide-only profile may be turned into this case by hand, although it was created without a
  // constraint.
  alone->SetCase(QelFrFSegmentProfileCx2::kTowardsPlane);
  EXPECT_EQ(alone->GetCase(), QelFrFSegmentProfileCx2::kTowardsPlane);

  // The draft case goes to the pulling direction and the ridge.
  MakeDraft(30, 2, 5);
  for (int next : {5, 6}) {
    // The constraints are handed over again in each round, so 6 is not requested directly after 5.
    profile->SetShapeConstraints(1, &constraint);
    profile->SetCase(next);
    EXPECT_EQ(profile->GetCase(), next);
  }
  Remove(alone);
  Remove(through);
  Remove(withSecond);
  Remove(both);
  Remove(along);
}

// The previous segment is that at w = 0.5 (samples 0 to 5); the current one the samples 6 to 11.
TEST_F(SegmentProfileTest, DeviationEstimates) {
  // An angle of 0 lays the segment in the plane z = 0, which makes the vertical segment below a
  // right-angled turn of it.
  MakeDraft(0, 2, 5);
  double previous[12];
  ASSERT_TRUE(profile->EvalControlPoints(0.5, nullptr, QelFrFImplicitRequest_Poles, previous));
  // Repeats the first six values behind themselves. Previous and current segment are then equal,
  // and the expected deviation is 0.
  std::copy(previous, previous + 6, previous + 6);
  EXPECT_TRUE(profile->HasPoleDeviation());
  // Without tolerances the answer is the marker -1 and not a distance, even though both segments
  // agree.
  EXPECT_EQ(profile->ComputePoleDeviation(0.5, nullptr, 1, previous), -1.0);  // no tolerances
  const double tolerances[3] = {0.01, 0.1, 0};
  profile->SetTolerances(tolerances);
  EXPECT_NEAR(profile->ComputePoleDeviation(0.5, nullptr, 1, previous), 0.0, 1e-9);
  // The current segment turned a right angle about the guide point.
  const QelMathPoint q = GuidePoint(0.5);
  double turned[12];
  std::copy(previous, previous + 6, turned);
  // The ends keep their distances 2 and 5 from the guide point but now lie along z. The expected
  // answer equals the larger distance, 5.
  const QelMathPoint ends[2] = {q + QelMathVector(0, 0, -2), q + QelMathVector(0, 0, 5)};
  for (int i = 0; i < 2; ++i) {
    turned[6 + 3 * i] = ends[i].GetX();
    turned[7 + 3 * i] = ends[i].GetY();
    turned[8 + 3 * i] = ends[i].GetZ();
  }
  EXPECT_EQ(profile->ComputePoleDeviation(0.5, nullptr, 1, turned), 5.0);
  // Cases without estimate.
  QelFrFImplicitProfile* alone =
      CreateSegmentProfile(factory, config, set, frame, coupling, nullptr, 0);
  // Tolerances are set here, so the 100 below comes from a case that has no estimate and not from
  // the missing tolerances that gave -1 above.
  alone->SetTolerances(tolerances);
  EXPECT_FALSE(alone->HasPoleDeviation());
  EXPECT_EQ(alone->ComputePoleDeviation(0.5, nullptr, 1, previous), 100.0);
  Remove(alone);
}

// Kind 2 marks a side whose length law stands alone. With laws on both sides the kinds read {1,
// 1}, the same pair as with no law at all, so they must be read together with the returned answer.
TEST_F(SegmentProfileTest, SideLawKinds) {
  struct Row {
    double length1, length2;  // negative: no law
    int kinds[2];
    bool answer;
  };
  const Row rows[] = {
      {-1, -1, {1, 1}, true},
      {2, 5, {1, 1}, false},
      {-1, 5, {1, 2}, true},
      {0, 5, {1, 2}, true},  // a constant law of 0 counts as none
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length1);
    // Both pointers are null in the first round. Later rounds drop the draft of the previous row
    // here, before MakeDraft overwrites the pointers.
    Remove(profile);
    Remove(constraint);
    MakeDraft(10, row.length1, row.length2);
    // Starting from -1 shows that the kinds are written even in the row where the answer is false.
    int kinds[2] = {-1, -1};
    EXPECT_EQ(profile->GetSideLawKinds(kinds), row.answer);
    EXPECT_EQ(kinds[0], row.kinds[0]);
    EXPECT_EQ(kinds[1], row.kinds[1]);
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

// Each creator gives its kind of profile, whose law state starts at 1.
TEST_F(SegmentProfileTest, CreatorsGiveTheirKinds) {
  // The constraint of this draft is shared by all rows; the draft profile itself is not used.
  MakeDraft(30, 2, 5);
  using Creator = std::function<QelFrFImplicitProfile*()>;
  // The lambdas have different types, and std::function lets them sit in one array. They run in
  // the loop below and reach the fixture's members through the captured this.
  const struct {
    Creator create;
    int type;
  } rows[] = {
      {[&] { return CreateSegmentProfile(factory, config, set, frame, coupling, &constraint, 1); },
       QelFrFImplicitProfile_Segment},
      {[&] {
         return CreateCircleProfile(factory, config, set, frame, coupling, 1, &constraint, 1);
       },
       QelFrFImplicitProfile_Circle},
      {[&] { return CreateConicProfile(factory, config, set, frame, coupling, 3, &constraint, 1); },
       QelFrFImplicitProfile_Conic},
      {[&] { return CreateBlendProfile(factory, config, set, frame, coupling, 9, &constraint, 1); },
       QelFrFImplicitProfile_Blend},
      {[&] {
         return CreateInterpolProfile(factory, config, set, frame, coupling, 7, &constraint, 1);
       },
       QelFrFImplicitProfile_Interpolation},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type);
    QelFrFImplicitProfile* made = row.create();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetProfileType(), row.type);
    // GetLawState is reached through the implementation class and not the interface, and the cast
    // gives null if a creator returned some other class.
    auto* base = dynamic_cast<QelFrFImplicitProfileCx2*>(made);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->GetLawState(), 1);
    Remove(made);
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

// From the draft case: at phi from the support normal about the pulling direction (the frame's
// plane normal, the guide tangent here), and along the ridge.
TEST_F(SegmentProfileTest, PullingDirectionTurnsFromTheNormal) {
  MakeDraft(30, 2, 5);
  // The draft case comes first, from the creator, and is changed before the first evaluation.
  profile->SetCase(QelFrFSegmentProfileCx2::kDraftFromPulling);
  const QelMathVector tangent = QelMathVector(100, 20, 0).Normalized();
  for (double w : {0.0, 0.4, 1.0}) {
    double poles[6];
    ASSERT_TRUE(profile->EvalControlPoints(w, nullptr, QelFrFImplicitRequest_Poles, poles));
    const QelMathVector d = (PointOf(poles + 3) - PointOf(poles)).Normalized();
    // The arccosine measures the angle from the normal z. At 30 degrees the z component is about
    // 0.866 here, where the draft from the support gave 0.5.
    EXPECT_NEAR(std::acos(std::fabs(d.GetZ())), 30 * QelDegreeToRadian, 1e-9);
    EXPECT_NEAR(d.Dot(tangent), 0.0, 1e-9);
    EXPECT_NEAR((PointOf(poles + 3) - PointOf(poles)).Norm(), 7.0, 1e-9);
  }
}

// On a plane the mirrored normals do not turn: the ridge is the guide's principal normal.
TEST_F(SegmentProfileTest, RidgeOfAPlaneIsThePrincipalNormal) {
  const QelMathPlane base(QelMathPoint(3, -2, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0));
  // An arc of radius 40 about (3, -2, 0) from 0.2 to 1.4 rad. Its principal normal points to that
  // centre at each of its points, which gives the expected poles without any frame.
  QelCurve* arc = factory->CreateCircle(40, base, 0.2, 1.4);
  QelChainRef bent = QelChainRef::Adopt(CreateCompositeCurve(1, &arc));
  bent->SetSoftwareConfiguration(config);
  QelFrFMovingFrame* along = CreateOrthoMovingFrame(owner, bent.Get(), 1);
  const QelMathInterval whole(0, 1);
  const int curves[1] = {0};
  // The one domain covers all of [0, 1] and has to be given before index 0 can be made current.
  // Both steps come before the coupling and the profile are created on this frame.
  along->SetDomains(&whole, 1, curves, curves);
  along->SetCurrentDomain(0);
  QelList<QelFrFCompositeCurve*> guides{bent.Get()};
  QelFrFCoupling* onArc = CreateIntersectCoupling(owner, &guides, along, 1);
  QelFrFCompositeCurve* chains[1] = {bent.Get()};
  QelFrFSetOfGuides* arcSet = CreateSetOfGuides(owner, 1, chains, 0, nullptr, 0, nullptr);
  // Stored in the fixture's member, so the destructor removes it after the local profile that uses
  // it is gone.
  constraint = CreateSweepConstraint(element.get(), Constant(0), nullptr, Constant(2), Constant(5),
                                     nullptr, nullptr, FrFG1);
  QelFrFImplicitProfile* ridge =
      CreateSegmentProfile(factory, config, arcSet, along, onArc, &constraint, 1);
  ridge->SetCase(QelFrFSegmentProfileCx2::kAlongRidge);
  for (double w : {0.1, 0.5, 0.9}) {
    SCOPED_TRACE(w);
    double poles[6];
    ASSERT_TRUE(ridge->EvalControlPoints(w, nullptr, QelFrFImplicitRequest_Poles, poles));
    const QelMathPoint q = along->GetSpinePoint(w);
    const QelMathVector inward = (QelMathPoint(3, -2, 0) - q).Normalized();
    // The second pole lies 5 towards the centre and the first 2 away from it, at distances 35 and
    // 42 from the centre of the circle of radius 40.
    EXPECT_LT((PointOf(poles + 3) - (q + 5.0 * inward)).Norm(), 1e-9);
    EXPECT_LT((PointOf(poles) - (q - 2.0 * inward)).Norm(), 1e-9);
  }
  Remove(ridge);
  Remove(arcSet);
  Remove(onArc);
  Remove(along);
}

}  // namespace
}  // namespace galvorn
