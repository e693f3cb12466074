// The homogenisation of one family of a net against the chains that cross it.

#include "surface/net/homogenization/homogenization_tools.h"

#include <memory>
#include <utility>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/surface/net/homogenization.h"
#include "galvorn/surface/net/parameter_ordering.h"
#include "surface/net/homogenization/family_rows.h"
#include "surface/net/tools/knot_insertion_at_min_distance.h"
#include "surface/net/tools/release_helpers.h"

namespace galvorn {

namespace {

/// A row array freed on every way out.
struct OwnedRows {
  int count = 0;
  QelFrFCCvParam** rows = nullptr;
  OwnedRows() = default;
  OwnedRows(const OwnedRows&) = delete;
  OwnedRows& operator=(const OwnedRows&) = delete;
  ~OwnedRows() { DeleteRowArray(count, rows); }
};

/// What the two tools do differently.
struct ToolVariant {
  /// Both end tests on one crossing chain (from 1); 0 for the first and last.
  int crossIndex = 0;
  /// Only the end row when both ends would get one.
  bool oneEndRow = false;
  /// Imposed points reach the coupling mode.
  bool imposedPoints = true;
  /// The small-arc merge with imposed points or in the coupling mode.
  bool smallArcs = true;
};

/// The arguments of one call, and its working rows.
struct FamilyHomogenization {
  int mode;
  bool knotInsertion;
  int endsOnCrossCurves;
  QelGeoFactory* factory;
  int n;
  QelFrFCompositeCurve**& family;
  int dominant;
  int nCross;
  QelFrFCompositeCurve** crossCurves;
  int nSingleRows;
  int firstSingleRow;
  QelSoftwareConfiguration* configuration;
  int nPoints;
  QelMathPoint** points;
  ToolVariant variant;

  OwnedRows extra;
  OwnedRows crossing;
  OwnedRows merged;
  int addStart = 0;
  int addEnd = 0;
  const NetCallerCurves* callerCurves = nullptr;

  void ExtraRows();
  void EndTests(double resolution);
  void CrossingRows();
  std::unique_ptr<QelFrFCCVHomogenization> Homogenize(double resolution);
};

/// The position on the chain closest to the crossing chain.
QelFrFCCvParam Closest(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                       QelFrFCompositeCurve* ccv, QelFrFCompositeCurve* cross) {
  const QelFrFKnotInsertionAtMinDistPoint meeting(factory, ccv, cross, configuration, 0);
  return *meeting._ParamOnFirst;
}

void FamilyHomogenization::ExtraRows() {
  if (mode == kHomogenizeWithVertices) {
    bool sameArcs = false;
    VertexRowsForASetOfCCVs(factory, configuration, n, family, dominant, sameArcs, extra.count,
                            extra.rows, callerCurves);
  } else if (mode == kHomogenizeWithCouplings) {
    const int imposed = variant.imposedPoints ? nPoints : 0;
    QelFrFCompositeCurve* newDominant = nullptr;
    CouplingsForASetOfCCVs(factory, configuration, n, family, dominant, extra.count, extra.rows,
                           newDominant, imposed, variant.imposedPoints ? points : nullptr);
    RetireNetCCV(factory, callerCurves, family[dominant - 1]);
    family[dominant - 1] = newDominant;
    // Across more than two crossing chains the crossings alone hold the family; the dominant stays
    // rebuilt.
    if (nCross > 2 && imposed == 0) {
      DeleteRowArray(extra.count, extra.rows);
      extra.count = 0;
    }
  }
}

/// A start (end) row is added when no chain starts (ends) on the first (last) crossing chain.
void FamilyHomogenization::EndTests(double resolution) {
  addStart = addEnd = 0;
  if (endsOnCrossCurves != 0 || nCross < 1) return;
  QelFrFCompositeCurve* first = crossCurves[variant.crossIndex ? variant.crossIndex - 1 : 0];
  QelFrFCompositeCurve* last =
      crossCurves[variant.crossIndex ? variant.crossIndex - 1 : nCross - 1];
  bool startHit = false;
  bool endHit = false;
  for (int i = 0; i < n; ++i) {
    QelFrFCompositeCurve* ccv = family[i];
    if (!ccv) continue;
    QelFrFCCvParam start;
    QelFrFCCvParam end;
    ccv->GetLimits(start, end);
    const QelFrFCCvParam onFirst = Closest(factory, configuration, ccv, first);
    const QelFrFCCvParam onLast =
        last == first ? onFirst : Closest(factory, configuration, ccv, last);
    if (ccv->IsEqual(start, onFirst, resolution)) startHit = true;
    if (ccv->IsEqual(end, onLast, resolution)) endHit = true;
  }
  addStart = startHit ? 0 : 1;
  addEnd = endHit ? 0 : 1;
  if (variant.oneEndRow && addStart == 1 && addEnd == 1) addStart = 0;
}

/// Row 0 at the starts, the last at the ends, the crossings between; without an added start or
/// end row the first and last crossings take their places.
void FamilyHomogenization::CrossingRows() {
  crossing.count = (nCross == 1 ? 3 : nCross) + addStart + addEnd;
  crossing.rows = NewRowArray(crossing.count, n);
  if (nCross < 1) return;
  QelFrFCCvParam** rows = crossing.rows;
  const int lastRow = nCross == 1 ? 2 : crossing.count - 1;
  for (int i = 0; i < n; ++i) {
    if (!family[i]) continue;
    family[i]->GetLimits(rows[0][i], rows[lastRow][i]);
  }
  const int offset = nCross == 1 ? 1 : addStart;
  for (int i = 0; i < n; ++i) {
    if (!family[i]) continue;
    for (int j = 0; j < nCross; ++j) {
      rows[offset + j][i] = Closest(factory, configuration, family[i], crossCurves[j]);
    }
  }
}

std::unique_ptr<QelFrFCCVHomogenization> FamilyHomogenization::Homogenize(double resolution) {
  int nB = crossing.count;
  QelFrFCCvParam** rowsB = crossing.rows;
  if (nCross == 1) {
    nB = nSingleRows + 2;
    rowsB = crossing.rows + firstSingleRow;
  }
  MergeAndOrderRows(factory, n, family, dominant, nB, rowsB, extra.count, extra.rows, merged.count,
                    merged.rows);
  std::unique_ptr<QelFrFCCVHomogenization> operation(QelFrFCreateNetHomogenization(
      factory, configuration, n, family, dominant, merged.count, merged.rows, QelSkillAdvanced));
  if (knotInsertion) operation->SetKnotInsertion(true);
  operation->SetCouplingRows(nB, rowsB);
  if (variant.smallArcs && (nPoints > 0 || mode == kHomogenizeWithCouplings)) {
    operation->SetSmallArcsLength(10.0 * resolution);
  }
  return operation;
}

void RunTool(FamilyHomogenization& tool, std::unique_ptr<QelFrFCCVHomogenization>& homogenization,
             QelFrFCompositeCurve**& results) {
  tool.ExtraRows();
  const double resolution = tool.factory->GetResolution(0);
  tool.EndTests(resolution);
  tool.CrossingRows();
  // The caller holds the operator before it runs, so that one whose run raises goes with the
  // caller's owner, and its curves with it; the rows go on every way out.
  homogenization = tool.Homogenize(resolution);
  homogenization->Run();
  for (int i = 0; i < tool.n; ++i) results[i] = homogenization->GetCCV(i);
}

}  // namespace

void HomogenizeASetOfCCVs(int mode, bool knotInsertion, int endsOnCrossCurves,
                          QelGeoFactory* factory, int n, QelFrFCompositeCurve**& family,
                          int dominant, int nCross, QelFrFCompositeCurve** crossCurves,
                          int nSingleRows, int firstSingleRow,
                          std::unique_ptr<QelFrFCCVHomogenization>& homogenization,
                          QelFrFCompositeCurve**& results, QelSoftwareConfiguration* configuration,
                          int nPoints, QelMathPoint** points, const NetCallerCurves* callerCurves) {
  FamilyHomogenization tool{mode,
                            knotInsertion,
                            endsOnCrossCurves,
                            factory,
                            n,
                            family,
                            dominant,
                            nCross,
                            crossCurves,
                            nSingleRows,
                            firstSingleRow,
                            configuration,
                            nPoints,
                            points,
                            ToolVariant{},
                            {},
                            {},
                            {}};
  tool.callerCurves = callerCurves;
  RunTool(tool, homogenization, results);
}

void HomogenizeASetOfCCVsOnCrossCurve(
    int mode, bool knotInsertion, int endsOnCrossCurves, QelGeoFactory* factory, int n,
    QelFrFCompositeCurve**& family, int dominant, int nCross, QelFrFCompositeCurve** crossCurves,
    int nSingleRows, int firstSingleRow, std::unique_ptr<QelFrFCCVHomogenization>& homogenization,
    QelFrFCompositeCurve**& results, int crossIndex, QelSoftwareConfiguration* configuration,
    int /*nPoints*/, QelMathPoint** /*points*/, const NetCallerCurves* callerCurves) {
  ToolVariant variant;
  variant.crossIndex = crossIndex;
  variant.oneEndRow = true;
  variant.imposedPoints = false;
  variant.smallArcs = false;
  FamilyHomogenization tool{mode,
                            knotInsertion,
                            endsOnCrossCurves,
                            factory,
                            n,
                            family,
                            dominant,
                            nCross,
                            crossCurves,
                            nSingleRows,
                            firstSingleRow,
                            configuration,
                            0,
                            nullptr,
                            variant,
                            {},
                            {},
                            {}};
  tool.callerCurves = callerCurves;
  RunTool(tool, homogenization, results);
}

namespace {

/// Whether the extra row meets or crosses a kept row on some chain: the same position within the
/// resolution, or an order on the dominant that the chain reverses.
bool ClashesWithKept(QelFrFCompositeCurve** family, int n, int d, const QelFrFCCvParam* row,
                     const std::vector<QelFrFCCvParam*>& kept, double resolution) {
  for (int i = 0; i < n; ++i) {
    if (!family[i]) continue;
    for (const QelFrFCCvParam* w : kept) {
      if (family[i]->IsEqual(row[i], w[i], resolution)) return true;
      if ((row[d] >= w[d] && w[i] >= row[i]) || (w[d] >= row[d] && row[i] >= w[i])) return true;
    }
  }
  return false;
}

}  // namespace

void MergeAndOrderRows(QelGeoFactory* factory, int n, QelFrFCompositeCurve** family, int dominant,
                       int nCrossRows, QelFrFCCvParam** crossRows, int nExtra,
                       QelFrFCCvParam** extraRows, int& nMerged, QelFrFCCvParam**& merged) {
  if (n == 0 || !family || nCrossRows + nExtra == 0) return;
  std::vector<QelFrFCCvParam*> kept(crossRows, crossRows + nCrossRows);
  const double resolution = factory->GetResolution(0);
  const int d = dominant - 1;
  for (int e = 0; e < nExtra; ++e) {
    const QelFrFCCvParam* row = extraRows[e];
    bool advances = true;
    for (int i = 0; i < n && e > 0; ++i) {
      if (extraRows[e - 1][i] >= row[i]) advances = false;
    }
    if (!advances) continue;
    if (kept.size() > 1 && ClashesWithKept(family, n, d, row, kept, resolution)) continue;
    kept.push_back(extraRows[e]);
  }
  const int count = static_cast<int>(kept.size());
  QelFrFCcvParamOrdering* ordering =
      QelFrFCreateCcvParamOrdering(n, family, count, kept.data(), QelSkillAdvanced);
  QelScopeExit release([&] { Remove(ordering); });
  ordering->Run();
  QelFrFCCvParam** sorted = NewRowArray(count, n);
  for (int k = 0; k < count; ++k) {
    QelFrFCCvParam* to = sorted[ordering->GetRank(k)];
    for (int i = 0; i < n; ++i) to[i] = kept[k][i];
  }
  nMerged = count;
  merged = sorted;
}

}  // namespace galvorn
