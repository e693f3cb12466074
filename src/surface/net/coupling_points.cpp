/*
 * Keeps fixed-size tables of coupling entries, addressed from 1, and a list that owns such tables
 * and inserts them by increasing linear parameter. The table's accessors go through Find, so an
 * index out of range reads as 0 or null and writes nothing. Insertion first fills in a missing
 * linear parameter from the coupling, then uses it to find the place or to turn away a near
 * duplicate.
 */
#include "galvorn/surface/net/coupling_points.h"

#include <cmath>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/sweep/interfaces/coupling.h"

namespace galvorn {

// A dimension of zero or less is stored as 0, yet one entry is still allocated. _Entries reads
// _Dimension, so _Dimension must stay declared before it in the class.
QelFrFCouplingPts::QelFrFCouplingPts(int dimension)
    : _Dimension(dimension > 0 ? dimension : 0),
      _Entries(new Entry[_Dimension > 0 ? _Dimension : 1]) {}

// The copy gets its own entries: the destructor deletes them, so a shared pointer would be freed
// twice.
QelFrFCouplingPts::QelFrFCouplingPts(const QelFrFCouplingPts& other)
    : _Dimension(other._Dimension),
      _CurveLinearParam(other._CurveLinearParam),
      _Entries(new Entry[_Dimension > 0 ? _Dimension : 1]) {
  for (int i = 0; i < _Dimension; ++i) _Entries[i] = other._Entries[i];
}

QelFrFCouplingPts::~QelFrFCouplingPts() { delete[] _Entries; }

QelFrFCouplingPts::Entry* QelFrFCouplingPts::Find(int i) {
  if (i < 1 || i > _Dimension) {
    QelVyrnull();
    return nullptr;
  }
  return &_Entries[i - 1];
}

const QelFrFCouplingPts::Entry* QelFrFCouplingPts::Find(int i) const {
  return const_cast<QelFrFCouplingPts*>(this)->Find(i);
}

int QelFrFCouplingPts::GetNumCCVCouplingPts(int i) const {
  const Entry* entry = Find(i);
  return entry ? entry->_CCVNumber : 0;
}

int QelFrFCouplingPts::GetNumCRVCouplingPts(int i) const {
  const Entry* entry = Find(i);
  return entry ? entry->_CurveNumber : 0;
}

int QelFrFCouplingPts::GetTypeCCVCouplingPts(int i) const {
  const Entry* entry = Find(i);
  return entry ? entry->_Type : 0;
}

int QelFrFCouplingPts::GetContinuity(int i) const {
  const Entry* entry = Find(i);
  return entry ? entry->_Continuity : 0;
}

QelCrvParam* QelFrFCouplingPts::GetParamCouplingPts(int i) {
  Entry* entry = Find(i);
  return entry ? &entry->_Param : nullptr;
}

void QelFrFCouplingPts::SetAllParCouplingPts(int i, int numCCV, int numCRV, QelCrvParam& param,
                                             int type) {
  // Checked before the index, so a bad parameter is caught whatever i is. The entry's continuity
  // is left as it was.
  QelRequireFinite(param.GetParam(), "param", QelInputErrorClass::kOperator);
  Entry* entry = Find(i);
  if (!entry) return;
  entry->_CCVNumber = numCCV;
  entry->_CurveNumber = numCRV;
  entry->_Param = param;
  entry->_Type = type;
}

void QelFrFCouplingPts::SetContinuity(int i, int continuity) {
  if (Entry* entry = Find(i)) entry->_Continuity = continuity;
}

QelFrFCouplingVectors::QelFrFCouplingVectors(QelFrFCouplingVectors& other) {
  _CouplingPts.Reserve(other.Size());
  for (QelFrFCouplingPts* point : other._CouplingPts) {
    // Null places stay null, so positions in the copy match those in the source.
    _CouplingPts.Append(point ? new QelFrFCouplingPts(*point) : nullptr);
  }
}

QelFrFCouplingVectors::~QelFrFCouplingVectors() {
  for (QelFrFCouplingPts*& point : _CouplingPts) {
    delete point;
    point = nullptr;
  }
}

namespace {

/// The coupling parameter of the first entry that records a position, else of the last entry.
double CouplingParameterOf(QelFrFCouplingPts& point, QelFrFCoupling& coupling) {
  const int dimension = point.GetDimQelFrFCouplingPts();
  int entry = dimension;
  for (int i = 1; i <= dimension; ++i) {
    if (point.GetNumCCVCouplingPts(i) != 0) {
      entry = i;
      break;
    }
  }
  double w = 0.0;
  if (entry >= 1) {
    coupling.GetCouplingParam(point.GetNumCCVCouplingPts(entry) - 1,
                              point.GetNumCRVCouplingPts(entry) - 1,
                              *point.GetParamCouplingPts(entry), w);
  }
  return w;
}

}  // namespace

unsigned char QelFrFCouplingVectors::InsertMappingCouplingPt(double tolerance,
                                                             QelFrFCouplingPts* point,
                                                             QelFrFCoupling* coupling) {
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  const double gap = 10.0 * tolerance;
  // A negative linear parameter means not yet computed; the result is stored in the point.
  if (point->GetCurveLinearParam() < 0.0) {
    point->SetCurveLinearParam(CouplingParameterOf(*point, *coupling));
  }
  const double param = point->GetCurveLinearParam();
  if (_CouplingPts.IsEmpty()) {
    _CouplingPts.Append(point);
    return 1;
  }
  int stop = 1;
  for (; stop < _CouplingPts.Size(); ++stop) {
    if (_CouplingPts[stop]->GetCurveLinearParam() + gap >= param) break;
  }
  // The scan ends at the last point at the latest, so stop lies from 1 to Size. With a gap of 0.01
  // and points at 0.2 and 0.5, 0.3 goes in before 0.5, 0.6 is appended, and 0.505 returns 0: that
  // point is not stored and stays with the caller.
  const double atStop = _CouplingPts[stop]->GetCurveLinearParam();
  if (std::fabs(param - atStop) <= gap) return 0;
  if (atStop > param) {
    _CouplingPts.InsertAt(stop, point);
  } else {
    _CouplingPts.Append(point);
  }
  return 1;
}

}  // namespace galvorn
