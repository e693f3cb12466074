#pragma once

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/geometry/curve_parameter.h"

namespace galvorn {

class QelFrFCoupling;

/// Where one common point of a set of composite curves lies on each curve of the set. Entries
/// count from 1 to the dimension; an entry outside that range reports `QelVyrnull`, changes nothing
/// and answers 0 or null.
class QelFrFCouplingPts {
 public:
  /// One entry per curve, each recording nothing yet, and no coupling parameter.
  explicit QelFrFCouplingPts(int dimension);
  QelFrFCouplingPts(const QelFrFCouplingPts& other);
  QelFrFCouplingPts& operator=(const QelFrFCouplingPts&) = delete;
  ~QelFrFCouplingPts();

  int GetDimQelFrFCouplingPts() const { return _Dimension; }
  /// The coupling parameter of the point; negative when not computed yet.
  double GetCurveLinearParam() const { return _CurveLinearParam; }
  void SetCurveLinearParam(double param) { _CurveLinearParam = param; }

  /// The 1-based composite curve of entry i; 0 when nothing is recorded there.
  int GetNumCCVCouplingPts(int i) const;
  /// The 1-based elementary curve of that composite curve.
  int GetNumCRVCouplingPts(int i) const;
  /// 2 at an end of an elementary curve, 1 at an inner knot, -1 unset.
  int GetTypeCCVCouplingPts(int i) const;
  int GetContinuity(int i) const;
  /// The parameter on the elementary curve, owned by the point.
  QelCrvParam* GetParamCouplingPts(int i);

  /// Keeps the continuity of the entry.
  void SetAllParCouplingPts(int i, int numCCV, int numCRV, QelCrvParam& param, int type);
  void SetContinuity(int i, int continuity);

 private:
  struct Entry {
    int _CCVNumber = 0;
    int _CurveNumber = 0;
    QelCrvParam _Param;
    int _Type = -1;
    int _Continuity = -1;
  };

  /// Null, after a report, out of range.
  Entry* Find(int i);
  const Entry* Find(int i) const;

  int _Dimension;
  double _CurveLinearParam = -1.0;
  Entry* _Entries;
};

/// The coupling points of a set of composite curves, in increasing order of their coupling
/// parameter and free of near duplicates. The list, 1-based, owns the points it holds.
class QelFrFCouplingVectors {
 public:
  QelFrFCouplingVectors() = default;
  /// Holds its own copies of the points of `other`, in the same order.
  QelFrFCouplingVectors(QelFrFCouplingVectors& other);
  QelFrFCouplingVectors& operator=(const QelFrFCouplingVectors&) = delete;
  virtual ~QelFrFCouplingVectors();

  int Size() const { return _CouplingPts.Size(); }

  /// Offers a point: 1 when the list took it and owns it, 0 when a listed point lies within ten
  /// tolerances of it, in which case the point stays the caller's. A point without coupling
  /// parameter gets the one that the coupling gives its first recorded entry. Neither argument
  /// may be null.
  unsigned char InsertMappingCouplingPt(double tolerance, QelFrFCouplingPts* point,
                                        QelFrFCoupling* coupling);

  QelList<QelFrFCouplingPts*> _CouplingPts;
};

/// Completes every point of the list with its position on each of the n composite curves of the
/// coupling: the first entry that names a curve gives the coupling parameter (asked of the coupling
/// when the point has none yet), and the coupling gives the positions on the others, with that
/// entry's type. Null slots are skipped; an empty list is left alone, and a null one reported.
void ReportOnAllCCVsBis(int n, QelFrFCouplingVectors* couplingVectors, QelFrFCoupling* coupling);

}  // namespace galvorn
