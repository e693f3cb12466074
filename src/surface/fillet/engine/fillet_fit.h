#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/fillet/error.h"

namespace galvorn {

/// The working data of the approximation of one fillet by one multiform along the spine.
struct QelFrFFSFilletFit {
  int first = 0;             ///< run-wide index of the fillet's first section
  int sections = 0;          ///< nbSections
  int poles = 0;             ///< nbCP, the poles of a section
  int dim = 3;               ///< 4 with the weight last for rational fits
  std::vector<double> grid;  ///< pole by pole: (k * sections + s) * dim
  QelKnotVector sectionKnots;
  QelKnotVector spineKnots;
  QelKnotVector fitKnots{3};
  bool g1 = false;  ///< the G1 constraint with the previous fillet holds
  /// The G1 constraint was made, and dropped because the segmentation missed its tolerance.
  bool g1Relaxed = false;
  double m0 = 0, m1 = 0;
  double endTangentScale[8] = {};
  QelFrFFSError::Error errorApprox = QelFrFFSError::NoError;
  double smoothing = 0.001;
  /// The largest angle (radians) by which a border of `form` tilts off its support, as the
  /// refinement of the spine knots for tangency last measured it.
  double tilt = 0;
  /// The largest miss of the curvature across a border asked for G2 or G3 off its support's, in
  /// what may be missed (see `CurvatureMisses`), as the refinement for curvature last measured
  /// it; 0 where it is not measured.
  double curvatureMiss = 0;
  std::unique_ptr<QelFrFNurbsMultiForm> form;
};

}  // namespace galvorn
