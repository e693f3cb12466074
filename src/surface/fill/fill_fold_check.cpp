// The fills measured inside once their patches are built. The normal of a patch, Su x Sv, keeps
// its sense on a sound fill: from one sample to the next within a patch, and from a patch of the
// N-sided fill to its neighbour across the inner curve they share, whose tangent planes agree.
// Where it turns over between two samples the patch folds back over itself, or over its
// neighbour, although each side may be met within its tolerances; where it leans more than a
// right angle from both sides a patch spans, the patch curls over. Such a fill is refused.

#include <memory>
#include <string>
#include <vector>

#include "fill_surface_cx2.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/spline/bipar.h"

namespace galvorn {
namespace {

// Steps of the sample grid in each direction of a patch. A fold narrower than a 32nd of the
// patch can lie between two samples and go unseen.
constexpr int kFoldSteps = 32;

// Points and Su x Sv on the (kFoldSteps + 1)^2 grid of a patch's limits, u major.
struct NormalGrid {
  std::vector<QelMathPoint> points;
  std::vector<QelMathVector> normals;
  const QelMathVector& At(int a, int b) const { return normals[a * (kFoldSteps + 1) + b]; }
  const QelMathPoint& PointAt(int a, int b) const { return points[a * (kFoldSteps + 1) + b]; }
};

NormalGrid SampleNormals(const QelFrFNurbsBipar& patch) {
  double u0 = 0.0, u1 = 0.0, v0 = 0.0, v1 = 0.0;
  patch.GetLimitsU(u0, u1);
  patch.GetLimitsV(v0, v1);
  NormalGrid grid;
  grid.points.reserve((kFoldSteps + 1) * (kFoldSteps + 1));
  grid.normals.reserve((kFoldSteps + 1) * (kFoldSteps + 1));
  QelBiparDerivatives d;
  for (int a = 0; a <= kFoldSteps; ++a) {
    const double u = a == kFoldSteps ? u1 : u0 + (u1 - u0) * a / kFoldSteps;
    for (int b = 0; b <= kFoldSteps; ++b) {
      const double v = b == kFoldSteps ? v1 : v0 + (v1 - v0) * b / kFoldSteps;
      patch.Eval(u, v, 1, d);
      grid.points.push_back(d.point);
      grid.normals.push_back(d.du.Cross(d.dv));
    }
  }
  return grid;
}

// Two normals point apart; a null one (a collapsed corner) turns nothing over. A NaN turns over.
bool Opposed(const QelMathVector& a, const QelMathVector& b) { return !(a.Dot(b) >= 0.0); }

// Whether two neighbouring samples of the grid have opposed normals, or a sample's normal is
// opposed to those of both outer borders (v and u at their low limits, along the sides) where the
// iso lines through it meet them: a patch that curls over has no sharp fold, but leans there more
// than a right angle from the sides that it spans.
bool TurnsOver(const NormalGrid& grid) {
  for (int a = 0; a <= kFoldSteps; ++a) {
    for (int b = 0; b <= kFoldSteps; ++b) {
      const QelMathVector& normal = grid.At(a, b);
      if (a < kFoldSteps && Opposed(normal, grid.At(a + 1, b))) return true;
      if (b < kFoldSteps && Opposed(normal, grid.At(a, b + 1))) return true;
      if (Opposed(normal, grid.At(a, 0)) && Opposed(normal, grid.At(0, b))) return true;
    }
  }
  return false;
}

// Whether patch i and patch i + 1 have opposed normals along the inner curve they share: border 1
// of patch i (u at its high limit) and border 2 of patch i + 1 (v at its high limit), run in the
// sense that brings their ends together.
bool TurnsOverAcross(const NormalGrid& own, const NormalGrid& next) {
  const QelMathPoint& start = own.PointAt(kFoldSteps, 0);
  const bool reversed = (next.PointAt(kFoldSteps, kFoldSteps) - start).Norm() <
                        (next.PointAt(0, kFoldSteps) - start).Norm();
  for (int s = 0; s <= kFoldSteps; ++s) {
    const int t = reversed ? kFoldSteps - s : s;
    if (Opposed(own.At(kFoldSteps, s), next.At(t, kFoldSteps))) return true;
  }
  return false;
}

}  // namespace

int QelFillSurfaceCx2::FindFold(const std::vector<const QelFrFNurbsBipar*>& patches,
                                bool aroundCentre) {
  const int n = static_cast<int>(patches.size());
  std::vector<NormalGrid> grids;
  grids.reserve(n);
  for (const QelFrFNurbsBipar* patch : patches) grids.push_back(SampleNormals(*patch));
  for (int i = 0; i < n; ++i) {
    if (TurnsOver(grids[i])) return i;
    if (aroundCentre && TurnsOverAcross(grids[i], grids[(i + 1) % n])) return i;
  }
  return -1;
}

void QelFillSurfaceCx2::CheckFolds(const std::vector<const QelFrFNurbsBipar*>& patches,
                                   bool aroundCentre) {
  const int fold = FindFold(patches, aroundCentre);
  if (fold < 0) return;
  const std::string text =
      "Patch " + std::to_string(fold + 1) +
      " of the fill turns over: its normal points back between neighbouring samples, or away from "
      "the sides it spans" +
      (aroundCentre ? ", or against the next patch's across their inner curve:" : ":");
  throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidInputContinuity, text.c_str(), "Fold",
                            fold + 1);
}

}  // namespace galvorn
