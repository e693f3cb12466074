/*
 * Cuts the two traces of a fillet surface so that they stop at given trim curves, and recovers the
 * traces a fillet surface stores. ExtractOriginalTraceCurves builds one line across each end of
 * the reference limits and passes both lines with the traces to AdjustTraceCurves. That method
 * asks NearestEnds where each trim curve comes closest to the trace and makes the two parameters
 * the trace's new limits. Traces are changed in place, not copied. Both public methods return 0 on
 * success and 1 on failure.
 */
#include <cmath>
#include <memory>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/fillet_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/cells.h"
#include "galvorn/surface/fillet/topological_utilities.h"

namespace galvorn {
namespace {

/// The least distance between two curves, run; null when it cannot be made. A platform error
/// comes back in `error`, with the distance 0.
std::unique_ptr<QelDistanceMinCrvCrv> RunCurveDistanceMin(
    const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
    const QelCurve* first, const QelCurve* second, double& distance,
    std::unique_ptr<QelError>& error) {
  distance = 0;
  error.reset();
  std::unique_ptr<QelDistanceMinCrvCrv> operation;
  try {
    operation.reset(QelCreateDistanceMin(factory, configuration, first, second, QelSkillAdvanced));
    operation->Run();
    distance = operation->GetDistance();
  } catch (const QelError& caught) {
    // When Run throws, the operation is still returned, so a caller must test the error as well as
    // the pointer before it reads a result.
    error = caught.Clone();
    distance = 0;
  }
  return operation;
}

/// The parameters of the trace nearest to each trim curve; an end stays where a trim is missing,
/// far (below the level that measures again) or not measurable.
void NearestEnds(const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
                 QelPCurve* trace, int index, QelPCurve* const* trims, double resolution,
                 double ends[2]) {
  const bool remeasure = GetVyrLevel(configuration) >= QelVyrVersionLevel_Fillet_HoldCurveTracks;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  for (int j = 0; j < 2; ++j) {
    if (!trims[j]) continue;
    double distance = 0;
    std::unique_ptr<QelError> error;
    std::unique_ptr<QelDistanceMinCrvCrv> operation =
        RunCurveDistanceMin(factory, configuration, trace, trims[j], distance, error);
    if (error || !operation) continue;
    // With a resolution of 0.001, a trim more than 0.1 from the trace counts as far.
    if (distance > 100 * resolution) {
      out << "DistMin iTrimCurves[" << j << "]/Trace[" << index << "] : " << distance << "\n";
      if (!remeasure) continue;
      // The second run searches the trace over its maximal limits, so the parameter found can lie
      // outside the present limits and lengthen the trace.
      operation->SetLimits(trace->GetMaxLimits(), trims[j]->GetLimits());
      try {
        operation->Run();
      } catch (const QelError&) {
        continue;
      }
      out << " distm : " << operation->GetDistance() << "\n";
    }
    // The trace was passed as the first curve, hence parameter 1.
    ends[j] = operation->GetCrvParam(1).GetParam();
  }
}

}  // namespace

// Either entry of traces may be null and is skipped. The trimCurves array is read for each trace
// present, so only its entries may be null. A trim that cannot be measured leaves its end as it
// was and does not change the status.
int QelFrFFSTopologicalUtilities::AdjustTraceCurves(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelSurface* surface,
    const QelSurLimits& /*limits*/, QelIsoParameter iso, const QelSurParam& cornerA,
    const QelSurParam& cornerC, QelPCurve* const* trimCurves, QelPCurve* const* traces) {
  if (!configuration || !factory || !surface) return 1;
  const double resolution = factory->GetResolution(0);
  const double zero = factory->GetTolerance()->GetNoiseLength();
  for (int i = 0; i < 2; ++i) {
    QelPCurve* trace = traces ? traces[i] : nullptr;
    if (!trace) continue;
    const QelCrvLimits initial = trace->GetLimits();
    const double start = initial.GetLowValue(), end = initial.GetHighValue();
    double ends[2] = {start, end};
    NearestEnds(factory, configuration, trace, i, trimCurves, resolution, ends);

    // Both trims on one point of a surface closed across the section: keep one end.
    if (std::fabs(ends[0] - ends[1]) < zero &&
        surface->EvalPoint(cornerA).DistanceTo(surface->EvalPoint(cornerC)) < resolution) {
      // The corners meet in space, so their parameters along the trace tell a closed surface,
      // where they differ, from limits with no extent, where nothing is changed.
      const double a = iso == QelIsoParameterU ? cornerA.GetV() : cornerA.GetU();
      const double c = iso == QelIsoParameterU ? cornerC.GetV() : cornerC.GetU();
      if (std::fabs(a - c) > resolution) {
        // For a trace from 0 to 10 with both trims found at 10, the first end goes back to 0; with
        // both found at 0, the second goes to 10. Either way the full turn is kept instead of an
        // empty range.
        if (ends[0] > (start + end) * 0.5) {
          ends[0] = start;
        } else {
          ends[1] = end;
        }
      }
    }
    // Trims may come in either order along the trace, while limits need the low value first.
    trace->SetLimits(QelCrvLimits(std::min(ends[0], ends[1]), std::max(ends[0], ends[1]),
                                  initial.GetLow().GetReference()));
  }
  return 0;
}

int QelFrFFSTopologicalUtilities::ExtractOriginalTraceCurves(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelGeometry* fillet,
    QelSurface* reference, QelIsoParameter iso, QelPCurve*& trace1, QelPCurve*& trace2) {
  trace1 = trace2 = nullptr;
  if (!configuration || !factory || !fillet || !reference) return 1;
  const QelGeometry* geometry = fillet;
  if (const auto* face = dynamic_cast<const QelFace*>(fillet)) geometry = face->GetSurface();
  const auto* surface = dynamic_cast<const QelFilletSurface*>(geometry);
  if (!surface) return 1;
  auto* stored0 = dynamic_cast<QelPCurve*>(surface->GetTrace(0));
  auto* stored1 = dynamic_cast<QelPCurve*>(surface->GetTrace(1));
  // A surface without two stored pcurves is no failure: the status is 0 and both outputs stay
  // null, so callers must test them.
  if (!stored0 || !stored1) return 0;

  // The section lines: the bounds of the reference limits across the traces.
  const QelSurLimits limits = reference->GetLimits();
  // Corners are given as fractions of the limits. For U from 0 to 2, V from 0 to 10 and iso U, the
  // sections run from (0, 0) to (2, 0) and from (0, 10) to (2, 10).
  const QelSurParam a(0, 0, limits), d(1, 1, limits);
  const QelSurParam b =
      iso == QelIsoParameterU ? QelSurParam(1, 0, limits) : QelSurParam(0, 1, limits);
  const QelSurParam c =
      iso == QelIsoParameterU ? QelSurParam(0, 1, limits) : QelSurParam(1, 0, limits);
  QelTemporary<QelPLine> section1(factory->CreatePLine(a, b, reference));
  QelTemporary<QelPLine> section2(factory->CreatePLine(c, d, reference));
  if (!section1 || !section2) return 1;

  QelPCurve* first = stored0;
  if (GetVyrLevel(configuration) >= QelVyrVersionLevel_Fillet_HoldCurveTracks) {
    if (!surface->GetDefinition()) return 1;
    if (surface->GetDefinitionKind() == 9) {
      const QelSurface* related = surface->GetReferenceSurface();
      if (!related) return 1;
      if (related->IsATypeOf(QelConeType)) {
        const QelSurLimits own = surface->GetLimits();
        first = factory->CreatePLine(QelSurParam(0, 0, own), QelSurParam(0, 1, own), surface);
      } else {
        first = surface->CreateTrace(0);
      }
      if (!first) return 1;
    }
  }
  QelPCurve* const trims[2] = {section1.Get(), section2.Get()};
  QelPCurve* const adjusted[2] = {first, stored1};
  if (AdjustTraceCurves(factory, configuration, reference, limits, iso, a, c, trims, adjusted)) {
    // Only a curve made here is removed; the stored trace stays.
    if (first != stored0) factory->Remove(first);
    return 1;
  }
  trace1 = first;
  trace2 = stored1;
  return 0;
}

}  // namespace galvorn
