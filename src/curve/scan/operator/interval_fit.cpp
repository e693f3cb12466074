/*
 * Fits one interval and guards the result against a curve that starts or ends backwards or is far
 * too long, with an interpolation of the interval's points as the fallback. RunAndRattrapInterpol
 * runs the fitter, compares end tangents when slideFlag is set, fits again without slide
 * iterations if they oppose, and finally lets RattrapResult replace a missing or overlong fit. The
 * outcome is left in the interval's result and flags. ModifyCurrentCurve is a separate step that
 * adapts a finished multiform to imposed tangents and curvatures at its ends.
 */
#include <cmath>
#include <memory>

#include "galvorn/curve/conversion/point_interpolation.h"
#include "galvorn/curve/editing/adaptation.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/spline/eval_command.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "interval.h"

namespace galvorn {

// Declared by hand here and again in the densification code, so a change of signature has to be
// made in both places.
std::unique_ptr<QelFrFNurbsMultiForm> InterpolatePoints(QelGeoFactory* factory,
                                                        QelSoftwareConfiguration* configuration,
                                                        const QelMathSetOfPointsND& points,
                                                        const QelKnotVector* knots);

namespace {

/// The unit first derivatives at both ends of a multiform.
void EndTangents(const QelFrFNurbsMultiForm& multiform, QelMathVector& start, QelMathVector& end) {
  const QelKnotVector& knots = *multiform.GetKnotVector();
  QelMathPoint point;
  multiform.EvalAtParameter(knots.GetFirstKnot(), QelEvalUpToOrder(1), &point, &start);
  multiform.EvalAtParameter(knots.GetLastKnot(), QelEvalUpToOrder(1), &point, &end);
  start.NormalizeOrZero();
  end.NormalizeOrZero();
}

/// The length of a multiform, measured on its curve in the factory.
double LengthOf(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                const QelFrFNurbsMultiForm& multiform) {
  // The curve exists only for the measurement; it is removed from the factory once its length has
  // been read, so repeated calls do not pile up curves there.
  QelNurbsCurve* curve = multiform.ConvertToNurbsCurve(factory);
  const double length = QelMassProperties1D(configuration, curve).GetLength();
  factory->Remove(curve);
  return length;
}

}  // namespace

// Returns 1 only when the comparison interpolation fails, with its exception in `error`; the fit
// then stays in place and RattrapResult is not run. A failed fit still returns 0 and shows as
// valid = 0, even if an interpolant later takes its place.
int QelFrFSmoothingOperCx2::RunAndRattrapInterpol(int cutting, Interval& interval, int knotCount,
                                                  int slideFlag, std::unique_ptr<QelError>& error) {
  interval.interpolated = 0;
  interval.valid = 1;
  if (!interval.fitter) {
    QelVyrnull();
    return 0;
  }
  try {
    interval.fitter->Run();
    GetMultiformSolution(interval.fitter.get(), interval.result);
  } catch (const QelError&) {
    // With result and fitter both gone, the twist test and the second fit are skipped, and control
    // goes straight to RattrapResult.
    interval.valid = 0;
    interval.result.reset();
    interval.fitter.reset();
  }
  bool twisted = false;
  if (interval.result && slideFlag) {
    if (!interval.result->GetKnotVector()) {
      QelVyrnull();
      return 0;
    }
    QelMathVector fitStart, fitEnd;
    EndTangents(*interval.result, fitStart, fitEnd);
    QelMathSetOfPointsND smoothed = *interval.points;
    const int n = interval.n;
    // Five passes of 1-2-1 averaging with both end points fixed. Each pass works in place, so a
    // point already sees its smoothed predecessor: from 0, 0, 4, 0 the second value becomes 1 and
    // the third 0.25 + 2 = 2.25.
    for (int pass = 0; pass < 5; ++pass) {
      for (int k = 1; k <= n - 2; ++k) {
        const QelMathPoint p = 0.25 * smoothed.GetPoint3D(k - 1) + 0.5 * smoothed.GetPoint3D(k) +
                               0.25 * smoothed.GetPoint3D(k + 1);
        smoothed.SetPoint(p.Data(), k);
      }
    }
    QelSoftwareConfiguration* used =
        GetVyrLevel(_Configuration, "") >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV13
            ? _Configuration
            : nullptr;
    QelInterpolPtToNurbsCrv* interpolation =
        QelCreateInterpolPtToNurbsCrv(_Factory, used, &smoothed, 0, 1, 2, QelSkillAdvanced);
    if (!interpolation) QelFatalError("AssertionFailed:NULL != MyInterpol");
    error = RunInterpol(interpolation);
    if (error) {
      Remove(interpolation);
      return 1;
    }
    // The multiform has to be taken over before the interpolation is removed.
    std::unique_ptr<QelFrFNurbsMultiForm> interpolant(interpolation->GetNurbsMultiForm());
    Remove(interpolation);
    // Without an interpolant, the interval's own end derivatives serve for the comparison.
    QelMathVector interpolatedStart = interval.first.front().Normalized();
    QelMathVector interpolatedEnd = interval.first.back().Normalized();
    if (interpolant) EndTangents(*interpolant, interpolatedStart, interpolatedEnd);
    // A twist means an angle of more than 90 degrees at either end; a dot product of exactly 0
    // passes.
    twisted = fitStart.Dot(interpolatedStart) < 0 || fitEnd.Dot(interpolatedEnd) < 0;
    if (twisted) {
      QelVyrOutput::GetOut() << " Attention peut-etre un Twist a cause de l'iteration --------- "
                             << '\n';
    }
  }
  if (twisted && interval.fitter && slideFlag) {
    interval.fitter->SetSlideIterations(0);
    try {
      if (cutting) {
        // The knots are computed and set afresh before the second run. knotCount is a local copy
        // here, so the caller does not see the new count, while the knots and multiplicities are
        // updated in the interval.
        CallImposedCuttingPoints(interval.fitter.get(), interval.a, interval.b, interval.positions,
                                 interval.n, interval.u.data(), interval.densified, knotCount,
                                 interval.knots, interval.multiplicities);
      }
      interval.fitter->Run();
      GetMultiformSolution(interval.fitter.get(), interval.result);
    } catch (const QelError&) {
      // The first, twisted fit is not kept as a substitute; the empty result makes RattrapResult
      // try the interpolant.
      interval.valid = 0;
      interval.result.reset();
      interval.fitter.reset();
    }
  }
  try {
    interval.interpolated = RattrapResult(interval.points.get(), interval.result);
  } catch (const QelError&) {
    QelVyrOutput::GetOut() << "Error dans RattrapResult " << '\n';
  }
  return 0;
}

// Null means that the run succeeded, or that there was nothing to run.
std::unique_ptr<QelError> QelFrFSmoothingOperCx2::RunInterpol(
    QelInterpolPtToNurbsCrv* interpolation) {
  if (!interpolation) return nullptr;
  try {
    interpolation->Run();
  } catch (const QelError& caught) {
    return caught.Clone();  // handed back, not dropped
  }
  return nullptr;
}

// Returns true only when the interpolant has replaced the result. If no interpolant can be made,
// the result stays as it was, which may be null.
bool QelFrFSmoothingOperCx2::RattrapResult(const QelMathSetOfPointsND* points,
                                           std::unique_ptr<QelFrFNurbsMultiForm>& result) {
  if (!points || !_Configuration || !_Factory) return false;
  std::unique_ptr<QelFrFNurbsMultiForm> interpolant;
  try {
    interpolant = InterpolatePoints(_Factory, _Configuration, *points, nullptr);
  } catch (const QelError&) {
    QelVyrOutput::GetOut() << "Error dans RattrapResult " << '\n';
  }
  if (!interpolant) return false;
  const double interpolantLength = LengthOf(_Factory, _Configuration, *interpolant);
  if (!result) {
    result = std::move(interpolant);
    return true;
  }
  const double fitLength = LengthOf(_Factory, _Configuration, *result);
  // The fit stays while it is shorter than 1.5 times the interpolant: against a length of 10, a
  // fit of 14.9 is kept and one of 15 is replaced.
  if (1.5 * interpolantLength > fitLength) return false;
  QelVyrOutput::GetOut()
      << " Attention peut-etre un Twist dans RattrapResult LgSmooth >> LgInterpol --------- "
      << '\n';
  result = std::move(interpolant);
  return true;
}

void QelFrFSmoothingOperCx2::ModifyCurrentCurve(std::unique_ptr<QelFrFNurbsMultiForm>& result,
                                                int c, int d, int firstCode, int lastCode) {
  if (!result || !result->GetKnotVector()) return;
  const QelKnotVector& knots = *result->GetKnotVector();
  const int count = result->GetNumberOfCPsByForm();
  std::vector<double> g(count);
  for (int j = 1; j <= count; ++j) g[j - 1] = knots.ParameterAssociatedToVertexRank(j);
  // The end parameters are set to the end knots, so that the first and last samples are the ends
  // of the curve.
  g.front() = knots.GetFirstKnot();
  g.back() = knots.GetLastKnot();
  QelMathSetOfPoints samples(count);
  for (int j = 0; j < count; ++j) samples[j] = result->EvalPoint(g[j]);
  QelMathPoint point;
  QelMathVector s1, s2, e1, e2;
  result->EvalAtParameter(g.front(), QelEvalUpToOrder(2), &point, &s1, &s2);
  result->EvalAtParameter(g.back(), QelEvalUpToOrder(2), &point, &e1, &e2);
  const auto impose = [&](int index, QelMathVector& d1, QelMathVector& d2) {
    const int i = index - 1;
    if (!_Tangents[i]) return;
    // Taken before d1 is overwritten, because both derivatives need it. With a derivative of
    // length 4 and a tangent norm of 0.5, m is 2; the second derivative is then m * m = 4 times
    // the curvature along its vector, or zero where no vector is given.
    const double m = d1.Norm() * _TangentNorms[i];
    d1 = m * *_Tangents[i];
    d2 = _CurvatureVectors[i] ? m * m * _Curvatures[i] * *_CurvatureVectors[i] : QelMathVector();
  };
  // An end with another code, or without a tangent, keeps the derivatives evaluated on the curve
  // itself, and these are passed to the adaptation all the same.
  if (firstCode == 2) impose(c, s1, s2);
  if (lastCode == 2) impose(d, e1, e2);
  std::unique_ptr<QelFrFCurveAdaptation> adaptation(QelFrFCreateCurveAdaptation(
      _Factory, _Configuration, &samples, g.data(), result.get(), QelSkillAdvanced, 0));
  if (!adaptation) return;
  adaptation->SetDerivatives(&s1, &s2, &e1, &e2);
  adaptation->Run();
  std::unique_ptr<QelFrFNurbsMultiForm> adapted(adaptation->GetResult());
  // The old curve is given up only for a new one; if the adaptation yields nothing, it stays
  // unchanged.
  if (adapted) result = std::move(adapted);
}

}  // namespace galvorn
