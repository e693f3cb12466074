#pragma once

namespace galvorn {

class QelCldScan;
class QelGeoFactory;
class QelVyrZmtScaleManager;

/// The ratio by which a replay scales the lengths that a scan smoothing's record holds. The
/// manager is set on `factory`; when the replay scales, `factory` becomes its scaled factory and
/// `scan` the scan's image there. Without a manager it makes a null report and answers 1, leaving
/// both as they are: the record replays unscaled.
double ScanReplayScaleRatio(QelVyrZmtScaleManager* scale, QelGeoFactory*& factory,
                            QelCldScan*& scan);

}  // namespace galvorn
