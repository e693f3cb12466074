// The eight constructions of the circle profile. Each turns the frame plane, the guide points,
// the law values and the support normals at one w into a plane whose origin is the centre, a
// radius and two angles measured from the plane's first direction towards its second.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/circle_arc_2d.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/line_2d.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "sweep/input/implicit/circle_evaluation.h"

namespace galvorn {

namespace {

[[noreturn]] void RaiseAlignedPoints() {
  throw QelGeoOpInError("GeoOpInSweepAlignedPoints_ERR_3013", "QelGeometricOperators");
}

/// Sets both directions of a plane; they are orthonormalised.
void SetPlaneDirections(QelMathPlane& plane, const QelMathVector& first,
                        const QelMathVector& second) {
  plane.SetDirections(first, second);
}

}  // namespace

// ---- Case 1: the circle through three guides ----

bool QelFrFCircleProfileCx2::ConstructThroughThreeGuides(Evaluation& eval) {
  const QelMathPoint2D p1 = eval.To2D(_GuidePoints[0]);
  QelMathPoint2D p2 = eval.To2D(_GuidePoints[1]);
  const QelMathPoint2D p3 = eval.To2D(_GuidePoints[2]);
  const double turn = (p3 - p1).GetAngleTo(p2 - p1);
  if (!_SecondOrientation) {
    _SecondOrientation = std::make_unique<int>(turn < 0 ? -1 : 1);
    eval.firstEvaluation = true;
  }
  const int sigma = *_SecondOrientation;
  int attempts = 1;
  if (eval.level >= QelVyrVersionLevel_Sweep_Circle_AlignedPointsManagement &&
      !eval.firstEvaluation) {
    attempts = 3;
    if (sigma * turn < 0) eval.reversed = true;
  }

  QelMathCircleArc2D arc;
  bool built = false;
  bool mathInputSeen = false;
  std::unique_ptr<QelError> kept;
  for (int attempt = 1; attempt <= attempts && !built; ++attempt) {
    try {
      if (attempt >= 2) {
        // Push the middle point off the chord, in the sense of the first section's turn.
        eval.flatten = true;
        const double push = attempt == 2 ? 0.01 * eval.tol.resolution : eval.tol.resolution;
        const QelMathVector2D d = p3 - p1;
        const QelMathVector2D e = p2 - p1;
        if (e.Dot(d.Normalized()) >= 0 && e.Norm() <= d.Norm())
          p2 += QelMathVector2D(-d.GetY(), d.GetX()).Normalized() * (sigma * push);
      }
      if (eval.level >= QelVyrVersionLevel_Sweep_NoInternalThrow) {
        built = arc.Set(*eval.tol.arcTolerance, p1, p2, p3) == 0;
      } else {
        try {
          arc = QelMathCircleArc2D(p1, p2, p3);
          built = true;
        } catch (const QelError&) {
          built = false;
        }
      }
    } catch (const QelMathInputError&) {
      mathInputSeen = true;
    } catch (const QelError& error) {
      if (!kept) kept = error.Clone();
    }
  }
  if (!built) {
    if (eval.firstEvaluation) _SecondOrientation.reset();  // the next evaluation starts again
    eval.plane.reset();
    if (kept && !mathInputSeen) kept->Throw();
    RaiseAlignedPoints();
  }
  eval.R = arc.GetRadius();
  if (eval.R > eval.tol.infiniteRadius) {
    eval.plane.reset();
    RaiseAlignedPoints();
  }
  eval.plane->SetOrigin(eval.To3D(arc.GetCenter()));
  eval.arcStart = arc.GetStartAngle();
  eval.arcEnd = arc.GetEndAngle();
  eval.startAngle = eval.arcStart;
  eval.endAngle = eval.arcEnd;
  if (_Solution == 2) {
    eval.startAngle = 0.0;
    eval.endAngle = Qel2PI;
  }
  return true;
}

// ---- Case 2: two guides and a radius ----

namespace {

/// The direction of the middle point of an arc whose ends coincide: across the difference of the
/// guides' derivatives, towards the inside of the current domain.
std::optional<QelMathVector> CoincidentDirection(QelFrFMovingFrame& frame, QelFrFCoupling& coupling,
                                                 double w, const QelMathVector& normal,
                                                 double threshold) {
  const int domain = frame.GetCurrentDomainIndex();
  const QelMathInterval* limits = domain >= 0 ? frame.GetDomain(domain) : nullptr;
  if (!limits) return std::nullopt;
  const double sign =
      std::abs(w - limits->GetStart()) > std::abs(limits->GetEnd() - w) ? -1.0 : 1.0;
  double first[2][3] = {};
  double second[2][3] = {};
  QelFrFCCvParam position;
  for (int i = 0; i < 2; ++i)
    if (!coupling.EvalGuideWithDerivatives(w, i, position, first[i], nullptr)) return std::nullopt;
  const auto difference = [](const double(&values)[2][3]) {
    return QelMathVector(values[1][0] - values[0][0], values[1][1] - values[0][1],
                         values[1][2] - values[0][2]);
  };
  QelMathVector delta = difference(first) * sign;
  if (delta.SquareNorm() < threshold) {
    for (int i = 0; i < 2; ++i)
      if (!coupling.EvalGuideWithDerivatives(w, i, position, first[i], second[i]))
        return std::nullopt;
    delta = difference(second);
  }
  return normal.Cross(delta).Normalized();
}

}  // namespace

/// The chord between the two guide points of case 2, and what the solution makes of it.
struct QelFrFCircleProfileCx2::Chord {
  QelMathPoint P1, P2, M;  // M the middle
  QelMathVector D;         // P2 - P1
  double d = 0.0;          // its length
  QelMathVector N;         // the plane normal, negated for solutions 3 and 4
  bool coincident = false;
  bool full = false;   // solutions 5 and 6
  bool large = false;  // solutions 1 and 3 (and 5)
};

bool QelFrFCircleProfileCx2::ConstructTwoGuidesRadius(double w, Evaluation& eval) {
  Chord chord;
  chord.full = _Solution >= 5;
  const int solution = _Solution == 5 ? 3 : _Solution == 6 ? 4 : _Solution;
  const bool opposite = solution == 3 || solution == 4;
  chord.large = solution == 1 || solution == 3;
  chord.P1 = _GuidePoints[0];
  chord.P2 = _GuidePoints[1];
  const QelMathVector N0 = eval.plane->GetNormal();
  chord.N = opposite ? -N0 : N0;
  chord.D = chord.P2 - chord.P1;
  chord.d = chord.D.Norm();
  chord.M = chord.P1 + chord.D * 0.5;
  chord.coincident = chord.d < eval.tol.lengthTol;
  if (chord.d < eval.tol.resolution) SetDegraded();

  const double R = eval.R;
  const double quarter = chord.d * chord.d / 4;
  const double radiusTol = eval.level >= QelVyrVersionLevel_Sweep_XScaleStep23
                               ? eval.tol.a * eval.tol.b
                               : eval.tol.lengthTol;
  if (R * R < quarter - radiusTol) {
    eval.plane.reset();
    throw QelGeoOpInError("GeoOpInSweepInvalidRadius_ERR_3007", "QelGeometricOperators");
  }
  if (std::abs(R * R - quarter) <= radiusTol) {
    // The chord is a diameter: a half circle about its middle.
    eval.plane->SetOrigin(chord.M);
    if (eval.level < QelVyrVersionLevel_Sweep_Circle_SymmetricHalfCircle) {
      SetPlaneDirections(*eval.plane, -chord.D, chord.N.Cross(-chord.D));
      eval.startAngle = 0.0;
      eval.endAngle = QelPI;
    } else {
      SetPlaneDirections(*eval.plane, chord.D, N0.Cross(chord.D));
      eval.startAngle = opposite ? QelPI : 0.0;
      eval.endAngle = opposite ? Qel2PI : QelPI;
    }
  } else if (!ConstructArcOffChord(w, chord, eval)) {
    return false;
  }
  if (chord.full) {
    eval.startAngle = 0.0;
    eval.endAngle = Qel2PI;
  }
  return true;
}

bool QelFrFCircleProfileCx2::ConstructArcOffChord(double w, const Chord& chord, Evaluation& eval) {
  // t is the distance from the chord's middle (or from P1) to the arc's middle point.
  const double R = eval.R;
  double t = 0.0;
  bool symmetric = false;
  if (!chord.coincident) {
    const double h = std::sqrt(R * R - chord.d * chord.d / 4);
    t = chord.large ? std::abs(R) + h : std::abs(R) - h;
    symmetric =
        !chord.large && eval.level >= QelVyrVersionLevel_Sweep_SmallCirclePrecisionBySymmetry;
  } else if (chord.full) {
    t = -2 * std::abs(R);
  } else if (chord.large) {
    t = 2 * std::abs(R);
  } else {
    // The small arc between coincident ends is the point itself.
    eval.plane->SetOrigin(chord.P1);
    eval.R = 0.0;
    eval.startAngle = eval.endAngle = 0.0;
    return true;
  }

  QelMathVector B;
  if (!chord.coincident) {
    B = chord.N.Cross(chord.D).Normalized();
  } else {
    const double threshold = eval.level >= QelVyrVersionLevel_Sweep_XScaleStep20
                                 ? eval.tol.a * 0.001
                                 : eval.tol.resolution;
    std::optional<QelMathVector> across =
        CoincidentDirection(*_Frame, *_Coupling, w, chord.N, threshold);
    if (!across) {
      eval.plane.reset();
      return false;
    }
    B = *across;
  }
  QelMathPoint2D start = eval.To2D(chord.P1);
  QelMathPoint2D middle = eval.To2D((chord.coincident ? chord.P1 : chord.M) + B * t);
  QelMathPoint2D end = eval.To2D(chord.P2);
  if (symmetric) {
    // The large arc on the other side, whose complement is the small one, is better defined.
    start = eval.To2D(chord.P2);
    middle = eval.To2D(chord.M + B * (t - 2 * R));
    end = eval.To2D(chord.P1);
  }
  QelMathCircleArc2D arc;
  const bool built = arc.Set(*eval.tol.arcTolerance, start, middle, end) == 0;
  const bool accepted = (built && std::abs(arc.GetRadius() - std::abs(R)) < eval.tol.resolution) ||
                        (chord.d < eval.tol.resolution && (_Solution == 2 || _Solution == 4));
  if (!accepted) {
    eval.plane.reset();
    return false;
  }
  eval.startAngle = symmetric ? arc.GetEndAngle() : arc.GetStartAngle();
  eval.endAngle = symmetric ? arc.GetStartAngle() + Qel2PI : arc.GetEndAngle();
  eval.plane->SetOrigin(eval.To3D(arc.GetCenter()));
  return true;
}

// ---- Cases 3, 4 and 5: a centre on the first curve ----

bool QelFrFCircleProfileCx2::ConstructCentreAngles(Evaluation& eval) {
  const QelMathPoint& P1 = _GuidePoints[0];
  QelMathVector N = eval.plane->GetNormal();
  if (_Solution == 2) N = -N;
  const QelMathVector D = _GuidePoints[1] - P1;
  if (!_Radius) eval.R = D.Norm();
  eval.plane->SetOrigin(P1);
  SetPlaneDirections(*eval.plane, D, N.Cross(D));
  eval.startAngle = eval.phi;
  eval.endAngle = eval.theta;
  return true;
}

bool QelFrFCircleProfileCx2::ConstructCentreRadius(Evaluation& eval) {
  eval.plane->SetOrigin(_GuidePoints[0]);
  if (_RefElements[0]) {
    const QelMathVector N = eval.plane->GetNormal();
    const QelMathVector U = _SupportNormals[0].Cross(N);
    SetPlaneDirections(*eval.plane, U, N.Cross(U));
  }
  eval.startAngle = 0.0;
  eval.endAngle = Qel2PI;
  return true;
}

bool QelFrFCircleProfileCx2::ConstructCentreRadiusAngles(Evaluation& eval) {
  eval.plane->SetOrigin(_GuidePoints[0]);
  QelMathVector N = eval.plane->GetNormal();
  QelMathVector U = _SupportNormals[0];
  if (_Solution == 3 || _Solution == 4) N = -N;
  if (_Solution == 2 || _Solution == 4) U = -U;
  SetPlaneDirections(*eval.plane, U, N.Cross(U));
  eval.startAngle = eval.phi;
  eval.endAngle = eval.theta;
  return true;
}

// ---- Cases 6 and 7: tangent to the support ----

bool QelFrFCircleProfileCx2::ConstructTwoGuidesTangent(Evaluation& eval) {
  const int tangency = _ConstraintInUse == 2 ? 1 : 0;
  const QelMathPoint& Pa = _GuidePoints[tangency];
  const QelMathPoint& Pb = _GuidePoints[1 - tangency];
  const QelMathVector N = eval.plane->GetNormal();
  QelMathVector D = Pb - Pa;
  QelMathVector V = N.Cross(D);
  D.NormalizeOrZero();
  V.NormalizeOrZero();
  eval.plane->SetOrigin(Pa + (Pb - Pa) * 0.5);
  eval.plane->SetRawDirections(D, V);

  // The centre lies on the normal to the circle's tangent at Pa and on the bisector of Pa Pb.
  const QelMathVector T = _SupportNormals[tangency].Cross(N);
  const QelMathPoint2D pa = eval.To2D(Pa);
  const QelMathLine2D normalLine(pa, QelMathVector2D(-T.Dot(V), T.Dot(D)));
  const QelMathLine2D bisector(QelMathPoint2D(0, 0), QelMathVector2D(0, 1));
  double t = 0.0, tOther = 0.0;
  if (normalLine.Intersect(bisector, t, tOther) != QelMathLine2D::kOnePoint) {
    eval.plane.reset();
    return false;
  }
  const QelMathPoint2D c = normalLine.EvalPoint(t);
  eval.R = (pa - c).Norm();
  const QelMathPoint2D pb = eval.To2D(Pb);
  eval.plane->SetOrigin(eval.To3D(c));
  const QelMathPoint2D origin(0, 0);
  const QelMathPoint2D top(0, _Solution == 1 ? eval.R : -eval.R);
  QelMathCircleArc2D arc;
  if (arc.Set(*eval.tol.arcTolerance, origin + (pa - c), top, origin + (pb - c)) != 0) {
    eval.plane.reset();
    return false;
  }
  eval.startAngle = arc.GetStartAngle();
  eval.endAngle = arc.GetEndAngle();
  return true;
}

bool QelFrFCircleProfileCx2::ConstructOneGuideRadius(Evaluation& eval) {
  const QelMathVector N = eval.plane->GetNormal();
  const double side = _Solution == 1 ? 1.0 : -1.0;
  const QelMathVector T = _SupportNormals[0].Cross(N);
  QelMathVector V = T * side;
  QelMathVector U = T.Cross(N) * side;
  if (eval.level >= QelVyrVersionLevel_Sweep_Circle_ReferenceSurfaceAndSpineCaseV1) {
    U.NormalizeOrZero();
    V.NormalizeOrZero();
  }
  eval.plane->SetRawDirections(U, V);
  eval.plane->SetOrigin(_GuidePoints[0] - U * eval.R);  // the circle meets P1 at angle 0
  eval.startAngle = _Phi ? eval.phi : 0.0;
  eval.endAngle = _Theta ? eval.theta : Qel2PI;
  return true;
}

// ---- Case 8: a centre offset from the curve ----

namespace {

/// The derivatives of the unit directions U = (n x N) / |n x N| and V = N x U, for the support
/// normal n of derivative dn and the frame's unit normal N = U_f x V_f, from the derivatives of
/// the frame's directions.
void UnitOffsetDirectionDerivatives(const QelMathVector& n, const QelMathVector& dn,
                                    const QelMathAxis& axis, const QelMathAxis& derivative,
                                    QelMathVector& dU, QelMathVector& dV) {
  const QelMathVector Uf = axis.GetFirstDirection(), Vf = axis.GetSecondDirection();
  const QelMathVector N = Uf.Cross(Vf);
  const QelMathVector dN =
      derivative.GetFirstDirection().Cross(Vf) + Uf.Cross(derivative.GetSecondDirection());
  const QelMathVector u = n.Cross(N), du = dn.Cross(N) + n.Cross(dN);
  const double length = u.Norm();
  if (length == 0.0) {
    dU = dV = QelMathVector();
    return;
  }
  const QelMathVector U = u / length;
  dU = (du - U * U.Dot(du)) / length;
  dV = dN.Cross(U) + N.Cross(dU);
}

}  // namespace

/// The centre C = P + R2 (sin phi U + cos phi V) at w and its derivative dC/dw, with the offset's
/// unit direction E. False where the offset has no direction across the support normal, or the
/// frame no derivatives.
bool QelFrFCircleProfileCx2::OffsetCentreAndPath(double w, const Evaluation& eval,
                                                 OffsetPath& path) {
  const QelMathPoint& P = _GuidePoints[0];
  QelMathVector U = eval.plane->GetFirstDirection();
  QelMathVector V = eval.plane->GetSecondDirection();
  // From that level the directions across a reference plane have unit length, and the path of C
  // turns with them rather than with the frame's directions; from the next, also as the support's
  // normal turns along the centre curve.
  const bool unit =
      _RefElements[0] && eval.level >= QelVyrVersionLevel_Sweep_Circle_OffsetCentreUnitDirections;
  const bool turning =
      unit && eval.level >= QelVyrVersionLevel_Sweep_Circle_OffsetCentreTurningNormal;
  if (_RefElements[0]) {
    const QelMathVector N = eval.plane->GetNormal();
    U = _SupportNormals[0].Cross(N);
    // n x N is as long as the sine of the angle between the normal and the spine. A normal along
    // the spine leaves no direction across it to offset the centre in.
    const double sine = unit ? U.NormalizeOrZero() : U.Norm();
    if (turning && sine <= eval.tol.angleTol) return false;
    V = N.Cross(U);
  }
  const double s = std::sin(eval.phi);
  const double c = std::cos(eval.phi);
  path.centre = P + (U * s + V * c) * eval.R2;

  QelMathAxis axis, derivative;
  if (!_Frame->GetAxisSystemDerivatives(w, axis, &derivative, nullptr)) return false;
  QelMathVector dU = derivative.GetFirstDirection();
  QelMathVector dV = derivative.GetSecondDirection();
  if (unit) {
    const QelMathVector dn =
        turning ? SupportNormalDerivative(w, eval.dPdw) : QelMathVector(0, 0, 0);
    UnitOffsetDirectionDerivatives(_SupportNormals[0], dn, axis, derivative, dU, dV);
  }
  const double alongU = s * eval.dR2 + eval.R2 * c * eval.dphi;
  const double alongV = c * eval.dR2 - eval.R2 * s * eval.dphi;
  path.dC = eval.dPdw + U * alongU + V * alongV + dU * (eval.R2 * s) + dV * (eval.R2 * c);
  // The terms' own sizes: a sum that cancels below their rounding has no direction.
  path.noise = eval.tol.angleTol * (eval.dPdw.Norm() + (U * alongU).Norm() + (V * alongV).Norm() +
                                    (dU * (eval.R2 * s)).Norm() + (dV * (eval.R2 * c)).Norm());
  path.E = (V * c + U * s).Normalized();
  return true;
}

/// The circle about C = P + R2 (sin phi U + cos phi V), in the plane normal to the path of C.
/// From the level where it is followed between stations, a path of C that stops, or turned back
/// since the last station that held, allows no section: the plane normal to it turns over there.
bool QelFrFCircleProfileCx2::ConstructOffsetCentre(double w, Evaluation& eval) {
  OffsetPath path;
  if (!OffsetCentreAndPath(w, eval, path)) {
    eval.plane.reset();
    return false;
  }
  if (eval.level >= QelVyrVersionLevel_Sweep_Circle_OffsetPathValidBetweenStations &&
      (path.dC.Norm() <= path.noise || !PathHoldsSinceLastStation(w, eval, path))) {
    eval.plane.reset();
    return false;
  }
  const QelMathVector A = path.dC.Cross(path.E).Normalized();
  const QelMathVector B = A.Cross(path.dC).Normalized();
  // The circle lies in the plane normal to the path of its centre.
  eval.plane->SetOrigin(path.centre);
  eval.plane->SetRawDirections(B, A);
  eval.startAngle = 0.0;
  eval.endAngle = Qel2PI;
  return true;
}

}  // namespace galvorn
