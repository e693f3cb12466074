// The stages of the section deformation besides G1: the external constraints at breaks on a
// guide, the common curvature vectors at G2 breaks, the similar-curve runs and the domains.

#include <algorithm>
#include <cmath>

#include "galvorn/curve/editing/similar_curve.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/eval_command.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/shape/break_info.h"
#include "galvorn/sweep/shape/section_deformation.h"

namespace galvorn {

// ---- External constraints ----

void QelSectionDeformation::DeformToExtConstraints(int* counts, QelBreakInfo** breakInfos) {
  // RunSimilar passes on an end mode only if it is 1 or 10, so these zeros mean that neither end
  // of the section carries a curvature mode until ExternalTangency sets one again.
  _StartCurvatureMode = _EndCurvatureMode = 0;
  _StartCurvature = _EndCurvature = 0.0;
  for (int k = 0; k <= _NbCurves; ++k) {
    QelBreakInfo* info = breakInfos[k];
    if (!info || !info->IsOnGuide()) continue;
    // At continuity 0 the guide's rank decides whether the break counts. Above that, the reference
    // has to offer at least tangency, since a point alone gives ExternalTangency nothing to work
    // with.
    const bool active =
        _DeformationContinuity == 0 ? info->GuideRank() != 0 : info->GetReferenceContinuity() > 0;
    if (!active) continue;
    // On an open section both sides clamp to the same end curve. With 3 curves, k = 0 gives 0 and
    // 0, k = 1 gives 0 and 1, and k = 3 gives 2 and 2. A closed section wraps instead, so k = 0
    // gives 2 and 0.
    int left = std::clamp(k - 1, 0, _NbCurves - 1);
    int right = std::clamp(k, 0, _NbCurves - 1);
    if (_Closed && k == 0) left = _NbCurves - 1;
    if (_Closed && k == _NbCurves) right = 0;
    // One short neighbour is enough to drop the whole break, for points as well as tangents.
    if (counts[left] <= 3 || counts[right] <= 3) continue;
    if (_DeformationContinuity == 0) {
      if (!_SimilarMode) continue;
      QelMathPoint point;
      info->EvalPointExternalConstraint(&point);
      // The target arrays hold two entries per curve, 2c for the start of curve c and 2c + 1 for
      // its end. Break 2 thus writes entry 3, the end of curve 1, and entry 4, the start of curve
      // 2. Flag bit 2 marks a point for pass 1 of RunSimilar.
      if (k > 0) {
        _TargetPoints[2 * (k - 1) + 1] = point;
        _TargetFlags[2 * (k - 1) + 1] = 2;
      }
      if (k < _NbCurves) {
        _TargetPoints[2 * k] = point;
        _TargetFlags[2 * k] = 2;
      }
      continue;
    }
    ExternalTangency(k, info);
  }
}

// Brings the pole next to the break into the constraint plane, once for each side. Without the
// similar mode the poles are moved here at once. With it they stay put, and the tangent and
// curvature are stored as targets for RunSimilar.
void QelSectionDeformation::ExternalTangency(int k, QelBreakInfo* info) {
  const double minimum = _Tolerance->GetZeroLength();
  // A curvature is an inverse length, so from this level on its floor is a ratio divided by the
  // scale. Earlier levels compare it with the length tolerance.
  const double curvatureFloor = _Level >= QelVyrVersionLevel_Sweep_XScaleSectionG2
                                    ? _Tolerance->GetZeroRatio() / _Tolerance->GetScale()
                                    : minimum;
  QelMathPlane plane;
  if (info->EvalTangencyExternalConstraint(plane) != 0) return;
  const QelMathPoint origin = plane.GetOrigin();
  // j is the last pole before the break, so j - 1 and j + 2 lie one step away from it on either
  // side. The start break uses -1, which makes j + 2 the section's second pole.
  const int j = k == 0 ? -1 : k == _NbCurves ? _NbPoles - 1 : _BreakLastPole[k - 1];
  for (int sigma : {-1, +1}) {
    // The curve on that side: k - 1 before the break, k after it, wrapping on a closed section.
    int curve = sigma < 0 ? k - 1 : k;
    if (_Closed) curve = (curve + _NbCurves) % _NbCurves;
    if (curve < 0 || curve >= _NbCurves) continue;
    const int entry = sigma < 0 ? 2 * curve + 1 : 2 * curve;
    const int pole = sigma < 0 ? j - 1 : j + 2;
    const QelMathPoint x = Pole(pole);
    const double d = x.DistanceTo(origin);
    if (d <= minimum) continue;
    QelMathPoint projected = plane.Project(x);
    // The orthogonal projection could leave the section's plane, so in this mode the pole goes to
    // the nearest point of the line where both planes meet. If they do not meet in one line, the
    // orthogonal projection stands.
    if (_ExternalCorrectionMode > 1 && !info->TransversalTgt()) {
      // Stay in the plane through the pole parallel to the frame's plane.
      const QelMathPlane parallel(x, _MovingFramePlane.GetNormal());
      QelMathLine line;
      if (parallel.Intersect(plane, line) == QelMathPlane::kOneLine) {
        const QelMathVector along = line.GetDirection();
        projected = line.GetOrigin() + along * (x - line.GetOrigin()).Dot(along);
      }
    }
    const QelMathVector v = projected - origin;
    const double length = v.Norm();
    if (length <= minimum) continue;
    if (!_SimilarMode) {
      // Projecting shortens the distance to the origin, so v is stretched back to d. If d is 5 and
      // v has length 4, v is scaled by 1.25: the pole turns about the origin and the length of the
      // end leg is kept.
      const QelMathPoint moved = origin + v * (d / length);
      const QelMathVector delta = moved - x;
      SetPole(pole, moved);
      const double shift = delta.Norm();
      if (shift <= minimum) continue;
      const QelMathVector u = delta / shift;
      // The inner poles follow in the same direction with a smaller share, which softens the bend.
      // With shift 1 and d 10, rho is 0.1, and an inner pole 20 from the origin moves by 20 * 0.1
      // * 0.5 = 1. The count tests keep a pole from being shifted as an inner one when it is the
      // other end's tangent pole (4 poles), or, for the second step, the other end's first inner
      // pole (6 poles).
      const double rho = shift / d;
      const int count = _PolesPerCurve[curve];
      if (count > 4) {
        const int inner = pole + sigma;
        MovePole(inner, u * (Pole(inner).DistanceTo(origin) * rho * 0.5));
      }
      if (count > 6) {
        const int inner = pole + 2 * sigma;
        // From this level on both sides use 0.25. Below it the curve after the break takes 0.5, so
        // the two sides are treated differently and older results are reproduced.
        const double f =
            sigma > 0 && _Level < QelVyrVersionLevel_Loft_Deformation_NonSymmetricG2Point ? 0.5
                                                                                          : 0.25;
        MovePole(inner, u * (Pole(inner).DistanceTo(origin) * rho * f));
      }
      continue;
    }
    _TargetTangents[entry] = v / length;
    _TargetFlags[entry] = 1;
    if (info->GetReferenceContinuity() <= 1) continue;
    _TargetFlags[entry] |= 4;
    // The stored tangent points away from the break into its curve. Multiplying by sigma turns the
    // one before the break around, so that both sides ask for the curvature along the running
    // direction of the section.
    QelMathDirection tangent(_TargetTangents[entry] * sigma);
    QelMathVector curvature;
    info->EvalCurvatureExternalConstraint(tangent, curvature);
    _TargetCurvatures[entry] = curvature;
    const double value = curvature.Norm();
    // A vector this short gives no usable direction, so the plane's normal takes its place. The
    // measured size is kept separately in value.
    if (value < curvatureFloor) _TargetCurvatures[entry] = plane.GetNormal();
    (k == 0 ? _StartCurvature : _EndCurvature) = value;
    (k == 0 ? _StartCurvatureMode : _EndCurvatureMode) = 10;
    (k == 0 ? _StartDirection : _EndDirection) = _MovingFramePlane.GetNormal();
  }
}

// ---- G2 ----

void QelSectionDeformation::DeformToG2(QelFrFNurbsMultiForm** curves, int* /*counts*/,
                                       QelBreakInfo** /*breakInfos*/) {
  // Any one of the three levels is enough to go on. The curves are only evaluated here: the method
  // fills curvature targets, and the poles move in pass 2 of RunSimilar.
  if (_Level < QelVyrVersionLevel_Loft_InternalG2_WithSimilar &&
      _Level < QelVyrVersionLevel_Loft_GuideG2V0 && _Level < QelVyrVersionLevel_Loft_ProfileG2V0)
    return;
  const double derivativeThreshold = _Tolerance->GetNoiseRatio();
  const double chordThreshold = _Level < QelVyrVersionLevel_Sweep_XScaleSectionG2
                                    ? _Tolerance->GetNoiseRatio()
                                    : _Tolerance->GetNoiseLength();
  // Takes the part of d2 normal to the tangent and divides it by the squared speed, so the result
  // does not depend on the parametrization. For d1 = (2, 0, 0) and d2 = (3, 4, 0) it is (0, 1, 0).
  // A vanishing d1 gives the zero vector.
  const auto curvatureOf = [&](const QelMathVector& d1, const QelMathVector& d2) {
    const double speed = d1.Norm();
    if (speed <= derivativeThreshold) return QelMathVector();
    const QelMathVector t = d1 / speed;
    return (d2 - t * d2.Dot(t)) / (speed * speed);
  };
  for (int b = 0; b < _NbBreaks; ++b) {
    const double g = _G2Effectivity[b];
    if (g < _Tolerance->GetZeroRatio()) continue;
    // Break b joins the end of curve b to the start of the next one, and the last break of a
    // closed section wraps to curve 0.
    const int next = b + 1 < _NbCurves ? b + 1 : 0;
    const QelKnotVector* leftKnots = curves[b]->GetKnotVector();
    const QelKnotVector* rightKnots = curves[next]->GetKnotVector();
    if (!leftKnots || !rightKnots) {
      QelVyrnull();
      return;
    }
    double l0 = 0, l1 = 0, r0 = 0, r1 = 0;
    leftKnots->GetMaxExtremities(l0, l1);
    rightKnots->GetMaxExtremities(r0, r1);
    QelMathPoint startLeft, endLeft, startRight, endRight;
    QelMathVector d1L, d2L, d1R, d2R;
    curves[b]->EvalAtParameter(l0, QelCrvEvalCommand::EvalPoint, &startLeft);
    curves[b]->EvalAtParameter(l1, QelCrvEvalCommand::EvalUpToSecondDerivative, &endLeft, &d1L,
                               &d2L);
    curves[next]->EvalAtParameter(r0, QelCrvEvalCommand::EvalUpToSecondDerivative, &startRight,
                                  &d1R, &d2R);
    curves[next]->EvalAtParameter(r1, QelCrvEvalCommand::EvalPoint, &endRight);
    const QelMathVector kLeft = curvatureOf(d1L, d2L);
    const QelMathVector kRight = curvatureOf(d1R, d2R);
    const double chordLeft = endLeft.DistanceTo(startLeft);
    const double chordRight = startRight.DistanceTo(endRight);
    // The fourth powers let the longer curve dominate, so the short one does most of the adapting:
    // chords 2 and 1 give the left side a weight of 16/17. Two vanishing chords keep 0.5, which
    // avoids a division by zero.
    double rho = 0.5;
    if (chordLeft + chordRight > chordThreshold) {
      const double left4 = std::pow(chordLeft, 4), right4 = std::pow(chordRight, 4);
      rho = left4 / (right4 + left4);
    }
    QelMathVector common = kLeft * rho + kRight * (1 - rho);
    // A side without a usable derivative has curvature zero only for want of a better value, and
    // would flatten the blend. The side with the larger derivative is taken alone.
    if (d1L.Norm() <= derivativeThreshold || d1R.Norm() <= derivativeThreshold)
      common = d1L.Norm() <= d1R.Norm() ? kRight : kLeft;
    // With g = 1 both sides receive the same vector. With g = 0.25 each goes a quarter of the way
    // from its own curvature to the common one.
    _TargetCurvatures[2 * b + 1] = common * g + kLeft * (1 - g);
    _TargetCurvatures[2 * next] = common * g + kRight * (1 - g);
    _TargetFlags[2 * b + 1] |= 4;
    _TargetFlags[2 * next] |= 4;
  }
}

// ---- Similar-curve runs ----

void QelSectionDeformation::RunSimilar(QelFrFNurbsMultiForm** curves, int pass) {
  // Pass 1 applies points and tangents, pass 2 curvatures. The items are single curves, or whole
  // domains in the second domain pass; then the poles are copied into the domain forms first and
  // back to the curves after the loop.
  const bool byDomains = _ByDomainPass == 2 && _DomainSizes.Size() > 0;
  if (byDomains) TransferTabNurbsToMultiNurbs(1, curves);
  const int nbItems = byDomains ? _DomainSizes.Size() : _NbCurves;
  int before = 0;  // curves before the item
  for (int i = 0; i < nbItems; ++i) {
    const int size = byDomains ? _DomainSizes[i + 1] : 1;
    // An item uses just its outer entries. With 2 curves before it and a size of 3 these are 4 and
    // 9, and targets at breaks inside the domain are not read.
    const int startEntry = 2 * before;
    const int endEntry = 2 * (before + size) - 1;
    const int firstCurve = before;
    before += size;
    const QelMathPoint* points[2] = {nullptr, nullptr};
    const QelMathVector* tangents[2] = {nullptr, nullptr};
    const QelMathVector* curvatures[2] = {nullptr, nullptr};
    const int entries[2] = {startEntry, endEntry};
    for (int side = 0; side < 2; ++side) {
      const int flag = _TargetFlags[entries[side]];
      if (pass == 1) {
        if (flag & 1) tangents[side] = &_TargetTangents[entries[side]];
        if (flag & 2) points[side] = &_TargetPoints[entries[side]];
      } else if (flag & 4) {
        curvatures[side] = &_TargetCurvatures[entries[side]];
      }
    }
    // The end modes belong to the section's two outer ends, so only the first item can have a
    // start mode and only the last an end mode.
    const int startMode =
        pass == 2 && i == 0 && (_StartCurvatureMode == 1 || _StartCurvatureMode == 10)
            ? _StartCurvatureMode
            : 0;
    const int endMode =
        pass == 2 && i == nbItems - 1 && (_EndCurvatureMode == 1 || _EndCurvatureMode == 10)
            ? _EndCurvatureMode
            : 0;
    // The first domain pass keeps the targets at breaks off the guides. Those at the section's
    // ends and on guides are dropped here, and an item left with no target is skipped below.
    if (_ByDomainPass == 1) {
      const bool dropStart = i == 0 || _OnGuide[firstCurve - 1];
      const bool dropEnd = i == nbItems - 1 || _OnGuide[firstCurve + size - 1];
      if (dropStart) points[0] = nullptr, tangents[0] = nullptr, curvatures[0] = nullptr;
      if (dropEnd) points[1] = nullptr, tangents[1] = nullptr, curvatures[1] = nullptr;
    }
    const bool any =
        points[0] || points[1] || tangents[0] || tangents[1] || curvatures[0] || curvatures[1];
    if (!any) continue;
    // _Similar holds four groups of _NbCurves slots: curves in pass 1 and 2, then domains in pass
    // 1 and 2. With 4 curves, domain 1 in pass 2 is slot 3 * 4 + 1 = 13.
    const int group = byDomains ? 2 + pass - 1 : pass - 1;
    const std::size_t index = static_cast<std::size_t>(group * _NbCurves + i);
    QelFrFSimilarCurve* similar = index < _Similar.size() ? _Similar[index].get() : nullptr;
    if (!similar) QelVyrRaiseNull();
    similar->SetPointsOnSimilarCurve(points[0], points[1]);
    similar->SetTgtsOnSimilarCurve(tangents[0], tangents[1], 0);
    if (pass == 2) {
      similar->SetTgtsOnSimilarCurve(nullptr, nullptr, 0);
      similar->SetCvtsOnSimilarCurve(curvatures[0], curvatures[1], 0, startMode, endMode,
                                     _StartCurvature, _EndCurvature, &_StartDirection,
                                     &_EndDirection);
      similar->SetCurvilinearTarget(1);
    }
    similar->SetMFForSimilar(byDomains ? _DomainForms[i].get() : curves[i], 1);
    similar->SetComputeDeformation(_ComputeDeformation != 0);
    similar->Run();  // its answer is not a failure of the section
    _Deformation = std::max(_Deformation, similar->GetDeformation());
  }
  if (byDomains) TransferTabNurbsToMultiNurbs(2, curves);
}

int QelSectionDeformation::TransferTabNurbsToMultiNurbs(int direction,
                                                        QelFrFNurbsMultiForm** curves) {
  const int nbDomains = _DomainSizes.Size();
  if (!_Factory || nbDomains == 0) return 0;
  // The forms are built once and reused, so they are tied to the domain sizes of the first call.
  if (_DomainForms.empty()) {
    int first = 0;
    for (int d = 0; d < nbDomains; ++d) {
      const int size = _DomainSizes[d + 1];
      _DomainForms.emplace_back(new QelFrFNurbsMultiForm(
          _Configuration, const_cast<const QelFrFNurbsMultiForm* const*>(curves + first), size,
          _Resolution, _Tolerance));
      first += size;
    }
  }
  int first = 0;
  for (int d = 0; d < nbDomains; ++d) {
    const int size = _DomainSizes[d + 1];
    QelMathPoint* target = _DomainForms[d]->GetControlPoints();
    int expected = 1;
    // Neighbouring curves share their junction pole: two curves of 4 poles make 1 + 3 + 3 = 7. A
    // domain that does not match is left out in both directions.
    for (int c = first; c < first + size; ++c) expected += curves[c]->GetNumberOfCPsByForm() - 1;
    if (expected != _DomainForms[d]->GetNumberOfCPs()) {
      // Curves of different degrees do not share their junction poles.
      QelVyrnull();
      first += size;
      continue;
    }
    int position = 0;
    for (int c = first; c < first + size; ++c) {
      QelMathPoint* own = curves[c]->GetControlPoints();
      const int count = curves[c]->GetNumberOfCPsByForm();
      for (int i = 0; i < count; ++i) {
        if (direction == 1)
          target[position + i] = own[i];
        else
          own[i] = target[position + i];
      }
      // Stepping by count - 1 makes the next curve start on the junction pole. On the way in the
      // later curve's value wins, and on the way back both curves receive the same pole, so they
      // stay joined.
      position += count - 1;
    }
    first += size;
  }
  return 0;
}

// ---- Domains ----

void QelSectionDeformation::ComputeDomain(QelBreakInfo** breakInfos, int& byDomain) {
  byDomain = 1;
  if (_DomainSizes.Size() == 0) {
    // A domain ends at each inner break that lies on a guide. With 5 curves and only break 2 on a
    // guide the sizes are 2 and 3; the + 1 after the loop counts the last curve.
    int size = 0;
    for (int k = 1; k < _NbCurves; ++k) {
      ++size;
      if (breakInfos[k] && breakInfos[k]->IsOnGuide()) {
        _DomainSizes.Append(size);
        size = 0;
      }
    }
    _DomainSizes.Append(size + 1);
  }
  const bool startOnGuide = breakInfos[0] && breakInfos[0]->IsOnGuide();
  const bool endOnGuide = breakInfos[_NbCurves] && breakInfos[_NbCurves]->IsOnGuide();
  // Emptying the list is what makes RunSimilar work curve by curve again, so it has to go together
  // with byDomain = 0.
  if ((_DomainSizes.Size() == 1 && _Closed) || (!startOnGuide && !endOnGuide)) {
    byDomain = 0;
    _DomainSizes.RemoveAll();
  }
}

}  // namespace galvorn
