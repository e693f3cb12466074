#include "galvorn/platform/spline/departure_bound.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/spline/kernels.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/multiform.h"
#include "galvorn/platform/spline/spline.h"

namespace galvorn {

namespace {

constexpr int kMostHalvings = 12;
constexpr double kGap = 1.0 / 64;

// A row of a span's difference: the numerator P v - Q w (three doubles) and the denominator w v.
constexpr int kRow = 4;

// The first form of a multiform as (w (P - origin), w), arc by arc.
class FirstForm {
 public:
  FirstForm(const QelMathNurbsMultiForm& form, const QelMathPoint& origin)
      : _Spline(form.GetHomogeneousSpline()),
        _Rational(form.IsRational()),
        _Origin{origin.GetX(), origin.GetY(), origin.GetZ()} {}

  int Degree() const { return _Spline.knots.GetDegree(); }
  const QelKnotVector& Knots() const { return _Spline.knots; }

  // The degree + 1 Bezier poles over [low, high], which one arc holds, as rows of four.
  void BezierOver(double low, double high, std::vector<double>& out) const {
    const QelKnotVector& knots = _Spline.knots;
    const int degree = knots.GetDegree();
    const int arc = knots.SearchArcFromParameter(0.5 * (low + high));
    const int first = knots.GetFirstControlPointOfArc(arc) - 1;
    const int width = _Spline.width;
    std::vector<double> bezier(static_cast<std::size_t>(degree + 1) * width);
    QelArcBezierForm(degree, knots.GetKnotsAroundArc(arc), _Spline.Pole(first), width, low, high,
                     bezier.data());
    out.assign(static_cast<std::size_t>(degree + 1) * kRow, 0.0);
    for (int j = 0; j <= degree; ++j) {
      const double* pole = bezier.data() + static_cast<std::ptrdiff_t>(j) * width;
      const double w = _Rational ? pole[3] : 1.0;
      for (int c = 0; c < 3; ++c) out[j * kRow + c] = pole[c] - w * _Origin[c];
      out[j * kRow + 3] = w;
    }
  }

 private:
  QelSpline _Spline;
  bool _Rational;
  double _Origin[3];
};

// The Bezier coefficients of (P v - Q w, w v) of degree p + q from those of (wP, w) of degree p
// and (vQ, v) of degree q: the product of Bernstein polynomials, whose factor for the pair (i, j)
// is C(p, i) C(q, j) / C(p + q, i + j).
std::vector<double> DifferenceOver(const std::vector<double>& a, int p,
                                   const std::vector<double>& b, int q) {
  std::vector<double> rows(static_cast<std::size_t>(p + q + 1) * kRow, 0.0);
  for (int i = 0; i <= p; ++i) {
    for (int j = 0; j <= q; ++j) {
      const double factor = QelBinomial(p, i) * QelBinomial(q, j) / QelBinomial(p + q, i + j);
      const double* ai = &a[i * kRow];
      const double* bj = &b[j * kRow];
      double* row = &rows[(i + j) * kRow];
      for (int c = 0; c < 3; ++c) row[c] += factor * (ai[c] * bj[3] - bj[c] * ai[3]);
      row[3] += factor * ai[3] * bj[3];
    }
  }
  return rows;
}

double NumeratorNorm(const double* row) { return std::hypot(row[0], row[1], row[2]); }

// The distance at the first row, which the curve takes there exactly.
double ValueAt(const double* row) { return NumeratorNorm(row) / row[3]; }

// Halves a span's difference until its Bezier bound lies within the gap of the largest distance
// seen, which the halving points raise. `work` holds two pieces a halving.
class Tightening {
 public:
  Tightening(int degree, double negligible, double seen)
      : _Degree(degree),
        _Negligible(negligible),
        _Seen(seen),
        _Work(static_cast<std::size_t>(kMostHalvings) * 2 * (degree + 1) * kRow) {}

  double Bound(const double* rows, int depth) {
    double largest = 0.0, least = std::numeric_limits<double>::infinity();
    for (int k = 0; k <= _Degree; ++k) {
      largest = std::max(largest, NumeratorNorm(rows + k * kRow));
      least = std::min(least, rows[k * kRow + 3]);
    }
    const double bound = largest / least;
    if (bound <= _Negligible || bound <= _Seen * (1.0 + kGap) || depth == kMostHalvings) {
      return bound;
    }
    const std::size_t size = static_cast<std::size_t>(_Degree + 1) * kRow;
    double* low = _Work.data() + 2 * size * depth;
    double* high = low + size;
    QelSplitBezier(_Degree, rows, kRow, 0.5, low, high);
    _Seen = std::max(_Seen, ValueAt(high));
    return std::max(Bound(low, depth + 1), Bound(high, depth + 1));
  }

 private:
  int _Degree;
  double _Negligible;
  double _Seen;
  std::vector<double> _Work;
};

}  // namespace

double QelDepartureBound(const QelMathNurbsMultiForm& from, const QelMathNurbsMultiForm& to,
                         double negligible) {
  QelMathRequire(!from.IsEmpty() && !to.IsEmpty(), "departure of an empty multiform",
                 "empty, where both have poles");
  QelMathRequire(!from.GetKnotVector()->IsPeriodic() && !to.GetKnotVector()->IsPeriodic(),
                 "departure of a periodic multiform",
                 "periodic, where both are on open knot vectors");
  const FirstForm a(from, from.GetOneControlPoint(1));
  const FirstForm b(to, from.GetOneControlPoint(1));
  const double start = a.Knots().GetFirstKnot(), end = a.Knots().GetLastKnot();
  std::vector<double> breaks;
  for (const FirstForm* form : {&a, &b}) {
    for (int rank = 1; rank <= form->Knots().GetNumberOfKnots(); ++rank) {
      const double t = form->Knots().GetKnotValue(rank);
      if (t > start && t < end) breaks.push_back(t);
    }
  }
  breaks.push_back(start);
  breaks.push_back(end);
  std::sort(breaks.begin(), breaks.end());
  breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());

  // The difference on every span, its denominator made positive, and the distances at the
  // spans' ends and middles.
  const int p = a.Degree(), q = b.Degree(), n = p + q;
  const std::size_t size = static_cast<std::size_t>(n + 1) * kRow;
  std::vector<double> spans, bezierA, bezierB, low(size), high(size);
  double seen = 0.0;
  for (std::size_t s = 0; s + 1 < breaks.size(); ++s) {
    a.BezierOver(breaks[s], breaks[s + 1], bezierA);
    b.BezierOver(breaks[s], breaks[s + 1], bezierB);
    std::vector<double> rows = DifferenceOver(bezierA, p, bezierB, q);
    const double sign = rows[3] < 0.0 ? -1.0 : 1.0;
    for (double& value : rows) value *= sign;
    for (int k = 0; k <= n; ++k) {
      if (!(rows[k * kRow + 3] > 0.0)) return std::numeric_limits<double>::infinity();
    }
    QelSplitBezier(n, rows.data(), kRow, 0.5, low.data(), high.data());
    seen = std::max({seen, ValueAt(rows.data()), ValueAt(&rows[n * kRow]), ValueAt(high.data())});
    spans.insert(spans.end(), rows.begin(), rows.end());
  }
  Tightening tightening(n, negligible, seen);
  double bound = 0.0;
  for (std::size_t at = 0; at < spans.size(); at += size) {
    bound = std::max(bound, tightening.Bound(spans.data() + at, 0));
  }
  return bound;
}

}  // namespace galvorn
