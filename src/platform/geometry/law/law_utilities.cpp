// Scale options, splits and joins of laws, laws made of pieces, closed splines and S-type laws.

#include <cmath>
#include <memory>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/spline_law.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/function/piecewise.h"
#include "galvorn/platform/numerics/function/polynomial.h"

namespace galvorn {

using namespace geometry_checks;

namespace {

using Function = std::unique_ptr<QelMathFunctionX>;

/// x -> f(x + shift). A polynomial stays one.
Function Shifted(const QelMathFunctionX& f, double shift) {
  // The duplicate is what gets changed, so the law that `f` belongs to keeps its function.
  Function copy(f.DeepDuplicate());
  Require(copy != nullptr, "function that cannot be copied",
          "its copy is null, where a law keeps a copy of its function");
  if (shift == 0) return copy;
  // The origin stays where it is: shifting the formal variable by `shift` already gives f(x +
  // shift) about the same origin.
  if (QelMathPolynomX* polynomial = FunctionToPolynom(copy.get())) {
    polynomial->FormalShiftVariable(shift);
    return copy;
  }
  return Function(QelMathFunctionX::CreateCompositionX(copy.release(), new QelMathLinearX(shift, 1),
                                                       QelMathOwnership::Own));
}

/// The composite law of these pieces; it copies them.
QelCompositeLaw* Composite(const QelGeoFactory& factory, const std::vector<double>& breaks,
                           const std::vector<Function>& pieces) {
  // There must be one break more than there are pieces. The pointers are borrowed for the call,
  // and `pieces` still owns the functions afterwards.
  std::vector<const QelMathFunctionX*> functions;
  for (const Function& piece : pieces) functions.push_back(piece.get());
  return factory.CreateCompositeLaw(static_cast<int>(pieces.size()), breaks.data(),
                                    functions.data());
}

/// The points of a law: those of a spline law, otherwise its breaks with their values.
void PointsOf(const QelLaw& law, std::vector<double>& parameters, std::vector<double>& values) {
  // A law without points of its own leaves both lists empty, which is the signal to fall back on
  // its breaks. At a break where the law jumps, the list holds the value of the one arc that Eval
  // picks.
  law.GetPoints(parameters, values);
  if (!parameters.empty()) return;
  parameters = law.GetParams();
  for (const double t : parameters) values.push_back(law.Eval(t));
}

/// A spline law that takes the values of `law` on [start, end]: the points of `law` strictly
/// inside and the two ends, each with the value and the two derivatives of `law`. The parameters
/// are moved by `newStart` - `start`, and the ends go exactly to `newStart` and `newEnd`.
QelSplineLaw* SplinePart(const QelGeoFactory& factory, const QelLaw& law, double start, double end,
                         double newStart, double newEnd) {
  std::vector<double> points, unused;
  PointsOf(law, points, unused);
  // With points 0, 1, 2, 3 and the part [0.5, 2.5], the source is 0.5, 1, 2, 2.5; a new start of
  // 10 moves it to 10, 10.5, 11.5, 12. Comparing strictly keeps a point that coincides with an end
  // from entering twice.
  std::vector<double> source{start};
  for (const double t : points) {
    if (t > start && t < end) source.push_back(t);
  }
  source.push_back(end);

  const double shift = newStart - start;
  std::vector<double> parameters, values;
  for (const double t : source) {
    parameters.push_back(t + shift);
    values.push_back(law.Eval(t));
  }
  // Adding the shift may round, so the ends are overwritten with the exact values; neighbouring
  // parts then share the same number.
  parameters.front() = newStart;
  parameters.back() = newEnd;
  const QelSplineLaw* spline = QelCast<QelSplineLaw>(&law);
  QelTemporary<QelSplineLaw> part(
      factory.CreateSplineLaw(static_cast<int>(parameters.size()), parameters.data(), values.data(),
                              spline != nullptr && spline->IsMonotone()));
  // Values alone would let the new spline settle its own slopes, which differ from the source near
  // a cut. The derivatives are therefore imposed at each point, read at the source parameter and
  // not at the moved one.
  for (int i = 0; i < static_cast<int>(source.size()); ++i) {
    part->SetFirstDeriv(i, law.EvalFirstDeriv(source[i]));
    part->SetSecondDeriv(i, law.EvalSecondDeriv(source[i]));
  }
  return part.Release();
}

/// The arcs of a composite law between `start` and `end`, each taken from its new start.
QelCompositeLaw* CompositePart(const QelGeoFactory& factory, const QelLaw& law, double start,
                               double end) {
  // Clips each arc to [start, end]. With breaks 0, 2, 5 and the part [1, 4], the first arc gives
  // [1, 2] with its function shifted by 1, and the second gives [2, 4] unshifted, so the new
  // breaks are 1, 2, 4.
  const std::vector<double>& breaks = law.GetParams();
  std::vector<double> newBreaks{start};
  std::vector<Function> pieces;
  for (int arc = 1; arc <= law.GetNumberOfArcs(); ++arc) {
    const double low = std::max(breaks[arc - 1], start);
    const double high = std::min(breaks[arc], end);
    // An arc without length is kept when it lies strictly inside the part, and dropped when it
    // sits on one of the ends.
    const bool inside =
        low < high || (breaks[arc - 1] == breaks[arc] && breaks[arc] > start && breaks[arc] < end);
    if (!inside) continue;
    pieces.push_back(Shifted(*law.GetArcFunction(arc), low - breaks[arc - 1]));
    newBreaks.push_back(high);
  }
  newBreaks.back() = end;
  return Composite(factory, newBreaks, pieces);
}

/// The part of a law on [start, end], of its own kind.
QelLaw* PartOf(const QelGeoFactory& factory, const QelLaw& law, double start, double end) {
  if (const auto* constant = QelCast<QelConstantLaw>(&law)) {
    return factory.CreateConstantLaw(start, end, constant->GetValue());
  }
  // A line is fixed by its two end values, so evaluating it at the new ends is enough.
  if (QelCast<QelLinearLaw>(&law) != nullptr) {
    return factory.CreateLinearLaw(start, law.Eval(start), end, law.Eval(end));
  }
  if (QelCast<QelSplineLaw>(&law) != nullptr) {
    return SplinePart(factory, law, start, end, start, end);
  }
  // CreateFunctionLaw copies the function, so the two halves of a split do not depend on each
  // other or on the source law.
  if (QelCast<QelFunctionLaw>(&law) != nullptr) {
    return factory.CreateFunctionLaw(law.GetFunction(), start, end);
  }
  if (QelCast<QelCompositeLaw>(&law) != nullptr) return CompositePart(factory, law, start, end);
  geometry_checks::RaiseBadValueWithDetail(
      "kind of law", "a %s, where a constant, linear, spline, function or composite law is needed",
      law.IsA());
}

/// The break of the law nearest to t, when it is within the tolerance; otherwise t.
double SnapToBreak(const QelLaw& law, double t, double tolerance) {
  // The distance shrinks with each break accepted, so the nearest one wins and, at equal distance,
  // the later one. With breaks 0, 1, 3 and tolerance 0.001, t = 1.0005 becomes 1.
  double nearest = t, distance = tolerance;
  for (const double p : law.GetParams()) {
    if (std::abs(p - t) > distance) continue;
    nearest = p;
    distance = std::abs(p - t);
  }
  return nearest;
}

/// The parameters of `law` strictly inside its domain, each once, with their values.
void InnerPoints(const QelLaw& law, std::vector<double>& parameters, std::vector<double>& values) {
  // Appends to the lists, so the caller passes them empty. Where the law lists a parameter twice,
  // the first value is kept. Comparing with the ends also drops inner entries that repeat an end.
  std::vector<double> allParameters, allValues;
  PointsOf(law, allParameters, allValues);
  for (std::size_t i = 1; i + 1 < allParameters.size(); ++i) {
    const double t = allParameters[i];
    const bool repeated = !parameters.empty() && parameters.back() == t;
    if (t <= allParameters.front() || t >= allParameters.back() || repeated) continue;
    parameters.push_back(t);
    values.push_back(allValues[i]);
  }
}

/// The coefficients, rising, of the h on [0, 1] with h(0) = 0, h(1) = 1 and derivatives 1 to a
/// vanishing at 0, 1 to b at 1: h is the integral of x^a (1 - x)^b, divided by its whole.
std::vector<double> STypeCoefficients(int a, int b) {
  // Expands (1 - x)^b by the binomial theorem and integrates term by term, so power a + k + 1 gets
  // (-1)^k C(b, k) / (a + k + 1). The sum of the terms is the integral at 1, and dividing by it
  // makes h(1) = 1. For a = b = 1 the terms are 1/2 and -1/3, their sum is 1/6, and h is 3x^2 -
  // 2x^3.
  std::vector<double> coefficients(a + b + 2, 0.0);
  double binomial = 1, total = 0;
  for (int k = 0; k <= b; ++k) {
    const double term = (k % 2 == 0 ? binomial : -binomial) / (a + k + 1);
    coefficients[a + k + 1] = term;
    total += term;
    // Goes from C(b, k) to C(b, k + 1), so no factorials are needed.
    binomial = binomial * (b - k) / (k + 1);
  }
  for (double& coefficient : coefficients) coefficient /= total;
  return coefficients;
}

}  // namespace

// The methods that create laws get their factory here and so refuse to work without one; reading
// and setting scale options does without it.
const QelGeoFactory& QelLawUtilities::Factory() const {
  return *RequireOperand(_Factory, "factory");
}

// Only records the powers. The law's values and parameters change when a scale is applied later.
void QelLawUtilities::SetScaleOption(QelLaw* law, int valuePower, int parameterPower,
                                     int flag) const {
  RequireOperand(law, "law")->SetScaleOption({valuePower, parameterPower, flag});
}

// The result tells whether the option differs from a default one; the three numbers are filled in
// either way.
bool QelLawUtilities::GetScaleOption(const QelLaw* law, int& valuePower, int& parameterPower,
                                     int& flag) const {
  const QelLawScaleOption& option = RequireOperand(law, "law")->GetScaleOption();
  valuePower = option.valuePower;
  parameterPower = option.parameterPower;
  flag = option.flag;
  return option != QelLawScaleOption{};
}

// Returns a new array of two laws, which the caller must free with delete[]. The array itself
// comes back even when t is not more than the tolerance inside the domain, and then both entries
// are null. The source law is left unchanged.
QelLaw** QelLawUtilities::SplitALaw(double t, const QelLaw* law, double tolerance) const {
  RequireOperand(law, "law");
  const QelGeoFactory& factory = Factory();
  std::unique_ptr<QelLaw*[]> halves(new QelLaw* [2] { nullptr, nullptr });
  double start = 0, end = 0;
  law->GetDomain(start, end);
  if (!(t > start + tolerance && t < end - tolerance)) return halves.release();

  // Cutting on a close break avoids an arc shorter than the tolerance. With a tolerance of at
  // least 0, the test above keeps the ends of the domain out of reach, so both halves have length.
  const double cut = SnapToBreak(*law, t, tolerance);
  QelTemporary<QelLaw> low(PartOf(factory, *law, start, cut));
  QelTemporary<QelLaw> high(PartOf(factory, *law, cut, end));
  // The parts are built from their definition alone, so the scale option has to be carried over by
  // hand.
  low->SetScaleOption(law->GetScaleOption());
  high->SetScaleOption(law->GetScaleOption());
  // Released only once both halves are complete, so a failure while making the second does not
  // leave the first without an owner.
  halves[0] = low.Release();
  halves[1] = high.Release();
  return halves.release();
}

// Turns each law into one arc, however many arcs it has itself. Laws on [0, 1] and [1, 3] give the
// breaks 0, 1, 3, and the second function f becomes f(x + 1), since a piece of a composite law
// counts from the start of its arc.
QelCompositeLaw* QelLawUtilities::ConvertToCompositeLaw(int count,
                                                        const QelLaw* const* laws) const {
  const QelGeoFactory& factory = Factory();
  QelRequireAtLeast(count, 1, "number of laws", QelInputErrorClass::kGeometry);
  RequireOperand(laws, "laws");
  const double epsilon = factory.GetTolerance()->GetNoiseLength();
  std::vector<double> breaks;
  std::vector<Function> pieces;
  for (int k = 0; k < count; ++k) {
    double start = 0, end = 0;
    RequireOperand(laws[k], "law")->GetDomain(start, end);
    if (k == 0) breaks.push_back(start);
    // Neighbouring ends may differ by up to epsilon. The break kept is the end of the law before,
    // while the function is still shifted by its own start, so the piece begins with the law's
    // true start value. Written as a negation, the test also refuses a distance that is not a
    // number.
    if (!(std::abs(start - breaks.back()) <= epsilon)) {
      geometry_checks::RaiseBadValueWithDetail(
          "domains that do not abut",
          "law %d starts at %.17g, %g from the end %.17g of the one "
          "before, above %g",
          k + 1, start, std::abs(start - breaks.back()), breaks.back(), epsilon);
    }
    pieces.push_back(Shifted(*laws[k]->GetFunction(), start));
    // A very short law starting a little early could end before the last break; taking the larger
    // of the two keeps the breaks from decreasing.
    breaks.push_back(std::max(end, breaks.back()));
  }
  return Composite(factory, breaks, pieces);
}

// In mode 0 there is one value per parameter and neighbouring arcs share it, so the law is
// continuous. In mode -1 there are two values per arc and the law may jump: three parameters take
// four values, the first arc running from values[0] to values[1] and the second from values[2] to
// values[3].
QelCompositeLaw* QelLawUtilities::CreatePiecewiseLinearLaw(int count, const double* parameters,
                                                           const double* values, int mode) const {
  const QelGeoFactory& factory = Factory();
  QelRequireAtLeast(count, 2, "number of parameters", QelInputErrorClass::kGeometry);
  if (mode != 0 && mode != -1) RaiseBadValueWithDetail("mode", "%d is not 0 or -1", mode);
  RequireOperand(parameters, "parameters");
  RequireOperand(values, "values");
  const int arcs = count - 1;
  RequireFinite({values, static_cast<std::size_t>(mode == 0 ? count : 2 * arcs)}, "values");
  std::vector<Function> pieces;
  for (int k = 0; k < arcs; ++k) {
    const double startValue = mode == 0 ? values[k] : values[2 * k];
    const double endValue = mode == 0 ? values[k + 1] : values[2 * k + 1];
    const double length = parameters[k + 1] - parameters[k];
    // An arc without length keeps its start value. A decreasing pair also gets slope 0 here, but
    // the constructor of the law refuses it afterwards.
    const double slope = length > 0 ? (endValue - startValue) / length : 0;
    pieces.push_back(std::make_unique<QelMathLinearX>(startValue, slope));
  }
  return Composite(factory, {parameters, parameters + count}, pieces);
}

QelCompositeLaw* QelLawUtilities::CreatePiecewiseConstantLaw(int count, const double* parameters,
                                                             const double* values) const {
  const QelGeoFactory& factory = Factory();
  QelRequireAtLeast(count, 2, "number of parameters", QelInputErrorClass::kGeometry);
  RequireOperand(parameters, "parameters");
  // One value for each arc, so one fewer than there are parameters.
  RequireFinite({RequireOperand(values, "values"), static_cast<std::size_t>(count - 1)}, "values");
  std::vector<Function> pieces;
  for (int k = 0; k + 1 < count; ++k)
    pieces.push_back(std::make_unique<QelMathLinearX>(values[k], 0));
  return Composite(factory, {parameters, parameters + count}, pieces);
}

// Makes a spline through the inner points of the law whose two ends meet in value and in both
// derivatives. The law's own values at the ends are used only when it has no inner points, and
// then as their mean.
QelSplineLaw* QelLawUtilities::CreateClosedSplineLaw(const QelLaw* law, int option) const {
  RequireOperand(law, "law");
  const QelGeoFactory& factory = Factory();
  if (option != 1) RaiseBadValueWithDetail("option", "%d is not 1", option);
  double start = 0, end = 0;
  law->GetDomain(start, end);
  const double period = end - start;
  QelRequireAbove(period, 0, "domain", QelInputErrorClass::kGeometry);

  std::vector<double> parameters, values;
  InnerPoints(*law, parameters, values);
  if (parameters.empty()) {
    const double mean = 0.5 * (law->Eval(start) + law->Eval(end));
    const double ends[] = {start, end}, means[] = {mean, mean};
    return factory.CreateSplineLaw(2, ends, means);
  }

  // One period from the first inner point, on which the cyclic spline is solved.
  parameters.push_back(parameters.front() + period);
  // On the domain [0, 4] with inner points 1, 2, 3, the cyclic spline gets 1, 2, 3, 5, and its
  // value at 5 repeats the one at 1. The seam at 4 thus lies inside the period and is shaped by
  // the points on both sides.
  values.push_back(values.front());
  QelTemporary<QelSplineLaw> cyclic(factory.CreateSplineLaw(static_cast<int>(parameters.size()),
                                                            parameters.data(), values.data()));
  cyclic->SetPeriodic(true);

  // The same spline on the domain: its ends are one point, which the turn reaches at `end`.
  parameters.pop_back();
  values.pop_back();
  // `end` lies between the first inner point and its repetition one period later, while `start`
  // lies before both, so the seam is read at `end`.
  const double seamValue = cyclic->Eval(end);
  parameters.insert(parameters.begin(), start);
  values.insert(values.begin(), seamValue);
  parameters.push_back(end);
  values.push_back(seamValue);
  QelTemporary<QelSplineLaw> closed(factory.CreateSplineLaw(static_cast<int>(parameters.size()),
                                                            parameters.data(), values.data()));
  const int last = static_cast<int>(parameters.size()) - 1;
  for (int i = 0; i <= last; ++i) {
    // Both ends take their derivatives from the same place, which makes the closed spline join
    // itself smoothly.
    const double t = i == 0 || i == last ? end : parameters[i];
    closed->SetFirstDeriv(i, cyclic->EvalFirstDeriv(t));
    closed->SetSecondDeriv(i, cyclic->EvalSecondDeriv(t));
  }
  closed->SetPeriodic(true);
  return closed.Release();
}

// Lays both laws end to end across the closure, fits one spline through their points and cuts it
// again at the seam, so the two results agree there in value and in both derivatives. With `first`
// on [0, 1] and `last` on [3, 4] the period is 4: `last` moves to [-1, 0] and the spline covers
// [-1, 1].
void QelLawUtilities::CreateLawAcrossClosure(const QelLaw* first, const QelLaw* last, bool keepSeam,
                                             QelSplineLaw*& newFirst,
                                             QelSplineLaw*& newLast) const {
  RequireOperand(first, "first law");
  RequireOperand(last, "last law");
  const QelGeoFactory& factory = Factory();
  double firstStart = 0, firstEnd = 0, lastStart = 0, lastEnd = 0;
  first->GetDomain(firstStart, firstEnd);
  last->GetDomain(lastStart, lastEnd);
  const double period = lastEnd - firstStart;

  // The points of `last` moved back by the period, the seam, then the points of `first`.
  std::vector<double> lastParameters, lastValues, firstParameters, firstValues;
  PointsOf(*last, lastParameters, lastValues);
  PointsOf(*first, firstParameters, firstValues);
  std::vector<double> parameters, values;
  // The last point of `last` and the first point of `first` are both the seam, so neither is taken
  // over. With `keepSeam` one point at their mean value replaces them; otherwise the spline
  // crosses the seam guided by the neighbouring points alone.
  for (std::size_t i = 0; i + 1 < lastParameters.size(); ++i) {
    parameters.push_back(lastParameters[i] - period);
    values.push_back(lastValues[i]);
  }
  if (keepSeam) {
    parameters.push_back(firstStart);
    values.push_back(0.5 * (lastValues.back() + firstValues.front()));
  }
  parameters.insert(parameters.end(), firstParameters.begin() + 1, firstParameters.end());
  values.insert(values.end(), firstValues.begin() + 1, firstValues.end());

  QelRequireAbove(period, 0, "domains", QelInputErrorClass::kGeometry);
  QelTemporary<QelSplineLaw> whole(factory.CreateSplineLaw(static_cast<int>(parameters.size()),
                                                           parameters.data(), values.data()));
  // Cut on the moved domain and sent back to the original one, with its ends set to exactly
  // lastStart and lastEnd.
  QelTemporary<QelSplineLaw> lastPart(
      SplinePart(factory, *whole, lastStart - period, firstStart, lastStart, lastEnd));
  QelTemporary<QelSplineLaw> firstPart(
      SplinePart(factory, *whole, firstStart, firstEnd, firstStart, firstEnd));
  // Both outputs are written after the last step that can fail, so a refusal leaves the caller's
  // pointers as they were.
  newLast = lastPart.Release();
  newFirst = firstPart.Release();
}

// Builds a polynomial ramp between two values, with as many derivatives vanishing at each end as
// its order says. Orders 0 and 0 give a straight line; orders 1 and 1 give the cubic 3x^2 - 2x^3,
// scaled to the values and the domain.
QelFunctionLaw* QelGeoFactory::CreateSTypeLaw(double start, double startValue, int startOrder,
                                              double end, double endValue, int endOrder) const {
  RequireFinite({start, startValue, end, endValue}, "S-type law");
  QelRequireAbove(end, start, "domain", QelInputErrorClass::kGeometry);
  if (startOrder < 0 || endOrder < 0) {
    RaiseBadValueWithDetail("order", "%d at the start and %d at the end are not both at least 0",
                            startOrder, endOrder);
  }
  // p(t) = startValue + (endValue - startValue) h((t - start) / length), in t - start.
  const double length = end - start;
  std::vector<double> coefficients = STypeCoefficients(startOrder, endOrder);
  double factor = endValue - startValue;
  // Coefficient i is multiplied by (endValue - startValue) / length^i, which replaces x by (t -
  // start) / length. From 1 at t = 0 to 5 at t = 2 with orders 1 and 1, the coefficients 3 and -2
  // become 3 and -1, giving 1 + 3u^2 - u^3, which is 5 at u = 2.
  for (double& coefficient : coefficients) {
    coefficient *= factor;
    factor /= length;
  }
  coefficients[0] += startValue;
  // Constant pieces on both sides hold the end values, so the function stays level next to the
  // domain, where the polynomial would run away.
  const QelMathLinearX before(startValue, 0), after(endValue, 0);
  const QelMathPolynomX ramp(static_cast<int>(coefficients.size()) - 1, coefficients.data());
  const QelMathFunctionX* pieces[] = {&before, &ramp, &after};
  const double breaks[] = {start - length, start, end, end + length};
  const QelMathPiecewiseX function(3, breaks, pieces);
  // The pieces and the piecewise function are local variables; this is sound because the law keeps
  // a deep copy.
  return CreateFunctionLaw(&function, start, end);
}

}  // namespace galvorn
