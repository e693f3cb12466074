/*
 * Places the axes of moving frames along a spine at a global parameter w. The frames get the spine
 * point from the base class and differ in where the axes start: a fixed plane normal, the chord
 * between two coupled guides, or the section of a shape. An axis computation first fills the two
 * directions it knows, then calls OrthonormalizeAxes, which leaves the leading direction alone and
 * rebuilds the others by cross products. Missing input is reported through QelVyrnull and the
 * outputs are left as they were, so callers must not count on them being filled.
 */
#include "sweep/frame/simple_frames.h"

#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/curve/query/intersection_chain_surface.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/shape.h"

namespace galvorn {

// The order matters as well as the choice, because the chord runs from first to second and gives
// e1 its sense. With four guides the coupling parameter selects 0 and 3, and without it 1 and 2;
// with two guides both ways give 0 and 1.
void ChooseChordGuides(const QelFrFCoupling& coupling, bool useCouplingParameter, int& first,
                       int& second) {
  const int n = coupling.GetNbGuides();
  if (useCouplingParameter) {
    first = 0;
    second = n - 1;
  } else if (n >= 3) {
    first = 1;
    second = 2;
  } else {
    first = 0;
    second = 1;
  }
}

namespace {

// The point of guide i at w; false for a missing guide.
bool GuidePoint(QelFrFCoupling& coupling, int i, double w, QelMathPoint& point) {
  QelFrFCompositeCurve* guide = coupling.GetGuide(i);
  if (!guide) {
    QelVyrnull();
    return false;
  }
  // The coupling turns w into a curve index and a local parameter on this guide, so guides with
  // different parameterizations are still compared at coupled positions.
  int curve = -1;
  QelCrvParam param;
  coupling.GetCrvParamOnGuide(w, i, curve, param);
  point = guide->EvalPoint(QelFrFCCvParam(curve, param, 0.0));
  return true;
}

}  // namespace

// ---- Parallel to a plane ----

QelMvFrPlaneCx2::QelMvFrPlaneCx2(const QelFrFObject& model, const QelFrFCompositeCurve* spine,
                                 const QelMathDirection* planeDirection)
    : QelFrFMovingFrameCx2(model, spine) {
  _Type = 1;
  if (!planeDirection) {
    QelVyrnull();
    return;
  }
  _PlaneDirection = std::make_unique<QelMathDirection>(*planeDirection);
}

// The direction is copied by value, so the duplicate stays valid after the model is destroyed.
QelMvFrPlaneCx2::QelMvFrPlaneCx2(const QelMvFrPlaneCx2& model) : QelFrFMovingFrameCx2(model) {
  _Type = 1;
  if (!model._PlaneDirection) {
    QelVyrnull();
    return;
  }
  _PlaneDirection = std::make_unique<QelMathDirection>(*model._PlaneDirection);
}

QelMvFrPlaneCx2::~QelMvFrPlaneCx2() = default;

// The duplicate is a new heap object that the caller has to delete.
QelFrFMovingFrame* QelMvFrPlaneCx2::Duplicate() { return new QelMvFrPlaneCx2(*this); }

// The pointer placed in the description is valid only while this frame lives, and is null when no
// plane direction was given.
QelMovingFrameStruct QelMvFrPlaneCx2::GetMovingFrameStruct() {
  QelMovingFrameStruct description = QelFrFMovingFrameCx2::GetMovingFrameStruct();
  description.planeDirection = _PlaneDirection.get();
  return description;
}

// The order of the two products matters: e1 is made normal to the untouched e3 first, and e2 is
// then rebuilt from that new e1. With e2 = (0, 0.8, 0.6) and e3 = (0, 0, 1), e1 lies along (1, 0,
// 0) and e2 ends along (0, 1, 0). An e2 parallel to e3 leaves no direction for e1.
void QelMvFrPlaneCx2::OrthonormalizeAxes(QelMathVector& e1, QelMathVector& e2, QelMathVector& e3) {
  e1 = ComputeVectorialProduct(e2, e3);
  e2 = ComputeVectorialProduct(e3, e1);
}

void QelMvFrPlaneCx2::ComputeAxisSystem(double w, QelMathPoint& origin, QelMathVector& e1,
                                        QelMathVector& e2, QelMathVector& e3) {
  const QelMathDirection* viewing = GetViewingDirection();
  if (!_PlaneDirection || !viewing) {
    QelVyrnull();
    return;
  }
  EvalSpine(w, &origin);
  // The viewing direction is only a first value for e2; the orthonormalization removes its part
  // along the plane normal.
  e2 = *viewing;
  e3 = *_PlaneDirection;
  OrthonormalizeAxes(e1, e2, e3);
}

// Gives the same axes as ComputeAxisSystem, but takes the origin straight from a curve position,
// so no global parameter or mapping is involved. The axis is untouched when an input is missing.
void QelMvFrPlaneCx2::GetAxisSystemAtCcvParam(const QelFrFCCvParam& position, QelMathAxis& axis) {
  const QelMathDirection* viewing = GetViewingDirection();
  if (!_Spine || !viewing || !_PlaneDirection) {
    QelVyrnull();
    return;
  }
  QelMathVector e1, e2 = *viewing, e3 = *_PlaneDirection;
  OrthonormalizeAxes(e1, e2, e3);
  axis.SetOrigin(_Spine->EvalPoint(position));
  axis.SetDirections(e1, e2, e3);
}

bool QelMvFrPlaneCx2::GetPointAndNormalDerivatives(double w, QelMathPoint* point,
                                                   QelMathVector* normal, QelMathVector* pointFirst,
                                                   QelMathVector* normalFirst,
                                                   QelMathVector* pointSecond,
                                                   QelMathVector* normalSecond) {
  if (!_PlaneDirection) {
    QelVyrnull();
    return false;
  }
  QelMathPoint p;
  QelMathVector first, second;
  // The derivatives are requested from the spine only when the caller wants them. The normal is
  // constant, so its two derivatives are zero vectors.
  EvalSpine(w, &p, pointFirst ? &first : nullptr, pointSecond ? &second : nullptr);
  if (point) *point = p;
  if (pointFirst) *pointFirst = first;
  if (pointSecond) *pointSecond = second;
  if (normal) *normal = *_PlaneDirection;
  if (normalFirst) *normalFirst = QelMathVector();
  if (normalSecond) *normalSecond = QelMathVector();
  return true;
}

// Reads the stored viewing direction directly instead of going through GetViewingDirection, which
// is why it must have been computed beforehand.
bool QelMvFrPlaneCx2::GetAxisSystemDerivatives(double w, QelMathAxis& axis, QelMathAxis* first,
                                               QelMathAxis* second) {
  if (!_ViewingDirection) {
    QelVyrnull();
    return false;
  }
  QelMathPoint p;
  QelMathVector n, dp, d2p;
  GetPointAndNormalDerivatives(w, &p, &n, first ? &dp : nullptr, nullptr, second ? &d2p : nullptr,
                               nullptr);
  // Normalizes without failing on a null vector: a viewing direction parallel to the plane normal
  // gives zero e1 and e2 instead of an error.
  auto unitOrZero = [](QelMathVector v) {
    v.NormalizeOrZero();
    return v;
  };
  const QelMathVector e3 = unitOrZero(n);
  const QelMathVector e1 = unitOrZero(_ViewingDirection->Cross(e3));
  const QelMathVector e2 = unitOrZero(e3.Cross(e1));
  axis.SetOrigin(p);
  // The directions are set raw because they are already orthonormal, or zero in the degenerate
  // case.
  axis.SetRawDirections(e1, e2, e3);
  if (first) {
    // The derivative axes carry the spine derivative in their origin, and zero directions because
    // the axes do not turn with w.
    first->SetOrigin(QelMathPoint(dp));
    first->SetRawDirections({}, {}, {});
  }
  if (second) {
    second->SetOrigin(QelMathPoint(d2p));
    second->SetRawDirections({}, {}, {});
  }
  return true;
}

// Finds every crossing of the spine with the plane through the point normal to the plane
// direction. The outputs are reset first, so an early return leaves a zero count and null arrays.
// A curveIndex of -1 searches the whole spine; another value restricts the search to that curve
// and is accepted only from the level tested below.
void QelMvFrPlaneCx2::ProjectPointMulti(QelGeoFactory* factory, const QelMathPoint& point,
                                        const double* /*tolerance*/, int curveIndex, int& count,
                                        double** params, QelFrFCCvParam** positions) {
  count = 0;
  if (params) *params = nullptr;
  if (positions) *positions = nullptr;
  if (!factory ||
      (curveIndex != -1 && GetVyrLevel() < QelVyrVersionLevel_Sweep_ParallelToPlaneMF_V1)) {
    QelVyrnull();
    return;
  }
  if (!_PlaneDirection) return;
  // The factory removes the plane however the search ends.
  QelTemporary<QelPlane> plane(factory->CreatePlane(QelMathPlane(point, *_PlaneDirection)));
  QelFrFIntersectionCcvSur intersection(factory, _Spine, plane.Get(), QelSkillAdvanced);
  intersection.SetMaxLimits();
  if (curveIndex != -1) intersection.SetWorkingDomain(curveIndex, curveIndex);
  intersection.Run();
  intersection.BeginningPoint();
  const int n = intersection.GetNumberOfPoints();
  if (n == 0) return;
  std::unique_ptr<double[]> w;
  std::unique_ptr<QelFrFCCvParam[]> found;
  QelFrFCompositeCurveMapping* mapping = nullptr;
  if (params) {
    w = std::make_unique<double[]>(n);
    // A parameter of -1 marks a crossing whose global value could not be computed, which happens
    // when the spine has no mapping; the positions are still returned.
    for (int i = 0; i < n; ++i) w[i] = -1.0;
    mapping = GetSpineMapping();
    if (!mapping) QelVyrnull();
  }
  if (positions) found = std::make_unique<QelFrFCCvParam[]>(n);
  // The arrays hold n entries, so the count test prevents writing past them. The returned count is
  // the number of points actually visited, which may be smaller than n.
  while (count < n && intersection.NextPointInDomain()) {
    const QelFrFCCvParam at = intersection.GetCcvParam();
    if (w && mapping) w[count] = mapping->GetGlobalParam(at);
    if (found) found[count] = at;
    ++count;
  }
  // Until this point the arrays are freed if something throws. From here on the caller owns them
  // and must release them with delete[].
  if (params) *params = w.release();
  if (positions) *positions = found.release();
}

// Uses the same plane as ProjectPointMulti but keeps only the crossing nearest to the point.
// Without a crossing ok is 0, w receives -1 and the position receives a default value; with one,
// ok is what the mapping reports.
void QelMvFrPlaneCx2::ProjectPointSingle(QelGeoFactory* factory, const QelMathPoint& point,
                                         const double* /*tolerance*/, int /*curveIndex*/, int& ok,
                                         double* w, QelFrFCCvParam* position) {
  double local = -1.0;
  ok = 0;
  if (!_PlaneDirection) return;
  if (!factory) {
    QelVyrnull();
    return;
  }
  QelFrFCCvParam nearest;
  {
    QelTemporary<QelPlane> plane(factory->CreatePlane(QelMathPlane(point, *_PlaneDirection)));
    QelFrFIntersectionCcvSur intersection(factory, _Spine, plane.Get(), QelSkillAdvanced);
    intersection.SetMaxLimits();
    intersection.Run();
    if (intersection.GetNearestPoint(point, nearest) != QelFrFIntersectionCcvSur_NoSolution) {
      QelFrFCompositeCurveMapping* mapping = GetSpineMapping();
      if (!mapping) {
        QelVyrnull();
      } else {
        local = mapping->GetGlobalParam(nearest.GetCurveIndex(), &nearest.GetCrvParam(), &ok);
      }
    }
  }
  if (w) *w = local;
  if (position) *position = nearest;
}

// ---- Driven by the chord of two guides ----

QelMvFrOrtho2CrvCx2::QelMvFrOrtho2CrvCx2(const QelFrFObject& model,
                                         const QelFrFCompositeCurve* spine,
                                         const QelFrFCoupling* coupling)
    : QelFrFMovingFrameCx2(model, spine) {
  _Coupling = const_cast<QelFrFCoupling*>(coupling);
  _Type = 4;
}

QelMvFrOrtho2CrvCx2::QelMvFrOrtho2CrvCx2(const QelMvFrOrtho2CrvCx2& model)
    : QelFrFMovingFrameCx2(model) {
  _Type = 4;
}

QelMvFrOrtho2CrvCx2::~QelMvFrOrtho2CrvCx2() = default;

QelFrFMovingFrame* QelMvFrOrtho2CrvCx2::Duplicate() { return new QelMvFrOrtho2CrvCx2(*this); }

// e1 keeps the chord direction, and e3 loses its part along it. With e1 = (1, 0, 0) and e3 = (0.6,
// 0, 0.8), e2 lies along (0, 1, 0) and e3 becomes (0, 0, 1).
void QelMvFrOrtho2CrvCx2::OrthonormalizeAxes(QelMathVector& e1, QelMathVector& e2,
                                             QelMathVector& e3) {
  e2 = ComputeVectorialProduct(e3, e1);
  e3 = ComputeVectorialProduct(e1, e2);
}

void QelMvFrOrtho2CrvCx2::ComputeAxisSystem(double w, QelMathPoint& origin, QelMathVector& e1,
                                            QelMathVector& e2, QelMathVector& e3) {
  if (!_Coupling) {
    QelVyrnull();
    return;
  }
  int i1 = 0, i2 = 1;
  ChooseChordGuides(*_Coupling, _UseCouplingParameter, i1, i2);
  QelMathPoint p1, p2;
  // Both guide points are fetched before anything is written, so a missing guide leaves the origin
  // and axes unchanged.
  if (!GuidePoint(*_Coupling, i1, w, p1) || !GuidePoint(*_Coupling, i2, w, p2)) return;
  QelMathVector first;
  EvalSpine(w, &origin, &first);
  e3 = first.Normalized();
  e1 = (p2 - p1).Normalized();
  OrthonormalizeAxes(e1, e2, e3);
}

QelMvFrPseudoOrtho2CrvCx2::QelMvFrPseudoOrtho2CrvCx2(const QelFrFObject& model,
                                                     const QelFrFCompositeCurve* spine,
                                                     const QelFrFCoupling* coupling)
    : QelFrFMovingFrameCx2(model, spine) {
  _Coupling = const_cast<QelFrFCoupling*>(coupling);
  _Type = 5;
}

QelMvFrPseudoOrtho2CrvCx2::QelMvFrPseudoOrtho2CrvCx2(const QelMvFrPseudoOrtho2CrvCx2& model)
    : QelFrFMovingFrameCx2(model) {
  _Type = 5;
}

QelMvFrPseudoOrtho2CrvCx2::~QelMvFrPseudoOrtho2CrvCx2() = default;

QelFrFMovingFrame* QelMvFrPseudoOrtho2CrvCx2::Duplicate() {
  return new QelMvFrPseudoOrtho2CrvCx2(*this);
}

// e3 must come first, since it is taken from the incoming e2, which the second product then
// replaces. With e1 = (1, 0, 0) and e2 = (0.6, 0.8, 0), e3 lies along (0, 0, 1) and e2 becomes (0,
// 1, 0).
void QelMvFrPseudoOrtho2CrvCx2::OrthonormalizeAxes(QelMathVector& e1, QelMathVector& e2,
                                                   QelMathVector& e3) {
  e3 = ComputeVectorialProduct(e1, e2);
  e2 = ComputeVectorialProduct(e3, e1);
}

void QelMvFrPseudoOrtho2CrvCx2::ComputeAxisSystem(double w, QelMathPoint& origin, QelMathVector& e1,
                                                  QelMathVector& e2, QelMathVector& e3) {
  const QelMathDirection* d = GetViewingDirection();
  if (!d || !_Coupling) {
    QelVyrnull();
    return;
  }
  int i1 = 0, i2 = 1;
  ChooseChordGuides(*_Coupling, _UseCouplingParameter, i1, i2);
  QelMathPoint q1, q2;
  if (!GuidePoint(*_Coupling, i1, w, q1) || !GuidePoint(*_Coupling, i2, w, q2)) return;
  EvalSpine(w, &origin);
  e1 = (q2 - q1).Normalized();
  e2 = *d;
  OrthonormalizeAxes(e1, e2, e3);
}

// Crosses the first guide's own end-to-end chord with the segment to the second guide. For a first
// guide from (0, 0, 0) to (10, 0, 0) and a second one starting at (0, 5, 0), the product is (0, 0,
// 50), hence the direction Z.
void QelMvFrPseudoOrtho2CrvCx2::ComputeViewingDirection() {
  if (!_Coupling) {
    QelVyrnull();
    return;
  }
  const double eps = FrameTolerance().GetZeroRatio();
  // A valid default is stored first, so that the early returns below still leave a direction that
  // can be dereferenced.
  _ViewingDirection = std::make_unique<QelMathDirection>(QelMathI);
  int i1 = 0, i2 = 1;
  ChooseChordGuides(*_Coupling, _UseCouplingParameter, i1, i2);
  // The coupling parameter runs from 0 to 1 unless the coupling is parametric and supplies its own
  // range.
  double a = 0.0, b = 1.0;
  int type = 0;
  _Coupling->GetCouplingType(type);
  if (type == QelFrFCoupling::kParametric) {
    const double* range = _Coupling->GetParamRange();
    if (!range) {
      QelVyrnull();
      return;
    }
    a = range[0];
    b = range[1];
  }
  QelMathPoint a1, b1, a2, b2;
  if (!GuidePoint(*_Coupling, i1, a, a1) || !GuidePoint(*_Coupling, i1, b, b1) ||
      !GuidePoint(*_Coupling, i2, a, a2) || !GuidePoint(*_Coupling, i2, b, b2)) {
    return;
  }
  const QelMathVector chord = b1 - a1;
  QelMathVector normal = chord.Cross(a2 - a1);
  // Guides that meet at their start give a null first product; the segment between their ends is
  // then tried.
  if (normal.Norm() <= eps) normal = chord.Cross(b2 - b1);
  if (normal.Norm() <= eps) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::FailingCreation,
                              "QelMvPseudoOrtho2CrvCx2-ComputeVD");
  }
  *_ViewingDirection = QelMathDirection(normal);
}

// ---- The frame of an extrapolation shape ----

QelMvFrExtrapolShapeCx2::QelMvFrExtrapolShapeCx2(const QelFrFObject& model,
                                                 const QelFrFCompositeCurve* spine)
    : QelFrFMovingFrameCx2(model, spine) {
  _Type = -1;
}

// The copy shares the shape but never deletes it, so the owner of the shape must outlive the copy.
QelMvFrExtrapolShapeCx2::QelMvFrExtrapolShapeCx2(const QelMvFrExtrapolShapeCx2& model)
    : QelFrFMovingFrameCx2(model), _Shape(model._Shape), _OwnsShape(0) {
  _Type = -1;
}

QelMvFrExtrapolShapeCx2::~QelMvFrExtrapolShapeCx2() {
  if (_OwnsShape) delete _Shape;
}

QelFrFMovingFrame* QelMvFrExtrapolShapeCx2::Duplicate() {
  return new QelMvFrExtrapolShapeCx2(*this);
}

const QelMathInterval* QelMvFrExtrapolShapeCx2::GetDomain(int i) const {
  if (!_Shape) {
    QelVyrnull();
    return nullptr;
  }
  return _Shape->GetDomain(i);
}

int QelMvFrExtrapolShapeCx2::GetCurrentDomain() const {
  if (!_Shape) {
    QelVyrnull();
    return 0;
  }
  return _Shape->GetCurrentDomain();
}

void QelMvFrExtrapolShapeCx2::ComputeAxisSystem(double, QelMathPoint&, QelMathVector&,
                                                QelMathVector&, QelMathVector&) {
  QelVyrnull();
}

// Setting the same shape again does not delete it and only changes who owns it.
void QelMvFrExtrapolShapeCx2::SetShape(QelFrFSweepShape* shape, int owned) {
  if (_OwnsShape && _Shape != shape) delete _Shape;
  _Shape = shape;
  _OwnsShape = owned;
  if (shape) _Coupling = shape->GetCoupling();
}

bool QelMvFrExtrapolShapeCx2::GetPointAndNormalDerivatives(
    double w, QelMathPoint* point, QelMathVector* normal, QelMathVector* pointFirst,
    QelMathVector* normalFirst, QelMathVector* pointSecond, QelMathVector* normalSecond) {
  if (!_Shape) {
    QelVyrnull();
    return false;
  }
  // The section has room for six points, and the vector buffer for four vectors of three
  // coordinates.
  QelMathSetOfPoints section(6);
  _Shape->EvalPointSet(w, &section);
  double vectors[12] = {};
  _Shape->DataFromLastEval(1, nullptr, vectors);
  const int n = _Shape->GetNbOfPoints();
  // The shape decides how many points it uses; a count outside the buffer is reported before the
  // last point is indexed.
  if (n < 1 || n > section.GetNumberOfElements()) {
    QelVyrnull();
    return false;
  }
  const QelMathPoint a = section[0];
  const QelMathPoint b = section[n - 1];
  const QelMathVector chord = b - a;
  const QelMathVector mean = (QelMathVector(vectors) + QelMathVector(vectors + 3)) * 0.5;
  if (point) *point = QelMathPoint((QelMathVector(a) + QelMathVector(b)) * 0.5);
  // The double product is the part of the mean vector normal to the chord, scaled by the squared
  // chord length, so the normal is not a unit vector. With a chord (2, 0, 0) and a mean (1, 1, 0)
  // it is (0, 4, 0).
  if (normal) *normal = chord.Cross(mean.Cross(chord));
  for (QelMathVector* zero : {pointFirst, normalFirst, pointSecond, normalSecond}) {
    if (zero) *zero = QelMathVector();
  }
  return true;
}

}  // namespace galvorn
