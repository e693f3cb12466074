#include "surface/blend/analytic_blend_rational_rows.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace galvorn {

RationalSideRows::RationalSideRows(const std::vector<std::vector<QelMathPoint>>& rows,
                                   const std::vector<std::vector<double>>& weights, int continuity,
                                   double sign, int supportDegree, int blendDegree,
                                   bool aboutFirstPole)
    : _Rows(rows),
      _Weights(weights),
      _Continuity(continuity),
      _Sign(sign),
      _SupportDegree(supportDegree),
      _BlendDegree(blendDegree) {
  const std::size_t n = rows.empty() ? 0 : rows[0].size();
  for (int r = 0; r < 2; ++r) {
    _Row[r].resize(n);
    _Rate[r].resize(n);
  }
  _Leg.resize(n);
  if (aboutFirstPole && n > 0) _Origin = rows[0][0] - QelMathPoint();
}

bool RationalSideRows::IsRational(const std::vector<std::vector<double>>& weights, int continuity) {
  for (int r = 0; r <= continuity && r < static_cast<int>(weights.size()); ++r) {
    for (double w : weights[r]) {
      if (w != 1.0) return true;
    }
  }
  return false;
}

RationalSideRows::Homogeneous RationalSideRows::Lift(const QelMathPoint& point,
                                                     double weight) const {
  return {(point - QelMathPoint() - _Origin) * weight, weight};
}

RationalSideRows::Homogeneous RationalSideRows::Combine(double a, const Homogeneous& x, double b,
                                                        const Homogeneous& y) {
  return {x.xyz * a + y.xyz * b, a * x.w + b * y.w};
}

RationalSideRows::Homogeneous RationalSideRows::At(int k, int r) const {
  return Lift(_Rows[r][k], _Weights[r][k]);
}

void RationalSideRows::Continue(int k, double factor) {
  // C the border pole, B and A the next support poles: the support's arc ends at C, the blend's
  // starts there. Each run of poles is one Bezier arc of unit span across.
  const Homogeneous c = At(k, 0);
  Homogeneous b = At(k, 1);
  _Leg[k] = Combine(_Sign, c, -_Sign, b);
  // D = C + factor sign (C - B): the first derivative across is lambda times the support's.
  const Homogeneous d = Combine(1, c, factor, _Leg[k]);
  _Row[0][k] = d;
  _Rate[0][k] = c;  // (1 + kappa u) X adds kappa C to row 1
  if (_Continuity < 2) return;

  Homogeneous a = At(k, 2);
  if (_Sign < 0) {
    // The blend runs the way of the support's rows: the arc before the border is the support's
    // run backwards, B' = 2C - B and A' = 4C - 4B + A, whose second derivative is the support's.
    const Homogeneous reversedB = Combine(2, c, -1, b);
    a = Combine(1, a, 1, Combine(4, c, -4, b));
    b = reversedB;
  }
  const double p = _SupportDegree;
  const double q = _BlendDegree;
  const double speed = factor * q / p;  // lambda, the ratio of the first derivatives
  const double gain = speed * speed * p * (p - 1) / (q * (q - 1));
  // E = 2D - C + gain (A - 2B + C): the second derivative across is lambda^2 times the support's.
  const Homogeneous secondDifference = Combine(1, Combine(1, a, -2, b), 1, c);
  _Row[1][k] = Combine(1, Combine(2, d, -1, c), gain, secondDifference);
  // (1 + kappa u) X adds 2 kappa C + (2 q kappa / (q - 1)) (D - C) to row 2.
  _Rate[1][k] = Combine(2, c, 2 * q / (q - 1), Combine(1, d, -1, c));
}

QelMathPoint RationalSideRows::Point(int k, int r) const {
  const Homogeneous& h = _Row[r - 1][k];
  return QelMathPoint() + (_Origin + h.xyz * (1 / h.w));
}

void RationalSideRows::Shift(double amount) {
  for (std::size_t k = 0; k < _Leg.size(); ++k) {
    _Row[1][k] = Combine(1, _Row[1][k], amount, _Leg[k]);
  }
}

bool RationalSideRows::ChooseScaling() {
  // Every weight w + kappa rate must stay at or above a twentieth of the border's weight: an
  // interval of kappa, from which the value nearest 0 is taken.
  double low = -std::numeric_limits<double>::infinity();
  double high = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < _Leg.size(); ++k) {
    const double floor = 0.05 * _Weights[0][k];
    for (int r = 0; r < std::min(_Continuity, 2); ++r) {
      const double w = _Row[r][k].w, rate = _Rate[r][k].w;
      if (rate > 0) {
        low = std::max(low, (floor - w) / rate);
      } else if (rate < 0) {
        high = std::min(high, (floor - w) / rate);
      } else if (w < floor) {
        return false;
      }
    }
  }
  if (!(low <= high)) return false;
  _Scaling = std::clamp(0.0, low, high);
  return true;
}

bool RationalSideRows::ChooseScalingOrLift() { return ChooseScaling() || ChooseLift(); }

bool RationalSideRows::ChooseLift() {
  // The tangent row's weights rise with kappa (their rate is the border's weight): only a lower
  // bound. The curvature row is then lifted by nu C, nu >= 0 the least that brings every weight
  // of it to the floor.
  double low = -std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < _Leg.size(); ++k) {
    const double floor = 0.05 * _Weights[0][k];
    low = std::max(low, (floor - _Row[0][k].w) / _Rate[0][k].w);
  }
  _Scaling = std::max(0.0, low);
  _SquareTerm = 0;
  if (_Continuity >= 2) {
    for (std::size_t k = 0; k < _Leg.size(); ++k) {
      const double floor = 0.05 * _Weights[0][k];
      const double w = _Row[1][k].w + _Scaling * _Rate[1][k].w;
      _SquareTerm = std::max(_SquareTerm, (floor - w) / _Weights[0][k]);
    }
  }
  return std::isfinite(_Scaling) && std::isfinite(_SquareTerm);
}

QelMathPoint RationalSideRows::FinalPoint(int k, int r) const {
  Homogeneous h = Combine(1, _Row[r - 1][k], _Scaling, _Rate[r - 1][k]);
  if (r == 2) h = Combine(1, h, _SquareTerm, At(k, 0));
  return QelMathPoint() + (_Origin + h.xyz * (1 / h.w));
}

double RationalSideRows::FinalWeight(int k, int r) const {
  const double w = _Row[r - 1][k].w + _Scaling * _Rate[r - 1][k].w;
  return r == 2 ? w + _SquareTerm * _Weights[0][k] : w;
}

}  // namespace galvorn
