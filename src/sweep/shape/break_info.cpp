/*
 * Gathers the constraint data for one place on a guide curve and evaluates from it the point, the
 * tangent plane and the curvature that a swept surface has to meet there. The setters store the
 * guide, the plane and the smoothing results; the evaluators then pick a source by what is set, a
 * comb or its smoothing before the plain plane or support surface. The curvature evaluation builds
 * on the tangency one and leaves its result for GetUsedCurvature. The transversal plane, the
 * smoothing curves and the mapping belong to the object once set, while the guide and the multi
 * comb are not released by it.
 */
#include "galvorn/sweep/shape/break_info.h"
#include "galvorn/platform/math/checks.h"

#include <cmath>
#include <memory>

#include "galvorn/comb/comb.h"
#include "galvorn/comb/normal_multi_comb.h"
#include "galvorn/comb/smoothed_comb.h"
#include "galvorn/core/numerics/curvature.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

QelBreakInfo::QelBreakInfo(int level) : _Level(level) {}

// Members are given back in three ways: plain objects are deleted, curves and the mapping go
// through Remove, and the law only loses the use count taken in SetSmoothedCurvature.
QelBreakInfo::~QelBreakInfo() {
  delete _TransversalTangent;
  delete _SmoothedComb;
  if (_Mapping) Remove(_Mapping);
  delete _CurvatureScale;
  ReleaseSmoothingCurves();
  if (_SmoothedCurvatureCurve) Remove(_SmoothedCurvatureCurve);
  if (_SmoothingLaw) QelVyrSpecialAccess::DecUseCount(_SmoothingLaw);
}

// The plane is ours from the call on: one that is no number is deleted and refused, and the former
// plane is kept.
void QelBreakInfo::SetTangentOnGuidePoint(QelMathPlane* plane) {
  // Setting the plane already held must do nothing, since the delete below would leave the member
  // pointing at freed memory. Null is accepted and clears the plane.
  if (plane == _TransversalTangent) return;
  if (plane != nullptr) {
    // The holder deletes the plane if the check throws; release() then ends its ownership so that
    // the member can take over.
    std::unique_ptr<QelMathPlane> given(plane);
    QelRequireFinite(*given, "plane", QelInputErrorClass::kOperator);
    given.release();
  }
  delete _TransversalTangent;
  _TransversalTangent = plane;
}

void QelBreakInfo::SetInfoAboutGuide(QelCurve* guide, QelCrvParam& param) {
  // Checked before anything is stored, so a refused parameter leaves the former guide and
  // parameter together.
  QelRequireFinite(param.GetParam(), "GuideParam", QelInputErrorClass::kOperator);
  _GuideCurve = guide;
  _GuideParam = param;
}

// The smoothed curvature reads the piece and the parameter. The comb tangency reads the curve
// index, with this parameter in smoothing mode 1 but with the guide parameter in mode 2.
void QelBreakInfo::SetInfoForSmooth(int piece, double param, int curveIndex) {
  QelRequireFinite(param, "SmoothingParam", QelInputErrorClass::kOperator);
  _SmoothingPiece = piece;
  _SmoothingParam = param;
  _SmoothingCurveIndex = curveIndex;
}

// Both pointers are cleared after the removal, so a later call, for instance from the destructor,
// finds nothing left to remove.
void QelBreakInfo::ReleaseSmoothingCurves() {
  if (_FirstSmoothingCurve) Remove(_FirstSmoothingCurve);
  if (_SecondSmoothingCurve) Remove(_SecondSmoothingCurve);
  _FirstSmoothingCurve = _SecondSmoothingCurve = nullptr;
}

void QelBreakInfo::SetSmoothInfo(QelFrFCompositeCurve* curve, QelFrFCompositeCurveMapping* mapping,
                                 const QelRawCollint& indices, const QelRawColldouble& params) {
  if (_CombSmoothed) ReleaseSmoothingCurves();
  _FirstSmoothingCurve = curve;
  delete _SmoothedComb;
  // Cleared at once because the construction below may throw, and the destructor would then delete
  // the old comb a second time.
  _SmoothedComb = nullptr;
  // The mapping already held may be passed again: it is kept, since the new comb is built on it.
  if (_Mapping && _Mapping != mapping) Remove(_Mapping);
  _Mapping = mapping;
  _SmoothedComb =
      new QelFrFSmoothedComb(curve, mapping, indices, params, QelMathAttrScaleOption(0, 0));
  _CombSmoothed = 1;
  _SmoothMode = 2;
}

// Selects smoothing mode 1, where the normal is the difference of two curves at one position. That
// mode reads neither a smoothed comb nor a mapping, so both are dropped.
void QelBreakInfo::SetSmoothInfo(QelFrFCompositeCurve* const curves[2]) {
  if (_CombSmoothed) ReleaseSmoothingCurves();
  _FirstSmoothingCurve = curves[0];
  _SecondSmoothingCurve = curves[1];
  delete _SmoothedComb;
  _SmoothedComb = nullptr;
  if (_Mapping) Remove(_Mapping);
  _Mapping = nullptr;
  _SmoothMode = 1;
  _CombSmoothed = 1;
}

// Takes over the curve but only shares the law, through its use count. The three data values are
// checked before a member changes, so a refused one leaves the former curve, scale and law in use.
void QelBreakInfo::SetSmoothedCurvature(QelFrFCompositeCurve* curve, double data[3], QelLaw* law) {
  if (!curve) {
    QelVyrnull();
    return;
  }
  for (int i = 0; i < 3; ++i) {
    QelRequireFinite(data[i], "SmoothedCurvatureData", QelInputErrorClass::kOperator);
  }
  if (_SmoothedCurvatureCurve && _SmoothedCurvatureCurve != curve) Remove(_SmoothedCurvatureCurve);
  _SmoothedCurvatureCurve = curve;

  delete _CurvatureScale;
  // data[2] is rounded to the nearest integer, halves upwards: 2.6 gives floor(3.1) = 3, and 2.5
  // gives 3 as well.
  _CurvatureScale = new QelFrFScaleCurvature(curve->GetTolerance(), _Level,
                                             static_cast<int>(std::floor(data[2] + 0.5)), data[1]);
  _SmoothedCurvatureData[0] = data[0];
  _SmoothedCurvatureData[1] = data[1];

  // The same law keeps the one count it already has; a null law just ends the use of the old one.
  if (law == _SmoothingLaw) return;
  if (_SmoothingLaw) QelVyrSpecialAccess::DecUseCount(_SmoothingLaw);
  _SmoothingLaw = law;
  if (law) QelVyrSpecialAccess::IncUseCount(law);
}

// These values are stored by EvalCurvatureExternalConstraint, which therefore has to run first.
void QelBreakInfo::GetUsedCurvature(double& curvature, QelMathVector& vector) const {
  curvature = _UsedCurvature;
  vector = _UsedCurvatureVector;
}

void QelBreakInfo::EvalPointExternalConstraint(QelMathPoint* point) {
  if (!point) return;
  if (_GuideCurve) {
    *point = _GuideCurve->EvalPoint(_GuideParam);
  } else if (_TransversalTangent) {
    *point = _TransversalTangent->GetOrigin();
  } else {
    QelVyrnull();
  }
}

QelMathDiagnostic QelBreakInfo::EvalTangencyExternalConstraint(QelMathPlane& plane) {
  return _MultiComb ? EvalCombTangency(plane) : EvalPlainTangency(plane);
}

// The plane through the guide point whose normal is the comb's, or its smoothing's.
QelMathDiagnostic QelBreakInfo::EvalCombTangency(QelMathPlane& plane) const {
  if (!_GuideCurve) {
    QelVyrnull();
    return QelMathOK;
  }
  const QelMathPoint point = _GuideCurve->EvalPoint(_GuideParam);
  QelMathVector normal(1.0, 0.0, 0.0);
  if (!_CombSmoothed) {
    QelMathDirection direction;
    _MultiComb->EvalNormal(_CombIndex + 1, _GuideParam, direction);
    normal = direction;
  } else if (_SmoothMode == 1) {
    if (!_FirstSmoothingCurve || !_SecondSmoothingCurve) {
      QelVyrnull();
      return QelMathOK;
    }
    const QelFrFCCvParam position(_SmoothingCurveIndex, QelCrvParam(_SmoothingParam));
    normal = _SecondSmoothingCurve->EvalPoint(position) - _FirstSmoothingCurve->EvalPoint(position);
    const double square = normal.SquareNorm();
    // Points (0,0,0) and (0,3,4) give a square of 25 and the normal (0,0.6,0.8). The test for zero
    // keeps coinciding points from causing a division by zero.
    if (square != 1.0 && square != 0.0) normal = normal / std::sqrt(square);
  } else if (_SmoothMode == 2) {
    if (!_SmoothedComb) {
      QelVyrnull();
      return QelMathOK;
    }
    QelFrFCCvParam position(_SmoothingCurveIndex, _GuideParam);
    _SmoothedComb->EvalNormal(&position, normal);
  } else {
    return QelMathOK;
  }
  plane = QelMathPlane(point, normal);
  return QelMathOK;
}

// The transversal plane, else the tangent plane of the guide's support surface.
QelMathDiagnostic QelBreakInfo::EvalPlainTangency(QelMathPlane& plane) const {
  if (_TransversalTangent) {
    plane = *_TransversalTangent;
    return QelMathOK;
  }
  // The cast also yields null for a null guide, so a missing guide and one that lies on no surface
  // end the same way.
  const auto* onSurface = dynamic_cast<const QelPCurve*>(_GuideCurve);
  if (!onSurface) {
    QelVyrnull();
    return QelMathOK;
  }
  const QelSurface* support = onSurface->GetSupport();
  if (!support) return QelMathKO;
  const QelSurParam uv = onSurface->EvalSurParam(_GuideParam);
  QelMathVector normal;
  support->EvalNormal(uv, normal);
  plane = QelMathPlane(support->EvalPoint(uv), normal);
  return QelMathOK;
}

// From the named level on, an edge guide's parameter is converted to the comb's own curve; below
// it, or for another kind of guide, the guide parameter is used unchanged.
QelCrvParam QelBreakInfo::CombParameter(const QelFrFComb& comb) const {
  const auto* edge = dynamic_cast<const QelEdgeCurve*>(_GuideCurve);
  if (_Level < QelVyrVersionLevel_LoftG2_CorrectCombOrientation || !edge) return _GuideParam;
  return edge->ConvertParam(_GuideParam, edge, comb.GetCurve());
}

// The smoothed curvature: the law carries the sweep parameter onto the smoothed curvature curve,
// whose second coordinate is the bounded curvature.
bool QelBreakInfo::EvalSmoothedCurvature(double& curvature) const {
  if (!_CurvatureScale || !_SmoothedCurvatureCurve || !_SmoothingLaw) return false;
  // With a factor of 0.5 and a smoothing parameter of 0.4 the law is read at 0.2. Piece 0 is
  // passed to the law as 1 but to the curve as 0.
  const double x =
      _SmoothingLaw->Eval(_SmoothedCurvatureData[0] * _SmoothingParam, _SmoothingPiece + 1);
  const QelMathPoint q =
      _SmoothedCurvatureCurve->EvalPoint(QelFrFCCvParam(_SmoothingPiece, QelCrvParam(x)));
  curvature = _CurvatureScale->GeoCurvatureToCurvature(q.GetY());
  return true;
}

void QelBreakInfo::EvalCurvatureExternalConstraint(QelMathDirection& direction,
                                                   QelMathVector& curvature) {
  if (!_MultiComb) {
    QelVyrnull();
    return;
  }
  curvature = QelMathVector(0.0, 0.0, 0.0);
  const QelFrFComb* comb = _MultiComb->GetOneComb(_CombIndex + 1);
  if (comb) {
    comb->EvalCurvatureInOneDirection(CombParameter(*comb).GetParam(), direction, curvature);
    QelMathPlane plane;
    if (EvalTangencyExternalConstraint(plane) != QelMathOK) {
      QelVyrnull();
      return;
    }
    const QelMathVector normal = plane.GetNormal();
    double k = curvature.Norm();
    // The norm has lost the side, so the sign comes from the normal: a curvature of (0,0,-2) with
    // the normal (0,0,1) gives k = -2.
    if (curvature.Dot(normal) < 0.0) k = -k;
    // The result can be ignored: without smoothing data k keeps the comb's own value, otherwise
    // the smoothed value replaces it, sign included.
    EvalSmoothedCurvature(k);
    curvature = k * normal;
    _UsedCurvature = k;
  }
  _UsedCurvatureVector = curvature;
}

}  // namespace galvorn
