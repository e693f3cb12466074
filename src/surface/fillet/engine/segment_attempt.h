#pragma once

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/topology/forward.h"

namespace galvorn {

class QelCurve;
class QelNurbsSurface;
class QelPCurve;
class QelSurface;

/// One attempt at accepting a segment surface: the surface checked, the one it must join, the
/// verdicts of the checks and what the improver is given. Geometry made for the attempt is
/// listed in `made` and leaves the factory when the attempt ends.
struct QelFrFFSAttempt {
  int attempt = 0;
  bool swapped = false;
  QelNurbsSurface* checked = nullptr;
  QelNurbsSurface* against = nullptr;  ///< the surface the checked one must join, or null
  int faceRank = 0;
  bool connectionBad = false, traceBad = false, qualityOk = false, keepEdge = false;
  bool gated = false;  ///< ended by the gate, before any check
  QelSurface* support1 = nullptr;
  QelSurface* support2 = nullptr;
  QelListPtrQelFace faces1, faces2;
  QelPCurve* faceTrace0 = nullptr;
  QelPCurve* faceTrace1 = nullptr;
  bool faceTracesUsable = false;
  QelSurParam connectionParam;
  QelMathPoint oldCorners[4];
  double lgFillet = 0, lgArc = 0, ribbonRatio = 0;
  // The stored traces that the trace extraction narrows, and their limits before it.
  QelCurve* storedTraces[2] = {nullptr, nullptr};
  QelCrvLimits storedLimits[2];
  QelList<QelGeometry*> made;
};

}  // namespace galvorn
