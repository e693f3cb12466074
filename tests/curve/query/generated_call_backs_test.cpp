// The default topology call-backs, as both creators hand them out, on many generated chains of
// cubics and owners: a chain becomes a wire of one edge per curve and comes back through the
// points of its curves; bodies agree with themselves and with a copy moved within the tolerance,
// not with one moved beyond it; owners attached in any order keep the call-backs alive past their
// removal until the last of them detaches (the sanitisers see any use after it).

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/curve/query/default_topology_call_backs.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/cells.h"
#include "galvorn/platform/topology/domains.h"
#include "support/geometry_fixture.h"
#include "support/random.h"

namespace galvorn {
namespace {

constexpr int kCallBackCases = 30;

class GeneratedCallBacksTest : public GeometryTest {
 protected:
  /// One to five cubics end to end, each on uneven knots, a walk far from the origin, all moved by
  /// `shift`.
  std::vector<QelCurve*> Chain(test::Random& random, const QelMathVector& shift) {
    std::vector<QelCurve*> curves;
    QelMathPoint at = random.Point(500);
    const int count = random.Integer(1, 5);
    for (int c = 0; c < count; ++c) {
      std::vector<QelMathPoint> poles = {at + shift};
      for (int i = 0; i < 4; ++i) {
        at = at + random.Vector(8);
        poles.push_back(at + shift);
      }
      const QelKnotVector knots = QelKnotVector::CreateClamped(
          3, std::vector<double>{0, random.Real(0.2, 0.8), random.Real(1, 3)}, 1);
      curves.push_back(
          factory->CreateNurbsCurve(knots, false, std::span<const QelMathPoint>(poles)));
    }
    return curves;
  }
};

TEST_F(GeneratedCallBacksTest, AChainBecomesAWireOfItsCurvesAndComesBack) {
  for (unsigned seed = 1; seed <= kCallBackCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    // Both creators, in turn: the registered one and the library's own.
    QelFrFTopologyCallBacks* callBacks = nullptr;
    if (seed % 2) {
      ASSERT_NE(CreateOrRemoveDebugAutomaticQelFrFTopologyCallBacks(&callBacks), nullptr);
    } else {
      ASSERT_NE(QelCreateOrRemoveDefaultTopologyCallBacks(&callBacks), nullptr);
    }
    ASSERT_NE(dynamic_cast<QelDefaultTopologyCallBacks*>(callBacks), nullptr);
    const std::vector<QelCurve*> curves = Chain(random, {});
    QelChainRef chain = QelMakeForwardChain(curves, config);
    QelBody* body = nullptr;
    callBacks->CreateBodyFromCurve(factory, config, chain.Get(), body);
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->GetWire(), nullptr);
    EXPECT_EQ(body->GetWire()->GetNbEdges(), static_cast<int>(curves.size()));
    const QelChainRef back = QelChainRef::Adopt(callBacks->CreateCurveFromBody(nullptr, body));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->GetNumberOfCurves(), static_cast<int>(curves.size()));
    for (int c = 0; c < back->GetNumberOfCurves(); ++c) {
      for (const double ratio : {0.0, 0.3, 0.8, 1.0}) {
        const QelFrFCCvParam position(c, QelCrvParam(ratio, back->GetCurveLimits(c)));
        const QelFrFCCvParam original(c, QelCrvParam(ratio, chain->GetCurveLimits(c)));
        EXPECT_LT(back->EvalPoint(position).DistanceTo(chain->EvalPoint(original)), 1e-9)
            << "curve " << c << " at " << ratio;
      }
    }
    // The same chain moved a tenth of the resolution agrees; moved ten resolutions, not.
    const double resolution = factory->GetResolution();
    const QelMathVector direction = random.Vector(1).Normalized();
    for (const double move : {0.1, 10.0}) {
      test::Random replay(seed);  // the same curves again
      QelChainRef moved =
          QelMakeForwardChain(Chain(replay, direction * (move * resolution)), config);
      QelBody* other = nullptr;
      callBacks->CreateBodyFromCurve(factory, config, moved.Get(), other);
      ASSERT_NE(other, nullptr);
      EXPECT_EQ(callBacks->CompareBodies(config, body, body), 0);
      EXPECT_EQ(callBacks->CompareBodies(config, body, other) == 0, move < 1) << "moved " << move;
    }
    callBacks->SetBodyName(body, "Chain", static_cast<int>(seed));
    EXPECT_EQ(body->GetName(), QelString(("Chain" + std::to_string(seed)).c_str()));
    // The second call removes them and clears the pointer.
    if (seed % 2) {
      EXPECT_EQ(CreateOrRemoveDebugAutomaticQelFrFTopologyCallBacks(&callBacks), nullptr);
    } else {
      EXPECT_EQ(QelCreateOrRemoveDefaultTopologyCallBacks(&callBacks), nullptr);
    }
    EXPECT_EQ(callBacks, nullptr);
  }
}

TEST_F(GeneratedCallBacksTest, OwnersKeepTheCallBacksAliveUntilTheLastDetaches) {
  for (unsigned seed = 1; seed <= kCallBackCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    QelFrFTopologyCallBacks* callBacks = nullptr;
    ASSERT_NE(QelCreateOrRemoveDefaultTopologyCallBacks(&callBacks), nullptr);
    auto* held = static_cast<QelDefaultTopologyCallBacks*>(callBacks);
    const int count = random.Integer(1, 6);
    std::vector<int> owners(count);
    for (const int& owner : owners) held->AttachObject(&owner);
    // Some detach before the removal, the others after it, in a shuffled order.
    std::vector<int> order(count);
    for (int i = 0; i < count; ++i) order[i] = i;
    for (int i = count - 1; i > 0; --i) std::swap(order[i], order[random.Integer(0, i)]);
    const int before = random.Integer(0, count - 1);
    for (int k = 0; k < before; ++k) held->DetachObject(&owners[order[k]]);
    EXPECT_EQ(QelCreateOrRemoveDefaultTopologyCallBacks(&callBacks), nullptr);
    EXPECT_EQ(callBacks, nullptr);
    for (int k = before; k < count; ++k) {
      // Still alive and answering until this last detach.
      const QelVyrDiagnosis diagnosis("TopOpInSweepC0Point_ERR_7053", "QelTopologicalOperators");
      held->AddDiagnosis(&diagnosis);
      EXPECT_EQ(held->GetDiagnoses().size(), static_cast<std::size_t>(k - before + 1));
      held->DetachObject(&owners[order[k]]);
    }
  }
}

}  // namespace
}  // namespace galvorn
