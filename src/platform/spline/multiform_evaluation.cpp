// Multiforms: points, derivatives and equations.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <utility>

#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/spline/multiform.h"
#include "galvorn/platform/spline/scratch.h"

namespace galvorn {
namespace {

constexpr int kMaxCommandOrder = 3;

/// Writes the poles of one form (index from 0) on an arc as (wx, wy, wz, w).
void GatherHomogeneousPoles(const QelMathNurbsMultiForm& multiform, int arc, int formIndex,
                            double* out) {
  const QelKnotVector& knots = *multiform.GetKnotVector();
  const int first = knots.GetFirstControlPointOfArc(arc) - 1;
  const double* weights = multiform.GetWeights();
  for (int j = 0; j <= knots.GetDegree(); ++j, out += 4) {
    const int index =
        knots.WrapControlPointIndex(first + j) * multiform.GetNumberOfForms() + formIndex;
    out[3] = weights ? weights[index] : 1.0;
    (multiform.GetControlPoints()[index] * out[3]).GetCoord(out);
  }
}

/// The evaluations of a form that are kept, in places chosen by the parameter and the order.
constexpr int kKeptEvaluations = 128;

/// The evaluations of a form met last: the three coordinates of its derivatives up to an order at
/// a parameter, one a place. The coordinates of one form made together share them, since their
/// callers read all three at one parameter in turn; and the root searches on functions of the
/// form sample it at the same parameters again (the twist tests compare each section with the
/// sections on both sides). A place serves only its very parameter and order, with the very
/// numbers a new evaluation computes.
struct FormEvaluations {
  struct Entry {
    std::uint64_t t = 0;  ///< the bits of the parameter
    int order = -1;       ///< none yet
    double rows[3 * (kMaxCommandOrder + 1)];
  };

  Entry& PlaceOf(double t, int order) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(t) + static_cast<std::uint64_t>(order);
    bits ^= bits >> 29;
    bits *= 0xbf58476d1ce4e5b9ull;
    return entries[(bits >> 40) % kKeptEvaluations];
  }

  std::array<Entry, kKeptEvaluations> entries;
  /// The place used last: it also serves a parameter equal to its own (a zero of the other sign).
  const Entry* last = nullptr;
};

/// One coordinate of a form, as a function of the global parameter.
class FormCoordinate final : public QelMathFunctionX {
 public:
  FormCoordinate(std::shared_ptr<const QelMathNurbsMultiForm> form, int coordinate,
                 std::shared_ptr<FormEvaluations> kept)
      : _Form(std::move(form)), _Coordinate(coordinate), _Kept(std::move(kept)) {}
  /// A copy keeps evaluations of its own, from its first evaluation on: copies are made in loops,
  /// and many are never evaluated.
  FormCoordinate(const FormCoordinate& other)
      : QelMathFunctionX(other), _Form(other._Form), _Coordinate(other._Coordinate) {}

  double Eval(const double& t) const override { return Derivatives(t, 0)[0]; }
  double EvalFirstDeriv(const double& t) const override { return Derivatives(t, 1)[1]; }
  double EvalSecondDeriv(const double& t) const override { return Derivatives(t, 2)[2]; }
  double EvalThirdDeriv(const double& t) const override { return Derivatives(t, 3)[3]; }

  void Eval(double t, int mask, double* f, double* df, double* d2f) const override {
    const auto command = static_cast<QelCrvEvalCommand>(mask);
    const auto values = Derivatives(t, std::max(0, QelHighestOrder(command)));
    double* const outputs[] = {f, df, d2f};
    for (int order = 0; order < 3; ++order) {
      if (outputs[order] && QelAsksForOrder(command, order)) *outputs[order] = values[order];
    }
  }

  bool IsOption(int /*mask*/) const override { return true; }
  FormCoordinate* Duplicate() const override { return new FormCoordinate(*this); }
  /// Nothing can change the snapshot, so a deep copy may share it.
  FormCoordinate* DeepDuplicate() const override { return Duplicate(); }

  void GetBreakParameters(const QelMathInterval& interval,
                          std::vector<double>& breaks) const override {
    const QelKnotVector& knots = *_Form->GetKnotVector();
    for (int rank = 2; rank < knots.GetNumberOfKnots(); ++rank) {
      const double t = knots.GetKnotValue(rank);
      if (t > interval.GetStart() && t < interval.GetEnd()) breaks.push_back(t);
    }
  }

 private:
  /// Served from a kept evaluation at the same parameter and order.
  std::array<double, kMaxCommandOrder + 1> Derivatives(double t, int order) const {
    // The places are not cleared: a place is read only once its order is set.
    if (!_Kept) _Kept.reset(new FormEvaluations);
    FormEvaluations& evaluations = *_Kept;
    const FormEvaluations::Entry* kept = evaluations.last;
    if (!kept || kept->order != order || std::bit_cast<double>(kept->t) != t) {
      FormEvaluations::Entry& place = evaluations.PlaceOf(t, order);
      const std::uint64_t bits = std::bit_cast<std::uint64_t>(t);
      if (place.order != order || place.t != bits) {
        double local;
        int arc;
        _Form->GetKnotVector()->ConvertGlobalToLocalParameter(t, local, arc);
        place.order = -1;
        _Form->EvalDerivatives(arc, local, order, place.rows);
        place.t = bits;
        place.order = order;
      }
      evaluations.last = kept = &place;
    }
    std::array<double, kMaxCommandOrder + 1> values{};
    for (int k = 0; k <= order; ++k) values[k] = kept->rows[3 * k + _Coordinate];
    return values;
  }

  std::shared_ptr<const QelMathNurbsMultiForm> _Form;
  int _Coordinate;
  mutable std::shared_ptr<FormEvaluations> _Kept;  ///< null until a copy is first evaluated
};

QelMathPolynomX** Advanced(QelMathPolynomX** array, int offset) {
  return array ? array + offset : nullptr;
}

}  // namespace

void QelMathNurbsMultiForm::EvalDerivatives(int arc, double local, int order, double* out,
                                            int form) const {
  RequireForms();
  QelMathCheckIndex(form - 1, _FormCount);
  QelRequireAtLeast(order, 0, "order", QelInputErrorClass::kMath);
  const int count = _Knots.GetDegree() + 1;
  QelBasisScratch<4> poles(4 * count);
  GatherHomogeneousPoles(*this, arc, form - 1, poles.Data());
  QelBasisScratch<kMaxCommandOrder + 1> basis((order + 1) * count);
  _Knots.EvalBasis(arc, local, order, basis.Data());

  QelScratch<4 * (kMaxCommandOrder + 1)> rows(4 * (order + 1));
  for (int k = 0; k <= order; ++k) {
    double sum[4] = {};
    for (int j = 0; j < count; ++j) {
      for (int c = 0; c < 4; ++c) sum[c] += basis[k * count + j] * poles[4 * j + c];
    }
    std::copy_n(sum, 4, &rows[4 * k]);
  }
  if (IsRational())
    QelMathRequire(QelRationalDerivatives(order, 3, rows.Data()), "null weight",
                   "the weights sum to 0 at the point, where a rational needs a denominator");
  for (int k = 0; k <= order; ++k) std::copy_n(&rows[4 * k], 3, out + 3 * k);
}

void QelMathNurbsMultiForm::Eval(int arc, double local, QelCrvEvalCommand command,
                                 QelMathPoint* point, QelMathVector* d1, QelMathVector* d2,
                                 QelMathVector* d3, int form) const {
  double rows[3 * (kMaxCommandOrder + 1)];
  EvalDerivatives(arc, local, std::max(0, QelHighestOrder(command)), rows, form);
  if (point && QelAsksForOrder(command, 0)) point->SetCoord(rows);
  if (d1 && QelAsksForOrder(command, 1)) d1->SetCoord(rows + 3);
  if (d2 && QelAsksForOrder(command, 2)) d2->SetCoord(rows + 6);
  if (d3 && QelAsksForOrder(command, 3)) d3->SetCoord(rows + 9);
}

void QelMathNurbsMultiForm::EvalAtParameter(double t, QelCrvEvalCommand command,
                                            QelMathPoint* point, QelMathVector* d1,
                                            QelMathVector* d2, QelMathVector* d3, int form) const {
  double local;
  int arc;
  _Knots.ConvertGlobalToLocalParameter(t, local, arc);
  Eval(arc, local, command, point, d1, d2, d3, form);
}

QelMathPoint QelMathNurbsMultiForm::Eval(double local, int arc, int form) const {
  QelMathPoint point;
  EvalDerivatives(arc, local, 0, point.Data(), form);
  return point;
}

QelMathPoint QelMathNurbsMultiForm::EvalPoint(double t, int form) const {
  double local;
  int arc;
  _Knots.ConvertGlobalToLocalParameter(t, local, arc);
  return Eval(local, arc, form);
}

void QelMathNurbsMultiForm::EvalND(int arc, double local, double* out, int form) const {
  std::copy_n(Eval(local, arc, form).Data(), _Dimension, out);
}

void QelMathNurbsMultiForm::GetEquations(int arc, int formIndex, QelMathPolynomX** x,
                                         QelMathPolynomX** y, QelMathPolynomX** z,
                                         QelMathPolynomX** w) const {
  RequireForms();
  QelMathCheckIndex(formIndex, _FormCount);
  const int degree = _Knots.GetDegree();
  QelBasisScratch<4> poles(4 * (degree + 1));
  QelBasisScratch<4> powers(4 * (degree + 1));
  GatherHomogeneousPoles(*this, arc, formIndex, poles.Data());
  QelArcPowerForm(degree, _Knots.GetKnotsAroundArc(arc), poles.Data(), 4, 0.0, powers.Data());

  QelMathPolynomX** const outputs[] = {x, y, z, w};
  const bool exists[] = {true, true, _Dimension == 3, IsRational()};
  QelBasisScratch<1> coefficients(degree + 1);
  for (int c = 0; c < 4; ++c) {
    if (!outputs[c]) continue;
    for (int power = 0; power <= degree; ++power) coefficients[power] = powers[4 * power + c];
    *outputs[c] = exists[c] ? new QelMathPolynomX(degree, coefficients.Data()) : nullptr;
  }
}

void QelMathNurbsMultiForm::GetEquations(int formIndex, QelMathPolynomX** x, QelMathPolynomX** y,
                                         QelMathPolynomX** z, QelMathPolynomX** w) const {
  for (int i = 0; i < _Knots.GetNumberOfArcs(); ++i) {
    GetEquations(i + 1, formIndex, Advanced(x, i), Advanced(y, i), Advanced(z, i), Advanced(w, i));
  }
}

void QelMathNurbsMultiForm::GetEquations(QelMathPolynomX** x, QelMathPolynomX** y,
                                         QelMathPolynomX** z) const {
  for (int formIndex = 0; formIndex < _FormCount; ++formIndex) {
    const int offset = formIndex * _Knots.GetNumberOfArcs();
    GetEquations(formIndex, Advanced(x, offset), Advanced(y, offset), Advanced(z, offset));
  }
}

void QelMathNurbsMultiForm::GetSquaredEquations(QelMathPolynomX*& x, QelMathPolynomX*& y,
                                                QelMathPolynomX*& z) const {
  GetEquations(1, 0, &x, &y, &z, nullptr);
  for (QelMathPolynomX* equation : {x, y, z}) {
    if (equation) Product(*equation, *equation, *equation);
  }
}

void QelMathNurbsMultiForm::GetGlobalEquation(int formIndex, QelMathFunctionX*& x,
                                              QelMathFunctionX*& y, QelMathFunctionX*& z) const {
  const auto snapshot = std::make_shared<const QelMathNurbsMultiForm>(CopyForms(formIndex, 1));
  const std::shared_ptr<FormEvaluations> kept(new FormEvaluations);
  x = new FormCoordinate(snapshot, 0, kept);
  y = new FormCoordinate(snapshot, 1, kept);
  z = new FormCoordinate(snapshot, 2, kept);
}

int QelMathNurbsMultiForm::Check_Cn(double tolerance, int junction, int order) const {
  RequireForms();
  double low, length;
  _Knots.GetInternalExtremities(junction, low, length);
  const int nextArc = _Knots.GetRealArcIndex(junction) + 1;
  std::vector<double> before(3 * QelMathCheckedSize(order + 1));
  std::vector<double> after(before.size());
  for (int form = 1; form <= _FormCount; ++form) {
    EvalDerivatives(junction, length, order, before.data(), form);
    EvalDerivatives(nextArc, 0.0, order, after.data(), form);
    for (int k = 0; k <= order; ++k) {
      if (!(QelMathPoint(&before[3 * k]).DistanceTo(QelMathPoint(&after[3 * k])) <= tolerance))
        return 0;
    }
  }
  return 1;
}

}  // namespace galvorn
