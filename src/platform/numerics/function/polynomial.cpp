/*
 * Stores and evaluates polynomials as coefficients, lowest power first, of powers of x less an
 * origin, and does exact-form algebra on them. Operations on two polynomials first bring the
 * second to the origin of the first, by way of AboutOrigin, and then work on the coefficients
 * directly. The linear and quintic classes add constructors and stream types on the same storage.
 * Functions here that return a new polynomial by pointer leave it to the caller to delete.
 */
#include "galvorn/platform/numerics/function/polynomial.h"

#include <algorithm>
#include <cstring>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/function/hermite.h"
#include "galvorn/platform/stream/math_stream.h"
#include "platform/numerics/function/compound.h"
#include "platform/numerics/function/horner.h"

namespace galvorn {
namespace {

using numerics::StreamType;

// The same function written about another origin. The coefficients must shift by the same amount
// as the origin: t^2 about 1, moved to origin 0, shifts by -1 and becomes 1 - 2x + x^2.
QelMathPolynomX AboutOrigin(const QelMathPolynomX& p, double origin) {
  QelMathPolynomX moved = p;
  moved.FormalShiftVariable(origin - p.GetOrigin());
  moved.SetOrigin(origin);
  return moved;
}

// The type of the polynomial passed in decides the type of the result. The reading order is that
// of Stream: count, coefficients, origin.
template <class Polynomial>
QelMathFunctionX* ReadInto(QelMathStream& stream, Polynomial polynomial) {
  const int count = stream.ReadCount("Count");
  if (count < 1) throw QelStreamError("polynomial without coefficients");
  std::vector<double> coefficients(count);
  stream.ReadDouble(coefficients.data(), count, "Coefficients");
  polynomial.SetCoefficients(count - 1, coefficients.data());
  polynomial.SetOrigin(stream.ReadDouble("Origin"));
  return polynomial.Duplicate();
}

}  // namespace

QelMathPolynomX::QelMathPolynomX(int degree, const double* coefficients) {
  SetCoefficients(degree, coefficients);
}

void QelMathPolynomX::SetCoefficients(int degree, const double* coefficients) {
  QelRequireAtLeast(degree, 0, "degree", QelInputErrorClass::kMath);
  // Widened before adding 1, so that the largest int degree does not overflow.
  const std::size_t count = static_cast<std::size_t>(degree) + 1;
  if (!coefficients) {
    _Coefficients.assign(count, 0.0);
    return;
  }
  _Coefficients.resize(count);
  std::memmove(_Coefficients.data(), coefficients, count * sizeof(double));  // they may be our own
}

// Replaces p(t) by p(t + shift) in place and leaves the origin alone, so on its own it changes the
// function.
void QelMathPolynomX::FormalShiftVariable(double shift) {
  if (shift == 0.0) return;
  const int degree = GetDegree();
  for (int done = 0; done < degree; ++done) {
    // Runs downwards because each coefficient takes in the already updated one above it; after a
    // pass the coefficient at done is final. With shift 1, the coefficients 0, 0, 1 become 1, 1, 1
    // and then 1, 2, 1, which is (t + 1)^2.
    for (int i = degree - 1; i >= done; --i) _Coefficients[i] += shift * _Coefficients[i + 1];
  }
}

// Adds factor times the other polynomial and keeps this one's origin. The other is left unchanged;
// if its origin differs, a moved copy is added instead.
void QelMathPolynomX::Add(const QelMathPolynomX& other, double factor) {
  if (other._Origin != _Origin) {
    Add(AboutOrigin(other, _Origin), factor);
    return;
  }
  // New places are filled with zeros. The degree never falls here, even where the leading terms
  // cancel.
  _Coefficients.resize(std::max(_Coefficients.size(), other._Coefficients.size()));
  for (int i = 0; i <= other.GetDegree(); ++i) _Coefficients[i] += factor * other._Coefficients[i];
}

QelMathPolynomX QelMathPolynomX::GetDerivative() const {
  // The derivative of a constant keeps degree 0, as SetCoefficients accepts no lower one.
  QelMathPolynomX derivative(std::max(GetDegree() - 1, 0));
  derivative._Origin = _Origin;
  for (int i = 1; i <= GetDegree(); ++i) derivative._Coefficients[i - 1] = i * _Coefficients[i];
  return derivative;
}

double QelMathPolynomX::Eval(const double& x) const {
  return numerics::HornerValue(_Coefficients.data(), GetDegree(), x - _Origin);
}

double QelMathPolynomX::EvalFirstDeriv(const double& x) const {
  const double t = x - _Origin;
  double sum = 0.0;
  // Horner's scheme on i times coefficient i, without building the derivative. For 5 + 3t + 2t^2
  // at t = 2 the sum goes 4, then 4 * 2 + 3 = 11. A constant skips the loop and gives 0.
  for (int i = GetDegree(); i >= 1; --i) sum = sum * t + _Coefficients[i] * i;
  return sum;
}

double QelMathPolynomX::EvalSecondDeriv(const double& x) const {
  const double t = x - _Origin;
  double sum = 0.0;
  for (int i = GetDegree(); i >= 2; --i) sum = sum * t + _Coefficients[i] * i * (i - 1);
  return sum;
}

double QelMathPolynomX::EvalThirdDeriv(const double& x) const {
  const double t = x - _Origin;
  double sum = 0.0;
  // The product starts with the coefficient, so it is formed in double and the integer factors
  // cannot overflow.
  for (int i = GetDegree(); i >= 3; --i) sum = sum * t + _Coefficients[i] * i * (i - 1) * (i - 2);
  return sum;
}

void QelMathPolynomX::Eval(double x, int mask, double* f, double* df, double* d2f) const {
  const double t = x - _Origin;
  double jet[] = {_Coefficients.back(), 0.0, 0.0};
  if (mask & kEvalSecondDeriv) {
    for (int i = GetDegree() - 1; i >= 0; --i) {
      // The highest derivative goes first, because each line needs the values below it from the
      // previous step. For t^2 at t = 3, value, slope and second derivative go from 1, 0, 0 to 3,
      // 1, 0 and then 9, 6, 2.
      jet[2] = jet[2] * t + 2.0 * jet[1];
      jet[1] = jet[1] * t + jet[0];
      jet[0] = jet[0] * t + _Coefficients[i];
    }
  } else {
    // A root search asks for the value and slope only: the same two sums without the third.
    numerics::HornerValueAndSlope(_Coefficients.data(), GetDegree(), t, jet);
  }
  numerics::WriteOrders(jet, mask, f, df, d2f);
}

double QelMathPolynomX::Integrate(double a, double b) const {
  // The antiderivative that is zero at the origin. Multiplying after each addition supplies the
  // extra power: 1 + 2t from 0 to 3 gives (0 + 1) * 3 = 3, then (3 + 1) * 3 = 12. Limits in
  // falling order give the negative.
  const auto primitive = [this](double t) {
    double sum = 0.0;
    for (int i = GetDegree(); i >= 0; --i) sum = (sum + _Coefficients[i] / (i + 1)) * t;
    return sum;
  };
  return primitive(b - _Origin) - primitive(a - _Origin);
}

// The result holds its own coefficients and does not depend on this polynomial, unlike the general
// CreateDeriv, which borrows its function.
QelMathPolynomX* QelMathPolynomX::CreateDeriv() const {
  return new QelMathPolynomX(GetDerivative());
}

bool QelMathPolynomX::IsATypeOf(int type) const {
  return type == QelMathPolynomXType || QelMathFunctionX::IsATypeOf(type);
}

bool QelMathPolynomX::IsOption(int mask) const {
  return numerics::IsUpToOrder(mask, numerics::kHighestOrder);
}

QelMathPolynomX* QelMathPolynomX::Duplicate() const { return new QelMathPolynomX(*this); }

short QelMathPolynomX::GetStreamDomainType(char* domain) const {
  return numerics::WritePlatformDomain(domain, StreamType::kPolynomial);
}

void QelMathPolynomX::Stream(QelMathStream& stream, const char* /*label*/) const {
  StreamHead(stream, this, IsA());
  stream.WriteLong(GetDegree() + 1, "Count");
  stream.WriteDouble(GetCoefficients(), GetDegree() + 1, "Coefficients");
  stream.WriteDouble(_Origin, "Origin");
}

unsigned char QelMathPolynomX::_IsStreamable(int /*version*/, unsigned char& answer) const {
  return answer = 1;
}

std::size_t QelMathPolynomX::GetDynamicMemoryBytes() const {
  // Counts the reserved room, which may exceed the coefficients in use, and leaves out the object
  // itself.
  return _Coefficients.capacity() * sizeof(double);
}

// The base gets degree 1 first, since the SetCoefficients without a degree has to know how many
// values to take.
QelMathLinearX::QelMathLinearX(double constant, double slope) : QelMathPolynomX(1) {
  const double coefficients[] = {constant, slope};
  SetCoefficients(coefficients);
}

bool QelMathLinearX::IsATypeOf(int type) const {
  return type == QelMathLinearXType || QelMathPolynomX::IsATypeOf(type);
}

QelMathLinearX* QelMathLinearX::Duplicate() const { return new QelMathLinearX(*this); }

short QelMathLinearX::GetStreamDomainType(char* domain) const {
  return numerics::WritePlatformDomain(domain, StreamType::kLinear);
}

// Six end conditions, namely value, slope and second derivative at both ends of the length,
// determine the six coefficients.
QelMathQuinticX::QelMathQuinticX(double f0, double df0, double d2f0, double f1, double df1,
                                 double d2f1, double length)
    : QelMathQuinticX() {
  double coefficients[6];
  QelMathHermiteQuintic(f0, df0, d2f0, f1, df1, d2f1, length, coefficients);
  SetCoefficients(coefficients);
}

bool QelMathQuinticX::IsATypeOf(int type) const {
  return type == QelMathQuinticXType || QelMathPolynomX::IsATypeOf(type);
}

QelMathQuinticX* QelMathQuinticX::Duplicate() const { return new QelMathQuinticX(*this); }

short QelMathQuinticX::GetStreamDomainType(char* domain) const {
  return numerics::WritePlatformDomain(domain, StreamType::kQuintic);
}

QelMathPolynomX* Sum(const QelMathPolynomX* a, const QelMathPolynomX* b) {
  if (!a || !b) return nullptr;
  // A plain polynomial even if a is linear or quintic, because the sum may have a higher degree.
  // It keeps the origin of a.
  auto sum = std::make_unique<QelMathPolynomX>(*a);
  sum->Add(*b);
  return sum.release();
}

// The result is written about the origin of a and may be the same object as a or b: the products
// are gathered in a separate vector, and the result changes after the last coefficient is read.
void Product(const QelMathPolynomX& a, const QelMathPolynomX& b, QelMathPolynomX& result) {
  if (a.GetOrigin() != b.GetOrigin()) {
    Product(a, AboutOrigin(b, a.GetOrigin()), result);
    return;
  }
  const int degree = a.GetDegree() + b.GetDegree();
  std::vector<double> coefficients(degree + 1);
  for (int i = 0; i <= a.GetDegree(); ++i) {
    for (int j = 0; j <= b.GetDegree(); ++j) {
      coefficients[i + j] += a.GetCoefficients()[i] * b.GetCoefficients()[j];
    }
  }
  result.SetOrigin(a.GetOrigin());
  result.SetCoefficients(degree, coefficients.data());
}

QelMathPolynomX* Product(const QelMathPolynomX* a, const QelMathPolynomX* b) {
  if (!a || !b) return nullptr;
  auto product = std::make_unique<QelMathPolynomX>();
  Product(*a, *b, *product);
  return product.release();
}

QelMathPolynomX* Square(const QelMathPolynomX* p) { return Product(p, p); }

QelMathPolynomX* Combination(const QelMathPolynomX* p1, const QelMathPolynomX* p2,
                             const QelMathPolynomX* p3, double a, double b, double c) {
  const QelMathFunctionX* terms[] = {p1, p2, p3};
  const double coefficients[] = {a, b, c};
  // With three polynomials CreateCombination itself builds a polynomial, so the cast succeeds. A
  // null term makes it return null, which the cast passes on.
  return FunctionToPolynom(CreateCombination(3, terms, coefficients));
}

QelMathPolynomX* ThirdDeriv(const QelMathPolynomX* p) {
  // The first two derivatives are temporaries; the last one is allocated for the caller. Below
  // degree 3 the result is the zero polynomial.
  return p ? p->GetDerivative().GetDerivative().CreateDeriv() : nullptr;
}

QelMathPolynomX* Difference(const QelMathPolynomX* p, double value) {
  const QelMathFunctionX* term = p;
  const double one = 1.0;
  // The value enters as the negated constant of a one-term combination, so p itself is not
  // changed. A null p gives null.
  return FunctionToPolynom(CreateCombination(1, &term, &one, -value));
}

const QelMathPolynomX* FunctionToPolynom(const QelMathFunctionX* function) {
  // Null for a function of another kind and for null itself. Ownership does not move.
  return dynamic_cast<const QelMathPolynomX*>(function);
}

QelMathPolynomX* FunctionToPolynom(QelMathFunctionX* function) {
  return dynamic_cast<QelMathPolynomX*>(function);
}

namespace numerics {

QelMathFunctionX* ReadPolynomial(QelMathStream& stream, const QelTolerance& /*tolerance*/) {
  return ReadInto(stream, QelMathPolynomX());
}

QelMathFunctionX* ReadLinear(QelMathStream& stream, const QelTolerance& /*tolerance*/) {
  return ReadInto(stream, QelMathLinearX(0.0, 0.0));
}

QelMathFunctionX* ReadQuintic(QelMathStream& stream, const QelTolerance& /*tolerance*/) {
  return ReadInto(stream, QelMathQuinticX());
}

}  // namespace numerics
}  // namespace galvorn
