#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/vector.h"

namespace galvorn {

class QelCurve;
class QelFrFMovingFrame;
class QelFrFShapeResult;
class QelGeoFactory;
class QelMathSetOfPointsND;
class QelPlane;
class QelSoftwareConfiguration;

/// Finds where a marched sweep that wraps about the viewing direction of its frame starts and
/// ends wrapping, once its trajectory has recoiled by a corner radius.
///
/// One section pole is followed along each domain; its trajectory, cut at the caller's corner
/// zones, is projected on a plane normal to the viewing direction, and a planar corner of the
/// radius is fitted between the pieces on both sides of each zone. The answers are parameters
/// normalised to each domain: (p - a) L / (b - a) for the frame domain [a, b] and the last shape
/// parameter L of the domain.
///
/// The object borrows every input; the plane, splines and projections it makes leave the factory
/// with it.
class QelFrFSweepRecoilDistanceUnTwist {
 public:
  /// `cornerCounts[d]` zones in domain d, from `zoneStarts[d][k]` to `zoneEnds[d][k]` in frame
  /// parameter. Only `poleChoice[d][0]` of the first domain with zones is read: 0 follows the
  /// first pole of each section, any other value the last. `extra` and the two collections are
  /// kept, not read. The radius starts at 100 resolutions.
  QelFrFSweepRecoilDistanceUnTwist(QelGeoFactory* factory, QelFrFShapeResult* shapeResult,
                                   int* extra, int n, int* cornerCounts, double** zoneStarts,
                                   double** zoneEnds, const QelRawCollint& first,
                                   const QelRawCollint& second, int** poleChoice,
                                   QelFrFMovingFrame* frame);
  ~QelFrFSweepRecoilDistanceUnTwist();
  QelFrFSweepRecoilDistanceUnTwist(const QelFrFSweepRecoilDistanceUnTwist&) = delete;
  QelFrFSweepRecoilDistanceUnTwist& operator=(const QelFrFSweepRecoilDistanceUnTwist&) = delete;

  /// Keeps a reference.
  void SetSoftwareConfig(QelSoftwareConfiguration* configuration);
  void SetRadiusCorner(double radius) {
    QelRequireFinite(radius, "RadiusCorner", QelInputErrorClass::kOperator);
    _Radius = radius;
  }

  /// 0; -9999 without factory or shape result; -1 for missing data or no viewing direction; 1
  /// when a platform error was caught.
  int Init();
  /// 0; -9999, -1 as `Init`, or when a projection or a corner fails; -2 for a zone where no
  /// corner can be found.
  int Run();

  void GetWrapInitParamMFWithRecoilDist(QelRawColldouble& out) const { out = _WrapStarts; }
  void GetWrapEndParamMFWithRecoilDist(QelRawColldouble& out) const { out = _WrapEnds; }

 private:
  struct Domain;
  struct Corner;
  struct Piece;
  int BuildSplines(std::vector<Piece>& pieces);
  int ProjectPieces(std::vector<Piece>& pieces);
  void ClassifyCorners(std::vector<Piece>& pieces, std::vector<Corner>& corners);
  int FitCorner(std::vector<Piece>& pieces, Corner& corner);
  void MergeCorners(std::vector<Piece>& pieces, std::vector<Corner>& corners);
  void StoreResults(const std::vector<Corner>& corners);

  QelGeoFactory* _Factory;
  QelSoftwareConfiguration* _Configuration = nullptr;
  QelFrFShapeResult* _ShapeResult;
  int* _Extra;
  int _DomainCount;
  int* _CornerCounts;
  double** _ZoneStarts;
  double** _ZoneEnds;
  QelRawCollint _First, _Second;
  int** _PoleChoice;
  QelFrFMovingFrame* _Frame;
  double _Radius = 0.0;

  std::vector<std::unique_ptr<QelMathSetOfPointsND>> _Sections;
  bool _HasDirection = false;
  QelMathVector _ViewingDirection;
  QelPlane* _Plane = nullptr;
  std::vector<QelCurve*> _Made;  ///< splines, projections and trimmed pieces
  bool _Closed = false;
  QelRawColldouble _WrapStarts, _WrapEnds;
};

}  // namespace galvorn
