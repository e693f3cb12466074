/*
 * Runs a minimum distance between two chains at construction and exposes the two positions, which
 * are borrowed from the distance operator the object owns.
 */
#include "surface/net/tools/knot_insertion_at_min_distance.h"

#include <memory>

#include "galvorn/curve/query/distance_chain_chain.h"

namespace galvorn {

QelFrFKnotInsertionAtMinDistPoint::QelFrFKnotInsertionAtMinDistPoint(
    QelGeoFactory* factory, QelFrFCompositeCurve* first, QelFrFCompositeCurve* second,
    QelSoftwareConfiguration* configuration, int /*unused*/) {
  auto distance = std::make_unique<QelFrFDistanceMinCcvCcv>(factory, first, second, configuration);
  distance->Run();  // an error leaves nothing behind
  _Distance = distance.release();
  // These pointers belong to _Distance, so they are not deleted separately and become invalid with
  // it.
  _ParamOnFirst = _Distance->GetResultingCCVParam(1);
  _ParamOnSecond = _Distance->GetResultingCCVParam(2);
}

QelFrFKnotInsertionAtMinDistPoint::~QelFrFKnotInsertionAtMinDistPoint() {
  delete _Distance;
  _Distance = nullptr;
  _ParamOnFirst = nullptr;
  _ParamOnSecond = nullptr;
}

double QelFrFKnotInsertionAtMinDistPoint::GetMinDist() const { return _Distance->GetMinDist(); }

}  // namespace galvorn
