// The parametrisation analyses of the sweep checker: arcs, degrees and control points of the
// inputs once converted to NURBS, and arcs and degrees of the result surfaces.

#include <algorithm>

#include "galvorn/curve/approximation/chain_to_nurbs.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/sweep/check/sweep_checker.h"

namespace galvorn {

// Converts the composite to NURBS and reads its figures from the converted curves, so they
// describe the conversion and not the input as stored. The outputs are cleared first: a missing
// input or a failed conversion gives 0 control points and empty lists. `arcs` and `degrees` may be
// null; otherwise they need room for n entries.
void QelFrFSweepChecker::ParamAnalysisOfACCV(QelFrFCompositeCurve* ccv, int n, int* arcs,
                                             int* degrees, int& controlPoints,
                                             QelRawColldouble& params, QelRawCollint& curves) {
  params.RemoveAll();
  curves.RemoveAll();
  controlPoints = 0;
  if (!_Factory || !ccv) {
    QelVyrnull();
    return;
  }
  QelConvertCcvToNurbs converter(_Factory, ccv);
  converter.Run();
  QelFrFCompositeCurve* result = converter.GetCcvNurbs();
  if (!result) {
    QelVyrnull();
    return;
  }
  // The conversion may yield a number of curves other than n; the smaller count keeps the writes
  // inside the caller's arrays. Entries past it keep their former values.
  const int count = std::min(n, result->GetNumberOfCurves());
  for (int k = 0; k < count; ++k) {
    const QelCurve* curve = result->GetCurve(k);
    const QelKnotVector* knots = curve ? curve->GetKnotVector() : nullptr;
    if (!knots) {
      QelVyrnull();
      continue;
    }
    if (arcs) arcs[k] = knots->GetNumberOfKnots() - 1;
    if (degrees) degrees[k] = knots->GetDegree();
    const int m = knots->GetNumberOfControlPoints();
    // Neighbouring curves share a control point, so each adds one less than it has and the final
    // one is added after the loop. Curves with 6 and 4 control points give 5 + 3 + 1 = 9, and the
    // list below receives 5 + 4 = 9 positions.
    controlPoints += m - 1;
    const QelCrvLimits limits = result->GetCurveLimits(k);
    const double t0 = limits.GetLow().GetParam(), t1 = limits.GetHigh().GetParam();
    // A curve of no length would divide by zero. Its positions are left out while its control
    // points stay counted, so the sizes then differ and ComputeMaxDist does not use the list.
    if (t1 - t0 <= 0) continue;
    const int last = k == count - 1 ? m : m - 1;
    for (int r = 1; r <= last; ++r) {
      // Stored as a ratio of the curve's limits, since the input may have another parameter range
      // than its conversion; ComputeMaxDist maps it back.
      params.Append((knots->ParameterAssociatedToVertexRank(r) - t0) / (t1 - t0));
      curves.Append(k);
    }
  }
  controlPoints += 1;
  // Set before the removal, so that the converted curves are released with their composite.
  result->SetRemoveCurvesOnRelease(1);
  Remove(result);
}

// Runs once; later calls return at the flag. The three vertex lists are written by guide index and
// not sized here, so they must already hold _GuideCount entries.
void QelFrFSweepChecker::GuideParamAnalysis() {
  if (_GuideParamDone) return;
  if (_Spine) {
    _SpineParam.arcs.assign(_SpineCount, 0);
    _SpineParam.degrees.assign(_SpineCount, 0);
    int total = 0;
    // The spine's control points are not kept: these locals only satisfy the call, and just its
    // arcs and degrees are stored.
    QelRawColldouble params;
    QelRawCollint curves;
    ParamAnalysisOfACCV(_Spine, _SpineCount, _SpineParam.arcs.data(), _SpineParam.degrees.data(),
                        total, params, curves);
  }
  if (_GuideCount > 0) {
    _GuideParams.assign(_GuideCount, {});
    for (int g = 0; g < _GuideCount; ++g) {
      _GuideParams[g].arcs.assign(_GuideCurveCount, 0);
      _GuideParams[g].degrees.assign(_GuideCurveCount, 0);
      ParamAnalysisOfACCV(_Guides ? _Guides[g] : nullptr, _GuideCurveCount,
                          _GuideParams[g].arcs.data(), _GuideParams[g].degrees.data(),
                          _GuideVertexTotals[g], _GuideVertexParams[g], _GuideVertexCurves[g]);
    }
  }
  // The result surfaces are counted along the spine if there is one, otherwise along the guides.
  // This has to be set before the call below, which loops over it.
  _LongitudinalCount = _Spine ? _SpineCount : _GuideCurveCount;
  _LongitudinalParam.arcs.assign(_LongitudinalCount, 0);
  _LongitudinalParam.degrees.assign(_LongitudinalCount, 0);
  ParamAnalysisOfTheLongitudinalSweepSurfaces();
  _GuideParamDone = 1;
}

// The counterpart for the profiles, with the same single run and the same need for vertex lists
// sized beforehand. Without profiles, one surface across the sweep is assumed.
void QelFrFSweepChecker::ProfileParamAnalysis() {
  if (_ProfileParamDone) return;
  if (_ProfileCount >= 1) {
    _ProfileParams.assign(_ProfileCount, {});
    for (int p = 0; p < _ProfileCount; ++p) {
      _ProfileParams[p].arcs.assign(_ProfileCurveCount, 0);
      _ProfileParams[p].degrees.assign(_ProfileCurveCount, 0);
      ParamAnalysisOfACCV(_Profiles ? _Profiles[p] : nullptr, _ProfileCurveCount,
                          _ProfileParams[p].arcs.data(), _ProfileParams[p].degrees.data(),
                          _ProfileVertexTotals[p], _ProfileVertexParams[p],
                          _ProfileVertexCurves[p]);
    }
    _TransversalCount = _ProfileCurveCount;
  } else {
    _TransversalCount = 1;
  }
  _TransversalParam.arcs.assign(_TransversalCount, 0);
  _TransversalParam.degrees.assign(_TransversalCount, 0);
  ParamAnalysisOfTheTransversalSweepSurfaces();
  _ProfileParamDone = 1;
}

// Reads the U knots of the first column of surfaces, taken as representative of the whole grid. An
// absent surface is reported and keeps the zeros assigned by the caller.
void QelFrFSweepChecker::ParamAnalysisOfTheLongitudinalSweepSurfaces() {
  for (int j = 0; j < _LongitudinalCount; ++j) {
    QelSurface* surface = Surface(0, j);  // null past the grid
    if (!surface) {
      QelVyrnull();
      continue;
    }
    const QelKnotVector* knots = surface->GetBasicSurface()->GetKnotVectorU();
    _LongitudinalParam.arcs[j] = knots ? knots->GetNumberOfKnots() - 1 : 0;
    _LongitudinalParam.degrees[j] = knots ? knots->GetDegree() : 0;
  }
}

// Does the same across the sweep with the V knots of the first row. Besides null, a surface that
// fails the validity check is passed over and keeps its zeros.
void QelFrFSweepChecker::ParamAnalysisOfTheTransversalSweepSurfaces() {
  for (int i = 0; i < _TransversalCount; ++i) {
    QelSurface* surface = Surface(i, 0);
    if (!surface || !QelVyrValidObject(surface)) {
      qelvyrerror();
      continue;
    }
    const QelKnotVector* knots = surface->GetBasicSurface()->GetKnotVectorV();
    _TransversalParam.arcs[i] = knots ? knots->GetNumberOfKnots() - 1 : 0;
    _TransversalParam.degrees[i] = knots ? knots->GetDegree() : 0;
  }
}

namespace {

// The count is given even when nothing was analysed, so callers must test the pointers before
// reading. The pointers lead into the checker's own vectors: they are not to be freed, and they
// lapse when an analysis assigns those vectors again.
void AnswerParametrisation(QelFrFSweepChecker::Parametrisation* analysis, int size, int& count,
                           int*& arcs, int*& degrees) {
  count = size;
  const bool filled = analysis && !analysis->arcs.empty();
  arcs = filled ? analysis->arcs.data() : nullptr;
  degrees = filled ? analysis->degrees.data() : nullptr;
}

}  // namespace

// An index out of range is answered like an analysis that was not run: null arrays, with the usual
// curve count.
void QelFrFSweepChecker::GetGuidesParamAnalysis(int guide, int& count, int*& arcs, int*& degrees) {
  const bool known = guide >= 0 && guide < static_cast<int>(_GuideParams.size());
  AnswerParametrisation(known ? &_GuideParams[guide] : nullptr, _GuideCurveCount, count, arcs,
                        degrees);
}

void QelFrFSweepChecker::GetProfilesParamAnalysis(int profile, int& count, int*& arcs,
                                                  int*& degrees) {
  const bool known = profile >= 0 && profile < static_cast<int>(_ProfileParams.size());
  AnswerParametrisation(known ? &_ProfileParams[profile] : nullptr, _ProfileCurveCount, count, arcs,
                        degrees);
}

void QelFrFSweepChecker::GetSpineParamAnalysis(int& count, int*& arcs, int*& degrees) {
  AnswerParametrisation(&_SpineParam, _SpineCount, count, arcs, degrees);
}

void QelFrFSweepChecker::GetLongitudinalSweepParamAnalysis(int& count, int*& arcs, int*& degrees) {
  AnswerParametrisation(&_LongitudinalParam, _LongitudinalCount, count, arcs, degrees);
}

void QelFrFSweepChecker::GetTransversalSweepParamAnalysis(int& count, int*& arcs, int*& degrees) {
  AnswerParametrisation(&_TransversalParam, _TransversalCount, count, arcs, degrees);
}

}  // namespace galvorn
