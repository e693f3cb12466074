/*
 * Runs the operator that turns a surface into a NURBS surface and measures results against the
 * input on separate grids, besides reading the deviation it reports. Builders make an input in the
 * fixture's factory, a fitter is created on it with limits and a tolerance, settings such as
 * degree or kind of fit follow, and then the result is read. With QelSkillAdvanced nothing exists
 * until Run is called; with QelSkillBasic the result is there right after creation. A fitted
 * surface belongs to the caller once handed over, while the exact conversion of a NURBS surface is
 * the input itself.
 */
#include "galvorn/surface/editing/surface_fitting.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/offset_surface.h"
#include "galvorn/platform/geometry/profile_surfaces.h"
#include "galvorn/platform/geometry/sweep_surface.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

using Fitter = std::unique_ptr<QelSurFittingToNurbsSur>;

/// The axis through (200, -50, 80) whose third direction is (1, 2, 2) / 3.
QelMathAxis ProofFrame() {
  // (1, 2, 2) has length 3, so z is a unit vector, and x is square to it since 2 * 1 - 1 * 2 = 0.
  // Both must hold for z.Cross(x) to be a unit vector that completes a right-handed frame.
  const QelMathVector z(1.0 / 3, 2.0 / 3, 2.0 / 3);
  const QelMathVector x = QelMathVector(2, -1, 0) / std::sqrt(5.0);
  return QelMathAxis(QelMathPoint(200, -50, 80), x, z.Cross(x), z);
}

/// A rational bicubic with U knots 0, 0.3, 1 and V knots 0, 0.6, 1, a thousand units away.
QelNurbsSurface* FarRationalBicubic(const QelGeoFactory& factory) {
  const double knots[] = {0, 0.3, 1};
  // One multiplicity table serves both directions: 4 + 1 + 4 = 9 knots, less the degree 3 and 1
  // more, leave the 5 poles each way that the grid below has.
  const int multiplicities[] = {4, 1, 4};
  const QelKnotVector u(3, 0, 3, knots, multiplicities);
  const double knotsV[] = {0, 0.6, 1};
  const QelKnotVector v(3, 0, 3, knotsV, multiplicities);
  QelMathGridOfPoints poles(5, 5);
  std::vector<double> weights;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      poles(i, j) = {1000 + 12.0 * i + 0.5 * j * j, -700 + 9.0 * j,
                     300 + 3 * std::sin(i + 0.7 * j)};
      // The weights cycle through 1, 1.15 and 1.3. A step in i shifts the remainder by 1 and a
      // step in j by 2, so neighbours differ and the surface is rational in both directions. They
      // are listed with j running fastest.
      weights.push_back(1 + 0.15 * ((i + 2 * j) % 3));
    }
  }
  return factory.CreateNurbsSurface(u, v, true, poles, weights.data());
}

/// The largest distance between the two at equal (u, v) on a grid over the limits.
double GridDistanceAtEqualParameters(const QelSurface& a, const QelSurface& b,
                                     const QelSurLimits& limits, int n = 40) {
  // Each surface builds its own parameter from the same two numbers, so a result with the right
  // shape but a shifted parametrization is caught too. The fractions run from 0 to 1 and include
  // the borders of the limits; n = 40 gives 41 by 41 = 1681 points.
  double worst = 0;
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j <= n; ++j) {
      const QelSurParam at(double(i) / n, double(j) / n, limits);
      worst = std::max(worst, (a.EvalPoint(a.CreateParam(at.GetU(), at.GetV())) -
                               b.EvalPoint(b.CreateParam(at.GetU(), at.GetV())))
                                  .Norm());
    }
  }
  return worst;
}

using SurfaceFittingTest = GeometryTest;

// A NURBS input is its own exact conversion: it comes back untouched and stays the caller's.
TEST_F(SurfaceFittingTest, ExactFitOfNurbsLeavesTheInputAlone) {
  QelNurbsSurface* input = FarRationalBicubic(*factory);
  // The input's own limits are narrower than the maximal ones given to the fitter, so a fitter
  // that widened or reset them on the way would fail the comparisons with the saved limits.
  input->SetLimits(QelSurLimits(0.1, 0.2, 0.9, 0.7, input->GetParamReference()));
  const QelSurLimits limits = input->GetLimits();
  // Declared before both fitters and so destroyed after them: whatever their destructors remove is
  // gone by then.
  ObjectCountCheck objects(factory);
  {
    // The inner block destroys this fitter before the input is tested again. The exact result is
    // the input itself, so a fitter that deleted a result nobody asked for would take the caller's
    // surface with it.
    Fitter fitter(QelCreateSurFittingToNurbsSur(factory, config, input, input->GetMaxLimits(), 1e-3,
                                                1, QelSkillAdvanced));
    fitter->Run();
    EXPECT_EQ(fitter->IsExactTransformation(), 1);
    EXPECT_EQ(fitter->GetMaxDeviation(), 0.0);
    // The bipar is the caller's to delete, unlike a surface, which lives in the factory.
    const std::unique_ptr<QelFrFNurbsBipar> bipar(fitter->GetNurbsBipar());
    EXPECT_EQ(bipar->GetDegreeU(), 3);
    QelSurParam onResult;
    fitter->GetResultParam(onResult, input->CreateParam(0.4, 0.5));
    EXPECT_NEAR(onResult.GetU(), 0.4, 1e-12);
  }
  ASSERT_TRUE(IsValidGeometricObject(input));
  EXPECT_EQ(input->GetLimits().GetULow(), limits.GetULow());
  EXPECT_EQ(input->GetLimits().GetVHigh(), limits.GetVHigh());

  // The surface handed over is the input, with its limits.
  Fitter fitter(QelCreateSurFittingToNurbsSur(factory, config, input, input->GetMaxLimits(), 1e-3,
                                              1, QelSkillBasic));
  // There is no Run here because QelSkillBasic has the operator run during creation. The same
  // pointer coming back means that no copy was made.
  EXPECT_EQ(fitter->GetNurbsSurface(), input);
  EXPECT_EQ(input->GetLimits().GetUHigh(), limits.GetUHigh());
}

// A lower maximum degree, or a forced fit on a second run, gives a new fitted surface.
TEST_F(SurfaceFittingTest, FitReplacesTheExactResultWhenAsked) {
  QelNurbsSurface* input = FarRationalBicubic(*factory);
  ObjectCountCheck objects(factory, 2);  // the two fitted surfaces, handed over
  // The flag before the skill, 1 here, allows rational results, so it is the degree limit below
  // and not the weights that rules out the exact conversion.
  Fitter lower(QelCreateSurFittingToNurbsSur(factory, config, input, input->GetLimits(), 1e-3, 1,
                                             QelSkillAdvanced));
  // The input has degree 3 in U, so a limit of 2 makes it impossible to return it as it is. It has
  // to be set before Run to shape the result.
  lower->SetMaxDegreeU(2);
  lower->Run();
  EXPECT_EQ(lower->IsExactTransformation(), 0);
  QelNurbsSurface* fitted = lower->GetNurbsSurface();
  ASSERT_NE(fitted, input);
  EXPECT_LE(fitted->GetKnotVectorU()->GetDegree(), 2);
  EXPECT_LT(GridDistanceAtEqualParameters(*fitted, *input, input->GetLimits()), 1e-3);

  Fitter twice(QelCreateSurFittingToNurbsSur(factory, config, input, input->GetLimits(), 1e-3, 1,
                                             QelSkillBasic));
  ASSERT_EQ(twice->IsExactTransformation(), 1);
  // Creation has already made the exact result, which this makes the second run replace by a fit.
  twice->ForceFitting();
  twice->Run();
  EXPECT_EQ(twice->IsExactTransformation(), 0);
  EXPECT_GT(twice->GetMaxDeviation(), 0.0);
  QelNurbsSurface* second = twice->GetNurbsSurface();
  ASSERT_NE(second, input);
  // Rational results are still allowed, yet the fit is expected to come without weights.
  EXPECT_FALSE(second->IsRational());
  EXPECT_LT(GridDistanceAtEqualParameters(*second, *input, input->GetLimits()), 1e-3);
}

// One input for the parameterized test. kind goes to SetKindOfFit, and bound limits both the
// deviation reported and the one measured on the grid. name ends up in the test's name, so it must
// be unique and made of letters and digits.
struct SameParametersCase {
  const char* name;
  std::function<QelSurface*(const QelGeoFactory&)> make;
  int kind;
  double bound;
};

// Adds the case to the common fixture, so that a TEST_P body can read it through GetParam and
// still use factory and config.
class SameParametersTest : public GeometryTest,
                           public testing::WithParamInterface<SameParametersCase> {};

// With the parameters imposed, equal (u, v) give points within the tolerance, and the result
// carries the input's limits.
TEST_P(SameParametersTest, EqualParametersGiveNearPoints) {
  const SameParametersCase& c = GetParam();
  QelSurface* input = c.make(*factory);
  // Counting starts after the input is made, so the one object allowed is the fitted surface. The
  // base of an offset is made together with the input and does not count either.
  ObjectCountCheck objects(factory, 1);
  Fitter fitter(QelCreateSurFittingToNurbsSur(factory, config, input, input->GetLimits(), 1e-3, 0,
                                              QelSkillAdvanced));
  // A NURBS input could otherwise come back unfitted as its own exact conversion, and the checks
  // for a new surface would fail.
  fitter->ForceFitting();
  fitter->SetKindOfFit(c.kind);
  fitter->Run();
  EXPECT_EQ(fitter->IsExactTransformation(), 0);
  EXPECT_LE(fitter->GetMaxDeviation(), c.bound);
  QelNurbsSurface* result = fitter->GetNurbsSurface();
  ASSERT_NE(result, nullptr);
  EXPECT_FALSE(result->IsRational());
  const QelSurLimits& limits = input->GetLimits();
  EXPECT_NEAR(result->GetLimits().GetULow(), limits.GetULow(), 1e-9);
  EXPECT_NEAR(result->GetLimits().GetUHigh(), limits.GetUHigh(), 1e-9);
  EXPECT_NEAR(result->GetLimits().GetVLow(), limits.GetVLow(), 1e-9);
  EXPECT_NEAR(result->GetLimits().GetVHigh(), limits.GetVHigh(), 1e-9);
  EXPECT_LT(GridDistanceAtEqualParameters(*result, *input, limits), c.bound);
  QelSurParam onResult;
  // 0.3 and 0.8 are fractions of the limits. With equal parametrizations the mapping must hand the
  // numbers through unchanged, hence exact equality.
  const QelSurParam onInput(0.3, 0.8, limits);
  fitter->GetResultParam(onResult, onInput);
  EXPECT_EQ(onResult.GetU(), onInput.GetU());
  EXPECT_EQ(onResult.GetV(), onInput.GetV());
}

// A polynomial surface cannot follow a circular arc exactly, so this case has a real error to keep
// under its bound although the shape is simple.
QelSurface* ProofCylinder(const QelGeoFactory& factory) {
  return factory.CreateCylinder(ProofFrame(), 10, 5, 35, 0.7, 2.2);
}

// The rulings run along (0.2, -0.3, 1) while the directrix starts along (6, 4, 1). Their dot
// product is 1.2 - 1.2 + 1 = 1, so the two parameter directions are not square to each other.
QelSurface* RisingTabulated(const QelGeoFactory& factory) {
  const double knots[] = {0, 0.4, 1};
  const int multiplicities[] = {4, 1, 4};
  const std::vector<QelMathPoint> poles = {
      {0, 0, 0}, {6, 4, 1}, {13, 3, 2}, {21, 9, 2.5}, {30, 8, 4}};
  const QelNurbsCurve* directrix =
      factory.CreateNurbsCurve(QelKnotVector(3, 0, 3, knots, multiplicities), false, poles);
  return factory.CreateTabulatedCylinder(directrix, directrix->GetLimits(),
                                         QelMathVector(0.2, -0.3, 1), 2, 17);
}

// An offset moves points along the unit normal, and making that a unit vector takes a square root,
// so in general no NURBS surface equals it.
QelSurface* OffsetOfRational(const QelGeoFactory& factory) {
  QelNurbsSurface* base = FarRationalBicubic(factory);
  return factory.CreateOffsetSurface(base, 2);
}

// The same offset runs under kinds 4, 5 and 1, so a failure in just one of them points at that way
// of fitting and not at the input. The last argument names the tests, for example
// Kinds/SameParametersTest.EqualParametersGiveNearPoints/Cylinder.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SameParametersTest,
    testing::Values(SameParametersCase{"Cylinder", ProofCylinder, 4, 1e-3},
                    SameParametersCase{"Tabulated", RisingTabulated, 4, 1e-3},
                    SameParametersCase{"OffsetOnTheSurface", OffsetOfRational, 4, 1e-3},
                    SameParametersCase{"OffsetOnItsFunctions", OffsetOfRational, 5, 1e-3},
                    // The sampled fit meets the tolerance at its samples only.
                    SameParametersCase{"OffsetSampled", OffsetOfRational, 1, 2e-3},
                    SameParametersCase{"NurbsSampled",
                                       [](const QelGeoFactory& f) -> QelSurface* {
                                         return sample_surfaces::Nurbs(f);
                                       },
                                       1, 2e-3},
                    SameParametersCase{"RuledSampled",
                                       [](const QelGeoFactory& f) -> QelSurface* {
                                         return sample_surfaces::GenericRuled(f);
                                       },
                                       1, 2e-3}),
    [](const testing::TestParamInfo<SameParametersCase>& param) { return param.param.name; });

// The half-turn torus of the benchmark, C2 and of degree 5 at most, within 1e-3 of the torus.
TEST_F(SurfaceFittingTest, HalfTurnTorusMeetsTheTolerance) {
  QelTorus* torus = factory->CreateTorus(QelMathAxis(), 100, 0, QelPI, 30, 0, QelPI);
  ObjectCountCheck objects(factory, 1);
  Fitter fitter(QelCreateSurFittingToNurbsSur(factory, config, torus, torus->GetLimits(), 1e-3, 0,
                                              QelSkillAdvanced));
  fitter->SetMaxDegreeU(5);
  fitter->SetMaxDegreeV(5);
  fitter->SetInternalContinuity(2);
  fitter->Run();
  QelNurbsSurface* result = fitter->GetNurbsSurface();
  // A rational surface could hold the half circles exactly; the 0 passed for rational results
  // leaves only a polynomial fit.
  EXPECT_FALSE(result->IsRational());
  EXPECT_LE(result->GetKnotVectorU()->GetDegree(), 5);
  // The parametrization is not imposed here, so the distance to the torus itself is measured and
  // not the one to the point at equal (u, v). The point (130, 0, 0) gives radial 130, hypot(30, 0)
  // = 30 and error 0, while (0, 100, 30.002) gives 0.002 and would fail.
  double worst = 0;
  const QelSurLimits& limits = result->GetLimits();
  for (int i = 0; i <= 60; ++i) {
    for (int j = 0; j <= 60; ++j) {
      const QelMathPoint p = result->EvalPoint(QelSurParam(i / 60.0, j / 60.0, limits));
      const double radial = std::hypot(p.GetX(), p.GetY());
      worst = std::max(worst, std::abs(std::hypot(radial - 100, p.GetZ()) - 30));
    }
  }
  EXPECT_LT(worst, 1e-3);
  EXPECT_EQ(fitter->CheckResult(0), 0);
}

// The offset of the benchmark: 3 above an uneven terrain, C1 and on the offset's parameters.
TEST_F(SurfaceFittingTest, OffsetOfATerrainMeetsTheToleranceAndItsCheck) {
  // The six bounds 0, 0.2, ... 1 make five arcs. With degree 3 and single inner knots that is 3 +
  // 5 = 8 poles each way, the size of the grid below.
  std::vector<double> bounds;
  for (int k = 0; k <= 5; ++k) bounds.push_back(k / 5.0);
  const QelKnotVector knots = QelKnotVector::CreateClamped(3, bounds, 1);
  QelMathGridOfPoints poles(8, 8);
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      poles(i, j) = {10.0 * i, 10.0 * j, 8 * std::sin(0.5 * i) * std::cos(0.4 * j)};
    }
  }
  QelOffsetSurface* offset =
      factory->CreateOffsetSurface(factory->CreateNurbsSurface(knots, knots, false, poles), 3);
  ObjectCountCheck objects(factory, 1);
  Fitter fitter(QelCreateSurFittingToNurbsSur(factory, config, offset, offset->GetLimits(), 1e-3, 0,
                                              QelSkillAdvanced));
  fitter->SetMaxDegreeU(5);
  fitter->SetMaxDegreeV(5);
  fitter->SetInternalContinuity(1);
  // The comparison at equal (u, v) at the end needs this: a fit can be near in shape and still run
  // through its parameters at another speed.
  fitter->ImposeSameParametrization();
  fitter->Run();
  EXPECT_LE(fitter->GetMaxDeviation(), 1e-3);
  EXPECT_EQ(fitter->CheckResult(0), 0);
  QelNurbsSurface* result = fitter->GetNurbsSurface();
  // 101 by 101 points, finer than the default grid, leave less room for a peak of the error
  // between them.
  EXPECT_LT(GridDistanceAtEqualParameters(*result, *offset, offset->GetLimits(), 100), 1e-3);
}

// ---- Fillets ----

// The approximator follows a rolling fillet within the tolerance at equal parameters.
TEST_F(SurfaceFittingTest, FilletIsApproximatedOnItsParameters) {
  QelFilletSurface* fillet = sample_surfaces::Fillet(*factory);
  ObjectCountCheck objects(factory, 1);
  Fitter fitter(QelCreateSurFittingToNurbsSur(factory, config, fillet, fillet->GetLimits(), 1e-3, 0,
                                              QelSkillBasic));
  EXPECT_LE(fitter->GetMaxDeviation(), 1e-3);
  EXPECT_EQ(fitter->GetDiagnosis(), 0);
  QelNurbsSurface* result = fitter->GetNurbsSurface();
  EXPECT_LT(GridDistanceAtEqualParameters(*result, *fillet, fillet->GetLimits()), 1e-3);
}

// Under its debug switch a fillet of circular sections becomes a rational surface, exact on the
// sections; without the switch, or without rational results, it is approximated. The switch is read
// once a process, so each case runs in a process of its own.
TEST_F(SurfaceFittingTest, FilletDirectFitFollowsItsSwitch) {
  // The threadsafe style starts the test binary afresh for each EXPECT_EXIT. A child that was
  // merely forked would inherit the switch as an earlier fillet fit in this process had read it.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  for (const bool allowRational : {true, false}) {
    // The child sets the switch ahead of its first fit, as a later change would go unnoticed. It
    // calls a fit direct when the result is rational, reports deviation 0 and lies within 1e-9 of
    // the fillet. That must be so exactly when rational results are allowed, while 1e-3 has to
    // hold either way. The verdict leaves the child as its exit code, 0 for success.
    EXPECT_EXIT(
        {
          setenv("DirectFitGF2RationalNurbs", "1", 1);
          QelSetVyrDebugAvailable(true);
          QelFilletSurface* fillet = sample_surfaces::Fillet(*factory);
          Fitter fitter(QelCreateSurFittingToNurbsSur(factory, config, fillet, fillet->GetLimits(),
                                                      1e-3, allowRational, QelSkillBasic));
          QelNurbsSurface* result = fitter->GetNurbsSurface();
          const double distance =
              GridDistanceAtEqualParameters(*result, *fillet, fillet->GetLimits(), 20);
          const bool direct =
              result->IsRational() && fitter->GetMaxDeviation() == 0 && distance < 1e-9;
          std::exit(direct == allowRational && distance < 1e-3 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << "rational results allowed: " << allowRational;
  }
}

// The check counts a degree above the one asked for, and says so.
TEST_F(SurfaceFittingTest, CheckResultCountsADegreeAboveTheMaximum) {
  QelNurbsSurface* input = FarRationalBicubic(*factory);
  Fitter fitter(QelCreateSurFittingToNurbsSur(factory, config, input, input->GetLimits(), 1e-3, 1,
                                              QelSkillBasic));
  ASSERT_EQ(fitter->IsExactTransformation(), 1);
  EXPECT_EQ(fitter->CheckResult(0), 0);
  // The limit is lowered after the run and no new run follows, so the finished cubic now breaks
  // it: degree 3 against 2, in U alone, makes a count of 1.
  fitter->SetMaxDegreeU(2);
  // Set up before the call, so that it catches the text which the argument 1 asks for.
  const QelTraceCapture capture;
  EXPECT_EQ(fitter->CheckResult(1), 1);
  EXPECT_NE(capture.GetText().find("DegreeU = 3"), std::string::npos);
  EXPECT_NE(capture.GetText().find("ERROR In QelSurFittingToNurbsSurCx2"), std::string::npos);
}

// ---- Bad input ----

// A sweep over a quintic of 200 by 200 arcs asks a grid of 1001 by 1001 samples: refused.
TEST_F(SurfaceFittingTest, GridOfMoreThanAMillionSamplesOnASweepIsRefused) {
  std::vector<double> bounds;
  for (int k = 0; k <= 200; ++k) bounds.push_back(k * 0.5);
  const QelKnotVector knots = QelKnotVector::CreateClamped(5, bounds, 1);
  // Degree 5 and 200 arcs with single inner knots give 5 + 200 = 205 poles each way. The sampling
  // grid is larger: 5 points an arc and the last one, 200 * 5 + 1 = 1001, and 1001 * 1001 =
  // 1002001 passes the million.
  const int count = knots.GetNumberOfControlPoints();
  QelMathGridOfPoints poles(count, count);
  for (int i = 0; i < count; ++i) {
    for (int j = 0; j < count; ++j) poles(i, j) = {2.0 * i, 3.0 * j, std::sin(0.1 * i + 0.2 * j)};
  }
  QelNurbsSurface* nurbs = factory->CreateNurbsSurface(knots, knots, false, poles);
  QelSweepSurface* sweep = factory->CreateSweepSurface(nurbs);
  // No extra object is allowed for: a refused run must leave nothing behind in the factory.
  ObjectCountCheck objects(factory);
  Fitter fitter(QelCreateSurFittingToNurbsSur(factory, config, sweep, sweep->GetLimits(), 1e-3, 0,
                                              QelSkillAdvanced));
  fitter->ForceFitting();
  fitter->SetKindOfFit(1);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20016, [&] { fitter->Run(); }));
}

// Refusals take three forms here: a null operator for a missing surface, an input error for
// results asked too soon or an unknown kind of fit, and a geometry error for a domain that is too
// small. One object count spans them all.
TEST_F(SurfaceFittingTest, BadInputLeavesTheFactoryAsItWas) {
  QelNurbsSurface* input = sample_surfaces::Nurbs(*factory);
  ObjectCountCheck objects(factory);
  EXPECT_EQ(QelCreateSurFittingToNurbsSur(factory, config, nullptr, input->GetLimits(), 1e-3, 0,
                                          QelSkillBasic),
            nullptr);

  Fitter unrun(QelCreateSurFittingToNurbsSur(factory, config, input, input->GetLimits(), 1e-3, 0,
                                             QelSkillAdvanced));
  // With QelSkillAdvanced there is no result before Run, and both getters raise the same code. The
  // operator stays usable after that and is run below.
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20016, [&] { unrun->GetNurbsSurface(); }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20016, [&] { unrun->GetNurbsBipar(); }));

  // A kind of fit that no sampled path knows.
  unrun->ForceFitting();
  unrun->SetKindOfFit(2);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20016, [&] { unrun->Run(); }));

  // All iso lines of a tiny rectangle are shorter than the internal minimum length.
  const QelSurLimits tiny(3, 0, 3.01, 0.01, input->GetParamReference());
  Fitter small(
      QelCreateSurFittingToNurbsSur(factory, config, input, tiny, 1e-3, 0, QelSkillAdvanced));
  // Raises the threshold ahead of Run, far above what a parameter rectangle of 0.01 by 0.01 is
  // expected to span on this surface.
  small->SetInternalMinLength(0.5);
  // This error is recognised by its message identifier, so it is caught by hand. A run that
  // returns reaches ADD_FAILURE, and an exception of another type passes the handler and fails the
  // test.
  try {
    small->Run();
    ADD_FAILURE() << "a domain too small was fitted";
  } catch (const QelGeoObInError& error) {
    EXPECT_STREQ(error.GetMsgId(), "GeoObInSurfaceTooSmall_ERR_1005");
  }
}

}  // namespace
}  // namespace galvorn
namespace galvorn {
namespace {

// A roof far from the origin with ripples of one pole in every other, on uneven knots, fitted
// with 6 arcs of degree 3, which cannot follow the ripples: the reported deviation is at or above
// the distance at equal (u, v) that a dense grid measures, whatever the kind of fit.
TEST_F(SurfaceFittingTest, ACappedFitReportsAtLeastWhatADenseGridMeasures) {
  const int n = 16;
  QelMathGridOfPoints poles(n, 5);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < 5; ++j) {
      // Neighbouring rows of poles go 0.01 up and down in turn, ten times the tolerance of 1e-3.
      const double ripple = i % 2 ? 0.01 : -0.01;
      poles(i, j) = QelMathPoint(200 + 100.0 * i / n, -40 + 21 * j + 0.02 * i,
                                 30 + 3 * std::sin(3.0 * i / n + 0.4 * j) + 0.5 * j * j + ripple);
    }
  }
  // n - 3 = 13 arcs at degree 3 give the 16 poles. An inner knot moves by at most 0.3 of an arc,
  // so neighbours stay at least 1 - 0.6 = 0.4 apart before the division and their order cannot
  // break. The end knots are not moved, which keeps them at exactly 0 and 1.
  std::vector<double> knots;
  for (int k = 0; k <= n - 3; ++k) {
    const double inner = k > 0 && k < n - 3 ? 0.3 * std::sin(1.7 * k) : 0.0;
    knots.push_back((k + inner) / (n - 3));
  }
  const QelNurbsSurface* roof = factory->CreateNurbsSurface(
      QelKnotVector::CreateClamped(3, knots, 1),
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.6, 1}, 1), false, poles);
  const QelSurLimits& limits = roof->GetLimits();
  for (int kind : {1, 4, 5}) {
    SCOPED_TRACE(kind);
    Fitter fitter(
        QelCreateSurFittingToNurbsSur(factory, config, roof, limits, 1e-3, 0, QelSkillAdvanced));
    fitter->ForceFitting();
    fitter->SetKindOfFit(kind);
    // 6 arcs are less than half of the roof's 13 in U, and the degree imposed below closes the
    // other way out, a higher degree.
    fitter->SetMaxArcsU(6);
    fitter->SetMaxArcsV(6);
    fitter->ImposeDegree(3);
    fitter->Run();
    const QelNurbsSurface* result = fitter->GetNurbsSurface();
    ASSERT_NE(result, nullptr);
    // Measured apart from the operator, at 1001 by 51 points. std::lerp returns its end value
    // exactly at 1, so the last samples lie on the limits and not a rounding step past them.
    double dense = 0;
    for (int i = 0; i <= 1000; ++i) {
      for (int j = 0; j <= 50; ++j) {
        const QelSurParam in =
            roof->CreateParam(std::lerp(limits.GetULow(), limits.GetUHigh(), i / 1000.0),
                              std::lerp(limits.GetVLow(), limits.GetVHigh(), j / 50.0));
        QelSurParam on;
        fitter->GetResultParam(on, in);
        dense = std::max(dense, roof->EvalPoint(in).DistanceTo(result->EvalPoint(on)));
      }
    }
    EXPECT_GT(dense, 1e-3);  // the cap leaves the fit beyond the deviation asked
    // No slack is granted: the reported value has to be an upper bound, so it must cover a peak
    // between the samples of a fit as well.
    EXPECT_GE(fitter->GetMaxDeviation(), dense);
  }
}

}  // namespace
}  // namespace galvorn
