#pragma once

#include <vector>

#include "galvorn/platform/analysis/analysis_operator.h"

namespace galvorn {

class QelFrFNurbsMultiForm;
class QelMathFunctionX;
class QelMathSetOfPointsND;

/// The codes that say what is imposed at a station of a quintic interpolation.
inline constexpr int QelImposeValue = 0;
inline constexpr int QelImposeFirstDerivative = 1;
inline constexpr int QelImposeBothDerivatives = 3;

/// The C2 quintic spline through stations of any dimension: one knot per station, triple inside.
///
/// The derivatives that are not imposed minimise the integral of the squared third derivative, so
/// two bare points give their segment, and the spline is exactly null between two null stations
/// of code 3. Null codes mean 1 when first derivatives are given, else 0. A derivative whose set
/// is null is free whatever its code.
///
/// With parameters, derivatives are used as given and the result is linear in the data. Without,
/// the parameters are chord lengths from 0: in dimensions 2 and 3 the imposed first derivatives are
/// then normalised; above, they are kept and the chords are divided by sqrt(dimension / 3).
///
/// The data are copied at creation. `Run` raises `QelMathInputError` 0x20008 for fewer than two
/// stations, parameters that do not rise, or equal neighbours without parameters. Before a run,
/// and after one that raised, the getters of new objects give null.
class QelQuinticInterpolation : public QelAnalysisOperator {
 public:
  /// A new multiform, which the caller deletes: one form in dimension 2, else one for each three
  /// coordinates, the last completed with zeros.
  virtual QelFrFNurbsMultiForm* GetMultiForm() const = 0;
  /// The first form as a new curve of the factory; null without a factory.
  virtual QelNurbsCurve* GetCurve() const = 0;
  /// The first three coordinates as new functions, mapped affinely onto [low, high].
  virtual void GetFunctions(double low, double high, QelMathFunctionX*& x, QelMathFunctionX*& y,
                            QelMathFunctionX*& z) const = 0;

  /// The parameters of the stations; none before a run.
  virtual const std::vector<double>& GetParameters() const = 0;
  /// New sets of the derivatives at all the stations, which the caller deletes.
  virtual QelMathSetOfPointsND* GetFirstDerivatives() const = 0;
  virtual QelMathSetOfPointsND* GetSecondDerivatives() const = 0;
  /// Writes all coordinates into each output that is not null. The end arcs continue outside.
  virtual void EvalUpToSecondDerivative(double t, double* point, double* first,
                                        double* second) const = 0;

  /// The spline is always clamped.
  bool IsPeriodic() const { return false; }
};

/// Creates the interpolation. The factory and everything after the points may be null.
QelQuinticInterpolation* QelCreateCrvQuinticInterpolation(
    const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
    const QelMathSetOfPointsND* points, const double* parameters,
    const QelMathSetOfPointsND* firstDerivatives, const QelMathSetOfPointsND* secondDerivatives,
    const int* codes, QelSkillValue skill = QelSkillBasic);

/// The same.
inline QelQuinticInterpolation* QelPrivCreateCrvQuinticInterpolation(
    const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
    const QelMathSetOfPointsND* points, const double* parameters,
    const QelMathSetOfPointsND* firstDerivatives, const QelMathSetOfPointsND* secondDerivatives,
    const int* codes, QelSkillValue skill = QelSkillBasic) {
  return QelCreateCrvQuinticInterpolation(factory, configuration, points, parameters,
                                          firstDerivatives, secondDerivatives, codes, skill);
}

/// The same without a factory or a configuration.
inline QelQuinticInterpolation* CreateCrvQuinticInterpolation(
    const QelMathSetOfPointsND* points, const double* parameters,
    const QelMathSetOfPointsND* firstDerivatives, const QelMathSetOfPointsND* secondDerivatives,
    const int* codes, QelSkillValue skill = QelSkillBasic) {
  return QelCreateCrvQuinticInterpolation(nullptr, nullptr, points, parameters, firstDerivatives,
                                          secondDerivatives, codes, skill);
}

/// The former creator, with two differences. `Run` writes the derivatives at all the stations back
/// into the two sets, which must live until then. Given no parameters and no derivative set, it
/// scales the chord lengths to [0, model scale].
QelQuinticInterpolation* OldDeprecatedCreateCrvQuinticInterpolation(
    const QelGeoFactory* factory, const QelMathSetOfPointsND* points, const double* parameters,
    QelMathSetOfPointsND* firstDerivatives, QelMathSetOfPointsND* secondDerivatives,
    const int* codes, QelSkillValue skill = QelSkillBasic,
    const QelSoftwareConfiguration* configuration = nullptr);

/// The same without a configuration.
inline QelQuinticInterpolation* OldDeprecatedQelCreateCrvQuinticInterpolation(
    const QelGeoFactory* factory, const QelMathSetOfPointsND* points, const double* parameters,
    QelMathSetOfPointsND* firstDerivatives, QelMathSetOfPointsND* secondDerivatives,
    const int* codes, QelSkillValue skill = QelSkillBasic) {
  return OldDeprecatedCreateCrvQuinticInterpolation(factory, points, parameters, firstDerivatives,
                                                    secondDerivatives, codes, skill);
}

}  // namespace galvorn
