#pragma once

#include <string>
#include <vector>

#include "galvorn/curve/composite/mapping.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

/// What the precise and the unprecise mapping share; every mapping is one of these.
///
/// The breaks cut [0, 1] into pieces. Each piece lies in one curve, and every curve has the same
/// number of them: one less than its samples.
class QelFrFCompositeCurveMappingCx2 : public QelFrFCompositeCurveMapping {
 public:
  /// Both may be null. Nothing is computed until a chain is set.
  QelFrFCompositeCurveMappingCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration);
  QelFrFCompositeCurveMappingCx2(const QelFrFCompositeCurveMappingCx2&) = delete;
  QelFrFCompositeCurveMappingCx2& operator=(const QelFrFCompositeCurveMappingCx2&) = delete;
  ~QelFrFCompositeCurveMappingCx2() override;

  /// Takes a reference on the chain, holds its curves, and computes.
  void SetCompositeCurve(QelFrFCompositeCurve* chain);

  /// The samples per curve of the unprecise mapping, at least 2. Setting it computes again.
  void SetNbPointsPerCurve(int count);
  int GetNbPointsPerCurve() const { return _NbPointsPerCurve; }

  /// The piece that holds w: on a break the later one, outside [0, 1] the nearest.
  int LocatePolynom(double w) const;
  /// The same among the pieces of one curve.
  int LocatePolynomOnCurve(double w, int curve) const;

  /// The arc length at each break, borrowed.
  const double* GetCumulatedLengths() const { return _CumulatedLengths.data(); }

  /// The creation serial of the chain, as traces print it.
  int GetCompositeCurveSerial() const;

  /// A precise mapping is in use from its creation call to `PrivRemove`. A flag, not a count.
  void MarkUsed() { _InUse = true; }
  void MarkUnused() { _InUse = false; }
  int IsInUse() const { return _InUse; }

  /// Traces the tables and some round trips, when forced or when the override record asks for it.
  void Dump(int force) const;

  QelFrFCompositeCurve* GetCompositeCurve() const override { return _CompositeCurve; }
  double* GetBreakParams(int& count) const override;
  const double* PeekBreakParams(int& count) const override;
  double GetLength() const override { return _Length; }
  bool Eval(double w, int orders, QelMathPoint* point, QelMathVector* first = nullptr,
            QelMathVector* second = nullptr, QelMathVector* third = nullptr) const override;
  QelCrvParam GetCrvParam(double w, int& curve) const override;
  QelCrvParam GetCrvParamOnCurve(double w, int curve) const override;
  void EvalCurveParams(const double* w, int count, int orders, int* curves, double* values,
                       double* firstDerivs = nullptr, double* secondDerivs = nullptr,
                       double* thirdDerivs = nullptr) const override;
  void EvalCurveParamsOnCurves(const double* w, int count, int orders, const int* curves,
                               double* values, double* firstDerivs = nullptr,
                               double* secondDerivs = nullptr,
                               double* thirdDerivs = nullptr) const override;
  void Locate(int orders, int count, const double* w, int* curves, double* out) const override;
  void GetGlobalParams(const int* curves, const double* params, int count, int orders, double* w,
                       double* firstDerivs = nullptr, double* secondDerivs = nullptr,
                       double* thirdDerivs = nullptr) const override;
  void Reset() override;

 protected:
  /// Whether the tables exist and that index is a curve's. Reports when not.
  bool CheckCurve(int curve) const;
  /// Whether the chain runs against the parameter of the curve. An orientation of 0 reads as +1.
  bool IsReversed(int curve) const;

  /// The parameters of a curve at its start and at its end along the chain.
  double StartParam(int curve) const { return _SampleParams[_NbPointsPerCurve * curve]; }
  double EndParam(int curve) const { return _SampleParams[_NbPointsPerCurve * (curve + 1) - 1]; }

  /// The curve of a piece; pieces count from 0, N - 1 of them per curve.
  int CurveOfPiece(int piece) const { return piece / (_NbPointsPerCurve - 1); }
  /// The number of curves of the tables.
  int CurveCount() const { return static_cast<int>(_Curves.size()); }

  /// Writes the trace of a computation, without its line end.
  void TraceComputation() const;
  /// Raises the error of a chain or a parameter that cannot be mapped, 0x20008 naming the chain;
  /// the detail says which value and by what bound.
  [[noreturn]] static void RaiseUnmappable(const std::string& detail,
                                           const char* name = "QelFrFCompositeCurve");

  /// How many of the bits 1, 2, 4 and 8 are set. A table, since the machines we build for need
  /// not count bits in one instruction and the call would cost more than the mapping's arithmetic.
  static int CountOrders(int orders) {
    constexpr int kCounts[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    return kCounts[orders & 15];
  }

  QelGeoFactory* _Factory;
  const QelTolerance* _Tolerance;
  QelFrFConfiguration _SoftwareConfiguration;
  int _VyrLevel;
  QelFrFCompositeCurve* _CompositeCurve = nullptr;
  std::vector<QelCurve*> _Curves;  ///< each referenced and locked
  int _NbPointsPerCurve = 2;
  std::vector<double> _Breaks;
  std::vector<double> _CumulatedLengths;
  std::vector<double> _SampleParams;  ///< curve after curve, along the chain
  std::vector<double> _CurveLengths;  ///< within the limits of each curve
  double _Length = 0;

 private:
  QelCrvParam ParamOn(int curve, double param) const;
  double* BufferFor(int count, int orders) const;
  void HoldCurves();
  void ReleaseCurves();
  void UndesirableDelete() const;
  void DumpTables() const;
  void DumpRoundTrips() const;

  int _Serial;
  bool _InUse = false;
  mutable std::vector<double> _Buffer;
};

}  // namespace galvorn
