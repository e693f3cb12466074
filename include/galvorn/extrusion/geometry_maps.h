#pragma once

#include "galvorn/platform/base/hash_table.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelPGMExtruded;

/// Geometry numbered from 1 in the order of insertion; it owns nothing.
class QelGeometryKeyMap {
 public:
  QelGeometryKeyMap() = default;
  virtual ~QelGeometryKeyMap() = default;
  QelGeometryKeyMap(const QelGeometryKeyMap&) = delete;
  QelGeometryKeyMap& operator=(const QelGeometryKeyMap&) = delete;

  /// Callers locate first: a key already present is not entered twice.
  void Insert(const QelGeometry* geometry);
  /// The number of the key from 1, or 0 when it is absent.
  int Locate(const QelGeometry* geometry) const;
  /// Key number i from 1; null out of range.
  QelGeometry* Get(int i) const;
  int Count() const { return _Table.Size(); }
  void RemoveAll() { _Table.RemoveAll(); }

 private:
  QelVyrHashTable<QelGeometry> _Table;
};

/// (geometry, geometry) to the extruded object made for that pair; it owns nothing. The hash of a
/// key is its tag.
class QelMapGeometry : public QelVyrHashTableWithDoubleAssoc<QelGeometry, QelPGMExtruded> {
 public:
  QelMapGeometry();

  /// The tag of the geometry; a null key is reported and hashes to 0.
  static unsigned HashGeometry(const QelGeometry* geometry);
};

/// The union of the limits added for one (edge curve, p-curve) pair, on the p-curve's parameter.
class QelMeridianPCurveLimit {
 public:
  QelMeridianPCurveLimit(const QelEdgeCurve* edge, const QelPCurve* pcurve);

  void Reset() { _Limits = QelCrvLimits(); }
  bool operator==(const QelMeridianPCurveLimit& other) const {
    return _Edge == other._Edge && _PCurve == other._PCurve;
  }
  void Unite(const QelCrvLimits& limits);
  QelCrvLimits* GetLimits() { return &_Limits; }

  /// The sum, modulo 2^32, of the pointer hashes of the two keys; 0 for null.
  static unsigned Hash(const QelMeridianPCurveLimit* record);
  /// 0 when both exist and have the same two keys, else 1.
  static int Compare(const QelMeridianPCurveLimit* first, const QelMeridianPCurveLimit* second);

 private:
  const QelEdgeCurve* _Edge;
  const QelPCurve* _PCurve;
  QelCrvLimits _Limits;
};

/// The records of meridian p-curve limits, which it owns.
class QelMeridianPCurveLimitTable {
 public:
  QelMeridianPCurveLimitTable();
  ~QelMeridianPCurveLimitTable();
  QelMeridianPCurveLimitTable(const QelMeridianPCurveLimitTable&) = delete;
  QelMeridianPCurveLimitTable& operator=(const QelMeridianPCurveLimitTable&) = delete;

  /// The record of the pair, made when absent; null when the insertion fails.
  QelMeridianPCurveLimit* FindOrCreate(const QelEdgeCurve* edge, const QelPCurve* pcurve);
  /// The record of the pair, or null.
  QelMeridianPCurveLimit* Find(const QelEdgeCurve* edge, const QelPCurve* pcurve) const;

 private:
  QelAdaptiveHashTable<QelMeridianPCurveLimit> _Table;
};

}  // namespace galvorn
