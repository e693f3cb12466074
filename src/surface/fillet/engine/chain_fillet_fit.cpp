// The least squares of one fillet: its spine knot vector, the data of its sections, the G1
// constraint with the fillet before it, the segmentation, the fit and the row refits.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/spline/eval_command.h"
#include "galvorn/surface/fillet/fillet_utilities.h"
#include "galvorn/surface/fillet/section_least_squares.h"
#include "surface/fillet/engine/chain_run.h"
#include "surface/fillet/engine/fillet_fit.h"

namespace galvorn {
namespace {

QelMathPoint GridPoint(const QelFrFFSFilletFit& fit, int pole, int section) {
  return QelMathPoint(&fit.grid[(pole * fit.sections + section) * fit.dim]);
}

}  // namespace

bool QelFrFFSChainRun::BuildSpineKnots(int iFillet, QelFrFFSFilletFit& fit) {
  QelFrFFSChainWork& w = *work;
  const std::vector<double>& knots = w.filletKnots[iFillet - 1];
  const int count = static_cast<int>(knots.size());
  std::vector<int> multiplicities(count, degree + 1);
  for (int k = 1; k + 1 < count; ++k) {
    int m = engine._ParamMode == 2            ? degree
            : engine._InternalContinuity == 0 ? degree - 1
                                              : degree - w.knotContinuity[iFillet - 1][k - 1];
    multiplicities[k] = std::clamp(m, 1, degree);  // never below 1, which order 2 would give
  }
  std::unique_ptr<QelError> error;
  fit.spineKnots =
      QelKnotVector(tolerance, error, degree, 0, count, knots.data(), multiplicities.data(), 0);
  if (error) throw *error;

  fit.first = w.firstSection[iFillet - 1];
  fit.sections = w.nbSections[iFillet - 1];
  const QelFrFNurbsMultiForm* section = w.sections[fit.first].get();
  if (!section || !section->GetKnotVector()) return false;
  fit.sectionKnots = *section->GetKnotVector();
  fit.sectionKnots.SetKnotValue(2, w.sectionWidthRef, &QelGetDefaultTolerance());
  fit.poles = fit.sectionKnots.GetNumberOfControlPoints();
  return true;
}

void QelFrFFSChainRun::FillGrid(QelFrFFSFilletFit& fit) {
  const QelFrFFSChainWork& w = *work;
  fit.dim = engine._FitDegree == 2 && engine._ContinuitySide1 == 1 ? 4 : 3;
  fit.grid.assign(static_cast<size_t>(fit.poles) * fit.sections * fit.dim, 0.0);
  for (int s = 0; s < fit.sections; ++s) {
    const QelFrFNurbsMultiForm& section = *w.sections[fit.first + s];
    for (int k = 0; k < fit.poles && k < section.GetNumberOfCPs(); ++k) {
      double* value = &fit.grid[(k * fit.sections + s) * fit.dim];
      const QelMathPoint& pole = section.GetControlPoints()[k];
      for (int c = 0; c < 3; ++c) value[c] = pole[c];
      if (fit.dim == 4) value[3] = section.IsRational() ? section.GetWeights()[k] : 1.0;
    }
  }
}

void QelFrFFSChainRun::ParametriseBorders(int iFillet, QelFrFFSFilletFit& fit) {
  QelFrFFSChainWork& w = *work;
  const int mode = engine._ParamMode;
  double* section = &w.sectionParams[fit.first];
  double* border0 = &w.border0Params[fit.first];
  double* border1 = &w.border1Params[fit.first];
  if (mode == 3) {
    border0[0] = border1[0] = 0;
    for (int s = 1; s < fit.sections; ++s) {
      border0[s] = border0[s - 1] + GridPoint(fit, 0, s).DistanceTo(GridPoint(fit, 0, s - 1));
      border1[s] =
          border1[s - 1] +
          GridPoint(fit, fit.poles - 1, s).DistanceTo(GridPoint(fit, fit.poles - 1, s - 1));
    }
    const std::vector<int>& at = w.knotSection[iFillet - 1];
    for (size_t i = 0; i + 1 < at.size(); ++i) {
      const int a = at[i], b = at[i + 1];
      const double span = section[b] - section[a];
      const double d0 = border0[b] - border0[a], d1 = border1[b] - border1[a];
      if (d0 <= e || d1 <= e) continue;
      const double start0 = border0[a], start1 = border1[a];
      for (int s = a; s < b; ++s) {
        border0[s] = section[a] + (border0[s] - start0) * span / d0;
        border1[s] = section[a] + (border1[s] - start1) * span / d1;
      }
    }
    border0[fit.sections - 1] = border1[fit.sections - 1] = section[fit.sections - 1];
  }
  if (mode >= 1 && mode <= 3) {
    const double weight = mode == 1 ? w.borderRatio[iFillet - 1] : 0.0;
    for (int s = 0; s < fit.sections; ++s)
      section[s] = weight * border1[s] + (1 - weight) * border0[s];
  }
  fit.smoothing = engine._SmoothingWeight;
  if (fit.spineKnots.GetDegree() > 8 && fit.smoothing < 0.04) fit.smoothing = 0.04;
}

/// The tangent plane of the previous fillet's surface gives each row its start direction.
///
/// When one pole cannot be projected onto that surface (the search raises, finds no foot or no
/// normal there, or an end pole lies farther than the resolution from it), the G1 constraint is
/// dropped for the whole fillet, not for that pole alone, and the fit goes on in position, where
/// the search's error would otherwise end the whole chain. The row of tangents is one constraint:
/// its end scales come from the first and last poles, and a row tied in part would kink the
/// surface where the ties stop.
void QelFrFFSChainRun::ConstrainWithPrevious(QelFrFFSFilletFit& fit) {
  const QelFrFFSChainWork& w = *work;
  const double* section = &w.sectionParams[fit.first];
  const double interval = fit.sections > 1 ? section[1] - section[0] : 0.0;
  if (fit.sections < 2 || interval == 0) {
    fit.g1 = false;
    return;
  }
  fit.m0 = GridPoint(fit, 0, 1).DistanceTo(GridPoint(fit, 0, 0)) / interval;
  fit.m1 = GridPoint(fit, fit.poles - 1, 1).DistanceTo(GridPoint(fit, fit.poles - 1, 0)) / interval;
  link.g1Tangents.assign(static_cast<size_t>(fit.poles) * fit.dim, 0.0);
  const QelFrFNurbsMultiForm& firstSection = *w.sections[fit.first];
  for (int k = 0; k < fit.poles && fit.g1; ++k) {
    if (!previousSurface) break;
    // The Greville abscissa of the pole, the end knots at the ends, on the section's own knots.
    const QelKnotVector& own = *firstSection.GetKnotVector();
    const double t = k == 0               ? own.GetFirstKnot()
                     : k == fit.poles - 1 ? own.GetLastKnot()
                                          : own.ParameterAssociatedToVertexRank(k + 1);
    const QelMathPoint point = firstSection.EvalPoint(t, 1);
    QelMathVector normal;
    try {
      std::unique_ptr<QelDistanceMinPtSur> distance(
          QelCreateDistanceMin(factory, configuration, point, previousSurface, QelSkillBasic));
      if (!distance || distance->Run() != 0 || distance->GetStatus() != 0) {
        fit.g1 = false;
        break;
      }
      if ((k == 0 || k == fit.poles - 1) && distance->GetDistance() > r) {
        QelVyrOutput::GetOut() << " ---- distance de = " << distance->GetDistance()
                               << " on supprime la contrainte ... \n";
        fit.g1 = false;
        break;
      }
      if (!previousSurface->EvalNormal(distance->GetSurParam(), normal)) {
        fit.g1 = false;
        break;
      }
    } catch (const QelError&) {
      // No projection: without a tangent plane there is no constraint to keep.
      fit.g1 = false;
      break;
    }
    QelMathVector direction = GridPoint(fit, k, 1) - GridPoint(fit, k, 0);
    direction = direction - normal * direction.Dot(normal);
    direction.NormalizeOrZero();
    double* tangent = &link.g1Tangents[k * fit.dim];
    for (int c = 0; c < 3; ++c) tangent[c] = direction[c];
  }
  if (!fit.g1) return;
  const double* first = &link.g1Tangents[0];
  const double* last = &link.g1Tangents[(fit.poles - 1) * fit.dim];
  for (int c = 0; c < 3; ++c) {
    fit.endTangentScale[c] = fit.m0 * first[c];
    fit.endTangentScale[4 + c] = fit.m1 * last[c];
  }
  fit.endTangentScale[3] = fit.endTangentScale[7] = 0;
}

void QelFrFFSChainRun::Segmentation(int iFillet, QelFrFFSFilletFit& fit) {
  QelFrFFSChainWork& w = *work;
  int wanted = engine._MaxSegments;
  const int faces = w.nbFaces[iFillet - 1];
  if (engine._MaxSegments < 1000 && engine._Concatenation && faces > 1) {
    QelVyrOutput::GetOut()
        << " GlobalNurbs: plus de faces a approcher que de Segments dispo, _MaxSegments : "
        << engine._MaxSegments << " , Nb Faces :  " << faces << "\n";
    wanted = engine._MaxSegments == 1 ? faces : faces + engine._MaxSegments;
  }
  if (wanted <= fit.spineKnots.GetNumberOfArcs()) return;
  QelKnotVector* knots = nullptr;
  fit.errorApprox = QelFrFFSFilletUtilities::ComputeSegmentation(
      factory, configuration, fit.dim, fit.sections, fit.poles, fit.grid.data(),
      static_cast<int>(w.knotSection[iFillet - 1].size()), w.knotSection[iFillet - 1].data(),
      engine._ParamMode >= 2 ? 1 : 0, &w.sectionParams[fit.first], &w.border0Params[fit.first],
      &w.border1Params[fit.first], &fit.spineKnots, engine._SegmentTolerance, engine._MaxSegments,
      knots, fit.smoothing, fit.g1 ? 1 : 0, fit.endTangentScale, engine._Concatenation,
      engine._ImproveContinuity);
  std::unique_ptr<QelKnotVector> owned(knots);
  if (owned) fit.spineKnots = *owned;
}

void QelFrFFSChainRun::MainFit(int iFillet, QelFrFFSFilletFit& fit) {
  QelFrFFSChainWork& w = *work;
  if (iFillet > 1 && fit.g1 && !link.g1Tangents.empty()) {
    for (int k = 0; k < fit.poles; ++k) {
      const double scale = fit.m0 + (fit.m1 - fit.m0) * k / std::max(fit.poles - 1, 1);
      for (int c = 0; c < fit.dim; ++c) link.g1Tangents[k * fit.dim + c] *= scale;
    }
  }
  fit.fitKnots = QelKnotVector(3);
  QelFrFFSFilletUtilities::CheckKnots(factory, &fit.spineKnots, fit.sections,
                                      &w.sectionParams[fit.first], &fit.fitKnots);
  if (iFillet > 1) {
    if (fit.errorApprox == QelFrFFSError::ApproxTolNotRespected &&
        (!engine._Concatenation || engine._MaxSegments < 1000) && fit.g1) {
      fit.g1 = false;
      fit.g1Relaxed = true;
      QelVyrOutput::GetOut() << " ErrorApprox == QelFrFFSError::ApproxTolNotRespected, on relache "
                                "la contrainte G1 .... \n";
    }
    if (fit.g1) fit.fitKnots.SetDegree(engine._Order - 1);
  }
  const QelKnotVector spineKnots = fit.spineKnots, fitKnots = fit.fitKnots;
  if (!FitAndRefine(iFillet, fit)) QelVyrRaiseNull();
  KeepJoinWithPrevious(iFillet, fit, spineKnots, fitKnots);
}

/// The least squares of the fillet's sections on the fit's knots, refined until its borders keep
/// to the supports as far as refining helps; false when the least squares give nothing.
bool QelFrFFSChainRun::FitAndRefine(int iFillet, QelFrFFSFilletFit& fit) {
  fit.form = FitSections(iFillet, fit, false);
  if (!fit.form) return false;
  // The fit holds the end sections but leaves the slope along the spine free at each end, and
  // there the borders can leave the contact curves and tilt off the supports' tangent planes by
  // several times the angle tolerance, positions staying within the approximation's tolerance.
  // Such a fit is made again with the slopes of the exact end sections held as well.
  bool slopesHeld = false;
  if (EndsLeaveSupports(iFillet, fit)) {
    std::unique_ptr<QelFrFNurbsMultiForm> held = FitSections(iFillet, fit, true);
    if (held) fit.form = std::move(held), slopesHeld = true;
  }
  HoldTangencyAlongBorders(iFillet, fit, slopesHeld);
  HoldCurvatureAlongBorders(iFillet, fit, slopesHeld);
  return true;
}

/// The least squares of the fillet's sections along the spine: the G1 constraint with the
/// previous fillet at the first section when it holds, and, when `holdEndSlopes` is set, the
/// slopes of the end sections that it leaves free (both, or the last one under the G1
/// constraint). A held slope weighs as the emphasised sections do, times the interval to the next
/// section, so that a miss of the slope counts as the miss of a position one interval in, at any
/// model size. The G1 constraint stays unweighted.
std::unique_ptr<QelFrFNurbsMultiForm> QelFrFFSChainRun::FitSections(int iFillet,
                                                                    const QelFrFFSFilletFit& fit,
                                                                    bool holdEndSlopes) const {
  constexpr double kEmphasis = 1000;  // the weight of the emphasised sections in the fit
  const QelFrFFSChainWork& w = *work;
  std::vector<int> indices;
  std::vector<double> tangents, weights;
  if (fit.g1) {
    indices.push_back(0);
    tangents.assign(link.g1Tangents.begin(), link.g1Tangents.end());
    weights.push_back(1.0);
  }
  for (int end = fit.g1 ? 1 : 0; holdEndSlopes && end < 2; ++end) {
    double interval = 0;
    if (!EndSlopes(fit, end, tangents, interval)) return nullptr;
    indices.push_back(end == 0 ? 0 : fit.sections - 1);
    weights.push_back(kEmphasis * interval);
  }
  const int count = static_cast<int>(indices.size());
  QelFrFFSBlsMultiForm fitter(
      factory, configuration, &fit.fitKnots, 1, static_cast<int>(w.knotSection[iFillet - 1].size()),
      w.knotSection[iFillet - 1].data(), fit.dim, fit.poles, fit.sections, fit.grid.data(),
      &w.sectionParams[fit.first], count, count ? indices.data() : nullptr,
      count ? tangents.data() : nullptr, fit.smoothing);
  if (holdEndSlopes) fitter.SetTangentWeights(weights.data());
  fitter.Run();
  return std::unique_ptr<QelFrFNurbsMultiForm>(fitter.GetResult());
}

void QelFrFFSChainRun::RefitRows(int iFillet, QelFrFFSFilletFit& fit) {
  QelFrFFSChainWork& w = *work;
  if (engine._ParamMode < 2 || fit.poles <= 1) return;
  double* section = &w.sectionParams[fit.first];
  const double* border0 = &w.border0Params[fit.first];
  const double* border1 = &w.border1Params[fit.first];
  const std::vector<int>& at = w.knotSection[iFillet - 1];
  for (int k = 1; k < fit.poles; ++k) {
    if (engine._ParamMode == 3) {
      section[0] = 0;
      for (int s = 1; s < fit.sections; ++s)
        section[s] = section[s - 1] + GridPoint(fit, k, s).DistanceTo(GridPoint(fit, k, s - 1));
      for (size_t i = 0; i + 1 < at.size(); ++i) {
        const int a = at[i], b = at[i + 1];
        const double increment = section[b] - section[a];
        if (increment < e) continue;
        const double start = section[a];
        for (int s = a; s < b; ++s)
          section[s] = border0[a] + (section[s] - start) * (border0[b] - border0[a]) / increment;
      }
      section[fit.sections - 1] = border0[fit.sections - 1];
    } else {
      const double t = static_cast<double>(k) / (fit.poles - 1);
      for (int s = 1; s + 1 < fit.sections; ++s) section[s] = (1 - t) * border0[s] + t * border1[s];
    }
    const bool changed = QelFrFFSFilletUtilities::CheckKnots(factory, &fit.spineKnots, fit.sections,
                                                             section, &fit.fitKnots) != 0;
    QelFrFFSBlsMultiForm fitter(factory, configuration, &fit.fitKnots, 1,
                                static_cast<int>(at.size()), at.data(), fit.dim, 1, fit.sections,
                                &fit.grid[k * fit.sections * fit.dim], section, 0, nullptr, nullptr,
                                fit.smoothing);
    fitter.Run();
    std::unique_ptr<QelFrFNurbsMultiForm> row(fitter.GetResult());
    if (!row) continue;
    if (changed) row->ChangeKnotVector(fit.spineKnots, 0, 0);
    const int n = fit.form->GetNumberOfCPsByForm();
    if (row->GetNumberOfCPsByForm() != n) continue;
    for (int i = 1; i <= n; ++i)
      fit.form->SetOneControlPoint(i, k + 1, row->GetOneControlPoint(i, 1));
  }
}

void QelFrFFSChainRun::SetRationalWeights(QelFrFFSFilletFit& fit) {
  const QelFrFNurbsMultiForm* firstSection =
      work->sections.empty() ? nullptr : work->sections[0].get();
  if (fit.dim != 3 || !firstSection || !firstSection->IsRational()) return;
  const int n = fit.form->GetNumberOfCPsByForm();
  std::vector<double> weights(static_cast<size_t>(n) * fit.poles);
  // Stored spine index by spine index, the forms of one index together.
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < fit.poles; ++k)
      weights[i * fit.poles + k] = k == 0 || k == fit.poles - 1 ? 1.0 : 0.2;
  fit.form->SetWeights(weights.data());
}

void QelFrFFSChainRun::PrepareNextConstraint(int iFillet, QelFrFFSFilletFit& fit) {
  const QelFrFFSChainWork& w = *work;
  if (w.nrFillets <= 1) return;
  const int n = fit.form->GetNumberOfCPsByForm();
  link.g1Tangents.assign(static_cast<size_t>(fit.poles) * fit.dim, 0.0);
  for (int k = 1; k <= fit.poles && n >= 2; ++k) {
    QelMathVector d = fit.form->GetOneControlPoint(n, k) - fit.form->GetOneControlPoint(n - 1, k);
    d.NormalizeOrZero();
    for (int c = 0; c < 3; ++c) link.g1Tangents[(k - 1) * fit.dim + c] = d[c];
  }
  link.endPoles.clear();
  link.endDerivatives.clear();
  const double last = fit.form->GetKnotVector()->GetLastKnot();
  for (int k = 1; k <= fit.poles && fit.dim == 3 && !fit.form->IsRational(); ++k) {
    QelMathPoint pole;
    QelMathVector along;
    fit.form->EvalAtParameter(last, QelCrvEvalCommand::EvalUpToFirstDerivative, &pole, &along,
                              nullptr, nullptr, k);
    link.endPoles.push_back(pole);
    link.endDerivatives.push_back(along);
  }
  link.g1WithPrevious = iFillet < w.nrFillets && iFillet <= w.connections.Size() &&
                                w.connections[iFillet] > 0 && engine._MaxSegments > 1
                            ? 1
                            : 0;
}

}  // namespace galvorn
