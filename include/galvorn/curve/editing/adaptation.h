#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"

// Pulling a curve through points at given parameters, by adding a displacement field to its poles.
//
// One point translates the curve, and two displace it linearly. With more, or with end derivatives,
// the field is a spline that vanishes at each end without a point. The result keeps the parameter
// and the weight function of the input. A periodic curve pulled through two points or more without
// end derivatives is pulled as one loop over its period: it comes back clamped at its seam, of
// degree 5 at least, and meets itself there with the point, tangent and curvature of the curve,
// moved by the displacement of a point that sits on the seam (at either end of the period); where
// the seam was C3 or better, the loop of up to 400 spans between its points and its seam keeps
// there its point and the curve's continuity up to the fourth derivative, and its tangent and
// curvature move with the field as elsewhere. The
// curve is copied; the points and their parameters, one each and rising, are borrowed until `Run`.
// The caller ends an operator with `Remove`.

namespace galvorn {

class QelFrFNurbsMultiForm;
class QelMathSetOfPoints;
class QelMathVector;
class QelSoftwareConfiguration;

/// The adaptation that nets and scans use.
class QelFrFCurveAdaptation {
 public:
  virtual ~QelFrFCurveAdaptation() = default;

  /// Raises `QelFrFInputError` 0x20002 without a point or with more points than poles, saying how
  /// many of each, and 0x20005 for more than two points below degree 3.
  virtual void Run() = 0;
  /// The derivatives wanted at the ends; null for none. A second one counts only with a first one.
  /// Any of them raises the curve to degree 5. One that counts and is no number raises
  /// `QelFrFOpeInputError` 0x20008, and the former derivatives stay.
  virtual void SetDerivatives(const QelMathVector* startFirst, const QelMathVector* startSecond,
                              const QelMathVector* endFirst, const QelMathVector* endSecond) = 0;
  /// The result as a new curve of the factory; null before a run.
  virtual QelNurbsCurve* GetResultCurve() = 0;
  /// The result, which is the caller's from now on; null before a run.
  virtual QelFrFNurbsMultiForm* GetResult() = 0;
  /// How far the curve moved; 0 unless that was asked for at creation.
  virtual double GetMaxDeviation() const = 0;
};

/// Creates an adaptation. It runs at once only when it has points and parameters. A null factory or
/// multiform raises `QelFrFInputError` 0x20003.
QelFrFCurveAdaptation* QelFrFCreateCurveAdaptation(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
    const QelMathSetOfPoints* points, const double* parameters, const QelFrFNurbsMultiForm* curve,
    QelSkillValue skill = QelSkillBasic, unsigned char computeDeviation = 0);
/// The same without a configuration.
QelFrFCurveAdaptation* QelFrFCreateCurveAdaptation(QelGeoFactory* factory,
                                                   const QelMathSetOfPoints* points,
                                                   const double* parameters,
                                                   const QelFrFNurbsMultiForm* curve,
                                                   QelSkillValue skill = QelSkillBasic,
                                                   unsigned char computeDeviation = 0);

/// The same operation for applications, without configuration or deviation.
class QelCurveAdaption : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelCurveAdaption, QelVyrVirtual);

  /// Raises `QelFrFOpeInputError` 0x2000d without a point or with more points than poles, saying
  /// how many of each, and 0x20005 for more than two points below degree 3.
  virtual void Run() = 0;
  /// These three are those of `QelFrFCurveAdaptation`.
  virtual void SetDerivatives(const QelMathVector* startFirst, const QelMathVector* startSecond,
                              const QelMathVector* endFirst, const QelMathVector* endSecond) = 0;
  virtual QelNurbsCurve* GetResultCurve() = 0;
  virtual QelFrFNurbsMultiForm* GetResult() = 0;
};

/// Creates an adaption; null without a factory or a curve. It runs at once only when it has points
/// and parameters.
QelCurveAdaption* CreateCurveAdaption(QelGeoFactory* factory, const QelMathSetOfPoints* points,
                                      const double* parameters, const QelFrFNurbsMultiForm* curve,
                                      QelSkillValue skill = QelSkillBasic);
/// The same for a whole NURBS curve.
QelCurveAdaption* CreateCurveAdaption(QelGeoFactory* factory, const QelMathSetOfPoints* points,
                                      const double* parameters, const QelNurbsCurve* curve,
                                      QelSkillValue skill = QelSkillBasic);

}  // namespace galvorn
