#include "support/curve_checks.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace galvorn {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

double Larger(double largest, double value) {
  return std::isfinite(value) ? std::max(largest, value) : kInfinity;
}

/// At least 1000 steps in all and 20 per arc, with the knots.
std::vector<double> DenseParams(const QelCurve& curve, const QelCrvLimits& limits) {
  const std::vector<QelCrvLimits> pieces = curve.SplitAtKnots(limits);
  const int steps = std::max(20, 1 + 1000 / static_cast<int>(pieces.size()));
  std::vector<double> params = {pieces.front().GetLowValue()};
  for (const QelCrvLimits& piece : pieces) {
    for (int i = 1; i <= steps; ++i)
      params.push_back(QelCrvParam(1.0 * i / steps, piece).GetParam());
  }
  return params;
}

class DenseCurve {
 public:
  DenseCurve(const QelCurve& curve, const QelCrvLimits& limits)
      : _Curve(curve), _Params(DenseParams(curve, limits)) {
    for (double t : _Params) _Points.push_back(PointAt(t));
  }

  const std::vector<QelMathPoint>& GetPoints() const { return _Points; }

  /// Refines every sample that is nearer than its neighbours: the curve may close or come back.
  double DistanceTo(const QelMathPoint& point) const {
    // Each square distance once, though the scan compares it with both neighbours: a deviation
    // asks for a thousand samples' distances to each of a thousand points.
    const std::size_t count = _Points.size();
    std::vector<double> squares(count);
    for (std::size_t i = 0; i < count; ++i) squares[i] = point.SquareDistanceTo(_Points[i]);
    double least = kInfinity;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t before = i > 0 ? i - 1 : i;
      const std::size_t after = std::min(i + 1, count - 1);
      const double here = squares[i];
      if (!(here <= squares[before] && here <= squares[after])) continue;
      least = std::min({least, std::sqrt(here), Refine(point, _Params[before], _Params[after])});
    }
    return least;
  }

 private:
  QelMathPoint PointAt(double t) const { return _Curve.EvalPoint(_Curve.CreateParam(t)); }

  double Refine(const QelMathPoint& point, double outer, double other) const {
    constexpr double kGoldenCut = 0.3819660112501051;
    double best = outer + kGoldenCut * (other - outer);
    double bestDistance = point.DistanceTo(PointAt(best));
    for (int iteration = 0; iteration < 64; ++iteration) {
      const double trial = best + kGoldenCut * (other - best);
      const double distance = point.DistanceTo(PointAt(trial));
      if (distance < bestDistance) {
        outer = std::exchange(best, trial);
        bestDistance = distance;
      } else {
        other = std::exchange(outer, trial);
      }
    }
    return bestDistance;
  }

  const QelCurve& _Curve;
  std::vector<double> _Params;
  std::vector<QelMathPoint> _Points;
};

}  // namespace

QelMathVector CentralDifference(const std::function<QelMathVector(double)>& function, double t,
                                double step) {
  return ((function(t + step) - function(t - step)) * 8 -
          (function(t + 2 * step) - function(t - 2 * step))) /
         (12 * step);
}

testing::AssertionResult DerivativesMatchDifferences(const QelCurve& curve, int order,
                                                     double relative, const QelCrvLimits& limits) {
  for (int k = 1; k <= order; ++k) {
    const auto derivative = [&](int rank, double t) {
      QelCrvDerivatives values;
      curve.EvalDerivatives(curve.CreateParam(t), rank, values);
      return values[rank];
    };
    double size = 0;
    double error = 0;
    double rounding = 0;
    for (const QelCrvLimits& piece : curve.SplitAtKnots(limits)) {
      const double step = 1e-4 * piece.GetLength();
      for (double ratio : {0.013, 0.21, 0.47, 0.76, 0.987}) {
        const double t = QelCrvParam(ratio, piece).GetParam();
        const auto below = [&](double s) { return derivative(k - 1, s); };
        size = Larger(size, derivative(k, t).Norm());
        error = Larger(error, (derivative(k, t) - CentralDifference(below, t, step)).Norm());
        rounding = Larger(rounding, 1e-14 * below(t).Norm() / step);
      }
    }
    if (!std::isfinite(error) || error > relative * size + rounding) {
      return testing::AssertionFailure()
             << "derivative " << k << " of norm " << size << " is off by " << error;
    }
  }
  return testing::AssertionSuccess();
}

double DeviationFrom(const QelCurve& curve, const std::function<QelMathPoint(double)>& expected,
                     const QelCrvLimits& limits) {
  double deviation = 0;
  for (double t : DenseParams(curve, limits)) {
    deviation = Larger(deviation, curve.EvalPoint(curve.CreateParam(t)).DistanceTo(expected(t)));
  }
  return deviation;
}

double DeviationAtEqualRatios(const QelCurve& a, const QelCurve& b) {
  const auto oneWay = [](const QelCurve& from, const QelCurve& to) {
    const QelCrvLimits limits = from.GetLimits();
    return DeviationFrom(from, [&](double t) {
      return to.EvalPoint({(t - limits.GetLowValue()) / limits.GetLength(), to.GetLimits()});
    });
  };
  return std::max(oneWay(a, b), oneWay(b, a));
}

double DenseDistance(const QelMathPoint& point, const QelCurve& curve, const QelCrvLimits& limits) {
  return DenseCurve(curve, limits).DistanceTo(point);
}

double DenseDeviation(const QelCurve& from, const QelCurve& to, const QelCrvLimits& fromLimits,
                      const QelCrvLimits& toLimits) {
  const DenseCurve source(from, fromLimits);
  const DenseCurve target(to, toLimits);
  double deviation = 0;
  for (const QelMathPoint& point : source.GetPoints()) {
    deviation = Larger(deviation, target.DistanceTo(point));
  }
  return deviation;
}

double ClimbedDeviation(const QelCurve& from, const QelCurve& to, const QelCrvLimits& fromLimits,
                        const QelCrvLimits& toLimits) {
  const DenseCurve source(from, fromLimits);
  const DenseCurve target(to, toLimits);
  const std::vector<double> params = DenseParams(from, fromLimits);
  const std::vector<QelMathPoint>& points = source.GetPoints();
  std::vector<double> distances(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) distances[i] = target.DistanceTo(points[i]);
  const auto distanceAt = [&](double t) {
    return target.DistanceTo(from.EvalPoint(from.CreateParam(t)));
  };
  return ClimbedMaximum(params, distances, distanceAt);
}

double ClimbedMaximum(const std::vector<double>& params, const std::vector<double>& values,
                      const std::function<double(double)>& function, int peaks, int steps) {
  double largest = 0;
  for (const double value : values) largest = Larger(largest, value);
  if (!std::isfinite(largest)) return kInfinity;

  // The samples that are no lower than their neighbours, highest first; `peaks` are climbed.
  std::vector<std::size_t> tops;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double before = i > 0 ? values[i - 1] : -1;
    const double after = i + 1 < values.size() ? values[i + 1] : -1;
    if (values[i] >= before && values[i] >= after) tops.push_back(i);
  }
  std::sort(tops.begin(), tops.end(),
            [&](std::size_t a, std::size_t b) { return values[a] > values[b]; });
  tops.resize(std::min<std::size_t>(tops.size(), std::max(peaks, 0)));

  constexpr double kGoldenCut = 0.3819660112501051;
  for (const std::size_t peak : tops) {
    double low = params[peak > 0 ? peak - 1 : peak];
    double high = params[std::min(peak + 1, params.size() - 1)];
    for (int iteration = 0; iteration < steps && high > low; ++iteration) {
      const double a = low + kGoldenCut * (high - low), b = high - kGoldenCut * (high - low);
      const double da = function(a), db = function(b);
      largest = Larger(largest, std::max(da, db));
      if (da >= db) {
        high = b;
      } else {
        low = a;
      }
    }
  }
  return largest;
}

}  // namespace galvorn
