#pragma once

#include <memory>
#include <vector>

#include "galvorn/core/multi_curve_function.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {

class QelFrFNurbsMultiForm;
class QelFrFSweepShape;
class QelGeoFactory;
class QelKnotVector;
class QelMathInterval;
class QelMathNurbsBipar;
class QelNurbsSurface;
class QelSoftwareConfiguration;
class QelTolerance;

/// What the trajectories of a domain follow.
enum class QelTrajectoryKind {
  /// The poles as the shape places them, with the derivatives as the shape gives them.
  kCartesian,
  /// The poles of weighted sections (`QuerySectionDataE`) whose weights keep their ratios: the
  /// shape's derivatives are those of the homogeneous poles (x w, y w, z w, w), which the quotient
  /// rule turns into those of the poles, P' = (H' - P w') / w.
  kCartesianOfWeighted,
  /// The homogeneous poles of weighted sections whose weights change: first w (P - O) / W for each
  /// pole, then the weights L w / W of three poles a function (see `QelHomogeneousFrame`).
  kHomogeneous,
};

/// Where homogeneous trajectories are counted from, in model units: about an origin O near the
/// sections, with the weights divided by a weight scale W and the weight functions multiplied by a
/// length L at least the distance of every pole from O. An error e in a homogeneous pole or in a
/// weight function then moves a point of the section by at most about 2 e / (the least weight / W).
struct QelHomogeneousFrame {
  QelMathPoint origin;
  double weightScale = 1.0;
  double length = 1.0;
  /// The least weight of the sampled sections over W.
  double leastWeight = 1.0;
};

/// The control points of the profile curves that a shape places in its current domain, each a
/// curve function of t = (w - a) S, where [a, b] is the domain and S the frame scale.
class QelShapeMultiCurveFunction : public QelMultiCurveFunction {
 public:
  /// `count` control points in all; every function runs on [0, (b - a) S]. Homogeneous
  /// trajectories take the frame, and add a function for the weights of each three poles.
  QelShapeMultiCurveFunction(QelFrFSweepShape* shape, int count, QelGeoFactory* factory,
                             const QelTolerance* tolerance,
                             QelTrajectoryKind kind = QelTrajectoryKind::kCartesian,
                             const QelHomogeneousFrame& frame = QelHomogeneousFrame());
  /// Traces the number of shape evaluations since the last destruction, and starts it again.
  ~QelShapeMultiCurveFunction() override;

  void EvalAllPoints(double t, double* values) override;
  /// The shape's derivatives in w divided by S, so they are derivatives in t.
  void EvalAllFirstDerivs(double t, double* values) override;
  /// 1 without shape, 2 for a domain without range, 3 for a frame scale below the noise length.
  int Check() override;

  /// The process-wide count of shape evaluations.
  static int GetEvaluationCount();
  /// The number of functions that `count` poles take.
  static int FunctionCount(int count, QelTrajectoryKind kind);

 private:
  void WriteHomogeneous(const double* homogeneous, double* values) const;
  void WriteHomogeneousDerivatives(const double* derivatives, double* values) const;
  void WriteQuotientDerivatives(const double* derivatives, double* values) const;

  QelFrFSweepShape* _Shape;
  int _Count;
  QelTrajectoryKind _Kind;
  QelHomogeneousFrame _Frame;
  double _Scale;
  double _Start = 0.0, _End = 0.0;
  bool _Derivatives;
  const QelTolerance* _Tolerance;
  std::vector<double> _Buffer;
  std::vector<double> _Homogeneous;  ///< four doubles a pole
};

/// Fits every general domain of a multi-shape directly: the control points of the placed profile,
/// as functions of the sweep parameter, are fitted on one knot vector, and the fitted points of
/// each profile curve make the net of one NURBS surface.
class QelSweepShapeFunction {
 public:
  /// `domainTypes` has one entry a domain; only domains of type 0 are fitted. Not owned.
  QelSweepShapeFunction(QelGeoFactory* factory, QelFrFSweepShape* shape, int domainCount,
                        const int* domainTypes);
  virtual ~QelSweepShapeFunction();
  QelSweepShapeFunction(const QelSweepShapeFunction&) = delete;
  QelSweepShapeFunction& operator=(const QelSweepShapeFunction&) = delete;

  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration);
  /// Handed to the fitting; 1 by default.
  void SetApproximationOption(int option) { _Option = option; }
  /// The deviation the trajectories are fitted within, in model units; half the factory's
  /// resolution when not positive.
  void SetFittingTolerance(double tolerance) { _FittingTolerance = tolerance; }
  /// Whether weighted sections are fitted as their weights go: with derivatives read as those of
  /// homogeneous poles, and homogeneously where the weights change their ratios along a domain.
  /// Otherwise the surfaces keep the weights of the first section, and the derivatives are read
  /// as the shape writes them.
  void SetWeightsFollowed(bool followed) { _WeightsFollowed = followed; }
  /// Whether the trajectories keep a knot where the spine is not C2 inside a domain, of the least
  /// continuity the fit allows: the sections follow the spine's curvature, which jumps there.
  void SetSpineJointsKept(bool kept) { _SpineJointsKept = kept; }
  /// Whether a curve of the spine is not C2 somewhere inside a fitted domain.
  bool HasSpineJoints();
  /// 0 on success; 1 for missing input or a failed fit; 2 when no surface could be made. A run
  /// again first removes the surfaces not taken.
  int Run();

  int GetProfileCurveCount() const { return _CurveCount; }
  /// The largest deviation the fittings report, in the units of their trajectories: model units,
  /// but those of `QelHomogeneousFrame` for homogeneous ones, which `MeasureDeviation` judges.
  double GetMaxDeviation() const { return _MaxDeviation; }
  /// Surface j of domain d, null for a domain not fitted; still owned here until taken.
  QelNurbsSurface* GetSurface(int domain, int curve) const;
  /// Hands surface j of domain d over.
  QelNurbsSurface* TakeSurface(int domain, int curve);
  /// Removes from the factory every surface not taken.
  void RemoveSurfaces();
  /// The largest distance, after `Run`, between the fitted surfaces and the shape's own sections
  /// at the same parameters, at eight points a span of the surfaces' knots both ways and at the
  /// knots: the figure of what the surfaces make, not of the trajectories the fitting measured.
  /// Infinite where a fitted domain lacks a surface or a section.
  double MeasureDeviation();

 private:
  struct ProfileCurve {
    int poleCount = 0;
    std::unique_ptr<QelKnotVector> knots;
    std::vector<double> weights;  ///< empty for a polynomial curve
  };
  int ReadProfileStructure();
  int FitDomain(int domain);
  struct WeightSamples;
  QelTrajectoryKind TrajectoryKindOf(int domain, QelHomogeneousFrame& frame);
  WeightSamples SampleWeights(const QelMathInterval& range);
  int FitTrajectories(QelTrajectoryKind kind, const QelHomogeneousFrame& frame,
                      std::vector<std::unique_ptr<QelFrFNurbsMultiForm>>& fitted);
  QelRawColldouble SpineJointCuts() const;
  int BuildSurface(int domain, int curve,
                   const std::vector<std::unique_ptr<QelFrFNurbsMultiForm>>& fitted, int first);
  int BuildHomogeneousSurface(int domain, int curve, const QelHomogeneousFrame& frame,
                              const std::vector<std::unique_ptr<QelFrFNurbsMultiForm>>& fitted,
                              int first);
  int StoreSurface(int domain, int curve, const QelMathNurbsBipar& bipar);
  double MeasureDomain(int domain);
  double MeasureSection(int domain, double u, double w);

  QelGeoFactory* _Factory;
  QelSoftwareConfiguration* _Configuration = nullptr;
  QelFrFSweepShape* _Shape;
  int _DomainCount;
  int _CurveCount = 0;
  int _Option = 1;
  double _FittingTolerance = 0.0;
  bool _WeightsFollowed = false;
  bool _SpineJointsKept = false;
  const int* _DomainTypes;
  double _MaxDeviation = 0.0;
  std::vector<ProfileCurve> _Curves;
  int _PoleCount = 0;
  std::vector<QelNurbsSurface*> _Surfaces;  ///< entry d * m + j
};

}  // namespace galvorn
