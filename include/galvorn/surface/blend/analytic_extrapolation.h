#pragma once

#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/math/checks.h"

namespace galvorn {

class QelFrFNurbsBipar;
class QelGeoFactory;
class QelNurbsSurface;
class QelSoftwareConfiguration;

/// Extends a NURBS surface beyond one iso-parametric border by one polynomial arc across, with
/// the continuity asked (0 position, 1 tangency, 2 curvature).
///
/// Iso direction 0 is a border of constant u, 1 of constant v; the range is that of the other
/// parameter. The result surface is made in the factory and stays there.
class QelAnalyticExtrapolNurbsSurface : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelAnalyticExtrapolNurbsSurface, QelVyrVirtual);

 public:
  /// The configuration is referenced; the surface is borrowed. An iso parameter, range end or
  /// extrapolation parameter that is not finite raises `QelFrFOpeInputError` 0x20008.
  QelAnalyticExtrapolNurbsSurface(const QelGeoFactory* factory,
                                  QelSoftwareConfiguration* configuration,
                                  const QelNurbsSurface* surface, int isoDirection,
                                  double isoParameter, double rangeStart, double rangeEnd,
                                  double extrapolationParameter, int continuityOrder,
                                  int transitionOrientation);
  /// Copies every setting; the copy takes its own reference on the configuration.
  QelAnalyticExtrapolNurbsSurface(const QelAnalyticExtrapolNurbsSurface& other);
  QelAnalyticExtrapolNurbsSurface& operator=(const QelAnalyticExtrapolNurbsSurface& other);
  ~QelAnalyticExtrapolNurbsSurface() override;

  /// Makes the extended surface; an extrapolation that gives nothing raises the null fault.
  void Run();
  /// The factory's surface of the last run, or null.
  QelNurbsSurface* GetExtrapolatedNurbsSurface() const { return _Result; }
  /// Non-zero inverts the result's u, v.
  void SetInvertUV(int invertU, int invertV);
  /// Non-zero (the default) with iso direction 0 exchanges u and v of the result.
  void SetParametrizationMode(int mode) { _ParametrizationMode = mode; }
  void SetContinuityOrder(int order) { _ContinuityOrder = order; }
  /// The length across as a part of the span the derivatives come from.
  void SetExtrapolationParameter(double parameter) {
    QelRequireFinite(parameter, "ExtrapolationParameter", QelInputErrorClass::kOperator);
    _ExtrapolationParameter = parameter;
  }
  /// +1 extends towards higher parameters, -1 towards lower ones.
  void SetTransitionOrientation(int orientation) { _TransitionOrientation = orientation; }

 private:
  const QelGeoFactory* _Factory;
  QelSoftwareConfiguration* _Configuration;
  const QelNurbsSurface* _Surface;
  int _IsoDirection;
  double _IsoParameter;
  double _RangeStart;
  double _RangeEnd;
  double _ExtrapolationParameter;
  int _ContinuityOrder;
  int _TransitionOrientation;
  QelNurbsSurface* _Result = nullptr;
  int _ParametrizationMode = 1;
  int _InvertU = 0;
  int _InvertV = 0;
};

}  // namespace galvorn
