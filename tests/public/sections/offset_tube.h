#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"

namespace galvorn {

class QelCurve;
class QelSurface;

namespace test {

/// The exact circles about a path offset from a centre curve across a reference plane: at t, the
/// circle of radius `radius` about C(t) = P(t) + offset (sin phi U + cos phi V),
/// U = n x T / |n x T|, V = T x U, in the plane normal to the path C' of the centre, from the
/// curve's own first two derivatives. The centre curve may be a chain of pieces, each within its
/// own parameter range, and a piece may be only tangent-continuous inside: where its curvature
/// jumps the path of the centre kinks and the circles of either side part, and both sides'
/// circles are kept. Built with optimisation, unlike the tests that call it: a measure of a
/// surface asks it for the nearest circle tens of thousands of times.
class OffsetTube {
 public:
  /// A curve of the centre chain and its parameter range, low to high; `backwards` where the chain
  /// runs it from high to low, its tangent the curve's reversed.
  struct Piece {
    const QelCurve* curve;
    double low, high;
    bool backwards = false;
  };

  /// The tube about a curve on [0, 1].
  OffsetTube(const QelCurve& curve, const QelMathVector& n, double radius, double offset,
             double phi);
  OffsetTube(std::vector<Piece> pieces, const QelMathVector& n, double radius, double offset,
             double phi);

  /// The distance to the nearest circle. No point of a circle lies farther from the circle of
  /// another station than how far the two lie apart (see `Apart`), so a range of stations whose
  /// circles all lie within its reach of the circle of its middle station holds none nearer than
  /// that one's distance less the reach: a descent through the halves of the ranges steps over
  /// those that cannot come within twice the stride of the least, which the station nearest the
  /// last point measured sets from the start (along a line of the surfaces the next point lies
  /// near it). Neighbouring stations hold circles no point of which lies more than the stride from
  /// the other's; the intervals between them that may hold a nearer circle are then searched by
  /// golden sections, those that may hold the nearest first. The stations stepped over lie too far
  /// for any interval beside them to be searched, so the answer is that of a search that measured
  /// every station. With a `floor`, the search ends at the first circle it finds within it, whose
  /// distance it answers: a distance above the floor is the least, one below it an upper bound.
  double Distance(const QelMathPoint& point, double floor = -1) const;

  /// The point of the circle at t of the first piece at `angle` round it from the side away from
  /// the centre curve, moved `lift` away from its centre in its plane: that far from the circle.
  QelMathPoint PointOn(double t, double angle, double lift) const;

  /// How far apart the circles of the two sides lie, at most, where they part: inside a piece, or
  /// where one piece meets the next; no more than rounding where the path runs smooth throughout.
  double LargestParting() const { return _LargestParting; }

 private:
  struct Circle {
    QelMathPoint centre;
    QelMathVector normal;
  };
  struct Station {
    int piece;
    double t;
    Circle circle;
  };
  /// A place of a golden search: its parameter, circle and distance.
  struct Probe {
    double t;
    Circle circle;
    double distance;
  };
  /// The stations [from, to), their middle one, the most that any of their circles lies from its
  /// circle, and the two ranges that halve them, -1 where they are few enough to be measured one
  /// by one.
  struct Range {
    int from, to, middle;
    double reach;
    int lower, higher;
  };
  static constexpr int kFewestStations = 8;
  /// A circle made by a golden search, kept under its stations and steps (see `ProbeCircle`).
  struct KeptProbe {
    std::uint64_t key = ~std::uint64_t(0);
    double t = 0;
    Circle circle;
  };
  static constexpr int kProbeBits = 16;  // 65,536 kept circles, 3.7 MB
  /// The golden sections whose circles are kept (their paths fit in 16 bits), and the most that
  /// a search takes.
  static constexpr int kKeptSteps = 13;
  static constexpr int kMostGoldenSteps = 60;

  void PlaceStations(int piece);
  void MarkPartings();
  int PlaceRange(int from, int to);
  Circle CircleAt(int piece, double t) const;
  double To(const QelMathPoint& point, const Circle& circle) const;
  double StationDistance(const QelMathPoint& point, int k) const;
  double Apart(const Circle& a, const Circle& b) const;
  const Circle& ProbeCircle(int k, unsigned path, double t) const;
  double GoldenLeast(const QelMathPoint& point, int k, double from, double to, double least) const;

  std::vector<Piece> _Pieces;
  std::vector<QelCrvParam> _Ends;  // the high limit of each piece's curve
  QelMathVector _N;
  double _Radius, _Offset, _Phi, _Stride;
  double _LargestParting = 0;
  std::vector<Station> _Stations;
  std::vector<double> _Plain;  // each station's centre and normal, six numbers
  std::vector<Range> _Ranges;  // all the stations first
  // Working memory of `Distance`, and the station nearest the last point it measured.
  mutable std::vector<int> _Open;
  mutable std::vector<std::pair<int, double>> _Walked;
  mutable std::vector<std::pair<double, int>> _Lows;
  mutable int _Nearest = 0;
  mutable std::vector<KeptProbe> _Probes;
};

/// The largest distance from the surfaces to the tube, on `lines` lines of constant v spread
/// round the circles. Each line is cut until no two neighbouring points lie more than `chord`
/// apart, so that no bridge between two stations of the sweep, however short in u, falls between
/// them, and sampled on both sides of each of its knots; every peak of those samples is then
/// climbed along its line, and each that reaches half the highest is climbed across the lines as
/// well. With `enough` given the measure is a lower bound: it ends at the first sample farther than
/// that, unclimbed.
double OffsetTubeDeviation(const OffsetTube& tube, const std::vector<QelSurface*>& surfaces,
                           double chord, double enough = HUGE_VAL, int lines = 24);

}  // namespace test
}  // namespace galvorn
