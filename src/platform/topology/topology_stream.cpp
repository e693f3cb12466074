// The stream forms of bodies, domains and cells. They hold no length, so the ratio of a scaled
// reading concerns only the geometry under them.

#include <vector>

#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/topology/body.h"

namespace galvorn {
namespace {

/// Writes what an object rests on, and whether it is to go with its last holder.
void WritePart(QelVyrStream& stream, const QelGeometry* part) {
  stream.WriteGeometry(part);
  // The flag is written even for a null part, as false, because the reader takes one after each
  // part. A null therefore never enters the reader's list of marked parts.
  stream.WriteBoolean(part && part->IsMarkedForRemoval());
}

/// Reads the parts of one object. Once that holds them, `Finish` marks those that were marked, so
/// that removing a body that was read leaves no more behind than removing its original.
class PartReader {
 public:
  explicit PartReader(QelVyrStream& stream) : _Stream(stream) {}

  template <class Kind>
  Kind* Required() {
    return Noted(_Stream.ReadRequired<Kind>());
  }

  template <class Kind>
  Kind* Optional() {
    return Noted(_Stream.ReadOptional<Kind>());
  }

  /// A count, then that many parts.
  template <class Kind>
  std::vector<Kind*> List() {
    std::vector<Kind*> parts;
    // Each part is followed by its own flag, so a list of two is laid out as 2, part, flag, part,
    // flag.
    for (int left = _Stream.ReadCount(); left > 0; --left) parts.push_back(Required<Kind>());
    return parts;
  }

  QelGeometry* Finish(QelGeometry* holder) const {
    // The holder is built while the argument is evaluated, before this loop runs. Removing a
    // marked part earlier could destroy it while nothing held it yet.
    for (const QelGeometry* part : _Marked) QelRemoveGeometry(part);
    return holder;
  }

 private:
  template <class Kind>
  Kind* Noted(Kind* part) {
    // The flag must be consumed here, right after its part, or the next read would start at the
    // wrong place.
    if (_Stream.ReadBoolean()) _Marked.push_back(part);
    return part;
  }

  QelVyrStream& _Stream;
  std::vector<const QelGeometry*> _Marked;
};

std::vector<QelCurve*> LeavesOf(const QelEdgeCurve* curve) {
  std::vector<QelCurve*> leaves;
  // WriteEdge and ReadEdge both walk the leaves through this function. The shared order is what
  // ties each flag to its leaf, as the leaves themselves are not named in the stream.
  QelEdgeCurveIterator iterator(curve);
  while (QelCurve* leaf = iterator.Next()) leaves.push_back(leaf);
  return leaves;
}

// ---- Cells ----

void WriteVertex(QelVyrStream& stream, const QelGeometry& object) {
  WritePart(stream, static_cast<const QelVertex&>(object).GetMacroPoint());
}

QelGeometry* ReadVertex(QelVyrStream& stream, QelGeoFactory& factory, double /*ratio*/) {
  PartReader parts(stream);
  return parts.Finish(factory.Make<QelVertex>(parts.Optional<QelMacroPoint>()));
}

void WriteEdge(QelVyrStream& stream, const QelGeometry& object) {
  // An edge is laid out as curve, flag, orientation, one flag per leaf, then the start and the
  // end. With two leaves and a start vertex only, that gives the curve and its flag, the
  // orientation, two leaf flags, the vertex and its flag, its point and its flag, then a null
  // vertex with a false flag.
  const auto& edge = static_cast<const QelEdge&>(object);
  short orientation = 0;
  WritePart(stream, edge.GetCurve(&orientation));
  stream.WriteShort(orientation);
  for (const QelCurve* leaf : LeavesOf(edge.GetCurve())) {
    stream.WriteBoolean(leaf->IsMarkedForRemoval());
  }
  for (const short side : {QelSideStart, QelSideEnd}) {
    WritePart(stream, edge.GetVertex(side));
    // The point on the curve is written only when there is a vertex, and the reader makes the same
    // test before asking for it.
    if (edge.GetVertex(side)) WritePart(stream, edge.GetEndPoint(side));
  }
}

QelGeometry* ReadEdge(QelVyrStream& stream, QelGeoFactory& factory, double /*ratio*/) {
  PartReader parts(stream);
  const QelEdgeCurve* curve = parts.Optional<QelEdgeCurve>();
  // The curve is read in its own statement because C++ does not fix the order in which arguments
  // are evaluated. The temporary holds the unfinished edge, so a throw while its ends are read
  // does not leave it behind.
  QelTemporary<QelEdge> edge(factory.Make<QelEdge>(curve, stream.ReadShort()));
  for (const QelCurve* leaf : LeavesOf(curve)) {
    // Leaves are marked once the edge has been made on their curve, for the same reason that
    // Finish waits for the holder.
    if (stream.ReadBoolean()) factory.Remove(leaf);
  }
  for (const short side : {QelSideStart, QelSideEnd}) {
    const QelVertex* vertex = parts.Optional<QelVertex>();
    if (vertex) edge->SetEnd(vertex, side, parts.Required<QelPointOnEdgeCurve>());
  }
  return parts.Finish(edge.Release());
}

void WriteFace(QelVyrStream& stream, const QelGeometry& object) {
  const auto& face = static_cast<const QelFace&>(object);
  WritePart(stream, face.GetSurface());
  stream.WriteLong(face.GetNbDomains());
  for (int rank = 1; rank <= face.GetNbDomains(); ++rank) WritePart(stream, face.GetDomain(rank));
}

QelGeometry* ReadFace(QelVyrStream& stream, QelGeoFactory& factory, double /*ratio*/) {
  PartReader parts(stream);
  // The surface is read before the call to Make: as a second argument beside List it could be read
  // after the loops, against the written order.
  const QelSurface* surface = parts.Required<QelSurface>();
  return parts.Finish(factory.Make<QelFace>(surface, parts.List<QelLoop>()));
}

// ---- Domains ----

void WriteDomain(QelVyrStream& stream, const QelGeometry& object) {
  const auto& domain = static_cast<const QelDomain&>(object);
  stream.WriteLong(domain.GetNbCells());
  std::vector<short> orientations(domain.GetNbCells());
  // GetCell returns the cell and fills its orientation in one call, but the orientations follow
  // the cells as a group. Three cells give the count 3, three parts with their flags, then three
  // shorts.
  for (int i = 0; i < domain.GetNbCells(); ++i) {
    WritePart(stream, domain.GetCell(i + 1, &orientations[i]));
  }
  for (const short orientation : orientations) stream.WriteShort(orientation);
}

template <class Domain, class Cell, class... Extra>
QelGeometry* ReadDomainWith(QelVyrStream& stream, QelGeoFactory& factory, Extra... extra) {
  PartReader parts(stream);
  const std::vector<Cell*> cells = parts.List<Cell>();
  // There is no second count: the number of orientations is the number of cells just read.
  std::vector<short> orientations(cells.size());
  for (short& orientation : orientations) orientation = stream.ReadShort();
  return parts.Finish(factory.Make<Domain>(cells, orientations, extra...));
}

QelGeometry* ReadWire(QelVyrStream& stream, QelGeoFactory& factory, double /*ratio*/) {
  return ReadDomainWith<QelWire, QelEdge>(stream, factory);
}

QelGeometry* ReadShell(QelVyrStream& stream, QelGeoFactory& factory, double /*ratio*/) {
  return ReadDomainWith<QelShell, QelFace>(stream, factory);
}

void WriteLoop(QelVyrStream& stream, const QelGeometry& object) {
  stream.WriteBoolean(static_cast<const QelLoop&>(object).IsOuter());
  WriteDomain(stream, object);
}

QelGeometry* ReadLoop(QelVyrStream& stream, QelGeoFactory& factory, double /*ratio*/) {
  // The outer flag is an argument, so it is read before the body of ReadDomainWith reads the
  // count, which matches its place in WriteLoop.
  return ReadDomainWith<QelLoop, QelEdge>(stream, factory, stream.ReadBoolean());
}

// ---- Bodies ----

void WriteBody(QelVyrStream& stream, const QelGeometry& object) {
  const auto& body = static_cast<const QelBody&>(object);
  stream.WriteString(body.GetName());
  stream.WriteLong(body.GetMode());
  // The body's own cells come before its domains, each group behind its own count, and ReadBody
  // adds them in the same order.
  const QelListPtrQelCell cells = body.GetOwnCells();
  stream.WriteLong(cells.Size());
  for (const QelCell* cell : cells) WritePart(stream, cell);
  stream.WriteLong(body.GetNbDomains());
  for (int rank = 1; rank <= body.GetNbDomains(); ++rank) WritePart(stream, body.GetDomain(rank));
}

QelGeometry* ReadBody(QelVyrStream& stream, QelGeoFactory& factory, double /*ratio*/) {
  PartReader parts(stream);
  // The temporary keeps the body from being left behind if a later read throws. Release passes it
  // on once its cells and domains are in, and Finish then marks the parts.
  QelTemporary<QelBody> body(QelCreateBody(&factory));
  body->SetName(stream.ReadString());
  body->SetMode(stream.ReadLong());
  for (const QelCell* cell : parts.List<QelCell>()) body->AddOwnCell(cell);
  for (const QelDomain* domain : parts.List<QelDomain>()) body->AddDomain(domain);
  return parts.Finish(body.Release());
}

// Initialising this constant performs the registrations. The chain stops at the first one that
// returns false. Wires and shells share a writer but need separate readers, because their cells
// are edges in one case and faces in the other.
[[maybe_unused]] const bool kRegistered =
    QelVyrStream::RegisterKind(QelVertex::ClassName(), WriteVertex, ReadVertex) &&
    QelVyrStream::RegisterKind(QelEdge::ClassName(), WriteEdge, ReadEdge) &&
    QelVyrStream::RegisterKind(QelFace::ClassName(), WriteFace, ReadFace) &&
    QelVyrStream::RegisterKind(QelWire::ClassName(), WriteDomain, ReadWire) &&
    QelVyrStream::RegisterKind(QelLoop::ClassName(), WriteLoop, ReadLoop) &&
    QelVyrStream::RegisterKind(QelShell::ClassName(), WriteDomain, ReadShell) &&
    QelVyrStream::RegisterKind(QelBody::ClassName(), WriteBody, ReadBody);

}  // namespace
}  // namespace galvorn
