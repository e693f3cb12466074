// The public fits of curves, tried with the options and modes that a caller can set, on ordinary
// curves their own tests never saw, and measured against their input from the geometry alone. The
// program also runs under the sanitisers and a memory checker, which see only the paths taken.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "fits/fit_inputs.h"
#include "galvorn/curve/approximation/multi_curve_fitting.h"
#include "galvorn/curve/approximation/segmentation.h"
#include "galvorn/curve/approximation/smooth_curve.h"
#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/curve/conversion/point_interpolation.h"
#include "galvorn/curve/fitting/point_smoothing.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "support/curve_checks.h"

namespace galvorn {
namespace {

class CurveFits : public testing::TestWithParam<FitInput> {
 protected:
  ~CurveFits() override { QelCloseVyrContainer(factory); }

  /// Points of the input at `count` even shares of its range.
  /// Points of the input at `count` even shares of its range; a closed curve's last point is not
  /// its first again unless `closing`.
  QelMathSetOfPointsND Samples(int count, bool closing = true) const {
    const double last = closing || !curve->IsClosed() ? count - 1.0 : count;
    QelMathSetOfPointsND points(3);
    for (int k = 0; k < count; ++k)
      points.AddPoint(curve->EvalPoint(QelCrvParam(k / last, curve->GetLimits())));
    return points;
  }

  const FitInput& input = GetParam();
  QelGeoFactory* const factory = MakeFamilyFactory(input.family);
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const double scale = input.family.scale;
  const double resolution = factory->GetResolution();
  QelNurbsCurve* const curve = MakeFitInputCurve(*factory, input);
};

/// The relative gap between two derivatives, against the larger norm.
double RelativeGap(const QelMathVector& a, const QelMathVector& b) {
  const double norm = std::max({a.Norm(), b.Norm(), 1e-300});
  return (a - b).Norm() / norm;
}

// Every kind of fit with the options that change its path: end and inner continuities, bounds on
// degree and arcs with and without the least number of arcs, an imposed knot vector, a part of the
// range, rational results allowed. Each answer lies within its tolerance of the input both ways,
// or within the deviation it reports where a bound or a kind that fits samples may miss it; its
// ends keep the derivatives asked; its multiforms and equivalent parameters lie on it.
TEST_P(CurveFits, CurveFittingOfEveryKindKeepsItsWord) {
  struct Row {
    int kind, side, internal, maxDegree;
    bool minimise, imposeKnots, part, rational;
    int maxArcs;
  };
  const Row rows[] = {
      {QelFitOfCurve, -1, 2, 0, true, false, false, false, 0},
      {QelFitOfCurve, 0, 1, 3, true, false, true, true, 0},
      {QelFitOfCurve, 1, -1, 7, false, false, false, false, 0},
      {QelFitOfCurve, 2, 2, 9, true, false, true, false, 0},
      {QelFitOfCurve, 3, 1, 5, false, true, false, false, 0},
      {QelFitOfCurve, 2, 2, 3, true, false, false, true, 2},
      {QelFitOfCoordinates, -1, 2, 0, true, false, true, false, 0},
      {QelFitOfCoordinates, 1, 1, 7, true, false, false, true, 0},
      {QelFitOfCoordinates, 2, -1, 4, false, true, true, false, 0},
      {QelFitOfPiecewisePolynomial, -1, 2, 0, true, false, false, false, 0},
      {QelFitOfPiecewisePolynomial, 1, 1, 5, true, false, true, false, 0},
      {QelFitByLeastSquares, -1, 2, 0, true, false, false, false, 0},
      {QelFitByLeastSquares, 2, 1, 7, true, false, true, true, 0},
      {QelFitBySmoothing, -1, 2, 0, true, false, false, false, 0},
      {QelFitBySmoothing, 1, 2, 3, false, false, true, false, 0},
  };
  const QelCrvLimits whole = curve->GetLimits();
  const QelCrvLimits part(QelCrvParam(0.23, whole).GetParam(), QelCrvParam(0.71, whole).GetParam());
  int refused = 0;
  for (const Row& row : rows) {
    for (const double tolerance : {1e-3 * scale, 2e-5 * scale}) {
      SCOPED_TRACE(testing::Message()
                   << "kind " << row.kind << " side " << row.side << " internal " << row.internal
                   << " degree " << row.maxDegree << (row.minimise ? "" : " unminimised")
                   << (row.imposeKnots ? " imposed knots" : "") << (row.part ? " part" : "")
                   << (row.rational ? " rational" : "") << " arcs " << row.maxArcs << " tolerance "
                   << tolerance);
      const QelCrvLimits limits = row.part ? part : whole;
      std::unique_ptr<QelCrvFittingToNurbsCrv> fitting(QelCreateCrvFittingToNurbsCrv(
          factory, config, curve, limits, tolerance, row.rational, QelSkillAdvanced));
      fitting->ForceFitting();
      fitting->SetKindOfFit(row.kind);
      fitting->SetSideContinuity(row.side);
      fitting->SetInternalContinuity(row.internal);
      if (row.maxDegree > 0 && row.minimise) fitting->SetMaxDegree(row.maxDegree);
      if (row.maxDegree > 0 && !row.minimise)
        fitting->SetMaxDegreeWithoutMinimization(row.maxDegree);
      if (row.maxArcs > 0) fitting->SetMaxArcs(row.maxArcs);
      const std::vector<double> imposedKnots = {
          limits.GetLowValue(), limits.GetLowValue() + 0.3 * limits.GetLength(),
          limits.GetLowValue() + 0.45 * limits.GetLength(), limits.GetHighValue()};
      const QelKnotVector imposed = QelKnotVector::CreateClamped(5, imposedKnots, 1);
      if (row.imposeKnots) fitting->ImposeKnotVector(&imposed);
      try {
        fitting->Run();
      } catch (const QelError& error) {
        EXPECT_NE(error.GetId(), 0u) << error.what();
        ++refused;
        continue;
      }
      QelNurbsCurve* const result = fitting->GetNurbsCurve();
      ASSERT_NE(result, nullptr);
      const double reported = fitting->GetMaxDeviation();
      ASSERT_TRUE(std::isfinite(reported));
      const double allowed = std::max(reported, tolerance) * 1.01 + 1e-9 * resolution;
      const double measured = TwoWayDeviation(*result, *curve, limits);
      EXPECT_LE(measured, allowed) << "reported " << reported;
      // Without bounds the fits of a curve hold their tolerance.
      if ((row.kind == QelFitOfCurve || row.kind == QelFitOfCoordinates) && row.maxDegree == 0 &&
          row.maxArcs == 0 && !row.imposeKnots) {
        EXPECT_LE(measured, tolerance * 1.01);
      }
      // The approximation keeps the parameter of the input, and its ends the orders asked.
      const QelCrvLimits resultLimits = result->GetLimits();
      EXPECT_NEAR(resultLimits.GetLowValue(), limits.GetLowValue(), 1e-9 * limits.GetLength());
      EXPECT_NEAR(resultLimits.GetHighValue(), limits.GetHighValue(), 1e-9 * limits.GetLength());
      if (row.kind == QelFitOfCurve || row.kind == QelFitOfCoordinates) {
        for (const double t : {limits.GetLowValue(), limits.GetHighValue()}) {
          const QelCrvParam onInput = curve->CreateParam(t), onResult = result->CreateParam(t);
          EXPECT_LE(curve->EvalPoint(onInput).DistanceTo(result->EvalPoint(onResult)),
                    row.side >= 0 ? resolution : allowed)
              << "at " << t;
          if (row.side >= 1 && row.maxArcs == 0 && !fitting->IsExact()) {
            EXPECT_LE(RelativeGap(curve->EvalFirstDeriv(onInput), result->EvalFirstDeriv(onResult)),
                      1e-6)
                << "first derivative at " << t;
          }
          if (row.side >= 2 && row.maxArcs == 0 && !fitting->IsExact()) {
            EXPECT_LE(
                RelativeGap(curve->EvalSecondDeriv(onInput), result->EvalSecondDeriv(onResult)),
                1e-5)
                << "second derivative at " << t;
          }
        }
      }
      // An equivalent parameter stands for the same point.
      for (const double share : {0.0, 0.37, 1.0}) {
        const QelCrvParam at = curve->CreateParam(QelCrvParam(share, limits).GetParam());
        const QelCrvParam there = fitting->GetEquivalentParam(at);
        EXPECT_LE(curve->EvalPoint(at).DistanceTo(result->EvalPoint(there)), allowed)
            << "equivalent of share " << share;
      }
      // The multiform cut to the range runs along the result.
      const std::unique_ptr<QelFrFNurbsMultiForm> limited(fitting->GetLimitedMultiForm());
      ASSERT_NE(limited, nullptr);
      double low = 0, high = 0;
      if (limited->IsLimited()) {
        limited->GetLimits(low, high);
      } else {
        low = limited->GetKnotVector()->GetFirstKnot();
        high = limited->GetKnotVector()->GetLastKnot();
      }
      EXPECT_LE(limited->EvalPoint(low).DistanceTo(result->EvalPoint(result->GetStartLimit())),
                resolution);
      EXPECT_LE(limited->EvalPoint(high).DistanceTo(result->EvalPoint(result->GetEndLimit())),
                resolution);
      EXPECT_EQ(fitting->GetMultiForm(), limited.get());
      fitting->CheckResult(0);
    }
  }
  EXPECT_EQ(refused, 0);
}

// The interpolation through dense and sparse points of the input, on chord lengths and on imposed
// knots of another degree, run twice: it passes through every point within the resolution.
TEST_P(CurveFits, InterpolationPassesThroughDenseAndSparsePoints) {
  for (const int count : {2, 3, 5, 40, 400}) {
    for (const bool imposed : {false, true}) {
      SCOPED_TRACE(testing::Message() << count << " points" << (imposed ? " imposed knots" : ""));
      const QelMathSetOfPointsND points = Samples(count, false);
      const int x = 0, y = 1, z = 2;
      std::unique_ptr<QelInterpolPtToNurbsCrv, void (*)(QelInterpolPtToNurbsCrv*)> interpolation(
          QelCreateInterpolPtToNurbsCrv(factory, config, &points, x, y, z),
          [](QelInterpolPtToNurbsCrv* op) { Remove(op); });
      std::vector<double> knots;
      for (int k = 0; k < count; ++k) knots.push_back(2.0 + std::pow(k / (count - 1.0), 1.3) * 7);
      if (imposed) {
        interpolation->SetKnotVector(QelKnotVector::CreateClamped(count >= 6 ? 5 : 3, knots, 1));
      }
      for (int run = 0; run < 2; ++run) {
        try {
          interpolation->Run();
        } catch (const QelError& error) {
          ADD_FAILURE() << error.what();
          break;
        }
        const QelNurbsCurve* result = interpolation->GetNurbsCurve();
        ASSERT_NE(result, nullptr);
        const DenseCurve dense(*result);
        for (int k = 0; k < count; ++k) {
          EXPECT_LE(dense.DistanceTo(points.GetPoint3D(k)), resolution) << "point " << k;
        }
        const std::unique_ptr<QelFrFNurbsMultiForm> copy(interpolation->GetNurbsMultiForm());
        ASSERT_NE(copy, nullptr);
        EXPECT_LE(copy->EvalPoint(result->GetStartLimit().GetParam())
                      .DistanceTo(result->EvalPoint(result->GetStartLimit())),
                  resolution);
      }
    }
  }
}

// The smoothing of a curve with each end continuity, inner continuity, kept segmentation and a
// fixed weight: a searched smoothing lies within its tolerance of the input both ways, any other
// answer within its tolerance or the deviation it reports, and all keep the input's end points.
TEST_P(CurveFits, SmoothingKeepsItsToleranceAndItsEnds) {
  struct Row {
    int start, end, internal;
    bool keepKnots;
    double weight;
  };
  const Row rows[] = {{0, 0, 2, false, 0}, {1, 2, 1, false, 0},    {3, 3, 2, true, 0},
                      {2, 0, 1, true, 0},  {1, 1, 2, false, 1e-2}, {3, 1, 1, false, 10}};
  const double tolerance = 2e-3 * scale;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << "ends " << row.start << " " << row.end << " internal " << row.internal
                 << (row.keepKnots ? " kept knots" : "") << " weight " << row.weight);
    std::unique_ptr<QelSmoothCurve> smoothing(
        QelCreateSmoothCurve(factory, curve, curve->GetLimits(), 3, tolerance, config));
    ASSERT_NE(smoothing, nullptr);
    smoothing->SetEndContinuities(row.start, row.end);
    smoothing->SetInternalContinuity(row.internal);
    smoothing->SetKeepInputSegmentation(row.keepKnots ? 1 : 0);
    if (row.weight > 0) smoothing->SetSmoothingFactor(row.weight);
    int answer = 1;
    try {
      answer = smoothing->Run();
    } catch (const QelError& error) {
      ADD_FAILURE() << error.what();
      continue;
    }
    // A curve past the model size is refused, since nothing can be measured there. A quadratic is
    // smoothed as any curve, fitted by a cubic first.
    if (answer == 1) {
      EXPECT_GT(QelMathVector(FamilyOrigin(input.family)).Norm(), factory->GetModelSize());
      continue;
    }
    QelCurve* result = smoothing->GetResult();
    ASSERT_NE(result, nullptr);
    const double reported = smoothing->GetMaxDeviation();
    const double measured = TwoWayDeviation(*result, *curve, curve->GetLimits());
    if (answer == 0 && row.weight == 0) {
      EXPECT_LE(measured, tolerance * 1.01) << "reported " << reported;
    } else {
      EXPECT_LE(measured, std::max(tolerance, reported) * 1.01) << "answer " << answer;
    }
    EXPECT_LE(result->EvalPoint(result->GetStartLimit())
                  .DistanceTo(curve->EvalPoint(curve->GetStartLimit())),
              resolution);
    EXPECT_LE(
        result->EvalPoint(result->GetEndLimit()).DistanceTo(curve->EvalPoint(curve->GetEndLimit())),
        resolution);
    // A second run starts afresh and replaces the result it made.
    EXPECT_EQ(smoothing->Run(), answer);
  }
}

// The smoothing of points of each degree it allows, with imposed vertices, knots only there,
// imposed parameters, a bound on the arcs, a fixed weight and end tangents taken as derivatives: no
// point lies farther from its form at its own parameter than the deviation reported, which is
// within the tolerance unless the arcs were bounded, and the ends are met.
TEST_P(CurveFits, PointSmoothingOfEveryDegreeKeepsItsWord) {
  struct Row {
    int degree;
    bool vertices, knotsAtVertices, parameters, tangents;
    int maxArcs;
    double weight;
  };
  const Row rows[] = {{1, false, false, false, false, 0, 0}, {2, false, false, true, false, 0, 0},
                      {3, true, false, false, true, 0, 0},   {5, false, false, false, false, 0, 0},
                      {5, true, true, false, false, 0, 0},   {7, false, false, true, true, 0, 0},
                      {9, false, false, false, false, 3, 0}, {31, false, false, false, false, 0, 0},
                      {4, true, false, true, false, 0, 1e-4}};
  const double tolerance = 1e-3 * scale;
  for (const int count : {12, 150}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message()
                   << count << " points degree " << row.degree << (row.vertices ? " vertices" : "")
                   << (row.knotsAtVertices ? " only" : "") << (row.parameters ? " parameters" : "")
                   << (row.tangents ? " tangents" : "") << " arcs " << row.maxArcs << " weight "
                   << row.weight);
      QelMathSetOfPointsNDTwoTangents points(3);
      const QelMathSetOfPointsND samples = Samples(count);
      for (int k = 0; k < count; ++k) points.AddPoint(samples.GetPoint(k));
      const QelCrvLimits limits = curve->GetLimits();
      const double speed = limits.GetLength();
      QelMathVector first = curve->EvalFirstDeriv(curve->GetStartLimit()) * speed;
      QelMathVector last = curve->EvalFirstDeriv(curve->GetEndLimit()) * speed;
      if (row.tangents) {
        const double a[3] = {first.GetX(), first.GetY(), first.GetZ()};
        const double b[3] = {last.GetX(), last.GetY(), last.GetZ()};
        points.SetFirstTangent(a);
        points.SetLastTangent(b);
      }
      std::unique_ptr<QelLiss> liss(QelCreateLiss(factory, config, &points, tolerance));
      liss->SetDegree(row.degree);
      const int ranks[2] = {count / 3, 2 * count / 3};
      const int orders[2] = {0, 1};
      if (row.vertices) liss->SetImposedVertices(2, ranks, orders);
      if (row.knotsAtVertices) liss->SetKnotsAtVertices();
      std::vector<double> params;
      for (int k = 0; k < count; ++k) params.push_back(-3 + 5 * std::pow(k / (count - 1.0), 1.2));
      if (row.parameters) liss->SetParameters(params.data());
      if (row.tangents) liss->UseTangentNorms();
      if (row.maxArcs > 0) liss->SetMaxNumberOfArcs(row.maxArcs);
      if (row.weight > 0) liss->SetSmoothingWeight(row.weight);
      try {
        liss->Run();
      } catch (const QelError& error) {
        ADD_FAILURE() << error.what();
        continue;
      }
      const std::unique_ptr<QelFrFNurbsMultiForm> result(liss->GetMultiForm());
      ASSERT_NE(result, nullptr);
      // The deviation told is the largest distance from a point to its nearest on the result. The
      // parameters answered are those of the run, on [0, model scale] where some were imposed, and
      // the result then takes the imposed range: each point lies at its own within the tolerance.
      QelNurbsCurve* asCurve = liss->GetNurbsCurve();
      ASSERT_NE(asCurve, nullptr);
      const double* answered = liss->GetParameters();
      const auto at = [&](int k) {
        if (!row.parameters) return answered[k];
        return params.front() + answered[k] / scale * (params.back() - params.front());
      };
      double nearest = 0, atParameter = 0;
      const DenseCurve dense(*asCurve);
      for (int k = 0; k < count; ++k) {
        nearest = std::max(nearest, dense.DistanceTo(points.GetPoint3D(k)));
        atParameter =
            std::max(atParameter, result->EvalPoint(at(k)).DistanceTo(points.GetPoint3D(k)));
      }
      const double reported = liss->GetMaxDeviation();
      const double rounding =
          1e-13 * (QelMathVector(FamilyOrigin(input.family)).Norm() + 20 * scale);
      EXPECT_LE(nearest, reported * 1.01 + rounding);
      // Single arcs, knots only at the vertices, bounded arcs and a fixed weight may miss the
      // tolerance; the others meet it or answer the interpolation.
      if (row.degree > 2 && !row.knotsAtVertices && row.maxArcs == 0 && row.weight == 0) {
        EXPECT_LE(atParameter, tolerance * 1.01) << "reported " << reported;
      }
      // The parameters rise from the first point's, at the start of the result, to the last's.
      const QelCrvLimits range = asCurve->GetLimits();
      EXPECT_NEAR(at(0), range.GetLowValue(), 1e-12 * range.GetLength());
      EXPECT_NEAR(at(count - 1), range.GetHighValue(), 1e-12 * range.GetLength());
      EXPECT_TRUE(std::is_sorted(answered, answered + count));
      EXPECT_LE(asCurve->EvalPoint(asCurve->GetStartLimit()).DistanceTo(points.GetPoint3D(0)),
                resolution);
      EXPECT_LE(asCurve->EvalPoint(asCurve->GetEndLimit()).DistanceTo(points.GetPoint3D(count - 1)),
                resolution);
      factory->Remove(asCurve);
      if (row.degree > 2) {
        const std::unique_ptr<QelFrFNurbsMultiForm> interpolation(
            liss->GetInterpolationMultiForm());
        ASSERT_NE(interpolation, nullptr);
      }
    }
  }
}

// The segmentation for a tolerance and for a number of arcs, with cuts imposed and in the
// interpolation mode: the deviation it tells is the one measured both ways, and a tolerance it
// tells it held is held.
TEST_P(CurveFits, SegmentationTellsTheDeviationItReaches) {
  const QelCrvLimits limits = curve->GetLimits();
  for (const bool byTolerance : {true, false}) {
    for (const bool imposedCuts : {false, true}) {
      for (const bool interpolate : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << (byTolerance ? "tolerance" : "arcs") << (imposedCuts ? " imposed cuts" : "")
                     << (interpolate ? " interpolated" : ""));
        double tolerance = 1e-3 * scale;
        int imposedCount = 2;
        QelCrvParam imposed[2] = {curve->CreateParam(QelCrvParam(0.3, limits).GetParam()),
                                  curve->CreateParam(QelCrvParam(0.55, limits).GetParam())};
        std::unique_ptr<QelSegmentation, void (*)(QelSegmentation*)> segmentation(
            byTolerance
                ? (imposedCuts
                       ? QelCreateSegmentation(factory, config, curve, tolerance, imposedCount,
                                               imposed, QelSkillAdvanced)
                       : QelCreateSegmentation(factory, config, curve, tolerance, QelSkillAdvanced))
                : (imposedCuts
                       ? QelCreateSegmentation(factory, config, curve, 7, imposedCount, imposed,
                                               QelSkillAdvanced)
                       : QelCreateSegmentation(factory, config, curve, 7, QelSkillAdvanced)),
            [](QelSegmentation* op) { Remove(op); });
        if (interpolate) segmentation->SetInterpolationMode();
        try {
          segmentation->Run();
        } catch (const QelError& error) {
          ADD_FAILURE() << error.what();
          continue;
        }
        QelCurve** results = segmentation->GetCurves();
        ASSERT_NE(results, nullptr);
        ASSERT_NE(results[0], nullptr);
        const double reported = segmentation->GetMaxDeviation(0);
        const double measured = TwoWayDeviation(*results[0], *curve, limits);
        EXPECT_LE(measured, reported * 1.01 + 1e-9 * resolution);
        if (byTolerance && reported <= tolerance) {
          EXPECT_LE(measured, tolerance * 1.01);
        }
        if (!byTolerance) {
          EXPECT_EQ(segmentation->GetNumberOfArcs(), 7);
        }
        factory->Remove(results[0]);
      }
    }
  }
}

// The fitting of the input and a second curve on one knot vector, with each option: a reference
// curve, bounds on degree and arcs, rational results refused, cuts imposed and preferred, the
// least inner continuity and the end derivatives. Each result lies within the deviation it
// reports of its curve, and within the tolerance unless bounded; the two share their knots.
TEST_P(CurveFits, CommonKnotFittingOfEveryOptionKeepsItsWord) {
  struct Row {
    int reference, maxDegree, maxArcs, rational, approxOption, endOption;
    bool cuts;
  };
  const Row rows[] = {{1, 0, 0, 1, 2, -1, false}, {2, 0, 0, 0, 1, 1, false},
                      {1, 3, 0, 1, 2, 2, true},   {2, 7, 0, 0, 0, 0, false},
                      {1, 5, 3, 1, 2, -1, true},  {1, 0, 0, 0, 2, 2, true}};
  // Run the other way, but where the curve is closed: a companion keeps its period.
  QelNurbsCurve* companion = Companion(*factory, *curve, 0.5 * scale, 0.3, !curve->IsPeriodic());
  const double tolerance = 1e-3 * scale;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << "reference " << row.reference << " degree " << row.maxDegree << " arcs "
                 << row.maxArcs << " rational " << row.rational << " options " << row.approxOption
                 << " " << row.endOption << (row.cuts ? " cuts" : ""));
    QelCrvLimits limits[2] = {curve->GetLimits(), companion->GetLimits()};
    QelListPtrQelCurve curves;
    curves.Append(curve);
    curves.Append(companion);
    QelListPtrQelCrvLimits ranges;
    ranges.Append(&limits[0]);
    ranges.Append(&limits[1]);
    QelRawCollQelLONG32 senses;
    senses.Append(1);
    senses.Append(1);
    std::unique_ptr<QelMultiCurveFitting> fitting(QelCreateMultiCurveFitting(
        factory, config, tolerance, curves, ranges, {}, {}, senses, QelSkillAdvanced));
    ASSERT_NE(fitting, nullptr);
    fitting->SetReferenceCurve(row.reference);
    if (row.maxDegree > 0) fitting->SetMaxDegree(row.maxDegree);
    if (row.maxArcs > 0) fitting->SetMaxNbArcs(row.maxArcs);
    fitting->SetRationalAllowed(row.rational);
    fitting->SetApproxOption(row.approxOption);
    fitting->SetApproxSecondOption(row.endOption);
    if (row.cuts) {
      QelRawColldouble must, rather;
      must.Append(QelCrvParam(0.4, limits[0]).GetParam());
      rather.Append(QelCrvParam(0.7, limits[0]).GetParam());
      fitting->SetFirstValueList(must, 1);
      fitting->SetSecondValueList(rather, 1);
    }
    int answer = 1;
    try {
      answer = fitting->Run();
    } catch (const QelError& error) {
      ADD_FAILURE() << error.what();
      continue;
    }
    ASSERT_EQ(answer, 0);
    std::unique_ptr<QelFrFNurbsMultiForm> results[2];
    for (int element = 1; element <= 2; ++element) {
      SCOPED_TRACE(testing::Message() << "element " << element);
      results[element - 1].reset(fitting->GetResult(element));
      ASSERT_NE(results[element - 1], nullptr);
      QelNurbsCurve* fitted = results[element - 1]->ConvertToNurbsCurve(factory);
      const QelCurve& given = element == 1 ? *curve : *companion;
      const double measured = TwoWayDeviation(*fitted, given, limits[element - 1]);
      const double reported = fitting->GetDeviation(element);
      EXPECT_LE(measured, std::max(reported, tolerance) * 1.01 + 1e-9 * resolution)
          << "reported " << reported;
      if (row.maxDegree == 0 && row.maxArcs == 0 && !fitting->IsExactResult()) {
        EXPECT_LE(measured, tolerance * 1.01);
      }
      if (!row.rational && !fitting->IsExactResult()) {
        EXPECT_FALSE(results[element - 1]->IsRational());
      }
      factory->Remove(fitted);
    }
    ASSERT_TRUE(results[0] && results[1]);
    EXPECT_EQ(results[0]->GetKnotVector()->GetNumberOfKnots(),
              results[1]->GetKnotVector()->GetNumberOfKnots());
    const double w = QelCrvParam(0.3, limits[1]).GetParam();
    const double onReference = fitting->GetParamOnReference(w, 2);
    EXPECT_TRUE(std::isfinite(onReference));
  }
}

// The three faults of the point smoothing on those inputs, at the level that mends each and just
// below it, where the former path stays: the parameters of a single arc off its chord at the
// scale 1e-3, a curve farther from its points than reported with knots only at the vertices, and
// a fixed weight whose singular system raised.
TEST(PointSmoothingLevels, FormerPathsStayBelowTheirLevels) {
  enum class Fault { kChordParameters, kCurveAsMeasured, kSingularWeight };
  struct Row {
    Fault fault;
    const char* family;
    short level;
  };
  const Row rows[] = {
      {Fault::kChordParameters, "cubic scale 1e-3",
       QelVyrVersionLevel_Liss_SingleArcParametersOnChord},
      {Fault::kCurveAsMeasured, "cubic periodic", QelVyrVersionLevel_Liss_CurveAsMeasured},
      {Fault::kSingularWeight, "cubic periodic", QelVyrVersionLevel_Liss_FixedWeightStiffened},
  };
  for (const Row& row : rows) {
    const auto families = CurveFamilies();
    const CurveFamily& family =
        *std::find_if(families.begin(), families.end(),
                      [&](const CurveFamily& f) { return f.name == row.family; });
    for (const short level : {row.level, static_cast<short>(row.level - 1)}) {
      SCOPED_TRACE(testing::Message() << row.family << " level " << level);
      const bool mended = level >= row.level;
      QelGeoFactory* factory = MakeFamilyFactory(family);
      QelNurbsCurve* curve = MakeFamilyCurve(factory, family);
      const int count = row.fault == Fault::kSingularWeight ? 150 : 12;
      QelMathSetOfPointsND points(3);
      for (int k = 0; k < count; ++k)
        points.AddPoint(curve->EvalPoint(QelCrvParam(k / (count - 1.0), curve->GetLimits())));
      std::unique_ptr<QelLiss> liss(
          QelCreateLiss(factory, GetVyrSoftwareConfiguration(level), &points, 1e-3 * family.scale));
      const int ranks[2] = {count / 3, 2 * count / 3};
      const int orders[2] = {0, 1};
      std::vector<double> params;
      for (int k = 0; k < count; ++k) params.push_back(-3 + 5 * std::pow(k / (count - 1.0), 1.2));
      switch (row.fault) {
        case Fault::kChordParameters:
          liss->SetDegree(1);
          break;
        case Fault::kCurveAsMeasured:
          liss->SetDegree(5);
          liss->SetImposedVertices(2, ranks, orders);
          liss->SetKnotsAtVertices();
          break;
        case Fault::kSingularWeight:
          liss->SetDegree(4);
          liss->SetImposedVertices(2, ranks, orders);
          liss->SetParameters(params.data());
          liss->SetSmoothingWeight(1e-4);
          break;
      }
      if (row.fault == Fault::kSingularWeight && !mended) {
        EXPECT_THROW(liss->Run(), QelMathInputError);
        QelCloseVyrContainer(factory);
        continue;
      }
      ASSERT_NO_THROW(liss->Run());
      QelNurbsCurve* result = liss->GetNurbsCurve();
      ASSERT_NE(result, nullptr);
      const QelCrvLimits range = result->GetLimits();
      const double* answered = liss->GetParameters();
      double nearest = 0;
      const DenseCurve dense(*result);
      for (int k = 0; k < count; ++k)
        nearest = std::max(nearest, dense.DistanceTo(points.GetPoint3D(k)));
      switch (row.fault) {
        case Fault::kChordParameters:
          // The chord runs over [0, 1]; the former parameters stopped at the model scale.
          EXPECT_EQ(std::abs(answered[count - 1] - range.GetHighValue()) < 1e-12, mended)
              << answered[count - 1];
          break;
        case Fault::kCurveAsMeasured:
          EXPECT_EQ(nearest <= liss->GetMaxDeviation() * 1.01, mended)
              << nearest << " reported " << liss->GetMaxDeviation();
          break;
        case Fault::kSingularWeight:
          EXPECT_LE(nearest, liss->GetMaxDeviation() * 1.01 + 1e-12);
          break;
      }
      QelCloseVyrContainer(factory);
    }
  }
}

std::string InputName(const testing::TestParamInfo<FitInput>& info) {
  return FamilyTestName(info.param.family);
}

INSTANTIATE_TEST_SUITE_P(Generated, CurveFits, testing::ValuesIn(FitInputs()), InputName);

}  // namespace
}  // namespace galvorn
