/*
 * Streams the curves that are built on other curves: a sim curve as a reference to one curve,
 * merged and intersection curves as a list of maps between pairs of curves plus a gap. Component
 * curves are read through the stream before the curve that uses them is made. Merged and
 * intersection curves share one writer and one reader template, and both directions enforce the
 * same limit on leaves.
 */
#include "galvorn/platform/geometry/edge_curve.h"
#include "platform/replay/kinds/kind_data.h"

namespace galvorn::kinds {
namespace {

/// An edge curve lists every path to its leaves. Shared components can double their number at each
/// level, so a few bytes could otherwise ask for any amount of memory.
constexpr int kMaxLeaves = 256;

// A curve that is not an edge curve is its own single leaf. Otherwise the iterator walks the
// paths, so a component reached by two paths counts twice.
int CountLeaves(const QelCurve* curve) {
  const auto* edgeCurve = QelCast<QelEdgeCurve>(curve);
  if (!edgeCurve) return 1;
  int count = 0;
  for (QelEdgeCurveIterator leaves(edgeCurve); leaves.Next();) ++count;
  return count;
}

void CheckLeaves(const QelEdgeCurve* curve) {
  // Exactly 256 leaves pass. If every level doubles the number, 8 levels reach 256 and are
  // accepted, while a ninth gives 512 and throws.
  if (CountLeaves(curve) > kMaxLeaves)
    throw QelStreamError("an edge curve has too many components");
}

void WriteMap(QelVyrStream& stream, const QelMapX& map) {
  stream.WriteGeometry(map.GetCurve1());
  stream.WriteCrvLimits(map.GetLimits1());
  stream.WriteGeometry(map.GetCurve2());
  stream.WriteCrvLimits(map.GetLimits2());
  stream.WriteDouble(map.GetTolerance());
  stream.WriteLong(map.GetOrientation());
  // The number of pairs also tells the reader which map to build: zero stands for a linear map.
  stream.WriteLong(static_cast<int>(map.GetPairs().size()));
  for (std::size_t i = 0; i < map.GetPairs().size(); ++i) {
    stream.WriteDouble(map.GetPairs()[i].first);
    stream.WriteDouble(map.GetPairs()[i].second);
    stream.WriteDouble(map.GetDerivatives()[i]);
  }
}

QelMapX ReadMap(const Input& input) {
  const QelCurve* first = input.stream.ReadRequired<QelCurve>();
  const QelCrvLimits firstLimits = input.CrvLimits(first);
  const QelCurve* second = input.stream.ReadRequired<QelCurve>();
  const QelCrvLimits secondLimits = input.CrvLimits(second);
  const double tolerance = input.Length();
  const int orientation = input.stream.ReadLong();

  std::vector<QelParamPair> pairs;
  std::vector<double> slopes;
  for (int left = input.stream.ReadCount(); left > 0; --left) {
    // Both parameters of a pair scale by the ratio, so the slope between them does not change and
    // is read unscaled. At ratio 10, the pair (2, 4) with slope 2 becomes (20, 40), still with
    // slope 2.
    const double onFirst = input.Length();
    pairs.emplace_back(onFirst, input.Length());
    slopes.push_back(input.Real());
  }
  if (pairs.empty())
    return QelLinearMapX(first, firstLimits, second, secondLimits, tolerance, orientation);
  return QelSetOfPointsMapX(first, firstLimits, second, secondLimits, tolerance, orientation, pairs,
                            slopes);
}

void WriteTiedCurves(QelVyrStream& stream, const QelEdgeCurve& curve) {
  // Checked before writing, so that a curve the reader would refuse for its leaves is refused here
  // already.
  CheckLeaves(&curve);
  stream.WriteLong(static_cast<int>(curve.GetMaps().size()));
  for (const QelMapX& map : curve.GetMaps()) WriteMap(stream, map);
  stream.WriteDouble(curve.GetGap());
}

template <class Kind>
Kind* ReadTiedCurves(const Input& input) {
  const int count = input.stream.ReadCount();
  // Turns away an excessive count before any map is read; 255 is the largest that goes on. The
  // exact number of leaves can be counted only on the finished curve, below.
  if (count >= kMaxLeaves) throw QelStreamError("an edge curve has too many components");
  std::vector<QelMapX> maps;
  for (int i = 0; i < count; ++i) maps.push_back(ReadMap(input));
  Kind* curve = input.factory.Make<Kind>(std::move(maps), input.Length());
  CheckLeaves(curve);
  return curve;
}

void WriteSimCurve(QelVyrStream& stream, const QelSimCurve& curve) {
  stream.WriteGeometry(curve.GetRefCurve());
}

QelSimCurve* ReadSimCurve(const Input& input) {
  return input.factory.CreateSimCurve(input.stream.ReadRequired<QelCurve>());
}

[[maybe_unused]] const bool kRegistered =
    Register<QelSimCurve, WriteSimCurve, ReadSimCurve>() &&
    Register<QelMergedCurve, WriteTiedCurves, ReadTiedCurves<QelMergedCurve>>() &&
    Register<QelIntersectionCurve, WriteTiedCurves, ReadTiedCurves<QelIntersectionCurve>>();

}  // namespace
}  // namespace galvorn::kinds
