#include "fill_tools.h"

#include <algorithm>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

std::unique_ptr<NurbsBoundary> BuildNurbsBoundary(const QelGeoFactory& factory,
                                                  QelSoftwareConfiguration* configuration,
                                                  const QelCurve& curve, const QelCrvLimits& limits,
                                                  const QelTolerance* tolerance,
                                                  double fitTolerance, bool toleranceIn3D) {
  auto boundary = std::make_unique<NurbsBoundary>();
  QelCrvParam start(0.0, limits);
  QelCrvParam end(1.0, limits);
  const QelCurve* nurbs = &curve;
  const auto* asNurbs = dynamic_cast<const QelNurbsCurve*>(&curve);
  if (!curve.IsATypeOf(QelNurbsCurveType) || asNurbs == nullptr || asNurbs->IsRational()) {
    QelCloneManager manager(&factory, 1, nullptr);
    manager.Add(&curve);
    manager.Run();
    QelCurve* clone = manager.ReadImage(&curve);
    if (clone == nullptr) QelVyrRaiseNull();
    boundary->clone = QelTemporary<QelCurve>(clone);
    clone->SetLimits(limits);
    // The earlier behaviour fitted with a fresh configuration, which is no configuration.
    QelSoftwareConfiguration* fittingConfiguration =
        GetVyrLevel(configuration, "") >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV15
            ? configuration
            : nullptr;
    boundary->fitting.reset(QelCreateCrvFittingToNurbsCrv(factory.GetWorkingFactory(),
                                                          fittingConfiguration, clone, limits,
                                                          fitTolerance, 0, QelSkillAdvanced));
    boundary->fitting->Set3DOutput();
    if (toleranceIn3D) boundary->fitting->SetToleranceIn3D();
    boundary->fitting->SetLimits(limits);
    boundary->fitting->Run();
    QelNurbsCurve* fitted = boundary->fitting->GetNurbsCurve();
    if (fitted == nullptr) QelVyrRaiseNull();
    boundary->fitted = QelTemporary<QelCurve>(fitted);
    start = boundary->fitting->GetEquivalentParam(start);
    end = boundary->fitting->GetEquivalentParam(end);
    nurbs = fitted;
  }
  const QelCrvLimits range(start, end);
  boundary->multiform =
      std::make_unique<QelFrFNurbsMultiForm>(configuration, nurbs, &range, tolerance);
  return boundary;
}

std::unique_ptr<QelFrFNurbsMultiForm> BuildSimilarityStrip(
    const QelMathPoint& a0, const QelMathPoint& a1, const QelMathPoint& b0, const QelMathPoint& b1,
    const QelFrFNurbsMultiForm& boundary, double nullLength) {
  const QelMathVector u = a1 - a0;
  const QelMathVector w = b1 - b0;
  if (u.Norm() < nullLength) {
    QelVyrnull();
    return nullptr;
  }
  QelMathTransformation map = QelMathTransformation::Homothety(a0, w.Norm() / u.Norm());
  const QelMathVector axis = u.Cross(w);
  if (axis.SquareNorm() > 0.0) {
    map = QelMathTransformation(u.GetAngleTo(w, axis), QelMathLine(a0, axis)) * map;
  }
  map = QelMathTransformation(b0 - a0) * map;
  auto strip = std::make_unique<QelFrFNurbsMultiForm>(boundary);
  strip->ApplyTransformation(map);
  strip->AddForms(boundary);
  strip->InvertForms();
  return strip;
}

bool PlaneOfNurbsPoles(const QelNurbsSurface& surface, const QelTolerance& rankTolerance,
                       double resolution, QelMathVector& normal) {
  const QelFrFNurbsBipar patch(nullptr, &surface, nullptr, &QelGetDefaultTolerance());
  QelMathSetOfPoints poles;
  const int count = patch.GetNumberOfCPsU() * patch.GetNumberOfCPsV();
  for (int k = 0; k < count; ++k) poles.AddPoint(patch.GetControlPoints()[k]);
  QelMathPoint origin;
  QelMathVector first, second, third;
  int dimension = 0;
  poles.GetAffineSpace(rankTolerance, origin, first, second, third, dimension);
  if (dimension != 2) return false;
  const QelMathVector unit = Normalised(Normalised(first).Cross(Normalised(second)));
  for (int k = 0; k < count; ++k) {
    if (std::fabs((poles.GetPoint(k) - origin).Dot(unit)) > resolution) return false;
  }
  normal = unit;
  return true;
}

}  // namespace galvorn
