/*
 * Prepares a ruled surface for development in a plane. FindSideForDevelop finds the direction of
 * the rulings, takes the two borders they join as directrices, and records the parameters at which
 * each directrix starts and ends. A border that shrinks to a point yields an apex in place of its
 * directrix. ComputeInitialPoint then relies on those members to lay the first ruling in the
 * plane, and may move the start parameters. The weaving step reads the same members, so it has to
 * come after both.
 */
#include <cmath>
#include <memory>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/analysis/surface_to_canonic.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/editing/surface_fitting.h"
#include "surface/development/development_tolerances.h"
#include "surface/development/ruled_development_cx2.h"

namespace galvorn {

// The rulings are the lines of constant u for rule direction 1 (so the directrices are the borders
// v = vmin and v = vmax, parametrised by u), and of constant v for rule direction 2.
void QelDevelopRuledSurfaceCx2::FindSideForDevelop(const QelSurface*& basic) {
  if (!basic) return;
  if (!GetFactory()) QelVyrRaiseNull();
  const short level = Level("QelDevelopRuledSurfaceCx2::FindSideForDevelop");

  // Both analyses evaluate _Surface within _WorkLimits, so they must precede the conversion, which
  // can rewrite those limits in the parameters of the NURBS surface. The conversion also needs the
  // rule direction to choose which degree to cap.
  DetectDegenerateBorders();
  _RuleDirection = ComputeRuleDirection();
  if (_RuleDirection == 0) {
    QelVyrOutput::GetOut() << "QelDevelopRuledSurfaceCx2::FindSideForDevelop  Not ruled "
                           << "\n";
  }

  QelSurface* working = _Surface;
  bool converted = false;
  if (!basic->IsATypeOf(QelNurbsSurfaceType)) {
    working = ConvertToNURBSSurface();
    if (!working) return;
    if (working != _Surface) {
      converted = true;
      if (level < QelVyrVersionLevel_RuledUnfold_Exact2DBoundingBoxOnNurbs) {
        // Below this level the whole NURBS surface becomes the working range; from it on,
        // ConvertToNURBSSurface has already mapped the limits itself.
        _WorkLimits = working->GetLimits();
      }
    }
  }
  const bool alongV = _RuleDirection == 2;
  const bool bothDegenerate = alongV ? _DegenerateBorders[kUMin] && _DegenerateBorders[kUMax]
                                     : _DegenerateBorders[kVMin] && _DegenerateBorders[kVMax];
  // With both directrix borders reduced to points there is no curve to develop. This exit comes
  // before the limits of _Surface are touched, so only a converted surface needs cleaning up.
  if (bothDegenerate) {
    if (converted) GetFactory()->Remove(working);
    return;
  }
  // The directrices are taken while _Surface carries the work limits; its own limits are put back
  // once the knots have been read.
  if (level >= QelVyrVersionLevel_UnfoldRuled_ShortSurfaceProblem && !converted) {
    _Surface->SetLimits(_WorkLimits);
  }
  ExtractDirectrices(working, converted);

  // Directrices run along v for rule direction 2 and along u otherwise, so the knots come from
  // that same direction. They belong to the working surface and must be read before it is removed.
  // The stored value is one less than the number of knots, hence -1 when there is no knot vector.
  const QelKnotVector* knots = alongV ? working->GetKnotVectorV() : working->GetKnotVectorU();
  _DirectrixKnotCount = static_cast<short>((knots ? knots->GetNumberOfKnots() : 0) - 1);
  if (!converted) {
    _Surface->SetLimits(_SurfaceLimits);
  } else {
    GetFactory()->Remove(working);
  }
}

void QelDevelopRuledSurfaceCx2::ExtractDirectrices(const QelSurface* working, bool converted) {
  const bool alongV = _RuleDirection == 2;
  // Kind 1 stands for curves of constant u, which run along v; kind 2 for curves of constant v,
  // which run along u. ReportParamOnDirx uses it to pick the coordinate that varies along the
  // directrix.
  const int isoKind = alongV ? 1 : 2;
  const QelIsoParameter iso = isoKind == 1 ? QelIsoParameterU : QelIsoParameterV;
  const double umin = _WorkLimits.GetULow(), vmin = _WorkLimits.GetVLow();
  const double umax = _WorkLimits.GetUHigh(), vmax = _WorkLimits.GetVHigh();
  QelSurParam corner = working->CreateParam(umin, vmin);
  QelCurve* directrices[2] = {nullptr, nullptr};
  for (int k = 0; k < 2; ++k) {
    if (alongV) {
      corner.SetU(k == 0 ? umin : umax);
    } else {
      corner.SetV(k == 0 ? vmin : vmax);
    }
    const bool degenerate =
        _DegenerateBorders[alongV ? (k == 0 ? kUMin : kUMax) : (k == 0 ? kVMin : kVMax)];
    // A collapsed border leaves its directrix null and its two parameters unset. The caller has
    // ruled out two collapsed borders, so at most one apex is written here.
    if (degenerate) {
      _Apex = std::make_unique<double[]>(3);
      working->EvalPoint(corner).GetCoord(_Apex.get());
      continue;
    }
    for (int j = 0; j < 2; ++j) {
      if (alongV) {
        corner.SetV(j == 0 ? vmin : vmax);
      } else {
        corner.SetU(j == 0 ? umin : umax);
      }
      // The curve is created at the first corner only and reused for the second. Slots 0 and 1 of
      // _DirectrixParams hold the start and end of the first directrix, slots 2 and 3 those of the
      // second.
      if (j == 0) directrices[k] = working->CreateIsoCurve(iso, corner, GetFactory());
      ReportParamOnDirx(j, converted, working, corner, directrices[k], _DirectrixParams[2 * k + j],
                        isoKind);
    }
  }
  _FirstDirectrix = directrices[0];
  _SecondDirectrix = directrices[1];
}

void QelDevelopRuledSurfaceCx2::DetectDegenerateBorders() {
  const double resolution = _Resolution;
  const double umin = _WorkLimits.GetULow(), vmin = _WorkLimits.GetVLow();
  const double umax = _WorkLimits.GetUHigh(), vmax = _WorkLimits.GetVHigh();
  // Each border: its first corner, its middle and its last corner.
  const QelSurParam samples[4][3] = {
      {{umin, vmin}, {umin, (vmin + vmax) / 2}, {umin, vmax}},
      {{umax, vmin}, {umax, (vmin + vmax) / 2}, {umax, vmax}},
      {{umin, vmin}, {(umin + umax) / 2, vmin}, {umax, vmin}},
      {{umin, vmax}, {(umin + umax) / 2, vmax}, {umax, vmax}},
  };
  // The rows of samples must stay in the order of the border constants by which the flags are
  // read: low u, high u, low v, high v.
  for (int border = 0; border < 4; ++border) {
    _DegenerateBorders[border] = true;
    const QelMathPoint first = _Surface->EvalPoint(samples[border][0]);
    double sum = 0;
    // Adds the distances from the first corner to the middle and to the last corner. The middle is
    // needed for closed borders, whose corners coincide: on a full circle of radius 10 it lies 20
    // away. With a resolution of 0.001, two distances of 0.0006 add up to 0.0012 and the border
    // counts as a curve.
    for (int i = 1; i < 3 && sum < resolution; ++i) {
      sum += first.DistanceTo(_Surface->EvalPoint(samples[border][i]));
    }
    if (sum > resolution) _DegenerateBorders[border] = false;
  }
}

int QelDevelopRuledSurfaceCx2::ComputeRuleDirection() {
  std::unique_ptr<QelSurfaceToCanonic> recogniser(
      QelCreateSurfaceToCanonic(GetFactory(), _Surface, _Resolution, QelSkillAdvanced));
  recogniser->SetLimits(_WorkLimits);
  recogniser->SearchRuleDirection(2);
  recogniser->Run();
  return recogniser->GetRuleDirection();
}

QelSurface* QelDevelopRuledSurfaceCx2::ConvertToNURBSSurface() {
  std::unique_ptr<QelSurFittingToNurbsSur> fitter(
      QelCreateSurFittingToNurbsSur(GetFactory(), GetSoftwareConfiguration(), _Surface, _WorkLimits,
                                    _Resolution, 1, QelSkillAdvanced));
  if (!fitter) return nullptr;
  // Keeping the parametrisation lets the border parameters of _Surface be carried over to the
  // NURBS surface.
  fitter->ImposeSameParametrization();
  // The rulings run along u for direction 2 and along v for direction 1. Capping the degree at 1
  // there keeps them straight in the fitted surface.
  if (_RuleDirection == 2) {
    fitter->SetMaxDegreeU(1);
  } else if (_RuleDirection == 1) {
    fitter->SetMaxDegreeV(1);
  }
  fitter->Run();
  QelNurbsSurface* nurbs = fitter->GetNurbsSurface();
  if (nurbs && Level("QelDevelopRuledSurfaceCx2::ConvertToNURBSSurface") >=
                   QelVyrVersionLevel_RuledUnfold_Exact2DBoundingBoxOnNurbs) {
    // Replaces _WorkLimits with the matching parameters on the NURBS surface. After this the
    // limits no longer apply to _Surface and must be used with the returned surface.
    QelSurParam low, high;
    fitter->GetResultParam(low, _WorkLimits.GetLow());
    fitter->GetResultParam(high, _WorkLimits.GetHigh());
    _WorkLimits = QelSurLimits(nurbs->CreateParam(low.GetU(), low.GetV()),
                               nurbs->CreateParam(high.GetU(), high.GetV()));
  }
  return nurbs;
}

void QelDevelopRuledSurfaceCx2::ReportParamOnDirx(int end, bool converted,
                                                  const QelSurface* working,
                                                  const QelSurParam& corner,
                                                  const QelCurve* directrix, QelCrvParam& param,
                                                  int isoKind) {
  if (!directrix || !working) QelVyrRaiseNull();
  if (!converted) {
    // Nearest points tie to the lowest parameter: the search for the end starts from the high
    // limit so that a closed directrix gives its end there.
    const QelMathPoint point = working->EvalPoint(corner);
    std::unique_ptr<QelDistanceMinPtCrv> distance(
        QelCreateDistanceMin(GetFactory(), point, directrix, QelSkillAdvanced));
    if (end == 1) {
      distance->SetPoint(point, directrix->GetEndLimit());
    } else {
      distance->SetPoint(point, directrix->GetStartLimit());
    }
    distance->Run();
    param = distance->GetCrvParam();
    return;
  }
  // On a converted surface no point is projected: the parameter is the curve's own limit at older
  // levels, and otherwise the work limit in the direction the directrix follows.
  if (Level("QelDevelopRuledSurfaceCx2::ReportParamOnDirx") <
      QelVyrVersionLevel_RuledUnfold_Exact2DBoundingBoxOnNurbs) {
    param = end == 0 ? directrix->GetStartLimit() : directrix->GetEndLimit();
    return;
  }
  const QelSurParam limit = end == 0 ? _WorkLimits.GetLow() : _WorkLimits.GetHigh();
  param = directrix->CreateParam(isoKind == 1 ? limit.GetV() : limit.GetU());
}

bool QelDevelopRuledSurfaceCx2::ComputeInitialPoint(double ruling[4]) {
  if (!GetFactory()) QelVyrRaiseNull();
  const short level = Level("");
  const DevelopmentTolerances tolerances = DevelopmentTolerances::Of(GetFactory());
  // The ruling is (x1, y1, x2, y2). Its first end stays at the origin and only y2 is filled, so
  // the ruling lies on the y axis with its true length.
  for (int i = 0; i < 4; ++i) ruling[i] = 0;
  QelCrvParam t1 = _DirectrixParams[0];
  QelCrvParam t2 = _DirectrixParams[2];
  double& y2 = ruling[3];
  if (_Apex) {
    // With an apex, the length is measured from the start of the one directrix that exists,
    // whichever side it is on.
    const QelCurve* existing = _FirstDirectrix ? _FirstDirectrix : _SecondDirectrix;
    const QelCrvParam& start = _FirstDirectrix ? t1 : t2;
    y2 = existing->EvalPoint(start).DistanceTo(QelMathPoint(_Apex.get()));
  } else {
    if (!_FirstDirectrix || !_SecondDirectrix) {
      QelVyrnull();
      return false;
    }
    const double h =
        level < QelVyrVersionLevel_Sweep_XScaleStep15 ? tolerances.valueA : tolerances.valueB;
    const double range1 = _DirectrixParams[1].GetParam() - _DirectrixParams[0].GetParam();
    const double range2 = _DirectrixParams[3].GetParam() - _DirectrixParams[2].GetParam();
    // Scales the second step so that both directrices advance by the same fraction of their
    // ranges: with ranges 2 and 6, a step of 0.01 on the first gives 0.03 on the second.
    const double h2 = range1 != 0 ? h * range2 / range1 : h;
    // The directrices may meet at their start, which leaves the first ruling without a direction.
    // Up to three positions are tried, and stopping at a long enough ruling keeps t1 and t2
    // matched to the measured y2.
    for (int attempt = 0; attempt < 3; ++attempt) {
      y2 = _FirstDirectrix->EvalPoint(t1).DistanceTo(_SecondDirectrix->EvalPoint(t2));
      if (y2 > tolerances.length) break;
      QelVyrOutput::GetOut() << "QelDevelopRuledSurfaceCx2: trying init using perturbation"
                             << "\n";
      t1 = _FirstDirectrix->CreateParam(t1.GetParam() + h);
      t2 = _SecondDirectrix->CreateParam(t2.GetParam() + h2);
    }
  }
  // Written as a negation so that a NaN length is refused too. The stored parameters are still
  // untouched at this point.
  if (!(y2 > tolerances.length)) return false;

  if (level >= QelVyrVersionLevel_ShellUnfold_OriginShift) {
    const double bound = GetFactory()->GetModelSize();
    auto inside = [&] {
      for (int i = 0; i < 4; ++i) {
        if (std::abs(ruling[i]) > bound) return false;
      }
      return true;
    };
    // The integration confines each coordinate to plus or minus the model size. Centring the
    // ruling on the origin keeps its length and doubles the room: with a bound of 1000, a length
    // of 1500 becomes -750 to 750, while 2400 still sticks out at 1200.
    if (!inside()) {
      const double middle = (ruling[1] + ruling[3]) / 2;
      ruling[1] -= middle;
      ruling[3] -= middle;
      if (!inside()) {
        QelVyrOutput::GetOut() << "Init point out of domain"
                               << "\n";
        QelVyrnull();
      }
    }
  }
  // Stores the starts actually used, so that the weaving maps and integrates the directrices from
  // the ruling measured here.
  _DirectrixParams[0] = t1;
  _DirectrixParams[2] = t2;
  return true;
}

}  // namespace galvorn
