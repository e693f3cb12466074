#pragma once

#include <vector>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelMathAttrList;
class QelMathSetOfPointsND;

/// What `QelMathVectorialFunctionX::GetDiagnostic` answers after sampling met a cusp.
inline constexpr int QelMathCuspDiagnostic = 0x20;

/// A function of one variable with any number of components. Only `Eval(t, f)` must be written; the
/// derivatives default to differences that stay inside the domain, and inside the interval being
/// sampled.
class QelMathVectorialFunctionX : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelMathVectorialFunctionX, QelVyrVirtual);

 public:
  /// The number of samples beyond which `Sample` thins them, unless told otherwise.
  static constexpr int kDefaultMostPoints = 2000;

  /// The dimension may be 0 until `SetDim`; a negative one raises `QelMathInputError`.
  explicit QelMathVectorialFunctionX(int dimension);
  /// The configuration may be null; the tolerance is borrowed and sets the default sag.
  QelMathVectorialFunctionX(QelSoftwareConfiguration* configuration, int dimension,
                            const QelTolerance& tolerance);

  /// Sets the number of components; a negative one raises `QelMathInputError`.
  void SetDim(int dimension);
  /// The number of components.
  int GetNumberOfFunctions() const { return _Dimension; }
  /// The domain is infinite at first.
  void SetDomain(const QelMathInterval& domain) { _Domain = domain; }
  /// The domain that the default differences keep inside.
  const QelMathInterval& GetDomain() const { return _Domain; }
  /// The tolerance borrowed at construction, or the default one.
  const QelTolerance& GetTolerance() const { return *_Tolerance; }
  /// Keeps the configuration, which may be null; it changes no result here.
  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration);
  /// The configuration kept, or null.
  QelSoftwareConfiguration* GetSoftwareConfiguration() const;
  /// Marks the function as checked against the model scale; no result depends on the mark.
  void SetOKScaleReviewed() const {}
  /// Whether the class computes all the orders of the mask itself; by default only the value.
  virtual bool IsOption(int mask) const;
  /// `QelMathCuspDiagnostic` when the last `Sample` met a cusp, else 0.
  virtual int GetDiagnostic() const { return _Diagnostic; }

  /// The components at t, `GetNumberOfFunctions()` doubles.
  virtual void Eval(double t, double* f) const = 0;
  /// By default a central difference of `Eval`, one-sided near the ends of the domain and of the
  /// interval being sampled.
  virtual void EvalFirstDeriv(double t, double* df) const;
  /// By default a difference of `EvalFirstDeriv`, under the same rule.
  virtual void EvalSecondDeriv(double t, double* d2f) const;
  /// By default through the single evaluators; null outputs are skipped.
  virtual void Eval(double t, double* f, double* df) const;
  /// By default through the single evaluators; null outputs are skipped.
  virtual void Eval(double t, double* f, double* df, double* d2f) const;
  /// The derivative of an order from 0 to 3; the third is a difference of the second.
  virtual void EvalDeriv(double t, int order, double* out) const;

  /// Replaces the content of both sets by samples at rising parameters, both ends included. A set
  /// with two tangents receives the end derivatives, a set with vectors all of them.
  ///
  /// A step is kept when the curve stays within the sag of its chord and within a hundredth of the
  /// sag of its cubic Hermite arc; distances are the largest over groups of three coordinates.
  /// A `QelMathAttrRepartition` gives the sag and the step bounds; without one they are ten
  /// resolutions, 0.001 and 0.1 of the range. Parameters under `AttrStopParam` are always samples.
  /// Beyond `mostPoints` the samples are thinned evenly. An interval not longer than the parameter
  /// epsilon gives one sample. A value that is not finite answers 1.
  virtual QelMathDiagnostic Sample(const QelMathInterval& interval, QelMathSetOfPointsND& points,
                                   QelMathSetOfPointsND& parameters,
                                   const QelMathAttrList* attributes = nullptr,
                                   int mostPoints = kDefaultMostPoints) const;

  /// Looks in the interval for a jump of more than a thousandth in the derivative of that order,
  /// 1 or 2. The parameter is written only when one is found.
  bool FindC1Discontinuity(const QelMathInterval& interval, int order, double& parameter) const;

 private:
  double GetStepScale() const;
  void Difference(double t, int fromOrder, int toOrder, double step, double* out) const;

  int _Dimension = 0;
  QelMathInterval _Domain{-QelMathInfinite, QelMathInfinite};
  const QelTolerance* _Tolerance;
  QelFrFConfiguration _Configuration;
  mutable QelMathInterval _Sampled{-QelMathInfinite, QelMathInfinite};
  mutable int _Diagnostic = 0;
  mutable std::vector<double> _Probes;  // one row for each order that is differenced
};

}  // namespace galvorn
