#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/multiform.h"
#include "surface/blend/geometric_match_cx2.h"

namespace galvorn {

/// The working data of one run of the geometric match.
struct QelGeometricMatchSurfaceCx2::RunState {
  /// The configuration of the planar pass; null below its level.
  QelSoftwareConfiguration* planarConfiguration = nullptr;
  /// The continuity and the diffusion option of the caller, put back at the end.
  int continuity = 0;
  int diffusion = 0;
  /// The marched sections: one form per sample; pole r of every form makes row r.
  std::unique_ptr<QelFrFNurbsMultiForm> sections;
  /// N, the number of samples, and K, the rows fitted.
  int count = 0;
  int rows = 0;
  /// The coupling parameter of each sample.
  std::vector<double> parameters;
  /// The parameter on the border row curve of each sample.
  std::vector<double> boundaryParameters;
  /// The K fitted rows.
  std::unique_ptr<QelFrFNurbsMultiForm> fitted;
  /// The degrees that the restore took off across.
  int removedAcross = 0;
};

}  // namespace galvorn
