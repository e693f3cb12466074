#pragma once

#include <memory>
#include <vector>

#include "galvorn/comb/comb_cleaner.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/numerics/function/attributes.h"

namespace galvorn {

class QelFrFGeneralComb;
class QelLaw;
class QelMathNurbsMultiForm;
class QelMathPolynomX;
class QelSoftwareConfiguration;
class QelTolerance;

/// The two sides of a connection: the comb that ends there and the comb that starts there.
enum class CombSide { kLeft = 0, kRight = 1 };

/// The defects that `QelCombCleaner::GetDiagnostic` names, by their values there.
enum class CleanerDefect : int {
  kNone = 0,
  kParameterGap = 1,  ///< or a comb shorter than the parameter tolerance at a repair
  kEvaluationFailed = 2,
  kNotUnit = 3,  ///< or, in the axial measure, a degenerate target
  kNotOrthogonal = 4,
};

/// What the analysis finds at a connection.
enum class ConnectionStatus : int {
  kNotEligible = -1,    ///< too far apart, or a degenerate comb
  kSameVector = 0,      ///< one direction, other derivatives: a G0 repair
  kSameDerivative = 1,  ///< one direction and one derivative: a G0 and G1 repair
};

/// The modes of `SetConnectionModes`: any value other than these two leaves a connection alone.
inline constexpr int kRepairIfEligible = 0;
inline constexpr int kForceRepair = 2;

/// The arc of a two-arc correction that carries its transition: the second on the left comb, the
/// first on the right one.
inline int TransitionArc(CombSide side) { return side == CombSide::kLeft ? 2 : 1; }

/// The cleaner of a chain of general combs.
///
/// Connection i (from 0) joins comb i + 1 and comb i + 2 of the list at c = t(i + 1). A repair
/// gives each side a correction: a vector quintic spline over the comb's interval, zero outside
/// its zone [s_L, c] or [c, s_R], reaching the target minus the comb at c. All angles are held in
/// radians; deviations are norms of corrections of unit vectors, so also radians.
class QelCombCleanerCx2 : public QelCombCleaner {
 public:
  QelCombCleanerCx2(QelGeoFactory* factory, const QelListPtrQelFrFGeneralComb& combs);
  ~QelCombCleanerCx2() override;

  void SetAngularTolerance(double degrees) override;
  void SetDerivativeRatio(double ratio) override;
  void SetMaxDeviation(double degrees, int mode) override;
  void SetTolerance(double tolerance) override;
  void SetKeepVectors(int keep) override;
  void SetConnectionModes(const QelRawCollint& modes) override;
  void Run() override;
  int GetDiagnostic() override { return _Diagnostic; }
  void GetMaxDeviation(double& degrees, double& parameter) override;
  void GetConnectionQuality(double& maxAngleDegrees, double& minRatio) override;

  /// Stores the option and derives the tolerances from its powers. It needs exactly one value
  /// power, which must be 0, and one parameter power (else `QelMathInputError` 0x20006).
  void SetScaleBehavior(const QelMathAttrScaleOption& option);

  /// The parameter u in [low, high] where |(x, y, z)(u)| is largest; z may be null. Answers 0, or 1
  /// for a null x or y.
  int ComputeVectorAbsoluteMaximum(double& u, double low, double high, const QelMathPolynomX* x,
                                   const QelMathPolynomX* y, const QelMathPolynomX* z) const;

 private:
  using Correction = std::unique_ptr<QelMathNurbsMultiForm>;

  /// What one side of the connection being repaired holds.
  struct SideState {
    double start = 0.0;  ///< the comb's interval
    double end = 0.0;
    double zoneLimit = 0.0;
    double low = 0.0;  ///< the range in which the zone limit may move
    double high = 0.0;
    double bound = 0.0;  ///< the deviation this side may reach
    bool converged = false;
    double zones[9] = {};       ///< zone limits, by iteration
    double deviations[9] = {};  ///< deviations, by iteration
    QelMathVector vector;       ///< the comb at the connection
    QelMathVector derivative;
    double Length() const { return end - start; }
  };

  /// The outcome of one optimisation of the targets.
  enum OptimisationCode : int {
    kWithinBound = 0,
    kFailed = 1,
    kAboveBound = 3,
    kMissingRight = 300,
  };

  // Analysis of the chain
  /// The vector of a comb at t, and whether it could be evaluated and is of the unit norm.
  CleanerDefect EvalChecked(const QelFrFGeneralComb& comb, double t, QelMathVector& vector) const;
  /// Reports a defect of the chain and makes it the diagnostic.
  void SetDefect(CleanerDefect defect);
  double DerivativeDistance(const QelMathVector& a, const QelMathVector& b) const;
  double ModelScale() const;
  const QelTolerance& Tolerance() const;
  QelSoftwareConfiguration* FirstConfiguration() const;
  void CheckScaleOption(const QelMathAttrScaleOption& option, int& valuePower,
                        int& parameterPower) const;

  // Repair of one connection
  void CleanConnection();
  bool ReadSide(CombSide side, double c);
  void ComputeCorrections(Correction& left, Correction& right);
  void SetZoneBounds(CombSide side, ConnectionStatus status, double c);
  void SearchZones(Correction& left, Correction& right, double c);
  void AdjustZone(CombSide side, int iteration, double c, int& code);
  static void EstimateZoneLength(const QelMathVector& a, const QelMathVector& b,
                                 const QelMathVector& c, const QelMathVector& d, int A, int B,
                                 double p, double& length, int& mode);
  int OptimizeTargets(Correction& left, Correction& right, int iteration);
  void AddEnergyTerms(CombSide side, const QelMathVector& direction,
                      const QelMathNurbsMultiForm& correction, double M[3][3], double r[3]);
  int MeasureSides(const Correction& left, const Correction& right, int iteration);
  void BuildCorrection(CombSide side, double zoneLimit, const QelMathVector& vector,
                       const QelMathVector& derivative, const QelMathVector& vectorTarget,
                       const QelMathVector& derivativeTarget, Correction& out) const;
  int MeasureDeviation(const QelMathNurbsMultiForm* correction, CombSide side, double zoneLimit);
  void MeasureAxialDeviation(const QelMathNurbsMultiForm& correction, CombSide side,
                             const QelMathVector& axis, double& deviation, double& parameter);
  /// The largest norm of one arc of a correction, and where it is; false when the search failed.
  bool ArcMaximum(const QelMathNurbsMultiForm& correction, int arc, double& norm,
                  double& local) const;
  /// The three new laws of a comb with its correction added; false, laws unwritten, when its old
  /// laws do not fit its interval.
  bool MergeDeformationLaw(CombSide side, QelLaw* const old[3],
                           const QelMathNurbsMultiForm& correction, QelLaw* merged[3]) const;
  QelLaw* MergeOneLaw(CombSide side, const QelLaw& old, const QelMathNurbsMultiForm& correction,
                      int coordinate, double zoneLimit) const;
  void ApplyCorrection(CombSide side, const QelMathNurbsMultiForm& correction);

  SideState& Side(CombSide side) { return _Sides[static_cast<int>(side)]; }
  const SideState& Side(CombSide side) const { return _Sides[static_cast<int>(side)]; }
  QelFrFGeneralComb* Comb(CombSide side) const;
  ConnectionStatus CurrentStatus() const { return _Statuses[_CurrentConnection]; }

  QelGeoFactory* _Factory = nullptr;
  int _Level = 0;
  double _ValueTolerance = 0.0;          ///< T_F
  double _ParameterTolerance = 0.0;      ///< T_X
  double _ScaledValueTolerance = 0.0;    ///< T_F2, the zone search's stagnation threshold
  double _DerivativeTolerance = 0.0;     ///< T_D
  double _OrthogonalityTolerance = 0.0;  ///< T_O
  double _UserTolerance = 0.0;           ///< tau
  double _UnitNorm = 1.0;                ///< N
  QelListPtrQelFrFGeneralComb _Combs;
  QelRawCollint _ConnectionModes;  ///< from 1
  std::vector<double> _Breakpoints;
  std::vector<ConnectionStatus> _Statuses;  ///< from 0
  int _CurrentConnection = -1;
  int _ConnectionCount = 0;
  int _Diagnostic = 0;
  int _DeviationMode = 0;
  int _KeepVectors = 0;
  double _AngularTolerance = 0.0;
  double _DerivativeRatio = 0.98;
  double _MaxDeviation = 0.0;
  std::vector<double> _Deviations;  ///< 2 i for the left comb of connection i, 2 i + 1 the right
  std::vector<double> _Parameters;
  bool _Analysed = false;  ///< the deviations are allocated

  // The repair state
  SideState _Sides[2];
  int _Iterations = 0;
  /// The status the repair works with: a forced connection that is not eligible gets a G0 repair.
  ConnectionStatus _WorkingStatus = ConnectionStatus::kSameVector;
  QelMathVector _TargetVector;
  QelMathVector _TargetDerivative;

  QelMathAttrScaleOption _ScaleOption;
  int _PowerF = 0;
  int _PowerX = 1;
};

}  // namespace galvorn
