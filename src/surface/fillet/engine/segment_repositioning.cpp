// The corners of an improved segment go back where they were on the checked surface, except as
// far as that would break a tolerance along a trace or the connection that the improver had met.

#include <algorithm>
#include <cmath>
#include <vector>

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

/// The working data of one repositioning: the pairs of curves whose gaps are measured (trace 0,
/// trace 1, and the connection with the segment before), their measures before and after the
/// corners go back, and the corrections that then pull corners towards the improved ones.
struct Repositioning {
  /// The tolerances are the engine's of position and of angle (degrees).
  Repositioning(QelFrFFSChainRun& chainRun, QelFrFFSAttempt& attempt, double g0Tolerance,
                double g1Tolerance)
      : run(chainRun), a(attempt), s(*attempt.checked), t0(g0Tolerance), t1(g1Tolerance) {}

  QelFrFFSChainRun& run;
  QelFrFFSAttempt& a;
  QelNurbsSurface& s;
  const double t0, t1;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  QelMathPoint improvedCorners[4];
  bool connection = false;
  QelPCurve* pairs[3][2] = {};
  GapMeasure before[3] = {GapMeasure(-1), GapMeasure(-1), GapMeasure(-1)};
  GapMeasure after[3] = {GapMeasure(-2), GapMeasure(-2), GapMeasure(-2)};
  std::vector<Correction> g0, g1;
  int returnedAnswers[3] = {-2, -2, -2};  ///< of the measures after the return, for the report

  GapMeasure Measure(int k, int initial) const;
  void MeasureBefore();
  void RestoreCorners();
  void MeasureAfter();
  int Nearest(const QelMathPoint& x, int ca, int cb) const {
    return x.DistanceTo(a.oldCorners[cb]) > x.DistanceTo(a.oldCorners[ca]) ? ca : cb;
  }
  double GapAfter(int k) const { return after[k].answer > -2 ? after[k].gap : 0.0; }
  double AngleAfter(int k) const { return after[k].answer > -2 ? after[k].angle : 0.0; }
  void CollectTraceCorrections();
  void CollectConnectionCorrection();
  void MoveCorner(int c, const QelMathPoint& p);
  void ApplyCorrections();
  void CorrectRemainingCorners();
  void QualifyReduced();
};

GapMeasure Repositioning::Measure(int k, int initial) const {
  GapMeasure m(initial);
  QelMathPoint gapPoints[2];
  QelMathVector vector;
  double angle = 0;
  const int discretisation = 2, evaluation = 3;
  m.answer = QelFrFFSTopologicalUtilities::ComputeGap(
      run.factory, run.configuration, discretisation, evaluation, pairs[k][0], pairs[k][1], t0, t1,
      gapPoints, m.gap, m.anglePoint, vector, angle);
  m.gapPoint = gapPoints[1];
  m.angle = angle * QelRadianToDegree;
  return m;
}

// The improved corners are kept, and the traces of the improved surface and its border towards
// the segment before are made and measured.
void Repositioning::MeasureBefore() {
  for (int c = 0; c < 4; ++c) {
    int iU, iV;
    CornerIndices(s, c, iU, iV);
    improvedCorners[c] = s.GetOneControlPoint(iU, iV);
  }
  QelPLine* new0 = nullptr;
  QelPLine* new1 = nullptr;
  QelFrFFSFilletUtilities::ExtractTraceCurves(run.factory, run.configuration, &s, nullptr,
                                              kResultIso, nullptr, nullptr, new0, new1);
  a.made.Append(new0);
  a.made.Append(new1);
  pairs[0][0] = a.faceTrace0;
  pairs[0][1] = new0;
  pairs[1][0] = a.faceTrace1;
  pairs[1][1] = new1;
  out << " Mapping de la TRACE 0 AVANT RECALAGE :\n";
  before[0] = Measure(0, -1);
  out << " Mapping de la TRACE 1 AVANT RECALAGE :\n";
  before[1] = Measure(1, -1);
  connection = a.against != nullptr;
  if (!connection) return;
  QelPLine* previousArc = nullptr;
  QelPLine* segmentArc = nullptr;
  QelFrFFSFilletUtilities::ExtractArcBorder(run.factory, a.against, kResultIso, a.swapped ? 0 : 1,
                                            previousArc);
  QelFrFFSFilletUtilities::ExtractArcBorder(run.factory, &s, kResultIso, a.swapped ? 1 : 0,
                                            segmentArc);
  a.made.Append(previousArc);
  a.made.Append(segmentArc);
  pairs[2][0] = previousArc;
  pairs[2][1] = segmentArc;
  out << " Mapping de la CONNEXION AVANT RECALAGE :\n";
  before[2] = Measure(2, -1);
}

void Repositioning::RestoreCorners() {
  for (int c = 0; c < 4; ++c) {
    int iU, iV;
    CornerIndices(s, c, iU, iV);
    s.SetOneControlPoint(iU, iV, a.oldCorners[c]);
  }
}

void Repositioning::MeasureAfter() {
  const char* titles[3] = {" Mapping de la TRACE 0 RECALEE :\n",
                           " Mapping de la TRACE 1 RECALEE :\n",
                           " Mapping de la CONNEXION RECALEE :\n"};
  for (int k = 0; k < 3; ++k) {
    if (before[k].answer != 1 || (k == 2 && !connection)) continue;
    out << titles[k];
    after[k] = Measure(k, -2);
  }
}

// A trace that the restored corners take out of tolerance asks for a correction at its corner
// nearer to the fault: of position when the gap fails, else of angle.
void Repositioning::CollectTraceCorrections() {
  for (int k = 0; k < 2; ++k) {
    const int ca = k, cb = k + 2;
    if (GapAfter(k) > t0)
      g0.push_back({Nearest(after[k].gapPoint, ca, cb), t0 - before[k].gap});
    else if (AngleAfter(k) > t1)
      g1.push_back({Nearest(after[k].anglePoint, ca, cb), t1 - before[k].angle, AngleAfter(k)});
  }
}

// The connection asks for one too, which tightens that of the same corner among the first two.
void Repositioning::CollectConnectionCorrection() {
  if (!(GapAfter(2) > t0 || AngleAfter(2) > t1)) return;
  const int ca = 2 * (a.swapped ? 1 : 0), cb = ca + 1;
  const auto firstTwo = [](std::vector<Correction>& list, int c) {
    const auto end = list.begin() + std::min<size_t>(list.size(), 2);
    const auto found =
        std::find_if(list.begin(), end, [c](const Correction& entry) { return entry.corner == c; });
    return found != end ? &*found : nullptr;
  };
  if (GapAfter(2) > t0) {
    const int c = Nearest(after[2].gapPoint, ca, cb);
    const double m = t0 - before[2].gap;
    if (Correction* found = firstTwo(g0, c))
      found->margin = std::min(m, found->margin);
    else
      g0.push_back({c, m});
  } else {
    const int c = Nearest(after[2].anglePoint, ca, cb);
    const double m = t1 - before[2].angle;
    if (Correction* found = firstTwo(g1, c)) {
      if (found->margin > m) found->margin = m, found->angleAfter = AngleAfter(2);
    } else {
      g1.push_back({c, m, AngleAfter(2)});
    }
  }
}

void Repositioning::MoveCorner(int c, const QelMathPoint& p) {
  a.oldCorners[c] = p;
  int iU, iV;
  CornerIndices(s, c, iU, iV);
  s.SetOneControlPoint(iU, iV, p);
}

// A corner goes from the improved one towards the restored one only as far as its margin lets:
// the sine ratio of the angles for an angle, the margin itself for a gap. An angle correction of a
// corner takes precedence over its gap correction.
void Repositioning::ApplyCorrections() {
  for (size_t i = 0; i < g0.size() || i < g1.size(); ++i) {
    if (i < g1.size() && g1[i].margin > 0) {
      const Correction& e1 = g1[i];
      out << " *** corrG1Max : " << e1.margin << "\n";
      const QelMathPoint& q = improvedCorners[e1.corner];
      const QelMathPoint& o = a.oldCorners[e1.corner];
      const double f =
          std::sin(e1.margin * QelDegreeToRadian) / std::sin(e1.angleAfter * QelDegreeToRadian);
      MoveCorner(e1.corner, q - f * (q - o));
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
        MoveCorner(e0.corner, q - e0.margin * unit);
      } else {
        out << " corrG0Max > adjNorm ??? \n";
        MoveCorner(e0.corner, q);
      }
    }
  }
}

// Each check asks for one correction, at the corner nearer to its worst point. When both corners
// of a trace break what the improver met, the other one is still fully returned: the check is
// measured again and that corner, if it is now the nearer, is corrected the same way. A corner is
// corrected once.
void Repositioning::CorrectRemainingCorners() {
  std::vector<int> corrected;
  for (const std::vector<Correction>* list : {&g0, &g1}) {
    for (const Correction& entry : *list) {
      if (entry.corner >= 0 && entry.margin > 0) corrected.push_back(entry.corner);
    }
  }
  if (corrected.empty()) return;
  const char* titles[3] = {" Mapping de la TRACE 0 CORRIGEE :\n",
                           " Mapping de la TRACE 1 CORRIGEE :\n",
                           " Mapping de la CONNEXION CORRIGEE :\n"};
  bool again = false;
  for (int k = 0; k < 3; ++k) {
    if (after[k].answer < -1 || (GapAfter(k) <= t0 && AngleAfter(k) <= t1)) continue;
    out << titles[k];
    after[k] = Measure(k, -2);
    again = true;
  }
  if (!again) return;
  g0.clear();
  g1.clear();
  CollectTraceCorrections();
  CollectConnectionCorrection();
  const auto done = [&](const Correction& entry) {
    return std::find(corrected.begin(), corrected.end(), entry.corner) != corrected.end();
  };
  g0.erase(std::remove_if(g0.begin(), g0.end(), done), g0.end());
  g1.erase(std::remove_if(g1.begin(), g1.end(), done), g1.end());
  ApplyCorrections();
}

void Repositioning::QualifyReduced() {
  const char* titles[3] = {" Mapping recalage REDUIT trace 0 :\n",
                           " Mapping recalage REDUIT trace 1 :\n",
                           " Mapping recalage REDUIT connexion :\n"};
  for (int k = 0; k < 3; ++k) {
    if (returnedAnswers[k] != 0 && returnedAnswers[k] != -1) continue;
    out << titles[k];
    const int discretisation = 2, evaluation = 3;
    QelFrFFSTopologicalUtilities::GetGNQual(run.factory, run.configuration, discretisation,
                                            evaluation, pairs[k][0], pairs[k][1], t0, t1);
  }
}

}  // namespace

void QelFrFFSChainRun::Reposition(QelFrFFSAttempt& a) {
  if (level < QelVyrVersionLevel_Fillet_XScaleRepositioningExtremities) return;
  Repositioning step(*this, a, engine._G0Tolerance, engine._G1Tolerance);
  step.MeasureBefore();
  step.RestoreCorners();
  step.MeasureAfter();
  for (int k = 0; k < 3; ++k) step.returnedAnswers[k] = step.after[k].answer;
  step.CollectTraceCorrections();
  step.CollectConnectionCorrection();
  step.ApplyCorrections();
  step.CorrectRemainingCorners();
  step.QualifyReduced();
}

}  // namespace galvorn
