#pragma once

#include <cmath>
#include <vector>

#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn::frame_tests {

/// The bent spine: the segment (0,0,0)-(100,0,0), then the tangent quarter circle of radius 50
/// about (100,50,0) up to (150,50,0), the circle stored against the chain.
inline QelChainRef BentSpine(const QelGeoFactory* factory, QelSoftwareConfiguration* config) {
  const QelMathPlane backwards(QelMathPoint(100, 50, 0), QelMathI, -QelMathJ);
  return sample_chains::Of({factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(100, 0, 0)),
                            factory->CreateCircle(50, backwards, 0, QelPIBY2)},
                           config);
}

inline constexpr double kBentLength = 100 + 25 * QelPI;

/// The point and the unit tangent of the bent spine at an arc length.
inline QelMathPoint BentPoint(double s) {
  if (s <= 100) return {s, 0, 0};
  const double angle = (s - 100) / 50;
  return {100 + 50 * std::sin(angle), 50 - 50 * std::cos(angle), 0};
}
inline QelMathVector BentTangent(double s) {
  if (s <= 100) return {1, 0, 0};
  const double angle = (s - 100) / 50;
  return {std::cos(angle), std::sin(angle), 0};
}

/// Frames are released with `Remove` when the holder goes.
struct FrameHolder {
  QelFrFMovingFrame* frame = nullptr;
  explicit FrameHolder(QelFrFMovingFrame* made) : frame(made) {}
  FrameHolder(const FrameHolder&) = delete;
  FrameHolder& operator=(const FrameHolder&) = delete;
  ~FrameHolder() { Remove(frame); }
  QelFrFMovingFrame* operator->() const { return frame; }
};

/// One domain per spine curve, in w.
inline void SetDomainPerCurve(QelFrFMovingFrame& frame, const std::vector<double>& breaks) {
  std::vector<QelMathInterval> domains;
  std::vector<int> curves;
  for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
    domains.emplace_back(breaks[i], breaks[i + 1]);
    curves.push_back(static_cast<int>(i));
  }
  frame.SetDomains(domains.data(), static_cast<int>(domains.size()), curves.data(), curves.data());
}

inline double Largest(const QelMathVector& v) {
  return std::max({std::abs(v.GetX()), std::abs(v.GetY()), std::abs(v.GetZ())});
}

}  // namespace galvorn::frame_tests
