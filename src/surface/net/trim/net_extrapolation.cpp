/*
 * Lengthens a chain of curves at one end by putting a longer curve in place of its first or last
 * one. The end curve is classified, turned into a multiform, extended by QelFrFNetMFExtrapolation,
 * and converted back to a curve in space or on its support surface. A new chain is then built from
 * the input's other curves, limits and orientations, with only the end slot changed. The input
 * chain itself is not altered.
 */
#include "galvorn/surface/net/net_extrapolation.h"

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/conversion/converter.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/multiform/multiform.h"
#include "surface/net/trim/net_mf_extrapolation.h"

namespace galvorn {

namespace {

/// What the end curve of the chain is, for the way back into the factory.
enum class EndCurveKind { kNurbs, kPNurbs, kPLine };

// Neither pointer is owned. The support stays null for a space curve and is needed to turn the
// extended (u, v) form back into a curve on the surface.
struct EndCurve {
  QelCurve* curve = nullptr;
  EndCurveKind kind = EndCurveKind::kNurbs;
  QelSurface* support = nullptr;
};

EndCurve ClassifyEndCurve(QelCurve* curve) {
  EndCurve end{curve};
  if (dynamic_cast<QelNurbsCurve*>(curve)) return end;
  if (auto* pNurbs = dynamic_cast<QelPNurbs*>(curve)) {
    end.kind = EndCurveKind::kPNurbs;
    end.support = pNurbs->GetSupport();
    return end;
  }
  if (auto* pLine = dynamic_cast<QelPLine*>(curve)) {
    end.kind = EndCurveKind::kPLine;
    end.support = pLine->GetSupport();
    return end;
  }
  throw QelFrFInputError(QelFrFOpeInputError::FailingCreation,
                         "QelFrFNetExtrapolation - nurbs expected");
}

/// The multiform of the whole end curve, on its own parameter; a p-curve gives (u, v).
std::unique_ptr<QelFrFNurbsMultiForm> EndMultiForm(QelGeoFactory* factory,
                                                   QelSoftwareConfiguration* configuration,
                                                   const EndCurve& end) {
  const QelTolerance* tolerance = factory ? factory->GetTolerance() : &QelGetDefaultTolerance();
  if (end.kind != EndCurveKind::kPLine) {
    return std::make_unique<QelFrFNurbsMultiForm>(configuration, end.curve, nullptr, tolerance);
  }
  // A p-line goes through the converter with output dimension 2, so that its form holds (u, v)
  // poles rather than points in space. When the converter gives no form, the multiform is built
  // straight from the curve.
  const std::unique_ptr<QelConvertCrvToNurbsCrv> converter(
      QelCreateConvertCrvToNurbsCrv(factory, *end.curve));
  std::unique_ptr<QelFrFNurbsMultiForm> multiForm;
  if (converter) {
    converter->SetOutputDimension(2);
    converter->Run();
    multiForm.reset(converter->GetMultiForm());
  }
  if (!multiForm) {
    multiForm =
        std::make_unique<QelFrFNurbsMultiForm>(configuration, end.curve, nullptr, tolerance);
  }
  return multiForm;
}

}  // namespace

void QelFrFNetExtrapolation(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                            QelFrFCompositeCurve* ccv, int end, QelFrFCompositeCurve*& result) {
  // Cleared first, so the early returns below leave the caller with null rather than a stale
  // pointer.
  result = nullptr;
  // Every non-zero end means the chain's end, also for the side of a reversed end curve.
  const bool atEnd = end != 0;
  const int n = ccv->GetNumberOfCurves();
  const int k = atEnd ? n - 1 : 0;
  const EndCurve endCurve = ClassifyEndCurve(ccv->GetCurve(k));
  const int orientation = ccv->GetOrientation(k);
  // The side is counted along the curve's own parameter, not along the chain. For the chain's end,
  // a curve with orientation 1 is extended at side 1, but one with orientation -1 runs backwards,
  // so its low side 0 is the one that lies at the chain's end.
  const int side = (orientation == 1 && !atEnd) || (orientation == -1 && atEnd) ? 0 : 1;

  std::unique_ptr<QelFrFNurbsMultiForm> joined;
  {
    std::unique_ptr<QelFrFNurbsMultiForm> multiForm =
        EndMultiForm(factory, configuration, endCurve);
    // The extrapolation keeps a plain pointer to the multiform, so the multiform is declared first
    // and outlives it.
    QelFrFNetMFExtrapolation extrapolation(factory, configuration, multiForm.get(), side);
    extrapolation.Run();
    joined.reset(extrapolation.GetResult());
  }
  if (!joined) return;

  QelCurve* extended =
      endCurve.kind == EndCurveKind::kNurbs
          ? static_cast<QelCurve*>(joined->ConvertToNurbsCurve(factory))
          : static_cast<QelCurve*>(joined->ConvertToPNurbs(factory, endCurve.support));
  if (!extended) return;

  std::vector<QelCurve*> curves(n);
  std::vector<QelCrvLimits> limits(n);
  std::vector<int> orientations(n);
  const std::vector<int> sides(n, 1);
  for (int i = 0; i < n; ++i) {
    curves[i] = ccv->GetCurve(i);
    limits[i] = ccv->GetCurveLimits(i);
    orientations[i] = ccv->GetOrientation(i);
  }
  // The extension keeps the parameter values of the source, so the unextended end keeps the
  // input's limit there, whatever the number of curves.
  const QelCrvLimits own = extended->GetLimits();
  // Only the extended side takes the new curve's own limit. With chain limits [0.2, 0.8] on a
  // curve over [0, 1] and a piece of length 0.25 at side 1, the new limits are [0.2, 1.25].
  const double low = side == 0 ? own.GetLowValue() : limits[k].GetLowValue();
  const double high = side == 1 ? own.GetHighValue() : limits[k].GetHighValue();
  curves[k] = extended;
  limits[k] = QelCrvLimits(extended->CreateParam(low), extended->CreateParam(high));
  result = CreateCompositeCurve(n, curves.data(), limits.data(), orientations.data(), sides.data());
  result->SetSoftwareConfiguration(configuration);
}

}  // namespace galvorn
