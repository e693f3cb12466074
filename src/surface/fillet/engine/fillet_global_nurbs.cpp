#include "surface/fillet/engine/fillet_global_nurbs.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/fillet/deviation_record.h"
#include "surface/fillet/knot_iterator.h"

namespace galvorn {
namespace {

const QelTolerance& ModelTolerance(const QelGeoFactory* factory) {
  const QelTolerance* tolerance = factory ? factory->GetTolerance() : nullptr;
  return tolerance ? *tolerance : QelGetDefaultTolerance();
}

/// A point-to-curve distance, or null when the platform refused it.
std::unique_ptr<QelDistanceMinPtCrv> CreateCurveDistance(QelGeoFactory* factory,
                                                         QelSoftwareConfiguration* configuration,
                                                         const QelCurve* curve) {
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
  double tangentialOffset = 0;
};

CurveFoot Foot(QelDistanceMinPtCrv& distance, const QelCurve& curve, const QelMathPoint& point) {
  distance.SetPoint(point);
  distance.Run();
  const QelCrvParam param = distance.GetCrvParam();
  CurveFoot foot;
  QelMathVector tangent;
  curve.Eval(param, QelCrvEvalCommand::EvalUpToFirstDerivative, &foot.point, &tangent);
  const double length = tangent.Norm();
  foot.tangentialOffset = length > 0 ? std::abs((point - foot.point).Dot(tangent)) / length : 0.0;
  return foot;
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
  _SegmentTolerance = 100 * factory->GetResolution(0);
  const QelTolerance& model = ModelTolerance(factory);
  _G0Tolerance = model.GetResolution();
  _G1Tolerance = model.GetAngleResolution() * QelRadianToDegree;
  _ImproverAngle = _G1Tolerance;
}

QelFrFFSFilletGlobalNurbs::~QelFrFFSFilletGlobalNurbs() {
  if (!_GeoFactory) return;
  for (QelListPtrQelCurve* traces : {&_Traces1, &_Traces2}) {
    for (int i = 1; i <= traces->Size(); ++i)
      if ((*traces)[i]) _GeoFactory->Remove((*traces)[i], 0);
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
  _Concatenation = _InternalContinuity > 0 ? 1 : concatenation;
  _SnapMode = snapMode;
  _Tube = tube;
  _TrimMode = trimMode >= 0 && trimMode <= 3 ? trimMode : 0;
}

void QelFrFFSFilletGlobalNurbs::SetTolerances(double g0, double g1Degrees, double improverRatio,
                                              double improverDegrees) {
  _G0Tolerance = g0;
  _G1Tolerance = g1Degrees;
  _ImproverRatio = improverRatio;
  _ImproverAngle = improverDegrees;
}

void QelFrFFSFilletGlobalNurbs::SetContinuityImprover(int flag,
                                                      QelFrFFSContinuityImprover* improver) {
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
    double largest = 0;
    int current = 1;
    std::unique_ptr<QelDistanceMinPtCrv> distance =
        CreateCurveDistance(_GeoFactory, configuration, traces[current]);
    for (int s = 1; distance && s <= _ResultSurfaces.Size(); ++s) {
      const QelSurface* surface = _ResultSurfaces[s];
      if (!surface) continue;
      // Along the spine: the first parameter, since the result iso kind is 2.
      const QelFrFFSVertexParamSampler sampler(surface->GetKnotVectorU(), &tolerance);
      for (int i = 0; distance && i < std::max(sampler._SampleCount, 1); ++i) {
        const QelMathPoint point =
            surface->EvalPoint(QelSurParam(sampler.GetParam(i), side, surface->GetLimits()));
        CurveFoot foot = Foot(*distance, *traces[current], point);
        if (foot.tangentialOffset > resolution) {
          // Not perpendicular: the point lies beyond this trace. Look along the others and keep
          // the one it is most nearly perpendicular to.
          int best = current;
          CurveFoot bestFoot = foot;
          for (int t = current + 1; t <= traces.Size(); ++t) {
            distance = CreateCurveDistance(_GeoFactory, configuration, traces[t]);
            if (!distance) break;
            const CurveFoot other = Foot(*distance, *traces[t], point);
            if (other.tangentialOffset < bestFoot.tangentialOffset) best = t, bestFoot = other;
            if (other.tangentialOffset <= resolution) break;
          }
          if (!distance) break;
          current = best;
          distance = CreateCurveDistance(_GeoFactory, configuration, traces[current]);
          if (!distance) break;
          foot = bestFoot;
        }
        const double d = point.DistanceTo(foot.point);
        if (d > largest) {
          largest = d;
          record.SetPosition(point, foot.point, d);
        }
      }
    }
  }
}

}  // namespace galvorn
