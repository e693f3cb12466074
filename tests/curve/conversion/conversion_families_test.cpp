/*
 * Runs fitting, interpolation, exact conversion, extraction and sweeping on a table of generated
 * curves, and judges each result by evaluating it against its input. A fixture builds one factory,
 * one configuration and one NURBS curve per row, and the tests share them. A test sets up an
 * operator, runs it, then takes the result and measures distances at many parameters. Allowances
 * follow the row's scale, and many of them its origin too, so that one set of checks serves small,
 * large and far-off curves.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/conversion/converter.h"
#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/curve/conversion/extraction.h"
#include "galvorn/curve/conversion/point_interpolation.h"
#include "galvorn/curve/conversion/surface_evaluator.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/matrix_3x3.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "support/curve_checks.h"
#include "support/curve_families.h"

// Conversions tried on generated curves and measured from their geometry only.

namespace galvorn {
namespace {

// The members are initialised in the order they are declared, and that order matters: the factory
// is made from the family, and the curve from both. Each test gets a fixture of its own, so
// nothing made in one factory reaches another test.
class ConversionFamilies : public testing::TestWithParam<CurveFamily> {
 protected:
  // Operators held by smart pointers inside a test body are destroyed before this runs, while the
  // factory is still open.
  ~ConversionFamilies() override { QelCloseVyrContainer(factory); }

  const CurveFamily& family = GetParam();
  QelGeoFactory* const factory = MakeFamilyFactory(family);
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const double scale = family.scale;
  QelNurbsCurve* const curve = MakeFamilyCurve(factory, family);
};

/// The rows of distinct places and scales, which are all that the conics take from a row.
class ConicFamilies : public ConversionFamilies {};

/// The largest distance between the curves at equal parameters, densely.
double DistanceAtEqualParameters(const QelCurve& input, const QelCurve& result) {
  // The parameter value is handed over as it is, not as a ratio of the limits. A result with the
  // right shape but a shifted or stretched parametrization therefore shows a distance here.
  return DeviationFrom(input, [&](double t) { return result.EvalPoint(result.CreateParam(t)); });
}

TEST_P(ConversionFamilies, ForcedFittingHoldsItsDeviationAndReportsIt) {
  // Tolerances are shares of the row's scale: a scale of 10 gives 0.05 and 0.002.
  for (const double tolerance : {5e-3 * scale, 2e-4 * scale}) {
    for (const int rational : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "tolerance " << tolerance << " rational " << rational);
      std::unique_ptr<QelCrvFittingToNurbsCrv> fitting(QelCreateCrvFittingToNurbsCrv(
          factory, config, curve, curve->GetLimits(), tolerance, rational, QelSkillAdvanced));
      // The input is a NURBS curve already and could be converted exactly. Forcing makes the run
      // approximate, so that there is a deviation to hold and report.
      fitting->ForceFitting();
      try {
        fitting->Run();
      } catch (const QelError& error) {
        // An exception fails this combination only, and the loop goes on to the others. A null
        // result further down ends the whole test instead.
        ADD_FAILURE() << error.what();
        continue;
      }
      const QelNurbsCurve* const result = fitting->GetNurbsCurve();
      ASSERT_NE(result, nullptr);
      // Measured both ways, because a result that followed only part of the curve would be near it
      // in one direction and far in the other.
      const double measured =
          std::max(DenseDeviation(*curve, *result), DenseDeviation(*result, *curve));
      const double reported = fitting->GetMaxDeviation();
      // The fit may miss its tolerance if it says so. With a tolerance of 2e-4, a report of 5e-4
      // allows 5.05e-4, while a report of 1e-4 still allows 2.02e-4.
      EXPECT_LE(measured, std::max(reported, tolerance) * 1.01) << "reported " << reported;
      EXPECT_LE(DistanceAtEqualParameters(*curve, *result), std::max(reported, tolerance) * 1.01);
      // An infinite report would let both bounds above pass.
      EXPECT_TRUE(std::isfinite(reported));
    }
  }
}

// Bounded fits and the other kinds of fit: where they miss the deviation, the report tells the
// truth, measured on the curves.
TEST_P(ConversionFamilies, BoundedFitsReportTheirTrueDeviation) {
  const double tolerance = 1e-4 * scale;
  // A 0 for the degree or the arcs means that the setter is not called and the operator keeps its
  // own bound. A cubic on two arcs has little freedom, so the tolerance may well be missed there.
  const struct {
    int kind, maxDegree, maxArcs;
  } rows[] = {{QelFitOfCurve, 3, 2},        {QelFitOfCurve, 5, 1},
              {QelFitOfCoordinates, 4, 3},  {QelFitOfPiecewisePolynomial, 0, 0},
              {QelFitByLeastSquares, 0, 0}, {QelFitBySmoothing, 0, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << "kind " << row.kind << " degree " << row.maxDegree << " arcs " << row.maxArcs);
    std::unique_ptr<QelCrvFittingToNurbsCrv> fitting(QelCreateCrvFittingToNurbsCrv(
        factory, config, curve, curve->GetLimits(), tolerance, 0, QelSkillAdvanced));
    // The kind and the bounds are settings of the coming run, so they all go in before it.
    fitting->ForceFitting();
    fitting->SetKindOfFit(row.kind);
    if (row.maxDegree > 0) fitting->SetMaxDegree(row.maxDegree);
    if (row.maxArcs > 0) fitting->SetMaxArcs(row.maxArcs);
    try {
      fitting->Run();
    } catch (const QelError& error) {
      ADD_FAILURE() << error.what();
      continue;
    }
    const QelNurbsCurve* const result = fitting->GetNurbsCurve();
    ASSERT_NE(result, nullptr);
    const double measured =
        std::max(DenseDeviation(*curve, *result), DenseDeviation(*result, *curve));
    // The report has to cover the measure by itself, unlike in the forced fits above. With a
    // tolerance of 1e-4, a report of 3e-5 against a measured 8e-5 would pass there and fails here.
    const double reported = fitting->GetMaxDeviation();
    // The kinds that fit samples hold their tolerance at the samples only, and tell what lies
    // between them too.
    EXPECT_GE(reported * 1.01 + 1e-9 * scale, measured);
    // A fit that claims to have met the tolerance is held to it, without the small absolute
    // allowance of the check above.
    if (reported <= tolerance) {
      EXPECT_LE(measured, tolerance * 1.01);
    }
  }
}

// The operator chooses its own knots here, so the test asks how far each point lies from the curve
// and not at which parameter the curve meets it.
TEST_P(ConversionFamilies, InterpolationPassesThroughThePoints) {
  QelMathSetOfPointsND points(3);
  const QelCrvLimits limits = curve->GetLimits();
  for (int i = 0; i < 23; ++i) {
    // The power spaces the points unevenly and keeps both ends: the ratio goes from 0 to 1, with a
    // first step of about 0.018 and a last one of about 0.059.
    const double ratio = std::pow(i / 22.0, 1.3);
    points.AddPoint(curve->EvalPoint(QelCrvParam(ratio, limits)));
  }
  std::unique_ptr<QelInterpolPtToNurbsCrv> interpolation(
      QelCreateInterpolPtToNurbsCrv(factory, config, &points, 0, 1, 2, QelSkillAdvanced));
  interpolation->Run();
  const QelNurbsCurve* const result = interpolation->GetNurbsCurve();
  ASSERT_NE(result, nullptr);
  double miss = 0;
  for (int i = 0; i < points.GetNumberOfPoints(); ++i) {
    miss = std::max(miss, DenseDistance(points.GetPoint3D(i), *result));
  }
  // Larger coordinates carry larger rounding, so the allowance grows with the origin: a scale of
  // 10 and an origin of 100 give 1.01e-6.
  EXPECT_LE(miss, 1e-9 * scale * (1 + family.origin));
}

TEST_P(ConversionFamilies, InterpolationMeetsItsEndTangents) {
  // The end tangents travel with the points: the creation call is the same as without tangents,
  // and only the type of the set differs.
  QelMathSetOfPointsNDTwoTangents points(3);
  const QelCrvLimits limits = curve->GetLimits();
  for (int i = 0; i < 17; ++i)
    points.AddPoint(curve->EvalPoint(QelCrvParam(std::pow(i / 16.0, 1.3), limits)));
  const QelMathVector first = curve->EvalFirstDeriv(limits.GetLow());
  const QelMathVector last = curve->EvalFirstDeriv(limits.GetHigh());
  const double firstTangent[3] = {first.GetX(), first.GetY(), first.GetZ()};
  const double lastTangent[3] = {last.GetX(), last.GetY(), last.GetZ()};
  points.SetFirstTangent(firstTangent);
  points.SetLastTangent(lastTangent);
  std::unique_ptr<QelInterpolPtToNurbsCrv> interpolation(
      QelCreateInterpolPtToNurbsCrv(factory, config, &points, 0, 1, 2, QelSkillAdvanced));
  interpolation->Run();
  const QelNurbsCurve* const result = interpolation->GetNurbsCurve();
  ASSERT_NE(result, nullptr);
  // The ends are read from the result's own limits, since its parametrization need not be the
  // input's.
  const QelCrvLimits range = result->GetLimits();
  // Only the direction is compared. The length of the derivative depends on the parametrization
  // and is left free.
  EXPECT_LE(result->EvalFirstDeriv(range.GetLow()).GetAngleTo(first), 1e-9);
  EXPECT_LE(result->EvalFirstDeriv(range.GetHigh()).GetAngleTo(last), 1e-9);
  double miss = 0;
  for (int i = 0; i < points.GetNumberOfPoints(); ++i) {
    miss = std::max(miss, DenseDistance(points.GetPoint3D(i), *result));
  }
  EXPECT_LE(miss, 1e-9 * scale * (1 + family.origin));
}

TEST_P(ConversionFamilies, InterpolationOnImposedKnotsPassesAtThem) {
  QelMathSetOfPointsND points(3);
  const QelCrvLimits limits = curve->GetLimits();
  std::vector<double> knots;
  for (int i = 0; i < 13; ++i) {
    const double ratio = std::pow(i / 12.0, 1.2);
    points.AddPoint(curve->EvalPoint(QelCrvParam(ratio, limits)));
    // Each step of the ratio adds at least 0.25 and the sine takes back less than 0.1, so the
    // knots rise strictly: about 2, 2.34 and 2.67 for the first three.
    knots.push_back(2.0 + 5.0 * ratio + 0.1 * std::sin(1.0 * i));  // uneven, rising
  }
  // The same 13 knots, one for each point, serve both degrees, with a new operator for each.
  for (const int degree : {3, 5}) {
    SCOPED_TRACE(testing::Message() << "degree " << degree);
    const QelKnotVector vector = QelKnotVector::CreateClamped(degree, knots, 1);
    std::unique_ptr<QelInterpolPtToNurbsCrv> interpolation(
        QelCreateInterpolPtToNurbsCrv(factory, config, &points, 0, 1, 2, QelSkillAdvanced));
    interpolation->SetKnotVector(vector);
    interpolation->Run();
    const QelNurbsCurve* const result = interpolation->GetNurbsCurve();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetKnotVector()->GetDegree(), degree);
    double miss = 0;
    for (int i = 0; i < points.GetNumberOfPoints(); ++i) {
      // Stricter than a distance to the curve: point i has to be met at knot i, so a curve through
      // all the points at other parameters fails.
      miss = std::max(
          miss, result->EvalPoint(result->CreateParam(knots[i])).DistanceTo(points.GetPoint3D(i)));
    }
    EXPECT_LE(miss, 1e-9 * scale * (1 + family.origin));
  }
}

// Circles and ellipses about the row's origin, of its scale, over sweeps up to a full turn, and
// in their quintic form: the exact conversion lies on them, at equal parameters when it says so.
TEST_P(ConicFamilies, ExactConversionOfConicsLiesOnThem) {
  const QelMathPoint origin = FamilyOrigin(family);
  // The two axes are perpendicular unit vectors, since 0.6 * -0.48 + 0.8 * 0.36 = 0, and the plane
  // is tilted so that no conic lies in a coordinate plane.
  const QelMathPlane plane(origin + QelMathVector(1, -2, 0.5) * scale, QelMathVector(0.6, 0.8, 0),
                           QelMathVector(-0.48, 0.36, 0.8));
  // The sweeps are 0.8, 3.3, a full turn and 4.5 radians wide: well under half a turn, just over
  // it, closed, and open with a negative or a positive start.
  const double sweeps[][2] = {{0.3, 1.1}, {-0.4, 2.9}, {0.0, 6.283185307179586}, {1.0, 5.5}};
  for (const auto& sweep : sweeps) {
    for (const bool quintic : {false, true}) {
      const QelCurve* conics[] = {
          factory->CreateCircle(7 * scale, plane, sweep[0], sweep[1]),
          factory->CreateEllipse(9 * scale, 4 * scale, plane, sweep[0], sweep[1])};
      for (const QelCurve* conic : conics) {
        SCOPED_TRACE(testing::Message() << conic->ClassName() << " " << sweep[0] << " " << sweep[1]
                                        << " quintic " << quintic);
        QelConvertCrvToNurbsCrv* converter = QelCreateConvertCrvToNurbsCrv(factory, config, *conic);
        // The form has to be chosen before the run. Without this call the converter uses its
        // default form.
        if (quintic) converter->SetQuinticCirclesAndEllipses();
        const int same = converter->RunWithSameParametrization();
        const QelNurbsCurve* const result = converter->GetNurbsCurve();
        ASSERT_NE(result, nullptr);
        // The origin weighs a thousand times less here than in the interpolation tests: a scale of
        // 10 and an origin of 100 give 1.1e-8.
        const double rounding = 1e-9 * scale * (1 + 1e-3 * family.origin);
        EXPECT_LE(DenseDeviation(*result, *conic), rounding);
        EXPECT_LE(DenseDeviation(*conic, *result), rounding);
        // Any other return value promises the shape only, so points at equal parameters may then
        // differ.
        if (same == 1) {
          EXPECT_LE(DistanceAtEqualParameters(*conic, *result), rounding);
        }
        // The converter is held by a plain pointer and has to be released by hand in each turn of
        // the loop.
        Remove(converter);
      }
    }
  }
}

// Points of the row's curve read as parameters of a plane through its origin, 2 to 600 of them,
// on chord lengths and on imposed knots, one operator for all: the curve in the plane passes
// through each at its knot, in the parameters and in space.
TEST_P(ConversionFamilies, PNurbsInterpolationPassesThroughItsParameters) {
  const QelMathPoint origin = FamilyOrigin(family);
  // The plane's axes are the x and y directions, so the parameters (u, v) stand for the point
  // origin + (u, v, 0). The check in space below relies on this.
  QelPlane* plane =
      factory->CreatePlane(QelMathPlane(origin, QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
  const QelCrvLimits limits = curve->GetLimits();
  // Declared outside the loops so that a single operator serves all the counts, and whatever it
  // kept from an earlier run would show in a later one.
  std::unique_ptr<QelInterpolPtToPNurbs> interpolation;
  // The order matters for the reuse: the sets grow up to 600 points and then drop to 7, so remains
  // of a larger set would be noticed.
  for (const int count : {2, 3, 40, 600, 7}) {
    QelMathSetOfPointsND uv(3);
    std::vector<double> knots;
    for (int i = 0; i < count; ++i) {
      // A closed curve's ends meet: the points stop short of its seam.
      const double ratio = std::pow(i / (count - 1.0), 1.3) * (family.periodic ? 0.9 : 1.0);
      const QelMathVector p = curve->EvalPoint(QelCrvParam(ratio, limits)) - origin;
      // The third coordinate is not 0 on purpose of the check: the points expected in space have
      // no offset from the plane, so a 0.5 that got through would count as a miss.
      const double point[3] = {p.GetX(), p.GetY(), 0.5};
      uv.AddPoint(point);
      // The wave shrinks with the count because the steps do. For 600 points the first step is
      // about 0.001, or 0.0009 on a closed curve, against a wave below 0.00002, so the knots still
      // rise.
      knots.push_back(1.5 + 4 * ratio + 0.01 * std::sin(1.0 * i) / count);
    }
    for (const bool imposed : {false, true}) {
      // Sets of 2 and 3 points are tried on the operator's own knots only.
      if (imposed && count < 4) continue;
      SCOPED_TRACE(testing::Message() << count << " points" << (imposed ? ", imposed knots" : ""));
      if (!interpolation) {
        interpolation.reset(QelCreateInterpolPtToPNurbs(factory, &uv, 0, 1, 2, plane));
      } else {
        // New points have to replace the knots imposed in an earlier run too. The 600 points
        // follow a run on 40 imposed knots, and the count of knots checked below would give that
        // away.
        interpolation->SetPoints(&uv, 0, 1, 2, plane);
      }
      if (imposed) interpolation->SetKnotVector(QelKnotVector::CreateClamped(3, knots, 1));
      interpolation->Run();
      const QelPNurbs* result = interpolation->GetPNurbs();
      ASSERT_NE(result, nullptr);
      const QelKnotVector& vector = *result->GetKnotVector();
      const int ranks = vector.GetNumberOfKnots();
      ASSERT_EQ(ranks, count);
      double miss = 0, reach = 0;
      for (int i = 0; i < count; ++i) {
        // Ranks in a knot vector start at 1 and points at 0, hence the shift.
        const double t = imposed ? knots[i] : vector.GetKnotValue(i + 1);
        const QelCrvParam at = result->CreateParam(t);
        const QelSurParam on = result->EvalSurParam(at);
        const double* expected = uv.GetPoint(i);
        miss =
            std::max({miss, std::abs(on.GetU() - expected[0]), std::abs(on.GetV() - expected[1])});
        const QelMathPoint inSpace = origin + QelMathVector(expected[0], expected[1], 0);
        miss = std::max(miss, result->EvalPoint(at).DistanceTo(inSpace));
        // The farthest expected point from the world's origin sets the size of the rounding: a
        // reach of 10000 adds 1e-9 to the allowance.
        reach = std::max(reach, QelMathVector(inSpace).Norm());
      }
      EXPECT_LE(miss, 1e-9 * scale + 1e-13 * reach);
      // The caller owns the form that is returned, so it is held in a smart pointer.
      const std::unique_ptr<QelFrFNurbsMultiForm> copy(interpolation->GetNurbsMultiForm());
      EXPECT_NE(copy, nullptr);
    }
  }
}

// The exact form of the row's curve over its whole range, a range inside an arc and one across
// several knots: it lies on the curve, at the parameter it says is equivalent, and covers the
// range.
TEST_P(ConversionFamilies, ExtractionOfRangesLiesOnTheCurve) {
  const QelCrvLimits whole = curve->GetLimits();
  const double shares[][2] = {{0, 1}, {0.41, 0.43}, {0.13, 0.87}};
  for (const auto& share : shares) {
    SCOPED_TRACE(testing::Message() << "range " << share[0] << " to " << share[1]);
    // Shares are ratios of the whole range: on limits from 0 to 10, the share 0.41 is the
    // parameter 4.1.
    const QelCrvLimits range(QelCrvParam(share[0], whole), QelCrvParam(share[1], whole));
    const std::unique_ptr<QelExtractNurbsCurve> extraction(
        QelCreateExtractNurbsCurveCx2(factory, config, curve, QelSkillAdvanced));
    extraction->SetMaxLimits(range);
    extraction->SetLimits(range);
    int degree = 0, arcs = 0;
    // The degree announced here, before the run, is compared with that of the result below.
    ASSERT_TRUE(extraction->IsConvertible(&degree, &arcs));
    ASSERT_EQ(extraction->Run(), 0);
    const QelNurbsCurve* result = extraction->GetNurbsCurve();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetKnotVector()->GetDegree(), degree);
    const double rounding = 1e-9 * scale * (1 + family.origin);
    double miss = 0;
    for (int k = 0; k <= 50; ++k) {
      const QelCrvParam input(k / 50.0, range);
      // Only a place to write to, made by the result so that it belongs to that curve. The call
      // below overwrites it.
      QelCrvParam equivalent = result->CreateParam(0);
      ASSERT_EQ(extraction->GetEquivalentParam(input, equivalent), 0);
      miss = std::max(miss, result->EvalPoint(equivalent).DistanceTo(curve->EvalPoint(input)));
    }
    EXPECT_LE(miss, rounding);
    const QelCrvLimits resultRange = result->GetLimits();
    // The ends are checked apart: the equivalent parameters above could all match on a result that
    // runs on beyond the range.
    EXPECT_LE(result->EvalPoint(resultRange.GetLow()).DistanceTo(curve->EvalPoint(range.GetLow())),
              rounding);
    EXPECT_LE(
        result->EvalPoint(resultRange.GetHigh()).DistanceTo(curve->EvalPoint(range.GetHigh())),
        rounding);
    const std::unique_ptr<QelFrFNurbsMultiForm> multiform(extraction->GetMultiForm());
    EXPECT_NE(multiform, nullptr);
    // The extraction may answer the input itself. Removing that would take away the fixture's
    // curve, which the next range still needs.
    if (result != curve) factory->Remove(const_cast<QelNurbsCurve*>(result));
  }
}

/// The swept profile's point, partials and cross partial at (u, v).
struct SweptSample {
  QelMathPoint point;
  QelMathVector du, dv, duv;
  // Stays 0 until an evaluation sets it. The tests expect 1 from one that succeeded.
  int status = 0;
};

// Gathers the five answers of one evaluation in a value, so that samples at neighbouring
// parameters can be held side by side.
SweptSample Swept(QelEvalSurfPtAndDeriv& evaluator, double u, double v) {
  SweptSample sample;
  sample.status = evaluator.Eval(u, v, sample.point, sample.du, sample.dv, sample.duv);
  return sample;
}

// The row's curve swept along itself, its frame kept across the row's up direction: the profile
// moves rigidly, so the distance between two of its points stays what it is on the profile; at
// the start parameter it stands where it is; the partials are the differences of neighbouring
// points. After a new initial frame, a new guide or a new start parameter, each answer is that of
// an evaluator set up so from the start, whatever was evaluated before.
TEST_P(ConversionFamilies, SweptProfileMovesRigidlyAlongItsGuide) {
  // Rows with a closed curve pass here without any check.
  if (family.periodic) return;
  const QelCrvLimits limits = curve->GetLimits();
  const double low = limits.GetLowValue(), high = limits.GetHighValue();
  double up[3];
  FamilyUp(family).GetCoord(up);
  const double u0 = low + 0.3 * (high - low);
  // Builds an evaluator with the row's curve as profile and the given guide. The guide and the
  // start parameter go in before the initialisation, and evaluations come after it.
  const auto made = [&](const QelCurve* guide, double start) {
    std::unique_ptr<QelEvalSurfPtAndDeriv> evaluator(QelCreateEvalCrvSurfCx2(curve));
    evaluator->SetGuide(guide, up);
    evaluator->SetStartParameter(start);
    // A fatal assertion cannot be used in a function that returns a value, hence the expectation.
    EXPECT_EQ(evaluator->Initialize(), 1);
    return evaluator;
  };
  const std::unique_ptr<QelEvalSurfPtAndDeriv> evaluator = made(curve, u0);
  const double size = 20 * scale;
  const double rounding = 1e-9 * scale * (1 + family.origin);
  for (int i = 0; i <= 8; ++i) {
    const double u = low + (high - low) * i / 8;
    for (int j = 0; j < 8; ++j) {
      // Neighbouring ninths of the profile's range are not needed, only its eighths: on limits
      // from 0 to 8, j = 3 compares the points at 3 and 4.
      const double v1 = low + (high - low) * j / 8, v2 = low + (high - low) * (j + 1) / 8;
      const SweptSample a = Swept(*evaluator, u, v1), b = Swept(*evaluator, u, v2);
      ASSERT_EQ(a.status, 1);
      ASSERT_EQ(b.status, 1);
      const double onProfile = curve->EvalPoint(curve->CreateParam(v1))
                                   .DistanceTo(curve->EvalPoint(curve->CreateParam(v2)));
      EXPECT_NEAR(a.point.DistanceTo(b.point), onProfile, rounding) << u << " " << v1;
    }
    // The outer index now serves as the position on the profile, with the guide held at its start
    // parameter.
    const SweptSample at = Swept(*evaluator, u0, low + (high - low) * i / 8);
    EXPECT_LE(at.point.DistanceTo(curve->EvalPoint(curve->CreateParam(low + (high - low) * i / 8))),
              rounding);
  }
  // Partials against central differences, away from the knots' joints.
  const double h = 1e-6 * (high - low);
  // The two parameters run in opposite directions: 0.17 puts u at 17 percent of the range and v at
  // 83. All stay far enough from the ends for a step of h either way.
  for (const double s : {0.17, 0.52, 0.91}) {
    const double u = low + s * (high - low), v = low + (1 - s) * (high - low);
    const SweptSample c = Swept(*evaluator, u, v);
    const SweptSample uPlus = Swept(*evaluator, u + h, v), uMinus = Swept(*evaluator, u - h, v);
    const SweptSample vPlus = Swept(*evaluator, u, v + h), vMinus = Swept(*evaluator, u, v - h);
    // A typical length of a derivative, to make the bounds relative: a scale of 1 and a range of 5
    // give 4, and so a bound of 4e-4 for the first partials.
    const double speed = size / (high - low);
    EXPECT_LE((c.du - (uPlus.point - uMinus.point) / (2 * h)).Norm(), 1e-4 * speed) << s;
    EXPECT_LE((c.dv - (vPlus.point - vMinus.point) / (2 * h)).Norm(), 1e-4 * speed) << s;
    // Differences of dv and not of points: a second difference of points would divide their
    // rounding by h twice. The bound is looser and takes the range once more, as for a second
    // derivative.
    EXPECT_LE((c.duv - (uPlus.dv - uMinus.dv) / (2 * h)).Norm(), 1e-3 * speed / (high - low)) << s;
  }

  // New settings after an evaluation at the same parameters.
  const double u = low + 0.6 * (high - low), v = low + 0.2 * (high - low);
  const auto expectFresh = [&](QelEvalSurfPtAndDeriv& reused, QelEvalSurfPtAndDeriv& fresh,
                               const char* what) {
    const SweptSample a = Swept(reused, u, v), b = Swept(fresh, u, v);
    EXPECT_EQ(a.status, b.status) << what;
    EXPECT_LE(a.point.DistanceTo(b.point), rounding) << what;
    EXPECT_LE((a.du - b.du).Norm(), 1e-9 * size) << what;
    EXPECT_LE((a.dv - b.dv).Norm(), 1e-9 * size) << what;
  };
  // The answer is dropped. The call only leaves the evaluator with a last evaluation at the very
  // parameters compared next, so an answer kept from before the change would be caught.
  Swept(*evaluator, u, v);
  const double u1 = low + 0.8 * (high - low);
  evaluator->SetStartParameter(u1);
  // A new start parameter is followed by a new initialisation, as in the first set-up.
  evaluator->Initialize();
  expectFresh(*evaluator, *made(curve, u1), "start parameter");

  Swept(*evaluator, u, v);
  const QelMathPoint origin = FamilyOrigin(family) + QelMathVector(1, 2, 3) * scale;
  const double originCoordinates[3] = {origin.GetX(), origin.GetY(), origin.GetZ()};
  // The axes in cyclic order: a plain rotation, with no mirroring.
  const QelMath3x3Matrix frame(QelMathVector(0, 1, 0), QelMathVector(0, 0, 1),
                               QelMathVector(1, 0, 0));
  evaluator->SetInitialFrame(originCoordinates, frame);
  const std::unique_ptr<QelEvalSurfPtAndDeriv> framed(QelCreateEvalCrvSurfCx2(curve));
  // This evaluator gets no start parameter, while the reused one has had two. They agree only if
  // the initial frame takes the place of whatever start was set before.
  framed->SetGuide(curve, up);
  framed->SetInitialFrame(originCoordinates, frame);
  expectFresh(*evaluator, *framed, "initial frame");

  Swept(*evaluator, u, v);
  std::vector<QelMathPoint> poles;
  // Every pole moves by the same vector, and ranks start at 1. Knots and poles alone define the
  // new guide.
  for (int k = 1; k <= curve->GetNumberOfControlPoints(); ++k)
    poles.push_back(curve->GetOneControlPoint(k) + QelMathVector(0.5, -1, 2) * scale);
  const QelNurbsCurve* other = factory->CreateNurbsCurve(*curve->GetKnotVector(), false, poles);
  evaluator->SetGuide(other, up);
  framed->SetGuide(other, up);
  // Its last evaluation before the comparison is thus at another u, while the reused evaluator's
  // last one was at the compared parameters with the old guide.
  Swept(*framed, u1, v);
  expectFresh(*evaluator, *framed, "guide");

  QelKnotVector knotsU, knotsV;
  evaluator->GetKnotVectorU(knotsU);
  evaluator->GetKnotVectorV(knotsV);
  // The U direction follows the guide in force, which is the new one, and V follows the profile.
  EXPECT_EQ(knotsU.GetNumberOfKnots(), other->GetKnotVector()->GetNumberOfKnots());
  EXPECT_EQ(knotsV.GetNumberOfKnots(), curve->GetKnotVector()->GetNumberOfKnots());
}

INSTANTIATE_TEST_SUITE_P(Generated, ConversionFamilies, testing::ValuesIn(CurveFamilies()),
                         [](const auto& row) { return FamilyTestName(row.param); });
INSTANTIATE_TEST_SUITE_P(Generated, ConicFamilies,
                         testing::ValuesIn(CurveFamiliesWhere([](const CurveFamily& row) {
                           // Conics ignore the row's own curve, so rows that differ only in its
                           // degree would repeat the same test. A row of degree 5 at origin 0 and
                           // scale 1 is left out unless it bears the name kept below.
                           return row.degree == 3 || row.origin != 0 || row.scale != 1 ||
                                  row.name == "quadratic";
                         })),
                         [](const auto& row) { return FamilyTestName(row.param); });

}  // namespace
}  // namespace galvorn
