#pragma once

#include <span>
#include <vector>

#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/parameter_map.h"

namespace galvorn {

/// One curve that stands for several coincident ones, which it holds.
///
/// The first component is the reference curve: the edge curve has its parameter, direction, knots
/// and geometry, and limits of its own. A component may be an edge curve; the curves that are not
/// are its leaves. Unless they say otherwise, operations search nested components too.
class QelEdgeCurve : public QelCurve {
  QEL_DECLARE_GEOMETRY(QelEdgeCurve, QelCurve);

 public:
  ~QelEdgeCurve() override;

  QelCurve* GetRefCurve() const { return _Components.front().Get(); }

  /// The first leaf, which runs as the edge curve does: the orientation is +1.
  QelCurve* GetCurve(int* orientation = nullptr) const;

  /// The direct component after `previous`; the first for null, and null after the last.
  QelCurve* GetNextCurve(const QelCurve* previous) const;

  /// The maps given at creation; none for a sim curve.
  std::span<const QelMapX> GetMaps() const { return _Maps; }

  /// The distance within which the components coincide; only stored.
  double GetGap() const { return _Gap; }

  /// True for a component at any depth, and for the edge curve itself.
  bool ContainsCurve(const QelCurve* curve) const { return FindMember(curve) != nullptr; }

  /// +1 when the curve runs as the edge curve does, else -1. A stranger raises 0x20008.
  int GetCurveOrientation(const QelCurve* curve) const { return MemberOf(curve).orientation; }

  /// The first p-curve on that surface, or null.
  QelPCurve* GetPCurve(const QelSurface* surface) const;

  /// Converts a parameter between any two of the edge curve and its components, without clamping.
  /// The result carries the reference of `to`. A stranger raises 0x20008.
  void ConvertParam(const QelCrvParam& param, const QelCurve* from, const QelCurve* to,
                    QelCrvParam& converted) const;
  QelCrvParam ConvertParam(const QelCrvParam& param, const QelCurve* from,
                           const QelCurve* to) const;

  /// That conversion as a new function, for the caller to delete. It does not need the curves.
  QelMathFunctionX* CreateParamMap(const QelCurve* from, const QelCurve* to) const;

  /// The maximal limits of the edge curve, on one of its components.
  QelCrvLimits GetMapLimits(const QelCurve* from) const;

  void EvalDerivatives(const QelCrvParam& param, int order,
                       QelCrvDerivatives& values) const override;
  double GetPeriod() const override;
  void GetArcEquations(int arc, const QelMathFunctionX*& x, const QelMathFunctionX*& y,
                       const QelMathFunctionX*& z) const override;
  QelMathCurve* GetMathCurve() const override;
  bool IsStraight() const override;
  QelPlane* GetSupportPlane() const override;
  void Dump(QelVyrOutput& output) const override;

 protected:
  /// Over one curve.
  QelEdgeCurve(const QelGeoFactory* factory, const QelCurve* curve);

  /// Over the curves of the maps.
  QelEdgeCurve(const QelGeoFactory* factory, std::vector<QelMapX> maps, double gap);

  /// The maps between the images of the components.
  std::vector<QelMapX> ImagesOfMaps(QelCloneManager& manager) const;

  /// Gives a new image the parameter map of the reference curve, and the limits.
  QelEdgeCurve* CompleteImage(QelEdgeCurve* image, QelCloneManager& manager) const;

  std::vector<QelGeometry*> GetRemovableComponents() const override;
  int CountSamplingSteps(const QelCrvLimits& piece) const override;
  QelMathBox ComputeBox(const QelCrvLimits& limits) const override;
  QelPCurve* ProjectOnPlane(const QelPlane& plane, QelMathTransformation1D& map) const override;

 private:
  friend class QelEdgeCurveIterator;

  /// One map on the way from the edge curve to a component.
  struct Link {
    const QelMapX* map;
    bool inverse;
    bool operator==(const Link&) const = default;
  };

  /// The edge curve itself or a component at any depth.
  struct Member {
    QelCurve* curve;
    bool isLeaf;
    int orientation;
    std::vector<Link> path;
  };

  void AddComponent(const QelCurve* curve, int orientation, const std::vector<Link>& path);
  void AddTiedComponent(const QelMapX& map);
  void RegisterWithPCurves();
  const Member* FindMember(const QelCurve* curve) const;
  const Member& MemberOf(const QelCurve* curve) const;

  /// Calls `visit(map, inverse)` for each map on the way between two members.
  template <class Visitor>
  static void WalkBetween(const Member& from, const Member& to, Visitor visit);

  std::vector<QelHold<QelCurve>> _Components;
  std::vector<QelMapX> _Maps;
  std::vector<Member> _Members;  ///< depth first
  double _Gap = 0;
};

/// An edge curve over a single curve, whose maximal limits it follows.
class QelSimCurve : public QelEdgeCurve {
  QEL_DECLARE_GEOMETRY(QelSimCurve, QelEdgeCurve);

 public:
  QelSimCurve(const QelGeoFactory* factory, const QelCurve* curve) : QelEdgeCurve(factory, curve) {}

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;
  QelCrvLimits MaxLimits() const override;
};

/// An edge curve over curves that maps tie together.
class QelMergedCurve : public QelEdgeCurve {
  QEL_DECLARE_GEOMETRY(QelMergedCurve, QelEdgeCurve);

 public:
  QelMergedCurve(const QelGeoFactory* factory, std::vector<QelMapX> maps, double gap)
      : QelEdgeCurve(factory, std::move(maps), gap) {}

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;
};

/// An edge curve over the p-curves along which two surfaces meet.
class QelIntersectionCurve : public QelEdgeCurve {
  QEL_DECLARE_GEOMETRY(QelIntersectionCurve, QelEdgeCurve);

 public:
  QelIntersectionCurve(const QelGeoFactory* factory, std::vector<QelMapX> maps, double gap)
      : QelEdgeCurve(factory, std::move(maps), gap) {}

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;
};

/// Walks the leaves of an edge curve, depth first. A null edge curve has none.
class QelEdgeCurveIterator {
 public:
  explicit QelEdgeCurveIterator(const QelEdgeCurve* edgeCurve) : _EdgeCurve(edgeCurve) {}

  /// The next leaf and its orientation relative to the edge curve; null after the last.
  QelCurve* Next(int* orientation = nullptr);

 private:
  const QelEdgeCurve* _EdgeCurve;
  std::size_t _Position = 0;
};

using QelListPtrQelEdgeCurve = QelList<QelEdgeCurve*>;

}  // namespace galvorn
