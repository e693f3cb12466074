/*
 * Holds what surfaces have in common: limits within maximal limits, evaluation, closure tests and
 * curves at a constant parameter. The evaluation methods all end in EvalPartials, which a concrete
 * surface supplies. SetLimits fits a wish into the maximal range, while DefineLimits raises an
 * error on limits that do not fit. Limits are stored in DefineLimits alone, which then drops the
 * cached shapes and calls OnLimitsChanged.
 */
#include "galvorn/platform/geometry/surface.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/shape_cache.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/transformation_1d.h"
#include "platform/geometry/surface/parameter_range.h"
#include "platform/geometry/surface/surface_equation.h"

namespace galvorn {

using namespace geometry_checks;
using namespace surface_range;

namespace {

// Eight steps per smooth piece compare nine pairs of points, both ends included.
constexpr int kBorderSamplesPerPiece = 8;

/// Fits a range into the maximal one, which moves when the direction is periodic.
QelMathInterval FitRange(const QelMathInterval& wanted, double period, double epsilon,
                         QelMathInterval& maximal) {
  // With a period of 10 and a maximal range of 0 to 10, a wish for 12 to 15 moves the maximal
  // range to 12 to 22 and is kept whole. Without a period it is clamped. The epsilon keeps
  // rounding at an end from moving the range.
  const bool leaves = maximal.DistanceTo(wanted.GetStart()) > epsilon ||
                      maximal.DistanceTo(wanted.GetEnd()) > epsilon;
  if (period > 0 && leaves && std::isfinite(wanted.GetStart())) {
    maximal.Set(wanted.GetStart(), wanted.GetStart() + period);
  }
  // A NaN at either end gives the whole maximal range; an infinite end is clamped to it.
  if (std::isnan(wanted.GetStart()) || std::isnan(wanted.GetEnd())) return maximal;
  return {maximal.Clamp(wanted.GetStart()), maximal.Clamp(wanted.GetEnd())};
}

// Arcs count from 1. A direction without knots has a single arc, the whole maximal range.
QelMathInterval RangeOfArc(const QelSurface& surface, Direction direction, int arc) {
  const QelKnotVector* knots = KnotsOf(surface, direction);
  const int arcs = knots ? knots->GetNumberOfArcs() : 1;
  if (arc < 1 || arc > arcs)
    RaiseBadValueWithDetail("arc", "%d is not between 1 and %d", arc, arcs);
  if (knots == nullptr) return RangeOf(surface.GetMaxLimits(), direction);
  return {knots->GetKnotValue(arc), knots->GetKnotValue(arc + 1)};
}

// A periodic direction is closed at once. Otherwise points on the two opposite borders are
// compared at samples, by position only, so a closed surface may still have a crease at the seam.
bool IsClosedIn(const QelSurface& surface, Direction direction) {
  if (PeriodOf(surface, direction) > 0) return true;
  const bool inU = direction == Direction::kU;
  const Direction along = inU ? Direction::kV : Direction::kU;
  const QelMathInterval ends = RangeOf(surface.GetMaxLimits(), direction);
  const auto pointAt = [&](double end, double t) {
    return surface.EvalPoint(inU ? QelSurParam(end, t) : QelSurParam(t, end));
  };
  for (const auto& piece : SmoothPieces(surface, along, RangeOf(surface.GetMaxLimits(), along))) {
    for (int i = 0; i <= kBorderSamplesPerPiece; ++i) {
      const double t = piece.GetStart() + piece.GetLength() * i / kBorderSamplesPerPiece;
      const double gap = pointAt(ends.GetStart(), t).DistanceTo(pointAt(ends.GetEnd(), t));
      // Written so that a NaN distance counts as open.
      if (!(gap <= surface.GetTolerance()->GetResolution())) return false;
    }
  }
  return true;
}

QelSurLimits Scaled(const QelSurLimits& limits, double ratio) {
  return {limits.GetULow() * ratio, limits.GetVLow() * ratio, limits.GetUHigh() * ratio,
          limits.GetVHigh() * ratio};
}

}  // namespace

struct QelSurface::Equations {
  QelSurfaceEquation x, y, z;
};

QelSurface::QelSurface(const QelGeoFactory* factory)
    : QelGeometry(factory), _Reference(factory->MakeLasting<QelSurParamReference>(this)) {}

// Limits handed out by GetPatchLimits carry this reference, so its pointer is cleared before the
// surface goes.
QelSurface::~QelSurface() { _Reference->_Surface = nullptr; }

void QelSurface::Eval(const QelSurParam& param, int order, QelSurEvalLocal& result) const {
  // The order is checked here because EvalPartials may size its arrays for kMaxOrder without a
  // check of its own.
  QelRequireBetween(order, 0, QelSurEvalLocal::kMaxOrder, "order", QelInputErrorClass::kGeometry);
  EvalPartials(param, order, result.Data());
}

QelMathPoint QelSurface::EvalPoint(const QelSurParam& param) const {
  QelMathVector position;
  // Order 0 writes a single vector, so one variable is enough for the output.
  EvalPartials(param, 0, &position);
  return QelMathPoint(position);
}

void QelSurface::EvalFirstDeriv(const QelSurParam& param, QelMathVector& du,
                                QelMathVector& dv) const {
  QelMathVector partials[QelPartialCount(1)];
  EvalPartials(param, 1, partials);
  du = partials[QelPartialIndex(1, 0)];
  dv = partials[QelPartialIndex(0, 1)];
}

void QelSurface::EvalSecondDeriv(const QelSurParam& param, QelMathVector& duu, QelMathVector& duv,
                                 QelMathVector& dvv) const {
  QelSurEvalLocal local;
  Eval(param, 2, local);
  duu = local.GetDuu();
  duv = local.GetDuv();
  dvv = local.GetDvv();
}

void QelSurface::EvalThirdDeriv(const QelSurParam& param, QelMathVector& duuu, QelMathVector& duuv,
                                QelMathVector& duvv, QelMathVector& dvvv) const {
  QelSurEvalLocal local;
  Eval(param, 3, local);
  duuu = local.GetDuuu();
  duuv = local.GetDuuv();
  duvv = local.GetDuvv();
  dvvv = local.GetDvvv();
}

void QelSurface::GetEquations(const QelMathFunctionXY*& fx, const QelMathFunctionXY*& fy,
                              const QelMathFunctionXY*& fz) const {
  // Built on the first call and kept; the surface owns the functions, and the pointers must not be
  // used after it is gone.
  if (!_Equations) _Equations.reset(new Equations{{*this, 0}, {*this, 1}, {*this, 2}});
  fx = &_Equations->x;
  fy = &_Equations->y;
  fz = &_Equations->z;
}

void QelSurface::SetLimits(const QelSurLimits& limits) {
  // Empty limits ask for the whole maximal range.
  const QelSurLimits wanted = limits.IsEmpty() ? _MaxLimits : limits;
  const double epsilon = GetTolerance()->GetNoiseLength();
  QelMathInterval maxU = RangeOf(_MaxLimits, Direction::kU);
  QelMathInterval maxV = RangeOf(_MaxLimits, Direction::kV);
  const QelMathInterval u = FitRange(RangeOf(wanted, Direction::kU), GetPeriodU(), epsilon, maxU);
  const QelMathInterval v = FitRange(RangeOf(wanted, Direction::kV), GetPeriodV(), epsilon, maxV);
  // FitRange may have moved the maximal ranges of a periodic direction, so both boxes are stored
  // together.
  DefineLimits(LimitsOf(u, v), LimitsOf(maxU, maxV));
}

void QelSurface::DefineLimits(const QelSurLimits& limits, const QelSurLimits& maxLimits) {
  // The checks all come before the first member is written, so limits that are refused leave the
  // surface as it was.
  for (const QelSurLimits* box : {&limits, &maxLimits}) {
    Require(!box->IsEmpty(), "limits", "not set");
    RequireFinite({box->GetULow(), box->GetVLow(), box->GetUHigh(), box->GetVHigh()}, "limits");
  }
  if (!maxLimits.IsContaining(limits)) {
    geometry_checks::RaiseBadValueWithDetail(
        "limits",
        "from %.17g to %.17g in u and from %.17g to %.17g in v leave the maximal ones from %.17g "
        "to %.17g and from %.17g to %.17g",
        limits.GetULow(), limits.GetUHigh(), limits.GetVLow(), limits.GetVHigh(),
        maxLimits.GetULow(), maxLimits.GetUHigh(), maxLimits.GetVLow(), maxLimits.GetVHigh());
  }
  // A surface that answers true here must have knots in both directions, since both pointers are
  // dereferenced.
  if (LimitsStayOnKnots()) {
    geometry_checks::RequireLimitsOnKnots(maxLimits.GetULow(), maxLimits.GetUHigh(),
                                          *GetKnotVectorU(), "limits");
    geometry_checks::RequireLimitsOnKnots(maxLimits.GetVLow(), maxLimits.GetVHigh(),
                                          *GetKnotVectorV(), "limits");
  }
  // The arguments may refer to the members themselves, so the limits are copied before _MaxLimits
  // is overwritten.
  const QelSurLimits current(limits.GetLow(), limits.GetHigh());
  _MaxLimits = QelSurLimits(maxLimits.GetLow(), maxLimits.GetHigh());
  _Limits = current;
  _Limits.SetReference(_Reference);
  _MaxLimits.SetReference(_Reference);
  QelDropShapeCache(*this);
  // Called last, so an override already reads the new limits from GetLimits and GetMaxLimits.
  OnLimitsChanged();
}

QelSurLimits QelSurface::GetPatchLimits(int arcU, int arcV) const {
  QelSurLimits limits =
      LimitsOf(RangeOfArc(*this, Direction::kU, arcU), RangeOfArc(*this, Direction::kV, arcV));
  limits.SetReference(_Reference);
  return limits;
}

bool QelSurface::IsClosedInU() const { return IsClosedIn(*this, Direction::kU); }

bool QelSurface::IsClosedInV() const { return IsClosedIn(*this, Direction::kV); }

QelMathTransformation1D QelSurface::GetTransformationU() const { return {}; }

QelMathTransformation1D QelSurface::GetTransformationV() const { return {}; }

QelCurve* QelSurface::CreateIsoCurve(QelIsoParameter iso, const QelSurParam& param,
                                     const QelGeoFactory* factory) const {
  if (iso != QelIsoParameterU && iso != QelIsoParameterV) {
    RaiseBadValueWithDetail("iso parameter", "%d is not %d, along u, or %d, along v", int(iso),
                            int(QelIsoParameterU), int(QelIsoParameterV));
  }
  RequireFinite({param.GetU(), param.GetV()}, "parameter");
  // The temporary frees the curve if setting its limits throws. Without a factory argument the
  // curve goes into the surface's own.
  QelTemporary<QelCurve> curve(MakeIsoCurve(iso, param, factory ? *factory : *GetFactory()));
  if (!curve) return nullptr;

  // A curve at constant u runs along v, so it takes the surface's v ranges, and the other way
  // round.
  const auto limitsOnCurve = [&](const QelSurLimits& limits) {
    const QelMathInterval range = RangeOf(limits, FreeDirection(iso));
    return QelCrvLimits(curve->CreateParam(range.GetStart()), curve->CreateParam(range.GetEnd()));
  };
  curve->DefineLimits(limitsOnCurve(_Limits), limitsOnCurve(_MaxLimits));
  return curve.Release();
}

QelCurve* QelSurface::MakeIsoCurve(QelIsoParameter iso, const QelSurParam& param,
                                   const QelGeoFactory& factory) const {
  const bool alongV = iso == QelIsoParameterU;
  const QelMathInterval range = RangeOf(_MaxLimits, FreeDirection(iso));
  // The line is drawn in the parameter plane and starts at 0 in the free direction, so its
  // parameter is the free one. For u = 3 it starts at (3, 0) and runs along (0, 1), and at 5 it is
  // at (3, 5).
  QelTemporary<QelCurve> line(GetFactory()->CreatePLine(
      alongV ? QelMathPoint2D(param.GetU(), 0) : QelMathPoint2D(0, param.GetV()),
      alongV ? QelMathVector2D(0, 1) : QelMathVector2D(1, 0), range.GetStart(), range.GetEnd(),
      this));
  // The line lies on this surface and is made in the surface's factory. For another factory a
  // clone is returned and the temporary line goes.
  return &factory == GetFactory() ? line.Release() : QelCloneGeometry(line.Get(), &factory);
}

// Takes over the image and frees it if its limits are refused. Both boxes are replaced, since the
// image's constructor may have chosen other maximal limits than the scaled ones.
QelSurface* QelSurface::WithImageLimits(QelSurface* image, const QelCloneManager& manager) const {
  QelTemporary<QelSurface> guard(image);
  const double ratio = manager.GetScaleRatio();
  image->DefineLimits(Scaled(_Limits, ratio), Scaled(_MaxLimits, ratio));
  return guard.Release();
}

void QelSurface::Dump(QelVyrOutput& output) const {
  QelGeometry::Dump(output);
  output << "  limits " << _Limits << "\n";
}

}  // namespace galvorn
