// The build of the canonic-profile front-end: the set of guides, the frame and the coupling, the
// constraints, the implicit profile, the shapes and the extruded-sweep profiles.

#include <cmath>
#include <memory>

#include "galvorn/core/object.h"
#include "galvorn/core/topology_call_backs.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/input/implicit_profile.h"
#include "galvorn/sweep/input/implicit_profile_factories.h"
#include "galvorn/sweep/input/model_extent.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "galvorn/sweep/shape/shape_factories.h"
#include "sweep/operator/engine/sweep_engine.h"
#include "sweep/operator/front_ends/canonic_profile_sweep.h"

namespace galvorn {

// Builds a sweep whose section is a segment, circle, conic, interpolation or blend profile
// computed from guide chains. BuildShape picks the case number, then BuildObjects creates in turn
// the guide set, the frame and coupling, the constraints, the profile and the two shapes that the
// engine receives. Each stage reads members that the stage before it filled, so the order is
// fixed. BuildCurves carries the centre and side curves from CollectCurves to the stages that need
// them. GetMiddleSpine stands apart: it is made on request and may rebuild the extruded surfaces
// of a finished sweep.
struct QelCanonicProfileSweepCx2::BuildCurves {
  int sideCount = 0;                          // the side curves in use
  std::vector<QelFrFCompositeCurve*> extras;  // the centre curve, then the side curves in use
};

// Once the engine holds a shape, a call refreshes the options and builds nothing, so repeated
// calls are cheap. Otherwise whatever an earlier build left is cleared first, and a case number of
// 0 stops the build before any object is created.
void QelCanonicProfileSweepCx2::BuildShape() {
  if (_Engine == nullptr) QelVyrRaiseNull();
  if (_Engine->GetShape() != nullptr) {
    SynchronizeOptions();
    return;
  }
  ClearObjects(true);
  _CaseNumber = ComputeCaseNumber(0);
  if (_CaseNumber == 0) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::FailingCreation,
                              "QelCanonicProfileSweep(Bad Case Number)");
  }
  // carrierA takes the engine's configuration at once and serves the guide set and the profile.
  // carrierB serves the frame and stays without a configuration below the V1 level, so the same
  // inputs can reach the frame factory differently depending on the level.
  QelFrFObject carrierA(Factory(), _Engine->GetSoftwareConfiguration());
  QelFrFObject carrierB(Factory(), nullptr);
  if (GetVyrLevel(_Engine->GetSoftwareConfiguration(), "SweepSetSoftwareConfiguration") >=
      QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV1) {
    carrierB.SetSoftwareConfiguration(_Engine->GetSoftwareConfiguration());
  }
  try {
    BuildObjects(carrierA, carrierB);
  } catch (const QelError&) {
    // Nothing half-built survives: the next build starts from the inputs again.
    ClearObjects(true);
    // The bare throw passes on the same error object, so the caller still sees its derived type
    // and message.
    throw;
  }
}

// The frame and coupling are arguments of the profile, and the constraints must exist before a
// blend profile, which takes them at its creation. The shape then takes all of them, and the
// multi-shape follows once the engine holds the shape.
void QelCanonicProfileSweepCx2::BuildObjects(QelFrFObject& carrierA, QelFrFObject& carrierB) {
  const BuildCurves curves = CollectCurves();
  const double reach = GetSweepReach(*Factory());
  // Guides and extra curves are checked against the sweep reach before the first object is created
  // from them.
  RequireChainsWithin(static_cast<int>(_Guides.size()), _Guides.data(), reach, "guides");
  RequireChainsWithin(static_cast<int>(curves.extras.size()), curves.extras.data(), reach,
                      "curves");
  BuildGuideSet(carrierA, curves);
  BuildFrameAndCoupling(carrierB, curves);
  if (_Coupling == nullptr) QelVyrRaiseNull();
  BuildConstraints();
  BuildProfile(carrierA);
  if (_Profile == nullptr) QelVyrRaiseNull();
  // A segment has at most one constraint and it sits in slot 0, so that slot alone receives both
  // relimiting planes.
  if (_ConstraintCount > 0) {
    if (_ProfileType == kSegment && _Constraints[0] != nullptr) {
      _Constraints[0]->SetRelimitingPlane1(_RelimitingPlanes[0].get());
      _Constraints[0]->SetRelimitingPlane2(_RelimitingPlanes[1].get());
    }
    _Profile->SetShapeConstraints(_ConstraintCount, _Constraints);
  }
  _Profile->SetCase(_CaseNumber);
  if (_ThirdSwitch != 0) _Profile->SetSegmentMode(_ThirdSwitch);
  SetUpSmoothing(_CaseNumber);
  // Below this level the first section is read before either shape exists. From this level on
  // BuildMultiShape reads it after creating the multi-shape. The two tests are complements, so
  // _FirstSection is assigned exactly once per build, before BuildExtrudedProfiles, which raises
  // when it is null.
  if (Level() < QelVyrVersionLevel_Sweep_Canonic_Stabilization_Orientation) {
    _FirstSection = _Profile->GetCurve(0);
  }
  QelFrFSweepShape* shape = CreateCanonicProfileShape(
      Factory(), _Engine->GetSoftwareConfiguration(), _ProfileType, _GuideSet, _Profile, _Frame,
      _Coupling, _ConstraintCount > 0 ? _Constraints : nullptr, _ConstraintCount, nullptr);
  if (shape == nullptr) QelVyrRaiseNull();
  _Engine->SetShape(shape);
  SynchronizeOptions();
  BuildMultiShape();
  SetBlendCutPoints();
}

// The order of extras matters: the centre curve, when there is one, comes before the side curves.
// A conic with a centre curve and the same curve on both sides gives two extras, not three.
QelCanonicProfileSweepCx2::BuildCurves QelCanonicProfileSweepCx2::CollectCurves() const {
  BuildCurves curves;
  curves.sideCount = static_cast<int>(_SideCurves.size());
  // A conic whose two side curves are one curve uses it once.
  if (_ProfileType == kConic && curves.sideCount == 2 && _SideCurves[0] == _SideCurves[1]) {
    curves.sideCount = 1;
  }
  if (_CenterCurve != nullptr) curves.extras.push_back(_CenterCurve);
  for (int i = 0; i < curves.sideCount; ++i) curves.extras.push_back(_SideCurves[i]);
  return curves;
}

void QelCanonicProfileSweepCx2::BuildGuideSet(QelFrFObject& carrier, const BuildCurves& curves) {
  // The factory takes writable arrays, so it gets local copies; _Guides and the const curves keep
  // their order and content.
  std::vector<QelFrFCompositeCurve*> guides = _Guides;
  std::vector<QelFrFCompositeCurve*> extras = curves.extras;
  _GuideSet = CreateSetOfGuides(carrier, static_cast<int>(guides.size()), guides.data(),
                                static_cast<int>(extras.size()), extras.data(), 0, nullptr);
  if (_GuideSet == nullptr) QelVyrRaiseNull();
  _GuideSetOwned = _ProfileOwned = true;
}

// The usual path makes the frame first, because the intersect coupling is created from it. A
// developable blend goes the other way round: its coupling comes first and the frame is derived
// from that.
void QelCanonicProfileSweepCx2::BuildFrameAndCoupling(QelFrFObject& carrierB,
                                                      const BuildCurves& curves) {
  if (_ProfileType == kBlend && _DevelopMode) {
    BuildDevelopCoupling(carrierB);
    return;
  }
  // A frame that is already present is used as it is, and _FrameOwned is not touched for it.
  if (_Frame == nullptr) BuildFrame(carrierB);
  // Guides are appended before the extras, so coupling index 0 is the first guide and index 1 the
  // second. ImposeSidePoints and SetBlendCutPoints address the coupling by these indices; another
  // order would make them work on the wrong chain.
  QelList<QelFrFCompositeCurve*> coupled;
  for (QelFrFCompositeCurve* guide : _Guides) coupled.Append(guide);
  for (QelFrFCompositeCurve* extra : curves.extras) coupled.Append(extra);
  QelFrFObject carrier(Factory(), nullptr);
  // The coupling needs the V2 level to receive the configuration, where the frame needs V1.
  // Between the two, the frame has a configuration and the coupling has none.
  if (GetVyrLevel(_Engine->GetSoftwareConfiguration(), "SweepSetSoftwareConfiguration") >=
      QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV2) {
    carrier.SetSoftwareConfiguration(_Engine->GetSoftwareConfiguration());
  }
  _Coupling = CreateIntersectCoupling(carrier, &coupled, _Frame, 1);
}

// The frame's own spine wins over the sweep's spine. The pseudo-ortho frame needs both a replaced
// spine and frame kind 3; in the other branch kinds other than 0 and 2, including 3 with an
// unreplaced spine, go to qelvyrerror.
void QelCanonicProfileSweepCx2::BuildFrame(QelFrFObject& carrierB) {
  QelFrFCompositeCurve* spine = _FrameSpine != nullptr ? _FrameSpine : _Spine;
  if (_SpineReplaced && _PreviousFrameKind == 3) {
    _Frame = CreatePseudoOrthoMovingFrame(carrierB, spine, 1);
  } else {
    if (_PreviousFrameKind != 0 && _PreviousFrameKind != 2) qelvyrerror();
    QelMovingFrameStruct description;
    description.type = 2;
    // domainDirections is set when there is a first value law and either the level or the engine
    // asks for several viewing directions. In other cases the description keeps its default.
    if (_ValueLaws[0] != nullptr &&
        (Level() >= QelVyrVersionLevel_Sweep_MultipleViewingDirMovingFrame ||
         _Engine->IsMultipleViewingDirModeForced())) {
      description.domainDirections = _CenterCurve != nullptr ? 1 : 0;
    }
    _Frame = CreateMovingFrame(carrierB, spine, description);
  }
  if (_Frame == nullptr) QelVyrRaiseNull();
  _FrameOwned = true;
}

// ---- The developable blend ----

void QelCanonicProfileSweepCx2::BuildDevelopCoupling(QelFrFObject& carrierB) {
  // Edge k of one guide is paired with edge k of the other, so two guides with equal edge counts
  // are required. A missing guide raises the same error as unequal counts.
  QelFrFCompositeCurve* first = _Guides.size() > 0 ? _Guides[0] : nullptr;
  QelFrFCompositeCurve* second = _Guides.size() > 1 ? _Guides[1] : nullptr;
  if (first == nullptr || second == nullptr ||
      first->GetNumberOfCurves() != second->GetNumberOfCurves()) {
    throw QelGeoOpInError("GeoOpInSweepDegeneratedCurve_ERR_3032", "QelGeometricOperators");
  }
  const int edges = first->GetNumberOfCurves();
  // Mappings count when both guides have one; a single mapping is treated like none.
  const bool complete = _DevelopMappings != nullptr && _DevelopMappings[0] != nullptr &&
                        _DevelopMappings[1] != nullptr;
  // With the develop option on, guides of several edges need both mappings. The computed mapping
  // further down therefore serves guides of one edge.
  if (edges > 1 && _DevelopOption != 0 && !complete) RaiseDevelopMultiEdge(first, second);

  QelFrFObject carrier(Factory(), nullptr);
  if (GetVyrLevel(_Engine->GetSoftwareConfiguration(), "SweepSetSoftwareConfiguration") >=
      QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV6) {
    carrier.SetSoftwareConfiguration(_Engine->GetSoftwareConfiguration());
  }
  QelFrFCompositeCurve* guides[2] = {first, second};
  // Complete given mappings are the coupling's develop mappings from its creation on.
  _Coupling = CreateImposedPointsCoupling(
      carrier, 2, guides, nullptr, _DevelopOption != 0 && complete ? _DevelopMappings : nullptr);
  if (_Coupling == nullptr) QelVyrRaiseNull();
  _Coupling->SetContinuityOptions(2, 0);
  // Guides of one edge have no inner junction to impose.
  if (edges > 1) _Coupling->ImposeCurveJunctions();
  if (_DevelopOption != 0 && !complete) {
    // This second coupling is a temporary that computes the mapping; its limits and imposed points
    // are handed to _Coupling. The scope exit is set up before the first call on it, so it is
    // removed when the block ends and also when a call raises.
    QelFrFObject developCarrier(Factory(), _Engine->GetSoftwareConfiguration());
    QelFrFCoupling* develop = CreateDevelopCoupling(developCarrier, 2, guides, nullptr);
    if (develop == nullptr) QelVyrRaiseNull();
    QelScopeExit dropDevelop([&develop] { Remove(develop); });
    // The orientations are copied before ComputeMapping, so that the mapping is computed for the
    // same sense in which _Coupling reads each guide.
    for (int i = 0; i < 2; ++i) develop->SetGuideOrientation(i, _Coupling->GetGuideOrientation(i));
    develop->ComputeMapping();
    _Coupling->SetGuidesLimits(develop->GetGuideLimits());
    _Coupling->SetImposedPoints(develop->GetNbImposedPoints(), develop->GetImposedPoints());
  }
  // The mean-tangent frame is derived from the coupling, so this has to come after the coupling
  // has received its limits and points.
  if (_Frame == nullptr) {
    _Frame = CreateMeanTangMovingFrame(carrierB, _Coupling);
    if (_Frame == nullptr) QelVyrRaiseNull();
    _FrameOwned = true;
  }
  _Frame->SetFactory(Factory());
}

// Reports guides of several edges that lack mappings. Without call-backs, or when the call-back
// creates no error, a plain error with the same message is thrown; otherwise the call-back's error
// goes out, created with one line per inner vertex. The caller has already checked that both
// guides have equal edge counts, which the loop relies on.
void QelCanonicProfileSweepCx2::RaiseDevelopMultiEdge(QelFrFCompositeCurve* first,
                                                      QelFrFCompositeCurve* second) {
  const char* message = "TopOpSweepInRuledDevelopMultiEdge_ERR_7087";
  QelFrFTopologyCallBacks* callBacks = _Engine->GetFrFTopologyCallBacks();
  if (callBacks == nullptr) throw QelTopOpInError(message, "QelTopologicalOperators");
  // The vertex lines show the caller where the guides cannot be developed edge by edge.
  QelListPtrQelGeometry lines;
  // Removes the lines from the factory on every way out, including an exception while they are
  // still being created.
  struct RemoveLines {
    QelGeoFactory* factory;
    QelListPtrQelGeometry& lines;
    ~RemoveLines() {
      for (QelGeometry* line : lines) factory->Remove(line);
    }
  } removeLines{Factory(), lines};
  // Starting at 1 leaves out the first vertex, and the end of the last edge is left out too:
  // guides of three edges give two lines, at the starts of edges 1 and 2.
  for (int i = 1; i < first->GetNumberOfCurves(); ++i) {
    const QelMathPoint a = first->EvalPoint(first->GetCurveExtremityPosition(i, 0));
    const QelMathPoint b = second->EvalPoint(second->GetCurveExtremityPosition(i, 0));
    lines.Append(Factory()->CreateLine(a, b));
  }
  std::unique_ptr<QelError> error = callBacks->CreateError(
      message, Factory(), _Engine->GetSoftwareConfiguration(), lines, QelListPtrQelGeometry());
  if (error == nullptr) throw QelTopOpInError(message, "QelTopologicalOperators");
  error->Throw();
}

// ---- Constraints ----

void QelCanonicProfileSweepCx2::BuildConstraints() {
  _Constraints[0] = _Constraints[1] = nullptr;
  _ConstraintCount = 0;
  if (_ProfileType == kSegment || _ProfileType == kCircle) {
    BuildSegmentOrCircleConstraints();
  } else {
    BuildSideConstraints();
    if (_ProfileType == kBlend) GiveBlendSideData();
  }
  _ConstraintsOwned = _ConstraintCount > 0;
}

// With no law, side, reference or relimiting plane given, the count stays 0 and the shapes later
// receive a null array instead of an empty constraint.
void QelCanonicProfileSweepCx2::BuildSegmentOrCircleConstraints() {
  const bool anything = _SideLaws[0] != nullptr || _SideLaws[1] != nullptr ||
                        _ShapeLaws[0] != nullptr || _ShapeLaws[1] != nullptr ||
                        _ValueLaws[0] != nullptr || _ValueLaws[1] != nullptr ||
                        _ReferenceElements[0] != nullptr || _ReferenceElements[1] != nullptr ||
                        _GuideReferences[0] != nullptr || _GuideReferences[1] != nullptr ||
                        _SideKinds[0] != kNoSide || _SideKinds[1] != kNoSide ||
                        _RelimitingPlanes[0] != nullptr || _RelimitingPlanes[1] != nullptr;
  if (!anything) return;
  const bool firstSide = _ReferenceElements[0] != nullptr || _SideKinds[0] != kNoSide ||
                         _GuideReferences[0] != nullptr;
  const bool secondSide = _ReferenceElements[1] != nullptr || _SideKinds[1] != kNoSide ||
                          _GuideReferences[1] != nullptr;
  int slot = 0;
  _ConstraintCount = 1;
  // For a circle the slot tells the side: if only the second side is given, the count is 2, slot 0
  // is null and the constraint goes to slot 1. A segment in the same situation still uses slot 0
  // with a count of 1.
  if (_ProfileType == kCircle && secondSide && !firstSide) {
    _ConstraintCount = 2;
    slot = 1;  // the first stays null
  }
  // The first side goes before the second, and within a side the reference element goes before the
  // guide reference. A first side that has a kind but neither reference ends the search with a
  // null element, even if the second side has a reference; _ConstraintGeometry is used then.
  QelFrFRefElement* element = nullptr;
  if (_ReferenceElements[0] != nullptr) {
    element = _ReferenceElements[0];
  } else if (_SideKinds[0] != kNoSide || _GuideReferences[0] != nullptr) {
    element = _GuideReferences[0];
  } else if (_ReferenceElements[1] != nullptr) {
    element = _ReferenceElements[1];
  } else if (_SideKinds[1] != kNoSide || _GuideReferences[1] != nullptr) {
    element = _GuideReferences[1];
  }
  if (element != nullptr) {
    _Constraints[slot] = CreateSweepConstraint(element, _SideLaws[0], _SideLaws[1], _ShapeLaws[0],
                                               _ShapeLaws[1], _ValueLaws[0], _ValueLaws[1], FrFG0);
  } else {
    _Constraints[slot] =
        CreateSweepConstraint(_ConstraintGeometry, _SideLaws[0], _SideLaws[1], _ShapeLaws[0],
                              _ShapeLaws[1], _ValueLaws[0], _ValueLaws[1], FrFG0);
  }
}

// The count is 2 even when a side has no kind, so code that walks the array must accept null
// slots. A blend cannot leave one empty: PrepareBlendConstraints raises on a null slot.
void QelCanonicProfileSweepCx2::BuildSideConstraints() {
  _ConstraintCount = 2;
  for (int s = 0; s < 2; ++s) {
    if (_SideKinds[s] == kNoSide) continue;
    QelFrFRefElement* element =
        _ReferenceElements[s] != nullptr ? _ReferenceElements[s] : _GuideReferences[s];
    _Constraints[s] =
        element != nullptr
            ? CreateSweepConstraint(element, _SideLaws[s], nullptr, nullptr, FrFG0, 1, 1)
            : CreateSweepConstraint(_ConstraintGeometry, _SideLaws[s], nullptr, _SideKinds[s]);
    _Constraints[s]->SetRhoLaw(_ParameterLaw);
  }
}

// The first value law becomes the radius law of both sides. The coupling must already exist,
// because the side points are converted to its parameters.
void QelCanonicProfileSweepCx2::GiveBlendSideData() {
  for (int s = 0; s < 2; ++s) {
    QelFrFShapeConstraint* constraint = _Constraints[s];
    if (constraint == nullptr) continue;
    if (_ValueLaws[0] != nullptr) constraint->SetRadiusLaw(_ValueLaws[0]);
    ImposeSidePoints(s, constraint);
  }
}

// Each given point is matched to a vertex of the side's guide, the vertex is converted to a
// coupling parameter, and the direction is imposed there. A point that matches no vertex, or
// several without being a closed guide's seam, is skipped without an error.
void QelCanonicProfileSweepCx2::ImposeSidePoints(int side, QelFrFShapeConstraint* constraint) {
  const SidePoints& given = _SidePoints[side];
  if (given.points.empty() || side >= _Coupling->GetNbGuides()) return;
  QelFrFCompositeCurve* guide = _Coupling->GetGuide(side);
  if (guide == nullptr) return;
  const int edges = guide->GetNumberOfCurves();
  const double resolution = Factory()->GetResolution(0);
  for (size_t k = 0; k < given.points.size(); ++k) {
    // The X direction stands in when the direction list is shorter than the point list or holds a
    // zero vector, which could not be normalised.
    QelMathVector direction(1, 0, 0);
    if (k < given.directions.size()) {
      const QelMathPoint& d = given.directions[k];
      const QelMathVector v(d.GetX(), d.GetY(), d.GetZ());
      if (v.Norm() > 0) direction = v / v.Norm();
    }
    // Vertex v is the start of edge v, and vertex `edges` the end of the last edge.
    std::vector<int> matches;
    // The bound is inclusive because a guide of 3 edges has the vertices 0 to 3.
    for (int v = 0; v <= edges; ++v) {
      const QelFrFCCvParam at = v < edges ? guide->GetCurveExtremityPosition(v, 0)
                                          : guide->GetCurveExtremityPosition(edges - 1, 1);
      if ((guide->EvalPoint(at) - given.points[k]).Norm() < resolution) matches.push_back(v);
    }
    // On a closed guide the first and last vertices coincide, so a point there matches twice. This
    // pair counts as one vertex and is imposed at the start of edge 0.
    const bool seam =
        matches.size() == 2 && guide->IsClosed() && matches[0] == 0 && matches[1] == edges;
    if (matches.size() != 1 && !seam) continue;
    const int vertex = matches[0];
    // The last vertex starts no edge, so it is taken at the high limit of the last one: with 3
    // edges, vertex 3 becomes curve 2 at its high limit.
    const int curve = vertex < edges ? vertex : edges - 1;
    const QelCrvLimits limits = guide->GetCurveLimits(curve);
    const QelCrvParam param = vertex < edges ? limits.GetLow() : limits.GetHigh();
    double w = -1.0;
    _Coupling->GetCouplingParam(side, curve, param, w);
    const int value = k < given.values.size() ? given.values[k] : 0;
    QelMathDirection unit(direction);
    constraint->SetDirection(w, value, &unit);
  }
}

// ---- Profile ----

void QelCanonicProfileSweepCx2::BuildProfile(QelFrFObject& carrierA) {
  QelGeoFactory* factory = Factory();
  QelSoftwareConfiguration* configuration = carrierA.GetSoftwareConfiguration();
  switch (_ProfileType) {
    case kSegment:
      _Profile =
          CreateSegmentProfile(factory, configuration, _GuideSet, _Frame, _Coupling, nullptr, 0);
      break;
    case kCircle:
      _Profile = CreateCircleProfile(factory, configuration, _GuideSet, _Frame, _Coupling,
                                     _ProfileOption, nullptr, 0);
      break;
    case kConic:
      _Profile = CreateConicProfile(factory, configuration, _GuideSet, _Frame, _Coupling,
                                    _ProfileOption, nullptr, 0);
      break;
    case kInterpolation:
      _Profile = CreateInterpolProfile(factory, configuration, _GuideSet, _Frame, _Coupling,
                                       _ProfileOption, nullptr, 0);
      break;
    case kBlend:
      // Continuities, angular laws and tensions have to be on the constraints before they are
      // passed to the blend profile's creation.
      PrepareBlendConstraints();
      _Profile = CreateBlendProfile(factory, configuration, _GuideSet, _Frame, _Coupling, 1,
                                    _Constraints, 2);
      break;
    default:
      break;
  }
  _ProfileOwned = _Profile != nullptr;
}

// Adds a use count to a law created here and records it in _CreatedLaws, so the law is held by
// this object as well. A failed creation arrives as null and raises here, which spares the callers
// a test.
QelLaw* QelCanonicProfileSweepCx2::Remember(QelLaw* law) {
  if (law == nullptr) QelVyrRaiseNull();
  QelVyrSpecialAccess::IncUseCount(law);
  _CreatedLaws.push_back(law);
  return law;
}

void QelCanonicProfileSweepCx2::PrepareBlendConstraints() {
  for (int s = 0; s < 2; ++s) {
    if (_Constraints[s] == nullptr) QelVyrRaiseNull();
    const int continuity = _SideContinuities[s];
    // 1 gives FrFG1, 2 gives FrFG2, and every other value falls back to FrFG0.
    _Constraints[s]->SetContinuity(continuity == 1 ? FrFG1 : (continuity == 2 ? FrFG2 : FrFG0));
  }
  QelGeoFactory* factory = Factory();
  QelLaw* zero[2] = {Remember(factory->CreateLinearLaw(-1000, 0, 1000, 0)),
                     Remember(factory->CreateLinearLaw(-1000, 0, 1000, 0))};
  // A missing tension is neutral: the legs of the first derivative keep their built-in length
  // (factor 1; a factor 0 would fold a tangent side back onto its guide point), and the curvature
  // poles do not move (offset 0).
  QelLaw* tensions[4];
  for (int i = 0; i < 4; ++i) {
    // Entries 0 and 1 are the first-derivative tensions of sides 0 and 1, entries 2 and 3 the
    // second-derivative ones. Side 1 thus takes tensions[1] and tensions[3].
    const double neutral = i < 2 ? 1.0 : 0.0;
    tensions[i] = _ShapeLaws[i] != nullptr ? _ShapeLaws[i]
                                           : Remember(factory->CreateConstantLaw(0, 0, neutral));
  }
  const QelLawUtilities utilities(factory);
  for (QelLaw* law : zero) utilities.SetScaleOption(law, 0, 0, 2);
  // This loop also reaches the given shape laws, not just the neutral ones created above.
  for (QelLaw* law : tensions) utilities.SetScaleOption(law, 0, 0, 1);
  for (int s = 0; s < 2; ++s) {
    _Constraints[s]->SetAngularLawTheta(zero[s]);
    _Constraints[s]->SetTensionLawDsDu(tensions[s]);
    _Constraints[s]->SetTensionLawD2sDu2(tensions[s + 2]);
  }
}

// ---- Shapes ----

void QelCanonicProfileSweepCx2::BuildMultiShape() {
  const int level = Level();
  // The configuration is withheld only below both levels; reaching either one is enough to pass
  // it.
  QelSoftwareConfiguration* configuration =
      level < QelVyrVersionLevel_Sweep_Well_Balanced_Samples &&
              level < QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV4
          ? nullptr
          : _Engine->GetSoftwareConfiguration();
  QelFrFImplicitProfile* profiles[1] = {_Profile};
  QelFrFSweepShape* multiShape = CreateCanonicProfileMultiShape(
      Factory(), configuration, _ProfileType, _GuideSet, profiles, 1, _Frame, _Coupling,
      _ConstraintCount > 0 ? _Constraints : nullptr, _ConstraintCount);
  if (multiShape == nullptr) QelVyrRaiseNull();
  if (_FrameSpine != nullptr) multiShape->SetSectionFlag();
  if (_Engine->GetFrFTopologyCallBacks() != nullptr) {
    multiShape->SetFrFTopologyCallBacks(_Engine->GetFrFTopologyCallBacks());
  }
  _Engine->SetMultiShape(multiShape);
  if (_Profile == nullptr) QelVyrRaiseNull();
  if (level >= QelVyrVersionLevel_Sweep_Canonic_Stabilization_Orientation) {
    _FirstSection = _Profile->GetCurve(0);
  }
  BuildExtrudedProfiles();
}

// Runs during the build and again from GetMiddleSpine when a middle spine appears later. It
// therefore makes a new section chain from _FirstSection each time and chooses the guide afresh.
void QelCanonicProfileSweepCx2::BuildExtrudedProfiles() {
  if (_FirstSection == nullptr) QelVyrRaiseNull();
  // The creator's reference on the section chain passes to the first extruded surface, which
  // gives it back with its own; every surface holds one of its own besides.
  QelFrFCompositeCurve* section = CreateCompositeCurve(_FirstSection);
  if (section == nullptr) QelVyrRaiseNull();
  section->SetSoftwareConfiguration(_Engine->GetSoftwareConfiguration());
  // The lambda captures section by reference, so setting it to null below disarms the release. If
  // no surface takes the chain, or a call raises first, it is released here.
  QelScopeExit releaseUnlessTaken([&section] {
    if (section != nullptr) ReleaseCompositeCurve(section);
  });
  // The middle spine stands for the spine of a blend between two guides only.
  const bool middle = _MiddleSpine != nullptr && _ProfileType == kBlend && _Guides.size() == 2;
  QelFrFCompositeCurve* guide = middle ? _MiddleSpine : _Spine;
  _Engine->CreateExtrudedSweeps(guide, section, _FrameSpine);
  // Twist tracing is turned off by a draft mode, the second switch, either develop setting, or a
  // circle of case 8; one of these is enough.
  const bool traceTwist = !(_DraftMode != 0 || _SecondSwitch != 0 || _DevelopMode ||
                            _DevelopOption != 0 || (_ProfileType == kCircle && _CaseNumber == 8));
  _Engine->BeginningExtrudedSweep();
  while (_Engine->NextExtrudedSweep()) {
    const int count = _Engine->GetNumberOfExtrudedSurfaces();
    QelExtrudedSweepSurface** surfaces = _Engine->GetExtrudedSurfaces();
    if (surfaces == nullptr) continue;
    for (int i = 0; i < count; ++i) {
      if (surfaces[i] == nullptr) continue;
      // The hand-over happens once for all sweeps together, at the first surface that is not null.
      // Doing it for a second one would give back a reference that is no longer held.
      if (section != nullptr) {
        surfaces[i]->RemoveProfile();
        section = nullptr;
      }
      surfaces[i]->SetImplicitProfile(1, traceTwist ? 1 : 0);
    }
  }
}

// ---- Blend cut points ----

void QelCanonicProfileSweepCx2::SetBlendCutPoints() {
  if (_ProfileType != kBlend || _FrameSpine != nullptr || _Spine == nullptr) return;
  if (_Guides.size() < 2) return;
  const int edges = _Spine->GetNumberOfCurves();
  // Reading the guides' per-vertex codes up to the spine's edge count needs as many edges.
  for (int g = 0; g < 2; ++g) {
    if (_Guides[g] == nullptr || _Guides[g]->GetNumberOfCurves() != edges) {
      throw QelGeoOpInError("GeoOpInSweepDegeneratedCurve_ERR_3032", "QelGeometricOperators");
    }
  }
  // Both analyses of a guide take the same distance and angle tolerances.
  const double distance = 100.0 * Factory()->GetResolution(0);
  const double angle = Factory()->GetResolution(1);
  // Entries 0 and 1 hold the connection continuity and status of the first guide, entries 2 and 3
  // those of the second.
  std::vector<int> codes[4];
  std::vector<bool> breaks[2];
  for (int g = 0; g < 2; ++g) {
    QelFrFCompositeCurve* guide = _Guides[g];
    codes[2 * g].assign(edges, 0);
    codes[2 * g + 1].assign(edges, 0);
    guide->GetConnectionContinuity(distance, angle, codes[2 * g].data());
    guide->GetConnectionStatus(distance, angle, codes[2 * g + 1].data());
    breaks[g].assign(edges, false);
    for (int i = 0; i < edges; ++i) {
      breaks[g][i] = guide->FindInnerDiscontinuities(0, 1000, nullptr, nullptr, i) != 0;
    }
    if (_Coupling->GetGuideDomainOrder(g) < 0) {
      std::reverse(codes[2 * g].begin(), codes[2 * g].end());
      std::reverse(codes[2 * g + 1].begin(), codes[2 * g + 1].end());
      std::reverse(breaks[g].begin(), breaks[g].end());
    }
  }
  QelRawCollint cuts;
  cuts.Append(-1);
  // One code below 1 on either guide cuts the junction, and a break inside an edge cuts on both
  // sides of it. With 4 edges, good codes and a break in edge 2, the tests at i = 1 and i = 2
  // succeed and the cuts are -1, 1, 2, 3, which isolates edge 2.
  for (int i = 0; i + 2 <= edges; ++i) {
    bool cut = false;
    for (const std::vector<int>& code : codes) cut = cut || code[i] < 1;
    for (const std::vector<bool>& guideBreaks : breaks) {
      cut = cut || guideBreaks[i] || guideBreaks[i + 1];
    }
    if (cut) cuts.Append(i);
  }
  cuts.Append(edges - 1);
  // The last entry of each code array decides about closing: all four must be positive. The test
  // on edges keeps the index edges - 1 from being negative.
  bool closed = edges > 0;
  for (const std::vector<int>& code : codes) closed = closed && code[edges - 1] > 0;
  _Coupling->SetC1Cuts(cuts, closed ? 1 : 0);
}

// ---- Middle spine ----

QelFrFCompositeCurve* QelCanonicProfileSweepCx2::GetMiddleSpine() {
  if (_MiddleSpine != nullptr) return _MiddleSpine;
  if (_ProfileType != kBlend || _Guides.size() != 2) return nullptr;
  QelFrFCompositeCurve* first = _Guides[0];
  QelFrFCompositeCurve* second = _Guides[1];
  QelGeoFactory* factory = Factory();
  if (first == nullptr || second == nullptr || factory == nullptr) {
    QelVyrnull();
    return nullptr;
  }
  const int edges = first->GetNumberOfCurves();
  if (second->GetNumberOfCurves() != edges) {
    throw QelGeoOpInError("GeoOpInSweepDegeneratedCurve_ERR_3032", "QelGeometricOperators");
  }
  const bool closed = first->IsClosed() && second->IsClosed();
  // Point k is the midpoint of the guides' ends of edge k - 1, in the sense each guide runs.
  const auto end = [](QelFrFCompositeCurve* guide, int edge, int side) {
    const int oriented = guide->GetOrientation(edge) < 0 ? 1 - side : side;
    return guide->EvalPoint(guide->GetCurveExtremityPosition(edge, oriented));
  };
  std::vector<QelMathPoint> points;
  points.push_back(
      QelMathPoint((QelMathVector(end(first, 0, 0)) + QelMathVector(end(second, 0, 0))) / 2.0));
  for (int k = 1; k <= edges; ++k) {
    // The closing point is a copy of the first, not a second computation, so the chain closes
    // exactly without rounding. Four edges give five points and four lines either way.
    if (closed && k == edges) {
      points.push_back(points.front());
    } else {
      points.push_back(QelMathPoint(
          (QelMathVector(end(first, k - 1, 1)) + QelMathVector(end(second, k - 1, 1))) / 2.0));
    }
  }
  std::vector<QelCurve*> lines;
  // Until the composite curve exists nobody else removes the lines, so an error in between removes
  // them here. Setting done ends this duty, and SetRemoveCurvesOnRelease then ties the lines to
  // the chain's release.
  struct RemoveOnError {
    QelGeoFactory* factory;
    std::vector<QelCurve*>& lines;
    bool done = false;
    ~RemoveOnError() {
      if (done) return;
      for (QelCurve* line : lines) factory->Remove(line);
    }
  } removeOnError{factory, lines};
  for (size_t k = 0; k + 1 < points.size(); ++k) {
    lines.push_back(factory->CreateLine(points[k], points[k + 1]));
  }
  QelFrFCompositeCurve* middle = CreateCompositeCurve(static_cast<int>(lines.size()), lines.data());
  if (middle == nullptr) QelVyrRaiseNull();
  removeOnError.done = true;
  if (closed) middle->SetClosed(1);
  middle->SetSoftwareConfiguration(_Engine->GetSoftwareConfiguration());
  middle->SetRemoveCurvesOnRelease(1);
  _MiddleSpine = middle;
  _MiddleSpineOwned = true;
  // Extruded surfaces that already exist were built along _Spine, so they are dropped and built
  // again. _MiddleSpine must be assigned before this, because BuildExtrudedProfiles reads it to
  // choose its guide.
  if (_Engine->GetNumberOfExtrudedSweeps() > 0) {
    CanonicShapeDestruction();
    BuildExtrudedProfiles();
  }
  return _MiddleSpine;
}

}  // namespace galvorn
