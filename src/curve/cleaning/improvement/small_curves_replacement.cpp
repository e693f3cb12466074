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

/// A maximal sequence of run curves on one support.
struct Group {
  int first = 0;
  int count = 0;
  QelCurve* result = nullptr;
};

}  // namespace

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

void QelCurvesImprovementSmallCurves::ReplaceByApprox(
    QelCurve*& previous, QelCrvLimits& previousLimits, int& previousOrientation, int startFixed,
    int& previousReplaced, QelCurve*& next, QelCrvLimits& nextLimits, int& nextOrientation,
    int endFixed, int& nextReplaced, int count, QelCurve** curves, QelCrvLimits* limits,
    int* orientations) {
  if (!_Factory) QelVyrnull();
  const double tolFit = _StepDeformation / 3;
  const double resolution = _Factory ? _Factory->GetResolution(0) : 0;
  const int degree = _Level >= QelVyrVersionLevel_CleanCurve_SmoothConstraints ? _MaxDegree : 7;
  const bool detection = _Level >= QelVyrVersionLevel_CleanCurve_SmallOverConstrained;
  QelVyrOutput& out = QelVyrOutput::GetOut();

  // In (u, v) when every run curve lies on a surface, in groups of one support each.
  bool mode2D = _Localizer != nullptr;
  for (int r = 0; r < count && mode2D; ++r) mode2D = dynamic_cast<QelPCurve*>(curves[r]) != nullptr;
  auto supportOf = [&](int r) {
    const auto* pcurve = dynamic_cast<const QelPCurve*>(curves[r]);
    return pcurve ? pcurve->GetSupport() : nullptr;
  };
  std::vector<Group> groups;
  for (int r = 0; r < count; ++r) {
    if (groups.empty() || (mode2D && supportOf(r) != supportOf(r - 1))) groups.push_back({r, 0});
    ++groups.back().count;
  }

  // The fit of each small curve, in the chain's direction.
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> forms(count);
  for (int r = 0; r < count; ++r) {
    std::unique_ptr<QelCrvFittingToNurbsCrv> fitter;
    if (detection) {
      fitter.reset(QelCreateCrvFittingToNurbsCrv(_Factory, Configuration(), curves[r], limits[r],
                                                 tolFit, 0, QelSkillAdvanced));
    } else {
      fitter.reset(CreateCrvFittingToNurbsCrv(_Factory, *curves[r], tolFit, 0, QelSkillAdvanced));
      if (fitter) fitter->SetLimits(limits[r]);
    }
    if (!fitter) {
      QelVyrnull();
      continue;
    }
    if (!mode2D) fitter->Set3DOutput();
    fitter->SetMaxDegree(degree);
    std::unique_ptr<QelError> error;
    RunOperatorGuarded(fitter.get(), error);
    if (!error) {
      try {
        forms[r].reset(fitter->GetMultiForm());
        forms[r]->ActiveSplit(limits[r].GetLowValue(), limits[r].GetHighValue(), 0.0);
        if (orientations[r] < 0) forms[r]->Invert();
      } catch (const QelError& raised) {
        error = raised.Clone();
      }
    }
    if (error) {
      out << "WARNING : Concatenation of small curves failed(1)\n";
      forms[r].reset();
    }
  }

  // One refitted curve per group.
  auto removeResults = [&] {
    for (Group& group : groups) {
      if (group.result) _Factory->Remove(group.result, 0);
      group.result = nullptr;
    }
  };
  for (Group& group : groups) {
    std::vector<const QelFrFNurbsMultiForm*> pieces;
    for (int r = group.first; r < group.first + group.count; ++r) {
      if (forms[r]) pieces.push_back(forms[r].get());
    }
    std::unique_ptr<QelFrFNurbsMultiForm> joined;
    const QelFrFNurbsMultiForm* concat = nullptr;
    try {
      if (pieces.size() > 1) {
        const double gap = _Level >= QelVyrVersionLevel_CleanCurve_C1Hybride
                               ? std::max(tolFit, 0.01 * resolution)
                               : 0.01 * resolution;
        joined = std::make_unique<QelFrFNurbsMultiForm>(Configuration(), pieces.data(),
                                                        static_cast<int>(pieces.size()), gap,
                                                        _Factory->GetTolerance());
        concat = joined.get();
      } else if (pieces.size() == 1) {
        concat = pieces.front();
      }
    } catch (const QelError&) {
      out << "WARNING : Concatenation of small curves failed(2)\n";
      joined.reset();
      concat = nullptr;
    }
    if (!concat) continue;

    QelCurve* piece = nullptr;
    std::unique_ptr<QelCrvFittingToNurbsCrv> fitter;
    try {
      QelFrFNurbsMultiForm reparametrised(*concat);
      reparametrised.NormalReparametrisationForC1(0);
      if (mode2D) {
        piece = reparametrised.ConvertToPNurbs(_Factory, supportOf(group.first));
      } else {
        piece = reparametrised.ConvertToNurbsCurve(_Factory);
      }
      if (!piece) {
        QelVyrnull();
        continue;
      }
      const QelCrvLimits pieceLimits = piece->GetLimits();
      if (detection) {
        fitter.reset(QelCreateCrvFittingToNurbsCrv(_Factory, Configuration(), piece, pieceLimits,
                                                   tolFit, 0, QelSkillAdvanced));
        if (_Level >= QelVyrVersionLevel_CleanCurve_C1Hybride) {
          fitter->SetInternalMinLength(std::min(resolution, tolFit));
        }
      } else {
        fitter.reset(CreateCrvFittingToNurbsCrv(_Factory, *piece, tolFit, 0, QelSkillAdvanced));
        fitter->SetLimits(pieceLimits);
      }
      if (_Level >= QelVyrVersionLevel_CleanCurve_ForceFittingOnSmallConcat) {
        fitter->SetSideContinuity(2);
        fitter->ForceFitting();
      }
      if (!mode2D) fitter->Set3DOutput();
      fitter->SetMaxDegree(degree);
      if (detection) {
        fitter->SetMaxArcs(kConcatenationArcs);
      } else {
        fitter->SetMaxArcs(group.count);
        fitter->SetInternalMinLength(_SmallLength);
      }
      fitter->Run();
      group.result = mode2D ? static_cast<QelCurve*>(fitter->GetPNurbs())
                            : static_cast<QelCurve*>(fitter->GetNurbsCurve());
      if (piece != group.result) _Factory->Remove(piece, 0);
    } catch (const QelError&) {
      if (piece) _Factory->Remove(piece, 0);
      if (detection) {
        fitter.reset();
        removeResults();
        throw;
      }
      group.result = nullptr;
    }
  }
  forms.clear();

  // The chain [previous, group curves, next], joined by the cleaner.
  std::vector<QelCurve*> chainCurves;
  std::vector<QelCrvLimits> chainLimits;
  std::vector<int> chainOrientations;
  std::vector<int> chainSides;
  if (previous) {
    chainCurves.push_back(previous);
    chainLimits.push_back(previousLimits);
    chainOrientations.push_back(previousOrientation);
    chainSides.push_back(1);
  }
  for (const Group& group : groups) {
    if (!group.result) continue;
    chainCurves.push_back(group.result);
    chainLimits.push_back(group.result->GetLimits());
    chainOrientations.push_back(1);
    chainSides.push_back(0);
  }
  if (next) {
    chainCurves.push_back(next);
    chainLimits.push_back(nextLimits);
    chainOrientations.push_back(nextOrientation);
    chainSides.push_back(1);
  }
  const int chainCount = static_cast<int>(chainCurves.size());
  if (chainCount == 1) out << " QelCurvesImprovementSmallCurves::ReplaceByApprox : nb = 1\n";
  if (chainCount == 0) {
    for (int r = 0; r < count; ++r) curves[r] = nullptr;
    return;
  }
  QelFrFCompositeCurve* chain =
      CreateCompositeCurve(chainCount, chainCurves.data(), chainLimits.data(),
                           chainOrientations.data(), chainSides.data());
  chain->SetSoftwareConfiguration(Configuration());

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
      if (cleaned && cleaned->GetNumberOfCurves() == chainCount) {
        replaced = true;
        for (int r = 0; r < count; ++r) curves[r] = nullptr;
        int k = 0;
        if (previous) {
          previous = cleaned->GetCurve(0);
          previousLimits = cleaned->GetCurveLimits(0);
          previousOrientation = cleaned->GetOrientation(0);
          if (flags) previousReplaced = flags[0];
          k = 1;
        }
        for (const Group& group : groups) {
          if (!group.result) continue;
          curves[group.first] = cleaned->GetCurve(k);
          limits[group.first] = cleaned->GetCurveLimits(k);
          orientations[group.first] = cleaned->GetOrientation(k);
          if (curves[group.first] != group.result) toDelete.push_back(group.result);
          ++k;
        }
        if (next) {
          next = cleaned->GetCurve(k);
          nextLimits = cleaned->GetCurveLimits(k);
          nextOrientation = cleaned->GetOrientation(k);
          if (flags) nextReplaced = flags[k];
        }
      }
    } catch (const QelError& raised) {
      out << " QelCurvesImprovementSmallCurves(2) ==>  Erreur !!!!!!!!\n";
      if (detection) removeResults();
      kept = raised.Clone();
    }
  }
  if (cleaned && cleaned != chain) {
    // A join that was not taken leaves no rebuilt neighbour behind.
    if (replaced) {
      Remove(cleaned);
    } else {
      QelCurvesImprovementUtilities::DelMCCCV(_Factory, cleaned, chain, chain, nullptr);
    }
  }
  // Curves made for a join that could not be made would be left to no one.
  if (!replaced && !kept) removeResults();
  Remove(chain);
  for (QelCurve* curve : toDelete) _Factory->Remove(curve, 0);
  if (kept) kept->Throw();
}

}  // namespace galvorn
