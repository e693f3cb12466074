#pragma once

#include "galvorn/platform/numerics/function/vectorial_function.h"
#include "galvorn/platform/spline/parameterization_option.h"

namespace galvorn {

class QelFrFComb;
class QelFrFMultiComb;
class QelFrFNurbsMultiForm;
class QelGeoFactory;
class QelKnotVector;

/// Combs turned into NURBS multiforms: for each chain of combs, the row of the comb points P and
/// the row of the comb ends P + r G1, on one knot vector, as fills and sweeps need them across a
/// boundary.
///
/// As a vectorial function it has six components per chain (P, then P + r G1). Over several
/// chains w runs over [0, A], A being the mean of their parametric spaces, and chain i is read at
/// its global parameter (S_i / A) w. While one comb is fitted on its own, the function reads that
/// comb alone at w = s_p u, u being the comb's parameter and s_p a stretch of a second attempt.
///
/// A comb is fitted either by sampling the function and fitting the samples (kind 0) or by the
/// multi-curve approximation (kind 1). A point comb, a comb too short to be fitted, and a 3D comb
/// that cannot be fitted get one arc through its two ends instead. The chains are borrowed, and
/// must stay alive and unchanged; every multiform returned is the caller's.
class QelMultiFormComb : public QelMathVectorialFunctionX {
  QEL_DECLARE_CLASS(QelMultiFormComb, QelMathVectorialFunctionX);

 public:
  /// One chain, dimension 6, on the factory's tolerance.
  QelMultiFormComb(QelGeoFactory* factory, const QelFrFMultiComb* multiComb);
  /// `count` chains, dimension 6 count; the array is borrowed.
  QelMultiFormComb(QelSoftwareConfiguration* configuration, QelGeoFactory* factory, int count,
                   const QelFrFMultiComb** multiCombs, const QelTolerance& tolerance);
  /// The copy takes its own array and its own reference on the configuration.
  QelMultiFormComb(const QelMultiFormComb& other);
  QelMultiFormComb& operator=(const QelMultiFormComb&) = delete;
  ~QelMultiFormComb() override;

  /// @name Settings
  /// @{
  /// The largest distance of a fit; the factory's resolution by default. A NaN or an infinity
  /// is refused with 0x20008.
  void SetG0MaxDeviation(double tolerance);
  /// The largest angle of the comb ends, in radians, for the multi-curve approximation. A NaN or
  /// an infinity is refused with 0x20008.
  void SetG1MaxDeviation(double tolerance);
  /// 0 samples and fits, 1 uses the multi-curve approximation.
  void SetKindOfApprox(int kind) { _KindOfApprox = kind; }
  /// 0 imposes the sample parameters on the fit.
  void ImposeSameParametrization(QelParameterizationOption option) {
    _SameParametrization = option;
  }
  /// The factor of the G1 vector; a value below the length threshold is ignored.
  void SetRatio(double ratio);
  /// Handed to the multi-curve approximation when positive.
  void SetSurfaceParameters(int first, int second);
  /// Holds the configuration; from a level on the function's sampling uses it too.
  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration);
  /// The largest deviation of the last fits from the function: of both rows where the combs were
  /// sampled (kind 0), of the point rows where they were approximated (kind 1), the end rows with
  /// the comb's own ratio. A sampled fit meets the tolerance at its samples alone; this figure is
  /// measured between them too, its peaks climbed, and can exceed the tolerance: compare it. It is
  /// the fit's, before a knot vector handed to the fitting calls is imposed: least squares move
  /// the rows where those knots cannot hold them.
  double GetG0MaxDeviation() const { return _G0MaxDeviation; }
  /// Never computed: 0.
  double GetG1MaxDeviation() const { return _G1MaxDeviation; }
  /// @}

  /// @name Fitting
  /// Null on failure; a knot vector, when given, becomes that of the result.
  /// @{
  /// The multiform of all chains: two rows per chain.
  QelFrFNurbsMultiForm* GetMultiForm(const QelKnotVector* knots);
  /// The two rows of comb `comb` (from 1) of the first chain, over its limits.
  QelFrFNurbsMultiForm* GetMultiFormForOneComb(int comb, const QelKnotVector* knots);
  /// @}

  /// Values alone and first derivatives are computed: options 0 to 3.
  bool IsOption(int option) const override;
  /// P and P + r G1 of each chain in turn (of the current comb alone while one is fitted).
  void Eval(double w, double* values) const override;
  /// The derivatives of `Eval` in w.
  void EvalFirstDeriv(double w, double* derivatives) const override;
  using QelMathVectorialFunctionX::Eval;

 protected:
  /// The defaults of both constructors: tolerances from the factory, which must be given, and the
  /// mean parametric space of the chains.
  void Init(QelGeoFactory* factory);
  /// Fits the current comb; 0 on success, 1 on failure.
  int FitOneComb(QelFrFNurbsMultiForm*& result);
  /// One arc through the two ends of the current comb, with their first derivatives.
  void ComputeDegeneratedMultiForm(QelFrFNurbsMultiForm*& result);

 private:
  void FitAgain(QelFrFNurbsMultiForm*& result);
  void TakeOutCombRatio(double ratio, QelFrFNurbsMultiForm& form) const;
  int FitOneCombByApproximation(QelFrFNurbsMultiForm*& result, double w0, double w1);
  int FitOneCombBySampling(QelFrFNurbsMultiForm*& result, double w0, double w1);
  QelFrFNurbsMultiForm* GetMultiFormByApproximation();
  QelFrFNurbsMultiForm* GetMultiFormBySampling(const QelKnotVector* knots);
  QelFrFNurbsMultiForm* JoinCombs(int combCount, const QelKnotVector* knots);
  /// The tolerance of the end row: the G1 angle seen at the shortest G1 vector.
  double EndRowTolerance(const QelFrFComb& comb) const;
  const QelFrFMultiComb& Chain(int i) const;
  /// The comb of chain i (from 0) at w, its parameter there, and the speed S_i / A.
  const QelFrFComb& CombAt(int i, double w, double& speed, double& local) const;

  QelGeoFactory* _Factory = nullptr;
  int _MultiCombCount = 1;
  double _G0Tolerance = 0.0;
  double _G1Tolerance = 0.0;
  double _Ratio = 1.0;
  QelParameterizationOption _SameParametrization = QelKeepParameterization;
  int _KindOfApprox = 0;
  int _SurfaceParameters[2] = {-1, -1};
  const QelFrFMultiComb** _MultiCombs = nullptr;
  double _G0MaxDeviation = 0.0;
  double _G1MaxDeviation = 0.0;
  const QelFrFComb* _CurrentComb = nullptr;
  double _ParameterStretch = 1.0;
  double _CurrentLimits[2] = {0.0, 0.0};
  double _MeanParametricSpace = 0.0;
  int _OwnsMultiCombs = 0;
  QelFrFConfiguration _Configuration;
};

}  // namespace galvorn
