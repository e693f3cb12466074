/*
 * Finds the place on a composite curve nearest to a given point by running a point-to-curve
 * distance operator on each curve and keeping the smallest distance. The operators are made at the
 * first run and reused, so a new point is passed on to them and the minimum is reset. Run has to
 * come before the result is read; it also lists the places where the distance is within the
 * resolution. Two free functions wrap the class: one hands the object to the caller, the other
 * gives back just the curve index and parameter.
 */
#include "galvorn/curve/query/distance_point_chain.h"

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/analysis_operator.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

QelFrFDistanceMinPtCcv::QelFrFDistanceMinPtCcv(QelGeoFactory* factory, QelFrFCompositeCurve* chain,
                                               const QelMathPoint& point)
    : _Factory(factory),
      _Chain(chain),
      _CurveCount(chain ? chain->GetNumberOfCurves() : 0),
      _Point(point) {
  if (!chain || !factory) QelVyrnull();
  QelRequireFinite(point, "point", QelInputErrorClass::kMath);  // as `SetPoint` refuses it
  _MinDistance = InitialDistance("QelFrFDistanceMinPtCcv");
}

QelFrFDistanceMinPtCcv::~QelFrFDistanceMinPtCcv() = default;

/// From the second scale level on, the factory's infinite length; before it 1 / the length zero.
double QelFrFDistanceMinPtCcv::InitialDistance(const char* tag) const {
  const QelSoftwareConfiguration* configuration =
      _Chain ? _Chain->GetSoftwareConfiguration() : nullptr;
  if (GetVyrLevel(configuration, tag) >= QelVyrVersionLevel_Sweep_XScaleStep15) {
    return _Factory ? _Factory->GetInfiniteLength() : QelGetDefaultTolerance().GetInfiniteLength();
  }
  const QelTolerance& tolerance = _Factory ? *_Factory->GetTolerance() : QelGetDefaultTolerance();
  // A zero length of 0.001, for example, gives a starting distance of 1000.
  return 1 / tolerance.GetZeroLength();
}

/// A point that is not finite is refused as the distances to the curves refuse it, before anything
/// changes: kept, it reset the minimum, and the former result was read with the infinite length.
void QelFrFDistanceMinPtCcv::SetPoint(const QelMathPoint& point) {
  _Point = QelPointArgument(point).GetPosition();
  _MinDistance = InitialDistance("ComputeDistanceMinPtCcv");
  // Before the first run there are no operators and the loop does nothing; CreateCurveOperators
  // later hands them _Point. Once they exist they are kept, and without this call they would go on
  // measuring from the old point.
  for (const auto& curveOperator : _CurveOperators) curveOperator->SetPoint(point);
  _OnPoint.clear();
}

void QelFrFDistanceMinPtCcv::CreateCurveOperators() {
  std::vector<std::unique_ptr<QelDistanceMinPtCrv>> operators;
  operators.reserve(_CurveCount);
  for (int i = 0; i < _CurveCount; ++i) {
    operators.emplace_back(QelCreateDistanceMin(_Factory, _Chain->GetSoftwareConfiguration(),
                                                _Point, _Chain->GetCurve(i), QelSkillAdvanced));
    // Holds the search to the limits the chain gives this curve.
    operators.back()->SetLimits(_Chain->GetCurveLimits(i));
  }
  _CurveOperators = std::move(operators);  // none is kept when a creation raises
}

void QelFrFDistanceMinPtCcv::Run() {
  const QelRunLevel runLevel(_Chain ? _Chain->GetSoftwareConfiguration() : nullptr);
  if (!_Chain || !_CurveCount || !_Factory) return QelVyrnull();
  const double resolution = _Factory->GetResolution(0);
  const short level = GetVyrLevel(_Chain->GetSoftwareConfiguration(), "QelFrFDistanceMinPtCcv");
  if (_CurveOperators.empty()) CreateCurveOperators();

  // Each run lists the places on the point afresh, so that a run without a new point cannot
  // repeat them.
  _OnPoint.clear();
  for (int i = 0; i < _CurveCount; ++i) {
    QelDistanceMinPtCrv& curveOperator = *_CurveOperators[i];
    // The best distance so far bounds the search on the next curve. Once the minimum is within the
    // resolution no new bound is set, because later curves may also pass through the point and
    // belong in _OnPoint.
    if (i > 0 && _MinDistance > resolution) curveOperator.SetUpperBound(_MinDistance);
    curveOperator.Run();
    const double distance = curveOperator.GetDistance();
    // A point at the joint of curves 2 and 3 can be listed twice, once with each curve index.
    if (distance <= resolution) _OnPoint.emplace_back(i, curveOperator.GetCrvParam());
    // The strict comparison lets the earlier curve win a tie: distances 5, 3, 3 give curve 1. From
    // this level on the first curve replaces the minimum whatever it was, so a repeated run does
    // not compare with the minimum of the run before.
    if (distance < _MinDistance || (i == 0 && level >= QelVyrVersionLevel_Sweep_XScaleStep20)) {
      _MinDistance = distance;
      _Result = QelFrFCCvParam(i, curveOperator.GetCrvParam());
    }
  }
}

// The caller owns the array and frees it with delete[]. With no place on the point, count is 0 and
// params is null.
void QelFrFDistanceMinPtCcv::GetAllCCvParamsEqualToPoint(int& count,
                                                         QelFrFCCvParam*& params) const {
  count = static_cast<int>(_OnPoint.size());
  params = nullptr;
  if (count == 0) return;
  params = new QelFrFCCvParam[count];
  for (int k = 0; k < count; ++k) params[k] = _OnPoint[k];
}

QelFrFDistanceMinPtCcv* CreateDistanceMin(QelGeoFactory* factory, const QelMathPoint& point,
                                          QelFrFCompositeCurve* chain, QelSkillValue skill) {
  if (!chain || !factory) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelFrFDistanceMinPtCcv",
                              "QelFrFCompositeCurve");
  }
  // The object is held here so that it is released if Run raises; on return it belongs to the
  // caller. With another skill than basic the caller has to call Run.
  auto distance = std::make_unique<QelFrFDistanceMinPtCcv>(factory, chain, point);
  if (skill == QelSkillBasic) distance->Run();
  return distance.release();
}

void ComputeDistanceMinPtCcv(QelGeoFactory* factory, QelFrFCompositeCurve* chain,
                             const QelMathPoint& point, int& curveIndex, QelCrvParam& param) {
  curveIndex = -1;
  if (!chain || !factory) QelVyrnull();
  try {
    std::unique_ptr<QelFrFDistanceMinPtCcv> distance(
        CreateDistanceMin(factory, point, chain, QelSkillAdvanced));
    distance->Run();
    // The result is read in full before param is written, so a projection that raises leaves the
    // caller's param as it was.
    const QelFrFCCvParam result = distance->GetCCvParam();
    curveIndex = result.GetCurveIndex();
    param = result.GetCrvParam();
  } catch (const QelError&) {
    curveIndex = -1;  // any failure of the projection is reported as no solution
  }
  if (curveIndex == -1) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "ComputeDistanceMin",
                              "No Solution");
  }
}

}  // namespace galvorn
