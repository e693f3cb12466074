/*
 * Rebuilds the curves of a chain as NURBS curves that carry a knot at each imposed position inside
 * the chain, and records the positions as parameters along the whole chain. Run first reads the
 * ranges and tolerances, then sets aside positions lying on the chain's ends, then inserts the
 * remaining knots curve by curve. The later steps use what the earlier ones leave in the members,
 * so the order is fixed. The rebuilt curves stay in work arrays until a chain is asked for and
 * built.
 */
#include "surface/net/homogenization/dominant_c0_computation.h"

#include <cmath>
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/multiform/multiform.h"
#include "surface/net/homogenization/dominant_curves.h"
#include "surface/net/tools/c2_pieces.h"
#include "surface/net/tools/net_tools.h"

namespace galvorn {

// A negative number of positions counts as none. _Parameters has one slot per position plus one
// for each end of the chain, so position i is held in slot i + 1. Its size is read from the member
// _NPositions, which must therefore be declared before it in the class.
QelFrFNetC0DominantComputation::QelFrFNetC0DominantComputation(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelFrFCompositeCurve* ccv,
    int nCurves, double tolerance, int nPositions, QelFrFCCvParam* positions, int makeCCV)
    : _Factory(factory),
      _Configuration(configuration),
      _Ccv(ccv),
      _Positions(positions),
      _NCurves(nCurves),
      _Tolerance(tolerance),
      _SnapLength(0.1 * factory->GetResolution(0)),
      _NPositions(nPositions > 0 ? nPositions : 0),
      _MakeCCV(makeCCV),
      _Parameters(_NPositions + 2, 0.0) {}

QelFrFNetC0DominantComputation::~QelFrFNetC0DominantComputation() = default;

void QelFrFNetC0DominantComputation::Run() {
  const std::unique_ptr<DominantCurves> curves = AllocateWorkArrays();
  ReadDominantCurves(*curves);
  FindEnds();
  InsertImposedKnots(*curves);
  // Without a chain nothing holds the rebuilt curves: they leave the factory with the work arrays.
  if (_MakeCCV) {
    // Keep comes after the build, so a failure while building leaves the curves unkept.
    _Result = curves->BuildChain(_Configuration);
    curves->Keep();
  }
}

std::unique_ptr<DominantCurves> QelFrFNetC0DominantComputation::AllocateWorkArrays() const {
  return std::make_unique<DominantCurves>(*_Ccv, _Factory);
}

void QelFrFNetC0DominantComputation::ReadDominantCurves(DominantCurves& curves) {
  // The chain's own count replaces the one given to the constructor.
  _NCurves = curves.Count();
  _Parameters[0] = curves.cumulative[0];
  _Parameters[_NPositions + 1] = curves.cumulative[_NCurves];
  ComputeRefitTolerances(_Factory, _Configuration, _Ccv, _ParameterTolerance, _LengthTolerance);
  _SquaredLengthTolerance = _LengthTolerance * _LengthTolerance;
}

// Ends are recognised by distance between points, not by parameters, and a position found there
// takes the exact end parameter. With four positions, the first and last on the ends, _NInner
// becomes 2 and the insertion runs over ranks 1 and 2.
void QelFrFNetC0DominantComputation::FindEnds() {
  if (_NPositions == 0) return;
  _NInner = _NPositions;
  QelFrFCCvParam start;
  QelFrFCCvParam end;
  _Ccv->GetLimits(start, end);
  if (IsNearPoint(_Ccv->EvalPoint(start), _Ccv->EvalPoint(_Positions[0]), _SnapLength)) {
    --_NInner;
    _StartOnFirst = 1;
    _Parameters[1] = _Parameters[0];
  }
  // A single position already matched to the start must not be counted again at the end, as could
  // happen on a closed chain.
  if (_NInner == 0) return;
  if (IsNearPoint(_Ccv->EvalPoint(_Positions[_NPositions - 1]), _Ccv->EvalPoint(end),
                  _SnapLength)) {
    --_NInner;
    _EndOnLast = 1;
    _Parameters[_NPositions] = _Parameters[_NPositions + 1];
  }
}

// Consecutive positions on the same curve are handled as one run: curve indices 0, 0, 2 give a run
// of two and a run of one. Each run starts again from the input curve and overwrites the current
// one, so the positions must come grouped by curve.
void QelFrFNetC0DominantComputation::InsertImposedKnots(DominantCurves& curves) {
  const int last = _NPositions - 1 - _EndOnLast;
  for (int i0 = _StartOnFirst; _NInner > 0 && i0 <= last;) {
    const int c = _Positions[i0].GetCurveIndex();
    std::vector<double> params;
    int m = 0;
    while (i0 + m <= last && _Positions[i0 + m].GetCurveIndex() == c) {
      params.push_back(_Positions[i0 + m].GetCrvParam().GetParam());
      ++m;
    }
    const std::unique_ptr<QelFrFNurbsMultiForm> form(
        ElementaryMultiForm(_Factory, _Configuration, *curves.input[c], curves.limits[c], false));
    std::vector<double> used;
    InsertKnotsOnCurve(curves, m, params.data(), *form, c, i0, used);

    ArcLengthRule rule;
    rule.parameterTolerance = _ParameterTolerance;
    rule.squaredLength = _SquaredLengthTolerance;
    rule.epsilon = _Factory->GetTolerance()->GetNoiseLength();
    // The allowance is shared by the whole chain: with five positions and two knots removed so
    // far, the next curve may lose three.
    rule.removable = _NPositions - _RemovedKnots;
    std::vector<double> removed;
    if (!CheckArcLength(*curves.input[c], *form, m, used.data(), rule, removed)) {
      _RemovedKnots = 0;
      RaiseArcLengthError();
    }
    _RemovedKnots += static_cast<int>(removed.size());
    curves.current[c] = form->ConvertToNurbsCurve(_Factory);
    i0 += m;
  }
  for (int c = 0; c < curves.Count(); ++c) {
    if (!curves.IsRebuilt(c)) ConvertCurveToNurbs(curves, c);
  }
}

void QelFrFNetC0DominantComputation::InsertKnotsOnCurve(const DominantCurves& curves, int m,
                                                        const double* params,
                                                        QelFrFNurbsMultiForm& form, int c, int i0,
                                                        std::vector<double>& used) {
  // Lengths are measured on a copy taken before the loop; raising the degree and inserting knots
  // change neither shape nor parameters, so it serves every position.
  const QelTemporary<QelNurbsCurve> temporary(form.ConvertToNurbsCurve(_Factory));
  const QelMassProperties1D lengths(_Configuration, temporary.Get());
  int degree = form.GetDegree();
  for (int k = 0; k < m; ++k) {
    const QelKnotVector& knots = *form.GetKnotVector();
    // Read again for each position, so that one close to a knot just inserted snaps to it instead
    // of adding another.
    const std::vector<double> present(knots.GetKnots(),
                                      knots.GetKnots() + knots.GetNumberOfKnots());
    double t = params[k];
    // Recorded before snapping: the imposed value is kept here, while the parameter of the knot
    // really used goes to `used`.
    _Parameters[i0 + 1 + k] = curves.GlobalParameter(c, t);
    bool snapped = false;
    for (double u : present) {
      const double along = lengths.GetLengthFromParams(QelCrvParam(u), QelCrvParam(params[k]));
      if (std::fabs(along) < _SnapLength) {
        t = u;
        snapped = true;
      }
    }
    if (!snapped) {
      if (degree < 3) {
        form.IncreaseDegree(3 - degree);
        degree = form.GetDegree();
      }
      // Multiplicity degree - 2 leaves second-order continuity at the knot: 1 for degree 3, 3 for
      // degree 5. Below degree 3 it would be zero or less, hence the raise above.
      form.KnotInsertion(t, degree - 2);
    }
    used.push_back(t);
  }
}

void QelFrFNetC0DominantComputation::ConvertCurveToNurbs(DominantCurves& curves, int c) {
  OnSurfaceRebuild rule;
  rule.fitted = true;
  rule.tolerance = 0.1 * _Factory->GetResolution(0);
  curves.current[c] =
      RebuildAsNurbs(_Factory, _Configuration, curves.input[c], curves.limits[c], rule);
}

}  // namespace galvorn
