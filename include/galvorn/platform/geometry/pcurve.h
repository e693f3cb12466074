#pragma once

#include <array>
#include <memory>
#include <vector>

#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/point_2d.h"

namespace galvorn {

class QelMathPlane;
class QelPlanarSimilarity;

/// The position (entry 0) and the first three derivatives of a p-curve in (u, v).
using QelUVDerivatives = std::array<QelMathVector2D, 4>;

/// A curve drawn in the parameters of a surface, which it holds: C(t) = S(u(t), v(t)). Its knots
/// are those of the (u, v) definition. It may leave the limits of its support.
class QelPCurve : public QelCurve {
  QEL_DECLARE_GEOMETRY(QelPCurve, QelCurve);

 public:
  ~QelPCurve() override;

  /// Null only for a p-NURBS created without one.
  QelSurface* GetSupport() const { return _Support.Get(); }

  /// Keeps (u, v) and the limits.
  void SetSupport(const QelSurface* surface);

  /// Writes (u, v) and its derivatives up to `order` (0 to 3); higher entries are undefined.
  virtual void EvalUVDerivatives(const QelCrvParam& param, int order,
                                 QelUVDerivatives& values) const = 0;

  /// Writes what the command asks for into the outputs that are not null. Surface parameters carry
  /// the support's reference.
  void EvalUV(const QelCrvParam& param, QelCrvEvalCommand command, QelSurParam* point,
              QelMathVector2D* first = nullptr, QelMathVector2D* second = nullptr,
              QelMathVector2D* third = nullptr) const;
  QelSurParam EvalSurParam(const QelCrvParam& param) const;

  /// The surface parameter whose arc hints pick, on a knot of the support, the patch in which the
  /// curve lies on one side of `param`: below it for `towards` < 0, above it otherwise. A value
  /// within the fine ratio of the knot vector's range from a knot is taken on the knot, so that
  /// the side is the one asked for and not the one the rounding fell on. Used where a blend is
  /// cut at a knot of its support, whose derivatives are one-sided there.
  QelSurParam EvalSurParamFromSide(const QelCrvParam& param, int towards) const;

  /// u and v, with the rules of `GetEquations` and `GetArcEquations`.
  void GetUVEquations(const QelMathFunctionX*& u, const QelMathFunctionX*& v) const;
  void GetUVArcEquations(int arc, const QelMathFunctionX*& u, const QelMathFunctionX*& v) const;

  /// The tight box of (u, v) within the limits; the current ones when they are unset.
  QelSurLimits GetUVBox(const QelCrvLimits& limits = {}) const;

  /// Writes the parameter nearest in (u, v). True unless the curve is a single point.
  bool GetParam(const QelSurParam& point, QelCrvParam& param) const;
  using QelCurve::GetParam;

  /// The edge curves that have it as a direct component, in creation order.
  const std::vector<QelEdgeCurve*>& GetEdgeCurves() const { return _EdgeCurves; }

  /// None, except for p-lines.
  virtual QelIsoParameter GetIsoParameter() const { return QelIsoParameterNone; }

  /// No kind has a continuity option.
  int GetContinuityOption() const { return 0; }

  void EvalDerivatives(const QelCrvParam& param, int order,
                       QelCrvDerivatives& values) const override;
  QelPlane* GetSupportPlane() const override;
  void Dump(QelVyrOutput& output) const override;

 protected:
  /// The support is not checked.
  QelPCurve(const QelGeoFactory* factory, const QelSurface* surface);

  /// The surface parameter at (u, v).
  QelSurParam OnSupport(const QelMathVector2D& uv) const;

  /// The frame of a plane support, the canonical one without support, otherwise null.
  const QelMathPlane* GetSupportFrame() const;

  /// The image under a similarity of (u, v), as a new p-curve on that surface, with the map to its
  /// parameter. Its limits are the caller's concern.
  virtual QelPCurve* CreateSimilar(const QelGeoFactory& factory, const QelSurface* surface,
                                   const QelPlanarSimilarity& similarity,
                                   QelMathTransformation1D& map) const = 0;

  /// Appends the parameters of a piece of one arc where direction . (u', v') vanishes.
  virtual void AppendExtrema(const QelMathVector2D& direction, const QelCrvLimits& piece,
                             std::vector<double>& params) const = 0;

  /// Views by default.
  virtual QelCrvEquations CreateUVArcEquations(int arc) const;

  /// By default Newton's method from the best samples.
  virtual QelCrvParam FindNearestUVParam(const QelMathPoint2D& point) const;

  QelGeometry* CreateImage(QelCloneManager& manager) const override;
  void DropArcEquations() override;
  int CountSamplingSteps(const QelCrvLimits& piece) const override;
  QelMathBox ComputeBox(const QelCrvLimits& limits) const override;
  QelPCurve* ProjectOnPlane(const QelPlane& plane, QelMathTransformation1D& map) const override;

 private:
  friend class QelEdgeCurve;
  struct UVEquations;

  /// The ends of each arc within the limits, and the extrema along the directions.
  std::vector<QelCrvParam> FindExtremeParams(std::initializer_list<QelMathVector2D> directions,
                                             const QelCrvLimits& limits) const;
  UVEquations& GetUVEquationStore() const;

  QelHold<QelSurface> _Support;
  std::vector<QelEdgeCurve*> _EdgeCurves;
  mutable std::unique_ptr<UVEquations> _UVEquations;
};

using QelListPtrQelPCurve = QelList<QelPCurve*>;

}  // namespace galvorn
