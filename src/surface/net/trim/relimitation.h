#pragma once

#include <memory>

namespace galvorn {

class QelFrFCCvParam;
class QelFrFCompositeCurve;
class QelFrFDistanceMinCcvCcv;
class QelGeoFactory;
class QelSoftwareConfiguration;

/// Which part of a chain a cut keeps.
enum NetCutSide : int {
  /// From the chain's start to the cut.
  kNetKeepBefore = 0,
  /// From the cut to the chain's end.
  kNetKeepAfter = 1,
};

/// A chain without its elementary curves that are shorter in parameter than a tolerance. Each curve
/// is given its limits in the chain as its own limits first.
class QelFrFSmallCurveCleaner {
 public:
  QelFrFSmallCurveCleaner(QelSoftwareConfiguration* configuration, QelFrFCompositeCurve* ccv,
                          double tolerance);
  QelFrFSmallCurveCleaner(const QelFrFSmallCurveCleaner&) = delete;
  QelFrFSmallCurveCleaner& operator=(const QelFrFSmallCurveCleaner&) = delete;
  /// Releases the cleaner's own chain, without its curves.
  virtual ~QelFrFSmallCurveCleaner();

  /// A new copy of the cleaned chain, which the caller releases.
  QelFrFCompositeCurve* GetResult() const;

 private:
  QelSoftwareConfiguration* _Configuration;
  QelFrFCompositeCurve* _Cleaned = nullptr;
};

/// The part of `ccv` before or after a position on it, with slivers shorter than 0.01 r^2 in
/// parameter dropped. With `singleCurve`, a part that would be one curve shorter than 10 r in
/// parameter is replaced by the whole chain, cleaned. A new chain over the same curves, which the
/// caller releases without its curves; null without a position.
QelFrFCompositeCurve* RelimitAtPosition(QelGeoFactory* factory,
                                        QelSoftwareConfiguration* configuration,
                                        QelFrFCompositeCurve* ccv, const QelFrFCCvParam* position,
                                        int side, bool singleCurve);

/// The cut of one chain by another at their closest points.
class QelFrFRelimitation {
 public:
  /// Measures the least distance between the cutting chain and the chain to cut at once, with the
  /// arc-length tolerance 20 r. Both chains are borrowed; only the distance reads the cutting
  /// one.
  QelFrFRelimitation(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                     QelFrFCompositeCurve* cutting, QelFrFCompositeCurve* toCut);
  QelFrFRelimitation(const QelFrFRelimitation&) = delete;
  QelFrFRelimitation& operator=(const QelFrFRelimitation&) = delete;
  virtual ~QelFrFRelimitation();

  /// The position of the minimum: 1 on the cutting chain, 2 on the chain to cut. Owned here.
  QelFrFCCvParam* GetResultingCCVParam(int k) const;
  double GetMinDist() const;
  void SetSingleCurveOption(int option) { _SingleCurve = option; }
  /// The chain to cut, kept before (side 0) or after (side 1) the minimum; see `RelimitAtPosition`.
  QelFrFCompositeCurve* Relimit(int side) const;

 private:
  QelGeoFactory* _Factory;
  QelSoftwareConfiguration* _Configuration;
  QelFrFCompositeCurve* _ToCut;
  std::unique_ptr<QelFrFDistanceMinCcvCcv> _Distance;
  int _SingleCurve = 0;
  QelFrFCCvParam* _Position = nullptr;
};

}  // namespace galvorn
