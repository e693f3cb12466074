// The area law of the curve-curve shape: the section is measured in the plane of the moving
// frame and scaled so that its area follows the law.

#include <cmath>
#include <vector>

#include "crv_crv_shape.h"
#include "galvorn/platform/analysis/mass_properties.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/box.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/interfaces/moving_frame.h"

namespace galvorn {

// Kind 1 arms the area law for a single step: mode 0 becomes 2, and ApplyAreaLawStep sets it back
// to 0. Any other mode is left alone.
void QelFrFSweepCrvCrvCx2::DataForNextEval(int kind, int* /*ints*/, double* /*reals*/) {
  if (kind == 1 && _AreaMode == 0) _AreaMode = 2;
}

// Kind 1 returns the area and kind 2 the target, both as the last ApplyAreaLawStep left them. Kind
// 3 writes two values, so reals must have room for both; other kinds write nothing.
void QelFrFSweepCrvCrvCx2::DataFromLastEval(int kind, int* /*ints*/, double* reals) {
  if (!reals) return;
  if (kind == 1)
    reals[0] = _SectionMeasures[0];
  else if (kind == 2)
    reals[0] = _SectionMeasures[1];
  else if (kind == 3)
    reals[0] = _SectionMeasures[2], reals[1] = _SectionMeasures[3];
}

void QelFrFSweepCrvCrvCx2::ApplyAreaLawStep(double t, double* /*points*/) {
  if (_AreaMode == 2) _AreaMode = 0;
  std::vector<double*> poles;
  for (QelFrFNurbsMultiForm* form : _ArcForms) poles.push_back(form->GetCoordinates());
  ApplyAreaLaw(t, poles.data(), _SectionMeasures[0], _SectionMeasures[1]);
}

void QelFrFSweepCrvCrvCx2::ApplyAreaLaw(double t, double** /*arcPoles*/, double& area,
                                        double& target) {
  QelGeoFactory* factory = GetFactory(1);
  if (!_Frame || !factory || _ArcNbPoles.empty()) QelVyrRaiseNull();
  // Without arc forms there is nothing to measure: the case is traced, and area and target keep
  // their former values.
  if (_ArcForms.empty()) {
    QelVyrOutput::GetOut() << " cas particulier profile Mono courbe non supporte " << '\n';
    QelVyrnull();
    return;
  }
  const QelTolerance& tolerance = GetTolerance() ? *GetTolerance() : QelGetDefaultTolerance();
  const double s = tolerance.GetScale();
  const double resolution = tolerance.GetResolution();
  area = target = -1.0;
  const QelMathBox box(-1000 * s, 1000 * s, -1000 * s, 1000 * s, -1000 * s, 1000 * s);
  QelTemporary<QelPlane> plane(factory->CreatePlane(QelMathPlane()));
  QelMathAxis axis;
  _Frame->GetAxisSystem(t, axis);
  // One map takes the forms into the frame's axis system, where the section plane is z = 0, and
  // the other brings them back.
  QelMathTransformation in, out;
  if (in.SetFromAxisToOIJK(axis) != 0) qelvyrerror();
  if (out.SetFromOIJKToAxis(axis) != 0) qelvyrerror();
  QelMassProperties3D mass(GetSoftwareConfiguration(), _NbArcs, 0.0001, s, box, plane.Get(),
                           plane->GetLimits());
  double largestZ = 0.0;
  bool first = true;
  for (QelFrFNurbsMultiForm* form : _ArcForms) {
    // The form itself is moved, so it must be moved back before ScaleSection, which works in world
    // coordinates.
    form->ApplyTransformation(in);
    const QelMathPoint* poles = form->GetControlPoints();
    for (int k = 0; k < form->GetNumberOfCPs(); ++k)
      largestZ = std::max(largestZ, std::abs(poles[k].GetZ()));
    int count = 0;
    QelPNurbs** curves = form->ConvertToC2PNurbs(factory, plane.Get(), count, resolution);
    form->ApplyTransformation(out);
    std::vector<QelTemporary<QelPNurbs>> held;
    // The curves pass to held one by one; delete[] then frees only the array that carried them.
    for (int c = 0; c < count; ++c) held.emplace_back(curves[c]);
    delete[] curves;
    for (auto& curve : held) {
      // The flag is true for the very first curve only, across all forms, so that the arcs add up
      // to one section.
      mass.CalculateOnCurrentPCurve(curve.Get(), QelCrvLimits(), first);
      first = false;
    }
  }
  // The sign depends on the direction in which the section runs, so it is dropped.
  area = std::abs(mass.GetArea());
  const QelMathPoint centroid = out * mass.GetCenterOfGravity();
  // A section that leaves the plane by more than the resolution is reported, but its measures are
  // still used.
  if (largestZ > resolution) qelvyrerrordebugoneshotormore();
  target = _AreaLaw ? _AreaLaw->Eval(t) : area;
  double ratio = _AreaLaw ? target / area : 1.0;
  // The resolution is squared to compare with an area. Writing !(ratio > 0) also catches a NaN,
  // which ratio <= 0 would let through.
  if (area < resolution * resolution || !(ratio > 0) || !std::isfinite(ratio)) {
    // A flat section, or a law that is not positive, cannot be scaled onto the law.
    qelvyrerror();
    ratio = 1.0;
  }
  ScaleSection(axis, centroid, ratio);
}

void QelFrFSweepCrvCrvCx2::ScaleSection(const QelMathAxis& frameAxis, const QelMathPoint& centroid,
                                        double ratio) {
  if (_NbGuides >= 3) {
    QelVyrOutput::GetOut() << " Loft Loi d'aire; trop ou pas assez de guide " << '\n';
    QelVyrnull();
    return;
  }
  const bool scaleZ = GetVyrLevel() >= QelVyrVersionLevel_Loft_AreaLaw_ScaleZ;
  QelMathVector d1 = frameAxis.GetFirstDirection();
  // With two guides the first axis runs from one guide point to the other. Its factor stays 1 and
  // the origin is on it, so neither guide point moves when a coupling is present.
  if (_NbGuides == 2) d1 = _GuidePoints[1] - _GuidePoints[0];
  const QelMathVector n = frameAxis.GetThirdDirection();
  const QelMathPoint origin = _Coupling && _NbGuides >= 1 ? _GuidePoints[0] : centroid;
  const QelMathAxis axis(origin, d1, n.Cross(d1), n);
  double fx = 1, fy = ratio, fz = scaleZ ? ratio : 1;
  if (_NbGuides < 2) {
    // The area grows by fx * fy. For an area of 4 and a target of 9 the ratio is 2.25: with fewer
    // than two guides both factors are 1.5, with two guides fy alone is 2.25.
    const double r = std::sqrt(ratio);
    fx = fy = r;
    fz = scaleZ ? r : 1;
  }
  const QelMathTransformation affinity = QelMathTransformation::Affinity(axis, fx, fy, fz);
  // All forms get the same map, so arcs that meet still meet afterwards.
  for (QelFrFNurbsMultiForm* form : _ArcForms) form->ApplyTransformation(affinity);
}

}  // namespace galvorn
