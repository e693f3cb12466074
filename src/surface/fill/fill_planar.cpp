// Whether the fill's hole lies in one plane: curves on one planar support, NURBS sides whose poles
// lie on it, or the affine space of all the poles of the combs.

#include <algorithm>
#include <cmath>
#include <optional>

#include "fill_surface_cx2.h"
#include "fill_tools.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {
namespace {

// The planar support shared by the sides on surfaces; counts the sides that lie on it.
struct SharedPlane {
  // Borrowed from the first planar support found; the curve's support keeps it.
  const QelPlane* plane = nullptr;
  int count = 0;
  // Set when a curve on a surface has no support. PlaneOfSupports then answers 0 without trying
  // the poles.
  bool missingSupport = false;
};

// Sides that are not curves on a surface, or whose support is not a plane, are passed over without
// being counted. A count below n therefore means that some side still has to be judged another
// way.
SharedPlane FindSharedPlane(int n, const QelCurve* const* curves) {
  SharedPlane shared;
  for (int i = 0; i < n; ++i) {
    const auto* pcurve = dynamic_cast<const QelPCurve*>(curves[i]);
    if (!curves[i]->IsATypeOf(QelPCurveType) || pcurve == nullptr) continue;
    const QelSurface* support = pcurve->GetSupport();
    if (support == nullptr) {
      QelVyrnull();
      shared.missingSupport = true;
      return shared;
    }
    const QelSurface* basic = support->GetBasicSurface();
    const auto* plane = dynamic_cast<const QelPlane*>(basic);
    if (!basic->IsATypeOf(QelPlaneType) || plane == nullptr) continue;
    if (shared.plane == nullptr) shared.plane = plane;
    // Planes are compared by address, not by geometry. Supports P, P, Q, P give a count of 3 even
    // if Q coincides with P.
    if (plane == shared.plane) ++shared.count;
  }
  return shared;
}

// Whether every pole of a NURBS side lies within the tolerance of the plane.
bool PolesOnPlane(const QelCurve& curve, const QelMathPlane& plane, double tolerance) {
  const auto* nurbs = dynamic_cast<const QelNurbsCurve*>(&curve);
  if (!curve.IsATypeOf(QelNurbsCurveType) || nurbs == nullptr) return false;
  const QelFrFNurbsMultiForm form(nullptr, nurbs, nullptr);
  const QelMathVector normal = plane.GetNormal();
  // Poles are numbered from 1. With positive weights a NURBS curve stays in the convex hull of its
  // poles, so testing the poles bounds the whole curve without sampling it.
  for (int k = 1; k <= form.GetNumberOfCPsByForm(); ++k) {
    if (std::fabs((form.GetOneControlPoint(k) - plane.GetOrigin()).Dot(normal)) > tolerance) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Returns 1 for a planar hole, 0 for one that is not, and -1 when the poles lie on a line. The
// caller takes over the plane and the bipar, both created with new; bipar is filled only when the
// poles decide, and stays null when the supports do.
int QelFillSurfaceCx2::IsPlanar(double tolerance, QelMathPlane*& plane, QelFrFNurbsBipar*& bipar) {
  plane = nullptr;
  bipar = nullptr;
  const bool usePcurve =
      Configuration() != nullptr && Level("Fill_PlanarDetectionUsingPcurve") >=
                                        QelVyrVersionLevel_Fill_PlanarDetectionUsingPcurve;
  if (_MultiForms.empty() || usePcurve) {
    // An empty optional means the supports leave the question open, and the poles are tried next.
    // A contained 0 is a final answer.
    if (const std::optional<int> answer = PlaneOfSupports(tolerance, plane)) return *answer;
  }
  const std::optional<QelMathSetOfPoints> points = GatherCombPoles();
  if (!points) return 0;
  const int result = PlaneOfPoles(*points, tolerance, plane, bipar);
  // Only a plane found from the poles is turned; one taken from a support keeps the orientation of
  // that support.
  if (result != 0 && plane != nullptr) TurnToFirstCurve(*plane);
  return result;
}

std::optional<int> QelFillSurfaceCx2::PlaneOfSupports(double tolerance,
                                                      QelMathPlane*& plane) const {
  const int n = _NbSides;
  const SharedPlane shared = FindSharedPlane(n, _Curves);
  if (shared.missingSupport) return 0;
  // Every side lies on the same plane object, so neither poles nor tolerance are needed.
  if (shared.plane != nullptr && shared.count == n) {
    plane = new QelMathPlane(shared.plane->GetPlane());
    return 1;
  }
  // The NURBS sides without tangency whose poles lie on that plane count too.
  if (!_MultiForms.empty() || shared.count == 0) return std::nullopt;
  // Held by unique_ptr so that it is freed if the sides do not all match; release hands it to the
  // caller only on success.
  auto candidate = std::make_unique<QelMathPlane>(shared.plane->GetPlane());
  int count = shared.count;
  for (int i = 0; i < n; ++i) {
    // The loop visits all sides again, so the total is right only while a side already counted as
    // a curve on a surface fails the NURBS type test. With four sides, two on the plane and two
    // matching NURBS sides give 4. A side with tangency is not counted, because its boundary alone
    // does not show whether its comb leaves the plane.
    if (_SideContinuities[i] == 0 && PolesOnPlane(*_Curves[i], *candidate, tolerance)) ++count;
  }
  if (count != n) return std::nullopt;
  plane = candidate.release();
  return 1;
}

std::optional<QelMathSetOfPoints> QelFillSurfaceCx2::GatherCombPoles() {
  // The poles of the combs, or of the given multiforms, up to the form that each continuity uses.
  QelMathSetOfPoints points;
  // An imposed centre off the plane of the sides must make the hole non-planar, so it is tested
  // with the poles.
  if (_ImposedCentralPoint) points.AddPoint(*_ImposedCentralPoint);
  // Owns the combs computed here; combs only borrows them, so this vector has to outlive the loop
  // that reads the poles.
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> computed;
  std::vector<const QelFrFNurbsMultiForm*> combs;
  const int* continuities = nullptr;
  if (!_MultiForms.empty()) {
    for (const auto& form : _MultiForms) combs.push_back(form.get());
    continuities = _FormContinuities.data();
  } else {
    QelFrFNurbsMultiForm** array = ComputeCombs();
    // Without combs there is nothing to measure, and IsPlanar answers 0.
    if (array == nullptr) return std::nullopt;
    // Each comb passes to a unique_ptr, after which only the array itself is left to delete.
    for (int i = 0; i < _NbSides; ++i) computed.emplace_back(array[i]);
    delete[] array;
    for (const auto& comb : computed) combs.push_back(comb.get());
    continuities = _SideContinuities.data();
  }
  for (std::size_t k = 0; k < combs.size(); ++k) {
    // Continuity 0 uses the first form alone, continuity 1 the first two, and so on, capped by the
    // number of forms the comb has.
    const int forms = std::min(continuities[k] + 1, combs[k]->GetNumberOfForms());
    for (int r = 1; r <= forms; ++r) {
      for (int j = 1; j <= combs[k]->GetNumberOfCPsByForm(); ++j) {
        points.AddPoint(combs[k]->GetOneControlPoint(j, r));
      }
    }
  }
  return points;
}

int QelFillSurfaceCx2::PlaneOfPoles(const QelMathSetOfPoints& points, double tolerance,
                                    QelMathPlane*& plane, QelFrFNurbsBipar*& bipar) const {
  // This tolerance decides only the dimension of the affine space. The caller's tolerance is
  // applied separately to the height of the poles.
  const QelTolerance& rank =
      Level() >= QelVyrVersionLevel_Sweep_XScaleStep20 ? Tolerance() : QelGetDefaultTolerance();
  QelMathPoint origin;
  QelMathVector d1, d2, d3;
  int dimension = 0;
  points.GetAffineSpace(rank, origin, d1, d2, d3, dimension);
  // Poles on a line fix no single plane, hence the separate answer -1. A single point or a full
  // space gives 0.
  if (dimension == 1) return -1;
  if (dimension != 2) return 0;
  const QelMathVector e1 = Normalised(d1);
  const QelMathVector e2 = Normalised(d2);
  const QelMathVector normal = Normalised(e1.Cross(e2));
  double lowA = 0.0, highA = 0.0, lowB = 0.0, highB = 0.0, height = 0.0;
  for (int k = 0; k < points.GetNumberOfElements(); ++k) {
    const QelMathVector v = points.GetPoint(k) - origin;
    const double a = v.Dot(e1);
    const double b = v.Dot(e2);
    // The first pole seeds the ranges. Starting from 0 would stretch a range of 5 to 8 into 0 to 8
    // and enlarge the patch.
    if (k == 0) {
      lowA = highA = a;
      lowB = highB = b;
    }
    lowA = std::min(lowA, a);
    highA = std::max(highA, a);
    lowB = std::min(lowB, b);
    highB = std::max(highB, b);
    height = std::max(height, std::fabs(v.Dot(normal)));
  }
  // Leaving here comes before anything is allocated, so plane and bipar are still null.
  if (height > tolerance) return 0;

  // A bilinear patch three times the extent of the poles in each direction.
  QelSoftwareConfiguration* patchConfiguration =
      Level() >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV13 ? Configuration()
                                                                         : nullptr;
  const double da = std::fabs(highA - lowA);
  const double db = std::fabs(highB - lowB);
  // Each range grows by its own length at both ends: 2 to 6 has length 4 and becomes -2 to 10.
  const double a[2] = {lowA - da, highA + da};
  const double b[2] = {lowB - db, highB + db};
  QelMathPoint corners[4];
  for (int j = 0; j < 2; ++j) {
    // The second direction varies fastest: corner 1 is low along e1 and high along e2, corner 2
    // the reverse.
    for (int i = 0; i < 2; ++i) corners[i * 2 + j] = origin + e1 * a[i] + e2 * b[j];
  }
  QelKnotVector linear(1);
  linear.SetTolerance(&Tolerance());
  bipar = new QelFrFNurbsBipar(patchConfiguration, corners, 0, linear, linear, 2, 2, nullptr,
                               &Tolerance());
  plane = new QelMathPlane(origin, e1, e2);
  return 1;
}

void QelFillSurfaceCx2::TurnToFirstCurve(QelMathPlane& plane) const {
  // The normal turns to the side that the first curve's start and direction give.
  if (Configuration() == nullptr || _NbSides <= 0 || _Curves == nullptr || _Limits == nullptr ||
      Level("Vyr_Versionning_PlanarFill_StableOrientation") <
          QelVyrVersionLevel_PlanarFill_StableOrientation) {
    return;
  }
  const QelCrvParam low = _Limits[0].GetLow();
  const QelMathPoint s = _Curves[0]->EvalPoint(low);
  // The reference normal is the direction from the curve's start to the plane's origin, crossed
  // with the start tangent. For a start at (1, 0, 0), origin at zero and tangent (0, 1, 0) it is
  // (0, 0, -1), so a plane facing +z is turned.
  const QelMathVector c =
      Normalised(plane.GetOrigin() - s).Cross(Normalised(_Curves[0]->EvalFirstDeriv(low)));
  // The product vanishes when the tangent points along the line to the origin; it then tells no
  // side and the plane stays as it is.
  if (c.SquareNorm() > Tolerance().GetSquaredZeroRatio() &&
      QelMathVector(plane.GetNormal()).Dot(Normalised(c)) < 0.0) {
    // Reversing one direction flips the normal while the origin and first direction stay. The
    // bipar is not touched.
    plane.ReverseSecondDirection();
  }
}

}  // namespace galvorn
