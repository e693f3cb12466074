/*
 * Evaluates a surface that lies at a signed distance from a base surface along its normal, under
 * the same parameters. EvalPartials gets the point and the partials to second order from the base
 * and the partials of its normal, then takes third partials as numeric differences of the second
 * ones. The base is read anew on each evaluation, while the limits are taken over from it at
 * construction. If the base reduces to a plane, the constructor also prepares a plane, which
 * GetBasicSurface moves into place when asked.
 */
#include "galvorn/platform/geometry/offset_surface.h"

#include <algorithm>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/transformation_1d.h"
#include "galvorn/platform/numerics/function/normal.h"
#include "platform/geometry/surface/parameter_range.h"

namespace galvorn {

using namespace surface_range;

namespace {

/// The step of the third derivatives, as a part of the arc or of the whole range.
constexpr double kStepRatio = 1e-5;
/// In model scales: a range without knots counts as no longer than this.
constexpr double kLongestRange = 100;

/// f'(t) is the sum of weights[k] f(t + offsets[k] step) / step, to the second order.
struct Stencil {
  int count;
  double offsets[3];
  double weights[3];
  double step;
};

/// Central, except next to a knot, where it stays on the arc of t.
Stencil ChooseStencil(const QelSurface& surface, Direction direction, double t, int hint) {
  const auto central = [](double step) { return Stencil{2, {-1, 1}, {-0.5, 0.5}, step}; };
  // A negative step mirrors the samples to t, t - h and t - 2h. Dividing by that same negative
  // step then corrects the sign, so one set of weights serves both ends of an arc.
  const auto oneSided = [](double step) { return Stencil{3, {0, 1, 2}, {-1.5, 2, -0.5}, step}; };
  const QelKnotVector* knots = KnotsOf(surface, direction);
  if (knots == nullptr) {
    // The cap keeps a very long range from stretching the step: at a scale of 1, a range of 20000
    // gives a step of 1e-3 instead of 0.2.
    return central(kStepRatio * std::min(RangeOf(surface.GetMaxLimits(), direction).GetLength(),
                                         kLongestRange * surface.GetTolerance()->GetScale()));
  }
  const ArcPlace place = Locate(*knots, t, hint);
  const double length = knots->GetKnots()[place.index + 1] - knots->GetKnots()[place.index];
  const double step = kStepRatio * length;
  // Second partials may jump at a knot, so no sample may cross one. On an arc from 2 to 4 the step
  // is 2e-5: t = 2 samples forward to 2.00004, t = 3 samples both sides, and t = 4 placed on this
  // arc has local = 2 and samples backward.
  if (place.local <= step) return oneSided(step);
  return place.local >= length - step ? oneSided(-step) : central(step);
}

QelMathSurfaceDerivatives DerivativesOf(const QelSurEvalLocal& s) {
  return {s.GetDu(),   s.GetDv(),   s.GetDuu(),  s.GetDuv(), s.GetDvv(),
          s.GetDuuu(), s.GetDuuv(), s.GetDuvv(), s.GetDvvv()};
}

}  // namespace

QelOffsetSurface* QelGeoFactory::CreateOffsetSurface(const QelSurface* base, double offset) const {
  return Make<QelOffsetSurface>(base, offset);
}

QelOffsetSurface::QelOffsetSurface(const QelGeoFactory* factory, const QelSurface* base,
                                   double offset)
    : QelSurface(factory), _Base(geometry_checks::RequireOperand(base, "base")), _Offset(offset) {
  geometry_checks::RequireFinite({offset}, "offset");
  DefineLimits(base->GetLimits(), base->GetMaxLimits());
  // Asking for the basic surface rather than the base itself lets an offset of an offset plane
  // count as a plane too. The plane made here is still unshifted.
  if (const QelPlane* plane = QelCast<QelPlane>(base->GetBasicSurface())) {
    _ShiftedPlane = QelHoldAsOperand(factory->CreatePlane(plane->GetPlane()));
  }
}

// Takes an order from 0 to 2. Differentiating S + offset * N term by term makes each partial the
// base's own plus the offset times the same partial of the normal.
void QelOffsetSurface::EvalToSecondOrder(const QelSurParam& param, int order,
                                         QelMathVector* partials) const {
  if (order == 0) {
    QelMathVector normal = QelMathI;
    _Base->EvalNormal(param, normal);
    partials[0] = QelMathVector(_Base->EvalPoint(param)) + normal * _Offset;
    return;
  }
  QelSurEvalLocal base;
  // The normal is built from first partials, so its partials of order k need those of the base to
  // order k + 1: order 2 reads the base to the third.
  _Base->Eval(param, order + 1, base);

  const QelMathFunctionXY *x = nullptr, *y = nullptr, *z = nullptr;
  _Base->GetEquations(x, y, z);
  const QelSurParam center = _Base->GetLimits().GetMiddle();
  const QelMathNormal normal(x, y, z, center.GetU(), center.GetV(), GetTolerance());
  QelMathVector n[QelPartialCount(2)];
  if (order == 1) {
    normal.EvalNormalAndDeriv(n[0], n[1], n[2], param.GetU(), param.GetV(), DerivativesOf(base));
  } else {
    normal.EvalNormalDerivAndSecondDeriv(n[0], n[1], n[2], n[3], n[4], n[5], param.GetU(),
                                         param.GetV(), DerivativesOf(base));
  }
  // For order 1 this stops after the value, u and v entries, before the entries of n that were not
  // evaluated.
  for (int i = 0; i < QelPartialCount(order); ++i) partials[i] = base.Data()[i] + n[i] * _Offset;
}

// Each direction costs two or three evaluations to second order, and each of those reads the base
// to third order.
void QelOffsetSurface::DifferentiateSecondOrder(const QelSurParam& param,
                                                QelMathVector* partials) const {
  // Differences in u give Suuu, and Suuv from Suv. Those in v give Svvv, and Suvv from Suv.
  for (const Direction direction : kDirections) {
    const bool inU = direction == Direction::kU;
    const Stencil stencil = ChooseStencil(*this, direction, inU ? param.GetU() : param.GetV(),
                                          inU ? param.GetArcHintU() : param.GetArcHintV());
    QelMathVector pure, mixed;
    for (int k = 0; k < stencil.count; ++k) {
      const double shift = stencil.offsets[k] * stencil.step;
      QelSurParam near(param.GetU() + (inU ? shift : 0), param.GetV() + (inU ? 0 : shift));
      // The hints go with each sample, so that one landing exactly on a knot is evaluated on the
      // arc the stencil was chosen for.
      near.SetArcHints(param.GetArcHintU(), param.GetArcHintV());
      QelSurEvalLocal local;
      EvalToSecondOrder(near, 2, local.Data());
      pure += (inU ? local.GetDuu() : local.GetDvv()) * stencil.weights[k];
      mixed += local.GetDuv() * stencil.weights[k];
    }
    partials[inU ? QelPartialIndex(3, 0) : QelPartialIndex(0, 3)] = pure / stencil.step;
    partials[inU ? QelPartialIndex(2, 1) : QelPartialIndex(1, 2)] = mixed / stencil.step;
  }
}

void QelOffsetSurface::EvalPartials(const QelSurParam& param, int order,
                                    QelMathVector* partials) const {
  EvalToSecondOrder(param, std::min(order, 2), partials);
  if (order > 2) DifferentiateSecondOrder(param, partials);
}

// A point here has the same u and v as the base point under it, so the base's parameter
// transformation holds unchanged.
QelMathTransformation1D QelOffsetSurface::GetTransformationU() const {
  return _Base->GetTransformationU();
}

QelMathTransformation1D QelOffsetSurface::GetTransformationV() const {
  return _Base->GetTransformationV();
}

// Hands out the same held plane on each call after overwriting it, so a pointer kept from an
// earlier call shows the new position and limits. A base plane at z = 0 with normal (0, 0, 1) and
// offset 5 gives z = 5.
QelSurface* QelOffsetSurface::GetBasicSurface() const {
  const QelPlane* base = _ShiftedPlane ? QelCast<QelPlane>(_Base->GetBasicSurface()) : nullptr;
  if (base == nullptr) return QelSurface::GetBasicSurface();
  QelMathPlane shifted = base->GetPlane();
  shifted.SetOrigin(base->GetOrigin() + base->GetNormal() * _Offset);
  _ShiftedPlane->SetPlane(shifted);
  _ShiftedPlane->DefineLimits(GetLimits(), GetMaxLimits());
  return _ShiftedPlane.Get();
}

QelGeometry* QelOffsetSurface::CreateImage(QelCloneManager& manager) const {
  // The offset is a length and scales with the model: 3 under a scale ratio of 2 becomes 6.
  return WithImageLimits(
      manager.GetFactory()->CreateOffsetSurface(manager.ImageOfComponent(GetOffsetBase()),
                                                _Offset * manager.GetScaleRatio()),
      manager);
}

}  // namespace galvorn
