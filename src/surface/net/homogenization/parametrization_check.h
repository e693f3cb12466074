#pragma once

#include <vector>

namespace galvorn {

class QelFrFCCvParam;
class QelFrFCompositeCurve;
class QelGeoFactory;
class QelKnotVector;
class QelSoftwareConfiguration;

/// Whether n chains are already compatible: the same number of curves, the same orientations, and
/// knot vectors that agree curve by curve once each chain is rebuilt with knots at its positions
/// in the rows (rows travel as arrays of one position per chain). When they are, the rebuilt chains
/// and the common parameter of each row on each of them are at hand.
class QelFrFNetCheckCCVParametrization {
 public:
  /// Neither the chains nor the rows are copied.
  QelFrFNetCheckCCVParametrization(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   QelFrFCompositeCurve** inputs, int n, double tolerance,
                                   int nRows, QelFrFCCvParam** rows);
  QelFrFNetCheckCCVParametrization(const QelFrFNetCheckCCVParametrization&) = delete;
  QelFrFNetCheckCCVParametrization& operator=(const QelFrFNetCheckCCVParametrization&) = delete;
  /// Releases the rebuilt chains and the curves made for them.
  ~QelFrFNetCheckCCVParametrization();

  /// Sets the failed flag.
  void Run();

  /// 1 when the chains are not compatible.
  int IsFailed() const { return _Failed; }
  /// Chain i's nRows + 2 parameters: its start, each row, its end; filled only with rows.
  const double* GetParameters(int i) const { return _Tables[i].data(); }
  /// A new chain on the curves of rebuilt chain i, or of input i without rows; the caller's.
  void GetCCV(int i, QelFrFCompositeCurve** out) const;

  /// 1 when the n chains are compatible as they stand.
  int CheckKnotCompatibility(QelFrFCompositeCurve** ccvs) const;
  /// 1 when the degrees, the knots within the knot epsilon and the multiplicities agree.
  int CompareKnotVectors(const QelKnotVector* a, const QelKnotVector* b) const;

 private:
  std::vector<std::vector<double>> _Tables;
  std::vector<QelFrFCompositeCurve*> _Reparametrized;
  QelFrFCCvParam** _Rows;
  int _Failed = 0;
  double _Tolerance;
  QelGeoFactory* _Factory;
  QelSoftwareConfiguration* _Configuration;
  QelFrFCompositeCurve** _Inputs;
  int _N;
  int _NRows;
};

/// Releases a chain and removes from the factory those of its curves that no chain of `inputs`
/// holds: curves that a net operator made go, the caller's stay. Null is accepted.
void ReleaseWithCreatedCurves(QelGeoFactory* factory, int n, QelFrFCompositeCurve* const* inputs,
                              QelFrFCompositeCurve*& chain);

}  // namespace galvorn
