/*
 * Turns pairs of profile and guide parameters into surface parameters, and builds p-curves between
 * such points. Without a sweep surface a linear map answers; otherwise a tracer made for the one
 * call works through the pairs. It tries the point cache, then the corners of the sweep limits,
 * and last places the point in 3D and takes its foot on an iso-line, along which u varies at a
 * fixed v. With a support, the result moves onto it unless _PCurveMode is set. The caches belong
 * to the piece, outlive the tracer and hold locked lines until ClearCaches.
 */
#include <cmath>
#include <memory>

#include "galvorn/core/overrides.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/analysis/confusion.h"
#include "galvorn/platform/analysis/curve_projection.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/analysis/point_projection.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "sweep/operator/extruded/equivalent_point_caches.h"

// Tracing a pair (profile parameter, guide parameter) to the point of the result that the sweep
// made from it. The point is found on the iso-line of the sweep surface that carries the profile
// parameter, so that folded or wrapped surfaces answer on the right sheet.

namespace galvorn {

namespace {

constexpr unsigned kTracingCode = 0x20008;
constexpr const char* kTracingText = "computed profile parameter for topology tracing";

/// Whether the eighth flag of the current settings record turns the iso-line cache off.
bool IsoLineCacheAllowed() {
  const QelFrFOpeZAP* record = GetCurrentFrFOpeZAP();
  // Without a settings record the cache is allowed. A set flag gives false, and MakeIsoLine then
  // creates a fresh line at every call.
  return record == nullptr || !record->sweepResultFlag;
}

}  // namespace

/// The working data of one `GetEquivalentPoints` call and its steps.
class QelExtrudedSweepTracer {
 public:
  explicit QelExtrudedSweepTracer(QelExtrudedSweepSurface& piece) : _Piece(piece) {}

  void Trace(int n, const QelCrvParam* profileParameters, const QelCrvParam* guideParameters,
             QelSurParam* out, QelRawColldouble* frameParameters);

 private:
  /// An iso-line of the sweep surface, and whether this call must remove it.
  struct IsoLine {
    // With own false the line belongs to the cache or to another holder, and DropIsoLine just
    // forgets it.
    QelPLine* line = nullptr;
    bool own = false;
    double position = 0;  // the fraction of the profile limits that the line lies at
  };

  bool Prepare();
  /// The fraction of the profile limits at profile parameter p, and whether it is out of range.
  double ProfilePosition(const QelCrvParam& p, bool& outOfRange);
  /// Refuses a profile parameter whose fraction t of the profile limits lies out of them.
  [[noreturn]] void RaiseOutOfProfile(double t) const;
  IsoLine MakeIsoLine(double t);
  void DropIsoLine(IsoLine& iso);
  bool SnapToCorner(const QelCrvParam& p, const QelCrvParam& g, QelSurParam& out) const;
  double FrameParameter(const QelCrvParam& g);
  bool IsDegenerate(const IsoLine& iso) const;
  bool PlacePoint(double w, const QelCrvParam& p, double t, QelMathPoint& x);
  bool PlaneFallback(double w, const IsoLine& iso, bool failed, QelMathPoint& x,
                     QelRawColldouble* frameParameters);
  QelSurParam FootOnIsoLine(const IsoLine& iso, const QelMathPoint& x);
  QelSurParam TraceOnIsoLine(const QelCrvParam& p, const QelCrvParam& g, IsoLine& shared,
                             bool sharedOutOfRange, QelRawColldouble* frameParameters);
  QelSurParam SupportParameter(const QelSurParam& sweepParameter);
  void CorrectOnClosedSupport(const QelSurParam& sweepParameter, const QelMathPoint& point,
                              QelSurParam& supportParameter);
  double Window() const;

  QelExtrudedSweepSurface& _Piece;
  QelGeoFactory* _Factory = nullptr;
  // The level switches individual steps on, so the same input can take another path through the
  // tracer at another level.
  int _Level = 0;
  const QelTolerance* _Tolerance = nullptr;
  QelCurve* _ProfileCurve = nullptr;
  QelCurve* _GuideCurve = nullptr;
  // Raw limits of the profile curve and the guide curve, then of the sweep surface. Profile
  // positions map to v and guide positions to u.
  double _P0 = 0, _P1 = 1, _G0 = 0, _G1 = 1;
  double _UMin = 0, _VMin = 0, _UMax = 1, _VMax = 1;
  // Both are fractions of the profile limits. Beyond _Tol1 a position is reported, beyond _Tol2 it
  // is refused; _Tol2 is at least _Tol1.
  double _Tol1 = 0, _Tol2 = 0;
  bool _MappingMode = false;
  bool _UseIsoLineCache = false;
  double _Resolution = 0;
  // Kept as a member because FootOnIsoLine reruns the same object with narrower limits.
  std::unique_ptr<QelDistanceMinPtCrv> _Distance;
  // It is held back while the plane fallback is tried, and thrown if that fails too.
  std::unique_ptr<QelError> _PlacementError;  ///< why the shape could not make its profiles
};

// Half-width of the key range that FindPoint scans. It is a preselection, since the comparison
// with the entry's tolerance still decides; the added 1e-12 keeps the range open when the noise
// length is zero.
double QelExtrudedSweepTracer::Window() const { return 2.0 * _Tolerance->GetNoiseLength() + 1e-12; }

// Loads the limits, tolerances and modes that the other steps read, so it must succeed before any
// of them runs. On a missing profile, guide or curve it returns false, and Trace leaves the output
// untouched.
bool QelExtrudedSweepTracer::Prepare() {
  QelExtrudedSweepSurface& p = _Piece;
  _Factory = p._Factory;
  _Level = p.GetLevel();
  _Tolerance =
      _Factory->GetTolerance() != nullptr ? _Factory->GetTolerance() : &QelGetDefaultTolerance();
  _Resolution = _Factory->GetResolution(0);
  if (p._Profile == nullptr || p._Guide == nullptr) {
    QelVyrnull();
    return false;
  }
  _ProfileCurve = p._Profile->GetCurve(p._ProfileCurveIndex);
  _GuideCurve = p._Guide->GetCurve(p._GuideCurveIndex);
  if (_ProfileCurve == nullptr || _GuideCurve == nullptr) {
    QelVyrnull();
    return false;
  }
  if (_Level >= QelVyrVersionLevel_Sweep_EquivalentPointCaches && !p._Caches) {
    p._Caches = std::make_unique<QelExtrudedSweepCaches>();
  }
  // Caches that already exist are used at any level; the level test above governs their creation
  // here.
  _UseIsoLineCache = p._Caches != nullptr && IsoLineCacheAllowed();

  const QelCrvLimits profileLimits = p._Profile->GetCurveLimits(p._ProfileCurveIndex);
  const QelCrvLimits guideLimits = p._Guide->GetCurveLimits(p._GuideCurveIndex);
  _P0 = profileLimits.GetLow().GetParam(), _P1 = profileLimits.GetHigh().GetParam();
  _G0 = guideLimits.GetLow().GetParam(), _G1 = guideLimits.GetHigh().GetParam();
  p._Sweep->GetLimits().GetExtremities(_UMin, _VMin, _UMax, _VMax);

  _Tol1 = std::max(0.0, _Tolerance->GetNoiseRatio());
  _Tol2 = _Tol1;
  // The resolution is a length, so it is divided by the profile range to become a fraction: 0.001
  // over a range of 200 gives 0.000005. The unit resolution caps that value, and the test on equal
  // limits avoids a division by zero.
  if (_Level >= QelVyrVersionLevel_Sweep_EquivalentPointExtendedProfile && _P1 != _P0) {
    _Tol2 = std::max(_Tol1,
                     std::min(_Tolerance->GetUnitResolution(), _Resolution / std::fabs(_P1 - _P0)));
  }
  _MappingMode = p._Shape->GetCurrentProfile() != nullptr && p._ImplicitProfile == 0;
  return true;
}

// Gives 0 at the low profile limit and 1 at the high one. For limits 10 and 30, parameter 15 gives
// 0.25. The result is not clamped, so a value slightly outside the limits stays so in the
// iso-line's v.
double QelExtrudedSweepTracer::ProfilePosition(const QelCrvParam& p, bool& outOfRange) {
  double t;
  if (_MappingMode) {
    QelFrFCCvParam mapped;
    _Piece._Shape->MapProfileParam(QelFrFCCvParam(_Piece._ProfileCurveIndex, p), mapped);
    // The mapped parameter is measured against the v limits of the sweep surface, so MakeIsoLine,
    // which applies the inverse formula, gets the mapped value back as its v.
    t = (mapped.GetCrvParam().GetParam() - _VMin) / (_VMax - _VMin);
  } else {
    t = (p.GetParam() - _P0) / (_P1 - _P0);
  }
  outOfRange = false;
  if (t < -_Tol1 || t > 1.0 + _Tol1) {
    qelvyrerrordebug();
    // A position between the two tolerances is reported but still traced.
    outOfRange = t < -_Tol2 || t > 1.0 + _Tol2;
  }
  return t;
}

void QelExtrudedSweepTracer::RaiseOutOfProfile(double t) const {
  throw QelFrFOpeInputError(
      kTracingCode, kTracingText,
      QelDescribeValue("%s of the profile limits is not between %s and %s",
                       QelNumberText(t).c_str(), QelNumberText(-_Tol2).c_str(),
                       QelNumberText(1 + _Tol2).c_str()));
}

QelExtrudedSweepTracer::IsoLine QelExtrudedSweepTracer::MakeIsoLine(double t) {
  QelSurface* sweep = _Piece._Sweep;
  // With v limits 2 and 6, t = 0.25 gives v = 3. The same t gives the same double again, which the
  // exact key of the iso-line cache relies on.
  const double v = _VMin + t * (_VMax - _VMin);
  const QelSurParam start(_UMin, v), end(_UMax, v);
  if (_UseIsoLineCache) {
    if (QelPLine* line = _Piece._Caches->FindIsoLine(sweep, start, end)) return {line, false, t};
    QelPLine* line = _Factory->CreatePLine(start, end, sweep);
    // The lock goes with the cache entry: ClearCaches undoes it before it removes the line. The
    // line is returned with own false, so the end of this call does not remove it.
    _Piece.LockGeometry(line);
    _Piece._Caches->AddIsoLine({line, _Factory, sweep, start, end});
    return {line, false, t};
  }
  return {_Factory->CreatePLine(start, end, sweep), true, t};
}

// Can be called repeatedly or on an empty IsoLine, because the reset clears the pointer and the
// ownership flag after the removal.
void QelExtrudedSweepTracer::DropIsoLine(IsoLine& iso) {
  if (iso.own && iso.line != nullptr) _Factory->Remove(iso.line, 0);
  iso = {};
}

// Answers directly when both parameters lie within the noise length of an end of their limits,
// which avoids the geometric search. One matching end is not enough. If the two ends of a range
// are that close together, the low end wins.
bool QelExtrudedSweepTracer::SnapToCorner(const QelCrvParam& p, const QelCrvParam& g,
                                          QelSurParam& out) const {
  const double el = _Tolerance->GetNoiseLength();
  const double gv = g.GetParam(), pv = p.GetParam();
  int a = -1, b = -1;
  if (std::fabs(gv - _G0) <= el) {
    a = 0;
  } else if (std::fabs(gv - _G1) <= el) {
    a = 1;
  }
  if (std::fabs(pv - _P0) <= el) {
    b = 0;
  } else if (std::fabs(pv - _P1) <= el) {
    b = 1;
  }
  if (a < 0 || b < 0) return false;
  // A reversed direction swaps the ends. With the guide at its low limit, a is 0; a saved
  // orientation of -1 makes it 1, and u becomes _UMax.
  if (_Piece._SavedOrientationVersusGuide <= 0) a = 1 - a;
  if (_Piece._SavedOrientationVersusProfile <= 0) b = 1 - b;
  out = QelSurParam(a == 0 ? _UMin : _UMax, b == 0 ? _VMin : _VMax);
  return true;
}

double QelExtrudedSweepTracer::FrameParameter(const QelCrvParam& g) {
  QelFrFMovingFrame* frame = _Piece._Shape->GetMovingFrame();
  if (frame == nullptr) {
    QelVyrnull();
    return g.GetParam();
  }
  // In this mode the frame parameter comes from projecting the guide's 3D point onto the frame,
  // not from the guide parameter.
  if (_Piece._Shape->GetSectionFlag()) {
    int ok = 0;
    return frame->ProjectPointSingleParam(_Factory, _GuideCurve->EvalPoint(g), ok);
  }
  // Our composite curves parameter each curve by the curve itself, p-curves included, so the
  // parameter needs no move onto a p-curve before the frame reads it.
  double w = 0.0;
  frame->GetFrameParam(QelFrFCCvParam(_Piece._GuideCurveIndex, g), w);
  return w;
}

// The middle is tested as well as the ends, because a closed iso-line has coinciding ends without
// being a single point.
bool QelExtrudedSweepTracer::IsDegenerate(const IsoLine& iso) const {
  const QelCrvLimits limits = iso.line->GetLimits();
  const QelMathPoint a = iso.line->EvalPoint(QelCrvParam(0.0, limits));
  const QelMathPoint m = iso.line->EvalPoint(QelCrvParam(0.5, limits));
  const QelMathPoint b = iso.line->EvalPoint(QelCrvParam(1.0, limits));
  return a.DistanceTo(b) <= _Resolution && a.DistanceTo(m) <= _Resolution;
}

/// The 3D point of the profile parameter at frame parameter w: through the shape's placement, or
/// else on the profile that the shape makes there. False when neither works.
bool QelExtrudedSweepTracer::PlacePoint(double w, const QelCrvParam& p, double t, QelMathPoint& x) {
  QelFrFSweepShape* shape = _Piece._Shape;
  QelMathTransformation placement;
  if (shape->ComputeTransformation(w, placement)) {
    // Here p is evaluated on the profile curve as given; t serves the other branch, as a fraction
    // of the limits of the profile made at w.
    x = placement * _ProfileCurve->EvalPoint(p);
    return true;
  }
  QelCurve** profiles = nullptr;
  try {
    profiles = shape->CreateSectionArcs(w, _Factory);
  } catch (const QelError& error) {
    // The caught error ends with this handler, so a clone is kept for TraceOnIsoLine to throw if
    // the fallback finds nothing.
    _PlacementError = error.Clone();
    return false;
  }
  if (profiles == nullptr) return false;
  const int count = shape->GetNbOfArcs();
  bool placed = false;
  if (_Piece._ProfileCurveIndex < count && profiles[_Piece._ProfileCurveIndex] != nullptr) {
    QelCurve* profile = profiles[_Piece._ProfileCurveIndex];
    x = profile->EvalPoint(QelCrvParam(t, profile->GetLimits()));
    placed = true;
  }
  // CreateSectionArcs yields one curve per arc and a single one is read, so all of them are
  // removed from the factory, and then the array itself is freed. x was evaluated before that and
  // does not depend on them.
  for (int i = 0; i < count; ++i) {
    if (profiles[i] != nullptr) _Factory->Remove(profiles[i], 0);
  }
  delete[] profiles;
  return placed;
}

/// Intersects the iso-line with the frame's plane at w. When the point could not be placed, the
/// first intersection becomes it; with twist tracing, a poorly placed point records w.
bool QelExtrudedSweepTracer::PlaneFallback(double w, const IsoLine& iso, bool failed,
                                           QelMathPoint& x, QelRawColldouble* frameParameters) {
  QelFrFMovingFrame* frame = _Piece._Shape->GetMovingFrame();
  // Without a frame or a plane there is nothing to intersect: a point that was already placed
  // stands, and a failed placement stays failed.
  if (frame == nullptr) return !failed;
  std::unique_ptr<QelMathPlane> plane(frame->CreatePlane(w));
  if (!plane) return !failed;
  // The plane is created once, kept in use by the piece, and then moved to each new w rather than
  // created again.
  if (_Piece._Plane == nullptr) {
    _Piece._Plane = _Factory->CreatePlane(*plane);
    QelVyrSpecialAccess::IncUseCount(_Piece._Plane);
  } else {
    static_cast<QelPlane*>(_Piece._Plane)->SetPlane(*plane);
  }
  std::unique_ptr<QelIntersectionCrvSur> meet(
      QelCreateIntersection(_Factory, _Piece._Configuration, iso.line, _Piece._Plane));
  meet->Run();
  bool found = false, retained = false;
  double best = 0.0;
  QelSurParam bestParam;
  for (meet->BeginPoints(); meet->NextPoint();) {
    const QelMathPoint point = iso.line->EvalPoint(meet->GetCrvParam());
    // After a failed placement there is no reference point to measure from, so the first
    // intersection is taken as x.
    if (failed && !found) {
      x = point;
      found = true;
      continue;
    }
    const double d = point.DistanceTo(x);
    if (!retained || d < best) {
      retained = true;
      best = d;
      bestParam = iso.line->EvalSurParam(meet->GetCrvParam());
    }
  }
  if (failed) return found;
  if (frameParameters != nullptr) {
    // A placed point counts as poor when no intersection exists or the nearest one is farther than
    // the resolution. The point itself is kept either way; what changes is the list of frame
    // parameters.
    bool poor = !retained || best > _Resolution;
    if (!poor) {
      QelMathVector du, dv;
      _Piece._Sweep->EvalFirstDeriv(bestParam, du, dv);
      const double angle = dv.GetAngleTo(plane->GetNormal());
      // The v direction of the sweep should lie in the frame's plane, so its angle to the plane's
      // normal is compared with a right angle. An angle of 1.47 deviates by about 0.1 radian.
      poor = std::fabs(M_PI / 2 - std::fabs(angle)) > _Factory->GetResolution(1);
    }
    if (poor) frameParameters->Append(w);
  }
  return true;
}

/// The parameter of the sweep surface on the iso-line nearest to x, refined in narrowing windows.
QelSurParam QelExtrudedSweepTracer::FootOnIsoLine(const IsoLine& iso, const QelMathPoint& x) {
  _Distance.reset(QelCreateDistanceMin(_Factory, _Piece._Configuration, x, iso.line));
  _Distance->Run();
  QelCrvParam s = _Distance->GetCrvParam();
  double d = _Distance->GetDistance();
  if (_Level >= QelVyrVersionLevel_Sweep_EquivalentPointRefinement && d > _Resolution) {
    const QelCrvLimits limits = iso.line->GetLimits();
    const double l0 = limits.GetLow().GetParam(), l1 = limits.GetHigh().GetParam();
    const double target = _Tolerance->GetFineLength();
    // Each round searches a window a hundred times narrower around the best foot so far: for a
    // line of length 10 in parameter, half-widths of 0.1, then 0.001. The loop ends at the target
    // distance or at the first round without gain, and the bound on f makes it finite.
    for (double f = 1.0; d > target && f > 1e-300;) {
      f /= 100.0;
      const double half = (l1 - l0) * f;
      _Distance->SetLimits(
          QelCrvLimits(std::max(l0, s.GetParam() - half), std::min(l1, s.GetParam() + half)));
      _Distance->Run();
      // Leaving before the assignments keeps the better foot of the previous round.
      if (_Distance->GetDistance() >= d) break;
      s = _Distance->GetCrvParam();
      d = _Distance->GetDistance();
    }
  }
  int twisted = 0, second = 0;
  _Piece.IsTwisted(0, twisted, second, static_cast<QelSurface**>(nullptr));
  // On a twisted surface the minimum search may still end too far away, so a projection gets a
  // try. Its first solution is taken, and only if it is closer than the foot already found.
  if (d > _Resolution && (twisted || second)) {
    std::unique_ptr<QelProjectionPtCrv> projection(
        QelCreateProjection(_Factory, _Piece._Configuration, x, iso.line));
    projection->Run();
    projection->BeginPoints();
    if (projection->NextPoint() && projection->GetDistance() < d) {
      s = projection->GetCrvParam();
    }
  }
  return iso.line->EvalSurParam(s);
}

// Evaluates the sweep point in 3D and takes its nearest parameter on the support. Where the
// canonic map is in use, its value replaces that foot.
QelSurParam QelExtrudedSweepTracer::SupportParameter(const QelSurParam& sweepParameter) {
  QelExtrudedSweepSurface& p = _Piece;
  const QelMathPoint point = p._Sweep->EvalPoint(sweepParameter);
  std::unique_ptr<QelDistanceMinPtSur> foot(
      QelCreateDistanceMin(_Factory, p._Configuration, point, p._Support));
  foot->Run();
  QelSurParam supportParameter = foot->GetSurParam();
  CorrectOnClosedSupport(sweepParameter, point, supportParameter);
  if (p._CanonicMap && p._UseCanonicMap) {
    double m11, m12, m21, m22, t1, t2;
    p._CanonicMap->GetCoef(m11, m12, m21, m22, t1, t2);
    const double u = sweepParameter.GetU(), v = sweepParameter.GetV();
    // With coefficients 1, 0, 0, 2 and translations 0, 1, the sweep parameter (3, 4) becomes (3,
    // 9).
    supportParameter = QelSurParam(m11 * u + m12 * v + t1, m21 * u + m22 * v + t2);
  }
  return supportParameter;
}

/// Near a profile end of a closed support, the foot is searched on the quarter of the closed
/// direction that the profile end lies on, so that the seam does not send it to the other side.
void QelExtrudedSweepTracer::CorrectOnClosedSupport(const QelSurParam& sweepParameter,
                                                    const QelMathPoint& point,
                                                    QelSurParam& supportParameter) {
  QelExtrudedSweepSurface& p = _Piece;
  if (_Level < QelVyrVersionLevel_Sweep_EquivalentPointOnClosedCanonicSurface) return;
  // The profile direction is the support's U, or its V when swapped. A support that is not closed
  // in that direction has no seam to cross, so the foot stays.
  const bool closed = p._Swap ? p._Support->IsClosedInV() : p._Support->IsClosedInU();
  if (!closed) return;
  const int k = _Level >= QelVyrVersionLevel_Sweep_TorusDetection
                    ? p._OrientationVersusProfile * p._SavedOrientationVersusProfile
                    : p._SavedOrientationVersusProfile * p._SavedOrientationVersusProfile;
  const bool positive = k > 0;
  const double v = sweepParameter.GetV();
  const double d1 = std::fabs(v - _VMax), d2 = std::fabs(v - _VMin);
  // Only the outer tenth at each end of the v range is corrected. For limits 0 and 1, v = 0.95
  // gives distances 0.05 and 0.95, and 0.05 is below 0.1. The negated form also returns when both
  // distances are zero.
  if (!(std::min(d1, d2) < 0.1 * (d1 + d2))) return;
  // With a positive orientation the low v end takes the low quarter of the support and the high
  // end the high quarter; otherwise they change places. So v = 0.95 searches from 0.75 to 1 of the
  // closed direction when positive, and from 0 to 0.25 when not.
  const bool upper = !((d2 < d1 && positive) || (d1 < d2 && !positive));
  double u0, v0, u1, v1;
  p._Support->GetLimits().GetExtremities(u0, v0, u1, v1);
  QelSurParam start, end;
  if (!p._Swap) {
    const double sv = supportParameter.GetV();
    start = upper ? QelSurParam(0.25 * u0 + 0.75 * u1, sv) : QelSurParam(u0, sv);
    end = upper ? QelSurParam(u1, sv) : QelSurParam(0.75 * u0 + 0.25 * u1, sv);
  } else {
    const double su = supportParameter.GetU();
    start = upper ? QelSurParam(su, 0.25 * v0 + 0.75 * v1) : QelSurParam(su, v0);
    end = upper ? QelSurParam(su, v1) : QelSurParam(su, 0.75 * v0 + 0.25 * v1);
  }
  QelTemporary<QelPLine> line(_Factory->CreatePLine(start, end, p._Support));
  std::unique_ptr<QelProjectionPtCrv> projection(
      QelCreateProjection(_Factory, p._Configuration, point, line.Get()));
  projection->Run();
  projection->BeginPoints();
  // If the point does not project onto the quarter line, the foot found before is kept.
  if (projection->NextPoint()) supportParameter = line->EvalSurParam(projection->GetCrvParam());
}

// The sweep parameter of the point of profile parameter p at guide parameter g, placed by the
// shape and carried onto its iso-line (the shared one when the profile parameters are one), or
// onto the plane's where the shape cannot place it or the piece traces twists implicitly.
QelSurParam QelExtrudedSweepTracer::TraceOnIsoLine(const QelCrvParam& p, const QelCrvParam& g,
                                                   IsoLine& shared, bool sharedOutOfRange,
                                                   QelRawColldouble* frameParameters) {
  QelExtrudedSweepSurface& piece = _Piece;
  qelvyrerrordebug();
  // The refusal waits until here although Trace already knows of it, so pairs answered by the
  // cache or by a corner do not raise.
  if (sharedOutOfRange) RaiseOutOfProfile(shared.position);
  const double w = FrameParameter(g);
  bool outOfRange = false;
  double t = ProfilePosition(p, outOfRange);
  IsoLine own;
  // Removes the pair's own line on return and on a throw alike. The capture is by reference, so it
  // drops whichever line own holds at that moment.
  QelScopeExit dropOwn([&] { DropIsoLine(own); });
  if (shared.line == nullptr) {
    if (outOfRange) RaiseOutOfProfile(t);
    own = MakeIsoLine(t);
  }
  IsoLine* iso = shared.line != nullptr ? &shared : &own;
  bool shifted = false;
  const double requested = t;
  if (IsDegenerate(*iso)) {
    // A pole of the sweep surface: the iso-line a tenth further inside carries the point.
    DropIsoLine(own);
    // At t = 0 the line at 0.1 is used, at t = 1 the line at 0.9. The step goes inwards from
    // either end, so the new line stays within the limits.
    t = t < 0.5 ? t + 0.1 : t - 0.1;
    own = MakeIsoLine(t);
    // A degenerate shared line is left in place, since Trace holds it for the other pair and drops
    // it at the end.
    iso = &own;
    shifted = true;
  }
  QelMathPoint x;
  bool failed = !PlacePoint(w, p, t, x);
  int twisted = 0, second = 0;
  piece.IsTwisted(0, twisted, second, static_cast<QelSurface**>(nullptr));
  // A placed point also goes through the plane step when twists are traced implicitly, because
  // that is where poor frame parameters are collected.
  if (failed || (piece._ImplicitTwistTracing && (twisted || second))) {
    if (!PlaneFallback(w, *iso, failed, x, frameParameters)) {
      if (_PlacementError) _PlacementError->Throw();
      QelVyrRaiseNull();
    }
    // The fallback made up for the placement error. It is cleared so that it is not thrown for a
    // later pair.
    _PlacementError.reset();
    failed = false;
  }
  QelSurParam sweepParameter = FootOnIsoLine(*iso, x);
  if (shifted) {
    // The shifted line supplies u alone. v goes back to the requested position: with v limits 0
    // and 10 and t = 0, the foot at v = 1 is returned with v = 0.
    sweepParameter = QelSurParam(sweepParameter.GetU(), _VMin + requested * (_VMax - _VMin));
  }
  return sweepParameter;
}

void QelExtrudedSweepTracer::Trace(int n, const QelCrvParam* profileParameters,
                                   const QelCrvParam* guideParameters, QelSurParam* out,
                                   QelRawColldouble* frameParameters) {
  QelExtrudedSweepSurface& piece = _Piece;
  QelFrFSweepShape* shape = piece._Shape;
  QelFrFCoupling* coupling = shape->GetCoupling();
  const int savedDomain = shape->GetCurrentDomain();
  if (coupling != nullptr) coupling->SetContinuationMode(0);
  if (savedDomain != piece._DomainIndex) shape->SetCurrentDomain(piece._DomainIndex);
  // The coupling's evaluation and the shape's domain come back on every exit.
  QelScopeExit restore([&] {
    if (coupling != nullptr) coupling->SetContinuationMode(1);
    if (shape->GetCurrentDomain() != savedDomain) shape->SetCurrentDomain(savedDomain);
  });
  // The restore above is already set up, so an early return here also puts the domain back.
  if (!Prepare()) return;

  IsoLine shared;
  bool sharedOutOfRange = false;
  QelScopeExit dropShared([&] { DropIsoLine(shared); });
  // Two pairs with one profile parameter, as CreateParallelPCurve passes them, lie on the same
  // iso-line. Making it once gives both feet the same line.
  if (n == 2 &&
      IsEqualForCrvParam(profileParameters[0], profileParameters[1], _ProfileCurve, _Tolerance)) {
    const double t = ProfilePosition(profileParameters[0], sharedOutOfRange);
    shared = MakeIsoLine(t);
  }

  for (int i = 0; i < n; ++i) {
    const QelCrvParam& p = profileParameters[i];
    const QelCrvParam& g = guideParameters[i];
    const QelEquivalentPointEntry* cached =
        piece._Caches ? piece._Caches->FindPoint(p, g, Window()) : nullptr;
    QelSurParam sweepParameter;
    if (cached != nullptr) {
      // A hit skips the placement and the iso-line search altogether.
      sweepParameter = cached->sweepParameter;
    } else if (!SnapToCorner(p, g, sweepParameter)) {
      sweepParameter = TraceOnIsoLine(p, g, shared, sharedOutOfRange, frameParameters);
    }
    out[i] = sweepParameter;

    QelSurParam supportParameter;
    bool hasSupport = false;
    if (piece._Support != nullptr && piece._Sweep != nullptr && piece._PCurveMode == 0) {
      // An entry stored while _PCurveMode was set has no support parameter. The sweep parameter is
      // then still reused, and only the support step is computed.
      if (cached != nullptr && cached->hasSupportParameter) {
        supportParameter = cached->supportParameter;
      } else {
        supportParameter = SupportParameter(sweepParameter);
      }
      hasSupport = true;
      out[i] = supportParameter;
    }
    // Both results are stored apart, because out holds the support parameter when there is a
    // support, and a later call in p-curve mode needs the sweep parameter.
    if (cached == nullptr && piece._Caches) {
      QelEquivalentPointEntry entry;
      entry.profileParameter = p;
      entry.guideParameter = g;
      entry.profileCurve = _ProfileCurve;
      entry.guideCurve = _GuideCurve;
      entry.sweepParameter = sweepParameter;
      entry.hasSweepParameter = 1;
      entry.supportParameter = supportParameter;
      entry.hasSupportParameter = hasSupport ? 1 : 0;
      entry.tolerance = _Tolerance;
      piece._Caches->AddPoint(entry);
    }
  }
  _Distance.reset();
}

void QelExtrudedSweepSurface::GetEquivalentPoints(int n, const QelCrvParam* profileParameters,
                                                  const QelCrvParam* guideParameters,
                                                  QelSurParam* out,
                                                  QelRawColldouble* frameParameters) {
  if (_Factory == nullptr) {
    QelVyrnull();
    return;
  }
  // With neither surface there is nothing to answer on, and out stays as the caller passed it.
  if (_Sweep == nullptr && _Support == nullptr) return;
  if (_Support == nullptr) {
    // Without a support the saved orientations follow the current ones. This must come before the
    // trace, since SnapToCorner reads the saved values.
    _SavedOrientationVersusProfile = _OrientationVersusProfile;
    _SavedOrientationVersusGuide = _OrientationVersusGuide;
  }
  if (_Sweep == nullptr) {
    if (!_LinearMap) {
      QelVyrnull();
      return;
    }
    double m11, m12, m21, m22, t1, t2;
    _LinearMap->GetCoef(m11, m12, m21, m22, t1, t2);
    for (int i = 0; i < n; ++i) {
      const double p = profileParameters[i].GetParam(), g = guideParameters[i].GetParam();
      // With coefficients 0, 1, 1, 0 and no translation, profile 3 and guide 5 give (5, 3). The
      // result is not clamped to any limits.
      out[i] = QelSurParam(m11 * p + m12 * g + t1, m21 * p + m22 * g + t2);
    }
    return;
  }
  if (_Shape == nullptr) return;
  QelExtrudedSweepTracer(*this).Trace(n, profileParameters, guideParameters, out, frameParameters);
}

// The guide parameter is held and the profile runs between its limits, so the two ends differ in
// profile parameter and each is traced on its own iso-line.
QelPCurve* QelExtrudedSweepSurface::CreateMeridianPCurve(const QelCrvLimits& profileLimits,
                                                         const QelCrvParam& guideParameter) {
  return CreatePCurveThrough({profileLimits.GetLow(), profileLimits.GetHigh()},
                             {guideParameter, guideParameter});
}

QelPCurve* QelExtrudedSweepSurface::CreateParallelPCurve(const QelCrvParam& profileParameter,
                                                         const QelCrvLimits& guideLimits) {
  return CreatePCurveThrough({profileParameter, profileParameter},
                             {guideLimits.GetLow(), guideLimits.GetHigh()});
}

/// The ends are traced in p-curve mode, so they are sweep surface parameters whenever there is a
/// sweep surface; with both surfaces the p-line on the sweep is projected onto the support.
QelPCurve* QelExtrudedSweepSurface::CreatePCurveThrough(const QelCrvParam (&profiles)[2],
                                                        const QelCrvParam (&guides)[2]) {
  if (_Factory == nullptr) {
    QelVyrnull();
    return nullptr;
  }
  if (_Sweep == nullptr && _Support == nullptr) return nullptr;
  QelSurParam ends[2];
  {
    const int savedMode = _PCurveMode;
    // The mode makes Trace skip the support step, so that both ends are parameters of the carrier
    // chosen below. The scope exit puts the earlier mode back even if the trace throws.
    _PCurveMode = 1;
    QelScopeExit restore([&] { _PCurveMode = savedMode; });
    GetEquivalentPoints(2, profiles, guides, ends);
  }
  QelSurface* carrier = _Sweep != nullptr ? _Sweep : _Support;
  QelPLine* line = _Factory->CreatePLine(ends[0], ends[1], carrier);
  // With a single surface the line already lies on the one the caller gets, and it is handed over
  // as it is.
  if (_Sweep == nullptr || _Support == nullptr) return line;
  // From here the line is an intermediate, removed on return once its projection exists.
  QelTemporary<QelPLine> temporary(line);
  QelPCurve* result = ProjectCrvOnSupport(line);
  if (result == nullptr) qelvyrerrordebug();
  return result;
}

/// The curve projected onto the support within a resolution, as a p-line when it is one; null
/// when it lies farther, unless the support was validated or declared valid.
QelPCurve* QelExtrudedSweepSurface::ProjectCrvOnSupport(QelCurve* curve) {
  if (curve == nullptr || _Factory == nullptr || _Support == nullptr) {
    QelVyrnull();
    return nullptr;
  }
  const double r = _Factory->GetResolution(0);
  const QelCrvLimits curveLimits = curve->GetLimits();
  const QelSurLimits supportLimits = _Support->GetLimits();
  std::unique_ptr<QelProjectionCrvSur> projection(
      QelCreateProjection(_Factory, _Configuration, curve, &curveLimits, _Support, &supportLimits));
  projection->Run();
  // No curve, or a projection split into several, cannot be given back as one p-curve, so the
  // result is null.
  if (projection->GetNumberOfCurves() != 1) return nullptr;
  projection->BeginCurves();
  projection->NextCurve();
  QelTemporary<QelPCurve> pcurve(projection->GetPCurve());
  if (projection->GetDistance() > r) {
    qelvyrerrordebug();
    if (_SupportValidity != 1 && _SupportValidity != 2) return nullptr;
  }
  if (GetLevel() >= QelVyrVersionLevel_Sweep_PLineDetectionOnCanonicSurface) {
    const QelCrvLimits limits = pcurve->GetLimits();
    const QelSurParam start = pcurve->EvalSurParam(limits.GetLow());
    const QelSurParam end = pcurve->EvalSurParam(limits.GetHigh());
    // The candidate joins the end parameters of the projected curve. It replaces that curve if the
    // two are confused within a tenth of the resolution, which is stricter than the distance test
    // above.
    QelTemporary<QelPLine> line(_Factory->CreatePLine(start, end, _Support));
    const QelCrvLimits lineLimits = line->GetLimits();
    QelTemporary<QelPointOnCurve> a(_Factory->CreatePointOnCurve(pcurve.Get(), limits.GetLow()));
    QelTemporary<QelPointOnCurve> b(_Factory->CreatePointOnCurve(pcurve.Get(), limits.GetHigh()));
    QelTemporary<QelPointOnCurve> c(_Factory->CreatePointOnCurve(line.Get(), lineLimits.GetLow()));
    QelTemporary<QelPointOnCurve> d(_Factory->CreatePointOnCurve(line.Get(), lineLimits.GetHigh()));
    std::unique_ptr<QelConfusion> confusion(
        QelCreateConfusion(_Factory, _Configuration, a.Get(), b.Get(), c.Get(), d.Get(), 0.1 * r));
    confusion->Run();
    // Release hands the line to the caller. The projected curve and the four points remain
    // temporaries and go away on return.
    if (confusion->IsConfused()) return line.Release();
  }
  return pcurve.Release();
}

QelExtrudedSweepCaches& QelExtrudedSweepSurface::Caches() {
  if (!_Caches) _Caches = std::make_unique<QelExtrudedSweepCaches>();
  return *_Caches;
}

// Must run while the factories recorded in the entries still exist, because each line is removed
// through the one that created it. Pointers obtained from FindPoint or FindIsoLine are invalid
// afterwards.
void QelExtrudedSweepSurface::ClearCaches() {
  if (!_Caches) return;
  _Caches->ClearIsoLines([&](QelEquivalentIsoLine& entry) {
    // The lock set in MakeIsoLine is undone first, then the line is removed.
    UnlockGeometry(entry.line);
    if (entry.factory != nullptr) entry.factory->Remove(entry.line, 0);
  });
  _Caches->ClearPoints();
}

}  // namespace galvorn
