// The fills measured inside once their patches are built. The normal of a patch, Su x Sv, keeps
// its sense on a sound fill: from one sample to the next within a patch, and from a patch of the
// N-sided fill to its neighbour across the inner curve they share, whose tangent planes agree.
// Where it turns over between two samples the patch folds back over itself, or over its
// neighbour, although each side may be met within its tolerances; where it leans more than a
// right angle from every side its iso lines run to, the patch curls over; where it stands across
// its iso line, leaning from the normals an eighth of the patch before and after it far more than
// those lie apart, the patch pleats, all but folded without turning over anywhere. Such a fill is
// refused.
// A sound fill of a deep hole may turn more than a right angle from one side to the opposite one,
// so a sample is compared with the sides at both ends of its iso lines wherever they are sides.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fill_surface_cx2.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/spline/bipar.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "normal_sense_bound.h"

namespace galvorn {
namespace {

// Steps of the even sample grid in each direction of a patch. A fold narrower than a 32nd of the
// patch can lie between two of its samples; from the level at which folds are sampled on the knot
// spans, each span narrower than degree + 1 even steps is also cut in as many, so that a fold
// within a narrow span, or
// one of the several turns that a high degree allows within a wide span, is seen: the components
// of Su x Sv on a span are polynomials of degree 2 p - 1 in each direction at most. The spans of
// one direction are sampled on the even steps of the other, in two grids: a fold narrow in u is
// seen on every iso line of v that crosses it, and the cost grows with the knots of one direction,
// not with their product.
constexpr int kFoldSteps = 32;

// Points and Su x Sv on a grid of parameters of a patch, u major: `countU` samples in u by
// `countV` in v, the first and the last at the limits.
struct NormalGrid {
  int countU = 0, countV = 0;
  std::vector<double> paramsU, paramsV;  // the samples' parameters, rising
  std::vector<QelMathPoint> points;
  std::vector<QelMathVector> normals;
  // |Su x Sv| / (|Su| |Sv|): the sine of the angle between the iso lines, 0 where one stands still.
  std::vector<double> sines;
  const QelMathVector& At(int a, int b) const { return normals[a * countV + b]; }
  const QelMathPoint& PointAt(int a, int b) const { return points[a * countV + b]; }
};

// The degree + 1 basis functions of one direction and their first derivatives at each sample:
// sample s starts at values[2 (degree + 1) s], the values, then the derivatives.
struct SampledBasis {
  int count = 0;           // degree + 1
  std::vector<int> first;  // the first pole of each sample's arc, from 0
  std::vector<double> values;
};

SampledBasis SampleBasis(const QelKnotVector& knots, const std::vector<double>& params) {
  const int samples = static_cast<int>(params.size());
  SampledBasis basis;
  basis.count = knots.GetDegree() + 1;
  basis.first.resize(samples);
  basis.values.resize(2 * basis.count * samples);
  for (int s = 0; s < samples; ++s) {
    double local = 0.0;
    int arc = 1;
    knots.ConvertGlobalToLocalParameter(params[s], local, arc);
    knots.EvalBasis(arc, local, 1, &basis.values[2 * basis.count * s]);
    basis.first[s] = knots.GetFirstControlPointOfArc(arc) - 1;
  }
  return basis;
}

// `evenSteps` even steps over [low, high], the high limit exact; with `onSpans`, also degree + 1
// steps over each knot span within them that is narrower than as many even steps of the grid.
// Rising, without repeats.
std::vector<double> SampleParameters(const QelKnotVector& knots, double low, double high,
                                     bool onSpans, int evenSteps = kFoldSteps) {
  std::vector<double> params;
  for (int s = 0; s <= evenSteps; ++s) {
    params.push_back(s == evenSteps ? high : low + (high - low) * s / evenSteps);
  }
  if (onSpans) {
    const int count = knots.GetNumberOfKnots();
    const int steps = knots.GetDegree() + 1;
    for (int rank = 1; rank < count; ++rank) {
      const double a = std::max(low, knots.GetKnotValue(rank));
      const double b = std::min(high, knots.GetKnotValue(rank + 1));
      // A span that holds as many even steps already is left as they sample it.
      if (!(b > a) || (b - a) * kFoldSteps >= steps * (high - low)) continue;
      for (int s = 0; s <= steps; ++s) params.push_back(a + (b - a) * s / steps);
    }
    std::sort(params.begin(), params.end());
    params.erase(std::unique(params.begin(), params.end()), params.end());
  }
  return params;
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
// With `spansU` (`spansV`) the grid takes the samples of every knot span in u (in v) too.
// The grid at given parameters of each direction, rising, within the patch's limits.
NormalGrid SampleNormalsAt(const QelFrFNurbsBipar& patch, std::vector<double> paramsU,
                           std::vector<double> paramsV) {
  const QelKnotVector& knotsU = *patch.GetKnotVectorU();
  const QelKnotVector& knotsV = *patch.GetKnotVectorV();
  NormalGrid grid;
  grid.paramsU = std::move(paramsU);
  grid.paramsV = std::move(paramsV);
  const SampledBasis alongU = SampleBasis(knotsU, grid.paramsU);
  const SampledBasis alongV = SampleBasis(knotsV, grid.paramsV);
  const int samplesU = static_cast<int>(alongU.first.size());
  const int samplesV = static_cast<int>(alongV.first.size());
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
  std::vector<double> rows(8 * static_cast<std::size_t>(countU) * samplesV, 0.0);
  for (int b = 0; b < samplesV; ++b) {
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
  grid.countU = samplesU;
  grid.countV = samplesV;
  grid.points.resize(static_cast<std::size_t>(samplesU) * samplesV);
  grid.normals.resize(static_cast<std::size_t>(samplesU) * samplesV);
  grid.sines.resize(static_cast<std::size_t>(samplesU) * samplesV);
  for (int a = 0; a < samplesU; ++a) {
    const double* basis = &alongU.values[2 * alongU.count * a];
    for (int b = 0; b < samplesV; ++b) {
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
      grid.points[a * samplesV + b] = centre + a0 / value[3];
      grid.normals[a * samplesV + b] = su.Cross(sv);
      const double lengths = su.Norm() * sv.Norm();
      grid.sines[a * samplesV + b] =
          lengths > 0.0 ? grid.normals[a * samplesV + b].Norm() / lengths : 0.0;
    }
  }
  ClearVanishedNormals(grid);
  return grid;
}

NormalGrid SampleNormals(const QelFrFNurbsBipar& patch, bool spansU, bool spansV,
                         int evenSteps = kFoldSteps) {
  double u0 = 0.0, u1 = 0.0, v0 = 0.0, v1 = 0.0;
  patch.GetLimitsU(u0, u1);
  patch.GetLimitsV(v0, v1);
  return SampleNormalsAt(patch,
                         SampleParameters(*patch.GetKnotVectorU(), u0, u1, spansU, evenSteps),
                         SampleParameters(*patch.GetKnotVectorV(), v0, v1, spansV, evenSteps));
}

// Two normals point apart; a null one (a collapsed corner) turns nothing over. A NaN turns over.
bool Opposed(const QelMathVector& a, const QelMathVector& b) { return !(a.Dot(b) >= 0.0); }

// Whether two neighbouring samples of the grid have opposed normals, or a sample's normal is
// opposed to those of every border along a side where the iso lines through it meet them: a
// patch that curls over has no sharp fold, but leans there more than a right angle from the sides
// that it spans. The borders at the low limits of v and u lie along sides; those at the high
// limits too when the patch is a whole four-sided fill, and are inner curves otherwise.
bool TurnsOver(const NormalGrid& grid, bool allBordersAreSides) {
  const int lastU = grid.countU - 1, lastV = grid.countV - 1;
  for (int a = 0; a <= lastU; ++a) {
    for (int b = 0; b <= lastV; ++b) {
      const QelMathVector& normal = grid.At(a, b);
      if (a < lastU && Opposed(normal, grid.At(a + 1, b))) return true;
      if (b < lastV && Opposed(normal, grid.At(a, b + 1))) return true;
      const bool fromLowSides = Opposed(normal, grid.At(a, 0)) && Opposed(normal, grid.At(0, b));
      if (fromLowSides && (!allBordersAreSides || (Opposed(normal, grid.At(a, lastV)) &&
                                                   Opposed(normal, grid.At(lastU, b))))) {
        return true;
      }
    }
  }
  return false;
}

// Whether patch i and patch i + 1 have opposed normals along the inner curve they share: border 1
// of patch i (u at its high limit) and border 2 of patch i + 1 (v at its high limit), run in the
// sense that brings their ends together. Both grids are the even ones.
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

// Whether a sample's normal on a patch of the N-sided fill is opposed to the normal where one of
// the two iso lines through it starts on a side (the borders at the low limits of v and u): a
// dimple, which the test above lets pass since it asks a sample to lean from both sides at once.
// No iso line of such a patch runs between two sides, so that no deep hole asks it to turn from
// one.
bool LeansOverASide(const NormalGrid& grid) {
  for (int a = 1; a <= kFoldSteps; ++a) {
    for (int b = 1; b <= kFoldSteps; ++b) {
      const QelMathVector& normal = grid.At(a, b);
      if (Opposed(normal, grid.At(a, 0)) || Opposed(normal, grid.At(0, b))) return true;
    }
  }
  return false;
}

// Whether a sample inside the patch has a normal opposed to the normal where one of the two iso
// lines through it meets any of the four borders, the inner curves as well as the sides: a patch
// made again that stands over an inner curve curls into its neighbour's side of the hole. The
// samples on the inner curves are not asked, so that a patch that curls over a side only in its
// last cell beside an inner curve passes; the measure of every border below asks them.
bool LeansInsideOverABorder(const NormalGrid& grid) {
  const int lastU = grid.countU - 1, lastV = grid.countV - 1;
  for (int a = 1; a < lastU; ++a) {
    for (int b = 1; b < lastV; ++b) {
      const QelMathVector& normal = grid.At(a, b);
      if (Opposed(normal, grid.At(a, 0)) || Opposed(normal, grid.At(0, b)) ||
          Opposed(normal, grid.At(a, lastV)) || Opposed(normal, grid.At(lastU, b))) {
        return true;
      }
    }
  }
  return false;
}

// Whether a patch leans over any of its four borders: the samples on the inner curves are asked of
// the sides as those inside are, so that a patch that curls over a side only in its last cell
// beside an inner curve leans as well.
bool LeansOverABorder(const NormalGrid& grid) {
  return LeansOverASide(grid) || LeansInsideOverABorder(grid);
}

// The normal's detour that makes a pleat, in radians, and the reach over which it is read, as a
// share of the patch's range on each side of a sample. A normal that leans out from the normals an
// eighth of the patch before and after it on its iso line by a right angle more than those two lie
// apart stands across the patch there, where a sound fill turns its normal steadily: the turn of a
// deep hole or of a twisted one is spread over the patch, and an eighth of it makes no such detour.
// The samples on the borders are not read, since where a border stands still or runs into an apex
// its normal is rounding of any direction.
constexpr double kPleatDetour = QelPI / 2;
constexpr double kPleatReach = 1.0 / 8.0;

// Where the normal of a patch leaves its way on an iso line through a sample of a grid: the
// angles from the normals a reach before and after it, within the borders, summed, less the angle
// between those two, and where that sample lies, as shares of the patch's ranges.
struct Detour {
  double detour = 0.0;  // radians
  double u = 0.0, v = 0.0;
  bool alongV = false;  // on the iso line of u through the sample, v rising
  double fromStart = 0.0, fromEnd = 0.0, between = 0.0;
};

// For each sample of one direction of a grid, the inner samples a reach of the range before and
// after it (the nearest within the reach, and at most the first and last inner ones), from 0;
// with `borders`, the samples on the borders too.
struct Reach {
  std::vector<int> before, after;
};

Reach ReachOf(const std::vector<double>& params, bool borders = false) {
  const int last = static_cast<int>(params.size()) - 1;
  const double reach = kPleatReach * (params[last] - params[0]);
  // The even samples lie a reach apart up to rounding, which must not shift the reach by one.
  const double slack = 1e-9 * (params[last] - params[0]);
  const int first = borders ? 0 : 1, end = borders ? last + 1 : last;
  Reach r;
  r.before.resize(last + 1);
  r.after.resize(last + 1);
  int low = first, high = 1;
  for (int s = 0; s <= last; ++s) {
    while (low < s && params[s] - params[low] > reach + slack) ++low;
    while (high + 1 < end && params[high + 1] - params[s] <= reach + slack) ++high;
    r.before[s] = borders ? low : std::min(low, std::max(1, last - 1));
    r.after[s] = std::max(high, 1);
  }
  return r;
}

// Whether a normal may lean from the normals before and after it by a right angle more than they
// lie apart: only if it leans 45 degrees or more from one of them, which their products tell
// without an angle. Sound patches are read on these products alone. The norms are those of the
// three normals, none null.
bool MayPleat(const QelMathVector& normal, const QelMathVector& start, const QelMathVector& end,
              double normNormal, double normStart, double normEnd) {
  const double cos45 = std::sqrt(0.5);
  return !(normal.Dot(start) > cos45 * normNormal * normStart) ||
         !(normal.Dot(end) > cos45 * normNormal * normEnd);
}

// The largest detour of a right angle or more on a grid, if any. A null normal (a collapsed
// corner) makes no detour. With `fromBorders`, a sample within a reach of a border is read against
// the border's normal where that does not vanish, so that a pleat all within a reach of a side is
// read against the side; where it vanishes, against the inner sample nearest the border.
std::optional<Detour> LargestPleat(const NormalGrid& grid, bool fromBorders = false) {
  const int lastU = grid.countU - 1, lastV = grid.countV - 1;
  if (lastU < 2 || lastV < 2) return std::nullopt;
  const Reach reachU = ReachOf(grid.paramsU), reachV = ReachOf(grid.paramsV);
  const Reach bordersU = ReachOf(grid.paramsU, fromBorders);
  const Reach bordersV = ReachOf(grid.paramsV, fromBorders);
  const double u0 = grid.paramsU.front(), du = grid.paramsU.back() - u0;
  const double v0 = grid.paramsV.front(), dv = grid.paramsV.back() - v0;
  std::vector<double> norms(grid.normals.size());
  for (std::size_t k = 0; k < norms.size(); ++k) norms[k] = grid.normals[k].Norm();
  std::optional<Detour> largest;
  const auto weigh = [&](int a, int b, int aStart, int bStart, int aEnd, int bEnd, bool alongV) {
    const QelMathVector& normal = grid.At(a, b);
    const QelMathVector& start = grid.At(aStart, bStart);
    const QelMathVector& end = grid.At(aEnd, bEnd);
    const double normNormal = norms[a * grid.countV + b];
    const double normStart = norms[aStart * grid.countV + bStart];
    const double normEnd = norms[aEnd * grid.countV + bEnd];
    if (normNormal == 0.0 || normStart == 0.0 || normEnd == 0.0) return;
    if (!MayPleat(normal, start, end, normNormal, normStart, normEnd)) return;
    const double fromStart = normal.AngleTo(start), fromEnd = normal.AngleTo(end);
    const double between = start.AngleTo(end);
    const double detour = fromStart + fromEnd - between;
    if (detour >= kPleatDetour && (!largest || detour > largest->detour)) {
      const double u = (grid.paramsU[a] - u0) / du, v = (grid.paramsV[b] - v0) / dv;
      largest = Detour{detour, u, v, alongV, fromStart, fromEnd, between};
    }
  };
  // The border sample where its normal does not vanish, else the inner one.
  const auto pick = [&](int a, int b, int onBorder, int inner, bool alongV) {
    const int k = alongV ? a * grid.countV + onBorder : onBorder * grid.countV + b;
    return norms[k] > 0.0 ? onBorder : inner;
  };
  for (int a = 1; a < lastU; ++a) {
    for (int b = 1; b < lastV; ++b) {
      if (!fromBorders) {
        weigh(a, b, a, reachV.before[b], a, reachV.after[b], true);
        weigh(a, b, reachU.before[a], b, reachU.after[a], b, false);
        continue;
      }
      weigh(a, b, a, pick(a, b, bordersV.before[b], reachV.before[b], true), a,
            pick(a, b, bordersV.after[b], reachV.after[b], true), true);
      weigh(a, b, pick(a, b, bordersU.before[a], reachU.before[a], false), b,
            pick(a, b, bordersU.after[a], reachU.after[a], false), b, false);
    }
  }
  return largest;
}

// A dent: a spot inside a patch where its iso lines run nearly together and its normal swings,
// without turning over. Where Su and Sv come near to parallel, their cross product, whose
// derivatives do not vanish with it, turns its direction fast however smooth the poles are, and
// the surface there is creased or crumpled (a corner pull crammed into the first arcs of a border
// does this: Su x Sv of a patch of a 10-sided hole on a sphere fell to 1/15 of its size elsewhere
// and its normal stood 92.6 degrees from the sphere's, its neighbouring samples 28 degrees apart).
// A sample dents where both hold:
// - the sine of the angle between Su and Sv is below `kDentSine` of its median over the patch:
//   the iso lines of a sound patch cross at angles that change steadily from its corners' inwards;
// - the normal turns from a neighbouring sample's faster than `kDentSharpness` radians over the
//   patch's size (the diagonal of the box of its samples): a surface that bends with a radius of
//   curvature an eighth of the patch there. The supports and the sides of sound fills bend over
//   the whole patch, by a right angle at most across a deep hole: the sound fills of that sphere
//   hole, through 2 to 40 points a side, turn 0.1 to 4.7 radians over the patch at their
//   sharpest samples, its dents 18 to 240.
// Neither alone makes a dent: iso lines run together near a corner where a border stands still or
// a long patch meets a short side, on a plane as well, and a fill of a tight support bends its
// normal fast where its iso lines cross well.
constexpr double kDentSine = 1.0 / 8.0;
constexpr double kDentSharpness = 8.0;

// Where a patch dents most on a grid: the largest angle between a dented sample's normal and a
// neighbouring sample's, that spot as shares of the patch's ranges, and the angle between its iso
// lines there.
struct Dent {
  double swing = 0.0;  // radians
  double u = 0.0, v = 0.0;
  double between = 0.0;  // radians, between Su and Sv
};

std::optional<Dent> LargestDent(const NormalGrid& grid) {
  const int lastU = grid.countU - 1, lastV = grid.countV - 1;
  if (lastU < 2 || lastV < 2) return std::nullopt;
  QelMathPoint low = grid.points[0], high = grid.points[0];
  std::vector<double> sines;
  for (std::size_t k = 0; k < grid.points.size(); ++k) {
    const QelMathPoint& p = grid.points[k];
    low = QelMathPoint(std::min(low.GetX(), p.GetX()), std::min(low.GetY(), p.GetY()),
                       std::min(low.GetZ(), p.GetZ()));
    high = QelMathPoint(std::max(high.GetX(), p.GetX()), std::max(high.GetY(), p.GetY()),
                        std::max(high.GetZ(), p.GetZ()));
    if (grid.normals[k].SquareNorm() > 0.0) sines.push_back(grid.sines[k]);
  }
  if (sines.empty()) return std::nullopt;
  const double size = (high - low).Norm();
  std::nth_element(sines.begin(), sines.begin() + sines.size() / 2, sines.end());
  const double nearlyParallel = kDentSine * sines[sines.size() / 2];
  std::optional<Dent> largest;
  for (int a = 1; a < lastU; ++a) {
    for (int b = 1; b < lastV; ++b) {
      const int k = a * grid.countV + b;
      const QelMathVector& normal = grid.normals[k];
      if (normal.SquareNorm() == 0.0 || !(grid.sines[k] < nearlyParallel)) continue;
      for (const int q : {k - grid.countV, k + grid.countV, k - 1, k + 1}) {
        if (grid.normals[q].SquareNorm() == 0.0) continue;
        const double swing = normal.AngleTo(grid.normals[q]);
        const double apart = (grid.points[q] - grid.points[k]).Norm();
        if (!(swing * size > kDentSharpness * apart)) continue;
        if (!largest || swing > largest->swing) {
          const double u = (grid.paramsU[a] - grid.paramsU.front()) /
                           (grid.paramsU.back() - grid.paramsU.front());
          const double v = (grid.paramsV[b] - grid.paramsV.front()) /
                           (grid.paramsV.back() - grid.paramsV.front());
          largest = Dent{swing, u, v, std::asin(std::min(1.0, grid.sines[k]))};
        }
      }
    }
  }
  return largest;
}

// A pleat narrower than the even steps lies between two samples, and where it stands beside a
// border it is also out of the reach of the spans' grids, which add samples across the narrow
// spans and read the detours along the even iso lines there: a triangle on a rational quadratic
// support, made again in position, was answered with a pleat along its first side within a
// thousandth of the patch from it, its normal 73.6 degrees from the support's and turning 44.7
// between samples a 200th apart, where the samples of the fold measure on the side and a 32nd of
// the patch from it lie within 9 degrees of each other and 69 from the pleat. Where the Bernstein
// bound of Su x Sv does not prove the normal within `kPleatLean` of the samples at the corners of
// the cell that holds it, the piece it leaves unproven is cut in `kPieceCuts` each way, across the
// whole grid, and the grid is read again, `kPiecesMost` pieces and `kCutSamplesMost` samples a
// direction at most: a sound patch turns its normal steadily, a few degrees a cell across the
// deepest hole, and is read again only where it bends sharply, if anywhere.
constexpr double kPleatLean = QelPI / 4;
constexpr int kPieceCuts = 8;
constexpr std::size_t kPiecesMost = 256;
constexpr std::size_t kCutSamplesMost = 1024;

// From `Fill_PleatReadPastThePiecesListed` a patch that every reading passes with its list full
// is listed again, to `kPiecesListedMost` pieces, and those past the first `kPiecesMost` are read
// on grids that take a cut shared by several pieces once. The pieces of a sharp bend tile it, the
// cells of a column cut into the same ranges across, so that the 7168 pieces of a ridge beside a
// side take one grid of 161 by 4129 samples, and 65536 pieces of a fast turn of 80 degrees across
// 256 spans 4.2 million samples on 4 grids (0.5 s). A grid takes `kPackedGridSamplesMost` samples
// at most, the grids of one patch `kPackedPatchSamplesMost`; a patch whose pieces are not all
// listed, or would take more, is not proven, and is refused with those figures.
constexpr std::size_t kPiecesListedMost = 65536;
constexpr std::size_t kPackedGridSamplesMost = std::size_t{1} << 20;
constexpr std::size_t kPackedPatchSamplesMost = std::size_t{1} << 22;

// From `Fill_PleatPiecesReadOnSmallGridsWhereLargeTakeTooMany` pieces whose grids above would take
// more than `kPackedPatchSamplesMost` samples are packed again, in grids of at most
// `kSmallGridPieceGrids` times the samples of one piece's grid, and read so where that takes
// fewer. Pieces along a bend askew to the iso lines share no cut, so that a grid of k of them
// takes some 49 k^2 samples besides the even ones: the 2620 pieces past the first 256 of a sound
// crease of 60 degrees across the diagonal of a sheet of 64 by 64 spans take 5.3 million samples
// on 6 large grids and 1.0 million on 41 small ones (4 or 64 times a piece's grid read fewer of
// the generated creases than 16). Pieces that tile a bend along an iso line keep their large
// grids, which take a cut shared by a column of them once.
constexpr std::size_t kSmallGridPieceGrids = 16;

// The grids of a patch with `pieces`, where its normal may leave the samples of `even`, sampled
// too, each with as many pieces in turn as keep it within `kCutSamplesMost` samples a direction;
// none where there are none. Without `everyPiece` only the first grid, the pieces beyond it
// unread.
std::vector<NormalGrid> GridsWhereTheNormalMayLeaveItsSamples(
    const QelFrFNurbsBipar& patch, const NormalGrid& even, const std::vector<NormalPiece>& pieces,
    bool everyPiece) {
  std::vector<NormalGrid> grids;
  std::size_t next = 0;
  while (next < pieces.size()) {
    std::vector<double> paramsU = even.paramsU, paramsV = even.paramsV;
    const std::size_t first = next;
    for (; next < pieces.size(); ++next) {
      if (paramsU.size() + kPieceCuts > kCutSamplesMost ||
          paramsV.size() + kPieceCuts > kCutSamplesMost) {
        break;
      }
      const NormalPiece& piece = pieces[next];
      for (int s = 1; s < kPieceCuts; ++s) {
        paramsU.push_back(piece.ua + (piece.ub - piece.ua) * s / kPieceCuts);
        paramsV.push_back(piece.va + (piece.vb - piece.va) * s / kPieceCuts);
      }
    }
    for (std::vector<double>* params : {&paramsU, &paramsV}) {
      std::sort(params->begin(), params->end());
      params->erase(std::unique(params->begin(), params->end()), params->end());
    }
    grids.push_back(SampleNormalsAt(patch, std::move(paramsU), std::move(paramsV)));
    if (!everyPiece || next == first) break;
  }
  return grids;
}

// The parameters of the grids that read `pieces` past the first `kPiecesMost`: each the samples
// of `even` and the cuts of as many pieces in turn as keep it within `kPackedGridSamplesMost`
// samples, a cut that pieces share counted once, and the samples of them all.
struct PackedCutGrids {
  std::vector<std::pair<std::vector<double>, std::vector<double>>> params;
  std::size_t samples = 0;
};

PackedCutGrids PackCutGrids(const NormalGrid& even, std::span<const NormalPiece> pieces,
                            std::size_t gridMost) {
  PackedCutGrids packed;
  std::set<double> inU(even.paramsU.begin(), even.paramsU.end());
  std::set<double> inV(even.paramsV.begin(), even.paramsV.end());
  bool holdsPieces = false;
  const auto close = [&]() {
    packed.samples += inU.size() * inV.size();
    packed.params.emplace_back(std::vector<double>(inU.begin(), inU.end()),
                               std::vector<double>(inV.begin(), inV.end()));
    inU = std::set<double>(even.paramsU.begin(), even.paramsU.end());
    inV = std::set<double>(even.paramsV.begin(), even.paramsV.end());
    holdsPieces = false;
  };
  for (const NormalPiece& piece : pieces) {
    double cutsU[kPieceCuts - 1], cutsV[kPieceCuts - 1];
    std::size_t newU = 0, newV = 0;
    for (int s = 1; s < kPieceCuts; ++s) {
      cutsU[s - 1] = piece.ua + (piece.ub - piece.ua) * s / kPieceCuts;
      cutsV[s - 1] = piece.va + (piece.vb - piece.va) * s / kPieceCuts;
      newU += inU.count(cutsU[s - 1]) == 0 ? 1 : 0;
      newV += inV.count(cutsV[s - 1]) == 0 ? 1 : 0;
    }
    if (holdsPieces && (inU.size() + newU) * (inV.size() + newV) > gridMost) close();
    inU.insert(cutsU, cutsU + kPieceCuts - 1);
    inV.insert(cutsV, cutsV + kPieceCuts - 1);
    holdsPieces = true;
  }
  if (holdsPieces) close();
  return packed;
}

// What keeps the pieces of a patch from being read past the first `kPiecesMost`, as the text of a
// refusal, or nothing when they can all be read (on `packed`, which the list holds when it is
// read whole).
std::optional<std::string> PiecesLeftUnread(const std::vector<NormalPiece>& pieces,
                                            const PackedCutGrids& packed) {
  char text[320];
  if (pieces.size() > kPiecesListedMost) {
    std::snprintf(text, sizeof text,
                  " of the fill is not read for pleats: the bound of its normal leaves its samples "
                  "unproven over more than %zu pieces, the most that are listed:",
                  kPiecesListedMost);
    return text;
  }
  if (packed.samples > kPackedPatchSamplesMost) {
    std::snprintf(text, sizeof text,
                  " of the fill is not read for pleats: the bound of its normal leaves its samples "
                  "unproven over %zu pieces, whose cut grids take %zu samples, more than the %zu "
                  "that are read for a patch:",
                  pieces.size(), packed.samples, kPackedPatchSamplesMost);
    return text;
  }
  return std::nullopt;
}

// From `Fill_PleatPiecesPackedByColumnsOrRows` pieces whose small grids still take more than
// `kPackedPatchSamplesMost` samples are packed in small grids again, in the order of their ranges
// in u and then in the order of those in v, and read the cheapest way. The list walks the bound's
// cells depth first, so that the pieces of a bend askew to the iso lines follow it from cell to
// cell and a grid takes the cuts of many columns and rows once each; in the order of their columns
// the pieces of one column, which share their cuts in u, fill a grid together. A sound bend of 120
// degrees 0.02 wide across the diagonal of a sheet of 64 by 64 spans, 21130 pieces, took 4.21
// million samples on the small grids, just past what a patch reads, and takes 3.16 million so.

// The pieces past the first `kPiecesMost` and their grids, when the list holds more; with
// `smallWhereLarge` packed again in small grids where the large ones take more samples than a
// patch reads, and so kept where that takes fewer; with `byColumnsOrRows` packed in small grids by
// columns and by rows too where those still take more, and so kept where that takes fewer.
PackedCutGrids PackPiecesPastTheFirst(const NormalGrid& even,
                                      const std::vector<NormalPiece>& pieces, bool smallWhereLarge,
                                      bool byColumnsOrRows) {
  if (pieces.size() <= kPiecesMost || pieces.size() > kPiecesListedMost) return {};
  const std::span<const NormalPiece> past =
      std::span<const NormalPiece>(pieces).subspan(kPiecesMost);
  PackedCutGrids packed = PackCutGrids(even, past, kPackedGridSamplesMost);
  if (smallWhereLarge && packed.samples > kPackedPatchSamplesMost) {
    const std::size_t alone =
        (even.paramsU.size() + kPieceCuts - 1) * (even.paramsV.size() + kPieceCuts - 1);
    PackedCutGrids small = PackCutGrids(even, past, kSmallGridPieceGrids * alone);
    if (small.samples < packed.samples) packed = std::move(small);
    if (byColumnsOrRows && packed.samples > kPackedPatchSamplesMost) {
      std::vector<NormalPiece> ordered(past.begin(), past.end());
      for (const bool byColumns : {true, false}) {
        std::stable_sort(ordered.begin(), ordered.end(),
                         [byColumns](const NormalPiece& a, const NormalPiece& b) {
                           return byColumns ? std::tie(a.ua, a.ub) < std::tie(b.ua, b.ub)
                                            : std::tie(a.va, a.vb) < std::tie(b.va, b.vb);
                         });
        PackedCutGrids lined = PackCutGrids(even, ordered, kSmallGridPieceGrids * alone);
        if (lined.samples < packed.samples) packed = std::move(lined);
      }
    }
  }
  return packed;
}

// The grids of a patch that sample its knot spans in u, then in v, where they add samples to the
// even ones; a grid that would be the even grid again is left out.
std::vector<NormalGrid> SpanGrids(const QelFrFNurbsBipar& patch) {
  const auto spansAddSamples = [](const QelKnotVector& knots, double low, double high) {
    return static_cast<int>(SampleParameters(knots, low, high, true).size()) > kFoldSteps + 1;
  };
  double u0 = 0.0, u1 = 0.0, v0 = 0.0, v1 = 0.0;
  patch.GetLimitsU(u0, u1);
  patch.GetLimitsV(v0, v1);
  std::vector<NormalGrid> grids;
  if (spansAddSamples(*patch.GetKnotVectorU(), u0, u1)) {
    grids.push_back(SampleNormals(patch, true, false));
  }
  if (spansAddSamples(*patch.GetKnotVectorV(), v0, v1)) {
    grids.push_back(SampleNormals(patch, false, true));
  }
  return grids;
}

// The largest of what `find` finds on a patch's even grid and on those of its knot spans, by
// `key`, so that what lies within a span narrower than the even steps is seen too.
template <class Find, class Key>
auto LargestOnGrids(const NormalGrid& even, const std::vector<NormalGrid>& spans, const Find& find,
                    const Key& key) {
  auto largest = find(even);
  for (const NormalGrid& grid : spans) {
    const auto found = find(grid);
    if (found && (!largest || key(*found) > key(*largest))) largest = found;
  }
  return largest;
}

// The largest pleat of a patch on its even grid and on those of its knot spans.
std::optional<Detour> LargestPleat(const NormalGrid& even, const std::vector<NormalGrid>& spans) {
  return LargestOnGrids(
      even, spans, [](const NormalGrid& grid) { return LargestPleat(grid); },
      [](const Detour& pleat) { return pleat.detour; });
}

// The largest dent of a patch on its even grid and on those of its knot spans.
std::optional<Dent> LargestDent(const NormalGrid& even, const std::vector<NormalGrid>& spans) {
  return LargestOnGrids(
      even, spans, [](const NormalGrid& grid) { return LargestDent(grid); },
      [](const Dent& dent) { return dent.swing; });
}

// Raises 0x20017 "Fold" for patch `index` (from 0, named from 1), the text its name and then what
// `description` says of it.
[[noreturn]] void RaiseFold(int index, const std::string& description) {
  const std::string text = "Patch " + std::to_string(index + 1) + description;
  throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidInputContinuity, text.c_str(), "Fold",
                            index + 1);
}

// The readings that the innermost `FoldReadingsKept` of this thread keeps, or null.
thread_local QelFillSurfaceCx2::FoldReadingsKept::Readings* tFoldReadingsKept = nullptr;

// What the fold measure of a patch alone depends on: what it was asked (`asked`), the degrees,
// knot vectors and limits of both directions, the poles and the weights, byte for byte.
std::string FoldReadingKey(const QelFrFNurbsBipar& patch, int asked) {
  std::string key;
  const auto add = [&key](const void* data, std::size_t bytes) {
    key.append(static_cast<const char*>(data), bytes);
  };
  const int countU = patch.GetNumberOfCPsU(), countV = patch.GetNumberOfCPsV();
  const int head[4] = {asked, countU, countV, patch.IsRational() ? 1 : 0};
  add(head, sizeof head);
  for (const QelKnotVector* knots : {patch.GetKnotVectorU(), patch.GetKnotVectorV()}) {
    if (knots == nullptr) continue;  // no poles
    const int shape[3] = {knots->GetDegree(), knots->IsPeriodic() ? 1 : 0,
                          knots->GetNumberOfKnots()};
    add(shape, sizeof shape);
    add(knots->GetKnots(), sizeof(double) * shape[2]);
    add(knots->GetMultiplicities(), sizeof(int) * shape[2]);
  }
  double limits[4] = {};
  patch.GetLimitsU(limits[0], limits[1]);
  patch.GetLimitsV(limits[2], limits[3]);
  add(limits, sizeof limits);
  const std::size_t count = static_cast<std::size_t>(countU) * countV;
  const QelMathPoint* poles = patch.GetControlPoints();
  for (std::size_t k = 0; k < count; ++k) {
    const double xyz[3] = {poles[k].GetX(), poles[k].GetY(), poles[k].GetZ()};
    add(xyz, sizeof xyz);
  }
  if (patch.IsRational()) add(patch.GetWeights(), sizeof(double) * count);
  return key;
}

}  // namespace

// Whether the patch of a key folds alone, as `FindFold` measures it, for keys of at most a given
// number of bytes in all, the oldest given up first.
class QelFillSurfaceCx2::FoldReadingsKept::Readings {
 public:
  explicit Readings(std::size_t mostBytes) : _MostBytes(mostBytes) {}

  // The reading kept under `key`, or null.
  const bool* Find(const std::string& key) const {
    const auto kept = _FoldsAlone.find(key);
    return kept != _FoldsAlone.end() ? &kept->second : nullptr;
  }

  void Keep(std::string key, bool foldsAlone) {
    if (key.size() > _MostBytes) return;
    _Bytes += key.size();
    const auto kept = _FoldsAlone.emplace(std::move(key), foldsAlone).first;
    _Order.push_back(&kept->first);  // the map's nodes stay where they are as it grows
    while (_Bytes > _MostBytes) {
      const auto oldest = _FoldsAlone.find(*_Order.front());
      _Bytes -= oldest->first.size();
      _Order.pop_front();
      _FoldsAlone.erase(oldest);
    }
  }

  std::size_t Bytes() const { return _Bytes; }
  std::size_t Count() const { return _FoldsAlone.size(); }

 private:
  std::size_t _MostBytes;
  std::size_t _Bytes = 0;
  std::unordered_map<std::string, bool> _FoldsAlone;
  std::deque<const std::string*> _Order;  // the keys, oldest first
};

QelFillSurfaceCx2::FoldReadingsKept::FoldReadingsKept(std::size_t mostBytes)
    : _Readings(std::make_unique<Readings>(mostBytes)), _Outer(tFoldReadingsKept) {
  tFoldReadingsKept = _Readings.get();
}

QelFillSurfaceCx2::FoldReadingsKept::~FoldReadingsKept() { tFoldReadingsKept = _Outer; }

std::size_t QelFillSurfaceCx2::FoldReadingsKept::GetKeptBytes() const { return _Readings->Bytes(); }

std::size_t QelFillSurfaceCx2::FoldReadingsKept::GetNumberKept() const {
  return _Readings->Count();
}

int QelFillSurfaceCx2::FindFold(const std::vector<const QelFrFNurbsBipar*>& patches,
                                bool aroundCentre, short level, std::vector<bool>* leaning,
                                bool overEveryBorder, std::vector<bool>* folded) {
  const bool onSpans = level >= QelVyrVersionLevel_Fill_FoldsSampledOnKnotSpans;
  const bool bounded = level >= QelVyrVersionLevel_Fill_FoldBoundedOnBezierSpans;
  const bool pleats = level >= QelVyrVersionLevel_Fill_PleatRefused;
  const bool dents = level >= QelVyrVersionLevel_Fill_DentRefused;
  const bool readAgain = level >= QelVyrVersionLevel_Fill_PleatReadWhereTheNormalMayLeaveItsSamples;
  const bool everyPiece = level >= QelVyrVersionLevel_Fill_PleatReadOnEveryPieceLeftUnproven;
  const bool pastTheList = level >= QelVyrVersionLevel_Fill_PleatReadPastThePiecesListed;
  const bool smallGrids =
      level >= QelVyrVersionLevel_Fill_PleatPiecesReadOnSmallGridsWhereLargeTakeTooMany;
  const bool byColumnsOrRows = level >= QelVyrVersionLevel_Fill_PleatPiecesPackedByColumnsOrRows;
  const int n = static_cast<int>(patches.size());
  std::vector<NormalGrid> grids;
  grids.reserve(n);
  for (const QelFrFNurbsBipar* patch : patches)
    grids.push_back(SampleNormals(*patch, false, false));
  const auto leans = !overEveryBorder ? LeansOverASide
                     : level >= QelVyrVersionLevel_Fill_RemadePatchLeansOverNoSideBesideAnInnerCurve
                         ? LeansOverABorder
                         : LeansInsideOverABorder;
  // Whether patch i folds alone.
  const auto foldsAlone = [&](int i) {
    if (TurnsOver(grids[i], !aroundCentre)) return true;
    std::vector<NormalGrid> spans;
    if (onSpans) {
      spans = SpanGrids(*patches[i]);
      for (const NormalGrid& grid : spans) {
        if (TurnsOver(grid, !aroundCentre)) return true;
      }
    }
    // Samples see a fold no narrower than their steps; the bound sees every one between them.
    NormalBoundReading bound;
    if (bounded) {
      bound = ReadNormalBound(*patches[i], kFoldSteps, 8, kPleatLean, readAgain ? kPiecesMost : 0);
      if (!bound.staysNear) return true;
    }
    if (pleats && LargestPleat(grids[i], spans)) return true;
    if (dents && LargestDent(grids[i], spans)) return true;
    if (readAgain) {
      for (const NormalGrid& cut :
           GridsWhereTheNormalMayLeaveItsSamples(*patches[i], grids[i], bound.pieces, everyPiece)) {
        if (TurnsOver(cut, !aroundCentre) || LargestPleat(cut, true)) return true;
      }
    }
    // Only a patch that every reading above passes with its list full is listed on.
    if (pastTheList && bound.pieces.size() == kPiecesMost) {
      const std::vector<NormalPiece> pieces = PiecesWhereTheNormalMayLeaveItsSamples(
          *patches[i], kFoldSteps, kPleatLean, 4, kPiecesListedMost + 1);
      PackedCutGrids packed = PackPiecesPastTheFirst(grids[i], pieces, smallGrids, byColumnsOrRows);
      if (PiecesLeftUnread(pieces, packed)) return true;
      for (auto& [paramsU, paramsV] : packed.params) {
        const NormalGrid cut = SampleNormalsAt(*patches[i], std::move(paramsU), std::move(paramsV));
        if (TurnsOver(cut, !aroundCentre) || LargestPleat(cut, true)) return true;
      }
    }
    return false;
  };
  // What the measure of a patch alone was asked: every reading that the level turns on.
  const int asked = (aroundCentre ? 1 : 0) | (onSpans ? 2 : 0) | (bounded ? 4 : 0) |
                    (pleats ? 8 : 0) | (dents ? 16 : 0) | (readAgain ? 32 : 0) |
                    (everyPiece ? 64 : 0) | (pastTheList ? 128 : 0) | (smallGrids ? 256 : 0) |
                    (byColumnsOrRows ? 512 : 0);
  // Whether patch i folds, alone or against the next one across their inner curve.
  const auto folds = [&](int i) {
    bool alone = false;
    if (tFoldReadingsKept == nullptr) {
      alone = foldsAlone(i);
    } else {
      std::string key = FoldReadingKey(*patches[i], asked);
      if (const bool* kept = tFoldReadingsKept->Find(key)) {
        alone = *kept;
      } else {
        alone = foldsAlone(i);
        tFoldReadingsKept->Keep(std::move(key), alone);
      }
    }
    return alone || (aroundCentre && TurnsOverAcross(grids[i], grids[(i + 1) % n]));
  };
  if (leaning != nullptr) leaning->assign(n, false);
  if (folded != nullptr) folded->assign(n, false);
  int first = -1;
  for (int i = 0; i < n; ++i) {
    if (leaning != nullptr) (*leaning)[i] = leans(grids[i]);
    if (!folds(i)) continue;
    if (first < 0) first = i;
    if (folded == nullptr) break;
    (*folded)[i] = true;
  }
  return first;
}

bool QelFillSurfaceCx2::KeepsItsSense(const QelFrFNurbsBipar& patch) {
  constexpr int kDenseSteps = 96;
  const NormalGrid grid = SampleNormals(patch, false, false, kDenseSteps);
  const QelMathVector& middle = grid.At(kDenseSteps / 2, kDenseSteps / 2);
  for (int a = 0; a <= kDenseSteps; ++a) {
    for (int b = 0; b <= kDenseSteps; ++b) {
      const QelMathVector& normal = grid.At(a, b);
      if (Opposed(normal, middle)) return false;
      if (a < kDenseSteps && Opposed(normal, grid.At(a + 1, b))) return false;
      if (b < kDenseSteps && Opposed(normal, grid.At(a, b + 1))) return false;
    }
  }
  return true;
}

void QelFillSurfaceCx2::CheckFolds(const std::vector<const QelFrFNurbsBipar*>& patches,
                                   bool aroundCentre, std::optional<int> measured) const {
  const short level = Level();
  const int fold = measured ? *measured : FindFold(patches, aroundCentre, level);
  // A patch that folds by the measure without dents (or pleats) too turns over, whatever else it
  // does.
  if (fold >= 0 && level >= QelVyrVersionLevel_Fill_DentRefused &&
      FindFold(patches, aroundCentre, QelVyrVersionLevel_Fill_DentRefused - 1) != fold) {
    RaiseIfDented(*patches[fold], fold);
  }
  if (fold >= 0 && level >= QelVyrVersionLevel_Fill_PleatRefused &&
      FindFold(patches, aroundCentre, QelVyrVersionLevel_Fill_PleatRefused - 1) != fold) {
    RaiseIfPleated(*patches[fold], fold, level);
  }
  if (fold >= 0) {
    RaiseFold(fold,
              std::string(" of the fill turns over: its normal points back between "
                          "neighbouring samples, or away from the sides it spans") +
                  (aroundCentre ? ", or against the next patch's across their inner curve:" : ":"));
  }
  if (aroundCentre && level >= QelVyrVersionLevel_Fill_InnerCurvesMeasured) {
    CheckInnerCurves(patches);
  }
}

void QelFillSurfaceCx2::RaiseIfDented(const QelFrFNurbsBipar& patch, int index) {
  const std::optional<Dent> dent =
      LargestDent(SampleNormals(patch, false, false), SpanGrids(patch));
  if (!dent) return;
  const double degrees = 180.0 / QelPI;
  char figures[320];
  std::snprintf(figures, sizeof figures,
                " of the fill dents: at (%.3f, %.3f) of its parameter ranges its iso lines lie "
                "%.2f degrees apart and its normal turns %.1f degrees from a neighbouring "
                "sample's:",
                dent->u, dent->v, dent->between * degrees, dent->swing * degrees);
  RaiseFold(index, figures);
}

void QelFillSurfaceCx2::RaiseIfPleated(const QelFrFNurbsBipar& patch, int index, short level) {
  const NormalGrid even = SampleNormals(patch, false, false);
  std::optional<Detour> pleat = LargestPleat(even, SpanGrids(patch));
  if (!pleat && level >= QelVyrVersionLevel_Fill_PleatReadWhereTheNormalMayLeaveItsSamples) {
    const std::vector<NormalPiece> first =
        PiecesWhereTheNormalMayLeaveItsSamples(patch, kFoldSteps, kPleatLean, 4, kPiecesMost);
    const auto keepLargest = [&pleat](const NormalGrid& cut) {
      const std::optional<Detour> found = LargestPleat(cut, true);
      if (found && (!pleat || found->detour > pleat->detour)) pleat = found;
    };
    for (const NormalGrid& cut : GridsWhereTheNormalMayLeaveItsSamples(
             patch, even, first,
             level >= QelVyrVersionLevel_Fill_PleatReadOnEveryPieceLeftUnproven)) {
      keepLargest(cut);
    }
    if (!pleat && level >= QelVyrVersionLevel_Fill_PleatReadPastThePiecesListed &&
        first.size() == kPiecesMost) {
      const std::vector<NormalPiece> pieces = PiecesWhereTheNormalMayLeaveItsSamples(
          patch, kFoldSteps, kPleatLean, 4, kPiecesListedMost + 1);
      PackedCutGrids packed = PackPiecesPastTheFirst(
          even, pieces,
          level >= QelVyrVersionLevel_Fill_PleatPiecesReadOnSmallGridsWhereLargeTakeTooMany,
          level >= QelVyrVersionLevel_Fill_PleatPiecesPackedByColumnsOrRows);
      if (const std::optional<std::string> unread = PiecesLeftUnread(pieces, packed)) {
        RaiseFold(index, *unread);
      }
      for (auto& [paramsU, paramsV] : packed.params) {
        keepLargest(SampleNormalsAt(patch, std::move(paramsU), std::move(paramsV)));
      }
    }
  }
  if (!pleat) return;
  const double degrees = 180.0 / QelPI;
  char figures[320];
  std::snprintf(figures, sizeof figures,
                " of the fill pleats: at (%.3f, %.3f) of its parameter ranges its normal leans "
                "%.1f and %.1f degrees from the normals an eighth of the patch away on its iso "
                "line in %c, which lie %.1f degrees apart, a detour of %.1f degrees:",
                pleat->u, pleat->v, pleat->fromStart * degrees, pleat->fromEnd * degrees,
                pleat->alongV ? 'v' : 'u', pleat->between * degrees, pleat->detour * degrees);
  RaiseFold(index, figures);
}

}  // namespace galvorn
