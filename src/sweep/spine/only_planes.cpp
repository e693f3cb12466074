/*
 * Walks a point across an ordered set of planes and turns the resulting stations into the spine
 * curve. Each step either turns the point about the line where two planes meet or, failing that,
 * moves it straight along the mean of the two tangents. The steps share a march record whose
 * points, tangents and parameters grow together, so an entry added to one list needs its partners
 * in the others. The driver may march twice with different starting sides, keeps one result,
 * refines it when it lies on a common circle, then interpolates it or hands it to the two-section
 * computation.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/platform/analysis/quintic_interpolation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/stream/levels.h"
#include "sweep/spine/implicit_spine_base.h"

// The spine of planes alone: a point marched from plane to plane, then interpolated.

namespace galvorn {

namespace {

[[noreturn]] void RaiseInvalid(const char* id) {
  throw QelGeoOpIntError(id, "QelGeometricOperators");
}

QelMathVector Unit(const QelMathVector& v) {
  QelMathVector unit = v;
  unit.Normalize();
  return unit;
}

}  // namespace

// Below the given level the answer is 1.0, so thresholds built on it stay unscaled and older
// models keep their limits.
double QelFrFImplicitSpineBase::ScaleAtStep(short stage) const {
  return GetVyrLevel() >= stage ? GetTolerance()->GetScale() : 1.0;
}

// An index past the stored derivatives gives the X direction; a negative one is not checked.
// Without the scale switch the stored length is kept, so a caller that needs a unit vector must
// normalise.
QelMathVector QelFrFImplicitSpineBase::MarchNormal(int k) const {
  QelMathVector n = k < static_cast<int>(_GFstDers.size()) ? _GFstDers[k] : QelMathVector(1, 0, 0);
  if (_Switches.nonIsotropicScale1) n.Normalize();
  return n;
}

// Turns the last point about the common line. True means the pair is settled, even when
// degenerate; false leaves the three lists untouched and hands over to MarchParallelPair, though
// `next` may already have been reversed.
bool QelFrFImplicitSpineBase::MarchLinePair(QelPlanesMarch& march, int i, const QelMathLine& line,
                                            QelMathVector& next) {
  const double r0 = _Factory->GetResolution(0), r1 = _Factory->GetResolution(1);
  const QelMathPoint p = march.points.back();
  const QelMathVector ni = march.tangents.back();
  const QelMathPoint q = line.Project(p);
  march.centre = q;
  const double d = (p - q).Norm();
  const QelMathVector dir = line.GetDirection();
  // Perpendicular to both the line and the target normal, `w` runs in the target plane away from
  // the line. With the line along Z through the origin, p = (2,0,0), a tangent of (0,1,0) and next
  // = (-1,0,0), w is (0,-1,0), reversed to (0,1,0) for a later pair, and p2 becomes (0,2,0).
  QelMathVector w = dir.Cross(next);
  // The sign of `w` picks which half of the target plane is reached. Later pairs, and a first pair
  // with an imposed orientation, follow the current tangent. A free first pair stays on the side
  // of p in the first pass; the second pass takes the opposite side or keeps the sign of the cross
  // product.
  if (i > 0) {
    if (w.Dot(ni) < 0) w = -w;
  } else if (_FirstTangentOrientation != 0) {
    if (w.Dot(ni) < 0) w = -w;
  } else if (march.firstPass) {
    if (w.Dot(p - q) < 0) w = -w;
  } else if (_Switches.onlyPlanesSecondConfiguration && _Version == 10) {
    if (w.Dot(p - q) >= 0) w = -w;
  }
  // `next` need not have unit length, and p2 is at distance d from the line only if `w` does.
  w.Normalize();
  const QelMathPoint p2 = q + w * d;
  if ((p2 - p).Dot(next) < 0) next = -next;
  // Nothing is appended here; the flag lets MarchPlanes decide whether a pair without movement is
  // an error.
  if ((p2 - p).SquareNorm() < r0 * r0) {
    march.degenerate = true;
    return true;
  }
  // A line farther away than the model size, or a new normal almost along the chord, is treated as
  // a straight step. The switch turns off only the angle test.
  if (d > _Factory->GetModelSize() ||
      (next.GetAngleTo(p2 - p) < r1 && !_Switches.noFormOptimisationIfOnlyPlanes))
    return false;
  const double theta = (p - q).GetAngleTo(w);
  const double a = theta * d, c = (p2 - p).Norm();
  const double e = r0 / ScaleAtStep(QelVyrVersionLevel_Sweep_XScaleStep16);
  // The arc barely exceeds its chord when the angle is small, so these versions take such a pair
  // as straight.
  if ((1 + e) * c > a && _Version < 3) return false;

  if (i == 0) {
    if ((p2 - p).Dot(march.tangents[0]) < 0 && _FirstTangentOrientation == 0)
      march.tangents[0] = -march.tangents[0];
    // The first pair sets the reference circle. A later pair with another distance or axis
    // direction makes the radius negative, and it stays so for the rest of the march, because only
    // the first pair can set it.
    march.radius = d;
    march.axis = Unit(dir);
  } else if (march.radius < 0 || d < r0 ||
             std::fabs(march.radius - d) > 0.1 * std::min(march.radius * e, r0) ||
             std::fabs(dir.Dot(march.axis)) < 1 - 0.01 * r1) {
    march.radius = -1;
  }
  double param = march.parameters.back();
  if (_Version < 3) {
    const double limit = 50 * ScaleAtStep(QelVyrVersionLevel_Sweep_XScaleStep16);
    // Older versions split long or wide arcs during the march itself; later ones leave that to
    // ArcDensification. With a limit of 50, an arc of 120 gets n = 2 inner points and three steps
    // of 40.
    if ((theta > QelPI / 4 && a > 10 * r0) || a > limit) {
      const int n = std::max(1, static_cast<int>(std::floor(a / limit)));
      const double step = a / (n + 1), angle = theta / (n + 1);
      const QelMathVector u = Unit(p - q);
      for (int m = 1; m <= n; ++m) {
        param += step;
        march.points.push_back(q + Unit(u * std::cos(m * angle) + ni * std::sin(m * angle)) * d);
        march.tangents.push_back(Unit(u * -std::sin(m * angle) + ni * std::cos(m * angle)));
        march.parameters.push_back(param);
      }
      march.points.push_back(p2);
      march.tangents.push_back(next);
      march.parameters.push_back(param + step);
      march.turning += (p - q).GetAngleTo(p2 - q);
      return true;
    }
  }
  march.points.push_back(p2);
  march.tangents.push_back(next);
  march.parameters.push_back(param + a);
  march.turning += (p - q).GetAngleTo(p2 - q);
  return true;
}

// Moves the last point along the mean of the current and next tangents until it meets the target
// plane, and blends the two tangents at the joint.
void QelFrFImplicitSpineBase::MarchParallelPair(QelPlanesMarch& march, int i,
                                                const QelMathPlane& target, QelMathVector& next) {
  const QelTolerance& tolerance = *GetTolerance();
  const double r0 = _Factory->GetResolution(0), zero = tolerance.GetZeroRatio();
  const QelMathPoint p = march.points.back();
  // A reference, because the blend below rewrites the last stored tangent. It must not be read
  // once `push_back` has run on that list, which may move its storage.
  QelMathVector& ni = march.tangents.back();
  const bool config2 = _Switches.onlyPlanesSecondConfiguration != 0;
  if (next.Dot(ni) < 0) {
    if (_Version == 10 && i == 0 && config2) {
      // The signed distance to the target along the starting tangent: a target behind the start,
      // or within noise of it, cannot be reached without a twist.
      const double t = (target.Project(p) - p).Dot(ni);
      const double small = _Switches.nonIsotropicScale1 ? ni.Norm() * tolerance.GetNoiseLength()
                                                        : tolerance.GetNoiseLength();
      if (t < small) RaiseInvalid("GeoOpInSweepSpineTwist_ERR_3026");
    }
    next = -next;
    if (_Version == 10 && i == 0 && _FirstTangentOrientation != 0 && !config2)
      RaiseInvalid("GeoOpInSweepSpineTwist_ERR_3026");
  }
  const QelMathVector m = (ni + next) / 2;
  const double s0 = ScaleAtStep(QelVyrVersionLevel_Sweep_XScaleStep17);
  double t = s0, c = s0;
  QelMathPoint p2 = p + m * t;
  if (m.Norm() > zero || _Version < 10) {
    const QelMathLine along(p, m);
    double u = 0;
    // `p2` scales `m` itself, so the length u is divided by the norm of m: for a norm of 0.8 and u
    // = 8, t is 10 and c comes back as 8. Without an intersection the step falls back to s0.
    t = m.Norm() > 0 && target.Intersect(along, u, QelGetDefaultTolerance().GetZeroRatio())
            ? u / m.Norm()
            : s0;
    p2 = p + m * t;
    c = (p2 - p).Norm();
  }
  // A negative t puts the first target behind the start. Reversing both tangents leaves p2 where
  // it is and makes them agree with the movement.
  if (i == 0 && t < 0 && (!config2 || _FirstTangentOrientation == 0)) {
    next = -next;
    march.tangents[0] = -march.tangents[0];
  }
  march.radius = -1;
  if (c < r0) {
    march.degenerate = true;
    return;
  }
  // No second station is stored here, so the march can end with its start point alone;
  // TwoMarchedPlanes handles that case, while InterpolateMarch refuses it.
  if (_Version == 10 && (m.Norm() <= zero || (_Switches.whenOnlyPlanes && _NbPlanes <= 2))) return;
  // The copy is needed because both blends use the old tangent. From (1,0,0) to (0,1,0) the stored
  // ones become (0.7,0.3,0) and (0.3,0.7,0), which are not unit vectors.
  const QelMathVector current = ni;
  ni = next * 0.3 + current * 0.7;
  march.points.push_back(p2);
  march.tangents.push_back(next * 0.7 + current * 0.3);
  march.parameters.push_back(march.parameters.back() + c);
}

// Resets the lists, turning and radius, so the same record can be marched again; `firstPass` is
// left to the caller.
void QelFrFImplicitSpineBase::MarchPlanes(QelPlanesMarch& march) {
  march.points.clear();
  march.tangents.clear();
  march.parameters.clear();
  march.turning = 0;
  march.radius = -1;
  const bool config2 = _Switches.onlyPlanesSecondConfiguration && _Version == 10;
  QelMathPoint start = _Planes[0].GetOrigin();
  if (_InitPoint) start = _Version >= 2 ? _Planes[0].Project(*_InitPoint) : *_InitPoint;
  QelMathVector tangent = _Planes[0].GetNormal();
  if (_FirstTangentOrientation == -1) tangent = -tangent;
  // The stored derivative replaces the plane normal, including any reversal just made for the
  // orientation.
  if (config2) tangent = MarchNormal(0);
  march.points.push_back(start);
  march.tangents.push_back(tangent);
  march.parameters.push_back(0);

  for (int i = 0; i + 1 < _NbPlanes; ++i) {
    int k = i;
    if (_Switches.spineDataReview) {
      k = _RelimStartOff + i;
      if (k != _Diagnosis.CountEvent(i)) _Diagnosis.AddDiagnosis(i, k, 8);
    }
    QelMathVector next = config2 ? MarchNormal(k + 1) : QelMathVector(_Planes[i + 1].GetNormal());
    const QelMathPlane here(march.points.back(), Unit(march.tangents.back()));
    const QelMathPlane target(_Planes[i + 1].GetOrigin(), Unit(next));
    QelMathLine line;
    const int meet =
        QelMathPlane(_Planes[i].GetOrigin(), _Planes[i].GetNormal()).Intersect(target, line);
    march.degenerate = false;
    if (meet == QelMathPlane::kSamePlane) RaiseInvalid("GeoOpInSpineInvalidInput_ERR_3030");
    // The order matters: the straight step runs only when the planes do not meet in a line or the
    // turn was declined.
    if (meet != QelMathPlane::kOneLine || !MarchLinePair(march, i, line, next))
      MarchParallelPair(march, i, target, next);
    if (march.degenerate && !(_Version == 10 && _Switches.whenOnlyPlanes && _NbPlanes <= 2))
      RaiseInvalid("GeoOpInSpineInvalidInput_ERR_3030");
  }
}

// Adds stations on the circle between distant marched points and rebuilds the parameters as arc
// lengths from 0. For radius 100 and a quarter turn, the arc of about 157.1 with a limit of 50
// gives three inner points, 22.5 degrees apart.
void QelFrFImplicitSpineBase::ArcDensification(QelPlanesMarch& march, const QelMathPoint& centre) {
  const double r0 = _Factory->GetResolution(0);
  const double limit = 50 * ScaleAtStep(QelVyrVersionLevel_Sweep_XScaleStep16);
  std::vector<QelMathPoint> points;
  std::vector<QelMathVector> tangents;
  std::vector<double> parameters{0};
  const int n = static_cast<int>(march.points.size());
  for (int i = 0; i < n; ++i) {
    points.push_back(march.points[i]);
    tangents.push_back(march.tangents[i]);
    // Leaving before the parameter is added keeps one parameter per point, as the list already
    // began with 0.
    if (i + 1 == n) break;
    const QelMathVector a0 = march.points[i] - centre, a1 = march.points[i + 1] - centre;
    const double r = a0.Norm(), theta = a0.GetAngleTo(a1), a = theta * r;
    double step = a;
    if ((theta > QelPI / 4 && a > 10 * r0) || a > limit) {
      const int count = std::max(1, static_cast<int>(std::floor(a / limit)));
      const QelMathVector u = Unit(a0), t = march.tangents[i];
      const double angle = theta / (count + 1);
      step = a / (count + 1);
      for (int m = 1; m <= count; ++m) {
        points.push_back(centre + Unit(u * std::cos(m * angle) + t * std::sin(m * angle)) * r);
        tangents.push_back(Unit(u * -std::sin(m * angle) + t * std::cos(m * angle)));
        parameters.push_back(parameters.back() + step);
      }
    }
    parameters.push_back(parameters.back() + step);
  }
  march.points = std::move(points);
  march.tangents = std::move(tangents);
  march.parameters = std::move(parameters);
}

// From version 2 on, a station whose tangent is parallel to a neighbour's, within the fine ratio,
// gets both derivatives imposed. Tangents at 0, 0 and 90 degrees give both, both, first only.
std::vector<int> QelFrFImplicitSpineBase::InterpolationCodes(const QelPlanesMarch& march) const {
  const double angular = GetTolerance()->GetFineRatio();
  const int n = static_cast<int>(march.tangents.size());
  std::vector<int> codes(n, QelImposeFirstDerivative);
  if (_Version < 2) return codes;
  for (int i = 0; i < n; ++i) {
    const auto near = [&](int j) {
      return j >= 0 && j < n && march.tangents[i].GetAngleTo(march.tangents[j]) <= angular;
    };
    if (near(i - 1) || near(i + 1)) codes[i] = QelImposeBothDerivatives;
  }
  return codes;
}

void QelFrFImplicitSpineBase::OnlyPlanesComputation() {
  if (!_Factory || _NbPlanes < 1) return QelVyrnull();
  QelPlanesMarch march, second;
  march.firstPass = true;
  second.firstPass = false;
  // Turns a raised error into a returned copy so that two passes can be compared. A failed march
  // keeps the turning it had summed up to the failure, and the comparison below uses it.
  const auto safe = [this](QelPlanesMarch& m) -> std::unique_ptr<QelError> {
    try {
      MarchPlanes(m);
    } catch (const QelError& error) {
      return error.Clone();
    }
    return nullptr;
  };
  std::unique_ptr<QelError> failure = safe(march);
  // With an imposed orientation, or before version 5, there is a single pass and its failure
  // leaves as the general invalid-input error.
  if (_Version < 5 || _FirstTangentOrientation != 0) {
    if (failure) RaiseInvalid("GeoOpInSpineInvalidInput_ERR_3030");
  } else {
    std::unique_ptr<QelError> secondFailure = safe(second);
    if (failure && secondFailure) RaiseInvalid("GeoOpInSpineInvalidInput_ERR_3030");
    // A first pass that failed and turned no more than the second is run again, and its
    // error (a twist of the first pair, say) is what leaves.
    if (secondFailure || march.turning <= second.turning) {
      failure = safe(march);
      if (failure) failure->Throw();
    } else {
      // The second pass wins only if it succeeded and turned strictly less, for example 1.2
      // against 2.0; this holds even when the first one failed.
      march = std::move(second);
    }
  }
  // A radius still positive here means that every pair turned at the same distance about parallel
  // axes.
  if (march.radius > _Factory->GetResolution(0) && _Version > 2)
    ArcDensification(march, march.centre);

  if (_Version == 10 && _NbPlanes == 2 && _Switches.whenOnlyPlanes && TwoMarchedPlanes(march))
    return;
  InterpolateMarch(march);
}

// Stores the marched ends as G-points and runs the two-section computation on them. True means
// that it answered 0; on false the caller interpolates the march instead, with the G-points
// already overwritten.
bool QelFrFImplicitSpineBase::TwoMarchedPlanes(const QelPlanesMarch& march) {
  int k = 0;
  if (_Switches.spineDataReview) {
    k = _RelimStartOff;
    if (k != 0) _Diagnosis.AddDiagnosis(0, k, 16);
  }
  if (_NbGPoints != 2) qelvyrerror();
  // Both slots k and k + 1 are written in both lists, so the shorter one sets the bound.
  if (k + 1 >= static_cast<int>(std::min(_GPointsPrivate.size(), _GFstDers.size()))) {
    QelVyrnull();
    return false;
  }
  _GPointsPrivate[k] = march.points.front();
  _GFstDers[k] = march.tangents.front();
  if (march.points.size() > 1) {
    _GPointsPrivate[k + 1] = march.points.back();
    _GFstDers[k + 1] = march.tangents.back();
    if (march.parameters.size() != march.points.size()) {
      QelVyrOutput::GetOut()
          << "Grave Erreur dans QelFrFImplicitSpineBase__OnlyPlanesComputation() "
          << "\n";
      QelVyrnull();
    }
  } else {
    // The march kept only its start, so the second plane's origin stands in for the end. In the
    // second configuration the derivative already stored there is kept.
    _GPointsPrivate[k + 1] = _Planes[1].GetOrigin();
    if (!_Switches.onlyPlanesSecondConfiguration) _GFstDers[k + 1] = _Planes[1].GetNormal();
  }
  int answer = 1;
  std::unique_ptr<QelError> failure;
  try {
    answer = TwoSectionsComputation();
  } catch (const QelError& error) {
    failure = error.Clone();
  }
  if (failure) failure->Throw();
  return answer == 0;
}

// Uses the summed step lengths as interpolation parameters, with one tangent and one code per
// point. If no interpolation is created, the failure is reported and `_SpineCurve` keeps its
// former value.
void QelFrFImplicitSpineBase::InterpolateMarch(const QelPlanesMarch& march) {
  const int n = static_cast<int>(march.points.size());
  // One marched point is no curve: the interpolation would refuse coincident stations.
  if (n < 2) RaiseInvalid("GeoOpInSpineInvalidInput_ERR_3030");
  const std::vector<int> codes = InterpolationCodes(march);
  QelMathSetOfPointsND points(3), tangents(3);
  for (int i = 0; i < n; ++i) {
    points.AddPoint(march.points[i]);
    // The set holds points, so each tangent is stored as the origin displaced by it.
    tangents.AddPoint(QelMathPoint() + march.tangents[i]);
  }
  const QelSoftwareConfiguration* configuration =
      GetVyrLevel() >= QelVyrVersionLevel_Spine_DeploySoftwareConfiguration
          ? GetSoftwareConfiguration()
          : nullptr;
  std::unique_ptr<QelQuinticInterpolation> interpolation(QelCreateCrvQuinticInterpolation(
      _Factory, configuration, &points, march.parameters.data(), &tangents, nullptr, codes.data()));
  if (!interpolation) return QelVyrnull();
  _SpineCurve = interpolation->GetCurve();
  if (_SpineCurve) _SpineCurve->GetPersistentTag();
}

}  // namespace galvorn
