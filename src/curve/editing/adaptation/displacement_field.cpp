#include "curve/editing/adaptation/displacement_field.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "galvorn/curve/conversion/point_interpolation.h"
#include "galvorn/platform/analysis/quintic_interpolation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/homogenization.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/numerics/matrix/square_matrix.h"
#include "galvorn/platform/numerics/matrix/symmetric_matrix.h"
#include "galvorn/platform/spline/basis_matrices.h"

namespace galvorn {

namespace {

/// The weight function and its first two derivatives at one parameter; (1, 0, 0) when polynomial.
struct WeightJet {
  double value = 1.0;
  double first = 0.0;
  double second = 0.0;
};

/// The working data of one adaptation.
struct Adaptation {
  QelFrFNurbsMultiForm& working;
  const DisplacementTargets& targets;
  const DisplacementSettings& settings;
  const QelTolerance& tolerance;
  int pointCount = 0;
  double start = 0.0;  // the parameters of the first and the last pole
  double end = 0.0;
  std::vector<WeightJet> weightAtPoints;  // one per point
  WeightJet weightAtEnds[2];
  std::vector<QelMathVector> displacements;  // target minus curve, times W
};

const QelTolerance& ToleranceOf(const QelGeoFactory* factory) {
  return factory ? *factory->GetTolerance() : QelGetDefaultTolerance();
}

/// A knot vector built under the tolerance; a failure is traced, then raised.
QelKnotVector CheckedKnots(const QelTolerance& tolerance, int degree,
                           const std::vector<double>& knots, const std::vector<int>& multiplicities,
                           int periodic = 0) {
  std::unique_ptr<QelError> error;
  QelKnotVector vector(&tolerance, error, degree, periodic, static_cast<int>(knots.size()),
                       knots.data(), multiplicities.data());
  if (error) {
    QelVyrOutput::GetOut() << " Error In QelKnotVector " << std::endl;
    error->Throw();
  }
  return vector;
}

/// W, W' and W'' at the parameters of the points and at the two ends.
void ComputeWeights(Adaptation& run) {
  const int count = run.pointCount;
  run.weightAtPoints.assign(count, WeightJet{});
  if (!run.working.IsRational()) return;
  const QelKnotVector& knots = *run.working.GetKnotVector();
  const int poles = knots.GetNumberOfControlPoints();
  std::vector<double> parameters(run.targets.parameters, run.targets.parameters + count);
  parameters.push_back(run.start);
  parameters.push_back(run.end);
  const int rows = static_cast<int>(parameters.size());
  QelMathMxNFullMatrix values(rows, poles), first(rows, poles), second(rows, poles);
  BasisValuesForAllArcs(knots, parameters.data(), &values, &first, &second, nullptr,
                        &run.tolerance);
  for (int row = 0; row < rows; ++row) {
    WeightJet jet{0.0, 0.0, 0.0};
    for (int j = 0; j < poles; ++j) {
      const double weight = run.working.GetOneWeight(j + 1);
      jet.value += values.GetCoef(row, j) * weight;
      jet.first += first.GetCoef(row, j) * weight;
      jet.second += second.GetCoef(row, j) * weight;
    }
    if (row < count) {
      run.weightAtPoints[row] = jet;
    } else {
      run.weightAtEnds[row - count] = jet;
    }
  }
}

/// Q_i - C(t_i), unweighted.
QelMathVector RawDisplacement(const Adaptation& run, int i) {
  return run.targets.points->GetPoint(i) - run.working.EvalPoint(run.targets.parameters[i]);
}

/// Every pole moved by the displacement of the single point: a translation, rational or not.
std::unique_ptr<QelFrFNurbsMultiForm> Translate(const Adaptation& run) {
  const QelMathVector shift = RawDisplacement(run, 0);
  std::vector<QelMathPoint> poles(run.working.GetControlPoints(),
                                  run.working.GetControlPoints() + run.working.GetNumberOfCPs());
  for (QelMathPoint& pole : poles) pole = pole + shift;
  return std::make_unique<QelFrFNurbsMultiForm>(
      run.working.GetSoftwareConfiguration(), poles.data(), run.working.IsRational(),
      *run.working.GetKnotVector(), 3, 1, run.working.GetWeights(), &run.tolerance);
}

/// The degree-1 field on [start, end] that takes the displacements of the two points.
std::unique_ptr<QelFrFNurbsMultiForm> LinearField(const Adaptation& run) {
  const double range = run.end - run.start;
  if (std::abs(range) < run.tolerance.GetZeroLength()) QelVyrRaiseNull();
  const double t1 = run.targets.parameters[0];
  const double t2 = run.targets.parameters[1];
  const double spread = (t2 - t1) / range;
  // Two points at one parameter cannot set a slope.
  if (std::abs(spread) < run.tolerance.GetZeroLength()) QelVyrRaiseNull();
  const double u1 = (t1 - run.start) / range, u2 = (t2 - run.start) / range;
  const double v1 = (run.end - t1) / range, v2 = (run.end - t2) / range;
  const QelMathVector& e1 = run.displacements[0];
  const QelMathVector& e2 = run.displacements[1];
  const QelMathPoint poles[2] = {QelMathPoint((u2 * e1 - u1 * e2) / spread),
                                 QelMathPoint((v1 * e2 - v2 * e1) / spread)};
  const QelKnotVector knots = CheckedKnots(run.tolerance, 1, {run.start, run.end}, {2, 2});
  return std::make_unique<QelFrFNurbsMultiForm>(nullptr, poles, 0, knots, 3, 1, nullptr,
                                                &run.tolerance);
}

/// The stations of the general field: the ends, and the points that do not sit at an end.
struct Stations {
  std::vector<double> knots;
  std::vector<QelMathVector> values;
  bool pointAtEnd[2] = {false, false};
  QelMathVector endDisplacement[2];  // unweighted; zero at a fixed end
};

Stations CollectStations(const Adaptation& run) {
  Stations stations;
  const int last = run.pointCount - 1;
  const double* t = run.targets.parameters;
  const double window = run.settings.endWindow;
  stations.pointAtEnd[0] = std::abs(t[0] - run.start) <= window;
  stations.pointAtEnd[1] =
      last > 0 || !stations.pointAtEnd[0] ? std::abs(t[last] - run.end) <= window : false;
  stations.knots.push_back(run.start);
  stations.values.push_back(stations.pointAtEnd[0] ? run.displacements[0] : QelMathVector());
  for (int i = 0; i <= last; ++i) {
    if ((i == 0 && stations.pointAtEnd[0]) || (i == last && stations.pointAtEnd[1])) continue;
    stations.knots.push_back(t[i]);
    stations.values.push_back(run.displacements[i]);
  }
  stations.knots.push_back(run.end);
  stations.values.push_back(stations.pointAtEnd[1] ? run.displacements[last] : QelMathVector());
  if (stations.pointAtEnd[0]) stations.endDisplacement[0] = RawDisplacement(run, 0);
  if (stations.pointAtEnd[1]) stations.endDisplacement[1] = RawDisplacement(run, last);
  return stations;
}

QelMathSetOfPointsND AsPoints(const std::vector<QelMathVector>& vectors) {
  QelMathSetOfPointsND points(3, static_cast<int>(vectors.size()));
  for (const QelMathVector& vector : vectors) points.AddPoint(QelMathPoint(vector));
  return points;
}

/// The cubic through the station values on their own knots.
std::unique_ptr<QelFrFNurbsMultiForm> CubicField(const Adaptation& run, const Stations& stations) {
  std::vector<int> multiplicities(stations.knots.size(), 1);
  multiplicities.front() = multiplicities.back() = 4;
  const QelKnotVector knots = CheckedKnots(run.tolerance, 3, stations.knots, multiplicities);
  const QelMathSetOfPointsND values = AsPoints(stations.values);
  QelInterpolPtToNurbsCrv* raw =
      QelCreateInterpolPtToNurbsCrv(run.settings.factory, run.settings.interpolationConfiguration,
                                    &values, 0, 1, 2, QelSkillAdvanced);
  if (!raw) QelVyrRaiseNull();
  const std::unique_ptr<QelInterpolPtToNurbsCrv> interpolation(raw);
  interpolation->SetKnotVector(knots);
  interpolation->Run();
  std::unique_ptr<QelFrFNurbsMultiForm> field(interpolation->GetNurbsMultiForm());
  if (!field) QelVyrRaiseNull();
  return field;
}

/// The quintic through the station values with the end derivatives of the field. Where the curve
/// is rational the field is W times the displacement, so its derivatives are those of that
/// product: (W d)' = W' d + W d', (W d)'' = W'' d + 2 W' d' + W d''.
std::unique_ptr<QelFrFNurbsMultiForm> QuinticField(const Adaptation& run,
                                                   const Stations& stations) {
  const int count = static_cast<int>(stations.knots.size());
  std::vector<QelMathVector> firsts(count), seconds(count);
  std::vector<int> codes(count, QelImposeValue);
  const double ends[2] = {run.start, run.end};
  for (int side = 0; side < 2; ++side) {
    const int order = run.targets.orders[side];
    if (order == 0) continue;
    QelMathPoint point;
    QelMathVector d1, d2;
    run.working.EvalAtParameter(ends[side], QelEvalUpToOrder(2), &point, &d1, &d2);
    const QelMathVector delta1 = run.targets.derivatives[2 * side] - d1;
    const QelMathVector delta2 =
        order >= 2 ? run.targets.derivatives[2 * side + 1] - d2 : QelMathVector();
    const WeightJet& w = run.weightAtEnds[side];
    const QelMathVector& delta0 = stations.endDisplacement[side];
    const int station = side == 0 ? 0 : count - 1;
    firsts[station] = w.first * delta0 + w.value * delta1;
    seconds[station] = w.second * delta0 + 2.0 * w.first * delta1 + w.value * delta2;
    codes[station] = order >= 2 ? QelImposeBothDerivatives : QelImposeFirstDerivative;
  }
  const QelMathSetOfPointsND values = AsPoints(stations.values);
  const QelMathSetOfPointsND firstSet = AsPoints(firsts);
  const QelMathSetOfPointsND secondSet = AsPoints(seconds);
  const std::unique_ptr<QelQuinticInterpolation> interpolation(QelCreateCrvQuinticInterpolation(
      run.settings.factory, run.settings.quinticConfiguration, &values, stations.knots.data(),
      &firstSet, &secondSet, codes.data(), QelSkillAdvanced));
  interpolation->Run();
  std::unique_ptr<QelFrFNurbsMultiForm> field(interpolation->GetMultiForm());
  if (!field) QelVyrRaiseNull();
  return field;
}

/// The field of a loop whose seam was C3 or better: the periodic quintic of least integral of its
/// squared third derivative, as the field of `QuinticField` is between its ends, that takes the
/// station values (the seam's once). It is sought among the quintics of simple knots at the
/// stations, and between them where there are fewer than 12 spans, each cut in as many pieces as
/// give at least 12: a space that holds it, whose every function is C4, the same all round, the
/// seam included, where the field keeps its value and no longer the derivatives of
/// `QuinticField`. Clamped at the seam. Null where the two ends of the period ask different values,
/// where the system is singular, or for more than `kMostSpans` spans, whose dense system would
/// cost more than the adaptation is worth.
std::unique_ptr<QelFrFNurbsMultiForm> SmoothLoopField(const Adaptation& run,
                                                      const Stations& stations) {
  constexpr int kDegree = 5, kLeastArcs = 12, kMostSpans = 400;
  const std::vector<double>& at = stations.knots;
  const int spans = static_cast<int>(at.size()) - 1;
  // Two different values at the ends of the period open the loop: no periodic field takes both.
  if (spans > kMostSpans || !(stations.values.front() == stations.values.back())) return nullptr;
  const int cuts = (kLeastArcs + spans - 1) / spans;
  std::vector<double> knots;
  for (int i = 0; i < spans; ++i) {
    for (int c = 0; c < cuts; ++c) knots.push_back(at[i] + (at[i + 1] - at[i]) * c / cuts);
  }
  knots.push_back(at[spans]);
  const std::vector<int> multiplicities(knots.size(), 1);
  const QelKnotVector vector = CheckedKnots(run.tolerance, kDegree, knots, multiplicities, 1);
  const int n = vector.GetNumberOfControlPoints();
  // The energy of the third derivative scales as the period to the power -5 and the values do
  // not: solved on the parameter of the period itself, a long period reads its energy as rounding
  // beside the values and its system as singular. The poles of the least field are the same on
  // any affine image of the knots.
  std::vector<double> stationsSolved = at;
  std::optional<QelKnotVector> unit;
  if (run.settings.loopFieldOnUnitPeriod) {
    const double start = at.front(), period = at.back() - at.front();
    for (double& knot : knots) knot = (knot - start) / period;
    for (double& station : stationsSolved) station = (station - start) / period;
    unit.emplace(CheckedKnots(run.tolerance, kDegree, knots, multiplicities, 1));
    if (unit->GetNumberOfControlPoints() != n) return nullptr;
  }
  const QelKnotVector& solved = unit ? *unit : vector;

  // The least energy under the station values: [E A^T; A 0] (poles, multipliers) = (0, values).
  QelMathNxNFullSymMatrix energy;
  L2NormForCrv(solved, nullptr, nullptr, nullptr, &energy);
  QelMathNxNFullMatrix system(n + spans);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) system.SetCoef(i, j, energy.GetCoef(i, j));
  }
  std::vector<double> values[3];
  for (std::vector<double>& coordinate : values) {
    coordinate.assign(static_cast<std::size_t>(n + spans), 0.0);
  }
  double basis[kDegree + 1];
  for (int i = 0; i < spans; ++i) {
    const int row = n + i;
    double local = 0.0;
    int arc = 0;
    solved.ConvertGlobalToLocalParameter(stationsSolved[i], local, arc);
    solved.EvalBasis(arc, local, 0, basis);
    const int first = solved.GetFirstControlPointOfArc(arc) - 1;
    for (int j = 0; j <= kDegree; ++j) {
      const int pole = solved.WrapControlPointIndex(first + j);
      system.AddToCoef(row, pole, basis[j]);
      system.AddToCoef(pole, row, basis[j]);
    }
    for (int c = 0; c < 3; ++c) values[c][row] = stations.values[i][c];
  }
  std::vector<QelMathPoint> poles(static_cast<std::size_t>(n));
  std::vector<double> solution(static_cast<std::size_t>(n + spans));
  for (int c = 0; c < 3; ++c) {
    if (system.Solve(values[c].data(), solution.data()) != 0) return nullptr;
    for (int j = 0; j < n; ++j) poles[j][c] = solution[j];
  }
  auto field = std::make_unique<QelFrFNurbsMultiForm>(nullptr, poles.data(), 0, vector, 3, 1,
                                                      nullptr, &run.tolerance);
  field->RemovePeriodicity();
  return field;
}

/// Brings field and curve onto one knot vector, then adds the field pole by pole. Weights are
/// read after the homogenisation, which may have added poles.
std::unique_ptr<QelFrFNurbsMultiForm> AddField(const Adaptation& run,
                                               std::unique_ptr<QelFrFNurbsMultiForm> field) {
  QelFrFNurbsMultiForm* pair[2] = {field.get(), &run.working};
  QelFrFHomogenization homogenization(pair, 2, nullptr, 0, nullptr, 1);
  homogenization.SetReferenceMultiForm(&run.working);
  homogenization.Compute(1);

  const int count = run.working.GetNumberOfCPsByForm();
  const bool rational = run.working.IsRational();
  std::vector<QelMathPoint> poles(count);
  std::vector<double> weights(count, 1.0);
  for (int j = 1; j <= count; ++j) {
    QelMathVector shift = field->GetOneControlPoint(j) - QelMathPoint();
    if (rational) {
      weights[j - 1] = run.working.GetOneWeight(j);
      if (std::abs(weights[j - 1]) < run.tolerance.GetZeroRatio()) QelVyrRaiseNull();
      shift /= weights[j - 1];
    }
    poles[j - 1] = run.working.GetOneControlPoint(j) + shift;
  }
  field->Set(poles.data(), rational, *run.working.GetKnotVector(), 3, 1,
             rational ? weights.data() : nullptr, &ToleranceOf(run.settings.factory));
  return field;
}

Adaptation PrepareAdaptation(QelFrFNurbsMultiForm& working, const DisplacementTargets& targets,
                             const DisplacementSettings& settings) {
  Adaptation run{working, targets, settings, ToleranceOf(settings.factory), 0, 0.0, 0.0,
                 {},      {},      {}};
  run.pointCount = targets.points->GetNumberOfElements();
  const QelKnotVector& knots = *working.GetKnotVector();
  run.start = knots.ParameterAssociatedToVertexRank(1);
  run.end = knots.ParameterAssociatedToVertexRank(knots.GetNumberOfControlPoints());
  ComputeWeights(run);
  for (int i = 0; i < run.pointCount; ++i) {
    run.displacements.push_back(RawDisplacement(run, i) * run.weightAtPoints[i].value);
  }
  return run;
}

/// A periodic curve pulled through two points or more, as one loop over its period: clamped at
/// its seam, with the same shape and parameter, and given a quintic field whose value is the same
/// at both ends of the period (zero, or the displacement of a point at the seam) and whose first
/// and second derivatives there are those of W times that value, so that the result meets itself
/// at the seam with the point, tangent and curvature of the curve moved by that value.
std::unique_ptr<QelFrFNurbsMultiForm> AdaptLoop(QelFrFNurbsMultiForm& working,
                                                const DisplacementTargets& targets,
                                                const DisplacementSettings& settings) {
  const QelKnotVector& periodic = *working.GetKnotVector();
  const int seamContinuity = periodic.GetDegree() - periodic.GetKnotMultiplicity(1);
  working.RemovePeriodicity();
  if (working.GetDegree() < 5) working.SetDegree(5, 0, 0);
  // The curve's own derivatives at both ends: the quintic field then adds nothing to them but
  // what the seam's displacement brings through the weights.
  DisplacementTargets loop = targets;
  const QelKnotVector& knots = *working.GetKnotVector();
  const double ends[2] = {knots.GetFirstKnot(), knots.GetLastKnot()};
  for (int side = 0; side < 2; ++side) {
    QelMathPoint point;
    working.EvalAtParameter(ends[side], QelEvalUpToOrder(2), &point, &loop.derivatives[2 * side],
                            &loop.derivatives[2 * side + 1]);
    loop.orders[side] = 2;
  }
  const Adaptation run = PrepareAdaptation(working, loop, settings);
  Stations stations = CollectStations(run);
  // A point at one end of the period sits at the other too.
  for (int side = 0; side < 2; ++side) {
    const int other = 1 - side;
    if (!stations.pointAtEnd[side] || stations.pointAtEnd[other]) continue;
    const std::size_t from = side == 0 ? 0 : stations.values.size() - 1;
    const std::size_t to = side == 0 ? stations.values.size() - 1 : 0;
    stations.values[to] = stations.values[from];
    stations.endDisplacement[other] = stations.endDisplacement[side];
    break;
  }
  // A seam C3 or better keeps the field's own continuity across it.
  if (settings.smoothSeam && seamContinuity >= 3) {
    std::unique_ptr<QelFrFNurbsMultiForm> field = SmoothLoopField(run, stations);
    if (field) return AddField(run, std::move(field));
  }
  return AddField(run, QuinticField(run, stations));
}

}  // namespace

std::unique_ptr<QelFrFNurbsMultiForm> AdaptByDisplacement(QelFrFNurbsMultiForm& working,
                                                          const DisplacementTargets& targets,
                                                          const DisplacementSettings& settings) {
  if (!working.GetKnotVector() || !targets.points || !targets.parameters) QelVyrRaiseNull();
  const bool withDerivatives = targets.orders[0] > 0 || targets.orders[1] > 0;
  if (settings.periodicAsLoop && working.GetKnotVector()->IsPeriodic() && !withDerivatives &&
      targets.points->GetNumberOfElements() >= 2) {
    return AdaptLoop(working, targets, settings);
  }
  const Adaptation run = PrepareAdaptation(working, targets, settings);
  const int key = run.pointCount + 2 * std::max(targets.orders[0], targets.orders[1]);
  if (key == 1) return Translate(run);
  if (key == 2) return AddField(run, LinearField(run));
  const Stations stations = CollectStations(run);
  return AddField(run, withDerivatives ? QuinticField(run, stations) : CubicField(run, stations));
}

void RequireFiniteEndDerivatives(const QelMathVector* const given[4]) {
  for (int side = 0; side < 2; ++side) {
    if (!given[2 * side]) continue;
    QelRequireFinite(*given[2 * side], "derivative", QelInputErrorClass::kOperator);
    if (given[2 * side + 1]) {
      QelRequireFinite(*given[2 * side + 1], "derivative", QelInputErrorClass::kOperator);
    }
  }
}

}  // namespace galvorn
