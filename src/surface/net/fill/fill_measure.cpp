#include <algorithm>
#include <limits>
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/multiform/bipar.h"
#include "surface/net/fill/fill_data.h"
#include "surface/net/fill/fill_steps.h"

namespace galvorn {

NetCurveDistances::NetCurveDistances(const NetFillData& data, const QelFrFNurbsBipar& surface)
    : _Surface(surface.ConvertToNurbsSurface(data.factory)) {
  // One search for every point: it builds its index of the surface once.
  const QelMathPoint middle = _Surface->EvalPoint(QelSurParam(0.5, 0.5, _Surface->GetLimits()));
  _Nearest.reset(QelCreateDistanceMin(data.factory, data.configuration, middle, _Surface.Get(),
                                      QelSkillAdvanced));
}

// The search, declared after the surface it reads, goes first.
NetCurveDistances::~NetCurveDistances() = default;

double NetCurveDistances::From(const QelFrFCompositeCurve& chain) const {
  constexpr int kSamplesPerCurve = 16;
  double worst = 0.0;
  for (int c = 0; c < chain.GetNumberOfCurves(); ++c) {
    const QelCurve* curve = chain.GetCurve(c);
    const QelCrvLimits limits = chain.GetCurveLimits(c);
    for (int s = 0; s <= kSamplesPerCurve; ++s) {
      const QelMathPoint point =
          curve->EvalPoint(QelCrvParam(double(s) / kSamplesPerCurve, limits));
      _Nearest->SetPoint(point);
      _Nearest->Run();
      // A point that finds no nearest point, or a distance that is no number, is a miss.
      if (!_Nearest->HasSolution()) return std::numeric_limits<double>::infinity();
      const double distance = _Surface->EvalPoint(_Nearest->GetSurParam()).DistanceTo(point);
      if (!(distance >= 0.0)) return std::numeric_limits<double>::infinity();
      worst = std::max(worst, distance);
    }
  }
  return worst;
}

}  // namespace galvorn
