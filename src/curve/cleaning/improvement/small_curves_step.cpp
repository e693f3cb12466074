/*
 * Takes the runs of small curves out of a composite curve, one part at a time, and builds the
 * step's result by concatenating the treated parts. Run picks one of two drivers by level; both go
 * through TreatParts, which sends each part that needs cleaning to TreatCCVPart and then strips
 * its context curves. Inside a part, the curves become entries, and each run of small entries is
 * fitted, dropped or joined depending on the gap it leaves; the surviving entries form the new
 * chain. _History runs alongside, indexed by input position: 0 for unchanged, position + 1 for a
 * changed curve, a negative value for a removed one. Runs are treated in order, since a neighbour
 * rebuilt by one run is the starting point of the next.
 */
#include "curve/cleaning/improvement/small_curves_step.h"

#include <algorithm>

#include "galvorn/curve/cleaning/cleaner/cleaner_v2.h"
#include "galvorn/curve/cleaning/improvement/chain_deletion.h"
#include "galvorn/curve/cleaning/improvement/fixed_data.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/curve_utilities.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace utilities = QelCurvesImprovementUtilities;

namespace {

/// What the walk over the parts answers when a part gave nothing: the step has no result.
constexpr int kNoResult = -1;

}  // namespace

/// A part being treated: its curves, and where they stand in the input.
struct QelCurvesImprovementSmallCurves::Treatment {
  // JoinRun sets this to null when it gives up, and TreatRuns reads that as its failure signal.
  QelFrFCompositeCurve* part = nullptr;
  // Nonzero when entry 0 is a context curve, one that belongs to the surroundings and is stripped
  // again after the treatment.
  int start = 0;
  // Nonzero when the last entry is a context curve; such values are negative, while those of start
  // are positive.
  int end = 0;
  // Input position of the part's first own curve. With offset 4 and a leading context curve, entry
  // 1 is position 4 and entry 0 is position 3; with offset 0 that context curve comes out at -1,
  // so positions need a range check wherever context entries are included.
  int offset = 0;
  int first = 0;  ///< 1 when the part begins with a context curve
  // Includes the context curves at either end.
  int count = 0;
  std::vector<Entry> entries;
  std::vector<QelCurve*> original;  ///< the curves of the part as it was cut

  /// The input position of part index q.
  int Position(int q) const { return q - first + offset; }
};

QelCurvesImprovementSmallCurves::QelCurvesImprovementSmallCurves(QelGeoFactory* factory,
                                                                 QelFrFCompositeCurve* input)
    : QelCurvesImprovementOneStep(factory, input) {
  // Without a factory there is no resolution to read, so the two settings below are not assigned
  // here.
  if (!factory || !input) return;
  // A resolution of 0.001 gives a small length of 0.01. The same value decides which curves are
  // small and, in TreatRuns, whether a gap is wide enough for a fit.
  _SmallLength = 10 * factory->GetResolution(0);
  _SmallCurvesManagement = 2;
}

int QelCurvesImprovementSmallCurves::Run() {
  return _Level >= QelVyrVersionLevel_CleanCurve_SmallOverConstrained ? RunWithDetection()
                                                                      : RunPerPart();
}

// JoinRun calls this only once the neighbours have been taken back, so a join given up before that
// adds no points.
void QelCurvesImprovementSmallCurves::AddCleanerPoints(QelCCVCleanerV2& cleaner) {
  cleaner.GetFirstPointList(_FirstPoints.List());
  cleaner.GetSecondPointList(_SecondPoints.List());
}

// The treatment of one part of m curves from `offset`. In detection, a part whose treatment
// fails stays as it was, its curves unchanged in the history; otherwise the error is raised once
// the part is removed.
QelFrFCompositeCurve* QelCurvesImprovementSmallCurves::TreatOnePart(bool detection,
                                                                    QelFrFCompositeCurve* part,
                                                                    int start, int end, int offset,
                                                                    int m) {
  std::unique_ptr<QelError> error;
  QelFrFCompositeCurve* result = nullptr;
  if (detection) {
    // TreatCCVPart turns an error raised by its runs into `error`, while one raised as it reads
    // the entries arrives through the catch. Both then lead to the same fallback below.
    try {
      result = TreatCCVPart(part, start, end, offset, error);
    } catch (const QelError& raised) {
      error = raised.Clone();
    }
    if (error) {
      QelVyrOutput::GetOut()
          << "WARNING : QelCurvesImprovementSmallCurves::Run ==>  NON Fatal Error\n";
      if (result && result != part) Remove(result);
      result = part;
      // m still counts the context curves, which have no history of their own in this part. With
      // offset 4, m 5 and both ends set, positions 4 to 6 are reset.
      for (int j = offset; j < offset + m - (start != 0) - (end != 0); ++j) _History[j] = 0;
      error.reset();
    }
  } else {
    result = TreatCCVPart(part, start, end, offset, error);
    if (error) {
      Remove(part);
      error->Throw();
    }
  }
  return result;
}

// Returns 0 on success, the 1-based number of a part that could not be obtained, or kNoResult.
// Finished chains are in `parts` whatever the outcome, so on any failure, thrown or returned, the
// caller has to discard them.
int QelCurvesImprovementSmallCurves::TreatParts(bool detection,
                                                std::vector<QelFrFCompositeCurve*>& parts) {
  const int n = _Input->GetNumberOfCurves();
  const int partCount = ComputeCCVParts();
  int offset = 0;
  bool wrapUsed = false;
  for (int k = 1; k <= partCount; ++k) {
    int toClean = 0;
    int start = 0;
    int end = 0;
    QelFrFCompositeCurve* part = GetCCVPart(k, toClean, start, end);
    if (!part) {
      // Part k gave nothing and the earlier ones are in `parts`, so only those after k remain to
      // be released.
      ReleasePartsFrom(k + 1);
      return k;
    }
    int m = part->GetNumberOfCurves();
    // A part with nothing to clean goes through as it is, and all its m curves count towards the
    // offset.
    if (toClean == 0) {
      for (int j = offset; j < offset + m; ++j) _History[j] = 0;
      parts.push_back(part);
      offset += m;
      continue;
    }
    bool headWrap = false;
    bool tailWrap = false;
    // A start beyond n marks a context curve that wraps round the input. The whole walk allows one
    // wrap, shared by heads and tails: with n = 10, a first start of 11 keeps its curve, and a
    // later end of -11 has its curve dropped and its end set to 0.
    if (start > n) {
      if (!wrapUsed) {
        wrapUsed = headWrap = true;
      } else {
        part = DropEndCurve(part, 0);
        start = 0;
        --m;
      }
    }
    if (end < -n) {
      if (!wrapUsed) {
        wrapUsed = tailWrap = true;
      } else {
        part = DropEndCurve(part, part->GetNumberOfCurves() - 1);
        end = 0;
        --m;
      }
    }
    // From here on the sign no longer matters: nonzero means that a context curve is present at
    // that end.
    start = std::max(start, 0);
    end = std::min(end, 0);

    QelFrFCompositeCurve* result = TreatOnePart(detection, part, start, end, offset, m);
    // A successful treatment always builds a new chain, so the cut part has to go. The two are
    // equal only when detection fell back to the part itself.
    if (result != part) {
      if (detection && result) {
        utilities::DelMCCCV(_Factory, part, _Input, result, nullptr);
      } else {
        Remove(part);
      }
    }
    // A part that could not be treated leaves a hole: the step gives no result at all.
    if (!result) {
      QelVyrnull();
      ReleasePartsFrom(k + 1);
      return kNoResult;
    }
    // The context curves served only the treatment and come off here. Each one also leaves m, so
    // that m ends as the number of input curves the part covers. The offset must advance by that
    // number, not by the size of the result, which may have lost curves.
    if (end != 0 || tailWrap) {
      result = DropEndCurve(result, result->GetNumberOfCurves() - 1);
      --m;
    }
    if (start != 0 || headWrap) {
      result = DropEndCurve(result, 0);
      --m;
    }
    parts.push_back(result);
    offset += m;
  }
  return 0;
}

int QelCurvesImprovementSmallCurves::RunPerPart() {
  std::vector<QelFrFCompositeCurve*> parts;
  try {
    // Part numbers start at 1, so a positive code names the failing part and is passed on.
    // kNoResult becomes 0, and _Result is then not set here.
    if (const int code = TreatParts(false, parts)) {
      DiscardChains(parts);
      return code == kNoResult ? 0 : code;
    }
  } catch (const QelError&) {
    QelVyrOutput::GetOut() << " QelCurvesImprovementSmallCurves::Run ==>  Erreur Fatale!!!!!!!!\n";
    DiscardChains(parts);
    throw;
  }
  _Result =
      utilities::ConcatenateCCVs(static_cast<int>(parts.size()), parts.data(), Configuration());
  return 0;
}

int QelCurvesImprovementSmallCurves::RunWithDetection() {
  if (!_Input) {
    QelVyrnull();
    return 0;
  }
  _SmallCurves.RemoveAll();
  _SmallCurvePositions.RemoveAll();
  // Without fixed data the list stays empty, and the step ends with a plain copy of the input.
  if (_FixedData) {
    _FixedData->ComputeSmallCurvesToSuppress(_SmallCurvePositions, _SmallLength, _Localizer,
                                             _StepDeformation, _ForceSuppressSmall2D);
  }
  auto copyInput = [&] {
    _Result = CreateCompositeCurve(static_cast<const QelFrFCompositeCurve*>(_Input));
    _Result->SetSoftwareConfiguration(Configuration());
  };
  if (_SmallCurvePositions.IsEmpty()) {
    copyInput();
    return 0;
  }
  // Below this level ReadEntries looks small curves up by pointer, so the positions found are
  // translated into curves first.
  if (_Level < QelVyrVersionLevel_CleanCurve_LocalOpti2) {
    for (const int position : _SmallCurvePositions) _SmallCurves.Append(_Input->GetCurve(position));
  }
  std::vector<QelFrFCompositeCurve*> parts;
  try {
    if (const int code = TreatParts(true, parts)) {
      DiscardChains(parts);
      return code == kNoResult ? 0 : code;
    }
    _Result =
        utilities::ConcatenateCCVs(static_cast<int>(parts.size()), parts.data(), Configuration());
  } catch (const QelError&) {
    QelVyrOutput::GetOut()
        << "WARNING : QelCurvesImprovementSmallCurves::Run ==>  Severe Error (NON Fatal)!!!!!!!!\n";
    DiscardChains(parts);
    // The result is about to become a copy of the input, so from this level on the marks left by
    // parts treated before the error are cleared to agree with it.
    if (_Level >= QelVyrVersionLevel_CleanCurve_C1Hybride) {
      std::fill(_History.begin(), _History.end(), 0);
    }
    copyInput();
  }
  return 0;
}

// The curves of the part as entries, each marked small: from its level by the detection's list,
// by position or by curve, and before it by its own length.
void QelCurvesImprovementSmallCurves::ReadEntries(Treatment& treatment) const {
  QelFrFCompositeCurve* part = treatment.part;
  const bool detection = _Level >= QelVyrVersionLevel_CleanCurve_SmallOverConstrained;
  const bool byPosition = _Level >= QelVyrVersionLevel_CleanCurve_LocalOpti2;
  treatment.entries.resize(treatment.count);
  for (int i = 0; i < treatment.count; ++i) {
    Entry& entry = treatment.entries[i];
    entry.curve = part->GetCurve(i);
    entry.limits = part->GetCurveLimits(i);
    entry.orientation = part->GetOrientation(i);
    entry.side = part->GetSupportSide(i);
    // Kept so that ReplaceRun can tell a curve rebuilt by an earlier run from one that was cut
    // from the input, and so that cleanup can spare the latter.
    treatment.original.push_back(entry.curve);
    // A context curve can be marked small here too; TreatRuns leaves it alone because its loop
    // excludes both context ends.
    if (detection) {
      entry.small = byPosition ? _SmallCurvePositions.Locate(treatment.Position(i)) != 0
                               : _SmallCurves.Locate(entry.curve) != 0;
    } else {
      double length = 0;
      entry.small = utilities::IsCurveDegenerated(part, i, _SmallLength, length);
    }
  }
}

// The distance between the ends of the neighbours of the run of entries i to last: the curve
// before it, or its first curve at the start of the part, and the curve after it, or its last one
// at the end of the part. `atPartEnd` tells whether the run reaches either end.
double QelCurvesImprovementSmallCurves::RunChord(const Treatment& treatment, int i, int last,
                                                 bool& atPartEnd) const {
  const int n = treatment.count;
  // At the start of the part, the run's own first curve stands in for the missing neighbour, and
  // side -1 flips the choice of end. With orientation 1 the low limit is then taken, which is the
  // start of the run, so the chord measures what the part would lose there. The end of the part
  // works the same way.
  const int previousIndex = i > 0 ? i - 1 : i;
  const int previousSide = i > 0 ? 1 : -1;
  const int nextIndex = last < n - 1 ? last + 1 : last;
  const int nextSide = last < n - 1 ? 1 : -1;
  const Entry& previous = treatment.entries[previousIndex];
  const Entry& next = treatment.entries[nextIndex];
  const QelMathPoint p1 =
      previous.curve->EvalPoint(previousSide * previous.orientation > 0 ? previous.limits.GetHigh()
                                                                        : previous.limits.GetLow());
  const QelMathPoint p2 = next.curve->EvalPoint(
      nextSide * next.orientation >= 0 ? next.limits.GetLow() : next.limits.GetHigh());
  atPartEnd = previousSide < 0 || nextSide < 0;
  return p1.DistanceTo(p2);
}

// Each run of small curves is replaced by a fit where its neighbours lie apart, dropped where they
// meet, and joined otherwise. False when a join could not be made.
bool QelCurvesImprovementSmallCurves::TreatRuns(Treatment& treatment) {
  const int n = treatment.count;
  // The trailing context curve is never part of a run, just as starting at `first` leaves out the
  // leading one.
  const int limit = treatment.end != 0 ? n - 1 : n;
  const double tolZero = _Factory->GetResolution(0) * 1e-7;
  const bool detection = _Level >= QelVyrVersionLevel_CleanCurve_SmallOverConstrained;
  int lastDone = -1;
  for (int i = treatment.first; i < limit; ++i) {
    // lastDone skips the rest of a run already treated. With a management value other than 2 no
    // run is touched and the chain is rebuilt from the same curves.
    if (!treatment.entries[i].small || i <= lastDone || _SmallCurvesManagement != 2) continue;
    // The run is taken as long as possible, so the entry before the next run is either not small
    // or a context curve, and no drop or join has cleared it.
    int last = i;
    while (last + 1 < limit && treatment.entries[last + 1].small) ++last;
    lastDone = last;

    bool atPartEnd = false;
    const double chord = RunChord(treatment, i, last, atPartEnd);
    // The gap must reach both lengths to be worth a fit. With a small length of 0.01 and a step
    // deformation of 0.02, a chord of 0.03 is fitted, while 0.015 goes on to the tests below.
    if (chord >= _SmallLength && chord >= _StepDeformation) {
      ReplaceRun(treatment, i, last);
      continue;
    }
    bool dropOnly = false;
    if (detection) {
      // In detection a closed gap is enough, wherever the run lies; before that level the run must
      // also touch an end of the part, so a closed run in the middle is joined.
      dropOnly = chord < tolZero;
    } else {
      const QelTolerance* tolerance = _Factory->GetTolerance();
      QelToleranceError();
      dropOnly = chord < tolerance->GetZeroLength() && atPartEnd;
    }
    if (dropOnly) {
      for (int q = i; q <= last; ++q) {
        treatment.entries[q].curve = nullptr;
        _History[treatment.Position(q)] = -1;
      }
      continue;
    }
    JoinRun(treatment, i, last, chord);
    if (!treatment.part) return false;
  }
  return true;
}

// The chain of the entries left; null, with the input error 0x20003, when none is.
QelFrFCompositeCurve* QelCurvesImprovementSmallCurves::ChainOfEntries(
    const Treatment& treatment, std::unique_ptr<QelError>& error) const {
  std::vector<QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
  std::vector<int> orientations;
  std::vector<int> sides;
  for (const Entry& entry : treatment.entries) {
    if (!entry.curve) continue;
    curves.push_back(entry.curve);
    limits.push_back(entry.limits);
    orientations.push_back(entry.orientation);
    sides.push_back(entry.side);
  }
  // Happens when every curve of the part was small and was removed. Under detection this error
  // makes TreatOnePart keep the part as it was.
  if (curves.empty()) {
    error = std::make_unique<QelFrFOpeInputError>(0x20003);
    return nullptr;
  }
  QelFrFCompositeCurve* result =
      CreateCompositeCurve(static_cast<int>(curves.size()), curves.data(), limits.data(),
                           orientations.data(), sides.data());
  result->SetSoftwareConfiguration(Configuration());
  return result;
}

// Null with `error` set means a failure the caller may recover from or raise. Null without it
// means a join was given up or an argument was null; TreatOnePart then applies no fallback, even
// in detection, and the step ends without a result.
QelFrFCompositeCurve* QelCurvesImprovementSmallCurves::TreatCCVPart(
    QelFrFCompositeCurve* part, int start, int end, int offset, std::unique_ptr<QelError>& error) {
  error.reset();
  if (!_Factory || !part) {
    QelVyrnull();
    return nullptr;
  }
  Treatment treatment;
  treatment.part = part;
  treatment.start = start;
  treatment.end = end;
  treatment.offset = offset;
  treatment.count = part->GetNumberOfCurves();
  treatment.first = start != 0 ? 1 : 0;
  ReadEntries(treatment);
  try {
    if (!TreatRuns(treatment)) return nullptr;  // the join could not be made
    return ChainOfEntries(treatment, error);
  } catch (const QelError& raised) {
    DiscardMadeCurves(treatment, nullptr, nullptr);
    error = raised.Clone();
    return nullptr;
  }
}

// Can run twice for one failure, first where the error is raised and again in TreatCCVPart.
// Clearing the entries on the first call leaves the second with nothing to collect.
void QelCurvesImprovementSmallCurves::DiscardMadeCurves(Treatment& treatment,
                                                        QelFrFCompositeCurve* first,
                                                        QelFrFCompositeCurve* second) const {
  QelListPtrQelCurve made;
  for (Entry& entry : treatment.entries) {
    if (entry.curve) made.Append(entry.curve);
    entry.curve = nullptr;  // given up once
  }
  // The cleaner may hand back the very pair it was given, and that chain must be removed only
  // once.
  if (second == first) second = nullptr;
  for (QelFrFCompositeCurve* chain : {first, second}) {
    if (!chain) continue;
    utilities::ExtractCurvesOfCCV(chain, made);
    Remove(chain);
  }
  // Entries that no run changed still hold curves of the cut part, so those end up in `made` as
  // well. The curves of the input and of the part are therefore passed as the ones to keep.
  QelListPtrQelCurve kept;
  utilities::ExtractCurvesOfCCV(_Input, kept);
  for (QelCurve* curve : treatment.original) kept.Append(curve);
  utilities::DelMCListCurV(_Factory, made, kept);
}

void QelCurvesImprovementSmallCurves::ReplaceRun(Treatment& treatment, int i, int last) {
  const int n = treatment.count;
  std::vector<Entry>& entries = treatment.entries;
  const bool hasPrevious = i > 0;
  const bool hasNext = last < n - 1;
  // Only a context curve is held, whatever the level decides for the join.
  const bool startFixed = hasPrevious && i - 1 == 0 && treatment.start != 0;
  const bool endFixed = hasNext && last + 1 == n - 1 && treatment.end != 0;

  // Set only if an earlier run has already rebuilt the curve before this one, which happens when a
  // single curve separates two runs.
  QelCurve* previousOwn = hasPrevious && entries[i - 1].curve != treatment.original[i - 1]
                              ? entries[i - 1].curve
                              : nullptr;
  QelCurve* previous = hasPrevious ? entries[i - 1].curve : nullptr;
  QelCrvLimits previousLimits = hasPrevious ? entries[i - 1].limits : QelCrvLimits();
  int previousOrientation = hasPrevious ? entries[i - 1].orientation : 1;
  QelCurve* next = hasNext ? entries[last + 1].curve : nullptr;
  QelCrvLimits nextLimits = hasNext ? entries[last + 1].limits : QelCrvLimits();
  int nextOrientation = hasNext ? entries[last + 1].orientation : 1;
  int previousReplaced = 0;
  int nextReplaced = 0;
  const int count = last - i + 1;
  std::vector<QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
  std::vector<int> orientations;
  for (int q = i; q <= last; ++q) {
    curves.push_back(entries[q].curve);
    limits.push_back(entries[q].limits);
    orientations.push_back(entries[q].orientation);
  }
  try {
    ReplaceByApprox(previous, previousLimits, previousOrientation, startFixed ? 1 : 0,
                    previousReplaced, next, nextLimits, nextOrientation, endFixed ? 1 : 0,
                    nextReplaced, count, curves.data(), limits.data(), orientations.data());
  } catch (const QelError&) {
    QelVyrOutput::GetOut()
        << " QelCurvesImprovementSmallCurves ReplaceByApprox ==>  Erreur !!!!!!!!\n";
    // The rebuilt curves of the part leave the factory with the treatment.
    for (int q = 0; q < n; ++q) {
      const int h = treatment.Position(q);
      if (h >= 0 && h < static_cast<int>(_History.size())) _History[h] = 0;
    }
    DiscardMadeCurves(treatment, nullptr, nullptr);
    throw;
  }
  // The fit has superseded a curve that an earlier run made, and the entry that holds it is
  // overwritten next. A curve that came with the part is not removed here.
  if (previousOwn && previousReplaced && previous != previousOwn) _Factory->Remove(previousOwn, 0);
  if (previousReplaced && !startFixed) {
    entries[i - 1].curve = previous;
    entries[i - 1].limits = previousLimits;
    entries[i - 1].orientation = previousOrientation;
    _History[treatment.Position(i - 1)] = treatment.Position(i - 1) + 1;
  }
  if (nextReplaced && !endFixed) {
    entries[last + 1].curve = next;
    entries[last + 1].limits = nextLimits;
    entries[last + 1].orientation = nextOrientation;
    _History[treatment.Position(last + 1)] = treatment.Position(last + 1) + 1;
  }
  const int removed = _Level >= QelVyrVersionLevel_CleanCurve_ReduceAndReportVertices ? -1 : -2;
  // The fit answers in the same slots, and a null one means that the curve is gone. If a run at
  // positions 4 to 6 comes back with only its first slot filled, the history reads 5, then the
  // removal mark twice.
  for (int q = i; q <= last; ++q) {
    Entry& entry = entries[q];
    entry.curve = curves[q - i];
    entry.limits = limits[q - i];
    entry.orientation = orientations[q - i];
    const int h = treatment.Position(q);
    _History[h] = entry.curve ? h + 1 : removed;
  }
}

/// A run of small curves to drop, and the two neighbours that the cleaner pulls together over it.
struct QelCurvesImprovementSmallCurves::RunJoin {
  int first = 0;  // the first and last entries of the run
  int last = 0;
  double chord = 0;  // the gap that the run leaves
  int previousIndex = 0;
  int nextIndex = 0;
  int previousSide = 1;  // -1 where the run is at the start or end of the part
  int nextSide = 1;
  bool startFixed = false;
  bool endFixed = false;
};

QelCurvesImprovementSmallCurves::RunJoin QelCurvesImprovementSmallCurves::PlanJoin(
    const Treatment& treatment, int i, int last, double chord) const {
  const int n = treatment.count;
  const bool byPart = _Level >= QelVyrVersionLevel_CleanCurve_SmallCrvHisto;
  RunJoin join;
  join.first = i;
  join.last = last;
  join.chord = chord;
  join.previousIndex = i > 0 ? i - 1 : i;
  join.nextIndex = last < n - 1 ? last + 1 : last;
  join.previousSide = i > 0 ? 1 : -1;
  join.nextSide = last < n - 1 ? 1 : -1;
  // Below the SmallCrvHisto level a context curve fixes that side for every run of the part. From
  // it on, the side is fixed only when the neighbour is the context curve itself, so a run further
  // inside can move both neighbours.
  join.startFixed = treatment.start != 0 && (!byPart || join.previousIndex == 0);
  join.endFixed = treatment.end != 0 && (!byPart || join.nextIndex == n - 1);
  return join;
}

QelFrFCompositeCurve* QelCurvesImprovementSmallCurves::MakeJoinPair(const Treatment& treatment,
                                                                    const RunJoin& join) {
  const std::vector<Entry>& entries = treatment.entries;
  const Entry& previous = entries[join.previousIndex];
  const Entry& next = entries[join.nextIndex];
  QelCurve* pairCurves[] = {previous.curve, next.curve};
  const QelCrvLimits pairLimits[] = {previous.limits, next.limits};
  // Where the run's own curve stands in for a neighbour, its orientation is reversed so that it
  // ends at the start of the part. The pair then has the same gap as the chord, and fixing that
  // curve makes the real neighbour come to the part's end point.
  const int pairOrientations[] = {previous.orientation * join.previousSide,
                                  next.orientation * join.nextSide};
  const int pairSides[] = {previous.side, next.side};
  QelFrFCompositeCurve* pair =
      CreateCompositeCurve(2, pairCurves, pairLimits, pairOrientations, pairSides);
  pair->SetSoftwareConfiguration(Configuration());
  return pair;
}

void QelCurvesImprovementSmallCurves::ConfigureJoinCleaner(QelCCVCleanerV2& cleaner,
                                                           const Treatment& treatment,
                                                           const RunJoin& join) const {
  const int n = treatment.count;
  cleaner.SetForceLocalOpti3Level(_ForceLocalOpti3Level);
  cleaner.SetLocalOptimization(_LocalOptimization);
  cleaner.SetC1ToC2Management(_C1ToC2Management);
  if (join.first == 0) {
    cleaner.SetLevelContToImprove(0);
    // The one percent margin puts the gap just inside the tolerance: a chord of 0.008 gives
    // 0.00808.
    cleaner.SetDistanceTol(1.01 * join.chord);
    cleaner.SetFirstIsFixed();
  } else if (join.last == n - 1) {
    cleaner.SetLevelContToImprove(0);
    cleaner.SetDistanceTol(1.01 * join.chord);
    cleaner.SetLastIsFixed();
  } else {
    cleaner.SetLevelContToImprove(_LevelContToImprove);
    // The gap left by the run must be closed, however it compares with the G0 threshold.
    cleaner.SetDistanceTol(std::max(_G0Threshold, 1.01 * join.chord));
    if (join.startFixed) cleaner.SetFirstIsFixed();
    if (join.endFixed) cleaner.SetLastIsFixed();
  }
  cleaner.SetLocalizer(_Localizer);
  cleaner.SetHybridMode2D3D(_HybridMode);
  cleaner.SetAngleTol(_G1Threshold);
  cleaner.SetRatioCourbure(_G2Threshold);
  // The step's deformation is split between the approximation, one third, and the cleaner's
  // deformation, two thirds. A budget of 0.03 becomes 0.01 and 0.02.
  cleaner.SetTolApprox(_StepDeformation / 3);
  cleaner.SetMaxDegree(_MaxDegree);
  cleaner.SetTolDeform(2 * _StepDeformation / 3);
  cleaner.SetPriority(_Priority);
  if (_Level >= QelVyrVersionLevel_CleanCurve_MinimalTolForCCVCleaner) {
    cleaner.SetAllowByPassMaxDef(_AllowedDeformation);
  }
}

bool QelCurvesImprovementSmallCurves::TakeBackNeighbours(Treatment& treatment, const RunJoin& join,
                                                         QelCCVCleanerV2& cleaner,
                                                         const QelFrFCompositeCurve& cleaned) {
  const int n = treatment.count;
  std::vector<Entry>& entries = treatment.entries;
  const int* flags = cleaner.GetNewCurveFlags();
  const bool newHistory = _Level >= QelVyrVersionLevel_CleanCurve_SmallCrvHisto;
  const int inputCount = _Level >= QelVyrVersionLevel_CleanCurve_NewLengths && _Input
                             ? _Input->GetNumberOfCurves()
                             : n;
  // The older numbering starts from the part's first own curve and ignores the offset. For entry 2
  // with first 1 and offset 4, it gives 1 instead of 5.
  auto historyOf = [&](int q) { return newHistory ? treatment.Position(q) : q - treatment.first; };
  auto takeBack = [&](int q, int c) {
    const int h = historyOf(q);
    if (h < 0 || h >= inputCount || h >= static_cast<int>(_History.size())) return false;
    Entry& entry = entries[q];
    entry.curve = cleaned.GetCurve(c);
    entry.limits = cleaned.GetCurveLimits(c);
    entry.orientation = cleaned.GetOrientation(c);
    entry.side = cleaned.GetSupportSide(c);
    if (flags && flags[c]) _History[h] = h + 1;
    return true;
  };
  bool inRange = true;
  if (join.first > 0) inRange = takeBack(join.first - 1, 0);
  if (inRange && join.last < n - 1)
    inRange = takeBack(join.last + 1, cleaned.GetNumberOfCurves() - 1);
  return inRange;
}

void QelCurvesImprovementSmallCurves::JoinRun(Treatment& treatment, int i, int last, double chord) {
  const RunJoin join = PlanJoin(treatment, i, last, chord);
  QelFrFCompositeCurve* pair = MakeJoinPair(treatment, join);
  const std::unique_ptr<QelCCVCleanerV2> cleaner(
      CreateCCVCleanerV2(_Factory, Configuration(), pair, nullptr));
  QelFrFCompositeCurve* cleaned = nullptr;
  // A join that fails gives up the whole part: what its runs made so far leaves the factory,
  // together with what the cleaner made.
  auto giveUp = [&] {
    DiscardMadeCurves(treatment, pair, cleaned);
    pair = cleaned = nullptr;
    treatment.part = nullptr;
  };
  if (!cleaner) {
    giveUp();
    return;
  }
  try {
    ConfigureJoinCleaner(*cleaner, treatment, join);
    cleaner->Run();
    cleaned = cleaner->GetCleanedCCV();
    if (!cleaned) {
      QelVyrnull();
      giveUp();
      return;
    }
    // Must come before the chains are removed further down, because the new curves and their
    // limits are read from `cleaned`.
    if (!TakeBackNeighbours(treatment, join, *cleaner, *cleaned)) {
      giveUp();
      return;
    }
    for (int q = i; q <= last; ++q) {
      treatment.entries[q].curve = nullptr;
      _History[treatment.Position(q)] = -1;
    }
    AddCleanerPoints(*cleaner);
    _MaxDeformationReached = std::max(_MaxDeformationReached, cleaner->GetMaxDeformation());
    // When the cleaner returned its input chain there is one chain to remove; otherwise the pair
    // and the cleaned chain are disposed of separately.
    if (cleaned == pair) {
      Remove(pair);
    } else {
      utilities::DelMCCCV(_Factory, pair, treatment.part, cleaned, nullptr);
      Remove(cleaned);
    }
  } catch (const QelError&) {
    QelVyrOutput::GetOut() << " QelCurvesImprovementSmallCurves(1) ==>  Erreur Fatale!!!!!!!!\n";
    // Everything is released before the error travels on to TreatCCVPart, which reports it through
    // its `error` argument.
    giveUp();
    throw;
  }
}

}  // namespace galvorn
