#pragma once

#include <memory>
#include <vector>

#include "galvorn/curve/composite/mapping_base.h"

namespace galvorn {

class QelMathAttrScaleOption;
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
  /// Where the build of the pieces stands: the next break, the next sample, the last curve's
  /// length step and the last sample's parameter.
  struct PieceCursor {
    int k = 0;
    int sample = 0;
    double step = 0;
    double lastT = 0;
  };
  /// The breaks, cumulated lengths, samples and pieces of curve i from the cursor on: quintics of
  /// t in w, or lines when `linear`. False when a quintic is not monotone.
  bool BuildCurvePieces(int i, int linear, QelMathAttrScaleOption& scaleOption,
                        const QelSoftwareConfiguration* configuration, PieceCursor& cursor);
  /// Values and derivatives of t by w at samples; `curves` are written in the first mode.
  void EvalPolynoms(int mode, int orders, int count, const double* w, int* curves,
                    double* out) const;
  void MeasureCurves();
  void TraceLevel() const;

  std::vector<std::unique_ptr<QelMathPolynomX>> _Pieces;
};

}  // namespace galvorn
