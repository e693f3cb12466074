#pragma once

#include <memory>
#include <vector>

#include "galvorn/curve/composite/position.h"
#include "galvorn/surface/net/homogenization.h"

namespace galvorn {

class QelFrFCoupling;
class QelFrFCouplingVectors;

/// A knot of the dominant curve that must not become a coupling point: curve index from 0 and
/// the knot's value.
struct SkippedKnot {
  int curve = 0;
  double param = 0.0;
};

/// The state that every homogenisation shares: its inputs and rows, the coupling points that put
/// the inputs in correspondence, the options, and the results with their row parameters.
///
/// The operator owns its results, coupling points, coupling and copied rows; the inputs, the
/// imposed rows and the factory stay the caller's and are never changed.
class QelFrFCCVHomogenizationCx2 : public QelFrFCCVHomogenization {
 public:
  QelFrFCCVHomogenizationCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int n,
                             QelFrFCompositeCurve** ccvs, int nImposed,
                             QelFrFCCvParam** imposedRows);
  QelFrFCCVHomogenizationCx2(const QelFrFCCVHomogenizationCx2&) = delete;
  QelFrFCCVHomogenizationCx2& operator=(const QelFrFCCVHomogenizationCx2&) = delete;
  ~QelFrFCCVHomogenizationCx2() override;

  QelFrFCompositeCurve* GetCCV(int i) override;
  double* GetRowParameters() override;
  /// An index that names no input is reported and changes nothing.
  void SetDominantIndex(int index) override;
  void SetDeleteResultCurves() override { _DeleteResultCurves = 1; }
  double GetMaxDeviation(int i) override;
  void SetKnotInsertion(bool on) override { _KnotInsertion = on; }
  void SetCouplingRows(int nRows, QelFrFCCvParam** rows) override;
  void SetSmallArcsLength(double length) override;

  /// Offers the coupling points along dominant input `dominant` (from 0): every curve start, every
  /// inner knot with `withInnerKnots` 1 except the skipped ones, and the end. Raises 0x20002
  /// ("QelLoftHomogenizationCx2", "new Dominant Computation") when a skipped knot is not met.
  void ComputeDominantCouplingPoints(int dominant, int withInnerKnots);
  /// Completes every coupling point with its position on every input.
  void ReportCouplingPointsOnAllCCVs();
  /// Offers the coupling points of the nInner inner imposed rows, from row 1.
  void ComputeImposedCouplingPoints(int nInner, QelFrFCCvParam** imposedRows);

 protected:
  /// r^2 / 100 from the factory's resolution at scale 1: the tolerance of the coupling points in
  /// the common parameter, which runs over [0, 1].
  double CouplingTolerance() const;
  /// Releases a chain, removing from the factory the curves that the operator made for it.
  void ReleaseWithCurves(QelFrFCompositeCurve*& chain) const;

  QelGeoFactory* _Factory;
  QelSoftwareConfiguration* _Configuration;
  QelFrFCCvParam** _ImposedRows;
  int _NInnerImposed;
  int _NImposed;
  std::unique_ptr<QelFrFCouplingVectors> _CouplingVectors;
  QelFrFCompositeCurve** _Inputs;
  QelFrFCoupling* _Coupling = nullptr;
  int _DominantIndex = 1;
  int _N;
  int _NCouplingPoints = 0;
  std::vector<SkippedKnot> _SkippedKnots;
  int _DeleteResultCurves = 0;
  std::vector<QelFrFCompositeCurve*> _Results;
  /// One per imposed row, and room for two at least: the dominant's start and end.
  std::vector<double> _ImposedRowParameters;
  double _SquaredTolerance;
  double _Resolution;
  std::vector<double> _MaxDeviations;
  bool _KnotInsertion = false;
  int _NRows = 0;
  /// Row k, position i at k * n + i.
  std::vector<QelFrFCCvParam> _CouplingRows;
  std::vector<QelFrFCCvParam*> _CouplingRowPointers;
  /// One per coupling row, and room for two at least.
  std::vector<double> _RowParameters;
  double _SmallArcsLength;
  bool _SmallArcs = false;
  /// Set once a run has ended well: results of a failed run leave with their curves.
  bool _Succeeded = false;
};

}  // namespace galvorn
