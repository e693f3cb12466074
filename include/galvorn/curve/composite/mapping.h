#pragma once

#include <memory>

#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {

class QelFrFCCvParam;
class QelFrFCompositeCurve;

/// One global parameter w for a whole chain: 0 at its start, 1 at its end, proportional to the arc
/// length. It converts between w and (curve, parameter t of that curve).
///
/// - Curves count from 0.
/// - `orders` is a mask: 1 the value, 2 the first, 4 the second and 8 the third derivative.
/// - A w on a junction belongs to the later curve, unless an "OnCurve" form names the curve.
///   A w outside the range continues the nearest piece; one whose continuation leaves the finite
///   numbers raises `QelFrFOpeInputError` 0x20008 "w".
/// - The mapping holds its chain. It does not follow later changes of limits or curves.
class QelFrFCompositeCurveMapping : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelFrFCompositeCurveMapping, QelVyrVirtual);

  /// The mapped chain; no reference is added.
  virtual QelFrFCompositeCurve* GetCompositeCurve() const = 0;

  /// Allows or forbids pulling a t that lies near an end of its curve, inside or outside the
  /// limits, onto that end. Both are allowed at first.
  virtual void SetMapOnCurveLimits(int inside, int outside) = 0;

  /// The values of w that bound the pieces, from 0 to 1, as a new array for `delete[]`.
  virtual double* GetBreakParams(int& count) const = 0;
  /// The same array, borrowed.
  virtual const double* PeekBreakParams(int& count) const = 0;

  /// The length of the chain.
  virtual double GetLength() const = 0;

  // ---- The chain as a function of w ----

  /// Writes the orders asked for into the outputs that are not null. False for a missing curve.
  virtual bool Eval(double w, int orders, QelMathPoint* point, QelMathVector* first = nullptr,
                    QelMathVector* second = nullptr, QelMathVector* third = nullptr) const = 0;

  /// One order at a time.
  QelMathPoint EvalPoint(double w) const;
  QelMathVector EvalFirstDeriv(double w) const;
  QelMathVector EvalSecondDeriv(double w) const;
  QelMathVector EvalThirdDeriv(double w) const;

  // ---- From w to t; the curve is found ----

  /// The curve and its parameter at w.
  void GetCurveParam(double w, int& curve, double& param) const;
  virtual QelCrvParam GetCrvParam(double w, int& curve) const = 0;

  /// The derivatives of t by w.
  void EvalCurveParamFirstDeriv(double w, int& curve, double& value) const;
  void EvalCurveParamSecondDeriv(double w, int& curve, double& value) const;
  void EvalCurveParamThirdDeriv(double w, int& curve, double& value) const;

  /// The same for `count` values of w. Null output arrays are skipped.
  virtual void EvalCurveParams(const double* w, int count, int orders, int* curves, double* values,
                               double* firstDerivs = nullptr, double* secondDerivs = nullptr,
                               double* thirdDerivs = nullptr) const = 0;

  /// The same into one array: for each w in turn, the orders asked for.
  virtual void Locate(int orders, int count, const double* w, int* curves, double* out) const = 0;

  // ---- From w to t; the curve is given, and so picks the side of a junction ----

  /// The parameter of that curve at w.
  void GetCurveParamOnCurve(double w, int curve, double& param) const;
  virtual QelCrvParam GetCrvParamOnCurve(double w, int curve) const = 0;

  /// The derivatives of t by w.
  void EvalCurveParamFirstDerivOnCurve(double w, int curve, double& value) const;
  void EvalCurveParamSecondDerivOnCurve(double w, int curve, double& value) const;
  void EvalCurveParamThirdDerivOnCurve(double w, int curve, double& value) const;

  /// As `EvalCurveParams`.
  virtual void EvalCurveParamsOnCurves(const double* w, int count, int orders, const int* curves,
                                       double* values, double* firstDerivs = nullptr,
                                       double* secondDerivs = nullptr,
                                       double* thirdDerivs = nullptr) const = 0;

  /// As `Locate`.
  virtual void LocateOnCurves(int orders, int count, const double* w, const int* curves,
                              double* out) const = 0;

  // ---- From t to w ----

  /// The w of a parameter of a curve; `found`, which may be null, receives 1. A parameter outside
  /// the curve raises `QelFrFOpeInputError` 0x20008. A bad index is reported and gives 0.
  virtual double GetGlobalParam(int curve, double param, int* found) const = 0;
  double GetGlobalParam(int curve, double param) const;
  double GetGlobalParam(const QelFrFCCvParam& position) const;
  /// A null parameter is reported and gives 0.
  double GetGlobalParam(int curve, const QelCrvParam* param, int* found = nullptr) const;

  /// w and its derivatives by t for `count` positions. Null output arrays are skipped. Raises
  /// 0x20008 when a derivative is asked for where dt/dw vanishes.
  virtual void GetGlobalParams(const int* curves, const double* params, int count, int orders,
                               double* w, double* firstDerivs = nullptr,
                               double* secondDerivs = nullptr,
                               double* thirdDerivs = nullptr) const = 0;

  // ---- The tables ----

  /// Builds the breaks and the pieces from the chain as it is now.
  virtual void Compute() = 0;
  /// Drops them.
  virtual void Reset() = 0;
};

/// The mapping by exact arc length; null for a null chain. The chain caches it, so every call gives
/// the same object. Each call takes one reference on the chain, which `Remove` gives back.
QelFrFCompositeCurveMapping* CreatePreciseCompositeCurveMapping(const QelFrFCompositeCurve* chain);

/// A new mapping of the older kind, in which t(w) is made of a few quintic pieces per curve; null
/// for a null chain. Raises 0x20008 for a curve without length. `Remove` deletes it.
QelFrFCompositeCurveMapping* CreateDeprecatedUnpreciseCompositeCurveMapping(
    const QelFrFCompositeCurve* chain);

/// The shares of the model's fine length that the pieces of a speed-following mapping keep their
/// arc length within: half of it, or a tenth, the length tolerance of the precise mapping.
inline constexpr double kSpeedFollowingHalfFineLength = 0.5;
inline constexpr double kSpeedFollowingTenthFineLength = 0.1;

/// A new mapping of the older kind whose quintic pieces follow each curve's speed: an arc is halved
/// in arc length until its quintic is monotone and keeps the arc length within `lengthShare` of
/// the model's fine length at five places inside it, and every curve has as many pieces as the one
/// that needs most. With `withinLengthAccuracy` that tolerance is never below the accuracy of the
/// length measure, 1e-12 of the curve's length (its samples' lengths are sums of measures along
/// it), below which halving an arc only resolves the measure's own error. With `onOneLengthTable`
/// the arc lengths and the middles of the arcs halved are read on one table of each curve's
/// length, to 1e-13 of it, made once, instead of a walk and a measure of each arc (whose cost grows
/// with the pieces times the length each covers); the answers differ within the measures'
/// accuracy. Null for a null chain.
/// Raises 0x20008 for a curve without length, and for a share that is not a positive number.
/// `Remove` deletes it.
QelFrFCompositeCurveMapping* CreateSpeedFollowingCompositeCurveMapping(
    const QelFrFCompositeCurve* chain, double lengthShare = kSpeedFollowingHalfFineLength,
    bool withinLengthAccuracy = false, bool onOneLengthTable = false);

/// Gives back a mapping of either kind, and clears the pointer. Null is accepted.
void PrivRemove(QelFrFCompositeCurveMapping*& mapping);
inline void Remove(QelFrFCompositeCurveMapping*& mapping) { PrivRemove(mapping); }

/// The same without clearing the in-use mark: a marked mapping that is no longer cached is reported
/// and kept. This is how a chain drops its cached mapping.
void ProtectedRemove(QelFrFCompositeCurveMapping*& mapping);

/// Gives a mapping back when its holder ends.
struct QelMappingRemover {
  void operator()(QelFrFCompositeCurveMapping* mapping) const { PrivRemove(mapping); }
};

/// Holds a mapping: `QelMappingPtr mapping(CreatePreciseCompositeCurveMapping(chain));`.
using QelMappingPtr = std::unique_ptr<QelFrFCompositeCurveMapping, QelMappingRemover>;

}  // namespace galvorn
