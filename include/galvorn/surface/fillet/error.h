#pragma once

namespace galvorn {

/// The answers of the fillet utilities and of the fillet discretizer.
struct QelFrFFSError {
  enum Error : int {
    NoError = 0,         ///< done
    ApproxFailed = 2,    ///< a fit gave no curve, no knot vector or no joint approximation
    GeometryFailed = 4,  ///< a required input, border, trace, trim or tessellation is missing
    ApproxTolNotRespected = 12,  ///< a joint approximation is farther from its rows than asked
    Interrupted = 13             ///< the progress bar's interrupt stopped the run
  };
};

}  // namespace galvorn
