#include "galvorn/platform/geometry/poles_along.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/vector_2d.h"

namespace galvorn {
namespace {

/// The smaller of the moves of the two partials over the whole surface at a point: what
/// `HasNullPartial` compares with its null length.
double SmallerPartialMove(const QelSurface& support, const QelSurParam& at) {
  const QelSurLimits& box = support.GetMaxLimits();
  const QelMathVector2D span = box.GetHigh() - box.GetLow();
  QelMathVector su, sv;
  support.EvalFirstDeriv(at, su, sv);
  return std::min(su.Norm() * std::abs(span.GetX()), sv.Norm() * std::abs(span.GetY()));
}

/// The share of [low, high] where the smaller partial's move along the curve is least, by golden
/// sections: beside a pole that move falls as the distance to it, to rounding.
double LeastMoveBetween(const QelSurface& support, QelCallable<QelSurParam(double)> at, double low,
                        double high) {
  constexpr int kSections = 80;
  const double ratio = (std::sqrt(5.0) - 1) / 2;
  const auto move = [&](double s) { return SmallerPartialMove(support, at(s)); };
  double a = low, b = high;
  double c = b - ratio * (b - a), d = a + ratio * (b - a);
  double fc = move(c), fd = move(d);
  for (int k = 0; k < kSections; ++k) {
    if (fc <= fd) {
      b = d, d = c, fd = fc;
      c = b - ratio * (b - a);
      fc = move(c);
    } else {
      a = c, c = d, fc = fd;
      d = a + ratio * (b - a);
      fd = move(d);
    }
  }
  return fc <= fd ? c : d;
}

}  // namespace

std::vector<double> QelPoleSharesAlong(const QelSurface& support,
                                       QelCallable<QelSurParam(double)> at) {
  constexpr int kSamples = 32;
  constexpr QelNullPartial rule = QelNullPartial::kCoordinateRounding;
  std::array<double, kSamples + 1> moves;
  for (int k = 0; k <= kSamples; ++k)
    moves[k] = SmallerPartialMove(support, at(k / double(kSamples)));
  std::vector<double> shares;
  for (int k = 0; k <= kSamples; ++k) {
    const bool least =
        (k == 0 || moves[k] <= moves[k - 1]) && (k == kSamples || moves[k] <= moves[k + 1]);
    if (!least) continue;
    if (support.HasNullPartial(at(k / double(kSamples)), rule)) {
      shares.push_back(k / double(kSamples));
      continue;
    }
    const double low = std::max(k - 1, 0) / double(kSamples);
    const double high = std::min(k + 1, kSamples) / double(kSamples);
    const double share = LeastMoveBetween(support, at, low, high);
    if (support.HasNullPartial(at(share), rule)) shares.push_back(share);
  }
  // Two least samples side by side may climb down to one pole.
  std::sort(shares.begin(), shares.end());
  shares.erase(std::unique(shares.begin(), shares.end()), shares.end());
  return shares;
}

}  // namespace galvorn
