#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/numerics/function/vectorial_function.h"

namespace galvorn {

class QelFrFGeneratingShape;
class QelFrFShapeEvaluatorDebug;
class QelFrFShapeHandle;
class QelGeoFactory;

/// A vectorial function of the marching: what the interpolators need of a shape beyond values and
/// derivatives.
class QelFrFMarchingFunction : public QelMathVectorialFunctionX {
 public:
  using QelMathVectorialFunctionX::QelMathVectorialFunctionX;
  ~QelFrFMarchingFunction() override;

  /// The shape's own measure of the section values `f` at t, in units of its length tolerance.
  /// When `*withDeriv` is set, `second` holds a second vector of values for the shape to read
  /// after `f`: from the well-balanced level, the function's exact section at t.
  virtual double EvalShapeRatio(double t, const double* f, const int* withDeriv,
                                const double* second) const = 0;
  /// Value and derivatives with stencils on one side of t: side -1 the limits from the left, +1
  /// from the right, 0 none. `d2f` may be null.
  virtual void EvalOneSided(double t, int side, double* f, double* df, double* d2f) const = 0;
};

/// Presents the section poles of one or more shapes as one function of the marching parameter of
/// the current domain: pole after pole, x, y, z (and the weight when the shapes give weighted
/// poles). t = 0 is the domain start; the shape is evaluated at u = (start + t) / scale.
///
/// Derivatives come from the shapes when every shape computes them, else from differences chosen
/// by the place of t in the domain. From the level that floors the steps by the values, a domain
/// whose values are large against its steps (a sweep far from the origin) has both steps raised
/// to the one that balances the rounding of the values against the stencils' truncation. The
/// last three values and the last derivatives are cached per domain. With the retry walk on, a
/// failing evaluation is approached from the domain start. Evaluation is const: caches, counters
/// and the walk's state are mutable. One thread at a time.
class QelFrFShapeEvaluator : public QelFrFMarchingFunction {
 public:
  /// The shapes are borrowed and must give equal pole counts and weighting (not checked here).
  QelFrFShapeEvaluator(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                       int nbShapes, QelFrFGeneratingShape** shapes);
  /// Traces the evaluation count and resets it.
  ~QelFrFShapeEvaluator() override;

  /// The behaviour level; also turns the shifted border stencils on from the domain-width level.
  void SetLevel(int level);
  /// A failing evaluation is approached from the domain start (second pass of the marching).
  void SetRetryFromDomainStart(bool on) { _RetryFromDomainStart = on; }
  /// One-sided border schemes in `Eval` with derivatives.
  void SetBorderShift(bool on) { _BorderShift = on; }
  /// The domain, from 0 and not checked, and the differentiation steps of its first and second
  /// derivatives.
  void SetCurrentDomain(int domain, double step1, double step2);
  /// Empties the value and derivative caches.
  void ResetCache();

  int GetNbDomains() const { return _NbDomains; }
  int GetPoleStride() const { return _PoleStride; }
  double GetParamScale() const { return _ParamScale; }
  double GetDomainStart(int domain) const { return _DomainStart[domain]; }
  double GetDomainEnd(int domain) const { return _DomainEnd[domain]; }
  QelGeoFactory* GetFactory() const { return _Factory; }
  /// The shape evaluations made since the last evaluator was destroyed, by every evaluator.
  static int GetNbShapeEvaluations();

  void Eval(double t, double* f) const override;
  /// `f` and `df` are required (a null report otherwise); `d2f` may be null.
  void Eval(double t, double* f, double* df, double* d2f) const override;
  void EvalFirstDeriv(double t, double* df) const override;
  void EvalSecondDeriv(double t, double* d2f) const override;
  /// Orders 1 and 2 go through the evaluator's own derivatives.
  void EvalDeriv(double t, int order, double* out) const override;
  double EvalShapeRatio(double t, const double* f, const int* withDeriv,
                        const double* second) const override;
  void EvalOneSided(double t, int side, double* f, double* df, double* d2f) const override;

 private:
  friend class QelFrFShapeEvaluatorDebug;
  struct Scratch;

  void Init();
  QelFrFShapeHandle* CurrentHandle() const;
  QelFrFGeneratingShape* CurrentShape() const;
  double DomainLength() const;
  double ShapeParameter(double t) const { return (_DomainStart[_CurrentDomain] + t) / _ParamScale; }
  bool LookUpValue(double t, double* f) const;
  void EvaluateShape(double u, double* f) const;
  void WalkTo(double u0, bool retry, double* f) const;
  void EvalFirstDerivAtBorder(double t, double* df) const;
  void EvalSecondDerivAtBorder(double t, double* d2f) const;
  void EvalTwoPoint(double t, double hs, bool secondOrder, double* f, double* df,
                    double* d2f) const;
  void EvalThreePoint(double t, double hs, double* f, double* df, double* d2f) const;
  bool UsesThreePointScheme(double t, double hs) const;
  double WeightedMax(const double* v) const;
  double StepFloor() const;
  /// The steps of the current domain, raised where its values ask for it.
  double FirstStep() const { return _Step1 * _StepFactor; }
  double SecondStep() const { return _Step2 * _StepFactor; }
  double FactorOfFloor(double floor) const;
  double LargestCachedCoordinate() const;
  double LargestCoordinate(const double* f) const;
  double BalancedStep() const;
  bool MeasureValueStepFloor() const;

  QelGeoFactory* _Factory;
  int _Level = 0;
  std::unique_ptr<QelFrFShapeEvaluatorDebug> _Debug;
  std::vector<std::unique_ptr<QelFrFShapeHandle>> _Handles;
  int _NbDomains = 0;
  std::vector<int> _DomainTable;  // shape of each global domain, then its local index
  int _CurrentDomain = -1;
  std::vector<double> _DomainStart;
  std::vector<double> _DomainEnd;
  double _ParamScale = 1.0;
  int _PoleStride = 3;
  double _Step1 = 0.0;
  double _Step2 = 0.0;
  /// What the values of a domain ask of its steps, measured once by the first stencil there.
  struct ValueStepFloor {
    bool measured = false;
    double floor = 0.0;  // the least first-derivative step; 0 where the given one serves
  };
  mutable std::vector<ValueStepFloor> _ValueStepFloors;  // one a domain
  mutable double _StepFactor = 1.0;  // both steps of the current domain, times it
  int _MaxTries = 10;
  bool _BorderShift = false;
  bool _RetryFromDomainStart = false;
  bool _ShapeFirstDeriv = false;
  bool _ShapeSecondDeriv = false;
  bool _ShiftFirstDerivBorder = false;
  bool _ShiftSecondDerivBorder = false;
  std::unique_ptr<Scratch> _Scratch;
  mutable std::vector<double> _ValueCache;  // 3 x dimension
  mutable double _ValueCacheParam[3];
  mutable int _ValueCacheDomain[3];
  mutable int _ValueCacheNext = 0;
  mutable std::vector<double> _FirstDerivCache;
  mutable double _FirstDerivCacheParam = 0.0;
  mutable int _FirstDerivCacheDomain = -123;
  mutable std::vector<double> _SecondDerivCache;
  mutable double _SecondDerivCacheParam = 0.0;
  mutable int _SecondDerivCacheDomain = -123;
  mutable double _LastShapeParameter = -0.999;
};

}  // namespace galvorn
