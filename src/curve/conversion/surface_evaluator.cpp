/*
 * Evaluates a surface swept by a profile curve whose frame travels along a guide or follows three
 * moving points, giving the point, both first derivatives and the mixed one. The setters choose
 * the source of the frame, Initialize fixes the reference frame and origin at the start parameter
 * unless they were given, and Eval then composes the two. Eval caches one half of its work for u
 * and another for v, so a walk along one parameter recomputes only that half. A parameter map must
 * be set after the guide or three-point function, because setting either switches it off.
 */
#include "galvorn/curve/conversion/surface_evaluator.h"

#include <cmath>
#include <memory>

#include "galvorn/curve/conversion/parameter_mapping.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/matrix_2x2.h"
#include "galvorn/platform/math/matrix_3x3.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {

namespace {

constexpr double kNotEvaluated = -7.7e77;

/// The unit vector of v; a null vector gives (1, 0, 0).
QelMathVector UnitOrX(const QelMathVector& v) {
  const double norm = v.Norm();
  return norm > 0 ? v * (1 / norm) : QelMathVector(1, 0, 0);
}

QelMathVector VectorAt(const double* coordinates) {
  return {coordinates[0], coordinates[1], coordinates[2]};
}

/// The three coordinates, refused with 0x20008 when one is no number.
QelMathVector FiniteVectorAt(const double* coordinates, const char* what) {
  const QelMathVector vector = VectorAt(coordinates);
  QelRequireFinite(vector, what, QelInputErrorClass::kOperator);
  return vector;
}

/// S(u, v) = C(u) + M(u) (P(v) - O). The frame at u is [X Y Z]; M(u) = [X Y Z] F0^T turns the
/// initial frame into it, and W is its angular velocity, so that d(M a)/du = W x (M a).
class QelEvalCrvSurfCx2 : public QelEvalSurfPtAndDeriv {
 public:
  explicit QelEvalCrvSurfCx2(const QelCurve* profile) : _Profile(profile) {
    if (profile) _ProfileParam = profile->CreateParam(0);
  }

  using QelEvalCrvSurf::Eval;
  int Eval(double u, double v, QelMathPoint& point, QelMathVector& du, QelMathVector& dv,
           QelMathVector& duv) override;
  int SetGuide(const QelCurve* guide, const double* direction) override;
  void SetThreePointFunction(QelFrFThreePointFunction* function) override {
    if (!function) QelVyrRaiseNull();
    _ThreePoints = function;
    _UseMap = 0;
    Forget();
  }
  // Clearing _Valid makes the next Initialize derive frame and origin afresh at u0; the cache is
  // left to Initialize, which calls Forget.
  void SetStartParameter(double u0) override {
    QelRequireFinite(u0, "u0", QelInputErrorClass::kOperator);
    _StartParameter = u0;
    _Valid = 0;
  }
  void SetInitialFrame(const double* origin, const QelMath3x3Matrix& frame) override {
    FiniteVectorAt(origin, "origin");
    for (int column = 0; column < 3; ++column) {
      QelRequireFinite(frame.GetColumn(column), "frame", QelInputErrorClass::kOperator);
    }
    _Origin = QelMathPoint(origin[0], origin[1], origin[2]);
    // The transpose stands in for the inverse, which holds only for orthonormal columns; the
    // checks above cover finiteness alone, so the caller has to supply such a frame.
    _InitialTransposed = frame.Transposed();
    _Mode = kGuide;
    _Valid = 1;
    Forget();
  }
  void SetInitialFrame(const double* p1, const double* p2, const double* p3) override;
  void SetParameterMap(QelMapParamCrvCrv* map) override;
  int Initialize() override;
  void GetKnotVectorU(QelKnotVector& knots) const override { KnotsOf(_Guide, knots); }
  void GetKnotVectorV(QelKnotVector& knots) const override { KnotsOf(_Profile, knots); }

 private:
  enum Mode { kNone = 0, kGuide = 1, kThreePoints = 2 };

  /// A frame, origin, guide or map that changes makes the cached evaluation stale.
  void Forget() { _CachedU = _CachedV = kNotEvaluated; }

  static void KnotsOf(const QelCurve* curve, QelKnotVector& knots);
  bool GuideFrame(double u, bool withVelocity);
  bool TriangleFrame(const QelMathVector& v1, const QelMathVector& v2);
  bool ThreePointFrame(double u);

  QelMathPoint _Position;             ///< C(u)
  QelMathPoint _ProfilePoint;         ///< P(v)
  QelMathPoint _Origin;               ///< O
  QelMathVector _Velocity;            ///< C'(u)
  QelMathVector _ProfileTangent;      ///< P'(v)
  QelMathVector _Acceleration;        ///< C''(u), with a guide
  QelMathVector _Relative;            ///< P(v) - O
  QelMathVector _AngularVelocity;     ///< W
  QelMathVector _Edge1, _Edge2;       ///< second and third point minus the first
  QelMathVector _Direction{1, 0, 0};  ///< D, with a guide
  QelMathVector _X{1, 0, 0}, _Y{1, 0, 0}, _Z{1, 0, 0};
  // The curves, the map and the three-point function are held as plain pointers and read again in
  // later calls, so they must outlive the evaluator.
  const QelCurve* _Guide = nullptr;
  const QelCurve* _Profile;
  const QelCurve* _MappedCurve = nullptr;
  int _Mode = kNone;
  int _UseMap = 0;
  int _Valid = 0;
  double _CachedU = kNotEvaluated;
  double _CachedV = kNotEvaluated;
  double _StartParameter = 0;
  double _Points[9] = {};
  QelCrvParam _GuideParam, _ProfileParam, _MappedParam;
  QelMapParamCrvCrv* _Map = nullptr;
  QelMath3x3Matrix _InitialTransposed;  ///< F0^T
  QelMath3x3Matrix _Rotation;           ///< M(u)
  QelFrFThreePointFunction* _ThreePoints = nullptr;
};

int QelEvalCrvSurfCx2::SetGuide(const QelCurve* guide, const double* direction) {
  if (!guide) QelVyrRaiseNull();
  const QelMathVector given = FiniteVectorAt(direction, "direction");
  _Guide = guide;
  _GuideParam = guide->CreateParam(0);
  _Map = nullptr;
  _MappedCurve = nullptr;
  _UseMap = 0;
  _Mode = kGuide;
  // Its length does not matter: GuideFrame normalises D x T, and D stands in both numerator and
  // denominator of lambda.
  _Direction = given;
  Forget();
  return 0;
}

void QelEvalCrvSurfCx2::SetInitialFrame(const double* p1, const double* p2, const double* p3) {
  const QelMathVector first = FiniteVectorAt(p1, "p1");
  const QelMathVector v1 = FiniteVectorAt(p2, "p2") - first;
  const QelMathVector v2 = FiniteVectorAt(p3, "p3") - first;
  _Origin = QelMathPoint(p1[0], p1[1], p1[2]);
  TriangleFrame(v1, v2);
  _InitialTransposed = QelMath3x3Matrix(_X, _Y, _Z).Transposed();
  _Mode = kThreePoints;
  _Valid = 1;
  Forget();
}

void QelEvalCrvSurfCx2::SetParameterMap(QelMapParamCrvCrv* map) {
  if (!map) QelVyrRaiseNull();
  QelCurve* target = nullptr;
  map->GetTargetCurve(target);
  if (!target) QelVyrRaiseNull();
  _Map = map;
  _MappedCurve = target;
  _MappedParam = target->CreateParam(0);
  _UseMap = 1;
  Forget();
}

/// The frame (T, D x T, T x (D x T)) at u; with the velocity, also W. False for a null tangent, or
/// for a tangent along D, where W would divide by Z . D = 0; the state is then left as it was.
bool QelEvalCrvSurfCx2::GuideFrame(double u, bool withVelocity) {
  if (!_Guide) {
    QelVyrnull();
    return false;
  }
  QelMathPoint position;
  QelMathVector first, second;
  _Guide->Eval(QelCrvParam(u, _Guide->GetParamReference()),
               QelCrvEvalCommand::EvalUpToSecondDerivative, &position, &first, &second);
  const double squaredSpeed = first.SquareNorm();
  if (squaredSpeed < QelHardTol(1e-24)) return false;
  const QelMathVector x = UnitOrX(first);
  // Y is square to both D and the tangent, so Z lies in their plane: D = (0, 0, 1) and T = (1, 0,
  // 0) give Y = (0, 1, 0) and Z = (0, 0, 1).
  const QelMathVector y = UnitOrX(_Direction.Cross(x));
  const QelMathVector z = UnitOrX(x.Cross(y));
  QelMathVector angularVelocity = _AngularVelocity;
  if (withVelocity) {
    // The turn of the tangent, and the twist that keeps Y across D.
    const double speed = std::sqrt(squaredSpeed);
    const double across = speed * z.Dot(_Direction);
    if (across == 0) return false;
    // Lambda follows from keeping Y . D at zero while the frame turns. As D has no part along Y,
    // the numerator equals (D . X)(C'' . Y), so a tangent square to D needs no twist. On the unit
    // circle (cos u, sin u, 0) with D = (0, 0, 1), lambda is 0 and W is (0, 0, 1).
    const double lambda = _Direction.Cross(second).Dot(z) / across;
    angularVelocity = first.Cross(second) * (1 / squaredSpeed) + x * lambda;
  }
  _Position = position;
  _Velocity = first;
  _Acceleration = second;
  _X = x;
  _Y = y;
  _Z = z;
  _AngularVelocity = angularVelocity;
  return true;
}

/// The frame (V1 x V2, V1, X x Y) of a triangle.
bool QelEvalCrvSurfCx2::TriangleFrame(const QelMathVector& v1, const QelMathVector& v2) {
  // For edges (2, 0, 0) and (0, 3, 0) the cross product is (0, 0, 6), so X = (0, 0, 1), Y = (1, 0,
  // 0) and Z = (0, 1, 0).
  _X = UnitOrX(v1.Cross(v2));
  _Y = UnitOrX(v1);
  _Z = UnitOrX(_X.Cross(_Y));
  return true;
}

/// The frame of the three points at u, and W from the motion of the edges: V' = W x V.
bool QelEvalCrvSurfCx2::ThreePointFrame(double u) {
  if (!_ThreePoints) {
    QelVyrnull();
    return false;
  }
  double points[9], derivatives[9];
  _ThreePoints->Eval(u, 0, 9, 0, points);
  _ThreePoints->Eval(u, 0, 9, 1, derivatives);
  const QelMathVector v1 = VectorAt(points + 3) - VectorAt(points);
  const QelMathVector v2 = VectorAt(points + 6) - VectorAt(points);
  const QelMathVector dv1 = VectorAt(derivatives + 3) - VectorAt(derivatives);
  const QelMathVector dv2 = VectorAt(derivatives + 6) - VectorAt(derivatives);
  const QelMathVector x = UnitOrX(v1.Cross(v2));
  // W is sought as lambda X + mu1 a + mu2 b. Both a and b are square to X, so the part of V' along
  // X fixes mu, and the part in the triangle's plane fixes lambda.
  const QelMathVector a = x.Cross(v1), b = x.Cross(v2);
  const QelMath2x2Matrix gram(a.Dot(a), a.Dot(b), a.Dot(b), b.Dot(b));
  QelMath2x2Matrix inverse;
  // Parallel or null edges make a and b dependent and the matrix singular. Leaving here also keeps
  // the division for lambda away from a zero sum, and the members unchanged.
  if (!gram.Inverse(inverse)) return false;
  const QelMathVector2D mu = inverse * QelMathVector2D(-dv1.Dot(x), -dv2.Dot(x));
  // One spin has to serve both edges, so lambda is their least-squares value, and stretching of an
  // edge along itself drops out. Edges (1, 0, 0) and (0, 1, 0) with derivatives (0, 2, 0) and (-2,
  // 0, 0) give (2 + 2) / (1 + 1) = 2, thus W = (0, 0, 2).
  const double lambda = (dv1.Dot(a) + dv2.Dot(b)) / (a.SquareNorm() + b.SquareNorm());

  std::copy(points, points + 9, _Points);
  _Position = QelMathPoint(points[0], points[1], points[2]);
  _Velocity = VectorAt(derivatives);
  _Edge1 = v1;
  _Edge2 = v2;
  TriangleFrame(v1, v2);
  _AngularVelocity = x * lambda + a * mu.GetX() + b * mu.GetY();
  return true;
}

int QelEvalCrvSurfCx2::Eval(double u, double v, QelMathPoint& point, QelMathVector& du,
                            QelMathVector& dv, QelMathVector& duv) {
  if (u != _CachedU) {
    bool framed = false;
    if (_Mode == kGuide) {
      framed = GuideFrame(u, true);
    } else if (_Mode == kThreePoints) {
      framed = ThreePointFrame(u);
    }
    // With no frame at u, or no mode chosen yet, the outputs stay untouched and _CachedU keeps its
    // old value, so the same u is tried again next time.
    if (!framed) return 0;
    // At the start parameter this is the identity when Initialize derived the frame. O is then
    // C(u0), so the surface passes through the profile itself there, as long as no map replaces
    // the position.
    _Rotation = QelMath3x3Matrix(_X, _Y, _Z) * _InitialTransposed;
    _CachedU = u;
    if (_UseMap) {
      if (!_Map || !_MappedCurve) QelVyrRaiseNull();
      const double t = _Map->Eval(u, 0);
      QelMathPoint mapped;
      QelMathVector velocity;
      _MappedCurve->Eval(QelCrvParam(t, _MappedCurve->GetParamReference()),
                         QelCrvEvalCommand::EvalUpToFirstDerivative, &mapped, &velocity);
      // The map changes only the path: position and velocity now come from the mapped curve, by
      // the chain rule, while _Rotation and W stay as the frame gave them. With t = 2u the tangent
      // is doubled.
      _Position = mapped;
      _Velocity = velocity * _Map->Eval(u, 1);
    }
  }
  if (v != _CachedV) {
    if (!_Profile) QelVyrRaiseNull();
    QelMathPoint profilePoint;
    QelMathVector tangent;
    _Profile->Eval(QelCrvParam(v, _Profile->GetParamReference()),
                   QelCrvEvalCommand::EvalUpToFirstDerivative, &profilePoint, &tangent);
    _ProfilePoint = profilePoint;
    _ProfileTangent = tangent;
    // This depends on O as well as on v, which is why a new origin has to call Forget.
    _Relative = profilePoint - _Origin;
    _CachedV = v;
  }
  const QelMathVector carried = _Rotation * _Relative;
  point = _Position + carried;
  // The carried vector is already rotated, so its u-derivative is W x carried. The same rule
  // applied to dv gives duv, where C' has no share.
  du = _Velocity + _AngularVelocity.Cross(carried);
  dv = _Rotation * _ProfileTangent;
  duv = _AngularVelocity.Cross(dv);
  return 1;
}

int QelEvalCrvSurfCx2::Initialize() {
  if (!_Valid) {
    if (_Mode == kGuide) {
      if (!_Guide) {
        QelVyrnull();
        return 0;
      }
      if (!GuideFrame(_StartParameter, false)) return 0;
    } else if (_Mode == kThreePoints) {
      if (!_ThreePoints) {
        QelVyrnull();
        return 0;
      }
      double points[9];
      _ThreePoints->Eval(_StartParameter, 0, 9, 0, points);
      const QelMathVector v1 = VectorAt(points + 3) - VectorAt(points);
      const QelMathVector v2 = VectorAt(points + 6) - VectorAt(points);
      // The squared cross product is the square of twice the triangle's area; near zero the three
      // points define no normal.
      if (v1.Cross(v2).SquareNorm() < QelHardTol(1e-20)) return 0;
      _Position = QelMathPoint(points[0], points[1], points[2]);
      TriangleFrame(v1, v2);
    }
    _InitialTransposed = QelMath3x3Matrix(_X, _Y, _Z).Transposed();
    _Origin = _Position;
  }
  // From now on a further Initialize keeps this frame and origin until SetStartParameter clears
  // the flag; SetGuide does not.
  _Valid = 1;
  Forget();
  return 1;
}

void QelEvalCrvSurfCx2::KnotsOf(const QelCurve* curve, QelKnotVector& knots) {
  if (!curve) {
    QelVyrnull();
    knots = QelKnotVector();
    return;
  }
  if (const QelKnotVector* own = curve->GetKnotVector()) {
    knots = QelKnotVector(*own, 1, 0);
    return;
  }
  const QelCrvLimits limits = curve->GetLimits();
  knots = QelKnotVector::CreateOneArc(4, limits.GetLowValue(), limits.GetHighValue());
}

}  // namespace

QelEvalSurfPtAndDeriv* QelCreateEvalCrvSurfCx2(const QelCurve* profile) {
  if (!profile) QelVyrRaiseNull();
  return new QelEvalCrvSurfCx2(profile);
}

}  // namespace galvorn
