/*
 * Extracts the border lines, trace lines and trim curves of a fillet surface, and relates a face's
 * outer edges to that surface and to its support faces. The edge methods get the boundary from
 * ComputeExternalBoundary and turn edge points into surface parameters by a least distance.
 * ExtractTrimCurve then chooses one edge and projects it with ProjectTrim, while ExtractTrimTraces
 * sorts edges by support through PositionPtGeoFace. A NoError result does not promise a curve, so
 * output pointers need a test of their own.
 */
#include <cmath>
#include <limits>
#include <memory>

#include "galvorn/platform/analysis/curve_projection.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/cells.h"
#include "galvorn/platform/topology/point_in_face.h"
#include "galvorn/surface/fillet/fillet_utilities.h"
#include "galvorn/surface/fillet/topological_utilities.h"

namespace galvorn {
namespace {

/// Gives the deployed configuration back when it is not the caller's.
struct DeployedConfiguration {
  QelSoftwareConfiguration* given;
  QelSoftwareConfiguration* deployed;
  explicit DeployedConfiguration(QelSoftwareConfiguration* configuration)
      : given(configuration),
        deployed(QelFrFFSFilletUtilities::GetDeployedConfiguration(configuration)) {}
  // A copy would release the same deployed configuration twice.
  DeployedConfiguration(const DeployedConfiguration&) = delete;
  DeployedConfiguration& operator=(const DeployedConfiguration&) = delete;
  ~DeployedConfiguration() {
    if (deployed != given) QelSoftwareConfigurationRelease(deployed);
  }
};

// Keeps a tolerance strictly between 0 and 100 resolutions, and otherwise falls back to the
// resolution. With a resolution of 0.001, 0.05 is kept, while 0 and 0.2 both become 0.001.
double WorkingTolerance(const QelGeoFactory& factory, double tolerance) {
  const double resolution = factory.GetResolution(0);
  return tolerance > 0 && tolerance < 100 * resolution ? tolerance : resolution;
}

/// The surface parameter of the point nearest to `point`; false after a platform error.
bool Foot(QelDistanceMinPtSur& distance, const QelMathPoint& point, QelSurParam& param) {
  try {
    // One operation serves many points, so the point must be set before each run. After an error
    // param keeps its old value.
    distance.SetPoint(point);
    distance.Run();
    param = distance.GetSurParam();
    return true;
  } catch (const QelError&) {
    return false;
  }
}

/// The first projection of the edge whose chord is not much shorter than the edge's.
QelPCurve* ProjectTrim(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                       const QelPCurve* edge, const QelCrvLimits& edgeLimits, QelSurface* surface,
                       QelCrvLimits& limits) {
  std::unique_ptr<QelProjectionCrvSur> projection(
      QelCreateProjection(factory, configuration, edge, &edgeLimits, surface, nullptr));
  const double edgeChord =
      edge->EvalPoint(edgeLimits.GetLow()).DistanceTo(edge->EvalPoint(edgeLimits.GetHigh()));
  projection->BeginCurves();
  while (projection->NextCurve()) {
    QelTemporary<QelPCurve> result(projection->GetPCurve());
    if (!result) continue;
    // The caller's limits are written for each candidate, even one rejected below, so they mean
    // something only when a curve is returned.
    limits = result->GetLimits();
    const double chord =
        result->EvalPoint(limits.GetLow()).DistanceTo(result->EvalPoint(limits.GetHigh()));
    // Guards the division below. The test depends on the edge alone, so a closed edge, whose chord
    // is 0, gives no curve at all.
    if (edgeChord * edgeChord < factory->GetResolution(0)) continue;
    const double ratio = chord / edgeChord;
    // For an edge chord of 10, a projection with chord 9.9 gives 0.99 and is taken, while 9.7
    // gives 0.97 and is passed over as covering only part of the edge. There is no upper bound.
    if (ratio < 0.98) {
      QelVyrOutput::GetOut()
          << " QelFrFFSFilletUtilities::ExtractTrimCurve : ratio corde oTrimCurve/LocPCrv : "
          << ratio << "\n";
      continue;
    }
    // Release keeps the temporary from disposing of the accepted curve, which now belongs to the
    // caller.
    return result.Release();
  }
  return nullptr;
}

}  // namespace

QelFrFFSError::Error QelFrFFSFilletUtilities::ExtractArcBorder(QelGeoFactory* factory,
                                                               QelSurface* surface,
                                                               QelIsoParameter iso, int side,
                                                               QelPLine*& line) {
  if (!factory || !surface) return QelFrFFSError::GeometryFailed;
  // The border of the surface's current limits, which the engine's NURBS segments have as their
  // maximal ones: a canonical fillet has the maximal limits of its cylinder, cone or torus,
  // unbounded along the spine and several turns round, far from the face it bounds.
  const QelSurLimits& bounds = surface->GetLimits();
  const QelSurParamReference* reference = bounds.GetReference();
  QelSurParam start, end;
  // For U from 0 to 2 and V from 0 to 10, side 1 gives the line from (0, 10) to (2, 10) with iso
  // U, and from (2, 0) to (2, 10) with iso V.
  if (iso != QelIsoParameterV) {
    const double v = side == 1 ? bounds.GetVHigh() : bounds.GetVLow();
    start = {bounds.GetULow(), v, reference}, end = {bounds.GetUHigh(), v, reference};
  } else {
    const double u = side == 1 ? bounds.GetUHigh() : bounds.GetULow();
    start = {u, bounds.GetVLow(), reference}, end = {u, bounds.GetVHigh(), reference};
  }
  line = factory->CreatePLine(start, end, surface);
  return QelFrFFSError::NoError;
}

// The results are line1 and line2; trace1 and trace2 are the curves that cut them, and a null one
// leaves its end at the box. Null limits stand for the surface's current ones.
QelFrFFSError::Error QelFrFFSFilletUtilities::ExtractTraceCurves(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelSurface* surface,
    const QelSurLimits* limits, QelIsoParameter iso, QelPCurve* trace1, QelPCurve* trace2,
    QelPLine*& line1, QelPLine*& line2) {
  line1 = line2 = nullptr;
  if (!factory || !surface) return QelFrFFSError::GeometryFailed;
  const QelSurLimits box = limits ? *limits : surface->GetLimits();
  const bool alongU = iso == QelIsoParameterV;
  // For iso V and a box with U from 0 to 10 and V from 0 to 2, the lines run from (0, 0) to (10,
  // 0) and from (0, 2) to (10, 2).
  const QelSurParam a(0, 0, box), b = alongU ? QelSurParam(1, 0, box) : QelSurParam(0, 1, box);
  const QelSurParam c = alongU ? QelSurParam(0, 1, box) : QelSurParam(1, 0, box), d(1, 1, box);
  line1 = factory->CreatePLine(a, b, surface);
  line2 = factory->CreatePLine(c, d, surface);
  if (!line1 || !line2) return QelFrFFSError::GeometryFailed;
  const DeployedConfiguration deployed(configuration);
  QelPCurve* const trims[2] = {trace1, trace2};
  QelPCurve* const lines[2] = {line1, line2};
  // Corners a and b are the two ends of line1. AdjustTraceCurves compares them to see whether the
  // surface closes on itself along the lines.
  QelFrFFSTopologicalUtilities::AdjustTraceCurves(factory, deployed.deployed, surface, box, iso, a,
                                                  b, trims, lines);
  return QelFrFFSError::NoError;
}

// Picks the outer edge that runs right across the surface between its two opposite bounds and lies
// nearest the wanted side, then projects it onto the surface. When no edge qualifies or no
// projection is accepted, the result is NoError with a null trimCurve.
QelFrFFSError::Error QelFrFFSFilletUtilities::ExtractTrimCurve(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelFace* face,
    QelSurface* surface, QelIsoParameter iso, int side, QelPCurve*& trimCurve, QelCrvLimits& limits,
    int& orientation, double tolerance) {
  trimCurve = nullptr;
  orientation = 1;
  if (!factory || !face || !surface) return QelFrFFSError::GeometryFailed;
  const double tol = WorkingTolerance(*factory, tolerance);
  QelFrFFSFaceBoundary boundary;
  QelFrFFSTopologicalUtilities::ComputeExternalBoundary(face, &boundary);
  // Must outlive the distance operations and the projection below, which are made with the
  // deployed configuration.
  const DeployedConfiguration deployed(configuration);
  // The edges are measured against the surface's current limits, which a fitted or rolling fillet
  // has as its maximal ones: a canonical fillet has the maximal limits of its cylinder, cone or
  // torus, unbounded along the spine and several turns round, which no edge of its face reaches.
  const QelSurLimits& bounds = surface->GetLimits();
  const double lowU = bounds.GetULow(), lowV = bounds.GetVLow();
  const double highU = bounds.GetUHigh(), highV = bounds.GetVHigh();

  int winner = -1;
  double best = std::numeric_limits<double>::infinity();
  for (int e = 0; e < boundary._Count; ++e) {
    const QelPCurve* edge = boundary._PCurves[e];
    if (!edge) continue;
    const QelCrvLimits& edgeLimits = boundary._Limits[e];
    std::unique_ptr<QelDistanceMinPtSur> distance;
    try {
      distance.reset(QelCreateDistanceMin(factory, deployed.deployed, QelMathPoint(), surface,
                                          QelSkillAdvanced));
    } catch (const QelError&) {
      continue;
    }
    QelSurParam pa, pb;
    // The feet of the edge's two ends decide whether it crosses the surface. An edge whose end
    // cannot be measured is left out, and the others are still tried.
    if (!Foot(*distance, edge->EvalPoint(QelCrvParam(0.0, edgeLimits)), pa) ||
        !Foot(*distance, edge->EvalPoint(QelCrvParam(1.0, edgeLimits)), pb)) {
      continue;
    }
    double d, away;
    if (iso == QelIsoParameterV) {
      // The edge may run either way, so both pairings are summed and the smaller kept. With V from
      // 0 to 2 and ends at 2 and 0, the sums are 4 and 0, so d is 0 and the edge passes.
      d = std::min(std::fabs(pa.GetV() - lowV) + std::fabs(pb.GetV() - highV),
                   std::fabs(pb.GetV() - lowV) + std::fabs(pa.GetV() - highV));
      if (d >= 5 * tol) continue;
      away = std::fabs((side != 0 ? lowU : highU) - (pa.GetU() + pb.GetU()) / 2);
      // On a boundary of three edges or fewer, ends at opposite bounds are not proof enough. An
      // edge whose middle still lies on one of those bounds follows the border instead of
      // crossing, and is dropped.
      if (boundary._Count <= 3) {
        QelSurParam middle;
        if (!Foot(*distance, edge->EvalPoint(QelCrvParam(0.5, edgeLimits)), middle)) continue;
        if (std::fabs(middle.GetV() - lowV) <= 5 * tol ||
            std::fabs(middle.GetV() - highV) <= 5 * tol) {
          continue;
        }
      }
    } else if (iso == QelIsoParameterU) {
      d = std::min(std::fabs(pb.GetU() - lowU) + std::fabs(pa.GetU() - highU),
                   std::fabs(pa.GetU() - lowU) + std::fabs(pb.GetU() - highU));
      QelVyrOutput::GetOut() << " ExtractTrimCurve - dist = " << d << "\n";
      if (d >= 5 * tol) continue;
      away = std::fabs((side != 0 ? lowV : highV) - (pa.GetV() + pb.GetV()) / 2);
    } else {
      continue;
    }
    // The strict comparison keeps the first of two equally near edges.
    if (away < best) best = away, winner = e;
  }
  if (winner >= 0) {
    const QelPCurve* edge = boundary._PCurves[winner];
    if (!edge) return QelFrFFSError::GeometryFailed;
    // The orientation is that of the chosen boundary edge, and is set even if the projection then
    // yields nothing.
    orientation = boundary._Orientations[winner];
    trimCurve =
        ProjectTrim(factory, deployed.deployed, edge, boundary._Limits[winner], surface, limits);
  }
  return QelFrFFSError::NoError;
}

// The array ends needs room for four parameters: 0 and 2 receive the start and end of the edge
// lying on faces1, 1 and 3 those of the edge on faces2. Both supports must be found for success.
// If several edges lie on one support, the last one overwrites the earlier ones.
QelFrFFSError::Error QelFrFFSFilletUtilities::ExtractTrimTraces(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
    const QelListPtrQelFace& faces1, const QelListPtrQelFace& faces2, QelFace* face,
    QelSurface* surface, QelIsoParameter /*iso*/, double tolerance, QelSurParam* ends) {
  if (!factory || !face || !surface) return QelFrFFSError::GeometryFailed;
  QelFrFFSError::Error result = QelFrFFSError::NoError;
  bool found1 = false, found2 = false;
  QelFrFFSFaceBoundary boundary;
  QelFrFFSTopologicalUtilities::ComputeExternalBoundary(face, &boundary);
  QelVyrOutput& out = QelVyrOutput::GetOut();
  try {
    for (int e = 0; e < boundary._Count; ++e) {
      const QelPCurve* edge = boundary._PCurves[e];
      if (!edge) continue;
      const QelCrvLimits& edgeLimits = boundary._Limits[e];
      const QelMathPoint middle = edge->EvalPoint(QelCrvParam(0.5, edgeLimits));
      // PositionPtGeoFace can return before it writes the code, so 1 is set beforehand to read as
      // not on the support.
      int code1 = 1, code2 = 1;
      PositionPtGeoFace(factory, configuration, middle, faces1, tolerance, code1);
      PositionPtGeoFace(factory, configuration, middle, faces2, tolerance, code2);
      // Code 4, near a face's surface but not within the face, also counts as on the support.
      const bool on1 = code1 != 1, on2 = code2 != 1;
      if (!on1 && !on2) continue;
      // An edge on both supports cannot be given a slot. The scan goes on, but the failure is kept
      // and returned even if both traces are found.
      if (on1 && on2) {
        out << " QelFrFFSFilletUtilities::ExtractTrimTraces : memes supports !"
            << "\n";
        result = QelFrFFSError::GeometryFailed;
        continue;
      }
      std::unique_ptr<QelDistanceMinPtSur> distance(
          QelCreateDistanceMin(factory, configuration, QelMathPoint(), surface, QelSkillAdvanced));
      QelSurParam start, end;
      distance->SetPoint(edge->EvalPoint(QelCrvParam(0.0, edgeLimits)));
      distance->Run();
      start = distance->GetSurParam();
      distance->SetPoint(edge->EvalPoint(QelCrvParam(1.0, edgeLimits)));
      distance->Run();
      end = distance->GetSurParam();
      const int slot = on1 ? 0 : 1;
      ends[slot] = start;
      ends[slot + 2] = end;
      (on1 ? found1 : found2) = true;
    }
  } catch (const QelError&) {
  }
  // A platform error ends the scan early and lands here too, so the outcome depends on what was
  // found before it.
  if (found1 && found2) return result;
  out << " QelFrFFSFilletUtilities::ExtractTrimTraces : trace non extraite !"
      << "\n";
  return QelFrFFSError::GeometryFailed;
}

// Returns the rank, from 1, of the first face that holds the point inside or on its boundary.
// Failing that, it gives the last face whose surface is within tolerance, with code 4, or 0 when
// none is near. Bad input gives -1, and the code is then not to be used. For a point near the
// surfaces of faces 1 and 3 but within neither face, the result is 3.
int QelFrFFSFilletUtilities::PositionPtGeoFace(QelGeoFactory* factory,
                                               QelSoftwareConfiguration* configuration,
                                               const QelMathPoint& point,
                                               const QelListPtrQelFace& faces, double tolerance,
                                               int& code) {
  if (!factory || !configuration || faces.IsEmpty() || !faces[1]) {
    QelVyrnull();
    return -1;
  }
  code = QelPositionPtFaceOperator::kOutside;
  int lastNear = 0;
  const bool deploy =
      GetVyrLevel(configuration) >= QelVyrVersionLevel_AllVyr_DeploySoftwareConfigurationV1;
  for (int i = 1; i <= faces.Size(); ++i) {
    const QelFace* face = faces[i];
    if (!face || !face->GetSurface()) {
      QelVyrnull();
      return -1;
    }
    const QelSurface* surface = face->GetSurface();
    QelSurParam param;
    bool near = false;
    try {
      std::unique_ptr<QelDistanceMinPtSur> distance(
          QelCreateDistanceMin(factory, configuration, point, surface, QelSkillAdvanced));
      // The whole surface is searched, not just its current limits, so a point beyond the face can
      // still be found near its surface.
      distance->SetLimits(surface->GetMaxLimits());
      distance->Run();
      near = distance->GetDistance() <= tolerance;
      if (near) param = distance->GetSurParam();
    } catch (const QelError&) {
      // A failed measurement counts as not near, and the next face is tried.
      near = false;
    }
    if (!near) continue;
    lastNear = i;
    code = 4;
    // The parameter found on the surface is now placed against the face itself. Below the deploy
    // level the operator is given no configuration.
    std::unique_ptr<QelPositionPtFaceOperator> position(
        QelCreatePositionPtFaceOperator(factory, deploy ? configuration : nullptr, param, face));
    if (!position) {
      QelVyrnull();
      return -1;
    }
    position->SetTolerance(tolerance);
    position->Run();
    const int where = position->GetPosition();
    if (where == QelPositionPtFaceOperator::kOnBoundary ||
        where == QelPositionPtFaceOperator::kInside) {
      code = where;
      return i;
    }
  }
  return lastNear;
}

}  // namespace galvorn
