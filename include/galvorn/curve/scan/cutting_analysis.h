#pragma once

#include "galvorn/curve/scan/smoothing_types.h"

namespace galvorn {

class QelCldScan;
class QelMathFunctionX;
class QelMathPoint;
class QelSoftwareConfiguration;
class QelTolerance;

/// Where an ordered scan should be cut before it is smoothed: the extrema of its curvature, split
/// into cutting points and inflexions. Only static operations; nothing survives a call.
class QelFrFCuttingAnalysis {
 public:
  /// Smooths the scan, measures a discrete curvature at every point and finds its extrema. Point
  /// indices count from 0 in the scan's order, both ends included. Every output array is made by
  /// `new[]` and belongs to the caller, and so does the curvature function.
  ///
  /// `count` is the number of points expected on entry and the number analysed on return. With
  /// `filtering`, points closer to the last kept one than the scan's length times
  /// `resolution / scale` are left out, and the indices still refer to the scan.
  ///
  /// Answers 0; 1 for a missing scan or tolerance, fewer than 2 points, no curvature function or a
  /// parametrisation type other than 0 and 1 (after a complete analysis); 2 when `count` is not the
  /// scan's.
  static int AnalysisOfScan(double resolution, const QelTolerance* tolerance,
                            QelSoftwareConfiguration* configuration, unsigned char filtering,
                            double smoothingTolerance, QelCldScan* scan, int& count,
                            const double* givenParameters, QelFrFSmoothingParamType type,
                            double& endCurvatureRatio, QelMathFunctionX*& curvature,
                            double*& parameters, int& cuttingCount, int*& cuttings,
                            int& inflexionCount, int*& inflexions, int& extremumCount,
                            int*& extrema, double*& curvatureValues);

  /// Parameters from 0: steps of the scale (type 0) or the chords (type 1). Answers 1, leaving
  /// them untouched, for no points or another type. A null tolerance stands for scale 1.
  static int ComputeDefaultParameters(const QelTolerance* tolerance, int count,
                                      const QelMathPoint* points, double* parameters,
                                      QelFrFSmoothingParamType type);

  /// The point of the range [first, last] (numbers from 1, `params` from 0) where the integral of
  /// |curvature| over the parameters first reaches `fraction` of its total: that point when the
  /// remainder is within 1e-6, else the one before. Answers 1, touching nothing, for a null input,
  /// fewer than 2 points or a range of fewer than 2.
  static int LocalizeCuttingPoint(int count, const double* params,
                                  const QelMathFunctionX* curvature, const int* range,
                                  double fraction, int& index, double& param);

  /// `passes` times the weights (1/4, 1/2, 1/4), in place from left to right; the ends stay.
  static void SmoothCurvatureFunction(int count, const double* params, int passes, double* values);

  /// The same weights on the inner points, pass after pass (at most 500), until the mean
  /// displacement from the input exceeds the tolerance; `passes` then becomes the passes made.
  static void SmoothDataFunction(double tolerance, int count, QelMathPoint* points, int& passes);
};

}  // namespace galvorn
