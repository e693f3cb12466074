// Quintic Hermite surfaces through the forms of a multiform.

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/spline/interpolation.h"

namespace galvorn {
namespace {

// The modes double as the number of values per pole, three coordinates with or without a weight,
// and serve below as factors in widths and offsets.
constexpr int kCartesianMode = 3;
constexpr int kWeightedMode = 4;

/// The data of one interpolation, read and checked: one row per form.
struct QuinticData {
  std::vector<double> parameters;
  std::vector<double> values;  // `width` doubles per form
  // Both derivative pointers borrow from the sets of the caller, which must outlive this data; the
  // parameters and values are copied.
  const double* first = nullptr;
  const double* second = nullptr;
  int width = 0;
};

// A null set does not fit, which lets the caller test presence and size in one call.
bool Fits(const QelMathSetOfPointsND* set, int count, int dimension) {
  return set && set->GetNumberOfPoints() == count && set->GetDimension() == dimension;
}

/// Null when the sizes, the mode or the parameters do not fit.
std::optional<QuinticData> ReadQuinticData(const QelMathNurbsMultiForm& multiform,
                                           const QelMathSetOfPointsND* parameters,
                                           const QelMathSetOfPointsND* first,
                                           const QelMathSetOfPointsND* second, int mode) {
  // The mode is checked before it is used as a factor in the expected dimensions.
  if (multiform.IsEmpty() || (mode != kCartesianMode && mode != kWeightedMode)) return {};
  const int forms = multiform.GetNumberOfForms();
  const int poles = multiform.GetNumberOfCPsByForm();
  // Points of the parameters may have more than one coordinate, of which the first is read.
  // Derivatives must match exactly: with 5 poles, mode 3 needs 15 values per form and mode 4 needs
  // 20.
  if (!parameters || parameters->GetNumberOfPoints() != forms || parameters->GetDimension() < 1 ||
      !Fits(first, forms, mode * poles) || !Fits(second, forms, mode * poles))
    return {};

  QuinticData data{{}, {}, first->GetCoords(), second->GetCoords(), mode * poles};
  data.values.reserve(static_cast<std::size_t>(forms) * data.width);
  // Forms and poles count from 1, the points of a set from 0.
  for (int form = 1; form <= forms; ++form) {
    data.parameters.push_back(parameters->GetPoint(form - 1)[0]);
    for (int pole = 1; pole <= poles; ++pole) {
      const QelMathPoint& point = multiform.GetOneControlPoint(pole, form);
      data.values.insert(data.values.end(), point.Data(), point.Data() + 3);
      if (mode == kWeightedMode) data.values.push_back(multiform.GetOneWeight(pole, form));
    }
  }
  return data;
}

/// The bipar of the Hermite spline, with U across the forms. Mode 4 divides the homogeneous
/// poles; mode 3 takes the weights of form 1 for every row. Null for a weight that is not positive.
std::unique_ptr<QelFrFNurbsBipar> BiparOf(const QelSpline& spline,
                                          const QelMathNurbsMultiForm& multiform, int mode) {
  const int poles = multiform.GetNumberOfCPsByForm();
  // Counted from the spline, not from the forms: a form fixes a position and two derivatives, so
  // two forms already set six conditions, the six poles of one quintic arc.
  const int rows = spline.PoleCount();
  std::vector<QelMathPoint> points(static_cast<std::size_t>(rows) * poles);
  std::vector<double> weights(points.size());
  for (int row = 0; row < rows; ++row) {
    for (int pole = 0; pole < poles; ++pole) {
      // Poles of a row lie side by side, mode values apart: in mode 4 the pole of index 2 starts
      // at offset 8.
      const double* value = spline.Pole(row) + mode * pole;
      // One row follows another along V: with 5 poles to a row, row 2 and pole 3 give index 13.
      const std::size_t index = static_cast<std::size_t>(row) * poles + pole;
      const double weight = mode == kWeightedMode ? value[3] : multiform.GetOneWeight(pole + 1, 1);
      // The negated test also catches NaN, and it precedes the division. Even with positive
      // weights on the forms, a spline between them can dip to zero or below.
      if (!(weight > 0.0)) return nullptr;
      points[index] = QelMathPoint(value);
      if (mode == kWeightedMode) points[index] /= weight;
      weights[index] = weight;
    }
  }
  // The comparison with 1 is exact. When no weight differs, the bipar is built as non-rational and
  // gets a null weight array.
  const bool rational =
      std::any_of(weights.begin(), weights.end(), [](double w) { return w != 1.0; });
  // U takes the knots of the spline across the forms, V those of the multiform.
  return std::make_unique<QelFrFNurbsBipar>(multiform.GetSoftwareConfiguration(), points.data(),
                                            rational, spline.knots, *multiform.GetKnotVector(),
                                            rows, poles, rational ? weights.data() : nullptr,
                                            multiform.GetTolerance());
}

}  // namespace

// Checks the input, solves the spline across the forms and turns its poles into a bipar.
// Unsuitable input yields null; otherwise the caller owns the result.
QelFrFNurbsBipar* NurbsUtil_QuinticInterpolToBipar(const QelMathNurbsMultiForm* multiform,
                                                   const QelMathSetOfPointsND* parameters,
                                                   const QelMathSetOfPointsND* firstDerivatives,
                                                   const QelMathSetOfPointsND* secondDerivatives,
                                                   int mode, int direction,
                                                   const void* /*unused*/) {
  if (!multiform || (direction != kAlongU && direction != kAlongV)) return nullptr;
  const std::optional<QuinticData> data =
      ReadQuinticData(*multiform, parameters, firstDerivatives, secondDerivatives, mode);
  if (!data) return nullptr;
  std::optional<QelSpline> spline;
  // Errors of this one type become null; others pass through to the caller.
  try {
    spline = QelHermiteSpline(data->parameters, data->width, data->values.data(), data->first,
                              data->second, multiform->GetTolerance());
  } catch (const QelMathInputError&) {
    return nullptr;  // parameters that decrease or do not differ, values that are not finite
  }
  std::unique_ptr<QelFrFNurbsBipar> bipar = BiparOf(*spline, *multiform, mode);
  // The bipar is built with U across the forms, so asking for V across them takes an exchange.
  if (bipar && direction == kAlongV) bipar->ExchangeUV();
  return bipar.release();
}

QelNurbsSurface* QelMathNurbsMultiForm::QuinticInterpolToNurbsSurface(
    const QelGeoFactory* factory, const QelMathSetOfPointsND* parameters,
    const QelMathSetOfPointsND* firstDerivatives, const QelMathSetOfPointsND* secondDerivatives,
    QelNurbsSurface* existing, int mode, const void* unused) const {
  // A factory is required even when an existing surface is to be filled, although it is then not
  // used.
  if (!factory) return nullptr;
  // The intermediate bipar is freed on each way out, as it serves only to fill the surface.
  const std::unique_ptr<QelFrFNurbsBipar> bipar(NurbsUtil_QuinticInterpolToBipar(
      this, parameters, firstDerivatives, secondDerivatives, mode, kAlongU, unused));
  if (!bipar) return nullptr;
  if (!existing) return bipar->ConvertToNurbsSurface(factory);
  // Writes into the surface of the caller and returns that same pointer, so no new surface is
  // created. A refused interpolation has returned before this, leaving it unchanged.
  bipar->SetGlobalNurbsSurface(existing);
  return existing;
}

}  // namespace galvorn
