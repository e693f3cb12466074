/*
 * Evaluates the cross section of a fillet surface at a given place along its spine, together with
 * the matching parameters on the two supports. Eval takes the two border points of the fillet,
 * sends coincident ones to a degenerate section and the others to a regular one, which projects
 * the ends on the supports, reads the curvature there and picks a builder. The last projection
 * parameters are kept between calls as starting values, so results can depend on the order of
 * evaluations. The knot vector is fixed at construction and the support operators are made on
 * first use. The derivative methods work on the fillet alone and leave this state untouched.
 */
#include "galvorn/surface/fillet/section_evaluator.h"

#include <cmath>
#include <memory>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/differential_geometry.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/fillet/curvature_helpers.h"
#include "galvorn/surface/fillet/fillet_utilities.h"
#include "surface/fillet/sections/curvature_section.h"
#include "surface/fillet/sections/section_evaluator_ends.h"
#include "surface/fillet/sections/support_curvature.h"

namespace galvorn {

// Either support may be null: its end is then not projected, and its curvature comes from the
// fillet's iso curve.
QelFrFFSFilletEvaluator::QelFrFFSFilletEvaluator(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelSurface* fillet,
    const QelSurLimits& limits, QelSurface* support1, QelSurface* support2, int snapOnSupports,
    int continuity, int /*continuity2*/, int sectionMode, double radius, int localRadius,
    double radiusScale, int tube, int fitDegree, QelIsoParameter iso, int orientation)
    : _Continuity(continuity),
      _FitDegree(fitDegree),
      _SnapOnSupports(snapOnSupports),
      _Tube(tube),
      _SectionMode(sectionMode),
      _LocalRadius(localRadius),
      _Radius(radius),
      _RadiusScale(radiusScale),
      _IsoPar(iso),
      _Orientation(orientation),
      _GeoFactory(factory),
      _Config(configuration),
      _Limits(limits),
      _Resolution(0) {
  if (!factory || !fillet) QelFatalError("AssertionFailed:_GeoFactory && _FilletSurf");
  _FilletSurf.Reset(fillet);
  if (support1) {
    _Support1.Reset(support1);
    _Sup1LimitsA = support1->GetLimits();
    _Sup1LimitsB = support1->GetMaxLimits();
  }
  if (support2) {
    _Support2.Reset(support2);
    _Sup2LimitsA = support2->GetLimits();
    _Sup2LimitsB = support2->GetMaxLimits();
  }
  _Resolution = factory->GetResolution(0);
  // This comes last because it reads the continuity, the section mode, the limits and the factory
  // set above.
  SetKnotVector();
}

// Destroying a unique_ptr member needs the complete type of its object, which the headers included
// here supply.
QelFrFFSFilletEvaluator::~QelFrFFSFilletEvaluator() = default;

// Continuity k asks for k + 1 poles at each end, hence degree 2k + 1: 1, 3, 5 and 7 for k from 0
// to 3. Section mode 1 adds one degree, which gives a free middle pole.
void QelFrFFSFilletEvaluator::SetKnotVector() {
  const bool raised = _SectionMode == 1;
  int degree;
  switch (_Continuity) {
    case 0:
      degree = raised ? 2 : 1;
      break;
    case 1:
      // Without raising, fit degree 2 gives a quadratic, whose three poles can carry an exact
      // circular arc, and fit degree 1 gives a quintic.
      degree = raised ? 4 : _FitDegree == 1 ? 5 : _FitDegree == 2 ? 2 : 3;
      break;
    case 2:
      degree = raised ? 6 : 5;
      break;
    case 3:
      degree = raised ? 8 : 7;
      break;
    default:
      degree = raised ? 4 : 3;
      break;
  }
  double uLow, vLow, uHigh, vHigh;
  _Limits.GetExtremities(uLow, vLow, uHigh, vHigh);
  const double low = _IsoPar == QelIsoParameterV ? vLow : uLow;
  const double high = _IsoPar == QelIsoParameterV ? vHigh : uHigh;
  const QelTolerance* tolerance =
      _GeoFactory ? _GeoFactory->GetTolerance() : &QelGetDefaultTolerance();
  std::unique_ptr<QelError> error;
  const double knots[2] = {low, high};
  // With only two knots, each of multiplicity degree + 1, the section is a single Bezier arc of
  // degree + 1 poles over the fillet's range across the spine.
  const int multiplicities[2] = {degree + 1, degree + 1};
  auto vector =
      std::make_unique<QelKnotVector>(tolerance, error, degree, 0, 2, knots, multiplicities, 0);
  // An error is raised before the assignment, so a failed build does not replace the member.
  if (error) error->Throw();
  _KnotVector = std::move(vector);
}

// Maps a place across the fillet and one along its spine to (u, v). With _IsoPar equal to V the
// section runs along v, so the spine value goes first. Callers pass s0 for the side of support 1,
// 1 - s0 for the other side and 0.5 for the centre.
QelSurParam QelFrFFSFilletEvaluator::MakeParam(double section, double spine) const {
  QelSurParam param;
  if (_IsoPar == QelIsoParameterV) {
    param.SetParam(spine, section, _Limits);
  } else {
    param.SetParam(section, spine, _Limits);
  }
  param.SetReference(_FilletSurf->GetLimits().GetReference());
  return param;
}

// Runs at every evaluation but creates only what is still absent, so the operators and any state
// they hold last as long as the evaluator.
void QelFrFFSFilletEvaluator::CreateSupportOperators() {
  const bool newer = GetVyrLevel(_Config.GetSoftwareConfiguration()) >=
                     QelVyrVersionLevel_StylingFilletDistMinSurRevolution;
  for (int side = 1; side <= 2; ++side) {
    QelSurface* support = side == 1 ? _Support1.Get() : _Support2.Get();
    std::unique_ptr<QelDistanceMinPtSur>& distance = side == 1 ? _DistMinPtSur1 : _DistMinPtSur2;
    std::unique_ptr<QelFrFFSSupportCurvature>& curvature =
        side == 1 ? _SupCurvature1 : _SupCurvature2;
    if (!support) continue;
    if (!distance) {
      // A creation error is caught here only to end in the null test below, which reports the side
      // that failed.
      try {
        distance.reset(newer ? QelCreateDistanceMin(_GeoFactory, _Config.GetSoftwareConfiguration(),
                                                    QelMathPoint(), support, QelSkillAdvanced)
                             : QelCreateDistanceMin(_GeoFactory, QelMathPoint(), support, 0,
                                                    QelSkillAdvanced));
      } catch (const QelError&) {
      }
      if (!distance) {
        QelFatalError(side == 1 ? "AssertionFailed:NULL != _DistMinPtSur1"
                                : "AssertionFailed:NULL != _DistMinPtSur2");
      }
    }
    if (!curvature) {
      curvature = std::make_unique<QelFrFFSSupportCurvature>(
          _GeoFactory, _Config.GetSoftwareConfiguration(), support);
    }
  }
}

// Returns false only when a projection was tried and failed. Without a support it returns true
// with hasSupport false, and param and projected stay as the caller passed them.
bool QelFrFFSFilletEvaluator::ProjectEnd(int support, const QelMathPoint& point,
                                         const QelMathVector& direction, QelSurParam& param,
                                         QelMathPoint& projected, bool& hasSupport) {
  QelSurface* surface = support == 1 ? _Support1.Get() : _Support2.Get();
  QelDistanceMinPtSur* distance = support == 1 ? _DistMinPtSur1.get() : _DistMinPtSur2.get();
  hasSupport = surface && distance;
  if (!hasSupport) return true;
  QelSurParam& last = support == 1 ? _LastParam1 : _LastParam2;
  const QelSurLimits& limitsA = support == 1 ? _Sup1LimitsA : _Sup2LimitsA;
  const QelSurLimits& limitsB = support == 1 ? _Sup1LimitsB : _Sup2LimitsB;
  double found = 0;
  QelSurParam result;
  // The last parameter serves as a starting value only after an earlier evaluation. The result
  // goes to a local first, so a failure changes neither param nor the stored parameter.
  if (!QelFrFFSFilletUtilities::GetProjectionOnSurface(
          _GeoFactory, _Config.GetSoftwareConfiguration(), _HasLastParams ? &last : nullptr, point,
          QelMathDirection(direction), nullptr, surface, limitsA, limitsB, distance, _Resolution,
          projected, result, found)) {
    return false;  // no parameter was set: there is no section
  }
  param = result;
  last = result;
  return true;
}

void QelFrFFSFilletEvaluator::Eval(double t, QelSurParam& param1, QelSurParam& param2,
                                   QelFrFNurbsMultiForm*& section) {
  if (!_FilletSurf) return;
  section = nullptr;
  // This must be read before either section method runs, since both set _HasLastParams.
  const bool firstEvaluation = !_HasLastParams;
  CreateSupportOperators();
  const double s0 = SupportOneSectionValue();
  const QelSurParam start = MakeParam(s0, t), end = MakeParam(1 - s0, t);
  const QelMathPoint a = _FilletSurf->EvalPoint(start), b = _FilletSurf->EvalPoint(end);
  // Squared lengths are compared, which saves a root: with a resolution of 0.001, ends 0.0005
  // apart give 2.5e-7 < 1e-6 and count as coincident.
  if ((a - b).SquareNorm() < _Resolution * _Resolution) {
    section = DegenerateSection(start, end, param1, param2);
  } else {
    section = RegularSection(start, end, param1, param2, firstEvaluation);
  }
}

// Makes a nearly pointlike section with the usual knot vector, so it has the same degree and pole
// count as a regular one. The poles lie on the fillet's own border points, not on the projected
// ones, which serve only to find param1 and param2.
QelFrFNurbsMultiForm* QelFrFFSFilletEvaluator::DegenerateSection(const QelSurParam& startParam,
                                                                 const QelSurParam& endParam,
                                                                 QelSurParam& param1,
                                                                 QelSurParam& param2) {
  const QelMathPoint a = _FilletSurf->EvalPoint(startParam), b = _FilletSurf->EvalPoint(endParam);
  // The preset direction gives the projection a nonzero vector even if EvalNormal leaves its
  // argument unchanged.
  QelMathVector na(1, 0, 0), nb(1, 0, 0);
  _FilletSurf->EvalNormal(startParam, na);
  _FilletSurf->EvalNormal(endParam, nb);
  QelMathPoint projected;
  bool hasSupport = false;
  // Both projections run before the results are tested, so param2 can be set even when the first
  // one fails.
  const bool first = ProjectEnd(1, a, na, param1, projected, hasSupport);
  const bool second = ProjectEnd(2, b, nb, param2, projected, hasSupport);
  _HasLastParams = true;
  if (!first || !second || !_KnotVector) return nullptr;
  const int count = _KnotVector->GetNumberOfControlPoints();
  QelMathSetOfPoints points(count);
  for (int k = 0; k < count; ++k) {
    // The poles are evenly spaced from a to b: four poles give ratios 0, 1/3, 2/3 and 1. A single
    // pole takes ratio 0 to avoid dividing by zero.
    const double ratio = count > 1 ? static_cast<double>(k) / (count - 1) : 0;
    points.SetPoint(a + ratio * (b - a), k);
  }
  return new QelFrFNurbsMultiForm(_Config.GetSoftwareConfiguration(), points, 0, *_KnotVector, 3, 1,
                                  nullptr, &QelGetDefaultTolerance());
}

// With a support, its normal curvature along the section's tangent replaces the fillet's, and the
// second and third derivatives are rebuilt from it, so the section follows the support. The
// parameter must already come from a successful ProjectEnd.
void QelFrFFSFilletEvaluator::EndCurvature(int support, const QelSurParam& param, SectionEnds& ends,
                                           int end) const {
  const QelFrFFSSupportCurvature* curvature =
      support == 1 ? _SupCurvature1.get() : _SupCurvature2.get();
  const QelMathVector& d1 = ends.d1[end];
  if (curvature) {
    const QelMathVector tangent = d1.Normalized();
    QelMathVector normal(1, 0, 0);
    ends.curvature[end] = curvature->EvalNormalCurvature(param, tangent, normal);
    ends.normal[end] = normal;
    ends.curvatureDerivative[end] = curvature->EvalNormalCurvatureDerivative(param, tangent);
    const QelMathDirection direction = QelMathDirection::FromRaw(normal);
    // The derivatives are rebuilt from d1 at its full length, not from the unit tangent, because
    // the Hermite builder later divides the second one by |d1|^2.
    EvalSecondDerivFromCurvature(d1, direction, ends.curvature[end], ends.d2[end]);
    EvalThirdDerivFromCurvatureAndItsDeriv(d1, direction, ends.curvature[end],
                                           ends.curvatureDerivative[end], ends.d3[end]);
  } else {
    // Without a support the iso curve supplies normal and curvature, its d2 and d3 stay as they
    // are, and the curvature is taken as not changing along the section.
    ends.normal[end] = MainNormal(d1, ends.d2[end]).Normalized();
    ends.curvature[end] = Curvature(d1, ends.d2[end]);
    ends.curvatureDerivative[end] = 0;
  }
}

QelFrFNurbsMultiForm* QelFrFFSFilletEvaluator::RegularSection(const QelSurParam& startParam,
                                                              const QelSurParam& endParam,
                                                              QelSurParam& param1,
                                                              QelSurParam& param2,
                                                              bool firstEvaluation) {
  const QelIsoParameter across = _IsoPar == QelIsoParameterV ? QelIsoParameterU : QelIsoParameterV;
  // The iso curve holds the spine parameter fixed and so runs across the fillet from one side to
  // the other.
  QelTemporary<QelCurve> iso(_FilletSurf->CreateIsoCurve(across, startParam, _GeoFactory));
  if (!iso) QelFatalError("AssertionFailed:NULL != IsoCrv");
  if (_Tube) {
    QelVyrOutput::GetOut() << " ============== _Tube non nul "
                           << "\n";
    return nullptr;
  }
  const QelCrvLimits limits = iso->GetLimits();
  SectionEnds ends;
  QelMathPoint p[2];
  QelMathVector d1[2], d2[2], d3[2];
  iso->Eval(limits.GetLow(), QelCrvEvalCommand::EvalUpToThirdDerivative, &p[0], &d1[0], &d2[0],
            &d3[0]);
  iso->Eval(limits.GetHigh(), QelCrvEvalCommand::EvalUpToThirdDerivative, &p[1], &d1[1], &d2[1],
            &d3[1]);
  for (int end = 0; end < 2; ++end) {
    // Reversed, the section still runs from support 1 to support 2.
    const int from = _Orientation == -1 ? 1 - end : end;
    // Reversing a curve's direction flips its odd derivatives and keeps the even ones, so d1 and
    // d3 change sign while d2 does not.
    const double sign = _Orientation == -1 ? -1 : 1;
    ends.point[end] = p[from];
    ends.d1[end] = sign * d1[from];
    ends.d2[end] = d2[from];
    ends.d3[end] = sign * d3[from];
  }
  // The fillet's normals at its two sides guide the projections.
  QelMathVector normals[2] = {QelMathVector(1, 0, 0), QelMathVector(1, 0, 0)};
  _FilletSurf->EvalNormal(startParam, normals[0]);
  _FilletSurf->EvalNormal(endParam, normals[1]);

  for (int end = 0; end < 2; ++end) {
    QelSurParam& param = end == 0 ? param1 : param2;
    QelMathPoint projected;
    bool hasSupport = false;
    // The projection has to precede EndCurvature, which evaluates the support at the parameter
    // found here. If the second end fails, param1 already holds its new value.
    if (!ProjectEnd(end + 1, ends.point[end], normals[end], param, projected, hasSupport)) {
      _HasLastParams = true;
      return nullptr;
    }
    // Snapping moves only the point; the tangent stays that of the fillet. It has no effect on a
    // fitted section, which is built from the iso curve alone.
    if (hasSupport && _SnapOnSupports) ends.point[end] = projected;
    EndCurvature(end + 1, param, ends, end);
  }
  _HasLastParams = true;

  // Mode 2 asks for the curvature solver at any continuity, mode 0 only from continuity 2 up. With
  // mode 0 and continuity 1, a fit degree of 1 or more leads to the fitted section. The rest is
  // Hermite: mode 0 with continuity 0, for example, gives a straight segment of degree 1.
  const bool curvatureControlled = _SectionMode == 2 || (_Continuity >= 2 && _SectionMode == 0);
  if (curvatureControlled) return CurvatureSection(ends, firstEvaluation);
  if (_FitDegree < 1 || _Continuity != 1 || _SectionMode != 0) {
    return HermiteSection(ends, startParam);
  }
  return FittedIsoSection(iso.Get());
}

// Gives the derivatives along the spine of the fillet's two border curves, der1 on the side of
// support 1. They are taken on the fillet itself, without projection or snapping. If an output
// pointer or the surface is null, nothing is written.
void QelFrFFSFilletEvaluator::EvalDer1(double t, QelMathVector* der1, QelMathVector* der2) const {
  if (!der1 || !der2 || !_FilletSurf) return;
  const double s0 = SupportOneSectionValue();
  QelMathVector du, dv;
  // The spine runs along the parameter that the section does not use, so the derivative wanted is
  // du when the section runs along v, and dv otherwise.
  _FilletSurf->EvalFirstDeriv(MakeParam(s0, t), du, dv);
  *der1 = _IsoPar == QelIsoParameterV ? du : dv;
  _FilletSurf->EvalFirstDeriv(MakeParam(1 - s0, t), du, dv);
  *der2 = _IsoPar == QelIsoParameterV ? du : dv;
}

// Same choice of derivative as for the borders, taken halfway across the fillet at section value
// 0.5.
void QelFrFFSFilletEvaluator::EvalCenterDer1(double t, QelMathVector* der) const {
  if (!der || !_FilletSurf) return;
  QelMathVector du, dv;
  _FilletSurf->EvalFirstDeriv(MakeParam(0.5, t), du, dv);
  *der = _IsoPar == QelIsoParameterV ? du : dv;
}

}  // namespace galvorn
