#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/fillet_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/cells.h"
#include "galvorn/platform/topology/domains.h"
#include "galvorn/surface/fillet/fillet_utilities.h"

namespace galvorn {
namespace {

/// A limit within the parameter epsilon of 0 becomes 0.
double Snap(double value, double epsilon, const char* name) {
  if (value == 0 || std::fabs(value) > epsilon) return value;
  QelVyrOutput::GetOut() << " GetRelevantLimits, " << name << " : " << value << "\n";
  return 0;
}

/// The distance of a point to one side of the fillet: to its support surface or its trace curve.
struct SideDistance {
  std::unique_ptr<QelDistanceMinPtSur> surface;
  std::unique_ptr<QelDistanceMinPtCrv> curve;

  bool Exists() const { return surface || curve; }
  /// The distance and the first coordinate of the nearest parameter; false without operator.
  bool Measure(const QelMathPoint& point, double& distance, double& u) const {
    if (surface) {
      surface->SetPoint(point);
      surface->Run();
      distance = surface->GetDistance(), u = surface->GetSurParam().GetU();
      return true;
    }
    if (curve) {
      curve->SetPoint(point);
      curve->Run();
      distance = curve->GetDistance(), u = curve->GetCrvParam().GetParam();
      return true;
    }
    return false;
  }
};

/// What one side found of its trace on the face.
struct SideTrace {
  double best = 0;
  bool found = false;
  QelSurParam low, high;
  double middleU = 0, endU = 0;
};

/// The working data of the search for the traces of a fillet face.
struct Limitation {
  QelFace* face = nullptr;
  const QelLoop* loop = nullptr;
  double tol = 0;
  SideDistance sides[2];
  SideTrace found[2];
  /// The distance sum of each edge (from 1) to side 1, when side 1 accepted it.
  std::vector<double> sideOneSums;
  /// The measures of the last edge examined; an edge without operator keeps them.
  double d1 = 0, d2 = 0, u1 = 0, u2 = 0;

  void FindTrace(int k);
  /// Judges edge e for side k; false when it was not examined.
  void ExamineEdge(int k, int e, const QelPCurve& pcurve, QelCrvParam start, QelCrvParam end);
};

/// Makes the distance of each side, to its support restricted next to the fillet or to its
/// trace; false when a side that has one of them gets no operator.
bool MakeSideDistances(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                       QelSurface* fillet, QelSurface* const supports[2], QelCurve* const traces[2],
                       SideDistance sides[2]) {
  for (int k = 0; k < 2; ++k) {
    try {
      if (supports[k]) {
        QelSurLimits relevant = supports[k]->GetMaxLimits();
        if (supports[1 - k]) {
          QelFrFFSFilletUtilities::GetRelevantLimits(configuration, supports[k], supports[1 - k],
                                                     fillet, relevant);
        }
        sides[k].surface.reset(QelCreateDistanceMin(factory, configuration, QelMathPoint(),
                                                    supports[k], QelSkillAdvanced));
        sides[k].surface->SetLimits(relevant);
      } else if (traces[k]) {
        sides[k].curve.reset(QelCreateDistanceMin(factory, configuration, QelMathPoint(), traces[k],
                                                  QelSkillAdvanced));
        sides[k].curve->SetLimits(traces[k]->GetLimits());
      }
    } catch (const QelError&) {
    }
    if ((supports[k] || traces[k]) && !sides[k].Exists()) return false;
  }
  return true;
}

void Limitation::FindTrace(int k) {
  const int edges = loop->GetNbEdges();
  for (int e = 1; e <= edges; ++e) {
    short inLoop = 1;
    const QelEdge* edge = loop->GetEdge(e, &inLoop);
    if (!edge) continue;
    short orientation = 1;
    QelCrvParam start, end;
    const QelPCurve* pcurve = nullptr;
    try {
      pcurve = edge->GetPCurveOnFace(face, edge->GetSideOnFace(face), &orientation, &start, &end);
    } catch (const QelError&) {
    }
    if (!pcurve) continue;
    if (inLoop * orientation < 0) std::swap(start, end);  // in the face's sense
    ExamineEdge(k, e, *pcurve, start, end);
  }
}

void Limitation::ExamineEdge(int k, int e, const QelPCurve& pcurve, QelCrvParam start,
                             QelCrvParam end) {
  SideTrace& side = found[k];
  // An edge that shrinks to a point, as at the apex end of a cone, lies on both supports at once
  // and would close the trace on itself: it is no trace.
  if (pcurve.EvalPoint(start).DistanceTo(pcurve.EvalPoint(end)) <= tol &&
      pcurve.EvalPoint(QelCrvParam(0.5 * (start.GetParam() + end.GetParam())))
              .DistanceTo(pcurve.EvalPoint(start)) <= tol)
    return;
  const QelCrvParam middle(0.5 * (start.GetParam() + end.GetParam()));
  // With two edges only, an edge is judged from its middle and its end.
  sides[k].Measure(pcurve.EvalPoint(loop->GetNbEdges() == 2 ? middle : start), d1, u1);
  sides[k].Measure(pcurve.EvalPoint(end), d2, u2);
  if (e > 1 && d1 + d2 - side.best >= tol / 100) return;
  side.best = d1 + d2;
  bool accepted = d1 < tol && d2 < tol;
  double d3 = 0, u3 = 0;
  if (accepted) {
    QelVyrOutput::GetOut() << " check current "
                           << "\n";
    sides[k].Measure(pcurve.EvalPoint(middle), d3, u3);
    if (d3 > tol) accepted = false;
  }
  // An edge nearer to side 1 is never the trace of side 2.
  if (accepted && k == 0) sideOneSums[e] = d1 + d2;
  if (accepted && k == 1 && !(d1 + d2 < sideOneSums[e])) accepted = false;
  if (e == 1 || (accepted && !side.found)) side.low = pcurve.EvalSurParam(start);
  if (accepted) {
    side.high = pcurve.EvalSurParam(end);
    side.found = true;
    side.middleU = u3, side.endU = u2;
  }
}

/// The direction in which both traces run, from the spans of the first trace (low to high) and
/// of the second; none when they disagree.
QelIsoParameter TraceDirection(const QelSurParam& low, const QelSurParam& high,
                               const SideTrace& second) {
  const double du1 = low.GetU() - high.GetU(), dv1 = low.GetV() - high.GetV();
  const double du2 = second.low.GetU() - second.high.GetU();
  const double dv2 = second.low.GetV() - second.high.GetV();
  if (std::fabs(dv1) <= std::fabs(du1) && std::fabs(dv2) <= std::fabs(du2)) {
    return QelIsoParameterV;
  }
  if (std::fabs(dv1) > std::fabs(du1) && std::fabs(dv2) > std::fabs(du2)) return QelIsoParameterU;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << "DELTAS Differents: config impossible"
      << "\n";
  out << " delta en U du fillet:" << std::fabs(du1) << " , " << du2 << "\n";
  out << " delta en V du fillet:" << std::fabs(dv1) << " , " << dv2 << "\n";
  return QelIsoParameterNone;
}

/// The outer loop of a face, or null.
const QelLoop* OuterLoop(QelFace* face) {
  for (int rank = 1; rank <= face->GetNbDomains(); ++rank) {
    const QelLoop* candidate = face->GetDomain(rank);
    if (candidate && candidate->GetLocation() == QelLoop::kOuter) return candidate;
  }
  return nullptr;
}

}  // namespace

void QelFrFFSFilletUtilities::GetRelevantLimits(QelSoftwareConfiguration* configuration,
                                                QelSurface* support, QelSurface* otherSupport,
                                                QelSurface* fillet, QelSurLimits& limits) {
  if (!support || !otherSupport || !fillet) QelVyrRaiseNull();
  limits = support->GetMaxLimits();
  const auto* filletSurface = dynamic_cast<const QelFilletSurface*>(fillet);
  if (!filletSurface) return;
  int side = 0;
  if (filletSurface->GetSupport(0) != support) {
    if (filletSurface->GetSupport(0) != otherSupport || filletSurface->GetSupport(1) != support) {
      return;
    }
    side = 1;
  }
  const auto* trace = dynamic_cast<const QelPCurve*>(filletSurface->GetTrace(side));
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (!trace || trace->GetSupport() != support) {
    out << " GetRelevantLimits, trace ponctuelle "
        << "\n";
    return;
  }
  QelSurLimits box = trace->GetUVBox();
  if (GetVyrLevel(configuration) >= QelVyrVersionLevel_Fillet_RelevantLimits) {
    const QelCrvLimits ends = trace->GetLimits();
    box.AddInside(trace->EvalSurParam(ends.GetLow()));
    box.AddInside(trace->EvalSurParam(ends.GetHigh()));
  }
  box.SetToIntersection(support->GetMaxLimits());
  if (box.IsEmpty()) return;
  limits = support->GetLimits();
  limits.AddInside(box);
  const QelGeoFactory* factory = support->GetFactory();
  if (!factory)
    out << " GetRelevantLimits, NULL factory !!! "
        << "\n";
  const double epsilon =
      (factory ? *factory->GetTolerance() : QelGetDefaultTolerance()).GetNoiseRatio();
  limits.SetExtremities(
      Snap(limits.GetULow(), epsilon, "umin"), Snap(limits.GetVLow(), epsilon, "vmin"),
      Snap(limits.GetUHigh(), epsilon, "umax"), Snap(limits.GetVHigh(), epsilon, "vmax"));
}

void QelFrFFSFilletUtilities::GetFilletLimitation(QelGeoFactory* factory,
                                                  QelSoftwareConfiguration* configuration,
                                                  QelFace* face, QelSurface* support1,
                                                  QelCurve* trace1, QelSurface* support2,
                                                  QelCurve* trace2, QelSurParam& low,
                                                  QelSurParam& high, QelIsoParameter& iso,
                                                  int& sense, int& sideFlag, double tolerance) {
  iso = QelIsoParameterNone;
  if (!factory || !face || !face->GetSurface()) return;
  const double resolution = factory->GetResolution(0);
  Limitation work;
  work.face = face;
  work.tol = tolerance > 0 && tolerance < 100 * resolution ? tolerance : resolution;
  QelSurface* const supports[2] = {support1, support2};
  QelCurve* const traces[2] = {trace1, trace2};
  if (!MakeSideDistances(factory, configuration, face->GetSurface(), supports, traces,
                         work.sides)) {
    return;
  }
  const QelSurLimits& box = face->Get2DBoundingBox();
  if (box.IsEmpty()) return;
  low = box.GetLow();
  high = box.GetHigh();
  work.loop = OuterLoop(face);
  if (!work.loop) return;

  work.sideOneSums.assign(work.loop->GetNbEdges() + 1, std::numeric_limits<double>::infinity());
  work.FindTrace(0);
  if (work.found[0].found) low = work.found[0].low, high = work.found[0].high;
  work.FindTrace(1);
  if (!work.found[0].found || !work.found[1].found) return;

  iso = TraceDirection(low, high, work.found[1]);
  if (iso == QelIsoParameterNone) return;
  // Low and high span the second trace along the traces, at the first trace across them.
  sense = 1;
  sideFlag = 1;
  const SideTrace& second = work.found[1];
  if (iso == QelIsoParameterU) {
    if (high.GetV() < low.GetV()) sense = -1;
    const double uLow = low.GetU();
    low.SetV(std::min(second.low.GetV(), second.high.GetV()));
    high.SetV(std::max(second.low.GetV(), second.high.GetV()));
    if (std::fabs(uLow - box.GetULow()) > std::fabs(uLow - box.GetUHigh())) sideFlag = 0;
  } else {
    if (high.GetU() < low.GetU()) sense = -1;
    const double vLow = low.GetV();
    low.SetU(std::min(second.low.GetU(), second.high.GetU()));
    high.SetU(std::max(second.low.GetU(), second.high.GetU()));
    if (std::fabs(vLow - box.GetVLow()) > std::fabs(vLow - box.GetVHigh())) sideFlag = 0;
  }
  if (second.middleU > second.endU) sense = -sense;
}

}  // namespace galvorn
