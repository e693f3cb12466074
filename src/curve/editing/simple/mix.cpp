/*
 * Blends two NURBS curves into a new curve that the factory creates. The creation functions check
 * the pointers and coefficients, build the operator and, when the skill is `QelSkillBasic`, run it
 * at once. With another skill the caller has to call `Run` before `GetResult` has a curve to
 * return.
 */
#include <memory>
#include <vector>

#include "galvorn/curve/editing/mix.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/checks.h"

namespace galvorn {

namespace {

/// a A + b B, pole by pole and weight by weight, on the knots of A.
class QelMixCurvesCx2 : public QelMixCurves {
 public:
  QelMixCurvesCx2(QelGeoFactory* factory, const QelNurbsCurve* a, const QelNurbsCurve* b,
                  double weightA, double weightB)
      : _Factory(factory), _A(a), _B(b), _WeightA(weightA), _WeightB(weightB) {}

  void Run() override;
  QelNurbsCurve* GetResult() const override { return _Result; }

 private:
  QelGeoFactory* _Factory;
  const QelNurbsCurve* _A;
  const QelNurbsCurve* _B;
  double _WeightA;
  double _WeightB;
  // Null until a run gets through its checks; each further run asks the factory for another curve
  // and keeps only the latest pointer here.
  QelNurbsCurve* _Result = nullptr;  // the factory's
};

void QelMixCurvesCx2::Run() {
  if (!_Factory || !_A || !_B) {
    QelVyrnull();
    return;
  }
  const int count = _A->GetNumberOfControlPoints();
  // Poles are paired by rank: curves of other pole counts have no mix.
  if (_B->GetNumberOfControlPoints() != count) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelMixCurves", "QelNurbsCurve");
  }
  const bool rational = _A->IsRational() || _B->IsRational();
  // Ranks count from 1 and the vectors from 0, so rank i is stored at i - 1.
  std::vector<QelMathPoint> poles(count);
  std::vector<double> weights(count, 1.0);
  for (int i = 1; i <= count; ++i) {
    // Poles become vectors from the origin so that they can be scaled and added.
    const QelMathVector a = _A->GetOneControlPoint(i) - QelMathPoint();
    const QelMathVector b = _B->GetOneControlPoint(i) - QelMathPoint();
    poles[i - 1] = QelMathPoint(a * _WeightA + b * _WeightB);
    // A polynomial curve counts with weights of 1.
    weights[i - 1] = _WeightA * _A->GetOneWeight(i) + _WeightB * _B->GetOneWeight(i);
  }
  // Without a rational input the computed weights are dropped: coefficients 1 and 1 give weights
  // of 2 throughout, but null is passed.
  _Result = _Factory->CreateNurbsCurve(*_A->GetKnotVector(), rational, poles,
                                       rational ? weights.data() : nullptr);
}

QelMixCurves* CreateMix(QelGeoFactory* factory, const QelNurbsCurve* a, const QelNurbsCurve* b,
                        double weightA, double weightB, QelSkillValue skill) {
  if (!factory || !a || !b) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelMixCurves",
                              !a || !b ? "QelNurbsCurve" : "QelGeoFactory");
  }
  // A coefficient that is no number makes every pole and weight of the mix no number.
  QelRequireFinite(weightA, "a", QelInputErrorClass::kOperator);
  QelRequireFinite(weightB, "b", QelInputErrorClass::kOperator);
  // The unique pointer frees the operator if `Run` throws; on success `release` hands it to the
  // caller.
  auto mix = std::make_unique<QelMixCurvesCx2>(factory, a, b, weightA, weightB);
  if (skill == QelSkillBasic) mix->Run();
  return mix.release();
}

}  // namespace

QelMixCurves* CreateMixCurves(QelGeoFactory* factory, const QelNurbsCurve* curveA,
                              const QelNurbsCurve* curveB, double a, double b,
                              QelSkillValue skill) {
  return CreateMix(factory, curveA, curveB, a, b, skill);
}

QelMixCurves* CreateMixCurves(QelGeoFactory* factory, const QelNurbsCurve* curveA,
                              const QelNurbsCurve* curveB, double w, QelSkillValue skill) {
  // The coefficients sum to 1: w = 0.25 gives 0.25 A + 0.75 B, and w = 1 gives the poles of A. No
  // range is imposed, so w = 1.5 extrapolates with 1.5 A - 0.5 B.
  return CreateMix(factory, curveA, curveB, w, 1.0 - w, skill);
}

}  // namespace galvorn
