// The comb improvement: the pipeline from a chain of general combs to one composite curve of
// smoothed directions.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "comb/comb_connection.h"
#include "comb/improvement/comb_improvement_impl.h"
#include "galvorn/comb/comb_cleaner.h"
#include "galvorn/comb/general_comb.h"
#include "galvorn/core/debug_trace.h"
#include "galvorn/core/object.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

/// The process-wide number of the debug saves.
int debugSaveCount = 0;

}  // namespace

// With QelSkillBasic the run happens here, on the default settings. With another skill the caller
// applies its settings first and then calls Run itself. The caller receives the object as a raw
// pointer.
QelCombImprovement* CreateQelCombImprovement(QelGeoFactory* factory,
                                             QelListPtrQelFrFGeneralComb& combs, int level,
                                             QelSkillValue skill) {
  if (!factory || combs.IsEmpty()) {
    QelVyrnull();
    return nullptr;
  }
  auto* improvement = new QelCombImprovementCx2(factory, combs, level);
  if (skill == QelSkillBasic) {
    // Run can throw; the guard then deletes the improvement, and release gives it up once the run
    // has succeeded.
    std::unique_ptr<QelCombImprovementCx2> guard(improvement);
    improvement->Run();
    guard.release();
  }
  return improvement;
}

QelCombImprovementCx2::QelCombImprovementCx2(QelGeoFactory* factory,
                                             const QelListPtrQelFrFGeneralComb& combs, int level)
    : _Factory(factory), _Combs(combs), _Level(level) {
  qelfrfcombdebug("QelCombImprovementCx2::QelCombImprovementCx2", QelFrFDebugLine);
  if (level > 0)
    QelSoftwareConfigurationModifyRef(_Configuration, GetVyrSoftwareConfiguration(level));
  const double angle = Tolerance().GetAngleResolution() * QelRadianToDegree;
  _AngularTolerance = angle;
  _Budget = angle;
  _LengthTolerance = Tolerance().GetZeroRatio();
  // Counting from 0 gives n + 1 entries: three combs get four, of which entry 3 is the connection
  // that closes the chain.
  for (int k = 0; k <= _Combs.Size(); ++k) _ConnectionModes.Append(0);
}

QelCombImprovementCx2::~QelCombImprovementCx2() {
  if (_Wrapped) Unwrap();
  QelSoftwareConfigurationModifyRef(_Configuration, nullptr);
}

const QelTolerance& QelCombImprovementCx2::Tolerance() const { return QelToleranceOf(_Factory); }
double QelCombImprovementCx2::ModelScale() const { return Tolerance().GetScale(); }

void QelCombImprovementCx2::SetConnectionsToKeep(const QelRawCollint& connections) {
  // This flag is what makes Clean pass the modes on and Wrap shift them. The call replaces all
  // earlier modes, forced ones included, and skips numbers outside 1 to n + 1.
  _ModesGiven = 1;
  for (int& mode : _ConnectionModes) mode = 0;
  for (const int i : connections) {
    if (i >= 1 && i <= _ConnectionModes.Size()) _ConnectionModes[i] = kConnectionKept;
  }
}

void QelCombImprovementCx2::SetConnectionsToForce(const QelRawCollint& connections) {
  for (int& mode : _ConnectionModes) mode = 0;
  for (const int i : connections) {
    if (i >= 1 && i <= _ConnectionModes.Size() && _ConnectionModes[i] == 0) {
      _ConnectionModes[i] = kConnectionForced;
    }
  }
}

void QelCombImprovementCx2::GetMaxDeviation(double& degrees, double& parameter) {
  // The value comes from the cleaner's last successful run; the smoothing does not add to it.
  degrees = _StoredDeviation * QelRadianToDegree;
  parameter = _StoredParameter;
}

void QelCombImprovementCx2::GetResult(QelFrFCompositeCurve*& curve, QelRawCollint& groups,
                                      QelRawColldouble& shifts) {
  // The curve is handed out as the stored pointer, null before a successful run; the destructor of
  // this class does not delete it.
  curve = _Result;
  groups = _Groups;
  shifts = _Shifts;
}

// ---- The chain ----

void QelCombImprovementCx2::ChainParameters() {
  // Moves each comb's interval to start where the one before it ends, keeping its length. The
  // combs themselves are changed, and _Shifts records what was added to their parameters.
  // Intervals [0, 1] and [5, 7] become [0, 1] and [1, 3], with shifts 0 and -4.
  _Shifts.RemoveAll();
  QelMathInterval previous;
  for (int k = 1; k <= _Combs.Size(); ++k) {
    QelMathInterval interval;
    _Combs[k]->GetDefinitionInterval(interval);
    if (k == 1) {
      _Shifts.Append(0.0);
    } else {
      const double e = previous.GetEnd();
      _Shifts.Append(e - interval.GetStart());
      interval = QelMathInterval(e, e + (interval.GetEnd() - interval.GetStart()));
      _Combs[k]->SetDefinitionInterval(interval);
    }
    // The moved interval is kept, not the one read, so the next comb joins the end of the new
    // chain.
    previous = interval;
  }
}

// Makes the closing connection an ordinary inner one at both ends of the list. With the first comb
// on [0, 1] and the last on [3, 5], the copy of the last goes to [-2, 0] and the copy of the first
// to [5, 6]. Until Unwrap, comb k sits at position k + 1.
void QelCombImprovementCx2::Wrap() {
  const int n = _Combs.Size();
  QelFrFGeneralComb* first = _Combs[1];
  QelFrFGeneralComb* last = _Combs[n];
  QelMathInterval i1;
  QelMathInterval in;
  first->GetDefinitionInterval(i1);
  last->GetDefinitionInterval(in);
  std::unique_ptr<QelFrFGeneralComb> after(first->Duplicate());
  std::unique_ptr<QelFrFGeneralComb> before(last->Duplicate());
  if (!after || !before) QelVyrRaiseNull();
  after->SetDefinitionInterval(
      QelMathInterval(in.GetEnd(), in.GetEnd() + (i1.GetEnd() - i1.GetStart())));
  before->SetDefinitionInterval(
      QelMathInterval(i1.GetStart() - (in.GetEnd() - in.GetStart()), i1.GetStart()));
  _Combs.InsertAt(1, before.get());
  _Combs.Append(after.get());
  // The list holds plain pointers, so these members must keep the copies alive until Unwrap has
  // taken them out of it.
  _WrapCopies[0] = std::move(before);
  _WrapCopies[1] = std::move(after);
  if (_ModesGiven) {
    // The head connection is the closing one, entry n; entry n + 1 stands in when that is 0.
    const int closing = _ConnectionModes[n] != 0 ? _ConnectionModes[n] : _ConnectionModes[n + 1];
    // Moves the other modes up by one, in step with the combs: the mode of connection 1 is now
    // entry 2.
    _ConnectionModes.InsertAt(1, closing);
  }
  _Wrapped = true;
}

void QelCombImprovementCx2::Unwrap() {
  // Makes the call harmless on an open chain, where the scope exits still call it, and in the
  // destructor.
  if (!_Wrapped) return;
  // Both copies leave the list before they are destroyed, so that it does not keep dangling
  // pointers.
  _Combs.RemovePosition(_Combs.Size());
  _Combs.RemovePosition(1);
  for (auto& copy : _WrapCopies) copy.reset();
  if (_ModesGiven) _ConnectionModes.RemovePosition(1);
  _Wrapped = false;
}

/// The largest angle at a connection, in degrees, and the least derivative similarity, from an
/// unrun cleaner on the (wrapped) chain.
double QelCombImprovementCx2::MeasureQuality(double& minRatio) {
  std::unique_ptr<QelCombCleaner> cleaner(
      CreateQelCombCleaner(_Factory, _Combs, _Level, QelSkillAdvanced));
  double maxAngle = 0.0;
  cleaner->GetConnectionQuality(maxAngle, minRatio);
  return maxAngle;
}

void QelCombImprovementCx2::GetConnectionQuality(double& maxAngleDegrees, double& minRatio) {
  if (_Closed) Wrap();
  // Restores the chain even when the measurement throws.
  const QelScopeExit unwrap([this] { Unwrap(); });
  maxAngleDegrees = MeasureQuality(minRatio);
}

// ---- The deviation budget ----

/// Shares the budget B between the cleaner and the smoothing, leaving the approximation its
/// tolerance.
QelCombImprovementCx2::Budget QelCombImprovementCx2::ShareBudget(double maxAngle) const {
  // The factor just above 1 puts the allowed deviation slightly over the measured angle, so that a
  // defect of exactly that size still fits.
  const double k = 1.0 + Tolerance().GetZeroRatio();
  const double alpha = _AngularTolerance;
  const double base = 0.2 * _Factory->GetResolution(1) * QelRadianToDegree;
  Budget budget;
  double dev = 0.0;
  if (_Level >= QelVyrVersionLevel_Loft_SmoothedProfileComb2) {
    // The worst angle is enough, up to the angular tolerance and not below base. With a tolerance
    // of 0.5 and a base of 0.01, a worst angle of 0.3 gives about 0.3 and one of 2 gives about
    // 0.5.
    dev = std::max(base, std::min(maxAngle, alpha) * k);
  } else {
    dev = alpha * k > maxAngle ? std::max(base, maxAngle * k) : alpha * k;
  }
  dev = std::min(dev, _Budget);
  // The cleaner gets between a tenth and the whole of the budget: with a budget of 1, a worst
  // angle of 0.02 still gives it 0.1.
  if (dev <= 0.1 * _Budget) dev = 0.1 * _Budget;
  // BuildResult computes the same ratio as the approximation's tolerance, so it is taken off what
  // the smoothing may use.
  const double a = Tolerance().GetResolution() / ModelScale();
  double margin = _Level >= QelVyrVersionLevel_Loft_SmoothedProfileComb2
                      ? _Budget - dev - a * QelRadianToDegree
                      : _Budget - dev - a;
  // When the cleaner takes the whole budget the difference is negative, and the smoothing is left
  // with zero.
  margin = std::max(0.0, margin);
  if (_CleaningOnly) {
    // The remainder goes to the cleaner. SmoothComb is still called later, with a zero tolerance.
    dev += margin;
    margin = 0.0;
  }
  budget.cleaner = dev;
  budget.margin = margin;
  return budget;
}

/// Runs the cleaner on the chain; its defects and errors are raised once the chain is unwrapped.
void QelCombImprovementCx2::Clean(Budget& budget) {
  std::unique_ptr<QelError> held;
  {
    if (_Closed) Wrap();
    const QelScopeExit unwrap([this] { Unwrap(); });
    std::unique_ptr<QelCombCleaner> cleaner(
        CreateQelCombCleaner(_Factory, _Combs, _Level, QelSkillAdvanced));
    cleaner->SetKeepVectors(_KeepVectors);
    cleaner->SetAngularTolerance(_AngularTolerance);
    cleaner->SetDerivativeRatio(_DerivativeRatio);
    cleaner->SetMaxDeviation(budget.cleaner, _DeviationMode);
    if (_ModesGiven) cleaner->SetConnectionModes(_ConnectionModes);
    try {
      cleaner->Run();
      _Diagnostic = cleaner->GetDiagnostic();
      if (_Diagnostic != 0) {
        held = std::make_unique<QelGeoOpInError>("GeoOpInSweepSmoothData_ERR_3024",
                                                 "QelGeometricOperators");
      } else {
        double degrees = 0.0;
        double parameter = 0.0;
        cleaner->GetMaxDeviation(degrees, parameter);
        _StoredDeviation = degrees * QelDegreeToRadian;
        _StoredParameter = parameter;
        // What the cleaner did not use passes to the smoothing: a share of 0.4 with 0.1 used
        // raises a margin of 0.5 to 0.8. Both terms are in degrees.
        if (!_CleaningOnly) budget.margin += budget.cleaner - degrees;
      }
    } catch (const QelError& error) {
      // The caught error ends with its handler, so a clone carries it out of the wrapped block.
      held = error.Clone();
    }
  }
  if (held) held->Throw();
}

// ---- Groups ----

void QelCombImprovementCx2::MakeGroups() {
  // Numbers the groups from 1 along the chain, one entry per comb, going up by one at each split.
  // A group is therefore a contiguous stretch, and the last entry is the number of groups.
  const int n = _Combs.Size();
  _Groups.RemoveAll();
  _Groups.Append(1);
  for (int i = 1; i < n; ++i) {
    const QelFrFGeneralComb* a = _Combs[i];
    const QelFrFGeneralComb* b = _Combs[i + 1];
    int group = _Groups[i];
    const int degenerate = a->IsDegenerated() + b->IsDegenerated();
    // Exactly one degenerate side splits, while two degenerate neighbours stay together. Two
    // normal combs, two degenerate ones and a normal one, with no other split, give 1 1 2 2 3.
    if (degenerate == 1) {
      ++group;
    } else if (degenerate == 0) {
      const CombConnectionValues ends = EvalCombConnection(*a, *b);
      // The squared norms are compared with the length tolerance itself.
      if ((ends.beforeVector - ends.afterVector).SquareNorm() >= _LengthTolerance || _KeepVectors) {
        // With _KeepVectors set, connections between two normal combs come here even without a
        // jump, so they split unless forced.
        if (_ConnectionModes[i] != kConnectionForced) ++group;
      } else if ((ends.beforeDerivative - ends.afterDerivative).SquareNorm() > _LengthTolerance) {
        ++group;
      }
    }
    _Groups.Append(group);
  }
}

// ---- The run ----

void QelCombImprovementCx2::Run() {
  const QelRunLevel runLevel(_Configuration);
  if (!_Factory) QelVyrRaiseNull();
  QelFrFCombTraceBlock trace("QelCombImprovementCx2::Run");
  for (const QelFrFGeneralComb* comb : _Combs) {
    if (!comb) QelVyrRaiseNull();
  }
  // From here on the work is done in reversed order; BuildResult turns the curves, shifts and
  // groups back.
  if (_Orientation == -1) _Combs.Reverse();
  // Must come before the measurement: Wrap places its copies from the end intervals, and the
  // approximation finds a comb by increasing interval ends.
  ChainParameters();

  double minRatio = 1.0;
  double maxAngle = 0.0;
  {
    if (_Closed) Wrap();
    const QelScopeExit unwrap([this] { Unwrap(); });
    maxAngle = MeasureQuality(minRatio);
  }
  Budget budget = ShareBudget(maxAngle);
  Clean(budget);
  // SmoothComb reads its tolerance from this member, so it must be set before BuildResult.
  _Margin = budget.margin;
  // Groups are decided on the cleaned combs, so a connection repaired by the cleaner can stay
  // inside one group.
  MakeGroups();
  BuildResult();
}

/// One curve per group, put back in the caller's order, joined in a composite curve.
void QelCombImprovementCx2::BuildResult() {
  const int n = _Combs.Size();
  const int groupCount = _Groups[n];
  const double a = Tolerance().GetResolution() / ModelScale();
  QelCX_NVyr* dump = QelCX_NVyr::GetDebug("CombImprove");
  QelList<QelGeometry*> saved;
  std::vector<QelCurve*> curves;
  for (int group = 1, first = 1; group <= groupCount; ++group) {
    int last = first;
    while (last < n && _Groups[last + 1] == group) ++last;
    QelCurve* curve = nullptr;
    // Testing the first comb is enough, because MakeGroups does not mix degenerate and normal
    // combs in a group.
    if (_Combs[first]->IsDegenerated()) {
      curve = BuildDegenerateGroupCurve(first, last);
    } else {
      QelCurve* approximated = ApproximateComb(first, last, a);
      if (!approximated) QelVyrRaiseNull();
      curve = SmoothComb(approximated);
      if (dump) {
        QelVyrOutput::GetOut() << "TagOldCurve  " << approximated->GetPersistentTag() << "\n";
        QelVyrOutput::GetOut() << "TagNewCurve  " << curve->GetPersistentTag() << "\n";
        saved.Append(approximated);
        saved.Append(curve);
      } else if (curve != approximated) {
        // SmoothComb gives back its input when the smoothing fails; that curve is then the result
        // and must not be removed. In the debug branch both curves stay for the save below.
        _Factory->Remove(approximated);
      }
    }
    if (!curve) QelVyrRaiseNull();
    curves.push_back(curve);
    first = last + 1;
  }
  if (dump) {
    ++debugSaveCount;
    char name[32];
    std::snprintf(name, sizeof name, "CombImprove-%d", debugSaveCount);
    if (QelCX_NVyr* named = QelCX_NVyr::GetDebug(name)) named->Save(saved, name);
  }

  if (_Orientation == -1) {
    // Groups 1 1 2 in run order are swapped to 2 1 1 and then renumbered to 1 2 2. With an odd
    // count the middle entry stays in place.
    std::reverse(curves.begin(), curves.end());
    for (int k = 1; k <= n / 2; ++k) {
      _Shifts.Swap(k, n + 1 - k);
      _Groups.Swap(k, n + 1 - k);
    }
    // The curves are back in the caller's order: so must the group numbers be.
    for (int& group : _Groups) group = groupCount + 1 - group;
  }

  _Result = CreateCompositeCurve(static_cast<int>(curves.size()), curves.data());
  // A null composite is not raised here, so a run can end with GetResult giving a null curve.
  if (_Result) {
    _Result->SetSoftwareConfiguration(_Configuration);
    _Result->SetRemoveCurvesOnRelease(1);
  }
}

// Reduces lists with one entry per piece to one entry per run, taken from its first piece, and
// returns how many later pieces have another group than that first one. Pieces 2 1 3 with groups 1
// 1 2 3 3 4 keep 1 2 3 and return 1; shifts 0 0 5 6 6 6 keep 0 5 6.
int KeepFirstPieceOfEachRun(const std::vector<int>& piecesPerRun, QelRawCollint& groups,
                            QelRawColldouble& shifts) {
  QelRawCollint keptGroups;
  QelRawColldouble keptShifts;
  int disagreeing = 0;
  int position = 1;
  for (const int pieces : piecesPerRun) {
    // A run without pieces, or one that starts past the end of the groups, adds no entry, so the
    // lists can end up shorter than the number of runs.
    if (pieces < 1 || position > groups.Size()) continue;
    for (int k = 1; k < pieces && position + k <= groups.Size(); ++k) {
      if (groups[position + k] != groups[position]) ++disagreeing;
    }
    keptGroups.Append(groups[position]);
    if (position <= shifts.Size()) keptShifts.Append(shifts[position]);
    position += pieces;
  }
  // The inputs are replaced only now because the loop still reads them by their old positions.
  groups = keptGroups;
  shifts = keptShifts;
  return disagreeing;
}

}  // namespace galvorn
