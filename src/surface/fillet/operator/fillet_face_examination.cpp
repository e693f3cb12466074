// Which faces of the fillet body are fillets, and on which faces of the support bodies they rest.

#include <memory>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/fillet_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/cells.h"
#include "galvorn/platform/topology/point_in_face.h"
#include "galvorn/surface/fillet/topological_utilities.h"
#include "surface/fillet/operator/fillet_style_operator_cx.h"

namespace galvorn {
namespace {

QelMathPoint PointAtRatio(const QelCurve& curve, double ratio) {
  return curve.EvalPoint(QelCrvParam(ratio, curve.GetLimits()));
}

/// The point of the first trace in the middle of the face, across the trace's direction.
QelMathPoint MidPoint(QelCurve* trace, QelFace* face, QelSurface* surface, short level) {
  // Half of the trace serves as the answer below this version level, for a trace that is not a
  // p-curve, and for a p-curve on another surface, whose (u, v) could not be compared with the
  // face's box.
  auto* pcurve = dynamic_cast<QelPCurve*>(trace);
  if (level < QelVyrVersionLevel_Fillet_KeepEdge_ImproveContinuityForG2_1 || !pcurve ||
      pcurve->GetSupport() != surface)
    return PointAtRatio(*trace, 0.5);
  const QelSurLimits traceBox = pcurve->GetUVBox();
  QelSurLimits faceBox;
  QelFrFFSTopologicalUtilities::Get2DFaceBoundingBox(face, faceBox, 1);
  QelSurParam middle = faceBox.GetMiddle();
  // The longer side of the trace's box tells its direction; the other coordinate is taken from the
  // trace. For a trace with u from 0 to 10 at v = 2 on a face with u from 0 to 4, the middle
  // becomes (2, 2), while the middle of the trace, at u = 5, would miss the face.
  if (traceBox.GetUHigh() - traceBox.GetULow() > traceBox.GetVHigh() - traceBox.GetVLow())
    middle.SetV(0.5 * (traceBox.GetVLow() + traceBox.GetVHigh()));
  else
    middle.SetU(0.5 * (traceBox.GetULow() + traceBox.GetUHigh()));
  QelCrvParam param;
  pcurve->GetParam(middle, param);
  return pcurve->EvalPoint(param);
}

}  // namespace

// Finds traces and supports, replaces a first support that is an edge curve by a surface under the
// trace's mid point, then looks both supports up in the support bodies. Acceptance needs two ranks
// above 0. On the early returns the ranks are not written, so they have meaning only after the
// lookup.
QelFrFFilletStyleGlobalNurbsOpeCx2::FaceVerdict QelFrFFilletStyleGlobalNurbsOpeCx2::ExamineFace(
    QelFace* face, int& rank1, int& rank2) {
  QelSurface* surface = face->GetSurface();
  auto* fillet = dynamic_cast<QelFilletSurface*>(surface);
  FaceSupports found;
  // Traces that the fillet surface makes here; they leave the factory again, also when the
  // examination raises.
  QelPLine* made0 = nullptr;
  QelPLine* made1 = nullptr;
  QelTemporary<QelPLine> madeTrace0, madeTrace1;
  if (!fillet) {
    if (!BoundaryTraces(face, found)) return FaceVerdict::kRejected;
  } else if (QelSurface* reference = fillet->GetReferenceSurface()) {
    if (reference->GetType() == QelConeType) {
      QelCurve* trace0 = fillet->GetTrace(0);
      if (!trace0) return FaceVerdict::kMissingTrace;
      // On a cone both traces are made over the limits of the fillet's own trace 0, which is why
      // that trace must exist.
      const QelCrvLimits limits = trace0->GetLimits();
      fillet->CreateTraces(made0, made1, 1, limits.GetLowValue(), limits.GetHighValue(),
                           limits.GetLowValue(), limits.GetHighValue());
    } else {
      fillet->CreateTraces(made0, made1);
    }
    madeTrace0 = QelTemporary<QelPLine>(made0, 1);
    madeTrace1 = QelTemporary<QelPLine>(made1, 1);
    found.trace1 = made0;
    found.trace2 = made1;
  }
  const short level = GetVyrLevel(GetSoftwareConfiguration(), "");
  bool hasMidPoint = false;
  QelMathPoint mid;
  if (found.trace1) {
    mid = MidPoint(found.trace1, face, surface, level);
    hasMidPoint = true;
  } else if (fillet && !fillet->GetReferenceSurface() && fillet->GetTrace(0)) {
    // A fillet surface without a reference surface gets no made traces, so its own trace 0 gives
    // the mid point.
    mid = PointAtRatio(*fillet->GetTrace(0), 0.5);
    hasMidPoint = true;
  }
  // `mid` has to be computed before this: the made traces go away here, and `found.trace1` and
  // `found.trace2` may point at them, so neither is used further down.
  madeTrace0.Reset();
  madeTrace1.Reset();
  // A fillet surface names its supports itself. For another surface those set by `BoundaryTraces`
  // remain.
  if (fillet) found.support1 = fillet->GetSupport(0);
  if (dynamic_cast<QelEdgeCurve*>(found.support1)) {
    if (!_SupportBody1) QelVyrRaiseNull();
    if (!hasMidPoint) return FaceVerdict::kRejected;
    bool hasFaces = false;
    // Three outcomes: a surface found replaces the edge curve; a table without a match ends in
    // `kNoSupportFace`; without a table the edge curve stays, fails the surface test below and the
    // face is rejected.
    QelSurface* under = SupportUnderPoint(mid, hasFaces);
    if (under)
      found.support1 = under;
    else if (hasFaces)
      return FaceVerdict::kNoSupportFace;
  }
  if (fillet) found.support2 = fillet->GetSupport(1);
  rank1 = QelFrFFSTopologicalUtilities::FindGeometryInBody(_SupportBody1, found.support1, 2);
  rank2 = 0;
  const bool surfaces =
      dynamic_cast<QelSurface*>(found.support1) && dynamic_cast<QelSurface*>(found.support2);
  if (surfaces) {
    if (rank1 > 0) {
      rank2 = QelFrFFSTopologicalUtilities::FindGeometryInBody(_SupportBody2, found.support2, 2);
    } else if (QelFrFFSTopologicalUtilities::FindGeometryInBody(_SupportBody2, found.support1, 2) >
               0) {
      // The supports may be named in the opposite order to the bodies. If `support1` is missing
      // from body 1 but has rank 3 in body 2, and `support2` has rank 5 in body 1, the answer is
      // `rank1` = 5 and `rank2` = 3, so that each rank still refers to its own body.
      rank2 = QelFrFFSTopologicalUtilities::FindGeometryInBody(_SupportBody2, found.support1, 2);
      rank1 = QelFrFFSTopologicalUtilities::FindGeometryInBody(_SupportBody1, found.support2, 2);
    }
  }
  return rank1 > 0 && rank2 > 0 ? FaceVerdict::kAccepted : FaceVerdict::kRejected;
}

/// A face on another surface: its traces are its boundary p-lines along u, the lower in v first,
/// and its supports the surfaces of the other curves of their edges.
bool QelFrFFilletStyleGlobalNurbsOpeCx2::BoundaryTraces(QelFace* face, FaceSupports& found) {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  QelSurface* surface = face->GetSurface();
  const QelListPtrQelEdge edges = face->GetEdges();
  double smallest = QelMathInfinite;
  std::vector<QelPCurve*> onSupports;
  for (int i = 1; i <= edges.Size(); ++i) {
    QelEdgeCurve* edgeCurve = edges[i] ? edges[i]->GetCurve() : nullptr;
    QelPCurve* onFace = edgeCurve ? edgeCurve->GetPCurve(surface) : nullptr;
    if (!onFace) {
      out << "............................................ PAS sur le Fillet\n";
      continue;
    }
    auto* line = dynamic_cast<QelPLine*>(onFace);
    if (!line) {
      out << "............................................ NOT A PLine\n";
      continue;
    }
    if (line->GetIsoParameter() != QelIsoParameterV) {
      out << "............................................ NOT A V-isoparameter\n";
      continue;
    }
    const double v = line->GetIsoValue().GetV();
    // The first line always enters here, as `smallest` starts at infinity. Lines at v = 1 and then
    // v = 0 give `trace1` at 0 and `trace2` at 1, and so does the opposite order. Equal values go
    // to `trace2`.
    if (v < smallest) {
      smallest = v;
      if (found.trace1) found.trace2 = found.trace1;
      found.trace1 = line;
    } else {
      found.trace2 = line;
    }
    QelEdgeCurveIterator curves(edgeCurve);
    for (QelCurve* curve = curves.Next(); curve; curve = curves.Next()) {
      auto* pcurve = dynamic_cast<QelPCurve*>(curve);
      // What remains is the p-curve that the edge has on a neighbouring surface. Curves on the
      // face's own surface are passed over, since the face would otherwise become its own support.
      if (!pcurve || pcurve == line || pcurve->GetSupport() == surface) continue;
      if (onSupports.size() >= 2) {
        out << " **** On a deja 2 traces d'ou sort celle-ci ?? ****\n";
        continue;
      }
      onSupports.push_back(pcurve);
    }
  }
  // The supports follow the order of the edges, not that of the traces in v, so `support1` need
  // not belong to `trace1` or to body 1. `ExamineFace` copes by trying both pairings.
  if (onSupports.size() > 0) found.support1 = onSupports[0]->GetSupport();
  if (onSupports.size() > 1) found.support2 = onSupports[1]->GetSupport();
  // The geometric search runs only when the edges gave no support at all. A single one is not
  // completed here, and `ExamineFace` then rejects the face because the other is null.
  if (!found.support1 && !found.support2) {
    const auto search = [&] {
      if (found.trace1 && _SupportBody1)
        found.support1 = SearchSupport(found.trace1, _SupportBody1);
      if (found.trace2 && _SupportBody2)
        found.support2 = SearchSupport(found.trace2, _SupportBody2);
    };
    search();
    // Order in v does not tell which trace lies on which body, so a search that found nothing is
    // repeated with the traces exchanged. They stay exchanged afterwards.
    if (!found.support1 && !found.support2 && _SupportBody1 && _SupportBody2) {
      std::swap(found.trace1, found.trace2);
      search();
    }
    if (!found.support1 && !found.support2) return false;
  }
  return true;
}

// Takes points along the trace and answers the surface of the first face that has one of them
// within `_Length` and inside or on its boundary.
QelSurface* QelFrFFilletStyleGlobalNurbsOpeCx2::SearchSupport(QelCurve* trace, QelBody* body) {
  if (!trace || !body) return nullptr;
  QelGeoFactory* factory = GetFactory();
  QelSoftwareConfiguration* configuration = GetSoftwareConfiguration();
  const QelListPtrQelCell cells = body->GetCells(2);
  if (cells.Size() == 0) return nullptr;
  const short level = GetVyrLevel(configuration, "");
  // The middle comes first, and all faces are tried at one point before the next ratio is used.
  // The later ratios help where the middle of the trace lies beyond the faces of the body.
  for (double ratio : {0.5, 0.25, 0.75, 0.6, 0.8, 0.0}) {
    const QelMathPoint point = PointAtRatio(*trace, ratio);
    for (int i = 1; i <= cells.Size(); ++i) {
      auto* face = dynamic_cast<QelFace*>(cells[i]);
      if (!face || !face->GetSurface()) continue;
      QelSurParam foot;
      try {
        std::unique_ptr<QelDistanceMinPtSur> distance(QelCreateDistanceMin(
            factory, configuration, point, face->GetSurface(), QelSkillAdvanced));
        QelSurLimits box;
        QelFrFFSTopologicalUtilities::Get2DFaceBoundingBox(face, box, 1);
        // Without the limits the nearest point could fall on a part of the surface far from the
        // face.
        distance->SetLimits(box);
        distance->Run();
        // `_Length` starts as the factory's resolution and is replaced by the length given to
        // `SetSegmentation`, so that setting also decides how far a support may lie from the
        // trace.
        if (distance->GetDistance() > _Length) continue;
        foot = distance->GetSurParam();
      } catch (const QelError&) {
        // A failed measurement costs this face at this point only; the search goes on.
        continue;
      }
      std::unique_ptr<QelPositionPtFaceOperator> position(QelCreatePositionPtFaceOperator(
          level >= QelVyrVersionLevel_AllVyr_DeploySoftwareConfigurationV4 ? configuration
                                                                           : nullptr,
          foot, face));
      if (!position) QelVyrRaiseNull();
      position->Run();
      const int where = position->GetPosition();
      // The box is usually larger than the face, so a foot within it may still lie in a hole or
      // beyond an edge. A trace often runs along the border of its support, hence a foot on the
      // boundary counts too.
      if (where == QelPositionPtFaceOperator::kInside ||
          where == QelPositionPtFaceOperator::kOnBoundary)
        return face->GetSurface();
    }
  }
  return nullptr;
}

/// The surface of the first face of support body 1 within the resolution of the point.
/// `hasFaces` tells whether the body answered a face table at all.
QelSurface* QelFrFFilletStyleGlobalNurbsOpeCx2::SupportUnderPoint(const QelMathPoint& point,
                                                                  bool& hasFaces) {
  QelGeoFactory* factory = GetFactory();
  const double resolution = factory->GetResolution(0);
  // The table is owned here and `cells` refers into it, so it must live until the loop ends.
  std::unique_ptr<QelCellHashTable> table(_SupportBody1->GetCellTable(2));
  hasFaces = table != nullptr;
  if (!table) return nullptr;
  const QelListPtrQelCell& cells = table->GetCells();
  for (int i = 1; i <= cells.Size(); ++i) {
    auto* face = dynamic_cast<QelFace*>(cells[i]);
    QelSurface* surface = face ? face->GetSurface() : nullptr;
    if (!surface) continue;
    try {
      std::unique_ptr<QelDistanceMinPtSur> distance(
          QelCreateDistanceMin(factory, GetSoftwareConfiguration(), point, surface, QelSkillBasic));
      // The first match in table order wins, not the nearest, and a distance equal to the
      // resolution does not count.
      if (distance->GetDistance() < resolution) return surface;
    } catch (const QelError&) {
    }
  }
  return nullptr;
}

}  // namespace galvorn
