// Combinations, compositions and derivatives: functions that evaluate through their operands.

#include <algorithm>
#include <cmath>
#include <utility>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "galvorn/platform/stream/math_stream.h"
#include "platform/numerics/function/compound.h"

namespace galvorn {
namespace {

using numerics::kHighestOrder;
using numerics::StreamType;
using Operands = std::vector<QelMathOperand>;

/// Copying, streaming and the evaluators of a function of operands.
class View : public QelMathFunctionX {
 public:
  // The single evaluators go through EvalOrder, which computes just the order asked for where the
  // subclass can; the masked Eval below uses EvalJet to get all orders in one pass.
  double Eval(const double& x) const override { return EvalOrder(x, 0); }
  double EvalFirstDeriv(const double& x) const override { return EvalOrder(x, 1); }
  double EvalSecondDeriv(const double& x) const override { return EvalOrder(x, 2); }
  double EvalThirdDeriv(const double& x) const override { return EvalOrder(x, 3); }

  void Eval(double x, int mask, double* f, double* df, double* d2f) const override {
    const int order = numerics::HighestOrder(mask);
    // With nothing asked for, the operands are not evaluated and the outputs stay as they are.
    if (order < 0) return;
    double jet[kHighestOrder + 1] = {};
    EvalJet(x, order, jet);
    numerics::WriteOrders(jet, mask, f, df, d2f);
  }

  void GetBreakParameters(const QelMathInterval& interval,
                          std::vector<double>& breaks) const override {
    // Entries the caller already had lie before this index and are kept apart from the new ones.
    const std::size_t first = breaks.size();
    // Handing on the same interval is right only where the operands take the same parameter as
    // this function. A composition does not meet this and overrides the method.
    for (const QelMathOperand& operand : _Operands) operand->GetBreakParameters(interval, breaks);
    numerics::TidyBreaks(interval, first, breaks);
  }

  bool IsOption(int mask) const override { return numerics::IsUpToOrder(mask, kHighestOrder); }
  int GetDirectComponents(int room, const QelMathFunctionGeneral** components) const override {
    return numerics::ListOperands(_Operands, room, components);
  }

  View* Duplicate() const override = 0;
  View* DeepDuplicate() const override { return CopyDeeply(nullptr); }
  View* DeepDuplicateWithTol(const QelTolerance& tolerance) const override {
    return CopyDeeply(&tolerance);
  }

  short GetStreamDomainType(char* domain) const override {
    return numerics::WritePlatformDomain(domain, _StreamType);
  }
  unsigned char _IsStreamable(int version, unsigned char& answer) const override {
    return numerics::AreStreamable(_Operands, version, answer);
  }
  void Stream(QelMathStream& stream, const char* label) const override {
    StreamHead(stream, this, IsA());
    // The own data goes first because the readers need it before the operands; a combination, for
    // one, learns from it how many operands follow.
    StreamOwnData(stream);
    for (const QelMathOperand& operand : _Operands) operand->Stream(stream, label);
  }

 protected:
  View(Operands operands, StreamType streamType)
      : _Operands(std::move(operands)), _StreamType(streamType) {}

  /// The value and the derivatives up to that order.
  virtual void EvalJet(double x, int order, double* jet) const = 0;
  /// The derivative of that order alone.
  virtual double EvalOrder(double x, int order) const = 0;
  /// Writes what comes before the operands.
  virtual void StreamOwnData(QelMathStream& /*stream*/) const {}

  const QelMathFunctionX& Operand(std::size_t i) const { return *_Operands[i]; }

 private:
  // Duplicate supplies the right subclass with shared operands, and CopyOperands then replaces
  // these by copies. If that fails, the unfinished copy is destroyed and null is returned.
  View* CopyDeeply(const QelTolerance* tolerance) const {
    std::unique_ptr<View> copy(Duplicate());
    return numerics::CopyOperands(copy->_Operands, tolerance) ? copy.release() : nullptr;
  }

  // Shared with the copies that Duplicate makes. The order of the operands has meaning: it pairs
  // them with coefficients or tells outer from inner.
  Operands _Operands;
  StreamType _StreamType;
};

// The constant plus the sum of coefficient i times operand i. There must be an operand for each
// coefficient, since the loops run over the coefficients.
class QelMathCombinationX final : public View {
  QEL_DECLARE_CLASS(QelMathCombinationX, QelMathFunctionX);

 public:
  QelMathCombinationX(Operands operands, std::vector<double> coefficients, double constant)
      : View(std::move(operands), StreamType::kCombination),
        _Coefficients(std::move(coefficients)),
        _Constant(constant) {}

  View* Duplicate() const override { return new QelMathCombinationX(*this); }

 private:
  void EvalJet(double x, int order, double* jet) const override {
    // The constant counts in the value alone; the derivatives start from zero.
    jet[0] = _Constant;
    std::fill_n(jet + 1, order, 0.0);
    for (std::size_t i = 0; i < _Coefficients.size(); ++i) {
      double term[kHighestOrder + 1] = {};
      Operand(i).EvalUpTo(x, order, term);
      for (int k = 0; k <= order; ++k) jet[k] += _Coefficients[i] * term[k];
    }
  }

  double EvalOrder(double x, int order) const override {
    double sum = order == 0 ? _Constant : 0.0;
    for (std::size_t i = 0; i < _Coefficients.size(); ++i) {
      // The qualified name is needed, as the member EvalOrder hides the function of the same name.
      sum += _Coefficients[i] * numerics::EvalOrder(Operand(i), x, order);
    }
    return sum;
  }

  // ReadCombination reads count, coefficients and constant in this order, followed by the
  // operands.
  void StreamOwnData(QelMathStream& stream) const override {
    const int count = static_cast<int>(_Coefficients.size());
    stream.WriteLong(count, "Count");
    stream.WriteDouble(_Coefficients.data(), count, "Coefficients");
    stream.WriteDouble(_Constant, "Constant");
  }

  std::vector<double> _Coefficients;
  double _Constant;
};

// The outer function applied to the value of the inner one. Its parameter is that of the inner
// function; the outer one sees only inner values.
class QelMathCompositionX final : public View {
  QEL_DECLARE_CLASS(QelMathCompositionX, QelMathFunctionX);

 public:
  /// The operands are the outer function, then the inner one.
  explicit QelMathCompositionX(Operands operands)
      : View(std::move(operands), StreamType::kComposition) {}

  View* Duplicate() const override { return new QelMathCompositionX(*this); }

  /// The breaks of the inner function, and where it crosses those of the outer one.
  void GetBreakParameters(const QelMathInterval& interval,
                          std::vector<double>& breaks) const override {
    const std::size_t first = breaks.size();
    // A polynomial of degree 0 or 1 runs in one direction, so a single step finds each crossing.
    // Other inner functions may turn back, so each smooth piece is cut into smaller steps that are
    // searched apart.
    const QelMathPolynomX* polynomial = FunctionToPolynom(&Inner());
    const int steps = polynomial && polynomial->GetDegree() <= 1 ? 1 : kStepsPerPiece;
    const std::vector<double> bounds = Inner().GetSmoothPieceBounds(interval);
    for (std::size_t i = 1; i < bounds.size(); ++i) {
      // The factor 1.0 avoids an integer division. At k = steps, lerp gives the bound exactly, so
      // neighbouring steps and pieces meet without a gap.
      const auto at = [&](int k) { return std::lerp(bounds[i - 1], bounds[i], 1.0 * k / steps); };
      for (int k = 0; k < steps; ++k) AppendCrossings(at(k), at(k + 1), breaks);
      // The bound itself is listed too, because the inner function may have a break there.
      breaks.push_back(bounds[i]);
    }
    numerics::TidyBreaks(interval, first, breaks);
  }

 private:
  static constexpr int kStepsPerPiece = 16;

  const QelMathFunctionX& Outer() const { return Operand(0); }
  const QelMathFunctionX& Inner() const { return Operand(1); }

  // Adds the parameters between a and b at which the inner function reaches a break of the outer
  // one. It compares the two end values, so a step yields at most one parameter for each level.
  void AppendCrossings(double a, double b, std::vector<double>& breaks) const {
    const double atA = Inner().Eval(a);
    const double atB = Inner().Eval(b);
    // Equal end values enclose no level, so there is no bracket for a root search.
    if (atA == atB) return;
    // Widened by one double on either side, so that a break equal to an end value lies strictly
    // inside the image.
    const QelMathInterval image(std::nextafter(std::min(atA, atB), -QeldoubleMax),
                                std::nextafter(std::max(atA, atB), QeldoubleMax));
    std::vector<double> levels;
    Outer().GetBreakParameters(image, levels);
    for (const double level : levels) {
      const auto gap = [&](double t) { return Inner().Eval(t) - level; };
      // The end values are already known and are passed along. With an inner t^2 on 1 to 2 and an
      // outer break at 2.25, the gaps are -1.25 and 1.75, and the root is 1.5.
      breaks.push_back(FindBracketedRoot(gap, a, b, atA - level, atB - level).x);
    }
  }

  void EvalJet(double x, int order, double* jet) const override {
    double g[kHighestOrder + 1] = {};
    double f[kHighestOrder + 1] = {};
    Inner().EvalUpTo(x, order, g);
    // The outer function is evaluated at the inner value, so the inner jet must come first.
    Outer().EvalUpTo(g[0], order, f);
    jet[0] = f[0];
    if (order >= 1) jet[1] = f[1] * g[1];
    if (order >= 2) jet[2] = f[2] * g[1] * g[1] + f[1] * g[2];
    // The chain rule to third order. For u^2 of x^2 at x = 1, g is 1, 2, 2, 0 and f is 1, 2, 2, 0;
    // the second derivative is 2 * 4 + 2 * 2 = 12 and the third 3 * 2 * 2 * 2 = 24, as for x^4.
    if (order >= 3) jet[3] = f[3] * g[1] * g[1] * g[1] + 3.0 * f[2] * g[1] * g[2] + f[1] * g[3];
  }

  double EvalOrder(double x, int order) const override {
    // The value needs no derivatives. A higher order needs the lower ones of both functions, so
    // the whole jet is computed and one entry taken.
    if (order == 0) return Outer().Eval(Inner().Eval(x));
    double jet[kHighestOrder + 1] = {};
    EvalJet(x, order, jet);
    return jet[order];
  }
};

// Evaluates nothing of its own: order k of the derivative is order k + 1 of the operand.
class QelMathDerivativeX final : public View {
  QEL_DECLARE_CLASS(QelMathDerivativeX, QelMathFunctionX);

 public:
  explicit QelMathDerivativeX(QelMathOperand function)
      : View({std::move(function)}, StreamType::kDerivative) {}

  View* Duplicate() const override { return new QelMathDerivativeX(*this); }
  // One order less than the other views, as the highest order would need a derivative that the
  // operand interface does not offer.
  bool IsOption(int mask) const override { return numerics::IsUpToOrder(mask, kHighestOrder - 1); }

 private:
  void EvalJet(double x, int order, double* jet) const override {
    for (int k = 0; k <= order; ++k) jet[k] = EvalOrder(x, k);
  }

  double EvalOrder(double x, int order) const override {
    return order < kHighestOrder ? numerics::EvalOrder(Operand(0), x, order + 1)
                                 : QelMathFunctionX::EvalThirdDeriv(x);
  }
};

bool HasNull(const Operands& operands) {
  return std::find(operands.begin(), operands.end(), nullptr) != operands.end();
}

// Also true for no operands at all, so an empty combination becomes a constant polynomial.
bool ArePolynomials(const Operands& operands) {
  return std::all_of(operands.begin(), operands.end(), [](const QelMathOperand& operand) {
    return FunctionToPolynom(operand.get());
  });
}

// Call only when ArePolynomials holds, because the casts are used without a test. The result has
// its own coefficients and keeps no operand.
QelMathPolynomX* CombinePolynomials(const Operands& operands, const double* coefficients,
                                    double constant) {
  auto sum = std::make_unique<QelMathPolynomX>(0, &constant);
  // The sum is still a constant here, so its origin can change without changing its value. Taking
  // the first operand's origin spares that operand a shift: operands about 2 and 0 give a sum
  // about 2.
  if (!operands.empty()) sum->SetOrigin(FunctionToPolynom(operands[0].get())->GetOrigin());
  for (std::size_t i = 0; i < operands.size(); ++i) {
    sum->Add(*FunctionToPolynom(operands[i].get()), coefficients[i]);
  }
  return sum.release();
}

}  // namespace

QelMathFunctionX* QelMathFunctionX::CreateDeriv() const {
  QelMathFunctionX* derivative =
      new QelMathDerivativeX(numerics::Hold(this, QelMathOwnership::Borrow));
  // The derivative is defined where the function is, and it takes over the same step scale.
  derivative->SetDomain({_DomainStart, _DomainEnd});
  derivative->_StepScale = _StepScale;
  return derivative;
}

QelMathFunctionX* QelMathFunctionX::CreateCombination(int count,
                                                      const QelMathFunctionX* const* functions,
                                                      const double* coefficients, double constant,
                                                      QelMathOwnership ownership) {
  // Held before the other checks, so that the handles settle the ownership on each way out, the
  // null return included.
  Operands operands = numerics::HoldAll(count, functions, ownership);
  QelRequireCountedArray(count, coefficients, "coefficients");
  if (HasNull(operands)) return nullptr;
  // Polynomials are added up at once into a single polynomial. The caller then gets an object that
  // no longer refers to the functions, while a general combination keeps hold of them.
  if (ArePolynomials(operands)) return CombinePolynomials(operands, coefficients, constant);
  return new QelMathCombinationX(std::move(operands), {coefficients, coefficients + count},
                                 constant);
}

QelMathFunctionX* CreateCombination(int count, const QelMathFunctionX* const* functions,
                                    const double* coefficients, double constant,
                                    QelMathOwnership ownership) {
  return QelMathFunctionX::CreateCombination(count, functions, coefficients, constant, ownership);
}

QelMathFunctionX* QelMathFunctionX::CreateCompositionX(const QelMathFunctionX* outer,
                                                       const QelMathFunctionX* inner,
                                                       QelMathOwnership ownership) {
  // The outer function goes first, the order on which Outer and Inner rely.
  const QelMathFunctionX* functions[] = {outer, inner};
  Operands operands = numerics::HoldAll(2, functions, ownership);
  return HasNull(operands) ? nullptr : new QelMathCompositionX(std::move(operands));
}

QelMathFunctionX* QelMathFunctionX::FormalCompositionX(const QelMathFunctionX* inner) const {
  return CreateCompositionX(this, inner);
}

QelMathFunctionX* QelMathFunctionX::FormalCombination(double coefficient,
                                                      const QelMathFunctionX* other,
                                                      double otherCoefficient,
                                                      double constant) const {
  // A null second function makes the combination null, so the caller has to test the result.
  const QelMathFunctionX* functions[] = {this, other};
  const double coefficients[] = {coefficient, otherCoefficient};
  return CreateCombination(2, functions, coefficients, constant);
}

// A polynomial of a polynomial is expanded into one polynomial, whose degree is the product of the
// two: degrees 2 and 3 give 6. Other inner functions, and null, take the general way.
QelMathFunctionX* QelMathPolynomX::FormalCompositionX(const QelMathFunctionX* inner) const {
  const QelMathPolynomX* polynomial = FunctionToPolynom(inner);
  if (!polynomial) return QelMathFunctionX::FormalCompositionX(inner);
  // Horner's scheme on the inner polynomial less this one's origin: the sum of c_k (q - o)^k.
  QelMathPolynomX shifted(*polynomial);
  const double minusOrigin = -GetOrigin();
  // A constant reads the same about any origin, so this subtracts from the value whatever origin
  // the inner polynomial has.
  shifted.Add(QelMathPolynomX(0, &minusOrigin));
  const double* c = GetCoefficients();
  auto result = std::make_unique<QelMathPolynomX>(0, c + GetDegree());
  // Set to the inner origin, so that Product has nothing to shift. The value is unaffected, as the
  // result is still the leading coefficient alone.
  result->SetOrigin(polynomial->GetOrigin());
  for (int k = GetDegree() - 1; k >= 0; --k) {
    // The result is factor and target at once, which Product allows. For 1 + u^2 about 0 with u =
    // x + 1 the result goes from 1 to 1 + x and then to 2 + 2x + x^2. An outer constant skips the
    // loop.
    Product(*result, shifted, *result);
    result->Add(QelMathPolynomX(0, c + k));
  }
  return result.release();
}

namespace numerics {

QelMathFunctionX* ReadCombination(QelMathStream& stream, const QelTolerance& tolerance) {
  const int count = stream.ReadCount("Count");
  std::vector<double> coefficients(count);
  stream.ReadDouble(coefficients.data(), count, "Coefficients");
  const double constant = stream.ReadDouble("Constant");
  Operands operands(count);
  // Operands come in the order they were written, which is what pairs them with the coefficients
  // read above.
  for (QelMathOperand& operand : operands) operand = ReadOperand(stream, tolerance);
  // Built directly rather than through CreateCombination, so polynomial operands are not merged
  // and the function read has the type that was written.
  return new QelMathCombinationX(std::move(operands), std::move(coefficients), constant);
}

QelMathFunctionX* ReadComposition(QelMathStream& stream, const QelTolerance& tolerance) {
  Operands operands(2);
  // The first operand read is the outer function, the second the inner one.
  for (QelMathOperand& operand : operands) operand = ReadOperand(stream, tolerance);
  return new QelMathCompositionX(std::move(operands));
}

QelMathFunctionX* ReadDerivative(QelMathStream& stream, const QelTolerance& tolerance) {
  // The derivative holds the operand it has just read, whereas CreateDeriv borrows one from the
  // caller.
  return new QelMathDerivativeX(ReadOperand(stream, tolerance));
}

}  // namespace numerics
}  // namespace galvorn
