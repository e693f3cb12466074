/*
 * Checks the moving frames of a sweep: axis systems along a spine, their derivatives in w,
 * projections of points back to w, copies, and answers to missing or invalid input. Most tests
 * build a spine, create a frame on it through a factory, set a viewing direction and then compare
 * results with closed-form values. The parameter w runs from 0 to 1 in proportion to arc length,
 * so spine points are found by scaling w with the length. Where a spine has several curves,
 * domains and a current domain choose the side on which a shared vertex is evaluated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "galvorn/curve/composite/mapping.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "support/linear_coupling.h"
#include "sweep/frame/frame_fixture.h"

namespace galvorn {
namespace {

using namespace frame_tests;

class FrameTest : public GeometryTest {
 protected:
  // Built from the factory and configuration of the base class, which is constructed before this
  // member.
  QelFrFObject model{factory, config};
};

// The bent spine lies in z = 0, so with K as viewing direction the expected axes are exact: the
// third is the tangent, the second is K and the first is K cross the tangent. At w = 0.7 the arc
// length is about 125, which is 25 into the circle, or an angle near 0.5.
TEST_F(FrameTest, OrthogonalFrameFollowsTheTangentOfTheBentSpine) {
  QelChainRef spine = BentSpine(factory, config);
  FrameHolder frame(CreateOrthoMovingFrame(model, spine.Get(), 1));
  frame->SetViewingDirection(QelMathK);
  EXPECT_NEAR(frame->GetParameterLength(), kBentLength, 1e-9);
  for (int i = 0; i <= 20; ++i) {
    const double w = i / 20.0;
    QelMathAxis axis;
    frame->GetAxisSystem(w, axis);
    const QelMathVector e3 = BentTangent(w * kBentLength);
    EXPECT_LT(axis.GetOrigin().DistanceTo(BentPoint(w * kBentLength)), 1e-8) << w;
    EXPECT_LT((axis.GetThirdDirection() - e3).Norm(), 1e-9) << w;
    EXPECT_LT((axis.GetSecondDirection() - QelMathK).Norm(), 1e-12) << w;
    EXPECT_LT((axis.GetFirstDirection() - QelMathK.Cross(axis.GetThirdDirection())).Norm(), 1e-12);

    // The point lies in the plane at w, and its foot on the spine is the origin.
    const QelMathPoint point =
        axis.GetOrigin() + axis.GetFirstDirection() * 3 + axis.GetSecondDirection() * 7;
    // The first direction points towards the centre of the arc, but an offset of 3 is small
    // against the radius of 50, so the foot stays unique and the projection must return the same
    // w.
    int ok = 0;
    EXPECT_NEAR(frame->ProjectPointSingleParam(factory, point, ok), w, 1e-7) << w;
    EXPECT_EQ(ok, 1);
  }
  QelMathPlane plane;
  ASSERT_EQ(frame->GetSpinePlane(plane), 1);
  // The absolute value accepts either orientation of the plane normal.
  EXPECT_NEAR(std::abs(plane.GetNormal().Dot(QelMathK)), 1.0, 1e-12);
}

// Central differences of a function of w that gives the four vectors of an axis.
using AxisAt = std::function<void(double, QelMathAxis&)>;
// Compares the given derivative with (value(w + h) - value(w - h)) / 2h for the origin and the
// three directions. Both sample points must lie on the same smooth piece, so w has to stay more
// than h away from a vertex and from the ends.
void ExpectDerivative(const AxisAt& value, const AxisAt& derivative, double w, double tolerance) {
  constexpr double h = 1e-4;
  QelMathAxis before, after, exact;
  value(w - h, before);
  value(w + h, after);
  derivative(w, exact);
  auto vectors = [](const QelMathAxis& a) {
    return std::array<QelMathVector, 4>{QelMathVector(a.GetOrigin()), a.GetFirstDirection(),
                                        a.GetSecondDirection(), a.GetThirdDirection()};
  };
  const auto b = vectors(before), c = vectors(after), e = vectors(exact);
  double largest = 0;
  // The tolerance scales with the largest component of the four exact vectors. For first
  // derivatives the origin dominates with about 178.5, the spine length, so 1e-6 allows about
  // 1.8e-4.
  for (const QelMathVector& v : e) largest = std::max(largest, Largest(v));
  for (int k = 0; k < 4; ++k) {
    const QelMathVector difference = (c[k] - b[k]) / (2 * h);
    // The comparison admits equality because the bound itself is zero where all exact vectors
    // vanish, as second derivatives do on a straight piece.
    EXPECT_LE((difference - e[k]).Norm(), tolerance * largest) << "w " << w << " vector " << k;
  }
}

TEST_F(FrameTest, AxisDerivativesMatchDifferencesOnBothFrames) {
  QelChainRef spine = BentSpine(factory, config);
  // The line ends at 100 / 178.54, about 0.56. The sampled values 0.1 and 0.3 fall on the line,
  // and 0.6, 0.75 and 0.9 on the circle.
  const double vertex = 100 / kBentLength;
  // This unit vector is tilted out of the normal of the spine plane. On the arc its product with
  // the tangent is 0.6 sin(angle), so the viewing direction and the tangent are not perpendicular
  // there and the derivatives have more than a plain rotation to account for.
  const QelMathDirection viewing(0, 0.6, 0.8);
  for (const bool pseudo : {false, true}) {
    FrameHolder frame(pseudo ? CreatePseudoOrthoMovingFrame(model, spine.Get(), 1)
                             : CreateOrthoMovingFrame(model, spine.Get(), 1));
    frame->SetViewingDirection(pseudo ? viewing : QelMathDirection(QelMathK));
    SetDomainPerCurve(*frame.frame, {0.0, vertex, 1.0});
    // The domain is chosen before each evaluation, since a difference samples two values of w and
    // the one-sided checks below leave another domain selected.
    auto select = [&](double w) { frame->SetCurrentDomain(w < vertex ? 0 : 1); };
    // The three functions make the same call and differ in which result goes to the caller, so
    // first derivatives are tested against values and second derivatives against first
    // derivatives.
    const AxisAt axis = [&](double w, QelMathAxis& out) {
      select(w);
      QelMathAxis first, second;
      ASSERT_TRUE(frame->GetAxisSystemDerivatives(w, out, &first, &second));
    };
    const AxisAt first = [&](double w, QelMathAxis& out) {
      select(w);
      QelMathAxis value, second;
      frame->GetAxisSystemDerivatives(w, value, &out, &second);
    };
    const AxisAt second = [&](double w, QelMathAxis& out) {
      select(w);
      QelMathAxis value, derivative;
      frame->GetAxisSystemDerivatives(w, value, &derivative, &out);
    };
    for (const double w : {0.1, 0.3, 0.6, 0.75, 0.9}) {
      ExpectDerivative(axis, first, w, 1e-6);
      ExpectDerivative(first, second, w, 1e-6);
    }
    // One-sided at the vertex: straight before it, on the circle after it.
    QelMathAxis value, derivative, curvature;
    frame->SetCurrentDomain(0);
    frame->GetAxisSystemDerivatives(vertex, value, &derivative, &curvature);
    // The straight piece has no second derivative; the allowance is scaled by the squared length
    // because derivatives are taken in w, not in arc length.
    EXPECT_LT(QelMathVector(curvature.GetOrigin()).Norm(), 1e-9 * kBentLength * kBentLength);
    frame->SetCurrentDomain(1);
    frame->GetAxisSystemDerivatives(vertex, value, &derivative, &curvature);
    // With ds/dw = L, an arc of radius R has a second derivative of size L * L / R, here 178.54
    // squared over 50, about 637.5.
    EXPECT_NEAR(QelMathVector(curvature.GetOrigin()).Norm(), kBentLength * kBentLength / 50,
                1e-9 * kBentLength * kBentLength / 50);
  }
}

TEST_F(FrameTest, PlanesThroughAPointOfAStraightSpine) {
  QelChainRef spine = sample_chains::Polyline(factory, config, {{0, 0, 0}, {100, 0, 50}});
  FrameHolder pseudo(CreatePseudoOrthoMovingFrame(model, spine.Get(), 1));
  pseudo->SetViewingDirection(QelMathK);
  int ok = 0;
  // The planes contain the viewing direction K, so the one through this point is x = 40 and meets
  // the spine at (40, 0, 20), w = 0.4. A perpendicular foot on the sloping spine would give 0.284
  // instead.
  EXPECT_NEAR(pseudo->ProjectPointSingleParam(factory, {40, 5, -9}, ok), 0.4, 1e-9);
  EXPECT_EQ(ok, 1);
  double w = 0;
  EXPECT_EQ(QelProjectPointOnFrame(pseudo.frame, factory, {40, 5, -9}, w, nullptr), 1);
  EXPECT_NEAR(w, 0.4, 1e-9);
  // The plane x = 200 misses the spine, which ends at x = 100. The single-parameter projection
  // raises an error for this.
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] {
    pseudo->ProjectPointSingleParam(factory, {200, 0, 0}, ok);
  }));

  const QelMathDirection normal = QelMathK;
  FrameHolder parallel(CreateParallelToPlaneMovingFrame(model, spine.Get(), &normal, 1));
  // Here the planes are horizontal, so only z counts: the spine rises by 50, and z = 20 gives 0.4
  // whatever x and y are.
  EXPECT_NEAR(parallel->ProjectPointSingleParam(factory, {7, 7, 20}, ok), 0.4, 1e-9);
  EXPECT_EQ(ok, 1);
  // For this frame the free function reports no result and overwrites w with -1, although the
  // method above projects the same point.
  EXPECT_EQ(QelProjectPointOnFrame(parallel.frame, factory, {7, 7, 20}, w, nullptr), 0);
  EXPECT_EQ(w, -1.0);

  // A direction that is no number is refused, and the frame keeps the one it had.
  const QelMathDirection nan(QelMathVector(std::nan(""), 0, 1));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x20008, [&] { CreateParallelToPlaneMovingFrame(model, spine.Get(), &nan, 1); }));
  // A known direction is set first, so that the check after the refused call can tell whether it
  // survived.
  parallel->SetViewingDirection(QelMathJ);
  EXPECT_TRUE(
      RaisesCode<QelFrFOpeInputError>(0x20008, [&] { parallel->SetViewingDirection(nan); }));
  EXPECT_EQ(*parallel->GetViewingDirection(), QelMathJ);
  // One bound that is no number is enough to have the whole domain refused.
  const double domain[2] = {0.2, std::nan("")};
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { parallel->SetMovingDomain(domain); }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x20008, [&] { parallel->SetSmoothingValue(-std::numeric_limits<double>::infinity()); }));
}

TEST_F(FrameTest, ChordFramesFollowTheCoupledGuides) {
  QelChainRef first = sample_chains::Polyline(factory, config, {{0, 0, 0}, {100, 0, 0}});
  QelChainRef second = sample_chains::Polyline(factory, config, {{0, 20, 0}, {100, 20, 0}});
  QelChainRef spine = sample_chains::Polyline(factory, config, {{0, 10, 0}, {100, 10, 0}});
  sweep_doubles::LinearCoupling coupling(model, {first.Get(), second.Get()});
  for (const bool pseudo : {false, true}) {
    FrameHolder frame(pseudo ? CreatePseudoOrthoCrvCrvMovingFrame(model, spine.Get(), &coupling, 1)
                             : CreateOrthoCrvCrvMovingFrame(model, spine.Get(), &coupling, 1));
    for (int i = 0; i <= 10; ++i) {
      QelMathAxis axis;
      frame->GetAxisSystem(i / 10.0, axis);
      EXPECT_LT((axis.GetFirstDirection() - QelMathJ).Norm(), 1e-12);
      EXPECT_LT((axis.GetThirdDirection() - QelMathI).Norm(), 1e-12);
    }
  }
}

// The viewing direction is set before copying, so equal axes also show that the copy took it over.
// Equality is exact, without a tolerance, for both values of the flag.
TEST_F(FrameTest, CopiesAnswerTheSameAxes) {
  QelChainRef spine = BentSpine(factory, config);
  const QelMathDirection normal(0.2, 0.3, 0.9);
  std::vector<QelFrFMovingFrame*> made = {
      CreateOrthoMovingFrame(model, spine.Get(), 1),
      CreatePseudoOrthoMovingFrame(model, spine.Get(), 1),
      CreateParallelToPlaneMovingFrame(model, spine.Get(), &normal, 1)};
  for (QelFrFMovingFrame* frame : made) {
    frame->SetViewingDirection(QelMathDirection(0.1, 0.2, 1.0));
    for (const int follow : {0, 1}) {
      // The copy is released at the end of each pass, before its original is removed below.
      FrameHolder copy(CreateMovingFrame(frame, static_cast<unsigned char>(follow)));
      ASSERT_NE(copy.frame, nullptr);
      EXPECT_EQ(copy->GetType(), frame->GetType());
      for (int i = 0; i <= 10; ++i) {
        QelMathAxis a, b;
        frame->GetAxisSystem(i / 10.0, a);
        copy->GetAxisSystem(i / 10.0, b);
        EXPECT_EQ(a, b);
      }
    }
    Remove(frame);
  }
}

// The dominant guide index counts from 1, so 2 selects the bent guide. The copy has to take over
// both the coupling and this index to find the same origin.
TEST_F(FrameTest, CopyOfACoupledFrameFollowsTheSameGuide) {
  QelChainRef first = sample_chains::Polyline(factory, config, {{0, 0, 0}, {100, 0, 0}});
  QelChainRef second = BentSpine(factory, config);
  sweep_doubles::LinearCoupling coupling(model, {first.Get(), second.Get()});
  FrameHolder frame(CreateOrthoMovingFrame(model, second.Get(), 1));
  frame->SetViewingDirection(QelMathK);
  frame->SetCoupling(&coupling);
  frame->SetDominantGuideIndex(2);
  FrameHolder copy(CreateMovingFrame(frame.frame, 1));
  QelMathAxis a, b;
  frame->GetAxisSystem(0.8, a);
  copy->GetAxisSystem(0.8, b);
  EXPECT_LT(a.GetOrigin().DistanceTo(b.GetOrigin()), 1e-12);
  // At w = 0.8 the arc length on the bent guide is about 142.8, where y is near 17; the straight
  // guide has y = 0 throughout.
  EXPECT_GT(a.GetOrigin().GetY(), 1.0);  // on the bent guide, not the straight one
}

// The spine and the frame both use a configuration one level below precise mapping. The original
// is held as a plain pointer because it must be removed before the copy is evaluated.
TEST_F(FrameTest, CopyWithoutOwnershipOutlivesAnUnpreciseMapping) {
  QelChainRef spine = BentSpine(
      factory, GetVyrSoftwareConfiguration(QelVyrVersionLevel_Sweep_PreciseCCVMapping - 1));
  QelFrFObject older(factory,
                     GetVyrSoftwareConfiguration(QelVyrVersionLevel_Sweep_PreciseCCVMapping - 1));
  QelFrFMovingFrame* original = CreateOrthoMovingFrame(older, spine.Get(), 1);
  original->SetViewingDirection(QelMathK);
  QelMathAxis before;
  original->GetAxisSystem(0.7, before);
  // With the flag at 0 the copy must still answer after the original is gone, so it cannot depend
  // on anything the original releases.
  FrameHolder copy(CreateMovingFrame(original, 0));
  Remove(original);  // its own mapping goes with it
  QelMathAxis after;
  copy->GetAxisSystem(0.7, after);
  EXPECT_LT(after.GetOrigin().DistanceTo(before.GetOrigin()), 1e-9);
}

// After a change of spine the projections search the new one: the orthogonal frame's cached
// projector and the pseudo-orthogonal frame's curve boxes belong to the former spine, which goes.
TEST_F(FrameTest, ProjectionsSearchTheNewSpine) {
  for (const bool pseudo : {false, true}) {
    QelChainRef former =
        sample_chains::Polyline(factory, config, {{0, 0, 0}, {50, 0, 0}, {100, 0, 0}});
    FrameHolder frame(pseudo ? CreatePseudoOrthoMovingFrame(model, former.Get(), 1)
                             : CreateOrthoMovingFrame(model, former.Get(), 1));
    frame->SetViewingDirection(QelMathJ);
    double w = 0;
    int ok = 0;
    // This first projection runs on the former spine, so that whatever the frame caches for
    // searching exists before the spine changes.
    if (pseudo) {
      ASSERT_EQ(QelProjectPointOnFrame(frame.frame, factory, {30, 5, 0}, w, nullptr), 1);
    } else {
      frame->ProjectPointSingleParam(factory, {30, 5, 0}, ok);
      ASSERT_EQ(ok, 1);
    }
    // Only the pseudo-orthogonal branch writes w, giving 0.3 for x = 30 on a spine of 100; in the
    // other branch w still has its initial 0.
    EXPECT_NEAR(w * (pseudo ? 100 : 1), pseudo ? 30 : 0, 1e-9);

    // Up from x = 50: of the planes through (10, 0, 60), that of z = 60 holds the nearest spine
    // point, (50, 0, 60), on the second curve, whose former box lay farther than the first's.
    QelChainRef spine =
        sample_chains::Polyline(factory, config, {{0, 0, 0}, {50, 0, 0}, {50, 0, 100}});
    frame->SetCcvMasterGuide(spine.Get());
    // Dropping the last local reference after the new spine is set means that a search through the
    // old curves would no longer have this reference keeping them alive.
    former = QelChainRef();
    // For (10, 0, 60) the candidates are (10, 0, 0), 60 away, and (50, 0, 60), 40 away. The former
    // box of the second curve was about 72 away, so stale boxes would favour the first curve. The
    // point (53, 2, 60) has its perpendicular foot at (50, 0, 60) as well.
    const QelMathPoint point = pseudo ? QelMathPoint(10, 0, 60) : QelMathPoint(53, 2, 60);
    if (pseudo) {
      EXPECT_EQ(QelProjectPointOnFrame(frame.frame, factory, point, w, nullptr), 1);
    } else {
      w = frame->ProjectPointSingleParam(factory, point, ok);
      EXPECT_EQ(ok, 1);
    }
    // The point at height 60 lies 50 + 60 along a spine of total length 150.
    EXPECT_NEAR(w, 110.0 / 150.0, 1e-9) << (pseudo ? "pseudo-orthogonal" : "orthogonal");
  }
}

// The factories answer a missing input with null instead of raising an error, so callers must test
// the result. Copying a null frame is different: it raises 0x20003.
TEST_F(FrameTest, FactoriesRefuseMissingInputs) {
  QelChainRef spine = BentSpine(factory, config);
  EXPECT_EQ(CreateOrthoMovingFrame(model, nullptr, 1), nullptr);
  EXPECT_EQ(CreatePseudoOrthoMovingFrame(model, nullptr, 1), nullptr);
  EXPECT_EQ(CreateParallelToPlaneMovingFrame(model, spine.Get(), nullptr, 1), nullptr);
  EXPECT_EQ(CreateOrthoCrvCrvMovingFrame(model, spine.Get(), nullptr, 1), nullptr);
  EXPECT_EQ(CreateExtrapolShapeMovingFrame(model, nullptr), nullptr);
  // The spine is valid here and the rest of the description keeps its defaults, so each of these
  // types must give null without further input.
  for (const int type : {0, 4, 5, 7}) {
    QelMovingFrameStruct description;
    description.type = type;
    EXPECT_EQ(CreateMovingFrame(model, spine.Get(), description), nullptr) << type;
  }
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [] { CreateMovingFrame(nullptr, 1); }));
}

TEST_F(FrameTest, DescriptionGivesTheFrameAndItsViewingDirection) {
  QelChainRef spine = BentSpine(factory, config);
  const QelMathDirection viewing = QelMathK;
  const QelMathDirection normal(0, 0, 1);
  for (const int type : {1, 2, 3}) {
    QelMovingFrameStruct description;
    description.type = type;
    description.viewingDirection = &viewing;
    // The plane direction is supplied for all three types, so one description serves the whole
    // loop.
    description.planeDirection = &normal;
    FrameHolder frame(CreateMovingFrame(model, spine.Get(), description));
    ASSERT_NE(frame.frame, nullptr);
    EXPECT_EQ(frame->GetType(), type);
    const QelMovingFrameStruct back = frame->GetMovingFrameStruct();
    EXPECT_EQ(back.type, type);
    ASSERT_NE(back.viewingDirection, nullptr);
    // The directions are compared by value; nothing requires the returned pointer to be the one
    // passed in.
    EXPECT_EQ(*back.viewingDirection, viewing);
    EXPECT_NE(frame->GetSpineMapping(), nullptr);
  }
}

TEST_F(FrameTest, ParallelFrameKeepsItsOwnPlaneDirection) {
  QelChainRef spine = BentSpine(factory, config);
  auto* normal = new QelMathDirection(0, 0, 1);
  FrameHolder frame(CreateParallelToPlaneMovingFrame(model, spine.Get(), normal, 1));
  // The caller's direction is deleted before the frame is used, so the frame must hold a copy of
  // its own.
  delete normal;
  frame->SetViewingDirection(QelMathI);
  const QelMovingFrameStruct description = frame->GetMovingFrameStruct();
  ASSERT_NE(description.planeDirection, nullptr);
  EXPECT_EQ(*description.planeDirection, QelMathK);
  QelMathAxis a, b;
  frame->GetAxisSystem(0.2, a);
  frame->GetAxisSystem(0.9, b);
  EXPECT_EQ(a.GetThirdDirection(), QelMathK);
  // Between w = 0.2 on the line and w = 0.9 on the arc the tangent turns by about 1.2 radians, yet
  // the axes keep their directions because the plane is fixed.
  EXPECT_EQ(a.GetFirstDirection(), b.GetFirstDirection());
}

// With the tangent and the viewing direction both along K, no plane is defined by the two and no
// first direction can be derived, so evaluation must raise the colinearity error.
TEST_F(FrameTest, TangentAlongTheViewingDirectionIsColinear) {
  QelChainRef spine = sample_chains::Polyline(factory, config, {{0, 0, 0}, {0, 0, 10}});
  FrameHolder frame(CreateOrthoMovingFrame(model, spine.Get(), 1));
  frame->SetViewingDirection(QelMathK);
  QelMathAxis axis;
  try {
    frame->GetAxisSystem(0.5, axis);
    // Reached only when the evaluation above returns normally, which turns a missing error into a
    // failure.
    ADD_FAILURE() << "no error";
  } catch (const QelTopOpInError& error) {
    EXPECT_STREQ(error.GetMsgId(), "TopOpInSweepColinearDirectionsInMF_ERR_7077");
  }
}

TEST_F(FrameTest, MovingDomainIsOrderedAndOneSidedDomainsPickTheirCurve) {
  QelChainRef spine = BentSpine(factory, config);
  FrameHolder frame(CreateOrthoMovingFrame(model, spine.Get(), 1));
  frame->SetViewingDirection(QelMathK);
  // The start point is farther along the spine than the end point, and the domain must still come
  // out ascending: about 0.168, then 0.840. The offsets along K leave the feet unchanged.
  frame->ComputeMovingDomain(factory, BentPoint(150) + QelMathVector(0, 0, 2),
                             BentPoint(30) + QelMathVector(0, 0, 3));
  ASSERT_NE(frame->GetMovingDomain(), nullptr);
  EXPECT_NEAR(frame->GetMovingDomain()[0], 30 / kBentLength, 1e-7);
  EXPECT_NEAR(frame->GetMovingDomain()[1], 150 / kBentLength, 1e-7);

  const double vertex = 100 / kBentLength;
  SetDomainPerCurve(*frame.frame, {0.0, vertex, 1.0});
  // Indices outside the two domains give null, and the current index stays at -1 until a domain is
  // selected.
  EXPECT_EQ(frame->GetDomain(2), nullptr);
  EXPECT_EQ(frame->GetDomain(-1), nullptr);
  EXPECT_EQ(frame->GetCurrentDomainIndex(), -1);
  QelFrFCCvParam position;
  frame->SetCurrentDomain(0);
  // The vertex belongs to both curves; the current domain decides which curve index is returned
  // for the same w.
  frame->GetCcvParam(vertex, position);
  EXPECT_EQ(position.GetCurveIndex(), 0);
  frame->SetCurrentDomain(1);
  frame->GetCcvParam(vertex, position);
  EXPECT_EQ(position.GetCurveIndex(), 1);
  // An index out of range is ignored and the previous selection stays.
  frame->SetCurrentDomain(5);
  EXPECT_EQ(frame->GetCurrentDomainIndex(), 1);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

using namespace frame_tests;

TEST_F(FrameTest, ProjectionsThatFindNothing) {
  QelChainRef spine = sample_chains::Polyline(factory, config, {{0, 0, 0}, {100, 0, 50}});
  FrameHolder pseudo(CreatePseudoOrthoMovingFrame(model, spine.Get(), 1));
  pseudo->SetViewingDirection(QelMathK);
  // The count starts at 5 so that the expected 0 must have been written by the call. Unlike the
  // single-parameter projection, this one reports a miss through an empty result.
  int count = 5;
  double* params = nullptr;
  pseudo->ProjectPointMultiWithTolerance(factory, {200, 0, 0}, count, params, 0, 1e-3);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(params, nullptr);

  // The chord frames answer no projection, so no moving domain.
  QelChainRef first = sample_chains::Polyline(factory, config, {{0, 0, 0}, {100, 0, 0}});
  QelChainRef second = sample_chains::Polyline(factory, config, {{0, 20, 0}, {100, 20, 0}});
  sweep_doubles::LinearCoupling coupling(model, {first.Get(), second.Get()});
  FrameHolder chord(CreateOrthoCrvCrvMovingFrame(model, first.Get(), &coupling, 1));
  try {
    chord->ComputeMovingDomain(factory, {10, 0, 0}, {20, 0, 0});
    ADD_FAILURE() << "no error";
  } catch (const QelFrFOpeInputError& error) {
    EXPECT_EQ(error.GetId(), 0x20003u);
    // The second error parameter names the input that failed, here the projection of the start
    // point, and the moving domain must remain unset.
    EXPECT_STREQ(error.GetParameter(2), "StartPointProjection");
  }
  EXPECT_EQ(chord->GetMovingDomain(), nullptr);
}

// Until it has domains the mean-tangent frame has no function to evaluate: it says so and leaves
// its outputs alone. Domains given later get functions of their own.
TEST_F(FrameTest, MeanTangentFrameWithoutDomains) {
  QelChainRef first =
      sample_chains::Polyline(factory, config, {{0, 0, 0}, {50, 0, 0}, {100, 0, 0}});
  QelChainRef second =
      sample_chains::Polyline(factory, config, {{0, 20, 0}, {50, 20, 0}, {100, 20, 0}});
  sweep_doubles::LinearCoupling coupling(model, {first.Get(), second.Get()});
  FrameHolder frame(CreateMeanTangMovingFrame(model, &coupling));
  {
    // The counter is created just before the two calls, and one null report is expected from each.
    const QelReportCounter reports;
    // Distinct starting values make any write to the outputs visible.
    QelMathPoint origin(1, 2, 3);
    QelMathVector e1(4, 0, 0), e2(0, 5, 0), e3(0, 0, 6), normal(7, 7, 7);
    frame->ComputeAxisSystem(0.3, origin, e1, e2, e3);
    EXPECT_EQ(origin, QelMathPoint(1, 2, 3));
    EXPECT_EQ(e3, QelMathVector(0, 0, 6));
    EXPECT_FALSE(frame->GetPointAndNormalDerivatives(0.3, nullptr, &normal, nullptr, nullptr,
                                                     nullptr, nullptr));
    EXPECT_EQ(normal, QelMathVector(7, 7, 7));
    EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 2);
  }
  // A first evaluation with a single domain creates state that the next call has to replace. The
  // second domain, 0.5 to 1, did not exist before, so evaluating at 0.8 needs a function for it.
  SetDomainPerCurve(*frame.frame, {0.0, 0.5});
  frame->SetCurrentDomain(0);
  QelMathAxis axis;
  frame->GetAxisSystem(0.3, axis);
  SetDomainPerCurve(*frame.frame, {0.0, 0.5, 1.0});
  frame->SetCurrentDomain(1);
  frame->GetAxisSystem(0.8, axis);
  EXPECT_LT((axis.GetThirdDirection() - QelMathI).Norm(), 1e-12);
  // The origin lies on the first guide, not midway between the two, which would give y = 10.
  EXPECT_LT(axis.GetOrigin().DistanceTo(QelMathPoint(80, 0, 0)), 1e-9);
}

TEST_F(FrameTest, SmoothedMeanTangentOfTwoGuides) {
  QelChainRef first =
      sample_chains::Polyline(factory, config, {{0, 0, 0}, {50, 0, 0}, {100, 0, 0}});
  QelChainRef second =
      sample_chains::Polyline(factory, config, {{0, 20, 0}, {50, 20, 0}, {100, 20, 0}});
  sweep_doubles::LinearCoupling coupling(model, {first.Get(), second.Get()});
  FrameHolder frame(CreateMeanTangMovingFrame(model, &coupling));
  SetDomainPerCurve(*frame.frame, {0.0, 0.5, 1.0});
  frame->SetSmoothingMode(1);
  for (const double w : {0.2, 0.7}) {
    frame->SetCurrentDomain(w < 0.5 ? 0 : 1);
    QelMathAxis axis;
    frame->GetAxisSystem(w, axis);
    EXPECT_LT((axis.GetThirdDirection() - QelMathI).Norm(), 1e-9) << w;
    EXPECT_LT((axis.GetFirstDirection() - QelMathJ).Norm(), 1e-9) << w;
  }
  // This kind of frame cannot be copied: the request yields null, so callers of the copying
  // function must be ready for it.
  EXPECT_EQ(CreateMovingFrame(frame.frame, 1), nullptr);
}

}  // namespace
}  // namespace galvorn
