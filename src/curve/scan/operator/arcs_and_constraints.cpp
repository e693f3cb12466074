/*
 * Builds and adjusts the spline pieces of a smoothing operation. A stretch of two points gets a
 * Bezier curve in closed form; for longer ones there are steps that turn cut indices into knots,
 * pass point and tangent constraints to a fitter, convert its raw solution into a curve and thin
 * out that curve's knots. Point indices such as c and d count from 1, while the arrays they
 * address start at 0. The stored tangents, norms and curvatures are shared state: imposing
 * constraints fills in missing ones, and the two-point case reads them.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "interval.h"

namespace galvorn {
namespace {

/// Raises the error of a knot vector the platform refuses, after the trace.
QelKnotVector CheckedKnots(const QelTolerance* tolerance, int degree, int count,
                           const double* knots, const int* multiplicities) {
  std::unique_ptr<QelError> error;
  QelKnotVector vector(tolerance, error, degree, 0, count, knots, multiplicities);
  if (error) {
    QelVyrOutput::GetOut() << " Error In QelKnotVector " << '\n';
    error->Throw();
  }
  return vector;
}

/// 1 position, 2 and tangent, 3 and curvature, from a constraint kind.
int EndOrder(int kind) { return kind < 1 ? 1 : kind == 1 ? 2 : 3; }

}  // namespace

void QelFrFSmoothingOperCx2::ComputePolynomialBezier(
    const double* limits, int startOrder, int endOrder, const QelMathPoint& a,
    const QelMathVector& a1, const QelMathVector& a2, const QelMathPoint& b,
    const QelMathVector& b1, const QelMathVector& b2,
    std::unique_ptr<QelFrFNurbsMultiForm>& out) const {
  // One pole for each condition: two positions give a straight line of degree 1, position, tangent
  // and curvature at both ends give degree 5 with six poles. The start fixes the first startOrder
  // poles and the end the rest, so neither overwrites the other.
  const int p = startOrder + endOrder - 1;
  const double delta = limits[1] - limits[0];
  const int multiplicities[] = {p + 1, p + 1};
  const QelKnotVector knots = CheckedKnots(_ToleranceObject, p, 2, limits, multiplicities);
  std::vector<QelMathPoint> q(p + 1);
  q[0] = a;
  q[p] = b;
  // Degree 1 has no second derivative, and p - 1 would divide by 0.
  const double second = p > 1 ? delta * delta / (p * (p - 1)) : 0.0;
  // The first derivative of a Bezier curve at its start is p (q1 - q0) / delta, solved here for
  // q1. With p = 3, delta = 2 and a1 = (3, 0, 0), q1 lies 2 beyond a in x.
  if (startOrder > 1) q[1] = q[0] + (delta / p) * a1;
  // Solves p (p - 1) (q2 - 2 q1 + q0) / delta^2 = a2 for q2, so q1 must be set first. The end
  // mirrors this, with the sign of the first derivative reversed.
  if (startOrder > 2) q[2] = q[1] + (q[1] - q[0]) + second * a2;
  if (endOrder > 1) q[p - 1] = q[p] - (delta / p) * b1;
  if (endOrder > 2) q[p - 2] = q[p - 1] + (q[p - 1] - q[p]) + second * b2;
  out = std::make_unique<QelFrFNurbsMultiForm>(_Configuration, q.data(), 0, knots, 3, 1, nullptr,
                                               &QelGetDefaultTolerance());
}

void QelFrFSmoothingOperCx2::Run2Points(int primitives, int /*n*/, int c, int d,
                                        QelMathSetOfPointsND* points, double* parameters,
                                        QelMathVector* first, QelMathVector* second,
                                        std::unique_ptr<QelFrFNurbsMultiForm>& out,
                                        unsigned char& notLinear) {
  if (!points) return;
  // Stays 0 when both ends fix the position only, since the loop below skips them and the curve is
  // then a straight segment.
  notLinear = 0;
  const int orders[] = {EndOrder(_Continuity[c - 1]), EndOrder(_Continuity[d - 1])};
  const double limits[] = {parameters[0], parameters[1]};
  const QelMathPoint a = points->GetPoint3D(0);
  const QelMathPoint b = points->GetPoint3D(1);
  QelMathVector chord = b - a;
  // Coincident points have no chord direction; any unit vector serves to keep the angle test
  // defined.
  if (chord.NormalizeOrZero() == 0) chord = QelMathVector(1, 0, 0);
  const int ends[] = {c, d};
  for (int e = 0; e < 2; ++e) {
    if (orders[e] < 2) continue;
    const int i = ends[e] - 1;
    bool alongChord = false;
    // Read before first[e] is overwritten: the length comes from the estimate and the stored
    // factor, the direction from the stored tangent.
    const double m = first[e].Norm() * _TangentNorms[i];
    if (_Tangents[i]) {
      if (primitives && _FindPrimitives) {
        // A tangent within half a degree of the chord counts as straight, but only while
        // primitives are being sought; otherwise any end with a tangent marks the curve as not
        // linear.
        alongChord = _Tangents[i]->Normalized().GetAngleTo(chord) < 0.5 * std::numbers::pi / 180;
      }
      first[e] = m * *_Tangents[i];
      // An end with neither stored vector nor estimate imposes no second derivative.
      if (orders[e] > 2) {
        // The normal part of the second derivative is speed squared times curvature: m = 2 and a
        // curvature of 0.5 give a vector twice the stored one.
        second[e] =
            _CurvatureVectors[i] ? m * m * _Curvatures[i] * *_CurvatureVectors[i] : QelMathVector();
      }
    }
    if (!alongChord) notLinear = 1;
  }
  ComputePolynomialBezier(limits, orders[0], orders[1], a, first[0], second[0], b, first[1],
                          second[1], out);
  for (int k = c; k <= d; ++k) _Deviations[k - 1] = 0;
}

void QelFrFSmoothingOperCx2::ComputeKnotsAndMultiplicities(QelRawCollint& cuts, int n,
                                                           const double* u, int& knotCount,
                                                           std::vector<double>& knots,
                                                           std::vector<int>& multiplicities) {
  knotCount = 0;
  knots.clear();
  multiplicities.clear();
  // The outputs are already cleared, so missing input leaves them empty.
  if (!u || n < 1 || cuts.IsEmpty() || !_Factory || !_ToleranceObject) return;
  _Degree = std::max(_Degree, 3);
  _MaxDegree = std::max(_MaxDegree, 3);
  const double res = Resolution();
  const double epsilon = _XScaleLevel ? _ToleranceObject->GetFineLength() : res * res;
  QelRawCollint kept;
  for (const int i : cuts) {
    if (i < 1 || i > n) continue;
    // A cut within epsilon of either end would repeat an end knot, which already has full
    // multiplicity. Indices outside 1..n are dropped as well.
    if (std::fabs(u[i - 1] - u[0]) >= epsilon && std::fabs(u[i - 1] - u[n - 1]) >= epsilon) {
      kept.Append(i);
    }
  }
  // The caller's list is replaced too, so it matches the interior knots one for one.
  cuts = kept;
  // With u = {0, 0.25, 0.5, 0.75, 1} and cuts {1, 3}, cut 1 falls on the start and the knots are
  // {0, 0.5, 1}.
  knots.push_back(u[0]);
  for (const int i : kept) knots.push_back(u[i - 1]);
  knots.push_back(u[n - 1]);
  knotCount = static_cast<int>(knots.size());
  // Leaves three continuous derivatives at interior knots, or two for degree 3, where the
  // multiplicity cannot go below 1. Degree 5 gives {6, 2, 6} for three knots, degree 3 gives {4,
  // 1, 4}.
  multiplicities.assign(knotCount, _Degree == 3 ? 1 : _Degree - 3);
  multiplicities.front() = multiplicities.back() = _Degree + 1;
}

void QelFrFSmoothingOperCx2::RunImposeConstraints(int interior, int n, int c, int d,
                                                  const int* continuity, QelMathVector* first,
                                                  QelMathVector* second, int densified,
                                                  const QelRawCollint& origins,
                                                  QelFrFLissByOneBezier* fitter, int& count) {
  if (!fitter) return;
  count = 0;
  for (int k = 2; k <= n - 1; ++k) {
    if (continuity[k - 1] == 0) {
      fitter->SetPointConstraint(1, k);
      count += 1;
    } else if (continuity[k - 1] == 1) {
      fitter->SetPointConstraint(1, k);
      // Converts the local index k into one for the stored tangents: with c = 4 and k = 2, g is 5.
      // For a densified run, origins supplies the local index instead.
      const int g = c - 1 + (densified && k <= origins.Size() ? origins[k] : k);
      if (g >= 1 && g <= _NbPoints && _Tangents[g - 1]) {
        // Normalises the stored tangent itself, so later readers see the unit vector too.
        _Tangents[g - 1]->NormalizeOrZero();
        fitter->SetTangentConstraint(1, k, *_Tangents[g - 1], 1.0);
      }
      count += 2;
    }
  }
  if (interior && _ImposingInternalConstraintsLevel && _ReverseMode && count > 0) {
    fitter->SetImposedTangentNorms(1.0, 1.0);
  }
  const int firstCode = continuity[0];
  const int lastCode = continuity[n - 1];
  // A negative code leaves the end free, without even a position.
  if (firstCode >= 0) {
    fitter->SetPointConstraint(1, 1);
    count += 1;
  }
  if (lastCode >= 0) {
    fitter->SetPointConstraint(1, n);
    count += 1;
  }
  if (firstCode < 1 && lastCode < 1) return;
  fitter->SetImposedTangentNorms(1.0, 1.0);
  const auto prepare = [&](int code, int index, const QelMathVector& d1, const QelMathVector& d2) {
    const int i = index - 1;
    // Only missing data is estimated; a stored tangent is kept. The norm of 1 makes the product
    // used below give back the estimated derivative d1.
    if (!_Tangents[i]) {
      _Tangents[i] = std::make_unique<QelMathVector>(d1.Normalized());
      _TangentNorms[i] = 1.0;
    }
    // The curvature is only stored here; the fitter receives positions and tangents.
    if (code >= 2 && !_CurvatureVectors[i]) {
      QelMathVector normal;
      double curvature = 0;
      ComputeNormaleAndCurvature(d1, d2, curvature, normal);
      _CurvatureVectors[i] = std::make_unique<QelMathVector>(normal);
      _Curvatures[i] = curvature;
    }
  };
  if (firstCode >= 1) prepare(firstCode, c, first[0], second[0]);
  if (lastCode >= 1) prepare(lastCode, d, first[n - 1], second[n - 1]);
  if (firstCode >= 1) {
    fitter->SetTangentConstraint(1, 1, first[0].Norm() * _TangentNorms[c - 1] * *_Tangents[c - 1],
                                 1.0);
  }
  if (lastCode >= 1) {
    fitter->SetTangentConstraint(
        1, n, first[n - 1].Norm() * _TangentNorms[d - 1] * *_Tangents[d - 1], 1.0);
  }
}

void QelFrFSmoothingOperCx2::GetMultiformSolution(
    QelFrFLissByOneBezier* fitter, std::unique_ptr<QelFrFNurbsMultiForm>& out) const {
  if (!fitter) return;
  // Cleared first, so a raise further down leaves no earlier curve behind.
  out.reset();
  int dimension = 0, degree = 0, poleCount = 0, knotCount = 0;
  double* poles = nullptr;
  double* knots = nullptr;
  int* multiplicities = nullptr;
  fitter->GetSolution(1, dimension, degree, poleCount, poles, knotCount, knots, multiplicities);
  // The arrays returned by the fitter are owned from here on, before anything can raise, so every
  // exit frees them.
  const std::unique_ptr<double[]> ownedPoles(poles);
  const std::unique_ptr<double[]> ownedKnots(knots);
  const std::unique_ptr<int[]> ownedMultiplicities(multiplicities);
  if (!poles || !knots || !multiplicities || poleCount < 1) {
    QelVyrOutput::GetOut() << " Error In QelKnotVector " << '\n';
    QelVyrRaiseNull();  // no solution: the knot vector cannot be built
  }
  std::vector<QelMathPoint> points(poleCount);
  for (int j = 0; j < poleCount; ++j) {
    // Coordinates lie pole after pole: in dimension 2, pole 3 is read from entries 6 and 7 and
    // gets z = 0.
    points[j] = QelMathPoint(poles[j * dimension], poles[j * dimension + 1],
                             dimension == 3 ? poles[j * dimension + 2] : 0.0);
  }
  const QelKnotVector vector =
      CheckedKnots(_ToleranceObject, degree, knotCount, knots, multiplicities);
  out = std::make_unique<QelFrFNurbsMultiForm>(_Configuration, points.data(), 0, vector, 3, 1,
                                               nullptr, _ToleranceObject);
  // Raising the degree does not change the shape; it only brings a lower solution up to the fixed
  // degree.
  if (_FixedDegree && degree < _Degree) out->IncreaseDegree(_Degree - degree);
}

void QelFrFSmoothingOperCx2::RunReduceMultiForm(int count,
                                                std::unique_ptr<QelFrFNurbsMultiForm>& result,
                                                unsigned char& reduced) const {
  reduced = 0;
  if (!result || !result->GetKnotVector()) return;
  const QelKnotVector& vector = *result->GetKnotVector();
  const int k = vector.GetNumberOfKnots();
  const int p = vector.GetDegree();
  // k knots bound k - 1 spans. The smaller of the two strides wins, which keeps more knots: with k
  // = 21, _MaxArcs = 5 and count = 11 the strides are 4 and 2, so every second knot stays and 10
  // spans remain.
  const int s1 = std::max(1, (k - 1) / std::max(_MaxArcs, 1));
  const int s2 = count <= 1 ? 1 : std::max(1, (k - 1) / (count - 1));
  const int step = std::min(s1, s2);
  if (step <= 1) return;
  reduced = 1;
  std::vector<double> knots;
  for (int r = 0; r < k; r += step) knots.push_back(vector.GetKnots()[r]);
  // The stride may miss the last knot, so the last one picked is moved onto it. With k = 8 and a
  // stride of 3, indices 0, 3, 6 become 0, 3, 7, and the parameter range is unchanged.
  knots.front() = vector.GetFirstKnot();
  knots.back() = vector.GetLastKnot();
  // Multiplicity p - c leaves c continuous derivatives at a knot: degree 5 with continuity 2 gives
  // 3. It is at least 1, as a knot must occur once.
  std::vector<int> multiplicities(knots.size(), std::max(1, p - _InternalContinuity));
  multiplicities.front() = multiplicities.back() = p + 1;
  const QelKnotVector coarse = CheckedKnots(_ToleranceObject, p, static_cast<int>(knots.size()),
                                            knots.data(), multiplicities.data());
  result->ChangeKnotVector(coarse, 0, 0);
}

}  // namespace galvorn
