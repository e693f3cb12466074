// The corners of an improved segment go back where they were on the checked surface, except as
// far as that would break a tolerance along a trace or the connection that the improver had met.

#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/fillet/fillet_utilities.h"
#include "galvorn/surface/fillet/topological_utilities.h"
#include "surface/fillet/engine/chain_run.h"
#include "surface/fillet/engine/segment_attempt.h"

namespace galvorn {
namespace {

constexpr QelIsoParameter kResultIso = QelIsoParameterV;

/// One gap measure of a pair of curves: its answer, the largest gap and angle (degrees) and where.
struct GapMeasure {
  explicit GapMeasure(int initial = -1) : answer(initial) {}
  int answer;
  double gap = 0;
  double angle = 0;
  QelMathPoint gapPoint;
  QelMathPoint anglePoint;
};

struct Correction {
  int corner = -1;
  double margin = -1;
  double angleAfter = -1;
};

/// The corners that a surface's control points take, as (spine index, section index).
void CornerIndices(const QelNurbsSurface& s, int corner, int& iU, int& iV) {
  iU = corner < 2 ? 1 : s.GetNumberOfControlPointsU();
  iV = corner % 2 == 0 ? 1 : s.GetNumberOfControlPointsV();
}

}  // namespace

void QelFrFFSChainRun::Reposition(QelFrFFSAttempt& a) {
  if (level < QelVyrVersionLevel_Fillet_XScaleRepositioningExtremities) return;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  QelNurbsSurface& s = *a.checked;
  QelMathPoint improvedCorners[4];
  for (int c = 0; c < 4; ++c) {
    int iU, iV;
    CornerIndices(s, c, iU, iV);
    improvedCorners[c] = s.GetOneControlPoint(iU, iV);
  }
  QelPLine* new0 = nullptr;
  QelPLine* new1 = nullptr;
  QelFrFFSFilletUtilities::ExtractTraceCurves(factory, configuration, &s, nullptr, kResultIso,
                                              nullptr, nullptr, new0, new1);
  a.made.Append(new0);
  a.made.Append(new1);
  QelPLine* previousArc = nullptr;
  QelPLine* segmentArc = nullptr;
  const int connectionSide = a.swapped ? 1 : 0;
  const auto measure = [&](QelPCurve* first, QelPCurve* second, int initial) {
    GapMeasure m(initial);
    QelMathPoint gapPoints[2];
    QelMathVector vector;
    double angle = 0;
    const int discretisation = 2, evaluation = 3;
    m.answer = QelFrFFSTopologicalUtilities::ComputeGap(
        factory, configuration, discretisation, evaluation, first, second, engine._G0Tolerance,
        engine._G1Tolerance, gapPoints, m.gap, m.anglePoint, vector, angle);
    m.gapPoint = gapPoints[1];
    m.angle = angle * QelRadianToDegree;
    return m;
  };
  GapMeasure before[3] = {GapMeasure(-1), GapMeasure(-1), GapMeasure(-1)};
  GapMeasure after[3] = {GapMeasure(-2), GapMeasure(-2), GapMeasure(-2)};
  QelPCurve* pairs[3][2] = {{a.faceTrace0, new0}, {a.faceTrace1, new1}, {nullptr, nullptr}};
  out << " Mapping de la TRACE 0 AVANT RECALAGE :\n";
  before[0] = measure(pairs[0][0], pairs[0][1], -1);
  out << " Mapping de la TRACE 1 AVANT RECALAGE :\n";
  before[1] = measure(pairs[1][0], pairs[1][1], -1);
  const bool connection = a.against != nullptr;
  if (connection) {
    QelFrFFSFilletUtilities::ExtractArcBorder(factory, a.against, kResultIso, a.swapped ? 0 : 1,
                                              previousArc);
    QelFrFFSFilletUtilities::ExtractArcBorder(factory, &s, kResultIso, a.swapped ? 1 : 0,
                                              segmentArc);
    a.made.Append(previousArc);
    a.made.Append(segmentArc);
    pairs[2][0] = previousArc;
    pairs[2][1] = segmentArc;
    out << " Mapping de la CONNEXION AVANT RECALAGE :\n";
    before[2] = measure(previousArc, segmentArc, -1);
  }

  for (int c = 0; c < 4; ++c) {
    int iU, iV;
    CornerIndices(s, c, iU, iV);
    s.SetOneControlPoint(iU, iV, a.oldCorners[c]);
  }

  const char* afterTitles[3] = {" Mapping de la TRACE 0 RECALEE :\n",
                                " Mapping de la TRACE 1 RECALEE :\n",
                                " Mapping de la CONNEXION RECALEE :\n"};
  for (int k = 0; k < 3; ++k) {
    if (before[k].answer != 1 || (k == 2 && !connection)) continue;
    out << afterTitles[k];
    after[k] = measure(pairs[k][0], pairs[k][1], -2);
  }

  const double t0 = engine._G0Tolerance, t1 = engine._G1Tolerance;
  const auto nearest = [&](const QelMathPoint& x, int ca, int cb) {
    return x.DistanceTo(a.oldCorners[cb]) > x.DistanceTo(a.oldCorners[ca]) ? ca : cb;
  };
  const auto gapAfter = [&](int k) { return after[k].answer > -2 ? after[k].gap : 0.0; };
  const auto angleAfter = [&](int k) { return after[k].answer > -2 ? after[k].angle : 0.0; };
  std::vector<Correction> g0, g1;
  for (int k = 0; k < 2; ++k) {
    const int ca = k, cb = k + 2;
    if (gapAfter(k) > t0)
      g0.push_back({nearest(after[k].gapPoint, ca, cb), t0 - before[k].gap});
    else if (angleAfter(k) > t1)
      g1.push_back({nearest(after[k].anglePoint, ca, cb), t1 - before[k].angle, angleAfter(k)});
  }
  if (gapAfter(2) > t0 || angleAfter(2) > t1) {
    const int ca = 2 * connectionSide, cb = ca + 1;
    if (gapAfter(2) > t0) {
      const int c = nearest(after[2].gapPoint, ca, cb);
      const double m = t0 - before[2].gap;
      auto found = std::find_if(g0.begin(), g0.begin() + std::min<size_t>(g0.size(), 2),
                                [c](const Correction& entry) { return entry.corner == c; });
      if (found != g0.begin() + std::min<size_t>(g0.size(), 2))
        found->margin = std::min(m, found->margin);
      else
        g0.push_back({c, m});
    } else {
      const int c = nearest(after[2].anglePoint, ca, cb);
      const double m = t1 - before[2].angle;
      auto found = std::find_if(g1.begin(), g1.begin() + std::min<size_t>(g1.size(), 2),
                                [c](const Correction& entry) { return entry.corner == c; });
      if (found != g1.begin() + std::min<size_t>(g1.size(), 2)) {
        if (found->margin > m) found->margin = m, found->angleAfter = angleAfter(2);
      } else {
        g1.push_back({c, m, angleAfter(2)});
      }
    }
  }

  const auto moveCorner = [&](int c, const QelMathPoint& p) {
    a.oldCorners[c] = p;
    int iU, iV;
    CornerIndices(s, c, iU, iV);
    s.SetOneControlPoint(iU, iV, p);
  };
  for (size_t i = 0; i < g0.size() || i < g1.size(); ++i) {
    if (i < g1.size() && g1[i].margin > 0) {
      const Correction& e1 = g1[i];
      out << " *** corrG1Max : " << e1.margin << "\n";
      const QelMathPoint& q = improvedCorners[e1.corner];
      const QelMathPoint& o = a.oldCorners[e1.corner];
      const double f =
          std::sin(e1.margin * QelDegreeToRadian) / std::sin(e1.angleAfter * QelDegreeToRadian);
      moveCorner(e1.corner, q - f * (q - o));
    }
    if (i < g0.size() && g0[i].corner >= 0 && g0[i].margin > 0 &&
        std::none_of(g1.begin(), g1.end(),
                     [&](const Correction& entry) { return entry.corner == g0[i].corner; })) {
      const Correction& e0 = g0[i];
      out << " *** corrG0Max : " << e0.margin << "\n";
      const QelMathPoint& q = improvedCorners[e0.corner];
      const QelMathVector adjust = q - a.oldCorners[e0.corner];
      const double norm = adjust.Norm();
      const QelMathVector unit = norm > 0 ? adjust * (1 / norm) : QelMathVector(1, 0, 0);
      if (norm > e0.margin) {
        moveCorner(e0.corner, q - e0.margin * unit);
      } else {
        out << " corrG0Max > adjNorm ??? \n";
        moveCorner(e0.corner, q);
      }
    }
  }

  const char* reducedTitles[3] = {" Mapping recalage REDUIT trace 0 :\n",
                                  " Mapping recalage REDUIT trace 1 :\n",
                                  " Mapping recalage REDUIT connexion :\n"};
  for (int k = 0; k < 3; ++k) {
    if (after[k].answer != 0 && after[k].answer != -1) continue;
    out << reducedTitles[k];
    const int discretisation = 2, evaluation = 3;
    QelFrFFSTopologicalUtilities::GetGNQual(factory, configuration, discretisation, evaluation,
                                            pairs[k][0], pairs[k][1], t0, t1);
  }
}

}  // namespace galvorn
