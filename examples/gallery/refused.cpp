#include <cstdio>
#include <memory>
#include <string>

#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/stream/configuration.h"
#include "panel.h"

namespace galvorn::gallery {

Panel RefusedInput() {
  Panel panel;
  panel.title = "A refused input";
  const QelGeoFactoryPtr factory(VyrCreateRootContainer());
  QelSoftwareConfiguration* newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());

  // A line a hundredth of the tolerance long: too short to become a curve of its own.
  const QelMathPoint start(0, 0, 0), end(1e-5, 0, 0);
  const QelLine* line = factory->CreateLine(start, end);
  panel.dots = {start, QelMathPoint(1, 0, 0)};
  panel.asked = "fit a line of length 1e-5 within 1e-3";
  try {
    const std::unique_ptr<QelCrvFittingToNurbsCrv> fitting(QelCreateCrvFittingToNurbsCrv(
        factory.get(), newest, line, line->GetLimits(), 1e-3, 0, QelSkillAdvanced));
    fitting->Run();
    panel.size = "a result: not refused";
    panel.deviation = 1;  // a success here is a fault, and the gallery fails
  } catch (const QelError& error) {
    panel.size = "refused";
    panel.caption = std::string("caught ") + error.what();
  }
  return panel;
}

}  // namespace galvorn::gallery
