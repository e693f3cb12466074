/*
 * Measures how well two curves, and the surfaces that carry them, fit together, by sampling curve
 * one and pairing each sample with a place on curve two. Run makes one pass, or two with the
 * curves exchanged, and OneRun walks the samples through MeasureSample, which raises the running
 * maxima in _Results. The mode decides how far a sample is measured: distance, then angles between
 * normals and tangents, then curvatures. Curves and mode have to be set before Run, and GetResults
 * reads the maxima afterwards. A small second class uses the same check for the greatest distance
 * between two curves.
 */
#include "galvorn/curve/query/geometric_continuity.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "galvorn/core/numerics/curvature.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {
namespace {

/// The unoriented angle between two vectors in degrees, folded into 0..90.
double FoldedAngle(const QelMathVector& a, const QelMathVector& b) {
  // The sense of the vectors does not count: 170 degrees becomes 10, and opposite vectors give 0.
  const double degrees = a.GetAngleTo(b) * QelRadianToDegree;
  return degrees > 90 ? 180 - degrees : degrees;
}

/// The projection of a vector on the tangent plane spanned by su and sv:
/// (a, b) solves [su.su su.sv; su.sv sv.sv] (a, b) = (t.su, t.sv).
QelMathVector OnTangentPlane(const QelMathVector& t, const QelMathVector& su,
                             const QelMathVector& sv) {
  // For su = (2, 0, 0), sv = (0, 1, 0) and t = (4, 3, 5): uu = 4, uv = 0, vv = 1, tu = 8, tv = 3,
  // the determinant is 4, a = 2 and b = 3, which gives (4, 3, 0), the vector without its part
  // along the normal.
  const double uu = su.Dot(su), uv = su.Dot(sv), vv = sv.Dot(sv);
  const double tu = t.Dot(su), tv = t.Dot(sv);
  const double determinant = uu * vv - uv * uv;
  // The determinant is 0 when su and sv are parallel or one of them is null, and the divisions
  // below would fail.
  if (determinant == 0) return t;  // no tangent plane: keep the tangent itself
  const double a = (tu * vv - tv * uv) / determinant;
  const double b = (uu * tv - uv * tu) / determinant;
  return su * a + sv * b;
}

// Null for a curve of another kind and also for a null curve, so callers can test both with one
// check.
const QelPCurve* AsPCurve(const QelCurve* curve) { return dynamic_cast<const QelPCurve*>(curve); }

/// The unit vector, or (1, 0, 0) for a null one.
QelMathDirection UnitOrX(const QelMathVector& vector) {
  QelMathVector unit = vector;
  unit.Normalize();
  return QelMathDirection::FromRaw(unit);
}

}  // namespace

/// What one side of a sample gives: its point, its support and its frame there.
struct QelFrFCheckGeometricContinuity::Sample {
  QelCrvParam param;
  QelMathPoint point;
  const QelSurface* support = nullptr;
  QelSurParam surParam;
  QelMathVector su, sv, normal;

  // Needs param to be set and a curve that is a QelPCurve, since the cast is not tested here. Run
  // sees to the second by falling back to mode 0 for other curves, and MeasureSample does not come
  // this far below mode 2.
  void ReadSupport(const QelCurve* curve) {
    const QelPCurve* pcurve = AsPCurve(curve);
    support = pcurve->GetSupport();
    if (!support) QelVyrRaiseNull();
    surParam = pcurve->EvalSurParam(param);
    support->EvalFirstDeriv(surParam, su, sv);
    normal = su.Cross(sv);
    support->EvalNormal(surParam, normal);
  }
};

QelFrFCheckGeometricContinuity::QelFrFCheckGeometricContinuity(
    QelGeoFactory* factory, const QelCurve* curveOne, const QelCurve* curveTwo,
    const QelCrvLimits& limitsOne, const QelCrvLimits& limitsTwo,
    QelSoftwareConfiguration* configuration)
    : _Factory(factory),
      _Configuration(configuration),
      _CurveOne(curveOne),
      _CurveTwo(curveTwo),
      _LimitsOne(limitsOne),
      _LimitsTwo(limitsTwo) {
  QelRequireFiniteLimits(limitsOne, "limitsOne", QelInputErrorClass::kOperator);
  QelRequireFiniteLimits(limitsTwo, "limitsTwo", QelInputErrorClass::kOperator);
}

QelFrFCheckGeometricContinuity::~QelFrFCheckGeometricContinuity() = default;

void QelFrFCheckGeometricContinuity::SetCurveOne(const QelCurve* curve,
                                                 const QelCrvLimits& limits) {
  // The limits are tested before either member changes, so a refused call leaves the former curve
  // together with its former limits.
  QelRequireFiniteLimits(limits, "limits", QelInputErrorClass::kOperator);
  _CurveOne = curve;
  _LimitsOne = limits;
}

void QelFrFCheckGeometricContinuity::SetCurveTwo(const QelCurve* curve,
                                                 const QelCrvLimits& limits) {
  QelRequireFiniteLimits(limits, "limits", QelInputErrorClass::kOperator);
  _CurveTwo = curve;
  _LimitsTwo = limits;
}

// A mode above 1 reads the surfaces under the curves, so the curves have to be set first and both
// must be a QelPCurve. When neither is, the error names the second one. A refused call keeps the
// former mode.
void QelFrFCheckGeometricContinuity::SetContinuityMode(int mode) {
  if (mode > 1) {
    if (!_CurveOne || !_CurveTwo) QelVyrRaiseNull();
    const char* missing = nullptr;
    if (!AsPCurve(_CurveOne)) missing = "_Curve1";
    if (!AsPCurve(_CurveTwo)) missing = "_Curve2";
    if (missing) {
      throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidSupport, missing, "QelSurface",
                                "QelFrFCheckGeometricContinuity");
    }
  }
  _Mode = mode;
}

void QelFrFCheckGeometricContinuity::SetMaxValues(const double* maxDistance,
                                                  const double* maxNormalAngle,
                                                  const double* maxCurvature) {
  const QelTolerance& tolerance = _Factory ? *_Factory->GetTolerance() : QelGetDefaultTolerance();
  const bool scaled = _Configuration.GetLevel() >= QelVyrVersionLevel_Sweep_XScaleStep15;
  const double distanceFloor = scaled ? tolerance.GetZeroLength() : tolerance.GetZeroRatio();
  const double angleFloor = tolerance.GetZeroRatio();
  // A curvature is the inverse of a length, so at the scaled levels its floor is divided by the
  // scale, while the distance floor is itself a length and the angle floor stays a plain ratio.
  const double curvatureFloor =
      scaled ? tolerance.GetZeroRatio() / tolerance.GetScale() : tolerance.GetZeroRatio();
  // A value at or below its floor means no stop and is dropped; one that is not finite is no
  // value at all (an infinite maximum reads as a stop that can never come).
  for (const double* value : {maxDistance, maxNormalAngle, maxCurvature}) {
    if (value) QelRequireFinite(*value, "maximum value", QelInputErrorClass::kOperator);
  }
  // The three values were tested together above, so a refused call changes no maximum. A null or
  // dropped value leaves the maximum of an earlier call in force.
  if (maxDistance && *maxDistance > distanceFloor) _MaxDistance = *maxDistance;
  if (maxNormalAngle && *maxNormalAngle > angleFloor) _MaxNormalAngle = *maxNormalAngle;
  if (maxCurvature && *maxCurvature > curvatureFloor) _MaxCurvature = *maxCurvature;
}

void QelFrFCheckGeometricContinuity::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  if (!_CurveOne || !_CurveTwo) QelVyrRaiseNull();
  // The change of mode outlasts the run: GetResults then writes a single value, and a later run
  // with surface curves measures distances alone until SetContinuityMode is called again.
  if (!AsPCurve(_CurveOne) || !AsPCurve(_CurveTwo)) _Mode = 0;

  // A second pass is worth making for nearest-point pairing alone, which depends on the curve that
  // is sampled: from a short line lying on a long one the greatest distance is 0, the other way
  // round it is not. Pairing by parameter meets the same pairs from either side.
  if (!_Symmetric || _CouplingType != 2) {
    OneRun();
    return;
  }
  OneRun();
  // Copied because the second OneRun clears _Results before it measures.
  std::array<double, 5> first = _Results;
  if (_Mode <= 1) first[kNormalAngle] = first[kTangentAngle] = 0;
  if (_Mode != 4) first[kCurvatureDifference] = first[kCurvatureRatio] = 0;
  // The second pass samples the former curve two and searches the former curve one.
  ExchangeCurves();
  const QelScopeExit restore([this] { ExchangeCurves(); });  // also when the second pass raises
  OneRun();
  for (int k = 0; k < 5; ++k) _Results[k] = std::max(_Results[k], first[k]);
}

void QelFrFCheckGeometricContinuity::ExchangeCurves() {
  std::swap(_CurveOne, _CurveTwo);
  std::swap(_LimitsOne, _LimitsTwo);
}

void QelFrFCheckGeometricContinuity::OneRun() {
  if (!_Factory || !_CurveOne || !_CurveTwo) QelVyrRaiseNull();
  // Maxima start at 0 in each pass, so the values of an earlier run cannot hide smaller ones.
  _Results.fill(0);

  std::unique_ptr<QelDistanceMinPtCrv> nearest;
  // One operator serves the whole pass; MeasureSample moves its point from sample to sample. The
  // limits keep the nearest place within the used part of curve two.
  if (_CouplingType == 2) {
    nearest.reset(QelCreateDistanceMin(_Factory, _Configuration.GetSoftwareConfiguration(),
                                       QelMathPoint(), _CurveTwo, QelSkillAdvanced));
    if (!nearest) QelVyrRaiseNull();
    nearest->SetLimits(_LimitsTwo);
  }
  // Empty entries keep RecordPoints from removing points made by an earlier pass. After a
  // symmetric run the entries therefore come from the second pass, in which the first point of a
  // pair lies on the original curve two.
  if (_Points.entries) std::fill_n(_Points.entries.get(), 6, nullptr);
  if (_Mode > 1) {
    if (!AsPCurve(_CurveOne)->GetSupport() || !AsPCurve(_CurveTwo)->GetSupport()) {
      QelVyrRaiseNull();
    }
  }
  // _Count is a number of intervals and the divisor in MeasureSample, so it must be at least 1.
  if (_Count < 1) QelVyrRaiseNull();

  bool stop = false;
  // Both ends are sampled: a _Count of 4 gives five samples at 0, 0.25, 0.5, 0.75 and 1. After an
  // early stop the results are the maxima up to that sample, not over the whole curve.
  for (int i = 0; i <= _Count && !stop; ++i) MeasureSample(i, nearest.get(), stop);
  nearest.reset();
  if (_Display) Display();
}

void QelFrFCheckGeometricContinuity::MeasureSample(int index, QelDistanceMinPtCrv* nearest,
                                                   bool& stop) {
  const double w = static_cast<double>(index) / _Count;
  Sample one, two;
  one.param.SetParam(w, _LimitsOne);
  one.point = _CurveOne->EvalPoint(one.param);
  double distance = 0;
  if (_CouplingType == 1) {
    // Curves that run in opposite senses are paired from opposite ends: w = 0.25 on curve one
    // meets 0.75 on curve two.
    two.param.SetParam(_Orientation == -1 ? 1 - w : w, _LimitsTwo);
    two.point = _CurveTwo->EvalPoint(two.param);
    distance = one.point.DistanceTo(two.point);
  } else if (nearest) {
    nearest->SetPoint(one.point);
    nearest->Run();
    two.param = nearest->GetCrvParam();
    two.point = _CurveTwo->EvalPoint(two.param);
    distance = nearest->GetDistance();
  } else {
    return;  // another coupling type measures nothing
  }

  // A distance of 0 never enters here, so curves that coincide at the samples record no points.
  // Testing the allowed maximum inside the branch is enough, since it can only be passed when the
  // running value grows: with 0.1 allowed, distances 0.05 and 0.12 stop at the second sample with
  // 0.12 as the result.
  if (distance > _Results[kDistance]) {
    _Results[kDistance] = distance;
    RecordPoints(0, one.point, two.point);
    if (_MaxDistance && _Results[kDistance] > *_MaxDistance) return void(stop = true);
  }
  if (_Mode <= 1) return;

  one.ReadSupport(_CurveOne);
  two.ReadSupport(_CurveTwo);
  // Surfaces whose normals point to opposite sides still give 0, because the angle is folded.
  const double normalAngle = FoldedAngle(one.normal, two.normal);
  if (normalAngle > _Results[kNormalAngle]) {
    _Results[kNormalAngle] = normalAngle;
    RecordPoints(2, one.point, two.point);
    if (_MaxNormalAngle && _Results[kNormalAngle] > *_MaxNormalAngle) return void(stop = true);
  }

  QelMathVector v1 = _CurveOne->EvalFirstDeriv(one.param);
  QelMathVector v2 = _CurveTwo->EvalFirstDeriv(two.param);
  // With pairing by parameter the tangents of the curves themselves are compared, each laid into
  // its own tangent plane. With nearest-point pairing the cross product with the normal gives the
  // direction in the surface across the curve, and these two directions are compared.
  if (_CouplingType == 1) {
    v1 = OnTangentPlane(v1, one.su, one.sv);
    v2 = OnTangentPlane(v2, two.su, two.sv);
  } else {
    v1 = v1.Cross(one.normal);
    v2 = v2.Cross(two.normal);
  }
  // This maximum has no allowed limit and records no points.
  _Results[kTangentAngle] = std::max(_Results[kTangentAngle], FoldedAngle(v1, v2));
  if (_Mode != 4) return;

  QelMathDirection d1 = UnitOrX(v1), d2 = UnitOrX(v2);
  const double k1 = EvalNormalCurvature(one.support, one.surParam, &d1);
  const double k2 = EvalNormalCurvature(two.support, two.surParam, &d2);
  // A normal curvature changes sign with the normal. With opposed normals, k1 = 0.5 and k2 = -0.5
  // describe the same bending, and the sign makes the difference 0.
  const double sign = one.normal.Dot(two.normal) < 0 ? -1 : 1;
  const double difference = std::abs(sign * k1 - k2);
  if (difference > _Results[kCurvatureDifference]) {
    _Results[kCurvatureDifference] = difference;
    RecordPoints(4, one.point, two.point);
    if (_MaxCurvature && _Results[kCurvatureDifference] > *_MaxCurvature) {
      return void(stop = true);
    }
  }
  // Two flat directions would divide 0 by 0. Otherwise the ratio lies between 0 and 1: with
  // normals on the same side, curvatures 3 and 1 give 2 / 4 = 0.5, and 1 and -1 give 1.
  if (k1 != 0 || k2 != 0) {
    _Results[kCurvatureRatio] =
        std::max(_Results[kCurvatureRatio], difference / (std::abs(k1) + std::abs(k2)));
  }
}

// The entry is the first place of a pair, 0, 2 or 4, and the pair shows where the present maximum
// was met: the points of the former maximum are removed from the factory before the new ones are
// made. Nothing is recorded unless GetPoints was called before the run.
void QelFrFCheckGeometricContinuity::RecordPoints(int entry, const QelMathPoint& first,
                                                  const QelMathPoint& second) {
  if (!_Points.entries) return;
  // Red for distances, green for normals, blue for curvatures.
  const int red = entry == 0 ? 15 : 0, green = entry == 2 ? 15 : 0, blue = entry == 4 ? 15 : 0;
  QelCartesianPoint** points = _Points.entries.get();
  for (int k = 0; k < 2; ++k) {
    _Factory->Remove(points[entry + k]);
    points[entry + k] = _Factory->CreateCartesianPoint(k == 0 ? first : second);
    QelVyrDebug::PutColor(points[entry + k], red, green, blue, 8);
  }
}

void QelFrFCheckGeometricContinuity::Display() const {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (!out.IsActive()) return;
  const char* line = "++++++++++++++++++++++++++++++++++++++++++++++++++\n";
  out << line;
  out << "  Validation C0 : Distance max           = " << _Results[kDistance] << "\n";
  if (_Mode > 1) {
    out << "  Validation G1 : Angle max              = " << _Results[kNormalAngle] << "\n";
    out << "  Validation C1 : Angle max              = " << _Results[kTangentAngle] << "\n";
  }
  if (_Mode == 4) {
    out << "  Validation C2 : Dif courbure           = " << _Results[kCurvatureDifference] << "\n";
    out << "  Validation C2 : Dif courbure rapportee = " << _Results[kCurvatureRatio] << "\n";
  }
  out << line;
}

void QelFrFCheckGeometricContinuity::GetResults(double* values) const {
  if (!values) QelVyrRaiseNull();
  // The array must have room for as many values as the mode gives: five in mode 4, three in modes
  // 2 and 3, otherwise one.
  const int count = _Mode == 4 ? 5 : _Mode >= 2 ? 3 : 1;
  std::copy_n(_Results.begin(), count, values);
}

// Calling this turns recording on, so it comes before Run; the entries are filled while the
// samples are measured. The array stays with this object, and a second call replaces it, after
// which the former pointer no longer leads to the entries in use.
QelCartesianPoint** QelFrFCheckGeometricContinuity::GetPoints() {
  _Points.entries = DebugPoints::NewEntries();
  return _Points.entries.get();
}

QelFrFDistanceMaxCrvCrv::QelFrFDistanceMaxCrvCrv(QelGeoFactory* factory, const QelCurve* curveRef,
                                                 const QelCurve* curveTwo,
                                                 const QelCrvLimits& limitsRef,
                                                 const QelCrvLimits& limitsTwo, QelSkillValue skill,
                                                 QelSoftwareConfiguration* configuration)
    : _Check(std::make_unique<QelFrFCheckGeometricContinuity>(factory, curveRef, curveTwo,
                                                              limitsRef, limitsTwo, configuration)),
      _Configuration(configuration) {
  // With another skill the caller has to call Run before the distance is read.
  if (skill == QelSkillBasic) Run();
}

QelFrFDistanceMaxCrvCrv::~QelFrFDistanceMaxCrvCrv() = default;

QelFrFCheckGeometricContinuity& QelFrFDistanceMaxCrvCrv::Check() const {
  if (!_Check) QelVyrRaiseNull();
  return *_Check;
}

double QelFrFDistanceMaxCrvCrv::GetMaxDistance() const {
  // Room for one value is enough, because Run sets mode 1, in which GetResults writes a single
  // value.
  double distance = 0;
  Check().GetResults(&distance);
  return distance;
}

void QelFrFDistanceMaxCrvCrv::SetCurveRef(const QelCurve* curve, const QelCrvLimits& limits) {
  Check().SetCurveOne(curve, limits);
}

void QelFrFDistanceMaxCrvCrv::SetCurveTwo(const QelCurve* curve, const QelCrvLimits& limits) {
  Check().SetCurveTwo(curve, limits);
}

void QelFrFDistanceMaxCrvCrv::SetNbOfDiscretizedPoints(int count) {
  Check().SetNbOfDiscretizedPoints(count);
}

void QelFrFDistanceMaxCrvCrv::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  QelFrFCheckGeometricContinuity& check = Check();
  // Mode 1 measures distance alone and accepts curves without a surface. Coupling type 2 samples
  // the reference curve and looks for the nearest place on the other one. Both are set at each
  // run, while the symmetric flag of the check is left as it is.
  check.SetContinuityMode(1);
  check.SetCouplingType(2);
  check.Run();
}

}  // namespace galvorn
