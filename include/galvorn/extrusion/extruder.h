#pragma once

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "galvorn/extrusion/extruded_instance.h"
#include "galvorn/extrusion/extrusion_interfaces.h"
#include "galvorn/extrusion/geometry_maps.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/surface_parameter.h"

namespace galvorn {

class QelError;
class QelExtrudedSurface;
class QelExtruderC0MeridianCurveComputer;
class QelMathDirection;
class QelMathTransformation;

using QelListPtrQelMathFunctionX = QelList<QelMathFunctionX*>;

/// The base of the extruders. It keeps the center curves, the options, the instance table whose
/// cells share one result per (profile key, center key), and the geometry to remove when it dies.
///
/// Results live in the factory and outlive the extruder, except what went to `AddToRemove`. The
/// extruded objects may die before or after their extruder: they reach it through a link that it
/// clears when it dies.
///
/// The table: columns are the distinct profile keys, rows the distinct center keys, both in the
/// order met. When a reference instance asks for its result, the results of all pending instances
/// of that kind are built in one batch by one creator of the concrete extruder; the creators
/// address a cell by its positions, from 1, in the batch's lists of columns and rows.
class QelExtruder : public QelPGMExtruder {
  QEL_DECLARE_CLASS(QelExtruder, QelPGMExtruder);

 public:
  QelExtruder(QelGeoFactory* factory, QelSoftwareConfiguration* configuration);
  ~QelExtruder() override;
  QelExtruder(const QelExtruder&) = delete;
  QelExtruder& operator=(const QelExtruder&) = delete;

  // ---- Configuration ----

  QelPGMExtruded* CreateExtruded(QelGeometry* profile, QelCrvLimits* profileLimits,
                                 QelGeometry* center, QelCrvLimits* centerLimits,
                                 const QelListPtrQelPGMExtruded& related,
                                 const QelListPtrQelGeometry& geometries,
                                 const QelRawCollint& orientations, Continuity continuity) override;
  void SetProfileBody(const QelBody*) override {}
  void SetCenterCurves(QelListPtrQelCurve& curves, QelRawCollint& orientations) override;
  int GetCenterCurvesCount() override { return _CenterCurves.Size(); }
  void GetCenterCurve(const QelCurve* curve, int& index, short& orientation) override;
  /// With the discontinuity treatment 1, forgets the rows met so far.
  void SetCenterBody(const QelBody* body) override;
  void SetTopologyCallBacks(QelTopologyCallBacks* callBacks) override;
  void SetExistingSurfaces(QelListPtrQelSurface* surfaces) override;
  void SetDiscontinuityTreatment(int treatment) override { _DiscontinuityTreatment = treatment; }
  /// Stored only.
  void SetCuspTreatment(int treatment) override { _CuspTreatment = treatment; }
  void ComputeDiscontinuities(QelRawCollPV&, QelRawCollPV&, QelRawCollPV&, QelRawColldouble&,
                              QelRawColldouble&, QelRawCollPV&, QelRawCollPV&, QelRawCollPV&,
                              QelRawCollPV&, QelRawCollPV&) override {}
  void GetDiscontinuityVerticesOnCenter(QelRawCollPV&, QelRawCollPV&,
                                        QelListPtrQelCrvLimits&) override {}

  /// Whether instances with the same keys share one result.
  virtual bool ShareCenterGeometry() const = 0;
  /// 0 lets new surfaces snap onto the existing ones.
  virtual int SnapOnExistingSurfaceShunt() { return 0; }
  virtual void FilterExistingSurfaces() = 0;

  // ---- The creators of the concrete extruders ----

  virtual void CreateParallelSurfaces(QelListPtrQelEdgeCurve& profileEdges,
                                      QelListPtrQelCrvLimits& profileLimits,
                                      QelListPtrQelEdgeCurve& centerEdges,
                                      QelListPtrQelCrvLimits& centerLimits) = 0;
  virtual void CreateTopSurfaces(QelListPtrQelSurface& surfaces,
                                 QelListPtrQelMacroPoint& points) = 0;
  virtual void CreatePointOnSurface(QelExtrudedPoint* /*point*/,
                                    QelPointOnSurface* /*pointOnSurface*/,
                                    QelMacroPoint* /*macroPoint*/, QelSurface* /*surface*/) {}
  virtual void CreatePCurvesOnTop(QelListPtrQelPCurve& pcurves, QelListPtrQelCrvLimits& limits,
                                  QelListPtrQelSurface& surfaces,
                                  QelListPtrQelMacroPoint& points) = 0;
  virtual void CreateParallelCurves(QelListPtrQelPoint& points, QelListPtrQelEdgeCurve& edges,
                                    QelListPtrQelCrvLimits& limits) = 0;
  virtual void CreateParallelPCurves(QelListPtrQelPointOnEdgeCurve& points, QelEdgeCurve* edge,
                                     QelCrvLimits* limits, QelSurface* surface) = 0;
  virtual void CreateMeridianPCurves(QelEdgeCurve* edge, QelCrvLimits* limits,
                                     QelListPtrQelPointOnEdgeCurve& points,
                                     QelSurface* surface) = 0;
  /// Always raises `QelGeoObIntError` "GeoObIntMethodCall": no extruder knows equivalent points,
  /// so every curve on a surface that is not regular needs a reparametrisation of its own.
  virtual void GetEquivalentPoints(const QelEdgeCurve* edge1, const QelEdgeCurve* edge2,
                                   const QelSurface* surface, int count,
                                   const QelCrvParam params1[], const QelCrvParam params2[],
                                   QelSurParam results[]);
  /// 0: results that an instance gives up stay in the factory.
  virtual int IsInstanceResultRemovable(QelGeometry* /*result*/) { return 0; }
  /// The direction of motion at a point of a swept surface.
  virtual void GetDeriv(const QelSurface* surface, const QelSurParam& param,
                        const QelEdgeCurve* edge, QelMathDirection& direction) = 0;

  // ---- Results of cells (i and j count from 1 in the batch's lists) ----

  virtual void SetResult(int i, int j, QelGeometry* result);
  virtual void SetParametrizationToNotRegular(int i, int j);
  virtual void SetParametrizationToLinear(int i, int j, int orientation1, int orientation2,
                                          bool swap);
  /// For curve cells; takes the map. A null map means "derive it from the limits".
  virtual void SetParametrization(int i, int j, QelMathTransformation1D* transformation);
  /// For surface cells; takes the transformation and the functions.
  virtual void SetParametrization(int i, int j, QelIsoParameter iso,
                                  QelMathTransformation2D* transformation,
                                  QelMathFunctionX* function1, QelMathFunctionX* function2);
  virtual void SetOrientationToChanged(int i, int j);

  // ---- The instance table ----

  virtual void Subscribe(QelExtrudedInstance* instance);
  virtual void UnSubscribe(QelExtrudedInstance* instance);
  virtual QelExtrudedInstance* GetRefInstance(const QelExtrudedInstance* instance) const;
  virtual void UpdateSize();
  /// The extruded object registered for the pair, or null; always null without sharing.
  virtual QelPGMExtruded* Locate(QelGeometry* geometry1, QelGeometry* geometry2);
  virtual void Append(QelGeometry* geometry1, QelGeometry* geometry2, QelPGMExtruded* extruded);
  /// Forgets the pair when it designates that object.
  void Withdraw(QelGeometry* geometry1, QelGeometry* geometry2, const QelPGMExtruded* extruded);
  /// The result of a reference instance, built with its whole batch when needed.
  virtual QelGeometry* GetResult(QelExtrudedInstance* instance);

  // ---- Geometry ----

  /// The p-line between two parameters of the surface, for the reference instance of the curve.
  /// A degenerate p-line is dropped; one that fails the check otherwise raises
  /// "GeoOpInSweepDegeneratedCurve_ERR_3032".
  virtual void CreatePLine(QelExtrudedCurve* curve, QelSurParam& start, QelSurParam& end,
                           QelSurface* surface);
  /// The point on the edge curve, for the reference instance of the point.
  virtual void CreatePoec(QelExtrudedPoint* point, QelCurve* curve, const QelCrvParam& param,
                          QelEdgeCurve* edge);
  virtual QelMacroPoint* CreateMacroPoint(QelListPtrQelPoint& points);
  /// An edge curve made curve by curve by edge-curve computations, or by an intersection for two.
  virtual QelEdgeCurve* CreateEdgeCurve(QelListPtrQelCurve& curves, QelListPtrQelCrvLimits& limits,
                                        QelRawCollint& orientations,
                                        QelListPtrQelMathFunctionX& functions);
  /// One edge curve of curves that coincide, with their gap as tolerance.
  virtual QelEdgeCurve* CreateEdgeCurve(QelListPtrQelCurve& curves, QelListPtrQelCrvLimits& limits,
                                        QelRawCollint& orientations);
  /// The crossing point of two edge curves, for the reference instances of both points.
  virtual void CreateC0Point(QelEdgeCurve* edge1, int orientation1, QelEdgeCurve* edge2,
                             int orientation2, QelExtrudedPoint* point1, QelExtrudedPoint* point2);
  /// The intersection curve of two surfaces through the seeds, its p-curves and one point per
  /// seed; the caller owns them. Only the first `initCount` entries of `points` are touched.
  virtual void CreateC0MeridianCurve(QelSurface* surfaces[2], int initCount,
                                     QelSetOfSurParams& inits1, QelSetOfSurParams& inits2,
                                     int* signs, QelEdgeCurve*& curve, QelPCurve* pcurves[2],
                                     QelPointOnEdgeCurve** points,
                                     QelSetOfCrvParams*& cuttingParams);
  /// The extruder holds the geometry and removes it from the factory when it dies. Null is ignored.
  virtual void AddToRemove(QelGeometry* geometry);

  void AddMeridianPCurveLimit(QelEdgeCurve* edge, QelPCurve* pcurve, const QelCrvLimits& limits);
  /// Null when nothing was added for the pair.
  QelCrvLimits* GetUnionOfMeridianPCurveLimit(QelEdgeCurve* edge, QelPCurve* pcurve);

  QelGeoFactory* GetFactory() const { return _Factory; }
  QelSoftwareConfiguration* GetConfiguration() const { return _Configuration; }
  QelTopologyCallBacks* GetTopologyCallBacks() const { return _CallBacks; }
  QelListPtrQelSurface* GetExistingSurfaces() const { return _ExistingSurfaces; }
  int GetBatchKind() const { return _BatchKind; }

 protected:
  /// The reference instance of cell (i, j) of the batch; reported and null when empty.
  QelExtrudedInstance* GetBatchCell(int i, int j) const;
  /// Whether the geometry waits for removal.
  bool IsToRemove(const QelGeometry* geometry) const { return _ToRemove.Locate(geometry) != 0; }

 private:
  friend class QelExtruderLink;
  struct Cells;

  QelExtrudedInstance* Cell(int column, int row) const;
  int CellIndex(int column, int row) const { return _ColumnCapacity * row + column; }
  struct BatchState;
  struct GroupKey;
  static GroupKey GroupOf(const QelExtrudedInstance* instance);
  BatchState SaveBatch() const;
  void RestoreBatch(BatchState& state);
  bool IsCandidate(const QelExtrudedInstance* cell, const QelExtrudedInstance* asking) const;
  void GatherBatch(const QelExtrudedInstance* asking);
  QelGeometry* RunBatch(QelExtrudedInstance* asking);
  void RunParallelSurfaceBatch();
  void RunTopSurfaceBatch();
  void RunPCurveOnTopBatch();
  bool RunPCurveOnSurfaceBatch(QelExtrudedInstance* asking);
  void RunParallelCurveBatch();
  void ProjectPCurvesOnLeadingSurface();
  void RemoveGeometryToRemove();
  bool SnapOnExistingSurface(QelExtrudedSurface* instance, QelMathTransformation2D& transformation);
  void SnapOnExistingSurfaceDo(QelExtrudedSurface* instance, QelSurface* existing);
  void AppendToExistingSurfaces(QelSurface* surface);
  QelExtrudedSurface* SurfaceCell(int i, int j) const;
  std::unique_ptr<QelError> MeridianError(const QelExtruderC0MeridianCurveComputer& computer);
  QelEdgeCurve* IntersectTwoCurves(QelCurve* first, QelCurve* second, const QelCrvLimits& limits1,
                                   const QelCrvLimits& limits2);

  QelListPtrQelCurve _CenterCurves;
  QelRawCollint _CenterOrientations;
  QelGeometryKeyMap _ColumnKeys;
  QelGeometryKeyMap _RowKeys;
  QelGeometryKeyMap _RowKeyHistory;
  /// The key of each row; a key opens a second row only without sharing.
  std::vector<QelGeometry*> _RowOrder;
  QelGeometryKeyMap _ToRemove;
  std::vector<QelExtrudedInstance*> _Cells;  ///< column capacity x row + column
  std::unique_ptr<QelMapGeometry> _ExtrudedByPair;
  /// The cell that the links of the extruded objects and their instances share; null once the
  /// extruder is gone.
  std::shared_ptr<QelExtruder*> _Self = std::make_shared<QelExtruder*>(this);
  int _ColumnCount = 0;
  int _RowCount = 0;
  int _ColumnCapacity = 0;
  int _RowCapacity = 0;
  int _BatchKind = -1;
  QelRawCollint _BatchColumns;
  QelRawCollint _BatchRows;
  /// The first candidate met in each batch column and row, and all candidates.
  std::vector<QelExtrudedInstance*> _BatchColumnCells;
  std::vector<QelExtrudedInstance*> _BatchRowCells;
  std::unordered_set<const QelExtrudedInstance*> _Candidate;
  /// The reference instances that may still lack a result, by what a batch gathers: the kind, and
  /// for p-curves on parallel surfaces also the related object and the key that they share. So a
  /// batch visits its own group rather than every cell.
  struct GroupKey {
    int kind;
    const void* related;
    const void* key;
    bool operator==(const GroupKey&) const = default;
  };
  struct GroupHash {
    std::size_t operator()(const GroupKey& key) const;
  };
  std::unordered_map<GroupKey, std::unordered_set<QelExtrudedInstance*>, GroupHash> _Pending;
  std::unique_ptr<QelMeridianPCurveLimitTable> _MeridianLimits;
  QelGeoFactory* _Factory;
  QelListPtrQelSurface* _ExistingSurfaces = nullptr;
  /// Indexes the existing surfaces, so that a membership test is not a scan.
  std::unique_ptr<QelVyrHashTable<QelSurface>> _ExistingIndex;
  int _DiscontinuityTreatment = 0;
  int _CuspTreatment = 0;
  QelSoftwareConfiguration* _Configuration;
  QelTopologyCallBacks* _CallBacks = nullptr;
};

}  // namespace galvorn
