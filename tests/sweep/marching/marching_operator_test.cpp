/*
 * Marches closed form shapes, whose poles are known functions of u, and compares the results with
 * those functions. A test describes a shape by its domains, a scale from u to the marching
 * parameter, its pole counts and a pole function, then Marching() sets up an operator on it. The
 * quintic or cubic result comes back as entries, one for each domain and form, holding sample
 * parameters, poles and derivatives. Samples are compared with the poles directly, while
 * ChainDeviation and RationalSurfaceDeviation measure what happens between them.
 */
#include "galvorn/sweep/marching/marching_operator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "galvorn/core/results.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/hermite.h"
#include "galvorn/platform/stream/levels.h"
#include "support/geometry_fixture.h"
#include "sweep/marching/closed_form_shapes.h"
#include "sweep/marching/marching_results.h"

namespace galvorn {
namespace {

using MarchingOperatorTest = GeometryTest;

QelSoftwareConfiguration* Newest() { return GetVyrSoftwareConfiguration(GetKqfVyrLevel()); }
// One level below the named one, so a test that runs both configurations covers the behaviour on
// either side of that level. The declared cut test below shows a difference between them.
QelSoftwareConfiguration* Legacy() {
  return GetVyrSoftwareConfiguration(QelVyrVersionLevel_Sweep_Well_Balanced_Samples - 1);
}

/// The operator keeps the shape array, which must outlive it.
std::unique_ptr<QelMarchingOperator> Marching(QelGeoFactory* factory,
                                              QelFrFGeneratingShape** shapes,
                                              QelSoftwareConfiguration* configuration,
                                              double tolerance = 0.001, int count = 1) {
  std::unique_ptr<QelMarchingOperator> marching(CreateMarchingOperator(factory, count, shapes));
  marching->SetSoftwareConfiguration(configuration);
  // The angular tolerance is fixed at 0.1 degree, given in radians; callers choose just the linear
  // one.
  marching->SetTolerances(tolerance, 0.1 * QelDegreeToRadian);
  return marching;
}

// Holds a function instead of a configuration, so the lookup happens inside the running test and
// not while the test cases are being registered.
struct LevelCase {
  const char* name;
  QelSoftwareConfiguration* (*configuration)();
};

class HelixMarching : public GeometryTest, public testing::WithParamInterface<LevelCase> {};

TEST_P(HelixMarching, SamplesLieOnTheHelixAndTheChainFollowsIt) {
  ClosedFormShape shape({{0.0, 1.0}}, 100.0, {4}, HelixPole);
  QelFrFGeneratingShape* shapes[] = {&shape};
  int fine = 0;
  // The fine tolerance has to come first: its sample count is kept in fine, and the coarse pass
  // must then need fewer samples.
  for (const double tolerance : {0.001, 0.05}) {
    auto marching = Marching(factory, shapes, GetParam().configuration(), tolerance);
    ResultHolder result(marching->GetQuinticResult());
    ASSERT_TRUE(result.result);
    ASSERT_EQ(result->GetNumberOfMultiForm(), 1);
    // t is the marching parameter of the shape, s the parameter of the quintic chain, and d the
    // derivatives with respect to s, three coordinates for each pole in turn.
    const QelMathSetOfPointsND& t = *result->GetShapeParam(0);
    const QelMathSetOfPointsND& s = *result->GetParam(0);
    const QelMathSetOfPointsND& d = *result->GetTang(0);
    const QelFrFNurbsMultiForm& form = *result->GetNurbsMultiForm(0);
    const int n = t.GetNumberOfPoints();
    ASSERT_GE(n, 3);
    if (tolerance == 0.001)
      fine = n;
    else
      EXPECT_LT(n, fine);
    // The marching parameter is u times the scale, so u from 0 to 1 must give 0 to 100. The ends
    // are compared exactly, since they may not drift by even a rounding.
    EXPECT_EQ(t.GetPoint(0)[0], 0.0);
    EXPECT_EQ(t.GetPoint(n - 1)[0], 100.0);
    EXPECT_EQ(s.GetPoint(0)[0], 0.0);
    for (int i = 0; i < n; ++i) {
      if (i > 0) {
        EXPECT_GT(t.GetPoint(i)[0], t.GetPoint(i - 1)[0]);
        EXPECT_GT(s.GetPoint(i)[0], s.GetPoint(i - 1)[0]);
      }
      // The mean of the squared pole speeds is 1 at each sample, which means s advances as the
      // root mean square of the lengths the four poles travel.
      double speed = 0.0;
      for (int j = 0; j < 4; ++j) {
        const double u = t.GetPoint(i)[0] / 100.0;
        EXPECT_LT(form.GetOneControlPoint(j + 1, i + 1).DistanceTo(HelixPole(j, u)), 1e-9);
        const QelMathVector dj = d.GetVector3D(i, 3 * j);
        speed += dj.SquareNorm() / 4.0;
        const QelMathVector truth = HelixPoleDerivative(j, u);
        // Rounding can lift the cosine of two parallel vectors just above 1, where acos would
        // return NaN and fail the comparison, hence the clamp.
        const double cosine = std::min(1.0, dj.Dot(truth) / (dj.Norm() * truth.Norm()));
        EXPECT_LT(std::acos(cosine), 1e-5) << i;
      }
      EXPECT_NEAR(speed, 1.0, 1e-12);
    }
    EXPECT_LT(ChainDeviation(*result.result, 0, 0, 4, 100.0, 0.0, HelixPole, HelixPoleDerivative),
              tolerance)
        << GetParam().name << " " << n << " samples";
  }
}

TEST_F(MarchingOperatorTest, ATolerancePastTheRoundingOfTheCoordinatesIsRefusedAtOnce) {
  // The helix 3e4 away, in a factory of scale 1e-6 (resolution 1e-9, model size 1): a thousand
  // roundings of its coordinates come to some 7e-9.
  const QelGeoFactoryPtr small(
      VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(1e-6)));
  const QelMathVector away(3e4, -1e4, 2e4);
  // A constant shift leaves the derivatives as they were, so HelixPoleDerivative still serves as
  // the truth for the moved helix at the end of the test.
  const auto pole = [&](int j, double u) { return HelixPole(j, u) + away; };
  ClosedFormShape shape({{0.0, 1.0}}, 100.0, {4}, pole);
  QelFrFGeneratingShape* shapes[] = {&shape};
  // Zero and the resolution stand for its floor, half the resolution.
  for (const double tolerance : {0.0, 1e-9}) {
    SCOPED_TRACE(tolerance);
    // The operator is built and given its tolerance outside the lambda, so the refusal has to come
    // from computing the result, not from the setters.
    auto marching = Marching(small.get(), shapes, Newest(), tolerance);
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
        0x20008, [&] { ResultHolder result(marching->GetQuinticResult()); }));
  }
  // The refusal names the tolerance, its least value and the reach of the coordinates.
  try {
    // The tolerance passed is 1e-9, yet the message must quote a value of order 1e-10, because the
    // floor of 5e-10 has replaced it by then.
    auto marching = Marching(small.get(), shapes, Newest(), 1e-9);
    ResultHolder result(marching->GetQuinticResult());
    ADD_FAILURE() << "not refused";
  } catch (const QelFrFOpeInputError& error) {
    EXPECT_STREQ(error.GetParameter(1), "tolerance");
    EXPECT_THAT(
        error.GetParameter(2),
        testing::MatchesRegex("tolerance [0-9.]+e-10 is below [0-9.]+e-09, a thousand roundings "
                              "of the coordinates, which reach 3[0-9.]*e\\+04"));
    EXPECT_THAT(error.what(), testing::HasSubstr("The tolerance value is not valid. (tolerance"));
  }
  // A tolerance well above them is met.
  auto marching = Marching(small.get(), shapes, Newest(), 1e-5);
  ResultHolder result(marching->GetQuinticResult());
  ASSERT_TRUE(result.result);
  EXPECT_LT(ChainDeviation(*result.result, 0, 0, 4, 100.0, 0.0, pole, HelixPoleDerivative), 1e-5);
}

// The case name becomes the suffix of the test name, so it may hold only characters that
// GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Levels, HelixMarching,
                         testing::Values(LevelCase{"newest", Newest}, LevelCase{"legacy", Legacy}),
                         [](const auto& level) { return std::string(level.param.name); });

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

// Three circles about the same vertical axis, at different radii and heights. Each pole returns to
// its start at u = 1, up to rounding.
QelMathPoint LoopPole(int j, double u) {
  static const double radii[] = {20, 23, 27}, heights[] = {0, 1, 2.5};
  const double a = 2 * QelPI * u;
  return QelMathPoint(5 + radii[j] * std::cos(a), -3 + radii[j] * std::sin(a), heights[j]);
}
// The derivative is taken with respect to u, not the marching parameter. Its z is zero because
// each height is constant.
QelMathVector LoopPoleDerivative(int j, double u) {
  static const double radii[] = {20, 23, 27};
  const double a = 2 * QelPI * u;
  return QelMathVector(-2 * QelPI * radii[j] * std::sin(a), 2 * QelPI * radii[j] * std::cos(a), 0);
}

TEST_F(MarchingOperatorTest, AClosedPathInOneDomainIsCutIntoSeveralSegments) {
  // The ends of the single first segment coincide: every block's chord is null there, yet the
  // turn is measured. The optimised segment length lets one quintic follow about a third of it.
  for (QelSoftwareConfiguration* configuration : {Newest(), Legacy()}) {
    // The scale 144.5 is close to 2π · 23, the length of the middle circle, so the marching
    // parameter runs nearly as a length along the path.
    ClosedFormShape shape({{0.0, 1.0}}, 144.5, {3}, LoopPole);
    QelFrFGeneratingShape* shapes[] = {&shape};
    auto marching = Marching(factory, shapes, configuration);
    ResultHolder result(marching->GetQuinticResult());
    ASSERT_TRUE(result.result);
    EXPECT_GE(result->GetShapeParam(0)->GetNumberOfPoints() - 1, 3);
    EXPECT_LT(ChainDeviation(*result.result, 0, 0, 3, 144.5, 0.0, LoopPole, LoopPoleDerivative),
              0.001);
  }
}

QelMathPoint TwoFormPole(int j, double u) {
  // Form 0: poles 0 to 3, form 1: poles 4 to 8, all on distinct paths.
  return QelMathPoint(2.0 * j + std::sin(3 * u + j), 1.5 * u * u - j, 0.3 * j * u + std::cos(u));
}

TEST_F(MarchingOperatorTest, EntriesComeInDomainThenFormOrder) {
  ClosedFormShape shape({{0.0, 0.4}, {0.4, 1.0}}, 50.0, {4, 5}, TwoFormPole);
  // Breaks are given in u: 0.25 becomes 0.25 · 50 = 12.5 in the first domain, and a sample must
  // fall there.
  shape.breaks = {0.25};
  QelFrFGeneratingShape* shapes[] = {&shape};
  auto marching = Marching(factory, shapes, Newest());
  ResultHolder result(marching->GetQuinticResult());
  ASSERT_TRUE(result.result);
  ASSERT_EQ(result->GetNumberOfMultiForm(), 4);
  const QelMathSetOfPointsND& t0 = *result->GetShapeParam(0);
  bool holdsBreak = false;
  for (int i = 0; i < t0.GetNumberOfPoints(); ++i) {
    holdsBreak = holdsBreak || std::abs(t0.GetPoint(i)[0] - 12.5) < 1e-9;
  }
  EXPECT_TRUE(holdsBreak);
  for (int entry = 0; entry < 4; ++entry) {
    // Forms vary fastest, so entry 3 is domain 1, form 1, whose poles are numbers 4 to 8 of the
    // shape.
    const int domain = entry / 2, form = entry % 2, first = form == 0 ? 0 : 4;
    const QelFrFNurbsMultiForm& multiform = *result->GetNurbsMultiForm(entry);
    const QelMathSetOfPointsND& t = *result->GetShapeParam(entry);
    EXPECT_EQ(multiform.GetNumberOfCPsByForm(), form == 0 ? 4 : 5);
    EXPECT_EQ(result->GetTang(entry)->GetDimension(), 3 * (form == 0 ? 4 : 5));
    for (int i = 0; i < t.GetNumberOfPoints(); ++i) {
      // The marching parameter restarts at zero in each domain. The second one starts at 0.4 · 50
      // = 20, so its last value of 30 maps to (20 + 30) / 50 = 1.
      const double u = (domain == 0 ? 0.0 : 20.0) / 50.0 + t.GetPoint(i)[0] / 50.0;
      for (int j = 0; j < multiform.GetNumberOfCPsByForm(); ++j) {
        EXPECT_LT(multiform.GetOneControlPoint(j + 1, i + 1).DistanceTo(TwoFormPole(first + j, u)),
                  1e-9);
      }
    }
  }
  // One flag for each domain: only the second is computed now. The entries close up, so entry 0 of
  // the new result belongs to domain 1 and ends at 0.6 · 50 = 30.
  marching->SetDomainsToCompute(QelRawCollint{0, 1});
  ResultHolder second(marching->GetQuinticResult());
  ASSERT_EQ(second->GetNumberOfMultiForm(), 2);
  EXPECT_NEAR(second->GetShapeParam(0)->GetLastPoint()[0], 30.0, 1e-9);
  QelRawCollint flags;
  // Starts at -1 so that the 0 expected below shows the call has written it.
  int cut = -1;
  marching->GetComputedDomains(flags, cut);
  EXPECT_EQ(flags, (QelRawCollint{0, 1}));
  EXPECT_EQ(cut, 0);
}

TEST_F(MarchingOperatorTest, WeightedSamplesKeepTheirWeightsInBothResults) {
  ClosedFormShape shape({{0.0, 0.4}, {0.4, 1.0}}, 50.0, {4, 5}, TwoFormPole);
  shape.weight = [](int j, double u) { return 1.0 + 0.1 * j + 0.05 * u; };
  shape.rationalForms = true;
  // At the scale of 50 these breaks lie 0.01 and 12.5 from the start of the first domain.
  shape.allBreaks = {0.0002, 0.25};
  QelFrFGeneratingShape* shapes[] = {&shape};
  auto marching = Marching(factory, shapes, Newest());
  ResultHolder quintic(marching->GetQuinticResult());
  ResultHolder cubic(marching->GetCubicResult());
  ASSERT_TRUE(quintic.result && cubic.result);
  for (const ResultHolder* result : {&quintic, &cubic}) {
    ASSERT_EQ((*result)->GetNumberOfMultiForm(), 4);
    for (int entry = 0; entry < 4; ++entry) {
      const int domain = entry / 2, first = entry % 2 == 0 ? 0 : 4;
      const QelFrFNurbsMultiForm& multiform = *(*result)->GetNurbsMultiForm(entry);
      ASSERT_TRUE(multiform.IsRational());
      const int n = multiform.GetNumberOfForms();
      // The comparison with the poles needs the shape parameters, which are read from the quintic
      // result only. For the cubic one t is null, the loop is skipped, and the counts, the
      // rational flag and the tangent dimension are what is checked.
      const QelMathSetOfPointsND* t = result == &quintic ? quintic->GetShapeParam(entry) : nullptr;
      for (int i = 0; i < n && t; ++i) {
        const double u = (domain == 0 ? 0.0 : 20.0) / 50.0 + t->GetPoint(i)[0] / 50.0;
        for (int j = 0; j < multiform.GetNumberOfCPsByForm(); ++j) {
          const double w = 1.0 + 0.1 * (first + j) + 0.05 * u;
          EXPECT_NEAR(multiform.GetOneWeight(j + 1, i + 1), w, 1e-12);
          // Poles of a rational multiform are stored multiplied by their weight: a point (2, 0, 1)
          // of weight 1.4 is held as (2.8, 0, 1.4).
          const QelMathPoint homogeneous(w * TwoFormPole(first + j, u).GetX(),
                                         w * TwoFormPole(first + j, u).GetY(),
                                         w * TwoFormPole(first + j, u).GetZ());
          EXPECT_LT(multiform.GetOneControlPoint(j + 1, i + 1).DistanceTo(homogeneous), 1e-9);
        }
      }
    }
    // Entry 1 is the five pole form of the first domain, and a rational pole has four coordinates
    // in the tangents, the weight being the last.
    EXPECT_EQ((*result)->GetTang(1)->GetDimension(), 4 * 5);
  }
  // The stray break parameter near the start does not move the ends of the march.
  const QelMathSetOfPointsND& t = *quintic->GetShapeParam(0);
  EXPECT_EQ(t.GetPoint(0)[0], 0.0);
  EXPECT_EQ(t.GetLastPoint()[0], 20.0);
}

TEST_F(MarchingOperatorTest, TheCubicResultGivesThePreSamplesOfEveryDomain) {
  ClosedFormShape helix({{0.0, 1.0}}, 100.0, {4}, HelixPole);
  QelFrFGeneratingShape* shapes[] = {&helix};
  auto marching = Marching(factory, shapes, Newest());
  // Five samples spread evenly over 100 leave gaps of 100 / 4 = 25. The march may add samples but
  // not widen a gap, so the checks below are bounds, not equalities.
  marching->SetNbSamples(5);
  ResultHolder cubic(marching->GetCubicResult());
  ASSERT_TRUE(cubic.result);
  // These parameters come from the operator, not from the result, and are read once the cubic
  // result has been computed.
  const QelMathSetOfPointsND& t = *marching->GetSampleParameters();
  const QelFrFNurbsMultiForm& form = *cubic->GetNurbsMultiForm(0);
  ASSERT_GE(t.GetNumberOfPoints(), 5);
  for (int i = 0; i < t.GetNumberOfPoints(); ++i) {
    if (i > 0) {
      EXPECT_LE(t.GetPoint(i)[0] - t.GetPoint(i - 1)[0], 25.0 + 1e-9);
    }
    for (int j = 0; j < 4; ++j) {
      EXPECT_LT(
          form.GetOneControlPoint(j + 1, i + 1).DistanceTo(HelixPole(j, t.GetPoint(i)[0] / 100)),
          1e-9);
    }
  }
  // Row 0 is the start and row 1 the end. These tangents are derivatives with respect to the
  // marching parameter, so the derivative in u is divided by the scale of 100; they are not
  // normalised as in the quintic result.
  const QelMathSetOfPointsND& ends = *cubic->GetTang(0);
  for (int e = 0; e < 2; ++e) {
    for (int j = 0; j < 4; ++j) {
      const QelMathVector truth = HelixPoleDerivative(j, e) / 100.0;
      EXPECT_LT((ends.GetVector3D(e, 3 * j) - truth).Norm(), 1e-6 * truth.Norm());
    }
  }

  ClosedFormShape twoForms({{0.0, 0.2}, {0.2, 0.7}, {0.7, 1.0}}, 50.0, {4, 5}, TwoFormPole);
  QelFrFGeneratingShape* twoShapes[] = {&twoForms};
  auto three = Marching(factory, twoShapes, Newest());
  // The flags pick one domain of three, yet six multiforms are expected below: the cubic samples
  // cover all the domains, with two forms in each.
  three->SetDomainsToCompute(QelRawCollint{0, 1, 0});
  int nb = 0;
  QelFrFNurbsMultiForm** multiforms = three->GetCubicMultiForms(nb);
  ASSERT_EQ(nb, 6);
  for (int i = 0; i < nb; ++i) {
    EXPECT_EQ(multiforms[i]->GetNumberOfCPsByForm(), i % 2 == 0 ? 4 : 5);
    // The caller owns both the multiforms and the array that holds them, so each one is deleted
    // before the array.
    delete multiforms[i];
  }
  delete[] multiforms;
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

// Two poles on straight pieces that turn by 20 degrees at u = 0.5.
const double kTurn = 20 * QelDegreeToRadian;
// The two pieces meet at start + 20 · before, so the position is continuous. Both directions have
// the same length, so only the direction jumps at u = 0.5, a value that belongs to the first
// piece.
QelMathPoint KinkPole(int j, double u) {
  const QelMathVector before(1, 0, 0.2), after(std::cos(kTurn), std::sin(kTurn), 0.2);
  const QelMathPoint start(3.0 * j - 1, 2.0 * j + 0.5, 0.7 * j);
  return u <= 0.5 ? start + (40.0 * u) * before
                  : start + 20.0 * before + (40.0 * (u - 0.5)) * after;
}

TEST_F(MarchingOperatorTest, ADeclaredCutBecomesAZeroLengthSegment) {
  factory->SetC1Modeler(true);
  for (QelSoftwareConfiguration* configuration : {Newest(), Legacy()}) {
    // Relies on a repeated lookup of the same level giving the same pointer.
    const bool newest = configuration == Newest();
    ClosedFormShape shape({{0.0, 1.0}}, 10.0, {2}, KinkPole);
    // The cut is given in u, with the index of its domain beside it. At the scale of 10 it falls
    // at marching parameter 5.
    shape.cuts = {0.5};
    shape.cutDomains = {0};
    QelFrFGeneratingShape* shapes[] = {&shape};
    auto marching = Marching(factory, shapes, configuration);
    marching->SetG1DiscontinuityMode(1);
    ResultHolder result(marching->GetQuinticResult());
    ASSERT_TRUE(result.result);
    QelRawCollint flags;
    int cutFound = 0;
    marching->GetComputedDomains(flags, cutFound);
    EXPECT_EQ(cutFound, 1);
    const QelRawCollint segments = result->GetDiscontinuity(0);
    // Both levels report that a cut was found, but the legacy one lists no segment for it, so the
    // checks on the double sample apply to the newest level alone.
    if (!newest) {
      EXPECT_TRUE(segments.IsEmpty());
      continue;
    }
    ASSERT_EQ(segments.Size(), 1);
    // The collection counts from 1 while points count from 0. Segment k therefore runs from point
    // k - 1 to point k.
    const int k = segments[1];
    const QelMathSetOfPointsND& t = *result->GetShapeParam(0);
    const QelMathSetOfPointsND& s = *result->GetParam(0);
    const QelMathSetOfPointsND& d = *result->GetTang(0);
    EXPECT_NEAR(t.GetPoint(k - 1)[0], 5.0, 1e-12);
    EXPECT_NEAR(t.GetPoint(k)[0], 5.0, 1e-12);
    // The chain parameter does not advance over this segment, so its length is exactly zero and
    // must not be divided by. The two samples share one position and differ in their tangents, one
    // for each side of the kink.
    EXPECT_EQ(s.GetPoint(k - 1)[0], s.GetPoint(k)[0]);
    const QelMathVector before = QelMathVector(1, 0, 0.2).Normalized();
    const QelMathVector after = QelMathVector(std::cos(kTurn), std::sin(kTurn), 0.2).Normalized();
    for (int j = 0; j < 2; ++j) {
      EXPECT_LT((d.GetVector3D(k - 1, 3 * j).Normalized() - before).Norm(), 1e-9);
      EXPECT_LT((d.GetVector3D(k, 3 * j).Normalized() - after).Norm(), 1e-9);
    }
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

QelMathPoint VariablePole(int j, double u) {
  return QelMathPoint(2.0 * j + 3.0 * u, std::sin(2.0 * u + j), u * u - 0.5 * j + 0.2 * j * u);
}

TEST_F(MarchingOperatorTest, AVariableSectionIsFittedOnItsSegmentation) {
  for (const bool pointInterpolation : {true, false}) {
    ClosedFormShape shape({{0.0, 1.0}}, 20.0, {4}, VariablePole);
    shape.kind = 2;
    shape.pointInterpolation = pointInterpolation;
    QelFrFGeneratingShape* shapes[] = {&shape};
    auto marching = Marching(factory, shapes, Newest());
    // The refinement factor is set only for the pass without point interpolation.
    if (!pointInterpolation) marching->SetRefinementFactor(2);
    ResultHolder result(marching->GetQuinticResult());
    ASSERT_TRUE(result.result);
    ASSERT_EQ(result->GetNumberOfMultiForm(), 1);
    QelSurface* surface = result->GetSurface()[0];
    ASSERT_NE(surface, nullptr) << pointInterpolation;
    const QelMathSetOfPointsND& t = *result->GetShapeParam(0);
    const QelMathSetOfPointsND& s = *result->GetParam(0);
    const QelFrFNurbsMultiForm& form = *result->GetNurbsMultiForm(0);
    for (int i = 0; i < t.GetNumberOfPoints(); ++i) {
      const double u = t.GetPoint(i)[0] / 20.0;
      for (int j = 0; j < 4; ++j) {
        EXPECT_LT(form.GetOneControlPoint(j + 1, i + 1).DistanceTo(VariablePole(j, u)), 1e-9);
      }
      QelMathSetOfPointsND at(1);
      // The shape is evaluated at u itself, so the marching parameter has been divided by the
      // scale first.
      at.AddPoint(u);
      std::unique_ptr<QelFrFShapeResult> section(shape.EvalArcsAtParameters(&at));
      const QelFrFNurbsMultiForm& exact = *section->GetNurbsMultiForm(0);
      for (int q = 0; q <= 10; ++q) {
        const double v = 0.1 * q;
        // The surface runs along s, the chain parameter, in its first direction and across the
        // section in its second. The bound of 1e-4 is a tenth of the default marching tolerance.
        const QelMathPoint onSurface = surface->EvalPoint(QelSurParam(s.GetPoint(i)[0], v));
        EXPECT_LT(onSurface.DistanceTo(exact.EvalPoint(v)), 1e-4) << pointInterpolation << " " << i;
      }
      // The reference exact comes from section, so this call has to follow the last comparison,
      // and it comes before the unique_ptr deletes the section itself.
      section->DeletePointedObject(nullptr);
    }
    // The surface is taken out of the fixture's factory in each pass, so it does not stay there
    // for the next one.
    factory->Remove(surface);
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(MarchingOperatorTest, TwoLevelsOfCheckSamplesFollowTheHelixToo) {
  // A positive third evaluation hint checks each step on two levels of check samples.
  ClosedFormShape shape({{0.0, 0.5}, {0.5, 1.0}}, 100.0, {4}, HelixPole);
  shape.hint = 1;
  QelFrFGeneratingShape* shapes[] = {&shape};
  auto marching = Marching(factory, shapes, Newest());
  ResultHolder result(marching->GetQuinticResult());
  ASSERT_TRUE(result.result);
  ASSERT_EQ(result->GetNumberOfMultiForm(), 2);
  for (int entry = 0; entry < 2; ++entry) {
    // The second domain starts at u = 0.5, which is 50 at this scale, hence the start of 50 ·
    // entry.
    EXPECT_LT(ChainDeviation(*result.result, entry, 0, 4, 100.0, 50.0 * entry, HelixPole,
                             HelixPoleDerivative),
              0.001);
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

/// A circular arc of radius 2 about c(u) = (10 cos a, 10 sin a, 20 u), a = 6πu, in the plane of c
/// and the z axis: three homogeneous poles of the rational quadratic of half angle α(u), whose
/// inner weight cos α is small.
struct HelicalArc {
  double (*halfAngle)(double u);
  // kTurn is the angle in radians for a unit of u, three full turns. Inside this struct it hides
  // the 20 degree constant of the same name declared above.
  static constexpr double kRadius = 2.0, kCentre = 10.0, kRise = 20.0, kTurn = 6.0 * QelPI;

  static QelMathVector Radial(double u) {
    return QelMathVector(std::cos(kTurn * u), std::sin(kTurn * u), 0.0);
  }
  static QelMathPoint Centre(double u) {
    return QelMathPoint(0.0, 0.0, kRise * u) + Radial(u) * kCentre;
  }
  QelMathPoint Pole(int j, double u) const {
    const double alpha = halfAngle(u);
    const QelMathVector up(0.0, 0.0, 1.0);
    // The middle pole is where the tangents at the two ends of the arc meet, at radius / cos α
    // from the centre. With cos α = 0.2 that is 2 / 0.2 = 10, five times the radius.
    if (j == 1) return Centre(u) + Radial(u) * (kRadius / std::cos(alpha));
    const double side = j == 0 ? -1.0 : 1.0;
    // The end poles lie on the circle itself, α below and α above the radial direction.
    return Centre(u) + (Radial(u) * std::cos(alpha) + up * (side * std::sin(alpha))) * kRadius;
  }
  double Weight(int j, double u) const { return j == 1 ? std::cos(halfAngle(u)) : 1.0; }

  /// How far X, near the section at u, lies from the arcs: X is in the section plane of its own
  /// angle about z, the one nearest to u.
  static double Distance(const QelMathPoint& x, double u) {
    const double angle = std::atan2(x.GetY(), x.GetX());
    // atan2 loses whole turns, and this restores the number that brings the angle nearest to u. At
    // u = 0.5 the expected angle is 3π; a point measured at π gets one turn, and (π + 2π) / 6π
    // gives 0.5 back.
    const double turns = std::round((kTurn * u - angle) / (2.0 * QelPI));
    return std::abs(x.DistanceTo(Centre((angle + 2.0 * QelPI * turns) / kTurn)) - kRadius);
  }
};

/// The largest distance from the exact arcs of the rational surface that the chains of a quintic
/// entry of homogeneous poles (x w, y w, z w, w) define, at 20 points a segment by 21 along the
/// arc.
double RationalSurfaceDeviation(const QelFrFMultiFormResult& result, double scale) {
  // Reads entry 0 alone and expects three poles, with four coordinates for each in the derivative
  // rows.
  const QelMathSetOfPointsND& s = *result.GetParam(0);
  const QelMathSetOfPointsND& t = *result.GetShapeParam(0);
  const QelMathSetOfPointsND& d1 = *result.GetTang(0);
  const QelMathSetOfPointsND& d2 = *result.GetSecondDeriv(0);
  const QelFrFNurbsMultiForm& form = *result.GetNurbsMultiForm(0);
  double worst = 0.0;
  for (int i = 0; i + 1 < s.GetNumberOfPoints(); ++i) {
    const double length = s.GetPoint(i + 1)[0] - s.GetPoint(i)[0];
    for (int k = 0; k <= 20; ++k) {
      double homogeneous[3][4];
      for (int j = 0; j < 3; ++j) {
        const QelMathPoint p0 = form.GetOneControlPoint(j + 1, i + 1),
                           p1 = form.GetOneControlPoint(j + 1, i + 2);
        const double w[2] = {form.GetOneWeight(j + 1, i + 1), form.GetOneWeight(j + 1, i + 2)};
        for (int c = 0; c < 4; ++c) {
          const double f0 = c < 3 ? p0[c] : w[0], f1 = c < 3 ? p1[c] : w[1];
          // The stored derivatives are with respect to s, while the quintic is evaluated over 0 to
          // 1, so the first ones are scaled by the segment length and the second ones by its
          // square. A length of 2 gives factors 2 and 4.
          homogeneous[j][c] = QelMathEvalHermiteQuintic(
              f0, length * d1.GetPoint(i)[4 * j + c], length * length * d2.GetPoint(i)[4 * j + c],
              f1, length * d1.GetPoint(i + 1)[4 * j + c],
              length * length * d2.GetPoint(i + 1)[4 * j + c], k / 20.0);
        }
      }
      for (int m = 0; m <= 20; ++m) {
        const double v = m / 20.0;
        // The quadratic Bernstein weights combine the three poles while still homogeneous. The
        // division by the summed weight must come last, as dividing each pole first would give
        // another curve.
        const double basis[3] = {(1 - v) * (1 - v), 2 * v * (1 - v), v * v};
        double sum[4] = {0, 0, 0, 0};
        for (int j = 0; j < 3; ++j) {
          for (int c = 0; c < 4; ++c) sum[c] += basis[j] * homogeneous[j][c];
        }
        const QelMathPoint x(sum[0] / sum[3], sum[1] / sum[3], sum[2] / sum[3]);
        // Interpolating t linearly gives only an approximate u, which is enough here: it serves to
        // choose the turn, and a turn spans a third of u, so an error below a sixth still picks
        // the right one.
        const double u =
            (t.GetPoint(i)[0] + k / 20.0 * (t.GetPoint(i + 1)[0] - t.GetPoint(i)[0])) / scale;
        worst = std::max(worst, HelicalArc::Distance(x, u));
      }
    }
  }
  return worst;
}

TEST_F(MarchingOperatorTest, ARationalSectionStaysWithinTheToleranceInCartesianSpace) {
  // The chains are checked on homogeneous poles; dividing by an inner weight of 0.2 would put the
  // surface five times as far as they stray. The varying arc also moves its weights.
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table may not capture anything.
    double (*halfAngle)(double);
  } cases[] = {
      {"inner weight 0.2", [](double) { return std::acos(0.2); }},
      {"inner weight from 0.34 to 0.17", [](double u) { return (70.0 + 10.0 * u) * QelPI / 180; }},
  };
  for (const Case& row : cases) {
    for (QelSoftwareConfiguration* configuration : {Newest(), Legacy()}) {
      // Both lambdas below hold the arc by reference, so it is declared before the shape and
      // outlives it.
      const HelicalArc arc{row.halfAngle};
      ClosedFormShape shape({{0.0, 1.0}}, 40.0, {3},
                            [&](int j, double u) { return arc.Pole(j, u); });
      shape.weight = [&](int j, double u) { return arc.Weight(j, u); };
      shape.rationalForms = true;
      QelFrFGeneratingShape* shapes[] = {&shape};
      auto marching = Marching(factory, shapes, configuration);
      ResultHolder result(marching->GetQuinticResult());
      ASSERT_TRUE(result.result) << row.name;
      const double deviation = RationalSurfaceDeviation(*result.result, 40.0);
      EXPECT_LT(deviation, 0.001) << row.name;
      // The lower bound guards the measurement itself: a chain fitted to a tolerance of 0.001
      // should stray by a visible amount, and a deviation near zero would not show that the march
      // had worked to that tolerance.
      EXPECT_GT(deviation, 1e-6) << row.name << ": the march is not checking anything";
    }
  }
}

}  // namespace
}  // namespace galvorn
