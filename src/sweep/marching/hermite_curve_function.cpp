/*
 * Evaluates a C2 space curve that interpolates sampled positions, first and second derivatives
 * with one quintic Hermite arc between neighbouring samples. The constructor turns the sample
 * parameters into knots and copies three coordinates of each sample into per-coordinate lists.
 * Both evaluators first ask Locate for the arc containing t, then blend the data at that arc's two
 * ends.
 */
#include "galvorn/sweep/marching/hermite_curve_function.h"

#include <vector>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/hermite.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {

QelHermiteCurveFunction::QelHermiteCurveFunction(const QelTolerance& tolerance, int index,
                                                 const QelMathSetOfPointsND* params,
                                                 const QelMathSetOfPointsND* points,
                                                 const QelMathSetOfPointsND* firstDerivs,
                                                 const QelMathSetOfPointsND* secondDerivs) {
  SetScale(tolerance.GetScale());
  const int n = params ? params->GetNumberOfPoints() : 0;
  // Without params, n stays 0, so no knot vector is built and the lists stay empty.
  if (params) {
    // A clamped quintic vector with triple inner knots: C2 at every sample.
    std::vector<double> knots(n);
    std::vector<int> multiplicities(n, 3);
    for (int k = 0; k < n; ++k) knots[k] = params->GetPoint(k)[0];
    // End knots get degree + 1 = 6. Three samples give 6 + 3 + 6 = 15 knots, hence 15 - 6 = 9
    // coefficients, matching three data per sample.
    if (n > 0) multiplicities.front() = multiplicities.back() = 6;
    _KnotVector =
        std::make_unique<QelKnotVector>(5, 0, n, knots.data(), multiplicities.data(), &tolerance);
  }
  if (!points || !firstDerivs || !secondDerivs) return;
  for (int k = 0; k < n; ++k) {
    for (int c = 0; c < 3; ++c) {
      // index selects the first of three consecutive coordinates in wider points: index 3 reads 3,
      // 4 and 5.
      _Values[c].Append(points->GetPoint(k)[index + c]);
      _FirstDerivs[c].Append(firstDerivs->GetPoint(k)[index + c]);
      _SecondDerivs[c].Append(secondDerivs->GetPoint(k)[index + c]);
    }
  }
}

QelHermiteCurveFunction::~QelHermiteCurveFunction() = default;

// Returns false, leaving the outputs untouched, unless there are at least two knots and two
// samples to bound an arc.
bool QelHermiteCurveFunction::Locate(double t, int& arc, double& start, double& length) const {
  if (!_KnotVector || _KnotVector->GetNumberOfKnots() < 2 || _Values[0].Size() < 2) {
    QelVyrnull();
    return false;
  }
  double local = 0.0;
  _KnotVector->ConvertGlobalToLocalParameter(t, local, arc);
  start = _KnotVector->GetKnotValue(arc);
  length = _KnotVector->GetKnotValue(arc + 1) - start;
  return true;
}

void QelHermiteCurveFunction::EvalPoint(double t, QelMathPoint& point) const {
  int arc = 0;
  double start = 0.0, length = 0.0;
  // Zeroed first, so a failed Locate yields the origin.
  point = QelMathPoint(0.0, 0.0, 0.0);
  if (!Locate(t, arc, start, length)) return;
  // Derivatives are taken in t but the blend runs in s from 0 to 1, so the chain rule scales them
  // by length and length squared. With length 2, a first derivative of 3 enters as 6 and a second
  // derivative of 5 as 20.
  const double s = (t - start) / length;
  const double l2 = length * length;
  double xyz[3];
  for (int c = 0; c < 3; ++c) {
    // Lists count from 1: the arc's start sample is entry `arc`.
    xyz[c] = QelMathEvalHermiteQuintic(
        _Values[c][arc], length * _FirstDerivs[c][arc], l2 * _SecondDerivs[c][arc],
        _Values[c][arc + 1], length * _FirstDerivs[c][arc + 1], l2 * _SecondDerivs[c][arc + 1], s);
  }
  point = QelMathPoint(xyz[0], xyz[1], xyz[2]);
}

void QelHermiteCurveFunction::EvalFirstDeriv(double t, QelMathVector& derivative) const {
  int arc = 0;
  double start = 0.0, length = 0.0;
  derivative = QelMathVector(0.0, 0.0, 0.0);
  if (!Locate(t, arc, start, length)) return;
  const double x = 2.0 * (t - start) / length - 1.0;
  const double l2 = length * length;
  double v[3];
  for (int c = 0; c < 3; ++c) {
    // The derivative of the arc written in x = 2s - 1, from the sums and differences of the ends.
    const double dP = _Values[c][arc + 1] - _Values[c][arc];
    const double d0 = length * _FirstDerivs[c][arc], d1 = length * _FirstDerivs[c][arc + 1];
    const double e0 = l2 * _SecondDerivs[c][arc], e1 = l2 * _SecondDerivs[c][arc + 1];
    const double sd = d0 + d1, dd = d1 - d0, se = e0 + e1, de = e1 - e0;
    const double a = se - 2.0 * dd, b = de - 14.0 * sd, cc = de - 6.0 * sd;
    // Nested form of a quartic in x. At mid-arc x is 0 and only (60 dP + b) / 32 remains; dividing
    // by length turns the s derivative back into a t derivative. With dP = 8 and zero end
    // derivatives, that is 15 / length.
    v[c] = (((((12.0 * dP + cc) * x * 5.0 * 0.25 + a) * (4.0 * x / 3.0) - (40.0 * dP + b + cc)) *
                 x * 3.0 * 0.5 -
             (se - 10.0 * dd + a)) *
                2.0 * x +
            60.0 * dP + b) *
           0.03125 / length;
  }
  derivative = QelMathVector(v[0], v[1], v[2]);
}

}  // namespace galvorn
