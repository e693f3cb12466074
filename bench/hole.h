#pragma once

#include <benchmark/benchmark.h>

#include <vector>

namespace galvorn {
class QelGeoFactory;
class QelPLine;
class QelSurface;
}  // namespace galvorn

// The n-sided hole in `terrain(8)` that the fill workloads share, and its measure.

namespace galvorn::bench {

/// The sides of the n-sided hole in `terrain(8)`: p-lines between the corners (0.5 + 0.3 cos a,
/// 0.5 + 0.3 sin a), a = 2 pi k / n, in (u, v).
std::vector<const QelPLine*> HoleSides(const QelGeoFactory& factory, const QelSurface* terrain,
                                       int n);

/// Shows and checks the largest distance from 51 points of each side to the fill (at most 0.001)
/// and the largest angle between the terrain's normal and the fill's at the nearest point, folded
/// into 0 to 90 degrees (at most 0.5).
void MeasureHoleFill(benchmark::State& state, const QelGeoFactory* factory,
                     const QelSurface& terrain, const std::vector<const QelPLine*>& sides,
                     const std::vector<const QelSurface*>& fill);

/// The hole of n sides filled with tangency to the terrain, made and released at each iteration;
/// the counters are those of `MeasureHoleFill` and the fill's poles.
void FillHoleOfSides(benchmark::State& state, int n);

}  // namespace galvorn::bench
