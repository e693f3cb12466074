#include "platform/analysis/measure/surface_bending.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/differential_geometry.h"
#include "galvorn/platform/spline/kernels.h"
#include "platform/analysis/search/roots.h"
#include "platform/analysis/search/surface_tree.h"

namespace galvorn::analysis {
namespace {

/// The share of the range left out beside a collapsed side.
constexpr double kCollapsedStrip = 1e-3;
/// Samples along a side to tell whether it collapses.
constexpr int kSideSamples = 17;
/// The most patches that the Bernstein test may examine; beyond it the doubt is a twist.
constexpr int kPatchBudget = 1 << 15;
/// Samples per span, and at least this many per direction, for kinds without Bezier forms.
constexpr int kBendingSamplesPerSpan = 8;
constexpr int kLeastSamples = 33;
/// A normal this small beside |Su| |Sv| is null.
constexpr double kNullNormalRatio = 1e-12;
/// Curvature samples per direction on a regular patch, and refinement steps.
constexpr int kCurvatureGrid = 5;
constexpr int kRefinedSamples = 4;
constexpr int kBendingRefinementSteps = 60;
/// Sampling by share: the curvature steps across the whole domain in each direction, which each
/// patch shares by its length, with at least the steps of the fixed grid.
constexpr int kShareSteps = 32;
/// A climb ends once its step falls below this share of its patch, or after this many rounds.
constexpr double kClimbEnd = 1e-7;
constexpr int kClimbRounds = 100;

// ---------------------------------------------------------------------------------------------
// Bernstein polynomials in two variables, with coefficients of any width.

struct Bernstein2 {
  int degreeU = 0;
  int degreeV = 0;
  int width = 1;
  std::vector<double> c;  ///< (i, j) at (i (degreeV + 1) + j) width

  Bernstein2() = default;
  Bernstein2(int du, int dv, int w)
      : degreeU(du), degreeV(dv), width(w), c(static_cast<std::size_t>((du + 1) * (dv + 1) * w)) {}
  double& At(int i, int j, int k = 0) { return c[((i * (degreeV + 1)) + j) * width + k]; }
  double At(int i, int j, int k = 0) const { return c[((i * (degreeV + 1)) + j) * width + k]; }
};

/// Component k of a patch's homogeneous poles: w x, w y, w z, w.
Bernstein2 Component(const BezierPatch& patch, int k) {
  Bernstein2 out(patch.degreeU, patch.degreeV, 1);
  for (int i = 0; i <= patch.degreeU; ++i) {
    for (int j = 0; j <= patch.degreeV; ++j) out.At(i, j) = patch.Pole(i, j)[k];
  }
  return out;
}

Bernstein2 BernsteinDerivative(const Bernstein2& f, bool alongU) {
  const int n = alongU ? f.degreeU : f.degreeV;
  Bernstein2 out(f.degreeU - (alongU ? 1 : 0), f.degreeV - (alongU ? 0 : 1), 1);
  for (int i = 0; i <= out.degreeU; ++i) {
    for (int j = 0; j <= out.degreeV; ++j) {
      out.At(i, j) = n * (alongU ? f.At(i + 1, j) - f.At(i, j) : f.At(i, j + 1) - f.At(i, j));
    }
  }
  return out;
}

/// The product, by c(k) = sum C(m, i) C(n, k - i) a(i) b(k - i) / C(m + n, k) in each variable.
Bernstein2 Product(const Bernstein2& a, const Bernstein2& b) {
  Bernstein2 out(a.degreeU + b.degreeU, a.degreeV + b.degreeV, 1);
  const double* au = Binomials(a.degreeU);
  const double* av = Binomials(a.degreeV);
  const double* bu = Binomials(b.degreeU);
  const double* bv = Binomials(b.degreeV);
  for (int i = 0; i <= a.degreeU; ++i) {
    for (int j = 0; j <= a.degreeV; ++j) {
      const double x = a.At(i, j) * au[i] * av[j];
      if (x == 0) continue;
      for (int k = 0; k <= b.degreeU; ++k) {
        for (int l = 0; l <= b.degreeV; ++l) out.At(i + k, j + l) += x * b.At(k, l) * bu[k] * bv[l];
      }
    }
  }
  const double* ou = InverseBinomials(out.degreeU);
  const double* ov = InverseBinomials(out.degreeV);
  for (int i = 0; i <= out.degreeU; ++i) {
    for (int j = 0; j <= out.degreeV; ++j) out.At(i, j) *= ou[i] * ov[j];
  }
  return out;
}

/// a - b, or a + b, of equal degrees.
Bernstein2 Combine(Bernstein2 a, const Bernstein2& b, double sign) {
  for (std::size_t i = 0; i < a.c.size(); ++i) a.c[i] += sign * b.c[i];
  return a;
}

using Vector3 = std::array<Bernstein2, 3>;

Vector3 CrossProduct(const Vector3& a, const Vector3& b) {
  return {Combine(Product(a[1], b[2]), Product(a[2], b[1]), -1),
          Combine(Product(a[2], b[0]), Product(a[0], b[2]), -1),
          Combine(Product(a[0], b[1]), Product(a[1], b[0]), -1)};
}

Vector3 Scaled(const Bernstein2& w, const Vector3& v) {
  return {Product(w, v[0]), Product(w, v[1]), Product(w, v[2])};
}

/// The three components interleaved into one polynomial of width 3.
Bernstein2 Interleave(const Vector3& v) {
  Bernstein2 out(v[0].degreeU, v[0].degreeV, 3);
  for (std::size_t i = 0; i < v[0].c.size(); ++i) {
    for (int k = 0; k < 3; ++k) out.c[3 * i + k] = v[k].c[i];
  }
  return out;
}

/// The numerator of Su x Sv. With S = X / w it is w Xu x Xv - wv Xu x X - wu X x Xv, which
/// differs from Su x Sv by the positive factor w^3.
Bernstein2 NormalNumerator(const BezierPatch& patch) {
  const Vector3 x = {Component(patch, 0), Component(patch, 1), Component(patch, 2)};
  const Vector3 xu = {BernsteinDerivative(x[0], true), BernsteinDerivative(x[1], true),
                      BernsteinDerivative(x[2], true)};
  const Vector3 xv = {BernsteinDerivative(x[0], false), BernsteinDerivative(x[1], false),
                      BernsteinDerivative(x[2], false)};
  if (!patch.rational) return Interleave(CrossProduct(xu, xv));
  const Bernstein2 w = Component(patch, 3);
  const Vector3 first = Scaled(w, CrossProduct(xu, xv));
  const Vector3 second = Scaled(BernsteinDerivative(w, false), CrossProduct(xu, x));
  const Vector3 third = Scaled(BernsteinDerivative(w, true), CrossProduct(x, xv));
  Vector3 sum;
  for (int k = 0; k < 3; ++k) sum[k] = Combine(Combine(first[k], second[k], -1), third[k], -1);
  return Interleave(sum);
}

void HalveBernstein(const Bernstein2& f, bool alongU, Bernstein2& low, Bernstein2& high) {
  low = high = Bernstein2(f.degreeU, f.degreeV, f.width);
  const int rowWidth = f.width * (f.degreeV + 1);
  if (alongU) {
    QelSplitBezier(f.degreeU, f.c.data(), rowWidth, 0.5, low.c.data(), high.c.data());
    return;
  }
  for (int i = 0; i <= f.degreeU; ++i) {
    QelSplitBezier(f.degreeV, f.c.data() + i * rowWidth, f.width, 0.5, low.c.data() + i * rowWidth,
                   high.c.data() + i * rowWidth);
  }
}

/// Whether every coefficient lies strictly on one side of a plane through the origin. The
/// candidate normals of that plane are the mean of the unit coefficients and the corner values.
bool InOpenHalfSpace(const Bernstein2& numerator) {
  const int count = static_cast<int>(numerator.c.size()) / 3;
  const auto coefficient = [&](int i) { return QelMathVector(numerator.c.data() + 3 * i); };
  QelMathVector mean;
  for (int i = 0; i < count; ++i) {
    QelMathVector unit = coefficient(i);
    if (unit.NormalizeOrZero() == 0) return false;
    mean += unit;
  }
  const int last = numerator.degreeV;
  const std::array<QelMathVector, 5> candidates = {mean, coefficient(0), coefficient(last),
                                                   coefficient(count - 1 - last),
                                                   coefficient(count - 1)};
  for (const QelMathVector& direction : candidates) {
    bool all = true;
    for (int i = 0; i < count && all; ++i) all = coefficient(i).Dot(direction) > 0;
    if (all) return true;
  }
  return false;
}

/// How far the net of a patch runs along u and along v: the longest polygon of its columns and of
/// its rows. Not the distance between the end poles, which is nil when a patch closes on itself,
/// as a whole circle in one rational piece does, and would never let it be halved that way.
std::pair<double, double> NetExtents(const BezierPatch& patch) {
  double alongU = 0, alongV = 0;
  for (int j = 0; j <= patch.degreeV; ++j) {
    double length = 0;
    for (int i = 1; i <= patch.degreeU; ++i) {
      length += patch.Point(i, j).DistanceTo(patch.Point(i - 1, j));
    }
    alongU = std::max(alongU, length);
  }
  for (int i = 0; i <= patch.degreeU; ++i) {
    double length = 0;
    for (int j = 1; j <= patch.degreeV; ++j) {
      length += patch.Point(i, j).DistanceTo(patch.Point(i, j - 1));
    }
    alongV = std::max(alongV, length);
  }
  return {alongU, alongV};
}

// ---------------------------------------------------------------------------------------------
// The scan.

struct BendSample;

struct BendingScan {
  const QelSurface& surface;
  const BendingOptions& options;
  UVBox domain;  ///< what is scanned: the domain without its collapsed sides
  BendingReport report;
  std::vector<UVBox> regular;  ///< patches where the normal is known not to vanish
  bool stopped = false;

  void Singular() { report.singular = stopped = true; }

  void ScanBezierPatches();
  void ScanSampledNormals();
  void MeasureCurvaturesOnFixedGrids();
  void MeasureCurvaturesByShare();
  /// Samples one patch by its share and adds its local extremes; false once a bend passes
  /// `stopAbove`.
  bool SampleByShare(int index, std::vector<BendSample>& towards, std::vector<BendSample>& away);

  // The bends of the samples of one patch, kept between patches.
  std::vector<double> towardsValues;
  std::vector<double> awayValues;
};

/// A patch of the Bernstein test: its domain, its poles and its normal numerator.
struct PatchWork {
  UVBox cell;
  std::vector<double> poles;
  int degreeU, degreeV;
  bool rational;
  Bernstein2 numerator;

  BezierPatch Patch() const { return {degreeU, degreeV, rational, poles.data()}; }
};

void BendingScan::ScanBezierPatches() {
  const SurfaceTree tree(surface, domain, PieceShape::kAnyBezier);
  std::vector<PatchWork> stack;
  // Normals at the middles of the sides, seen from each piece, to catch a fold along a knot line.
  std::map<std::pair<double, double>, QelMathVector> sideNormals;
  int budget = kPatchBudget;
  for (const SurfacePiece& piece : tree.Pieces()) {
    for (const UV& side : {piece.domain.At(0, 0.5), piece.domain.At(1, 0.5),
                           piece.domain.At(0.5, 0), piece.domain.At(0.5, 1)}) {
      const SurfaceJet jet = tree.Eval(piece, side, 1);
      const QelMathVector normal = jet.du.Cross(jet.dv);
      const auto [seen, added] = sideNormals.try_emplace({side.u, side.v}, normal);
      if (!added && seen->second.Dot(normal) < 0) return Singular();
    }
    const BezierPatch patch = tree.Bezier(piece);
    stack.push_back({piece.domain,
                     {patch.poles, patch.poles + kPoleWidth * patch.PoleCount()},
                     patch.degreeU,
                     patch.degreeV,
                     patch.rational,
                     NormalNumerator(patch)});
    while (!stack.empty()) {
      PatchWork work = std::move(stack.back());
      stack.pop_back();
      if (InOpenHalfSpace(work.numerator)) {
        regular.push_back(work.cell);
        continue;
      }
      const BezierPatch current = work.Patch();
      if (current.Box().GetDiagonal() < options.resolution || --budget < 0) return Singular();
      const auto [extentU, extentV] = NetExtents(current);
      const bool alongU = extentU >= extentV;
      PatchWork low = work, high = work;
      current.Halve(alongU, low.poles.data(), high.poles.data());
      HalveBernstein(work.numerator, alongU, low.numerator, high.numerator);
      const std::array<UVBox, 2> halves = work.cell.Halves(alongU);
      low.cell = halves[0];
      high.cell = halves[1];
      stack.push_back(std::move(high));
      stack.push_back(std::move(low));
    }
  }
}

/// The sample values along one direction: at least `kBendingSamplesPerSpan` a span, `kLeastSamples`
/// in all.
std::vector<double> SampleValues(const std::vector<double>& breaks) {
  const int spans = static_cast<int>(breaks.size()) - 1;
  const int perSpan = std::max(kBendingSamplesPerSpan, (kLeastSamples - 1 + spans - 1) / spans);
  std::vector<double> values;
  for (int s = 0; s < spans; ++s) {
    for (int k = 0; k < perSpan; ++k) {
      values.push_back(AtRatio(breaks[s], breaks[s + 1], static_cast<double>(k) / perSpan));
    }
  }
  values.push_back(breaks.back());
  return values;
}

/// The sample values along one direction by share: the count of `SampleValues` for even spans,
/// shared among the spans by length, with at least `kBendingSamplesPerSpan` a span.
std::vector<double> SampleValuesByShare(const std::vector<double>& breaks) {
  const int spans = static_cast<int>(breaks.size()) - 1;
  const double range = breaks.back() - breaks.front();
  const int budget = std::max(kBendingSamplesPerSpan * spans, kLeastSamples - 1);
  std::vector<double> values;
  for (int s = 0; s < spans; ++s) {
    const double share = range > 0 ? budget * ((breaks[s + 1] - breaks[s]) / range) : 0;
    const int count = std::max(kBendingSamplesPerSpan,
                               static_cast<int>(std::ceil(std::min(share, 1.0 * budget))));
    for (int k = 0; k < count; ++k) {
      values.push_back(AtRatio(breaks[s], breaks[s + 1], static_cast<double>(k) / count));
    }
  }
  values.push_back(breaks.back());
  return values;
}

void BendingScan::ScanSampledNormals() {
  const SurfaceBreaks breaks(surface, domain);
  const auto sampleValues = options.samplesByShare ? SampleValuesByShare : SampleValues;
  const std::vector<double> us = sampleValues(breaks.u), vs = sampleValues(breaks.v);
  const int countU = static_cast<int>(us.size()), countV = static_cast<int>(vs.size());
  std::vector<QelMathVector> normals(static_cast<std::size_t>(countU) * countV);
  for (int i = 0; i < countU; ++i) {
    for (int j = 0; j < countV; ++j) {
      const SurfaceJet jet = EvalSurface(surface, domain, {us[i], vs[j]}, 1);
      QelMathVector normal = jet.du.Cross(jet.dv);
      if (!(normal.Norm() > kNullNormalRatio * jet.du.Norm() * jet.dv.Norm())) return Singular();
      normal.Normalize();
      normals[i * countV + j] = normal;
      if (i > 0 && normals[(i - 1) * countV + j].Dot(normal) <= 0) return Singular();
      if (j > 0 && normals[i * countV + j - 1].Dot(normal) <= 0) return Singular();
      if (i > 0 && j > 0 && !options.samplesByShare) {
        regular.push_back({{us[i - 1], us[i]}, {vs[j - 1], vs[j]}});
      }
    }
  }
  // By share, the curvatures are sampled span by span, as the patches of a NURBS are.
  if (!options.samplesByShare) return;
  for (std::size_t s = 1; s < breaks.u.size(); ++s) {
    for (std::size_t t = 1; t < breaks.v.size(); ++t) {
      regular.push_back({{breaks.u[s - 1], breaks.u[s]}, {breaks.v[t - 1], breaks.v[t]}});
    }
  }
}

/// The two signed bends at a place: k1 towards the normal, -k2 away from it.
struct Bends {
  double towards = 0;
  double away = 0;
};

Bends BendsAt(const QelSurface& surface, const UVBox& cell, const UV& at) {
  const SurfaceJet jet = EvalSurface(surface, cell, at, 2);
  double largest, smallest;
  if (PrincipalCurvatures(jet.du, jet.dv, jet.duu, jet.duv, jet.dvv, largest, smallest) !=
      QelMathOK) {
    return {};
  }
  return {std::max(largest, 0.0), std::max(-smallest, 0.0)};
}

/// A sample of the largest bend of one side. The steps are those of the samples around it.
struct BendSample {
  double value;
  int cell;
  UV at;
  double stepU = 0;
  double stepV = 0;
};

/// Climbs from a sample by a compass search within its cell, halving the step when nothing
/// rises.
double RefineInCell(const QelSurface& surface, const UVBox& cell, UV at, double value,
                    double Bends::*side) {
  double stepU = cell.u.GetLength() / (2 * (kCurvatureGrid - 1));
  double stepV = cell.v.GetLength() / (2 * (kCurvatureGrid - 1));
  for (int step = 0; step < kBendingRefinementSteps; ++step) {
    bool rose = false;
    for (const auto& [du, dv] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      const UV next = cell.Clamp({at.u + du * stepU, at.v + dv * stepV});
      const double trial = BendsAt(surface, cell, next).*side;
      if (trial > value) {
        value = trial;
        at = next;
        rose = true;
      }
    }
    if (!rose) {
      stepU /= 2;
      stepV /= 2;
    }
  }
  return value;
}

void BendingScan::MeasureCurvaturesOnFixedGrids() {
  std::vector<BendSample> towards, away;
  for (int c = 0; c < static_cast<int>(regular.size()); ++c) {
    const UVBox& cell = regular[c];
    for (int i = 0; i < kCurvatureGrid; ++i) {
      for (int j = 0; j < kCurvatureGrid; ++j) {
        const UV at = cell.At(i / (kCurvatureGrid - 1.0), j / (kCurvatureGrid - 1.0));
        const Bends bends = BendsAt(surface, cell, at);
        if (bends.towards > 0) towards.push_back({bends.towards, c, at});
        if (bends.away > 0) away.push_back({bends.away, c, at});
        if (std::max(bends.towards, bends.away) > options.stopAbove) {
          report.towardsNormal = std::max(report.towardsNormal, bends.towards);
          report.awayFromNormal = std::max(report.awayFromNormal, bends.away);
          stopped = true;
          return;
        }
      }
    }
  }
  const auto best = [&](std::vector<BendSample>& samples, double Bends::*side) {
    const auto higher = [](const BendSample& a, const BendSample& b) { return a.value > b.value; };
    const std::size_t kept = std::min<std::size_t>(samples.size(), kRefinedSamples);
    std::partial_sort(samples.begin(), samples.begin() + kept, samples.end(), higher);
    double value = 0;
    for (std::size_t k = 0; k < kept; ++k) {
      const BendSample& sample = samples[k];
      value = std::max(value,
                       RefineInCell(surface, regular[sample.cell], sample.at, sample.value, side));
    }
    return value;
  };
  report.towardsNormal = best(towards, &Bends::towards);
  report.awayFromNormal = best(away, &Bends::away);
}

/// The steps of a patch along one direction: its share of `kShareSteps` across the domain,
/// rounded up, and at least those of the fixed grid.
int ShareSteps(double patchLength, double domainLength) {
  const double share = domainLength > 0 ? kShareSteps * (patchLength / domainLength) : 0;
  return std::max(kCurvatureGrid - 1,
                  static_cast<int>(std::ceil(std::min(share, 1.0 * kShareSteps))));
}

/// Climbs from a local extreme by a compass search within its patch. The step starts at half the
/// sample step, halves when nothing rises and doubles back towards its start when something does,
/// so that the climb follows a ridge at the pace of the samples. The patch, not the neighbouring
/// samples, bounds it: a ridge may lead from the extreme of a coarse row of samples to a peak
/// between other rows.
double ClimbFromExtreme(const QelSurface& surface, const UVBox& cell, const BendSample& sample,
                        double Bends::*side) {
  const double startU = sample.stepU / 2, startV = sample.stepV / 2;
  const double endU = kClimbEnd * cell.u.GetLength(), endV = kClimbEnd * cell.v.GetLength();
  double stepU = startU, stepV = startV;
  UV at = sample.at;
  double value = sample.value;
  for (int round = 0; round < kClimbRounds && (stepU > endU || stepV > endV); ++round) {
    bool rose = false;
    for (const auto& [du, dv] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      const UV next = cell.Clamp({at.u + du * stepU, at.v + dv * stepV});
      const double trial = BendsAt(surface, cell, next).*side;
      if (trial > value) {
        value = trial;
        at = next;
        rose = true;
      }
    }
    if (!rose) {
      stepU /= 2;
      stepV /= 2;
    } else if (stepU < startU) {
      stepU *= 2;
      stepV *= 2;
    }
  }
  return value;
}

/// Whether sample (i, j) of a grid of (countU x countV) values is a local extreme: no neighbour
/// is higher and one is lower, so that a plateau gives none.
bool IsLocalExtreme(const std::vector<double>& values, int countU, int countV, int i, int j) {
  const double value = values[i * countV + j];
  bool lower = false;
  for (int a = std::max(0, i - 1); a <= std::min(countU - 1, i + 1); ++a) {
    for (int b = std::max(0, j - 1); b <= std::min(countV - 1, j + 1); ++b) {
      const double neighbour = values[a * countV + b];
      if (neighbour > value) return false;
      lower = lower || neighbour < value;
    }
  }
  return lower;
}

bool BendingScan::SampleByShare(int index, std::vector<BendSample>& towards,
                                std::vector<BendSample>& away) {
  const UVBox& cell = regular[index];
  const int stepsU = ShareSteps(cell.u.GetLength(), domain.u.GetLength());
  const int stepsV = ShareSteps(cell.v.GetLength(), domain.v.GetLength());
  const int countU = stepsU + 1, countV = stepsV + 1;
  towardsValues.resize(static_cast<std::size_t>(countU) * countV);
  awayValues.resize(towardsValues.size());
  for (int i = 0; i < countU; ++i) {
    for (int j = 0; j < countV; ++j) {
      const Bends bends = BendsAt(surface, cell, cell.At(1.0 * i / stepsU, 1.0 * j / stepsV));
      towardsValues[i * countV + j] = bends.towards;
      awayValues[i * countV + j] = bends.away;
      report.towardsNormal = std::max(report.towardsNormal, bends.towards);
      report.awayFromNormal = std::max(report.awayFromNormal, bends.away);
      if (std::max(bends.towards, bends.away) > options.stopAbove) return false;
    }
  }
  const double stepU = cell.u.GetLength() / stepsU, stepV = cell.v.GetLength() / stepsV;
  for (int i = 0; i < countU; ++i) {
    for (int j = 0; j < countV; ++j) {
      const UV at = cell.At(1.0 * i / stepsU, 1.0 * j / stepsV);
      if (towardsValues[i * countV + j] > 0 &&
          IsLocalExtreme(towardsValues, countU, countV, i, j)) {
        towards.push_back({towardsValues[i * countV + j], index, at, stepU, stepV});
      }
      if (awayValues[i * countV + j] > 0 && IsLocalExtreme(awayValues, countU, countV, i, j)) {
        away.push_back({awayValues[i * countV + j], index, at, stepU, stepV});
      }
    }
  }
  return true;
}

void BendingScan::MeasureCurvaturesByShare() {
  std::vector<BendSample> towards, away;
  for (int index = 0; index < static_cast<int>(regular.size()); ++index) {
    if (!SampleByShare(index, towards, away)) {
      stopped = true;
      return;
    }
  }
  for (const BendSample& sample : towards) {
    report.towardsNormal =
        std::max(report.towardsNormal,
                 ClimbFromExtreme(surface, regular[sample.cell], sample, &Bends::towards));
  }
  for (const BendSample& sample : away) {
    report.awayFromNormal =
        std::max(report.awayFromNormal,
                 ClimbFromExtreme(surface, regular[sample.cell], sample, &Bends::away));
  }
}

/// Whether the side of the domain at that ratio of u (or of v) has no length in space.
bool IsCollapsed(const QelSurface& surface, const UVBox& domain, bool uSide, double ratio,
                 double resolution) {
  double length = 0;
  QelMathPoint previous;
  for (int k = 0; k < kSideSamples; ++k) {
    const double along = static_cast<double>(k) / (kSideSamples - 1);
    const UV at = uSide ? domain.At(ratio, along) : domain.At(along, ratio);
    const QelMathPoint point = EvalSurface(surface, domain, at, 0).point;
    if (k > 0) length += point.DistanceTo(previous);
    previous = point;
  }
  return length < resolution;
}

}  // namespace

UVBox TrimCollapsedSides(const QelSurface& surface, const UVBox& domain, double resolution) {
  const double stripU = kCollapsedStrip * domain.u.GetLength();
  const double stripV = kCollapsedStrip * domain.v.GetLength();
  UVBox trimmed = domain;
  const auto collapsed = [&](bool uSide, double ratio) {
    return IsCollapsed(surface, domain, uSide, ratio, resolution);
  };
  trimmed.u.Set(domain.u.GetStart() + (collapsed(true, 0) ? stripU : 0),
                domain.u.GetEnd() - (collapsed(true, 1) ? stripU : 0));
  trimmed.v.Set(domain.v.GetStart() + (collapsed(false, 0) ? stripV : 0),
                domain.v.GetEnd() - (collapsed(false, 1) ? stripV : 0));
  return trimmed;
}

BendingReport MeasureBending(const QelSurface& surface, const UVBox& domain,
                             const BendingOptions& options) {
  const UVBox trimmed = TrimCollapsedSides(surface, domain, options.resolution);
  BendingScan scan{surface, options, trimmed, {}, {}, false, {}, {}};
  const auto* nurbs = QelCast<QelNurbsSurface>(surface.GetBasicSurface());
  const auto suits = [](const QelKnotVector* knots) {
    return knots->GetDegree() >= 1 && knots->GetDegree() <= kMaxPatchDegree;
  };
  const bool hasBezierForms =
      nurbs && suits(nurbs->GetKnotVectorU()) && suits(nurbs->GetKnotVectorV());
  if (hasBezierForms) {
    scan.ScanBezierPatches();
  } else {
    scan.ScanSampledNormals();
  }
  if (!scan.stopped && options.measureCurvature) {
    if (options.samplesByShare) {
      scan.MeasureCurvaturesByShare();
    } else {
      scan.MeasureCurvaturesOnFixedGrids();
    }
  }
  return scan.report;
}

}  // namespace galvorn::analysis
