/*
 * Turns a scanned sequence of points into a chain of curves, one for each pair of neighbouring
 * cutting indices. RunOperator checks the input and picks RunOld or RunWithVersionning; both let
 * RunStartIntervals cut the scan, then treat the intervals in order. A fitted interval works on
 * its own Interval, with local indices and parameters starting at 0, and its deviations and slid
 * parameters are then written back to the global arrays. Statistics needs those deviations, so it
 * runs after the loop, and the multiforms become result curves last. An interval left without a
 * curve sets the answer to 1 and the loop goes on, whereas an error object ends the loop and is
 * thrown by RunOperator.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/stream/levels.h"
#include "interval.h"

namespace galvorn {

// Answers 1 without a factory, a tolerance object or two points, and 2 when the parameter span is
// too short. A nonzero _Status left from before also stops the run, at the same test as the short
// span.
int QelFrFSmoothingOperCx2::RunOperator() {
  if (!_Factory || !_ToleranceObject) {
    _Status = 1;
    return 1;
  }
  const int n = _NbPoints;
  if (n < 2) {
    _Status = 1;
    return 1;
  }
  const double span = std::fabs(_Parameters[n - 1] - _Parameters[0]);
  // The smaller of the two values decides: with a tolerance of 0.1 and a resolution of 0.001, a
  // span of 0.05 passes and a span of 0.0005 gives status 2.
  if (std::min(_TolSmoothing, Resolution()) > span) _Status = 2;
  if (_Status != 0) {
    QelVyrOutput::GetOut() << " Throw -------> ComputeDefaultParameters " << span << "   "
                           << _TolSmoothing << '\n';
    return _Status;
  }
  if (_ToleranceObject->GetFineLength() > _TolSmoothing) {
    QelVyrOutput::GetOut() << " Attention Tolerance trop petite ------->  _TolSmoothing = "
                           << _TolSmoothing << '\n';
    // Below the level the run answered 0, success, with no curve at all.
    if (GetVyrLevel(_Configuration, "") >= QelVyrVersionLevel_CurveOperators_ToleranceHeld) {
      QelRaiseInvalidValue(QelInputErrorClass::kOperator, "tolerance",
                           QelDescribeValue("%g is below %g, the fine length of the model",
                                            _TolSmoothing, _ToleranceObject->GetFineLength()));
    }
    return _Status;
  }
  std::unique_ptr<QelError> error;
  // The level chooses the behaviour: below 1 the former run, from 1 the run that can densify,
  // above 1 the arcs shared among the intervals by their parameter range, and from 3 a single arc
  // when the degree is at most 2.
  if (_LevelOfCuttingWithMaxArcs < 1) {
    QelVyrOutput::GetOut() << "On rentre dans RunOld ---- " << '\n';
    _Status = RunOld(error);
  } else {
    if (QelGetEnv("Activate_FrFPrint")) {
      QelVyrOutput::GetOut()
          << " On rentre dans le nouveau lissage Avec _LevelOfCuttingWithMaxArcs "
          << _LevelOfCuttingWithMaxArcs << '\n';
    }
    _Status = RunWithVersionning(error);
  }
  // Thrown only after the run has returned, so _Status already holds the status of the failed fit.
  if (error) error->Throw();
  return _Status;
}

void QelFrFSmoothingOperCx2::RunClearPrevious() {
  // A handed-over array and its curves are the caller's.
  if (_OwnsResult && _ResultCurves) {
    // The curves are removed one by one before the array goes, since the array holds the pointers
    // to them. Entries are null for intervals that got no curve.
    for (int k = 0; k < _NbResultCurves; ++k) {
      if (_ResultCurves[k] && _Factory) _Factory->Remove(_ResultCurves[k]);
    }
    delete[] _ResultCurves;
  }
  _ResultCurves = nullptr;
  // Set back to 1 even after a handed-over array, because the next array is allocated by this
  // operator and has to be freed here.
  _OwnsResult = 1;
  _NbResultCurves = 0;
  _MultiForms.clear();
  _ListOfParamCutting.clear();
}

// Copies the points a to b, both included and counted from 1, into an interval of its own. For a =
// 4 and b = 7 it holds n = 4 points, its first parameter is 0, and a constraint on point 5 becomes
// local constraint 2. Constraints outside a to b are dropped.
std::unique_ptr<QelFrFSmoothingOperCx2::Interval> QelFrFSmoothingOperCx2::PrepareInterval(int a,
                                                                                          int b) {
  auto interval = std::make_unique<Interval>();
  interval->a = a;
  interval->b = b;
  interval->n = b - a + 1;
  interval->points = std::make_unique<QelFrFSmoothingPointSet>();
  for (int j = 1; j <= interval->n; ++j) {
    const int index = a + j - 1;
    interval->u.push_back(_Parameters[index - 1] - _Parameters[a - 1]);
    QelMathVector first, second;
    // Asked with the global index and the global parameter; only the copy in u is shifted to start
    // at 0.
    ComputeDefaultDerivatives(index, _Parameters[index - 1], first, second);
    interval->first.push_back(first);
    interval->second.push_back(second);
    interval->points->AddPoint(Point(index));
    interval->kinds.push_back(_Continuity[index - 1]);
  }
  // Taken after the loop, since push_back may move the storage of kinds. The engine receives the
  // addresses of these two fields, so the Interval must stay where it is while its fitter is in
  // use.
  interval->pointsAddress = interval->points.get();
  interval->kindsAddress = interval->kinds.data();
  for (const int c : _ListOfConstraints) {
    if (c >= a && c <= b) interval->constraints.Append(c - a + 1);
  }
  return interval;
}

// Computes how many points the interval should have before the fit. The caller densifies only when
// the answer exceeds interval.n, so answering n means that the points stay as they are.
int QelFrFSmoothingOperCx2::DensificationTarget(const Interval& interval, int intervals,
                                                double length) const {
  const int n = interval.n;
  const int m = _MaxArcs;
  const bool f = _MaxArcsImposed, cut = _CuttingUntilReachTolerance, reverse = _ReverseMode;
  // With more arcs allowed than points, the target becomes ten for each started group of five
  // points: n = 7 gives (1 + 1) * 10 = 20. Otherwise the value passed in is kept.
  const auto small = [&](int t) { return m > n ? (1 + static_cast<int>(0.2 * n)) * 10 : t; };
  int target = n;
  if (reverse && !f) {
    target = small(target);
  } else if (reverse && f && !cut) {
    // Ten points per arc and ten more: m = 4 gives 50. This may be less than n, in which case the
    // additions below decide whether anything is densified.
    target = (m + 1) * 10;
  } else if (!reverse && f) {
    if (!cut && m == 1) target = 20;
    target = small(target);
  }
  QelRawCollint imposed = _ListOfImposedCutting;
  // The gaps below are taken between neighbours, so the indices must be in increasing order.
  std::sort(imposed.begin(), imposed.end());
  int extra = 0;
  for (int k = 2; k <= imposed.Size(); ++k) {
    // Counts the points from one cutting to the next, both included, and tops the count up to 10.
    // Cuttings at 10 and 14 give a gap of 5 and add 5; a gap of 10 adds nothing.
    const int gap = imposed[k] - imposed[k - 1] + 1;
    if (gap <= 10) extra += 10 - gap;
  }
  if (extra > 0) target += extra;
  const double range = interval.u[n - 1] - interval.u[0];
  if (f && cut && m > 1 && n > 1) {
    // The mean spacing of the parameters, so that evenly spaced points add nothing and only wider
    // gaps are filled.
    double step = range / (n - 1);
    if (_LevelOfCuttingWithMaxArcs > 1 && intervals > 1) {
      // The interval's share of the arcs by its part of the whole range, at least 1. A range of 2
      // in a length of 10 with m = 10 gives 2 arcs, hence a step of 2 / 10 / 2 = 0.1.
      const int arcs = std::clamp(static_cast<int>(std::lround(range / length * m)), 1, m);
      step = range / 10 / arcs;
    }
    int added = 0;
    for (int j = 1; j < n; ++j) {
      // Counts the whole steps that fit in the gap, less the one already there. With a step of
      // 0.1, a gap of 0.35 holds 3 steps and adds 2 points; a gap shorter than two steps adds
      // none.
      added += std::max(1, static_cast<int>((interval.u[j] - interval.u[j - 1]) / step)) - 1;
    }
    if (added > 0) target += added;
  }
  // A single arc overrides the sums above: the answer is n and the caller leaves the points alone.
  if (m == 1) target = n;
  return target;
}

// Reads the deviations of the whole scan, so the intervals must have written theirs first. It
// divides by _NbPoints, which RunOperator has checked to be at least 2.
void QelFrFSmoothingOperCx2::Statistics() {
  _MaxDeviation = 0;
  _MeanDeviation = 0;
  _IndexOfMaxDeviation = 1;
  double sum = 0;
  for (int i = 1; i <= _NbPoints; ++i) {
    sum += _Deviations[i - 1];
    // With >= the last of equal maxima is kept: deviations 0.1, 0.3, 0.3 give index 3, counted
    // from 1.
    if (_Deviations[i - 1] >= _MaxDeviation) {
      _MaxDeviation = _Deviations[i - 1];
      _IndexOfMaxDeviation = i;
    }
  }
  _MeanDeviation = sum / _NbPoints;
}

/// Clears the former results, cuts the scan and makes room for one result per interval. Answers
/// the number of intervals, or 0 after a report when the cutting left none.
int QelFrFSmoothingOperCx2::RunStartIntervals() {
  // Must come before the new count is stored, because it frees the former array by the former
  // _NbResultCurves.
  RunClearPrevious();
  RunPrepareCutting();
  // Neighbouring intervals share their cutting point: the list 1, 8, 20 gives two intervals, 1 to
  // 8 and 8 to 20.
  const int intervals = _ListOfGeomCutting.Size() - 1;
  if (intervals < 1) {
    QelVyrOutput::GetOut() << " Attention : _ListOfGeomCutting.Size() = 0 " << '\n';
    QelVyrnull();
    return 0;
  }
  _NbResultCurves = intervals;
  // The parentheses set the entries to null, which RunClearPrevious and MakeResultCurves rely on
  // when they test an entry before removing its curve.
  _ResultCurves = new QelCurve*[intervals]();
  _OwnsResult = 1;
  _MultiForms.resize(intervals);
  _ListOfParamCutting.assign(intervals, QelRawCollint());
  return intervals;
}

/// The data of a run shared by its intervals: the primitives found, their ends and middles.
struct QelFrFSmoothingOperCx2::IntervalRun {
  int intervals = 0;
  int slideFlag = 0;
  // Becomes 1 when an interval ends without a curve, while the other intervals are still treated.
  int status = 0;
  double length = 0;  // of the whole scan, in parameter
  // One entry per interval: 0 for a fitted interval, a positive value for a primitive, which
  // MakeResultCurves hands to CreateLineOrCircle.
  std::vector<int> kinds{};
  // Working curves of the primitives, null for the other intervals. MakeResultCurves removes them
  // from the factory once the results are made.
  std::vector<QelCurve*> auxiliary{};
  std::vector<QelMathPoint> starts{}, ends{}, middles{};
};

// Treats an interval in one of three ways: two points are joined, a primitive is kept when one is
// found, and the rest is fitted. The returned status says whether some interval lacks a curve,
// except when error is set, where it is the status of the fit.
int QelFrFSmoothingOperCx2::RunWithVersionning(std::unique_ptr<QelError>& error) {
  error.reset();
  if (_Status != 0) return _Status;
  if (!_Factory) return 0;
  IntervalRun run;
  run.slideFlag = _SlideIterations > 0;
  run.intervals = RunStartIntervals();
  if (run.intervals < 1) return 0;
  run.kinds.assign(run.intervals, 0);
  run.auxiliary.assign(run.intervals, nullptr);
  run.starts.resize(run.intervals);
  run.ends.resize(run.intervals);
  run.middles.resize(run.intervals);
  run.length = _Parameters[_LastIndex - 1] - _Parameters[_FirstIndex - 1];

  for (int k = 1; k <= run.intervals; ++k) {
    const int a = _ListOfGeomCutting[k];
    const int b = _ListOfGeomCutting[k + 1];
    if (b - a + 1 == 2) {
      RunTwoPointInterval(run, k);
      continue;
    }
    if (_FindPrimitives) {
      RunFindPrimitives(b - a + 1, a, run.starts[k - 1], run.middles[k - 1], run.ends[k - 1],
                        run.kinds[k - 1], run.auxiliary[k - 1], _MultiForms[k - 1]);
      // A primitive replaces the fit: its deviations are measured against the auxiliary curve, and
      // the interval's two ends are its only cutting parameters. When none is found, control falls
      // through to the fit.
      if (run.kinds[k - 1] > 0) {
        MeasurePrimitive(a, b, run.auxiliary[k - 1]);
        _ListOfParamCutting[k - 1].Append(a);
        _ListOfParamCutting[k - 1].Append(b);
        continue;
      }
    }
    const int fitStatus = RunFittedInterval(run, k, error);
    // Leaves before the statistics and the result curves, since RunOperator throws this error.
    if (error) return fitStatus;
  }
  Statistics();
  MakeResultCurves(run);
  // The merging is tried only on a scan that closes on itself within the resolution and has at
  // least three intervals.
  const double closure = (_Points.front() - _Points.back()).Norm();
  const double r = _XScaleLevel ? Resolution() : Resolution() * _ToleranceObject->GetScale();
  if (r > closure && run.intervals > 2) {
    MergeTwoQelLines();
    MergeTwoQelCircles();
  }
  return run.status;
}

// An interval of two points: their segment, or a line among the primitives.
void QelFrFSmoothingOperCx2::RunTwoPointInterval(IntervalRun& run, int k) {
  const int a = _ListOfGeomCutting[k];
  const int b = _ListOfGeomCutting[k + 1];
  std::unique_ptr<QelFrFNurbsMultiForm>& multiform = _MultiForms[k - 1];
  std::unique_ptr<Interval> interval = PrepareInterval(a, b);
  unsigned char notLinear = 0;
  // The first two arguments are local indices, the next two the global ones. The segment goes into
  // multiform, and notLinear tells whether it may also count as a line.
  Run2Points(1, 2, a, b, interval->points.get(), interval->u.data(), interval->first.data(),
             interval->second.data(), multiform, notLinear);
  if (_FindPrimitives && !notLinear) {
    QelVyrOutput::GetOut() << "On rentre dans canonique : deux points" << '\n';
    run.kinds[k - 1] = 1;
    run.starts[k - 1] = Point(a);
    run.ends[k - 1] = Point(b);
    run.auxiliary[k - 1] = _Factory->CreateLine(run.starts[k - 1], run.ends[k - 1]);
    CreateLineOrCircle(1, multiform.get(), run.auxiliary[k - 1], run.starts[k - 1], run.ends[k - 1],
                       QelMathPoint(), _ResultCurves[k - 1]);
  }
  // Tested on the multiform, not on the line: a line made above does not prevent status 1.
  if (!multiform) run.status = 1;
  _ListOfParamCutting[k - 1].Append(a);
  _ListOfParamCutting[k - 1].Append(b);
}

// An interval fitted by the one-Bezier engine, densified when asked. The status of the fit,
// which the caller answers when `error` is set.
int QelFrFSmoothingOperCx2::RunFittedInterval(IntervalRun& run, int k,
                                              std::unique_ptr<QelError>& error) {
  const int a = _ListOfGeomCutting[k];
  const int b = _ListOfGeomCutting[k + 1];
  std::unique_ptr<QelFrFNurbsMultiForm>& multiform = _MultiForms[k - 1];
  std::unique_ptr<Interval> interval = PrepareInterval(a, b);
  // Kept from before the densification, which may change u; ConfigureIntervalFitter uses its range
  // to share out the arcs.
  const std::vector<double> initialU = interval->u;
  if (_LevelOfCuttingWithMaxArcs >= 3 && ((_FixedDegree && _Degree <= 2) || _MaxDegree <= 2)) {
    // Written to the member, so it also holds for the intervals that follow. It precedes
    // DensificationTarget, which then answers n and adds no points.
    _MaxArcs = 1;
    if (QelGetEnv("Activate_FrFPrint")) {
      QelVyrOutput::GetOut() << "   Pas de B-Splines : il faut au minimum un degre 3 " << '\n';
    }
  }
  int target = DensificationTarget(*interval, run.intervals, run.length);
  if (target > interval->n && ModifyPoints(*interval, target)) {
    interval->densified = 1;
    QelRawCollint moved;
    for (const int c : interval->constraints) {
      // Constraints are local indices and must follow their points: if point 3 now stands at
      // position 7, constraint 3 becomes 7. Indices without a position are left out.
      if (c >= 1 && c <= interval->positions.Size()) moved.Append(interval->positions[c]);
    }
    interval->constraints = moved;
  }
  // Created after the densification, because it is given the final number of points with their
  // kinds and parameters.
  interval->fitter.reset(QelFrFCreateLissByOneBezier(
      _Factory, _Configuration, 1, 0, &interval->pointsAddress, 1, interval->n,
      &interval->kindsAddress, interval->u.data(), _Degree, _TolSmoothing, _SlideIterations, 1));
  if (!interval->fitter) {
    // No curve for this interval: its points report no deviation, and the run returns 1.
    std::fill(_Deviations.begin() + (a - 1), _Deviations.begin() + b, 0.0);
    run.status = 1;
    // The caller reads this value only when error is set; the missing curve is reported through
    // run.status.
    return 0;
  }
  int knotCount = 0;
  ConfigureIntervalFitter(*interval, initialU, run.length, knotCount);
  // The constraints may change the end kinds, which the end curvatures read as they were.
  const int kindFirst = interval->kinds.front();
  const int kindLast = interval->kinds.back();
  int reduceCount = 0;
  RunImposeConstraints(1, interval->n, a, b, interval->kinds.data(), interval->first.data(),
                       interval->second.data(), interval->densified, interval->origins,
                       interval->fitter.get(), reduceCount);
  const int fitStatus = RunAndRattrapInterpol(1, *interval, knotCount, run.slideFlag, error);
  if (error) return fitStatus;
  multiform = std::move(interval->result);
  if (interval->interpolated) RunReduceMultiForm(reduceCount, multiform, interval->reduced);
  interval->kinds.front() = kindFirst;
  interval->kinds.back() = kindLast;
  // An end of kind 2 has the curve adjusted there. This comes before the read-back, which may
  // measure the points against the final curve.
  if (kindFirst == 2 || kindLast == 2) ModifyCurrentCurve(multiform, a, b, kindFirst, kindLast);
  ReadBackInterval(*interval, multiform.get());
  if (!multiform) run.status = 1;  // the interval has no curve: the run goes on
  RunComputeListOfParamCutting(multiform.get(), a, b, _ListOfParamCutting[k - 1]);
  return 0;
}

// The degree, slide iterations, tolerance and parameters that both runs give an interval's engine.
void QelFrFSmoothingOperCx2::SetFitterDegreeAndTolerance(QelFrFLissByOneBezier& fitter,
                                                         double* parameters) const {
  if (_FixedDegree) {
    fitter.SetDegree(_Degree);
  } else {
    // Without a fixed degree, the engine gets an upper limit instead of an exact degree.
    fitter.SetMaxDegree(_MaxDegree);
  }
  fitter.SetSlideIterations(_SlideIterations);
  fitter.SetTolerance(_TolSmoothing, _ConvergenceTest);
  fitter.SetParameters(parameters);
}

// The options of the run on the interval's engine, and its knots.
void QelFrFSmoothingOperCx2::ConfigureIntervalFitter(Interval& interval,
                                                     const std::vector<double>& initialU,
                                                     double length, int& knotCount) {
  QelFrFLissByOneBezier& fitter = *interval.fitter;
  QelMathVector* firstArray = interval.first.data();
  QelMathVector* secondArray = interval.second.data();
  fitter.SetTangents(&firstArray);
  fitter.SetCurvatures(&secondArray);
  if (interval.densified) fitter.SetActivePoints(interval.positions);
  if (_ReverseMode) fitter.SetReverseMode(1);
  if (_ImposingInternalConstraintsLevel) fitter.SetImposedConstraintIndices(interval.constraints);
  const int degree = _FixedDegree ? _Degree : _MaxDegree;
  SetFitterDegreeAndTolerance(fitter, interval.u.data());
  // Brings the continuity into the range the degree allows. A continuity of 1 becomes 4 for degree
  // 6 and 2 for degree 3; the next test lowers 4 to 2 for degree 3. The member itself changes, so
  // later intervals start from the adjusted value.
  if (_InternalContinuity < 2) {
    _InternalContinuity = std::min(4, degree - 1);
    QelVyrOutput::GetOut() << " internal continuity was wrong: adjusted to the degree " << '\n';
  }
  if (_InternalContinuity > degree - 1) {
    _InternalContinuity = degree - 1;
    QelVyrOutput::GetOut() << " internal continuity was wrong: adjusted to the degree " << '\n';
  }
  if (_MaxArcsImposed) {
    int arcs = _MaxArcs;
    if (_LevelOfCuttingWithMaxArcs > 1) {
      // Gives the interval its part of _MaxArcs: a range of 3 in a length of 12 with 8 arcs gives
      // 2. A very short interval would round to 0, so it is raised to 1. At level 1 the interval
      // keeps the full number.
      const double range = initialU.back() - initialU.front();
      arcs = std::clamp(static_cast<int>(std::lround(range / length * _MaxArcs)), 1, _MaxArcs);
    }
    fitter.SetMaxNumberOfArcs(arcs, _InternalContinuity);
  }
  if (_MaximumSymmetry) fitter.SetSymmetricCutting();
  fitter.SetCuttingUntilReachTolerance(_CuttingUntilReachTolerance);
  std::sort(_ListOfImposedCutting.begin(), _ListOfImposedCutting.end());
  CallImposedCuttingPoints(&fitter, interval.a, interval.b, interval.positions, interval.n,
                           interval.u.data(), interval.densified, knotCount, interval.knots,
                           interval.multiplicities);
}

// The deviations and the slid parameters of the interval's points, copied back; after a
// catch-up interpolation, each point's distance to its curve.
void QelFrFSmoothingOperCx2::ReadBackInterval(Interval& interval,
                                              const QelFrFNurbsMultiForm* multiform) {
  const int a = interval.a;
  const int b = interval.b;
  // Counted from a and b, so that it stays the number of scanned points even when the interval was
  // densified.
  const int initial = b - a + 1;
  const bool fitted = interval.valid && interval.fitter;
  const bool mapped = interval.densified && interval.positions.Size() == initial;
  // Leads from a scanned point to its place among the densified points, or to itself when there is
  // no full set of positions.
  const auto local = [&](int j) { return mapped ? interval.positions[j] : j; };
  for (int j = 1; j <= initial; ++j) {
    _Deviations[a + j - 2] = fitted ? interval.fitter->GetDeviation(local(j)) : 0.0;
  }
  std::vector<double> p = interval.u;
  if (fitted) {
    double* slid = new double[p.size()];
    interval.fitter->GetParameters(slid);
    if (slid) std::copy(slid, slid + p.size(), p.begin());
    delete[] slid;
  }
  std::vector<double> q(initial);
  // Picks the scanned points' parameters out of the densified ones; added points have no place in
  // _Parameters.
  for (int j = 1; j <= initial; ++j) q[j - 1] = p[local(j) - 1];
  // The interval keeps its global parameter range.
  const double pa = _Parameters[a - 1];
  const double pb = _Parameters[b - 1];
  // Maps the slid parameters back linearly. For a range from 10 to 14 and q from 0 to 2, sigma is
  // 2 and tau is 10, so 0.5 becomes 11. The ends keep their values, so neighbouring intervals
  // still agree on their shared point.
  const double sigma = (pb - pa) / (q.back() - q.front());
  const double tau = pa - sigma * q.front();
  for (int j = 1; j <= initial; ++j) _Parameters[a + j - 2] = sigma * q[j - 1] + tau;
  if (!interval.interpolated) return;
  // The catch-up's curve: each point's distance to it.
  std::unique_ptr<QelDistanceMinPtMultiForm> distance;
  // Replaces the deviations written above. Without a multiform the loop does not start and those
  // values stand.
  for (int j = 1; j <= initial && multiform; ++j) {
    if (!distance) {
      distance.reset(QelCreateDistanceMin(_Factory, _Configuration, Point(a + j - 1), multiform,
                                          QelSkillAdvanced));
    }
    distance->SetPoint(Point(a + j - 1));
    distance->Run();
    _Deviations[a + j - 2] = distance->GetDistance();
  }
}

// The result curves of the intervals: NURBS, or the lines and circles found.
void QelFrFSmoothingOperCx2::MakeResultCurves(IntervalRun& run) {
  for (int k = 1; k <= run.intervals; ++k) {
    const std::unique_ptr<QelFrFNurbsMultiForm>& multiform = _MultiForms[k - 1];
    if (!multiform) continue;
    // A two-point line may already stand here from RunTwoPointInterval. It is removed before the
    // curve is made again, or it would stay in the factory with no pointer to it.
    if (_ResultCurves[k - 1]) _Factory->Remove(_ResultCurves[k - 1]);
    _ResultCurves[k - 1] = nullptr;
    if (run.kinds[k - 1] == 0) {
      _ResultCurves[k - 1] = multiform->ConvertToNurbsCurve(_Factory);
    } else {
      CreateLineOrCircle(run.kinds[k - 1], multiform.get(), run.auxiliary[k - 1], run.starts[k - 1],
                         run.ends[k - 1], run.middles[k - 1], _ResultCurves[k - 1]);
    }
  }
  // Waits until the loop is over, since CreateLineOrCircle reads these curves.
  for (QelCurve* curve : run.auxiliary) {
    if (curve) _Factory->Remove(curve);
  }
}

// The run for levels below 1: no search for primitives, no densification and no merging of a
// closed scan. It repeats the span test of RunOperator, so that test also holds when it is entered
// another way.
int QelFrFSmoothingOperCx2::RunOld(std::unique_ptr<QelError>& error) {
  error.reset();
  const int slideFlag = _SlideIterations > 0;
  if (!_Factory) return 1;
  const double span = std::fabs(_Parameters[_NbPoints - 1] - _Parameters[0]);
  if (std::min(_TolSmoothing, Resolution()) > span) _Status = 2;
  if (_Status != 0) {
    QelVyrOutput::GetOut() << " Throw -------> ComputeDefaultParameters " << span << "   "
                           << _TolSmoothing << '\n';
    return _Status;
  }
  const int intervals = RunStartIntervals();
  if (intervals < 1) return 0;
  int status = 0;
  for (int k = 1; k <= intervals; ++k) {
    const int fitStatus = RunOldInterval(k, slideFlag, status, error);
    if (error) return fitStatus;
  }
  Statistics();
  for (int k = 1; k <= intervals; ++k) {
    if (_MultiForms[k - 1])
      _ResultCurves[k - 1] = _MultiForms[k - 1]->ConvertToNurbsCurve(_Factory);
  }
  return status;
}

// One interval of the former run: two points joined, or the points fitted without densification.
// `status` becomes 1 when the interval has no curve; the fit's status is returned with its error.
int QelFrFSmoothingOperCx2::RunOldInterval(int k, int slideFlag, int& status,
                                           std::unique_ptr<QelError>& error) {
  const int a = _ListOfGeomCutting[k];
  const int b = _ListOfGeomCutting[k + 1];
  const int n = b - a + 1;
  std::unique_ptr<QelFrFNurbsMultiForm>& multiform = _MultiForms[k - 1];
  std::unique_ptr<Interval> interval = PrepareInterval(a, b);
  if (n == 2) {
    unsigned char notLinear = 0;
    Run2Points(1, 2, a, b, interval->points.get(), interval->u.data(), interval->first.data(),
               interval->second.data(), multiform, notLinear);
    if (!multiform) status = 1;
    _ListOfParamCutting[k - 1].Append(a);
    _ListOfParamCutting[k - 1].Append(b);
    return 0;
  }
  interval->fitter.reset(QelFrFCreateLissByOneBezier(
      _Factory, _Configuration, 1, 0, &interval->pointsAddress, 1, n, &interval->kindsAddress,
      interval->u.data(), _Degree, _TolSmoothing, _SlideIterations, 1));
  if (!interval->fitter) {
    // No curve for this interval: its points report no deviation, and the run returns 1.
    std::fill(_Deviations.begin() + (a - 1), _Deviations.begin() + b, 0.0);
    status = 1;
    return 0;
  }
  int knotCount = 0;
  ConfigureOldFitter(*interval, knotCount);
  int reduceCount = 0;
  RunImposeConstraints(0, n, a, b, interval->kinds.data(), interval->first.data(),
                       interval->second.data(), 0, interval->origins, interval->fitter.get(),
                       reduceCount);
  interval->fitter->SetCuttingUntilReachTolerance(_CuttingUntilReachTolerance);
  const int fitStatus = RunAndRattrapInterpol(0, *interval, knotCount, slideFlag, error);
  if (error) return fitStatus;
  multiform = std::move(interval->result);
  // Read after the constraints and the fit, so the end kinds are those in place at this point;
  // RunFittedInterval saves them beforehand.
  const int kindFirst = interval->kinds.front();
  const int kindLast = interval->kinds.back();
  if (kindFirst == 2 || kindLast == 2) ModifyCurrentCurve(multiform, a, b, kindFirst, kindLast);
  ReadBackOldInterval(*interval);
  if (!multiform) status = 1;
  RunComputeListOfParamCutting(multiform.get(), a, b, _ListOfParamCutting[k - 1]);
  return 0;
}

// The options of the former run on the interval's engine, and its knots: the imposed cutting
// points inside the interval, or a number of knots.
void QelFrFSmoothingOperCx2::ConfigureOldFitter(Interval& interval, int& knotCount) {
  // Chooses the knots in one of three ways: a plain number of knots when no cutting is asked for,
  // the imposed cuttings that fall inside the interval, or a filtered number of knots under
  // curvature analysis alone.
  const int a = interval.a;
  const int b = interval.b;
  const int n = interval.n;
  QelFrFLissByOneBezier& fitter = *interval.fitter;
  QelMathVector* firstArray = interval.first.data();
  QelMathVector* secondArray = interval.second.data();
  fitter.SetTangents(&firstArray);
  fitter.SetCurvatures(&secondArray);
  SetFitterDegreeAndTolerance(fitter, interval.u.data());
  fitter.SetMaxNumberOfArcs(_MaxArcs, _InternalContinuity);
  std::sort(_ListOfImposedCutting.begin(), _ListOfImposedCutting.end());
  if (!_ImposedCutting && !_CuttingByCurvatureAnalysis) {
    fitter.SetNumberOfKnots(_CuttingOption, _MaxArcs + 1);
    return;
  }
  if (_CuttingByCurvatureAnalysis) fitter.SetKnotFilter(1);
  QelRawCollint local;
  for (const int c : _ListOfImposedCutting) {
    // Keeps the cuttings strictly inside the interval, once each and as local indices. For a = 10
    // and b = 20, the list 10, 14, 14, 20 leaves only 5. The sort above puts them in increasing
    // order.
    if (c > a && c < b && !local.Locate(c - a + 1)) local.Append(c - a + 1);
  }
  if (!local.IsEmpty()) {
    ComputeKnotsAndMultiplicities(local, n, interval.u.data(), knotCount, interval.knots,
                                  interval.multiplicities);
    if (knotCount > 2) {
      if (_FixedDegree) {
        fitter.SetDegree(_Degree);
      } else {
        fitter.SetMaxDegree(_MaxDegree);
      }
      fitter.SetKnots(knotCount, interval.knots.data(), interval.multiplicities.data());
    }
  } else if (!_ImposedCutting) {
    fitter.SetKnotFilter(0);
    fitter.SetNumberOfKnots(_CuttingOption, _MaxArcs);
  }
}

// The deviations and the slid parameters of the interval's points, copied back by the former
// run, the interval keeping its global parameter range.
void QelFrFSmoothingOperCx2::ReadBackOldInterval(const Interval& interval) {
  const int a = interval.a;
  const int b = interval.b;
  const int n = interval.n;
  const bool fitted = static_cast<bool>(interval.fitter);
  for (int j = 1; j <= n; ++j) {
    _Deviations[a + j - 2] = fitted ? interval.fitter->GetDeviation(j) : 0.0;
  }
  std::vector<double> p = interval.u;
  if (fitted) {
    double* slid = new double[p.size()];
    interval.fitter->GetParameters(slid);
    if (slid) std::copy(slid, slid + p.size(), p.begin());
    delete[] slid;
  }
  // Both ends are read before the loop overwrites them. The linear map then sends the first and
  // last slid parameters back to these values.
  const double pa = _Parameters[a - 1];
  const double pb = _Parameters[b - 1];
  const double sigma = (pb - pa) / (p.back() - p.front());
  const double tau = pa - sigma * p.front();
  for (int j = 1; j <= n; ++j) _Parameters[a + j - 2] = sigma * p[j - 1] + tau;
}

}  // namespace galvorn
