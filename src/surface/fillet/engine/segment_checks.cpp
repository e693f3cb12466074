// The checks of a segment surface against the surface stored before it and against the traces of
// its fillet face, and the attempts of the caller's improver when they fail.

#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/fillet_surface.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/cells.h"
#include "galvorn/surface/fillet/continuity_improver.h"
#include "galvorn/surface/fillet/fillet_utilities.h"
#include "galvorn/surface/fillet/topological_utilities.h"
#include "surface/fillet/engine/chain_run.h"
#include "surface/fillet/engine/fillet_fit.h"
#include "surface/fillet/engine/segment_attempt.h"

namespace galvorn {
namespace {

// Handed to every extraction below, so that the arcs and traces of the surfaces compared are taken
// in the same direction.
constexpr QelIsoParameter kResultIso = QelIsoParameterV;

// Null when nothing is stored yet and also when the last stored surface is not a NURBS surface.
// The list counts from 1, so its size is the last index.
QelNurbsSurface* LastResult(const QelListPtrQelSurface& results) {
  return results.Size() > 0 ? dynamic_cast<QelNurbsSurface*>(results[results.Size()]) : nullptr;
}

// Answers -1 outside the list, which the callers' sign tests then treat like an entry that asks
// for nothing.
int RankAt(const QelRawCollint& list, int rank) {
  return rank >= 1 && rank <= list.Size() ? list[rank] : -1;
}

}  // namespace

// Makes at most two attempts. The first checks the new surface against the stored one before it;
// if that is not accepted and the previous result is still set, the second swaps the roles and
// works on the stored surface.
void QelFrFFSChainRun::CheckSegment(int iFillet, QelFrFFSSegment& segment) {
  const QelFrFFSChainWork& w = *work;
  segment.fixPrev = segment.fixNext = -1;
  // Segments count from 0 to `nsega`, fillets from 1. A lone fillet with `nsega` 0 therefore gets
  // both flags from these two lines, its segment being first and last at once.
  if (iFillet == w.nrFillets && segment.j == segment.nsega) segment.fixNext = 1;
  if (w.nrFillets == 1 && segment.j == 0) segment.fixPrev = 1;
  QelFrFFSAttempt last;
  for (int attempt = 0; attempt < 2; ++attempt) {
    QelFrFFSAttempt a;
    a.attempt = attempt;
    a.checked = segment.surface;
    a.against = segment.previousResult;
    a.faceRank = segment.faceRank;
    if (attempt == 1 && segment.previousResult) {
      a.swapped = true;
      a.checked = segment.previousResult;
      a.against = segment.surface;
      // The stored surface belongs to the chain position before, so its supports and traces must
      // be looked up with that position's face.
      a.faceRank = w.FaceIndex(segment.segmentPosition - 1);
      segment.fixNext = 1;
    }
    // The attempt must be ended on failure too, or the face's traces would keep the narrowed
    // limits and the temporary curves would stay in the factory.
    try {
      RunAttempt(iFillet, segment, a);
    } catch (const QelError&) {
      EndAttempt(a);
      throw;
    }
    EndAttempt(a);
    const bool accepted = a.qualityOk;
    last = std::move(a);
    if (accepted) break;
  }
  if (last.swapped) {
    // The stored surface was the one worked on: it is the previous result again.
    segment.previousResult = last.checked;
    // Back to the face of the segment's own position, as the swapped attempt worked with the one
    // before.
    segment.faceRank = w.FaceIndex(segment.segmentPosition);
  }
}

/// Gives the stored traces their limits back and removes what the attempt made.
void QelFrFFSChainRun::EndAttempt(QelFrFFSAttempt& a) {
  for (int side = 0; side < 2; ++side)
    if (a.storedTraces[side]) a.storedTraces[side]->SetLimits(a.storedLimits[side]);
  // The extractions' outputs are listed without a test, so null entries are possible.
  for (QelGeometry* geometry : a.made)
    if (geometry) factory->Remove(geometry, 0);
  a.made.RemoveAll();
}

void QelFrFFSChainRun::RunAttempt(int iFillet, QelFrFFSSegment& segment, QelFrFFSAttempt& a) {
  const QelFrFFSChainWork& w = *work;
  const int rank = a.faceRank;
  // Only the first attempt appends, so a segment gets one entry in each list however many attempts
  // it takes. This comes before the gates, so a segment that is never checked has its entries too,
  // with -1 where a list has no such rank.
  if (a.attempt == 0) {
    engine._ResultSupportIndices1.Append(RankAt(engine._SupportIndices1, rank));
    engine._ResultSupportIndices2.Append(RankAt(engine._SupportIndices2, rank));
    engine._ResultTraceIndices1.Append(RankAt(engine._TraceIndices1, rank));
    engine._ResultTraceIndices2.Append(RankAt(engine._TraceIndices2, rank));
  }
  const int firstFace = w.firstFace[iFillet - 1];
  // First gate: without the flag, an improver and a positive face order entry, the surface is
  // accepted as it is. `firstFace` is indexed from 0, hence `iFillet - 1`.
  if (!engine._ImproveContinuity || RankAt(w.faceOrder, firstFace) <= 0 ||
      !engine.continuityImprover) {
    a.qualityOk = a.gated = true;
    return;
  }
  a.support1 = QelFrFFSTopologicalUtilities::GetSurfaceFromBody(
      engine._SupportBody1.Get(), RankAt(engine._SupportIndices1, rank));
  a.support2 = QelFrFFSTopologicalUtilities::GetSurfaceFromBody(
      engine._SupportBody2.Get(), RankAt(engine._SupportIndices2, rank));
  if (a.support1)
    QelFrFFSTopologicalUtilities::GetFaceFromBody(engine._SupportBody1.Get(), a.support1, a.faces1);
  if (a.support2)
    QelFrFFSTopologicalUtilities::GetFaceFromBody(engine._SupportBody2.Get(), a.support2, a.faces2);
  // Second gate: a continuity of 0 on either side is enough to skip the checks, so G1 on one side
  // and G0 on the other is accepted unchecked.
  if (engine._FitDegree == 2 || engine._ContinuitySide1 <= 0 || engine._ContinuitySide2 <= 0 ||
      !a.support1 || !a.support2) {
    a.qualityOk = a.gated = true;
    return;
  }
  // The order matters: `CheckTraces` needs the face's traces, the verdict on the connection and
  // the ribbon ratio from `ReadCorners`.
  FaceTraces(a);
  CheckConnection(iFillet, segment, a);
  ReadCorners(a);
  CheckTraces(segment, a);
  if (!a.connectionBad && !a.traceBad) {
    a.qualityOk = true;
    // Only a fillet's first segment keeps its previous result. For later ones the checks fetch the
    // last stored surface when needed, and clearing it here also keeps their second attempt from
    // swapping roles.
    if (segment.j > 0) segment.previousResult = nullptr;
    return;
  }
  Improve(iFillet, segment, a);
  if (a.connectionBad && segment.j == 0)
    QelVyrOutput::GetOut() << " continuite de la connexion AVANT amelioration: "
                           << RankAt(w.connections, iFillet - 1) << "\n";
  if (segment.j > 0) segment.previousResult = nullptr;
}

void QelFrFFSChainRun::FaceTraces(QelFrFFSAttempt& a) {
  QelFace* face =
      a.faceRank >= 1 && a.faceRank <= engine._Faces.Size() ? engine._Faces[a.faceRank] : nullptr;
  if (!face) return;
  auto* fillet = dynamic_cast<QelFilletSurface*>(face->GetSurface());
  // The cast yields null when support 0 is not a surface; the fillet then runs along an edge on
  // that side, and trace 0 is judged more mildly in `CheckTraces`.
  if (level >= QelVyrVersionLevel_Fillet_KeepEdge_ImproveContinuityForG2 && fillet &&
      !dynamic_cast<QelSurface*>(fillet->GetSupport(0))) {
    a.keepEdge = true;
    // Below this level both face traces stay null, so `CheckTraces` has nothing to compare and
    // keeps its passing defaults.
    if (level >= QelVyrVersionLevel_Fillet_KeepEdge_ImproveContinuityForG2_1) {
      QelSurLimits box;
      QelFrFFSTopologicalUtilities::Get2DFaceBoundingBox(face, box, 1);
      QelPLine* line0 = nullptr;
      QelPLine* line1 = nullptr;
      QelFrFFSFilletUtilities::ExtractTraceCurves(factory, configuration, fillet, &box, kResultIso,
                                                  nullptr, nullptr, line0, line1);
      a.faceTrace0 = line0;
      a.faceTrace1 = line1;
      a.made.Append(line0);
      a.made.Append(line1);
      a.faceTracesUsable = true;
    }
    return;
  }
  if (fillet) {
    // The limits must be read before the extraction below, which can change them on these very
    // curves; `EndAttempt` puts them back.
    for (int side = 0; side < 2; ++side) {
      a.storedTraces[side] = fillet->GetTrace(side);
      if (a.storedTraces[side]) a.storedLimits[side] = a.storedTraces[side]->GetLimits();
    }
  }
  const int answer = QelFrFFSTopologicalUtilities::ExtractOriginalTraceCurves(
      factory, configuration, face, a.checked, kResultIso, a.faceTrace0, a.faceTrace1);
  // A trace that is the fillet's own must not be listed, or `EndAttempt` would remove it from the
  // factory while the face still uses it.
  if (a.faceTrace0 && a.faceTrace0 != a.storedTraces[0]) a.made.Append(a.faceTrace0);
  a.faceTracesUsable = answer == 0;
}

void QelFrFFSChainRun::CheckConnection(int iFillet, QelFrFFSSegment& segment, QelFrFFSAttempt& a) {
  const QelFrFFSChainWork& w = *work;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  // Entry `iFillet - 1` is the connection in front of this fillet: fillet 3 reads entry 2. A
  // negative or absent entry means no check.
  const bool first =
      segment.j == 0 && iFillet > 1 && RankAt(w.connections, iFillet - 1) >= 0 && a.against;
  // A later segment checks its connection only if an earlier check left the flag raised. The flag
  // is lowered below and raised again only by a new failure.
  const bool carried = segment.j > 0 && needToCheckNextG1Cnct;
  if (!first && !carried) return;
  out << (carried ? " needToCheckNextG1Cnct 1b\n" : " needToCheckNextG1Cnct 1a\n");
  needToCheckNextG1Cnct = false;
  if (segment.j > 0 && !segment.previousResult && engine._ResultSurfaces.Size() > 0) {
    out << " needToCheckNextG1Cnct 1.1\n";
    segment.previousResult = LastResult(engine._ResultSurfaces);
    if (!a.swapped) a.against = segment.previousResult;
    if (segment.previousResult)
      QelFrFFSTopologicalUtilities::HermetizeJunction(configuration, segment.previousResult,
                                                      a.checked, r, 0);
  } else {
    out << " needToCheckNextG1Cnct 1.2\n";
  }
  ++checks;
  QelNurbsSurface* before = a.against;
  QelPLine* previousArc = nullptr;
  QelPLine* segmentArc = nullptr;
  // The surface in front gives its end arc (1) and the one behind its start arc (0). In a swapped
  // attempt `before` is the new surface, which lies behind, so the two numbers change places.
  if (before)
    QelFrFFSFilletUtilities::ExtractArcBorder(factory, before, kResultIso, a.swapped ? 0 : 1,
                                              previousArc);
  if (!previousArc) QelVyrRaiseNull();
  a.made.Append(previousArc);
  QelFrFFSFilletUtilities::ExtractArcBorder(factory, a.checked, kResultIso, a.swapped ? 1 : 0,
                                            segmentArc);
  a.made.Append(segmentArc);
  a.connectionParam = previousArc->EvalSurParam(previousArc->GetLimits().GetLow());
  // Stays in the engine, so the trace checks that follow measure with this distance too.
  engine._G0Tolerance = r;
  out << " Analyse mapping de la CONNEXION :\n";
  const int discretisation = 1, evaluation = 2;
  // Both tolerances are applied at 95 percent: an angle tolerance of 0.5 degrees is tested as
  // 0.475. An answer below 1 makes the connection bad.
  const int quality = QelFrFFSTopologicalUtilities::GetGNQual(
      factory, configuration, discretisation, evaluation, previousArc, segmentArc,
      0.95 * engine._G0Tolerance, 0.95 * engine._G1Tolerance);
  a.connectionBad = quality < 1;
  if (segment.j > 0 && a.connectionBad) {
    out << " needToCheckNextG1Cnct 0\n";
    needToCheckNextG1Cnct = true;
  }
}

void QelFrFFSChainRun::ReadCorners(QelFrFFSAttempt& a) const {
  const QelNurbsSurface& s = *a.checked;
  const int nU = s.GetNumberOfControlPointsU(), nV = s.GetNumberOfControlPointsV();
  a.oldCorners[0] = s.GetOneControlPoint(1, 1);
  a.oldCorners[1] = s.GetOneControlPoint(1, nV);
  a.oldCorners[2] = s.GetOneControlPoint(nU, 1);
  a.oldCorners[3] = s.GetOneControlPoint(nU, nV);
  // Straight distances between corner poles, not lengths along the surface: `lgArc` crosses the
  // fillet at its start, `lgFillet` follows the spine. With 50 along and 4 across the ratio is
  // 12.5; a start arc collapsed to a point gives 0.
  a.lgArc = a.oldCorners[0].DistanceTo(a.oldCorners[1]);
  a.lgFillet = a.oldCorners[0].DistanceTo(a.oldCorners[2]);
  a.ribbonRatio = a.lgArc > 0 ? a.lgFillet / a.lgArc : 0.0;
}

void QelFrFFSChainRun::CheckTraces(QelFrFFSSegment& segment, QelFrFFSAttempt& a) {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  const bool firstOfSeveral = segment.j == 0 && segment.nsega > 0 && !a.swapped;
  // With a bad connection the improver is called anyway, so the traces are checked only for a long
  // ribbon (ratio above 10) or the first of several segments. Otherwise `traceBad` stays false.
  if (a.connectionBad && a.ribbonRatio <= 10 && !firstOfSeveral) return;
  QelPLine* new0 = nullptr;
  QelPLine* new1 = nullptr;
  QelFrFFSFilletUtilities::ExtractTraceCurves(factory, configuration, a.checked, nullptr,
                                              kResultIso, nullptr, nullptr, new0, new1);
  a.made.Append(new0);
  a.made.Append(new1);
  // These defaults equal the limits tested below, so a trace missing on either surface does not
  // count as bad.
  int q0 = a.keepEdge ? 0 : 1, q1 = 1;
  const int discretisation = 1;
  if (a.faceTrace0 && new0) {
    out << " Analyse mapping de la TRACE 0 :\n";
    const int evaluation = a.keepEdge ? 1 : 3;
    q0 = QelFrFFSTopologicalUtilities::GetGNQual(factory, configuration, discretisation, evaluation,
                                                 a.faceTrace0, new0, 0.95 * engine._G0Tolerance,
                                                 0.95 * engine._G1Tolerance);
  }
  if (a.faceTrace1 && new1) {
    out << " Analyse mapping de la TRACE 1 :\n";
    const int evaluation = 3;
    q1 = QelFrFFSTopologicalUtilities::GetGNQual(factory, configuration, discretisation, evaluation,
                                                 a.faceTrace1, new1, 0.95 * engine._G0Tolerance,
                                                 0.95 * engine._G1Tolerance);
  }
  // Along a kept edge trace 0 passes with 0, while otherwise both traces need 1. Only a negative
  // answer selects improver mode 1: a `q0` of 0 on an ordinary fillet is bad but leaves mode 0.
  a.traceBad = q0 < (a.keepEdge ? 0 : 1) || q1 < 1;
  improverMode = q0 < 0 || q1 < 0 ? 1 : 0;
  // Reached when the connection check did not fetch the stored surface, which is normal for a
  // later segment whose flag was down.
  if (a.traceBad && segment.j > 0 && !segment.previousResult && engine._ResultSurfaces.Size() > 0) {
    segment.previousResult = LastResult(engine._ResultSurfaces);
    // The improver fixes the start border against it, and the corners are measured against it.
    if (!a.swapped) a.against = segment.previousResult;
    if (segment.previousResult)
      QelFrFFSTopologicalUtilities::HermetizeJunction(configuration, segment.previousResult,
                                                      a.checked, r, 0);
    out << " needToCheckNextG1Cnct 2\n";
    needToCheckNextG1Cnct = true;
  }
  // Holds for the unswapped first segment of a divided fillet whose traces passed, whatever the
  // verdict on its connection.
  if (!a.traceBad && firstOfSeveral) segment.fixNext = 1;
}

}  // namespace galvorn
