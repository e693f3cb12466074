/*
 * Sets up a blend between two curves, or an extrapolation from one, and keeps its parts consistent
 * while callers change it. The constructor makes constant laws, one constraint a curve and a shape
 * that reads both the constraints and a coupling of the curves. Setters then act on the
 * constraints, which are handed to the shape again where it must reread them, or on the coupling,
 * whose guide orientations go together with the constraints' curve orientations. Replacing a curve
 * makes a new coupling and moves the shape over to it before the former one goes. Finished
 * surfaces are read through a cursor over a result chain, and `Release` takes down what the
 * operator owns in order of dependence.
 */
#include "surface/blend/geometric_blend_cx2.h"

#include <algorithm>

#include "galvorn/core/debug_trace.h"
#include "galvorn/core/topology_call_backs.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/curve/composite/relative_orientation.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/curve/query/intersection_chain_chain.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/marching/marching_operator.h"
#include "galvorn/sweep/operator/sweep_results.h"
#include "galvorn/sweep/shape/shape_factories.h"

namespace galvorn {

namespace {

/// The share of the model resolution that the blend tolerance starts at.
constexpr double kToleranceShare = 0.499;

// A null piece counts as lying on no surface, so callers may pass a piece without testing it
// first.
bool IsCurveOnSurface(const QelCurve* curve) {
  return curve != nullptr && curve->IsATypeOf(QelPCurveType);
}

/// Whether every piece of the chain is a curve on a surface.
bool AllPiecesOnSurfaces(const QelFrFCompositeCurve* curve) {
  // This asks more than `_OnSupport`, which `AnalyseCurves` sets from the first piece alone: a
  // chain that starts on a surface and leaves it later has `_OnSupport` 1 but fails here.
  for (int i = 0; i < curve->GetNumberOfCurves(); ++i) {
    if (!IsCurveOnSurface(curve->GetCurve(i))) return false;
  }
  return true;
}

/// A continuity of 1 or more along a curve that lies on no support.
[[noreturn]] void RaiseContinuityRefused(int curve, int continuity) {
  QelRaiseInvalidValue(QelInputErrorClass::kOperator, "GeoBlendContinuity",
                       QelDescribeValue("%d along curve %d, which lies on no support: at most 0 "
                                        "there",
                                        continuity, curve));
}

}  // namespace

// The coupling and the factory are stored before the body runs, so the configuration set first
// already reaches the coupling. Without either of them no shape, law or constraint is made, and
// the methods that need the shape raise a null error.
QelGeometricBlendSurfaceCx2::QelGeometricBlendSurfaceCx2(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int nbCurves,
    QelFrFCompositeCurve** curves, QelFrFCoupling* coupling, int outputMode, int kind)
    : _Factory(factory),
      _NbCurves(nbCurves),
      _OutputMode(outputMode),
      _Coupling(coupling),
      _Kind(kind) {
  qelfrfblenddebug("QelGeometricBlendSurfaceCx2::QelGeometricBlendSurfaceCx2", QelFrFDebugEnter);
  if (configuration) SetSoftwareConfiguration(configuration);
  // `_Curves` has two places, so further curves are not copied whatever the count says.
  for (int i = 0; i < _NbCurves && i < 2; ++i) _Curves[i] = curves[i];
  if (_Curves[0] && _Curves[0]->GetNumberOfCurves() > 0 && _Curves[0]->GetCurve(0)) {
    _CurveFactory = _Curves[0]->GetCurve(0)->GetFactory();
  }
  // With no curve factory the resolution is taken as 0.001, which gives a tolerance of 0.499 *
  // 0.001 = 0.000499.
  _Tolerance = kToleranceShare * (_CurveFactory ? _CurveFactory->GetResolution(0) : 0.001);
  // A constructor that raises runs no destructor: until it returns, this removes the laws, the
  // constraints and the shape that it made.
  QelScopeExit release([this] { Release(); });
  if (_Coupling && _Factory) BuildShape(configuration);
  // From here the destructor is in charge of the cleaning, so the guard must not run as well.
  release.Dismiss();
  qelfrfblenddebug("QelGeometricBlendSurfaceCx2::QelGeometricBlendSurfaceCx2", QelFrFDebugExit);
}

QelGeometricBlendSurfaceCx2::~QelGeometricBlendSurfaceCx2() { Release(); }

// Shared by the destructor, the constructor's guard and the refused extrapolation in `BuildShape`.
// On that last path it runs twice, once directly and once from the guard, so whatever it frees
// must also be forgotten here, or the second pass would free it again.
void QelGeometricBlendSurfaceCx2::Release() {
  ClearVisualisation();
  for (auto& laws : _Laws) {
    for (QelLaw* law : laws) {
      // The laws were created in the factory, so they are removed through it rather than deleted.
      if (law && _Factory) _Factory->Remove(law);
    }
    laws.clear();
  }
  for (QelFrFShapeConstraint*& constraint : _Constraints) Remove(constraint);
  _Constraints.clear();
  Remove(_Shape);
  // A borrowed coupling stays alive for its owner; the pointer is dropped in both cases.
  if (_CouplingOwned) Remove(_Coupling);
  _Coupling = nullptr;
  _CouplingOwned = 0;
  for (QelFrFCompositeCurveMapping*& mapping : _MadeMappings) Remove(mapping);
  Destroy(_Results);
  _Results = nullptr;
  _Cursor = nullptr;
  delete _MultiForm;
  _MultiForm = nullptr;
  ClearIntersections();
  // Going through the setter detaches this object from the call backs, which would otherwise keep
  // a pointer to a dead operator.
  SetFrFTopologyCallBacks(nullptr);
}

// Makes the laws first, then the constraints that take them, then the shape that takes the
// constraints and the coupling. The laws span the coupling's parameter range, so the coupling must
// have its range by now.
void QelGeometricBlendSurfaceCx2::BuildShape(QelSoftwareConfiguration* configuration) {
  const double* range = _Coupling->GetParamRange();
  const QelLawUtilities utilities(_Factory);
  // The constant values in the order of `_Laws`: both angles 0, first tension 1, second tension 0.
  const double values[4] = {0.0, 0.0, 1.0, 0.0};
  _Constraints.assign(_NbCurves, nullptr);
  for (int law = 0; law < 4; ++law) {
    _Laws[law].assign(_NbCurves, nullptr);
    for (int curve = 0; curve < _NbCurves; ++curve) {
      _Laws[law][curve] = _Factory->CreateConstantLaw(range[0], range[1], values[law]);
      utilities.SetScaleOption(_Laws[law][curve], 0, 0, 1);
    }
  }
  for (int curve = 0; curve < _NbCurves; ++curve) {
    // Every constraint starts at G0, which needs no support, so curves off surfaces are accepted
    // at this stage.
    _Constraints[curve] =
        CreateShapeConstraint(_Curves[curve]->GetCurve(0), _Laws[0][curve], _Laws[1][curve],
                              nullptr, _Laws[2][curve], _Laws[3][curve], FrFG0, 1, 1);
  }
  QelSoftwareConfiguration* ownerConfiguration =
      GetVyrLevel() >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV16 ? configuration
                                                                               : nullptr;
  const QelFrFObject owner(_Factory, ownerConfiguration);
  // The count picks the kind of shape, not `_Kind`: two curves give a blend, otherwise an
  // extrapolation is made from the first constraint alone.
  _Shape = _NbCurves == 2 ? CreateBlendShape(&owner, _Coupling, _Constraints.data(), 2)
                          : CreateExtrapolShape(&owner, _Coupling, _Constraints.data(), 1);
  ClearIntersections();
  // Must come before the continuity is set below, since it fills the `_OnSupport` flags that
  // `SetContinuity` tests. Intersections are not sought here.
  AnalyseCurves(false);
  ClearVisualisation();
  _DomainFlags.clear();
  if (_NbCurves == 1) {
    // An extrapolation starts tangent to its support. A constructor that raises runs no
    // destructor: what it made goes first, the caller's coupling included in its ownership.
    if (!_OnSupport[0]) {
      Release();
      RaiseContinuityRefused(1, 1);
    }
    SetContinuity(1, 1);
  }
}

void QelGeometricBlendSurfaceCx2::SetSoftwareConfiguration(
    QelSoftwareConfiguration* configuration) {
  QelFrFObject::SetSoftwareConfiguration(configuration);
  if (_Coupling) _Coupling->SetSoftwareConfiguration(configuration);
}

// Refreshes what depends on the curves themselves, so it has to run again whenever a curve is
// replaced. Former intersections are dropped even when no new ones are sought, because they belong
// to the former curves.
void QelGeometricBlendSurfaceCx2::AnalyseCurves(bool withIntersection) {
  for (int i = 0; i < _NbCurves; ++i) {
    const QelFrFCompositeCurve* curve = _Curves[i];
    _OnSupport[i] = curve->GetNumberOfCurves() > 0 && IsCurveOnSurface(curve->GetCurve(0)) ? 1 : 0;
  }
  ClearIntersections();
  if (_NbCurves != 2 || _IgnoreIntersections || !withIntersection) return;
  QelFrFIntersectionCCvCCv* intersection = QelCreateFrFIntersectionCCvCCv(
      _CurveFactory, _Curves[0], _Curves[1], QelSkillBasic, GetSoftwareConfiguration());
  _NbIntersections = intersection->GetNumberOfSolutions();
  intersection->GetSolutions(_Intersections[0], 0);
  intersection->GetSolutions(_Intersections[1], 1);
  delete intersection;
  // The count is kept at 0 unless both parameter arrays exist, so a loop up to `_NbIntersections`
  // does not read through a null array.
  if (!_Intersections[0] || !_Intersections[1]) _NbIntersections = 0;
}

void QelGeometricBlendSurfaceCx2::ClearIntersections() {
  for (QelFrFCCvParam*& params : _Intersections) {
    delete[] params;
    params = nullptr;
  }
  _NbIntersections = 0;
}

// The points and lines live in the curve factory and are removed from it; the lists are emptied in
// any case, so a second call finds nothing to remove.
void QelGeometricBlendSurfaceCx2::ClearVisualisation() {
  for (QelCartesianPoint* point : _VisuPoints) {
    if (_CurveFactory && point) _CurveFactory->Remove(point);
  }
  for (QelLine* line : _VisuLines) {
    if (_CurveFactory && line) _CurveFactory->Remove(line);
  }
  _VisuPoints.clear();
  _VisuLines.clear();
}

void QelGeometricBlendSurfaceCx2::SetFrFTopologyCallBacks(QelFrFTopologyCallBacks* callBacks) {
  // Setting the same call backs again would otherwise detach and attach this object for nothing.
  if (callBacks == _CallBacks) return;
  if (_CallBacks) _CallBacks->DetachObject(this);
  _CallBacks = callBacks;
  if (_CallBacks) _CallBacks->AttachObject(this);
}

// The shorter form runs the full one and discards curve 1's support orientation and both
// directions. The blend is still changed in the same way, curve 1's support included.
void QelGeometricBlendSurfaceCx2::SetDefaultConfiguration(int& orientation1, int& orientation2,
                                                          int& supportOrientation2, int& status) {
  int supportOrientation1 = 1;
  QelMathVector direction1;
  QelMathVector direction2;
  SetDefaultConfigurationWithRefDir(orientation1, orientation2, supportOrientation1,
                                    supportOrientation2, status, direction1, direction2);
}

// Turning a guide of the coupling may refuse (imposed points that would run against it), after
// the other guide or curve 2's constraint was turned; so may the section. Either way the blend is
// set back as it was before the refusal stands. Turning the coupling back may refuse in its turn,
// which a scope guard could not raise: that refusal then stands instead.
void QelGeometricBlendSurfaceCx2::SetDefaultConfigurationWithRefDir(
    int& orientation1, int& orientation2, int& supportOrientation1, int& supportOrientation2,
    int& status, QelMathVector& direction1, QelMathVector& direction2) {
  // The status stays 0 here: a failure leaves by an exception, not through this value.
  status = 0;
  if (!_Shape || !_Coupling) QelVyrRaiseNull();
  const KeptConfiguration kept = KeepConfiguration();
  try {
    ApplyDefaultConfiguration(orientation1, orientation2, supportOrientation1, supportOrientation2,
                              direction1, direction2);
  } catch (const QelError&) {
    RestoreConfiguration(kept);
    throw;
  }
}

// Takes the state that `ApplyDefaultConfiguration` and `SectionWithTangency` may change. A setting
// that either of them newly changes must be added here and to `RestoreConfiguration`, or a refusal
// would leave it changed.
QelGeometricBlendSurfaceCx2::KeptConfiguration QelGeometricBlendSurfaceCx2::KeepConfiguration()
    const {
  KeptConfiguration kept;
  for (int i = 0; i < _NbCurves; ++i) {
    kept.guide[i] = _Coupling->GetGuideOrientation(i);
    kept.curve[i] = _Constraints[i]->GetCurveOrientation();
    kept.support[i] = _Constraints[i]->GetSupportOrientation();
    kept.continuity[i] = _Constraints[i]->GetContinuity();
  }
  return kept;
}

// The constraints and the shape go back first and the guides last, because turning a guide may
// raise: by then everything else is already restored.
void QelGeometricBlendSurfaceCx2::RestoreConfiguration(const KeptConfiguration& kept) {
  for (int i = 0; i < _NbCurves; ++i) {
    _Constraints[i]->SetCurveOrientation(kept.curve[i]);
    _Constraints[i]->SetSupportOrientation(kept.support[i]);
    _Constraints[i]->SetContinuity(kept.continuity[i]);
  }
  _Shape->SetShapeConstraints(_NbCurves, _Constraints.data());
  // Only a guide that was turned is turned back, so that a refused guide is not turned twice.
  for (int i = 0; i < _NbCurves; ++i) {
    if (_Coupling->GetGuideOrientation(i) != kept.guide[i]) {
      _Coupling->SetGuideOrientation(i, kept.guide[i]);
    }
  }
}

void QelGeometricBlendSurfaceCx2::ApplyDefaultConfiguration(int& orientation1, int& orientation2,
                                                            int& supportOrientation1,
                                                            int& supportOrientation2,
                                                            QelMathVector& direction1,
                                                            QelMathVector& direction2) {
  const bool two = _NbCurves == 2;
  // An extrapolation has no curve 2: its answers stand as for a curve that needs no change.
  orientation2 = 1;
  supportOrientation2 = 1;
  direction2 = QelMathVector(1, 0, 0);

  orientation1 = 1;
  if (two) {
    const QelFrFCCvLimits* limits = _Coupling->GetGuideLimits();
    // The guides' limits count in the comparison, so curve 2 is oriented by the parts of the
    // chains in use and not by the whole chains.
    orientation2 = RelativeCCvOrientation(_Curves[0], limits[0], _Curves[1], limits[1],
                                          GetSoftwareConfiguration());
  }
  // The coupling first: a guide it refuses to turn leaves the constraint as it is.
  _Coupling->SetGuideOrientation(0, 1);
  _Constraints[0]->SetCurveOrientation(1);
  if (two) {
    _Coupling->SetGuideOrientation(1, orientation2);
    _Constraints[1]->SetCurveOrientation(orientation2);
  }

  int n = 0;
  // Taken only after both guides are turned: the section joins points that the coupling pairs, and
  // another orientation of curve 2 would pair other points.
  const QelMathSetOfPoints section = SectionWithTangency(n);
  // The chord from curve 1 to curve 2, or to the free end of an extrapolation, read over the
  // points that count. With n = 4 it is point 3 minus point 0.
  QelMathVector across = section.GetPoint(n - 1) - section.GetPoint(0);
  across.Normalize();
  const auto sideOrientation = [&](int curve, const QelMathVector& reference, QelMathVector& side) {
    side = reference;
    if (IsCurveOnSurface(_Curves[curve]->GetCurve(0))) {
      // The end leg of the section shows where the support continues. With n = 4, curve 1 gives
      // point 1 minus point 0 and curve 2 gives point 2 minus point 3, both leading away from
      // their curve.
      side = curve == 0 ? section.GetPoint(1) - section.GetPoint(0)
                        : section.GetPoint(n - 2) - section.GetPoint(n - 1);
    }
    // A support that continues away from the other curve is turned. With a reference of (1, 0, 0)
    // and a side of (-0.2, 0, 0.5) the product is -0.2, hence -1. A product of exactly 0 keeps 1,
    // and so does a curve off surfaces, whose side is the reference itself.
    const int orientation = reference.Dot(side) < 0.0 ? -1 : 1;
    _Constraints[curve]->SetSupportOrientation(orientation);
    return orientation;
  };
  supportOrientation1 = sideOrientation(0, across, direction1);
  // Curve 2 looks back along the chord, hence the reversed reference. The direction handed out for
  // a curve on surfaces is the raw leg of the section, not a unit vector.
  if (two) supportOrientation2 = sideOrientation(1, across * -1.0, direction2);
}

// The section with tangency wherever a curve lies on surfaces shows on which side each support
// continues. `n` receives the number of its points that count: two, and one more for each curve
// on surfaces.
QelMathSetOfPoints QelGeometricBlendSurfaceCx2::SectionWithTangency(int& n) {
  // The continuities are only borrowed for one evaluation and put back before returning. If the
  // evaluation raises, the caller's `RestoreConfiguration` puts them back instead.
  FrFContinuityMode kept[2] = {FrFG0, FrFG0};
  n = 2;
  for (int i = 0; i < _NbCurves; ++i) {
    kept[i] = _Constraints[i]->GetContinuity();
    const bool onSurfaces = AllPiecesOnSurfaces(_Curves[i]);
    _Constraints[i]->SetContinuity(onSurfaces ? FrFG1 : FrFG0);
    if (onSurfaces) ++n;
    // The leg must be measured with the support unturned, since the sign found from it is
    // absolute. This orientation is not put back here; the caller sets the final one for each
    // curve right after.
    _Constraints[i]->SetSupportOrientation(1);
  }
  _Shape->SetShapeConstraints(_NbCurves, _Constraints.data());
  const QelMathInterval* domain = _Shape->GetDomain(0);
  QelMathSetOfPoints section(_Shape->GetNbOfPoints());
  // A shape without a domain is evaluated at parameter 0, otherwise at the middle of its first
  // domain.
  _Shape->EvalPointSet(domain ? domain->GetMiddle() : 0.0, &section);
  for (int i = 0; i < _NbCurves; ++i) _Constraints[i]->SetContinuity(kept[i]);
  // The shape is given the constraints again so that it does not go on with the temporary
  // tangency.
  _Shape->SetShapeConstraints(_NbCurves, _Constraints.data());
  // The shape may hold fewer points than the count expects; without this bound the caller would
  // index past the section's end.
  n = std::min(n, section.GetNumberOfElements());
  return section;
}

// `index` counts from 1, and one out of range is ignored without an error. The guide is turned
// before the constraint, so a guide that refuses leaves both as they were.
void QelGeometricBlendSurfaceCx2::InvertCurveOrientation(int index) {
  if (!IsCurveIndex(index)) return;
  QelFrFShapeConstraint* constraint = _Constraints[index - 1];
  if (_Coupling) {
    _Coupling->SetGuideOrientation(index - 1, -_Coupling->GetGuideOrientation(index - 1));
  }
  constraint->SetCurveOrientation(-constraint->GetCurveOrientation());
}

void QelGeometricBlendSurfaceCx2::SetCurveOrientation(int index, int orientation) {
  if (!IsCurveIndex(index)) return;
  if (_Coupling) _Coupling->SetGuideOrientation(index - 1, orientation);
  _Constraints[index - 1]->SetCurveOrientation(orientation);
}

void QelGeometricBlendSurfaceCx2::SetContinuity(int index, int gContinuity) {
  if (!IsCurveIndex(index)) return;
  // Refused before anything is changed, so the former continuity stays in force.
  if (gContinuity >= 1 && !_OnSupport[index - 1]) RaiseContinuityRefused(index, gContinuity);
  _Constraints[index - 1]->SetContinuity(
      QelFrFShapeConstraint::FrFGContinuityConvertor(gContinuity));
  if (_Shape) _Shape->SetShapeConstraints(_NbCurves, _Constraints.data());
}

void QelGeometricBlendSurfaceCx2::SetSupportOrientation(int index, int orientation) {
  if (!IsCurveIndex(index)) return;
  _Constraints[index - 1]->SetSupportOrientation(orientation);
}

// A null cursor stands before the first surface, so the first call moves to it. Once the chain is
// exhausted the cursor is null again, and a further call starts over from the first surface. In
// multiform mode there are no surfaces to walk through.
bool QelGeometricBlendSurfaceCx2::NextSurface() {
  if (_OutputMode == 1) return false;
  _Cursor = _Cursor ? _Cursor->Next() : _Results;
  return _Cursor != nullptr;
}

// Valid only while the cursor is on a result, that is after `NextSurface` returned true; otherwise
// it raises.
QelNurbsSurface* QelGeometricBlendSurfaceCx2::GetSurface() {
  if (!_Cursor) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidGetUse, "Surface", "GetSurface");
  }
  return _Cursor->GetSurface();
}

int QelGeometricBlendSurfaceCx2::ClearResults() {
  Destroy(_Results);
  _Results = nullptr;
  // The cursor points into the chain just destroyed, so it must go with it.
  _Cursor = nullptr;
  _Computed = 0;
  return 0;
}

// The multiform remains the operator's: it is deleted with the operator, and in multiform mode by
// the next `SetDomains`, so a caller must not keep the pointer beyond either.
QelFrFNurbsMultiForm* QelGeometricBlendSurfaceCx2::GetMultiForm() {
  if (!_MultiForm) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidGetUse, "Multiform", "GetMultiForm");
  }
  return _MultiForm;
}

void QelGeometricBlendSurfaceCx2::EvalSection(double t, int domain, QelMathSetOfPoints& points,
                                              double* directions) {
  if (!_Shape) QelVyrRaiseNull();
  // The domain has to be chosen before the evaluation, and `DataFromLastEval` has to follow it
  // with no other evaluation between, since it reports on the latest one.
  _Shape->SetCurrentDomain(domain);
  points.SetNumberOfElements(_Shape->GetNbOfPoints());
  _Shape->EvalPointSet(t, &points);
  double sides[12] = {};
  _Shape->DataFromLastEval(1, nullptr, sides);
  if (!directions) return;
  for (int k = 0; k < 2; ++k) {
    // The second half of the array holds the two vectors wanted: k = 0 reads places 6 to 8 and k =
    // 1 reads 9 to 11. They fill `directions`, which must have room for six values, as unit
    // vectors.
    QelMathVector side(sides + 6 + 3 * k);
    side.Normalize();
    directions[3 * k] = side.GetX();
    directions[3 * k + 1] = side.GetY();
    directions[3 * k + 2] = side.GetZ();
  }
}

QelFrFCoupling* CreateBlendCoupling(QelFrFObject& owner, short level, int nbCurves,
                                    QelFrFCompositeCurve** curves, QelFrFCCvLimits* limits) {
  // The finer options have levels of their own, but they are read only within this branch; below
  // it the plain imposed-points coupling is made whatever they say.
  if (level >= QelVyrVersionLevel_GeometricBlend_SpeedFollowingMapping) {
    const double share = level >= QelVyrVersionLevel_GeometricBlend_MappingWithinPreciseLength
                             ? kSpeedFollowingTenthFineLength
                             : kSpeedFollowingHalfFineLength;
    const bool withinLengthAccuracy =
        level >= QelVyrVersionLevel_GeometricBlend_MappingWithinLengthAccuracy;
    const bool onOneLengthTable =
        level >= QelVyrVersionLevel_GeometricBlend_MappingOnOneLengthTable;
    return CreateSpeedFollowingImposedPointsCoupling(owner, nbCurves, curves, limits, share,
                                                     withinLengthAccuracy, onOneLengthTable);
  }
  return CreateImposedPointsCoupling(owner, 0, nbCurves, curves, limits, nullptr);
}

void QelGeometricBlendSurfaceCx2::SetCouplingChoice(
    bool precise, const QelFrFCompositeCurveMapping* const* mappings,
    const QelFrFCCvLimits* limits) {
  _PreciseMappings = precise;
  _CallerLimits.clear();
  for (int i = 0; i < _NbCurves && i < 2; ++i) {
    _CallerMappings[i] = mappings ? const_cast<QelFrFCompositeCurveMapping*>(mappings[i]) : nullptr;
    if (limits) _CallerLimits.push_back(limits[i]);
    // Remembers which curve each limit was given for, so that `CoupleAsTheFactory` can tell a
    // curve that was kept from one put in its place.
    _LimitedCurves[i] = _Curves[i];
  }
}

// The cases are tried in order of precedence: coupling by parameter for kind 3, then precise
// mappings, then no caller's mappings, then the caller's own. The limits count in all but the
// first.
QelFrFCoupling* QelGeometricBlendSurfaceCx2::CoupleAsTheFactory(
    QelFrFObject& owner, QelFrFCompositeCurveMapping* made[2]) {
  if (_Kind == 3) {
    const double tolerance = QelToleranceOf(_Factory).GetNoiseRatio();
    return CreateCCVParametricCoupling(owner, _Curves, _NbCurves, _Curves[0]->GetNumberOfCurves(),
                                       nullptr, tolerance);
  }
  // The caller's limits stay on a curve the blend keeps; a curve put in its place is whole.
  QelFrFCCvLimits kept[2];
  QelFrFCCvLimits* limits = nullptr;
  if (!_CallerLimits.empty() &&
      GetVyrLevel() >= QelVyrVersionLevel_GeometricBlend_SetCurveKeepsLimits) {
    for (int i = 0; i < _NbCurves; ++i) {
      // If curve 2 alone was replaced, curve 1 keeps the caller's limits and curve 2 gets limits
      // built from the new chain.
      kept[i] = _Curves[i] == _LimitedCurves[i] ? _CallerLimits[i] : QelFrFCCvLimits(_Curves[i]);
    }
    limits = kept;
  }
  if (_PreciseMappings) {
    return CreateImposedPointsCoupling(owner, 1, _NbCurves, _Curves, limits, nullptr);
  }
  if (!_CallerMappings[0]) {
    return CreateBlendCoupling(owner, GetVyrLevel(), _NbCurves, _Curves, limits);
  }
  // The caller's mapping of a curve still maps it; a curve put in its place gets the precise
  // mapping, by the exact arc length that every mapping follows.
  QelFrFCompositeCurveMapping* mappings[2] = {nullptr, nullptr};
  // Frees the new mappings if making a later one or the coupling raises, or if no coupling comes
  // back. Once there is a coupling, they pass to the caller through `made`.
  QelScopeExit dropMade([&] {
    for (int i = 0; i < 2; ++i) Remove(made[i]);
  });
  for (int i = 0; i < _NbCurves; ++i) {
    QelFrFCompositeCurveMapping* given = _CallerMappings[i];
    // A mapping belongs to one chain, so it is used again only where that very chain is still in
    // place.
    if (given && given->GetCompositeCurve() == _Curves[i]) {
      mappings[i] = given;
    } else {
      mappings[i] = made[i] = CreatePreciseCompositeCurveMapping(_Curves[i]);
    }
  }
  QelFrFCoupling* coupling =
      CreateImposedPointsCoupling(owner, 0, _NbCurves, _Curves, limits, mappings);
  if (coupling) dropMade.Dismiss();
  return coupling;
}

// Swaps one curve, makes a coupling of the curves as they now are, carries the guide orientations
// over and hands the coupling to the shape. From then on the coupling is the operator's, even
// where the first was borrowed.
void QelGeometricBlendSurfaceCx2::SetCurve(int index, QelFrFCompositeCurve* curve) {
  if (!IsCurveIndex(index)) return;
  // A missing curve leaves the blend as it was, coupled, at every level: there is no coupling to
  // make of it, and the coupling read after it would be missing.
  if (!curve) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelGeometricBlendSurface",
                              "QelCompCurve");
  }
  const bool asTheFactory =
      GetVyrLevel() >= QelVyrVersionLevel_GeometricBlend_SetCurveKeepsCoupling;
  int orientations[2] = {1, 1};
  for (int i = 0; i < _NbCurves; ++i) {
    // Read before the swap, because a new coupling knows nothing of the turns made in the former
    // one.
    if (_Coupling) orientations[i] = _Coupling->GetGuideOrientation(i);
  }
  QelFrFCompositeCurve* replaced = _Curves[index - 1];
  _Curves[index - 1] = curve;
  // The shape reads the curves again only from a coupling at another address: the former one
  // goes after the new one is made, so that the new one cannot take its place in memory.
  QelFrFObject owner(_Factory, nullptr);
  // Stays null for a borrowed coupling, which is left to its owner.
  QelFrFCoupling* former = _CouplingOwned ? _Coupling : nullptr;
  QelFrFCompositeCurveMapping* made[2] = {nullptr, nullptr};
  QelFrFCoupling* coupling = nullptr;
  if (asTheFactory) {
    // If the coupling cannot be made, the former curve returns to its place and still agrees with
    // the coupling in use.
    QelScopeExit restore([&] { _Curves[index - 1] = replaced; });
    coupling = CoupleAsTheFactory(owner, made);
    if (!coupling) QelVyrRaiseNull();
    restore.Dismiss();
  } else {
    coupling = CreateBlendCoupling(owner, GetVyrLevel(), _NbCurves, _Curves, nullptr);
  }
  _Coupling = coupling;
  _CouplingOwned = 1;
  for (int i = 0; i < _NbCurves; ++i) _Coupling->SetGuideOrientation(i, orientations[i]);
  if (_Shape) _Shape->SetCoupling(_Coupling);
  Remove(former);
  for (int i = 0; i < 2; ++i) {
    // These mappings served the former coupling, so they go only after it was removed above; the
    // new ones then take their place.
    Remove(_MadeMappings[i]);
    _MadeMappings[i] = made[i];
  }
  AnalyseCurves(true);
  // The constraints keep their continuity through the swap, so one set for a curve on a support
  // may now meet a curve that has none. That is refused here, once the new curve and coupling are
  // in place.
  for (int i = 0; i < _NbCurves; ++i) {
    const int level = QelFrFShapeConstraint::FrFContinuityLevel(_Constraints[i]->GetContinuity());
    if (level >= 1 && !_OnSupport[i]) RaiseContinuityRefused(i + 1, level);
  }
}

void QelGeometricBlendSurfaceCx2::SetDomains(int nbDomains, QelMathInterval* domains,
                                             int* startIndices, int* endIndices) {
  _NbSurfaces = nbDomains;
  if (_Shape) _Shape->SetDomains(nbDomains, domains, startIndices, endIndices);
  if (_Coupling) {
    QelRawCollint starts;
    QelRawCollint ends;
    for (int i = 0; i < nbDomains; ++i) {
      for (int j = 0; j < _NbCurves; ++j) {
        // The caller's arrays run curve by curve, while the coupling takes them domain by domain.
        // With 3 domains and 2 curves the places are read in the order 0, 3, 1, 4, 2, 5. Both
        // arrays must hold a value for each curve in each domain.
        starts.Append(startIndices[j * nbDomains + i]);
        ends.Append(endIndices[j * nbDomains + i]);
      }
    }
    _Coupling->SetDomains(domains, nbDomains, starts, ends);
  }
  // A multiform made for the former domains no longer fits the new ones.
  if (_OutputMode == 1) {
    delete _MultiForm;
    _MultiForm = nullptr;
  }
  // Only the pointers are kept, so the caller's arrays must outlive their use by the operator.
  // With one curve there is no second block, hence the null entries.
  _DomainIndices[0] = startIndices;
  _DomainIndices[1] = _NbCurves == 2 ? startIndices + nbDomains : nullptr;
  _DomainIndices[2] = endIndices;
  _DomainIndices[3] = _NbCurves == 2 ? endIndices + nbDomains : nullptr;
}

void QelGeometricBlendSurfaceCx2::SetLimits(const QelFrFCCvLimits* limits) {
  if (_Coupling) _Coupling->SetGuidesLimits(limits);
}

void QelGeometricBlendSurfaceCx2::SetImposedPoints(int n, QelFrFCCvParam** points) {
  if (_Coupling) _Coupling->SetImposedPoints(n, points);
}

void QelGeometricBlendSurfaceCx2::ResetCoupling() {
  // Drops the imposed points alone; the coupling object, its limits and its guides are not
  // replaced.
  if (_Coupling) _Coupling->ClearImposedPoints();
}

void QelGeometricBlendSurfaceCx2::SetCouplingOption(int option) {
  // Compared with 0 before narrowing: an option of 256 gives 1, where a direct cast to `unsigned
  // char` would give 0.
  if (_Coupling) _Coupling->SetContinuationMode(static_cast<unsigned char>(option != 0));
}

// The law setters count curves from 0, unlike `SetContinuity` and the orientation setters, which
// count from 1. The law given is not entered in `_Laws`, so `Release` does not remove it; the
// default law it displaces stays listed there and is removed.
void QelGeometricBlendSurfaceCx2::SetAngularLawPhi(int index, QelLaw* law) {
  if (IsLawIndex(index)) _Constraints[index]->SetAngularLawPhi(law);
}

void QelGeometricBlendSurfaceCx2::SetAngularLawTheta(int index, QelLaw* law) {
  if (IsLawIndex(index)) _Constraints[index]->SetAngularLawTheta(law);
}

void QelGeometricBlendSurfaceCx2::SetTensionLawDsDu(int index, QelLaw* law) {
  if (IsLawIndex(index)) _Constraints[index]->SetTensionLawDsDu(law);
}

void QelGeometricBlendSurfaceCx2::SetTensionLawD2sDu2(int index, QelLaw* law) {
  if (IsLawIndex(index)) _Constraints[index]->SetTensionLawD2sDu2(law);
}

void QelGeometricBlendSurfaceCx2::SetRadiusLaw(QelLaw* law) {
  // The radius law has no index: it is held by the first constraint for the whole shape.
  if (!_Constraints.empty()) _Constraints[0]->SetRadiusLaw(law);
}

void QelGeometricBlendSurfaceCx2::SetPolesVisualisation(int on) {
  // Switching off removes what the last run drew at once, without waiting for another run.
  if (!on) ClearVisualisation();
  _PolesVisualisation = on;
}

// Finds the place on curve 1 nearest to `point`, turns it into the coupling's parameter and
// evaluates the section there. The sign tells whether that section leaves curve 1 towards
// `target`.
void QelGeometricBlendSurfaceCx2::ComputeSideOrientation(const double point[3],
                                                         const double target[3], int& sign) {
  if (!_Shape || !_Coupling) QelVyrRaiseNull();
  int curve = 0;
  QelCrvParam param;
  ComputeDistanceMinPtCcv(_CurveFactory, _Curves[0], QelMathPoint(point), curve, param);
  double w = 0.0;
  _Coupling->GetCouplingParam(0, curve, param, w);
  QelMathSetOfPoints section(_Shape->GetNbOfPoints());
  _Shape->EvalPointSet(w, &section);
  QelMathVector toTarget = QelMathPoint(target) - section.GetPoint(0);
  QelMathVector side = section.GetPoint(1) - section.GetPoint(0);
  toTarget.Normalize();
  side.Normalize();
  // Both vectors are of unit length, so the product is the cosine of their angle: 60 degrees gives
  // 0.5 and sign 1, 120 degrees gives -0.5 and sign -1. A right angle counts as 1.
  sign = toTarget.Dot(side) < 0.0 ? -1 : 1;
}

void QelGeometricBlendSurfaceCx2::SetDomainFlags(int n, const int* flags) {
  _DomainFlags.clear();
  // The flags are taken only when there is one for each domain, so `SetDomains` has to come first.
  // Two flags for three domains leave the list empty, the same as giving none.
  if (n == _NbSurfaces && flags) _DomainFlags.assign(flags, flags + n);
}

}  // namespace galvorn
