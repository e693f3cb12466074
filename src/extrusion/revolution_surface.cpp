/*
 * Builds the surface that an edge curve sweeps when it turns about an axis, preferring a plane,
 * cylinder, cone, sphere or torus to a general surface of revolution. CreateParallelSurface fills
 * one RevolutionWork, which the later steps share, and sends the profile by its exact form to
 * FromSegment, to FromCircle or straight to the planar test. The answer, a Next value, says
 * whether to stop, to try FromPlanarProfile or to go to MakeGeneralSurface. The flags and signs in
 * the work data are the caller's own outputs, so a step that gives up must leave them fit for the
 * next one. Finish comes last and checks the surface against them.
 */
#include <cmath>
#include <memory>
#include <numbers>

#include "galvorn/extrusion/surface_makers.h"
#include "galvorn/platform/analysis/affine_support.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/return_manager.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/profile_surfaces.h"
#include "galvorn/platform/math/circle.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "guarded_creation.h"

namespace galvorn {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTurn = 2 * kPi;
constexpr double kDegree = 180 / kPi;

int Sign(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

// Projects the point onto the axis; w must be a unit vector. With the origin at zero and w = (0,
// 0, 1), the point (3, 4, 5) gives (0, 0, 5).
QelMathPoint Foot(const QelMathAxis& axis, const QelMathPoint& point) {
  const QelMathVector& w = axis.GetThirdDirection();
  return axis.GetOrigin() + w * (point - axis.GetOrigin()).Dot(w);
}

/// The working data of one surface of revolution.
struct RevolutionWork {
  QelGeoFactory* factory;
  QelSoftwareConfiguration* configuration;
  QelEdgeCurve* profile;
  // The limits and the axis are held by reference, so both must outlive this struct;
  // CreateParallelSurface keeps its adjusted axis in a local declared before it.
  const QelCrvLimits& limits;
  const QelMathAxis& axis;
  double start, end;
  int refuseWrap;
  int& wrap;
  short& linear;
  short& profileSign;
  short& centerSign;
  short& swapped;

  // Tolerances (see the role of each where it is used).
  double res = 0, angRes = 0, s = 1, eps = 0, epsA = 0, epsB = 0, epsC = 0, epsL = 0, q1 = 0,
         q2 = 0, epsP = 0;
  short level = 0;

  QelMathPoint o{}, p0{}, p1{}, pm{};
  QelMathVector u{}, v{}, w{};
  // Owns the line or circle taken from the profile. FromCircle works on references into it, so
  // nothing of the circle may be read after a reset.
  std::unique_ptr<QelMathCurve> exactForm{};
  QelReturnManager returnManager{};
  QelSurface* result = nullptr;
  bool isPlane = false;

  bool Reaches(short threshold) const { return level >= threshold; }
};

/// Sets the limits of a plane by its box: corners P0 +- size (U + V).
void SetPlaneBox(RevolutionWork& work, QelPlane* plane, double size) {
  const QelMathVector diagonal = (work.u + work.v) * size;
  QelSurParam high, low;
  plane->GetParam(work.p0 + diagonal, high);
  plane->GetParam(work.p0 - diagonal, low);
  plane->SetLimits(QelSurLimits(low, high, 1));
}

double DistanceFromAxis(const RevolutionWork& work) {
  return work.w.Cross(work.o - work.p0).Norm();
}

QelPlane* CreatePlane(RevolutionWork& work, const QelMathPoint& origin, const QelMathVector& first,
                      const QelMathVector& second, std::unique_ptr<QelError>& error) {
  return QelCast<QelPlane>(PassSurface(work.factory, GuardedCreate(error, [&] {
                                         return work.factory->CreatePlane(
                                             QelMathPlane(origin, first, second));
                                       })));
}

[[noreturn]] void Raise(std::unique_ptr<QelError>& error) { error->Throw(); }

// kDone ends the search even if the result is null. kPlanar tries FromPlanarProfile, which may
// still answer kGeneral. kGeneral skips that test and builds the general surface.
enum class Next { kDone, kPlanar, kGeneral };

/// A straight profile in a plane perpendicular to the axis: a plane, unless the profile wraps
/// round the axis and the caller refuses that.
Next PlaneFromSegment(RevolutionWork& work, const QelMathVector& d, double length) {
  std::unique_ptr<QelError> error;
  // Cleared before any return, so that Finish skips its circle check both for the plane and for
  // the general surface made after a refused wrap.
  work.linear = 0;
  const QelMathVector m =
      QelMathVector(work.p0) + QelMathVector(work.p1) - QelMathVector(work.o) * 2;
  // With d and m square to the axis, the triple product equals d . m, which is positive when P1 is
  // farther from the axis than P0. From radius 1 out to radius 2, d = (1, 0, 0) and m = (3, 0, 0)
  // give 3 and the sign stays; run inwards, the product is -3 and the sign flips.
  work.profileSign =
      static_cast<short>(work.profileSign * Sign(work.w.Dot(d.Cross(work.w.Cross(m)))));
  if (work.Reaches(QelVyrVersionLevel_Sweep_PlanarWrapDetection)) {
    const QelMathPoint c0 = Foot(work.axis, work.p0);
    const QelMathVector a = work.w.Cross(work.p0 - c0);
    const QelMathVector b = work.w.Cross(work.p1 - c0);
    const double res2 = work.res * work.res;
    // a and b are the radii of the two ends turned by a quarter about the axis, so a negative
    // product means that the ends stand more than 90 degrees apart round it: (1, 0) and (-1, 0.5)
    // give -1. An end nearer than res has no usable direction and leaves wrap at 0.
    if (a.SquareNorm() >= res2 && b.SquareNorm() >= res2 && a.Dot(b) < 0) {
      work.wrap = 1;
      if (work.refuseWrap != 0) {
        work.exactForm.reset();
        // kGeneral and not kPlanar, because FromPlanarProfile could find the same plane and undo
        // the refusal.
        return Next::kGeneral;
      }
    }
  }
  QelPlane* plane = CreatePlane(work, work.p0, work.u, work.v, error);
  if (error) Raise(error);
  // Below this level the box is set here; from it on, Finish sets the box of whichever plane was
  // made. A segment of length 3 that starts at distance 1 from the axis gives size 4.
  if (!work.Reaches(QelVyrVersionLevel_Extrude_GeneratePlane) && plane) {
    SetPlaneBox(work, plane, DistanceFromAxis(work) + length);
  }
  work.result = plane;
  work.isPlane = plane != nullptr;
  return Next::kDone;
}

/// A straight profile parallel to the axis: a cylinder, or nothing when the sweep is too short.
Next CylinderFromSegment(RevolutionWork& work) {
  std::unique_ptr<QelError> error;
  work.swapped = 1;
  double z0 = (work.p0 - work.o).Dot(work.w), z1 = (work.p1 - work.o).Dot(work.w);
  const double r = (work.o - work.p0).Cross(work.w).Norm();
  const double psi = work.u.GetAngleTo(work.p0 - Foot(work.axis, work.p0), work.w);
  double a0 = psi + work.start, a1 = psi + work.end;
  // Takes a full turn off both ends, which keeps the sweep: psi = 350, start = 20 and end = 90
  // degrees give 370 to 440, then 10 to 80.
  if (a0 > kTurn - work.epsB) a0 -= kTurn, a1 -= kTurn;
  // The heights are passed in rising order, so a profile that runs against w is recorded in
  // profileSign instead.
  if (z1 < z0) {
    std::swap(z0, z1);
    work.profileSign = static_cast<short>(-work.profileSign);
  }
  // Compares the arc length with the resolution. A line on the axis has r = 0 and also ends here,
  // with a null result and no error.
  if (work.res > std::abs((a1 - a0) * r)) return Next::kDone;
  work.result = PassSurface(work.factory, GuardedCreate(error, [&] {
                              return work.factory->CreateCylinder(work.axis, r, z0, z1, a0, a1);
                            }));
  if (error) Raise(error);
  return Next::kDone;
}

/// A straight profile coplanar with the axis and neither perpendicular nor parallel to it: a cone.
/// A profile out of the axis's plane goes to the planar case.
Next ConeFromSegment(RevolutionWork& work, const QelMathVector& d, double length) {
  std::unique_ptr<QelError> error;
  const QelMathVector mm =
      (QelMathVector(work.p0) + QelMathVector(work.p1)) * 0.5 - QelMathVector(work.o);
  // The triple product is zero when the line and the axis share a plane. A skew line sweeps a
  // hyperboloid, not a cone, and is left to the later steps.
  if (std::abs(mm.Dot(work.w.Cross(work.p1 - work.p0))) > work.res * work.s) return Next::kPlanar;
  // Set only once the skew test has passed: on the kPlanar way out it must stay 0, because Finish
  // derives from it which circles the general surface should have.
  work.swapped = 1;
  const QelMathPoint f0 = Foot(work.axis, work.p0), f1 = Foot(work.axis, work.p1);
  const QelMathVector r0 = work.p0 - f0, r1 = work.p1 - f1;
  double rho0 = r0.Norm(), rho1 = r1.Norm();
  // In a shared plane the two radii point the same way or opposite ways. Opposite ones, such as
  // (1, 0) and (-2, 0) with product -2, mean that the segment crosses the axis. An end within res
  // of the axis is let through, as at an apex.
  if (rho0 > work.res && rho1 > work.res && r0.Dot(r1) < 0.5 * work.epsL * (rho0 + rho1)) {
    work.exactForm.reset();
    throw QelGeoObInError("GeoObInConeSelfIntersecting_ERR_1100", "QelGeometricObjects");
  }
  // Folds the angle with the axis into 0 to 90 degrees, whichever way the profile runs, and then
  // takes the complement: a line at 30 or at 150 degrees to w gives alpha = 60.
  double thetaPrime = d.GetAngleTo(work.w);
  if (thetaPrime > kPi / 2) thetaPrime = kPi - thetaPrime;
  const double alpha = kPi / 2 - thetaPrime;
  if (work.Reaches(QelVyrVersionLevel_Pattern_ReduceBooleanOperation)) {
    if (rho0 < work.epsP) rho0 = 0;
    if (rho1 < work.epsP) rho1 = 0;
  }
  const bool widening = rho1 > rho0;
  const bool rising = d.Dot(work.w) > 0;
  // The frame stands at the foot of the end nearer the axis, its third direction towards the wider
  // end.
  const bool direct = widening == rising;
  const QelMathVector third = direct ? work.w : -work.w;
  // v changes sign together with w, which keeps the handedness of the frame.
  const QelMathAxis frame(widening ? f0 : f1, work.u, direct ? work.v : -work.v, third);
  const double radius = widening ? rho0 : rho1;
  const double psi = work.u.GetAngleTo(widening ? r1 : r0, third);
  double a0, a1;
  const int sign = direct ? 1 : -1;
  if (direct) {
    a0 = psi + work.start, a1 = psi + work.end;
    if (a0 > kTurn - work.epsB) a0 -= kTurn, a1 -= kTurn;
  } else {
    // About the opposite direction the angles change sign, so the ends of the sweep trade places:
    // psi = 10, start = 0 and end = 90 degrees give -80 to 10, raised by a turn to 280 to 370.
    a0 = psi - work.end, a1 = psi - work.start;
    if (a0 < work.epsB) a0 += kTurn, a1 += kTurn;
  }
  if (!widening) work.profileSign = static_cast<short>(-work.profileSign);
  work.result =
      PassSurface(work.factory, GuardedCreate(error, [&] {
                    return work.factory->CreateCone(frame, radius, alpha, a0, a1, 0, length);
                  }));
  if (error) {
    work.exactForm.reset();
    Raise(error);
  }
  work.centerSign = static_cast<short>(work.centerSign * sign);
  if (auto* cone = QelCast<QelCone>(work.result);
      cone && work.Reaches(QelVyrVersionLevel_Extrude_ByCircle_Cone_UParam)) {
    cone->SetURadius((rho0 + rho1) / 2);
  }
  return Next::kDone;
}

/// A straight profile: a plane, a cylinder or a cone.
Next FromSegment(RevolutionWork& work, const QelMathLine& /*line*/) {
  const QelMathVector d = work.profile->EvalFirstDeriv(work.limits.GetLow());
  const double length = (work.p1 - work.p0).Norm();
  const double theta = d.GetAngleTo(work.w);
  const double delta = std::abs(theta - kPi / 2) * kDegree;
  // The angle alone is not enough, since a small tilt adds up along a long line: 0.001 degrees
  // over a length of 1000 climbs about 0.017. With a res of 0.001 that is no plane, and the
  // segment goes on to the cone.
  if (delta < 0.5 && std::abs(std::cos(theta)) * length < work.res) {
    return PlaneFromSegment(work, d, length);
  }
  if (delta > 89.5 && std::abs(std::sin(theta)) * length < work.res) {
    return CylinderFromSegment(work);
  }
  return ConeFromSegment(work, d, length);
}

/// A sphere through a meridian circle centred on the axis. False when none is made.
bool MakeSphere(RevolutionWork& work, const QelMathPoint& cc, double r, double phi) {
  QelMathVector dperp = work.pm - cc;
  dperp = dperp - work.w * dperp.Dot(work.w);
  const double dperpLength = dperp.Norm();
  if (dperpLength < work.res) return false;  // the middle of the arc on the axis: no meridian plane
  const double sigma = work.u.GetAngleTo(dperp, work.w);
  double eta;
  if (!work.Reaches(QelVyrVersionLevel_Extrude_Tolerance)) {
    eta = (QelMathVector(cc).Norm() + work.s) * work.epsA;
  } else if (!work.Reaches(QelVyrVersionLevel_Sweep_XScaleCircle)) {
    eta = work.res / (r + 1);
  } else {
    eta = work.res / (r + work.s);
  }
  const bool up = (work.p1 - work.p0).Normalized().Dot(work.w) > 0;
  double l0 = sigma + work.start, l1 = sigma + work.end;
  if (l0 >= kTurn) l0 -= kTurn, l1 -= kTurn;
  const QelMathPoint& pref = up ? work.p0 : work.p1;
  // Unit normal of the meridian plane, oriented so that angles about it grow from dperp towards w.
  // mu and mu2 are therefore latitudes, -90 degrees at the lower pole and 90 at the upper one.
  const QelMathVector ns = dperp.Cross(work.w) / dperpLength;
  double mu = dperp.GetAngleTo(pref - cc, ns);
  // Angles above pi stand for negative latitudes: 330 becomes -30 degrees. From there an arc of
  // 150 degrees reaches 120, past the pole, and is refused below.
  if (mu > kPi) mu -= kTurn;
  double mu2 = mu + 2 * phi;
  if (std::abs(mu + kPi / 2) < eta) mu = -kPi / 2;
  if (std::abs(mu2 - kPi / 2) < eta) mu2 = kPi / 2;
  // An arc that runs past a pole turns into two meridians, which no sphere patch holds.
  if (mu < -kPi / 2 - eta || mu2 > kPi / 2 + eta) return false;
  if (up) mu2 = std::clamp(mu2, -kPi / 2, kPi / 2);
  std::unique_ptr<QelError> error;
  QelSurface* sphere =
      PassSurface(work.factory, GuardedCreate(error, [&] {
                    return work.factory->CreateSphere(QelMathAxis(cc, work.u, work.v, work.w), r,
                                                      l0, l1, mu, mu2);
                  }));
  if (!sphere) return false;  // a refusal is dropped; the general surface follows
  work.result = sphere;
  // Written only after success, because the general surface that follows a failure needs swapped =
  // 0 in Finish.
  work.swapped = 1;
  if (!up) work.profileSign = static_cast<short>(-work.profileSign);
  return true;
}

/// A torus through a meridian circle off the axis. False when none is made.
bool MakeTorus(RevolutionWork& work, const QelMathPoint& cc, const QelMathVector& nc, double r,
               double phi, const QelMathVector& rhoV) {
  const double rho = rhoV.Norm();
  const QelMathPoint ct = cc - rhoV;
  const double psi0 = work.u.GetAngleTo(rhoV, work.w);
  // From this level on, a centre within res of the axis gives no torus. Such a circle gets here
  // when its offset is above the limit of 0.1 res that FromCircle sets for spheres.
  bool closure = !(work.Reaches(QelVyrVersionLevel_Revol_Circle_Closure_Bis) &&
                   rho * rho < work.res * work.res);
  const bool newTol = work.Reaches(QelVyrVersionLevel_Sweep_NoForcedCloningForClosedProfile);
  const double tau = newTol ? work.q2 * work.eps : work.q2 * work.q1;
  const QelMathVector unitRho = rhoV / rho;
  QelMathPoint pt = work.pm;
  // Positions of the test point along the radius, where a is b times rho. A negative value lies
  // beyond the axis as seen from the centre of the circle: with rho = 2 and a radius of 3, an arc
  // whose middle faces the axis gives b = -1. Past the tolerance no torus is made.
  double a = (pt - ct).Dot(rhoV), b = (pt - ct).Dot(unitRho);
  if (closure && work.profile->IsClosed()) {
    if (work.Reaches(QelVyrVersionLevel_Extrude_Plane_KeepSmooth)) {
      if (newTol) {
        closure = b > -work.epsL;
      } else if (a <= -tau) {
        closure = false;
      }
    }
    const QelCrvLimits whole = work.profile->GetMaxLimits();
    const double range = whole.GetHighValue() - whole.GetLowValue();
    double g = std::abs(range - work.limits.GetLength());
    if (work.Reaches(QelVyrVersionLevel_Extrude_NewCreateSimCurve)) {
      const double k =
          work.Reaches(QelVyrVersionLevel_Sweep_NoForcedCloningForClosedProfile) ? work.s : 1;
      g /= std::abs(range) + k;
    }
    if (g < work.epsL) {  // the limits cover the whole closed curve
      pt = work.p0;
      a = (pt - ct).Dot(rhoV);
      b = (pt - ct).Dot(unitRho);
    }
  }
  const bool side = newTol ? b > -work.epsL : a > -tau;
  if (!side || !closure) return false;

  const QelMathVector nT = rhoV.Cross(work.w) / rho;
  const bool out = nT.Dot(nc) > 0;
  // A circle that runs against the growing angle starts its patch from P1 and flips profileSign
  // below; either way the patch covers lambda to lambda + 2 phi.
  const QelMathPoint& pref = out ? work.p0 : work.p1;
  const double lambda = rhoV.GetAngleTo(pref - cc, nT);
  if (std::abs(lambda) < work.epsC || std::abs(kTurn - lambda) < work.epsC) qelvyrerror();
  std::unique_ptr<QelError> error;
  work.result = PassSurface(work.factory, GuardedCreate(error, [&] {
                              return work.factory->CreateTorus(
                                  QelMathAxis(ct, work.u, work.v, work.w), rho, psi0 + work.start,
                                  psi0 + work.end, r, lambda, lambda + 2 * phi);
                            }));
  if (error) {
    work.exactForm.reset();
    Raise(error);
  }
  work.swapped = 1;
  if (!out) work.profileSign = static_cast<short>(-work.profileSign);
  return true;
}

/// A circular profile: a plane, a sphere or a torus.
Next FromCircle(RevolutionWork& work, const QelMathCircle& circle) {
  QelMathVector cu, cv;
  circle.GetDirections(cu, cv);
  const QelMathPoint& cc = circle.GetCenter();
  const double r = circle.GetRadius();
  const QelMathVector nc = cu.Cross(cv);
  const QelMathVector delta = cc - work.o;
  const double dc = delta.Norm();
  const double alpha = nc.GetAngleTo(work.w), beta = nc.GetAngleTo(delta);
  // Farthest that the circle can reach from the axis origin. A tilt times this length estimates
  // the gap it causes, so 1e-5 radians at size 200 is 0.002, to be held against res.
  const double size = dc + r;
  const bool parallel =
      work.angRes >= std::abs(alpha) * kDegree && std::abs(alpha) * size <= work.res;
  const double alphaP = std::abs(std::abs(alpha) - kPi / 2),
               betaP = std::abs(std::abs(beta) - kPi / 2);
  // The axis lies in the plane of the circle when the normal is square to both w and the line to
  // the centre. With the centre at the axis origin that line has no direction, so its length is
  // tested instead.
  const bool meridian =
      work.angRes >= alphaP * kDegree && alphaP * size <= work.res &&
      ((work.angRes >= betaP * kDegree && betaP * size <= work.res) || dc <= work.res);
  const bool changedTest = work.Reaches(QelVyrVersionLevel_Extrude_ChangeNumericalTest);

  QelSurface* plane = nullptr;
  if ((parallel && changedTest) ||
      (nc.IsParallel(work.w) && work.Reaches(QelVyrVersionLevel_Sweep_Plan))) {
    work.linear = 0;
    QelMathVector first, second;
    if (work.Reaches(QelVyrVersionLevel_Extrude_ByCircleStabilizePlaneOrientation)) {
      first = (work.p1 - work.p0).Normalized();
      QelMathPoint g = Foot(work.axis, work.p0);
      QelMathVector t = (g - work.p0).Cross(work.w);
      if ((g - work.p0).SquareNorm() < work.res * work.res) {
        g = Foot(work.axis, work.p1);
        t = (g - work.p1).Cross(work.w);
      }
      second = t.Normalized();
    } else if ((cv.GetAngleTo(work.v) * kDegree <= work.angRes && changedTest) ||
               cv.IsParallel(work.v)) {
      first = work.v, second = cu;
    } else {
      first = work.v, second = cv;
    }
    std::unique_ptr<QelError> error;
    plane = CreatePlane(work, work.p0, first, second, error);
    if (error) {
      work.exactForm.reset();
      // CreateParallelSurface raises this right after the dispatch, so kDone does not end in a
      // null return here.
      work.returnManager.SetError(*error);
      return Next::kDone;
    }
  }

  const double t =
      (std::sqrt(std::max(QelMathVector(work.o).SquareNorm(), QelMathVector(cc).SquareNorm())) +
       work.s) *
      work.eps;
  const bool meridianPlane =
      (meridian && changedTest) ||
      ((delta.SquareNorm() < t * t || nc.IsOrthogonal(delta)) && nc.IsOrthogonal(work.w));
  if (plane || !meridianPlane) {
    work.result = plane;
    work.isPlane = plane != nullptr;
    return plane ? Next::kDone : Next::kPlanar;
  }
  // Half the angle of the arc, measured to its middle because the angle between two vectors stops
  // at 180 degrees: an arc of 270 gives phi = 135, while its ends are only 90 apart.
  const double phi = (work.p0 - cc).GetAngleTo(work.pm - cc);
  const QelMathVector rhoV = delta - work.w * delta.Dot(work.w);
  const bool made = rhoV.Norm() <= 0.1 * work.res ? MakeSphere(work, cc, r, phi)
                                                  : MakeTorus(work, cc, nc, r, phi, rhoV);
  return made ? Next::kDone : Next::kPlanar;
}

/// A profile in a plane perpendicular to the axis gives that plane.
Next FromPlanarProfile(RevolutionWork& work) {
  if (!work.Reaches(QelVyrVersionLevel_Extrude_GeneratePlane)) return Next::kGeneral;
  QelCurve* reference = work.profile->GetRefCurve();
  const QelMathPoint q = reference->EvalPoint(reference->GetStartLimit());
  // The two lines already span the plane through q square to the axis, so the support of all three
  // curves has dimension 2 only if the profile stays in that plane.
  QelLine* first = work.factory->CreateLine(q, work.u);
  QelLine* second = work.factory->CreateLine(q, work.v);
  const QelCurve* curves[3] = {reference, first, second};
  QelCrvLimits limits[3] = {reference->GetLimits(), first->GetLimits(), second->GetLimits()};
  // The edge curve has the parameter of its reference curve.
  if (work.Reaches(QelVyrVersionLevel_Extrude_ByCircle_ProfileLimits)) limits[0] = work.limits;
  // The construction lines are scratch: they leave the factory on every path.
  struct Lines {
    // Declared before the support and hence destroyed after it: the analysis is gone before its
    // lines are removed.
    QelGeoFactory* factory;
    QelLine* lines[2];
    ~Lines() {
      factory->Remove(lines[0]);
      factory->Remove(lines[1]);
    }
  } scratch{work.factory, {first, second}};
  std::unique_ptr<QelCurveAffineSupport> support(QelCreateCurveAffineSupport(
      work.factory, work.configuration, curves, limits, 3, QelSkillBasic));
  if (!support) {
    QelVyrnull();
    return Next::kDone;
  }
  support->Run();
  if (support->GetDimension() != 2 || !support->GetPlane().GetNormal().IsParallel(work.w)) {
    return Next::kGeneral;
  }
  QelMathVector t0 = work.profile->EvalFirstDeriv(work.limits.GetLow());
  QelMathVector rA = Foot(work.axis, work.p0) - work.p0;
  // Direction in which P0 moves as it turns. It vanishes on the axis, and along the profile's
  // tangent it adds no second direction for a plane; in these cases both vectors are taken at P1.
  QelMathVector k = rA.Cross(work.w);
  const double res2 = work.res * work.res;
  if (rA.SquareNorm() < res2 || (work.Reaches(QelVyrVersionLevel_Revol_Circle_Closure_Bis) &&
                                 k.Cross(t0).SquareNorm() < res2)) {
    k = (Foot(work.axis, work.p1) - work.p1).Cross(work.w);
    t0 = work.profile->EvalFirstDeriv(work.limits.GetHigh());
  }
  const QelMathVector tn = t0.Normalized(), kn = k.Normalized().Normalized();
  const QelMathVector n = support->GetPlane().GetNormal();
  if (!work.Reaches(QelVyrVersionLevel_Sweep_Discontinuity_Limit_Extrapol) ||
      std::abs(tn.Dot(n)) + std::abs(kn.Dot(n)) < work.epsA) {
    std::unique_ptr<QelError> error;  // a refusal is dropped: the general surface follows
    QelPlane* plane = CreatePlane(work, work.p0, tn, kn, error);
    if (plane) {
      work.linear = 0;
      work.result = plane;
      work.isPlane = true;
      return Next::kDone;
    }
  }
  return Next::kGeneral;
}

// Nothing follows this step, so a refusal is raised here and not dropped as in MakeSphere.
void MakeGeneralSurface(RevolutionWork& work) {
  bool reversed = false;
  std::unique_ptr<QelError> error;
  work.result =
      PassSurface(work.factory, GuardedCreate(error, [&] {
                    return work.factory->CreateRevolutionSurface(
                        work.profile, work.limits, work.axis, work.start, work.end, &reversed);
                  }));
  if (error) Raise(error);
  if (reversed) work.profileSign = static_cast<short>(-work.profileSign);
}

void Finish(RevolutionWork& work) {
  if (auto* plane = QelCast<QelPlane>(work.result);
      plane && work.Reaches(QelVyrVersionLevel_Extrude_GeneratePlane)) {
    SetPlaneBox(work, plane, DistanceFromAxis(work) + (work.p1 - work.p0).Norm());
  }
  // Planes have linear = 0 and skip this check. The expected value is 1 for the general surface
  // and 2 for the cylinder, cone, sphere and torus, whose steps set swapped to 1. On a mismatch
  // the surface is removed before the throw, so that it does not stay in the factory.
  if (work.linear != 0 && work.result) {
    const QelIsoParameter circles = work.result->GetIsoCircles();
    if (circles != work.swapped + 1 && circles != QelIsoParameterUV) {
      work.factory->Remove(work.result);
      work.result = nullptr;
      throw QelGeometricObjectsInternalError(0x20007, "Extruded Surface Isoparametrics", "Circle");
    }
  }
}

}  // namespace

QelSurface* QelExtruderByCircleSubClass::CreateParallelSurface(
    QelEdgeCurve* profile, const QelCrvLimits& profileLimits, const QelMathAxis& axis, double start,
    double end, int refuseWrap, int& wrap, short& linear, short& profileSign, short& centerSign,
    short& swapped) {
  // The outputs get their neutral values before the null check, so they are defined even when
  // nullptr comes back.
  wrap = 0, linear = 1, profileSign = 1, centerSign = 1, swapped = 0;
  if (!_Factory || !profile) {
    QelVyrnull();
    return nullptr;
  }
  const short level = GetVyrLevel(_Configuration, "");
  const QelMathAxis turning =
      level >= QelVyrVersionLevel_Extrude_RevolutionSense ? RightHanded(axis) : axis;
  RevolutionWork work{_Factory,   _Configuration, profile, profileLimits, turning,    start,  end,
                      refuseWrap, wrap,           linear,  profileSign,   centerSign, swapped};
  const QelTolerance& tolerance = *_Factory->GetTolerance();
  work.res = _Factory->GetResolution(0);
  // Held in degrees, because FromCircle compares it with angles multiplied by kDegree.
  work.angRes = _Factory->GetResolution(1) * kDegree;
  work.s = tolerance.GetScale();
  work.eps = tolerance.GetZeroRatio();
  work.epsA = work.epsB = work.epsC = tolerance.GetNoiseRatio();
  work.epsL = tolerance.GetNoiseLength();
  work.q1 = tolerance.GetZeroRatio();
  work.q2 = tolerance.GetSquaredScale();
  work.epsP = tolerance.GetFineLength();
  work.level = level;
  work.o = turning.GetOrigin();
  work.u = turning.GetFirstDirection(), work.v = turning.GetSecondDirection(),
  work.w = turning.GetThirdDirection();
  work.p0 = profile->EvalPoint(profileLimits.GetLow());
  work.p1 = profile->EvalPoint(profileLimits.GetHigh());
  work.pm = profile->EvalPoint(QelCrvParam(0.5, profileLimits));

  work.exactForm.reset(profile->GetMathCurve());
  // A profile with no exact form, or with one that is neither a line nor a circle, keeps this
  // value and goes to the planar test.
  Next next = Next::kPlanar;
  if (work.exactForm && work.exactForm->IsATypeOf(QelMathLineType)) {
    next = FromSegment(work, static_cast<const QelMathLine&>(*work.exactForm));
  } else if (work.exactForm && work.exactForm->IsATypeOf(QelMathCircleType)) {
    next = FromCircle(work, static_cast<const QelMathCircle&>(*work.exactForm));
  }
  work.exactForm.reset();
  if (work.returnManager.HasError()) work.returnManager.RaiseIfError();
  if (next == Next::kPlanar) next = FromPlanarProfile(work);
  if (next == Next::kGeneral) MakeGeneralSurface(work);
  Finish(work);
  work.returnManager.RaiseIfError();
  return work.result;
}

}  // namespace galvorn
