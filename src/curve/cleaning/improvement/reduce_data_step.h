#pragma once

#include <memory>
#include <vector>

#include "curve/cleaning/improvement/cleaning_step.h"
#include "galvorn/platform/base/list.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelCrvLengths;
class QelCrvParam;
class QelCurve;
class QelError;
class QelTolerance;
class QelFrFApproxCurve;

/// A place along a part where its refit may cut, as an arc length, and the squared jump of the
/// third derivative that recommends it; a former vertex weighs `QeldoubleMax`.
struct QelCutCandidate {
  double position;
  double weight;
};

/// Thins candidates at rising positions: of two that lie at most `minArc` apart, the lighter goes,
/// the earlier on a tie. When the earlier goes, the later meets the next one in turn; when the
/// later goes, the earlier is kept without meeting another.
std::vector<QelCutCandidate> ThinCutCandidates(const std::vector<QelCutCandidate>& candidates,
                                               double minArc);

/// Replaces each part of a chain by one NURBS curve, or a few where the third derivative jumps,
/// fitted through the part's arc-length parametrisation within the step's deformation.
///
/// The history of a refitted part gives its first curve its own position and its former inner
/// vertices -2, unless the new curves are cut there. With the vertex report, each refitted part
/// adds the count of the vertices it swallowed, and their places as fractions of its length.
class QelCurvesImprovementReduceData : public QelCurvesImprovementOneStep {
  QEL_DECLARE_CLASS(QelCurvesImprovementReduceData, QelCurvesImprovementOneStep);

 public:
  /// The factory and the chain are borrowed. Reads the trace switch once per process.
  QelCurvesImprovementReduceData(QelGeoFactory* factory, QelFrFCompositeCurve* input);

  /// With C3 cutting, the refit is cut again at former vertices where its third derivative jumps
  /// by more than the threshold.
  void SetC3Threshold(double threshold) { _C3Threshold = threshold; }
  void SetC3Cutting(bool cutting) { _C3Cutting = cutting; }
  /// The parts are p-curves on one surface, refitted in its parameters.
  void SetMode2D(bool mode) { _Mode2D = mode; }
  /// A part of one curve is refitted too.
  void SetForceOneCurve(bool force) { _ForceOneCurve = force; }
  /// Fills the report lists.
  void SetModeReportVertices(bool report) { _ReportVertices = report; }
  /// The refit keeps within the step's deformation also below a tenth of the resolution, where it
  /// otherwise keeps within that tenth.
  void SetFitWithinStepDeformation(bool within) { _FitWithinStepDeformation = within; }

  /// 0, or the number of a part that could not be obtained.
  int Run() override;
  /// For each refitted part, the places of its former inner vertices as fractions of its length;
  /// and for each curve left alone a 0, for each refitted part the count of those vertices.
  void GetReportLists(QelRawColldouble& ratios, QelRawCollint& counts) const;

 private:
  /// The refit of a part whose first curve is input curve `first`; mode 0 inner, 1 first, 2 last,
  /// 3 only part. The part itself when the refit is refused, null on a hard failure.
  QelFrFCompositeCurve* RunOnePart(QelFrFCompositeCurve* part, int first, int mode);
  /// The steps of `RunOnePart`, on its working data.
  struct PartFit;
  void TracePart(const QelFrFCompositeCurve& part) const;
  bool MeasurePart(PartFit& fit);
  int MakePartApproximation(PartFit& fit, int mode);
  QelFrFCompositeCurve* PartResult(PartFit& fit, QelCurve* fitted, int first);
  /// The former refit.
  QelFrFCompositeCurve* ConcatenatePart(QelFrFCompositeCurve* part, int first);
  /// The steps of `ConcatenatePart`, on its working data.
  struct FormerFit;
  void RemoveParamCurves(FormerFit& fit);
  bool MakeFormerApproximation3D(FormerFit& fit, double tol);
  bool MakeFormerApproximation2D(FormerFit& fit, double tol);
  QelFrFCompositeCurve* FormerResult(FormerFit& fit, QelCurve* fitted, int first);

  /// The global arc lengths of the vertices (K), the preferred cuts and the mandatory ones.
  int ComputeCandidateCuts(const QelFrFCompositeCurve* part, QelCrvLengths* const* lengths,
                           double res10, double cap, double tolFit, double minArc,
                           QelRawColldouble& preferred, QelRawColldouble& mandatory,
                           QelRawColldouble& knots);
  /// The steps of `ComputeCandidateCuts`, on its working data.
  struct CutSearch;
  void SetJumpThresholds(CutSearch& search, double res10, double cap, double tolFit) const;
  bool MeasureVerticesAndBounds(CutSearch& search) const;
  void KeepJumpingBounds(CutSearch& search) const;
  std::vector<double> InnerKnotsOfCurve(const CutSearch& search, int j) const;
  std::vector<QelCutCandidate> KnotCandidatesOfCurve(const CutSearch& search, int j) const;
  /// Whether the squared jump of the third derivative at the knot nearest to t is at most the
  /// threshold; `jump2` receives it, or 0 when it cannot be measured.
  bool IsThirdDerivativeJumpSmall(const QelCurve* curve, const QelCrvParam& t, double threshold,
                                  double& jump2) const;

  static int RunFitting(QelFrFApproxCurve* approximation, std::unique_ptr<QelError>& error);
  static void RunFittingAndReport(QelFrFApproxCurve* approximation);

  /// The chain of the fitted curve, cut again where the third derivative jumps at former vertices,
  /// whose numbers (from 1, vertex j at knots[j + 1]) go to `cuts`. Null when nothing is cut, and
  /// with `single` false on a hard failure.
  QelFrFCompositeCurve* BuildResult(QelCurve* fitted, const QelCrvLimits& limits,
                                    QelRawColldouble knots, bool filterKnots, QelSurface* surface,
                                    const QelTolerance* tolerance, QelRawCollint& cuts,
                                    bool& single);
  void WriteHistory(int first, int n, const QelRawCollint& cuts, bool firstGetsPosition);

  QelRawColldouble _RemovedVertexRatios;
  QelRawCollint _RemovedVertexCounts;
  double _C3Threshold = 0.0001;
  bool _C3Cutting = false;
  bool _Mode2D = false;
  bool _ForceOneCurve = false;
  bool _ReportVertices = false;
  bool _FitWithinStepDeformation = false;
};

}  // namespace galvorn
