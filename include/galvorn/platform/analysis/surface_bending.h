#pragma once

#include <limits>

#include "galvorn/platform/analysis/analysis_operator.h"
#include "galvorn/platform/geometry/surface_parameter.h"

namespace galvorn {

/// Whether a surface is twisted over some limits.
///
/// Twisted means that its normal Su x Sv vanishes or turns back inside the limits, or that a
/// principal curvature exceeds the threshold. A side that collapses to a point, as at the apex of
/// a cone or the pole of a sphere, is no fault: a strip of 1e-3 of the range beside it is left out.
///
/// A NURBS is cut into Bezier patches, on which the numerator of Su x Sv has a Bernstein form. A
/// patch is regular when all its coefficients lie in one open half-space; otherwise it is halved,
/// and a patch still in doubt below the length resolution is a twist. Other kinds are judged by
/// normals sampled span by span. The principal curvatures are then maximised from samples on each
/// regular patch, or span.
///
/// From the level `QelVyrVersionLevel_Bending_SamplesByShare` the samples follow each span's share
/// of the domain: the normals take 8 samples a span times the number of spans (at least 32),
/// shared by length with at least 8 a span; the curvatures take 32 steps across the domain in each
/// direction, shared among the patches by length with at least 4 a patch, and climb from every
/// local extreme of the samples. Below it, 8 normals a span whatever its length, and a grid of
/// 5 x 5 on each patch (or each cell of the normals) whose best 4 samples climb.
class QelTwistAnalysis : public QelAnalysisOperator {
 public:
  /// The surface is borrowed; null raises `QelMathInputError` 0x20003. Unset limits stand for the
  /// surface's current ones. The configuration gives the behaviour level; the factory changes
  /// nothing.
  QelTwistAnalysis(const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
                   const QelSurface* surface, const QelSurLimits& limits);

  /// A curvature, in 1 / length; none by default. A negative or NaN value raises 0x20008.
  void SetCurvatureThreshold(double threshold);
  /// Options of former searches, which change nothing.
  void SetActiveOptimizedGridEval(int /*active*/) {}
  void SetDirectMode(int /*direct*/) {}
  void SetTipsProcess(int /*process*/) {}

  /// Answers 0.
  int Run() override;
  /// Whether the last run found a twist; false before a run.
  bool IsTwisted() const { return _Twisted; }

 private:
  const QelSurface* _Surface;
  QelSurLimits _Limits;
  short _Level;
  double _Threshold = std::numeric_limits<double>::infinity();
  bool _Twisted = false;
};

/// The largest offsets of a surface on each side before it folds locally.
///
/// The positive side is that of the unit normal Su x Sv. The threshold of a side is the least
/// radius of curvature whose centre lies on that side, to 1 %, found as in `QelTwistAnalysis`.
/// Only local curvature counts, not a self-intersection of distant parts.
class QelMaxOffset : public QelAnalysisOperator {
 public:
  /// What the threshold of a side means.
  enum Flag : int {
    kNotRun = 0,
    kSingular = 1,   ///< the surface is singular inside: no offset is sound
    kFinite = 2,     ///< the threshold is the least radius of that side
    kUnbounded = 3,  ///< no radius of that side is below the model size
  };

  /// As for `QelTwistAnalysis`.
  QelMaxOffset(const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
               const QelSurface* surface, const QelSurLimits& limits);

  /// Answers 0.
  int Run() override;

  int GetPositiveFlag() const { return _PositiveFlag; }
  int GetNegativeFlag() const { return _NegativeFlag; }
  /// The least radius on the positive side; 0 unless the flag is `kFinite`.
  double GetPositiveThreshold() const { return _PositiveThreshold; }
  /// Minus the least radius on the negative side; 0 unless the flag is `kFinite`.
  double GetNegativeThreshold() const { return _NegativeThreshold; }

 private:
  const QelSurface* _Surface;
  QelSurLimits _Limits;
  short _Level;
  int _PositiveFlag = kNotRun;
  int _NegativeFlag = kNotRun;
  double _PositiveThreshold = 0;
  double _NegativeThreshold = 0;
};

}  // namespace galvorn
