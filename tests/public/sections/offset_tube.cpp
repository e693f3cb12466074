#include "public/sections/offset_tube.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/geometry/curve.h"

namespace galvorn::test {

OffsetTube::OffsetTube(const QelCurve& curve, const QelMathVector& n, double radius, double offset,
                       double phi)
    : _Curve(curve), _N(n), _Radius(radius), _Offset(offset), _Phi(phi) {
  _Stride = radius / 1500;  // 1e-3 for a radius of 1.5
  PlaceStations();
}

double OffsetTube::Distance(const QelMathPoint& point, double floor) const {
  const int last = int(_Stations.size()) - 1;
  double least = StationDistance(point, _Nearest);
  if (least <= floor) return least;
  std::vector<std::pair<int, double>>& walked = _Walked;  // (station, distance), in order
  walked.clear();
  for (int k = 0; k <= last;) {
    const double d = StationDistance(point, k);
    walked.emplace_back(k, d);
    if (d < least) least = d, _Nearest = k;
    if (least <= floor) return least;
    k += std::max(1, int((d - least - _Stride) / _Stride));
  }
  // Inside an interval the distance falls at most to the mean of its ends less half the stride.
  // An interval with a station stepped over lies farther than the least at either end.
  std::vector<std::pair<double, int>>& lows = _Lows;
  lows.clear();
  for (std::size_t i = 0; i + 1 < walked.size(); ++i) {
    if (walked[i + 1].first != walked[i].first + 1) continue;
    const double low = 0.5 * (walked[i].second + walked[i + 1].second - _Stride);
    if (low < least) lows.emplace_back(low, int(i));
  }
  std::sort(lows.begin(), lows.end());
  for (const auto& [low, i] : lows) {
    if (low >= least || least <= floor) break;
    least = GoldenLeast(point, walked[i].first, walked[i].second, walked[i + 1].second, least);
  }
  return least;
}

QelMathPoint OffsetTube::PointOn(double t, double angle, double lift) const {
  const Circle circle = CircleAt(t);
  const QelMathVector out = circle.centre - _Curve.EvalPoint(QelCrvParam(t));
  const QelMathVector x = (out - circle.normal * out.Dot(circle.normal)).Normalized();
  const QelMathVector y = circle.normal.Cross(x);
  return circle.centre + (x * std::cos(angle) + y * std::sin(angle)) * (_Radius + lift);
}

/// Stations from t = 0 to 1, each interval halved until the centres' distance and the radius
/// times the normals' add up to at most the stride.
void OffsetTube::PlaceStations() {
  std::vector<Station> stack;
  for (int k = 256; k >= 0; --k) stack.push_back({k / 256.0, CircleAt(k / 256.0)});
  _Stations = {stack.back()};
  stack.pop_back();
  while (!stack.empty()) {
    const Station next = stack.back();
    const Station& here = _Stations.back();
    if (Apart(here.circle, next.circle) > _Stride && next.t - here.t > 1e-12) {
      const double middle = 0.5 * (here.t + next.t);
      stack.push_back({middle, CircleAt(middle)});
      continue;
    }
    _Stations.push_back(next);
    stack.pop_back();
  }
  for (const Station& station : _Stations) {
    const QelMathPoint& c = station.circle.centre;
    const QelMathVector& n = station.circle.normal;
    _Plain.insert(_Plain.end(), {c.GetX(), c.GetY(), c.GetZ(), n.GetX(), n.GetY(), n.GetZ()});
  }
}

OffsetTube::Circle OffsetTube::CircleAt(double t) const {
  QelMathPoint P;
  QelMathVector d1, d2;
  _Curve.Eval(QelCrvParam(t), QelCrvEvalCommand::EvalUpToSecondDerivative, &P, &d1, &d2);
  const double speed = d1.Norm();
  const QelMathVector T = d1 / speed, dT = (d2 - T * T.Dot(d2)) / speed;
  const QelMathVector m = _N.Cross(T), dm = _N.Cross(dT);
  const double length = m.Norm();
  const QelMathVector U = m / length, dU = (dm - U * U.Dot(dm)) / length;
  const QelMathVector V = T.Cross(U), dV = dT.Cross(U) + T.Cross(dU);
  const QelMathVector side = U * std::sin(_Phi) + V * std::cos(_Phi);
  const QelMathVector path = d1 + (dU * std::sin(_Phi) + dV * std::cos(_Phi)) * _Offset;
  return {P + side * _Offset, path.Normalized()};
}

double OffsetTube::To(const QelMathPoint& point, const Circle& circle) const {
  const QelMathVector off = point - circle.centre;
  const double height = off.Dot(circle.normal);
  const double across = (off - circle.normal * height).Norm();
  return std::hypot(height, across - _Radius);
}

/// The distance to the circle of station k, in plain numbers: the walk's own step.
double OffsetTube::StationDistance(const QelMathPoint& point, int k) const {
  const double* c = &_Plain[6 * std::size_t(k)];
  const double dx = point.GetX() - c[0], dy = point.GetY() - c[1], dz = point.GetZ() - c[2];
  const double height = dx * c[3] + dy * c[4] + dz * c[5];
  const double across = std::sqrt(std::max(0.0, dx * dx + dy * dy + dz * dz - height * height));
  return std::sqrt(height * height + (across - _Radius) * (across - _Radius));
}

/// How far a point of one circle may lie from the other's: the centres' distance and the radius
/// times the normals'.
double OffsetTube::Apart(const Circle& a, const Circle& b) const {
  return (a.centre - b.centre).Norm() + _Radius * (a.normal - b.normal).Norm();
}

/// The least of `least` and the distance to the circles between stations k and k + 1, whose
/// distances are `from` and `to`, by 12 golden sections. The search ends early once none of the
/// three pieces of its bracket may hold a circle nearer than the least: the distance falls inside
/// a piece to the mean of its ends less half of how far their circles lie apart, as between
/// stations.
double OffsetTube::GoldenLeast(const QelMathPoint& point, int k, double from, double to,
                               double least) const {
  const double g = (std::sqrt(5.0) - 1) / 2;
  const auto probe = [&](double t) {
    const Circle circle = CircleAt(t);
    const double distance = To(point, circle);
    least = std::min(least, distance);
    return Probe{t, circle, distance};
  };
  const auto mayHold = [&](const Probe& a, const Probe& b) {
    return 0.5 * (a.distance + b.distance - Apart(a.circle, b.circle)) < least;
  };
  Probe lo{_Stations[k].t, _Stations[k].circle, from};
  Probe hi{_Stations[k + 1].t, _Stations[k + 1].circle, to};
  Probe x = probe(hi.t - g * (hi.t - lo.t)), y = probe(lo.t + g * (hi.t - lo.t));
  for (int step = 0; step < 12; ++step) {
    if (!mayHold(lo, x) && !mayHold(x, y) && !mayHold(y, hi)) break;
    if (x.distance < y.distance) {
      hi = y, y = x, x = probe(hi.t - g * (hi.t - lo.t));
    } else {
      lo = x, x = y, y = probe(lo.t + g * (hi.t - lo.t));
    }
  }
  return least;
}

}  // namespace galvorn::test
