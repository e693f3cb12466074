#pragma once

#include <vector>

#include "stored_data_interpolation.h"

namespace galvorn {

class QelFrFShapeEvaluator;

/// The interpolator of one domain of the marching: bound to the shape evaluator's factory, whose
/// resolution it takes.
class QelMarchingInterpol : public QelMathExplicitInterpolStoredData {
 public:
  /// `angle` is in degrees; only the former interpolator reads it.
  QelMarchingInterpol(QelSoftwareConfiguration* configuration, int n,
                      const QelFrFShapeEvaluator* function, const double* range,
                      const QelTolerance& tolerance, double squaredTolerance, double angle);
  ~QelMarchingInterpol() override;

  virtual void SetResolution(double resolution) { _Resolution = resolution; }
  /// The second pass without point interpolation: every function parameter evaluated anew, or,
  /// with a count of 2 or more, every interval cut into that many equal parts.
  void ReEvaluate(QelMathSetOfPointsND& functionParameters,
                  QelMathSetOfPointsND& interpolationParameters, QelMathSetOfPointsND& points,
                  QelMathSetOfPointsND& firstDerivatives, QelMathSetOfPointsND& secondDerivatives,
                  int count);
};

/// The interpolator from the well-balanced level on: the stored-sample run unchanged.
class QelMarchingInterpolWellBalanced : public QelMarchingInterpol {
 public:
  using QelMarchingInterpol::QelMarchingInterpol;
  ~QelMarchingInterpolWellBalanced() override;

  /// Mode 1 subdivides the first segmentation into `count` parts (point interpolation from the
  /// point-interpolation level); mode 2 checks on two levels of check samples.
  void SetCheckMode(int mode, int count);
};

/// The former interpolator: a bracket search among the samples the caller gave, checked at their
/// interior samples and at 2 or 20 check points, with tangent directions compared.
class QelMarchingInterpolLegacy : public QelMarchingInterpol {
 public:
  QelMarchingInterpolLegacy(QelSoftwareConfiguration* configuration, int n,
                            const QelFrFShapeEvaluator* function, const double* range,
                            const QelTolerance& tolerance, double squaredTolerance, double angle);
  ~QelMarchingInterpolLegacy() override;

  void Run(const QelMathSetOfPointsND& parameters, QelMathSetOfPointsND& interpolationParameters,
           QelMathSetOfPointsND& points, QelMathSetOfPointsND& firstDerivatives,
           QelMathSetOfPointsND& secondDerivatives,
           QelMathSetOfPointsND* functionParameters) override;
  /// Tries to cover a segment of the first segmentation with one to four pieces first.
  virtual void SetBlendOption() { _BlendOption = true; }

  int _RecomputeInitialStep = 0;
  bool _SmallMarginChecks = false;

 private:
  struct Sets;
  double LegacyLength(Sets& sets, int i, int j) const;
  void EnsureDerivatives(Sets& sets, int k);
  double LegacyCheck(Sets& sets, int i, int j, double length, int mode);
  double CheckAtPoints(Sets& sets, int i, int j, double length, int count, int mode);
  double AngleTest(Sets& sets, int i, int j, double length, double u, const double* d) const;
  bool FirstSegmentCheck(Sets& sets, int i, int j);
  bool TryCover(Sets& sets, int i, int j, int pieces);
  int SplitSearch(Sets& sets, int a, int b);
  void Refine(Sets& sets, int a, int b, int mode);
  void RefineBothWays(Sets& sets, int a, int b);
  double CheckTrial(Sets& sets, int a, int b, bool forward, double& length);
  bool AcceptTrial(Sets& sets, int& a, int& b, bool forward, double length);
  bool SplitNeighbours(Sets& sets, int& a, int& b, bool forward, double length);
  [[noreturn]] void RaiseStepBound() const;
  void RemoveBetween(Sets& sets, int a, int b);
  void InsertSample(Sets& sets, int at, double t);

  double _AngleLimit;
  double _ForwardStep = 0.0;
  double _BackwardStep = 0.0;
  bool _BlendOption = false;
  bool _AngleCheck = true;
  std::vector<int> _CheckRecompute;
  std::vector<double> _CheckParameters;
  std::vector<double> _CheckPoints;       // 20 vectors of n
  std::vector<double> _CheckDerivatives;  // 20 vectors of n
  std::vector<double> _WorkVectors;       // 3 vectors of n
  QelRawCollint _Tags;
};

}  // namespace galvorn
