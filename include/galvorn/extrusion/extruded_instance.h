#pragma once

#include <memory>

#include "galvorn/extrusion/extruder_link.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/math/transformation_1d.h"
#include "galvorn/platform/math/transformation_2d.h"

namespace galvorn {

class QelError;
class QelExtruded;
class QelExtruder;
class QelMathFunctionX;
class QelSoftwareConfiguration;

/// What an instance stands for. The keys are a profile-side and a center-side geometry.
enum QelExtrudedInstanceKind : int {
  KindParallelSurface = 0,       ///< profile edge curve along a center edge curve
  KindTopSurface = 1,            ///< profile surface at a center macro point
  KindParallelPCurve = 2,        ///< profile point on edge curve along a center edge curve
  KindMeridianPCurve = 3,        ///< profile edge curve at a center point on edge curve
  KindPCurveOnTop = 4,           ///< p-curve of the profile edge curve at a center macro point
  KindParallelCurve = 5,         ///< profile macro point along a center edge curve, in space
  KindPointOnParallelCurve = 6,  ///< profile macro point at a center point on edge curve
  KindPointOnMeridianCurve = 7,  ///< profile point on edge curve at a center macro point
  KindPointOnTopSurface = 8,     ///< profile point on surface at a center macro point
};

/// One place where an extruded geometry stands as a distinct object. It subscribes to its
/// extruder's instance table from construction to destruction; instances of one cell share the
/// result of the first, their reference instance. The result is held by a counted reference.
class QelExtrudedInstance;

/// How a record that shares a cell reaches the cell's reference record. The reference holds one
/// cell with its address and clears it when it dies, so that a record that outlives its reference
/// reads null instead of freed storage. What the reference knew of its parametrisation and
/// orientation the records keep apart, shared with it, and answer from after it is gone.
class QelExtrudedInstanceLink {
 public:
  QelExtrudedInstanceLink() = default;
  /// Shares the instance's cell; null forgets it.
  QelExtrudedInstanceLink& operator=(QelExtrudedInstance* instance);

  /// The reference record, or null once it is gone.
  QelExtrudedInstance* Get() const { return _Cell ? *_Cell : nullptr; }
  /// Whether a reference was taken, alive or not.
  bool IsSet() const { return _Cell != nullptr; }

 private:
  std::shared_ptr<QelExtrudedInstance* const> _Cell;
};

class QelExtrudedInstance {
 public:
  QelExtrudedInstance(QelExtrudedInstanceKind kind, QelSoftwareConfiguration* configuration,
                      QelGeometry* profileKey, QelGeometry* centerKey, QelExtruded* owner,
                      QelExtruded* related, QelGeometry* relatedGeometry);
  virtual ~QelExtrudedInstance();
  QelExtrudedInstance(const QelExtrudedInstance&) = delete;
  QelExtrudedInstance& operator=(const QelExtrudedInstance&) = delete;

  /// The result, taken from the reference instance when this one has none yet.
  QelGeometry* GetResult();
  /// The result held now, without asking the extruder.
  QelGeometry* GetCurrentResult() const { return _Result; }
  /// Replaces the result; the former one leaves the factory when the extruder allows it.
  void SetResult(QelGeometry* geometry);
  /// The instance that owns this one's cell. Once the extruder is gone, the table with it: this
  /// instance itself when it owned its cell then, else null.
  QelExtrudedInstance* GetRefInstance() const;
  /// Called by the extruder as it dies, on the instances that own their cells.
  void KeepOwnCell() { _OwnsCell = true; }

  QelExtrudedInstanceKind GetKind() const { return _Kind; }
  QelGeometry* GetProfileKey() const { return _ProfileKey; }
  QelGeometry* GetCenterKey() const { return _CenterKey; }
  QelExtruded* GetRelated() const { return _Related; }
  QelGeometry* GetRelatedGeometry() const { return _RelatedGeometry; }
  QelExtruded* GetOwner() const { return _Owner; }
  QelExtruder* GetExtruder() const { return _Extruder; }
  /// The cell, from 0, set by the extruder's `Subscribe`.
  int GetColumn() const { return _Column; }
  int GetRow() const { return _Row; }
  void SetCell(int column, int row) { _Column = column, _Row = row; }
  /// The cell through which other records reach this one; cleared when it dies.
  const std::shared_ptr<QelExtrudedInstance*>& GetSelfCell() const { return _SelfCell; }

 protected:
  QelSoftwareConfiguration* GetConfiguration() const { return _Configuration; }

 private:
  QelGeometry* _ProfileKey;
  QelGeometry* _CenterKey;
  QelGeometry* _Result = nullptr;
  QelExtruded* _Related;
  QelGeometry* _RelatedGeometry;
  QelExtrudedInstanceKind _Kind;
  int _Column = -1;
  int _Row = -1;
  QelExtruded* _Owner;
  QelExtruderLink _Extruder;
  QelSoftwareConfiguration* _Configuration;
  bool _OwnsCell = false;  ///< it owned its cell when the extruder died
  std::shared_ptr<QelExtrudedInstance*> _SelfCell;
};

/// A point kind (6, 7, 8): placed on the related curve or top surface at construction.
class QelExtrudedPoint : public QelExtrudedInstance {
 public:
  /// Kind 6, 7 or 8. With continuity 0 the points of kinds 6 and 7 come from the sharp-junction
  /// computation instead.
  QelExtrudedPoint(QelExtrudedInstanceKind kind, QelSoftwareConfiguration* configuration,
                   QelGeometry* profileKey, QelGeometry* centerKey, QelExtruded* owner,
                   QelExtruded* related, QelGeometry* relatedGeometry, int continuity);

 private:
  void PlaceOnRelatedCurve(QelPointOnEdgeCurve* point);
  void PlaceOnTopSurface(QelPointOnSurface* point);
};

/// A curve kind (2 to 5), with what places it on its support: a fixed parameter for iso curves,
/// limits, and a one-parameter reparametrisation.
class QelExtrudedCurve : public QelExtrudedInstance {
 public:
  /// Kind 5: limits are the owner's center limits.
  QelExtrudedCurve(QelSoftwareConfiguration* configuration, QelMacroPoint* profilePoint,
                   QelEdgeCurve* center, QelExtruded* owner, QelCrvLimits* centerLimits);
  /// Kind 4: limits are allocated by the owner on the p-curve.
  QelExtrudedCurve(QelSoftwareConfiguration* configuration, QelPCurve* pcurve,
                   QelMacroPoint* center, QelExtruded* owner, QelExtruded* related,
                   QelGeometry* relatedGeometry, QelCrvLimits* limits);
  /// Kind 2: a `QelError` raised while the p-line is built comes back through `error`.
  QelExtrudedCurve(QelSoftwareConfiguration* configuration, QelPointOnEdgeCurve* profilePoint,
                   QelEdgeCurve* center, QelExtruded* owner, QelExtruded* related,
                   QelGeometry* relatedGeometry, QelCrvLimits* centerLimits,
                   std::unique_ptr<QelError>& error);
  /// Kind 3: with continuity 0 it only subscribes.
  QelExtrudedCurve(QelSoftwareConfiguration* configuration, QelEdgeCurve* profile,
                   QelPointOnEdgeCurve* centerPoint, QelExtruded* owner, QelExtruded* related,
                   QelGeometry* relatedGeometry, QelCrvLimits* profileLimits, int continuity);
  ~QelExtrudedCurve() override;

  /// Takes the map and composes it after the former one.
  void AddReparametrisation(QelMathTransformation1D* map);
  /// The map from the record's limits onto the result's, when there is a result.
  void ReparametriseFromLimits();
  /// The parameter on the result of a varying parameter x, and the result curve.
  bool ComputeParamOnResult(const QelCrvParam& x, QelCrvParam& y, QelCurve*& curve);
  /// The record's limits on the result curve.
  QelCrvLimits* GetLimitsOnResult();
  /// New limits on the result, owned by the caller, or null.
  QelCrvLimits* MapLimitsOnResult(const QelCrvLimits& limits);
  bool IsReparametrised();
  /// Borrowed; null for a curve without fixed parameter.
  QelMathFunctionX* GetVaryingFunction();
  /// -1 when the reparametrisation reverses, else +1.
  short GetParametrisationOrientation() const;

  QelCrvLimits* GetLimits() const { return _Limits; }
  const QelMathTransformation1D* GetReparametrisation() const {
    return _Reparametrisation->map.get();
  }

 private:
  void TakeReference();
  void UniteWithReference();
  QelExtrudedCurve* Reference() const;
  void PlaceIsoLine(QelSurface* support, const QelCrvParam& low, const QelCrvParam& high,
                    bool profileVaries);

  /// The reparametrisation, held so that a record sharing this one's cell reads it even after
  /// this record is gone.
  struct Reparametrisation {
    std::unique_ptr<QelMathTransformation1D> map;
  };

  std::shared_ptr<Reparametrisation> _Reparametrisation = std::make_shared<Reparametrisation>();
  QelExtrudedInstanceLink _Reference;
  /// The reference's reparametrisation, taken with the reference.
  std::shared_ptr<const Reparametrisation> _ReferenceReparametrisation;
  short _IsoKind = 0;  ///< 0 none, 1 profile parameter fixed, 2 center parameter fixed
  QelCrvParam _FixedParameter;
  QelCrvLimits* _Limits;
  QelCrvLimits _LimitsOnResult;
};

/// The parallel surface kind (0): how (profile parameter, center parameter) map onto its result.
class QelExtrudedSurface : public QelExtrudedInstance {
 public:
  QelExtrudedSurface(QelSoftwareConfiguration* configuration, QelEdgeCurve* profile,
                     QelEdgeCurve* center, QelExtruded* owner, QelCrvLimits* profileLimits,
                     QelCrvLimits* centerLimits);
  ~QelExtrudedSurface() override;

  /// Takes the transformation and the functions. A null transformation only makes the record not
  /// regular, and takes nothing.
  void SetParametrization(QelIsoParameter iso, QelMathTransformation2D* transformation,
                          QelMathFunctionX* profileFunction, QelMathFunctionX* centerFunction);
  /// Inverts the orientation flag and answers the new value.
  bool ChangeOrientation();
  /// The surface parameters of n (profile, center) pairs, on the reference record.
  void MapToSurface(int count, const QelCrvParam* profileParams, const QelCrvParam* centerParams,
                    QelSurParam* results);

  /// These answer from the stored reference, as they did while it lived once it is gone.
  bool IsRegular() const;
  bool IsOrientationChanged() const;
  QelMathFunctionX* GetProfileFunction() const;
  QelMathFunctionX* GetCenterFunction() const;
  bool MapsProfileParameter() const;
  bool MapsCenterParameter() const;

  QelCrvLimits* GetProfileLimits() const { return _ProfileLimits; }
  QelCrvLimits* GetCenterLimits() const { return _CenterLimits; }

 private:
  /// How the (profile, center) parameters map onto the result, held so that a record sharing
  /// this one's cell reads it even after this record is gone.
  struct Parametrisation {
    bool regular = true;
    bool orientationChanged = false;
    QelIsoParameter iso = QelIsoParameterNone;
    std::unique_ptr<QelMathTransformation2D> transformation;
    std::unique_ptr<QelMathFunctionX> profileFunction;
    std::unique_ptr<QelMathFunctionX> centerFunction;
  };

  /// The reference's parametrisation; null, reported, for a record that took no reference.
  const Parametrisation* Reference() const;

  QelExtrudedInstanceLink _Reference;
  std::shared_ptr<const Parametrisation> _ReferenceParametrisation;
  QelCrvLimits* _ProfileLimits;
  QelCrvLimits* _CenterLimits;
  std::shared_ptr<Parametrisation> _Parametrisation;
};

/// The top surface kind (1).
class QelExtrudedTopSurface : public QelExtrudedInstance {
 public:
  QelExtrudedTopSurface(QelSoftwareConfiguration* configuration, QelSurface* profile,
                        QelMacroPoint* center, QelExtruded* owner);

  /// The flag becomes 1 for a negative value, else 0.
  void SetOrientation(short value) { *_OrientationChanged = value < 0; }
  /// The flag of the reference instance.
  bool IsOrientationChanged() const;
  /// The flag of the reference taken at construction, which outlives it; the record's own
  /// without one.
  bool IsReferenceOrientationChanged() const {
    return _ReferenceOrientationChanged ? *_ReferenceOrientationChanged : *_OrientationChanged;
  }

 private:
  std::shared_ptr<bool> _OrientationChanged = std::make_shared<bool>(false);
  std::shared_ptr<const bool> _ReferenceOrientationChanged;
};

}  // namespace galvorn
