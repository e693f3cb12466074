/*
 * Turns a curve given by two functions u(t) and v(t) into a curve in space. Derived classes supply
 * the (u, v) derivatives through EvalUVDerivatives; EvalDerivatives composes them with the partial
 * derivatives of the support or, without a support, reads them as points (u, v, 0). Because the
 * support may have knots of its own, evaluated surface parameters carry arc hints that name the
 * patch on the curve's side of such a knot. Extremes, boxes and nearest points are worked out in
 * the (u, v) plane where the support is planar, since there the map to space is affine. Cloning
 * and projection go through CreateSimilar, which also reports how the curve parameter changes.
 */
#include "galvorn/platform/geometry/pcurve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/surface.h"
#include "platform/geometry/curves/arcs.h"
#include "platform/geometry/curves/coordinate_view.h"
#include "platform/geometry/curves/planar_similarity.h"
#include "platform/geometry/curves/sampling.h"

namespace galvorn {
namespace {

// The frame of curves without a support. GetSupportFrame hands out its address, so it has to
// outlive every call.
constexpr QelMathPlane kCanonicalPlane;

/// The derivatives of S(u(t), v(t)), from the partial derivatives in the order of
/// `QelPartialIndex`.
void ApplyChainRule(const QelMathVector* partials, const QelUVDerivatives& uv, int order,
                    QelCrvDerivatives& values) {
  const auto partial = [&](int i, int j) { return partials[QelPartialIndex(i, j)]; };
  // The linear part, S_u * a_u + S_v * a_v, which is the whole first derivative when a is the (u,
  // v) tangent.
  const auto first = [&](const QelMathVector2D& a) {
    return partial(1, 0) * a.GetX() + partial(0, 1) * a.GetY();
  };
  // The bilinear form of the second partials, symmetric in a and b. With a = b the mixed term
  // doubles to 2 * S_uv * du * dv; with two different vectors it supplies the cross term of the
  // third derivative.
  const auto second = [&](const QelMathVector2D& a, const QelMathVector2D& b) {
    return partial(2, 0) * (a.GetX() * b.GetX()) +
           partial(1, 1) * (a.GetX() * b.GetY() + a.GetY() * b.GetX()) +
           partial(0, 2) * (a.GetY() * b.GetY());
  };
  values[0] = partial(0, 0);
  if (order >= 1) values[1] = first(uv[1]);
  if (order >= 2) values[2] = second(uv[1], uv[1]) + first(uv[2]);
  // Third partials and uv[3] are touched only past this point, so lower orders need not provide
  // them.
  if (order < 3) return;
  const double du = uv[1].GetX();
  const double dv = uv[1].GetY();
  // The cubic form of the tangent, plus three times the form of first and second derivative, plus
  // the linear part of the third. For S = u * v with u = t and v = t * t, the point is t cubed:
  // the cubic form gives 0, second((1, 2t), (0, 2)) gives 2, and 2 * 3 = 6 is the third
  // derivative.
  values[3] = partial(3, 0) * (du * du * du) + partial(2, 1) * (3 * du * du * dv) +
              partial(1, 2) * (3 * du * dv * dv) + partial(0, 3) * (dv * dv * dv) +
              second(uv[1], uv[2]) * 3 + first(uv[3]);
}

void Lift(const QelUVDerivatives& uv, int order, QelCrvDerivatives& values) {
  for (int k = 0; k <= order; ++k) values[k] = {uv[k].GetX(), uv[k].GetY(), 0};
}

/// Whether the parameter looks back: it ends the curve, or the arc that it names.
bool LooksBack(const QelCurve& curve, const QelCrvParam& param) {
  const QelKnotVector* knots = curve.GetKnotVector();
  const double t = param.GetParam();
  // At a knot t shared by two arcs, the parameter looks back if it names the arc that ends there
  // and forward if it names the one that starts there. The comparison is exact, so a parameter
  // merely near the knot does not count as its end.
  const bool endsArc = knots && curves::IsOnArc(*knots, param.GetArc(), t) &&
                       t == curves::StartOfArc(*knots, param.GetArc() + 1);
  // The end of the current limits counts as well, so a trimmed curve looks back at its trimmed end
  // even in the middle of an arc.
  return endsArc || t == curve.GetLimits().GetHighValue();
}

/// On a knot of the support, picks the patch in which the curve lies on the parameter's side.
void PickPatch(const QelCurve& curve, const QelCrvParam& param, const QelMathVector2D& tangent,
               QelSurParam& onSupport) {
  // At a parameter that looks back, the curve lies behind the point, so the reversed tangent is
  // what points into it. With u' = -2 this gives the left arc in u at an ordinary parameter, but
  // the right arc at the curve's end.
  const QelMathVector2D inward = LooksBack(curve, param) ? -tangent : tangent;
  // A zero component takes the right arc, as the curve then gives no side to first order.
  onSupport.SetArcHints(inward.GetX() < 0 ? QelSurParam::kLeftArc : QelSurParam::kRightArc,
                        inward.GetY() < 0 ? QelSurParam::kLeftArc : QelSurParam::kRightArc);
}

/// The number of knots between two values; none without knots.
int CountKnotsCrossed(const QelKnotVector* knots, double from, double to) {
  // The absolute value makes the count independent of the direction of travel. A curve that
  // crosses a knot and returns between the two values counts as 0.
  return knots ? std::abs(curves::RankOfArc(*knots, to) - curves::RankOfArc(*knots, from)) : 0;
}

/// The inner knot within `ratio` of the knot vector's range of a value, or the value itself: a
/// surface parameter is no length, so its epsilon follows the range and not the model scale.
double SnapToKnot(const QelKnotVector* knots, double value, double ratio) {
  if (!knots) return value;
  const double epsilon = ratio * std::fabs(knots->GetLastKnot() - knots->GetFirstKnot());
  // Ranks start at 1, so this loop leaves out the first and last knot, which have no second patch
  // to choose. For knots from 0 to 10 and a ratio of 1e-6, a value within 1e-5 of an inner knot
  // becomes exactly that knot.
  for (int rank = 2; rank < knots->GetNumberOfKnots(); ++rank) {
    const double knot = knots->GetKnotValue(rank);
    if (std::fabs(value - knot) <= epsilon) return knot;
  }
  return value;
}

}  // namespace

struct QelPCurve::UVEquations : curves::EquationCache {};

QelPCurve::QelPCurve(const QelGeoFactory* factory, const QelSurface* surface)
    : QelCurve(factory), _Support(surface) {}

// Defined here, where UVEquations is a complete type, as destroying the cache requires.
QelPCurve::~QelPCurve() = default;

// Unlike the constructor, which takes a null surface for a curve in the z = 0 plane, this passes
// the surface through RequireOperand first.
void QelPCurve::SetSupport(const QelSurface* surface) {
  _Support.Reset(geometry_checks::RequireOperand(surface, "support"));
}

QelSurParam QelPCurve::OnSupport(const QelMathVector2D& uv) const {
  return {uv.GetX(), uv.GetY(), _Support ? _Support->GetParamReference() : nullptr};
}

QelPlane* QelPCurve::GetSupportPlane() const { return QelCast<QelPlane>(_Support.Get()); }

// Null means that the support is not a plane. Callers take it as the sign that (u, v) is no affine
// picture of space, and that their planar shortcuts do not apply.
const QelMathPlane* QelPCurve::GetSupportFrame() const {
  if (!_Support) return &kCanonicalPlane;
  const QelPlane* plane = GetSupportPlane();
  return plane ? &plane->GetPlane() : nullptr;
}

void QelPCurve::EvalDerivatives(const QelCrvParam& param, int order,
                                QelCrvDerivatives& values) const {
  QelUVDerivatives uv;
  EvalUVDerivatives(param, order, uv);
  if (!_Support) return Lift(uv, order, values);

  QelSurParam onSupport = OnSupport(uv[0]);
  // At order 0 the tangent uv[1] has not been asked for, so no patch can be picked from it. From
  // order 1 on the hints have to be set before EvalPartials, because the partials on a support
  // knot may differ between its two patches.
  if (order >= 1) PickPatch(*this, param, uv[1], onSupport);
  QelEvalBuffer<QelSurEvalLocal> partials;
  _Support->EvalPartials(onSupport, order, partials.values.Data());
  ApplyChainRule(partials.values.Data(), uv, order, values);
}

void QelPCurve::EvalUV(const QelCrvParam& param, QelCrvEvalCommand command, QelSurParam* point,
                       QelMathVector2D* first, QelMathVector2D* second,
                       QelMathVector2D* third) const {
  QelUVDerivatives uv;
  // At least order 1 is evaluated even when just the point is asked for, since PickPatch reads the
  // tangent. An output is written only if its pointer is set and the command asks for its order.
  EvalUVDerivatives(param, std::max(QelHighestOrder(command), 1), uv);
  if (point && QelAsksForOrder(command, 0)) {
    *point = OnSupport(uv[0]);
    PickPatch(*this, param, uv[1], *point);
  }
  if (first && QelAsksForOrder(command, 1)) *first = uv[1];
  if (second && QelAsksForOrder(command, 2)) *second = uv[2];
  if (third && QelAsksForOrder(command, 3)) *third = uv[3];
}

QelSurParam QelPCurve::EvalSurParam(const QelCrvParam& param) const {
  QelSurParam point;
  EvalUV(param, QelCrvEvalCommand::EvalPoint, &point);
  return point;
}

// Does the work of EvalUV for a point, but the caller chooses the side through the sign of
// `towards` instead of leaving it to LooksBack. Moving the parameter to the left or right arc
// first makes the tangent that of the chosen side, even where the curve has a knot itself.
QelSurParam QelPCurve::EvalSurParamFromSide(const QelCrvParam& param, int towards) const {
  QelUVDerivatives uv;
  EvalUVDerivatives(towards < 0 ? param.OnLeftArc() : param.OnRightArc(), 1, uv);
  QelSurParam point = OnSupport(uv[0]);
  if (!_Support) return point;
  // A knot reached through a coupling's inverse lies within its fine ratio: each patch's
  // polynomial is as good as the other's that near the knot.
  const double ratio = GetTolerance()->GetFineRatio();
  const double u = SnapToKnot(_Support->GetKnotVectorU(), uv[0].GetX(), ratio);
  const double v = SnapToKnot(_Support->GetKnotVectorV(), uv[0].GetY(), ratio);
  // The snapped values replace the evaluated ones, so that the arc hints set below apply to a
  // point exactly on the knot rather than next to it.
  point = OnSupport({u, v});
  const QelMathVector2D inward = towards < 0 ? -uv[1] : uv[1];
  point.SetArcHints(inward.GetX() < 0 ? QelSurParam::kLeftArc : QelSurParam::kRightArc,
                    inward.GetY() < 0 ? QelSurParam::kLeftArc : QelSurParam::kRightArc);
  return point;
}

QelPCurve::UVEquations& QelPCurve::GetUVEquationStore() const {
  if (!_UVEquations) _UVEquations = std::make_unique<UVEquations>();
  return *_UVEquations;
}

// The cache keeps ownership of the functions; the caller receives borrowed pointers.
void QelPCurve::GetUVEquations(const QelMathFunctionX*& u, const QelMathFunctionX*& v) const {
  const auto& views = GetUVEquationStore().GetWhole(*this, curves::CoordinateSpace::kSupport);
  u = views[0].get();
  v = views[1].get();
}

void QelPCurve::GetUVArcEquations(int arc, const QelMathFunctionX*& u,
                                  const QelMathFunctionX*& v) const {
  // The arc number is resolved before the lookup, so that different numbers for the same real arc
  // share one cache entry. The pointers are borrowed and do not survive DropArcEquations.
  const int realArc = RealArc(arc);
  const auto& functions =
      GetUVEquationStore().GetArc(realArc, [&] { return CreateUVArcEquations(realArc); });
  u = functions[0].get();
  v = functions[1].get();
}

// The general form has no closed formula to offer, so its functions are views on the curve itself.
// Derived classes that know their polynomials return those instead.
QelCrvEquations QelPCurve::CreateUVArcEquations(int arc) const {
  return curves::CreateCoordinateViews(*this, curves::CoordinateSpace::kSupport, arc);
}

// Has to run after a change to the arcs' geometry, or GetUVArcEquations would keep returning
// functions of the old shape. The cache may not exist yet, as it is made on first request.
void QelPCurve::DropArcEquations() {
  QelCurve::DropArcEquations();
  if (_UVEquations) _UVEquations->DropArcs();
}

std::vector<QelCrvParam> QelPCurve::FindExtremeParams(
    std::initializer_list<QelMathVector2D> directions, const QelCrvLimits& limits) const {
  std::vector<QelCrvParam> params;
  std::vector<double> values;
  for (const QelCrvLimits& piece : SplitAtKnots(limits)) {
    // The ends go in beside the inner extrema, because a coordinate that is monotone on the piece
    // has its extremes there. For u = t * t - t on [0, 1], the direction (1, 0) adds 0.5 to the
    // ends 0 and 1. The list is neither sorted nor free of duplicates.
    values = {piece.GetLowValue(), piece.GetHighValue()};
    for (const QelMathVector2D& direction : directions) AppendExtrema(direction, piece, values);
    const int arc = piece.GetLow().GetArc();
    // An inner knot is listed once for either neighboring arc, so that evaluation sees both sides
    // of it.
    for (double t : values) params.push_back(QelCrvParam::OnArc(t, arc, GetParamReference()));
  }
  return params;
}

QelSurLimits QelPCurve::GetUVBox(const QelCrvLimits& limits) const {
  QelSurLimits box;
  for (const QelCrvParam& param : FindExtremeParams({{1, 0}, {0, 1}}, limits)) {
    box.AddInside(EvalSurParam(param));
  }
  box.SetReference(_Support ? _Support->GetParamReference() : nullptr);
  return box;
}

QelMathBox QelPCurve::ComputeBox(const QelCrvLimits& limits) const {
  const QelMathPlane* frame = GetSupportFrame();
  if (frame == nullptr) return QelCurve::ComputeBox(limits);

  // In a planar frame, a space coordinate of the curve is, up to a constant, the dot product of
  // (u, v) with that axis expressed in the plane. Its extremes are therefore those of (u, v) along
  // the 2D direction. If the frame's first axis is the global Y, `along(QelMathJ)` is (1, 0) and
  // the extremes of Y are those of u.
  const auto along = [&](const QelMathVector& axis) { return curves::InPlane(*frame, axis); };
  QelMathBox box;
  for (const QelCrvParam& param :
       FindExtremeParams({along(QelMathI), along(QelMathJ), along(QelMathK)}, limits)) {
    box.AddInside(EvalPoint(param));
  }
  return box;
}

int QelPCurve::CountSamplingSteps(const QelCrvLimits& piece) const {
  const QelKnotVector* knotsU = _Support ? _Support->GetKnotVectorU() : nullptr;
  const QelKnotVector* knotsV = _Support ? _Support->GetKnotVectorV() : nullptr;
  if (knotsU == nullptr && knotsV == nullptr) return kSamplingSteps;

  // Each patch of the support that the curve crosses counts as an arc.
  double patches = 1;
  QelSurParam from = EvalSurParam(piece.GetLow());
  for (int i = 1; i <= kSamplingSteps; ++i) {
    const QelSurParam to = EvalSurParam(curves::EvenParam(piece, i, kSamplingSteps + 1));
    patches += CountKnotsCrossed(knotsU, from.GetU(), to.GetU());
    patches += CountKnotsCrossed(knotsV, from.GetV(), to.GetV());
    from = to;
  }
  return curves::BoundedSteps(kSamplingSteps * patches);
}

// The parameter is written in any case; false means that the curve shrinks to a point in (u, v)
// and so determines no parameter. True says nothing about whether the point lies on the curve.
bool QelPCurve::GetParam(const QelSurParam& point, QelCrvParam& param) const {
  param = FindNearestUVParam({point.GetU(), point.GetV()});
  if (GetLimits().GetLength() == 0) return false;

  const QelSurParam start = EvalSurParam(GetStartLimit());
  const double noise = GetTolerance()->GetNoiseLength();
  // Separate ends already prove that the curve has extent, which spares the box. Coinciding ends
  // do not prove the opposite: a full circle closes on itself and yet has a box with a diagonal.
  if (start.DistanceTo(EvalSurParam(GetEndLimit())) > noise) return true;
  const QelSurLimits box = GetUVBox();
  return box.GetLow().DistanceTo(box.GetHigh()) > noise;
}

// Lifting the (u, v) derivatives to z = 0 lets the search for space curves solve the planar
// problem. Distance is measured in the parameter plane, not on the surface.
QelCrvParam QelPCurve::FindNearestUVParam(const QelMathPoint2D& point) const {
  const auto evaluator = [this](const QelCrvParam& param, int order, QelCrvDerivatives& values) {
    QelUVDerivatives uv;
    EvalUVDerivatives(param, order, uv);
    Lift(uv, order, values);
  };
  return curves::FindNearest(*this, evaluator, {point.GetX(), point.GetY(), 0});
}

// Returns null, with `map` untouched, unless the points lie in a plane. The limits are not copied
// as in CreateImage; `map` tells how parameters of this curve translate to the result.
QelPCurve* QelPCurve::ProjectOnPlane(const QelPlane& plane, QelMathTransformation1D& map) const {
  const QelMathPlane* frame = GetSupportFrame();
  if (frame == nullptr) return nullptr;
  return CreateSimilar(*GetFactory(), &plane, curves::ChangeOfPlane(*frame, plane.GetPlane()), map);
}

QelGeometry* QelPCurve::CreateImage(QelCloneManager& manager) const {
  const QelSurface* support = manager.ImageOfSupport(_Support.Get());
  QelHold<QelPlane> movedPlane;
  if (!_Support && manager.IsMoving()) {  // its points lie in z = 0, which the motion carries away
    // Without a support the curve cannot express a motion out of z = 0, so the image receives the
    // moved plane as its support. The hold keeps that plane alive until the image has been created
    // on it.
    movedPlane = QelHoldAsOperand(manager.GetFactory()->CreatePlane(manager.Move(kCanonicalPlane)));
    support = movedPlane.Get();
  }

  const QelPlanarSimilarity similarity(manager.GetParameterMap(_Support.Get()),
                                       manager.GetScaleRatio());
  QelMathTransformation1D map;
  QelPCurve* image = CreateSimilar(*manager.GetFactory(), support, similarity, map);
  manager.SetParameterMap(this, map);
  // CreateSimilar need not reproduce the current limits; a p-line, for one, comes back with the
  // range 0 to 0. They are carried over here through the parameter map.
  CopyLimitsTo(*image, map);
  return image;
}

void QelPCurve::Dump(QelVyrOutput& output) const {
  QelCurve::Dump(output);
  output << "  from " << EvalSurParam(GetStartLimit()) << " to " << EvalSurParam(GetEndLimit());
  if (_Support) output << " on " << _Support->IsA() << " #" << _Support->GetPersistentTag();
  output << "\n";
}

}  // namespace galvorn
