/*
 * Defines the defaulted destructors of the two marching classes out of line.
 */
#include "galvorn/sweep/marching/marching_operator.h"
#include "galvorn/sweep/marching/shape_evaluator.h"

namespace galvorn {

QelMarchingOperator::~QelMarchingOperator() = default;

QelFrFMarchingFunction::~QelFrFMarchingFunction() = default;

}  // namespace galvorn
