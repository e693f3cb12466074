/*
 * Chooses the points of a scan where the smoothed curve is cut into arcs, and hands them to the
 * fitter as knots. The curvature analysis fills _ListOfImposedCutting and thins it to the arc
 * limit; CallImposedCuttingPoints turns the part of that list inside one interval into local
 * indices and then knots. _ListOfGeomCutting is a separate list, put in order by
 * RunPrepareCutting. In the opposite direction, RunComputeListOfParamCutting finds scan points for
 * the knots of a multiform. Point indices in these lists count from 1, while the arrays they lead
 * into count from 0.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/scan/cutting_analysis.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/cloud_scan.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/box_tree.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "interval.h"

namespace galvorn {

void QelFrFSmoothingOperCx2::RunPrepareCutting() {
  // Both ends of the scan must be listed, since the filter below spares the first and last entries
  // and relies on their being the ends.
  for (const int end : {1, _NbPoints}) {
    if (!_ListOfGeomCutting.Locate(end)) _ListOfGeomCutting.Append(end);
  }
  std::sort(_ListOfGeomCutting.begin(), _ListOfGeomCutting.end());
  _ListOfGeomCutting = QelRawCollint(
      std::vector<int>(_ListOfGeomCutting.begin(),
                       std::unique(_ListOfGeomCutting.begin(), _ListOfGeomCutting.end())));
  const int size = _ListOfGeomCutting.Size();
  if (size <= 2) return;
  const double r = Resolution();
  const auto parameter = [&](int entry) { return _Parameters[_ListOfGeomCutting[entry] - 1]; };
  std::vector<bool> marked(size + 1, false);
  // An entry goes when its parameter is within r of the entry before it, even if that one goes
  // too: with r = 1 and parameters 0, 0.6, 1.2, 5, only 0 and 5 stay. The last interior entry is
  // also tested against the end, so a close pair there costs the interior point.
  for (int i = 2; i <= size - 1; ++i) {
    if (std::fabs(parameter(i) - parameter(i - 1)) < r) marked[i] = true;
    if (i == size - 1 && std::fabs(parameter(size) - parameter(i)) < r) marked[i] = true;
  }
  QelRawCollint kept;
  for (int i = 1; i <= size; ++i) {
    if (!marked[i]) kept.Append(_ListOfGeomCutting[i]);
  }
  _ListOfGeomCutting = kept;
}

void QelFrFSmoothingOperCx2::CallImposedCuttingPoints(QelFrFLissByOneBezier* fitter, int a, int b,
                                                      const QelRawCollint& positions, int n,
                                                      const double* u, unsigned char densified,
                                                      int& knotCount, std::vector<double>& knots,
                                                      std::vector<int>& multiplicities) {
  // Cleared before the early returns, so that a call which computes no knots reports none instead
  // of those of an earlier run.
  knotCount = 0;
  knots.clear();
  multiplicities.clear();
  if (!fitter || !u || _MaxArcs == 1) return;
  if (!_ImposedCutting && !_CuttingByCurvatureAnalysis) {
    fitter->SetNumberOfKnots(_CuttingOption, _MaxArcs + 1);
    return;
  }
  if (_CuttingByCurvatureAnalysis) fitter->SetKnotFilter(1);
  std::sort(_ListOfImposedCutting.begin(), _ListOfImposedCutting.end());
  QelRawCollint local;
  for (const int c : _ListOfImposedCutting) {
    // The interval's point a has local index 1: with a = 5 and b = 12, point 8 becomes 4. The ends
    // a and b are left out, as they bound the interval and do not cut it.
    if (c > a && c < b && !local.Locate(c - a + 1)) local.Append(c - a + 1);
  }
  if (densified && !positions.IsEmpty()) {
    // Densification moves the interval's own points, and positions[j] is the new place of the
    // j-th: with positions 1, 4, 9, local index 2 becomes 4.
    for (int& j : local) j = j <= positions.Size() ? positions[j] : j;
  }
  if (!local.IsEmpty()) {
    ComputeKnotsAndMultiplicities(local, n, u, knotCount, knots, multiplicities);
    if (knotCount > 2) {
      if (_FixedDegree) {
        fitter->SetDegree(_Degree);
      } else {
        fitter->SetMaxDegree(_MaxDegree);
      }
      fitter->SetKnots(knotCount, knots.data(), multiplicities.data());
    }
  } else if (!_ImposedCutting) {
    // No cutting point lies inside this interval, so the filter switched on above is switched off
    // and a number of knots is given instead. Under _ImposedCutting the fitter keeps the settings
    // it has.
    fitter->SetKnotFilter(0);
    fitter->SetNumberOfKnots(_CuttingOption, _MaxArcs);
  }
}

/// What the curvature analysis of the scan gives: its ratio, the curvature function on its
/// parameters, and three lists of point indices from 0 (A the extrema with the inflexions left
/// out, B the inflexions, C the extrema).
struct QelFrFSmoothingOperCx2::ScanCurvature {
  double ratio = 1.0;
  std::unique_ptr<QelMathFunctionX> curvature;
  std::unique_ptr<double[]> parameters, work;
  int countA = 0, countB = 0, countC = 0;
  std::unique_ptr<int[]> listA, listB, listC;
};

void QelFrFSmoothingOperCx2::ComputeCuttingPointsByCurvatureAnalysis(
    double ratioThreshold, double localisationRatio, QelFrFInflexionTreatment treatment,
    int maxArcs, unsigned char interpolate) {
  if (!_Factory || !_ToleranceObject) {
    _Status = 2;
    return;
  }
  // Emptied before the analysis, so a failed one leaves no cutting points along with _Status 2.
  // Later returns without cuts leave _Status alone.
  _ListOfImposedCutting.RemoveAll();
  ScanCurvature analysis;
  if (!AnalyseScanCurvature(analysis)) {
    _Status = 2;
    return;
  }
  const double* parameters = analysis.parameters.get();
  QelMathFunctionX* curvature = analysis.curvature.get();
  const int countA = analysis.countA, countB = analysis.countB, countC = analysis.countC;
  const int *listA = analysis.listA.get(), *listB = analysis.listB.get(),
            *listC = analysis.listC.get();

  QelRawCollint& list = _ListOfImposedCutting;
  const auto addNew = [&](int index) {
    if (!list.Locate(index)) list.Append(index);
  };
  const auto localize = [&](int first, int last, double fraction) {
    int index = 0;
    double parameter = 0;
    const int range[] = {first, last};
    if (QelFrFCuttingAnalysis::LocalizeCuttingPoint(_NbPoints, parameters, curvature, range,
                                                    fraction, index, parameter) == 0) {
      addNew(index);
    }
  };
  // Has to run after any thinning: a point that was dropped then keeps its continuity, and only
  // the final cuts get 0.
  const auto interpolateAll = [&] {
    if (!interpolate) return;
    for (const int c : list) _Continuity[c - 1] = 0;
  };
  // Two extrema with a high enough ratio give themselves and at most one localised point between
  // them, so this path needs no thinning. Fewer extrema, or a low ratio, give no cuts.
  if (countC <= 2) {
    if (countC == 2 && analysis.ratio >= ratioThreshold && parameters && curvature) {
      list.Append(listC[0] + 1);
      addNew(listC[1] + 1);
      localize(listC[0] + 1, listC[1] + 1, 1 - localisationRatio);
      std::sort(list.begin(), list.end());
      interpolateAll();
    }
    return;
  }
  const int* k = nullptr;
  int size = 0;
  if (treatment == QelFrFInflexionIgnored || treatment == QelFrFInflexionAsCuts) {
    k = listA, size = countA;
  } else if (treatment == QelFrFInflexionAsExtrema) {
    k = listC, size = countC;
  } else {
    return;
  }
  if (!k || size < 1) return;
  addNew(k[0] + 1);
  // A ratio within 0.01 of 0 or 1 cuts at the extremum itself; other ratios cut on both sides of
  // it.
  const bool atExtremum =
      std::fabs(localisationRatio) <= 0.01 || std::fabs(localisationRatio - 1) <= 0.01;
  for (int i = 1; i + 1 < size; ++i) {
    if (atExtremum) {
      addNew(k[i] + 1);
    } else if (parameters && curvature) {
      // The two fractions mirror each other about extremum i: a ratio of 0.3 asks for 0.7 of the
      // stretch before it and 0.3 of the stretch after it.
      localize(k[i - 1] + 1, k[i] + 1, 1 - localisationRatio);
      localize(k[i] + 1, k[i + 1] + 1, localisationRatio);
    }
  }
  addNew(k[size - 1] + 1);
  if (treatment == QelFrFInflexionAsCuts) {
    for (int j = 0; j < countB; ++j) addNew(listB[j] + 1);
  }
  // Inflexions were appended after the extrema, and the thinning needs ascending order because it
  // picks by position and takes the final entry as the last point.
  std::sort(list.begin(), list.end());
  ThinCuttingPoints(list, maxArcs);
  interpolateAll();
}

// The curvature analysis of the points, in the model's unit scale; false when no scan could be
// made of them.
bool QelFrFSmoothingOperCx2::AnalyseScanCurvature(ScanCurvature& analysis) const {
  const double r = Resolution();
  const double s = _ToleranceObject->GetScale();
  QelCldScan* scan = _Factory->CreateCldScan();
  if (!scan) return false;
  // Points and resolution are both divided by the scale, so that they stay comparable in the
  // analysis.
  for (const QelMathPoint& p : _Points) scan->AddPoint(p / s);
  double q = 0.1;
  // Ten times the smoothing tolerance in scaled units, capped at 1: a tolerance of 0.02 at scale 1
  // gives 0.2.
  if (_LevelOfCuttingWithMaxArcs > 0) q = std::min(1.0, 10 * _TolSmoothing / s);
  int count = _NbPoints;
  QelMathFunctionX* curvature = nullptr;
  double* parameters = nullptr;
  int *listA = nullptr, *listB = nullptr, *listC = nullptr;
  double* work = nullptr;
  QelFrFCuttingAnalysis::AnalysisOfScan(r / s, GetIsolatedScaledQelTolerance(3), _Configuration, 1,
                                        q, scan, count, nullptr, QelFrFParamChord, analysis.ratio,
                                        curvature, parameters, analysis.countA, listA,
                                        analysis.countB, listB, analysis.countC, listC, work);
  // The raw arrays and the function are owned by `analysis` from here on and are released with it.
  analysis.curvature.reset(curvature);
  analysis.parameters.reset(parameters);
  analysis.work.reset(work);
  analysis.listA.reset(listA);
  analysis.listB.reset(listB);
  analysis.listC.reset(listC);
  _Factory->Remove(scan);
  return true;
}

// The cutting points thinned to at most `maxArcs` arcs: every step-th one with the last unless it
// lies too close, or in reverse mode those a gap of points apart.
void QelFrFSmoothingOperCx2::ThinCuttingPoints(QelRawCollint& list, int maxArcs) const {
  const int m = std::max(maxArcs, 1);
  if (!_ReverseMode && list.Size() > m) {
    // Rounded up, so that at most m entries are picked: 10 entries with m = 3 give step 4 and
    // positions 1, 5 and 9.
    const int step = (list.Size() + m - 1) / m;
    QelRawCollint thinned;
    double sum = 0;
    for (int position = 1; position <= list.Size(); position += step) {
      if (!thinned.Locate(list[position])) thinned.Append(list[position]);
      if (thinned.Size() == m) break;
      if (thinned.Size() >= 2) sum += thinned[thinned.Size()] - thinned[thinned.Size() - 1];
    }
    const int last = list[list.Size()];
    // The last point is added only if it lies further than half of sum / m from the last one
    // picked. For 10, 20, ..., 100 and m = 3 the picks are 10, 50, 90 and sum is 40, as the loop
    // stops before adding the final gap; 100 is 10 away, more than 6.67, and makes the third arc.
    if (thinned.Size() <= m && last - thinned[thinned.Size()] > sum / m * 0.5 &&
        !thinned.Locate(last)) {
      thinned.Append(last);
    }
    list = thinned;
  } else if (_ReverseMode && list.Size() - 1 > m) {
    // For 100 points and m = 4 the gap is 25, counted with both end points, so the first cut after
    // point 1 is 25 or later.
    const int gap = std::max(3, _NbPoints / m);
    const int last = list[list.Size()];
    QelRawCollint thinned{list[1]};
    int previous = list[1];
    for (int position = 2; position <= list.Size() && thinned.Size() < m; ++position) {
      int c = list[position];
      if (c - previous + 1 < gap) continue;
      // A cut too near the end is moved onto it, to avoid a short final arc: with gap 25 and last
      // point 100, a cut at 90 leaves 11 points, fewer than 12, and becomes 100.
      const bool nearEnd = last - c + 1 < gap / 2;
      if (nearEnd) c = last;
      if (!thinned.Locate(c)) thinned.Append(c);
      previous = c;
      if (nearEnd) break;
    }
    if (!thinned.Locate(last)) thinned.Append(last);
    list = thinned;
  }
}

void QelFrFSmoothingOperCx2::RunComputeListOfParamCutting(const QelFrFNurbsMultiForm* multiform,
                                                          int a, int b, QelRawCollint& list) const {
  if (!multiform || !_ToleranceObject || !multiform->GetKnotVector()) return;
  const QelKnotVector& knots = *multiform->GetKnotVector();
  // The points a..b as boxes of rank i - a: each knot takes the nearest point after the previous
  // knot's, the first of equal minima, without a scan of the points left.
  std::vector<QelMathBox> boxes;
  boxes.reserve(std::max(b - a + 1, 0));
  for (int i = a; i <= b; ++i) {
    boxes.emplace_back();
    boxes.back().AddInside(Point(i));
  }
  const QelMathBoxTree tree(boxes);
  int start = a;
  for (int k = 0; k < knots.GetNumberOfKnots(); ++k) {
    const QelMathPoint at = multiform->EvalPoint(knots.GetKnots()[k]);
    if (start > b) break;
    QelMathBox query;
    query.AddInside(at);
    int rank = -1;
    tree.FindNearest(query, start - a, rank);
    if (rank < 0) break;
    const int best = a + rank;
    list.Append(best);
    // Searching on from the next point keeps the indices strictly increasing, so two knots cannot
    // share a point. With a = 4, rank 2 is point 6 and the next search starts at rank 3.
    start = best + 1;
    if (k == knots.GetNumberOfKnots() - 1) return;
  }
  if (!list.IsEmpty() && list[list.Size()] != b) {
    QelVyrOutput::GetOut() << " Test Verfi:  CurrentLastPoint = " << b
                           << "       ioListOfParamCutting[IndexSize] = " << list[list.Size()]
                           << '\n';
    list[list.Size()] = b;
  }
}

}  // namespace galvorn
