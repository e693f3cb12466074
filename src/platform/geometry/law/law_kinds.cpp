// Constant, linear, function and composite laws.

#include <algorithm>

#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/function/polynomial.h"

namespace galvorn {

using namespace geometry_checks;

namespace {

using Function = std::unique_ptr<QelMathFunctionX>;

/// How far outside an arc, as a part of the domain, a parameter may still ask for that arc.
constexpr double kArcReach = 1e-4;

// Gives the law a function of its own, independent of the caller's. Coefficients are tested for a
// polynomial only; another kind of function is copied without a test of its numbers.
Function CopyFunction(const QelMathFunctionX* function) {
  Function copy(RequireOperand(function, "function")->DeepDuplicate());
  Require(copy != nullptr, "function that cannot be copied",
          "its copy is null, where a law keeps a copy of its function");
  if (const QelMathPolynomX* polynomial = FunctionToPolynom(function)) {
    const std::size_t count = polynomial->GetDegree() + 1;
    RequireFinite({polynomial->GetCoefficients(), count}, "function");
  }
  return copy;
}

/// t -> valueFactor f(slope t + constant). A polynomial stays one, about the origin 0.
Function Substitute(Function f, double constant, double slope, double valueFactor) {
  if (QelMathPolynomX* polynomial = FunctionToPolynom(f.get())) {
    // Shifting by constant - origin turns the powers of (x - origin) into powers of slope t, so
    // the origin becomes 0 and coefficient i only has to be multiplied by valueFactor * slope^i.
    // For x^2 with origin 0, constant 1, slope 2 and valueFactor 3, the shift gives 1, 2, 1 and
    // the loop 3, 12, 12, which is 3 (2t + 1)^2.
    polynomial->FormalShiftVariable(constant - polynomial->GetOrigin());
    polynomial->SetOrigin(0);
    const double* former = polynomial->GetCoefficients();
    std::vector<double> coefficients(former, former + polynomial->GetDegree() + 1);
    double factor = valueFactor;
    for (double& coefficient : coefficients) {
      coefficient *= factor;
      factor *= slope;
    }
    polynomial->SetCoefficients(coefficients.data());
    return f;
  }
  // Both functions are released into the composition, which owns them from then on.
  const auto compose = [](Function outer, Function inner) {
    return Function(QelMathFunctionX::CreateCompositionX(outer.release(), inner.release(),
                                                         QelMathOwnership::Own));
  };
  // The inner step is left out when it would change nothing, as is the outer one below, so
  // repeated calls do not pile up idle compositions.
  if (constant != 0 || slope != 1) {
    f = compose(std::move(f), std::make_unique<QelMathLinearX>(constant, slope));
  }
  if (valueFactor == 1) return f;
  return compose(std::make_unique<QelMathLinearX>(0, valueFactor), std::move(f));
}

// Runs while the base class is being initialised, before the constructor's body, so the count and
// the pointer must be tested here ahead of the read. `count` functions need count + 1 parameters.
std::vector<double> CompositeParameters(int count, const double* parameters) {
  QelRequireAtLeast(count, 1, "number of functions", QelInputErrorClass::kGeometry);
  RequireOperand(parameters, "parameters");
  return {parameters, parameters + count + 1};
}

}  // namespace

// ---- Constant and linear laws ----

QelConstantLaw* QelGeoFactory::CreateConstantLaw(double start, double end, double value) const {
  return Make<QelConstantLaw>(start, end, value);
}

QelLinearLaw* QelGeoFactory::CreateLinearLaw(double start, double startValue, double end,
                                             double endValue) const {
  return Make<QelLinearLaw>(start, startValue, end, endValue);
}

QelStraightLaw::QelStraightLaw(const QelGeoFactory* factory, double start, double startValue,
                               double end, double endValue)
    : QelLaw(factory, {start, end}), _StartValue(startValue), _EndValue(endValue) {
  RequireFinite({startValue, endValue}, "value");
  BuildFunctions();
}

QelStraightLaw::~QelStraightLaw() = default;

// Writes the same line twice: _Piece counts from the start of the arc, _Line takes t itself. From
// 2 at t = 1 to 6 at t = 3 the slope is 2, _Piece is 2 + 2u and _Line is 0 + 2t. A domain without
// length gets slope 0, which avoids a division by zero and leaves the start value.
void QelStraightLaw::BuildFunctions() {
  const double length = GetParam(1) - GetParam(0);
  const double slope = length > 0 ? (_EndValue - _StartValue) / length : 0;
  _Piece = std::make_unique<QelMathLinearX>(_StartValue, slope);
  _Line = std::make_unique<QelMathLinearX>(_StartValue - slope * GetParam(0), slope);
}

// The parameters have already moved, so only the end values are scaled here; the slope follows
// from both when the functions are rebuilt.
void QelStraightLaw::ApplyStretch(const Stretch& stretch) {
  _StartValue *= stretch.valueFactor;
  _EndValue *= stretch.valueFactor;
  BuildFunctions();
}

QelConstantLaw::QelConstantLaw(const QelGeoFactory* factory, double start, double end, double value)
    : QelStraightLaw(factory, start, value, end, value) {}

QelLaw* QelConstantLaw::CopyDefinition(const QelGeoFactory& factory) const {
  return factory.CreateConstantLaw(GetParam(0), GetParam(1), GetValue());
}

QelLinearLaw::QelLinearLaw(const QelGeoFactory* factory, double start, double startValue,
                           double end, double endValue)
    : QelStraightLaw(factory, start, startValue, end, endValue) {
  // The constant law skips this test and so accepts a domain without length, where its two equal
  // end values cannot disagree.
  RequireIncreasing(GetParams(), "parameters");
}

QelLaw* QelLinearLaw::CopyDefinition(const QelGeoFactory& factory) const {
  return factory.CreateLinearLaw(GetParam(0), GetStartValue(), GetParam(1), GetEndValue());
}

// ---- One function ----

QelFunctionLaw* QelGeoFactory::CreateFunctionLaw(const QelMathFunctionX* function, double start,
                                                 double end) const {
  return Make<QelFunctionLaw>(function, start, end);
}

// `function` is a function of t. _Whole keeps it so, while _Piece is a second copy shifted by
// `start`, to be read from the start of the arc.
QelFunctionLaw::QelFunctionLaw(const QelGeoFactory* factory, const QelMathFunctionX* function,
                               double start, double end)
    : QelLaw(factory, {start, end}),
      _Whole(CopyFunction(function)),
      _Piece(Substitute(CopyFunction(function), start, 1, 1)) {
  RequireIncreasing(GetParams(), "parameters");
}

QelFunctionLaw::~QelFunctionLaw() = default;

// The new function at t must give the old one at (t - shift) / factor, times the value factor.
// With factor 2 and shift 1, the new t = 5 reads the old t = 2. _Piece is then derived again from
// the new _Whole, using the start that MoveParams has already stored.
void QelFunctionLaw::ApplyStretch(const Stretch& stretch) {
  _Whole = Substitute(std::move(_Whole), -stretch.shift / stretch.factor, 1 / stretch.factor,
                      stretch.valueFactor);
  _Piece = Substitute(CopyFunction(_Whole.get()), GetParam(0), 1, 1);
}

// Passes _Whole and not _Piece, because the constructor expects a function of t and would shift
// _Piece a second time.
QelLaw* QelFunctionLaw::CopyDefinition(const QelGeoFactory& factory) const {
  return factory.CreateFunctionLaw(_Whole.get(), GetParam(0), GetParam(1));
}

// ---- One function per arc ----

QelCompositeLaw* QelGeoFactory::CreateCompositeLaw(int count, const double* parameters,
                                                   const QelMathFunctionX* const* functions) const {
  return Make<QelCompositeLaw>(count, parameters, functions);
}

QelCompositeLaw::QelCompositeLaw(const QelGeoFactory* factory, int count, const double* parameters,
                                 const QelMathFunctionX* const* functions)
    : QelLaw(factory, CompositeParameters(count, parameters)) {
  RequireOperand(functions, "functions");
  // Unlike the function of a function law, each of these counts its variable from the start of its
  // own arc.
  for (int i = 0; i < count; ++i) _Pieces.push_back(CopyFunction(functions[i]));
}

QelCompositeLaw::~QelCompositeLaw() = default;

int QelCompositeLaw::FindPiece(double t, int arc) const {
  const std::vector<double>& breaks = GetParams();
  const double reach = kArcReach * (breaks.back() - breaks.front());
  const bool obeyed = arc >= 1 && arc <= GetNumberOfArcs() && t >= breaks[arc - 1] - reach &&
                      t <= breaks[arc] + reach;
  return obeyed ? arc - 1 : QelLaw::FindPiece(t, arc);
}

// The pieces count from their own arc's start, so the shift of the domain does not touch them and
// only the factor enters.
void QelCompositeLaw::ApplyStretch(const Stretch& stretch) {
  for (Function& piece : _Pieces) {
    piece = Substitute(std::move(piece), 0, 1 / stretch.factor, stretch.valueFactor);
  }
}

QelLaw* QelCompositeLaw::CopyDefinition(const QelGeoFactory& factory) const {
  // These pointers are only borrowed; the new law copies the functions behind them.
  std::vector<const QelMathFunctionX*> functions;
  for (const Function& piece : _Pieces) functions.push_back(piece.get());
  return factory.CreateCompositeLaw(GetNumberOfArcs(), GetParams().data(), functions.data());
}

}  // namespace galvorn
