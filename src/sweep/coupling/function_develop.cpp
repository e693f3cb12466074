/*
 * Measures how badly the segment joining two chains fits a ruling of a developable surface, given
 * an arc length on each. Each arc length becomes a normalised parameter, the chain's mapping gives
 * the point and derivatives there, and the mode picks the formula applied to them. Unless two
 * curves came in and both mappings exist, evaluations answer 0. Evaluating is const but updates
 * the mutable statistics, so concurrent calls on one object write the same data.
 */
#include "sweep/coupling/function_develop.h"

#include <cmath>

#include "galvorn/curve/composite/mapping.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"

namespace galvorn {

QelFunctionDevelop::QelFunctionDevelop(QelSoftwareConfiguration* configuration,
                                       const QelTolerance* tolerance, int nbCurves,
                                       QelFrFCompositeCurve** curves,
                                       QelFrFCompositeCurveMapping** mappings,
                                       const int* orientations)
    : QelMathFunctionRN(2, configuration, tolerance ? *tolerance : QelGetDefaultTolerance()),
      _NbCurves(nbCurves),
      _Configuration(configuration) {
  // The extremes start at opposite ends of the range, so the first sample replaces both.
  _Statistics.minValue = _Statistics.minGradient = QeldoubleMax;
  _Statistics.maxValue = _Statistics.maxGradient = -QeldoubleMax;
  if (nbCurves != 2 || curves == nullptr) {
    QelVyrnull();
    return;
  }
  // Ownership is all or nothing: mappings handed in stay the caller's, and the destructor removes
  // only those made here.
  _OwnsMappings = mappings == nullptr;
  for (int i = 0; i < 2; ++i) {
    _Curves[i] = curves[i];
    _Mappings[i] = mappings ? mappings[i] : CreatePreciseCompositeCurveMapping(curves[i]);
    // A missing mapping leaves a length of 0; `Eval` tests both mappings before it divides by a
    // length.
    _Lengths[i] = _Mappings[i] ? _Mappings[i]->GetLength() : 0.0;
  }
  SetOrientations(orientations);
}

QelFunctionDevelop::~QelFunctionDevelop() {
  if (_OwnsMappings)
    for (QelFrFCompositeCurveMapping*& mapping : _Mappings) Remove(mapping);
  _Curves[0] = _Curves[1] = nullptr;
  QelVyrOutput().operator<<("FuncDev Nombre d'evaluation ") << _Statistics.evaluations << '\n';
}

void QelFunctionDevelop::SetOrientations(const int* orientations) {
  for (int i = 0; i < 2; ++i) _Orientations[i] = orientations ? double(orientations[i]) : 1.0;
}

void QelFunctionDevelop::SetMode(int mode) {
  if (mode < 1 || mode > 3) QelVyrnull();
  _Mode = mode;
}

// Unit tangents carry no length, so g scales with D alone: power 1, and -1 once divided by |D|^2.
// Doubling the model multiplies mode 3 by 4.
int QelFunctionDevelop::GetLengthPower() const {
  switch (_Mode) {
    case 0:
      return 1;
    case 1:
      return -1;
    case 2:
      return 0;
    case 3:
      return 2;
    default:
      return 1;
  }
}

void QelFunctionDevelop::GetLengths(double* lengths) const {
  lengths[0] = _Lengths[0];
  lengths[1] = _Lengths[1];
}

double QelFunctionDevelop::Eval(const double* x) const {
  double f = 0.0;
  Eval(x, 1, &f);
  return f;
}

void QelFunctionDevelop::Eval(const double* x, int mask, double* f, double* gradient,
                              double* secondDerivatives) const {
  if ((mask & 4) && secondDerivatives != nullptr)
    QelMathFunctionRN::Eval(x, 4, nullptr, nullptr, secondDerivatives);
  if (!(mask & 3)) return;
  const bool wantGradient = (mask & 2) && gradient != nullptr;
  double value = 0.0;
  double grad[2] = {0.0, 0.0};
  if (_NbCurves == 2 && _Mappings[0] && _Mappings[1]) {
    QelMathPoint P[2];
    QelMathVector T[2], A[2];
    for (int i = 0; i < 2; ++i) {
      const double L = _Lengths[i];
      // A reversed chain is read from its end: with L = 10, x = 2 gives t = 0.8 instead of 0.2.
      const double t = _Orientations[i] == -1.0 ? 1.0 - x[i] / L : x[i] / L;
      QelMathVector first, second;
      _Mappings[i]->Eval(t, wantGradient ? 7 : 3, &P[i], &first, wantGradient ? &second : nullptr);
      // The mapping differentiates by t, and the chain rule turns that into derivatives by arc
      // length. The orientation's sign drops out of the second one, being squared.
      T[i] = first * (_Orientations[i] / L);
      A[i] = second / (L * L);
    }
    const QelMathVector D = P[1] - P[0];
    const double g = T[1].Cross(T[0]).Dot(D);
    const double squared = D.SquareNorm();
    // A ruling without length has no direction: modes 1 and 2 answer 0 there.
    const bool degenerate = std::sqrt(squared) < GetTolerance().GetZeroLength();
    switch (_Mode) {
      case 0:
        value = g;
        break;
      case 1:
        value = degenerate ? 0.0 : g / squared;
        break;
      case 2:
        if (!degenerate) {
          const QelMathVector u = D / std::sqrt(squared);
          value = (T[0] - T[0].Dot(u) * u).Norm() - (T[1] - T[1].Dot(u) * u).Norm();
        }
        break;
      case 3:
        value = squared;
        break;
      default:
        QelVyrnull();
        value = g;
    }
    if (wantGradient) {
      // Moving a point changes D along that curve's own tangent, which is perpendicular to T[1] x
      // T[0]. Only the turning of the tangents is left in g1 and g2.
      const double g1 = T[1].Cross(A[0]).Dot(D);
      const double g2 = A[1].Cross(T[0]).Dot(D);
      if (_Mode == 0) {
        grad[0] = g1;
        grad[1] = g2;
      } else if (_Mode == 1) {
        if (!degenerate) {
          // Quotient rule: moving P[0] changes |D|^2 by -2 D.T[0], moving P[1] by +2 D.T[1], hence
          // the opposite signs.
          grad[0] = g1 / squared + 2.0 * D.Dot(T[0]) * g / (squared * squared);
          grad[1] = g2 / squared - 2.0 * D.Dot(T[1]) * g / (squared * squared);
        }
      } else if (!(degenerate && _Mode == 2)) {
        QelMathFunctionRN::Eval(x, 2, nullptr, grad);
      }
    }
  }
  if ((mask & 1) && f != nullptr) *f = value;
  if (wantGradient) {
    gradient[0] = grad[0];
    gradient[1] = grad[1];
  }
  Record(value, wantGradient ? grad : nullptr);
}

void QelFunctionDevelop::Record(double value, const double* gradient) const {
  Statistics& s = _Statistics;
  const double magnitude = std::abs(value);
  // Running mean without stored samples: a mean of 3 over 2 evaluations and a new 6 give (2 * 3 +
  // 6) / 3 = 4.
  s.meanValue = (s.evaluations * s.meanValue + magnitude) / (s.evaluations + 1.0);
  s.minValue = std::min(s.minValue, magnitude);
  s.maxValue = std::max(s.maxValue, magnitude);
  s.evaluations += 1.0;
  if (gradient == nullptr) return;
  const double norm = std::sqrt(gradient[0] * gradient[0] + gradient[1] * gradient[1]);
  s.meanGradient = (s.gradientEvaluations * s.meanGradient + norm) / (s.gradientEvaluations + 1.0);
  s.minGradient = std::min(s.minGradient, norm);
  s.maxGradient = std::max(s.maxGradient, norm);
  s.gradientEvaluations += 1.0;
}

}  // namespace galvorn
