/*
 * Represents the extrusion of one profile along or at one center and builds its geometry on
 * demand. Init checks the inputs, derives the dimension of the result from those of profile and
 * center, and creates the instances that tie pieces of the two to related objects. GetResult later
 * turns those instances into a surface, an edge curve or a macro point, caches it and registers
 * this object with the extruder, so that another object with the same profile and center can share
 * it. Point objects may also record junctions on related curve objects, which the C0 curve
 * computation reads afterwards.
 */
#include "galvorn/extrusion/extruded.h"

#include <cmath>

#include "galvorn/extrusion/extruded_instance.h"
#include "galvorn/extrusion/extruder.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/box.h"
#include "galvorn/platform/math/invalid_value.h"

#include "finite_inputs.h"

namespace galvorn {

namespace {
// Points count 0, edge curves 1 and surfaces 2; -1 marks a geometry that Init refuses with
// 0x2000c.
short DimensionOf(const QelGeometry* geometry) {
  if (QelCast<QelMacroPoint>(geometry)) return 0;
  if (QelCast<QelEdgeCurve>(geometry)) return 1;
  if (QelCast<QelSurface>(geometry)) return 2;
  return -1;
}

/// Raises 0x20008 for given limits that are set with an end that is not finite: kept, they made
/// surfaces that failed only when their results were asked for, an infinite end as an internal
/// error.
void RequireFiniteEnds(const QelCrvLimits* limits, const char* what) {
  // Null and empty limits pass: Init replaces null by the curve's own limits, and the model check
  // reads empty ones as the whole curve.
  if (limits == nullptr || limits->IsEmpty()) return;
  QelRequireFiniteLimits(*limits, what, QelInputErrorClass::kGeometry);
}

// The model is a cube around the origin, faces included. A coordinate that is NaN fails the
// comparison and so counts as outside.
bool IsInModel(const QelMathPoint& point, double size) {
  return std::fabs(point[0]) <= size && std::fabs(point[1]) <= size && std::fabs(point[2]) <= size;
}

/// Whether a point of the edge curve between the limits lies past `size`. The box is
/// only a first look: it holds the poles of a spline, and a rational arc within the model may
/// have one far past it (the middle pole of an arc of 179.8 degrees and radius 2000 lies 1.15e6
/// from its centre, 1e6 being the model size at scale 1), so the curve's own points decide.
bool ReachesPastTheModel(const QelEdgeCurve& edge, const QelCrvLimits& limits, double size) {
  const QelMathBox box = edge.GetBoundingBox(limits);
  // Both corners inside mean the whole box is inside, and the box holds the curve, so the sampling
  // below can be skipped.
  if (box.IsEmpty() || (IsInModel(box.GetLow(), size) && IsInModel(box.GetHigh(), size))) {
    return false;
  }
  // Empty limits would give no range to sample, so the curve's own limits stand in for them.
  for (const QelCrvParam& param :
       edge.GetSampleParams(limits.IsEmpty() ? edge.GetLimits() : limits)) {
    if (!IsInModel(edge.EvalPoint(param), size)) return true;
  }
  return false;
}

/// How far a profile curve may reach, in model sizes: as far as the platform's unbounded curves
/// run from a point of the model, a model size either way (a line made from a point and a
/// direction, 2 from the origin, reaches 1e6 + 2 at scale 1).
constexpr double kProfileCurveReach = 2.0;

/// Raises 0x20008 "Profile" for a point of the profile past the model size, or a curve past the
/// reach of the platform's unbounded curves, as the extruders refuse an axis or a point past the
/// model: beyond it the rounding of the coordinates outgrows the resolution once the profile is
/// turned or moved. A surface is not measured: its limits often span the whole model.
void RequireProfileInModel(const QelGeometry& profile, const QelCrvLimits& limits) {
  const QelGeoFactory* factory = profile.GetFactory();
  if (const auto* point = QelCast<QelMacroPoint>(&profile)) {
    RequirePointInModel(factory, point->GetMathPoint(), "Profile");
  } else if (const auto* edge = QelCast<QelEdgeCurve>(&profile)) {
    // With a model size of 1e6 the reach is 2e6, so a line running to 1e6 + 2 is accepted and one
    // with a sample at 3e6 is refused.
    const double reach = kProfileCurveReach * ModelSizeOf(factory);
    if (ReachesPastTheModel(*edge, limits, reach)) {
      QelRaiseInvalidValue(QelInputErrorClass::kGeometry, "Profile",
                           QelDescribeValue("the curve reaches past %g, %g model sizes from the "
                                            "origin",
                                            reach, kProfileCurveReach));
    }
  }
}

}  // namespace

QelExtruded::QelExtruded() = default;

// The object withdraws first, while its instances and limits still exist, and does so just when
// GetResult registered it and the extruder is still there. The instances go before _OwnedLimits
// because curve records were handed bare pointers into that list.
QelExtruded::~QelExtruded() {
  if (_Registered && _Extruder) _Extruder->Withdraw(_Profile, _Center, this);
  _CuttingParams.reset();
  _CuttingIndices.reset();
  for (QelExtrudedInstance* instance : _Instances) delete instance;
  _Instances.RemoveAll();
  _OwnedLimits.clear();
}

// Takes ownership: the destructor deletes the instances in this list. The same pointer comes back
// so that a caller can keep using the new record.
QelExtrudedInstance* QelExtruded::Append(QelExtrudedInstance* instance) {
  _Instances.Append(instance);
  return instance;
}

// Must run before GetResult, which has no instances to work from otherwise. Wrong dimensions and
// unacceptable limits or profiles are raised as errors before an instance is made. The limits
// given are copied, so the caller keeps its own.
void QelExtruded::Init(QelGeometry* profile, QelCrvLimits* profileLimits, QelGeometry* center,
                       QelCrvLimits* centerLimits, const QelListPtrQelPGMExtruded& related,
                       const QelListPtrQelGeometry& geometries, const QelRawCollint& signs,
                       QelExtruder* extruder, QelSoftwareConfiguration* configuration,
                       QelPGMExtruder::Continuity continuity) {
  if (!profile || !center) return QelVyrnull();
  RequireFiniteEnds(profileLimits, "ProfileLimits");
  RequireFiniteEnds(centerLimits, "CenterLimits");
  _Factory = profile->GetFactory();
  _Continuity = continuity;
  _Profile = profile;
  _Center = center;
  _Extruder = extruder;
  // A missing extruder is reported but the dimensions are still checked and stored; the test on
  // _Dimension below then stops before instances are made.
  if (!extruder) QelVyrnull();
  _Configuration = configuration;
  _ProfileDimension = DimensionOf(profile);
  if (_ProfileDimension < 0) throw QelGeometricObjectsInputError(0x2000c);
  _CenterDimension = DimensionOf(center);
  if (_CenterDimension < 0) throw QelGeometricObjectsInputError(0x2000c, "Center");
  _Dimension = static_cast<short>(_ProfileDimension + _CenterDimension);
  // A surface moved along a curve would give 2 + 1 = 3, which has no representation here, so the
  // object stays without instances and GetResult yields null.
  if (_Dimension > 2 || !extruder) return;
  if (auto* edge = QelCast<QelEdgeCurve>(profile)) {
    _ProfileLimits = profileLimits ? *profileLimits : edge->GetLimits();
  }
  // MakePointAlongCurve and MakePointAtPoint test points against this copy, whereas the records
  // receive the address of _ProfileLimits itself.
  _InitialProfileLimits = _ProfileLimits;
  // Needs _ProfileLimits, so it follows their assignment; it precedes MakeInstances so that a
  // refused profile leaves no records behind.
  RequireProfileInModel(*profile, _ProfileLimits);
  if (auto* edge = QelCast<QelEdgeCurve>(center)) {
    _CenterLimits = centerLimits ? *centerLimits : edge->GetLimits();
  }
  _InitialCenterLimits = _CenterLimits;
  MakeInstances(related, geometries, signs);
}

// Chooses the kind of record from the two dimensions. A point profile with a surface as center
// also adds up to 2 and passes Init, but matches no branch and gets no instance.
void QelExtruded::MakeInstances(const QelListPtrQelPGMExtruded& related,
                                const QelListPtrQelGeometry& geometries,
                                const QelRawCollint& signs) {
  if (_ProfileDimension == 1 && _CenterDimension == 1) {
    // The surface record gets the addresses of limits that are members of this object, so it must
    // not outlive it; ownership through _Instances ensures that.
    Append(new QelExtrudedSurface(_Configuration, QelCast<QelEdgeCurve>(_Profile),
                                  QelCast<QelEdgeCurve>(_Center), this, &_ProfileLimits,
                                  &_CenterLimits));
  } else if (_ProfileDimension == 2 && _CenterDimension == 0) {
    Append(new QelExtrudedTopSurface(_Configuration, QelCast<QelSurface>(_Profile),
                                     QelCast<QelMacroPoint>(_Center), this));
  } else if (_ProfileDimension == 1 && _CenterDimension == 0) {
    MakeCurveAtPoint(related, geometries);
  } else if (_ProfileDimension == 0 && _CenterDimension == 1) {
    MakePointAlongCurve(related, geometries);
  } else if (_ProfileDimension == 0 && _CenterDimension == 0) {
    MakePointAtPoint(related, geometries, signs);
  }
}

namespace {
// Positions run from 1, as in the other lists here, and a null entry is reported.
QelExtruded* RelatedAt(const QelListPtrQelPGMExtruded& related, int i) {
  auto* object = static_cast<QelExtruded*>(related[i]);
  if (!object) QelVyrnull();
  return object;
}
// The geometry list may be shorter than the related list: with three related objects and two
// geometries, position 3 yields null instead of reading past the end.
QelGeometry* GeometryAt(const QelListPtrQelGeometry& geometries, int i) {
  return i <= geometries.Size() ? geometries[i] : nullptr;
}
double ParameterTolerance(const QelGeoFactory* factory) {
  return (factory ? *factory->GetTolerance() : QelGetDefaultTolerance()).GetNoiseLength();
}
}  // namespace

// Works in two passes. The first makes a record for a related object at the same center whose
// geometry is a pcurve, which serves as the profile piece. The second takes center points that lie
// on an edge curve and looks for related objects that extrude the same profile along that curve.
void QelExtruded::MakeCurveAtPoint(const QelListPtrQelPGMExtruded& related,
                                   const QelListPtrQelGeometry& geometries) {
  auto* profile = QelCast<QelEdgeCurve>(_Profile);
  auto* center = QelCast<QelMacroPoint>(_Center);
  for (int i = 1; i <= related.Size(); ++i) {
    QelExtruded* object = RelatedAt(related, i);
    auto* pcurve = QelCast<QelPCurve>(GeometryAt(geometries, i));
    if (!object || object->_Center != _Center || !pcurve) continue;
    // The pcurve has a parametrisation of its own, so the profile limits are converted before they
    // can bound it.
    const QelCrvParam low = profile->ConvertParam(_ProfileLimits.GetLow(), profile, pcurve);
    const QelCrvParam high = profile->ConvertParam(_ProfileLimits.GetHigh(), profile, pcurve);
    auto limits = std::make_unique<QelCrvLimits>(low, high);
    limits->SetReference(pcurve->GetParamReference());
    // Stored under the pair of profile and pcurve, the same pair with which
    // ComputeEdgeCurveAggregate asks for the union of limits.
    _Extruder->AddMeridianPCurveLimit(profile, pcurve, *limits);
    // The raw pointer is taken before the move empties the unique_ptr; the record below keeps
    // using it while _OwnedLimits owns the object.
    QelCrvLimits* kept = limits.get();
    _OwnedLimits.push_back(std::move(limits));
    Append(new QelExtrudedCurve(_Configuration, pcurve, center, this, object, pcurve, kept));
  }
  const double tolerance = ParameterTolerance(_Factory);
  for (int k = 1; k <= center->GetNumberOfPoints(); ++k) {
    auto* q = QelCast<QelPointOnEdgeCurve>(center->GetPoint(k));
    if (!q) continue;
    QelEdgeCurve* e = q->GetEdgeCurve();
    const QelCrvParam t = q->GetParam();
    for (int i = 1; i <= related.Size(); ++i) {
      QelExtruded* object = RelatedAt(related, i);
      if (!object || object->_Center != e || object->_Profile != _Profile) continue;
      // The point must lie on the part of the center that the related object covers: with limits 0
      // to 10, a point at 12 is skipped, and one just past 10 passes within the tolerance.
      if (!object->_CenterLimits.IsContaining(t, tolerance)) continue;
      Append(new QelExtrudedCurve(_Configuration, profile, q, this, object,
                                  GeometryAt(geometries, i), &_ProfileLimits, _Continuity));
    }
  }
}

// Pairs the profile points lying on an edge curve with related objects that extrude that curve,
// giving one record for a matching pair, so a point shared by two profile curves can yield two.
void QelExtruded::MakePointAlongCurve(const QelListPtrQelPGMExtruded& related,
                                      const QelListPtrQelGeometry& geometries) {
  auto* profile = QelCast<QelMacroPoint>(_Profile);
  auto* center = QelCast<QelEdgeCurve>(_Center);
  const double tolerance = ParameterTolerance(_Factory);
  const int before = _Instances.Size();
  for (int k = 1; k <= profile->GetNumberOfPoints(); ++k) {
    auto* p = QelCast<QelPointOnEdgeCurve>(profile->GetPoint(k));
    if (!p) continue;
    for (int i = 1; i <= related.Size(); ++i) {
      QelExtruded* object = RelatedAt(related, i);
      if (!object || object->_Profile != p->GetEdgeCurve()) continue;
      if (!object->_InitialProfileLimits.IsContaining(p->GetParam(), tolerance)) continue;
      std::unique_ptr<QelError> error;
      // A record that raises is deleted by unwinding; one that caught an error is deleted here.
      auto record =
          std::make_unique<QelExtrudedCurve>(_Configuration, p, center, this, object,
                                             GeometryAt(geometries, i), &_CenterLimits, error);
      // The constructor can report a failure through this argument instead of throwing; the failed
      // record must not reach _Instances.
      if (error) {
        record.reset();
        error->Throw();
      }
      // Ownership passes from the unique_ptr to _Instances, so the record is deleted once, by the
      // destructor.
      Append(record.release());
    }
  }
  // When no related object matched, a single record for the bare profile point and the center
  // stands in, so that a curve can still be asked for.
  if (_Instances.Size() == before) {
    Append(new QelExtrudedCurve(_Configuration, profile, center, this, &_CenterLimits));
  }
}

// First places the profile points, on a meridian curve if they lie on an edge curve or on a top
// surface if they lie on a surface. Then it places the center points on parallel curves and, for
// continuity 0, gathers what a junction needs.
void QelExtruded::MakePointAtPoint(const QelListPtrQelPGMExtruded& related,
                                   const QelListPtrQelGeometry& geometries,
                                   const QelRawCollint& /*signs*/) {
  auto* profile = QelCast<QelMacroPoint>(_Profile);
  auto* center = QelCast<QelMacroPoint>(_Center);
  const double tolerance = ParameterTolerance(_Factory);
  for (int k = 1; k <= profile->GetNumberOfPoints(); ++k) {
    QelPoint* p = profile->GetPoint(k);
    if (auto* onEdge = QelCast<QelPointOnEdgeCurve>(p)) {
      for (int i = 1; i <= related.Size(); ++i) {
        QelExtruded* object = RelatedAt(related, i);
        if (!object || object->_Profile != onEdge->GetEdgeCurve() || object->_Center != _Center)
          continue;
        if (!object->_InitialProfileLimits.IsContaining(onEdge->GetParam(), tolerance)) continue;
        Append(new QelExtrudedPoint(KindPointOnMeridianCurve, _Configuration, onEdge, center, this,
                                    object, GeometryAt(geometries, i), _Continuity));
      }
    } else if (auto* onSurface = QelCast<QelPointOnSurface>(p)) {
      for (int i = 1; i <= related.Size(); ++i) {
        QelExtruded* object = RelatedAt(related, i);
        if (!object || object->_Profile != onSurface->GetSupport() || object->_Center != _Center)
          continue;
        Append(new QelExtrudedPoint(KindPointOnTopSurface, _Configuration, onSurface, center, this,
                                    object, GeometryAt(geometries, i), _Continuity));
      }
    }
  }
  // These four lists are filled together, so entry 1 of one belongs to entry 1 of the others.
  QelList<QelExtruded*> curves;
  QelList<QelExtrudedInstance*> recorded;
  QelRawCollint junctionSigns, ranks;
  for (int k = 1; k <= center->GetNumberOfPoints(); ++k) {
    auto* q = QelCast<QelPointOnEdgeCurve>(center->GetPoint(k));
    if (!q) continue;
    for (int i = 1; i <= related.Size(); ++i) {
      QelExtruded* object = RelatedAt(related, i);
      if (!object || object->_Center != q->GetEdgeCurve() || object->_Profile != _Profile) continue;
      if (!object->_InitialCenterLimits.IsContaining(q->GetParam(), tolerance)) continue;
      QelExtrudedInstance* instance =
          Append(new QelExtrudedPoint(KindPointOnParallelCurve, _Configuration, _Profile, q, this,
                                      object, GeometryAt(geometries, i), _Continuity));
      if (_Continuity != 0) continue;
      // The sign tells on which side of the junction the curve object lies.
      auto* given = QelCast<QelPointOnEdgeCurve>(GeometryAt(geometries, i));
      // Suppose the curve covers 0 to 10, so its middle is 5. A point at 10 gives 5 < 10 and the
      // sign -1, a point at 0 gives 1; a changed orientation swaps them.
      const double middle = QelCrvParam(0.5, object->_InitialCenterLimits).GetParam();
      const double at = given ? given->GetParam().GetParam() : q->GetParam().GetParam();
      int sign = middle < at ? -1 : 1;
      if (object->IsOrientationChanged()) sign = -sign;
      curves.Append(object);
      recorded.Append(instance);
      junctionSigns.Append(sign);
      ranks.Append(i);
    }
  }
  // A junction joins exactly two curves; with one, three or more matches none is computed.
  if (_Continuity == 0 && recorded.Size() == 2) {
    ComputeJunctionPoint(related, curves, junctionSigns, recorded, ranks);
  }
}

// One call adds one point and one sign but two results and two instances, so junction j owns
// entries 2j-1 and 2j in the doubled lists. ComputeEdgeCurveC0Intersect depends on that layout, so
// the lists must grow together.
void QelExtruded::AddJunction(QelExtruded* point, QelGeometry* firstResult,
                              QelGeometry* secondResult, QelExtrudedInstance* first,
                              QelExtrudedInstance* second, int sign) {
  _JunctionPoints.Append(point);
  _JunctionPointResults.Append(firstResult);
  _JunctionPointResults.Append(secondResult);
  _JunctionInstances.Append(first);
  _JunctionInstances.Append(second);
  _JunctionSigns.Append(sign);
}

bool QelExtruded::HasJunctionInstance(const QelExtrudedInstance* instance) const {
  // The const_cast is needed to search a list of non-const pointers; the instance is not modified.
  return _JunctionInstances.Locate(const_cast<QelExtrudedInstance*>(instance)) != 0;
}

// Computes the point where two curve objects meet and records it on the related objects that
// extrude along the same center, which read it when their own C0 curve is built. Here curves and
// recorded must hold two entries.
void QelExtruded::ComputeJunctionPoint(const QelListPtrQelPGMExtruded& related,
                                       QelList<QelExtruded*>& curves, QelRawCollint& signs,
                                       QelList<QelExtrudedInstance*>& recorded,
                                       QelRawCollint& /*relatedRanks*/) {
  // Asking for the results builds the two curves now if they were not built before, so an error in
  // either comes out here.
  auto* ec1 = QelCast<QelEdgeCurve>(curves[1]->GetResult());
  auto* ec2 = QelCast<QelEdgeCurve>(curves[2]->GetResult());
  if (!_Extruder || !ec1 || !ec2) return QelVyrnull();
  auto* x1 = static_cast<QelExtrudedPoint*>(recorded[1]);
  auto* x2 = static_cast<QelExtrudedPoint*>(recorded[2]);
  // Runs before the results of x1 and x2 are read below, since both records are handed to it.
  _Extruder->CreateC0Point(ec1, signs[1], ec2, signs[2], x1, x2);
  QelExtruded* a = x1->GetRelated();
  QelExtruded* b = x2->GetRelated();
  if (!a || !b) return QelVyrnull();
  for (int i = 1; i <= related.Size(); ++i) {
    auto* e = static_cast<QelExtruded*>(related[i]);
    if (!e || e->_Center != _Center) continue;
    for (QelExtrudedInstance* ia : a->_Instances) {
      // Instances that are their own reference are considered, and their related object must have
      // the profile of e; others would pair unrelated pieces.
      if (ia->GetRefInstance() != ia || !ia->GetRelated() ||
          ia->GetRelated()->_Profile != e->_Profile)
        continue;
      for (QelExtrudedInstance* ib : b->_Instances) {
        // Both sides must come from the same profile piece, and an instance already entered as a
        // junction is not entered twice.
        if (ib->GetProfileKey() != ia->GetProfileKey() || e->HasJunctionInstance(ia)) continue;
        e->AddJunction(this, x1->GetResult(), x2->GetResult(), ia, ib, i);
      }
    }
  }
}

// Returns the object registered for the same profile and center, or null if there is none or it is
// this one; without that last test GetResult would call itself without end.
QelExtruded* QelExtruded::LocateShared() const {
  if (!_Extruder) return nullptr;
  auto* other = static_cast<QelExtruded*>(_Extruder->Locate(_Profile, _Center));
  return other != this ? other : nullptr;
}

// With a profile, center or related key it looks up the result of one instance and returns null if
// none matches. Without them it returns the result of the whole object, and a geometry key given
// alone has no effect.
QelGeometry* QelExtruded::GetResult(QelGeometry* profileKey, QelGeometry* centerKey,
                                    QelPGMExtruded* relatedKey, QelGeometry* geometryKey) {
  if (profileKey || centerKey || relatedKey) {
    for (QelExtrudedInstance* instance : _Instances) {
      if (!instance) {
        QelVyrnull();
        continue;
      }
      // The three main keys must match exactly, null included. The geometry key narrows the choice
      // just when both sides have one.
      if (instance->GetProfileKey() == profileKey && instance->GetCenterKey() == centerKey &&
          instance->GetRelated() == relatedKey &&
          (!geometryKey || !instance->GetRelatedGeometry() ||
           instance->GetRelatedGeometry() == geometryKey)) {
        return instance->GetResult();
      }
    }
    return nullptr;
  }
  // The cached result is answered before the extruder is tested, so it remains available after the
  // extruder is gone.
  if (_Result) return _Result;
  if (!_Extruder) {  // gone: nothing more can be built
    QelVyrnull();
    return nullptr;
  }
  // A shared result is kept but this object is not registered, so the one that computed it stays
  // the entry in the extruder.
  if (QelExtruded* shared = LocateShared()) return _Result = shared->GetResult();
  if (_Dimension == 2 && !_Instances.IsEmpty()) {
    _Result = _Instances[1]->GetResult();
  } else if (_Dimension == 1) {
    std::unique_ptr<QelError> error;
    // C1 joins the existing curves, while other continuities intersect the surfaces. An error is
    // thrown before the registration below, so a failed object is not offered for sharing.
    if (_Continuity == QelPGMExtruder::C1) {
      ComputeEdgeCurveAggregate(error);
    } else {
      ComputeEdgeCurveC0Intersect(error);
    }
    if (error) error->Throw();
  } else if (_Dimension == 0) {
    QelListPtrQelPoint points;
    for (QelExtrudedInstance* instance : _Instances) {
      auto* point = QelCast<QelPoint>(instance->GetResult());
      // Several instances may lead to the same point, which must enter the macro point once.
      if (point && !points.Locate(point)) points.Append(point);
    }
    if (!points.IsEmpty()) _Result = _Extruder->CreateMacroPoint(points);
  }
  // A null result is neither cached nor registered, so the next call computes again.
  if (_Result && !_Registered) {
    _Extruder->Append(_Profile, _Center, this);
    _Registered = true;
  }
  return _Result;
}

void QelExtruded::GetCuttingParams(const QelSetOfCrvParams*& parameters,
                                   QelRawCollint** indices) const {
  // Without its extruder the object answers what it computed itself, null when it shared another
  // one's result: the outputs are always set.
  if (!_Extruder) QelVyrnull();
  const QelExtruded* source = LocateShared();
  if (!source) source = this;
  // The source object keeps ownership of both arrays, so the caller must not delete them or use
  // them after that object dies. The indices are optional.
  parameters = source->_CuttingParams.get();
  if (indices) *indices = source->_CuttingIndices.get();
}

// Compares the orientation of the result with that of profile and center, using the first instance
// as witness. Before GetResult has produced something the answer is false, and for a point result
// it is false too.
unsigned char QelExtruded::IsOrientationChanged() const {
  if (!_Result) return false;
  if (_Instances.IsEmpty()) {
    QelVyrnull();
    return false;
  }
  QelExtrudedInstance* first = _Instances[1];
  // Once the extruder is gone, an instance that shared another one's cell has no reference left.
  if (_Dimension == 2 && !_Extruder && !first->GetRefInstance()) QelVyrnull();
  if (_Dimension == 2 && _ProfileDimension == 1) {
    auto* reference = static_cast<QelExtrudedSurface*>(first->GetRefInstance());
    // The reference of the cell died first, the extruder alive: the record kept what it shared.
    if (!reference && _Extruder && first->GetKind() == KindParallelSurface)
      reference = static_cast<QelExtrudedSurface*>(first);
    const bool flag = reference && reference->IsOrientationChanged();
    auto* profile = QelCast<QelEdgeCurve>(_Profile);
    auto* center = QelCast<QelEdgeCurve>(_Center);
    auto* profileKey = QelCast<QelCurve>(first->GetProfileKey());
    auto* centerKey = QelCast<QelCurve>(first->GetCenterKey());
    const int a = profileKey && profile->ContainsCurve(profileKey)
                      ? profile->GetCurveOrientation(profileKey)
                      : 1;
    const int b =
        centerKey && center->ContainsCurve(centerKey) ? center->GetCurveOrientation(centerKey) : 1;
    // Two reversals cancel: a = -1 and b = -1 give 1 and keep the flag, while a = -1 and b = 1
    // give -1 and invert it. A key not found in its curve counts as 1.
    return a * b >= 0 ? flag : !flag;
  }
  if (_Dimension == 2 && _ProfileDimension == 2) {
    auto* reference = static_cast<QelExtrudedTopSurface*>(first->GetRefInstance());
    // As for the parallel surface, a lost reference with a living extruder is answered from what
    // the record itself kept.
    if (!reference && _Extruder && first->GetKind() == KindTopSurface) {
      return static_cast<QelExtrudedTopSurface*>(first)->IsReferenceOrientationChanged();
    }
    return reference && reference->IsOrientationChanged();
  }
  if (_Dimension == 1) {
    int s = 1;
    auto* profile = QelCast<QelEdgeCurve>(_Profile);
    auto* key = QelCast<QelCurve>(first->GetProfileKey());
    if (profile && key && key != profile && profile->ContainsCurve(key))
      s = profile->GetCurveOrientation(key);
    auto* result = QelCast<QelEdgeCurve>(_Result);
    auto* curve = QelCast<QelCurve>(first->GetResult());
    const int r =
        result && curve && result->ContainsCurve(curve) ? result->GetCurveOrientation(curve) : 1;
    const int o = static_cast<QelExtrudedCurve*>(first)->GetParametrisationOrientation();
    // An odd number of reversals means changed: r = -1, o = 1, s = 1 gives -1 and true, whereas r
    // = -1, o = 1, s = -1 gives 1 and false.
    return r * o * s < 0;
  }
  return false;
}

QelPGMExtruder* QelExtruded::GetExtruder() const { return _Extruder; }

QelExtrudedInstance* QelExtruded::GetInstance(int i) const {
  if (!_Extruder) {
    QelVyrnull();
    return nullptr;
  }
  // The index runs from 0 here but the list from 1: i = 0 reads _Instances[1], and with two
  // instances i = 2 is refused. What comes back is the reference the extruder holds for that
  // instance, which may be a different object.
  if (i < 0 || i >= _Instances.Size()) return nullptr;
  return _Extruder->GetRefInstance(_Instances[i + 1]);
}

}  // namespace galvorn
