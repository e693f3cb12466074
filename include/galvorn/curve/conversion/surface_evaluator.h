#pragma once

#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {

class QelKnotVector;
class QelMapParamCrvCrv;
class QelMath3x3Matrix;

/// A surface that is known only by its points and derivatives, for an approximation to follow.
class QelEvalCrvSurf : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelEvalCrvSurf, QelVyrVirtual);

  /// Whether the cross derivative that `Eval` writes may be used.
  virtual int GetIfCrossDerivAreEvaluated() const { return 1; }

  /// Answers 1 on success and 0 on failure.
  virtual int Eval(double u, double v, QelMathPoint& point, QelMathVector& du, QelMathVector& dv,
                   QelMathVector& duv) = 0;

  /// The same without the cross derivative.
  virtual int Eval(double u, double v, QelMathPoint& point, QelMathVector& du, QelMathVector& dv) {
    QelMathVector duv;
    return Eval(u, v, point, du, dv, duv);
  }
};

/// Three points that move with a parameter, as nine coordinates.
class QelFrFThreePointFunction : public QelVyrVirtual {
 public:
  /// Writes out[first] to out[end - 1]: the coordinates for order 0, else that derivative.
  virtual void Eval(double t, int first, int end, int order, double* out) = 0;
};

/// The surface that a profile P sweeps when a frame carries it rigidly:
/// S(u, v) = C(u) + M(u) (P(v) - O), with M(u) the rotation from the initial frame to that at u.
///
/// The frame follows a guide or three points. Evaluation fails until one of the two is chosen, and
/// where the frame is degenerate. Everything that is given is borrowed. A direction, parameter,
/// point or frame that is no number raises `QelFrFOpeInputError` 0x20008, and nothing changes.
class QelEvalSurfPtAndDeriv : public QelEvalCrvSurf {
  QEL_DECLARE_CLASS(QelEvalSurfPtAndDeriv, QelEvalCrvSurf);

  /// Chooses the frame (T, D x T, T x (D x T)) at C(u), with T the tangent of the guide C and D the
  /// three doubles of `direction`. It drops the parameter map, and answers 0.
  virtual int SetGuide(const QelCurve* guide, const double* direction) = 0;

  /// Does nothing.
  virtual void SetFrameDefI(int /*definition*/ = 0) {}

  /// Gives the three points and drops the parameter map. It takes the three-point
  /// `SetInitialFrame` to choose them.
  virtual void SetThreePointFunction(QelFrFThreePointFunction* function) = 0;

  /// Makes the next `Initialize` take the initial frame at u0.
  virtual void SetStartParameter(double u0) = 0;

  /// Gives the initial frame, by its origin and its axes as columns, and chooses the guide.
  virtual void SetInitialFrame(const double* origin, const QelMath3x3Matrix& frame) = 0;

  /// Gives the initial frame by a triangle, and chooses the three points. The origin is p1; the
  /// axes are the normal, the direction of p2, and their product.
  virtual void SetInitialFrame(const double* p1, const double* p2, const double* p3) = 0;

  /// From now on the origin runs on the map's target curve; the axes stay as they are.
  virtual void SetParameterMap(QelMapParamCrvCrv* map) = 0;

  /// Takes the initial frame at the start parameter, unless one was given since. Answers 1, or 0
  /// for a degenerate frame.
  virtual int Initialize() = 0;

  /// The knots of the guide and of the profile; one quartic arc for a curve without any.
  virtual void GetKnotVectorU(QelKnotVector& knots) const = 0;
  virtual void GetKnotVectorV(QelKnotVector& knots) const = 0;
};

/// Creates the evaluator of a profile. The caller deletes it.
QelEvalSurfPtAndDeriv* QelCreateEvalCrvSurfCx2(const QelCurve* profile);

}  // namespace galvorn
