#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/math/point.h"
#include "galvorn/platform/replay/operator.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelCurve;
class QelGeoFactory;
class QelGeometry;
class QelKnotVector;
class QelNurbsCurve;
class QelPNurbs;
class QelSurface;
class QelVyrStream;

/// The poles of a NURBS curve, or of a p-NURBS as points (u, v, 0), read and written in place. A
/// pole written on a p-NURBS is first brought into the parameter box of its surface.
class VertexCurve {
 public:
  VertexCurve(QelNurbsCurve* nurbs, QelPNurbs* pnurbs) : _Nurbs(nurbs), _PNurbs(pnurbs) {}

  bool IsSet() const { return _Nurbs || _PNurbs; }
  bool IsPNurbs() const { return _PNurbs != nullptr; }
  QelCurve* Curve() const;
  QelNurbsCurve* Nurbs() const { return _Nurbs; }
  QelPNurbs* PNurbs() const { return _PNurbs; }
  /// Null for a NURBS curve.
  QelSurface* Support() const;
  const QelKnotVector* Knots() const;
  int Count() const;
  bool IsRational() const;
  std::vector<double> Weights() const;
  /// Ranks count from 1.
  QelMathPoint Get(int rank) const;
  void Set(int rank, const QelMathPoint& pole) const;
  /// Redefines the curve on its own knots and weights with new poles.
  void SetAll(const std::vector<QelMathPoint>& poles) const;
  /// Into the parameter box of the support; unchanged for a NURBS curve.
  QelMathPoint Clamp(const QelMathPoint& pole) const;

 private:
  QelNurbsCurve* _Nurbs;
  QelPNurbs* _PNurbs;
};

/// What the loaders of the two vertex operators read first: the configuration, the curve at the
/// scale of the replay, and the scales. Null `curve` when the record cannot be used.
struct VertexRecordHead {
  QelFrFConfiguration configuration;
  QelGeoFactory* factory = nullptr;
  QelCurve* curve = nullptr;
  double ratio = 1.0;
  double recordedScale = 1.0;
};
VertexRecordHead ReadVertexRecordHead(QelVyrStream& stream, const char* loaderName,
                                      short versionOfStream);

/// The recorded and the current curve compared as geometry packs, with the comparison length.
bool ValidateVertexCurve(QelVyrStream& stream, QelVyrOutput& output, const VertexCurve& curve,
                         QelSoftwareConfiguration* configuration, bool rescale);
/// Writes that pack.
void WriteVertexCurve(QelVyrStream& stream, const VertexCurve& curve,
                      QelSoftwareConfiguration* configuration);
/// The trace line of a loader that set the scales of its operator.
void TraceReplayScale(double recordedScale, double runScale, double operatorScale);

}  // namespace galvorn
