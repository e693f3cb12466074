/*
 * Fits one multiform to a grid's points by alternating a solve for the poles with a correction of
 * the point parameters. Both fits evaluate their objective, move the inner parameters by one
 * Newton step, evaluate again, and call the quasi-Newton minimiser if a tolerance is still missed.
 * They then read the deviations and measure again the points whose parameters left the range. The
 * caller's parameter array is working state throughout, and after a successful fit it matches the
 * returned curve. Results collect in the shared base class, where the tolerance flag is decided
 * last.
 */
#include "one_arc_fit.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/spline/eval_command.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "gradient_objective.h"
#include "least_square_objective.h"
#include "quasi_newton.h"

namespace galvorn {
namespace {

// A distance is never negative, so this cannot be mistaken for a measured maximum. It would still
// pass a `<=` test against a tolerance, so a failed fit has to be recognised by its flag.
constexpr double kUnmeasured = -999;

/// The grid's points of record k in the order of the forms: 3D components first.
std::vector<QelMathPoint> FormPoints(const QelFrFConstraintGrid& grid, int k) {
  QelMathSetOfPoints points3D;
  QelMathSetOfPoints points2D;
  grid.GetPoints(k, points3D, points2D);
  std::vector<QelMathPoint> points(points3D.GetElements().begin(), points3D.GetElements().end());
  // Appending the 2D points makes the index equal to the component number: with two 3D components
  // and one 2D component, points[2] is the 2D point.
  points.insert(points.end(), points2D.GetElements().begin(), points2D.GetElements().end());
  return points;
}

/// The Newton step N / D of one parameter towards the projection of its points.
struct NewtonStep {
  double numerator = 0;
  double denominator = 0;
  // Called once for each component of a record. The sums run over the components because they
  // share one parameter, so the step is a compromise between them. A dimension of 2 leaves z out
  // of both sums.
  void Add(const QelMathPoint& p, const QelMathVector& c, const QelMathVector& dc, int dimension) {
    for (int i = 0; i < dimension; ++i) {
      numerator += (p[i] - c[i]) * dc[i];
      denominator += dc[i] * dc[i];
    }
  }
  // The denominator must not be zero, so callers test it first. The cap keeps the sign: with a cap
  // of 0.05, N = -3 and D = 10 give -0.3, which becomes -0.05.
  double Limited(double cap) const {
    const double delta = numerator / denominator;
    return std::fabs(delta) > cap ? std::copysign(cap, delta) : delta;
  }
};

// A template, so that it works on either objective through GetDeviation(k, j) alone. Each entry is
// the maximum of its old value and the new ones, so the array has to arrive zeroed. At least one
// record is needed for the mean.
template <class Objective>
void ReadDeviations(Objective& objective, const QelFrFConstraintGrid& grid,
                    QelFrFDoubleArray& deviations, double& mean) {
  const int n = grid.GetNumberOfRecords();
  double sum = 0;
  for (int k = 0; k < n; ++k) {
    for (int j = 0; j < grid.GetNumberOfComponents(); ++j) {
      deviations[k] = std::max(deviations[k], objective.GetDeviation(k, j));
    }
    sum += deviations[k];
  }
  mean = sum / n;
}

/// The minimisation moves the end parameters too, and may carry one past an end of the arc's
/// range [first, last], where the polynomial goes on but the curve does not. Such a point is
/// measured again at that end of the curve, and its parameter becomes the end: the deviation is
/// then a true distance to the result. `arc` is evaluated on the parameters' own range.
void MeasureAtTheEnds(const QelFrFConstraintGrid& grid, const QelFrFNurbsMultiForm& arc,
                      double first, double last, QelFrFDoubleArray& parameters,
                      QelFrFDoubleArray& deviations, double& mean, double& max3D, double& max2D) {
  const int n = grid.GetNumberOfRecords();
  const int components3D = grid.GetNumberOf3DComponents();
  bool moved = false;
  for (int k = 0; k < n; ++k) {
    const double t = std::clamp(parameters[k], first, last);
    // A parameter inside the range keeps the deviation already read for it; only a clamped one is
    // measured again. On [0, 1], 1.03 becomes 1 and goes on, while 0.97 stops here.
    if (t == parameters[k]) continue;
    parameters[k] = t;
    moved = true;
    const std::vector<QelMathPoint> points = FormPoints(grid, k);
    double worst = 0;
    for (int j = 0; j < static_cast<int>(points.size()); ++j) {
      // EvalPoint counts the forms from 1, the points count from 0.
      QelMathVector gap = points[j] - arc.EvalPoint(t, j + 1);
      if (j >= components3D) gap.SetZ(0);
      const double distance = gap.Norm();
      double& largest = j < components3D ? max3D : max2D;
      // The overall maxima can only rise here, whereas the record's own deviation is replaced by
      // the new measurement.
      largest = std::max(largest, distance);
      worst = std::max(worst, distance);
    }
    deviations[k] = worst;
  }
  // The mean read before still holds if no entry changed. Otherwise it is summed afresh, since
  // replaced entries cannot be corrected in the old mean.
  if (!moved) return;
  double sum = 0;
  for (int k = 0; k < n; ++k) sum += deviations[k];
  mean = sum / n;
}

/// Makes the result an arc on [0, 1] and moves each inner point's parameter by a Newton step
/// towards its foot on it, limited to 0.05; a step of a denominator below s^2 1e-12 is not taken.
/// Raises a null error where the result has an empty knot range.
void StepParametersOnUnitArc(const QelFrFConstraintGrid& grid, double s,
                             QelFrFNurbsMultiForm& result, QelFrFDoubleArray& parameters) {
  const int n = grid.GetNumberOfRecords();
  const QelKnotVector& knotVector = *result.GetKnotVector();
  // Both bounds are copied before the knots are replaced, because knotVector refers to the
  // result's own vector.
  const double first = knotVector.GetFirstKnot();
  const double last = knotVector.GetLastKnot();
  // Written as a negation so that a NaN bound is refused too. It also protects the divisions by
  // the range below.
  if (!(last > first)) QelVyrRaiseNull();
  // The map is t * scale + shift. For knots on [2, 6] the scale is 0.25 and the shift -0.5, so 2
  // goes to 0 and 6 goes to 1.
  result.SetKnotVector(QelKnotVector(knotVector, 1 / (last - first), -first / (last - first),
                                     &QelGetDefaultTolerance()));
  const int forms = result.GetNumberOfForms();
  // The first and last parameters stay where they are. With two records or fewer there is nothing
  // to move.
  for (int k = 1; k <= n - 2; ++k) {
    const double t = std::clamp(parameters[k], 0.0, 1.0);
    const std::vector<QelMathPoint> points = FormPoints(grid, k);
    NewtonStep step;
    for (int j = 0; j < forms; ++j) {
      QelMathPoint c;
      QelMathVector dc;
      result.EvalAtParameter(t, QelEvalUpToOrder(1), &c, &dc, nullptr, nullptr, j + 1);
      step.Add(points[j], c - QelMathPoint(), dc, j < grid.GetNumberOf3DComponents() ? 3 : 2);
    }
    // The denominator is a squared derivative length, so its threshold grows with the square of
    // the scale. A refused step leaves the parameter as it came, without the clamp. A step taken
    // from 1 may reach 1.05; the new value is not clamped here.
    if (step.denominator >= s * s * 1e-12) parameters[k] = t + step.Limited(0.05);
  }
}

}  // namespace

// The deviation array has at least one entry, even for a count of 0.
QelFrFOneArcFitResult::QelFrFOneArcFitResult(const QelTolerance* tolerance,
                                             QelSoftwareConfiguration* configuration, int count)
    : _Tolerance(tolerance), _Deviations(std::max(count, 1)) {
  _Result.SetSoftwareConfiguration(configuration);
}

double QelFrFOneArcFitResult::ScaleOf(QelSoftwareConfiguration* configuration) const {
  // A null tolerance gives 1 as well, so the scale can be asked for without one.
  const bool scaled = GetVyrLevel(configuration, "") >= QelVyrVersionLevel_FrFSmoothing_XScale;
  return scaled && _Tolerance ? _Tolerance->GetScale() : 1.0;
}

// Touches the maxima and the flag alone; the curve, the mean and the single deviations keep what
// they held.
void QelFrFOneArcFitResult::Fail() {
  _Max3D = _Max2D = kUnmeasured;
  _WithinTolerance = false;
}

QelFrFParFunctionOfTheCurve::QelFrFParFunctionOfTheCurve(
    const QelTolerance* tolerance, QelSoftwareConfiguration* configuration,
    const QelFrFConstraintGrid& grid, QelFrFDoubleArray& parameters, const QelFrFDoubleArray& knots,
    const QelFrFIntArray& multiplicities, int degree, double tolerance3D, double tolerance2D,
    int iterations, double startMagnitude, double endMagnitude, double /*startFactor*/,
    double /*endFactor*/)
    : QelFrFOneArcFitResult(tolerance, configuration, grid.GetNumberOfRecords()),
      _StartMagnitude(startMagnitude),
      _EndMagnitude(endMagnitude) {
  Compute(configuration, grid, parameters, knots, multiplicities, degree, tolerance3D, tolerance2D,
          iterations);
}

// Reads the tangent magnitudes from the members, so these must be set before the call. The grid
// needs at least one record and the knots at least one entry.
void QelFrFParFunctionOfTheCurve::Compute(QelSoftwareConfiguration* configuration,
                                          const QelFrFConstraintGrid& grid,
                                          QelFrFDoubleArray& parameters,
                                          const QelFrFDoubleArray& knots,
                                          const QelFrFIntArray& multiplicities, int degree,
                                          double tolerance3D, double tolerance2D, int iterations) {
  const double s = ScaleOf(configuration);
  const int n = grid.GetNumberOfRecords();
  // The pole count is the sum of the multiplicities less degree + 1: degree 3 with multiplicities
  // 4, 1, 4 gives 9 - 4 = 5.
  int poles = -degree - 1;
  for (const int m : multiplicities) poles += m;
  QelFrFParLeastSquareOfTheCurve objective(_Tolerance, configuration, grid, parameters, knots,
                                           multiplicities, poles);
  if (std::max(EndConstraintOrder(grid.GetRecord(0)), EndConstraintOrder(grid.GetRecord(n - 1))) >=
      2) {
    objective.SetStartTangentMagnitude(_StartMagnitude);
    objective.SetEndTangentMagnitude(_EndMagnitude);
  }
  // Asks the objective on each call, so the answer follows its latest evaluation.
  const auto within = [&] {
    return objective.GetMax3DDeviation() <= tolerance3D &&
           objective.GetMax2DDeviation() <= tolerance2D;
  };
  double energy = 0;
  if (!objective.Evaluate(parameters, energy)) return Fail();
  // The correction below multiplies the basis rows by these poles, so the curve has to be fetched
  // before it.
  objective.GetResult(_Result);
  if (!within()) {
    // These rows belong to the parameters of the solve just made. Changing parameters[k] in the
    // loop does not disturb them, as nothing is evaluated again until the loop is done.
    const QelMathMxNMatrix& basis = *objective.GetBasisMatrix();
    const QelMathMxNMatrix& slopes = *objective.GetBasisDerivativeMatrix();
    const QelFrFIntArray& firsts = *objective.GetFirstColumns();
    const int forms = _Result.GetNumberOfForms();
    for (int k = 1; k <= n - 2; ++k) {
      const std::vector<QelMathPoint> points = FormPoints(grid, k);
      NewtonStep step;
      for (int j = 0; j < forms; ++j) {
        QelMathVector c, dc;
        const int first = std::max(firsts[k], 0);
        // At most degree + 1 basis functions differ from zero at a point, starting at its first
        // column. With degree 3 and first column 2, the sum covers poles 2 to 5, cut off at the
        // last pole.
        for (int i = first; i <= std::min(first + degree, poles - 1); ++i) {
          const QelMathVector pole = _Result.GetOneControlPoint(i + 1, j + 1) - QelMathPoint();
          c += basis.GetCoef(k, i) * pole;
          dc += slopes.GetCoef(k, i) * pole;
        }
        step.Add(points[j], c, dc, j < grid.GetNumberOf3DComponents() ? 3 : 2);
      }
      // No clamp is applied, so a parameter may leave the knot range here; the measurement at the
      // ends brings it back after the last solve.
      if (step.denominator >= 1e-12) parameters[k] += step.Limited(0.05 * s);
    }
    // Moved parameters make the poles and deviations stale, so both are solved again before the
    // tolerances are tested.
    if (!objective.Evaluate(parameters, energy)) return Fail();
  }
  if (within()) {
    _WithinTolerance = true;
  } else if (iterations != 0) {
    QelFrFQuasiNewtonMinimizer minimizer(_Tolerance, objective, iterations,
                                         GetVyrLevel(configuration, ""));
    minimizer.Minimize(objective, parameters);
  }
  // The minimiser's outcome is judged by whether the objective still holds a valid evaluation.
  if (!objective.IsEvaluated()) return Fail();
  objective.GetResult(_Result);
  // Curve, parameters and deviations are all taken from the objective's last evaluation, so that
  // they describe the same fit.
  for (int k = 0; k < n; ++k) parameters[k] = objective.GetParameters()[k];
  ReadDeviations(objective, grid, _Deviations, _MeanDeviation);
  _Max3D = objective.GetMax3DDeviation();
  _Max2D = objective.GetMax2DDeviation();
  MeasureAtTheEnds(grid, _Result, knots[0], knots[knots.Size() - 1], parameters, _Deviations,
                   _MeanDeviation, _Max3D, _Max2D);
  // Decided again because measuring at the ends can raise a maximum above its tolerance.
  _WithinTolerance = _Max3D <= tolerance3D && _Max2D <= tolerance2D;
}

QelFrFParFunctionOfTheGradient::QelFrFParFunctionOfTheGradient(
    const QelTolerance* tolerance, QelSoftwareConfiguration* configuration,
    const QelFrFConstraintGrid& grid, const QelFrFDoubleArray& knots,
    const QelFrFIntArray& multiplicities, QelFrFDoubleArray& parameters, int degree,
    double tolerance3D, double tolerance2D, int iterations, double startMagnitude,
    double endMagnitude)
    : QelFrFOneArcFitResult(tolerance, configuration, grid.GetNumberOfRecords()) {
  const double s = ScaleOf(configuration);
  const int n = grid.GetNumberOfRecords();
  // Held by pointer because construction may raise inside the try block while the object is used
  // after it.
  std::unique_ptr<QelFrFParLeastSquareOfTheGradient> objective;
  try {
    objective = std::make_unique<QelFrFParLeastSquareOfTheGradient>(
        tolerance, configuration, grid, knots, multiplicities, parameters, degree, startMagnitude,
        endMagnitude);
  } catch (const QelError&) {
    // An objective that cannot be built is reported with the record and component counts and
    // becomes a failed fit; the error does not reach the caller.
    QelVyrOutput::GetOut() << " Error In QelFrFParFunctionOfTheGradient " << n << "     "
                           << std::max(grid.GetNumberOf3DComponents(), 1) << "     "
                           << std::max(grid.GetNumberOf2DComponents(), 1) << '\n';
    Fail();
    return;
  }
  const auto within = [&] {
    return objective->GetMax3DDeviation() <= tolerance3D &&
           objective->GetMax2DDeviation() <= tolerance2D;
  };
  try {
    double energy = 0;
    // Turning a false answer into an error lets one handler serve both solves and the empty knot
    // range raised by the parameter step.
    if (!objective->Evaluate(parameters, energy)) QelVyrRaiseNull();
    _Result = *objective->GetResult();
    StepParametersOnUnitArc(grid, s, _Result, parameters);
    if (!objective->Evaluate(parameters, energy)) QelVyrRaiseNull();
    // Stored already here, so that these maxima stand if the minimiser raises.
    _Max3D = objective->GetMax3DDeviation();
    _Max2D = objective->GetMax2DDeviation();
  } catch (const QelError&) {
    Fail();
    return;
  }
  if (within()) {
    _WithinTolerance = true;
  } else if (iterations != 0) {
    try {
      QelFrFQuasiNewtonMinimizer minimizer(tolerance, *objective, iterations,
                                           GetVyrLevel(configuration, ""));
      minimizer.Minimize(*objective, parameters);
      parameters = *objective->GetParameters();
    } catch (const QelError&) {
      // Unlike the other failures, this one keeps the maxima of the second solve instead of -999.
      // The single deviations and the mean have not been read yet.
      _WithinTolerance = false;
      return;
    }
  }
  if (!objective->IsEvaluated()) {
    Fail();
    return;
  }
  // Replaces the curve of the first solve, which served the parameter step.
  _Result = *objective->GetResult();
  ReadDeviations(*objective, grid, _Deviations, _MeanDeviation);
  _Max3D = objective->GetMax3DDeviation();
  _Max2D = objective->GetMax2DDeviation();
  const QelKnotVector& knotVector = *_Result.GetKnotVector();
  // The parameters live on [0, 1], so the ends are measured on a copy whose knots are mapped to
  // that range.
  QelFrFNurbsMultiForm arc = _Result;
  arc.SetKnotVector(QelKnotVector(
      knotVector, 1 / (knotVector.GetLastKnot() - knotVector.GetFirstKnot()),
      -knotVector.GetFirstKnot() / (knotVector.GetLastKnot() - knotVector.GetFirstKnot()),
      &QelGetDefaultTolerance()));
  MeasureAtTheEnds(grid, arc, 0.0, 1.0, parameters, _Deviations, _MeanDeviation, _Max3D, _Max2D);
  _WithinTolerance = _Max3D <= tolerance3D && _Max2D <= tolerance2D;
}

}  // namespace galvorn
