#pragma once

#include <optional>
#include <vector>

#include "platform/analysis/intersection/contact_walk.h"
#include "platform/analysis/search/gap_descent.h"
#include "platform/analysis/search/surface_tree.h"

namespace galvorn::analysis {

/// Intersects curves with one rectangle of a surface, within the resolution.
class CurveSurfaceSearch {
 public:
  /// The feet of the curve's points are descended to by the rules given.
  CurveSurfaceSearch(const QelSurface& surface, const UVBox& domain, DescentRules descent = {});

  const UVBox& Domain() const { return _Domain; }

  /// By rising parameter: one contact for each stretch of a tree of flat pieces that touches the
  /// surface, and the two ends of each that lies in it.
  std::vector<Contact> Intersect(const CurveTree& curve) const;

 private:
  Contact Track(const CurveTree& curve, double t, const Contact& from) const;
  double ReachAt(const UV& foot) const;
  bool IsBesideBorder(const Contact& contact) const;

  struct StretchEnd;
  StretchEnd EndOf(const CurveTree& curve, const ContactStretch& stretch, int sense) const;
  std::vector<Contact> SolutionsOf(const CurveTree& curve, const ContactStretch& stretch) const;

  const QelSurface& _Surface;
  UVBox _Domain;
  double _Tolerance;
  DescentRules _Descent;
  const QelPlane* _Plane;
  std::optional<SurfaceTree> _Tree;  ///< unless it is a plane
};

}  // namespace galvorn::analysis
