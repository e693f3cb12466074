#pragma once

#include <memory>

#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/surface/editing/surface_conversion.h"

namespace galvorn {

class QelTolerance;

/// The exact converter. See `QelConvertSurToNurbsSur`.
class QelConvertSurToNurbsSurCx2 final : public QelConvertSurToNurbsSur {
 public:
  QelConvertSurToNurbsSurCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                             const QelSurface* surface);
  ~QelConvertSurToNurbsSurCx2() override;

  int Convert(int mode) override;
  void SetLimits(const QelSurLimits& limits) override {
    QelRequireFiniteLimits(limits, "limits", QelInputErrorClass::kOperator);
    _Limits = limits;
  }
  int Run() override;
  bool IsSameParameterization() override;
  QelNurbsSurface* GetNurbsSurface() override;
  QelMathNurbsBipar* GetNurbsBipar() override;
  void SetNonPeriodic() override;
  QelSurParam GetParamOnNurbs(const QelSurParam& onInput) override;
  int GetParamOnNurbs(const QelSurParam& onInput, QelSurParam& onResult) override;
  int IsPolynomialPieceResult() override { return 0; }
  void SetPartialDesextrapolation() override { _PartialDesextrapolation = true; }
  void SetNonRational() override { _NonRational = true; }
  void SetRestrictToLimits(bool restrict) override { _RestrictToLimits = restrict; }

 private:
  void ConvertByKind();
  void ConvertByUtility(int revolutionKind);
  void ConvertPlane();
  bool MakeNonRational();
  void RestrictToLimits();
  void Desextrapolate();
  // Replaces the result, removing the former one when it is ours and was not handed over.
  void ReplaceResult(QelNurbsSurface* surface, bool ours);
  void DropResult();
  // The configuration for the services, from the level that hands it over.
  QelSoftwareConfiguration* ServiceConfiguration() const;
  const QelTolerance& Tolerance() const;

  QelGeoFactory* _Factory;
  QelFrFConfiguration _Configuration;
  const QelSurface* _Working;  // the input, then what remains after looking through it
  const QelSurface* _Input;    // borrowed
  int _NonPeriodic = 0;
  bool _IsExact = false;
  int _ResultTaken = 0;
  QelSurLimits _Limits;
  bool _RestrictToLimits = false;
  int _Status = QelConvertSurNotConvertible;
  bool _Converted = false;
  int _LastMode = 0;
  QelNurbsSurface* _Result = nullptr;
  bool _ResultIsOurs = false;  // false for the input or a surface reached through it
  bool _PartialDesextrapolation = false;
  bool _NonRational = false;
};

}  // namespace galvorn
