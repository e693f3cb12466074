/*
 * Computes a section as a quintic through one point per guide, with optional tangent and curvature
 * conditions at its two ends. For a parameter w, EvalControlPoints gets the guide positions from
 * the coupling and the plane normal from the moving frame, evaluates the points, lets
 * ReadEndCondition derive the end data from the supports, and has Interpolate solve for the curve.
 * The result leaves as plain numbers, a point set or a multiform. _GuidePoints is rewritten at
 * each evaluation, whereas _PointParameters persists, so the first successful section influences
 * the following ones.
 */
#include "sweep/input/implicit/interpolation_profile.h"

#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/analysis/quintic_interpolation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"

namespace galvorn {

/// Tangent direction and second derivative imposed at an end of the section.
struct QelFrFInterpolProfileCx2::EndCondition {
  // While this is false the two vectors below are not read.
  bool imposed = false;
  QelMathVector tangent;
  QelMathVector second;  // k N
};

QelFrFInterpolProfileCx2::QelFrFInterpolProfileCx2(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelFrFSetOfGuides* guides,
    QelFrFMovingFrame* frame, QelFrFCoupling* coupling, int /*option*/,
    QelFrFShapeConstraint** constraints, int constraintCount)
    : QelFrFImplicitProfileCx2(factory, configuration, guides, frame, coupling, constraints,
                               constraintCount),
      _GuideCount(coupling ? coupling->GetNbGuides() : 0) {
  // Each of the n - 1 quintic spans has 6 poles, and C2 joints save 3 at each of the n - 2 inner
  // points, which leaves 3 n. Three guides give 12 - 3 = 9 poles.
  _ControlPointCount = 3 * _GuideCount;
  _GuidePoints.resize(_GuideCount);
  _ProfileType = QelFrFImplicitProfile_Interpolation;
  _Case = 1;
}

// The result tells whether the constraint exists, not whether it imposes something;
// condition.imposed tells that. The single-guide case relies on the difference to decide if it
// should try the second constraint.
bool QelFrFInterpolProfileCx2::ReadEndCondition(int constraintIndex, const QelFrFCCvParam& position,
                                                const QelMathVector& frameDirection, bool startSide,
                                                EndCondition& condition) const {
  if (!_Constraints || _ConstraintCount <= constraintIndex || !_Constraints[constraintIndex])
    return false;
  QelFrFRefElement* element = GetRefElement(_Constraints[constraintIndex]);
  if (!element) return true;  // a constraint without reference element imposes nothing
  QelMathDirection normal;
  element->EvalNormal(position, normal);
  // The section leaves the first guide along V x N and reaches the last one along N x V.
  QelMathVector tangent =
      startSide ? frameDirection.Cross(normal) : QelMathVector(normal).Cross(frameDirection);
  // The cross product vanishes when the support normal is parallel to the frame direction or when
  // that direction is zero. The X axis then stands in, so that the curvature is still asked for
  // along a unit vector.
  if (tangent.NormalizeOrZero() == 0.0) tangent = QelMathVector(1, 0, 0);
  double curvature = 0.0;
  element->EvalNormalCurvature(position, QelMathDirection::FromRaw(tangent), curvature);
  condition.imposed = true;
  condition.tangent = tangent;
  // For a curve run through at unit speed the second derivative is the curvature times the normal:
  // a radius of 50 gives a vector of length 0.02.
  condition.second = curvature * normal;
  return true;
}

std::unique_ptr<QelFrFNurbsMultiForm> QelFrFInterpolProfileCx2::Interpolate(
    const EndCondition& start, const EndCondition& end) {
  QelMathSetOfPointsND points(3, _GuideCount);
  QelMathSetOfPointsND firsts(3, _GuideCount);
  QelMathSetOfPointsND seconds(3, _GuideCount);
  std::vector<int> codes(_GuideCount, QelImposeValue);
  const QelMathPoint zero(0, 0, 0);
  for (int i = 0; i < _GuideCount; ++i) {
    // Each point gets a zero row in both derivative sets, which keeps the indices aligned. The
    // code QelImposeValue leaves those rows without effect until impose overwrites them.
    points.AddPoint(_GuidePoints[i]);
    firsts.AddPoint(zero);
    seconds.AddPoint(zero);
  }
  const auto impose = [&](int i, const EndCondition& condition) {
    if (!condition.imposed) return;
    const double tangent[3] = {condition.tangent.GetX(), condition.tangent.GetY(),
                               condition.tangent.GetZ()};
    const double second[3] = {condition.second.GetX(), condition.second.GetY(),
                              condition.second.GetZ()};
    firsts.SetPoint(tangent, i);
    seconds.SetPoint(second, i);
    codes[i] = QelImposeBothDerivatives;
  };
  impose(0, start);
  // With one guide both calls address index 0, but they cannot conflict: the end condition is read
  // only when the first constraint is absent, and start is then not imposed.
  impose(_GuideCount - 1, end);

  // Without parameters yet, a null pointer leaves their choice to the interpolation; afterwards
  // the stored ones are passed.
  std::unique_ptr<QelQuinticInterpolation> interpolation(QelPrivCreateCrvQuinticInterpolation(
      _Factory, GetSoftwareConfiguration(), &points,
      _PointParameters.empty() ? nullptr : _PointParameters.data(), &firsts, &seconds, codes.data(),
      QelSkillValue(1)));
  if (!interpolation) {
    QelVyrnull();
    return nullptr;
  }
  try {
    interpolation->Run();
    return std::unique_ptr<QelFrFNurbsMultiForm>(interpolation->GetMultiForm());
  } catch (const QelError&) {
    return nullptr;  // no section here; the caller answers false
  }
}

bool QelFrFInterpolProfileCx2::EvalControlPoints(double w, const QelMathTransformation*,
                                                 int request, void* out) {
  // Comes before the argument checks, so a refused request also clears the error and the degraded
  // flag of the previous evaluation.
  ResetEvaluationStatus();
  if (request < QelFrFImplicitRequest_Poles || request > QelFrFImplicitRequest_MultiForm)
    return false;
  if (!_Coupling || !_Frame || !out) {
    QelVyrnull();
    return false;
  }
  if (_GuideCount < 1) return false;
  std::vector<QelFrFCCvParam> positions(_GuideCount);
  _Coupling->GetCcvParamsOnAllGuides(w, positions.data());
  QelMathVector direction(0, 0, 0);  // the frame plane's normal V
  const bool hasDirection = _Frame->GetPointAndNormalDerivatives(w, nullptr, &direction, nullptr,
                                                                 nullptr, nullptr, nullptr);

  EndCondition start, end;
  for (int i = 0; i < _GuideCount; ++i) {
    QelFrFCompositeCurve* guide = _Coupling->GetGuide(i);
    if (!guide) {
      QelVyrnull();
      return false;
    }
    guide->EvalPoint(positions[i], _GuidePoints[i]);
    if (i == 0) {
      // With one guide, its conditions come from the first constraint when set, else the second.
      if (!ReadEndCondition(0, positions[i], direction, true, start) && _GuideCount == 1)
        ReadEndCondition(1, positions[i], direction, false, end);
    } else if (i == _GuideCount - 1) {
      ReadEndCondition(1, positions[i], direction, false, end);
    }
  }
  // Without the frame plane's normal an imposed tangent has no direction: no section.
  if ((start.imposed || end.imposed) && !hasDirection) return false;

  std::unique_ptr<QelFrFNurbsMultiForm> result = Interpolate(start, end);
  if (!result) return false;
  if (_PointParameters.empty()) {
    const QelKnotVector* knots = result->GetKnotVector();
    // Only a section of the expected size may fix the parameters: for 3 guides, 9 poles and 3
    // distinct knots. Otherwise the list stays empty and the next evaluation chooses again.
    if (result->GetNumberOfCPs() != _ControlPointCount || !knots ||
        knots->GetNumberOfKnots() != _GuideCount)
      return false;
    _PointParameters.assign(knots->GetKnots(), knots->GetKnots() + _GuideCount);
  }
  const QelMathPoint* poles = result->GetControlPoints();
  switch (request) {
    case QelFrFImplicitRequest_Poles: {
      auto* values = static_cast<double*>(out);
      for (int i = 0; i < _ControlPointCount; ++i) {
        // Coordinates are packed point by point, so the caller's array needs room for 3 times the
        // pole count, 27 doubles for 3 guides.
        values[3 * i] = poles[i].GetX();
        values[3 * i + 1] = poles[i].GetY();
        values[3 * i + 2] = poles[i].GetZ();
      }
      break;
    }
    case QelFrFImplicitRequest_PointSet: {
      auto* set = static_cast<QelMathSetOfPoints*>(out);
      // The set only grows. A larger one keeps its size, and its elements past the pole count are
      // left as they were.
      if (set->GetNumberOfElements() < _ControlPointCount)
        set->SetNumberOfElements(_ControlPointCount);
      for (int i = 0; i < _ControlPointCount; ++i) set->SetPoint(poles[i], i);
      break;
    }
    default:
      *static_cast<QelFrFNurbsMultiForm**>(out) = result.release();
  }
  return true;
}

}  // namespace galvorn
