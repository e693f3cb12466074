#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/analysis/affine_support.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/generic_ruled_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "galvorn/platform/stream/levels.h"
#include "surface/development/development_tolerances.h"
#include "surface/development/ruled_development_cx2.h"
#include "surface/development/ruled_weaving.h"

namespace galvorn {

namespace {

constexpr int kSampleRoom = 500;

/// The developed samples: positions (x1, y1, x2, y2) in the plane, their parameters, and their
/// first and second derivatives by the parameter.
struct DevelopedSamples {
  QelMathSetOfPointsND points{4, kSampleRoom};
  QelMathSetOfPointsND params{1, kSampleRoom};
  QelMathSetOfPointsND first{4, kSampleRoom};
  QelMathSetOfPointsND second{4, kSampleRoom};
  QelMathSetOfPointsND initialParams{1, kSampleRoom};
  QelMathSetOfPointsND auxiliary{1, kSampleRoom};

  void Clear() {
    for (QelMathSetOfPointsND* set :
         {&points, &params, &first, &second, &initialParams, &auxiliary})
      set->RemoveAll();
  }
};

/// The across and along components of the ends' velocities, (nA, lA, nB, lB), at the ruling r.
void RulingComponents(const QelMathVector& a, const QelMathVector& b, const QelMathVector& r,
                      double out[4]) {
  out[0] = AcrossDirection(a, r).Dot(a);
  out[1] = r.Dot(a);
  out[2] = AcrossDirection(b, r).Dot(b);
  out[3] = r.Dot(b);
}

QelMathVector UnitRuling(const QelMathVector ends[2]) {
  const QelMathVector ruling = ends[1] - ends[0];
  const double length = ruling.Norm();
  return length > 0 ? ruling / length : QelMathVector();
}

/// The rate of the speeds (nA, lA, nB, lB) at t, by differences of the system's speeds: central
/// inside [low, high], one-sided of the second order at its ends, with a step of 1e-4 of the
/// range (the speeds are smooth in t, so the error is some 1e-8 of their size).
void SpeedRates(const QelDevelopRuledDifferentialSystem& system, double t, double low, double high,
                double rates[4]) {
  const double h = 1e-4 * (high - low);
  double a[4], b[4], c[4];
  if (!(h > 0)) {
    std::fill(rates, rates + 4, 0.0);
    return;
  }
  if (t - h >= low && t + h <= high) {
    system.ComputeSpeeds(t - h, a);
    system.ComputeSpeeds(t + h, b);
    for (int k = 0; k < 4; ++k) rates[k] = (b[k] - a[k]) / (2 * h);
    return;
  }
  const double step = t - h < low ? h : -h;  // towards the inside
  system.ComputeSpeeds(t, a);
  system.ComputeSpeeds(t + step, b);
  system.ComputeSpeeds(t + 2 * step, c);
  for (int k = 0; k < 4; ++k) rates[k] = (-3 * a[k] + 4 * b[k] - c[k]) / (2 * step);
}

/// The second derivatives of the developed ends, in the target plane's coordinates: the rate of
/// the velocity n p + l e of each end, where e is the developed ruling's direction and p = (ey,
/// -ex). Both the speeds and the frame move: (n p + l e)' = (n' - l w) p + (l' + n w) e, with the
/// frame's turn rate w = -(nB - nA) / L that the ends' across speeds and the developed length L
/// give. The speeds' own components of the 3D accelerations alone leave out the turning of the
/// ruling and of the frame, and bend the developed directrices between the samples by as much as
/// several resolutions on twisted surfaces.
void ComputeSecondDerivatives(const QelDevelopRuledDifferentialSystem& system,
                              DevelopedSamples& samples) {
  samples.second.RemoveAll();
  const int count = samples.params.GetNumberOfPoints();
  if (count == 0) return;
  const double first = samples.params.GetPoint(0)[0];
  const double last = samples.params.GetPoint(count - 1)[0];
  const double low = std::min(first, last), high = std::max(first, last);
  for (int i = 0; i < count; ++i) {
    const double t = samples.params.GetPoint(i)[0];
    double speeds[4], rates[4];
    system.ComputeSpeeds(t, speeds);
    SpeedRates(system, t, low, high, rates);
    const double* x = samples.points.GetPoint(i);
    double ex = x[2] - x[0], ey = x[3] - x[1];
    const double length = std::hypot(ex, ey);
    if (length > 0) ex /= length, ey /= length;
    const double turn = length > 0 ? -(speeds[2] - speeds[0]) / length : 0.0;
    double d2[4];
    for (int end = 0; end < 2; ++end) {
      const double n = speeds[2 * end], l = speeds[2 * end + 1];
      const double across = rates[2 * end] - l * turn, along = rates[2 * end + 1] + n * turn;
      d2[2 * end] = ey * across + ex * along;
      d2[2 * end + 1] = -ex * across + ey * along;
    }
    samples.second.AddPoint(d2);
  }
}

/// Raises the largest normal angle to the top of its peaks between the developed samples. The
/// system meets the angle only where the integration evaluates it, and where the normals at the
/// two ends pass through opposite directions the angle peaks in a corner, pi less a multiple of
/// |t - t*|, which those evaluations miss by the turn of a step (0.09 rad on a twisted surface of
/// the families). The angle is sampled at each sample and halfway between, and its eight highest
/// peaks are climbed by bracketed searches between their neighbours.
void ClimbLargestNormalAngle(const QelDevelopRuledDifferentialSystem& system,
                             const QelMathSetOfPointsND& params, double largest[2]) {
  const int count = params.GetNumberOfPoints();
  if (count < 2) return;
  std::vector<double> at, angle;
  for (int i = 0; i < count; ++i) {
    const double t = params.GetPoint(i)[0];
    at.push_back(t);
    if (i + 1 < count) at.push_back(0.5 * (t + params.GetPoint(i + 1)[0]));
  }
  for (const double t : at) angle.push_back(system.NormalAngle(t));
  const int last = static_cast<int>(at.size()) - 1;
  std::vector<int> peaks;
  for (int k = 0; k <= last; ++k) {
    if (angle[k] >= 0 && (k == 0 || angle[k] >= angle[k - 1]) &&
        (k == last || angle[k] >= angle[k + 1])) {
      peaks.push_back(k);
    }
  }
  constexpr int kClimbed = 8;
  const int climbed = std::min(kClimbed, static_cast<int>(peaks.size()));
  std::partial_sort(peaks.begin(), peaks.begin() + climbed, peaks.end(),
                    [&](int a, int b) { return angle[a] > angle[b]; });
  // The search minimises: the opposite of the angle, 0 where there is none.
  const auto opposite = [&](double t) { return -std::max(system.NormalAngle(t), 0.0); };
  for (int p = 0; p < climbed; ++p) {
    const int k = peaks[p];
    const double a = at[std::max(k - 1, 0)], b = at[std::min(k + 1, last)];
    const QelSearchResult top =
        FindBracketedMinimum(opposite, std::min(a, b), std::max(a, b), at[k], -angle[k]);
    if (-top.value > largest[0]) {
      largest[0] = -top.value;
      largest[1] = top.x;
    }
  }
}

}  // namespace

/// Whether every ruling is the translation itself: the second directrix, at the parameter the
/// map gives, stands within the resolution of the first moved by it, at the samples of the first
/// and halfway between them. A second directrix that only lies on the moved first, reached at
/// other parameters, joins rulings of other lengths and directions.
static bool AreRulingsTheShift(const QelCurve& first, const QelCurve& second,
                               const QelMathTransformation1D& map, const QelMathVector& shift) {
  const double resolution = first.GetTolerance()->GetResolution();
  const auto within = [&](double t) {
    const QelMathPoint moved = first.EvalPoint(first.CreateParam(t)) + shift;
    return moved.DistanceTo(second.EvalPoint(second.CreateParam(map.Apply(t)))) <= resolution;
  };
  const std::vector<QelCrvParam> samples = first.GetSampleParams(first.GetLimits());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (!within(samples[i].GetParam())) return false;
    if (i > 0 && !within(0.5 * (samples[i - 1].GetParam() + samples[i].GetParam()))) return false;
  }
  return true;
}

/// The across and along speeds (nA, lA, nB, lB) of the ends of the ruling at t of the first
/// directrix, the second read at the mapped parameter.
static void EndComponents(const QelCurve& first, const QelCurve& second,
                          const QelMathTransformation1D& map, double t, double out[4]) {
  const QelMathVector a = QelMathVector(first.EvalPoint(first.CreateParam(t)));
  const QelMathVector b = QelMathVector(second.EvalPoint(second.CreateParam(map.Apply(t))));
  const QelMathVector ends[2] = {a, b};
  RulingComponents(first.EvalFirstDeriv(first.CreateParam(t)),
                   second.EvalFirstDeriv(second.CreateParam(map.Apply(t))) * map.GetScale(),
                   UnitRuling(ends), out);
}

/// How far the closed form lays a point of either developed directrix from where the surface
/// develops it. The translation keeps every ruling parallel, in space and in the plane, so each end
/// develops at its own velocity (n, l) in the fixed frame of the rulings, while the closed form
/// runs it along its start direction e at the even speed L / (t1 - t0). Their distance at t is the
/// norm of the integral up to t of (n, l) - e L / (t1 - t0), summed here by the trapezoid rule at
/// the first's samples and halfway between, and the largest over those places is answered. It
/// vanishes where the end keeps its speed and its angle to the rulings (a circle at its angle, its
/// copy moved square to its plane); a parabola changes its speed, and a curve moved askew its
/// angle, so that the straight segments keep the lengths of the directrices and put the points
/// between their ends elsewhere.
static double StraightDevelopmentMiss(const QelCurve& first, const QelCurve& second,
                                      const QelMathTransformation1D& map, double l1, double l2) {
  const double t0 = first.GetStartLimit().GetParam(), t1 = first.GetEndLimit().GetParam();
  if (!(t1 > t0)) return 0;
  std::vector<double> at;
  const std::vector<QelCrvParam> samples = first.GetSampleParams(first.GetLimits());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (i > 0) at.push_back(0.5 * (samples[i - 1].GetParam() + samples[i].GetParam()));
    at.push_back(samples[i].GetParam());
  }
  double start[4];
  EndComponents(first, second, map, t0, start);
  const double lengths[2] = {l1, l2};
  double even[4];
  for (int end = 0; end < 2; ++end) {
    const double norm = std::hypot(start[2 * end], start[2 * end + 1]);
    const double speed = lengths[end] / (t1 - t0);
    even[2 * end] = norm > 0 ? start[2 * end] / norm * speed : 0;
    even[2 * end + 1] = norm > 0 ? start[2 * end + 1] / norm * speed : 0;
  }
  double drift[4] = {0, 0, 0, 0}, before[4] = {0, 0, 0, 0}, largest = 0;
  for (std::size_t k = 0; k < at.size(); ++k) {
    double now[4];
    EndComponents(first, second, map, at[k], now);
    for (int c = 0; c < 4; ++c) {
      now[c] -= even[c];
      if (k > 0) drift[c] += 0.5 * (at[k] - at[k - 1]) * (before[c] + now[c]);
      before[c] = now[c];
    }
    largest = std::max({largest, std::hypot(drift[0], drift[1]), std::hypot(drift[2], drift[3])});
  }
  return largest;
}

/// Whether the second directrix is the first moved by a translation out of the first's plane; the
/// lengths of both are then written to L1 and L2. From its level the rulings must be that
/// translation too; before it the second had only to lie on the moved first.
static bool IsTranslatedPlanarDirectrix(const QelDevelopRuledSurfaceCx2& development,
                                        const QelMathTransformation1D& map, short level, double& l1,
                                        double& l2) {
  l1 = l2 = 0;
  const QelCurve* first = development.GetFirstDirectrix();
  const QelCurve* second = development.GetSecondDirectrix();
  if (!first || !second) return false;
  const QelMathVector shift =
      second->EvalPoint(second->GetStartLimit()) - first->EvalPoint(first->GetStartLimit());
  if (!first->IsConfused(QelMathTransformation(shift), second)) return false;
  if (level >= QelVyrVersionLevel_RuledUnfold_AnalyticOnlyWhereRulingsAreTheShift &&
      !AreRulingsTheShift(*first, *second, map, shift))
    return false;
  l1 = QelMassProperties1D(first).GetLengthFromParams(first->GetStartLimit(), first->GetEndLimit());
  l2 = QelMassProperties1D(second).GetLengthFromParams(second->GetStartLimit(),
                                                       second->GetEndLimit());
  QelVyrOutput::GetOut() << "Length: " << l1 << "\n";
  QelCurveAffineSupport* support = QelPGMCreateCurveAffineSupport(first, first->GetLimits());
  bool planar = false;
  if (support->GetDimension() == 2 && shift.Norm() > 0) {
    const double relative = DevelopmentTolerances::Of(development.GetFactory()).relative;
    planar = std::abs(support->GetPlane().GetNormal().Dot(shift.Normalized())) > relative;
  }
  support->Release();
  if (planar && level >= QelVyrVersionLevel_RuledUnfold_AnalyticOnlyWhereStraightAtEvenSpeed &&
      !(StraightDevelopmentMiss(*first, *second, map, l1, l2) <= 0.5 * development.GetResolution()))
    return false;
  return planar;
}

/// The two straight developed directrices of a translated planar directrix: two samples.
static void ComputeAnalyticDevelopment(const QelDevelopRuledSurfaceCx2& development,
                                       const double ruling[4], const QelMathTransformation1D& map,
                                       double l1, double l2, DevelopedSamples& samples) {
  const QelCurve* first = development.GetFirstDirectrix();
  const QelCurve* second = development.GetSecondDirectrix();
  if (!first || !second) QelVyrRaiseNull();
  samples.points.RemoveAll();
  samples.params.RemoveAll();
  samples.first.RemoveAll();
  samples.second.RemoveAll();
  const double zero[4] = {0, 0, 0, 0};
  samples.second.AddPoint(zero);
  samples.second.AddPoint(zero);
  const double t0 = first->GetStartLimit().GetParam(), t1 = first->GetEndLimit().GetParam();
  samples.params.AddPoint(t0);
  samples.params.AddPoint(t1);

  auto components = [&](double t, double out[4]) { EndComponents(*first, *second, map, t, out); };
  double start[4];
  components(t0, start);
  samples.first.AddPoint(start);
  const double normA = std::hypot(start[0], start[1]), normB = std::hypot(start[2], start[3]);
  const double eA[2] = {normA > 0 ? start[0] / normA : 0, normA > 0 ? start[1] / normA : 0};
  const double eB[2] = {normB > 0 ? start[2] / normB : 0, normB > 0 ? start[3] / normB : 0};
  samples.points.AddPoint(ruling);

  double end[4];
  components(t1, end);
  const double lengthA = std::hypot(end[0], end[1]), lengthB = std::hypot(end[2], end[3]);
  const double endFirst[4] = {eA[0] * lengthA, eA[1] * lengthA, eB[0] * lengthB, eB[1] * lengthB};
  samples.first.AddPoint(endFirst);
  const double last[4] = {ruling[0] + l1 * eA[0], ruling[1] + l1 * eA[1], ruling[2] + l2 * eB[0],
                          ruling[3] + l2 * eB[1]};
  samples.points.AddPoint(last);
}

/// Gives the two samples of a straight development the end derivatives of their even speed: each
/// developed directrix runs from its first point to its last at its length over the parameter
/// range, so that the quintic through them, whose second derivatives are zero, is the segment
/// itself and keeps its length. Unit derivatives keep it only at a speed of 1: shorter, the curve
/// turns back on its line and is longer than the directrix it develops.
static void SetEvenSpeeds(DevelopedSamples& samples) {
  if (samples.points.GetNumberOfPoints() != 2 || samples.params.GetNumberOfPoints() != 2) return;
  const double range = samples.params.GetPoint(1)[0] - samples.params.GetPoint(0)[0];
  if (!(range != 0)) return;
  const double* first = samples.points.GetPoint(0);
  const double* last = samples.points.GetPoint(1);
  double speed[4];
  for (int k = 0; k < 4; ++k) speed[k] = (last[k] - first[k]) / range;
  samples.first.RemoveAll();
  samples.first.AddPoint(speed);
  samples.first.AddPoint(speed);
}

/// Integrates the system from the first ruling: `Solve` at the robust level, else the sampler
/// and the explicit interpolator. False when the integration failed.
static bool IntegrateDevelopment(const QelDevelopRuledSurfaceCx2& development,
                                 const QelDevelopRuledDifferentialSystem& system,
                                 const double ruling[4], double t0, double t1, short level,
                                 DevelopedSamples& samples) {
  const double bound = development.GetFactory()->GetModelSize();
  const QelMathInterval box[4] = {
      {-bound, bound}, {-bound, bound}, {-bound, bound}, {-bound, bound}};
  const QelMathIntervalND domain(4, box);
  if (level >= QelVyrVersionLevel_RuledUnfoldRobustness) {
    QelVyrOutput::GetOut() << "Directrices not in plane! Using robust differential equation form"
                           << "\n";
    int count = 0;
    if (system.Solve(ruling, t0, t1, domain, samples.points, samples.params, samples.first,
                     count) != 0) {
      QelVyrnull();
      return false;
    }
    ComputeSecondDerivatives(system, samples);
    return true;
  }
  const QelTolerance& tolerance = development.GetFactory()->GetTolerance()
                                      ? *development.GetFactory()->GetTolerance()
                                      : QelGetDefaultTolerance();
  try {
    QelMathDifferentialSampler sampler(nullptr, 4, 4, &system, tolerance);
    if (development.GetFirstDirectrix() || development.GetSecondDirectrix()) {
      sampler.Init(ruling, t0, t1, domain);
    }
    sampler.CopyParameters(samples.initialParams);
    const double step = 0.1 * development.GetResolution();
    QelDevelopRuledExplicitInterpol interpolator(development.GetSoftwareConfiguration(), 4,
                                                 &sampler, step * step, tolerance);
    interpolator.SetSkipAll(true);
    interpolator.SetBestParametrization(false);
    if (level >= QelVyrVersionLevel_UnfoldRuled_AccurateSurfaceComputation) {
      interpolator.SetMaxDepth(8);
      interpolator.SetPointsRemoval(true);
    }
    interpolator.Run(samples.initialParams, samples.auxiliary, samples.points, samples.first,
                     samples.second, samples.params);
  } catch (...) {
    samples.Clear();
    throw;
  }
  return true;
}

/// Lays the samples in the target plane and builds the ruled surface through them.
static QelSurface* PlaceInTargetPlane(const QelDevelopRuledSurfaceCx2& development,
                                      const DevelopedSamples& samples, bool unitDerivatives) {
  const QelMathPlane& plane = development.GetTargetPlane()->GetPlane();
  const QelMathVector d1 = plane.GetFirstDirection(), d2 = plane.GetSecondDirection();
  const int count =
      std::min({samples.points.GetNumberOfPoints(), samples.params.GetNumberOfPoints(),
                samples.first.GetNumberOfPoints(), samples.second.GetNumberOfPoints()});
  QelMathSetOfPointsND points(6, count), first(6, count), second(6, count), params(1, count);
  auto inPlane = [&](const double* xy, int end, bool unit) {
    QelMathVector v = d1 * xy[2 * end] + d2 * xy[2 * end + 1];
    if (unit) v.NormalizeOrZero();
    return v;
  };
  for (int i = 0; i < count; ++i) {
    const double* p = samples.points.GetPoint(i);
    const double* f = samples.first.GetPoint(i);
    const double* s = samples.second.GetPoint(i);
    double row[6];
    for (int end = 0; end < 2; ++end) {
      (plane.GetOrigin() + inPlane(p, end, false)).GetCoord(row + 3 * end);
    }
    points.AddPoint(row);
    for (int end = 0; end < 2; ++end) inPlane(f, end, unitDerivatives).GetCoord(row + 3 * end);
    first.AddPoint(row);
    for (int end = 0; end < 2; ++end) inPlane(s, end, false).GetCoord(row + 3 * end);
    second.AddPoint(row);
    params.AddPoint(samples.params.GetPoint(i)[0]);
  }
  return development.GetFactory()->CreateGenericRuledSurface(params, points, first, second, 0, 3);
}

void QelDevelopRuledSurfaceCx2::WeaveTheSurfaceNew(const double ruling[4]) {
  if (!GetFactory()) QelVyrRaiseNull();
  const short level = Level("QelDevelopRuledSurfaceCx2::WeaveTheSurfaceNew");
  const QelCrvParam* params = _DirectrixParams;
  QelMathTransformation1D map;
  if (!_Apex) {
    map = QelMathTransformation1D(params[0].GetParam(), params[2].GetParam(), params[1].GetParam(),
                                  params[3].GetParam());
  }
  DevelopedSamples samples;
  double l1 = 0, l2 = 0;
  if (level >= QelVyrVersionLevel_RuledUnfoldRobustness_ForPlanarDirectrix && _FirstDirectrix &&
      _SecondDirectrix && !ScalesByIntegrationOnly(level) &&
      IsTranslatedPlanarDirectrix(*this, map, level, l1, l2)) {
    QelVyrOutput::GetOut() << "Curves in a plane : Using analytic soln"
                           << "\n";
    ComputeAnalyticDevelopment(*this, ruling, map, l1, l2, samples);
    const bool atItsSpeed = level >= QelVyrVersionLevel_RuledUnfold_AnalyticDirectrixAtItsSpeed;
    if (atItsSpeed) SetEvenSpeeds(samples);
    _Result = PlaceInTargetPlane(*this, samples, !atItsSpeed);
    return;
  }

  QelDevelopRuledDifferentialSystem system(GetSoftwareConfiguration(), _Apex.get(), _FirstDirectrix,
                                           _SecondDirectrix, map, _Method, _Parameter);
  if (_ScaleRatio > 0) system.SetDevelopmentScale(_ScaleRatio);
  if (!_Plane) QelVyrRaiseNull();
  system.GetMaxAngle(1, _MaxNormalAngle);
  const bool onFirst = _FirstDirectrix != nullptr;
  const double t0 = (onFirst ? params[0] : params[2]).GetParam();
  const double t1 = (onFirst ? params[1] : params[3]).GetParam();
  // A failed integration leaves no result: the samples lack their second derivatives.
  if (!IntegrateDevelopment(*this, system, ruling, t0, t1, level, samples)) return;
  if (samples.params.GetNumberOfPoints() < 2) return;
  system.GetMaxAngle(1, _MaxNormalAngle);
  ClimbLargestNormalAngle(system, samples.params, _MaxNormalAngle);
  _Result = PlaceInTargetPlane(*this, samples, false);
}

}  // namespace galvorn
