#pragma once

#include "galvorn/platform/numerics/matrix/dense_matrix.h"

namespace galvorn::matrix {

/// The linear map H that gives the held unknowns of a fit, x = H d, from the constraints C x = d,
/// one in each row of C. The first two hold exactly. The others hold in least squares within the
/// freedom that remains, each scaled to count alike. What is still undetermined is zero.
QelMathMxNMatrix HeldValueMap(const QelMathMxNMatrix& constraints);

}  // namespace galvorn::matrix
