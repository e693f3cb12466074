/*
 * Keeps an ordered list of geometry that can be streamed, read back, optionally scaled, and
 * compared with another pack. UnStream builds the new list aside and stores it as the last step,
 * so a failed read leaves the pack's list as it was. Compare pairs objects by rank, measures a
 * sampled distance for each pair and returns the worst verdict.
 */
#include "galvorn/platform/replay/geometry_pack.h"

#include <cmath>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/scale_manager.h"
#include "platform/replay/sampled_distance.h"

namespace galvorn {
namespace {

using Diagnostic = QelVyrOperator::QelCheckDiagnostic;

void ReplaceByImages(QelGeoFactory* factory, std::vector<QelGeometry*>& objects) {
  QelGeoZmtScaleManager manager(factory);
  // The scaling must have succeeded before images are asked for; an error that it returns is
  // thrown here.
  if (const std::unique_ptr<QelError> error = manager.ApplyScale()) error->Throw();
  for (QelGeometry*& object : objects) {
    object = manager.ReadImage(object);
    if (!object) throw QelStreamError("an object of the pack cannot be scaled");
  }
}

Diagnostic Judge(double distance, double firstTolerance, double secondTolerance,
                 double resolution) {
  if (firstTolerance == 0.0) firstTolerance = resolution;
  if (secondTolerance == 0.0) secondTolerance = resolution;
  // A distance that is not a number compares false with everything and would pass as OK, hence the
  // separate test. With tolerances 0.001 and 0.01, a distance of 0.0005 is OK, 0.005 a warning and
  // 0.02 KO, whichever tolerance comes first.
  if (!std::isfinite(distance) || distance > std::max(firstTolerance, secondTolerance)) {
    return QelVyrOperator::QelCheckKO;
  }
  return distance > std::min(firstTolerance, secondTolerance) ? QelVyrOperator::QelCheckWarning
                                                              : QelVyrOperator::QelCheckOK;
}

}  // namespace

void QelGeometryPack::AddGeometry(QelGeometry* object) {
  if (object) _Objects.Append(object);
}

void QelGeometryPack::AddCurve(QelCurve* curve) { AddGeometry(curve); }

void QelGeometryPack::AddSurface(QelSurface* surface) { AddGeometry(surface); }

void QelGeometryPack::Stream(QelVyrStream& stream) const {
  // The reader needs the size before it can ask for the block. For an empty pack this zero is all
  // that is written.
  stream.WriteLong(GetSize());
  stream.WriteGeometryBlock(_Objects);
}

void QelGeometryPack::UnStream(QelVyrStream& stream, bool scaled) {
  std::vector<QelGeometry*> objects = stream.ReadGeometryBlock(stream.ReadCount());
  // AddGeometry drops nulls, so a pack holds none; a null here means that the stream does not hold
  // a valid pack.
  if (std::find(objects.begin(), objects.end(), nullptr) != objects.end()) {
    throw QelStreamError("an object of the pack is missing");
  }
  if (scaled) ReplaceByImages(stream.GetAssociatedContainer(), objects);
  _Objects = QelList<QelGeometry*>(std::move(objects));
}

Diagnostic QelGeometryPack::Compare(const QelGeometryPack& other, QelVyrOutput& output,
                                    double firstTolerance, double secondTolerance) const {
  if (GetSize() != other.GetSize()) {
    output << "The packs hold " << GetSize() << " and " << other.GetSize() << " objects\n";
    return QelVyrOperator::QelCheckKO;
  }

  Diagnostic worst = QelVyrOperator::QelCheckOK;
  for (int rank = 1; rank <= GetSize(); ++rank) {
    const QelGeometry& first = *GetGeometry(rank);
    const QelGeometry& second = *other.GetGeometry(rank);
    const std::optional<double> distance = SampledDistance(first, second);
    if (!distance) {
      output << "Object " << rank << ": a " << first.IsA() << " cannot be compared with a "
             << second.IsA() << '\n';
      worst = QelVyrOperator::QelCheckKO;
      // A pair that cannot be compared settles the verdict, but the loop goes on so that the
      // output reports the other ranks too.
      continue;
    }
    const Diagnostic verdict =
        Judge(*distance, firstTolerance, secondTolerance, second.GetTolerance()->GetResolution());
    if (verdict != QelVyrOperator::QelCheckOK)
      output << "Object " << rank << ": distance " << *distance << '\n';
    // Taking the maximum relies on the enumerators rising from OK through warning to KO.
    worst = std::max(worst, verdict);
  }
  return worst;
}

}  // namespace galvorn
