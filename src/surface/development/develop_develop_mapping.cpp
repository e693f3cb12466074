/*
 * Develops faces of revolution onto a plane: one global mapping holds a guide chain and its
 * reference abscissa, and creates a local mapping for each face it is given. The local constructor
 * turns the face's meridian into a length-normalised chain and works out the shift that places the
 * face along the guide. After that, Evaluate takes surface parameters to the plane and Invert
 * takes them back, sharing the same offset, sign and length so that the two stay inverse to each
 * other. Radiantness, inclination and the choice of radius are set after construction, so they
 * must be in place before points are mapped.
 */
#include <cmath>
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/curve/composite/mapping_base.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/development/revolution_mappings.h"
#include "surface/development/revolution_face_mapping.h"

namespace galvorn {

namespace {

constexpr short kPrecise2 = QelVyrVersionLevel_DevDev_PreciseAndConvergence2;

// Shared refusal for a meridian of negligible length and for a point practically on the axis; both
// would otherwise lead to a division by nearly zero.
[[noreturn]] void RefuseLocal() {
  throw QelFrFOpeInputError(QelFrFOpeInputError::FailingCreation,
                            "Due to LocalMapping QelSurTo2DDevDevMapping");
}

/// The face's abscissa x is the arc length along its meridian, from the face's reference point,
/// shifted by that point's abscissa along the global guide chain; the ordinate y is the angle from
/// the global reference point's meridian plane times the reference radius (or the local radius).
class QelSurTo2DDevDevMapping : public QelSurTo2DDevMapping {
 public:
  /// The global mapping passes both orientations multiplied by its inversion.
  QelSurTo2DDevDevMapping(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                          QelSurface* surface, const double& faceOrientation,
                          const QelSurLimits& limits, QelFrFCompositeCurveMapping* guideMapping,
                          const double& curveOrientation, const double& shellOrientation,
                          const QelMathPoint& referencePoint, const double& referenceAbscissa,
                          const QelFrFCCvParam& referenceParam, const QelMathLine& revolutionAxis,
                          int mode);
  ~QelSurTo2DDevDevMapping() override;

  // Evaluate and Invert both read this flag, so changing it between a forward and a backward call
  // breaks the round trip.
  void SetInvertDevDevOption(unsigned char invert) { _InvertDev = invert != 0; }

  bool CheckInvImage(const QelMathInterval2D& box) override;

 private:
  /// Removes the meridian's chain and its mapping.
  void ReleaseMeridian();
  // Reads _Guide, _ThetaOffset and _MeridianCcv, so the constructor can call it only once those
  // are set.
  double FaceAbscissa(const QelFrFCompositeCurveMapping& guideMapping, int mode, short level);
  /// The distance of the meridian's point at p from the axis, with its derivative by p.
  void LocalRadius(double p, double& radius, double& derivative) const;
  // Returns true when the meridian mapping failed, not on success; x, y and out are filled in
  // either case.
  bool Evaluate(double u, double v, bool derivatives, double& x, double& y, double out[4]) override;
  // Returns true when the point falls outside the face by more than the margin; u and v still
  // receive a result.
  bool Invert(double x, double y, bool derivatives, double& u, double& v, double out[4]) override;

  // Owned by this object, as is the mapping built on it; ReleaseMeridian gives both up.
  QelFrFCompositeCurve* _MeridianCcv = nullptr;
  QelFrFCompositeCurveMapping* _MeridianMapping = nullptr;
  // The x given to sigma = 0, before radiantness and inclination; it carries the whole placement
  // of the face along the guide.
  double _AbscissaOffset = 0;
  double _LengthFactor = 1;
  double _InvLengthFactor = 1;
  double _OutsideMargin = 1e-5;
  // The face's range in the meridian's normalised parameter. It stays 0 to 1 unless the precise
  // mapping is used.
  double _FaceStart = 0;
  double _FaceEnd = 1;
  bool _InvertDev = false;
  bool _PreciseMapping = false;
  // The global pieces the abscissa needs, kept for the steps of construction.
  const QelFrFCompositeCurve* _Guide = nullptr;
  QelMathPoint _ReferencePoint;
  QelFrFCCvParam _ReferenceParam;
};

QelSurTo2DDevDevMapping::QelSurTo2DDevDevMapping(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelSurface* surface,
    const double& faceOrientation, const QelSurLimits& limits,
    QelFrFCompositeCurveMapping* guideMapping, const double& curveOrientation,
    const double& shellOrientation, const QelMathPoint& referencePoint,
    const double& referenceAbscissa, const QelFrFCCvParam& referenceParam,
    const QelMathLine& revolutionAxis, int mode)
    : QelSurTo2DDevMapping(factory, configuration, surface, faceOrientation, limits, referencePoint,
                           revolutionAxis),
      _ReferencePoint(referencePoint),
      _ReferenceParam(referenceParam) {
  if (!_Meridian || !guideMapping) QelVyrRaiseNull();
  // A constructor that raises runs no destructor: until it returns, this removes the meridian's
  // chain and mapping.
  QelScopeExit release([this] { ReleaseMeridian(); });
  // A first value, in normalised parameter; newer levels replace it below, once the meridian's
  // length is known.
  _OutsideMargin = QelHardTol(1e-5);
  const short level =
      GetVyrLevel(Configuration(), "QelSurTo2DDevDevMapping::QelSurTo2DDevDevMapping");

  const QelSurLimits& face = _WorkingLimits;  // the equivalent surface's, for a plane
  const double pmin = _AngleOnU ? face.GetVLow() : face.GetULow();
  const double pmax = _AngleOnU ? face.GetVHigh() : face.GetUHigh();
  // The meridian curve may be parametrised with a shift from the surface; every surface value
  // along the profile needs this offset before it is used on the curve.
  const double c0 = pmin + _MeridianParamOffset, c1 = pmax + _MeridianParamOffset;
  // At precise levels the chain runs slightly past a genuine surface of revolution's face, so
  // points near its border still fall on the curve.
  const double margin =
      !HasEquivalentSurface() && level >= kPrecise2 ? 50 * factory->GetResolution(0) : 0.0;
  // The widened range is cut back to the curve's own limits. With limits 0 to 10, a face from 2 to
  // 9.99 and a margin of 0.05, the chain covers 1.95 to 10.
  const QelCrvLimits own = _Meridian->GetLimits();
  const QelCrvLimits limited(
      _Meridian->CreateParam(std::max(own.GetLow().GetParam(), c0 - margin)),
      _Meridian->CreateParam(std::min(own.GetHigh().GetParam(), c1 + margin)));
  _MeridianCcv = CreateCompositeCurve(_Meridian, limited);
  _MeridianCcv->SetSoftwareConfiguration(Configuration());

  // Older levels keep the less precise mapping so that their results do not change. An equivalent
  // surface moves to the precise one a level later than the others, hence the second test.
  if (level < kPrecise2 ||
      (HasEquivalentSurface() && level < QelVyrVersionLevel_DevDev_PreciseAndConvergence3)) {
    _MeridianMapping = CreateDeprecatedUnpreciseCompositeCurveMapping(_MeridianCcv);
    if (level < kPrecise2 && mode == 1) {
      if (auto* unprecise = dynamic_cast<QelFrFCompositeCurveMappingCx2*>(_MeridianMapping)) {
        unprecise->SetNbPointsPerCurve(20);
      }
    }
  } else {
    _MeridianMapping = CreatePreciseCompositeCurveMapping(_MeridianCcv);
    if (_MeridianMapping) {
      _PreciseMapping = true;
      _MeridianMapping->SetMapOnCurveLimits(1, 0);
      // The margin can put the face's ends inside the chain's ends, so their normalised parameters
      // are asked for rather than taken as 0 and 1.
      _FaceStart = _MeridianMapping->GetGlobalParam(0, c0);
      _FaceEnd = _MeridianMapping->GetGlobalParam(0, c1);
    }
  }
  if (!_MeridianMapping) QelVyrRaiseNull();

  // Must precede FaceAbscissa, which reads the guide through this field.
  _Guide = guideMapping->GetCompositeCurve();
  const double faceAbscissa = FaceAbscissa(*guideMapping, mode, level);

  // Reversing any one of these orientations reverses the direction of x. The curve orientation is
  // left out here and acts on the offset only.
  _AbscissaSign = _AngleSense * faceOrientation * shellOrientation * (_AngleOnU ? -1 : 1);
  _LengthFactor = _MeridianMapping->GetLength();
  if (_LengthFactor < Tolerances().length) RefuseLocal();
  _InvLengthFactor = 1 / _LengthFactor;
  // Turns a tolerance in length into one in normalised parameter. Leaving QelHardTol's own effect
  // aside, a length of 10 gives 1e-4, and from a length of 100 upwards the 1e-5 floor holds.
  if (level >= QelVyrVersionLevel_DevDev_PreciseAndConvergence1) {
    _OutsideMargin = std::max(QelHardTol(1e-5), QelHardTol(1e-3) / _LengthFactor);
  }
  const double profileRef =
      (_AngleOnU ? _RefSurParam.GetV() : _RefSurParam.GetU()) + _MeridianParamOffset;
  const double sigmaRef = _MeridianMapping->GetGlobalParam(0, profileRef);
  // Chosen so that the face's reference point lands at its signed distance from the global
  // reference. With abscissas 30 and 10, curve orientation 1, sigmaRef 0.25, length 40 and sign 1,
  // the offset is 20 - 10 = 10, and Evaluate gives 40 * 0.25 + 10 = 20 there.
  _AbscissaOffset = (faceAbscissa - referenceAbscissa) * curveOrientation -
                    sigmaRef * _LengthFactor * _AbscissaSign;
  SetStatus(kMappingValid);
  // Construction has succeeded, so the chain and mapping now stay until the destructor.
  release.Dismiss();
}

QelSurTo2DDevDevMapping::~QelSurTo2DDevDevMapping() { ReleaseMeridian(); }

void QelSurTo2DDevDevMapping::ReleaseMeridian() {
  // The mapping goes first because it was built on the chain. The pointers are not reset, so this
  // may run only once per object.
  if (_MeridianMapping) Remove(_MeridianMapping);
  if (_MeridianCcv) Remove(_MeridianCcv);
}

// Where the face's reference point, turned into the global reference meridian plane, falls along
// the guide chain.
double QelSurTo2DDevDevMapping::FaceAbscissa(const QelFrFCompositeCurveMapping& guideMapping,
                                             int mode, short level) {
  QelFrFCompositeCurve* guide = const_cast<QelFrFCompositeCurve*>(_Guide);
  // Undoes the face's angular offset about the axis, so that the distance to the guide measures
  // position along the profile and not the rotation between the two meridian planes.
  const QelMathTransformation turn(-_ThetaOffset, _RevolAxis);
  const QelMathPoint q = turn * _RefSurfacePoint;
  int index = 0;
  QelCrvParam param;
  ComputeDistanceMinPtCcv(GetFactory(), guide, q, index, param);
  QelFrFCCvParam nearest(index, param);

  int faceCurve = -1;
  // Looks for the guide curve that lies on this very surface, compared by pointer. If one is
  // found, the nearest point is taken on the face's own meridian instead.
  if (HasEquivalentSurface() && level < QelVyrVersionLevel_DevDev_PreciseAndConvergence3) {
    for (int k = 0; k < guide->GetNumberOfCurves(); ++k) {
      const auto* pcurve = QelCast<QelPCurve>(guide->GetCurve(k));
      if (pcurve && pcurve->GetSupport() == GetSurface()) {
        faceCurve = k;
        break;
      }
    }
    if (faceCurve >= 0) {
      ComputeDistanceMinPtCcv(GetFactory(), _MeridianCcv, q, index, param);
      nearest = QelFrFCCvParam(index, param);
    }
  }
  const QelFrFCCvParam start(0, guide->GetCurveExtremityParam(0, 0));
  // Adds the guide's length before the face's curve to the straight distance from there to the
  // nearest point. If the curves before it measure 10 and 5 and the point is 3 away, the result is
  // 18. For the first curve the length is 0 and the guide's start serves as junction. Here nearest
  // is a position on the meridian chain, hence the evaluation on _MeridianCcv.
  if (mode == 1 && faceCurve >= 0) {
    QelMathPoint junction = guide->EvalPoint(start);
    double length = 0;
    if (faceCurve > 0) {
      const QelFrFCCvParam end(faceCurve - 1, guide->GetCurveExtremityParam(faceCurve - 1, 1));
      length = guide->GetLength(start, end);
      junction = guide->EvalPoint(end);
    }
    return length + junction.DistanceTo(_MeridianCcv->EvalPoint(nearest));
  }
  // The choice between direct length and normalised parameter times length matches
  // ComputeReferenceAbscissa. The constructor subtracts the two abscissas, so both must be
  // measured the same way.
  if (mode == 1 && level < kPrecise2) return guide->GetLength(start, nearest);
  return guideMapping.GetGlobalParam(nearest) * guideMapping.GetLength();
}

void QelSurTo2DDevDevMapping::LocalRadius(double p, double& radius, double& derivative) const {
  // Index 0 is enough because the meridian chain is built from a single curve.
  const QelFrFCCvParam position(0, _Meridian->CreateParam(p));
  const QelMathPoint point = _MeridianCcv->EvalPoint(position);
  const QelMathVector tangent = _MeridianCcv->EvalFirstDerivative(position);
  const QelMathVector d = _RevolAxis.GetDirection();
  // The norm of this cross product is the distance to the axis, provided the direction d has unit
  // length.
  const QelMathVector across = (_RevolAxis.GetOrigin() - point).Cross(d);
  radius = across.Norm();
  if (radius < Tolerances().length) RefuseLocal();
  // Differentiates the norm; the minus sign comes from the point being subtracted. For the z axis,
  // a point at (2, 0, 0) and tangent (1, 0, 0), across is (0, 2, 0) and tangent x d is (0, -1, 0),
  // so the rate is 2 / 2 = 1.
  derivative = -across.Dot(tangent.Cross(d)) / radius;
}

bool QelSurTo2DDevDevMapping::Evaluate(double u, double v, bool derivatives, double& x, double& y,
                                       double out[4]) {
  x = y = 0;
  for (int i = 0; i < 4; ++i) out[i] = 0;
  if (HasEquivalentSurface()) PlaneToEquivalent(u, v, u, v);
  const double t = _AngleOnU ? u : v;
  const double p = (_AngleOnU ? v : u) + _MeridianParamOffset;
  // The constant reference radius has no rate, so y then depends on the angle alone; a local
  // radius also makes y vary along the profile.
  double radius = _RefRadius, radiusRate = 0;
  if (_InvertDev) LocalRadius(p, radius, radiusRate);

  bool failed = false;
  double sigma = 0, sigmaRate = 0;
  try {
    const int curve = 0;
    _MeridianMapping->GetGlobalParams(&curve, &p, 1, 3, &sigma, &sigmaRate);
  } catch (const QelError&) {
    // A failure is reported through the return value, not raised; with sigma at 0, x falls back to
    // the offset while y keeps its computed value.
    failed = true;
    sigma = sigmaRate = 0;
  }
  // With an inverse scale of 1, reference angle 0, offset 0.5 and t = 1, theta is 1.5, and a
  // radius of 10 gives y = 15. Invert returns 15 / 10 - 0.5 = 1.
  const double theta = (t - _RefAngleParam) * _InvAngleScale + _ThetaOffset;
  y = theta * radius;
  x = _AbscissaSign * _LengthFactor * sigma + _AbscissaOffset;
  // Along the angle then along the profile, swapped below when the angle runs along v.
  double dxdt = 0, dxdp = sigmaRate * _AbscissaSign * _LengthFactor;
  double dydt = radius * _InvAngleScale, dydp = theta * radiusRate;
  double dxdu = _AngleOnU ? dxdt : dxdp, dxdv = _AngleOnU ? dxdp : dxdt;
  double dydu = _AngleOnU ? dydt : dydp, dydv = _AngleOnU ? dydp : dydt;
  // The order matters: inclination is applied to the result of radiantness, and Invert takes them
  // off in reverse.
  if (_RadiantnessOn) ApplyRadiantness(x, y, dxdu, dxdv, dydu, dydv, false);
  if (_InclinationOn) ApplyInclination(x, y, dxdu, dxdv, dydu, dydv);
  // Without this step the values refer to the equivalent surface's parameters, so out is
  // meaningful for a plane only when derivatives were requested.
  if (derivatives && HasEquivalentSurface()) PairsToPlane(dxdu, dxdv, dydu, dydv);
  out[0] = dxdu, out[1] = dxdv, out[2] = dydu, out[3] = dydv;
  return failed;
}

bool QelSurTo2DDevDevMapping::Invert(double x, double y, bool derivatives, double& u, double& v,
                                     double out[4]) {
  double f = 1, g = 0;
  if (_InclinationOn) y -= _Inclination * x;
  if (_RadiantnessOn) UndoRadiantness(x, y, f, g, false);
  // Multiplying by the sign in place of dividing works because a sign of 1 or -1 is its own
  // reciprocal.
  const double sigma = (x - _AbscissaOffset) * _AbscissaSign * _InvLengthFactor;
  bool outside = sigma < _FaceStart - _OutsideMargin || sigma > _FaceEnd + _OutsideMargin;
  // Below this level a face with an equivalent surface is never reported as outside, so it also
  // skips the extrapolation and always has its angle unwrapped.
  if (HasEquivalentSurface() && GetVyrLevel(Configuration(), " SurTo2DDevDevMaping") <
                                    QelVyrVersionLevel_DevDev_PreciseAndConvergence4) {
    outside = false;
  }
  int curve = 0;
  double p = 0, rate = 0;
  if (!outside || !_PreciseMapping) {
    _MeridianMapping->GetCurveParam(sigma, curve, p);
    _MeridianMapping->EvalCurveParamFirstDeriv(sigma, curve, rate);
  } else {
    // Past the nearer end the profile parameter continues in a straight line with the end's slope,
    // as the curve itself is not to be followed there. For a range of 0 to 1 and sigma = 1.2, p is
    // the value at 1 plus 0.2 times the rate.
    const double end = 2 * sigma >= _FaceStart + _FaceEnd ? _FaceEnd : _FaceStart;
    double atEnd = 0;
    _MeridianMapping->GetCurveParam(end, curve, atEnd);
    _MeridianMapping->EvalCurveParamFirstDeriv(end, curve, rate);
    p = atEnd + (sigma - end) * rate;
  }
  const double dpdx = rate * _AbscissaSign * _InvLengthFactor;
  double inverseRadius = _InvRefRadius, inverseRadiusRate = 0;
  if (_InvertDev) {
    double radius = 0, radiusRate = 0;
    LocalRadius(p, radius, radiusRate);
    inverseRadius = 1 / radius;
    // Chain rule for 1 / radius with respect to x: the radius changes with p, and p changes with
    // x. It is what makes the angle depend on x when the local radius is in use.
    inverseRadiusRate = -radiusRate * dpdx / (radius * radius);
  }
  const double t = (y * inverseRadius - _ThetaOffset) * _AngleScale + _RefAngleParam;
  const double q = p - _MeridianParamOffset;
  double dtdx = y * _AngleScale * inverseRadiusRate, dtdy = _AngleScale * inverseRadius;
  double dqdx = dpdx, dqdy = 0;
  u = _AngleOnU ? t : q;
  v = _AngleOnU ? q : t;
  double dudx = _AngleOnU ? dtdx : dqdx, dudy = _AngleOnU ? dtdy : dqdy;
  double dvdx = _AngleOnU ? dqdx : dtdx, dvdy = _AngleOnU ? dqdy : dtdy;
  if (HasEquivalentSurface()) {
    EquivalentToPlane(u, v, u, v, dudx, dudy, dvdx, dvdy);
  }
  // Outside the face the angle is left as computed.
  if (!outside) UnwrapAngle(u, v);
  if (derivatives) UndoWarpOnDerivatives(f, g, dudx, dudy, dvdx, dvdy);
  out[0] = dudx, out[1] = dudy, out[2] = dvdx, out[3] = dvdy;
  return outside;
}

// Refuses a box of the plane that holds the radiant pole x = A.
bool QelSurTo2DDevDevMapping::CheckInvImage(const QelMathInterval2D& box) {
  if (!_RadiantnessOn || box.IsEmpty()) return true;
  double xmin, xmax, ymin, ymax;
  box.GetExtremities(xmin, xmax, ymin, ymax);
  // The added 1 keeps a margin even for a box of no width.
  const double margin = (xmax - xmin + 1) * Tolerances().relative;
  return !(_AngleScale >= xmin - margin && _AngleScale <= xmax + margin);
}

}  // namespace

QelSurTo2DGlobalDevDevMapping::QelSurTo2DGlobalDevDevMapping(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelFrFCompositeCurve* guide,
    const QelMathAxis& supportAxis, double orientation, const QelMathLine& revolutionAxis)
    : QelSurTo2DGlobalMapping(factory, configuration),
      _RevolAxis(revolutionAxis),
      _AxisOnSupport(supportAxis) {
  // Checked first, before the guide is stored or any mapping is created.
  QelRequireFinite(orientation, "orientation", QelInputErrorClass::kOperator);
  RequireFiniteFrames(supportAxis, revolutionAxis);
  if (QelCX_NVyr::GetDebug("Develop")) {
    QelVyrOutput& trace = QelVyrOutput::GetOut();
    trace << "QelSurTo2DGlobalDevDevMapping : RevolAxis = "
          << "\n";
    revolutionAxis.Dump(trace);
    trace << "QelSurTo2DGlobalDevDevMapping : AxisOnsupport = "
          << "\n";
    supportAxis.Dump(trace);
    trace << "QelSurTo2DGlobalDevDevMapping : MappingOri = " << orientation << "\n";
  }
  _ReferencePoint = supportAxis.GetOrigin();
  // The mapping takes over the guide: the destructor removes it together with its curves.
  _GlobalIsoOnV = guide;
  const short level = GetVyrLevel(configuration, "QelSurTo2DDevMapping::QelSurTo2DDevMapping");
  _CcvMapping = level < kPrecise2 ? CreateDeprecatedUnpreciseCompositeCurveMapping(guide)
                                  : CreatePreciseCompositeCurveMapping(guide);
  if (!_CcvMapping) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::FailingCreation,
                              "Due to GlobalMapping QelSurTo2GlobalDDevDevMapping");
  }
  if (level >= kPrecise2) _CcvMapping->SetMapOnCurveLimits(1, 0);
  int index = 0;
  QelCrvParam param;
  ComputeDistanceMinPtCcv(factory, guide, _ReferencePoint, index, param);
  _ReferenceParam = QelFrFCCvParam(index, param);
  // Comes after the chain mapping and the reference parameter are set, since a change of mode
  // recomputes the abscissa from both.
  SetPerformanceMode(1);
  // Compares the guide's direction at the reference point with the support's first axis. Only an
  // opposed tangent gives -1; a perpendicular one counts as 1.
  _CurveOrientation =
      guide && guide->EvalFirstDerivative(_ReferenceParam).Dot(supportAxis.GetFirstDirection()) < 0
          ? -1.0
          : 1.0;
  _ShellMappingOrientation = orientation;
  _Inversion = 1.0;
}

QelSurTo2DGlobalDevDevMapping::~QelSurTo2DGlobalDevDevMapping() {
  // The mapping is removed before the guide chain it was built on.
  if (_CcvMapping) Remove(_CcvMapping);
  if (_GlobalIsoOnV) {
    // Makes the release of the chain take its curves along, which is not requested for the local
    // meridian chain.
    _GlobalIsoOnV->SetRemoveCurvesOnRelease(1);
    Remove(_GlobalIsoOnV);
  }
  _CcvMapping = nullptr;
  _GlobalIsoOnV = nullptr;
}

// A refused mode leaves the former one: the value is checked before it is kept.
void QelSurTo2DGlobalDevDevMapping::SetPerformanceMode(int mode) {
  if (!_CcvMapping) QelVyrnull();
  if (mode != 0 && mode != 1) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::FailingCreation,
                              "QelSurTo2DGlobalDevDevMapping");
  }
  if (mode == _Mode) return;
  _Mode = mode;
  // Local mappings created earlier are not updated; they used the abscissa and mode in force at
  // their construction.
  ComputeReferenceAbscissa();
}

// Gives the guide's length up to the reference point, either through the normalised mapping or
// measured directly from the guide's start. It must follow any change to the mode, the guide or
// the reference parameter.
void QelSurTo2DGlobalDevDevMapping::ComputeReferenceAbscissa() {
  const short level =
      GetVyrLevel(GetSoftwareConfiguration(), "QelSurTo2DDevMapping::QelSurTo2DDevMapping");
  if (!_CcvMapping || !_GlobalIsoOnV) return;
  if (_Mode == 0 || level >= kPrecise2) {
    _ReferenceAbscissa = _CcvMapping->GetGlobalParam(_ReferenceParam) * _CcvMapping->GetLength();
  } else {
    const QelFrFCCvParam start(0, _GlobalIsoOnV->GetCurveExtremityParam(0, 0));
    _ReferenceAbscissa = _GlobalIsoOnV->GetLength(start, _ReferenceParam);
  }
}

// The caller receives ownership of the result. Until the final release the smart pointer holds it,
// so an option setter that raises leaves nothing behind.
QelSurTo2DMapping* QelSurTo2DGlobalDevDevMapping::CreateLocalMapping(
    QelSurface* surface, const double& orientation, const QelSurLimits& limits) const {
  const DevelopmentTolerances tolerances = DevelopmentTolerances::Of(GetFactory());
  // Inversion enters both orientations, so it reverses the placement along the guide as well as
  // the direction within the face. An inversion of -1 with a curve orientation of -1 passes on 1.
  const double curveOrientation = _Inversion * _CurveOrientation;
  const double shellOrientation = _Inversion * _ShellMappingOrientation;
  auto local = std::make_unique<QelSurTo2DDevDevMapping>(
      GetFactory(), GetSoftwareConfiguration(), surface, orientation, limits, _CcvMapping,
      curveOrientation, shellOrientation, _ReferencePoint, _ReferenceAbscissa, _ReferenceParam,
      _RevolAxis, _Mode);
  // Values within tolerance of the neutral 1, and of 0 for inclination below, are skipped, which
  // leaves the local mapping on its plain path.
  if (std::abs(_Radiantness - 1) > tolerances.relative) {
    local->SetRadiantness(_Radiantness, _Radiantness != 1);
  }
  if (std::abs(_Inclination) > tolerances.angular) {
    local->SetInclination(_Inclination, _Inclination != 0);
  }
  if (_InvertDev) local->SetInvertDevDevOption(1);
  return local.release();
}

void QelSurTo2DGlobalDevDevMapping::Dump(QelVyrOutput& output) {
  const char* rule = "============================================";
  output << rule << "\n"
         << "=== Dump of QelSurTo2DGlobalDevDevMapping ==="
         << "\n"
         << " Config "
         << "_AxisOnSupport :"
         << "\n";
  _AxisOnSupport.Dump(output);
  output << "_ShellMappingOrientation"
         << " :: " << _ShellMappingOrientation << "\n";
  if (_GlobalIsoOnV) _GlobalIsoOnV->Dump(" Dump de _GlobalIsoOnV ", &output);
  output << "_RevolAxis     :"
         << "\n";
  _RevolAxis.Dump(output);
  // The flag is cast to int so that it prints as a number even if its type is a character type.
  output << "_Radiantness"
         << " :: " << _Radiantness << "\n"
         << "_Inclination"
         << " :: " << _Inclination << "\n"
         << "_Inversion"
         << " :: " << _Inversion << "\n"
         << "_Mode"
         << " :: " << _Mode << "\n"
         << "_InvertDev"
         << " :: " << static_cast<int>(_InvertDev) << "\n"
         << rule << "\n\n";
}

}  // namespace galvorn
