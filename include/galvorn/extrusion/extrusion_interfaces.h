#pragma once

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/geometry/surface.h"

namespace galvorn {

class QelBody;
class QelPGMExtruder;
class QelTopologyCallBacks;

/// The extrusion of one profile element along one center element, as its callers see it.
class QelPGMExtruded : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelPGMExtruded, QelVyrVirtual);

 public:
  /// With the first three keys null, the object's own result; otherwise that of one instance. The
  /// result lives in the factory.
  virtual QelGeometry* GetResult(QelGeometry* profileKey = nullptr,
                                 QelGeometry* centerKey = nullptr,
                                 QelPGMExtruded* relatedKey = nullptr,
                                 QelGeometry* geometryKey = nullptr) = 0;
  /// The cutting parameters of a sharp junction, or null; `indices`, when asked for, gets null.
  virtual void GetCuttingParams(const QelSetOfCrvParams*& parameters,
                                QelRawCollint** indices = nullptr) const = 0;
  /// Whether the result runs against the profile or the center.
  virtual unsigned char IsOrientationChanged() const = 0;
  virtual QelPGMExtruder* GetExtruder() const = 0;
};

using QelListPtrQelPGMExtruded = QelList<QelPGMExtruded*>;

/// The extruders, as their callers see them: configured, then asked for extruded objects.
class QelPGMExtruder : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelPGMExtruder, QelVyrVirtual);

 public:
  /// How the center continues at an element: 1 when the results on either side share their
  /// geometry, 0 at a sharp junction, where they are intersected.
  enum Continuity : int { C0 = 0, C1 = 1 };

  /// A new extruded object of the profile element along the center element, given the objects
  /// already made for the neighbouring pairs (higher dimensions first: surfaces, then curves,
  /// then points), one geometry and one sign each; the lists are only read, and may be
  /// temporaries. The caller deletes the object, before or after the extruder: once the
  /// extruder is gone the object answers only the results it had already built.
  /// An element that is no macro point, edge curve or surface raises
  /// `QelGeometricObjectsInputError` 0x2000c; given limits with an end that is not finite, 0x20008;
  /// a profile point past the model size, or a profile curve whose points reach past two model
  /// sizes (as far as the platform's unbounded curves run), 0x20008 "Profile". Without a factory
  /// the default tolerance gives the model size.
  virtual QelPGMExtruded* CreateExtruded(QelGeometry* profile, QelCrvLimits* profileLimits,
                                         QelGeometry* center, QelCrvLimits* centerLimits,
                                         const QelListPtrQelPGMExtruded& related,
                                         const QelListPtrQelGeometry& geometries,
                                         const QelRawCollint& orientations,
                                         Continuity continuity) = 0;
  /// These three do nothing in every extruder.
  virtual void SetProfileBody(const QelBody* body) = 0;
  virtual void SetCenterCurves(QelListPtrQelCurve& curves, QelRawCollint& orientations) = 0;
  virtual int GetCenterCurvesCount() = 0;
  /// The index from 0 of a center curve and its orientation; -1 and no change for a stranger.
  virtual void GetCenterCurve(const QelCurve* curve, int& index, short& orientation) = 0;
  virtual void SetCenterBody(const QelBody* body) = 0;
  /// The builder of topological errors; the extruder holds it.
  virtual void SetTopologyCallBacks(QelTopologyCallBacks* callBacks) = 0;
  /// Surfaces onto which new parallel surfaces may snap. Not owned: the caller keeps the list
  /// alive while the extruder works. Results that do not snap are appended to it.
  virtual void SetExistingSurfaces(QelListPtrQelSurface* surfaces) = 0;
  virtual void SetDiscontinuityTreatment(int treatment) = 0;
  virtual void SetCuspTreatment(int treatment) = 0;
  virtual void ComputeDiscontinuities(QelRawCollPV&, QelRawCollPV&, QelRawCollPV&,
                                      QelRawColldouble&, QelRawColldouble&, QelRawCollPV&,
                                      QelRawCollPV&, QelRawCollPV&, QelRawCollPV&,
                                      QelRawCollPV&) = 0;
  virtual void GetDiscontinuityVerticesOnCenter(QelRawCollPV&, QelRawCollPV&,
                                                QelListPtrQelCrvLimits&) = 0;
};

}  // namespace galvorn
