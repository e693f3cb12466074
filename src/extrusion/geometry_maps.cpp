/*
 * Provides the lookup tables of the extruders: geometry by position, geometry by tag, and
 * parameter ranges by pair of edge and pcurve. The range table owns its records and finds them by
 * comparing both pointers.
 */
#include "galvorn/extrusion/geometry_maps.h"

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/geometry.h"

namespace galvorn {

void QelGeometryKeyMap::Insert(const QelGeometry* geometry) {
  _Table.Insert(const_cast<QelGeometry*>(geometry));
}

// The table counts from 0 and callers from 1, so position 0 becomes 1 and 0 is free to mean
// absent.
int QelGeometryKeyMap::Locate(const QelGeometry* geometry) const {
  const int position = _Table.GetPosition(geometry);
  return position < 0 ? 0 : position + 1;
}

QelGeometry* QelGeometryKeyMap::Get(int i) const {
  if (i < 1 || i > Count()) return nullptr;
  return _Table.Get(i - 1);
}

QelMapGeometry::QelMapGeometry()
    : QelVyrHashTableWithDoubleAssoc(0, &QelMapGeometry::HashGeometry) {}

unsigned QelMapGeometry::HashGeometry(const QelGeometry* geometry) {
  if (!geometry) {
    QelVyrnull();
    return 0;
  }
  return geometry->GetPersistentTag();
}

QelMeridianPCurveLimit::QelMeridianPCurveLimit(const QelEdgeCurve* edge, const QelPCurve* pcurve)
    : _Edge(edge), _PCurve(pcurve) {}

void QelMeridianPCurveLimit::Unite(const QelCrvLimits& limits) {
  // The first range is taken as it is; later ones widen it, so 0 to 2 followed by 1 to 5 gives 0
  // to 5.
  if (_Limits.IsEmpty()) {
    _Limits = limits;
  } else {
    _Limits.SetToUnion(limits);
  }
}

unsigned QelMeridianPCurveLimit::Hash(const QelMeridianPCurveLimit* record) {
  if (!record) return 0;
  // The limits stay out of the hash, so Unite can change a stored record without misplacing it.
  return QelVyrHashTableBase::HashKeyFunction(record->_Edge) +
         QelVyrHashTableBase::HashKeyFunction(record->_PCurve);
}

int QelMeridianPCurveLimit::Compare(const QelMeridianPCurveLimit* first,
                                    const QelMeridianPCurveLimit* second) {
  // 0 means equal; a null record matches nothing, not even another null.
  return first && second && *first == *second ? 0 : 1;
}

QelMeridianPCurveLimitTable::QelMeridianPCurveLimitTable()
    : _Table(&QelMeridianPCurveLimit::Hash, &QelMeridianPCurveLimit::Compare) {}

QelMeridianPCurveLimitTable::~QelMeridianPCurveLimitTable() {
  for (QelMeridianPCurveLimit* record : _Table) delete record;
  _Table.RemoveAll();
}

QelMeridianPCurveLimit* QelMeridianPCurveLimitTable::Find(const QelEdgeCurve* edge,
                                                          const QelPCurve* pcurve) const {
  // A temporary record carrying just the two keys is enough for the search.
  const QelMeridianPCurveLimit probe(edge, pcurve);
  return _Table.Locate(&probe);
}

QelMeridianPCurveLimit* QelMeridianPCurveLimitTable::FindOrCreate(const QelEdgeCurve* edge,
                                                                  const QelPCurve* pcurve) {
  if (QelMeridianPCurveLimit* found = Find(edge, pcurve)) return found;
  auto* record = new QelMeridianPCurveLimit(edge, pcurve);
  if (_Table.Insert(record)) return record;
  // A record the table refuses has no owner, so it is deleted here, and null tells the caller.
  delete record;
  return nullptr;
}

}  // namespace galvorn
