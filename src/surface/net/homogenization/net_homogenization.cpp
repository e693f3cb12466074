/*
 * Brings a family of chains onto common knots by one of two roads. Run refuses inputs for which
 * HasC2Breaks counts a break, then tests whether the chains already agree along the imposed rows.
 * If they do, copies of them are carried to the dominant's knot vector; if not, Homogenize
 * rebuilds the dominant, gathers coupling points on it and fits the inputs to it. Both roads leave
 * their chains in _Results and the coupling row parameters in _RowParameters. The creation
 * function at the end checks its arguments before it builds the operator, which the constructor
 * relies on.
 */
#include "surface/net/homogenization/net_homogenization.h"

#include <memory>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/surface/net/coupling_points.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "surface/net/homogenization/parametrization_check.h"
#include "surface/net/tools/c2_pieces.h"

namespace galvorn {

// The initialiser list already dereferences ccvs[dominantIndex - 1], so the index, counted from 1,
// and that chain must be valid before construction; nothing is tested here.
QelFrFNetHomogenizationCx2::QelFrFNetHomogenizationCx2(QelGeoFactory* factory,
                                                       QelSoftwareConfiguration* configuration,
                                                       int n, QelFrFCompositeCurve** ccvs,
                                                       int dominantIndex, int nImposed,
                                                       QelFrFCCvParam** imposedRows)
    : QelFrFCCVHomogenizationCx2(factory, configuration, n, ccvs, nImposed, imposedRows),
      _NDominantCurves(ccvs[dominantIndex - 1]->GetNumberOfCurves()) {
  _DominantIndex = dominantIndex;
  _Orientations.assign(_NDominantCurves, 1);
  _SupportOrientations.assign(_NDominantCurves, 1);
  _SkippedKnots.reserve(nImposed > 0 ? nImposed : 0);
}

QelFrFNetHomogenizationCx2::~QelFrFNetHomogenizationCx2() { ReleaseWithCurves(_DominantCCV); }

void QelFrFNetHomogenizationCx2::Run() {
  const QelRunLevel runLevel(_Configuration);
  if (_HasRun) return;
  // Set before the work starts, so a run that throws is not repeated by a second call; _Succeeded
  // is set only when one of the roads has come to its end.
  _HasRun = true;
  int breaks = 0;
  HasC2Breaks(_Factory, _Configuration, _N, _Inputs, breaks);
  if (breaks) {
    throw QelFrFInputError(QelFrFOpeInputError::InvalidInputMultiplicity, "Homogeneisation",
                           "unexpected illegal continuity");
  }
  QelFrFNetCheckCCVParametrization check(_Factory, _Configuration, _Inputs, _N, _CheckTolerance,
                                         _NImposed, _ImposedRows);
  check.Run();
  if (check.IsFailed()) {
    Homogenize();
  } else {
    RunDirectRoad(check);
  }
  _Succeeded = true;
}

// Precondition: check has run without failure, since its chains and parameter tables are read
// here.
void QelFrFNetHomogenizationCx2::RunDirectRoad(QelFrFNetCheckCCVParametrization& check) {
  for (int i = 0; i < _N; ++i) check.GetCCV(i, &_Results[i]);
  if (_NImposed < 1) {
    // Without imposed rows the check returns before filling its tables, so the parameters are
    // computed here; a count of 0 still writes two entries, the start and the end.
    ComputeRowParameters(_NImposed, _ImposedRows, _ImposedRowParameters.data());
  } else {
    // Entry 0 of the table is skipped: with 3 imposed rows it holds 5 values, and entries 1 to 3
    // are taken.
    for (int k = 0; k < _NImposed; ++k) _ImposedRowParameters[k] = check.GetParameters(0)[k + 1];
  }
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> forms(_N);
  for (int i = 0; i < _N; ++i) {
    forms[i].reset(ChainMultiForm(_Factory, _Configuration, _Results[i]));
  }
  // A copy of the vector, so that it does not depend on the dominant's form while the other forms
  // change theirs.
  const QelKnotVector knots = *forms[_DominantIndex - 1]->GetKnotVector();
  for (int i = 0; i < _N; ++i) {
    if (i != _DominantIndex - 1) forms[i]->ChangeKnotVector(knots, 0, 0);
  }
  for (int i = 0; i < _N; ++i) {
    QelFrFCompositeCurve* split =
        C2PiecesChain(_Factory, _Configuration, *forms[i], nullptr, false);
    split->SetRemoveCurvesOnRelease(0);
    ReleaseWithCurves(_Results[i]);
    _Results[i] = split;
  }

  // A second check, now on all coupling rows instead of the imposed ones. Only its parameters are
  // used; the chains it makes go with it. A failure here throws and does not turn back to
  // Homogenize.
  QelFrFNetCheckCCVParametrization rows(_Factory, _Configuration, _Inputs, _N, _CheckTolerance,
                                        _NRows, _CouplingRowPointers.data());
  rows.Run();
  if (rows.IsFailed()) {
    throw QelFrFInputError(QelFrFOpeInputError::InvalidInputMultiplicity, "Homogeneisation",
                           "QelLoftCheckCCVParametrization");
  }
  if (_NRows < 1) {
    ComputeRowParameters(_NRows, _CouplingRowPointers.data(), _RowParameters.data());
  } else {
    for (int k = 0; k < _NRows; ++k) _RowParameters[k] = rows.GetParameters(0)[k + 1];
  }
}

void QelFrFNetHomogenizationCx2::Homogenize() {
  ConvertDominantCCV(_NInnerImposed, _ImposedRows);
  // Passes the number of rows between the first and the last, as ComputeRowParameters adds both
  // ends itself: 5 rows give a count of 3 and fill out[0] to out[4]. No rows give 0, a single row
  // gives -1.
  ComputeRowParameters(_NRows == 0 ? 0 : _NRows - 2, _CouplingRowPointers.data(),
                       _RowParameters.data());

  _NCouplingPoints = 0;
  _Coupling = CreateDeprecatedImposedPointsCoupling(_Factory, _N, _Inputs, nullptr, nullptr);
  if (_NInnerImposed > 0) {
    try {
      // The first imposed row is skipped, so the array passed starts at the first inner row.
      _Coupling->SetImposedPoints(_NInnerImposed, _ImposedRows + 1);
    } catch (const QelError&) {
      Remove(_Coupling);
      throw;
    }
  }
  // The order matters: the points of the dominant are computed first, then reported on all chains,
  // then the imposed ones are added, and only after that is the total read.
  ComputeDominantCouplingPoints(_DominantIndex - 1, 1);
  ReportCouplingPointsOnAllCCVs();
  if (_NInnerImposed > 0) ComputeImposedCouplingPoints(_NInnerImposed, _ImposedRows);
  _NCouplingPoints = _CouplingVectors->Size();

  int knotCount = 0;
  {
    // The form lives only in this block, so it is freed before CorrectionDominante may replace the
    // chain it was made from.
    const std::unique_ptr<QelFrFNurbsMultiForm> form(
        ChainMultiForm(_Factory, _Configuration, _DominantCCV));
    knotCount = form->GetKnotVector()->GetNumberOfKnots();
  }
  // The fit needs one knot of the dominant for each coupling point. The correction updates
  // knotCount, and a count that still differs ends the run with an error before any fitting.
  if (_NCouplingPoints != knotCount) {
    int changed = 0;
    CorrectionDominante(_Factory, _NCouplingPoints, &_DominantCCV, &knotCount, &changed);
    if (_NCouplingPoints != knotCount) {
      QelVyrOutput::GetOut() << " Echec de CorrectionDominante : " << std::endl;
      throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, "Interapprox_Homoge");
    }
  }
  ApproximateOnDominant();
  if (_SmallArcs && knotCount > 1) MergeAllSmallArcs();
}

void QelFrFNetHomogenizationCx2::MergeAllSmallArcs() {
  QelVyrOutput::GetOut() << " !!!!!!!!!!!! On a detecte des arcs plus petit que 0.01 !!!!!!!!!!!! "
                         << _SmallArcsLength << std::endl;
  // The first merge builds the shared knot vector; it goes when the merges end.
  struct SharedKnots {
    ~SharedKnots() { delete vector; }
    QelKnotVector* vector = nullptr;
  } shared;
  // The dominant must go first: the shared vector is built from the first chain given, and the
  // others then take it. The local struct deletes the vector even when a merge throws.
  MergeSmallArcs(_Factory, _SmallArcsLength, &shared.vector, &_Results[_DominantIndex - 1]);
  for (int i = 0; i < _N; ++i) {
    if (i != _DominantIndex - 1) {
      MergeSmallArcs(_Factory, _SmallArcsLength, &shared.vector, &_Results[i]);
    }
  }
}

// Measures along the dominant input, not the rebuilt chain, by laying its curves end to end. It
// also refreshes the stored curve count, orientations and support sides from that input.
void QelFrFNetHomogenizationCx2::ComputeRowParameters(int count, QelFrFCCvParam** rows,
                                                      double* out) {
  const QelFrFCompositeCurve& dominant = *_Inputs[_DominantIndex - 1];
  const int m = dominant.GetNumberOfCurves();
  _NDominantCurves = m;
  _Orientations.assign(m, 1);
  _SupportOrientations.assign(m, 1);
  std::vector<double> low(m);
  std::vector<double> high(m);
  std::vector<double> cumulative(m + 1);
  for (int j = 0; j < m; ++j) {
    const QelCrvLimits limits = dominant.GetCurveLimits(j);
    low[j] = limits.GetLow().GetParam();
    high[j] = limits.GetHigh().GetParam();
    _Orientations[j] = dominant.GetOrientation(j) < 0 ? -1 : 1;
    _SupportOrientations[j] = dominant.GetSupportSide(j);
    if (j == 0) cumulative[0] = low[0];
    // The sums start at the first curve's low limit, not at 0: curves on [2, 5] and [0, 4] give 2,
    // 5, 9.
    cumulative[j + 1] = cumulative[j] + (high[j] - low[j]);
  }
  // A reversed curve is measured back from its high limit. With those sums, t = 1 on the second
  // curve gives 5 + 1 = 6 when forward and 5 + (4 - 1) = 8 when reversed; orientation 0 counts as
  // forward.
  const auto global = [&](const QelFrFCCvParam& position) {
    const int j = position.GetCurveIndex();
    const double t = position.GetCrvParam().GetParam();
    const bool forward = dominant.GetOrientation(j) >= 1 || dominant.GetOrientation(j) == 0;
    return cumulative[j] + (forward ? t - low[j] : high[j] - t);
  };
  if (count == -1) {
    // A single row: the road of incompatible inputs passes nRows - 2, so -1 for one row. Read as
    // below, the start and then the end would both land in out[0], and the row would take the end
    // of the dominant input for its parameter, wherever it crosses it. It takes its own parameter
    // instead, as the road of compatible inputs gives it, so both roads agree.
    out[0] = global(rows[0][_DominantIndex - 1]);
    return;
  }
  out[0] = cumulative[0];
  out[count + 1] = cumulative[m];
  for (int k = 1; k <= count; ++k) out[k] = global(rows[k][_DominantIndex - 1]);
}

// The operator returned belongs to the caller. With a skill other than basic it has not run, and
// the caller must call Run itself.
QelFrFCCVHomogenization* QelFrFCreateNetHomogenization(QelGeoFactory* factory,
                                                       QelSoftwareConfiguration* configuration,
                                                       int n, QelFrFCompositeCurve** ccvs,
                                                       int dominantIndex, int nImposed,
                                                       QelFrFCCvParam** imposedRows,
                                                       QelSkillValue skill) {
  if (!factory) {
    throw QelFrFInputError(QelFrFOpeInputError::NULLPointer,
                           "QelFrFNetHomogenization-QelGeoFactory");
  }
  if (n < 1 || !ccvs || dominantIndex < 1 || dominantIndex > n || !ccvs[dominantIndex - 1]) {
    throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, "QelFrFCCVHomogenization");
  }
  // Held by a smart pointer until the return, so that an error thrown by Run frees the operator.
  auto operation = std::make_unique<QelFrFNetHomogenizationCx2>(
      factory, configuration, n, ccvs, dominantIndex, nImposed, imposedRows);
  if (skill == QelSkillBasic) operation->Run();
  return operation.release();
}

}  // namespace galvorn
