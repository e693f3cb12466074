/*
 * Settles in place the weight held as the fourth double of each pole.
 */
#include "platform/analysis/search/nurbs_arc.h"

#include "platform/analysis/search/bezier.h"

namespace galvorn::analysis {

bool SettleWeights(double* poles, int count, bool rational) {
  for (int i = 0; i < count; ++i) {
    double& weight = poles[kPoleWidth * i + 3];
    if (!rational) weight = 1;
    // The negated test also refuses a NaN weight.
    if (!(weight > 0)) return false;
  }
  return true;
}

}  // namespace galvorn::analysis
