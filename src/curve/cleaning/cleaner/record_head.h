#pragma once

#include <memory>

#include "galvorn/platform/geometry/geometry.h"
#include "galvorn/platform/replay/scale_manager.h"
#include "galvorn/platform/topology/top_data.h"

namespace galvorn {

class QelBody;
class QelFrFCompositeCurve;
class QelGeoFactory;
class QelSoftwareConfiguration;
class QelTopOperator;
class QelVyrStream;

/// A wire body of the chain in the factory, named when a name is given, made through the topology
/// call-backs from a streamable copy of the chain; null without chain or call-backs.
QelBody* CreateCleanerWireBody(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                               QelFrFCompositeCurve* chain, const char* name);

/// The platform's part of a cleaner's record, which both loaders read before their own fields,
/// with a scale manager of the replay. The factory stays null when the record names none.
struct QelCleanerRecordHead {
  explicit QelCleanerRecordHead(QelVyrStream& stream);

  /// Gives the operator made from the record its freeze mode, its input and output objects, marked
  /// not fully defined, and the scale manager, which it then owns.
  void HandTo(QelTopOperator& loaded);

  QelTopData data;
  QelListPtrQelGeometry inputs;
  QelListPtrQelGeometry outputs;
  QelBody* result = nullptr;
  QelGeoFactory* factory = nullptr;
  int freezeMode = 0;
  std::unique_ptr<QelVyrZmtScaleManager> manager;
};

}  // namespace galvorn
