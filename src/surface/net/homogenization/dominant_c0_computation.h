#pragma once

#include <memory>
#include <vector>

namespace galvorn {

class QelFrFCCvParam;
class QelFrFCompositeCurve;
class QelGeoFactory;
class QelSoftwareConfiguration;
struct DominantCurves;
class QelFrFNurbsMultiForm;

/// The global parameters of positions on a chain, and a NURBS rebuild of the chain with a knot at
/// each position: a position within a tenth of the resolution, in arc length, of a knot takes that
/// knot, and knots that would bound degenerate arcs next to the positions are removed.
///
/// Construct, `Run` once, read `GetParameters` and take `GetResult`. The chain and the positions
/// stay the caller's and are never changed.
class QelFrFNetC0DominantComputation {
 public:
  /// `positions` are nPositions positions on `ccv` in increasing order along it; `nCurves` is its
  /// number of curves. With `makeCCV` 0 no chain is built, and the rebuilt curves leave the factory
  /// at the end of the run.
  /// The factory must not be null.
  QelFrFNetC0DominantComputation(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                 QelFrFCompositeCurve* ccv, int nCurves, double tolerance,
                                 int nPositions, QelFrFCCvParam* positions, int makeCCV);
  QelFrFNetC0DominantComputation(const QelFrFNetC0DominantComputation&) = delete;
  QelFrFNetC0DominantComputation& operator=(const QelFrFNetC0DominantComputation&) = delete;
  /// Does not release the result.
  ~QelFrFNetC0DominantComputation();

  void Run();

  /// nPositions + 2 global parameters: the start of the chain, each position, the end. Owned.
  double* GetParameters() { return _Parameters.data(); }
  /// The rebuilt chain, which passes to the caller; null without `makeCCV`.
  QelFrFCompositeCurve* GetResult() const { return _Result; }
  /// The tolerance given at construction.
  double GetTolerance() const { return _Tolerance; }

 private:
  /// The curves of the chain as they are rebuilt; the rebuilt ones leave the factory with the work
  /// arrays unless a chain takes them.
  std::unique_ptr<DominantCurves> AllocateWorkArrays() const;
  void ReadDominantCurves(DominantCurves& curves);
  void FindEnds();
  void InsertImposedKnots(DominantCurves& curves);
  /// Inserts the m curve parameters of positions i0.. into the form of curve c, degree at least 3
  /// where a knot goes in; writes their global parameters and the parameters used.
  void InsertKnotsOnCurve(const DominantCurves& curves, int m, const double* params,
                          QelFrFNurbsMultiForm& form, int c, int i0, std::vector<double>& used);
  void ConvertCurveToNurbs(DominantCurves& curves, int c);

  QelGeoFactory* _Factory;
  QelSoftwareConfiguration* _Configuration;
  QelFrFCompositeCurve* _Ccv;
  QelFrFCCvParam* _Positions;
  int _NCurves;
  double _Tolerance;
  double _SnapLength;
  int _NPositions;
  int _MakeCCV;
  std::vector<double> _Parameters;
  QelFrFCompositeCurve* _Result = nullptr;
  int _StartOnFirst = 0;
  int _EndOnLast = 0;
  int _NInner = 0;
  int _RemovedKnots = 0;
  double _ParameterTolerance = 0.0;
  double _LengthTolerance = 0.0;
  double _SquaredLengthTolerance = 0.0;
};

}  // namespace galvorn
