#pragma once

#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/numerics/function/vectorial_function.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelCurve;
class QelFrFCompositeCurveMapping;
class QelGeoFactory;
class QelGeometry;
class QelLaw;
class QelMathFunctionX;
class QelPCurve;
class QelSoftwareConfiguration;
class QelSurface;
class QelSurLimits;

/// The curve parallel to a p-curve on a plane, at a constant offset or at an offset law, or the
/// circle about a point.
///
/// The offset runs along N x T, N being the plane's normal times the surface side and T the
/// tangent times the curve side; a negative offset goes the other way. Without a law, a p-line
/// gives the exact p-line and a p-circle the exact p-circle, within the limits of `SetLimits`.
/// Otherwise the curve is sampled in the plane's parameters, on its own limits and on the side
/// that the curve side and the sign of the offset choose, and interpolated by a p-NURBS. A point
/// gives the circle of radius |offset| about it in a plane parallel to the support. The inputs are
/// borrowed; the result is a new object of the factory.
///
/// From `QelVyrVersionLevel_ParallelCurve_FoldsAndFarOffsetsRefused` on, an offset that the
/// parallel cannot keep is refused: one that reaches the radius of curvature on the side it goes,
/// where the parallel would fold back and its points come nearer the curve than the offset, and one
/// that takes the parallel beyond the maximal limits of its plane. The sampled parallel keeps all
/// its samples, and more where its spline strays from it, so that it lies within the resolution of
/// the parallel. Below that level both offsets are answered, and the samples are thinned to 50.
class QelParallelCurve : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelParallelCurve, QelVyrVirtual);

  /// A null geometry raises `QelVyrNullError`. The support's limits are not read. Without a
  /// configuration it runs at level 0.
  QelParallelCurve(QelGeoFactory* factory, const QelGeometry* geometry, short curveSide,
                   const QelSurface* surface, short surfaceSide, double offset,
                   QelSurLimits* limits);
  /// The same at the level of a configuration, which may be null; it holds a reference on it.
  QelParallelCurve(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                   const QelGeometry* geometry, short curveSide, const QelSurface* surface,
                   short surfaceSide, double offset, QelSurLimits* limits);

  /// The offset becomes the law, taken at the mapping's global parameter of (index, t); without a
  /// mapping, at t. All three are borrowed.
  void SetLaw(QelLaw* law, QelFrFCompositeCurveMapping* mapping, int index);
  /// The part of a p-line or a p-circle to offset. Limits that are unset or not finite raise
  /// `QelFrFOpeInputError` 0x20008 and change nothing.
  void SetLimits(const QelCrvLimits& limits);

  /// Raises `QelFrFOpeInputError` 0x20008: "ParallelWithBadType" for an input that is neither a
  /// p-curve nor a point, or a support that is not a plane; "OffsetToLarge" for an inward offset
  /// of a p-circle of at least its radius; "QelParallelVectFunctX::OffsetToLarge" when the
  /// sampled offset fails. From the level above, the sampled offset also fails where d kappa
  /// reaches 1 (d the offset to the curve's left in (u, v), kappa its signed curvature there) and
  /// the parallel runs back between its two cusps over more than the resolution,
  /// where a sample lies beyond the maximal limits of the curve's support by more than the
  /// resolution, and where its spline still strays from the parallel by more than the resolution
  /// after 12 rounds of added samples or at 16,000; a p-line or p-circle whose parallel leaves the
  /// limits is refused "OffsetToLarge". Each refusal says where, the offset and the bound it
  /// broke. Nothing is left in the factory.
  void Run();
  /// Null before `Run`.
  QelCurve* GetResult() const { return _Result; }

 private:
  QelCurve* OffsetPCurve(const QelPCurve& pcurve);
  QelCurve* CreateParallelPCurve(const QelPCurve& pcurve) const;
  /// Whether the offsets that the parallel cannot keep are refused.
  bool RefusesFarOffsets() const;

  const QelGeometry* _Geometry;
  const QelSurface* _Surface;
  QelCurve* _Result = nullptr;
  QelGeoFactory* _Factory;
  QelFrFConfiguration _Configuration;
  short _SurfaceSide;
  short _CurveSide;
  double _Offset;
  QelCrvLimits _Limits;
  QelLaw* _Law = nullptr;
  QelFrFCompositeCurveMapping* _Mapping = nullptr;
  int _MappingIndex = -1;
};

/// The parallel of a p-curve in the parameters of its plane: (u - d v' / |P'|, v + d u' / |P'|) at
/// the curve's own parameter t, d being sigma o, or sigma law(s) with s the mapping's parameter of
/// (index, t).
class QelParallelVectFunctX : public QelMathVectorialFunctionX {
  QEL_DECLARE_CLASS(QelParallelVectFunctX, QelMathVectorialFunctionX);

 public:
  /// The factory is not read: the function creates nothing.
  QelParallelVectFunctX(QelGeoFactory* factory, const QelPCurve* pcurve, double offset,
                        int curveSide, const QelTolerance& tolerance);

  void SetLaw(const QelLaw* law, const QelFrFCompositeCurveMapping* mapping, int index);

  /// Values and first derivatives are computed.
  bool IsOption(int mask) const override { return mask >= 0 && mask <= 3; }
  using QelMathVectorialFunctionX::Eval;
  void Eval(double t, double* f) const override;
  void EvalFirstDeriv(double t, double* df) const override;

  /// The offset d at t: along the left normal of the curve in (u, v).
  double EvalOffset(double t) const;
  /// The signed curvature of the curve in (u, v) at t, positive where it turns left; 0 where the
  /// curve stands still. Where d times it reaches 1 the parallel runs back.
  double EvalCurvature(double t) const;

 private:
  /// d and its derivative by t.
  void Offset(double t, double& d, double* dByT) const;

  QelHold<QelPCurve> _PCurve;  // its equations are views of it
  const QelMathFunctionX* _U = nullptr;
  const QelMathFunctionX* _V = nullptr;
  int _CurveSide;
  double _Offset;  // d0 = sigma o
  const QelLaw* _Law = nullptr;
  const QelFrFCompositeCurveMapping* _Mapping = nullptr;
  int _MappingIndex = -1;
};

}  // namespace galvorn
