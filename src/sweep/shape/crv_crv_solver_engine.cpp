// The section solver engine of the curve-curve shape: handing it the profiles, detecting,
// validating and first solving its sweep solver engine, the per-pole sampling flags, and the
// guarded runs.

#include <algorithm>
#include <memory>
#include <vector>

#include "crv_crv_shape.h"
#include "galvorn/core/topology_call_backs.h"
#include "galvorn/platform/base/diagnosis.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/shape/break_info.h"

namespace galvorn {

namespace {

// Takes a caller's section solver engine, gives it and the sweep engine obtained from it copies of
// the profiles' arc forms, and decides whether that sweep engine may drive the evaluation. The
// per-profile tables are filled when the section engine is set; detection then checks the sweep
// engine, hands it its inputs and solves once, and a solve code of 0 is what stores it in
// _SweepSolverEngine. The pole sampling flags depend on that pointer, so they are computed again
// once it is set. The guarded runs turn a thrown QelError into a cloned error that the caller can
// test.
constexpr int kSolverOnlyEvalMode = 600;
// Stands in for the solver's code when an error was caught. It is nonzero, so the test for code 0
// also rejects a solve that threw.
constexpr int kCaughtCode = 999;

}  // namespace

// Without profiles the call returns before touching _SolverCDS. A null engine detaches the current
// one and leaves the tables as they are.
void QelFrFSweepCrvCrvCx2::SetSectionSolverEngine(QelSectionSolverEngine* engine) {
  const int nbProfiles = _BaseCurves ? _BaseCurves->GetNumberOfProfiles() : 0;
  if (nbProfiles < 1) return;
  _SolverCDS = engine;
  if (!engine) return;
  // Meant to be called once: the per-profile tables are made here.
  if (!_SolverArcForms.empty() || !_SolverOrientations.empty() || !_SolverParams.empty()) {
    QelVyrnull();
    return;
  }
  _NbSolverProfiles = nbProfiles;
  _SolverArcForms.assign(static_cast<std::size_t>(nbProfiles), {});
  _SolverOrientations.assign(static_cast<std::size_t>(nbProfiles), 0);
  _SolverParams.assign(static_cast<std::size_t>(nbProfiles), 0.0);
  _SolverInitParams.assign(static_cast<std::size_t>(nbProfiles), 0.0);

  // The shape's current section starts as copies of the first profile's forms, one per arc. Solver
  // steps later overwrite or replace these, so they must not alias the profile.
  if (_ArcForms.empty()) {
    QelFrFProfile* first = FirstProfile();
    for (int j = 0; j < _NbArcs; ++j)
      _ArcForms.push_back(new QelFrFNurbsMultiForm(*first->GetMultiForm(j)));
  }
  for (int i = 0; i < nbProfiles; ++i) {
    QelFrFProfile* profile = _BaseCurves->GetProfile(i);
    _SolverOrientations[i] = _BaseCurves->GetOrientation(i);
    // Both tables start from the same value but are separate arrays: the sweep engine receives
    // _SolverParams, the section engine _SolverInitParams.
    _SolverParams[i] = _SolverInitParams[i] = profile->GetAttachedValue();
    // Copies of the profile's forms, which the shape owns: the engines only read them.
    std::vector<QelFrFNurbsMultiForm*>& arcs = _SolverArcForms[i];
    for (int j = 0; j < _NbArcs; ++j)
      arcs.push_back(new QelFrFNurbsMultiForm(*profile->GetMultiForm(j)));
  }
  // The engines may keep what they are handed until the shape is destroyed.
  _SolverSections.clear();
  // The pointers are taken after all arcs are appended, because a growing vector may move its
  // storage and leave the section table dangling.
  for (auto& arcs : _SolverArcForms) _SolverSections.push_back(arcs.data());

  QelSweepSolverEngine* sweep = nullptr;
  engine->GetSweepSolverEngine(sweep);
  if (sweep)
    sweep->SetSections(_NbSolverProfiles, _SolverParams.data(), _SolverSections.data(), _NbArcs, 1);
  engine->InitializeSections(_NbSolverProfiles, _SolverInitParams.data(), _NbArcs,
                             _SolverSections.data(), 0);
  engine->SetMovingFrame(_Frame);
  engine->SetOrientations(_SolverOrientations.data());
  ComputePoleSamplingFlags();
}

// Returns without effect if there is no section engine or it yields no sweep engine. With the
// backup switch on, a failed solve ends in a diagnosis; with it off, the failure is thrown and the
// diagnosis at the end is skipped. An engine judged invalid gives the diagnosis in both cases.
void QelFrFSweepCrvCrvCx2::InitSweepSolverEngine() {
  const int backup = QelFrFAdaptiveSweepSwitches::Get().BackupIfRunSolverKO;
  if (!_SolverCDS) return;
  QelSweepSolverEngine* sweep = nullptr;
  _SolverCDS->GetSweepSolverEngine(sweep);
  if (!sweep) return;

  // Cleared first, so a failed detection cannot leave an earlier engine in use.
  _SweepSolverEngine = nullptr;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << " QelFrFSweepCrvCrvCx2:InitiateAbstractProfile  Detection d'un SolverEngine" << '\n';
  if (IsSweepSolverValid(*sweep)) {
    out << " SolverEngine VALIDE " << '\n';
    // The pointer is still null here, so the flags come from the shape's own rules and not from
    // the engine.
    ComputePoleSamplingFlags();
    HandSweepSolverItsInputs(*sweep);

    std::unique_ptr<QelError> error;
    const int code = GuardedSolve(*sweep, error);
    // With the backup on, the caught error is dropped, and the code 999 leads to the failure
    // branch below.
    if (error && !backup) error->Throw();
    out << " QelFrFSweepCrvCrvCx2:InitiateAbstractProfile  SolverEngine-Solve = " << code << '\n';
    if (code == 0) {
      out << " SolverEngine Initialisé  " << '\n';
      _SweepSolverEngine = sweep;
      sweep->SetSections(_NbSolverProfiles, _SolverParams.data(), _SolverSections.data(), _NbArcs,
                         1);
      // With the pointer set, the engine's own sampling flags can now replace the computed ones.
      ComputePoleSamplingFlags();
    } else {
      out << " SolverEngine Cannot be initialized " << '\n';
      if (!backup)
        throw QelGeoOpInError("GeoOpInAdaptiveSweepInvalidCDS_Solver_ERR_3700",
                              "QelGeometricOperators");
    }
  }
  if (!_SweepSolverEngine) {
    if (QelFrFTopologyCallBacks* callBacks = GetFrFTopologyCallBacks()) {
      const QelVyrDiagnosis diagnosis("GeoOpInAdaptiveSweepInvalidCDS_Solver_ERR_3701",
                                      "QelGeometricOperators");
      callBacks->AddDiagnosis(&diagnosis);
    }
  }
}

// Valid at evaluation mode 600; otherwise when the engine says so. An error of the query never
// leaves it.
bool QelFrFSweepCrvCrvCx2::IsSweepSolverValid(QelSweepSolverEngine& sweep) const {
  if (_SolverCDS->GetEvalMode() == kSolverOnlyEvalMode) return true;
  try {
    double* values = nullptr;
    int count = 0;
    // The tests run left to right, so values is read after the query has succeeded with at least
    // one entry.
    return sweep.GetInfo(0, values, count) && values && count > 0 && values[0] == 1.0;
  } catch (const QelError&) {
    return false;
  }
}

// The frame, the spine guide with its coupling, the context and, with a reference element, the
// reference normal.
void QelFrFSweepCrvCrvCx2::HandSweepSolverItsInputs(QelSweepSolverEngine& sweep) {
  // Stays -1 when no mode below applies; the frame is then passed with a null coupling and no
  // guide is required.
  int index = -1;
  QelFrFCompositeCurve* spineGuide = nullptr;
  QelFrFCoupling* coupling = nullptr;
  if (_SpineGuideMode == 0 || _SpineGuideMode == 1) {
    index = _SpineGuideMode == 0 ? GetIntOptionA() : _SpineGuideIndex;
    spineGuide =
        _Guides && index >= 0 && index < _NbGuides ? _Guides->GetSecondGuide(index) : nullptr;
    coupling = _Coupling;
  } else if (_SpineGuideMode == 2) {
    index = _SpineGuideIndex;
    spineGuide = FunctionGuideCurve(index);
    coupling = _FunctionGuide;
  }
  // The curve serves this check alone, since the engine gets just the index. With three guides,
  // index 3 finds no curve and raises here, while -1 passes.
  if (index >= 0 && !spineGuide) QelVyrRaiseNull();
  sweep.SetFrame(_Frame, coupling, index);
  sweep.SetContext(GetSoftwareConfiguration(), GetFactory(1));
  if (_NbConstraints > 0 && _Constraints && _Constraints[0] && _Constraints[0]->GetType() == 1)
    sweep.SetReferenceNormal(_RefNormalComb, index);
}

// The flags derived from breaks are provisional. The engine's flags replace them if their count
// matches, and without a coupling the later branches overwrite them all. They survive with a
// coupling, or when the engine's count differs.
void QelFrFSweepCrvCrvCx2::ComputePoleSamplingFlags() {
  const int nbPoles = _NbSectionPoints;
  _PoleSamplingFlags.assign(static_cast<std::size_t>(std::max(0, nbPoles)), 0);
  for (int k = 0; k < _NbBreakInfos; ++k) {
    const QelBreakInfo* info = _BreakInfos ? _BreakInfos[k] : nullptr;
    if (!info || !info->IsOnGuide() || info->GuideRank() == 0) continue;
    // The last pole of the arc that ends at the vertex.
    int v = -1;
    // With arcs of 4 and 5 poles, k = 1 gives v = 3 and k = 2 gives v = 8; k = 0 leaves -1, which
    // is raised to 0.
    for (int arc = 0; arc < k && arc < _NbArcs; ++arc) v += _ArcNbPoles[arc];
    v = std::max(v, 0);
    if (v >= nbPoles) continue;
    _PoleSamplingFlags[v] = 1;
    // For v = 3, poles 3 and 4 coincide at the vertex, so their outer neighbours 2 and 5 get the
    // value 2.
    if (info->GetReferenceContinuity() > 0) {
      // v + 1 is the coincident first pole of the next arc.
      if (v > 0) _PoleSamplingFlags[v - 1] = 2;
      if (v + 2 < nbPoles) _PoleSamplingFlags[v + 2] = 2;
    }
  }
  int mode = 0, fast = 0, twoSteps = 0;
  GetFastEvalInfo(mode, fast, twoSteps);
  if (mode == 1 && twoSteps == 1 && _SweepSolverEngine) {
    const QelRawCollint flags = _SweepSolverEngine->GetSamplingFlags();
    if (flags.Size() == nbPoles) {
      // The engine's collection counts from 1, the flag vector from 0.
      for (int i = 0; i < nbPoles; ++i) _PoleSamplingFlags[i] = flags[i + 1];
    }
    return;
  }
  if (_Coupling || nbPoles < 1) return;
  if (GetVyrLevel() < QelVyrVersionLevel_Sweep_Well_Balanced_Samples) {
    std::fill(_PoleSamplingFlags.begin(), _PoleSamplingFlags.end(), 1);
    return;
  }
  std::fill(_PoleSamplingFlags.begin(), _PoleSamplingFlags.end(), 0);
  int first = 0, second = 0;
  InitCstPts(nbPoles, 0, first, second);
  // The range check drops positions outside the section, and repeated ones do no harm: with one
  // pole, 0 and nbPoles - 1 are the same.
  for (int i : {0, nbPoles - 1, first, second})
    if (i >= 0 && i < nbPoles) _PoleSamplingFlags[i] = 1;
}

// The order of the tests matters: below the first level the answer is false even with fast
// evaluation on, and a nonzero evaluation mode counts only from the second level on.
bool QelFrFSweepCrvCrvCx2::IsSectionOptionSet() const {
  if (!_SolverCDS) return true;
  const int level = GetVyrLevel();
  if (level < QelVyrVersionLevel_SweepVaria_MarchingWithFuncGuide) return false;
  if (_FastEvaluation == 1) return true;
  return level >= QelVyrVersionLevel_SweepVaria_DeploySectionSolverData &&
         _SolverCDS->GetEvalMode() != 0;
}

// Catches QelError alone; other exceptions pass through. Success does not reset error, so callers
// must pass an empty pointer. The clone is needed because the caught object ends with the handler.
void QelFrFSweepCrvCrvCx2::GuardedRun(const std::function<void()>& action,
                                      std::unique_ptr<QelError>& error) {
  try {
    action();
  } catch (const QelError& caught) {
    error = caught.Clone();
  }
}

int QelFrFSweepCrvCrvCx2::GuardedRunWithCode(const std::function<void()>& action,
                                             std::unique_ptr<QelError>& error) {
  GuardedRun(action, error);
  return error ? kCaughtCode : 0;
}

// A caught error takes precedence over a code that Solve had already written before throwing.
int QelFrFSweepCrvCrvCx2::GuardedSolve(QelSweepSolverEngine& engine,
                                       std::unique_ptr<QelError>& error) {
  int code = 0;
  GuardedRun([&] { engine.Solve(code); }, error);
  return error ? kCaughtCode : code;
}

}  // namespace galvorn
