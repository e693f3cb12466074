/*
 * Cuts each generated open curve into three NURBS pieces, disturbs two of them beside their
 * joints, and checks what QelCurveGContinuity reports at both vertices. The fixture sets up the
 * factory, configuration and curve of one family. The test moves control points first, then reads
 * the limits and runs the measure. EndOf gives the two curve ends at a vertex, from which the
 * expected gap, angle, delta and order are worked out independently.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/continuity.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/configuration.h"
#include "support/curve_families.h"

// The continuity measure of chains cut from generated curves, with gaps, kinks and curvature
// jumps put at their vertices, against the exact derivatives of the curves.

namespace galvorn {
namespace {

struct End {
  QelMathPoint point;
  QelMathVector tangent, curvature;
};

/// The point, unit tangent and curvature vector of a curve at a parameter, along `sense`.
End EndOf(const QelCurve& curve, const QelCrvParam& param, int sense) {
  QelMathPoint point;
  QelMathVector d1, d2;
  curve.Eval(param, QelCrvEvalCommand::EvalUpToSecondDerivative, &point, &d1, &d2);
  const double speed = d1.Norm();
  const QelMathVector tangent = d1 / speed;
  // Taking the tangential part out of d2 and dividing by the squared speed gives a curvature
  // vector that does not depend on the parametrisation. Reversing a curve flips its tangent but
  // not this vector, so sense multiplies the tangent alone. The speed must not be zero.
  return {point, tangent * sense, (d2 - tangent * d2.Dot(tangent)) / (speed * speed)};
}

class CompositeFamilies : public testing::TestWithParam<CurveFamily> {
 protected:
  ~CompositeFamilies() override { QelCloseVyrContainer(factory); }

  const CurveFamily& family = GetParam();
  // Members are initialised in the order of their declaration: the factory reads family, and curve
  // needs the factory.
  QelGeoFactory* const factory = MakeFamilyFactory(family);
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  QelNurbsCurve* const curve = MakeFamilyCurve(factory, family);
};

TEST_P(CompositeFamilies, ContinuityErrorsAreThoseOfTheCurves) {
  const double s = family.scale;
  const QelCrvLimits whole = curve->GetLimits();
  const double cuts[4] = {0.0, 0.41, 0.63, 1.0};
  std::vector<QelCurve*> pieces;
  for (int i = 0; i < 3; ++i) {
    const QelCrvLimits piece(QelCrvParam(cuts[i], whole), QelCrvParam(cuts[i + 1], whole));
    const QelFrFNurbsMultiForm form(config, curve, &piece, factory->GetTolerance());
    auto* const nurbs = form.ConvertToNurbsCurve(factory);
    if (i == 1) {  // a gap and a kink at vertex 1
      const QelMathPoint p = nurbs->GetOneControlPoint(2);
      // Moving the first pole moves the start of the piece and opens the gap; moving the second by
      // a different vector turns the start tangent. Both shifts follow the family's scale.
      nurbs->SetOneControlPoint(
          1, nurbs->GetOneControlPoint(1) + QelMathVector(3e-4, -2e-4, 1e-4) * s);
      nurbs->SetOneControlPoint(2, p + QelMathVector(0.0, 4e-3, -1e-3) * s);
    }
    if (i == 2) {  // a curvature jump alone at vertex 2
      // The start point and tangent rest on the first two poles, so moving the third changes the
      // curvature and leaves gap and angle alone.
      nurbs->SetOneControlPoint(
          3, nurbs->GetOneControlPoint(3) + QelMathVector(0.05, 0.02, -0.04) * s);
    }
    pieces.push_back(nurbs);
  }
  QelListPtrQelCurve list{pieces[0], pieces[1], pieces[2]};
  const QelRawCollint orientations{1, 1, 1};
  std::vector<QelCrvLimits> ranges = {pieces[0]->GetLimits(), pieces[1]->GetLimits(),
                                      pieces[2]->GetLimits()};
  // The list holds pointers into ranges, so that vector must be complete here and must not grow
  // afterwards.
  const QelListPtrQelCrvLimits limits{&ranges[0], &ranges[1], &ranges[2]};
  std::unique_ptr<QelCurveGContinuity> measure(
      QelCreateCurveGContinuity(factory, list, orientations, limits, config));
  ASSERT_EQ(measure->Run(), 0);
  QelRawColldouble g0, g1, deltas;
  QelRawCollint orders;
  measure->GetG0Error(g0);
  measure->GetG1Error(g1);
  measure->GetG2Delta(deltas);
  measure->GetGorder(orders);
  ASSERT_EQ(g0.Size(), 2);
  for (int v = 1; v <= 2; ++v) {
    SCOPED_TRACE(testing::Message() << "vertex " << v);
    const End a = EndOf(*pieces[v - 1], ranges[v - 1].GetHigh(), 1);
    const End b = EndOf(*pieces[v], ranges[v].GetLow(), 1);
    const double gap = a.point.DistanceTo(b.point);
    const double angle = a.tangent.GetAngleTo(b.tangent);
    const double largest = std::max(a.curvature.Norm(), b.curvature.Norm());
    const double delta = (a.curvature - b.curvature).Norm() / largest;
    EXPECT_NEAR(g0[v], gap, 1e-9 * s * (1 + family.origin));
    EXPECT_NEAR(g1[v], angle, 1e-9);
    EXPECT_NEAR(deltas[v], delta, 1e-6 * delta + 1e-9);
    // The tests run from coarse to fine: a gap outranks a kink, and a kink a curvature jump. Order
    // 2 allows a delta up to about 0.0204, since 1 / 1.0204 = 0.98; a delta of 0.05 gives 0.952
    // and order 1.
    const int order = gap > factory->GetResolution(0)     ? -1
                      : angle > factory->GetResolution(1) ? 0
                      : 1 / (1 + delta) < 0.98            ? 1
                                                          : 2;
    EXPECT_EQ(orders[v], order) << "gap " << gap << " angle " << angle << " delta " << delta;
  }
  for (QelCurve* piece : pieces) factory->Remove(piece);
}

// The open rows are cut into pieces.
INSTANTIATE_TEST_SUITE_P(Generated, CompositeFamilies, testing::ValuesIn(OpenCurveFamilies()),
                         [](const auto& row) { return FamilyTestName(row.param); });

}  // namespace
}  // namespace galvorn
