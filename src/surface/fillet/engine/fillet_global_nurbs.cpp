/*
 * Keeps the inputs and settings of the fillet engine, hands out its result lists and measures how
 * far the result borders stray from the trace curves. The constructor fills the lists and default
 * tolerances, which the setters then adjust; a null factory leaves the object empty, and the
 * destructor and the measurement test for that. The measurement walks each result surface along
 * the spine, pairs every sample with a trace, and passes the samples on to a finer search between
 * them. Both stages share one running maximum per side, so the record keeps the worst point found
 * by either.
 */
#include "surface/fillet/engine/fillet_global_nurbs.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/fillet/deviation_record.h"
#include "surface/fillet/knot_iterator.h"

namespace galvorn {
namespace {

// Falls back to the default tolerance both without a factory and when the factory has none, so
// callers can use the reference without a test.
const QelTolerance& ModelTolerance(const QelGeoFactory* factory) {
  const QelTolerance* tolerance = factory ? factory->GetTolerance() : nullptr;
  return tolerance ? *tolerance : QelGetDefaultTolerance();
}

/// A point-to-curve distance, or null when the platform refused it.
std::unique_ptr<QelDistanceMinPtCrv> CreateCurveDistance(QelGeoFactory* factory,
                                                         QelSoftwareConfiguration* configuration,
                                                         const QelCurve* curve) {
  // A refusal arrives as a `QelError` and becomes null, which callers must test. The point given
  // here is only a placeholder: each use sets its own before running.
  try {
    return std::unique_ptr<QelDistanceMinPtCrv>(
        QelCreateDistanceMin(factory, configuration, QelMathPoint(), curve, QelSkillAdvanced));
  } catch (const QelError&) {
    return nullptr;
  }
}

/// The foot of the point on the curve and how far the point lies off its normal plane there.
struct CurveFoot {
  QelMathPoint point;
  // A length in model units. It is 0 at a true perpendicular foot and grows when the nearest point
  // is an end of the curve and the point lies beyond it.
  double tangentialOffset = 0;
};

CurveFoot FootOnCurve(QelDistanceMinPtCrv& distance, const QelCurve& curve,
                      const QelMathPoint& point) {
  // The object is reused from point to point, so the order matters: set the point, run, then read
  // the parameter.
  distance.SetPoint(point);
  distance.Run();
  const QelCrvParam param = distance.GetCrvParam();
  CurveFoot foot;
  QelMathVector tangent;
  curve.Eval(param, QelCrvEvalCommand::EvalUpToFirstDerivative, &foot.point, &tangent);
  const double length = tangent.Norm();
  // Dividing by the tangent's norm makes the offset independent of the curve's parametrization: a
  // difference of (3, 4, 0) and a tangent of (2, 0, 0) give 6 / 2 = 3. A zero tangent gives 0 and
  // so counts as perpendicular.
  foot.tangentialOffset = length > 0 ? std::abs((point - foot.point).Dot(tangent)) / length : 0.0;
  return foot;
}

/// A sample of a result border: its parameter ratio, its distance and the trace it was measured to.
struct BorderSample {
  double ratio;
  double distance;
  int trace;
};

/// The distance from points of one result border to the nearest of a few traces, with the foot.
/// The distance objects are made once a trace.
class BorderToTraces {
 public:
  // The surface and the traces are held by reference and must outlive this object. The distance
  // array has one entry more than there are traces, so that a rank from 1 indexes it directly.
  BorderToTraces(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                 const QelSurface& surface, int side, const QelListPtrQelCurve& traces)
      : _Factory(factory),
        _Configuration(configuration),
        _Surface(surface),
        _Limits(surface.GetLimits()),
        _Side(side),
        _Traces(traces),
        _Distances(traces.Size() + 1) {}

  QelMathPoint PointAt(double ratio) const {
    return _Surface.EvalPoint(QelSurParam(ratio, _Side, _Limits));
  }

  /// To the nearest of the trace of rank `trace` from 1 and the traces beside it: a distance to
  /// some of the traces, so never below the distance to them all. Infinite when none is measured.
  double DistanceAt(double ratio, int trace, QelMathPoint& foot) {
    const QelMathPoint point = PointAt(ratio);
    double nearest = INFINITY;
    // With five traces, rank 1 looks at traces 1 and 2, and rank 3 at traces 2 to 4.
    for (int t = std::max(1, trace - 1); t <= std::min(_Traces.Size(), trace + 1); ++t) {
      // Made on first need, since most ranks may not come near this border. A refused one stays
      // null and is skipped.
      if (!_Distances[t]) _Distances[t] = CreateCurveDistance(_Factory, _Configuration, _Traces[t]);
      if (!_Distances[t]) continue;
      _Distances[t]->SetPoint(point);
      _Distances[t]->Run();
      // The foot is written only along with a smaller distance, so it keeps its old value when the
      // answer is infinite. On a tie the lower rank stays.
      if (_Distances[t]->GetDistance() < nearest) {
        nearest = _Distances[t]->GetDistance();
        foot = _Traces[t]->EvalPoint(_Distances[t]->GetCrvParam());
      }
    }
    return nearest;
  }

 private:
  QelGeoFactory* _Factory;
  QelSoftwareConfiguration* _Configuration;
  const QelSurface& _Surface;
  const QelSurLimits _Limits;
  int _Side;
  const QelListPtrQelCurve& _Traces;
  std::vector<std::unique_ptr<QelDistanceMinPtCrv>> _Distances;  ///< by trace rank from 1
};

/// Looks between the samples of one border, where the approximation strays furthest: eight steps
/// across each gap between samples, each measured to the traces about its sample's; then every
/// local peak of the samples and steps together is climbed to rounding between its neighbours.
/// Raises the record where it finds more than `largest`, which it answers.
double SearchBetweenSamples(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                            const QelSurface& surface, int side, const QelListPtrQelCurve& traces,
                            const std::vector<BorderSample>& samples, double largest,
                            QelFrFFSFilletDevInfo& record) {
  constexpr int kStepsAGap = 8;
  BorderToTraces measure(factory, configuration, surface, side, traces);
  QelMathPoint foot;
  std::vector<BorderSample> points;  // in order along the border
  for (std::size_t k = 0; k < samples.size(); ++k) {
    points.push_back(samples[k]);
    if (k + 1 == samples.size()) break;
    const double low = samples[k].ratio, high = samples[k + 1].ratio;
    // Eight steps give seven new points: between 0 and 0.4 they lie at 0.05, 0.10 and so on to
    // 0.35. Samples at the same ratio get none. The points take over the trace of the sample on
    // their left.
    for (int step = 1; step < kStepsAGap && high > low; ++step) {
      const double ratio = std::lerp(low, high, double(step) / kStepsAGap);
      points.push_back(
          {ratio, measure.DistanceAt(ratio, samples[k].trace, foot), samples[k].trace});
    }
  }
  const std::size_t last = points.empty() ? 0 : points.size() - 1;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const BorderSample& point = points[k];
    // An equal neighbour does not disqualify a point, so a flat top is searched too. The first and
    // last points are compared with their one neighbour.
    const bool peak = (k == 0 || point.distance >= points[k - 1].distance) &&
                      (k == last || point.distance >= points[k + 1].distance);
    // The bracket reaches to the neighbours, and at an end of the border only to the inner side. A
    // lone point has an empty bracket and is passed over below.
    const double low = points[k > 0 ? k - 1 : k].ratio, high = points[k < last ? k + 1 : k].ratio;
    if (!peak || !std::isfinite(point.distance) || !(high > low)) continue;
    // The solver looks for a minimum, so the distance is negated, in the function as well as in
    // the known value at the starting point.
    const QelSearchResult found =
        FindBracketedMinimum([&](double r) { return -measure.DistanceAt(r, point.trace, foot); },
                             low, high, point.ratio, -point.distance);
    // Measured once more because every trial of the solver overwrites `foot`, and its last trial
    // need not be the best one. Now the foot belongs to `found.x`.
    const double d = measure.DistanceAt(found.x, point.trace, foot);
    if (std::isfinite(d) && d > largest) {
      largest = d;
      record.SetPosition(measure.PointAt(found.x), foot, d);
    }
  }
  return largest;
}

}  // namespace

QelFrFFSFilletGlobalNurbs::QelFrFFSFilletGlobalNurbs(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, double tolerance,
    QelBody* supportBody1, QelBody* degreeSupportBody1, QelBody* supportBody2,
    QelBody* degreeSupportBody2, QelBody* traceBody1, QelBody* traceBody2,
    const QelListPtrQelFace& faces, const QelRawCollint& supportIndices1,
    const QelRawCollint& supportIndices2, const QelRawCollint& traceIndices1,
    const QelRawCollint& traceIndices2, const QelRawCollint& faceOrder,
    const QelRawCollint& faceOrientations, const QelRawCollint& connections)
    : _Tolerance(tolerance) {
  // Leaves `_GeoFactory` null, the mark by which the destructor and `ComputeTraceDeviations` know
  // that there is nothing to do.
  if (!factory) return;
  _GeoFactory = factory;
  _Config = QelFrFConfiguration(configuration);
  _SupportBody1.Reset(supportBody1);
  _DegreeSupportBody1.Reset(degreeSupportBody1);
  _SupportBody2.Reset(supportBody2);
  _DegreeSupportBody2.Reset(degreeSupportBody2);
  _TraceBody1.Reset(traceBody1);
  _TraceBody2.Reset(traceBody2);
  _Faces = faces;
  _SupportIndices1 = supportIndices1;
  _SupportIndices2 = supportIndices2;
  _TraceIndices1 = traceIndices1;
  _TraceIndices2 = traceIndices2;
  _FaceOrder = faceOrder;
  _FaceOrientations = faceOrientations;
  _Connections = connections;
  // A wider start value that holds only until `SetParameters` is called, which sets it to the
  // plain resolution.
  _SegmentTolerance = 100 * factory->GetResolution(0);
  const QelTolerance& model = ModelTolerance(factory);
  _G0Tolerance = model.GetResolution();
  // The model's angle resolution is in radians and this member in degrees: 0.01 becomes about
  // 0.573.
  _G1Tolerance = model.GetAngleResolution() * QelRadianToDegree;
  _ImproverAngle = _G1Tolerance;
}

QelFrFFSFilletGlobalNurbs::~QelFrFFSFilletGlobalNurbs() {
  if (!_GeoFactory) return;
  for (QelListPtrQelCurve* traces : {&_Traces1, &_Traces2}) {
    for (int i = 1; i <= traces->Size(); ++i)
      if ((*traces)[i]) _GeoFactory->Remove((*traces)[i], 0);
    // Only the trace curves are removed here. The result surfaces, faces and bodies are left
    // alone, as they may already be the caller's.
    traces->RemoveAll();
  }
}

void QelFrFFSFilletGlobalNurbs::SetContinuity(int side, int value) {
  (side == 1 ? _ContinuitySide1 : _ContinuitySide2) = value;
}

void QelFrFFSFilletGlobalNurbs::SetParameters(int order, int maxSegments, int paramMode,
                                              double borderRatio, int degreeFromSupports,
                                              double tolerance, int fitDegree,
                                              int internalContinuity, int resultMode,
                                              int smallFaceMerge, int concatenation, int snapMode,
                                              int tube, int trimMode) {
  // A refused order, segment count or fit degree leaves the former value: an order of 20 on a new
  // engine keeps 4. Internal continuity and trim mode fall back to 0 instead.
  if (order >= 2 && order <= 16) _Order = order;
  if (maxSegments >= 1) _MaxSegments = maxSegments;
  if (_GeoFactory) _SegmentTolerance = _GeoFactory->GetResolution(0);
  _ParamMode = paramMode;
  _BorderRatio = std::clamp(borderRatio, 0.0, 1.0);
  _DegreeFromSupports = degreeFromSupports;
  _Tolerance = tolerance;
  _SmallFaceMerge = smallFaceMerge;
  if (fitDegree >= 0 && fitDegree <= 2) _FitDegree = fitDegree;
  _InternalContinuity = internalContinuity == 1 || internalContinuity == 2 ? internalContinuity : 0;
  _ResultMode = resultMode;
  // Reads the member set just above, not the argument: an internal continuity of 3 was stored as
  // 0, so it does not force the concatenation on.
  _Concatenation = _InternalContinuity > 0 ? 1 : concatenation;
  _SnapMode = snapMode;
  _Tube = tube;
  _TrimMode = trimMode >= 0 && trimMode <= 3 ? trimMode : 0;
}

void QelFrFFSFilletGlobalNurbs::SetTolerances(double g0, double g1Degrees, double improverRatio,
                                              double improverDegrees) {
  // All four are checked before the first is stored, so a check that throws leaves the former
  // tolerances complete.
  for (const double value : {g0, g1Degrees, improverRatio, improverDegrees}) {
    QelRequireFinite(value, "tolerance", QelInputErrorClass::kOperator);
  }
  _G0Tolerance = g0;
  _G1Tolerance = g1Degrees;
  _ImproverRatio = improverRatio;
  _ImproverAngle = improverDegrees;
}

void QelFrFFSFilletGlobalNurbs::SetCurvatureTolerance(double g2) {
  QelRequireFinite(g2, "tolerance", QelInputErrorClass::kOperator);
  QelRequireAtLeast(g2, 0, "tolerance", QelInputErrorClass::kOperator);
  _CurvatureTolerance = g2;
}

void QelFrFFSFilletGlobalNurbs::SetContinuityImprover(int flag,
                                                      QelFrFFSContinuityImprover* improver) {
  // The flag is stored even with a null improver, so the improving can be switched off and on
  // again without handing the improver over anew.
  _ImproveContinuity = flag;
  if (improver) continuityImprover = improver;
}

void QelFrFFSFilletGlobalNurbs::SetProgressBar(QelVyrProgressBar* bar) {
  _ProgressBar = bar ? QelRef<QelVyrProgressBar>::Share(bar) : QelRef<QelVyrProgressBar>();
}

void QelFrFFSFilletGlobalNurbs::GetResults(
    QelListPtrQelSurface& surfaces, QelListPtrQelFace& faces, QelListPtrQelBody& bodies,
    QelRawCollint& isoTypes, QelRawCollint& supportIndices1, QelRawCollint& supportIndices2,
    QelRawCollint& traceIndices1, QelRawCollint& traceIndices2, QelListPtrQelCurve& curves1,
    QelListPtrQelCurve& curves2) const {
  surfaces = _ResultSurfaces;
  faces = _ResultFaces;
  bodies = _ResultBodies;
  supportIndices1 = _ResultSupportIndices1;
  supportIndices2 = _ResultSupportIndices2;
  traceIndices1 = _ResultTraceIndices1;
  traceIndices2 = _ResultTraceIndices2;
  curves1 = _ResultCurves1;
  curves2 = _ResultCurves2;
  // The other lists are assigned whole, but this one is appended to, so entries from an earlier
  // call must go first. Its length follows the result faces.
  isoTypes.RemoveAll();
  for (int i = 1; i <= _ResultFaces.Size(); ++i) isoTypes.Append(_ResultIsoPar);
}

void QelFrFFSFilletGlobalNurbs::ComputeTraceDeviations(QelFrFFSFilletDevInfo& record1,
                                                       QelFrFFSFilletDevInfo& record2) const {
  if (!_GeoFactory) return;
  const double resolution = _GeoFactory->GetResolution(0);
  QelSoftwareConfiguration* configuration = _Config.GetSoftwareConfiguration();
  const QelTolerance& tolerance = ModelTolerance(_GeoFactory);
  for (int side = 0; side < 2; ++side) {
    const QelListPtrQelCurve& traces = side == 0 ? _Traces1 : _Traces2;
    QelFrFFSFilletDevInfo& record = side == 0 ? record1 : record2;
    if (traces.Size() == 0) continue;
    // Runs over all surfaces of the side. As it starts at 0, a side that lies exactly on its
    // traces never sets its record.
    double largest = 0;
    // Carried from sample to sample and from surface to surface, so the walk expects the traces in
    // the order in which the results follow the spine.
    int current = 1;
    std::unique_ptr<QelDistanceMinPtCrv> distance =
        CreateCurveDistance(_GeoFactory, configuration, traces[current]);
    for (int s = 1; distance && s <= _ResultSurfaces.Size(); ++s) {
      const QelSurface* surface = _ResultSurfaces[s];
      if (!surface) continue;
      // Along the spine: the first parameter, since the result iso kind is 2.
      const QelFrFFSVertexParamSampler sampler(surface->GetKnotVectorU(), &tolerance);
      std::vector<BorderSample> samples;
      // At least one sample is taken, even if the sampler counts none.
      for (int i = 0; distance && i < std::max(sampler._SampleCount, 1); ++i) {
        const QelMathPoint point =
            surface->EvalPoint(QelSurParam(sampler.GetParam(i), side, surface->GetLimits()));
        CurveFoot foot = FootOnCurve(*distance, *traces[current], point);
        if (foot.tangentialOffset > resolution) {
          // Not perpendicular: the point lies beyond this trace. Look along the others and keep
          // the one it is most nearly perpendicular to.
          int best = current;
          CurveFoot bestFoot = foot;
          // Looks only forward from the current trace and stops at the first one within the
          // resolution. Offsets of 5, 2 and 0 on traces 1, 2 and 3 lead to trace 3; offsets of 5,
          // 2 and 3 lead to trace 2.
          for (int t = current + 1; t <= traces.Size(); ++t) {
            distance = CreateCurveDistance(_GeoFactory, configuration, traces[t]);
            if (!distance) break;
            const CurveFoot other = FootOnCurve(*distance, *traces[t], point);
            if (other.tangentialOffset < bestFoot.tangentialOffset) best = t, bestFoot = other;
            if (other.tangentialOffset <= resolution) break;
          }
          // A refused distance ends this side after the samples gathered so far have been
          // searched; the loop over the surfaces then stops on the null distance.
          if (!distance) break;
          current = best;
          // The scan left `distance` on the last trace it tried, which need not be the best one,
          // so it is made again for the next samples.
          distance = CreateCurveDistance(_GeoFactory, configuration, traces[current]);
          if (!distance) break;
          foot = bestFoot;
        }
        const double d = point.DistanceTo(foot.point);
        // The trace's rank goes along so that the search between the samples need only look at
        // that trace and its neighbours.
        samples.push_back({sampler.GetParam(i), d, current});
        if (d > largest) {
          largest = d;
          record.SetPosition(point, foot.point, d);
        }
      }
      // The samples are knots and the middles between them; the approximation strays furthest
      // between them.
      largest = SearchBetweenSamples(_GeoFactory, configuration, *surface, side, traces, samples,
                                     largest, record);
    }
  }
}

}  // namespace galvorn
