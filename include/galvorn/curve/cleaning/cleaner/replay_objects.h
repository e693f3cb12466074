#pragma once

namespace galvorn {

class QelGeoFactory;
class QelGeometry;
class QelVyrZmtScaleManager;

/// The object that a record names by its persistent tag: the scale manager's image of it when
/// there is a manager, else the factory's object. Null for tag 0 or when nothing has that tag.
QelGeometry* FindReplayObjectFromTag(QelGeoFactory* factory, QelVyrZmtScaleManager* manager,
                                     unsigned tag);

}  // namespace galvorn
