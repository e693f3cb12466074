#pragma once

// The working data of the preparation of a canonic-profile shape.

#include <vector>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/sweep/shape/canonic_profile_shape.h"

namespace galvorn {

/// The working data of one preparation: the break intervals and, per constraint side and interval,
/// the parameters of its domain borders with their angle values and flags (1 fixed, 0 free).
struct QelFrFSweepCanonicProfileCx2::Preparation {
  struct Lists {
    std::vector<double> parameters;
    std::vector<double> values;
    std::vector<int> flags;
    int parallel = 1;
  };
  std::vector<int> breaks;  // b1 < ... < b(n+1): interval k covers domains bk + 1 to b(k+1)
  int intervals = 0;
  int closure = 0;
  int closureUsed[2] = {0, 0};          // per side: lowered to 1 by a direction at a closure-2 seam
  std::vector<double> breakParameters;  // P0 .. Pn
  std::vector<Lists> sides[2];          // per interval, for the sides that impose directions
  double epsilon = 0.0;
  double angular = 0.0;
  double resolution = 0.0;
  bool lawsChanged = false;

  int FirstDomain(int k) const { return breaks[k] + 1; }  // k from 0
  int LastDomain(int k) const { return breaks[k + 1]; }
};

/// What phase 1 knows of one end of an interval: whether a direction was imposed there, and
/// otherwise the chord of the section there with its degeneracy.
struct QelFrFSweepCanonicProfileCx2::IntervalEnd {
  bool given = false;
  QelMathVector chord;
  bool degenerate = false;
};

/// What phase 1 reads and keeps while it imposes one side's directions: the constraint's
/// directions, the parameter tolerance, the ends given in each interval, the closure the side's
/// law keeps, and the first direction of the current interval, against which the others are
/// compared.
struct QelFrFSweepCanonicProfileCx2::ImposedDirections {
  int side = 0;
  bool closed = false;
  int closure = 0;
  double tau = 0.0;  // the resolution in sweep parameter
  QelRawColldouble parameters;
  QelRawCollint types;
  QelListValQelMathPoint points;  // the direction of each as a point from the origin
  std::vector<IntervalEnd> starts, ends;
  QelMathVector reference;
  bool haveReference = false;
};

}  // namespace galvorn
