/*
 * Extends the blend shape with an implicit blend profile that can compute the section poles in
 * place of the direct pole formulas. The constructor builds the profile from the first two guides,
 * and setters that change its inputs pass the state on through UpdateBlendProfile. Sections use
 * the direct formulas until SetDomainOffset builds the normal combs of both sides and switches to
 * the profile. Domains therefore come first, then the offset, then end directions, which are
 * written into those combs.
 */
#include <algorithm>
#include <memory>
#include <vector>

#include "galvorn/comb/normal_multi_comb.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/spline_law.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/blend_profile.h"
#include "galvorn/sweep/input/implicit_profile_factories.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/shape/blend_shapes.h"
#include "galvorn/sweep/shape/shape_factories.h"

namespace galvorn {

namespace {

QelMathVector UnitOrX(QelMathVector v) {
  if (v.NormalizeOrZero() == 0.0) return QelMathVector(1, 0, 0);
  return v;
}

}  // namespace

QelFrFBlendSweepShapeCx2::QelFrFBlendSweepShapeCx2(const QelFrFObject* owner,
                                                   QelFrFCoupling* coupling,
                                                   QelFrFShapeConstraint** constraints, int count)
    : QelFrFBlendShapeCx2(owner, coupling, constraints, count) {
  if (GetVyrLevel() >= QelVyrVersionLevel_Blend_Smooth) _SmoothingState = 2;
  QelGeoFactory* factory = GetFactory(1);
  const QelFrFCompositeCurve* first = _Coupling ? _Coupling->GetGuide(0) : nullptr;
  if (factory && first && first->GetNumberOfCurves() > 0) {
    // Flat laws far beyond the blend; the points put in later replace their far ends.
    const double parameters[2] = {-1000.0, 1000.0};
    const double values[2] = {1.0, 1.0};
    for (QelLaw*& law : _TensionLaws) law = factory->CreateSplineLaw(2, parameters, values);
    for (QelLaw*& law : _SideLaws) law = factory->CreateSplineLaw(2, parameters, values);
  }
  QelSoftwareConfiguration* configuration = GetSoftwareConfiguration();
  // The namespace is spelled out because the member GetVyrLevel, called above, would otherwise
  // hide the free function that takes a configuration.
  const bool deploy = galvorn::GetVyrLevel(configuration, "SweepSetSoftwareConfiguration") >=
                      QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV6;
  QelFrFObject model(factory, deploy ? configuration : nullptr);
  if (_NbGuideCurves >= 2) {
    QelFrFCompositeCurve* guides[2] = {_GuideCurves[0], _GuideCurves[1]};
    // The set of guides must exist before the profile that is built on it; the destructor removes
    // the two in the reverse order.
    _BlendGuides = CreateSetOfGuides(model, 2, guides, 0, nullptr, 0, nullptr);
    _BlendProfile = CreateBlendProfile(factory, configuration, _BlendGuides, nullptr, _Coupling, 0,
                                       _Constraints, 2);
  }
  UpdateBlendProfile();
}

QelFrFBlendSweepShapeCx2::~QelFrFBlendSweepShapeCx2() {
  for (QelFrFNormalMultiComb*& comb : _SideCombs) {
    delete comb;
    comb = nullptr;
  }
  if (QelGeoFactory* factory = GetFactory(1)) {
    for (QelLaw*& law : _TensionLaws) {
      if (law) factory->Remove(law);
      law = nullptr;
    }
    for (QelLaw*& law : _SideLaws) {
      if (law) factory->Remove(law);
      law = nullptr;
    }
  }
  if (_BlendProfile) Remove(_BlendProfile);
  if (_BlendGuides) Remove(_BlendGuides);
}

QelFrFGeneralBlextShape* CreateBlendShape(const QelFrFObject* owner, QelFrFCoupling* coupling,
                                          QelFrFShapeConstraint** constraints, int count) {
  // A failed allocation of the object gives null, which the caller has to test. An exception
  // thrown inside the constructor still passes through.
  return new (std::nothrow) QelFrFBlendSweepShapeCx2(owner, coupling, constraints, count);
}

// Passes the laws, combs, ranges and side values held here to the profile, so a change to one of
// them reaches it only after this call. Direction data goes along only once a reference side or an
// end direction has been set. Without a profile of this type nothing happens.
void QelFrFBlendSweepShapeCx2::UpdateBlendProfile() {
  auto* profile = dynamic_cast<QelFrFBlendProfileCx2*>(_BlendProfile);
  if (!profile) return;
  if (_ReferenceSideFlag || _EndDirectionFlags[0] || _EndDirectionFlags[1]) {
    profile->SetIndexInfo(_EndDirectionFlags, _ReferenceSideFlag, _ReferenceSide);
    double directions[6];
    double normals[6];
    double meanNormal[3];
    double meanTangent[3];
    for (int k = 0; k < 3; ++k) {
      directions[k] = _EndDirections[0][k];
      directions[3 + k] = _EndDirections[1][k];
      normals[k] = _EndNormals[0][k];
      normals[3 + k] = _EndNormals[1][k];
      meanNormal[k] = _MeanNormal[k];
      meanTangent[k] = _MeanTangent[k];
    }
    profile->SetVectorsInfo(directions, normals, meanNormal, meanTangent, _BlendRange[0],
                            _BlendRange[1]);
  }
  const int flags[4] = {_SideValueFlags[0][0], _SideValueFlags[0][1], _SideValueFlags[1][0],
                        _SideValueFlags[1][1]};
  const double values[4] = {_SideValues[0][0], _SideValues[0][1], _SideValues[1][0],
                            _SideValues[1][1]};
  profile->SetSideLawsInfo(_TensionLaws, flags, _SideLaws, values, _LawUpdateMarker);
  profile->SetSideObjectsInfo(_SideCombs, _LowestCurve, _HighestCurve);
  profile->SetRangeInfo(_RangeCurves, _RangeCombs, _RangeSpineComb);
  profile->SetSoftwareConfiguration(GetSoftwareConfiguration());
}

void QelFrFBlendSweepShapeCx2::SetDomains(int n, const QelMathInterval* domains,
                                          const int* firstCurve, const int* lastCurve) {
  QelFrFGeneralBlextShapeCx2::SetDomains(n, domains, firstCurve, lastCurve);
  // The blend range runs from the first start to the last end: domains 0 to 0.4 and 0.4 to 1 give
  // 0 to 1. With no domains the former range stays.
  if (_NbDomains > 0) {
    _BlendRange[0] = _Domains[0].GetStart();
    _BlendRange[1] = _Domains[_NbDomains - 1].GetEnd();
  }
  UpdateBlendProfile();
}

double QelFrFBlendSweepShapeCx2::EvalStep(double t, int given, const double* xyz) {
  if (!_BlendProfile) return 10000.0;
  const double tolerances[3] = {_LengthTolerance, _AngularTolerance, _ThirdTolerance};
  _BlendProfile->SetTolerances(tolerances);
  return _BlendProfile->ComputePoleDeviation(t, nullptr, given, xyz);
}

// From here on EvalSection works through the profile. The base class also adds the offset when it
// selects a domain in the coupling: offset 2 and domain 1 select coupling domain 3. The combs are
// rebuilt before the update, because the profile has to receive the new ones.
void QelFrFBlendSweepShapeCx2::SetDomainOffset(int offset) {
  _CouplingDomainOffset = offset;
  _ProfileEvaluation = true;
  BuildSideCombs();
  UpdateBlendProfile();
}

void QelFrFBlendSweepShapeCx2::BuildSideCombs() {
  if (!_Coupling) QelVyrRaiseNull();
  QelGeoFactory* factory = GetFactory(1);
  QelSoftwareConfiguration* configuration =
      GetVyrLevel() >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV4
          ? GetSoftwareConfiguration()
          : nullptr;
  const int normalMode = GetVyrLevel() >= QelVyrVersionLevel_NormalComb_Simplify ? 1 : 0;
  for (int side = 0; side < 2; ++side) {
    QelFrFCompositeCurve* guide = _Coupling->GetGuide(side);
    if (!guide) QelVyrRaiseNull();
    if (_DomainFirstIndices && _DomainLastIndices && _NbDomains > 0) {
      // The first domain's first curve and the last domain's last curve bound the guide's stretch.
      // On a guide run backwards the first index can be the larger, so first 4 and last 1 are
      // stored as lowest 1 and highest 4.
      const int a = _DomainFirstIndices[side * _NbDomains];
      const int b = _DomainLastIndices[side * _NbDomains + _NbDomains - 1];
      _LowestCurve[side] = std::min(a, b);
      _HighestCurve[side] = std::max(a, b);
    } else {
      _LowestCurve[side] = 0;
      _HighestCurve[side] = guide->GetNumberOfCurves() - 1;
    }
    const int onSupport = QelFrFShapeConstraint::FrFContinuityLevel(
                              static_cast<FrFContinuityMode>(_Continuity[side])) >= 1
                              ? 1
                              : 0;
    std::vector<const QelCurve*> curves;
    std::vector<QelCrvLimits> limits;
    std::vector<int> flags;
    QelRawCollint orientations;
    for (int j = _LowestCurve[side]; j <= _HighestCurve[side]; ++j) {
      curves.push_back(guide->GetCurve(j));
      limits.push_back(guide->GetCurveLimits(j));
      flags.push_back(onSupport);
      orientations.Append(guide->GetOrientation(j));
    }
    // A rebuild drops the old comb together with the directions that ImposeEndDirection put into
    // it, so these have to be imposed again afterwards.
    delete _SideCombs[side];
    _SideCombs[side] =
        new QelFrFNormalMultiComb(factory, configuration, curves.data(), limits.data(),
                                  flags.data(), &orientations, normalMode);
    _SideCombMarks[side] = 1;
    _SideCombs[side]->UpdateComb();
  }
  for (int side = 0; side < 2; ++side) {
    // The combs were filled in rising curve order; a guide that the coupling runs backwards is
    // turned here, and the second update follows the turn.
    if (_Coupling->GetGuideDomainOrder(side) < 0) _SideCombs[side]->InvertCurvesOrientation();
    _SideCombMarks[side] = -1;
    _SideCombs[side]->UpdateComb();
  }
}

// A null array clears its entries. The curves and combs are only referred to: the destructor does
// not release them, so they remain the caller's to manage.
void QelFrFBlendSweepShapeCx2::SetRangeInfo(QelFrFCompositeCurve* const curves[4],
                                            QelFrFSmoothedComb* const combs[2],
                                            QelFrFSmoothedComb* spineComb) {
  for (int k = 0; k < 4; ++k) _RangeCurves[k] = curves ? curves[k] : nullptr;
  for (int k = 0; k < 2; ++k) _RangeCombs[k] = combs ? combs[k] : nullptr;
  _RangeSpineComb = spineComb;
  UpdateBlendProfile();
}

// Sides and ends count from 0 here, unlike in SetReferenceSide. Factors build up over calls: 2 and
// then 3 leave six times the first value.
void QelFrFBlendSweepShapeCx2::ScaleTensionValue(int side, int end, double factor) {
  if (side < 0 || side > 1 || end < 0 || end > 1) return QelVyrnull();
  _TensionEndValues[side][end] *= factor;
}

// Takes side 1 or 2 and derives the mean normal and tangent from the guide at both ends of the
// blend. The domains must be set before, since the range and the end domains are read here.
void QelFrFBlendSweepShapeCx2::SetReferenceSide(int side) {
  if (side < 1 || side > 2) return QelVyrnull();
  _ReferenceSide = side - 1;
  _ReferenceSideFlag = 1;
  const QelFrFCompositeCurve* guide =
      _ReferenceSide < _NbGuideCurves ? _GuideCurves[_ReferenceSide] : nullptr;
  if (!guide || _NbDomains < 1) QelVyrRaiseNull();
  // The places lie just outside the range, at -0.001 and 1.001 for 0 to 1. Where the domain tables
  // are used, this gives the first curve of the first domain and the last curve of the last one.
  const double at[2] = {_BlendRange[0] - 0.001, _BlendRange[1] + 0.001};
  const int domains[2] = {0, _NbDomains - 1};
  QelMathVector normals[2] = {QelMathVector(1, 0, 0), QelMathVector(1, 0, 0)};
  QelMathVector tangents[2];
  for (int end = 0; end < 2; ++end) {
    QelFrFCCvParam positions[2];
    GetGuideParameters(at[end], domains[end], positions);
    const QelFrFCCvParam& position = positions[_ReferenceSide];
    // The test is on the stored continuity mode itself, not on the level derived from it. At or
    // below 2 both normals stay (1, 0, 0).
    if (_Continuity[_ReferenceSide] > 2) guide->EvalNormal(position, normals[end]);
    tangents[end] = guide->EvalFirstDerivative(position);
  }
  _MeanNormal = UnitOrX(normals[0] + normals[1]);
  _EndNormals[0] = UnitOrX(normals[1]);
  _EndNormals[1] = UnitOrX(normals[0]);
  QelMathVector tangent = tangents[0] + tangents[1];
  const QelFrFShapeConstraint* constraint = GetShapeConstraint(_ReferenceSide);
  if (constraint && constraint->GetCurveOrientation() < 0) tangent = -tangent;
  _MeanTangent = UnitOrX(tangent);
  UpdateBlendProfile();
}

// Sets one direction in the combs of both sides at the chosen end, 0 for the start and 1 for the
// end of the domains. The combs must have been built by SetDomainOffset, otherwise this raises.
void QelFrFBlendSweepShapeCx2::ImposeEndDirection(int end, const QelMathVector& direction) {
  if (end < 0 || end > 1 || _NbDomains < 1) return QelVyrnull();
  QelRequireFinite(direction, "direction", QelInputErrorClass::kOperator);
  _EndDirectionFlags[end] = 1;
  QelFrFCCvParam positions[2];
  if (end == 0) {
    GetGuideParameters(_Domains[0].GetStart(), 0, positions);
  } else {
    GetGuideParameters(_Domains[_NbDomains - 1].GetEnd(), _NbDomains - 1, positions);
  }
  for (int side = 0; side < 2; ++side) {
    QelFrFNormalMultiComb* comb = _SideCombs[side];
    if (!comb) QelVyrRaiseNull();
    // The comb counts its curves from 1, starting at the lowest curve of the side: with lowest 2,
    // guide curve 4 is comb curve 3.
    const int combIndex = positions[side].GetCurveIndex() - _LowestCurve[side] + 1;
    const QelCrvParam& param = positions[side].GetCrvParam();
    QelMathDirection normal;
    comb->EvalNormal(combIndex, param, normal);
    QelMathVector imposed = direction;
    // Each side turns the direction towards its own normal, so the two combs can receive opposite
    // signs. A direction square to the normal is reversed too.
    if (imposed.Dot(normal) <= 0.0) imposed = -imposed;
    comb->SetDirection(combIndex, param, UnitOrX(imposed));
    comb->UpdateComb();
  }
  UpdateBlendProfile();
}

void QelFrFBlendSweepShapeCx2::AddImposedDirections(int side, const QelRawColldouble& parameters,
                                                    const QelRawColldouble& directions,
                                                    const QelRawCollint& states) {
  if (side < 0 || side > 1) return QelVyrnull();
  const int count = parameters.Size();
  // Each parameter needs three direction components and one state: 2 parameters take 6 and 2.
  // Longer lists are accepted and their surplus is ignored.
  if (directions.Size() < 3 * count || states.Size() < count) return QelVyrnull();
  // All or nothing: a parameter or a direction that is no number leaves the lists as they were.
  for (int k = 0; k < count; ++k) {
    QelRequireFinite(parameters.Data()[k], "parameters", QelInputErrorClass::kOperator);
    for (int c = 0; c < 3; ++c) {
      QelRequireFinite(directions.Data()[3 * k + c], "directions", QelInputErrorClass::kOperator);
    }
  }
  for (int k = 0; k < count; ++k) {
    _ImposedParameters[side].Append(parameters.Data()[k]);
    for (int c = 0; c < 3; ++c) _ImposedDirections[side].Append(directions.Data()[3 * k + c]);
    _ImposedStates[side].Append(states.Data()[k]);
  }
}

void QelFrFBlendSweepShapeCx2::EvalBlendPoints(double t, double* poles, double* tangents,
                                               double* normals) {
  EvalSection(t, _CurrentDomain, _FastEval, poles, tangents, normals);
}

void QelFrFBlendSweepShapeCx2::EvalSection(double t, int domain, int k, double* poles,
                                           double* tangents, double* normals) {
  if (!_ProfileEvaluation) {
    double ownTangents[6];
    // The class name in the call is needed: a plain EvalBlendPoints would come back to this method
    // without end. The base writes the tangents without a null test, hence the local array. It
    // works on the current domain, so domain and k have no effect here.
    QelFrFBlendShapeCx2::EvalBlendPoints(t, poles, tangents ? tangents : ownTangents, normals);
    return;
  }
  if (!_Coupling || !_BlendProfile) QelVyrRaiseNull();
  QelFrFCCvParam positions[2];
  GetGuideParameters(t, domain, positions);
  // A guide point outside the curves of the domains is taken again in the end domain that the
  // side's orientation points to; the second side's choice wins.
  int chosen = -1;
  for (int side = 0; side < 2; ++side) {
    const QelFrFShapeConstraint* constraint = GetShapeConstraint(side);
    const int o = constraint ? constraint->GetCurveOrientation() : 1;
    const int index = positions[side].GetCurveIndex();
    // With three domains, an index above the highest curve chooses domain 2 for orientation 1 and
    // domain 0 for orientation -1; below the lowest curve it is the other way round. A side
    // without a constraint counts as orientation 1.
    if (index < _LowestCurve[side]) chosen = o < 1 ? _NbDomains - 1 : 0;
    if (index > _HighestCurve[side]) chosen = o < 0 ? 0 : _NbDomains - 1;
  }
  if (chosen >= 0) GetGuideParameters(t, chosen, positions);

  const int curves[2] = {positions[0].GetCurveIndex(), positions[1].GetCurveIndex()};
  // Holds each guide on the single curve found above while the profile evaluates. The scope guard
  // lifts the restriction on leaving the method, also when the evaluation throws, so later calls
  // to the coupling are not confined.
  _Coupling->SetWorkingRanges(curves, curves);
  QelScopeExit release([this] { _Coupling->ResetWorkingRanges(); });
  _BlendProfile->EvalControlPoints(t, nullptr, QelFrFImplicitProfileCx2::PackEvalOrders(1, k),
                                   poles);
  // Read after the poles, so that the record belongs to this evaluation. It has the layout of the
  // direct path: tangents in 0 to 5, normals in 6 to 11.
  _BlendProfile->GetSideData(1, nullptr, _EvalRecord);
  if (tangents) std::copy(_EvalRecord, _EvalRecord + 6, tangents);
  if (normals) std::copy(_EvalRecord + 6, _EvalRecord + 12, normals);
}

// Points from the end pole to its inner neighbour: for n = 4, side 1 gives pole 2 minus pole 3.
// With only two poles both sides give the chord, in opposite directions.
QelMathVector QelFrFBlendSweepShapeCx2::FirstLeg(int side, const double* poles) const {
  const int n = _NbSectionPointsOfShape;
  const int end = side == 0 ? 0 : n - 1;
  const int second = side == 0 ? 1 : n - 2;
  return QelMathVector(poles[3 * second] - poles[3 * end],
                       poles[3 * second + 1] - poles[3 * end + 1],
                       poles[3 * second + 2] - poles[3 * end + 2]);
}

}  // namespace galvorn
