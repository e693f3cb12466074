#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "curve/approximation/segmentation/segmentation_cx2.h"
#include "galvorn/curve/conversion/converter.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/checks.h"

// The search of the number of arcs whose deviation lies between half the tolerance and the
// tolerance, and the creators of the segmentations.

namespace galvorn {

namespace {

/// Bounds of the search: it never runs forever, nor on more arcs than a hundred or some twenty for
/// each arc of an input, whichever is more, which is far beyond what any smooth input needs.
constexpr int kMaxPasses = 60;
constexpr int kArcBoundPerInputArc = 20;
constexpr int kFirstArcCount = 3;
/// The share of the tolerance left to the polynomial fit of a rational or non-NURBS input.
constexpr double kFitShare = 0.1;

}  // namespace

QelSegmentationTolCx2::QelSegmentationTolCx2(QelGeoFactory* factory,
                                             QelSoftwareConfiguration* configuration,
                                             const QelListPtrQelCurve& curves, double tolerance)
    : _Factory(factory), _Configuration(configuration), _Tolerance(tolerance), _Curves(curves) {
  ConvertInputs();
}

QelSegmentationTolCx2::QelSegmentationTolCx2(QelGeoFactory* factory,
                                             QelSoftwareConfiguration* configuration,
                                             QelCurve* curve, double tolerance, int imposedCount,
                                             const QelCrvParam* imposedParams)
    : _Factory(factory),
      _Configuration(configuration),
      _Curve(curve),
      _Tolerance(tolerance),
      _ImposedCount(imposedCount),
      _ImposedParams(imposedParams),
      _Curves{curve} {
  ConvertInputs();
}

QelSegmentationTolCx2::~QelSegmentationTolCx2() { RemoveConverted(); }

void QelSegmentationTolCx2::RemoveConverted() {
  for (std::size_t i = 0; i < _InputNurbs.size(); ++i) {
    if (_Converted[i] && _Factory) _Factory->Remove(_InputNurbs[i]);
  }
  _InputNurbs.clear();
  _Converted.clear();
}

/// The NURBS form of each input, which the deviation is measured against.
void QelSegmentationTolCx2::ConvertInputs() {
  // A conversion that raises leaves the constructor, whose destructor never runs: the
  // conversions made before it go with it.
  QelScopeExit removeConverted([&] { RemoveConverted(); });
  for (QelCurve* curve : _Curves) {
    if (!curve || !_Factory) QelVyrRaiseNull();
    if (auto* const nurbs = QelCast<QelNurbsCurve>(curve)) {
      _InputNurbs.push_back(nurbs);
      _Converted.push_back(0);
      continue;
    }
    const std::unique_ptr<QelConvertCrvToNurbsCrv> converter(
        QelCreateConvertCrvToNurbsCrv(_Factory, _Configuration.GetSoftwareConfiguration(), *curve));
    converter->Run();
    QelNurbsCurve* const converted = converter->GetNurbsCurve();
    _InputNurbs.push_back(converted);
    _Converted.push_back(converted != curve ? 1 : 0);
  }
  removeConverted.Dismiss();
  for (const QelNurbsCurve* nurbs : _InputNurbs) {
    _MaxArcCount =
        std::max(_MaxArcCount, kArcBoundPerInputArc * nurbs->GetKnotVector()->GetNumberOfArcs());
  }
}

QelSegmentationTolCx2::Pass QelSegmentationTolCx2::MakePass(int arcCount) const {
  Pass pass;
  pass.arcs = arcCount;
  QelSoftwareConfiguration* const configuration = _Configuration.GetSoftwareConfiguration();
  // The inner segmentation works on a polynomial fit of a rational input; fitted within one
  // model unit it lay up to that far off, and no number of arcs came back within the tolerance.
  const double fitTolerance = kFitShare * _Tolerance;
  if (_Curve) {
    pass.op = std::make_unique<QelSegmentationCx2>(_Factory, configuration, _Curve, arcCount,
                                                   _ImposedCount, _ImposedParams, fitTolerance);
  } else {
    pass.op = std::make_unique<QelSegmentationCx2>(_Factory, configuration, _Curves, arcCount,
                                                   fitTolerance);
  }
  pass.op->Run();
  QelCurve** const curves = pass.op->GetCurves();
  pass.curves.assign(curves, curves + _Curves.Size());
  // The curves are the caller's only once the pass is measured.
  QelScopeExit discard([&] { Discard(pass); });
  for (int i = 0; i < static_cast<int>(pass.curves.size()); ++i) {
    // A point whose distance cannot be had counts 1e7, at every scale.
    pass.deviation =
        std::max(pass.deviation,
                 ArcSampleDeviation(_Factory, configuration, *pass.curves[i], _InputNurbs[i], 1e7));
  }
  discard.Dismiss();
  return pass;
}

void QelSegmentationTolCx2::Discard(Pass& pass) const {
  for (QelCurve* curve : pass.curves) _Factory->Remove(curve);
  pass.curves.clear();
  pass.op.reset();
}

void QelSegmentationTolCx2::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  if (!_Factory) QelVyrRaiseNull();
  for (QelCurve* curve : _Results) _Factory->Remove(curve);
  _Results.clear();
  _Inner.reset();

  int n = kFirstArcCount, lo = 0, hi = 0;
  bool hasLo = false, hasHi = false;
  Pass best;
  // A pass that raises takes the best one so far with it: a refusal leaves the factory as it was.
  QelScopeExit discardBest([&] { Discard(best); });
  bool done = false;
  for (int pass = 0; pass < kMaxPasses && !done; ++pass) {
    Pass current = MakePass(n);
    const double deviation = current.deviation;
    const double f = std::sqrt(std::abs(deviation / _Tolerance));
    int next = n;
    if (f > 1) {
      if (!(hasLo && n <= lo)) lo = n, hasLo = true;
      // A null tolerance gives an unbounded factor: grow to the bound of arcs at most.
      next = static_cast<int>(std::fmin(std::floor(n * f) + 1, _MaxArcCount + 1.0));
      if (hasHi && next >= hi) next = hi - (hi - n) / 2;
    } else {
      if (!(hasHi && n >= hi)) hi = n, hasHi = true;
      next = std::max(1, static_cast<int>(std::floor(n * f)));
      if (hasLo && next <= lo) next = lo + (n - lo) / 2;
    }
    const int loBound = hasLo ? lo : 0;
    done = deviation <= _Tolerance && (deviation >= _Tolerance / 2 || (hasHi && hi <= loBound + 1));
    if (done || !best.op || deviation < best.deviation) {
      Discard(best);
      best = std::move(current);
    } else {
      Discard(current);
    }
    if (next > _MaxArcCount) {
      if (n >= _MaxArcCount) break;  // the bound is reached: the best pass stands
      next = _MaxArcCount;
    }
    n = next;
  }
  discardBest.Dismiss();
  _ArcCount = best.arcs;
  _MaxDeviation = best.deviation;
  _Results = std::move(best.curves);
  _Inner = std::move(best.op);
}

namespace {

QelSegmentation* RunIfBasic(QelSegmentation* segmentation, QelSkillValue skill) {
  std::unique_ptr<QelSegmentation> held(segmentation);
  if (skill == QelSkillBasic) held->Run();
  return held.release();
}

void CheckCurve(const QelCurve* curve) {
  if (!curve)
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelSegmentation", "QelCurve");
}

/// The search aims between half the tolerance and the tolerance, which only a positive one holds:
/// at 0 or below it ran to its bound of arcs, or on a rational curve fitted first within a tenth
/// of it, stopped at three arcs half a unit off.
void CheckTolerance(double tolerance) {
  QelRequirePositive(tolerance, "tolerance", QelInputErrorClass::kOperator);
}

void CheckList(const QelListPtrQelCurve& curves) {
  if (curves.IsEmpty()) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelSegmentation", "QelCurve");
  }
}

}  // namespace

QelSegmentation* QelCreateSegmentation(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration,
                                       QelListPtrQelCurve& curves, double& tolerance,
                                       QelSkillValue skill) {
  CheckList(curves);
  CheckTolerance(tolerance);
  return RunIfBasic(new QelSegmentationTolCx2(factory, configuration, curves, tolerance), skill);
}

QelSegmentation* QelCreateSegmentation(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration,
                                       QelListPtrQelCurve& curves, int arcCount,
                                       QelSkillValue skill) {
  CheckList(curves);
  return RunIfBasic(new QelSegmentationCx2(factory, configuration, curves, arcCount), skill);
}

QelSegmentation* QelCreateSegmentation(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration, QelCurve* curve,
                                       double& tolerance, int& imposedCount,
                                       QelCrvParam* imposedParams, QelSkillValue skill) {
  CheckCurve(curve);
  CheckTolerance(tolerance);
  return RunIfBasic(new QelSegmentationTolCx2(factory, configuration, curve, tolerance,
                                              imposedCount, imposedParams),
                    skill);
}

QelSegmentation* QelCreateSegmentation(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration, QelCurve* curve,
                                       double& tolerance, QelSkillValue skill) {
  CheckCurve(curve);
  CheckTolerance(tolerance);
  return RunIfBasic(new QelSegmentationTolCx2(factory, configuration, curve, tolerance, 0, nullptr),
                    skill);
}

QelSegmentation* QelCreateSegmentation(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration, QelCurve* curve,
                                       int arcCount, int& imposedCount, QelCrvParam* imposedParams,
                                       QelSkillValue skill) {
  CheckCurve(curve);
  return RunIfBasic(
      new QelSegmentationCx2(factory, configuration, curve, arcCount, imposedCount, imposedParams),
      skill);
}

QelSegmentation* QelCreateSegmentation(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration, QelCurve* curve,
                                       int arcCount, QelSkillValue skill) {
  CheckCurve(curve);
  return RunIfBasic(new QelSegmentationCx2(factory, configuration, curve, arcCount, 0, nullptr),
                    skill);
}

}  // namespace galvorn
