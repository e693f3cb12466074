// The poles of the blend section: end points on the guides, tangent poles along the end
// directions and curvature poles that give each G2 side the normal curvature of its support.

#include <algorithm>
#include <cmath>

#include "galvorn/comb/normal_multi_comb.h"
#include "galvorn/comb/smoothed_comb.h"
#include "galvorn/core/numerics/bezier_ends.h"
#include "galvorn/core/numerics/curvature.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "sweep/input/implicit/blend_section.h"

namespace galvorn {

// A null result covers both an absent constraint array and a side past its end. ReadLevel turns it
// into level 0, so the code for sides of level 1 or more uses the constraint without testing it.
const QelFrFShapeConstraint* QelFrFBlendProfileCx2::Constraint(int side) const {
  return _Constraints && side < _ConstraintCount ? _Constraints[side] : nullptr;
}

// A missing law counts as 0, which is neutral for an angle but would shrink a length to nothing.
// Pieces of a composite law are numbered from 1, so domain 0 reads piece 1; a negative domain
// evaluates the law as a whole.
double QelFrFBlendProfileCx2::EvalLaw(const QelLaw* law, int domain, double t) const {
  if (!law) return 0.0;
  if (domain >= 0 && law->IsATypeOf(QelCompositeLawType)) return law->Eval(t, domain + 1);
  return law->Eval(t);
}

bool QelFrFBlendProfileCx2::ReadGuidePositions(double w, SectionPoles& section) {
  // Both guides must be the coupling's too.
  if (_Coupling->GetNbGuides() < 2 || _Guides->GetNbGuides() < 2 ||
      static_cast<int>(_Positions.size()) != _Coupling->GetNbGuides())
    return false;
  _Coupling->GetCcvParamsOnAllGuides(w, _Positions.data());
  for (int side = 0; side < 2; ++side) {
    section.position[side] = _Positions[side];
    const int curve = _Positions[side].GetCurveIndex();
    // Comb curves count from 1, and the guide's curve is capped at the last one covered: for a
    // range of 2 to 4, curve 3 gives 2 and curve 6 gives 3.
    section.comb[side] = std::min(curve, _LastCombCurve[side]) - _FirstCombCurve[side] + 1;
  }
  return true;
}

// With a frame, the transition follows the frame's current domain and replaces what the setters
// stored; a domain without a key switches it off. Without a frame the setters' values stay in
// force. This must run before EvalSideGeometry and ComputeTangentPoles, which read the side and
// the vectors.
void QelFrFBlendProfileCx2::RestoreTransition() {
  if (!_Frame) return;
  const int domain = _Frame->GetCurrentDomain();
  const int key = _TransitionKeys.Locate(domain);
  if (key == 0) {
    _TransitionSide = -1;
    return;
  }
  // Keys count from 1 and own six vectors each, so key 2 reads entries 6 to 11.
  for (int i = 0; i < 6; ++i) _Transition.vectors[i] = _TransitionStore[6 * (key - 1) + i];
  _TransitionSide = _TransitionSides[key];
  if (const QelMathInterval* limits = _Frame->GetDomain(domain)) {
    _TransitionRange[0] = limits->GetStart();
    _TransitionRange[1] = limits->GetEnd();
  }
}

// Takes the normal from the best source at hand: the smoothed comb, else the multi comb, else the
// guide's own normal. S must be evaluated first, because it is both the fallback and the reference
// for the sign.
QelMathVector QelFrFBlendProfileCx2::EvalSupportNormal(int side, double w,
                                                       const SectionPoles& section) const {
  QelMathVector normal = section.S[side];
  const QelFrFSmoothedComb* smoothed = _SmoothedCombs[_SmoothedCombIndex[side]];
  // Blocking on either side rules out the smoothed combs for both, so the two normals don't mix a
  // smoothed and a blocked side.
  if (smoothed && section.supportCombs && _Blocking[0] == 0 && _Blocking[1] == 0) {
    if (_IntersectionCoupling) {
      smoothed->EvalNormal(_Frame ? _Frame->GetCurrentDomain() : 0, w, normal);
    } else {
      QelFrFCCvParam position = section.position[side];
      smoothed->EvalNormal(&position, normal);
    }
  } else if (_MultiCombs[side]) {
    QelMathDirection direction;
    _MultiCombs[side]->EvalNormal(section.comb[side], section.position[side].GetCrvParam(),
                                  direction);
    normal = direction;
  }
  normal.Normalize();
  // A comb may point to the other side of the support; the curvature poles are raised along this
  // normal, so its sense has to match the guide's.
  if (normal.Dot(section.S[side]) < 0) normal = -normal;
  return normal;
}

// On failure P and T are left as they were, and the caller falls back on the multi comb. T must
// already hold the guide tangent, which decides the sense of the new one.
bool QelFrFBlendProfileCx2::EvalSideCurvePosition(int side, SectionPoles& section) {
  // The side curve runs along the guide curve by curve, in proportion to the guide's mapping.
  QelFrFCompositeCurveMapping** mappings = _Coupling->GetCompositeCurveMappings();
  QelFrFCompositeCurve* sideCurve = _RangeCurves[side];
  if (!mappings || !mappings[side] || !sideCurve) return false;
  const int curve = section.position[side].GetCurveIndex();
  QelFrFCompositeCurve* guide = _Guides->GetGuide(side);
  if (curve >= guide->GetNumberOfCurves() || curve >= sideCurve->GetNumberOfCurves()) return false;
  // The mapping is built at the first evaluation that needs it and kept for the next ones;
  // SetRangeInfo and the destructor release it.
  if (!_RangeMappings[side]) _RangeMappings[side] = CreatePreciseCompositeCurveMapping(sideCurve);
  const QelFrFCompositeCurveMapping& onGuide = *mappings[side];
  const QelFrFCompositeCurveMapping& onSide = *_RangeMappings[side];
  const double t = onGuide.GetGlobalParam(section.position[side]);
  const QelCrvParam guideStart = guide->GetCurveExtremityParam(curve, QelFrFCompositeCurve::kStart);
  const QelCrvParam guideEnd = guide->GetCurveExtremityParam(curve, QelFrFCompositeCurve::kEnd);
  const double t0 = onGuide.GetGlobalParam(curve, &guideStart);
  const double t1 = onGuide.GetGlobalParam(curve, &guideEnd);
  const QelCrvParam sideStart =
      sideCurve->GetCurveExtremityParam(curve, QelFrFCompositeCurve::kStart);
  const QelCrvParam sideEnd = sideCurve->GetCurveExtremityParam(curve, QelFrFCompositeCurve::kEnd);
  const double u0 = onSide.GetGlobalParam(curve, &sideStart);
  const double u1 = onSide.GetGlobalParam(curve, &sideEnd);
  // A guide curve with no extent in the mapping would make the proportion below divide by zero.
  if (t1 == t0) return false;
  // With the guide curve over 2 to 4, the side curve over 10 to 16 and t = 3, u = 1 * 6 / 2 + 10 =
  // 13.
  const double u = (t - t0) * (u1 - u0) / (t1 - t0) + u0;
  const QelFrFCCvParam onCurve(curve, onSide.GetCrvParamOnCurve(u, curve));
  sideCurve->EvalPoint(onCurve, section.P[side]);
  QelMathVector tangent;
  sideCurve->EvalFirstDerivative(onCurve, tangent);
  tangent.Normalize();
  if (tangent.Dot(section.T[side]) < 0) tangent = -tangent;
  section.T[side] = tangent;
  return true;
}

// Works in three passes whose order matters: guide values first, then support normals, which need
// S, and last the points that side curves or combs put in place of the guide points.
void QelFrFBlendProfileCx2::EvalSideGeometry(double w, SectionPoles& section) {
  for (int side = 0; side < 2; ++side) {
    QelFrFCompositeCurve* guide = _Guides->GetGuide(side);
    guide->EvalPoint(section.position[side], section.P[side]);
    guide->EvalFirstDerivative(section.position[side], section.T[side]);
    if (section.tangent[side]) {
      guide->EvalNormal(section.position[side], section.S[side]);
      section.S[side].Normalize();  // (1, 0, 0) without length
    }
    if (side == _TransitionSide) section.T[side] = _Transition.vectors[1];
  }
  for (int side = 0; side < 2; ++side)
    if (section.tangent[side]) section.N[side] = EvalSupportNormal(side, w, section);
  for (int side = 0; side < 2; ++side) {
    // A side curve goes before the multi comb. The transition side is kept out because the side
    // curve's tangent would overwrite the stored one set in the first pass.
    if (_RangeCurves[side] && section.supportCombs && side != _TransitionSide &&
        EvalSideCurvePosition(side, section))
      continue;
    if (_MultiCombs[side])
      _MultiCombs[side]->EvalPoint(section.comb[side], section.position[side].GetCrvParam(),
                                   section.P[side]);
  }
}

// ---- Tangent poles ----

QelMathVector QelFrFBlendProfileCx2::SectionPlaneNormal(double w, SectionPoles& section) {
  // Takes the normal from the frame when a side is tangent and the frame delivers it; otherwise
  // builds it from the chord and a running direction s.
  const bool anyTangent = section.tangent[0] || section.tangent[1];
  QelMathVector M(0, 0, 0);
  bool fromFrame = false;
  if (_Frame && anyTangent)
    fromFrame =
        _Frame->GetPointAndNormalDerivatives(w, nullptr, &M, nullptr, nullptr, nullptr, nullptr);
  if (_Frame && !anyTangent) _Frame->SetSmoothingMode(0);
  if (!fromFrame) {
    QelMathVector s = section.T[0] + section.T[1];
    // The sum of the guide tangents is the default direction; the spine comb replaces it in modes
    // 0 and 1, when the coupling has a current domain.
    if (section.spineComb && _SpineComb && _Coupling->GetCurrentDomain() >= 0)
      _SpineComb->EvalNormal(_Coupling->GetCurrentDomain(), w, s);
    // This double product keeps the part of s perpendicular to the chord, times the chord's
    // squared length: chord (2, 0, 0) and s (1, 1, 0) give (0, 4, 0). It vanishes for a zero
    // chord, which ComputeSection holds back.
    M = section.chord.Cross(s.Cross(section.chord));
  }
  M.Normalize();
  return M;
}

// Finds the section plane, a direction in each support's tangent plane, the final end direction
// and then the leg length. It expects a chord above the resolution, since it divides by its
// length.
void QelFrFBlendProfileCx2::ComputeTangentPoles(int domain, double w, SectionPoles& section) {
  QelMathVector M = SectionPlaneNormal(w, section);
  const int k = _TransitionSide;
  if (k == 0 || k == 1) {
    // On a transition side the stored reference vector replaces the support normal, and the
    // section plane is turned to contain it and the chord. Both keep the sense of the vectors they
    // replace.
    QelMathVector turned = section.chord.Cross(_Transition.vectors[0]);
    turned.Normalize();
    if (turned.Dot(M) < 0) turned = -turned;
    M = turned;
    QelMathVector u = _Transition.vectors[0];
    if (u.Dot(section.N[k]) < 0) u = -u;
    u.Normalize();
    section.N[k] = u;
  }
  section.M = M;
  const QelMathVector chordUnit = section.chord / section.length;
  for (int side = 0; side < 2; ++side) {
    if (!section.tangent[side]) continue;
    const QelMathVector& N = section.N[side];
    // M x N lies in the section plane and in the support's tangent plane at once. The transition
    // side projects the chord instead: chord (3, 4, 0) with N = (0, 1, 0) leaves (3, 0, 0).
    QelMathVector t = side == k ? section.chord - N * section.chord.Dot(N) : M.Cross(N);
    t.Normalize();
    const QelFrFShapeConstraint* constraint = Constraint(side);
    if (!_Frame) {
      // Without a frame, the sense comes from the support and guide orientations: T x N is turned
      // by their product and t must agree with it.
      const int o = constraint->GetSupportOrientation() * _Coupling->GetGuideOrientation(side);
      if (o * section.T[side].Cross(N).Dot(t) < 0) t = -t;
    } else {
      // An angle phi past a quarter turn reverses the direction, and so does a guide running
      // against M; when both hold, the two flips cancel. A missing phi law reads as 0 and flips
      // nothing.
      if (std::cos(EvalLaw(constraint->GetAngularLawPhi(), domain, w)) < 0) t = -t;
      if (section.T[side].Dot(M) < 0) t = -t;
    }
    QelMathVector d = t;
    if (section.rotate) {
      if (side == k) {
        // Blends linearly between the directions at the two ends of the range: over 2 to 6, w = 3
        // gives r = 0.25, so three quarters of the first and one quarter of the second.
        const double r = (w - _TransitionRange[0]) / (_TransitionRange[1] - _TransitionRange[0]);
        d = (_Transition.vectors[2] * (1 - r) + _Transition.vectors[3] * r).Normalized();
        if (GetVyrLevel() >= QelVyrVersionLevel_Blend_TopoSweepInfra2) t = d;
      } else if (_Status != 1) {
        const double theta = EvalLaw(constraint->GetAngularLawTheta(), domain, w);
        // Turns t about N by theta, which keeps it a unit vector in the support's tangent plane.
        // Planar sections skip this, as it would take the leg out of the section plane.
        d = t * std::cos(theta) + N.Cross(t) * std::sin(theta);
      }
    }
    section.base[side] = t;
    section.d[side] = d;
  }

  const int levels[2] = {_Levels[0], _Levels[1]};
  // One factor serves both sides, so each leg's own length comes from its tension and first leg
  // laws alone. The radius law is read from side 0's constraint.
  double factor = ComputeTangentNormRatio(levels[0], levels[1], section.base, section.d, chordUnit);
  if (const QelFrFShapeConstraint* first = Constraint(0); first && first->GetRadiusLaw())
    factor *= ComputeTangentNormFromAngle(section.base, section.chord,
                                          EvalLaw(first->GetRadiusLaw(), domain, w));
  for (int side = 0; side < 2; ++side) {
    if (!section.tangent[side]) continue;
    section.k[side] = factor * EvalLaw(Constraint(side)->GetTensionLawDsDu(), domain, w);
    if (_FirstLegLaws[side]) section.k[side] *= EvalLaw(_FirstLegLaws[side], domain, w);
    // The leg is a fraction of the chord: a chord of 10 with k = 0.3 puts Q at 3 from P.
    section.Q[side] = section.P[side] + section.d[side] * (section.length * section.k[side]);
  }
}

// ---- Curvature poles ----

double QelFrFBlendProfileCx2::SideNormalCurvature(int side, int domain, double w,
                                                  const SectionPoles& section) const {
  // Curvature is asked for along the support, so the part of d along the guide's own unit normal
  // is removed.
  QelMathVector direction =
      section.d[side] - section.S[side] * section.d[side].Dot(section.S[side]);
  const QelFrFCompositeCurve* sideCurve = _SideCurves[side].Get();
  if (!sideCurve || !_CurvatureScalings[side]) {
    QelMathDirection copy = QelMathDirection(direction);
    double curvature = 0.0;
    _Guides->GetGuide(side)->EvalNormalCurvature(section.position[side], &copy, curvature);
    return curvature;
  }
  const int level = GetVyrLevel();
  // An evaluation of the section alone stands on the coupling's current domain.
  int d = domain >= 0 ? domain : _Coupling->GetCurrentDomain();
  if (level >= QelVyrVersionLevel_Blend_SmoothedCurvature_7 && _Frame &&
      _Coupling->GetGuideDomainOrder(0) == -1)
    d = _Frame->GetNbDomains() - d - 1;
  double s = w * _CurvatureValues[0];
  if (const QelLaw* law = _SideObjects[side])
    s = level < QelVyrVersionLevel_Blend_SmoothedCurvature_4 ? law->Eval(s) : EvalLaw(law, d, s);
  if (d < 0 || d >= sideCurve->GetNumberOfCurves()) d = 0;
  QelMathPoint point;
  sideCurve->EvalPoint(QelFrFCCvParam(d, QelCrvParam(s)), point);
  // The side curve carries the curvature as its second coordinate, in the scaling's own units,
  // hence the conversion.
  return _CurvatureScalings[side]->GeoCurvatureToCurvature(point.GetY());
}

// Without explicit modes the law gives the offset itself. With them it blends the side's pair when
// both flags are 1: a = 2, b = 6 and a value of 0.25 give 3. A single flag picks its own constant,
// no flag gives 0.
double QelFrFBlendProfileCx2::TangentialOffset(int side, int domain, double w) const {
  const QelLaw* law = _SecondLegLaws[side];
  if (!_ExplicitSideModes) return law ? EvalLaw(law, domain, w) : 0.0;
  const bool first = _SideFlags[2 * side] == 1;
  const bool second = _SideFlags[2 * side + 1] == 1;
  if (!first && !second) return 0.0;
  const double a = _OffsetPairs[2 * side];
  const double b = _OffsetPairs[2 * side + 1];
  if (first && second) {
    const double value = law ? law->Eval(w) : 0.0;
    return (1 - value) * a + value * b;
  }
  return first ? a : b;
}

// Reads Q, k, d and M, so it must follow ComputeTangentPoles.
void QelFrFBlendProfileCx2::ComputeCurvaturePoles(int domain, double w, SectionPoles& section) {
  const int n = _PoleCount;
  for (int side = 0; side < 2; ++side) {
    if (!section.curvature[side]) continue;
    const double K = SideNormalCurvature(side, domain, w, section);
    _G2Curvatures[side] = K;
    const double leg = section.k[side] * section.length;
    // A Bezier end of degree n - 1 has curvature (n - 2) h / ((n - 1) leg²), solved here for the
    // height h: n = 6, leg = 2 and K = 0.1 give 5 * 4 * 0.1 / 4 = 0.5. A curvature side means at
    // least four poles, so n - 2 is not zero.
    const double h = (n - 1) * leg * leg * K / (n - 2);
    const QelMathVector& N = section.N[side];
    QelMathPoint R = section.Q[side] + N * h;
    if (_Status == 1 && GetVyrLevel() >= QelVyrVersionLevel_Blend_PlanarG2Section) {
      // Keep the pole in the section plane, at its height over the support's tangent plane.
      const QelMathPlane height(R, N);
      const QelMathPlane sectionPlane(section.P[side], section.M);
      QelMathLine line;
      if (height.Intersect(sectionPlane, line) == QelMathPlane::kOneLine) R = line.Project(R);
    }
    // The shift runs across the leg and perpendicular to N, so the height, and with it the normal
    // curvature, is unchanged.
    R += N.Cross(section.d[side]) * TangentialOffset(side, domain, w);
    section.R[side] = R;
  }
}

// ---- The section ----

bool QelFrFBlendProfileCx2::ComputeSection(int domain, double w, int mode, SectionPoles& section) {
  if (!_Coupling || !_Guides) {
    QelVyrnull();
    return false;
  }
  if (mode < 0 || mode > 4) {
    QelVyrnull();
    return false;
  }
  // Mode 0 uses everything, 1 drops the angle laws, 2 drops both kinds of comb, 3 drops the angle
  // laws and the spine comb, 4 the spine comb alone.
  section.rotate = mode == 0 || mode == 2 || mode == 4;
  section.supportCombs = mode != 2;
  section.spineComb = mode <= 1;
  for (int side = 0; side < 2; ++side) {
    section.tangent[side] = _Levels[side] >= 1;
    section.curvature[side] = _Levels[side] == 2;
  }
  if (!ReadGuidePositions(w, section)) return false;
  RestoreTransition();
  EvalSideGeometry(w, section);
  // EvalLaw would read a missing tension law as 0 and silently collapse the leg, so the section is
  // refused here.
  for (int side = 0; side < 2; ++side)
    if (section.tangent[side] && !Constraint(side)->GetTensionLawDsDu()) {
      QelVyrnull();
      return false;
    }

  section.chord = section.P[1] - section.P[0];
  section.length = section.chord.Norm();
  // When the chord is below the resolution these values stand: the inner poles fall on their end
  // points and the pole count is unchanged.
  for (int side = 0; side < 2; ++side) section.Q[side] = section.R[side] = section.P[side];
  const QelTolerance& tolerance = _Factory ? *_Factory->GetTolerance() : *GetTolerance();
  if (section.length >= tolerance.GetResolution()) {
    ComputeTangentPoles(domain, w, section);
    ComputeCurvaturePoles(domain, w, section);
  }

  // The index helpers for side 1 count back from this number. Levels 2 and 2 give P0, Q0, R0, R1,
  // Q1, P1; levels 1 and 0 give P0, Q0, P1.
  section.count = _PoleCount;
  int i = 0;
  section.poles[i++] = section.P[0];
  if (section.tangent[0]) section.poles[i++] = section.Q[0];
  if (section.curvature[0]) section.poles[i++] = section.R[0];
  if (section.curvature[1]) section.poles[i++] = section.R[1];
  if (section.tangent[1]) section.poles[i++] = section.Q[1];
  section.poles[i++] = section.P[1];
  // Kept as T0, T1, N0, N1, three numbers each, for GetSideData: N0 starts at entry 6.
  const QelMathVector* data[4] = {&section.T[0], &section.T[1], &section.N[0], &section.N[1]};
  for (int v = 0; v < 4; ++v) {
    _SectionData[3 * v] = data[v]->GetX();
    _SectionData[3 * v + 1] = data[v]->GetY();
    _SectionData[3 * v + 2] = data[v]->GetZ();
  }
  return true;
}

}  // namespace galvorn
