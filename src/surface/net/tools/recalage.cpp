/*
 * Adapts a chain to the points where n crossing chains meet it, each point tied to a knot the
 * chain already has. For each crossing chain, MeetingPoint gives the target and KnotAt its
 * parameter; once the parameters prove to be in order, the adaptation runs and its result is cut
 * into pieces that form the replacing chain. A target without a knot or a broken order leaves the
 * chain alone, and RecalageOfCCV absorbs a QelError.
 */
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/editing/adaptation.h"
#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/surface/net/composite_conversions.h"
#include "surface/net/tools/c2_pieces.h"

namespace galvorn {

namespace {

/// Where the crossing chain meets the chain: its point of least distance, or a knot point of it
/// within the tolerance.
QelMathPoint MeetingPoint(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                          QelFrFCompositeCurve* chain, QelFrFCompositeCurve* crossing,
                          double tolerance) {
  QelFrFDistanceMinCcvCcv distance(factory, crossing, chain, configuration);
  distance.Run();
  QelMathPoint meeting = crossing->EvalPoint(*distance.GetResultingCCVParam(1));
  const std::unique_ptr<QelFrFNurbsMultiForm> multiForm(
      QelFrFConvertCCVToNurbsMultiForm(factory, configuration, crossing).GetResult());
  if (!multiForm) return meeting;
  const QelKnotVector& knots = *multiForm->GetKnotVector();
  for (int j = 0; j < knots.GetNumberOfKnots(); ++j) {
    const QelMathPoint knot = multiForm->EvalPoint(knots.GetKnots()[j]);
    // A hit replaces the point, and the knots after it are measured from the new place.
    if (knot.DistanceTo(meeting) < tolerance) meeting = knot;
  }
  return meeting;
}

/// The knot of the multiform whose point lies within the tolerance of p, the last such; false
/// when none does.
bool KnotAt(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
            const QelFrFNurbsMultiForm& multiForm, const QelMathPoint& p, double tolerance,
            double& t) {
  const std::unique_ptr<QelDistanceMinPtMultiForm> distance(
      QelCreateDistanceMin(factory, configuration, p, &multiForm, QelSkillAdvanced));
  distance->SetPoint(p);
  distance->Run();
  // This projected value stays in t when no knot matches; Recalage then returns without using it.
  t = distance->GetParam();
  const QelKnotVector& knots = *multiForm.GetKnotVector();
  bool found = false;
  for (int j = 0; j < knots.GetNumberOfKnots(); ++j) {
    const double value = knots.GetKnots()[j];
    if (multiForm.EvalPoint(value).DistanceTo(p) < tolerance) {
      // The loop goes on after a hit, so where two knots share a point, as at the ends of a closed
      // curve, the later one is kept.
      t = value;
      found = true;
    }
  }
  return found;
}

// Equal neighbours are allowed in both directions: 0, 1, 1, 3 and 3, 1, 0 pass, 0, 2, 1 does not.
// Falling values arise when the crossing chains are listed against the direction of the chain.
bool Monotonic(const std::vector<double>& t) {
  bool rising = true;
  bool falling = true;
  for (std::size_t i = 1; i < t.size(); ++i) {
    rising = rising && t[i - 1] <= t[i];
    falling = falling && t[i - 1] >= t[i];
  }
  return rising || falling;
}

void Recalage(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int n,
              QelFrFCompositeCurve** crossing, double tolerance, QelFrFCompositeCurve*& ccv,
              int& splitChanged) {
  const std::unique_ptr<QelFrFNurbsMultiForm> multiForm(
      ChainMultiForm(factory, configuration, ccv));
  std::vector<QelMathPoint> points;
  std::vector<double> params;
  for (int i = 0; i < n; ++i) {
    points.push_back(MeetingPoint(factory, configuration, ccv, crossing[i], tolerance));
    double t = 0.0;
    // One crossing without a matching knot abandons the whole adaptation; nothing has been changed
    // at this point.
    if (!KnotAt(factory, configuration, *multiForm, points.back(), tolerance, t)) return;
    params.push_back(t);
  }
  if (n > 1 && !Monotonic(params)) {
    QelVyrOutput& out = QelVyrOutput::GetOut();
    out << " Parametres non ordonnes ............... " << '\n';
    for (double t : params) out << " Params = " << t << "   ;   ";
    return;
  }
  const QelMathSetOfPoints targets(points.data(), n);
  std::unique_ptr<QelFrFNurbsMultiForm> adapted;
  try {
    // The adaptation is let go through Remove and has no smart pointer, so the inner catch must
    // remove it on failure. On success its result is taken over before it goes.
    QelFrFCurveAdaptation* adaptation = QelFrFCreateCurveAdaptation(
        factory, configuration, &targets, params.data(), multiForm.get(), QelSkillAdvanced, 0);
    try {
      adaptation->Run();
      adapted.reset(adaptation->GetResult());
    } catch (...) {
      Remove(adaptation);
      throw;
    }
    Remove(adaptation);
  } catch (const QelError&) {
    QelVyrOutput::GetOut() << " Error In RecalageOfCCV ---------------- A VOIR ? " << '\n';
    throw;
  }
  if (!adapted) return;
  int count = 0;
  QelFrFCompositeCurve* pieces =
      C2PiecesChain(factory, configuration, *adapted, ccv, false, &count);
  // This has to read ccv before RetireChain receives it. A chain of 3 curves that becomes 5 pieces
  // sets the flag; 3 that become 3 leave it at 0, wherever the cuts lie.
  if (count != ccv->GetNumberOfCurves()) splitChanged = 1;
  RetireChain(factory, ccv, pieces);
}

}  // namespace

void RecalageOfCCV(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int n,
                   QelFrFCompositeCurve** crossing, double tolerance, QelFrFCompositeCurve*& ccv,
                   int& splitChanged) {
  // Cleared here because the early returns in Recalage do not write the flag.
  splitChanged = 0;
  try {
    Recalage(factory, configuration, n, crossing, tolerance, ccv, splitChanged);
  } catch (const QelError&) {
    // The chain stays as it is.
  }
}

}  // namespace galvorn
