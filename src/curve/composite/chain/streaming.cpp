// The record of a chain: its version, the counts of curves, p-curves, edge curves and of all three,
// those objects in one block, then the orientations, sides, limits and pack indexes.

#include "curve/composite/chain/chain.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/scale_manager.h"

namespace galvorn {
namespace {

constexpr short kFirstVersion = 1;
// A record of the first version ends after the limits.
constexpr short kVersionWithPackIndexes = 2;
constexpr const char* kGeometryLabel = "CCV Geometry";

// A count of 0 gives an empty array, which is how ChainParts says that a kind is absent.
template <class Kind>
std::vector<Kind*> Slice(const std::vector<QelGeometry*>& objects, int first, int count) {
  std::vector<Kind*> slice;
  for (int i = first; i < first + count; ++i) slice.push_back(QelCast<Kind>(objects[i]));
  return slice;
}

std::vector<int> ReadLongs(QelVyrStream& stream, int count) {
  std::vector<int> values(count);
  for (int& value : values) value = stream.ReadLong();
  return values;
}

/// Reads the counts and the geometry; false when they disagree.
bool ReadCurves(QelVyrStream& stream, ChainParts& parts) {
  const int count = stream.ReadLong();
  const int pCurveCount = stream.ReadLong();
  const int edgeCurveCount = stream.ReadLong();
  const int total = stream.ReadLong();
  // ChainParts has one entry per curve or none at all, so a partial count could not be matched to
  // the curves.
  const auto allOrNone = [&](int other) { return other == 0 || other == count; };
  // Three curves with three p-curves and no edge curves need a total of 6; three with two p-curves
  // are refused. The 1LL makes the sum 64 bits wide, so that huge counts in a damaged record
  // cannot overflow and seem to agree.
  if (count < 1 || !allOrNone(pCurveCount) || !allOrNone(edgeCurveCount) ||
      total != 1LL * count + pCurveCount + edgeCurveCount) {
    return false;
  }
  const std::vector<QelGeometry*> objects = stream.ReadGeometryBlock(total, kGeometryLabel);
  parts.curves = Slice<QelCurve>(objects, 0, count);
  // The block holds curves, p-curves and edge curves in that order. With three of each, the edge
  // curves start at index 6.
  parts.edgeCurves = Slice<QelEdgeCurve>(objects, count + pCurveCount, edgeCurveCount);
  if (edgeCurveCount > 0) parts.pCurves = Slice<QelPCurve>(objects, count, pCurveCount);
  // The caller takes the factory from the first curve, so that one must exist.
  return parts.curves.front() != nullptr;
}

template <class Kind>
void MapToImages(const QelVyrZmtScaleManager& manager, std::vector<Kind*>& objects) {
  for (Kind*& object : objects) object = QelCast<Kind>(manager.ReadImage(object));
}

/// Moves the parts into the scaled factory, if there is one, and answers the ratio. They stay as
/// they are when the scaling fails.
double Rescale(QelVyrStream& stream, QelGeoFactory* factory, ChainParts& parts) {
  const std::unique_ptr<QelVyrZmtScaleManager> manager(QelPGMCreateZmtScaleManager());
  manager->SetFactory(factory);
  // A result other than 0 means failure; this is before any part is touched, so the unscaled parts
  // remain usable.
  if (manager->ApplyScale()) return 1.0;
  QelGeoFactory* scaled = manager->GetScaledFactory();
  if (!scaled || scaled == factory) return 1.0;

  scaled->SetExtVyrReplay(stream.GetExtVyrReplay());
  const double ratio = manager->GetScaleRatio();
  MapToImages(*manager, parts.curves);
  MapToImages(*manager, parts.pCurves);
  MapToImages(*manager, parts.edgeCurves);
  for (int i = 0; i < parts.Size(); ++i) {
    // Without an image there is no curve to give a parameter reference, so these limits stay as
    // read.
    if (!parts.curves[i]) continue;
    QelCrvLimits& limits = parts.limits[i];
    // Limits are tied to the parameter reference of their curve, so they are rebuilt for the image
    // and not just multiplied. A ratio of 0.001 turns 0 to 500 into 0 to 0.5.
    limits = QelCrvLimits(ratio * limits.GetLowValue(), ratio * limits.GetHighValue(),
                          parts.curves[i]->GetParamReference());
  }
  return ratio;
}

}  // namespace

void QelFrFCompositeCurveCx2::Stream(QelVyrStream& stream) const {
  const ChainParts parts = ChainParts::Of(*this);
  // This order of the three kinds is what ReadCurves relies on when it cuts the block by counts.
  std::vector<const QelGeometry*> objects(parts.curves.begin(), parts.curves.end());
  objects.insert(objects.end(), parts.pCurves.begin(), parts.pCurves.end());
  objects.insert(objects.end(), parts.edgeCurves.begin(), parts.edgeCurves.end());

  stream.WriteShort(kVersionWithPackIndexes);
  for (const std::size_t count :
       {parts.curves.size(), parts.pCurves.size(), parts.edgeCurves.size(), objects.size()}) {
    stream.WriteLong(static_cast<int>(count));
  }
  stream.WriteGeometryBlock(objects, kGeometryLabel);
  for (const int orientation : parts.orientations) stream.WriteLong(orientation);
  for (const int side : parts.sides) stream.WriteLong(side);
  for (const QelCrvLimits& limits : parts.limits) stream.WriteCrvLimits(limits);
  // The reader expects one index per curve in this version, so _PackIndexes must have as many
  // entries as there are curves.
  for (const int index : _PackIndexes) stream.WriteLong(index);
}

// The factory of the record belongs to the replay extension, which closes it.
QelFrFCompositeCurve* QelUnStreamFrFCompositeCurve(QelVyrStream& stream, int rescale,
                                                   double& ratio) {
  const short version = stream.ReadShort("Version");
  // Set before the first return, so the caller has a valid ratio even when it gets null.
  ratio = 1.0;
  if (version < kFirstVersion) return nullptr;

  ChainParts parts;
  if (!ReadCurves(stream, parts)) {
    QelVyrnull();
    return nullptr;
  }
  // The reads must follow the order of the writes in Stream, as nothing in the record marks where
  // a field begins.
  parts.orientations = ReadLongs(stream, parts.Size());
  parts.sides = ReadLongs(stream, parts.Size());
  for (const QelCurve* curve : parts.curves) parts.limits.push_back(stream.ReadCrvLimits(curve));
  // For an older record the count is 0: nothing is read, and the chain keeps the pack indexes it
  // was made with.
  const QelRawCollint packIndexes(
      ReadLongs(stream, version >= kVersionWithPackIndexes ? parts.Size() : 0));
  // Must come after the limits are read, since it scales them together with the curves.
  if (rescale) ratio = Rescale(stream, parts.curves.front()->GetFactory(), parts);

  QelChainRef chain = parts.CreateChecked();
  const QelFrFCompositeCurveCx2::UnderConstruction quiet(*chain);
  if (!packIndexes.IsEmpty()) chain->SetPackIndexes(packIndexes);
  // Hands the reference to the caller, who has to release it.
  return chain.Detach();
}
QEL_EXPORT_FUNCTION(QelUnStreamFrFCompositeCurve);

}  // namespace galvorn
