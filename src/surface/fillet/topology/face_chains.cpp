#include <memory>
#include <vector>

#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/cells.h"
#include "galvorn/platform/topology/domains.h"
#include "galvorn/surface/fillet/topological_utilities.h"

namespace galvorn {
namespace {

/// The pairs of faces that an edge joins, in the order the topology gives them. Entries are
/// compared in that order only.
struct PairTable {
  std::vector<QelFace*> first, second;
  std::vector<QelEdge*> edges;

  bool IsEmpty() const { return edges.empty(); }
  void Add(QelFace* a, QelFace* b, QelEdge* edge) {
    for (size_t i = 0; i < edges.size(); ++i) {
      if (first[i] == a && second[i] == b) {
        if (edge->GetLength() > edges[i]->GetLength()) edges[i] = edge;
        return;
      }
    }
    first.push_back(a), second.push_back(b), edges.push_back(edge);
  }
  void Erase(size_t i) {
    first.erase(first.begin() + i), second.erase(second.begin() + i);
    edges.erase(edges.begin() + i);
  }
};

/// Grows chains of the listed faces along the pairs of one shell.
struct ChainBuilder {
  QelSoftwareConfiguration* configuration;
  QelListPtrQelFace& faces;
  QelRawCollint& order;
  QelRawCollint& orientations;
  QelRawCollint& connections;
  PairTable& pairs;
  const double* thresholds;
  /// The faces of the shell being chained; null for a body of one domain.
  const QelCellHashTable* shellFaces;

  /// The neighbour of a face among the first matching entries, with its index in the list.
  bool FindNeighbour(const QelFace* face, size_t& entry, QelFace*& neighbour, int& index) const {
    for (size_t i = 0; i < pairs.edges.size(); ++i) {
      if (pairs.first[i] != face) continue;
      index = faces.Locate(pairs.second[i]);
      if (index > 0) return entry = i, neighbour = pairs.second[i], true;
      break;
    }
    for (size_t i = 0; i < pairs.edges.size(); ++i) {
      if (pairs.second[i] != face) continue;
      index = faces.Locate(pairs.first[i]);
      if (index > 0) return entry = i, neighbour = pairs.first[i], true;
      break;
    }
    return false;
  }

  /// Follows the neighbours of a face from position p until there is none.
  void Grow(QelFace* current, int p) {
    size_t entry = 0;
    QelFace* next = nullptr;
    int index = 0;
    while (!pairs.IsEmpty() && FindNeighbour(current, entry, next, index)) {
      unsigned char before = 0, sameSense = 1;
      const int quality = QelFrFFSTopologicalUtilities::GetConnectionQuality(
          configuration, pairs.edges[entry], current, next, before, sameSense, thresholds[0],
          thresholds[1], thresholds[2], thresholds[3]);
      if (orientations[p] == -1) before = !before;
      if (!before) {
        order.Append(index);
        orientations.Append(sameSense ? 1 : -1);
        connections.Append(quality);
        ++p;
      } else {
        connections.InsertAt(p, quality);
        order.InsertAt(p, index);
        orientations.InsertAt(p, sameSense ? -1 : 1);
      }
      pairs.Erase(entry);
      current = next;
    }
  }

  /// The first face of the list not placed yet, from 1; 0 when all are. Faces of other shells
  /// wait for their own shell.
  int FirstUnplaced() const {
    for (int k = 1; k <= faces.Size(); ++k) {
      if (shellFaces && (!faces[k] || shellFaces->Locate(faces[k]) == 0)) continue;
      if (order.Locate(k) == 0) return k;
    }
    return 0;
  }

  /// Chains from the start face forwards, backwards and on from the last face, then starts new
  /// chains from the faces left.
  void Run(int start) {
    order.Append(start);
    orientations.Append(1);
    int chainStart = order.Size();
    while (!pairs.IsEmpty()) {
      Grow(faces[order[chainStart]], chainStart);
      if (pairs.IsEmpty()) break;
      Grow(faces[order[chainStart]], chainStart);
      if (pairs.IsEmpty()) break;
      Grow(faces[order[order.Size()]], order.Size());
      if (pairs.IsEmpty() || faces.Size() < 2) break;
      const int unplaced = FirstUnplaced();
      if (unplaced == 0) break;
      order.Append(unplaced);
      orientations.Append(1);
      connections.Append(-1);
      chainStart = order.Size();
    }
  }
};

/// The face of the list that starts the work on a shell; 0 when there is none.
int StartFace(const QelListPtrQelFace& faces, const QelShell& shell, bool singleDomain) {
  if (faces.IsEmpty()) return 0;
  if (singleDomain) return faces[1] ? 1 : 0;
  const std::unique_ptr<QelCellHashTable> table(shell.GetCellTable(2));
  for (int k = 1; k <= faces.Size(); ++k) {
    if (!faces[k]) return 0;
    if (table && table->Locate(faces[k]) > 0) return k;
  }
  return 0;
}

}  // namespace

void QelFrFFSTopologicalUtilities::GetSequenceOfFaces(
    QelSoftwareConfiguration* configuration, QelListPtrQelFace& faces, QelBody* body,
    QelRawCollint& order, QelRawCollint& orientations, QelRawCollint& connections,
    double gapThreshold, double angleThreshold, double curvatureThreshold, double unused) {
  order.RemoveAll();
  orientations.RemoveAll();
  connections.RemoveAll();
  if (!body) return;
  const std::unique_ptr<QelCellHashTable> edges(body->GetCellTable(1));
  if (!edges) return;
  const double thresholds[4] = {gapThreshold, angleThreshold, curvatureThreshold, unused};
  // Entries of a shell that no chain used stay for the next ones.
  PairTable pairs;
  const int domains = body->GetNbDomains();
  for (int s = 1; s <= domains; ++s) {
    if (s > 1) connections.Append(-1);
    const auto* shell = dynamic_cast<const QelShell*>(body->GetDomain(s));
    if (!shell) continue;
    for (QelCell* cell = edges->Next(nullptr); cell; cell = edges->Next(cell)) {
      auto* edge = dynamic_cast<QelEdge*>(cell);
      if (!edge) continue;
      QelFace* bounded[2] = {nullptr, nullptr};
      QelTopTools::GetBnddFacesOnShell(edge, shell, body, bounded, 2);
      if (bounded[0] && bounded[1]) pairs.Add(bounded[0], bounded[1], edge);
    }
    const int start = StartFace(faces, *shell, domains == 1);
    if (start == 0) continue;
    const std::unique_ptr<QelCellHashTable> shellFaces(domains == 1 ? nullptr
                                                                    : shell->GetCellTable(2));
    ChainBuilder builder{configuration, faces, order,      orientations,
                         connections,   pairs, thresholds, shellFaces.get()};
    builder.Run(start);
  }
}

}  // namespace galvorn
