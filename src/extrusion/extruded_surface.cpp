/*
 * Creates the surface swept by a profile curve along a direction between two distances, choosing
 * the simplest form that fits. A circle swept along its axis gives a cylinder, a line gives a
 * plane, and a planar profile whose plane holds the direction gives that plane; what remains
 * becomes a tabulated cylinder. The attempts run in that order on one shared work structure, and a
 * later one starts only if no result is set. Configuration levels decide which attempts and which
 * limit computations apply. The finished surface is checked for straight isoparametric lines
 * before it is returned.
 */
#include <cmath>
#include <memory>

#include "galvorn/extrusion/surface_makers.h"
#include "galvorn/platform/analysis/affine_support.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/profile_surfaces.h"
#include "galvorn/platform/math/box.h"
#include "galvorn/platform/math/circle.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/vector_2d.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "guarded_creation.h"

namespace galvorn {

namespace {

/// The working data of one extruded surface.
struct ExtrusionWork {
  QelGeoFactory* factory;
  QelSoftwareConfiguration* configuration;
  QelEdgeCurve* profile;
  const QelCrvLimits& limits;
  const QelMathDirection& d;
  double s, e;
  // These three references alias the caller's output arguments, so a maker that writes them
  // changes the answer at once.
  short& linear;
  short& profileSign;
  short& centerSign;

  double k = 1, resolution = 0, eps = 0, alpha = 0;  // model scale, L, small ratio, angle
  short levelP = 0, levelG = 0;
  QelCurve* c = nullptr;  // the underlying curve
  QelCrvLimits cLimits;   // the profile limits on it
  QelSurface* result = nullptr;
  bool abandoned = false;  ///< the affine support could not be made: no surface at all
};

// The error is handed back instead of thrown, so that callers can pick which error to raise. The
// built plane is copied out before the factory call, giving the caller the exact frame used.
QelPlane* GuardedPlane(ExtrusionWork& work, const QelMathPoint& origin, const QelMathVector& first,
                       const QelMathVector& second, std::unique_ptr<QelError>& error,
                       QelMathPlane* built = nullptr) {
  return QelCast<QelPlane>(PassSurface(work.factory, GuardedCreate(error, [&] {
                                         const QelMathPlane plane(
                                             origin, first, second);  // refuses parallel directions
                                         if (built) *built = plane;
                                         return work.factory->CreatePlane(plane);
                                       })));
}

/// Sets on the plane the limits spanned by two points, or removes it and raises.
void SetSpannedLimits(ExtrusionWork& work, QelPlane* plane, const QelMathPoint& a,
                      const QelMathPoint& b) {
  QelSurParam pa, pb;
  if (!plane->GetParam(a, pa) || !plane->GetParam(b, pb)) {
    work.factory->Remove(plane);
    throw QelGeometricObjectsInternalError(0x20002, "Extruded Plane");
  }
  plane->SetLimits(QelSurLimits(pa, pb, 1));
}

void FromCircle(ExtrusionWork& work, const QelMathCircle& circle) {
  QelMathVector u, v;
  circle.GetDirections(u, v);
  const QelMathVector n = u.Cross(v).Normalized();
  const double theta = n.GetAngleTo(work.d);
  const double kPrime = work.levelP >= QelVyrVersionLevel_Sweep_XScaleCircle ? work.k : 1;
  const double radius = circle.GetRadius();
  // The sine bounds how far a tilt could move the surface over its radius and length. With radius
  // 10, k' 1, length 20 and a resolution of 0.001, it must stay below about 0.00003. The sine also
  // vanishes at 180 degrees, so an opposite direction passes. A larger tilt leaves the result
  // unset for the later attempts.
  if (!(std::abs(std::sin(theta)) * (radius + kPrime + std::abs(work.e - work.s)) <
        work.resolution)) {
    return;
  }
  const QelMathPoint& c = circle.GetCenter();
  // The axis starts halfway along the sweep and the heights are measured from there: 2 to 10 gives
  // a middle of 6 and heights -4 to 4.
  const double m = (work.s + work.e) / 2;
  const QelMathAxis axis(c + work.d * m, u, v, n);
  const QelMathPoint p0 = work.c->EvalPoint(QelCrvParam(0.0, work.cLimits));
  const QelMathPoint pm = work.c->EvalPoint(QelCrvParam(0.5, work.cLimits));
  const double a0 = u.GetAngleTo(p0 - c, n);
  // The sweep is taken from the start to the middle of the arc and doubled later. On a full circle
  // the ends coincide and would show no angle, while the middle gives 180 degrees and hence 360.
  const double am = (p0 - c).GetAngleTo(pm - c, n);
  work.centerSign = n.Dot(work.d) < 0 ? -1 : 1;
  double h1 = work.centerSign * (work.s - m), h2 = work.centerSign * (work.e - m);
  // When the axis runs against the direction the negated heights come out in descending order, 4
  // and -4 in the example above, so they are exchanged.
  if (work.centerSign == -1) std::swap(h1, h2);
  std::unique_ptr<QelError> error;
  work.result =
      PassSurface(work.factory, GuardedCreate(error, [&] {
                    return work.factory->CreateCylinder(axis, radius, h1, h2, a0, a0 + 2 * am);
                  }));
  if (error) error->Throw();
}

void FromLine(ExtrusionWork& work) {
  QelMathPoint p0, p1;
  QelMathVector d0;
  work.c->Eval(work.cLimits.GetLow(), QelCrvEvalCommand::EvalUpToFirstDerivative, &p0, &d0);
  work.c->Eval(work.cLimits.GetHigh(), QelCrvEvalCommand::EvalPoint, &p1);
  const QelMathVector t = d0.Normalized();
  std::unique_ptr<QelError> error;
  QelPlane* plane = GuardedPlane(work, p0, t, work.d, error);
  if (error) {
    // A line along the direction sweeps no area. This cause of the refused plane gets its own
    // error, and other causes are raised unchanged.
    if (t.IsParallel(work.d)) {
      throw QelGeoOpInError("GeoOpInSweepDegeneratedSurface_ERR_3014", "QelGeometricOperators");
    }
    error->Throw();
  }
  if (!plane) return;
  work.linear = t.IsOrthogonal(work.d) ? 1 : 0;
  // Picks the two corners that span the whole parallelogram. Take a line from (0, 0) to (10, 0)
  // and direction (-0.6, 0.8) from 0 to 5: pairing the line's start with 5 and its end with 0
  // gives (-3, 4) and (10, 0), covering -3 to 10. The other pairing would cover only 0 to 7.
  const bool against = t.Dot(work.d) < 0;
  const double a = against ? work.e : work.s, b = against ? work.s : work.e;
  SetSpannedLimits(work, plane, p0 + work.d * a, p1 + work.d * b);
  work.result = plane;
}

/// The point of the reference curve at its start, or at the low end of its maximal limits.
QelMathPoint StartPoint(ExtrusionWork& work, const QelCurve* reference) {
  const QelCrvParam t = reference->GetStartLimit();
  std::unique_ptr<QelError> error;
  QelMathPoint p;
  auto evaluate = [&](const QelCrvParam& param) {
    try {
      p = reference->EvalPoint(param);
    } catch (const QelError& caught) {
      error = caught.Clone();
    }
  };
  evaluate(t);
  if (error) {
    const QelCrvLimits maximal = reference->GetMaxLimits();
    // A start parameter outside the maximal limits replaces the caught error by a more precise
    // one. From the security level the low maximal end is tried instead, and a failure there is
    // raised too. An error at a parameter within the limits is passed on.
    if (!maximal.IsContaining(t)) {
      error = std::make_unique<QelGeoObInError>("GeoObInParameterOutsideLimits_ERR_1000",
                                                "QelGeometricOperators");
      if (work.levelG >= QelVyrVersionLevel_Sweep_Security) {
        error.reset();
        evaluate(maximal.GetLow());
      }
    }
    if (error) error->Throw();
  }
  return p;
}

/// The limits of a generated plane: the profile's box, moved along the extrusion.
void SetBoxLimits(ExtrusionWork& work, QelPlane* q, const QelMathPlane& psi,
                  const QelCurve* reference, const QelMathVector& v) {
  const QelMathBox box = reference->GetBoundingBox(work.cLimits);
  const QelMathPoint& low = box.GetLow();
  const QelMathPoint& high = box.GetHigh();
  if (work.levelG >= QelVyrVersionLevel_Extrude_ByLine_Box3DTo2D) {
    // In plane coordinates the extrusion is taken to run along the second axis, until the spatial
    // level projects the direction onto both axes of the frame.
    QelMathVector2D w(0, 1);
    if (work.levelG >= QelVyrVersionLevel_Extrude_SpatialLimits) {
      w = QelMathVector2D(work.d.Dot(psi.GetFirstDirection()),
                          work.d.Dot(psi.GetSecondDirection()));
    }
    QelSurLimits limits;
    for (int i = 0; i < 8; ++i) {
      // The three bits of i select low or high for x, y and z: i = 5 takes high x, low y and high
      // z. Each corner is then entered at both ends of the extrusion, so the limits enclose the
      // box in its start and end positions.
      const QelMathPoint corner((i & 4 ? high : low).GetX(), (i & 2 ? high : low).GetY(),
                                (i & 1 ? high : low).GetZ());
      QelSurParam param;
      q->GetParam(corner, param);  // a plane places every point
      limits.AddInside(param + w * work.e);
      limits.AddInside(param + w * work.s);
    }
    q->SetLimits(limits);
    return;
  }
  const QelMathVector delta = (high - low).Normalized();
  // The box diagonal plays the part that the line's tangent plays in FromLine, with the same
  // exchange of the two distances.
  const bool against = v.Dot(delta) < 0;
  const double a = against ? work.e : work.s, b = against ? work.s : work.e;
  SetSpannedLimits(work, q, low + v * a, high + v * b);
}

/// The affine support of the profile, with the extrusion's line from the generated-plane level
/// (`line` receives it; the caller removes it), and whether it is planar: before that level only
/// for a profile whose exact form is a circle or a line. Null, with the work abandoned, when the
/// support cannot be made from that level.
std::unique_ptr<QelCurveAffineSupport> ProfileSupport(ExtrusionWork& work, QelCurve* reference,
                                                      const QelMathCurve* exactForm, QelLine*& line,
                                                      bool& planar) {
  std::unique_ptr<QelCurveAffineSupport> support;
  planar = false;
  if (work.levelG >= QelVyrVersionLevel_Extrude_GeneratePlane) {
    const QelMathPoint p = StartPoint(work, reference);
    // With this line among the curves, a planar support has to hold the direction as well as the
    // profile. It also gives a straight profile, which has no plane of its own, a definite one.
    line = work.factory->CreateLine(p + work.d * work.s, p + work.d * work.e);
    const QelCurve* curves[2] = {reference, line};
    const QelCrvLimits limits[2] = {work.levelG >= QelVyrVersionLevel_Extrude_ByLine_ProfileLimits
                                        ? work.limits
                                        : reference->GetLimits(),
                                    line ? line->GetLimits() : QelCrvLimits()};
    support.reset(QelCreateCurveAffineSupport(work.factory, work.configuration, curves, limits,
                                              line ? 2 : 1, QelSkillBasic));
    if (!support) {
      QelVyrnull();
      work.abandoned = true;
      return support;
    }
    support->Run();
    planar = support->GetDimension() == 2;
  } else {
    support.reset(CreateCurveAffineSupport(work.factory, reference, QelSkillBasic));
    if (support) {
      support->Run();
      // This support is computed from the profile alone, so whether the direction lies in its
      // plane is left to the test in PlaneFrame.
      planar = support->GetDimension() == 2 && exactForm &&
               (exactForm->IsATypeOf(QelMathCircleType) || exactForm->IsATypeOf(QelMathLineType));
    }
  }
  return support;
}

/// The frame of the plane from the profile's plane pi: the origin at the profile's start, v along
/// the direction, u along the start tangent, or along the second derivative where the tangent
/// runs along the direction. False where the direction leaves the plane or, from its level, the
/// profile leaves it at an end.
bool PlaneFrame(const ExtrusionWork& work, const QelMathPlane& pi, QelMathPoint& origin,
                QelMathVector& u, QelMathVector& v) {
  const QelMathVector n = pi.GetNormal();
  if (!work.d.IsOrthogonal(n)) return false;
  QelMathPoint p0, p1;
  QelMathVector d0, d1;
  work.c->Eval(work.cLimits.GetLow(), QelCrvEvalCommand::EvalUpToFirstDerivative, &p0, &d0);
  work.c->Eval(work.cLimits.GetHigh(), QelCrvEvalCommand::EvalUpToFirstDerivative, &p1, &d1);
  if (work.levelG >= QelVyrVersionLevel_Extrude_Plane_KeepSmooth) {
    constexpr double kRight = 1.5707963267948966;
    // A tangent in the plane is at a right angle to the normal, so a deviation beyond alpha at
    // either end shows the profile leaving the plane.
    if (std::abs(n.GetAngleTo(d0) - kRight) > work.alpha ||
        std::abs(n.GetAngleTo(d1) - kRight) > work.alpha) {
      return false;
    }
  }
  // A start tangent of practically zero length has no direction to normalise, so the chord between
  // the ends takes its place.
  if (d0.SquareNorm() <= work.eps &&
      work.levelG >= QelVyrVersionLevel_Extrude_Invalid_KERVA_Curve) {
    d0 = p1 - p0;
    if (work.levelG >= QelVyrVersionLevel_Sweep_XScaleTangent) d0 /= work.k;
  }
  const QelMathVector t0 = d0.Normalized();
  const double sd0 = d0.SquareNorm(), sd = work.d.SquareNorm();
  const double dot = d0.Dot(work.d);
  // The last term compares squared cosines: with eps 0.0001, a squared cosine of at least 0.9998
  // counts as parallel. Vectors that are null or of extremely different lengths are treated the
  // same way.
  const bool alongD = sd0 <= work.eps || sd <= work.eps || sd0 / sd < work.eps ||
                      sd / sd0 < work.eps || dot * dot >= (1 - 2 * work.eps) * sd0 * sd;
  origin = work.levelG >= QelVyrVersionLevel_Simplify_Edges_LocalMode ? pi.Project(p0) : p0;
  v = work.d.OrthogonalPart(n).Normalized();
  u = t0.OrthogonalPart(n);
  // With the tangent along the direction, u and v would be parallel and the plane would be
  // refused.
  if (alongD) {
    u = work.c->EvalSecondDeriv(work.cLimits.GetLow()).Normalized().OrthogonalPart(n).Normalized();
  }
  return true;
}

/// A planar profile whose plane holds the direction gives that plane.
void FromPlanarProfile(ExtrusionWork& work, const QelMathCurve* exactForm) {
  QelCurve* reference = work.profile->GetRefCurve();
  // The helpers called below read levelG, so it has to be set before any of them runs.
  work.levelG = GetVyrLevel(work.configuration, "Vyr_Versionning_Extrude_GeneratePlane");
  std::unique_ptr<QelCurveAffineSupport> support;
  QelLine* line = nullptr;
  // Removes the helper line on each way out, including a throw. It holds a reference to the
  // pointer because the line is created later, inside ProfileSupport.
  struct Scratch {
    QelGeoFactory* factory;
    QelLine*& line;
    ~Scratch() {
      if (line) factory->Remove(line);
    }
  } scratch{work.factory, line};
  bool planar = false;
  support = ProfileSupport(work, reference, exactForm, line, planar);
  if (!planar) return;

  const QelMathPlane pi = support->GetPlane();
  QelMathPoint origin;
  QelMathVector u, v;
  if (!PlaneFrame(work, pi, origin, u, v)) return;
  std::unique_ptr<QelError> error;
  QelMathPlane psi;
  QelPlane* q = GuardedPlane(work, origin, u, v, error, &psi);
  if (error) error->Throw();  // the scratch goes first
  if (q && work.levelG >= QelVyrVersionLevel_Extrude_GeneratePlane) {
    SetBoxLimits(work, q, psi, reference, v);
  }
  work.linear = 0;
  work.result = q;
}

// Works on the edge curve and the caller's limits, not on the underlying curve. The sign set
// earlier from the curve's orientation is therefore replaced by what the factory reports.
void MakeGeneralSurface(ExtrusionWork& work) {
  bool reversed = false;
  std::unique_ptr<QelError> error;
  work.result = PassSurface(work.factory, GuardedCreate(error, [&] {
                              return work.factory->CreateTabulatedCylinder(
                                  work.profile, work.limits, work.d, work.s, work.e, &reversed);
                            }));
  if (error) error->Throw();
  work.profileSign = reversed ? -1 : 1;
}

}  // namespace

QelSurface* QelExtruderByLineSubClass::CreateParallelSurface(
    QelEdgeCurve* profile, const QelCrvLimits& profileLimits, const QelMathDirection& direction,
    double start, double end, unsigned char specialForms, short& linear, short& profileSign,
    short& centerSign, short& swapped) {
  // The outputs get their defaults before any early return, so they are defined even when null is
  // returned.
  linear = 1, profileSign = 1, centerSign = 1, swapped = 0;
  const QelTolerance& tolerance = _Factory ? *_Factory->GetTolerance() : QelGetDefaultTolerance();
  ExtrusionWork work{_Factory,    _Configuration,
                     profile,     profileLimits,
                     direction,   start,
                     end,         linear,
                     profileSign, centerSign,
                     1,           0,
                     0,           0,
                     0,           0,
                     nullptr,     {},
                     nullptr};
  work.k = tolerance.GetScale();
  work.resolution = tolerance.GetResolution();
  work.eps = tolerance.GetZeroRatio();
  work.alpha = tolerance.GetFineRatio();
  work.levelP = GetVyrLevel(_Configuration, "Vyr_Versionning_Sweep_Plan");
  if (!profile) {
    QelVyrnull();
    return nullptr;
  }
  int orientation = 1;
  work.c = profile->GetCurve(&orientation);
  profileSign = static_cast<short>(orientation);
  if (!_Factory || !work.c) {
    QelVyrnull();
    return nullptr;
  }
  const QelCrvParam low = profile->ConvertParam(profileLimits.GetLow(), profile, work.c);
  const QelCrvParam high = profile->ConvertParam(profileLimits.GetHigh(), profile, work.c);
  // Where the edge runs against its curve, the converted ends arrive in descending order, so they
  // are exchanged to keep low before high.
  work.cLimits = orientation > 0 ? QelCrvLimits(low, high) : QelCrvLimits(high, low);

  std::unique_ptr<QelMathCurve> exactForm(work.c->GetMathCurve());
  if (specialForms && exactForm) {
    if (exactForm->IsATypeOf(QelMathCircleType)) {
      FromCircle(work, static_cast<const QelMathCircle&>(*exactForm));
    } else if (exactForm->IsATypeOf(QelMathLineType)) {
      FromLine(work);
    }
  }
  // This also catches a circle whose direction was not along its axis: if the direction lies in
  // the circle's plane, the sweep is flat. With specialForms zero, all special shapes are skipped.
  if (!work.result && specialForms && work.levelP >= QelVyrVersionLevel_Sweep_Plan) {
    FromPlanarProfile(work, exactForm.get());
  }
  exactForm.reset();
  // An abandoned attempt must end here, before the general surface would be made in its place.
  if (work.abandoned) return nullptr;
  if (!work.result) MakeGeneralSurface(work);
  if (!work.result) return nullptr;

  const QelIsoParameter lines = work.result->GetIsoLines();
  // The surface must be ruled by lines in both parameters or in the one that swapped selects. As
  // swapped stays 0 in this method, that means a value of 1. The surface is removed before the
  // throw because the caller receives no pointer to it.
  if (lines != QelIsoParameterUV && lines != swapped + 1) {
    _Factory->Remove(work.result);
    throw QelGeometricObjectsInternalError(0x20007, "Extruded Surface U Isoparametrics", "Line");
  }
  return work.result;
}

}  // namespace galvorn
