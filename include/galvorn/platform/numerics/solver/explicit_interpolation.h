#pragma once

#include <vector>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/numerics/function/vectorial_function.h"

namespace galvorn {

/// Turns a vectorial function into quintic Hermite data within a tolerance. It keeps the function's
/// parameter. A subclass may replace `Run` and use only the settings held here.
class QelMathExplicitInterpol : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelMathExplicitInterpol, QelVyrVirtual);

 public:
  /// Borrows the function, which may be null only for a subclass with its own `Run`.
  QelMathExplicitInterpol(QelSoftwareConfiguration* configuration, int dimension,
                          const QelMathVectorialFunctionX* function, double squaredTolerance,
                          const QelTolerance& tolerance);

  /// The number of components interpolated.
  int GetDimension() const { return _Dimension; }
  /// The function borrowed.
  const QelMathVectorialFunctionX* GetFunction() const { return _Function; }
  /// The squared distance that a span may deviate by.
  double GetSquaredTolerance() const { return _SquaredTolerance; }
  /// The tolerance borrowed.
  const QelTolerance& GetTolerance() const { return *_Tolerance; }
  /// The configuration held, or null.
  QelSoftwareConfiguration* GetSoftwareConfiguration() const;
  /// Takes the configuration of level 0 when none is held.
  void ForceConfig();

  /// Whether inner initial parameters may be left out where a longer span passes. Off at first.
  void SetSkipAll(bool skip) { _SkipAll = skip; }
  /// Whether a span is split at its worst point rather than in the middle. Off at first.
  void SetBestParametrization(bool best) { _SplitsAtWorst = best; }
  /// Whether points added by splitting are removed again where a longer span passes. Off at first.
  void SetPointsRemoval(bool remove) { _RemovesPoints = remove; }
  /// How often a span may be split; 20 at first.
  void SetMaxDepth(int depth) { _MaxDepth = depth; }
  /// Asks a subclass's `Run` to list the discontinuity segments. Off at first.
  void SetC1DiscontinuitiesDetection(bool detect = true) { _DetectsDiscontinuities = detect; }
  bool GetC1DiscontinuitiesDetection() const { return _DetectsDiscontinuities; }
  /// The numbers, from 1, of the segments that hold a discontinuity.
  const QelRawCollint& GetDiscontinuitySegments() const { return _DiscontinuitySegments; }

  /// Starts from at least two rising parameters and replaces the content of the other sets;
  /// `deviations` receives the one measured on each span. The answer is 1 when a span still misses
  /// the tolerance at the greatest depth, or a value is not finite.
  virtual QelMathDiagnostic Run(const QelMathSetOfPointsND& initialParameters,
                                QelMathSetOfPointsND& deviations, QelMathSetOfPointsND& points,
                                QelMathSetOfPointsND& firstDerivatives,
                                QelMathSetOfPointsND& secondDerivatives,
                                QelMathSetOfPointsND& parameters);

 protected:
  /// The largest squared distance over groups of three coordinates.
  virtual double GetSquare3DDistance(const double* a, const double* b) const;
  /// The factor on a measured squared deviation, for what lies between the check points; 2.
  virtual double GetSafetyFactor() const;
  /// Lowers `last`, the farthest point that a span from point `first` may reach, to one for which
  /// the span passes, or else to first + 1.
  virtual void GetNextPoint(int first, int& last) const;

  QelRawCollint _DiscontinuitySegments;

 private:
  /// A parameter, with the point and its two derivatives laid end to end.
  struct Node {
    double t = 0.0;
    std::vector<double> data;
  };
  struct Deviation {
    double squared = 0.0;
    double t = 0.0;
  };

  Node EvalNode(double t) const;
  Deviation Measure(const Node& start, const Node& end, int checkCount) const;
  bool Passes(const Deviation& deviation) const;
  bool AppendSpans(const Node& end, int depth, std::vector<Node>& nodes) const;
  void SkipNodes();

  int _Dimension;
  const QelMathVectorialFunctionX* _Function;
  double _SquaredTolerance;
  const QelTolerance* _Tolerance;
  QelFrFConfiguration _Configuration;
  bool _SkipAll = false;
  bool _SplitsAtWorst = false;
  bool _RemovesPoints = false;
  bool _DetectsDiscontinuities = false;
  int _MaxDepth = 20;
  std::vector<Node> _Nodes;
};

}  // namespace galvorn
