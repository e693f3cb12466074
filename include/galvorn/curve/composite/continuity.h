#pragma once

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/curve.h"

namespace galvorn {

class QelFrFCompositeCurve;
class QelSoftwareConfiguration;

/// Measures the position (G0), tangent (G1) and curvature (G2) errors at each vertex of a chain.
///
/// Curves and vertices count from 1: vertex k joins curves k and k + 1, and a closed chain has one
/// more. The G0 error is a distance and the G1 error an angle in radians. The G2 delta is
/// |K1 - K2| / max(|K1|, |K2|) on the curvature vectors, and the G2 "error" is the ratio
/// 1 / (1 + delta), so 1 is perfect.
///
/// Set the options, `Run` once, read, delete. List getters empty their output first. After a failed
/// run they trace a message, and give empty lists, order -2, `QeldoubleMax` or status 2.
class QelCurveGContinuity : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelCurveGContinuity, QelVyrVirtual);

  /// Adds the vertex from the last curve to the first, whatever the chain's own flag.
  virtual void SetClosed() = 0;

  /// By default the factory's resolutions. Negative values are ignored. A threshold that is not
  /// finite raises `QelFrFOpeInputError` 0x20008 and changes nothing.
  virtual void SetG0Threshold(double distance) = 0;
  virtual void SetG1Threshold(double angle) = 0;
  /// The least ratio that counts as G2; 0.98 by default. Ignored outside (0, 1]; refused when it
  /// is not finite.
  virtual void SetG2Threshold(double ratio) = 0;
  /// A smaller curvature counts as none. Ignored unless positive.
  virtual void SetNullCurvatureThreshold(double curvature) = 0;
  virtual double GetG0Threshold() const = 0;
  virtual double GetG1Threshold() const = 0;
  virtual double GetG2Threshold() const = 0;
  virtual double GetNullCurvatureThreshold() const = 0;

  /// 0 on success; 1 for a missing curve; -1, -2 or -3 when the G0, G1 or G2 error of a vertex
  /// cannot be measured, and twice that for a masked vertex.
  virtual int Run() = 0;

  // ---- Vertices ----

  /// The order reached: -1 for a gap or a vertex that does not exist, else 0, 1 or 2.
  virtual int GetContinuity(int vertex) const = 0;
  /// The lowest order; 2 without vertex.
  virtual int GetGlobalContinuity() const = 0;

  /// The worst of each error; negative without vertex.
  virtual double GetGlobalG0Error() const = 0;
  virtual double GetGlobalG1Error() const = 0;
  virtual double GetGlobalG2Error() const = 0;

  /// One entry per vertex.
  virtual void GetGorder(QelRawCollint& orders) const = 0;
  virtual void GetG0Error(QelRawColldouble& errors) const = 0;
  virtual void GetG1Error(QelRawColldouble& errors) const = 0;
  virtual void GetG2Error(QelRawColldouble& ratios) const = 0;
  virtual void GetG2Delta(QelRawColldouble& deltas) const = 0;

  /// How far the middle of each gap lies from the two tangents. Answers the largest. Needs no run.
  virtual double GetGapDeviations(QelRawColldouble& deviations) = 0;

  // ---- Intervals: the longest runs of curves of one order ----

  /// The first curve of each interval.
  virtual void GetStartG0Interval(QelRawCollint& curves) const = 0;
  virtual void GetStartG1Interval(QelRawCollint& curves) const = 0;
  virtual void GetStartG2Interval(QelRawCollint& curves) const = 0;

  /// The largest error inside each interval. A first interval without vertex has no entry.
  virtual void GetMaxG0ErreurInterval(QelRawColldouble& errors) const = 0;
  virtual void GetMaxG1ErreurInterval(QelRawColldouble& errors) const = 0;
  virtual void GetMaxG2ErreurInterval(QelRawColldouble& ratios) const = 0;

  // ---- Masks: continuity measured across some curves, between their neighbours ----

  /// Masks the curves that are not longer. Answers 1, and does nothing, for a negative length; a
  /// length that is not finite raises `QelFrFOpeInputError` 0x20008 and changes nothing.
  virtual int SetSmallEdgeLength(double length) = 0;
  /// Masks those curves.
  virtual void AddMaskedEdges(const QelRawCollint& curves) = 0;

  /// The curves that are masked for being small, and all masked curves. They answer 0.
  virtual int GetSmallEdgesPositions(QelRawCollint& curves) const = 0;
  virtual int GetAllMaskedEdges(QelRawCollint& curves) const = 0;
  /// The length of each curve. Answers 0, or else 1 or 2 for a missing curve.
  virtual int GetAllEdgesLength(QelRawColldouble& lengths) = 0;
  /// The vertices that the masked chain has. Answers 0.
  virtual int GetNumberOfMaskedVertices(int& count) const = 0;

  /// The getters above, on the vertices of the masked chain.
  virtual int GetContinuityWithMask(int vertex) const = 0;
  virtual int GetGlobalContinuityWithMask() const = 0;
  virtual double GetGlobalG0ErrorWithMask() const = 0;
  virtual double GetGlobalG1ErrorWithMask() const = 0;
  virtual double GetGlobalG2ErrorWithMask() const = 0;
  virtual void GetGorderWithMask(QelRawCollint& orders) const = 0;
  virtual void GetG0ErrorWithMask(QelRawColldouble& errors) const = 0;
  virtual void GetG1ErrorWithMask(QelRawColldouble& errors) const = 0;
  virtual void GetG2ErrorWithMask(QelRawColldouble& ratios) const = 0;
  virtual void GetG2DeltaWithMask(QelRawColldouble& deltas) const = 0;
};

/// Creates the analysis of a chain, not run. A null factory stands for that of the first curve.
QelCurveGContinuity* QelCreateCurveGContinuity(QelGeoFactory* factory,
                                               const QelFrFCompositeCurve* chain,
                                               QelSoftwareConfiguration* configuration);

/// The same from lists. A negative orientation reverses a curve. The curves are borrowed.
QelCurveGContinuity* QelCreateCurveGContinuity(QelGeoFactory* factory,
                                               const QelListPtrQelCurve& curves,
                                               const QelRawCollint& orientations,
                                               const QelListPtrQelCrvLimits& limits,
                                               QelSoftwareConfiguration* configuration);

/// Compares two curvature vectors: `gap` is their G2 delta and `ratio` 1 / (1 + gap). A squared
/// difference up to `threshold` is no gap; else a squared norm up to it gives a gap of 1. Squared
/// norms that are null are computed. Answers 0.
int ComputeVectorsGapRatio(const QelMathVector& a, const QelMathVector& b, double threshold,
                           const double* squareNormA, const double* squareNormB, double& ratio,
                           double& gap);

/// The default thresholds of the analysis, into the outputs that are not null. Answers 0, or 1 for
/// a null factory.
int GetGContinuityThresholds(const QelGeoFactory* factory, int level, double* g0, double* g1,
                             double* g2);

}  // namespace galvorn
