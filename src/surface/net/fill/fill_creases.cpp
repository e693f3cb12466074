#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/bipar_operators.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/net/composite_conversions.h"
#include "surface/net/fill/fill_data.h"
#include "surface/net/fill/fill_knots.h"
#include "surface/net/fill/fill_steps.h"

namespace galvorn {

namespace {

/// Points even along U on each patch's border where the normals on both sides are compared.
constexpr int kBorderSteps = 32;

/// The profiles of the net as multiforms on their own knots, which hold a knot of the degree's
/// multiplicity wherever a profile may break: a joint of its chain, a corner of one of its curves.
/// A profile that cannot be converted is left out.
std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> ProfileForms(const NetFillData& data) {
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> forms;
  for (int j = 0; j < data.nbProfiles; ++j) {
    QelFrFConvertCCVToNurbsMultiForm conversion(data.factory, data.configuration, data.profiles[j]);
    std::unique_ptr<QelFrFNurbsMultiForm> form(conversion.GetResult());
    if (form && !form->IsEmpty()) forms.push_back(std::move(form));
  }
  return forms;
}

/// Whether a profile breaks within `distance` of v: it has a knot there of its degree's
/// multiplicity, at which it passes through its pole P(r), and its tangents on either side, along
/// P(r) − P(r − 1) and P(r + 1) − P(r), part by more than `angle`.
bool AProfileBreaksAt(const std::vector<std::unique_ptr<QelFrFNurbsMultiForm>>& profiles, double v,
                      double distance, double angle) {
  for (const auto& profile : profiles) {
    const QelKnotVector& knots = *profile->GetKnotVector();
    int before = knots.GetKnotMultiplicity(1);  // knots before the one at k, with repeats
    for (int k = 2; k < knots.GetNumberOfKnots(); before += knots.GetKnotMultiplicity(k), ++k) {
      if (!(std::abs(knots.GetKnotValue(k) - v) <= distance)) continue;
      if (knots.GetKnotMultiplicity(k) < knots.GetDegree()) continue;
      const int r = before;  // from 1: pole P(r) is the one the profile passes through
      const QelMathPoint previous = profile->GetOneControlPoint(r - 1, 1);
      const QelMathPoint at = profile->GetOneControlPoint(r, 1);
      const QelMathPoint next = profile->GetOneControlPoint(r + 1, 1);
      if (!((at - previous).GetAngleTo(next - at) <= angle)) return true;
    }
  }
  return false;
}

/// Whether the patch below and the one above a cut at v meet there with normals apart by more
/// than `angle` somewhere along the border. Normals shorter than the noise ratio of their partials,
/// where a row or column collapses to a point, tell nothing.
bool NormalsPartAt(const QelFrFNurbsBipar& below, const QelFrFNurbsBipar& above, double v,
                   double angle) {
  const double noise = FactoryTolerance(nullptr).GetNoiseRatio();
  const QelKnotVector& knots = *below.GetKnotVectorU();
  for (int s = 0; s <= kBorderSteps; ++s) {
    const double u = knots.GetFirstKnot() +
                     (knots.GetLastKnot() - knots.GetFirstKnot()) * s / double(kBorderSteps);
    QelBiparDerivatives a, b;
    below.Eval(u, v, 1, a);
    above.Eval(u, v, 1, b);
    const QelMathVector na = a.du.Cross(a.dv), nb = b.du.Cross(b.dv);
    if (!(na.Norm() > noise * a.du.Norm() * a.dv.Norm()) ||
        !(nb.Norm() > noise * b.du.Norm() * b.dv.Norm())) {
      continue;
    }
    if (!(na.GetAngleTo(nb) <= angle)) return true;
  }
  return false;
}

}  // namespace

std::optional<double> FindCreaseAcrossGuides(const NetFillData& data,
                                             const QelFrFNurbsBipar& surface, double angle) {
  // Only a knot below C2 can cut the surface.
  const QelKnotVector& knotsV = *surface.GetKnotVectorV();
  bool cut = false;
  for (int k = 2; k < knotsV.GetNumberOfKnots(); ++k)
    cut |= knotsV.GetDegree() - knotsV.GetKnotMultiplicity(k) < 2;
  if (!cut) return std::nullopt;
  const QelConvertToContinuousNurbsBipar split(2, 2, &surface, QelSkillBasic);
  const int countU = split.GetNumberOfSurfacesU(), countV = split.GetNumberOfSurfacesV();
  if (countV < 2) return std::nullopt;
  const std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> profiles = ProfileForms(data);
  // The parameters of a profile and of the surface along V are one, as the knot removal at the
  // guides reads them.
  const double distance = 0.1 * data.factory->GetResolution(0);
  for (int j = 1; j < countV; ++j) {
    const double v = split.GetNurbsBipar(1, j)->GetKnotVectorV()->GetLastKnot();
    if (AProfileBreaksAt(profiles, v, distance, angle)) continue;
    for (int i = 1; i <= countU; ++i) {
      if (NormalsPartAt(*split.GetNurbsBipar(i, j), *split.GetNurbsBipar(i, j + 1), v, angle)) {
        return v;
      }
    }
  }
  return std::nullopt;
}

}  // namespace galvorn
