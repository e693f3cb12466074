// How strongly each break of each section is made G1 and G2, and how the correction is shared
// between the two curves that meet there.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/shape/break_info.h"
#include "galvorn/sweep/shape/section_deform_engine.h"
#include "section_deform_work.h"

namespace galvorn {

namespace {

/// The relative curvature jump below which two arcs count as G2 already: 1/49.
constexpr double kG2Jump = 0.02040816326530614;

/// G1 1 when the break pole P lies within δ of the chord of its neighbours Pa and Pb, else 0.
/// A corner that the polygon angle calls tangent, or an alignment it calls a corner, is traced.
int EvaluateCorner(const QelMathPoint& pa, const QelMathPoint& p, const QelMathPoint& pb,
                   double distance2, double angleThreshold) {
  // Removing the part of the offset along the chord leaves the perpendicular part. With Pa (0,0),
  // Pb (10,0) and P (4,3) the remainder is (0,3), so 9 is compared with δ².
  const QelMathVector u = (pb - pa).Normalized();
  const QelMathVector offset = p - pa;
  const double lineDistance2 = (offset - u * offset.Dot(u)).SquareNorm();
  double angle = offset.GetAngleTo(pb - p);
  // Folding to at most 90° makes a leg that turns back by 170° count as 10°. The distance alone
  // decides the result; the angle, compared in radians, only triggers the trace.
  if (angle > std::numbers::pi / 2) angle = std::numbers::pi - angle;
  const double degrees = angle * 180.0 / std::numbers::pi;
  if (lineDistance2 > distance2) {
    if (angle < angleThreshold) {
      qelvyrerror();
      QelVyrOutput::GetOut() << "QelSectionDeformeEngine Deformation oubliée " << degrees << "degre"
                             << '\n';
    }
    return 0;
  }
  if (angle > angleThreshold) {
    qelvyrerror();
    QelVyrOutput::GetOut() << "QelSectionDeformeEngine Deformation non souhaitée " << degrees
                           << "degre" << '\n';
  }
  return 1;
}

}  // namespace

// Fills the laws of break i, between curves i and j, section by section. A curve no longer than λ
// does not supply the corner's leg: a longer curve further along the section replaces it or, when
// both are short in section 0, another section does.
void QelSectionDeformEngine::DecideBreak(LawWork& work, int i) {
  const int j = i + 1 < _NbCurves ? i + 1 : 0;
  const int onGuideIndex =
      _Level >= QelVyrVersionLevel_Loft_DoNotMoveFromGuideOnFlatZone_2 ? i + 1 : i;
  QelFrFNurbsMultiForm** first = work.sections[0];
  const bool segments = first[i]->GetNumberOfCPs() == 2 && first[j]->GetNumberOfCPs() == 2;
  const int nbSections = work.nbSections;
  // The lengths are stored before the early return below, because FindLongNeighbourSection and
  // CleanBreak read them from the work data instead of measuring again.
  work.leftLength.assign(static_cast<std::size_t>(nbSections), 0.0);
  work.rightLength.assign(static_cast<std::size_t>(nbSections), 0.0);
  for (int s = 0; s < nbSections; ++s) {
    work.leftLength[s] = work.sections[s][i]->GetPolygonLength();
    work.rightLength[s] = work.sections[s][j]->GetPolygonLength();
  }
  // Between two segments on a guide only the balance is set; g1 and g2 keep the values they had on
  // entry.
  if (segments && onGuideIndex < _NbBreakInfos && _BreakInfos[onGuideIndex]->IsOnGuide()) {
    std::fill(work.balance.begin(), work.balance.end(), 0.5);
    return;
  }
  const double lambda = work.lengthThreshold;
  for (int s = 0; s < nbSections; ++s) {
    if (!work.newBalance) work.balance[s] = OldBalance(work, s, i, j);
    // With four poles per curve, break 0 has its last pole at 3, so a = 2 and b = 5; pole 4 is the
    // next curve's own copy of the junction. At the closing break, b is the second pole of curve
    // 0.
    int a = _CurveLastPole[i] - 1;
    int b = i + 1 < _NbCurves ? _CurveLastPole[i] + 2 : 1;
    const int a0 = a, b0 = b;
    const double li = work.leftLength[s], lj = work.rightLength[s];
    int source = s;  // the section whose corner is evaluated
    if (li <= lambda && lj <= lambda) {
      // With both curves short the previous section's decision is repeated, so the sections must
      // be visited in increasing order. Only section 0 has to search for another one.
      if (s > 0) {
        work.g1[s] = work.g1[s - 1];
        work.g2[s] = work.g2[s - 1];
        continue;
      }
      source = FindLongNeighbourSection(work, i, j);
      if (source < 0) continue;
    } else if (lj > lambda && li <= lambda) {
      const int k = WalkToLongCurve(work, s, i, -1);
      if (k < 0) {
        // When the walk meets no long curve there is no leg to compare, so the break counts as
        // continuous and the new balance goes wholly to the long side.
        work.g1[s] = work.g2[s] = 1;
        if (work.newBalance) work.balance[s] = 0;
        continue;
      }
      a = _CurveLastPole[k] - 1;
    } else if (lj <= lambda && li > lambda) {
      const int k = WalkToLongCurve(work, s, j, +1);
      if (k < 0) {
        work.g1[s] = work.g2[s] = 1;
        if (work.newBalance) work.balance[s] = 1;
        continue;
      }
      b = k == 0 ? 1 : _CurveLastPole[k - 1] + 2;
    }
    const int base = source * _NbControlPoints;
    const auto pole = [&](int index) {
      return work.poles[base + ((index % _NbControlPoints) + _NbControlPoints) % _NbControlPoints];
    };
    // Both laws must be set before NewBalance runs: it reads g1, and it raises g2 from 0 only when
    // the curvatures agree.
    work.g1[s] = EvaluateCorner(pole(a), pole(_CurveLastPole[i]), pole(b), work.cornerDistance2,
                                work.cornerAngle);
    work.g2[s] = 0;
    if (work.newBalance) NewBalance(work, s, source, i, j, a != a0, b != b0);
  }
}

// Returns 1 to favour the left curve and 0 to favour the right. A segment wins over a curve with
// more poles, a flat end over a curved one, and a long curve over a short one; a tie gives 0.5.
double QelSectionDeformEngine::OldBalance(const LawWork& work, int s, int i, int j) {
  // From the smoothed-comb level a degenerate curve counts as short.
  const bool flagged =
      _Level >= QelVyrVersionLevel_Loft_SmoothedProfileComb && _LoftFlags && _LoftFlags[s];
  const double li = flagged && _LoftFlags[s][i] == 1 ? 0.0 : work.leftLength[s];
  const double lj = flagged && _LoftFlags[s][j] == 1 ? 0.0 : work.rightLength[s];
  const double m = work.oldLengthThreshold;
  if (li > m && lj > m) {
    QelFrFNurbsMultiForm* left = work.sections[s][i];
    QelFrFNurbsMultiForm* right = work.sections[s][j];
    if (left->GetNumberOfCPs() == 2 && right->GetNumberOfCPs() > 2) return 1;
    if (right->GetNumberOfCPs() == 2 && left->GetNumberOfCPs() > 2) return 0;
    double ki = 0, kj = 0;
    QelMathVector vi, vj;
    EvalCurvatureOnExtremitiesOfNurbsCurve(left, 1, ki, vi);
    EvalCurvatureOnExtremitiesOfNurbsCurve(right, 0, kj, vj);
    const double k0 = work.curvatureThreshold;
    // The flatter end gets the larger share: ki = 1 and kj = 3 give 0.75 for the left curve.
    if (ki > k0 && kj > k0) return kj / (kj + ki);
    if (kj > k0) return 1;
    if (ki > k0) return 0;
    return 0.5;
  }
  if (li > m) return 1;
  if (lj > m) return 0;
  return 0.5;
}

// The first case that applies wins, so the curvatures are read only at a tangent break between two
// curves that are not segments. The curves come from the source section, but the result is stored
// for section s.
void QelSectionDeformEngine::NewBalance(LawWork& work, int s, int source, int i, int j, bool movedA,
                                        bool movedB) {
  QelFrFNurbsMultiForm* left = work.sections[source][i];
  QelFrFNurbsMultiForm* right = work.sections[source][j];
  const bool leftSegment = left->GetNumberOfCPs() == 2;
  const bool rightSegment = right->GetNumberOfCPs() == 2;
  double& balance = work.balance[s];
  if (movedA && movedB)
    balance = -1;
  else if (movedA)
    balance = 0;
  else if (movedB)
    balance = 1;
  else if (leftSegment && rightSegment)
    balance = 0.5;
  else if (leftSegment)
    balance = 1;
  else if (rightSegment)
    balance = 0;
  else if (work.g1[s] == 0)
    balance = -1;
  else {
    double ki = 0, kj = 0;
    QelMathVector vi, vj;
    EvalCurvatureOnExtremitiesOfNurbsCurve(left, 1, ki, vi);
    EvalCurvatureOnExtremitiesOfNurbsCurve(right, 0, kj, vj);
    const double k0 = work.curvatureThreshold;
    if (ki > k0 && kj > k0) {
      balance = kj / (ki + kj);
      // The vectors are compared, so a change of direction also counts as a jump. For parallel
      // vectors of lengths 1 and 1.03 the ratio is 0.06 / 2.03, about 0.03, and G2 is refused;
      // equal but opposite ones give 2.
      work.g2[s] = 2 * (vi - vj).Norm() / (ki + kj) < kG2Jump ? 1 : 0;
    } else if (kj > k0) {
      balance = 1, work.g2[s] = 0;
    } else if (ki > k0) {
      balance = 0, work.g2[s] = 0;
    } else {
      balance = 0.5, work.g2[s] = 1;
    }
  }
}

// The search starts at 1 because only section 0 asks for it, and one long curve out of the two is
// enough. The second pass retries with a tenth of the resolution. Under the old balance the answer
// is -1 whatever the lengths.
int QelSectionDeformEngine::FindLongNeighbourSection(const LawWork& work, int i, int j) const {
  (void)i;
  (void)j;
  for (double threshold : {work.lengthThreshold, 0.1 * _Factory->GetResolution()}) {
    for (int s = 1; s < work.nbSections; ++s) {
      if (work.leftLength[s] > threshold || work.rightLength[s] > threshold)
        return work.newBalance ? s : -1;
    }
    if (!work.newBalance) return -1;
  }
  QelVyrRaiseNull();
}

// Tests the starting curve first, then moves by step. The result is -1 at the end of an open
// section, or after one full turn of a closed one, which bounds the loop.
int QelSectionDeformEngine::WalkToLongCurve(const LawWork& work, int s, int from, int step) const {
  const double lambda = work.lengthThreshold;
  int k = from;
  for (int visited = 0; visited < _NbCurves; ++visited) {
    if (work.sections[s][k]->GetPolygonLength() > lambda) return k;
    const bool atEnd = step < 0 ? k == 0 : k == _NbCurves - 1;
    if (atEnd && !_Closed) return -1;
    k = (k + step + _NbCurves) % _NbCurves;
  }
  return -1;
}

void QelSectionDeformEngine::CleanBreak(LawWork& work, int i) const {
  (void)i;
  const int n = work.nbSections;
  const double lambda = work.lengthThreshold;
  const bool unitSpan =
      n == 2 && std::abs(work.parameters[1] - work.parameters[0]) >= 1 - _Tolerance->GetZeroRatio();
  const auto isShort = [&](int s) {
    return work.leftLength[s] <= lambda || work.rightLength[s] <= lambda;
  };
  // Drops a G1 value of 1 that has no neighbour to support it; beyond the ends the neighbour
  // counts as 0. With section 1 short, {0,1,0} becomes {0,0,0}.
  for (int s = 0; s < n; ++s) {
    if (!(isShort(s) || unitSpan) || work.g1[s] != 1) continue;
    const double before = s > 0 ? work.g1[s - 1] : 0.0;
    const double after = s + 1 < n ? work.g1[s + 1] : 0.0;
    if (before == 0 && after == 0) work.g1[s] = 0;
  }
  for (int s = 0; s < n; ++s)
    if (work.g1[s] == 0 || isShort(s)) work.g2[s] = 0;
  // Each zero of G2 spreads by exactly one section each way, because each sweep writes behind its
  // own direction of travel. {1,1,0,1,1} becomes {1,0,0,1,1} here and {1,0,0,0,1} after the
  // backward sweep.
  for (int s = 1; s < n; ++s)
    if (work.g2[s] == 0 && work.g2[s - 1] == 1) work.g2[s - 1] = 0;
  for (int s = n - 2; s >= 0; --s)
    if (work.g2[s] == 0 && work.g2[s + 1] == 1) work.g2[s + 1] = 0;
}

}  // namespace galvorn
