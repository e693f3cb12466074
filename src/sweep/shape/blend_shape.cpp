/*
 * Computes the poles of one blend section between two guide curves at a parameter t. The coupling
 * places the guides, which gives the end poles, the chord and the guide tangents. Sides that ask
 * for tangency then get a departure direction on their support, and a shared leg length sets the
 * pole next to the end. A side with curvature continuity gets one more pole from the support's
 * normal curvature. The steps pass their results on in one SectionWork and must run in that order;
 * the last tangents and normals stay in _EvalRecord.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/shape/blend_shapes.h"

namespace galvorn {

namespace {

/// A vector shorter than `threshold` becomes (1, 0, 0); any other is made unit.
QelMathVector UnitOrX(const QelMathVector& v, double threshold) {
  const double norm = v.Norm();
  if (norm < threshold || norm == 0.0) return QelMathVector(1, 0, 0);
  return v / norm;
}

double AngleBetween(const QelMathVector& a, const QelMathVector& b) {
  // Both vectors must be unit. Rounding can bring their dot product just over 1, where acos would
  // give NaN.
  return std::acos(std::clamp(a.Dot(b), -1.0, 1.0));
}

template <class Triple>
void WriteVector(const Triple& v, double* out) {
  out[0] = v.GetX();
  out[1] = v.GetY();
  out[2] = v.GetZ();
}

}  // namespace

/// What one section computation carries from step to step; side 0 is the first guide.
struct QelFrFBlendShapeCx2::SectionWork {
  double nullVector = 0.0;  // below it a vector has no direction
  double smallValue = 0.0;
  QelFrFCCvParam positions[2];
  QelMathPoint ends[2];
  QelMathVector chord;
  double chordLength = 0.0;
  QelMathVector tangents[2];
  QelMathVector across;  // the mean guide direction across the chord
  bool tangentSide[2] = {false, false};
  QelMathVector departures[2];
  QelMathVector curvatureNormals[2];  // the chain's normals: times its κ, the curvature vector
  QelMathVector normals[2];           // the supports' own normals
  // At a cut where a support is only tangent-continuous, a place on each curve inside the current
  // domain: the side from which the supports' curvature is read there. Unset elsewhere.
  bool atKnotCut = false;
  QelFrFCCvParam insides[2];
};

QelFrFBlendShapeCx2::QelFrFBlendShapeCx2(const QelFrFObject* owner, QelFrFCoupling* coupling,
                                         QelFrFShapeConstraint** constraints, int count)
    : QelFrFGeneralBlextShapeCx2(owner, coupling, constraints, count) {}

QelFrFBlendShapeCx2::~QelFrFBlendShapeCx2() {
  if (_BlendFrame) Remove(_BlendFrame);
}

QelFrFMovingFrame* QelFrFBlendShapeCx2::GetMovingFrame() {
  if (_BlendFrame) return _BlendFrame;
  QelFrFObject model(GetFactory(1), nullptr);
  _BlendFrame =
      CreateExtrapolShapeMovingFrame(model, _NbGuideCurves > 0 ? _GuideCurves[0] : nullptr);
  if (_BlendFrame) _BlendFrame->SetShape(this, 0);
  return _BlendFrame;
}

bool QelFrFBlendShapeCx2::GetPointTypes(int*& types, int& count) {
  count = _NbSectionPointsOfShape;
  types = new int[std::max(count, 1)];
  std::copy(_PointKinds, _PointKinds + std::min(count, 7), types);
  return true;
}

void QelFrFBlendShapeCx2::SetSideValue(int side, int end, double value) {
  // Sides and ends count from 1 here and are stored from 0. A number out of range changes nothing.
  if (side < 1 || side > 2 || end < 1 || end > 2) return QelVyrnull();
  QelRequireFinite(value, "SideValue", QelInputErrorClass::kOperator);
  _SideValues[side - 1][end - 1] = value;
  if (GetVyrLevel() >= QelVyrVersionLevel_Blend_G0OnG2Point) _SideValueFlags[side - 1][end - 1] = 1;
}

// With two sides EvalPoints takes its poles from EvalBlendPoints and does not come here. With
// another count EvalOneSided can call this override, which prints its message and raises.
void QelFrFBlendShapeCx2::ComputeData(double, const QelFrFCCvParam*, QelMathPoint*, QelSurface**,
                                      QelSurParam*, QelMathDirection**, double&) {
  QelVyrOutput::GetOut() << " QelFrFBlendShapeCx2::ComputeData Methode a ne plus appeler " << '\n';
  QelVyrRaiseNull();
}

// Gives the place on both guides at t. For coupling type 4, near the ends of 0 to 1 or with a
// domain named by the caller, each guide is held on the curve that the domain tables list;
// otherwise the coupling chooses the curve. A domain of -1 means that it is found from t.
void QelFrFBlendShapeCx2::GetGuideParameters(double t, int domain, QelFrFCCvParam positions[2],
                                             int* domainOut) {
  if (!_Coupling) QelVyrRaiseNull();
  int type = 0;
  _Coupling->GetCouplingType(type);
  constexpr int kImposedPoints = 4;
  if (type != kImposedPoints || _DomainsFromCoupling || IsCutAtSupportKnots() ||
      (t > 0.1 && t < 0.9 && domain == -1)) {
    _Coupling->GetCcvParamsOnAllGuides(t, positions);
    if (domainOut) *domainOut = -1;
    return;
  }
  const int count = _NbDomains;
  int k = domain;
  double reference = 0.0;
  if (k == -1) {
    for (int d = 0; d < count; ++d) {
      const QelMathInterval& interval = _Domains[d];
      const bool last = d == count - 1;
      // A domain owns its start but not its end; the last one also takes what lies beyond, the
      // first what lies before. With domains 0 to 0.5 and 0.5 to 1, both t = 0.5 and t = 1 give
      // domain 1.
      if ((t > interval.GetStart() && t < interval.GetEnd()) || t == interval.GetStart() ||
          (last && t >= interval.GetEnd()) || (d == 0 && t < interval.GetStart())) {
        k = d;
        break;
      }
    }
    if (k == -1) QelVyrRaiseNull();
    reference = _Domains[k].GetStart();
  } else {
    if (k < 0 || k >= count) QelVyrRaiseNull();
    reference = _Domains[k].GetMiddle();
  }
  if (domainOut) *domainOut = k;
  // A domain found from t is split at its start, so only t at or before the start takes the first
  // curve. A named domain is split at its middle: for 0 to 0.5, t = 0.1 takes the first curve and
  // t = 0.5 the last.
  const int* table = reference < t ? _DomainLastIndices : _DomainFirstIndices;
  if (!table) QelVyrRaiseNull();
  // The tables hold all domains of guide 0, then all of guide 1: with 3 domains, domain 1 reads
  // entries 1 and 4.
  const int curves[2] = {table[k], table[count + k]};
  QelCrvParam onCurves[2];
  _Coupling->GetCrvParamsOnAllGuidesInRange(t, curves, onCurves);
  for (int g = 0; g < 2; ++g) {
    positions[g].SetCurveIndex(curves[g]);
    positions[g].SetCrvParam(onCurves[g]);
  }
}

// ---- The section poles ----

void QelFrFBlendShapeCx2::EvalBlendPoints(double t, double* poles, double* tangents,
                                          double* normals) {
  // The record of the last evaluation keeps the support normals also for a caller that does not
  // ask for them.
  double ownNormals[6];
  if (!normals) normals = ownNormals;
  SectionWork work;
  const QelTolerance& tolerance = GetFactory(1) && GetFactory(1)->GetTolerance()
                                      ? *GetFactory(1)->GetTolerance()
                                      : QelGetDefaultTolerance();
  work.nullVector = tolerance.GetZeroRatio();
  work.smallValue = tolerance.GetNoiseRatio();
  if (normals) std::fill(normals, normals + 6, 0.0);

  ComputeSectionFrame(t, work);
  const int n = _NbSectionPointsOfShape;
  WriteVector(work.ends[0], poles);
  WriteVector(work.ends[1], poles + 3 * (n - 1));
  // The tangents go out with the length of the guide derivative; only the copies in work are made
  // unit afterwards.
  WriteVector(work.tangents[0], tangents);
  WriteVector(work.tangents[1], tangents + 3);

  if (_NbTangentSides > 0) {
    const double scale = tolerance.GetScale();
    for (QelMathVector& tangent : work.tangents) tangent = UnitOrX(tangent, work.nullVector);
    const QelMathVector mean =
        UnitOrX(0.5 * (work.tangents[0] + work.tangents[1]), work.nullVector);
    // The double product is the part of the mean direction square to the chord, times the squared
    // chord length. Chord (2, 0, 0) and mean (0.6, 0.8, 0) give (0, 3.2, 0), which is made unit
    // below.
    const QelMathVector across = work.chord.Cross(mean).Cross(work.chord);
    // The vector grows with the square of the chord, so from this level on the zero threshold
    // grows with the square of the scale.
    const double threshold = GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep23
                                 ? work.nullVector * scale * scale
                                 : work.nullVector;
    work.across = UnitOrX(across, threshold);
    ComputeDepartures(t, work);
    if (normals) {
      WriteVector(work.normals[0], normals);
      WriteVector(work.normals[1], normals + 3);
    }
    if (!GetDomain(_CurrentDomain)) QelVyrRaiseNull();
    PlaceSidePoles(t, work, poles);
  }
  std::copy(tangents, tangents + 6, _EvalRecord);
  std::copy(normals, normals + 6, _EvalRecord + 6);
}

void QelFrFBlendShapeCx2::ComputeSectionFrame(double t, SectionWork& work) {
  if (_NbGuideCurves < 2) QelVyrRaiseNull();
  GetGuideParameters(t, -1, work.positions);
  for (int side = 0; side < 2; ++side) {
    const QelFrFCompositeCurve* guide = _GuideCurves[side];
    // The tangent first: a support keeps the partials of its last place, and the point is among
    // them.
    work.tangents[side] = guide->EvalFirstDerivative(work.positions[side]);
    guide->EvalPoint(work.positions[side], work.ends[side]);
    const QelFrFShapeConstraint* constraint = GetShapeConstraint(side);
    if (constraint && constraint->GetCurveOrientation() < 0) {
      work.tangents[side] = -work.tangents[side];
    }
    work.tangentSide[side] = QelFrFShapeConstraint::FrFContinuityLevel(
                                 static_cast<FrFContinuityMode>(_Continuity[side])) >= 1;
  }
  work.chord = work.ends[1] - work.ends[0];
  work.chordLength = work.chord.Norm();
  if (IsSupportKnotCut(t)) FindDomainSide(work);
}

/// At a cut where a support is only tangent-continuous across its curve, the current domain's
/// sections take that support's curvature from the domain's own side, which the guide positions
/// at the middle of the domain tell.
void QelFrFBlendShapeCx2::FindDomainSide(SectionWork& work) {
  const QelMathInterval* domain = GetDomain(_CurrentDomain);
  if (!domain) return;
  GetGuideParameters(domain->GetMiddle(), _CurrentDomain, work.insides);
  work.atKnotCut = true;
}

void QelFrFBlendShapeCx2::ComputeDepartures(double t, SectionWork& work) {
  for (int side = 0; side < 2; ++side) {
    if (!work.tangentSide[side]) continue;
    const QelFrFShapeConstraint* constraint = GetShapeConstraint(side);
    if (!constraint) QelVyrRaiseNull();
    const QelLaw* thetaLaw = constraint->GetAngularLawTheta();
    const double theta = thetaLaw ? thetaLaw->Eval(t) : 0.0;
    const QelFrFCompositeCurve* guide = _GuideCurves[side];
    const QelFrFCCvParam& position = work.positions[side];
    const int q = guide->GetSupportSide(position.GetCurveIndex()) < 0 ? -1 : 1;
    // The chain's normal carries q; B, σ and the departure are built on the support's own.
    QelMathVector chainNormal(1, 0, 0);
    guide->EvalNormal(position, chainNormal);
    const QelMathVector normal = q * chainNormal;
    work.normals[side] = normal;

    const int o = constraint->GetCurveOrientation() < 0 ? -1 : 1;
    const int s = constraint->GetSupportOrientation() < 0 ? -1 : 1;
    QelMathVector b = work.across.Cross(normal);
    // The tangent may have been reversed by the curve orientation; the factor o takes that out, so
    // the side of the border depends on the guide's own direction and on s. With guide and across
    // both (0, 1, 0) and normal (0, 0, 1), s = 1 leads to (1, 0, 0) and s = -1 to (-1, 0, 0).
    const int sigma = work.tangents[side].Cross(normal).Dot(b) * o >= 0.0 ? s : -s;
    b = UnitOrX(sigma * b, work.nullVector);
    // Unless the fallback to (1, 0, 0) applies, b and c both lie in the support's tangent plane,
    // so theta turns the departure about the normal and keeps it tangent.
    const QelMathVector c = UnitOrX(normal.Cross(b), work.nullVector);
    work.departures[side] = std::cos(theta) * b + std::sin(theta) * c;
    // This is the chain's normal again. The guide's curvature is signed against it, so their
    // product is the same whichever side of the support the chain uses.
    work.curvatureNormals[side] = q < 0 ? -normal : normal;
    // Near a cut where the side's support is only tangent-continuous, the section turns to leave
    // the border at right angles: there the normal curvature of a direction along the border
    // jumps with the border's own curvature, and one section at the cut meets both patches only
    // in the direction across, whose curvature jumps the least.
    const double turn = TurnTowardsKnotCut(t, side);
    if (turn > 0.0) {
      QelMathVector square = normal.Cross(work.tangents[side]);
      square = UnitOrX(square.Dot(work.departures[side]) < 0.0 ? -square : square, work.nullVector);
      const QelMathVector towards =
          KnotCutDeparture(t, side, work.positions[side], work.tangents[side], square);
      work.departures[side] =
          UnitOrX((1.0 - turn) * work.departures[side] + turn * towards, work.nullVector);
    }
  }
}

double QelFrFBlendShapeCx2::ComputeLegLength(const SectionWork& work) const {
  const int n = _NbSectionPointsOfShape;
  const double d = work.chordLength;
  const QelMathVector unitChord = d > 0.0 ? work.chord / d : work.chord;
  if (work.tangentSide[0] && work.tangentSide[1]) {
    const double alpha0 = AngleBetween(work.departures[0], unitChord);
    const double alpha1 = AngleBetween(work.departures[1], -unitChord);
    // tau is 1 when both departures bend to the same side of the chord and -1 for an S shape,
    // where the angles offset each other: 60 degrees at both ends give phi = 60 or phi = 0.
    const double tau =
        work.departures[0].Cross(work.chord).Dot(work.departures[1].Cross(work.chord)) > 0.0 ? 1.0
                                                                                             : -1.0;
    const double phi = 0.5 * (tau * alpha1 + alpha0);
    double length = 0.0;
    switch (_TangentLengthMode) {
      case 0:
        // For d = 3 and n = 4, phi = 0 gives a leg of 1, which spaces the poles evenly along the
        // chord; phi = 90 degrees gives a leg of 2.
        length = 2.0 * d / (1.0 + std::cos(phi));
        break;
      case 1: {
        const double sine = std::sin(phi);
        const double cosine = std::cos(phi);
        length = (2.0 * sine * sine + cosine * cosine) * d;
        break;
      }
      case 2:
      case 3:
        length = d;
        break;
      default:
        // Other modes give a leg of 0, which puts the tangent poles on the end points.
        length = 0.0;
    }
    return length / (n - 1);
  }
  if (work.tangentSide[0] || work.tangentSide[1]) {
    const double gamma = std::clamp(work.tangentSide[0] ? work.departures[0].Dot(unitChord)
                                                        : -work.departures[1].Dot(unitChord),
                                    0.0, 1.0);
    if (gamma < work.smallValue) return d;
    // The leg advances d / (n - 1) along the chord but is capped at the chord's length. For d = 10
    // and n = 3, gamma = 0.8 gives 6.25, while 0.4 would give 12.5 and is cut to 10.
    return std::min(d / ((n - 1) * gamma), d);
  }
  return 0.0;
}

// Fills the inner poles from each end inwards: with n = 6 and curvature continuity on both sides,
// side 0 writes poles 1 and 2, side 1 writes 4 and 3.
void QelFrFBlendShapeCx2::PlaceSidePoles(double t, const SectionWork& work, double* poles) const {
  const int n = _NbSectionPointsOfShape;
  const double length = ComputeLegLength(work);
  const double r = _KnotSpacing[1] / _KnotSpacing[0];
  for (int side = 0; side < 2; ++side) {
    if (!work.tangentSide[side]) continue;
    const QelFrFShapeConstraint* constraint = _Constraints[side];
    const QelLaw* tension = constraint->GetTensionLawDsDu();
    if (!tension) QelVyrRaiseNull();
    const double w = tension->Eval(t);
    const int b = side == 0 ? 0 : n - 1;
    const int step = side == 0 ? 1 : -1;
    const QelMathVector& departure = work.departures[side];
    const QelMathPoint end = work.ends[side];
    const QelMathPoint tangentPole = end + w * length * departure;
    WriteVector(tangentPole, poles + 3 * (b + step));
    if (QelFrFShapeConstraint::FrFContinuityLevel(
            static_cast<FrFContinuityMode>(_Continuity[side])) < 2) {
      continue;
    }
    double kappa = 0.0;
    QelMathDirection direction = QelMathDirection::FromRaw(departure);
    const QelFrFCCvParam& position = work.positions[side];
    const QelFrFCCvParam& inside = work.insides[side];
    // The inside parameter belongs to one curve of the guide, so it can tell the side only when
    // both places lie on that curve.
    if (work.atKnotCut && inside.GetCurveIndex() == position.GetCurveIndex()) {
      _GuideCurves[side]->EvalNormalCurvatureFromSide(position, inside.GetCrvParam(), &direction,
                                                      kappa);
    } else {
      _GuideCurves[side]->EvalNormalCurvature(position, &direction, kappa);
    }
    // The height that gives the section the curvature kappa at its end for a leg of w * length.
    // For n = 6, r = 1, kappa = 0.1 and a leg of 2 it is 5 * 0.1 * 4 / 4 = 0.5. Curvature
    // continuity on a side makes n at least 4, so n - 2 is not 0.
    const double height = (n - 1) * r * kappa * length * length * w * w / (n - 2);
    const QelMathPoint curvaturePole =
        tangentPole + w * length * r * departure + height * work.curvatureNormals[side];
    WriteVector(curvaturePole, poles + 3 * (b + 2 * step));
  }
}

}  // namespace galvorn
