#include "curve/cleaning/cleaner/newer_cleaner.h"
#include "galvorn/platform/base/report.h"

namespace galvorn {

int QelCCVCleanerV2Cx6::OptimiseLawBounds(int, int, double&, double&, double&,
                                          QelCCVCleanerV2Cx6PFS&, double&, double&, double&,
                                          QelCCVCleanerV2Cx6PFS&,
                                          QelCCVCleanerV2Cx6ConnectionTargets&, double, double,
                                          const QelCrvLimits&, const QelCrvLimits&, double&,
                                          double&, QelMathNurbsMultiForm*&, QelMathNurbsMultiForm*&,
                                          QelMathNurbsMultiForm*&, QelMathNurbsMultiForm*&) {
  QelFatalError("The joint search of the law bounds is not available in this build");
}

}  // namespace galvorn
