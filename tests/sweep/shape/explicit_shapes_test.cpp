/*
 * Evaluates sweep shapes on real guides, profiles, frames and couplings, and compares their poles
 * and axes with values worked out by hand or by an independent transformation. The base fixture
 * holds the inputs; a test fills them, passes them to a shape factory and evaluates the shape at a
 * ratio w along the spine. A derived fixture adds two rails and a coupling. Shapes are removed
 * before the inputs they were built on. Some tests repeat at an older software level to pin what
 * changes and what stays.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "galvorn/core/results.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/input/profile_factories.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/shape/shape_factories.h"
#include "galvorn/sweep/shape/sweep_shape_base.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"
#include "sweep/shape/unspec_shapes.h"

namespace galvorn {
namespace {

using sample_chains::Of;
using sample_chains::Polyline;

/// The inputs of a sweep on real objects: one guide chain per rail or spine, a set of guides that
/// holds them as second guides, and a set of base curves of one profile.
class ExplicitShapeTest : public GeometryTest {
 protected:
  // Users go before what they use: the coupling was built on the frame, and both rest on the
  // chains. A test that never set a member arrives here with null, and so does one that removed a
  // member itself, since Remove resets the pointer it is given.
  ~ExplicitShapeTest() override {
    Remove(coupling);
    Remove(frame);
    Remove(baseCurves);
    Remove(guides);
  }

  void SetGuides(std::vector<QelFrFCompositeCurve*> chains) {
    // One array serves both roles, so the i-th second guide is the i-th guide itself. Calling this
    // again would overwrite the pointer without removing the earlier set.
    guides = CreateSetOfGuides(owner, static_cast<int>(chains.size()), chains.data(),
                               static_cast<int>(chains.size()), chains.data(), 0, nullptr);
  }
  void SetProfile(QelFrFCompositeCurve* chain) {
    baseCurves = CreateSetOfBaseCurves(owner, 1, &chain, 0);
  }
  /// The poles of a shape at w, as points.
  static std::vector<QelMathPoint> Poles(QelFrFSweepShape* shape, double w) {
    std::vector<double> xyz(3 * static_cast<std::size_t>(shape->GetNbOfPoints()));
    shape->EvalPoints(w, xyz.data());
    std::vector<QelMathPoint> points;
    for (std::size_t k = 0; k < xyz.size(); k += 3) points.emplace_back(&xyz[k]);
    return points;
  }

  QelFrFObject owner{factory, config};
  QelFrFSetOfGuides* guides = nullptr;
  QelFrFSetOfBaseCurves* baseCurves = nullptr;
  QelFrFMovingFrame* frame = nullptr;
  QelFrFCoupling* coupling = nullptr;
};

TEST_F(ExplicitShapeTest, AFramePlacedProfileTurnsWithTheSpineAndKeepsItsForms) {
  // A quarter circle of radius 50 about the line through (20, -10, 5) along z.
  const QelMathPoint centre(20, -10, 5);
  QelChainRef spine = Of({factory->CreateCircle(50, QelMathPlane(centre, QelMathI, QelMathJ), 0,
                                                std::numbers::pi / 2)},
                         config);
  frame = CreateOrthoMovingFrame(owner, spine.Get(), 1);
  QelMathAxis start;
  frame->GetAxisSystem(0.0, start);
  // A cubic on knots (0, 0.3, 1) in the profile plane at w = 0, and a quarter circle there.
  const QelKnotVector knots = QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.3, 1}, 1);
  std::vector<QelMathPoint> poles;
  // Degree 3 with one interior knot needs 3 + 1 + 1 = 5 poles; in the profile plane they run from
  // (-3, -1) through (1, 1) to (5, 7).
  for (int k = 0; k < 5; ++k) {
    poles.push_back(start.EvalPoint(2.0 * k - 3, 0.5 * k * k - 1, 0));
  }
  QelCurve* cubic = factory->CreateNurbsCurve(knots, false, std::span<const QelMathPoint>(poles));
  QelCurve* arc = factory->CreateCircle(
      4,
      QelMathPlane(start.EvalPoint(5, 7, 0), start.GetFirstDirection(), start.GetSecondDirection()),
      0, std::numbers::pi / 2);
  QelChainRef profile = Of({cubic, arc}, config);
  SetGuides({spine.Get()});
  SetProfile(profile.Get());
  // The axes in which the profile was drawn are declared as its own, so placing it at w = 0 has to
  // give back the original poles. The check on the first five poles relies on this.
  baseCurves->SetProfileAxis(0, &start);
  QelFrFSweepShape* shape = CreateCrvUnspecShape(factory, config, guides, baseCurves, frame,
                                                 nullptr, nullptr, 0, nullptr);
  ASSERT_EQ(shape->GetNbOfArcs(), 2);
  EXPECT_EQ(shape->GetProfile(), nullptr);

  const std::vector<QelMathPoint> atStart = Poles(shape, 0.0);
  const std::vector<QelMathPoint> at = Poles(shape, 0.37);
  const QelMathPoint s0 = frame->GetSpinePoint(0.0);
  const QelMathPoint s1 = frame->GetSpinePoint(0.37);
  // The angle is measured on the frame's own spine points, so the check doesn't assume how w maps
  // to an angle. Both points lie between 0 and 90 degrees around the centre, so the difference of
  // the two arctangents can't wrap.
  const double angle = std::atan2(s1[1] - centre[1], s1[0] - centre[0]) -
                       std::atan2(s0[1] - centre[1], s0[0] - centre[0]);
  const QelMathTransformation turn(angle, QelMathLine(centre, QelMathK));
  ASSERT_EQ(at.size(), atStart.size());
  for (std::size_t k = 0; k < at.size(); ++k) {
    EXPECT_LT(at[k].DistanceTo(turn * atStart[k]), 1e-8) << "pole " << k;
  }
  for (int k = 0; k < 5; ++k) EXPECT_LT(atStart[k].DistanceTo(poles[k]), 1e-9) << k;

  // The exact derivative of the poles, against central differences.
  const double h = 1e-5;
  std::vector<double> derivative(3 * at.size());
  ASSERT_TRUE(shape->EvalProfilePoints(0.37, derivative.data()));
  const std::vector<QelMathPoint> ahead = Poles(shape, 0.37 + h);
  const std::vector<QelMathPoint> behind = Poles(shape, 0.37 - h);
  for (std::size_t k = 0; k < at.size(); ++k) {
    // Computes (p(w + h) - p(w - h)) / (2h), with 0.5 / h = 50000. The error of the formula
    // shrinks with h squared, but rounding in the poles is multiplied by that factor, so h and the
    // tolerance belong together.
    const QelMathVector difference = (ahead[k] - behind[k]) * (0.5 / h);
    EXPECT_LT((QelMathVector(&derivative[3 * k]) - difference).Norm(), 1e-5) << "pole " << k;
  }
  EXPECT_FALSE(shape->QuerySectionDataC());  // no exact derivative for the marching

  QelMathSetOfPointsND parameters(1, 3);
  // The forms of the result follow the order in which the parameters are added: form 1 is w = 0,
  // form 2 is w = 0.37 and form 3 is w = 1.
  for (double w : {0.0, 0.37, 1.0}) parameters.AddPoint(&w);
  std::unique_ptr<QelFrFShapeResult> result(shape->EvalArcsAtParameters(&parameters));
  ASSERT_TRUE(result);
  const QelFrFNurbsMultiForm* cubicRows = result->GetNurbsMultiForm(0);
  const QelFrFNurbsMultiForm* arcRows = result->GetNurbsMultiForm(1);
  ASSERT_EQ(cubicRows->GetNumberOfForms(), 3);
  const std::vector<QelMathPoint> atEnd = Poles(shape, 1.0);
  for (int k = 0; k < 5; ++k) {
    // Control points and forms count from 1, while the pole vectors count from 0. The cubic is the
    // first arc, so its five poles lead the list.
    EXPECT_LT(cubicRows->GetOneControlPoint(k + 1, 2).DistanceTo(at[k]), 1e-12) << k;
    EXPECT_LT(cubicRows->GetOneControlPoint(k + 1, 3).DistanceTo(atEnd[k]), 1e-12) << k;
  }
  ASSERT_TRUE(arcRows->IsRational());
  // A quarter circle as a rational quadratic has the weights 1, cos 45° = sqrt(0.5) and 1; a rigid
  // placement leaves them the same at each w.
  for (int form = 1; form <= 3; ++form) {
    EXPECT_NEAR(arcRows->GetOneWeight(1, form), 1.0, 1e-12);
    EXPECT_NEAR(arcRows->GetOneWeight(2, form), std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(arcRows->GetOneWeight(3, form), 1.0, 1e-12);
  }
  result->DeletePointedObject(factory);
  Remove(shape);
}

TEST_F(ExplicitShapeTest, AReferencePlaneOrientsTheSectionAndTheLawsTurnAndScaleIt) {
  // The spine runs 40 units along x, so w = 0.25 puts the carrier point at (13, 1, 2). The profile
  // lies in the plane x = 3, at the start of the spine.
  QelChainRef spine = Polyline(factory, config, {{3, 1, 2}, {43, 1, 2}});
  frame = CreateOrthoMovingFrame(owner, spine.Get(), 1);
  QelChainRef profile = Polyline(factory, config, {{3, 4, 2}, {3, 4, 7}, {3, -2, 9}});
  SetGuides({spine.Get()});
  SetProfile(profile.Get());
  // Only the part of the normal across the spine can orient the section: (1, 1, 0) without its x
  // component points along y, which becomes the second direction. With the spine as third
  // direction, the first is Y x Z = (0, 0, -1).
  const QelMathVector normal = QelMathVector(1, 1, 0) * std::sqrt(0.5);
  QelPlane* support = factory->CreatePlane(QelMathPlane(QelMathPoint(0, 0, 0), normal));
  std::unique_ptr<QelFrFRefElement> element(CreateGeomRefElement(factory, config, support));
  QelLaw* quarter = factory->CreateConstantLaw(0, 1, 90);
  QelLaw* twice = factory->CreateConstantLaw(0, 1, 2);
  struct Case {
    const char* name;
    QelLaw* phi;
    QelLaw* scaling;
  } cases[] = {{"plain", nullptr, nullptr},
               {"angle law", quarter, nullptr},
               {"scaling law", nullptr, twice}};
  std::vector<QelMathPoint> plain;
  // The plain case has to come first: its poles are the reference that the angle and scaling cases
  // are compared with.
  for (const Case& each : cases) {
    std::unique_ptr<QelFrFShapeConstraint> constraint(CreateSweepConstraint(
        element.get(), each.phi, nullptr, nullptr, nullptr, nullptr, nullptr, FrFG0));
    if (each.scaling) constraint->SetScalingLaw(each.scaling);
    QelFrFShapeConstraint* constraints[1] = {constraint.get()};
    QelFrFSweepShape* shape = CreateCrvUnspecShape(factory, config, guides, baseCurves, frame,
                                                   nullptr, constraints, 1, nullptr);
    QelMathAxis axis;
    shape->GetAxisSystem(0.25, axis);
    const QelMathPoint carrier = frame->GetSpinePoint(0.25);
    const std::vector<QelMathPoint> poles = Poles(shape, 0.25);
    if (!each.phi && !each.scaling) {
      EXPECT_LT((axis.GetFirstDirection() - QelMathVector(0, 0, -1)).Norm(), 1e-12) << each.name;
      EXPECT_LT((axis.GetSecondDirection() - QelMathVector(0, 1, 0)).Norm(), 1e-12) << each.name;
      EXPECT_LT((axis.GetThirdDirection() - QelMathVector(1, 0, 0)).Norm(), 1e-12) << each.name;
      plain = poles;
      // Two segments: the poles of each in turn.
      const std::vector<QelMathPoint> original = {{3, 4, 2}, {3, 4, 7}, {3, 4, 7}, {3, -2, 9}};
      // Comparing all pairwise distances checks that the section kept its size and form without
      // saying where it ended up. The shared corner (3, 4, 7) occurs twice because each segment
      // brings its own two poles.
      for (std::size_t a = 0; a < poles.size(); ++a)
        for (std::size_t b = 0; b < poles.size(); ++b)
          EXPECT_NEAR(poles[a].DistanceTo(poles[b]), original[a].DistanceTo(original[b]), 1e-9);
    } else if (each.phi) {
      const QelMathTransformation turn(std::numbers::pi / 2, QelMathLine(carrier, QelMathI));
      for (std::size_t k = 0; k < poles.size(); ++k)
        EXPECT_LT(poles[k].DistanceTo(turn * plain[k]), 1e-9) << each.name << " " << k;
    } else {
      for (std::size_t k = 0; k < poles.size(); ++k)
        EXPECT_NEAR(poles[k].DistanceTo(carrier), 2 * plain[k].DistanceTo(carrier), 1e-9) << k;
    }
    Remove(shape);
  }

  // A support whose normal runs along the spine gives no section direction.
  QelPlane* across = factory->CreatePlane(QelMathPlane(QelMathPoint(0, 0, 0), QelMathI));
  std::unique_ptr<QelFrFRefElement> along(CreateGeomRefElement(factory, config, across));
  std::unique_ptr<QelFrFShapeConstraint> constraint(CreateSweepConstraint(
      along.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, FrFG0));
  QelFrFShapeConstraint* constraints[1] = {constraint.get()};
  // Creation is outside the try block: the shape can be built with such a support, and the error
  // comes with the evaluation of the axes. The shape outlives the throw and still has to be
  // removed.
  QelFrFSweepShape* shape = CreateCrvUnspecShape(factory, config, guides, baseCurves, frame,
                                                 nullptr, constraints, 1, nullptr);
  QelMathAxis axis;
  try {
    shape->GetAxisSystem(0.5, axis);
    ADD_FAILURE() << "no error";
  } catch (const QelGeoOpInError& error) {
    EXPECT_STREQ(error.GetMsgId(), "GeoOpInSweepReferenceSurface_ERR_3015");
  }
  Remove(shape);
}

// Two rails and an intersection coupling along the frame of the first.
class BiRailTest : public ExplicitShapeTest {
 protected:
  // Fills the inputs in dependency order: the coupling takes the frame, so the frame comes first.
  // Earlier inputs aren't removed here, so before a second call the caller has to remove them, or
  // their pointers are overwritten. The level is only stored, for use by Create.
  void Build(QelSoftwareConfiguration* configuration, bool spineInCoupling = false) {
    frame = CreateOrthoMovingFrame(owner, rail1.Get(), 1);
    SetGuides({rail1.Get(), rail2.Get()});
    QelList<QelFrFCompositeCurve*> list{rail1.Get(), rail2.Get()};
    if (spineInCoupling) list = {spine.Get(), rail1.Get(), rail2.Get()};
    coupling = CreateIntersectCoupling(owner, &list, frame, 1);
    SetProfile(profile.Get());
    level = configuration;
  }
  // Needs Build first, since the level and the inputs come from there. With a previous shape the
  // new one joins its chain; with null it starts its own.
  QelFrFSweepShape* Create(QelFrFSweepShape* previous = nullptr) {
    return CreateBiRailShape(factory, level, guides, baseCurves, frame, coupling, previous);
  }

  // At ratio w the rails are at (0, 0, 100w) and (10 + 20w, 0, 100w), so the chord grows from 10
  // to 30. The profile's ends are 10 apart, which fits at w = 0 without scaling.
  QelChainRef rail1 = Polyline(factory, config, {{0, 0, 0}, {0, 0, 100}});
  QelChainRef rail2 = Polyline(factory, config, {{10, 0, 0}, {30, 0, 100}});
  QelChainRef spine = Polyline(factory, config, {{-5, 0, 0}, {-5, 0, 100}});
  QelChainRef profile = Polyline(factory, config, {{0, 0, 0}, {3, 0, 4}, {10, 0, 0}});
  QelSoftwareConfiguration* level = nullptr;
};

TEST_F(BiRailTest, TheChordSpansTheRailsAtBothLevelsAndKeepsItsLengthUnscaled) {
  // The second level lies one below a version threshold; the expected chord is the same for both.
  for (int value :
       {static_cast<int>(GetKqfVyrLevel()), QelVyrVersionLevel_Sweep_XScaleStep15 - 1}) {
    Build(GetVyrSoftwareConfiguration(value));
    for (bool spineInCoupling : {false, true}) {
      Remove(coupling);
      QelList<QelFrFCompositeCurve*> list{rail1.Get(), rail2.Get()};
      if (spineInCoupling) list = {spine.Get(), rail1.Get(), rail2.Get()};
      coupling = CreateIntersectCoupling(owner, &list, frame, 1);
      QelFrFSweepShape* shape = Create();
      for (double w : {0.0, 0.3, 0.85}) {
        const std::vector<QelMathPoint> poles = Poles(shape, w);
        EXPECT_LT(poles.front().DistanceTo(QelMathPoint(0, 0, 100 * w)), 1e-6) << value << " " << w;
        EXPECT_LT(poles.back().DistanceTo(QelMathPoint(10 + 20 * w, 0, 100 * w)), 1e-6)
            << value << " " << w << " " << spineInCoupling;
      }
      // With this option at 0 the profile keeps its own chord of 10, although the rails are 10 +
      // 20 * 0.6 = 22 apart at w = 0.6.
      shape->SetShapeOptionB(0);
      shape->PrepareShape();
      const std::vector<QelMathPoint> unscaled = Poles(shape, 0.6);
      EXPECT_NEAR(unscaled.front().DistanceTo(unscaled.back()), 10.0, 1e-9) << value;
      Remove(shape);
    }
    Remove(coupling);
    Remove(frame);
    Remove(baseCurves);
    Remove(guides);
  }
}

TEST_F(BiRailTest, RemovingAnyShapeFreesItsChainAndARefusedShapeLeavesTheChainAsItWas) {
  Build(config);
  QelFrFSweepShape* first = Create();
  QelFrFSweepShape* second = Create(first);
  QelFrFSweepShape* third = Create(second);
  auto* base = dynamic_cast<QelFrFSweepShapeCx2*>(second);
  ASSERT_TRUE(base);
  EXPECT_EQ(base->GetChainRank(), 2);
  EXPECT_EQ(base->GetFirstShape(), first);
  EXPECT_EQ(base->GetLastShape(), third);

  QelChainRef closed = Polyline(factory, config, {{0, 0, 0}, {5, 0, 5}, {5, 0, 0}, {0, 0, 0}});
  QelFrFCompositeCurve* closedChain = closed.Get();
  QelFrFSetOfBaseCurves* closedCurves = CreateSetOfBaseCurves(owner, 1, &closedChain, 0);
  try {
    // The refused shape would have been the fourth in the chain. After the throw, the other three
    // must still report a length of 3, and third must still be the end with no successor.
    CreateBiRailShape(factory, config, guides, closedCurves, frame, coupling, third);
    ADD_FAILURE() << "no error";
  } catch (const QelGeoOpInError& error) {
    EXPECT_STREQ(error.GetMsgId(), "GeoOpInSweepClosedProfile_ERR_3006");
  }
  Remove(closedCurves);
  for (QelFrFSweepShape* shape : {first, second, third}) {
    EXPECT_EQ(shape->GetNbShapesInChain(), 3);
    EXPECT_EQ(dynamic_cast<QelFrFSweepShapeCx2*>(shape)->GetLastShape(), third);
  }
  EXPECT_EQ(dynamic_cast<QelFrFSweepShapeCx2*>(third)->GetNextShape(), nullptr);

  // Frees first and third as well, as the whole chain goes together. Only the variable passed in
  // becomes null; the other two now dangle and must not be used or removed.
  Remove(second);
  EXPECT_EQ(second, nullptr);
  // The inputs live on: a new shape evaluates on them.
  QelFrFSweepShape* again = Create();
  EXPECT_EQ(again->GetNbShapesInChain(), 1);
  Remove(again);
}

TEST_F(BiRailTest, FactoriesNameTheFirstMissingInput) {
  Build(config);
  // Where several inputs are null, the expected type is the one reported first, which fixes the
  // order of the checks. For the bi-rail shape that is guides, then base curves, then frame; its
  // multi form asks for the coupling before any of these three.
  struct Case {
    const char* name;
    std::function<void()> create;
    const char* operatorName;
    const char* type;
  } cases[] = {
      {"bi-rail guides",
       [&] { CreateBiRailShape(factory, config, nullptr, nullptr, nullptr, coupling, nullptr); },
       "CreateFrFSweepShape", "QelFrFSetOfGuides"},
      {"bi-rail curves",
       [&] { CreateBiRailShape(factory, config, guides, nullptr, nullptr, coupling, nullptr); },
       "CreateFrFSweepShape", "QelFrFSetOfBaseCurves"},
      {"bi-rail frame",
       [&] { CreateBiRailShape(nullptr, config, guides, baseCurves, nullptr, nullptr, nullptr); },
       "CreateFrFSweepShape", "QelFrFMovingFrame"},
      {"multi coupling",
       [&] {
         CreateBiRailMultiShape(factory, config, nullptr, nullptr, nullptr, nullptr, nullptr);
       },
       "CreateFrFSweepShape", "QelFrFCoupling"},
      {"crv-unspec factory",
       [&] {
         CreateCrvUnspecShape(nullptr, config, guides, baseCurves, frame, nullptr, nullptr, 0,
                              nullptr);
       },
       "CreateFrFSweepShape", "QelGeoFactory"},
      {"crv-unspec multi frame",
       [&] {
         CreateCrvUnspecMultiShape(factory, config, guides, baseCurves, nullptr, nullptr, nullptr,
                                   0);
       },
       "CreateFrFSweepShape", "QelFrFMovingFrame"},
      {"untwist", [&] { CreateUntwistShape(nullptr); }, "CreateUntwistShape", "Shape"},
  };
  for (const Case& each : cases) {
    try {
      each.create();
      ADD_FAILURE() << each.name << ": no error";
    } catch (const QelFrFOpeInputError& error) {
      EXPECT_EQ(error.GetId(), 0x20003u) << each.name;
      EXPECT_STREQ(error.GetParameter(1), each.operatorName) << each.name;
      EXPECT_STREQ(error.GetParameter(2), each.type) << each.name;
    }
  }
  // A bi-rail shape needs no coupling; its Multi form does.
  QelFrFSweepShape* shape =
      CreateBiRailShape(factory, config, guides, baseCurves, frame, nullptr, nullptr);
  EXPECT_TRUE(shape);
  Remove(shape);
}

TEST_F(BiRailTest, TheMultiShapesCutTheirDomainsAndTheCrvUnspecOneOwnsWhatItMade) {
  Build(config);
  QelFrFSweepShape* birail =
      CreateBiRailMultiShape(factory, config, guides, baseCurves, frame, coupling, nullptr);
  EXPECT_EQ(birail->GetNbDomains(), 1);
  EXPECT_FALSE(birail->GetSectionFlag());
  Remove(birail);

  for (int value :
       {static_cast<int>(GetKqfVyrLevel()), QelVyrVersionLevel_Sweep_MappingSubEvalForced - 1}) {
    QelFrFSweepShape* shape =
        CreateCrvUnspecMultiShape(factory, GetVyrSoftwareConfiguration(value), guides, baseCurves,
                                  frame, coupling, nullptr, 0);
    auto* base = dynamic_cast<QelFrFSweepShapeCx2*>(shape);
    ASSERT_TRUE(base);
    EXPECT_EQ(shape->GetProfile(), baseCurves) << value;
    EXPECT_TRUE(base->OwnsCoupling()) << value;
    EXPECT_NE(shape->GetCoupling(), coupling) << value;
    // Below the threshold the shape works on its own copy of the frame and owns it; from the
    // threshold on it uses the caller's frame and must not free it. The coupling, by contrast, is
    // its own at both levels, even though one was passed in.
    const bool copied = value < QelVyrVersionLevel_Sweep_MappingSubEvalForced;
    EXPECT_EQ(shape->GetMovingFrame() != frame, copied) << value;
    EXPECT_EQ(base->OwnsFrame(), copied) << value;
    const std::vector<QelMathPoint> poles = Poles(shape, 0.5);
    EXPECT_NEAR(poles.front()[2], 50.0, 1e-6) << value;
    Remove(shape);
  }
  // The caller's frame still works.
  EXPECT_NEAR(frame->GetSpinePoint(0.5)[2], 50.0, 1e-9);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(BiRailTest, ASpinePositionEvaluatesOnItsDomainAndLeavesTheCurrentOne) {
  // The extra vertices lie on the same straight rails, as 10 + 20 * 0.4 = 18 at z = 40. They only
  // cut the curves, which gives two domains. The rails have to be replaced before Build reads
  // them.
  rail1 = Polyline(factory, config, {{0, 0, 0}, {0, 0, 40}, {0, 0, 100}});
  rail2 = Polyline(factory, config, {{10, 0, 0}, {18, 0, 40}, {30, 0, 100}});
  Build(config);
  QelFrFSweepShape* shape =
      CreateBiRailMultiShape(factory, config, guides, baseCurves, frame, coupling, nullptr);
  ASSERT_EQ(shape->GetNbDomains(), 2);
  // Domain 0 is made current while the position below lies on curve 1, so the evaluation has to
  // work on the other domain and still leave 0 current.
  shape->SetCurrentDomain(0);
  const QelCrvLimits limits = rail1->GetCurveLimits(1);
  // Curve indices count from 0: curve 1 covers z = 40 to 100, and its middle is z = 70. There the
  // second rail is at x = 18 + 12 * 30 / 60 = 24.
  const QelFrFCCvParam position(1,
                                QelCrvParam(0.5 * (limits.GetLowValue() + limits.GetHighValue())));
  QelCurve** arcs = shape->CreateSectionArcsAtGuideParam(position, factory);
  ASSERT_TRUE(arcs);
  EXPECT_EQ(shape->GetCurrentDomain(), 0);
  // The chord of the section at z = 70 joins the rails there.
  const QelMathPoint start = arcs[0]->EvalPoint(arcs[0]->GetLimits().GetLow());
  const QelMathPoint end = arcs[1]->EvalPoint(arcs[1]->GetLimits().GetHigh());
  EXPECT_LT(start.DistanceTo(QelMathPoint(0, 0, 70)), 1e-6);
  EXPECT_LT(end.DistanceTo(QelMathPoint(24, 0, 70)), 1e-6);
  // The caller owns both layers of the result: each curve goes back to the factory, then the array
  // itself is deleted.
  for (int i = 0; i < shape->GetNbOfArcs(); ++i) factory->Remove(arcs[i]);
  delete[] arcs;
  QelMathAxis axis;
  shape->GetAxisSystemAtGuideParam(position, axis);
  EXPECT_LT(axis.GetOrigin().DistanceTo(QelMathPoint(0, 0, 70)), 1e-6);
  EXPECT_LT((axis.GetFirstDirection() - QelMathVector(1, 0, 0)).Norm(), 1e-9);
  Remove(shape);
}

TEST_F(ExplicitShapeTest, ASmoothedSupportNormalIsBuiltOnceAndOnlyWhenAsked) {
  QelPlane* plane = factory->CreatePlane(
      QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
  const QelSurParamReference* on = plane->GetParamReference();
  QelChainRef spine =
      Of({factory->CreatePLine(QelSurParam(0, 0, on), QelSurParam(20, 0, on), plane),
          factory->CreatePLine(QelSurParam(20, 0, on), QelSurParam(30, 10, on), plane)},
         config);
  frame = CreateOrthoMovingFrame(owner, spine.Get(), 1);
  QelChainRef profile = Polyline(factory, config, {{0, -2, 0}, {0, 2, 3}});
  SetGuides({spine.Get()});
  SetProfile(profile.Get());
  // No surface is passed; the normal has to come from the plane on which the chain's curves were
  // made.
  std::unique_ptr<QelFrFRefElement> element(
      CreateCcvRefElement(factory, spine.Get(), nullptr, 0, -1, GetKqfVyrLevel(), 0, 0));
  std::unique_ptr<QelFrFShapeConstraint> constraint(CreateSweepConstraint(
      element.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, FrFG0));
  QelFrFShapeConstraint* constraints[1] = {constraint.get()};
  for (int mode : {0, 1}) {
    QelFrFSweepShape* shape = CreateCrvUnspecMultiShape(factory, config, guides, baseCurves, frame,
                                                        nullptr, constraints, 1);
    shape->SetIntOptionC(mode);
    auto* unspec = dynamic_cast<QelFrFSweepCrvUnspecCx2*>(shape);
    ASSERT_TRUE(unspec);
    for (int d = 0; d < shape->GetNbDomains(); ++d) {
      shape->SetCurrentDomain(d);
      const QelMathInterval domain = *shape->GetDomain(d);
      QelMathAxis axis;
      shape->GetAxisSystem(domain.GetMiddle(), axis);
      // The normal of the plane, (0, 0, 1), turned into the section: Y = Z x X.
      EXPECT_NEAR(std::abs(axis.GetFirstDirection().Dot(QelMathVector(0, 0, 1))), 0.0, 1e-6);
      // The absolute value accepts either sign of the normal. The spine lies in the plane, so the
      // normal is already perpendicular to it and passes into the section undiminished, with
      // length 1 along z.
      EXPECT_NEAR(std::abs(axis.GetSecondDirection()[2]), 1.0, 1e-6) << mode << " " << d;
    }
    // Asked after the evaluations, so a comb made on demand would exist by now: option 1 leaves
    // one, option 0 leaves null.
    EXPECT_EQ(unspec->GetSmoothedComb() != nullptr, mode == 1) << mode;
    Remove(shape);
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(ExplicitShapeTest, AGuideOnASupportNeedsAReferenceElementAtOlderLevels) {
  QelPlane* plane = factory->CreatePlane(
      QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
  const QelSurParamReference* on = plane->GetParamReference();
  QelChainRef spine =
      Of({factory->CreatePLine(QelSurParam(0, 0, on), QelSurParam(20, 0, on), plane)}, config);
  frame = CreateOrthoMovingFrame(owner, spine.Get(), 1);
  QelChainRef profile = Polyline(factory, config, {{0, -2, 0}, {0, 2, 3}});
  SetGuides({spine.Get()});
  SetProfile(profile.Get());
  QelLaw* quarter = factory->CreateConstantLaw(0, 1, 90);
  // The constraint carries an angle law of 90 degrees but no reference element, although the spine
  // lies on a plane. The cast gives the null the pointer type of a reference element.
  std::unique_ptr<QelFrFShapeConstraint> constraint(
      CreateSweepConstraint(static_cast<QelFrFRefElement*>(nullptr), quarter, nullptr, nullptr,
                            nullptr, nullptr, nullptr, FrFG0));
  QelFrFShapeConstraint* constraints[1] = {constraint.get()};
  for (int value :
       {static_cast<int>(GetKqfVyrLevel()), QelVyrVersionLevel_Sweep_UnspecWithAngleLaw - 1}) {
    QelFrFSweepShape* shape =
        CreateCrvUnspecShape(factory, GetVyrSoftwareConfiguration(value), guides, baseCurves, frame,
                             nullptr, constraints, 1, nullptr);
    QelMathAxis axis;
    QelMathAxis plain;
    frame->GetAxisSystem(0.4, plain);
    // Either outcome is legitimate, depending on the level, so both paths test the level: getting
    // past the call requires the threshold or higher, and the error requires a level below it.
    try {
      shape->GetAxisSystem(0.4, axis);
      EXPECT_GE(value, QelVyrVersionLevel_Sweep_UnspecWithAngleLaw);
      // The frame's axis turned a quarter about its third direction.
      EXPECT_LT((axis.GetFirstDirection() - plain.GetSecondDirection()).Norm(), 1e-9);
    } catch (const QelGeoOpInError& error) {
      EXPECT_LT(value, QelVyrVersionLevel_Sweep_UnspecWithAngleLaw);
      EXPECT_STREQ(error.GetMsgId(), "GeoOpInSweepReferenceSurface_ERR_3015");
    }
    Remove(shape);
  }
}

}  // namespace
}  // namespace galvorn
