#pragma once

// How far a chain of a net lies from other curves or from the patches of a fill, measured by the
// platform's nearest points.

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"

namespace galvorn::net_measures {

/// The distance from many points to the nearest of some curves, by one search a curve moved from
/// point to point: a curve of a kind that keeps no search tree would build one at every point,
/// while a moved search, global and from no start, answers as a new one.
class NearestCurves {
 public:
  NearestCurves(const QelGeoFactory* factory, const QelSoftwareConfiguration* config,
                std::vector<const QelCurve*> curves)
      : _Factory(factory), _Config(config), _Curves(std::move(curves)) {}

  /// The least distance that the searches tell; 1e300 without curves.
  double Distance(const QelMathPoint& point) {
    double best = 1e300;
    for (std::size_t k = 0; k < _Curves.size(); ++k) {
      if (k == _Searches.size()) {
        _Searches.emplace_back(QelCreateDistanceMin(_Factory, _Config, point, _Curves[k]));
      } else {
        _Searches[k]->SetPoint(point);
        _Searches[k]->Run();
      }
      best = std::min(best, _Searches[k]->GetDistance());
    }
    return best;
  }

 private:
  const QelGeoFactory* _Factory;
  const QelSoftwareConfiguration* _Config;
  std::vector<const QelCurve*> _Curves;
  std::vector<std::unique_ptr<QelDistanceMinPtCrv>> _Searches;
};

/// The first curves of single-curve chains.
inline std::vector<const QelCurve*> FirstCurves(const std::vector<QelFrFCompositeCurve*>& chains) {
  std::vector<const QelCurve*> curves;
  for (const QelFrFCompositeCurve* chain : chains) curves.push_back(chain->GetCurve(0));
  return curves;
}

/// The largest distance from some `points` points of `chain`, even in the parameters of each of
/// its curves, to the nearest of the single-curve chains `to`.
inline double LargestDistanceToNearest(QelGeoFactory* factory, QelSoftwareConfiguration* config,
                                       const QelFrFCompositeCurve& chain,
                                       const std::vector<QelFrFCompositeCurve*>& to, int points) {
  const int perCurve = points / chain.GetNumberOfCurves() + 1;
  NearestCurves nearest(factory, config, FirstCurves(to));
  double worst = 0.0;
  for (int c = 0; c < chain.GetNumberOfCurves(); ++c) {
    const QelCurve* curve = chain.GetCurve(c);
    const QelCrvLimits limits = chain.GetCurveLimits(c);
    for (int s = 0; s <= perCurve; ++s) {
      const QelMathPoint point = curve->EvalPoint(QelCrvParam(s / double(perCurve), limits));
      worst = std::max(worst, nearest.Distance(point));
    }
  }
  return worst;
}

/// The patches of a fill, for the distance from many points to the nearest of them. The
/// platform's search runs on the patches in the order of the boxes of their poles, nearest first,
/// and skips a patch whose box lies farther than the distance already found by more than the
/// rounding of an evaluation: a NURBS patch with positive weights, within the range of its knots,
/// lies inside the box of its poles, so that a skipped patch could not give less. The answer is the
/// one of a search on every patch, to the bit.
class NearestPatches {
 public:
  NearestPatches(const QelGeoFactory* factory, const QelSoftwareConfiguration* config,
                 std::vector<const QelNurbsSurface*> patches)
      : _Factory(factory), _Config(config), _Patches(std::move(patches)) {
    for (const QelNurbsSurface* patch : _Patches) _Boxes.push_back(PolesBox(*patch));
  }
  template <class Fill>
  static std::vector<const QelNurbsSurface*> PatchesOf(Fill& fill) {
    std::vector<const QelNurbsSurface*> patches;
    for (int i = 0; i < fill.GetNumberOfPatchesU(); ++i) {
      for (int j = 0; j < fill.GetNumberOfPatchesV(); ++j) patches.push_back(fill.GetSurface(i, j));
    }
    return patches;
  }

  /// The least, over the patches whose search has a solution, of the distance from `point` to the
  /// patch's point at the parameters found (`evaluated`), or of the distance that the search
  /// tells; `none` where no search has one.
  double Distance(const QelMathPoint& point, bool evaluated, double none = 1e300) const {
    std::vector<double> apart(_Patches.size());
    for (std::size_t k = 0; k < _Patches.size(); ++k) apart[k] = _Boxes[k].DistanceTo(point);
    std::vector<std::size_t> order(_Patches.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return apart[a] < apart[b]; });
    double best = none;
    bool found = false;
    for (const std::size_t k : order) {
      if (found && apart[k] > best + _Boxes[k].Rounding(point)) continue;
      const QelNurbsSurface* patch = _Patches[k];
      const std::unique_ptr<QelDistanceMinPtSur> nearest(
          QelCreateDistanceMin(_Factory, _Config, point, patch));
      if (!nearest->HasSolution()) continue;
      found = true;
      best = std::min(best, evaluated ? patch->EvalPoint(nearest->GetSurParam()).DistanceTo(point)
                                      : nearest->GetDistance());
    }
    return best;
  }

 private:
  /// The box of a patch's poles; `bounds` false where the patch may leave it: a weight that is not
  /// positive, or limits beyond the knots (an extrapolation).
  struct Box {
    double low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    double magnitude = 0;
    bool bounds = false;
    double DistanceTo(const QelMathPoint& point) const {
      if (!bounds) return 0;
      double sum = 0;
      for (int d = 0; d < 3; ++d) {
        const double gap = std::max({low[d] - point[d], point[d] - high[d], 0.0});
        sum += gap * gap;
      }
      return std::sqrt(sum);
    }
    /// Far above what rounding moves an evaluated point, a distance or this box's own distance,
    /// relative to the largest coordinate: an evaluation in power form of degree p loses some
    /// 2^p p units in the last place, a rational one that many times the spread of its weights.
    double Rounding(const QelMathPoint& point) const {
      double largest = magnitude;
      for (int d = 0; d < 3; ++d) largest = std::max(largest, std::fabs(point[d]));
      return 1e-9 * largest;
    }
  };

  static Box PolesBox(const QelNurbsSurface& patch) {
    Box box;
    const QelMathGridOfPoints& poles = patch.GetControlPoints();
    const int rows = poles.GetNumberOfRows(), columns = poles.GetNumberOfColumns();
    const double* weights = patch.GetWeights();
    for (int k = 0; weights && k < rows * columns; ++k) {
      if (!(weights[k] > 0)) return box;
    }
    const QelSurLimits& limits = patch.GetLimits();
    const QelSurLimits knots = patch.GetLimitsWithoutExtrapolation();
    if (limits.GetULow() < knots.GetULow() || limits.GetUHigh() > knots.GetUHigh() ||
        limits.GetVLow() < knots.GetVLow() || limits.GetVHigh() > knots.GetVHigh()) {
      return box;
    }
    for (int d = 0; d < 3; ++d) box.low[d] = HUGE_VAL, box.high[d] = -HUGE_VAL;
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < columns; ++j) {
        const QelMathPoint pole = poles.GetPoint(i, j);
        for (int d = 0; d < 3; ++d) {
          if (!std::isfinite(pole[d])) return Box{};
          box.low[d] = std::min(box.low[d], pole[d]);
          box.high[d] = std::max(box.high[d], pole[d]);
          box.magnitude = std::max(box.magnitude, std::fabs(pole[d]));
        }
      }
    }
    box.bounds = rows > 0 && columns > 0;
    return box;
  }

  const QelGeoFactory* _Factory;
  const QelSoftwareConfiguration* _Config;
  std::vector<const QelNurbsSurface*> _Patches;
  std::vector<Box> _Boxes;
};

}  // namespace galvorn::net_measures
