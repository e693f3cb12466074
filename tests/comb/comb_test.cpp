/*
 * Checks the cross-boundary vectors that a comb builds along a curve on a surface: G1, its
 * derivative along the curve, and G2, together with the surface normal and the moving frame
 * beneath them. The fixture lays a parallel on a tilted sphere, where the curvature is known in
 * closed form. The tests attach laws for direction, deformation and norm, evaluate the comb, and
 * compare with exact values, with central differences or with the laws themselves, recovered from
 * the vectors. Other tests cover refused input, null vectors, the sharing of laws between combs,
 * defaults, sampling and the dump text.
 */
#include "galvorn/comb/comb.h"

#include <cmath>
#include <functional>
#include <numbers>

#include "galvorn/comb/extruded_comb.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/point.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

constexpr double kRadius = 10.0;
constexpr double kLatitude = std::numbers::pi / 6;

// The comb's protected operations, reached by the tests.
class OpenComb : public QelFrFComb {
 public:
  using QelFrFComb::ComputeDeformDataFromDir;
  using QelFrFComb::ComputeFirstDerivDeformDataFromDir;
  using QelFrFComb::Dump;
  using QelFrFComb::EvalLocalCoordSystem;
  using QelFrFComb::QelFrFComb;
};

// Opens the extruded comb in the same way, so that its frame evaluation can be run beside that of
// the transversal comb on the same degenerate support.
class OpenExtrudedComb : public QelFrFExtrudedComb {
 public:
  using QelFrFExtrudedComb::EvalLocalCoordSystem;
  using QelFrFExtrudedComb::QelFrFExtrudedComb;
};

// The 30-degree parallel of a sphere of radius 10 in a tilted frame away from the origin, run
// over longitudes 0.4 to 2.5.
class CombTest : public GeometryTest {
 protected:
  CombTest() {
    sphere = factory->CreateSphere(sample_surfaces::Frame(), kRadius, 0.0, 6.0, -1.2, 1.3);
    // The sphere takes its limits as angles, but its surface parameters are angle times radius.
    // Longitudes 0.4 to 2.5 become 4 to 25 and the latitude pi/6 becomes about 5.24; all of them
    // lie inside the limits 0 to 6 and -1.2 to 1.3 radians given above.
    parallel = factory->CreatePLine(QelSurParam(0.4 * kRadius, kLatitude * kRadius),
                                    QelSurParam(2.5 * kRadius, kLatitude * kRadius), sphere);
    // The curve's own limits are read back rather than assumed. Laws, sample parameters and
    // expected slopes are all expressed through t0 and t1, so the tests do not depend on how the
    // line is parametrized.
    parallel->GetLimits(limits);
    t0 = limits.GetLow().GetParam();
    t1 = limits.GetHigh().GetParam();
  }

  // Vector from the sphere's centre to the comb's point. On the sphere it has length 10 and is
  // parallel to the normal, which makes it the reference for both tangency and curvature.
  QelMathVector Radial(const QelFrFComb& comb, double t) const {
    QelMathPoint point;
    comb.EvalPoint(QelCrvParam(t), point);
    return point - sample_surfaces::Frame().GetOrigin();
  }

  // The law that runs from one value to the other over the parallel.
  QelLaw* Linear(double start, double end) const {
    return factory->CreateLinearLaw(t0, start, t1, end);
  }
  // Position of t in the limits, 0 at t0 and 1 at t1. A law Linear(a, b) therefore has the value a
  // + (b - a) * Ratio(t) and the slope (b - a) / (t1 - t0).
  double Ratio(double t) const { return (t - t0) / (t1 - t0); }

  QelSphere* sphere = nullptr;
  QelPLine* parallel = nullptr;
  QelCrvLimits limits;
  double t0 = 0.0;
  double t1 = 0.0;
};

TEST_F(CombTest, G1IsAcrossTheParallelAndG2FollowsTheSphereCurvature) {
  // Both orientations must pass the same checks: reversing G1 leaves its length, its right angles
  // and the G2 that follows the curvature unchanged, since G1 enters that G2 squared.
  for (const int orientation : {1, -1}) {
    OpenComb comb(factory, parallel);
    comb.SetSoftwareConfiguration(config);
    comb.SetOrientation(orientation);
    comb.SetNormG1Law(factory->CreateConstantLaw(t0, t1, 2.0));
    EXPECT_EQ(comb.GetPCurve(), parallel);
    EXPECT_EQ(comb.GetSurface(), sphere);
    for (const double ratio : {0.0, 0.3, 0.85}) {
      const double t = t0 + ratio * (t1 - t0);
      QelMathVector d1, g1, g2;
      ASSERT_EQ(comb.EvalFirstDerivatives(t, &d1, &g1), 0);
      comb.EvalSecondDerivatives(t, nullptr, nullptr, &g2);
      const QelMathVector radial = Radial(comb, t);
      EXPECT_NEAR(g1.Norm(), 2.0, 1e-9);
      EXPECT_NEAR(g1.Dot(radial), 0.0, 1e-9);
      EXPECT_NEAR(g1.Dot(d1.Normalized()), 0.0, 1e-9);
      // A sphere of radius 10 has curvature 0.1 in every direction. With |G1| = 2, G2 has length
      // 0.1 * 2 * 2 = 0.4 and points to the centre; radial has length 10, hence the factor 0.04.
      EXPECT_NEAR((g2 + 0.04 * radial).Norm(), 0.0, 1e-9) << t;

      // The curvature vector belongs to the direction alone, so the length 2 of g1 must not enter:
      // its length is 0.1, which is 0.01 times radial.
      QelMathVector curvature;
      comb.EvalCurvatureInOneDirection(t, g1, curvature);
      EXPECT_NEAR((curvature + 0.01 * radial).Norm(), 0.0, 1e-9);
    }
  }

  // Without a software configuration G2 comes out null even on a curved support, which is why the
  // tests that need a G2 set one. The starting value (1, 1, 1) shows that the result is really
  // written.
  OpenComb oldest(factory, parallel);
  QelMathVector g2(1, 1, 1);
  oldest.EvalSecondDerivatives(0.5 * (t0 + t1), nullptr, nullptr, &g2);
  EXPECT_EQ(g2.Norm(), 0.0);
}

TEST_F(CombTest, DerivativesMatchCentralDifferences) {
  for (const int orientation : {1, -1}) {
    for (const bool normalMode : {false, true}) {
      OpenComb comb(factory, parallel);
      comb.SetSoftwareConfiguration(config);
      comb.SetOrientation(orientation);
      comb.SetNormalMode(normalMode ? 2 : 0);
      // All three laws vary, so the derivative of G1 gets a share from each of them as well as
      // from the turning of the frame. Constant laws would leave mistakes in the law terms unseen.
      comb.SetDirectionLaw(Linear(0.3, 0.4));
      comb.SetDeformationLaw(Linear(0.2, 0.15));
      comb.SetNormG1Law(Linear(2.0, 3.0));
      // The step follows the length of the limits. The ratios 0.2 and 0.7 keep t - h and t + h
      // inside them.
      const double h = 1e-5 * (t1 - t0);
      for (const double ratio : {0.2, 0.7}) {
        const double t = t0 + ratio * (t1 - t0);
        QelMathVector below, above, derivative;
        comb.EvalFirstDerivatives(t - h, nullptr, &below);
        comb.EvalFirstDerivatives(t + h, nullptr, &above);
        comb.EvalSecondDerivatives(t, nullptr, &derivative, nullptr);
        EXPECT_NEAR((derivative - (above - below) * (0.5 / h)).Norm(), 0.0, 1e-6)
            << orientation << normalMode << t;

        QelMathDirection normalBelow, normalAbove;
        ASSERT_EQ(comb.EvalNormal(QelCrvParam(t - h), normalBelow), 0);
        ASSERT_EQ(comb.EvalNormal(QelCrvParam(t + h), normalAbove), 0);
        QelMathVector along;
        ASSERT_EQ(comb.EvalNormalDerivative(QelCrvParam(t), &along, nullptr), 0);
        // The terms are added, not subtracted: EvalNormalDerivative differentiates the normal
        // opposite to the one EvalNormal returns, so the two must cancel.
        EXPECT_NEAR((along + (normalAbove - normalBelow) * (0.5 / h)).Norm(), 0.0, 1e-6);
      }
    }
  }
}

TEST_F(CombTest, NormalDerivativeAcrossIsThatOfTheDescribedSurface) {
  // The surface C(t) + s G1 + s^2/2 G2 has the unit normal n(t, s) = D x G / |D x G|; its s
  // derivative at s = 0 is taken by differences of that formula.
  OpenComb comb(factory, parallel);
  comb.SetSoftwareConfiguration(config);
  comb.SetDirectionLaw(Linear(0.3, 0.4));
  comb.SetNormG1Law(Linear(2.0, 3.0));
  comb.SetNormG2Law(Linear(0.5, 0.7), Linear(-0.3, -0.2), nullptr);
  const double t = t0 + 0.4 * (t1 - t0);
  QelMathVector d1, g1, d2, dg, g2;
  comb.EvalFirstDerivatives(t, &d1, &g1);
  comb.EvalSecondDerivatives(t, &d2, &dg, &g2);
  // D is the t derivative of the described surface with its s^2/2 term left out. That term has a
  // zero s derivative at s = 0, so it cannot change the result being compared.
  const auto normalAt = [&](double s) { return (d1 + s * dg).Cross(g1 + s * g2).Normalized(); };
  const double h = 1e-6;
  QelMathVector across;
  ASSERT_EQ(comb.EvalNormalDerivative(QelCrvParam(t), nullptr, &across), 0);
  EXPECT_NEAR((across - (normalAt(h) - normalAt(-h)) * (0.5 / h)).Norm(), 0.0, 1e-6);
}

// A zero norm law gives G1 no direction. Evaluation reports this with the return value 2 instead
// of raising, and G2 stays null although its own law asks for 0.7.
TEST_F(CombTest, NullG1VectorGivesANullG2) {
  OpenComb comb(factory, parallel);
  comb.SetSoftwareConfiguration(config);
  comb.SetNormG1Law(factory->CreateConstantLaw(t0, t1, 0.0));
  comb.SetNormG2Law(factory->CreateConstantLaw(t0, t1, 0.7), nullptr, nullptr);
  QelMathVector g1, g2;
  EXPECT_EQ(comb.EvalFirstDerivatives(0.5 * (t0 + t1), nullptr, &g1), 2);
  comb.EvalSecondDerivatives(0.5 * (t0 + t1), nullptr, nullptr, &g2);
  EXPECT_EQ(g2.Norm(), 0.0);
  QelMathVector along(1, 1, 1), across(1, 1, 1);
  EXPECT_EQ(comb.EvalNormalDerivative(QelCrvParam(t0), &along, &across), 2);
  // When 2 is returned, the caller's vector keeps what it held before the call.
  EXPECT_EQ(along, QelMathVector(1, 1, 1));
}

// On a plane with a straight line the frame is constant, so its derivatives must vanish. Normal
// mode exchanges the first and third axes as they are, without a change of sign, hence the exact
// comparisons.
TEST_F(CombTest, FrameSwapsItsAxesInNormalMode) {
  QelPlane* plane = sample_surfaces::Plane(*factory);
  QelPLine* line = factory->CreatePLine(QelSurParam(-3, 2), QelSurParam(11, 7), plane);
  OpenComb comb(factory, line);
  double f1[3], tangent[3], f3[3], df1[3], dTangent[3], df3[3];
  double g1[3], dTangentMode[3], g3[3], dg1[3], dg3[3], tangentMode[3];
  std::unique_ptr<QelError> error;
  comb.EvalLocalCoordSystem(error, 0.4, f1, tangent, f3, df1, dTangent, df3);
  ASSERT_FALSE(error);
  comb.SetNormalMode(1);
  comb.EvalLocalCoordSystem(error, 0.4, g1, tangentMode, g3, dg1, dTangentMode, dg3);
  ASSERT_FALSE(error);
  const QelMathVector normal = sample_surfaces::Frame().GetThirdDirection().Normalized();
  const QelMathVector t(tangent);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g1[i], f3[i]);
    EXPECT_EQ(g3[i], f1[i]);
    EXPECT_NEAR(df1[i], 0.0, 1e-12);
    EXPECT_NEAR(dTangent[i], 0.0, 1e-12);
  }
  // The third axis may lie on either side of the plane, so only its alignment is checked. The next
  // check then fixes the handedness: the first axis is the tangent crossed with the third.
  EXPECT_NEAR(std::fabs(QelMathVector(f3).Dot(normal)), 1.0, 1e-12);
  EXPECT_NEAR((QelMathVector(f1) - t.Cross(QelMathVector(f3))).Norm(), 0.0, 1e-12);
}

// On S(u, v) = O + (u + 2v, 0, 0) the partial derivatives are parallel everywhere: there is no
// support normal, with or without its derivative.
TEST_F(CombTest, SupportWithoutNormalIsRefusedByEveryKind) {
  const QelKnotVector knots = QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1);
  QelMathGridOfPoints poles(2, 2);
  // The poles have x = 4, 6, 5 and 7 and share y and z, so the bilinear patch is exactly a segment
  // of a line: its partial derivatives are (1, 0, 0) and (2, 0, 0) and their cross product is
  // null.
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) poles(i, j) = QelMathPoint(4 + i + 2.0 * j, -1, 2);
  }
  QelNurbsSurface* flat = factory->CreateNurbsSurface(knots, knots, false, poles);
  QelPLine* line = factory->CreatePLine(QelSurParam(0.1, 0.2), QelSurParam(0.8, 0.3), flat);
  OpenComb transversal(factory, line);
  OpenExtrudedComb extruded(factory, line, nullptr, 1);
  // The public evaluations can go through the base reference, but EvalLocalCoordSystem is opened
  // only in the two derived test classes, so each entry carries a lambda that calls it on the
  // concrete type.
  const struct {
    const char* kind;
    const QelFrFComb& comb;
    std::function<void(std::unique_ptr<QelError>&, double*)> frame;
  } kinds[] = {
      {"transversal", transversal,
       [&](std::unique_ptr<QelError>& error, double* derivative) {
         double f1[3], t[3], f3[3], dT[3], df3[3];
         transversal.EvalLocalCoordSystem(error, 0.5, f1, t, f3, derivative, dT, df3);
       }},
      {"extruded", extruded,
       [&](std::unique_ptr<QelError>& error, double* derivative) {
         double f1[3], t[3], f3[3], dT[3], df3[3];
         extruded.EvalLocalCoordSystem(error, 0.5, f1, t, f3, derivative, dT, df3);
       }},
  };
  for (const auto& kind : kinds) {
    for (const bool withDerivatives : {false, true}) {
      std::unique_ptr<QelError> error;
      double df1[3];
      // Just the pointer for the first axis derivative switches between null and given; the
      // lambdas pass the other two derivative arrays in both runs.
      kind.frame(error, withDerivatives ? df1 : nullptr);
      ASSERT_TRUE(error) << kind.kind << withDerivatives;
      EXPECT_TRUE(error->IsAKindOf("QelFrFOpeInputError"));
      EXPECT_EQ(error->GetId(), 0x20008u);
    }
    // The same missing normal reaches the caller in three ways: as an error object from the frame,
    // as a QelGeoOpInError from the first derivatives, and as a QelFrFOpeInputError from the
    // second derivatives. Callers have to handle each one.
    try {
      QelMathVector g1;
      kind.comb.EvalFirstDerivatives(0.5, nullptr, &g1);
      ADD_FAILURE() << kind.kind << ": a G1 vector without support normal";
    } catch (const QelGeoOpInError& error) {
      EXPECT_STREQ(error.GetMsgId(), "GeoOpInLoftInvalidTangency_ERR_3003");
    }
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] {
      QelMathVector derivative;
      kind.comb.EvalSecondDerivatives(0.5, nullptr, &derivative, nullptr);
    })) << kind.kind;
  }
}

TEST_F(CombTest, LawsAreSharedUntilTheirLastHolderLetsGo) {
  QelLaw* law = factory->CreateConstantLaw(t0, t1, 3.0);
  {
    OpenComb first(factory, parallel);
    first.SetNormG1Law(law);
    // Setting the same law again must leave one hold, not two or none. A surplus hold would keep
    // the law alive at the end, and a release before the new hold could destroy it here.
    first.SetNormG1Law(law);
    {
      OpenComb second(factory, parallel);
      second.SetNormG1Law(law);
    }
    EXPECT_TRUE(IsValidGeometricObject(law));
    QelMathVector g1;
    first.EvalFirstDerivatives(t0, nullptr, &g1);
    EXPECT_NEAR(g1.Norm(), 3.0, 1e-12);
    first.ResetLaws();
    EXPECT_EQ(first.GetNormG1Law(), nullptr);
  }
  // The check comes after first has been destroyed as well, so it proves that no hold is left
  // over, not whether ResetLaws or the destructor dropped the last one.
  EXPECT_FALSE(IsValidGeometricObject(law));
}

TEST_F(CombTest, NewCombDefaults) {
  OpenComb comb(factory, parallel);
  QelCrvLimits own;
  comb.GetLimits(own);
  EXPECT_EQ(own.GetLow().GetParam(), t0);
  EXPECT_EQ(own.GetHigh().GetParam(), t1);
  EXPECT_EQ(comb.GetOrientation(), 1);
  EXPECT_EQ(comb.GetCurveOrientation(), 1);
  EXPECT_FALSE(comb.GetNormalMode());
  EXPECT_EQ(comb.GetRatio(), 1.0);
  EXPECT_TRUE(comb.IsATypeOf(QelTransversalComb));
  for (const QelTypeOfComb other : {Qel3DComb, Qel3DMixComb, QelPointComb, QelExtrudedComb}) {
    EXPECT_FALSE(comb.IsATypeOf(other));
  }
  // The preset 7 shows that this query leaves its argument alone for a transversal comb, so a
  // caller has to initialize it.
  unsigned char general = 7;
  comb.GetEvalOnGeneralComb(general);
  EXPECT_EQ(general, 7);
}

TEST_F(CombTest, LawValuesAndDerivativesAreRecoveredFromTheCombsOwnVectors) {
  for (const int orientation : {1, -1}) {
    OpenComb comb(factory, parallel);
    comb.SetSoftwareConfiguration(config);
    comb.SetOrientation(orientation);
    comb.SetDirectionLaw(Linear(0.3, 0.4));
    comb.SetDeformationLaw(Linear(0.2, 0.15));
    comb.SetNormG1Law(Linear(2.0, 3.0));
    for (const double ratio : {0.1, 0.6}) {
      const double t = t0 + ratio * (t1 - t0);
      QelMathVector g1, dg1;
      comb.EvalFirstDerivatives(t, nullptr, &g1);
      comb.EvalSecondDerivatives(t, nullptr, &dg1, nullptr);
      std::unique_ptr<QelError> error;
      double m = 0.0, a = 0.0, b = 0.0;
      // Inverse of the evaluation: the vector is split back into norm m, direction angle a and
      // deformation angle b. At ratio 0.6 the laws give m = 2.6, a = 0.36 and b = 0.17.
      // Orientation must be undone too, or the reversed comb would yield other angles.
      comb.ComputeDeformDataFromDir(error, QelCrvParam(t), g1, m, a, b);
      ASSERT_FALSE(error);
      EXPECT_NEAR(a, 0.3 + 0.1 * Ratio(t), 1e-9);
      EXPECT_NEAR(b, 0.2 - 0.05 * Ratio(t), 1e-9);
      EXPECT_NEAR(m, 2.0 + Ratio(t), 1e-9);

      double dm = 0.0, da = 0.0, db = 0.0;
      QelMathVector residual(1, 1, 1);
      comb.ComputeFirstDerivDeformDataFromDir(QelCrvParam(t), dg1, dm, da, db, residual);
      // The derivatives are taken in t, so multiplying by t1 - t0 gives the total change of each
      // linear law: 0.1, -0.05 and 1. Since dg1 comes from the comb itself, nothing is left
      // unexplained and the residual is exactly null.
      EXPECT_NEAR(da * (t1 - t0), 0.1, 1e-9);
      EXPECT_NEAR(db * (t1 - t0), -0.05, 1e-9);
      EXPECT_NEAR(dm * (t1 - t0), 1.0, 1e-9);
      EXPECT_EQ(residual.Norm(), 0.0);
    }
  }
}

// Angle a turns from the first axis towards the tangent and b lifts towards the third axis, both
// after the orientation has been applied. A target opposite to the first axis, or along the third
// where a has no meaning, gives an error.
TEST_F(CombTest, TargetsAgainstTheFirstAxisOrAlongTheThirdAreRefused) {
  OpenComb comb(factory, parallel);
  comb.SetOrientation(-1);
  const double t = t0 + 0.3 * (t1 - t0);
  double f1[3], tangent[3], f3[3];
  std::unique_ptr<QelError> error;
  comb.EvalLocalCoordSystem(error, t, f1, tangent, f3, nullptr, nullptr, nullptr);
  const QelMathVector F1(f1), T(tangent), F3(f3);
  const double o = -1.0;
  // In the refused cases m still receives the target's length, while a and b keep the 9 they held
  // before the call. The last target points against the oriented first axis, yet it is accepted
  // because its length counts as null.
  struct Case {
    QelMathVector target;
    bool refused;
    double m, a, b;
  } cases[] = {
      {2 * o * F1, false, 2.0, 0.0, 0.0},
      {o * T, false, 1.0, std::numbers::pi / 2, 0.0},
      {o * (F1 + F3), false, std::sqrt(2.0), 0.0, std::numbers::pi / 4},
      {-o * F1, true, 1.0, 9.0, 9.0},
      {3 * o * F3, true, 3.0, 9.0, 9.0},
      {1e-20 * F1, false, 0.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    double m = 9.0, a = 9.0, b = 9.0;
    // The error pointer is shared by all cases. The null target follows two refused ones, so it
    // passes only if the call clears an error left by an earlier call.
    comb.ComputeDeformDataFromDir(error, QelCrvParam(t), c.target, m, a, b);
    EXPECT_EQ(error != nullptr, c.refused);
    if (error) {
      EXPECT_EQ(error->GetId(), 0x20008u);
    }
    EXPECT_NEAR(m, c.m, 1e-12);
    EXPECT_NEAR(a, c.a, 1e-12);
    EXPECT_NEAR(b, c.b, 1e-12);
  }
}

// With m = 0, changing a or b does not move G1, so their derivatives cannot be solved from the
// wanted vector. The laws' own slopes are returned instead: 0.2 over the limits for a, and 0 for
// b, which has no law.
TEST_F(CombTest, SingularCrossSystemGivesTheLawsOwnDerivativesAndAResidual) {
  OpenComb comb(factory, parallel);
  comb.SetNormG1Law(factory->CreateConstantLaw(t0, t1, 0.0));
  comb.SetDirectionLaw(Linear(0.1, 0.3));
  const QelMathVector wanted(0.3, -0.2, 0.5);
  double dm = 9.0, da = 9.0, db = 9.0;
  QelMathVector residual;
  const double t = t0 + 0.5 * (t1 - t0);
  comb.ComputeFirstDerivDeformDataFromDir(QelCrvParam(t), wanted, dm, da, db, residual);
  EXPECT_EQ(dm, 0.0);
  EXPECT_NEAR(da * (t1 - t0), 0.2, 1e-12);
  EXPECT_EQ(db, 0.0);
  // With m = 0 the frame adds nothing and G changes only through m', which is 0 here.
  EXPECT_NEAR((residual - wanted).Norm(), 0.0, 1e-12);
}

TEST_F(CombTest, AngularDeviationAndLengths) {
  OpenComb comb(factory, parallel);
  const double floor = factory->GetTolerance()->GetZeroRatio();
  comb.SetDirectionLaw(Linear(0.4, 0.4));
  // A direction law alone turns G1 within the tangent plane, so the deviation is zero and the
  // tolerance's zero ratio is returned as a lower bound.
  EXPECT_EQ(comb.GetAngularDeviation(), floor);
  comb.SetDirectionLaw(nullptr);
  comb.SetDeformationLaw(factory->CreateConstantLaw(t0, t1, -0.25));
  // The deformation is negative, but the deviation is reported as a magnitude.
  EXPECT_NEAR(comb.GetAngularDeviation(), 0.25, 1e-12);
  // tan of the deviation = tan b / cos a, largest at the last sample of a rising angle a, one
  // hundredth before the end.
  comb.SetDirectionLaw(Linear(0.5, 0.9));
  // At the last sample a = 0.5 + 0.4 * 0.99 = 0.896, which gives a deviation of about 0.388,
  // clearly more than the 0.25 of the deformation alone.
  EXPECT_NEAR(comb.GetAngularDeviation(), std::atan(std::tan(0.25) / std::cos(0.5 + 0.4 * 0.99)),
              1e-12);
  const QelCrvLimits tiny(t0, t0 + 1e-12);
  // Limits of almost no length give the lower bound, even though the laws at t0 describe a real
  // deviation.
  EXPECT_EQ(comb.GetAngularDeviation(&tiny), floor);
  // A part of the limits is sampled in proportion, at least 4 times: the last sample of half the
  // limits is at 0.49 of them, that of a fiftieth at 0.015.
  for (const auto& [part, last] : {std::pair{0.5, 0.49}, std::pair{0.02, 0.015}}) {
    // Half the limits get 50 steps of 0.01, so the last sample is at 0.49. A fiftieth would get 2,
    // is raised to 4 steps of 0.005, and ends at 0.015.
    const QelCrvLimits range(t0, t0 + part * (t1 - t0));
    EXPECT_NEAR(comb.GetAngularDeviation(&range),
                std::atan(std::tan(0.25) / std::cos(0.5 + 0.4 * last)), 1e-12)
        << part;
  }

  double low = 0.0, high = 0.0;
  // Without a norm law the comb has unit length, so both bounds are exactly 1.
  comb.GetMinMaxCombLength(low, high);
  EXPECT_EQ(low, 1.0);
  EXPECT_EQ(high, 1.0);
  // A falling law checks that the bounds are ordered by value and not by position along the curve.
  comb.SetNormG1Law(Linear(3.0, 2.0));
  comb.GetMinMaxCombLength(low, high);
  EXPECT_NEAR(low, 2.0, 1e-12);
  EXPECT_NEAR(high, 3.0, 1e-12);
}

TEST_F(CombTest, DumpNamesTheMissingLaws) {
  OpenComb comb(factory, parallel);
  comb.SetNormG1Law(factory->CreateConstantLaw(t0, t1, 2.0));
  // The capture has to exist before Dump runs, since the text is read back from it. The searches
  // pin single fragments, so other dump lines may change, but these French texts must stay as they
  // are, spaces and line ends included.
  QelTraceCapture capture;
  comb.Dump();
  const std::string text = capture.GetText();
  EXPECT_NE(text.find("  Il n'a pas de loi de direction.\n"), std::string::npos);
  EXPECT_NE(text.find("  Il n'a pas de loi de deformation.\n"), std::string::npos);
  EXPECT_NE(text.find("  Il a une de loi de norme.\n   Debut -> Point = 2"), std::string::npos);
  EXPECT_NE(text.find(" et du peigne : 1\n"), std::string::npos);
}

}  // namespace
}  // namespace galvorn
