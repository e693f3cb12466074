#pragma once

#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "support/geometry_fixture.h"

namespace galvorn {

/// Chains of lines at the newest level, and the point of a coupling's guide at w.
class CouplingTest : public GeometryTest {
 protected:
  /// The segments between the points, in a chain that runs with them.
  QelChainRef Polyline(const std::vector<QelMathPoint>& points) {
    std::vector<QelCurve*> segments;
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
      segments.push_back(factory->CreateLine(points[i], points[i + 1]));
    QelChainRef chain = QelMakeForwardChain(segments, config);
    return chain;
  }

  /// One line stored from `from` to `to` but entered against it: the chain runs from `to`.
  QelChainRef ReversedLine(const QelMathPoint& from, const QelMathPoint& to) {
    QelCurve* line = factory->CreateLine(from, to);
    QelChainRef chain = QelChainRef::Adopt(CreateCompositeCurve(1, &line));
    chain->SetOrientation(0, -1);
    chain->SetSoftwareConfiguration(config);
    return chain;
  }

  static QelMathPoint PointAt(QelFrFCoupling& coupling, double w, int i) {
    QelFrFCCvParam position;
    EXPECT_TRUE(coupling.GetCcvParamOnGuide(w, i, position, nullptr));
    return coupling.GetGuide(i)->EvalPoint(position);
  }

  static QelMathPoint PointOf(QelFrFCoupling& coupling, double w, int i) {
    std::vector<int> curves(coupling.GetNbGuides(), -1);
    std::vector<QelCrvParam> params(coupling.GetNbGuides());
    coupling.GetCrvParamsOnAllGuides(w, curves.data(), params.data());
    return coupling.GetGuide(i)->EvalPoint(QelFrFCCvParam(curves[i], params[i]));
  }

  QelFrFObject Owner() { return QelFrFObject(factory, config); }
};

}  // namespace galvorn
