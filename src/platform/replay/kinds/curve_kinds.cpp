/*
 * Streams lines, circles, ellipses, NURBS and spline curves, helices and foreign curves. For each
 * kind a writer puts out the defining values in a fixed order, and the matching reader takes them
 * back in that order and has the factory build the curve. There are no field tags, so a change to
 * one side needs the same change on the other. Except for foreign curves, scaling happens while
 * reading, mostly inside `Input`; a helix needs extra work because its laws have already been
 * scaled by their own rule. The pairs are made known to the stream by one static initialiser at
 * the end.
 */
#include <cmath>

#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/foreign_curve.h"
#include "galvorn/platform/geometry/helix.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/spline_curve.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/transformation.h"
#include "platform/replay/attribute_stream.h"
#include "platform/replay/kinds/kind_data.h"

namespace galvorn::kinds {
namespace {

// Lines and conics.

void WriteLine(QelVyrStream& stream, const QelLine& line) {
  stream.WritePoint(line.GetOrigin());
  stream.WriteVector(line.GetDirection());
}

QelLine* ReadLine(const Input& input) {
  // The origin gets its own statement because C++ does not fix the order in which the arguments of
  // a call are evaluated. With two reads in one argument list, the direction could be taken from
  // the stream before the origin.
  const QelMathPoint origin = input.Point();
  return input.factory.Make<QelLine>(origin, input.Direction());
}

void WriteCircle(QelVyrStream& stream, const QelCircle& circle) {
  stream.WriteDouble(circle.GetRadius());
  WritePlane(stream, circle.GetPlane());
  stream.WriteDouble(circle.GetParameterRadius());
}

QelCircle* ReadCircle(const Input& input) {
  const double radius = input.Length();
  QelCircle* circle = input.factory.CreateCircle(radius, input.Plane());
  // Read as a length, so that the parameters grow with the curve: at ratio 10, a radius of 2 with
  // a parameter radius of 1 comes back as 20 and 10.
  circle->SetParameterRadius(input.Length());
  return circle;
}

void WriteEllipse(QelVyrStream& stream, const QelEllipse& ellipse) {
  double a = 0;
  double b = 0;
  ellipse.GetRadii(a, b);
  stream.WriteDouble(a);
  stream.WriteDouble(b);
  WritePlane(stream, ellipse.GetPlane());
  stream.WriteDouble(ellipse.GetParameterRadius());
}

QelEllipse* ReadEllipse(const Input& input) {
  const double a = input.Length();
  const double b = input.Length();
  // The full turn is just a valid range to create the ellipse with; its true limits come later in
  // the stream.
  QelEllipse* ellipse = input.factory.CreateEllipse(a, b, input.Plane(), 0, Qel2PI);
  ellipse->SetParameterRadius(input.Length());
  return ellipse;
}

// Splines.

void WriteNurbs(QelVyrStream& stream, const QelNurbsCurve& curve) {
  const int count = curve.GetNumberOfControlPoints();
  stream.WriteKnotVector(*curve.GetKnotVector());
  // Writes the first `count` elements and not the whole array, so that the number of poles in the
  // stream is the curve's own count.
  WritePoints(stream, curve.GetControlPoints().GetElements().first(count));
  WriteWeights(stream, curve.GetWeights(), count);
}

QelNurbsCurve* ReadNurbs(const Input& input) {
  const QelKnotVector knots = input.Knots();
  const std::vector<QelMathPoint> poles = input.Points();
  // Must follow the poles, since their number is what the weights are checked against. An empty
  // result means a curve without weights: the factory then gets false and a null pointer.
  const std::vector<double> weights = input.Weights(poles.size());
  return input.factory.CreateNurbsCurve(knots, !weights.empty(), poles, DataOrNull(weights));
}

void WriteSpline(QelVyrStream& stream, const QelSplineCurve& curve) {
  stream.WriteKnotVector(*curve.GetKnotVector());
  WritePolynomials(stream, curve.GetPolynomials());
}

QelSplineCurve* ReadSpline(const Input& input) {
  const QelKnotVector knots = input.Knots();
  return input.factory.CreateSplineCurve(knots, input.Polynomials());
}

// Helices.

void WriteHelix(QelVyrStream& stream, const QelHelix& helix) {
  // The layout is the frame, phase and orientation, then the limits, then three pairs of factor
  // and law for radius, height and angle. A law may be absent, which is why the reader takes it as
  // optional.
  const QelHelixDefinition& definition = helix.GetDefinition();
  stream.WritePoint(definition.origin);
  stream.WriteVector(definition.axisDirection);
  stream.WriteVector(definition.radialDirection);
  stream.WriteDouble(definition.phase);
  stream.WriteLong(definition.orientation);
  stream.WriteCrvLimits(helix.GetMaxLimits());
  stream.WriteDouble(definition.radiusFactor);
  stream.WriteGeometry(definition.radiusLaw);
  stream.WriteDouble(definition.heightFactor);
  stream.WriteGeometry(definition.heightLaw);
  stream.WriteDouble(definition.angleFactor);
  stream.WriteGeometry(definition.angleLaw);
}

/// One of the three products factor * law(t) of a helix.
class HelixTerm {
 public:
  /// The product is a length to the power `lengthPower`. Without a law, the term is the factor
  /// times t to the power `defaultPower`.
  HelixTerm(const Input& input, int lengthPower, int defaultPower)
      : factor(input.Real()), law(input.stream.ReadOptional<QelLaw>()) {
    // The law was scaled by its own option, which may not be what the helix needs of it.
    const QelLawScaleOption applied =
        law ? law->GetScaleOption() : QelLawScaleOption{defaultPower, 1};
    // Scaling the helix must multiply the term by ratio^lengthPower, and the law has already
    // contributed ratio^valuePower, so the factor gets the rest. Without a law, t^defaultPower
    // plays that part. At ratio 10 and without laws, a radius factor of 2 becomes 20 (power 1 -
    // 0), a height factor stays as it is (1 - 1), and an angle factor of 0.5 becomes 0.05 (0 - 1).
    factor *= std::pow(input.ratio, static_cast<double>(lengthPower) - applied.valuePower);
    // The helix parameter grows by the ratio, so the domain of the law must too. A parameter power
    // of 1 means that this has happened and gives a stretch of 1; a power of 0 leaves the whole
    // ratio to be made up. Without a law the power is set to 1 above, so the null law is never
    // stretched.
    const double stretch = std::pow(input.ratio, 1.0 - applied.parameterPower);
    if (stretch != 1.0) StretchACopy(input.factory, stretch);
  }

  // Declared before `law` on purpose: members are initialised in the order of declaration, and
  // both initialisers read from the stream, where the factor comes first.
  double factor;
  const QelLaw* law;

 private:
  // Works on a copy, so the law that came from the stream keeps its domain for whatever else
  // refers to it. Afterwards `law` points to the copy. With a stretch of 10, a domain from 0 to 3
  // becomes one from 0 to 30.
  void StretchACopy(const QelGeoFactory& factory, double stretch) {
    double start = 0;
    double end = 0;
    law->GetDomain(start, end);
    _Copy.Reset(factory.CopyLaw(law));
    _Copy->Reparameterise(stretch * start, stretch * end);
    law = _Copy.Get();
  }

  // Holds the stretched law, if there is one. `law` may point into it, so the term must outlive
  // each use of that pointer.
  QelTemporary<QelLaw> _Copy;
};

QelHelix* ReadHelix(const Input& input) {
  QelHelixDefinition definition;
  definition.origin = input.Point();
  definition.axisDirection = input.Direction();
  definition.radialDirection = input.Direction();
  // An angle does not change with the size of the helix, so the phase is read without the ratio.
  definition.phase = input.Real();
  definition.orientation = input.stream.ReadLong();
  // No curve can be passed for these limits because the helix does not exist yet; just the two end
  // values are used below.
  const QelCrvLimits range = input.CrvLimits(nullptr);

  // Three separate statements keep the reads in stream order. The terms are named locals because
  // they may own the laws that `definition` points to, and these must last until `CreateHelix` has
  // returned.
  const HelixTerm radius(input, 1, 0);
  const HelixTerm height(input, 1, 1);
  const HelixTerm angle(input, 0, 1);
  definition.radiusFactor = radius.factor;
  definition.radiusLaw = radius.law;
  definition.heightFactor = height.factor;
  definition.heightLaw = height.law;
  definition.angleFactor = angle.factor;
  definition.angleLaw = angle.law;
  return input.factory.CreateHelix(definition, range.GetLowValue(), range.GetHighValue());
}

// Foreign curves. They are never read at another ratio than 1.

void WriteForeign(QelVyrStream& stream, const QelForeignCurve& curve) {
  // Asked before anything is written, so a refused curve leaves none of its placement in the
  // stream.
  if (!CanWriteAttribute(stream, *curve.GetData())) {
    throw QelStreamError("the data of a foreign curve has no stream form");
  }
  const QelMathTransformation& placement = curve.GetPlacement();
  // The images of the three unit vectors give the linear part of the placement; its translation
  // follows as a fourth vector.
  for (const QelMathVector& unit :
       {QelMathVector(QelMathI), QelMathVector(QelMathJ), QelMathVector(QelMathK)}) {
    stream.WriteVector(placement * unit);
  }
  stream.WriteVector(placement.GetVector());
  WriteAttribute(stream, *curve.GetData());
}

QelForeignCurve* ReadForeign(const Input& input) {
  const QelMathVector first = input.stream.ReadVector();
  const QelMathVector second = input.stream.ReadVector();
  const QelMathVector third = input.stream.ReadVector();
  const QelMathTransformation placement(QelMath3x3Matrix(first, second, third),
                                        input.stream.ReadVector());

  std::unique_ptr<QelVyrAttribute> data = ReadAttribute(input.stream);
  // The cast also gives null when there is no attribute at all, so that case ends here too. While
  // the check runs, `data` still owns the attribute and frees it if the error is thrown.
  if (!dynamic_cast<QelForeignCurveData*>(data.get())) {
    throw QelStreamError("the data of a foreign curve is of no known class");
  }
  // Ownership leaves the `unique_ptr` here. The static cast is valid because the dynamic cast
  // above has proved the class.
  QelForeignCurve* curve =
      input.factory.CreateForeignCurve(static_cast<QelForeignCurveData*>(data.release()));
  curve->SetPlacement(placement);
  return curve;
}

// Nothing reads this value; its initialiser is there to run the registrations. The chain stops at
// the first one that returns false, and the kinds after it are then not registered.
[[maybe_unused]] const bool kRegistered = Register<QelLine, WriteLine, ReadLine>() &&
                                          Register<QelCircle, WriteCircle, ReadCircle>() &&
                                          Register<QelEllipse, WriteEllipse, ReadEllipse>() &&
                                          Register<QelNurbsCurve, WriteNurbs, ReadNurbs>() &&
                                          Register<QelSplineCurve, WriteSpline, ReadSpline>() &&
                                          Register<QelHelix, WriteHelix, ReadHelix>() &&
                                          Register<QelForeignCurve, WriteForeign, ReadForeign>();

}  // namespace
}  // namespace galvorn::kinds
