/*
 * Finds which guide passes through each vertex of the profiles and where on that guide the vertex
 * lies. Results are stored per vertex of the master profile, with n + 1 entries for n curves and 0
 * for a vertex without guide. A run fills them either by projecting vertices onto the guides or
 * from the meetings that a sweep ordering has already computed. The getters for guides start a run
 * when the tables are empty, then translate a profile, curve and side into a vertex, mirrored for
 * orientation -1.
 */
#include "galvorn/sweep/input/sweep_mesh.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "galvorn/core/overrides.h"
#include "galvorn/core/topology_call_backs.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/platform/base/diagnosis.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/sweep/input/sweep_ordering.h"

namespace galvorn {

namespace {

[[noreturn]] void RaiseNoIntersection() {
  throw QelGeoOpInError("GeoOpInLoftNoIntersection_ERR_3008", "QelGeometricOperators");
}

/// The nearest point of a chain.
QelFrFCCvParam Project(QelGeoFactory* factory, QelFrFCompositeCurve* chain,
                       const QelMathPoint& point, double& distance) {
  // The operator is owned here, so distance and position are read from it before it is released on
  // return.
  std::unique_ptr<QelFrFDistanceMinPtCcv> projection(
      CreateDistanceMin(factory, point, chain, QelSkillBasic));
  distance = projection->GetDistance();
  return projection->GetCCvParam();
}

}  // namespace

/// The ordering's results seen through its positions, and the zero-length curves of the profiles.
struct QelFrFSweepMesh::OrderingTables {
  // Inverse of the ordering's ranks: the entry at a position is the guide's number in the
  // ordering.
  std::vector<int> guideAtPosition;
  std::vector<int> profileAtPosition;
  // Here i is a guide and j a profile, both numbered as in the ordering. With 4 guides and 3
  // profiles, guide 1 on profile 2 is slot 5 here and slot 9 in onProfiles.
  std::vector<QelFrFCCvParam> onGuides;    ///< i * nP + j
  std::vector<QelFrFCCvParam> onProfiles;  ///< j * nG + i
  std::vector<char> degenerate;            ///< p * n + v, mirrored for orientation -1
};

// The arrays of curves are copied but the curves are not owned, and the orientations are kept as a
// pointer, so that array must outlive the mesh. Without guides the count is forced to 0, whatever
// nG says.
QelFrFSweepMesh::QelFrFSweepMesh(QelGeoFactory* factory, QelFrFCompositeCurve** profiles, int nP,
                                 QelFrFCompositeCurve** guides, int nG, const int* orientations,
                                 QelSoftwareConfiguration* configuration)
    : QelFrFObject(factory, configuration),
      _Factory(factory),
      _Tolerance(factory ? factory->GetResolution(0) : 0.0),
      _GuideCount(guides ? nG : 0),
      _ProfileCount(nP),
      _CurveCount(0),
      _Orientations(orientations) {
  if (!profiles || nP < 1 || !profiles[0])
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelFrFSweepMesh",
                              "QelFrFCompositeCurve");
  // The count comes from the first profile alone and is used to index all of them, so the profiles
  // must have equally many curves.
  _CurveCount = profiles[0]->GetNumberOfCurves();
  _Profiles.assign(profiles, profiles + nP);
  if (guides) _Guides.assign(guides, guides + nG);
}

QelFrFSweepMesh::~QelFrFSweepMesh() = default;

// A distance of zero or less switches the separate warning limit off. A positive one is raised to
// the factory's resolution: with a resolution of 0.001, 0.0001 becomes 0.001.
void QelFrFSweepMesh::SetDistanceForWarning(double distance) {
  QelRequireFinite(distance, "distance", QelInputErrorClass::kOperator);
  _WarningDistance = distance;
  if (distance > 0 && _Factory) _WarningDistance = std::max(distance, _Factory->GetResolution(0));
}

void QelFrFSweepMesh::Run() {
  if (_MasterProfile < 0 || _MasterProfile >= _ProfileCount || !_Profiles[_MasterProfile])
    return QelVyrnull();
  // Every run starts afresh, so that no guide number of a former run stays.
  _VertexGuides.assign(_CurveCount + 1, 0);
  _VertexParams.assign(_CurveCount + 1, QelFrFCCvParam());
  // A failed run leaves no tables, so the getters run it again.
  bool done = false;
  // The guard also acts while an exception passes through, since done is set only after the
  // matching has returned.
  QelScopeExit forget([&] {
    if (done) return;
    _VertexGuides.clear();
    _VertexParams.clear();
  });
  const QelFrFOpeZAP* overrides = GetCurrentFrFOpeZAP();
  // The direct matching serves when there is no ordering, or when the override flag asks for it.
  if (_Ordering && !(overrides && overrides->sweepMeshFlag))
    RunThroughOrdering();
  else
    RunDirect();
  done = true;
}

// An empty table is the sign that no run has succeeded. Existing results are reused, so a setting
// changed after a run takes effect only through another call of Run.
void QelFrFSweepMesh::EnsureRun() {
  if (_VertexGuides.empty()) Run();
}

// Here k counts curves along the profile's own direction. With 4 curves and orientation -1, curve
// 0 has its start at vertex 4 and its end at vertex 3. An index outside the profiles is treated as
// not reversed.
int QelFrFSweepMesh::VertexOf(int i, int k, int side) const {
  if (i >= 0 && i < _ProfileCount && Orientation(i) == -1)
    return side == 0 ? _CurveCount - k : _CurveCount - k - 1;
  return side == 0 ? k : k + 1;
}

// ---- Direct matching ----

void QelFrFSweepMesh::RunDirect() {
  QelFrFCompositeCurve* master = _Profiles[_MasterProfile];
  const int n = _CurveCount;
  // The guides must arrive in their order along the master. Each search starts after the vertex
  // last taken, so a guide matched at vertex 2 leaves 3 onwards to the next one, and no vertex
  // gets two guides.
  int next = 0;
  for (int g = 0; g < _GuideCount; ++g) {
    bool matched = false;
    for (int v = next; v < n && !matched; ++v) {
      double distance = 0.0;
      const QelFrFCCvParam onGuide =
          Project(_Factory, _Guides[g], master->GetStartPoint(v), distance);
      if (distance < _Tolerance) {
        _VertexGuides[v] = g + 1;
        _VertexParams[v] = onGuide;
        next = v + 1;
        matched = true;
      }
    }
    // The search above tests start points only, which covers vertices 0 to n - 1. The final vertex
    // is the end of the last curve, and only the last guide can lie there.
    if (!matched && g == _GuideCount - 1) {
      double distance = 0.0;
      const QelFrFCCvParam onGuide =
          Project(_Factory, _Guides[g], master->GetEndPoint(n - 1), distance);
      if (distance < _Tolerance) {
        _VertexGuides[n] = g + 1;
        _VertexParams[n] = onGuide;
        matched = true;
      }
    }
    if (!matched) RaiseNoIntersection();
  }
  CheckOtherProfiles();
}

// The matching looked at the master alone; this confirms that each matched guide also meets the
// corresponding vertex of the other profiles.
void QelFrFSweepMesh::CheckOtherProfiles() const {
  const int n = _CurveCount;
  for (int v = 0; v <= n; ++v) {
    if (_VertexGuides[v] == 0) continue;
    QelFrFCompositeCurve* guide = _Guides[_VertexGuides[v] - 1];
    for (int p = 0; p < _ProfileCount; ++p) {
      if (p == _MasterProfile) continue;
      // Vertices are numbered along the master, so a reversed profile counts from its other end:
      // with n = 4, vertex 1 is its vertex 3. Vertex n starts no curve and is read as the end of
      // curve n - 1.
      const int own = Orientation(p) == -1 ? n - v : v;
      const QelFrFCompositeCurve* profile = _Profiles[p];
      const QelMathPoint point =
          own < n ? profile->GetStartPoint(own) : profile->GetEndPoint(own - 1);
      double distance = 0.0;
      Project(_Factory, guide, point, distance);
      if (distance > _Tolerance) RaiseNoIntersection();
    }
  }
}

// ---- Matching through the ordering ----

void QelFrFSweepMesh::CheckLargestGap() const {
  // Only the worst gap of the ordering is tested, which bounds the others, and so one diagnosis at
  // most comes out of a run.
  int guide = 0, profile = 0;
  const double gap = _Ordering->GetLargestGap(&guide, &profile);
  if (gap <= _Tolerance && (_WarningDistance <= 0 || gap <= _WarningDistance)) return;
  const bool error = gap > _Tolerance;
  QelVyrDiagnosis diagnosis =
      error ? QelVyrDiagnosis("TopOpInLoftNoIntersection_ERR_7052", "QelTopologicalOperators")
            : QelVyrDiagnosis("GeoOpInLoft_MayExceedUsersDeviation_WAR_3043",
                              "QelGeometricOperators");
  QelFrFTopologyCallBacks* callBacks = GetFrFTopologyCallBacks();
  // Bodies are made for the diagnosis only, to show which guide and profile miss each other.
  // Without callbacks it carries no location.
  if (callBacks) {
    QelBody* guideBody = nullptr;
    QelBody* profileBody = nullptr;
    if (guide >= 0 && guide < _GuideCount)
      callBacks->CreateBodyFromCurve(_Factory, GetSoftwareConfiguration(), _Guides[guide],
                                     guideBody);
    if (profile >= 0 && profile < _ProfileCount)
      callBacks->CreateBodyFromCurve(_Factory, GetSoftwareConfiguration(), _Profiles[profile],
                                     profileBody);
    if (guideBody) callBacks->SetBodyName(guideBody, "GuideNotIntersectingProfile");
    if (profileBody) callBacks->SetBodyName(profileBody, "ProfileNotIntersectingGuide");
    diagnosis.SetLocation(QelList<QelBody*>{guideBody}, QelList<QelBody*>{profileBody});
  }
  // An error ends the run here with the diagnosis attached to the exception; a warning goes to the
  // callbacks, if there are any, and the matching continues.
  if (error) {
    QelTopOpInError raised("TopOpInLoftNoIntersection_ERR_7052", "QelTopologicalOperators");
    raised.SetDiagnosisList({diagnosis});
    throw raised;
  }
  if (callBacks) callBacks->AddDiagnosis(&diagnosis);
}

namespace {

/// A meeting located on a profile of the mesh: its curve and side, 1 for the start of the curve, 2
/// for its end. The seam of a closed profile is the end of the last curve once a vertex above 0
/// is taken, else the start of curve 0.
struct Located {
  int curve;
  int side;
};

// The meeting must lie at an end of a curve within the tolerance; one in the interior of a curve
// raises, because guides can only be tied to vertices.
Located Locate(const QelFrFCompositeCurve* profile, const QelFrFCCvParam& meeting, double tolerance,
               int curveCount, int lastVertex) {
  const int side = profile->GetPositionOnCurve(meeting, &tolerance);
  if (side != QelFrFCompositeCurve::kAtStart && side != QelFrFCompositeCurve::kAtEnd)
    RaiseNoIntersection();
  Located located{meeting.GetCurveIndex(), side};
  const bool onSeam = (located.curve == 0 && side == QelFrFCompositeCurve::kAtStart) ||
                      (located.curve == curveCount - 1 && side == QelFrFCompositeCurve::kAtEnd);
  // On a closed profile the seam is both vertex 0 and vertex n. With 4 curves, a seam meeting
  // becomes vertex 4 if the previous guide took vertex 2, and vertex 0 if no guide came before,
  // which keeps the vertices rising.
  if (profile->IsClosed() && onSeam) {
    located = lastVertex > 0 ? Located{curveCount - 1, QelFrFCompositeCurve::kAtEnd}
                             : Located{0, QelFrFCompositeCurve::kAtStart};
  }
  return located;
}

// The end of curve 1 and the start of curve 2 both give vertex 2.
int VertexOfLocated(const Located& located) {
  return located.side == QelFrFCompositeCurve::kAtEnd ? located.curve + 1 : located.curve;
}

}  // namespace

/// Whether the vertex at that side of curve v of profile p is ambiguous, with the vertices it may
/// stand for: those joined to it through curves of zero length.
static bool GetConfusion(const std::vector<char>& degenerate, int p, int n, bool closed, int v,
                         int side, QelRawCollint& candidates) {
  // A closed profile wraps, so curve -1 is the last curve and curve n is curve 0. On an open one
  // there is nothing beyond the ends.
  const auto isDegenerate = [&](int curve) {
    if (curve < 0 || curve >= n) {
      if (!closed) return false;
      curve = (curve + n) % n;
    }
    return degenerate[p * n + curve] != 0;
  };
  const bool atEnd = side == QelFrFCompositeCurve::kAtEnd;
  // The neighbour is the curve sharing this vertex. If neither curve has zero length the vertex is
  // unique, and the candidates are left untouched.
  const int neighbour = atEnd ? v + 1 : v - 1;
  if (!isDegenerate(v) && !isDegenerate(neighbour)) return false;

  candidates.RemoveAll();
  // Goes back to the first vertex of the zero-length run, then forward collecting each vertex. On
  // an open profile of 4 curves where only curve 2 has zero length, the end of curve 1 gives
  // vertices 2 and 3. The step counters stop the walk on a closed profile whose curves are all
  // degenerate.
  int vertex = atEnd && isDegenerate(v + 1) ? v + 1 : v;
  if (closed && vertex >= n) vertex = 0;
  for (int steps = 0; steps < n && (closed || vertex > 0) && isDegenerate(vertex - 1); ++steps)
    vertex = vertex > 0 ? vertex - 1 : n - 1;
  candidates.Append(vertex);
  for (int steps = 0; steps < n && isDegenerate(vertex) && (closed || vertex < n); ++steps) {
    vertex = closed ? (vertex + 1) % n : vertex + 1;
    candidates.Append(vertex);
    if (!closed && vertex == n) candidates.Append(vertex);
  }
  return true;
}

void QelFrFSweepMesh::RunThroughOrdering() {
  // The gap is judged first, so that curves which do not meet are reported with their location
  // before any meeting is interpreted.
  CheckLargestGap();
  const int n = _CurveCount;
  const int nG = _GuideCount, nP = _ProfileCount;
  OrderingTables tables;
  tables.guideAtPosition.assign(nG, 0);
  tables.profileAtPosition.assign(nP, 0);
  for (int i = 0; i < nG; ++i) {
    const int position = _Ordering->GetRankOfFirst(i);
    if (position >= 0 && position < nG) tables.guideAtPosition[position] = i;
  }
  for (int j = 0; j < nP; ++j) {
    const int position = _Ordering->GetRankOfSecond(j);
    if (position >= 0 && position < nP) tables.profileAtPosition[position] = j;
  }
  // The ordering writes through bare pointers, so both tables need their full size beforehand.
  tables.onGuides.resize(static_cast<std::size_t>(nG) * nP);
  tables.onProfiles.resize(static_cast<std::size_t>(nG) * nP);
  _Ordering->GetParamsOnFirst(tables.onGuides.data());
  _Ordering->GetParamsOnSecond(tables.onProfiles.data());
  tables.degenerate.assign(static_cast<std::size_t>(nP) * n, 0);
  for (int p = 0; p < nP; ++p)
    for (int v = 0; v < n; ++v) {
      const QelFrFCompositeCurve* profile = _Profiles[p];
      const int nearness = profile->CompareParams(
          profile->GetCurveExtremityPosition(v, QelFrFCompositeCurve::kStart),
          profile->GetCurveExtremityPosition(v, QelFrFCompositeCurve::kEnd));
      // Mirroring the slot makes the flags of all profiles run in one direction. For profile 1
      // with 4 curves and orientation -1, curve 0 goes to slot 7, the last of its row.
      const int slot = Orientation(p) == -1 ? (p + 1) * n - v - 1 : p * n + v;
      tables.degenerate[slot] = std::abs(nearness) < QelFrFCompositeCurve::kApart ? 1 : 0;
    }

  const int master = _MasterProfile;
  const int masterInOrdering = tables.profileAtPosition[std::min(master, nP - 1)];
  int lastVertex = -1;
  // Guides are taken by position, not by number, because lastVertex must belong to the preceding
  // guide for the seam to resolve.
  for (int k = 0; k < nG; ++k) {
    const int g = tables.guideAtPosition[k];
    const QelFrFCCvParam& meeting = tables.onProfiles[masterInOrdering * nG + g];
    const Located located = Locate(_Profiles[master], meeting, _Tolerance, n, lastVertex);
    int vertex = VertexOfLocated(located);
    QelRawCollint candidates;
    // Where zero-length curves put several vertices at one place, the master cannot tell which is
    // meant, so the other profiles are consulted.
    if (GetConfusion(tables.degenerate, master, n, _Profiles[master]->IsClosed(), located.curve,
                     located.side, candidates)) {
      bool settled = false;
      for (int p = 0; p < nP && !settled; ++p) {
        if (p == master) continue;
        const QelFrFCCvParam& other = tables.onProfiles[tables.profileAtPosition[p] * nG + g];
        Located there = Locate(_Profiles[p], other, _Tolerance, n, lastVertex);
        // Turned into the common direction before comparing: with 4 curves, the start of curve 0
        // becomes the end of curve 3, which is vertex 4.
        if (Orientation(p) == -1)
          there = {n - there.curve - 1, there.side == QelFrFCompositeCurve::kAtEnd
                                            ? QelFrFCompositeCurve::kAtStart
                                            : QelFrFCompositeCurve::kAtEnd};
        QelRawCollint own;
        // A profile without ambiguity at this guide decides the vertex alone.
        if (!GetConfusion(tables.degenerate, p, n, _Profiles[p]->IsClosed(), there.curve,
                          there.side, own)) {
          vertex = VertexOfLocated(there);
          settled = true;
          continue;
        }
        // Each ambiguous profile narrows the choice: 2, 3 against 3, 4 leaves 3. Nothing in common
        // means that the profiles contradict each other.
        QelList<int>::Intersection(candidates, own, candidates);
        if (candidates.IsEmpty()) RaiseNoIntersection();
        if (candidates.Size() == 1) {
          vertex = candidates[1];
          settled = true;
        }
      }
      // Still several after all profiles: the first remaining candidate is taken.
      if (!settled) vertex = candidates[1];
    }
    if (vertex < 0 || vertex > n) RaiseNoIntersection();
    // The number stored is the position plus one, because 0 marks a vertex without guide.
    _VertexGuides[vertex] = k + 1;
    _VertexParams[vertex] = tables.onGuides[g * nP + masterInOrdering];
    lastVertex = vertex;
  }
  // The guides must follow one another along the vertices.
  int expected = 1;
  // Numbers must read 1, 2, 3 along the vertices, with gaps allowed: 1, 0, 2 passes and 2, 0, 1
  // raises. Two guides on one vertex also fail, as the later overwrites the earlier and its number
  // is missed.
  for (int v = 0; v <= n; ++v) {
    if (_VertexGuides[v] == 0) continue;
    if (_VertexGuides[v] != expected) RaiseNoIntersection();
    ++expected;
  }
  if (expected != nG + 1) RaiseNoIntersection();
}

// ---- Getters ----

int QelFrFSweepMesh::GetGuideIndex(int i, int k, int side) {
  EnsureRun();
  const int vertex = VertexOf(i, k, side);
  // Returns 0 both for a vertex outside the profile and for one without guide.
  if (vertex < 0 || vertex > _CurveCount || _VertexGuides.empty()) return 0;
  return _VertexGuides[vertex];
}

void QelFrFSweepMesh::GetGuideNumbersAlongProfiles(QelRawCollint& numbers) {
  numbers.RemoveAll();
  EnsureRun();
  for (int number : _VertexGuides) numbers.Append(number);
}

void QelFrFSweepMesh::GetGuidePoint(int i, int k, int side, QelFrFCCvParam& param) {
  EnsureRun();
  // Unlike in GetGuideIndex, k counts along the common direction here, so the vertex is not
  // mirrored and only the profile's curve is, further down.
  const int v = side ? k + 1 : k;
  if (i < 0 || i >= _ProfileCount || v < 0 || v > _CurveCount || _VertexGuides.empty() ||
      _VertexGuides[v] == 0)
    return QelVyrnull();
  // The run kept positions for the master only. For another profile its own vertex is projected
  // onto the guide at each call.
  if (i == _MasterProfile) {
    param = _VertexParams[v];
    return;
  }
  QelFrFCompositeCurve* profile = _Profiles[i];
  int curve = k;
  bool atEnd = side != 0;
  if (Orientation(i) == -1) {
    curve = _CurveCount - k - 1;
    atEnd = !atEnd;
  }
  const QelMathPoint point = atEnd ? profile->GetEndPoint(curve) : profile->GetStartPoint(curve);
  double distance = 0.0;
  param = Project(_Factory, _Guides[_VertexGuides[v] - 1], point, distance);
}

// Reads the profile's geometry alone, so it needs no run and works at vertices without guide.
void QelFrFSweepMesh::GetProfilePoint(int i, int k, int side, QelMathPoint& point,
                                      QelMathVector* tangent) {
  const int v = side ? k + 1 : k;
  if (i < 0 || i >= _ProfileCount || v < 0 || v > _CurveCount) return QelVyrnull();
  const QelFrFCompositeCurve* profile = _Profiles[i];
  int curve = k;
  bool atEnd = side != 0;
  if (Orientation(i) == -1) {
    curve = _CurveCount - k - 1;
    atEnd = !atEnd;
  }
  point = atEnd ? profile->GetEndPoint(curve) : profile->GetStartPoint(curve);
  // The tangent is taken at the same end as the point and keeps the sign the profile gives it,
  // also for orientation -1.
  if (tangent) *tangent = atEnd ? profile->GetEndTangent(curve) : profile->GetStartTangent(curve);
}

}  // namespace galvorn
