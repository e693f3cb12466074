#include "galvorn/comb/comb_compatibility.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <utility>

#include "galvorn/comb/comb.h"
#include "galvorn/comb/multi_comb.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

const double kRoot3 = std::sqrt(3.0);

// On z = 0: boundary A from (0, 0) to (10, 0), stored reversed or not, and boundary B leaving
// (10, 0) at 60 degrees, of length 10; one chain of one comb each, meeting at one corner.
class CombCompatibilityTest : public GeometryTest {
 protected:
  void MakeChains(bool reversedA, bool curvedB = false, bool tiltedB = false) {
    QelPlane* plane = factory->CreatePlane(QelMathPlane());
    curveA = reversedA ? factory->CreatePLine(QelSurParam(10, 0), QelSurParam(0, 0), plane)
                       : factory->CreatePLine(QelSurParam(0, 0), QelSurParam(10, 0), plane);
    if (tiltedB) {  // on a plane through B's line, turned by 30 degrees about it
      const QelMathVector along(0.5, 0.5 * kRoot3, 0);
      const QelMathVector up =
          std::cos(std::numbers::pi / 6) * QelMathVector(-0.5 * kRoot3, 0.5, 0) +
          std::sin(std::numbers::pi / 6) * QelMathVector(0, 0, 1);
      QelPlane* tilted = factory->CreatePlane(QelMathPlane(QelMathPoint(10, 0, 0), along, up));
      tiltedNormal = tilted->GetNormal();
      curveB = factory->CreatePLine(QelSurParam(0, 0), QelSurParam(10, 0), tilted);
    } else if (curvedB) {  // the arc of radius 10 that leaves at the same angle, turning left
      const double sixth = std::numbers::pi / 6;
      curveB = factory->CreatePCircle(10, QelSurParam(10 - 5 * kRoot3, 5), -sixth, sixth, plane);
    } else {
      curveB = factory->CreatePLine(QelSurParam(10, 0), QelSurParam(15, 5 * kRoot3), plane);
    }
    chainA = MakeChain(curveA, reversedA ? -1 : 1);
    chainB = MakeChain(curveB, 1);
  }

  // B as a straight quadratic whose speed grows along it, so that its second derivative lies
  // along its tangent and its speed at the corner is not A's.
  void MakeUnevenB() {
    QelPlane* plane = factory->CreatePlane(QelMathPlane());
    const double uv[6] = {10, 0, 10.5, 0.5 * kRoot3, 15, 5 * kRoot3};
    curveB = factory->CreatePNurbs(QelKnotVector(2), false, uv, nullptr, plane);
    chainB = MakeChain(curveB, 1);
  }

  std::unique_ptr<QelFrFMultiComb> MakeChain(const QelCurve* curve, int orientation) {
    const QelCrvLimits limits = curve->GetLimits();
    int onSupport[1] = {1};
    const QelRawCollint orientations{orientation};
    const QelCurve* list[1] = {curve};
    return std::make_unique<QelFrFMultiComb>(factory, config, list, &limits, onSupport,
                                             &orientations);
  }

  // B straight at the same angle but of length 1, run in a range of parameter 1e-3 long: a
  // thousand times A's speed, and ten times A's turn of its vector per unit length.
  void MakeShortFastB() {
    QelPlane* plane = factory->CreatePlane(QelMathPlane());
    const double uv[4] = {10, 0, 10.5, 0.5 * kRoot3};
    curveB = factory->CreatePNurbs(QelKnotVector::CreateOneArc(1, 2.0, 2.001), false, uv, nullptr,
                                   plane);
    chainB = MakeChain(curveB, 1);
  }

  void RunManager(int order, int priorityA = 0, const int* flags = nullptr,
                  short level = GetKqfVyrLevel()) {
    QelFrFMultiComb* chains[2] = {chainA.get(), chainB.get()};
    const int combs[2] = {1, 1};
    QelCrvParam params[2];
    chainA->GetOneCombExtremity(1, 1, params[0]);
    chainB->GetOneCombExtremity(1, 0, params[1]);
    QelFrFGeoCombCompatibilityManager manager(factory, 2, chains, combs, params,
                                              GetVyrSoftwareConfiguration(level));
    manager.SetOrderOfCompatibility(order);
    if (priorityA) manager.SetPriority(1, priorityA);
    if (flags) manager.SetNoCompatOnComb(flags);
    EXPECT_EQ(manager.Run(), 0);
  }

  // The G1 vector of a one-comb chain at a global parameter.
  static QelMathVector G1(QelFrFMultiComb& chain, double global) {
    int comb = 0;
    QelCrvParam local;
    chain.FromGlobalToLocalParam(global, comb, local, nullptr);
    QelMathVector g1;
    chain.EvalFirstDerivatives(comb, local, nullptr, &g1);
    return g1;
  }
  static QelMathVector Tangent(QelFrFMultiComb& chain, double global) {
    int comb = 0;
    QelCrvParam local;
    chain.FromGlobalToLocalParam(global, comb, local, nullptr);
    QelMathVector tangent;
    chain.EvalFirstDerivatives(comb, local, &tangent, nullptr);
    return tangent;
  }
  // The derivative of G1 along the chain at one of its ends, by second-order one-sided
  // differences.
  static QelMathVector CrossDerivative(QelFrFMultiComb& chain, bool atEnd) {
    const double h = 1e-5 * chain.GetParametricSpace();
    const double g = atEnd ? chain.GetParametricSpace() : 0.0;
    const double step = atEnd ? -h : h;
    return (3.0 * G1(chain, g) - 4.0 * G1(chain, g + step) + G1(chain, g + 2 * step)) *
           (1.0 / (-2.0 * step));
  }

  QelMathVector tiltedNormal;
  QelPLine* curveA = nullptr;
  QelPCurve* curveB = nullptr;
  std::unique_ptr<QelFrFMultiComb> chainA;
  std::unique_ptr<QelFrFMultiComb> chainB;
};

TEST_F(CombCompatibilityTest, OrderOneSwapsTheTangentsAtATrueCorner) {
  MakeChains(false);
  RunManager(1);
  EXPECT_NEAR((G1(*chainA, 10.0) - QelMathVector(-0.5, -0.5 * kRoot3, 0)).Norm(), 0.0, 1e-9);
  EXPECT_NEAR((G1(*chainB, 0.0) - QelMathVector(1, 0, 0)).Norm(), 0.0, 1e-9);
  // The far ends keep their own vectors.
  EXPECT_NEAR((G1(*chainA, 0.0) - QelMathVector(0, -1, 0)).Norm(), 0.0, 1e-9);
}

TEST_F(CombCompatibilityTest, FixedEndsLeaveTheCornerAlone) {
  MakeChains(false);
  const int flags[4] = {1, 0, 0, 1};  // the end of A and the start of B
  RunManager(2, 0, flags);
  EXPECT_NEAR((G1(*chainA, 10.0) - QelMathVector(0, -1, 0)).Norm(), 0.0, 1e-12);
  EXPECT_NEAR((G1(*chainB, 0.0) - QelMathVector(0.5 * kRoot3, -0.5, 0)).Norm(), 0.0, 1e-12);
}

TEST_F(CombCompatibilityTest, OrderTwoSharesOneTwist) {
  for (const auto& [reversedA, unevenB] : {std::pair{false, false}, {true, false}, {false, true}}) {
    MakeChains(reversedA);
    if (unevenB) MakeUnevenB();
    RunManager(2);
    const QelMathVector tA = Tangent(*chainA, 10.0), dA = G1(*chainA, 10.0);
    const QelMathVector tB = Tangent(*chainB, 0.0), dB = G1(*chainB, 0.0);
    const double lambdaA = dB.Dot(tA) / tA.SquareNorm();
    const double lambdaB = tB.Dot(dA) / tB.SquareNorm();
    const QelMathVector twistA = lambdaA * CrossDerivative(*chainA, true);
    const QelMathVector twistB = lambdaB * CrossDerivative(*chainB, false);
    EXPECT_NEAR((twistA - twistB).Norm(), 0.0, 1e-8) << reversedA << unevenB;
    EXPECT_GT(twistA.Norm(), 1e-3) << reversedA;  // the shared twist is not trivially null
  }
}

// The twist is shared whatever the speeds of the two borders' parameters: their cross
// derivatives are compared per unit length, where they lie 1e2 apart in square. Before, as they
// stood they lay 1e8 apart, each side kept its own norm, and the two sides of the corner were
// given different twists.
TEST_F(CombCompatibilityTest, OrderTwoSharesOneTwistAtAnySpeed) {
  for (const short level :
       {GetKqfVyrLevel(), short(QelVyrVersionLevel_Comb_CrossNormsComparedAlongTheirBorders - 1)}) {
    MakeChains(false);
    MakeShortFastB();
    RunManager(2, 0, nullptr, level);
    const QelMathVector tA = Tangent(*chainA, 10.0), dA = G1(*chainA, 10.0);
    const QelMathVector tB = Tangent(*chainB, 0.0), dB = G1(*chainB, 0.0);
    const QelMathVector twistA = dB.Dot(tA) / tA.SquareNorm() * CrossDerivative(*chainA, true);
    const QelMathVector twistB = tB.Dot(dA) / tB.SquareNorm() * CrossDerivative(*chainB, false);
    EXPECT_GT(twistA.Norm(), 1e-3) << level;
    if (level == GetKqfVyrLevel()) {
      EXPECT_NEAR((twistA - twistB).Norm(), 0.0, 1e-7 * twistA.Norm());
    } else {
      EXPECT_GT((twistA - twistB).Norm(), 0.1 * twistA.Norm());
    }
  }
}

TEST_F(CombCompatibilityTest, DominantSideKeepsItsTwist) {
  for (const bool reversedA : {false, true}) {
    MakeChains(reversedA);
    RunManager(1);
    const QelMathVector before = CrossDerivative(*chainA, true);
    const QelMathVector otherBefore = CrossDerivative(*chainB, false);
    RunManager(2, -1);
    EXPECT_NEAR((CrossDerivative(*chainA, true) - before).Norm(), 0.0, 1e-8) << reversedA;
    // The other side took A's twist, so it changed.
    EXPECT_GT((CrossDerivative(*chainB, false) - otherBefore).Norm(), 1e-4) << reversedA;
  }
}

// In normal mode the comb vector is the support normal, and the corner gives both sides the
// normal of the plane of the two tangents.
TEST_F(CombCompatibilityTest, NormalModeSharesTheCornerNormal) {
  MakeChains(false, false, true);
  chainA->SetNormalModeOption(1);
  chainB->SetNormalModeOption(1);
  chainA->UpdateComb();
  chainB->UpdateComb();
  EXPECT_NEAR((G1(*chainB, 0.0) - tiltedNormal).Norm(), 0.0, 1e-9);
  RunManager(1);
  const QelMathVector z(0, 0, 1);
  EXPECT_NEAR((G1(*chainA, 10.0) - z).Norm(), 0.0, 1e-9);
  EXPECT_NEAR((G1(*chainB, 0.0) - z).Norm(), 0.0, 1e-9);
  EXPECT_NEAR((G1(*chainB, 10.0) - tiltedNormal).Norm(), 0.0, 1e-9);  // the far end stays
}

TEST_F(CombCompatibilityTest, OrderThreeGivesTheEndingCombASecondDerivative) {
  MakeChains(false, true);
  RunManager(3);
  EXPECT_NE(chainA->GetOneComb(1)->GetNormG2Law(), nullptr);
  EXPECT_EQ(chainB->GetOneComb(1)->GetNormG2Law(), nullptr);  // side B receives nothing
  int comb = 0;
  QelCrvParam local;
  chainA->FromGlobalToLocalParam(10.0, comb, local, nullptr);
  QelMathVector g2;
  chainA->EvalSecondDerivatives(comb, local, nullptr, nullptr, &g2);
  // A's unit vector at the corner takes the curvature vector of B's arc there: 1/10 towards the
  // arc's centre, (10 - 5 sqrt 3, 5).
  EXPECT_NEAR((g2 - 0.1 * QelMathVector(-0.5 * kRoot3, 0.5, 0)).Norm(), 0.0, 1e-9);
}

// B is straight: A's corner takes no curvature from it.
TEST_F(CombCompatibilityTest, OrderThreeTakesOnlyTheCurvatureAcrossB) {
  MakeChains(false);
  MakeUnevenB();
  RunManager(3);
  int comb = 0;
  QelCrvParam local;
  chainA->FromGlobalToLocalParam(10.0, comb, local, nullptr);
  QelMathVector g2;
  chainA->EvalSecondDerivatives(comb, local, nullptr, nullptr, &g2);
  EXPECT_LT(g2.Norm(), 1e-9);
}

// B collapses to the corner point: a point comb, with no tangent to take a second derivative
// or a projection factor from.
TEST_F(CombCompatibilityTest, HigherOrdersSkipACornerOnAPointComb) {
  MakeChains(false);
  const QelCrvParam corner = curveB->GetLimits().GetLow();
  const QelCrvLimits collapsed(corner, corner);
  int onSupport[1] = {1};
  const QelRawCollint orientations{1};
  const QelCurve* list[1] = {curveB};
  chainB = std::make_unique<QelFrFMultiComb>(factory, config, list, &collapsed, onSupport,
                                             &orientations);
  ASSERT_TRUE(chainB->GetOneComb(1)->IsATypeOf(QelPointComb));
  RunManager(3);
  EXPECT_EQ(chainA->GetOneComb(1)->GetNormG2Law(), nullptr);
  EXPECT_TRUE(std::isfinite(G1(*chainA, 10.0).Norm()));
  // Nor does the corner have a common twist, even with directions on B that lean along A: B's
  // tangent gives no projection factor.
  QelFrFMultiComb* chains[2] = {chainA.get(), chainB.get()};
  const int combs[2] = {1, 1};
  QelCrvParam params[2], far;
  chainA->GetOneCombExtremity(1, 1, params[0]);
  chainB->GetOneCombExtremity(1, 0, params[1]);
  chainB->GetOneCombExtremity(1, 1, far);
  chainB->SetDirection(1, params[1], QelMathVector(1, 1, 0), -1);
  chainB->SetDirection(1, far, QelMathVector(-1, 1, 0), -1);
  chainB->UpdateComb();
  QelFrFGeoCombCompatibilityManager manager(factory, 2, chains, combs, params, config);
  QelMathVector common(1, 2, 3);
  EXPECT_EQ(manager.GetCrossDerivative(common), 1);
  EXPECT_EQ(common.Norm(), 0.0);
}

}  // namespace
}  // namespace galvorn
