/*
 * Measures distances and normal angles between sample points, surfaces and curves by running
 * point-to-geometry minimum searches from the platform library. The two nearest-point classes
 * build one search for each surface or curve up front, then reuse it for point after point, so a
 * call changes stored state and an instance must not be shared between threads without a lock. The
 * patch class orders its work by bounding boxes, while the curve class relies on the previous
 * winner. InsideCosine keeps its own searches, local to the call.
 */
#include "fill_measures.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn::fill_test {

namespace {

// The ends of the pieces of a direction: each knot span within the limits in two halves, or the
// limits alone where the surface has no knots that way.
std::vector<double> PieceEnds(const QelKnotVector* knots, double low, double high) {
  // With limits 0 to 1 and knots 0, 0, 0.5, 1, 1 the result is 0, 0.25, 0.5, 0.75, 1. The strict
  // comparisons drop repeated knots and those at or beyond the limits, so no piece is empty; this
  // relies on knots in ascending order. With null knots the result is the low limit, the midpoint
  // and the high limit.
  std::vector<double> ends = {low};
  if (knots != nullptr) {
    for (int rank = 1; rank <= knots->GetNumberOfKnots(); ++rank) {
      const double knot = knots->GetKnotValue(rank);
      if (knot > ends.back() && knot < high) {
        ends.push_back(0.5 * (ends.back() + knot));
        ends.push_back(knot);
      }
    }
  }
  ends.push_back(0.5 * (ends.back() + high));
  ends.push_back(high);
  return ends;
}

std::vector<QelMathBox> PieceBoxes(const QelSurface& patch) {
  const QelSurLimits limits = patch.GetLimits();
  const auto* nurbs = dynamic_cast<const QelNurbsSurface*>(&patch);
  const std::vector<double> us =
      PieceEnds(nurbs ? nurbs->GetKnotVectorU() : nullptr, limits.GetULow(), limits.GetUHigh());
  const std::vector<double> vs =
      PieceEnds(nurbs ? nurbs->GetKnotVectorV() : nullptr, limits.GetVLow(), limits.GetVHigh());
  std::vector<QelMathBox> boxes;
  // Neighbouring ends bound a piece, so a patch with one span each way gives 2 x 2 = 4 boxes.
  for (std::size_t a = 1; a < us.size(); ++a) {
    for (std::size_t b = 1; b < vs.size(); ++b) {
      boxes.push_back(patch.GetBoundingBox(QelSurLimits(us[a - 1], vs[b - 1], us[a], vs[b])));
    }
  }
  return boxes;
}

double DistanceToBoxes(const std::vector<QelMathBox>& boxes, const QelMathPoint& p) {
  double nearest = 1e300;
  for (const QelMathBox& box : boxes) nearest = std::min(nearest, box.DistanceTo(p));
  return nearest;
}

}  // namespace

NearestPatches::NearestPatches(const QelGeoFactory* factory,
                               const std::vector<QelSurface*>& patches) {
  for (const QelSurface* patch : patches) {
    _Patches.push_back({patch, PieceBoxes(*patch),
                        std::unique_ptr<QelDistanceMinPtSur>(
                            QelCreateDistanceMin(factory, nullptr, QelMathPoint(), patch)),
                        std::nullopt});
  }
}

double NearestPatches::Nearest(const QelMathPoint& p, const QelSurface* skip,
                               QelMathVector& normal) {
  // The patches nearest by their boxes first, so that the first searches bound the others.
  _ByBox.clear();
  for (std::size_t k = 0; k < _Patches.size(); ++k) {
    if (_Patches[k].surface != skip) {
      _ByBox.emplace_back(DistanceToBoxes(_Patches[k].boxes, p), static_cast<int>(k));
    }
  }
  // Pairs sort by distance and then by index, so equal box distances keep the order of the
  // patches.
  std::sort(_ByBox.begin(), _ByBox.end());
  double nearest = 1e300;
  int chosen = -1;
  for (const auto& [boxDistance, k] : _ByBox) {
    // The box distance is a lower bound for the patch, and the sort makes it one for all that
    // follow. Equality must go on, since a patch of lower index may still tie and win.
    if (boxDistance > nearest) break;
    Patch& patch = _Patches[k];
    if (patch.foot) {
      patch.search->SetPoint(p, *patch.foot);
    } else {
      patch.search->SetPoint(p);
    }
    patch.search->Run();
    patch.foot = patch.search->GetSurParam();
    const double distance = patch.search->GetDistance();
    if (distance < nearest || (distance == nearest && k < chosen)) {
      nearest = distance;
      chosen = k;
    }
  }
  // With no patch left to search, the normal stays as the caller passed it and 1e300 is returned.
  if (chosen >= 0) _Patches[chosen].surface->EvalNormal(*_Patches[chosen].foot, normal);
  return nearest;
}

NearestCurves::NearestCurves(const QelGeoFactory* factory, std::vector<const QelCurve*> curves,
                             std::vector<int> owners)
    : _Owners(std::move(owners)), _Feet(curves.size()) {
  for (const QelCurve* curve : curves) {
    _Searches.emplace_back(QelCreateDistanceMin(factory, nullptr, QelMathPoint(), curve));
  }
  // Owners, when given, need one entry for each curve, as they are looked up by curve index.
  if (_Owners.empty()) {
    for (std::size_t k = 0; k < curves.size(); ++k) _Owners.push_back(static_cast<int>(k));
  }
}

NearestCurves::Foot NearestCurves::Nearest(const QelMathPoint& p, int skipped) {
  Foot nearest;
  const int count = static_cast<int>(_Searches.size());
  for (int step = 0; step < count; ++step) {
    // With four curves and the last answer at 2, the order is 2, 3, 0, 1.
    const int k = (_Last + step) % count;
    if (_Owners[k] == skipped) continue;
    QelDistanceMinPtCrv& search = *_Searches[k];
    if (_Feet[k]) {
      search.SetPoint(p, *_Feet[k]);
    } else {
      search.SetPoint(p);
    }
    if (nearest.curve >= 0) search.SetUpperBound(nearest.distance);
    search.Run();
    const double distance = search.GetDistance();
    // On a tie the curve searched first stays, so the index returned can depend on earlier calls.
    if (distance < nearest.distance) nearest = {distance, k, search.GetCrvParam()};
  }
  if (nearest.curve >= 0) {
    _Last = nearest.curve;
    // Only the winner's foot is stored; the other curves keep the start they had.
    _Feet[nearest.curve] = nearest.param;
  }
  return nearest;
}

double Degrees(const QelMathVector& a, const QelMathVector& b) {
  double angle = a.GetAngleTo(b);
  // An angle of 120 degrees becomes 60, so opposite normals count as parallel.
  if (angle > QelPI / 2) angle = QelPI - angle;
  return angle * 180 / QelPI;
}

double InsideCosine(const QelGeoFactory* factory, const std::vector<QelSurface*>& patches,
                    const std::vector<const QelSurface*>& supports,
                    const std::vector<double>& senses, int steps) {
  // Each support's search starts from the foot of the sample before, which bounds it.
  std::vector<std::unique_ptr<QelDistanceMinPtSur>> feet;
  std::vector<std::optional<QelSurParam>> last(supports.size());
  for (const QelSurface* support : supports) {
    feet.emplace_back(QelCreateDistanceMin(factory, nullptr, QelMathPoint(), support));
  }
  std::vector<double> cosines;
  for (const QelSurface* patch : patches) {
    const QelSurLimits limits = patch->GetLimits();
    for (int a = 0; a <= steps; ++a) {
      for (int b = 0; b <= steps; ++b) {
        // The grid includes the patch's borders, and steps must be at least 1 because it divides.
        const QelSurParam at(double(a) / steps, double(b) / steps, limits);
        const QelMathPoint p = patch->EvalPoint(at);
        double nearest = 1e300;
        QelMathVector reference;
        for (std::size_t k = 0; k < supports.size(); ++k) {
          if (last[k]) {
            feet[k]->SetPoint(p, *last[k]);
          } else {
            feet[k]->SetPoint(p);
          }
          feet[k]->Run();
          last[k] = feet[k]->GetSurParam();
          if (feet[k]->GetDistance() < nearest) {
            nearest = feet[k]->GetDistance();
            supports[k]->EvalNormal(feet[k]->GetSurParam(), reference);
            if (!senses.empty()) reference *= senses[k];
          }
        }
        QelMathVector normal;
        // Samples where the patch yields no normal are left out of both the vote and the minimum.
        if (patch->EvalNormal(at, normal)) cosines.push_back(normal.Dot(reference));
      }
    }
  }
  int positive = 0;
  for (const double c : cosines) positive += c > 0 ? 1 : 0;
  // Cosines -0.9, -0.8 and 0.1 have one positive of three, so the sense is -1 and the result is
  // -0.1. An even split counts as positive, and with no samples the result is 1.
  const double sense = 2 * positive >= static_cast<int>(cosines.size()) ? 1 : -1;
  double least = 1;
  for (const double c : cosines) least = std::min(least, sense * c);
  return least;
}

}  // namespace galvorn::fill_test
