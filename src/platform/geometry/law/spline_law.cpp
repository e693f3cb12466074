/*
 * Keeps a function of one variable as points with optional imposed derivatives and evaluates it
 * through one quintic polynomial between each two neighbouring points. The base law owns the
 * parameters, _Conditions the values and imposed derivatives, and the same index in both means the
 * same point. The polynomials are built lazily: GetPiece calls BuildPieces when _Pieces is empty,
 * which asks QelSplineLawDerivatives::Complete for the derivatives that nobody imposed. Each edit
 * therefore calls DropPieces, or later evaluations would use stale polynomials.
 */
#include "galvorn/platform/geometry/spline_law.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/spline/kernels.h"
#include "platform/geometry/law/spline_law_derivatives.h"

namespace galvorn {

using namespace geometry_checks;

namespace {

constexpr int kLeastPoints = 2;

// Runs while the base class is being constructed, so the count and the pointer are checked before
// the copy reads through them and before _Conditions is sized by the count.
std::vector<double> SplineParameters(int count, const double* parameters) {
  QelRequireAtLeast(count, kLeastPoints, "number of points", QelInputErrorClass::kGeometry);
  RequireOperand(parameters, "parameters");
  std::vector<double> result(parameters, parameters + count);
  RequireIncreasing(result, "parameters");
  return result;
}

// Leaves `derivative` as the caller set it when nothing is imposed.
bool ReadImposed(const std::optional<double>& imposed, double& derivative) {
  derivative = imposed.value_or(derivative);
  return imposed.has_value();
}

}  // namespace

QelSplineLaw* QelGeoFactory::CreateSplineLaw(int count, const double* parameters,
                                             const double* values, bool monotone) const {
  return Make<QelSplineLaw>(count, parameters, values, monotone);
}

QelSplineLaw::QelSplineLaw(const QelGeoFactory* factory, int count, const double* parameters,
                           const double* values, bool monotone)
    : QelLaw(factory, SplineParameters(count, parameters)),
      _Conditions(count),
      _Monotone(monotone) {
  RequireFinite({RequireOperand(values, "values"), _Conditions.size()}, "values");
  for (int i = 0; i < count; ++i) _Conditions[i].value = values[i];
}

QelSplineLaw::~QelSplineLaw() = default;

void QelSplineLaw::CheckIndex(int index) const {
  QelRequireBetween(index, 0, GetNumberOfPoints() - 1, "index of the point",
                    QelInputErrorClass::kGeometry);
}

void QelSplineLaw::GetPoint(int index, double& t, double& value) const {
  t = GetParam(index);
  value = _Conditions[index].value;
}

void QelSplineLaw::GetPoints(std::vector<double>& parameters, std::vector<double>& values) const {
  parameters = GetParams();
  values.clear();
  for (const Condition& condition : _Conditions) values.push_back(condition.value);
}

// Only the two ends of the span around t can be nearest, and a tie goes to the lower index. With
// parameters 0, 1, 3 and t = 2.2, the distances 1.2 and 0.8 choose index 2, but 0.8 exceeds the
// noise length, taken as far smaller, so the answer is -1.
int QelSplineLaw::FindPoint(double t) const {
  const std::vector<double>& parameters = GetParams();
  const int span = QelSearchSpan(parameters.data(), GetNumberOfPoints(), t);
  const int nearest = t - parameters[span] <= parameters[span + 1] - t ? span : span + 1;
  return std::abs(t - parameters[nearest]) <= GetTolerance()->GetNoiseLength() ? nearest : -1;
}

void QelSplineLaw::SetFirstDeriv(int index, double derivative) {
  CheckIndex(index);
  RequireFinite({derivative}, "derivative");
  _Conditions[index].firstDeriv = derivative;
  DropPieces();
}

// Shapes only the pieces that meet at this point, since the choice of slopes ignores second
// derivatives. An imposed first derivative also alters the slopes chosen at other points, unless
// the law is monotone.
void QelSplineLaw::SetSecondDeriv(int index, double derivative) {
  CheckIndex(index);
  RequireFinite({derivative}, "derivative");
  _Conditions[index].secondDeriv = derivative;
  DropPieces();
}

bool QelSplineLaw::GetImposedFirstDeriv(int index, double& derivative) const {
  CheckIndex(index);
  return ReadImposed(_Conditions[index].firstDeriv, derivative);
}

bool QelSplineLaw::GetImposedSecondDeriv(int index, double& derivative) const {
  CheckIndex(index);
  return ReadImposed(_Conditions[index].secondDeriv, derivative);
}

int QelSplineLaw::InsertPoint(double t, double value) {
  RequireFinite({t, value}, "point");
  // Refuses a parameter within the noise length of a point, not just an equal one, because secants
  // divide by the span length.
  if (FindPoint(t) >= 0) {
    geometry_checks::RaiseBadValueWithDetail("parameter of an existing point",
                                             "%.17g is the parameter of the point at index %d", t,
                                             FindPoint(t));
  }
  DropPieces();
  std::vector<double>& parameters = EditParams();
  // The first parameter not below t marks the place that keeps the order: 2 goes into 0, 1, 3 at
  // index 2. Both vectors must grow at that same index.
  const auto index = std::lower_bound(parameters.begin(), parameters.end(), t) - parameters.begin();
  parameters.insert(parameters.begin() + index, t);
  _Conditions.insert(_Conditions.begin() + index, Condition{value, {}, {}});
  return static_cast<int>(index);
}

void QelSplineLaw::RemovePoint(int index) {
  CheckIndex(index);
  if (GetNumberOfPoints() <= kLeastPoints) {
    geometry_checks::RaiseBadValueWithDetail("number of points",
                                             "%d, where a point is removed only from more than %d",
                                             GetNumberOfPoints(), kLeastPoints);
  }
  DropPieces();
  std::vector<double>& parameters = EditParams();
  parameters.erase(parameters.begin() + index);
  _Conditions.erase(_Conditions.begin() + index);
}

// Makes the derivatives agree at the two ends; the end values are neither compared nor changed.
void QelSplineLaw::SetPeriodic(bool periodic) {
  _Periodic = periodic;
  DropPieces();
}

void QelSplineLaw::DropPieces() {
  EditParams();  // drops the whole function, which borrows the pieces
  // Being empty is what tells GetPiece to build again.
  _Pieces.clear();
}

void QelSplineLaw::BuildPieces() const {
  const std::vector<double>& t = GetParams();
  const auto d = QelSplineLawDerivatives::Complete(t, _Conditions, _Monotone, _Periodic);
  std::vector<QelMathPolynomX> pieces;
  pieces.reserve(GetNumberOfArcs());
  for (int i = 0; i < GetNumberOfArcs(); ++i) {
    // Neighbouring pieces share the value and both derivatives at their common point, so the law
    // is continuous up to its second derivative.
    pieces.push_back(QelMathQuinticX(_Conditions[i].value, d.first[i], d.second[i],
                                     _Conditions[i + 1].value, d.first[i + 1], d.second[i + 1],
                                     t[i + 1] - t[i]));
  }
  // Assigned last, so that a failure in Complete leaves _Pieces empty and the next call tries
  // again.
  _Pieces = std::move(pieces);
}

const QelMathFunctionX& QelSplineLaw::GetPiece(int index) const {
  if (_Pieces.empty()) BuildPieces();
  return _Pieces[index];
}

void QelSplineLaw::ApplyStretch(const Stretch& stretch) {
  // Each differentiation divides by the parameter factor once more. With a value factor of 6 and a
  // parameter factor of 2, values grow 6 times, slopes 3 times and second derivatives 1.5 times.
  const double slopeFactor = stretch.valueFactor / stretch.factor;
  for (Condition& condition : _Conditions) {
    condition.value *= stretch.valueFactor;
    if (condition.firstDeriv) *condition.firstDeriv *= slopeFactor;
    if (condition.secondDeriv) *condition.secondDeriv *= slopeFactor / stretch.factor;
  }
  DropPieces();
}

QelLaw* QelSplineLaw::CopyDefinition(const QelGeoFactory& factory) const {
  std::vector<double> parameters, values;
  GetPoints(parameters, values);
  QelSplineLaw* copy =
      factory.CreateSplineLaw(GetNumberOfPoints(), parameters.data(), values.data(), _Monotone);
  // The factory method takes no imposed derivatives or periodicity. These assignments drop no
  // pieces, so they must come before the copy is first evaluated.
  copy->_Conditions = _Conditions;
  copy->_Periodic = _Periodic;
  return copy;
}

}  // namespace galvorn
