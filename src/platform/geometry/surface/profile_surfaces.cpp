/*
 * Builds and evaluates surfaces swept from a profile curve, by turning it about an axis or by
 * sliding it along a direction. The parameter u runs on the profile and v measures the sweep as a
 * length. The factory methods copy and trim the profile first, then take the surface's u range
 * from that copy. Evaluation gets the profile's derivatives from EvalProfile and adds the
 * dependence on v. The u limits of the surface are written back to the profile by OnLimitsChanged,
 * so the base constructor must have stored the profile before StartLimits runs.
 */
#include "galvorn/platform/geometry/profile_surfaces.h"

#include <algorithm>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/transformation_1d.h"
#include "platform/geometry/surface/parameter_range.h"
#include "platform/geometry/surface/turning.h"

namespace galvorn {

using namespace geometry_checks;
using namespace surface_range;
using namespace surface_turning;

namespace {

/// A copy on those limits, which dies with its last holder.
QelHold<QelCurve> CopyProfile(const QelGeoFactory& factory, const QelCurve* profile,
                              const QelCrvLimits& limits) {
  RequireOperand(profile, "profile");
  Require(!limits.IsEmpty(), "limits", "not set");
  CheckedRange(limits.GetLowValue(), limits.GetHighValue());
  // An edge curve is replaced by the curve it rests on, so the copy is taken of that curve and the
  // limits are set on it.
  if (const auto* edgeCurve = QelCast<QelEdgeCurve>(profile)) profile = edgeCurve->GetCurve();
  // The caller has to keep this hold until the surface is made; if a later check throws, the hold
  // lets the copy go.
  QelHold<QelCurve> copy = QelHoldAsOperand(QelCloneGeometry(profile, &factory));
  copy->SetLimits(limits);
  return copy;
}

// Reads the range back from the copy, so the surface starts on what the curve holds after
// SetLimits and not on what was asked for.
QelMathInterval RangeOfProfile(const QelCurve& profile) {
  return CheckedRange(profile.GetLimits().GetLowValue(), profile.GetLimits().GetHighValue());
}

QelMathLine LineOf(const QelMathAxis& axis) { return {axis.GetOrigin(), axis.GetThirdDirection()}; }

// The maximum is taken over the sample points alone, so it may fall a little short of the true
// one. It is 0 when the samples all lie on the line.
double GreatestDistance(const QelCurve& curve, const QelMathLine& line) {
  double greatest = 0;
  for (const QelCrvParam& param : curve.GetSampleParams(curve.GetLimits())) {
    greatest = std::max(greatest, line.DistanceTo(curve.EvalPoint(param)));
  }
  return greatest;
}

// Keeps the first and third directions and flips the second when the triple product is negative.
// For X, Y, -Z the product is -1, and the result is X, -Y, -Z.
QelMathAxis RightHanded(QelMathAxis axis) {
  QelMathVector first, second, third;
  axis.GetDirections(first, second, third);
  if (first.Cross(second).Dot(third) < 0) axis.SetRawDirections(first, -second, third);
  return axis;
}

// An infinite component would pass the length test below, hence the check for finite values before
// it.
QelMathDirection CheckedDirection(const QelMathVector& direction) {
  RequireFinite({direction.Data(), 3}, "direction");
  if (!(direction.SquareNorm() > 0))
    RaiseBadValueWithDetail("direction", "(0, 0, 0) has no length");
  return direction;
}

}  // namespace

QelProfileSurface::QelProfileSurface(const QelGeoFactory* factory, const QelCurve* profile)
    : QelSurface(factory), _Profile(RequireOperand(profile, "profile")) {}

// The maximal box is widened by the limits because DefineLimits refuses limits that leave it. With
// maximal v from -10 to 10 and limits from 0 to 20, the maximal range becomes -10 to 20.
void QelProfileSurface::StartLimits(const QelSurLimits& limits, double maxVLow, double maxVHigh) {
  const QelCrvLimits u = _Profile->GetMaxLimits();
  QelSurLimits maxLimits(u.GetLowValue(), maxVLow, u.GetHighValue(), maxVHigh);
  maxLimits.AddInside(limits);
  DefineLimits(limits, maxLimits);
}

// Both parameters are lengths, so both scale: at a ratio of 2, u from 0 to 5 becomes 0 to 10.
QelSurLimits QelProfileSurface::ScaledLimits(const QelCloneManager& manager) const {
  const double ratio = manager.GetScaleRatio();
  const QelSurLimits& limits = GetLimits();
  return {ratio * limits.GetULow(), ratio * limits.GetVLow(), ratio * limits.GetUHigh(),
          ratio * limits.GetVHigh()};
}

// DefineLimits calls this after storing the new limits. It changes the profile itself, so a
// profile must not be shared with a holder that relies on its limits.
void QelProfileSurface::OnLimitsChanged() {
  _Profile->DefineLimits({GetLimits().GetULow(), GetLimits().GetUHigh()},
                         {GetMaxLimits().GetULow(), GetMaxLimits().GetUHigh()});
}

double QelProfileSurface::GetPeriodU() const {
  return _Profile->IsPeriodic() ? _Profile->GetPeriod() : 0;
}

const QelKnotVector* QelProfileSurface::GetKnotVectorU() const { return _Profile->GetKnotVector(); }

// The output needs room for order + 1 vectors, with the position first.
void QelProfileSurface::EvalProfile(const QelSurParam& param, int order,
                                    QelMathVector* derivatives) const {
  const int hint = param.GetArcHintU();
  QelCrvParam onProfile = _Profile->CreateParam(param.GetU());
  // The hint matters where u is a knot, at which the derivatives may differ between the two sides.
  // A hint that is neither left nor right is taken as the number of an arc.
  if (hint == QelSurParam::kLeftArc) {
    onProfile = onProfile.OnLeftArc();
  } else if (hint != QelSurParam::kRightArc) {
    onProfile = QelCrvParam::OnArc(param.GetU(), hint, _Profile->GetParamReference());
  }
  QelCrvDerivatives values;
  _Profile->EvalDerivatives(onProfile, order, values);
  std::copy_n(values.begin(), order + 1, derivatives);
}

// Works on an image made in the given factory, so the surface's own profile stays where it is. The
// image can be read only after Run.
QelCurve* QelProfileSurface::MoveProfile(const QelMathTransformation& motion,
                                         const QelGeoFactory& factory) const {
  QelTransfoManager manager(motion, &factory);
  manager.Add(GetProfile());
  manager.Run();
  return manager.ReadImage(GetProfile());
}

// ---- Revolution ----

QelRevolutionSurface* QelGeoFactory::CreateRevolutionSurface(const QelCurve* profile,
                                                             const QelMathAxis& axis,
                                                             double startAngle, double endAngle,
                                                             bool* reversed) const {
  // The profile is checked here because its limits are read before the other overload can check
  // it.
  return CreateRevolutionSurface(profile, RequireOperand(profile, "profile")->GetLimits(), axis,
                                 startAngle, endAngle, reversed);
}

QelRevolutionSurface* QelGeoFactory::CreateRevolutionSurface(const QelCurve* profile,
                                                             const QelCrvLimits& limits,
                                                             const QelMathAxis& axis,
                                                             double startAngle, double endAngle,
                                                             bool* reversed) const {
  const QelHold<QelCurve> copy = CopyProfile(*this, profile, limits);
  const QelMathAxis frame = RightHanded(Orthonormal(axis));
  // Measured on the trimmed copy, so other limits on the same profile can give another scale in v.
  // With a radius of 5, a full turn is about 31.4 long.
  const double radius = GreatestDistance(*copy, LineOf(frame));
  if (reversed) *reversed = false;
  return Make<QelRevolutionSurface>(
      copy.Get(), frame, radius,
      LimitsOf(RangeOfProfile(*copy), AngularRange(startAngle, endAngle, radius)));
}

QelRevolutionSurface::QelRevolutionSurface(const QelGeoFactory* factory, const QelCurve* profile,
                                           const QelMathAxis& axis, double vRadius,
                                           const QelSurLimits& limits)
    : QelProfileSurface(factory, profile),
      _Axis(CheckedAxis(axis)),
      _VRadius(CheckedRadius(*factory, vRadius)) {
  // The maximal range is one full turn counted from the start of the limits, not from 0. For a
  // radius of 2 and limits that start at 3, it runs from 3 to about 15.57.
  StartLimits(limits, limits.GetVLow(), limits.GetVLow() + Qel2PI * vRadius);
}

void QelRevolutionSurface::EvalPartials(const QelSurParam& param, int order,
                                        QelMathVector* partials) const {
  QelCrvDerivatives profile;
  EvalProfile(param, order, profile.data());
  // Only the position is taken relative to the axis; the higher entries are derivatives, which a
  // shift of origin leaves alone.
  profile[0] -= QelMathVector(_Axis.GetOrigin());
  const QelMathVector& up = _Axis.GetThirdDirection();
  const Harmonic turn(param.GetV(), _VRadius);
  for (int i = 0; i <= order; ++i) {
    // A turn about the axis leaves the axial part as it is and carries the radial part towards the
    // tangential one. The axial part does not depend on v, so it enters only the partials with j =
    // 0.
    const QelMathVector axial = up * profile[i].Dot(up);
    const QelMathVector radial = profile[i] - axial;
    const QelMathVector tangential = up.Cross(radial);
    for (int j = 0; i + j <= order; ++j) {
      partials[QelPartialIndex(i, j)] = turn.Combine(j, radial, tangential);
    }
    // Added after the inner loop, which assigns this entry and would overwrite an earlier sum.
    partials[QelPartialIndex(i, 0)] += axial;
  }
  partials[0] += QelMathVector(_Axis.GetOrigin());
}

double QelRevolutionSurface::GetPeriodV() const { return Qel2PI * _VRadius; }

// Takes v to an angle: with a radius of 5, v = 10 is an angle of 2.
QelMathTransformation1D QelRevolutionSurface::GetTransformationV() const {
  return {1 / _VRadius, 0};
}

// The radius grows with the v limits, so v / _VRadius gives the same angle on the image. It is
// passed on, not measured again on the moved profile.
QelGeometry* QelRevolutionSurface::CreateImage(QelCloneManager& manager) const {
  return WithImageLimits(manager.GetFactory()->Make<QelRevolutionSurface>(
                             manager.ImageOfComponent(GetProfile()), manager.Move(_Axis),
                             _VRadius * manager.GetScaleRatio(), ScaledLimits(manager)),
                         manager);
}

QelCurve* QelRevolutionSurface::MakeIsoCurve(QelIsoParameter iso, const QelSurParam& param,
                                             const QelGeoFactory& factory) const {
  const QelMathLine line = LineOf(_Axis);
  // At constant v the curve is the profile turned by the angle v / _VRadius.
  if (iso == QelIsoParameterV) return MoveProfile({param.GetV() / _VRadius, line}, factory);
  QelMathVector position;
  EvalProfile(param, 0, &position);
  // At constant u the curve is a circle about the foot of the profile point on the axis. The cross
  // product gives the direction in which v grows, with the same length as the radial vector.
  const QelMathPoint center = line.Project(QelMathPoint(position));
  const QelMathVector radial = QelMathPoint(position) - center;
  return CreateIsoCircle(factory, center, radial, line.GetDirection().Cross(radial), _VRadius);
}

// ---- Tabulated cylinder ----

QelTabulatedCylinder* QelGeoFactory::CreateTabulatedCylinder(const QelCurve* profile,
                                                             const QelCrvLimits& limits,
                                                             const QelMathVector& direction,
                                                             double startHeight, double endHeight,
                                                             bool* reversed) const {
  const QelHold<QelCurve> copy = CopyProfile(*this, profile, limits);
  if (reversed) *reversed = false;
  return Make<QelTabulatedCylinder>(
      copy.Get(), CheckedDirection(direction),
      LimitsOf(RangeOfProfile(*copy), CheckedRange(startHeight, endHeight)));
}

QelTabulatedCylinder::QelTabulatedCylinder(const QelGeoFactory* factory, const QelCurve* profile,
                                           const QelMathDirection& direction,
                                           const QelSurLimits& limits)
    : QelProfileSurface(factory, profile), _Direction(direction) {
  // v is a length along the direction, which EvalPartials also returns as the partial in v, so the
  // norm has to be 1. The negated test refuses a NaN norm too.
  if (!(std::abs(direction.Norm() - 1) <= GetTolerance()->GetFineRatio())) {
    RaiseBadValueWithDetail("direction",
                            "its norm %.17g leaves 1 by more than %g: it is not a unit vector",
                            direction.Norm(), GetTolerance()->GetFineRatio());
  }
  StartLimits(limits, -factory->GetModelSize(), factory->GetModelSize());
}

void QelTabulatedCylinder::SetDirection(const QelMathVector& direction) {
  _Direction = CheckedDirection(direction);
}

void QelTabulatedCylinder::EvalPartials(const QelSurParam& param, int order,
                                        QelMathVector* partials) const {
  QelCrvDerivatives profile;
  EvalProfile(param, order, profile.data());
  // The surface is linear in v, so the mixed partials and those of order two or more in v are
  // zero. At order 2, duv and dvv keep the zeros written here.
  std::fill_n(partials, QelPartialCount(order), QelMathVector());
  for (int i = 0; i <= order; ++i) partials[QelPartialIndex(i, 0)] = profile[i];
  partials[0] += _Direction * param.GetV();
  if (order > 0) partials[QelPartialIndex(0, 1)] = _Direction;
}

QelMathBox QelTabulatedCylinder::GetBoundingBox(const QelSurLimits& limits) const {
  QelMathBox box;
  if (limits.IsEmpty()) return box;
  const QelMathBox profile = GetProfile()->GetBoundingBox({limits.GetULow(), limits.GetUHigh()});
  // Points between the two end heights lie between the two shifted profile boxes, so the ends are
  // enough. A profile box from (0, 0, 0) to (1, 1, 0), moved along Z with v from 0 to 5, gives (0,
  // 0, 0) to (1, 1, 5).
  for (const double v : {limits.GetVLow(), limits.GetVHigh()}) {
    box.AddInside(profile.GetLow() + _Direction * v);
    box.AddInside(profile.GetHigh() + _Direction * v);
  }
  return box;
}

// The direction is turned but not scaled, since the constructor wants a unit vector; the scale
// goes into the v limits.
QelGeometry* QelTabulatedCylinder::CreateImage(QelCloneManager& manager) const {
  return WithImageLimits(
      manager.GetFactory()->Make<QelTabulatedCylinder>(
          manager.ImageOfComponent(GetProfile()),
          QelMathDirection::FromRaw(manager.Turn(_Direction)), ScaledLimits(manager)),
      manager);
}

QelCurve* QelTabulatedCylinder::MakeIsoCurve(QelIsoParameter iso, const QelSurParam& param,
                                             const QelGeoFactory& factory) const {
  if (iso == QelIsoParameterV) {
    return MoveProfile(QelMathTransformation(_Direction * param.GetV()), factory);
  }
  QelMathVector position;
  EvalProfile(param, 0, &position);
  // The profile point is where v = 0, and the direction has unit length, so lengths on the line
  // agree with v.
  return factory.CreateLine(QelMathPoint(position), _Direction);
}

}  // namespace galvorn
