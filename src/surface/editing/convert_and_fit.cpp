/*
 * Converts surfaces of revolution, axial surfaces and tabulated cylinders to NURBS surfaces by
 * converting curves and combining their poles. Limits, fitting and the caps on degrees and arcs
 * are set first, since a conversion reads them as it runs; GetResult then hands over the surface,
 * or null if a curve could not be converted. Both conversions go through ConvertCurve, which fits
 * within a tolerance once SetFitting has been called and otherwise extracts the NURBS form. The
 * result, the deviation and the approximation flag are shared members that each conversion resets.
 */
#include "galvorn/surface/editing/convert_and_fit.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "galvorn/core/nurbs_curve_specs.h"
#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/curve/conversion/extraction.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/profile_surfaces.h"
#include "galvorn/platform/geometry/sweep_surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/transformation_1d.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {
namespace {

constexpr const char* kCatalog = "QelGeometricObjects";

// A sweep surface evaluates through its NURBS surface: convert that one.
const QelSurface* LookThrough(const QelSurface* surface) {
  // Sweeps can be nested, so this repeats until the surface is not a sweep; a sweep without a
  // NURBS surface is returned as it stands.
  while (const QelSweepSurface* sweep = QelCast<QelSweepSurface>(surface)) {
    if (!sweep->GetNurbsSurface()) break;
    surface = sweep->GetNurbsSurface();
  }
  return surface;
}

// The knots moved affinely, and rising, onto [low, high].
QelKnotVector MapKnots(const QelKnotVector& knots, double low, double high) {
  // Knots running from 1 to 3 mapped onto [10, 14] give a factor of 2 and a shift of 10 - 2 * 1 =
  // 8, so 1 goes to 10 and 3 to 14. The first and last knots must differ, or this divides by zero.
  const double factor = (high - low) / (knots.GetLastKnot() - knots.GetFirstKnot());
  return QelKnotVector(knots, factor, low - factor * knots.GetFirstKnot());
}

}  // namespace

QelConvertAndFitSurUtil::QelConvertAndFitSurUtil(QelGeoFactory* factory,
                                                 QelSoftwareConfiguration* configuration,
                                                 const QelSurface* surface)
    : _Factory(factory), _Configuration(configuration), _Surface(surface), _SurfRef(nullptr) {
  // Has to precede the next lines, which dereference the surface.
  if (!factory || !surface) QelVyrRaiseNull();
  _SurfRef = LookThrough(surface);
  // The limits are those of the surface as given, not of the one found by looking through it.
  _Limits = surface->GetLimits();
}

QelConvertAndFitSurUtil::~QelConvertAndFitSurUtil() { DropResult(); }

void QelConvertAndFitSurUtil::DropResult() {
  // A result that GetResult has handed out belongs to the caller and is left alone; one that
  // nobody asked for is removed here.
  if (_Result && !_ResultTaken) QelRemoveGeometry(_Result);
  _Result = nullptr;
  _ResultTaken = false;
}

void QelConvertAndFitSurUtil::SetLimits(const QelSurLimits& limits) {
  // Checked before the assignment, so that a check that throws leaves the earlier limits in place.
  QelRequireFiniteLimits(limits, "limits", QelInputErrorClass::kOperator);
  _Limits = limits;
}

void QelConvertAndFitSurUtil::SetFitting(double tolerance, double internalMinLength,
                                         bool forceFitting) {
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  QelRequireFinite(internalMinLength, "internalMinLength", QelInputErrorClass::kOperator);
  // This flag switches ConvertCurve from extraction to fitting. It also makes the results
  // non-rational and has their knots mapped back onto the limits.
  _Fitting = true;
  _Tolerance = tolerance;
  _InternalMinLength = internalMinLength;
  _ForceFitting = forceFitting;
}

// Read only when fitting; a degree of 0 sets no cap on the fitter in that direction. The same
// holds for SetMaxArcs.
void QelConvertAndFitSurUtil::SetMaxDegrees(int u, int v, bool minimizeNumberOfArcs) {
  _MaxDegreeU = u;
  _MaxDegreeV = v;
  _MinimizeNumberOfArcs = minimizeNumberOfArcs;
}

void QelConvertAndFitSurUtil::SetMaxArcs(int u, int v) {
  _MaxArcsU = u;
  _MaxArcsV = v;
}

QelNurbsSurface* QelConvertAndFitSurUtil::GetResult() {
  // From here on the caller owns the surface: neither the destructor nor a later conversion will
  // remove it. Asking before there is a result returns null and changes nothing.
  if (_Result) _ResultTaken = true;
  return _Result;
}

// Gives an empty ConvertedCurve when the curve cannot be converted, so callers test it before
// using its form. isoKind says which way the curve runs on the surface: 1 along v, otherwise along
// u.
QelConvertAndFitSurUtil::ConvertedCurve QelConvertAndFitSurUtil::ConvertCurve(
    const QelCurve* curve, const QelCrvLimits& limits, int isoKind, double tolerance,
    bool reverse) {
  ConvertedCurve converted =
      _Fitting ? FitCurve(curve, limits, isoKind, tolerance) : ExtractCurve(curve, limits);
  if (converted && reverse) converted.form->Invert();
  // Only ever raised here, because a revolution converts two curves and one approximated curve is
  // enough; the conversions clear it at their start.
  if (converted.approximated) _Approximated = true;
  return converted;
}

QelConvertAndFitSurUtil::ConvertedCurve QelConvertAndFitSurUtil::FitCurve(
    const QelCurve* curve, const QelCrvLimits& limits, int isoKind, double tolerance) {
  std::unique_ptr<QelCrvFittingToNurbsCrv> fitter(
      QelCreateCrvFittingToNurbsCrv(_Factory, _Configuration.GetSoftwareConfiguration(), curve,
                                    limits, tolerance, 0, QelSkillAdvanced));
  if (_ForceFitting) fitter->ForceFitting();
  fitter->DisablePeriodicity();
  fitter->SetSideContinuity(1);
  fitter->Set3DOutput();
  fitter->SetToleranceIn3D();
  // Fitted curves are kept non-rational, which is why BuildRevolution makes no weights when
  // fitting.
  fitter->SetAllowRational(0);
  // The knots are later moved only affinely, which can restore the input's parameters only if the
  // fit keeps the curve's own parametrization.
  fitter->ImposeSameParametrization();
  fitter->SetInternalMinLength(_InternalMinLength);
  // A curve along v shapes the surface in v, so it takes the V caps; other curves take the U caps.
  const int degree = isoKind == 1 ? _MaxDegreeV : _MaxDegreeU;
  const int arcs = isoKind == 1 ? _MaxArcsV : _MaxArcsU;
  if (degree != 0) {
    if (_MinimizeNumberOfArcs) {
      fitter->SetMaxDegree(degree);
    } else {
      fitter->SetMaxDegreeWithoutMinimization(degree);
    }
  }
  if (arcs != 0) fitter->SetMaxArcs(arcs);
  fitter->Run();
  ConvertedCurve converted;
  converted.form.reset(fitter->GetMultiForm());
  converted.deviation = fitter->GetMaxDeviation();
  // A fit counts as an approximation however small its deviation.
  converted.approximated = true;
  return converted;
}

QelConvertAndFitSurUtil::ConvertedCurve QelConvertAndFitSurUtil::ExtractCurve(
    const QelCurve* curve, const QelCrvLimits& limits) {
  std::unique_ptr<QelExtractNurbsCurve> extraction(QelCreateExtractNurbsCurveCx2(
      _Factory, _Configuration.GetSoftwareConfiguration(), curve, QelSkillAdvanced));
  extraction->SetMaxLimits(limits);
  QelNurbsCrvSpecs* specs = extraction->GetNurbsCrvSpecs();
  specs->SetSupportDimension(3);
  specs->SetMaxNbArcs(0);
  specs->SetPeriodicityAbility(0);
  specs->SetParameterizationOption(QelAutomaticParameterization);
  unsigned char differs = 0;
  ConvertedCurve converted;
  // Asked before Run, so that an unconvertible curve comes back as an empty form; the same call
  // reports through differs whether the result departs from the curve.
  if (!extraction->IsConvertible(nullptr, nullptr, nullptr, &differs)) return converted;
  extraction->Run();
  converted.form.reset(extraction->GetMultiForm());
  converted.approximated = differs != 0;
  return converted;
}

QelConvertAndFitSurUtil::ConvertedCurve QelConvertAndFitSurUtil::ExtractProfile(int kind,
                                                                                double tolerance) {
  // Taking the profile at the low corner puts it at the starting angle already, so the circle that
  // turns it can begin at 0.
  const QelSurParam corner = _Limits.GetLow();
  // Kind 1 turns in u, so the profile is the iso curve of constant u, along v.
  const QelIsoParameter iso = kind == 1 ? QelIsoParameterU : QelIsoParameterV;
  QelTemporary<QelCurve> isoCurve(_SurfRef->CreateIsoCurve(iso, corner, _Factory));
  if (!isoCurve) return {};
  // The limits are those of the direction in which the iso curve runs, not of the parameter held
  // constant.
  const QelCrvLimits limits = kind == 1 ? QelCrvLimits(_Limits.GetVLow(), _Limits.GetVHigh())
                                        : QelCrvLimits(_Limits.GetULow(), _Limits.GetUHigh());
  return ConvertCurve(isoCurve.Get(), limits, kind, tolerance, false);
}

double QelConvertAndFitSurUtil::AngleScale(int kind) const {
  // Radians per unit of parameter; the cone's 1 / r rule is its own transformation here.
  return kind == 2 ? _SurfRef->GetTransformationV().GetScale()
                   : _SurfRef->GetTransformationU().GetScale();
}

// Kind 1 has its angle in u and kind 2 in v. _Result stays null if either the profile or the
// circle cannot be converted.
void QelConvertAndFitSurUtil::ConvertRevolution(int kind) {
  DropResult();
  _MaxDeviation = 0;
  _Approximated = false;
  const double scale = AngleScale(kind);
  const double range =
      kind == 1 ? _Limits.GetUHigh() - _Limits.GetULow() : _Limits.GetVHigh() - _Limits.GetVLow();
  // With a scale of pi / 180 and limits from 0 to 90, this is pi / 2.
  const double angularRange = std::abs(range * scale);
  // The profile may use up half of the tolerance, which leaves the rest for the circle.
  ConvertedCurve profile = ExtractProfile(kind, 0.5 * _Tolerance);
  if (!profile) return;
  // With a tolerance of 0.01 and a profile deviation of 0.002, the circle gets 0.008. It never
  // gets less than half, here 0.005.
  const double circleTolerance = std::max(_Tolerance - profile.deviation, 0.5 * _Tolerance);
  double circleDeviation = 0;
  BuildRevolution(kind, *profile.form, angularRange, circleTolerance, circleDeviation);
  // The two deviations are added, since the error of the profile and that of the circle can fall
  // on the same point.
  _MaxDeviation = profile.deviation + circleDeviation;
}

// Turns each profile pole about the axis by the poles of a circle: the pole of profile row i and
// circle column j is Fi + (xi cj - yi sj) e1 + (xi sj + yi cj) e2, with (xi, yi) the radial
// coordinates of the profile pole about its foot Fi on the axis and (cj, sj) those of the circle
// pole divided by its radius. The weights multiply.
void QelConvertAndFitSurUtil::BuildRevolution(int kind, const QelFrFNurbsMultiForm& profile,
                                              double angularRange, double circleTolerance,
                                              double& circleDeviation) {
  // The surface must be one of these two classes, because the axis is read from it directly.
  const QelMathAxis& axis = QelCast<QelRevolutionSurface>(_SurfRef)
                                ? QelCast<QelRevolutionSurface>(_SurfRef)->GetAxis()
                                : QelCast<QelAxialSurface>(_SurfRef)->GetAxis();
  const QelMathPoint origin = axis.GetOrigin();
  QelMathVector e1 = axis.GetFirstDirection();
  QelMathVector e2 = axis.GetSecondDirection();
  const QelMathVector along = axis.GetThirdDirection();

  const int profileCount = profile.GetNumberOfCPsByForm();
  std::vector<QelMathPoint> feet(profileCount);
  std::vector<double> x(profileCount), y(profileCount);
  double farthest = 0;
  for (int i = 0; i < profileCount; ++i) {
    const QelMathPoint pole = profile.GetOneControlPoint(i + 1);
    // Projects the pole on the axis, taking along as a unit vector. With the axis along z through
    // the origin, the pole (3, 4, 5) has its foot at (0, 0, 5) and lies 5 away from it.
    feet[i] = origin + along * (pole - origin).Dot(along);
    x[i] = (pole - feet[i]).Dot(e1);
    y[i] = (pole - feet[i]).Dot(e2);
    farthest = std::max(farthest, (pole - feet[i]).Norm());
  }
  double radius = 1.0;
  if (_Fitting) {
    // The circle is fitted at the size of the widest pole, so its tolerance holds there and
    // shrinks in proportion nearer the axis: 0.005 at a distance of 50 becomes 0.0005 at 5. If all
    // poles lie on the axis, the radius stays 1 and the later division is defined.
    if (farthest > 0) radius = farthest;
  } else if (_Configuration.GetLevel() >= QelVyrVersionLevel_Geometry_XScale) {
    radius = _Factory->GetTolerance() ? _Factory->GetTolerance()->GetScale() : 1.0;
  }
  // The test avoids dividing by zero when a direction has no length.
  e1 = e1.Norm() > 0 ? e1 * (1 / e1.Norm()) : QelMathVector(1, 0, 0);
  e2 = e2.Norm() > 0 ? e2 * (1 / e2.Norm()) : QelMathVector(1, 0, 0);

  // Only the directions of the circle's poles are read. About a centre far out, past what the
  // radius resolves (a radius of the factory's scale, 1e-6, some 1e4 away), they keep few digits:
  // the circle is drawn about the origin.
  const QelMathPoint centre =
      _Configuration.GetLevel() >= QelVyrVersionLevel_SurfaceConversion_CircleAboutOrigin
          ? QelMathPoint()
          : feet[0];
  QelTemporary<QelCircle> circle(
      _Factory->CreateCircle(radius, QelMathPlane(centre, e1, e2), 0, angularRange));
  // The circle runs across the profile, so it takes the other isoKind: along u for kind 1, along v
  // for kind 2.
  ConvertedCurve arc =
      ConvertCurve(circle.Get(), circle->GetLimits(), kind == 1 ? 2 : 1, circleTolerance, false);
  // Leaves _Result null and the circle's deviation at the caller's 0.
  if (!arc) return;
  circleDeviation = arc.deviation;

  const int circleCount = arc.form->GetNumberOfCPsByForm();
  // When extracting, one rational curve is enough: a straight profile turned by a rational arc
  // still needs weights.
  const bool rational = !_Fitting && (profile.IsRational() || arc.form->IsRational());
  // Rows follow u and columns v, so the circle supplies the rows for kind 1 and the columns for
  // kind 2.
  QelMathGridOfPoints poles(kind == 1 ? circleCount : profileCount,
                            kind == 1 ? profileCount : circleCount);
  std::vector<double> weights(rational ? circleCount * profileCount : 0);
  for (int j = 0; j < circleCount; ++j) {
    const QelMathVector offset = arc.form->GetOneControlPoint(j + 1) - centre;
    // These equal a cosine and sine only for poles on the circle. The middle pole of a three-pole
    // quarter arc has c = 1 and s = 1, which sends a profile pole with x = 3, y = 0 to its foot +
    // 3 e1 + 3 e2.
    const double c = offset.Dot(e1) / radius;
    const double s = offset.Dot(e2) / radius;
    for (int i = 0; i < profileCount; ++i) {
      const QelMathPoint pole = feet[i] + e1 * (x[i] * c - y[i] * s) + e2 * (x[i] * s + y[i] * c);
      const int row = kind == 1 ? j : i;
      const int column = kind == 1 ? i : j;
      poles.SetPoint(pole, row, column);
      if (rational) {
        // Weights are stored row by row, in step with the grid: with 5 columns, row 2 and column 3
        // go to index 13.
        weights[row * poles.GetNumberOfColumns() + column] =
            profile.GetOneWeight(i + 1) * arc.form->GetOneWeight(j + 1);
      }
    }
  }
  // Copied, because fitting replaces the knots below while the curve forms keep theirs.
  QelKnotVector angular = *arc.form->GetKnotVector();
  QelKnotVector meridian = *profile.GetKnotVector();
  if (_Fitting) {
    // The fitted circle starts at angle 0 and the profile at the low corner: move both onto the
    // limits, so that the result keeps the input's parameters.
    angular = kind == 1 ? MapKnots(angular, _Limits.GetULow(), _Limits.GetUHigh())
                        : MapKnots(angular, _Limits.GetVLow(), _Limits.GetVHigh());
    meridian = kind == 1 ? MapKnots(meridian, _Limits.GetVLow(), _Limits.GetVHigh())
                         : MapKnots(meridian, _Limits.GetULow(), _Limits.GetUHigh());
  }
  // The u knots come first, so the two vectors change places with the kind.
  _Result = kind == 1 ? _Factory->CreateNurbsSurface(angular, meridian, rational, poles,
                                                     rational ? weights.data() : nullptr)
                      : _Factory->CreateNurbsSurface(meridian, angular, rational, poles,
                                                     rational ? weights.data() : nullptr);
}

void QelConvertAndFitSurUtil::ConvertTabulatedCylinder(bool& approximated) {
  const QelTabulatedCylinder* cylinder = QelCast<QelTabulatedCylinder>(_SurfRef);
  // Tested before the earlier result is dropped, so a surface of the wrong class throws without
  // disturbing it.
  if (!cylinder) {
    QelVyrOutput::GetOut() << "QelConvertAndFitSurUtil::ConvertTabulatedCylinder : _SurfRef is a "
                           << _SurfRef->ClassName() << " and not a QelTabulatedCylinder" << '\n';
    QelGeoObInError error(6, "GeoObInInvalidInputType", kCatalog);
    error.SetParameters("_SurfRef");
    throw error;
  }
  DropResult();
  _MaxDeviation = 0;
  _Approximated = false;
  const double uLow = _Limits.GetULow();
  const double uHigh = _Limits.GetUHigh();
  const double vLow = _Limits.GetVLow();
  const double vHigh = _Limits.GetVHigh();
  // t = a u + b on the directrix; a < 0 reverses it.
  const QelMathTransformation1D map = cylinder->GetTransformationU();
  const double a = map.GetScale();
  double start = map.Apply(uLow);
  double end = map.Apply(uHigh);
  // Curve limits have to rise. With a = -2, b = 10 and u from 1 to 3, t runs from 8 down to 4: the
  // curve is converted on [4, 8], then inverted so that its first pole lies at u = 1.
  if (a < 0) std::swap(start, end);
  ConvertedCurve directrix =
      ConvertCurve(cylinder->GetProfile(), QelCrvLimits(start, end), 2, _Tolerance, a < 0);
  // Set before the test, so the caller gets the flag even when no surface is made.
  approximated = _Approximated;
  if (!directrix) return;
  _MaxDeviation = directrix.deviation;

  const QelMathVector direction = cylinder->GetDirection();
  const double scale = cylinder->GetTransformationV().GetScale();
  const QelFrFNurbsMultiForm& form = *directrix.form;
  const int count = form.GetNumberOfCPsByForm();
  // The surface is straight in v, so two poles per directrix pole are enough, one at each v limit.
  QelMathGridOfPoints poles(count, 2);
  std::vector<double> weights(form.IsRational() ? 2 * count : 0);
  for (int i = 0; i < count; ++i) {
    const QelMathPoint pole = form.GetOneControlPoint(i + 1);
    // With a scale of 2 and v from 1 to 3, the two columns lie 2 and 6 times the direction away
    // from the directrix.
    poles.SetPoint(pole + direction * (scale * vLow), i, 0);
    poles.SetPoint(pole + direction * (scale * vHigh), i, 1);
    // Both ends share the directrix weight, so the weight does not vary along v.
    if (form.IsRational()) weights[2 * i] = weights[2 * i + 1] = form.GetOneWeight(i + 1);
  }
  const double ends[] = {vLow, vHigh};
  const int multiplicities[] = {2, 2};
  // Degree 1 with both end knots doubled: four knots in all, which makes exactly the two poles of
  // a row.
  const QelKnotVector across(1, 0, 2, ends, multiplicities);
  QelKnotVector knots = *form.GetKnotVector();
  // A fitted directrix has knots in its own parameter t; they are moved back to u, so [4, 8]
  // returns to [1, 3] with a factor of 0.5 and a shift of -1.
  if (_Fitting) knots = MapKnots(knots, uLow, uHigh);
  _Result = _Factory->CreateNurbsSurface(knots, across, form.IsRational(), poles,
                                         form.IsRational() ? weights.data() : nullptr);
}

}  // namespace galvorn
