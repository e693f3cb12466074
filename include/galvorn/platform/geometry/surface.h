#pragma once

#include <memory>

#include "galvorn/platform/geometry/geometry.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/spline/kernels.h"

namespace galvorn {

class QelKnotVector;
class QelMathBox;
class QelMathFunctionXY;
class QelMathTransformation;
class QelMathTransformation1D;

/// The point and the partial derivatives of a surface at one parameter. An evaluation writes only
/// the orders that it was asked for.
class QelSurEvalLocal {
 public:
  static constexpr int kMaxOrder = 3;

  QelMathPoint GetPoint() const { return QelMathPoint(_Partials[0]); }
  /// The derivative of order i in u and j in v, for i + j <= 3.
  const QelMathVector& GetPartial(int i, int j) const { return _Partials[QelPartialIndex(i, j)]; }
  const QelMathVector& GetDu() const { return GetPartial(1, 0); }
  const QelMathVector& GetDv() const { return GetPartial(0, 1); }
  const QelMathVector& GetDuu() const { return GetPartial(2, 0); }
  const QelMathVector& GetDuv() const { return GetPartial(1, 1); }
  const QelMathVector& GetDvv() const { return GetPartial(0, 2); }
  const QelMathVector& GetDuuu() const { return GetPartial(3, 0); }
  const QelMathVector& GetDuuv() const { return GetPartial(2, 1); }
  const QelMathVector& GetDuvv() const { return GetPartial(1, 2); }
  const QelMathVector& GetDvvv() const { return GetPartial(0, 3); }

  /// All ten, in the order of `QelPartialIndex`; the first is the position.
  const QelMathVector* Data() const { return _Partials; }
  QelMathVector* Data() { return _Partials; }

 private:
  QelMathVector _Partials[QelPartialCount(kMaxOrder)];
};

/// What `QelSurface::EvalNormal` and `EvalUnitPartials` take for a partial that vanishes.
enum class QelNullPartial {
  /// One that moves the point by at most the noise length over the whole surface.
  kNoiseLength,
  /// Also one that moves it by at most a million times the rounding of coordinates as far from the
  /// origin as the point and the surface's reach about it: far out, a partial that vanishes at a
  /// pole is rounding long before it is below the noise length, and its direction is noise.
  kCoordinateRounding,
};

/// A parametric surface S(u, v).
///
/// Parameters are lengths wherever the kind allows. Every kind gives derivatives to the third order
/// without allocating. No evaluation clamps or raises outside the limits: analytic kinds continue
/// their formula, open splines their end arcs, and periodic ones wrap.
///
/// The maximal limits are finite. An unbounded direction spans plus or minus the model size,
/// widened to hold the limits given at creation. A periodic one spans exactly one period.
///
/// A new kind implements `EvalPartials` and `CreateImage`, and calls `DefineLimits`.
class QelSurface : public QelGeometry {
  QEL_DECLARE_GEOMETRY(QelSurface, QelGeometry);

 public:
  ~QelSurface() override;

  // ---- Evaluation ----

  /// Writes the `QelPartialCount(order)` partial derivatives up to an order from 0 to 3, in the
  /// order of `QelPartialIndex`. The first is the position.
  virtual void EvalPartials(const QelSurParam& param, int order, QelMathVector* partials) const = 0;

  /// The point and all derivatives up to an order, in one pass. An order outside 0 to 3 raises.
  void Eval(const QelSurParam& param, int order, QelSurEvalLocal& result) const;
  QelMathPoint EvalPoint(const QelSurParam& param) const;
  void EvalFirstDeriv(const QelSurParam& param, QelMathVector& du, QelMathVector& dv) const;
  void EvalSecondDeriv(const QelSurParam& param, QelMathVector& duu, QelMathVector& duv,
                       QelMathVector& dvv) const;
  void EvalThirdDeriv(const QelSurParam& param, QelMathVector& duuu, QelMathVector& duuv,
                      QelMathVector& duvv, QelMathVector& dvvv) const;

  /// The unit vector along Su x Sv. Where that vanishes (a pole, an apex, a collapsed row) it is
  /// the limit from inside the limits, in which a partial null by the rounding of coordinates
  /// counts as zero. Failing that, false, and `normal` is left alone.
  bool EvalNormal(const QelSurParam& param, QelMathVector& normal,
                  QelNullPartial rule = QelNullPartial::kNoiseLength) const;

  /// The same, where Su x Sv vanishes, as the limit along the step `towards` in the parameters
  /// (a curve's through a pole), not towards the middle of the limits: at a pole the limit may
  /// depend on the way in. A null step is the way to the middle.
  bool EvalNormal(const QelSurParam& param, const QelMathVector2D& towards, QelMathVector& normal,
                  QelNullPartial rule = QelNullPartial::kNoiseLength) const;

  /// Whether Su or Sv is null at `param` by `rule`, as `IsPartialNull` reads each: it moves the
  /// point by no more than the rule's null length over the whole surface, as beside a pole. There
  /// `EvalNormal` takes its limit.
  bool HasNullPartial(const QelSurParam& param,
                      QelNullPartial rule = QelNullPartial::kNoiseLength) const;

  /// The unit vectors along Su and Sv. Where one vanishes (a pole, a row gathered into a point) it
  /// is its limit from inside the limits. Failing that, false, and that vector is left alone.
  bool EvalUnitPartials(const QelSurParam& param, QelMathVector& unitU, QelMathVector& unitV,
                        QelNullPartial rule = QelNullPartial::kNoiseLength) const;

  /// Whether the partial along u (`direction` 1) or v (2) vanishes at `param` by `rule`, as
  /// `EvalUnitPartials` reads it: it moves the point by no more than the rule's null length over
  /// the whole surface, and its unit vector is a limit.
  bool IsPartialNull(const QelSurParam& param, int direction,
                     QelNullPartial rule = QelNullPartial::kNoiseLength) const;

  /// Live views of the coordinates, owned by the surface and at one address for its life. Their
  /// deep duplicates own a private copy of the surface.
  void GetEquations(const QelMathFunctionXY*& fx, const QelMathFunctionXY*& fy,
                    const QelMathFunctionXY*& fz) const;

  // ---- Parameters and limits ----

  const QelSurLimits& GetLimits() const { return _Limits; }
  const QelSurLimits& GetMaxLimits() const { return _MaxLimits; }

  /// Clips to the maximal limits and never raises; empty limits stand for the maximal ones. In a
  /// periodic direction the maximal limits move instead, when the new limits leave them.
  void SetLimits(const QelSurLimits& limits);

  /// Sets the current and the maximal limits exactly as given: for new kinds, copies and streams.
  /// Raises 0x20008 unless they are finite and the maximal ones hold the current ones, and, on a
  /// spline, unless they lie in the range of its open knots.
  void DefineLimits(const QelSurLimits& limits, const QelSurLimits& maxLimits);

  /// The range of a pair of arcs, counted from 1. A direction without knots has one arc, over its
  /// maximal limits. A bad rank raises.
  QelSurLimits GetPatchLimits(int arcU, int arcV) const;

  /// Whether the two borders of the maximal limits meet within the resolution.
  bool IsClosedInU() const;
  bool IsClosedInV() const;

  /// The period of the parameter, or 0 when the surface does not repeat in that direction.
  virtual double GetPeriodU() const { return 0; }
  virtual double GetPeriodV() const { return 0; }

  /// Not clamped.
  QelSurParam CreateParam(double u, double v) const { return {u, v, _Reference}; }
  const QelSurParamReference* GetParamReference() const { return _Reference; }

  /// Borrowed; null for a direction without knots.
  virtual const QelKnotVector* GetKnotVectorU() const { return nullptr; }
  virtual const QelKnotVector* GetKnotVectorV() const { return nullptr; }

  /// The map to the natural parameter: to radians for an angle, otherwise the identity.
  virtual QelMathTransformation1D GetTransformationU() const;
  virtual QelMathTransformation1D GetTransformationV() const;

  // ---- Shape ----

  /// A plain surface with the same points at the same (u, v): this one by default, never null.
  virtual QelSurface* GetBasicSurface() const { return const_cast<QelSurface*>(this); }

  /// A new curve through `param`, in `factory` or else the surface's own. Its parameter is the free
  /// coordinate, with the surface's current and maximal limits. It is a line, a circle, a moved
  /// copy of the profile or a NURBS; other kinds give a p-line. Null only for a circle of null
  /// radius. `iso` is `QelIsoParameterU` or `QelIsoParameterV`; anything else raises.
  QelCurve* CreateIsoCurve(QelIsoParameter iso, const QelSurParam& param,
                           const QelGeoFactory* factory = nullptr) const;

  /// The families of iso curves that are lines, or circles, by the kind of the surface.
  virtual QelIsoParameter GetIsoLines() const { return QelIsoParameterNone; }
  virtual QelIsoParameter GetIsoCircles() const { return QelIsoParameterNone; }

  /// Writes the foot of the point, and answers whether it is within the resolution. Planes and
  /// axial kinds ignore their limits; the others search their maximal limits. In a periodic
  /// direction it is the turn nearest to the current limits.
  bool GetParam(const QelMathPoint& point, QelSurParam& param) const;

  /// A box that encloses the surface over those limits; empty for empty limits.
  virtual QelMathBox GetBoundingBox(const QelSurLimits& limits) const;

  /// Whether the two are one surface within the resolution, limits apart; false is always safe.
  /// `map` goes from these parameters to the other's, shifted by periods to fall in its maximal
  /// limits when it can.
  bool IsConfused(const QelSurface* other, QelMathTransformation2D& map) const;

  /// The same after moving this surface, and only when the map is an isometry.
  bool IsMappedOnto(const QelMathTransformation& transformation, const QelSurface* other,
                    QelMathTransformation2D& map) const;

  void Dump(QelVyrOutput& output) const override;

 protected:
  explicit QelSurface(const QelGeoFactory* factory);

  /// Gives an image the limits of this surface times the manager's ratio, and answers it.
  QelSurface* WithImageLimits(QelSurface* image, const QelCloneManager& manager) const;

  /// The iso curve, with any limits. The default is a p-line.
  virtual QelCurve* MakeIsoCurve(QelIsoParameter iso, const QelSurParam& param,
                                 const QelGeoFactory& factory) const;

  /// The foot of a point, on any turn. The default is Newton's method from the best of 8 x 8
  /// samples per patch, then the global search where that lands off the point (global_foot.h).
  virtual QelSurParam FindFoot(const QelMathPoint& point) const;

  /// The only map that can carry this surface, once moved, onto another of the same class; samples
  /// then check it. The default asks for the same knots and proposes the identity.
  virtual bool ProposeMap(const QelMathTransformation& motion, const QelSurface& other,
                          QelMathTransformation2D& map) const;

  /// Called after each change of the limits.
  virtual void OnLimitsChanged() {}

  /// Whether the limits must lie in the range of the knots, as those of a spline do.
  virtual bool LimitsStayOnKnots() const { return false; }

 private:
  struct Equations;

  bool FindMap(const QelMathTransformation& motion, const QelSurface* other,
               QelMathTransformation2D& map) const;

  QelSurParamReference* _Reference;
  QelSurLimits _Limits;
  QelSurLimits _MaxLimits;
  mutable std::unique_ptr<Equations> _Equations;
};

using QelListPtrQelSurface = QelList<QelSurface*>;

}  // namespace galvorn
