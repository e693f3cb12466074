#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/blend/connect_rows.h"
#include "surface/blend/analytic_match_cx2.h"

namespace galvorn {

QelAnalyticMatchSurfaceCx2::QelAnalyticMatchSurfaceCx2(QelGeoFactory* factory,
                                                       QelSoftwareConfiguration* configuration,
                                                       const QelPLine* boundary,
                                                       const QelPlane* plane,
                                                       const QelLaw* /*law*/) {
  InitialiseMembers(factory, configuration);
  // A constructor that raises runs no destructor: until it returns, this gives back what it took.
  QelScopeExit release([this] { ReleaseAll(); });
  _PlanarDirection = QelMathVector(1, 0, 0);
  if (boundary != nullptr) CloneSupport(boundary);
  BuildMirrorTarget(boundary, plane);
  if (_MirrorBorder == nullptr) QelVyrRaiseNull();
  Prepare(boundary, _MirrorBorder, _MirrorBorder->GetLimits(), false);
  _AngleFlags[0] = _AngleFlags[1] = 0;
  _AngleLaw = nullptr;
  ApplyAngleMode();
  release.Dismiss();
}

namespace {

/// On a rational patch the cross derivative at the first row is
///   S_v(u) = (p / dv) sum_i N_i(u) w_i2 (P_i2 - S(u)) / sum_i N_i(u) w_i1,
/// which legs P_i2 - P_i1 normal to the plane make normal only when the second row's weights are
/// those of the first times one factor: otherwise the in-plane parts of P_i1 - S(u) weigh in, and
/// the border meets its reflection up to some degrees off tangency. The factor kept is the mean
/// ratio of the two rows.
void MakeCrossLegsNormal(QelMathNurbsBipar& patch) {
  const int count = patch.GetNumberOfCPsU();
  double ratio = 0;
  for (int i = 1; i <= count; ++i) ratio += patch.GetOneWeight(i, 2) / patch.GetOneWeight(i, 1);
  ratio /= count;
  for (int i = 1; i <= count; ++i) patch.SetOneWeight(i, 2, ratio * patch.GetOneWeight(i, 1));
}

}  // namespace

/// S': a copy of the boundary's support mirrored through the plane, turned so that the matched
/// border is its first row in v, that row pressed onto the plane and the next row moved so that
/// the first cross legs are normal to the plane. The target is the border of S' in v = v-min.
void QelAnalyticMatchSurfaceCx2::BuildMirrorTarget(const QelPLine* boundary,
                                                   const QelPlane* plane) {
  if (boundary == nullptr || plane == nullptr || _Factory == nullptr) QelVyrRaiseNull();
  const QelTolerance* tolerance =
      GetVyrLevel(_Configuration, "") >= QelVyrVersionLevel_Sweep_XScaleStep15
          ? _Factory->GetTolerance()
          : &QelGetDefaultTolerance();
  auto* support = static_cast<QelNurbsSurface*>(boundary->GetSupport());
  QelCloneManager manager(_Factory, 1);
  manager.Add(support);
  manager.Run();
  QelNurbsSurface* copy = manager.ReadImage(support);
  if (copy == nullptr) QelVyrRaiseNull();
  _MirrorCopy = copy;
  QelFrFNurbsBipar patch(PatchConfiguration(), copy, nullptr, tolerance);

  const QelMathPlane& mirror = plane->GetPlane();
  for (int iU = 1; iU <= patch.GetNumberOfCPsU(); ++iU) {
    for (int iV = 1; iV <= patch.GetNumberOfCPsV(); ++iV) {
      const QelMathPoint& pole = patch.GetOneControlPoint(iU, iV);
      const QelMathPoint foot = mirror.Project(pole);
      patch.SetOneControlPoint(iU, iV, foot + (foot - pole));
    }
  }

  const int iso = boundary->GetIsoParameter();
  if (iso != QelIsoParameterU && iso != QelIsoParameterV) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidElementTypeInInput,
                              "QelAnalyticMatchSurface");
  }
  const QelSurLimits& limits = copy->GetLimits();
  const QelSurParam at = boundary->GetIsoValue();
  int side = 0;
  if (iso == QelIsoParameterV) {
    side = at.GetV() < 0.5 * (limits.GetVLow() + limits.GetVHigh()) ? 0 : 2;
  } else {
    side = at.GetU() < 0.5 * (limits.GetULow() + limits.GetUHigh()) ? 1 : 3;
  }
  if (side == 1 || side == 3) patch.ExchangeUV();
  if (side == 2 || side == 3) patch.InvertV();

  const QelMathVector normal = mirror.GetNormal();
  for (int i = 1; i <= patch.GetNumberOfCPsU(); ++i) {
    const QelMathPoint border = patch.GetOneControlPoint(i, 1);
    const QelMathPoint next = patch.GetOneControlPoint(i, 2);
    const QelMathPoint foot = mirror.Project(border);
    patch.SetOneControlPoint(i, 1, foot);
    patch.SetOneControlPoint(i, 2, foot + normal * (next - border).Dot(normal));
  }
  if (patch.IsRational()) MakeCrossLegsNormal(patch);
  patch.SetGlobalNurbsSurface(copy, 1);

  const QelSurLimits& turned = copy->GetLimits();
  _MirrorBorder =
      _Factory->CreatePLine(copy->CreateParam(turned.GetULow(), turned.GetVLow()),
                            copy->CreateParam(turned.GetUHigh(), turned.GetVLow()), copy);
}

}  // namespace galvorn
