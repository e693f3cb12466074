#pragma once

#include "galvorn/core/nurbs_curve_specs.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/replay/operator.h"

namespace galvorn {

class QelFrFNurbsMultiForm;

/// Gives the exact NURBS form of a curve that has one. It never approximates.
///
/// Those curves are lines, circles, ellipses, NURBS and splines, their counterparts in the
/// parameters of a surface, and p-parabolas, p-hyperbolas and polynomial p-curves. A p-curve has a
/// form in space only on a plane, or as an iso line. Conics keep the range of their parameter but
/// not the parameter itself: use `GetEquivalentParam`.
///
/// `Run` answers 0, or -1 for a curve that is not convertible. A conversion that fails raises
/// `QelGeoOpIntError` "GeoOpIntNurbsConversion_ERR_3503". Results that no getter has handed out go
/// with the operator. The input is never changed.
class QelExtractNurbsCurve : public QelVyrOperator {
  QEL_DECLARE_CLASS(QelExtractNurbsCurve, QelVyrOperator);

  /// What the result may be. The operator owns it; change it in place.
  virtual QelNurbsCrvSpecs* GetNurbsCrvSpecs() = 0;

  /// The range to convert; at first, the maximal limits of the curve. It also becomes the trim when
  /// it does not hold it. Limits that are unset or not finite raise `QelFrFOpeInputError` 0x20008
  /// and change nothing, here and in `SetLimits`.
  virtual void SetMaxLimits(const QelCrvLimits& limits) = 0;

  /// The trim, which marks the multiform; at first, the current limits of the curve.
  virtual void SetLimits(const QelCrvLimits& limits) = 0;

  /// Whether the curve has an exact form within the specifications, and what that form would be.
  /// Outputs may be null. The answer is kept until a specification or a limit changes.
  virtual unsigned char IsConvertible(int* degree = nullptr, int* arcCount = nullptr,
                                      unsigned char* isRational = nullptr,
                                      unsigned char* parametrizationDiffers = nullptr) = 0;

  /// The result for support dimension 3, else null. It stays in the factory. It MAY BE THE INPUT
  /// CURVE, so compare before removing or editing it.
  virtual QelNurbsCurve* GetNurbsCurve() = 0;

  /// The same for support dimension 2.
  virtual QelPNurbs* GetPNurbs() = 0;

  /// Writes the parameter of the result at the point of an input parameter. Answers 0, or -1 when
  /// there is no result.
  virtual int GetEquivalentParam(const QelCrvParam& input, QelCrvParam& result) = 0;

  /// The result as a multiform, which the caller deletes; null without one. Each call gives the
  /// same object.
  virtual QelFrFNurbsMultiForm* GetMultiForm() = 0;

 protected:
  explicit QelExtractNurbsCurve(QelGeoFactory* factory) : QelVyrOperator(factory) {}
};

/// Creates the extraction of a curve, which is borrowed. Skill 0 runs it. The caller deletes it.
QelExtractNurbsCurve* QelCreateExtractNurbsCurveCx2(QelGeoFactory* factory,
                                                    QelSoftwareConfiguration* configuration,
                                                    const QelCurve* curve, int skill);

}  // namespace galvorn
