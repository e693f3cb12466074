/*
 * Prepares a blend surface between two curves, chooses its default orientations and gives access
 * to its results. CreateBlend checks the arguments and picks a class by whether each curve lies on
 * a surface; the constructor then derives a working curve, working limits and a NURBS support for
 * each side from what the caller gave. SetCurve and SetLimits derive them again, and the default
 * orientations are computed from them. The results form a linked list walked by one cursor, so
 * NextSurface has to succeed before a surface is fetched. Strips made to replace planes belong to
 * this object, which removes them.
 */
#include "surface/blend/analytic_blend_cx2.h"

#include <cmath>

#include "galvorn/core/numerics/quality.h"
#include "galvorn/curve/composite/relative_orientation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/fill/comb_extraction.h"
#include "galvorn/sweep/operator/sweep_results.h"

namespace galvorn {

namespace {

constexpr const char* kOperator = "QelAnalyticBlendSurface";

bool IsSide(int side) { return side == 1 || side == 2; }

QelMathVector UnitOr(QelMathVector vector, const QelMathVector& fallback) {
  const double norm = vector.Norm();
  // A null vector has no direction and would cause a division by zero, so the fallback is
  // returned. For example (0, 3, 4) has norm 5 and gives (0, 0.6, 0.8).
  return norm > 0 ? vector * (1 / norm) : fallback;
}

const QelPCurve* AsPCurve(const QelCurve* curve) {
  // The type is tested before the cast, so a null or a free curve gives null. Callers use that
  // null as the sign of a curve without a support.
  return curve != nullptr && curve->IsATypeOf(QelPCurveType) ? static_cast<const QelPCurve*>(curve)
                                                             : nullptr;
}

}  // namespace

QelAnalyticBlendSurfaceCx2::QelAnalyticBlendSurfaceCx2(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const QelCurve* curve1,
    const QelCrvLimits& limits1, const QelCurve* curve2, const QelCrvLimits& limits2)
    : _GeoFactoryHeld(factory),
      _Curves{curve1, curve2},
      _Limits{limits1, limits2},
      _WorkingCurves{curve1, curve2},
      _WorkingLimits{limits1, limits2} {
  // Factory and configuration are set before the supports are prepared, because making a strip
  // reads the configuration.
  SetFactory(factory);
  SetSoftwareConfiguration(configuration);
  // A constructor that raises runs no destructor: until it returns, this removes the strips that
  // the preparation of the supports made.
  QelScopeExit release([this] {
    for (int index = 0; index < 2; ++index) RemoveReExpression(index);
  });
  PrepareSupports();
  // From here on the destructor takes over the removal of the strips.
  release.Dismiss();
  QelFrFObject::SetFrFTopologyCallBacks(nullptr);
}

QelAnalyticBlendSurfaceCx2::~QelAnalyticBlendSurfaceCx2() {
  // The result list is destroyed without calling Remove on its surfaces, unlike in DropNewResult,
  // so surfaces already handed out are not withdrawn from the factory here.
  Destroy(_Result);
  _Result = nullptr;
  _Cursor = nullptr;
  QelFrFObject::SetFrFTopologyCallBacks(nullptr);
  for (int index = 0; index < 2; ++index) RemoveReExpression(index);
}

QelSoftwareConfiguration* QelAnalyticBlendSurfaceCx2::DeployedConfiguration() const {
  // Below this level the configuration is withheld, so that older replays run the quality check as
  // they did without one.
  return GetVyrLevel() >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV13
             ? GetSoftwareConfiguration()
             : nullptr;
}

// Support preparation -------------------------------------------------------------------------

namespace {

/// Raises what the support preparation refuses, before anything is made or replaced: a support
/// neither NURBS nor plane, or a curve on a plane that is not a line (its strip of the plane would
/// be read from the curve's two ends only, so the blend would start from the chord).
void CheckSupportKind(const QelCurve* curve) {
  const QelPCurve* onSurface = AsPCurve(curve);
  if (onSurface == nullptr) return;
  const QelSurface* support = onSurface->GetSupport();
  // A curve on a NURBS support is used as it is, so its form does not matter. The test for a line
  // further down concerns planes alone.
  if (support != nullptr && support->IsATypeOf(QelNurbsSurfaceType)) return;
  if (support == nullptr || !support->IsATypeOf(QelPlaneType)) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidSupport, "QelCurve", "QelNurbsSurface",
                              kOperator);
  }
  if (!onSurface->IsATypeOf(QelPLineType)) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidElementTypeInInput, kOperator);
  }
}

}  // namespace

void QelAnalyticBlendSurfaceCx2::PrepareSupports() {
  // Both curves are checked before either side is touched, so a refusal of the second does not
  // leave the first half replaced.
  CheckSupportKind(_Curves[0]);
  CheckSupportKind(_Curves[1]);
  PrepareSupport(0);
  PrepareSupport(1);
}

void QelAnalyticBlendSurfaceCx2::RemoveReExpression(int index) {
  // The flag tells whose curve this is. When it is 0 the working curve is the caller's and must
  // not be removed; when it is 1 the curve and its support were made here. Clearing it makes a
  // second call harmless.
  if (!_ReExpressed[index] || _GeoFactoryHeld == nullptr) return;
  _GeoFactoryHeld->Remove(_WorkingCurves[index]);
  _GeoFactoryHeld->Remove(_Supports[index]);
  _ReExpressed[index] = 0;
}

/// The curves have passed `CheckSupportKind`.
void QelAnalyticBlendSurfaceCx2::PrepareSupport(int index) {
  // This has to come first: it finds the old strip through the working pointers, which the next
  // lines overwrite.
  RemoveReExpression(index);
  _WorkingCurves[index] = _Curves[index];
  _WorkingLimits[index] = _Limits[index];
  _Supports[index] = nullptr;
  const QelPCurve* curve = AsPCurve(_Curves[index]);
  // A free curve keeps the caller's curve and limits and has a null support.
  if (curve == nullptr) return;
  QelSurface* support = curve->GetSupport();
  if (support->IsATypeOf(QelNurbsSurfaceType)) {
    _Supports[index] = static_cast<QelNurbsSurface*>(support);
    return;
  }
  // A plane is replaced by a strip of NURBS surface carrying a line. The cast relies on
  // CheckSupportKind having refused other curves on a plane.
  QelPLine* strip = ExtraireIsoPeigne(_GeoFactoryHeld, GetSoftwareConfiguration(),
                                      static_cast<const QelPLine*>(curve), _Limits[index], 1, 1, 2);
  if (strip == nullptr) QelVyrRaiseNull();
  _WorkingCurves[index] = strip;
  // The limits are taken from the strip, as the caller's limits refer to the original line and not
  // to the one that replaces it.
  _WorkingLimits[index] = strip->GetLimits();
  _Supports[index] = static_cast<QelNurbsSurface*>(strip->GetSupport());
  // The flag is set last, when the working curve and the support both point to the strip.
  _ReExpressed[index] = 1;
}

void QelAnalyticBlendSurfaceCx2::SetCurve(int side, const QelCurve* curve) {
  if (!IsSide(side)) return;
  // The curve is checked before it is stored, so a refused one leaves the former curve in place. A
  // side other than 1 or 2 is ignored.
  CheckSupportKind(curve);
  _Curves[side - 1] = curve;
  PrepareSupports();
}

void QelAnalyticBlendSurfaceCx2::SetLimits(int side, const QelCrvLimits& limits) {
  if (!IsSide(side)) return;
  QelRequireFiniteLimits(limits, "limits", QelInputErrorClass::kOperator);
  _Limits[side - 1] = limits;
  // Both sides are prepared again from the original curves, so strips are rebuilt and pointers to
  // the former working curves or supports must not be kept.
  PrepareSupports();
}

// Options ---------------------------------------------------------------------------------------

void QelAnalyticBlendSurfaceCx2::InvertCurveOrientation(int side) {
  if (IsSide(side)) _CurveOrientations[side - 1] = -_CurveOrientations[side - 1];
}

void QelAnalyticBlendSurfaceCx2::SetCurveOrientation(int side, int orientation) {
  if (IsSide(side)) _CurveOrientations[side - 1] = orientation;
}

// A value out of range leaves the former one: SetContinuity(1, 3) changes nothing and raises
// nothing.
void QelAnalyticBlendSurfaceCx2::SetContinuity(int side, int continuity) {
  // The pole construction knows position, tangency and curvature only.
  if (IsSide(side) && continuity >= 0 && continuity <= 2) _Continuities[side - 1] = continuity;
}

void QelAnalyticBlendSurfaceCx2::SetSupportOrientation(int side, int orientation) {
  if (IsSide(side)) _SupportOrientations[side - 1] = orientation;
}

void QelAnalyticBlendSurfaceCx2::SetTension(int side, double tension) {
  // The value is checked before the side, so a tension that is not finite raises even for a side
  // that would be ignored.
  QelRequireFinite(tension, "tension", QelInputErrorClass::kOperator);
  if (IsSide(side)) _Tensions[side - 1] = tension;
}

void QelAnalyticBlendSurfaceCx2::SetCurvatureOffset(int side, double offset) {
  QelRequireFinite(offset, "offset", QelInputErrorClass::kOperator);
  if (IsSide(side)) _CurvatureOffsets[side - 1] = offset;
}

void QelAnalyticBlendSurfaceCx2::SetTrimmedSurfacesOutput(int output) {
  if (output == 0 || output == 1) _TrimmedOutput = output;
}

void QelAnalyticBlendSurfaceCx2::SetDefaultConfiguration(int& orientation1, int& orientation2,
                                                         int& supportOrientation1,
                                                         int& supportOrientation2) {
  int status = 0;
  QelMathVector direction1;
  QelMathVector direction2;
  SetDefaultConfigurationWithRefDir(orientation1, orientation2, supportOrientation1,
                                    supportOrientation2, status, direction1, direction2);
}

// Works in three steps: orient the second curve relative to the first, find for each side a
// reference direction at the middle of its limits, then choose the support signs by comparing
// these directions with the chord between the two middles. The curve orientations must be stored
// first because the references depend on them. The results are both returned and kept as options.
void QelAnalyticBlendSurfaceCx2::SetDefaultConfigurationWithRefDir(
    int& orientation1, int& orientation2, int& supportOrientation1, int& supportOrientation2,
    int& status, QelMathVector& direction1, QelMathVector& direction2) {
  status = 0;
  orientation1 = 1;
  // Without a second curve there is nothing to compare with, so its orientation is 1.
  orientation2 =
      _WorkingCurves[1] == nullptr
          ? 1
          : RelativeCurveOrientation(_WorkingCurves[0], _WorkingLimits[0], _WorkingCurves[1],
                                     _WorkingLimits[1], GetSoftwareConfiguration());
  _CurveOrientations[0] = orientation1;
  _CurveOrientations[1] = orientation2;

  const QelMathVector xAxis(1, 0, 0);
  QelMathPoint points[2];
  QelMathVector tangents[2] = {xAxis, xAxis};
  for (int index = 0; index < 2; ++index) {
    const QelCurve* curve = _WorkingCurves[index];
    if (curve == nullptr) continue;
    const QelCrvLimits& limits = _WorkingLimits[index];
    // The middle is taken in parameter and not in length: limits 2 and 6 give the parameter 4.
    const QelCrvParam middle =
        curve->CreateParam(0.5 * (limits.GetLowValue() + limits.GetHighValue()));
    points[index] = curve->EvalPoint(middle);
    tangents[index] = UnitOr(curve->EvalFirstDeriv(middle), xAxis);
  }
  // The chord runs from the first curve to the second. If the two middles coincide it has no
  // direction, and the x axis stands in.
  const QelMathVector chord = UnitOr(points[1] - points[0], xAxis);
  QelMathVector references[2];
  for (int index = 0; index < 2; ++index) {
    const QelPCurve* curve = AsPCurve(_WorkingCurves[index]);
    if (curve == nullptr) {
      // A free curve has no surface to leave, so its reference points straight at the other curve.
      // The dots are then 1 and -1, both support signs become 1, and the directions are the chord
      // and its opposite.
      references[index] = index == 0 ? chord : -chord;
      continue;
    }
    const QelCrvLimits& limits = _WorkingLimits[index];
    const QelSurParam at = curve->EvalSurParam(
        curve->CreateParam(0.5 * (limits.GetLowValue() + limits.GetHighValue())));
    QelMathVector normal;
    curve->GetSupport()->EvalNormal(at, normal);
    // The cross product lies in the tangent plane of the support, across the curve. With normal
    // (0, 0, 1) and tangent (1, 0, 0), orientation 1 gives (0, 1, 0) and orientation -1 gives (0,
    // -1, 0).
    references[index] = UnitOr(
        normal.Cross(static_cast<double>(_CurveOrientations[index]) * tangents[index]), xAxis);
  }
  const double angular = GetTolerance()->GetFineRatio();
  double dots[2];
  for (int index = 0; index < 2; ++index) {
    dots[index] = chord.Dot(references[index]);
    // A dot this close to 0 means that the reference is nearly perpendicular to the chord, so a
    // tiny change of the input could flip its sign.
    if (std::fabs(dots[index]) < angular) {
      qelvyrerror();
      QelVyrOutput::GetOut() << "QelAnalyticBlendSurfaceCx2::SetDefaultConfigurationWithRefDir "
                                "Analytic Blend unstable orientation\n";
      // The status adds 1 for the first side and 2 for the second, so 3 means both. Below this
      // level the message is still written but the status stays 0.
      if (GetVyrLevel() >= QelVyrVersionLevel_EvoMatterSideOrientation) status += index + 1;
    }
  }
  // The signs make the first direction follow the chord and the second oppose it, so each side
  // leaves towards the other. With dots -0.8 and 0.8 both signs are -1, and the directions have
  // dots 0.8 and -0.8. A dot of exactly 0 gives 1 for the first side and -1 for the second.
  supportOrientation1 = dots[0] < 0 ? -1 : 1;
  supportOrientation2 = dots[1] < 0 ? 1 : -1;
  _SupportOrientations[0] = supportOrientation1;
  _SupportOrientations[1] = supportOrientation2;
  direction1 = references[0] * supportOrientation1;
  direction2 = references[1] * supportOrientation2;
}

// Results ---------------------------------------------------------------------------------------

bool QelAnalyticBlendSurfaceCx2::NextSurface() {
  // A null cursor means before the first result, so the first call moves to the head of the list.
  // After the call that returns false the cursor is null again, and the next call starts over.
  _Cursor = _Cursor == nullptr ? _Result : _Cursor->Next();
  return _Cursor != nullptr;
}

QelNurbsSurface* QelAnalyticBlendSurfaceCx2::GetSurface() {
  // Raises before the first NextSurface, after the last one, and when the current result has no
  // surface. The getters of the trimmed surfaces follow the same rule.
  if (_Cursor == nullptr || _Cursor->GetSurface() == nullptr) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidGetUse, "Surface", "GetSurface");
  }
  return _Cursor->GetSurface();
}

QelNurbsSurface* QelAnalyticBlendSurfaceCx2::GetFirstTrimmedSurface() {
  if (_Cursor == nullptr || _Cursor->GetFirstTrimmedSurface() == nullptr) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidGetUse, "Surface",
                              "GetFirstTrimmedSurface");
  }
  return _Cursor->GetFirstTrimmedSurface();
}

QelNurbsSurface* QelAnalyticBlendSurfaceCx2::GetSecondTrimmedSurface() {
  if (_Cursor == nullptr || _Cursor->GetSecondTrimmedSurface() == nullptr) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidGetUse, "Surface",
                              "GetSecondTrimmedSurface");
  }
  return _Cursor->GetSecondTrimmedSurface();
}

int QelAnalyticBlendSurfaceCx2::GetQualityStatus() {
  // The status is 1 unless a twist check of 1 or 2 is set and there is a surface to measure. It is
  // measured on the first result, wherever the cursor stands.
  _QualityStatus = 1;
  if ((_TwistCheck == 1 || _TwistCheck == 2) && _Result != nullptr &&
      _Result->GetSurface() != nullptr) {
    QelSoftwareConfiguration* configuration = DeployedConfiguration();
    const QelFrFNurbsMultiForm rows(configuration, 2, _Result->GetSurface(), nullptr,
                                    GetTolerance());
    _QualityStatus = FrFNurbsMFQuality(_GeoFactoryHeld, configuration, &rows, nullptr, nullptr);
  }
  return _QualityStatus;
}

void QelAnalyticBlendSurfaceCx2::DropNewResult() {
  if (_Result == nullptr) return;
  // The surfaces are reached through the result, so they are removed from the factory before the
  // result itself is destroyed.
  _GeoFactoryHeld->Remove(_Result->GetSurface());
  if (_Result->GetFirstTrimmedSurface()) _GeoFactoryHeld->Remove(_Result->GetFirstTrimmedSurface());
  if (_Result->GetSecondTrimmedSurface()) {
    _GeoFactoryHeld->Remove(_Result->GetSecondTrimmedSurface());
  }
  Destroy(_Result);
  _Result = nullptr;
  // The cursor may point into the destroyed list. With both pointers null, NextSurface returns
  // false until there is a new result.
  _Cursor = nullptr;
  _NbSurfaces = 0;
}

// Factories -------------------------------------------------------------------------------------

namespace {

bool IsOnSurface(const QelCurve* curve) { return AsPCurve(curve) != nullptr; }

QelAnalyticBlendSurface* CreateBlend(QelGeoFactory* factory,
                                     QelSoftwareConfiguration* configuration,
                                     const QelCurve* curve1, const QelCrvLimits& limits1,
                                     const QelCurve* curve2, const QelCrvLimits& limits2) {
  if (factory == nullptr || curve1 == nullptr) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, kOperator,
                              curve1 && curve2 ? "QelGeoFactory" : "QelCurve");
  }
  // A free curve alone offers no surface to extend, so a missing second curve is accepted only
  // when the first one lies on a surface.
  if (!IsOnSurface(curve1) && curve2 == nullptr) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, kOperator, "QelCurve");
  }
  QelRequireFiniteLimits(limits1, "limits1", QelInputErrorClass::kOperator);
  if (curve2 != nullptr) QelRequireFiniteLimits(limits2, "limits2", QelInputErrorClass::kOperator);
  std::unique_ptr<QelAnalyticBlendSurface> blend;
  const bool first = IsOnSurface(curve1);
  const bool second = IsOnSurface(curve2);
  // This case must be tested first: a null second curve does not lie on a surface, so it would
  // otherwise fall into the mixed case below.
  if (curve2 == nullptr) {
    blend = std::make_unique<QelAnalyticExtrapolSurfaceCx2>(factory, configuration, curve1, limits1,
                                                            curve2, limits2);
  } else if (first && second) {
    blend = std::make_unique<QelAnalyticBlendSurfaceSurSurCx2>(factory, configuration, curve1,
                                                               limits1, curve2, limits2);
  } else if (first || second) {
    // The curves are passed in the caller's order, so either of the two may be the one on a
    // surface.
    blend = std::make_unique<QelAnalyticBlendSurfaceCrvSurCx2>(factory, configuration, curve1,
                                                               limits1, curve2, limits2);
  } else {
    blend = std::make_unique<QelAnalyticBlendSurfaceCrvCrvCx2>(factory, configuration, curve1,
                                                               limits1, curve2, limits2);
  }
  if (!blend) throw QelFrFOpeInputError(QelFrFOpeInputError::FailingCreation, kOperator);
  return blend.release();
}

}  // namespace

QelAnalyticBlendSurface* CreateAnalyticBlendSurface(QelGeoFactory* factory, const QelCurve* curve1,
                                                    const QelCrvLimits& limits1,
                                                    const QelCurve* curve2,
                                                    const QelCrvLimits& limits2,
                                                    QelSkillValue skill) {
  std::unique_ptr<QelAnalyticBlendSurface> blend(
      CreateBlend(factory, nullptr, curve1, limits1, curve2, limits2));
  // With the basic skill the blend is run at once, with its options as constructed; otherwise the
  // caller sets the options and runs it. The smart pointer deletes the blend if the run raises.
  if (skill == QelSkillBasic) blend->Run();
  return blend.release();
}

QelAnalyticBlendSurface* QelCreateAnalyticBlendSurface(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const QelCurve* curve1,
    const QelCrvLimits& limits1, const QelCurve* curve2, const QelCrvLimits& limits2) {
  // The blend is returned without being run, and the caller owns it until it is passed to Remove.
  return CreateBlend(factory, configuration, curve1, limits1, curve2, limits2);
}

void Remove(QelAnalyticBlendSurface*& blend) {
  // The caller's pointer is set to null after the deletion, so calling this again with the same
  // variable does nothing.
  delete blend;
  blend = nullptr;
}

}  // namespace galvorn
