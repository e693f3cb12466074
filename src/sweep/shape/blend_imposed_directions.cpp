/*
 * Turns directions imposed at chosen parameters into points of the angular laws that steer the two
 * sides of a blend. ApplyImposedDirections inserts the entries in state 0 and pins end directions
 * if asked. SmoothImposedDirections then works on the domain borders, where SmoothingPass
 * repeatedly takes the sharpest acceptable jump and consumes its entry. The steps share the laws,
 * the state of each imposed direction and _LawUpdateMarker. InsertLawPoints keeps points that
 * already exist, so the order of insertions decides which value holds at a parameter.
 */
#include <cmath>
#include <numbers>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/shape/blend_shapes.h"

namespace galvorn {

namespace {

// Request modes of the section evaluations of each operation.
constexpr int kApplyRequest = 1;
constexpr int kBorderJumpRequest = 2;
constexpr int kAngleRequest = 3;
constexpr int kSmoothRequest = 4;

QelMathVector UnitOrX(QelMathVector v) {
  if (v.NormalizeOrZero() == 0.0) return QelMathVector(1, 0, 0);
  return v;
}

QelMathVector VectorAt(const double* xyz, int i) {
  return QelMathVector(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
}

// The sine and cosine terms carry the same product of lengths, so the inputs need not be unit
// vectors. The result lies between 0 and pi.
double UnsignedAngle(const QelMathVector& a, const QelMathVector& b) {
  return std::atan2(a.Cross(b).Norm(), a.Dot(b));
}

/// A section's poles, tangents and normals, in fixed buffers.
struct Section {
  double poles[3 * QelFrFGeneralBlextShapeCx2::kMaxSectionPoints] = {};
  double tangents[6] = {};
  double normals[6] = {};
  QelMathVector Tangent(int side) const { return VectorAt(tangents, side); }
  QelMathVector Normal(int side) const { return VectorAt(normals, side); }
};

}  // namespace

// ---- Law points ----

void QelFrFBlendSweepShapeCx2::RemoveFarPoints(QelLaw* law, double above, double below) {
  std::vector<double> parameters;
  std::vector<double> values;
  law->GetPoints(parameters, values);
  if (parameters.size() <= 3) return;
  // Going backwards keeps the remaining indices in step with the copied parameter list while
  // points are removed.
  for (int i = static_cast<int>(parameters.size()) - 1; i >= 0; --i) {
    if (parameters[i] > above || parameters[i] < below) law->RemovePoint(i);
  }
}

// A null law is accepted and ignored, which lets callers pass the theta law of a side without a
// constraint. A parameter closer than the noise ratio to an existing one is skipped, and the old
// value stays.
void QelFrFBlendSweepShapeCx2::InsertLawPoints(QelLaw* law, int n, const double* parameters,
                                               const double* values, bool withCopies) {
  if (!law) return;
  const double closeness =
      GetTolerance() ? GetTolerance()->GetNoiseRatio() : QelGetDefaultTolerance().GetNoiseRatio();
  // A point is inserted only away from every existing one: the law refuses a parameter twice.
  auto insertAway = [&](double p, double v) {
    // The points are read again on each call, so a copy is also checked against those just
    // inserted.
    std::vector<double> existing;
    std::vector<double> existingValues;
    law->GetPoints(existing, existingValues);
    for (double e : existing) {
      if (std::abs(e - p) < closeness) return false;
    }
    law->InsertPoint(p, v);
    return true;
  };
  for (int i = 0; i < n; ++i) {
    try {
      if (!insertAway(parameters[i], values[i])) continue;
      if (withCopies) {
        // A point at 1.5 gets copies at 2.5, 0.5, 3.5 and -0.5; the trim to [-2, 3] then drops 3.5
        // if the law has more than three points. A skipped point gets no copies.
        for (double shift : {1.0, -1.0, 2.0, -2.0}) insertAway(parameters[i] + shift, values[i]);
        RemoveFarPoints(law, 3.0, -2.0);
      }
    } catch (const QelError&) {
      // this point is dropped; the next one is tried
    }
  }
}

// Both ends of a domain are excluded by the noise ratio. With domains [0, 0.5] and [0.5, 1], t =
// 0.5 gives -1, as does a t outside them, so callers must test before indexing.
int QelFrFBlendSweepShapeCx2::FindDomainAt(double t) const {
  const double e =
      GetTolerance() ? GetTolerance()->GetNoiseRatio() : QelGetDefaultTolerance().GetNoiseRatio();
  for (int d = 0; d < _NbDomains; ++d) {
    if (t > _Domains[d].GetStart() + e && t < _Domains[d].GetEnd() - e) return d;
  }
  return -1;
}

// ---- Angles and jumps ----

void QelFrFBlendSweepShapeCx2::EvalAngleSurLaShape(int domain, double t, int side,
                                                   const QelMathVector& direction, double* angle,
                                                   int* sign) {
  QelVyrOutput::GetOut() << "EvalAngleSurLaShape" << '\n';
  Section section;
  EvalSection(t, domain, kAngleRequest, section.poles, section.tangents, section.normals);
  const QelMathVector tangent = UnitOrX(section.Tangent(side));
  const QelMathVector normal = UnitOrX(section.Normal(side));
  const QelMathVector b = tangent.Cross(normal);
  const QelMathVector leg = FirstLeg(side, section.poles);
  QelMathVector d = direction;
  int turned = 1;
  // An imposed direction counts as a line: it is turned to the leg's side of the tangent. The turn
  // is reported through sign only from the Blend_Smooth level on; before that, sign stays 1.
  if (b.Dot(leg) * b.Dot(d) < 0.0) {
    d = -d;
    if (GetVyrLevel() >= QelVyrVersionLevel_Blend_Smooth) turned = -1;
  }
  // Removing the normal component puts the direction in the plane where the angle is measured.
  d = UnitOrX(d - normal.Dot(d) * normal);
  double value = std::atan2(leg.Cross(d).Dot(normal), leg.Dot(d));
  if (value > std::numbers::pi) value -= 2.0 * std::numbers::pi;
  if (angle) *angle = value;
  if (sign) *sign = turned;
}

// Measures how sharply the surface folds at p, the border between domains[0] and domains[1]. The
// out array needs one entry per section point; only entries 1 and n - 2 can become nonzero, and a
// side without a constraint or with continuity 2 or less stays at 0.
void QelFrFBlendSweepShapeCx2::EvalBorderJump(double p, double* out, const int domains[2]) {
  double epsilon = 0.001;
  if (GetVyrLevel() >= QelVyrVersionLevel_Blend_Smooth) {
    // The step shrinks with the shorter domain: lengths 0.5 and 0.2 give 0.0002, so both samples
    // stay inside their domains.
    epsilon *= std::min(_Domains[domains[0]].GetLength(), _Domains[domains[1]].GetLength());
  }
  Section before;
  Section at;
  Section after;
  EvalSection(p - epsilon, domains[0], kBorderJumpRequest, before.poles, before.tangents,
              before.normals);
  EvalSection(p, domains[0], kBorderJumpRequest, at.poles, at.tangents, at.normals);
  EvalSection(p + epsilon, domains[1], kBorderJumpRequest, after.poles, after.tangents,
              after.normals);
  const int n = _NbSectionPointsOfShape;
  std::fill(out, out + n, 0.0);
  for (int side = 0; side < 2; ++side) {
    const QelFrFShapeConstraint* constraint = GetShapeConstraint(side);
    if (!constraint || constraint->GetContinuity() <= 2) continue;
    // Index j is the pole next to the side's border pole b.
    const int j = side == 0 ? 1 : n - 2;
    const int b = side == 0 ? 0 : n - 1;
    const QelMathVector a = VectorAt(at.poles, j) - VectorAt(before.poles, j);
    const QelMathVector a2 = VectorAt(after.poles, j) - VectorAt(at.poles, j);
    const QelMathVector c = VectorAt(at.poles, j) - VectorAt(at.poles, b);
    // Each cross product is normal to the plane spanned by the pole's movement and the leg c.
    // Movement along c has no effect, so only the fold around the leg is measured.
    out[j] = UnsignedAngle(a.Cross(c), a2.Cross(c));
  }
}

// ---- Imposed directions ----

void QelFrFBlendSweepShapeCx2::CollectPendingAngles(int side, int state,
                                                    QelRawColldouble& parameters,
                                                    QelRawColldouble& angles) {
  const int count = _ImposedParameters[side].Size();
  for (int k = 0; k < count; ++k) {
    if (_ImposedStates[side].Data()[k] != state) continue;
    const double p = _ImposedParameters[side].Data()[k];
    const QelMathVector d(_ImposedDirections[side].Data() + 3 * k);
    double angle = 0.0;
    EvalAngleSurLaShape(-1, p, side, d, &angle, nullptr);
    parameters.Append(p);
    angles.Append(angle);
  }
}

void QelFrFBlendSweepShapeCx2::ApplyImposedDirections() {
  const double ends[2] = {_NbDomains > 0 ? _Domains[0].GetStart() : 0.0,
                          _NbDomains > 0 ? _Domains[_NbDomains - 1].GetEnd() : 1.0};
  const double zero = 0.0;
  for (int side = 0; side < 2; ++side) {
    const QelFrFShapeConstraint* constraint = GetShapeConstraint(side);
    QelLaw* theta = constraint ? constraint->GetEditableAngularLawTheta() : nullptr;
    for (int end = 0; end < 2; ++end) {
      // These zeros go in first, so at a flagged end they win over an imposed angle at the same
      // parameter.
      if (_EndDirectionFlags[end]) InsertLawPoints(theta, 1, &ends[end], &zero, false);
    }
  }
  bool anyPending = false;
  for (int side = 0; side < 2; ++side) {
    QelRawColldouble parameters;
    QelRawColldouble angles;
    // The angles of a side are all measured before the first of them enters its law.
    CollectPendingAngles(side, 0, parameters, angles);
    anyPending = anyPending || !parameters.IsEmpty();
    const QelFrFShapeConstraint* constraint = GetShapeConstraint(side);
    QelLaw* theta = constraint ? constraint->GetEditableAngularLawTheta() : nullptr;
    InsertLawPoints(theta, parameters.Size(), parameters.Data(), angles.Data(), false);
  }
  for (int side = 0; side < 2; ++side) {
    const QelFrFShapeConstraint* constraint = GetShapeConstraint(side);
    QelLaw* theta = constraint ? constraint->GetEditableAngularLawTheta() : nullptr;
    if (!theta) continue;
    const double zeros[2] = {0.0, 0.0};
    // Coming after the imposed angles, these zeros only fill ends that have no point yet.
    InsertLawPoints(theta, 2, ends, zeros, false);
    RemoveFarPoints(theta, 3.0, -2.0);
  }
  if (_ReferenceSideFlag) PinEndDirections();
  // The marker is -1 if either condition holds, and 1 only if both are false.
  _LawUpdateMarker = _ReferenceSideFlag || anyPending ? -1 : 1;
  UpdateBlendProfile();
}

// Copies state 0 directions that lie near an end of the blend range into _EndDirections. For a
// range of [0, 1] the margin is 0.1, so p = 0.05 sets the start, 0.95 the end and 0.5 neither. If
// several qualify for one end, the last one stays.
void QelFrFBlendSweepShapeCx2::PinEndDirections() {
  const int side = _ReferenceSide;
  const double width = (_BlendRange[1] - _BlendRange[0]) / 10.0;
  const int count = _ImposedParameters[side].Size();
  for (int k = 0; k < count; ++k) {
    if (_ImposedStates[side].Data()[k] != 0) continue;
    const double p = _ImposedParameters[side].Data()[k];
    QelMathVector d = UnitOrX(QelMathVector(_ImposedDirections[side].Data() + 3 * k));
    Section section;
    EvalSection(p, -1, kApplyRequest, section.poles, section.tangents, section.normals);
    const QelMathVector tangent = section.Tangent(side);
    const QelMathVector leg = FirstLeg(side, section.poles);
    // With the tangent perpendicular to the leg, the product is negative when d points along the
    // leg, so d ends up pointing away from it. This is the opposite choice to EvalAngleSurLaShape.
    if (tangent.Cross(d).Dot(leg.Cross(tangent)) < 0.0) d = -d;
    if (p - width < _BlendRange[0]) _EndDirections[0] = d;
    if (p + width > _BlendRange[1]) _EndDirections[1] = d;
  }
}

void QelFrFBlendSweepShapeCx2::SmoothImposedDirections() {
  if (!_Coupling) QelVyrRaiseNull();
  if (GetVyrLevel() >= QelVyrVersionLevel_Blend_SweepShape) SetSectionOption(true);
  const double ends[2] = {_NbDomains > 0 ? _Domains[0].GetStart() : 0.0,
                          _NbDomains > 0 ? _Domains[_NbDomains - 1].GetEnd() : 1.0};
  for (int side = 0; side < 2; ++side) {
    if (!_TensionLaws[side]) continue;
    InsertLawPoints(_TensionLaws[side], 2, ends, _TensionEndValues[side], false);
    RemoveFarPoints(_TensionLaws[side], 2.0, -1.0);
  }
  if (GetVyrLevel() >= QelVyrVersionLevel_Blend_Smooth) {
    // SmoothingPass selects entries by this state, so it must be set before the loop. Below this
    // level the member keeps its earlier value.
    _SmoothingState = 2;
    for (int side = 0; side < 2; ++side) {
      // Sides with continuity above 4 get all their state 2 angles at once, before the passes look
      // at single borders.
      if (_Continuity[side] <= 4) continue;
      QelRawColldouble parameters;
      QelRawColldouble angles;
      CollectPendingAngles(side, 2, parameters, angles);
      if (parameters.IsEmpty()) continue;
      const QelFrFShapeConstraint* constraint = GetShapeConstraint(side);
      InsertLawPoints(constraint ? constraint->GetEditableAngularLawTheta() : nullptr,
                      parameters.Size(), parameters.Data(), angles.Data(), false);
      _LawUpdateMarker = -1;
    }
  }
  // Each pass consumes one imposed direction, so the passes end.
  while (SmoothingPass()) {
  }
  ResetSideLaws();
}

// Handles at most one imposed direction and returns false when none qualifies. It searches both
// sides for the largest jump, then inserts that angle into the side's law.
bool QelFrFBlendSweepShapeCx2::SmoothingPass() {
  struct Pick {
    int side = -1;
    int index = -1;
    double parameter = 0.0;
    double angle = 0.0;
  } pick;
  // The starting threshold is 0.1 degree in radians, about 0.00175; smaller jumps are left alone.
  double best = 0.1 * std::numbers::pi / 180.0;
  const int n = _NbSectionPointsOfShape;
  std::vector<double> jumps(n);
  const double scale = GetParameterScale();
  for (int side = 0; side < 2; ++side) {
    const int count = _ImposedParameters[side].Size();
    for (int k = 0; k < count; ++k) {
      if (_ImposedStates[side].Data()[k] != _SmoothingState) continue;
      const double p = _ImposedParameters[side].Data()[k];
      const QelMathVector d(_ImposedDirections[side].Data() + 3 * k);
      const int before = FindDomainAt(p - 0.001);
      const int after = FindDomainAt(p + 0.001);
      // Only a direction sitting on a border between two different domains goes on. This also
      // keeps -1 from being used as an index.
      if (before == -1 || after == -1 || before == after) continue;
      const int domains[2] = {before, after};
      EvalBorderJump(p, jumps.data(), domains);
      const double jump = jumps[side == 0 ? 1 : n - 2];
      if (jump <= best) continue;

      double angle = 0.0;
      int sign = 1;
      EvalAngleSurLaShape(-1, p, side, d, &angle, &sign);
      Section section;
      EvalSection(p, -1, kSmoothRequest, section.poles, section.tangents, section.normals);
      const double leg = FirstLeg(side, section.poles).Norm();
      const QelFrFShapeConstraint* constraint = GetShapeConstraint(side);
      const QelLaw* theta = constraint ? constraint->GetAngularLawTheta() : nullptr;
      const double delta = angle - (theta ? theta->Eval(p) : 0.0);
      const double lengthBefore = _Domains[before].GetLength();
      const double lengthAfter = _Domains[after].GetLength();
      // This is a signed length that the change of angle takes up beside the border. A leg of 10
      // and a delta of 0.2 give about 2.007.
      double h = 2.0 * leg * std::tan(0.5 * delta);
      // The direction d was not turned in place, so sign brings in the turn made by
      // EvalAngleSurLaShape.
      if (section.Tangent(side).Cross(section.Normal(side)).Dot(d) * sign < 0.0) h = -h;

      // If either side has continuity below 3, the change is accepted without a length test.
      bool accepted = _Continuity[0] < 3 || _Continuity[1] < 3;
      if (!accepted) {
        if (GetVyrLevel() < QelVyrVersionLevel_Blend_DirectionChoice) {
          accepted = std::max(lengthBefore, lengthAfter) * scale > std::abs(delta) * leg;
        } else {
          // One domain gains h and the other loses it, and both must stay positive. With lengths
          // 0.5 and 1, scale 3 and h = -2.007, the first gives 1.5 - 2.007, so the change is
          // refused, while the older test accepts it because 3 > 2.
          accepted = lengthBefore * scale + h > 0.0 && lengthAfter * scale - h > 0.0;
        }
      }
      if (!accepted) continue;
      pick = {side, k, p, angle};
      // Raised only after acceptance, so a refused larger jump does not hide a smaller acceptable
      // one. Equal jumps keep the first found.
      best = jump;
    }
  }
  if (pick.side < 0) return false;
  const QelFrFShapeConstraint* constraint = GetShapeConstraint(pick.side);
  InsertLawPoints(constraint ? constraint->GetEditableAngularLawTheta() : nullptr, 1,
                  &pick.parameter, &pick.angle, false);
  // The entry is marked even if the law is null or already has a point there; otherwise the next
  // pass could pick it again.
  _ImposedStates[pick.side].Data()[pick.index] = -1;
  _LawUpdateMarker = -1;
  return true;
}

void QelFrFBlendSweepShapeCx2::ResetSideLaws() {
  const double ends[2] = {_NbDomains > 0 ? _Domains[0].GetStart() : 0.0,
                          _NbDomains > 0 ? _Domains[_NbDomains - 1].GetEnd() : 1.0};
  for (int side = 0; side < 2; ++side) {
    if (!_SideLaws[side]) continue;
    const int atStart = _SideValueFlags[side][0];
    const int atEnd = _SideValueFlags[side][1];
    double values[2];
    // Two flagged ends give a ramp from 0 to 1. One flagged end gets 1 and the other 0, and
    // without flags both are 0. An end point already in the law keeps its value.
    if (atStart == 1 && atEnd == 1) {
      values[0] = 0.0;
      values[1] = 1.0;
    } else {
      values[0] = atStart == 1 ? 1.0 : 0.0;
      values[1] = atEnd == 1 ? 1.0 : 0.0;
    }
    InsertLawPoints(_SideLaws[side], 2, ends, values, false);
    RemoveFarPoints(_SideLaws[side], 2.0, -1.0);
  }
  UpdateBlendProfile();
}

}  // namespace galvorn
