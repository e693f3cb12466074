/*
 * Streams the five kinds of law in one common frame: the parameters, then the values of the kind,
 * then the three fields of the scale option. `WriteLaw` and `ReadLaw` handle the frame and call a
 * small function of the kind for the middle part. That function gets the parameters already read
 * and takes its domain and its counts from them. Values are read without the ratio, as the
 * finished law is scaled as a whole at the end.
 */
#include <memory>

#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/spline_law.h"
#include "platform/replay/kinds/kind_data.h"

// A law is read as it was written, and then scaled as its own scale option says.

namespace galvorn::kinds {
namespace {

using Function = std::unique_ptr<QelMathFunctionX>;
using Parameters = std::vector<double>;

void WriteFunction(QelVyrStream& stream, const QelMathFunctionX* function) {
  // Asked for the version of this stream, so whether a function can be written may depend on the
  // version as well as on its class.
  if (!QelMathFunctionGeneral::IsStreamable(function, stream.GetVersion())) {
    throw QelStreamError("the function of a law has no stream form");
  }
  function->Stream(stream);
}

Function ReadFunction(const Input& input) {
  return Function(QelMathFunctionGeneral::UnStream(input.stream, *input.factory.GetTolerance()));
}

void WriteStraight(QelVyrStream& stream, const QelStraightLaw& law) {
  stream.WriteDouble(law.GetStartValue());
  stream.WriteDouble(law.GetEndValue());
}

QelLaw* ReadLinear(const Input& input, const Parameters& parameters) {
  // The two ends of the domain come from the parameters, so only the two values are read, the
  // start value first.
  const double startValue = input.Real();
  return input.factory.CreateLinearLaw(parameters.front(), startValue, parameters.back(),
                                       input.Real());
}

void WriteConstant(QelVyrStream& stream, const QelConstantLaw& law) {
  stream.WriteDouble(law.GetValue());
}

QelLaw* ReadConstant(const Input& input, const Parameters& parameters) {
  return input.factory.CreateConstantLaw(parameters.front(), parameters.back(), input.Real());
}

void WriteWhole(QelVyrStream& stream, const QelFunctionLaw& law) {
  WriteFunction(stream, law.GetFunction());
}

QelLaw* ReadWhole(const Input& input, const Parameters& parameters) {
  // The function is a temporary that is destroyed when this statement ends. It lives through the
  // call of the factory, but the pointer must not be used after that.
  return input.factory.CreateFunctionLaw(ReadFunction(input).get(), parameters.front(),
                                         parameters.back());
}

void WriteComposite(QelVyrStream& stream, const QelCompositeLaw& law) {
  // Arcs count from 1. Their number is not written, since the reader derives it from the
  // parameters.
  for (int arc = 1; arc <= law.GetNumberOfArcs(); ++arc)
    WriteFunction(stream, law.GetArcFunction(arc));
}

QelLaw* ReadComposite(const Input& input, const Parameters& parameters) {
  // The parameters bound the arcs, so 4 of them mean 3 functions. `ReadLaw` has made sure of at
  // least 2, hence of at least one arc.
  const int count = static_cast<int>(parameters.size()) - 1;
  std::vector<Function> functions;
  std::vector<const QelMathFunctionX*> pieces;
  // `functions` owns and `pieces` only points. When `functions` grows, the owners move but the
  // functions themselves stay where they are, so the pointers collected earlier remain valid.
  for (int arc = 1; arc <= count; ++arc)
    pieces.push_back(functions.emplace_back(ReadFunction(input)).get());
  return input.factory.CreateCompositeLaw(count, parameters.data(), pieces.data());
}

// The derivative must come by reference. Callers fill it in the same argument list that passes it,
// and the order of evaluation there is not fixed; a copy could be taken before it is filled. The
// reference is read only in here, once all arguments are done.
void WriteImposed(QelVyrStream& stream, bool isImposed, const double& derivative) {
  stream.WriteBoolean(isImposed);
  if (isImposed) stream.WriteDouble(derivative);
}

void WriteSpline(QelVyrStream& stream, const QelSplineLaw& law) {
  Parameters parameters;
  std::vector<double> values;
  law.GetPoints(parameters, values);
  // Written without a count, because there is one value for each parameter and the parameters come
  // first.
  stream.WriteDouble(values.data(), law.GetNumberOfPoints());
  stream.WriteBoolean(law.IsMonotone());
  stream.WriteBoolean(law.IsPeriodic());
  for (int index = 0; index < law.GetNumberOfPoints(); ++index) {
    double derivative = 0;
    WriteImposed(stream, law.GetImposedFirstDeriv(index, derivative), derivative);
    WriteImposed(stream, law.GetImposedSecondDeriv(index, derivative), derivative);
  }
}

QelLaw* ReadSpline(const Input& input, const Parameters& parameters) {
  const int count = static_cast<int>(parameters.size());
  std::vector<double> values(count);
  input.stream.ReadDouble(values.data(), count);
  QelSplineLaw* law = input.factory.CreateSplineLaw(count, parameters.data(), values.data(),
                                                    input.stream.ReadBoolean());
  law->SetPeriodic(input.stream.ReadBoolean());
  for (int index = 0; index < count; ++index) {
    // A flag precedes each derivative, so one that is not imposed takes up just the flag. For each
    // point the first derivative comes before the second.
    if (input.stream.ReadBoolean()) law->SetFirstDeriv(index, input.Real());
    if (input.stream.ReadBoolean()) law->SetSecondDeriv(index, input.Real());
  }
  return law;
}

template <class Kind, auto writeValues>
void WriteLaw(QelVyrStream& stream, const Kind& law) {
  WriteReals(stream, law.GetParams());
  writeValues(stream, law);
  const QelLawScaleOption& option = law.GetScaleOption();
  for (int field : {option.valuePower, option.parameterPower, option.flag}) stream.WriteLong(field);
}

template <auto readValues>
QelLaw* ReadLaw(const Input& input) {
  const Parameters parameters = input.Reals();
  // The readers take `front()` and `back()` as the ends of the domain, so an empty list must be
  // stopped here. A single parameter would leave a composite law with no arcs.
  if (parameters.size() < 2) throw QelStreamError("a law has no domain");
  QelLaw* law = readValues(input, parameters);
  // The braces matter: in a braced list the reads run from left to right, matching the order in
  // which `WriteLaw` puts the fields out. Arguments in parentheses would carry no such promise.
  law->SetScaleOption({input.stream.ReadLong(), input.stream.ReadLong(), input.stream.ReadLong()});
  // Comes last because the scaling follows the option set just above. `HelixTerm` relies on this:
  // it reads the option back from the law to learn which powers of the ratio are already in it.
  if (input.ratio != 1.0) law->ApplyScale(input.ratio);
  return law;
}

template <class Kind, auto writeValues, auto readValues>
bool RegisterLaw() {
  // Each pair of functions is a template argument, so every kind gets its own instance of
  // `WriteLaw`, and no state has to be kept for the registration.
  return Register<Kind, WriteLaw<Kind, writeValues>, ReadLaw<readValues>>();
}

[[maybe_unused]] const bool kRegistered =
    RegisterLaw<QelConstantLaw, WriteConstant, ReadConstant>() &&
    RegisterLaw<QelLinearLaw, WriteStraight, ReadLinear>() &&
    RegisterLaw<QelFunctionLaw, WriteWhole, ReadWhole>() &&
    RegisterLaw<QelCompositeLaw, WriteComposite, ReadComposite>() &&
    RegisterLaw<QelSplineLaw, WriteSpline, ReadSpline>();

}  // namespace
}  // namespace galvorn::kinds
