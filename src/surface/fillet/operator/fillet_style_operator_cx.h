#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/stream/progress_bar.h"
#include "galvorn/platform/topology/forward.h"
#include "galvorn/surface/fillet/deviation_record.h"
#include "galvorn/surface/fillet/fillet_style_operator.h"

namespace galvorn {

class QelCurve;
class QelGeometry;

/// The fillet-style operator: recognises the fillet faces of the fillet body and their supports
/// among the faces of the two support bodies, chains them and hands the chain to the engine.
class QelFrFFilletStyleGlobalNurbsOpeCx2 : public QelFrFFilletStyleGlobalNurbsOpe {
  QEL_DECLARE_CLASS(QelFrFFilletStyleGlobalNurbsOpeCx2, QelFrFFilletStyleGlobalNurbsOpe);

  QelFrFFilletStyleGlobalNurbsOpeCx2(QelGeoFactory* factory,
                                     QelSoftwareConfiguration* configuration, QelBody* supportBody1,
                                     QelBody* supportBody2, QelBody* filletBody);
  ~QelFrFFilletStyleGlobalNurbsOpeCx2() override;

  int Run() override;
  /// Borrowed: the operator takes no reference on it.
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override { return _Configuration; }

  void SetContinuity(int continuity) override;
  void SetConcatenation(int concatenation) override;
  void SetSegmentation(double length, int order, int maxSegments) override;
  void SetConnectionTolerances(double g0, double g1Degrees, double g2,
                               double angleDegrees) override;
  void SetDriverMode(double length, int mode) override;
  void SetSupportFaceControl(int on, QelFrFFSContinuityImprover* improver) override;
  void SetDriverOption(int option) override { _DriverOption = option; }
  void SetDriverFlag(unsigned char flag) override { _DriverFlag = flag; }
  QelList<QelSurface*>* GetResultSurfaces() override { return _ResultSurfaces.get(); }
  int GetError() override { return _Error; }
  int GetStatus() override { return _Status; }
  void GetFaceSequence(QelRawCollint& sequence, QelRawCollint& supportRanks1,
                       QelRawCollint& supportRanks2) override;
  void GetTraceCurves(QelList<QelCurve*>& traces1, QelList<QelCurve*>& traces2) override;
  void GetJunctionQualities(QelRawCollint& qualities) override { qualities = _JunctionQualities; }
  QelFrFFSFilletDevInfo* GetDeviation1() override { return _Deviation1.get(); }
  QelFrFFSFilletDevInfo* GetDeviation2() override { return _Deviation2.get(); }
  void SetProgressBar(QelVyrProgressBar* bar) override;

 private:
  /// What the examination of one face of the fillet body concluded.
  enum class FaceVerdict { kAccepted, kRejected, kMissingTrace, kNoSupportFace };
  /// The traces and supports found for one face.
  struct FaceSupports {
    QelCurve* trace1 = nullptr;
    QelCurve* trace2 = nullptr;
    QelGeometry* support1 = nullptr;
    QelGeometry* support2 = nullptr;
  };

  /// Puts the operator back as it was before its first `Run`, but for its settings: the trace
  /// curves it still owns and its working bodies leave the factory, its result lists empty. The
  /// result surfaces of the run before stay the caller's.
  void ForgetPreviousRun();
  void RemoveOwnedTraceCurves();
  void RemoveWorkingBodies();
  FaceVerdict ExamineFace(QelFace* face, int& rank1, int& rank2);
  bool BoundaryTraces(QelFace* face, FaceSupports& found);
  QelSurface* SearchSupport(QelCurve* trace, QelBody* body);
  QelSurface* SupportUnderPoint(const QelMathPoint& point, bool& hasFaces);
  /// Chains the accepted faces and runs the engine on them: 0, or the answer of `Run`.
  int ApproximateBody(QelBody* body, QelListPtrQelFace& faces, QelRawCollint& ranks1,
                      QelRawCollint& ranks2, QelListPtrQelSurface& surfaces,
                      QelRawCollint& surfaceRanks1, QelRawCollint& surfaceRanks2,
                      QelListPtrQelCurve& traces1, QelListPtrQelCurve& traces2);

  QelSoftwareConfiguration* _Configuration = nullptr;
  int _Continuity = 2;
  int _Order = 6;
  int _MaxSegments = 1000;
  int _FitDegree = 1;  ///< fixed
  int _ParamMode = 0;  ///< fixed
  int _OwnsTraceCurves = 1;
  double _BorderRatio = 0.0;  ///< fixed
  double _Length = 0;
  double _G0Tolerance = 0;
  double _G1Angle = 0;  ///< degrees
  double _G2Tolerance = 0.05;
  double _Angle = 0;  ///< degrees
  int _Concatenation = 1;
  double _KeptLength = 0;
  int _DriverMode = 0;
  int _SupportFaceSwitch = 0;
  QelFrFFSContinuityImprover* _Improver = nullptr;
  unsigned char _DriverFlag = 1;
  int _DriverOption = 0;
  QelBody* _FilletBody = nullptr;
  QelBody* _SupportBody1 = nullptr;
  QelBody* _SupportBody2 = nullptr;
  QelListPtrQelBody _WorkingBodies;
  QelRef<QelVyrProgressBar> _ProgressBar;
  QelRawCollint _FaceSequence;
  QelRawCollint _ResultRanks1, _ResultRanks2;
  std::unique_ptr<QelList<QelSurface*>> _ResultSurfaces;
  QelListPtrQelCurve _TraceCurves1, _TraceCurves2;
  QelRawCollint _JunctionQualities;
  std::unique_ptr<QelFrFFSFilletDevInfo> _Deviation1, _Deviation2;
  int _Error = 0;
  int _Status = 0;
};

}  // namespace galvorn
