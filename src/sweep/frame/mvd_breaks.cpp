// Where a frame with one viewing direction per arc turns its direction abruptly.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/frame/spine_utilities.h"
#include "galvorn/sweep/interfaces/moving_frame.h"

namespace galvorn {

namespace {

// One arc of a spine curve, as a curve of its own in the arc chain.
struct SpineArc {
  // Arcs cut from one curve hold the same pointer, and nothing here releases it.
  QelCurve* curve = nullptr;
  QelCrvLimits limits;
  int orientation = 1;
  int side = 1;
  int owner = 0;        // the spine curve, from 1
  bool joined = false;  // another arc of the same curve follows it
};

// Returns the pieces in the order the spine is travelled, with packs filled in step. A curve
// limited from arc 2 to arc 4 gives arcs 2, 3, 4, or 4, 3, 2 when it is reversed.
std::vector<SpineArc> SplitIntoArcs(const QelFrFCompositeCurve& spine, QelRawCollint& packs) {
  QelRawCollint spinePacks;
  spine.GetPackIndexes(spinePacks);
  std::vector<SpineArc> arcs;
  for (int i = 0; i < spine.GetNumberOfCurves(); ++i) {
    QelCurve* curve = spine.GetCurve(i);
    const int orientation = spine.GetOrientation(i) == -1 ? -1 : 1;
    const QelCrvLimits limits = spine.GetCurveLimits(i);
    const int lowArc = limits.GetLow().GetArc(), highArc = limits.GetHigh().GetArc();
    std::vector<SpineArc> ofCurve;
    for (int j = lowArc; j <= highArc; ++j) {
      SpineArc arc;
      arc.curve = curve;
      QelCrvLimits arcLimits = curve->GetArcLimits(j);
      // Only the two end arcs are trimmed to the curve's limits. With arcs 0-1, 1-2 and 2-3 and
      // limits 0.4 to 2.5, the pieces are 0.4-1, 1-2 and 2-2.5.
      const double low = j == lowArc ? limits.GetLowValue() : arcLimits.GetLowValue();
      const double high = j == highArc ? limits.GetHighValue() : arcLimits.GetHighValue();
      arc.limits = QelCrvLimits(QelCrvParam::OnArc(low, j, curve->GetParamReference()),
                                QelCrvParam::OnArc(high, j, curve->GetParamReference()));
      arc.orientation = orientation;
      arc.side = spine.GetSupportSide(i);
      arc.owner = i + 1;
      // The last arc travelled is the high one going forward and the low one going backward. It
      // stays unjoined, so the joint between two spine curves is not reported as a break.
      arc.joined = (j != lowArc && orientation < 0) || (j != highArc && orientation > 0);
      ofCurve.push_back(arc);
    }
    if (orientation < 0) std::reverse(ofCurve.begin(), ofCurve.end());
    for (const SpineArc& arc : ofCurve) {
      arcs.push_back(arc);
      // The pack list counts from 1. If the spine has too few packs, the list ends up shorter than
      // the arcs and the caller does not pass it on.
      if (i + 1 <= spinePacks.Size()) packs.Append(spinePacks[i + 1]);
    }
  }
  return arcs;
}

}  // namespace

void ComputeMVDBreaks(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                      const QelFrFCompositeCurve* spine, QelRawColldouble& breaks) {
  breaks.RemoveAll();
  if (!spine) return;
  QelRawCollint packs;
  const std::vector<SpineArc> arcs = SplitIntoArcs(*spine, packs);
  const int n = static_cast<int>(arcs.size());
  // Equal counts mean that no curve was split, so there is no inner joint to examine.
  if (n == spine->GetNumberOfCurves()) return;

  std::vector<QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
  std::vector<int> orientations, sides;
  for (const SpineArc& arc : arcs) {
    curves.push_back(arc.curve);
    limits.push_back(arc.limits);
    orientations.push_back(arc.orientation);
    sides.push_back(arc.side);
  }
  QelChainRef arcChain = QelChainRef::Adopt(
      CreateCompositeCurve(n, curves.data(), limits.data(), orientations.data(), sides.data()));
  if (!arcChain) return;
  arcChain->SetSoftwareConfiguration(configuration);
  if (packs.Size() == n) arcChain->SetPackIndexes(packs);

  QelFrFObject context(factory, configuration);
  QelMovingFrameStruct description;
  description.type = QelMovingFrameOrtho;
  description.domainDirections = 1;
  QelFrFMovingFrame* frame = CreateMovingFrame(context, arcChain.Get(), description);
  QelFrFMovingFrame* spineFrame = nullptr;
  QelMathDirection previous;
  for (int k = 1; k <= n && frame; ++k) {
    QelMathDirection current;
    frame->CopyViewingDirection(k, current);
    // Directions count from 1 and arcs from 0, so arcs[k - 2] is the arc before the joint. The
    // absolute value treats opposite directions as equal. A turn of 20 degrees gives 0.94 and
    // passes; one of 30 degrees gives 0.87 and is a break.
    if (k >= 2 && std::abs(previous.Dot(current)) < 0.9 && arcs[k - 2].joined) {
      const QelCrvParam end = arcChain->GetCurveExtremityParam(k - 2, QelFrFCompositeCurve::kEnd);
      const QelMathPoint point = arcChain->EvalPoint(QelFrFCCvParam(k - 2, end));
      // Breaks are wanted in the parameter of the whole spine, not of the arc chain, which takes a
      // second frame. It is built at the first break and reused for later ones.
      if (!spineFrame) spineFrame = CreateOrthoMovingFrame(context, spine, 1);
      int ok = 0;
      double w = 0.0;
      try {
        // The arc kept its curve's own parameter, so the end found on the arc chain also holds on
        // the spine curve; only the curve index has to change.
        spineFrame->GetFrameParam(QelFrFCCvParam(arcs[k - 2].owner - 1, end), w);
        ok = 1;
      } catch (const QelError&) {
        // The projection of the point gives it instead.
      }
      if (!ok) w = spineFrame->ProjectPointSingleParam(factory, point, ok);
      if (ok > 0) breaks.Append(w);
    }
    previous = current;
  }
  // The frames are removed while the arc chain they were built on is still held; its reference
  // ends with the function.
  Remove(frame);
  Remove(spineFrame);
}

}  // namespace galvorn
