#include "public/sections/offset_tube.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/surface.h"
#include "surface/blend/joint_measures.h"

namespace galvorn::test {

OffsetTube::OffsetTube(const QelCurve& curve, const QelMathVector& n, double radius, double offset,
                       double phi)
    : OffsetTube({{&curve, 0.0, 1.0}}, n, radius, offset, phi) {}

OffsetTube::OffsetTube(std::vector<Piece> pieces, const QelMathVector& n, double radius,
                       double offset, double phi)
    : _Pieces(std::move(pieces)), _N(n), _Radius(radius), _Offset(offset), _Phi(phi) {
  _Stride = radius / 1500;  // 1e-3 for a radius of 1.5
  for (const Piece& piece : _Pieces) _Ends.push_back(piece.curve->GetLimits().GetHigh());
  for (int piece = 0; piece < int(_Pieces.size()); ++piece) PlaceStations(piece);
  for (const Station& station : _Stations) {
    const QelMathPoint& c = station.circle.centre;
    const QelMathVector& normal = station.circle.normal;
    _Plain.insert(_Plain.end(),
                  {c.GetX(), c.GetY(), c.GetZ(), normal.GetX(), normal.GetY(), normal.GetZ()});
  }
  MarkPartings();
  PlaceRange(0, int(_Stations.size()));
}

double OffsetTube::Distance(const QelMathPoint& point, double floor) const {
  double least = StationDistance(point, _Nearest);
  if (least <= floor) return least;
  std::vector<std::pair<int, double>>& walked = _Walked;  // (station, distance), in order
  walked.clear();
  // The lower half of a range is taken first, so that the stations measured come in order. A
  // range is stepped over where its middle station's distance less its reach lies twice the stride
  // or more above the least: each of its stations then lies that far above any least to come, and
  // no interval with one of them at an end may hold a nearer circle (see below).
  std::vector<int>& ranges = _Open;
  ranges.assign(1, 0);
  while (!ranges.empty()) {
    const Range& range = _Ranges[ranges.back()];
    ranges.pop_back();
    if (range.lower < 0) {
      for (int k = range.from; k < range.to; ++k) {
        const double d = StationDistance(point, k);
        walked.emplace_back(k, d);
        if (d < least) least = d, _Nearest = k;
        if (least <= floor) return least;
      }
      continue;
    }
    const double d = StationDistance(point, range.middle);
    if (d < least) least = d, _Nearest = range.middle;
    if (least <= floor) return least;
    if (d - range.reach >= least + 2 * _Stride) continue;
    ranges.push_back(range.higher);  // after the lower half
    ranges.push_back(range.lower);
  }
  // Inside an interval the distance falls at most to the mean of its ends less half the stride.
  // An interval with a station stepped over lies farther than the least at either end.
  std::vector<std::pair<double, int>>& lows = _Lows;
  lows.clear();
  for (std::size_t i = 0; i + 1 < walked.size(); ++i) {
    if (walked[i + 1].first != walked[i].first + 1) continue;
    if (_Stations[walked[i].first].piece != _Stations[walked[i + 1].first].piece) continue;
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

/// The range of stations [from, to) and, below it, the ranges of its halves: how far its circles
/// lie at most from the one of its middle station (see `Apart`), which bounds how much nearer to a
/// point than that one any of them may lie.
int OffsetTube::PlaceRange(int from, int to) {
  const int index = int(_Ranges.size());
  _Ranges.push_back({from, to, (from + to) / 2, 0, -1, -1});
  const Circle& middle = _Stations[(from + to) / 2].circle;
  double reach = 0;
  for (int k = from; k < to; ++k) reach = std::max(reach, Apart(middle, _Stations[k].circle));
  _Ranges[index].reach = reach;
  if (to - from > kFewestStations) {
    const int lower = PlaceRange(from, (from + to) / 2);
    const int higher = PlaceRange((from + to) / 2, to);
    _Ranges[index].lower = lower, _Ranges[index].higher = higher;
  }
  return index;
}

QelMathPoint OffsetTube::PointOn(double t, double angle, double lift) const {
  const Circle circle = CircleAt(0, t);
  const QelMathVector out = circle.centre - _Pieces[0].curve->EvalPoint(QelCrvParam(t));
  const QelMathVector x = (out - circle.normal * out.Dot(circle.normal)).Normalized();
  const QelMathVector y = circle.normal.Cross(x);
  return circle.centre + (x * std::cos(angle) + y * std::sin(angle)) * (_Radius + lift);
}

/// Stations of a piece from its low end to its high end, each interval halved until the centres'
/// distance and the radius times the normals' add up to at most the stride. Where the circles part
/// the halving stops within 1e-12 of the range each side of the place, so that both sides' circles
/// are stations.
void OffsetTube::PlaceStations(int piece) {
  const double low = _Pieces[piece].low, high = _Pieces[piece].high;
  const double floor = 1e-12 * (high - low);
  const auto at = [&](double t) { return Station{piece, t, CircleAt(piece, t)}; };
  std::vector<Station> stack;
  for (int k = 256; k >= 0; --k) stack.push_back(at(low + (high - low) * (k / 256.0)));
  _Stations.push_back(stack.back());
  stack.pop_back();
  while (!stack.empty()) {
    const Station next = stack.back();
    const Station& here = _Stations.back();
    if (Apart(here.circle, next.circle) > _Stride && next.t - here.t > floor) {
      stack.push_back(at(0.5 * (here.t + next.t)));
      continue;
    }
    _Stations.push_back(next);
    stack.pop_back();
  }
}

/// How far the circles part from the ones before, by more than the stride: inside a piece where
/// the path of the centre kinks, and between pieces. Two pieces meet at the ends whose circles lie
/// nearest, whichever way each runs.
void OffsetTube::MarkPartings() {
  const int count = int(_Stations.size());
  std::vector<int> first(_Pieces.size() + 1, count);  // of each piece, and the count
  for (int k = count - 1; k >= 0; --k) first[_Stations[k].piece] = k;
  for (int k = count - 2; k >= 0; --k) {
    const Station &here = _Stations[k], &next = _Stations[k + 1];
    const double apart = Apart(here.circle, next.circle);
    if (here.piece == next.piece && apart > _Stride)
      _LargestParting = std::max(_LargestParting, apart);
  }
  for (std::size_t piece = 0; piece + 1 < _Pieces.size(); ++piece) {
    double joint = INFINITY;
    for (const int a : {first[piece], first[piece + 1] - 1})
      for (const int b : {first[piece + 1], first[piece + 2] - 1})
        joint = std::min(joint, Apart(_Stations[a].circle, _Stations[b].circle));
    _LargestParting = std::max(_LargestParting, joint);
  }
}

OffsetTube::Circle OffsetTube::CircleAt(int piece, double t) const {
  QelMathPoint P;
  QelMathVector d1, d2;
  // A piece that ends where its curve's limits end takes the arc on the left of a knot there.
  const QelCrvParam& high = _Ends[piece];
  const QelCrvParam at = t == _Pieces[piece].high && high.GetParam() == t ? high : QelCrvParam(t);
  _Pieces[piece].curve->Eval(at, QelCrvEvalCommand::EvalUpToSecondDerivative, &P, &d1, &d2);
  if (_Pieces[piece].backwards) d1 = -d1;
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

/// The circle at t of the piece of station k, which a golden search between stations k and k + 1
/// reached by the steps `path`: kept from an earlier search that took the same steps. Searches of
/// neighbouring points take the same first steps between the same stations, and each step's place
/// follows from the steps alone, so that most of their circles are made once.
const OffsetTube::Circle& OffsetTube::ProbeCircle(int k, unsigned path, double t) const {
  if (_Probes.empty()) _Probes.resize(std::size_t(1) << kProbeBits);
  const std::uint64_t key = std::uint64_t(k) << 16 | path;
  KeptProbe& kept = _Probes[(key * 0x9E3779B97F4A7C15ull) >> (64 - kProbeBits)];
  if (kept.key != key || kept.t != t) kept = {key, t, CircleAt(_Stations[k].piece, t)};
  return kept.circle;
}

/// The least of `least` and the distance to the circles between stations k and k + 1, whose
/// distances are `from` and `to`, by golden sections. The search ends once none of the three
/// pieces of its bracket may hold a circle nearer than the least: the distance falls inside a piece
/// to the mean of its ends less half of how far their circles lie apart, as between stations. Near
/// the surface the distance runs down to the nearest circle as a V, not a parabola, and 12
/// sections left the circles of the bracket some 1e-7 apart for a radius of 1.5, which the
/// distance read over: 20 times the tolerance that the marching keeps for a sweep of that size in
/// a factory of scale 1e-3, on surfaces 0.7 times it off.
/// So the search goes on to the rounding, with a bound.
double OffsetTube::GoldenLeast(const QelMathPoint& point, int k, double from, double to,
                               double least) const {
  const double g = (std::sqrt(5.0) - 1) / 2;
  // The steps taken so far, a bit each after a leading one, name the bracket: the first two probes
  // are 2 and 3, and the one that a step adds is twice the bracket that the step makes.
  unsigned bracket = 1;
  // The first steps' circles are kept, those of the steps that go on past them are not.
  const auto probe = [&](double t, unsigned path) {
    const Circle circle =
        path < (1u << kKeptSteps) ? ProbeCircle(k, path, t) : CircleAt(_Stations[k].piece, t);
    const double distance = To(point, circle);
    least = std::min(least, distance);
    return Probe{t, circle, distance};
  };
  const auto mayHold = [&](const Probe& a, const Probe& b) {
    return 0.5 * (a.distance + b.distance - Apart(a.circle, b.circle)) < least;
  };
  Probe lo{_Stations[k].t, _Stations[k].circle, from};
  Probe hi{_Stations[k + 1].t, _Stations[k + 1].circle, to};
  Probe x = probe(hi.t - g * (hi.t - lo.t), 2), y = probe(lo.t + g * (hi.t - lo.t), 3);
  for (int step = 0; step < kMostGoldenSteps; ++step) {
    if (!mayHold(lo, x) && !mayHold(x, y) && !mayHold(y, hi)) break;
    if (bracket >= (1u << kKeptSteps)) bracket = 1u << kKeptSteps;  // no longer named
    if (x.distance < y.distance) {
      bracket = 2 * bracket;
      hi = y, y = x, x = probe(hi.t - g * (hi.t - lo.t), 2 * bracket);
    } else {
      bracket = 2 * bracket + 1;
      lo = x, x = y, y = probe(lo.t + g * (hi.t - lo.t), 2 * bracket);
    }
  }
  return least;
}

namespace {

/// The places along the line of constant v of a surface, from end to end, cut until no two
/// neighbouring points lie more than `chord` apart, with the places `also` among them.
std::vector<double> ChordPlaces(const QelSurface& surface, double v, double chord,
                                const std::vector<double>& also) {
  double u0, v0, u1, v1;
  surface.GetLimits().GetExtremities(u0, v0, u1, v1);
  const auto at = [&](double u) { return surface.EvalPoint(QelSurParam(u, v)); };
  std::vector<double> places = {u0};
  for (const double place : also)
    if (place > u0 && place < u1) places.push_back(place);
  std::vector<std::pair<double, QelMathPoint>> stack = {{u1, at(u1)}};
  double u = u0;
  QelMathPoint X = at(u0);
  while (!stack.empty()) {
    const auto [next, Y] = stack.back();
    if ((Y - X).Norm() > chord && next - u > 1e-12 * (u1 - u0)) {
      const double middle = 0.5 * (u + next);
      stack.emplace_back(middle, at(middle));
      continue;
    }
    stack.pop_back();
    u = next;
    X = Y;
    places.push_back(u);
  }
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  return places;
}

/// The top of a peak of `f` inside (low, high), by 16 golden sections: where and how high.
std::pair<double, double> ClimbedTop(const std::function<double(double)>& f, double low,
                                     double high) {
  const double g = (std::sqrt(5.0) - 1) / 2;
  double x = high - g * (high - low), y = low + g * (high - low);
  double fx = f(x), fy = f(y);
  for (int step = 0; step < 16; ++step) {
    if (fx >= fy) {
      high = y, y = x, fy = fx, x = high - g * (high - low), fx = f(x);
    } else {
      low = x, x = y, fx = fy, y = low + g * (high - low), fy = f(y);
    }
  }
  return fx >= fy ? std::pair{x, fx} : std::pair{y, fy};
}

/// A peak found on a line of constant v, climbed along it: its place, its height and the half
/// widths of the box about it that reach its neighbours, the next samples and the next lines.
struct LinePeak {
  const QelSurface* surface;
  double u, v, height, uHalf, vHalf;
};

/// The top across v of the distance `at` at u, inside [low, high]: the best of 12 even samples,
/// climbed between its neighbours. Where the nearest circle passes from one sheet of the circles to
/// another the distance kinks up to a crest, a fraction of a line wide, which a climb from afar
/// across the rise beyond it would miss.
std::pair<double, double> TopAcross(const std::function<double(double, double)>& at, double u,
                                    double low, double high) {
  constexpr int kSamples = 12;
  int best = 0;
  double top = -1;
  for (int k = 0; k <= kSamples; ++k) {
    const double here = at(u, low + (high - low) * k / kSamples);
    if (here > top) top = here, best = k;
  }
  const double step = (high - low) / kSamples;
  const double centre = low + step * best;
  const auto climbed = ClimbedTop([&](double v) { return at(u, v); }, std::max(low, centre - step),
                                  std::min(high, centre + step));
  return climbed.second > top ? climbed : std::pair{centre, top};
}

/// The top of a peak of the distance `at` on a surface, found from a peak of one line: the top
/// across v at each u, climbed along u by golden sections inside a box about the peak, the box
/// moved to each higher top found, at most 16 times, so that a crest that runs across the lines
/// is followed to its top. The lines run along u only, and a peak between two of them reads low on
/// both (0.93 of the tolerance on the lines where the surface lies 1.04 off).
double ClimbedAcross(const std::function<double(double, double)>& at, const LinePeak& peak) {
  double u0, v0, u1, v1;
  peak.surface->GetLimits().GetExtremities(u0, v0, u1, v1);
  double u = peak.u, v = peak.v, top = peak.height;
  for (int move = 0; move < 16; ++move) {
    const double vLow = std::max(v0, v - peak.vHalf), vHigh = std::min(v1, v + peak.vHalf);
    double uBest = u, vBest = v, best = top;  // the highest place seen in this box
    ClimbedTop(
        [&](double w) {
          const auto [across, height] = TopAcross(at, w, vLow, vHigh);
          if (height > best) best = height, uBest = w, vBest = across;
          return height;
        },
        std::max(u0, u - peak.uHalf), std::min(u1, u + peak.uHalf));
    if (!(best > top)) break;
    top = best, u = uBest, v = vBest;
  }
  return top;
}

}  // namespace

double OffsetTubeDeviation(const OffsetTube& tube, const std::vector<QelSurface*>& surfaces,
                           double chord, double enough, int lines) {
  double worst = 0;
  std::vector<LinePeak> peaks;
  for (const QelSurface* surface : surfaces) {
    double u0, v0, u1, v1;
    surface->GetLimits().GetExtremities(u0, v0, u1, v1);
    const std::vector<double> beside = joint_measures::BesideKnots(*surface, 1);
    for (int j = 0; j < lines; ++j) {
      const double v = v0 + (v1 - v0) * (j + 0.37) / lines;
      const auto distance = [&](double u) {
        return tube.Distance(surface->EvalPoint(QelSurParam(u, v)));
      };
      std::vector<std::pair<double, double>> samples;  // (u, distance)
      for (const double u : ChordPlaces(*surface, v, chord, beside)) {
        // A lower bound needs the distance only of the samples that raise it.
        const QelMathPoint point = surface->EvalPoint(QelSurParam(u, v));
        samples.emplace_back(
            u, enough < HUGE_VAL ? tube.Distance(point, worst) : tube.Distance(point));
        worst = std::max(worst, samples.back().second);
        if (worst > enough) return worst;
      }
      if (enough < HUGE_VAL) continue;
      // A peak can stand narrower than the samples beside it: every one is climbed, by 16 golden
      // sections, to some 5e-4 of the span between its neighbours (a few thousandths of a model
      // unit at most, about a flat top).
      for (std::size_t k = 1; k + 1 < samples.size(); ++k) {
        const double here = samples[k].second;
        if (here < samples[k - 1].second || here < samples[k + 1].second) continue;
        const auto [u, top] = ClimbedTop(distance, samples[k - 1].first, samples[k + 1].first);
        worst = std::max(worst, top);
        peaks.push_back({surface, u, v, top, 2 * (samples[k + 1].first - samples[k - 1].first),
                         (v1 - v0) / lines});
      }
    }
  }
  // A peak below half the highest would have to rise to more than twice what a line reads of it
  // to matter. A crest narrower than the chord of the lines can still pass between them unseen,
  // which a second set of lines guards against where it counts.
  const double least = 0.5 * worst;
  for (const LinePeak& peak : peaks) {
    if (peak.height < least) continue;
    const auto at = [&](double u, double v) {
      return tube.Distance(peak.surface->EvalPoint(QelSurParam(u, v)));
    };
    worst = std::max(worst, ClimbedAcross(at, peak));
  }
  return worst;
}

}  // namespace galvorn::test
