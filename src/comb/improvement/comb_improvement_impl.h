#pragma once

#include <memory>

#include "galvorn/comb/comb_improvement.h"
#include "galvorn/platform/math/checks.h"

namespace galvorn {

class QelCurve;
class QelFrFGeneralComb;
class QelSoftwareConfiguration;
class QelTolerance;

/// The cleaner's modes that the improvement gives its connections: left alone, or repaired and
/// kept in one group whatever their defects.
inline constexpr int kConnectionKept = 1;
inline constexpr int kConnectionForced = 2;
/// The diagnostic before a run.
inline constexpr int kNotRun = 6;

/// The comb improvement. Angles are held in degrees, as given, except the stored deviation.
class QelCombImprovementCx2 : public QelCombImprovement {
 public:
  QelCombImprovementCx2(QelGeoFactory* factory, const QelListPtrQelFrFGeneralComb& combs,
                        int level);
  ~QelCombImprovementCx2() override;

  void SetAngularTolerance(double degrees) override {
    QelRequireFinite(degrees, "degrees", QelInputErrorClass::kOperator);
    _AngularTolerance = degrees;
  }
  void SetDerivativeRatio(double ratio) override {
    QelRequireFinite(ratio, "ratio", QelInputErrorClass::kOperator);
    _DerivativeRatio = ratio;
  }
  void SetMaxDeviation(double degrees, int mode) override {
    QelRequireFinite(degrees, "degrees", QelInputErrorClass::kOperator);
    _Budget = degrees;
    _DeviationMode = mode;
  }
  void SetKeepVectors(int keep) override { _KeepVectors = keep; }
  void SetClosed(int closed) override { _Closed = closed; }
  void SetOrientation(int orientation) override { _Orientation = orientation; }
  void SetCleaningOnly(int cleaningOnly) override { _CleaningOnly = cleaningOnly; }
  void SetConnectionsToKeep(const QelRawCollint& connections) override;
  void SetConnectionsToForce(const QelRawCollint& connections) override;
  void Run() override;
  int GetDiagnostic() override { return _Diagnostic; }
  void GetMaxDeviation(double& degrees, double& parameter) override;
  void GetConnectionQuality(double& maxAngleDegrees, double& minRatio) override;
  void GetResult(QelFrFCompositeCurve*& curve, QelRawCollint& groups,
                 QelRawColldouble& shifts) override;

  /// One curve through the vectors of combs first to last (from 1), within the tolerance a times
  /// the model scale; null when the approximation gave nothing. From its level on, a fit that
  /// misses the tolerance raises 0x2000a.
  QelCurve* ApproximateComb(int first, int last, double a);
  /// The smoothing of an approximated curve within the margin left; the curve itself when the
  /// smoothing fails.
  QelCurve* SmoothComb(QelCurve* curve);

 private:
  /// The deviation given to the cleaner and the margin left to the smoothing, in degrees.
  struct Budget {
    double cleaner = 0.0;
    double margin = 0.0;
  };

  void ChainParameters();
  /// Adds copies of the last comb before the first and of the first after the last.
  void Wrap();
  void Unwrap();
  Budget ShareBudget(double maxAngle) const;
  void Clean(Budget& budget);
  void MakeGroups();
  QelCurve* BuildDegenerateGroupCurve(int first, int last) const;
  void BuildResult();
  double MeasureQuality(double& minRatio);

  const QelTolerance& Tolerance() const;
  double ModelScale() const;

  QelGeoFactory* _Factory = nullptr;
  QelFrFCompositeCurve* _Result = nullptr;
  QelSoftwareConfiguration* _Configuration = nullptr;  ///< one reference held
  QelListPtrQelFrFGeneralComb _Combs;
  QelRawColldouble _Shifts;
  QelRawCollint _Groups;
  QelRawCollint _ConnectionModes;  ///< n + 1 entries, from 1
  double _AngularTolerance = 0.0;
  double _DerivativeRatio = 0.98;
  double _Budget = 0.0;
  double _StoredDeviation = 0.0;  ///< radians
  double _StoredParameter = 0.0;
  double _LengthTolerance = 0.0;
  int _DeviationMode = 0;
  int _Level = 0;
  int _Orientation = 1;
  int _Closed = 0;
  int _KeepVectors = 0;
  int _CleaningOnly = 0;
  int _Diagnostic = kNotRun;
  int _ModesGiven = 0;
  double _Margin = 0.0;  ///< the smoothing's margin in degrees, during a run
  bool _Wrapped = false;
  /// While wrapped: the copy of the last comb at the head of the list and of the first at its end.
  std::unique_ptr<QelFrFGeneralComb> _WrapCopies[2];
};

}  // namespace galvorn
