#include "galvorn/comb/multi_comb.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "galvorn/comb/comb.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/stream/configuration.h"
#include "support/curve_families.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

// Two collinear segments along x, of lengths 10 and 6, on planes that meet along it: the first
// through y, the second turned by `angle` about x. The second runs against the chain, from its
// far end to the joint.
class MultiCombTest : public GeometryTest {
 protected:
  void MakeCurves(double angle) {
    const QelMathPoint start(1, 2, 3), joint(11, 2, 3);
    const QelMathVector x(1, 0, 0);
    secondNormal = QelMathVector(0, -std::sin(angle), std::cos(angle));
    first = factory->CreatePlane(QelMathPlane(start, x, QelMathVector(0, 1, 0)));
    second = factory->CreatePlane(
        QelMathPlane(joint, x, QelMathVector(0, std::cos(angle), std::sin(angle))));
    curves[0] = factory->CreatePLine(QelSurParam(0, 0), QelSurParam(10, 0), first);
    curves[1] = factory->CreatePLine(QelSurParam(6, 0), QelSurParam(0, 0), second);
    for (int i = 0; i < 2; ++i) limits[i] = curves[i]->GetLimits();
  }

  std::unique_ptr<QelFrFMultiComb> MakeChain(double angle = 10 * kDegree) {
    MakeCurves(angle);
    int onSupport[2] = {1, 1};
    const QelRawCollint orientations{1, -1};
    const QelCurve* list[2] = {curves[0], curves[1]};
    return std::make_unique<QelFrFMultiComb>(factory, config, list, limits, onSupport,
                                             &orientations);
  }

  // The parameter of comb i's curve at that ratio of its limits.
  QelCrvParam At(int comb, double ratio) const { return QelCrvParam(ratio, limits[comb - 1]); }

  static QelMathVector G1(QelFrFMultiComb& chain, int comb, const QelCrvParam& param) {
    QelMathVector g1;
    chain.EvalFirstDerivatives(comb, param, nullptr, &g1);
    return g1;
  }

  QelPlane* first = nullptr;
  QelPlane* second = nullptr;
  QelMathVector secondNormal;
  QelPLine* curves[2] = {};
  QelCrvLimits limits[2];
};

TEST_F(MultiCombTest, JointTakesTheBisectorAndCombsStayInTheirPlanes) {
  auto chain = MakeChain();
  chain->UpdateComb();
  // The second curve runs against the first, so its comb was turned to the first one's side.
  EXPECT_EQ(chain->GetOneComb(2)->GetOrientation(), -1);
  const QelMathVector f1(0, -1, 0), f2(0, -std::cos(10 * kDegree), -std::sin(10 * kDegree));
  const QelMathVector bisector = (f1 + f2).Normalized() * std::cos(5 * kDegree);
  EXPECT_NEAR((G1(*chain, 1, At(1, 1.0)) - bisector).Norm(), 0.0, 1e-9);
  EXPECT_NEAR((G1(*chain, 2, At(2, 1.0)) - bisector).Norm(), 0.0, 1e-9);
  for (const double ratio : {0.2, 0.35, 0.5, 0.71, 0.8}) {
    EXPECT_NEAR(G1(*chain, 1, At(1, ratio)).GetZ(), 0.0, 1e-9) << ratio;
    EXPECT_NEAR(G1(*chain, 2, At(2, ratio)).Dot(secondNormal), 0.0, 1e-9) << ratio;
  }
  // The chain ends keep the combs' own vectors.
  EXPECT_NEAR((G1(*chain, 1, At(1, 0.0)) - f1).Norm(), 0.0, 1e-9);
  EXPECT_NEAR((G1(*chain, 2, At(2, 0.0)) - f2).Norm(), 0.0, 1e-9);
}

TEST_F(MultiCombTest, GlobalLengthLawIsSmoothAcrossTheJoint) {
  auto chain = MakeChain();
  chain->UpdateComb();
  // The length along the chain, from each side of the joint at global 10.
  const auto length = [&](double global) {
    int comb = 0;
    QelCrvParam local;
    int preferred = global >= 10.0 ? 2 : 1;
    chain->FromGlobalToLocalParam(global, comb, local, global >= 10.0 ? &preferred : nullptr);
    return G1(*chain, comb, local).Norm();
  };
  const double h = 1e-4;
  const double left = (length(10.0) - length(10.0 - h)) / h;
  const double right = (length(10.0 + h) - length(10.0)) / h;
  EXPECT_NEAR(length(10.0 - 1e-12), length(10.0), 1e-9);
  EXPECT_NEAR(left, right, 1e-5);
  EXPECT_GT(std::fabs(left), 1e-4);  // the law does bend there
}

TEST_F(MultiCombTest, GlobalAndLocalParametersRoundTrip) {
  auto chain = MakeChain();
  EXPECT_NEAR(chain->GetParametricSpace(), 16.0, 1e-12);
  for (const double global : {0.0, 0.1, 3.7, 9.99, 10.0, 10.01, 14.2, 15.5, 16.0}) {
    int comb = 0;
    QelCrvParam local;
    chain->FromGlobalToLocalParam(global, comb, local, nullptr);
    double back = -1.0;
    chain->FromLocalToGlobalParam(comb, local, back);
    EXPECT_NEAR(back, global, 1e-12);
    EXPECT_EQ(comb, global <= 10.0 ? 1 : 2) << global;
  }
  // The second curve runs backwards: global 14 lies 4 from its high limit.
  int comb = 0;
  QelCrvParam local;
  chain->FromGlobalToLocalParam(14.0, comb, local, nullptr);
  EXPECT_NEAR(local.GetParam(), limits[1].GetHighValue() - 4.0, 1e-12);
  // The junction belongs to comb 1, unless comb 2 is preferred.
  int preferred = 2;
  chain->FromGlobalToLocalParam(10.0, comb, local, &preferred);
  EXPECT_EQ(comb, 2);
  EXPECT_NEAR(local.GetParam(), limits[1].GetHighValue(), 1e-12);
  // Within the overshoot a parameter goes to comb N, on every level; further it is refused.
  chain->FromGlobalToLocalParam(16.0 * (1 + 1e-13), comb, local, nullptr);
  EXPECT_EQ(comb, 2);
  {
    int onSupport[2] = {1, 1};
    const QelRawCollint orientations{1, -1};
    const QelCurve* list[2] = {curves[0], curves[1]};
    QelFrFMultiComb oldest(factory, nullptr, list, limits, onSupport, &orientations);
    oldest.FromGlobalToLocalParam(16.0 * (1 + 1e-13), comb, local, nullptr);
    EXPECT_EQ(comb, 2);
    EXPECT_NEAR(local.GetParam(), limits[1].GetLowValue(), 1e-11);
  }
  for (const double outside : {-1.0, 16.1}) {
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] {
      chain->FromGlobalToLocalParam(outside, comb, local, nullptr);
    })) << outside;
  }
  double low = 0.0, high = 0.0;
  chain->GetLimitsForGlobalParam(2, low, high);
  EXPECT_NEAR(low, 10.0, 1e-12);
  EXPECT_NEAR(high, 16.0, 1e-12);
  QelCrvParam end;
  chain->GetOneCombExtremity(2, 0, end);
  EXPECT_EQ(end.GetParam(), limits[1].GetHighValue());
}

TEST_F(MultiCombTest, SenseCheckAndAveragedDirectionFollowTheirOptions) {
  struct Case {
    const char* name;
    double angle;
    bool noSenseCheck;
    double threshold;  // negative: the default
    int secondOrientation;
    bool averaged;
  };
  // Unchecked, the two combs' directions make an angle of pi minus the planes' angle.
  const Case cases[] = {
      {"default", 10 * kDegree, false, -1, -1, true},
      {"sense check off", 10 * kDegree, true, -1, 1, true},
      {"2 radians apart", std::numbers::pi - 2.0, true, -1, 1, true},
      {"2 radians apart, threshold 1", std::numbers::pi - 2.0, true, 1.0, 1, false},
      // Opposite directions average to nothing: no direction is built there.
      {"opposite, unchecked", 0.0, true, -1, 1, false},
  };
  for (const Case& c : cases) {
    auto chain = MakeChain(c.angle);
    if (c.noSenseCheck) chain->SetNoCheckOfSensOfDir(0);
    if (c.threshold >= 0) chain->SetC0AngleThreshold(c.threshold);
    chain->UpdateComb();
    EXPECT_EQ(chain->GetOneComb(2)->GetOrientation(), c.secondOrientation) << c.name;
    const QelMathVector a = G1(*chain, 1, At(1, 1.0)), b = G1(*chain, 2, At(2, 1.0));
    EXPECT_EQ((a - b).Norm() < 1e-9, c.averaged) << c.name;
    // The averaged vector is the mean of two unit vectors.
    const double between = c.noSenseCheck ? std::numbers::pi - c.angle : c.angle;
    EXPECT_NEAR(a.Norm(), c.averaged ? std::cos(0.5 * between) : 1.0, 1e-9) << c.name;
  }
}

// Continuity at the end of a comb, with the next one or, on a closed chain, with the first.
TEST_F(MultiCombTest, ContinuityAtTheEndOfAComb) {
  const double tol = 1e-3;
  auto chain = MakeChain();  // collinear curves; comb vectors not yet turned to one side
  EXPECT_EQ(chain->GetContinuityBetweenCurves(1, tol, tol), 1);
  EXPECT_EQ(chain->GetContinuityBetweenComb(1, tol, tol), 0);
  EXPECT_EQ(chain->GetContinuityBetweenCurves(2, tol, tol), -1);  // past the end of the chain

  // Two halves of a circle, the second one reversed.
  QelPlane* plane = factory->CreatePlane(
      QelMathPlane(QelMathPoint(1, 2, 3), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
  const QelCurve* halves[2] = {
      factory->CreatePCircle(5, QelSurParam(2, -1), 0.0, std::numbers::pi, plane),
      factory->CreatePCircle(5, QelSurParam(2, -1), std::numbers::pi, 2 * std::numbers::pi, plane)};
  const QelCrvLimits halfLimits[2] = {halves[0]->GetLimits(), halves[1]->GetLimits()};
  int onSupport[2] = {1, 1};
  const QelRawCollint orientations{1, 1};
  QelFrFMultiComb circle(factory, config, halves, halfLimits, onSupport, &orientations);
  EXPECT_EQ(circle.GetContinuityBetweenComb(2, tol, tol), -1);
  circle.SetIsClosed();
  for (const int comb : {1, 2}) {
    EXPECT_EQ(circle.GetContinuityBetweenCurves(comb, tol, tol), 1) << comb;
    EXPECT_EQ(circle.GetContinuityBetweenComb(comb, tol, tol), 1) << comb;
  }
  // A gap wider than the distance tolerance.
  EXPECT_EQ(chain->GetContinuityBetweenCurves(1, 0.0, tol), 1);
  const QelCrvLimits shortened(limits[0].GetLow(), QelCrvParam(0.9, limits[0]));
  const QelCurve* list[2] = {curves[0], curves[1]};
  const QelCrvLimits apart[2] = {shortened, limits[1]};
  const QelRawCollint twoOrientations{1, -1};
  QelFrFMultiComb gap(factory, config, list, apart, onSupport, &twoOrientations);
  EXPECT_EQ(gap.GetContinuityBetweenCurves(1, 0.5, tol), -1);
  EXPECT_EQ(gap.GetContinuityBetweenComb(1, 1.5, tol), 0);
}

// With the 3D-comb mode off a comb without support takes no part: a connection with one gets
// the supported comb's own vector, with no sense check against a vector never evaluated.
TEST_F(MultiCombTest, CombWithoutSupportStaysOutOfItsConnection) {
  MakeCurves(10 * kDegree);
  QelLine* line = factory->CreateLine(QelMathPoint(11, 2, 3), QelMathPoint(17, 2, 3));
  const QelCrvLimits lineLimits = line->GetLimits();
  for (const bool freeFirst : {false, true}) {
    SCOPED_TRACE(freeFirst);
    const QelCurve* list[2] = {curves[0], line};
    QelCrvLimits both[2] = {limits[0], lineLimits};
    int onSupport[2] = {1, 0};
    if (freeFirst) {
      std::swap(list[0], list[1]);
      std::swap(both[0], both[1]);
      std::swap(onSupport[0], onSupport[1]);
    }
    const QelRawCollint orientations{1, 1};
    QelFrFMultiComb chain(factory, config, list, both, onSupport, &orientations);
    const int supported = freeFirst ? 2 : 1;
    const QelCrvParam joint = freeFirst ? both[1].GetLow() : both[0].GetHigh();
    const QelMathVector own = G1(chain, supported, joint);
    const QelReportCounter reports;
    const QelTraceCapture trace;
    chain.UpdateComb();
    EXPECT_EQ(reports.GetCount(QelReportKind::kError), 0);
    EXPECT_EQ(trace.GetText().find("instabilite"), std::string::npos);
    EXPECT_NEAR((G1(chain, supported, joint) - own).Norm(), 0.0, 1e-12);
    EXPECT_NEAR(own.Norm(), 1.0, 1e-12);
  }
}

TEST_F(MultiCombTest, ImposedCrossDerivativeBecomesTheEndSlope) {
  auto chain = MakeChain();
  // A derivative at the start of comb 1 that turns the vector out of its plane and shortens it.
  const QelMathVector wanted(0.02, 0.03, -0.05);
  chain->SetCrossDerivative(1, At(1, 0.0), wanted);
  chain->UpdateComb();
  QelMathVector derivative;
  chain->EvalSecondDerivatives(1, At(1, 0.0), nullptr, &derivative, nullptr);
  EXPECT_NEAR((derivative - wanted).Norm(), 0.0, 1e-9);
  // The joint still takes the bisector.
  EXPECT_NEAR((G1(*chain, 1, At(1, 1.0)) - G1(*chain, 2, At(2, 1.0))).Norm(), 0.0, 1e-9);
}

TEST_F(MultiCombTest, FreeCombFollowsTheDirectionsImposedAtItsEnds) {
  QelLine* line = factory->CreateLine(QelMathPoint(1, 2, 3), QelMathPoint(8, -1, 5));
  const QelCrvLimits lineLimits = line->GetLimits();
  const QelCurve* list[1] = {line};
  int onSupport[1] = {0};
  const QelRawCollint orientations{1};
  QelFrFMultiComb chain(factory, config, list, &lineLimits, onSupport, &orientations);
  chain.Set3DCombCreationOption(1);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { chain.UpdateComb(); }));

  const QelCrvParam start = lineLimits.GetLow(), end = lineLimits.GetHigh();
  chain.SetDirection(1, start, QelMathVector(0, 2, 0), -1);
  chain.SetDirection(1, end, QelMathVector(0, 0, 3), -1);
  EXPECT_EQ(chain.Check(), 0);
  chain.UpdateComb();
  EXPECT_NEAR((G1(chain, 1, start) - QelMathVector(0, 2, 0)).Norm(), 0.0, 1e-9);
  EXPECT_NEAR((G1(chain, 1, end) - QelMathVector(0, 0, 3)).Norm(), 0.0, 1e-9);
  const double h = 1e-5 * lineLimits.GetLength();
  for (const double ratio : {0.1, 0.4, 0.77, 0.9}) {
    const QelCrvParam t(ratio, lineLimits);
    QelMathVector derivative;
    chain.EvalSecondDerivatives(1, t, nullptr, &derivative, nullptr);
    const QelMathVector differences = (G1(chain, 1, t + h) - G1(chain, 1, t - h)) * (0.5 / h);
    EXPECT_NEAR((derivative - differences).Norm(), 0.0, 1e-6) << ratio;
  }
}

TEST_F(MultiCombTest, CollapsedCurveGivesAPointComb) {
  MakeCurves(10 * kDegree);
  const QelCrvLimits collapsed(limits[0].GetHigh(), limits[0].GetHigh());
  const QelCurve* list[2] = {curves[0], curves[0]};
  const QelCrvLimits both[2] = {limits[0], collapsed};
  int onSupport[2] = {1, 1};
  const QelRawCollint orientations{1, 1};
  QelFrFMultiComb chain(factory, config, list, both, onSupport, &orientations);
  EXPECT_TRUE(chain.GetOneComb(2)->IsATypeOf(QelPointComb));
  EXPECT_TRUE(chain.Get3DCombCreationOption());
  EXPECT_NEAR(chain.GetParametricSpace(), 12.0, 1e-12);
  int comb = 0;
  QelCrvParam local;
  chain.FromGlobalToLocalParam(11.5, comb, local, nullptr);
  EXPECT_EQ(comb, 2);
  EXPECT_NEAR(local.GetParam(), 0.5, 1e-12);  // the point comb runs over [-1, 1]
}

// One comb along the first segment, its plane through z; the deformation angle b takes the
// comb vector from F1 = (0, -1, 0) towards the plane's normal.
class SingleCombTest : public MultiCombTest {
 protected:
  SingleCombTest() {
    MakeCurves(0.0);
    int onSupport[1] = {1};
    const QelRawCollint orientations{1};
    const QelCurve* list[1] = {curves[0]};
    chain =
        std::make_unique<QelFrFMultiComb>(factory, config, list, limits, onSupport, &orientations);
  }
  void Deform(double ratio, double b) {
    chain->SetDirection(1, At(1, ratio), QelMathVector(0, -std::cos(b), std::sin(b)), 1.0);
  }
  std::unique_ptr<QelFrFMultiComb> chain;
};

TEST_F(SingleCombTest, AdvancedDeformationKeepsThePlainLawWhereNoLocalisedOneExists) {
  chain->SetLevelForAdvancedDefCompute();
  Deform(0.0, 0.3);
  Deform(0.5, 0.1);
  chain->UpdateComb();  // three values with an end above the tolerance
  const QelLaw* law = chain->GetOneComb(1)->GetDeformationLaw();
  ASSERT_NE(law, nullptr);
  EXPECT_EQ(law->GetNumberOfParams(), 3);
  EXPECT_NEAR(G1(*chain, 1, At(1, 0.5)).GetZ(), std::sin(0.1), 1e-9);
}

TEST_F(SingleCombTest, AdvancedDeformationFlattensAnInteriorBump) {
  chain->SetLevelForAdvancedDefCompute();
  const double tolerance = chain->GetTolForLawDef();
  Deform(1.0 / 3, 3 * tolerance);
  Deform(2.0 / 3, 3 * tolerance);
  chain->UpdateComb();
  // The plain law peaks between the two records, at the middle by symmetry: a point of 80 % of
  // the tolerance, flat, now sits there.
  const QelLaw* law = chain->GetOneComb(1)->GetDeformationLaw();
  ASSERT_NE(law, nullptr);
  const double middle = At(1, 0.5).GetParam();
  EXPECT_NEAR(law->Eval(middle), 0.8 * tolerance, 1e-12);
  EXPECT_NEAR(law->EvalFirstDeriv(middle), 0.0, 1e-12);
  EXPECT_NEAR(law->Eval(At(1, 1.0 / 3).GetParam()), 3 * tolerance, 1e-12);
  EXPECT_GE(law->GetNumberOfParams(), 5);
}

TEST_F(SingleCombTest, LocalisedDeformationActsOnTheEndFifths) {
  for (const bool localized : {true, false}) {
    SCOPED_TRACE(localized);
    if (!localized) chain->RemoveLocalization();
    EXPECT_EQ(chain->GetLocalizationOption(), localized);
    Deform(0.0, 0.3);
    Deform(1.0, 0.5);
    chain->UpdateComb();
    const QelLaw* law = chain->GetOneComb(1)->GetDeformationLaw();
    for (const double ratio : {0.2, 0.5, 0.8}) {
      const double t = At(1, ratio).GetParam();
      EXPECT_NEAR(law->Eval(t), localized ? 0.0 : 0.3 + 0.2 * ratio, 1e-12) << ratio;
    }
    EXPECT_NEAR(law->EvalFirstDeriv(At(1, 0.2).GetParam()), localized ? 0.0 : 0.02, 1e-12);
  }
}

TEST_F(SingleCombTest, G2LawsRunBetweenTheCombEnds) {
  Deform(0.4, 0.0);  // an interior record
  for (const double ratio : {0.0, 1.0}) {
    chain->SetG2Law(1, At(1, ratio), QelFrFMultiComb::G2LawVector, 0.0,
                    QelMathVector(0.01, 0.02, ratio - 0.03));
  }
  chain->UpdateComb();
  const QelLaw* law = chain->GetOneComb(1)->GetNormG2Law();
  ASSERT_NE(law, nullptr);
  ASSERT_EQ(law->GetNumberOfParams(), 2);
  EXPECT_EQ(law->GetParam(0), limits[0].GetLowValue());
  EXPECT_EQ(law->GetParam(1), limits[0].GetHighValue());
  // Imposing the G2 vectors the comb now has changes its laws no further.
  QelMathVector g2[2];
  for (int end = 0; end < 2; ++end) {
    chain->EvalSecondDerivatives(1, At(1, end), nullptr, nullptr, &g2[end]);
    chain->SetG2Law(1, At(1, end), QelFrFMultiComb::G2LawVector, 0.0, g2[end]);
  }
  const double before[2] = {law->Eval(law->GetParam(0)), law->Eval(law->GetParam(1))};
  chain->UpdateComb();
  const QelLaw* again = chain->GetOneComb(1)->GetNormG2Law();
  EXPECT_NEAR(again->Eval(again->GetParam(0)), before[0], 1e-12);
  EXPECT_NEAR(again->Eval(again->GetParam(1)), before[1], 1e-12);
}

// One update brings the G2 vector at a comb end to the imposed one, up to the component that the
// support fixes: along the comb normal M, or along the G1 vector in normal mode. There the
// imposed vector is first scaled to the comb's own component. On the 30-degree parallel of a
// sphere of radius 10, whose curvature gives that component a length of 0.1 L^2. Every
// combination of the two orientations is tried.
TEST_F(MultiCombTest, OneUpdateReachesAnImposedG2Vector) {
  const double radius = 10, latitude = std::numbers::pi / 6;
  QelSphere* sphere = factory->CreateSphere(sample_surfaces::Frame(), radius, 0.0, 6.0, -1.2, 1.3);
  QelPLine* parallel = factory->CreatePLine(QelSurParam(0.4 * radius, latitude * radius),
                                            QelSurParam(2.5 * radius, latitude * radius), sphere);
  const QelCrvLimits parallelLimits = parallel->GetLimits();
  struct Case {
    const char* name;
    bool normalMode;
    double norm;   // of the G1 vector
    double scale;  // of the imposed vector, which the support's component takes back
    double ratio;  // of the imposed end
    bool atOnce;   // with the directions, in the same update
    double turn;   // of the G1 vector towards the curve's tangent, as a slope
  };
  const Case cases[] = {
      {"at the start", false, 1.0, 1.0, 0.0, false, 0.0},
      {"at the end, G1 of length 2", false, 2.0, 1.0, 1.0, false, 0.0},
      {"scaled back to the support", false, 2.0, 3.0, 0.0, false, 0.0},
      {"with the directions", false, 2.0, 1.0, 1.0, true, 0.0},
      {"G1 turned towards the tangent", false, 1.5, 1.0, 0.0, true, 0.7},
      {"normal mode", true, 1.0, 1.0, 1.0, false, 0.0},
      {"normal mode, scaled back", true, 2.0, 0.5, 0.0, false, 0.0},
      {"normal mode, with the directions", true, 2.0, 1.0, 0.0, true, 0.0},
  };
  for (const Case& c : cases) {
    for (const int curveOrientation : {1, -1}) {
      for (const int combOrientation : {1, -1}) {
        SCOPED_TRACE(testing::Message()
                     << c.name << ", curve " << curveOrientation << ", comb " << combOrientation);
        int onSupport[1] = {1};
        const QelRawCollint orientations{curveOrientation};
        const QelCurve* list[1] = {parallel};
        // The chain with its directions, and the same chain, updated, as the reference.
        const auto makeChain = [&] {
          auto chain = std::make_unique<QelFrFMultiComb>(factory, config, list, &parallelLimits,
                                                         onSupport, &orientations);
          chain->SetCombOrientation(1, combOrientation);
          if (c.normalMode) chain->SetNormalModeOption(1);
          for (const QelCrvParam end : {parallelLimits.GetLow(), parallelLimits.GetHigh()}) {
            QelMathVector tangent, g1;
            chain->EvalFirstDerivatives(1, end, &tangent, &g1);
            chain->SetDirection(1, end, g1 + c.turn * tangent.Normalized(), c.norm);
          }
          return chain;
        };
        const auto reference = makeChain();
        reference->UpdateComb();
        auto chain = makeChain();
        if (!c.atOnce) chain->UpdateComb();

        const QelCrvParam at(c.ratio, parallelLimits);
        QelMathVector before, tangent, g1;
        QelMathDirection normal;
        reference->EvalSecondDerivatives(1, at, nullptr, nullptr, &before);
        reference->EvalFirstDerivatives(1, at, &tangent, &g1);
        ASSERT_EQ(reference->EvalNormal(1, at, normal), 0);
        const QelMathVector fixed = c.normalMode ? g1.Normalized() : QelMathVector(normal);
        // L is the length of the G1 vector, or 1 in normal mode, where the comb normal is scaled.
        const double length = c.normalMode ? 1.0 : c.norm;
        EXPECT_NEAR(std::fabs(before.Dot(fixed)), 0.1 * length * length, 1e-9);
        const QelMathVector t = tangent.Normalized();
        const QelMathVector reachable = before + 0.3 * t + 0.2 * t.Cross(fixed);
        chain->SetG2Law(1, at, QelFrFMultiComb::G2LawVector, 0.0, c.scale * reachable);
        chain->UpdateComb();
        QelMathVector after;
        chain->EvalSecondDerivatives(1, at, nullptr, nullptr, &after);
        EXPECT_NEAR((after - reachable).Norm(), 0.0, 1e-9);
      }
    }
  }
}

// Three collinear segments on one plane meet smoothly: both connections are fake vertices.
TEST_F(MultiCombTest, AngleLawRunsAcrossFakeVertices) {
  for (const bool fake : {false, true}) {
    SCOPED_TRACE(fake);
    QelPlane* plane = factory->CreatePlane(
        QelMathPlane(QelMathPoint(1, 2, 3), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
    const QelCurve* list[3];
    QelCrvLimits three[3];
    for (int i = 0; i < 3; ++i) {
      list[i] = factory->CreatePLine(QelSurParam(10 * i, 0), QelSurParam(10 * i + 10, 0), plane);
      three[i] = list[i]->GetLimits();
    }
    int onSupport[3] = {1, 1, 1};
    const QelRawCollint orientations{1, 1, 1};
    QelFrFMultiComb chain(factory, config, list, three, onSupport, &orientations);
    if (fake) chain.SetFakeConnectionTreatment();
    const double a = 20 * kDegree;  // turned from F1 = (0, -1, 0) towards the tangent
    chain.SetDirection(2, QelCrvParam(0.5, three[1]), QelMathVector(std::sin(a), -std::cos(a), 0),
                       1.0);
    chain.UpdateComb();
    const QelMathVector end1 = G1(chain, 1, three[0].GetHigh());
    const QelMathVector start2 = G1(chain, 2, three[1].GetLow());
    EXPECT_NEAR((end1 - start2).Norm(), 0.0, 1e-9);
    // Without the treatment the connection keeps its averaged direction, F1; with it the
    // angle comes from one law over the chain, which passes 20 degrees inside comb 2.
    const double angle = end1.GetAngleTo(QelMathVector(0, -1, 0));
    if (fake) {
      EXPECT_GT(angle, 5 * kDegree);
      EXPECT_LT(angle, 20 * kDegree);
    } else {
      EXPECT_NEAR(angle, 0.0, 1e-9);
    }
    EXPECT_NEAR(G1(chain, 2, QelCrvParam(0.5, three[1])).GetAngleTo(QelMathVector(0, -1, 0)), a,
                1e-9);
  }
}

TEST_F(MultiCombTest, ModesReplaceAndTurnCombs) {
  auto chain = MakeChain();
  chain->SetIsoparMode(0, 1);
  const QelFrFComb* extruded = chain->GetOneComb(1);
  chain->SetIsoparMode(0, 1);
  EXPECT_EQ(chain->GetOneComb(1), extruded);  // the same iso type keeps the comb
  EXPECT_EQ(chain->GetIsoparMode(0), 1);
  EXPECT_EQ(extruded->GetCurveOrientation(), 1);
  chain->RemoveIsoparMode(0);
  EXPECT_EQ(chain->GetIsoparMode(0), 0);
  EXPECT_TRUE(chain->GetOneComb(1)->IsATypeOf(QelTransversalComb));

  chain->SetCombOrientation(2, 0);  // not an orientation
  EXPECT_EQ(chain->GetOneComb(2)->GetOrientation(), 1);
  // A comb turned by hand is not turned back by the sense check.
  chain->SetCombOrientation(2, -1);
  chain->SetCombOrientation(1, -1);
  chain->UpdateComb();
  EXPECT_EQ(chain->GetOneComb(1)->GetOrientation(), -1);
  EXPECT_EQ(chain->GetOneComb(2)->GetOrientation(), -1);
  EXPECT_GT(G1(*chain, 1, At(1, 1.0)).Dot(G1(*chain, 2, At(2, 1.0))), 0.0);

  chain->InvertCurvesOrientation();
  EXPECT_EQ(chain->GetOneComb(2)->GetCurveOrientation(), 1);
  QelMathVector tangent;
  chain->EvalFirstDerivatives(1, At(1, 0.5), &tangent, nullptr);
  EXPECT_NEAR((tangent + QelMathVector(1, 0, 0)).Norm(), 0.0, 1e-12);
}

TEST_F(MultiCombTest, MixedCombsTakeTheNormLawsThatEndWithTheChain) {
  MakeCurves(10 * kDegree);
  const ObjectCountCheck count(factory);
  {
    QelLaw* norms = factory->CreateLinearLaw(0.0, 1.0, 1.0, 2.0);
    double values[3] = {0.0, 0.5, 1.0};
    int onSupport[2] = {1, 1};
    const QelRawCollint orientations{1, -1};
    const QelCurve* list[2] = {curves[0], curves[1]};
    QelFrFMultiComb chain(factory, config, list, limits, onSupport, &orientations, 1, norms, values,
                          nullptr);
    EXPECT_TRUE(chain.GetOneComb(1)->IsATypeOf(Qel3DMixComb));
    EXPECT_TRUE(chain.GetOneComb(2)->IsATypeOf(Qel3DMixComb));
    chain.SetDirection(1, At(1, 0.0), QelMathVector(0, -1, 1), -1);
    chain.SetDirection(1, At(1, 1.0), QelMathVector(0, -1, 0), -1);
    chain.SetDirection(2, At(2, 1.0), QelMathVector(0, -1, 0), -1);
    chain.SetDirection(2, At(2, 0.0), QelMathVector(0, -1, -1), -1);
    chain.UpdateComb();
  }
}

TEST_F(MultiCombTest, EmptyChainCannotBeUpdated) {
  const QelRawCollint none;
  QelFrFMultiComb chain(factory, config, nullptr, nullptr, nullptr, &none);
  EXPECT_EQ(chain.Check(), -1);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { chain.UpdateComb(); }));
}

// Free 3D combs on three pieces of a generated curve, the middle one against the chain: the
// vectors imposed at the ends are met, each connection joins, and the G1 derivative is that of
// the G1 vector along the curve's parameter.
class MultiCombFamilies : public testing::TestWithParam<CurveFamily> {
 protected:
  ~MultiCombFamilies() override { QelCloseVyrContainer(factory); }

  const CurveFamily& family = GetParam();
  QelGeoFactory* const factory = MakeFamilyFactory(family);
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  QelNurbsCurve* const curve = MakeFamilyCurve(factory, family);
};

TEST_P(MultiCombFamilies, FreeCombsMeetTheirEndsAndJoin) {
  const double s = family.scale;
  // The same curve with its parameter reversed carries the middle piece, which the chain runs
  // from its high limit down.
  CurveFamily reversedRow = family;
  reversedRow.reversed = !family.reversed;
  QelNurbsCurve* const reversed = MakeFamilyCurve(factory, reversedRow);
  const QelCrvLimits whole = curve->GetLimits();
  const double sum = whole.GetLowValue() + whole.GetHighValue();
  const auto at = [&](double ratio) { return QelCrvParam(ratio, whole).GetParam(); };
  const QelCrvLimits pieces[3] = {QelCrvLimits(at(0), at(0.31)),
                                  QelCrvLimits(sum - at(0.67), sum - at(0.31)),
                                  QelCrvLimits(at(0.67), at(1))};
  const QelCurve* list[3] = {curve, reversed, curve};
  int onSupport[3] = {0, 0, 0};
  const QelRawCollint orientations{1, -1, 1};
  QelFrFMultiComb chain(factory, config, list, pieces, onSupport, &orientations);
  chain.SetNormalize(0);
  chain.Set3DCombCreationOption(1);
  // Vectors at the four vertices, shared by the combs that meet there.
  const QelMathVector vertices[4] = {
      QelMathVector(0.2, 1.1, -0.4) * s, QelMathVector(-0.5, 0.7, 0.9) * s,
      QelMathVector(0.3, -0.2, 1.3) * s, QelMathVector(1.0, 0.4, 0.1) * s};
  QelCrvParam ends[3][2];
  for (int k = 0; k < 3; ++k) {
    chain.GetOneCombExtremity(k + 1, 0, ends[k][0]);
    chain.GetOneCombExtremity(k + 1, 1, ends[k][1]);
    chain.SetDirection(k + 1, ends[k][0], vertices[k], -1);
    chain.SetDirection(k + 1, ends[k][1], vertices[k + 1], -1);
  }
  ASSERT_EQ(chain.Check(), 0);
  chain.UpdateComb();
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(testing::Message() << "comb " << k + 1);
    QelMathVector g1;
    chain.EvalDirectionForG1(k + 1, ends[k][0], &g1);
    EXPECT_LE((g1 - vertices[k]).Norm(), 1e-9 * s);
    chain.EvalDirectionForG1(k + 1, ends[k][1], &g1);
    EXPECT_LE((g1 - vertices[k + 1]).Norm(), 1e-9 * s);
    const QelCrvLimits& on = pieces[k];
    const double h = 1e-5 * std::abs(on.GetLength());
    for (const double ratio : {0.13, 0.5, 0.86}) {
      const QelCrvParam t(ratio, on);
      QelMathVector derivative, before, after;
      chain.EvalSecondDerivatives(k + 1, t, nullptr, &derivative, nullptr);
      chain.EvalDirectionForG1(k + 1, t - h, &before);
      chain.EvalDirectionForG1(k + 1, t + h, &after);
      const QelMathVector differences = (after - before) * (0.5 / h);
      EXPECT_LE((derivative - differences).Norm(), 1e-5 * differences.Norm()) << ratio;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Generated, MultiCombFamilies, testing::ValuesIn([] {
                           std::vector<CurveFamily> open;
                           for (const CurveFamily& row : CurveFamilies()) {
                             if (!row.periodic) open.push_back(row);
                           }
                           return open;
                         }()),
                         [](const auto& row) { return FamilyTestName(row.param); });

}  // namespace
}  // namespace galvorn
