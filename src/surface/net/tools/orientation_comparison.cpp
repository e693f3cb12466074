/*
 * Gives each chain of a family a sign against a reference chain: 1 for the same way, -1 for the
 * opposite way, 0 when it cannot be told. Each chain is first measured where it comes closest to a
 * transversal chain, which yields a side and a direction vector. The signs then spread outwards
 * from the reference, neighbour to neighbour, so the measuring has to be finished first. Creation
 * checks the input and, for the basic skill, also runs the computation.
 */
#include "galvorn/surface/net/orientation_comparison.h"

#include <algorithm>
#include <vector>

#include "galvorn/core/input_error.h"

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"

namespace galvorn {

namespace {

/// Where a chain meets the transversal.
enum MeetingSide : int { kNeither = 0, kNearStart = 1, kNearEnd = 2 };

/// Above this cosine between the first chain and the transversal, chains run along it.
constexpr double kAlongCosine = 0.25;

class QelFrFCCVsOrientationComparisonCx2 : public QelFrFCCVsOrientationComparison {
 public:
  QelFrFCCVsOrientationComparisonCx2(QelGeoFactory* factory,
                                     QelSoftwareConfiguration* configuration, int n,
                                     QelFrFCompositeCurve** curves, int reference,
                                     QelFrFCompositeCurve* transversal)
      : _Orientations(n, 0),
        _Sides(n, kNeither),
        _NbCurves(n),
        _Reference(reference),
        _Factory(factory),
        _Configuration(configuration),
        _Directions(n),
        _Curves(curves),
        _Transversal(transversal) {}

  void Run() override;
  // The index is 0-based, unlike the 1-based reference. A 0 comes back for a bad index, but also
  // for an undecided chain.
  int GetOrientation(int i) override {
    if (i < 0 || i >= _NbCurves) {
      QelVyrnull();
      return 0;
    }
    return _Orientations[i];
  }
  int* GetOrientations() override { return _Orientations.data(); }

 private:
  void ComputeMeeting(int i, bool& along);
  /// The orientation of chain i from its decided neighbour k.
  int FromNeighbour(int k, int i, double delta) const;

  std::vector<int> _Orientations;
  std::vector<int> _Sides;
  int _NbCurves;
  int _Reference;
  QelGeoFactory* _Factory;
  QelSoftwareConfiguration* _Configuration;
  std::vector<QelMathVector> _Directions;
  QelFrFCompositeCurve** _Curves;
  QelFrFCompositeCurve* _Transversal;
};

void QelFrFCCVsOrientationComparisonCx2::ComputeMeeting(int i, bool& along) {
  QelFrFCompositeCurve& curve = *_Curves[i];
  QelFrFDistanceMinCcvCcv distance(_Factory, &curve, _Transversal, _Configuration);
  distance.Run();
  const QelFrFCCvParam p = *distance.GetResultingCCVParam(1);
  const QelFrFCCvParam q = *distance.GetResultingCCVParam(2);
  const QelMathVector t = curve.EvalFirstDerivative(p).Normalized();
  const QelMathVector transversal = _Transversal->EvalFirstDerivative(q).Normalized();

  QelFrFCCvParam start;
  QelFrFCCvParam end;
  curve.GetLimits(start, end);
  const QelMathPoint point = curve.EvalPoint(p);
  const double toStart = point.DistanceTo(curve.EvalPoint(start));
  const double toEnd = point.DistanceTo(curve.EvalPoint(end));
  // An end counts as near when the other end is more than ten times as far: 0.5 to the start and
  // 20 to the end give kNearStart, since 20 > 5, while 3 and 20 give kNeither. A closed chain has
  // equal distances and stays kNeither.
  if (toStart > 10.0 * toEnd) {
    _Sides[i] = kNearEnd;
  } else if (toEnd > 10.0 * toStart) {
    _Sides[i] = kNearStart;
  }
  // The first chain fixes the mode; the product is signed on purpose.
  if (i == 0) along = t.Dot(transversal) > kAlongCosine;
  // Both vectors flip when the chain is reversed, so either can carry the orientation. The cross
  // product has the sine of the angle as its length, so a chain almost parallel to the transversal
  // may end up undecided.
  _Directions[i] = along ? t.Cross(transversal) : t;
}

// Sides take precedence over directions: two chains met near the same kind of end share their
// sign, at opposite ends they differ. Otherwise the dot product must exceed delta in size. A 0 at
// k passes on to i in all cases.
int QelFrFCCVsOrientationComparisonCx2::FromNeighbour(int k, int i, double delta) const {
  if (_Sides[k] != kNeither && _Sides[i] != kNeither) {
    return _Sides[k] == _Sides[i] ? _Orientations[k] : -_Orientations[k];
  }
  const double d = _Directions[k].Dot(_Directions[i]);
  if (d < -delta) return -_Orientations[k];
  if (d > delta) return _Orientations[k];
  return 0;
}

void QelFrFCCVsOrientationComparisonCx2::Run() {
  const QelRunLevel runLevel(_Configuration);
  const double delta = _Factory->GetTolerance()->GetZeroRatio();
  _Orientations[_Reference - 1] = 1;
  bool along = false;
  // Index order matters here: chain 0 sets the mode that the chains after it use, even when the
  // reference is another chain.
  for (int i = 0; i < _NbCurves; ++i) ComputeMeeting(i, along);
  // With five chains and reference 3, index 2 holds 1; this loop fills 3 and 4 from 2 and 3, the
  // next fills 1 and 0 from 2 and 1, so a neighbour is decided before it is read.
  for (int i = _Reference; i < _NbCurves; ++i) _Orientations[i] = FromNeighbour(i - 1, i, delta);
  for (int i = _Reference - 2; i >= 0; --i) _Orientations[i] = FromNeighbour(i + 1, i, delta);
}

}  // namespace

QelFrFCCVsOrientationComparison* QelFrFCreateCCVsOrientationComparison(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int n,
    QelFrFCompositeCurve** curves, int reference, QelFrFCompositeCurve* transversal,
    QelSkillValue skill) {
  constexpr const char* kName = "QelFrFCCVsOrientationComparison";
  if (factory == nullptr)
    throw QelFrFInputError(QelFrFOpeInputError::NULLPointer, kName, "QelGeoFactory");
  // The range checks precede construction because the constructor sizes its vectors by n and Run
  // writes at reference - 1.
  QelRequireAtLeast(n, 1, "number of chains", QelInputErrorClass::kOperator);
  QelRequireBetween(reference, 1, n, "reference chain", QelInputErrorClass::kOperator);
  const bool chainMissing =
      curves == nullptr || transversal == nullptr ||
      std::any_of(curves, curves + n, [](const QelFrFCompositeCurve* c) { return c == nullptr; });
  if (chainMissing)
    throw QelFrFInputError(QelFrFOpeInputError::NULLPointer, kName, "QelFrFCompositeCurve");
  auto* comparison = new QelFrFCCVsOrientationComparisonCx2(factory, configuration, n, curves,
                                                            reference, transversal);
  if (skill == QelSkillBasic) {
    try {
      comparison->Run();
    } catch (...) {
      delete comparison;
      throw;
    }
  }
  return comparison;
}

}  // namespace galvorn
