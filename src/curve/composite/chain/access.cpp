// The curves of a chain, their extremities, and the settings.

#include <cmath>

#include "curve/composite/chain/chain.h"
#include "galvorn/core/object.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"

namespace galvorn {
namespace {

using Chain = QelFrFCompositeCurveCx2;

/// The mode of `IsSameAs` that looks at the geometry only.
constexpr int kAcceptPCurves = 1;

}  // namespace

int Chain::GetNumberOfCurves() const {
  Guard();
  return Count();
}

QelCurve* Chain::GetCurve(int i) const {
  const ChainLink* link = Enter(i);
  return link ? link->curve : nullptr;
}

// Platform lists count from 1 while chain indexes count from 0, so curve i has its p-curve at
// entry i + 1. The answer is null, without touching the list, for a bad index or a chain that has
// no p-curve list.
QelPCurve* Chain::GetPCurve(int i) const {
  return Enter(i) && _PCurves ? (*_PCurves)[i + 1] : nullptr;
}

QelEdgeCurve* Chain::GetEdgeCurve(int i) const {
  const ChainLink* link = Enter(i);
  return link ? link->edgeCurve : nullptr;
}

int Chain::HasPCurves() const { return _PCurves.has_value(); }

int Chain::HasEdgeCurves() const { return _EdgeCurves.has_value(); }

// Tests the range itself instead of calling `Enter`, so an index outside the chain simply answers
// 0, with no report and no guard.
int Chain::HasEdgeCurve(int i) const { return i >= 0 && i < Count() && _Links[i].hasEdgeCurve; }

const QelList<QelCurve*>* Chain::GetListOfCurves() const {
  Guard();
  return &_Curves;
}

const QelList<QelPCurve*>* Chain::GetListOfPCurves() const {
  Guard();
  return _PCurves ? &*_PCurves : nullptr;
}

const QelList<QelEdgeCurve*>* Chain::GetListOfEdgeCurves() const {
  Guard();
  return _EdgeCurves ? &*_EdgeCurves : nullptr;
}

// A link without an edge curve can only answer its own curve, and only if that curve is a p-curve.
// Otherwise the link's p-curve is answered. `relativeOrientation` is preset to 1 for the early
// exits, while `limits` stays untouched whenever null is returned through them.
QelPCurve* Chain::GetPCurveWithLimits(int i, int* relativeOrientation, QelCrvLimits* limits) const {
  if (relativeOrientation) *relativeOrientation = 1;
  const ChainLink* link = Enter(i);
  if (!link) return nullptr;
  if (!link->hasEdgeCurve) {
    QelPCurve* itself = QelCast<QelPCurve>(link->curve);
    if (itself && limits) *limits = link->limits;
    return itself;
  }
  if (limits) {
    // The link's limits are parameters on its curve, so each end must be carried over to the
    // p-curve before it can bound that one.
    limits->SetExtremities(link->OnPCurve(link->limits.GetLow()),
                           link->OnPCurve(link->limits.GetHigh()));
  }
  // Both factors are relative to the edge curve, so their product relates the p-curve to the
  // curve: -1 and -1 give 1 (same direction), 1 and -1 give -1.
  if (relativeOrientation) {
    *relativeOrientation = link->edgeCurve->GetCurveOrientation(link->pCurve) *
                           link->edgeCurve->GetCurveOrientation(link->curve);
  }
  return link->pCurve;
}

QelCrvLimits Chain::GetCurveLimits(int i) const {
  const ChainLink* link = Enter(i);
  return link ? link->limits : QelCrvLimits();
}

// A bad index also answers 1, so the value alone does not tell a forward curve from a missing one.
int Chain::GetOrientation(int i) const {
  const ChainLink* link = Enter(i);
  return link ? link->orientation : 1;
}

int Chain::GetSupportSide(int i) const {
  const ChainLink* link = Enter(i);
  return link ? link->side : 1;
}

void Chain::GetPackIndexes(QelRawCollint& indexes) const {
  Guard();
  indexes = _PackIndexes;
}

void Chain::GetCurveFunctions(int i, const QelMathFunctionX*& x, const QelMathFunctionX*& y,
                              const QelMathFunctionX*& z) const {
  // Cleared first, so that a bad index leaves the caller with null pointers rather than stale
  // ones.
  x = y = z = nullptr;
  if (const ChainLink* link = Enter(i)) {
    x = link->equations.xyz[0];
    y = link->equations.xyz[1];
    z = link->equations.xyz[2];
  }
}

void Chain::GetCurvePCurveFunctions(int i, const QelMathFunctionX*& u,
                                    const QelMathFunctionX*& v) const {
  u = v = nullptr;
  if (const ChainLink* link = Enter(i)) {
    u = link->equations.uv[0];
    v = link->equations.uv[1];
  }
}

void Chain::GetCurveSurfaceFunctions(int i, const QelMathFunctionXY*& x,
                                     const QelMathFunctionXY*& y,
                                     const QelMathFunctionXY*& z) const {
  x = y = z = nullptr;
  // A link may have no support; the three functions then stay null, as they do for a bad index.
  if (const ChainLink* link = Enter(i); link && link->support) {
    x = link->support->GetEquations()[0];
    y = link->support->GetEquations()[1];
    z = link->support->GetEquations()[2];
  }
}

QelMathNormal* Chain::GetCurveNormalEvaluator(int i) const {
  const ChainLink* link = Enter(i);
  return link && link->support ? &link->support->GetNormal() : nullptr;
}

// ---- Extremities ----

void Chain::GetLimits(QelFrFCCvParam& start, QelFrFCCvParam& end) const {
  // In a chain of three curves the start lies on curve 0 and the end on curve 2. An empty chain
  // gets default parameters, with a report from `Enter` for each end, and its end index is -1.
  start.SetCrvParam(GetCurveExtremityParam(0, kStart));
  start.SetCurveIndex(0);
  end.SetCrvParam(GetCurveExtremityParam(Count() - 1, kEnd));
  end.SetCurveIndex(Count() - 1);
}

void Chain::GetCurveExtremity(int i, int side, QelCrvParam& param) const {
  param = GetCurveExtremityParam(i, side);
}

// Sides follow the chain, limits follow the curve. With a positive sense the start is the low
// limit; with a reversed one the start is the high limit and the end the low one. An unknown side,
// a bad index or an orientation outside -1 to 1 gives a default parameter.
QelCrvParam Chain::GetCurveExtremityParam(int i, int side) const {
  const ChainLink* link = Enter(i);
  if (!link || (side != kStart && side != kEnd) || std::abs(link->orientation) > 1) return {};
  return (side == kStart) == (link->Sense() > 0) ? link->limits.GetLow() : link->limits.GetHigh();
}

// Unlike `GetEndPoint` and the two tangents, which answer a default value for a bad index, this
// one throws.
QelMathPoint Chain::GetStartPoint(int i) const {
  if (!Enter(i)) throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer);
  return EvalPoint(GetCurveExtremityPosition(i, kStart));
}

QelMathPoint Chain::GetEndPoint(int i) const {
  return Enter(i) ? EvalPoint(GetCurveExtremityPosition(i, kEnd)) : QelMathPoint();
}

// The first derivative is returned as evaluated: nothing here normalises it or turns it by the
// link's orientation.
QelMathVector Chain::GetStartTangent(int i) const {
  return Enter(i) ? EvalFirstDerivative(GetCurveExtremityPosition(i, kStart)) : QelMathVector();
}

QelMathVector Chain::GetEndTangent(int i) const {
  return Enter(i) ? EvalFirstDerivative(GetCurveExtremityPosition(i, kEnd)) : QelMathVector();
}

// ---- Settings ----

QelSoftwareConfiguration* Chain::GetSoftwareConfiguration() const {
  return _SoftwareConfiguration.GetSoftwareConfiguration();
}

void Chain::SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) {
  _SoftwareConfiguration.SetSoftwareConfiguration(configuration);
  // Sends the next guarded call through `RunGuard`, since the inline test in `Guard` passes only
  // while this flag is true.
  _ConfigChecked = false;
  _VyrLevel = GetVyrLevel(configuration, "dummy");
  // A null configuration is stored, but it is not passed on, so the normal evaluators of the
  // supports keep the one they had.
  if (!configuration) return;
  for (const ChainLink& link : _Links) {
    if (link.support) link.support->GetNormal().SetSoftwareConfiguration(configuration);
  }
}

void Chain::SetFactory(QelGeoFactory* factory) {
  Guard();
  _Factory = factory;
  // A null factory leaves the former resolution in place.
  if (factory) _Resolution = factory->GetResolution(0);
}

// A factory given to `SetFactory` wins. Otherwise the curves are searched in order, skipping those
// that are not valid, and the first factory found is kept. A search that finds none is repeated at
// the next call.
QelGeoFactory* Chain::GetGeoFactory() const {
  if (_Factory) return _Factory;
  for (int i = 1; !_CachedFactory && i <= _Curves.Size(); ++i) {
    if (QelVyrValidObject(_Curves[i])) _CachedFactory = _Curves[i]->GetFactory();
  }
  return _CachedFactory;
}

const QelTolerance& Chain::GetTolerance() const { return QelToleranceOf(GetGeoFactory()); }

double Chain::GetDefaultResolution() const {
  const QelGeoFactory* factory = GetGeoFactory();
  // `_Resolution` belongs to the factory that was set. When the factory was found through a curve
  // instead, its own resolution is asked for; with no factory at all the stored value serves,
  // which is 0 at first.
  return factory && !_Factory ? factory->GetResolution(0) : _Resolution;
}

unsigned short Chain::IsClosed() const {
  Guard();
  return _Closed;
}

void Chain::SetClosed(unsigned short closed) {
  Guard();
  _Closed = closed;
}

// ---- Comparison of chains ----

bool Chain::HasSameLimits(const ChainLink& link, const QelCrvLimits& other) const {
  if (other == link.limits) return true;
  // Below this level only exactly equal limits count as the same; the comparison within tolerance
  // starts here.
  if (_VyrLevel < QelVyrVersionLevel_Sweep_SecurityStep1) return false;

  const QelTolerance& tolerance = GetTolerance();
  const auto same = [&](const QelCrvParam& a, const QelCrvParam& b) {
    // Two parameters also match when they lie on the same arc and differ by no more than the noise
    // length, even if the platform's comparison rejects them.
    return IsEqualForCrvParam(a, b, link.curve, &tolerance) ||
           (a.GetArc() == b.GetArc() && std::abs(a - b) <= tolerance.GetNoiseLength());
  };
  return same(link.limits.GetLow(), other.GetLow()) && same(link.limits.GetHigh(), other.GetHigh());
}

// Goes from cheap tests to costly ones and stops at the first difference. Two distinct empty
// chains are the same if their closed flags agree.
int Chain::IsSameAs(const QelFrFCompositeCurve* other, int mode) const {
  Guard();
  if (other == this) return 1;
  if (!other || other->GetNumberOfCurves() != Count() || other->IsClosed() != _Closed) return 0;

  for (int i = 0; i < Count(); ++i) {
    const ChainLink& link = _Links[i];
    // In the geometry mode a chain of curves can match a chain built on the corresponding
    // p-curves, whichever of the two holds them.
    const bool sameCurve = link.curve == other->GetCurve(i) ||
                           (mode == kAcceptPCurves && (link.curve == other->GetPCurve(i) ||
                                                       GetPCurve(i) == other->GetCurve(i)));
    if (!sameCurve || !HasSameLimits(link, other->GetCurveLimits(i))) return 0;
    if (link.orientation != other->GetOrientation(i)) return 0;
    // The geometry mode ends here for this curve: support side, p-curve and edge curve may differ,
    // but limits and orientation had to agree.
    if (mode == kAcceptPCurves) continue;
    if (link.side != other->GetSupportSide(i) || GetPCurve(i) != other->GetPCurve(i) ||
        link.edgeCurve != other->GetEdgeCurve(i)) {
      return 0;
    }
  }
  return 1;
}

}  // namespace galvorn
