/*
 * Converts each piece of a composite curve to a NURBS curve that runs along the chain, and builds
 * a new composite curve from them. If all the pieces lie on surfaces the results stay there, as
 * rebuilt p-lines or p-NURBS; otherwise all of them become 3D curves. Reversed pieces are turned
 * during the conversion, so the new chain has orientation 1 throughout.
 */
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/net/composite_conversions.h"

namespace galvorn {

namespace {

/// The curves of a fitted chain hold no more arcs than this.
constexpr int kMaxFittedArcs = 80;

/// The p-line between the surface parameters of the ends of curve i in the chain, along the chain.
QelCurve* RebuiltPLine(QelGeoFactory* factory, const QelFrFCompositeCurve& chain, int i,
                       const QelPLine& line) {
  const QelCrvLimits limits = chain.GetCurveLimits(i);
  const QelSurParam low = line.EvalSurParam(limits.GetLow());
  const QelSurParam high = line.EvalSurParam(limits.GetHigh());
  // For a piece from (0, 0) to (1, 2) with orientation -1, the new line runs from (1, 2) to (0,
  // 0).
  const bool reversed = chain.GetOrientation(i) < 0;
  return factory->CreatePLine(reversed ? high : low, reversed ? low : high, line.GetSupport());
}

/// Curve i of the chain as a NURBS curve (or p-NURBS on its surface) along the chain, raised to
/// `degree` when it is lower and has more than one arc.
QelCurve* FittedCurve(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                      const QelFrFCompositeCurve& chain, int i, bool onSurface, int degree) {
  QelCurve* curve = chain.GetCurve(i);
  const QelCrvLimits own = curve->GetLimits();
  const QelCrvLimits inChain = chain.GetCurveLimits(i);
  curve->SetLimits(inChain);
  // Gives the curve back its own limits on every way out, exceptions included, as the input chain
  // must not be changed.
  const QelScopeExit restore([&] { curve->SetLimits(own); });

  QelSoftwareConfiguration* fitterConfiguration =
      GetVyrLevel(configuration, "") >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV13
          ? configuration
          : nullptr;
  std::unique_ptr<QelFrFNurbsMultiForm> multiForm;
  {
    const std::unique_ptr<QelCrvFittingToNurbsCrv> fitter(
        QelCreateCrvFittingToNurbsCrv(factory, fitterConfiguration, curve, inChain,
                                      factory->GetResolution(0), 0, QelSkillAdvanced));
    // Without 3D output the fit stays in the surface's parameters, which ConvertToPNurbs below
    // needs.
    if (!onSurface) fitter->Set3DOutput();
    fitter->SetMaxArcs(kMaxFittedArcs);
    fitter->Run();
    multiForm.reset(fitter->GetLimitedMultiForm());
  }
  // A single arc keeps its lower degree.
  if (multiForm->GetDegree() < degree && multiForm->GetKnotVector()->GetNumberOfArcs() > 1) {
    multiForm->SetDegree(degree, 0, 0);
  }
  if (chain.GetOrientation(i) == -1) multiForm->Invert();
  if (onSurface) {
    // The cast holds because onSurface is set only when every curve of the chain is a QelPCurve.
    return multiForm->ConvertToPNurbs(factory, static_cast<QelPCurve*>(curve)->GetSupport());
  }
  return multiForm->ConvertToNurbsCurve(factory);
}

}  // namespace

QelFrFConvertCCVToNurbsCCV::QelFrFConvertCCVToNurbsCCV(QelGeoFactory* factory,
                                                       QelSoftwareConfiguration* configuration,
                                                       QelFrFCompositeCurve* chain, int degree) {
  const int n = chain->GetNumberOfCurves();
  // One curve off the surfaces is enough to send the whole chain to 3D, so this has to be settled
  // before any piece is converted.
  _Is2D = 1;
  for (int i = 0; i < n; ++i) {
    if (!dynamic_cast<QelPCurve*>(chain->GetCurve(i))) _Is2D = 0;
  }
  // The new curves leave the factory again if a later one fails.
  std::vector<QelTemporary<QelCurve>> curves;
  curves.reserve(n);
  for (int i = 0; i < n; ++i) {
    QelCurve* curve = chain->GetCurve(i);
    const auto* line = dynamic_cast<const QelPLine*>(curve);
    // In a chain that goes to 3D, a p-line is fitted like any other curve.
    if (_Is2D == 1 && line) {
      curves.emplace_back(RebuiltPLine(factory, *chain, i, *line));
    } else {
      curves.emplace_back(FittedCurve(factory, configuration, *chain, i, _Is2D == 1, degree));
    }
  }
  std::vector<QelCurve*> converted(n);
  std::vector<QelCrvLimits> limits(n);
  // Both ways of converting have already turned the reversed pieces; passing the old orientations
  // on would reverse them twice.
  std::vector<int> orientations(n, 1);
  std::vector<int> sides(n);
  for (int i = 0; i < n; ++i) {
    converted[i] = curves[i].Get();
    limits[i] = converted[i]->GetLimits();
    // No piece is dropped here, so index i means the same piece in the input and the output.
    sides[i] = chain->GetSupportSide(i);
  }
  _Result =
      CreateCompositeCurve(n, converted.data(), limits.data(), orientations.data(), sides.data());
  _Result->SetSoftwareConfiguration(configuration);
  // From here the chain keeps the curves; releasing them earlier would leave them in the factory
  // if its creation threw.
  for (QelTemporary<QelCurve>& curve : curves) curve.Release();
}

// Only the pointer is cleared; the composite curve itself is not removed here.
QelFrFConvertCCVToNurbsCCV::~QelFrFConvertCCVToNurbsCCV() { _Result = nullptr; }

}  // namespace galvorn
