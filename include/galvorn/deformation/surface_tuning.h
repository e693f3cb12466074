#pragma once

#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelEvalCrvSurf;
class QelKnotVector;
class QelMapFunctionXYZ;
class QelSoftwareConfiguration;
class QelTkvBase;

/// Fits a NURBS surface, within a position tolerance, to a target sampled on a grid of parameters
/// of a source surface: that surface carried through deformation frames or a spatial
/// transformation, or pushed along its normal by the deformation's offset; or, in the
/// curve-surface mode, what an evaluator gives. Unlike the one-object deformation it adapts the
/// knot vectors: knots (or degrees) are added and the sampling made denser until the fit holds.
class QelTkvOptimizeSurf : public QelVyrVirtual {
 public:
  /// The surface to deform and its knot vectors, copied from the given ones or else the
  /// surface's.
  virtual void SetSurface(QelNurbsSurface* surface, const QelKnotVector* knotsU,
                          const QelKnotVector* knotsV) = 0;
  /// A factory makes the result a new surface there; null redefines the surface in place.
  virtual void SetFactory(QelGeoFactory* factory) = 0;
  virtual void SetRaiseDegree(int raise) = 0;
  /// The numbers of sample lines of the two knot fits; 0 chooses them.
  virtual void SetNbLines(int linesU, int linesV) = 0;
  virtual void ChangeIndexOfSynOpe(int index) = 0;
  /// Only the offset along the deformation's direction is kept, carried along the surface's own
  /// normal, on the side given (+1 for side >= 1, else -1). The factory serves the normal.
  virtual void SetNormalOffset(int on, int side, QelGeoFactory* factory) = 0;
  /// The curve-surface mode: the evaluator gives the target at the parameters. Answers whether it
  /// gives cross derivatives.
  virtual int SetMakeCrvSur(int on, QelEvalCrvSurf* evaluator, const QelKnotVector* knotsU,
                            const QelKnotVector* knotsV, QelNurbsSurface* surface) = 0;
  /// The same without a u knot vector.
  virtual int SetMakeCrvSur(int on, QelEvalCrvSurf* evaluator, const QelKnotVector* knotsV,
                            QelNurbsSurface* surface) = 0;
  /// 1 when a result was made, or when valid frames deformed no sample (then `GetResult` is 0).
  virtual int Run() = 0;
  /// Statuses are 1 for success, numbered i Nv + j; null without frames.
  virtual void Diagnosis(int& allDeformed, int& noneDeformed, int& sampleCount,
                         const unsigned*& analysisStatus, const unsigned*& synthesisStatus, int& nu,
                         const double*& uParameters, int& nv, const double*& vParameters) const = 0;
  /// The result and whether it is valid.
  virtual int GetResult(QelNurbsSurface*& result) const = 0;
  /// The largest distance from the target to the result, at the samples and between them (where
  /// the fit strays most); 0 without result.
  virtual void GetMaxDeviation(double& deviation) const = 0;
};

/// No deformation: the surface is refitted, or the curve-surface mode gives the target.
QelTkvOptimizeSurf* QelCreateTkvOptimizeSurf(QelSoftwareConfiguration* configuration, int degree,
                                             double tolerance, double tangentTolerance);
/// Through an analysis frame and one of its synthesis frames (borrowed; the array is copied).
QelTkvOptimizeSurf* QelCreateTkvOptimizeSurf(QelSoftwareConfiguration* configuration,
                                             QelTkvBase* analysis, int synthesisCount,
                                             QelTkvBase** synthesis, int synthesisIndex,
                                             double tolerance, double tangentTolerance, int degree);
/// Through the frames of a geometric map, or else through a spatial transformation of the
/// object, which must outlive the operator.
QelTkvOptimizeSurf* QelCreateTkvOptimizeSurf(QelSoftwareConfiguration* configuration,
                                             const QelMapFunctionXYZ* source, double tolerance,
                                             double tangentTolerance, int degree);

}  // namespace galvorn
