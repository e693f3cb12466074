/*
 * Measures how far a curve or surface lies from given data, as data minus result, in points, unit
 * tangents or unit normals. The scans walk their data in index order and hand each deviation to a
 * Scan, which decides what counts, keeps the worst in the record and tells when to stop. A record
 * is not reset on entry, so a caller passes a fresh one for each scan.
 */
#include "curve/fitting/deviation_scans.h"

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/surface.h"

namespace galvorn {
namespace {

/// The threshold and the bookkeeping shared by every scan.
class Scan {
 public:
  // Squares are compared to spare a root for each datum. The -1 lets a deviation of exactly 0
  // count, which gives a search for the maximum a first datum even on a perfect fit.
  Scan(double tolerance, QelDeviationRecord* record)
      : _Threshold(tolerance > 0 ? tolerance * tolerance : -1), _Record(record) {}

  /// Whether the scan may stop: a check stops at the first datum that counts.
  bool Offer(const QelMathVector& deviation, int i, int j) {
    const double squared = deviation.SquareNorm();
    // The strict comparison keeps the earlier of two equal maxima, and a norm that is no number
    // does not count. With tolerance 0.1 and deviations 0.05, 0.3, 0.2, 0.3, a check stops at the
    // second, and a record ends on the second too.
    if (!(squared > _Threshold)) return false;
    _Counted = true;
    if (!_Record) return true;
    _Threshold = squared;
    _Record->deviation = deviation;
    _Record->indexU = i;
    _Record->indexV = j;
    return false;
  }
  QelDeviationRecord* GetRecord() const { return _Record; }
  int Result() const { return _Counted ? 1 : 0; }

 private:
  double _Threshold;
  QelDeviationRecord* _Record;
  bool _Counted = false;
};

/// Unit b minus unit a; nothing when either is null.
bool UnitDifference(const QelMathVector& a, const QelMathVector& b, QelMathVector& difference) {
  const double na = a.Norm(), nb = b.Norm();
  if (na == 0 || nb == 0) return false;
  difference = b / nb - a / na;
  return true;
}

}  // namespace

void QelDeviationRecord::AlongPartials(double& alongU, double& alongV) const {
  alongU = alongV = 0;
  if (deviation.SquareNorm() == 0) return;
  const double g11 = su.Dot(su), g12 = su.Dot(sv), g22 = sv.Dot(sv);
  // Solves the 2 x 2 normal equations by Cramer's rule; the part of the deviation off the plane of
  // su and sv drops out. For su = (1, 0, 0), sv = (1, 1, 0) and deviation (3, 2, 5), det is 1 and
  // the components are 1 and 2.
  const double det = g11 * g22 - g12 * g12;
  if (det == 0) return;
  const double du = su.Dot(deviation), dv = sv.Dot(deviation);
  alongU = (du * g22 - dv * g12) / det;
  alongV = (dv * g11 - du * g12) / det;
}

int ScanCurvePointDeviations(const QelCurve* curve, int n, const double* params,
                             const QelMathPoint* points, double tolerance,
                             QelDeviationRecord* record) {
  if (!curve) {
    QelVyrnull();
    return 0;
  }
  Scan scan(tolerance, record);
  for (int i = 0; i < n; ++i) {
    const QelCrvParam param(params[i], curve->GetParamReference());
    if (scan.Offer(points[i] - curve->EvalPoint(param), i, -1)) break;
  }
  return scan.Result();
}

int ScanCurveTangentDeviations(const QelCurve* curve, int n, const double* params,
                               const QelMathVector* derivatives, double tolerance,
                               QelDeviationRecord* record) {
  if (!curve) {
    QelVyrnull();
    return 0;
  }
  Scan scan(tolerance, record);
  for (int i = 0; i < n; ++i) {
    const QelCrvParam param(params[i], curve->GetParamReference());
    QelMathVector difference;
    // A skipped datum leaves the record alone, so when all are skipped the answer is 0 and the
    // index stays -1.
    if (!UnitDifference(curve->EvalFirstDeriv(param), derivatives[i], difference)) continue;
    if (scan.Offer(difference, i, -1)) break;
  }
  return scan.Result();
}

int ScanSurfacePointDeviations(const QelSurface* surface, int nU, const double* paramsU, int nV,
                               const double* paramsV, const QelMathPoint* points, double tolerance,
                               QelDeviationRecord* record) {
  if (!surface) {
    QelVyrnull();
    return 0;
  }
  Scan scan(tolerance, record);
  for (int i = 0; i < nU; ++i) {
    for (int j = 0; j < nV; ++j) {
      const QelMathPoint point = surface->EvalPoint(QelSurParam(paramsU[i], paramsV[j]));
      // Returns rather than breaks, since a break would leave only the V loop.
      if (scan.Offer(points[i * nV + j] - point, i, j)) return scan.Result();
    }
  }
  return scan.Result();
}

int ScanSurfaceNormalDeviations(const QelSurface* surface, int nU, const double* paramsU, int nV,
                                const double* paramsV, const QelMathVector* du,
                                const QelMathVector* dv, double tolerance,
                                QelDeviationRecord* record) {
  if (!surface) {
    QelVyrnull();
    return 0;
  }
  Scan scan(tolerance, record);
  for (int i = 0; i < nU; ++i) {
    for (int j = 0; j < nV; ++j) {
      const int k = i * nV + j;
      const QelMathVector dataNormal = du[k].Cross(dv[k]);
      // Null or parallel data partials define no normal; testing them first also spares the
      // evaluation of the surface.
      if (dataNormal.SquareNorm() == 0) continue;
      QelMathVector su, sv;
      surface->EvalFirstDeriv(QelSurParam(paramsU[i], paramsV[j]), su, sv);
      QelMathVector difference;
      if (!UnitDifference(su.Cross(sv), dataNormal, difference)) continue;
      const int formerU = record ? record->indexU : -1;
      const int formerV = record ? record->indexV : -1;
      if (scan.Offer(difference, i, j)) return scan.Result();
      // Offer does not say whether it took the datum, but each pair (i, j) comes up once, so
      // changed indices show that it did. The partials are then stored with their deviation, as
      // AlongPartials needs both from the same place.
      if (record && (record->indexU != formerU || record->indexV != formerV)) {
        record->su = su;
        record->sv = sv;
      }
    }
  }
  return scan.Result();
}

}  // namespace galvorn
