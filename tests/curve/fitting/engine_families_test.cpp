#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/curve/fitting/balancing.h"
#include "galvorn/curve/fitting/curve_fit.h"
#include "galvorn/curve/fitting/hermite_interpolation.h"
#include "galvorn/curve/fitting/knot_derivatives.h"
#include "galvorn/curve/fitting/knot_growth.h"
#include "galvorn/curve/fitting/knot_vector_trial.h"
#include "galvorn/curve/fitting/optimisation_equations.h"
#include "galvorn/curve/fitting/repeated_fit.h"
#include "galvorn/curve/fitting/sample_derivatives.h"
#include "galvorn/curve/fitting/surface_fit.h"
#include "galvorn/curve/fitting/surface_trial.h"
#include "galvorn/curve/fitting/work_arrays.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/numerics/matrix/band_matrix.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "support/geometry_fixture.h"

// The fitting engines tried on generated curves and surfaces of many sizes: one arc to 150, five
// samples to 700, degrees 2 to 7, rational, far out, reversed, at scales 1e-3 and 1e3. The arrays
// that the engines and their callers grow cross every step of their capacity. Each answer is
// measured from the geometry it describes.

namespace galvorn {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

/// One generated curve and the samples taken on it.
struct EngineRow {
  std::string name;
  int degree = 3;
  int arcs = 4;
  int samples = 25;
  double scale = 1;   // of the model, and of the curve's size of about 20
  double origin = 0;  // distance from the origin, in model units
  bool rational = false;
  bool reversed = false;
};

void PrintTo(const EngineRow& row, std::ostream* stream) { *stream << row.name; }

std::vector<EngineRow> EngineRows() {
  return {
      {"quadratic one arc", 2, 1, 6},
      {"cubic one arc five samples", 3, 1, 5},
      {"cubic", 3, 4, 25},
      {"quartic many arcs", 4, 17, 120},
      {"quintic far", 5, 9, 61, 1, 1e4},
      {"sextic scale 1e-3", 6, 5, 40, 1e-3},
      {"septic scale 1e3 reversed", 7, 6, 47, 1e3, 0, false, true},
      {"cubic 60 arcs", 3, 60, 400},
      {"cubic rational", 3, 7, 55, 1, 0, true},
      {"quintic rational far reversed scale 1e-3", 5, 12, 151, 1e-3, 1e4, true, true},
      {"quadratic 150 arcs", 2, 150, 500},
  };
}

/// A share in [0, 1) that wanders with k.
double Wander(int k, double step) { return std::fmod(0.37 + k * step, 1.0); }

/// Uneven clamped knots on [1.3, ...], mirrored when reversed.
QelKnotVector RowKnots(const EngineRow& row) {
  std::vector<double> knots = {1.3};
  for (int k = 0; k < row.arcs; ++k) knots.push_back(knots.back() + 0.5 + 1.5 * Wander(k, 0.618));
  if (row.reversed) {
    const double sum = knots.front() + knots.back();
    for (double& knot : knots) knot = sum - knot;
    std::reverse(knots.begin(), knots.end());
  }
  return QelKnotVector::CreateClamped(row.degree, knots, 1);
}

/// A space wave some 20 long, placed by the row; pole i of count.
QelMathPoint RowPole(const EngineRow& row, int i, int count) {
  const double t = double(i) / (count - 1);
  const QelMathVector shape(20 * t + 0.3 * std::sin(5.0 * i),
                            3 * std::sin(4 * t) + 0.4 * Wander(i, 0.29),
                            2 * std::cos(3 * t) + 0.2 * std::sin(7.0 * i));
  return QelMathPoint((QelMathVector(0.6, -0.8, 0.3) * row.origin + shape) * row.scale);
}

/// The row's curve.
QelNurbsCurve* RowCurve(const QelGeoFactory& factory, const EngineRow& row) {
  const QelKnotVector knots = RowKnots(row);
  const int count = knots.GetNumberOfControlPoints();
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  for (int i = 0; i < count; ++i) {
    poles.push_back(RowPole(row, i, count));
    weights.push_back(row.rational ? 0.7 + 0.8 * Wander(i, 0.37) : 1.0);
  }
  if (row.reversed) {
    std::reverse(poles.begin(), poles.end());
    std::reverse(weights.begin(), weights.end());
  }
  return factory.CreateNurbsCurve(knots, row.rational, poles,
                                  row.rational ? weights.data() : nullptr);
}

/// `count` rising parameters over the knots, bunched towards the start, both ends included.
std::vector<double> RowParams(const QelKnotVector& knots, int count) {
  const double a = knots.GetFirstKnot(), b = knots.GetLastKnot();
  std::vector<double> params;
  for (int i = 0; i < count; ++i) params.push_back(a + (b - a) * std::pow(i / (count - 1.0), 1.25));
  params.back() = b;
  return params;
}

/// Points and first derivatives of a curve at parameters.
struct CurveSamples {
  std::vector<QelMathPoint> points;
  std::vector<QelMathVector> derivatives;
};

CurveSamples SampleCurve(const QelCurve& curve, const std::vector<double>& params) {
  CurveSamples samples;
  for (const double t : params) {
    const QelCrvParam param(t, curve.GetParamReference());
    samples.points.push_back(curve.EvalPoint(param));
    samples.derivatives.push_back(curve.EvalFirstDeriv(param));
  }
  return samples;
}

/// The largest distance between two curves at the same parameters, 400 of them over the knots.
double ParametricGap(const QelCurve& a, const QelCurve& b, const QelKnotVector& knots) {
  double gap = 0;
  for (const double t : RowParams(knots, 400)) {
    gap = std::max(gap, a.EvalPoint(QelCrvParam(t, a.GetParamReference()))
                            .DistanceTo(b.EvalPoint(QelCrvParam(t, b.GetParamReference()))));
  }
  return gap;
}

/// The largest distance from the samples to a curve at their parameters.
double SampleGap(const QelCurve& curve, const std::vector<double>& params,
                 const std::vector<QelMathPoint>& points) {
  double gap = 0;
  for (std::size_t i = 0; i < params.size(); ++i) {
    gap = std::max(
        gap,
        curve.EvalPoint(QelCrvParam(params[i], curve.GetParamReference())).DistanceTo(points[i]));
  }
  return gap;
}

class EngineFamilies : public testing::TestWithParam<EngineRow> {
 protected:
  ~EngineFamilies() override { QelCloseVyrContainer(factory); }

  /// The rounding of lengths as far out as the row lies, with room for the conditioning of a fit.
  double Rounding() const { return 1e-9 * row.scale * (20 + row.origin); }

  const EngineRow& row = GetParam();
  QelGeoFactory* const factory =
      VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(row.scale));
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const QelNurbsCurve* const curve = RowCurve(*factory, row);
  const QelKnotVector knots = *curve->GetKnotVector();
  const std::vector<double> params = RowParams(knots, row.samples);
  const CurveSamples samples = SampleCurve(*curve, params);
};

// On the curve's own knots the data of a polynomial curve are met exactly, so each fit gives the
// curve back; a rational one cannot be, and then the deviation told is the one measured.
TEST_P(EngineFamilies, DerivativeFitsOnTheCurvesKnotsGiveItBack) {
  const int n = row.samples;
  std::vector<QelMathDirection> directions(samples.derivatives.begin(), samples.derivatives.end());
  for (const int form : {0, 1, 2}) {
    SCOPED_TRACE(form == 0 ? "to vectors" : form == 1 ? "to directions" : "repeated fit");
    QelNurbsCurve* result = factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(1, 0, 1), false,
                                                      std::vector<QelMathPoint>(2));
    std::unique_ptr<QelFitCurveToPtsAndDeriv> fit;
    std::unique_ptr<QelFitToPtsAndDeriv> repeated;
    if (form == 0) {
      fit.reset(CreateQelFitCurveToPtsAndDeriv(samples.points.data(), samples.derivatives.data(),
                                               1.0, &knots, n, params.data(), result));
    } else if (form == 1) {
      fit.reset(CreateQelFitCurveToPtsAndDeriv(samples.points.data(), directions.data(), 1.0,
                                               &knots, n, params.data(), result));
    } else {
      repeated.reset(CreateQelFitToPtsAndDeriv(*factory->GetTolerance(), samples.points.data(),
                                               samples.derivatives.data(), 1.0, &knots, n,
                                               params.data(), result));
    }
    double reported = -1;
    if (fit) {
      fit->Run();
      fit->GetMaxPointDeviation(reported);
    } else {
      repeated->SetKeepData(1);
      repeated->Run();
      repeated->Run();  // from the kept data
      repeated->GetMaxPointDeviation(&reported);
    }
    ASSERT_EQ(result->GetNumberOfControlPoints(), knots.GetNumberOfControlPoints());
    const double measured = SampleGap(*result, params, samples.points);
    EXPECT_NEAR(reported, measured, Rounding());
    // Through directions alone a single quadratic arc takes its middle pole from the bisectors.
    const bool exact = !row.rational && !(form == 1 && knots.GetNumberOfControlPoints() == 3);
    if (exact) {
      EXPECT_LE(ParametricGap(*result, *curve, knots), 100 * Rounding());
    }
  }
}

/// The trial of a knot vector with the work storage a caller keeps from one candidate to the next.
struct Trial {
  Trial() : fit(CreateQelFitKVOneStep()) {}
  ~Trial() { fit->GetWorkArrays(weights.capacity, weights.data, 2, flags.data); }
  /// Gives the trial the data of a run and the work storage, with `normalMatrix` for its normal
  /// matrix.
  void Lend(const QelKnotVector& knots, int n, const double* params, double tolerance,
            QelMathMxNBandMatrix* normalMatrix) {
    counters.assign(knots.GetNumberOfArcs(), 0);
    fit->SetControlPoints(&poles);
    fit->SetParameters(n, params);
    fit->SetKnotVector(&knots, counters.data());
    fit->SetWeights(1.0, weights.capacity, weights.data, tolerance);
    fit->SetMatrices(&matrix, normalMatrix, flags.capacity, flags.data);
  }
  int Run(const QelKnotVector& knots, int n, const double* params, double tolerance) {
    Lend(knots, n, params, tolerance, &normal);
    const int result = fit->Run();
    fit->GetWorkArrays(weights.capacity, weights.data, 2, flags.data);
    flags.capacity = std::max(flags.capacity, knots.GetNumberOfControlPoints());
    return result;
  }
  /// A run that raises once it has made room for its conditions: it is given one matrix as both
  /// the fit and its normal matrix. The caller does not take the arrays back, as after an error it
  /// would not: they must be its own still, of the capacities it keeps.
  void RunThatRaises(const QelKnotVector& knots, int n, const double* params, double tolerance) {
    const double* formerWeights = weights.data;
    const int* formerFlags = flags.data;
    const int formerCapacity = weights.capacity;
    Lend(knots, n, params, tolerance, &matrix);
    EXPECT_THROW(fit->Run(), QelError);
    EXPECT_EQ(weights.data, formerWeights);
    EXPECT_EQ(flags.data, formerFlags);
    EXPECT_EQ(weights.capacity, formerCapacity);
  }
  std::unique_ptr<QelFitKVOneStep> fit;
  QelMathSetOfPoints poles;
  QelMathMxNBandMatrix matrix, normal;
  std::vector<int> counters;
  QelWorkArray<double> weights;
  QelWorkArray<int> flags;
};

// From one cubic arc, knots are added where the trial counts misses and the parameters refined
// where the knots outgrow them, as the spine fit does: the poles of an accepted trial hold every
// sample within the tolerance. Each time the trial needs larger arrays, a run that raises inside
// comes first; the runs after it answer the bits of a trial that never raised.
TEST_P(EngineFamilies, KnotTrialsGrowUntilTheyHoldTheirSamples) {
  const double tolerance = 1e-4 * 20 * row.scale;
  QelKnotVector trialKnots =
      QelKnotVector::CreateOneArc(3, knots.GetFirstKnot(), knots.GetLastKnot());
  QelWorkArray<double> grid;
  QelWorkArray<int> gridFlags;
  int count = row.samples;
  grid.capacity = count;
  grid.data = new double[count];
  gridFlags.data = new int[count];
  std::copy(params.begin(), params.end(), grid.data);
  QelWorkArray<double> growKnots;
  QelWorkArray<int> growMultiplicities;
  Trial trial;
  QelMathSetOfPoints data;
  int budget = 0, result = 0, round = 0, raised = 0;
  for (; round < 120; ++round) {
    const CurveSamples now = SampleCurve(*curve, std::vector<double>(grid.data, grid.data + count));
    data.SetNumberOfElements(2 * count);
    for (int i = 0; i < count; ++i) {
      data[i] = now.points[i];
      data[count + i] = QelMathPoint() + now.derivatives[i];
    }
    trial.fit->SetPointSet(&data);
    if (trial.weights.capacity < 2 * count ||
        trial.flags.capacity < trialKnots.GetNumberOfControlPoints()) {
      trial.RunThatRaises(trialKnots, count, grid.data, tolerance);
      ++raised;
    }
    result = trial.Run(trialKnots, count, grid.data, tolerance);
    if (result != 0) break;
    std::vector<int> flagged(trialKnots.GetNumberOfArcs());
    for (std::size_t a = 0; a < flagged.size(); ++a) flagged[a] = trial.counters[a] > 0;
    const int grown =
        AddKnotsOrRaiseDegree(1, &trialKnots, flagged.data(), budget, 0, 7, 400, 1e-6,
                              growKnots.capacity, growKnots.data, growMultiplicities.data);
    if (grown == 0) break;
    if (grown > 1)
      RefineParameterGrid(&trialKnots, grid.data, gridFlags.data, count, grid.capacity, 0.0);
  }
  SCOPED_TRACE(testing::Message() << "round " << round << ", " << trialKnots.GetNumberOfArcs()
                                  << " arcs of degree " << trialKnots.GetDegree() << ", " << count
                                  << " samples");
  ASSERT_EQ(result, 1);
  EXPECT_GE(raised, 1);
  Trial fresh;
  fresh.fit->SetPointSet(&data);
  ASSERT_EQ(fresh.Run(trialKnots, count, grid.data, tolerance), 1);
  ASSERT_EQ(fresh.poles.GetNumberOfElements(), trial.poles.GetNumberOfElements());
  EXPECT_TRUE(std::equal(trial.poles.GetCoords(),
                         trial.poles.GetCoords() + 3 * trial.poles.GetNumberOfElements(),
                         fresh.poles.GetCoords()));
  const QelNurbsCurve* fitted = factory->CreateNurbsCurve(trialKnots, false, trial.poles);
  const CurveSamples now = SampleCurve(*curve, std::vector<double>(grid.data, grid.data + count));
  EXPECT_LE(SampleGap(*fitted, std::vector<double>(grid.data, grid.data + count), now.points),
            tolerance * (1 + 1e-9));
}

// Knots moved by a step either way, the poles kept (and, with the end option, the second and
// second-last moved along their legs so that the end derivatives stay): the derivatives by knots
// are the central differences, at the first, middle and last samples.
TEST_P(EngineFamilies, KnotDerivativesAreTheDifferencesOfMovedKnots) {
  if (row.rational || knots.GetNumberOfArcs() < 2) return;
  const int m = knots.GetNumberOfKnots();
  std::vector<int> free(m, 0);
  for (int k = 1; k < m - 1; k += 2) free[k] = 1;
  free[m - 2] = 1;
  const int n = row.samples;
  const int poleCount = curve->GetNumberOfControlPoints();
  std::vector<QelMathPoint> poles;
  for (int i = 1; i <= poleCount; ++i) poles.push_back(curve->GetOneControlPoint(i));
  const QelMathSetOfPoints set(poles.data(), poleCount);
  for (const bool keepEnds : {false, true}) {
    SCOPED_TRACE(keepEnds ? "end derivatives kept" : "poles kept");
    std::unique_ptr<QelDiffCrvByKnots> engine(CreateQelDiffCrvByKnots());
    engine->SetEndOption(keepEnds);
    engine->SetDerivativeOrder(2);
    engine->SetParameters(n, params.data());
    engine->SetKnotVector(&knots, free.data());
    engine->SetControlPoints(&set);
    engine->Compute();
    QelMathMxNBandMatrix* result = nullptr;
    engine->GetResult(result);
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->GetNumberOfColumns(), 9 * n);
    int column = 0;
    for (int knot = 0; knot < m; ++knot) {
      if (!free[knot]) continue;
      const double step = 1e-6 * std::min(knots.GetKnots()[knot + 1] - knots.GetKnots()[knot],
                                          knots.GetKnots()[knot] - knots.GetKnots()[knot - 1]);
      const auto moved = [&](double by) {
        QelKnotVector shifted = knots;
        shifted.SetKnotValue(knot + 1, knots.GetKnots()[knot] + by);
        std::vector<QelMathPoint> movedPoles = poles;
        const double first = knots.GetFirstKnot(), last = knots.GetLastKnot();
        if (keepEnds && knot == 1) {
          const double ratio = (shifted.GetKnots()[1] - first) / (knots.GetKnots()[1] - first);
          movedPoles[1] = poles[0] + (poles[1] - poles[0]) * ratio;
        }
        if (keepEnds && knot == m - 2) {
          const double ratio =
              (last - shifted.GetKnots()[m - 2]) / (last - knots.GetKnots()[m - 2]);
          movedPoles[poleCount - 2] =
              poles[poleCount - 1] + (poles[poleCount - 2] - poles[poleCount - 1]) * ratio;
        }
        return factory->CreateNurbsCurve(shifted, false, movedPoles);
      };
      const QelNurbsCurve* low = moved(-step);
      const QelNurbsCurve* high = moved(step);
      for (const int i : {0, n / 2, n - 1}) {
        QelCrvDerivatives a, b;
        low->EvalDerivatives(QelCrvParam(params[i], low->GetParamReference()), 2, a);
        high->EvalDerivatives(QelCrvParam(params[i], high->GetParamReference()), 2, b);
        for (int order = 0; order <= 2; ++order) {
          const QelMathVector expected = (b[order] - a[order]) / (2 * step);
          const int entry = 3 * (order * n + i);
          const QelMathVector computed(result->GetCoef(column, entry),
                                       result->GetCoef(column, entry + 1),
                                       result->GetCoef(column, entry + 2));
          const double size = std::max(expected.Norm(), 20 * row.scale);
          EXPECT_LE((computed - expected).Norm(), 1e-4 * size)
              << "knot " << knot << ", order " << order << ", sample " << i;
        }
      }
      ++column;
    }
  }
}

// The feet of points beside the curve: the engines' patterns cover the unknowns in order, and the
// speeds, tangents and curvatures they tell at the feet are the curve's.
TEST_P(EngineFamilies, SampleDerivativesCoverTheirUnknowns) {
  const int poleCount = curve->GetNumberOfControlPoints();
  if (row.rational || poleCount < 4) return;
  const int n = row.samples;
  std::vector<QelMathPoint> poles, targets;
  for (int i = 1; i <= poleCount; ++i) poles.push_back(curve->GetOneControlPoint(i));
  const QelMathSetOfPoints set(poles.data(), poleCount);
  std::vector<QelMathVector> second, third;
  for (int i = 0; i < n; ++i) {
    QelCrvDerivatives d;
    curve->EvalDerivatives(QelCrvParam(params[i], curve->GetParamReference()), 3, d);
    second.push_back(d[2]);
    third.push_back(d[3]);
    targets.push_back(samples.points[i] + d[1].AnyOrthogonal() * (0.01 * row.scale));
  }
  std::vector<int> free(knots.GetNumberOfKnots(), 0);
  for (int k = 1; k + 1 < knots.GetNumberOfKnots(); k += 3) free[k] = 1;
  const double start[3] = {1, 0, 0}, end[3] = {0, 1, 0};
  std::unique_ptr<QelDiffCrvByCPAndKnt> first(CreateQelDiffCrvByCPAndKnt());
  std::unique_ptr<QelDiffCrvByCPAndKntII> other(CreateQelDiffCrvByCPAndKntII());
  for (const bool secondOrder : {false, true}) {
    SCOPED_TRACE(secondOrder ? "second order" : "first order");
    first->SetKnotVector(&knots, free.data());
    first->SetTargetPoints(targets.data(), start, end);
    first->SetCurveData(&set, n, params.data(), samples.points.data(), samples.derivatives.data(),
                        second.data(), secondOrder ? third.data() : nullptr);
    first->Run();
    other->SetKnotVector(&knots, free.data());
    other->SetTargetPoints(targets.data(), start, end);
    other->SetCurveData(&set, n, params.data(), samples.points.data(), samples.derivatives.data(),
                        second.data(), secondOrder ? third.data() : nullptr);
    other->Run();
    const int unknowns = 3 * poleCount - 10;
    EXPECT_EQ(first->GetFirstEntry(0), 0);
    for (int i = 0; i < n; ++i) {
      const int* pattern = first->GetSupportPattern(i);
      const int entries = first->GetFirstEntry(i + 1) - first->GetFirstEntry(i);
      ASSERT_EQ(entries, pattern[1] + 3 * pattern[2] + pattern[3]) << i;
      ASSERT_GE(first->GetFirstUnknown(i), 0) << i;
      ASSERT_LE(first->GetFirstUnknown(i) + entries, unknowns) << i;
    }
    ASSERT_EQ(first->GetNbEntries(), first->GetFirstEntry(n));
    double *speeds, *speedDu, *speedDk, *tangents, *tangentDu, *tangentDk;
    other->GetSpeeds(speeds, speedDu, speedDk);
    other->GetUnitTangents(tangents, tangentDu, tangentDk);
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(speeds[i], samples.derivatives[i].Norm(), 1e-12 * samples.derivatives[i].Norm());
      EXPECT_LE((QelMathVector(tangents + 3 * i) - samples.derivatives[i].Normalized()).Norm(),
                1e-12);
    }
    double *curvatures, *curvatureDu, *curvatureDk;
    other->GetCurvatureVectors(curvatures, curvatureDu, curvatureDk);
    EXPECT_EQ(curvatures != nullptr, secondOrder);
    for (const double* values : {speedDu, tangentDu}) {
      for (int e = 0; e < first->GetNbEntries(); ++e) ASSERT_TRUE(std::isfinite(values[e])) << e;
    }
  }
}

// Targets a hundredth of the size beside the curve, given as points and as a curve: the largest
// deviation told is the distance measured, and every system is of the unknowns' size and finite.
TEST_P(EngineFamilies, OptimisationEquationsMeasureTheirTargets) {
  const int poleCount = curve->GetNumberOfControlPoints();
  if (row.rational || poleCount < 4) return;
  const double offset = 0.01 * row.scale;
  std::vector<QelMathPoint> poles, targets;
  for (int i = 1; i <= poleCount; ++i) poles.push_back(curve->GetOneControlPoint(i));
  const QelMathSetOfPoints set(poles.data(), poleCount);
  for (int i = 0; i < row.samples; ++i) {
    const bool end = i == 0 || i == row.samples - 1;
    targets.push_back(samples.points[i] +
                      (end ? QelMathVector() : samples.derivatives[i].AnyOrthogonal() * offset));
  }
  std::unique_ptr<QelParamOptimizationEq> equations(CreateQelParamOptimizationEq(config));
  equations->SetControlPoints(&set, &knots);
  equations->SetCurve(curve, 1);
  equations->SetTargetPointsAndConditions(row.samples, targets.data(), nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
  equations->ComputeSamples();
  double distance = -1, param = 0;
  int index = -1;
  equations->GetMaxDeviation(distance, index, param);
  EXPECT_NEAR(distance, offset, 1e-3 * offset + Rounding());
  ASSERT_GE(index, 0);
  const QelMathPoint foot = curve->EvalPoint(QelCrvParam(param, curve->GetParamReference()));
  EXPECT_NEAR(foot.DistanceTo(targets[index]), distance, 1e-6 * offset + Rounding());

  const int unknowns = 3 * poleCount - 10;
  const auto expectSystem = [&](const QelMathMxNBandMatrix* matrix, const double* rhs,
                                const char* what) {
    ASSERT_NE(matrix, nullptr) << what;
    EXPECT_EQ(matrix->GetNumberOfRows(), unknowns) << what;
    for (int j = 0; rhs && j < matrix->GetNumberOfColumns(); ++j)
      ASSERT_TRUE(std::isfinite(rhs[j])) << what << " " << j;
  };
  QelMathMxNBandMatrix* matrix = nullptr;
  double *byKnots = nullptr, *rhs = nullptr;
  equations->GetFittingSystem(matrix, byKnots, rhs);
  expectSystem(matrix, rhs, "fitting");
  equations->GetCurvatureFairingSystem(matrix, byKnots, rhs);
  expectSystem(matrix, rhs, "fairing");
  equations->GetCombinedSystem(1, 0.5, 0.25, matrix, byKnots, rhs);
  expectSystem(matrix, rhs, "combined");
  equations->GetPolygonSmoothingMatrix(matrix);
  expectSystem(matrix, nullptr, "polygon smoothing");
  equations->GetPolygonFairingSystem(matrix, rhs);
  expectSystem(matrix, rhs, "polygon fairing");

  // The target as a curve: the same curve moved by the offset.
  std::vector<QelMathPoint> moved;
  const QelMathVector shift = QelMathVector(0.3, -0.5, 0.8).Normalized() * offset;
  for (const QelMathPoint& pole : poles) moved.push_back(pole + shift);
  const QelNurbsCurve* target = factory->CreateNurbsCurve(knots, false, moved);
  for (const int sampling : {1, 4}) {
    SCOPED_TRACE(testing::Message() << "target curve, sampling " << sampling);
    equations->SetTargetCurve(target);
    equations->SetCurve(curve, sampling);
    equations->ComputeSamples();
    equations->GetMaxDeviation(distance, index, param);
    // The target of a sample is the nearest crossing of its normal plane: no nearer than the
    // target curve itself, no farther than the crossing that Newton's method finds from the
    // sample's own parameter.
    const QelCrvParam at(param, curve->GetParamReference());
    const QelMathPoint sample = curve->EvalPoint(at);
    const QelMathVector tangent = curve->EvalFirstDeriv(at);
    double least = kInfinity, nearest = param;
    for (const double s : RowParams(knots, 2000)) {
      const double d =
          target->EvalPoint(QelCrvParam(s, target->GetParamReference())).DistanceTo(sample);
      if (d < least) least = d, nearest = s;
    }
    for (int step = 0; step < 30; ++step) {
      QelCrvDerivatives d;
      target->EvalDerivatives(QelCrvParam(nearest, target->GetParamReference()), 2, d);
      const QelMathVector delta = QelMathPoint(d[0]) - sample;
      nearest = std::clamp(nearest - delta.Dot(d[1]) / (d[1].SquareNorm() + delta.Dot(d[2])),
                           knots.GetFirstKnot(), knots.GetLastKnot());
    }
    least = std::min(
        least,
        target->EvalPoint(QelCrvParam(nearest, target->GetParamReference())).DistanceTo(sample));
    double s = param;
    for (int step = 0; step < 40; ++step) {
      const QelCrvParam on(s, target->GetParamReference());
      s -= (target->EvalPoint(on) - sample).Dot(tangent) / target->EvalFirstDeriv(on).Dot(tangent);
    }
    const double crossing =
        target->EvalPoint(QelCrvParam(s, target->GetParamReference())).DistanceTo(sample);
    EXPECT_GE(distance, least * (1 - 1e-3) - Rounding());
    EXPECT_LE(distance, crossing * (1 + 1e-6) + Rounding());
    EXPECT_LE(least, offset * (1 + 1e-6) + Rounding());
    equations->GetFittingSystem(matrix, byKnots, rhs);
    expectSystem(matrix, rhs, "fitting");
  }
}

/// A tensor surface of the row's knots along u and a quadratic of three arcs along v, its rows the
/// row's curve raised and bent along z.
struct RowSurface {
  RowSurface(const QelGeoFactory& factory, const EngineRow& row) {
    knotsU = RowKnots(row);
    knotsV = QelKnotVector::CreateClamped(2, std::vector<double>{-1, -0.2, 1.1, 2}, 1);
    const int nU = knotsU.GetNumberOfControlPoints(), nV = knotsV.GetNumberOfControlPoints();
    QelMathGridOfPoints poles(nU, nV);
    for (int i = 0; i < nU; ++i) {
      for (int j = 0; j < nV; ++j) {
        poles(i, j) = RowPole(row, i, nU) +
                      QelMathVector(0.4 * j * j, 0.3 * std::sin(1.0 * i * j), 4.0 * j) * row.scale;
      }
    }
    surface = factory.CreateNurbsSurface(knotsU, knotsV, false, poles);
    paramsU = RowParams(knotsU, std::min(row.samples, 400));
    paramsV = RowParams(knotsV, 9);
  }
  QelKnotVector knotsU, knotsV;
  QelNurbsSurface* surface = nullptr;
  std::vector<double> paramsU, paramsV;
};

// The data of a polynomial surface met on its own knots: the fits with cross derivatives give it
// back, those that estimate them tell the deviation they leave, and the two-direction trial
// accepts its knots at once.
TEST_P(EngineFamilies, SurfaceFitsOnTheSurfacesKnotsGiveItBack) {
  if (row.rational) return;
  const RowSurface source(*factory, row);
  const int nU = static_cast<int>(source.paramsU.size()),
            nV = static_cast<int>(source.paramsV.size());
  std::vector<QelMathPoint> points;
  std::vector<QelMathVector> du, dv, duv;
  for (const double u : source.paramsU) {
    for (const double v : source.paramsV) {
      const QelSurParam param = source.surface->CreateParam(u, v);
      QelMathVector a, b, uu, uv, vv;
      points.push_back(source.surface->EvalPoint(param));
      source.surface->EvalFirstDeriv(param, a, b);
      source.surface->EvalSecondDeriv(param, uu, uv, vv);
      du.push_back(a);
      dv.push_back(b);
      duv.push_back(uv);
    }
  }
  const auto gap = [&](const QelSurface& result) {
    double largest = 0;
    for (const double u : RowParams(source.knotsU, 60)) {
      for (const double v : RowParams(source.knotsV, 11)) {
        largest = std::max(
            largest, result.EvalPoint(result.CreateParam(u, v))
                         .DistanceTo(source.surface->EvalPoint(source.surface->CreateParam(u, v))));
      }
    }
    return largest;
  };
  const auto blank = [&] {
    return factory->CreateNurbsSurface(QelKnotVector::CreateOneArc(1, 0, 1),
                                       QelKnotVector::CreateOneArc(1, 0, 1), false,
                                       QelMathGridOfPoints(2, 2));
  };
  {
    SCOPED_TRACE("with cross derivatives");
    QelNurbsSurface* result = blank();
    std::unique_ptr<QelFitSurfToPtsAndDeriv> fit(CreateQelFitSurfToPtsAndDeriv(
        points.data(), du.data(), dv.data(), duv.data(), 1.0, 1.0, &source.knotsU, &source.knotsV,
        nU, nV, source.paramsU.data(), source.paramsV.data(), result));
    fit->Run();
    EXPECT_LE(gap(*result), 1000 * Rounding());
    EXPECT_EQ(fit->CheckPoints(1e-6 * row.scale), 0);
  }
  for (const bool repeated : {false, true}) {
    SCOPED_TRACE(repeated ? "repeated fit, estimated" : "estimated cross derivatives");
    QelNurbsSurface* result = blank();
    double reported = -1;
    int i = -1, j = -1;
    if (repeated) {
      std::unique_ptr<QelFitToPtsAndDeriv> fit(CreateQelFitToPtsAndDeriv(
          *factory->GetTolerance(), points.data(), du.data(), dv.data(), 1.0, 1.0, &source.knotsU,
          &source.knotsV, nU, nV, source.paramsU.data(), source.paramsV.data(), result));
      fit->Run();
      fit->GetMaxPointDeviation(&reported, &i, &j);
    } else {
      std::unique_ptr<QelFitSurfToPtsAndDeriv> fit(CreateQelFitSurfToPtsAndDeriv(
          points.data(), du.data(), dv.data(), 1.0, 1.0, &source.knotsU, &source.knotsV, nU, nV,
          source.paramsU.data(), source.paramsV.data(), result));
      fit->Run();
      fit->GetMaxPointDeviation(reported, &i, &j);
    }
    double measured = 0;
    for (int a = 0; a < nU; ++a) {
      for (int b = 0; b < nV; ++b) {
        const QelMathPoint p =
            result->EvalPoint(result->CreateParam(source.paramsU[a], source.paramsV[b]));
        measured = std::max(measured, p.DistanceTo(points[a * nV + b]));
      }
    }
    EXPECT_NEAR(reported, measured, Rounding());
  }
  for (const int cross : {1, 0}) {
    SCOPED_TRACE(cross ? "trial with cross derivatives" : "trial estimating them");
    QelMathGridOfPoints data(2 * nU, 2 * nV), poles;
    for (int a = 0; a < nU; ++a) {
      for (int b = 0; b < nV; ++b) {
        const int k = a * nV + b;
        data(a, b) = points[k];
        data(a, nV + b) = QelMathPoint() + dv[k];
        data(nU + a, b) = QelMathPoint() + du[k];
        data(nU + a, nV + b) = cross ? QelMathPoint() + duv[k] : QelMathPoint();
      }
    }
    std::vector<int> countersU(source.knotsU.GetNumberOfArcs()), countersV(3);
    std::unique_ptr<QelFitSurToPt_Tg> trial(CreateQelFitSurToPt_Tg(config));
    QelMathMxNBandMatrix fitU, fitV, normalU, normalV;
    QelFitSurCapacities capacities;
    double *weightsU = nullptr, *weightsV = nullptr;
    int *flagsU = nullptr, *flagsV = nullptr;
    trial->SetFactory(factory);
    trial->SetWorkStorage(&fitU, &fitV, &normalU, &normalV, capacities, weightsU, weightsV, flagsU,
                          flagsV);
    trial->SetKnotVectorU(&source.knotsU, countersU.data(), 1);
    trial->SetKnotVectorV(&source.knotsV, countersV.data(), 1);
    trial->SetControlPointGrid(&poles);
    trial->SetDataGrid(&data, cross, nU, nV, source.paramsU.data(), source.paramsV.data());
    const double tolerance = 1e-4 * 20 * row.scale;
    trial->SetTolerances(tolerance, 0, 1, 1);
    const int result = trial->Run();
    trial->GetWorkStorage(capacities, weightsU, weightsV, flagsU, flagsV);
    delete[] weightsU;
    delete[] weightsV;
    delete[] flagsU;
    delete[] flagsV;
    if (cross) {
      ASSERT_EQ(result, QelFitSurToPt_Tg::kWithinTolerance);
    }
    if (result != QelFitSurToPt_Tg::kWithinTolerance) continue;
    ASSERT_EQ(poles.GetNumberOfRows(), source.knotsU.GetNumberOfControlPoints());
    ASSERT_EQ(poles.GetNumberOfColumns(), source.knotsV.GetNumberOfControlPoints());
    const QelNurbsSurface* fitted =
        factory->CreateNurbsSurface(source.knotsU, source.knotsV, false, poles);
    double measured = 0;
    for (int a = 0; a < nU; ++a)
      for (int b = 0; b < nV; ++b)
        measured = std::max(
            measured, fitted->EvalPoint(fitted->CreateParam(source.paramsU[a], source.paramsV[b]))
                          .DistanceTo(points[a * nV + b]));
    EXPECT_LE(measured, tolerance);
    if (cross) {
      EXPECT_LE(gap(*fitted), 1000 * Rounding());
    }
  }
}

/// The largest ratio of neighbouring intervals, either way round.
double LargestRatio(const double* x, int n) {
  double ratio = 1;
  for (int i = 1; i + 1 < n; ++i) {
    const double r = (x[i + 1] - x[i]) / (x[i] - x[i - 1]);
    ratio = std::max({ratio, r, 1 / r});
  }
  return ratio;
}

// Sequences of 3 to 3000 values whose intervals jump by up to 40 times: the balanced sequence
// keeps its count and ends, rises, grades no worse than the input, and tells its own ratio; a
// constraint of no allowance, broken by the first step, gives the input back.
TEST(EngineBalancing, BalancedSequencesOfManySizesGradeNoWorse) {
  for (const int n : {3, 4, 11, 57, 400, 3000}) {
    std::vector<double> params = {-2.5};
    for (int i = 1; i < n; ++i) params.push_back(params.back() + 0.05 + 2 * Wander(i, 0.7548));
    const double input = LargestRatio(params.data(), n);
    for (const double target : {1.2, 1.5, 3.0}) {
      for (const bool constrained : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << n << " values, target " << target << (constrained ? ", held" : ""));
        const int held[] = {n / 2};
        const double none[] = {0};
        std::unique_ptr<QelQBalancing> balancing(
            QelCreateQBalancing(target, params.data(), n, nullptr, 0, constrained ? held : nullptr,
                                constrained ? 1 : 0, none, none));
        ASSERT_EQ(balancing->Run(), 0);
        int count = 0;
        const std::unique_ptr<double[]> result(balancing->GetResult(&count));
        ASSERT_EQ(count, n);
        EXPECT_EQ(result[0], params.front());
        EXPECT_EQ(result[n - 1], params.back());
        for (int i = 1; i < n; ++i) ASSERT_LT(result[i - 1], result[i]) << i;
        const double reached = LargestRatio(result.get(), n);
        EXPECT_NEAR(balancing->GetMaxRatio(), reached, 1e-9 * reached);
        EXPECT_LE(reached, input * (1 + 1e-9));
        if (constrained && n > 3 && reached < input) {
          EXPECT_NEAR(result[n / 2], params[n / 2], 1e-12 * std::abs(params[n / 2]) + 1e-12);
        }
      }
    }
  }
}

/// Component c of a polynomial of the degree, and its derivatives, at t.
double Polynomial(int c, int degree, int order, double t) {
  double value = 0;
  for (int k = order; k <= degree; ++k) {
    double factor = std::cos(1.3 * c + 0.7 * k);
    for (int j = 0; j < order; ++j) factor *= k - j;
    value += factor * std::pow(t, k - order);
  }
  return value;
}

// Samples of cubics and quintics of 1 to 7 components, 2 to 300 of them on uneven parameters,
// added past the capacity the engine was made with and into a wider stride: the engine of that
// degree gives the polynomial back, with its derivatives, walking up, down and outside the range.
TEST(EngineInterpolation, HermiteEnginesOfManySizesGiveTheirPolynomialsBack) {
  for (const bool quintic : {false, true}) {
    const int degree = quintic ? 5 : 3;
    for (const int components : {1, 3, 7}) {
      for (const int count : {2, 3, 17, 300}) {
        for (const int capacity : {0, 2, 1000}) {
          SCOPED_TRACE(testing::Message()
                       << (quintic ? "quintic, " : "cubic, ") << components << " components, "
                       << count << " samples, capacity " << capacity);
          const int stride = (quintic ? 3 : 2) * components + 2;
          std::unique_ptr<QelInterpolate> engine(
              CreateQelInterpolate(capacity, stride, components, quintic ? 1 : 0));
          std::vector<double> params = {0.3};
          for (int i = 1; i < count; ++i)
            params.push_back(params.back() + (0.2 + Wander(i, 0.618)) / count);
          for (const double t : params) {
            std::vector<double> values, first, second;
            for (int c = 0; c < components; ++c) {
              values.push_back(Polynomial(c, degree, 0, t));
              first.push_back(Polynomial(c, degree, 1, t));
              second.push_back(Polynomial(c, degree, 2, t));
            }
            engine->AddSample(t, values.data(), first.data(), second.data());
          }
          const double low = params.front(), high = params.back();
          double shortest = high - low;
          for (int i = 1; i < count; ++i) shortest = std::min(shortest, params[i] - params[i - 1]);
          std::vector<double> walk;
          for (int k = 0; k <= 60; ++k) walk.push_back(low - 0.1 + (high - low + 0.2) * k / 60);
          for (int k = 60; k >= 0; k -= 7) walk.push_back(low + (high - low) * k / 60);
          for (const double t : walk) {
            for (int order = 0; order <= 3; ++order) {
              std::vector<double> out(components + 1, -7);
              engine->Eval(t, 0, components, order, out.data());
              EXPECT_EQ(out[components], -7) << "written past the components";
              for (int c = 0; c < components; ++c) {
                const double expected = Polynomial(c, degree, order, t);
                // The rounding of the values, divided by the interval once for each order, and
                // grown by the power of the distance in intervals outside the range.
                const double outside = std::max({shortest, low - t, t - high}) / shortest;
                const double rounding = 1e-12 * (1 + std::abs(expected)) *
                                        std::pow(outside, degree) / std::pow(shortest, order);
                ASSERT_NEAR(out[c], expected, rounding)
                    << "t " << t << ", order " << order << ", component " << c;
              }
            }
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Generated, EngineFamilies, testing::ValuesIn(EngineRows()),
                         [](const auto& rowInfo) {
                           std::string name = rowInfo.param.name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace galvorn
