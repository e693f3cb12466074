/*
 * Intersects half-spaces lying in one plane and picks a point to represent their common region.
 * Projection first cuts the stored half-spaces against each other, then reads the code each one
 * returns with its ideal point: 4 throughout ends the search, a mix of 0 and 4 selects the scored
 * centre, and other mixes select an average for open regions. Below a given software level, a mean
 * of ideal points or of projected feet is used instead. The centre searches cut temporary copies,
 * leaving the stored half-spaces as the first cut left them. Centres are computed in plane
 * coordinates and mapped back to space at the end.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/spine/connex_space.h"

namespace galvorn {

namespace {

/// The score of a centre against one half-space: its distance to the boundary in ideal radii,
/// rising to 1 and then falling slowly beyond.
double Score(double x) { return x <= 1 ? x : 1 - 0.025 * (x - 1); }

}  // namespace

// The arrays a, b and c must hold at least n points each; b[i] serves only to give the direction
// from a[i].
QelSpineConnexSpace::QelSpineConnexSpace(const QelFrFObject& model, const QelMathPlane& plane,
                                         int n, const QelMathPoint* a, const QelMathPoint* b,
                                         const QelMathPoint* c)
    : QelFrFObject(model), _Plane(plane) {
  for (int i = 0; i < n; ++i)
    _HalfSpaces.push_back(
        std::make_unique<QelSpineHalfSpace>(*this, a[i], _Plane, (b[i] - a[i]).Normalized(), c[i]));
}

QelSpineConnexSpace::~QelSpineConnexSpace() = default;

QelMathPoint2D QelSpineConnexSpace::Coordinates(const QelMathPoint& point) const {
  double u = 0, v = 0;
  _Plane.Project(point, u, v);
  return {u, v};
}

// Returns 0 when the point, projected into the plane, lies in every half-space, and 1 at the first
// one that excludes it. Without half-spaces the answer is 0.
int QelSpineConnexSpace::CheckBestPoint(const QelMathPoint& point) const {
  const QelMathPoint2D inPlane = Coordinates(point);
  for (const auto& space : _HalfSpaces)
    if (!space->Contain(inPlane, 0)) return 1;
  return 0;
}

/// From the last half-space down, each against those before it; true at the first empty pair.
bool QelSpineConnexSpace::CutPairwise(Copies& spaces, bool skipUseless) {
  for (int i = static_cast<int>(spaces.size()) - 1; i >= 1; --i)
    for (int j = i - 1; j >= 0; --j) {
      // Half-space i is tested again for each j, so one that becomes useless partway takes no part
      // in its remaining pairs, while a useless j costs only its own pair.
      if (skipUseless && spaces[i]->IsUseless()) break;
      if (skipUseless && spaces[j]->IsUseless()) continue;
      // The first empty pair settles the answer, and the pairs after it stay uncut.
      if (spaces[i]->Intersect(*spaces[j])) return true;
    }
  return false;
}

// Returns 2 when there is no half-space or all give code 4, even if a pair was empty; otherwise 1
// for an empty intersection and 0 for a usable one. The argument is ignored: what callers use
// afterwards is the cut state of _HalfSpaces.
int QelSpineConnexSpace::ComputeConnex(QelMathPoint& /*point*/) {
  const bool empty = CutPairwise(_HalfSpaces, true);
  int lowest = 4;
  QelMathPoint2D ideal;
  for (const auto& space : _HalfSpaces) lowest = std::min(lowest, space->GetIdealPoint(ideal));
  if (lowest == 4) return 2;
  return empty ? 1 : 0;
}

/// The ideal radius of half-space i, kept away from 0 so that it can divide.
double QelSpineConnexSpace::Radius(int i) const {
  const double radius = _HalfSpaces[i]->GetIdealRadius();
  const double zero = GetTolerance()->GetZeroLength();
  // A replaced radius becomes positive; any other keeps its sign.
  return std::abs(radius) < zero ? zero : radius;
}

int QelSpineConnexSpace::ProjectPointOnSpace(const QelMathPoint& point, QelMathPoint& out) {
  if (!GetFactory(1)) {
    QelVyrnull();
    return 1;
  }
  QelMathPoint unused;
  // The cut has to come first, because the codes read below are those of the cut half-spaces. Past
  // this point at least one code is below 4.
  if (const int connex = ComputeConnex(unused)) return connex;

  int result = 0;
  if (GetVyrLevel() >= QelVyrVersionLevel_Extrapol_CheckAngleBetweenSpinePlanes) {
    std::vector<int> codes;
    QelMathPoint2D ideal;
    for (const auto& space : _HalfSpaces) codes.push_back(space->GetIdealPoint(ideal));
    const bool bounded =
        std::all_of(codes.begin(), codes.end(), [](int code) { return code == 0 || code == 4; });
    bool lastOpen = false;
    // The last code other than 4 decides: 3, 0, 4 gives false, while 0, 3, 4 gives true.
    for (int code : codes)
      if (code != 4) lastOpen = code == 3;
    QelMathPoint2D centre;
    result = bounded ? CentreOfBoundedRegion(centre) : CentreOfOpenRegion(lastOpen, centre);
    if (result < 0) return 1;  // a fault, already reported
    out = _Plane.EvalPoint(centre.GetX(), centre.GetY());
    // Without a scoring centre the plane origin is written, but it succeeds only inside.
    if (bounded && result == 1) result = CheckBestPoint(out);
  } else {
    // Of the two branches, this is the one that uses the point to project.
    result = FormerProjection(point, out);
    if (result < 0) return 1;
  }
  // This check feeds the trace alone; the returned code stays the one computed above.
  QelVyrOutput::GetOut() << "PtOK = " << CheckBestPoint(out) << "\n";
  return result;
}

/// The best weighted centre of the ideal copies shrunk from 1 to 0 ideal radii. 0, or 1 when
/// none scored (the centre is then the plane origin).
int QelSpineConnexSpace::CentreOfBoundedRegion(QelMathPoint2D& centre) const {
  const double epsilon = GetTolerance()->GetZeroRatio();
  const int n = GetNumberOfHalfSpaces();
  double bestScore = QelHardTol(1e6);
  bool found = false;
  centre = QelMathPoint2D(0, 0);
  for (int k = 0;; ++k) {
    const double s = 1 - 0.1 * k;
    // The tolerance lets s = 0 through despite rounding, so the factor runs 1, 0.9 and so on down
    // to 0.
    if (!(s > -epsilon)) break;
    Copies copies;
    for (const auto& space : _HalfSpaces) copies.emplace_back(space->GetIdealSpace(s));
    if (CutPairwise(copies, false)) continue;
    QelMathPoint2D sum(0, 0);
    double weights = 0;
    int contributing = 0;
    for (int i = 0; i < n; ++i) {
      QelMathPoint2D ideal;
      if (copies[i]->GetIdealPoint(ideal) != 0) continue;
      // A smaller ideal radius weighs more: radii 2 and 4 give weights 0.5 and 0.25.
      const double weight = 1 / Radius(i);
      sum += ideal * weight;
      weights += weight;
      ++contributing;
    }
    // At least three ideal points must contribute, so fewer than three half-spaces never yield a
    // scored centre.
    if (contributing <= 2) continue;
    const QelMathPoint2D candidate = sum / weights;
    double score = 0;
    // Measured against the stored half-spaces, not the shrunk copies. Distances of 0.6, 1 and 3
    // ideal radii score 0.6, 1 and 0.95, a mean of 0.85.
    for (int i = 0; i < n; ++i)
      score += Score(_HalfSpaces[i]->GetLine().DistanceTo(candidate) / Radius(i));
    score /= n;
    // The first accepted candidate wins whatever bestScore holds; later ones must be strictly
    // better, so a tie keeps the larger factor.
    if (score < QelHardTol(1000) && score > -10000.0 && (!found || score > bestScore)) {
      bestScore = score;
      centre = candidate;
      found = true;
    }
  }
  return found ? 0 : 1;
}

/// The centre of a region open on some side; -1 after a reported fault.
int QelSpineConnexSpace::CentreOfOpenRegion(bool lastOpen, QelMathPoint2D& centre) const {
  if (!lastOpen) {
    Copies copies;
    for (const auto& space : _HalfSpaces) copies.emplace_back(space->GetIdealSpace(1));
    CutPairwise(copies, true);
    QelMathPoint2D sum(0, 0);
    int count = 0;
    for (const auto& copy : copies) {
      QelMathPoint2D ideal;
      if (copy->GetIdealPoint(ideal) >= 4) continue;
      sum += ideal;
      ++count;
    }
    if (count == 0) {
      QelVyrnull();
      return -1;
    }
    centre = sum / count;
    return 0;
  }
  // The stored half-spaces with code 3 decide here. Two of them give the midpoint of their ideal
  // points, so (0, 0) and (4, 2) give (2, 1); three or more are reported as a fault.
  std::vector<const QelSpineHalfSpace*> open;
  QelMathPoint2D ideal;
  for (const auto& space : _HalfSpaces)
    if (space->GetIdealPoint(ideal) == 3) open.push_back(space.get());
  if (open.size() == 1) {
    const std::unique_ptr<QelSpineHalfSpace> copy(open[0]->GetIdealSpace(1));
    copy->GetIdealPoint(centre);
    return 0;
  }
  if (open.size() == 2) {
    QelMathPoint2D first, second;
    open[0]->GetIdealPoint(first);
    open[1]->GetIdealPoint(second);
    centre = (first + second) / 2;
    return 0;
  }
  QelVyrnull();
  return -1;
}

/// The former way: the mean of the feet of the point on the boundaries that it projects onto, or
/// the mean of the ideal points.
int QelSpineConnexSpace::FormerProjection(const QelMathPoint& point, QelMathPoint& out) const {
  int lowest = 4;
  QelMathPoint2D ideal;
  for (const auto& space : _HalfSpaces) lowest = std::min(lowest, space->GetIdealPoint(ideal));
  if (lowest == 4) return 2;
  // Codes up to 2 are averaged together, and code 3 joins in only when nothing lower exists: codes
  // 0, 2, 3 use the first two, codes 3, 4 use the first.
  const int accepted = std::max(lowest, 2);
  QelMathPoint2D sum(0, 0);
  int count = 0;
  for (const auto& space : _HalfSpaces)
    if (space->GetIdealPoint(ideal) <= accepted) {
      sum += ideal;
      ++count;
    }
  if (count == 0) {
    QelVyrnull();
    return -1;
  }
  const QelMathPoint2D mean = sum / count;
  const QelMathPoint centre = _Plane.EvalPoint(mean.GetX(), mean.GetY());
  // On this return the output point is left unwritten.
  if (CheckBestPoint(centre)) return 1;

  const double tau = GetTolerance()->GetResolution();
  const double limit = GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep4 && GetFactory(1)
                           ? GetFactory(1)->GetInfiniteLength()
                           : HUGE_VAL;
  const QelMathPoint2D q = Coordinates(point);
  QelMathPoint2D feet(0, 0);
  int footCount = 0;
  for (const auto& space : _HalfSpaces) {
    if (space->IsUseless()) continue;
    const double w = space->GetLine().GetParameter(q);
    // A foot counts only within the boundary's start and end parameters, widened by the resolution
    // on both sides.
    if (w < space->GetStart() - tau || w > space->GetEnd() + tau) continue;
    const QelMathPoint2D foot = space->GetLine().EvalPoint(w);
    if ((foot - q).Norm() >= limit) continue;
    feet += foot;
    ++footCount;
  }
  if (footCount == 0) {
    out = centre;
  } else {
    const QelMathPoint2D meanFoot = feet / footCount;
    out = _Plane.EvalPoint(meanFoot.GetX(), meanFoot.GetY());
  }
  return 0;
}

// ---- Debug ----

void QelSpineConnexSpace::Dump() {
  if (!QelGetEnv("ESpineConnexSpaceDebug")) return;
  QelCX_NVyr* dump = QelCX_NVyr::GetDebug("");
  if (!dump) return;
  QelList<QelGeometry*> geometry;
  DumpGetGeoSpace(geometry);
  dump->Save(geometry);
  // The dump has what it needs once it returns.
  for (QelGeometry* each : geometry) QelTemporary<QelGeometry> removed(each);
}

// The plane is created first because the segments are built on it. The caller has to remove the
// appended geometry, as Dump does.
void QelSpineConnexSpace::DumpGetGeoSpace(QelList<QelGeometry*>& geometry) const {
  QelGeoFactory* factory = GetFactory(1);
  if (!factory) return QelVyrnull();
  QelPlane* plane = factory->CreatePlane(_Plane);
  QelVyrOutput::GetOut() << "plane->GetPersistentTag() = " << plane->GetPersistentTag() << "\n";
  geometry.Append(plane);
  for (int i = 0; i < GetNumberOfHalfSpaces(); ++i) {
    const QelSpineHalfSpace& space = *_HalfSpaces[i];
    QelPLine* segment =
        factory->CreatePLine(space.GetLine().GetOrigin(), space.GetLine().GetDirection(),
                             space.GetStart(), space.GetEnd(), plane);
    QelVyrOutput::GetOut() << "LineTrimmed[" << i
                           << "]->GetPersistentTag() = " << segment->GetPersistentTag() << "\n";
    geometry.Append(segment);
  }
}

}  // namespace galvorn
