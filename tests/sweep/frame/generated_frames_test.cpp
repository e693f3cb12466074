// Moving frames made from a description, their copies and the pseudo-orthogonal frame of two
// coupled guides, on the generated curves (degrees 2 to 5, rational, reversed, far out and turned,
// sizes 1e-3 to 1e3). Each axis is judged against its definition, from the spine's own tangent at
// the nearest point of the origin and from the coupled points of the guides.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "support/families.h"
#include "support/linear_coupling.h"
#include "sweep/frame/frame_fixture.h"

namespace galvorn {
namespace {

using frame_tests::FrameHolder;
using test::FamilyRow;

constexpr double kFrameSteps = 16;

/// A generated curve and the one-curve chain that runs with it, at the newest level.
struct GeneratedSpine {
  QelNurbsCurve* curve;
  QelChainRef chain;
};

GeneratedSpine MakeSpine(QelGeoFactory& factory, QelSoftwareConfiguration* config,
                         const FamilyRow& row) {
  GeneratedSpine spine{test::FamilyCurve(factory, row), {}};
  QelCurve* curve = spine.curve;
  spine.chain = QelChainRef::Adopt(CreateCompositeCurve(1, &curve));
  spine.chain->SetSoftwareConfiguration(config);
  return spine;
}

/// A row's factory at the newest level, a generated spine in it, and the model object of both.
struct RowModel {
  explicit RowModel(const FamilyRow& row)
      : factory(VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row))),
        spine(MakeSpine(*factory, config, row)) {}
  QelGeoFactoryPtr factory;
  QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  GeneratedSpine spine;
  QelFrFObject model{factory.get(), config};
};

/// The unit tangent of the curve at the point of it nearest to `point`, which must lie on it.
QelMathVector TangentAt(const QelGeoFactory& factory, const QelCurve& curve,
                        const QelMathPoint& point, double reach) {
  const std::unique_ptr<QelDistanceMinPtCrv> foot(
      QelCreateDistanceMin(&factory, point, &curve, QelSkillAdvanced));
  foot->Run();
  EXPECT_LT(foot->GetDistance(), reach);
  return curve.EvalFirstDeriv(foot->GetCrvParam()).Normalized();
}

/// The largest difference between two axes, their origins measured in model sizes.
double AxisGap(const QelMathAxis& a, const QelMathAxis& b, double size) {
  return std::max({a.GetOrigin().DistanceTo(b.GetOrigin()) / size,
                   (a.GetFirstDirection() - b.GetFirstDirection()).Norm(),
                   (a.GetSecondDirection() - b.GetSecondDirection()).Norm(),
                   (a.GetThirdDirection() - b.GetThirdDirection()).Norm()});
}

class GeneratedFramesTest : public testing::TestWithParam<int> {};

// A frame from its description, for the three kinds that have axes: its origin lies on the spine,
// and the axes are those of the kind's definition from the spine's tangent T there, the viewing
// direction R and the plane direction G. Ortho: e3 = T, e2 = R made normal to T, e1 = e2 x e3.
// Pseudo-ortho: e2 = R, e1 = unit(R x T), e3 = e1 x e2. Parallel to a plane: e3 = G,
// e1 = unit(R x G), e2 = G x e1. A copy, sharing the mapping or not, answers the same axes.
TEST_P(GeneratedFramesTest, AFrameFromItsDescriptionHasTheAxesOfItsKindAndSoDoItsCopies) {
  const int type = GetParam();
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    RowModel m(row);
    QelFrFObject& model = m.model;
    const GeneratedSpine& spine = m.spine;
    // Directions of the shape's frame, leaning away from its axes, so never along the tangent.
    const QelMathDirection viewing(row.Turn({0.2, 0.3, 1}));
    const QelMathDirection plane(row.Turn({1, 0.15, -0.1}));
    QelMovingFrameStruct description;
    description.type = type;
    description.viewingDirection = &viewing;
    description.planeDirection = &plane;
    FrameHolder frame(CreateMovingFrame(model, spine.chain.Get(), description));
    ASSERT_NE(frame.frame, nullptr);
    EXPECT_EQ(frame->GetType(), type);
    FrameHolder sharing(CreateMovingFrame(frame.frame, 0));
    FrameHolder owning(CreateMovingFrame(frame.frame, 1));
    ASSERT_TRUE(sharing.frame && owning.frame);
    double miss = 0, copyGap = 0;
    for (int step = 0; step <= kFrameSteps; ++step) {
      const double w = step / kFrameSteps;
      QelMathAxis axis;
      frame->GetAxisSystem(w, axis);
      const QelMathVector t = TangentAt(*m.factory, *spine.curve, axis.GetOrigin(),
                                        1e-6 * row.size + 1e-9 * row.offset);
      QelMathVector e1, e2, e3;
      if (type == QelMovingFrameOrtho) {
        e3 = t;
        e2 = (viewing - t * viewing.Dot(t)).Normalized();
        e1 = e2.Cross(e3);
      } else if (type == QelMovingFramePseudoOrtho) {
        e2 = viewing;
        e1 = viewing.Cross(t).Normalized();
        e3 = e1.Cross(e2);
      } else {
        e3 = plane;
        e1 = viewing.Cross(plane).Normalized();
        e2 = plane.Cross(e1);
      }
      miss = std::max({miss, (axis.GetFirstDirection() - e1).Norm(),
                       (axis.GetSecondDirection() - e2).Norm(),
                       (axis.GetThirdDirection() - e3).Norm()});
      for (const FrameHolder* copy : {&sharing, &owning}) {
        QelMathAxis copied;
        (*copy)->GetAxisSystem(w, copied);
        copyGap = std::max(copyGap, AxisGap(axis, copied, row.size));
      }
    }
    EXPECT_LT(miss, 1e-9);
    EXPECT_LT(copyGap, 1e-12);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, GeneratedFramesTest,
                         testing::Values(QelMovingFrameParallelToPlane, QelMovingFrameOrtho,
                                         QelMovingFramePseudoOrtho),
                         [](const testing::TestParamInfo<int>& kind) {
                           return kind.param == QelMovingFrameOrtho         ? "Ortho"
                                  : kind.param == QelMovingFramePseudoOrtho ? "PseudoOrtho"
                                                                            : "ParallelToPlane";
                         });

// The frame of an extrapolation shape comes from its description too, and the kinds that need a
// coupling do not: no frame and no report.
TEST(GeneratedFramesKindsTest, ADescriptionOfAKindThatNeedsMoreGivesNoFrame) {
  for (const FamilyRow& row : test::FamilyRows()) {
    SCOPED_TRACE(row.Name());
    RowModel m(row);
    QelFrFObject& model = m.model;
    const GeneratedSpine& spine = m.spine;
    QelMovingFrameStruct description;
    description.type = -1;
    FrameHolder shape(CreateMovingFrame(model, spine.chain.Get(), description));
    ASSERT_NE(shape.frame, nullptr);
    EXPECT_EQ(shape->GetType(), -1);
    QelReportCounter reports;
    for (const int type :
         {0, int(QelMovingFrameOrthoCrvCrv), int(QelMovingFramePseudoOrthoCrvCrv), 7}) {
      description.type = type;
      EXPECT_EQ(CreateMovingFrame(model, spine.chain.Get(), description), nullptr) << type;
    }
    EXPECT_EQ(reports.GetCount(QelReportKind::kError), 0);
  }
}

// The pseudo-orthogonal frame of two guides coupled at equal arc-length fractions: at w its origin
// is the point of the spine (guide 0) at w, e1 the unit chord between the guides' coupled points,
// e2 the viewing direction made normal to it and e3 = e1 x e2. Without a viewing direction of the
// caller's, it is the unit normal of guide 0's chord from start to end and the segment between the
// guides' starts.
TEST(GeneratedFramesKindsTest, ThePseudoOrthogonalFrameOfTwoGuidesLiesAlongTheirChord) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    RowModel m(row);
    QelFrFObject& model = m.model;
    const GeneratedSpine& first = m.spine;
    // The reversed member moved across, entered against its curve: the chord turns along w.
    FamilyRow otherRow = row;
    otherRow.reversed = !row.reversed;
    QelNurbsCurve* other = test::FamilyCurve(*m.factory, otherRow);
    for (int i = 1; i <= other->GetNumberOfControlPoints(); ++i) {
      other->SetOneControlPoint(i,
                                other->GetOneControlPoint(i) + row.Turn({0.3, 3, 0.5}) * row.size);
    }
    QelCurve* otherCurve = other;
    QelChainRef second = QelChainRef::Adopt(CreateCompositeCurve(1, &otherCurve));
    second->SetOrientation(0, -1);
    second->SetSoftwareConfiguration(m.config);
    QelFrFCompositeCurve* guides[2] = {first.chain.Get(), second.Get()};
    sweep_doubles::LinearCoupling linear(model, {guides[0], guides[1]});
    QelFrFCoupling* coupling = &linear;
    const auto coupled = [&](double w, int k) {
      QelFrFCCvParam positions[2];
      coupling->GetCcvParamsOnAllGuides(w, positions);
      return guides[k]->EvalPoint(positions[k]);
    };
    const QelMathVector chord = coupled(1, 0) - coupled(0, 0);
    const QelMathDirection computed(chord.Cross(coupled(0, 1) - coupled(0, 0)));
    const QelMathDirection given(row.Turn({0.1, -0.4, 1}));
    for (const bool own : {false, true}) {
      FrameHolder frame(CreatePseudoOrthoCrvCrvMovingFrame(model, first.chain.Get(), coupling, 1));
      ASSERT_NE(frame.frame, nullptr);
      EXPECT_EQ(frame->GetType(), QelMovingFramePseudoOrthoCrvCrv);
      if (own) frame->SetViewingDirection(given);
      const QelMathDirection viewing = own ? given : computed;
      EXPECT_LT((*frame->GetViewingDirection() - viewing).Norm(), 1e-9);
      double miss = 0, away = 0;
      for (int step = 0; step <= kFrameSteps; ++step) {
        const double w = step / kFrameSteps;
        QelMathAxis axis;
        frame->GetAxisSystem(w, axis);
        const QelMathVector e1 = (coupled(w, 1) - coupled(w, 0)).Normalized();
        const QelMathVector e2 = (viewing - e1 * viewing.Dot(e1)).Normalized();
        miss = std::max({miss, (axis.GetFirstDirection() - e1).Norm(),
                         (axis.GetSecondDirection() - e2).Norm(),
                         (axis.GetThirdDirection() - e1.Cross(e2)).Norm()});
        away = std::max(away, axis.GetOrigin().DistanceTo(coupled(w, 0)) / row.size);
      }
      EXPECT_LT(miss, 1e-9);
      EXPECT_LT(away, 1e-9);
    }
  }
}

}  // namespace
}  // namespace galvorn
