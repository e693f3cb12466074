#include "galvorn/platform/analysis/surface_to_canonic.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/transformation_2d.h"
#include "galvorn/platform/numerics/matrix/symmetric_matrix.h"
#include "platform/analysis/recognition/canonic_guess.h"
#include "platform/analysis/recognition/canonic_model.h"
#include "platform/analysis/search/operator_support.h"
#include "platform/analysis/search/rounding.h"
#include "platform/analysis/search/surface_evaluator.h"

namespace galvorn {

using analysis::CanonicKind;
using analysis::CanonicModel;
using analysis::CanonicSample;

namespace {

enum Request : int {
  kRequestIsoPlane = 1 << 0,
  kRequestPlane = 1 << 1,
  kRequestIsoCylinder = 1 << 2,
  kRequestCylinder = 1 << 3,
  kRequestIsoCone = 1 << 4,
  kRequestIsoTorus = 1 << 5,
  kRequestTorus = 1 << 6,
  kRequestRule = 1 << 7,
};

/// The fit uses this many samples a side; acceptance, twice as many intervals.
constexpr int kCoarse = 9;
constexpr int kDense = 2 * kCoarse - 1;
/// Acceptance also samples each span of the input this many times, so that a bump within a few
/// spans of a large net is seen; beyond so many samples a direction, they go evenly.
constexpr int kFineSamplesPerSpan = 4;
constexpr int kMostFineSamples = 257;

/// Samples at the nodes of a regular grid over limits: node (i, j) at u_i, v_j is entry i n + j.
struct Grid {
  int size = 0;
  std::vector<double> u, v;
  std::vector<CanonicSample> samples;

  const CanonicSample& At(int i, int j) const { return samples[i * size + j]; }
};

Grid SampleSurfaceGrid(const QelSurface& surface, const QelSurLimits& limits, int size) {
  Grid grid;
  grid.size = size;
  for (int k = 0; k < size; ++k) {
    const double t = static_cast<double>(k) / (size - 1);
    grid.u.push_back(limits.GetULow() + t * (limits.GetUHigh() - limits.GetULow()));
    grid.v.push_back(limits.GetVLow() + t * (limits.GetVHigh() - limits.GetVLow()));
  }
  for (int i = 0; i < size; ++i) {
    for (int j = 0; j < size; ++j) {
      const QelSurParam param = surface.CreateParam(grid.u[i], grid.v[j]);
      CanonicSample sample;
      sample.point = surface.EvalPoint(param);
      sample.hasNormal = surface.EvalNormal(param, sample.normal);
      grid.samples.push_back(sample);
    }
  }
  return grid;
}

/// The values of one direction at which acceptance samples: the dense grid's, and
/// `kFineSamplesPerSpan` in each span between the breaks.
std::vector<double> FineValues(const std::vector<double>& breaks) {
  const int spans = static_cast<int>(breaks.size()) - 1;
  const int perSpan = std::max(kFineSamplesPerSpan, (kDense - 2 + spans) / spans);
  std::vector<double> values;
  if (spans * perSpan >= kMostFineSamples) {
    for (int k = 0; k < kMostFineSamples; ++k) {
      values.push_back(
          analysis::AtRatio(breaks.front(), breaks.back(), k / (kMostFineSamples - 1.0)));
    }
    return values;
  }
  for (int span = 0; span < spans; ++span) {
    for (int k = 0; k < perSpan; ++k) {
      values.push_back(
          analysis::AtRatio(breaks[span], breaks[span + 1], static_cast<double>(k) / perSpan));
    }
  }
  values.push_back(breaks.back());
  return values;
}

/// The points and normals at which a model is accepted: a grid that resolves every span, entry
/// i countV + j at (u_i, v_j).
struct FineGrid {
  int countU = 0;
  int countV = 0;
  std::vector<double> u, v;
  std::vector<CanonicSample> samples;
};

FineGrid FineSamples(const QelSurface& surface, const QelSurLimits& limits) {
  const analysis::SurfaceBreaks breaks(surface, analysis::BoxOf(limits));
  const std::vector<double> us = FineValues(breaks.u), vs = FineValues(breaks.v);
  FineGrid grid{static_cast<int>(us.size()), static_cast<int>(vs.size()), us, vs, {}};
  grid.samples.reserve(us.size() * vs.size());
  for (const double u : us) {
    for (const double v : vs) {
      const QelSurParam param = surface.CreateParam(u, v);
      CanonicSample sample;
      sample.point = surface.EvalPoint(param);
      sample.hasNormal = surface.EvalNormal(param, sample.normal);
      grid.samples.push_back(sample);
    }
  }
  return grid;
}

double Diagonal(const std::vector<CanonicSample>& samples) {
  QelMathPoint low = samples.front().point, high = low;
  for (const CanonicSample& s : samples) {
    for (int k = 0; k < 3; ++k) {
      low[k] = std::min(low[k], s.point[k]);
      high[k] = std::max(high[k], s.point[k]);
    }
  }
  return std::max((high - low).Norm(), 1e-300);
}

/// The angle of an offset across the axis, on the branch nearest to a reference angle.
double AngleNear(double y, double x, double reference) {
  const double angle = std::atan2(y, x);
  return angle + Qel2PI * std::round((reference - angle) / Qel2PI);
}

/// A straight line of samples: every point within the tolerance of the chord of its ends.
bool IsStraight(const std::vector<QelMathPoint>& points, double tolerance) {
  const QelMathPoint& a = points.front();
  const QelMathVector chord = points.back() - a;
  const double length = chord.Norm();
  for (const QelMathPoint& p : points) {
    const QelMathVector d = p - a;
    const double off = length > 0 ? d.Cross(chord).Norm() / length : d.Norm();
    if (off > tolerance) return false;
  }
  return true;
}

}  // namespace

/// What a run found: the model, and the parametrisation of the surfaces that `GetSurface` makes.
struct QelSurfaceToCanonic::Work {
  bool found = false;
  const QelGeoFactory* factory = nullptr;  // where the results go; the input may be gone
  CanonicModel model;
  QelMathVector first, second;  // across the axis, or in the plane; (first, second, axis) direct
  bool swap = false;            // the first canonical parameter follows v
  bool iso = false;
  // A cone: its meridian line from the base circle, (rho, z) = base + s (cos alpha, sin alpha).
  QelMathPoint base;
  double baseRadius = 0;
  double coneAngle = 0;
  double baseSlant = 0;  // s of the base along the fitted meridian line
  double meridianRho = 0, meridianZ = 0;
  double uRadius = 1;     // the length of u per radian: R, or k for a cone
  QelMathPoint2D center;  // parameters of the centre sample, the reference of the angles
  double range[4] = {};   // low U, low V, high U, high V over the run's limits
  bool hasMapping = false;
  QelMathTransformation2D mapping;
  int ruleDirection = 0;
  double largestDistance = 0;

  /// The canonical parameters (U, V) of a point, with angles near those of `near`.
  QelMathPoint2D Params(const QelMathPoint& p, const QelMathPoint2D& near) const {
    const QelMathVector d = p - model.origin;
    const double x = d.Dot(first), y = d.Dot(second), z = d.Dot(model.axis);
    switch (model.kind) {
      case CanonicKind::kPlane:
        return {x, y};
      case CanonicKind::kCylinder:
        return {uRadius * AngleNear(y, x, near.GetX() / uRadius), z};
      case CanonicKind::kCone: {
        const double rho = std::hypot(x, y);
        const double s =
            (rho - meridianRho) * std::cos(coneAngle) + (z - meridianZ) * std::sin(coneAngle);
        return {uRadius * AngleNear(y, x, near.GetX() / uRadius), s - baseSlant};
      }
      case CanonicKind::kTorus: {
        const double rho = std::hypot(x, y);
        const double phi = AngleNear(z, rho - model.radius, near.GetY() / model.minor);
        return {uRadius * AngleNear(y, x, near.GetX() / uRadius), model.minor * phi};
      }
    }
    return {};
  }

  /// The point of the canonical surface at (U, V), as the factory's kinds define it.
  QelMathPoint Eval(double u, double v) const {
    const QelMathVector& w = model.axis;
    auto radial = [&](double angle) { return first * std::cos(angle) + second * std::sin(angle); };
    switch (model.kind) {
      case CanonicKind::kPlane:
        return model.origin + first * u + second * v;
      case CanonicKind::kCylinder:
        return model.origin + radial(u / uRadius) * model.radius + w * v;
      case CanonicKind::kCone:
        return base + radial(u / uRadius) * (baseRadius + v * std::cos(coneAngle)) +
               w * (v * std::sin(coneAngle));
      case CanonicKind::kTorus: {
        const double phi = v / model.minor;
        return model.origin + radial(u / uRadius) * (model.radius + model.minor * std::cos(phi)) +
               w * (model.minor * std::sin(phi));
      }
    }
    return {};
  }

  /// The factor from a change of U to a length on the surface at a point.
  double LengthPerU(const QelMathPoint& p) const {
    if (model.kind == CanonicKind::kPlane) return 1;
    const QelMathVector d = p - model.origin;
    return std::hypot(d.Dot(first), d.Dot(second)) / uRadius;
  }

  /// The parameters of every node, unwrapped from the centre outwards.
  std::vector<QelMathPoint2D> GridParams(const Grid& grid, const QelMathPoint2D& reference) const {
    const int n = grid.size, c = n / 2;
    std::vector<QelMathPoint2D> params(grid.samples.size());
    auto at = [&](int i, int j, const QelMathPoint2D& near) {
      params[i * n + j] = Params(grid.At(i, j).point, near);
    };
    at(c, c, reference);
    for (int j = c + 1; j < n; ++j) at(c, j, params[c * n + j - 1]);
    for (int j = c - 1; j >= 0; --j) at(c, j, params[c * n + j + 1]);
    for (int i = c + 1; i < n; ++i) {
      for (int j = 0; j < n; ++j) at(i, j, params[(i - 1) * n + j]);
    }
    for (int i = c - 1; i >= 0; --i) {
      for (int j = 0; j < n; ++j) at(i, j, params[(i + 1) * n + j]);
    }
    return params;
  }
};

namespace {

using Work = QelSurfaceToCanonic::Work;

/// The frame across the axis: the first direction points to the centre sample, so that angles
/// stay away from their cut over the limits. A plane takes the input's u direction.
void PlaceFrame(Work& work, const QelSurface& surface, const QelSurLimits& limits,
                const Grid& grid) {
  const QelSurParam middle = surface.CreateParam(0.5 * (limits.GetULow() + limits.GetUHigh()),
                                                 0.5 * (limits.GetVLow() + limits.GetVHigh()));
  const QelMathPoint center = surface.EvalPoint(middle);
  QelMathVector du, dv;
  surface.EvalFirstDeriv(middle, du, dv);
  CanonicModel& model = work.model;
  if (model.kind == CanonicKind::kPlane) {
    if (du.Cross(dv).Dot(model.axis) < 0) model.axis = -model.axis;
    model.CenterOn(center);
    QelMathVector first = du.OrthogonalPart(model.axis);
    if (!(first.Norm() > 0)) first = model.axis.AnyOrthogonal();
    work.first = first.Normalized();
    work.second = model.axis.Cross(work.first);
    return;
  }
  // The axis rises with the input parameter that runs most along it.
  const QelMathVector along =
      std::abs(du.Normalized().Dot(model.axis)) > std::abs(dv.Normalized().Dot(model.axis)) ? du
                                                                                            : dv;
  if (along.Dot(model.axis) < 0) {
    model.axis = -model.axis;
    if (model.kind == CanonicKind::kCone) model.slope = -model.slope;
  }
  model.CenterOn(center);
  QelMathVector radial = (center - model.origin).OrthogonalPart(model.axis);
  if (!(radial.Norm() > 0)) radial = model.axis.AnyOrthogonal();
  work.first = radial.Normalized();
  work.second = model.axis.Cross(work.first);
  work.uRadius = model.radius;
  if (model.kind != CanonicKind::kCone) return;

  // The meridian line, from its point nearest to the axis origin, rising along the axis.
  double tr = -std::sin(model.slope), tz = std::cos(model.slope);
  if (tr < 0) tr = -tr, tz = -tz;
  if (tz < 0) {
    model.axis = -model.axis;
    model.slope = -model.slope;
    work.second = -work.second;
    tz = -tz;
  }
  work.meridianRho = model.offset * std::cos(model.slope);
  work.meridianZ = model.offset * std::sin(model.slope);
  work.coneAngle = std::atan2(tz, tr);
  // The base circle at the lowest sample, or at the apex when the samples reach it.
  double lowest = QelMathInfinite, highest = -QelMathInfinite;
  for (const CanonicSample& s : grid.samples) {
    const QelMathVector d = s.point - model.origin;
    const double rho = std::hypot(d.Dot(work.first), d.Dot(work.second));
    const double slant = (rho - work.meridianRho) * tr + (d.Dot(model.axis) - work.meridianZ) * tz;
    lowest = std::min(lowest, slant);
    highest = std::max(highest, slant);
  }
  const double apex = -work.meridianRho / tr;
  work.baseSlant = std::max(lowest, apex);
  work.baseRadius = std::max(0.0, work.meridianRho + work.baseSlant * tr);
  // k, as the factory's cone takes it: the radius at the middle of the slant range.
  work.uRadius = work.baseRadius + tr * 0.5 * (lowest + highest - 2 * work.baseSlant);
  work.base = model.origin + model.axis * (work.meridianZ + work.baseSlant * tz);
}

/// The box of the parameters of a grid.
void BoxOfParameters(const std::vector<QelMathPoint2D>& params, double range[4]) {
  range[0] = range[1] = QelMathInfinite;
  range[2] = range[3] = -QelMathInfinite;
  for (const QelMathPoint2D& p : params) {
    range[0] = std::min(range[0], p.GetX());
    range[1] = std::min(range[1], p.GetY());
    range[2] = std::max(range[2], p.GetX());
    range[3] = std::max(range[3], p.GetY());
  }
}

/// Whether the lines of constant u keep one canonical parameter, and those of constant v the
/// other; `swap` tells which. Spreads are lengths on the surface.
bool FindIsoLines(const Work& work, const Grid& grid, const std::vector<QelMathPoint2D>& params,
                  double tolerance, bool& swap) {
  const int n = grid.size;
  // spread[line family][canonical parameter]
  double spread[2][2] = {};
  for (int family = 0; family < 2; ++family) {
    for (int line = 0; line < n; ++line) {
      double low[2] = {QelMathInfinite, QelMathInfinite},
             high[2] = {-QelMathInfinite, -QelMathInfinite};
      double factor = 0;
      for (int k = 0; k < n; ++k) {
        const int index = family == 0 ? line * n + k : k * n + line;
        low[0] = std::min(low[0], params[index].GetX());
        high[0] = std::max(high[0], params[index].GetX());
        low[1] = std::min(low[1], params[index].GetY());
        high[1] = std::max(high[1], params[index].GetY());
        factor = std::max(factor, work.LengthPerU(grid.samples[index].point));
      }
      spread[family][0] = std::max(spread[family][0], (high[0] - low[0]) * factor);
      spread[family][1] = std::max(spread[family][1], high[1] - low[1]);
    }
  }
  // Family 0 is the lines of constant u. Unswapped: U depends on u alone, V on v alone.
  if (spread[0][0] <= tolerance && spread[1][1] <= tolerance) {
    swap = false;
    return true;
  }
  if (spread[0][1] <= tolerance && spread[1][0] <= tolerance) {
    swap = true;
    return true;
  }
  return false;
}

/// Fits the affine map from (u, v) to the canonical parameters and checks its points.
bool FindMapping(Work& work, const Grid& grid, const std::vector<QelMathPoint2D>& params,
                 double tolerance) {
  const int n = grid.size;
  // Least squares on the columns (1, u, v), or (1, u) and (1, v) alone for an iso result.
  QelMathNxNFullSymMatrix normal(3, 0.0);
  double rhsU[3] = {}, rhsV[3] = {};
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double row[3] = {1, grid.u[i], grid.v[j]};
      const QelMathPoint2D& p = params[i * n + j];
      for (int a = 0; a < 3; ++a) {
        rhsU[a] += row[a] * p.GetX();
        rhsV[a] += row[a] * p.GetY();
        for (int b = 0; b <= a; ++b) normal.AddToCoef(a, b, row[a] * row[b]);
      }
    }
  }
  if (normal.SolveCholesky(rhsU) != 0 || normal.SolveCholesky(rhsV) != 0) return false;
  double m11 = rhsU[1], m12 = rhsU[2], m21 = rhsV[1], m22 = rhsV[2];
  if (work.iso) {
    // On a full grid the columns u and v are orthogonal once centred, so dropping one changes
    // neither the other's slope nor, once re-centred, the fit.
    (work.swap ? m11 : m12) = 0;
    (work.swap ? m22 : m21) = 0;
  }
  double meanU = 0, meanV = 0, meanX = 0, meanY = 0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      meanU += grid.u[i], meanV += grid.v[j];
      meanX += params[i * n + j].GetX(), meanY += params[i * n + j].GetY();
    }
  }
  const double count = static_cast<double>(n) * n;
  meanU /= count, meanV /= count, meanX /= count, meanY /= count;
  const double t1 = meanX - m11 * meanU - m12 * meanV;
  const double t2 = meanY - m21 * meanU - m22 * meanV;
  QelMathTransformation2D map;
  map.SetCoef(m11, m12, m21, m22, t1, t2);
  if (!(std::abs(map.Determinant()) > 0)) return false;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const QelMathPoint2D image = map * QelMathPoint2D(grid.u[i], grid.v[j]);
      if (work.Eval(image.GetX(), image.GetY()).DistanceTo(grid.At(i, j).point) > tolerance) {
        return false;
      }
    }
  }
  work.hasMapping = true;
  work.mapping = map;
  return true;
}

/// 1 when the lines of constant u are straight, 2 when those of constant v are, else 0.
int FindRuleDirection(const FineGrid& grid, double tolerance) {
  const auto at = [&](int i, int j) { return grid.samples[i * grid.countV + j].point; };
  for (int direction = 1; direction <= 2; ++direction) {
    const int lines = direction == 1 ? grid.countU : grid.countV;
    const int along = direction == 1 ? grid.countV : grid.countU;
    bool straight = true;
    std::vector<QelMathPoint> points(along);
    for (int line = 0; line < lines && straight; ++line) {
      for (int k = 0; k < along; ++k) points[k] = direction == 1 ? at(line, k) : at(k, line);
      straight = IsStraight(points, tolerance);
    }
    if (straight) return direction;
  }
  return 0;
}

/// Whether a fitted model is a proper member of its kind, within the model's size.
bool IsProper(const CanonicModel& model, double modelSize, double tolerance) {
  switch (model.kind) {
    case CanonicKind::kPlane:
      return true;
    case CanonicKind::kCylinder:
      return model.radius > tolerance && model.radius < modelSize;
    case CanonicKind::kCone: {
      const double sine = std::abs(std::sin(model.slope));
      return sine > 1e-6 && sine < 1 - 1e-9 && std::abs(model.offset) < modelSize;
    }
    case CanonicKind::kTorus:
      return model.minor > tolerance && model.radius > tolerance && model.radius < modelSize &&
             model.minor < modelSize;
  }
  return false;
}

/// The kinds in order of simplicity, with the requests that ask for each.
struct CanonicCandidate {
  CanonicKind kind;
  int anyRequest;  // any parametrisation
  int isoRequest;  // isoparametric lines kept
};
constexpr CanonicCandidate kCandidates[] = {
    {CanonicKind::kPlane, kRequestPlane, kRequestIsoPlane},
    {CanonicKind::kCylinder, kRequestCylinder, kRequestIsoCylinder},
    {CanonicKind::kCone, 0, kRequestIsoCone},
    {CanonicKind::kTorus, kRequestTorus, kRequestIsoTorus}};

/// The grid the fits run on, the one twice as dense that describes them, and the samples that
/// accept them.
struct Samples {
  Grid coarse;
  Grid dense;
  FineGrid fine;
};

/// Least squares leave at most this many tolerances where the least maximum may still fit.
constexpr double kReweightReach = 3;

/// The reweighting runs on the dense grid and the acceptance samples farthest from the model:
/// the least maximum depends on those alone, and all of them would cost too much.
constexpr std::size_t kMostReweighted = 512;

std::vector<CanonicSample> ReweightedSamples(const CanonicModel& model, const Samples& samples) {
  if (samples.fine.samples.size() <= samples.dense.samples.size() + kMostReweighted)
    return samples.fine.samples;
  std::vector<std::pair<double, std::size_t>> distances;
  distances.reserve(samples.fine.samples.size());
  for (std::size_t k = 0; k < samples.fine.samples.size(); ++k) {
    distances.push_back({std::abs(model.SignedDistance(samples.fine.samples[k].point)), k});
  }
  const std::size_t kept = std::min(distances.size(), kMostReweighted);
  std::partial_sort(distances.begin(), distances.begin() + kept, distances.end(),
                    [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<CanonicSample> chosen = samples.dense.samples;
  for (std::size_t k = 0; k < kept; ++k)
    chosen.push_back(samples.fine.samples[distances[k].second]);
  return chosen;
}

/// Fits one kind: a first estimate, least squares on the coarse grid, then, when the acceptance
/// samples lie just outside the tolerance, the reweighting on them. Null unless it fits.
std::optional<CanonicModel> FitKind(CanonicKind kind, const Samples& samples, double tolerance,
                                    double modelSize) {
  std::optional<CanonicModel> guess;
  switch (kind) {
    case CanonicKind::kPlane:
      guess = analysis::GuessPlane(samples.coarse.samples);
      break;
    case CanonicKind::kCylinder:
      guess = analysis::GuessCylinder(samples.coarse.samples);
      break;
    default:
      guess = analysis::GuessRevolution(samples.coarse.samples, kind);
  }
  if (!guess) return std::nullopt;
  const double scale = Diagonal(samples.dense.samples);
  const std::vector<double> ones(samples.coarse.samples.size(), 1.0);
  CanonicModel model = analysis::Polish(*guess, samples.coarse.samples, ones, scale);
  double largest = analysis::LargestDistance(model, samples.fine.samples);
  if (largest > tolerance && largest <= kReweightReach * tolerance) {
    model = analysis::FitWithin(model, ReweightedSamples(model, samples), tolerance, scale);
    largest = analysis::LargestDistance(model, samples.fine.samples);
  }
  if (!(largest <= tolerance) || !IsProper(model, modelSize, tolerance)) return std::nullopt;
  return model;
}

/// Completes an accepted model: its frame, the parameters of the samples, the isoparametric
/// lines, the ranges and the affine map.
void Describe(Work& work, const QelSurface& surface, const QelSurLimits& limits, const Grid& dense,
              double tolerance) {
  PlaceFrame(work, surface, limits, dense);
  const std::vector<QelMathPoint2D> params = work.GridParams(dense, {0, 0});
  work.center = params[(dense.size / 2) * dense.size + dense.size / 2];
  bool swap = false;
  work.iso = FindIsoLines(work, dense, params, tolerance, swap);
  work.swap = swap;
  BoxOfParameters(params, work.range);
  FindMapping(work, dense, params, tolerance);
}

/// Whether the affine map found on the dense grid also holds at the acceptance samples.
bool MappingHolds(const Work& work, const FineGrid& fine, double tolerance) {
  for (int i = 0; i < fine.countU; ++i) {
    for (int j = 0; j < fine.countV; ++j) {
      const QelMathPoint2D image = work.mapping * QelMathPoint2D(fine.u[i], fine.v[j]);
      const QelMathPoint& point = fine.samples[i * fine.countV + j].point;
      if (work.Eval(image.GetX(), image.GetY()).DistanceTo(point) > tolerance) return false;
    }
  }
  return true;
}

}  // namespace

QelSurfaceToCanonic::QelSurfaceToCanonic(const QelGeoFactory* factory, const QelSurface* surface,
                                         double tolerance)
    : _Factory(factory), _Surface(surface), _Tolerance(tolerance) {}

QelSurfaceToCanonic::~QelSurfaceToCanonic() = default;

void QelSurfaceToCanonic::SetLimits(const QelSurLimits& limits) { _Limits = limits; }
void QelSurfaceToCanonic::SearchIsoPlane() { _Requests |= kRequestIsoPlane; }
void QelSurfaceToCanonic::SearchPlane() { _Requests |= kRequestPlane; }
void QelSurfaceToCanonic::SearchIsoCylinder() { _Requests |= kRequestIsoCylinder; }
void QelSurfaceToCanonic::SearchCylinder() { _Requests |= kRequestCylinder; }
void QelSurfaceToCanonic::SearchIsoCone() { _Requests |= kRequestIsoCone; }
void QelSurfaceToCanonic::SearchTorus() { _Requests |= kRequestIsoTorus; }
void QelSurfaceToCanonic::SearchNoIsoTore() { _Requests |= kRequestTorus; }
void QelSurfaceToCanonic::SearchRuleDirection(int mode) {
  _Requests |= kRequestRule;
  _RuleMode = mode;
}

int QelSurfaceToCanonic::Run() {
  _Work.reset();
  const QelSurface& surface = *analysis::RequireInput(_Surface, "surface to recognise");
  QelMathRequire(std::isfinite(_Tolerance) && _Tolerance > 0, "tolerance of a recognition", [&] {
    return QelDescribeValue("%s is not finite and above 0", QelNumberText(_Tolerance).c_str());
  });
  const QelSurLimits limits = _Limits.IsEmpty() ? surface.GetLimits() : _Limits;
  const Samples samples{SampleSurfaceGrid(surface, limits, kCoarse),
                        SampleSurfaceGrid(surface, limits, kDense), FineSamples(surface, limits)};
  auto work = std::make_unique<Work>();
  work->factory = analysis::FactoryOf(_Factory, surface);
  const double modelSize = work->factory->GetTolerance()->GetModelSize();
  if (_Requests & kRequestRule) work->ruleDirection = FindRuleDirection(samples.fine, _Tolerance);

  for (const CanonicCandidate& candidate : kCandidates) {
    if (!(_Requests & (candidate.anyRequest | candidate.isoRequest))) continue;
    const std::optional<CanonicModel> model =
        FitKind(candidate.kind, samples, _Tolerance, modelSize);
    if (!model) continue;
    Work found;
    found.factory = work->factory;
    found.ruleDirection = work->ruleDirection;
    found.model = *model;
    Describe(found, surface, limits, samples.dense, _Tolerance);
    found.largestDistance = analysis::LargestDistance(found.model, samples.fine.samples);
    found.hasMapping = found.hasMapping && MappingHolds(found, samples.fine, _Tolerance);
    if (!found.iso && !(_Requests & candidate.anyRequest)) continue;
    found.found = true;
    *work = found;
    break;
  }
  _Work = std::move(work);
  return 0;
}

QelSurface* QelSurfaceToCanonic::GetSurface(const QelSurLimits* limits) const {
  if (!_Work || !_Work->found) return nullptr;
  const Work& work = *_Work;
  double range[4];
  std::copy(work.range, work.range + 4, range);
  if (limits && !limits->IsEmpty()) {
    const Grid grid = SampleSurfaceGrid(*_Surface, *limits, kDense);
    BoxOfParameters(work.GridParams(grid, work.center), range);
  }
  const QelGeoFactory& factory = *work.factory;
  const CanonicModel& model = work.model;
  const QelMathAxis axis(work.model.kind == CanonicKind::kCone ? work.base : model.origin,
                         work.first, work.second, model.axis);
  const double k = work.uRadius;
  switch (model.kind) {
    case CanonicKind::kPlane: {
      QelPlane* plane = factory.CreatePlane(QelMathPlane(model.origin, work.first, work.second));
      plane->SetLimits(QelSurLimits(range[0], range[1], range[2], range[3]));
      return plane;
    }
    case CanonicKind::kCylinder:
      return factory.CreateCylinder(axis, model.radius, range[1], range[3], range[0] / k,
                                    range[2] / k);
    case CanonicKind::kCone: {
      QelCone* cone = factory.CreateCone(axis, work.baseRadius, work.coneAngle, range[0] / k,
                                         range[2] / k, range[1], range[3]);
      cone->SetURadius(k);
      return cone;
    }
    case CanonicKind::kTorus:
      return factory.CreateTorus(axis, model.radius, range[0] / k, range[2] / k, model.minor,
                                 range[1] / model.minor, range[3] / model.minor);
  }
  return nullptr;
}

bool QelSurfaceToCanonic::GetBilinearMapping(QelMathTransformation2D& map) const {
  if (!_Work || !_Work->found || !_Work->hasMapping) return false;
  map = _Work->mapping;
  return true;
}

int QelSurfaceToCanonic::GetRuleDirection() const { return _Work ? _Work->ruleDirection : 0; }

void QelSurfaceToCanonic::Dump(QelVyrOutput& output) const {
  static const char* const kNames[] = {"iso plane", "plane",     "iso cylinder", "cylinder",
                                       "iso cone",  "iso torus", "torus",        "rule direction"};
  output << "QelSurfaceToCanonic\n surface   : " << (_Surface ? _Surface->IsA() : "null")
         << "\n tolerance : " << _Tolerance << "\n requests  :";
  for (int bit = 0; bit < 8; ++bit) {
    if (_Requests & (1 << bit)) output << " " << kNames[bit];
  }
  if (_Requests & kRequestRule) output << " (mode " << _RuleMode << ")";
  output << "\n";
}

void QelSurfaceToCanonic::DumpOutput(QelVyrOutput& output) const {
  static const char* const kKinds[] = {"plane", "cylinder", "cone", "torus"};
  output << "QelSurfaceToCanonic output\n";
  if (!_Work) {
    output << " not run\n";
    return;
  }
  const Work& work = *_Work;
  output << " rule direction : " << work.ruleDirection << "\n";
  if (!work.found) {
    output << " canonical kind : none\n";
    return;
  }
  const CanonicModel& m = work.model;
  output << " canonical kind : " << kKinds[static_cast<int>(m.kind)]
         << (work.iso ? " (iso" : " (not iso") << (work.swap ? ", u and v exchanged)" : ")")
         << "\n origin         : " << m.origin[0] << " " << m.origin[1] << " " << m.origin[2]
         << "\n axis           : " << m.axis[0] << " " << m.axis[1] << " " << m.axis[2]
         << "\n radius, minor  : " << m.radius << " " << m.minor
         << "\n cone angle     : " << work.coneAngle
         << "\n largest gap    : " << work.largestDistance
         << "\n bilinear map   : " << (work.hasMapping ? 1 : 0) << "\n";
  if (work.hasMapping) work.mapping.Dump(output);
}

QelSurfaceToCanonic* QelCreateSurfaceToCanonic(const QelGeoFactory* factory,
                                               const QelSoftwareConfiguration* /*configuration*/,
                                               const QelSurface* surface, double tolerance,
                                               QelSkillValue skill) {
  auto created =
      std::unique_ptr<QelSurfaceToCanonic>(new QelSurfaceToCanonic(factory, surface, tolerance));
  if (skill == QelSkillBasic) created->Run();
  return created.release();
}

QelSurfaceToCanonic* QelCreateSurfaceToCanonic(const QelGeoFactory* factory,
                                               const QelSurface* surface, double tolerance,
                                               QelSkillValue skill) {
  return QelCreateSurfaceToCanonic(factory, nullptr, surface, tolerance, skill);
}

}  // namespace galvorn
