/*
 * Measures how far a fitted multiform strays from the comb function it was fitted to. The distance
 * is wrapped as a function of one variable, whose value at a parameter is the worst over the rows,
 * and a maximiser searches it over the range. Break parameters tell the maximiser where smooth
 * pieces end. Rows are compared at equal parameters or by nearest point, a choice made once at
 * construction.
 */
#include "comb/multiform/fit_deviation.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "galvorn/comb/multi_form_comb.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/platform/numerics/solver/extrema.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {
namespace {

/// w -> the largest distance of a row of the fit from the comb points or comb ends at w that it
/// was fitted to. Its smooth pieces end at the samples, where the fit meets them, and, where the
/// fit runs on the samples' parameters, at its knots.
class RowDistance : public QelMathFunctionX {
 public:
  RowDistance(const QelMultiFormComb& function, int chains, const QelFrFNurbsMultiForm& fit,
              std::span<const double> samples, bool atEqualParameters, const QelGeoFactory* factory)
      : _Function(function), _Chains(chains), _Fit(fit), _Values(6 * chains) {
    _Breaks.assign(samples.begin(), samples.end());
    if (atEqualParameters) {
      const QelKnotVector& knots = *fit.GetKnotVector();
      _Breaks.insert(_Breaks.end(), knots.GetKnots(), knots.GetKnots() + knots.GetNumberOfKnots());
      std::sort(_Breaks.begin(), _Breaks.end());
      return;
    }
    for (int row = 1; row <= 2 * chains; ++row) {
      // The row is copied out alone because the nearest-point search is given a single multiform.
      _Rows.push_back(std::make_unique<QelFrFNurbsMultiForm>(fit.CopyForms(row - 1, 1)));
      _Nearest.emplace_back(
          QelCreateDistanceMin(factory, nullptr, QelMathPoint(), _Rows.back().get()));
    }
  }

  double Eval(const double& w) const override {
    _Function.Eval(w, _Values.data());
    double largest = 0.0;
    for (int row = 1; row <= 2 * _Chains; ++row) {
      const double* value = _Values.data() + 3 * (row - 1);
      largest = std::max(largest, Distance(row, QelMathPoint(value[0], value[1], value[2]), w));
    }
    return largest;
  }

  void GetBreakParameters(const QelMathInterval& interval,
                          std::vector<double>& breaks) const override {
    for (const double w : _Breaks) {
      const bool inside = w > interval.GetStart() && w < interval.GetEnd();
      // Relies on ascending breaks: a value equal to the last one kept is a duplicate and is
      // dropped. Samples {0, 1, 2} merged with knots {0, 2} leave only 1 inside [0, 2].
      if (inside && (breaks.empty() || w > breaks.back())) breaks.push_back(w);
    }
  }

 private:
  double Distance(int row, const QelMathPoint& point, double w) const {
    // No searches were built when the parameters are equal, so an empty list selects the direct
    // comparison.
    if (_Nearest.empty()) return _Fit.EvalPoint(w, row).DistanceTo(point);
    QelDistanceMinPtMultiForm& nearest = *_Nearest[row - 1];
    nearest.SetPoint(point);
    nearest.Run();
    return nearest.GetDistance();
  }

  const QelMultiFormComb& _Function;
  int _Chains;
  const QelFrFNurbsMultiForm& _Fit;
  std::vector<double> _Breaks;
  mutable std::vector<double> _Values;
  // Declared before the searches, so destroyed after them: they were given pointers to these rows.
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> _Rows;
  std::vector<std::unique_ptr<QelDistanceMinPtMultiForm>> _Nearest;
};

}  // namespace

double FitDeviation(const QelMultiFormComb& function, int chains, const QelFrFNurbsMultiForm& fit,
                    std::span<const double> samples, const QelMathInterval& range,
                    bool atEqualParameters, const QelGeoFactory* factory) {
  const RowDistance distance(function, chains, fit, samples, atEqualParameters, factory);
  QelMathSetOfPointsND peak(1);
  MaximizeFunctionX(distance, range, peak);
  // The maximiser gives back the parameter of the peak, so the distance is evaluated there once
  // more.
  return distance.Eval(peak.GetPoint(0)[0]);
}

}  // namespace galvorn
