#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/geometry/surface_parameter.h"

namespace galvorn {

class QelMathNurbsBipar;
class QelSoftwareConfiguration;

/// What `QelConvertSurToNurbsSur::Convert` found.
enum QelConvertSurStatus : int {
  QelConvertSurSameParameters = 0,   ///< the result has the input's parameterisation
  QelConvertSurOtherParameters = 1,  ///< the result has the same shape on other parameters
  QelConvertSurNotConvertible = 2,   ///< no exact NURBS form; no result
};

/// Converts one surface exactly into a NURBS surface, and maps its parameters onto the result.
///
/// A NURBS surface passes through (its extrapolated borders removed when the limits do not need
/// them); a sweep surface is looked through to its NURBS surface; axial surfaces, surfaces of
/// revolution, planes and tabulated cylinders are rebuilt as NURBS. The result may be the input
/// itself, or a surface reached through it: the converter removes only what it created and the
/// caller did not take.
class QelConvertSurToNurbsSur : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelConvertSurToNurbsSur, QelVyrVirtual);

  /// Converts, or reuses the stored conversion when the last mode was 0 or is this one; mode 0 asks
  /// about the parameterisation, mode 1 runs. Answers a `QelConvertSurStatus`.
  virtual int Convert(int mode) = 0;
  /// Replaces the requested limits; the input's limits by default. Limits that are unset, not
  /// finite or of no width in a direction raise `QelFrFOpeInputError` 0x20008 and change nothing.
  virtual void SetLimits(const QelSurLimits& limits) = 0;
  /// `Convert(1)`; a surface without an exact form raises `QelFrFOpeInputError` 0x20016.
  virtual int Run() = 0;
  /// Whether the result keeps the input's parameters; raises 0x20016 as `Run` does.
  virtual bool IsSameParameterization() = 0;
  /// The result, handed over to the caller. It MAY BE THE INPUT SURFACE.
  virtual QelNurbsSurface* GetNurbsSurface() = 0;
  /// A new bipar of the result, which the caller deletes.
  virtual QelMathNurbsBipar* GetNurbsBipar() = 0;
  /// Asks for a result that is not periodic; the next conversion runs again.
  virtual void SetNonPeriodic() = 0;
  /// The parameter on the result of a parameter on the input.
  virtual QelSurParam GetParamOnNurbs(const QelSurParam& onInput) = 0;
  /// The same into `onResult`; answers 0.
  virtual int GetParamOnNurbs(const QelSurParam& onInput, QelSurParam& onResult) = 0;
  /// Answers 0.
  virtual int IsPolynomialPieceResult() = 0;
  /// Lets a NURBS input keep the part of its extrapolation that the limits need.
  virtual void SetPartialDesextrapolation() = 0;
  /// Asks for a result without weights.
  virtual void SetNonRational() = 0;
  /// Cuts the result to the requested limits. From the behaviour level
  /// `SurfaceConversion_RestrictsOnlyItsOwnParameters` a result on other parameters than the
  /// input's, which is built over those limits, is left whole.
  virtual void SetRestrictToLimits(bool restrict) = 0;
};

/// Deletes the converter and clears the pointer.
void Remove(QelConvertSurToNurbsSur*& converter);

/// Creates the converter of a surface, not run. The caller deletes it.
QelConvertSurToNurbsSur* QelCreateConvertSurToNurbsSur(QelGeoFactory* factory,
                                                       QelSoftwareConfiguration* configuration,
                                                       const QelSurface* surface);

/// Creates the converter without a configuration, and runs it for `QelSkillBasic`. A failed
/// creation raises `QelFrFOpeInputError` 0x20002 ("QelConvertSurToNurbsSur").
QelConvertSurToNurbsSur* CreateConvertSurToNurbsSur(QelGeoFactory* factory,
                                                    const QelSurface& surface,
                                                    QelSkillValue skill = QelSkillBasic);

}  // namespace galvorn
