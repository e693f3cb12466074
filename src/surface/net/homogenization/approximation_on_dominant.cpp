#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/curve/query/geometric_continuity.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/net/coupling_points.h"
#include "surface/net/homogenization/dominant_curves.h"
#include "surface/net/homogenization/net_homogenization.h"
#include "surface/net/tools/c2_pieces.h"
#include "surface/net/tools/net_tools.h"

namespace galvorn {

namespace {

/// The samples of the deviation between a form and its fit.
constexpr int kDeviationSamples = 25;
/// Gap allowed when the segment fits of a whole curve are joined.
constexpr double kWholeJoinGap = 0.001;

using FormPointer = std::unique_ptr<QelFrFNurbsMultiForm>;

void RaiseHomogenizationError() {
  throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, "Homogeneisation Error");
}

void RaiseCouplingError() {
  throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, "Coupling Error");
}

/// The largest distance between a form and its fit as reported: the sampled measure that the fits
/// are judged by, or the search to rounding around the highest samples, from the form to the fit
/// and from the fit to the form, when it finds more. The mesh's callers read the result curves, so
/// how far a point of the fit lies from the form counts as much as the converse; each search is a
/// distance at points of one curve to the other, so none passes the truth.
double ReportedDeviation(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                         QelFrFNurbsMultiForm* form, QelFrFNurbsMultiForm* fit, double sampled) {
  const QelTemporary<QelNurbsCurve> first(form->ConvertToNurbsCurve(factory));
  const QelTemporary<QelNurbsCurve> second(fit->ConvertToNurbsCurve(factory));
  const double toFit =
      QelLargestDistance(factory, configuration, *first.Get(), first->GetLimits(), *second.Get());
  const double toForm =
      QelLargestDistance(factory, configuration, *second.Get(), second->GetLimits(), *first.Get());
  return std::max({sampled, toFit, toForm});
}

/// The dominant's knots at the joints of its chain made simple, where every chain of the family is
/// curvature continuous at its joints: a curve cut into pieces is no break of the family, and each
/// curve is then fitted whole across them, its speed continuous. The removal moves the dominant's
/// poles beside the joints, but from here on only its knot vector is read: the rows snapped to its
/// knots, the segments that the fits cut at knots of multiplicity degree - 1 or more, the knot
/// vector that every result takes. Every curve, the dominant among them, is fitted from its own
/// input chain, and its deviation measured against that. Each joint knot stays, of multiplicity 1,
/// so the dominant keeps one distinct knot per coupling point, which the fits pair by rank.
void SimplifySmoothJoints(QelGeoFactory* factory, QelFrFCompositeCurve* const* family, int count,
                          const QelFrFCompositeCurve& dominantChain,
                          QelFrFNurbsMultiForm& dominant) {
  if (dominantChain.GetNumberOfCurves() < 2) return;
  int continuity = 0;
  GetMinimalContinuity(factory, count, const_cast<QelFrFCompositeCurve**>(family), continuity);
  int dominantContinuity = 0;
  QelFrFCompositeCurve* dominantAlone[] = {const_cast<QelFrFCompositeCurve*>(&dominantChain)};
  GetMinimalContinuity(factory, 1, dominantAlone, dominantContinuity);
  if (std::min(continuity, dominantContinuity) < 2) return;
  // The chain's multiform runs through its curves one after the other, each over its own range.
  std::vector<double> joints;
  double at = dominantChain.GetCurveLimits(0).GetLow().GetParam();
  for (int c = 0; c + 1 < dominantChain.GetNumberOfCurves(); ++c) {
    const QelCrvLimits limits = dominantChain.GetCurveLimits(c);
    at += limits.GetHigh().GetParam() - limits.GetLow().GetParam();
    joints.push_back(at);
  }
  const double near = factory->GetTolerance()->GetFineLength();
  for (const double joint : joints) {
    const QelKnotVector& knots = *dominant.GetKnotVector();
    for (int k = 2; k < knots.GetNumberOfKnots(); ++k) {
      if (std::fabs(knots.GetKnotValue(k) - joint) > near || knots.GetKnotMultiplicity(k) < 2)
        continue;
      dominant.NaturalKnotRemoval(knots.GetKnotValue(k), knots.GetKnotMultiplicity(k) - 1);
      break;
    }
  }
}

/// The knots of a vector as two arrays.
void ReadKnots(const QelKnotVector& knots, std::vector<double>& values, std::vector<int>& mult) {
  values.assign(knots.GetKnots(), knots.GetKnots() + knots.GetNumberOfKnots());
  mult.assign(knots.GetMultiplicities(), knots.GetMultiplicities() + knots.GetNumberOfKnots());
}

/// The knots of the form with those closing arcs not longer than r merged into the knot before;
/// the ranks of the knots dropped go to `dropped`.
void MergeDegenerateKnots(QelGeoFactory* factory, QelFrFNurbsMultiForm& form, double r,
                          std::vector<int>* dropped) {
  const QelKnotVector& knots = *form.GetKnotVector();
  const int count = knots.GetNumberOfKnots();
  if (count == 2) return;
  std::vector<double> values;
  std::vector<int> mult;
  ReadKnots(knots, values, mult);
  std::vector<QelMathPoint> points(count);
  for (int j = 0; j < count; ++j) points[j] = form.EvalPoint(values[j]);
  std::vector<double> keptValues = {values[0]};
  std::vector<int> keptMult = {mult[0]};
  bool any = false;
  for (int j = 1; j < count; ++j) {
    if (points[j].DistanceTo(points[j - 1]) <= r) {
      any = true;
      if (dropped) dropped->push_back(j);
      keptMult.back() = std::max(keptMult.back(), mult[j]);
      if (j == count - 1) {
        keptValues.back() = values[j];
        keptMult.back() = mult[j];
      }
    } else {
      keptValues.push_back(values[j]);
      keptMult.push_back(mult[j]);
    }
  }
  if (!any) return;
  const QelKnotVector merged = BuildKnotVector(factory->GetTolerance(), knots.GetDegree(),
                                               knots.IsPeriodic() ? 1 : 0, keptValues, keptMult);
  form.ChangeKnotVector(merged, 0, 0);
}

}  // namespace

QelFrFNurbsMultiForm* QelFrFNetHomogenizationCx2::DominantWithCollected(
    const QelFrFNurbsMultiForm& dominant, const CollectedKnots& collected) const {
  auto* copy = new QelFrFNurbsMultiForm(dominant);
  if (_KnotInsertion) {
    for (const CollectedKnot& knot : collected) copy->KnotInsertion(knot.value, knot.multiplicity);
  }
  return copy;
}

QelFrFNurbsMultiForm* QelFrFNetHomogenizationCx2::SegmentFit(QelCurve* curve,
                                                             const QelKnotVector& knots,
                                                             bool sideContinuity) {
  QelSoftwareConfiguration* configuration =
      GetVyrLevel(_Configuration, "") >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV13
          ? _Configuration
          : nullptr;
  const std::unique_ptr<QelCrvFittingToNurbsCrv> fitter(
      QelCreateCrvFittingToNurbsCrv(_Factory, configuration, curve, curve->GetLimits(),
                                    _Factory->GetResolution(0), 0, QelSkillAdvanced));
  if (sideContinuity) fitter->SetSideContinuity(1);
  fitter->Set3DOutput();
  fitter->ImposeKnotVector(&knots);
  fitter->Run();
  return fitter->GetLimitedMultiForm();
}

double QelFrFNetHomogenizationCx2::GlobalValue(const QelFrFCompositeCurve& ccv, int curve,
                                               double t) const {
  double cumulative = 0.0;
  for (int j = 0; j < curve - 1; ++j) {
    const QelCrvLimits limits = ccv.GetCurveLimits(j);
    if (j == 0) cumulative = limits.GetLow().GetParam();
    cumulative += limits.GetHigh().GetParam() - limits.GetLow().GetParam();
  }
  const QelCrvLimits limits = ccv.GetCurveLimits(curve - 1);
  if (curve == 1) cumulative = limits.GetLow().GetParam();
  // A reversed curve is counted from its end, as the chain's multiform runs.
  const bool reversed = ccv.GetOrientation(curve - 1) < 0;
  return cumulative + (reversed ? limits.GetHigh().GetParam() - t : t - limits.GetLow().GetParam());
}

void QelFrFNetHomogenizationCx2::ApproximateOnDominant() {
  // Coupling points closer than this on a curve are one: a gap of parameters, from the resolution
  // the factory would have at scale 1. In a factory of scale 1e3, 0.01 r² is a hundredth of a
  // unit, and curves with knots 7e-4 apart were refused "Coupling Error".
  const double r = _Factory->GetResolution(0) / _Factory->GetTolerance()->GetScale();
  const int pointCount = _CouplingVectors->Size();
  std::vector<FormPointer> approximations(_N);
  std::vector<int> dropped;
  FormPointer dominant(ChainMultiForm(_Factory, _Configuration, _DominantCCV));
  {
    QelFrFNurbsMultiForm* form = dominant.get();
    int nDropped = 0;
    std::vector<int> ranks(pointCount > 0 ? pointCount : 1, -1);
    RemoveDegenerateDominantArcs(&form, &nDropped, ranks.data());
    dropped.assign(ranks.begin(), ranks.begin() + nDropped);
  }
  if (GetVyrLevel(_Configuration, "") >=
      QelVyrVersionLevel_NetHomogenization_SmoothJointsFittedWhole) {
    SimplifySmoothJoints(_Factory, _Inputs, _N, *_DominantCCV, *dominant);
  }
  const QelKnotVector& knots = *dominant->GetKnotVector();
  const int knotCount = knots.GetNumberOfKnots();

  std::vector<int> rowKnots = SnapImposedRowsToKnots(knots);
  std::vector<int> smallFlags(std::max(_NImposed, knotCount), 0);

  CollectedKnots collected;
  std::vector<double> global(pointCount);
  for (int i = 0; i < _N; ++i) {
    const QelFrFCompositeCurve& input = *_Inputs[i];
    FormPointer form(ChainMultiForm(_Factory, _Configuration, _Inputs[i]));
    for (int p = 0; p < pointCount; ++p) {
      QelFrFCouplingPts& point = *_CouplingVectors->_CouplingPts[p + 1];
      const int curve = point.GetNumCRVCouplingPts(i + 1);
      if (curve == 0 || curve > input.GetNumberOfCurves()) RaiseCouplingError();
      global[p] = GlobalValue(input, curve, point.GetParamCouplingPts(i + 1)->GetParam());
      if (p > 0 && std::fabs(global[p] - global[p - 1]) < r * r * 0.01) RaiseCouplingError();
    }
    std::vector<double> kept;
    for (int p = 0; p < pointCount; ++p) {
      if (std::find(dropped.begin(), dropped.end(), p) == dropped.end()) kept.push_back(global[p]);
    }
    QelFrFNurbsMultiForm* approximation = nullptr;
    const int nKept = static_cast<int>(kept.size());
    if (_NImposed < 3) {
      ApproximateWhole(dominant.get(), form.get(), nKept, kept.data(), collected, &approximation);
    } else {
      ApproximatePiecewise(dominant.get(), i, rowKnots.data(), smallFlags.data(), form.get(),
                           _Inputs[i], nKept, kept.data(), collected, &approximation);
    }
    approximations[i].reset(approximation);
    if (!approximation) RaiseHomogenizationError();
    ComputeMaxDeviation(form.get(), approximation, &_MaxDeviations[i]);
    _MaxDeviations[i] =
        ReportedDeviation(_Factory, _Configuration, form.get(), approximation, _MaxDeviations[i]);
  }

  for (int i = 0; i < _N; ++i) {
    if (_KnotInsertion) {
      for (const CollectedKnot& knot : collected) {
        approximations[i]->KnotInsertion(knot.value, knot.multiplicity);
      }
    }
    QelFrFCompositeCurve* result =
        C2PiecesChain(_Factory, _Configuration, *approximations[i], nullptr, false);
    result->SetRemoveCurvesOnRelease(0);
    _Results[i] = result;
  }
}

// The imposed rows moved onto the dominant's knots, each to the nearest within the fine length:
// the rank of its knot from 0, one per row, the rest 0. Raises where a row has no knot that near.
std::vector<int> QelFrFNetHomogenizationCx2::SnapImposedRowsToKnots(const QelKnotVector& knots) {
  const int knotCount = knots.GetNumberOfKnots();
  const int lastRow = _NImposed > 0 ? _NImposed - 1 : 1;
  _ImposedRowParameters[lastRow] = std::min(_ImposedRowParameters[lastRow], knots.GetLastKnot());
  _ImposedRowParameters[0] = std::max(_ImposedRowParameters[0], knots.GetFirstKnot());
  std::vector<int> rowKnots(std::max(_NImposed, knotCount), 0);
  const double tk = _Factory->GetTolerance()->GetFineLength();
  for (int k = 0; k < _NImposed; ++k) {
    int nearest = -1;
    for (int j = 0; j < knotCount; ++j) {
      const double gap = std::fabs(knots.GetKnotValue(j + 1) - _ImposedRowParameters[k]);
      if (gap < tk && (nearest < 0 || gap < std::fabs(knots.GetKnotValue(nearest + 1) -
                                                      _ImposedRowParameters[k]))) {
        nearest = j;
      }
    }
    if (nearest < 0) RaiseHomogenizationError();
    rowKnots[k] = nearest;
    _ImposedRowParameters[k] = knots.GetKnotValue(nearest + 1);
  }
  return rowKnots;
}

void QelFrFNetHomogenizationCx2::RemoveDegenerateDominantArcs(QelFrFNurbsMultiForm** mf,
                                                              int* nDropped, int* dropped) {
  std::vector<int> ranks;
  MergeDegenerateKnots(_Factory, **mf, _Factory->GetResolution(0), &ranks);
  *nDropped = static_cast<int>(ranks.size());
  for (int k = 0; k < *nDropped; ++k) dropped[k] = ranks[k];
}

void QelFrFNetHomogenizationCx2::RemoveDegenerateArcs(QelFrFNurbsMultiForm** mf) {
  const QelKnotVector* knots = (*mf)->GetKnotVector();
  if (!knots || knots->GetNumberOfKnots() <= 2 || knots->GetDegree() < 3) return;
  MergeDegenerateKnots(_Factory, **mf, _Factory->GetResolution(0), nullptr);
}

namespace {

/// The knot vector of u_first..u_last of the dominant, ends clamped.
QelKnotVector DominantSegmentKnots(QelGeoFactory* factory, const QelKnotVector& dominant, int first,
                                   int last, const int* smallFlags) {
  std::vector<double> values;
  std::vector<int> mult;
  const int d = dominant.GetDegree();
  for (int k = first; k <= last; ++k) {
    values.push_back(dominant.GetKnotValue(k + 1));
    mult.push_back(smallFlags && smallFlags[k] ? d - 2 : dominant.GetKnotMultiplicity(k + 1));
  }
  mult.front() = d + 1;
  mult.back() = d + 1;
  return BuildKnotVector(factory->GetTolerance(), d, dominant.IsPeriodic() ? 1 : 0, values, mult);
}

}  // namespace

void CollectLocalKnots(const CollectedKnots& local, double r, CollectedKnots& collected) {
  for (const CollectedKnot& knot : local) {
    bool near = false;
    for (const CollectedKnot& known : collected)
      near = near || std::fabs(known.value - knot.value) < 0.1 * r;
    if (!near) collected.push_back(knot);
  }
}

void QelFrFNetHomogenizationCx2::ApproximateWhole(QelFrFNurbsMultiForm* dominant,
                                                  QelFrFNurbsMultiForm* mf, int nKept, double* kept,
                                                  CollectedKnots& collected,
                                                  QelFrFNurbsMultiForm** out) {
  if (!dominant || !_Factory) return;
  const double r = _Factory->GetResolution(0);
  const QelKnotVector& range = *mf->GetKnotVector();
  const double gs = std::max(kept[0], range.GetFirstKnot());
  const double ge = std::min(kept[nKept - 1], range.GetLastKnot());
  mf->ActiveSplit(gs, ge, 0.0);
  // The fits follow the form with its arcs within the resolution merged, which moves it by up to
  // about the resolution. From the level the form stays as it was given, for the deviation
  // reported is measured from it; before, it was measured from the merged form (9.3e-14 where the
  // result lay 0.249 off its curve, in a factory of resolution 10).
  FormPointer merged;
  QelFrFNurbsMultiForm* source = mf;
  if (GetVyrLevel(_Configuration, "") >=
      QelVyrVersionLevel_NetHomogenization_DeviationFromTheGivenCurve) {
    merged = std::make_unique<QelFrFNurbsMultiForm>(*mf);
    source = merged.get();
  }
  RemoveDegenerateArcs(&source);

  const QelKnotVector& knots = *dominant->GetKnotVector();
  const int d = knots.GetDegree();
  std::vector<int> starts = {0};
  std::vector<int> sizes;
  for (int j = 1; j <= nKept - 2; ++j) {
    if (knots.GetKnotMultiplicity(j + 1) >= d - 1) {
      sizes.push_back(j - starts.back() + 1);
      starts.push_back(j);
    }
  }
  sizes.push_back(nKept <= 2 ? 2 : nKept - 2 - starts.back() + 2);

  std::vector<FormPointer> fits;
  const int segmentCount = static_cast<int>(starts.size());
  for (int s = 0; s < segmentCount; ++s) {
    const int p = starts[s];
    const int c = sizes[s];
    QelKnotVector segmentKnots;
    if (_KnotInsertion) {
      FormPointer copy(DominantWithCollected(*dominant, collected));
      copy->ActiveSplit(knots.GetKnotValue(p + 1), knots.GetKnotValue(p + c), 0.0);
      segmentKnots = *copy->GetKnotVector();
    } else {
      segmentKnots = DominantSegmentKnots(_Factory, knots, p, p + c - 1, nullptr);
    }
    const double low = s == 0 ? gs : kept[p];
    const double high = s == segmentCount - 1 ? ge : kept[p + c - 1];
    FormPointer piece(new QelFrFNurbsMultiForm(source->CopyRange(low, high, 0.0)));
    QelFrFNurbsMultiForm* cleaned = piece.get();
    RemoveDegenerateArcs(&cleaned);
    const QelTemporary<QelNurbsCurve> curve(piece->ConvertToNurbsCurve(_Factory));
    FormPointer fit(SegmentFit(curve.Get(), segmentKnots, true));
    double deviation = 0.0;
    ComputeMaxDeviation(piece.get(), fit.get(), &deviation);
    if (_KnotInsertion && deviation > r) {
      QelFrFNurbsMultiForm* refined = nullptr;
      CollectedKnots local;
      double refinedDeviation = deviation;
      RefineAtCurveBreaks(piece.get(), curve.Get(), segmentKnots, fit.get(), collected, &refined,
                          local, &refinedDeviation);
      FormPointer owned(refined);
      if (refinedDeviation < deviation && owned) {
        fit = std::move(owned);
        CollectLocalKnots(local, r, collected);
      }
    }
    fits.push_back(std::move(fit));
  }
  std::vector<const QelFrFNurbsMultiForm*> parts;
  for (const FormPointer& fit : fits) parts.push_back(fit.get());
  FormPointer joined(new QelFrFNurbsMultiForm(_Configuration, parts.data(),
                                              static_cast<int>(parts.size()), kWholeJoinGap,
                                              _Factory->GetTolerance()));
  const FormPointer target(DominantWithCollected(*dominant, collected));
  joined->ChangeKnotVector(*target->GetKnotVector(), 0, 0);
  *out = joined.release();
}

void QelFrFNetHomogenizationCx2::ComputeMaxDeviation(QelFrFNurbsMultiForm* a,
                                                     QelFrFNurbsMultiForm* b, double* out) {
  *out = 0.0;
  const QelTemporary<QelNurbsCurve> first(a->ConvertToNurbsCurve(_Factory));
  const QelTemporary<QelNurbsCurve> second(b->ConvertToNurbsCurve(_Factory));
  QelFrFDistanceMaxCrvCrv distance(_Factory, first.Get(), second.Get(), first->GetLimits(),
                                   second->GetLimits(), QelSkillAdvanced, _Configuration);
  distance.SetNbOfDiscretizedPoints(kDeviationSamples);
  distance.Run();
  *out = distance.GetMaxDistance();
}

void QelFrFNetHomogenizationCx2::RefineAtCurveBreaks(QelFrFNurbsMultiForm* piece, QelCurve* curve,
                                                     const QelKnotVector& knots,
                                                     QelFrFNurbsMultiForm* fit,
                                                     const CollectedKnots& collected,
                                                     QelFrFNurbsMultiForm** newFit,
                                                     CollectedKnots& local, double* deviation) {
  const double r = _Factory->GetResolution(0);
  FormPointer best(new QelFrFNurbsMultiForm(*fit));
  try {
    QelKnotVector work = knots;
    const int dw = work.GetDegree();
    const QelKnotVector& own = *piece->GetKnotVector();
    const int dp = own.GetDegree();
    const std::unique_ptr<QelDistanceMinPtMultiForm> projection(QelCreateDistanceMin(
        _Factory, _Configuration, piece->EvalPoint(own.GetFirstKnot()), fit, QelSkillAdvanced));
    for (int j = 2; j <= own.GetNumberOfKnots() - 1; ++j) {
      const int continuity = dp - own.GetKnotMultiplicity(j);
      projection->SetPoint(piece->EvalPoint(own.GetKnotValue(j)));
      projection->Run();
      double t = projection->GetParam();
      bool present = false;
      for (int k = 1; k <= work.GetNumberOfKnots() && !present; ++k) {
        present = std::fabs(work.GetKnotValue(k) - t) < r;
      }
      if (present) continue;
      const int multiplicity = std::min(dw - continuity, dw - 2);
      bool snapped = false;
      for (const CollectedKnot& known : collected) {
        if (std::fabs(known.value - t) < kCollectedSnap * r) {
          t = known.value;
          snapped = true;
        }
      }
      if (!snapped) {
        std::vector<double> values;
        std::vector<int> mult;
        ReadKnots(work, values, mult);
        const auto at = std::upper_bound(values.begin(), values.end(), t);
        mult.insert(mult.begin() + (at - values.begin()), multiplicity);
        values.insert(at, t);
        work =
            BuildKnotVector(_Factory->GetTolerance(), dw, work.IsPeriodic() ? 1 : 0, values, mult);
        local.push_back({t, multiplicity});
      }
      best.reset(SegmentFit(curve, work, true));
      ComputeMaxDeviation(piece, best.get(), deviation);
      if (*deviation < r) break;
    }
  } catch (const QelError&) {
    // The refinement ends with the fit it has reached.
  }
  *newFit = best.release();
}

}  // namespace galvorn
