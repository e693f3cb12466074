#pragma once

#include <array>
#include <memory>
#include <vector>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/numerics/function/curve_function.h"

namespace galvorn {

class QelGeoFactory;

/// Presents curves that are computed together as separate curve functions.
///
/// The values of all the curves are kept for five parameters, so asking each curve in turn at one
/// parameter costs one computation. Curves count from 0.
class QelMultiCurveFunction : public QelVyrVirtual {
 public:
  /// The factory may be null.
  QelMultiCurveFunction(int curveCount, QelGeoFactory* factory);
  QelMultiCurveFunction(const QelMultiCurveFunction&) = delete;
  QelMultiCurveFunction& operator=(const QelMultiCurveFunction&) = delete;
  /// Deletes the curve functions, which must no longer be used.
  ~QelMultiCurveFunction() override;

  /// Makes the curve functions. Answers 0; or 1 without curves, or the failure of `Check`.
  virtual int Run();

  /// Write three doubles for each curve.
  virtual void EvalAllPoints(double t, double* values) = 0;
  virtual void EvalAllFirstDerivs(double t, double* values) = 0;

  /// Answers 0 when the subclass has what it needs.
  virtual int Check() { return 0; }

  /// The start and the end of each curve in turn, (0, 1) at first. Fill it before `Run`.
  QelRawColldouble* GetListOfLimits() { return &_Limits; }

  /// The limits of the first curve.
  void GetMaxLimits(double& start, double& end) const;

  /// The number of curves.
  int GetNumberOfCurves() const { return _CurveCount; }

  /// One function for each curve, once run. They stay owned here.
  QelList<QelMathCurveFunction*>* GetListOfMathCurveFunction() { return &_FunctionList; }

  /// Whether `EvalAllFirstDerivs` may be called; otherwise the functions take differences.
  bool FirstDerivativeIsAvailable() const { return _FirstDerivativeIsAvailable; }

  /// The point and the first derivative of one curve.
  void Eval(double t, int curve, QelMathPoint& point);
  void EvalFirstDeriv(double t, int curve, QelMathVector& derivative);

 protected:
  /// A subclass that implements `EvalAllFirstDerivs` says so.
  void SetFirstDerivativeAvailable(bool available) { _FirstDerivativeIsAvailable = available; }
  /// The factory given; may be null.
  QelGeoFactory* GetFactory() const { return _Factory; }

 private:
  struct Slot {
    double parameter = 0.0;
    int useCount = -1;  ///< -1 while the slot is free, 0 until its values are computed
    std::vector<double> values;
  };
  using Table = std::array<Slot, 5>;
  using Computation = void (QelMultiCurveFunction::*)(double, double*);

  int GetTabPerfoRank(double t, Table& table) const;
  const double* ValuesAt(double t, int curve, Table& table, Computation compute);

  QelGeoFactory* _Factory;
  int _CurveCount;
  bool _FirstDerivativeIsAvailable = false;
  double _ParameterTolerance;
  QelRawColldouble _Limits;
  std::vector<std::unique_ptr<QelMathCurveFunction>> _Functions;
  QelList<QelMathCurveFunction*> _FunctionList;
  Table _Points;
  Table _Derivatives;
};

/// One curve of a multi-curve function, which must outlive it.
class QelSingleCurveFunction : public QelMathCurveFunction {
  QEL_DECLARE_CLASS(QelSingleCurveFunction, QelMathCurveFunction);

  /// Curve `curve`, from 0, of `curves`.
  QelSingleCurveFunction(QelMultiCurveFunction* curves, int curve)
      : _Curves(curves), _Curve(curve) {}

  /// The point of the curve, through the table of the multi-curve function.
  void EvalPoint(double t, QelMathPoint& point) const override;
  /// The derivative of the curve, or a difference when the multi-curve function has none.
  void EvalFirstDeriv(double t, QelMathVector& derivative) const override;

  /// True for the point alone (1) and for the first derivative alone (2).
  bool IsOption(int option) const override { return option == 1 || option == 2; }

 private:
  QelMultiCurveFunction* _Curves;
  int _Curve;
};

}  // namespace galvorn
