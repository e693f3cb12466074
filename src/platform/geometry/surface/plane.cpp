/*
 * Implements a plane as a surface whose parameters run along its two directions, so points depend
 * linearly on u and v. Both sets of limits start as a square reaching the model size each way, and
 * SetPlane later changes the position without touching them. Iso curves are lines and images are
 * again planes, while ProposeMap relates the parameters of two planes under a motion.
 */
#include "galvorn/platform/geometry/plane.h"

#include <algorithm>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/math/box.h"
#include "galvorn/platform/math/transformation_2d.h"

namespace galvorn {

QelPlane* QelGeoFactory::CreatePlane(const QelMathPlane& plane) const {
  return Make<QelPlane>(plane);
}

QelPlane::QelPlane(const QelGeoFactory* factory, const QelMathPlane& plane) : QelSurface(factory) {
  SetPlane(plane);
  const double size = factory->GetModelSize();
  const QelSurLimits whole(-size, -size, size, size);
  DefineLimits(whole, whole);
}

void QelPlane::SetPlane(const QelMathPlane& plane) {
  // Both checks come before the assignment, so a refused value leaves the old plane in place.
  geometry_checks::RequireFinite({plane.GetOrigin().Data(), 3}, "plane");
  geometry_checks::RequireFinite({plane.GetNormal().Data(), 3}, "plane");
  _Plane = plane;
}

void QelPlane::EvalPartials(const QelSurParam& param, int order, QelMathVector* partials) const {
  partials[0] = QelMathVector(_Plane.EvalPoint(param.GetU(), param.GetV()));
  if (order < 1) return;
  partials[QelPartialIndex(1, 0)] = _Plane.GetFirstDirection();
  partials[QelPartialIndex(0, 1)] = _Plane.GetSecondDirection();
  // Second and higher partials vanish on a plane but must still be written, as the array belongs
  // to the caller. For order 1 this range is empty.
  std::fill(partials + QelPartialCount(1), partials + QelPartialCount(order), QelMathVector());
}

QelMathBox QelPlane::GetBoundingBox(const QelSurLimits& limits) const {
  QelMathBox box;
  if (limits.IsEmpty()) return box;
  // Since the plane is linear in u and v, a box around the four corners holds the whole patch.
  for (const double u : {limits.GetULow(), limits.GetUHigh()}) {
    for (const double v : {limits.GetVLow(), limits.GetVHigh()}) {
      box.AddInside(_Plane.EvalPoint(u, v));
    }
  }
  return box;
}

void QelPlane::Dump(QelVyrOutput& output) const {
  QelSurface::Dump(output);
  output << "  origin " << GetOrigin() << ", directions " << _Plane.GetFirstDirection() << " "
         << _Plane.GetSecondDirection() << "\n";
}

QelGeometry* QelPlane::CreateImage(QelCloneManager& manager) const {
  return WithImageLimits(manager.GetFactory()->CreatePlane(manager.Move(_Plane)), manager);
}

QelCurve* QelPlane::MakeIsoCurve(QelIsoParameter iso, const QelSurParam& param,
                                 const QelGeoFactory& factory) const {
  if (iso == QelIsoParameterU) {
    // The root is taken at v = 0, not at the v of param, so distances along the line count from
    // the same zero as v.
    return factory.CreateLine(_Plane.EvalPoint(param.GetU(), 0), _Plane.GetSecondDirection());
  }
  return factory.CreateLine(_Plane.EvalPoint(0, param.GetV()), _Plane.GetFirstDirection());
}

// The foot is on the infinite plane and is not clipped to the limits.
QelSurParam QelPlane::FindFoot(const QelMathPoint& point) const {
  double u = 0;
  double v = 0;
  _Plane.Project(point, u, v);
  return {u, v};
}

// The cast is unchecked, so `other` must be a plane. `map` is written only when the result is
// true.
bool QelPlane::ProposeMap(const QelMathTransformation& motion, const QelSurface& other,
                          QelMathTransformation2D& map) const {
  const QelMathPlane& target = static_cast<const QelPlane&>(other).GetPlane();
  const QelMathVector first = motion * _Plane.GetFirstDirection();
  const QelMathVector second = motion * _Plane.GetSecondDirection();
  // The sine of the angle between the moved normal and the target's. It is also 0 for opposite
  // normals, so a flipped plane is accepted; the distance between parallel planes is not tested
  // here.
  const double sine = first.Cross(second).Normalized().Cross(target.GetNormal()).Norm();
  if (sine > GetTolerance()->GetFineRatio()) return false;

  const auto inTarget = [&](const QelMathVector& vector) {
    return QelMathVector2D(vector.Dot(target.GetFirstDirection()),
                           vector.Dot(target.GetSecondDirection()));
  };
  // The columns are the moved u and v directions in target coordinates, and the shift is the moved
  // origin. For equal planes and a motion by 3 along the first direction, u = 2 maps to 5.
  map = {QelMath2x2Matrix::FromColumns(inTarget(first), inTarget(second)),
         inTarget(motion * GetOrigin() - target.GetOrigin())};
  return true;
}

}  // namespace galvorn
