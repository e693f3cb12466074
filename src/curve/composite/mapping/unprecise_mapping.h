#pragma once

#include <memory>
#include <vector>

#include "galvorn/curve/composite/mapping_base.h"

namespace galvorn {

class QelMathPolynomX;

/// The older mapping: each curve is sampled at N points even in arc length, and between two
/// samples t(w) is the quintic that matches t, t' and t'' at both. When a quintic is not monotone
/// the samples are doubled, twice at most, and then the pieces become linear.
class QelFrFUnpreciseCompositeCurveMapping final : public QelFrFCompositeCurveMappingCx2 {
 public:
  QelFrFUnpreciseCompositeCurveMapping(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration);
  ~QelFrFUnpreciseCompositeCurveMapping() override;

  using QelFrFCompositeCurveMapping::GetGlobalParam;

  /// Traces that this mapping never moves a parameter onto the limits, and changes nothing.
  void SetMapOnCurveLimits(int inside, int outside) override;
  void Locate(int orders, int count, const double* w, int* curves, double* out) const override;
  void LocateOnCurves(int orders, int count, const double* w, const int* curves,
                      double* out) const override;
  double GetGlobalParam(int curve, double param, int* found) const override;
  void Compute() override;
  void Reset() override;

  /// One build of the pieces: 0 when done, 1 when a quintic is not monotone.
  int BuildPieces(int linear);

 private:
  /// Values and derivatives of t by w at samples; `curves` are written in the first mode.
  void EvalPolynoms(int mode, int orders, int count, const double* w, int* curves,
                    double* out) const;
  void MeasureCurves();
  void TraceLevel() const;

  std::vector<std::unique_ptr<QelMathPolynomX>> _Pieces;
};

}  // namespace galvorn
