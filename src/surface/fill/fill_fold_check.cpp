// The fills measured inside once their patches are built. The normal of a patch, Su x Sv, keeps
// its sense on a sound fill: from one sample to the next within a patch, and from a patch of the
// N-sided fill to its neighbour across the inner curve they share, whose tangent planes agree.
// Where it turns over between two samples the patch folds back over itself, or over its
// neighbour, although each side may be met within its tolerances; where it leans more than a
// right angle from every side its iso lines run to, the patch curls over. Such a fill is refused.
// A sound fill of a deep hole may turn more than a right angle from one side to the opposite one,
// so a sample is compared with the sides at both ends of its iso lines wherever they are sides.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fill_surface_cx2.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/spline/bipar.h"
#include "galvorn/platform/spline/knot_vector.h"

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

// The degree + 1 basis functions of one direction and their first derivatives at each sample:
// sample s starts at values[2 (degree + 1) s], the values, then the derivatives.
struct SampledBasis {
  int count = 0;           // degree + 1
  std::vector<int> first;  // the first pole of each sample's arc, from 0
  std::vector<double> values;
};

SampledBasis SampleBasis(const QelKnotVector& knots, double low, double high) {
  SampledBasis basis;
  basis.count = knots.GetDegree() + 1;
  basis.first.resize(kFoldSteps + 1);
  basis.values.resize(2 * basis.count * (kFoldSteps + 1));
  for (int s = 0; s <= kFoldSteps; ++s) {
    const double t = s == kFoldSteps ? high : low + (high - low) * s / kFoldSteps;
    double local = 0.0;
    int arc = 1;
    knots.ConvertGlobalToLocalParameter(t, local, arc);
    knots.EvalBasis(arc, local, 1, &basis.values[2 * basis.count * s]);
    basis.first[s] = knots.GetFirstControlPointOfArc(arc) - 1;
  }
  return basis;
}

// Sets to null each normal shorter than the noise ratio of the longest of the grid.
void ClearVanishedNormals(NormalGrid& grid) {
  double longest = 0.0;
  for (const QelMathVector& normal : grid.normals) longest = std::max(longest, normal.Norm());
  const double vanished = longest * QelGetDefaultTolerance().GetNoiseRatio();
  for (QelMathVector& normal : grid.normals) {
    if (normal.Norm() <= vanished) normal = QelMathVector(0.0, 0.0, 0.0);
  }
}

// The grid as a tensor product, on homogeneous poles (w (P - C), w) about the first pole C, so
// that a patch far from the origin keeps the digits of its derivatives: the poles of each u rank
// are first combined along v at every v sample, then those rows along u. For a rational patch
// with S = C + A / w, Su x Sv is (Au w - A wu) x (Av w - A wv) divided by w^4, which keeps its
// sense. Where a side collapses to a point Su x Sv vanishes, and what the sums leave there is
// rounding of any direction: a normal below the noise ratio of the grid's largest is made null.
NormalGrid SampleNormals(const QelFrFNurbsBipar& patch) {
  const QelKnotVector& knotsU = *patch.GetKnotVectorU();
  const QelKnotVector& knotsV = *patch.GetKnotVectorV();
  double u0 = 0.0, u1 = 0.0, v0 = 0.0, v1 = 0.0;
  patch.GetLimitsU(u0, u1);
  patch.GetLimitsV(v0, v1);
  const SampledBasis alongU = SampleBasis(knotsU, u0, u1);
  const SampledBasis alongV = SampleBasis(knotsV, v0, v1);
  const int countU = patch.GetNumberOfCPsU(), countV = patch.GetNumberOfCPsV();
  const QelMathPoint* poles = patch.GetControlPoints();
  const double* weights = patch.IsRational() ? patch.GetWeights() : nullptr;
  const QelMathPoint centre = poles[0];
  std::vector<double> homogeneous(4 * static_cast<std::size_t>(countU) * countV);
  for (int index = 0; index < countU * countV; ++index) {
    const double w = weights != nullptr ? weights[index] : 1.0;
    const QelMathVector relative = poles[index] - centre;
    double* out = &homogeneous[4 * static_cast<std::size_t>(index)];
    out[0] = relative.GetX() * w;
    out[1] = relative.GetY() * w;
    out[2] = relative.GetZ() * w;
    out[3] = w;
  }
  // rows[((b * countU) + i) * 8 ...]: the row of u rank i at v sample b, then its v derivative.
  std::vector<double> rows(8 * static_cast<std::size_t>(countU) * (kFoldSteps + 1), 0.0);
  for (int b = 0; b <= kFoldSteps; ++b) {
    const double* basis = &alongV.values[2 * alongV.count * b];
    for (int i = 0; i < countU; ++i) {
      double* row = &rows[8 * (static_cast<std::size_t>(b) * countU + i)];
      for (int j = 0; j < alongV.count; ++j) {
        const int index = i * countV + knotsV.WrapControlPointIndex(alongV.first[b] + j);
        const double* pole = &homogeneous[4 * static_cast<std::size_t>(index)];
        for (int c = 0; c < 4; ++c) {
          row[c] += basis[j] * pole[c];
          row[4 + c] += basis[alongV.count + j] * pole[c];
        }
      }
    }
  }
  NormalGrid grid;
  grid.points.resize((kFoldSteps + 1) * (kFoldSteps + 1));
  grid.normals.resize((kFoldSteps + 1) * (kFoldSteps + 1));
  for (int a = 0; a <= kFoldSteps; ++a) {
    const double* basis = &alongU.values[2 * alongU.count * a];
    for (int b = 0; b <= kFoldSteps; ++b) {
      double value[4] = {}, du[4] = {}, dv[4] = {};
      for (int i = 0; i < alongU.count; ++i) {
        const int rank = knotsU.WrapControlPointIndex(alongU.first[a] + i);
        const double* row = &rows[8 * (static_cast<std::size_t>(b) * countU + rank)];
        for (int c = 0; c < 4; ++c) {
          value[c] += basis[i] * row[c];
          du[c] += basis[alongU.count + i] * row[c];
          dv[c] += basis[i] * row[4 + c];
        }
      }
      const QelMathVector a0(value[0], value[1], value[2]);
      const QelMathVector su = QelMathVector(du[0], du[1], du[2]) * value[3] - a0 * du[3];
      const QelMathVector sv = QelMathVector(dv[0], dv[1], dv[2]) * value[3] - a0 * dv[3];
      grid.points[a * (kFoldSteps + 1) + b] = centre + a0 / value[3];
      grid.normals[a * (kFoldSteps + 1) + b] = su.Cross(sv);
    }
  }
  ClearVanishedNormals(grid);
  return grid;
}

// Two normals point apart; a null one (a collapsed corner) turns nothing over. A NaN turns over.
bool Opposed(const QelMathVector& a, const QelMathVector& b) { return !(a.Dot(b) >= 0.0); }

// Whether two neighbouring samples of the grid have opposed normals, or a sample's normal is
// opposed to those of every border along a side where the iso lines through it meet them: a
// patch that curls over has no sharp fold, but leans there more than a right angle from the sides
// that it spans. The borders at the low limits of v and u lie along sides; those at the high
// limits too when the patch is a whole four-sided fill, and are inner curves otherwise.
bool TurnsOver(const NormalGrid& grid, bool allBordersAreSides) {
  constexpr int last = kFoldSteps;
  for (int a = 0; a <= last; ++a) {
    for (int b = 0; b <= last; ++b) {
      const QelMathVector& normal = grid.At(a, b);
      if (a < last && Opposed(normal, grid.At(a + 1, b))) return true;
      if (b < last && Opposed(normal, grid.At(a, b + 1))) return true;
      const bool fromLowSides = Opposed(normal, grid.At(a, 0)) && Opposed(normal, grid.At(0, b));
      if (fromLowSides && (!allBordersAreSides || (Opposed(normal, grid.At(a, last)) &&
                                                   Opposed(normal, grid.At(last, b))))) {
        return true;
      }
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
    if (TurnsOver(grids[i], !aroundCentre)) return i;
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
