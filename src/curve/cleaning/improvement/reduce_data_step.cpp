/*
 * Replaces runs of curves in a chain by fitted curves, so that the chain has fewer vertices. Run
 * splits the input into parts, sends each part marked for cleaning to RunOnePart or, below a given
 * level, to ConcatenatePart, and joins the results into one chain. Both paths measure the part by
 * arc length, approximate it over that length, and fall back on the unchanged part when the fit
 * fails or deviates too much. An accepted fit may be cut again by BuildResult where its third
 * derivative jumps. The history is filled by position in the chain, so the parts must be taken in
 * order.
 */
#include "curve/cleaning/improvement/reduce_data_step.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "curve/cleaning/improvement/parameter_from_abscissa.h"
#include "galvorn/curve/cleaning/cleaner/clean_curve_attribute.h"
#include "galvorn/curve/cleaning/improvement/chain_deletion.h"
#include "galvorn/curve/composite/arc_length_engine.h"
#include "galvorn/curve/composite/arc_length_function.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/curve_utilities.h"
#include "galvorn/curve/composite/hybrid_curves.h"
#include "galvorn/platform/analysis/curve_approximation.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace utilities = QelCurvesImprovementUtilities;

namespace {

/// "QelDBGReduceData", read once: -1 without it.
int TraceLevel() {
  static const int level = [] {
    const auto value = QelGetEnvValue("QelDBGReduceData");
    if (!value) return -1;
    const int read = std::atoi(value->c_str());
    // A negative value asks for the same traces with 16 digits: -2 gives level 2. Text that is not
    // a number reads as 0, which still turns on the traces tested with >= 0.
    if (read < 0) QelVyrOutput::GetOut().SetPrecision(16);
    return std::abs(read);
  }();
  return level;
}

/// The length operators of a part, one per curve, deleted together.
struct LengthOperators {
  std::vector<std::unique_ptr<QelCrvLengths>> owned;
  // The same operators in curve order, as the plain array that the engine reads; `owned` must live
  // as long as that engine.
  std::vector<QelCrvLengths*> raw;
  void Add(QelCrvLengths* lengths) {
    owned.emplace_back(lengths);
    raw.push_back(lengths);
  }
};

/// Where curve i (from 1) of the part reaches parameter t, as an arc length along the part, while
/// only knots[1..i] are known: a reversed curve meets t at its length from the high end.
double AlongPart(const QelFrFCompositeCurve* part, int i, const QelRawColldouble& knots,
                 const QelCrvLengths& lengths, double t) {
  // With knots[i] = 10 and a curve of length 4, a parameter at length 1 from the low end lies at
  // 11 on a forward curve and at 10 + 4 - 1 = 13 on a reversed one.
  const double fromLow = lengths.GetLengthFromCurveParam(t);
  return part->GetOrientation(i - 1) >= 0 ? knots[i] + fromLow
                                          : knots[i] + lengths.GetCurveLength() - fromLow;
}

/// The length operator of one curve on its limits, the former way: 1e-8 tolerance, no scale.
QelCrvLengths* PlainLengths(const QelCurve* curve, const QelCrvLimits& limits) {
  // Null when there is no curve or no operator could be made; otherwise the caller takes ownership
  // of the result.
  std::unique_ptr<QelCrvLengths> length(
      curve ? QelCreateQelCrvLengths(nullptr, curve, QelSkillAdvanced) : nullptr);
  if (length) {
    length->SetTolerance(1e-8);
    length->SetCurveInterval(limits.GetLowValue(), limits.GetHighValue());
    length->Run();
  }
  return length.release();
}

/// The knot bounds that the cleaner marked on curve i (from 1) of the part, as arc lengths along
/// the part, appended to `cuts`; the mark is then taken off the curve.
void TakeKnotBounds(const QelFrFCompositeCurve* part, int i, const QelRawColldouble& knots,
                    const QelCrvLengths& length, QelRawColldouble& cuts) {
  QelCurve* curve = part->GetCurve(i - 1);
  QelCleanCurveAttrId* attribute = QelCleanCurveAttrId::Find(curve);
  if (!attribute) return;
  for (const double bound : {attribute->_StartKnotBound, attribute->_EndKnotBound}) {
    // QeldoubleMax stands for a bound that was not set, so one curve adds zero, one or two cuts.
    if (bound != QeldoubleMax) cuts.Append(AlongPart(part, i, knots, length, bound));
  }
  curve->RemoveAttribute(attribute);
}

}  // namespace

QelCurvesImprovementReduceData::QelCurvesImprovementReduceData(QelGeoFactory* factory,
                                                               QelFrFCompositeCurve* input)
    : QelCurvesImprovementOneStep(factory, input) {
  const QelTolerance& tolerance = factory ? *factory->GetTolerance() : QelGetDefaultTolerance();
  // The threshold follows the model scale: a squared scale of 1 gives 1e-4 and one of 100 gives
  // 1e-6. BuildResult compares the jumps of the third derivative with it.
  _C3Threshold = 0.0001 / tolerance.GetSquaredScale();
  // The variable is read now, so a negative value has set the output precision before the first
  // trace is written.
  TraceLevel();
}

void QelCurvesImprovementReduceData::GetReportLists(QelRawColldouble& ratios,
                                                    QelRawCollint& counts) const {
  ratios = _RemovedVertexRatios;
  counts = _RemovedVertexCounts;
}

int QelCurvesImprovementReduceData::RunFitting(QelFrFApproxCurve* approximation,
                                               std::unique_ptr<QelError>& error) {
  if (!approximation) return 0;
  try {
    return approximation->Run();
  } catch (const QelError& raised) {
    // The caught error ends with this handler, so a clone is handed out. The return value is 0
    // here and for a null approximation too, hence callers must look at `error` to recognize a
    // failure.
    error = raised.Clone();
    return 0;
  }
}

void QelCurvesImprovementReduceData::RunFittingAndReport(QelFrFApproxCurve* approximation) {
  std::unique_ptr<QelError> error;
  RunFitting(approximation, error);
  if (error) QelVyrOutput::GetOut() << "QelCurvesImprovementReduceData:Fitting Error!\n";
}

int QelCurvesImprovementReduceData::Run() {
  const int partCount = ComputeCCVParts();
  if (TraceLevel() >= 0) {
    QelVyrOutput::GetOut() << "---- QelCurvesImprovementReduceData::nbparts = " << partCount
                           << "\n";
  }
  std::vector<QelFrFCompositeCurve*> results;
  // Position in the history, from 0, of the first curve of the current part.
  int first = 0;
  for (int i = 1; i <= partCount; ++i) {
    int toClean = 0;
    int start = 0;
    int end = 0;
    QelFrFCompositeCurve* part = GetCCVPart(i, toClean, start, end);
    if (!part) {
      // A part that cannot be had ends the whole step: the chains made so far and the parts still
      // to come are given up, and the number of the part, never 0, is the error code.
      DiscardChains(results);
      ReleasePartsFrom(i + 1);
      return i;
    }
    int n = part->GetNumberOfCurves();
    if (TraceLevel() >= 0) {
      QelVyrOutput::GetOut() << "---- QelCurvesImprovementReduceData::ComputePart = " << i << " / "
                             << partCount << "\n";
    }
    if (toClean) {
      // The last curve goes first, while n - 1 is still its index. Since n falls with each dropped
      // curve, `first` later advances only by the curves that were kept.
      if (end < 0) {
        part = DropEndCurve(part, n - 1);
        --n;
      }
      if (start > 0 && part) {
        part = DropEndCurve(part, 0);
        --n;
      }
      QelFrFCompositeCurve* result = nullptr;
      if (part) {
        if (_Level < QelVyrVersionLevel_CleanCurve_OptimLocGlob) {
          result = ConcatenatePart(part, first);
        } else {
          // The mode tells which ends of the part are ends of the whole chain: 3 for both, 1 for
          // the start, 2 for the end, 0 for neither. Three parts get 1, 0, 2.
          const int mode = partCount == 1 ? 3 : i == partCount ? 2 : i == 1 ? 1 : 0;
          result = RunOnePart(part, first, mode);
        }
        // The refit may answer the part itself when it leaves it as it was; removing it then would
        // destroy the result. In the other cases, a null result included, the part is no longer
        // needed.
        if (result != part) Remove(part);
      }
      results.push_back(result);
    } else {
      results.push_back(part);
      // A part taken over unchanged has 0 in the history for each of its curves and, in the
      // report, a count of 0 removed vertices for each.
      for (int j = first; j < first + n; ++j) _History[j] = 0;
      if (_ReportVertices) {
        for (int j = 0; j < n; ++j) _RemovedVertexCounts.Append(0);
      }
    }
    first += n;
  }
  // One null among the results is enough to give up the chain. Run still answers 0 then, so that
  // value alone does not prove that a result was made.
  const bool complete =
      !results.empty() && std::find(results.begin(), results.end(), nullptr) == results.end();
  if (complete) {
    _Result = utilities::ConcatenateCCVs(static_cast<int>(results.size()), results.data(),
                                         Configuration());
  } else {
    // Without every part the chain would have a hole: no result, and no curve of it left over.
    DiscardChains(results);
  }
  return 0;
}

void QelCurvesImprovementReduceData::WriteHistory(int first, int n, const QelRawCollint& cuts,
                                                  bool firstGetsPosition) {
  // With first = 3, n = 4 and cuts = {2}, entries 3 to 6 become 4, -2, 6, -2: the start of the
  // part and the vertex kept as a cut get their position from 1, and the vertices that vanished
  // get -2.
  _History[first] = firstGetsPosition ? first + 1 : 0;
  for (int j = 1; j < n; ++j) _History[first + j] = cuts.Locate(j) ? first + j + 1 : -2;
}

namespace {

/// Only the vertices that are knots of the fit can be cut: the values that are not, and their
/// vertices, are dropped. Both lists rise, so one walk does.
void KeepKnotsOfFit(const QelCurve& fitted, QelRawColldouble& knots, std::vector<int>& vertexOf) {
  const QelKnotVector* vector = fitted.GetKnotVector();
  // Without a knot vector no value is kept, and BuildResult then leaves the fitted curve whole.
  const int knotCount = vector ? vector->GetNumberOfKnots() : 0;
  QelRawColldouble kept;
  std::vector<int> keptVertices;
  int k = 0;  // the last knot of the fit not above the value
  for (int j = 1; j <= knots.Size(); ++j) {
    const double value = knots[j];
    while (k < knotCount && vector->GetKnotValue(k + 1) <= value) ++k;
    // The comparison is exact, so a value that differs from a knot by rounding alone is dropped.
    // Fit knots 0, 4, 10 and values 0, 3, 4, 10 leave 0, 4, 10, standing for vertices 0, 2, 3.
    if (k > 0 && vector->GetKnotValue(k) == value) {
      kept.Append(value);
      keptVertices.push_back(j - 1);
    }
  }
  knots = kept;
  vertexOf = keptVertices;
}

}  // namespace

QelFrFCompositeCurve* QelCurvesImprovementReduceData::BuildResult(
    QelCurve* fitted, const QelCrvLimits& limits, QelRawColldouble knots, bool filterKnots,
    QelSurface* surface, const QelTolerance* tolerance, QelRawCollint& cuts, bool& single) {
  // `single` and the returned chain are read together: true with null means that the fitted curve
  // stays whole, false with a chain means that the pieces replace it, and false with null means
  // that cutting failed. The fitted curve itself is left to the caller.
  single = true;
  // The former vertex that each tested value stands for, counted as in the history: vertex j
  // (from 1) is the start of curve j of the part, at K[j + 1].
  std::vector<int> vertexOf;
  for (int j = 0; j < knots.Size(); ++j) vertexOf.push_back(j);
  if (filterKnots) KeepKnotsOfFit(*fitted, knots, vertexOf);
  // Two values are just the ends of the curve, which leaves nowhere to cut.
  if (knots.Size() <= 2) return nullptr;
  const QelMathNurbsMultiForm form(Configuration(), fitted, nullptr, tolerance);
  const int inner = knots.Size() - 2;
  // The first and last values are the ends of the curve and are left out. What remains splits it
  // into inner + 1 pieces, so value j lies between pieces j - 1 and j.
  std::vector<double> values(knots.begin() + 1, knots.end() - 1);
  QelRawColldouble recorded;
  {
    std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> pieces;
    QelFrFNurbsMultiForm** exploded = form.Explode(values.data(), inner);
    for (int k = 0; k <= inner; ++k) pieces.emplace_back(exploded[k]);
    // Only the array is freed here; the pieces themselves now belong to the unique pointers.
    delete[] exploded;
    for (int j = 1; j <= inner; ++j) {
      const double value = values[j - 1];
      // Trial curves on both sides of the value, made only to compare their third derivatives
      // there; they leave the factory at the end of each turn.
      QelCurve* before =
          utilities::NurbsFromMultiForm(*pieces[j - 1], Configuration(), _Factory, surface);
      QelCurve* after =
          utilities::NurbsFromMultiForm(*pieces[j], Configuration(), _Factory, surface);
      if (before && after) {
        const QelMathVector jump = before->EvalThirdDeriv(before->CreateParam(value)) -
                                   after->EvalThirdDeriv(after->CreateParam(value));
        if (jump.Norm() > _C3Threshold) {
          recorded.Append(value);
          // values[j - 1] is the entry j, from 0, of the knots, so vertexOf[j] gives its vertex
          // even after the filter has dropped some values. WriteHistory looks these numbers up.
          cuts.Append(vertexOf[j]);
        }
      }
      _Factory->Remove(before, 0);
      _Factory->Remove(after, 0);
    }
  }
  if (recorded.IsEmpty()) return nullptr;
  single = false;
  // The form is split a second time, at the recorded values alone, so that vertices without a
  // notable jump disappear. Two recorded values give three curves.
  QelFrFNurbsMultiForm** exploded = form.Explode(recorded.Data(), recorded.Size());
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> pieces;
  for (int k = 0; k <= recorded.Size(); ++k) pieces.emplace_back(exploded[k]);
  delete[] exploded;
  std::vector<QelCurve*> curves;
  std::vector<QelCrvLimits> curveLimits;
  for (const auto& piece : pieces) {
    QelCurve* curve = utilities::NurbsFromMultiForm(*piece, Configuration(), _Factory, surface);
    if (!curve) {
      QelVyrnull();
      // The pieces already made would stay in the factory without an owner, and the cuts would
      // describe a chain that does not exist, so both go before the failure is reported.
      for (QelCurve* made : curves) _Factory->Remove(made, 0);
      cuts.RemoveAll();
      return nullptr;
    }
    curves.push_back(curve);
    curveLimits.push_back(curve->GetLimits());
  }
  (void)limits;
  const std::vector<int> orientations(curves.size(), 1);
  const std::vector<int> sides(curves.size(), 1);
  QelFrFCompositeCurve* chain =
      CreateCompositeCurve(static_cast<int>(curves.size()), curves.data(), curveLimits.data(),
                           orientations.data(), sides.data());
  chain->SetSoftwareConfiguration(Configuration());
  return chain;
}

/// The working data of `RunOnePart`: the part, its lengths and cuts, and the approximation of
/// the whole part by one curve.
struct QelCurvesImprovementReduceData::PartFit {
  QelFrFCompositeCurve* part;
  int n = 0;
  double r = 0, res10 = 0, cap = 0, tolFit = 0, minArc = 0;
  bool smallArcs = false;
  std::vector<QelHold<QelCurve>> held{};
  LengthOperators lengths{};
  QelRawColldouble knots{}, preferred{}, mandatory{};
  // The engine points into the knots and lengths above, the functions point to the engine, and the
  // approximation to the functions. Members are destroyed in reverse order, so each must stay
  // declared after what it reads.
  std::unique_ptr<QelG2IntoC2CommonEngine> engine{};
  std::unique_ptr<QelFunctionG2IntoC2> f1{}, f2{}, f3{};
  std::unique_ptr<QelFrFApproxCurve> approximation{};
  double acceptance = 0;
  QelSurface* surface = nullptr;
};

QelFrFCompositeCurve* QelCurvesImprovementReduceData::RunOnePart(QelFrFCompositeCurve* part,
                                                                 int first, int mode) {
  if (!part || !_Factory) {
    QelVyrnull();
    return nullptr;
  }
  const int n = part->GetNumberOfCurves();
  TracePart(*part);
  // A lone curve has no inner vertex to remove, so it is refitted only when _ForceOneCurve asks
  // for it.
  if (n == 1 && !_ForceOneCurve) {
    if (_ReportVertices) _RemovedVertexCounts.Append(0);
    return part;
  }
  const QelTolerance& tolerance = *_Factory->GetTolerance();
  PartFit fit{part, n};
  fit.r = _Factory->GetResolution(0);
  const double s = tolerance.GetScale();
  fit.smallArcs = _Level >= QelVyrVersionLevel_CleanCurve_SmallArcs;
  fit.res10 = fit.r / 10;
  fit.cap = fit.smallArcs && _GlobalOptimization
                ? 50 * fit.r
                : 0.01 * (_Level >= QelVyrVersionLevel_Sweep_XScaleStep15 ? s : 1.0);
  const double floor = _FitWithinStepDeformation && _StepDeformation > 0
                           ? std::min(fit.res10, _StepDeformation)
                           : fit.res10;
  // The allowed deformation is limited by the cap, then raised to the floor, which wins if they
  // conflict. With r = 0.001 and a cap of 0.01, a deformation of 0.02 gives 0.01, and one of
  // 0.00005 gives 0.0001, or 0.00005 itself when _FitWithinStepDeformation is set.
  fit.tolFit = std::max(std::min(_StepDeformation, fit.cap), floor);
  fit.minArc = _Level >= QelVyrVersionLevel_SmoothCurveMinArcLength ? fit.r : 5 * fit.r;

  // The measuring comes first because the approximation takes its interval, its engine and its
  // cuts from the knots found here.
  if (!MeasurePart(fit)) return nullptr;
  const int code = MakePartApproximation(fit, mode);
  if (code == 1) return part;  // a 2D part on several supports
  if (code != 0) return nullptr;
  std::unique_ptr<QelError> error;
  RunFitting(fit.approximation.get(), error);
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (error) out << "QelCurvesImprovementReduceData:Fitting Error!\n";
  // After an error the approximation is not asked for its curve or its deviation; the 0 used for
  // the deviation then only serves the message.
  QelCurve* fitted = error ? nullptr : fit.approximation->GetCurve();
  // The holds on the curves of the part last from the measuring until the fit has run, since the
  // functions evaluate those curves during it.
  fit.held.clear();
  const double deviation = error ? 0 : fit.approximation->GetMaxDeviation();
  // A fit beyond the acceptance counts as a failure: its curve leaves the factory, the original
  // part is returned, and the report gets 0 removed vertices for each of its curves.
  if (!fitted || deviation > fit.acceptance) {
    out << "Erreur dans la concatenation (MaxDeviation : " << deviation << " )\n";
    if (fitted) _Factory->Remove(fitted, 0);
    if (_ReportVertices) {
      for (int j = 0; j < n; ++j) _RemovedVertexCounts.Append(0);
    }
    return part;
  }
  return PartResult(fit, fitted, first);
}

void QelCurvesImprovementReduceData::TracePart(const QelFrFCompositeCurve& part) const {
  if (TraceLevel() < 0) return;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  const int n = part.GetNumberOfCurves();
  out << "---- QelCurvesImprovementReduceData::RunOnePart -----------\n";
  utilities::PrintCurveAnalysis(_Factory, &part, Configuration(), _Factory->GetResolution(0), false,
                                false);
  out << "-----------------------------------------------------------\n";
  out << "~~~Constraints of the First Curve\n";
  utilities::DumpEvalAtLimits(part.GetCurve(0), part.GetCurveLimits(0));
  out << "~~~Constraints of the Last Curve\n";
  utilities::DumpEvalAtLimits(part.GetCurve(n - 1), part.GetCurveLimits(n - 1));
}

// Knots, cuts and the length of each curve.
bool QelCurvesImprovementReduceData::MeasurePart(PartFit& fit) {
  QelFrFCompositeCurve* part = fit.part;
  for (int i = 0; i < fit.n; ++i) {
    const QelCurve* curve = part->GetCurve(i);
    if (!curve) {
      QelVyrnull();
      return false;
    }
    // The hold is taken before the curve is measured and stays in `fit` after this method returns.
    fit.held.emplace_back(curve);
    const QelCrvLimits limits = part->GetCurveLimits(i);
    QelCrvLengths* length =
        fit.smallArcs ? utilities::CreateCrvLengthsOperator(Configuration(), curve, limits)
                      : PlainLengths(curve, limits);
    if (!length) {
      QelVyrnull();
      return false;
    }
    fit.lengths.Add(length);
  }
  // With small arcs the preferred cuts, the mandatory cuts and the knots come out of one call.
  // Otherwise the knots are the vertices themselves, and the mandatory cuts are the bounds left by
  // the cleaner.
  if (fit.smallArcs) {
    ComputeCandidateCuts(part, fit.lengths.raw.data(), fit.res10, fit.cap, fit.tolFit, fit.minArc,
                         fit.preferred, fit.mandatory, fit.knots);
  } else {
    fit.knots.Append(0);
    for (int i = 1; i <= fit.n; ++i) {
      TakeKnotBounds(part, i, fit.knots, *fit.lengths.raw[i - 1], fit.mandatory);
      // Lengths 3, 5 and 2 give the knots 0, 3, 8, 10: one more than the curves, with the total
      // length last. Curve i must find knots[i] already in place, which is why the list starts
      // with 0.
      fit.knots.Append(fit.knots[i] + fit.lengths.raw[i - 1]->GetCurveLength());
    }
    fit.preferred = fit.knots;
  }
  if (TraceLevel() >= 2) {
    QelVyrOutput& out = QelVyrOutput::GetOut();
    for (int j = 1; j <= fit.knots.Size(); ++j) {
      out << "SNoeuds[" << j << "]= " << fit.knots[j] << "\n";
    }
  }
  return true;
}

// The approximation of the part by arc length, with its cuts. Answers 0, 1 for a 2D part on
// several supports, 2 without an approximation.
int QelCurvesImprovementReduceData::MakePartApproximation(PartFit& fit, int mode) {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  const QelTolerance& tolerance = *_Factory->GetTolerance();
  QelFrFCompositeCurve* part = fit.part;
  // The last knot is the total length of the part, and the fit runs over 0 to this value.
  const double length = fit.knots[fit.knots.Size()];
  fit.engine = std::make_unique<QelG2IntoC2CommonEngine>(part, &fit.knots, fit.lengths.raw.data(),
                                                         Configuration());
  if (_Mode2D) fit.engine->Set2DRepresentationToImprove(1);
  fit.f1 = std::make_unique<QelFunctionG2IntoC2>(fit.engine.get(), 1, tolerance);
  fit.f2 = std::make_unique<QelFunctionG2IntoC2>(fit.engine.get(), 2, tolerance);
  fit.f3 = std::make_unique<QelFunctionG2IntoC2>(fit.engine.get(), 3, tolerance);
  // Twice the arcs of the input, but not below the level's minimum: 40 arcs allow 80 where the
  // minimum is 64, and 256 where it is 256.
  const int maxArcs =
      std::max(2 * fit.engine->GetTotalNumberOfArcs(),
               _Level >= QelVyrVersionLevel_CleanCurve_SmoothConstraints ? 256 : 64);
  // An end that meets another part is held to order 2. An end of the whole chain follows the
  // requested constraint, raised to at least 1.
  const int startOrder = mode == 1 || mode == 3 ? std::max(1, _StartConstraint) : 2;
  const int endOrder = mode == 2 || mode == 3 ? std::max(1, _EndConstraint) : 2;
  fit.acceptance = fit.tolFit;
  if (!_Mode2D) {
    fit.approximation.reset(
        QelCreateFrFApproxCurve(_Factory, Configuration(), fit.f1.get(), fit.f2.get(), fit.f3.get(),
                                QelMathInterval(0, length), fit.tolFit, QelSkillAdvanced));
  } else {
    // In 2D the deviation is judged by a tolerance worked out for the parameter curves, so
    // RunOnePart must compare with `acceptance` and not with `tolFit`.
    fit.acceptance = MinimalPCurveCCV2DTolerance(part, fit.tolFit);
    const auto* firstPCurve = dynamic_cast<const QelPCurve*>(part->GetCurve(0));
    fit.surface = firstPCurve ? firstPCurve->GetSupport() : nullptr;
    // One fitted parameter curve can lie on one surface only. Supports are compared by persistent
    // tag, and a curve that is no p-curve or has no support counts as tag 0.
    bool sameSurface = fit.surface != nullptr;
    for (int i = 1; i < fit.n && sameSurface; ++i) {
      const auto* pcurve = dynamic_cast<const QelPCurve*>(part->GetCurve(i));
      const unsigned tag =
          pcurve && pcurve->GetSupport() ? pcurve->GetSupport()->GetPersistentTag() : 0;
      sameSurface = tag == fit.surface->GetPersistentTag();
    }
    if (!sameSurface) {
      out << "QelCurvesImprovementReduceData:Error 2D is request without PCurve\n";
      return 1;
    }
    fit.approximation.reset(QelCreateFrFApproxCurve(_Factory, Configuration(), fit.f1.get(),
                                                    fit.f2.get(), QelMathInterval(0, length),
                                                    fit.surface, fit.acceptance, QelSkillAdvanced));
  }
  if (!fit.approximation) {
    QelVyrnull();
    return 2;
  }
  QelFrFApproxCurve& approximation = *fit.approximation;
  if (_MaxDegree != 0) approximation.SetMaxDegree(_MaxDegree, 1);
  approximation.SetMaxNbArcs(maxArcs);
  approximation.SetSideContinuity(startOrder, endOrder);
  if (!_Mode2D) approximation.SetMinArcLength(fit.minArc);
  if (fit.smallArcs) {
    // The minimal arc keeps its ratio to the tolerance: with tolFit = 0.01, acceptance = 0.002 and
    // minArc = 0.001, the 2D value is 0.0002.
    if (_Mode2D) approximation.SetMinArcLength(fit.acceptance * fit.minArc / fit.tolFit);
    approximation.SetPreferredCuts(fit.preferred);
    approximation.SetMandatoryCuts(fit.mandatory);
    if (TraceLevel() >= 2 && !_Mode2D) {
      auto dump = [&](const char* name, const QelRawColldouble& cuts) {
        for (int k = 1; k <= cuts.Size(); ++k) {
          const double at = cuts[k];
          out << name << k << " : " << at << " : " << fit.f1->Eval(at) << "," << fit.f2->Eval(at)
              << "," << fit.f3->Eval(at) << "\n";
        }
      };
      dump("PrefCut : ", fit.preferred);
      dump("MandatoryCut : ", fit.mandatory);
    }
  } else {
    approximation.SetPreferredCuts(fit.knots);
    approximation.SetMandatoryCuts(fit.mandatory);
  }
  return 0;
}

// The fitted curve in place of the part, cut at C3 breaks when asked, and the history.
QelFrFCompositeCurve* QelCurvesImprovementReduceData::PartResult(PartFit& fit, QelCurve* fitted,
                                                                 int first) {
  QelFrFCompositeCurve* part = fit.part;
  const int n = fit.n;
  const QelRawColldouble& knots = fit.knots;
  if (_ReportVertices) {
    _RemovedVertexCounts.Append(n - 1);
    // The ratios place the inner knots on a scale from 0 to 1. Three curves with knots 0, 3, 8, 10
    // report a count of 2 and the ratios 0.3 and 0.8.
    for (int j = 2; j < knots.Size(); ++j) {
      _RemovedVertexRatios.Append(knots[j] / knots[knots.Size()]);
    }
  }
  QelCrvLimits limits(fitted->CreateParam(knots[1]), fitted->CreateParam(knots[knots.Size()]));

  QelRawCollint cuts;
  bool single = true;
  QelFrFCompositeCurve* result = nullptr;
  if (_C3Cutting && n > 1) {
    // The knots are passed by value, so the filter inside BuildResult does not shorten those of
    // the fit. It is on only from the given level.
    result = BuildResult(fitted, limits, knots,
                         _Level >= QelVyrVersionLevel_CleanCurve_ForceFittingOnSmallConcat,
                         fit.surface, _Factory->GetTolerance(), cuts, single);
    // The pieces stand in for the fitted curve, which is removed even when the cutting failed; the
    // null returned next makes Run give up the chain.
    if (!single) _Factory->Remove(fitted, 0);
    if (!single && !result) return nullptr;
  }
  if (single) {
    // Both ends are compared with the first and last curve of the original part. This must come
    // before the chain is made, because the chain is created with the limits that leave these
    // calls.
    utilities::CheckAndModifyLimitsToHaveSameSupportSpans(
        Configuration(), _Factory, part->GetCurve(0), part->GetCurveLimits(0), fitted, limits,
        part->GetOrientation(0), -1);
    utilities::CheckAndModifyLimitsToHaveSameSupportSpans(
        Configuration(), _Factory, part->GetCurve(n - 1), part->GetCurveLimits(n - 1), fitted,
        limits, part->GetOrientation(n - 1), 1);
    if (TraceLevel() >= 0) {
      QelVyrOutput::GetOut() << "~~~Constraints of the Reduced Curve\n";
      utilities::DumpEvalAtLimits(fitted, limits);
    }
    const int orientation = 1;
    const int side = 0;
    result = CreateCompositeCurve(1, &fitted, &limits, &orientation, &side);
    result->SetSoftwareConfiguration(Configuration());
  }
  // A single curve gets here only through _ForceOneCurve; below the given level its history entry
  // is then 0, as for a curve left unchanged.
  WriteHistory(first, n, cuts,
               n > 1 || _Level >= QelVyrVersionLevel_CleanCurve_ReduceAndReportVertices);
  return result;
}

/// The working data of `ConcatenatePart`: the part, its lengths, knots and, in 2D, its parameter
/// curves with their parameters, which the engine reads; the approximation of the whole part.
struct QelCurvesImprovementReduceData::FormerFit {
  QelFrFCompositeCurve* part;
  int n = 0;
  LengthOperators lengths{};
  QelRawColldouble knots{};
  QelListPtrQelCurve paramCurves{};
  QelRawColldouble params{};
  std::unique_ptr<QelG2IntoC2CommonEngine> engine{};
  std::unique_ptr<QelFrFApproxCurve> approximation{};
  QelSurface* surface = nullptr;
  double acceptance = 0;
  std::unique_ptr<QelFunctionG2IntoC2> f1{}, f2{}, f3{};
};

// In 3D the list is empty and nothing happens, so the shared exits call this without testing the
// mode. It must wait until the fit has run, because the engine reads these curves.
void QelCurvesImprovementReduceData::RemoveParamCurves(FormerFit& fit) {
  for (QelCurve* curve : fit.paramCurves) _Factory->Remove(curve, 0);
}

// The former approximation of a 3D part by arc length, cut at its vertices and at the bounds that
// the cleaner left. False without lengths or an approximation.
bool QelCurvesImprovementReduceData::MakeFormerApproximation3D(FormerFit& fit, double tol) {
  const QelTolerance& tolerance = *_Factory->GetTolerance();
  const int floorArcs = _Level >= QelVyrVersionLevel_CleanCurve_SmoothConstraints ? 256 : 64;
  QelFrFCompositeCurve* part = fit.part;
  QelRawColldouble& knots = fit.knots;
  QelRawColldouble cuts;
  knots.Append(0);
  for (int i = 1; i <= fit.n; ++i) {
    QelCrvLengths* length = PlainLengths(part->GetCurve(i - 1), part->GetCurveLimits(i - 1));
    if (!length) {
      QelVyrnull();
      return false;
    }
    fit.lengths.Add(length);
    // The bounds of curve i are placed from knots[i], its start, so that knot must already be
    // known; the end of the curve is appended after them.
    TakeKnotBounds(part, i, knots, *length, cuts);
    knots.Append(knots[i] + length->GetCurveLength());
    // The end of each curve is a cut as well, the total length included; the starting 0 is not.
    // Lengths 3 and 5 without bounds give the cuts 3 and 8.
    cuts.Append(knots[i + 1]);
  }
  fit.engine = std::make_unique<QelG2IntoC2CommonEngine>(part, &knots, fit.lengths.raw.data(),
                                                         Configuration());
  fit.f1 = std::make_unique<QelFunctionG2IntoC2>(fit.engine.get(), 1, tolerance);
  fit.f2 = std::make_unique<QelFunctionG2IntoC2>(fit.engine.get(), 2, tolerance);
  fit.f3 = std::make_unique<QelFunctionG2IntoC2>(fit.engine.get(), 3, tolerance);
  fit.approximation.reset(
      QelCreateFrFApproxCurve(_Factory, Configuration(), fit.f1.get(), fit.f2.get(), fit.f3.get(),
                              QelMathInterval(0, knots[knots.Size()]), tol, QelSkillAdvanced));
  if (!fit.approximation) {
    QelVyrnull();
    return false;
  }
  QelFrFApproxCurve& approximation = *fit.approximation;
  if (_MaxDegree != 0) approximation.SetMaxDegree(_MaxDegree, 1);
  approximation.SetMaxNbArcs(std::max(2 * fit.engine->GetTotalNumberOfArcs(), floorArcs));
  approximation.SetMinArcLength(0.01);
  approximation.SetInternalContinuity(2);
  approximation.SetPreferredCuts(cuts);
  return true;
}

// The former approximation of a 2D part on the support of its first p-curve, through the
// parameters that its arc length gives, cut at its vertices. False, its parameter curves removed,
// without them, a support or an approximation.
bool QelCurvesImprovementReduceData::MakeFormerApproximation2D(FormerFit& fit, double tol) {
  const QelTolerance& tolerance = *_Factory->GetTolerance();
  QelFrFCompositeCurve* part = fit.part;
  QelRawColldouble& knots = fit.knots;
  QelFunctionParamFromCurvilinearAbs function(part, _Factory, Configuration());
  function.Compute();
  // The running arc lengths become the knots of the fit. The functions are curves of the factory,
  // so they outlive the local object that made them, and from here on `fit` has to get rid of
  // them.
  function.GetResults(fit.paramCurves, fit.params, knots);
  // If a function could not be built, Compute has already removed the others and GetResults gives
  // nothing, so there is nothing to remove on this exit.
  if (fit.paramCurves.Size() != fit.n) {
    QelVyrnull();
    return false;
  }
  fit.engine = std::make_unique<QelG2IntoC2CommonEngine>(part, &fit.paramCurves, &fit.params,
                                                         &knots, Configuration());
  fit.engine->Set2DRepresentationToImprove(1);
  fit.f1 = std::make_unique<QelFunctionG2IntoC2>(fit.engine.get(), 1, tolerance);
  fit.f2 = std::make_unique<QelFunctionG2IntoC2>(fit.engine.get(), 2, tolerance);
  fit.acceptance = MinimalPCurveCCV2DTolerance(part, tol);
  const auto* firstPCurve = dynamic_cast<const QelPCurve*>(part->GetCurve(0));
  fit.surface = firstPCurve ? firstPCurve->GetSupport() : nullptr;
  // From this point the parameter curves exist, so each failing exit must remove them before it
  // answers false.
  if (!fit.surface) {
    QelVyrnull();
    RemoveParamCurves(fit);
    return false;
  }
  fit.approximation.reset(QelCreateFrFApproxCurve(_Factory, Configuration(), fit.f1.get(),
                                                  fit.f2.get(),
                                                  QelMathInterval(knots[1], knots[knots.Size()]),
                                                  fit.surface, fit.acceptance, QelSkillAdvanced));
  if (!fit.approximation) {
    QelVyrnull();
    RemoveParamCurves(fit);
    return false;
  }
  QelFrFApproxCurve& approximation = *fit.approximation;
  if (_MaxDegree != 0) approximation.SetMaxDegree(_MaxDegree, 1);
  approximation.SetMaxNbArcs(std::max(2 * fit.engine->GetTotalNumberOfArcs(), 64));
  approximation.SetInternalContinuity(2);
  approximation.SetPreferredCuts(knots);
  return true;
}

// The fitted curve in place of the part, cut at C3 breaks when asked, and the history; null on a
// failed cut.
QelFrFCompositeCurve* QelCurvesImprovementReduceData::FormerResult(FormerFit& fit, QelCurve* fitted,
                                                                   int first) {
  const QelRawColldouble& knots = fit.knots;
  const QelCrvLimits limits(fitted->CreateParam(knots[1]),
                            fitted->CreateParam(knots[knots.Size()]));
  QelRawCollint cuts;
  bool single = true;
  QelFrFCompositeCurve* result = nullptr;
  // The test is on the knots and not on the number of curves: more than two are needed for an
  // inner vertex to cut at.
  if (_C3Cutting && knots.Size() > 2) {
    // The former refit cuts its multiform with the default tolerance.
    result = BuildResult(fitted, limits, knots, false, fit.surface, &QelGetDefaultTolerance(), cuts,
                         single);
    if (!single) _Factory->Remove(fitted, 0);
    // The caller does nothing more after a null result, so the parameter curves have to go here.
    if (!single && !result) {
      RemoveParamCurves(fit);
      return nullptr;
    }
  }
  if (single) {
    const int orientation = 1;
    const int side = 0;
    result = CreateCompositeCurve(1, &fitted, &limits, &orientation, &side);
    result->SetSoftwareConfiguration(Configuration());
  }
  RemoveParamCurves(fit);
  // The start of the part gets its position in the history on this path without regard to the
  // level.
  WriteHistory(first, fit.n, cuts, true);
  return result;
}

QelFrFCompositeCurve* QelCurvesImprovementReduceData::ConcatenatePart(QelFrFCompositeCurve* part,
                                                                      int first) {
  if (!part || !_Factory) {
    QelVyrnull();
    return nullptr;
  }
  const int n = part->GetNumberOfCurves();
  if (n == 1) return part;
  // The deformation is kept between 0.0001 and 0.01: 0.5 becomes 0.01, 0.002 stays, and 0 becomes
  // 0.0001.
  const double tol = std::max(std::min(_StepDeformation, 0.01), 0.0001);
  FormerFit fit{part, n};
  // The 3D fit is judged by this value; the 2D one replaces it with its own tolerance while the
  // approximation is made.
  fit.acceptance = tol;
  const bool made =
      _Mode2D ? MakeFormerApproximation2D(fit, tol) : MakeFormerApproximation3D(fit, tol);
  if (!made) return nullptr;

  QelVyrOutput& out = QelVyrOutput::GetOut();
  std::unique_ptr<QelError> error;
  RunFitting(fit.approximation.get(), error);
  if (error) out << "QelCurvesImprovementReduceData:Fitting Error!\n";
  QelCurve* fitted = error ? nullptr : fit.approximation->GetCurve();
  const double deviation = error ? 0 : fit.approximation->GetMaxDeviation();
  // As in RunOnePart, a failed or too distant fit gives back the part itself, here after its
  // parameter curves are removed. Run recognizes the same pointer and keeps it.
  if (!fitted || deviation > fit.acceptance) {
    out << "Erreur dans la concatenation \n";
    if (fitted) _Factory->Remove(fitted, 0);
    RemoveParamCurves(fit);
    return part;
  }
  return FormerResult(fit, fitted, first);
}

}  // namespace galvorn
