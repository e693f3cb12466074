#pragma once

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/math/checks.h"

namespace galvorn {

class QelFrFCCvParam;
class QelFrFCompositeCurve;
class QelFrFCoupling;
class QelGeoFactory;
class QelSoftwareConfiguration;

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
  void SetCurveLinearParam(double param) {
    QelRequireFinite(param, "CurveLinearParam", QelInputErrorClass::kOperator);
    _CurveLinearParam = param;
  }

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

// The correspondence of a set of composite curves for the smoothing of several point sets. Missing
// inputs are reported through `QelVyrnull`; nothing is raised.

/// The coupling points at the curve ends and inner knots of every one of the n composite curves,
/// carried onto all of them by an imposed-points coupling: K points, and table[k][i] the position
/// of point k + 1 on curve i + 1. The list, the coupling (ended with `Remove`) and the table (freed
/// with `DeleteOfCcvsParamBis`) are the caller's.
void CouplingsForASetOfCCVsBis(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                               int n, QelFrFCompositeCurve** ccvs, int& K, QelFrFCCvParam**& table,
                               QelFrFCouplingVectors*& list, QelFrFCoupling*& coupling);

/// Offers the coupling points of composite curve i (from 0): each curve start (type 2) and the end
/// of the last curve, continuity 0; with mode 1 also the arc boundaries inside each curve (type 1),
/// continuity 2. Every entry of a point gets the continuity.
void DescribeCCVContinuityBis(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                              int n, QelFrFCompositeCurve** ccvs, int i, int mode,
                              QelFrFCouplingVectors* list, QelFrFCoupling* coupling);

/// Releases the composite curve with its curves, and clears the pointer. Null is accepted.
void DeleteOfCcvsBis(QelGeoFactory* factory, QelFrFCompositeCurve*& ccv);

/// Frees the first K rows of the table and the table, and clears the pointer. Null is accepted.
void DeleteOfCcvsParamBis(int K, QelFrFCCvParam**& table);

}  // namespace galvorn
