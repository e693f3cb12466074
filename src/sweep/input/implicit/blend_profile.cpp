/*
 * Sets up a section that blends two guides with the continuity asked for on each side, and turns a
 * parameter w into its finished poles. The constructor fixes the levels, from them the pole count
 * and from that the energy matrix; the setters then store the laws, combs, curves and vectors that
 * evaluation reads. EvalControlPoints gets raw poles from ComputeSection, shifts the curvature
 * poles by the energy rule and then by the second tension laws, and writes them in the requested
 * form. Evaluation also updates members, so GetSideData reports on the latest section computed.
 */
#include "galvorn/sweep/input/blend_profile.h"

#include <algorithm>

#include "galvorn/comb/smoothed_comb.h"
#include "galvorn/core/numerics/bezier_ends.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/matrix/symmetric_matrix.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "sweep/input/implicit/blend_section.h"

namespace galvorn {

QelFrFBlendProfileCx2::QelFrFBlendProfileCx2(QelGeoFactory* factory,
                                             QelSoftwareConfiguration* configuration,
                                             QelFrFSetOfGuides* guides, QelFrFMovingFrame* frame,
                                             QelFrFCoupling* coupling,
                                             QelFrFShapeConstraint** constraints,
                                             int constraintCount)
    : QelFrFImplicitProfileCx2(factory, configuration, guides, frame, coupling, constraints,
                               constraintCount) {
  _ProfileType = QelFrFImplicitProfile_Blend;
  _Case = 1;
  for (int side = 0; side < 2; ++side) {
    _Levels[side] = ReadLevel(side);
    _RefElements[side] = GetRefElement(Constraint(side));
  }
  // Two end points plus one pole per continuity level: levels 2 and 1 give 2 + 2 + 1 = 5. The cap
  // of 2 keeps the count within 2 to 6, the size of the section's pole array.
  _PoleCount = std::min(_Levels[0], 2) + 2 + std::min(_Levels[1], 2);
  int type = 0;
  if (coupling) coupling->GetCouplingType(type);
  // Planar needs both a frame and an intersection coupling; SetSideLawsInfo can replace this value
  // later.
  _Status = frame && type == QelFrFCoupling::kIntersection ? 1 : 0;
  _IntersectionCoupling = 1;
  // ReadGuidePositions hands this buffer to the coupling and refuses to run if its size differs
  // from the guide count.
  if (coupling) _Positions.resize(coupling->GetNbGuides());
  BuildEnergyMatrix();
}

// The mappings are created by the profile itself, on demand in EvalSideCurvePosition, so they are
// released here; the curves they describe are not.
QelFrFBlendProfileCx2::~QelFrFBlendProfileCx2() {
  for (QelFrFCompositeCurveMapping*& mapping : _RangeMappings)
    if (mapping) PrivRemove(mapping);
}

int QelFrFBlendProfileCx2::ReadLevel(int side) const {
  const QelFrFShapeConstraint* constraint = Constraint(side);
  return constraint ? QelFrFShapeConstraint::FrFContinuityLevel(constraint->GetContinuity()) : 0;
}

// The matrix size is the pole count, so this has to run after the count is set and again if the
// count changes.
void QelFrFBlendProfileCx2::BuildEnergyMatrix() {
  _Energy = std::make_unique<QelMathNxNFullSymMatrix>(_PoleCount);
  BuildCurveEnergyMatrix(_PoleCount, _Energy.get(), *GetTolerance());
}

// ---- What the blend sweep shape pushes in ----

void QelFrFBlendProfileCx2::SetSideObjectsInfo(QelFrFNormalMultiComb* const combs[2],
                                               const int firstCombCurves[2],
                                               const int lastCombCurves[2]) {
  // The first and last curves are guide curve indices; ReadGuidePositions uses them to turn a
  // guide curve into the comb's own index.
  for (int side = 0; side < 2; ++side) {
    _MultiCombs[side] = combs[side];
    _FirstCombCurve[side] = firstCombCurves[side];
    _LastCombCurve[side] = lastCombCurves[side];
  }
}

void QelFrFBlendProfileCx2::SetSideLawsInfo(QelLaw* const firstLegLaws[2], const int sideFlags[4],
                                            QelLaw* const offsetLaws[2],
                                            const double offsetPairs[4], int planarMode) {
  _FirstLegLaws[0] = firstLegLaws[0];
  _FirstLegLaws[1] = firstLegLaws[1];
  // From here on TangentialOffset and ApplyAutomaticForm go by the side flags, where they would
  // otherwise go by the mere presence of an offset law.
  _ExplicitSideModes = true;
  std::copy(sideFlags, sideFlags + 4, _SideFlags);
  // Only slots 0 and 1 of the six are written; the form laws in slots 2 to 5, set through
  // SetSideParameters, stay.
  _SecondLegLaws[0] = offsetLaws[0];
  _SecondLegLaws[1] = offsetLaws[1];
  std::copy(offsetPairs, offsetPairs + 4, _OffsetPairs);
  _Status = planarMode;  // stored as given: only 1 means planar
}

void QelFrFBlendProfileCx2::SetRangeInfo(QelFrFCompositeCurve* const sideCurves[4],
                                         QelFrFSmoothedComb* const smoothedCombs[2],
                                         QelFrFSmoothedComb* spineComb) {
  for (int i = 0; i < 4; ++i) {
    // A mapping describes one particular curve, so it goes when the curve is replaced; setting the
    // same curve again keeps it.
    if (_RangeCurves[i] != sideCurves[i] && _RangeMappings[i]) PrivRemove(_RangeMappings[i]);
    _RangeCurves[i] = sideCurves[i];
  }
  for (int side = 0; side < 2; ++side) {
    // The old comb is dropped before its pointer and ownership flag are overwritten, as both
    // describe the comb being replaced.
    if (_SmoothedCombs[side] != smoothedCombs[side]) DropSmoothedComb(side);
    _SmoothedCombs[side] = smoothedCombs[side];
    _SmoothedCombsOwned[side] = false;  // the shape's
    _SmoothedCombIndex[side] = side;
  }
  _SpineComb = spineComb;
  _IntersectionCoupling = 0;  // the combs are read by chain position
}

void QelFrFBlendProfileCx2::SetIndexInfo(const int blocking[2], int, int transitionSide) {
  _Blocking[0] = blocking[0];
  _Blocking[1] = blocking[1];
  // This holds for profiles without a frame; with one, RestoreTransition sets the side again from
  // the current domain at each section.
  _TransitionSide = transitionSide;
}

// Slot 0 takes the reference that serves as normal, slot 1 the guide tangent, slots 2 and 3 the
// end directions at the start and end of the range, which ComputeTangentPoles interpolates.
void QelFrFBlendProfileCx2::SetVectorsInfo(const double interpolation[6], const double further[6],
                                           const double reference[3],
                                           const double transitionTangent[3], double rangeStart,
                                           double rangeEnd) {
  _Transition.vectors[0] = QelMathVector(reference[0], reference[1], reference[2]);
  _Transition.vectors[1] =
      QelMathVector(transitionTangent[0], transitionTangent[1], transitionTangent[2]);
  for (int i = 0; i < 2; ++i) {
    _Transition.vectors[2 + i] = QelMathVector(interpolation + 3 * i);
    _Transition.vectors[4 + i] = QelMathVector(further + 3 * i);
  }
  _TransitionRange[0] = rangeStart;
  _TransitionRange[1] = rangeEnd;
}

void QelFrFBlendProfileCx2::SetSideParameters(int kind, int count, QelLaw** laws) {
  if (!laws) {
    QelVyrnull();
    return;
  }
  if (kind == 1) {
    // Both entries are read whatever the count, so the array must hold two laws.
    _FirstLegLaws[0] = laws[0];
    _FirstLegLaws[1] = laws[1];
  } else if (kind == 2 && count >= 2) {
    // Slots 0 and 1 are the offsets, 2 and 3 choose the form mode, 4 and 5 hold back part of the
    // sideways shift. A count of 4 replaces the first four and keeps the last two.
    std::copy(laws, laws + std::min(count, 6), _SecondLegLaws);
  }
}

void QelFrFBlendProfileCx2::GetSideData(int kind, int*, double* out) {
  // The output needs room for 12 numbers for kind 1 and 2 for kind 2; other kinds leave it
  // untouched.
  if (kind == 1) std::copy(_SectionData, _SectionData + 12, out);
  if (kind == 2) std::copy(_G2Curvatures, _G2Curvatures + 2, out);
}

// ---- Evaluation ----

namespace {

/// "Vyr_BLEND_AutoFillet_Form", read once: non-zero keeps the G2 poles of the curvature rule.
int AutoFilletFormSwitch() {
  static const int value =
      QelVyrDebugAvailable() ? QelMathDebug::_integerGetEnv("Vyr_BLEND_AutoFillet_Form") : 0;
  return value;
}

}  // namespace

// Slides the curvature poles to the positions found by minimising the energy. A side's mode is its
// number of free directions: 2 for along and across the leg, 1 for along it alone, 0 for none.
// Both directions are meant to leave the pole's height over the support as it is.
void QelFrFBlendProfileCx2::ApplyAutomaticForm(double w, SectionPoles& section) {
  if (!section.curvature[0] && !section.curvature[1]) return;
  const int n = _PoleCount;
  const int domain = _Coupling->GetCurrentDomain();
  int modes[2] = {section.curvature[0] ? 2 : 0, section.curvature[1] ? 2 : 0};
  const auto modeOf = [&](int side) {
    const QelLaw* law = _SecondLegLaws[2 + side];
    // The law is read as a switch with its threshold at 1.5: 2 gives mode 2, 1.2 gives mode 1, and
    // no law gives mode 2.
    return !law || EvalLaw(law, domain, w) > 1.5 ? 2 : 1;
  };
  if (_SecondLegLaws[2]) {
    modes[0] = modeOf(0);
    modes[1] = modeOf(1);
  } else if (_SecondLegLaws[3]) {
    modes[0] = 2;
    modes[1] = modeOf(1);
  } else if (_ExplicitSideModes) {
    // Two set flags mean the sideways position is already prescribed by the offset, so only the
    // move along the leg stays free.
    for (int side = 0; side < 2; ++side)
      if (_SideFlags[2 * side] != 0 && _SideFlags[2 * side + 1] != 0) modes[side] = 1;
  } else {
    for (int side = 0; side < 2; ++side)
      if (section.curvature[side] && (_SecondLegLaws[side] || _Status == 1)) modes[side] = 1;
  }
  const int level = GetVyrLevel();
  if (_Status == 1 && level >= QelVyrVersionLevel_Blend_PlanarG2Section) {
    const bool both =
        (level < QelVyrVersionLevel_Blend_SameShapeFor_G2G0andG0G2_Profiles || _Frame) &&
        level < QelVyrVersionLevel_Blend_SameShapeFor_G2G0andG0G2_Profiles_2;
    // A sideways move would leave the section plane, so mode 2 is cut down. From modes 2 and 0,
    // the first choice gives 1 and 1, the other 1 and 0.
    for (int& mode : modes) mode = both ? 1 : std::min(mode, 1);
  }

  QelMathVector directions[2][2];
  for (int side = 0; side < 2; ++side) {
    if (!section.curvature[side]) continue;
    const int end = section.EndPole(side);
    const QelMathVector e = section.poles[side == 0 ? 1 : n - 2] - section.poles[end];
    directions[side][0] = e;
    directions[side][1] = e.Cross(section.N[side]);
  }
  double values[4] = {0.0, 0.0, 0.0, 0.0};
  // The results are packed by side: with modes 2 and 1, side 0 reads values 0 and 1 and side 1
  // reads value 2, which the running index below follows.
  OptimizeEndDerivativeNorms(*_Energy, n, section.poles, _Levels[0], _Levels[1], modes[0],
                             directions[0], modes[1], directions[1], values);
  int next = 0;
  for (int side = 0; side < 2; ++side) {
    if (!section.curvature[side]) continue;
    QelMathPoint& pole = section.poles[section.CurvaturePole(side)];
    pole += directions[side][0] * values[next];
    if (modes[side] == 2) {
      double f = 0.0;
      if (_SecondLegLaws[2 + side])
        f = EvalLaw(_SecondLegLaws[4 + side], domain, w);
      else if (_SecondLegLaws[side])
        f = _SecondLegLaws[side]->Eval(w);
      // The fraction f holds back the sideways move: a value of 4 with f = 0.25 moves 3, and f = 1
      // cancels it. Without a law f is 0 and the full move applies.
      pole += directions[side][1] * (values[next + 1] * (1 - f));
    }
    next += modes[side];
  }
}

void QelFrFBlendProfileCx2::ApplySecondTension(double w, SectionPoles& section) {
  const int n = _PoleCount;
  for (int side = 0; side < 2; ++side) {
    if (!section.curvature[side]) continue;
    const QelLaw* law = Constraint(side)->GetTensionLawD2sDu2();
    if (!law) continue;
    const QelMathVector leg = side == 0 ? section.poles[1] - section.poles[0]
                                        : section.poles[n - 2] - section.poles[n - 1];
    // Moves the pole along the leg in proportion to its length: a leg of 4 and a value of 0.5 add
    // 2. End and tangent poles stay put, so the leg is the same before and after the automatic
    // form.
    section.poles[section.CurvaturePole(side)] += leg * law->Eval(w);
  }
}

// The form decides what out points to: room for 3n doubles, an existing point set, or a pointer
// that receives a new curve, which the profile doesn't keep.
bool QelFrFBlendProfileCx2::WriteForm(int form, const SectionPoles& section, void* out) {
  const int n = _PoleCount;
  switch (form) {
    case QelFrFImplicitRequest_Poles: {
      auto* values = static_cast<double*>(out);
      for (int i = 0; i < n; ++i) {
        values[3 * i] = section.poles[i].GetX();
        values[3 * i + 1] = section.poles[i].GetY();
        values[3 * i + 2] = section.poles[i].GetZ();
      }
      return true;
    }
    case QelFrFImplicitRequest_PointSet: {
      auto* set = static_cast<QelMathSetOfPoints*>(out);
      // The set is enlarged when too small but never shrunk, so a larger set keeps its extra
      // points after the first n.
      if (set->GetNumberOfElements() < n) set->SetNumberOfElements(n);
      for (int i = 0; i < n; ++i) set->SetPoint(section.poles[i], i);
      return true;
    }
    case QelFrFImplicitRequest_MultiForm: {
      if ((section.poles[n - 1] - section.poles[0]).Norm() < _Factory->GetResolution(0)) {
        qelvyrerror();
        return false;
      }
      // A single arc has degree one less than its pole count: 6 poles make degree 5.
      const QelKnotVector knots(GetTolerance(), n - 1);  // one arc on [0, 1]
      *static_cast<QelFrFNurbsMultiForm**>(out) =
          new QelFrFNurbsMultiForm(GetSoftwareConfiguration(), section.poles, 0, knots, 3, 1);
      return true;
    }
    default:
      return false;
  }
}

bool QelFrFBlendProfileCx2::EvalControlPoints(double w, const QelMathTransformation*, int request,
                                              void* out) {
  ResetEvaluationStatus();
  if (!out || !_Factory) {
    QelVyrnull();
    return false;
  }
  // The last digit is the output form and the rest the mode: 42 means form 2 in mode 4.
  const int form = request % 10;
  const int mode = request / 10;
  if (form < QelFrFImplicitRequest_Poles || form > QelFrFImplicitRequest_MultiForm) return false;
  SectionPoles section;
  // Domain -1 stands for a section evaluated on its own: laws are read as a whole, and the side
  // curvature falls back on the coupling's current domain.
  if (!ComputeSection(-1, w, mode, section)) return false;
  if (AutoFilletFormSwitch() == 0 && _AutomaticForm) ApplyAutomaticForm(w, section);
  // Comes after the automatic form, so that the tension shift is added to the optimised position
  // and not optimised away.
  if (GetVyrLevel() >= QelVyrVersionLevel_Blend_TopoSweepInfra4) ApplySecondTension(w, section);
  return WriteForm(form, section, out);
}

}  // namespace galvorn
