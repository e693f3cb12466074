// The coupling rows between the chains of one family, and the dominant rebuilt with a knot at each.

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/surface/net/coupling_points.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "surface/net/homogenization/coupling_walks.h"
#include "surface/net/homogenization/family_rows.h"
#include "surface/net/tools/c2_pieces.h"
#include "surface/net/tools/release_helpers.h"

namespace galvorn {

// Each row is its own allocation and holds at least one entry even for n below 1, so an array must
// be freed with the same nRows it was made with. No rows gives null, not an empty array.
QelFrFCCvParam** NewRowArray(int nRows, int n) {
  if (nRows <= 0) return nullptr;
  auto** rows = new QelFrFCCvParam*[nRows];
  for (int k = 0; k < nRows; ++k) rows[k] = new QelFrFCCvParam[n > 0 ? n : 1];
  return rows;
}

// An empty list returns before the coupling is looked at, so a null coupling is reported only when
// there are points to complete.
void ReportOnAllCCVsBis(int n, QelFrFCouplingVectors* couplingVectors, QelFrFCoupling* coupling) {
  if (!couplingVectors) return QelVyrnull();
  if (couplingVectors->Size() == 0) return;
  if (!coupling) return QelVyrnull();
  CouplingReport report;
  report.uncomputed = 1e-9;
  report.skipNullSlots = true;
  ReportCouplingPoints(n, *couplingVectors, *coupling, report);
}

// The walk only offers points on chain i, counted from 0; their positions on the other chains come
// from the report that must follow.
void DescribeCCVContinuity(QelGeoFactory* factory, int n, QelFrFCompositeCurve** ccvs, int i,
                           QelFrFCouplingVectors* couplingVectors, QelFrFCoupling* coupling) {
  BoundaryWalk walk;
  walk.dimension = n;
  walk.chain = i;
  walk.tolerance = CommonParameterTolerance(*factory);
  walk.continuity = 0;
  walk.endContinuity = 0;
  WalkCurveBoundaries(*ccvs[i], walk, *couplingVectors, coupling);
}

namespace {

// Both readers of the coupling points end here when a point names no curve; the unwinding destroys
// the FamilyCoupling, which frees what was built so far.
[[noreturn]] void RaiseCouplingError() {
  throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, "Coupling Error");
}

/// The working data of one coupling of a family. Everything but the rows and the new dominant
/// leaves with it.
struct FamilyCoupling {
  QelGeoFactory* factory;
  QelSoftwareConfiguration* configuration;
  int n;
  QelFrFCompositeCurve** ccvs;
  // Counts from 1, so the chain is ccvs[dominant - 1], while the coupling points take the index as
  // it is.
  int dominant;
  double resolution;
  std::unique_ptr<QelFrFCouplingVectors> points = std::make_unique<QelFrFCouplingVectors>();
  QelFrFCoupling* coupling = nullptr;
  // The length of rows, also used to free them: the two must change together.
  int count = 0;
  QelFrFCCvParam** rows = nullptr;
  /// The global parameter and the continuity of each coupling point on the dominant.
  std::vector<double> dominantParameters;
  std::vector<int> continuities;
  std::unique_ptr<QelFrFNurbsMultiForm> dominantForm;
  int nKept = 0;
  QelFrFCCvParam** keptRows = nullptr;
  // One flag per row as counted before the merge. It stays null when the merge returns early, and
  // then every inner point gets its knot.
  int* noKnot = nullptr;

  FamilyCoupling(QelGeoFactory* f, QelSoftwareConfiguration* c, int count_,
                 QelFrFCompositeCurve** s, int d)
      : factory(f), configuration(c), n(count_), ccvs(s), dominant(d) {
    resolution = factory->GetResolution(0);
  }
  FamilyCoupling(const FamilyCoupling&) = delete;
  FamilyCoupling& operator=(const FamilyCoupling&) = delete;
  // Whatever has been handed over must already be null with a count of 0, or the caller's rows
  // would be freed here.
  ~FamilyCoupling() {
    if (coupling) Remove(coupling);
    DeleteRowArray(count, rows);
    DeleteRowArray(nKept, keptRows);
    delete[] noKnot;
  }

  double InsertionTolerance() const { return CommonParameterTolerance(*factory); }
  void VertexPoints();
  void ImposedPoints(int nPoints, QelMathPoint** imposed);
  void BuildRows();
  void DominantParameters();
  void InsertKnots();
  QelFrFCompositeCurve* RebuildDominant();
  void MoveDominantEntries(QelFrFCompositeCurve* newDominant);
};

// The report runs after each walk rather than once at the end, so the walk of chain i + 1 starts
// from points already reported on all the chains.
void FamilyCoupling::VertexPoints() {
  for (int i = 0; i < n; ++i) {
    DescribeCCVContinuity(factory, n, ccvs, i, points.get(), coupling);
    ReportOnAllCCVsBis(n, points.get(), coupling);
  }
}

/// The imposed rows are the projections of the points on each chain; the coupling keeps them, and
/// each row becomes a coupling point. The vertices make none.
void FamilyCoupling::ImposedPoints(int nPoints, QelMathPoint** imposed) {
  std::vector<std::vector<QelFrFCCvParam>> store(nPoints, std::vector<QelFrFCCvParam>(n));
  std::vector<QelFrFCCvParam*> imposedRows(nPoints);
  for (int j = 0; j < nPoints; ++j) imposedRows[j] = store[j].data();
  QelVyrOutput& out = QelVyrOutput::GetOut();
  for (int i = 0; i < n; ++i) {
    // The search needs a point to be built, so point 0 is read before the loop; this relies on the
    // caller having checked that nPoints is at least 1.
    QelFrFDistanceMinPtCcv distance(factory, ccvs[i], imposed[0][i]);
    distance.Run();
    const double first = distance.GetDistance();
    for (int j = 0; j < nPoints; ++j) {
      distance.SetPoint(imposed[j][i]);
      distance.Run();
      // The first point is projected twice: both runs must agree.
      if (j == 0 && std::fabs(distance.GetDistance() - first) > 10.0 * resolution && out.IsActive())
        out << " BUG BUG sur distance " << '\n';
      imposedRows[j][i] = distance.GetCCvParam();
    }
    if (out.IsActive()) {
      for (int j = 0; j < nPoints; ++j)
        out << " Comparaison : " << imposedRows[j][i].GetCurveIndex() << '\n';
    }
  }
  // The insertions below are handed this coupling, so it must have the imposed rows first.
  coupling->SetImposedPoints(nPoints, imposedRows.data());
  for (int j = 0; j < nPoints; ++j) {
    auto point = std::make_unique<QelFrFCouplingPts>(n);
    for (int i = 0; i < n; ++i) {
      QelCrvParam param = imposedRows[j][i].GetCrvParam();
      // Chains and curves count from 1 in a coupling point but from 0 in a row: curve index 2 on
      // chain 0 is stored as curve 3 of entry 1. BuildRows takes the 1 off again.
      point->SetAllParCouplingPts(i + 1, i + 1, imposedRows[j][i].GetCurveIndex() + 1, param, -1);
      point->SetContinuity(i + 1, -1);
    }
    // Ownership passes only when the insertion returns true; a refused point is freed by its
    // unique_ptr.
    if (points->InsertMappingCouplingPt(InsertionTolerance(), point.get(), coupling)) {
      point.release();  // the list owns it
    }
  }
}

/// Row k holds the projection on every chain of coupling point k + 1.
void FamilyCoupling::BuildRows() {
  count = points->Size();
  rows = NewRowArray(count, n);
  for (int i = 0; i < n; ++i) {
    QelFrFCompositeCurve* ccv = ccvs[i];
    if (!ccv) continue;
    const int curves = ccv->GetNumberOfCurves();
    std::unique_ptr<QelFrFDistanceMinPtCcv> projection;
    for (int k = 1; k <= count; ++k) {
      // The list counts its points from 1, so point k fills row k - 1.
      QelFrFCouplingPts* point = points->_CouplingPts[k];
      const int c = point->GetNumCRVCouplingPts(i + 1);
      if (c == 0 || c > curves) RaiseCouplingError();
      const QelMathPoint at = ccv->GetCurve(c - 1)->EvalPoint(*point->GetParamCouplingPts(i + 1));
      // One search per chain, built at the first point and then moved from point to point.
      if (!projection) projection = std::make_unique<QelFrFDistanceMinPtCcv>(factory, ccv, at);
      projection->SetPoint(at);
      projection->Run();
      rows[k - 1][i] = projection->GetCCvParam();
    }
  }
}

/// The curve spans of the dominant laid end to end from the start of its first curve.
void FamilyCoupling::DominantParameters() {
  const QelFrFCompositeCurve& chain = *ccvs[dominant - 1];
  const int curves = chain.GetNumberOfCurves();
  std::vector<double> low(curves);
  std::vector<double> start(curves + 1);
  for (int j = 0; j < curves; ++j) {
    const QelCrvLimits limits = chain.GetCurveLimits(j);
    low[j] = limits.GetLow().GetParam();
    if (j == 0) start[0] = low[0];
    // Gaps between the curves' own ranges vanish: curves over [0, 2] and [5, 8] get the starts 0,
    // 2 and 5. A point at 6 on the second curve then lies at 6 - 5 + 2 = 3.
    start[j + 1] = start[j] + (limits.GetHigh().GetParam() - low[j]);
  }
  dominantParameters.resize(count);
  continuities.resize(count);
  for (int k = 1; k <= count; ++k) {
    QelFrFCouplingPts* point = points->_CouplingPts[k];
    const int c = point->GetNumCRVCouplingPts(dominant);
    if (c == 0 || c > curves) RaiseCouplingError();
    dominantParameters[k - 1] =
        point->GetParamCouplingPts(dominant)->GetParam() - low[c - 1] + start[c - 1];
    continuities[k - 1] = point->GetContinuity(dominant);
  }
}

/// A knot at every inner coupling point that kept its own: degree - 2 where the point is C2.
void FamilyCoupling::InsertKnots() {
  const int degree = dominantForm->GetKnotVector()->GetDegree();
  for (int k = 1; k < count - 1; ++k) {
    if (noKnot && noKnot[k]) continue;
    // For degree 5 this gives 3 at a C2 point and 5 elsewhere, where the curve may then have a
    // corner. For degree 2 a C2 point gives 0 and nothing is inserted.
    const int multiplicity = continuities[k] == 2 ? degree - 2 : degree;
    if (multiplicity > 0) dominantForm->KnotInsertion(dominantParameters[k], multiplicity);
  }
}

// The form is dropped once the chain exists, so knots must be in before this call. The chain
// returned belongs to the caller; the destructor does not know it.
QelFrFCompositeCurve* FamilyCoupling::RebuildDominant() {
  QelFrFCompositeCurve* chain =
      C2PiecesChain(factory, configuration, *dominantForm, nullptr, false);
  dominantForm.reset();
  return chain;
}

/// The rows' dominant entries are carried from the old dominant onto the new one.
void FamilyCoupling::MoveDominantEntries(QelFrFCompositeCurve* newDominant) {
  const QelFrFCompositeCurve& old = *ccvs[dominant - 1];
  std::unique_ptr<QelFrFDistanceMinPtCcv> projection;
  for (int k = 0; k < count; ++k) {
    const QelMathPoint at = old.EvalPoint(rows[k][dominant - 1]);
    if (!projection)
      projection = std::make_unique<QelFrFDistanceMinPtCcv>(factory, newDominant, at);
    projection->SetPoint(at);
    projection->Run();
    rows[k][dominant - 1] = projection->GetCCvParam();
  }
}

}  // namespace

// The outputs are written only in the last lines, after everything that can raise, so a failed
// call leaves the caller's variables as they were.
void CouplingsForASetOfCCVs(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int n,
                            QelFrFCompositeCurve** ccvs, int dominant, int& nRows,
                            QelFrFCCvParam**& rows, QelFrFCompositeCurve*& newDominant, int nPoints,
                            QelMathPoint** points) {
  FamilyCoupling work(factory, configuration, n, ccvs, dominant);
  work.coupling = CreateDeprecatedImposedPointsCoupling(factory, n, ccvs, nullptr, nullptr);
  if (nPoints < 1 || !points) {
    work.VertexPoints();
  } else {
    work.ImposedPoints(nPoints, points);
  }
  work.BuildRows();
  work.DominantParameters();
  work.dominantForm.reset(ChainMultiForm(factory, configuration, ccvs[dominant - 1]));
  // The merge must see the form before any knot is inserted, since it asks which points already
  // lie on a knot, and its flags then decide which knots InsertKnots adds.
  MergeCloseCouplingRows(factory, configuration, n, ccvs, dominant, work.dominantForm.get(),
                         work.count, work.rows, work.dominantParameters.data(), work.nKept,
                         work.keptRows, work.noKnot);
  work.InsertKnots();
  // False when the merge returned early, as with fewer than three rows; the unmerged rows then go
  // on. Otherwise the exchanges leave one owner for the kept rows.
  if (work.nKept > 0 && work.keptRows) {
    DeleteRowArray(work.count, work.rows);
    work.count = std::exchange(work.nKept, 0);
    work.rows = std::exchange(work.keptRows, nullptr);
  }
  QelFrFCompositeCurve* rebuilt = work.RebuildDominant();
  // Until the rows have moved, nothing else owns the new chain; an error in the projections
  // releases it together with its curves.
  QelScopeExit release([&] { ReleaseNetCCV(factory, kNetReleaseWithCurves, rebuilt); });
  work.MoveDominantEntries(rebuilt);
  release.Dismiss();
  nRows = std::exchange(work.count, 0);
  rows = std::exchange(work.rows, nullptr);
  newDominant = rebuilt;
}

// One pass over the inner rows, each compared with the last row kept. The working copies are
// altered, the input rows are not, and the end rows are kept as they are.
void MergeCloseCouplingRows(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int n,
                            QelFrFCompositeCurve** ccvs, int dominant,
                            QelFrFNurbsMultiForm* dominantForm, int count, QelFrFCCvParam** rows,
                            double* dominantParameters, int& nKept, QelFrFCCvParam**& keptRows,
                            int*& noKnot) {
  if (!factory || !dominantForm || count <= 2 || !dominantForm->GetKnotVector()) return;
  const QelKnotVector& knots = *dominantForm->GetKnotVector();
  QelFrFCompositeCurve* chain = ccvs[dominant - 1];
  double parameterTolerance = 0.0;
  double lengthTolerance = 0.0;
  ComputeRefitTolerances(factory, configuration, chain, parameterTolerance, lengthTolerance);
  const double r = factory->GetResolution(0);
  // Far tighter than the resolution r itself: for r = 0.001 it is 1e-8, in the parameter of the
  // form.
  const double onKnotTolerance = r * r * 0.01;
  const int d = dominant - 1;

  std::vector<std::vector<QelFrFCCvParam>> work(count);
  std::vector<int> flags(count, 0);
  work[0].assign(rows[0], rows[0] + n);
  int kept = 0;
  // Starts true so that row 1 is never folded into the start row.
  bool protect = true;
  for (int k = 1; k < count - 1; ++k) {
    bool onKnot = false;
    for (int u = 1; u <= knots.GetNumberOfKnots() && !onKnot; ++u) {
      onKnot = std::fabs(knots.GetKnotValue(u) - dominantParameters[k]) < onKnotTolerance;
    }
    // Measured from the kept row's present dominant position, which an earlier fold may have
    // moved.
    const bool close = chain->IsEqual(work[kept][d], rows[k][d], lengthTolerance) != 0;
    if (!close || protect) {
      work[++kept].assign(rows[k], rows[k] + n);
    } else if (onKnot) {
      // The existing knot wins. If row 3 lies on a knot and close to kept row 2, the kept row
      // moves to row 3's dominant position and flag 2 cancels the knot planned at row 2.
      work[kept][d] = rows[k][d];
      flags[k - 1] = 1;
    } else {
      // Here the dominant position already kept stays and only the other chains follow row k,
      // whose own knot is cancelled.
      for (int i = 0; i < n; ++i) {
        if (i != d) work[kept][i] = rows[k][i];
      }
      flags[k] = 1;
    }
    // Set from row k whether it was kept or folded: the row after one on a knot is always kept,
    // however close.
    protect = onKnot;
  }
  // The end row is added without a closeness test. At most count - 2 inner rows are kept, so the
  // slot exists; with 5 rows and one fold, kept is 2 and nKept 4.
  work[kept + 1].assign(rows[count - 1], rows[count - 1] + n);
  nKept = kept + 2;
  keptRows = NewRowArray(nKept, n);
  for (int k = 0; k < nKept; ++k) {
    for (int i = 0; i < n; ++i) keptRows[k][i] = work[k][i];
  }
  // Still indexed by the unmerged rows, unlike keptRows, and freed by the caller with delete[].
  noKnot = new int[count];
  for (int k = 0; k < count; ++k) noKnot[k] = flags[k];
}

}  // namespace galvorn
