// The smoothing set-up of a canonic-profile sweep: whether the frame must smooth its spine at the
// tangent-only vertices, in which mode, and which vertices the profile keeps unsmoothed.

#include <cmath>
#include <memory>

#include "galvorn/core/overrides.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/spline/eval_command.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/implicit_profile.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "sweep/operator/engine/sweep_engine.h"
#include "sweep/operator/front_ends/canonic_profile_sweep.h"

namespace galvorn {

// Decides how a sweep smooths its spine and passes the result to the moving frame and the profile.
// SetUpSmoothing drives it: ComputeC1Mode returns the frame's mode, 0 for none, and reports
// through smoothAll and vertices what the profile has to do. On the way SmoothingNeeded looks at
// the junctions of the spine, and ViewingKeepsSmoothing may cancel a smoothing that
// C1ModeAngleFlags allows to be dropped. GuideFollowsSpine finally picks mode 1 or 2. This struct
// carries the spine, tolerances and flags between these steps, so ComputeC1Mode must fill it
// before calling them.
struct QelCanonicProfileSweepCx2::C1ModeWork {
  int caseNumber = 0;
  QelFrFCompositeCurve* spine = nullptr;  // the frame's
  // True when the frame itself reports cuts on the spine; then even a spine of one curve has to be
  // examined.
  bool userCuts = false;
  // Depends on case 1, the level and the profile type. When set, ViewingKeepsSmoothing keeps the
  // smoothing without looking at the viewing direction.
  bool c1 = false;
  double tolerance = 0.0;       // two values are one
  double angular = 0.0;         // radians
  double crossTolerance = 0.0;  // of the cross products at a vertex
};

void QelCanonicProfileSweepCx2::SetUpSmoothing(int caseNumber) {
  if (_Frame == nullptr || _Engine == nullptr || _Profile == nullptr) QelVyrRaiseNull();
  const int option =
      QelFrFSmoothOptionConverter(_Engine->GetSmoothOption(), QelFrFSmoothOptionToPublic);
  // The profile first gets the option for all vertices; the end of this method may replace it once
  // the vertices are known.
  _Profile->SetSmoothing(option, nullptr);
  _Profile->SetSmoothTolerance(_Engine->GetSmoothAngleThreshold());
  if (_Engine->GetSmoothOption() == 0) return;

  bool smoothAll = true;
  QelRawCollint vertices;
  const int mode = ComputeC1Mode(caseNumber, smoothAll, vertices);
  if (mode != 0) {
    _Frame->SetSmoothingMode(mode);
    if (Level() >= QelVyrVersionLevel_Sweep_SmoothNeeded) {
      _Frame->SetExtrapolatedVertices(_Engine->GetExtrapolatedConnexions());
    }
    // A negative threshold is not handed to the frame, which then keeps the value it has.
    if (_Engine->GetSmoothAngleThreshold() >= 0) {
      _Frame->SetSmoothingValue(_Engine->GetSmoothAngleThreshold());
    }
  }
  if (Level() >= QelVyrVersionLevel_Extrapol_ShellG1_FixedNormalOnG0Edges && !vertices.IsEmpty()) {
    if (const QelFrFCompositeCurve* spine = _Frame->GetCcvMasterGuide()) {
      // Counts the junctions: one fewer than the curves, plus the closing one. Five curves give 4
      // when open and 5 when closed. If the list names them all, no vertex is left to smooth and
      // the profile's smoothing is switched off below.
      const int spineVertices = (spine->IsClosed() ? 1 : 0) - 1 + spine->GetNumberOfCurves();
      if (vertices.Size() == spineVertices) smoothAll = false;
    }
  }
  if (!smoothAll) {
    _Profile->SetSmoothing(0, nullptr);
  } else if (!vertices.IsEmpty()) {
    _Profile->SetSmoothing(option, &vertices);
  }
}

int QelCanonicProfileSweepCx2::ComputeC1Mode(int caseNumber, bool& smoothAll,
                                             QelRawCollint& vertices) {
  if (_Frame == nullptr || _Engine == nullptr) return 0;
  // A mode already set on the frame wins. This return comes before the list is cleared, so both
  // output arguments stay as the caller passed them.
  if (_Frame->GetSmoothingMode() != 0) return _Frame->GetSmoothingMode();
  vertices.RemoveAll();
  C1ModeWork work;
  work.caseNumber = caseNumber;
  work.spine = _Frame->GetCcvMasterGuide();
  // Without a spine there are no junctions to study, and the frame type alone decides.
  if (work.spine == nullptr) return _Frame->GetType() == 7 ? 1 : 0;
  QelRawCollint cutCurves;
  QelRawColldouble cutParameters;
  _Frame->GetSpineDiscontinuities(cutCurves, cutParameters);
  work.userCuts = !cutCurves.IsEmpty();
  // One curve without cuts has no junction, so there is nothing to smooth.
  if (work.spine->GetNumberOfCurves() < 2 && !work.userCuts) return 0;
  const QelTolerance& tolerance =
      Factory()->GetTolerance() != nullptr ? *Factory()->GetTolerance() : QelGetDefaultTolerance();
  work.tolerance = tolerance.GetNoiseRatio();
  work.angular = tolerance.GetFineRatio();
  // The bending across the normal is a curvature: its tolerance follows 1 / s^2.
  work.crossTolerance = Level() >= QelVyrVersionLevel_Sweep_XScaleStep15
                            ? tolerance.GetZeroRatio() / tolerance.GetSquaredScale()
                            : tolerance.GetZeroRatio();

  const int level = Level();
  const bool angleFlags = C1ModeAngleFlags(work);
  // Within this range of levels, a spine whose curves are all the same one needs no smoothing. A
  // single curve that got here through its cuts also counts as such, because the loop does not
  // run.
  if (level >= QelVyrVersionLevel_Sweep_CheckForSpineSmoothing1 &&
      level < QelVyrVersionLevel_Sweep_SmoothAngleCanonicDetection1) {
    bool same = true;
    for (int i = 1; i < work.spine->GetNumberOfCurves(); ++i) {
      same = same && work.spine->GetCurve(i) == work.spine->GetCurve(0);
    }
    if (same) return 0;
  }
  if (level < QelVyrVersionLevel_Sweep_SmoothV2) {
    work.c1 = caseNumber == 1 && level >= QelVyrVersionLevel_Sweep_SmoothAngleCanonicDetection1;
  } else {
    work.c1 = caseNumber == 1 && (_ProfileType == kSegment || _ProfileType == kBlend);
  }

  bool needed = SmoothingNeeded(work, smoothAll, vertices);
  // Cuts reported by the frame force the smoothing even if the analysis found no need. smoothAll
  // is set again because the analysis may have cleared it.
  if (!needed && _Frame->GetSmoothingMode() == 0 && work.userCuts) {
    QelVyrOutput::GetOut() << "QelCanonicProfileSweep ModeC1 On force le Smooth du Mv Frame "
                           << "\n";
    needed = true;
    smoothAll = true;
  }
  // The viewing test can only take a smoothing away, including a forced one, and only if the side
  // angles permit it.
  if (needed && angleFlags) needed = ViewingKeepsSmoothing(work);
  if (!needed) return 0;
  return GuideFollowsSpine() ? 1 : 2;
}

// Whether the side angles are constant and square (0, or a multiple of a quarter turn), and the
// second turns as the first: then a smoothing of the frame may not change the section.
bool QelCanonicProfileSweepCx2::C1ModeAngleFlags(C1ModeWork& work) {
  if (Level() < QelVyrVersionLevel_Sweep_CheckForSpineSmoothing1) return true;
  // The law values are read as degrees, except for a circle from this level on, where they go into
  // the cosine unchanged.
  const double factor =
      _ProfileType == kCircle && Level() >= QelVyrVersionLevel_Sweep_CheckForSpineSmoothing4
          ? 1.0
          : QelDegreeToRadian;
  double cosine[2] = {0.0, 0.0};
  // Accepts a missing law, or one with equal values at both ends of its domain and a cosine of
  // size 0 or 1. With degrees, 90 gives 0 and 180 gives 1, so both pass; 45 gives about 0.707 and
  // fails.
  const auto square = [&](const QelLaw* law, double& magnitude) {
    if (law == nullptr) return true;
    double start = 0, end = 0;
    law->GetDomain(start, end);
    const double a = law->Eval(start), b = law->Eval(end);
    if (std::fabs(a - b) > work.tolerance) return false;
    const double c = std::cos(factor * a);
    magnitude = std::fabs(c);
    return std::fabs(c) <= work.tolerance || std::fabs(std::fabs(c) - 1.0) <= work.tolerance;
  };
  if (!square(_SideLaws[0], cosine[0])) return false;
  if (!square(_SideLaws[1], cosine[1])) return false;
  // The sizes of the cosines are compared, not the angles: 0 and 180 degrees both give 1 and
  // agree, while 0 and 90 give 1 and 0 and do not.
  if (_SideLaws[0] != nullptr && _SideLaws[1] != nullptr &&
      std::fabs(cosine[0] - cosine[1]) > work.tolerance) {
    return false;
  }
  return true;
}

bool QelCanonicProfileSweepCx2::SmoothingNeeded(C1ModeWork& work, bool& smoothAll,
                                                QelRawCollint& vertices) {
  int* orders = nullptr;
  int discontinuous = 0, tooCurved = 0, onlyTangent = 0, newTolerance = 0;
  _Engine->AnalyseProfileContinuity(
      work.spine, Level() >= QelVyrVersionLevel_Sweep_CheckForSpineSmoothing3 ? 1 : 0, orders,
      discontinuous, tooCurved, onlyTangent, newTolerance);
  // Takes over the array that the analysis returned through orders, so each return below frees it.
  const std::unique_ptr<int[]> continuity(orders);
  if (continuity == nullptr) return true;  // no analysis: smoothing is the safe side
  // A real break or too strong a bend settles the matter; the vertices are examined one by one
  // only if tangent-only junctions are all there is.
  if (discontinuous != 0 || tooCurved != 0) return true;
  if (onlyTangent == 0) return false;
  const bool startsUnneeded = Level() >= QelVyrVersionLevel_Sweep_SmoothAngleCanonicDetection1 &&
                              _Engine->GetSmoothOption() == 2;
  QelFrFRefElement* reference =
      _GuideReferences[0] != nullptr ? _GuideReferences[0] : _ReferenceElements[0];
  const bool constantLaw = _SideLaws[0] != nullptr && _SideLaws[0]->IsATypeOf(QelConstantLawType);
  const bool spineOfFrame = _FrameSpine == nullptr || _Engine->GetSmoothOption() == 2;
  // The examination vertex by vertex is limited to segment case 4 with a reference and a constant
  // first side law. Other sweeps with tangent-only junctions are smoothed, unless option 2 at a
  // recent level says otherwise.
  if (_ProfileType == kSegment && work.caseNumber == 4 && reference != nullptr && constantLaw &&
      spineOfFrame) {
    return TangentVerticesNeedSmoothing(work, continuity.get(), smoothAll, vertices);
  }
  return !startsUnneeded;
}

// Examines every tangent-only vertex of the spine (`continuity`, one order a junction) against
// the reference: a vertex where the
// reference's points, normals or the bending across the normal differ between the two sides
// needs smoothing. With smoothing option 2 the vertices where the normals turn are only listed.
bool QelCanonicProfileSweepCx2::TangentVerticesNeedSmoothing(C1ModeWork& work,
                                                             const int* continuity, bool& smoothAll,
                                                             QelRawCollint& vertices) {
  QelFrFRefElement* reference =
      _GuideReferences[0] != nullptr ? _GuideReferences[0] : _ReferenceElements[0];
  QelFrFCompositeCurve* spine = work.spine;
  // The curve is taken from the reference if it has one, as set while the case was chosen. Its
  // curve indices are used in step with those of the spine, hence the extra bounds in the loop.
  QelFrFCompositeCurve* onReference = reference->GetCcv() != nullptr ? reference->GetCcv() : spine;
  const int curves = spine->GetNumberOfCurves();
  const int junctions = curves - 1 + (spine->IsClosed() ? 1 : 0);
  const bool listOnly = _Engine->GetSmoothOption() == 2;
  // Gives the unit tangent t and the curvature vector k at one end of a curve. Dividing by the
  // squared speed and removing the part along t makes k independent of the parametrization: on a
  // circle of radius 2 its length is 0.5. At zero speed the raw derivatives are used, which avoids
  // a division by zero.
  const auto tangentAndBend = [&](int curve, int side, QelMathVector& t, QelMathVector& k) {
    const QelCrvLimits limits = spine->GetCurveLimits(curve);
    QelMathPoint point;
    QelMathVector d1, d2;
    spine->Eval(QelFrFCCvParam(curve, side == 0 ? limits.GetLow() : limits.GetHigh()),
                QelCrvEvalCommand::EvalUpToSecondDerivative, &point, &d1, &d2);
    const double speed = d1.Norm();
    t = speed > 0 ? d1 / speed : d1;
    k = speed > 0 ? d2 / (speed * speed) : d2;
    k = k - t * k.Dot(t);
  };
  bool needs = false;
  for (int i = 0; i < junctions && i + 1 <= onReference->GetNumberOfCurves(); ++i) {
    if (continuity[i] != 1) continue;  // only the tangent-only junctions
    // The closing junction of a closed spine leads back to the first curve: with 4 curves, i = 3
    // gives next = 0.
    const int next = i + 1 < curves ? i + 1 : 0;
    if (next >= onReference->GetNumberOfCurves()) break;
    QelMathVector t1, k1, t2, k2;
    tangentAndBend(i, 1, t1, k1);
    tangentAndBend(next, 0, t2, k2);
    const QelFrFCCvParam before = onReference->GetCurveExtremityPosition(i, 1);
    const QelFrFCCvParam after = onReference->GetCurveExtremityPosition(next, 0);
    QelMathDirection n1, n2;
    reference->EvalNormal(before, n1);
    reference->EvalNormal(after, n2);
    const QelMathVector a(n1), b(n2);
    if (listOnly) {
      // Junctions are listed from 1: the one between curves 0 and 1 is entered as 1. Normals that
      // turn by 0.1 degree or less are not listed.
      if (a.GetAngleTo(b) > 0.1 * QelDegreeToRadian) vertices.Append(i + 1);
      continue;
    }
    const double gap = (onReference->EvalPoint(before) - onReference->EvalPoint(after)).Norm();
    // The junction passes only if the points meet, the normal before it is square to the tangent
    // after it, and the products of normal with tangent and with curvature agree on both sides.
    // One failure is enough, so the loop stops there.
    if (gap > work.tolerance || std::fabs(a.GetAngleTo(t2) - QelPIBY2) > work.angular ||
        (a.Cross(t1) - b.Cross(t2)).Norm() > work.crossTolerance ||
        (a.Cross(k1) - b.Cross(k2)).Norm() > work.crossTolerance) {
      needs = true;
      break;
    }
  }
  // The list is the whole result here: the frame is not asked to smooth, smoothAll stays as it
  // was, and SetUpSmoothing passes the list to the profile.
  if (listOnly) return false;
  // No junction needs smoothing, so the profile's smoothing is to be switched off as well, not
  // just that of the frame.
  if (!needs) smoothAll = false;
  return needs;
}

// Returns true if the smoothing must stay. False means that the viewing direction makes it
// unnecessary, and ComputeC1Mode then returns 0.
bool QelCanonicProfileSweepCx2::ViewingKeepsSmoothing(C1ModeWork& work) {
  const bool anyReference = _ReferenceElements[0] != nullptr || _ReferenceElements[1] != nullptr;
  if (!anyReference || Level() >= QelVyrVersionLevel_Sweep_CheckForSpineSmoothing3) {
    const QelMathDirection* viewing = _Frame->GetViewingDirection();
    if (_GuideReferences[0] != nullptr || _GuideReferences[1] != nullptr || work.c1 ||
        viewing == nullptr) {
      return true;
    }
    // A spine that stays normal to the viewing direction at its vertices turns in one plane.
    const QelMathVector v(*viewing);
    QelFrFCompositeCurve* spine = work.spine;
    for (int i = 0; i + 1 < spine->GetNumberOfCurves(); ++i) {
      // Both sides of the junction are tested, since the tangents there may differ slightly. One
      // tangent that is not square to the viewing direction keeps the smoothing.
      for (const QelFrFCCvParam& at :
           {spine->GetCurveExtremityPosition(i, 1), spine->GetCurveExtremityPosition(i + 1, 0)}) {
        QelMathPoint point;
        QelMathVector tangent;
        spine->Eval(at, QelCrvEvalCommand::EvalUpToFirstDerivative, &point, &tangent, nullptr);
        if (std::fabs(tangent.GetAngleTo(v) - QelPIBY2) > work.angular) return true;
      }
    }
    return false;
  }
  QelFrFRefElement* element =
      _ReferenceElements[0] != nullptr ? _ReferenceElements[0] : _ReferenceElements[1];
  const auto* plane = dynamic_cast<const QelPlane*>(element->GetGeometry());
  const QelMathDirection* viewing = _Frame->GetViewingDirection();
  // Without a plane or a viewing direction there is nothing to compare, so the smoothing stays.
  if (plane == nullptr || viewing == nullptr) return true;
  const double angle =
      QelMathVector(plane->GetPlane().GetNormal()).GetAngleTo(QelMathVector(*viewing));
  // The smoothing is dropped when the plane's normal is parallel to the viewing direction,
  // pointing either way: angles near 0 and near pi both count.
  return !(angle < work.angular || QelPI - angle < work.angular);
}

// Tells whether the first guide runs along the spine curve by curve, which ComputeC1Mode turns
// into mode 1 instead of 2. Only a parametric coupling qualifies.
bool QelCanonicProfileSweepCx2::GuideFollowsSpine() const {
  if (_Coupling == nullptr || _Guides.empty() || _Guides[0] == nullptr) return false;
  int type = 0;
  _Coupling->GetCouplingType(type);
  if (type != QelFrFCoupling::kParametric) return false;
  QelFrFCompositeCurve* spine = _Frame->GetCcvMasterGuide();
  QelFrFCompositeCurve* guide = _Guides[0];
  // The loop uses one index for both curves, so their numbers of curves must be equal.
  if (spine == nullptr || spine->GetNumberOfCurves() != guide->GetNumberOfCurves()) return false;
  const double half = 0.5 * Factory()->GetResolution(0);
  for (int i = 0; i < spine->GetNumberOfCurves(); ++i) {
    for (int side = 0; side < 2; ++side) {
      const QelMathPoint a = spine->EvalPoint(spine->GetCurveExtremityPosition(i, side));
      const QelMathPoint b = guide->EvalPoint(guide->GetCurveExtremityPosition(i, side));
      // Start and end of each pair of curves must lie within half the factory's resolution; points
      // between the ends are not compared.
      if ((a - b).Norm() > half) return false;
    }
  }
  return true;
}

}  // namespace galvorn
