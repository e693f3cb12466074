/*
 * Gathers the coupling points that put several chains in correspondence, and keeps the rows,
 * options and results around them. Points from the dominant's boundaries and from the imposed rows
 * go into one shared list, and a later step completes them on every input. That list works with a
 * coupling that starts null and must be set before the points are reported. A success flag decides
 * whether results can be read and how they are released.
 */
#include "surface/net/homogenization/homogenization_base.h"

#include <algorithm>
#include <memory>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/surface/net/coupling_points.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "surface/net/homogenization/coupling_walks.h"
#include "surface/net/homogenization/parametrization_check.h"

namespace galvorn {

// The first and last imposed rows are not inner ones: 5 rows leave 3, and fewer than 2 leave 0.
// The factory is read at once and must not be null. For a resolution of 0.001 the squared
// tolerance is 1e-8 and the small-arc length 0.01.
QelFrFCCVHomogenizationCx2::QelFrFCCVHomogenizationCx2(QelGeoFactory* factory,
                                                       QelSoftwareConfiguration* configuration,
                                                       int n, QelFrFCompositeCurve** ccvs,
                                                       int nImposed, QelFrFCCvParam** imposedRows)
    : _Factory(factory),
      _Configuration(configuration),
      _ImposedRows(imposedRows),
      _NInnerImposed(nImposed >= 2 ? nImposed - 2 : 0),
      _NImposed(nImposed),
      _CouplingVectors(std::make_unique<QelFrFCouplingVectors>()),
      _Inputs(ccvs),
      _N(n),
      _Results(n > 0 ? n : 0, nullptr),
      _ImposedRowParameters(std::max(nImposed, 2), 0.0),
      _MaxDeviations(n > 0 ? n : 0, 0.0),
      _RowParameters(2, 0.0) {
  const double r = factory->GetResolution(0);
  _SquaredTolerance = r * 0.01 * r;
  _Resolution = r;
  _SmallArcsLength = r * 10.0;
}

// After a good run only the chains go and their curves stay in the factory, unless deletion was
// asked for; after a failed one the curves go too.
QelFrFCCVHomogenizationCx2::~QelFrFCCVHomogenizationCx2() {
  for (QelFrFCompositeCurve*& result : _Results) {
    if (_DeleteResultCurves || !_Succeeded) {
      ReleaseWithCurves(result);
    } else if (result) {
      Remove(result);
    }
  }
  if (_Coupling) Remove(_Coupling);
}

double QelFrFCCVHomogenizationCx2::CouplingTolerance() const {
  return CommonParameterTolerance(*_Factory);
}

void QelFrFCCVHomogenizationCx2::ReleaseWithCurves(QelFrFCompositeCurve*& chain) const {
  ReleaseWithCreatedCurves(_Factory, _N, _Inputs, chain);
}

// A bad index is reported, but a valid one before a successful run gives null without a report.
QelFrFCompositeCurve* QelFrFCCVHomogenizationCx2::GetCCV(int i) {
  if (i < 0 || i >= _N) {
    QelVyrnull();
    return nullptr;
  }
  return _Succeeded ? _Results[i] : nullptr;
}

void QelFrFCCVHomogenizationCx2::SetDominantIndex(int index) {
  if (index < 1 || index > _N || !_Inputs[index - 1]) {
    QelVyrnull();
    return;
  }
  _DominantIndex = index;
}

// Points into the vector that SetCouplingRows refills, so a pointer taken before that call must
// not be used after it.
double* QelFrFCCVHomogenizationCx2::GetRowParameters() { return _RowParameters.data(); }

double QelFrFCCVHomogenizationCx2::GetMaxDeviation(int i) {
  if (i < 0 || i >= _N) {
    QelVyrnull();
    return 0.0;
  }
  return _MaxDeviations[i];
}

// The rows are copied, so the caller may free its own afterwards. The pointers lead into the flat
// copy, which must not be resized without rebuilding them: with 3 chains, row 2 on chain 1 is
// entry 7. Null rows count as none.
void QelFrFCCVHomogenizationCx2::SetCouplingRows(int nRows, QelFrFCCvParam** rows) {
  _NRows = nRows > 0 && rows ? nRows : 0;
  _CouplingRows.assign(static_cast<size_t>(_NRows) * (_N > 0 ? _N : 0), QelFrFCCvParam());
  _CouplingRowPointers.assign(_NRows, nullptr);
  for (int k = 0; k < _NRows; ++k) {
    for (int i = 0; i < _N; ++i) _CouplingRows[k * _N + i] = rows[k][i];
    _CouplingRowPointers[k] = &_CouplingRows[k * _N];
  }
  _RowParameters.assign(std::max(_NRows, 2), 0.0);
}

void QelFrFCCVHomogenizationCx2::SetSmallArcsLength(double length) {
  // Checked before anything is stored, so a rejected length leaves the old value and the option
  // unchanged.
  QelRequireFinite(length, "length", QelInputErrorClass::kOperator);
  _SmallArcsLength = length;
  _SmallArcs = true;
}

// The index counts from 0 here, while _DominantIndex counts from 1.
void QelFrFCCVHomogenizationCx2::ComputeDominantCouplingPoints(int dominant, int withInnerKnots) {
  BoundaryWalk walk;
  walk.dimension = _N;
  walk.chain = dominant;
  walk.innerKnots = withInnerKnots == 1;
  walk.skipped = _SkippedKnots;
  walk.tolerance = CouplingTolerance();
  // The walk returns how many skipped knots it came across; a different number means that one did
  // not match the dominant, and the run stops.
  const int met = WalkCurveBoundaries(*_Inputs[dominant], walk, *_CouplingVectors, _Coupling);
  if (met != static_cast<int>(_SkippedKnots.size())) {
    throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, "QelLoftHomogenizationCx2",
                           "new Dominant Computation");
  }
}

// Takes the number of points as it stands, so it belongs after the steps that offer points.
void QelFrFCCVHomogenizationCx2::ReportCouplingPointsOnAllCCVs() {
  _NCouplingPoints = _CouplingVectors->Size();
  CouplingReport report;
  report.uncomputed = _Factory->GetTolerance()->GetZeroRatio();
  ReportCouplingPoints(_N, *_CouplingVectors, *_Coupling, report);
}

// Row 0 is passed over as the start: with nInner 2, rows 1 and 2 are read. Curve indices gain 1
// because coupling points count curves from 1.
void QelFrFCCVHomogenizationCx2::ComputeImposedCouplingPoints(int nInner,
                                                              QelFrFCCvParam** imposedRows) {
  const double tolerance = CouplingTolerance();
  for (int k = 1; k <= nInner; ++k) {
    auto point = std::make_unique<QelFrFCouplingPts>(_N);
    for (int i = 0; i < _N; ++i) {
      QelCrvParam param = imposedRows[k][i].GetCrvParam();
      point->SetAllParCouplingPts(i + 1, i + 1, imposedRows[k][i].GetCurveIndex() + 1, param, 1);
      point->SetContinuity(i + 1, 2);
    }
    if (_CouplingVectors->InsertMappingCouplingPt(tolerance, point.get(), _Coupling)) {
      point.release();  // the list owns it
    }
  }
}

}  // namespace galvorn
