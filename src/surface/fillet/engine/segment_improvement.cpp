// The caller's improver on a segment that failed its checks: the trims it fixes the borders
// against, its set-up and result, the return of the corners and the swap of roles.

#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/fillet/continuity_improver.h"
#include "galvorn/surface/fillet/fillet_utilities.h"
#include "galvorn/surface/fillet/topological_utilities.h"
#include "surface/fillet/engine/chain_run.h"
#include "surface/fillet/engine/fillet_fit.h"
#include "surface/fillet/engine/segment_attempt.h"

namespace galvorn {
namespace {

constexpr QelIsoParameter kResultIso = QelIsoParameterV;

/// The angle in degrees between the surface's normal at the parameter and the support's normal
/// at the foot of the point; 0 when no distance can be made.
double AngleToSupport(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                      const QelSurface& surface, const QelSurParam& param,
                      const QelSurface* support) {
  const QelMathPoint point = surface.EvalPoint(param);
  QelMathVector normal, supportNormal;
  try {
    std::unique_ptr<QelDistanceMinPtSur> distance(
        QelCreateDistanceMin(factory, configuration, point, support, QelSkillBasic));
    if (!distance) return 0;
    if (!surface.EvalNormal(param, normal) ||
        !support->EvalNormal(distance->GetSurParam(), supportNormal))
      return 0;
  } catch (const QelError&) {
    return 0;
  }
  const double cosine = std::clamp(std::abs(normal.Dot(supportNormal)), 0.0, 1.0);
  return std::acos(cosine) * QelRadianToDegree;
}

}  // namespace

bool QelFrFFSChainRun::TrimLeavesTangentially(const QelFrFFSAttempt& a, const QelSurParam& start,
                                              const QelSurParam& end) const {
  const double angleTolerance = 0.5 * engine._G1Tolerance;
  if (AngleToSupport(factory, configuration, *a.checked, start, a.support1) > angleTolerance)
    return false;
  return AngleToSupport(factory, configuration, *a.checked, end, a.support2) <= angleTolerance;
}

// The trims that the improvement keeps fixed on a lone fillet's first segment: lines between the
// ends of its trim traces on the checked surface, each dropped (its fix set to -1) where the
// surface does not leave the support tangentially along it.
void QelFrFFSChainRun::FixTrims(int iFillet, QelFrFFSSegment& segment, QelFrFFSAttempt& a,
                                QelGeometry*& prevTrim, QelGeometry*& nextTrim) {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  const QelFrFFSChainWork& w = *work;
  if (segment.j == 0 && w.nrFillets == 1 && !a.against) {
    QelSurParam ends[4];
    QelFace* face =
        a.faceRank >= 1 && a.faceRank <= engine._Faces.Size() ? engine._Faces[a.faceRank] : nullptr;
    if (QelFrFFSFilletUtilities::ExtractTrimTraces(factory, configuration, a.faces1, a.faces2, face,
                                                   a.checked, kResultIso, engine._G0Tolerance,
                                                   ends) != 0) {
      out << " *** PLINE failed, ISOPAR - ";
    } else {
      if (segment.fixPrev >= 0) {
        QelPLine* line = factory->CreatePLine(ends[0], ends[1], a.checked);
        a.made.Append(line);
        if (line && TrimLeavesTangentially(a, ends[0], ends[1]))
          prevTrim = line;
        else
          segment.fixPrev = -1;
      }
      if (segment.fixNext >= 0) {
        QelPLine* line = factory->CreatePLine(ends[2], ends[3], a.checked);
        a.made.Append(line);
        nextTrim = line;
        if (!line || !TrimLeavesTangentially(a, ends[2], ends[3])) segment.fixNext = -1;
      }
      if (segment.fixPrev >= 0 || segment.fixNext >= 0) out << " *** PLINE - ";
    }
  } else {
    out << " *** ISOPAR - ";
  }
  if (segment.fixPrev >= 0 || segment.fixNext >= 0)
    out << "fixPrev : " << segment.fixPrev << ", fixNext : " << segment.fixNext
        << ", iFillet/nrFillets : " << iFillet << "/" << w.nrFillets << ", j/nsega : " << segment.j
        << "/" << segment.nsega << "\n";
}

void QelFrFFSChainRun::Improve(int iFillet, QelFrFFSSegment& segment, QelFrFFSAttempt& a) {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  QelGeometry* prevTrim = a.against;
  QelGeometry* nextTrim = nullptr;
  if (segment.fixPrev >= 0 || segment.fixNext >= 0)
    FixTrims(iFillet, segment, a, prevTrim, nextTrim);

  QelFrFFSContinuityImprover& improver = *engine.continuityImprover;
  improver.SetInputs(a.support1, a.support2, a.checked, kResultIso, prevTrim, segment.fixPrev,
                     nextTrim, segment.fixNext);
  improver.SetContinuities(a.keepEdge ? 0 : 1, 1, 1);
  improver.SetMode(improverMode);
  improver.SetTolerances(engine._G0Tolerance, engine._G1Tolerance, engine._ImproverRatio,
                         engine._ImproverAngle);
  const int arcs = std::max(2, spineArcs);
  const int m = segment.nsega > 0 ? arcs / (segment.nsega / 3 + 1)
                                  : std::min(2 * arcs, arcs + static_cast<int>(a.ribbonRatio / 10));
  improver.SetArcs(engine._Order, sectionPoles, std::min(engine._MaxSegments, m) + 1, 1,
                   engine._MaxSegments != 1000 ? 1 : 0);
  if (a.ribbonRatio > 0) {
    out << " ruban - lgFillet, lgArc, lgFillet/lgArc : " << a.lgFillet << ", " << a.lgArc << ", "
        << a.ribbonRatio << "\n";
    improver.SetRibbonRatio(a.ribbonRatio);
  }
  if (a.faceTracesUsable) improver.SetFaceTraces(a.faceTrace0, a.faceTrace1);
  if (a.against && segment.j == 0) improver.SetConnectionPoint(a.connectionParam);
  ++improvements;
  improver.Run();
  QelSurface* result = nullptr;
  improver.GetResult(result);

  auto* improved = dynamic_cast<QelNurbsSurface*>(result);
  if (!result) {
    ++emptyImprovements;
    if (!a.traceBad && a.attempt == 0)
      out << " Echec improve G1 : permutation des surfaces et relance\n";
    return;
  }
  if (result == a.checked) return;
  if (!improved || improved->GetNumberOfControlPointsV() != sectionPoles) {
    // Not a surface the engine can store: it goes unused.
    factory->Remove(result, 0);
    return;
  }
  Replace(segment, a, improved);
  Reposition(a);
  a.qualityOk = true;
}

/// The improved surface takes the place of the checked one, in the results too when the checked
/// one was stored already; the stored borders are made again on it.
void QelFrFFSChainRun::Replace(QelFrFFSSegment& segment, QelFrFFSAttempt& a,
                               QelNurbsSurface* improved) {
  QelNurbsSurface* old = a.checked;
  const int last = engine._ResultSurfaces.Size();
  if (a.swapped && last > 0 && engine._ResultSurfaces[last] == old) {
    engine._ResultSurfaces[last] = improved;
    for (QelListPtrQelCurve* borders : {&engine._ResultCurves1, &engine._ResultCurves2}) {
      if (borders->Size() < last) continue;
      QelCurve* border = (*borders)[last];
      auto* line = dynamic_cast<QelPLine*>(border);
      QelCurve* remade = nullptr;
      if (line) {
        const QelCrvLimits limits = line->GetLimits();
        remade = factory->CreatePLine(line->EvalSurParam(limits.GetLow()),
                                      line->EvalSurParam(limits.GetHigh()), improved);
      }
      (*borders)[last] = remade;
      if (border) factory->Remove(border, 0);
    }
  }
  if (segment.surface == old) segment.surface = improved;
  if (segment.previousResult == old) segment.previousResult = improved;
  if (a.against == old) a.against = improved;
  a.checked = improved;
  Discard(old);
}

}  // namespace galvorn
