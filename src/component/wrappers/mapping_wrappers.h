#pragma once

#include "component/wrappers/blocks.h"
#include "galvorn/component/mapping_interfaces.h"
#include "galvorn/surface/development/revolution_mappings.h"

// The wrappers of the two development mappings. Their setters are the mapping's own, so that a
// value the mapping refuses is refused through the interface too.

namespace galvorn {

class QelIPGMSurTo2DGlobalDevDevMappingImpl final
    : public QelGlobalMappingBlock<QelIPGMSurTo2DGlobalDevDevMapping,
                                   QelSurTo2DGlobalDevDevMapping> {
  using Base =
      QelGlobalMappingBlock<QelIPGMSurTo2DGlobalDevDevMapping, QelSurTo2DGlobalDevDevMapping>;
  QEL_DECLARE_WRAPPER(QelIPGMSurTo2DGlobalDevDevMappingImpl, QelIPGMSurTo2DGlobalDevDevMapping);

  void SetRadiantness(double radiantness) override { QEL_FORWARD(SetRadiantness(radiantness)); }
  /// The factor itself.
  void SetInclination(double inclination) override { QEL_FORWARD(SetInclination(inclination)); }
  void SetInversion(double inversion) override { QEL_FORWARD(SetInversion(inversion)); }
  double GetInversion() const override { QEL_FORWARD(GetInversion()); }
  void SetPerformanceMode(int mode) override { QEL_FORWARD(SetPerformanceMode(mode)); }
  void SetInvertDevDevOption(unsigned char invert) override {
    QEL_FORWARD(SetInvertDevDevOption(invert));
  }
  unsigned char GetInvertDevDevOption() const override { QEL_FORWARD(GetInvertDevDevOption()); }
};

class QelIPGMSurTo2DGlobalDevProjMappingImpl final
    : public QelGlobalMappingBlock<QelIPGMSurTo2DGlobalDevProjMapping,
                                   QelSurTo2DGlobalDevProjMapping> {
  using Base =
      QelGlobalMappingBlock<QelIPGMSurTo2DGlobalDevProjMapping, QelSurTo2DGlobalDevProjMapping>;
  QEL_DECLARE_WRAPPER(QelIPGMSurTo2DGlobalDevProjMappingImpl, QelIPGMSurTo2DGlobalDevProjMapping);

  void SetRadiantness(double radiantness) override { QEL_FORWARD(SetRadiantness(radiantness)); }
  /// The factor is the tangent of the angle, as the mapping's own setter keeps it.
  void SetInclination(double angle) override { QEL_FORWARD(SetInclination(angle)); }
  void SetInversion(double inversion) override { QEL_FORWARD(SetInversion(inversion)); }
  double GetInversion() const override { QEL_FORWARD(GetInversion()); }
};

}  // namespace galvorn
