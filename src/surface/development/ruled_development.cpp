/*
 * Develops a ruled surface into a plane and gives the limits of the result and the affine map from
 * the surface's parameters to the result's. RunOperator looks for the directrices, then either
 * takes the given plane as the result, where a linear map of the parameters can keep lengths, or
 * weaves a new surface from the initial point and its ruling. Both ways end in
 * ComputeResultLimits, which has ComputeLinearTransformation make the map first. Several of these
 * choices depend on the level read from the configuration, so older levels keep their own
 * behaviour.
 */
#include <cmath>

#include "galvorn/platform/analysis/affine_support.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/profile_surfaces.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/transformation_1d.h"
#include "galvorn/platform/stream/levels.h"
#include "surface/development/development_tolerances.h"
#include "surface/development/ruled_development_cx2.h"

namespace galvorn {

namespace {

/// The parametrisation check of tabulated cylinders: -1 none, 1 the centroid, else the speed.
/// Read once, and only when the debug facility is available.
int ParamCheckTechnique() {
  // Without the debug facility the value is 0, which IsTabulatedCylinderDevelopable takes as the
  // speed check.
  static const int technique =
      QelVyrDebugAvailable() ? QelMathDebug::_integerGetEnv("ParamCheckTechnique") : 0;
  return technique;
}

bool IsBasedOver(const QelSurface* surface, QelGeometricType basicType) {
  return surface->IsATypeOf(QelBasedSurfaceType) && surface->GetBasicSurface() &&
         surface->GetBasicSurface()->IsATypeOf(basicType);
}

}  // namespace

QelDevelopRuledSurfaceCx2::QelDevelopRuledSurfaceCx2(QelGeoFactory* factory,
                                                     QelSoftwareConfiguration* configuration,
                                                     QelSurface* surface,
                                                     const QelSurLimits& limits, QelPlane* plane)
    : QelDevelopRuledSurface(factory), _Surface(surface), _Plane(plane) {
  // The first null in the order factory, configuration, surface, plane is the one reported. The
  // surface is not read before this test.
  if (!factory || !configuration || !surface || !plane) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelDevelopRuledSurface",
                              !factory         ? "QelGeoFactory"
                              : !configuration ? "QelSoftwareConfiguration"
                              : !surface       ? "QelSurface"
                                               : "QelPlane");
  }
  _WorkLimits = limits;
  _CallerLimits = limits;
  // Kept so that the destructor can put the surface's own limits back. The surface must therefore
  // outlive this operator.
  _SurfaceLimits = surface->GetLimits();
  _InputBasic = surface->GetBasicSurface();
  _Configuration.SetSoftwareConfiguration(configuration);
  QelExtGeoOperator::SetConfig(this, configuration,
                               QelVyrVersionLevel_GeometryOperator_GetSoftwareConfig);
  _Resolution = factory->GetResolution(0);
}

// The directrices are working curves and leave the factory with the operator. The result is not
// removed here.
QelDevelopRuledSurfaceCx2::~QelDevelopRuledSurfaceCx2() {
  if (_Surface) _Surface->SetLimits(_SurfaceLimits);
  if (GetFactory()) {
    if (_FirstDirectrix) GetFactory()->Remove(_FirstDirectrix);
    if (_SecondDirectrix) GetFactory()->Remove(_SecondDirectrix);
  }
}

int QelDevelopRuledSurfaceCx2::Run() { return QelVyrOperator::Run(); }

// Any index other than 1 leaves the caller's array untouched.
void QelDevelopRuledSurfaceCx2::GetMaxNormalAngle(int index, double angle[2]) {
  if (index != 1) return;
  angle[0] = _MaxNormalAngle[0];
  angle[1] = _MaxNormalAngle[1];
}

// The map exists only once ComputeLinearTransformation has run, near the end of a run. On false
// the caller's transformation is left as it was.
bool QelDevelopRuledSurfaceCx2::GetLinearTransformation(QelMathTransformation2D& transformation) {
  if (!_Result || !_Transformation) return false;
  double m11, m12, m21, m22, t1, t2;
  _Transformation->GetCoef(m11, m12, m21, m22, t1, t2);
  transformation.SetCoef(m11, m12, m21, m22, t1, t2);
  return true;
}

// Answers false until the run has computed the limits: a run that stopped after an early plane
// result has none to give.
bool QelDevelopRuledSurfaceCx2::GetResultLimits(QelSurLimits& limits) {
  if (!_Result || !_HasResultLimits) return false;
  limits.SetExtremities(_ResultLimits.GetLow(), _ResultLimits.GetHigh());
  return true;
}

// Success does not end the run. RunOperator still looks for the directrices and the initial point,
// and the plane set here then makes it skip the weaving.
bool QelDevelopRuledSurfaceCx2::CreatePlaneResult() {
  if (!_Plane) return false;
  _Result = GetFactory()->CreatePlane(_Plane->GetPlane());
  return true;
}

// A plane past the model size puts the development where the rounding of its coordinates
// outgrows the lengths that check it: along a diagonal of such a result the speed is rounding,
// and the length measure halved every span to its bound.
void QelDevelopRuledSurfaceCx2::RequirePlaneWithinModel() const {
  const QelMathPoint& origin = _Plane->GetPlane().GetOrigin();
  const double size = GetFactory()->GetModelSize();
  for (int axis = 0; axis < 3; ++axis) {
    // Written as a negated <= so that a coordinate that is not a number is refused too. With a
    // model size of 1000, -1000 passes and 1000.5 is refused.
    if (!(std::abs(origin[axis]) <= size)) {
      QelRaiseInvalidValue(QelInputErrorClass::kOperator, "QelPlane",
                           QelDescribeValue("coordinate %d of its origin is %s, not within the "
                                            "model size %g of 0",
                                            axis + 1, QelNumberText(origin[axis]).c_str(), size));
    }
  }
}

// The plane made for a plane, a cylinder or a tabulated cylinder, like the closed form of a
// translated planar directrix, keeps the lengths of the input: from its level a scale ratio other
// than 1 has them integrated instead, where it scales the developed speeds as it does on any
// other surface. Before it they answered their unscaled lengths as the development asked.
bool QelDevelopRuledSurfaceCx2::ScalesByIntegrationOnly(short level) const {
  // A ratio of 0 or below counts as no scaling, like 1. At or above the level, 1.2 answers true
  // and closes all three plane shortcuts; 1 and 0 leave them open.
  return level >= QelVyrVersionLevel_RuledUnfold_ScaleRatioOnlyIntegrated && _ScaleRatio > 0 &&
         _ScaleRatio != 1;
}

bool QelDevelopRuledSurfaceCx2::PlaneShortcutApplies(short level) const {
  return _InputBasic->IsATypeOf(QelPlaneType) && !ScalesByIntegrationOnly(level);
}

bool QelDevelopRuledSurfaceCx2::CylinderShortcutApplies(short level) const {
  return level >= QelVyrVersionLevel_RuledShellUnfold_CylinderIntoPlane && _CylinderIntoPlane &&
         IsInputACylinder() && !ScalesByIntegrationOnly(level);
}

// Call this only after FindSideForDevelop: the last test samples the first directrix between its
// end parameters, and without that curve it answers false. It stands last because it is the costly
// one.
bool QelDevelopRuledSurfaceCx2::TabulatedShortcutApplies(short level) const {
  return level >= QelVyrVersionLevel_RuledShellUnfold_TabulatedCylinderIntoPlane &&
         _TabulatedIntoPlane && IsInputATabulatedCylinder() && !ScalesByIntegrationOnly(level) &&
         IsTabulatedCylinderDevelopable();
}

// Returns 1 when a step gives nothing to go on with. A return of 0 also covers a missing factory
// or surface, so it does not prove that there is a result; the getters test for one themselves.
int QelDevelopRuledSurfaceCx2::RunOperator() {
  const short level = Level("QelDevelopRuledSurfaceCx2::RunOperator");
  if (!GetFactory() || !_Surface) {
    QelVyrnull();
    return 0;
  }
  if (!_InputBasic) {
    QelVyrnull();
    return 1;
  }
  RequirePlaneWithinModel();
  // Cleared before any step that can fail, so that a run that stops early does not answer the
  // limits of the run before it.
  _HasResultLimits = false;
  if (PlaneShortcutApplies(level) && !CreatePlaneResult()) return 0;
  if (CylinderShortcutApplies(level) && !CreatePlaneResult()) return 0;

  const QelSurface* basic = _InputBasic;
  FindSideForDevelop(basic);
  if (!_FirstDirectrix && !_SecondDirectrix) {
    // Also false when no rule direction was found, but the message below tests for direction 0
    // first, so the other two texts are used only for a surface with known rules.
    const bool alongV = _RuleDirection == 2;
    const bool bothDegenerate = alongV ? _DegenerateBorders[kUMin] && _DegenerateBorders[kUMax]
                                       : _DegenerateBorders[kVMin] && _DegenerateBorders[kVMax];
    QelRaiseInvalidValue(
        QelInputErrorClass::kOperator, "QelDevelopRuledSurface",
        _RuleDirection == 0
            ? QelDescribeValue("no directrix: its iso lines are straight within the resolution %g "
                               "neither along u nor along v, so the surface is not ruled",
                               _Resolution)
        : bothDegenerate
            ? QelDescribeValue("no directrix: both of its borders across the rules, which run "
                               "along %c, are degenerate, each within the resolution %g of a point",
                               alongV ? 'v' : 'u', _Resolution)
            : QelDescribeValue("no directrix: the surface ruled along %c gives no NURBS surface "
                               "to extract its borders from",
                               alongV ? 'v' : 'u'));
  }
  if (TabulatedShortcutApplies(level) && !CreatePlaneResult()) return 0;

  // Filled by ComputeInitialPoint and handed on to the weaving. A plane result goes through this
  // step as well, so a failure here ends the run with 1 even after a shortcut.
  double ruling[4];
  if (!ComputeInitialPoint(ruling)) return 1;

  if (_Result) {
    _ResultBasic = _Result->GetBasicSurface();
    if (!_ResultBasic) return 1;
    if (_ResultBasic->IsATypeOf(QelPlaneType)) {
      ComputeResultLimits();
      return 0;
    }
  }
  WeaveTheSurfaceNew(ruling);
  if (!_Result) return 1;
  _ResultBasic = _Result->GetBasicSurface();
  if (!_ResultBasic) return 1;
  ComputeResultLimits();
  return 0;
}

// What is returned is always itself a cylinder, either the surface or the one it is based on.
// ComputeLinearTransformation relies on this when it casts the pointer to read the radius.
const QelSurface* QelDevelopRuledSurfaceCx2::IsInputACylinder() const {
  if (!_Surface || !_InputBasic) return nullptr;
  if (_Surface->IsATypeOf(QelCylinderType)) return _Surface;
  if (Level("QelDevelopRuledSurfaceCx2::IsInputACylinder") >=
          QelVyrVersionLevel_RuledShellUnfold_TabulatedCylinderIntoPlane &&
      IsBasedOver(_Surface, QelCylinderType)) {
    return _InputBasic;
  }
  return nullptr;
}

// Unlike the cylinder test this one looks at no level; both callers compare the level before they
// ask.
const QelSurface* QelDevelopRuledSurfaceCx2::IsInputATabulatedCylinder() const {
  if (!_Surface || !_InputBasic) return nullptr;
  if (_Surface->IsATypeOf(QelTabulatedCylinderType)) return _Surface;
  if (IsBasedOver(_Surface, QelTabulatedCylinderType)) return _InputBasic;
  return nullptr;
}

// The shortcut maps the parameters linearly to the plane. That keeps lengths only if the directrix
// is at right angles to the rules and is run through at even speed, so the shape is tested first
// and the parametrisation after it.
bool QelDevelopRuledSurfaceCx2::IsTabulatedCylinderDevelopable() const {
  if (!_InputBasic) return true;
  if (_InputBasic->IsATypeOf(QelTabulatedCylinderType) && !IsTabulatedDirectrixPlanar()) {
    return false;
  }
  switch (ParamCheckTechnique()) {
    case -1:
      return true;
    case 1:
      return CentroidCheck();
    default:
      return SpeedCheck();
  }
}

// Asks for more than a planar curve: the sweep direction must also be at right angles to it. A
// circle in the plane z = 0 swept along z passes, and swept along (0, 1, 1) it fails. A straight
// directrix lies in many planes, so its own direction is compared instead.
bool QelDevelopRuledSurfaceCx2::IsTabulatedDirectrixPlanar() const {
  const auto* tabulated = QelCast<QelTabulatedCylinder>(_InputBasic);
  const QelCurve* directrix = tabulated ? tabulated->GetProfile() : nullptr;
  if (!directrix) return false;
  const QelMathVector direction = tabulated->GetDirection();
  QelCurveAffineSupport* support = nullptr;
  bool planar = true;
  try {
    support = QelPGMCreateCurveAffineSupport(directrix, directrix->GetLimits());
    switch (support->GetDimension()) {
      case 1:
        planar = direction.IsOrthogonal(support->GetLine().GetDirection());
        break;
      case 2:
        planar = direction.IsParallel(support->GetPlane().GetNormal());
        break;
      default:
        planar = false;
    }
  } catch (const QelError&) {
    planar = true;  // an undecided support does not refuse the shortcut
  }
  // Released after the try block, so that the support is given back whether or not one of the
  // queries threw. It is still null if its creation threw.
  if (support) support->Release();
  return planar;
}

// Passes a directrix whose centre of gravity is equally far from both of its ends, within the
// length tolerance. For a straight segment of length 10 both distances are 5.
bool QelDevelopRuledSurfaceCx2::CentroidCheck() const {
  const QelCurve* directrix = _FirstDirectrix;
  if (!directrix) return false;
  const QelCrvParam& start = _DirectrixParams[0];
  const QelCrvParam& end = _DirectrixParams[1];
  const QelMassProperties1D mass(directrix);
  const QelMathPoint centre = mass.GetCenterOfGravity(start, end);
  const double fromStart = directrix->EvalPoint(start).DistanceTo(centre);
  const double fromEnd = directrix->EvalPoint(end).DistanceTo(centre);
  return std::abs(fromStart - fromEnd) <= DevelopmentTolerances::Of(GetFactory()).length;
}

bool QelDevelopRuledSurfaceCx2::SpeedCheck() const {
  const QelCurve* directrix = _FirstDirectrix;
  if (!directrix) return false;
  const double start = _DirectrixParams[0].GetParam();
  const double end = _DirectrixParams[1].GetParam();
  double speeds[11];
  double mean = 0;
  // Eleven samples with both ends included: from 2 to 7 they lie at 2, 2.5, 3 and so on up to 7.
  // Each speed is held against their mean, not against 1, so a constant speed of any size passes.
  // Ten speeds of 1 and one of 1.11 have the mean 1.01, and the largest deviation is 0.1.
  for (int k = 0; k <= 10; ++k) {
    speeds[k] =
        directrix->EvalFirstDeriv(directrix->CreateParam(start + k / 10.0 * (end - start))).Norm();
    mean += speeds[k] / 11.0;
  }
  const double bound = 13 * DevelopmentTolerances::Of(GetFactory()).valueC;
  for (double speed : speeds) {
    if (std::abs(speed - mean) > bound) return false;
  }
  return true;
}

// Made once and then kept: a later call returns at once. The result's basic surface must be set
// before the call, since it decides between the plane's map and the woven surface's.
void QelDevelopRuledSurfaceCx2::ComputeLinearTransformation() {
  if (_Transformation) return;
  if (!_Result || !_Surface || !_InputBasic || !_ResultBasic) {
    QelVyrnull();
    return;
  }
  const short level = Level("QelDevelopRuledSurfaceCx2::ComputeLinearTransformation");
  const double umin = _CallerLimits.GetULow(), vmin = _CallerLimits.GetVLow();
  const double umax = _CallerLimits.GetUHigh(), vmax = _CallerLimits.GetVHigh();
  auto transformation = std::make_unique<QelMathTransformation2D>();
  if (_ResultBasic->IsATypeOf(QelPlaneType)) {
    if (level >= QelVyrVersionLevel_Unfold_Problems1) {
      const QelMathTransformation1D mapU = _Surface->GetTransformationU();
      const QelMathTransformation1D mapV = _Surface->GetTransformationV();
      const double a = mapU.GetScale(), b = mapV.GetScale();
      const QelSurface* cylinder = IsInputACylinder();
      if (level >= QelVyrVersionLevel_RuledShellUnfold_TabulatedCylinderIntoPlane &&
          IsInputATabulatedCylinder()) {
        transformation->SetCoef(a, 0, 0, b, -umin, -vmin);
      } else if (level >= QelVyrVersionLevel_RuledShellUnfold_CylinderIntoPlane && cylinder) {
        // The radius turns the cylinder's angle into a length of arc: with a scale of 1, a radius
        // of 5 and umin = 0, u = 2 goes to 10.
        const double radius = static_cast<const QelCylinder*>(cylinder)->GetRadius();
        transformation->SetCoef(a * radius, 0, 0, b, -umin, -vmin);
      } else {
        transformation->SetCoef(a, 0, 0, b, mapU.GetShift(), mapV.GetShift());
      }
    }
  } else {
    // Names with a capital letter are the result's parameters, those in small letters the
    // caller's.
    const QelSurLimits& own = _Result->GetLimits();
    const double Umin = own.GetULow(), Vmin = own.GetVLow();
    const double Umax = own.GetUHigh(), Vmax = own.GetVHigh();
    if (_RuleDirection != 2) {
      // Three pairs of corners fix an affine map, so the fourth corner needs no pair of its own.
      transformation->Set(QelMathPoint2D(umin, vmin), QelMathPoint2D(umin, vmax),
                          QelMathPoint2D(umax, vmax), QelMathPoint2D(Umin, Vmin),
                          QelMathPoint2D(Umin, Vmax), QelMathPoint2D(Umax, Vmax));
    } else {
      // With the rules along v the parameters change places: the result's U comes from v and its V
      // from u. For v from 2 to 4 and U from 0 to 10 the scale is 5 and the shift (0 * 4 - 10 * 2)
      // / 2 = -10, so v = 2 gives 0 and v = 4 gives 10. The caller's limits must have width both
      // ways, as du and dv divide.
      const double du = umax - umin, dv = vmax - vmin;
      transformation->SetCoef(0, (Umax - Umin) / dv, (Vmax - Vmin) / du, 0,
                              (Umin * vmax - Umax * vmin) / dv, (Vmin * umax - Vmax * umin) / du);
    }
  }
  _Transformation = std::move(transformation);
}

void QelDevelopRuledSurfaceCx2::ComputeResultLimits() {
  if (!_Result) {
    QelVyrnull();
    return;
  }
  ComputeLinearTransformation();
  if (!_Surface || !_Transformation || !_ResultBasic) return;
  if (_ResultBasic->IsATypeOf(QelPlaneType)) {
    // These are the limits the surface has at this moment, not the ones the caller passed in. Two
    // corners are enough because the plane's map does not mix u and v. A woven result already
    // carries its own limits.
    const QelSurLimits& current = _Surface->GetLimits();
    const QelMathPoint2D low =
        *_Transformation * QelMathPoint2D(current.GetULow(), current.GetVLow());
    const QelMathPoint2D high =
        *_Transformation * QelMathPoint2D(current.GetUHigh(), current.GetVHigh());
    _ResultLimits =
        QelSurLimits(_Result->CreateParam(low[0], low[1]), _Result->CreateParam(high[0], high[1]));
  } else {
    _ResultLimits = _Result->GetLimits();
  }
  // Set last, so that GetResultLimits goes on answering false after any of the early returns
  // above.
  _HasResultLimits = true;
}

QelDevelopRuledSurface* CreateDevelopRuledSurface(QelGeoFactory* factory,
                                                  QelSoftwareConfiguration* configuration,
                                                  QelSurface* surface, const QelSurLimits& limits,
                                                  QelPlane* plane, QelSkillValue skill) {
  // Run can throw, for instance on a plane outside the model, and the unique_ptr then deletes the
  // operator. With any skill other than the basic one the caller has to call Run. The caller owns
  // what is returned and gives it back through Remove.
  auto development =
      std::make_unique<QelDevelopRuledSurfaceCx2>(factory, configuration, surface, limits, plane);
  if (skill == QelSkillBasic) development->Run();
  return development.release();
}

// The caller's pointer is set to null, so a second call deletes nothing.
void Remove(QelDevelopRuledSurface*& operation) {
  delete operation;
  operation = nullptr;
}

}  // namespace galvorn
