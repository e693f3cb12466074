#pragma once

#include <array>
#include <memory>
#include <vector>

#include "galvorn/platform/geometry/curve_evaluation.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/geometry.h"
#include "galvorn/platform/math/box.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {

class QelKnotVector;
class QelMathBoundingVolume;
class QelMathCurve;
class QelMathFunctionX;
class QelMathSetOfPoints;
class QelMathTransformation;
class QelMathTransformation1D;

/// One function per coordinate; in (u, v) the third is null.
using QelCrvEquations = std::array<std::unique_ptr<QelMathFunctionX>, 3>;

/// A curve of space, with derivatives to the third order in its global parameter.
///
/// Evaluation neither clamps nor raises outside the limits: analytic kinds continue their formula,
/// open splines their end arc, and periodic ones wrap. Nothing caches the 3D data of another
/// object, so a changed pole or support shows at once in every evaluation and equation.
///
/// The maximal limits are finite. An unbounded curve spans plus or minus the model size; a periodic
/// one spans one period, a window that `SetLimits` moves when the new limits leave it.
class QelCurve : public QelGeometry {
  QEL_DECLARE_GEOMETRY(QelCurve, QelGeometry);

 public:
  ~QelCurve() override;

  // ---- Evaluation ----

  /// Writes the position and the derivatives up to `order` (0 to 3); higher entries are undefined.
  virtual void EvalDerivatives(const QelCrvParam& param, int order,
                               QelCrvDerivatives& values) const = 0;

  /// Writes what the command asks for into the outputs that are not null.
  void Eval(const QelCrvParam& param, QelCrvEvalCommand command, QelMathPoint* point,
            QelMathVector* first = nullptr, QelMathVector* second = nullptr,
            QelMathVector* third = nullptr) const {
    if (command == QelCrvEvalCommand::EvalNothing) return;
    QelEvalBuffer<QelCrvDerivatives> buffer;
    QelCrvDerivatives& values = buffer.values;
    EvalDerivatives(param, QelHighestOrder(command), values);
    if (point && QelAsksForOrder(command, 0)) *point = QelMathPoint(values[0]);
    if (first && QelAsksForOrder(command, 1)) *first = values[1];
    if (second && QelAsksForOrder(command, 2)) *second = values[2];
    if (third && QelAsksForOrder(command, 3)) *third = values[3];
  }
  void Eval(const QelCrvParam& param, QelCrvEvalCommand command, QelCrvEvalLocal& local) const;

  QelMathPoint EvalPoint(const QelCrvParam& param) const {
    return QelMathPoint(EvalOrder(param, 0));
  }
  QelMathVector EvalFirstDeriv(const QelCrvParam& param) const { return EvalOrder(param, 1); }
  QelMathVector EvalSecondDeriv(const QelCrvParam& param) const { return EvalOrder(param, 2); }
  QelMathVector EvalThirdDeriv(const QelCrvParam& param) const { return EvalOrder(param, 3); }

  /// At `count` even steps with both ends exact; a count of 1 gives the high end.
  void Eval(const QelCrvLimits& limits, int count, QelCrvEvalCommand command,
            QelCrvEvalResult& result) const;
  void AppendPoints(const QelCrvLimits& limits, int count, QelMathSetOfPoints& points) const;

  // ---- Limits, parameters and arcs ----

  QelCrvLimits GetLimits() const { return _Limits; }
  void GetLimits(QelCrvLimits& limits) const { limits = _Limits; }
  QelCrvLimits GetMaxLimits() const { return MaxLimits(); }
  void GetMaxLimits(QelCrvLimits& limits) const { limits = MaxLimits(); }
  QelCrvParam GetStartLimit() const { return _Limits.GetLow(); }
  QelCrvParam GetEndLimit() const { return _Limits.GetHigh(); }

  /// Clips to the maximal limits and never raises. The parametrisation stays. Limits that are unset
  /// or not finite change nothing.
  void SetLimits(const QelCrvLimits& limits);

  /// Imposes both limits as they are, for the copy of a curve or its reading from a stream. Raises
  /// 0x20008 unless they are finite and the maximal ones hold the current ones, and, on a spline
  /// with open knots, unless they lie in the range of its knots.
  void DefineLimits(const QelCrvLimits& current, const QelCrvLimits& maximal);

  /// The parameter of that value, which is not clamped. Inline for open knots, which evaluation
  /// loops create one parameter after another on.
  QelCrvParam CreateParam(double value) const {
    if (_Knots && !_Knots->IsPeriodic()) {
      return QelCrvParam::OnArc(value, _Knots->FindSpan(value) + 1, _Reference);
    }
    return CreateParamOnPeriodicOrNoKnots(value);
  }
  const QelCrvParamReference* GetParamReference() const { return _Reference; }

  /// Borrowed, and at one address for the life of the curve. Null for lines, conics and helices.
  const QelKnotVector* GetKnotVector() const { return _Knots; }
  int GetNumberOfArcs() const;

  /// The range of an arc; the maximal limits without knots. A rank out of range raises 0x20008,
  /// unless the knots are periodic.
  QelCrvLimits GetArcLimits(int arc) const;

  /// The limits cut at the knots inside them, in order; never an empty list.
  std::vector<QelCrvLimits> SplitAtKnots(const QelCrvLimits& limits) const;

  /// Rising parameters that show every turn of the curve: at least 16 steps per arc and per quarter
  /// turn. A knot inside the limits comes twice, once with each of its arcs.
  std::vector<QelCrvParam> GetSampleParams(const QelCrvLimits& limits) const;

  /// The period of the curve's formula, or 0.
  virtual double GetPeriod() const;

  /// Whether the curve has a period and its maximal limits span it.
  bool IsPeriodic() const;

  /// Whether the ends of the MAXIMAL limits meet within the resolution: a circle arc is closed.
  bool IsClosed() const;

  // ---- Equations ----

  /// Live views of the coordinates in the global parameter, owned by the curve. Their
  /// `DeepDuplicate` owns a private copy of the geometry and survives its removal.
  void GetEquations(const QelMathFunctionX*& x, const QelMathFunctionX*& y,
                    const QelMathFunctionX*& z) const;

  /// The coordinates in the local value of an arc: polynomials for lines, splines and non-rational
  /// NURBS, fractions of polynomials for rational NURBS, views otherwise. The curve owns them until
  /// it is next edited.
  virtual void GetArcEquations(int arc, const QelMathFunctionX*& x, const QelMathFunctionX*& y,
                               const QelMathFunctionX*& z) const;

  // ---- Shape ----

  /// A new `QelMathLine` or `QelMathCircle` that follows the curve's direction, for the caller to
  /// delete; null when the curve is not known to be one.
  virtual QelMathCurve* GetMathCurve() const;

  /// Whether the mathematical curve is a line, or the poles of a spline are aligned within a null
  /// length (on a plane, for a p-curve).
  virtual bool IsStraight() const;

  /// The plane under a p-curve, or under a p-curve of an edge curve; otherwise null.
  virtual QelPlane* GetSupportPlane() const;

  /// A box that encloses the curve within the limits; the current ones when they are unset.
  QelMathBox GetBoundingBox(const QelCrvLimits& limits = {}) const;

  /// Sets that box on the volume, and answers 0.
  int GetBoundingVolume(const QelCrvLimits& limits, QelMathBoundingVolume& volume) const;

  /// Writes the parameter nearest to the point, over the maximal limits (for a circle, in the turn
  /// nearest to the current limits). True when the point is within the resolution. Never raises.
  bool GetParam(const QelMathPoint& point, QelCrvParam& param) const;

  /// Whether the shorter of the two curves lies within the resolution of the longer, both on their
  /// current limits, this one being moved first.
  bool IsConfused(const QelMathTransformation& transformation, const QelCurve* other) const;

  /// True, with the identity as map, only when no point of the curve moves by the resolution.
  bool IsInvariant(const QelMathTransformation& transformation,
                   QelMathTransformation1D* map = nullptr) const;

  /// Creates the exact p-curve of a line, conic, NURBS, spline or p-curve of a plane, and converts
  /// the parameters given. Answers 0; or 1 and null for another kind or a curve off the plane.
  int CreatePCurveOnPlane(const QelPlane* plane, QelPCurve*& pcurve,
                          const QelSetOfCrvParams* params = nullptr,
                          QelSetOfCrvParams* convertedParams = nullptr) const;

  void Dump(QelVyrOutput& output) const override;

 protected:
  /// The least number of sampling steps per arc and per quarter turn.
  static constexpr int kSamplingSteps = 16;

  explicit QelCurve(const QelGeoFactory* factory);

  /// Names the knots, which must keep their address.
  void BindKnots(const QelKnotVector* knots) { _Knots = knots; }

  /// Sets both limits without check.
  void ResetLimits(double low, double high, double maxLow, double maxHigh);

  /// Sets both limits to the range of the knots.
  void ResetLimitsToKnots();

  /// Gives another curve the image of both limits under a map.
  void CopyLimitsTo(QelCurve& image, const QelMathTransformation1D& map) const;

  /// To be called after every edit of the shape.
  virtual void DropArcEquations();

  /// The rank, from 1, of the same arc within the knots' own range. Raises for a bad rank.
  int RealArc(int arc) const;

  virtual QelCrvLimits MaxLimits() const { return _MaxLimits; }

  /// Whether the limits must lie in the range of the knots, as those of a spline do.
  virtual bool LimitsStayOnKnots() const { return false; }

  /// The maximal limits to go with new current limits; by default the moved periodic window.
  virtual QelCrvLimits MaxLimitsFor(const QelCrvLimits& limits) const;
  virtual void OnLimitsChanged() {}

  /// Views by default.
  virtual QelCrvEquations CreateArcEquations(int arc) const;

  /// The least number of steps on a piece of one arc, before its turning is known.
  virtual int CountSamplingSteps(const QelCrvLimits& piece) const;

  /// By default the box of the samples, grown by a bound on the sag of each step.
  virtual QelMathBox ComputeBox(const QelCrvLimits& limits) const;

  /// By default Newton's method from the best samples, then the global search where it misses.
  virtual QelCrvParam FindNearestParam(const QelMathPoint& point) const;

  /// The projection on the plane as a p-curve of the same kind, with the map to its parameter. Its
  /// limits and its distance from the curve are the caller's concern. Null by default.
  virtual QelPCurve* ProjectOnPlane(const QelPlane& plane, QelMathTransformation1D& map) const;

 private:
  friend class QelEdgeCurve;  // delegates to its reference curve
  struct Equations;

  QelMathVector EvalOrder(const QelCrvParam& param, int order) const {
    QelEvalBuffer<QelCrvDerivatives> buffer;
    EvalDerivatives(param, order, buffer.values);
    return buffer.values[order];
  }
  Equations& GetEquationStore() const;

  QelCrvParam CreateParamOnPeriodicOrNoKnots(double value) const;
  QelCrvParamReference* _Reference;
  const QelKnotVector* _Knots = nullptr;
  QelCrvLimits _Limits;
  QelCrvLimits _MaxLimits;
  mutable std::unique_ptr<Equations> _Equations;
};

using QelListPtrQelCurve = QelList<QelCurve*>;

}  // namespace galvorn
