/*
 * Places the sample points on a parameter axis and estimates a tangent, a normal and a curvature
 * at each. A cubic interpolated through the points is mapped onto the range of _Parameters, and
 * its first two derivatives at each parameter supply the estimates. The parameters must therefore
 * be filled before InitDerivatives runs. ComputeDefaultDerivatives later turns the stored unit
 * vectors, norms and curvatures back into derivative vectors. Point indices passed in start at 1,
 * while the arrays start at 0.
 */
#include <cmath>
#include <memory>

#include "galvorn/curve/conversion/point_interpolation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/spline/eval_command.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "interval.h"

namespace galvorn {

// Parameters start at 0 and accumulate. With chord lengths, the points (0,0), (3,4), (3,10) get 0,
// 5, 11; uniform steps at scale 1 give 0, 1, 2.
void QelFrFSmoothingOperCx2::ComputeDefaultParameters() {
  const int n = _NbPoints;
  _Parameters.assign(n, 0.0);
  if (_ParamType == QelFrFParamUniform) {
    const double step = _XScaleLevel && _ToleranceObject ? _ToleranceObject->GetScale() : 1.0;
    for (int i = 1; i < n; ++i) _Parameters[i] = _Parameters[i - 1] + step;
  } else if (_ParamType == QelFrFParamChord) {
    for (int i = 1; i < n; ++i) {
      // Two equal neighbours get the same parameter, so the sequence never decreases but need not
      // strictly increase.
      _Parameters[i] = _Parameters[i - 1] + (_Points[i] - _Points[i - 1]).Norm();
    }
  } else {
    QelVyrOutput::GetOut() << " Throw -------> ComputeDefaultParameters " << '\n';
    QelVyrnull();
  }
}

/// The cubic that interpolates points on the knots given, or null after a platform error.
std::unique_ptr<QelFrFNurbsMultiForm> InterpolatePoints(QelGeoFactory* factory,
                                                        QelSoftwareConfiguration* configuration,
                                                        const QelMathSetOfPointsND& points,
                                                        const QelKnotVector* knots) {
  QelSoftwareConfiguration* used =
      GetVyrLevel(configuration, "") >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV13
          ? configuration
          : nullptr;
  QelInterpolPtToNurbsCrv* interpolation =
      QelCreateInterpolPtToNurbsCrv(factory, used, &points, 0, 1, 2, QelSkillAdvanced);
  if (!interpolation) QelFatalError("AssertionFailed:NULL != MyInterpol");
  std::unique_ptr<QelFrFNurbsMultiForm> result;
  // A platform error becomes a null result, and catching it here lets Remove run on both paths.
  try {
    if (knots) interpolation->SetKnotVector(*knots);
    interpolation->Run();
    result.reset(interpolation->GetNurbsMultiForm());
  } catch (const QelError&) {
    result.reset();
  }
  Remove(interpolation);
  return result;
}

void QelFrFSmoothingOperCx2::InitDerivatives() {
  if (!_ToleranceObject) return QelVyrnull();
  _InterpolMultiForm.reset();
  // The curve lives in the factory, so it is removed there. The pointer is cleared at once because
  // several returns below leave without making a new curve.
  if (_InterpolCurve && _Factory) _Factory->Remove(_InterpolCurve, 0);
  _InterpolCurve = nullptr;
  // Only the estimates are rebuilt: the caller's vectors stay, with their norms and curvatures.
  for (int i = 0; i < _NbPoints; ++i) {
    if (!_CallerTangent[i]) _Tangents[i].reset();
    if (!_CallerCurvature[i]) _CurvatureVectors[i].reset();
  }

  const int n = _NbPoints;
  QelMathSetOfPointsND points(3, n);
  std::vector<double> knots(n, 0.0);
  std::vector<int> multiplicities(n, 1);
  for (int i = 0; i < n; ++i) {
    points.AddPoint(_Points[i]);
    // Knots are chord lengths whatever _ParamType says; the range is adapted to _Parameters after
    // the interpolation.
    if (i > 0) knots[i] = knots[i - 1] + (_Points[i] - _Points[i - 1]).Norm();
  }
  // End knots of multiplicity degree + 1 = 4 clamp the cubic to its end points. Five points give
  // 4, 1, 1, 1, 4, that is 11 knots and 7 control points: two more than the points, which leaves
  // room for end conditions.
  multiplicities.front() = multiplicities.back() = 4;
  std::unique_ptr<QelError> error;
  const QelKnotVector vector(_ToleranceObject, error, 3, 0, n, knots.data(), multiplicities.data());
  if (error) {
    QelVyrOutput::GetOut() << " Error In QelKnotVector " << '\n';
    return;  // raised inside the interpolation's context and dropped there
  }
  _InterpolMultiForm = InterpolatePoints(_Factory, _Configuration, points, &vector);
  if (!_InterpolMultiForm) return;
  // The estimates are evaluated at _Parameters[i], which may be uniform or imposed, so the curve's
  // range has to start and end where those do.
  _InterpolMultiForm->ChangeParametricSpace(_Parameters.front(), _Parameters.back());
  if (!_Factory) return;
  _InterpolCurve = _InterpolMultiForm->ConvertToNurbsCurve(_Factory);
  if (!_InterpolCurve) return;

  // Below this length a derivative or a normal counts as zero and a neighbour's is used instead.
  const double threshold = _XScaleLevel ? 1e-9 : 1000 * _ToleranceObject->GetZeroLength();
  const auto derivatives = [&](double t, QelMathVector& d1, QelMathVector& d2) {
    QelMathPoint point;
    _InterpolMultiForm->EvalAtParameter(t, QelEvalUpToOrder(2), &point, &d1, &d2);
  };
  for (int i = 0; i < n; ++i) {
    QelMathVector d1, d2, normal;
    double curvature = 0;
    derivatives(_Parameters[i], d1, d2);
    ComputeNormaleAndCurvature(d1, d2, curvature, normal);
    QelMathVector tangent = d1;
    // A vanishing first derivative has no direction, so the previous point's tangent is carried
    // forward. If that point has none either, this one is skipped and its entries stay as they
    // are; ComputeDefaultDerivatives fills empty ones on demand.
    if (i > 0 && d1.Norm() < threshold) {
      if (!_Tangents[i - 1]) continue;
      tangent = *_Tangents[i - 1];
    }
    if (i > 0 && normal.Norm() < threshold) {
      if (!_CurvatureVectors[i - 1]) continue;
      normal = *_CurvatureVectors[i - 1];
      curvature = _Curvatures[i - 1];
    }
    // The first point has no predecessor, so it borrows from the second. The curvature is replaced
    // along with the normal, which keeps the two consistent.
    if (i == 0 && n > 1) {
      QelMathVector e1, e2;
      derivatives(_Parameters[1], e1, e2);
      if (d1.Norm() < threshold) tangent = e1;
      if (normal.Norm() < threshold) ComputeNormaleAndCurvature(e1, e2, curvature, normal);
    }
    tangent.NormalizeOrZero();
    normal.NormalizeOrZero();
    if (!_CallerTangent[i]) {
      _Tangents[i] = std::make_unique<QelMathVector>(tangent);
      _TangentNorms[i] = 1.0;
    }
    if (!_CallerCurvature[i]) {
      _CurvatureVectors[i] = std::make_unique<QelMathVector>(normal);
      _Curvatures[i] = curvature;
    }
  }
}

// The normal is the unit binormal crossed with the unit tangent, and the curvature is |first x
// second| / |first|^3. For first = (2,0,0) and second = (0,4,0) the cross product is (0,0,8), so
// the normal is (0,1,0) and the curvature 8 / 8 = 1.
void QelFrFSmoothingOperCx2::ComputeNormaleAndCurvature(const QelMathVector& first,
                                                        const QelMathVector& second,
                                                        double& curvature,
                                                        QelMathVector& normal) const {
  // Cleared first, so that each early return reports a straight spot: zero normal, zero curvature.
  normal = QelMathVector();
  curvature = 0;
  if (!_ToleranceObject) return QelVyrnull();
  const double s = _ToleranceObject->GetScale();
  const double zero = 1000 * _ToleranceObject->GetZeroLength();
  const double speedFloor = _XScaleLevel ? 1e-9 : zero;
  const double crossFloor = _XScaleLevel ? 1e-9 / s : zero;
  const QelMathVector binormal = first.Cross(second);
  const double speed = first.Norm();
  if (binormal.Norm() <= crossFloor || speed <= speedFloor) return;
  normal = (binormal / binormal.Norm()).Cross(first / speed);
  normal.NormalizeOrZero();
  // A slower curve keeps its normal but reports curvature 0, since the cube of so small a speed
  // would blow the quotient up.
  if (speed >= 0.001) curvature = binormal.Norm() / (speed * speed * speed);
}

void QelFrFSmoothingOperCx2::ComputeDefaultDerivatives(int index, double parameter,
                                                       QelMathVector& first,
                                                       QelMathVector& second) {
  // Without an interpolation both outputs keep what the caller put in them.
  if (!_InterpolMultiForm) return;
  QelMathPoint point;
  QelMathVector c1, c2;
  _InterpolMultiForm->EvalAtParameter(parameter, QelEvalUpToOrder(2), &point, &c1, &c2);
  const double speed = c1.Norm();
  QelMathVector unit = c1;
  unit.NormalizeOrZero();
  double curvature0 = 0;
  QelMathVector normal0;
  ComputeNormaleAndCurvature(c1, c2, curvature0, normal0);
  const int i = index - 1;
  if (!_Tangents[i]) {
    _Tangents[i] = std::make_unique<QelMathVector>(unit);
    _TangentNorms[i] = 1.0;
  }
  if (!_CurvatureVectors[i]) {
    _CurvatureVectors[i] = std::make_unique<QelMathVector>(normal0);
    _Curvatures[i] = curvature0;
  }
  // The stored norm multiplies the curve's own speed, except in reverse mode at the internal
  // constraints level, where it stands alone. With norm 1, speed 3 and curvature 0.5, first has
  // length 3 and second 9 * 0.5 = 4.5, directed along the normal with no tangential part.
  double factor = _TangentNorms[i];
  if (!(_ReverseMode && _ImposingInternalConstraintsLevel)) factor *= speed;
  first = factor * *_Tangents[i];
  second = factor * factor * _Curvatures[i] * *_CurvatureVectors[i];
}

}  // namespace galvorn
