#pragma once

#include <memory>

#include "galvorn/core/object.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/numerics/function/normal.h"

namespace galvorn {

class QelCurve;
class QelError;
class QelGeoFactory;
class QelGeometry;
class QelLaw;
class QelMath3x3Matrix;
class QelMathFunctionX;
class QelMathPoint;
class QelPCurve;
class QelSplineCurve;
class QelSurface;
class QelVyrOutput;

/// The kind of a comb, as `IsATypeOf` is asked about it.
enum QelTypeOfComb : int {
  QelTransversalComb = 0,  ///< on a support
  Qel3DComb = 1,
  Qel3DMixComb = 2,
  QelPointComb = 3,
  QelExtrudedComb = 4,  ///< also a transversal comb
};

/// A field of cross-boundary vectors along a curve, usually a curve on a support surface: at each
/// parameter t the curve point, the G1 vector (the tangent a surface built along the curve must
/// have across it), its derivative along the curve, and the G2 vector for curvature.
///
/// The vectors live in the moving frame (F1, T, F3) of the curve on its support: T the unit
/// tangent, N the unit support normal, F1 = T x N and F3 = N, or F1 = N and F3 = T x N in normal
/// mode. The G1 vector is o m (cos a cos b F1 + sin a cos b T + sin b F3), with the orientation o,
/// the direction law a, the deformation law b and the norm law m; the G2 vector adds the law
/// components g2 and c2 to the support's normal curvature across the curve.
///
/// The comb borrows its curve and support, which it locks for its life, and shares its laws with
/// their other holders. It has no copy. It evaluates at level 0 until it is given a configuration.
class QelFrFComb : public QelFrFObject {
 public:
  /// A comb on a curve, with the curve's support when it is a curve on a surface. Without limits
  /// the comb takes the curve's own; given limits unset or not finite raise input error 0x20008.
  QelFrFComb(QelGeoFactory* factory, const QelPCurve* curve, const QelCrvLimits* limits = nullptr);
  ~QelFrFComb() override;
  QelFrFComb(const QelFrFComb&) = delete;
  QelFrFComb& operator=(const QelFrFComb&) = delete;

  /// @name Options
  /// Setters store the value unchecked.
  /// @{
  /// -1 turns the G1 vector to the other side.
  virtual void SetOrientation(int orientation);
  /// +1 unless set.
  virtual int GetOrientation() const;
  /// Recorded for the comb's owner; no evaluation reads it.
  virtual void SetCurveOrientation(int orientation);
  /// +1 unless set.
  virtual int GetCurveOrientation() const;
  /// The borrowed curve; null for a point comb.
  virtual const QelCurve* GetCurve() const;
  /// The curve when it is a curve on a surface given to the public constructor; else null.
  virtual const QelPCurve* GetPCurve() const;
  /// The support of that curve on a surface; else null.
  virtual const QelSurface* GetSurface() const;
  /// True for the transversal kind only.
  virtual bool IsATypeOf(const QelTypeOfComb& type) const;
  /// Any non-zero value swaps the first and third axes of the frame.
  virtual void SetNormalMode(unsigned char mode);
  /// True when the stored mode is not 0.
  virtual bool GetNormalMode() const;
  /// Meaningless on this kind: the setter does nothing and the getter leaves its output.
  virtual void SetEvalOnGeneralComb(unsigned char on);
  virtual void GetEvalOnGeneralComb(unsigned char& on) const;
  /// Also hands the configuration to the support normal.
  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) override;
  using QelFrFObject::SetSoftwareConfiguration;
  /// The range of the comb on its curve.
  void GetLimits(QelCrvLimits& limits) const { limits = _Limits; }
  /// Replaces that range, unchecked against the curve; refuses unset or non-finite ends (0x20008).
  void SetLimits(const QelCrvLimits& limits);
  /// Only stored; the NURBS approximation of combs reads it.
  void SetRatio(double ratio) {
    QelRequireFinite(ratio, "Ratio", QelInputErrorClass::kOperator);
    _Ratio = ratio;
  }
  /// 1 unless set.
  double GetRatio() const { return _Ratio; }
  /// @}

  /// @name Laws
  /// Each setter holds the new law (null releases the old one). A law is shared: it is removed
  /// from its factory when its last holder lets it go.
  /// @{
  /// The angle a(t), in radians, from F1 towards the tangent; null means 0.
  void SetDirectionLaw(QelLaw* law);
  /// The angle b(t), in radians, out of the plane (F1, T) towards F3; null means 0.
  void SetDeformationLaw(QelLaw* law);
  /// The length m(t) of the G1 vector; null means 1.
  void SetNormG1Law(QelLaw* law);
  /// The G2 components along the G1 vector and across it (null means 0), and a third law that is
  /// only held.
  void SetNormG2Law(QelLaw* normG2, QelLaw* normCrossG2, QelLaw* third);
  /// A displacement added to the comb points and the curve derivatives.
  void SetDeformationSpline(QelSplineCurve* spline);
  /// The held laws and spline, without a reference for the caller; null when none is held.
  QelLaw* GetDirectionLaw() const { return _DirectionLaw; }
  QelLaw* GetDeformationLaw() const { return _DeformationLaw; }
  QelLaw* GetNormG1Law() const { return _NormG1Law; }
  QelLaw* GetNormG2Law() const { return _NormG2Law; }
  QelLaw* GetNormCrossG2Law() const { return _NormCrossG2Law; }
  QelSplineCurve* GetDeformationSpline() const { return _DeformationSpline; }
  /// Releases every law and the deformation spline.
  void ResetLaws();
  /// @}

  /// @name Evaluation
  /// Three-double arrays are (x, y, z); null outputs are not computed.
  /// @{
  /// The curve point plus the deformation spline's.
  virtual void EvalPoint(const QelCrvParam& param, QelMathPoint& point) const;
  /// The curve's first derivative (with the spline's) and the G1 vector. Answers 0, or adds 1
  /// for a degenerate derivative and 2 for a degenerate G1 vector.
  virtual int EvalFirstDerivatives(const QelCrvParam& param, QelMathVector* derivative,
                                   QelMathVector* g1) const;
  virtual int EvalFirstDerivatives(double t, QelMathVector* derivative, QelMathVector* g1) const;
  /// The curve's second derivative (with the spline's), the G1 derivative and the G2 vector.
  virtual void EvalSecondDerivatives(const QelCrvParam& param, QelMathVector* second,
                                     QelMathVector* g1Derivative, QelMathVector* g2) const;
  virtual void EvalSecondDerivatives(double t, QelMathVector* second, QelMathVector* g1Derivative,
                                     QelMathVector* g2) const;
  /// The unit normal G1 x D1 of the surface the comb describes. Answers the code of
  /// `EvalFirstDerivatives`, or 4 when the two are parallel; `normal` is then untouched.
  virtual int EvalNormal(const QelCrvParam& param, QelMathDirection& normal) const;
  /// The derivatives along and across the curve of (D1 x G1) / |D1 x G1|, the opposite of
  /// `EvalNormal`'s normal, for the surface C + s G1 + s^2/2 G2. Answers the code of
  /// `EvalFirstDerivatives`, or 4 for each output zeroed at a degenerate normal.
  virtual int EvalNormalDerivative(const QelCrvParam& param, QelMathVector* along,
                                   QelMathVector* across) const;
  /// The normal-curvature vector of the support along a direction: k times the support normal.
  virtual void EvalCurvatureInOneDirection(double t, const QelMathVector& direction,
                                           QelMathVector& curvature) const;
  /// The curve point (without spline) and the G1 vector.
  virtual void EvalComb(double t, double* point, double* g1) const;
  /// The curve's first derivative (without spline) and the G1 derivative.
  virtual void EvalDerivComb(double t, double* derivative, double* g1Derivative) const;
  /// @}

  /// @name Diagnostics
  /// @{
  /// The largest angle, in the plane normal to the curve, between F1 and the projection of the
  /// G1 vector (tan = tan b / cos a), over the range or the comb's limits; at least the angle
  /// threshold.
  virtual double GetAngularDeviation(const QelCrvLimits* range = nullptr) const;
  /// The extremes of the norm law, or 1 and 1 without one.
  virtual void GetMinMaxCombLength(double& minimum, double& maximum) const;
  /// @}

 protected:
  // The chain and the corner manager drive the inversion of their combs and dump them.
  friend class QelFrFMultiComb;
  friend class QelFrFGeoCombCompatibilityManager;

  /// Prints the comb on the process trace stream.
  virtual void Dump() const;
  /// The opening lines of a dump: the title, the curve and the limits, in units of `scale`.
  void DumpPlacement(QelVyrOutput& out, const char* title, const void* curve, double scale) const;
  /// The direction, deformation and norm laws at the limits (derivatives times the factor), the
  /// two orientations and the angular deviation.
  void DumpLawsAndOrientations(QelVyrOutput& out, double derivativeFactor) const;
  /// The extremes of the G1 length at 100 even parameters of the limits, both ends included.
  void SampleCombLengths(double& minimum, double& maximum) const;

  /// A comb without support, for the 3D kinds, even on a curve on a surface.
  QelFrFComb(QelGeoFactory* factory, const QelCurve* curve, const QelCrvLimits* limits);

  /// The base curve. Mask bits: 1 point, 2 first derivative, 4 second derivative; the outputs of
  /// the orders not asked are untouched.
  virtual void EvalCrv(double t, int mask, double* point, double* first, double* second) const;
  /// The unit tangent and its derivative in t (may be null); both 0 where the curve stops, but
  /// at an end of the curve, where the tangent is `TangentWhereTheCurveStandsStill`.
  virtual void EvalCrvDir(double t, double* tangent, double* tangentDerivative) const;
  /// The unit direction in which the curve leaves its end at t where its first derivative
  /// vanishes there, along its second; null elsewhere, where that one vanishes too, and before
  /// the level of the frame along a curve that stands still.
  QelMathVector TangentWhereTheCurveStandsStill(double t) const;
  /// The frame (F1, T, F3) and its derivatives. dF1 is asked only with dT and dF3. A platform
  /// error is handed back in `error`, with the outputs as far as they were written.
  virtual void EvalLocalCoordSystem(std::unique_ptr<QelError>& error, double t, double* f1,
                                    double* tangent, double* f3, double* df1, double* dTangent,
                                    double* df3) const;
  /// The G1 vector, its derivative in t and the G2 vector.
  virtual void EvalDirectionForG1(double t, double* g1) const;
  virtual void EvalFirstDerivDirectionForG1(double t, double* g1Derivative) const;
  virtual void EvalDirectionForG2(double t, double* g2) const;
  /// The G2 coefficients along g and w for a G1 length L, so that G2 = L^2 (k s + A g + B w).
  virtual void ComputeG2Laws(double t, double length, double& along, double& across) const;

  /// The law values (norm, direction and deformation angles) that give the target as G1 vector.
  /// A target against F1 or along F3 is handed back in `error` as input error 0x20008.
  virtual void ComputeDeformDataFromDir(std::unique_ptr<QelError>& error, const QelCrvParam& param,
                                        const QelMathVector& target, double& norm, double& angleDir,
                                        double& angleDeform) const;
  /// The derivative of the G1 vector in t as `system` (a', b', m') + `rhs`; the laws' own first
  /// derivatives go into the asked outputs.
  virtual void ComputeSystemForCrossDeriv(const QelCrvParam& param, QelMath3x3Matrix& system,
                                          double* rhs, double* dAngleDir, double* dAngleDeform,
                                          double* dNorm) const;
  /// The law derivatives that give the target derivative of the G1 vector. Where the system is
  /// singular, the laws' own derivatives and the part they cannot give (`residual`).
  virtual void ComputeFirstDerivDeformDataFromDir(const QelCrvParam& param,
                                                  const QelMathVector& targetDerivative,
                                                  double& dNorm, double& dAngleDir,
                                                  double& dAngleDeform,
                                                  QelMathVector& residual) const;

  /// The unit support normal along the curve and its derivative in t (may be null).
  void EvalNormalAndDeriv(double t, double* normal, double* normalDerivative) const;
  /// Draws the frame into the factory when `draw` is not 0; a debugging aid.
  void DebugLocalCoordSystem(int draw, double t, const double* f1, const double* tangent,
                             const double* f3, const double* df1, const double* dTangent,
                             const double* df3) const;

  /// A law's value and first derivative at t, or the default value and 0 without law.
  static void EvalLaw(const QelLaw* law, double t, double defaultValue, double& value,
                      double& derivative);

  /// The direction angle a, the deformation angle b and the norm m at t with their derivatives,
  /// and the sines and cosines of the angles: exactly 0 and 1 within the threshold.
  struct LawValues {
    double a = 0.0, da = 0.0, b = 0.0, db = 0.0, m = 1.0, dm = 0.0;
    double sinA = 0.0, cosA = 1.0, sinB = 0.0, cosB = 1.0;
  };
  LawValues EvalLawValues(double t, double angleThreshold) const;
  /// The frame and its derivatives at t, as vectors.
  struct Frame {
    QelMathVector f1, tangent, f3, df1, dTangent, df3;
  };
  /// The frame with its derivatives; the frame's error is raised as it came.
  Frame EvalFrameWithDerivatives(double t) const;

  /// Thresholds of the model tolerance: length, squared length and angle.
  double LengthEpsilon() const;
  double SquaredLengthEpsilon() const;
  double AngleEpsilon() const;
  double ParametricEpsilon() const;

  QelGeoFactory* _Factory = nullptr;
  const QelCurve* _Curve = nullptr;
  const QelPCurve* _PCurve = nullptr;
  const QelSurface* _Surface = nullptr;
  QelCrvLimits _Limits;
  int _Orientation = 1;
  int _CurveOrientation = 1;
  int _NormalMode = 0;
  QelSplineCurve* _DeformationSpline = nullptr;
  double _Ratio = 1.0;
  QelLaw* _DirectionLaw = nullptr;
  QelLaw* _DeformationLaw = nullptr;
  QelLaw* _NormG1Law = nullptr;
  QelLaw* _NormG2Law = nullptr;
  QelLaw* _NormCrossG2Law = nullptr;
  QelLaw* _ThirdG2Law = nullptr;
  QelMathNormal _NormalEvaluator;
  const QelMathFunctionX* _Equations[3] = {};  ///< owned by the curve

 private:
  enum class InitKind { kWithSupport = 2, kWithoutSupport = 3 };
  void Init(QelGeoFactory* factory, const QelCurve* curve, const QelCrvLimits* limits,
            InitKind kind);
  template <class T>
  void ExchangeLaw(T*& held, T* replacement);
  void ReleaseLaw(const QelGeometry* law) const;
};

}  // namespace galvorn
