#pragma once

#include <array>
#include <memory>
#include <vector>

#include "galvorn/curve/fitting/optimisation_equations.h"
#include "galvorn/curve/fitting/sample_derivatives.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/numerics/matrix/band_matrix.h"

namespace galvorn {

class QelCrvLengths;
class QelIntersectionCrvSur;

/// The equations of one improvement step of a curve: the samples and their targets, and the
/// systems built on them. The sampling lives in `optimisation_equations.cpp`, the systems in
/// `optimisation_systems.cpp`.
class QelParamOptimizationEqCx2 final : public QelParamOptimizationEq {
 public:
  explicit QelParamOptimizationEqCx2(QelSoftwareConfiguration* configuration);
  ~QelParamOptimizationEqCx2() override;

  void SetControlPoints(const QelMathSetOfPoints* poles, const QelKnotVector* knots) override;
  void SetTargetCurve(const QelCurve* target) override { _TargetCurve = target; }
  void SetTargetPointsAndConditions(int n, const QelMathPoint* targets,
                                    const double* startDirection, const double* endDirection,
                                    const double* startCurvature, const double* endCurvature,
                                    const double* startCurvatureDerivative,
                                    const double* endCurvatureDerivative) override;
  void SetCurve(const QelCurve* curve, int sampling) override {
    _Curve = curve;
    _Density = (sampling + 1) / 2;
  }

  void ComputeSamples() override;

  double GetMeanSpeed() override { return _MeanSpeed; }
  void GetMaxDeviation(double& distance, int& index, double& param) override;
  double GetMinSpeedRatio(const double* directions) override;

  void GetFittingSystem(QelMathMxNBandMatrix*& matrix, double*& byKnots, double*& rhs) override;
  void GetCurvatureFairingSystem(QelMathMxNBandMatrix*& matrix, double*& byKnots,
                                 double*& rhs) override;
  void GetCombinedSystem(double positionWeight, double tangentWeight, double curvatureWeight,
                         QelMathMxNBandMatrix*& matrix, double*& byKnots, double*& rhs) override;
  void GetEndConditionSystem(int unknownCount, QelMathMxNBandMatrix*& matrix, double*& byKnots,
                             double*& rhs) override;
  void GetPolygonSmoothingMatrix(QelMathMxNBandMatrix*& matrix) override;
  void GetPolygonFairingSystem(QelMathMxNBandMatrix*& matrix, double*& rhs) override;

 private:
  /// A sampled quantity with its derivatives by the unknowns, three doubles an entry.
  struct Quantity {
    const double* values;  // three per sample
    const double* byUnknowns;
  };

  /// The right-hand side of a system and its empty knot part.
  struct SystemArrays {
    std::vector<double> rhs;
    std::vector<double> byKnots;
  };

  void SampleTargetPoints();
  void SampleTargetCurve();
  void MatchInNormalPlane(int i, QelIntersectionCrvSur& intersection);
  void EvalSample(int i, double t);
  /// Runs the derivative engine on the current samples unless it already did.
  void RefreshDerivatives();
  Quantity Points();
  Quantity Tangents();
  Quantity Curvatures();
  int First(int i) const { return _Derivatives->GetFirstUnknown(i); }
  int Count(int i) const {
    return _Derivatives->GetFirstEntry(i + 1) - _Derivatives->GetFirstEntry(i);
  }
  int Entry(int i) const { return _Derivatives->GetFirstEntry(i); }
  /// The widest span of unknowns that four consecutive samples touch.
  int WindowBandWidth() const;
  /// The third derivative by arc length over window w, times its weight.
  std::array<double, 4> WindowStencil(int w, double weight) const;
  /// The weight of each window: more where it straddles an inner knot between uneven arcs.
  std::vector<double> WindowWeights() const;
  /// Writes the three equations of a window on one quantity from `column`, with their rhs.
  void WriteWindow(QelMathMxNBandMatrix& matrix, int column, int band, int w,
                   const std::array<double, 4>& gamma, const Quantity& quantity, double* rhs) const;
  void WriteFitting(QelMathMxNBandMatrix& matrix, int column, int band, int i,
                    const Quantity& points, double* rhs) const;
  static QelMathMxNBandMatrix& SizeSystem(std::unique_ptr<QelMathMxNBandMatrix>& matrix, int rows,
                                          int band, int columns);
  static void Hand(SystemArrays& arrays, int equations, double*& byKnots, double*& rhs);

  QelSoftwareConfiguration* _Configuration;
  std::unique_ptr<QelDiffCrvByCPAndKntII> _Derivatives;
  QelCrvLengths* _Lengths = nullptr;
  int _NbUnknowns = 0;
  int _NbFreeKnots = 0;  // knots never move here
  int _N = 0;            // samples
  bool _DerivativesReady = false;
  int _Density = 1;
  double _FirstKnot = 0;
  double _LastKnot = 1;
  double _MeanSpeed = 0;
  std::vector<int> _FreeKnots;  // all 0

  std::vector<double> _Params;
  std::vector<double> _Increments;  // arc lengths between samples; the last is the total
  std::vector<double> _Residuals;   // three per sample
  std::vector<QelMathPoint> _Points;
  std::vector<QelMathVector> _First, _Second, _Third;
  const QelMathPoint* _Targets = nullptr;  // the caller's, or `_OwnTargets`
  std::vector<QelMathPoint> _OwnTargets;
  std::vector<bool> _HasTarget;  // of each own target: whether a plane ever met the target curve

  const QelMathSetOfPoints* _Poles = nullptr;
  const QelCurve* _TargetCurve = nullptr;
  const QelCurve* _Curve = nullptr;
  const QelKnotVector* _Knots = nullptr;

  std::unique_ptr<QelMathMxNBandMatrix> _EndMatrix, _SmoothingMatrix, _PolygonFairingMatrix,
      _CombinedMatrix, _CurvatureFairingMatrix, _FittingMatrix;
  SystemArrays _FittingArrays, _CurvatureFairingArrays, _CombinedArrays;
  std::vector<double> _PolygonFairingRhs;

  QelMathVector _StartDirection{1, 0, 0};
  QelMathVector _EndDirection{1, 0, 0};
  QelMathVector _StartCurvature, _EndCurvature;
  QelMathVector _StartCurvatureDerivative, _EndCurvatureDerivative;
  int _NbStartConditions = 0;
  int _NbEndConditions = 0;
  std::array<double, 12> _EndRhs{};
};

}  // namespace galvorn
