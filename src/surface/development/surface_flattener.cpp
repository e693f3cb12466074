/*
 * Flattens a ruled surface, or moves a planar one, onto a target axis, and carries p-curves from
 * the source surface to the result. RunOperator checks the inputs, then picks one path from the
 * type of the basic surface; a path leaves its surface in _Result and answers 0, or kRunFailed. On
 * the development path the flat surface is built at an arbitrary place, a frame is taken on it at
 * the middle of the flat curve, and that frame is moved onto the target axis. Develop records
 * _RuleDirection and RunOperator records _Level, and the parameter map behind TransferPCurve reads
 * both, so a transfer relies on the run having come first.
 */
#include "galvorn/surface/development/surface_flattener.h"

#include <cmath>
#include <memory>

#include "galvorn/platform/analysis/clone_and_move_pcurve.h"
#include "galvorn/platform/analysis/surface_to_canonic.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/math/transformation_1d.h"
#include "galvorn/platform/math/transformation_2d.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/development/ruled_development.h"
#include "surface/development/development_tolerances.h"
#include "surface/development/surface_flattener_cx2.h"

namespace galvorn {

namespace {

constexpr int kRunFailed = -1;

bool IsPlane(const QelSurface* surface) { return surface && surface->IsATypeOf(QelPlaneType); }

// Halfway in parameter, not in arc length: limits of 2 and 6 give 4.
QelCrvParam Middle(const QelCurve& curve, const QelCrvLimits& limits) {
  return curve.CreateParam((limits.GetLow().GetParam() + limits.GetHigh().GetParam()) / 2);
}

}  // namespace

QelSurfaceFlattenerCx2::QelSurfaceFlattenerCx2(QelGeoFactory* factory,
                                               QelSoftwareConfiguration* configuration,
                                               const QelPCurve* pcurve, QelCrvLimits limits,
                                               const QelPlane* plane, QelSkillValue skill)
    : QelSurfaceFlattener(factory),
      _Configuration(configuration),
      _PCurve(const_cast<QelPCurve*>(pcurve)),
      _Plane(const_cast<QelPlane*>(plane)),
      _Skill(skill) {
  // Tested before the body uses the factory and the p-curve; the error names the first missing
  // argument in the order factory, configuration, p-curve, plane.
  if (!factory || !configuration || !pcurve || !plane) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelSurfaceFlattener",
                              !factory         ? "QelGeoFactory"
                              : !configuration ? "QelSoftwareConfiguration"
                              : !pcurve        ? "QelPCurve"
                                               : "QelPlane");
  }
  _PCurveLimits = limits;
  _PCurveLimits = pcurve->GetLimits();
  _Resolution = factory->GetResolution(0);
  QelExtGeoOperator::SetConfig(this, configuration,
                               QelVyrVersionLevel_GeometryOperator_GetSoftwareConfig);
  // Kept as a pointer, not a copy, and not null after construction, which Tolerances() relies on
  // when it dereferences it.
  _Tolerance = factory->GetTolerance() ? factory->GetTolerance() : &QelGetDefaultTolerance();
}

DevelopmentTolerances QelSurfaceFlattenerCx2::Tolerances() const {
  return DevelopmentTolerances(*_Tolerance);
}

// Each check returns before _Result is touched. Surfaces are sorted in this order: none, torus,
// other non-planar ones, plane.
int QelSurfaceFlattenerCx2::RunOperator() {
  _Level = GetVyrLevel(GetSoftwareConfiguration(), "QelSurfaceFlattenerCx2::RunOperator");
  const DevelopmentTolerances tolerances = Tolerances();
  const auto refuse = [] {
    QelVyrnull();
    return kRunFailed;
  };
  // The ratio starts at -1, so a run is refused until SetScaleRatio has been called with a value
  // of 0 or more. One of the two axes is enough here. Writing the length test as a negated
  // "greater than" also refuses a NaN.
  if (!_PCurve || !_Plane || (!_SourceAxisSet && !_TargetAxisSet) ||
      !(_Length > tolerances.smallLength) || _ScaleRatio < 0) {
    return refuse();
  }
  QelMathVector offset = _TargetAxis.GetSecondDirection();
  // A second direction of no length could not be normalised below.
  if (!(offset.Norm() > tolerances.smallLength)) return refuse();
  _Offset = offset.Normalized() * _Length;
  // The support is tested only when the curve given by SetCurve is not the p-curve given at
  // construction.
  if (_Curve != _PCurve && !SupportLiesInPlane()) return refuse();

  if (!_Surface) return SweepWithoutSurface();
  const QelSurface* basic = _Surface->GetBasicSurface();
  if (!basic) return refuse();
  if (basic->IsATypeOf(QelTorusType)) return SweepTorus();
  // The torus has left by now, so it is not asked for a rule direction; any other non-planar
  // surface must have one to be developed.
  if (!basic->IsATypeOf(QelPlaneType)) {
    if (!HasRuleDirection(_Surface, _Surface->GetLimits())) return refuse();
    return DevelopAndPlace();
  }
  // A plane is only moved from axis to axis, which cannot change its size, so the ratio has to be
  // 1: a ratio of 2 gives |2 - 1| = 1 and is refused.
  if (std::abs(_ScaleRatio - 1) < tolerances.smallLength) return PlaceSurface();
  return refuse();
}

// Answers whether the p-curve's support has a rule direction, is parallel to _Plane and is not
// offset from it. A support that is not a plane is judged by its normal and point at the middle of
// its limits alone.
bool QelSurfaceFlattenerCx2::SupportLiesInPlane() {
  const QelSurface* support = _PCurve->GetSupport();
  if (!support) {
    QelVyrnull();
    return false;
  }
  if (!HasRuleDirection(support, support->GetLimits())) return false;
  const DevelopmentTolerances tolerances = Tolerances();
  const QelMathPoint origin = _Plane->GetOrigin();
  const QelMathVector normal = _Plane->GetNormal();
  QelMathVector supportNormal;
  QelMathVector gap;
  if (IsPlane(support)) {
    const auto* plane = static_cast<const QelPlane*>(support);
    supportNormal = plane->GetNormal();
    gap = origin - plane->GetOrigin();
  } else {
    const QelSurParam middle = support->GetLimits().GetMiddle();
    if (!support->EvalNormal(middle, supportNormal)) return false;
    gap = origin - support->EvalPoint(middle);
  }
  // The turn of the support's normal and the sine of the gap's slope are pure numbers: they are
  // held to what the small length and the length resolution are at scale 1. Held to the lengths,
  // a support lying in the plane of a small model far out was refused for the rounding of its
  // origin, and one turned out of the plane of a large model was taken.
  if (1 - std::abs(supportNormal.Dot(normal)) >= tolerances.smallRatio) return false;
  // The short-distance test comes first, so that coinciding points never reach the division. With
  // a unit normal along z, a gap of (3, 0, 4) has length 5 and slope 4 / 5 = 0.8, far out of the
  // plane. The absolute value treats both sides of the plane alike.
  const double distance = gap.Norm();
  return !(distance >= tolerances.smallLength &&
           std::abs(gap.Dot(normal) / distance) >= tolerances.smallRatio);
}

// Runs a detector in the working factory and answers only whether a direction was found. Which one
// it is gets dropped here; _RuleDirection is filled by Develop instead.
bool QelSurfaceFlattenerCx2::HasRuleDirection(const QelSurface* surface,
                                              const QelSurLimits& limits) {
  QelGeoFactory* working = GetFactory() ? GetFactory()->GetWorkingFactory() : nullptr;
  if (!working) throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelSurfaceFlattener");
  std::unique_ptr<QelSurfaceToCanonic> detector(QelCreateSurfaceToCanonic(
      working, GetSoftwareConfiguration(), surface, _Resolution, QelSkillAdvanced));
  detector->SetLimits(limits);
  detector->SearchRuleDirection(2);
  detector->Run();
  return detector->GetRuleDirection() != 0;
}

// Maps the frame `from` onto the frame `to` and answers the image, which is separate from the
// input: callers that no longer need the input remove it themselves. They also test for a null
// image.
QelSurface* QelSurfaceFlattenerCx2::MoveSurface(const QelSurface* surface, const QelMathAxis& from,
                                                const QelMathAxis& to) {
  QelTransfoManager manager(QelMathTransformation(from, to), GetFactory(), 50,
                            GetSoftwareConfiguration());
  manager.Add(surface);
  manager.Run();
  return manager.ReadImage(surface);
}

// Uses the source axis as it was set, whereas the development path replaces it by a frame it
// computes.
int QelSurfaceFlattenerCx2::PlaceSurface() {
  _Result = MoveSurface(_Surface, _SourceAxis, _TargetAxis);
  return _Result ? 0 : kRunFailed;
}

// The development is made unrun and run once, with both shortcuts off whatever the kept skill.
QelSurface* QelSurfaceFlattenerCx2::Develop() {
  std::unique_ptr<QelDevelopRuledSurface> development;
  try {
    development.reset(CreateDevelopRuledSurface(GetFactory(), GetSoftwareConfiguration(), _Surface,
                                                _SurfaceLimits, _Plane, QelSkillAdvanced));
    // Only 0 and 1 are passed on. Any other value, say 3, prints the message and goes on with 0
    // rather than failing.
    short method = 0;
    if (_Method == 1) {
      method = 1;
    } else if (_Method != 0) {
      QelVyrOutput::GetOut() << "Invalid option for develop method, Rotation assumed"
                             << "\n";
    }
    development->SetMethod(method);
    development->SetScaleRatio(_ScaleRatio);
    development->SetCylinderIntoPlane(false);
    development->SetTabulatedCylinderIntoPlane(false);
    development->Run();
    // Stored before the caller transfers any curve, because ComputeParamTransfo uses it to decide
    // whether U and V trade places.
    _RuleDirection = development->GetRuleDirection();
    return development->GetResult();
  } catch (const QelError&) {
    // Prints a trace and lets the same error go on to the caller; the development object is freed
    // on the way out.
    QelVyrOutput::GetOut() << "An error in flattening the ruled surface"
                           << "\n";
    throw;
  }
}

int QelSurfaceFlattenerCx2::DevelopAndPlace() {
  const DevelopmentTolerances tolerances = Tolerances();
  if (std::abs(_ScaleRatio) <= tolerances.smallLength) {
    _Result = nullptr;
    return kRunFailed;  // no development, so no result
  }
  // Comes after the ratio test, so a ratio near 0 fails even when a sweep was asked for.
  if (_SweepFlag) return SweepFlatten();
  QelSurface* developed = Develop();
  if (!developed) return kRunFailed;

  QelPCurve* flat = nullptr;
  // The -1 makes TransferPCurve choose its own tolerance. When there is no flat curve, the source
  // axis stays as it was set.
  TransferPCurve(_Surface, developed, _Curve, flat, -1);
  if (flat) _SourceAxis = FrameAtMiddle(*flat, *developed);
  QelSurface* placed = MoveSurface(developed, _SourceAxis, _TargetAxis);
  // The frame and the image have been taken by now, so both intermediates go, and they go before
  // the null test so that a failed move leaves neither behind.
  GetFactory()->Remove(developed);
  if (flat) GetFactory()->Remove(flat);
  if (!placed) return kRunFailed;
  _Result = placed;
  if (_Curve == _PCurve) KeepTheCurveSense();
  return 0;
}

// The frame at the middle of the flat curve: its tangent, then its principal normal turned away
// from the developed surface.
QelMathAxis QelSurfaceFlattenerCx2::FrameAtMiddle(const QelPCurve& flat,
                                                  const QelSurface& developed) {
  const DevelopmentTolerances tolerances = Tolerances();
  const QelCrvParam middle = Middle(flat, flat.GetLimits());
  const QelMathPoint p = flat.EvalPoint(middle);
  const QelMathVector d1 = flat.EvalFirstDeriv(middle), d2 = flat.EvalSecondDeriv(middle);
  const QelSurParam onSurface = flat.EvalSurParam(middle);
  const QelMathVector t = d1.Normalized();
  // The principal normal is lost when the curve does not turn, whatever its change of speed.
  const QelMathVector binormal = t.Cross(d2);
  // (t x d2) x t keeps the part of d2 across t. With t = (1, 0, 0) and d2 = (5, 2, 0), the
  // binormal is (0, 0, 2) and n becomes (0, 1, 0); the 5, a mere change of speed, drops out. On a
  // straight curve the normal of _Plane stands in for the binormal.
  QelMathVector n = binormal.Norm() > tolerances.smallLength
                        ? binormal.Normalized().Cross(t)
                        : QelMathVector(_Plane->GetNormal()).Cross(t);

  // The iso curve through the middle point tells which parameter leads off the flat curve: U when
  // the two coincide, V otherwise. It is needed only for this comparison and is removed at once.
  QelCurve* iso = developed.CreateIsoCurve(QelIsoParameterU, onSurface, GetFactory());
  const bool alongIso = iso && iso->IsConfused(QelMathTransformation(), &flat);
  if (iso) GetFactory()->Remove(iso);
  const QelSurLimits& range = developed.GetLimits();
  QelSurParam moved = onSurface;
  const double step = _Resolution - tolerances.smallLength;
  auto toward = [step](double value, double middleValue) {
    return value < middleValue ? value + step : value > middleValue ? value - step : value;
  };
  if (alongIso) {
    moved.SetU(toward(onSurface.GetU(), (range.GetULow() + range.GetUHigh()) / 2));
  } else {
    moved.SetV(toward(onSurface.GetV(), (range.GetVLow() + range.GetVHigh()) / 2));
  }
  const QelMathVector inward = developed.EvalPoint(moved) - p;
  // The probe stays on p when the point already lies at the middle of the range; `inward` is then
  // null, has no direction to normalise, and n is kept.
  if (inward.Norm() > 0 && inward.Normalized().Dot(n) > tolerances.length) n = -n;
  // For a curve other than the p-curve the normal is reversed once more. The third direction is
  // computed after both reversals, so the frame stays right-handed.
  if (_Curve != _PCurve) n = -n;
  return QelMathAxis(p, t, n, t.Cross(n));
}

// The flat image of the p-curve must run as the p-curve does in space; else the target axis is
// turned half a turn about its second direction and the result follows it.
void QelSurfaceFlattenerCx2::KeepTheCurveSense() {
  // Called only when _Curve is _PCurve, so the tangent in space and the tangent of the flat image
  // belong to the same curve.
  QelPCurve* moved = nullptr;
  TransferPCurve(_Surface, _Result, _PCurve, moved, -1);
  if (!moved) return;
  const QelMathVector flatTangent = moved->EvalFirstDeriv(Middle(*moved, moved->GetLimits()));
  const QelMathVector tangent = _Curve->EvalFirstDeriv(Middle(*_Curve, _CurveLimits));
  GetFactory()->Remove(moved);
  // Perpendicular tangents, with a product of exactly 0, count as agreeing.
  if (flatTangent.Dot(tangent) >= 0) return;
  const QelMathAxis former = _TargetAxis;
  const QelMathVector first = -former.GetFirstDirection();
  const QelMathVector second = former.GetSecondDirection();
  // Reversing the first direction and rebuilding the third makes a half turn, not a mirror: from x
  // and y, (-x) x y = -z. The turned axis stays in _TargetAxis, so a later run starts from it
  // unless the axis is set again.
  _TargetAxis = QelMathAxis(former.GetOrigin(), first, second, first.Cross(second));
  QelSurface* turned = MoveSurface(_Result, former, _TargetAxis);
  GetFactory()->Remove(_Result);
  _Result = turned;
}

// Answers the same pointer that it leaves in `moved`, null when there is no p-curve. The caller
// removes the curve when done with it.
QelPCurve* QelSurfaceFlattenerCx2::TransferPCurve(const void* source, QelSurface* target,
                                                  QelPCurve* pcurve, QelPCurve*& moved,
                                                  double tolerance) {
  moved = nullptr;
  if (!source && !target && pcurve) return nullptr;
  if (!pcurve) {
    QelVyrnull();
    return nullptr;
  }
  QelMathTransformation2D transformation;
  // Throws when _Surface or the target is null, so the mover is only made with a target to lay the
  // curve on.
  ComputeParamTransfo(_Surface, target, transformation);
  QelGeoFactory* working =
      target && target->GetFactory()
          ? const_cast<QelGeoFactory*>(target->GetFactory())->GetWorkingFactory()
          : GetFactory();
  const DevelopmentTolerances tolerances = Tolerances();
  // Any tolerance below the length tolerance is replaced, which is how the -1 of the callers in
  // this class is taken.
  if (tolerance < tolerances.length) tolerance = tolerances.valueB;
  std::unique_ptr<QelCloneAndMovePCurve> mover(QelCreateCloneAndMovePCurve(
      working, GetSoftwareConfiguration(), pcurve, pcurve->GetLimits(), target, tolerance));
  mover->SetTransformation(transformation);
  mover->Run();
  moved = mover->GetPCurve();
  return moved;
}

// From the parameters of the surface to flatten to those of the surface it became.
void QelSurfaceFlattenerCx2::ComputeParamTransfo(const QelSurface* source, const QelSurface* target,
                                                 QelMathTransformation2D& transformation) {
  if (!source || !target) {
    QelVyrOutput::GetOut() << "Error: Transformation couldn't be computed"
                           << "\n";
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelSurfaceFlattener",
                              "QelSurface");
  }
  // The source range is the one given to SetSurface, not the surface's own limits, and must not be
  // empty in U or V, since its extents are divisors below.
  const double ua = _SurfaceLimits.GetULow(), va = _SurfaceLimits.GetVLow();
  const double ub = _SurfaceLimits.GetUHigh(), vb = _SurfaceLimits.GetVHigh();
  const QelSurLimits& own = target->GetLimits();
  const double Ua = own.GetULow(), Va = own.GetVLow(), Ub = own.GetUHigh(), Vb = own.GetVHigh();
  transformation = QelMathTransformation2D();
  if (!IsPlane(target)) {
    // For rule direction 2 the parameters trade places: U grows with v and V with u. With v from 1
    // to 3 and U from 10 to 20, su = 10 / 2 = 5 and the shift is 10 - 5 * 1 = 5, so v = 1 gives 10
    // and v = 3 gives 20.
    if (_RuleDirection == 2) {
      const double su = (Ub - Ua) / (vb - va), sv = (Vb - Va) / (ub - ua);
      transformation.SetCoef(0, su, sv, 0, Ua - su * va, Va - sv * ua);
    } else {
      // Three matching corners fix the whole affine map; here U follows u and V follows v.
      transformation.Set(QelMathPoint2D(ua, va), QelMathPoint2D(ua, vb), QelMathPoint2D(ub, vb),
                         QelMathPoint2D(Ua, Va), QelMathPoint2D(Ua, Vb), QelMathPoint2D(Ub, Vb));
    }
    return;
  }
  // Below this level a planar target gets the transformation as default-constructed.
  if (_Level < QelVyrVersionLevel_Unfold_Problems1) return;
  const QelSurface* basic = source->GetBasicSurface();
  if (!basic) throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelSurfaceFlattener");
  const bool cylinder = _Level >= QelVyrVersionLevel_RuledShellUnfold_CylinderIntoPlane &&
                        basic->IsATypeOf(QelCylinderType);
  const bool tabulated = _Level >= QelVyrVersionLevel_RuledShellUnfold_TabulatedCylinderIntoPlane &&
                         basic->IsATypeOf(QelTabulatedCylinderType);
  // A shift alone, without scaling, that brings the low corner to (0, 0): with ua = 3, u = 5
  // becomes 2. Each of the two surface types has its own level from which this holds.
  if (cylinder || tabulated) {
    transformation.SetCoef(1, 0, 0, 1, -ua, -va);
    return;
  }
  const QelMathTransformation1D mapU = basic->GetTransformationU();
  const QelMathTransformation1D mapV = basic->GetTransformationV();
  // The parameters keep their order, and each is scaled and shifted by the basic surface's own
  // map: a scale of 2 and a shift of 1 take u = 3 to 7.
  transformation.SetCoef(mapU.GetScale(), 0, 0, mapV.GetScale(), mapU.GetShift(), mapV.GetShift());
}

// The caller owns the flattener and gives it back through Remove. A null argument raises the
// constructor's error instead of answering null.
QelSurfaceFlattener* CreateSurfaceFlattener(QelGeoFactory* factory,
                                            QelSoftwareConfiguration* configuration,
                                            const QelPCurve* pcurve, QelCrvLimits limits,
                                            const QelPlane* plane, QelSkillValue skill) {
  return new QelSurfaceFlattenerCx2(factory, configuration, pcurve, limits, plane, skill);
}

// Takes the pointer by reference and clears it, so a second call on the same variable deletes
// null, which does nothing.
void Remove(QelSurfaceFlattener*& operation) {
  delete operation;
  operation = nullptr;
}

}  // namespace galvorn
