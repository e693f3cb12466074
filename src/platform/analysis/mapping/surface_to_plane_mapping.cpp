/*
 * Maps surface parameters to points of the plane and back, and restores saved mappings from a
 * stream. A stored mapping begins with the names of a reader function and its library; restoring
 * looks that function up and lets it build the object. The local mapping wraps hooks that work on
 * bare coordinates in parameter, point and vector types. In both directions a result of true is
 * the bad case: failed on the way to the plane, outside on the way back.
 */
#include "galvorn/platform/analysis/surface_to_plane_mapping.h"

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/replay/geometry_stream.h"

namespace galvorn {

namespace {

/// The grid of `ComputeImage`, nodes per side.
constexpr int kImageNodes = 33;

}  // namespace

QelSurTo2DGlobalMapping::QelSurTo2DGlobalMapping(QelGeoFactory* factory,
                                                 QelSoftwareConfiguration* configuration)
    : QelVyrOperator(factory) {
  _Configuration.SetSoftwareConfiguration(configuration);
}

QelSurTo2DGlobalMapping::~QelSurTo2DGlobalMapping() = default;

QelSoftwareConfiguration* QelSurTo2DGlobalMapping::GetSoftwareConfiguration() const {
  return _Configuration.GetSoftwareConfiguration();
}

// Takes the pointer by reference so that the caller's own variable ends up null; repeating the
// call with it then does nothing.
void QelSurTo2DGlobalMapping::RemoveLocalMapping(QelSurTo2DMapping*& mapping) const {
  delete mapping;
  mapping = nullptr;
}

void QelSurTo2DGlobalMapping::Stream(QelVyrStream& stream) const { Write(stream); }

void QelSurTo2DGlobalMapping::Write(QelVyrStream& stream) const {
  QelString readerName, libraryName;
  GetCreatorId(readerName, libraryName);
  stream.WriteString(readerName, "ReaderName");
  stream.WriteString(libraryName, "LibraryName");
}

// Reads the names in the order in which Write stores them, reader first. An unknown reader throws
// before the stream's container is touched.
QelSurTo2DGlobalMapping* QelSurTo2DGlobalMapping::UnStream(QelVyrStream& stream,
                                                           QelGeoFactory* factory) {
  const QelString readerName = stream.ReadString("ReaderName");
  const QelString libraryName = stream.ReadString("LibraryName");
  QelSurTo2DMappingReader* reader = QelVyrDynamicFunction<QelSurTo2DMappingReader>(
      libraryName.str().c_str(), readerName.str().c_str());
  if (!reader) {
    throw QelStreamError("no registered reader " + readerName.str() + " in " + libraryName.str());
  }
  // A container that the stream already has is kept; the factory only fills the gap.
  if (!stream.GetAssociatedContainer()) stream.SetAssociatedContainer(factory);
  QelSurTo2DGlobalMapping* mapping = nullptr;
  reader(stream, factory, mapping);
  return mapping;
}

QelSurTo2DMapping::QelSurTo2DMapping(QelGeoFactory* factory, QelSurface* surface,
                                     const QelSurLimits& limits)
    : QelVyrOperator(factory), _Surface(surface), _Limits(limits) {}

QelSurTo2DMapping::~QelSurTo2DMapping() = default;

// The image is set even when the result is true, so callers must check the result before using the
// point.
bool QelSurTo2DMapping::Eval(const QelSurParam& param, QelMathPoint2D& image) {
  double x = 0, y = 0;
  const bool failed = MappingEval(param.GetU(), param.GetV(), x, y);
  image.SetCoord(x, y);
  return failed;
}

bool QelSurTo2DMapping::Eval(const QelSurParam& param, QelMathPoint2D& image, QelMathVector2D& byU,
                             QelMathVector2D& byV) {
  double x = 0, y = 0, dxdu = 0, dxdv = 0, dydu = 0, dydv = 0;
  const bool failed = MappingEvalDeriv(param.GetU(), param.GetV(), x, y, dxdu, dxdv, dydu, dydv);
  image.SetCoord(x, y);
  // Each vector holds the change of both coordinates along one parameter, while the hook lists its
  // derivatives by coordinate; hence the crossed order.
  byU.SetCoord(dxdu, dydu);
  byV.SetCoord(dxdv, dydv);
  return failed;
}

bool QelSurTo2DMapping::InvEval(const QelMathPoint2D& image, QelSurParam& param) {
  double u = 0, v = 0;
  const bool outside = MappingInvEval(image.GetX(), image.GetY(), u, v);
  // A null surface is allowed: the bare pair then serves as the parameter.
  param = _Surface ? _Surface->CreateParam(u, v) : QelSurParam(u, v);
  return outside;
}

bool QelSurTo2DMapping::InvEval(const QelMathPoint2D& image, QelSurParam& param,
                                QelMathVector2D& byX, QelMathVector2D& byY) {
  double u = 0, v = 0, dudx = 0, dudy = 0, dvdx = 0, dvdy = 0;
  const bool outside =
      MappingInvEvalDeriv(image.GetX(), image.GetY(), u, v, dudx, dudy, dvdx, dvdy);
  param = _Surface ? _Surface->CreateParam(u, v) : QelSurParam(u, v);
  byX.SetCoord(dudx, dvdx);
  byY.SetCoord(dudy, dvdy);
  return outside;
}

// The box encloses sampled values only, so an image that bulges between nodes can reach beyond it.
// With u from 0 to 8 the nodes lie 0.25 apart, and i = 32 falls on 8.
QelMathInterval2D QelSurTo2DMapping::ComputeImage() {
  QelMathInterval2D box;
  const double u0 = _Limits.GetULow(), u1 = _Limits.GetUHigh();
  const double v0 = _Limits.GetVLow(), v1 = _Limits.GetVHigh();
  for (int i = 0; i < kImageNodes; ++i) {
    const double u = u0 + (u1 - u0) * i / (kImageNodes - 1);
    for (int j = 0; j < kImageNodes; ++j) {
      const double v = v0 + (v1 - v0) * j / (kImageNodes - 1);
      double x = 0, y = 0;
      // Nodes that fail are left out; if all fail, the box stays as constructed.
      if (!MappingEval(u, v, x, y)) box.AddInside(QelMathPoint2D(x, y));
    }
  }
  return box;
}

bool QelSurTo2DMapping::CheckInvImage(const QelMathInterval2D& /*box*/) { return true; }

}  // namespace galvorn
