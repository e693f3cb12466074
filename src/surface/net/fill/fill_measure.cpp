#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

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
    : _Resolution(data.factory->GetResolution(0)),
      _Surface(surface.ConvertToNurbsSurface(data.factory)) {
  // One search for every point: it builds its index of the surface once.
  const QelMathPoint middle = _Surface->EvalPoint(QelSurParam(0.5, 0.5, _Surface->GetLimits()));
  _Nearest.reset(QelCreateDistanceMin(data.factory, data.configuration, middle, _Surface.Get(),
                                      QelSkillAdvanced));
}

// The search, declared after the surface it reads, goes first.
NetCurveDistances::~NetCurveDistances() = default;

double NetCurveDistances::At(const QelCurve& curve, const QelCrvLimits& limits, double s) const {
  const QelMathPoint point = curve.EvalPoint(QelCrvParam(s, limits));
  _Nearest->SetPoint(point);
  _Nearest->Run();
  if (!_Nearest->HasSolution()) return std::numeric_limits<double>::quiet_NaN();
  return _Surface->EvalPoint(_Nearest->GetSurParam()).DistanceTo(point);
}

double NetCurveDistances::From(const QelFrFCompositeCurve& chain) const {
  // Samples alone pass a narrow miss between them (1.26 resolutions found between samples that
  // all stayed within one): every peak is climbed.
  constexpr int kSamplesPerCurve = 16;
  constexpr int kClimbSteps = 24;
  const double ratio = 0.5 * (std::sqrt(5.0) - 1.0);
  double worst = 0.0;
  std::vector<double> samples(kSamplesPerCurve + 1);
  for (int c = 0; c < chain.GetNumberOfCurves(); ++c) {
    const QelCurve& curve = *chain.GetCurve(c);
    const QelCrvLimits limits = chain.GetCurveLimits(c);
    for (int s = 0; s <= kSamplesPerCurve; ++s) {
      samples[s] = At(curve, limits, double(s) / kSamplesPerCurve);
      // A point that finds no nearest point, or a distance that is no number, is a miss.
      if (!(samples[s] >= 0.0)) return std::numeric_limits<double>::infinity();
      worst = std::max(worst, samples[s]);
    }
    for (int s = 0; s <= kSamplesPerCurve; ++s) {
      const bool peak = (s == 0 || samples[s] >= samples[s - 1]) &&
                        (s == kSamplesPerCurve || samples[s] >= samples[s + 1]);
      if (!peak || samples[s] < _Resolution / 64) continue;
      double a = double(std::max(s - 1, 0)) / kSamplesPerCurve;
      double b = double(std::min(s + 1, kSamplesPerCurve)) / kSamplesPerCurve;
      double x1 = b - ratio * (b - a);
      double x2 = a + ratio * (b - a);
      double f1 = At(curve, limits, x1);
      double f2 = At(curve, limits, x2);
      for (int step = 0; step < kClimbSteps; ++step) {
        if (!(f1 >= 0.0) || !(f2 >= 0.0)) return std::numeric_limits<double>::infinity();
        worst = std::max({worst, f1, f2});
        if (f1 > f2) {
          b = x2, x2 = x1, f2 = f1;
          x1 = b - ratio * (b - a);
          f1 = At(curve, limits, x1);
        } else {
          a = x1, x1 = x2, f1 = f2;
          x2 = a + ratio * (b - a);
          f2 = At(curve, limits, x2);
        }
      }
      if (!(f1 >= 0.0) || !(f2 >= 0.0)) return std::numeric_limits<double>::infinity();
      worst = std::max({worst, f1, f2});
    }
  }
  return worst;
}

}  // namespace galvorn
