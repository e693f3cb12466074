// The guide combs of a curve-curve sweep: along a guide with a tangency condition, the direction
// in which the surface leaves the guide, measured where each profile crosses it (angles a1 from
// the guide's binormal B towards its tangent T, then a2 towards the support normal N) and
// carried along the guide by two laws. On the way the profiles are checked against the
// tangency, and from a level on the guide comb is made to agree with the profile combs.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/comb/comb_compatibility.h"
#include "galvorn/comb/multi_comb.h"
#include "galvorn/comb/normal_multi_comb.h"
#include "galvorn/core/debug_trace.h"
#include "galvorn/core/overrides.h"
#include "galvorn/core/topology_call_backs.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/continuity.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/diagnosis.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/spline_law.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/sweep_mesh.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/shape/extract_comb_for_sweep.h"

namespace galvorn {

/// The working data of one guide comb.
struct QelFrFExtractCombForSweep::GuideCombWork {
  GuideCombWork(int guideCurves, int profileCount)
      : curves(guideCurves, nullptr),
        limits(guideCurves),
        orientations(guideCurves, 1),
        guideIndex(guideCurves, 0),
        profiles(profileCount, nullptr),
        crossings(profileCount),
        tangents(profileCount),
        profileOrientations(profileCount, 1),
        kept(profileCount),
        order(profileCount, 0),
        arcParams(profileCount, 0.0),
        angle1(profileCount, 0.0),
        angle2(profileCount, 0.0),
        vertexParams(guideCurves + 1, 0.0),
        normalOrientations(guideCurves, 1),
        directions(guideCurves + 1) {}

  QelFrFCompositeCurve* guide = nullptr;
  int m = 0;              ///< guide curves
  int crossingCurve = 0;  ///< c: the curve of the first profile at the vertex on the guide
  int atEnd = 0;          ///< e: 1 when that vertex is the end of curve c
  int traversal = 1;      ///< d
  // The exploded guide, in traversal order.
  std::vector<const QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
  std::vector<int> orientations;  ///< guide curve orientation x the guide's orientation
  std::vector<int> guideIndex;    ///< the guide curve at each traversal position
  // Per profile, by profile index.
  std::vector<QelFrFCompositeCurve*> profiles;
  std::vector<QelFrFCCvParam> crossings;  ///< on the guide
  std::vector<QelMathVector> tangents;    ///< Tp, unit
  std::vector<int> profileOrientations;
  std::vector<QelMathVector> kept;  ///< (N x D) x Tp
  // Per crossing, in traversal order.
  std::vector<int> order;  ///< the profile met at each position
  std::vector<double> arcParams;
  std::vector<double> angle1;
  std::vector<double> angle2;
  // Per guide vertex, in traversal order.
  std::vector<double> vertexParams;
  std::vector<int> normalOrientations;
  std::vector<QelMathVector> directions;

  /// The traversal position of guide curve j.
  int PositionOf(int j) const {
    for (int i = 0; i < m; ++i)
      if (guideIndex[i] == j) return i;
    return 0;
  }
};

namespace {

/// `v` turned to the side of `reference`.
QelMathVector TurnedTo(const QelMathVector& v, const QelMathVector& reference) {
  return v.Dot(reference) < 0.0 ? -v : v;
}

/// The signed angle between two vectors, negative when `sign` is.
double SignedAngle(const QelMathVector& a, const QelMathVector& b, double sign) {
  const double angle = a.GetAngleTo(b);
  return sign < 0.0 ? -angle : angle;
}

/// The curvature vector of a curve from its first two derivatives; 0 where it stops.
QelMathVector CurvatureVector(const QelMathVector& d1, const QelMathVector& d2, double epsilon) {
  const double speed = d1.Norm();
  if (speed <= epsilon) return QelMathVector(0.0, 0.0, 0.0);
  return (d1.Cross(d2) / (speed * speed * speed)).Cross(d1 / speed);
}

}  // namespace

void QelFrFExtractCombForSweep::AddInfoOnError(QelTopOpInError* error,
                                               QelFrFCompositeCurve* curve) {
  QelFrFTopologyCallBacks* callBacks = GetFrFTopologyCallBacks();
  if (error == nullptr || callBacks == nullptr || curve == nullptr) return;
  QelBody* body = nullptr;
  callBacks->CreateBodyFromCurve(_Factory, GetSoftwareConfiguration(), curve, body);
  if (body == nullptr) return;
  QelVyrDiagnosis diagnosis(error->GetMsgId(), "QelGeometricOperators");
  diagnosis.SetLocation(body);
  error->SetDiagnosisList({diagnosis});
}

void QelFrFExtractCombForSweep::ExtractCombOnGuide(int guideIndex, int orientation,
                                                   QelFrFMultiComb* firstComb,
                                                   QelFrFMultiComb* lastComb, QelMathVector* normal,
                                                   int tgtContinuity, int* const endFlags,
                                                   QelFrFNormalMultiComb*& comb) {
  comb = nullptr;
  if (_Coupling == nullptr || _Factory == nullptr || _BaseCurves == nullptr) QelVyrRaiseNull();
  const QelFrFCombTraceBlock trace("QelFrFExtractCombForSweep::ExtractCombOnGuide");
  QelFrFCompositeCurve* guide = _Coupling->GetGuide(guideIndex);
  if (guide == nullptr || _Mesh == nullptr) QelVyrRaiseNull();
  // Tangency without an imposed plane follows the guide's supports: a guide curve lying on no
  // surface is the caller's input, refused before anything is measured on it.
  if (tgtContinuity >= 1 && normal == nullptr) {
    for (int j = 0; j < guide->GetNumberOfCurves(); ++j) {
      if (guide->GetPCurveWithLimits(j) == nullptr)
        throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelFrFExtractCombForSweep",
                                  "We Need PCurve Guide for Tangency Condition");
    }
  }
  GuideCombWork work(guide->GetNumberOfCurves(), _NbProfiles);
  work.guide = guide;
  work.m = guide->GetNumberOfCurves();

  LocateGuideOnProfiles(guideIndex, orientation, work);
  const bool newPath = GetVyrLevel() >= QelVyrVersionLevel_Sweep_ExtractCombOnGuide;
  QelTemporary<QelLaw> law1;
  QelTemporary<QelLaw> law2;
  if (tgtContinuity >= 1) {
    MeasureProfilesOnGuide(orientation, normal, tgtContinuity, work);
    if (newPath) {
      ComputeNormalOrientations(guide, orientation, normal, work.profileOrientations.data(),
                                work.arcParams.data(), work.normalOrientations.data(),
                                work.vertexParams.data());
    } else {
      for (int i = 0; i < work.m; ++i)
        work.vertexParams[i + 1] = work.vertexParams[i] + work.limits[i].GetLength();
    }
    QelLaw* made1 = nullptr;
    QelLaw* made2 = nullptr;
    ExtractCombOnGuideCreateAngleLaw(newPath, work.m, work.vertexParams.data(), _NbProfiles,
                                     work.arcParams.data(), work.angle1.data(), work.angle2.data(),
                                     made1, made2);
    law1.Reset(made1);
    law2.Reset(made2);
    if (!law1 || !law2) QelVyrRaiseNull();
    ComputeGuideVertexDirections(orientation, normal, newPath, *law1, *law2, work);
  }
  std::unique_ptr<QelFrFNormalMultiComb> created =
      BuildGuideComb(orientation, normal, tgtContinuity, newPath, work);
  if (created->GetAngularDeviation() > _Factory->GetResolution(1))
    throw QelGeoOpInError("GeoOpInLoftNonTangentSection_ERR_3016", "QelGeometricOperators");
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_Comb_Compatibility) {
    QelFrFNormalMultiComb* checked = created.get();
    ComputeCompatibilityProfileGuide(firstComb, lastComb, checked, work.crossingCurve, work.atEnd,
                                     work.profiles.data(), guide, work.crossings.data(), endFlags);
  }
  comb = created.release();
}

/// The vertex of the first profile through which the guide passes, every profile's crossing on
/// the guide, the direction of traversal and the exploded guide.
void QelFrFExtractCombForSweep::LocateGuideOnProfiles(int guideIndex, int orientation,
                                                      GuideCombWork& work) {
  for (int k = 0; k < _NbProfiles; ++k) {
    QelFrFProfile* profile = _BaseCurves->GetProfile(k);
    work.profiles[k] = profile ? profile->GetCompositeCurve() : nullptr;
  }
  if (work.profiles.front() == nullptr || work.profiles.back() == nullptr) QelVyrRaiseNull();
  const int p = work.profiles.front()->GetNumberOfCurves();
  bool found = false;
  for (int v = 0; v <= p && !found; ++v) {
    const int curve = v < p ? v : p - 1;
    const int side = v < p ? 0 : 1;
    if (_Mesh->GetGuideIndex(_MeshProfileIndex, curve, side) == guideIndex + 1) {
      work.crossingCurve = curve;
      work.atEnd = side;
      found = true;
    }
  }
  if (!found)
    throw QelGeoOpInError("GeoOpInSweepNoIntersectionWithGuides_ERR_3002", "QelGeometricOperators");
  for (int k = 0; k < _NbProfiles; ++k)
    _Mesh->GetGuidePoint(k, work.crossingCurve, work.atEnd, work.crossings[k]);

  const QelFrFCCvParam& first = work.crossings.front();
  const QelFrFCCvParam& last = work.crossings.back();
  work.traversal = orientation;
  if (last.GetCurveIndex() < first.GetCurveIndex()) {
    work.traversal = -orientation;
  } else if (last.GetCurveIndex() == first.GetCurveIndex()) {
    const int sense = work.guide->GetOrientation(first.GetCurveIndex());
    const double a = first.GetCrvParam().GetParam();
    const double b = last.GetCrvParam().GetParam();
    if ((b < a && sense == 1) || (a < b && sense == -1)) work.traversal = -orientation;
  }
  for (int i = 0; i < work.m; ++i) {
    const int j = orientation == -1 ? work.m - 1 - i : i;
    work.guideIndex[i] = j;
    work.curves[i] = work.guide->GetCurve(j);
    work.limits[i] = work.guide->GetCurveLimits(j);
    work.orientations[i] = work.guide->GetOrientation(j) * orientation;
  }
  for (int t = 0; t < _NbProfiles; ++t)
    work.order[t] = work.traversal == 1 ? t : _NbProfiles - 1 - t;
}

/// "GeoOpInLoftNonTangentSection_ERR_3016", located on profile k when call-backs can.
void QelFrFExtractCombForSweep::RaiseNonTangentSection(int k, GuideCombWork& work) {
  QelTopOpInError error("GeoOpInLoftNonTangentSection_ERR_3016", "QelGeometricOperators");
  AddInfoOnError(&error, work.profiles[k]);
  throw error;
}

/// The unit tangent of every profile where it crosses the guide, and the checks that the
/// profiles are smooth there: tangent across a vertex that starts a curve, and on one support
/// normal at an inner vertex.
void QelFrFExtractCombForSweep::CheckProfilesAtGuideVertex(GuideCombWork& work) {
  const int p = work.profiles.front()->GetNumberOfCurves();
  const int c = work.crossingCurve;
  const int e = work.atEnd;
  for (int k = 0; k < _NbProfiles; ++k) {
    QelMathPoint point;
    QelMathVector tangent;
    _Mesh->GetProfilePoint(k, c, e, point, &tangent);
    if (_BaseCurves->GetOrientation(k) == -1) tangent = -tangent;
    work.tangents[k] = tangent.Normalized();
    if (e == 0 && ProfileBreaksTangencyAtGuide(k, work)) RaiseNonTangentSection(k, work);
  }
  const bool inner = !(c == 0 && e == 0) && !(c == p - 1 && e == 1);
  if (!inner) return;
  for (int k : {0, _NbProfiles - 1}) {
    // The vertex c + e of the profiles' sense is vertex n - (c + e) of a reversed chain.
    QelFrFCompositeCurve* profile = work.profiles[k];
    const int n = profile->GetNumberOfCurves();
    const int vertex = _BaseCurves->GetOrientation(k) == -1 ? n - (c + e) : c + e;
    QelMathVector after;
    QelMathVector before;
    profile->EvalNormal(profile->GetCurveExtremityPosition(vertex, 0), after);
    profile->EvalNormal(profile->GetCurveExtremityPosition(vertex - 1, 1), before);
    if (TurnedTo(before, after).GetAngleTo(after) > GetTolerance()->GetAngleResolution())
      throw QelGeoOpInError("GeoOpInLoftInvalidTangency_ERR_3003", "QelGeometricOperators");
  }
}

/// The arc parameter of every crossing along the exploded guide, in the order the traversal
/// meets the profiles.
void QelFrFExtractCombForSweep::ComputeCrossingArcParameters(GuideCombWork& work) {
  for (int t = 0; t < _NbProfiles; ++t) {
    const QelFrFCCvParam& crossing = work.crossings[work.order[t]];
    const int position = work.PositionOf(crossing.GetCurveIndex());
    double arc = 0.0;
    for (int i = 0; i < position; ++i) arc += work.limits[i].GetLength();
    const double w = crossing.GetCrvParam().GetParam();
    arc += work.orientations[position] == 1 ? w - work.limits[position].GetLowValue()
                                            : work.limits[position].GetHighValue() - w;
    work.arcParams[t] = arc;
  }
}

/// Checks the profiles against a tangency along the guide and measures their two angles.
void QelFrFExtractCombForSweep::MeasureProfilesOnGuide(int orientation, QelMathVector* normal,
                                                       int tgtContinuity, GuideCombWork& work) {
  const double rho = _Factory->GetResolution(1);
  CheckProfilesAtGuideVertex(work);
  ComputeCrossingArcParameters(work);

  double threshold = 0.0;
  if (tgtContinuity > 1) {
    GetGContinuityThresholds(_Factory, GetVyrLevel(), nullptr, nullptr, &threshold);
    if (const QelFrFOpeZAP* record = GetCurrentFrFOpeZAP())
      if (record->combExtractionValue >= 0.0) threshold = record->combExtractionValue;
  }
  for (int t = 0; t < _NbProfiles; ++t) {
    const int k = work.order[t];
    const QelFrFCCvParam& crossing = work.crossings[k];
    const QelMathVector& tp = work.tangents[k];
    QelMathVector tg = work.guide->EvalFirstDerivative(crossing);
    if (orientation == -1) tg = -tg;
    tg = tg.Normalized();
    QelMathVector n;
    QelMathVector b;
    QelMathVector supportNormal;
    if (normal == nullptr) {
      work.guide->EvalNormal(crossing, supportNormal);
      n = supportNormal;
      b = tg.Cross(n);
      if (b.Dot(tp) < 0.0) {
        b = -b;
        if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_ExtractCombOnGuide)
          work.profileOrientations[k] = -1;
      }
    } else {
      b = TurnedTo(*normal, tp);
      n = tg.Cross(b);
    }
    n = (n * work.profileOrientations[k]).Normalized();
    b = b.Normalized();

    // The signed values go into the laws; the checks take their sizes.
    const QelMathVector d = tp - n * tp.Dot(n);
    work.angle2[t] = SignedAngle(d, tp, n.Dot(tp));
    if (std::fabs(work.angle2[t]) > rho) RaiseNonTangentSection(k, work);
    work.angle1[t] = SignedAngle(d, b, d.Dot(tg));
    if (normal != nullptr && std::fabs(work.angle1[t]) > rho) RaiseNonTangentSection(k, work);
    work.kept[k] = n.Cross(d).Cross(tp);

    if (tgtContinuity >= 2) {
      if (normal != nullptr) QelVyrRaiseNull();
      if (!CurvaturesAgree(k, crossing, d, supportNormal, threshold, work))
        RaiseNonTangentSection(k, work);
    }
  }
}

/// At the start of a curve of profile k the profile must be tangent-continuous across the vertex
/// on the guide; whether it is not and that must be raised. An open profile with call-backs only
/// warns them.
bool QelFrFExtractCombForSweep::ProfileBreaksTangencyAtGuide(int k, GuideCombWork& work) {
  const int p = work.profiles.front()->GetNumberOfCurves();
  const bool closed = _BaseCurves->IsClosed() != 0;
  int previous = work.crossingCurve - 1;
  if (previous < 0) {
    if (!closed) return false;
    previous = p - 1;
  }
  // A profile of orientation -1 meets the vertex mirrored in its own chain.
  QelFrFCompositeCurve* profile = work.profiles[k];
  const bool mirrored = _BaseCurves->GetOrientation(k) == -1;
  const int before = mirrored ? profile->GetNumberOfCurves() - 1 - previous : previous;
  const QelMathVector& tp = work.tangents[k];
  const QelMathVector end =
      mirrored ? -profile->GetStartTangent(before) : profile->GetEndTangent(before);
  if (TurnedTo(end, tp).GetAngleTo(tp) <= _Factory->GetResolution(1)) return false;
  if (!closed && GetFrFTopologyCallBacks() != nullptr) {
    const QelVyrDiagnosis warning("GeoOpInLoftImpossibleTangencyOnInnerGuide_WAR_3047",
                                  "QelGeometricOperators");
    GetFrFTopologyCallBacks()->AddDiagnosis(&warning);
    return false;
  }
  return true;
}

/// Whether the normal curvature of the guide's support along D matches that of profile k.
bool QelFrFExtractCombForSweep::CurvaturesAgree(int k, const QelFrFCCvParam& crossing,
                                                const QelMathVector& d,
                                                const QelMathVector& supportNormal,
                                                double threshold, GuideCombWork& work) {
  QelMathDirection along(d);
  double kappa = 0.0;
  work.guide->EvalNormalCurvature(crossing, &along, kappa);
  // The support's curvature vector: the curvature is signed against the support normal itself,
  // not against N turned to the profile's side, which would reverse it for a profile that leaves
  // the guide on the other side.
  const QelMathVector ks = supportNormal.Normalized() * kappa;

  QelFrFCompositeCurve* profile = work.profiles[k];
  const bool mirrored = _BaseCurves->GetOrientation(k) == -1;
  const int n = profile->GetNumberOfCurves();
  int curve = work.crossingCurve;
  int side = work.atEnd;
  if (mirrored) {
    const int vertex = n - (work.crossingCurve + work.atEnd);
    curve = vertex < n ? vertex : n - 1;
    side = vertex < n ? 0 : 1;
  }
  QelMathPoint point;
  QelMathVector d1;
  QelMathVector d2;
  profile->Eval(profile->GetCurveExtremityPosition(curve, side),
                QelCrvEvalCommand::EvalUpToSecondDerivative, &point, &d1, &d2);
  const QelMathVector kp = CurvatureVector(d1, d2, GetTolerance()->GetZeroRatio());
  const QelMathVector unitNormal = supportNormal.Normalized();
  const QelMathVector kpn = unitNormal * unitNormal.Dot(kp);
  double ratio = 0.0;
  double gap = 0.0;
  ComputeVectorsGapRatio(ks, kpn, 1e-12 / GetTolerance()->GetSquaredScale(), nullptr, nullptr,
                         ratio, gap);
  return ratio >= threshold;
}

/// The direction of the guide comb at every guide vertex, in traversal order.
void QelFrFExtractCombForSweep::ComputeGuideVertexDirections(int orientation, QelMathVector* normal,
                                                             bool newPath, const QelLaw& law1,
                                                             const QelLaw& law2,
                                                             GuideCombWork& work) {
  const int m = work.m;
  for (int w = 0; w <= m; ++w) {
    const int i = std::min(w, m - 1);
    const bool start = w < m;
    // The vertex is the curve's start in traversal, for w = m the last curve's end.
    const bool atLow = start == (work.orientations[i] == 1);
    QelCrvParam param = atLow ? work.limits[i].GetLow() : work.limits[i].GetHigh();
    const int j = work.guideIndex[i];
    QelMathVector t =
        newPath ? EvalTgOnGuideExtremities(i, param, work.limits.data(), work.curves.data(), m,
                                           work.orientations.data())
                : work.curves[i]->EvalFirstDeriv(param);
    if (work.orientations[i] == -1) t = -t;
    QelMathVector n;
    QelMathVector b;
    if (normal == nullptr && !newPath) {
      work.guide->EvalNormal(QelFrFCCvParam(j, param), n);
      b = n.Cross(t).Normalized();
      int k = 0;
      while (k < _NbProfiles && work.arcParams[k] <= work.vertexParams[w]) ++k;
      k = std::min(k, _NbProfiles - 1);
      if (b.Dot(work.tangents[k]) < 0.0) {
        b = -b;
        n = -n;
      }
    } else if (normal == nullptr) {
      n = EvalNormalOnGuideExtremities(i, param, work.guide, orientation) *
          work.normalOrientations[i];
      b = t.Cross(n).Normalized();
    } else {
      b = TurnedTo(normal->Normalized(), work.tangents[0]);
      n = t.Cross(b).Normalized();
    }
    const double a1 = law1.Eval(work.vertexParams[w]);
    const double a2 = law2.Eval(work.vertexParams[w]);
    const QelMathVector u = (b * std::cos(a1) + t.Normalized() * std::sin(a1)).Normalized();
    work.directions[w] = (u * std::cos(a2) + n * std::sin(a2)).Normalized();
  }
}

/// The normal multi-comb along the guide, in the guide's own order, with its imposed normals.
std::unique_ptr<QelFrFNormalMultiComb> QelFrFExtractCombForSweep::BuildGuideComb(
    int orientation, QelMathVector* normal, int tgtContinuity, bool newPath, GuideCombWork& work) {
  const int m = work.m;
  const bool onSupport = normal == nullptr && tgtContinuity > 0;
  std::vector<const QelCurve*> curves(m, nullptr);
  std::vector<QelCrvLimits> limits(m);
  std::vector<int> flags(m, onSupport ? 1 : 0);
  std::vector<int> signs(m, 1);
  QelRawCollint orientations;
  for (int j = 0; j < m; ++j) {
    if (onSupport) {
      curves[j] = work.guide->GetPCurveWithLimits(j, &signs[j], &limits[j]);
      if (curves[j] == nullptr) QelVyrRaiseNull();
    } else {
      curves[j] = work.guide->GetCurve(j);
      limits[j] = work.guide->GetCurveLimits(j);
      if (normal != nullptr) qelvyrerror();
    }
    // The combs stay in the guide's order: each runs in its guide curve's own sense, so that
    // consecutive combs meet also when the guide runs against the coupling.
    orientations.Append(work.guide->GetOrientation(j) * signs[j]);
  }
  QelSoftwareConfiguration* configuration =
      GetVyrLevel() >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV4
          ? GetSoftwareConfiguration()
          : nullptr;
  auto comb = std::make_unique<QelFrFNormalMultiComb>(
      _Factory, configuration, curves.data(), limits.data(), flags.data(), &orientations,
      GetVyrLevel() >= QelVyrVersionLevel_Sweep_Comb_Compatibility ? 1 : 0);
  comb->RemoveLocalization();
  if (normal != nullptr) {
    comb->Set3DCombCreationOption(
        1, GetVyrLevel() >= QelVyrVersionLevel_Loft_3DCombWithExtrudeDir ? normal : nullptr);
  }
  if (tgtContinuity > 0) {
    if (newPath) {
      ImposeGuideNormalsNewPath(*comb, orientation, normal, signs, limits, work);
    } else {
      ImposeGuideNormalsOldPath(*comb, orientation, limits, work);
    }
  }
  comb->UpdateComb();
  return comb;
}

/// Each vector imposed is a normal of the plane of the comb curve's tangent and the vertex
/// direction, with the sign of the traversal: t x D where the curve runs with the traversal.
void QelFrFExtractCombForSweep::ImposeGuideNormalsOldPath(QelFrFNormalMultiComb& comb,
                                                          int orientation,
                                                          const std::vector<QelCrvLimits>& limits,
                                                          GuideCombWork& work) {
  const int m = work.m;
  for (int j = 0; j < m; ++j) {
    const int i = work.PositionOf(j);
    const QelCrvParam low = limits[j].GetLow();
    const QelCrvParam high = limits[j].GetHigh();
    const QelMathVector tLow = work.curves[i]->EvalFirstDeriv(work.limits[i].GetLow());
    const QelMathVector tHigh = work.curves[i]->EvalFirstDeriv(work.limits[i].GetHigh());
    if (work.guide->GetOrientation(j) * orientation == 1) {
      comb.SetDirection(j + 1, low, tLow.Cross(work.directions[i]));
      comb.SetDirection(j + 1, high, tHigh.Cross(work.directions[i + 1]));
    } else {
      comb.SetDirection(j + 1, low, work.directions[i + 1].Cross(tLow));
      comb.SetDirection(j + 1, high, work.directions[i].Cross(tHigh));
    }
  }
}

void QelFrFExtractCombForSweep::ImposeGuideNormalsNewPath(QelFrFNormalMultiComb& comb,
                                                          int orientation, QelMathVector* normal,
                                                          const std::vector<int>& signs,
                                                          const std::vector<QelCrvLimits>& limits,
                                                          GuideCombWork& work) {
  const int level = GetVyrLevel();
  const double epsilon = GetTolerance()->GetNoiseRatio();
  const bool atProfiles = level >= QelVyrVersionLevel_Loft_CorrectCombsAtProfileParameters;
  if (atProfiles && (normal == nullptr || level >= QelVyrVersionLevel_Loft_3DCombWithExtrudeDir)) {
    // Inside a guide curve the vector measured at each crossing is imposed as it is.
    for (int k = 0; k < _NbProfiles; ++k) {
      const QelFrFCCvParam& crossing = work.crossings[k];
      const int j = crossing.GetCurveIndex();
      const QelCrvLimits own = work.guide->GetCurveLimits(j);
      const double w = crossing.GetCrvParam().GetParam();
      if (std::fabs(w - own.GetLowValue()) < epsilon || std::fabs(w - own.GetHighValue()) < epsilon)
        continue;
      QelCrvParam onContact = crossing.GetCrvParam();
      if (normal == nullptr) work.guide->GetPCurveParam(j, crossing.GetCrvParam(), onContact);
      comb.SetDirection(j + 1, onContact, work.kept[k] * orientation);
    }
  }
  const bool exchange = level >= QelVyrVersionLevel_Sweep_ExtractCombOnGuideV2OrnRel ||
                        (level >= QelVyrVersionLevel_HotFixRange1_First &&
                         level <= QelVyrVersionLevel_HotFixRange1_Last);
  const int m = work.m;
  for (int i = 0; i < m; ++i) {
    const int j = work.guideIndex[i];
    QelCrvParam low = work.limits[i].GetLow();
    QelCrvParam high = work.limits[i].GetHigh();
    const QelMathVector tLow = EvalTgOnGuideExtremities(
        i, low, work.limits.data(), work.curves.data(), m, work.orientations.data());
    const QelMathVector tHigh = EvalTgOnGuideExtremities(
        i, high, work.limits.data(), work.curves.data(), m, work.orientations.data());
    // The comb runs on its contact curve: the 3D low end is the contact's high end there.
    QelCrvParam combLow = limits[j].GetLow();
    QelCrvParam combHigh = limits[j].GetHigh();
    if (signs[j] < 0) {
      qelvyrerror();
      if (exchange) std::swap(combLow, combHigh);
    }
    if (work.orientations[i] == 1) {
      comb.SetDirection(j + 1, combLow, tLow.Cross(work.directions[i]));
      if (i == m - 1) comb.SetDirection(j + 1, combHigh, tHigh.Cross(work.directions[i + 1]));
    } else {
      comb.SetDirection(j + 1, combHigh, work.directions[i].Cross(tHigh));
      if (i == m - 1) comb.SetDirection(j + 1, combLow, work.directions[i + 1].Cross(tLow));
    }
  }
}

void QelFrFExtractCombForSweep::ExtractCombOnGuideCreateAngleLaw(
    int newPath, int nbGuideCurves, double* vertexParams, int nbProfiles, double* profileParams,
    double* angle1, double* angle2, QelLaw*& law1, QelLaw*& law2) {
  law1 = law2 = nullptr;
  QelTemporary<QelLaw> first;
  QelTemporary<QelLaw> second;
  if (nbProfiles < 2) {
    double x0 = 0.0;
    double x1 = 0.0;
    if (newPath) {
      x0 = vertexParams[0];
      x1 = vertexParams[nbGuideCurves];
    } else {
      qelvyrerror();
    }
    first.Reset(_Factory->CreateConstantLaw(x0, x1, angle1[0]));
    second.Reset(_Factory->CreateConstantLaw(x0, x1, angle2[0]));
  } else {
    first.Reset(_Factory->CreateSplineLaw(nbProfiles, profileParams, angle1));
    second.Reset(_Factory->CreateSplineLaw(nbProfiles, profileParams, angle2));
  }
  const int s = nbProfiles >= 2 || newPath ? 1 : 0;
  const QelLawUtilities utilities(_Factory);
  utilities.SetScaleOption(first.Get(), 0, s, 1);
  utilities.SetScaleOption(second.Get(), 0, s, 1);
  law1 = first.Release();
  law2 = second.Release();
}

QelMathVector QelFrFExtractCombForSweep::EvalTgOnGuideExtremities(int curve, QelCrvParam& param,
                                                                  QelCrvLimits* limits,
                                                                  const QelCurve** curves,
                                                                  int count, int* orientations) {
  const double epsilon = GetTolerance()->GetNoiseRatio();
  double low = limits[curve].GetLowValue();
  double high = limits[curve].GetHighValue();
  if (orientations[curve] == -1) std::swap(low, high);
  const double w = param.GetParam();
  const bool atLow = std::fabs(w - low) < epsilon;
  const bool atHigh = std::fabs(w - high) < epsilon;
  const QelMathVector t = curves[curve]->EvalFirstDeriv(param).Normalized();
  if ((curve == 0 && atLow) || (curve == count - 1 && atHigh) || (!atLow && !atHigh)) return t;
  const int neighbour = atLow ? curve - 1 : curve + 1;
  if (neighbour < 0 || neighbour >= count) return t;
  const bool onHigh =
      (atLow && orientations[neighbour] == 1) || (!atLow && orientations[neighbour] != 1);
  const QelCrvParam there = onHigh ? limits[neighbour].GetHigh() : limits[neighbour].GetLow();
  const QelMathVector other = TurnedTo(curves[neighbour]->EvalFirstDeriv(there).Normalized(), t);
  return (t + other).Normalized();
}

QelMathDirection QelFrFExtractCombForSweep::EvalNormalOnGuideExtremities(
    int curve, QelCrvParam& param, const QelFrFCompositeCurve* guide, int orientation) {
  if (guide == nullptr) throw QelFrFOpeInputError(0x20003, "QelFrFExtractCombForSweep", "Guide");
  const int m = guide->GetNumberOfCurves();
  const int c = orientation == 1 ? curve : m - curve - 1;
  const double epsilon = GetTolerance()->GetNoiseRatio();
  double low = guide->GetCurveLimits(c).GetLowValue();
  double high = guide->GetCurveLimits(c).GetHighValue();
  if (guide->GetOrientation(c) * orientation == -1) std::swap(low, high);
  const double w = param.GetParam();
  const bool atLow = std::fabs(w - low) < epsilon;
  const bool atHigh = std::fabs(w - high) < epsilon;
  QelMathVector n0;
  guide->EvalNormal(QelFrFCCvParam(c, param), n0);
  if ((curve == 0 && atLow) || (curve == m - 1 && atHigh) || (!atLow && !atHigh))
    return QelMathDirection(n0);
  // The neighbour meets this curve at the chain's own vertex.
  const bool atChainStart =
      std::fabs(w - guide->GetCurveExtremityParam(c, QelFrFCompositeCurve::kStart).GetParam()) <
      epsilon;
  const int neighbour = atChainStart ? c - 1 : c + 1;
  if (neighbour < 0 || neighbour >= m) return QelMathDirection(n0);
  QelMathVector n1;
  guide->EvalNormal(
      guide->GetCurveExtremityPosition(
          neighbour, atChainStart ? QelFrFCompositeCurve::kEnd : QelFrFCompositeCurve::kStart),
      n1);
  n1 = TurnedTo(n1.Normalized(), n0);
  return QelMathDirection((n0.Normalized() + n1) * 0.5);
}

void QelFrFExtractCombForSweep::ComputeNormalOrientations(const QelFrFCompositeCurve* guide,
                                                          int orientation, QelMathVector* normal,
                                                          int* refOrientation, double* refParam,
                                                          int* orientations, double* params) {
  const double epsilon = GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep4
                             ? GetTolerance()->GetNoiseLength()
                             : GetTolerance()->GetNoiseRatio();
  const int m = guide->GetNumberOfCurves();
  params[0] = 0.0;
  int sign = 1;
  bool recorded = false;
  QelMathVector previousEnd;
  for (int i = 0; i < m; ++i) {
    const int c = orientation == 1 ? i : m - 1 - i;
    const int startSide =
        orientation == 1 ? QelFrFCompositeCurve::kStart : QelFrFCompositeCurve::kEnd;
    params[i + 1] = params[i] + guide->GetCurveLimits(c).GetLength();
    if (normal != nullptr) {
      orientations[i] = 1;
      continue;
    }
    QelMathVector startNormal;
    guide->EvalNormal(guide->GetCurveExtremityPosition(c, startSide), startNormal);
    orientations[i] = i == 0 ? 1 : orientations[i - 1];
    if (i > 0 && previousEnd.Dot(startNormal) < 0.0) orientations[i] = -orientations[i];
    guide->EvalNormal(guide->GetCurveExtremityPosition(c, 1 - startSide), previousEnd);
    if (!recorded) {
      // The curve that the reference profile crosses: the one it starts, or for the last curve
      // ends; or the one it crosses inside, else every normal would keep the support's side
      // whatever the profiles' side, and the vertex directions would come out mirrored about
      // the guide tangent.
      const double ref = refParam[0];
      const bool atStart = std::fabs(params[i] - ref) < epsilon;
      const bool atLastEnd = i == m - 1 && std::fabs(params[m] - ref) < epsilon;
      const bool inside = params[i] + epsilon <= ref && ref <= params[i + 1] - epsilon;
      if (atStart || atLastEnd || inside) {
        sign = orientations[i] * refOrientation[0];
        recorded = true;
      }
    }
  }
  if (normal == nullptr && sign == -1)
    for (int i = 0; i < m; ++i) orientations[i] = -orientations[i];
}

void QelFrFExtractCombForSweep::ComputeCompatibilityProfileGuide(
    QelFrFMultiComb* firstComb, QelFrFMultiComb* lastComb, QelFrFNormalMultiComb*& guideComb,
    int curve, int atEnd, QelFrFCompositeCurve** profiles, const QelFrFCompositeCurve* guide,
    QelFrFCCvParam* crossings, int* const endFlags) {
  if (_Factory == nullptr || guide == nullptr || _BaseCurves == nullptr || _Mesh == nullptr ||
      guideComb == nullptr || profiles == nullptr || profiles[0] == nullptr ||
      profiles[_NbProfiles - 1] == nullptr) {
    QelVyrRaiseNull();
  }
  const double rho = _Factory->GetResolution(1);
  const struct {
    QelFrFMultiComb* comb;
    int flag;
    int profile;
  } sides[2] = {{firstComb, endFlags[0], 0}, {lastComb, endFlags[1], _NbProfiles - 1}};
  for (const auto& side : sides) {
    if (side.comb == nullptr) continue;
    side.comb->SetLevelForAdvancedDefCompute();
    guideComb->GetMultiComb()->SetLevelForAdvancedDefCompute();
    if (_BaseCurves->GetOrientation(0) == -1) QelVyrRaiseNull();

    const QelFrFCCvParam& crossing = crossings[side.profile];
    const int guideCurve = crossing.GetCurveIndex();
    const int cornerCombs[2] = {curve + 1, guideCurve + 1};
    QelCrvParam cornerParams[2];
    side.comb->GetOneCombExtremity(curve + 1, atEnd, cornerParams[0]);
    cornerParams[1] = crossing.GetCrvParam();
    const QelPCurve* onSupport = guide->GetPCurveWithLimits(guideCurve);
    if (onSupport != nullptr && guideComb->GetContactCurve(guideCurve + 1, nullptr) == onSupport) {
      guide->GetPCurveParam(guideCurve, crossing.GetCrvParam(), cornerParams[1]);
    }

    const QelFrFCombTraceBlock trace(
        "QelFrFExtractCombForSweep::ComputeCompatibilityProfileGuide OneProfile");
    QelFrFMultiComb* chains[2] = {side.comb, guideComb->GetMultiComb()};
    QelFrFGeoCombCompatibilityManager manager(
        _Factory, 2, chains, cornerCombs, cornerParams,
        GetVyrLevel() >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV4
            ? GetSoftwareConfiguration()
            : nullptr);
    if (side.flag == 1) {
      manager.SetPriority(1, -1);
      manager.SetOrderOfCompatibility(2);
    } else if (side.flag == 2) {
      manager.SetPriority(1, 0);
      manager.SetPriority(2, -1);
      manager.SetOrderOfCompatibility(3);
    } else {
      QelVyrRaiseNull();
    }
    bool failed = false;
    try {
      manager.Run();
      if (guideComb->GetAngularDeviation() > rho) {
        qelvyrerror();
        failed = true;
      }
    } catch (const QelError&) {
      failed = true;
    }
    if (failed)
      throw QelGeoOpInError("GeoOpInLoftNonTangentSection_ERR_3016", "QelGeometricOperators");
  }
}

}  // namespace galvorn
