#include <memory>
#include <optional>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/sweep/input/set_of_base_curves.h"

namespace galvorn {

QelFrFSetOfBaseCurves::QelFrFSetOfBaseCurves(QelFrFObject& model) : QelFrFObject(model) {}

QelFrFSetOfBaseCurves::~QelFrFSetOfBaseCurves() = default;

namespace {

QelMathPoint ChainStart(const QelFrFCompositeCurve* chain) { return chain->GetStartPoint(0); }

QelMathPoint ChainEnd(const QelFrFCompositeCurve* chain) {
  return chain->GetEndPoint(chain->GetNumberOfCurves() - 1);
}

/// The point that all chains share at their start (pass 1) or end (pass 2), as the mean of the
/// points taken; none when one lies a resolution or more away from that of chain 0.
///
/// Without orientations each chain gives whichever end lies near chain 0's point. With them, a
/// chain of orientation 1 gives its start in pass 1 and its end in pass 2, and the other way round
/// otherwise; chain 0 swaps its ends when its orientation is not 1.
std::optional<QelMathPoint> CommonPoint(int n, const QelFrFCompositeCurve** chains,
                                        const int* orientations, int pass, double resolution) {
  const bool reversed = orientations && orientations[0] != 1;
  const bool startOfFirst = (pass == 1) != reversed;
  const QelMathPoint reference = startOfFirst ? ChainStart(chains[0]) : ChainEnd(chains[0]);
  QelMathPoint sum = reference;
  for (int j = 1; j < n; ++j) {
    QelMathPoint chosen;
    if (!orientations) {
      chosen = ChainStart(chains[j]);
      if (chosen.DistanceTo(reference) >= resolution) chosen = ChainEnd(chains[j]);
    } else {
      const bool start = pass == 1 ? orientations[j] == 1 : orientations[j] == -1;
      chosen = start ? ChainStart(chains[j]) : ChainEnd(chains[j]);
    }
    if (chosen.DistanceTo(reference) >= resolution) return std::nullopt;
    sum += chosen;
  }
  return sum / n;
}

}  // namespace

void QelFrFSetOfBaseCurves::ComputeFixedPoints(int n, const QelFrFCompositeCurve** curves,
                                               const int* orientations, QelMathPoint*& start,
                                               QelMathPoint*& end) {
  start = nullptr;
  end = nullptr;
  if (n < 2) return;
  const QelCurve* first = curves[0]->GetNumberOfCurves() > 0 ? curves[0]->GetCurve(0) : nullptr;
  const QelGeoFactory* factory = first ? first->GetFactory() : nullptr;
  if (!factory) QelVyrRaiseNull();
  const double resolution = factory->GetResolution(0);

  bool allClosed = true;
  for (int j = 0; j < n; ++j) allClosed = allClosed && curves[j]->IsClosed();

  std::unique_ptr<QelMathPoint> startPoint, endPoint;
  if (auto point = CommonPoint(n, curves, orientations, 1, resolution))
    startPoint = std::make_unique<QelMathPoint>(*point);
  if (!allClosed)
    if (auto point = CommonPoint(n, curves, orientations, 2, resolution))
      endPoint = std::make_unique<QelMathPoint>(*point);
  start = startPoint.release();
  end = endPoint.release();
}

}  // namespace galvorn
