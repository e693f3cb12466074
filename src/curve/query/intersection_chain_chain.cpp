/*
 * Intersects two composite curves by intersecting every curve of the first with every curve of the
 * second. The pair operators are made in the constructor; Run gives them the current limits, runs
 * them and gathers their points into one sorted list for each chain. Neighbours in those lists
 * that are equal count as repeats, and the software level decides whether a run with repeats keeps
 * its solutions. The solution arrays belong to the operator until a caller takes them.
 */
#include "galvorn/curve/query/intersection_chain_chain.h"

#include <memory>
#include <new>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/sorted_array.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {
namespace {

/// A solution array that the operator owns until a caller takes it.
struct OwnedSolutions {
  QelFrFCCvParam* array = nullptr;
  bool owned = true;

  ~OwnedSolutions() { Free(); }
  // An array that was taken is left to its taker and just forgotten here. The flag goes back to
  // owned, so that the array of the next run is released again if nobody takes it.
  void Free() {
    if (owned) delete[] array;
    array = nullptr;
    owned = true;
  }
  // The taker has to free the array with delete[]. The pointer stays here until the next Free, so
  // a second Take returns the same array, which must still be freed once.
  QelFrFCCvParam* Take() {
    owned = false;
    return array;
  }
};

}  // namespace

/// The implementation: m x n pair operators made once and reused by every run.
class QelFrFIntersectionCCvCCvCx2 : public QelFrFIntersectionCCvCCv {
 public:
  QelFrFIntersectionCCvCCvCx2(QelGeoFactory* factory, QelFrFCompositeCurve* first,
                              QelFrFCompositeCurve* second,
                              QelSoftwareConfiguration* configuration);

  void Run() override;
  void SetTolerance(double tolerance) override;
  int GetNumberOfSolutions() const override { return _SolutionCount; }
  void GetSolutions(QelFrFCCvParam*& solutions, int chain) override {
    solutions = (chain == 0 ? _OnFirst : _OnSecond).Take();
  }
  int GetNumberOfSecondSolutions() const override { return _SecondCount; }
  void GetSecondSolutions(QelFrFCCvParam*& solutions, int chain) override {
    solutions = (chain == 0 ? _SecondOnFirst : _SecondOnSecond).Take();
  }

 private:
  // The pairs are stored row by row: with _N = 3, pair (1, 2) is at 1 * 3 + 2 = 5.
  QelIntersectionCrvCrv& PairOperator(int i, int j) const { return *_Operators[i * _N + j]; }
  /// The solutions on one chain, curve by curve, sorted by parameter within each curve.
  std::vector<QelFrFCCvParam> Gather(bool onFirst) const;
  int CountConfusions(const QelFrFCompositeCurve& chain,
                      const std::vector<QelFrFCCvParam>& solutions) const;

  QelGeoFactory* _Factory;
  QelFrFCompositeCurve* _First;
  QelFrFCompositeCurve* _Second;
  int _M = 0;
  int _N = 0;
  double _Tolerance = 0;
  int _SolutionCount = 0;
  OwnedSolutions _OnFirst, _OnSecond;
  int _SecondCount = 0;
  OwnedSolutions _SecondOnFirst, _SecondOnSecond;
  std::vector<std::unique_ptr<QelIntersectionCrvCrv>> _Operators;  // (i, j) at i n + j
  QelFrFConfiguration _Configuration;
};

QelFrFIntersectionCCvCCvCx2::QelFrFIntersectionCCvCCvCx2(QelGeoFactory* factory,
                                                         QelFrFCompositeCurve* first,
                                                         QelFrFCompositeCurve* second,
                                                         QelSoftwareConfiguration* configuration)
    : _Factory(factory), _First(first), _Second(second), _Configuration(configuration) {
  if (!factory || !first || !second) {
    QelVyrnull();
    return;
  }
  // The numbers of curves are read once and fix the layout of _Operators. A chain that gains or
  // loses curves afterwards needs a new intersection object, whereas changed limits are picked up
  // by the next Run.
  _M = first->GetNumberOfCurves();
  _N = second->GetNumberOfCurves();
  _Tolerance = factory->GetResolution(0);
  // The cast makes the product a size_t, so it is not computed in int, where large chains could
  // overflow.
  _Operators.reserve(static_cast<std::size_t>(_M) * _N);
  for (int i = 0; i < _M; ++i) {
    for (int j = 0; j < _N; ++j) {
      _Operators.emplace_back(QelCreateIntersection(factory, configuration, first->GetCurve(i),
                                                    second->GetCurve(j), QelSkillAdvanced));
      _Operators.back()->SetTolerance(_Tolerance);
    }
  }
}

void QelFrFIntersectionCCvCCvCx2::SetTolerance(double tolerance) {
  // Tested before anything is stored, so a refused value leaves the former tolerance in the object
  // and in its operators.
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  _Tolerance = tolerance;
  if (_Operators.empty()) return QelVyrnull();
  for (const auto& pairOperator : _Operators) pairOperator->SetTolerance(tolerance);
}

void QelFrFIntersectionCCvCCvCx2::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  // Results of the former run go first, so that a run that ends early reports no solutions instead
  // of old ones.
  _OnFirst.Free();
  _OnSecond.Free();
  _SolutionCount = 0;
  if (!_First || !_Second) return QelVyrnull();

  int total = 0;
  for (int i = 0; i < _M; ++i) {
    for (int j = 0; j < _N; ++j) {
      QelIntersectionCrvCrv& pairOperator = PairOperator(i, j);
      // The limits are read again at each run, because the operators outlive changes to them.
      pairOperator.SetLimits(_First->GetCurveLimits(i), _Second->GetCurveLimits(j));
      pairOperator.Run();
      total += pairOperator.GetNumberOfPoints();
    }
  }
  // The arrays stay null, and GetSolutions then hands out null together with a count of 0.
  if (total == 0) return;

  // Both lists hold the same intersections but are sorted apart, each along its own chain. Entry k
  // of one is therefore not in general the same intersection as entry k of the other.
  const std::vector<QelFrFCCvParam> onFirst = Gather(true);
  const std::vector<QelFrFCCvParam> onSecond = Gather(false);
  const int confusions = CountConfusions(*_First, onFirst) + CountConfusions(*_Second, onSecond);
  const QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  if (confusions > 0 &&
      (!configuration || GetVyrLevel(configuration, "QelFrFIntersectionCCvCCv") <
                             QelVyrVersionLevel_Sweep_KeepIntersectionCCVCCVWithConfusion)) {
    return;  // the former behaviour drops every solution of a run with repeats
  }
  // Each array is stored in its owner at once, so the first is not lost if the second allocation
  // fails. The count is set last and stays 0 in that case.
  _OnFirst.array = new QelFrFCCvParam[total];
  _OnSecond.array = new QelFrFCCvParam[total];
  std::copy(onFirst.begin(), onFirst.end(), _OnFirst.array);
  std::copy(onSecond.begin(), onSecond.end(), _OnSecond.array);
  _SolutionCount = total;
}

std::vector<QelFrFCCvParam> QelFrFIntersectionCCvCCvCx2::Gather(bool onFirst) const {
  std::vector<QelFrFCCvParam> solutions;
  std::vector<double> keys;
  // The roles of the chains are exchanged for the second one: the outer loop follows the chain
  // being listed, the inner loop the other, and PairOperator still receives the first chain's
  // index first.
  const int outer = onFirst ? _M : _N, inner = onFirst ? _N : _M;
  for (int a = 0; a < outer; ++a) {
    // Marks where this curve's solutions start. The sort below covers just that part, which keeps
    // the curves in chain order, and it moves the solutions along with their keys; hence keys is
    // emptied for each curve.
    const std::size_t begin = solutions.size();
    keys.clear();
    for (int b = 0; b < inner; ++b) {
      QelIntersectionCrvCrv& pairOperator = onFirst ? PairOperator(a, b) : PairOperator(b, a);
      pairOperator.BeginPoints();
      while (pairOperator.NextPoint()) {
        const QelCrvParam param = pairOperator.GetCrvParam(onFirst ? 1 : 2);
        solutions.emplace_back(a, param, 0.0);
        keys.push_back(param.GetParam());
      }
    }
    QelMathSortedArray::QelMathDoubleSort(static_cast<int>(keys.size()), keys.data(),
                                          solutions.data() + begin);
  }
  return solutions;
}

int QelFrFIntersectionCCvCCvCx2::CountConfusions(
    const QelFrFCompositeCurve& chain, const std::vector<QelFrFCCvParam>& solutions) const {
  const double resolution = _Factory->GetResolution(0);
  int count = 0;
  // Comparing neighbours relies on the sorted order from Gather. The last solution of one curve is
  // also compared with the first of the next, which can find a hit on their joint twice. Three
  // equal solutions in a row count as 2.
  for (std::size_t k = 1; k < solutions.size(); ++k) {
    if (chain.IsEqual(solutions[k - 1], solutions[k], resolution)) ++count;
  }
  return count;
}

QelFrFIntersectionCCvCCv* QelCreateFrFIntersectionCCvCCv(QelGeoFactory* factory,
                                                         QelFrFCompositeCurve* first,
                                                         QelFrFCompositeCurve* second,
                                                         QelSkillValue skill,
                                                         QelSoftwareConfiguration* configuration) {
  const char* missing = !second    ? "QelFrFCompositeCurve"
                        : !first   ? "QelFrFCompositeCurve"
                        : !factory ? "QelGeoFactory"
                                   : nullptr;
  if (missing) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelFrFIntersectionCCvCCv",
                              missing);
  }
  std::unique_ptr<QelFrFIntersectionCCvCCvCx2> intersection;
  // A shortage of memory alone is translated here; other errors of the construction pass through
  // unchanged. The run below lies outside the try block, so its errors are not translated either.
  try {
    intersection =
        std::make_unique<QelFrFIntersectionCCvCCvCx2>(factory, first, second, configuration);
  } catch (const std::bad_alloc&) {
    // The m x n pair operators did not fit; what was made is already released.
    throw QelFrFOpeInputError(QelFrFOpeInputError::FailingCreation, "QelFrFIntersectionCCvCCv");
  }
  // The pointer still owns the object while it runs, so an error in Run releases it. After the
  // release below it belongs to the caller.
  if (skill == QelSkillBasic) intersection->Run();
  return intersection.release();
}

}  // namespace galvorn
