/*
 * Finds the profile points where a line of vertices along the sweep changes between smooth and
 * sharp. Run gives every vertex of every profile a flag, 0 for a corner and 1 otherwise. SetDomain
 * selects one domain and the profiles around it, and GetVivicity then compares the flags of
 * neighbouring profiles there. Both Run and SetDomain have to come before GetVivicity, which
 * otherwise returns empty lists.
 */
#include "galvorn/sweep/shape/sharp_profile_points.h"

#include <algorithm>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/interfaces/profile.h"

namespace galvorn {

namespace {

QelFrFCompositeCurve* ChainOf(QelFrFSetOfBaseCurves* baseCurves, int i) {
  QelFrFProfile* profile = baseCurves->GetProfile(i);
  QelFrFCompositeCurve* chain = profile ? profile->GetCompositeCurve() : nullptr;
  if (!chain) QelVyrnull();
  return chain;
}

/// Orientation 0 (a set without orientations) runs with the sweep, as +1 does.
bool Reversed(QelFrFSetOfBaseCurves* baseCurves, int i) {
  return baseCurves->GetOrientation(i) == -1;
}

}  // namespace

QelFrFSweepVivicity::QelFrFSweepVivicity(QelGeoFactory* factory, QelFrFSetOfBaseCurves* baseCurves,
                                         int /*option*/)
    : _BaseCurves(baseCurves) {
  if (!factory) {
    QelVyrnull();
  } else {
    _DistanceTolerance = factory->GetResolution(0);
    _G1Tolerance = factory->GetResolution(1);
  }
  if (!baseCurves) QelVyrnull();
}

QelFrFSweepVivicity::~QelFrFSweepVivicity() = default;

int QelFrFSweepVivicity::Flag(int profile, int vertex) const {
  // The flags lie profile by profile: with 4 curves, vertex 1 of profile 2 is at 2 * 4 + 1 = 9.
  // There is no range check here; GetVertexFlag does that for outside callers.
  return _Flags[static_cast<std::size_t>(profile) * _NbCurves + vertex];
}

int QelFrFSweepVivicity::GetVertexFlag(int profile, int vertex) const {
  if (_Flags.empty() || profile < 0 || profile >= _NbProfiles || vertex < 0 ||
      vertex >= _NbCurves) {
    return -1;
  }
  return Flag(profile, vertex);
}

void QelFrFSweepVivicity::Run() {
  if (!_BaseCurves) return;
  _NbProfiles = _BaseCurves->GetNumberOfProfiles();
  const int closed = _BaseCurves->IsClosed() ? 1 : 0;
  const QelFrFCompositeCurve* first = _NbProfiles > 0 ? ChainOf(_BaseCurves, 0) : nullptr;
  if (!first) return;
  _NbCurves = first->GetNumberOfCurves();
  // One curve has no vertex between curves, so the flags stay unfilled.
  if (_NbCurves == 1) return;
  const int n = _NbCurves;

  // The continuity class of each vertex: -1 not point-continuous, 0 a corner, 1 tangent, 2 more.
  std::vector<std::vector<int>> classes(_NbProfiles, std::vector<int>(n, -1));
  std::vector<const QelFrFCompositeCurve*> chains(_NbProfiles, nullptr);
  for (int i = 0; i < _NbProfiles; ++i) {
    chains[i] = ChainOf(_BaseCurves, i);
    if (!chains[i]) return;
    // The buffer has room for as many vertices as the first profile has curves, so all profiles
    // must share that number.
    chains[i]->GetConnectionContinuity(_DistanceTolerance, _G1Tolerance, classes[i].data());
  }
  _Flags.assign(static_cast<std::size_t>(_NbProfiles) * n, 0);
  for (int i = 0; i < _NbProfiles; ++i) {
    // The last vertex, n - 1, joins the end of the chain to its start and is visited only on a
    // closed set.
    for (int k = 0; k <= n - 2 + closed; ++k) {
      // Flags are stored in sweep order. On a reversed profile with n = 4, k = 0 reads its own
      // vertex 2 and k = 2 reads vertex 0, while the closing vertex 3 keeps its place.
      const int v = Reversed(_BaseCurves, i) && k != n - 1 ? n - 2 - k : k;
      int flag = classes[i][v] != 0 ? 1 : 0;
      const int following = v + 1 < n ? v + 1 : 0;
      const bool degenerate =
          chains[i]->IsCrvDegenerate(v) != 0 || chains[i]->IsCrvDegenerate(following) != 0;
      // Next to a degenerate curve a smooth vertex must be smooth on the neighbours too.
      if (degenerate && flag == 1 && _NbProfiles > 1) {
        const bool before = i == 0 || classes[i - 1][v] != 0;
        const bool after = i == _NbProfiles - 1 || classes[i + 1][v] != 0;
        if (!before || !after) flag = 0;
      }
      _Flags[static_cast<std::size_t>(i) * n + k] = flag;
    }
  }
}

void QelFrFSweepVivicity::SetDomain(const QelMathInterval& domain, int index) {
  _Domain = domain;
  _DomainIndex = index;
  const int count = _BaseCurves ? _BaseCurves->GetNumberOfProfiles() : 0;
  // The values -1 and count stand for no profile on that side. With profiles at 0, 5 and 10 and a
  // domain from 2 to 10, the first becomes 0 and the last 2, which leaves profile 1 inside.
  _FirstProfile = -1;
  _LastProfile = count;
  for (int i = 0; i < count; ++i) {
    QelFrFProfile* profile = _BaseCurves->GetProfile(i);
    if (!profile) continue;
    const double p = profile->GetAttachedValue();
    if (domain.GetStart() >= p && i > _FirstProfile) _FirstProfile = i;
    if (p >= domain.GetEnd() && i < _LastProfile) _LastProfile = i;
  }
}

void QelFrFSweepVivicity::GetVivicity(QelListValQelMathPoint& points, QelRawCollint& flags,
                                      int side) {
  points.RemoveAll();
  flags.RemoveAll();
  if (!_BaseCurves || _DomainIndex == -1 || _NbCurves <= 1 || _Flags.empty()) return;
  const int n = _NbCurves;
  // Side 0 is the vertex before the curve and side 1 the one after it. For curve 0, side 0 gives
  // -1, which is the closing vertex n - 1 on a closed set and no vertex on an open one.
  int v = _DomainIndex - 1 + side;
  if (v == -1 || v == n - 1) {
    if (!_BaseCurves->IsClosed()) return;
    v = n - 1;
  }
  if (v < 0 || v >= n) return;
  // Without a profile at or before the start (or at or after the end), the flags of the first
  // (or last) profile are read in place of the missing neighbour's; the range is unchanged, so a
  // profile inside the domain is still reported where the classification changes.
  const auto flagAt = [&](int profile) { return Flag(std::clamp(profile, 0, _NbProfiles - 1), v); };
  const int d = _DomainIndex;
  for (int i = _FirstProfile + 1; i <= _LastProfile - 1; ++i) {
    const int a = flagAt(i - 1);
    const int b = flagAt(i);
    const int c = flagAt(i + 1);
    // Equal flags on the profile and both neighbours mean that nothing changes here, so no point
    // is needed.
    if (a == b && b == c) continue;
    const QelFrFCompositeCurve* chain = ChainOf(_BaseCurves, i);
    if (!chain) continue;
    if (!Reversed(_BaseCurves, i)) {
      points.Append(side == 0 ? chain->GetStartPoint(d) : chain->GetEndPoint(d));
    } else {
      // On a reversed profile curve d is counted from the other end and its start and end swap:
      // with n = 4, d = 1 becomes curve 2.
      points.Append(side == 0 ? chain->GetEndPoint(n - 1 - d) : chain->GetStartPoint(n - 1 - d));
    }
    flags.Append(a == 1 && b == 1 ? 1 : 0);
  }
  // Each flag describes the stretch before its point, and this one the stretch after the last
  // point. The list is therefore one longer than the points, and holds a single flag when there
  // are none.
  flags.Append(flagAt(_LastProfile - 1) == 1 && flagAt(_LastProfile) == 1 ? 1 : 0);
}

}  // namespace galvorn
