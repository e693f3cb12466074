/*
 * Drives one run of the march from the caller's sets to the caller's sets. Input, imposed and
 * extra parameters are merged into one sorted list, the samples go into a store laid over those
 * same sets, and the imposed parameters become the first boundaries. While marching, the sets hold
 * interior samples in slot order; they become output only after `KeepBoundaries` drops the
 * interior and `OrderByPosition` sorts the rest, in that order. The setters fix the limits
 * beforehand, and several branches depend on the configuration's level. A repeat with shorter
 * least steps works on the same sets but keeps copies to fall back on.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

#include "galvorn/core/overrides.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/stream/progress_bar.h"
#include "sample_store.h"
#include "stored_data_interpolation.h"

namespace galvorn {

namespace {

constexpr double kOneDegree = 1.0;

// The section points carry the rounding of their coordinates, magnified by the solves that place
// them: below some thousand roundings of the largest coordinate no quintic can be told from them,
// every segment fails its check and the march spends its whole budget of segments before giving
// up. Within the model size of its factory a sweep never comes near; a model that lies far
// beyond it, in a factory of a much smaller scale, does.
constexpr double kLeastToleranceInRoundings = 1000.0;

/// The largest Cartesian coordinate, in size, of the position blocks of the points; homogeneous
/// blocks are divided by their weight, and skipped when it is not positive.
double ReachOf(const QelMarchingSegmentChecker& checker, const QelMathSetOfPointsND& points) {
  const int size = checker.GetBlockSize();
  // Stays 0 when there is no position block to measure, and the least tolerance computed from it
  // in `Run` is then 0 as well. A NaN coordinate leaves it unchanged, because `std::max` keeps its
  // first argument when the comparison fails.
  double reach = 0.0;
  for (int i = 0; i < points.GetNumberOfPoints(); ++i) {
    const double* point = points.GetPoint(i);
    for (int b = 0; b < checker.GetNbBlocks(); ++b) {
      if (checker.GetBlockType(b) != 1) continue;
      const double* block = point + b * size;
      const double weight = size == 4 ? block[3] : 1.0;
      // Written as a negated comparison so that a NaN weight is skipped along with zero and
      // negative ones. A block (2, 4, 6) of weight 2 counts as (1, 2, 3) and gives a reach of 3.
      if (!(weight > 0.0)) continue;
      for (int c = 0; c < 3; ++c) reach = std::max(reach, std::abs(block[c] / weight));
    }
  }
  return reach;
}

// The limit before `SetMaxNbSegments` is called: the current record's number when there is a
// record and it is not 0, otherwise 2000.
int DefaultMaxSegments() {
  const QelFrFOpeZAP* record = GetCurrentFrFOpeZAP();
  return record && record->interpolationNumber != 0 ? record->interpolationNumber : 2000;
}

}  // namespace

// Both least steps start at the tolerance's resolution. `range` is stored as a pointer and read
// again at each call of `SetMinLength` and `SetMinParamStep`, so its two values must still exist
// then.
QelMathExplicitInterpolStoredData::QelMathExplicitInterpolStoredData(
    QelGeoFactory* model, QelSoftwareConfiguration* configuration, int n,
    const QelMathVectorialFunctionX* function, const double* range, const QelTolerance& tolerance,
    double squaredTolerance)
    : QelMathExplicitInterpol(configuration, n, function, squaredTolerance, tolerance),
      _Model(model),
      _Function(function),
      _Checker(model, tolerance, n, function, squaredTolerance, kOneDegree),
      _MinLength(tolerance.GetResolution()),
      _MinParamStep(tolerance.GetResolution()),
      _Resolution(tolerance.GetResolution()),
      _MaxSegments(DefaultMaxSegments()),
      _Range(range),
      _LengthFloor(10.0 * tolerance.GetResolution()),
      _Work(16 * std::max(n, 1), 0.0),
      _Epsilon(tolerance.GetZeroLength()),
      _SquaredEpsilon(tolerance.GetZeroRatio()),
      _DiscontinuityOffset(tolerance.GetNoiseLength()) {}

QelMathExplicitInterpolStoredData::~QelMathExplicitInterpolStoredData() {
  if (_ProgressBar) _ProgressBar->Release();
}

void QelMathExplicitInterpolStoredData::SetSoftwareConfiguration(
    QelSoftwareConfiguration* configuration) {
  _Configuration.SetSoftwareConfiguration(configuration);
  // The level is 0 until this is called, and `SetMinLength` picks its rule by it. Set the
  // configuration before the least length, or the older rule applies.
  _Level = configuration ? GetVyrLevel(configuration, "cette string ne sert pas") : 0;
  _Checker.SetSoftwareConfiguration(configuration);
}

void QelMathExplicitInterpolStoredData::SetProgressBar(QelVyrProgressBar* bar) {
  if (bar == _ProgressBar) return;
  // Releasing before taking the new reference relies on the early return above: with the same bar,
  // this could drop its last reference just before it is used again. The destructor gives back the
  // reference taken here.
  if (_ProgressBar) _ProgressBar->Release();
  _ProgressBar = bar;
  if (_ProgressBar) _ProgressBar->AddRef();
}

void QelMathExplicitInterpolStoredData::SetMinLength(double length) {
  // This branch replaces the former value, so a later call can lower it, but not below a
  // ten-thousandth of the range: for a range from 0 to 5, a request of 0.0001 becomes 0.0005. In
  // the other branch the value can only grow from call to call.
  if (_Level >= QelVyrVersionLevel_Sweep_Well_Balanced_Samples && _Range) {
    _MinLength = std::max(length, (_Range[1] - _Range[0]) / 10000.0);
  } else {
    _MinLength = std::max(length, _MinLength);
  }
}

void QelMathExplicitInterpolStoredData::SetMinParamStep(double step) {
  // Without a range the request is ignored and the step keeps its present value.
  if (_Range) _MinParamStep = std::max(step, (_Range[1] - _Range[0]) / 10000.0);
}

void QelMathExplicitInterpolStoredData::RunAgainWithShorterLeastSteps(
    double factor, const QelMathSetOfPointsND& parameters,
    QelMathSetOfPointsND& interpolationParameters, QelMathSetOfPointsND& points,
    QelMathSetOfPointsND& firstDerivatives, QelMathSetOfPointsND& secondDerivatives,
    QelMathSetOfPointsND* functionParameters) {
  if (!_LeastStepPastTolerance || !functionParameters) return;
  // Copies are needed because `Run` empties the caller's points before anything in it can fail on
  // the tolerance or in the march, and the other sets soon after.
  const QelMathSetOfPointsND interpolation = interpolationParameters, values = points,
                             first = firstDerivatives, second = secondDerivatives,
                             positions = *functionParameters;
  const double minLength = _MinLength, minParamStep = _MinParamStep, lengthFloor = _LengthFloor;
  const int diagnostic = _Diagnostic;
  const QelRawCollint segments = _DiscontinuitySegments, kinds = _DiscontinuityKinds;
  // Runs on every way out, including the rethrown interrupt. The length floor is restored too,
  // because `Run` recomputes it from the shortened least length.
  const QelScopeExit giveBack([&] {
    _MinLength = minLength;
    _MinParamStep = minParamStep;
    _LengthFloor = lengthFloor;
  });
  // The division bypasses the setters and their lower bound. With a factor of 10, a least length
  // of 0.01 becomes 0.001, and `Run` then takes a length floor of 0.01 instead of 0.1. Only a
  // factor above 1 shortens the steps.
  _MinLength /= factor;
  _MinParamStep /= factor;
  // Cleared so that a flag left by an earlier run cannot make the handler below rethrow an
  // ordinary failure.
  _Interrupted = false;
  // The warning that the least step was reached tells of the run answered: the second, unless it
  // fails and the first is kept.
  if (_Level >= QelVyrVersionLevel_Sweep_LeastStepDiagnosticOfLastRun) _Diagnostic = 0;
  try {
    Run(parameters, interpolationParameters, points, firstDerivatives, secondDerivatives,
        functionParameters);
  } catch (const QelError&) {
    // An interrupt ends the operation, whichever run it came in.
    if (_Interrupted) throw;
    interpolationParameters = interpolation;
    points = values;
    firstDerivatives = first;
    secondDerivatives = second;
    *functionParameters = positions;
    _Diagnostic = diagnostic;
    // These two flags are rebuilt instead of saved: 4 is the diagnostic `Run` writes when a
    // minimum was accepted, and `_LeastStepPastTolerance` was true on entry, or the method would
    // have returned at once.
    _MinimumAccepted = diagnostic == 4;
    _LeastStepPastTolerance = true;
    _TooManySegments = false;
    _DiscontinuitySegments = segments;
    _DiscontinuityKinds = kinds;
  }
}

void QelMathExplicitInterpolStoredData::SetCheckLevelOption(int option) {
  if (option >= 0 && option <= 2) _CheckLevelOption = option;
}

void QelMathExplicitInterpolStoredData::SetMaxNbSegments(int count) {
  if (count > 0) _MaxSegments = count;
}

void QelMathExplicitInterpolStoredData::SetDiscontinuities(const QelRawColldouble& parameters) {
  _Discontinuities = parameters;
  _Discontinuities.QuickSort();
  // Half-widths and types go with the former list of discontinuities, so they are emptied together
  // with the flag whenever the list changes.
  _ZoneHalfWidths.RemoveAll();
  _DiscontinuityTypes.RemoveAll();
  _PreprocessingDone = false;
}

void QelMathExplicitInterpolStoredData::SetBlockTypes(const int* types, const double* weights) {
  _Checker.SetBlockTypes(types, weights);
}

void QelMathExplicitInterpolStoredData::GetDiscontinuitySegments(QelRawCollint& indices,
                                                                 QelRawCollint& kinds) const {
  // The two lists are parallel. `Run` empties them just before marching, and a failed second run
  // puts back those of the first.
  indices = _DiscontinuitySegments;
  kinds = _DiscontinuityKinds;
}

void QelMathExplicitInterpolStoredData::EvaluatePoint(double t, double* f) const {
  // `f` needs room for `GetDimension()` values, since the caller owns the buffer. The evaluation
  // goes through the checker, which was built on the same function.
  _Checker.Evaluate(t, f, nullptr, nullptr, 0, 1);
}

void QelMathExplicitInterpolStoredData::TraceError(const char* text) const {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << "QelMathExplicitStoredData " << 0 << "\n" << text << "\n";
}

void QelMathExplicitInterpolStoredData::RaiseMarchingError() const {
  throw QelGeoOpInError("GeoOpInSweepMarching_ERR_3027", "QelGeometricOperators");
}

// The merge of the first segmentation.

/// The three lists of the first segmentation while they are merged: the input parameters P with
/// their points, the imposed parameters I and the extra parameters X.
struct QelMathExplicitInterpolStoredData::FirstSegmentation {
  std::vector<double> given;
  // Parallel to `given` by index, as `imposedPoints` is to `imposed`: whatever erases from one
  // must erase from the other. Extra parameters carry no points and are evaluated during the
  // merge.
  std::vector<std::vector<double>> givenPoints;
  std::vector<double> imposed;
  std::vector<std::vector<double>> imposedPoints;
  std::vector<double> extra;
};

namespace {

void SortUnique(std::vector<double>& values) {
  // Only exactly equal values collapse; near neighbours both stay and are dealt with by the
  // distance tests of the later steps.
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

}  // namespace

/// Extra parameters within E of an input parameter are dropped.
void QelMathExplicitInterpolStoredData::DropExtraNearInput(FirstSegmentation& lists) const {
  std::vector<double>& extra = lists.extra;
  // Decides whether the index stays put after an erase, which changes the result. With extra {1,
  // 2, 3} and both 1 and 2 given, rescanning leaves {3}, while the former scan leaves {2, 3}.
  const bool rescan = _Level >= QelVyrVersionLevel_Sweep_SecurityStep1;
  for (std::size_t x = 0; x < extra.size();) {
    const bool close = std::any_of(lists.given.begin(), lists.given.end(),
                                   [&](double p) { return std::abs(p - extra[x]) < _Epsilon; });
    if (!close) {
      ++x;
      continue;
    }
    extra.erase(extra.begin() + x);
    if (!rescan) ++x;  // the former scan skipped the element that followed a removed one
  }
}

/// The imposed parameters start and end at the range [a, b] and keep the minimum length apart.
void QelMathExplicitInterpolStoredData::FitImposedToRange(FirstSegmentation& lists) const {
  const double m = _MinLength;
  std::vector<double>& imposed = lists.imposed;
  double a, b;
  // The range is read from the ends of the list, so the input parameters must come in rising
  // order. The imposed ends serve only when fewer than two parameters are given; with neither, the
  // run is refused.
  if (lists.given.size() >= 2) {
    a = lists.given.front();
    b = lists.given.back();
  } else if (imposed.size() >= 2) {
    a = imposed.front();
    b = imposed.back();
  } else {
    QelVyrRaiseNull();
  }
  // For a range from 0 to 10, a least length of 1 and imposed {0.5, 4, 4.6}: 10 is appended, 0.5
  // becomes 0, 4.6 falls back to 4, and removing duplicates leaves {0, 4, 10}. A range of at most
  // twice the least length keeps only its ends.
  if (b - a > 2.0 * m && !imposed.empty()) {
    if (imposed.back() > b - m) {
      imposed.back() = b;
    } else {
      imposed.push_back(b);
    }
    if (a + m > imposed.front()) {
      imposed.front() = a;
    } else {
      imposed.insert(imposed.begin(), a);
    }
    for (std::size_t i = 1; i + 1 < imposed.size(); ++i) {
      // Copying the predecessor makes the next value compare with the last one kept, not with the
      // one dropped. With a least length of 1, in 0, 0.4, 0.8, 1.2 the middle two become 0 and 1.2
      // stays. The copies are exact, so `SortUnique` removes them.
      if (imposed[i] - imposed[i - 1] < m) imposed[i] = imposed[i - 1];
    }
  } else {
    imposed = {a, b};
  }
  SortUnique(imposed);
}

/// Each imposed value takes a given point within E, replaces the given values and drops the
/// extra values within the minimum length, and is evaluated when no point was taken.
void QelMathExplicitInterpolStoredData::TakeImposedPoints(FirstSegmentation& lists) const {
  const int n = GetDimension();
  const double m = _MinLength;
  std::vector<double>& given = lists.given;
  lists.imposedPoints.assign(lists.imposed.size(), {});
  for (std::size_t i = 0; i < lists.imposed.size(); ++i) {
    const double value = lists.imposed[i];
    std::vector<double>& point = lists.imposedPoints[i];
    // Must come before the erasing loop, which discards the given points. It spares an evaluation,
    // notably at the range ends, which usually come from the given list itself.
    for (std::size_t p = 0; p < given.size(); ++p) {
      if (point.empty() && std::abs(given[p] - value) < _Epsilon) point = lists.givenPoints[p];
    }
    for (std::size_t p = 0; p < given.size();) {
      if (std::abs(given[p] - value) < m) {
        given.erase(given.begin() + p);
        lists.givenPoints.erase(lists.givenPoints.begin() + p);
      } else {
        ++p;
      }
    }
    // An empty vector marks that no given point was close enough to reuse.
    if (point.empty()) {
      point.resize(n);
      EvaluatePoint(value, point.data());
    }
    std::erase_if(lists.extra, [&](double x) { return std::abs(x - value) < m; });
  }
}

/// The three lists in one, by rising parameter, with their points in `points`.
void QelMathExplicitInterpolStoredData::MergeLists(const FirstSegmentation& lists,
                                                   QelMathSetOfPointsND& points,
                                                   std::vector<double>& merged) const {
  const std::vector<double>& given = lists.given;
  const std::vector<double>& imposed = lists.imposed;
  const std::vector<double>& extra = lists.extra;
  merged.clear();
  merged.insert(merged.end(), given.begin(), given.end());
  merged.insert(merged.end(), imposed.begin(), imposed.end());
  merged.insert(merged.end(), extra.begin(), extra.end());
  std::sort(merged.begin(), merged.end());
  points.RemoveAll();
  std::vector<double> value(GetDimension());
  for (const double t : merged) {
    // Exact comparison is enough here, because `merged` holds copies of the very values in the
    // three lists. A stored point is preferred, so only values found solely among the extra ones
    // cost an evaluation.
    const auto inGiven = std::find(given.begin(), given.end(), t);
    const auto inImposed = std::find(imposed.begin(), imposed.end(), t);
    const bool inExtra = std::find(extra.begin(), extra.end(), t) != extra.end();
    if (inGiven != given.end() && inImposed != imposed.end() && inExtra) {
      QelVyrOutput::GetOut()
          << " QelMathExplicitInterpolStoredData Erreur de merge des listes de points \n";
      break;
    }
    if (inGiven != given.end()) {
      points.AddPoint(lists.givenPoints[inGiven - given.begin()].data());
    } else if (inImposed != imposed.end()) {
      points.AddPoint(lists.imposedPoints[inImposed - imposed.begin()].data());
    } else {
      EvaluatePoint(t, value.data());
      points.AddPoint(value.data());
    }
  }
  // Changes something only after the break above, where it cuts the parameters back to those that
  // received a point, so that both lists keep equal counts.
  merged.resize(points.GetNumberOfPoints());
}

void QelMathExplicitInterpolStoredData::InitDataForRun(const QelMathSetOfPointsND& parameters,
                                                       QelMathSetOfPointsND& points,
                                                       std::vector<double>& merged,
                                                       std::vector<int>& imposedPositions) {
  const int n = GetDimension();
  FirstSegmentation lists;
  lists.imposed.assign(_Imposed.begin(), _Imposed.end());
  lists.extra.assign(_Extra.begin(), _Extra.end());
  SortUnique(lists.imposed);
  SortUnique(lists.extra);
  // P with its points, which `points` holds on entry.
  for (int i = 0; i < parameters.GetNumberOfPoints(); ++i) {
    lists.given.push_back(parameters.GetPoint(i)[0]);
    lists.givenPoints.emplace_back(points.GetPoint(i), points.GetPoint(i) + n);
  }
  // The order matters: the range is read from the given list while it is still whole, and
  // `TakeImposedPoints` thins that list only once the imposed values are final, the range ends
  // included.
  DropExtraNearInput(lists);
  FitImposedToRange(lists);
  TakeImposedPoints(lists);
  MergeLists(lists, points, merged);
  imposedPositions.clear();
  for (const double t : lists.imposed) {
    const auto found = std::find(merged.begin(), merged.end(), t);
    if (found == merged.end()) {
      QelVyrOutput::GetOut() << "InitDataForRun Erreur de merge des listes de points \n";
      break;
    }
    imposedPositions.push_back(static_cast<int>(found - merged.begin()));
  }
  // Equal imposed values merge into one position.
  imposedPositions.erase(std::unique(imposedPositions.begin(), imposedPositions.end()),
                         imposedPositions.end());
}

// The run.

/// Only the boundaries remain, and the interpolation parameters become the running sums of the
/// segment lengths.
void QelMathExplicitInterpolStoredData::KeepBoundaries(Store& store, Segments& segments,
                                                       QelMathSetOfPointsND& interpolation) const {
  // `Remove` takes the range from its first position up to, but not including, its second, and
  // renumbers the boundaries. Going backwards leaves the earlier ones untouched: for boundaries 0,
  // 3, 5, position 4 goes first, then 1 and 2, which ends with boundaries 0, 1, 2.
  for (int k = segments.Count() - 1; k >= 1; --k) {
    if (!store.Remove(segments.boundary[k - 1] + 1, segments.boundary[k], segments)) {
      QelVyrRaiseNull();
    }
  }
  store.Remove(segments.boundary.back() + 1, store.Size(), segments);
  store.Remove(0, segments.boundary.front(), segments);
  interpolation.RemoveAll();
  double sum = 0.0;
  // The chain starts at 0 whatever the function parameter is, and entry 0 of the lengths is not
  // added. Lengths 2, 0 and 3 give 0, 2, 2, 5: a zero-length segment repeats a value.
  interpolation.AddPoint(0.0);
  for (int k = 1; k < segments.Count(); ++k) {
    sum += segments.length[k];
    interpolation.AddPoint(sum);
  }
}

/// The four sets of the store in position order: slot p holds position p, freed slots go.
void QelMathExplicitInterpolStoredData::OrderByPosition(Store& store) const {
  // With slots {0, 3, 1}, each set becomes its old entries 0, 3, 1 and slot 2 disappears. The
  // store's own map is not renumbered, so the store must not be read through positions afterwards.
  const std::vector<int> slots = store.slotOf;
  QelMathSetOfPointsND* outputs[4] = {&store.params, &store.points, &store.first, &store.second};
  for (QelMathSetOfPointsND* output : outputs) {
    const QelMathSetOfPointsND unordered = *output;
    output->RemoveAll();
    for (const int s : slots) output->AddPoint(unordered.GetPoint(s));
  }
}

void QelMathExplicitInterpolStoredData::RefuseTolerance(double least, double reach) const {
  char detail[160];
  std::snprintf(detail, sizeof detail,
                "tolerance %.3g is below %.3g, a thousand roundings of the coordinates, which "
                "reach %.3g",
                std::sqrt(GetSquaredTolerance()), least, reach);
  throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidInputValue, "tolerance", detail);
}

void QelMathExplicitInterpolStoredData::Run(const QelMathSetOfPointsND& parameters,
                                            QelMathSetOfPointsND& interpolationParameters,
                                            QelMathSetOfPointsND& points,
                                            QelMathSetOfPointsND& firstDerivatives,
                                            QelMathSetOfPointsND& secondDerivatives,
                                            QelMathSetOfPointsND* functionParameters) {
  ForceConfig();
  if (!_Function || !functionParameters) QelVyrRaiseNull();
  const int n = GetDimension();
  // The input points.
  points.RemoveAll();
  std::vector<double> value(n);
  for (int i = 0; i < parameters.GetNumberOfPoints(); ++i) {
    EvaluatePoint(parameters.GetPoint(i)[0], value.data());
    points.AddPoint(value.data());
  }
  const double reach = ReachOf(_Checker, points);
  const double least = kLeastToleranceInRoundings * std::numeric_limits<double>::epsilon() * reach;
  // The squares are compared to avoid a root, and the negated form also refuses a NaN. For a reach
  // of 1e6 the least tolerance is about 2.2e-7, so 1e-7 is refused and 1e-6 passes.
  if (!(GetSquaredTolerance() >= least * least)) RefuseTolerance(least, reach);
  // Recomputed at each run because the least length may have changed since construction, through
  // its setter or through `RunAgainWithShorterLeastSteps`.
  _LengthFloor = 10.0 * _MinLength;
  _MinimumAccepted = false;
  _LeastStepPastTolerance = false;
  bool failed = true;
  // Holds a reference to `failed`, so it sees the value at the time of leaving: an exception
  // leaves it true and the bar is not moved to its end.
  struct ProgressOnSuccess {
    QelVyrProgressBar* bar;
    const bool& failed;
    ~ProgressOnSuccess() {
      if (bar && !failed) bar->SetProgress(100, 100, false);
    }
  } progress{_ProgressBar, failed};

  std::vector<double> merged;
  std::vector<int> imposedPositions;
  InitDataForRun(parameters, points, merged, imposedPositions);
  functionParameters->RemoveAll();
  firstDerivatives.RemoveAll();
  secondDerivatives.RemoveAll();
  interpolationParameters.RemoveAll();
  // Placeholders that give every slot an entry in each set before the store is laid over them. The
  // interpolation parameters are likewise provisional until `KeepBoundaries` writes the running
  // sums.
  const std::vector<double> zero(n, 0.0);
  for (const double t : merged) {
    functionParameters->AddPoint(t);
    interpolationParameters.AddPoint(t);
    firstDerivatives.AddPoint(zero.data());
    secondDerivatives.AddPoint(zero.data());
  }
  PreprocessDiscontinuities(merged.front(), merged.back());

  Store store(*functionParameters, points, firstDerivatives, secondDerivatives);
  const int firstMark = _Level >= QelVyrVersionLevel_Sweep_Interpol_AnalyseInputSegmentation
                            ? Store::kFirstSegmentation
                            : Store::kNoMark;
  // `merged` is sorted, so at this point slot numbers and positions coincide; later insertions
  // separate them.
  for (int s = 0; s < static_cast<int>(merged.size()); ++s) store.Adopt(s, 1, firstMark);
  Segments segments;
  // In mode 0 every merged sample becomes a boundary. Otherwise only the imposed ones do, and the
  // given and extra samples merely enter the store.
  if (_LoopMode == 0) {
    for (int p = 0; p < store.Size(); ++p) segments.InsertBoundary(segments.Count(), p, -1, -1);
  } else {
    for (const int p : imposedPositions) segments.InsertBoundary(segments.Count(), p, -1, -1);
  }
  // Comes after the boundaries are set and receives them, because inserted samples shift the
  // positions that the boundaries refer to.
  InsertZoneSamples(store, segments);
  _DiscontinuitySegments.RemoveAll();
  _DiscontinuityKinds.RemoveAll();
  if (_LoopMode == 0) {
    InterpolatePoints(store, segments);
  } else {
    MarchAll(store, segments, segments.boundary);
  }
  // Has to precede `OrderByPosition`, which keeps every sample that still has a position. The sums
  // written here already follow position order, so that call leaves them alone.
  KeepBoundaries(store, segments, interpolationParameters);
  // Only ever raises the diagnostic; `RunAgainWithShorterLeastSteps` is what puts it back to 0
  // before a second run, from a certain level on.
  if (_MinimumAccepted) _Diagnostic = 4;
  OrderByPosition(store);
  const int count = functionParameters->GetNumberOfPoints();
  // The other sets are matched by index with the function parameters, so unequal counts count as a
  // failure, raised while `failed` is still true.
  if (points.GetNumberOfPoints() != count || firstDerivatives.GetNumberOfPoints() != count ||
      secondDerivatives.GetNumberOfPoints() != count ||
      interpolationParameters.GetNumberOfPoints() != count) {
    QelVyrRaiseNull();
  }
  failed = false;
}

}  // namespace galvorn
