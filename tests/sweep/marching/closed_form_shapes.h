/*
 * Supplies a configurable shape whose section poles are computed from a function of the shape
 * parameter, plus a helix with exact derivatives to march or compare against. A test fills the
 * public fields, and the overrides answer from them: domains and breaks describe the parameter
 * range, the point evaluators sample the poles, and `EvalArcsAtParameters` builds whole sections.
 * Both point evaluators pass through `Attempt`, which counts calls and can simulate a solver that
 * fails far from its last solution.
 */
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "galvorn/core/results.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/sweep_doubles.h"

namespace galvorn {

/// An external shape whose section poles follow closed forms of the shape parameter u. Poles of
/// all forms lie end to end; `weight` makes the samples weighted (four doubles a pole).
class ClosedFormShape : public sweep_doubles::NullExternalShape {
 public:
  using PoleFunction = std::function<QelMathPoint(int pole, double u)>;
  using WeightFunction = std::function<double(int pole, double u)>;

  ClosedFormShape(std::vector<QelMathInterval> domainList, double parameterScale,
                  std::vector<int> polesOfForms, PoleFunction poleFunction)
      : NullShapeOperations(nullptr),
        domains(std::move(domainList)),
        scale(parameterScale),
        formPoles(std::move(polesOfForms)),
        pole(std::move(poleFunction)) {}

  int TotalPoles() const {
    int n = 0;
    for (const int p : formPoles) n += p;
    return n;
  }

  double GetParameterScale() override { return scale; }
  int GetNbDomains() const override { return static_cast<int>(domains.size()); }
  const QelMathInterval* GetDomain(int i) const override {
    // An index out of range gives null. The pointer leads into `domains` and is invalid once that
    // vector is resized.
    return i >= 0 && i < GetNbDomains() ? &domains[i] : nullptr;
  }
  void SetCurrentDomain(int i) override { current = i; }
  int GetCurrentDomain() const override { return current; }
  int GetNbOfPoints() override { return TotalPoles(); }
  int GetNbOfArcs() override { return static_cast<int>(formPoles.size()); }
  bool QuerySectionDataE() override { return static_cast<bool>(weight); }
  bool IsSectionOptionSet() const override { return pointInterpolation; }
  void GetFastEvalInfo(int& first, int& second, int& third) const override {
    first = kind;
    second = 0;
    third = hint;
  }
  void SetFastEval(int on) override { fastEval.push_back(on); }
  void GetBreakParameters(QelRawColldouble& params) override {
    params.RemoveAll();
    for (const double b : breaks) {
      // Only breaks strictly inside the current domain are reported: for a domain of [0.2, 0.9],
      // breaks at 0.2, 0.5 and 0.9 yield just 0.5.
      if (current >= 0 && domains[current].GetStart() < b && b < domains[current].GetEnd()) {
        params.Append(b);
      }
    }
  }
  void SetSolverValue(QelRawColldouble& params) override { params = allBreaks; }
  void PrepareEvaluation(int mode, int, QelRawColldouble& params, QelRawCollint& where) override {
    // Cuts are offered in mode 2 alone, and are appended to whatever the lists already hold.
    // `cuts` and `cutDomains` are read in parallel, so they need the same length.
    if (mode != 2) return;
    for (std::size_t k = 0; k < cuts.size(); ++k) {
      params.Append(cuts[k]);
      where.Append(cutDomains[k]);
    }
  }

  void EvalPoints(double u, double* xyz) override {
    // Comes before any write, so a simulated failure leaves the caller's array as it was.
    Attempt(u);
    for (int j = 0; j < TotalPoles(); ++j) {
      const QelMathPoint p = pole(j, u);
      for (int c = 0; c < 3; ++c) xyz[3 * j + c] = p[c];
    }
  }
  void EvalPointsWithOption(double u, double* xyzw) override {
    Attempt(u);
    for (int j = 0; j < TotalPoles(); ++j) {
      const QelMathPoint p = pole(j, u);
      // `weight` must be set before this is called: an empty `std::function` throws. Coordinates
      // are stored multiplied by the weight, which follows them.
      const double w = weight(j, u);
      for (int c = 0; c < 3; ++c) xyzw[4 * j + c] = w * p[c];
      xyzw[4 * j + 3] = w;
    }
  }
  /// Given the curve points and then the exact section, their largest pole distance in units of
  /// the length tolerance.
  double EvalStep(double, int given, const double* values) override {
    if (given != 1) return 0.5;
    const int n = TotalPoles(), stride = weight ? 4 : 3;
    double largest = 0.0;
    for (int j = 0; j < n; ++j) {
      double square = 0.0;
      for (int c = 0; c < 3; ++c) {
        // The exact section lies behind the curve points: with four unweighted poles it starts at
        // index 12. For weighted poles only the three multiplied coordinates count, not the
        // weight.
        const double d = values[stride * j + c] - values[stride * (n + j) + c];
        square += d * d;
      }
      largest = std::max(largest, std::sqrt(square));
    }
    // A pole distance of 0.0005 at a tolerance of 0.001 gives 0.5; above 1 the tolerance is
    // exceeded.
    return largest / lengthTolerance;
  }
  bool SetTolerances(const double values[3]) override {
    lengthTolerance = values[0];
    return false;
  }

  /// One multiform per form: a clamped cubic (or lower) vector with the form's pole count.
  QelFrFShapeResult* EvalArcsAtParameters(const QelMathSetOfPointsND* parameters) override {
    // Only the first parameter is used, so each call yields the sections at a single u.
    const double u = parameters->GetPoint(0)[0];
    std::vector<QelFrFNurbsMultiForm*> forms;
    int first = 0;
    for (const int p : formPoles) {
      // Four or more poles give a cubic, three a quadratic and two a line.
      const int degree = std::min(3, p - 1);
      std::vector<double> knots;
      std::vector<int> multiplicities;
      for (int k = 0; k <= p - degree; ++k) {
        knots.push_back(k * 1.0);
        // Full multiplicity at both ends clamps the curve. Five poles of degree 3 get knots 0, 1,
        // 2 with multiplicities 4, 1, 4: nine in all, which is poles + degree + 1.
        multiplicities.push_back(k == 0 || k == p - degree ? degree + 1 : 1);
      }
      const QelKnotVector vector(degree, 0, static_cast<int>(knots.size()), knots.data(),
                                 multiplicities.data());
      QelMathSetOfPoints points;
      std::vector<double> weights;
      for (int j = 0; j < p; ++j) {
        // Pole numbers run on across the forms: with forms of 4 and 3 poles, the second form
        // starts at pole 4.
        points.AddPoint(pole(first + j, u));
        weights.push_back(1.0 + 0.01 * j);
      }
      forms.push_back(new QelFrFNurbsMultiForm(nullptr, points, rationalForms ? 1 : 0, vector, 3, 1,
                                               rationalForms ? weights.data() : nullptr));
      first += p;
    }
    return new QelFrFMultiFormResult(forms.data(), static_cast<int>(forms.size()));
  }

  std::vector<QelMathInterval> domains;
  double scale;
  std::vector<int> formPoles;
  PoleFunction pole;
  WeightFunction weight;
  std::vector<double> breaks;   // break parameters, in shape parameter
  QelRawColldouble allBreaks;   // what `SetSolverValue` answers
  std::vector<double> cuts;     // C1 cuts, in shape parameter
  std::vector<int> cutDomains;  // the global domain of each cut
  int kind = 1;                 // 2: a variable-section shape
  int hint = 0;                 // positive: the evaluator shifts its border stencils
  bool pointInterpolation = false;
  bool rationalForms = false;
  double failWindow = -1.0;  // > 0: raise unless u is that close to the last success
  double lastSuccess = 0.0;
  double lengthTolerance = 0.001;
  int current = 0;
  int evaluations = 0;
  // Every value passed to `SetFastEval`, in order of the calls.
  std::vector<int> fastEval;

 private:
  void Attempt(double u) {
    // Counted before the check, so failed attempts are included.
    ++evaluations;
    // With a window of 0.1 and the last success at 0.5, u = 0.7 raises, yet 0.58 followed by 0.66
    // and 0.7 gets there. A failure leaves `lastSuccess` alone. It starts at 0, so the first
    // evaluation must lie near 0 too.
    if (failWindow > 0.0 && std::abs(u - lastSuccess) > failWindow) {
      throw QelGeoOpInError("TestShapeNoSolution_ERR_1", "QelGeometricOperators");
    }
    lastSuccess = u;
  }
};

/// Pole j of the helix: radius R_j about (3, -2) along z, two turns over [0, 1], 40 up.
inline QelMathPoint HelixPole(int j, double u) {
  // Four radii, so j must stay within 0 to 3.
  static const double radii[] = {10, 11, 12.5, 14};
  const double a = 4 * QelPI * u;
  return QelMathPoint(3 + radii[j] * std::cos(a), -2 + radii[j] * std::sin(a), 5 + j + 40 * u);
}
inline QelMathVector HelixPoleDerivative(int j, double u) {
  static const double radii[] = {10, 11, 12.5, 14};
  // Derivatives are taken by u, so the chain rule brings in one factor of 4 pi; a derivative by
  // the marching parameter needs a further division by the scale.
  const double a = 4 * QelPI * u, w = 4 * QelPI;
  return QelMathVector(-w * radii[j] * std::sin(a), w * radii[j] * std::cos(a), 40);
}
inline QelMathVector HelixPoleSecondDerivative(int j, double u) {
  static const double radii[] = {10, 11, 12.5, 14};
  const double a = 4 * QelPI * u, w = 4 * QelPI;
  // Height is linear in u, so its second derivative vanishes.
  return QelMathVector(-w * w * radii[j] * std::cos(a), -w * w * radii[j] * std::sin(a), 0);
}

}  // namespace galvorn
