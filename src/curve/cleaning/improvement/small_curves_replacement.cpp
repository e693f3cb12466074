/*
 * Turns a run of short curves into fewer fitted NURBS curves and writes them back into the
 * caller's arrays, together with the possibly rebuilt neighbours. `ReplaceByApprox` drives the
 * stages in a fixed order over one `Replacement`: grouping sets `mode2D`, which both fits read;
 * the first fit leaves one form per curve; the second leaves one result per group; the join
 * consumes these results. A fit that fails usually leaves a null that later stages skip, so the
 * chain can be built from what remains. The arrays change when the cleaner returns as many curves
 * as it was given, or when there is nothing to join. From a certain level on, a failed refit is
 * thrown to the caller instead.
 */
#include <algorithm>
#include <memory>
#include <vector>

#include "curve/cleaning/improvement/small_curves_step.h"
#include "galvorn/curve/cleaning/cleaner/cleaner_v2.h"
#include "galvorn/curve/cleaning/improvement/chain_deletion.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/replay/operator.h"
#include "galvorn/platform/stream/levels.h"

// A run of small curves that spans a real distance: each curve is fitted, the fits are joined
// into one curve per support (one in space), refitted, and joined to the neighbours by the
// cleaner.

namespace galvorn {

namespace {

/// The fitting's limit on arcs once the small curves are fitted together.
constexpr int kConcatenationArcs = 256;

}  // namespace

/// A maximal sequence of run curves on one support.
struct QelCurvesImprovementSmallCurves::Group {
  // Index in the run, from 0. The group's final curve is also stored at this place.
  int first = 0;
  int count = 0;
  // Null until the refit succeeds, and null again once removed. The factory has to be asked to
  // remove it if the run does not take it.
  QelCurve* result = nullptr;
};

// The result 0 also stands for a null operator and for a raised error, so a caller learns of a
// failure from `error` alone. The error is cloned because the caught one ends with the handler.
int QelCurvesImprovementSmallCurves::RunOperatorGuarded(QelVyrOperator* op,
                                                        std::unique_ptr<QelError>& error) {
  if (!op) return 0;
  try {
    return op->Run();
  } catch (const QelError& raised) {
    error = raised.Clone();
    return 0;
  }
}

/// The working data of `ReplaceByApprox`: the run of small curves, its groups and their fits.
struct QelCurvesImprovementSmallCurves::Replacement {
  // The three arrays belong to the caller and hold `count` entries each; `TakeCleanedCurves`
  // writes the outcome into them.
  int count;
  QelCurve** curves;
  QelCrvLimits* limits;
  int* orientations;
  double tolFit = 0, resolution = 0;
  int degree = 0;
  // Chooses how the fitters are created and limited, and whether a failed refit is thrown or
  // merely leaves its group without a curve.
  bool detection = false;
  bool mode2D = false;  // in (u, v): every run curve lies on a surface
  std::vector<Group> groups{};
  // One entry per run curve, null where its fit failed.
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> forms{};

  // Null for a curve that is not a p-curve.
  QelSurface* SupportOf(int r) const {
    const auto* pcurve = dynamic_cast<const QelPCurve*>(curves[r]);
    return pcurve ? pcurve->GetSupport() : nullptr;
  }
  // Clears the pointers as it goes, so that a second call finds nothing left to remove.
  void RemoveResults(QelGeoFactory* factory) {
    for (Group& group : groups) {
      if (group.result) factory->Remove(group.result, 0);
      group.result = nullptr;
    }
  }
};

void QelCurvesImprovementSmallCurves::ReplaceByApprox(
    QelCurve*& previous, QelCrvLimits& previousLimits, int& previousOrientation, int startFixed,
    int& previousReplaced, QelCurve*& next, QelCrvLimits& nextLimits, int& nextOrientation,
    int endFixed, int& nextReplaced, int count, QelCurve** curves, QelCrvLimits* limits,
    int* orientations) {
  if (!_Factory) QelVyrnull();
  Replacement run{count, curves, limits, orientations};
  // Serves both the fit of the single curves and the refit of the joined ones: a step deformation
  // of 0.03 gives each of them 0.01.
  run.tolFit = _StepDeformation / 3;
  run.resolution = _Factory ? _Factory->GetResolution(0) : 0;
  run.degree = _Level >= QelVyrVersionLevel_CleanCurve_SmoothConstraints ? _MaxDegree : 7;
  run.detection = _Level >= QelVyrVersionLevel_CleanCurve_SmallOverConstrained;
  GroupBySupport(run);
  FitSmallCurves(run);
  for (Group& group : run.groups) RefitGroup(run, group);
  // The refits have read the forms through borrowed pointers; from here on only the group results
  // are needed.
  run.forms.clear();
  Neighbour before{previous, previousLimits, previousOrientation, previousReplaced};
  Neighbour after{next, nextLimits, nextOrientation, nextReplaced};
  JoinToNeighbours(run, before, startFixed, after, endFixed);
}

// In (u, v) when every run curve lies on a surface, in groups of one support each.
void QelCurvesImprovementSmallCurves::GroupBySupport(Replacement& run) {
  // One curve off a surface is enough to put the whole run in space, where it makes a single
  // group.
  run.mode2D = _Localizer != nullptr;
  for (int r = 0; r < run.count && run.mode2D; ++r) {
    run.mode2D = dynamic_cast<QelPCurve*>(run.curves[r]) != nullptr;
  }
  for (int r = 0; r < run.count; ++r) {
    // The empty test comes first, so that `r - 1` is never asked at 0. Only consecutive curves are
    // compared: supports A A B A give the groups (0, 2), (2, 1) and (3, 1) as first and count, not
    // one group for A.
    if (run.groups.empty() || (run.mode2D && run.SupportOf(r) != run.SupportOf(r - 1))) {
      run.groups.push_back({r, 0});
    }
    ++run.groups.back().count;
  }
}

// The fit of each small curve, in the chain's direction.
void QelCurvesImprovementSmallCurves::FitSmallCurves(Replacement& run) {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  run.forms.resize(run.count);
  for (int r = 0; r < run.count; ++r) {
    std::unique_ptr<QelCrvFittingToNurbsCrv> fitter;
    if (run.detection) {
      fitter.reset(QelCreateCrvFittingToNurbsCrv(_Factory, Configuration(), run.curves[r],
                                                 run.limits[r], run.tolFit, 0, QelSkillAdvanced));
    } else {
      fitter.reset(
          CreateCrvFittingToNurbsCrv(_Factory, *run.curves[r], run.tolFit, 0, QelSkillAdvanced));
      if (fitter) fitter->SetLimits(run.limits[r]);
    }
    if (!fitter) {
      QelVyrnull();
      continue;
    }
    // In a mixed run the p-curves too must come out in space, or they could not be joined to the
    // others.
    if (!run.mode2D) fitter->Set3DOutput();
    fitter->SetMaxDegree(run.degree);
    std::unique_ptr<QelError> error;
    RunOperatorGuarded(fitter.get(), error);
    std::unique_ptr<QelFrFNurbsMultiForm>& form = run.forms[r];
    if (!error) {
      try {
        form.reset(fitter->GetMultiForm());
        // The form is cut to the limits before it is inverted, as the limits are in the curve's
        // own parameters.
        form->ActiveSplit(run.limits[r].GetLowValue(), run.limits[r].GetHighValue(), 0.0);
        // After this every form runs along the chain, which is why `JoinToNeighbours` can give the
        // group curves orientation 1.
        if (run.orientations[r] < 0) form->Invert();
      } catch (const QelError& raised) {
        error = raised.Clone();
      }
    }
    if (error) {
      out << "WARNING : Concatenation of small curves failed(1)\n";
      // A null form makes `RefitGroup` pass over this curve; the rest of its group is still
      // joined.
      form.reset();
    }
  }
}

// One refitted curve for a group: its fits joined, then fitted again.
void QelCurvesImprovementSmallCurves::RefitGroup(Replacement& run, Group& group) {
  std::vector<const QelFrFNurbsMultiForm*> pieces;
  for (int r = group.first; r < group.first + group.count; ++r) {
    // Borrowed from `run.forms`, which must outlive the joined form's construction and the refit
    // of a lone piece.
    if (run.forms[r]) pieces.push_back(run.forms[r].get());
  }
  std::unique_ptr<QelFrFNurbsMultiForm> joined;
  const QelFrFNurbsMultiForm* concat = nullptr;
  try {
    if (pieces.size() > 1) {
      // The gap allowed between consecutive pieces. With a fit tolerance of 0.003 and a resolution
      // of 0.001, the newer rule allows 0.003 and the former one 0.00001.
      const double gap = _Level >= QelVyrVersionLevel_CleanCurve_C1Hybride
                             ? std::max(run.tolFit, 0.01 * run.resolution)
                             : 0.01 * run.resolution;
      joined = std::make_unique<QelFrFNurbsMultiForm>(Configuration(), pieces.data(),
                                                      static_cast<int>(pieces.size()), gap,
                                                      _Factory->GetTolerance());
      concat = joined.get();
    } else if (pieces.size() == 1) {
      concat = pieces.front();
    }
  } catch (const QelError&) {
    QelVyrOutput::GetOut() << "WARNING : Concatenation of small curves failed(2)\n";
    joined.reset();
    concat = nullptr;
  }
  // Stands outside the try block, so that an error rethrown by the refit reaches the caller.
  // Without a form, the group keeps its null result and is left out of the chain.
  if (concat) FitJoinedGroup(run, group, *concat);
}

void QelCurvesImprovementSmallCurves::FitJoinedGroup(Replacement& run, Group& group,
                                                     const QelFrFNurbsMultiForm& concat) {
  QelCurve* piece = nullptr;
  std::unique_ptr<QelCrvFittingToNurbsCrv> fitter;
  try {
    // Works on a copy, since the form may be one of the run's own and is received as const.
    QelFrFNurbsMultiForm reparametrised(concat);
    reparametrised.NormalReparametrisationForC1(0);
    if (run.mode2D) {
      piece = reparametrised.ConvertToPNurbs(_Factory, run.SupportOf(group.first));
    } else {
      piece = reparametrised.ConvertToNurbsCurve(_Factory);
    }
    if (!piece) {
      QelVyrnull();
      return;
    }
    const QelCrvLimits pieceLimits = piece->GetLimits();
    if (run.detection) {
      fitter.reset(QelCreateCrvFittingToNurbsCrv(_Factory, Configuration(), piece, pieceLimits,
                                                 run.tolFit, 0, QelSkillAdvanced));
      if (_Level >= QelVyrVersionLevel_CleanCurve_C1Hybride) {
        fitter->SetInternalMinLength(std::min(run.resolution, run.tolFit));
      }
    } else {
      fitter.reset(CreateCrvFittingToNurbsCrv(_Factory, *piece, run.tolFit, 0, QelSkillAdvanced));
      fitter->SetLimits(pieceLimits);
    }
    if (_Level >= QelVyrVersionLevel_CleanCurve_ForceFittingOnSmallConcat) {
      fitter->SetSideContinuity(2);
      fitter->ForceFitting();
    }
    if (!run.mode2D) fitter->Set3DOutput();
    fitter->SetMaxDegree(run.degree);
    if (run.detection) {
      // A fixed limit here; the former way allows as many arcs as the group has curves, so 3 for a
      // group of 3.
      fitter->SetMaxArcs(kConcatenationArcs);
    } else {
      fitter->SetMaxArcs(group.count);
      fitter->SetInternalMinLength(_SmallLength);
    }
    fitter->Run();
    group.result = run.mode2D ? static_cast<QelCurve*>(fitter->GetPNurbs())
                              : static_cast<QelCurve*>(fitter->GetNurbsCurve());
    // The fitter may hand back the very curve it was given, and removing that would destroy the
    // result. Otherwise the intermediate curve has served its purpose.
    if (piece != group.result) _Factory->Remove(piece, 0);
  } catch (const QelError&) {
    if (piece) _Factory->Remove(piece, 0);
    if (run.detection) {
      fitter.reset();
      // The error leaves the whole replacement, so the curves already made for earlier groups must
      // go too; nobody else knows them.
      run.RemoveResults(_Factory);
      throw;
    }
    group.result = nullptr;
  }
}

// The chain [previous, group curves, next], joined by the cleaner.
void QelCurvesImprovementSmallCurves::JoinToNeighbours(Replacement& run, Neighbour& previous,
                                                       int startFixed, Neighbour& next,
                                                       int endFixed) {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  std::vector<QelCurve*> chainCurves;
  std::vector<QelCrvLimits> chainLimits;
  std::vector<int> chainOrientations;
  std::vector<int> chainSides;
  // The four lists grow together, so that one index describes one curve. The side is 1 for a
  // neighbour and 0 for a group's curve.
  const auto add = [&](QelCurve* curve, const QelCrvLimits& limits, int orientation, int side) {
    chainCurves.push_back(curve);
    chainLimits.push_back(limits);
    chainOrientations.push_back(orientation);
    chainSides.push_back(side);
  };
  // The order previous, groups, next is the one by which `TakeCleanedCurves` finds the curves
  // again; both must skip the same absent ones.
  if (previous.curve) add(previous.curve, previous.limits, previous.orientation, 1);
  for (const Group& group : run.groups) {
    if (group.result) add(group.result, group.result->GetLimits(), 1, 0);
  }
  if (next.curve) add(next.curve, next.limits, next.orientation, 1);
  const int chainCount = static_cast<int>(chainCurves.size());
  if (chainCount == 1) out << " QelCurvesImprovementSmallCurves::ReplaceByApprox : nb = 1\n";
  if (chainCount == 0) {
    // With no neighbour and no fitted group, the run is emptied rather than left as it was.
    for (int r = 0; r < run.count; ++r) run.curves[r] = nullptr;
    return;
  }
  QelFrFCompositeCurve* chain =
      CreateCompositeCurve(chainCount, chainCurves.data(), chainLimits.data(),
                           chainOrientations.data(), chainSides.data());
  chain->SetSoftwareConfiguration(Configuration());
  CleanJoinedChain(run, chain, chainCount, previous, startFixed, next, endFixed);
}

void QelCurvesImprovementSmallCurves::CleanJoinedChain(Replacement& run,
                                                       QelFrFCompositeCurve* chain, int chainCount,
                                                       Neighbour& previous, int startFixed,
                                                       Neighbour& next, int endFixed) {
  // Fits that the cleaner rebuilt. They are removed only after the chain that was built on them.
  std::vector<QelCurve*> toDelete;
  std::unique_ptr<QelError> kept;
  QelFrFCompositeCurve* cleaned = nullptr;
  bool replaced = false;
  const std::unique_ptr<QelCCVCleanerV2> cleaner(
      CreateCCVCleanerV2(_Factory, Configuration(), chain, nullptr));
  if (cleaner) {
    try {
      ConfigureCleaner(*cleaner);
      if (startFixed) cleaner->SetFirstIsFixed();
      if (endFixed) cleaner->SetLastIsFixed();
      cleaner->Run();
      AddCleanerPoints(*cleaner);
      cleaned = cleaner->GetCleanedCCV();
      if (!cleaned) QelVyrnull();
      const int* flags = cleaner->GetNewCurveFlags();
      // Curves are matched by position, so a cleaned chain with another count cannot be assigned.
      // The run and its neighbours then stay as they were.
      if (cleaned && cleaned->GetNumberOfCurves() == chainCount) {
        replaced = true;
        TakeCleanedCurves(run, *cleaned, flags, previous, next, toDelete);
      }
    } catch (const QelError& raised) {
      QelVyrOutput::GetOut() << " QelCurvesImprovementSmallCurves(2) ==>  Erreur !!!!!!!!\n";
      if (run.detection) run.RemoveResults(_Factory);
      // Kept until the chains and the replaced curves are removed, then thrown again at the end.
      kept = raised.Clone();
    }
  }
  // The cleaner may return its input chain, which is removed once, further down.
  if (cleaned && cleaned != chain) {
    // A join that was not taken leaves no rebuilt neighbour behind.
    if (replaced) {
      Remove(cleaned);
    } else {
      QelCurvesImprovementUtilities::DelMCCCV(_Factory, cleaned, chain, chain, nullptr);
    }
  }
  // Curves made for a join that could not be made would be left to no one.
  if (!replaced && !kept) run.RemoveResults(_Factory);
  Remove(chain);
  for (QelCurve* curve : toDelete) _Factory->Remove(curve, 0);
  if (kept) kept->Throw();
}

// The cleaned curves in the places of the run's groups and of the neighbours.
void QelCurvesImprovementSmallCurves::TakeCleanedCurves(Replacement& run,
                                                        const QelFrFCompositeCurve& cleaned,
                                                        const int* flags, Neighbour& previous,
                                                        Neighbour& next,
                                                        std::vector<QelCurve*>& toDelete) {
  // Each group fills just its first place and the others stay null: groups (0, 2) and (2, 1) leave
  // curves at 0 and 2 and a null at 1.
  for (int r = 0; r < run.count; ++r) run.curves[r] = nullptr;
  // Position in the cleaned chain. With a previous neighbour and two fitted groups, these are 0,
  // then 1 and 2, and the next neighbour is at 3.
  int k = 0;
  if (previous.curve) {
    previous.curve = cleaned.GetCurve(0);
    previous.limits = cleaned.GetCurveLimits(0);
    previous.orientation = cleaned.GetOrientation(0);
    if (flags) previous.replaced = flags[0];
    k = 1;
  }
  for (const Group& group : run.groups) {
    // Such a group was not put in the chain, so `k` must not advance.
    if (!group.result) continue;
    run.curves[group.first] = cleaned.GetCurve(k);
    run.limits[group.first] = cleaned.GetCurveLimits(k);
    run.orientations[group.first] = cleaned.GetOrientation(k);
    // The cleaner put another curve in place of the fit, which now has no user left.
    if (run.curves[group.first] != group.result) toDelete.push_back(group.result);
    ++k;
  }
  if (next.curve) {
    next.curve = cleaned.GetCurve(k);
    next.limits = cleaned.GetCurveLimits(k);
    next.orientation = cleaned.GetOrientation(k);
    if (flags) next.replaced = flags[k];
  }
}

}  // namespace galvorn
