// Measures of a fill's patches from their geometry alone, shared by the fill's family tests: the
// nearest points of the patches and of curves such as their borders, the angle between normals,
// and whether the patches turn over against their supports.

#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/box.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"

namespace galvorn::fill_test {

/// The nearest points of a fixed set of patches, for many points in turn. Each patch keeps its
/// search and the foot that it found last, which starts its next search: a start only gives the
/// search a first bound, and the answer is still the patch's nearest point. A patch none of whose
/// boxes (one on each half of a knot span each way, which holds that piece's Bezier hull) lies as
/// near as the nearest point found so far is not searched. The answer is that of a search of every
/// patch in turn: the least distance, from the first patch that has it.
class NearestPatches {
 public:
  NearestPatches(const QelGeoFactory* factory, const std::vector<QelSurface*>& patches);

  /// The distance from `p` to the nearest of the patches other than `skip` (null skips none), and
  /// in `normal` that patch's normal at the foot.
  double Nearest(const QelMathPoint& p, const QelSurface* skip, QelMathVector& normal);

 private:
  struct Patch {
    const QelSurface* surface;
    std::vector<QelMathBox> boxes;
    std::unique_ptr<QelDistanceMinPtSur> search;
    std::optional<QelSurParam> foot;
  };
  std::vector<Patch> _Patches;
  std::vector<std::pair<double, int>> _ByBox;  // working order: distance to the boxes, index
};

/// The nearest points of a fixed set of curves, for many points in turn, each curve of an owner
/// (a patch whose borders they are, say). The curve that answered last is searched first, from
/// its foot, and bounds the searches of the others, which then skip what lies farther: the answer
/// is the nearest point of them all.
class NearestCurves {
 public:
  struct Foot {
    double distance = 1e300;
    int curve = -1;  // index from 0, or -1 where every curve was skipped
    QelCrvParam param;
  };

  /// `owners` gives the owner of each curve; empty, every curve is its own.
  NearestCurves(const QelGeoFactory* factory, std::vector<const QelCurve*> curves,
                std::vector<int> owners = {});

  /// The nearest point to `p` of the curves of every owner but `skipped`.
  Foot Nearest(const QelMathPoint& p, int skipped = -1);

 private:
  std::vector<std::unique_ptr<QelDistanceMinPtCrv>> _Searches;
  std::vector<int> _Owners;
  std::vector<std::optional<QelCrvParam>> _Feet;
  int _Last = 0;  // the curve that answered last
};

/// The angle between two directions in degrees, folded into 0 to 90 whatever their senses.
double Degrees(const QelMathVector& a, const QelMathVector& b);

/// The least cosine between the normals of the patches and of the nearest of the supports at the
/// foot of each of (steps + 1)^2 samples of every patch, in the sense most samples share: below 0
/// where the fill turns over. `senses` turns the normal of each support to the side the others'
/// face (1 or -1; all 1 when empty).
double InsideCosine(const QelGeoFactory* factory, const std::vector<QelSurface*>& patches,
                    const std::vector<const QelSurface*>& supports,
                    const std::vector<double>& senses = {}, int steps = 24);

}  // namespace galvorn::fill_test
