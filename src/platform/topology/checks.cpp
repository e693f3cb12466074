/*
 * Keeps the throw out of line, so that the inline checks of the header only need a call.
 */
#include "platform/topology/checks.h"

#include "galvorn/platform/base/error.h"

namespace galvorn::topology_checks {

void Refuse(const char* what) {
  QelTopOpInError error("TopOpInInvalidTopology", "QelTopologicalOperators");
  error.SetParameters(what);
  throw error;
}

}  // namespace galvorn::topology_checks
