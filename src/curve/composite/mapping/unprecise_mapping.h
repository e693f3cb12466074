#pragma once

#include <memory>
#include <vector>

#include "galvorn/curve/composite/mapping_base.h"

namespace galvorn {

class QelCrvLengths;
class QelMathAttrScaleOption;
class QelMathPolynomX;

/// The older mapping: between two samples of a curve t(w) is the quintic that matches t, t' and
/// t'' at both.
///
/// - Even samples: each curve is sampled at N points even in arc length. When a quintic is not
///   monotone the samples are doubled, twice at most, and then the pieces become linear.
/// - Samples that follow the speed: a piece is halved in arc length until its quintic is monotone
///   and holds the arc length within a share of the fine length, so that a curve whose speed varies
///   much gets its arcs where it needs them. Every curve then has as many pieces as the one that
///   needs most.
class QelFrFUnpreciseCompositeCurveMapping final : public QelFrFCompositeCurveMappingCx2 {
 public:
  /// `lengthShare`: the share of the fine length that the arc length of a piece that follows the
  /// speed keeps within. `onOneLengthTable`: the samples that follow the speed read their arc
  /// lengths on one table of each curve's length instead of measuring each arc afresh.
  QelFrFUnpreciseCompositeCurveMapping(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration,
                                       bool followSpeed = false, double lengthShare = 0.5,
                                       bool withinLengthAccuracy = false,
                                       bool onOneLengthTable = false);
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

  /// One build of the pieces on even samples: 0 when done, 1 when a quintic is not monotone.
  int BuildPieces(int linear);

 private:
  /// t, t' and t'' by w at a parameter of a curve, for w = s / L signed by the orientation:
  /// t' = o L / |C'| and t'' = -(C'.C'') L^2 / |C'|^4. A first derivative shorter than `epsilon`
  /// raises the geometry's error of a degenerate curve.
  struct SampleDerivatives {
    double t, first, second;
  };
  static SampleDerivatives DerivativesAt(const QelCurve& curve, const QelCrvParam& param,
                                         int orientation, double length, double epsilon);
  /// A sample of the speed-following build: its arc length from the curve's start along the
  /// chain, and t, t', t'' there.
  struct Sample {
    double length;
    QelCrvParam param;
    SampleDerivatives at;
  };
  /// The even samples, doubled when a quintic is not monotone, then linear pieces.
  void BuildEvenPieces();
  /// The samples halved where the speed needs them, then the pieces on them.
  void BuildSpeedFollowingPieces();
  /// The table of curve i's arc length that its samples are read on, over its limits in the chain;
  /// null where each arc is measured afresh.
  std::unique_ptr<QelCrvLengths> LengthTable(int i) const;
  /// The samples of curve i, from its start to its end along the chain, halved until every piece
  /// holds (`PieceHolds`). The lengths are read on `table`, or measured where it is null.
  std::vector<Sample> FollowSpeed(int i, const QelCrvLengths* table) const;
  /// Whether every piece of curve i holds, those marked in `held` known to.
  bool AllPiecesHold(int i, const std::vector<Sample>& samples, const std::vector<char>& held,
                     const QelCrvLengths* table) const;
  /// Halves the longest pieces of curve i until it has `count` of them.
  void HalveLongest(int i, int count, std::vector<Sample>& samples,
                    const QelCrvLengths* table) const;
  /// Whether the quintic between two samples is monotone and keeps its arc length from the first
  /// within `_LengthShare` of the fine length (or, `_WithinLengthAccuracy`, the length measure's
  /// accuracy where that is more), read at five places inside.
  bool PieceHolds(int i, const Sample& from, const Sample& to, const QelCrvLengths* table) const;
  /// The sample at the middle of the arc between two.
  Sample Halfway(int i, const Sample& from, const Sample& to, const QelCrvLengths* table) const;
  /// The arc length of curve i from `from` to `to`, signed by the curve's orientation in the chain:
  /// the difference of the table's lengths, or a measure of the arc.
  double LengthAlong(int i, const QelCrvParam& from, const QelCrvParam& to,
                     const QelCrvLengths* table) const;
  /// The sample of curve i at a parameter, `length` along the chain from the curve's start.
  Sample SampleAt(int i, const QelCrvParam& param, double length) const;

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
  /// At either end of a piece, the parameter of the sample there, which the piece matches but
  /// its evaluation misses by its rounding; else `value`.
  double OnEndSamples(int piece, double w, double value) const;
  void MeasureCurves();
  void TraceLevel() const;

  std::vector<std::unique_ptr<QelMathPolynomX>> _Pieces;
  bool _FollowSpeed;
  double _LengthShare;
  bool _WithinLengthAccuracy;
  bool _OnOneLengthTable;
};

}  // namespace galvorn
