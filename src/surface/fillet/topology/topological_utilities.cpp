/*
 * Finds faces, edge curves and geometry in a body, and gathers the outer boundary of a face as
 * parallel arrays of pcurves, limits and orientations. Cells are taken by dimension, 1 for edges
 * and 2 for faces, and ranks count from 1, so 0 can mean not found. For a boundary,
 * ComputeExternalBoundary picks the outer loop and ComputeBoundary allocates and fills the arrays,
 * which QelFrFFSFaceBoundary holds until Clear. Get2DFaceBoundingBox builds its exact box from
 * that boundary.
 */
#include "galvorn/surface/fillet/topological_utilities.h"

#include <memory>

#include "galvorn/platform/analysis/local_analysis.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/cells.h"
#include "galvorn/platform/topology/domains.h"

namespace galvorn {

// Resetting the pointers and the count makes a repeated call harmless, since delete[] on null does
// nothing.
void QelFrFFSFaceBoundary::Clear() {
  delete[] _PCurves;
  delete[] _Limits;
  delete[] _Orientations;
  _PCurves = nullptr;
  _Limits = nullptr;
  _Orientations = nullptr;
  _Count = 0;
}

QelFrFFSTopologicalUtilities::~QelFrFFSTopologicalUtilities() = default;

// Gives null for a null body, a rank outside 1 to the number of cells, or a cell that is not a
// face.
QelFace* QelFrFFSTopologicalUtilities::GetIthFaceFromBody(QelBody* body, int i) {
  if (!body) return nullptr;
  const QelListPtrQelCell cells = body->GetCells(2);
  if (i < 1 || i > cells.Size()) return nullptr;
  return dynamic_cast<QelFace*>(cells[i]);
}

QelSurface* QelFrFFSTopologicalUtilities::GetSurfaceFromBody(QelBody* body, int i) {
  const QelFace* face = GetIthFaceFromBody(body, i);
  return face ? face->GetSurface() : nullptr;
}

QelCurve* QelFrFFSTopologicalUtilities::GetCurveFromBody(QelBody* body, int i,
                                                         QelCrvLimits* limits) {
  if (!body) return nullptr;
  const QelListPtrQelCell cells = body->GetCells(1);
  if (i < 1 || i > cells.Size()) return nullptr;
  const auto* edge = dynamic_cast<const QelEdge*>(cells[i]);
  if (!edge) return nullptr;
  // The limits are filled before the geometry is checked, so they can be set even when the result
  // is null because the edge carries no QelEdgeCurve.
  if (limits) {
    const QelCrvLimits ends = edge->GetLimits();
    limits->SetExtremities(ends.GetLow(), ends.GetHigh());
  }
  const auto* curve = dynamic_cast<const QelEdgeCurve*>(edge->GetGeometry());
  return curve ? curve->GetRefCurve() : nullptr;
}

// Compares surfaces by address, so an equal but separate surface does not match. Matches are
// appended, and what the list already held stays.
void QelFrFFSTopologicalUtilities::GetFaceFromBody(QelBody* body, QelSurface* surface,
                                                   QelListPtrQelFace& faces) {
  if (!body || !surface) return;
  const std::unique_ptr<QelCellHashTable> table(body->GetCellTable(2));
  if (!table) return;
  for (QelCell* cell = table->Next(nullptr); cell; cell = table->Next(cell)) {
    auto* face = dynamic_cast<QelFace*>(cell);
    if (face && face->GetSurface() == surface) faces.Append(face);
  }
}

int QelFrFFSTopologicalUtilities::FindGeometryInCellList(QelListPtrQelCell& cells,
                                                         QelGeometry* geometry) {
  if (!geometry) return 0;
  for (int i = 1; i <= cells.Size(); ++i) {
    const QelCell* cell = cells[i];
    if (!cell) continue;
    const QelGeometry* carried = cell->GetGeometry();
    if (carried == geometry) return i;
    // An edge may carry the curve wrapped in a QelEdgeCurve, so the reference curve is compared
    // too. If the second cell wraps the curve sought, the result is 2.
    const auto* curve = dynamic_cast<const QelEdgeCurve*>(carried);
    if (curve && curve->GetRefCurve() == geometry) return i;
  }
  return 0;
}

int QelFrFFSTopologicalUtilities::FindGeometryInBody(QelBody* body, QelGeometry* geometry,
                                                     int dimension) {
  if (!body || !geometry) return 0;
  QelListPtrQelCell cells = body->GetCells(dimension);
  return FindGeometryInCellList(cells, geometry);
}

void QelFrFFSTopologicalUtilities::ComputeBoundary(QelFace* face, QelDomain* domain,
                                                   unsigned char /*flag*/, int& count,
                                                   QelPCurve**& pcurves, QelCrvLimits*& limits,
                                                   short*& orientations) {
  // Without a domain only the count is set and the array pointers keep their old values.
  count = 0;
  if (!domain) return;
  const int cells = domain->GetNbCells();
  // The arrays have room for each cell, but skipped cells leave no gap: only the first count
  // entries are filled. The caller owns all three and must free them with delete[].
  pcurves = new QelPCurve*[cells];
  limits = new QelCrvLimits[cells];
  orientations = new short[cells];
  for (int i = 1; i <= cells; ++i) {
    const auto* edge = dynamic_cast<const QelEdge*>(domain->GetCell(i));
    if (!edge) continue;
    short side = 1, orientation = 1;
    QelCrvParam start, end;
    QelPCurve* pcurve = nullptr;
    try {
      side = edge->GetSideOnFace(face);
      pcurve = edge->GetPCurveOnFace(face, side, &orientation, &start, &end);
    } catch (const QelError&) {
      continue;  // this edge gives no entry
    }
    if (!pcurve) continue;
    limits[count].SetLow(start);
    limits[count].SetHigh(end);
    // Side -1 reverses the sense: orientation 1 becomes -1, and -1 becomes 1.
    orientations[count] = side == -1 ? static_cast<short>(-orientation) : orientation;
    pcurves[count] = pcurve;
    ++count;
  }
}

void QelFrFFSTopologicalUtilities::ComputeExternalBoundary(QelFace* face, int& count,
                                                           QelPCurve**& pcurves,
                                                           QelCrvLimits*& limits,
                                                           short*& orientations) {
  count = 0;
  if (!face) return;
  // The search stops at the first outer loop; with none, the count stays 0.
  for (int rank = 1; rank <= face->GetNbDomains(); ++rank) {
    QelLoop* loop = face->GetDomain(rank);
    if (loop && loop->GetLocation() == QelLoop::kOuter) {
      ComputeBoundary(face, loop, 1, count, pcurves, limits, orientations);
      return;
    }
  }
}

void QelFrFFSTopologicalUtilities::ComputeExternalBoundary(QelFace* face,
                                                           QelFrFFSFaceBoundary* boundary) {
  if (!boundary) return;
  // Old arrays must go first, because ComputeBoundary overwrites the pointers without freeing
  // them.
  boundary->Clear();
  ComputeExternalBoundary(face, boundary->_Count, boundary->_PCurves, boundary->_Limits,
                          boundary->_Orientations);
}

// Without exact, the face's own box is taken as it is. With it, the box is built from the pcurves
// of the outer loop alone. A null face, or a boundary with no entries in exact mode, leaves the
// caller's box unchanged.
void QelFrFFSTopologicalUtilities::Get2DFaceBoundingBox(QelFace* face, QelSurLimits& box,
                                                        unsigned char exact) {
  if (!face) return;
  if (!exact) {
    box = face->Get2DBoundingBox();
    return;
  }
  QelFrFFSFaceBoundary boundary;
  ComputeExternalBoundary(face, &boundary);
  for (int i = 0; i < boundary._Count; ++i) {
    const QelSurLimits piece = QelExactUVBox(boundary._PCurves[i], boundary._Limits[i]);
    // The first piece replaces the box, so whatever the caller had in it does not count.
    if (i == 0) {
      box = piece;
    } else {
      box.AddInside(piece);
    }
  }
}

}  // namespace galvorn
