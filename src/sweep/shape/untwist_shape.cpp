#include "galvorn/sweep/shape/untwist_shape.h"

#include <memory>

#include "galvorn/curve/editing/blend.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/spline_curve.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

QelFrFUntwistShapeCx2::QelFrFUntwistShapeCx2(QelFrFSweepShape* shape)
    : QelFrFSweepShapeCx2(shape, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0),
      _WrappedFactory(shape ? shape->GetFactory(1) : nullptr),
      _Shape(shape) {
  SetFactory(_WrappedFactory);
  if (shape) _NbSectionPoints = shape->GetNbOfPoints();
}

QelFrFUntwistShapeCx2::~QelFrFUntwistShapeCx2() {
  if (_Replacement && _WrappedFactory) _WrappedFactory->Remove(_Replacement);
  _Replacement = nullptr;
  _Shape = nullptr;
}

double QelFrFUntwistShapeCx2::GetParameterScale() {
  if (!_Shape) {
    QelVyrnull();
    return 0.0;
  }
  return _Shape->GetParameterScale();
}

int QelFrFUntwistShapeCx2::GetNbOfArcs() { return _Shape ? _Shape->GetNbOfArcs() : 0; }

QelFrFNurbsMultiForm** QelFrFUntwistShapeCx2::EvalArcs(double w) {
  return _Shape ? _Shape->EvalArcs(w) : nullptr;
}

QelFrFMultiFormResult* QelFrFUntwistShapeCx2::EvalArcsForDomains(
    QelMathSetOfPointsND** parametersPerDomain) {
  return _Shape ? _Shape->EvalArcsForDomains(parametersPerDomain) : nullptr;
}

QelFrFShapeResult* QelFrFUntwistShapeCx2::EvalArcsAtParameters(
    const QelMathSetOfPointsND* parameters) {
  return _Shape ? _Shape->EvalArcsAtParameters(parameters) : nullptr;
}

QelFrFProfile* QelFrFUntwistShapeCx2::GetCurrentProfile() {
  return _Shape ? _Shape->GetCurrentProfile() : nullptr;
}

void QelFrFUntwistShapeCx2::EvalPointSet(double, QelMathSetOfPoints*) {}

void QelFrFUntwistShapeCx2::EvalPoints(double w, double* xyz) {
  if (!_Shape || !_Replacement || !xyz) return QelVyrnull();
  _Shape->EvalPoints(w, xyz);
  const double t = (w - _ParameterOrigin) / _ParameterLength;
  const QelMathPoint point = _Replacement->EvalPoint(QelCrvParam(t, _Replacement->GetLimits()));
  for (int c = 0; c < 3; ++c) xyz[3 * _ReplacedPole + c] = point[c];
}

namespace {

/// The two samples i0 and i1 of a set.
QelMathSetOfPointsND TwoSamples(const QelMathSetOfPointsND& set, int i0, int i1) {
  QelMathSetOfPointsND two(set.GetDimension(), 2);
  two.AddPoint(set.GetPoint(i0));
  two.AddPoint(set.GetPoint(i1));
  return two;
}

/// The bridge runs the way the pole does: it leaves the first sample along the pole's derivative
/// and meets the last one along it too, so the blend leaves its end 1 along the curve's tangent
/// (+1) and its end 2, where the curve arrives, against it (-1). The pole's path may turn back
/// between the samples; its direction at each end is still that of its derivative.
void OrientBridgeAlongThePath(QelBlendCurve& blend) {
  blend.SetOrientation(1, +1);
  blend.SetOrientation(2, -1);
}

/// The former orientation, from the chord between the two samples: each end is taken the way its
/// tangent makes an acute angle with the chord. Where the pole's path turns back, so that a
/// derivative points away from the chord, the bridge leaves or meets that sample running
/// backwards, a cusp in the path it was meant to smooth. Kept for records of earlier levels.
void OrientBridgeByTheChord(QelBlendCurve& blend) {
  int first = 0;
  int second = 0;
  blend.ComputeOrientations(first, second, 1);
}

}  // namespace

void QelFrFUntwistShapeCx2::PrepareUntwist(int k, int range[2], const QelMathInterval*,
                                           const QelMathSetOfPointsND* parameters,
                                           const QelMathSetOfPointsND* values,
                                           const QelMathSetOfPointsND* first,
                                           const QelMathSetOfPointsND* second) {
  if (!parameters || !values || !first || !second || !_Shape || !_WrappedFactory || !range) {
    return QelVyrnull();
  }
  _ReplacedPole = k;
  const int last = parameters->GetNumberOfPoints() - 1;
  int i0 = 0;
  int i1 = last;
  if (0 <= range[0] && range[0] < range[1] && range[1] <= last) {
    i0 = range[0];
    i1 = range[1];
  }
  if (i0 >= 1) --i0;
  if (i1 + 3 <= last) i1 += 3;
  range[0] = i0;
  range[1] = i1;

  const QelMathSetOfPointsND samples = TwoSamples(*values, i0, i1);
  const QelMathSetOfPointsND firsts = TwoSamples(*first, i0, i1);
  const QelMathSetOfPointsND seconds = TwoSamples(*second, i0, i1);
  const double at[2] = {parameters->GetPoint(i0)[0], parameters->GetPoint(i1)[0]};
  const double scale = _Shape->GetParameterScale();
  const double t0 = at[0] / scale;
  const double t1 = at[1] / scale;
  const QelMathInterval domain(t0, t1);
  SetDomainIntervals(&domain, 1);
  _ParameterOrigin = t0;
  _ParameterLength = t1 - t0;

  QelCurve* interpolating =
      _WrappedFactory->CreateSplineCurve(at, samples, firsts, seconds, 3 * k, 3 * k + 1, 3 * k + 2);
  QelScopeExit dropInterpolating([&] { _WrappedFactory->Remove(interpolating); });
  const QelCrvLimits limits = interpolating->GetLimits();
  std::unique_ptr<QelBlendCurve> blend(QelCreateBlendCurve(_WrappedFactory, interpolating,
                                                           limits.GetLow(), interpolating,
                                                           limits.GetHigh(), QelSkillAdvanced));
  blend->SetSoftwareConfiguration(GetSoftwareConfiguration());
  blend->SetContinuity(1, 2);
  blend->SetContinuity(2, 2);
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_UntwistedBridgeKeepsItsOrientations) {
    OrientBridgeAlongThePath(*blend);
  } else {
    OrientBridgeByTheChord(*blend);
  }
  blend->Run();
  blend->Beginning();
  blend->Next();
  if (_Replacement) _WrappedFactory->Remove(_Replacement);
  _Replacement = blend->GetCurve();
}

}  // namespace galvorn
