#pragma once

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/curve.h"

namespace galvorn {

class QelFrFCompositeCurve;
class QelSoftwareConfiguration;

/// Tells how well a chain is built: its lengths, its arcs, its speed and its curvature.
///
/// Set the options, `Run` once, read, delete. Every getter writes its outputs and answers 0.
class QelCurveQualityAnalysis : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelCurveQualityAnalysis, QelVyrVirtual);

  /// 0 on success; 1 without a chain or a length, 3 for a null curve, 4 for an empty chain, 5 when
  /// a curve gives no samples.
  virtual int Run() = 0;

  /// What is not longer is small: by default 10 resolutions for a curve and one for an arc. They
  /// answer 1, and do nothing, for a negative length; a length that is not finite raises
  /// `QelFrFOpeInputError` 0x20008 and changes nothing.
  virtual int SetSmallCurveLength(double length) = 0;
  virtual int SetSmallArcLength(double length) = 0;

  /// The curves, within the chain's limits.
  virtual int GetTotalLength(double& length) const = 0;
  virtual int GetNbCurves(int& count) const = 0;
  virtual int GetNbSmallCurves(int& count) const = 0;
  virtual int GetMinCurveLength(double& length) const = 0;
  /// The least and the greatest ratio of a curve's parameter span to its length.
  virtual int GetParametrizationRatios(double& least, double& greatest) const = 0;

  /// The polynomial arcs of all curves.
  virtual int GetNbArcs(int& count) const = 0;
  virtual int GetNbSmallArcs(int& count) const = 0;
  virtual int GetMinArcLength(double& length) const = 0;
  virtual int GetMaxArcLength(double& length) const = 0;
  virtual int GetMeanArcLength(double& length) const = 0;
  virtual int GetArcLengthVariance(double& variance) const = 0;
  /// The longest arc over the shortest.
  virtual int GetArcLengthRatio(double& ratio) const = 0;

  /// The extreme curvatures of about a thousand samples.
  virtual int GetCurvatureBounds(double& least, double& greatest) const = 0;
  /// How often the curvature vector turns back from one sample to the next.
  virtual int GetNbCurvatureInversions(int& count) const = 0;
};

/// Creates the analysis of a chain, which is borrowed; not run. Null without configuration or
/// chain. The factory may be null.
QelCurveQualityAnalysis* QelCreateCurveQualityAnalysis(QelSoftwareConfiguration* configuration,
                                                       QelGeoFactory* factory,
                                                       const QelFrFCompositeCurve* chain);

/// The same for one curve within limits.
QelCurveQualityAnalysis* QelCreateCurveQualityAnalysis(QelSoftwareConfiguration* configuration,
                                                       QelGeoFactory* factory, QelCurve* curve,
                                                       const QelCrvLimits& limits);

/// The same for lists; without orientations all are +1. When the counts differ, `Run` answers 1.
QelCurveQualityAnalysis* QelCreateCurveQualityAnalysis(QelSoftwareConfiguration* configuration,
                                                       QelGeoFactory* factory,
                                                       const QelListPtrQelCurve* curves,
                                                       const QelListPtrQelCrvLimits* limits,
                                                       const QelRawCollint* orientations = nullptr);

}  // namespace galvorn
