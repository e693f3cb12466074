#pragma once

#include "galvorn/platform/base/virtual.h"

namespace galvorn {

/// Piecewise cubic or quintic Hermite interpolation of samples with any number of components. It
/// remembers the last segment, so a walk along the parameter costs one polynomial per call.
///
/// An evaluation writes out[k] for first <= k < end: the value (order 0) or a derivative (1 to 3).
/// Any other order writes nothing.
class QelInterpolate : public QelVyrVirtual {
 public:
  /// Removes the samples and answers 0.
  virtual int Reset() = 0;
  /// Appends a sample. Only a quintic engine reads the second derivatives.
  virtual void AddSample(double t, const double* values, const double* firstDerivatives,
                         const double* secondDerivatives) = 0;
  /// Reverses the order of the samples.
  virtual void ReverseSamples() = 0;

  /// Needs two samples or more, with rising parameters. The end segments continue outside.
  virtual void Eval(double t, int first, int end, int order, double* out) = 0;

  /// One segment of length h from the values, first and second derivatives at its ends, on an
  /// engine of either degree. t counts from its start, and an `end` of 0 means all components.
  virtual void EvalQuinticSegment(double t, double h, const double* p0, const double* d0,
                                  const double* s0, const double* p1, const double* d1,
                                  const double* s1, int order, double* out, int first = 0,
                                  int end = 0) = 0;
  /// The same without second derivatives.
  virtual void EvalCubicSegment(double t, double h, const double* p0, const double* d0,
                                const double* p1, const double* d1, int order, double* out,
                                int first = 0, int end = 0) = 0;
};

/// Creates an empty engine, which the caller deletes, with room for `capacity` samples of `stride`
/// doubles: two per component, or three when quintic.
QelInterpolate* CreateQelInterpolate(int capacity, int stride, int components, int quintic);

}  // namespace galvorn
