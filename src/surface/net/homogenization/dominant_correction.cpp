/*
 * Brings the knots of a rebuilt dominant chain into line with the coupling points, and merges
 * knots that lie too close together on a chain. Both paths turn the chain into one multiform,
 * change its knots, cut the form into C2 curves and build a new chain from them. The old chain is
 * still read for its support sides during that last step, so it is released only once the new one
 * exists. The caller's pointer is replaced at the very end, so an exception on the way leaves the
 * caller with the old chain.
 */
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/surface/net/composite_conversions.h"
#include "galvorn/surface/net/coupling_points.h"
#include "surface/net/homogenization/dominant_curves.h"
#include "surface/net/homogenization/net_homogenization.h"
#include "surface/net/tools/c2_pieces.h"

namespace galvorn {

namespace {

/// Knots closer than this many resolutions merge.
constexpr double kSmallArc = 10.0;

}  // namespace

// With as many pieces as the model has curves, piece i takes the support side of model curve i;
// otherwise each piece is projected on the model to find its curve. `changed` therefore reports a
// different number of curves, not a change of shape or of knots.
QelFrFCompositeCurve* QelFrFNetHomogenizationCx2::RebuildFrom(const QelFrFNurbsMultiForm& form,
                                                              const QelFrFCompositeCurve* model,
                                                              int* changed) {
  int count = 0;
  // The smart pointer owns the array alone; the curves in it go into the chain and outlive this
  // method.
  const std::unique_ptr<QelNurbsCurve*[]> pieces(form.ConvertToC2NurbsCurves(_Factory, count, 0.0));
  const int modelCount = model->GetNumberOfCurves();
  *changed = count != modelCount ? 1 : 0;
  std::vector<QelCurve*> curves(count);
  std::vector<QelCrvLimits> limits(count);
  // The form runs along the chain, so every piece runs forward.
  std::vector<int> orientations(count, 1);
  std::vector<int> sides(count, 1);
  std::unique_ptr<QelFrFDistanceMinPtCcv> projection;
  for (int i = 0; i < count; ++i) {
    curves[i] = pieces[i];
    limits[i] = pieces[i]->GetLimits();
    if (!*changed) {
      sides[i] = model->GetSupportSide(i);
      continue;
    }
    // The middle of the piece is projected rather than an end, because at a joint two model curves
    // are equally near and the side would be ambiguous.
    const double middle = 0.5 * (limits[i].GetLow().GetParam() + limits[i].GetHigh().GetParam());
    const QelMathPoint point = pieces[i]->EvalPoint(QelCrvParam(middle));
    if (!projection) {
      projection = std::make_unique<QelFrFDistanceMinPtCcv>(
          _Factory, const_cast<QelFrFCompositeCurve*>(model), point);
    }
    projection->SetPoint(point);
    projection->Run();
    sides[i] = model->GetSupportSide(projection->GetCCvParam().GetCurveIndex());
  }
  QelFrFCompositeCurve* chain =
      CreateCompositeCurve(count, curves.data(), limits.data(), orientations.data(), sides.data());
  chain->SetSoftwareConfiguration(_Configuration);
  return chain;
}

void QelFrFNetHomogenizationCx2::CorrectionDominante(QelGeoFactory* factory, int nPoints,
                                                     QelFrFCompositeCurve** dominant, int* nKnots,
                                                     int* changed) {
  *changed = 0;
  const double r = factory->GetResolution(0);
  // Far tighter than the resolution: with r = 0.001, a knot and a point match within 1e-9.
  const double epsilon = r * r * r;
  const std::unique_ptr<QelFrFNurbsMultiForm> form(
      ChainMultiForm(factory, _Configuration, *dominant));
  const QelKnotVector& knots = *form->GetKnotVector();
  // Copied because the insertions below work on the form that `knots` refers into, while the walk
  // needs the values from before them.
  const std::vector<double> values(knots.GetKnots(), knots.GetKnots() + knots.GetNumberOfKnots());
  const std::vector<int> mult(knots.GetMultiplicities(),
                              knots.GetMultiplicities() + knots.GetNumberOfKnots());
  const int count = static_cast<int>(values.size());
  const int d = knots.GetDegree();

  // The positions of the points on the dominant input, whose curves the rebuilt chain follows.
  const QelFrFCompositeCurve& input = *_Inputs[_DominantIndex - 1];
  std::vector<double> global(nPoints);
  for (int p = 0; p < nPoints; ++p) {
    QelFrFCouplingPts& point = *_CouplingVectors->_CouplingPts[p + 1];
    const int curve = point.GetNumCRVCouplingPts(_DominantIndex);
    // Curve numbers start at 1 here, so the number of curves is itself a valid value and 0 is
    // refused.
    if (curve == 0 || curve > (*dominant)->GetNumberOfCurves()) {
      throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, "Coupling Error");
    }
    global[p] = GlobalValue(input, curve, point.GetParamCouplingPts(_DominantIndex)->GetParam());
  }
  if (count < nPoints) {
    // Missing knots: each point that meets none gets one, C2 there.
    int inserted = 0;
    for (int p = 0; p < nPoints; ++p) {
      // `k` stays behind by the knots inserted so far, which needs both lists in rising order.
      // Knots 0, 2, 3 with points 0, 1, 2, 3: point 1 misses knot 2 and is inserted, then point 2
      // is compared with knot 2 again and matches.
      const int k = p - inserted;
      if (k >= count || std::fabs(global[p] - values[k]) > epsilon) {
        form->KnotInsertion(global[p], d - 2);
        ++inserted;
      }
    }
  } else {
    // Extra knots: each one that meets no point goes; knots past the last point go too.
    std::vector<double> keptValues;
    std::vector<int> keptMult;
    int removed = 0;
    for (int j = 0; j < count; ++j) {
      // The same walk the other way round: the point waits while knots are dropped. Knots 0, 1, 2,
      // 3 with points 0, 2, 3: knot 1 misses point 2 and goes, then knot 2 meets that same point
      // and stays.
      const int p = j - removed;
      if (p < nPoints && std::fabs(global[p] - values[j]) <= epsilon) {
        keptValues.push_back(values[j]);
        keptMult.push_back(mult[j]);
      } else {
        ++removed;
      }
    }
    if (keptValues.size() >= 2) {
      // The outermost knots kept may have been inner ones, so both get the full multiplicity of a
      // clamped end, 6 for degree 5.
      keptMult.front() = d + 1;
      keptMult.back() = d + 1;
    }
    const QelKnotVector corrected = BuildKnotVector(
        factory->GetTolerance(), d, knots.IsPeriodic() ? 1 : 0, keptValues, keptMult);
    form->ChangeKnotVector(corrected, 0, 0);
  }
  *nKnots = form->GetKnotVector()->GetNumberOfKnots();
  QelFrFCompositeCurve* rebuilt = RebuildFrom(*form, *dominant, changed);
  ReleaseWithCurves(*dominant);
  *dominant = rebuilt;
}

// With `*shared` null, the merged knot vector is computed from this chain and left there for the
// caller to own. With a vector given, the chain takes it as it stands, so that several chains can
// receive the same knots.
void QelFrFNetHomogenizationCx2::MergeSmallArcs(QelGeoFactory* factory, double /*length*/,
                                                QelKnotVector** shared,
                                                QelFrFCompositeCurve** ccv) {
  if (!ccv || !*ccv || !factory) return;
  const std::unique_ptr<QelFrFNurbsMultiForm> form(
      QelFrFConvertCCVToNurbsMultiForm(factory, _Configuration, *ccv).GetResult());
  if (!form) return;
  if (!*shared) {
    const QelKnotVector& knots = *form->GetKnotVector();
    const double r = factory->GetResolution(0);
    std::vector<double> values(knots.GetKnots(), knots.GetKnots() + knots.GetNumberOfKnots());
    std::vector<int> mult(knots.GetMultiplicities(),
                          knots.GetMultiplicities() + knots.GetNumberOfKnots());
    // A pass repeats only after one that dropped a knot, so the list shrinks each time and the
    // loop ends.
    for (bool removedAny = true; removedAny;) {
      removedAny = false;
      std::vector<double> keptValues = {values.front()};
      std::vector<int> keptMult = {mult.front()};
      const int n = static_cast<int>(values.size());
      for (int k = 1; k < n - 1; ++k) {
        // The gap is measured to the previous knot of the pass, kept or not, so a run of close
        // knots collapses into one: with r = 0.001, knots 0.5, 0.506 and 0.512 leave a single
        // knot.
        if (std::fabs(values[k] - values[k - 1]) > kSmallArc * r) {
          keptValues.push_back(values[k]);
          keptMult.push_back(mult[k]);
          continue;
        }
        // The higher multiplicity wins and brings its own value: 0.5 with 1 and 0.506 with 3 leave
        // 0.506 with 3. On a tie the earlier knot stays.
        if (mult[k] > keptMult.back()) {
          keptValues.back() = values[k];
          keptMult.back() = mult[k];
        }
        removedAny = true;
      }
      keptValues.push_back(values.back());
      keptMult.push_back(mult.back());
      values = std::move(keptValues);
      mult = std::move(keptMult);
    }
    mult.front() = knots.GetDegree() + 1;
    mult.back() = knots.GetDegree() + 1;
    *shared = new QelKnotVector(BuildKnotVector(factory->GetTolerance(), knots.GetDegree(),
                                                knots.IsPeriodic() ? 1 : 0, values, mult));
  }
  form->ChangeKnotVector(**shared, 0, 0);
  int changed = 0;
  QelFrFCompositeCurve* rebuilt = RebuildFrom(*form, *ccv, &changed);
  ReleaseWithCurves(*ccv);
  *ccv = rebuilt;
}

}  // namespace galvorn
