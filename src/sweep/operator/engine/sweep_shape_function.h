#pragma once

#include <memory>
#include <vector>

#include "galvorn/core/multi_curve_function.h"

namespace galvorn {

class QelFrFNurbsMultiForm;
class QelFrFSweepShape;
class QelGeoFactory;
class QelKnotVector;
class QelNurbsSurface;
class QelSoftwareConfiguration;
class QelTolerance;

/// The control points of the profile curves that a shape places in its current domain, each a
/// curve function of t = (w - a) S, where [a, b] is the domain and S the frame scale.
class QelShapeMultiCurveFunction : public QelMultiCurveFunction {
 public:
  /// `count` control points in all; every function runs on [0, (b - a) S].
  QelShapeMultiCurveFunction(QelFrFSweepShape* shape, int count, QelGeoFactory* factory,
                             const QelTolerance* tolerance);
  /// Traces the number of shape evaluations since the last destruction, and starts it again.
  ~QelShapeMultiCurveFunction() override;

  void EvalAllPoints(double t, double* values) override;
  /// The shape's derivatives in w divided by S, so they are derivatives in t.
  void EvalAllFirstDerivs(double t, double* values) override;
  /// 1 without shape, 2 for a domain without range, 3 for a frame scale below the noise length.
  int Check() override;

  /// The process-wide count of shape evaluations.
  static int GetEvaluationCount();

 private:
  QelFrFSweepShape* _Shape;
  int _Count;
  double _Scale;
  double _Start = 0.0, _End = 0.0;
  bool _Derivatives;
  const QelTolerance* _Tolerance;
  std::vector<double> _Buffer;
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
  /// 0 on success; 1 for missing input or a failed fit; 2 when no surface could be made.
  int Run();

  int GetProfileCurveCount() const { return _CurveCount; }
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
  int FitTrajectories(std::vector<std::unique_ptr<QelFrFNurbsMultiForm>>& fitted);
  int BuildSurface(int domain, int curve,
                   const std::vector<std::unique_ptr<QelFrFNurbsMultiForm>>& fitted, int first);
  double MeasureDomain(int domain);
  double MeasureSection(int domain, double u, double w);

  QelGeoFactory* _Factory;
  QelSoftwareConfiguration* _Configuration = nullptr;
  QelFrFSweepShape* _Shape;
  int _DomainCount;
  int _CurveCount = 0;
  int _Option = 1;
  double _FittingTolerance = 0.0;
  const int* _DomainTypes;
  double _MaxDeviation = 0.0;
  std::vector<ProfileCurve> _Curves;
  int _PoleCount = 0;
  std::vector<QelNurbsSurface*> _Surfaces;  ///< entry d * m + j
};

}  // namespace galvorn
