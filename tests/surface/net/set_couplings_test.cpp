/*
 * Builds straight chains along x, couples them at their vertices and inner knots, and checks the
 * number, place and continuity of the points found. The coupling call hands back a parameter
 * table, a list of points and a coupling object. The tests release each of these in its own way,
 * and delete the chains last.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/surface/net/coupling_points.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"

namespace galvorn {
namespace {

class SetCouplingsTest : public GeometryTest {
 protected:
  /// The segment of x from a to b, cubic with uniform speed on [t0, t1], knots inside.
  QelCurve* Segment(double a, double b, double t0, double t1, const std::vector<double>& inner) {
    // Poles at thirds make x linear in t: from 0 to 100 on [0, 1], a knot at 0.25 lies at x = 25.
    // Inserting a knot splits an arc without moving the curve, so the values in `inner` must lie
    // between t0 and t1.
    const QelMathPoint poles[4] = {
        {a, 0, 0}, {a + (b - a) / 3, 0, 0}, {a + 2 * (b - a) / 3, 0, 0}, {b, 0, 0}};
    QelFrFNurbsMultiForm form(nullptr, poles, 0, test::Knots(3, {t0, t1}, {4, 4}), 3, 1);
    for (double t : inner) form.KnotInsertion(t, 1);
    return form.ConvertToNurbsCurve(factory);
  }
};

TEST_F(SetCouplingsTest, TheVerticesAndKnotsOfEveryChainCorrespond) {
  QelCurve* a = Segment(0, 100, 0, 1, {0.25, 0.6});
  QelCurve* b[2] = {Segment(0, 40, 0, 0.4, {}), Segment(40, 100, 0.4, 1, {})};
  QelFrFCompositeCurve* chains[2] = {CreateCompositeCurve(1, &a), CreateCompositeCurve(2, b)};
  for (QelFrFCompositeCurve* chain : chains) chain->SetSoftwareConfiguration(config);

  int count = 0;
  QelFrFCCvParam** table = nullptr;
  QelFrFCouplingVectors* list = nullptr;
  QelFrFCoupling* coupling = nullptr;
  CouplingsForASetOfCCVsBis(factory, config, 2, chains, count, table, list, coupling);
  // Two ends, two knots of A and one joint of B. The assertions stop the test here, because the
  // code below reads five entries and dereferences `list`.
  ASSERT_EQ(count, 5);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(coupling, nullptr);
  // The starts and ends meet, the knots of A at 25 and 60 and the joint of B at 40 go across.
  std::vector<double> xs;
  for (int k = 0; k < count; ++k) {
    const QelMathPoint onA = chains[0]->EvalPoint(table[k][0]);
    const QelMathPoint onB = chains[1]->EvalPoint(table[k][1]);
    EXPECT_LT(onA.DistanceTo(onB), 1e-9) << k;
    xs.push_back(onA.GetX());
  }
  // Sorted so that the check does not depend on the order of the table's rows.
  std::sort(xs.begin(), xs.end());
  const double expected[5] = {0, 25, 40, 60, 100};
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(xs[k], expected[k], 1e-9);
  // Inner knots are C2 points, curve ends C0.
  int inner = 0;
  for (QelFrFCouplingPts* point : list->_CouplingPts) {
    if (point->GetTypeCCVCouplingPts(1) == 1) {
      ++inner;
      EXPECT_EQ(point->GetContinuity(2), 2);
    }
  }
  // Three points lie between the ends, but the joint of B is a curve end, so the two knots of A
  // remain.
  EXPECT_EQ(inner, 2);

  delete list;
  Remove(coupling);
  DeleteOfCcvsParamBis(count, table);
  EXPECT_EQ(table, nullptr);
  // Set up before the chains are deleted: their three curves, one in A and two in B, must leave
  // the factory with them.
  const ObjectCountCheck check(factory, -3);
  // Taken by reference so that the null reaches the array, as the next check expects.
  for (QelFrFCompositeCurve*& chain : chains) DeleteOfCcvsBis(factory, chain);
  EXPECT_EQ(chains[0], nullptr);
  // Both deleters must also accept a pointer that is already null, the table's even with a nonzero
  // count.
  DeleteOfCcvsBis(factory, chains[0]);
  DeleteOfCcvsParamBis(3, table);
}

TEST_F(SetCouplingsTest, OneCurveOfThreeArcsGivesFourPoints) {
  QelCurve* a = Segment(0, 100, 0, 1, {0.3, 0.7});
  QelFrFCompositeCurve* chain = CreateCompositeCurve(1, &a);
  chain->SetSoftwareConfiguration(config);
  int count = 0;
  QelFrFCCvParam** table = nullptr;
  QelFrFCouplingVectors* list = nullptr;
  QelFrFCoupling* coupling = nullptr;
  CouplingsForASetOfCCVsBis(factory, config, 1, &chain, count, table, list, coupling);
  // The two ends and the knots at 0.3 and 0.7.
  EXPECT_EQ(count, 4);
  // Without inner boundaries the same chain gives its two ends only.
  auto ends = std::make_unique<QelFrFCouplingVectors>();
  // The coupling of the first call is passed in again, so it is removed only after this; `ends` is
  // freed by its own pointer.
  DescribeCCVContinuityBis(factory, config, 1, &chain, 0, 0, ends.get(), coupling);
  EXPECT_EQ(ends->Size(), 2);
  delete list;
  Remove(coupling);
  DeleteOfCcvsParamBis(count, table);
  DeleteOfCcvsBis(factory, chain);
}

}  // namespace
}  // namespace galvorn
