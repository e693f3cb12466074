/*
 * Fits several pole rows with one B-spline by treating each section as a single point whose
 * coordinates are those of its poles joined end to end. The constructor brings the data into that
 * layout and sets up the approximation, `Run` solves it, and `GetResult` cuts the solved control
 * points back into one point set per pole. Tangent weights go straight to the approximation. Input
 * refused by the constructor leaves no approximation, and the later calls answer for that case
 * themselves.
 */
#include "galvorn/surface/fillet/section_least_squares.h"

#include <memory>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "surface/fillet/least_squares/bspline_approximation.h"

namespace galvorn {

QelFrFFSBlsMultiForm::QelFrFFSBlsMultiForm(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const QelKnotVector* knots,
    int poleMajor, int emphasisedCount, const int* emphasised, int dimension, int poleCount,
    int sectionCount, const double* data, const double* parameters, int tangentCount,
    const int* tangentIndices, const double* tangents, double smoothing)
    : _Dimension(dimension),
      _PoleCount(poleCount),
      _Configuration(configuration),
      _Factory(factory) {
  // On refused input `_Approximation` stays null: `SetTangentWeights` then does nothing, `Run`
  // answers 1 and `GetResult` answers null.
  if (!knots || !data || !parameters || dimension < 1 || poleCount < 1 || sectionCount < 1) {
    return;
  }
  const int sectionSize = dimension * poleCount;
  const double* sections = data;
  if (poleMajor == 1) {
    // From pole after pole to section after section.
    _Reordered.resize(static_cast<size_t>(sectionSize) * sectionCount);
    for (int j = 0; j < poleCount; ++j) {
      for (int i = 0; i < sectionCount; ++i) {
        for (int k = 0; k < dimension; ++k) {
          // With dimension 3, 2 poles and 4 sections, a section takes 6 values. Pole 1 of section
          // 2 is read from (1 * 4 + 2) * 3 = 18 and written to 2 * 6 + 1 * 3 = 15.
          _Reordered[static_cast<size_t>(i) * sectionSize + j * dimension + k] =
              data[(static_cast<size_t>(j) * sectionCount + i) * dimension + k];
        }
      }
    }
    // The approximation borrows its points, so the reordered copy is kept in a member and must not
    // be resized while the approximation is in use.
    sections = _Reordered.data();
  }
  const QelTolerance& tolerance = factory ? *factory->GetTolerance() : QelGetDefaultTolerance();
  _Approximation = std::make_unique<QelFrFFSBsplineApp>(
      configuration, *knots, emphasisedCount, emphasised, sectionSize, sectionCount, sections,
      parameters, tangentCount, tangentIndices, tangents, smoothing, tolerance.GetZeroRatio());
}

QelFrFFSBlsMultiForm::~QelFrFFSBlsMultiForm() = default;

void QelFrFFSBlsMultiForm::SetTangentWeights(const double* weights) {
  if (_Approximation) _Approximation->SetTangentWeights(weights);
}

int QelFrFFSBlsMultiForm::Run() { return _Approximation ? _Approximation->Solve() : 1; }

QelFrFNurbsMultiForm* QelFrFFSBlsMultiForm::GetResult() const {
  if (!_Approximation || !_Approximation->HasResult()) return nullptr;
  QelKnotVector knots;
  int dimension = 0;
  const std::unique_ptr<double[]> controlPoints(_Approximation->GetResult(knots, dimension));
  // The slicing below strides by `_Dimension` within a control point, so the total must be exactly
  // the joined size.
  if (!controlPoints || dimension != _Dimension * _PoleCount) return nullptr;

  const int count = knots.GetNumberOfControlPoints();
  // In dimension 4 the fourth coordinate is the weight. The first three go into the point as they
  // stand, without division by it.
  const bool rational = _Dimension == 4;
  std::vector<QelMathSetOfPoints> forms(_PoleCount, QelMathSetOfPoints(count));
  std::vector<double> weights(rational ? static_cast<size_t>(_PoleCount) * count : 0);
  for (int j = 0; j < _PoleCount; ++j) {
    for (int i = 0; i < count; ++i) {
      // With dimension 3 and 2 poles, control point 2 of pole 1 starts at 2 * 6 + 3 = 15.
      const double* pole =
          controlPoints.get() + static_cast<size_t>(i) * dimension + j * _Dimension;
      forms[j].SetPoint(
          QelMathPoint(pole[0], _Dimension > 1 ? pole[1] : 0, _Dimension > 2 ? pole[2] : 0), i);
      if (rational) weights[static_cast<size_t>(j) * count + i] = pole[3];
    }
  }
  std::vector<const QelMathSetOfPoints*> formPointers(_PoleCount);
  for (int j = 0; j < _PoleCount; ++j) formPointers[j] = &forms[j];
  return new QelFrFNurbsMultiForm(_Configuration.GetSoftwareConfiguration(), formPointers.data(),
                                  rational ? 1 : 0, knots, _Dimension, _PoleCount,
                                  rational ? weights.data() : nullptr, &QelGetDefaultTolerance());
}

}  // namespace galvorn
