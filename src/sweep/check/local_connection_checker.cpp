/*
 * Measures how well two surfaces meet at one pair of parameters, as G0, G1, G2 and G3 errors
 * chosen by the bits 1, 2, 4 and 8 of `_ContinuityToCheck`. Run stores its arguments, evaluates
 * points, normals and derivatives into one data object per surface, and passes these to the engine
 * in rising order of continuity. G2 depends on the direction across the edge, so the fan of
 * directions that both surfaces admit is found first and swept for the worst error. G3 then uses
 * that worst direction, so G2 has to run before it.
 */
#include "galvorn/sweep/check/local_connection_checker.h"

#include <cmath>

#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/numerics/continuity/local_connection.h"

namespace galvorn {

namespace {

constexpr double kTwoPi = 2 * M_PI;
/// Two sector ends closer than this, in radians, are one.
constexpr double kSameDirection = 0.008;

/// The counter-clockwise angle from a to b, in [0, 2 pi).
double CounterClockwise(double a, double b) {
  const double d = std::fmod(b - a, kTwoPi);
  // `fmod` keeps the sign of its dividend, hence the added turn: from 170 to -170 degrees gives
  // -340, then 20.
  return d < 0 ? d + kTwoPi : d;
}

/// Whether two directions agree within the tolerance, modulo 2 pi.
bool SameDirection(double a, double b) {
  const double d = CounterClockwise(a, b);
  // The second test catches b just clockwise of a, where the angle is nearly a full turn.
  return d < kSameDirection || d > kTwoPi - kSameDirection;
}

/// The normalised vector; (1, 0, 0) for a null one.
QelMathVector Unit(const QelMathVector& v) { return v.Normalized(); }

/// A surface's inward first derivatives when its parameter is at a corner of its limits.
struct Corner {
  bool at = false;
  QelMathVector du, dv;
};

Corner CornerOf(const QelSurface& surface, const QelSurParam& param,
                const QelMathSurfaceGData& data) {
  Corner corner;
  const QelSurLimits& limits = surface.GetLimits();
  const double u = param.GetU(), v = param.GetV();
  const bool atUMax = u == limits.GetUHigh();
  const bool atVMax = v == limits.GetVHigh();
  // Equality is exact: a parameter one rounding step inside a limit is not on it.
  corner.at = (u == limits.GetULow() || atUMax) && (v == limits.GetVLow() || atVMax);
  if (!corner.at) return corner;
  // CreateSurfaceGData stores these only when bit 2 is set.
  data.GetFirstDerivs(corner.du, corner.dv);
  // At a high limit the derivative points off the surface. With u high and v low, du is turned and
  // dv kept.
  if (atUMax) corner.du = -corner.du;
  if (atVMax) corner.dv = -corner.dv;
  return corner;
}

/// The angle of a vector in the plane's coordinates.
double AngleIn(const QelMathPlane& plane, const QelMathVector& vector) {
  double x = 0, y = 0;
  plane.Project(plane.GetOrigin() + vector, x, y);
  return std::atan2(y, x);
}

/// The sector between a corner's two inward derivatives, turning counter-clockwise from its start.
struct Sector {
  // `end` is below `start` when the sector crosses -pi; `width` is at most pi.
  double start = 0, end = 0, width = 0;
  QelMathVector startVector;
};

Sector SectorOf(const QelMathPlane& plane, const Corner& corner) {
  const double a = AngleIn(plane, corner.du);
  const double b = AngleIn(plane, corner.dv);
  const bool uFirst = a <= b;
  const double lo = uFirst ? a : b, hi = uFirst ? b : a;
  const QelMathVector& loVector = uFirst ? corner.du : corner.dv;
  const QelMathVector& hiVector = uFirst ? corner.dv : corner.du;
  Sector sector;
  sector.width = hi - lo;
  // The narrower of the two arcs is the sector: -170 and 170 degrees lie 340 apart, which becomes
  // start 170, end -170, width 20.
  if (sector.width >= M_PI) {  // it wraps round
    sector.width = kTwoPi - sector.width;
    sector = {hi, lo, sector.width, hiVector};
  } else {
    sector = {lo, hi, sector.width, loVector};
  }
  return sector;
}

/// The fan of two sectors where `following` starts less than half a turn counter-clockwise after
/// `leading`: 0 with its width and start, or 2 when they disagree. A direction across the edge and
/// its opposite measure the same curvature, so a sector also admits the other turned by pi.
int FollowingSectors(const Sector& leading, const Sector& following, double& angle,
                     QelMathVector& direction) {
  const double s1 = leading.start, e1 = leading.end, w1 = leading.width;
  const double s2 = following.start, e2 = following.end, w2 = following.width;
  const double eps = kSameDirection;
  const double delta = CounterClockwise(s1, s2);
  // No overlap, and the following sector stops short of the leading one turned by pi: 0 to 60 and
  // 90 to 150 degrees, for example.
  if (delta > w1 && delta + w2 < M_PI - eps) return 2;
  direction = leading.startVector;
  if (SameDirection(s2, e1)) {
    // Touching sectors agree only through the turned one. In degrees, 0 to 90 and 90 to 180 leave
    // a single direction, 0 to 120 and 120 to 240 leave 60, and 0 to 60 and 60 to 120 leave
    // nothing.
    const double across = CounterClockwise(s1, e2);
    if (across > M_PI - eps && across < M_PI + eps) {
      angle = 0;
    } else if (across < M_PI) {
      return 2;
    } else {
      // The leading sector meets the other turned by pi from s1 to e2 - pi; beyond that a
      // direction across the edge would leave the following surface.
      angle = across - M_PI;
    }
  } else if (delta < w1) {
    // Plain overlap: the following sector whole if it lies inside, else up to the leading end. 0
    // to 90 and 45 to 135 degrees give 45, starting at 45.
    angle = w1 >= delta + w2 ? w2 : CounterClockwise(s2, e1);
    direction = following.startVector;
  } else {
    // Overlap with the leading sector turned by pi: 0 to 60 and 90 to 200 degrees share 180 to
    // 200, so 20 from the leading start.
    angle = w1 + M_PI <= delta + w2 ? w1 : delta + w2 - M_PI;
  }
  return 0;
}

/// The fan that both corners admit: 0 with its width and start, or 2 when they disagree. The
/// differences of ends are taken counter-clockwise, so a sector that crosses -pi is one sector.
int CombineSectors(const Sector& first, const Sector& second, double& angle,
                   QelMathVector& direction) {
  const double s1 = first.start, s2 = second.start;
  if (SameDirection(s1, s2)) {
    const bool firstNarrower = first.width <= second.width;
    angle = firstNarrower ? first.width : second.width;
    direction = firstNarrower ? first.startVector : second.startVector;
    return 0;
  }
  // The second case is the wrap: from 170 to -170 degrees the second start is smaller by 340, yet
  // only 20 ahead.
  const bool secondFollows = (s2 > s1 && s2 - s1 <= M_PI) || (s1 > s2 && s1 - s2 > M_PI);
  return secondFollows ? FollowingSectors(first, second, angle, direction)
                       : FollowingSectors(second, first, angle, direction);
}

/// The second normal turned to the side of the first.
QelMathVector AlignedNormal(const QelMathVector& first, QelMathVector second) {
  // Without this, surfaces of opposite orientation would have normals that cancel in the mean
  // taken for G2.
  if (second.Dot(first) < 0) second = Unit(-second);
  return second;
}

}  // namespace

// Keeps the address of `tolerance`, which must therefore outlive the checker.
QelFrFSurLocalConnectChecker::QelFrFSurLocalConnectChecker(QelSoftwareConfiguration* configuration,
                                                           const QelTolerance& tolerance)
    : _Configuration(configuration),
      _Tolerance(&tolerance),
      _Engine(std::make_unique<QelMathLocalConnectChecker>(tolerance)) {}

QelFrFSurLocalConnectChecker::~QelFrFSurLocalConnectChecker() = default;

void QelFrFSurLocalConnectChecker::GetNormalCurvatures(double& k1, double& k2) const {
  k1 = _NormalCurvature1;
  k2 = _NormalCurvature2;
}

// Returns 0 on success, 1 for a null surface or a failed computation, and 2 when two corners admit
// no common direction.
int QelFrFSurLocalConnectChecker::Run(QelSurParam& param1, QelSurParam& param2,
                                      QelSurface* surface1, QelSurface* surface2) {
  if (!surface1 || !surface2) return 1;
  _Param1 = param1;
  _Param2 = param2;
  _Surface1 = surface1;
  _Surface2 = surface2;
  if (!CreateSurfaceGData()) return 1;
  const int result = ComputeContinuityErrors();
  if (result != 0) return result;  // the data stay until the next run
  _Surface1 = _Surface2 = nullptr;
  _GData1.reset();
  _GData2.reset();
  return 0;
}

// Returns 1 on success and 0 on failure, the reverse of the other steps.
int QelFrFSurLocalConnectChecker::CreateSurfaceGData() {
  if (!_Surface1 || !_Surface2) return 0;
  _GData1 = std::make_unique<QelMathSurfaceGData>();
  _GData2 = std::make_unique<QelMathSurfaceGData>();
  QelMathVector n1, n2;
  _Surface1->EvalNormal(_Param1, n1);
  _Surface2->EvalNormal(_Param2, n2);
  n2 = AlignedNormal(n1, n2);
  _GData1->SetDataOrder(_ContinuityToCheck);
  _GData2->SetDataOrder(_ContinuityToCheck);
  _GData1->SetPoint(_Surface1->EvalPoint(_Param1));
  _GData2->SetPoint(_Surface2->EvalPoint(_Param2));
  _GData2->SetNormal(n2);
  const QelSurface* surfaces[2] = {_Surface1, _Surface2};
  const QelSurParam* params[2] = {&_Param1, &_Param2};
  QelMathSurfaceGData* data[2] = {_GData1.get(), _GData2.get()};
  for (int s = 0; s < 2; ++s) {
    if (_ContinuityToCheck & 2) {
      QelMathVector du, dv;
      surfaces[s]->EvalFirstDeriv(*params[s], du, dv);
      data[s]->SetFirstDerivs(du, dv, 1);
    }
    if (_ContinuityToCheck & 4) {
      QelMathVector uu, uv, vv;
      surfaces[s]->EvalSecondDeriv(*params[s], uu, uv, vv);
      data[s]->SetSecDerivs(uu, uv, vv);
    }
    if (_ContinuityToCheck & 8) {
      QelMathVector uuu, uuv, uvv, vvv;
      surfaces[s]->EvalThirdDeriv(*params[s], uuu, uuv, uvv, vvv);
      data[s]->SetThirdDerivs(uuu, uuv, uvv, vvv);
    }
  }
  return 1;
}

// Stops at the first failure, so the errors of higher orders then keep their former values.
int QelFrFSurLocalConnectChecker::ComputeContinuityErrors() {
  if (!_Engine || !_GData1 || !_GData2) return 1;
  if ((_ContinuityToCheck & 1) && !_Engine->ComputeG0Continuity(*_GData1, *_GData2, _G0Error)) {
    return 1;
  }
  if ((_ContinuityToCheck & 2) && !_Engine->ComputeG1Continuity(*_GData1, *_GData2, _G1Error)) {
    return 1;
  }
  if (_ContinuityToCheck & 4) {
    const int result = ComputeG2Continuity();
    if (result != 0) return result;
  }
  // The G2 sweep resets the tangent after each measurement, so it is set again here for G3.
  _GData1->SetEdgeTangent(_OrthoDir);
  if ((_ContinuityToCheck & 8) &&
      !_Engine->ComputeG3Continuity(*_GData1, *_GData2, _G3Error, nullptr, nullptr)) {
    return 1;
  }
  return 0;
}

int QelFrFSurLocalConnectChecker::ComputeG2Continuity() {
  if (!_Engine || !_GData1 || !_GData2 || !_Surface1 || !_Surface2) return 1;
  QelMathVector n1, n2;
  _Surface1->EvalNormal(_Param1, n1);
  _Surface2->EvalNormal(_Param2, n2);
  n2 = AlignedNormal(n1, n2);
  // One plane, normal to the mean, serves both surfaces, so the angles of their corners can be
  // compared.
  const QelMathVector mean = Unit((n1 + n2) / 2);
  const QelMathPoint p = _Surface1->EvalPoint(_Param1);
  const QelMathPlane plane(p, mean);

  double angle = 0;
  QelMathDirection start;
  if (const int result = ComputeAngleAndDir(plane, angle, start); result != 0) return result;
  if (_DebugFactory)
    QelVyrDebug::PutColor(_DebugFactory->CreateCartesianPoint(p + start), 0, 15, 0);

  // The fan holds directions across the edge, while the engine is given the edge tangent, a
  // quarter turn away in the plane; `mean.Cross(tangent)` leads back.
  const QelMathVector w = Unit(start.Cross(mean));
  double a = 0, b = 0;
  plane.Project(p + w, a, b);
  const int count = _NbOfMeasures;
  // Without measures the loop is skipped, and the zero failures equal the zero count, so the
  // result is 1.
  const double step = count != 0 ? angle / count : 0.0;
  const double c = std::cos(step), s = std::sin(step);
  double best = 0;
  int failures = 0;
  for (int i = 1; i <= count; ++i) {
    // Turns by one step before measuring. A half turn in 4 measures reads 45, 90, 135 and 180
    // degrees from the start; the last is opposite the start and stands for it.
    const double turnedA = c * a - s * b;
    b = s * a + c * b;
    a = turnedA;
    const QelMathVector tangent = Unit(plane.EvalPoint(a, b) - p);
    _GData1->SetEdgeTangent(tangent);
    if (_DebugFactory) {
      QelVyrDebug::PutColor(_DebugFactory->CreateCartesianPoint(p + mean.Cross(tangent)), 15, 0, 0);
    }
    double error = -1.0, k1 = 0, k2 = 0;
    int flag = 0;
    if (!_Engine->ComputeG2Continuity(*_GData1, *_GData2, error, flag, &k1, &k2)) {
      // A direction that fails is only counted; the sweep fails when none succeeds.
      ++failures;
    } else if (error > best) {
      best = error;
      _OrthoDir = tangent;
      _NormalCurvature1 = k1;
      _NormalCurvature2 = k2;
    }
    _GData1->ResetEdgeTangent();
  }
  _DirMaxG2Error = Unit(mean.Cross(_OrthoDir));
  if (failures == count) return 1;
  _G2Error = best;
  return 0;
}

int QelFrFSurLocalConnectChecker::ComputeAngleAndDir(const QelMathPlane& plane, double& angle,
                                                     QelMathDirection& direction) {
  if (!_Surface1 || !_Surface2 || !_GData1 || !_GData2) return 1;
  const Corner corners[2] = {CornerOf(*_Surface1, _Param1, *_GData1),
                             CornerOf(*_Surface2, _Param2, *_GData2)};
  // Away from a corner, each direction or its opposite lies on the surface, so half a turn from an
  // arbitrary start covers them all.
  if (!corners[0].at && !corners[1].at) {
    angle = M_PI;
    direction = plane.GetFirstDirection();
    return 0;
  }
  // The surface that is not at a corner sets no limit, so the other's sector is the whole fan.
  if (corners[0].at != corners[1].at) {
    const Corner& corner = corners[0].at ? corners[0] : corners[1];
    const double thetaU = AngleIn(plane, corner.du);
    const double thetaV = AngleIn(plane, corner.dv);
    // Derivatives at one angle enclose no sector to sweep.
    if (thetaU == thetaV) return 1;
    const double delta = std::fabs(thetaU - thetaV);
    const bool uSmaller = thetaU < thetaV;
    if (delta <= M_PI) {
      angle = delta;
      direction = uSmaller ? corner.du : corner.dv;
    } else {
      // The sector crosses -pi and starts at the larger angle: -100 and 150 degrees lie 250 apart,
      // giving 110 from 150.
      angle = kTwoPi - delta;
      direction = uSmaller ? corner.dv : corner.du;
    }
    return 0;
  }
  QelMathVector start;
  const int result =
      CombineSectors(SectorOf(plane, corners[0]), SectorOf(plane, corners[1]), angle, start);
  if (result != 0) return result;
  direction = start;
  return 0;
}

}  // namespace galvorn
