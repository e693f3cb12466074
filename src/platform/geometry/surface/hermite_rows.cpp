/*
 * Checks sampled rows that come with their first two derivatives, joins them into one spline and
 * evaluates it at a parameter. Several curves can lie side by side in a row, so one search for the
 * arc serves them together. QelAppendCoordinates picks columns out of point sets for callers that
 * assemble such rows.
 */
#include "platform/geometry/surface/hermite_rows.h"

#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/spline/interpolation.h"
#include "platform/geometry/surface/parameter_range.h"

namespace galvorn {

using namespace geometry_checks;

namespace {

QelSpline HermiteSpline(const std::vector<double>& parameters, int width,
                        const std::vector<double>* data) {
  QelRequireAtLeast(parameters.size(), 2, "number of samples", QelInputErrorClass::kGeometry);
  RequireIncreasing(parameters, "parameters");
  QelRequireBetween(width, 1, QelHermiteRows::kMaxWidth, "width", QelInputErrorClass::kGeometry);
  for (int order = 0; order < 3; ++order) {
    if (data[order].size() != parameters.size() * width) {
      RaiseBadValueWithDetail("number of values", "%zu of order %d is not %zu, %d a sample",
                              data[order].size(), order, parameters.size() * width, width);
    }
    RequireFinite(data[order], "values");
  }
  return QelHermiteSpline(parameters, width, data[0].data(), data[1].data(), data[2].data());
}

}  // namespace

// The spline is built from the members, since the arguments have been moved from by then;
// _Parameters and _Data must therefore stay declared before _Spline.
QelHermiteRows::QelHermiteRows(std::vector<double> parameters, int width,
                               std::vector<double> values, std::vector<double> first,
                               std::vector<double> second)
    : _Parameters(std::move(parameters)),
      _Data{std::move(values), std::move(first), std::move(second)},
      _Spline(HermiteSpline(_Parameters, width, _Data)) {}

void QelHermiteRows::Eval(double u, int hint, int order, double* out) const {
  // Locate counts arcs from 0 and QelEvalSpline from 1, hence the added one.
  const surface_range::ArcPlace place = surface_range::Locate(_Spline.knots, u, hint);
  QelEvalSpline(_Spline, place.index + 1, place.local, order, out);
}

void QelAppendCoordinates(const QelMathSetOfPointsND& set, int count, int first, int width,
                          std::vector<double>& out) {
  if (set.GetNumberOfPoints() != count) {
    RaiseBadValueWithDetail("number of samples", "%d is not %d, the parameters",
                            set.GetNumberOfPoints(), count);
  }
  // For samples of dimension 6 and a width of 3, `first` may be 0 to 3: 3 + 3 just fits, 4 + 3
  // does not.
  if (first < 0 || first + width > set.GetDimension()) {
    RaiseBadValueWithDetail("coordinates", "%d from %d leave the %d of a sample", width, first,
                            set.GetDimension());
  }
  for (int i = 0; i < count; ++i) {
    const double* point = set.GetPoint(i);
    out.insert(out.end(), point + first, point + first + width);
  }
}

}  // namespace galvorn
