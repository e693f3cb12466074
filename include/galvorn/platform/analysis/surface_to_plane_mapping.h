#pragma once

#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/interval_2d.h"
#include "galvorn/platform/replay/operator.h"

// Maps between the parameters of faces and one plane, for the developments of the library.
//
// A global mapping holds what the faces of one shell share and makes one local mapping per face.
// A local mapping borrows from the global one, so it is deleted first. Both are written to a record
// stream through the reader that the global mapping names: a function registered with
// `QEL_EXPORT_FUNCTION_IN` under the library and reader names of `GetCreatorId`, with the
// signature of `QelSurTo2DMappingReader`.

namespace galvorn {

class QelSurface;
class QelSurTo2DMapping;
class QelSurTo2DGlobalMapping;

/// Reads one mapping that `Write` wrote, into that factory, and sets `mapping` to it, which the
/// caller owns; it sets null first, and leaves null for a record of a version it does not know.
using QelSurTo2DMappingReader = void(QelVyrStream& stream, QelGeoFactory* factory,
                                     QelSurTo2DGlobalMapping*& mapping);

/// What the faces of one development share.
class QelSurTo2DGlobalMapping : public QelVyrOperator {
  QEL_DECLARE_CLASS(QelSurTo2DGlobalMapping, QelVyrOperator);

 public:
  /// Holds a reference on the configuration, which may be null.
  QelSurTo2DGlobalMapping(QelGeoFactory* factory, QelSoftwareConfiguration* configuration);
  ~QelSurTo2DGlobalMapping() override;

  QelSoftwareConfiguration* GetSoftwareConfiguration() const override;

  /// The name of the reader function, and that of the library that registers it.
  virtual void GetCreatorId(QelString& readerName, QelString& libraryName) const = 0;

  /// A new local mapping of a face, with its orientation in the shell; the caller's.
  virtual QelSurTo2DMapping* CreateLocalMapping(QelSurface* surface, const double& orientation,
                                                const QelSurLimits& limits) const = 0;
  /// Deletes a local mapping and clears the pointer; null is accepted.
  virtual void RemoveLocalMapping(QelSurTo2DMapping*& mapping) const;

  /// Writes the mapping: `Write`, with the creator's names first.
  void Stream(QelVyrStream& stream) const;
  /// Reads what `Stream` wrote with the reader it names, into `factory` when the stream reads into
  /// no factory yet. Null for a version that the reader does not know; the position is then that
  /// of the reader's stop, until an enclosing block closes. A reader that is not registered raises
  /// `QelStreamError`.
  static QelSurTo2DGlobalMapping* UnStream(QelVyrStream& stream, QelGeoFactory* factory);

 protected:
  /// Every override calls this first. It writes the two names of `GetCreatorId` and nothing else.
  virtual void Write(QelVyrStream& stream) const;

 private:
  QelFrFConfiguration _Configuration;
};

/// One face mapped onto the plane of its global mapping: (u, v) to (x, y) and back.
///
/// The evaluations answer true when they failed, or when the point lies outside what the mapping
/// covers (an inverse then extrapolates). Derivatives come in the order of their names.
class QelSurTo2DMapping : public QelVyrOperator {
  QEL_DECLARE_CLASS(QelSurTo2DMapping, QelVyrOperator);

 public:
  /// What `GetStatus` answers.
  enum QelMappingStatus { kMappingValid = 0, kMappingDegeneratePlane = 1, kMappingUnusable = 2 };

  /// The surface is borrowed; the limits are copied.
  QelSurTo2DMapping(QelGeoFactory* factory, QelSurface* surface, const QelSurLimits& limits);
  ~QelSurTo2DMapping() override;

  int GetStatus() const { return _Status; }
  QelSurface* GetSurface() const { return _Surface; }
  const QelSurLimits& GetLimits() const { return _Limits; }

  virtual bool MappingEvalDeriv(double u, double v, double& x, double& y, double& dxdu,
                                double& dxdv, double& dydu, double& dydv) = 0;
  virtual bool MappingEval(double u, double v, double& x, double& y) = 0;
  /// The image of a parameter, and its derivatives by u and by v.
  virtual bool Eval(const QelSurParam& param, QelMathPoint2D& image);
  virtual bool Eval(const QelSurParam& param, QelMathPoint2D& image, QelMathVector2D& byU,
                    QelMathVector2D& byV);
  virtual bool MappingInvEvalDeriv(double x, double y, double& u, double& v, double& dudx,
                                   double& dudy, double& dvdx, double& dvdy) = 0;
  virtual bool MappingInvEval(double x, double y, double& u, double& v) = 0;
  /// The parameter of an image, on the surface, and its derivatives by x and by y.
  virtual bool InvEval(const QelMathPoint2D& image, QelSurParam& param);
  virtual bool InvEval(const QelMathPoint2D& image, QelSurParam& param, QelMathVector2D& byX,
                       QelMathVector2D& byY);

  /// The box of the images of a 33 x 33 grid over the limits; the failed points are left out.
  virtual QelMathInterval2D ComputeImage();
  /// Whether inverses are acceptable over that box of the plane: true by default.
  virtual bool CheckInvImage(const QelMathInterval2D& box);

 protected:
  void SetStatus(int status) { _Status = status; }

 private:
  QelSurface* _Surface;
  QelSurLimits _Limits;
  int _Status = kMappingValid;
};

}  // namespace galvorn
