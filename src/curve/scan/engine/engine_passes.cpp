/*
 * Fits a curve to an ordered run of points, as a single arc or as several arcs joined at knots. A
 * pass first gathers the cuts and counts the conditions they impose, then derives a degree range
 * and tries single arcs within it; if the tolerance is missed, it moves on to arcs on knots.
 * Results travel through members such as _HasSolution, _OneArc, _MaxError and _MeanDeviation
 * rather than return values, so each stage reads what the previous one left. PreparePass therefore
 * has to come first, since the bounds and searches depend on its condition count.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "curve/scan/fitting/one_arc_fit.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "one_bezier_engine_cx2.h"

namespace galvorn {
namespace {
// Deviation that marks a fit as not solved. It is compared with ==, and the test comes before the
// deviation is judged, so that an unsolved degree is skipped.
constexpr double kUnmeasured = -999;
// Caps the current engine's single arc range and the fallback degrees in MainPass; the earlier
// engine's bounds do not use it.
constexpr int kHighestDegree = 21;

// A single arc is described by two entries: its end knots here, their multiplicities in the
// integer overload.
QelFrFDoubleArray Pair(double a, double b) {
  QelFrFDoubleArray values(2);
  values[0] = a;
  values[1] = b;
  return values;
}

QelFrFIntArray Pair(int a, int b) {
  QelFrFIntArray values(2);
  values[0] = a;
  values[1] = b;
  return values;
}
}  // namespace

// Resets the result, then leaves sorted cuts, their condition count and normalised parameters for
// the searches. With `current` set, interior constraints may be given up when one arc is the
// limit.
void QelFrFLissByOneBezierCx2::PreparePass(bool current, bool tangentNorms) {
  _MaxError = _MeanDeviation = -99.0;
  _HasSolution = 0;
  // Positions count from 1 and the array from 0. Without an array each position yields -1, which
  // means unconstrained.
  const auto order = [&](int position) { return _Orders[0] ? _Orders[0][position - 1] : -1; };
  // The flag works once: it is cleared here, and the cuts are rebuilt from the constrained
  // positions. Otherwise the cuts already present are kept.
  if (_Reinitialise) {
    _Reinitialise = 0;
    Reinitialise();
    _Cuts.RemoveAll();
    for (int position = 1; position <= _PointCount; ++position) {
      if (order(position) >= 0) _Cuts.Append(position);
    }
  }
  // A constrained end must be a cut even when the list was not rebuilt. Locate prevents a second
  // entry, also when there is one point and both ends are position 1.
  for (const int end : {1, _PointCount}) {
    if (order(end) >= 0 && !_Cuts.Locate(end)) _Cuts.Append(end);
  }
  // Needed because an end may just have been appended behind larger positions.
  std::sort(_Cuts.begin(), _Cuts.end());
  // With degree 5, a count of 5 already triggers this, although the arc has 6 poles.
  if (current && _MaxArcs == 1 && CountConditions(tangentNorms) >= _Degree) {
    // One arc cannot carry them all: only the ends keep theirs.
    for (int position = 2; position < _PointCount; ++position) {
      if (_Orders[0]) _Orders[0][position - 1] = -1;
    }
    Reinitialise();
    // The list still holds the interior positions released above, so it is rebuilt from the ends
    // alone.
    _Cuts.RemoveAll();
    for (const int end : {1, _PointCount}) {
      if (order(end) >= 0 && !_Cuts.Locate(end)) _Cuts.Append(end);
    }
  }
  _NbreOfImposedContraintes = 0;
  for (const int cut : _Cuts) _NbreOfImposedContraintes += AddCutConditions(cut, tangentNorms);
  _OneArc = 1;
  NormaliseParameters();
}

// Gives the degrees worth trying for one arc, from c conditions, degree d and n points. Example
// for the current engine with c = 4, d = 6, n = 10 and no fixed degree: low is 4, high is 6, and
// the cap of 9 changes nothing.
void QelFrFLissByOneBezierCx2::OneArcBounds(bool current, int& low, int& high) const {
  const int c = _NbreOfImposedContraintes;
  const int d = _Degree;
  const int n = _PointCount;
  // Degree n - 1 already has as many poles as there are points. With n = 4 and c = 2 the cap is 3,
  // so d = 6 gives high = 3.
  const int cap = n > c ? n - 1 : c;
  if (current) {
    // Mode 3 lets the range start at d when the conditions exceed it: c = 7 and d = 5 give low =
    // 5, where the other modes give 7.
    low = _MaxArcsMode == 3 ? std::min(c, d) : c;
    low = std::max(low, 1);
    high = std::max(d, low);
    low = std::min(low, cap);
    high = std::min(high, cap);
    // A fixed degree replaces the capped range and is raised just enough to have c poles: d = 5
    // with c = 8 gives 7.
    if (_FixedDegree) low = high = std::max(d, c - 1);
    low = std::min(low, kHighestDegree);
    high = std::min(high, kHighestDegree);
    return;
  }
  low = std::min(std::max(1, c), 9);
  if (d == 1) low = 1;
  high = std::max(d, low);
  low = std::min(low, cap);
  high = std::min(high, cap);
  if (_FixedDegree) {
    low = high = d;
    // The fixed degree is widened to a range when it cannot serve. With d = 3, c = 6, n = 20 the
    // range is 5 to 19; with d = 8, c = 2, n = 5 it is 2 to 4.
    if (d > 1 && (d < c || d > cap)) {
      low = d > cap ? std::min(c, cap) : c - 1;
      high = cap;
    }
  }
}

// Fits one arc over the whole parameter interval, with both end knots at multiplicity degree + 1.
// Callers run NormaliseParameters before each call and must handle a null result, which stands for
// a platform error.
std::unique_ptr<QelFrFOneArcFitResult> QelFrFLissByOneBezierCx2::FitOneArc(int degree,
                                                                           bool tangentNorms) {
  const double first = _Parameters[0];
  const double last = _Parameters[_PointCount - 1];
  double startFactor = _StartTangentFactor;
  double endFactor = _EndTangentFactor;
  // The end derivative of a Bezier arc is degree / interval times its first or last control leg.
  // Degree 5 over an interval of 2 gives 2.5.
  if (tangentNorms && _StartTangentScaling) startFactor = degree / (last - first);
  if (tangentNorms && _EndTangentScaling) endFactor = degree / (last - first);
  try {
    return std::make_unique<QelFrFParFunctionOfTheGradient>(
        _ModelTolerance, _Configuration, *_Grid, Pair(first, last), Pair(degree + 1, degree + 1),
        *_WorkingParameters, degree, _Tolerance, _SecondTolerance, _SlideIterations, startFactor,
        endFactor);
  } catch (const QelError&) {
    // Dropping the parameters also tells EarlierMainPass that the pass ended on an error, since
    // its search returns nothing.
    _WorkingParameters.reset();
    return nullptr;
  }
}

// Judges a degree one result by perpendicular distance to the infinite line through its two
// control points, independent of the parameters. For a line along x from the origin, the point
// (12, 3) has distance 3 even if the segment ends at 10. When given, `deviations` must already
// hold an entry for each point.
bool QelFrFLissByOneBezierCx2::LineCheck(const QelFrFNurbsMultiForm& result, double& maxError,
                                         double& mean, std::vector<double>* deviations,
                                         int* index) const {
  const QelMathPoint p0 = result.GetOneControlPoint(1);
  const QelMathPoint p1 = result.GetOneControlPoint(2);
  const double resolution = _Factory ? _Factory->GetResolution(0) : 0.0;
  const QelMathVector axis = p1 - p0;
  // Control points closer than the resolution give no usable direction; comparing squares avoids a
  // root.
  if (axis.SquareNorm() < resolution * resolution) QelVyrRaiseNull();
  const QelMathVector unit = axis.Normalized();
  maxError = 0;
  double sum = 0;
  for (int position = 1; position <= _PointCount; ++position) {
    const QelMathVector v = SetPoint(0, position) - p0;
    const double distance = (v - v.Dot(unit) * unit).Norm();
    if (deviations) (*deviations)[position - 1] = distance;
    // The first position is taken unconditionally so that the index is set even when all distances
    // are zero. It is reported in the caller's numbering: _FirstIndex 5 and position 3 give 7.
    if (distance > maxError || position == 1) {
      if (index) *index = _FirstIndex - 1 + position;
    }
    maxError = std::max(maxError, distance);
    sum += distance;
  }
  mean = sum / _PointCount;
  return WithinTolerance(maxError, mean);
}

// Lowers the degree while the tolerance holds and keeps the last one that did: if 7, 6 and 5 pass
// and 4 fails, 5 stays stored. False means a platform error, not a missed tolerance.
bool QelFrFLissByOneBezierCx2::OneArcSearch(bool tangentNorms, int low, int high) {
  const int c = _NbreOfImposedContraintes;
  bool goOn = true;
  bool stored = false;  // the first solved degree is the start: its arc is kept even when it fails
  for (int g = high; g >= low && goOn; --g) {
    NormaliseParameters();
    // Degree g has g + 1 poles, which must at least equal the conditions: for c = 6 the lowest
    // degree fitted is 5.
    if (g < c - 1) continue;
    std::unique_ptr<QelFrFOneArcFitResult> fit = FitOneArc(g, tangentNorms);
    if (!fit) return false;
    if (fit->GetMaxDeviation() == kUnmeasured) continue;  // not solved: the next degree
    double maxError = 0, mean = 0;
    MeasureActive(*fit, maxError, mean);
    goOn = WithinTolerance(maxError, mean);
    QelFrFNurbsMultiForm result;
    fit->GetResult(result);
    // In mode 3 a straight line is judged by LineCheck, whose verdict replaces the one from the
    // measured fit.
    const bool line = _MaxArcsMode == 3 && g == 1;
    if (line) {
      double lineMax = 0, lineMean = 0;
      goOn = LineCheck(result, lineMax, lineMean, nullptr, nullptr);
    }
    // Leaving before the assignments below keeps the better, higher degree result intact.
    if (stored && !goOn) break;
    stored = true;
    _HasSolution = 1;
    _OneArcResult = result;
    if (!line) {
      _MaxError = maxError;
      _MeanDeviation = mean;
      StoreDeviations(*fit, true);
    } else {
      // The first check wrote to locals so that a rejected line could not disturb the stored
      // deviations; this one fills the members.
      LineCheck(result, _MaxError, _MeanDeviation, &_Deviations, &_IndexMaxDeviation);
      KeepParameters();
    }
  }
  PutBackParameters();
  return true;
}

// Raises the degree and stops at the first that meets the tolerance. If low is 3, high is 6 and
// none passes, the fit of degree 6 is stored with its own deviations.
void QelFrFLissByOneBezierCx2::EarlierOneArcSearch(bool tangentNorms, int low, int high) {
  const int c = _NbreOfImposedContraintes;
  bool within = false;
  for (int g = low; g <= high && !within; ++g) {
    NormaliseParameters();
    if (g < c - 1) continue;
    std::unique_ptr<QelFrFOneArcFitResult> fit = FitOneArc(g, tangentNorms);
    if (!fit) return;
    if (fit->GetMaxDeviation() == kUnmeasured) continue;
    within = WithinTolerance(fit->GetMaxDeviation(), fit->GetAverageDeviation());
    if (g != high && !within) continue;
    _HasSolution = 1;  // only a stored fit is a solution
    fit->GetResult(_OneArcResult);
    _MaxError = fit->GetMaxDeviation();
    _MeanDeviation = fit->GetAverageDeviation();
    StoreDeviations(*fit, false);
  }
  PutBackParameters();
}

// The imposed indices use the numbering that starts at _FirstIndex, so positions are shifted
// before the lookup. The two ends do not count as interior.
bool QelFrFLissByOneBezierCx2::HasInteriorImposedConstraint() const {
  for (int position = 2; position < _PointCount; ++position) {
    if (_ImposedConstraintIndices.Locate(_FirstIndex - 1 + position)) return true;
  }
  return false;
}

// Runs the current engine: single arc by descending degree, then arcs on knots if that misses the
// tolerance, with the single arc kept as a fallback. Raises when neither yields a solution.
void QelFrFLissByOneBezierCx2::MainPass(bool tangentNorms) {
  if (!_Factory) return;
  PreparePass(true, tangentNorms);
  int low = 0, high = 0;
  OneArcBounds(true, low, high);
  const int c = _NbreOfImposedContraintes;
  const bool strict = _ForcedLastLevel || _CompatibilityCheck;
  int carried = 0;
  // Counts the degrees in the range able to hold the conditions. For c = 6 the strict case asks
  // for degree 6, the other for 5.
  for (int g = low; g <= high; ++g) carried += g >= (strict ? c : c - 1) ? 1 : 0;
  if (carried == 0) {
    QelVyrOutput::GetOut() << " degre Insuffisant par rapport au contraintes ---> _Degree =  "
                           << _Degree << "       _NbreOfImposedContraintes = " << c << '\n';
    // With no usable degree, the strict case only lifts the top to c, while the other tries the
    // single degree c + 1; both stop at kHighestDegree.
    if (strict) {
      high = std::min(c, kHighestDegree);
    } else {
      low = high = std::min(c + 1, kHighestDegree);
    }
  }
  // When several arcs are allowed and interior knots exist already, the single arc is postponed;
  // ReplaceBySingleArc may try it once the arcs meet the tolerance.
  const bool skipOneArc = _MaxArcsMode >= 1 && _KnotCount > 2 && _MaxArcsSet && _MaxArcs > 1;
  if (!skipOneArc && !OneArcSearch(tangentNorms, low, high)) return;

  bool ok = WithinTolerance(_MaxError, _MeanDeviation);
  if (_MaxArcs == 1) {
    if (!_HasSolution) QelVyrRaiseNull();
    return;
  }
  // Read before any cutting, because FitOnKnots can clear or set _HasSolution.
  const bool hadOneArc = _HasSolution;
  // The single arc with its own deviations, for when no arcs replace it.
  const Solution singleArc = Save();
  // The curve is copied as well because ReplaceBySingleArc can overwrite _OneArcResult.
  const QelFrFNurbsMultiForm singleArcResult = _OneArcResult;
  if (!ok) {
    // Arcs on knots are at least cubic. The member itself changes, so later bounds see the raised
    // degree.
    _Degree = std::max(_Degree, 3);
    if (_KnotCount > 2) {
      _Cuts.RemoveAll();
      CuttingUtility(tangentNorms, _KnotCount - 2, ok);
      if (_ExtremityCheck) ExtremityCheck(tangentNorms);
      ok = !(TestValue(_MaxError, _MeanDeviation) > _Tolerance);
      // In this mode an imposed constraint inside the run rules out collapsing the arcs into one.
      const bool keepsConstraints = _InternalConstraintsMode && HasInteriorImposedConstraint();
      if (!keepsConstraints && skipOneArc && ok) ReplaceBySingleArc(tangentNorms);
    }
    if (!ok) {
      // _KnotCount - 1 is the number of arcs: 4 knots make 3 arcs, so a limit of 5 leaves room to
      // refine.
      if (!_CuttingUntilTolerance && _KnotCount - 1 < _MaxArcs && _MaxArcsSet) {
        RefineCutting();
        CuttingUtility(tangentNorms, _KnotCount - 2, ok);
        ok = !(TestValue(_MaxError, _MeanDeviation) > _Tolerance);
        if (_ReverseMode) ReduceInReverseMode(tangentNorms);
      }
      if (!ok && _CuttingUntilTolerance) {
        CuttingUntilTolerance(tangentNorms);
        ok = true;
      }
    }
  }
  if (!(_HasSolution && _KnotCount > 2)) {
    if (hadOneArc) {
      // No arcs: the single arc is the solution, with the deviations that are its own, so that
      // an arc that missed the tolerance says so.
      _OneArcResult = singleArcResult;
      Restore(singleArc);
      _OneArc = 1;
      _HasSolution = 1;
    } else if (!_HasSolution) {
      _Cuts.RemoveAll();
      QelVyrRaiseNull();
    }
  }
  _Cuts.RemoveAll();
}

// Runs the earlier engine: the degree rises instead of falling, interior constraints are not
// dropped, and the single arc search is not skipped for existing knots.
void QelFrFLissByOneBezierCx2::EarlierMainPass(bool tangentNorms) {
  PreparePass(false, tangentNorms);
  int low = 0, high = 0;
  OneArcBounds(false, low, high);
  EarlierOneArcSearch(tangentNorms, low, high);
  if (!_WorkingParameters) return;  // a platform error ended the pass
  bool ok = WithinTolerance(_MaxError, _MeanDeviation);
  if (!_KnotFilter && _KnotCount <= 2) {
    if (!_HasSolution) QelVyrRaiseNull();
    return;
  }
  // Remembers the single arc, since the cutting below may change _HasSolution.
  const bool hadOneArc = _HasSolution;
  if (!ok) {
    _Degree = std::max(_Degree, 3);
    if (_KnotCount > 2) {
      std::sort(_Cuts.begin(), _Cuts.end());
      CuttingUtility(tangentNorms, _KnotCount - 2, ok);
    }
    if (!ok && !_CuttingUntilTolerance && _KnotCount - 1 < _MaxArcs) {
      RefineCutting();
      CuttingUtility(tangentNorms, _KnotCount - 2, ok);
    }
    if (!ok && _CuttingUntilTolerance) CuttingUntilTolerance(tangentNorms);
  }
  if (!(_HasSolution && _KnotCount > 2)) {
    if (!hadOneArc) {
      _Cuts.RemoveAll();
      QelVyrRaiseNull();
    }
    _OneArc = 1;
    _HasSolution = 1;
  }
  _Cuts.RemoveAll();
}

// Fits arcs on a selection of the knots and reports through `ok` whether the tolerance is met.
// `values` counts from 0 and `indices` from 1, hence the different subscripts.
void QelFrFLissByOneBezierCx2::FitOnKnots(bool tangentNorms, int count,
                                          const QelRawCollint& indices,
                                          const std::vector<double>& values, bool& ok) {
  const bool current = _MaxArcsMode != 0;
  ok = false;
  // The first `count` knots and the last, without repetition, in order.
  std::vector<double> knots;
  std::vector<int> ranks;
  const int last = static_cast<int>(values.size());
  for (int k = 1; k <= last; ++k) {
    // With values 0, 0.5, 0.2, 1 and count 2, the knots kept are 0, 0.5 and 1.
    if (k > count && k != last) continue;
    // A repeated value is dropped together with its index, so both lists stay equally long.
    if (std::find(knots.begin(), knots.end(), values[k - 1]) == knots.end()) {
      knots.push_back(values[k - 1]);
      ranks.push_back(indices[k]);
    }
  }
  std::sort(knots.begin(), knots.end());
  std::sort(ranks.begin(), ranks.end());
  // Fewer than three distinct knots leave no interior knot, hence nothing to fit as several arcs;
  // an existing solution is then marked as one arc.
  if (knots.size() < 3) {
    if (_HasSolution) _OneArc = 1;
    return;
  }
  _OneArc = 0;
  if (!PolesExceedConditions(ranks, indices.Size(), tangentNorms)) {
    _HasSolution = 0;
    return;
  }
  int low = 0, high = 0;
  ArcDegreeRange(low, high);
  bool stored = false;
  bool within = true;
  if (current) {
    for (int g = high; g >= low && within; --g) {
      // An unsolved degree must not end the descent, so it counts as within and the next lower one
      // is tried.
      if (!FitArcsOfDegree(g, knots, tangentNorms, high, stored, within)) within = true;
    }
  } else {
    within = false;
    for (int g = low; g <= high && !within; ++g) {
      FitArcsOfDegree(g, knots, tangentNorms, high, stored, within);
    }
  }
  PutBackParameters();
  // The comparison is strict: a value equal to the tolerance is not accepted here.
  ok = _Tolerance > std::fabs(TestValue(_MaxError, _MeanDeviation));
}

// Whether the arcs on knots of these ranks have more poles than the conditions of the imposed
// constraints, counted again on the cuts when every knot is taken; the current engine reports
// when they do not.
bool QelFrFLissByOneBezierCx2::PolesExceedConditions(const std::vector<int>& ranks, int rankCount,
                                                     bool tangentNorms) {
  const bool current = _MaxArcsMode != 0;
  const int knotCount = static_cast<int>(ranks.size());
  // One arc has degree + 1 poles and each interior knot adds its multiplicity. Degree 5 with two
  // interior knots of multiplicity 3 gives 6 + 3 + 3 = 12.
  int poles = _Degree + 1;
  for (int k = 1; k + 1 < knotCount; ++k) {
    poles += std::min(_Multiplicities[std::min(ranks[k], _KnotCount) - 1], poles);
  }
  int conditions = _NbreOfImposedContraintes;
  if (knotCount <= rankCount) {
    _NbreOfImposedContraintes = 0;
    for (const int cut : _Cuts) _NbreOfImposedContraintes += AddCutConditions(cut, tangentNorms);
    conditions = _NbreOfImposedContraintes;
    if (current) {
      // The current engine trusts this count over the sum for the cuts, and stores it because
      // later searches read the member.
      const int recount = CountConditions(tangentNorms);
      if (recount != conditions) conditions = _NbreOfImposedContraintes = recount;
    }
  }
  // Equality is refused: 12 poles for 12 conditions leave no freedom to approach the points.
  if (poles > conditions) return true;
  if (current) {
    QelVyrOutput::GetOut() << " trop de constraintes : Nb contraintes = " << conditions
                           << "  alors qu'on a " << poles << " poles " << '\n';
    _ReturnManager.SetNullError();
  }
  return false;
}

// The degrees the arcs are tried at: the one in use, the engine's degree when it is fixed or the
// cutting goes on until the tolerance, else from the least the continuity allows.
void QelFrFLissByOneBezierCx2::ArcDegreeRange(int& low, int& high) const {
  const bool current = _MaxArcsMode != 0;
  // At continuity + 1 an interior knot is simple, the smallest multiplicity possible. Continuity 2
  // gives degree 3.
  const int least = current ? _InternalContinuity + 1 : 3;
  if (_DegreeInUse != 0) {
    low = high = _DegreeInUse;
  } else if (_CuttingUntilTolerance || _FixedDegree) {
    low = high = _Degree;
  } else {
    low = least;
    high = std::max(least, _Degree);
  }
  // The engine's highest degree bounds the arcs as it bounds the single arc: each degree tried
  // costs a fit, and a degree taken from a damaged record can be in the thousands.
  high = std::min(high, _MaximumDegree);
  // Lowering the top may take it below the start, so low follows; the range then holds one degree
  // instead of none.
  low = std::min(low, high);
}

// The fit of arcs of degree g on the knots; false when it could not be solved. `within` tells
// whether it keeps the tolerance. Downwards (the current engine) the first solved degree is the
// start, kept even when it fails; upwards only the highest degree is. Only a stored fit is a
// solution, and `stored` tells whether one was.
bool QelFrFLissByOneBezierCx2::FitArcsOfDegree(int g, const std::vector<double>& knots,
                                               bool tangentNorms, int high, bool& stored,
                                               bool& within) {
  const bool current = _MaxArcsMode != 0;
  const int knotCount = static_cast<int>(knots.size());
  UseRawParameters();
  QelFrFDoubleArray distinct(knotCount);
  QelFrFIntArray multiplicities(knotCount);
  for (int k = 0; k < knotCount; ++k) {
    distinct[k] = knots[k];
    // End knots are clamped with g + 1; an interior knot loses one order of continuity per
    // repetition. Degree 5 with continuity 2 gives multiplicity 3.
    multiplicities[k] = k == 0 || k == knotCount - 1 ? g + 1 : std::max(1, g - _InternalContinuity);
  }
  double startFactor = _StartTangentFactor;
  double endFactor = _EndTangentFactor;
  // Only the arc next to the end shapes its derivative, so its own length is used: degree 5 with
  // knots 0, 0.25, 1 gives 20 at the start and about 6.67 at the end.
  if (tangentNorms && _StartTangentScaling) startFactor = g / (knots[1] - knots[0]);
  if (tangentNorms && _EndTangentScaling) {
    endFactor = g / (knots[knotCount - 1] - knots[knotCount - 2]);
  }
  // In reverse mode the current engine requests no slide iterations.
  const QelFrFParFunctionOfTheCurve fit(
      _ModelTolerance, _Configuration, *_Grid, *_WorkingParameters, distinct, multiplicities, g,
      _Tolerance, _SecondTolerance, current && _ReverseMode ? 0 : _SlideIterations, 1.0, 1.0,
      startFactor, endFactor);
  if (fit.GetMaxDeviation() == kUnmeasured) return false;  // not solved
  double maxError = 0, mean = 0;
  MeasureActive(fit, maxError, mean);
  within = WithinTolerance(maxError, mean);
  const bool start = current ? !stored : g == high;
  if (start || within) {
    stored = true;
    _HasSolution = 1;
    fit.GetResult(_MultiArcResult);
    // Both engines judge by the measured values, but the earlier one records the deviations
    // reported by the fit itself.
    _MaxError = current ? maxError : fit.GetMaxDeviation();
    _MeanDeviation = current ? mean : fit.GetAverageDeviation();
    StoreDeviations(fit, current);
  }
  return true;
}

// Tries to replace arcs that already meet the tolerance by one arc, lowering the degree as
// OneArcSearch does. The arcs remain the solution unless a single arc passes too, or none was
// there before.
void QelFrFLissByOneBezierCx2::ReplaceBySingleArc(bool tangentNorms) {
  int low = 0, high = 0;
  // The range is computed afresh because MainPass may have raised _Degree since its first call.
  OneArcBounds(true, low, high);
  const bool hadSolution = _HasSolution;
  const int c = _NbreOfImposedContraintes;
  bool goOn = true;
  bool first = true;
  for (int g = high; g >= low && goOn; --g) {
    NormaliseParameters();
    if (g < c - 1) continue;
    std::unique_ptr<QelFrFOneArcFitResult> fit = FitOneArc(g, tangentNorms);
    if (!fit) return;
    // Any negative deviation at the first degree tried gives up at once; at later degrees only the
    // unsolved mark is skipped.
    if (first && fit->GetMaxDeviation() < 0) return;  // keeps the arcs
    first = false;
    if (fit->GetMaxDeviation() == kUnmeasured) continue;
    double maxError = 0, mean = 0;
    MeasureActive(*fit, maxError, mean);
    goOn = WithinTolerance(maxError, mean);
    QelFrFNurbsMultiForm result;
    fit->GetResult(result);
    const bool line = _MaxArcsMode == 3 && g == 1;
    if (line) {
      double lineMax = 0, lineMean = 0;
      goOn = LineCheck(result, lineMax, lineMean, nullptr, nullptr);
    }
    if (g != high && !goOn) break;
    _OneArcResult = result;
    if (!hadSolution || goOn) _OneArc = 1;
    // A failing arc at the highest degree is kept as a curve, but the recorded deviations still
    // belong to the arcs.
    if (!goOn) continue;
    if (line) {
      LineCheck(result, _MaxError, _MeanDeviation, &_Deviations, &_IndexMaxDeviation);
    } else {
      _MaxError = maxError;
      _MeanDeviation = mean;
      StoreDeviations(*fit, true);
    }
  }
  PutBackParameters();
}

// Thins the cuts in rounds, keeping every second, then every third of what remains, while quality
// holds. Seven cuts 1, 5, 9, 13, 17, 21, 25 become 1, 9, 17, 25; the next round would leave only
// two, so it stops there.
void QelFrFLissByOneBezierCx2::ReduceInReverseMode(bool tangentNorms) {
  Solution saved = Save();
  QelRawCollint savedCuts = _Cuts;
  const double start = PercentWithinTolerance();
  for (int k = 2;; ++k) {
    QelRawCollint candidate;
    for (int position = 1; position <= savedCuts.Size(); position += k) {
      candidate.Append(savedCuts[position]);
    }
    // The step can jump over the last cut, which must stay as the curve's end: six cuts with k = 2
    // select 1, 3 and 5, and the sixth is added.
    if (!candidate.Locate(savedCuts[savedCuts.Size()]))
      candidate.Append(savedCuts[savedCuts.Size()]);
    if (candidate.Size() < 3) break;  // two cuts are one arc, not fewer arcs
    bool ok = false;
    try {
      UpdateKnotsVector(candidate);
      _Cuts = candidate;
      CuttingUtility(tangentNorms, candidate.Size() - 2, ok);
    } catch (const QelError&) {
      QelVyrOutput::GetOut() << " Echec dans UpdateKnotsVector/Cutting_utilitaire : " << '\n';
      break;
    }
    const double share = PercentWithinTolerance();
    // Changes are in percent, and a zero reference counts as no change. A share falling from 80 to
    // 60 gives 25 and passes. The share is compared with the one at entry, the mean with the last
    // accepted round.
    const double dp = start != 0 ? 100 * std::fabs(start - share) / start : 0;
    const double dm =
        saved.mean != 0 ? 100 * std::fabs(saved.mean - _MeanDeviation) / saved.mean : 0;
    bool accepted = share > start || (dp < 30 && dm < 30);
    // Here the rule above is replaced entirely: only a smaller maximum error is accepted.
    if (_InternalConstraintsMode) accepted = saved.maxError > _MaxError;
    if (!accepted) break;
    saved = Save();
    savedCuts = candidate;
    if (candidate.Size() <= 3) break;
  }
  // However the loop ended, the last accepted solution and its cuts come back, undoing a rejected
  // or failed round.
  Restore(saved);
  _Cuts = savedCuts;
}

// Splits an end arc that is far longer than its neighbour and fits badly, then fits again. It
// needs stored deviations and at least three cuts to compare two arcs.
void QelFrFLissByOneBezierCx2::ExtremityCheck(bool tangentNorms) {
  if (_Cuts.Size() <= 2 || _MultiArcResult.IsEmpty()) return;
  std::sort(_Cuts.begin(), _Cuts.end());
  // The candidate in an end arc much longer than its neighbour, when a point there is far.
  const auto examine = [&](int a, int b, int c) {
    // Compares the lengths of two adjoining arcs. Cuts 1, 41, 49 give 40 / 8 = 5, so the first is
    // the long one and the candidate is 21.
    const double ratio = double(b - a) / double(c - b);
    int from = 0, to = 0, candidate = 0;
    if (ratio > 4) {
      candidate = (a + b) / 2, from = a, to = b;
    } else if (ratio < 0.25) {
      candidate = (b + c) / 2, from = b, to = c;
    } else {
      return false;
    }
    double worst = 0;
    for (int position = from; position <= to; ++position) {
      worst = std::max(worst, _Deviations[position - 1]);
    }
    // Length alone is not enough: a point in the long arc must be more than ten tolerances away. A
    // midpoint that is already a cut would add nothing.
    if (worst <= 10 * _Tolerance || _Cuts.Locate(candidate)) return false;
    QelVyrOutput::GetOut() << " _MaxError = " << _MaxError << "       distancePtLine = " << worst
                           << '\n';
    _Cuts.Append(candidate);
    return true;
  };
  // Taken before examine can append, so that the subscripts below still address the original last
  // three cuts.
  const int count = _Cuts.Size();
  bool added = examine(_Cuts[1], _Cuts[2], _Cuts[3]);
  // With three cuts both ends would examine the same triple. The call stands before `|| added` so
  // that it runs even when the first end gained a cut.
  if (count >= 4) added = examine(_Cuts[count - 2], _Cuts[count - 1], _Cuts[count]) || added;
  if (!added) return;
  // New cuts were appended at the end and must be in order before the knots are rebuilt from them.
  std::sort(_Cuts.begin(), _Cuts.end());
  UpdateKnotsVector(_Cuts);
  // The flag is not passed on; MainPass derives its own verdict from the deviations afterwards.
  bool ok = false;
  CuttingUtility(tangentNorms, _KnotCount - 2, ok);
}

}  // namespace galvorn
