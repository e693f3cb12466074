// The spine analysis: the viewing direction of a spine, and whether it is planar or straight.

#include <algorithm>
#include <cmath>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/frame/spine_utilities.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "sweep/frame/moving_frame_common.h"

namespace galvorn {

namespace {

// A line, or a NURBS or spline curve of degree 1 in one arc.
bool IsStraightCurve(const QelCurve& curve) {
  if (curve.IsATypeOf(QelLineType)) return true;
  // Other curve types count as not straight, even if their shape happens to be a segment.
  if (!curve.IsATypeOf(QelNurbsCurveType) && !curve.IsATypeOf(QelSplineCurveType)) return false;
  const QelKnotVector* knots = curve.GetKnotVector();
  // Degree 1 with several arcs may be a broken line, so a single arc is required.
  return knots && knots->GetDegree() == 1 && curve.GetNumberOfArcs() == 1;
}

// The canonical axis least aligned with r: I before J before K on ties.
QelMathVector LeastAlignedAxis(const QelMathVector& r) {
  const double x = std::abs(r.GetX()), y = std::abs(r.GetY()), z = std::abs(r.GetZ());
  if (x <= y && x <= z) return {1, 0, 0};
  if (y <= z) return {0, 1, 0};
  return {0, 0, 1};
}

}  // namespace

// The sampling of one analysis.
struct QelFrFMovingFrameCx2::SpineSamples {
  std::vector<double> lengths;  // in w, per analysed curve
  std::vector<int> counts;      // samples per analysed curve
  int total = 0;                // sum of counts + 1
  double start = 0.0;           // w of the first analysed curve's start
  bool special = false;         // a helix among the analysed curves
  // The points at the regular parameters where a sample is evaluated twice; their affine span
  // gives the direction.
  QelMathSetOfPoints first;
  // The points at the shifted parameters, used to check a plane found from the first set.
  QelMathSetOfPoints last;
  // The tangents at the same parameters as the last set; empty below the level that collects them.
  std::vector<QelMathVector> tangents;
};

namespace {

// Everything about the frame's domains that the analysis may change.
struct SavedDomains {
  std::vector<QelMathInterval> domains;
  std::vector<int> low;
  std::vector<int> high;
  int count = 0;
  int current = -1;
  int selected = 0;
};

}  // namespace

// Returns the first curve's support plane when every curve has one and the normals are parallel.
// For curves joined end to end, parallel normals mean one common plane. The plane argument may
// already be written when the result is false.
bool GetPlaneOfPlanarCurves(const QelFrFCompositeCurve* spine, QelMathPlane& plane) {
  if (!spine || spine->GetNumberOfCurves() < 1) return false;
  QelMathVector normal;
  for (int i = 0; i < spine->GetNumberOfCurves(); ++i) {
    const QelCurve* curve = spine->GetCurve(i);
    if (!curve) {
      QelVyrnull();
      return false;
    }
    const QelPlane* support = curve->GetSupportPlane();
    if (!support) return false;
    if (i == 0) {
      plane = support->GetPlane();
      normal = plane.GetNormal();
    } else if (!support->GetPlane().GetNormal().IsParallel(normal)) {
      return false;
    }
  }
  return true;
}

// Gives each curve of the spine one domain, whose low and high curve indices are both that curve.
// Without a mapping or a spine the domains stay as they are.
void QelFrFMovingFrameCx2::SetDomainsPerCurve() {
  QelFrFCompositeCurveMapping* mapping = GetSpineMapping();
  if (!mapping || !_Spine) return;
  const int n = _Spine->GetNumberOfCurves();
  std::vector<QelMathInterval> domains(n);
  std::vector<int> curves(n);
  for (int i = 0; i < n; ++i) {
    const QelCrvLimits limits = _Spine->GetCurveLimits(i);
    const double a = mapping->GetGlobalParam(i, limits.GetLowValue());
    const double b = mapping->GetGlobalParam(i, limits.GetHighValue());
    // The global parameters may come in decreasing order, and an interval needs its low bound
    // first: 0.6 and 0.3 give [0.3, 0.6].
    domains[i] = {std::min(a, b), std::max(a, b)};
    curves[i] = i;
  }
  SetDomains(domains.data(), n, curves.data(), curves.data());
}

// Shifts interior samples in a cycle of none, +delta, -delta, so that they are not evenly spaced;
// the first and last never move. A positive mode repeats the cycle backwards from the end, and
// mode 2 also flips the sign there, which makes the shifts symmetric about the middle. For n = 11
// and i = 9, mode 0 gives no shift, mode 1 gives +delta and mode 2 gives -delta, against +delta at
// i = 1.
void QelFrFMovingFrameCx2::OffsetSampleParameter(int mode, int i, int n, double delta, double& w) {
  int r = i % 3;
  const int k = i + 1;
  if (mode > 0) {
    if (2 * k == n + 1) {
      r = 0;
    } else if (2 * k > n) {
      r = (n - k) % 3;
      if (mode == 2) delta = -delta;
    }
  }
  if (k == 1 || k == n || r == 0) return;
  w += r == 1 ? delta : -delta;
}

// Analyses the whole spine when d is 0, otherwise the curve d - 1, optionally limited to one arc.
// The cheap test on support planes comes first; then the spine is sampled, the span of the points
// gives a direction and a class, and at later levels the tangents refine it if no plane was found.
// A zero vector means that the analysis could not be done.
QelMathVector QelFrFMovingFrameCx2::AnalyseSpine(int d, int arc, int& spineClass,
                                                 QelMathPlane& plane) {
  // The caller's domains, index arrays, current domain and bounds all come back, however the
  // analysis ends.
  SavedDomains saved{_Domains,   _CrvIndexLow,   _CrvIndexHigh,
                     _NbDomains, _CurrentDomain, _DomainSelected};
  const double savedBounds[4] = {_InnerLow, _InnerHigh, _DomainLow, _DomainHigh};
  // Declared after the saved values it refers to, so it runs before they are destroyed. The cache
  // is invalidated because it may hold results computed with the temporary domains.
  QelScopeExit restore([&] {
    InvalidateCache();
    _Domains = std::move(saved.domains);
    _CrvIndexLow = std::move(saved.low);
    _CrvIndexHigh = std::move(saved.high);
    _NbDomains = saved.count;
    _CurrentDomain = saved.current;
    _DomainSelected = saved.selected;
    _InnerLow = savedBounds[0];
    _InnerHigh = savedBounds[1];
    _DomainLow = savedBounds[2];
    _DomainHigh = savedBounds[3];
  });
  if (d == 0) {
    ClearDomains();
  } else {
    SetCurrentDomain(d - 1);
  }
  if (!_Spine || !_Factory) {
    QelVyrnull();
    return {};
  }
  const int n = _Spine->GetNumberOfCurves();
  const int firstCurve = d > 0 ? d - 1 : 0;
  const int lastCurve = d > 0 ? d - 1 : n - 1;
  spineClass = kGeneral;

  QelMathVector direction;
  const bool planarCurves = GetPlaneOfPlanarCurves(_Spine, plane);
  // Parallel lines are excluded because many planes contain a line, so the support plane's normal
  // would be arbitrary; they go on to the sampling.
  if (planarCurves && !AreParallelLines(firstCurve, lastCurve)) {
    spineClass = kPlanar;
    return plane.GetNormal();
  }

  SpineSamples samples;
  const double step = SampleCounts(d, arc, firstCurve, lastCurve, samples);
  // The total stays zero only when the coupling parameter is in use and its range is missing.
  if (samples.total == 0) return {};
  // Temporary domains, one per curve, while the whole spine is sampled.
  bool temporaryDomains = false;
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_MappingSubEvalForced && n >= 2 && _NbDomains == 0) {
    SetDomainsPerCurve();
    temporaryDomains = _NbDomains > 0;
  }
  SampleSpine(d, firstCurve, temporaryDomains, step, samples);
  bool planeAccepted = false;
  direction = DirectionOfSpan(d, firstCurve, samples, spineClass, plane, planeAccepted);

  // A twisted spine: the direction comes from the tangents.
  const int level = GetVyrLevel();
  if (level >= QelVyrVersionLevel_Sweep_ViewingDirection_PipeV4 && !planarCurves &&
      !planeAccepted && !samples.tangents.empty()) {
    for (QelMathVector& tangent : samples.tangents) tangent.Normalize();
    int count = static_cast<int>(samples.tangents.size());
    // The span's direction is copied because it serves as the reference for the computation that
    // overwrites it.
    const QelMathVector reference = direction;
    direction = ComputePlaneNormalPipe3(samples.tangents.data(), count, &reference, level);
  }
  return direction;
}

// The analysed curves are all straight and parallel to the first one at their starts, so that the
// plane they lie on says nothing.
bool QelFrFMovingFrameCx2::AreParallelLines(int firstCurve, int lastCurve) {
  QelMathVector firstTangent;
  for (int k = firstCurve; k <= lastCurve; ++k) {
    const QelCurve* curve = _Spine->GetCurve(k);
    double w = 0.0;
    GetFrameParam(_Spine->GetCurveExtremityPosition(k, QelFrFCompositeCurve::kStart), w);
    QelMathPoint point;
    QelMathVector tangent;
    EvalSpine(w, &point, &tangent);
    if (k == firstCurve) firstTangent = tangent;
    // A single straight curve also passes, since its tangent is compared with itself.
    if (!curve || !IsStraightCurve(*curve) || !tangent.IsParallel(firstTangent)) return false;
  }
  return true;
}

// The affine span of the samples: a plane gives its normal, and the class planar when every
// second sample lies on it (from its level); a point, a line or the whole space give the canonical
// axis least aligned with the line or the spine's start tangent.
QelMathVector QelFrFMovingFrameCx2::DirectionOfSpan(int d, int firstCurve, SpineSamples& samples,
                                                    int& spineClass, QelMathPlane& plane,
                                                    bool& planeAccepted) {
  const int level = GetVyrLevel();
  const QelTolerance& spanTolerance =
      level >= QelVyrVersionLevel_Sweep_XScaleStep20 ? FrameTolerance() : QelGetDefaultTolerance();
  QelMathPoint origin;
  QelMathVector u1, u2, u3;
  int dimension = 0;
  samples.first.GetAffineSpace(spanTolerance, origin, u1, u2, u3, dimension);
  // Aligned points may just be an effect of where the samples fell, so the spine is sampled again
  // at other positions before it is called straight. This does not apply when the samples follow
  // the coupling parameter.
  if (dimension == 1 && !_UseCouplingParameter) {
    ResampleDensely(d, firstCurve, samples);
    samples.first.GetAffineSpace(spanTolerance, origin, u1, u2, u3, dimension);
  }
  planeAccepted = false;
  if (dimension == 2) {
    // Below the plane detection level, two dimensions are enough to accept the plane, but the
    // class is not set to planar.
    planeAccepted = true;
    if (level >= QelVyrVersionLevel_Sweep_ViewingDirection_PlaneDetection) {
      const QelMathPlane spanPlane(origin, u3);
      const double resolution = _Factory->GetResolution(0);
      for (const QelMathPoint& point : samples.last.GetElements()) {
        // One shifted sample farther away than the resolution refuses the plane. Its normal is
        // still returned, and can then serve as the reference for the tangent computation.
        if (spanPlane.DistanceTo(point) > resolution) planeAccepted = false;
      }
      if (planeAccepted) {
        spineClass = kPlanar;
        plane = QelMathPlane(origin, u1, u2);
      }
    }
    return u3;
  }
  // On a line, u1 is its direction. For a point or a span of three dimensions the start tangent
  // replaces it, if there is a mapping.
  QelMathVector reference = u1;
  if (dimension != 1) {
    if (QelFrFCompositeCurveMapping* mapping = GetSpineMapping()) {
      reference = mapping->EvalFirstDeriv(0.0);
    }
  }
  // Dimension 3 keeps the general class set by the caller.
  if (dimension <= 1) spineClass = kStraight;
  return LeastAlignedAxis(reference.Normalized());
}

// Decides how many intervals each analysed curve gets. The returned step is used only with the
// coupling parameter, where the range is cut into 10 intervals with 11 points; otherwise each
// curve has its own step and the result is 0.
double QelFrFMovingFrameCx2::SampleCounts(int d, int arc, int firstCurve, int lastCurve,
                                          SpineSamples& samples) {
  if (_UseCouplingParameter) {
    const double* range = _Coupling ? _Coupling->GetParamRange() : nullptr;
    if (!range) {
      QelVyrnull();
      return 0.0;
    }
    samples.lengths = {range[1] - range[0]};
    samples.counts = {10};
    samples.total = 11;
    samples.start = range[0];
    return (range[1] - range[0]) / 10.0;
  }
  const int level = GetVyrLevel();
  const double smallest = FrameTolerance().GetNoiseRatio();
  double shortest = 1.0;
  double total = 0.0;
  for (int k = firstCurve; k <= lastCurve; ++k) {
    const QelCurve* curve = _Spine->GetCurve(k);
    QelCrvParam start = _Spine->GetCurveExtremityParam(k, QelFrFCompositeCurve::kStart);
    QelCrvParam end = _Spine->GetCurveExtremityParam(k, QelFrFCompositeCurve::kEnd);
    if (d > 0 && arc > 0 && curve) {
      const int lowArc = std::min(start.GetArc(), end.GetArc());
      const int highArc = std::max(start.GetArc(), end.GetArc());
      // An arc outside the curve's own arcs is ignored and the whole curve is kept.
      if (arc >= lowArc && arc <= highArc) {
        const QelCrvLimits arcLimits = curve->GetArcLimits(arc);
        // On a reversed curve the spine enters the arc at its high end, so the ends are exchanged.
        const bool reversed = _Spine->GetOrientation(k) == -1;
        start = reversed ? arcLimits.GetHigh() : arcLimits.GetLow();
        end = reversed ? arcLimits.GetLow() : arcLimits.GetHigh();
      }
    }
    double wStart = 0.0, wEnd = 0.0;
    GetFrameParam(QelFrFCCvParam(k, start), wStart);
    GetFrameParam(QelFrFCCvParam(k, end), wEnd);
    const double length = std::abs(wEnd - wStart);
    if (k == firstCurve) samples.start = wStart;
    if (curve && curve->IsATypeOf(QelHelixType)) samples.special = true;
    // Lengths below the noise are skipped here, since dividing by them would blow up the ratios
    // below. The curve still gets its entry in the lengths.
    if (smallest < length && length < shortest) shortest = length;
    samples.lengths.push_back(length);
    total += length;
  }
  int base = 5;
  if (level >= QelVyrVersionLevel_Sweep_ViewingDirection_MinimumDiscretization) {
    // The base is the count of the shortest curve, raised when there are few curves of similar
    // length. Lengths 0.625 and 0.375 give floor(13.3) = 13, below the cap, and a base of
    // floor(7.5) = 7; 0.75 and 0.25 reach 20 and keep 5.
    constexpr int kCap = 20;
    // Without a curve longer than the noise, the shortest stays 1 and the ratio means nothing.
    if (shortest <= total && std::floor(total / shortest * 5.0) < kCap) {
      base = static_cast<int>(std::floor(shortest / total * kCap));
    }
  }
  // Starts at 1 for the closing sample at the end of the last curve.
  samples.total = 1;
  for (const double length : samples.lengths) {
    int count = 20;
    if (length / shortest <= 4.0) {
      // Counts grow with the length relative to the shortest curve, up to 20. With a base of 5,
      // lengths 0.75 and 0.25 give 15 and 5, or 16 and 6 where even counts are required, for a
      // total of 23. The minimum of 1 keeps a curve of no length from causing a division by zero
      // later.
      count = std::max(1, static_cast<int>(std::floor(base * length / shortest + 0.5)));
    }
    if (level >= QelVyrVersionLevel_Sweep_ViewingDirection_PipeV4_V2 && count % 2 == 1) ++count;
    samples.counts.push_back(count);
    samples.total += count;
  }
  return 0.0;
}

namespace {

/// How the spine is sampled at a level: whether tangents are kept, how many evaluations a sample
/// takes, and how the last one's parameter is shifted (pipe2, alternate, offsetMode).
struct SamplingPattern {
  bool collectTangents = false;
  bool pipe2 = false;
  int evaluations = 1;
  int offsetMode = 0;
  bool alternate = false;
};

// A special spine, one with a helix, keeps a single evaluation per sample and has its samples
// shifted in the alternating cycle from an earlier level than other spines.
SamplingPattern PatternAtLevel(int level, bool special) {
  SamplingPattern pattern;
  pattern.collectTangents = level >= QelVyrVersionLevel_Sweep_ViewingDirection_PipeV4;
  pattern.pipe2 = level >= QelVyrVersionLevel_Sweep_ViewingDirection_PipeV4_V2;
  pattern.evaluations =
      level >= QelVyrVersionLevel_Sweep_ViewingDirection_PipeV4_V5 && !special ? 2 : 1;
  pattern.offsetMode = level >= QelVyrVersionLevel_Sweep_ViewingDirection_PipeV4_V7   ? 2
                       : level >= QelVyrVersionLevel_Sweep_ViewingDirection_PipeV4_V6 ? 1
                                                                                      : 0;
  pattern.alternate = (level >= QelVyrVersionLevel_Sweep_ViewingDirection_PipeV4_V4 && special) ||
                      level >= QelVyrVersionLevel_Sweep_ViewingDirection_PipeV4_V7;
  return pattern;
}

}  // namespace

// Fills the two point sets and the tangents with exactly the total from SampleCounts, in order
// along the spine: each curve gives its start and interior samples, and one last sample closes the
// end.
void QelFrFMovingFrameCx2::SampleSpine(int d, int firstCurve, bool temporaryDomains, double step,
                                       SpineSamples& samples) {
  const int level = GetVyrLevel();
  const SamplingPattern pattern = PatternAtLevel(level, samples.special);
  const bool collectTangents = pattern.collectTangents, pipe2 = pattern.pipe2;
  const int evaluations = pattern.evaluations, offsetMode = pattern.offsetMode;
  const bool alternate = pattern.alternate;
  samples.first.SetNumberOfElements(samples.total);
  samples.last.SetNumberOfElements(samples.total);
  if (collectTangents) samples.tangents.resize(samples.total);

  int index = 0;
  // Evaluates `count` times at w, the last time at the shifted parameter.
  auto sample = [&](double w, int count, double shifted, auto evaluate) {
    for (int e = 1; e <= count; ++e) {
      const bool last = e == count;
      QelMathPoint point;
      QelMathVector tangent;
      // With a single evaluation the first is also the last, so both sets receive the point at the
      // shifted parameter.
      evaluate(last ? shifted : w, point, last && collectTangents ? &tangent : nullptr);
      if (e == 1) samples.first[index] = point;
      if (last) {
        samples.last[index] = point;
        if (collectTangents) samples.tangents[index] = tangent;
      }
    }
    ++index;
  };

  if (_UseCouplingParameter) {
    auto onGuide = [&](double w, QelMathPoint& point, QelMathVector* tangent) {
      int curve = -1;
      QelCrvParam param;
      // The dominant guide is numbered from 1, while the coupling takes an index from 0.
      _Coupling->GetCrvParamOnGuide(w, _DominantGuide - 1, curve, param);
      const QelCrvEvalCommand command =
          tangent ? QelCrvEvalCommand::EvalUpToFirstDerivative : QelCrvEvalCommand::EvalPoint;
      _Spine->Eval(QelFrFCCvParam(curve, param), command, &point, tangent);
    };
    const double start = samples.start;
    for (int i = 0; i < samples.total; ++i) {
      const double w = start + i * step;
      double shifted = w;
      if (pipe2) OffsetSampleParameter(offsetMode, i, samples.total, step / 10.0, shifted);
      sample(w, evaluations, shifted, onGuide);
    }
    return;
  }

  auto onSpine = [&](double w, QelMathPoint& point, QelMathVector* tangent) {
    EvalSpine(w, &point, tangent);
  };
  // Over the whole spine w runs from 0 to 1; for one curve it starts where that curve, or its
  // selected arc, begins.
  double s = d > 0 ? samples.start : 0.0;
  for (std::size_t k = 0; k < samples.lengths.size(); ++k) {
    if (temporaryDomains) SetCurrentDomain(firstCurve + static_cast<int>(k));
    const int m = samples.counts[k];
    const double h = samples.lengths[k] / m;
    const double delta = h / 10.0;
    const int patternLength =
        level >= QelVyrVersionLevel_Sweep_ViewingDirection_PipeV4_V7 ? m + 1 : m;
    for (int j = 0; j < m; ++j) {
      const double w = s + j * h;
      double shifted = w;
      int count = evaluations;
      if (alternate) {
        OffsetSampleParameter(offsetMode, j, patternLength, delta, shifted);
      } else if (pipe2) {
        // Only the second and third samples of a curve are shifted, by a tenth of a step in
        // opposite directions; the curve's last sample stays in place.
        if ((j == 1 || j == 2) && j != m - 1) {
          shifted = j == 1 ? w + delta : w - delta;
        } else {
          count = 1;
        }
      }
      sample(w, count, shifted, onSpine);
    }
    s += samples.lengths[k];
  }
  // The end of the whole spine is given as exactly 1, not as the sum of the lengths, which carries
  // rounding errors.
  const double w = d > 0 ? s : 1.0;
  sample(w, 1, w, onSpine);
}

// Replaces both point sets by m + 1 evenly spaced samples per curve instead of m, which moves the
// interior ones to new positions. Counts of 6 and 16 give 7 + 17 + 1 = 25 points. The tangents
// keep their former size and values.
void QelFrFMovingFrameCx2::ResampleDensely(int d, int firstCurve, SpineSamples& samples) {
  const int count = static_cast<int>(samples.lengths.size()) + samples.total;
  samples.first.SetNumberOfElements(count);
  samples.last.SetNumberOfElements(count);
  // The current domain follows the curves only if there is exactly one domain per analysed curve.
  const bool perCurveDomains = _NbDomains == static_cast<int>(samples.lengths.size()) && d == 0;
  int index = 0;
  double s = d > 0 ? samples.start : 0.0;
  for (std::size_t k = 0; k < samples.lengths.size(); ++k) {
    if (perCurveDomains) SetCurrentDomain(firstCurve + static_cast<int>(k));
    const int m = samples.counts[k];
    for (int j = 0; j <= m; ++j) {
      // The division by m + 1 stops short of the curve's end, which is the next curve's first
      // sample or the closing point below.
      const QelMathPoint point = GetSpinePoint(s + j * samples.lengths[k] / (m + 1));
      samples.first[index] = point;
      samples.last[index++] = point;
    }
    s += samples.lengths[k];
  }
  const QelMathPoint point = GetSpinePoint(s);
  samples.first[index] = point;
  samples.last[index] = point;
}

}  // namespace galvorn
