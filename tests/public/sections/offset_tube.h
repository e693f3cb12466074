#pragma once

#include <utility>
#include <vector>

#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"

namespace galvorn {

class QelCurve;

namespace test {

/// The exact circles about a path offset from a centre curve across a reference plane: at t, the
/// circle of radius `radius` about C(t) = P(t) + offset (sin phi U + cos phi V),
/// U = n x T / |n x T|, V = T x U, in the plane normal to the path C' of the centre, from the
/// curve's own first two derivatives. Built with optimisation, unlike the tests that call it:
/// a measure of a surface asks it for the nearest circle tens of thousands of times.
class OffsetTube {
 public:
  OffsetTube(const QelCurve& curve, const QelMathVector& n, double radius, double offset,
             double phi);

  /// The distance to the nearest circle. Neighbouring stations hold circles no point of which
  /// lies more than the stride from the other's, so the distance changes by at most that from one
  /// station to the next: a walk along the stations steps over those that cannot come near the
  /// least, which the station nearest the last point measured sets from the start (along a line
  /// of the surfaces the next point lies near it). The intervals between stations that may hold a
  /// nearer circle are then searched by golden sections, those that may hold the nearest first.
  /// With a `floor`, the search ends at the first circle it finds within it, whose distance it
  /// answers: a distance above the floor is the least, one below it an upper bound.
  double Distance(const QelMathPoint& point, double floor = -1) const;

  /// The point of the circle at t at `angle` round it from the side away from the centre curve,
  /// moved `lift` away from its centre in its plane: that far from the circle.
  QelMathPoint PointOn(double t, double angle, double lift) const;

 private:
  struct Circle {
    QelMathPoint centre;
    QelMathVector normal;
  };
  struct Station {
    double t;
    Circle circle;
  };
  /// A place of a golden search: its parameter, circle and distance.
  struct Probe {
    double t;
    Circle circle;
    double distance;
  };

  void PlaceStations();
  Circle CircleAt(double t) const;
  double To(const QelMathPoint& point, const Circle& circle) const;
  double StationDistance(const QelMathPoint& point, int k) const;
  double Apart(const Circle& a, const Circle& b) const;
  double GoldenLeast(const QelMathPoint& point, int k, double from, double to, double least) const;

  const QelCurve& _Curve;
  QelMathVector _N;
  double _Radius, _Offset, _Phi, _Stride;
  std::vector<Station> _Stations;
  std::vector<double> _Plain;  // each station's centre and normal, six numbers
  // Working memory of `Distance`, and the station nearest the last point it measured.
  mutable std::vector<std::pair<int, double>> _Walked;
  mutable std::vector<std::pair<double, int>> _Lows;
  mutable int _Nearest = 0;
};

}  // namespace test
}  // namespace galvorn
