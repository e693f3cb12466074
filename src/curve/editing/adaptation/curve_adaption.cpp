/*
 * Pulls a private copy of a curve through target points at given parameters, leaving the work
 * itself to AdaptByDisplacement. The creators return null for a null factory or curve, and run at
 * once only with QelSkillBasic and both points and parameters present; otherwise the caller may
 * impose end derivatives with SetDerivatives and then calls Run. The result is kept until it is
 * handed out or replaced by another Run.
 */
#include <memory>

#include "curve/editing/adaptation/displacement_field.h"
#include "galvorn/curve/editing/adaptation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

/// The adaption of applications: the algorithm of the net adaptation, with the input errors of the
/// curve operators and a parametric end test.
class QelCurveAdaptionCx2 : public QelCurveAdaption {
 public:
  QelCurveAdaptionCx2(QelGeoFactory* factory, const QelMathSetOfPoints* points,
                      const double* parameters, std::unique_ptr<QelFrFNurbsMultiForm> working)
      : _Factory(factory), _Points(points), _Parameters(parameters), _Working(std::move(working)) {}

  void Run() override;
  void SetDerivatives(const QelMathVector* startFirst, const QelMathVector* startSecond,
                      const QelMathVector* endFirst, const QelMathVector* endSecond) override;
  QelNurbsCurve* GetResultCurve() override {
    return _Result ? _Result->ConvertToNurbsCurve(_Factory) : nullptr;
  }
  // Ownership leaves with the pointer, so after this call both getters give null until the next
  // Run. Take the NURBS curve first if both are wanted.
  QelFrFNurbsMultiForm* GetResult() override { return _Result.release(); }

 private:
  QelGeoFactory* _Factory;
  // Points and parameters are not copied; Run reads them through these pointers, so both must
  // still be alive then.
  const QelMathSetOfPoints* _Points;
  const double* _Parameters;
  std::unique_ptr<QelFrFNurbsMultiForm> _Working;
  DisplacementTargets _Targets;
  std::unique_ptr<QelFrFNurbsMultiForm> _Result;
};

void QelCurveAdaptionCx2::SetDerivatives(const QelMathVector* startFirst,
                                         const QelMathVector* startSecond,
                                         const QelMathVector* endFirst,
                                         const QelMathVector* endSecond) {
  if (!_Working) QelVyrRaiseNull();
  const QelMathVector* given[4] = {startFirst, startSecond, endFirst, endSecond};
  RequireFiniteEndDerivatives(given);
  for (int side = 0; side < 2; ++side) {
    // A second derivative counts only beside a first one. Both at the start and only a second at
    // the end give orders 2 and 0, and the end's slots are zeroed.
    _Targets.orders[side] = !given[2 * side] ? 0 : given[2 * side + 1] ? 2 : 1;
    for (int k = 0; k < 2; ++k) {
      const QelMathVector* vector = given[2 * side + k];
      _Targets.derivatives[2 * side + k] =
          vector && _Targets.orders[side] > k ? *vector : QelMathVector();
    }
  }
  // Any imposed derivative leads AdaptByDisplacement to its quintic field, and the curve is raised
  // to match. A later call without derivatives does not lower it again.
  if ((_Targets.orders[0] > 0 || _Targets.orders[1] > 0) && _Working->GetDegree() < 5) {
    _Working->SetDegree(5, 0, 0);
  }
}

void QelCurveAdaptionCx2::Run() {
  if (!_Working || !_Working->GetKnotVector() || !_Factory || !_Points) QelVyrRaiseNull();
  const int count = _Points->GetNumberOfElements();
  const int poles = _Working->GetNumberOfCPsByForm();
  if (count < 1 || count > poles) {
    throw QelFrFOpeInputError(
        QelFrFOpeInputError::InvalidSetOfPointsInInput,
        QelDescribeValue("%d targets, at least 1 and at most the %d poles", count, poles));
  }
  // On a non-periodic curve without derivatives, one or two targets are met by a translation or a
  // linear field, but from three on the field is cubic. So degree 2 passes with two targets and is
  // refused with three.
  if (_Working->GetDegree() < 3 && count > 2) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidInputDegree, 3, 15);
  }
  // The reset comes after the checks, so a refused input keeps the earlier result, while a failure
  // further on leaves none.
  _Result.reset();
  _Targets.points = _Points;
  _Targets.parameters = _Parameters;
  DisplacementSettings settings;
  settings.factory = _Factory;
  // A first or last parameter within the parametric epsilon lies at its end.
  settings.endWindow = _Factory->GetTolerance()->GetNoiseLength();
  // Without a configuration the newest behaviour runs.
  settings.periodicAsLoop =
      GetKqfVyrLevel() >= QelVyrVersionLevel_CurveAdaptation_PeriodicAsOneLoop;
  // This switch is read only when a periodic curve is adapted as a loop, and the next one only
  // when the smooth loop field is tried, so each needs the one before it.
  settings.smoothSeam =
      GetKqfVyrLevel() >= QelVyrVersionLevel_CurveAdaptation_LoopSmoothAcrossItsSeam;
  settings.loopFieldOnUnitPeriod =
      GetKqfVyrLevel() >= QelVyrVersionLevel_CurveAdaptation_LoopFieldOnItsUnitPeriod;
  // _Working is passed to be changed: it may gain poles or lose its periodicity, and a second Run
  // starts from that state.
  _Result = AdaptByDisplacement(*_Working, _Targets, settings);
}

QelCurveAdaption* CreateAdaption(QelGeoFactory* factory, const QelMathSetOfPoints* points,
                                 const double* parameters,
                                 std::unique_ptr<QelFrFNurbsMultiForm> working,
                                 QelSkillValue skill) {
  auto adaption =
      std::make_unique<QelCurveAdaptionCx2>(factory, points, parameters, std::move(working));
  // If Run throws, the unique_ptr still owns the object and frees it; release comes last.
  if (points && parameters && skill == QelSkillBasic) adaption->Run();
  return adaption.release();
}

}  // namespace

QelCurveAdaption* CreateCurveAdaption(QelGeoFactory* factory, const QelMathSetOfPoints* points,
                                      const double* parameters, const QelFrFNurbsMultiForm* curve,
                                      QelSkillValue skill) {
  if (!factory || !curve) return nullptr;
  return CreateAdaption(factory, points, parameters, std::make_unique<QelFrFNurbsMultiForm>(*curve),
                        skill);
}

QelCurveAdaption* CreateCurveAdaption(QelGeoFactory* factory, const QelMathSetOfPoints* points,
                                      const double* parameters, const QelNurbsCurve* curve,
                                      QelSkillValue skill) {
  if (!factory || !curve) return nullptr;
  // The multiform of the whole curve, without limits, under the default tolerance.
  auto working =
      std::make_unique<QelFrFNurbsMultiForm>(nullptr, curve, nullptr, &QelGetDefaultTolerance());
  return CreateAdaption(factory, points, parameters, std::move(working), skill);
}

}  // namespace galvorn
