// The moving-frame record of the replay streams: presence, version, type, domains, the master
// guide, the viewing direction, a second guide and, for the frame of an extrapolation shape, its
// coupling. The frames are made again through the frame factories.

#include <cmath>
#include <utility>
#include <vector>

#include "galvorn/core/object.h"
#include "galvorn/core/replay/stream_util.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"

namespace galvorn {

namespace {

constexpr int kFrameRecordVersion = 4;
constexpr int kDomainsMarker = 170858;
constexpr int kDirectionMarker = 181291;
constexpr int kSecondGuideMarker = 220362;

constexpr int kMeanTangentFrame = 7;
constexpr int kExtrapolationShapeFrame = -1;

void ExpectMarker(QelVyrStream& stream, int marker) {
  if (stream.ReadLong() != marker) QelVyrnull();  // reported; the reading goes on
}

/// The trace of a frame that could not be made.
void ReportNoFrame(const char* first, int type, const char* second) {
  QelVyrOutput::GetOut() << '\n' << first << type << second << "\n\n";
  qelvyrerror();
}

/// The frame's viewing direction, or none when asking raises.
const QelMathDirection* ViewingDirectionOf(QelFrFMovingFrame* frame) {
  try {
    return frame->GetViewingDirection();
  } catch (const QelError&) {
    return nullptr;  // the frame is taken to have no direction
  }
}

}  // namespace

QelFrFCompositeCurve* QelFrFStreamUtil::GetMovingFrameRealMasterGuide(QelFrFMovingFrame* frame) {
  if (!frame) return nullptr;
  if (QelFrFCompositeCurve* master = frame->GetCcvMasterGuide()) return master;
  QelFrFCoupling* coupling = frame->GetCoupling();
  int kind = 0;
  if (coupling) coupling->GetCouplingType(kind);
  return coupling && kind == QelFrFCoupling::kImposedPoints ? coupling->GetGuide(0) : nullptr;
}

QelFrFCoupling* QelFrFStreamUtil::GetMovingFrameCoupling(QelFrFMovingFrame* frame) {
  return frame ? frame->GetCoupling() : nullptr;
}

void QelFrFStreamUtil::Dump(QelVyrOutput& output, QelFrFMovingFrame* frame) {
  if (!frame) return;
  output << " Type                       : " << frame->GetType() << "\n";
  if (QelFrFCompositeCurve* master = frame->GetCcvMasterGuide()) {
    master->Dump("         Master Guide", &output, 0);
  }
}

void QelFrFStreamUtil::WriteMovingFrame(QelVyrStream& stream, int level, QelFrFMovingFrame* frame) {
  QelFrFCompositeCurve* master = frame ? frame->GetCcvMasterGuide() : nullptr;
  const int type = frame ? frame->GetType() : 2;
  QelFrFCompositeCurve* second = nullptr;
  QelFrFCoupling* coupling = frame ? frame->GetCoupling() : nullptr;
  int kind = 0;
  if (coupling) coupling->GetCouplingType(kind);
  if (type == kMeanTangentFrame && coupling && kind == QelFrFCoupling::kImposedPoints) {
    if (!master) master = coupling->GetGuide(0);
    second = coupling->GetGuide(1);
    if (!master || !second) QelVyrnull();
  }
  const bool present = frame && master;
  stream.WriteBoolean(present);
  if (!present) return;
  stream.WriteLong(kFrameRecordVersion);
  stream.WriteLong(type);
  const int domains = frame->GetNbDomains();
  stream.WriteLong(domains);
  stream.WriteLong(frame->GetCurrentDomain());
  for (int i = 0; i < domains; ++i) {
    const QelMathInterval* domain = frame->GetDomain(i);
    stream.WriteDouble(domain ? domain->GetStart() : 0.0);
    stream.WriteDouble(domain ? domain->GetEnd() : 0.0);
  }
  stream.WriteLong(kDomainsMarker);

  const QelMathDirection* direction = ViewingDirectionOf(frame);
  if (direction) QelVyrOutput::GetOut() << "MF VD to stream " << *direction << "\n";
  master->Stream(stream);
  stream.WriteLong(kDirectionMarker);
  stream.WriteLong(direction ? 1 : 0);
  if (direction) {
    for (int c = 0; c < 3; ++c) stream.WriteDouble((*direction)[c]);
  }
  stream.WriteLong(kDirectionMarker);
  stream.WriteLong(second ? 1 : 0);
  if (second) second->Stream(stream);
  stream.WriteLong(kSecondGuideMarker);
  const bool withCoupling = type == kExtrapolationShapeFrame && coupling;
  stream.WriteLong(withCoupling ? 1 : 0);
  if (withCoupling) WriteCoupling(stream, level, coupling);
}

namespace {

/// What a moving-frame record holds.
struct FrameRecord {
  int version = 0;
  int type = 0;
  int current = 0;
  std::vector<QelMathInterval> domains;
  QelChainRef master;
  QelChainRef second;
  bool hasDirection = false;
  QelMathVector direction;
  QelFrFCoupling* coupling = nullptr;  ///< read with the record; the reader's until handed over
};

/// The frame of a record, or null after its report.
QelFrFMovingFrame* MakeFrame(FrameRecord& record, QelFrFObject& owner) {
  QelFrFCompositeCurve* master = record.master.Get();
  switch (record.type) {
    case 2: {
      QelMovingFrameStruct description;
      description.type = 2;
      return CreateMovingFrame(owner, master, description);
    }
    case 3:
      return CreatePseudoOrthoMovingFrame(owner, master, 1);
    case kMeanTangentFrame: {
      QelFrFMovingFrame* frame = nullptr;
      if (record.second) {
        QelFrFCoupling* coupling = std::exchange(record.coupling, nullptr);
        if (!coupling) {
          QelFrFCompositeCurve* guides[2] = {master, record.second.Get()};
          coupling = CreateImposedPointsCoupling(owner, 2, guides, nullptr, nullptr);
          if (coupling) {
            coupling->SetContinuityOptions(2, 0);
            if (master->GetNumberOfCurves() == record.second->GetNumberOfCurves()) {
              coupling->ImposeCurveJunctions();
            }
          }
        }
        if (coupling) frame = CreateMeanTangMovingFrame(owner, coupling);
      }
      if (!frame) {
        ReportNoFrame(" ***** No moving frame creation for type <<", record.type,
                      " (MeanTangent) in QelFrFStreamUtil::ReadMovingFrame *****");
      }
      return frame;
    }
    case kExtrapolationShapeFrame: {
      // The shape that would follow the recorded coupling belongs to the sweep shapes, which this
      // reader cannot make: the frame comes back without it.
      QelFrFMovingFrame* frame = CreateExtrapolShapeMovingFrame(owner, master);
      ReportNoFrame(" ***** incomplete moving frame creation (no shape) for type <<", record.type,
                    " (ExtrapolShape) in QelFrFStreamUtil::ReadMovingFrame *****");
      return frame;
    }
    default:
      ReportNoFrame(" ***** No moving frame creation for type <<", record.type,
                    " in QelFrFStreamUtil::ReadMovingFrame *****");
      return nullptr;
  }
}

}  // namespace

void QelFrFStreamUtil::ReadMovingFrame(QelVyrStream& stream, QelFrFMovingFrame*& frame) {
  frame = nullptr;
  if (!stream.ReadBoolean()) {
    QelVyrOutput::GetOut() << '\n'
                           << " ***** No moving frame unstream for this replay in "
                              "QelFrFStreamUtil::ReadMovingFrame *****"
                           << "\n\n";
    qelvyrerror();
    return;
  }
  FrameRecord record;
  record.version = stream.ReadLong();
  record.type = stream.ReadLong();
  const int count = stream.ReadLong();
  record.current = stream.ReadLong();
  if (count < 0 || static_cast<std::size_t>(count) > stream.GetBytesLeft() / 16) {
    QelVyrnull();
    return;
  }
  for (int i = 0; i < count; ++i) {
    const double low = stream.ReadDouble();
    const double high = stream.ReadDouble();
    record.domains.emplace_back(low, high);
  }
  ExpectMarker(stream, kDomainsMarker);
  record.master = QelChainRef::Adopt(QelUnStreamFrFCompositeCurve(stream, 1, _ScaleRatio));
  if (record.version >= 2) {
    ExpectMarker(stream, kDirectionMarker);
    record.hasDirection = stream.ReadLong() != 0;
    if (record.hasDirection) {
      for (int c = 0; c < 3; ++c) record.direction[c] = stream.ReadDouble();
    }
    ExpectMarker(stream, kDirectionMarker);
  }
  if (record.version >= 3 && stream.ReadLong() != 0) {
    double ratio = 1.0;  // not kept: the master guide's is the ratio of the record
    record.second = QelChainRef::Adopt(QelUnStreamFrFCompositeCurve(stream, 1, ratio));
  }
  if (record.version >= 3) ExpectMarker(stream, kSecondGuideMarker);
  if (record.version >= 4 && stream.ReadLong() != 0) ReadCoupling(stream, record.coupling);

  if (record.master) {
    if (_Config) record.master->SetSoftwareConfiguration(_Config);
    QelFrFObject owner(record.master->GetGeoFactory(), _Config);
    frame = MakeFrame(record, owner);
  }
  if (record.coupling) Remove(record.coupling);  // no frame took it
  if (!frame) return;
  if (!record.domains.empty()) {
    std::vector<int> indexes(record.domains.size());
    for (std::size_t i = 0; i < indexes.size(); ++i) indexes[i] = static_cast<int>(i);
    frame->SetDomains(record.domains.data(), count, indexes.data(), indexes.data());
    frame->SetCurrentDomain(record.current);
  }
  if (record.hasDirection) {
    const double square = record.direction.SquareNorm();
    QelMathVector unit = record.direction;
    if (square == 0) {
      unit = QelMathVector(1, 0, 0);
    } else if (square != 1) {
      unit = record.direction / std::sqrt(square);
    }
    frame->SetViewingDirection(QelMathDirection::FromRaw(unit));
  }
}

}  // namespace galvorn
