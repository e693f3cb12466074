#pragma once

#include "component/wrappers/blocks.h"
#include "galvorn/component/mapping_interfaces.h"
#include "galvorn/surface/development/revolution_mappings.h"

// The wrappers of the two development mappings. Their plain setters and getters are stores and
// reads of the mapping's values, which the wrappers do themselves.

namespace galvorn {

class QelIPGMSurTo2DGlobalDevDevMappingImpl final
    : public QelGlobalMappingBlock<QelIPGMSurTo2DGlobalDevDevMapping,
                                   QelSurTo2DGlobalDevDevMapping> {
  using Base =
      QelGlobalMappingBlock<QelIPGMSurTo2DGlobalDevDevMapping, QelSurTo2DGlobalDevDevMapping>;
  QEL_DECLARE_WRAPPER(QelIPGMSurTo2DGlobalDevDevMappingImpl, QelIPGMSurTo2DGlobalDevDevMapping);

  void SetRadiantness(double radiantness) override {
    Forward([&](QelSurTo2DGlobalDevDevMapping& mapping) { mapping._Radiantness = radiantness; });
  }
  /// The factor itself.
  void SetInclination(double inclination) override {
    Forward([&](QelSurTo2DGlobalDevDevMapping& mapping) { mapping._Inclination = inclination; });
  }
  void SetInversion(double inversion) override {
    Forward([&](QelSurTo2DGlobalDevDevMapping& mapping) { mapping._Inversion = inversion; });
  }
  double GetInversion() const override {
    return Forward([](QelSurTo2DGlobalDevDevMapping& mapping) { return mapping._Inversion; });
  }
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

  void SetRadiantness(double radiantness) override {
    Forward([&](QelSurTo2DGlobalDevProjMapping& mapping) { mapping._Radiantness = radiantness; });
  }
  /// The factor is the tangent of the angle, as the mapping's own setter keeps it.
  void SetInclination(double angle) override;
  void SetInversion(double inversion) override {
    Forward([&](QelSurTo2DGlobalDevProjMapping& mapping) { mapping._Inversion = inversion; });
  }
  double GetInversion() const override {
    return Forward([](QelSurTo2DGlobalDevProjMapping& mapping) { return mapping._Inversion; });
  }
};

}  // namespace galvorn
