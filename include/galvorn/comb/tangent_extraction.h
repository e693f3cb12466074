#pragma once

#include <memory>

#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/numerics/function/vectorial_function.h"

namespace galvorn {

class QelCurve;
class QelFrFNurbsMultiForm;
class QelGeoFactory;
class QelLaw;
class QelMathFunctionX;
class QelMathDirection;
class QelMathSetOfPointsND;
class QelMathSetOfPointsNDTwoTangents;
class QelPCurve;
class QelSoftwareConfiguration;
class QelSurface;
enum class QelNullPartial;

/// The target tangent field along a curve on a surface, as a NURBS multiform of two forms on one
/// knot vector: form 1 follows the curve, form 2 the curve moved by the target tangent.
///
/// The target at a point is an iso direction of the surface (mode -1), the direction normal to the
/// curve in the surface (mode 0), or imposed end vectors interpolated and projected onto the
/// tangent plane (modes 1, 2, 3), optionally steered by angle laws (radians) and a law of norms.
/// Its length is then max(10 s, 2 tolerance / 0.000872), s the model scale, times the norm over
/// the reference norm where norms are imposed. Curve, surface, laws and vectors are borrowed; the
/// result goes to the caller.
class QelFrFExtractTangentMultiForm : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelFrFExtractTangentMultiForm, QelVyrVirtual);

 public:
  /// Mode -1: +1 or -1 takes the first surface derivative, another value the second; a negative
  /// value reverses it. In every constructor, limits unset or not finite, a tolerance or a vector
  /// that is not finite raise input error 0x20008.
  QelFrFExtractTangentMultiForm(QelSoftwareConfiguration* configuration, QelPCurve* pcurve,
                                const QelCrvLimits* limits, int orientation, double tolerance,
                                int iso);
  /// Imposed vectors at the two ends, and a fixed target direction; each may be null. No vector
  /// gives mode 0, the first alone mode 1, the second alone mode 2, both mode 3.
  QelFrFExtractTangentMultiForm(QelSoftwareConfiguration* configuration, QelPCurve* pcurve,
                                const QelCrvLimits* limits, int orientation, double tolerance,
                                const QelMathVector* first, const QelMathVector* second,
                                const QelMathVector* fixed);
  /// Mode 0, the direction saying which side of the curve the target points to.
  QelFrFExtractTangentMultiForm(QelSoftwareConfiguration* configuration, QelPCurve* pcurve,
                                const QelCrvLimits* limits, int orientation, double tolerance,
                                const QelMathDirection* direction);
  /// Copies every field, the result pointer too; the copy holds its own configuration reference.
  QelFrFExtractTangentMultiForm(const QelFrFExtractTangentMultiForm& other);
  QelFrFExtractTangentMultiForm& operator=(const QelFrFExtractTangentMultiForm& other);
  ~QelFrFExtractTangentMultiForm() override;

  /// Samples the target field and fits it; a degenerate boundary gives a two-point strip. Both
  /// forms lie within the tolerance of the field at every parameter, not only at the samples:
  /// where the fit strays between two samples, the field is sampled there too and fitted again.
  /// Raises `QelFrFOpeInputError` 0x2000a when the sampling or a refit fails, gives more than
  /// 2700 samples, or the fit still strays after eight such rounds (a field that jumps, say).
  /// Below the level that measures between samples the fit is trusted there. A strip widened to
  /// its reference width after the fit is fitted closer by what the widening multiplies, and one
  /// whose field is at most twice the tolerance wide where it is measured is refused.
  void Run();
  /// The result, which the caller takes; null before `Run`.
  QelFrFNurbsMultiForm* GetTangentMultiForm() const { return _Result; }

  /// The difference of the two forms must also meet the tolerance.
  void SetTwinOption() { _TwinOption = 1; }
  /// The degree of the fit; 5 by default.
  void SetDegree(int degree) { _Degree = degree; }
  /// The law is read at the curve parameter mapped affinely onto [a, b].
  void ImposeLawOfNorms(QelLaw* law, double a, double b);
  /// The in-plane angle, the elevation angle and the norm, read as for the law of norms.
  void ImposeLaws(QelLaw* first, QelLaw* second, QelLaw* norms, double a, double b);
  /// The strip is scaled to this width at its start, in modes other than 3.
  void ImposeMinimalNorm(double norm);
  /// Scales the strip to the reference width after the fit.
  void ImposeNormValues() { _ImposeNormValues = 1; }
  /// Mode 3: the norm is interpolated between the two imposed ones, and the vectors are made unit.
  /// Both vectors null raise 0x2000a.
  void ComputeLawOfNorms(int option);
  /// A law that restores the out-of-plane part of the imposed vectors, linearly along the curve.
  void ComputeErrorLaw();
  /// The degree-1 strip from the ends: P0, P0 + T0 and P1, P1 + T1.
  void ComputeDegeneratedMultiForm();

  /// The target at a parameter of the curve.
  void EvalTargetTangent(const QelCrvParam& parameter, QelMathVector& tangent) const;
  /// The target at a plain parameter: the fixed vector, or the triangular-mode interpolation;
  /// otherwise `tangent` only gets the length rule.
  void EvalTargetTangent(double parameter, QelMathVector& tangent) const;

  /// The curve on the surface given at construction.
  QelPCurve* GetInputPCurve() const { return _PCurve; }
  /// A plain curve or a multiform as the sampled curve; no constructor sets them.
  QelCurve* GetInputCurve() const { return _InputCurve; }
  QelFrFNurbsMultiForm* GetInputMult() const { return _InputMultiForm; }
  /// The stretch of the sampled range: the sampling's t is ratio times the curve parameter.
  double GetRatio() const { return _Ratio; }
  /// 1 once a degenerate boundary is spread over the range of the law of norms.
  int IsTriangularModeOn() const { return _TriangularMode; }

 protected:
  /// Samples and fits on ratio times the range: 0 after fitting, 1 with fewer than two samples.
  int Fitting3D();

 private:
  void Init(QelSoftwareConfiguration* configuration, QelPCurve* pcurve, const QelCrvLimits* limits,
            int orientation, double tolerance);
  /// The six-dimensional samples of `QelExtractMarching` and their parameters; 0x2000a when the
  /// sampling fails twice.
  void SampleTargets(QelMathSetOfPointsNDTwoTangents& samples,
                     QelMathSetOfPointsND& parameters) const;
  /// Makes t unit (unless shorter than the length threshold, or null with check 0), scales it by
  /// the norm over the reference norm when norms are imposed, then by the length rule.
  void EvalTargetTangentApplyNorm(int check, double norm, QelMathVector& tangent) const;
  /// (w - w0) / (w1 - w0), or 0 over a range too short.
  double RelativePosition(double w) const;
  double LawArgument(double s) const { return (1.0 - s) * _LawStart + s * _LawEnd; }
  double InterpolatedNorm(double s) const { return (1.0 - s) * _Norm1 + s * _Norm2; }
  /// The target of mode 3 steered by the angle laws; N, the support normal at the point, becomes
  /// the normal of the frame, and `norm` the law of norms at u when there is one.
  QelMathVector AngleLawTarget(const QelCrvParam& parameter, double u, QelMathVector& N,
                               double& norm) const;
  /// What the support's normal and unit partials take for a partial that vanishes.
  QelNullPartial NullPartialRule() const;
  /// The unit normal of the support at a parameter of the curve.
  QelMathVector SupportNormal(const QelCrvParam& parameter) const;
  /// The width the strip is scaled to after the fit, and whether at its last pair of poles
  /// rather than its first: the reference norm in mode 3, the minimal norm otherwise.
  struct ReferenceWidth {
    double length;
    bool atEnd;
  };
  ReferenceWidth GetReferenceWidth() const;
  /// Both forms' poles rescaled about form 1 to the reference width.
  void ScaleToReferenceWidth();
  double ModelScale() const;
  double LengthRuleScale() const;

  double _Tolerance = 0.0;
  double _Ratio = 1.0;
  int _Orientation = 1;
  int _TargetMode = 0;
  int _IsoOption = 0;
  const QelMathVector* _FixedTarget = nullptr;
  QelGeoFactory* _Factory = nullptr;
  QelSurface* _Support = nullptr;
  QelPCurve* _PCurve = nullptr;
  QelCurve* _InputCurve = nullptr;
  QelFrFNurbsMultiForm* _InputMultiForm = nullptr;
  QelLaw* _LawOfNorms = nullptr;
  QelLaw* _SecondLaw = nullptr;
  QelLaw* _FirstLaw = nullptr;
  int _TwinOption = 0;
  mutable int _SideSign = 0;
  int _Degree = 5;
  int _NormInterpolation = 0;
  int _ImposeNormValues = 0;
  int _LawOfNormsOption = 0;
  int _TriangularMode = 0;
  double _Norm1 = 0.0;
  double _Norm2 = 0.0;
  double _ReferenceNorm = 1.0;  ///< 1 unless both vectors are given; 0 when both are null
  double _MinimalNorm = 0.0;
  double _LawStart = 0.0;
  double _LawEnd = 0.0;
  double _FreeStart = 0.0;
  double _FreeEnd = 0.0;
  QelCrvParam _StartParameter;
  QelCrvParam _EndParameter;
  QelMathVector _V1;
  QelMathVector _V2;
  QelFrFNurbsMultiForm* _Result = nullptr;
  QelSoftwareConfiguration* _Configuration = nullptr;  ///< one reference held
};

/// The six components that the tangent extraction samples: the point of its curve at t / ratio,
/// and that point moved by the target tangent.
class QelExtractMarching : public QelMathVectorialFunctionX {
  QEL_DECLARE_CLASS(QelExtractMarching, QelMathVectorialFunctionX);

 public:
  /// The extraction is borrowed and must outlive the function.
  explicit QelExtractMarching(const QelFrFExtractTangentMultiForm* extraction);
  /// The same with a configuration, which may be null, and a borrowed tolerance.
  QelExtractMarching(QelSoftwareConfiguration* configuration,
                     const QelFrFExtractTangentMultiForm* extraction,
                     const QelTolerance& tolerance);
  /// Shares the extraction and acquires its own coordinate functions.
  QelExtractMarching(const QelExtractMarching& other);
  QelExtractMarching& operator=(const QelExtractMarching&) = delete;
  ~QelExtractMarching() override;

  /// Value and first derivative, the derivative by the base's differences.
  bool IsOption(int mask) const override { return mask == 0 || mask == 1; }
  /// The point at t / ratio and that point plus the target tangent there.
  void Eval(double t, double* f) const override;

 private:
  void Acquire();
  void GiveBack();

  const QelFrFExtractTangentMultiForm* _Extraction = nullptr;
  const QelMathFunctionX* _Coordinates[3] = {};
  const QelCurve* _LockedCurve = nullptr;                  ///< the curve whose equations are held
  std::unique_ptr<QelMathFunctionX> _OwnedCoordinates[3];  ///< those of a multiform
};

}  // namespace galvorn
