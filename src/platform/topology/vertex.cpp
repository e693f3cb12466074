/*
 * Links a vertex to its point and to the ends of the edges that use it, and builds its image when
 * a model is cloned.
 */
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/topology/cells.h"
#include "platform/topology/checks.h"

namespace galvorn {

QelVertex::QelVertex(const QelGeoFactory* factory, const QelMacroPoint* point)
    : QelCell(factory), _Point(point) {}

QelGeometry* QelVertex::GetGeometry() const { return _Point.Get(); }

void QelVertex::SetMacroPoint(const QelMacroPoint* point) { _Point.Reset(point); }

QelPointOnEdgeCurve* QelVertex::GetPointOnEdge(const QelEdge* edge, short side) const {
  // Null means that there is no edge or that this vertex does not bound it on that side;
  // GetParamOnEdge refuses such a null.
  return edge && edge->GetVertex(side) == this ? edge->GetEndPoint(side) : nullptr;
}

QelCrvParam QelVertex::GetParamOnEdge(const QelEdge* edge, short side) const {
  return topology_checks::RequireOperand(GetPointOnEdge(edge, side), "end of the edge")->GetParam();
}

QelGeometry* QelVertex::CreateImage(QelCloneManager& manager) const {
  // The images of the points must lie on the images of the edges' curves.
  for (int rank = 1; _Point && rank <= _Point->GetNumberOfPoints(); ++rank) {
    if (const auto* point = QelCast<QelPointOnEdgeCurve>(_Point->GetPoint(rank))) {
      manager.Unshare(point->GetEdgeCurve());
    }
  }
  // The curves are unshared before this call, since it is what makes the images of the points that
  // lie on them.
  return manager.GetFactory()->Make<QelVertex>(manager.ImageOfComponent(GetMacroPoint()));
}

}  // namespace galvorn
