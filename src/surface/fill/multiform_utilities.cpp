/*
 * Builds the derivative of a multiform, a set of curves over one knot vector, or its product with
 * a polynomial law, and grades the continuity between neighbouring multiforms. The derivative
 * works straight on the poles, while the product goes through power-basis equations arc by arc and
 * back to poles. Both refuse rational input by throwing, answer null with null, and return a new
 * multiform that the caller owns. The continuity check joins each pair of neighbours into a
 * temporary multiform and writes its answers to the caller's array.
 */
#include "galvorn/surface/fill/multiform_utilities.h"

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/spline/interpolation.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {
namespace {

constexpr unsigned kInvalidMultiForm = 0x2000c;

[[noreturn]] void RaiseInvalidMultiForm() { throw QelFrFOpeInputError(kInvalidMultiForm); }

// Two knots closer than this are one: the parametric resolution (the noise ratio, not the length
// resolution, which would refuse ordinary short arcs), scaled in the later behaviour.
double CoincidenceThreshold(const QelFrFNurbsMultiForm& form, short level) {
  const QelTolerance* tolerance = form.GetTolerance();
  double eps = tolerance->GetNoiseRatio();
  if (level >= QelVyrVersionLevel_Sweep_XScaleStep19) eps *= tolerance->GetScale();
  return eps;
}

// The coefficients of a * b about their common origin, in ascending powers.
std::vector<double> PolynomialProduct(const QelMathPolynomX& a, const QelMathPolynomX& b) {
  const int da = a.GetDegree();
  const int db = b.GetDegree();
  std::vector<double> product(da + db + 1, 0.0);
  // Each pair adds to the power i + j: (1 + 2x)(3 + x) puts 3 in slot 0, 1 + 6 = 7 in slot 1 and 2
  // in slot 2.
  for (int i = 0; i <= da; ++i) {
    for (int j = 0; j <= db; ++j) product[i + j] += a.GetCoefficients()[i] * b.GetCoefficients()[j];
  }
  return product;
}

}  // namespace

QelFrFNurbsMultiForm* DeriveMultiForm(const QelFrFNurbsMultiForm* form) {
  if (form == nullptr) return nullptr;
  QelSoftwareConfiguration* configuration = form->GetSoftwareConfiguration();
  const short level = GetVyrLevel(configuration, "");
  const QelKnotVector& knots = *form->GetKnotVector();
  const int degree = knots.GetDegree();
  const int forms = form->GetNumberOfForms();
  if (form->IsRational()) RaiseInvalidMultiForm();

  // SetDegree lowers a multiple inner knot by one; raise it back so that every multiplicity stays.
  QelKnotVector derivedKnots(knots, 1.0, 0.0, &QelGetDefaultTolerance());
  derivedKnots.SetDegree(degree - 1);
  // Ranks start at 1, so the loop visits inner knots only. At degree 3 a double inner knot is C1;
  // kept double at degree 2 it is C0, as the derivative there must be.
  for (int rank = 2; rank < knots.GetNumberOfKnots(); ++rank) {
    if (knots.GetKnotMultiplicity(rank) > 1) {
      derivedKnots.SetKnotMultiplicity(rank, derivedKnots.GetKnotMultiplicity(rank) + 1);
    }
  }

  const double eps = CoincidenceThreshold(*form, level);
  const std::span<const double> flat = knots.GetFlatKnots();
  const int poles = form->GetNumberOfCPsByForm();
  const QelMathPoint* source = form->GetControlPoints();
  // Q_i = p (P_(i+1) - P_i) / (u_(i+p+1) - u_(i+1)), pole j of form f at j * forms + f.
  std::vector<QelMathPoint> derived(static_cast<std::size_t>(poles - 1) * forms);
  for (int i = 0; i + 1 < poles; ++i) {
    // The span covers degree + 1 consecutive flat knots, so it closes up where an inner knot has
    // multiplicity degree + 1: the curve may break there and has no derivative pole. For degree 2
    // on 0, 0, 0, 1, 1, 1 both spans are 1 and the factor is 2.
    const double span = flat[i + degree + 1] - flat[i + 1];
    if (std::fabs(span) < eps) RaiseInvalidMultiForm();
    for (int f = 0; f < forms; ++f) {
      const QelMathPoint& a = source[i * forms + f];
      const QelMathPoint& b = source[(i + 1) * forms + f];
      const double factor = degree / span;
      derived[i * forms + f] = QelMathPoint((b - a) * factor);
    }
  }
  return new QelFrFNurbsMultiForm(configuration, derived.data(), 0, derivedKnots,
                                  form->GetDimension(), forms, nullptr, form->GetTolerance());
}

QelFrFNurbsMultiForm* MultiplyMultiFormByPolynom(const QelFrFNurbsMultiForm* form,
                                                 const QelMathPolynomX* law) {
  if (form == nullptr || law == nullptr) return nullptr;
  const QelKnotVector& knots = *form->GetKnotVector();
  const int degree = knots.GetDegree();
  const int arcs = knots.GetNumberOfArcs();
  const int dimension = form->GetDimension();
  const int forms = form->GetNumberOfForms();
  if (form->IsRational() || (dimension == 2 && forms > 1)) RaiseInvalidMultiForm();
  const int productDegree = degree + law->GetDegree();
  const int block = productDegree + 1;

  // Coefficients run arc by arc, then coordinate by coordinate of every form in turn.
  std::vector<double> coefficients(static_cast<std::size_t>(arcs) * forms * dimension * block);
  // After the loops this holds the origin of the last arc of the last form, which alone picks the
  // conversion flag for all the coefficients.
  double lastOrigin = 0.0;
  for (int f = 0; f < forms; ++f) {
    std::vector<QelMathPolynomX*> x(arcs, nullptr), y(arcs, nullptr), z(arcs, nullptr);
    form->GetEquations(f, x.data(), y.data(), dimension == 3 ? z.data() : nullptr);
    for (int a = 0; a < arcs; ++a) {
      // The equations arrive as raw pointers, and these holders free them at the end of each arc.
      // For a planar form ez stays null and is not read, since the coordinate loop stops at the
      // dimension.
      std::unique_ptr<QelMathPolynomX> ex(x[a]), ey(y[a]), ez(z[a]);
      const double arcOrigin = ex->GetOrigin();
      lastOrigin = arcOrigin;
      // The law in the variable of the arc's equations: L(x + t_a - t_0).
      QelMathPolynomX shifted = *law;
      shifted.SetOrigin(arcOrigin);
      // The law runs from the first knot, not from parameter zero. With knots 10, 12, 15 and both
      // origins 0, the second arc (a = 1) shifts by 2, so that L(t) = t becomes x + 2.
      shifted.ApplyFormalShiftOnVariable(knots.GetKnotValue(a + 1) - knots.GetFirstKnot() +
                                         arcOrigin - law->GetOrigin());
      const QelMathPolynomX* coordinates[3] = {ex.get(), ey.get(), ez.get()};
      for (int c = 0; c < dimension; ++c) {
        const std::vector<double> product = PolynomialProduct(shifted, *coordinates[c]);
        // With 2 forms in space and a block of 5, arc 1, form 0, coordinate 2 starts at ((1 * 2 +
        // 0) * 3 + 2) * 5 = 40.
        double* out =
            &coefficients[((static_cast<std::size_t>(a) * forms + f) * dimension + c) * block];
        // Reading a whole block relies on each coordinate's equation having the full degree of the
        // knot vector.
        for (int k = 0; k < block; ++k) out[k] = product[k];
      }
    }
  }

  QelKnotVector productKnots(knots, 1.0, 0.0);
  productKnots.SetDegree(productDegree);
  std::unique_ptr<QelMathPoint[]> poles(FromPolynomialBasisToNurbsBasis(
      productKnots, dimension * forms, coefficients.data(), lastOrigin != 0.0 ? 1 : 0));
  return new QelFrFNurbsMultiForm(form->GetSoftwareConfiguration(), poles.get(), 0, productKnots,
                                  dimension, forms, nullptr, form->GetTolerance());
}

void QelCheckContinuityCrvs(int& count, QelFrFNurbsMultiForm** list, int& order, double& tolerance,
                            int*& results) {
  if (list == nullptr || results == nullptr) {
    QelVyrnull();
    return;
  }
  // A single multiform has no junction, so the results stay untouched and the tolerance is not
  // examined.
  if (count < 2) return;
  // An infinite tolerance would call every junction continuous, a NaN none.
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  const QelTolerance& defaultTolerance = QelGetDefaultTolerance();
  for (int i = 0; i + 1 < count; ++i) {
    // A null entry ends the whole check: results of earlier junctions stay written, later ones
    // keep what the caller had there.
    if (list[i] == nullptr || list[i + 1] == nullptr) {
      QelVyrnull();
      return;
    }
    // The left form's arc count locates the joint: with 3 arcs on the left and 2 on the right, it
    // follows arc 3 of the 5.
    const int junction = list[i]->GetKnotVector()->GetNumberOfArcs();
    // The default resolution serves to join the two forms; the caller's tolerance only judges the
    // continuity afterwards.
    const QelFrFNurbsMultiForm joined(list[i]->GetSoftwareConfiguration(), list + i, 2,
                                      defaultTolerance.GetResolution(), &defaultTolerance);
    results[i] = joined.Check_Cn(tolerance, junction, order);
  }
}

}  // namespace galvorn
