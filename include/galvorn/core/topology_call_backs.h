#pragma once

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/topology/call_backs.h"

namespace galvorn {

class QelBody;
class QelFace;
class QelFrFCompositeCurve;
class QelGeoFactory;
class QelLocalizer2DFrom3D;
class QelPCurve;
class QelSoftwareConfiguration;
class QelSurface;
class QelTopData;
class QelVyrDiagnosis;

/// What free-form code asks of the topology: bodies for its records, diagnoses and dumps.
class QelFrFTopologyCallBacks : public QelTopologyCallBacks {
 public:
  /// A new wire or skin body. It may stay null.
  virtual void CreateBodyFromCurve(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   QelFrFCompositeCurve* chain, QelBody*& body) = 0;
  virtual void CreateBodyFromSurface(QelGeoFactory* factory,
                                     QelSoftwareConfiguration* configuration, QelSurface* surface,
                                     QelBody*& body) = 0;

  /// A new chain over the edges of a wire body.
  virtual QelFrFCompositeCurve* CreateCurveFromBody(QelTopData* data, QelBody* body) = 0;

  /// A positive rank is appended to the name.
  virtual void SetBodyName(QelBody* body, const char* name, int rank = 0) = 0;

  /// 0 when the bodies are equal.
  virtual int CompareBodies(QelSoftwareConfiguration* configuration, QelBody* first,
                            QelBody* second, double tolerance = 0.0) = 0;

  /// Keeps a copy of the diagnosis, which may be null. It never raises.
  virtual void AddDiagnosis(const QelVyrDiagnosis* diagnosis) = 0;

  /// A new localizer, or null.
  virtual QelLocalizer2DFrom3D* CreateLocalizer(QelGeoFactory* factory,
                                                QelSoftwareConfiguration* configuration,
                                                const QelList<QelFace*>& faces,
                                                const QelList<QelPCurve*>& pCurves) = 0;
};

/// Creates call-backs into a null pointer, or removes those that it holds.
using QelFrFTopologyCallBacksCreator = QelFrFTopologyCallBacks* (*)(QelFrFTopologyCallBacks**);

/// Hands the pointer to the registered creator, which is first looked for when there is none.
/// Call it twice with one pointer: while that is null to obtain call-backs, then to remove them.
/// Null when no creator can be had.
QelFrFTopologyCallBacks* CreateOrRemoveDebugAutomaticQelFrFTopologyCallBacks(
    QelFrFTopologyCallBacks** callBacks);

/// Registers the creator.
void SetCreateOrRemoveDebugAutomaticQelFrFTopologyCallBacks(QelFrFTopologyCallBacksCreator creator);

/// Calls `void QelAdvancedTopologicalOpeDummy()` of the library "QelAdvancedTopologicalOpe", which
/// registers the creator. Answers 1 when that function is exported, else 0.
int DebugAutomaticLoadAdvancedTopologicalOpe();

/// Holds the automatic call-backs, if any can be had, until the scope ends.
class QelAutomaticTopologyCallBacks {
 public:
  /// Asks for the call-backs.
  QelAutomaticTopologyCallBacks() {
    CreateOrRemoveDebugAutomaticQelFrFTopologyCallBacks(&_CallBacks);
  }
  /// Hands them back.
  ~QelAutomaticTopologyCallBacks() {
    if (_CallBacks) CreateOrRemoveDebugAutomaticQelFrFTopologyCallBacks(&_CallBacks);
  }
  QelAutomaticTopologyCallBacks(const QelAutomaticTopologyCallBacks&) = delete;
  QelAutomaticTopologyCallBacks& operator=(const QelAutomaticTopologyCallBacks&) = delete;

  /// The call-backs, or null when none could be had.
  QelFrFTopologyCallBacks* Get() const { return _CallBacks; }
  QelFrFTopologyCallBacks* operator->() const { return _CallBacks; }
  explicit operator bool() const { return _CallBacks != nullptr; }

 private:
  QelFrFTopologyCallBacks* _CallBacks = nullptr;
};

}  // namespace galvorn
