#pragma once

#include <memory>
#include <vector>

#include "galvorn/deformation/frame.h"
#include "galvorn/deformation/global_deformation.h"
#include "galvorn/deformation/one_object.h"
#include "galvorn/platform/math/axis.h"

namespace galvorn {

class QelTkvAxis;
class QelTkvPatch;

/// What the global-deformation operators share: a reference frame (the analysis), a target frame
/// (its only synthesis frame), the same guides on both, and one deformer per geometry.
class QelGlobalDeformationCx2 : public QelGlobalDeformation {
 public:
  QelGlobalDeformationCx2(const QelGlobalDeformationCx2&) = delete;
  QelGlobalDeformationCx2& operator=(const QelGlobalDeformationCx2&) = delete;
  ~QelGlobalDeformationCx2() override;

  int GetResult() const override { return _AllDeformed; }
  int GetUndeformedSampleCount() const override;
  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) override;

 protected:
  QelGlobalDeformationCx2(int geometryCount, QelGeometry** geometries, int guideCount,
                          QelNurbsSurface** guides, int keep);
  /// Makes both frames of this kind at that configuration and hands them to `Build`.
  virtual void BuildFrames(QelSoftwareConfiguration* configuration) = 0;
  /// Takes both frames, sets the store mode, applies the guides and makes the deformers.
  void Build(std::unique_ptr<QelTkvBase> reference, std::unique_ptr<QelTkvBase> target);
  /// Runs every deformer; false when one failed.
  bool DeformAll();

  std::vector<QelGeometry*> _Geometries;
  std::vector<QelNurbsSurface*> _Guides;  // not owned; empty when no guide applies
  int _Keep = 0;
  int _AllDeformed = 1;
  std::unique_ptr<QelTkvBase> _Reference;
  QelTkvBase* _TargetArray[1] = {nullptr};
  std::unique_ptr<QelTkvBase> _Target;
  std::vector<std::unique_ptr<QelTkvOneObj>> _Deformers;
};

/// Axis to axis; restores every geometry when one fails.
class QelGlobalDeformationAxisCx2 final : public QelGlobalDeformationCx2 {
 public:
  QelGlobalDeformationAxisCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                              const QelMathAxis* reference, const QelMathAxis* target,
                              int guideCount, QelNurbsSurface** guides, int geometryCount,
                              QelGeometry** geometries, int keep);
  void Run() override;

 private:
  void BuildFrames(QelSoftwareConfiguration* configuration) override;

  QelGeoFactory* _Factory;
  QelMathAxis _ReferenceAxis;
  QelMathAxis _TargetAxis;
  bool _HasReference;
  bool _HasTarget;
};

/// Surface to surface; raises when a geometry fails.
class QelGlobalDeformationSurSurCx2 final : public QelGlobalDeformationCx2 {
 public:
  QelGlobalDeformationSurSurCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                const QelNurbsSurface* reference, const QelNurbsSurface* target,
                                int guideCount, QelNurbsSurface** guides, int geometryCount,
                                QelGeometry** geometries, int keep);
  void Run() override;

 private:
  void BuildFrames(QelSoftwareConfiguration* configuration) override;

  QelGeoFactory* _Factory;
  const QelNurbsSurface* _ReferenceSurface;
  const QelNurbsSurface* _TargetSurface;
};

/// Curve on surface to curve on surface; geometries that fail stay as their deformer left them.
class QelGlobalDeformationCrvSurCx2 final : public QelGlobalDeformationCx2 {
 public:
  QelGlobalDeformationCrvSurCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                const QelNurbsCurve* referenceCurve,
                                const QelNurbsSurface* referenceSurface,
                                const QelNurbsCurve* targetCurve,
                                const QelNurbsSurface* targetSurface, int guideCount,
                                QelNurbsSurface** guides, int geometryCount,
                                QelGeometry** geometries, int keep);
  void Run() override;

 private:
  void BuildFrames(QelSoftwareConfiguration* configuration) override;

  QelGeoFactory* _Factory;
  const QelNurbsCurve* _ReferenceCurve;
  const QelNurbsSurface* _ReferenceSupport;
  const QelNurbsCurve* _TargetCurve;
  const QelNurbsSurface* _TargetSupport;
};

/// A curve family along a spine to another; geometries that fail stay as their deformer left
/// them.
class QelGlobalDeformationCrvWrapCx2 final : public QelGlobalDeformationCx2 {
 public:
  QelGlobalDeformationCrvWrapCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                 const QelNurbsCurve* referenceSpine,
                                 const QelNurbsCurve* referenceDirection, int curveCount,
                                 QelNurbsCurve** referenceFamily, const QelNurbsCurve* targetSpine,
                                 const QelNurbsCurve* targetDirection, QelNurbsCurve** targetFamily,
                                 int guideCount, QelNurbsSurface** guides, int geometryCount,
                                 QelGeometry** geometries, int keep);
  void Run() override;

 private:
  void BuildFrames(QelSoftwareConfiguration* configuration) override;

  QelGeoFactory* _Factory;
  const QelNurbsCurve* _ReferenceSpine;
  const QelNurbsCurve* _ReferenceDirection;
  std::vector<QelNurbsCurve*> _ReferenceFamily;
  const QelNurbsCurve* _TargetSpine;
  const QelNurbsCurve* _TargetDirection;
  std::vector<QelNurbsCurve*> _TargetFamily;
  int _CurveCount = 0;
  const QelNurbsCurve* _TargetCurve;
};

}  // namespace galvorn
