// The end sections of the chain: a degenerate one collapses to a point, and the columns next to it
// are unfolded and have their end tangents turned back into the supports' tangent planes.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/fillet_surface.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/cells.h"
#include "surface/fillet/engine/chain_run.h"

namespace galvorn {
namespace {

using Column = std::vector<QelMathPoint>;

Column ReadColumn(const QelNurbsSurface& s, int i) {
  Column column(s.GetNumberOfControlPointsV());
  // Pole ranks start at 1 and the vector at 0, so column[k - 1] holds pole k. RepairColumn relies
  // on the same shift when it writes tangentPole + 1.
  for (int k = 1; k <= static_cast<int>(column.size()); ++k)
    column[k - 1] = s.GetOneControlPoint(i, k);
  return column;
}

void WriteColumn(QelNurbsSurface& s, int i, const Column& column) {
  for (int k = 1; k <= static_cast<int>(column.size()); ++k)
    s.SetOneControlPoint(i, k, column[k - 1]);
}

// Averages the offsets from the origin, since points themselves are not summed. The column must
// not be empty, because the sum is divided by its size.
QelMathPoint Mean(const Column& column) {
  QelMathVector sum;
  for (const QelMathPoint& p : column) sum += p - QelMathPoint();
  return QelMathPoint() + sum * (1.0 / column.size());
}

}  // namespace

/// The unit normal of the support of a track at the foot of the point; null-pointer fault when no
/// distance can be made.
bool QelFrFFSChainRun::TrackNormal(QelPCurve* track, const QelMathPoint& point,
                                   QelMathVector& normal) const {
  // This default is what the caller gets, along with false, when the track has no support.
  normal = QelMathVector(1, 0, 0);
  if (!track) QelVyrRaiseNull();
  std::unique_ptr<QelDistanceMinPtCrv> distance;
  try {
    distance.reset(QelCreateDistanceMin(factory, configuration, point, track, QelSkillBasic));
  } catch (const QelError&) {
  }
  if (!distance) QelVyrRaiseNull();
  distance->Run();
  const QelSurParam foot = track->EvalSurParam(distance->GetCrvParam());
  return track->GetSupport() && track->GetSupport()->EvalNormal(foot, normal);
}

void QelFrFFSChainRun::RepairExtremities(QelFrFFSSegment& segment) {
  QelNurbsSurface* s = segment.surface;
  if (!s) QelVyrRaiseNull();
  const int nU = s->GetNumberOfControlPointsU(), nV = s->GetNumberOfControlPointsV();
  if (nU < 1 || nV < 2) return;
  for (int extremity : {1, nU}) {
    Column end = ReadColumn(*s, extremity);
    // The test looks only at the distance between the first and last poles. With r = 10, a section
    // 9 wide collapses and one 12 wide is kept.
    if (end.front().DistanceTo(end.back()) >= 1.1 * r) continue;
    collapsedEnd = true;
    // Written before the neighbours are repaired, because RepairColumn evaluates the surface and
    // must see the collapsed end.
    WriteColumn(*s, extremity, Column(nV, Mean(end)));
    if (nU <= 2) continue;
    const int dir = extremity == 1 ? 1 : -1;
    // Up to three columns inward. With nU = 8 the ends take 2, 3, 4 and 7, 6, 5. With nU = 5 both
    // reach 2 to 4, so a column can be repaired twice, the second time from its already repaired
    // poles.
    for (int n = 1; n <= 3; ++n) {
      const int i = extremity + dir * n;
      if (i < 2 || i > nU - 1) continue;  // outside the interior columns of the net
      RepairColumn(segment, i);
    }
  }
}

void QelFrFFSChainRun::RepairColumn(QelFrFFSSegment& segment, int i) {
  QelNurbsSurface& s = *segment.surface;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  const int nV = s.GetNumberOfControlPointsV();
  Column column = ReadColumn(s, i);
  const double u = s.GetKnotVectorU()->ParameterAssociatedToVertexRank(i);
  double uLow, vLow, uHigh, vHigh;
  s.GetLimits().GetExtremities(uLow, vLow, uHigh, vHigh);
  const QelSurParam param0 = s.CreateParam(u, vLow), param1 = s.CreateParam(u, vHigh);
  QelMathPoint p0 = s.EvalPoint(param0), p1 = s.EvalPoint(param1);
  // The column is folded when its poles run from end to end against the direction of the surface
  // points at the same u.
  const bool folded = (column.front() - column.back()).Dot(p0 - p1) < 0;
  if (folded) {
    out << " |><| PAPILLON |><| PAPILLON |><| PAPILLON |><| " << i << "\n";
    const double chord = column.front().DistanceTo(column.back());
    std::reverse(column.begin(), column.end());
    if (chord > 1.1 * r) {
      const QelMathPoint g = Mean(column);
      // Reversing leaves the chord's length unchanged, so the value measured before still holds.
      // Pulling each pole towards the mean scales the chord by r / chord: with r = 10 and a chord
      // of 16, shrink is 0.375 and the new chord 10.
      const double shrink = 1 - r / chord;
      for (QelMathPoint& x : column) x = x + shrink * (g - x);
    }
    WriteColumn(s, i, column);
    // The end points moved with the poles, and the feet on the tracks are sought from them.
    p0 = s.EvalPoint(param0);
    p1 = s.EvalPoint(param1);
  }
  QelFace* face = segment.faceRank >= 1 && segment.faceRank <= engine._Faces.Size()
                      ? engine._Faces[segment.faceRank]
                      : nullptr;
  if (!face || !face->GetSurface()) QelVyrRaiseNull();
  auto* fillet = dynamic_cast<QelFilletSurface*>(face->GetSurface());
  // On any other kind of surface an unfolded column stays as written, without tangent correction.
  if (!fillet) return;
  QelPCurve* track0 = dynamic_cast<QelPCurve*>(fillet->GetTrace(0));
  // Declared outside the block so that it still holds the created curve when turn uses track0.
  QelTemporary<QelPCurve> created;
  if (level >= QelVyrVersionLevel_Fillet_KeepEdge_ImproveContinuityForG2_1 &&
      fillet->GetSupport(0) && !dynamic_cast<QelSurface*>(fillet->GetSupport(0))) {
    created = QelTemporary<QelPCurve>(static_cast<QelPCurve*>(fillet->CreateTrace(0)));
    track0 = created.Get();
  }
  QelPCurve* track1 = dynamic_cast<QelPCurve*>(fillet->GetTrace(1));

  const double cosine = std::cos(engine._G1Tolerance * QelDegreeToRadian);
  bool corrected = false;
  const auto turn = [&](QelPCurve* track, const QelMathPoint& point, const QelSurParam& param,
                        int end, int tangentPole, const char* trace) {
    QelMathVector supportNormal, normal;
    TrackNormal(track, point, supportNormal);
    if (!s.EvalNormal(param, normal)) return;
    // The absolute value makes opposite normals count as aligned. At a tolerance of 0.5 degrees,
    // normals 1 degree apart are corrected.
    if (!(cosine > std::abs(normal.Dot(supportNormal)))) return;
    corrected = true;
    const QelMathVector t = column[tangentPole] - column[end];
    // Removes the part of the tangent along the support normal, then restores its length: (3, 0,
    // 4) against normal (0, 0, 1) becomes (5, 0, 0).
    QelMathVector turned = t - supportNormal * t.Dot(supportNormal);
    turned.NormalizeOrZero();
    column[tangentPole] = column[end] + t.Norm() * turned;
    // Written at once, so the second call evaluates its normal on the net as the first left it.
    s.SetOneControlPoint(i, tangentPole + 1, column[tangentPole]);
    out << trace;
  };
  turn(track0, p0, param0, 0, 1, " Tangente START corrigee \n");
  turn(track1, p1, param1, nV - 1, nV - 2, " Tangente END corrigee \n");
  if (corrected && nV == 6) {
    QelMathVector d = column[5] - column[0];
    if (d.NormalizeOrZero() == 0) d = QelMathVector(1, 0, 0);
    const QelMathVector sum = (column[1] - column[0]) + (column[4] - column[5]);
    // With d of unit length, this is the part of sum perpendicular to the chord.
    const QelMathVector across = d.Cross(sum).Cross(d);
    const QelMathVector c2 = column[1] - QelMathPoint(), c5 = column[4] - QelMathPoint();
    // The two middle poles follow the turned ones. For ends (0, 0, 0) and (9, 0, 0) with tangent
    // poles (0, 3, 0) and (9, 3, 0), across is (0, 6, 0) and they land on (3, 6, 0) and (6, 6, 0).
    column[2] = QelMathPoint((2 * c2 + c5) * (1.0 / 3) + across * 0.5);
    column[3] = QelMathPoint((c2 + 2 * c5) * (1.0 / 3) + across * 0.5);
    WriteColumn(s, i, column);
  } else if (folded) {
    WriteColumn(s, i, column);
  }
}

}  // namespace galvorn
