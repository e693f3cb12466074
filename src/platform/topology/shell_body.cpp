#include <cmath>
#include <deque>
#include <memory>
#include <numeric>
#include <vector>

#include "galvorn/platform/analysis/edge_curve_computation.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/box_tree.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/builders.h"
#include "platform/topology/bounded_edge.h"

namespace galvorn {
namespace {

using geometry_checks::Require;
using geometry_checks::RequireOperand;

// The four sides of a face, as `QelCreateFaceBody` makes them: low v, high u, high v, low u. Each
// p-line runs along +u or +v; the loop runs the first two forward and the last two backward. The
// corners count counter-clockwise from (u0, v0).
constexpr int kSidesPerFace = 4;
constexpr short kLoopSense[kSidesPerFace] = {1, 1, -1, -1};
constexpr int kStartCorner[kSidesPerFace] = {0, 1, 3, 0};
constexpr int kEndCorner[kSidesPerFace] = {1, 2, 2, 3};
constexpr double kCornerRatios[kSidesPerFace][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

/// The points at which a side is sampled to find whether it collapses to a point.
constexpr int kCollapseSamples = 5;

/// One side of one face.
struct Side {
  QelHold<QelPLine> line;
  QelMathPoint start;
  QelMathPoint end;
  bool collapsed = false;
  int partner = -1;              ///< the side that coincides with it, or -1
  short partnerSense = 1;        ///< +1 when the partner runs the same way
  QelHold<QelEdgeCurve> merged;  ///< on the lower side of a pair: the curve of both
};

/// Classes of equal items, joined one pair at a time.
class Partition {
 public:
  explicit Partition(int count) : _Parent(count) { std::iota(_Parent.begin(), _Parent.end(), 0); }

  int Find(int item) {
    while (_Parent[item] != item) item = _Parent[item] = _Parent[_Parent[item]];
    return item;
  }
  void Join(int first, int second) {
    const int a = Find(first), b = Find(second);
    if (a != b) _Parent[std::max(a, b)] = std::min(a, b);  // the lowest item leads its class
  }

 private:
  std::vector<int> _Parent;
};

/// The working data of one build. Side k of face f is `sides[4 f + k]`, corner c is `4 f + c`.
struct ShellBuild {
  const QelGeoFactory* factory;
  std::vector<QelSurface*> surfaces;
  double tolerance;
  std::vector<Side> sides = {};
  std::vector<short> orientations = {};  ///< per face, against its surface
  std::vector<int> shellOf = {};         ///< per face: the first face of its shell
  Partition corners{0};

  int FaceCount() const { return static_cast<int>(surfaces.size()); }
  bool Near(const QelMathPoint& p, const QelMathPoint& q) const {
    return p.DistanceTo(q) <= tolerance;
  }
};

void RequireInputs(const std::vector<QelSurface*>& surfaces,
                   const std::vector<QelSurLimits>& limits, double tolerance) {
  if (surfaces.empty() || limits.size() != surfaces.size()) {
    geometry_checks::RaiseBadValueWithDetail(
        "number of surfaces or limits",
        "%zu surfaces and %zu limits, where at least 1 surface and as many limits are needed",
        surfaces.size(), limits.size());
  }
  QelRequirePositive(tolerance, "tolerance", QelInputErrorClass::kGeometry);
  for (const QelSurface* surface : surfaces) RequireOperand(surface, "surface");
}

/// The four p-lines of each face, with their ends, in the factory until their edges hold them.
void MakeSides(ShellBuild& build, const std::vector<QelSurLimits>& limits) {
  for (int face = 0; face < build.FaceCount(); ++face) {
    const QelSurface* surface = build.surfaces[face];
    const QelSurLimits box = limits[face].IsEmpty() ? surface->GetLimits() : limits[face];
    if (!(box.GetULow() < box.GetUHigh() && box.GetVLow() < box.GetVHigh())) {
      geometry_checks::RaiseBadValueWithDetail(
          "limits",
          "of face %d, from %.17g to %.17g in u and from %.17g to %.17g in v, do not "
          "increase",
          face + 1, box.GetULow(), box.GetUHigh(), box.GetVLow(), box.GetVHigh());
    }
    for (int k = 0; k < kSidesPerFace; ++k) {
      const double* from = kCornerRatios[kStartCorner[k]];
      const double* to = kCornerRatios[kEndCorner[k]];
      Side side;
      side.line = QelHoldAsOperand(build.factory->CreatePLine(
          QelSurParam(from[0], from[1], box), QelSurParam(to[0], to[1], box), surface));
      const QelCrvLimits range = side.line->GetLimits();
      side.start = side.line->EvalPoint(range.GetLow());
      side.end = side.line->EvalPoint(range.GetHigh());
      side.collapsed = true;
      for (int i = 1; i < kCollapseSamples && side.collapsed; ++i) {
        const double t =
            range.GetLow().GetParam() +
            (range.GetHigh().GetParam() - range.GetLow().GetParam()) * i / (kCollapseSamples - 1);
        side.collapsed = build.Near(side.start, side.line->EvalPoint(side.line->CreateParam(t)));
      }
      build.sides.push_back(std::move(side));
    }
  }
}

/// The merged curve of two sides when they coincide from end to end, else null. It runs as the
/// first side does.
QelHold<QelEdgeCurve> MergeSides(const ShellBuild& build, const Side& first, const Side& second) {
  const std::unique_ptr<QelEdgeCurveComputation, void (*)(QelEdgeCurveComputation*)> computation(
      QelCreateEdgeCurveComputation(build.factory, nullptr, first.line.Get(), second.line.Get()),
      [](QelEdgeCurveComputation* op) { op->Release(); });
  computation->SetTolerance(build.tolerance);
  computation->Run();
  QelHold<QelEdgeCurve> merged = QelHoldAsOperand(computation->GetEdgeCurve());
  if (!merged) return merged;
  const QelCrvLimits range = merged->GetLimits();
  const bool covers = build.Near(merged->EvalPoint(range.GetLow()), first.start) &&
                      build.Near(merged->EvalPoint(range.GetHigh()), first.end);
  return covers ? merged : QelHold<QelEdgeCurve>();
}

/// Pairs the sides that coincide. Candidates start near one end of the side; they must match at
/// both ends, then along their whole length.
void MatchSides(ShellBuild& build) {
  std::vector<QelMathBox> starts;
  for (const Side& side : build.sides) {
    QelMathBox box;
    if (!side.collapsed) box.AddInside(side.start);
    starts.push_back(box);
  }
  const QelMathBoxTree tree(starts);
  std::vector<int> candidates;
  for (int a = 0; a < static_cast<int>(build.sides.size()); ++a) {
    Side& first = build.sides[a];
    if (first.collapsed) continue;
    for (const QelMathPoint& end : {first.start, first.end}) {
      QelMathBox probe;
      probe.AddInside(end);
      tree.FindNear(probe, build.tolerance, candidates);
      for (const int b : candidates) {
        Side& second = build.sides[b];
        if (b <= a || second.partner == a) continue;
        short sense = 0;
        if (build.Near(first.start, second.start) && build.Near(first.end, second.end)) sense = 1;
        if (build.Near(first.start, second.end) && build.Near(first.end, second.start)) sense = -1;
        if (sense == 0) continue;
        QelHold<QelEdgeCurve> merged = MergeSides(build, first, second);
        if (!merged) continue;
        Require(first.partner < 0 && second.partner < 0, "a side shared by three faces",
                "a side meets two others within the tolerance, where a shell's side has one");
        first.partner = b;
        second.partner = a;
        first.partnerSense = second.partnerSense = sense;
        first.merged = std::move(merged);
      }
    }
  }
}

/// Joins the corners that paired sides bring together.
void JoinCorners(ShellBuild& build) {
  build.corners = Partition(static_cast<int>(build.sides.size()));
  for (int a = 0; a < static_cast<int>(build.sides.size()); ++a) {
    const Side& side = build.sides[a];
    const int b = side.partner;
    if (b < a) continue;
    const int faceA = a / kSidesPerFace, kA = a % kSidesPerFace;
    const int faceB = b / kSidesPerFace, kB = b % kSidesPerFace;
    const int startB = kSidesPerFace * faceB + kStartCorner[kB];
    const int endB = kSidesPerFace * faceB + kEndCorner[kB];
    const bool same = side.partnerSense > 0;
    build.corners.Join(kSidesPerFace * faceA + kStartCorner[kA], same ? startB : endB);
    build.corners.Join(kSidesPerFace * faceA + kEndCorner[kA], same ? endB : startB);
  }
}

/// Orients the faces of each shell from its first face, so that each shared edge is run once each
/// way: the orientations o of two faces that share sides a and b satisfy
/// o_b = -o_a · sense_a · sense_b · (+1 when a and b run the same way, else -1).
void OrientFaces(ShellBuild& build) {
  build.orientations.assign(build.FaceCount(), 0);
  build.shellOf.assign(build.FaceCount(), -1);
  for (int first = 0; first < build.FaceCount(); ++first) {
    if (build.shellOf[first] >= 0) continue;
    build.shellOf[first] = first;
    build.orientations[first] = 1;
    std::deque<int> pending = {first};
    while (!pending.empty()) {
      const int face = pending.front();
      pending.pop_front();
      for (int k = 0; k < kSidesPerFace; ++k) {
        const Side& side = build.sides[kSidesPerFace * face + k];
        if (side.partner < 0) continue;
        const int other = side.partner / kSidesPerFace;
        const short wanted =
            static_cast<short>(-build.orientations[face] * kLoopSense[k] *
                               kLoopSense[side.partner % kSidesPerFace] * side.partnerSense);
        if (build.orientations[other] == 0) {
          build.orientations[other] = wanted;
          build.shellOf[other] = first;
          pending.push_back(other);
        }
        Require(build.orientations[other] == wanted, "faces that can be oriented alike",
                "a face would need both orientations to follow its neighbours: the shell is "
                "not orientable");
      }
    }
  }
}

/// The vertices, edges, faces and shells.
void MakeCells(ShellBuild& build, QelBody& body) {
  std::vector<QelVertex*> vertexOf(build.sides.size(), nullptr);
  const auto vertex = [&](int corner) {
    QelVertex*& made = vertexOf[build.corners.Find(corner)];
    if (made == nullptr) made = body.CreateVertex();
    return made;
  };

  std::vector<QelEdge*> edgeOf(build.sides.size(), nullptr);
  for (int a = 0; a < static_cast<int>(build.sides.size()); ++a) {
    const Side& side = build.sides[a];
    if (side.partner >= 0 && side.partner < a) {
      edgeOf[a] = edgeOf[side.partner];
      continue;
    }
    const int face = a / kSidesPerFace, k = a % kSidesPerFace;
    const QelCurve* curve =
        side.merged ? static_cast<const QelCurve*>(side.merged.Get()) : side.line.Get();
    edgeOf[a] = topology_building::CreateBoundedEdge(body, curve, curve->GetLimits(),
                                                     vertex(kSidesPerFace * face + kStartCorner[k]),
                                                     vertex(kSidesPerFace * face + kEndCorner[k]));
  }

  std::vector<QelFace*> faces;
  for (int face = 0; face < build.FaceCount(); ++face) {
    std::vector<QelEdge*> edges;
    std::vector<short> senses;
    for (int k = 0; k < kSidesPerFace; ++k) {
      const int a = kSidesPerFace * face + k;
      const Side& side = build.sides[a];
      const bool followsPartner = side.partner >= 0 && side.partner < a;
      edges.push_back(edgeOf[a]);
      senses.push_back(
          static_cast<short>(kLoopSense[k] * (followsPartner ? side.partnerSense : 1)));
    }
    QelLoop* loop = body.CreateLoop(edges, senses, /*outer=*/true);
    faces.push_back(body.CreateFace(build.surfaces[face], {loop}));
  }

  for (int first = 0; first < build.FaceCount(); ++first) {
    if (build.shellOf[first] != first) continue;
    std::vector<QelFace*> members;
    std::vector<short> orientations;
    for (int face = first; face < build.FaceCount(); ++face) {
      if (build.shellOf[face] != first) continue;
      members.push_back(faces[face]);
      orientations.push_back(build.orientations[face]);
    }
    body.CreateShell(members, orientations);
  }
}

}  // namespace

QelBody* QelCreateShellBody(const QelGeoFactory* factory, const std::vector<QelSurface*>& surfaces,
                            const std::vector<QelSurLimits>& limits, double tolerance) {
  RequireInputs(surfaces, limits, tolerance);
  QelTemporary<QelBody> body(QelCreateBody(factory));
  ShellBuild build{.factory = factory, .surfaces = surfaces, .tolerance = tolerance};
  MakeSides(build, limits);
  MatchSides(build);
  JoinCorners(build);
  OrientFaces(build);
  MakeCells(build, *body);
  return body.Release();
}

}  // namespace galvorn
