#pragma once

#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/sweep/input/blend_profile.h"

namespace galvorn {

/// The working data of one blend section: the switches of its mode, the side geometry and the
/// poles, P0, the inner poles of side 0, those of side 1, P1.
struct QelFrFBlendProfileCx2::SectionPoles {
  // The mode's switches.
  bool rotate = true;  // the end directions turn by the angle laws
  bool supportCombs = true;
  bool spineComb = true;

  bool tangent[2] = {false, false};
  bool curvature[2] = {false, false};
  QelFrFCCvParam position[2];  // on each guide
  int comb[2] = {0, 0};        // the multi-comb index of each side
  QelMathPoint P[2];
  QelMathVector T[2];        // guide tangents
  QelMathVector S[2];        // the guides' own support normals
  QelMathVector N[2];        // support normals
  QelMathVector M{0, 0, 0};  // section plane normal
  QelMathVector chord{0, 0, 0};
  double length = 0.0;
  QelMathVector base[2];     // base directions
  QelMathVector d[2];        // end directions
  double k[2] = {0.0, 0.0};  // leg factors
  QelMathPoint Q[2];         // tangent poles
  QelMathPoint R[2];         // curvature poles

  int count = 0;
  QelMathPoint poles[6];

  /// The index of the tangent and curvature pole of a side.
  int TangentPole(int side) const { return side == 0 ? 1 : count - 2; }
  int CurvaturePole(int side) const { return side == 0 ? 2 : count - 3; }
  int EndPole(int side) const { return side == 0 ? 0 : count - 1; }
};

}  // namespace galvorn
