/*
 * Builds G-points and tangents for the sections of the spine, then settles whether the spine is a
 * line. ComputeData allocates, runs the section passes, checks the imposed tangents and decides
 * the shape, in that order, as the later steps read members filled by the earlier ones. Sections
 * are counted by b, virtual sections by v = _RelimStartOff + b, and profiles by k, which is -1 for
 * a section without a profile. _GDiagnosis steers the tangent code: 1 takes the line-profile path,
 * while 0 lets the guides supply the tangent, after which it becomes 2. _GValideTgt marks the
 * tangents found reliable.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/query/intersection_chain_surface.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/stream/levels.h"
#include "sweep/spine/newer_spine_data.h"

// The computation of the newer spine data, and the G-tangents it gives the sections.

namespace galvorn {

namespace {

/// Writes "*** instabilite calcul spine QelFrFSpineDataCx10::<step> *** <details>" and calls the
/// error hook.
template <typename... Details>
void Instability(const char* step, const Details&... details) {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (out.IsActive()) {
    out << "*** instabilite calcul spine QelFrFSpineDataCx10::" << step << " *** ";
    ((out << details), ...);
    out << "\n";
  }
  qelvyrerror();
}

}  // namespace

// ---- The computation ----

void QelFrFSpineDataCx10::ComputeData() {
  if (!_Factory || !GetTolerance()) return QelVyrnull();
  _NbVirtualBases = _RelimStartOff + _NbBases + _RelimEndOff;
  if (_GuideOrn.empty() && _NbGuides > 0) {
    ComputeGuidesOrientation();
    // Counted again so that the total follows the offsets as they stand once the guides are
    // oriented.
    _NbVirtualBases = _RelimStartOff + _NbBases + _RelimEndOff;
  }
  if (_NbVirtualBases == 0 || (_NbBases == 0 && _NbGuides < 2))
    throw QelGeoOpIntError("GeoOpInSpineInvalidInput_ERR_3030", "QelGeometricOperators");

  std::vector<QelPlane*> planeSurfaces;
  std::vector<std::unique_ptr<QelFrFIntersectionCcvSur>> intersections;
  // Also runs when a pass throws, so the plane surfaces made in the factory are removed on that
  // path too. The intersections go before the planes, as in RunSectionPasses.
  const QelScopeExit cleanUp([&] {
    intersections.clear();
    RemovePlaneSurfaces(planeSurfaces);
  });
  AllocateData(_ReviewSwitch ? _NbCCVs : _NbBases, planeSurfaces, intersections);
  RunSectionPasses(planeSurfaces, intersections);
  // Must come before DecideShape, which reads _ImposedTgIncompatible and, through
  // ComputeSpineData, _ImposedTg.
  CheckImposedTangents();
  DecideShape();
}

// Clearing the list lets the method run again on it, as the scope exit of ComputeData does after a
// normal pass, without removing a surface twice.
void QelFrFSpineDataCx10::RemovePlaneSurfaces(std::vector<QelPlane*>& planeSurfaces) const {
  for (QelPlane*& surface : planeSurfaces)
    if (surface) _Factory->Remove(surface);
  planeSurfaces.clear();
}

void QelFrFSpineDataCx10::RunSectionPasses(
    std::vector<QelPlane*>& planeSurfaces,
    std::vector<std::unique_ptr<QelFrFIntersectionCcvSur>>& intersections) {
  // The second pass samples the profiles otherwise; the third returns to the first sampling.
  const int stages[] = {0, 1, 0};
  // One pass is enough unless ComputeGFstDers asks for another through retry, which happens only
  // without guides. After the third the result stands whatever retry says.
  for (int stage : stages) {
    std::unique_ptr<QelError> error;
    ProcessBases(planeSurfaces, intersections, stage, error);
    if (error) error->Throw();
    OrientClosedGuides();
    ComputeExtremityInertia();
    intersections.clear();
    RemovePlaneSurfaces(planeSurfaces);
    int retry = 0;
    ComputeGFstDers(retry);
    if (!retry || GetVyrLevel() < QelVyrVersionLevel_Sweep_SpineData_StabilizeSpineProfileInertia)
      return;
  }
}

void QelFrFSpineDataCx10::DecideShape() {
  const bool incompatible = _ImposedTgIncompatible[0] || _ImposedTgIncompatible[1];
  const bool orthogonalGuide = std::find(_TgGuideOrthogonal.begin(), _TgGuideOrthogonal.end(), 1) !=
                               _TgGuideOrthogonal.end();
  // A point's tangent comes from the sections beside it, so the line is decided with it.
  if (GetVyrLevel() >= QelVyrVersionLevel_ImplicitSpine_ArcThroughPointSection)
    TakePointProfileTangents();
  // An incompatible imposed tangent or an orthogonal guide bars the line at this first test; the
  // second test, after ComputeSpineData has corrected the tangents, is made without that bar.
  _LineFlag = incompatible || orthogonalGuide ? 0 : SpineCanBeALine();
  if (_LineFlag) return;
  int collapsed = 0;
  CollapsePencilOfPlanes(collapsed);
  if (collapsed) return;
  ComputeSpineData();
  _LineFlag = SpineCanBeALine();
  if (_LineFlag) return;
  std::unique_ptr<QelError> error;
  CheckCoplanarSections(error);
  if (error) error->Throw();
  // Last resort for two sections with imposed tangents and no guides; _ChordOrthogonal, set by
  // SpineCanBeALine when the chord is across the tangents, excludes it.
  if (GetVyrLevel() >= QelVyrVersionLevel_ImplicitSpine_ForceLine_Two3DTangentProfilesCase &&
      _NbGuides == 0 && _TangentsImposed && !incompatible && _NbBases == 2 && !_ChordOrthogonal)
    _LineFlag = CheckTwo3DTangentProfiles(0, 1);
}

// ---- Helpers ----

int QelFrFSpineDataCx10::ProfileOfSection(int b) const {
  // With no order lists, section b is profile b. Otherwise _OrderCCVs holds section numbers
  // counted from 1: with {2, 4}, section 1 finds 2 at place 0 and is profile 0, while section 2
  // looks for 3 and gets -1.
  if (_OrderCCVs.empty()) return _OrderPlanes.empty() && b >= 0 && b < _NbCCVs ? b : -1;
  const auto at = std::find(_OrderCCVs.begin(), _OrderCCVs.end(), b + 1);
  return at == _OrderCCVs.end() ? -1 : static_cast<int>(at - _OrderCCVs.begin());
}

bool QelFrFSpineDataCx10::IsProfileOpen(int k) const {
  return k < 0 || k >= static_cast<int>(_ProfileClosed.size()) || _ProfileClosed[k] == 0;
}

QelMathVector QelFrFSpineDataCx10::AcrossProfile(int k, const QelMathVector& vector) const {
  if (k < 0 || k >= static_cast<int>(_ProfileDirection.size())) return vector;
  const QelMathVector& c = _ProfileDirection[k];
  // c is taken as a unit vector: with c = (1, 0, 0), the vector (3, 4, 0) becomes (0, 4, 0). The
  // result is not normalised, and is null for a vector along c.
  return vector - c * vector.Dot(c);
}

// The contacts are evaluated on the profile, at the stored parameters. Guide contacts come first
// and guide points after them; ValidAndCorrectGPoints counts on this order when it tests the first
// _NbGuides points for coplanarity.
std::vector<QelMathPoint> QelFrFSpineDataCx10::GuideContactPoints(int k, int b) const {
  std::vector<QelMathPoint> points;
  const int v = _RelimStartOff + b;
  if (k < 0 || k >= _NbCCVs || !_Bases[k]) {
    QelVyrnull();
    return points;
  }
  for (int g = 0; g < _NbGuides; ++g)
    if (Contact(v, g) < static_cast<int>(_CCVParP.size()))
      points.push_back(_Bases[k]->EvalPoint(_CCVParP[Contact(v, g)]));
  for (int i = 0; i < std::min(_NbGuidesPt, 2); ++i)
    if (_GuidePt[i]) points.push_back(*_GuidePt[i]);
  return points;
}

// ---- Guide tangents ----

std::vector<QelMathPoint> QelFrFSpineDataCx10::ComputeGuideTangentsAtProfile(int k, int b) {
  std::vector<QelMathPoint> points = GuideContactPoints(k, b);
  const int v = _RelimStartOff + b;
  const int i = _ReviewSwitch ? v : _Diagnosis.CountEvent(k);
  const double zero = GetTolerance()->GetZeroRatio();
  for (int g = 0; g < _NbGuides; ++g) {
    const int slot = Contact(i, g), contact = Contact(v, g);
    if (slot >= static_cast<int>(_TgAtIntersections.size()) ||
        contact >= static_cast<int>(_CCVParG.size()) || !_Guides[g]) {
      QelVyrnull();
      return points;
    }
    QelMathVector t = _Guides[g]->EvalFirstDerivative(_CCVParG[contact]);
    _TgGuideInutilisable[slot] = 0;
    _TgGuideOrthogonal[slot] = 0;
    if (t.Norm() < zero)
      _TgGuideInutilisable[slot] = 1;
    else
      t.Normalize();
    if (g < static_cast<int>(_GuideMustBeInverted.size()) && _GuideMustBeInverted[g]) t = -t;
    _TgAtIntersections[slot] = t;
    if (k >= static_cast<int>(_ProfileDirection.size())) continue;
    const double along = std::abs(_ProfileDirection[k].Dot(t));
    if (along > kParallel) _TgGuideInutilisable[slot] = 1;  // the guide runs along the profile
    // An orthogonal guide stays usable for the mean, but DecideShape reads the flag and skips the
    // first line test.
    if (along < kOrthogonal) _TgGuideOrthogonal[slot] = 1;
  }
  return points;
}

// Returns 1 when there is no mean, and 0 with a unit mean in m. The slots it reads are filled by
// ComputeGuideTangentsAtProfile, which has to run first.
int QelFrFSpineDataCx10::ComputeGuideTangentMean(int k, int b, QelMathVector& m) {
  const int v = _RelimStartOff + b;
  const int i = _ReviewSwitch ? v : k;
  m = QelMathVector();
  bool usable = false;
  for (int g = 0; g < _NbGuides; ++g) {
    const int slot = Contact(i, g);
    if (slot < 0 || slot >= static_cast<int>(_TgAtIntersections.size())) {
      QelVyrnull();
      return 1;
    }
    if (_TgGuideInutilisable[slot]) continue;
    m += _TgAtIntersections[slot].Normalized();
    usable = true;
  }
  if (!usable) return 1;
  // Divided by the number of guides even if some were skipped: one usable guide of four leaves a
  // length of 0.25. This matters only for the null test, since m is normalised after it.
  m /= _NbGuides;
  if (m.Norm() <= GetTolerance()->GetZeroRatio()) {
    // Opposite tangents cancel, as (1, 0, 0) and (-1, 0, 0) do; marking the guides unusable makes
    // later calls give up too, until the flags are reset.
    for (int g = 0; g < _NbGuides; ++g) _TgGuideInutilisable[Contact(i, g)] = 1;
    return 1;
  }
  m.Normalize();
  return 0;
}

void QelFrFSpineDataCx10::ValidAndCorrectGPoints(int k, int b, std::vector<QelMathPoint>& points,
                                                 const QelMathVector& m) {
  if (points.empty()) points = GuideContactPoints(k, b);
  if (points.empty()) return;
  const QelTolerance& tolerance = *GetTolerance();
  const int level = GetVyrLevel();
  const int v = _RelimStartOff + b;
  // The space that the contacts span picks the repair: a single place, a line, a plane, or a cloud
  // that is reported and left uncorrected.
  const QelSpineAffineSpace space = SpineAffineSpaceOf(
      points,
      level >= QelVyrVersionLevel_Sweep_XScaleStep20 ? tolerance : QelGetDefaultTolerance());
  QelMathVector g = GetGFstDer(v);
  switch (space.dimension) {
    case 0:
      SetGPoint(v, QelMathPlane(points[0], g.Normalized()).Project(GetGPoint(v)));
      break;
    case 1: {
      // Across the line of the contacts, through their middle.
      const double shortest = level >= QelVyrVersionLevel_Sweep_XScaleStep12
                                  ? tolerance.GetNoiseLength()
                                  : tolerance.GetZeroRatio();
      QelMathVector w = points.size() > 1 ? points.back() - points[0] : QelMathVector();
      // The first contact clearly apart from points[0] gives the line. Contacts that nearly
      // coincide with it are passed over, as their difference would be a direction made of
      // rounding.
      for (std::size_t j = 1; j < points.size(); ++j)
        if ((points[j] - points[0]).Norm() > shortest) {
          w = points[j] - points[0];
          break;
        }
      w.Normalize();
      // Contacts (0, 0, 0) and (2, 0, 0) with g = (1, 1, 0) give w = (1, 0, 0) and g = (0, 1, 0);
      // the plane passes through (1, 0, 0), so a G-point (5, 3, 1) moves to (5, 0, 1).
      g = g - w * g.Dot(w);
      const QelMathPoint middle = points.size() > 1 ? (points[0] + points[1]) / 2 : points[0];
      SetGPoint(v, QelMathPlane(middle, g.Normalized()).Project(GetGPoint(v)));
      SetGFstDer(v, g);
      break;
    }
    case 2: {
      const QelMathPlane plane(space.origin, space.third);
      // A single guide contact farther from the plane than the resolution ends the computation
      // with an error.
      for (int j = 0; j < std::min<int>(_NbGuides, static_cast<int>(points.size())); ++j)
        if (plane.DistanceTo(points[j]) > tolerance.GetResolution())
          throw QelGeoOpInError("GeoOpInLoftNoCoplanarIntersect_ERR_3011", "QelGeometricOperators");
      SetGPoint(v, plane.Project(GetGPoint(v)));
      QelMathVector normal = space.third;
      if (std::abs(normal.Dot(m)) < tolerance.GetNoiseRatio())
        Instability("ValidAndCorrectGPoints", " stabilisation ? ", "0");
      if (m.Norm() > tolerance.GetZeroRatio() && normal.Dot(m) < 0) normal = -normal;
      // The projection of g on the normal, so g keeps its sense but can lose length: (0.6, 0, 0.8)
      // on (0, 0, 1) gives (0, 0, 0.8). ComputeGFstDerForProfile normalises after the call.
      SetGFstDer(v, normal * g.Dot(normal));
      break;
    }
    default: {
      QelVyrOutput& out = QelVyrOutput::GetOut();
      if (out.IsActive())
        out << "QelFrFSpineDataCx10::ValidAndCorrectGPoints Erreur : Le resulat de "
               "l'intersection plan/Guide par un nuage non plan\n";
      break;
    }
  }
}

// ---- Profiles on a support ----

void QelFrFSpineDataCx10::ComputeWireLayOnTangent(int k, int b) {
  // _WirePoseSur selects the ends that lie on a support: 0 for both, 1 for the first, 2 for the
  // last. Other profiles are left alone.
  const bool first = k == 0 && (_WirePoseSur == 0 || _WirePoseSur == 1);
  const bool last = k == _NbCCVs - 1 && (_WirePoseSur == 0 || _WirePoseSur == 2);
  if (!first && !last) return;
  const int v = _RelimStartOff + b;
  const int i = _ReviewSwitch ? v : _Diagnosis.CountEvent(b);
  if (i < 0 || i >= static_cast<int>(_GDiagnosis.size())) return QelVyrnull();
  QelMathVector t = ComputeWireLayOnDirection(0, k);
  t.Normalize();
  // A known tangent is leaned towards the support direction, by a weight taken from the sine of
  // the angle between them; weight 0 keeps g and 1 gives t. t is first turned to the side of g, so
  // that the two do not oppose each other in the sum.
  if (_GDiagnosis[i] != 0) {
    QelMathVector g = GetGFstDer(i);
    if (g.Dot(t) < 0) t = -t;
    const double w = SpineLeanWeight(std::sin(g.GetAngleTo(t)));
    g = g * (1 - w) + t * w;
    g.Normalize();
    SetGFstDer(i, g);
    _GValideTgt[v] = 1;
    return;
  }
  if (_SwitchRecord.tangentWireLayOn2) {
    // The chord that leaves the extremity, as its neighbours give it.
    QelMathVector chord;
    const int end = _RelimStartOff + _NbBases - 1;
    if (first)
      ComputeChordDirection(_RelimStartOff + 1, _RelimStartOff, chord);
    else
      ComputeChordDirection(end, end - 1, chord);
    if (t.Dot(chord) < 0) t = -t;
  }
  SetGFstDer(i, t);
  _GDiagnosis[i] = 2;
}

// ---- Profile tangents ----

bool QelFrFSpineDataCx10::IsPointProfile(int k) const {
  return k >= 0 && k < _NbCCVs && _Bases[k] &&
         _Bases[k]->GetBoxDiagonal() <= GetTolerance()->GetResolution();
}

bool QelFrFSpineDataCx10::HasNoPlaneOfItsOwn(int k) const {
  // A section without a profile, with k = -1, gives false on both counts, so callers may pass the
  // result of ProfileOfSection unchecked.
  return IsPointProfile(k) ||
         (k >= 0 && k < static_cast<int>(_PlaneUndefined.size()) && _PlaneUndefined[k] != 0);
}

// Preference goes to the guides' mean, then to the chord between the neighbours, then to the given
// tangent. With two sections at the arc level, the arc replaces the first two. _GValideTgt is set
// except when the given tangent is returned.
QelMathVector QelFrFSpineDataCx10::PointProfileTangent(int v, bool noMean,
                                                       const QelMathVector& mean,
                                                       const QelMathVector& tangent) {
  // Beside a single other section the spine is the arc from it, which must reach the point: the
  // guides' mean there cannot be asked of it.
  const bool arc = _NbVirtualBases == 2 &&
                   GetVyrLevel() >= QelVyrVersionLevel_ImplicitSpine_ArcThroughPointSection;
  if (!noMean && !arc) {
    _GValideTgt[v] = 1;
    return mean;
  }
  const int before = std::max(v - 1, 0), after = std::min(v + 1, _NbVirtualBases - 1);
  QelMathVector chord;
  if (before == after || ComputeChordDirection(before, after, chord) == 1) return tangent;
  _GValideTgt[v] = 1;
  return arc ? ArcTangentAtPoint(v, chord) : chord;
}

QelMathVector QelFrFSpineDataCx10::ArcTangentAtPoint(int v, const QelMathVector& chord) const {
  // Holds for two virtual sections, where v is 0 or 1; PointProfileTangent calls it in no other
  // case.
  const int other = 1 - v;
  if (HasNoPlaneOfItsOwn(ProfileOfSection(other - _RelimStartOff))) return chord;
  // The arc from the other G-point along its tangent t through the point: its tangent there is t
  // reflected about the chord c, 2 (c.t) c - t, whichever end the point is.
  QelMathVector t = GetGFstDer(other).Normalized();
  if (t.Dot(chord) < 0) t = -t;
  // With c = (1, 0) and t = (0.707, 0.707) the result is (0.707, -0.707): the arc rises at 45
  // degrees and comes down at 45.
  return chord * (2 * chord.Dot(t)) - t;
}

void QelFrFSpineDataCx10::TakePointProfileTangents() {
  for (int b = 0; b < _NbBases; ++b) {
    const int k = ProfileOfSection(b), v = _RelimStartOff + b;
    if (!HasNoPlaneOfItsOwn(k) || HasImposedTangent(k) || v >= static_cast<int>(_GFstDers.size()))
      continue;
    QelMathVector m;
    const int noMean = _NbGuides > 0 ? ComputeGuideTangentMean(k, b, m) : 1;
    SetGFstDer(v, PointProfileTangent(v, noMean, m, GetGFstDer(v)).Normalized());
  }
}

bool QelFrFSpineDataCx10::HasImposedTangent(int k) const {
  // 0 imposes both ends, 1 the first, 2 the last; a lone profile is both first and last.
  const int e = _ExtremityWithTangentImposed, last = _NbCCVs - 1;
  return _TangentsImposed && ((k == 0 && (e == 0 || e == 1)) || (k == last && (e == 0 || e == 2)));
}

bool QelFrFSpineDataCx10::TakeImposedTangent(int k, int v) {
  if (!_TangentsImposed) return false;
  const int e = _ExtremityWithTangentImposed, last = _NbCCVs - 1;
  const auto imposed = [&](const QelMathVector& tangent, int closure) {
    // A line or a closed profile keeps the imposed tangent whole; an open one loses the part along
    // its direction.
    const bool keep = _GDiagnosis[v] == 1 || !IsProfileOpen(closure);
    SetGFstDer(v, keep ? tangent : AcrossProfile(k, tangent));
  };
  const bool first = k == 0 && (e == 0 || e == 1), end = k == last && (e == 0 || e == 2);
  if (first) imposed(_ImposedTg[0], k);
  // Before this level the closure read is that of profile 1: with four profiles, the end at k = 3
  // then follows profile 1, and from this level on its own.
  const int endClosure =
      GetVyrLevel() >= QelVyrVersionLevel_Loft_FirstOrLastRelimitationOnSingleProfile
          ? std::min(k, last)
          : std::min(1, last);
  if (end) imposed(_ImposedTg[1], endClosure);
  return first || end;
}

void QelFrFSpineDataCx10::ComputeGFstDerForProfile(int k, int b) {
  if (k < 0 || k >= _NbCCVs) return QelVyrnull();
  const QelTolerance& tolerance = *GetTolerance();
  const double zero = tolerance.GetZeroRatio(), small = tolerance.GetNoiseRatio();
  const int level = GetVyrLevel();
  const int v = _RelimStartOff + b;
  if (v < 0 || v >= static_cast<int>(_GDiagnosis.size())) return QelVyrnull();

  // Done first, so the imposed tangent is what the steps below orient and correct.
  const bool imposedHere = TakeImposedTangent(k, v);
  std::vector<QelMathPoint> points;
  if (_NbGuides > 0 || _NbGuidesPt > 0) points = GuideContactPoints(k, b);
  QelMathVector g = GetGFstDer(v);
  if (g.Norm() < zero)
    throw QelGeoOpIntError("GeoOpInSpineInvalidInput_ERR_3030", "QelGeometricOperators");
  g.Normalize();
  SetGFstDer(v, g);
  QelMathVector m;
  const int noMean = _NbGuides > 0 ? ComputeGuideTangentMean(k, b, m) : 1;
  const bool open = IsProfileOpen(k);

  if (level >= QelVyrVersionLevel_ImplicitSpine_InertiaOfSpreadProfiles && !imposedHere &&
      HasNoPlaneOfItsOwn(k)) {
    g = PointProfileTangent(v, noMean, m, g);
  } else if (_GDiagnosis[v] == 0 || _GDiagnosis[v] == 2) {
    if (noMean) {
      if (open) g = AcrossProfile(k, g);
      // The chord that leaves the G-point, or that reaches the last one. A lone G-point has none
      // and keeps its tangent as it is, an imposed one above all.
      const int from = v + 1 < _NbVirtualBases ? v : v - 1, to = from + 1;
      // With three G-points, v = 0 takes the chord from 0 to 1, and both v = 1 and v = 2 take the
      // one from 1 to 2.
      QelMathVector chord;
      if (from >= 0 && level >= QelVyrVersionLevel_Sweep_SecurityStep2)
        ComputeChordDirection(from, to, chord);
      else if (from >= 0)
        chord = GetGPoint(to) - GetGPoint(from);
      const double d = chord.Dot(g);
      if (v == 0 && _FirstPlaneOrientation) {
        _GValideTgt[0] = 1;
      } else if (from >= 0) {
        if (d < small) g = -g;
        // A tangent nearly across the chord has an uncertain sign and is marked unreliable, which
        // sends an imposed first profile to ComputeWireLayOnTangent below.
        _GValideTgt[v] = std::abs(d) >= kReliableTangent ? 1 : 0;
      }
    } else {
      if (open) {
        const QelMathVector u = AcrossProfile(k, m).Normalized();
        const QelMathVector w = AcrossProfile(k, g).Normalized();
        const double c = u.Dot(w) * u.Dot(w);
        // c is the squared cosine of the angle between the guides' direction u and the tangent w.
        // At 60 degrees it is 0.25, giving 0.75 u + 0.25 w; the nearer the two are to
        // perpendicular, the more the guides decide.
        g = u * (1 - c) + w * c;
      } else if (g.Dot(m) < 0) {
        g = -g;
      }
      _GValideTgt[v] = 1;
    }
  } else if (_GDiagnosis[v] == 1 && !noMean) {
    g = AcrossProfile(k, m);
    _GValideTgt[v] = 1;
  }
  g.Normalize();
  SetGFstDer(v, g);
  // Among guides the first profile's G-point and tangent are corrected by the guides' contacts
  // as every other one's, unless tangents are imposed: its plane must hold the guides where they
  // meet it, or the first section of a sweep along the spine cuts them away from the profile.
  const bool firstAcrossGuides =
      level >= QelVyrVersionLevel_ImplicitSpine_FirstProfileAcrossGuides && _NbGuides > 0 &&
      !_TangentsImposed;
  if (k == 0 && !firstAcrossGuides) {
    if (_TangentsImposed && !_GValideTgt[v]) ComputeWireLayOnTangent(k, b);
  } else if (!_PseudoGuides) {
    ValidAndCorrectGPoints(k, b, points, m);
  }
  // ValidAndCorrectGPoints may have stored a projection shorter than 1.
  SetGFstDer(v, GetGFstDer(v).Normalized());
}

// ---- The tangent pass ----

void QelFrFSpineDataCx10::ComputeGFstDers(int& retry) {
  retry = 0;
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_SpineData_StabilizeSpineForLinearProfiles)
    StabilizeLinearProfiles();
  const int count = std::min<int>(_NbVirtualBases, static_cast<int>(_GDiagnosis.size()));
  // With this switch the line sections get their tangents here; otherwise
  // GFstDersCoherentWithNaturalDirections sees to it, when there are no guides.
  if (_SwitchRecord.stabiliseLineProfile)
    for (int v = 0; v < count; ++v) {
      if (_GDiagnosis[v] != 1) continue;
      QelMathVector u;
      ComputeChordDirection(std::max(v - 1, 0), std::min(v + 1, count - 1), u);
      ComputeGFstDersForLineProfile(v, u);
    }
  if (_NbGuides == 0) return GFstDersCoherentWithNaturalDirections(retry);

  for (int b = 0; b < _NbBases; ++b) {
    const int v = _RelimStartOff + b;
    const int k = ProfileOfSection(b);
    if (k >= 0) {
      std::vector<QelMathPoint> points = ComputeGuideTangentsAtProfile(k, b);
      QelMathVector m;
      const int noMean = ComputeGuideTangentMean(_ReviewSwitch ? k : b, b, m);
      if (_GDiagnosis[v] == 0 && !points.empty()) {
        // Without a plane of its own the profile's tangent is the guides' (or its neighbours'),
        // and its G-point is moved across the guides along that tangent, not along a normal that
        // rounding chose.
        if (GetVyrLevel() >= QelVyrVersionLevel_ImplicitSpine_ProfilePlanesReview &&
            HasNoPlaneOfItsOwn(k))
          SetGFstDer(v, PointProfileTangent(v, noMean != 0, m, GetGFstDer(v)).Normalized());
        ValidAndCorrectGPoints(k, b, points, noMean ? QelMathVector() : m);
        // Without a usable mean the corrected tangent stands: a null one would end the spine.
        if (IsProfileOpen(k) && !noMean) SetGFstDer(v, AcrossProfile(k, m));
        _GDiagnosis[v] = 2;
        _GValideTgt[v] = 1;
      }
      if (!noMean && GetGFstDer(v).Dot(m) < 0) SetGFstDer(v, -GetGFstDer(v));
    }
    // Placed after the corrections above, so that they do not move the given point.
    if (_InitPoint && _InitPointIndex == b && (_GDiagnosis[v] == 2 || _GDiagnosis[v] == -1))
      SetGPoint(v, GetInitPointProjected());
  }
}

void QelFrFSpineDataCx10::GFstDersCoherentWithNaturalDirections(int& retry) {
  const double small = GetTolerance()->GetNoiseRatio();
  const int count = std::min<int>(_NbVirtualBases, static_cast<int>(_GDiagnosis.size()));
  // True when a plane is the first section: either there are planes and no profiles, or
  // _OrderPlanes, counted from 1, starts with 1.
  const bool firstPlaneFirst =
      _NbPlanes > 0 && (_OrderPlanes.empty() ? _NbCCVs == 0 : _OrderPlanes[0] == 1);
  // A first plane whose orientation is set is left out of the loop, since its sign is not to be
  // judged by the chord.
  const bool firstFixed = _FirstPlaneOrientation != 0 && firstPlaneFirst && _RelimStartOff == 0;
  for (int v = firstFixed ? 1 : 0; v < count; ++v) {
    QelMathVector u;
    ComputeChordDirection(std::max(v - 1, 0), std::min(v + 1, count - 1), u);
    QelMathVector g = GetGFstDer(v);
    if (_GDiagnosis[v] == 1 && !_SwitchRecord.stabiliseLineProfile) {
      ComputeGFstDersForLineProfile(v, u);
      g = GetGFstDer(v);
    } else if (v == 0 && _FirstPlaneOrientation) {
      _GValideTgt[0] = 1;
    } else {
      const double d = g.Dot(u);
      if (d < small) {
        bool keep = false;
        // A section with no plane of its own takes its tangent later: this one asks nothing.
        const bool owned =
            GetVyrLevel() < QelVyrVersionLevel_ImplicitSpine_ArcThroughPointSection ||
            !HasNoPlaneOfItsOwn(ProfileOfSection(v - _RelimStartOff));
        // With the tangent across the chord the sign of d says nothing. The section passes are
        // asked to run again, and ordered planes keep the sign they have meanwhile.
        if (std::abs(d) <= small && _SwitchRecord.onlyPlanesSecondConfiguration && owned) {
          const int fixed = _OrderPlanes.empty() ? 0 : 1;
          Instability("GFstDersCoherentWithNaturalDirections", " fixed ? ", fixed,
                      " Normalized natural tgt norm (0./1.)? ", u.SquareNorm());
          retry = 1;
          keep = fixed != 0;
        }
        if (!keep) g = -g;
      }
      if (_GDiagnosis[v] == 2) _GValideTgt[v] = std::abs(d) >= kReliableTangent ? 1 : 0;
    }
    g.Normalize();
    SetGFstDer(v, g);
    const int b = v - _RelimStartOff;
    if (_InitPoint && _InitPointIndex == b && (_GDiagnosis[v] == 2 || _GDiagnosis[v] == -1))
      SetGPoint(v, GetInitPointProjected());
  }
}

void QelFrFSpineDataCx10::ComputeSpineData() {
  const QelTolerance& tolerance = *GetTolerance();
  const double zero = tolerance.GetZeroRatio();
  const double threshold =
      GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep17 ? zero : tolerance.GetNoiseLength();
  for (int b = 0; b < _NbBases; ++b) {
    const int k = ProfileOfSection(b);
    if (k >= 0) {
      ComputeGFstDerForProfile(k, b);
      continue;
    }
    if (_NbGuides == 0) continue;
    // A plane runs with the guides that cross it.
    const int v = _RelimStartOff + b;
    const QelMathVector t = GetGFstDer(v);
    QelMathVector sum;
    for (int g = 0; g < _NbGuides; ++g) {
      if (Contact(v, g) >= static_cast<int>(_CCVParG.size()) || !_Guides[g]) return QelVyrnull();
      const QelMathVector d = _Guides[g]->EvalFirstDerivative(_CCVParG[Contact(v, g)]);
      // A guide that runs nearly within the plane tells nothing about its sense and is left out.
      // The derivatives are not normalised, so a guide with a longer one weighs more.
      if (std::abs(d.Dot(t)) > threshold) sum += d * _GuideOrn[g];
    }
    if (sum.Norm() <= zero) continue;
    const double dot = (sum / sum.Norm()).Dot(t);
    // A dot within the zero ratio on either side of 0 still reverses the tangent, as a clearly
    // negative one does; of these, the ones above -zero are reported first.
    if (dot >= zero) continue;
    if (dot > -zero) Instability("ComputeSpineData", " orthogonalite");
    SetGFstDer(v, -t);
  }
}

void QelFrFSpineDataCx10::CheckImposedTangents() {
  if (!_TangentsImposed) return;
  const double threshold = _SwitchRecord.tangentWireLayOn3 ? kOrthogonalAlternative : kOrthogonal;
  const int e = _ExtremityWithTangentImposed;
  for (int side = 0; side < 2; ++side) {
    if (side == 0 ? !(e == 0 || e == 1) : !(e == 0 || e == 2)) continue;
    const int v = side == 0 ? _RelimStartOff
                            : (_ReviewSwitch ? _RelimStartOff + _NbBases - 1 : _NbVirtualBases - 1);
    if (v < 0 || v >= static_cast<int>(_GDiagnosis.size())) {
      QelVyrnull();
      continue;
    }
    const bool onSupport = side == 0 ? (_WirePoseSur == 0 || _WirePoseSur == 1)
                                     : (_WirePoseSur == 0 || _WirePoseSur == 2);
    QelMathVector t;
    if (onSupport && _NbCCVs > 0)
      t = ComputeWireLayOnDirection(_GDiagnosis[v] == 1 ? 1 : 0, side == 0 ? 0 : _NbCCVs - 1);
    else
      t = side == 0 ? _TgStart : _TgEnd;
    t.Normalize();
    const QelMathVector g = GetGFstDer(v).Normalized();
    double d = g.Dot(t);
    // Near a right angle the sign of d is noise, so the sense is judged against the chord instead.
    if (std::abs(d) < threshold && _SwitchRecord.tangentWireLayOn) {
      // Along the spine from the extremity to its inner neighbour.
      QelMathVector chord;
      if (side == 0)
        ComputeChordDirection(v, v + 1, chord);
      else
        ComputeChordDirection(v - 1, v, chord);
      d = chord.Dot(t);
    }
    if (d < 0) t = -t;
    _ImposedTg[side] = t;
    // A line section accepts the tangent as given, so the test below finds it compatible.
    if (_GDiagnosis[v] == 1) SetGFstDer(v, t);
    if (std::abs(GetGFstDer(v).Normalized().Dot(t)) < threshold) _ImposedTgIncompatible[side] = 1;
  }
}

}  // namespace galvorn
