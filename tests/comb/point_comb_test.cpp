/*
 * Builds combs that fan out from one fixed point between two given directions, and checks what
 * they evaluate and print. The expected frame follows from the end directions alone: their cross
 * product gives the third axis, and the tangent is zero because the point does not move.
 */
#include "galvorn/comb/point_comb.h"

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// The using declarations let the tests call Dump and EvalLocalCoordSystem directly and take over
// the base constructors; no behaviour is added.
class OpenPointComb : public QelFrFPointComb {
 public:
  using QelFrFPointComb::Dump;
  using QelFrFPointComb::EvalLocalCoordSystem;
  using QelFrFPointComb::QelFrFPointComb;
};

class PointCombTest : public GeometryTest {
 protected:
  std::unique_ptr<OpenPointComb> MakeComb(const QelMathPoint& first,
                                          const QelMathPoint& last) const {
    QelMathSetOfPointsND params(1);
    params.AddPoint(0.0);
    params.AddPoint(1.0);
    QelMathSetOfPointsND directions(3);
    // The directions pair with the parameters in order: first at 0, last at 1.
    directions.AddPoint(first);
    directions.AddPoint(last);
    auto comb =
        std::make_unique<OpenPointComb>(factory, QelMathPoint(1, 2, 3), &params, &directions);
    comb->SetSoftwareConfiguration(config);
    return comb;
  }
};

TEST_F(PointCombTest, FanOfDirectionsAtOnePoint) {
  for (const bool normalMode : {false, true}) {
    auto comb = MakeComb({1, 0, 0}, {0, 1, 0});
    comb->SetNormalMode(normalMode);
    double point[3] = {};
    comb->GetPoint(point);
    EXPECT_EQ(QelMathPoint(point[0], point[1], point[2]), QelMathPoint(1, 2, 3));
    for (const double t : {0.0, 0.4, 1.0}) {
      // d1 starts away from zero, so a zero norm afterwards shows that EvalDerivComb wrote it.
      double p[3] = {}, g1[3] = {}, d1[3] = {9, 9, 9};
      comb->EvalComb(t, p, g1);
      comb->EvalDerivComb(t, d1, nullptr);
      EXPECT_EQ(QelMathVector(p), QelMathVector(1, 2, 3));
      EXPECT_EQ(QelMathVector(d1).Norm(), 0.0);
      double f1[3], tangent[3], f3[3];
      std::unique_ptr<QelError> error;
      comb->EvalLocalCoordSystem(error, t, f1, tangent, f3, nullptr, nullptr, nullptr);
      // (1, 0, 0) x (0, 1, 0) = (0, 0, 1), the same all along the fan.
      EXPECT_EQ(QelMathVector(f3), QelMathVector(0, 0, 1));
      EXPECT_EQ(QelMathVector(tangent).Norm(), 0.0);
      EXPECT_NEAR((QelMathVector(f1) - QelMathVector(g1)).Norm(), 0.0, 1e-15);
    }
    QelMathVector g1;
    comb->EvalFirstDerivatives(0.0, nullptr, &g1);
    EXPECT_NEAR((g1 - QelMathVector(1, 0, 0)).Norm(), 0.0, 1e-9);
    comb->EvalFirstDerivatives(1.0, nullptr, &g1);
    EXPECT_NEAR((g1 - QelMathVector(0, 1, 0)).Norm(), 0.0, 1e-9);
    EXPECT_EQ(comb->GetNormalMode(), normalMode);
  }
}

TEST_F(PointCombTest, ParallelEndDirectionsGiveNoThirdAxis) {
  // Opposite directions span no plane: (1, 0, 0) x (-2, 0, 0) is zero, and the axis must come back
  // as that zero vector.
  auto comb = MakeComb({1, 0, 0}, {-2, 0, 0});
  double f1[3], tangent[3], f3[3];
  std::unique_ptr<QelError> error;
  comb->EvalLocalCoordSystem(error, 0.5, f1, tangent, f3, nullptr, nullptr, nullptr);
  EXPECT_EQ(QelMathVector(f3).Norm(), 0.0);
  EXPECT_TRUE(comb->IsATypeOf(QelPointComb));
  EXPECT_FALSE(comb->IsATypeOf(Qel3DComb));
  EXPECT_FALSE(comb->IsATypeOf(QelTransversalComb));
}

TEST_F(PointCombTest, DumpGivesThePointTheLawsAndTheDirectionsInOrder) {
  auto comb = MakeComb({1, 0, 0}, {0, 1, 0});
  // The comb's orientation is made to differ from the curve's, so that swapping the two in the
  // printed line would show.
  comb->SetOrientation(-1);
  QelTraceCapture capture;
  comb->Dump();
  const std::string text = capture.GetText();
  size_t position = 0;
  for (const char* line :
       {"     Dump  d'un QelFrFPointComb.\n", "  Dont le point est : ( 1 , 2 , 3 )\n",
        "  Il est defini avec comme limites : (0 , 1)\n", "  Il n'a pas de loi de direction.\n",
        "  Il n'a pas de loi de norme.\n", "  Orientation de la courbe : 1 et du peigne : -1\n",
        "  Deformation angulaire max : ", "  Est-il normalise : 1\n",
        "  Il est defini par : 2 directions.\n"}) {
    // Each search starts where the previous line was found, which checks order as well as
    // presence; other text may stand between.
    position = text.find(line, position);
    ASSERT_NE(position, std::string::npos) << line << text;
  }
}

}  // namespace
}  // namespace galvorn
