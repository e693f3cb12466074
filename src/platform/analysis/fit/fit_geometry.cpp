/*
 * Feeds curves to a fit and turns the fitted spline back into geometry. A source splits its range
 * into smooth spans once, then answers each evaluation from the span that holds the parameter. The
 * jets are flattened into rows of doubles, and the pole helpers pick coordinates out of the
 * spline's rows again.
 */
#include "platform/analysis/fit/fit_geometry.h"

#include <algorithm>

#include "galvorn/platform/geometry/factory.h"

namespace galvorn::analysis {

CurveSource::CurveSource(const CurveEvaluator& curve, const QelMathInterval& range)
    : _Curve(curve), _Spans(curve.Spans(range)) {}

std::vector<double> CurveSource::Breaks() const {
  std::vector<double> breaks;
  // Spans 0 to 1, 1 to 2 and 2 to 5 give the breaks 1 and 2.
  for (std::size_t i = 1; i < _Spans.size(); ++i) breaks.push_back(_Spans[i].low);
  return breaks;
}

CurveJet CurveSource::Eval(double t, int order) const {
  // The last span is left out of the search, so the end of the range falls to it instead of
  // running past the list. A parameter on a joint goes to the span on its right. There must be at
  // least one span.
  const auto span = std::partition_point(_Spans.begin(), _Spans.end() - 1,
                                         [t](const CurveSpan& each) { return each.high <= t; });
  return _Curve.Eval(*span, t, order);
}

void WriteJet(const CurveJet& jet, int order, int dimension, int stride, double* out) {
  // The point alone, which most samples ask for.
  if (order == 0) {
    const double* point = jet.point.Data();
    for (int c = 0; c < dimension; ++c) out[c] = point[c];
    return;
  }
  // Four rows, so `order` may be at most 3.
  const double* rows[] = {jet.point.Data(), jet.d1.Data(), jet.d2.Data(), jet.d3.Data()};
  for (int k = 0; k <= order; ++k) {
    for (int c = 0; c < dimension; ++c) out[k * stride + c] = rows[k][c];
  }
}

std::vector<QelMathPoint> PolesOf(const QelSpline& spline, int first, int dimension) {
  std::vector<QelMathPoint> poles(spline.knots.GetNumberOfControlPoints());
  for (std::size_t i = 0; i < poles.size(); ++i) {
    // With two dimensions the third coordinate keeps its default.
    std::copy_n(spline.Pole(static_cast<int>(i)) + first, dimension, poles[i].Data());
  }
  return poles;
}

QelPNurbs* CreatePNurbsFrom(const QelGeoFactory& factory, const QelSpline& spline, int first,
                            const QelSurface* support) {
  std::vector<double> poles;
  for (int i = 0; i < spline.knots.GetNumberOfControlPoints(); ++i) {
    // With `first` at 3, coordinates 3 and 4 of each pole become its u and v.
    poles.insert(poles.end(), spline.Pole(i) + first, spline.Pole(i) + first + 2);
  }
  return factory.CreatePNurbs(spline.knots, false, poles.data(), nullptr, support);
}

}  // namespace galvorn::analysis
