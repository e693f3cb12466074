/*
 * Builds the curve and point records of an extrusion and converts parameters of the extruded
 * profile or center into parameters on the resulting curve. On construction a curve record finds
 * its reference record through the extruder, normally widens that record's limits, and for
 * iso-lines has a line created on the related surface. Later queries are forwarded to the
 * reference, which answers from a recorded linear map, else from the first surface record, else by
 * an inclusion search. Point records use the same query to place a point on a related curve, so
 * they depend on curve records that can already give a result.
 */
#include <algorithm>
#include <cmath>

#include "galvorn/extrusion/extruded.h"
#include "galvorn/extrusion/extruded_instance.h"
#include "galvorn/extrusion/extruder.h"
#include "galvorn/platform/analysis/point_projection.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/pcurve.h"

namespace galvorn {

namespace {
// The kind test is what makes the downcast valid. Instance 0 alone is examined, so a related
// object whose first record is of another kind answers null even if a surface record follows.
QelExtrudedSurface* FirstSurfaceRecord(QelExtruded* related) {
  QelExtrudedInstance* first = related ? related->GetInstance(0) : nullptr;
  if (!first || first->GetKind() != KindParallelSurface) return nullptr;
  return static_cast<QelExtrudedSurface*>(first);
}
}  // namespace

QelExtrudedCurve::QelExtrudedCurve(QelSoftwareConfiguration* configuration,
                                   QelMacroPoint* profilePoint, QelEdgeCurve* center,
                                   QelExtruded* owner, QelCrvLimits* centerLimits)
    : QelExtrudedInstance(KindParallelCurve, configuration, profilePoint, center, owner, nullptr,
                          nullptr),
      _Limits(centerLimits) {
  TakeReference();
  UniteWithReference();
}

QelExtrudedCurve::QelExtrudedCurve(QelSoftwareConfiguration* configuration, QelPCurve* pcurve,
                                   QelMacroPoint* center, QelExtruded* owner, QelExtruded* related,
                                   QelGeometry* relatedGeometry, QelCrvLimits* limits)
    : QelExtrudedInstance(KindPCurveOnTop, configuration, pcurve, center, owner, related,
                          relatedGeometry),
      _Limits(limits) {
  TakeReference();
  UniteWithReference();
}

QelExtrudedCurve::QelExtrudedCurve(QelSoftwareConfiguration* configuration,
                                   QelPointOnEdgeCurve* profilePoint, QelEdgeCurve* center,
                                   QelExtruded* owner, QelExtruded* related,
                                   QelGeometry* relatedGeometry, QelCrvLimits* centerLimits,
                                   std::unique_ptr<QelError>& error)
    : QelExtrudedInstance(KindParallelPCurve, configuration, profilePoint, center, owner, related,
                          relatedGeometry),
      _IsoKind(1),
      _Limits(centerLimits) {
  // A QelError raised below is handed back through error, and the record stays constructed and
  // subscribed. Letting it leave the constructor would destroy the base part and unsubscribe the
  // record. Clearing error first makes null mean that nothing was caught.
  error.reset();
  try {
    TakeReference();
    UniteWithReference();
    auto* support = related ? QelCast<QelSurface>(related->GetResult()) : nullptr;
    if (!support) return;
    // The profile parameter is held fixed here and the center parameter runs over the limits,
    // which is what _IsoKind 1 means in the queries below.
    _FixedParameter = profilePoint->GetParam();
    PlaceIsoLine(support, _Limits->GetLow(), _Limits->GetHigh(), false);
  } catch (const QelError& caught) {
    error = caught.Clone();
  }
}

QelExtrudedCurve::QelExtrudedCurve(QelSoftwareConfiguration* configuration, QelEdgeCurve* profile,
                                   QelPointOnEdgeCurve* centerPoint, QelExtruded* owner,
                                   QelExtruded* related, QelGeometry* relatedGeometry,
                                   QelCrvLimits* profileLimits, int continuity)
    : QelExtrudedInstance(KindMeridianPCurve, configuration, profile, centerPoint, owner, related,
                          relatedGeometry),
      _IsoKind(2),
      _Limits(profileLimits) {
  TakeReference();
  // This return comes before UniteWithReference, so a record with any other continuity neither
  // widens the reference's limits nor places a line.
  if (continuity != 1) return;  // the sharp junction gives the result
  UniteWithReference();
  auto* support = related ? QelCast<QelSurface>(related->GetResult()) : nullptr;
  if (!support) return;
  if (!centerPoint) {
    QelVyrnull();
    return;
  }
  _FixedParameter = centerPoint->GetParam();
  PlaceIsoLine(support, _Limits->GetLow(), _Limits->GetHigh(), true);
}

QelExtrudedCurve::~QelExtrudedCurve() {
  _Reference = nullptr;
  _ReferenceReparametrisation.reset();
  _Limits = nullptr;
}

// Besides the link to the reference, the record takes shared ownership of its reparametrisation.
// The link stops answering when the reference is destroyed, while the shared object lives on for
// GetParametrisationOrientation.
void QelExtrudedCurve::TakeReference() {
  auto* reference = static_cast<QelExtrudedCurve*>(GetRefInstance());
  _Reference = reference;
  if (reference) _ReferenceReparametrisation = reference->_Reparametrisation;
}

// The reference carries the range of the records that share it: if it covers 0 to 5 and this
// record 3 to 8, it ends up with 0 to 8. A record that is its own reference has nothing to add.
void QelExtrudedCurve::UniteWithReference() {
  auto* reference = static_cast<QelExtrudedCurve*>(_Reference.Get());
  if (reference && reference != this && reference->_Limits && _Limits) {
    reference->_Limits->SetToUnion(*_Limits);
  }
}

void QelExtrudedCurve::PlaceIsoLine(QelSurface* support, const QelCrvParam& low,
                                    const QelCrvParam& high, bool profileVaries) {
  QelExtrudedSurface* first = FirstSurfaceRecord(GetRelated());
  if (!first) return QelVyrnull();
  if (!first->IsRegular()) return;
  // Both arrays describe the two ends of the line as profile and center pairs. With profileVaries
  // false, a fixed parameter of 2 and limits 0 to 10, the pairs are (2, 0) and (2, 10).
  const QelCrvParam profiles[2] = {profileVaries ? low : _FixedParameter,
                                   profileVaries ? high : _FixedParameter};
  const QelCrvParam centers[2] = {profileVaries ? _FixedParameter : low,
                                  profileVaries ? _FixedParameter : high};
  QelSurParam ends[2];
  first->MapToSurface(2, profiles, centers, ends);
  // The line must be created before ReparametriseFromLimits runs, because that method reads the
  // limits of the current result.
  GetExtruder()->CreatePLine(this, ends[0], ends[1], support);
  if (profileVaries ? first->MapsProfileParameter() : first->MapsCenterParameter()) {
    ReparametriseFromLimits();
  }
}

QelExtrudedCurve* QelExtrudedCurve::Reference() const {
  auto* reference = static_cast<QelExtrudedCurve*>(_Reference.Get());
  if (!reference) QelVyrnull();
  return reference;
}

// Takes ownership of the map; null is ignored. A second map is composed with the one in place, on
// the left of the product. The map sits in the shared object, so records that took this one as
// reference see the change as well.
void QelExtrudedCurve::AddReparametrisation(QelMathTransformation1D* map) {
  std::unique_ptr<QelMathTransformation1D> added(map);
  if (!added) return;
  std::unique_ptr<QelMathTransformation1D>& current = _Reparametrisation->map;
  if (!current) {
    current = std::move(added);
  } else {
    *current = *added * *current;
  }
}

void QelExtrudedCurve::ReparametriseFromLimits() {
  auto* curve = QelCast<QelCurve>(GetCurrentResult());
  if (!curve || !_Limits) return;
  const QelCrvLimits limits = curve->GetLimits();
  const double l = _Limits->GetLowValue(), h = _Limits->GetHighValue();
  if (h == l) return;  // a null range has no map
  // The map sends the ends of the record's limits to the ends of the curve's limits. For limits 2
  // to 6 and a curve from 0 to 1, the parameter 4 becomes 0.5.
  AddReparametrisation(
      new QelMathTransformation1D(l, limits.GetLowValue(), h, limits.GetHighValue()));
}

// Maps x to a parameter y on the result and names the curve it belongs to. On false, curve is left
// as the caller set it and y must not be used.
bool QelExtrudedCurve::ComputeParamOnResult(const QelCrvParam& x, QelCrvParam& y,
                                            QelCurve*& curve) {
  QelExtrudedCurve* reference = Reference();
  if (!reference) return false;
  if (reference != this) return reference->ComputeParamOnResult(x, y, curve);
  if (_Reparametrisation->map) {
    curve = QelCast<QelCurve>(GetResult());
    if (!curve) {
      QelVyrnull();
      return false;
    }
    y = curve->CreateParam(_Reparametrisation->map->Apply(x.GetParam()));
    return true;
  }
  // Without a map, the way to the result leads through the surface, which needs to know which of
  // the two parameters is fixed. Kind 0 has no such parameter and gives up.
  if (_IsoKind == 0) return false;
  QelExtrudedSurface* first = FirstSurfaceRecord(GetRelated());
  if (!first) {
    QelVyrnull();
    return false;
  }
  const QelCrvParam profile = _IsoKind == 1 ? _FixedParameter : x;
  const QelCrvParam center = _IsoKind == 1 ? x : _FixedParameter;
  QelSurParam onSurface;
  first->MapToSurface(1, &profile, &center, &onSurface);
  auto* result = QelCast<QelPCurve>(GetResult());
  if (!result) {
    QelVyrnull();
    return false;
  }
  // The inversion of a surface parameter is direct except on p-NURBS and p-splines.
  if (!result->IsATypeOf(QelPNurbsType) && !result->IsATypeOf(QelPSplineType)) {
    // An error during the direct inversion is swallowed on purpose of falling through to the
    // inclusion search, which treats it like a plain false.
    try {
      QelCrvParam found;
      if (result->GetParam(onSurface, found)) {
        y = found, curve = result;
        return true;
      }
    } catch (const QelError&) {
    }
  }
  QelGeoFactory* factory = result->GetFactory();
  QelPointOnSurface* point = factory->CreatePointOnSurface(onSurface, result->GetSupport());
  std::unique_ptr<QelInclusion> inclusion(QelCreateInclusion(
      factory, GetConfiguration(), point, result, factory->GetResolution(0), QelSkillBasic));
  inclusion->Run();
  // Exactly one point is accepted: none means the curve was missed, and several leave the
  // parameter ambiguous.
  const bool found = inclusion->GetNumberOfPoints() == 1;
  if (found) {
    inclusion->BeginPoints();
    inclusion->NextPoint();
    y = inclusion->GetCrvParam();
    curve = result;
  }
  // The point was created in the factory just for the search, so it is removed whether or not a
  // parameter was found.
  factory->Remove(point);
  return found;
}

// The returned pointer refers to a member of the reference record. The caller must not delete it,
// and the next call overwrites its contents.
QelCrvLimits* QelExtrudedCurve::GetLimitsOnResult() {
  QelExtrudedCurve* reference = Reference();
  if (!reference) return nullptr;
  if (reference != this) return reference->GetLimitsOnResult();
  QelCrvParam y0, y1;
  QelCurve* curve = nullptr;
  // When the low end cannot be mapped, the result's own limits stand in, or default limits if
  // there is no result.
  if (!ComputeParamOnResult(QelCrvParam(0.0, *_Limits), y0, curve)) {
    auto* result = QelCast<QelCurve>(GetResult());
    _LimitsOnResult = result ? result->GetLimits() : QelCrvLimits();
    return &_LimitsOnResult;
  }
  const bool closed = IsReparametrised() && curve->IsClosed();
  QelCurve* same = curve;
  ComputeParamOnResult(QelCrvParam(closed ? 0.5 : 1.0, *_Limits), y1, same);
  double a = y0.GetParam(), b = y1.GetParam();
  // On a closed curve both ends may fall on the same point, so the middle was mapped instead and
  // the high end is extrapolated: a low end of 0 and a middle of 3 give 6.
  if (closed) {
    b = 2 * b - a;
    const QelCrvLimits whole = curve->GetMaxLimits();
    const double lo = whole.GetLowValue(), hi = whole.GetHighValue(), period = hi - lo;
    const QelTolerance& tolerance =
        curve->GetFactory() ? *curve->GetTolerance() : QelGetDefaultTolerance();
    // The margin grows with the size of the bounds, so that rounding noise at a bound does not
    // cost a whole extra turn.
    const double eps =
        std::max({std::abs(lo), std::abs(hi), tolerance.GetScale()}) * tolerance.GetZeroRatio();
    // Whole periods, counted at once rather than stepped.
    if (period > 0 && b > hi + eps) {
      // For a curve from 0 to 10 and limits 12 to 17, the excess of 7 over a period of 10 rounds
      // up to one turn, giving 2 to 7. Both ends move together, which keeps the length.
      const double turns = std::ceil((b - hi - eps) / period);
      a -= turns * period, b -= turns * period;
    }
    if (period > 0 && a < lo - eps) {
      const double turns = std::ceil((lo - eps - a) / period);
      a += turns * period, b += turns * period;
    }
  }
  _LimitsOnResult = QelCrvLimits(a, b, curve->GetParamReference());
  return &_LimitsOnResult;
}

// Returns a newly allocated object that the caller owns, or null if either end cannot be mapped or
// the two ends land on different curves.
QelCrvLimits* QelExtrudedCurve::MapLimitsOnResult(const QelCrvLimits& limits) {
  QelCrvParam y0, y1;
  QelCurve *c0 = nullptr, *c1 = nullptr;
  if (!ComputeParamOnResult(limits.GetLow(), y0, c0) ||
      !ComputeParamOnResult(limits.GetHigh(), y1, c1) || c0 != c1) {
    return nullptr;
  }
  return new QelCrvLimits(y0.GetParam(), y1.GetParam(), c0->GetParamReference());
}

bool QelExtrudedCurve::IsReparametrised() {
  QelExtrudedCurve* reference = Reference();
  if (!reference) return false;
  if (reference != this) return reference->IsReparametrised();
  if (_Reparametrisation->map) return true;
  if (_IsoKind == 0) return false;
  QelExtrudedSurface* first = FirstSurfaceRecord(GetRelated());
  if (!first) return false;
  // The question is about the parameter that runs along the line: the center for kind 1, the
  // profile for kind 2.
  return _IsoKind == 1 ? first->MapsCenterParameter() : first->MapsProfileParameter();
}

// The function still belongs to the surface parametrisation, so the caller must neither delete it
// nor keep it beyond that object.
QelMathFunctionX* QelExtrudedCurve::GetVaryingFunction() {
  QelExtrudedCurve* reference = Reference();
  if (!reference) return nullptr;
  if (reference != this) return reference->GetVaryingFunction();
  if (_IsoKind == 0) return nullptr;
  QelExtrudedSurface* first = FirstSurfaceRecord(GetRelated());
  if (!first) return nullptr;
  return _IsoKind == 1 ? first->GetCenterFunction() : first->GetProfileFunction();
}

// Reads the shared object instead of going through Reference(), so a dead reference is not
// reported here. A map from 0..10 onto 5..0 has scale -0.5 and answers -1.
short QelExtrudedCurve::GetParametrisationOrientation() const {
  // A record whose reference died first answers from the reparametrisation it kept.
  const Reparametrisation* reference = _ReferenceReparametrisation.get();
  if (!reference || !reference->map) return 1;
  return reference->map->GetScale() > 0 ? 1 : -1;
}

// ---- Point records ----

QelExtrudedPoint::QelExtrudedPoint(QelExtrudedInstanceKind kind,
                                   QelSoftwareConfiguration* configuration, QelGeometry* profileKey,
                                   QelGeometry* centerKey, QelExtruded* owner, QelExtruded* related,
                                   QelGeometry* relatedGeometry, int continuity)
    : QelExtrudedInstance(kind, configuration, profileKey, centerKey, owner, related,
                          relatedGeometry) {
  if (kind == KindPointOnTopSurface) {
    PlaceOnTopSurface(QelCast<QelPointOnSurface>(profileKey));
  } else if (continuity != 0) {
    PlaceOnRelatedCurve(
        QelCast<QelPointOnEdgeCurve>(kind == KindPointOnParallelCurve ? centerKey : profileKey));
  }
}

void QelExtrudedPoint::PlaceOnTopSurface(QelPointOnSurface* point) {
  QelExtruded* related = GetRelated();
  auto* center = QelCast<QelMacroPoint>(GetCenterKey());
  if (!related || !center) return;
  // The loop does not stop at the first match: a point is requested on each related instance whose
  // result is a surface.
  for (int i = 0; i < related->GetInstancesCount(); ++i) {
    QelExtrudedInstance* instance = related->GetInstance(i);
    auto* top = instance ? QelCast<QelSurface>(instance->GetResult()) : nullptr;
    if (top) GetExtruder()->CreatePointOnSurface(this, point, center, top);
  }
}

void QelExtrudedPoint::PlaceOnRelatedCurve(QelPointOnEdgeCurve* point) {
  if (!point) return QelVyrnull();
  QelExtruded* related = GetRelated();
  if (!related) return;
  QelEdgeCurve* edge = point->GetEdgeCurve();
  for (int i = 0; i < related->GetInstancesCount(); ++i) {
    QelExtrudedInstance* instance = related->GetInstance(i);
    if (!instance || !instance->GetResult()) continue;
    // The static_cast further down relies on this range test, so a kind inserted between these two
    // enumerators must also be a QelExtrudedCurve.
    if (instance->GetKind() < KindParallelPCurve || instance->GetKind() > KindParallelCurve)
      continue;
    auto* key =
        QelCast<QelCurve>(GetKind() == KindPointOnParallelCurve ? instance->GetCenterKey()
                                                                : instance->GetProfileKey());
    // The point's edge may be the record's key itself or an edge built over it. In both cases the
    // parameter is then converted to the key, since that is the curve the record's limits refer
    // to.
    if (!key || (edge != key && !edge->ContainsCurve(key))) continue;
    QelCrvParam y;
    QelCurve* curve = nullptr;
    auto* record = static_cast<QelExtrudedCurve*>(instance);
    // A record that cannot map the parameter is passed over, and the first one that can ends the
    // search.
    if (!record->ComputeParamOnResult(point->GetParamOn(key), y, curve)) continue;
    auto* resultEdge = QelCast<QelEdgeCurve>(related->GetResult());
    GetExtruder()->CreatePoec(this, curve, curve->CreateParam(y.GetParam()), resultEdge);
    return;
  }
}

}  // namespace galvorn
