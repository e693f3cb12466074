/*
 * Declares an operator that fits several curves and functions together, with its settings and
 * results held in per-element arrays. Callers name an element by a number from 1 and the private
 * steps by an index from 0, so the two must not be mixed. The inline members only move values in
 * and out of fields.
 */
#pragma once

#include <memory>
#include <vector>

#include "galvorn/curve/approximation/multi_curve_fitting.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

// A forward declaration is enough while the class appears only inside a unique_ptr type in a
// reference parameter; code that creates or destroys those pointers needs the full definition.
class QelExtractNurbsCurve;

/// The fitting of several curves and functions on one knot vector. Element i, from 1, is curve i
/// for i <= nc, else function i - nc. Arrays count from 0.
class QelMultiCurveFittingCx6 : public QelMultiCurveFitting {
 public:
  QelMultiCurveFittingCx6(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                          double tolerance, const QelListPtrQelCurve& curves,
                          const QelListPtrQelCrvLimits& limits,
                          const QelListPtrQelMathCurveFunction& functions,
                          const QelRawColldouble& functionLimits,
                          const QelRawCollQelLONG32& orientations);
  ~QelMultiCurveFittingCx6() override;

  /// The error that the construction met, or null.
  std::unique_ptr<QelError>& GetConstructionError() { return _ConstructionError; }

  QelFrFNurbsMultiForm* GetResult(int element) override;
  void SetReferenceCurve(int element) override;
  double GetMaxDeviation() override { return _MaxDeviation; }
  double GetDeviation(int element) override;
  void SetTolerance(double tolerance, int element) override;
  void SetMinSpanLength(double length, int element) override;
  int IsExactResult() override { return _Exact; }
  // This and the other inline setters store the value unchecked and touch no result, so a change
  // made after a run leaves the present results as they were.
  void SetMaxDegree(int degree) override { _MaxDegree = degree; }
  void SetMaxNbArcs(int count) override { _MaxArcs = count; }
  void SetRationalAllowed(int allowed) override { _RationalAllowed = allowed; }
  double GetParamOnReference(double w, int element) override;
  double GetParamOnReference(const QelCrvParam& param, int element) override;
  void SetFirstValueList(const QelRawColldouble& values, int element) override;
  void SetSecondValueList(const QelRawColldouble& values, int element) override;
  void SetApproxOption(int option) override { _ApproxOption = option; }
  void SetApproxSecondOption(int option) override { _ApproxSecondOption = option; }

  int RunOperator() override;
  const QelString* GetOperatorId() const override;
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override {
    return _Configuration.GetSoftwareConfiguration();
  }

 private:
  struct Range {
    double start;
    double end;
  };

  // With three curves and two functions, element 4 is the first function and has index 3.
  int ElementIndex(int element) const;  ///< from 0; raises for a bad element
  Range RangeOf(int index) const;
  QelCrvLimits LimitsOfCurve(int index) const;
  int RunExact();
  int ExtractCurves(std::vector<std::unique_ptr<QelExtractNurbsCurve>>& extractions);
  bool AreResultsValid() const;
  int RunApproximation();
  void ClearResults();
  /// Deletes the present result unless the caller has it.
  void ReplaceResult(int index, QelFrFNurbsMultiForm* result);

  QelFrFConfiguration _Configuration;
  int _CurveCount;
  QelListPtrQelCurve _Curves;
  QelListPtrQelCrvLimits _CurveLimits;
  int _FunctionCount;
  QelListPtrQelMathCurveFunction _Functions;
  QelRawColldouble _FunctionLimits;
  int _Total;
  QelRawCollQelLONG32 _Orientations;
  std::vector<double> _Tolerances;
  std::vector<double> _MinSpanLengths;
  std::vector<QelRawColldouble> _FirstValues;
  std::vector<QelRawColldouble> _SecondValues;
  int _MaxDegree = 0;
  int _MaxArcs = 0;
  int _RationalAllowed = 1;
  int _ApproxOption = 2;
  int _ApproxSecondOption = -1;
  // The default is the first element: curve 1 if there are curves, else function 1.
  int _Reference = 0;  ///< from 0
  Range _ReferenceRange{0.0, 1.0};
  // These raw pointers do not tell who owns them: the flag at the same index in _HandedOut does,
  // and a result that the caller has must not be deleted here.
  std::vector<QelFrFNurbsMultiForm*> _Results;
  std::vector<char> _HandedOut;  ///< results that `GetResult` gave the caller
  std::vector<double> _Deviations;
  double _MaxDeviation = 0.0;
  int _Exact = 0;
  int _Improvement = 0;
  // Lent out by non-const reference, so a caller can move the error out and leave null behind.
  std::unique_ptr<QelError> _ConstructionError;
};

}  // namespace galvorn
