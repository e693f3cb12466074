#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/surface.h"
#include "platform/replay/kinds/kind_data.h"

namespace galvorn::kinds {
namespace {

QelSurface* ReadSupport(const Input& input) { return input.stream.ReadRequired<QelSurface>(); }

void WriteCenter(QelVyrStream& stream, const QelClosedPConic& conic) {
  const QelSurParam center = conic.GetCenter();
  stream.WriteVector2D({center.GetU(), center.GetV()});
}

template <class Conic>
void WriteRadii(QelVyrStream& stream, const Conic& conic) {
  double a = 0;
  double b = 0;
  conic.GetRadii(a, b);
  stream.WriteDouble(a);
  stream.WriteDouble(b);
}

// Lines and conics.

void WriteLine(QelVyrStream& stream, const QelPLine& line) {
  stream.WriteVector2D(QelMathVector2D(line.GetOrigin()));
  stream.WriteVector2D(line.GetDirection());
  stream.WriteGeometry(line.GetSupport());
}

QelPLine* ReadLine(const Input& input) {
  const QelMathPoint2D origin = input.Point2D();
  const QelMathVector2D direction = input.Direction2D();
  return input.factory.Make<QelPLine>(origin, direction, 0.0, 0.0, ReadSupport(input));
}

void WriteCircle(QelVyrStream& stream, const QelPCircle& circle) {
  stream.WriteDouble(circle.GetRadius());
  WriteCenter(stream, circle);
  stream.WriteGeometry(circle.GetSupport());
}

QelPCircle* ReadCircle(const Input& input) {
  const double radius = input.Length();
  const QelMathPoint2D center = input.Point2D();
  return input.factory.Make<QelPCircle>(radius, center, 0.0, Qel2PI, ReadSupport(input));
}

void WriteEllipse(QelVyrStream& stream, const QelPEllipse& ellipse) {
  WriteRadii(stream, ellipse);
  WriteCenter(stream, ellipse);
  stream.WriteDouble(ellipse.GetRotation());
  stream.WriteGeometry(ellipse.GetSupport());
}

QelPEllipse* ReadEllipse(const Input& input) {
  const double a = input.Length();
  const double b = input.Length();
  const QelMathPoint2D center = input.Point2D();
  const double rotation = input.Real();
  return input.factory.Make<QelPEllipse>(a, b, center, rotation, 0.0, Qel2PI, ReadSupport(input));
}

void WriteParabola(QelVyrStream& stream, const QelPParabola& parabola) {
  stream.WriteDouble(parabola.GetFocalLength());
  WriteAxis2D(stream, parabola.GetAxis());
  stream.WriteGeometry(parabola.GetSupport());
}

QelPParabola* ReadParabola(const Input& input) {
  const double focalLength = input.Length();
  const QelMathAxis2D axis = input.Axis2D();
  return input.factory.CreatePParabola(focalLength, axis, -focalLength, focalLength,
                                       ReadSupport(input));
}

void WriteHyperbola(QelVyrStream& stream, const QelPHyperbola& hyperbola) {
  WriteRadii(stream, hyperbola);
  WriteAxis2D(stream, hyperbola.GetAxis());
  stream.WriteGeometry(hyperbola.GetSupport());
}

QelPHyperbola* ReadHyperbola(const Input& input) {
  const double a = input.Length();
  const double b = input.Length();
  const QelMathAxis2D axis = input.Axis2D();
  return input.factory.CreatePHyperbola(a, b, axis, -a, a, ReadSupport(input));
}

// Splines.

void WriteNurbs(QelVyrStream& stream, const QelPNurbs& curve) {
  stream.WriteKnotVector(*curve.GetKnotVector());
  WriteReals(stream, curve.GetControlPoints());
  WriteWeights(stream, curve.GetWeights(), curve.GetNumberOfControlPoints());
  stream.WriteGeometry(curve.GetSupport());
}

QelPNurbs* ReadNurbs(const Input& input) {
  const QelKnotVector knots = input.Knots();
  const std::size_t count = knots.GetNumberOfControlPoints();
  const std::vector<double> coordinates = input.Lengths();
  if (coordinates.size() != 2 * count) throw QelStreamError("poles and knots differ in number");
  const std::vector<double> weights = input.Weights(count);
  return input.factory.CreatePNurbs(knots, !weights.empty(), coordinates.data(),
                                    DataOrNull(weights), input.stream.ReadOptional<QelSurface>());
}

template <class Curve>
void WritePolynomialArcs(QelVyrStream& stream, const Curve& curve) {
  stream.WriteKnotVector(*curve.GetKnotVector());
  WritePolynomials(stream, curve.GetPolynomials());
  stream.WriteGeometry(curve.GetSupport());
}

QelPSpline* ReadSpline(const Input& input) {
  const QelKnotVector knots = input.Knots();
  const std::vector<QelMathPolynomX> polynomials = input.Polynomials();
  return input.factory.CreatePSpline(knots, polynomials, ReadSupport(input));
}

QelPPolynomial* ReadPolynomial(const Input& input) {
  const QelKnotVector knots = input.Knots();
  const std::vector<QelMathPolynomX> uv = input.Polynomials();
  if (uv.size() != 2) throw QelStreamError("a polynomial p-curve needs two coordinates");
  return input.factory.CreatePPolynomial(uv[0], uv[1], knots.GetFirstKnot(), knots.GetLastKnot(),
                                         ReadSupport(input));
}

[[maybe_unused]] const bool kRegistered =
    Register<QelPLine, WriteLine, ReadLine>() && Register<QelPCircle, WriteCircle, ReadCircle>() &&
    Register<QelPEllipse, WriteEllipse, ReadEllipse>() &&
    Register<QelPParabola, WriteParabola, ReadParabola>() &&
    Register<QelPHyperbola, WriteHyperbola, ReadHyperbola>() &&
    Register<QelPNurbs, WriteNurbs, ReadNurbs>() &&
    Register<QelPSpline, WritePolynomialArcs<QelPSpline>, ReadSpline>() &&
    Register<QelPPolynomial, WritePolynomialArcs<QelPPolynomial>, ReadPolynomial>();

}  // namespace
}  // namespace galvorn::kinds
