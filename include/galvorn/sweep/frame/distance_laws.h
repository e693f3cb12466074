#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/base/string.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/platform/stream/configuration.h"

// Laws of one variable that measure how far a curve lies from a line, or from another curve on a
// common surface, with their derivatives. A law that cannot be evaluated at a variable raises the
// `QelGeoOpIntError` "GeoOpIntNonEvaluableLaw_ERR_3154" of "QelGeometricOperators". Under the
// replay keep name "LawEquation" (or "QelLawEquationDist", or the class name) each law records its
// construction and its outermost evaluations, replayed by `QelLoadQelLawEquationDistCrvRecorder`.
//
// A law holds its curves and its configuration. It cannot be copied: `Duplicate` builds an
// independent law. One thread at a time: evaluations keep a cache.

namespace galvorn {

class QelCrvLengths;
class QelCurve;
class QelGeometry;
class QelPCurve;
class QelSurface;

/// The tolerance of a law's base function: from the line-law rail-road level, the curve's own when
/// the caller gave the default tolerance, else the one given.
const QelTolerance& ChooseLawTolerance(const QelSoftwareConfiguration* configuration,
                                       const QelCurve* curve, const QelTolerance& tolerance);

/// The first (option bit 2) and second (bit 4) derivatives of a law at x by differences of its
/// values, f(x) = fx being known, with steps that keep inside [0, hi - lo]. The former scheme
/// only turns one-sided at the ends; the new one also shortens the steps where the room is small.
void EvalDerivativesByDifferences(const QelMathFunctionX* law, double lo, double hi, bool newScheme,
                                  double x, double fx, const int& option, double* f1, double* f2);

/// The distance from a line to a curve, measured in the plane normal to the line.
///
/// The line is Q(w) = P + w l d over [wa, wb]; the law variable is x = w - wlo, where the working
/// start wlo is wa or, when the curve's projection starts a little later, that projection. At each
/// w the law finds where the curve crosses the plane through Q(w) normal to the line, and answers
/// the distance between the two points, or with a normal n the component of their difference on n.
class QelLawEquationDistCrv : public QelMathBasisFunctionX {
  QEL_DECLARE_CLASS(QelLawEquationDistCrv, QelMathBasisFunctionX);

 public:
  /// The signed law, along the normal n, which is made unit.
  QelLawEquationDistCrv(QelSoftwareConfiguration* configuration, double wa, double wb,
                        const QelMathPoint& start, const QelMathVector& direction, double length,
                        const QelMathVector& normal, QelCurve* curve, const QelCrvParam& startParam,
                        const QelCrvParam& endParam, const QelTolerance& tolerance);
  /// The distance law.
  QelLawEquationDistCrv(QelSoftwareConfiguration* configuration, double wa, double wb,
                        const QelMathPoint& start, const QelMathVector& direction, double length,
                        QelCurve* curve, const QelCrvParam& startParam, const QelCrvParam& endParam,
                        const QelTolerance& tolerance);
  QelLawEquationDistCrv(const QelLawEquationDistCrv&) = delete;
  QelLawEquationDistCrv& operator=(const QelLawEquationDistCrv&) = delete;
  ~QelLawEquationDistCrv() override;

  void SetName(const QelUnicodeString& name);
  /// Marks a law rebuilt by a replay: the line is made in the curve's factory, for the viewer, and
  /// removed with the law under the operator-test tool.
  void SetLoadedFromReplay();

  /// The line range in use, which the check of the line's limits may have narrowed to the curve.
  double GetWorkingStart() const { return _WLo; }
  double GetWorkingEnd() const { return _WHi; }
  /// The margin that the check of the line's limits kept.
  double GetMargin() const { return _Margin; }

  const char* IsA() const override;
  /// Orders 0 to 2 are the law's own.
  bool IsOption(int mask) const override;
  int GetDirectComponents(int room, const QelMathFunctionGeneral** components) const override;
  /// -1: the law has no stream form.
  short GetStreamDomainType(char* domain) const override;
  /// Raises the null-object error.
  void Stream(QelMathStream& stream, const char* label = "") const override;
  unsigned char _IsStreamable(int version, unsigned char& answer) const override;

  void Eval(double x, int option, double* f, double* f1 = nullptr,
            double* f2 = nullptr) const override;
  double Eval(const double& x) const override;
  double EvalFirstDeriv(const double& x) const override;
  double EvalSecondDeriv(const double& x) const override;
  double EvalThirdDeriv(const double& x) const override;
  QelMathFunctionX* Duplicate() const override;
  QelMathFunctionX* DeepDuplicate() const override { return Duplicate(); }

 private:
  void Init(QelSoftwareConfiguration* configuration, double wa, double wb,
            const QelMathPoint& start, const QelMathVector& direction, double length,
            const QelMathVector* normal, QelCurve* curve, const QelCrvParam& startParam,
            const QelCrvParam& endParam);
  void CheckLineLimits();
  void GetCurveParamFromLineParam(double w, double& t, int& found) const;
  /// 2 when the value was written, 3 when the border could not help.
  int EvalBorderLine(double xRel, const int& option, double* f, double* f1, double* f2) const;
  void EvalAtExtremity(double x, double f, const int& option, double* f1, double* f2) const;
  /// Evaluates with options, inside the announcement of the caller.
  void EvalAnnounced(double x, int option, double* f, double* f1, double* f2) const;
  double EvalOne(double x, int option) const;

  QelFrFConfiguration _Configuration;
  const QelTolerance* _FactoryTolerance;
  QelHold<QelCurve> _Curve;
  double _TMin = 0, _TMax = 0;
  const QelMathFunctionX* _X = nullptr;
  const QelMathFunctionX* _Y = nullptr;
  const QelMathFunctionX* _Z = nullptr;
  double _W0 = 0, _W1 = 0;
  double _WLo = 0, _WHi = 0;
  QelMathPoint _P;
  QelMathVector _D;
  double _SquaredLength = 0;
  QelMathPoint _LineStart, _LineEnd;
  bool _Named = false;
  QelUnicodeString _Name;
  /// The last line parameter solved and its curve parameter; nothing before the first solve.
  mutable bool _CacheEmpty = true;
  mutable double _CachedW = -1.0;
  mutable double _CachedT = 0.0;
  int _HasNormal = 0;
  QelMathVector _Normal;
  int _Mode = 0;
  int _BorderLine = 0;
  mutable int _BorderReentry = 0;
  double _Margin = 0;
  int _LoadedFromReplay = 0;
  std::vector<QelGeometry*> _ReplayGeometries;
};

/// The component along a normal of the curve point from the line's start, as the law variable runs
/// over the curve's arc length: x in [0, wb - wa] maps linearly onto the length between the two
/// curve parameters, from the start parameter.
///
/// Without a given normal, n is the unit vector normal to the line from its point at 0.318 of its
/// length towards the curve point at ratio 0.318.
class QelLawEquationDistLnCrvParamOnCrv : public QelMathBasisFunctionX {
  QEL_DECLARE_CLASS(QelLawEquationDistLnCrvParamOnCrv, QelMathBasisFunctionX);

 public:
  QelLawEquationDistLnCrvParamOnCrv(QelSoftwareConfiguration* configuration, double wa, double wb,
                                    const QelMathPoint& start, const QelMathVector& direction,
                                    double length, const QelMathVector& normal, QelCurve* curve,
                                    const QelCrvParam& startParam, const QelCrvParam& endParam,
                                    const QelTolerance& tolerance);
  QelLawEquationDistLnCrvParamOnCrv(QelSoftwareConfiguration* configuration, double wa, double wb,
                                    const QelMathPoint& start, const QelMathVector& direction,
                                    double length, QelCurve* curve, const QelCrvParam& startParam,
                                    const QelCrvParam& endParam, const QelTolerance& tolerance);
  QelLawEquationDistLnCrvParamOnCrv(const QelLawEquationDistLnCrvParamOnCrv&) = delete;
  QelLawEquationDistLnCrvParamOnCrv& operator=(const QelLawEquationDistLnCrvParamOnCrv&) = delete;
  ~QelLawEquationDistLnCrvParamOnCrv() override;

  void SetName(const QelUnicodeString& name);
  const QelMathVector& GetNormal() const { return _Normal; }
  /// -1 when the start parameter lies above the end one.
  int GetOrientation() const { return _Orientation; }

  const char* IsA() const override;
  bool IsOption(int mask) const override;

  void Eval(double x, int option, double* f, double* f1 = nullptr,
            double* f2 = nullptr) const override;
  double Eval(const double& x) const override;
  double EvalFirstDeriv(const double& x) const override;
  double EvalSecondDeriv(const double& x) const override;
  double EvalThirdDeriv(const double& x) const override;
  QelMathFunctionX* Duplicate() const override;
  QelMathFunctionX* DeepDuplicate() const override { return Duplicate(); }

 private:
  void Init(QelSoftwareConfiguration* configuration, double wa, double wb,
            const QelMathPoint& start, const QelMathVector& direction, double length,
            QelCurve* curve, const QelCrvParam& startParam, const QelCrvParam& endParam);
  /// The curve parameter at ratio r of the length, or its derivative of that order by length.
  double GetCurveParamFromRatio(double r, int order) const;
  void EvalAtExtremity(double x, double f, const int& option, double* f1, double* f2) const;
  void EvalAnnounced(double x, int option, double* f, double* f1, double* f2) const;
  double EvalOne(double x, int option) const;

  QelFrFConfiguration _Configuration;
  const QelTolerance* _FactoryTolerance;
  mutable std::unique_ptr<QelCrvLengths> _Lengths;
  QelHold<QelCurve> _Curve;
  double _TMin = 0, _TMax = 0;
  int _Orientation = 1;
  const QelMathFunctionX* _X = nullptr;
  const QelMathFunctionX* _Y = nullptr;
  const QelMathFunctionX* _Z = nullptr;
  QelMathPoint _P;
  QelMathVector _D;
  bool _Named = false;
  QelUnicodeString _Name;
  mutable double _CachedRatio = -1.0;
  mutable double _CachedT = 0.0;
  mutable double _S = 0.0;
  double _W0 = 0, _W1 = 0;
  QelMathVector _Normal;
};

/// The signed distance, across a reference curve R, of a measured curve B from R (or from a second
/// measured curve B2), all on one surface. A driving curve A is run by arc length as the variable x
/// runs over [0, lambdaE - lambdaS]; A's point is projected in the parameter plane onto R, and the
/// parameter-plane line through that foot normal to R meets B (and B2). The distance is measured in
/// space along T x N, T being R's unit tangent and N the surface normal times the orientation.
///
/// The value is exact; the derivatives are differences of values.
class QelLawEquationDistPCrvPCrv : public QelMathBasisFunctionX {
  QEL_DECLARE_CLASS(QelLawEquationDistPCrvPCrv, QelMathBasisFunctionX);

 public:
  /// Three curves. lambdaE below lambdaS raises the evaluation error.
  QelLawEquationDistPCrvPCrv(QelSoftwareConfiguration* configuration, QelPCurve* a, QelPCurve* b,
                             QelPCurve* r, const QelCrvParam& aStart, const QelCrvParam& aEnd,
                             const QelCrvParam& bStart, const QelCrvParam& bEnd,
                             const QelCrvParam& rStart, const QelCrvParam& rEnd, double lambdaS,
                             double lambdaE, short orientation, const QelTolerance& tolerance);
  /// Four curves: the distance from B2 to B. B2 comes second.
  QelLawEquationDistPCrvPCrv(QelSoftwareConfiguration* configuration, QelPCurve* a, QelPCurve* b2,
                             QelPCurve* b, QelPCurve* r, const QelCrvParam& aStart,
                             const QelCrvParam& aEnd, const QelCrvParam& b2Start,
                             const QelCrvParam& b2End, const QelCrvParam& bStart,
                             const QelCrvParam& bEnd, const QelCrvParam& rStart,
                             const QelCrvParam& rEnd, double lambdaS, double lambdaE,
                             short orientation, const QelTolerance& tolerance);
  QelLawEquationDistPCrvPCrv(const QelLawEquationDistPCrvPCrv&) = delete;
  QelLawEquationDistPCrvPCrv& operator=(const QelLawEquationDistPCrvPCrv&) = delete;
  ~QelLawEquationDistPCrvPCrv() override;

  void SetName(const QelUnicodeString& name);

  const char* IsA() const override;
  bool IsOption(int mask) const override;

  using QelMathFunctionX::Eval;
  double Eval(const double& x) const override;
  double EvalFirstDeriv(const double& x) const override;
  double EvalSecondDeriv(const double& x) const override;
  double EvalThirdDeriv(const double& x) const override;
  QelMathFunctionX* Duplicate() const override;
  QelMathFunctionX* DeepDuplicate() const override { return Duplicate(); }

 private:
  /// One curve with its parameter values, widened domain and functions.
  struct Operand {
    QelHold<QelPCurve> curve;
    double start = 0, end = 0;
    double low = 0, high = 0;  ///< the widened domain
    const QelMathFunctionX* x = nullptr;
    const QelMathFunctionX* y = nullptr;
    const QelMathFunctionX* z = nullptr;
    const QelMathFunctionX* u = nullptr;
    const QelMathFunctionX* v = nullptr;
  };

  void Set(QelSoftwareConfiguration* configuration, QelPCurve* a, QelPCurve* b, QelPCurve* r,
           const QelCrvParam& aStart, const QelCrvParam& aEnd, const QelCrvParam& bStart,
           const QelCrvParam& bEnd, const QelCrvParam& rStart, const QelCrvParam& rEnd,
           double lambdaS, double lambdaE, short orientation);
  static void Open(Operand& operand, QelPCurve* curve, const QelCrvParam& start,
                   const QelCrvParam& end);
  double ToleranceAtExtremity(QelPCurve* p, const QelCrvParam& pP, QelPCurve* q,
                              const QelCrvParam& pQ) const;
  double GetCurveParamFromRatio(double lambda, int order) const;
  double ComputeIntersectionLinePCrv(int which, const double p[2], const double dir[2]) const;
  void CreateRecorder();
  [[noreturn]] void EvalError() const;
  /// The value, inside the announcement of the caller.
  double EvalValue(double x) const;
  /// Whether the curves, the surface and their functions are there; a null report when not.
  bool IsComplete(bool parameterFunctions) const;
  void CheckVariable(double x) const;

  QelFrFConfiguration _Configuration;
  bool _Named = false;
  QelUnicodeString _Name;
  Operand _A, _B, _B2, _R;
  double _LambdaS = 0, _LambdaE = 0;
  mutable std::unique_ptr<QelCrvLengths> _Lengths;
  short _OrientationA = 1;
  mutable double _SA = 0, _K = 0;
  bool _FourCurves = false;
  QelHold<QelSurface> _Surface;
  short _Orientation = 1;
  mutable double _CachedX = -1.0;
  mutable double _CachedValue = 0.0;
  short _Plane = 0;
  QelMathVector _ConstantNormal{1, 0, 0};
  double _H1, _H2;
};

}  // namespace galvorn
