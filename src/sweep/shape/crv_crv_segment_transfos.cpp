// The segment-to-world transformations of the curve-curve shape at one sweep parameter, and the
// direction of a segment whose two guide points meet.

#include <cmath>

#include "crv_crv_shape.h"
#include "galvorn/comb/smoothed_comb.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"

namespace galvorn {

namespace {

const QelTolerance& ToleranceOf(const QelFrFObject& object) {
  return object.GetTolerance() ? *object.GetTolerance() : QelGetDefaultTolerance();
}

QelMathVector Unit(const QelMathVector& v, const QelMathVector& fallback) {
  const double norm = v.Norm();
  return norm > 0.0 ? v / norm : fallback;
}

}  // namespace

/// What one evaluation of the segment transformations works on.
struct QelFrFSweepCrvCrvCx2::SegmentFrameWork {
  double w = 0.0;
  QelMathTransformation* transformations = nullptr;
  QelFrFCCvParam* guideParams = nullptr;
  const double* poles = nullptr;
  unsigned char* keepFlags = nullptr;
  double resolution = 0.0;
  QelMathAxis axis;
  /// The spine guide and its position, when there is one.
  QelFrFCompositeCurve* spineGuide = nullptr;
  QelFrFCCvParam spinePosition;

  QelMathPoint Pole(int k) const { return QelMathPoint(poles + 3 * k); }
};

bool QelFrFSweepCrvCrvCx2::ComputeSegmentTransfos(double w, QelMathTransformation* transformations,
                                                  QelFrFCCvParam* guideParams, const double* poles,
                                                  unsigned char* keepFlags) {
  QelGeoFactory* factory = GetFactory(1);
  if (_Coupling) _Coupling->GetCcvParamsOnAllGuides(w, guideParams);
  if (!_Frame || !_Guides || !factory || !_SectionPlane) {
    QelVyrnull();
    return false;
  }
  SegmentFrameWork work;
  work.w = w;
  work.transformations = transformations;
  work.guideParams = guideParams;
  work.poles = poles;
  work.keepFlags = keepFlags;
  work.resolution = factory->GetResolution();

  _Frame->GetAxisSystem(w, work.axis);
  _SectionPlane->SetOrigin(work.axis.GetOrigin());
  _SectionPlane->SetDirections(work.axis.GetFirstDirection(), work.axis.GetSecondDirection());
  if (!PlaceAxisOnSpineGuide(work)) return false;
  OrientAxisByReferenceNormal(work);
  if (_Coupling) {
    for (int g = 0; g < _NbGuides; ++g) {
      QelFrFCompositeCurve* guide = _Guides->GetSecondGuide(g);
      if (!guide) {
        QelVyrnull();
        return false;
      }
      _GuidePoints[g] = guide->EvalPoint(guideParams[g]);
    }
  }
  if (_SingleTransfo) return BuildSingleTransfo(work);
  if (!_Coupling) return BuildFixedPointsTransfo(work);
  BuildGuideSegmentTransfos(work);
  if (_SegmentMode == 2 && _HasFixedPoints) BuildFixedPointSegmentTransfos(work);
  if (_SegmentMode == 3) {
    for (int end = 0; end < 2; ++end)
      if (!BuildOuterSegmentTransfo(work, end)) return false;
  }
  return true;
}

// The section axis takes its origin on the spine guide: always for a function guide, else only
// for a section solver engine.
bool QelFrFSweepCrvCrvCx2::PlaceAxisOnSpineGuide(SegmentFrameWork& work) {
  const int index = _SpineGuideMode == 0 ? GetIntOptionA() : _SpineGuideIndex;
  bool placed = false;
  QelMathPoint origin;
  if (_SpineGuideMode == 2) {
    if (!_FunctionGuide) {
      QelVyrnull();
      return false;
    }
    _FunctionGuide->GetCcvParamOnGuide(work.w, index, work.spinePosition, nullptr);
    work.spineGuide = FunctionGuideCurve(index);
    if (!work.spineGuide) {
      QelVyrnull();
      return false;
    }
    origin = work.spineGuide->EvalPoint(work.spinePosition);
    placed = true;
  } else {
    if (index >= 0 && index < _NbGuides) work.spineGuide = _Guides->GetSecondGuide(index);
    if (_Coupling && index >= 0 && index < _NbGuides) {
      work.spinePosition = work.guideParams[index];
    } else {
      _Frame->GetCcvParam(work.w, work.spinePosition);
    }
    if (_SolverCDS && work.spineGuide) {
      origin = work.spineGuide->EvalPoint(work.spinePosition);
      placed = true;
    }
  }
  if (placed) {
    work.axis.SetOrigin(origin);
    _SectionPlane->SetOrigin(origin);
  }
  return true;
}

// With a reference element, the section's first direction is N x Z for the reference normal N.
void QelFrFSweepCrvCrvCx2::OrientAxisByReferenceNormal(SegmentFrameWork& work) {
  const QelFrFShapeConstraint* constraint =
      _NbConstraints > 0 && _Constraints ? _Constraints[0] : nullptr;
  if (!constraint || constraint->GetType() != QelFrFShapeConstraint_Tangency) return;
  QelMathVector normal(1.0, 0.0, 0.0);
  if (_RefNormalComb) {
    _RefNormalComb->EvalNormal(GetCurrentDomain(), work.w, normal);
  } else if (work.spineGuide) {
    work.spineGuide->EvalNormal(work.spinePosition, normal);
  }
  const QelMathVector z = work.axis.GetThirdDirection();
  const QelMathVector x = normal.Cross(z);
  const QelMathVector y = z.Cross(x);
  work.axis.SetRawDirections(x, y, z);
  _SectionPlane->SetDirections(x, y);
}

// One frame per guide segment, from guide j to the next; a segment that collapses on the given
// profile keeps its former transformation and loses its keep flag.
void QelFrFSweepCrvCrvCx2::BuildGuideSegmentTransfos(SegmentFrameWork& work) {
  const bool closedLoop = _SegmentMode == 2 && !_HasFixedPoints;
  const int offset = (_SegmentMode == 3 || (_SegmentMode == 2 && _HasFixedPoints)) ? 1 : 0;
  const int count = closedLoop ? _NbGuides : _NbGuides - 1;
  for (int j = 0; j < count; ++j) {
    const int s = j + offset;
    if (s >= _NbSegments) break;
    const QelMathPoint& start = _GuidePoints[j];
    QelMathVector u = _GuidePoints[(j + 1) % _NbGuides] - start;
    const bool collapsed = s < static_cast<int>(_CollapsedSegments.size()) && _CollapsedSegments[s];
    if (work.poles && work.keepFlags && collapsed && u.Norm() < work.resolution) {
      work.keepFlags[s] = 0;
      continue;
    }
    QelMathVector v, n = work.axis.GetThirdDirection();
    BuildSegmentFrameToWorld(start, u, v, n, work.transformations[s]);
  }
}

// Closed profiles through a fixed point F: F to the first guide, and the last guide back to F.
void QelFrFSweepCrvCrvCx2::BuildFixedPointSegmentTransfos(SegmentFrameWork& work) {
  if (!_StartFixedPoint) return;
  const QelMathPoint& fixed = *_StartFixedPoint;
  const QelMathVector z = work.axis.GetThirdDirection();
  const QelMathPoint& last = _GuidePoints[_NbGuides - 1];
  struct Side {
    QelMathPoint origin;
    QelMathVector u;
    int segment;
  };
  for (const Side& side :
       {Side{fixed, _GuidePoints[0] - fixed, 0}, Side{last, fixed - last, _NbSegments - 1}}) {
    QelMathVector u = side.u;
    QelMathVector v = z.Cross(u);
    QelMathVector n = Unit(u.Cross(v), QelMathVector(1.0, 0.0, 0.0));
    BuildSegmentFrameToWorld(side.origin, u, v, n, work.transformations[side.segment]);
  }
}

// The outer segment before the first guide (`end` 0) or after the last, when the end pole lies
// in it.
bool QelFrFSweepCrvCrvCx2::BuildOuterSegmentTransfo(SegmentFrameWork& work, int end) {
  const int segment = end == 0 ? 0 : _NbSegments - 1;
  const int guide = end == 0 ? 0 : _NbGuides - 1;
  const int endPole = end == 0 ? 0 : _NbSectionPoints - 1;
  if (SegmentOfPole(endPole) != segment) return true;
  const double sign = end == 0 ? 1.0 : -1.0;
  const QelMathVector z = work.axis.GetThirdDirection();
  const QelMathPoint& guidePoint = _GuidePoints[guide];
  QelMathTransformation& transformation = work.transformations[segment];
  const QelMathPoint* fixed = end == 0 ? _StartFixedPoint.get() : _EndFixedPoint.get();

  if (fixed) {
    QelMathVector u = sign * (guidePoint - *fixed);
    QelMathVector v = z.Cross(u);
    QelMathVector n = Unit(u.Cross(v), QelMathVector(1.0, 0.0, 0.0));
    BuildSegmentFrameToWorld(end == 0 ? *fixed : guidePoint, u, v, n, transformation);
    return true;
  }
  if (_FirstProfileParam != -1.0 || _LastProfileParam != -1.0) {
    // The section axis itself, moved to the guide point.
    QelMathAxis moved = work.axis;
    moved.SetOrigin(guidePoint);
    if (transformation.SetFromOIJKToAxis(moved) != QelMathOK) {
      qelvyrerror();
      return false;
    }
    return true;
  }

  const int guidePole = end == 0 ? _GuideStartPole[guide] : _GuideEndPole[guide];
  const int inner = guidePole + static_cast<int>(sign);
  if (guidePole < 0 || inner < 0 || inner >= _NbSectionPoints) {
    QelVyrnull();
    return false;
  }
  const int adjacent = end == 0 ? 1 : _NbSegments - 2;
  const bool collapsed = adjacent >= 0 && adjacent < static_cast<int>(_CollapsedSegments.size()) &&
                         _CollapsedSegments[adjacent];
  QelMathVector u;
  if (!work.poles) {
    const QelMathPoint abstractInner(_AbstractPoints.data() + 3 * inner);
    u = guidePoint - work.transformations[adjacent] * abstractInner;
    if (collapsed && u.Norm() < work.resolution) {
      // The adjacent segment has no length: its direction from the guides' motion.
      const int a = end == 0 ? 0 : _NbGuides - 2;
      QelMathVector direction;
      if (!CollapsedSegmentDirection(work.w, a, a + 1, direction)) return false;
      QelMathVector v, n = z;
      BuildSegmentFrameToWorld(_GuidePoints[a], direction, v, n, transformation);
      const QelMathPoint abstractGuide(_AbstractPoints.data() + 3 * guidePole);
      u = transformation * (abstractGuide - abstractInner);
    }
  } else {
    u = guidePoint - work.Pole(inner);
    if (collapsed && u.Norm() < work.resolution && work.keepFlags) work.keepFlags[segment] = 0;
  }
  if (GetVyrLevel() >= QelVyrVersionLevel_Loft_ExactInvTransfoForFrame3Mode)
    u = z.Cross(u).Cross(z);
  u = Unit(u, u);
  QelMathVector v, n = z;
  BuildSegmentFrameToWorld(guidePoint, u, v, n, transformation);
  return true;
}

// Without coupling: one segment from the start fixed point to the end fixed point.
bool QelFrFSweepCrvCrvCx2::BuildFixedPointsTransfo(SegmentFrameWork& work) {
  if (_SegmentMode != 1 || !_StartFixedPoint || !_EndFixedPoint) {
    QelVyrnull();
    return false;
  }
  QelMathVector u = *_EndFixedPoint - *_StartFixedPoint;
  QelMathVector v = work.axis.GetThirdDirection().Cross(u);
  QelMathVector n = Unit(u.Cross(v), QelMathVector(1.0, 0.0, 0.0));
  BuildSegmentFrameToWorld(*_StartFixedPoint, u, v, n, work.transformations[0]);
  return true;
}

// One transformation for the whole section: the section axis on the first guide point, or on a
// fixed point.
bool QelFrFSweepCrvCrvCx2::BuildSingleTransfo(SegmentFrameWork& work) {
  QelMathPoint origin = work.axis.GetOrigin();
  if (_Coupling && _NbGuides > 0) {
    origin = _GuidePoints[0];
  } else if (!_Coupling && _HasFixedPoints && (_StartFixedPoint || _EndFixedPoint)) {
    origin = _StartFixedPoint ? *_StartFixedPoint : *_EndFixedPoint;
  }
  work.axis.SetOrigin(origin);
  if (_SpineGuideMode != 2) _SectionPlane->SetOrigin(origin);
  if (work.transformations[0].SetFromOIJKToAxis(work.axis) != QelMathOK) {
    qelvyrerror();
    return false;
  }
  return true;
}

QelFrFCompositeCurve* QelFrFSweepCrvCrvCx2::FunctionGuideCurve(int index) const {
  if (_Guides) {
    if (auto* curve = dynamic_cast<QelFrFCompositeCurve*>(_Guides->GetGuideGeometry(index)))
      return curve;
  }
  if (_FunctionGuide && index >= 0 && index < _FunctionGuide->GetNbGuides())
    return _FunctionGuide->GetGuide(index);
  return nullptr;
}

bool QelFrFSweepCrvCrvCx2::CollapsedSegmentDirection(double w, int a, int b,
                                                     QelMathVector& direction) {
  const double resolution = GetFactory(1) ? GetFactory(1)->GetResolution() : 0.0;
  direction = _GuidePoints[b] - _GuidePoints[a];
  if (direction.Norm() >= resolution) return true;
  if (!GuideMotionDirection(w, a, b, direction)) return false;
  return direction.Norm() >= ToleranceOf(*this).GetNoiseLength();
}

// The derivative by w of the vector from guide point a to guide point b, taken forwards from the
// start of the current domain and backwards from its end; the second derivative where the first
// one vanishes. False when the coupling cannot give them.
bool QelFrFSweepCrvCrvCx2::GuideMotionDirection(double w, int a, int b, QelMathVector& direction) {
  if (!_Coupling) return false;
  const double resolution = GetFactory(1) ? GetFactory(1)->GetResolution() : 0.0;
  double sign = 1.0;
  if (const QelMathInterval* domain = _Domains ? GetDomain(GetCurrentDomain()) : nullptr)
    sign = std::abs(domain->GetEnd() - w) < std::abs(w - domain->GetStart()) ? -1.0 : 1.0;
  double firstA[3], secondA[3], firstB[3], secondB[3];
  QelFrFCCvParam position;
  if (!_Coupling->EvalGuideWithDerivatives(w, a, position, firstA, secondA) ||
      !_Coupling->EvalGuideWithDerivatives(w, b, position, firstB, secondB))
    return false;
  direction = sign * (QelMathVector(firstB) - QelMathVector(firstA));
  if (direction.Norm() < resolution) direction = QelMathVector(secondB) - QelMathVector(secondA);
  return true;
}

}  // namespace galvorn
