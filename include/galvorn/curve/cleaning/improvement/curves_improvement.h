#pragma once

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/geometry.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/vector.h"

namespace galvorn {

class QelGeoFactory;
class QelLocalizer2DFrom3D;
class QelMathSetOfPoints;
class QelSoftwareConfiguration;

using QelListPtrQelCrvParam = QelList<QelCrvParam*>;

/// Cleans a whole chain of curves: closes gaps and kinks at the connections by deforming the
/// neighbours within the maximal deformation, drops or replaces small curves, closes the loop on
/// request, refits runs of curves into single NURBS and smooths them, while fixed points and fixed
/// curves stay where they are.
///
/// Lengths are in model units; angles are in degrees (G1 threshold and G1 minimal threshold); the
/// G2 thresholds are curvature ratios. The continuity level to improve is 0 for G0, 1 for G1 and
/// 2 for G2. Lists given to the setters are borrowed and must live until `Run` ends.
///
/// After `Run` the getters answer the options actually used: `Run` rewrites several of them
/// (optimisations, vertex report, data reduction, hybrid mode).
///
/// The history of the result has one entry per input curve: 0 untouched; positive when the input
/// curve begins a curve of the result; -1 absorbed into a neighbour; -2 continuing the result curve
/// of the input curve before it.
class QelCurvesImprovement : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelCurvesImprovement, QelVyrVirtual);

 public:
  QelCurvesImprovement() = default;
  ~QelCurvesImprovement() override = default;
  QelCurvesImprovement(const QelCurvesImprovement&) = delete;
  QelCurvesImprovement& operator=(const QelCurvesImprovement&) = delete;

  // ---- Inputs and options ----

  /// The supports of curves on surfaces; with one the chain is cleaned in 2D. Borrowed.
  virtual void SetLocalizer(QelLocalizer2DFrom3D* localizer) = 0;
  /// Improves both the curves in space and their curves on the support. A non-zero mode also sets
  /// the local optimisation to the same value.
  virtual void SetHybridMode2D3D(int mode) = 0;
  /// Parameters of points that must not move. Borrowed.
  virtual void SetFixedPoints(QelListPtrQelCrvParam* points) = 0;
  /// Input curves that must not move. Borrowed; `Run` may rewrite its entries when it converts
  /// the curves first.
  virtual void SetFixedCurves(QelListPtrQelCurve* curves) = 0;
  /// Keeps lines (1: those between free neighbours; above 1: all of them).
  virtual void SetFixedLines(int mode) = 0;
  /// Keeps lines and curves without inner knots, with the same modes.
  virtual void SetFixedCanonics(int mode) = 0;
  /// Keeps the connections between different supports of the localizer.
  virtual void SetFixedTransitions(int fixed) = 0;

  // ---- Thresholds ----

  /// 0, the default at the newest levels (from `QelVyrVersionLevel_CleanCurve_OptimLocGlob`): the
  /// deformation has priority. Each connection is repaired on the shortest stretch of its curves
  /// over which the change stays within the maximal deformation, so the curves move by about that
  /// allowance, not by the least the repair needs: a larger allowance gives a longer, gentler
  /// repair. Four cubics 20 long, 1e-3 apart and 2 degrees off at each connection, moved by 0.054,
  /// 0.008 and 0.005 for allowances of 0.1, 0.01 and 0.005, all closed and tangent; the global
  /// optimisation (`SetGlobalOptimization`, on by default) and the data reduction
  /// (`SetDataReduction`) spend their shares of the allowance too.
  /// 1, the default without a configuration and at the oldest levels: the continuity has
  /// priority; each repair spans the whole curves, whatever the allowance (0.064 on that chain for
  /// every allowance), and `Run` turns the local and global optimisations off.
  virtual void SetPriority(int priority) = 0;
  /// The largest distance that the result may lie from the input, in model units; by default the
  /// length resolution. A budget rather than a bound of the repair: see `SetPriority`. Below a
  /// tenth of the resolution the data reduction's refits keep within that tenth, unless, from the
  /// level that makes the reduction again within its share, they took the chain past the budget.
  virtual void SetMaxDeformation(double deformation) = 0;
  /// The continuity to reach at the connections: 0 G0, 1 G1, 2 G2.
  virtual void SetLevelContinuityToImprove(int level) = 0;
  /// The distance tolerance of a connection, in model units (default: the length resolution): a gap
  /// up to it is closed, a larger gap is taken for a break and left as it is.
  virtual void SetG0Threshold(double distance) = 0;
  /// The gap below which a connection is left alone.
  virtual void SetG0MinThreshold(double distance) = 0;
  /// The angle tolerance of a connection, in degrees (default: the angular resolution): a kink up
  /// to it is made tangent, a larger one is taken for a corner and left as it is.
  virtual void SetG1Threshold(double degrees) = 0;
  /// The angle below which a connection is left alone, in degrees.
  virtual void SetG1MinThreshold(double degrees) = 0;
  /// The curvature ratio to reach; never below the tolerance's smallest ratio.
  virtual void SetG2Threshold(double ratio) = 0;
  /// The curvature ratio above which a connection is left alone.
  virtual void SetG2MaxThreshold(double ratio) = 0;

  // ---- Step options ----

  /// The result must be closed: the last curve meets the first.
  virtual void SetClosed(unsigned char closed) = 0;
  /// Curves shorter than the length are small; a relative length is a ratio of the input's length.
  virtual void SetSmallLength(double length, bool absolute) = 0;
  /// 0 keeps small curves, 1 only flags degenerate ones, 2 removes or replaces them.
  virtual void SetSmallCurvesManagement(int management) = 0;
  /// Removes small curves on the support too, and skips the final gap check.
  virtual void SetForceSuppressSmall2D(int force) = 0;
  /// One ratio per vertex (curves + 1). Answers 0; 1 for another size; 2 without input chain.
  virtual int SetTangentRatios(QelRawColldouble* ratios) = 0;
  /// Lets the cleaner move the connection points; 0 off.
  virtual void SetLocalOptimization(int optimisation) = 0;
  /// A level handed to every step and approximation for the third local optimisation; 0 none.
  virtual void SetForceLocalOpti3Level(int level) = 0;
  /// Smooths the result curve by curve with a share of the deformation; 0 off.
  virtual void SetGlobalOptimization(int optimisation) = 0;
  /// Cuts the result again at the input vertices that the data reduction removed.
  virtual void SetModeReportVertices(unsigned char report) = 0;
  /// Cleans an input of one curve too.
  virtual void SetForceCleanOneCurve() = 0;

  // ---- Targets and reduction ----

  /// 0 leaves curves with inner breaks, 1 converts them first, 2 converts them again at the end.
  virtual void SetC1ToC2Management(int management) = 0;
  /// One target geometry per vertex (curves + 1). Answers 0; 1 for another size; 2 without input.
  virtual int SetG0Target(QelListPtrQelGeometry* targets) = 0;
  /// The G0 targets (null keeps those already set), and per vertex a plane and a tangent for the
  /// G1 connection, either list possibly null. Answers 0; 2 for G0 targets other than those set;
  /// 1 without input or for G0 targets of another size; 2 or 3 for planes or tangents of another
  /// size.
  virtual int SetG1Target(QelListPtrQelGeometry* g0Targets, QelListPtrQelMathPlane* planes,
                          QelListPtrQelMathVector* tangents) = 0;
  /// Refits runs of curves into fewer NURBS curves.
  virtual void SetDataReduction(unsigned char reduction) = 0;
  /// The largest degree of the NURBS curves made.
  virtual void SetMaxDegree(int degree) = 0;
  /// Keeps cuts where the third derivative jumps by more than the threshold.
  virtual void SetC3Cutting(unsigned char cutting) = 0;
  /// The jump of the third derivative above which a cut is kept.
  virtual void SetC3Threshold(double threshold) = 0;
  /// The continuity kept at the free start (end) of the chain, 0 to 2.
  virtual void SetStartConstraint(int constraint) = 0;
  /// The same at the free end.
  virtual void SetEndConstraint(int constraint) = 0;

  // ---- Run and results ----

  /// Cleans the chain. Answers 0 on success, else the code of the failed stage; an error raised by
  /// a step is raised again once the operator has cleaned up.
  virtual int Run() = 0;
  /// The result's curves (now the caller's), new limits the caller frees, orientations, and per
  /// input curve its 1-based result curve (0 untouched, -1 absorbed) and, when several input
  /// curves ended in that curve, the same index again (else 0).
  virtual void GetResult(QelListPtrQelCurve& curves, QelListPtrQelCrvLimits& limits,
                         QelRawCollint& orientations, QelRawCollint& curveIndexes,
                         QelRawCollint& sharedIndexes) = 0;
  /// The largest gap, angle (degrees) and curvature ratio error of the input (result) chain;
  /// -scale, -1, -1 when there is none.
  virtual void GetInputContinuityErrors(double& g0, double& g1, double& g2) = 0;
  /// The same on the result chain.
  virtual void GetResultContinuityErrors(double& g0, double& g1, double& g2) = 0;
  /// The largest distance from the input to the result, measured on the first call. Negative
  /// when it could not be measured: the result is then not known to lie within the deformation.
  virtual double GetMaxDeformation() = 0;
  /// The point of the input and its image where that distance occurs.
  virtual void GetMaxDeformationPoints(QelMathSetOfPoints& points) = 0;
  /// The behaviour level of the configuration; 0 without one.
  virtual int GetSoftwareLevel() const = 0;

  // ---- Options as used ----
  //
  // Each answers the value of the setter of the same name, as `Run` left it.

  /// The option of `SetLocalizer`.
  virtual QelLocalizer2DFrom3D* GetLocalizer() const = 0;
  /// The option of `SetHybridMode2D3D`.
  virtual int GetHybridMode2D3D() const = 0;
  /// The option of `SetMaxDeformation`.
  virtual double GetMaxDeformationValue() const = 0;
  /// The option of `SetFixedPoints`.
  virtual QelListPtrQelCrvParam* GetFixedPoints() const = 0;
  /// The option of `SetFixedCurves`.
  virtual QelListPtrQelCurve* GetFixedCurves() const = 0;
  /// The option of `SetFixedTransitions`.
  virtual int GetFixedTransitions() const = 0;
  /// The option of `SetPriority`.
  virtual int GetPriority() const = 0;
  /// The option of `SetLevelContinuityToImprove`.
  virtual int GetLevelContinuityToImprove() const = 0;
  /// The option of `SetG0Threshold`.
  virtual double GetG0Threshold() const = 0;
  /// The option of `SetG1Threshold`.
  virtual double GetG1Threshold() const = 0;
  /// The option of `SetG2Threshold`.
  virtual double GetG2Threshold() const = 0;
  /// The option of `SetG0MinThreshold`.
  virtual double GetG0MinThreshold() const = 0;
  /// The option of `SetG1MinThreshold`.
  virtual double GetG1MinThreshold() const = 0;
  /// The small length as given, and whether it is absolute.
  virtual double GetSmallLength(bool& absolute) const = 0;
  /// The option of `SetSmallCurvesManagement`.
  virtual int GetSmallCurvesManagement() const = 0;
  /// The option of `SetDataReduction`.
  virtual unsigned char GetDataReduction() const = 0;
  /// The option of `SetMaxDegree`.
  virtual int GetMaxDegree() const = 0;
  /// The option of `SetLocalOptimization`.
  virtual int GetLocalOptimization() const = 0;
  /// The option of `SetGlobalOptimization`.
  virtual int GetGlobalOptimization() const = 0;
  /// The option of `SetClosed`.
  virtual unsigned char GetClosed() const = 0;
  /// The option of `SetStartConstraint`.
  virtual int GetStartConstraint() const = 0;
  /// The option of `SetEndConstraint`.
  virtual int GetEndConstraint() const = 0;
};

/// A new operator on the curves, each within its limits (the curve's own without limits) and
/// orientation (1 without). Null for a null factory or curve list. Lists of other sizes, or a null
/// curve, leave it without input chain, and `Run` then answers 1. Limits beyond a curve by more
/// than the factory's resolution make `Run` answer 16. The caller deletes the operator.
QelCurvesImprovement* QelPrivCreateCurvesImprovement(QelSoftwareConfiguration* configuration,
                                                     QelGeoFactory* factory,
                                                     const QelListPtrQelCurve* curves,
                                                     const QelListPtrQelCrvLimits* limits,
                                                     const QelRawCollint* orientations);

/// Obsolete: the same at level 0, with a warning on the trace stream.
QelCurvesImprovement* QelPrivCreateCurvesImprovement(QelGeoFactory* factory,
                                                     const QelListPtrQelCurve* curves,
                                                     const QelListPtrQelCrvLimits* limits,
                                                     const QelRawCollint* orientations);

}  // namespace galvorn
