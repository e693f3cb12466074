/*
 * Develops faces of revolution into the plane and back: x measures the projected meridian point, y
 * the developed angle about the axis. The global mapping keeps the projection frame, radius and
 * warps and builds a local mapping for a given face. The local one gets the meridian and angle
 * scale from its base class, whose constructor must run first because the frame is turned by the
 * angle offset found there. It samples the abscissa at both meridian ends. Evaluation is in closed
 * form; inversion searches for the parameter between those ends and extrapolates linearly beyond
 * them.
 */
#include <cmath>
#include <memory>

#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/platform/numerics/solver/roots.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/development/revolution_mappings.h"
#include "surface/development/revolution_face_mapping.h"

namespace galvorn {

namespace {

constexpr int kIterationLimit = 7;  // the Newton solver's diagnostic for its last iteration

// Raises instead of returning an estimate, so a parameter returned by SolveParameter has a
// diagnostic of 0 behind it.
[[noreturn]] void RefuseEvaluation(double x, int diagnostic) {
  QelRaiseInvalidValue(QelInputErrorClass::kOperator, "Evaluation Parameter",
                       QelDescribeValue("no parameter projects onto %.17g: the Newton search "
                                        "ended with diagnostic %d",
                                        x, diagnostic));
}

/// The face's abscissa is the position of each meridian point projected, in the face's meridian
/// plane, onto a circle of the given radius through the reference point (the arc length from it),
/// or with radius 0 onto the line through it along the axis. The inverse solves for the meridian
/// parameter by Newton's method.
class QelSurTo2DDevProjMapping : public QelSurTo2DDevMapping {
 public:
  QelSurTo2DDevProjMapping(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                           QelSurface* surface, double faceOrientation, const QelSurLimits& limits,
                           const QelMathPoint& referencePoint, const QelMathAxis& frame,
                           double radius, const QelMathLine& revolutionAxis);

 private:
  /// X(p) and dX/dp from the frame coordinates and their derivatives.
  void Abscissa(double g1, double g2, double d1, double d2, double& x, double& rate) const;
  void AbscissaAt(double p, double& x, double& rate) const;
  /// F(p) for the abscissa x: sin(phi) G1 - cos(phi) G2, or G2 - x without a radius.
  double Residual(double x, double p) const;
  // Raises when the search fails. Invert calls it just for x strictly between the two end
  // abscissas.
  double SolveParameter(double x) const;
  /// Gives the derivatives whether or not they are asked for.
  bool Evaluate(double u, double v, bool derivatives, double& x, double& y, double out[4]) override;
  // Returns true just when the mapping is unusable; an x beyond the face's ends is extrapolated
  // and still returns false. Without derivatives, out is written but incomplete (dp/dx stays 0
  // after a search and the warps are not undone), and MappingInvEval discards it.
  bool Invert(double x, double y, bool derivatives, double& u, double& v, double out[4]) override;

  // Comes from an exact comparison with 0, which works because the global mapping has already
  // turned radii below the resolution into 0.0.
  int _RadiusIsZero = 0;
  // Directions of the projection frame after its turn into the face's meridian plane. The first
  // points from the circle's centre to the turned reference point, the second runs along the axis,
  // in either sense.
  QelMathVector _FrameFirstDirection;
  QelMathVector _FrameSecondDirection;
  double _Radius = 0;
  // The straight line p = slope * x + offset through the two meridian ends, used as the first
  // guess of the search.
  double _ParamSlope = 0, _ParamOffset = 0;
  // Sorted so that low is below high. The parameters and rates further down are stored in the
  // order of the abscissas, so _ParamLow can be larger than _ParamHigh.
  double _AbscissaLow = 0, _AbscissaHigh = 0;
  double _ParamLow = 0, _ParamHigh = 0;
  double _G1AtStart = 0, _G1AtEnd = 0, _G2AtStart = 0, _G2AtEnd = 0;
  // dp/dx at the two ends, the slopes that Invert extrapolates with.
  double _ParamRateLow = 0, _ParamRateHigh = 0;
  // Filled in by the meridian and not deleted here. _G1 and _G2 are built from them and, as
  // members of the derived class, are destroyed before the base destructor removes the meridian.
  const QelMathFunctionX* _CoordinateFunctions[3] = {nullptr, nullptr, nullptr};
  std::unique_ptr<QelMathFunctionX> _G1;
  std::unique_ptr<QelMathFunctionX> _G2;
  double _G1Constant = 0, _G2Constant = 0;
  // The search interval in the meridian's own order; it takes no part in the swap that sorts the
  // abscissas.
  double _NewtonStart = 0, _NewtonEnd = 0;
};

QelSurTo2DDevProjMapping::QelSurTo2DDevProjMapping(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelSurface* surface,
    double faceOrientation, const QelSurLimits& limits, const QelMathPoint& referencePoint,
    const QelMathAxis& frame, double radius, const QelMathLine& revolutionAxis)
    : QelSurTo2DDevMapping(factory, configuration, surface, faceOrientation, limits, referencePoint,
                           revolutionAxis) {
  _Radius = radius;
  _RadiusIsZero = radius == 0;
  // _ThetaOffset is the signed angle about the axis from the reference point to the face's middle
  // meridian, so this rotation carries the frame into the plane in which _Meridian is projected.
  const QelMathTransformation turn(_ThetaOffset, _RevolAxis);
  const QelMathPoint origin = turn * frame.GetOrigin();
  _FrameFirstDirection = turn * frame.GetFirstDirection();
  _FrameSecondDirection = turn * frame.GetSecondDirection();

  _Meridian->GetEquations(_CoordinateFunctions[0], _CoordinateFunctions[1],
                          _CoordinateFunctions[2]);
  if (!_CoordinateFunctions[0] || !_CoordinateFunctions[1] || !_CoordinateFunctions[2]) {
    QelVyrRaiseNull();
  }
  // G1 and G2 are the components of M(p) - origin along the two directions, expanded into a
  // combination of the coordinate functions plus a constant. An origin of (0, 0, 5) and a second
  // direction of (0, 0, 1) give G2(p) = z(p) - 5.
  const QelMathVector o(origin);
  _G1Constant = -o.Dot(_FrameFirstDirection);
  _G2Constant = -o.Dot(_FrameSecondDirection);
  _G1.reset(CreateCombination(3, _CoordinateFunctions, _FrameFirstDirection.Data(), _G1Constant));
  _G2.reset(CreateCombination(3, _CoordinateFunctions, _FrameSecondDirection.Data(), _G2Constant));
  if (!_G1 || !_G2) QelVyrRaiseNull();

  const QelSurLimits& face = _WorkingLimits;  // the equivalent surface's, for a plane
  // The limits are surface parameters; the offset turns them into parameters of the meridian
  // curve, which _G1 and _G2 expect.
  const double p0 = (_AngleOnU ? face.GetVLow() : face.GetULow()) + _MeridianParamOffset;
  const double p1 = (_AngleOnU ? face.GetVHigh() : face.GetUHigh()) + _MeridianParamOffset;
  _G1AtStart = _G1->Eval(p0), _G2AtStart = _G2->Eval(p0);
  _G1AtEnd = _G1->Eval(p1), _G2AtEnd = _G2->Eval(p1);
  double x0, rate0, x1, rate1;
  AbscissaAt(p0, x0, rate0);
  AbscissaAt(p1, x1, rate1);

  const double resolution = Tolerances().length;
  double spread = x1 - x0;
  // Ends that share an abscissa leave no slope to invert. A plane across the axis with radius 0 is
  // such a case, since G2 is constant along its meridian. It gets an artificial spread of one
  // resolution, which keeps the divisions below finite.
  if (std::abs(spread) <= resolution || std::abs(p1 - p0) <= resolution) {
    if (GetSurface()->IsATypeOf(QelPlaneType) && std::abs(p1 - p0) > resolution) {
      SetStatus(kMappingDegeneratePlane);
      spread = resolution;
    } else {
      SetStatus(kMappingUnusable);  // no abscissa data: the evaluations refuse to answer
      return;
    }
  }
  // With p0 = 2, p1 = 6, x0 = 10 and x1 = 12 the slope is 2 and the offset is (2 * 12 - 10 * 6) /
  // 2 = -18, so x = 10 gives 2 and x = 12 gives 6.
  _ParamSlope = (p1 - p0) / spread;
  _ParamOffset = (p0 * (x0 + spread) - x0 * p1) / spread;
  // The product compares the local rate with the mean one. If it is near 0 or negative, the
  // abscissa stalls or runs backwards at that end, and the mean rate replaces it before the
  // inversion below. With slope 2, a rate of 0.5 gives 1 and is kept, while -0.1 gives -0.2 and
  // becomes 0.5.
  if (rate0 * _ParamSlope <= resolution) rate0 = 1 / _ParamSlope;
  if (rate1 * _ParamSlope <= resolution) rate1 = 1 / _ParamSlope;
  _AbscissaLow = x0, _AbscissaHigh = x0 + spread;
  _ParamLow = p0, _ParamHigh = p1;
  _ParamRateLow = 1 / rate0, _ParamRateHigh = 1 / rate1;
  _NewtonStart = p0, _NewtonEnd = p1;
  // Invert compares x with low and high, so a falling abscissa needs its ends exchanged. The three
  // pairs must move together, or a parameter would be matched with the wrong end.
  if (_ParamSlope < 0) {
    std::swap(_AbscissaLow, _AbscissaHigh);
    std::swap(_ParamLow, _ParamHigh);
    std::swap(_ParamRateLow, _ParamRateHigh);
  }
  if (GetStatus() != kMappingDegeneratePlane) SetStatus(kMappingValid);
}

// atan2 keeps the angle within pi of the first direction, so |x| is at most pi * radius. The rate
// is the chain rule through atan2. With radius 10, g1 = g2 = 10, d1 = 0 and d2 = 1, x is 10 * pi /
// 4 = 7.85 and the rate is 10 * 10 / 200 = 0.5.
void QelSurTo2DDevProjMapping::Abscissa(double g1, double g2, double d1, double d2, double& x,
                                        double& rate) const {
  if (_RadiusIsZero) {
    x = g2, rate = d2;
    return;
  }
  x = _Radius * std::atan2(g2, g1);
  rate = _Radius * (d2 * g1 - g2 * d1) / (g1 * g1 + g2 * g2);
}

void QelSurTo2DDevProjMapping::AbscissaAt(double p, double& x, double& rate) const {
  Abscissa(_G1->Eval(p), _G2->Eval(p), _G1->EvalFirstDeriv(p), _G2->EvalFirstDeriv(p), x, rate);
}

// Vanishes when (G1, G2) lies on the line through the circle's centre at angle phi, and has no
// jump at pi as a difference of atan2 values would. ProjectionResidual repeats the formula and
// must change along with it, because the solver gets its end values from here and its iterates
// from there.
double QelSurTo2DDevProjMapping::Residual(double x, double p) const {
  if (_RadiusIsZero) return _G2->Eval(p) - x;
  const double phi = x / _Radius;
  return std::sin(phi) * _G1->Eval(p) - std::cos(phi) * _G2->Eval(p);
}

/// The residual of one abscissa as a function of the meridian parameter.
class ProjectionResidual : public QelMathFunctionX {
 public:
  // Keeps references to the two functions, so an instance must not outlive their owner;
  // SolveParameter holds one as a local variable.
  ProjectionResidual(const QelMathFunctionX& g1, const QelMathFunctionX& g2, double radius,
                     double x)
      : _G1(g1), _G2(g2), _Radius(radius), _X(x) {}
  double Eval(const double& p) const override {
    if (_Radius == 0) return _G2.Eval(p) - _X;
    return std::sin(_X / _Radius) * _G1.Eval(p) - std::cos(_X / _Radius) * _G2.Eval(p);
  }
  // The abscissa is fixed during a solve, so its sine and cosine are constant factors.
  double EvalFirstDeriv(const double& p) const override {
    if (_Radius == 0) return _G2.EvalFirstDeriv(p);
    return std::sin(_X / _Radius) * _G1.EvalFirstDeriv(p) -
           std::cos(_X / _Radius) * _G2.EvalFirstDeriv(p);
  }

 private:
  const QelMathFunctionX& _G1;
  const QelMathFunctionX& _G2;
  double _Radius;
  double _X;
};

// From the level that bounds the Newton domain, a solve that hits its iteration limit is retried
// on the half of the current interval where F changes sign.
double QelSurTo2DDevProjMapping::SolveParameter(double x) const {
  const ProjectionResidual f(*_G1, *_G2, _RadiusIsZero ? 0.0 : _Radius, x);
  const QelTolerance& tolerance = QelGetDefaultTolerance();
  double a = _NewtonStart, b = _NewtonEnd;
  double ends[2] = {Residual(x, a), Residual(x, b)};
  double p = _ParamSlope * x + _ParamOffset;
  QelMathDiagnostic answer = SolveNewtonFunctionX(f, QelMathInterval(a, b), ends, 0, p, tolerance,
                                                  nullptr, Configuration());
  if (GetVyrLevel(Configuration(), "QelSurTo2DDevProjMapping") >=
      QelVyrVersionLevel_DevProjWire_ReduceNewtonDomainOnMaxIter) {
    // Example: on [0, 8] with F(0) = -3 and F(4) = 1 the root lies in the lower half, so b becomes
    // 4 and the search restarts from 2. Ten rounds shrink the interval by at most a factor of
    // 1024.
    for (int round = 0; round < 10 && answer == kIterationLimit; ++round) {
      const double m = (a + b) / 2;
      const double fa = Residual(x, a), fm = Residual(x, m), fb = Residual(x, b);
      if (fa * fm < 0) {
        b = m;
      } else if (fm * fb < 0) {
        a = m;
      } else {
        continue;
      }
      // The solver takes F at both ends along with the interval, so these values must follow a
      // change of a or b.
      ends[0] = Residual(x, a), ends[1] = Residual(x, b);
      p = (a + b) / 2;
      answer = SolveNewtonFunctionX(f, QelMathInterval(a, b), ends, 0, p, tolerance, nullptr,
                                    Configuration());
    }
  }
  // A non-zero diagnostic other than the iteration limit is not retried and ends here too.
  if (answer != 0) RefuseEvaluation(x, static_cast<int>(answer));
  return p;
}

// Reads x off the meridian and takes y as the arc that the developed angle covers on a circle of
// radius _RefRadius. Returns true, with zeros in the outputs, just when the mapping is unusable.
bool QelSurTo2DDevProjMapping::Evaluate(double u, double v, bool /*derivatives*/, double& x,
                                        double& y, double out[4]) {
  x = y = 0;
  for (int i = 0; i < 4; ++i) out[i] = 0;
  if (GetStatus() == kMappingUnusable) return true;
  // Also stores the polar position of the point in _Frame, which PairsToPlane reads at the end, so
  // no other point may be evaluated in between.
  if (HasEquivalentSurface()) PlaneToEquivalent(u, v, u, v);
  const double t = _AngleOnU ? u : v + _MeridianParamOffset;
  const double p = _AngleOnU ? v + _MeridianParamOffset : u;
  // With 0.05 radians per parameter unit, a _ThetaOffset of 0.1 and a _RefRadius of 10, a t two
  // units past the reference gives (0.1 + 0.1) * 10 = 2.
  y = ((t - _RefAngleParam) * _InvAngleScale + _ThetaOffset) * _RefRadius;
  double rate = 0;
  AbscissaAt(p, x, rate);
  const double dydt = _InvAngleScale * _RefRadius;
  double dxdu = _AngleOnU ? 0 : rate, dxdv = _AngleOnU ? rate : 0;
  double dydu = _AngleOnU ? dydt : 0, dydv = _AngleOnU ? 0 : dydt;
  // Radiantness scales the plain y and inclination is added to the result; Invert undoes them in
  // the opposite order. Until PairsToPlane runs, the derivatives of a plane refer to the
  // equivalent surface's parameters.
  if (_RadiantnessOn) ApplyRadiantness(x, y, dxdu, dxdv, dydu, dydv, true);
  if (_InclinationOn) ApplyInclination(x, y, dxdu, dxdv, dydu, dydv);
  if (HasEquivalentSurface()) PairsToPlane(dxdu, dxdv, dydu, dydv);
  out[0] = dxdu, out[1] = dxdv, out[2] = dydu, out[3] = dydv;
  return false;
}

bool QelSurTo2DDevProjMapping::Invert(double x, double y, bool derivatives, double& u, double& v,
                                      double out[4]) {
  u = v = 0;
  for (int i = 0; i < 4; ++i) out[i] = 0;
  if (GetStatus() == kMappingUnusable) return true;
  // The neutral factors for a mapping without radiantness. UndoRadiantness replaces them, and they
  // are used again once the derivatives are known.
  double f = 1, g = 0;
  if (_InclinationOn) y -= _Inclination * x;
  if (_RadiantnessOn) UndoRadiantness(x, y, f, g, true);
  const double t = (y / _RefRadius - _ThetaOffset) * _AngleScale + _RefAngleParam;
  double p = 0, dpdx = 0;
  // Beyond an end the parameter continues along that end's slope. With a low abscissa of 5,
  // parameter 1 and rate 2, x = 4 gives (4 - 5) * 2 + 1 = -1. An x equal to an end also comes here
  // and returns the stored parameter without a search.
  if (x <= _AbscissaLow) {
    p = (x - _AbscissaLow) * _ParamRateLow + _ParamLow;
    dpdx = _ParamRateLow;
  } else if (x >= _AbscissaHigh) {
    p = (x - _AbscissaHigh) * _ParamRateHigh + _ParamHigh;
    dpdx = _ParamRateHigh;
  } else {
    p = SolveParameter(x);
    if (derivatives) {
      double abscissa = 0, rate = 0;
      AbscissaAt(p, abscissa, rate);
      // The inverse function's slope is the reciprocal of the rate; where the abscissa is
      // stationary 0 is returned instead.
      dpdx = rate != 0 ? 1 / rate : 0;
    }
  }
  const double q = p - _MeridianParamOffset;
  const double dtdy = _AngleScale / _RefRadius;
  u = _AngleOnU ? t : q;
  v = _AngleOnU ? q : t;
  double dudx = _AngleOnU ? 0 : dpdx, dudy = _AngleOnU ? dtdy : 0;
  double dvdx = _AngleOnU ? dpdx : 0, dvdy = _AngleOnU ? 0 : dtdy;
  // The first two arguments are passed by value, so u and v can be input and output at once. The
  // four derivatives go in for the equivalent surface's parameters and come out for the plane's.
  if (HasEquivalentSurface()) EquivalentToPlane(u, v, u, v, dudx, dudy, dvdx, dvdy);
  UnwrapAngle(u, v);
  // So far the derivatives are taken with respect to the unwarped y; this step relates them to the
  // x and y of the caller.
  if (derivatives) UndoWarpOnDerivatives(f, g, dudx, dudy, dvdx, dvdy);
  out[0] = dudx, out[1] = dudy, out[2] = dvdx, out[3] = dvdy;
  return false;
}

}  // namespace

QelSurTo2DGlobalDevProjMapping::QelSurTo2DGlobalDevProjMapping(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const QelMathAxis& supportAxis,
    const QelMathLine& revolutionAxis, double radius)
    : QelSurTo2DGlobalMapping(factory, configuration),
      _RevolAxis(revolutionAxis),
      _Configuration(configuration),
      _AxisOnSupport(supportAxis) {
  QelRequireFinite(radius, "radius", QelInputErrorClass::kOperator);
  RequireFiniteFrames(supportAxis, revolutionAxis);
  QelSoftwareConfigurationAddRef(_Configuration);
  if (QelCX_NVyr::GetDebug("Develop")) {
    QelVyrOutput& trace = QelVyrOutput::GetOut();
    trace << "QelSurTo2DGlobalDevProjMapping : AxisOnSupport = "
          << "\n";
    supportAxis.Dump(trace);
    trace << "QelSurTo2DGlobalDevProjMapping : RevolAxis = "
          << "\n";
    revolutionAxis.Dump(trace);
    trace << "QelSurTo2DGlobalDevProjMapping : Radius = " << radius << "\n";
  }
  const double resolution = DevelopmentTolerances::Of(factory).length;
  if (radius < -resolution) {
    // The destructor does not run for an object whose constructor throws, so the reference taken
    // above is given back by hand.
    QelSoftwareConfigurationRelease(_Configuration);
    _Configuration = nullptr;
    throw QelFrFOpeInputError(QelFrFOpeInputError::FailingCreation,
                              "Due to Negative Radius QelSurTo2DGlobalDevProjMapping");
  }
  // With a resolution of 0.001, both -0.0005 and 0.0005 become 0, while -0.002 has been refused
  // above.
  _Radius = radius < resolution ? 0.0 : radius;
  _ReferencePoint = supportAxis.GetOrigin();
  const QelMathVector n = supportAxis.GetThirdDirection();
  const QelMathVector d = revolutionAxis.GetDirection();
  // The origin lies one radius behind the reference point along n, so that point has G1 = radius
  // and G2 = 0, hence abscissa 0.
  _ProjectionFrame = QelMathAxis(_ReferencePoint - n * _Radius, n, d, n.Cross(d));
  _Inversion = 1.0;
}

QelSurTo2DGlobalDevProjMapping::~QelSurTo2DGlobalDevProjMapping() {
  QelSoftwareConfigurationRelease(_Configuration);
  _Configuration = nullptr;
}

void QelSurTo2DGlobalDevProjMapping::SetInclination(double angle) {
  QelRequireFinite(angle, "angle", QelInputErrorClass::kOperator);
  // Stored as a slope, with the angle in radians: pi / 4 gives 1, which shifts a point at x = 3 by
  // 3 in y.
  _Inclination = std::tan(angle);
}

// Gives null below that level even while _Configuration is held. CreateLocalMapping passes the
// member itself, so the local mappings get the configuration at lower levels too.
QelSoftwareConfiguration* QelSurTo2DGlobalDevProjMapping::GetSoftwareConfiguration() const {
  if (_Configuration && GetVyrLevel(_Configuration, "QelSurTo2DDevProjMapping") >=
                            QelVyrVersionLevel_DevProjWire_ReduceNewtonDomainOnMaxIter) {
    return QelSurTo2DGlobalMapping::GetSoftwareConfiguration();
  }
  return nullptr;
}

QelSurTo2DMapping* QelSurTo2DGlobalDevProjMapping::CreateLocalMapping(
    QelSurface* surface, const double& orientation, const QelSurLimits& limits) const {
  QelMathAxis frame = _ProjectionFrame;
  // Reversing the second and third directions together keeps the frame's handedness and changes
  // the sign of the abscissa. The constructor sets _Inversion to 1, so by default, with radius 0,
  // a meridian point 3 along the axis direction from the reference gets x = -3.
  if (_Inversion != 0) {
    frame = QelMathAxis(frame.GetOrigin(), frame.GetFirstDirection(), -frame.GetSecondDirection(),
                        -frame.GetThirdDirection());
  }
  auto local = std::make_unique<QelSurTo2DDevProjMapping>(GetFactory(), _Configuration, surface,
                                                          orientation, limits, _ReferencePoint,
                                                          frame, _Radius, _RevolAxis);
  // 1 and 0 are the neutral values: a radiantness of 1 makes the scale factor (a - x) / (a - x),
  // and an inclination of 0 adds nothing.
  if (_Radiantness != 1.0) local->SetRadiantness(_Radiantness, true);
  if (_Inclination != 0.0) local->SetInclination(_Inclination, true);
  // The caller becomes the owner. Until this point the unique_ptr frees the mapping if a setter
  // throws.
  return local.release();
}

void QelSurTo2DGlobalDevProjMapping::Dump(QelVyrOutput& output) {
  output << "=== Dump of QelSurTo2DGlobalDevProjMapping ==="
         << "\n";
  // Asks the getter and not the member, so a configuration below the level is dumped as NULL.
  if (!GetSoftwareConfiguration()) {
    output << " Config==NULL"
           << "\n";
  } else {
    output << " Config ; level ="
           << GetVyrLevel(GetSoftwareConfiguration(), "QelSurTo2DGlobalDevProjMapping::Dump")
           << "\n";
  }
  output << "_AxisOnSupport :"
         << "\n";
  _AxisOnSupport.Dump(output);
  output << "_Inversion"
         << " :: " << _Inversion << "\n"
         << "_Radiantness"
         << " :: " << _Radiantness << "\n"
         << "_Inclination"
         << " :: " << _Inclination << "\n"
         << "=============================================="
         << "\n";
}

}  // namespace galvorn
