#pragma once

#include <span>

#include "galvorn/platform/analysis/analysis_operator.h"

// Least distances. They are global and always have an answer, ends and borders included. A start
// parameter only gives a first bound and settles ties; without one, a tie goes to the lowest
// parameter. The getters raise before a run.

namespace galvorn {

class QelMathNurbsMultiForm;

/// The point of a curve that is nearest to a given point. A rerun does not allocate.
class QelDistanceMinPtCrv : public QelAnalysisOperator {
 public:
  /// Clears the start parameter and the upper bound.
  virtual void SetPoint(const QelPointArgument& point) = 0;
  /// The same with a start parameter. A default-constructed one is ignored.
  virtual void SetPoint(const QelPointArgument& point, const QelCrvParam& start) = 0;
  virtual void SetLimits(const QelCrvLimits& limits) = 0;
  /// Lets the search skip what lies farther. The answer is still a true point of the curve.
  virtual void SetUpperBound(double distance) = 0;

  virtual double GetDistance() const = 0;
  virtual QelCrvParam GetCrvParam() const = 0;
  /// A new point of the factory.
  virtual QelPointOnCurve* GetPointOnCurve() const = 0;
};

/// The point of the first form of a multiform that is nearest to a given point. Parameters are
/// knot values, and the limits default to those that the multiform marks.
class QelDistanceMinPtMultiForm : public QelAnalysisOperator {
 public:
  /// Clears the start parameter and the upper bound.
  virtual void SetPoint(const QelPointArgument& point) = 0;
  virtual void SetPoint(const QelPointArgument& point, double start) = 0;
  virtual void SetLimits(double low, double high) = 0;
  /// Lets the search skip what lies farther. The answer is still a true point of the form.
  virtual void SetUpperBound(double distance) = 0;

  virtual double GetDistance() const = 0;
  virtual double GetParam() const = 0;
};

/// The point of a surface that is nearest to a given point. On a closed surface, the parameter
/// nearest to the start is given.
class QelDistanceMinPtSur : public QelAnalysisOperator {
 public:
  /// Clears the start parameter.
  virtual void SetPoint(const QelPointArgument& point) = 0;
  virtual void SetPoint(const QelPointArgument& point, const QelSurParam& start) = 0;
  virtual void SetLimits(const QelSurLimits& limits) = 0;

  /// True after a run.
  virtual bool HasSolution() const = 0;
  /// 0 after a run, 1 before.
  virtual int GetStatus() const = 0;
  /// The walk gives the one solution.
  virtual void BeginPoints() = 0;
  virtual bool NextPoint() = 0;

  virtual double GetDistance() const = 0;
  virtual QelSurParam GetSurParam() const = 0;
  /// A new point of the factory.
  virtual QelPointOnSurface* GetPointOnSurface() const = 0;
};

/// The closest pair of points of two curves.
class QelDistanceMinCrvCrv : public QelAnalysisOperator {
 public:
  virtual void SetLimits(const QelCrvLimits& first, const QelCrvLimits& second) = 0;

  virtual double GetDistance() const = 0;
  /// The parameter on curve 1 or 2.
  virtual QelCrvParam GetCrvParam(int curve) const = 0;
  /// A new point of the factory, on curve 1 or 2.
  virtual QelPointOnCurve* GetPointOnCurve(int curve) const = 0;
};

/// Creates the distance from a point to a curve.
QelDistanceMinPtCrv* QelCreateDistanceMin(const QelGeoFactory* factory,
                                          const QelSoftwareConfiguration* configuration,
                                          const QelPointArgument& point, const QelCurve* curve,
                                          QelSkillValue skill = QelSkillBasic);

/// Creates the distance from a point to a multiform.
QelDistanceMinPtMultiForm* QelCreateDistanceMin(const QelGeoFactory* factory,
                                                const QelSoftwareConfiguration* configuration,
                                                const QelPointArgument& point,
                                                const QelMathNurbsMultiForm* multiForm,
                                                QelSkillValue skill = QelSkillBasic);

/// Creates the distance from a point to a surface.
QelDistanceMinPtSur* QelCreateDistanceMin(const QelGeoFactory* factory,
                                          const QelSoftwareConfiguration* configuration,
                                          const QelPointArgument& point, const QelSurface* surface,
                                          QelSkillValue skill = QelSkillBasic);

/// The same with a flag, which is ignored.
inline QelDistanceMinPtSur* QelCreateDistanceMin(const QelGeoFactory* factory,
                                                 const QelSoftwareConfiguration* configuration,
                                                 const QelPointArgument& point,
                                                 const QelSurface* surface, int /*flag*/,
                                                 QelSkillValue skill) {
  return QelCreateDistanceMin(factory, configuration, point, surface, skill);
}

/// Creates the distance between two curves.
QelDistanceMinCrvCrv* QelCreateDistanceMin(const QelGeoFactory* factory,
                                           const QelSoftwareConfiguration* configuration,
                                           const QelCurve* first, const QelCurve* second,
                                           QelSkillValue skill = QelSkillBasic);

/// The largest distance from the points of `from` within `limits` to the curve `to`: the distance
/// at the sample parameters of `from` (`GetSampleParams`), then a bracketed search for the
/// top of every local peak of the samples (a sample at or above both its neighbours). A peak
/// that no sample sees rise can be missed, but one that a sample sees is found to rounding, where
/// a distance at samples alone lies below it.
double QelLargestDistance(const QelGeoFactory* factory,
                          const QelSoftwareConfiguration* configuration, const QelCurve& from,
                          const QelCrvLimits& limits, const QelCurve& to);
/// The same to the nearest of the curves `to`, each within its current limits: how far the
/// points of `from` lie from their union. No curve raises `QelMathInputError` 0x20008.
double QelLargestDistance(const QelGeoFactory* factory,
                          const QelSoftwareConfiguration* configuration, const QelCurve& from,
                          const QelCrvLimits& limits, std::span<const QelCurve* const> to);

/// The same in the parameter plane: the largest distance from the (u, v) of `from` within
/// `limits` to the (u, v) of `to` within its current limits, whatever their supports. A null
/// factory raises `QelMathInputError` 0x20008.
double QelLargestDistanceInParameters(const QelGeoFactory* factory,
                                      const QelSoftwareConfiguration* configuration,
                                      const QelPCurve& from, const QelCrvLimits& limits,
                                      const QelPCurve& to);

/// From a point to a curve, a multiform or a surface, without a configuration.
template <class Target>
auto QelCreateDistanceMin(const QelGeoFactory* factory, const QelPointArgument& point,
                          const Target* target, QelSkillValue skill = QelSkillBasic) {
  return QelCreateDistanceMin(factory, nullptr, point, target, skill);
}

/// From a point to a surface, without a configuration. The flag is ignored.
inline QelDistanceMinPtSur* QelCreateDistanceMin(const QelGeoFactory* factory,
                                                 const QelPointArgument& point,
                                                 const QelSurface* surface, int /*flag*/,
                                                 QelSkillValue skill) {
  return QelCreateDistanceMin(factory, nullptr, point, surface, skill);
}

/// Between two curves, without a configuration.
inline QelDistanceMinCrvCrv* QelCreateDistanceMin(const QelGeoFactory* factory,
                                                  const QelCurve* first, const QelCurve* second,
                                                  QelSkillValue skill = QelSkillBasic) {
  return QelCreateDistanceMin(factory, nullptr, first, second, skill);
}

/// The former name of the creator for a multiform.
inline QelDistanceMinPtMultiForm* CreateDistanceMin(const QelGeoFactory* factory,
                                                    const QelPointArgument& point,
                                                    const QelMathNurbsMultiForm* multiForm,
                                                    QelSkillValue skill = QelSkillBasic) {
  return QelCreateDistanceMin(factory, nullptr, point, multiForm, skill);
}

}  // namespace galvorn
