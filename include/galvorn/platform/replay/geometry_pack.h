#pragma once

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/replay/operator.h"

namespace galvorn {

class QelCurve;
class QelGeometry;
class QelSurface;

/// The results of an operator, in order, to be recorded and compared. It owns nothing.
class QelGeometryPack {
 public:
  /// Neither argument changes a result.
  explicit QelGeometryPack(QelSoftwareConfiguration* /*configuration*/ = nullptr,
                           QelGeoFactory* /*factory*/ = nullptr) {}

  /// Null is ignored.
  void AddGeometry(QelGeometry* object);
  void AddCurve(QelCurve* curve);
  void AddSurface(QelSurface* surface);

  int GetSize() const { return _Objects.Size(); }
  /// Positions count from 1.
  QelGeometry* GetGeometry(int position) const { return _Objects[position]; }

  /// Writes a count and one block.
  void Stream(QelVyrStream& stream) const;
  /// Replaces the content by what was written, or with `scaled` by its images at the scale of the
  /// replay. Raises `QelStreamError` for an object without image.
  void UnStream(QelVyrStream& stream, bool scaled = false);

  /// Compares the objects in pairs, which may lie in different factories.
  ///
  /// The distance d of a pair is the largest one between points at equal normalised parameters over
  /// the current limits. The answer is OK for d up to the smaller tolerance, KO above the larger
  /// one, and a warning in between. A tolerance of 0 stands for the resolution of the other pack's
  /// objects. Other counts, other kinds and a d that is not finite are KO. Each pair that differs
  /// writes one line.
  QelVyrOperator::QelCheckDiagnostic Compare(const QelGeometryPack& other, QelVyrOutput& output,
                                             double firstTolerance, double secondTolerance) const;

 private:
  QelList<QelGeometry*> _Objects;
};

}  // namespace galvorn
