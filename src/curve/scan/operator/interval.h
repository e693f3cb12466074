#pragma once

#include <memory>
#include <vector>

#include "galvorn/curve/scan/one_bezier_engine.h"
#include "galvorn/curve/scan/smoothing_operator_cx2.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/multiform/multiform.h"

namespace galvorn {

/// The working data of one interval [a, b] of geometric cutting points. Local indices count from
/// 1, arrays from 0. The fitter keeps the addresses of the set, kinds and parameters.
struct QelFrFSmoothingOperCx2::Interval {
  int a = 1;
  int b = 1;
  int n = 0;
  std::vector<double> u;
  std::vector<QelMathVector> first;
  std::vector<QelMathVector> second;
  std::unique_ptr<QelFrFSmoothingPointSet> points;
  QelMathSetOfPointsND* pointsAddress = nullptr;  // the fitter reads the set through it
  std::vector<int> kinds;
  int* kindsAddress = nullptr;
  QelRawCollint constraints;
  QelRawCollint positions;
  QelRawCollint origins;
  unsigned char densified = 0;
  struct FitterDeleter {
    void operator()(QelFrFLissByOneBezier* bezierFitter) const { Remove(bezierFitter); }
  };
  std::unique_ptr<QelFrFLissByOneBezier, FitterDeleter> fitter;
  std::unique_ptr<QelFrFNurbsMultiForm> result;
  unsigned char interpolated = 0;
  unsigned char valid = 1;
  unsigned char reduced = 0;
  std::vector<double> knots;
  std::vector<int> multiplicities;
};

}  // namespace galvorn
