#pragma once

#include "galvorn/deformation/map_function.h"

namespace galvorn {

class QelMathAxis;
class QelSoftwareConfiguration;
class QelTkvBase;

/// The options of a surface-to-surface map.
class QelGlobdefCommand : public QelVyrVirtual {
 public:
  QelGlobdefCommand() = default;
  QelGlobdefCommand(const QelGlobdefCommand&) = default;
  QelGlobdefCommand& operator=(const QelGlobdefCommand&) = default;

  /// The synthesis then uses the analysis normal as its modification direction.
  void SetKeepAnalysisNormalForSynth() { _KeepAnalysisNormal = 1; }
  void ResetKeepAnalysisNormalForSynth() { _KeepAnalysisNormal = 0; }
  int IsAnalysisNormalKeptForSynth() const { return _KeepAnalysisNormal; }

 private:
  int _KeepAnalysisNormal = 0;
};

/// What the three geometric maps share: an analysis frame and one synthesis frame, both owned.
class QelGeoMapFrames : public QelMapFunctionXYZ {
 public:
  /// The two frames, which stay the map's.
  void GetAnaSynth(QelTkvBase*& analysis, QelTkvBase** synthesis) const;

  bool IsALinearMap() const override { return false; }
  int GetMathTransformation(QelMathTransformation& /*transformation*/) const override { return 1; }
  bool IsThreadSafe() const override { return false; }

 protected:
  QelGeoMapFrames() = default;
  ~QelGeoMapFrames() override;
  /// Links and, unless told otherwise, updates.
  void TakeFrames(QelTkvBase* analysis, QelTkvBase* synthesis, bool update);

  /// Runs both frames at x; false when either fails or is missing.
  bool RunFrames(const QelMathPoint& x);
  int EvalByRuns(const QelMathPoint& x, QelMathPoint& d);
  int EvalFirstDerivByRuns(const QelMathPoint& x, QelMathVector& dx, QelMathVector& dy,
                           QelMathVector& dz);
  /// Central differences of the first derivatives on a tetrahedron of step 2.5e-6 model scales.
  int EvalSecondDerivByStencil(const QelMathPoint& x, QelMathVector& dxx, QelMathVector& dyy,
                               QelMathVector& dzz, QelMathVector& dxy, QelMathVector& dxz,
                               QelMathVector& dyz);

  QelTkvBase* _Analysis = nullptr;
  QelTkvBase** _Synthesis = nullptr;  ///< one frame
};

/// The displacement from one axis system to another.
class QelAxisGeoMap : public QelGeoMapFrames {
 public:
  QelAxisGeoMap(QelGeoFactory* factory, const QelMathAxis* reference, const QelMathAxis* target,
                QelSoftwareConfiguration* configuration);

  bool IsAKindOf(const char* name) const override;
  int Eval(const QelMathPoint& x, QelMathPoint& d) override { return EvalByRuns(x, d); }
  int EvalFirstDeriv(const QelMathPoint& x, QelMathVector& dx, QelMathVector& dy,
                     QelMathVector& dz) override {
    return EvalFirstDerivByRuns(x, dx, dy, dz);
  }
  int EvalSecondDeriv(const QelMathPoint& x, QelMathVector& dxx, QelMathVector& dyy,
                      QelMathVector& dzz, QelMathVector& dxy, QelMathVector& dxz,
                      QelMathVector& dyz) override {
    return EvalSecondDerivByStencil(x, dxx, dyy, dzz, dxy, dxz, dyz);
  }
  /// The sum of the frames' multiple-projection flags.
  int GetHasToBeChecked() const override;
  void SetHasToBeChecked(int& value) override;
};

/// The displacement from one curve family along a spine to another, by the direct evaluations of
/// two wrap-curve frames (mode 1 or 2, n curves each, 1000 intervals).
class QelWrapCurveGeoMap : public QelGeoMapFrames {
 public:
  QelWrapCurveGeoMap(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                     const QelNurbsCurve* referenceSpine, int mode,
                     const QelNurbsCurve* referenceDirection, QelNurbsCurve** referenceFamily,
                     const QelNurbsCurve* targetSpine, const QelNurbsCurve* targetDirection,
                     QelNurbsCurve** targetFamily, int curveCount);

  bool IsAKindOf(const char* name) const override;
  int Eval(const QelMathPoint& x, QelMathPoint& d) override;
  int EvalFirstDeriv(const QelMathPoint& x, QelMathVector& dx, QelMathVector& dy,
                     QelMathVector& dz) override;
  /// Intended: the second derivatives are not computed; six zero vectors, and 0.
  int EvalSecondDeriv(const QelMathPoint& x, QelMathVector& dxx, QelMathVector& dyy,
                      QelMathVector& dzz, QelMathVector& dxy, QelMathVector& dxz,
                      QelMathVector& dyz) override;
  bool IsModelDependant() const override { return _DeformationAlongNormal != 0; }
  int GetDeformationAlongNormal() const override { return _DeformationAlongNormal; }
  /// Only stored and reported, for the callers of the map.
  void SetDeformationAlongNormal(int value) { _DeformationAlongNormal = value; }

 private:
  struct Evaluation;
  bool Evaluate(const QelMathPoint& x, Evaluation& result);

  int _DeformationAlongNormal = 0;
};

/// The displacement from one surface to another over their limits (null limits: the surfaces'
/// own).
class QelWrapSurfaceGeoMap : public QelGeoMapFrames {
 public:
  QelWrapSurfaceGeoMap(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                       const QelSurface* reference, QelSurLimits*& referenceLimits,
                       const QelSurface* target, QelSurLimits*& targetLimits);
  QelWrapSurfaceGeoMap(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                       const QelSurface* reference, QelSurLimits*& referenceLimits,
                       const QelSurface* target, QelSurLimits*& targetLimits,
                       const QelGlobdefCommand& command);

  bool IsAKindOf(const char* name) const override;
  int Eval(const QelMathPoint& x, QelMathPoint& d) override { return EvalByRuns(x, d); }
  int EvalFirstDeriv(const QelMathPoint& x, QelMathVector& dx, QelMathVector& dy,
                     QelMathVector& dz) override {
    return EvalFirstDerivByRuns(x, dx, dy, dz);
  }
  int EvalSecondDeriv(const QelMathPoint& x, QelMathVector& dxx, QelMathVector& dyy,
                      QelMathVector& dzz, QelMathVector& dxy, QelMathVector& dxz,
                      QelMathVector& dyz) override {
    return EvalSecondDerivByStencil(x, dxx, dyy, dzz, dxy, dxz, dyz);
  }
};

}  // namespace galvorn
