#pragma once

#include <memory>

#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelFrFCompositeCurve;
class QelGeoFactory;
class QelMathBox;
class QelMathPoint;

/// The nearest points of two chains. Implemented by `QelFrFDistanceMinCcvCcv`.
class QelPGMFrFDistanceMinCcvCcv : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelPGMFrFDistanceMinCcvCcv, QelVyrVirtual);

  virtual void Run() = 0;
  /// The position on chain 1 or 2; the operator keeps it. Null before a run and for another k.
  virtual QelFrFCCvParam* GetResultingCCVParam(int k) const = 0;
  /// The least distance.
  virtual double GetMinDist() const = 0;
  /// Whether the minimum lies at that end of a chain; 0 unless an arc-length tolerance was given.
  virtual int Min1IsTheStart() const = 0;
  virtual int Min1IsTheEnd() const = 0;
  virtual int Min2IsTheStart() const = 0;
  virtual int Min2IsTheEnd() const = 0;
  /// The tolerance along the chains of the extremity flags.
  virtual void SetArcLengthTolerance(double tolerance) = 0;
};

/// The least distance between two chains, searched pair of curves by pair of curves.
///
/// Pairs whose boxes lie farther apart than the smallest diagonal of two joined boxes are dropped,
/// through an index over the boxes. The others are sorted by the distance of their boxes, estimated
/// on three points of each curve, and handed to the platform's curve-curve distance in that order
/// until the next box distance reaches the best distance found. A line along the axis of a helix
/// of constant radius is answered in closed form. Chains and factory are borrowed; one reference
/// is held on the configuration, whose level is read once. `Run` is meant for once.
class QelFrFDistanceMinCcvCcv : public QelPGMFrFDistanceMinCcvCcv {
  QEL_DECLARE_CLASS(QelFrFDistanceMinCcvCcv, QelPGMFrFDistanceMinCcvCcv);

  QelFrFDistanceMinCcvCcv(QelGeoFactory* factory, QelFrFCompositeCurve* first,
                          QelFrFCompositeCurve* second, QelSoftwareConfiguration* configuration);
  ~QelFrFDistanceMinCcvCcv() override;

  /// Raises `QelGeoOpInError` "GeoOpIntSweepInvalidError_ERR_3500" when every pair is dropped, as
  /// for chains of degenerate curves.
  void Run() override;
  QelFrFCCvParam* GetResultingCCVParam(int k) const override;
  double GetMinDist() const override { return _MinDistance; }
  int Min1IsTheStart() const override { return _Min1IsTheStart; }
  int Min1IsTheEnd() const override { return _Min1IsTheEnd; }
  int Min2IsTheStart() const override { return _Min2IsTheStart; }
  int Min2IsTheEnd() const override { return _Min2IsTheEnd; }
  void SetArcLengthTolerance(double tolerance) override;

 private:
  struct Search;
  struct PairResult;

  /// The distance b of two boxes, 0 when they meet, and the diagonal g of their union.
  void DistanceBoxes(const QelMathBox& first, const QelMathBox& second, double& distance,
                     double& diagonal) const;
  /// The largest over the segments of the smallest of five distances between their points.
  static double RoughPolyLineDist(int count, const QelMathPoint* first, const QelMathPoint* second);
  /// 1, with the distance and both parameters, when curve i of the first chain and curve j of the
  /// second are a helix of constant radius and a line along its axis, in either order.
  int SpecialCaseMinDistCrvCrv(int i, int j, PairResult& result) const;
  void ExtremitiesAnalysis(int i, int m, int j, int n);
  int IsEqualWithTolerance(const QelFrFCompositeCurve* chain, const QelFrFCCvParam& a,
                           const QelFrFCCvParam& b) const;

  PairResult MeasurePair(int i, int j, const QelCrvLimits& first = {},
                         const QelCrvLimits& second = {}) const;
  void PruneByBoxes(Search& search) const;
  void RoughPass(Search& search) const;
  void Refine(Search& search) const;

  QelGeoFactory* _Factory;
  QelFrFCompositeCurve* _First;
  QelFrFCompositeCurve* _Second;
  double _MinDistance = 0;
  std::unique_ptr<QelFrFCCvParam> _Result1;
  std::unique_ptr<QelFrFCCvParam> _Result2;
  int _Min1IsTheStart = 0;
  int _Min1IsTheEnd = 0;
  int _Min2IsTheStart = 0;
  int _Min2IsTheEnd = 0;
  double _ArcLengthTolerance = 0;
  int _ArcLengthToleranceGiven = 0;
  QelFrFConfiguration _Configuration;
  int _Level;
};

}  // namespace galvorn
