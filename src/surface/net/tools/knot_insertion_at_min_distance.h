#pragma once

namespace galvorn {

class QelFrFCCvParam;
class QelFrFCompositeCurve;
class QelFrFDistanceMinCcvCcv;
class QelGeoFactory;
class QelSoftwareConfiguration;

/// The least distance between two chains, computed once at construction, with the position of the
/// minimum on each. The positions live as long as the object: a caller that keeps them copies them.
class QelFrFKnotInsertionAtMinDistPoint {
 public:
  /// Runs the distance at once. The last argument is not read.
  QelFrFKnotInsertionAtMinDistPoint(QelGeoFactory* factory, QelFrFCompositeCurve* first,
                                    QelFrFCompositeCurve* second,
                                    QelSoftwareConfiguration* configuration, int unused = 0);
  QelFrFKnotInsertionAtMinDistPoint(const QelFrFKnotInsertionAtMinDistPoint&) = delete;
  QelFrFKnotInsertionAtMinDistPoint& operator=(const QelFrFKnotInsertionAtMinDistPoint&) = delete;
  virtual ~QelFrFKnotInsertionAtMinDistPoint();

  double GetMinDist() const;

  /// The position of the minimum on the first chain, owned by the distance operator.
  QelFrFCCvParam* _ParamOnFirst = nullptr;
  /// The same on the second chain.
  QelFrFCCvParam* _ParamOnSecond = nullptr;

 private:
  QelFrFDistanceMinCcvCcv* _Distance = nullptr;
};

}  // namespace galvorn
