/*
 * Closes the joint between two NURBS surfaces by rewriting the six poles of each along their
 * common border. HermetizeJunction matches the corners of the two pole grids, reads the border row
 * and the row behind it on each side in the same running order, computes a common row and writes
 * the result back. Where a surface has two poles in u, the row may first be projected on that
 * surface's corner tangent planes. The surfaces are changed only in the last loop, so an answer
 * other than kClosed leaves both as they were.
 */
#include <array>
#include <cmath>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/fillet/topological_utilities.h"
#include "surface/fillet/sections/support_curvature.h"

namespace galvorn {
namespace {

enum JunctionAnswer : int {
  kClosed = 0,
  kNoSurface = 1,
  kNoFactory = 2,
  kTooManyCorners = -1,
  kTooFewCorners = -2,
  kWrongIso = -3,
  kCornersTooFar = -4,
};

using Row = std::array<QelMathPoint, 6>;

/// A corner 2 a + b of a surface: pole index 1 (a = 0) or nU (a = 1) in u, likewise b in v.
struct Corner {
  int a = 0, b = 0;
};

/// Where a surface meets the junction: its six junction poles and the six of the next row, by
/// their index pairs from 1.
struct JunctionSide {
  QelNurbsSurface* surface = nullptr;
  Corner best, second;
  int iu[6] = {}, iv[6] = {}, nextU[6] = {}, nextV[6] = {};
  Row poles, next;
  bool alongV = false;  ///< the junction runs along v, at one u index
};

// Corner numbers of -1 mark a place that no pair has filled.
struct CornerPair {
  double squared;
  int first, second;  ///< corner numbers 2 a + b
};

// Corner 2 has a = 1 and b = 0, so it is the pole (nU, 1); corner 1 is the pole (1, nV).
QelMathPoint CornerPole(const QelNurbsSurface& surface, int corner) {
  const int a = corner / 2, b = corner % 2;
  return surface.GetOneControlPoint(a ? surface.GetNumberOfControlPointsU() : 1,
                                    b ? surface.GetNumberOfControlPointsV() : 1);
}

int Trace(int answer, const char* text) {
  QelVyrOutput::GetOut() << text << "\n";
  return answer;
}

/// The three closest pairs of corners and the count of those within the tolerance.
int MatchCorners(const QelNurbsSurface& first, const QelNurbsSurface& second, double tolerance,
                 double infinite, CornerPair (&best)[3]) {
  int close = 0;
  best[0] = {infinite, 0, 0}, best[1] = best[2] = {infinite, -1, -1};
  bool started = false;
  for (int c1 = 0; c1 < 4; ++c1) {
    for (int c2 = 0; c2 < 4; ++c2) {
      const double d = (CornerPole(first, c1) - CornerPole(second, c2)).SquareNorm();
      // Counts with the tolerance itself, not with the wider limit that accepts a pair.
      // ChooseCornerPairs uses the count to refuse a junction with more than two such pairs, where
      // the common border is ambiguous.
      if (d < tolerance * tolerance) ++close;
      const CornerPair pair{d, c1, c2};
      if (!started) {
        best[0] = pair, started = true;
      } else if (d < best[0].squared) {
        best[2] = best[1], best[1] = best[0], best[0] = pair;
      } else if (d < best[1].squared) {
        best[2] = best[1], best[1] = pair;
      } else if (d < best[2].squared) {
        best[2] = pair;
      }
    }
  }
  return close;
}

/// Reads the junction of one surface through its two matched corners. False when the junction
/// does not hold six poles, or when the corners are diagonally opposite.
bool ReadSide(QelNurbsSurface* surface, int bestCorner, int secondCorner, JunctionSide& side) {
  side.surface = surface;
  side.best = {bestCorner / 2, bestCorner % 2};
  side.second = {secondCorner / 2, secondCorner % 2};
  const int nU = surface->GetNumberOfControlPointsU(), nV = surface->GetNumberOfControlPointsV();
  // Corners with the same a lie at one u end, so the junction runs along v and must have the six
  // poles that a Row holds.
  if (side.best.a == side.second.a) {
    if (nV != 6) return false;
    side.alongV = true;
    // The next row is one index inwards: 2 from the low end, nU - 1 from the high end. With nU = 2
    // it is the opposite border.
    const int u = side.best.a ? nU : 1, nextU = side.best.a ? nU - 1 : 2;
    for (int k = 0; k < 6; ++k) {
      // Runs from the best corner to the second, so that k means the same place on both surfaces.
      // With b = 1 at the best corner, v goes from 6 down to 1.
      const int v = side.best.b == 0 ? 1 + k : 6 - k;
      side.iu[k] = u, side.iv[k] = v, side.nextU[k] = nextU, side.nextV[k] = v;
    }
  } else if (side.best.b == side.second.b) {
    if (nU != 6) return false;
    const int v = side.best.b ? nV : 1, nextV = side.best.b ? nV - 1 : 2;
    for (int k = 0; k < 6; ++k) {
      const int u = side.best.a == 0 ? 1 + k : 6 - k;
      side.iu[k] = u, side.iv[k] = v, side.nextU[k] = u, side.nextV[k] = nextV;
    }
  } else {
    return false;  // diagonal corners: no row joins them
  }
  for (int k = 0; k < 6; ++k) {
    side.poles[k] = surface->GetOneControlPoint(side.iu[k], side.iv[k]);
    side.next[k] = surface->GetOneControlPoint(side.nextU[k], side.nextV[k]);
  }
  return true;
}

/// The pole that moves less on the side nearer to its next row.
QelMathPoint Blend(const JunctionSide& a, const JunctionSide& b, int k, double zeroLength) {
  // Each pole is weighted by the other side's distance to its next row. With da = 1 and db = 3 the
  // result is (b + 3 a) / 4, so a moves a quarter of the way and b three quarters.
  const double da = (a.poles[k] - a.next[k]).Norm(), db = (b.poles[k] - b.next[k]).Norm();
  // When both next rows lie on their junction poles the weights vanish, and the midpoint is taken
  // instead of dividing by zero.
  if (da + db < zeroLength) return a.poles[k] + 0.5 * (b.poles[k] - a.poles[k]);
  return QelMathPoint((da * (b.poles[k] - QelMathPoint()) + db * (a.poles[k] - QelMathPoint())) /
                      (da + db));
}

/// Pole 3 (k = 2) or 4 (k = 3) on the line through the two next-row poles, where it meets the
/// plane of the second surface's junction poles near it.
QelMathPoint MiddlePole(const JunctionSide& a, const JunctionSide& b, int k, short level,
                        double zeroLength, double zeroRatio) {
  const QelMathPoint blend = Blend(a, b, k, zeroLength);
  const QelMathVector across = b.next[k] - a.next[k];
  const double span = across.Norm();
  // Poles 1 and 4 are the inner ones beside k = 2 and k = 3. The one that is not the neighbour
  // gives the plane its third point.
  const int neighbour = k == 2 ? 1 : 4, far = k == 2 ? 4 : 1;
  const QelMathPoint m = b.poles[k] + 0.1 * (b.poles[neighbour] - b.poles[k]);
  const QelMathVector normal =
      (b.poles[neighbour] - b.poles[k]).Cross(b.poles[neighbour] - b.poles[far]).Normalized();
  if (span < zeroLength) return blend;
  const QelMathVector d = across / span;
  const double slope = d.Dot(normal);
  if (std::fabs(slope) < zeroRatio) return blend;
  // t is measured from the second surface's next-row pole back towards the first's. With those at
  // z = 4 and z = 0 and the plane z = 1, t = 3 and the pole lands at z = 1.
  const double t = (b.next[k] - m).Dot(normal) / slope;
  const QelMathPoint onLine = b.next[k] - t * d;
  // From this level on, a meeting point further from the second next-row pole than the span is
  // given up for the blend; earlier levels keep it, however far it lies.
  if (std::fabs(t) > span && level >= QelVyrVersionLevel_Fillet_HermetizeJunction2ndWay) {
    QelVyrOutput::GetOut() << " HermetizeJunction: recadrage correction de pole "
                           << (k == 2 ? 1 : 2) << " : " << (a.poles[0] - a.poles[5]).Norm() << ", "
                           << onLine.DistanceTo(blend) << "\n";
    return blend;
  }
  return onLine;
}

void TraceGaps(const Row& common, const JunctionSide& a, const JunctionSide& b, int option,
               double tolerance) {
  double gaps[6];
  bool small = true;
  const double threshold = 0.5 *
                           ((a.poles[0] - a.poles[5]).Norm() + (b.poles[0] - b.poles[5]).Norm()) *
                           10 * tolerance * tolerance * tolerance;
  for (int k = 0; k < 6; ++k) {
    gaps[k] = a.poles[k].DistanceTo(b.poles[k]);
    small = small && gaps[k] < threshold;
  }
  (void)common;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (small) {
    out << " HermetizeJunction f" << option
        << " : QelMax(vNorm, v0Norm, v1Norm, v2Norm, v3Norm, v_Norm) < " << threshold << "\n";
  } else {
    out << " HermetizeJunction f" << option << " : norme de v0, v1, v2, v3 : " << gaps[0] << ", "
        << gaps[1] << ", " << gaps[4] << ", " << gaps[5] << "\n";
    out << " HermetizeJunction f" << option << " : norme de v, v_ : " << gaps[2] << ", " << gaps[3]
        << "\n";
  }
}

/// Moves the end poles of the row into the surface's tangent planes at its two junction corners,
/// and poles 3 and 4 too where the surface hardly bends along the junction.
void AdjustToCornerPlanes(const JunctionSide& side, const Row& common, double resolution,
                          Row& row) {
  const QelNurbsSurface& surface = *side.surface;
  const QelFrFFSSupportCurvature curvature(surface.GetFactory(), nullptr, &surface);
  const QelSurLimits limits = surface.GetMaxLimits();
  // End 0 is the best corner with poles 0, 1 and 2, end 1 the second corner with poles 5, 4 and 3.
  // Poles that are not projected keep the value `row` came in with.
  for (int end = 0; end < 2; ++end) {
    const Corner corner = end == 0 ? side.best : side.second;
    const QelSurParam param(corner.a, corner.b, limits);
    QelMathVector normal(1, 0, 0), du, dv;
    surface.EvalNormal(param, normal);
    surface.EvalFirstDeriv(param, du, dv);
    // The plane passes through the surface's own corner pole, not the common one, so that the
    // moved poles stay in the tangent plane the surface had there.
    const QelMathPlane plane(side.poles[end == 0 ? 0 : 5], normal);
    const QelMathVector along = (side.alongV ? dv : du).Normalized();
    QelMathVector unused;
    const bool flat = std::fabs(curvature.EvalNormalCurvature(param, along, unused)) < resolution;
    const int outer = end == 0 ? 0 : 5, inner = end == 0 ? 1 : 4, middle = end == 0 ? 2 : 3;
    row[outer] = plane.Project(common[outer]);
    row[inner] = plane.Project(common[inner]);
    // The third pole sets how the border bends at the corner, so it is drawn into the plane only
    // where there is hardly any bending to lose.
    if (flat) row[middle] = plane.Project(common[middle]);
  }
}

/// The two pairs of matching corners of the surfaces, each within sqrt(`limit`): the best two, or
/// the best and the third where the second shares a corner with the best. kClosed, or the answer
/// traced when the corners do not make two such pairs.
int ChooseCornerPairs(const QelNurbsSurface& first, const QelNurbsSurface& second, double tolerance,
                      const QelTolerance& model, double limit, CornerPair& best,
                      CornerPair& other) {
  CornerPair pairs[3];
  const int close = MatchCorners(first, second, tolerance, model.GetInfiniteLength(), pairs);
  const char* tooMany = " HermetizeJunction: PLUS de 2 coins connexes, pas d'hermetisation G0 !";
  best = pairs[0];
  other = pairs[1];
  // Two pairs that share a corner do not span a border, as when a short side brings two corners
  // close to one. With best (0, 2) and second (0, 3), a third pair (1, 3) is taken.
  if (other.first < 0 || best.first == other.first || best.second == other.second) {
    const CornerPair& third = pairs[2];
    if (third.first < 0 || third.first == best.first || third.second == best.second) {
      return Trace(kTooManyCorners, tooMany);
    }
    QelVyrOutput::GetOut()
        << " HermetizeJunction: 3eme solution retenue pour l'hermetisation G0 !\n";
    other = third;
  }
  if (close > 2) return Trace(kTooManyCorners, tooMany);
  if (other.squared > limit || best.squared > limit) {
    return Trace(kTooFewCorners,
                 " HermetizeJunction: MOINS de 2 coins connexes, pas d'hermetisation G0 !");
  }
  return kClosed;
}

}  // namespace

int QelFrFFSTopologicalUtilities::HermetizeJunction(QelSoftwareConfiguration* configuration,
                                                    QelNurbsSurface* first, QelNurbsSurface* second,
                                                    double tolerance, int option) {
  if (!first || !second) {
    QelVyrnull();
    return kNoSurface;
  }
  const QelGeoFactory* factory = first->GetFactory();
  if (!factory) {
    QelVyrnull();
    return kNoFactory;
  }
  const QelTolerance& model = *factory->GetTolerance();
  // Squared, so matched corners may be up to 100 times the tolerance apart: with 0.001 the limit
  // is 0.01, a distance of 0.1.
  const double limit = 10000 * tolerance * tolerance;

  CornerPair best, other;
  const int corners = ChooseCornerPairs(*first, *second, tolerance, model, limit, best, other);
  if (corners != kClosed) return corners;
  JunctionSide a, b;
  if (!ReadSide(first, best.first, other.first, a) ||
      !ReadSide(second, best.second, other.second, b)) {
    return Trace(
        kWrongIso,
        " HermetizeJunction: type d'iso de jonction trouve errone, pas d'hermetisation G0 !");
  }
  QelVyrOutput::GetOut() << " HermetizeJunction: sqrdistm, sqrdistmm: " << other.squared << ", "
                         << best.squared << "\n";
  if ((a.poles[0] - b.poles[0]).SquareNorm() > limit ||
      (a.poles[5] - b.poles[5]).SquareNorm() > limit) {
    return Trace(kCornersTooFar,
                 " HermetizeJunction: coins trop eloignes, pas d'hermetisation G0 !");
  }

  const short level = GetVyrLevel(configuration);
  const int magnitude = std::abs(option);
  Row common = a.poles;
  // With option 1 or -1 the common row is the first surface's own; otherwise it is worked out from
  // both sides.
  if (magnitude != 1) {
    const double zeroLength = model.GetZeroLength(), zeroRatio = model.GetZeroRatio();
    for (int k : {0, 1, 4, 5}) common[k] = Blend(a, b, k, zeroLength);
    common[2] = MiddlePole(a, b, 2, level, zeroLength, zeroRatio);
    common[3] = MiddlePole(a, b, 3, level, zeroLength, zeroRatio);
  }
  TraceGaps(common, a, b, option, tolerance);

  Row firstRow = common, secondRow = common;
  const bool firstFlat = first->GetNumberOfControlPointsU() == 2;
  const bool secondFlat = second->GetNumberOfControlPointsU() == 2;
  if (level >= QelVyrVersionLevel_Fillet_XScaleRepositioningExtremities &&
      (firstFlat || secondFlat)) {
    const double resolution = factory->GetResolution(2);
    // Option 1 or -1 skips the adjustment to the first surface's planes, and 2 or -2 the one to
    // the second's.
    if (firstFlat && magnitude != 1) AdjustToCornerPlanes(a, common, resolution, firstRow);
    if (secondFlat) {
      if (magnitude != 2) AdjustToCornerPlanes(b, common, resolution, secondRow);
      // Only the second surface has corner planes to respect here, so the first takes the same row
      // and the two still meet.
      if (!firstFlat) firstRow = secondRow;
    } else if (firstFlat) {
      secondRow = firstRow;
      // Here the second surface keeps its own four inner poles, and only its two end poles take
      // the first row's values.
      if (option == -1) {
        for (int k = 1; k <= 4; ++k) secondRow[k] = b.poles[k];
      }
    }
  }
  // The index pairs recorded by ReadSide lead each row back to the poles it was read from,
  // whichever way the junction runs.
  for (int k = 0; k < 6; ++k) {
    first->SetOneControlPoint(a.iu[k], a.iv[k], firstRow[k]);
    second->SetOneControlPoint(b.iu[k], b.iv[k], secondRow[k]);
  }
  return kClosed;
}

}  // namespace galvorn
