/*
 * Cuts one chain of curves where another chain comes closest to it, and builds the part before or
 * after that point as a new chain. The relimitation measures the distance once, in its
 * constructor, and keeps the position found on the chain to cut. Each later cut hands that
 * position to the free function, which gathers the curves on the kept side, shortens the one that
 * holds the cut, and passes the part through the small-curve cleaner. The chain to cut is held by
 * plain pointer, so it must outlive the relimitation.
 */
#include "surface/net/trim/relimitation.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"

namespace galvorn {

namespace {

/// The parameter span of curve i within the chain.
double Span(const QelFrFCompositeCurve& ccv, int i) {
  const QelCrvLimits limits = ccv.GetCurveLimits(i);
  return limits.GetHighValue() - limits.GetLowValue();
}

/// The limits that setting `limits` on the curve would give it: clipped to its maximal limits,
/// or, on a periodic curve, to one period from the low limit. The curve itself is the caller's
/// and keeps its own limits.
QelCrvLimits ClippedLimits(const QelCurve& curve, const QelCrvLimits& limits) {
  double low = limits.GetLowValue();
  double high = limits.GetHighValue();
  QelCrvLimits maximal = curve.GetMaxLimits();
  // Limits that run over the seam of a periodic curve are valid and must not be cut there. With
  // maximal limits 0 to 10 and period 10, limits 8 to 13 get the window 8 to 18 and stay whole,
  // where clamping to 0 to 10 would lose the stretch past 10.
  if (curve.IsPeriodic() && !maximal.IsContaining(limits)) {
    maximal = QelCrvLimits(curve.CreateParam(low), curve.CreateParam(low + curve.GetPeriod()));
  }
  // Each end is clamped by itself, so limits wholly outside collapse to zero length: 1.2 to 1.5
  // against 0 to 1 gives 1 to 1, which the cleaner then drops.
  low = std::clamp(low, maximal.GetLowValue(), maximal.GetHighValue());
  high = std::clamp(high, maximal.GetLowValue(), maximal.GetHighValue());
  return QelCrvLimits(curve.CreateParam(low), curve.CreateParam(high));
}

}  // namespace

QelFrFSmallCurveCleaner::QelFrFSmallCurveCleaner(QelSoftwareConfiguration* configuration,
                                                 QelFrFCompositeCurve* ccv, double tolerance)
    : _Configuration(configuration) {
  std::vector<QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
  std::vector<int> orientations;
  std::vector<int> sides;
  for (int i = 0; i < ccv->GetNumberOfCurves(); ++i) {
    QelCurve* curve = ccv->GetCurve(i);
    const QelCrvLimits own = ClippedLimits(*curve, ccv->GetCurveLimits(i));
    // A curve exactly as long as the tolerance goes too. The four arrays are filled only past this
    // test, so they stay in step.
    if (own.GetHighValue() - own.GetLowValue() <= tolerance) continue;
    curves.push_back(curve);
    limits.push_back(own);
    orientations.push_back(ccv->GetOrientation(i));
    sides.push_back(ccv->GetSupportSide(i));
  }
  _Cleaned = CreateCompositeCurve(static_cast<int>(curves.size()), curves.data(), limits.data(),
                                  orientations.data(), sides.data());
  _Cleaned->SetSoftwareConfiguration(configuration);
}

QelFrFSmallCurveCleaner::~QelFrFSmallCurveCleaner() { Remove(_Cleaned); }

QelFrFCompositeCurve* QelFrFSmallCurveCleaner::GetResult() const {
  // The cleaner's destructor removes its own chain, so a result that outlives the cleaner has to
  // be a separate one.
  QelFrFCompositeCurve* copy =
      CreateCompositeCurve(static_cast<const QelFrFCompositeCurve*>(_Cleaned));
  copy->SetSoftwareConfiguration(_Configuration);
  return copy;
}

QelFrFCompositeCurve* RelimitAtPosition(QelGeoFactory* factory,
                                        QelSoftwareConfiguration* configuration,
                                        QelFrFCompositeCurve* ccv, const QelFrFCCvParam* position,
                                        int side, bool singleCurve) {
  if (!position) return nullptr;
  const int n = ccv->GetNumberOfCurves();
  const int k = position->GetCurveIndex();
  const double c = position->GetCrvParam().GetParam();
  // The curve that holds the cut belongs to both sides: with four curves and k = 2, the part
  // before takes curves 0 to 2 and the part after takes 2 to 3.
  const int first = side == kNetKeepBefore ? 0 : k;
  const int last = side == kNetKeepBefore ? k : n - 1;
  std::vector<QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
  std::vector<int> orientations;
  for (int i = first; i <= last; ++i) {
    QelCurve* curve = ccv->GetCurve(i);
    const int orientation = ccv->GetOrientation(i);
    QelCrvLimits own = ccv->GetCurveLimits(i);
    if (i == k) {
      double low = own.GetLowValue();
      double high = own.GetHighValue();
      // A curve of orientation -1 is run from its high limit to its low one, so the limit to move
      // swaps. For limits 0 to 10 and c = 3, keeping before gives 0 to 3 at orientation 1, but 3
      // to 10 at orientation -1.
      const bool cutStart = (orientation == 1 && side == kNetKeepAfter) ||
                            (orientation == -1 && side == kNetKeepBefore);
      (cutStart ? low : high) = c;
      own = QelCrvLimits(curve->CreateParam(low), curve->CreateParam(high));
    }
    curves.push_back(curve);
    limits.push_back(own);
    orientations.push_back(orientation);
  }
  const std::vector<int> sides(curves.size(), 1);
  QelFrFCompositeCurve* part =
      CreateCompositeCurve(static_cast<int>(curves.size()), curves.data(), limits.data(),
                           orientations.data(), sides.data());
  // The part goes on every way out, the cleaned copy only to the caller.
  QelFrFCompositeCurve* cleaned = nullptr;
  try {
    part->SetSoftwareConfiguration(configuration);
    const double r = factory->GetResolution(0);
    // Curves are counted before cleaning, so a short curve with a sliver beside it counts as two
    // and does not bring back the whole chain.
    const bool keepWhole = singleCurve && part->GetNumberOfCurves() == 1 && Span(*part, 0) < 10 * r;
    const QelFrFSmallCurveCleaner cleaner(configuration, keepWhole ? ccv : part, 0.01 * r * r);
    cleaned = cleaner.GetResult();
  } catch (...) {
    Remove(part);
    throw;
  }
  Remove(part);
  return cleaned;
}

QelFrFRelimitation::QelFrFRelimitation(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration,
                                       QelFrFCompositeCurve* cutting, QelFrFCompositeCurve* toCut)
    : _Factory(factory),
      _Configuration(configuration),
      _ToCut(toCut),
      _Distance(std::make_unique<QelFrFDistanceMinCcvCcv>(factory, cutting, toCut, configuration)) {
  _Distance->SetArcLengthTolerance(20 * factory->GetResolution(0));
  _Distance->Run();
  // Index 2 is the chain to cut, passed second to the distance. The position exists only after the
  // run and belongs to the distance object.
  _Position = _Distance->GetResultingCCVParam(2);
}

// Defined here because the header only declares the distance class, and the unique_ptr needs its
// full type to delete it.
QelFrFRelimitation::~QelFrFRelimitation() = default;

QelFrFCCvParam* QelFrFRelimitation::GetResultingCCVParam(int k) const {
  return _Distance->GetResultingCCVParam(k);
}

double QelFrFRelimitation::GetMinDist() const { return _Distance->GetMinDist(); }

QelFrFCompositeCurve* QelFrFRelimitation::Relimit(int side) const {
  // The option is read at each call, so it must be set before the cut it is meant for; both sides
  // can be cut from the one measurement.
  return RelimitAtPosition(_Factory, _Configuration, _ToCut, _Position, side, _SingleCurve != 0);
}

}  // namespace galvorn
