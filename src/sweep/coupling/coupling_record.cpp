// The coupling record of the replay streams: presence, version, kind, the guides and, per guide,
// its domain order. Only intersection and imposed-points couplings are made again.

#include <vector>

#include "galvorn/core/object.h"
#include "galvorn/core/replay/stream_util.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/interfaces/coupling.h"

namespace galvorn {

namespace {

constexpr int kCouplingRecordVersion = 1;
/// The least a guide's record can take: its presence and its domain order.
constexpr std::size_t kLeastGuideBytes = 8;

}  // namespace

void QelFrFStreamUtil::WriteCoupling(QelVyrStream& stream, int /*level*/,
                                     QelFrFCoupling* coupling) {
  const bool present =
      coupling != nullptr && coupling->GetNbGuides() > 0 && coupling->GetGuide(0) != nullptr;
  stream.WriteBoolean(present);
  if (!present) return;
  std::vector<int> written;
  for (int i = 0; i < coupling->GetNbGuides(); ++i) {
    if (coupling->GetGuide(i) == nullptr)
      QelVyrnull();
    else
      written.push_back(i);
  }
  int kind = 0;
  coupling->GetCouplingType(kind);
  stream.WriteLong(kCouplingRecordVersion);
  stream.WriteLong(kind);
  stream.WriteLong(static_cast<int>(written.size()));
  for (const int i : written) {
    coupling->GetGuide(i)->Stream(stream);
    stream.WriteLong(coupling->GetGuideDomainOrder(i));
  }
}

void QelFrFStreamUtil::ReadCoupling(QelVyrStream& stream, QelFrFCoupling*& coupling) {
  coupling = nullptr;
  if (!stream.ReadBoolean()) {
    QelVyrOutput::GetOut() << '\n'
                           << " ***** No moving frame unstream for this replay in "
                              "QelFrFStreamUtil::ReadMovingFrame *****"
                           << "\n\n";
    qelvyrerror();
    return;
  }
  stream.ReadLong();  // the version
  const int kind = stream.ReadLong();
  const int count = stream.ReadLong();
  if (count < 1 || static_cast<std::size_t>(count) > stream.GetBytesLeft() / kLeastGuideBytes) {
    QelVyrnull();
    return;
  }
  std::vector<QelChainRef> guides;
  for (int i = 0; i < count; ++i) {
    double ratio = 1.0;
    guides.push_back(QelChainRef::Adopt(QelUnStreamFrFCompositeCurve(stream, 1, ratio)));
    stream.ReadLong();  // the domain order, which the creators set again
  }
  if (!guides[0]) {
    QelVyrnull();
    return;  // what was read goes with `guides`
  }
  QelGeoFactory* factory = guides[0]->GetGeoFactory();
  std::vector<QelFrFCompositeCurve*> chains;
  for (const QelChainRef& guide : guides) chains.push_back(guide.Get());
  if (kind == QelFrFCoupling::kIntersection) {
    // The coupling builds its own orthogonal frame on guide 0, and owns it.
    QelFrFObject owner;
    owner.SetFactory(factory);
    QelList<QelFrFCompositeCurve*> list(chains.data(), count);
    coupling = CreateIntersectCoupling(owner, &list, nullptr, 1);
  } else if (kind == QelFrFCoupling::kImposedPoints) {
    coupling = CreateImposedPointsCoupling(factory, 1, count, chains.data(), nullptr, nullptr);
  }
  // The coupling holds its own reference on each guide; the reader's go with `guides`.
}

}  // namespace galvorn
