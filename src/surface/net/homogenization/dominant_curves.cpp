/*
 * Holds the curves of a chain while NURBS curves replace them, and supplies the steps for it:
 * making a multiform, rebuilding a curve, building a knot vector and removing knots that bound
 * degenerate arcs. A caller reads the chain into `DominantCurves`, puts rebuilt curves into
 * `current`, then calls `BuildChain` and `Keep`. A curve counts as rebuilt when its pointer
 * differs from the one in `input`; this decides both the limits it gets in the new chain and
 * whether the destructor removes it. If an exception comes before `Keep`, the rebuilt curves still
 * in `current` leave the factory.
 */
#include "surface/net/homogenization/dominant_curves.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/conversion/converter.h"
#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "surface/net/tools/net_tools.h"

namespace galvorn {

namespace {

/// At most so many arcs for a curve on a surface fitted in space.
constexpr int kOnSurfaceMaxArcs = 80;

bool IsLine(const QelCurve& curve) {
  return dynamic_cast<const QelLine*>(&curve) || dynamic_cast<const QelPLine*>(&curve);
}

}  // namespace

// Global parameters begin at the low limit of the first curve, not at 0: limits [2, 5] and [0, 4]
// give `cumulative` 2, 5, 9. Orientations are reduced to -1 or 1, with 0 read as forward.
DominantCurves::DominantCurves(const QelFrFCompositeCurve& ccv, QelGeoFactory* owner)
    : factory(owner) {
  const int n = ccv.GetNumberOfCurves();
  cumulative.assign(n + 1, 0.0);
  for (int i = 0; i < n; ++i) {
    input.push_back(ccv.GetCurve(i));
    limits.push_back(ccv.GetCurveLimits(i));
    orientations.push_back(ccv.GetOrientation(i) < 0 ? -1 : 1);
    sides.push_back(ccv.GetSupportSide(i));
    start.push_back(limits[i].GetLow().GetParam());
    end.push_back(limits[i].GetHigh().GetParam());
    if (i == 0) cumulative[0] = start[0];
    cumulative[i + 1] = cumulative[i] + (end[i] - start[i]);
  }
  current = input;
}

// Only the curve now in `current` is known here, so code that replaces a rebuilt curve a second
// time has to remove the earlier one itself.
DominantCurves::~DominantCurves() {
  if (!factory) return;
  for (int i = 0; i < Count(); ++i) {
    if (IsRebuilt(i)) factory->Remove(current[i]);
  }
}

// For a curve on [0, 4] that starts at global 5, t = 1 gives 6 when it runs forward and 4 - 1 + 5
// = 8 when it is reversed.
double DominantCurves::GlobalParameter(int c, double t) const {
  const double along = orientations[c] < 1 ? end[c] - t : t - start[c];
  return along + cumulative[c];
}

// Building the chain does not end this object's hold on the rebuilt curves: without a `Keep`
// afterwards, the destructor removes curves that the new chain uses.
QelFrFCompositeCurve* DominantCurves::BuildChain(QelSoftwareConfiguration* configuration) const {
  std::vector<QelCrvLimits> chainLimits(Count());
  for (int i = 0; i < Count(); ++i) {
    chainLimits[i] = IsRebuilt(i) ? current[i]->GetLimits() : limits[i];
  }
  QelFrFCompositeCurve* chain = CreateCompositeCurve(Count(), current.data(), chainLimits.data(),
                                                     orientations.data(), sides.data());
  chain->SetSoftwareConfiguration(configuration);
  return chain;
}

// The caller owns the form returned.
QelFrFNurbsMultiForm* ElementaryMultiForm(QelGeoFactory* factory,
                                          QelSoftwareConfiguration* configuration,
                                          const QelCurve& curve, const QelCrvLimits& limits,
                                          bool linesByConverter) {
  const auto* onSurface = dynamic_cast<const QelPCurve*>(&curve);
  if (!linesByConverter || !IsLine(curve)) {
    return new QelFrFNurbsMultiForm(configuration, &curve, &limits, factory->GetTolerance(),
                                    onSurface != nullptr);
  }
  QelConvertCrvToNurbsCrv* converter = QelCreateConvertCrvToNurbsCrv(factory, nullptr, curve);
  std::unique_ptr<QelFrFNurbsMultiForm> form;
  try {
    if (onSurface) converter->SetOutputDimension(2);
    converter->Run();
    // Taken over before the converter is released, and freed by the smart pointer if the split
    // below throws.
    form.reset(converter->GetMultiForm());
  } catch (...) {
    Remove(converter);
    throw;
  }
  Remove(converter);
  const double a = limits.GetLow().GetParam();
  const double b = limits.GetHigh().GetParam();
  const QelKnotVector& knots = *form->GetKnotVector();
  // The converter was given no limits, so its form may cover more than the chain uses. The
  // comparison is exact: the cut is skipped only when both ends already agree to the last bit.
  if (a != knots.GetFirstKnot() || b != knots.GetLastKnot()) form->ActiveSplit(a, b, 0.0);
  return form.release();
}

// The result can be the very pointer passed in, so compare it with `curve` before removing either
// one.
QelCurve* RebuildAsNurbs(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                         QelCurve* curve, const QelCrvLimits& limits,
                         const OnSurfaceRebuild& rule) {
  const bool nurbs = dynamic_cast<QelNurbsCurve*>(curve) != nullptr;
  auto* onSurface = dynamic_cast<QelPCurve*>(curve);
  const bool supported =
      onSurface && (dynamic_cast<QelPNurbs*>(curve) || dynamic_cast<QelPLine*>(curve));
  if (!nurbs && !supported) return curve;
  if (nurbs) {
    const std::unique_ptr<QelFrFNurbsMultiForm> form(
        ElementaryMultiForm(factory, configuration, *curve, limits, true));
    return form->ConvertToNurbsCurve(factory);
  }
  // In (u, v) on the support.
  QelCrvLimits onItsSupport = limits;
  std::unique_ptr<QelFrFNurbsMultiForm> form;
  if (IsLine(*curve)) {
    form.reset(ElementaryMultiForm(factory, configuration, *curve, onItsSupport, true));
  } else {
    // The last argument is false, where `ElementaryMultiForm` passes true for a curve on a
    // surface: this form has to stay in (u, v) to become a p-curve on the support.
    form.reset(new QelFrFNurbsMultiForm(configuration, curve, &onItsSupport,
                                        factory->GetTolerance(), false));
  }
  QelPNurbs* pCurve = form->ConvertToPNurbs(factory, onSurface->GetSupport());
  if (!rule.fitted) return pCurve;
  std::unique_ptr<QelCrvFittingToNurbsCrv> fitter(
      CreateCrvFittingToNurbsCrv(factory, *pCurve, rule.tolerance, 0, QelSkillAdvanced));
  QelNurbsCurve* fitted = nullptr;
  try {
    fitter->Set3DOutput();
    fitter->SetMaxArcs(kOnSurfaceMaxArcs);
    fitter->Run();
    fitted = fitter->GetNurbsCurve();
  } catch (...) {
    // The p-curve is only an intermediate here, and nobody else knows of it once the exception
    // leaves.
    factory->Remove(pCurve);
    throw;
  }
  // When the fitter hands back the p-curve itself, that is the result and must stay in the
  // factory.
  if (static_cast<QelCurve*>(fitted) != pCurve) factory->Remove(pCurve);
  return fitted;
}

void RaiseArcLengthError() {
  throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, "QelLoftIsoLengthH-CheckArcLength");
}

// The constructor reports a refused vector through `error` instead of throwing; here that becomes
// an exception, so callers need not test the result.
QelKnotVector BuildKnotVector(const QelTolerance* tolerance, int degree, int periodic,
                              const std::vector<double>& knots,
                              const std::vector<int>& multiplicities) {
  std::unique_ptr<QelError> error;
  QelKnotVector result(tolerance, error, degree, periodic, static_cast<int>(knots.size()),
                       knots.data(), multiplicities.data());
  if (error) {
    QelVyrOutput::GetOut() << " Error In QelKnotVector " << std::endl;
    error->Throw();
  }
  return result;
}

namespace {

/// The knots of a form and the degenerate arcs between them.
struct FormKnots {
  // The points are taken on the curve at the knot values of the form, so both must share one
  // parameterization. Knots count from 1 in `QelKnotVector` and from 0 in these arrays.
  FormKnots(const QelCurve& curve, const QelKnotVector& knots, double squared)
      : squaredLength(squared) {
    for (int k = 1; k <= knots.GetNumberOfKnots(); ++k) {
      values.push_back(knots.GetKnotValue(k));
      multiplicities.push_back(knots.GetKnotMultiplicity(k));
      points.push_back(curve.EvalPoint(QelCrvParam(values.back())));
    }
  }
  int Count() const { return static_cast<int>(values.size()); }
  bool IsDegenerate(int a, int b) const { return IsNearPoint(points[a], points[b], squaredLength); }

  std::vector<double> values;
  std::vector<int> multiplicities;
  std::vector<QelMathPoint> points;
  double squaredLength = 0.0;
};

/// The knot each imposed parameter falls on, in rising order; raises when one falls on none. The
/// parameters are taken rising, as the knots are walked: on a curve that runs backwards along its
/// chain they come falling.
std::vector<int> MatchImposedKnots(const FormKnots& knots, int m, const double* imposed,
                                   const ArcLengthRule& rule) {
  std::vector<double> rising(imposed, imposed + m);
  std::sort(rising.begin(), rising.end());
  std::vector<int> matched;
  int j = 0;
  const int count = knots.Count();
  // One walk over the knots serves all parameters, and each step of it settles at most one of
  // them: knots 0, 1, 2, 3 with imposed 2, 1 are matched as 1, 2.
  for (int k = 0; k < count && j < m; ++k) {
    if (std::fabs(rising[j] - knots.values[k]) >= rule.parameterTolerance) continue;
    // The wide tolerance can stop one knot too early. With a tolerance of 0.01, parameter 1.0
    // already matches a knot at 0.995; if the next knot is 1.0 within `epsilon`, that one is
    // taken.
    const bool next = k < count - 1 && std::fabs(rising[j] - knots.values[k + 1]) <= rule.epsilon;
    matched.push_back(next ? k + 1 : k);
    ++j;
  }
  if (j < m) RaiseArcLengthError();
  return matched;
}

}  // namespace

// Flags the knots across a degenerate arc from an end or from an imposed knot, then rebuilds the
// vector without them. Kept knots retain their multiplicity. With m = 0 nothing is flagged and the
// form stays as it is.
bool CheckArcLength(const QelCurve& curve, QelFrFNurbsMultiForm& form, int m, const double* imposed,
                    const ArcLengthRule& rule, std::vector<double>& removed) {
  const QelKnotVector& vector = *form.GetKnotVector();
  const FormKnots knots(curve, vector, rule.squaredLength);
  const int count = knots.Count();
  // Two knots are just the ends, with nothing to remove; this return comes before the matching, so
  // no imposed parameter is tested.
  if (count == 2) return true;
  std::vector<char> flagged(count, 0);
  if (m > 0) {
    if (knots.IsDegenerate(0, 1)) flagged[1] = 1;
    if (count > 2 && knots.IsDegenerate(count - 2, count - 1)) flagged[count - 2] = 1;
    for (int k : MatchImposedKnots(knots, m, imposed, rule)) {
      // The bounds on `k` keep the first and last knots from being flagged. With knots 0, 1,
      // 1.0001, 2 and 1 imposed, a degenerate arc from 1 to 1.0001 flags the knot at 1.0001, and
      // 0, 1, 2 remain.
      if (k > 1 && knots.IsDegenerate(k - 1, k)) flagged[k - 1] = 1;
      if (k < count - 2 && knots.IsDegenerate(k, k + 1)) flagged[k + 1] = 1;
    }
  }
  bool any = false;
  for (char flag : flagged) any = any || flag;
  if (!any) return true;

  std::vector<double> keptValues;
  std::vector<int> keptMultiplicities;
  std::vector<double> dropped;
  for (int k = 0; k < count; ++k) {
    bool imposedHere = false;
    // An imposed knot can be flagged by an imposed neighbour; this test keeps it all the same.
    for (int j = 0; j < m && !imposedHere; ++j) {
      imposedHere = std::fabs(imposed[j] - knots.values[k]) <= rule.epsilon;
    }
    // Knots go in rising order until the bound is reached: with `removable` 2 and three flagged,
    // the third stays.
    const bool capped = rule.removable >= 0 && static_cast<int>(dropped.size()) >= rule.removable;
    if (!flagged[k] || imposedHere || capped) {
      keptValues.push_back(knots.values[k]);
      keptMultiplicities.push_back(knots.multiplicities[k]);
    } else {
      dropped.push_back(knots.values[k]);
    }
  }
  if (keptValues.size() < 2) return false;
  const QelKnotVector reduced =
      BuildKnotVector(form.GetTolerance(), vector.GetDegree(), vector.IsPeriodic() ? 1 : 0,
                      keptValues, keptMultiplicities);
  form.ChangeKnotVector(reduced, 0, 0);
  // Appended only after the form has changed, so on failure the caller's list holds no knot that
  // is still in the form.
  removed.insert(removed.end(), dropped.begin(), dropped.end());
  return true;
}

}  // namespace galvorn
