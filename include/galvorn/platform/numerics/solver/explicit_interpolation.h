#pragma once

#include <vector>

#include "galvorn/platform/numerics/function/vectorial_function.h"
#include "galvorn/platform/numerics/solver/interpolation.h"

namespace galvorn {

/// Turns a vectorial function into quintic Hermite data within a tolerance. It keeps the function's
/// parameter. A subclass may replace `Run` and use only the settings held here and in the base.
class QelMathExplicitInterpol : public QelMathInterpol {
  QEL_DECLARE_CLASS(QelMathExplicitInterpol, QelMathInterpol);

 public:
  /// Borrows the function, which may be null only for a subclass with its own `Run`.
  QelMathExplicitInterpol(QelSoftwareConfiguration* configuration, int dimension,
                          const QelMathVectorialFunctionX* function, double squaredTolerance,
                          const QelTolerance& tolerance);

  /// The function borrowed.
  const QelMathVectorialFunctionX* GetFunction() const { return _Function; }

  /// Whether inner initial parameters may be left out where a longer span passes. Off at first.
  void SetSkipAll(bool skip) { _SkipAll = skip; }
  /// Whether a span is split at its worst point rather than in the middle. Off at first.
  void SetBestParametrization(bool best) { _SplitsAtWorst = best; }
  /// Whether points added by splitting are removed again where a longer span passes. Off at first.
  void SetPointsRemoval(bool remove) { _RemovesPoints = remove; }
  /// How often a span may be split; 20 at first.
  void SetMaxDepth(int depth) { _MaxDepth = depth; }

  /// Starts from at least two rising parameters and replaces the content of the other sets;
  /// `deviations` receives the one measured on each span. The answer is 1 when a span still misses
  /// the tolerance at the greatest depth, or a value is not finite.
  virtual QelMathDiagnostic Run(const QelMathSetOfPointsND& initialParameters,
                                QelMathSetOfPointsND& deviations, QelMathSetOfPointsND& points,
                                QelMathSetOfPointsND& firstDerivatives,
                                QelMathSetOfPointsND& secondDerivatives,
                                QelMathSetOfPointsND& parameters);

 protected:
  /// The factor on a measured squared deviation, for what lies between the check points; 2.
  virtual double GetSafetyFactor() const;
  /// Lowers `last`, the farthest point that a span from point `first` may reach, to one for which
  /// the span passes, or else to first + 1.
  virtual void GetNextPoint(int first, int& last) const;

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

  const QelMathVectorialFunctionX* _Function;
  bool _SkipAll = false;
  bool _SplitsAtWorst = false;
  bool _RemovesPoints = false;
  int _MaxDepth = 20;
  std::vector<Node> _Nodes;
};

}  // namespace galvorn
