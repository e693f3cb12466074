// The tangency of a fitted fillet to its supports along the whole of its borders, and the knots
// of the spine that the fit refines where a border tilts off its support's tangent plane.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "galvorn/platform/spline/eval_command.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/surface/fillet/fillet_utilities.h"
#include "galvorn/surface/fillet/topological_utilities.h"
#include "surface/fillet/engine/border_feet.h"
#include "surface/fillet/engine/chain_run.h"
#include "surface/fillet/engine/fillet_fit.h"

namespace galvorn {
namespace {

constexpr int kSamplesPerArc = 8;  // even places of an arc where a miss is measured

/// One border of a fitted fillet against its support. The border is form `border` of the fit
/// (from 1), and the form beside it, `inward`, gives the direction across: at a clamped end of
/// the sections the net's derivative across the section runs from the border's pole to the next.
/// The form `far` is the other border.
class BorderProbe {
 public:
  BorderProbe(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
              const QelSurface& support, int border, int inward, int far)
      : _Factory(factory),
        _Feet(factory, configuration, support),
        _Border(border),
        _Inward(inward),
        _Far(far) {}

  /// The angle (radians) between the normal of the fit's net at the border, at `local` on `arc`
  /// of the spine (from 1, one-sided on that arc), and the support's normal at the border point's
  /// foot. 0 where the net has no normal or the support has no foot, and where the section is
  /// shorter than the resolution: the end of the result collapses such a section to a point,
  /// which meets the supports at their contact.
  double Tilt(const QelFrFNurbsMultiForm& form, int arc, double local) {
    QelMathPoint point, beside, far;
    QelMathVector along;
    form.Eval(arc, local, QelCrvEvalCommand::EvalUpToFirstDerivative, &point, &along, nullptr,
              nullptr, _Border);
    form.Eval(arc, local, QelCrvEvalCommand::EvalPoint, &far, nullptr, nullptr, nullptr, _Far);
    if (point.DistanceTo(far) < _Factory->GetResolution(0)) return 0.0;
    form.Eval(arc, local, QelCrvEvalCommand::EvalPoint, &beside, nullptr, nullptr, nullptr,
              _Inward);
    QelMathVector normal = along.Cross(beside - point);
    QelMathVector supportNormal;
    if (!normal.NormalizeOrZero() || !_Feet.Find(point) || !_Feet.Normal(supportNormal)) return 0.0;
    return std::atan2(normal.Cross(supportNormal).Norm(), std::abs(normal.Dot(supportNormal)));
  }

 private:
  QelGeoFactory* _Factory;
  QelFrFFSBorderFeet _Feet;
  int _Border, _Inward, _Far;
};

}  // namespace

QelFrFFSArcTop ClimbArcTop(const QelCallable<double(double)>& f, double length, double climbFrom) {
  double values[kSamplesPerArc + 1];
  QelFrFFSArcTop top;
  for (int k = 0; k <= kSamplesPerArc; ++k) {
    values[k] = f(length * k / kSamplesPerArc);
    if (values[k] > top.value) top = {values[k], length * k / kSamplesPerArc};
  }
  for (int k = 0; k <= kSamplesPerArc; ++k) {
    const bool peak = (k == 0 || values[k] >= values[k - 1]) &&
                      (k == kSamplesPerArc || values[k] >= values[k + 1]);
    if (!peak || values[k] <= climbFrom) continue;
    const double low = length * std::max(k - 1, 0) / kSamplesPerArc;
    const double high = length * std::min(k + 1, kSamplesPerArc) / kSamplesPerArc;
    const auto minus = [&f](double x) { return -f(x); };
    const QelSearchResult climbed = FindBracketedMinimum(
        minus, low, high, length * k / kSamplesPerArc, -values[k], 1e-6 * length);
    if (-climbed.value > top.value) top = {-climbed.value, climbed.x};
  }
  return top;
}

double WorstMiss(const std::vector<QelFrFFSArcMiss>& misses) {
  double worst = 0;
  for (const QelFrFFSArcMiss& miss : misses) worst = std::max(worst, miss.value);
  return worst;
}

/// After the main fit: while a border of the fit tilts off its support's tangent plane by more
/// than the model's angle resolution somewhere along an arc of the spine, the knots of that arc
/// are refined and the sections fitted again, in at most `kFilletRefinementRounds` rounds. The
/// segmentation chose the knots for the positions of the border rows alone, and the slope of a
/// border along the spine can leave the support's tangent plane while its positions hold: three
/// merged faces tilted by up to 3.5 angle resolutions inside the result, within 2.1 resolutions
/// in position. Each round tries every refinement of `QelFrFFSArcRefinement` on all the tilted
/// arcs at once and keeps the fit that tilts least. From
/// `QelVyrVersionLevel_Fillet_TangencyRefinesNeighbours` on, when no refinement of the tilted arcs
/// tilts less, those that tilt more than half, then a quarter, of the resolution are refined with
/// them, as the curvature's rounds do: an arc of few sections split alone lets the fit swing with
/// its neighbours. A round that tilts no less than the fit before it is dropped, and ends the
/// rounds. A fit that keeps to the resolution keeps its bits. The tilt of the fit kept is left in
/// `fit.tilt`.
void QelFrFFSChainRun::HoldTangencyAlongBorders(int iFillet, QelFrFFSFilletFit& fit,
                                                bool holdEndSlopes) {
  const double allowed = tolerance->GetAngleResolution();
  std::vector<QelFrFFSArcMiss> tilts = SpanTilts(iFillet, fit);
  fit.tilt = WorstMiss(tilts);
  for (int round = 0; round < kFilletRefinementRounds && fit.tilt > allowed; ++round) {
    QelFrFFSRefinedFit best;
    for (const double share : {1.0, 0.5, 0.25}) {
      if (share < 1 && (level < QelVyrVersionLevel_Fillet_TangencyRefinesNeighbours ||
                        (best.form && WorstMiss(best.tilts) < fit.tilt)))
        break;
      for (const QelFrFFSArcRefinement refinement :
           {QelFrFFSArcRefinement::kSplitAtMiddle, QelFrFFSArcRefinement::kSplitAtPeak,
            QelFrFFSArcRefinement::kSimpleEnds}) {
        QelFrFFSRefinedFit trial =
            RefitRefined(iFillet, fit, tilts, share * allowed, refinement, holdEndSlopes);
        if (trial.form && (!best.form || WorstMiss(trial.tilts) < WorstMiss(best.tilts)))
          best = std::move(trial);
      }
    }
    if (!best.form || WorstMiss(best.tilts) >= fit.tilt) return;
    fit.spineKnots = best.spineKnots;
    fit.fitKnots = best.fitKnots;
    fit.form = std::move(best.form);
    tilts = std::move(best.tilts);
    fit.tilt = WorstMiss(tilts);
  }
}

/// The fit on the spine knots refined at every arc whose miss exceeds `allowed`, and its tilts.
/// No form when no arc can be refined so or the fit gives none; `fit` is left as it was.
QelFrFFSRefinedFit QelFrFFSChainRun::RefitRefined(int iFillet, const QelFrFFSFilletFit& fit,
                                                  const std::vector<QelFrFFSArcMiss>& misses,
                                                  double allowed, QelFrFFSArcRefinement refinement,
                                                  bool holdEndSlopes) const {
  QelFrFFSRefinedFit trial;
  if (!RefineMissingArcs(iFillet, fit, misses, allowed, refinement, trial)) return trial;
  QelFrFFSFilletFit refined;
  refined.first = fit.first;
  refined.sections = fit.sections;
  refined.poles = fit.poles;
  refined.dim = fit.dim;
  refined.grid = fit.grid;
  refined.sectionKnots = fit.sectionKnots;
  refined.fitKnots = trial.fitKnots;
  refined.g1 = fit.g1;
  refined.smoothing = fit.smoothing;
  refined.form = FitSections(iFillet, refined,
                             holdEndSlopes || refinement == QelFrFFSArcRefinement::kHeldEndSlopes);
  if (refined.form) trial.tilts = SpanTilts(iFillet, refined);
  trial.form = std::move(refined.form);
  return trial;
}

/// The largest tilt (radians) of either border of the fit off its support, arc by arc of the
/// fit's spine knots, and where it stands: the angle between the net's normal at the border and
/// the support's normal at the foot, at even places of each arc and climbed between them. The
/// supports of an arc are those of the face that holds its middle; the border of a support is the
/// end row whose point at that middle lies nearer to it. An arc without supports counts 0.
std::vector<QelFrFFSArcMiss> QelFrFFSChainRun::SpanTilts(int iFillet,
                                                         const QelFrFFSFilletFit& fit) const {
  std::vector<QelFrFFSArcMiss> tilts;
  const QelKnotVector* knots = fit.form ? fit.form->GetKnotVector() : nullptr;
  if (!knots || fit.poles < 2) return tilts;
  tilts.resize(knots->GetNumberOfArcs());
  for (int arc = 1; arc <= knots->GetNumberOfArcs(); ++arc) {
    const double start = knots->GetKnots()[arc - 1];
    const double length = knots->GetKnots()[arc] - start;
    const QelSurface* supports[2];
    if (!ArcSupports(iFillet, start + 0.5 * length, supports)) continue;
    const bool firstRowOnFirst =
        FirstRowNearer(*fit.form, fit.poles, start + 0.5 * length, *supports[0]);
    for (int side = 0; side < 2; ++side) {
      const bool firstRow = (side == 0) == firstRowOnFirst;
      BorderProbe probe(factory, configuration, *supports[side], firstRow ? 1 : fit.poles,
                        firstRow ? 2 : fit.poles - 1, firstRow ? fit.poles : 1);
      const QelFrFFSArcTop top =
          ClimbArcTop([&](double local) { return probe.Tilt(*fit.form, arc, local); }, length);
      if (top.value > tilts[arc - 1].value) tilts[arc - 1] = {top.value, start + top.place};
    }
  }
  return tilts;
}

/// The supports of the fillet's face that holds spine parameter `t`; false when one is missing.
bool QelFrFFSChainRun::ArcSupports(int iFillet, double t, const QelSurface* (&supports)[2]) const {
  const QelFrFFSChainWork& w = *work;
  const std::vector<double>& faceKnots = w.filletKnots[iFillet - 1];
  int face = 0;
  while (face + 1 < w.nbFaces[iFillet - 1] && face + 1 < static_cast<int>(faceKnots.size()) &&
         faceKnots[face + 1] <= t)
    ++face;
  const int index = w.FaceIndex(w.firstFace[iFillet - 1] + face);
  const auto supportOf = [index](QelBody* body, const QelRawCollint& indices) {
    return index >= 1 && index <= indices.Size()
               ? QelFrFFSTopologicalUtilities::GetSurfaceFromBody(body, indices[index])
               : nullptr;
  };
  supports[0] = supportOf(engine._SupportBody1.Get(), engine._SupportIndices1);
  supports[1] = supportOf(engine._SupportBody2.Get(), engine._SupportIndices2);
  return supports[0] && supports[1];
}

/// Whether the first row of the fit lies nearer to `support` than the last, at spine parameter
/// `t`; true when either has no foot.
bool QelFrFFSChainRun::FirstRowNearer(const QelFrFNurbsMultiForm& form, int poles, double t,
                                      const QelSurface& support) const {
  double distance[2];
  QelSurParam foot;
  for (int row = 0; row < 2; ++row) {
    if (!Foot(form.EvalPoint(t, row == 0 ? 1 : poles), support, distance[row], foot)) return true;
  }
  return distance[0] <= distance[1];
}

/// The spine knots of the fit refined at every arc whose miss exceeds `allowed`, and the fit's
/// knots made from them as the main fit makes them. A split adds a simple knot at the arc's
/// middle or where it misses most (kept a tenth of the arc from its ends), when each part holds a
/// section and the arc holds three (two up to degree 3), as the row fits ask of a span they
/// split. Simple ends lower to 1 the multiplicity of the knots that bound the arc, but for the
/// knots of the faces, where the results are cut. Held end slopes keep the knots, when the first
/// or the last arc misses. False when no arc can be refined so.
bool QelFrFFSChainRun::RefineMissingArcs(int iFillet, const QelFrFFSFilletFit& fit,
                                         const std::vector<QelFrFFSArcMiss>& misses, double allowed,
                                         QelFrFFSArcRefinement refinement,
                                         QelFrFFSRefinedFit& trial) const {
  if (refinement == QelFrFFSArcRefinement::kHeldEndSlopes) {
    if (misses.empty() || !(misses.front().value > allowed || misses.back().value > allowed))
      return false;
    trial.spineKnots = fit.spineKnots;
    trial.fitKnots = fit.fitKnots;
    return true;
  }
  const QelKnotVector& arcs = *fit.form->GetKnotVector();
  const QelKnotVector& spine = fit.spineKnots;
  std::vector<double> values(spine.GetKnots(), spine.GetKnots() + spine.GetNumberOfKnots());
  std::vector<int> multiplicities(spine.GetMultiplicities(),
                                  spine.GetMultiplicities() + spine.GetNumberOfKnots());
  bool any = false;
  for (int arc = 1; arc <= static_cast<int>(misses.size()); ++arc) {
    if (!(misses[arc - 1].value > allowed)) continue;
    const double a = arcs.GetKnots()[arc - 1], b = arcs.GetKnots()[arc];
    if (refinement == QelFrFFSArcRefinement::kSimpleEnds) {
      const std::vector<double>& faces = work->filletKnots[iFillet - 1];
      for (size_t i = 1; i + 1 < values.size(); ++i) {
        if ((values[i] != a && values[i] != b) || multiplicities[i] == 1) continue;
        if (std::find(faces.begin(), faces.end(), values[i]) != faces.end()) continue;
        multiplicities[i] = 1;
        any = true;
      }
    } else {
      const double cut =
          refinement == QelFrFFSArcRefinement::kSplitAtPeak
              ? std::clamp(misses[arc - 1].place, a + 0.1 * (b - a), b - 0.1 * (b - a))
              : 0.5 * (a + b);
      if (CanSplit(fit, arcs.GetDegree(), a, cut, b) && InsertKnot(cut, values, multiplicities))
        any = true;
    }
  }
  if (!any) return false;
  std::unique_ptr<QelError> error;
  trial.spineKnots =
      QelKnotVector(tolerance, error, spine.GetDegree(), spine.IsPeriodic() ? 1 : 0,
                    static_cast<int>(values.size()), values.data(), multiplicities.data(), 0);
  if (error) return false;
  trial.fitKnots = QelKnotVector(3);
  QelFrFFSFilletUtilities::CheckKnots(factory, &trial.spineKnots, fit.sections,
                                      &work->sectionParams[fit.first], &trial.fitKnots);
  if (trial.fitKnots.GetDegree() != fit.fitKnots.GetDegree())
    trial.fitKnots.SetDegree(fit.fitKnots.GetDegree());
  return true;
}

/// Whether the arc [a, b] of a fit of that degree may be split at `cut`: each part holds a
/// section, and the arc three sections (two up to degree 3).
bool QelFrFFSChainRun::CanSplit(const QelFrFFSFilletFit& fit, int fitDegree, double a, double cut,
                                double b) const {
  const double* t = &work->sectionParams[fit.first];
  int below = 0, above = 0;
  for (int s = 0; s < fit.sections; ++s) {
    if (t[s] >= a && t[s] < cut) ++below;
    if (t[s] > cut && t[s] <= b) ++above;
  }
  return below >= 1 && above >= 1 && below + above >= (fitDegree > 3 ? 3 : 2);
}

/// Inserts a simple knot at `value` among the interior knots; false when it is a knot already or
/// lies outside them.
bool QelFrFFSChainRun::InsertKnot(double value, std::vector<double>& values,
                                  std::vector<int>& multiplicities) {
  const auto at = std::upper_bound(values.begin(), values.end(), value);
  if (at == values.begin() || at == values.end() || *(at - 1) == value) return false;
  multiplicities.insert(multiplicities.begin() + (at - values.begin()), 1);
  values.insert(at, value);
  return true;
}

}  // namespace galvorn
