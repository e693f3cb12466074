/*
 * Grades the continuity of two faces across their shared edge and tells on which side of each face
 * the edge lies. GetConnectionQuality fetches the p-curve of the edge on each face, sets the two
 * side flags, then compares position, face angle and curvature at four samples. The worst value
 * over the samples decides, tested in the order gap, angle, curvature, so a grade implies that the
 * earlier tests passed. Edges that come from a surface intersection get their flags but are not
 * measured.
 */
#include <cmath>
#include <memory>

#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/cells.h"
#include "galvorn/surface/fillet/curvature_helpers.h"
#include "galvorn/surface/fillet/topological_utilities.h"

namespace galvorn {
namespace {

// Larger is smoother down to kNotG0, which is also the answer for an intersection edge. kInvalid
// means that the input could not be graded at all.
enum Grade : int { kG2 = 2, kG1 = 1, kG0 = 0, kNotG0 = -1, kInvalid = -2 };

/// The relative positions along the edge curve where the junction is measured.
constexpr double kSamples[4] = {0.02, 0.3, 0.69, 0.97};

/// Whether the junction is a surface intersection rather than a shared border.
bool IsIntersectionKind(const QelEdgeCurve& curve) {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (dynamic_cast<const QelIntersectionCurve*>(&curve)) {
    out << " l'edge de jointure est une Intersection "
        << "\n";
    return true;
  }
  if (!dynamic_cast<const QelMergedCurve*>(&curve)) return false;
  bool intersection = false;
  // One line that is not an iso line is enough to make the merged curve an intersection. Parts
  // that are not lines are only traced and do not decide.
  for (QelCurve* part = curve.GetNextCurve(nullptr); part; part = curve.GetNextCurve(part)) {
    const auto* line = dynamic_cast<const QelPLine*>(part);
    if (!line) {
      out << " l'edge de jointure est une MergedCurve sans Isos "
          << "\n";
      continue;
    }
    const QelIsoParameter iso = line->GetIsoParameter();
    if (iso != QelIsoParameterU && iso != QelIsoParameterV) intersection = true;
  }
  return intersection;
}

/// One face as the junction sees it.
struct FaceSide {
  QelFace* face;
  QelPCurve* pcurve;
  QelCrvLimits limits;
  QelSurface* surface;
};

/// 1 when the edge lies on the start side (low u or low v) of the face's box, else 0. An
/// intersection edge is checked by a probe across the face, which must meet another edge.
unsigned char SideFlag(const FaceSide& side, const QelEdge* joining, bool intersection,
                       const QelGeoFactory* factory,
                       const QelSoftwareConfiguration* configuration) {
  QelSurLimits box;
  QelFrFFSTopologicalUtilities::Get2DFaceBoundingBox(side.face, box, 1);
  const QelSurParam m = side.pcurve->EvalSurParam(QelCrvParam(0.5, side.limits));
  // Midpoints of the box sides in the order low v, low u, high v, high u. The code below relies on
  // it: indices 0 and 1 are the start sides, and i and (i + 2) % 4 face each other.
  const QelSurParam middles[4] = {{0.5, 0, box}, {0, 0.5, box}, {0.5, 1, box}, {1, 0.5, box}};
  int chosen = 0;
  for (int i = 1; i < 4; ++i) {
    if (middles[i].DistanceTo(m) < middles[chosen].DistanceTo(m)) chosen = i;
  }
  unsigned char flag = chosen < 2 ? 1 : 0;
  if (!intersection) return flag;

  const QelSurParam& opposite = middles[(chosen + 2) % 4];
  // Shifts the edge's midpoint by the full box extent away from the chosen side. In a unit box
  // with m = (0.5, 0.1), side 0 is chosen, its opposite is (0.5, 1) and the target is (0.5, 1.1).
  const QelSurParam target(m.GetU() + opposite.GetU() - middles[chosen].GetU(),
                           m.GetV() + opposite.GetV() - middles[chosen].GetV());
  QelTemporary<QelPLine> probe(factory->CreatePLine(m, target, side.surface));
  int crossed = 0;
  for (QelEdge* edge : side.face->GetEdges()) {
    if (!edge || edge == joining) continue;
    try {
      std::unique_ptr<QelIntersectionCrvCrv> meeting(QelCreateIntersection(
          factory, configuration, probe.Get(), edge->GetCurve(), QelSkillBasic));
      if (meeting->GetNumberOfPoints() > 0) ++crossed;
    } catch (const QelError&) {
      // This edge is not counted.
    }
  }
  // A probe that meets no other edge is taken to have left the face at once: the face then lies on
  // the other side of the edge, and the flag is turned over.
  if (crossed == 0) flag = flag ? 0 : 1;
  return flag;
}

/// The largest gap, angle and relative curvature difference of a junction over the samples.
struct Junction {
  double gap = 0, angle = 0, deviation = 0;
};

/// Measures the junction at the samples along the edge curve. Curvatures below `zero` on both
/// sides count as equal.
Junction MeasureJunction(const QelEdge& edge, const QelEdgeCurve& curve, const FaceSide sides[2],
                         double zero) {
  const QelCrvLimits curveLimits = curve.GetLimits();
  Junction junction;
  for (const double t : kSamples) {
    const QelCrvParam param(t, curveLimits);
    QelMathPoint points[2];
    QelMathVector tangents[2], normals[2];
    double curvatures[2];
    for (int i = 0; i < 2; ++i) {
      const QelCrvParam on = curve.ConvertParam(param, &curve, sides[i].pcurve);
      sides[i].pcurve->Eval(on, QelCrvEvalCommand::EvalUpToFirstDerivative, &points[i],
                            &tangents[i]);
      const QelSurParam uv = sides[i].pcurve->EvalSurParam(on);
      normals[i] = QelMathVector(1, 0, 0);
      sides[i].surface->EvalNormal(uv, normals[i]);
      // The curvature is taken across the edge, in the tangent plane. Along the edge it would tell
      // little, since surfaces that share a curve and its tangent planes have the same normal
      // curvature there.
      const QelMathVector across = normals[i].Cross(tangents[i]).Normalized();
      curvatures[i] = EvalSurfaceCurvatureAlongDirection(sides[i].surface, uv, across);
    }
    junction.gap = std::max(junction.gap, points[0].DistanceTo(points[1]));
    junction.angle = std::max(
        junction.angle, std::fabs(edge.GetAngleBetweenFaces(sides[0].face, sides[1].face, param)));
    if (std::fabs(curvatures[0]) > zero || std::fabs(curvatures[1]) > zero) {
      // The same bending seen from opposite normals has opposite signs.
      if (normals[0].Dot(normals[1]) < 0) curvatures[0] = -curvatures[0];
      // Ranges from 0 to 2, and the test above keeps the divisor from being zero. Curvatures 0.010
      // and 0.011 give 2 * 0.001 / 0.021 = 0.095, over the default limit of 0.05.
      junction.deviation =
          std::max(junction.deviation, 2 * std::fabs(curvatures[0] - curvatures[1]) /
                                           (std::fabs(curvatures[0]) + std::fabs(curvatures[1])));
    }
  }
  return junction;
}

}  // namespace

int QelFrFFSTopologicalUtilities::GetConnectionQuality(
    QelSoftwareConfiguration* configuration, QelEdge* edge, QelFace* first, QelFace* second,
    unsigned char& firstBefore, unsigned char& secondBefore, double gapThreshold,
    double angleThreshold, double curvatureThreshold, double /*unused*/) {
  // Set first, so that a kInvalid return leaves 0 and 1: the edge at the end of `first` and at the
  // start of `second`, as for two faces that run on from each other.
  firstBefore = 0;
  secondBefore = 1;
  if (!edge || !first || !second || !edge->GetFactory()) return kInvalid;
  const QelGeoFactory* factory = edge->GetFactory();
  const short level = GetVyrLevel(configuration);
  const QelTolerance& tolerance = *factory->GetTolerance();

  double gapLimit = tolerance.GetResolution();
  // A threshold outside the open range is ignored, not clamped. With a resolution of 0.001, 0.05
  // is used but 0.2 falls back to 0.001.
  if (gapThreshold > 0 && gapThreshold < 100 * gapLimit) gapLimit = gapThreshold;
  // The default angle is in radians, as the measures are.
  double angleLimit = tolerance.GetAngleResolution();
  if (angleThreshold > 0 &&
      angleThreshold < 10 * tolerance.GetAngleResolution() * QelRadianToDegree) {
    angleLimit = angleThreshold;
  }
  double curvatureLimit = 0.05;
  if (curvatureThreshold > 0 && curvatureThreshold < 0.1) curvatureLimit = curvatureThreshold;

  FaceSide sides[2];
  QelFace* faces[2] = {first, second};
  for (int i = 0; i < 2; ++i) {
    QelCrvParam start, end;
    QelPCurve* pcurve = nullptr;
    try {
      const short side = edge->GetSideOnFace(faces[i]);
      pcurve = edge->GetPCurveOnFace(faces[i], side, nullptr, &start, &end);
    } catch (const QelError&) {
      return kInvalid;  // the edge does not bound that face
    }
    QelSurface* surface = faces[i]->GetSurface();
    if (!pcurve || !surface) return kInvalid;
    sides[i] = {faces[i], pcurve, QelCrvLimits(start, end), surface};
  }
  const QelEdgeCurve* curve = edge->GetCurve();
  if (!curve) return kInvalid;
  const bool intersection = IsIntersectionKind(*curve);

  unsigned char* flags[2] = {&firstBefore, &secondBefore};
  for (int i = 0; i < 2; ++i) {
    // Below this level the probe runs with a fresh configuration instead of the caller's.
    const bool deploy = level >= QelVyrVersionLevel_AllVyr_DeploySoftwareConfigurationV4;
    QelFrFConfiguration probeConfiguration;
    if (!deploy) {
      QelSoftwareConfiguration* fresh = new QelSoftwareConfiguration();
      probeConfiguration.SetSoftwareConfiguration(fresh);
      fresh->Release();
    }
    *flags[i] = SideFlag(sides[i], edge, intersection, factory,
                         deploy ? configuration : probeConfiguration.GetSoftwareConfiguration());
  }
  // The flags have to be set before this return, since GetSequenceOfFaces places the next face by
  // them whatever the grade.
  if (intersection) return kNotG0;

  const Junction junction =
      MeasureJunction(*edge, *curve, sides, tolerance.GetNoiseRatio() / tolerance.GetScale());
  const double gap = junction.gap, angle = junction.angle, deviation = junction.deviation;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (gap > gapLimit) {
    out << " QelFrFFSTopologicalUtilities::GetConnectionQuality, DistMaxPt : " << gap << "\n";
    return kNotG0;
  }
  if (angle > angleLimit) {
    out << " QelFrFFSTopologicalUtilities::GetConnectionQuality, DstMaxAng : "
        << angle * QelRadianToDegree << "\n";
    return kG0;
  }
  // Equality still counts as kG2. A junction whose curvatures all stay below the floor has
  // deviation 0 and is kG2 too.
  return deviation <= curvatureLimit ? kG2 : kG1;
}

}  // namespace galvorn
