// The similarities between the world and the normalised frames of the profile segments, the axis
// system of the curve-curve shape and its end-profile transformations.

#include <memory>
#include <vector>

#include "crv_crv_shape.h"
#include "galvorn/comb/smoothed_comb.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/matrix_3x3.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/profile.h"

namespace galvorn {

namespace {

// Builds the similarities between the world and the normalised frame of each profile segment,
// where a segment runs from the origin to abscissa 1. ComputeGuideFrames evaluates the guides and
// hands pairs of neighbouring guide points, fixed points or free ends to BuildWorldToSegmentFrame.
// GetAxisSystem moves the frame's axes onto the spine guide and turns them for a tangency
// constraint. GetEndProfileTransformations chains the frames at an end profile with segment
// transformations slightly further along. _GuidePoints and _GuideParams are shared working state
// that these computations overwrite.
const QelTolerance& ToleranceOf(const QelFrFObject& object) {
  return object.GetTolerance() ? *object.GetTolerance() : QelGetDefaultTolerance();
}

}  // namespace

// Maps origin to zero and the segment's direction to the first axis. u, v and n are overwritten
// with the rows of the matrix, and the incoming v is ignored, so a caller must pass fresh copies
// for each segment.
void QelFrFSweepCrvCrvCx2::BuildWorldToSegmentFrame(const QelMathPoint& origin, QelMathVector& u,
                                                    QelMathVector& v, QelMathVector& n,
                                                    QelMathTransformation& transformation) {
  QelGeoFactory* factory = GetFactory(1);
  if (!factory) QelVyrRaiseNull();
  const QelTolerance& tolerance = ToleranceOf(*this);
  const int level = GetVyrLevel();
  const bool scaled = level >= QelVyrVersionLevel_Sweep_XScaleStep3;
  // The threshold is compared with a squared length, hence the squared fine length at newer
  // levels. For u = (4, 0, 0) the division by 16 gives (0.25, 0, 0), whose dot product with the
  // original u is 1.
  const double threshold =
      scaled ? tolerance.GetFineLength() * tolerance.GetFineLength() : tolerance.GetZeroLength();
  // So that the segment's end maps to abscissa 1.
  if (u.SquareNorm() > threshold) u = u / u.SquareNorm();
  // With a unit n, the two cross products remove from u its part along n and give v the same
  // length as u. The segment's end therefore reaches abscissa 1 exactly when u is perpendicular to
  // n.
  v = n.Cross(u);
  u = v.Cross(n);
  const double resolution = factory->GetResolution();
  const double scale = tolerance.GetScale();
  const double normal = n.Norm();
  // Giving n the length of u makes the scale the same on all three axes. A normal shorter than
  // resolution / scale is left alone, which also avoids dividing by zero.
  if (_ZScaling) {
    if (resolution / scale <= normal) n = n * (u.Norm() / normal);
  } else if (scaled) {
    n = n / scale;
  }
  // The translation is the image of minus origin, so a point p gets the coordinates u.(p -
  // origin), v.(p - origin) and n.(p - origin).
  const QelMathVector w = QelMathPoint() - origin;
  transformation = QelMathTransformation(QelMath3x3Matrix::FromRows(u, v, n),
                                         QelMathVector(u.Dot(w), v.Dot(w), n.Dot(w)));
}

// The reverse mapping: (x, y, z) goes to origin + x u + y v + z n. u is not divided by its squared
// length here, and n is multiplied by the scale where BuildWorldToSegmentFrame divides by it, so
// that the two undo each other for a unit n perpendicular to u.
void QelFrFSweepCrvCrvCx2::BuildSegmentFrameToWorld(const QelMathPoint& origin, QelMathVector& u,
                                                    QelMathVector& v, QelMathVector& n,
                                                    QelMathTransformation& transformation) {
  QelGeoFactory* factory = GetFactory(1);
  if (!factory) QelVyrRaiseNull();
  const QelTolerance& tolerance = ToleranceOf(*this);
  v = n.Cross(u);
  u = v.Cross(n);
  const double resolution = factory->GetResolution();
  const double scale = tolerance.GetScale();
  const double normal = n.Norm();
  if (_ZScaling) {
    if (normal >= resolution / scale) n = n * (u.Norm() / normal);
  } else if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep3) {
    n = n * scale;
  }
  transformation = QelMathTransformation(QelMath3x3Matrix(u, v, n), origin - QelMathPoint());
}

bool QelFrFSweepCrvCrvCx2::ComputeGuideFramesGuarded(double t,
                                                     QelMathTransformation* transformations,
                                                     const double* points, unsigned char* valid,
                                                     std::unique_ptr<QelError>& error) {
  try {
    return ComputeGuideFrames(t, transformations, points, valid);
  } catch (const QelError& caught) {
    // The error is cloned because the caught reference ends with this handler. On success, error
    // is left untouched, so the return value has to be read along with it.
    error = caught.Clone();
    return false;
  }
}

bool QelFrFSweepCrvCrvCx2::ComputeGuideFrames(double t, QelMathTransformation* transformations,
                                              const double* points, unsigned char* valid) {
  QelGeoFactory* factory = GetFactory(1);
  if (!factory || !_Frame) QelVyrRaiseNull();
  const double resolution = factory->GetResolution();
  if (_SingleTransfo) {
    QelMathTransformation toWorld;
    // This transformation goes from the segment to the world, whereas callers expect the opposite
    // direction, hence the inversion. Just entry 0 is written.
    ComputeSegmentTransfos(t, &toWorld, _GuideParams.data(), points, valid);
    if (!toWorld.Inverse(transformations[0])) QelVyrnull();
    return true;
  }
  QelMathAxis axis;
  _Frame->GetAxisSystem(t, axis);
  const QelMathVector normal = axis.GetThirdDirection();
  // Without a coupling the guide points are not refreshed, and the code below uses _GuidePoints as
  // it stands.
  if (_Coupling) {
    _Coupling->GetCcvParamsOnAllGuides(t, _GuideParams.data());
    for (int g = 0; g < _NbGuides; ++g) {
      QelFrFCompositeCurve* guide = _Guides ? _Guides->GetSecondGuide(g) : nullptr;
      if (!guide) QelVyrRaiseNull();
      _GuidePoints[g] = guide->EvalPoint(_GuideParams[g]);
    }
  }
  // Segment numbering depends on the mode. With 3 guides, a plain mode 2 section has segments 0 to
  // 2, the last one wrapping to guide 0. If it passes through a fixed point it has 4: the loop
  // fills 1 and 2, and the block below fills 0 and 3. Mode 3 also fills 1 and 2 here and leaves
  // the ends to BuildOuterSegmentFrame.
  const bool closedWithFixedPoint = _SegmentMode == 2 && _NbSegments == _NbGuides + 1;
  int count = _NbGuides - 1;
  int firstIndex = 0;
  if (_SegmentMode == 2 && !closedWithFixedPoint) count = _NbGuides;
  if (closedWithFixedPoint || _SegmentMode == 3) firstIndex = 1;
  for (int j = 0; j < count; ++j) {
    const int s = j + firstIndex;
    const QelMathPoint& point = _GuidePoints[j];
    const QelMathPoint& next = _GuidePoints[(j + 1) % _NbGuides];
    QelMathVector u = next - point;
    const bool collapsed = s < static_cast<int>(_CollapsedSegments.size()) && _CollapsedSegments[s];
    // A collapsed segment has no direction to build a frame from. Its transformation is left
    // unwritten, so a caller that passes valid must test the flag before using the entry.
    if (collapsed && u.Norm() < resolution && valid) {
      valid[s] = 0;
      continue;
    }
    QelMathVector v, n = normal;
    BuildWorldToSegmentFrame(point, u, v, n, transformations[s]);
  }
  // The same fixed point opens and closes the section: the first segment leaves it for guide 0 and
  // the last one returns to it from the last guide.
  if (closedWithFixedPoint && _StartFixedPoint) {
    const QelMathPoint& fixed = *_StartFixedPoint;
    QelMathVector u = _GuidePoints[0] - fixed, v, n = normal;
    BuildWorldToSegmentFrame(fixed, u, v, n, transformations[0]);
    u = fixed - _GuidePoints[_NbGuides - 1], n = normal;
    BuildWorldToSegmentFrame(_GuidePoints[_NbGuides - 1], u, v, n,
                             transformations[_NbSegments - 1]);
  }
  if (_SegmentMode == 3) {
    for (int end = 0; end < 2; ++end)
      BuildOuterSegmentFrame(end, axis, points, valid, transformations);
  }
  if (!_Coupling && _StartFixedPoint && _EndFixedPoint) {
    QelMathVector u = *_EndFixedPoint - *_StartFixedPoint;
    QelMathVector v = normal.Cross(u);
    // n is the frame normal made perpendicular to u, so that the second fixed point falls on
    // abscissa 1. It is brought to unit length because the callee's cross products would otherwise
    // scale u by its square. The constant direction covers a zero u or one parallel to the normal.
    QelMathVector n = u.Cross(v);
    n = n.Norm() > 0 ? n / n.Norm() : QelMathVector(1, 0, 0);
    BuildWorldToSegmentFrame(*_StartFixedPoint, u, v, n, transformations[0]);
  }
  return true;
}

void QelFrFSweepCrvCrvCx2::BuildOuterSegmentFrame(int end, const QelMathAxis& axis,
                                                  const double* points, unsigned char* valid,
                                                  QelMathTransformation* transformations) {
  const double resolution = GetFactory(1)->GetResolution();
  const QelMathVector normal = axis.GetThirdDirection();
  const int segment = end == 0 ? 0 : _NbSegments - 1;
  const int guide = end == 0 ? 0 : _NbGuides - 1;
  const int endPole = end == 0 ? 0 : _NbSectionPoints - 1;
  const int endSegment = SegmentOfPole(endPole);
  // No pole of the section lies outside the guide on this side, so there is no outer frame to
  // write.
  if (endSegment != segment) return;
  const QelMathPoint& guidePoint = _GuidePoints[guide];
  const QelMathPoint* fixed = end == 0 ? _StartFixedPoint.get() : _EndFixedPoint.get();
  QelMathVector v, n = normal;
  if (fixed) {
    // u follows the order of the section at both ends: into guide 0 at the start, out of the last
    // guide at the finish.
    QelMathVector u = end == 0 ? guidePoint - *fixed : *fixed - guidePoint;
    BuildWorldToSegmentFrame(end == 0 ? *fixed : guidePoint, u, v, n, transformations[segment]);
    return;
  }
  // Both parameters at -1 mean that neither end profile has recorded its own. The direction then
  // comes from the section itself, from the pole next to the guide pole to the guide point.
  if (_FirstProfileParam == -1 && _LastProfileParam == -1 && points) {
    const int inner = end == 0 ? _GuideStartPole[0] + 1 : _GuideEndPole[_NbGuides - 1] - 1;
    QelMathVector u = guidePoint - QelMathPoint(points + 3 * inner);
    const int innerSegment = end == 0 ? 1 : _NbSegments - 2;
    const bool collapsed = innerSegment >= 0 &&
                           innerSegment < static_cast<int>(_CollapsedSegments.size()) &&
                           _CollapsedSegments[innerSegment];
    if (collapsed && u.Norm() < resolution && valid) valid[segment] = 0;
    if (GetVyrLevel() >= QelVyrVersionLevel_Loft_ExactInvTransfoForFrame3Mode)
      u = normal.Cross(u).Cross(normal);
    // There is no second point to set a length at a free end, so u is made unit. At newer levels
    // it is first projected into the section plane, which keeps the unit scale when u leans out of
    // that plane.
    u.Normalize();
    BuildWorldToSegmentFrame(guidePoint, u, v, n, transformations[segment]);
    return;
  }
  // A rotation into the frame moved to the guide point, of unit scale.
  QelMathAxis moved(guidePoint, axis.GetFirstDirection(), axis.GetSecondDirection(),
                    axis.GetThirdDirection());
  transformations[segment].SetFromAxisToOIJK(moved);
}

void QelFrFSweepCrvCrvCx2::GetAxisSystem(double t, QelMathAxis& axis, const QelMathPoint* hint,
                                         void* reserved) {
  if (hint || reserved || !_Frame || !_Guides) QelVyrRaiseNull();
  _Frame->GetAxisSystem(t, axis);
  // The guide index comes from the first integer option unless SetSpineGuide has chosen another.
  // In mode 2 it refers to the function guide's coupling and to the guide geometries, not to the
  // second guides.
  int index = GetIntOptionA();
  if (_SpineGuideMode == 1 || _SpineGuideMode == 2) index = _SpineGuideIndex;
  QelFrFCoupling* coupling = nullptr;
  if (_Coupling && _SpineGuideMode != 2)
    coupling = _Coupling;
  else if (_SpineGuideMode == 2 && _FunctionGuide)
    coupling = _FunctionGuide;
  // A negative index means no guide to follow, and the axes stay as the moving frame gave them.
  if (index < 0) return;
  QelFrFCompositeCurve* spineGuide = nullptr;
  if (_SpineGuideMode == 2)
    spineGuide = dynamic_cast<QelFrFCompositeCurve*>(_Guides->GetGuideGeometry(index));
  else if (index < _Guides->GetNbSecondGuides())
    spineGuide = _Guides->GetSecondGuide(index);
  if (!spineGuide) QelVyrRaiseNull();
  QelFrFCCvParam position;
  if (coupling) {
    const QelMathPoint origin = axis.GetOrigin();
    const bool seeded = GetVyrLevel() >= QelVyrVersionLevel_Sweep_ExtractProfileDirectionVerifSens;
    coupling->GetCcvParamOnGuide(t, index, position, seeded ? &origin : nullptr);
    axis.SetOrigin(spineGuide->EvalPoint(position));
  }
  QelFrFShapeConstraint* constraint =
      _NbConstraints > 0 && _Constraints ? _Constraints[0] : nullptr;
  if (!constraint) return;
  if (constraint->GetType() == QelFrFShapeConstraint_Tangency) {
    // The coupling would have set the position; without it the frame supplies the parameter at
    // which the tangent is evaluated.
    if (!coupling && _SpineGuideMode == 0) _Frame->GetCcvParam(t, position);
    QelMathPoint point;
    QelMathVector derivative;
    spineGuide->Eval(position, QelCrvEvalCommand::EvalFirstDerivative, &point, &derivative);
    const QelMathVector w = axis.GetThirdDirection();
    // x is normal to both the tangent and w. For a derivative (0, 1, 0) and w = (0, 0, 1), x is
    // (1, 0, 0) and w.Cross(x) is (0, 1, 0), the in-plane direction of the tangent.
    QelMathVector x = derivative.Cross(w);
    if (x.Norm() < ToleranceOf(*this).GetZeroRatio()) {
      // The guide crosses the frame planes squarely: the reference normal's axis instead.
      x = ReferenceSectionAxis(t, axis, *spineGuide, position);
    }
    axis.SetRawDirections(x, w.Cross(x), w);
  } else if (constraint->GetType() == QelFrFShapeConstraint_Area) {
    // Asking for the axes thus has a side effect: it switches on the area step of the
    // post-processing, and it throws when there are more than two guides.
    SetAreaOption(const_cast<QelLaw*>(constraint->GetAreaLaw()));
  }
}

void QelFrFSweepCrvCrvCx2::GetEndProfileTransformations(int lastEnd, double& h,
                                                        QelMathTransformation* first,
                                                        QelMathTransformation* second) {
  ComputeGuidePoles();
  const int nbProfiles = _BaseCurves ? _BaseCurves->GetNumberOfProfiles() : 0;
  if (nbProfiles < 1) QelVyrRaiseNull();
  QelFrFProfile* profile = _BaseCurves->GetProfile(lastEnd ? nbProfiles - 1 : 0);
  const double tk = profile->GetAttachedValue();
  // The samples are taken inward from the profile: one attached at 1 is sampled at 0.999 and
  // 0.998, one at 0 at 0.001 and 0.002.
  h = tk > 0.5 ? -0.001 : 0.001;
  QelFrFProfile* firstProfile = _BaseCurves->GetProfile(0);
  QelFrFProfile* lastProfile = _BaseCurves->GetProfile(nbProfiles - 1);
  if (firstProfile->GetNumberOfDirections() > 0)
    _FirstProfileParam = firstProfile->GetAttachedValue();
  if (lastProfile->GetNumberOfDirections() > 0) _LastProfileParam = lastProfile->GetAttachedValue();
  const double savedFirst = _FirstProfileParam, savedLast = _LastProfileParam;
  // Any value other than -1 keeps BuildOuterSegmentFrame away from the branch that needs section
  // points, which are not given here. The real values must come back on both the normal and the
  // error path.
  _FirstProfileParam = _LastProfileParam = 123456.789;
  const std::size_t count = static_cast<std::size_t>(std::max(1, _NbSegments));
  std::vector<QelMathTransformation> c(count), a(count), b(count);
  // The two sampled evaluations work on a copy, so they do not overwrite the member's guide
  // parameters.
  std::vector<QelFrFCCvParam> params(_GuideParams);
  try {
    ComputeGuideFrames(tk, c.data(), nullptr, nullptr);
    ComputeSegmentTransfos(tk + h, a.data(), params.data(), nullptr, nullptr);
    ComputeSegmentTransfos(tk + 2 * h, b.data(), params.data(), nullptr, nullptr);
  } catch (...) {
    _FirstProfileParam = savedFirst, _LastProfileParam = savedLast;
    throw;
  }
  _FirstProfileParam = savedFirst, _LastProfileParam = savedLast;
  for (std::size_t s = 0; s < count; ++s) {
    // c takes world points at tk into the segment frame, and a takes them back to the world at tk
    // + h. The product therefore carries the end profile onto the nearby section. Both output
    // arrays need room for max(1, _NbSegments) entries.
    first[s] = a[s] * c[s];
    second[s] = b[s] * c[s];
  }
}

}  // namespace galvorn

namespace galvorn {

QelMathVector QelFrFSweepCrvCrvCx2::ReferenceSectionAxis(double t, const QelMathAxis& axis,
                                                         const QelFrFCompositeCurve& spineGuide,
                                                         const QelFrFCCvParam& position) const {
  QelMathVector normal(1, 0, 0);
  if (_RefNormalComb)
    _RefNormalComb->EvalNormal(GetCurrentDomain(), t, normal);
  else
    spineGuide.EvalNormal(position, normal);
  // The result lies in the section plane, and it is zero if the normal is parallel to the third
  // direction.
  return normal.Cross(axis.GetThirdDirection());
}

}  // namespace galvorn
