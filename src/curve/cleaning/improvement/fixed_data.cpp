/*
 * Records which starts, ends and whole curves of a chain have to stay, as counters per curve,
 * together with a list of fixed points. Constraints given on an input chain are carried over
 * through a history; others are derived from the chain itself. Point constraints end in
 * CountFixedPoints and curve constraints in FixWholeCurve, and these counters only grow, so calls
 * add up. Order matters for SetFixedLinesAndCanonics in mode 1, which reads the curves fixed so
 * far. The index by reference is built once, so the chain must keep its curves after the first
 * fixed point.
 */
#include "galvorn/curve/cleaning/improvement/fixed_data.h"

#include <memory>
#include <unordered_map>

#include "galvorn/curve/cleaning/improvement/chain_deletion.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/continuity.h"
#include "galvorn/curve/composite/curve_utilities.h"
#include "galvorn/curve/composite/hybrid_curves.h"
#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/curve/query/localizer.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

QelFixedData::QelFixedData(QelGeoFactory* factory, const QelFrFCompositeCurve* chain,
                           QelSoftwareConfiguration* configuration)
    : _Chain(chain), _Configuration(configuration), _Factory(factory) {
  _Level = configuration ? GetVyrLevel(configuration, "QelFixedData") : 0;
  _CurveCount = chain ? chain->GetNumberOfCurves() : 0;
  // With a null or empty chain the counters stay empty, and loops up to _CurveCount never index
  // them.
  if (_CurveCount > 0) {
    _FixedStart.assign(_CurveCount, 0);
    _FixedEnd.assign(_CurveCount, 0);
    _FixedCurve.assign(_CurveCount, 0);
    _Degenerated.assign(_CurveCount, 0);
  }
}

/// The chain's curves by the parameter reference of their limits, so that a fixed point finds its
/// curves without a walk over the chain.
struct QelFixedData::ReferenceIndex {
  // An entry lists several curves when their limits share a reference, in rising chain order.
  std::unordered_map<const QelCrvParamReference*, std::vector<int>> curves;
  // Stays empty: a lookup without a match returns it by reference.
  std::vector<int> none;
};

// Defined here because the owning pointer needs the full ReferenceIndex type to delete it.
QelFixedData::~QelFixedData() = default;

// Builds the index on the first call and answers from it afterwards. The lookup uses find because
// operator[] would add an entry for each unknown reference.
const std::vector<int>& QelFixedData::CurvesWithReference(const QelCrvParamReference* reference) {
  if (!_ByReference) {
    _ByReference = std::make_unique<ReferenceIndex>();
    for (int i = 0; i < _CurveCount; ++i) {
      _ByReference->curves[_Chain->GetCurveLimits(i).GetReference()].push_back(i);
    }
  }
  const auto found = _ByReference->curves.find(reference);
  return found == _ByReference->curves.end() ? _ByReference->none : found->second;
}

// Raises the end counters too, so that code asking only about a start or an end also sees the
// curve as fixed. There is no range check: i must lie in 0 to _CurveCount - 1.
void QelFixedData::FixWholeCurve(int i) {
  ++_FixedStart[i];
  ++_FixedEnd[i];
  ++_FixedCurve[i];
}

// Adds one to the start or end counter of each curve that carries the point's reference. A point
// given twice counts twice, so a counter tells fixed from free rather than a number of distinct
// points.
void QelFixedData::CountFixedPoints(const std::vector<QelCrvParam>& points) {
  if (!_Chain) return;
  const bool onlyAtEnds = _Level >= QelVyrVersionLevel_CleanCurve_NoFixedPointOnWireExtremities;
  for (const QelCrvParam& point : points) {
    for (const int i : CurvesWithReference(point.GetReference())) {
      const QelCrvLimits limits = _Chain->GetCurveLimits(i);
      const QelCurve* curve = _Chain->GetCurve(i);
      const bool forward = _Chain->GetOrientation(i) >= 0;
      const bool atLow = IsEqualForCrvParam(point, limits.GetLow(), curve);
      const bool atHigh = IsEqualForCrvParam(point, limits.GetHigh(), curve);
      // Start and end follow the chain, not the parameter: on a reversed curve the high limit is
      // the start. A point equal to both limits counts once, at the start.
      if ((atLow && forward) || (atHigh && !forward)) {
        ++_FixedStart[i];
      } else if (!onlyAtEnds || (atHigh && forward) || (atLow && !forward)) {
        ++_FixedEnd[i];
      }
    }
  }
}

// Both sides are recorded because the two curves may have different references, and a point is
// only matched to curves with its own. The arguments must come in chain order, as the end of one
// and the start of the other are taken.
void QelFixedData::FixConnection(int earlier, int later) {
  std::vector<QelCrvParam> points;
  points.push_back(_Chain->GetCurveExtremityParam(earlier, QelFrFCompositeCurve::kEnd));
  points.push_back(_Chain->GetCurveExtremityParam(later, QelFrFCompositeCurve::kStart));
  _FixedPoints.insert(_FixedPoints.end(), points.begin(), points.end());
  CountFixedPoints(points);
}

namespace {

/// The current index of each input curve, or -1 when it is gone.
std::vector<int> CurrentIndexes(std::span<const int> history) {
  // Only the sign of an entry matters: {0, -1, 3, 2} gives {0, -1, 1, 2}. This holds as long as
  // the current chain has the kept curves in input order, one for each entry that is not negative.
  std::vector<int> current(history.size(), -1);
  int kept = 0;
  for (std::size_t j = 0; j < history.size(); ++j) {
    if (history[j] >= 0) current[j] = kept++;
  }
  return current;
}

}  // namespace

void QelFixedData::SetFixedPoints(const QelFrFCompositeCurve* input,
                                  const QelListPtrQelCrvParam& points,
                                  std::span<const int> history) {
  if (!_Chain || !input) return;
  const std::vector<int> current = CurrentIndexes(history);
  // A history shorter than the input chain leaves the curves beyond it out.
  const int inputCount = std::min(input->GetNumberOfCurves(), static_cast<int>(current.size()));
  const bool byLimits = _Level >= QelVyrVersionLevel_CleanCurve_SmallArcs2;
  // The input curves by the reference that a point must carry to lie on them.
  std::unordered_map<const QelCrvParamReference*, std::vector<int>> inputByReference;
  for (int j = 0; j < inputCount; ++j) {
    const QelCrvParamReference* reference =
        byLimits ? input->GetCurveLimits(j).GetLow().GetReference()
                 : input->GetCurveExtremityParam(j, QelFrFCompositeCurve::kStart).GetReference();
    inputByReference[reference].push_back(j);
  }
  std::vector<QelCrvParam> added;
  for (const QelCrvParam* point : points) {
    if (!point) continue;
    const auto onInput = inputByReference.find(point->GetReference());
    // A point whose reference belongs to no input curve is dropped without a report.
    if (onInput == inputByReference.end()) continue;
    for (const int j : onInput->second) {
      const QelCurve* curve = input->GetCurve(j);
      if (!curve) QelFatalError("AssertionFailed:0 != curve");
      const int k = current[j];
      if (byLimits) {
        const QelCrvLimits limits = input->GetCurveLimits(j);
        const bool atLow = IsEqualForCrvParam(*point, limits.GetLow(), curve);
        // Tested only when the low limit does not match, so a point that equals both limits is
        // carried over once, as the low one.
        const bool atHigh = !atLow && IsEqualForCrvParam(*point, limits.GetHigh(), curve);
        if ((!atLow && !atHigh) || k < 0) continue;
        if (!_Chain->GetCurve(k)) QelFatalError("AssertionFailed:0 != newcurve");
        const QelCrvLimits now = _Chain->GetCurveLimits(k);
        const bool sameOrientation = input->GetOrientation(j) == _Chain->GetOrientation(k);
        // Keeps the point at the same side in chain direction. With equal orientations low stays
        // low; if the input runs forward and the current curve is reversed, the chain start moves
        // from low to high, so a low point becomes the high limit and a high point the low one.
        added.push_back(atLow == sameOrientation ? now.GetLow() : now.GetHigh());
      } else {
        const QelCrvParam start = input->GetCurveExtremityParam(j, QelFrFCompositeCurve::kStart);
        const QelCrvParam end = input->GetCurveExtremityParam(j, QelFrFCompositeCurve::kEnd);
        const bool atStart = IsEqualForCrvParam(*point, start, curve);
        const bool atEnd = !atStart && IsEqualForCrvParam(*point, end, curve);
        if ((!atStart && !atEnd) || k < 0) continue;
        if (!_Chain->GetCurve(k)) QelFatalError("AssertionFailed:0 != newcurve");
        // Chain start and end already take the orientation into account, so no swap is needed
        // here.
        added.push_back(_Chain->GetCurveExtremityParam(
            k, atStart ? QelFrFCompositeCurve::kStart : QelFrFCompositeCurve::kEnd));
      }
    }
  }
  // The parameters stored are those of the current chain, not the caller's points, which refer to
  // the input.
  _FixedPoints.insert(_FixedPoints.end(), added.begin(), added.end());
  CountFixedPoints(added);
}

void QelFixedData::SetFixedCurves(const QelFrFCompositeCurve* input,
                                  const QelListPtrQelCurve& curves, std::span<const int> history) {
  if (!_Chain || !input) return;
  const std::vector<int> current = CurrentIndexes(history);
  const int inputCount = std::min(input->GetNumberOfCurves(), static_cast<int>(current.size()));
  for (const QelCurve* fixed : curves) {
    for (int j = 0; j < inputCount; ++j) {
      // Curves are matched by address, so an equal copy is not found, while a curve used twice in
      // the input fixes both places.
      if (input->GetCurve(j) != fixed) continue;
      const int k = current[j];
      if (k >= 0 && k < _CurveCount) FixWholeCurve(k);
    }
  }
}

// A curve that does not call itself straight is fitted with a NURBS curve; if the fit stays under
// the resolution, collinear control points prove a line, since the curve lies in their convex
// hull. A null curve, a missing factory or a failed fit answers 0.
int QelFixedData::IsLine(const QelCurve* curve) const {
  if (!curve) return 0;
  if (curve->IsStraight()) return 1;
  if (!_Factory) return 0;
  const double resolution = _Factory->GetResolution(0);
  const std::unique_ptr<QelCrvFittingToNurbsCrv> fit(
      QelCreateCrvFittingToNurbsCrv(_Factory, _Configuration.GetSoftwareConfiguration(), curve,
                                    curve->GetLimits(), resolution, 1, QelSkillAdvanced));
  if (!fit) return 0;
  fit->Set3DOutput();
  try {
    fit->Run();
  } catch (const QelError&) {
    return 0;
  }
  if (fit->GetMaxDeviation() >= resolution) return 0;
  const QelNurbsCurve* fitted = fit->GetNurbsCurve();
  if (!fitted) return 0;
  const QelTolerance& tolerance = _Level >= QelVyrVersionLevel_Sweep_XScaleStep20
                                      ? *_Factory->GetTolerance()
                                      : QelGetDefaultTolerance();
  QelMathPoint origin;
  QelMathVector first;
  QelMathVector second;
  QelMathVector third;
  int dimension = 0;
  fitted->GetControlPoints().GetAffineSpace(tolerance, origin, first, second, third, dimension);
  // The fitted curve served the test alone and is taken out of the factory, unless the fit handed
  // back the curve under test.
  if (fitted != curve) _Factory->Remove(fitted, 0);
  // Dimension 0 means that the control points coincide, which is a point and not a line.
  return dimension == 1 ? 1 : 0;
}

// Kind 1 takes lines only, other kinds also curves without a knot vector. Mode 1 fixes isolated
// candidates, a higher mode all of them. With candidates 0, 1 and 3 among five free curves, mode 1
// fixes only 3, as 0 and 1 block each other; mode 2 fixes all three.
void QelFixedData::SetFixedLinesAndCanonics(int kind, int mode) {
  if (mode <= 0 || !_Chain) return;
  std::vector<char> candidate(_CurveCount, 0);
  for (int i = 0; i < _CurveCount; ++i) {
    const QelCurve* curve = _Chain->GetCurve(i);
    const bool line = IsLine(curve) != 0;
    candidate[i] = kind == 1 ? line : (line || (curve && !curve->GetKnotVector()));
  }
  auto freeNeighbour = [&](int j) {
    // Beyond either chain end counts as free; the first and last curves are not treated as
    // neighbours, even in a loop.
    return j < 0 || j >= _CurveCount || (!candidate[j] && _FixedCurve[j] == 0);
  };
  std::vector<int> selected;
  for (int i = 0; i < _CurveCount; ++i) {
    if (!candidate[i]) continue;
    if (mode == 1 && !(freeNeighbour(i - 1) && freeNeighbour(i + 1))) continue;
    selected.push_back(i);
  }
  for (const int i : selected) FixWholeCurve(i);
}

void QelFixedData::FixNonG2Vertices(double g0Tolerance, double g1Tolerance, double g2Tolerance) {
  if (!_Chain) return;
  const std::unique_ptr<QelCurveGContinuity> analysis(
      QelCreateCurveGContinuity(_Factory, _Chain, _Configuration.GetSoftwareConfiguration()));
  if (!analysis) return;
  analysis->SetG0Threshold(g0Tolerance);
  analysis->SetG1Threshold(g1Tolerance);
  analysis->SetG2Threshold(g2Tolerance);
  analysis->Run();
  QelRawCollint starts;
  analysis->GetStartG2Interval(starts);
  // Interval starts count curves from 1: vertex v joins curves v - 2 and v - 1 from 0.
  for (int position = 2; position <= starts.Size(); ++position) {
    const int vertex = starts[position];
    // With five curves and interval starts 1 and 4, the first is skipped and vertex 4 fixes the
    // connection of curves 2 and 3. The upper bound leaves out the chain's last vertex, which has
    // no following curve.
    if (vertex >= 2 && vertex <= _CurveCount) FixConnection(vertex - 2, vertex - 1);
  }
}

void QelFixedData::FixDegeneratedCurves(double length) {
  if (!_Chain) return;
  // All flags must be set before the next loop, which looks at the following curve as well as the
  // one before.
  for (int i = 0; i < _CurveCount; ++i) {
    double curveLength = 0;
    _Degenerated[i] =
        QelCurvesImprovementUtilities::IsCurveDegenerated(_Chain, i, length, curveLength) ? 1 : 0;
  }
  std::vector<QelCrvParam> added;
  for (int i = 0; i < _CurveCount; ++i) {
    if (!_Degenerated[i]) continue;
    // Only the outer sides of a run of degenerated curves are fixed, on their sound neighbours:
    // flags {0, 1, 1, 0} give the end of curve 0 and the start of curve 3.
    if (i > 0 && !_Degenerated[i - 1]) {
      added.push_back(_Chain->GetCurveExtremityParam(i - 1, QelFrFCompositeCurve::kEnd));
    }
    if (i + 1 < _CurveCount && !_Degenerated[i + 1]) {
      added.push_back(_Chain->GetCurveExtremityParam(i + 1, QelFrFCompositeCurve::kStart));
    }
  }
  _FixedPoints.insert(_FixedPoints.end(), added.begin(), added.end());
  CountFixedPoints(added);
}

// Answers -1 for a curve without a pcurve, so callers must test the support before the code.
int QelFixedData::SupportOf(QelLocalizer2DFrom3D* localizer, int i, int& code) const {
  code = 0;
  QelCurve* curve = _Chain->GetCurve(i);
  QelPCurve* pcurve = dynamic_cast<QelPCurve*>(curve);
  QelCrvLimits limits = _Chain->GetCurveLimits(i);
  if (auto* merged = dynamic_cast<QelMergedCurve*>(curve)) {
    if (QelCurvesImprovementUtilities::ExtractPCurveFromMergedCurve(merged, pcurve) != 0 ||
        !pcurve) {
      if (!pcurve) QelVyrnull();
      code = 2;
      return -1;
    }
    // The chain's limits are parameters of the merged curve and have to be converted before they
    // can bound the pcurve.
    limits = QelCrvLimits(merged->ConvertParam(limits.GetLow(), merged, pcurve),
                          merged->ConvertParam(limits.GetHigh(), merged, pcurve));
  }
  if (!pcurve) return -1;
  int support = 0;
  const bool withLimits = _Level >= QelVyrVersionLevel_CleanCurve_UseMaxLimits;
  code = withLimits ? localizer->WhatSupportOfCurve(pcurve, support, &limits)
                    : localizer->WhatSupportOfCurve(pcurve, support);
  return support;
}

void QelFixedData::FixSupportTransitions(QelLocalizer2DFrom3D* localizer) {
  if (!localizer || !_Chain) {
    QelVyrnull();
    return;
  }
  for (int i = 0; i < _CurveCount; ++i) {
    // Each inner connection is met from both of its curves, so a transition is recorded twice.
    for (const int j : {i - 1, i + 1}) {
      if (j < 0 || j >= _CurveCount) continue;
      int codeI = 0;
      int codeJ = 0;
      const int supportI = SupportOf(localizer, i, codeI);
      const int supportJ = SupportOf(localizer, j, codeJ);
      if (supportI == -1 || supportJ == -1) continue;  // not both on surfaces
      // Equal supports still count as a transition when both are 0 or when either query gave a
      // nonzero code.
      if (codeI != 0 || codeJ != 0 || supportI != supportJ || (supportI == 0 && supportJ == 0)) {
        FixConnection(std::min(i, j), std::max(i, j));
      }
    }
  }
}

void QelFixedData::FixSmallCurves(double length, QelLocalizer2DFrom3D* localizer,
                                  double maxDeformation, int forceSuppression) {
  if (!_Chain) return;
  // From this level on, the choice also weighs the localizer, the allowed deformation and the
  // forcing flag; below it the length alone decides and those three arguments have no effect.
  if (_Level >= QelVyrVersionLevel_CleanCurve_SmallOverConstrained) {
    QelRawCollint suppressed;
    ComputeSmallCurvesToSuppress(suppressed, length, localizer, maxDeformation, forceSuppression);
    for (const int i : suppressed) FixWholeCurve(i);
  } else {
    for (int i = 0; i < _CurveCount; ++i) {
      double curveLength = 0;
      if (QelCurvesImprovementUtilities::IsCurveDegenerated(_Chain, i, length, curveLength)) {
        FixWholeCurve(i);
      }
    }
  }
}

}  // namespace galvorn
