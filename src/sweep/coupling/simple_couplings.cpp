/*
 * Two ways to match positions on several guide curves through one shared parameter w. The first
 * finds a curve number and a fraction of that curve once, in Locate, and applies them to the
 * guides in PositionOnGuide. The second gives each guide a mapping between curve parameters and a
 * global parameter, and goes through it in both directions. Both report null input, and the first
 * throws when w lies outside the range.
 */
#include "sweep/coupling/simple_couplings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"

namespace galvorn {

namespace {

/// How many units in the last place of the range's ends a parameter may miss them by.
constexpr double kRoundingUlps = 16.0;

}  // namespace

QelFrFCCVParametricCoupling::QelFrFCCVParametricCoupling(const QelFrFObject& owner,
                                                         QelFrFCompositeCurve* const* guides, int n,
                                                         int curveCount, const double* breakpoints,
                                                         double tolerance)
    : QelFrFCouplingCx2(owner, n, guides), _Breakpoints(breakpoints), _Tolerance(tolerance) {
  if (n < 1 || guides == nullptr || curveCount < 0) QelVyrnull();
  for (int i = 0; i < GetNbGuides(); ++i)
    if (GetGuide(i) == nullptr) QelVyrnull();
  // The range comes from the first and last junction, so the array needs curveCount + 1 entries.
  if (breakpoints != nullptr) SetParamRange(breakpoints[0], breakpoints[curveCount]);
  _CurveCount = curveCount;
  for (int i = 0; i < GetNbGuides(); ++i) _Limits.emplace_back(GetGuide(i));
}

QelFrFCCVParametricCoupling::~QelFrFCCVParametricCoupling() { _Breakpoints = nullptr; }

// Breakpoints must rise strictly, since the fraction divides by their difference. With {0, 1, 3},
// w = 2 gives curve 1 and fraction 0.5. Within the tolerance the fraction may fall slightly
// outside [0, 1].
void QelFrFCCVParametricCoupling::Locate(double w, int& curve, double& fraction) const {
  const double* range = const_cast<QelFrFCCVParametricCoupling*>(this)->GetParamRange();
  const double distance = std::max({range[0] - w, w - range[1], 0.0});
  // The tolerance the caller gives is a length or its square (the net fill gives a hundredth of
  // the squared resolution, 1e-20 at a model scale of 1e-6), but w is a curve parameter, which
  // does not follow the scale: a w that misses an end of the range only by the rounding of the
  // sums that led to it is inside.
  const double rounding = kRoundingUlps * std::numeric_limits<double>::epsilon() *
                          std::max(std::fabs(range[0]), std::fabs(range[1]));
  if (distance > std::max(_Tolerance, rounding))
    throw QelFrFOpeInputError(QelFrFOpeInputError::FailingCreation,
                              "QelFrFCCVParametricCoupling-EvalCouplingParameters");
  if (_Breakpoints == nullptr) {
    // Without breakpoints [0, 1] is cut into equal parts: for 4 curves w = 0.6 gives curve 2 and
    // fraction 0.4. The clamp keeps w = 1 on the last curve, with fraction 1.
    curve = std::clamp(static_cast<int>(std::floor(_CurveCount * w)), 0, _CurveCount - 1);
    fraction = _CurveCount * w - curve;
    return;
  }
  // A w on a junction stays with the curve before it, at fraction 1.
  int j = 1;
  while (j < _CurveCount && w > _Breakpoints[j] + _Tolerance) ++j;
  curve = j - 1;
  fraction = (w - _Breakpoints[curve]) / (_Breakpoints[curve + 1] - _Breakpoints[curve]);
}

bool QelFrFCCVParametricCoupling::PositionOnGuide(int i, int curve, double fraction,
                                                  QelCrvParam& param) const {
  const QelFrFCompositeCurve* guide = GetGuide(i);
  const QelCurve* piece = guide ? guide->GetCurve(curve) : nullptr;
  if (piece == nullptr) {
    QelVyrnull();
    return false;
  }
  // A reversed curve is run from its high end: with limits [2, 6], fraction 0.25 becomes 0.75 and
  // the parameter 5.
  if (guide->GetOrientation(curve) < 0) fraction = 1.0 - fraction;
  const QelCrvLimits limits = guide->GetCurveLimits(curve);
  const double a = limits.GetLowValue();
  const double b = limits.GetHighValue();
  param = piece->CreateParam(a + fraction * (b - a));
  return true;
}

bool QelFrFCCVParametricCoupling::GetCrvParamOnGuide(double w, int i, int& curve,
                                                     QelCrvParam& param) {
  double fraction = 0.0;
  Locate(w, curve, fraction);
  PositionOnGuide(i, curve, fraction, param);
  return false;  // callers rely on this answer
}

void QelFrFCCVParametricCoupling::GetCrvParamsOnAllGuides(double w, int* curves,
                                                          QelCrvParam* params) {
  int curve = 0;
  double fraction = 0.0;
  // One search serves all guides, because curve and fraction do not depend on the guide. Both
  // output arrays need an entry per guide.
  Locate(w, curve, fraction);
  for (int i = 0; i < GetNbGuides(); ++i) {
    curves[i] = curve;
    PositionOnGuide(i, curve, fraction, params[i]);
  }
}

bool QelFrFCCVParametricCoupling::GetCouplingParam(int, int, const QelCrvParam& param, double& w) {
  w = param.GetParam();
  return false;
}

QelFrFCurvilinearCoupling::QelFrFCurvilinearCoupling(const QelFrFObject& owner, int precise, int n,
                                                     QelFrFCompositeCurve* const* guides)
    : QelFrFCouplingCx2(owner, n, guides) {
  if (n < 1 || guides == nullptr) {
    QelVyrnull();
    return;
  }
  // Mapping i belongs to guide i; the other methods rely on the shared index.
  for (int i = 0; i < GetNbGuides(); ++i)
    _Mappings.push_back(precise != 0 ? CreatePreciseCompositeCurveMapping(GetGuide(i))
                                     : CreateDeprecatedUnpreciseCompositeCurveMapping(GetGuide(i)));
}

QelFrFCurvilinearCoupling::~QelFrFCurvilinearCoupling() {
  // Goes through Remove and not delete, because the precise mappings are shared.
  for (QelFrFCompositeCurveMapping*& mapping : _Mappings) Remove(mapping);
}

void QelFrFCurvilinearCoupling::GetCrvParamsOnAllGuides(double w, int* curves,
                                                        QelCrvParam* params) {
  for (int i = 0; i < GetNbGuides(); ++i) {
    // A guide without a mapping is skipped with its outputs untouched, and the others are still
    // filled.
    if (_Mappings[i] == nullptr) {
      QelVyrnull();
      continue;
    }
    const double t = GetGuideOrientation(i) < 0 ? 1.0 - w : w;
    params[i] = _Mappings[i]->GetCrvParam(t, curves[i]);
  }
}

bool QelFrFCurvilinearCoupling::GetCouplingParam(int i, int curve, const QelCrvParam& param,
                                                 double& w) {
  // The index is tested first, as it guards the access to _Mappings. On failure w keeps its value.
  if (!IsGuideIndex(i) || _Mappings[i] == nullptr) {
    QelVyrnull();
    return false;
  }
  const double t = _Mappings[i]->GetGlobalParam(curve, &param);
  // Undoes the mirroring of GetCrvParamsOnAllGuides: at orientation -1, w = 0.3 is looked up at
  // 0.7, and 0.7 comes back as 0.3.
  w = GetGuideOrientation(i) < 0 ? 1.0 - t : t;
  return true;
}

}  // namespace galvorn
