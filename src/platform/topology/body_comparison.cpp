/*
 * Decides whether two bodies have the same structure and, within a tolerance, the same geometry.
 * QelCompareBodies settles null bodies, the tolerance and the configuration, then BodyComparison
 * descends from domains to cells, and from faces to their loops and edges. Counts and types are
 * compared before geometry. Edges and surfaces are matched by sampling points on one and measuring
 * their distance to the other, in both directions, so differently parametrized shapes can still be
 * equal.
 */
#include <algorithm>
#include <memory>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/builders.h"
#include "galvorn/platform/topology/point_in_face.h"

namespace galvorn {
namespace {

constexpr int kLeastFaceSamples = 12;
constexpr int kFaceSamplesPerArc = 4;
constexpr int kHighestDimension = 2;

/// The middles of even steps between the knots of a range, so that no patch goes unseen.
std::vector<double> SampleRange(const QelKnotVector* knots, double low, double high) {
  std::vector<double> cuts{low};
  for (int rank = 1; knots && rank <= knots->GetNumberOfKnots(); ++rank) {
    const double knot = knots->GetKnotValue(rank);
    if (low < knot && knot < high) cuts.push_back(knot);
  }
  cuts.push_back(high);
  // Both ends of the range are always in the list, so there is at least one arc to divide by.
  const int arcCount = static_cast<int>(cuts.size()) - 1;
  // One arc gets 12 samples and two get 6 each. Five get 4 each, because 12 / 5 = 2 falls below
  // the least number per arc.
  const int steps = std::max(kFaceSamplesPerArc, kLeastFaceSamples / arcCount);
  std::vector<double> samples;
  for (int arc = 0; arc < arcCount; ++arc) {
    for (int i = 0; i < steps; ++i) {
      samples.push_back(cuts[arc] + (cuts[arc + 1] - cuts[arc]) * (i + 0.5) / steps);
    }
  }
  return samples;
}

/// An edge as a domain runs through it.
struct DirectedEdge {
  DirectedEdge(const QelEdge& edge, short orientation) : limits(edge.GetLimits()) {
    curve = edge.GetCurve(&sense);
    // Two reversals cancel: an edge with sense -1 on its curve, used with orientation -1, runs
    // along the curve again.
    sense *= orientation;
  }

  QelMathPoint GetStart() const {
    return curve->EvalPoint(sense > 0 ? limits.GetLow() : limits.GetHigh());
  }

  const QelCurve* curve = nullptr;
  QelCrvLimits limits;
  short sense = 1;
};

// Pairs domains and cells strictly by rank, so two bodies of the same shape whose parts are listed
// in another order normally count as different.
class BodyComparison {
 public:
  /// The distances run at the level of the configuration, which may be null.
  BodyComparison(const QelSoftwareConfiguration* configuration, double tolerance)
      : _Configuration(configuration), _Tolerance(tolerance) {}

  bool AreEqual(const QelBody& a, const QelBody& b) const {
    if (a.GetNbDomains() != b.GetNbDomains()) return false;
    for (int rank = 1; rank <= a.GetNbDomains(); ++rank) {
      if (!AreEqual(*a.GetDomain(rank), *b.GetDomain(rank))) return false;
    }
    for (int dimension = 0; dimension <= kHighestDimension; ++dimension) {
      const QelListPtrQelCell cellsA = a.GetCells(dimension);
      const QelListPtrQelCell cellsB = b.GetCells(dimension);
      if (cellsA.Size() != cellsB.Size()) return false;
      // Cells within the domains were dealt with by the loop above, so only the others are paired
      // here. With 12 edges in the domains and 14 in all, ranks 13 and 14 are compared.
      for (int rank = CountInDomains(a, dimension) + 1; rank <= cellsA.Size(); ++rank) {
        if (!AreEqual(*cellsA[rank], 1, *cellsB[rank], 1)) return false;
      }
    }
    return true;
  }

 private:
  /// Those come first among the body's cells.
  static int CountInDomains(const QelBody& body, int dimension) {
    QelCellHashTable table;
    for (int rank = 1; rank <= body.GetNbDomains(); ++rank) {
      body.GetDomain(rank)->CollectCells(dimension, table);
    }
    return table.Size();
  }

  bool AreEqual(const QelDomain& a, const QelDomain& b) const {
    if (a.GetType() != b.GetType() || a.GetNbCells() != b.GetNbCells()) return false;
    for (int rank = 1; rank <= a.GetNbCells(); ++rank) {
      short orientationA = 0;
      short orientationB = 0;
      const QelCell* cellA = a.GetCell(rank, &orientationA);
      const QelCell* cellB = b.GetCell(rank, &orientationB);
      if (!AreEqual(*cellA, orientationA, *cellB, orientationB)) return false;
    }
    return true;
  }

  /// For two cells of one dimension.
  bool AreEqual(const QelCell& a, short orientationA, const QelCell& b, short orientationB) const {
    // This comes first because the geometry is dereferenced below. The casts of b further down
    // rely on both cells having the same dimension.
    if (!a.GetGeometry() || !b.GetGeometry()) return !a.GetGeometry() && !b.GetGeometry();
    if (const QelFace* face = QelCast<QelFace>(&a)) {
      // Faces must agree in orientation. For edges it is folded into the sense instead, so a
      // reversed curve that is run backwards still matches.
      return orientationA == orientationB && AreEqual(*face, static_cast<const QelFace&>(b));
    }
    if (const QelEdge* edge = QelCast<QelEdge>(&a)) {
      const DirectedEdge first(*edge, orientationA);
      const DirectedEdge second(static_cast<const QelEdge&>(b), orientationB);
      // Each test catches what the others miss. A short edge follows a longer one that covers it,
      // but not the other way round; two full circles follow each other even when they start at
      // different points.
      return AreClose(first.GetStart(), second.GetStart()) && Follows(first, second) &&
             Follows(second, first);
    }
    const QelMacroPoint& first = *static_cast<const QelVertex&>(a).GetMacroPoint();
    const QelMacroPoint& second = *static_cast<const QelVertex&>(b).GetMacroPoint();
    // A macro point without points has no position to measure, so it equals only another such.
    if (first.GetNumberOfPoints() == 0) return second.GetNumberOfPoints() == 0;
    return second.GetNumberOfPoints() > 0 && AreClose(first.GetMathPoint(), second.GetMathPoint());
  }

  bool AreEqual(const QelFace& a, const QelFace& b) const {
    if (a.GetNbDomains() != b.GetNbDomains()) return false;
    for (int rank = 1; rank <= a.GetNbDomains(); ++rank) {
      if (!AreEqual(*a.GetDomain(rank), *b.GetDomain(rank))) return false;
    }
    // Equal loops do not settle the surfaces: a flat disc and a dome can share one boundary
    // circle. Both directions are needed, as each call samples only its first face.
    return LiesOn(a, b) && LiesOn(b, a);
  }

  bool AreClose(const QelMathPoint& a, const QelMathPoint& b) const {
    return a.DistanceTo(b) <= _Tolerance;
  }

  /// Whether the edge lies on the other and, on the whole, runs its way.
  bool Follows(const DirectedEdge& edge, const DirectedEdge& other) const {
    const std::unique_ptr<QelDistanceMinPtCrv> search(QelCreateDistanceMin(
        nullptr, _Configuration, edge.GetStart(), other.curve, QelSkillAdvanced));
    search->SetLimits(other.limits);
    double agreement = 0;
    QelMathBox extent;
    for (const QelCrvParam& param : edge.curve->GetSampleParams(edge.limits)) {
      const QelMathPoint point = edge.curve->EvalPoint(param);
      search->SetPoint(point);
      search->Run();
      // Written as a negation so that a distance that is not a number fails too.
      if (!(search->GetDistance() <= _Tolerance)) return false;
      extent.AddInside(point);
      // The dot product is positive where the two curves run the same way at the matched points.
      // The sum is judged rather than each sample, so a few stray signs do not decide.
      agreement +=
          edge.curve->EvalFirstDeriv(param).Dot(other.curve->EvalFirstDeriv(search->GetCrvParam()));
    }
    const bool collapsed = extent.GetDiagonal() <= _Tolerance;
    // An edge no larger than the tolerance has no direction worth comparing. Otherwise the senses
    // turn the sum from curves to edges: curves that run against each other with a sum of -8, and
    // senses 1 and -1, give 8, so the edges run the same way.
    return collapsed || agreement * edge.sense * other.sense > 0;
  }

  /// Whether the inside of the face lies on the other's surface, within the other's box.
  bool LiesOn(const QelFace& face, const QelFace& other) const {
    const QelSurface& surface = *face.GetSurface();
    const QelSurLimits& box = face.Get2DBoundingBox();
    QelPositionPtFaceOperator position(_Configuration, box.GetLow(), &face);
    // The point given here is only a start value, since SetPoint replaces it before each run.
    const std::unique_ptr<QelDistanceMinPtSur> search(QelCreateDistanceMin(
        nullptr, _Configuration, QelMathO, other.GetSurface(), QelSkillAdvanced));
    search->SetLimits(other.Get2DBoundingBox());
    const auto samplesV = SampleRange(surface.GetKnotVectorV(), box.GetVLow(), box.GetVHigh());
    for (const double u : SampleRange(surface.GetKnotVectorU(), box.GetULow(), box.GetUHigh())) {
      for (const double v : samplesV) {
        search->SetPoint(surface.EvalPoint({u, v}));
        search->Run();
        // The samples fill the whole parameter box, so some may fall in a hole or beyond the outer
        // loop. A point too far from the other surface counts against the face only if it is not
        // outside the face, and the position is worked out only for such points.
        if (search->GetDistance() <= _Tolerance) continue;
        position.SetSurParam({u, v});
        position.Run();
        if (position.GetPosition() != QelPositionPtFaceOperator::kOutside) return false;
      }
    }
    return true;
  }

  const QelSoftwareConfiguration* _Configuration;
  double _Tolerance;
};

}  // namespace

int QelCompareBodies(const QelSoftwareConfiguration* configuration, const QelBody* first,
                     const QelBody* second, double tolerance) {
  // Two null bodies are equal, and one null body differs from any other. As in the result below, 0
  // means equal and 1 different.
  if (first == nullptr || second == nullptr) return first == second ? 0 : 1;
  // Below the level the distances ran at level 0 whatever the caller's.
  const bool atTheCallersLevel =
      GetVyrLevel(configuration) >= QelVyrVersionLevel_BodyComparison_DistancesAtTheCallersLevel;
  // A tolerance that is zero, negative or not a number is replaced by the resolution of the first
  // body's factory.
  const BodyComparison comparison(atTheCallersLevel ? configuration : nullptr,
                                  tolerance > 0 ? tolerance : first->GetFactory()->GetResolution());
  return comparison.AreEqual(*first, *second) ? 0 : 1;
}

int QelCompareBodies(const QelBody* first, const QelBody* second, double tolerance) {
  return QelCompareBodies(nullptr, first, second, tolerance);
}

}  // namespace galvorn
