/*
 * Measures Bezier arcs and patches from their poles, without evaluating points on them, and cuts
 * patches into smaller ones. Boxes, sag and turn divide the weights out first, while splitting and
 * the foot polynomial work on the weighted poles directly. Temporary values sit in arrays sized by
 * the degree limits of the header, so a higher degree would overrun them.
 */
#include "platform/analysis/search/bezier.h"

#include <algorithm>

#include "galvorn/platform/spline/kernels.h"
#include "platform/analysis/search/rounding.h"

namespace galvorn::analysis {
namespace {

// The foot polynomial of a rational arc has degree n + (2n - 1), which is 44 at the arc limit of
// 15.
static_assert(3 * kMaxArcDegree - 1 <= kMaxBernsteinDegree);

QelMathBox BoxOfPoles(const double* poles, int count) {
  QelMathBox box;
  for (int i = 0; i < count; ++i) box.AddInside(PointOfPole(poles + kPoleWidth * i));
  return box;
}

/// Adds up the angles between the legs that it is given in turn. Legs lost in rounding are skipped.
class TurnMeter {
 public:
  void AddLeg(const QelMathPoint& from, const QelMathPoint& to) {
    constexpr double kNullLeg = 1e-11;
    const QelMathVector leg = to - from;
    // `_Last` stays as it was, so the next leg is measured against the last one kept.
    if (leg.Norm() <= kNullLeg * Magnitude(from)) return;
    _Total += _Last.GetAngleTo(leg);
    _Last = leg;
  }
  double Total() const { return _Total; }

 private:
  QelMathVector _Last;
  double _Total = 0;
};

/// Polynomials on the basis s^k (1 - s)^(n - k) multiply by convolution. Vectors are kept as plain
/// rows, so that the unused ones cost nothing.
using ScaledVectors = double[2 * kMaxArcDegree][3];

/// For Q = w (C - point): Q' w - Q w', a positive multiple of C', on the scaled basis.
/// Answers its degree.
int ScaledTangent(const BezierArc& arc, const QelMathPoint& point, ScaledVectors& tangent) {
  const int degree = arc.degree;
  const double* lower = Binomials(degree - 1);
  if (!arc.rational) {
    // Constant weights make w' zero, which leaves the legs of the polygon. The factor n of the
    // derivative is dropped, as it changes neither sign nor roots.
    for (int j = 0; j < degree; ++j) {
      ((QelMathPoint(arc.Pole(j + 1)) - QelMathPoint(arc.Pole(j))) * lower[j]).GetCoord(tangent[j]);
    }
    return degree - 1;
  }
  const double* binomials = Binomials(degree);
  for (int k = 0; k < 2 * degree; ++k) QelMathVector().GetCoord(tangent[k]);
  for (int j = 0; j < degree; ++j) {
    const QelMathVector step =
        WeightedOffset(arc.Pole(j + 1), point) - WeightedOffset(arc.Pole(j), point);
    const double weightStep = arc.Weight(j + 1) - arc.Weight(j);
    for (int i = 0; i <= degree; ++i) {
      // Powers add under multiplication, so the product of terms i and j belongs to row i + j. The
      // rows are sums, hence the clearing above.
      const QelMathVector term =
          step * arc.Weight(i) - WeightedOffset(arc.Pole(i), point) * weightStep;
      (QelMathVector(tangent[i + j]) + term * (binomials[i] * lower[j])).GetCoord(tangent[i + j]);
    }
  }
  return 2 * degree - 1;
}

}  // namespace

QelMathBox BezierArc::Box() const { return BoxOfPoles(poles, degree + 1); }

double BezierArc::Sag() const {
  const QelMathPoint start = Point(0);
  const QelMathPoint end = Point(degree);
  double sag = 0;
  for (int i = 1; i < degree; ++i) {
    // The ratio is clamped, so a pole beyond an end is measured to that end: for a chord from (0,
    // 0) to (2, 0), the pole (3, 1) gives sqrt(2), not 1.
    const double ratio = NearestRatioOnSegment(start, end, Point(i));
    sag = std::max(sag, Point(i).DistanceTo(start + (end - start) * ratio));
  }
  return sag;
}

double BezierArc::Turn() const {
  TurnMeter meter;
  for (int i = 0; i < degree; ++i) meter.AddLeg(Point(i), Point(i + 1));
  return meter.Total();
}

// Multiplies w (C - point) by the scaled tangent, which gives (C - point) . C' times a positive
// factor as long as the weights are positive. For a segment from x = 0 to x = 2 and a point at x =
// 1, the offsets -1 and 1 times the tangent 2 give the coefficients -2 and 2, with the root at
// 0.5.
BernsteinPolynomial BezierArc::FootPolynomial(const QelMathPoint& point) const {
  ScaledVectors tangent;
  const int tangentDegree = ScaledTangent(*this, point, tangent);

  BernsteinPolynomial foot;
  foot.degree = degree + tangentDegree;
  double* c = foot.coefficients.data();
  const double* binomials = Binomials(degree);
  const double* inverses = InverseBinomials(foot.degree);
  for (int j = 0; j < tangentDegree; ++j) c[j] = 0;
  for (int i = 0; i <= degree; ++i) {
    const QelMathVector offset = WeightedOffset(Pole(i), point) * binomials[i];
    // Round i is the first to reach this cell, and the lower ones are already cleared, so each sum
    // starts at zero.
    c[i + tangentDegree] = 0;
    for (int j = 0; j <= tangentDegree; ++j) c[i + j] += offset.Dot(QelMathVector(tangent[j]));
  }
  // The Bernstein basis contains the binomials that the scaled basis lacks, so they are divided
  // out.
  for (int k = 0; k <= foot.degree; ++k) c[k] *= inverses[k];
  return foot;
}

QelMathBox BezierPatch::Box() const { return BoxOfPoles(poles, PoleCount()); }

std::optional<QelMathVector> BezierPatch::LineOfPoles() const {
  const QelMathPoint first = Point(0, 0);
  double magnitude = 0;
  double farthest = 0;
  QelMathPoint far = first;
  // The farthest pole gives the longest baseline, which keeps rounding in the direction small.
  for (int k = 0; k < PoleCount(); ++k) {
    const QelMathPoint point = PointOfPole(poles + kPoleWidth * k);
    magnitude = std::max(magnitude, Magnitude(point));
    if (point.DistanceTo(first) > farthest) {
      farthest = point.DistanceTo(first);
      far = point;
    }
  }
  const double rounding = TieLength(magnitude);
  // Leaving here also keeps the division below away from zero.
  if (farthest <= rounding) return QelMathVector(1, 0, 0);
  const QelMathVector along = (far - first) / farthest;
  for (int k = 0; k < PoleCount(); ++k) {
    const QelMathVector offset = PointOfPole(poles + kPoleWidth * k) - first;
    if ((offset - along * offset.Dot(along)).Norm() > rounding) return std::nullopt;
  }
  return along;
}

double BezierPatch::Turn(bool alongU) const {
  const int along = alongU ? degreeU : degreeV;
  const int across = alongU ? degreeV : degreeU;
  const auto point = [&](int i, int j) { return alongU ? Point(i, j) : Point(j, i); };
  double turn = 0;
  for (int j = 0; j <= across; ++j) {
    TurnMeter bend;
    TurnMeter swing;
    for (int i = 0; i < along; ++i) bend.AddLeg(point(i, j), point(i + 1, j));
    // Row j is joined to row j + 1, so the last row has no swing. This catches twist that the rows
    // hide: in a patch of degree 1 x 1, two straight rows can still have crossing legs at right
    // angles.
    for (int i = 0; i <= along && j < across; ++i) swing.AddLeg(point(i, j), point(i, j + 1));
    turn = std::max({turn, bend.Total(), swing.Total()});
  }
  return turn;
}

void BezierPatch::Halve(bool alongU, double* low, double* high) const {
  const int rowWidth = kPoleWidth * (degreeV + 1);
  // Along u, a whole row counts as one wide pole, so a single call splits all columns. Along v,
  // each row is split by itself. Both outputs need room for as many poles as the patch has.
  if (alongU) return QelSplitBezier(degreeU, poles, rowWidth, 0.5, low, high);
  for (int i = 0; i <= degreeU; ++i) {
    QelSplitBezier(degreeV, Pole(i, 0), kPoleWidth, 0.5, low + i * rowWidth, high + i * rowWidth);
  }
}

namespace {

/// Cuts Bezier poles down to [low, high] of their range, in place.
void KeepRange(int degree, double* poles, int width, double low, double high) {
  double before[kMaxPatchPoles * kPoleWidth];
  double after[kMaxPatchPoles * kPoleWidth];
  // The upper end goes first and leaves [0, high], so the lower cut has to be rescaled to low /
  // high. For [0.25, 0.5], the first cut is at 0.5 and the second at 0.25 / 0.5 = 0.5. `high` must
  // be above zero when `low` is.
  if (high < 1) QelSplitBezier(degree, poles, width, high, poles, after);
  if (low > 0) {
    QelSplitBezier(degree, poles, width, low / high, before, after);
    std::copy_n(after, (degree + 1) * width, poles);
  }
}

}  // namespace

BezierPatch BezierPatch::Part(double lowU, double highU, double lowV, double highV,
                              double* part) const {
  const int rowWidth = kPoleWidth * (degreeV + 1);
  // The cuts work in place, so they run on a copy. The result is a view on `part`, which must
  // outlive it.
  std::copy_n(poles, PoleCount() * kPoleWidth, part);
  KeepRange(degreeU, part, rowWidth, lowU, highU);
  for (int i = 0; i <= degreeU; ++i)
    KeepRange(degreeV, part + i * rowWidth, kPoleWidth, lowV, highV);
  return {degreeU, degreeV, rational, part};
}

double NearestRatioOnSegment(const QelMathPoint& start, const QelMathPoint& end,
                             const QelMathPoint& point) {
  const QelMathVector chord = end - start;
  const double square = chord.SquareNorm();
  // A segment of no length has no direction to project on, so its start is the answer.
  return square > 0 ? std::clamp((point - start).Dot(chord) / square, 0.0, 1.0) : 0.0;
}

SegmentGap GapBetweenSegments(const QelMathPoint& firstStart, const QelMathPoint& firstEnd,
                              const QelMathPoint& secondStart, const QelMathPoint& secondEnd) {
  const QelMathVector first = firstEnd - firstStart;
  const QelMathVector second = secondEnd - secondStart;
  const QelMathVector normal = first.Cross(second);
  const double square = normal.SquareNorm();
  // The ratio on the first line where the two lines come closest. Parallel lines have no single
  // such place, so the search begins at the first start. For segments from x = 0 to 1 and from x =
  // 2 to 3 on one line, that gives ratio 0 on the second, then 1 on the first, and the distance 1.
  const double onLines =
      square > 0 ? (secondStart - firstStart).Cross(second).Dot(normal) / square : 0.0;

  // The distance is convex, so from the lines' solution one projection each way settles the ends.
  SegmentGap gap;
  gap.second = NearestRatioOnSegment(secondStart, secondEnd,
                                     firstStart + first * std::clamp(onLines, 0.0, 1.0));
  const QelMathPoint onSecond = secondStart + second * gap.second;
  gap.first = NearestRatioOnSegment(firstStart, firstEnd, onSecond);
  gap.distance = onSecond.DistanceTo(firstStart + first * gap.first);
  return gap;
}

}  // namespace galvorn::analysis
