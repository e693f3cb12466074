#pragma once

// The working data of the abstract profile's initiation, shared by the files that build it:
// the profiles' parameters and abstract poles, the end conditions of the first and the last
// profile, and the bookkeeping of collapsed guide segments. Everything here lives for one run.

#include <memory>
#include <vector>

#include "crv_crv_shape.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/math/vector.h"

namespace galvorn {

/// The end conditions of the first or the last profile.
struct QelFrFSweepCrvCrvEndWork {
  /// 0 none, 1 a tangent at every pole, 2 also a curvature.
  int continuity = 0;
  int profile = 0;
  int domain = 0;
  /// Poles, tangent ends (pole + tangent) and curvature ends, three doubles a pole.
  std::vector<double> poles, tangentEnds, curvatureEnds;
  /// The first derivatives of the abstract poles by w, then the second ones.
  std::vector<QelMathVector> derivatives;

  bool Has() const { return continuity > 0; }
  QelMathVector* First() { return Has() ? derivatives.data() : nullptr; }
  QelMathVector* Second(int nbPoles) {
    return continuity == 2 ? derivatives.data() + nbPoles : nullptr;
  }
};

struct QelFrFSweepCrvCrvCx2::AbstractProfileWork {
  double resolution = 0.0;
  int nbProfiles = 0;
  int nbPoles = 0;
  int closed = 0;
  std::vector<double> params;
  /// abstractPoles[k][i]: pole k of profile i in its segment's normalised frame.
  std::vector<std::vector<QelMathPoint>> abstractPoles;
  /// worldLengths[k * nbProfiles + i]: how long in the world one unit of abstractPoles[k][i] is;
  /// poleSegments[k]: the segment whose frame pole k is given in.
  std::vector<double> worldLengths;
  std::vector<int> poleSegments;
  /// The poles of the profile being normalised.
  std::vector<double> poles;
  QelFrFSweepCrvCrvEndWork ends[2];
  int rememberedDomain = 0;
  std::unique_ptr<QelError> pending;

  /// Collapsed guide segments: keep flags per profile and segment (1 normalised), side flags and
  /// saved tangents per profile and guide segment, before then after.
  int nbSegments = 0;
  int nbGuideSegments = 0;
  std::vector<unsigned char> keep;
  std::vector<unsigned char> sides;
  std::vector<unsigned char> hasTangent;
  std::vector<QelMathVector> tangents;

  unsigned char* KeepRow(int profile) { return keep.data() + profile * nbSegments; }
  unsigned char Keep(int profile, int segment) const {
    return keep[profile * nbSegments + segment];
  }
  int SideIndex(int profile, int guideSegment, int side) const {
    return 2 * (profile * nbGuideSegments + guideSegment) + side;
  }
};

}  // namespace galvorn
