#pragma once

#include <memory>

#include "galvorn/extrusion/extruder_link.h"
#include "galvorn/extrusion/extrusion_interfaces.h"

namespace galvorn {

class QelError;
class QelExtruder;
class QelExtrudedInstance;
class QelSoftwareConfiguration;

/// The extrusion of one profile element (macro point, edge curve or surface) along one center
/// element by one extruder. Its dimension is the sum of theirs: 0 gives a macro point, 1 an edge
/// curve, 2 a surface; above 2 it makes nothing.
///
/// It builds no geometry itself: its instances stand for it on the neighbouring results and share
/// the cells of the extruder's table, and its result is assembled from theirs on demand. It may be
/// deleted before or after its extruder; once the extruder is gone it answers the results already
/// built, their orientation and the cutting parameters it computed, null with a null report for
/// the rest, and its deletion only gives up what it holds.
class QelExtruded : public QelPGMExtruded {
  QEL_DECLARE_CLASS(QelExtruded, QelPGMExtruded);

 public:
  QelExtruded();
  /// Deletes the instances and the limits it allocated, and withdraws its registration.
  ~QelExtruded() override;
  QelExtruded(const QelExtruded&) = delete;
  QelExtruded& operator=(const QelExtruded&) = delete;

  /// Records the instances. `related` holds the objects already made for neighbouring pairs, with
  /// one geometry (null allowed) and one sign each. Limits matter for edge curves only; null limits
  /// are the edge curve's own. An element of another kind raises
  /// `QelGeometricObjectsInputError` 0x2000c ("Center" for the center).
  void Init(QelGeometry* profile, QelCrvLimits* profileLimits, QelGeometry* center,
            QelCrvLimits* centerLimits, const QelListPtrQelPGMExtruded& related,
            const QelListPtrQelGeometry& geometries, const QelRawCollint& signs,
            QelExtruder* extruder, QelSoftwareConfiguration* configuration,
            QelPGMExtruder::Continuity continuity);

  QelGeometry* GetResult(QelGeometry* profileKey = nullptr, QelGeometry* centerKey = nullptr,
                         QelPGMExtruded* relatedKey = nullptr,
                         QelGeometry* geometryKey = nullptr) override;
  void GetCuttingParams(const QelSetOfCrvParams*& parameters,
                        QelRawCollint** indices = nullptr) const override;
  unsigned char IsOrientationChanged() const override;
  QelPGMExtruder* GetExtruder() const override;

  int GetInstancesCount() const { return _Instances.Size(); }
  /// The reference instance of instance i, from 0 in creation order.
  QelExtrudedInstance* GetInstance(int i) const;

  QelGeometry* GetProfile() const { return _Profile; }
  QelGeometry* GetCenter() const { return _Center; }
  short GetDimension() const { return _Dimension; }
  QelCrvLimits* GetProfileLimits() { return &_ProfileLimits; }
  QelCrvLimits* GetCenterLimits() { return &_CenterLimits; }
  const QelCrvLimits& GetInitialProfileLimits() const { return _InitialProfileLimits; }
  const QelCrvLimits& GetInitialCenterLimits() const { return _InitialCenterLimits; }
  QelExtruder* GetOwnExtruder() const { return _Extruder; }

  /// Registers one end of a sharp junction on this curve object (see the point objects' `Init`).
  void AddJunction(QelExtruded* point, QelGeometry* firstResult, QelGeometry* secondResult,
                   QelExtrudedInstance* first, QelExtrudedInstance* second, int sign);
  bool HasJunctionInstance(const QelExtrudedInstance* instance) const;

 private:
  struct Junction;

  void MakeInstances(const QelListPtrQelPGMExtruded& related,
                     const QelListPtrQelGeometry& geometries, const QelRawCollint& signs);
  void MakeCurveAtPoint(const QelListPtrQelPGMExtruded& related,
                        const QelListPtrQelGeometry& geometries);
  void MakePointAlongCurve(const QelListPtrQelPGMExtruded& related,
                           const QelListPtrQelGeometry& geometries);
  void MakePointAtPoint(const QelListPtrQelPGMExtruded& related,
                        const QelListPtrQelGeometry& geometries, const QelRawCollint& signs);
  void ComputeJunctionPoint(const QelListPtrQelPGMExtruded& related, QelList<QelExtruded*>& curves,
                            QelRawCollint& signs, QelList<QelExtrudedInstance*>& recorded,
                            QelRawCollint& relatedRanks);
  void ComputeEdgeCurveAggregate(std::unique_ptr<QelError>& error);
  void ComputeEdgeCurveC0Intersect(std::unique_ptr<QelError>& error);
  QelExtruded* LocateShared() const;
  QelExtrudedInstance* Append(QelExtrudedInstance* instance);

  QelExtruderLink _Extruder;
  QelGeoFactory* _Factory = nullptr;
  QelGeometry* _Profile = nullptr;
  QelGeometry* _Center = nullptr;
  QelGeometry* _Result = nullptr;
  QelPGMExtruder::Continuity _Continuity = QelPGMExtruder::C0;
  short _ProfileDimension = 0;
  short _CenterDimension = 0;
  short _Dimension = 0;
  QelCrvLimits _ProfileLimits;
  QelCrvLimits _CenterLimits;
  std::vector<std::unique_ptr<QelCrvLimits>> _OwnedLimits;
  QelCrvLimits _InitialProfileLimits;
  QelCrvLimits _InitialCenterLimits;
  QelList<QelExtrudedInstance*> _Instances;  ///< owned, in creation order
  QelList<QelExtruded*> _JunctionPoints;
  QelListPtrQelGeometry _JunctionPointResults;       ///< two per junction
  QelList<QelExtrudedInstance*> _JunctionInstances;  ///< two per junction
  QelRawCollint _JunctionSigns;
  std::unique_ptr<QelSetOfCrvParams> _CuttingParams;
  std::unique_ptr<QelRawCollint> _CuttingIndices;  ///< never filled
  QelSoftwareConfiguration* _Configuration = nullptr;
  bool _Registered = false;
};

}  // namespace galvorn
