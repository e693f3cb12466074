// The position of one guide in the current plane of the intersection coupling, and its
// derivatives by w.

#include <algorithm>
#include <cmath>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/curve/query/intersection_chain_surface.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "sweep/coupling/intersection_coupling.h"

namespace galvorn {

// Works at _CurrentParam, so the caller sets that and the plane first. Returning false and setting
// notFound are separate answers: an intersection that has a solution outside the domain returns
// false with notFound false. With intersectionOnly set, both mappings are skipped and the plane is
// always cut.
bool QelFrFIntersectionCoupling::ComputeGuideParam(int i, bool seed, bool& notFound,
                                                   QelFrFCCvParam& out, bool intersectionOnly) {
  notFound = true;
  QelFrFCompositeCurve* guide = GetGuide(i);
  if (_Tolerance == nullptr || Factory() == nullptr || guide == nullptr || !_FrameOrigin ||
      _MovingFrame == nullptr) {
    QelVyrnull();
    return false;
  }
  const double w = _CurrentParam;
  const double eps = _Tolerance->GetZeroRatio();
  // The master guide of the frame needs no plane cut, since its own mapping gives the position at
  // w directly. When EvalOnSpineMapping cannot land on the working curve, control falls through to
  // the sources below.
  if (!intersectionOnly && _MovingFrame->GetCcvMasterGuide() == guide &&
      GetVyrLevel() >= QelVyrVersionLevel_Sweep_IntersectionCoupling_OptimWithSpineMapping) {
    if (QelFrFCompositeCurveMapping* mapping = guide->GetMapping(0)) {
      if (EvalOnSpineMapping(i, mapping, out)) {
        notFound = false;
        out.SetValue(w);
        _LastSolutions[i] = out;
        _LastSolutionParams[i] = w;
        return true;
      }
    }
  }
  const bool useMapping = !intersectionOnly && _ContinuationMode;
  // The trace is made on first need. _Attempted stops a failed trace from being started again at
  // every station, and _InProgress stops a nested call from starting a second one.
  if (useMapping && _Mapping._NeedsCompute && !_Mapping._Attempted && !_Mapping._InProgress) {
    const double saved = _CurrentParam;
    PrepareMapping(true);
    _ContinuationMode = true;
    // Puts w back whatever the preparation did to the current parameter, because EvalMapping,
    // IntersectGuide and FollowBranch read the member and not the local w.
    _CurrentParam = saved;
  }
  // A weak mapping reverses the order of the sources: the plane intersection goes first and the
  // mapping serves only when that fails. With per-guide flags known, guides that are not flagged
  // still use the mapping directly.
  bool weak = _Mapping._Valid && _Mapping._Weak;
  if (weak && GetVyrLevel() >= QelVyrVersionLevel_Sweep_WeakMappingOptimByCCV &&
      !_Mapping._WeakGuides.empty())
    weak = _Mapping._WeakGuides[i] != 0;

  bool found = false;
  if (useMapping && _Mapping._Valid && !weak) {
    bool bracketed = false;
    found = EvalMapping(i, bracketed, out);
    notFound = !found;
    out.SetValue(w);
  } else {
    // An error of the intersection is held back so that the weak mapping can still answer.
    // Entering that fallback drops it; otherwise it is thrown again after the block.
    std::unique_ptr<QelError> kept;
    bool exists = false;
    try {
      found = IntersectGuide(i, seed, exists, out);
      notFound = !exists;
      // Only a domain of length 1 with the plane at parameter 0 or 1, all within eps, can be the
      // seam of a closed guide. Levels before NoInternalThrow run this even when no position was
      // found.
      if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_IntersectionCouplingStabilizeClosure &&
          (GetVyrLevel() < QelVyrVersionLevel_Sweep_NoInternalThrow || found) && _PlaneParamSet &&
          (std::abs(_PlaneParam) <= eps || std::abs(1.0 - _PlaneParam) <= eps) &&
          std::abs(1.0 - _DomainLength) <= eps)
        StabiliseClosure(i, out);
    } catch (const QelError& caught) {
      kept = caught.Clone();
    }
    if (!found && weak && useMapping) {
      kept.reset();
      bool bracketed = false;
      found = EvalMapping(i, bracketed, out);
      notFound = !found;
    }
    if (kept) kept->Throw();
  }
  if (found) out.SetValue(w);
  // From NoInternalThrow on, a failed station leaves the last solution alone, so the next search
  // by continuity starts from a real position. Older levels overwrite it with whatever out holds.
  if (found || GetVyrLevel() < QelVyrVersionLevel_Sweep_NoInternalThrow) {
    _LastSolutions[i] = out;
    _LastSolutionParams[i] = w;
  }
  return found;
}

// Acts on guide 0 only, and only where the position snaps to an end of the guide; any other
// position is left as it is.
void QelFrFIntersectionCoupling::StabiliseClosure(int i, QelFrFCCvParam& out) const {
  const QelFrFCompositeCurve* guide = GetGuide(i);
  if (i != 0 || !guide->IsClosed()) return;
  QelFrFCCvParam snapped;
  if (!guide->SnapToCurveExtremity(out, snapped)) return;
  // On a closed guide the ends coincide: the side follows the plane.
  QelFrFCCvParam start, end;
  guide->GetLimits(start, end);
  // For example, a plane at 1.0 that met the guide at its start parameter is answered with the end
  // parameter. Without this the position could jump back over the whole guide at the last station.
  out = _PlaneParam < 0.5 ? start : end;
}

// Picks one of the solutions of the plane and guide i, first by continuity, then by nearness to
// the frame origin. exists tells whether there was a solution at all, even one that is not on the
// domain and so makes the method return false.
bool QelFrFIntersectionCoupling::IntersectGuide(int i, bool seed, bool& exists,
                                                QelFrFCCvParam& out) {
  exists = false;
  QelFrFIntersectionCcvSur* intersector = _Intersectors[i].get();
  QelFrFCompositeCurve* guide = GetGuide(i);
  if (intersector == nullptr) {
    QelVyrnull();
    return false;
  }
  QelPlane* surface = GetPlaneSurface(true);
  intersector->SetSurface(surface);
  intersector->Run();
  intersector->BeginningPoint();

  int result = QelFrFIntersectionCcvSur_NoSolution;
  bool found = false;
  bool continuity = false;
  // Continuity needs both the caller's consent through seed and an earlier solution recorded in
  // continuation mode.
  if (_HasLastSolution[i] && seed) {
    result = intersector->GetNearestPoint(_LastSolutions[i], out);
    found = result == QelFrFIntersectionCcvSur_OnDomain;
    // Stays true even when the nearest solution is off the domain. The search by the frame origin
    // is then not tried and the method returns false.
    continuity = true;
    if (found && intersector->GetNumberOfPoints() > 1 &&
        GetVyrLevel() >= QelVyrVersionLevel_Sweep_IntersectionCoupling_PreviousPointControl &&
        surface != nullptr) {
      // A jump to another branch runs across the plane rather than with its normal.
      const QelMathPoint p0 = guide->EvalPoint(_LastSolutions[i]);
      const QelMathPoint p1 = guide->EvalPoint(out);
      QelMathVector jump = p1 - p0;
      const double resolution = Factory()->GetResolution(0);
      const double squared = jump.SquareNorm();
      // A zero jump cannot be normalised, so it gets an arbitrary unit vector; the length test
      // below keeps that direction from deciding anything.
      jump = squared > 0.0 ? jump / std::sqrt(squared) : QelMathVector(1, 0, 0);
      const QelMathVector normal = surface->GetNormal();
      // The test is signed and allows about 8 degrees from the normal. A jump of (3, 0, 4) with
      // normal (0, 0, 1) gives 4 / 5 = 0.8, below 0.99, so continuity is given up. Jumps shorter
      // than the resolution are accepted whatever their direction.
      if (squared >= resolution * resolution && jump.Dot(normal) < 0.99) continuity = false;
    }
    if (continuity && found && intersector->GetNumberOfPoints() > 1 && surface != nullptr &&
        GetVyrLevel() >= QelVyrVersionLevel_Sweep_IntersectionCoupling_BranchFollowed)
      FollowBranch(i, *intersector, *surface, out);
  }
  if (!continuity) {
    result = _ProjectedChoice
                 ? intersector->GetNearestProjectedPoint(*_FrameOrigin, ProjectionPlane(), out)
                 : intersector->GetNearestPoint(*_FrameOrigin, out);
    found = result == QelFrFIntersectionCcvSur_OnDomain;
    // The nearest point in the projection plane and the nearest in space can be different
    // solutions. When they differ and there are exactly two, guide 0 settles the choice; guide 0
    // itself keeps the projected answer.
    if (_ProjectedChoice && (found || GetVyrLevel() < QelVyrVersionLevel_Sweep_NoInternalThrow)) {
      QelFrFCCvParam nearest;
      const int spaceResult = intersector->GetNearestPoint(*_FrameOrigin, nearest);
      if ((GetVyrLevel() < QelVyrVersionLevel_Sweep_NoInternalThrow ||
           spaceResult != QelFrFIntersectionCcvSur_NoSolution) &&
          !guide->IsEqual(nearest, out) && intersector->GetNumberOfPoints() == 2 && i > 0)
        if (!ArbitrateByFirstGuide(i, out)) found = false;
    }
  }
  // Outside continuation mode the solution is not marked as a seed, so later calls do not start
  // from it on its account.
  if (found && _ContinuationMode) {
    _HasLastSolution[i] = true;
    exists = true;
  } else {
    exists = result != QelFrFIntersectionCcvSur_NoSolution;
  }
  return found;
}

/// The solution nearest the last one is that of the branch the last one lay on only while the
/// plane moved little since: the marching evaluates its stations in any order, and a plane moved
/// half a loop along a closed spine cuts a guide also on the far side, next to the last solution.
/// Where the plane moved by more than a step of the walk, the branch of the last solution is
/// walked to the current plane, by the nearest solution at each step, and `out` becomes the
/// solution it reaches. A walk that loses the guide leaves `out` as it was.
void QelFrFIntersectionCoupling::FollowBranch(int i, QelFrFIntersectionCcvSur& intersector,
                                              QelPlane& surface, QelFrFCCvParam& out) {
  // The walk's steps, a share of the domain's length each: the branches of a guide cut twice by
  // a plane lie some half the domain apart along it.
  constexpr double kStepShare = 1.0 / 32.0;
  // The cap takes effect once the span exceeds two domain lengths, since 64 steps of 1/32 cover
  // exactly two; beyond that the steps grow longer.
  constexpr int kMaxSteps = 64;
  // The walk is meaningful only if the surface now holds the plane of _CurrentParam, as that plane
  // is both its target and the one restored afterwards.
  if (!_PlaneParamSet || _PlaneParam != _CurrentParam || !(_DomainLength > 0.0)) return;
  const double from = _LastSolutionParams[i], to = _CurrentParam;
  const double span = std::abs(to - from);
  if (!(span > kStepShare * _DomainLength)) return;
  // Where the solution nearest the frame's origin is that one too, both rules agree: no walk.
  QelFrFCCvParam nearest;
  const QelFrFIntersectionCcvSurResult answer =
      _ProjectedChoice
          ? intersector.GetNearestProjectedPoint(*_FrameOrigin, ProjectionPlane(), nearest)
          : intersector.GetNearestPoint(*_FrameOrigin, nearest);
  if (answer == QelFrFIntersectionCcvSur_OnDomain && GetGuide(i)->IsEqual(nearest, out)) return;
  // With a domain length of 1 and a move from 0.25 to 0.75, the span 0.5 gives 16 steps of
  // 0.03125. The loop visits stations 1 to 15, and the sixteenth is the current plane, handled
  // after the loop.
  const int steps =
      std::min(kMaxSteps, static_cast<int>(std::ceil(span / (kStepShare * _DomainLength))));
  // A copy, because the walk moves the very surface that the caller goes on using.
  const QelMathPlane current = surface.GetPlane();
  QelFrFCCvParam reached = _LastSolutions[i];
  bool lost = false;
  for (int k = 1; k < steps && !lost; ++k) {
    QelMathAxis axis;
    _MovingFrame->GetAxisSystem(from + (to - from) * k / steps, axis);
    surface.SetPlane(QelMathPlane(axis.GetOrigin(), axis.GetThirdDirection()));
    intersector.Run();
    intersector.BeginningPoint();
    QelFrFCCvParam next;
    lost = intersector.GetNearestPoint(reached, next) != QelFrFIntersectionCcvSur_OnDomain;
    // Each step starts from the solution of the step before, not from the original one; this is
    // what keeps the walk on a single branch.
    if (!lost) reached = next;
  }
  // Done even when the walk lost the guide: the surface and the solutions held by the intersector
  // must again be those of the current plane, since IntersectGuide goes on to use them.
  surface.SetPlane(current);
  intersector.Run();
  intersector.BeginningPoint();
  QelFrFCCvParam followed;
  if (!lost && intersector.GetNearestPoint(reached, followed) == QelFrFIntersectionCcvSur_OnDomain)
    out = followed;
}

// Chooses between two solutions of guide i so that it lies on the same side as the solution of
// guide 0 nearest the frame origin. Returns false only when guide 0 or its intersector is missing;
// without exactly two solutions on both guides, out stays as it was.
bool QelFrFIntersectionCoupling::ArbitrateByFirstGuide(int i, QelFrFCCvParam& out) {
  QelFrFCompositeCurve* first = GetGuide(0);
  QelFrFIntersectionCcvSur* firstIntersector =
      _Intersectors.empty() ? nullptr : _Intersectors[0].get();
  if (first == nullptr || firstIntersector == nullptr) {
    QelVyrnull();
    return false;
  }
  // Guide 0 is cut again here, as its intersector may still hold the solutions of another plane.
  // Guide i was already run by IntersectGuide.
  firstIntersector->SetSurface(GetPlaneSurface(true));
  firstIntersector->Run();
  if (firstIntersector->GetNumberOfPoints() != 2) return true;
  auto solutions = [](QelFrFIntersectionCcvSur* intersector) {
    std::vector<QelFrFCCvParam> all;
    intersector->BeginningPoint();
    while (intersector->NextPoint()) all.push_back(intersector->GetCcvParam());
    return all;
  };
  const std::vector<QelFrFCCvParam> a = solutions(firstIntersector);
  const std::vector<QelFrFCCvParam> c = solutions(_Intersectors[i].get());
  if (a.size() != 2 || c.size() != 2) return true;
  const QelMathPoint a0 = first->EvalPoint(a[0]);
  const QelMathPoint a1 = first->EvalPoint(a[1]);
  // On equal distances the first solution counts as the near one.
  const int k = _FrameOrigin->DistanceTo(a1) < _FrameOrigin->DistanceTo(a0) ? 1 : 0;
  const QelMathPoint near = k == 0 ? a0 : a1;
  const QelMathPoint far = k == 0 ? a1 : a0;
  const QelMathVector across = far - near;
  const QelFrFCompositeCurve* guide = GetGuide(i);
  const QelMathPoint b0 = ProjectionPlane().Project(guide->EvalPoint(c[0]));
  const QelMathPoint b1 = ProjectionPlane().Project(guide->EvalPoint(c[1]));
  // The smaller component along near to far marks the near side. With near (0, 0, 0), far (10, 0,
  // 0), b0 (8, 1, 0) and b1 (2, 1, 0) the products are 80 and 20, so c[1] is taken. A tie goes to
  // c[0].
  out = (b0 - near).Dot(across) <= (b1 - near).Dot(across) ? c[0] : c[1];
  return true;
}

// Reads the position at w from the guide's own mapping, and returns false if working ranges are
// set and the result cannot be expressed on the working curve.
bool QelFrFIntersectionCoupling::EvalOnSpineMapping(int i, QelFrFCompositeCurveMapping* mapping,
                                                    QelFrFCCvParam& out) {
  const QelFrFCompositeCurve* guide = GetGuide(i);
  const int c = HasWorkingRanges() ? GetWorkingCurve(i) : -1;
  const double w = _CurrentParam;
  int curve = c;
  QelCrvParam param;
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_MappingSubEvalForced && c >= 0)
    param = mapping->GetCrvParamOnCurve(w, c);
  else
    param = mapping->GetCrvParam(w, curve);
  out = QelFrFCCvParam(curve, param, 0.0);
  if (!HasWorkingRanges() || out.GetCurveIndex() == c) return true;
  const int placement = guide->GetPositionOnCurve(out);
  // The start of the next curve is the same place as the end of the working one, so it is
  // rewritten there. With working curve 2, a result at the start of curve 3 becomes the end of
  // curve 2; the block below mirrors this for curve 1.
  if (c == out.GetCurveIndex() - 1 && placement == QelFrFCompositeCurve::kAtStart) {
    out = QelFrFCCvParam(c, guide->GetCurveExtremityParam(c, 1), 0.0);
    return true;
  }
  if (c == out.GetCurveIndex() + 1 && placement == QelFrFCompositeCurve::kAtEnd) {
    out = QelFrFCCvParam(c, guide->GetCurveExtremityParam(c, 0), 0.0);
    return true;
  }
  return false;
}

// ---- Derivatives ----

namespace {

// kTouchesPlane is the one answer that invites another try, with the second order of the frame;
// the others that are not zero are final for the guide.
enum DerivativeAnswer : int {
  kDerivativesDone = 0,
  kTouchesPlane = 1,
  kDegenerate = 2,
  kMissingInput = 3,
  kNoSecondOrder = 4,
};

}  // namespace

// Differentiates the plane condition N.(G(u) - C) = 0 by w, which gives u' = (N'.(C - G) + N.C') /
// N.G', and returns the guide's motion G' u'. With N = (1, 0, 0), N' = 0, C' = (2, 0, 0) and G' =
// (4, 0, 0), u' is 0.5 and d1 is (2, 0, 0). The frame array must hold six vectors when withSecond
// is set, four otherwise.
int QelFrFIntersectionCoupling::ComputeGuideDerivative(int i, const QelFrFCCvParam& position,
                                                       const QelMathVector* frame, bool withSecond,
                                                       double* d1, double* d2) const {
  const QelFrFCompositeCurve* guide = GetGuide(i);
  if (guide == nullptr || d1 == nullptr) {
    QelVyrnull();
    return kMissingInput;
  }
  // frame: C, N, C', N' and, when the second order is known, C'', N''.
  const bool second = withSecond;
  QelMathPoint G;
  QelMathVector G1, G2;
  // A guide that ends on a knot is read on its own side of it there.
  const QelFrFCCvParam inside =
      GetVyrLevel() >= QelVyrVersionLevel_Sweep_Circle_OffsetEndsReadInside
          ? QelFrFCCvParam(
                position.GetCurveIndex(),
                QelFrFParamInsideCurve(*guide, position.GetCurveIndex(), position.GetCrvParam()),
                position.GetValue())
          : position;
  guide->Eval(inside,
              d2 != nullptr ? QelCrvEvalCommand::EvalUpToSecondDerivative
                            : QelCrvEvalCommand::EvalUpToFirstDerivative,
              &G, &G1, d2 != nullptr ? &G2 : nullptr);
  const QelMathVector& C = frame[0];
  const QelMathVector& N = frame[1];
  const QelMathVector& C1 = frame[2];
  const QelMathVector& N1 = frame[3];
  const QelMathVector CG = QelMathPoint(C.GetX(), C.GetY(), C.GetZ()) - G;
  const double tA = _Tolerance->GetZeroRatio();
  double tR = _Tolerance->GetZeroRatio();
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep20)
    tR = _Tolerance->GetZeroRatio() / _Tolerance->GetScale();
  double den = N.Dot(G1);
  double num = N1.Dot(CG) + C1.Dot(N);
  // Catches a denominator that is small in itself or small against the numerator; the second test
  // bounds u' by 1 / tR. Both mean that the guide runs nearly within the plane.
  if (std::abs(den) < tA || std::abs(den) < std::abs(num) * tR) {
    if (!second) return kTouchesPlane;
    const QelMathVector& C2 = frame[4];
    const QelMathVector& N2 = frame[5];
    const double den2 = N1.Dot(G1);
    if (std::abs(den2) < tA) return kDegenerate;
    num = N.Dot(C2) + 2.0 * N1.Dot(C1) + N2.Dot(CG);
    if (std::abs(den2) < std::abs(num) * tR) return kDegenerate;
    den = den2;
  }
  const double u1 = num / den;
  const QelMathVector first = G1 * u1;
  d1[0] = first.GetX();
  d1[1] = first.GetY();
  d1[2] = first.GetZ();
  if (d2 == nullptr) return kDerivativesDone;
  if (!second) {
    QelVyrnull();
    return kNoSecondOrder;
  }
  const QelMathVector& C2 = frame[4];
  const QelMathVector& N2 = frame[5];
  // The plane condition differentiated twice, with the term in u'' left on the other side. It uses
  // u1, so the first order has to be solved before it.
  const double num2 =
      N.Dot(C2) - N.Dot(G2) * u1 * u1 + 2.0 * (N1.Dot(C1) - N1.Dot(G1) * u1) + N2.Dot(CG);
  const double nG1 = N.Dot(G1);
  // Checked again because u1 may have come from the second-order branch, where N.G' is nearly zero
  // and cannot divide here. On this return d1 is already filled and d2 is not.
  if (std::abs(nG1) < tA || std::abs(nG1) < std::abs(num2) * tR) return kDegenerate;
  const double u2 = num2 / nG1;
  // Chain rule: the acceleration along the guide plus its curvature term, which grows with the
  // square of u'.
  const QelMathVector acceleration = G1 * u2 + G2 * (u1 * u1);
  d2[0] = acceleration.GetX();
  d2[1] = acceleration.GetY();
  d2[2] = acceleration.GetZ();
  return kDerivativesDone;
}

// Mode 0 treats all guides; mode k treats guide k - 1 alone. The arrays follow: in mode 0 guide 2
// writes to d1[6] to d1[8], while in mode 3 the same guide reads out[0] and writes d1[0] to d1[2].
bool QelFrFIntersectionCoupling::ComputeGuideDerivatives(int mode, double w,
                                                         const QelFrFCCvParam* out, double* d1,
                                                         double* d2) {
  if (_MovingFrame == nullptr) {
    QelVyrnull();
    return false;
  }
  QelMathVector frame[6];
  QelMathPoint point;
  const bool second = d2 != nullptr;
  if (!_MovingFrame->GetPointAndNormalDerivatives(w, &point, &frame[1], &frame[2], &frame[3],
                                                  second ? &frame[4] : nullptr,
                                                  second ? &frame[5] : nullptr))
    return false;
  frame[0] = QelMathVector(point.GetX(), point.GetY(), point.GetZ());
  bool secondKnown = second;
  const int first = mode == 0 ? 0 : mode - 1;
  const int last = mode == 0 ? GetNbGuides() - 1 : mode - 1;
  bool all = true;
  for (int i = first; i <= last; ++i) {
    const int slot = mode == 0 ? i : 0;
    int answer = ComputeGuideDerivative(i, out[slot], frame, secondKnown, d1 + 3 * slot,
                                        second ? d2 + 3 * slot : nullptr);
    // This answer comes only when no second order was passed, hence when d2 is null, so the retry
    // has only d1 to fill.
    if (answer == kTouchesPlane) {
      // The guide touches the plane: the second order of the frame decides.
      const bool keepFirst = GetVyrLevel() >= QelVyrVersionLevel_Sweep_SecurityStep1 &&
                             GetVyrLevel() < QelVyrVersionLevel_Sweep_SecurityStep2;
      QelMathVector retry[6];
      QelMathPoint retryPoint;
      const bool answered = _MovingFrame->GetPointAndNormalDerivatives(
          w, &retryPoint, &retry[1], &retry[2], &retry[3], &retry[4], &retry[5]);
      if (answered) {
        retry[0] = QelMathVector(retryPoint.GetX(), retryPoint.GetY(), retryPoint.GetZ());
        // At these levels the position and first-order vectors stay those of the first call, and
        // only C'' and N'' are taken from the new one.
        if (keepFirst)
          for (int k = 0; k < 4; ++k) retry[k] = frame[k];
        answer = ComputeGuideDerivative(i, out[slot], retry, true, d1 + 3 * slot, nullptr);
      } else {
        answer = kTouchesPlane;
      }
    }
    // Every guide must have its derivatives: a guide without them is a failure.
    if (answer != kDerivativesDone) all = false;
    // A degenerate guide ends the loop over all guides, so the slots after it are not written.
    // Other failures let the remaining guides be computed, though the result is still false.
    if (answer == kDegenerate && mode == 0) break;
  }
  return all;
}

}  // namespace galvorn
