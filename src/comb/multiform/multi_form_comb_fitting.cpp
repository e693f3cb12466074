/*
 * Turns the comb function into a multiform with two rows per chain, one for the points and one for
 * the ends of the G1 vectors. Several chains are fitted together on a common parameter, while a
 * single chain is fitted comb by comb and the pieces are joined. Either path uses a curve
 * approximation or a fit through adaptive samples. A single comb whose first fit fails gets a
 * second one with a stretched parameter, and then in some cases one cubic arc. The current comb,
 * limits and stretch are members that the evaluation reads, so they are set before sampling.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "comb/multiform/fit_deviation.h"
#include "galvorn/comb/comb.h"
#include "galvorn/comb/comb_multi_curve_function.h"
#include "galvorn/comb/multi_comb.h"
#include "galvorn/comb/multi_form_comb.h"
#include "galvorn/platform/analysis/curve_approximation.h"
#include "galvorn/platform/analysis/point_fitting.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {
namespace {

/// One comb is never sampled at more points.
constexpr int kMostSamplesOfOneComb = 2000;

/// The rows that the fitting reads: coordinates `first` to `first + 2` of every sample, with the
/// end tangents taken from the same coordinates of the end derivatives.
void FillRow(const QelMathSetOfPointsND& samples, int first, const double* startDerivative,
             const double* endDerivative, QelMathSetOfPointsNDTwoTangents& row) {
  // The same row object may be refilled for one row after another, so the points of the last one
  // go first.
  row.RemoveAll();
  for (int i = 0; i < samples.GetNumberOfPoints(); ++i) row.AddPoint(samples.GetPoint(i) + first);
  row.SetFirstTangent(startDerivative + first);
  row.SetLastTangent(endDerivative + first);
}

/// Runs the fit; 1 when it raised, as it does when it misses the tolerance with free knots.
int RunFitting(QelFitting& fitting) {
  try {
    fitting.Run();
  } catch (const QelError&) {
    return 1;
  }
  return 0;
}

/// The parameters of the samples, as one array.
std::vector<double> SampleParameters(const QelMathSetOfPointsND& parameters) {
  std::vector<double> values(parameters.GetNumberOfPoints());
  for (int i = 0; i < parameters.GetNumberOfPoints(); ++i) values[i] = parameters.GetPoint(i)[0];
  return values;
}

}  // namespace

// The tolerance for the end row is the sideways shift that turns the shortest comb vector by the
// angular tolerance. With an angle of 0.01 and a shortest length of 50 it is about 0.5. The G0
// tolerance stands in as the length for shorter vectors, so that a comb shrinking to nothing does
// not ask for a tolerance of zero.
double QelMultiFormComb::EndRowTolerance(const QelFrFComb& comb) const {
  double shortest = 0.0;
  double longest = 0.0;
  comb.GetMinMaxCombLength(shortest, longest);
  return std::sin(_G1Tolerance) * std::max(shortest, _G0Tolerance);
}

// One null chain makes the whole call return null, before anything is fitted. With a single chain
// the kind of approximation is not looked at here but later, in FitOneComb. A given knot vector is
// applied after the fit, except on the joint approximation of several chains, which does not take
// it.
QelFrFNurbsMultiForm* QelMultiFormComb::GetMultiForm(const QelKnotVector* knots) {
  for (int i = 0; i < _MultiCombCount; ++i) {
    if (!_MultiCombs[i]) {
      QelVyrnull();
      return nullptr;
    }
  }
  if (_MultiCombCount == 1) {
    const int combCount = _MultiCombs[0]->GetNumberOfComb();
    if (combCount == 1) return GetMultiFormForOneComb(1, knots);
    return JoinCombs(combCount, knots);
  }
  return _KindOfApprox == 1 ? GetMultiFormByApproximation() : GetMultiFormBySampling(knots);
}

/// The combs of the one chain fitted one after the other and joined end to end.
QelFrFNurbsMultiForm* QelMultiFormComb::JoinCombs(int combCount, const QelKnotVector* knots) {
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> pieces;
  for (int i = 1; i <= combCount; ++i) {
    // Combs are numbered from 1. The pieces are fitted without the imposed knots, which concern
    // the joined form and are applied to it at the end.
    pieces.emplace_back(GetMultiFormForOneComb(i, nullptr));
    // A comb that gives nothing fails the whole chain; the others go with `pieces`.
    if (!pieces.back()) return nullptr;
  }
  std::vector<const QelFrFNurbsMultiForm*> array;
  for (const auto& piece : pieces) array.push_back(piece.get());
  const QelTolerance& tolerance = QelToleranceOf(_Factory);
  auto* result = new QelFrFNurbsMultiForm(_Configuration.GetSoftwareConfiguration(), array.data(),
                                          combCount, tolerance.GetResolution(), &tolerance);
  if (knots) result->ChangeKnotVector(*knots, 1, 1);
  return result;
}

/// The first comb of every chain, approximated together: two rows per chain.
QelFrFNurbsMultiForm* QelMultiFormComb::GetMultiFormByApproximation() {
  // These functions own the lists from which the curve functions and limits are gathered, so they
  // are kept until the approximation has run.
  std::vector<std::unique_ptr<QelCombMultiCurveFunction>> functions;
  QelListPtrQelMathCurveFunction curveFunctions;
  QelRawColldouble ranges;
  for (int i = 0; i < _MultiCombCount; ++i) {
    functions.push_back(std::make_unique<QelCombMultiCurveFunction>(Chain(i).GetOneComb(1), 0));
    if (functions.back()->Run() != 0) return nullptr;
    curveFunctions.Append(*functions.back()->GetListOfMathCurveFunction());
    const QelRawColldouble& limits = *functions.back()->GetListOfLimits();
    for (int k = 1; k <= 4; ++k) ranges.Append(limits[k]);
  }

  std::unique_ptr<QelFrFMultiCurveApprox> approximation(
      QelCreateMultiCurveApprox(_Factory, _Configuration.GetSoftwareConfiguration(), _G0Tolerance,
                                {}, {}, curveFunctions, ranges, QelSkillAdvanced));
  if (!approximation) return nullptr;
  for (int i = 0; i < _MultiCombCount; ++i) {
    const QelFrFComb* comb = Chain(i).GetOneComb(1);
    if (!comb) {
      QelVyrnull();
      return nullptr;
    }
    // Chain i owns rows 2i + 1 and 2i + 2, so chain 1 has rows 3 and 4. Only the even row, that of
    // the ends, gets the angular tolerance; the point row keeps the G0 tolerance given at
    // creation.
    approximation->SetTolerance(EndRowTolerance(*comb), 2 * i + 2);
    approximation->SetOrientation(comb->GetCurveOrientation(), 2 * i + 1);
    approximation->SetOrientation(comb->GetCurveOrientation(), 2 * i + 2);
  }
  if (_SurfaceParameters[0] > 0) approximation->SetMaxDegree(_SurfaceParameters[0]);
  if (_SurfaceParameters[1] > 0) approximation->SetMaxNbArcs(_SurfaceParameters[1]);
  if (approximation->Run() != 0) return nullptr;

  std::unique_ptr<QelFrFNurbsMultiForm> result;
  for (int form = 1; form <= 2 * _MultiCombCount; ++form) {
    std::unique_ptr<QelFrFNurbsMultiForm> row(approximation->GetResult(form));
    // The rows are joined in ascending order, which later keeps a chain's points just before its
    // ends. One missing row drops those already gathered.
    if (!row) return nullptr;
    if (!result) {
      result = std::move(row);
    } else {
      result->AddForms(*row);
    }
  }
  _G0MaxDeviation = 0.0;
  // The step of 2 visits the point rows alone, so the end rows do not enter the G0 deviation.
  for (int form = 1; form <= 2 * _MultiCombCount; form += 2) {
    _G0MaxDeviation = std::max(_G0MaxDeviation, approximation->GetDeviation(form));
  }
  return result.release();
}

/// All chains sampled together over [0, A] and fitted on one knot vector.
QelFrFNurbsMultiForm* QelMultiFormComb::GetMultiFormBySampling(const QelKnotVector* knots) {
  // With a current comb still set, the evaluation would fill the six values of that comb and leave
  // the other chains unwritten.
  _CurrentComb = nullptr;
  const double range = _MeanParametricSpace;
  SetDomain(QelMathInterval(0.0, range));
  const int dimension = 6 * _MultiCombCount;
  QelMathSetOfPointsND samples(dimension);
  QelMathSetOfPointsND parameters(1);
  const QelMathAttrRepartition repartition(0.01 * QelToleranceOf(_Factory).GetScale(),
                                           0.001 * range, 0.1 * range);
  QelMathAttrList attributes;
  attributes.Append(&repartition);
  Sample(QelMathInterval(0.0, range), samples, parameters, &attributes,
         std::numeric_limits<int>::max());
  const int count = samples.GetNumberOfPoints();
  if (count < 2) return nullptr;
  std::vector<double> start(dimension);
  std::vector<double> end(dimension);
  EvalFirstDeriv(0.0, start.data());
  EvalFirstDeriv(range, end.data());

  QelMathSetOfPointsNDTwoTangents row(3);
  std::unique_ptr<QelFitting> fitting(QelCreateFitting(
      _Factory, _Configuration.GetSoftwareConfiguration(), &row, _G0Tolerance, QelSkillAdvanced));
  if (!fitting) {
    QelVyrnull();
    return nullptr;
  }
  fitting->SetDimension(3);
  fitting->SetSizes(2 * _MultiCombCount, count);
  for (int k = 1; k <= 2 * _MultiCombCount; ++k) {
    // Row k starts at coordinate 3(k - 1): for two chains, k = 3 starts at 6, the points of the
    // second chain.
    FillRow(samples, 3 * (k - 1), start.data(), end.data(), row);
    fitting->SetPoints(k, row);
  }
  const std::vector<double> values = SampleParameters(parameters);
  if (_SameParametrization == QelKeepParameterization) fitting->SetParameters(values.data());
  // The return code is not used here: a form that misses the tolerance is still accepted if the
  // fitting gives one, and the deviation below tells how far off it is. The fit of a single comb,
  // in contrast, gives up on that code.
  RunFitting(*fitting);
  QelFrFNurbsMultiForm* result = fitting->GetMultiForm();
  if (!result) {
    QelVyrnull();
    return nullptr;
  }
  // Taken before any imposed knots are applied, so it describes the form as fitted.
  _G0MaxDeviation =
      std::max(fitting->GetMaxDeviation(),
               FitDeviation(*this, _MultiCombCount, *result, values, QelMathInterval(0.0, range),
                            _SameParametrization == QelKeepParameterization, _Factory));
  if (knots) result->ChangeKnotVector(*knots, 1, 1);
  return result;
}

// Works on comb `comb` of the first chain, counted from 1. The order matters: the fit runs in the
// curve's direction, a reversed curve then has its form inverted, imposed knots come next, and the
// comb's own ratio is taken out last, pole by pole, on the final knot vector.
QelFrFNurbsMultiForm* QelMultiFormComb::GetMultiFormForOneComb(int comb,
                                                               const QelKnotVector* knots) {
  const QelFrFComb* current = _MultiCombs[0] ? _MultiCombs[0]->GetOneComb(comb) : nullptr;
  if (!current) {
    QelVyrnull();
    return nullptr;
  }
  // It stays set after the return, so that later evaluations read this comb until it is cleared or
  // replaced.
  _CurrentComb = current;
  QelCrvLimits limits;
  current->GetLimits(limits);
  _CurrentLimits[0] = limits.GetLow().GetParam();
  _CurrentLimits[1] = limits.GetHigh().GetParam();
  // Every comb starts unstretched, so that its multiform lies on its own limits.
  _ParameterStretch = 1.0;

  QelFrFNurbsMultiForm* result = nullptr;
  // A point comb goes straight to the single arc without trying a fit.
  if (current->IsATypeOf(QelPointComb)) {
    ComputeDegeneratedMultiForm(result);
  } else if (FitOneComb(result) != 0) {
    FitAgain(result);
  }
  if (!result) {
    QelVyrnull();
    return nullptr;
  }
  if (current->GetCurveOrientation() == -1) result->Invert();
  if (knots) result->ChangeKnotVector(*knots, 1, 1);
  TakeOutCombRatio(current->GetRatio(), *result);
  return result;
}

/// After a failed fit: one arc when the comb is too short; else a fit with the parameter
/// stretched, and one arc for a 3D comb that still fails. Another comb raises input error
/// 0x20008. The result comes back on the comb's limits.
void QelMultiFormComb::FitAgain(QelFrFNurbsMultiForm*& result) {
  const double t0 = _CurrentLimits[0];
  const double t1 = _CurrentLimits[1];
  const QelTolerance& tolerance = QelToleranceOf(_Factory);
  if (std::abs(t1 - t0) < tolerance.GetNoiseLength()) {
    ComputeDegeneratedMultiForm(result);
    return;
  }
  const int level = GetVyrLevel(_Configuration.GetSoftwareConfiguration());
  const double floor = level >= QelVyrVersionLevel_Sweep_XScaleStep15 ? 1.0 : tolerance.GetScale();
  // The stretched range is the old one times the floor, plus one resolution. With a floor of 1, a
  // resolution of 0.001 and a range of 0.01, the stretch is 1.1 and the range 0.011. The earlier
  // return keeps the divisor away from zero.
  _ParameterStretch = tolerance.GetResolution() / (t1 - t0) + floor;
  if (const int code = FitOneComb(result); code != 0) {
    if (!_CurrentComb->IsATypeOf(Qel3DComb)) {
      QelRaiseInvalidValue(
          QelInputErrorClass::kOperator, "comb to fit",
          QelDescribeValue("its fit over [%s, %s] ended with code %d, and only a "
                           "3D comb falls back to a degenerate form",
                           QelNumberText(t0).c_str(), QelNumberText(t1).c_str(), code));
    }
    ComputeDegeneratedMultiForm(result);
  }
  // Needed for the arc as well as for the fit, since both were built over the stretched limits.
  if (result) result->ChangeParametricSpace(t0, t1);
}

/// The comb's own scaling of its G1 vector is taken out of the end row (row 2).
void QelMultiFormComb::TakeOutCombRatio(double ratio, QelFrFNurbsMultiForm& form) const {
  // A ratio of 1 within the tolerance leaves the form untouched.
  if (std::abs(ratio - 1.0) <= GetTolerance().GetZeroRatio()) return;
  const int poles = form.GetKnotVector()->GetNumberOfControlPoints();
  for (int j = 1; j <= poles; ++j) {
    const QelMathPoint point = form.GetOneControlPoint(j, 1);
    const QelMathPoint end = form.GetOneControlPoint(j, 2);
    // With a ratio of 2, a point at (1, 0, 0) and an end at (5, 0, 0), the end moves to (3, 0, 0).
    // Working on the poles is enough because both rows share one knot vector, so a linear
    // combination of the rows is the same combination of their poles.
    form.SetOneControlPoint(j, 2, point + (end - point) / ratio);
  }
}

int QelMultiFormComb::FitOneComb(QelFrFNurbsMultiForm*& result) {
  const double w0 = _ParameterStretch * _CurrentLimits[0];
  const double w1 = _ParameterStretch * _CurrentLimits[1];
  // Cleared so that a failed attempt leaves null, which the callers test after the fallbacks.
  result = nullptr;
  return _KindOfApprox == 1 ? FitOneCombByApproximation(result, w0, w1)
                            : FitOneCombBySampling(result, w0, w1);
}

/// Both rows over the comb's limits: the approximation keeps the parameter of its input, which
/// the stretch does not reach.
int QelMultiFormComb::FitOneCombByApproximation(QelFrFNurbsMultiForm*& result, double /*w0*/,
                                                double /*w1*/) {
  QelCombMultiCurveFunction function(_CurrentComb, 0);
  if (function.Run() != 0) return 1;
  std::unique_ptr<QelFrFMultiCurveApprox> approximation(QelCreateMultiCurveApprox(
      _Factory, _Configuration.GetSoftwareConfiguration(), _G0Tolerance, {}, {},
      *function.GetListOfMathCurveFunction(), *function.GetListOfLimits(), QelSkillAdvanced));
  if (!approximation) return 1;
  approximation->SetTolerance(EndRowTolerance(*_CurrentComb), 2);
  if (_SurfaceParameters[0] > 0) approximation->SetMaxDegree(_SurfaceParameters[0]);
  if (_SurfaceParameters[1] > 0) approximation->SetMaxNbArcs(_SurfaceParameters[1]);
  // The outcome is judged by whether both rows can be fetched, not by the return code as in the
  // joint approximation of several chains.
  approximation->Run();
  std::unique_ptr<QelFrFNurbsMultiForm> points(approximation->GetResult(1));
  if (!points) return 1;
  const std::unique_ptr<QelFrFNurbsMultiForm> ends(approximation->GetResult(2));
  if (!ends) return 1;
  points->AddForms(*ends);
  _G0MaxDeviation = approximation->GetDeviation(1);
  result = points.release();
  return 0;
}

int QelMultiFormComb::FitOneCombBySampling(QelFrFNurbsMultiForm*& result, double w0, double w1) {
  SetDomain(QelMathInterval(w0, w1));
  QelMathSetOfPointsND samples(6, 20);
  QelMathSetOfPointsND parameters(1, 20);
  const QelMathAttrRepartition repartition(QelToleranceOf(_Factory).GetResolution(), _G0Tolerance,
                                           0.05 * (w1 - w0));
  QelMathAttrList attributes;
  attributes.Append(&repartition);
  Sample(QelMathInterval(w0, w1), samples, parameters, &attributes,
         std::numeric_limits<int>::max());
  const int count = samples.GetNumberOfPoints();
  if (count < 2) return 1;
  // Exactly 2000 samples are still accepted. Beyond that the error leaves the method as an
  // exception, so the stretched second attempt is not made, unlike after a returned 1.
  if (count > kMostSamplesOfOneComb) {
    QelRaiseInvalidValue(QelInputErrorClass::kOperator, "number of comb samples",
                         QelDescribeValue("%d is above %d", count, kMostSamplesOfOneComb));
  }
  double start[6];
  double end[6];
  EvalFirstDeriv(w0, start);
  EvalFirstDeriv(w1, end);
  QelMathSetOfPointsNDTwoTangents pointRow(3, count);
  QelMathSetOfPointsNDTwoTangents endRow(3, count);
  // Both rows come from the same six-coordinate samples: the points from coordinate 0, the ends
  // from coordinate 3.
  FillRow(samples, 0, start, end, pointRow);
  FillRow(samples, 3, start, end, endRow);

  std::unique_ptr<QelFitting> fitting(QelCreateFitting(_Factory,
                                                       _Configuration.GetSoftwareConfiguration(),
                                                       &pointRow, _G0Tolerance, QelSkillAdvanced));
  if (!fitting) return 1;
  fitting->SetDimension(3);
  fitting->SetSizes(2, count);
  fitting->SetPoints(1, pointRow);
  fitting->SetPoints(2, endRow);
  const std::vector<double> values = SampleParameters(parameters);
  if (_SameParametrization == QelKeepParameterization) fitting->SetParameters(values.data());
  // A fit that raised counts as failed, even if it holds a form, and sends a first attempt on to
  // FitAgain.
  if (RunFitting(*fitting) != 0) return 1;
  result = fitting->GetMultiForm();
  if (!result) return 1;
  // The fitting tells its distance at the samples; between them the fit can stray farther.
  const double between = FitDeviation(*this, 1, *result, values, QelMathInterval(w0, w1),
                                      _SameParametrization == QelKeepParameterization, _Factory);
  // The former value takes part in the maximum, so that when the combs of a chain are fitted in
  // turn the worst of them stands. With 0.002 from an earlier comb, 0.001 at the samples and 0.003
  // between them, the result is 0.003.
  _G0MaxDeviation = std::max({_G0MaxDeviation, fitting->GetMaxDeviation(), between});
  return 0;
}

}  // namespace galvorn
