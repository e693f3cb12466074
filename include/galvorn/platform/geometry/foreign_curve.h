#pragma once

#include <memory>

#include "galvorn/platform/geometry/attribute.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/math/transformation.h"

namespace galvorn {

/// An attribute that defines the shape of a geometry.
class QelForeignGeometryData : public QelVyrAttribute {
  QEL_DECLARE_CLASS(QelForeignGeometryData, QelVyrAttribute);

 public:
  /// Registers this class's identifier if need be, and answers it.
  static const QelVyrAttrId* QelVyrAttrIdSecureInit();
  const QelVyrAttrId* GetVyrAttrId() const override { return QelVyrAttrIdSecureInit(); }

  /// A new independent copy, not moved, for the caller; null when none can be made.
  virtual QelForeignGeometryData* Clone(QelCloneManager& manager) const = 0;

  /// Moves the data in place, where a class supports it. A foreign curve does not rely on it.
  virtual void Move3D(QelTransfoManager& manager);

  /// Prints the class name by default.
  virtual void Dump(QelVyrOutput& output) const;
};

/// The shape of a foreign curve. Parameters come with the arc located, within the knot range when
/// the knots are periodic.
class QelForeignCurveData : public QelForeignGeometryData {
  QEL_DECLARE_CLASS(QelForeignCurveData, QelForeignGeometryData);

 public:
  /// Registers this class's identifier if need be, and answers it.
  static const QelVyrAttrId* QelVyrAttrIdSecureInit();
  const QelVyrAttrId* GetVyrAttrId() const override { return QelVyrAttrIdSecureInit(); }

  virtual void Eval(const QelCrvParam& param, const QelCrvEvalCommand& command,
                    QelCrvEvalLocal& local) const = 0;

  /// At `count` even steps, as `QelCurve::Eval`; by default one point after the other.
  virtual void Eval(const QelCrvLimits& limits, int count, const QelCrvEvalCommand& command,
                    QelCrvEvalResult& result) const;

  /// The knots that cut the curve into arcs, at one address from the creation of the curve on.
  /// Null, the default, for a single arc.
  virtual const QelKnotVector* GetKnotVector() const { return nullptr; }

  virtual void SetLimits(const QelCrvLimits& limits) = 0;
  virtual void GetLimits(QelCrvLimits& limits) const = 0;
  virtual void GetMaxLimits(QelCrvLimits& limits) const = 0;

  /// The limits of one arc; by default from the knots.
  virtual void GetInternalMaxLimits(int arc, QelCrvLimits& limits) const;

  /// By default, whether the knots are periodic.
  virtual bool IsPeriodic() const;

  /// Whether the moved data is known to be the other; no by default.
  virtual bool IsConfused(const QelMathTransformation& transformation,
                          const QelForeignCurveData* other) const;

  /// New functions of the local value of an arc, for the caller. The default gives nulls, and the
  /// curve then uses views.
  virtual void CreateLocalEquation(int arc, const QelMathFunctionX*& x, const QelMathFunctionX*& y,
                                   const QelMathFunctionX*& z) const;

  /// The reference of the curve that has this data; null until there is one.
  const QelCrvParamReference* GetParamReference() const { return _Reference; }

 protected:
  QelForeignCurveData() = default;
  /// A copy belongs to no curve until one adopts it, so the reference is not copied.
  QelForeignCurveData(const QelForeignCurveData& other) : QelForeignGeometryData(other) {}
  /// The data keeps the curve it belongs to.
  QelForeignCurveData& operator=(const QelForeignCurveData&) { return *this; }

 private:
  friend class QelForeignCurve;
  const QelCrvParamReference* _Reference = nullptr;
};

/// A curve that delegates its shape to data defined elsewhere, then applies a rigid placement of
/// its own. It cannot be scaled: a `QelTransfoManager` with a scale raises 0x20008.
class QelForeignCurve : public QelCurve {
  QEL_DECLARE_GEOMETRY(QelForeignCurve, QelCurve);

 public:
  QelForeignCurve(const QelGeoFactory* factory, std::unique_ptr<QelForeignCurveData> data);
  ~QelForeignCurve() override;

  QelForeignCurveData* GetData() const { return _Data.get(); }

  /// The rigid motion applied to the data's points; the identity at first.
  const QelMathTransformation& GetPlacement() const { return _Placement; }
  void SetPlacement(const QelMathTransformation& placement);

  void EvalDerivatives(const QelCrvParam& param, int order,
                       QelCrvDerivatives& values) const override;
  double GetPeriod() const override;
  void Dump(QelVyrOutput& output) const override;

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;
  QelCrvEquations CreateArcEquations(int arc) const override;
  void OnLimitsChanged() override;

 private:
  std::unique_ptr<QelForeignCurveData> _Data;
  QelMathTransformation _Placement;
  bool _IsPlaced = false;
};

}  // namespace galvorn
