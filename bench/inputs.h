#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/spline/multiform.h"
#include "galvorn/platform/stream/configuration.h"

// The inputs that the benchmarks share. Indices count from 0.

namespace galvorn::bench {

/// A factory of model scale 1, closed with its pointer.
inline QelGeoFactoryPtr OpenFactory() { return QelGeoFactoryPtr(VyrCreateRootContainer()); }

/// The newest behaviour level.
inline QelSoftwareConfiguration* NewestConfiguration() {
  return GetVyrSoftwareConfiguration(GetKqfVyrLevel());
}

/// Two sequences that together spread evenly over the unit square.
inline double A(int k) { return std::fmod(0.7548776662466927 * (k + 1), 1.0); }
inline double B(int k) { return std::fmod(0.5698402909980532 * (k + 1), 1.0); }

/// The clamped uniform cubic knots on [0, 1] for that many poles.
inline QelKnotVector UniformCubicKnots(int poleCount) {
  const int arcCount = poleCount - 3;
  std::vector<double> knots;
  for (int i = 0; i <= arcCount; ++i) knots.push_back(static_cast<double>(i) / arcCount);
  return QelKnotVector::CreateClamped(3, knots, 1);
}

inline QelMathPoint WavePoint(int i) {
  return {10.0 * i, 20 * std::sin(0.5 * i), 15 * std::cos(0.3 * i)};
}

/// The uniform cubic on [0, 1] whose n poles are `WavePoint`.
inline QelNurbsCurve* Wave(const QelGeoFactory& factory, int n) {
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < n; ++i) poles.push_back(WavePoint(i));
  return factory.CreateNurbsCurve(UniformCubicKnots(n), false, poles);
}

/// The uniform bicubic on [0, 1] x [0, 1] with n x n poles (10 i, 10 j, 8 sin 0.5i cos 0.4j).
inline QelNurbsSurface* Terrain(const QelGeoFactory& factory, int n) {
  QelMathGridOfPoints poles(n, n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      poles(i, j) = {10.0 * i, 10.0 * j, 8 * std::sin(0.5 * i) * std::cos(0.4 * j)};
    }
  }
  const QelKnotVector knots = UniformCubicKnots(n);
  return factory.CreateNurbsSurface(knots, knots, false, poles);
}

/// The uniform cubic of n + 3 poles `WavePoint` + shift, cut at its knots into n curves.
inline std::vector<QelCurve*> CutWave(const QelGeoFactory& factory, int n,
                                      const QelMathVector& shift, QelCurve*& whole) {
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < n + 3; ++i) poles.push_back(WavePoint(i) + shift);
  whole = factory.CreateNurbsCurve(UniformCubicKnots(n + 3), false, poles);
  std::vector<QelCurve*> pieces;
  for (int k = 0; k < n; ++k) {
    const QelCrvLimits limits(static_cast<double>(k) / n, static_cast<double>(k + 1) / n);
    pieces.push_back(
        QelMathNurbsMultiForm(NewestConfiguration(), whole, &limits).CreateCurve(&factory));
  }
  return pieces;
}

}  // namespace galvorn::bench
