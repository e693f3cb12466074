#pragma once

#include <vector>

#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelFrFMultiComb;
class QelGeoFactory;
class QelMathPoint;
class QelTolerance;

/// Makes the chains of combs of several boundaries agree where they meet end to end.
///
/// Chains count from 1. Corner c (1 to n - 1) joins the end of chain c (side A) and the start of
/// chain c + 1 (side B); a closed loop repeats its first chain at the end. An end (i, j) is the
/// start (j = 0) or the end (j = 1) of chain i. Order 1 makes the two combs at each corner span one
/// tangent plane; order 2 also gives them one cross derivative (the twist), weighted by which side
/// dominates; order 3 also imposes on the comb that ends at each corner the second transversal
/// derivative of the curve that starts there.
///
/// A chain in normal mode exchanges roles: its transversal direction is the comb's normal and its
/// normal the comb vector. The manager edits the caller's chains through their public operations
/// and owns none of them; it raises nothing itself.
class QelFrFGeoCombCompatibilityManager : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelFrFGeoCombCompatibilityManager, QelVyrVirtual);

  /// `cornerCombs` and `cornerParams` hold 2(n - 1) entries, copied: the comb (from 1, inside its
  /// chain) and its parameter at side A of corner c (entry 2c - 2) and at side B (entry 2c - 1).
  QelFrFGeoCombCompatibilityManager(QelGeoFactory* factory, int count, QelFrFMultiComb** multiCombs,
                                    const int* cornerCombs, const QelCrvParam* cornerParams,
                                    QelSoftwareConfiguration* configuration);
  ~QelFrFGeoCombCompatibilityManager() override;
  QelFrFGeoCombCompatibilityManager(const QelFrFGeoCombCompatibilityManager&) = delete;
  QelFrFGeoCombCompatibilityManager& operator=(const QelFrFGeoCombCompatibilityManager&) = delete;

  /// The priority of chain i (from 1); -1, the lowest value, makes it dominant.
  void SetPriority(int multiComb, int priority);
  /// 2n flags, one per chain end in the order (1, start), (1, end), (2, start)...; 0 fixes the end.
  void SetNoCompatOnComb(const int* flags);
  /// 1 normals only; another value adds cross derivatives, 3 or more second derivatives too.
  void SetOrderOfCompatibility(int order);
  /// The angle, in radians, between a comb's normal and the target normal that is still accepted.
  void SetTolerance(double angle);
  /// Edits the chains and updates them. Answers 0.
  int Run();
  /// The common cross derivative of corner 1 and its status (0 computed, 1 not, -1 impossible).
  int GetCrossDerivative(QelMathVector& common);

 private:
  struct EndEval;

  void SetAngularTolerance(double tolerance) { _AngularTolerance = tolerance; }
  int FillAndCheckData();
  void SnapCornerParameters(bool& complete);
  int ComputeEdgeContinuity();
  void ComputeDefaultAngleTol();
  int ComputeTargetNormal(int corner, QelMathVector& normal);
  void TargetNormalCompatibility(int corner, const QelMathVector& normal);
  void UpdateAll();

  void RunCrossDerivatives(std::vector<int>& statuses);
  int ComputeTargetCrossDerivative(int corner, QelMathVector& targetA, QelMathVector& targetB,
                                   QelMathVector& common);
  int DominatedNormalModeSide(int corner, bool sideA, QelMathVector& targetA,
                              QelMathVector& targetB);
  void CornerWeights(int corner, double& weightA, double& weightB);
  double CurveLength(int multiComb, int side);
  int HasCombCrossDerivTobeUpdated(int multiComb, int side, const QelMathVector& target);
  void CrossDerivCompatibility(int multiComb, const QelMathVector* start, const QelMathVector* end);
  int ComputeTargetSecondDerivative(int corner, QelMathVector& unused1, QelMathVector& unused2,
                                    QelMathVector& unused3, QelMathVector& unused4);

  // Chain ends (i, j).
  QelFrFMultiComb* MultiComb(int multiComb) const { return _MultiCombs[multiComb - 1]; }
  int Entry(int multiComb, int side) const { return 2 * (multiComb - 1) + side - 1; }
  int CombOf(int multiComb, int side) const { return _CornerCombs[Entry(multiComb, side)]; }
  const QelCrvParam& ParamOf(int multiComb, int side) const {
    return _CornerParams[Entry(multiComb, side)];
  }
  bool InNormalMode(int multiComb) const { return _NormalModes[multiComb - 1] != 0; }
  bool IsFreeBorder(int multiComb, int side);
  bool FixedComb(int multiComb, int side);
  int EvalNormal(int multiComb, int side, QelMathVector& normal, QelMathVector* along,
                 QelMathVector* across);
  int Eval(int multiComb, int side, QelMathPoint* point, QelMathVector* tangent,
           QelMathVector* direction, QelMathVector* crossDerivative, QelMathVector* second,
           QelMathVector* g2);
  int EvalForCross(int multiComb, int side, QelMathPoint* point, QelMathVector* tangent,
                   QelMathVector* direction, QelMathVector* crossDerivative, QelMathVector* second,
                   QelMathVector* g2);
  int EvalEnd(int multiComb, int side, bool exchange, QelMathPoint* point, QelMathVector* tangent,
              QelMathVector* direction, QelMathVector* crossDerivative, QelMathVector* second,
              QelMathVector* g2);
  bool IsThereAGap(int first, int second);
  void SetDirection(int multiComb, int side, const QelMathVector& direction,
                    const QelMathVector& normal);

  // Tolerance values.
  double LengthEpsilon() const;
  double SquaredLengthEpsilon() const;
  double AngleEpsilon() const;
  double ParametricEpsilon() const;
  double LengthResolution() const;
  double AngularResolution() const;

  QelGeoFactory* _Factory = nullptr;
  QelFrFConfiguration _Configuration;
  short _Level = 0;
  int _Count = 0;
  QelFrFMultiComb** _MultiCombs = nullptr;  ///< the caller's
  std::vector<int> _CornerCombs;
  std::vector<QelCrvParam> _CornerParams;
  double _CosineTolerance = 0.0;
  double _AngularTolerance = 0.0;
  std::vector<int> _CompatibilityFlags;
  std::vector<int> _Priorities;
  int _Order = 1;
  std::vector<int> _NormalModes;
  std::vector<int> _EdgeContinuity;  ///< per corner: 1 for a smooth edge, 0 for a true corner
  const QelTolerance* _Tolerance = nullptr;
};

}  // namespace galvorn
