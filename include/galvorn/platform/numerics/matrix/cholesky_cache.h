#pragma once

#include <vector>

namespace galvorn {

/// The Cholesky factor that a symmetric matrix keeps of itself between solves.
struct QelMathCholeskyCache {
  bool isCurrent = false;      ///< cleared by every change of the matrix
  std::vector<bool> isFree;    ///< the mask that the factor was made for
  std::vector<double> factor;  ///< laid out like the matrix
};

}  // namespace galvorn
