/*
 * Settles how far from a connection the deformation laws of its two curves reach, and builds those
 * laws. OptimiseLawBounds picks a search by version level; the bisection runs trial after trial,
 * moving each curve's bound by half its last step, towards the connection when the error is over a
 * target and away when well under. For 2D improvement, the ends moved by the 3D laws are carried
 * to the supports and serve as targets for 2D laws. The search object carries the state, so the 3D
 * laws must be evaluated before they are handed over or deleted.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "curve/cleaning/cleaner/newer_local_search.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/curve_utilities.h"
#include "galvorn/curve/composite/hybrid_curves.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/multiform.h"

namespace galvorn {

namespace {

/// Splits the target second derivative along and across its own target tangent.
void SplitSecondDerivative(QelCCVCleanerV2Cx6TargetPFS& target) {
  // With first derivative (2, 0, 0) and second derivative (3, 4, 0) the unit tangent is (1, 0, 0),
  // so the tangential part is (3, 0, 0) and the normal part (0, 4, 0). A zero first derivative has
  // no direction to divide out; the default vector is then used as tangent.
  const double speed = target._FirstDer.Norm();
  const QelMathVector tangent = speed > 0 ? target._FirstDer / speed : QelMathVector();
  target._SndDerTangent = tangent * target._SndDer.Dot(tangent);
  target._SndDerNormal = target._SndDer - target._SndDerTangent;
}

}  // namespace

// Answers 0 on success, the search's own code when the search fails, 6 when a deformation cannot
// be recorded, and otherwise the code of LawsOnSupports.
int QelCCVCleanerV2Cx6::OptimiseLawBounds(
    int i, int j, double& a1, double& m1, double& b1, QelCCVCleanerV2Cx6PFS& e1, double& a2,
    double& m2, double& b2, QelCCVCleanerV2Cx6PFS& e2, QelCCVCleanerV2Cx6ConnectionTargets& targets,
    double length1, double length2, const QelCrvLimits& limits1, const QelCrvLimits& limits2,
    double& bound1, double& bound2, const std::array<bool, 2>& computed, const double (&ranges)[4],
    const std::array<int, 2>& flags, QelMathNurbsMultiForm*& law1, QelMathNurbsMultiForm*& law1b,
    QelMathNurbsMultiForm*& law2, QelMathNurbsMultiForm*& law2b) {
  SplitSecondDerivative(targets.t1);
  SplitSecondDerivative(targets.t2);
  struct JointScope {
    bool& flag;
    ~JointScope() { flag = false; }
  } scope{_InJointOptimisation};
  // ComputeDeformationLaw reads this flag: while it is set and the level to improve is not 2, the
  // curvature at the connection is left free instead of being taken from the quartic arc. The
  // destructor clears it on each way out, exceptions included, so the 2D laws at the end are built
  // under the same rule.
  _InJointOptimisation = true;

  // The search starts from the bounds of the one-curve intervals, or the third points.
  if (!computed[0]) bound1 = m1;
  if (!computed[1]) bound2 = m2;
  QelCCVCleanerV2Cx6LocalSearch search{i,       j,      a1,     m1,      b1,      e1,      a2,
                                       m2,      b2,     e2,     targets, length1, length2, limits1,
                                       limits2, bound1, bound2, law1,    law2};
  std::copy(std::begin(ranges), std::end(ranges), search.ranges);
  search.flags[0] = flags[0];
  search.flags[1] = flags[1];
  const int code = Level() < QelVyrVersionLevel_CleanCurve_LocalOpti2
                       ? SearchBoundsByBisection(search)
                       : SearchBoundsInBrackets(search);
  // Going on needs both laws, since the recording and MovedEnds use them; the bisection answers 1
  // when one is missing.
  if (code != 0) return code;
  // Here the 3D laws are results in their own right, so their deformation is recorded now that the
  // bounds are settled. When only 2D laws are wanted, the 3D ones are a means to them and the
  // recording happens as the 2D laws are built. The last argument tells the side: 1 for a
  // connection at the high end, 0 at the low end.
  if (!_2DRepresentationToImprove || _HybridMode2D3D != 0) {
    if (RecordMaxDeformation(law1, i, true, 1) != 0 ||
        RecordMaxDeformation(law2, j, true, 0) != 0) {
      return 6;
    }
    if (!_2DRepresentationToImprove) return 0;
  }
  return LawsOnSupports(search, law1b, law2b);
}

// ---- 2D laws after a search in 3D ----

namespace {

/// The ends of the connection's two curves in space, moved by the laws of the search when
/// `moved`: the first curve's at its law's end, the second's at its law's start.
void MovedEnds(const QelCCVCleanerV2Cx6LocalSearch& search, bool moved,
               QelCCVCleanerV2Cx6TargetPFS& t1, QelCCVCleanerV2Cx6TargetPFS& t2) {
  t1._Pt = search.e1._Pt;
  t1._FirstDer = search.e1._FirstDer;
  t1._SndDer = search.e1._SndDer;
  t2._Pt = search.e2._Pt;
  t2._FirstDer = search.e2._FirstDer;
  t2._SndDer = search.e2._SndDer;
  // The laws are displacements, so their value and derivatives at the connection add to those of
  // the curves: an end at (5, 0, 0) with a law value of (0.01, 0, 0) moves to (5.01, 0, 0).
  // Without `moved` the laws are not read.
  if (!moved) return;
  QelMathPoint p;
  QelMathVector d1, d2;
  search.law1->EvalAtParameter(search.law1->GetKnotVector()->GetLastKnot(),
                               QelCrvEvalCommand::EvalUpToSecondDerivative, &p, &d1, &d2);
  t1._Pt = t1._Pt + QelMathVector(p);
  t1._FirstDer = t1._FirstDer + d1;
  t1._SndDer = t1._SndDer + d2;
  search.law2->EvalAtParameter(search.law2->GetKnotVector()->GetFirstKnot(),
                               QelCrvEvalCommand::EvalUpToSecondDerivative, &p, &d1, &d2);
  t2._Pt = t2._Pt + QelMathVector(p);
  t2._FirstDer = t2._FirstDer + d1;
  t2._SndDer = t2._SndDer + d2;
}

/// The p-curve of a curve, itself or a merged curve's; null without one.
QelPCurve* PCurveOf(const QelCurve* curve) {
  QelPCurve* pcurve = nullptr;
  if (curve && curve->IsATypeOf(QelPCurveType)) {
    pcurve = const_cast<QelPCurve*>(static_cast<const QelPCurve*>(curve));
  } else if (curve) {
    QelCurvesImprovementUtilities::ExtractPCurveFromMergedCurve(curve, pcurve);
  }
  return pcurve;
}

}  // namespace

// The first derivatives, and the second ones, of the moved ends in the parameter planes of the
// supports, as far as the connection's continuity and the level to improve ask. Answers 0; 8 when
// a first derivative, 9 when the curvature and 4 when the second derivatives cannot be had.
int QelCCVCleanerV2Cx6::TargetsOnSupports(int status, QelPCurve* pcurve1, QelPCurve* pcurve2,
                                          const QelCCVCleanerV2Cx6TargetPFS& t1,
                                          const QelCCVCleanerV2Cx6TargetPFS& t2,
                                          QelCCVCleanerV2Cx6ConnectionTargets& targets) {
  // Both the continuity of the connection and the level to improve must ask for a derivative:
  // status 2 with level 1 fills in the first derivatives alone.
  if (status >= 1 && (_LevelContToImprove == 1 || _LevelContToImprove == 2)) {
    QelMathVector tangential;
    if (Compute2DFirstDerivateFrom3DOne(pcurve1, targets.sigma1, t1._FirstDer, tangential,
                                        targets.first2D1) != 0 ||
        Compute2DFirstDerivateFrom3DOne(pcurve2, targets.sigma2, t2._FirstDer, tangential,
                                        targets.first2D2) != 0) {
      return 8;
    }
  }
  // This condition implies the one above, so the 2D first derivatives that the call below takes as
  // input are already there.
  if (status >= 2 && _LevelContToImprove == 2) {
    QelMathVector curvature;
    // One curvature vector, taken at the first end, serves both sides, so the two p-curves aim at
    // the same curvature in space. What each side keeps of its own is the length of its second
    // derivative along its tangent, 0 where the speed is 0.
    if (ComputeCurvatureVector(t1._FirstDer, t1._SndDer, curvature) != 0) return 9;
    const double speed1 = t1._FirstDer.Norm(), speed2 = t2._FirstDer.Norm();
    const double along1 = speed1 > 0 ? t1._SndDer.Dot(t1._FirstDer / speed1) : 0.0;
    const double along2 = speed2 > 0 ? t2._SndDer.Dot(t2._FirstDer / speed2) : 0.0;
    QelMathVector corrected1, corrected2;
    if (const int code = Compute2DSecondDerivativesAtConnection(
            pcurve1, pcurve2, curvature, targets.sigma1, t1._FirstDer, targets.first2D1, along1,
            targets.sigma2, t2._FirstDer, targets.first2D2, along2, corrected1, targets.second2D1,
            corrected2, targets.second2D2)) {
      QelVyrOutput::GetOut() << " QelCCVCleanerV2Cx6::ComputeDeformation : erreur en sortie de "
                             << "ComputeScdDer2DFromScdDer3D, " << code << std::endl;
      return 4;
    }
  }
  return 0;
}

// Answers 0; 666 without a p-curve on both sides, 7 when the surface parameters and 5 when the
// constraints of a p-curve cannot be had, or the code of TargetsOnSupports. A return before the
// hand-over leaves the 3D laws in the search.
int QelCCVCleanerV2Cx6::LawsOnSupports(QelCCVCleanerV2Cx6LocalSearch& search,
                                       QelMathNurbsMultiForm*& law1b,
                                       QelMathNurbsMultiForm*& law2b) {
  QelCCVCleanerV2Cx6ConnectionTargets& targets = search.targets;
  const int status = _Continuities[search.i];
  QelCCVCleanerV2Cx6TargetPFS t1, t2;
  // Evaluates the 3D laws, so it has to come before they are handed over or deleted below. A
  // negative continuity leaves the ends where the curves have them.
  MovedEnds(search, status >= 0, t1, t2);
  QelPCurve* pcurve1 = PCurveOf(_LeftCurve);
  QelPCurve* pcurve2 = PCurveOf(_RightCurve);
  if (!pcurve1 || !pcurve2) {
    QelVyrnull();
    return 666;
  }
  if (const int code =
          ComputeSurParam2DFromMathPoint3D(search.i, search.j, search.b1, search.a2, t1._Pt, t2._Pt,
                                           targets.sigma1, targets.sigma2)) {
    QelVyrOutput::GetOut() << " QelCCVCleanerV2Cx6::ComputeDeformation : erreur en sortie de "
                           << "ComputeSurParam2DFromMathPoint3D, " << code << std::endl;
    return 7;
  }
  if (const int code = TargetsOnSupports(status, pcurve1, pcurve2, t1, t2, targets)) return code;
  // In hybrid mode the 3D laws live on in law1b and law2b, whose former laws are deleted first;
  // otherwise they have done their work once the targets are known. The search's pointers must be
  // cleared either way: interpolating a new law deletes the one its pointer holds, which would
  // free a deleted law again or destroy the one just kept.
  if (_HybridMode2D3D != 0) {
    delete law1b;
    delete law2b;
    law1b = search.law1;
    law2b = search.law2;
  } else {
    delete search.law1;
    delete search.law2;
  }
  search.law1 = search.law2 = nullptr;
  // A law that raises leaves neither law nor length operator behind.
  QelScopeExit release([&] {
    QelVyrOutput::GetOut() << " QelCCVCleanerV2Cx6::ComputeDeformationLaw" << std::endl
                           << "    ==>  Erreur dans le calcul de la loi 2D" << std::endl;
    ReleaseObjects(search.law1, law1b, search.law2, law2b);
    _Lengths1.reset();
    _Lengths2.reset();
  });
  QelCCVCleanerV2Cx6PFS own1, own2;
  QelCCVCleanerV2Cx6TargetPFS goal1, goal2;
  if (ComputePCurveConstraints(pcurve1, search.b1, targets.sigma1, targets.first2D1,
                               targets.second2D1, own1, goal1) != 0) {
    // Dismissed ahead of each ordinary return, so the release acts on exceptions alone. If the
    // second curve is the one to fail, the first 2D law therefore stays in the search.
    release.Dismiss();
    return 5;
  }
  // Without an error slot a failed interpolation raises, which is what triggers the release above.
  // Hybrid mode skips the recording because OptimiseLawBounds has already recorded the 3D laws.
  ComputeDeformationLaw(search.i, false, search.flags[0], 1, search.a1, search.s1, search.b1, own1,
                        goal1, _HybridMode2D3D != 0, search.law1, nullptr);
  if (ComputePCurveConstraints(pcurve2, search.a2, targets.sigma2, targets.first2D2,
                               targets.second2D2, own2, goal2) != 0) {
    release.Dismiss();
    return 5;
  }
  ComputeDeformationLaw(search.j, false, search.flags[1], 0, search.a2, search.s2, search.b2, own2,
                        goal2, _HybridMode2D3D != 0, search.law2, nullptr);
  release.Dismiss();
  return 0;
}

// ---- Bisection ----

/// The working data of the bisection search of the law bounds.
struct QelCCVCleanerV2Cx6Bisection {
  double budget = 0;  // the allowed deviation, approximation and deformation
  // The ranges of the bounds are those of the one-curve intervals, sized also with Priority set.
  double minInt1 = 0, maxInt1 = 0, minInt2 = 0, maxInt2 = 0;
  // The error aimed at on each curve: the budget at first, halved at most once, when the range of
  // the bound is opened further.
  double target1 = 0, target2 = 0;
  bool smallCurves = false;  // from QelVyrVersionLevel_CleanCurve_SmallCurves2
  // Set once the error has settled and not cleared again, so the bound then stays put.
  bool done1 = false, done2 = false;
  // 2 and 3 keep the loop running; starting at 3 lets the first trial begin.
  int status = 3;
};

/// Snaps the ranges of the bounds to the ends of the curves, and the bounds away from them.
void QelCCVCleanerV2Cx6::SnapBisectionRanges(QelCCVCleanerV2Cx6LocalSearch& search,
                                             QelCCVCleanerV2Cx6Bisection& bisection) {
  using QelCurvesImprovementUtilities::SnapNode;
  SnapNode(_Factory, Level(), _LeftCurve, bisection.maxInt1,
           QelCurvesImprovementUtilities::kSnapToEnds);
  SnapNode(_Factory, Level(), _LeftCurve, bisection.minInt1,
           QelCurvesImprovementUtilities::kSnapToEnds);
  SnapNode(_Factory, Level(), _RightCurve, bisection.maxInt2,
           QelCurvesImprovementUtilities::kSnapToEnds);
  SnapNode(_Factory, Level(), _RightCurve, bisection.minInt2,
           QelCurvesImprovementUtilities::kSnapToEnds);
  SnapNode(_Factory, Level(), _LeftCurve, search.s1, QelCurvesImprovementUtilities::kAvoidEnds);
  SnapNode(_Factory, Level(), _RightCurve, search.s2, QelCurvesImprovementUtilities::kAvoidEnds);
}

/// Moves the bound of curve 1 after trial k: a shorter interval when over the target, a longer one
/// when well under it; it stays where it is once the error no longer moves.
void QelCCVCleanerV2Cx6::MoveFirstBound(int k, QelCCVCleanerV2Cx6LocalSearch& search,
                                        QelCCVCleanerV2Cx6Bisection& bisection) {
  double& s1 = search.s1;
  int& f1 = search.flags[0];
  double& minInt1 = bisection.minInt1;
  const double maxInt1 = bisection.maxInt1;
  double& target1 = bisection.target1;
  const double err1 = _Errors1[k];
  const double prev1 = _Errors1[k - 1];
  const double step1 = std::abs(_Bounds1[k] - _Bounds1[k - 1]);
  // The connection of curve 1 is at b1, so a larger bound means a shorter interval. With b1 = 10
  // and a first bound of 6 the step is 4: over the target the bound goes to 8, well under it to 4,
  // both clamped to the range. An error within 1% of the target asks for no longer interval.
  if (err1 > target1) {
    f1 = 1;
    s1 = std::min(maxInt1, _Bounds1[k] + step1 / 2);
  } else if (err1 < target1 && k < _SecondCount && (target1 - err1) / target1 > 0.01) {
    bisection.status = 3;
    s1 = std::max(minInt1, _Bounds1[k] - step1 / 2);
    // The exact comparisons hold because std::max returns one of its arguments and the target was
    // copied from the budget. Halving the target makes the last one fail from then on, so the
    // range is opened once only.
    if (s1 == minInt1 && err1 < target1 / 2 && target1 == bisection.budget) {
      if (bisection.smallCurves) {
        f1 = 0;
        minInt1 = search.a1;
      } else {
        // Opens the range to almost the whole curve: with a1 = 0 and b1 = 10 the new minimum is
        // 0.1. Small curves go all the way to a1 instead and drop the bound as a station, until an
        // error over the target sets the flag again.
        minInt1 = search.b1 - 0.99 * std::abs(search.a1 - search.b1);
      }
      target1 /= 2;
      s1 = std::max(minInt1, _Bounds1[k] - step1 / 2);
    }
  }
  if (err1 < target1 && prev1 < target1 && std::abs(err1 - prev1) / (target1 - prev1) < 0.01) {
    bisection.done1 = true;
    s1 = _Bounds1[k];
  }
  // Two trials over the target with the same error show that a shorter interval no longer helps.
  // The first trial is left out, as no trial comes before it to compare with.
  if (k != 1 && err1 > target1 && prev1 > target1 && std::abs(err1 - prev1) < _EqualityEpsilon) {
    bisection.done1 = true;
    s1 = _Bounds1[k];
  } else if (bisection.done1) {
    s1 = _Bounds1[k];
  }
}

/// Moves the bound of curve 2 after trial k, as that of curve 1 mirrored.
void QelCCVCleanerV2Cx6::MoveSecondBound(int k, QelCCVCleanerV2Cx6LocalSearch& search,
                                         QelCCVCleanerV2Cx6Bisection& bisection) {
  double& s2 = search.s2;
  int& f2 = search.flags[1];
  const double minInt2 = bisection.minInt2;
  double& maxInt2 = bisection.maxInt2;
  double& target2 = bisection.target2;
  const double err2 = _Errors2[k];
  const double prev2 = _Errors2[k - 1];
  const double step2 = std::abs(_Bounds2[k] - _Bounds2[k - 1]);
  // The connection of curve 2 is at a2, so here the shorter interval has the smaller bound: with
  // a2 = 0 and a first bound of 4, over the target gives 2 and well under it gives 6.
  if (err2 > target2) {
    f2 = 1;
    s2 = std::max(minInt2, _Bounds2[k] - step2 / 2);
  } else if (err2 < target2 && k < _SecondCount && (target2 - err2) / target2 > 0.01) {
    bisection.status = 3;
    s2 = std::min(maxInt2, _Bounds2[k] + step2 / 2);
    if (s2 == maxInt2 && err2 < target2 / 2 && target2 == bisection.budget) {
      if (bisection.smallCurves) {
        f2 = 0;
        maxInt2 = search.b2;
      } else {
        maxInt2 = search.a2 + 0.99 * std::abs(search.a2 - search.b2);
      }
      target2 /= 2;
      s2 = std::min(maxInt2, _Bounds2[k] + step2 / 2);
    }
  }
  // Settled when the error changed by less than 1% of what was left to the target: with target
  // 0.02, errors of 0.010 and then 0.01005 give 0.00005 / 0.010 = 0.005.
  if (k != 1 && err2 < target2 && prev2 < target2 &&
      std::abs(err2 - prev2) / (target2 - prev2) < 0.01) {
    bisection.done2 = true;
  }
  if (k != 1 && err2 > target2 && prev2 > target2 && std::abs(err2 - prev2) < _EqualityEpsilon) {
    bisection.done2 = true;
  }
  if (bisection.done2) s2 = _Bounds2[k];
}

/// Replaces the two laws by laws to the targets themselves, at the current bounds.
void QelCCVCleanerV2Cx6::RemakeBisectionLaws(QelCCVCleanerV2Cx6LocalSearch& search) {
  // Cleared before the rebuilding because a failed interpolation raises from here, and the
  // pointers must not be left on deleted laws. The deformation is not recorded at this point;
  // OptimiseLawBounds does it where the 3D laws are kept.
  delete search.law1;
  delete search.law2;
  search.law1 = search.law2 = nullptr;
  ComputeDeformationLaw(search.i, true, search.flags[0], 1, search.a1, search.s1, search.b1,
                        search.e1, search.targets.t1, 1, search.law1, nullptr);
  ComputeDeformationLaw(search.j, true, search.flags[1], 0, search.a2, search.s2, search.b2,
                        search.e2, search.targets.t2, 1, search.law2, nullptr);
}

/// Traces the bounds, the flags and the errors that the bisection ended on.
void QelCCVCleanerV2Cx6::TraceBisectionResult(const QelCCVCleanerV2Cx6LocalSearch& search) {
  const int last = _IterationCount - 1;
  const double scale = _Tolerance->GetScale();
  const int k = std::clamp(_IterationIndex, 0, last);
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << "--------- Au final  ---------" << std::endl;
  out << " Accroche 1 : " << search.s1 / scale << " Accroche 2 : " << search.s2 / scale
      << std::endl;
  out << "Loi 1 3pts ?? : " << search.flags[0] << " Loi 2 3pts ?? : " << search.flags[1]
      << std::endl;
  out << "Erreur 1 : " << _Errors1[k] / scale << " Erreur 2 : " << _Errors2[k] / scale << std::endl;
}

int QelCCVCleanerV2Cx6::SearchBoundsByBisection(QelCCVCleanerV2Cx6LocalSearch& search) {
  const int last = _IterationCount - 1;
  QelCCVCleanerV2Cx6Bisection bisection;
  bisection.budget = _TolApprox + _TolDeform;
  bisection.minInt1 = search.ranges[0];
  bisection.maxInt1 = search.ranges[1];
  bisection.minInt2 = search.ranges[2];
  bisection.maxInt2 = search.ranges[3];
  std::fill(_History.begin(), _History.end(), 0.0);
  // Entry 0 is the connection itself, so the first step measured is the whole distance from there
  // to the first bound.
  _Bounds1[0] = search.b1;
  _Bounds2[0] = search.a2;
  bisection.target1 = bisection.target2 = bisection.budget;
  if (Level() >= QelVyrVersionLevel_CleanCurve_SmallArcs) SnapBisectionRanges(search, bisection);
  bisection.smallCurves = Level() >= QelVyrVersionLevel_CleanCurve_SmallCurves2;
  int& status = bisection.status;
  for (int k = 1; k <= last && (status == 2 || status == 3); ++k) {
    _IterationIndex = k;
    _Bounds1[k] = search.s1;
    _Bounds2[k] = search.s2;
    const int flags[2] = {search.flags[0], search.flags[1]};
    status =
        ComputeLocalOpti(search.i, search.a1, search.s1, search.b1, search.e1, search.targets.t1,
                         search.length1, search.a2, search.s2, search.b2, search.e2,
                         search.targets.t2, search.length2, flags, 0, search.law1, search.law2);
    // Stored again after the trial, so the next step is measured from the bounds as
    // ComputeLocalOpti left them.
    _Bounds1[k] = search.s1;
    _Bounds2[k] = search.s2;
    MoveFirstBound(k, search, bisection);
    MoveSecondBound(k, search, bisection);
    // Both done: this was the last trial.
    if (bisection.done1 && bisection.done2) k = last;
    // Read after the moves, which may have set the status back to 3 to ask for another trial.
    // Otherwise these codes end the loop with laws made directly to the targets.
    if (status == 1 || status < 0 || (status >= 4 && status <= 99)) {
      status = 0;
      RemakeBisectionLaws(search);
    }
  }
  if (TraceLevel() > 0) TraceBisectionResult(search);
  return search.law1 && search.law2 ? 0 : 1;
}

}  // namespace galvorn
