// The rows at the structure that the chains of a family share: common knots or common joints.

#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "surface/net/homogenization/family_rows.h"
#include "surface/net/tools/c2_pieces.h"
#include "surface/net/tools/release_helpers.h"

namespace galvorn {

namespace {

/// The distinct breakpoints of the chain, curve after curve, a joint counted once.
int Breakpoints(const QelFrFCompositeCurve& ccv) {
  // A curve without a knot vector counts as its two ends. Every curve after the first gives up one
  // knot, the joint it shares with the one before: curves of 4 and 3 knots make 4 + (3 - 1) = 6.
  int count = 0;
  for (int j = 0; j < ccv.GetNumberOfCurves(); ++j) {
    const QelKnotVector* knots = ccv.GetCurve(j)->GetKnotVector();
    count += (knots ? knots->GetNumberOfKnots() : 2) - (j > 0 ? 1 : 0);
  }
  return count;
}

/// Degree minus multiplicity at knot k (from 1).
int ContinuityAt(const QelKnotVector& knots, int k) {
  // Degree 5 with multiplicity 3 gives 2, so the chain is still C2 there; a simple knot gives
  // degree - 1.
  return knots.GetDegree() - knots.GetKnotMultiplicity(k);
}

}  // namespace

// Measures each chain that is present against entry 0, which must exist; later null entries are
// passed over. A count is reported only when it is common to all: nCurves stays 0 when the curve
// counts differ, and nArcs stays 0 when the breakpoint counts do.
void CompareStructuresOfCCVs(int n, QelFrFCompositeCurve** ccvs, bool& sameCurveCount,
                             bool& sameArcCount, int& nCurves, int& nArcs) {
  sameCurveCount = true;
  sameArcCount = true;
  nCurves = 0;
  nArcs = 0;
  const int c0 = ccvs[0]->GetNumberOfCurves();
  for (int i = 0; i < n; ++i) {
    if (ccvs[i] && ccvs[i]->GetNumberOfCurves() != c0) sameCurveCount = false;
  }
  if (sameCurveCount) nCurves = c0;
  const int b0 = Breakpoints(*ccvs[0]);
  for (int i = 0; i < n; ++i) {
    if (ccvs[i] && Breakpoints(*ccvs[i]) != b0) {
      sameArcCount = false;
      return;
    }
  }
  // Six breakpoints bound five arcs.
  nArcs = b0 - 1;
}

// Prefers the common knots, and falls back on the common joints only when the arc counts differ.
// With nothing inner to share it leaves nRows at 0 and rows null, so a caller has to test nRows
// before reading rows.
void VertexRowsForASetOfCCVs(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int n,
                             QelFrFCompositeCurve**& family, int dominant, bool& sameArcs,
                             int& nRows, QelFrFCCvParam**& rows,
                             const NetCallerCurves* callerCurves) {
  sameArcs = true;
  nRows = 0;
  rows = nullptr;
  bool sameCurves = false;
  int nCurves = 0;
  int nArcs = 0;
  CompareStructuresOfCCVs(n, family, sameCurves, sameArcs, nCurves, nArcs);
  if (!sameArcs) {
    // Four curves have three inner joints, hence three rows; a single curve has none.
    if (!sameCurves || nCurves - 1 <= 0) return;
    nRows = nCurves - 1;
    rows = NewRowArray(nRows, n);
    for (int r = 0; r < nRows; ++r) {
      for (int i = 0; i < n; ++i) {
        if (!family[i]) continue;
        QelCrvParam start;
        // Row r is the joint between curves r and r + 1, counted from 0, and is written as the
        // start of the later one.
        family[i]->GetCurveExtremity(r + 1, 0, start);
        rows[r][i] = QelFrFCCvParam(r + 1, start);
      }
    }
    return;
  }
  if (nArcs - 1 <= 0) return;
  nRows = nArcs - 1;
  rows = NewRowArray(nRows, n);
  // The family goes in by reference because the dominant chain may be replaced on the way;
  // pointers to it taken before this call may no longer hold.
  KnotRowsForASetOfCCVs(factory, configuration, n, family, dominant, nRows, rows, callerCurves);
}

namespace {

/// Lowers the dominant form's continuity at each inner knot where another chain is below C2 there,
/// to the continuity of the first such chain. Answers whether a multiplicity rose.
bool LowerDominantContinuity(std::vector<std::unique_ptr<QelFrFNurbsMultiForm>>& forms, int d) {
  // Works in two passes: the first settles the wanted continuity at each knot, the second inserts.
  // Knots are matched by index and not by value, which suits chains with equal arc counts.
  QelFrFNurbsMultiForm& dominant = *forms[d];
  const QelKnotVector& knots = *dominant.GetKnotVector();
  const int degree = knots.GetDegree();
  const int count = knots.GetNumberOfKnots();
  // Knots are numbered from 1, so slot 0 stays unused.
  std::vector<int> continuity(count + 1);
  std::vector<bool> flagged(count + 1, false);
  for (int k = 1; k <= count; ++k) {
    continuity[k] = ContinuityAt(knots, k);
    for (size_t i = 0; i < forms.size(); ++i) {
      if (static_cast<int>(i) == d || !forms[i]) continue;
      const QelKnotVector& own = *forms[i]->GetKnotVector();
      // A form without a knot of this index says nothing about it.
      if (k > own.GetNumberOfKnots()) continue;
      if (ContinuityAt(own, k) < 2) {
        flagged[k] = true;
        continuity[k] = ContinuityAt(own, k);
        break;
      }
    }
  }
  bool inserted = false;
  // The end knots are left alone. Insertion happens at existing knots, so index k keeps its
  // meaning through the loop.
  for (int k = 2; k < count; ++k) {
    if (!flagged[k]) continue;
    const int before = dominant.GetKnotVector()->GetKnotMultiplicity(k);
    // The second argument is the multiplicity that leaves the wanted continuity: degree 5 and
    // continuity 1 ask for 4.
    dominant.KnotInsertion(dominant.GetKnotVector()->GetKnotValue(k), degree - continuity[k]);
    // Only a real rise counts, since a true answer makes the caller rebuild the dominant chain.
    if (dominant.GetKnotVector()->GetKnotMultiplicity(k) > before) inserted = true;
  }
  return inserted;
}

}  // namespace

void KnotRowsForASetOfCCVs(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int n,
                           QelFrFCompositeCurve**& family, int dominant, int& nRows,
                           QelFrFCCvParam**& rows, const NetCallerCurves* callerCurves) {
  // The dominant is numbered from 1.
  const int d = dominant - 1;
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> forms(n);
  for (int i = 0; i < n; ++i) {
    if (family[i]) forms[i].reset(ChainMultiForm(factory, configuration, family[i]));
  }
  if (LowerDominantContinuity(forms, d)) {
    // The insertion changed only the multiform. The chain is rebuilt from it and put in the
    // family, so that the projections below run on a chain with the same knots.
    QelFrFCompositeCurve* rebuilt =
        C2PiecesChain(factory, configuration, *forms[d], nullptr, false);
    if (family[d]) {
      RetireNetCCV(factory, callerCurves, family[d]);
      family[d] = rebuilt;
    } else {
      ReleaseNetCCV(factory, kNetReleaseWithCurves, rebuilt);
    }
  }
  // Row r at the r-th inner knot of each form, projected onto its chain; the dominant's inner knots
  // bound the rows.
  const int inner = forms[d]->GetKnotVector()->GetNumberOfKnots() - 2;
  for (int i = 0; i < n; ++i) {
    if (!forms[i] || !family[i]) continue;
    const QelKnotVector& knots = *forms[i]->GetKnotVector();
    std::unique_ptr<QelFrFDistanceMinPtCcv> projection;
    // Three limits hold at once: the rows allocated, the dominant's inner knots and this form's
    // own. A form of 5 knots fills rows 0 to 2 from knots 2 to 4; its further rows stay as they
    // were.
    for (int r = 0; r < nRows && r < inner && r + 2 < knots.GetNumberOfKnots(); ++r) {
      const QelMathPoint at = forms[i]->EvalPoint(knots.GetKnotValue(r + 2));
      // One projection serves the whole chain, and only its point changes from row to row.
      if (!projection)
        projection = std::make_unique<QelFrFDistanceMinPtCcv>(factory, family[i], at);
      projection->SetPoint(at);
      projection->Run();
      // The knot value belongs to the multiform, while a row needs a curve index and a parameter
      // on that curve; projecting the point translates one into the other.
      const QelFrFCCvParam found = projection->GetCCvParam();
      rows[r][i].SetCurveIndex(found.GetCurveIndex());
      rows[r][i].SetCrvParam(found.GetCrvParam());
    }
  }
}

}  // namespace galvorn
