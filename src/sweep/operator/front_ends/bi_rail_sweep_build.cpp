// The build of the bi-rail front-end: its objects, the contact checks, the two couplings, the
// multi-shape and the checker of the result.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "galvorn/core/object.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/spline/eval_command.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/check/sweep_checker.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/input/model_extent.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "galvorn/sweep/shape/shape_factories.h"
#include "sweep/operator/engine/sweep_engine.h"
#include "sweep/operator/front_ends/bi_rail_sweep.h"
#include "sweep/operator/front_ends/profile_domain.h"

namespace galvorn {

namespace {

[[noreturn]] void RaiseGeometric(const char* message) {
  throw QelGeoOpInError(message, "QelGeometricOperators");
}

/// A point of `chain` and its first derivative at `position`.
struct ContactSample {
  QelMathPoint point;
  QelMathVector tangent;
};

ContactSample Sample(const QelFrFCompositeCurve* chain, const QelFrFCCvParam& position) {
  ContactSample sample;
  chain->Eval(position, QelCrvEvalCommand::EvalUpToFirstDerivative, &sample.point, &sample.tangent);
  return sample;
}

}  // namespace

double QelBiRailSweepCx2::ContactTolerance() const {
  int option = 0;
  double first = 0.0, second = 0.0;
  _Engine->GetCleanOption(option, first, second);
  const double sum = option != 0 ? first + second : 0.0;
  return sum != 0.0 ? sum : _Factory->GetResolution(0);
}

void QelBiRailSweepCx2::BuildShape() {
  // The factory does not look inside the guide array: a missing guide is reported here.
  if (_Engine == nullptr || _Factory == nullptr || _Guide1 == nullptr || _Guide2 == nullptr ||
      _Profile == nullptr) {
    QelVyrRaiseNull();
  }
  // A profile converted for another marched tolerance is converted again.
  if (_Engine->GetShape() != nullptr &&
      _Engine->GetSectionConversionDeviation() == _BuiltSectionDeviation) {
    Synchronize();
    return;
  }
  ClearIfBuilt();
  ClearObjects(true);
  QelFrFCompositeCurve* guides[2] = {_Guide1, _Guide2};
  QelFrFCompositeCurve* profile = _Profile;
  RequireChainsWithin(2, guides, GetSweepReach(*_Factory), "guides");
  RequireChainsWithin(1, &profile, GetSweepReach(*_Factory), "profile");

  // The sets are built in the engine's configuration; the coupling and the frame receive it only
  // from the levels that deploy it to them.
  QelSoftwareConfiguration* configuration = _Engine->GetSoftwareConfiguration();
  QelFrFObject setsContext(_Factory, configuration);
  QelFrFObject couplingContext(_Factory, nullptr);
  QelFrFObject frameContext(_Factory, nullptr);
  if (configuration != nullptr) {
    const short level = GetVyrLevel(configuration, "SweepSetSoftwareConfiguration");
    if (level >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV2) {
      couplingContext.SetSoftwareConfiguration(configuration);
    }
    if (level >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV1) {
      frameContext.SetSoftwareConfiguration(configuration);
    }
  }

  const double tolerance = ContactTolerance();
  _Guides = CreateSetOfGuides(setsContext, 0, nullptr, 2, guides, 0, nullptr);
  _GuidesOwned = _Guides != nullptr;
  _BuiltSectionDeviation = _Engine->GetSectionConversionDeviation();
  _BaseCurves = CreateSetOfBaseCurves(setsContext, 1, &profile, -1, _BuiltSectionDeviation);
  if (_BaseCurves == nullptr) QelVyrRaiseNull();
  _BaseCurvesOwned = true;
  if (_HasAnchors) {
    QelFrFProfile* baseCurve = _BaseCurves->GetProfile(0);
    baseCurve->SetStartPoint(_Anchor1);
    baseCurve->SetEndPoint(_Anchor2);
  } else if (_ContactCheck) {
    CheckContacts(tolerance);
  }

  if (_CouplingMode == 4) {
    BuildImposedPointsCoupling(couplingContext, frameContext);
  } else {
    BuildCoupling(couplingContext, frameContext);
    if (const int sense = SectionsNormalToGuide1MissTheRails(tolerance); sense != 0) {
      Remove(_Coupling);
      BuildImposedPointsCoupling(couplingContext, frameContext, sense);
    }
  }

  QelFrFSweepShape* shape =
      CreateBiRailShape(_Factory, configuration, _Guides, _BaseCurves, _Frame, _Coupling, nullptr);
  if (shape == nullptr) QelVyrRaiseNull();
  shape->SetShapeOptionB(_ScalingMode);
  _Engine->SetShape(shape);
  Synchronize();
  BuildMultiShape();
}

void QelBiRailSweepCx2::CheckContacts(double tolerance) {
  QelSoftwareConfiguration* configuration = _Engine->GetSoftwareConfiguration();
  ContactSample onProfile[2], onGuide[2];
  QelFrFCompositeCurve* guides[2] = {_Guide1, _Guide2};
  for (int g = 0; g < 2; ++g) {
    QelFrFDistanceMinCcvCcv distance(_Factory, _Profile, guides[g], configuration);
    distance.Run();
    if (distance.GetMinDist() > tolerance) RaiseGeometric("GeoOpInSweepClosedProfile_ERR_3010");
    onProfile[g] = Sample(_Profile, *distance.GetResultingCCVParam(1));
    onGuide[g] = Sample(guides[g], *distance.GetResultingCCVParam(2));
  }
  if (_Factory->GetResolution(0) >= (onProfile[1].point - onProfile[0].point).Norm()) {
    RaiseGeometric("GeoOpInLoftIdenticalGuides_ERR_3009");
  }
  for (int g = 0; g < 2; ++g) {
    if (onProfile[g].tangent.IsParallel(onGuide[g].tangent)) {
      RaiseGeometric("GeoOpInSweepDegeneratedSurface_ERR_3014");
    }
  }
  QelFrFProfile* baseCurve = _BaseCurves->GetProfile(0);
  baseCurve->SetStartPoint(onProfile[0].point);
  baseCurve->SetEndPoint(onProfile[1].point);
}

void QelBiRailSweepCx2::BuildCoupling(QelFrFObject& couplingContext, QelFrFObject& frameContext) {
  if (_Frame == nullptr) {
    _Frame = CreateOrthoMovingFrame(frameContext, _Spine != nullptr ? _Spine : _Guide1, 1);
    if (_Frame == nullptr) QelVyrRaiseNull();
    _FrameOwned = true;
  }
  if (_Engine->GetSmoothOption() != 0) {
    _Frame->SetSmoothingMode(2);
    if (_Engine->GetCachedLevel() >= QelVyrVersionLevel_Sweep_SmoothNeeded) {
      _Frame->SetExtrapolatedVertices(_Engine->GetExtrapolatedConnexions());
    }
    if (_Engine->GetSmoothAngleThreshold() >= 0) {
      _Frame->SetSmoothingValue(_Engine->GetSmoothAngleThreshold());
    }
  }
  QelList<QelFrFCompositeCurve*> guides{_Guide1, _Guide2};
  _Coupling = CreateIntersectCoupling(couplingContext, &guides, _Frame, 1);
}

bool QelBiRailSweepCx2::ProfileJoinsRailEnds(double tolerance, int& end1, int& end2) const {
  QelMathPoint ends[2];
  const QelFrFProfile* baseCurve = _BaseCurves->GetProfile(0);
  baseCurve->GetStartPoint(ends[0]);
  baseCurve->GetEndPoint(ends[1]);
  QelFrFCCvParam first1, last1, first2, last2;
  _Guide1->GetLimits(first1, last1);
  _Guide2->GetLimits(first2, last2);
  const QelMathPoint rail1[2] = {_Guide1->EvalPoint(first1), _Guide1->EvalPoint(last1)};
  const QelMathPoint rail2[2] = {_Guide2->EvalPoint(first2), _Guide2->EvalPoint(last2)};
  // The end of a rail that a point of the profile lies on: 0 its start, 1 its end, -1 neither.
  const auto endOf = [tolerance](const QelMathPoint rail[2], const QelMathPoint& point) {
    return point.DistanceTo(rail[0]) <= tolerance   ? 0
           : point.DistanceTo(rail[1]) <= tolerance ? 1
                                                    : -1;
  };
  // The profile may be drawn either way.
  end1 = endOf(rail1, ends[0]);
  end2 = endOf(rail2, ends[1]);
  if (end1 < 0 || end2 < 0) {
    end1 = endOf(rail1, ends[1]);
    end2 = endOf(rail2, ends[0]);
  }
  return end1 >= 0 && end2 >= 0;
}

int QelBiRailSweepCx2::SectionsNormalToGuide1MissTheRails(double tolerance) const {
  if (!_FrameOwned || _Spine != nullptr || _Frame == nullptr ||
      _Guide1->GetNumberOfCurves() != _Guide2->GetNumberOfCurves()) {
    return 0;
  }
  int end1 = -1, end2 = -1;
  if (!ProfileJoinsRailEnds(tolerance, end1, end2)) return 0;
  QelFrFCCvParam first2, last2;
  _Guide2->GetLimits(first2, last2);
  ContactSample rail2[2] = {Sample(_Guide2, first2), Sample(_Guide2, last2)};
  const int sense = end1 == end2 ? 1 : -1;  // -1: guide 2 runs against guide 1
  // The section at each end of guide 1 must hold the end of guide 2 paired with it.
  const auto offPlane = [this](double w, const QelMathPoint& point) {
    QelMathAxis axis;
    _Frame->GetAxisSystem(w, axis);
    return std::abs((point - axis.GetOrigin()).Dot(axis.GetThirdDirection()));
  };
  const ContactSample& pairedWithStart = rail2[sense == 1 ? 0 : 1];
  const ContactSample& pairedWithEnd = rail2[sense == 1 ? 1 : 0];
  if (offPlane(0.0, pairedWithStart.point) > tolerance ||
      offPlane(1.0, pairedWithEnd.point) > tolerance)
    return sense;
  if (_Engine->GetCachedLevel() < QelVyrVersionLevel_Sweep_SectionsConvertedWithinMarchedTolerance)
    return 0;
  // A plane within the contact tolerance of the end still cuts guide 2 beside it, where the first
  // or last section then ends: as far along guide 2 as the plane lies from its end over the cosine
  // of guide 2's angle with the plane's normal. It misses past the tolerance that the marching
  // keeps.
  const double marched = _Engine->GetMarchedTolerance();
  const auto alongRail = [&](double w, const ContactSample& end) {
    QelMathAxis axis;
    _Frame->GetAxisSystem(w, axis);
    const double speed = end.tangent.Norm();
    const double cosine =
        speed > 0.0 ? std::abs(end.tangent.Dot(axis.GetThirdDirection())) / speed : 0.0;
    const double off = offPlane(w, end.point);
    return off == 0.0 ? 0.0 : cosine > 0.0 ? off / cosine : std::numeric_limits<double>::infinity();
  };
  const bool miss =
      alongRail(0.0, pairedWithStart) > marched || alongRail(1.0, pairedWithEnd) > marched;
  return miss ? sense : 0;
}

void QelBiRailSweepCx2::BuildImposedPointsCoupling(QelFrFObject& couplingContext,
                                                   QelFrFObject& frameContext, int sense) {
  std::vector<QelFrFCompositeCurve*> curves;
  if (_Spine != nullptr) curves.push_back(_Spine);
  curves.push_back(_Guide1);
  curves.push_back(_Guide2);
  const int precise =
      _Engine->GetCachedLevel() >= QelVyrVersionLevel_Sweep_PreciseCCVMapping ? 1 : 0;
  _Coupling = CreateImposedPointsCoupling(couplingContext, precise, int(curves.size()),
                                          curves.data(), nullptr, nullptr);
  if (_Coupling == nullptr) QelVyrRaiseNull();
  const int count = curves.front()->GetNumberOfCurves();
  for (QelFrFCompositeCurve* curve : curves) {
    if (curve->GetNumberOfCurves() != count) QelVyrRaiseNull();
  }
  // Guide 2 drawn against guide 1 is read backwards: its joints pair in reverse order.
  if (sense < 0) _Coupling->SetGuideOrientation(int(curves.size()) - 1, -1);
  // One imposed point per inner joint k, made of the start of curve k on every chain.
  std::vector<std::vector<QelFrFCCvParam>> points(std::max(count - 1, 0));
  std::vector<QelFrFCCvParam*> rows;
  for (int k = 1; k < count; ++k) {
    for (QelFrFCompositeCurve* curve : curves) {
      const int joint = sense < 0 && curve == _Guide2 ? count - k : k;
      points[k - 1].emplace_back(joint, curve->GetCurveLimits(joint).GetLow());
    }
    rows.push_back(points[k - 1].data());
  }
  _Coupling->SetImposedPoints(int(rows.size()), rows.data());

  if (_FrameOwned) Remove(_Frame);
  _Frame = CreatePseudoOrthoCrvCrvMovingFrame(frameContext, _Spine != nullptr ? _Spine : _Guide1,
                                              _Coupling, 1);
  if (_Frame == nullptr) QelVyrRaiseNull();
  _FrameOwned = true;
  _Frame->SetCoupling(_Coupling);
  _Frame->SetDominantGuideIndex(1);
}

void QelBiRailSweepCx2::BuildMultiShape() {
  QelSoftwareConfiguration* configuration =
      _Engine->GetCachedLevel() >= QelVyrVersionLevel_Sweep_Well_Balanced_Samples
          ? _Engine->GetSoftwareConfiguration()
          : nullptr;
  // The shape is prepared before the engine holds it, and goes with this function until then.
  std::unique_ptr<QelFrFSweepShape> multiShape(CreateBiRailMultiShape(
      _Factory, configuration, _Guides, _BaseCurves, _Frame, _Coupling, nullptr));
  if (multiShape == nullptr) QelVyrRaiseNull();
  if (_Engine->GetFrFTopologyCallBacks() != nullptr) {
    multiShape->SetFrFTopologyCallBacks(_Engine->GetFrFTopologyCallBacks());
  }
  multiShape->SetShapeOptionB(_ScalingMode);
  multiShape->SetShapeOptionA(_ProfileOrientation);
  multiShape->PrepareShape();
  _Engine->SetMultiShape(multiShape.release());

  _Engine->CreateExtrudedSweeps(_Guide1, _Profile, _Spine);
  _Engine->BeginningExtrudedSweep();
  while (_Engine->NextExtrudedSweep()) {
    QelExtrudedSweepSurface** pieces = _Engine->GetExtrudedSurfaces();
    const int count = _Engine->GetNumberOfExtrudedSurfaces();
    for (int i = 0; i < count; ++i) {
      if (pieces[i] != nullptr) pieces[i]->SetImplicitProfile(0, 1);
    }
  }
}

void QelBiRailSweepCx2::Run() {
  QelGeneralizedSweepSurface::Run();
  if (_Engine == nullptr ||
      _Engine->GetCachedLevel() < QelVyrVersionLevel_Sweep_LeastStepHeldCurvesMeasured ||
      !_Engine->MarchedPastToleranceAtLeastStep())
    return;
  const bool rails = SectionsHoldTheRails();
  // The profile that the checker measures, as the first or the last section.
  int end1 = -1, end2 = -1;
  const bool profile = rails && ProfileJoinsRailEnds(ContactTolerance(), end1, end2) &&
                       (_ProfileOrientation == 1 || _Profile->GetNumberOfCurves() == 1);
  QelFrFCompositeCurve* guides[2] = {_Guide1, _Guide2};
  QelFrFCompositeCurve* sections[1] = {_Profile};
  _Engine->RefuseHeldCurvesOffTolerance(
      rails ? std::span(guides) : std::span(guides).first(0),
      profile ? std::span(sections) : std::span(sections).first(0));
}

bool QelBiRailSweepCx2::SectionsHoldTheRails() {
  // Mode 0 places the profile by its position alone; another scaling leaves guide 2 where the
  // profile's chord ends.
  if (_PositioningMode == 0 || _ScalingMode != 1 || _Profile == nullptr) return false;
  if (!_HasAnchors) return true;
  const double tolerance = ContactTolerance();
  for (const QelMathPoint& anchor : {_Anchor1, _Anchor2}) {
    QelFrFDistanceMinPtCcv nearest(_Factory, _Profile, anchor);
    nearest.Run();
    if (!(nearest.GetDistance() <= tolerance)) return false;
  }
  return true;
}

QelFrFSweepChecker* QelBiRailSweepCx2::GetSweepChecker() {
  if (_Engine == nullptr || _Factory == nullptr || _BaseCurves == nullptr) QelVyrRaiseNull();
  if (_Engine->GetShape() == nullptr) return nullptr;

  // A profile that joins an end of each rail is meant as a section at that end: it is measured,
  // a profile placed without a parameter of its own (modes 0 and 3) as the first section. An
  // inverted profile of several curves would be matched to the columns the wrong way round.
  int end1 = -1, end2 = -1;
  const bool measureProfile = ProfileJoinsRailEnds(ContactTolerance(), end1, end2) &&
                              (_ProfileOrientation == 1 || _Profile->GetNumberOfCurves() == 1);
  const double w = _BaseCurves->GetProfile(0)->GetAttachedValue();
  const int domain =
      ProfileDomainIndex(_Engine->GetMultiShape(), w < 0 && measureProfile ? 0.0 : w);
  QelFrFCompositeCurve* guides[2] = {_Guide1, _Guide2};
  QelFrFCompositeCurve* profiles[1] = {_Profile};
  int orientations[1] = {1};
  int domains[1] = {domain};
  auto checker = std::make_unique<QelFrFSweepChecker>(_Factory, 2, guides, 1, profiles,
                                                      orientations, 1, 0, 0, domains, 0, 0, nullptr,
                                                      _Engine->GetSoftwareConfiguration());
  _Engine->ApplyCheckerOptions(checker.get());
  if (_PackedIndices != nullptr) checker->SetIndexOfPackCrvInCcv(*_PackedIndices);
  checker->SetSpine(_Spine);
  checker->SetSurfacesType(kBirailSweep);
  if (!measureProfile) checker->RemoveExternalCheckOnProfile();
  // Anchors off the profile leave the rails measured: the checker finds them from the result's
  // own first section, so that a rail the sweep leaves is not answered 0.
  int orders[2] = {0, 1};
  checker->SetGuideOrders(orders);
  _Engine->FillSweepChecker(checker.release());
  return _Engine->GetSweepChecker();
}

}  // namespace galvorn
