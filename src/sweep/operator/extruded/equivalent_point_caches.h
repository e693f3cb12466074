#pragma once

#include <map>
#include <vector>

#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/surface_parameter.h"

namespace galvorn {

class QelCurve;
class QelGeoFactory;
class QelPLine;
class QelSurface;
class QelTolerance;

/// One pair already traced: its two curve parameters on their curves and the answers.
struct QelEquivalentPointEntry {
  QelCrvParam profileParameter, guideParameter;
  const QelCurve* profileCurve = nullptr;
  const QelCurve* guideCurve = nullptr;
  QelSurParam sweepParameter;
  int hasSweepParameter = 0;
  QelSurParam supportParameter;
  int hasSupportParameter = 0;
  const QelTolerance* tolerance = nullptr;
};

/// One iso-line of the sweep surface, locked by the object that made it.
struct QelEquivalentIsoLine {
  QelPLine* line = nullptr;
  const QelGeoFactory* factory = nullptr;
  const QelSurface* surface = nullptr;
  QelSurParam start, end;
};

/// The two caches of the tracing. Both are indexed by a parameter value (the guide parameter, the
/// iso-line's second parameter), so a lookup scans only the entries within the tolerance of it.
class QelExtrudedSweepCaches {
 public:
  /// The entry whose parameters designate the same points, or null.
  const QelEquivalentPointEntry* FindPoint(const QelCrvParam& profile, const QelCrvParam& guide,
                                           double window) const;
  void AddPoint(const QelEquivalentPointEntry& entry);

  /// The cached iso-line between these two parameters of that surface, or null.
  QelPLine* FindIsoLine(const QelSurface* surface, const QelSurParam& start,
                        const QelSurParam& end) const;
  void AddIsoLine(const QelEquivalentIsoLine& entry);
  /// Hands every iso-line to `release` and forgets them.
  template <class Release>
  void ClearIsoLines(Release release) {
    for (auto& [key, entry] : _IsoLines) release(entry);
    _IsoLines.clear();
  }
  void ClearPoints() { _Points.clear(); }

 private:
  std::multimap<double, QelEquivalentPointEntry> _Points;
  std::multimap<double, QelEquivalentIsoLine> _IsoLines;
};

}  // namespace galvorn
