/*
 * Checks a net of two curve families against the supports along its borders and returns the places
 * where contact falls short of the order asked. CheckNetCompatibility makes up to two passes, with
 * the borders of family A and then those of family B as supported curves. CheckPass sends the
 * crossing curves one by one to CheckOne, which compares the grade from CheckContactOnSupport with
 * the border's order and appends to a shared list. That list is then copied into arrays for the
 * caller.
 */
#include <algorithm>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/surface/net/net_support.h"
#include "surface/net/tools/net_tools.h"

namespace galvorn {

namespace {

// One failed crossing. The pair holds the index in family A and then the index in family B,
// whichever family carried the support.
struct Failure {
  QelMathPoint point;
  int result;
  // What this measures depends on result: a distance for -1, an angle in degrees for 0, a
  // curvature difference for 1.
  double gap;
  int pair[2];
};

/// Checks the border curve against one crossing curve at the border's order and tolerances;
/// records a failure, and answers the contact found.
int CheckOne(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
             QelFrFNetSupport& supports, int border, QelFrFCompositeCurve* borderCurve,
             QelFrFCompositeCurve* crossing, int a, int b, std::vector<Failure>& failures) {
  const int order = supports.GetOrders(border);
  const double* tolerances = supports.GetTolerance(border);
  int result = -1;
  QelMathPoint point;
  double distance = 0.0;
  double angle = 0.0;
  double curvatureGap = 0.0;
  CheckContactOnSupport(factory, configuration, borderCurve, crossing, order, tolerances[0],
                        tolerances[1], tolerances[2], result, point, distance, angle, curvatureGap);
  // An order of 0 asks for position alone, so it fails just on -1; with an order of 2, a tangent
  // contact of grade 1 is recorded with its curvature gap.
  if (result < order) {
    const double gap = result == -1 ? distance : result == 0 ? angle : curvatureGap;
    failures.push_back({point, result, gap, {a, b}});
  }
  return result;
}

/// One pass: the first and last curves of the supported family against every crossing curve.
void CheckPass(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, bool familyIsA,
               int nSupported, int nCrossing, QelFrFNetSupport& supported,
               QelFrFNetSupport* crossingSupports, QelFrFCompositeCurve** supportedCurves,
               QelFrFCompositeCurve** crossingCurves, std::vector<Failure>& failures) {
  for (int j = 0; j < nCrossing; ++j) {
    auto pairOf = [&](int border) {
      return familyIsA ? std::pair(border, j) : std::pair(j, border);
    };
    auto [a0, b0] = pairOf(0);
    int order = CheckOne(factory, configuration, supported, 0, supportedCurves[0],
                         crossingCurves[j], a0, b0, failures);
    // With a single supported curve, first and last are the same, and a second check would record
    // its failures twice.
    if (nSupported > 1) {
      const int last = nSupported - 1;
      auto [a1, b1] = pairOf(last);
      order = std::min(order, CheckOne(factory, configuration, supported, last,
                                       supportedCurves[last], crossingCurves[j], a1, b1, failures));
    }
    // An interior crossing curve receives the weaker of the grades found at the two borders: 2 and
    // 1 give 1, and a missed contact gives -1. The first and last curves are left alone, because
    // the pass for the other family reads their orders as its own requirements.
    if (crossingSupports && j >= 1 && j <= nCrossing - 2) crossingSupports->SetOrders(j, order);
  }
}

}  // namespace

void CheckNetCompatibility(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                           int throwFlag, int nA, int nB, QelFrFNetSupport* supportsA,
                           QelFrFNetSupport* supportsB, QelFrFCompositeCurve** curvesA,
                           QelFrFCompositeCurve** curvesB, int& countA, int& countB,
                           QelMathSetOfPoints*& points, int*& results, double*& gaps,
                           int**& pairs) {
  std::vector<Failure> failures;
  if (supportsA) {
    CheckPass(factory, configuration, true, nA, nB, *supportsA, supportsB, curvesA, curvesB,
              failures);
  }
  // Failures of the first pass come first in the output: with countA = 2 and countB = 3, entries 0
  // and 1 belong to supportsA and entries 2 to 4 to supportsB.
  countA = static_cast<int>(failures.size());
  if (supportsB) {
    CheckPass(factory, configuration, false, nB, nA, *supportsB, supportsA, curvesB, curvesA,
              failures);
  }
  countB = static_cast<int>(failures.size()) - countA;
  // Both counts are set by now, but the four output pointers are left as the caller passed them.
  if (failures.empty()) return;
  // The throw comes before the allocations, so no output array is left behind.
  if (throwFlag)
    throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, "Result with Uncompatibility");
  const int count = static_cast<int>(failures.size());
  points = new QelMathSetOfPoints();
  results = new int[count];
  gaps = new double[count];
  pairs = new int*[count];
  for (int k = 0; k < count; ++k) {
    points->AddPoint(failures[k].point);
    results[k] = failures[k].result;
    gaps[k] = failures[k].gap;
    // Each pair is an array of its own, so the caller has to release the entries as well as the
    // outer array.
    pairs[k] = new int[2]{failures[k].pair[0], failures[k].pair[1]};
  }
}

}  // namespace galvorn
