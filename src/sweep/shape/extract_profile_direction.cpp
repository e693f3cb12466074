/*
 * Computes, for each vertex of a profile's composite curve, a direction and a norm for the sweep
 * at that vertex. SetData stores the inputs and allocates the result arrays, Run reads the spine
 * at the profile's parameter and then fills them, and GetData hands them to the caller, who can
 * release them with Clean. With a plane vector, a vertex follows that vector or the guide that
 * crosses it; without one, every curve of the profile must lie on a support.
 */
#include "galvorn/sweep/shape/extract_profile_direction.h"

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/sweep_mesh.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/profile.h"

namespace galvorn {

namespace {

[[noreturn]] void RaiseProfileDirectionError(const char* message) {
  throw QelGeoOpInError(message, "QelGeometricOperators");
}

}  // namespace

QelFrFExtractProfileDirection::QelFrFExtractProfileDirection(QelGeoFactory* factory)
    : _Factory(factory) {}

// The copy takes neither the inputs nor the result arrays, so two objects do not come to own the
// same arrays. It needs its own SetData before Run.
QelFrFExtractProfileDirection::QelFrFExtractProfileDirection(
    const QelFrFExtractProfileDirection& model)
    : QelVyrVirtual(model), _Factory(model._Factory), _SenseCheck(model._SenseCheck) {}

QelFrFExtractProfileDirection::~QelFrFExtractProfileDirection() {
  _Directions = nullptr;
  _Norms = nullptr;
  _KnownNorms = nullptr;
  _Ccv = nullptr;
}

void QelFrFExtractProfileDirection::SetVyrLevel(int level) {
  _Level = level;
  if (level >= QelVyrVersionLevel_Sweep_ExtractProfileDirectionVerifSens) _SenseCheck = 1;
}

void QelFrFExtractProfileDirection::SetData(int k, QelMathVector* planeVector,
                                            QelFrFSetOfBaseCurves* bases, QelFrFSweepMesh* mesh,
                                            QelFrFMovingFrame* frame, QelFrFCoupling* coupling,
                                            QelMathPoint* startPoint, QelMathPoint* endPoint) {
  if (bases == nullptr) {
    QelVyrnull();
    return;
  }
  _ProfileIndex = k;
  _PlaneVector = planeVector;
  _Bases = bases;
  _Mesh = mesh;
  _Frame = frame;
  _Coupling = coupling;
  _StartPoint = startPoint;
  _EndPoint = endPoint;
  QelFrFProfile* profile = bases->GetProfile(k);
  if (profile == nullptr) {
    QelVyrnull();
    return;
  }
  _Ccv = profile->GetCompositeCurve();
  if (_Ccv == nullptr) {
    QelVyrnull();
    return;
  }
  // The coupling keeps no cache between its calls here: it has none to switch off.
  _NbGuide = coupling ? coupling->GetNbGuides() : 0;
  // Any orientation that is not negative, 0 included, counts as forward, so VertexOnCurve has only
  // two cases to handle.
  _Orientation = bases->GetOrientation(k) < 0 ? -1 : 1;
  _Closed = bases->IsClosed();
  _FrameParameter = profile->GetAttachedValue();
  _NbCrv = _Ccv->GetNumberOfCurves();
  CleanMemory();
  // A chain of n curves has n + 1 vertices, so 3 curves need 4 entries. The entries start at zero
  // because CleanMemory deletes every direction, including those a stopped run did not reach.
  const int count = _NbCrv + 1;
  _Directions = new QelMathVector*[count]();
  _Norms = new double[count]();
  _KnownNorms = new int[count]();
}

void QelFrFExtractProfileDirection::Run() {
  const QelRunLevel runLevel(_Level);
  try {
    if (_PlaneVector == nullptr) {
      QelError* error = nullptr;
      ControlCcvLyingOn(error);
      if (error != nullptr) {
        const std::unique_ptr<QelError> held(error);
        held->Throw();
      }
    }
    // The spine data must be ready first: the directions are computed from _U, _SpineSpeed and
    // _StraightSpine.
    SpineInfo();
    ComputeDirections();
  } catch (...) {
    // The arrays may already be freed when an error arrives here. CleanMemory leaves null pointers
    // behind, so a second call has no effect.
    CleanMemory();
    throw;
  }
}

void QelFrFExtractProfileDirection::ComputeDirections() {
  if (_PlaneVector != nullptr) {
    ComputationWithPlane();
  } else {
    ComputationWithSupport();
  }
}

// Ownership passes to the caller. The members are set to null so that a later CleanMemory cannot
// free arrays the caller still uses.
void QelFrFExtractProfileDirection::GetData(QelMathVector**& directions, double*& norms,
                                            int*& knownNorms) {
  directions = _Directions;
  norms = _Norms;
  knownNorms = _KnownNorms;
  _Directions = nullptr;
  _Norms = nullptr;
  _KnownNorms = nullptr;
}

// Returns 0 for a straight spine and 1 for a curved one. Use the line and the radius only after a
// 1, since SpineInfo does not compute them for a straight spine.
int QelFrFExtractProfileDirection::GetSpineData(QelMathLine& line, QelMathVector& tangent,
                                                double& speed, double& radius) const {
  line = _SpineLine;
  tangent = QelMathVector(_U);
  speed = _SpineSpeed;
  radius = _SpineRadius;
  return _StraightSpine ? 0 : 1;
}

// Frees arrays obtained from GetData, along with any still held here. The loop counts with the
// current _NbCrv, so the arrays must belong to the profile this object was last set up with.
void QelFrFExtractProfileDirection::Clean(QelMathVector**& directions, double*& norms,
                                          int*& knownNorms) {
  CleanMemory();
  if (directions != nullptr) {
    for (int j = 0; j <= _NbCrv; ++j) delete directions[j];
    delete[] directions;
  }
  delete[] norms;
  delete[] knownNorms;
  directions = nullptr;
  norms = nullptr;
  knownNorms = nullptr;
}

void QelFrFExtractProfileDirection::CleanMemory() {
  if (_Directions != nullptr) {
    for (int j = 0; j <= _NbCrv; ++j) delete _Directions[j];
    delete[] _Directions;
  }
  delete[] _Norms;
  delete[] _KnownNorms;
  _Directions = nullptr;
  _Norms = nullptr;
  _KnownNorms = nullptr;
}

// Stops at the first curve that has no curve on a surface. The error is allocated here and belongs
// to the caller.
void QelFrFExtractProfileDirection::ControlCcvLyingOn(QelError*& error) {
  for (int i = 0; i < _NbCrv && error == nullptr; ++i) {
    if (_Ccv->GetPCurveWithLimits(i) == nullptr) {
      error = new QelGeoOpInError("GeoOpIntLoftInvalidError_ERR_3501", "QelGeometricOperators");
    }
  }
}

void QelFrFExtractProfileDirection::SpineInfo() {
  if (_Frame == nullptr) {
    QelVyrnull();
    return;
  }
  QelMathPoint p;
  QelMathVector t;
  QelMathVector s;
  QelMathVector normal;  // not read, but frames must be asked for it
  if (!_Frame->GetPointAndNormalDerivatives(_FrameParameter, &p, &normal, &t, nullptr, &s,
                                            nullptr)) {
    RaiseProfileDirectionError("GeoOpIntLoftInvalidError_ERR_3501");
  }
  _SpineSpeed = t.Norm();
  const QelMathVector u = t.Normalized();
  u.GetCoord(_U);
  _StraightSpine = 0;
  // Values A and B of the model tolerance are the same noise ratio here.
  const double threshold = QelGetDefaultTolerance().GetNoiseRatio();
  // The norm of the second derivative, not yet a curvature. At or below the noise ratio the spine
  // counts as straight, which also avoids a division by almost zero below.
  const double curvature = s.Norm();
  if (curvature <= threshold) {
    _StraightSpine = 1;
    return;
  }
  // The frame gives no parameter scale of its own: the speed serves at every level.
  const double v = _SpineSpeed;
  // Radius as squared speed over the norm of the second derivative: a speed of 2 and a norm of 0.5
  // give 4 / 0.5 = 8.
  _SpineRadius = v * v / curvature;
  const QelMathVector toCentre = s / curvature;
  // The line starts at the centre of curvature and points away from the spine point, so parameters
  // along it are measured from the centre.
  _SpineLine = QelMathLine(p + toCentre * _SpineRadius, toCentre);
}

// Gives the curve and the end (0 for start, 1 for end) where vertex j lies, counted in the
// profile's orientation. With 3 curves run backwards, vertex 1 is the end of curve 1 and vertex 3
// is the start of curve 0. The last vertex has no curve of its own and takes the far end of its
// neighbour.
void QelFrFExtractProfileDirection::VertexOnCurve(int j, int& curve, int& end) const {
  const int n = _NbCrv;
  if (_Orientation > 0) {
    curve = j < n ? j : n - 1;
    end = j < n ? 0 : 1;
  } else {
    curve = j < n ? n - 1 - j : 0;
    end = j < n ? 1 : 0;
  }
}

// Guides are numbered from 1 here and 0 means that none crosses the vertex, so callers subtract 1
// before asking the coupling.
int QelFrFExtractProfileDirection::GuideAtVertex(int j) const {
  if (_Mesh == nullptr) return 0;
  int curve = 0;
  int end = 0;
  VertexOnCurve(j, curve, end);
  return _Mesh->GetGuideIndex(_ProfileIndex, curve, end);
}

bool QelFrFExtractProfileDirection::GuideDerivative(int guide, QelMathVector& derivative) const {
  if (_Coupling == nullptr) return false;
  QelFrFCCvParam position;
  double first[3] = {0.0, 0.0, 0.0};
  if (!_Coupling->EvalGuideWithDerivatives(_FrameParameter, guide, position, first, nullptr)) {
    return false;
  }
  derivative = QelMathVector(first);
  return true;
}

double QelFrFExtractProfileDirection::SpineDistance(const QelMathPoint& point) const {
  return std::fabs(_SpineLine.GetParameter(point));
}

double QelFrFExtractProfileDirection::AngularLimit() const {
  if (_Factory == nullptr) {
    QelVyrnull();
    return QelGetDefaultTolerance().GetAngleResolution();
  }
  return _Factory->GetResolution(1);
}

void QelFrFExtractProfileDirection::ComputationWithPlane() {
  const double epsilon = QelGetDefaultTolerance().GetNoiseRatio();
  const QelMathVector u(_U);
  QelMathVector w = *_PlaneVector;
  // The plane vector may be given in either sense; it is turned to go forward along the spine.
  if (w.Dot(u) < 0.0) w = -w;
  w.NormalizeOrZero();
  const double wu = std::fabs(w.Dot(u));
  if (wu < epsilon) {
    CleanMemory();
    RaiseProfileDirectionError("GeoOpInLoftInvalidTangency_ERR_3003");
  }
  // Length that makes the component along the spine tangent equal to the spine speed. With the
  // vector 60 degrees off the tangent, wu is 0.5 and a speed of 2 gives 4. The test above keeps wu
  // away from zero.
  const double rho = _SpineSpeed / wu;
  const double limit = AngularLimit();
  const int n = _NbCrv;
  std::vector<int> crossed(n + 1, 0);
  for (int j = 0; j <= n; ++j) {
    const int g = GuideAtVertex(j);
    if (g == 0) {
      _Directions[j] = new QelMathVector(w);
      if (_StraightSpine) {
        _Norms[j] = rho;
      } else {
        int curve = 0;
        int end = 0;
        VertexOnCurve(j, curve, end);
        const QelMathPoint point = end == 0 ? _Ccv->GetStartPoint(curve) : _Ccv->GetEndPoint(curve);
        // On a curved spine the norm grows in proportion to the distance from the centre: a point
        // at twice the radius gets twice rho.
        _Norms[j] = rho * SpineDistance(point) / _SpineRadius;
      }
      continue;
    }
    QelMathVector v;
    if (!GuideDerivative(g - 1, v)) {
      CleanMemory();
      RaiseProfileDirectionError("GeoOpIntLoftInvalidError_ERR_3501");
    }
    // A guide that runs against the sweep is turned round first, so only its inclination counts
    // against the limit, not its sense.
    if (v.Dot(w) < 0.0) v = -v;
    const double angle = v.GetAngleTo(w);
    if (angle > limit) {
      QelVyrOutput::GetOut() << "Angle 1: " << angle * QelRadianToDegree
                             << " MaxAngle =" << limit * QelRadianToDegree << '\n';
      CleanMemory();
      RaiseProfileDirectionError("GeoOpInLoftTangencyIncompatibleWithGuide_ERR_3033");
    }
    _Norms[j] = v.Norm();
    _Directions[j] = new QelMathVector(v.Normalized());
    crossed[j] = 1;
  }
  // The first and last vertices of a closed profile are the same point and must agree. Without
  // guides, their norms are averaged, 2 and 4 giving 3, and both directions are already the plane
  // vector. Otherwise a vertex crossed by a guide imposes its values on the other, vertex 0 first.
  if (_Closed && n > 0) {
    if (!crossed[0] && !crossed[n]) {
      const double mean = 0.5 * (_Norms[0] + _Norms[n]);
      _Norms[0] = _Norms[n] = mean;
    } else if (!crossed[0]) {
      _Norms[0] = _Norms[n];
      *_Directions[0] = *_Directions[n];
    } else {
      _Norms[n] = _Norms[0];
      *_Directions[n] = *_Directions[0];
    }
  }
  for (int j = 0; j <= n; ++j) _KnownNorms[j] = 1;
}

}  // namespace galvorn
