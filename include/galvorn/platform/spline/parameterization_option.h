#pragma once

namespace galvorn {

/// Whether a result may have another parametrisation than its input. The platform itself never
/// changes knot values in a conversion, so there both values act alike.
enum QelParameterizationOption : int {
  QelKeepParameterization = 0,
  QelAutomaticParameterization = 1,
};

}  // namespace galvorn
