// Profile directions on supports: the vertex rules, the driver, and the deviation angles
// interpolated along the profile between the vertices that guides cross.

#include <algorithm>
#include <cmath>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/spline_law.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/sweep_mesh.h"
#include "galvorn/sweep/shape/extract_profile_direction.h"

namespace galvorn {

namespace {

[[noreturn]] void RaiseSupportDirectionError(const char* message) {
  throw QelGeoOpInError(message, "QelGeometricOperators");
}

double Epsilon() { return QelGetDefaultTolerance().GetNoiseRatio(); }

/// The support normal at a curve end; (1, 0, 0) when the curve gives none.
QelMathVector SupportNormal(const QelFrFCompositeCurve& ccv, int curve, int side) {
  QelMathVector normal(1.0, 0.0, 0.0);
  ccv.EvalNormal(ccv.GetCurveExtremityPosition(curve, side), normal);
  return normal;
}

QelMathVector CurveTangent(const QelFrFCompositeCurve& ccv, int curve, int side) {
  return side == 0 ? ccv.GetStartTangent(curve) : ccv.GetEndTangent(curve);
}

QelMathPoint CurvePoint(const QelFrFCompositeCurve& ccv, int curve, int side) {
  return side == 0 ? ccv.GetStartPoint(curve) : ccv.GetEndPoint(curve);
}

}  // namespace

void QelFrFExtractProfileDirection::ComputeDirMoyForC0Vertex(const QelMathVector& n1,
                                                             const QelMathVector& n2,
                                                             QelMathVector& second,
                                                             QelMathVector& direction) const {
  second = QelMathVector(0.0, 0.0, 0.0);
  direction = n1.Cross(n2);
  if (direction.Dot(QelMathVector(_U)) < 0.0) direction = -direction;
  direction.NormalizeOrZero();
}

void QelFrFExtractProfileDirection::ComputeDirMoyForC1Vertex(
    const QelMathVector& t1, const QelMathVector* t2, const QelMathVector& n1,
    const QelMathVector* n2, QelMathVector& second, QelMathVector& direction) const {
  const QelMathVector u(_U);
  auto across = [&u](const QelMathVector& n, const QelMathVector& t) {
    QelMathVector b = n.Cross(t);
    if (b.Dot(u) < 0.0) b = -b;
    b.NormalizeOrZero();
    return b;
  };
  const QelMathVector b1 = across(n1, t1);
  if (t2 == nullptr || n2 == nullptr) {
    second = n1;
    direction = b1;
  } else {
    direction = (b1 + across(*n2, *t2)) / 2.0;
    second = (n1 + *n2) / 2.0;
  }
  direction.NormalizeOrZero();
  second.NormalizeOrZero();
}

void QelFrFExtractProfileDirection::ComputeDirMoyToComparWithForC0Vertex(
    const QelMathVector& n1, const QelMathVector* n2, QelMathVector& second,
    QelMathVector& direction, QelMathVector& tangent) const {
  const QelMathVector u(_U);
  second = n2 ? (n1 + *n2) / 2.0 : n1;
  second.NormalizeOrZero();
  tangent = u.Cross(second);
  tangent.NormalizeOrZero();
  direction = tangent.Cross(second);
  direction.NormalizeOrZero();
  if (direction.Dot(u) < 0.0) direction = -direction;
}

void QelFrFExtractProfileDirection::ComputeDir(QelMathVector& direction, QelMathVector& tangent,
                                               QelMathVector& second, int previousCurve,
                                               int nextCurve, double& distance) {
  if (_Ccv == nullptr || _Factory == nullptr) {
    QelVyrnull();
    return;
  }
  const bool newer = _Level >= QelVyrVersionLevel_Sweep_ExtractProfileDirection;
  if (previousCurve < 0 || nextCurve < 0) {
    const int curve = nextCurve >= 0 ? nextCurve : previousCurve;
    const int side = nextCurve >= 0 ? 0 : 1;
    if (!_StraightSpine) distance = SpineDistance(CurvePoint(*_Ccv, curve, side));
    tangent = CurveTangent(*_Ccv, curve, side);
    const QelMathVector normal = SupportNormal(*_Ccv, curve, side);
    if (newer) {
      ComputeDirMoyToComparWithForC0Vertex(normal, nullptr, second, direction, tangent);
    } else {
      ComputeDirMoyForC1Vertex(tangent, nullptr, normal, nullptr, second, direction);
    }
    return;
  }
  if (!_StraightSpine) distance = SpineDistance(_Ccv->GetEndPoint(previousCurve));
  const QelMathVector t1 = CurveTangent(*_Ccv, previousCurve, 1);
  const QelMathVector t2 = CurveTangent(*_Ccv, nextCurve, 0);
  tangent = t1.Normalized();
  const QelMathVector n1 = SupportNormal(*_Ccv, previousCurve, 1);
  const QelMathVector n2 = SupportNormal(*_Ccv, nextCurve, 0);
  if (n1.GetAngleTo(n2) >= AngularLimit()) {
    ComputeDirMoyForC0Vertex(n1, n2, second, direction);
  } else if (newer) {
    ComputeDirMoyToComparWithForC0Vertex(n1, &n2, second, direction, tangent);
  } else {
    ComputeDirMoyForC1Vertex(t1, &t2, n1, &n2, second, direction);
  }
}

void QelFrFExtractProfileDirection::ComputeDirForAngleEvaluation(QelMathVector& direction,
                                                                 QelMathVector& tangent,
                                                                 QelMathVector& second,
                                                                 int previousCurve, int nextCurve,
                                                                 double& distance) {
  if (_Ccv == nullptr || _Factory == nullptr) {
    QelVyrnull();
    return;
  }
  if (previousCurve < 0 || nextCurve < 0) {
    const int curve = nextCurve >= 0 ? nextCurve : previousCurve;
    const int side = nextCurve >= 0 ? 0 : 1;
    if (!_StraightSpine) distance = SpineDistance(CurvePoint(*_Ccv, curve, side));
    const QelMathVector normal = SupportNormal(*_Ccv, curve, side);
    ComputeDirMoyToComparWithForC0Vertex(normal, nullptr, second, direction, tangent);
    return;
  }
  if (!_StraightSpine) distance = SpineDistance(_Ccv->GetEndPoint(previousCurve));
  const QelMathVector n1 = SupportNormal(*_Ccv, previousCurve, 1);
  const QelMathVector n2 = SupportNormal(*_Ccv, nextCurve, 0);
  ComputeDirMoyToComparWithForC0Vertex(n1, &n2, second, direction, tangent);
}

void QelFrFExtractProfileDirection::NeighbourCurves(int j, int& previousCurve,
                                                    int& nextCurve) const {
  const int n = _NbCrv;
  const int c = _Orientation > 0 ? j : n - j;
  previousCurve = c > 0 ? c - 1 : -1;
  nextCurve = c < n ? c : -1;
}

/// The working arrays of the support driver, one entry per vertex.
struct QelFrFExtractProfileDirection::SupportWork {
  explicit SupportWork(int count)
      : d(count), t(count), s(count), distance(count, 0.0), crossed(count, 0) {}
  std::vector<QelMathVector> d;
  std::vector<QelMathVector> t;
  std::vector<QelMathVector> s;
  std::vector<double> distance;
  std::vector<int> crossed;  ///< 1 where a guide gives the direction
};

void QelFrFExtractProfileDirection::ComputationWithSupport() {
  const int n = _NbCrv;
  SupportWork work(n + 1);
  if (_Closed && n > 0) ClosingVertexDirection(work);
  if (_SenseCheck) CheckSupportSense();
  VertexDirections(work);
  if (_NbGuide == n + 1) return;
  if (_NbGuide != 0 && std::find(_KnownNorms, _KnownNorms + n + 1, 1) != _KnownNorms + n + 1)
    TurnFreeDirections(work);
  FreeDirectionNorms(work);
}

void QelFrFExtractProfileDirection::CheckGuideInSupports(const QelMathVector& vn,
                                                         const QelMathVector* before,
                                                         const QelMathVector* after) const {
  const double limit = AngularLimit();
  const double a1 = before ? std::fabs(vn.Dot(*before)) : 0.0;
  const double a2 = after ? std::fabs(vn.Dot(*after)) : 0.0;
  if (a1 > limit || a2 > limit) {
    QelVyrOutput::GetOut() << "Angle 1: " << a1 * QelRadianToDegree << '\n';
    QelVyrOutput::GetOut() << "Angle 2: " << a2 * QelRadianToDegree << '\n';
    QelVyrOutput::GetOut() << "Max Angle: " << limit * QelRadianToDegree << '\n';
    RaiseSupportDirectionError("GeoOpInLoftTangencyIncompatibleWithGuide_ERR_3033");
  }
}

QelMathVector QelFrFExtractProfileDirection::GuideVertexDerivative(int g) const {
  QelMathVector v;
  if (!GuideDerivative(g - 1, v)) RaiseSupportDirectionError("GeoOpIntLoftInvalidError_ERR_3501");
  return v;
}

void QelFrFExtractProfileDirection::ClosingVertexDirection(SupportWork& work) {
  const int n = _NbCrv;
  int g = 0;
  if (_Mesh != nullptr) {
    g = _Mesh->GetGuideIndex(_ProfileIndex, 0, 0);
    if (g == 0) g = _Mesh->GetGuideIndex(_ProfileIndex, n - 1, 1);
  }
  if (g == 0) {
    ComputeDir(work.d[0], work.t[0], work.s[0], n - 1, 0, work.distance[0]);
    work.d[n] = work.d[0];
    work.t[n] = work.t[0];
    work.s[n] = work.s[0];
    work.distance[n] = work.distance[0];
    if (work.s[0].Norm() < Epsilon()) {
      _KnownNorms[0] = _KnownNorms[n] = 1;
      _Directions[0] = new QelMathVector(work.d[0]);
      _Directions[n] = new QelMathVector(work.d[0]);
      _Norms[0] = _Norms[n] = 0.0;
    } else {
      _KnownNorms[0] = _KnownNorms[n] = 0;
    }
    return;
  }
  const QelMathVector v = GuideVertexDerivative(g);
  const QelMathVector vn = v.Normalized();
  const QelMathVector before = SupportNormal(*_Ccv, n - 1, 1);
  const QelMathVector after = SupportNormal(*_Ccv, 0, 0);
  CheckGuideInSupports(vn, &before, &after);
  _Norms[0] = _Norms[n] = v.Norm();
  _Directions[0] = new QelMathVector(vn);
  _Directions[n] = new QelMathVector(vn);
  work.d[0] = work.d[n] = vn;
  _KnownNorms[0] = _KnownNorms[n] = 1;
  work.crossed[0] = work.crossed[n] = 1;
}

void QelFrFExtractProfileDirection::CheckSupportSense() const {
  const QelMathVector u(_U);
  for (int i = 0; i < _NbCrv; ++i) {
    const double a = CurveTangent(*_Ccv, i, 0).Cross(SupportNormal(*_Ccv, i, 0)).Dot(u);
    const double b = CurveTangent(*_Ccv, i, 1).Cross(SupportNormal(*_Ccv, i, 1)).Dot(u);
    if ((a < 0.0 && b > 0.0) || (a > 0.0 && b < 0.0)) {
      RaiseSupportDirectionError("GeoOpInLoftInvalidTangency_ERR_3003");
    }
  }
}

void QelFrFExtractProfileDirection::VertexDirections(SupportWork& work) {
  const int n = _NbCrv;
  const double epsilon = Epsilon();
  for (int j = 0; j <= n; ++j) {
    if (_Closed && (j == 0 || j == n)) continue;
    const int g = GuideAtVertex(j);
    int previousCurve = -1;
    int nextCurve = -1;
    NeighbourCurves(j, previousCurve, nextCurve);
    if (g == 0) {
      ComputeDir(work.d[j], work.t[j], work.s[j], previousCurve, nextCurve, work.distance[j]);
      _KnownNorms[j] = 0;
      if (work.s[j].Norm() < epsilon) {
        _KnownNorms[j] = 1;
        _Directions[j] = new QelMathVector(work.d[j]);
      }
      continue;
    }
    const QelMathVector v = GuideVertexDerivative(g);
    const QelMathVector vn = v.Normalized();
    QelMathVector before;
    QelMathVector after;
    if (previousCurve >= 0) before = SupportNormal(*_Ccv, previousCurve, 1);
    if (nextCurve >= 0) after = SupportNormal(*_Ccv, nextCurve, 0);
    CheckGuideInSupports(vn, previousCurve >= 0 ? &before : nullptr,
                         nextCurve >= 0 ? &after : nullptr);
    _Norms[j] = v.Norm();
    _Directions[j] = new QelMathVector(vn);
    work.d[j] = vn;
    _KnownNorms[j] = 1;
    work.crossed[j] = 1;
  }
}

void QelFrFExtractProfileDirection::TurnFreeDirections(SupportWork& work) {
  const int n = _NbCrv;
  const bool newer = _Level >= QelVyrVersionLevel_Sweep_ExtractProfileDirection;
  std::vector<double> angles(n + 1, 0.0);
  if (newer) {
    ComputeAnglesNewVersion(angles.data());
  } else {
    ComputeAngles(angles.data());
  }
  for (int j = 0; j <= n; ++j) {
    if (work.crossed[j] || _KnownNorms[j]) continue;
    const double s = newer ? std::sin(angles[j]) : angles[j];
    if (work.t[j].Cross(work.d[j]).Dot(work.s[j]) < 0.0) work.s[j] = -work.s[j];
    const double c = std::sqrt(std::max(0.0, 1.0 - s * s));
    work.d[j] = work.d[j] * c + work.d[j].Cross(work.s[j]) * s;
    work.d[j].NormalizeOrZero();
  }
}

void QelFrFExtractProfileDirection::FreeDirectionNorms(SupportWork& work) {
  const double epsilon = Epsilon();
  const QelMathVector u(_U);
  for (int j = 0; j <= _NbCrv; ++j) {
    if (work.crossed[j]) continue;
    const double c = std::fabs(work.d[j].Dot(u));
    if (c < epsilon) RaiseSupportDirectionError("GeoOpInLoftInvalidTangency_ERR_3003");
    _Norms[j] =
        _StraightSpine ? _SpineSpeed / c : (work.distance[j] / _SpineRadius) * _SpineSpeed / c;
    _KnownNorms[j] = 1;
    if (_Directions[j] == nullptr) _Directions[j] = new QelMathVector(work.d[j]);
  }
}

void QelFrFExtractProfileDirection::ComputeAngles(double* angles) {
  ComputeAnglesOfForm(angles, false);
}

void QelFrFExtractProfileDirection::ComputeAnglesNewVersion(double* angles) {
  ComputeAnglesOfForm(angles, true);
}

// The older form measures the direction's sine against the profile's own direction, the newer its
// signed angle against the direction made for angle evaluation; both are then interpolated.
void QelFrFExtractProfileDirection::ComputeAnglesOfForm(double* angles, bool newer) {
  const int n = _NbCrv;
  std::vector<double> values(n + 1, 0.0);
  const double epsilon = Epsilon();
  const double limit = AngularLimit();
  for (int j = 0; j <= n; ++j) {
    if (!_KnownNorms[j] || _Directions[j] == nullptr) continue;
    int previousCurve = -1;
    int nextCurve = -1;
    if (_Closed && (j == 0 || j == n)) {
      previousCurve = n - 1;
      nextCurve = 0;
    } else {
      NeighbourCurves(j, previousCurve, nextCurve);
    }
    QelMathVector d;
    QelMathVector t;
    QelMathVector s;
    double distance = 0.0;
    if (newer) {
      ComputeDirForAngleEvaluation(d, t, s, previousCurve, nextCurve, distance);
    } else {
      ComputeDir(d, t, s, previousCurve, nextCurve, distance);
    }
    const double sn = s.Norm();
    if (sn <= epsilon) continue;
    const QelMathVector g = _Directions[j]->Normalized();
    if (std::fabs(g.Dot(s / sn)) > limit) {
      QelVyrOutput::GetOut() << "Erreur fatale: il serait bon de sortir plus tot" << '\n';
    }
    const double gd = g.Dot(d);
    double value = 0.0;
    if (newer) {
      value = std::acos(std::clamp(gd, -1.0, 1.0));
    } else {
      const double root = 1.0 - gd * gd;
      value = root > 0.0 ? std::sqrt(root) : 0.0;
    }
    if (g.Dot(t) < 0.0) value = -value;
    values[j] = value;
  }
  InterpolateAngles(angles, values.data(), newer);
}

/// The points that the angles are interpolated through: positions along the profile, stretched
/// apart where the value jumps at one place, and the stretch reached at each vertex.
struct QelFrFExtractProfileDirection::AngleKeys {
  std::vector<double> vertexPositions;  // per vertex, before the stretch
  std::vector<double> positions;
  std::vector<double> values;
  std::vector<double> shiftAt;  // per vertex
};

/// The angles at the vertices whose norms are not known, from the values at those that are: the
/// value of the first known vertex before it and of the last after it, a spline through the known
/// ones between. The known vertices get 0; with one guide every vertex gets its value.
void QelFrFExtractProfileDirection::InterpolateAngles(double* angles, const double* values,
                                                      bool newer) {
  if (_Factory == nullptr) {
    QelVyrnull();
    return;
  }
  const int n = _NbCrv;
  int first = -1;
  int last = -1;
  for (int j = 0; j <= n; ++j) {
    if (!_KnownNorms[j]) continue;
    if (first < 0) first = j;
    last = j;
  }
  std::fill(angles, angles + n + 1, 0.0);
  if (first < 0) return;
  if (_NbGuide == 1) {
    std::fill(angles, angles + n + 1, values[first]);
    return;
  }
  AngleKeys keys;
  VertexPositions(newer, keys);
  KeysThrough(values, first, last, keys);
  if (newer && _Closed && _Level >= QelVyrVersionLevel_Loft_ProfileComb_ExtendedSpeedLaw &&
      keys.values.size() > 1) {
    const double mean = 0.5 * (keys.values.front() + keys.values.back());
    keys.values.front() = keys.values.back() = mean;
  }
  if (keys.values.size() < 2) {
    for (int j = 0; j <= n; ++j) angles[j] = _KnownNorms[j] ? 0.0 : keys.values.front();
    return;
  }
  InterpolateThroughKeys(keys, newer, angles);
}

/// The position of each vertex along the profile in its own sense: by length in the newer form,
/// by parameter range in the older one.
void QelFrFExtractProfileDirection::VertexPositions(bool newer, AngleKeys& keys) const {
  const int n = _NbCrv;
  std::vector<double>& position = keys.vertexPositions;
  position.assign(n + 1, 0.0);
  for (int i = 0; i < n; ++i) {
    const int curve = _Orientation > 0 ? i : n - 1 - i;
    double size = 0.0;
    if (newer) {
      size = _Ccv->GetLength(_Ccv->GetCurveExtremityPosition(curve, 0),
                             _Ccv->GetCurveExtremityPosition(curve, 1));
    } else {
      const QelCrvLimits limits = _Ccv->GetCurveLimits(curve);
      size = std::fabs(limits.GetHigh().GetParam() - limits.GetLow().GetParam());
    }
    position[i + 1] = position[i] + std::fabs(size);
  }
}

/// The keys: every known vertex, and every vertex before the first or after the last known one
/// with that one's value. A key within the noise of the one before is kept only where its value
/// jumps by more than the fine ratio, the positions after it moved on by the jump.
void QelFrFExtractProfileDirection::KeysThrough(const double* values, int first, int last,
                                                AngleKeys& keys) const {
  const int n = _NbCrv;
  const std::vector<double>& position = keys.vertexPositions;
  const QelTolerance& tolerance = QelGetDefaultTolerance();
  const double placeThreshold = tolerance.GetNoiseRatio();
  const double jumpThreshold = tolerance.GetFineRatio();
  keys.shiftAt.assign(n + 1, 0.0);
  double shift = 0.0;
  double previousPosition = 0.0;
  double previousValue = 0.0;
  bool any = false;
  for (int j = 0; j <= n; ++j) {
    const bool key = j <= first || j >= last || _KnownNorms[j];
    if (key) {
      const double value = j <= first ? values[first] : (j >= last ? values[last] : values[j]);
      if (!any) {
        keys.positions.push_back(position[j]);
        keys.values.push_back(value);
        any = true;
      } else {
        const double dp = position[j] - previousPosition;
        const double du = value - previousValue;
        if (std::fabs(dp) > placeThreshold) {
          keys.positions.push_back(position[j] + shift);
          keys.values.push_back(value);
        } else if (std::fabs(du) > jumpThreshold) {
          shift += std::fabs(du);
          keys.positions.push_back(position[j] + shift);
          keys.values.push_back(value);
        }
      }
      previousPosition = position[j];
      previousValue = value;
    }
    keys.shiftAt[j] = shift;
  }
}

/// The spline law through the keys, periodic for a closed profile in the newer form, read at the
/// vertices whose norms are not known; the law leaves the factory again.
void QelFrFExtractProfileDirection::InterpolateThroughKeys(const AngleKeys& keys, bool newer,
                                                           double* angles) {
  QelSplineLaw* law = _Factory->CreateSplineLaw(static_cast<int>(keys.values.size()),
                                                keys.positions.data(), keys.values.data());
  if (law == nullptr) {
    QelVyrnull();
    return;
  }
  try {
    QelLawUtilities(_Factory).SetScaleOption(law, 0, 1, 1);
    if (newer && _Closed) law->SetPeriodic(true);
    for (int j = 0; j <= _NbCrv; ++j) {
      angles[j] = _KnownNorms[j] ? 0.0 : law->Eval(keys.vertexPositions[j] + keys.shiftAt[j]);
    }
  } catch (...) {
    _Factory->Remove(law);
    throw;
  }
  _Factory->Remove(law);
}

}  // namespace galvorn
