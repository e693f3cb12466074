#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "surface/net/homogenization/dominant_curves.h"
#include "surface/net/homogenization/net_homogenization.h"
#include "surface/net/tools/c2_pieces.h"

namespace galvorn {

namespace {

/// Inserts a knot at each curve parameter of the group, degree 3 at least, multiplicity
/// degree - 2, even where the parameter falls on a knot (within a tenth of the resolution in
/// parameter and in distance), whose value it then takes. Answers the parameters used.
std::vector<double> InsertRowKnots(QelFrFNurbsMultiForm& form, const std::vector<double>& params,
                                   double snap) {
  std::vector<double> used;
  for (double t : params) {
    if (form.GetDegree() < 3) form.IncreaseDegree(3 - form.GetDegree());
    const int multiplicity = form.GetDegree() - 2;
    const QelMathPoint at = form.EvalPoint(t);
    const QelKnotVector& knots = *form.GetKnotVector();
    double value = t;
    for (int k = 1; k <= knots.GetNumberOfKnots(); ++k) {
      const double u = knots.GetKnotValue(k);
      if (std::fabs(t - u) < snap && at.DistanceTo(form.EvalPoint(u)) < snap) value = u;
    }
    form.KnotInsertion(value, multiplicity);
    used.push_back(value);
  }
  return used;
}

}  // namespace

void QelFrFNetHomogenizationCx2::ConvertDominantCCV(int nInner, QelFrFCCvParam** rows) {
  const int d = _DominantIndex - 1;
  QelFrFCompositeCurve* input = _Inputs[d];
  ComputeRefitTolerances(_Factory, _Configuration, input, _SquaredTolerance, _Resolution);
  DominantCurves curves(*input, _Factory);
  const int nc = curves.Count();
  _NDominantCurves = nc;
  _Orientations = curves.orientations;
  _SupportOrientations = curves.sides;
  _ImposedRowParameters[0] = curves.cumulative[0];
  _ImposedRowParameters[nInner + 1] = curves.cumulative[nc];

  if (nInner < 1) {
    OnSurfaceRebuild fitted;
    fitted.tolerance = _Factory->GetResolution(0);
    for (int i = 0; i < nc; ++i) {
      curves.current[i] =
          RebuildAsNurbs(_Factory, _Configuration, curves.input[i], curves.limits[i], fitted);
    }
  } else {
    OnSurfaceRebuild onSupport;
    onSupport.fitted = false;
    if (rows[1][d].GetCurveIndex() != 0) {
      curves.current[0] =
          RebuildAsNurbs(_Factory, _Configuration, curves.input[0], curves.limits[0], onSupport);
    }
    const double snap = 0.1 * _Factory->GetResolution(0);
    for (int k0 = 1; k0 <= nInner;) {
      const int c = rows[k0][d].GetCurveIndex();
      std::vector<double> params;
      int m = 0;
      while (k0 + m <= nInner && rows[k0 + m][d].GetCurveIndex() == c) {
        const double t = rows[k0 + m][d].GetCrvParam().GetParam();
        _ImposedRowParameters[k0 + m] = curves.GlobalParameter(c, t);
        params.push_back(t);
        ++m;
      }
      QelFrFNurbsMultiForm* form =
          ElementaryMultiForm(_Factory, _Configuration, *curves.input[c], curves.limits[c], false);
      const std::unique_ptr<QelFrFNurbsMultiForm> owned(form);
      std::vector<double> used = InsertRowKnots(*form, params, snap);
      // A row that fell on a knot of its curve was put on that knot, and from the level it takes
      // the knot's parameter: the fit on the dominant reads each row at a knot within the fine
      // length, and found none for a row that kept its own parameter.
      if (GetVyrLevel(_Configuration, "") >=
          QelVyrVersionLevel_NetHomogenization_RowsAtTheirKnots) {
        for (int n = 0; n < m; ++n)
          _ImposedRowParameters[k0 + n] = curves.GlobalParameter(c, used[n]);
      }
      CheckArcLength(curves.input[c], form, c, m, used.data());
      if (curves.IsRebuilt(c)) _Factory->Remove(curves.current[c]);
      curves.current[c] = form->ConvertToNurbsCurve(_Factory);
      k0 += m;
    }
    if (!curves.IsRebuilt(nc - 1)) {
      const std::unique_ptr<QelFrFNurbsMultiForm> last(ElementaryMultiForm(
          _Factory, _Configuration, *curves.input[nc - 1], curves.limits[nc - 1], false));
      curves.current[nc - 1] = last->ConvertToNurbsCurve(_Factory);
    }
  }
  QelFrFCompositeCurve* rebuilt = curves.BuildChain(_Configuration);
  curves.Keep();
  ReleaseWithCurves(_DominantCCV);
  _DominantCCV = rebuilt;
}

void QelFrFNetHomogenizationCx2::CheckArcLength(QelCurve* curve, QelFrFNurbsMultiForm*& form, int c,
                                                int m, double* imposed) {
  ArcLengthRule rule;
  rule.parameterTolerance = _SquaredTolerance;
  rule.squaredLength = _Resolution * _Resolution;
  rule.epsilon = _Factory->GetTolerance()->GetNoiseLength();
  std::vector<double> removed;
  if (!galvorn::CheckArcLength(*curve, *form, m, imposed, rule, removed)) {
    _SkippedKnots.clear();
    RaiseArcLengthError();
  }
  for (double value : removed) {
    _SkippedKnots.push_back({c, value});
    QelVyrOutput::GetOut() << "icour = " << static_cast<int>(_SkippedKnots.size()) - 1 << std::endl;
  }
}

}  // namespace galvorn
