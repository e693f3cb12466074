#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/topology/top_operator.h"

namespace galvorn {

class QelFrFCompositeCurve;

/// The first-generation cleaner of a chain of curves (CCV): it closes the small gaps and tangent
/// breaks at the connections by adding to the two neighbours a displacement that dies out a third
/// of the way into each. The deformed curves are exact: their equations are the former ones plus
/// the displacement. Lines stay where they are. The input chain is never changed.
class QelCCVCleaner : public QelTopOperator {
  QEL_DECLARE_CLASS(QelCCVCleaner, QelTopOperator);

 public:
  /// The chain is not stored here; the data is copied.
  QelCCVCleaner(QelGeoFactory* factory, const QelTopData* data, QelFrFCompositeCurve* chain);
  ~QelCCVCleaner() override;

  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) override = 0;
  /// The cleaned chain after `Run`, the input before; the caller owns a cleaned copy.
  virtual QelFrFCompositeCurve* GetCleanedCCV() = 0;
  /// One flag per curve of the input: 1 where the cleaned chain holds a curve made by the run.
  virtual int* GetNewCurveFlags() = 0;
};

/// Creates the cleaner of a chain, on the chain's configuration. A missing factory or chain is
/// reported and gives null. With the basic skill the cleaner has run when it is returned.
QelCCVCleaner* CreateCCVCleaner(QelGeoFactory* factory, QelFrFCompositeCurve* chain,
                                QelSkillValue skill = QelSkillBasic);

}  // namespace galvorn
