#pragma once

#include "galvorn/platform/math/transformation_1d.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/numerics/solver/differential_system.h"
#include "galvorn/platform/numerics/solver/explicit_interpolation.h"

namespace galvorn {

class QelCurve;

/// How the two ends of a ruling move, laid out in the development plane.
///
/// The unknowns are the plane positions of the two ends, (x1, y1, x2, y2), as functions of the
/// first directrix's parameter t (the second's when the first has shrunk to the apex). Each end's
/// 3D velocity is split along the ruling and across it, and the two parts are laid along and
/// across the developed ruling. The methods differ in how the across parts are measured.
class QelDevelopRuledDifferentialSystem : public QelMathDifferentialSystem {
 public:
  /// One of the directrices may be null when the apex is given. Borrows everything.
  QelDevelopRuledDifferentialSystem(QelSoftwareConfiguration* configuration, const double* apex,
                                    const QelCurve* first, const QelCurve* second,
                                    const QelMathTransformation1D& map, int method,
                                    double parameter);
  ~QelDevelopRuledDifferentialSystem() override;

  /// Scales the developed speeds when above 0.
  void SetDevelopmentScale(double scale) { _Scale = scale; }
  void ComputeDerivatives(const double* x, double t, double* derivatives) const override;
  /// The across and along speeds of the two ends at t, (nA, lA, nB, lB), scaled: what the
  /// derivatives lay along the developed ruling. They depend on t alone. Leaves the largest
  /// normal angle alone.
  void ComputeSpeeds(double t, double speeds[4]) const;
  /// The largest angle between the normals at the two ends of a ruling met so far, and its t;
  /// -1, -1 before any evaluation.
  void GetMaxAngle(int index, double angle[2]) const;
  /// The angle between the normals at the two ends of the ruling at t, in [0, pi]; -1 where an
  /// end has no normal, as at an apex. Leaves the largest angle alone.
  double NormalAngle(double t) const;

  /// The two ends at t and their derivatives by t, to the order asked (1 or 2). The apex has
  /// null derivatives.
  void EvalEnds(double t, int order, QelMathVector ends[2], QelMathVector first[2],
                QelMathVector second[2]) const;

 private:
  /// The two ends of the ruling at one t and their first derivatives by t.
  struct Ends {
    QelMathVector points[2];
    QelMathVector first[2];
  };
  Ends EndsAt(double t) const;
  double NormalAngleOf(const Ends& at) const;
  void SpeedsOf(const Ends& at, double speeds[4]) const;

  const double* _Apex;
  const QelCurve* _First;
  const QelCurve* _Second;
  QelMathTransformation1D _Map;
  int _Method;
  double _Parameter;
  bool _BlendsFollowMovingEnds;  // methods 2 and 4, from their level
  mutable double _MaxNormalAngle = -1;
  mutable double _MaxNormalParam = -1;
  double _Scale = -1;
};

/// The explicit interpolator of the developed samples, with a safety factor of 1 and spans of at
/// most 50 samples.
class QelDevelopRuledExplicitInterpol : public QelMathExplicitInterpol {
 public:
  using QelMathExplicitInterpol::QelMathExplicitInterpol;

 protected:
  double GetSafetyFactor() const override { return 1.0; }
  void GetNextPoint(int first, int& last) const override;
};

/// perp(w) / |perp(w)|, the unit part of w across the unit direction r; null for a null part.
QelMathVector AcrossDirection(const QelMathVector& w, const QelMathVector& r);

/// The primitive in s of |u + s v| with u = (a, c) and v = (b, d).
double ArcLengthPrimitive(double a, double b, double c, double d, double s);

}  // namespace galvorn
