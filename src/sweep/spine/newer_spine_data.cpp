/*
 * Works out, for each section and for a virtual one at either end that asks for it, a G-point, a
 * tangent with its diagnosis, and the place where each guide meets it. AllocateData sizes the
 * arrays, the guide functions fix the direction of each guide, ProcessBases fills the entries
 * section by section, and the whole-spine tests then adjust or refuse the outcome. Section b lives
 * at v = _RelimStartOff + b and its guide data at Contact(v, g). ComputeGuidesOrientation may
 * clear the relimitation flags and so shift these indexes, which is why it has to precede the
 * filling.
 */
#include "sweep/spine/newer_spine_data.h"

#include <algorithm>
#include <cmath>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/curve/query/intersection_chain_surface.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/explicit_profile.h"
#include "galvorn/sweep/input/profile_factories.h"
#include "galvorn/sweep/interfaces/profile.h"

namespace galvorn {

// The cosine follows from the sine by sqrt(1 - sin * sin), as 0.6 gives 0.8, so a changed sine
// carries its cosine along. The value may be set as late as program start, so static initialisers
// in other source files should not read it.
const double QelFrFSpineDataCx10::kCosHalfDegree =
    std::sqrt(1 - QelFrFSpineDataCx10::kSinHalfDegree * QelFrFSpineDataCx10::kSinHalfDegree);
const double QelFrFSpineDataCx10::kCosFiveDegrees =
    std::sqrt(1 - QelFrFSpineDataCx10::kSinFiveDegrees * QelFrFSpineDataCx10::kSinFiveDegrees);

QelFrFSpineDataCx10::QelFrFSpineDataCx10(QelGeoFactory* factory, int nbCCVs,
                                         QelFrFCompositeCurve* const* ccvs, const int* orderCCVs,
                                         int nbPlanes, const QelMathPlane* planes,
                                         const int* orderPlanes)
    : QelFrFSpineDataBase(factory, nbCCVs, ccvs, orderCCVs, nbPlanes, planes, orderPlanes),
      _Diagnosis2(0) {
  // Inside the constructor this call reaches this class's own GetVyrLevel, which asks the base
  // until SetSwitches has been called. SetSwitches sets the level again for that reason.
  _Diagnosis2.SetLevel(GetVyrLevel());
  _Diagnosis2.SetName("QelFrFSpineDataCx10   ");
}

QelFrFSpineDataCx10::~QelFrFSpineDataCx10() = default;

// From this call on GetVyrLevel answers from the record, and both diagnoses get the same level, so
// the level tests and the diagnoses cannot disagree.
void QelFrFSpineDataCx10::SetSwitches(const QelFrFSpineSwitches& switches) {
  _SwitchRecord = switches;
  _SwitchesSet = true;
  _ReviewSwitch = switches.spineDataReview;
  _Diagnosis.SetLevel(switches.level);
  _Diagnosis2.SetLevel(switches.level);
}

int QelFrFSpineDataCx10::GetVyrLevel() const {
  return _SwitchesSet ? _SwitchRecord.level : QelFrFSpineDataBase::GetVyrLevel();
}

// The arrays per G-point and per contact are made once, while there are no G-points; a later call
// keeps their contents and renews the inertia axes, surfaces and intersections. Contact arrays
// hold one entry per guide and virtual section: 2 guides and 5 sections make 10.
void QelFrFSpineDataCx10::AllocateData(
    int n, std::vector<QelPlane*>& planeSurfaces,
    std::vector<std::unique_ptr<QelFrFIntersectionCcvSur>>& intersections) {
  if (_GPointsPrivate.empty()) {
    const int g = std::max(_NbVirtualBases, 0);
    AllocateGPoints(g);
    _GravityProfil.assign(g, QelMathPoint());
    _GValideTgt.assign(g, 0);
    _GDiagnosis.assign(g, 0);
    const int m = _NbGuides * g;
    if (m > 0) {
      _TgAtIntersections.assign(m, QelMathVector());
      _TgGuideInutilisable.assign(m, 0);
      _TgGuideOrthogonal.assign(m, 0);
      _CCVParG.assign(m, QelFrFCCvParam());
      _CCVParP.assign(m, QelFrFCCvParam());
    }
    if (n > 0) {
      _ProfileClosed.assign(n, 0);
      _ProfileDirection.assign(n, QelMathVector());
      _PlaneUndefined.assign(n, 0);
    }
    AllocateGFstDers(g);
    _B2B.assign(g, 0);
    // Inversion flags that were already given survive the allocation; they are filled with 0 when
    // there are none.
    if (_GuideMustBeInverted.empty()) _GuideMustBeInverted.assign(std::max(_NbGuides, 0), 0);
  }
  _InertiaAxes.assign(_NbBases, QelMathAxis());
  planeSurfaces.clear();
  intersections.clear();
  if (_NbGuides < 1 || _OrderPlanes.empty() || _Planes.empty()) return;
  // The surfaces follow the planes: the first is that of plane 0, the first section plane when
  // the plane orders increase, as the section pass takes them.
  planeSurfaces.assign(_NbPlanes, nullptr);
  planeSurfaces[0] = _Factory->CreatePlane(_Planes[0]);
  // One operator per guide serves for all the planes: ProcessPlane gives it the surface of its own
  // plane before each run.
  for (int guide = 0; guide < _NbGuides; ++guide)
    intersections.push_back(std::make_unique<QelFrFIntersectionCcvSur>(
        _Factory, _Guides[guide], planeSurfaces[0], QelSkillBasic));
}

// ---- Sections ----

// ---- Guides ----

bool QelFrFSpineDataCx10::ProfileContact(int g, int k, QelFrFCCvParam& contact) const {
  // Answers the place on the guide alone. A point profile goes by its nearest point on the guide,
  // any other by the closest approach of the two chains.
  if (PointTakesGuideContacts(k)) {
    QelFrFCCvParam onProfile;
    PointProfileGuideContact(k, g, onProfile, contact);
    return true;
  }
  QelFrFDistanceMinCcvCcv distance(_Factory, _Bases[k], _Guides[g], GetSoftwareConfiguration());
  distance.SetArcLengthTolerance(GetTolerance()->GetResolution());
  distance.Run();
  const QelFrFCCvParam* onGuide = distance.GetResultingCCVParam(2);
  if (!onGuide) {
    QelVyrnull();
    return false;
  }
  contact = *onGuide;
  return true;
}

// Gives one interface for both kinds of section, so ComputeGuidesOrientation can compare a profile
// at one end with a plane at the other. For a plane the first intersection counts; when there is
// none the answer is false and `contact` is left as it was.
bool QelFrFSpineDataCx10::SectionContact(int g, bool plane, int index,
                                         QelFrFCCvParam& contact) const {
  if (!plane) return ProfileContact(g, index, contact);
  QelPlane* surface = _Factory->CreatePlane(_Planes[index]);
  bool found = false;
  {
    // This operator refers to the surface, so the inner block ends its life before the surface is
    // removed from the factory.
    QelFrFIntersectionCcvSur intersection(_Factory, _Guides[g], surface, QelSkillBasic);
    intersection.Run();
    if (intersection.GetNumberOfPoints() > 0) {
      intersection.BeginningPoint();
      if (intersection.NextPoint()) {
        contact = intersection.GetCcvParam();
        found = true;
      }
    }
  }
  _Factory->Remove(surface);
  return found;
}

// Sets each entry of _GuideOrn to 1 or -1. When the guide meets both the first and the last
// section, the order of the two contacts decides; otherwise its tangent is compared with that of
// guide 0, which itself always comes out as 1 in that comparison.
void QelFrFSpineDataCx10::ComputeGuidesOrientation() {
  if (_NbGuides <= 0) return;
  if (!_Factory || !GetTolerance()) return QelVyrnull();
  _GuideOrn.assign(_NbGuides, 1);

  // The first and the last section: a profile, or a plane when the orders put one there.
  bool firstIsPlane = false, lastIsPlane = false;
  int first = 0, last = _NbCCVs - 1;
  if (_NbCCVs == 0) {
    firstIsPlane = lastIsPlane = true;
    last = _NbPlanes - 1;
  }
  // Orders count from 1 over profiles and planes together. With four sections, planes at 1 and 4
  // and profiles at 2 and 3, both ends are planes and `last` becomes the index of the second
  // plane.
  if (!_OrderCCVs.empty() || !_OrderPlanes.empty()) {
    const bool profileFirst = _NbCCVs > 0 && !_OrderCCVs.empty() && _OrderCCVs[0] == 1;
    if (!profileFirst && _NbPlanes > 0 && !_OrderPlanes.empty() && _OrderPlanes[0] == 1) {
      firstIsPlane = true;
      first = 0;
    }
    const bool profileLast =
        _NbCCVs > 0 && !_OrderCCVs.empty() && _OrderCCVs[_NbCCVs - 1] == _NbBases;
    if (!profileLast && _NbPlanes > 0 && !_OrderPlanes.empty() &&
        _OrderPlanes[_NbPlanes - 1] == _NbBases) {
      lastIsPlane = true;
      last = _NbPlanes - 1;
    }
  }
  // A lone section that is a plane has no second contact to compare, so the guides keep 1 and the
  // relimitation flags are left alone.
  if (_NbBases <= 1 && !_OrderPlanes.empty()) {
    const bool profilesAtEnds = !_OrderCCVs.empty() && _NbCCVs > 0 && _OrderCCVs[0] == 1 &&
                                _OrderCCVs[_NbCCVs - 1] == _NbBases;
    if (!profilesAtEnds) return;
  }
  // Without sections neither contact exists, and the guides follow guide 0.
  const bool sections = _NbBases > 0 && first >= 0 && last >= 0;

  const double resolution = GetTolerance()->GetResolution();
  // A lone profile is first and last at once. Its contact compared with itself would answer 1 for
  // any guide, so the end contact is left out and the tangents decide.
  const bool oneProfileOnly = _NbCCVs == 1 && _NbPlanes == 0;
  const bool stabilise = GetVyrLevel() >= QelVyrVersionLevel_Sweep_ImplicitSpine_StabilizePointsV3;
  QelMathVector reference;
  for (int g = 0; g < _NbGuides; ++g) {
    QelFrFCompositeCurve* guide = _Guides[g];
    if (!guide) return QelVyrnull();
    QelFrFCCvParam start, end;
    const bool hasStart = sections && SectionContact(g, firstIsPlane, first, start);
    const bool hasEnd = sections && !oneProfileOnly && SectionContact(g, lastIsPlane, last, end);
    const QelFrFCCvParam guideStart = guide->GetCurveExtremityPosition(0, 0);
    const QelFrFCCvParam guideEnd =
        guide->GetCurveExtremityPosition(guide->GetNumberOfCurves() - 1, 1);
    const auto atGuideEnd = [&](const QelFrFCCvParam& at) {
      return IsSamePointOnCCV(guide, at, guideStart, resolution) ||
             IsSamePointOnCCV(guide, at, guideEnd, resolution);
    };
    // On a closed guide a contact at its seam says nothing of the direction: take the
    // neighbouring profile's instead.
    if (stabilise && hasStart && hasEnd && guide->IsClosed() && _NbCCVs >= 3) {
      if (atGuideEnd(start)) ProfileContact(g, 1, start);
      if (atGuideEnd(end)) ProfileContact(g, _NbCCVs - 2, end);
    }
    QelMathVector tangent = guide->EvalFirstDerivative(hasStart ? start : guideStart);
    if (tangent.Norm() > 0) tangent.Normalize();
    if (g == 0) reference = tangent;
    // Contacts at 0.2 and 0.7 on the same curve give 1, and the reverse gives -1. Equal contacts
    // count as 1.
    if (hasStart && hasEnd)
      _GuideOrn[g] = guide->CompareParams(start, end) <= 0 ? 1 : -1;
    else
      _GuideOrn[g] = tangent.Dot(reference) < 0 ? -1 : 1;
    if (_NbCCVs == 0) continue;
    const bool with = _GuideOrn[g] == 1;
    // A guide that already begins at the first section leaves nothing to cover before it. One such
    // guide clears the flag for the whole spine, and a guide with orientation -1 is tested at its
    // own end instead of its start.
    if (_RelimStartOff == 1 && hasStart &&
        IsSamePointOnCCV(guide, with ? guideStart : guideEnd, start, resolution))
      _RelimStartOff = 0;
    if (_RelimEndOff == 1 && hasEnd &&
        IsSamePointOnCCV(guide, with ? guideEnd : guideStart, end, resolution))
      _RelimEndOff = 0;
  }
}

// Checks closed guides once the contacts are stored, since on a closed curve the first and last
// contact alone may mislead. Each pair of neighbouring sections is compared, and pairs that touch
// the seam are passed over because the seam is both the start and the end of the parameter range.
void QelFrFSpineDataCx10::OrientClosedGuides() {
  bool anyClosed = false;
  for (int g = 0; g < _NbGuides; ++g)
    anyClosed = anyClosed || (_Guides[g] && _Guides[g]->IsClosed());
  if (!anyClosed || static_cast<int>(_GuideOrn.size()) < _NbGuides) return;
  const bool v3 = GetVyrLevel() >= QelVyrVersionLevel_Sweep_ImplicitSpine_StabilizePointsV3;
  const double resolution = GetTolerance()->GetResolution();
  bool changed = false;
  for (int g = 0; g < _NbGuides; ++g) {
    QelFrFCompositeCurve* guide = _Guides[g];
    if (!guide || !guide->IsClosed()) continue;
    const QelFrFCCvParam start = guide->GetCurveExtremityPosition(0, 0);
    const QelFrFCCvParam end = guide->GetCurveExtremityPosition(guide->GetNumberOfCurves() - 1, 1);
    const QelMathPoint seam = guide->EvalPoint(start);
    // A contact index beyond the array also answers true. In the pair test this keeps the code
    // from reading it; the loop that rewrites seam contacts checks the range by itself.
    const auto atSeam = [&](int b) {
      const int c = Contact(_RelimStartOff + b, g);
      return c >= static_cast<int>(_CCVParG.size()) ||
             guide->EvalPoint(_CCVParG[c]).DistanceTo(seam) <= resolution;
    };
    const int orientation = _GuideOrn[g];
    bool misoriented = false;
    for (int i = 0; i + 1 < _NbBases; ++i) {
      if (atSeam(i) || atSeam(i + 1)) continue;
      const int c = guide->CompareParams(_CCVParG[Contact(_RelimStartOff + i, g)],
                                         _CCVParG[Contact(_RelimStartOff + i + 1, g)]);
      if (v3 ? (c > 0 && orientation == 1) || (c < 0 && orientation == -1) : c > 0)
        misoriented = true;
    }
    // A contact at the seam may have come out as either end of the range. With orientation 1,
    // section 0 gets the guide's start and any other seam section its end; with -1 it is the last
    // section that gets the start. The parameters then run in one direction along the sections.
    if (v3) {
      const int leading = orientation == 1 ? 0 : _NbBases - 1;
      for (int b = 0; b < _NbBases; ++b) {
        const int c = Contact(_RelimStartOff + b, g);
        if (c < static_cast<int>(_CCVParG.size()) && atSeam(b))
          _CCVParG[c] = b == leading ? start : end;
      }
    }
    if (misoriented) {
      QelVyrOutput& out = QelVyrOutput::GetOut();
      if (out.IsActive()) out << "\t Guide fermee mal orientee, a reorienter\n";
      _GuideOrn[g] = -orientation;
      changed = true;
    }
  }
  if (!changed) return;
  // Once a guide has been turned, the flags of all guides are rebuilt from _GuideOrn, so the two
  // arrays agree again.
  _GuideMustBeInverted.assign(_NbGuides, 0);
  for (int g = 0; g < _NbGuides; ++g) _GuideMustBeInverted[g] = _GuideOrn[g] == -1 ? 1 : 0;
}

// ---- Virtual extremity sections ----

void QelFrFSpineDataCx10::ComputeExtremityInertia() {
  if (_NbGuides <= 0) return;
  const int last = _NbVirtualBases - 1;
  // e is 0 for the start and 1 for the end. An end without its relimitation flag has no virtual
  // section and is passed over.
  for (int e = 0; e < 2; ++e) {
    if ((e == 0 ? _RelimStartOff : _RelimEndOff) != 1 || last < 0) continue;
    if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_SpineData_SoftwareQuality)
      ComputeInertiaDataForOneExtremity(e);
    else
      FormerInertiaDataForOneExtremity(e);
    if (static_cast<int>(_GuideMustBeInverted.size()) < _NbGuides)
      _GuideMustBeInverted.assign(_NbGuides, 0);
    const int v = e == 0 ? 0 : last;
    for (int g = 0; g < _NbGuides && g < static_cast<int>(_GuideOrn.size()); ++g) {
      QelFrFCompositeCurve* guide = _Guides[g];
      if (!guide) return QelVyrnull();
      const bool inverted = _GuideOrn[g] == -1;
      _GuideMustBeInverted[g] = inverted ? 1 : 0;
      // A guide that runs against the sweep begins the sweep at its own end: for e = 0 and
      // orientation -1 atStart is false, and the contact is the end of its last curve.
      const bool atStart = (e == 0) != inverted;
      const QelFrFCCvParam at =
          atStart ? guide->GetCurveExtremityPosition(0, 0)
                  : guide->GetCurveExtremityPosition(guide->GetNumberOfCurves() - 1, 1);
      if (Contact(v, g) < static_cast<int>(_CCVParG.size())) _CCVParG[Contact(v, g)] = at;
    }
    if (v < static_cast<int>(_GValideTgt.size())) _GValideTgt[v] = 1;
  }
}

// Takes the direction from the guides' ends, and when its sign is ambiguous computes it again a
// little inside the guides to settle the sign. If the two directions are across each other that
// check says nothing either, and an error is raised instead of a chance sign being kept.
void QelFrFSpineDataCx10::ComputeInertiaDataForOneExtremity(int e) {
  int degenerate = 0, ambiguous = 0;
  QelMathPoint centre;
  QelMathVector r = ComputeExtremityDirection(0, e, degenerate, ambiguous, centre);
  if (!degenerate && ambiguous) {
    // The flags and centre of the second computation go to locals, so the stored G-point stays at
    // the true end of the guides.
    int d = 0, a = 0;
    QelMathPoint inside;
    const QelMathVector r2 = ComputeExtremityDirection(1, e, d, a, inside);
    if (std::abs(r.Dot(r2)) < GetTolerance()->GetNoiseRatio()) {
      QelVyrOutput& out = QelVyrOutput::GetOut();
      if (out.IsActive())
        out << "*** instabilite calcul spine QelFrFSpineDataCx10::"
            << "ComputeInertiaDataForOneExtremity"
            << " *** "
            << " sens"
            << "\n";
      qelvyrerror();
    } else if (r.Dot(r2) < 0) {
      r = -r;
    }
  }
  StoreExtremity(e, r, degenerate, centre);
}

// Calls ExtremityDirection directly, because ComputeExtremityDirection would turn mode 2 into 0.
// Unlike the newer computation, a check that lies nearly across the direction leaves it as it is
// without raising.
void QelFrFSpineDataCx10::FormerInertiaDataForOneExtremity(int e) {
  int degenerate = 0, ambiguous = 0;
  QelMathPoint centre;
  QelMathVector direction = ExtremityDirection(2, e, degenerate, ambiguous, centre);
  if (!degenerate && ambiguous) {
    int d = 0, a = 0;
    QelMathPoint inside;
    const QelMathVector check = ExtremityDirection(1, e, d, a, inside);
    if (direction.Dot(check) < -GetTolerance()->GetNoiseRatio()) direction = -direction;
  }
  StoreExtremity(e, direction, degenerate, centre);
}

void QelFrFSpineDataCx10::StoreExtremity(int e, const QelMathVector& direction, int degenerate,
                                         const QelMathPoint& centre) {
  // With the start flag set and four sections, the second form gives 1 + 4 = 5, the slot right
  // after the last section.
  const int v = e == 0 ? 0 : (_ReviewSwitch ? _NbVirtualBases - 1 : _RelimStartOff + _NbBases);
  if (v < 0 || v >= _NbGPoints || v >= static_cast<int>(_GDiagnosis.size())) return QelVyrnull();
  _GDiagnosis[v] = degenerate ? 0 : 2;
  SetGPoint(v, centre);
  _B2B[v] = 0;
  // The diagnosis, point and profile index are already stored here. A vanishing direction is
  // reported and leaves the tangent as it was, which avoids a division by nearly zero.
  const double norm = direction.Norm();
  if (norm < GetTolerance()->GetZeroRatio()) return QelVyrnull();
  SetGFstDer(v, direction / norm);
  _GValideTgt[v] = 1;
}

QelMathVector QelFrFSpineDataCx10::ComputeExtremityDirection(int mode, int e, int& degenerate,
                                                             int& ambiguous, QelMathPoint& centre) {
  return ExtremityDirection(mode == 1 ? 1 : 0, e, degenerate, ambiguous, centre);
}

namespace {

/// The mean of the guides' unit tangents d1 at an end, taken pairwise, a pair that cancels out
/// counting its normalised second derivatives d2 instead. Where a tangent runs against it, the
/// mean normal of the tangents' planes, turned to the side of the tangents; the mean of d2 where
/// the mean vanishes, and `degenerate` set when that vanishes too.
QelMathVector MeanEndDirection(const std::vector<QelMathVector>& d1,
                               const std::vector<QelMathVector>& d2, double small, int& degenerate,
                               int& ambiguous) {
  const int n = static_cast<int>(d1.size());
  QelMathVector mean;
  // The loops take every ordered pair, i = j included, so 2 * n * n vectors are summed and the
  // division gives the plain mean when no pair cancels. Unit tangents along x and y sum to (4, 4,
  // 0), and divided by 8 that is (0.5, 0.5, 0).
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const QelMathVector sum = d1[i] + d1[j];
      mean += sum.Norm() < small ? d2[i] + d2[j] : sum;
    }
  mean /= 2.0 * n * n;

  QelMathVector result;
  if (mean.Norm() >= small) {
    bool agree = true;
    for (int j = 0; j < n; ++j) agree = agree && d1[j].Dot(mean) >= 0;
    result = mean;
    if (!agree) {
      // Tangents that oppose the mean may still share a plane, whose normal is then the better
      // direction. It is refused, and the mean stays, when the cross products cancel out or when a
      // tangent runs clearly against their mean.
      QelMathVector cross;
      int pairs = 0;
      for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j, ++pairs) cross += d1[i].Cross(d1[j]);
      if (pairs > 0) cross /= pairs;
      bool rejected = cross.Norm() < small;
      for (int j = 0; j < n && !rejected; ++j) rejected = d1[j].Dot(cross) < -small;
      QelMathVector total;
      for (int j = 0; j < n; ++j) total += d1[j];
      if (!rejected && total.Norm() > small && total.Dot(cross) < small) {
        // The tangents together lie across the normal and cannot tell its side. The flag makes the
        // caller look inside the guides, where they may have left the plane.
        if (std::abs(total.Dot(cross)) <= small) {
          ambiguous = 1;
          QelVyrOutput& out = QelVyrOutput::GetOut();
          if (out.IsActive()) out << "HELP !!!!!!!!!!!!!!\n";
        } else {
          cross = -cross;
        }
      }
      if (!rejected) result = cross;
    }
  } else {
    for (int j = 0; j < n; ++j) result += d2[j];
    if (n > 0) result /= n;
    if (result.Norm() < small) degenerate = 1;
  }
  return result;
}

/// The direction fitted to the affine space of the guides' end points: across a line of them, or
/// the normal of their plane on the direction's side. `centre` is the space's origin.
QelMathVector AlongEndPoints(const std::vector<QelMathPoint>& points, const QelTolerance& tolerance,
                             double small, const QelMathVector& direction, QelMathPoint& centre) {
  QelMathSetOfPoints set;
  for (const QelMathPoint& point : points) set.AddPoint(point);
  QelMathPoint origin;
  QelMathVector first, second, third;
  int dimension = 0;
  set.GetAffineSpace(tolerance, origin, first, second, third, dimension);
  centre = origin;
  QelMathVector result = direction;
  if (dimension == 1) {
    // The double cross product takes away the part along the line: a direction (1, 1, 0) and a
    // line along y give (1, 0, 0). When the direction runs along the line nothing remains, and it
    // is kept unchanged.
    const QelMathVector across = first.Cross(result.Cross(first));
    if (across.Norm() > small) result = across;
  } else if (dimension >= 2) {
    // The fitted normal has no sign of its own, so the averaged tangents choose it; a dot of
    // exactly 0 takes the negative one.
    result = result.Dot(third) > 0 ? third : -third;
  }
  return result;
}

}  // namespace

// Runs in three steps: the guide ends are evaluated, their tangents averaged, and the average
// fitted to the space of the end points. A missing factory, tolerance or guide, or an e other than
// 0 and 1, gives a null vector, which StoreExtremity refuses as a tangent. `centre` is then not
// set.
QelMathVector QelFrFSpineDataCx10::ExtremityDirection(int mode, int e, int& degenerate,
                                                      int& ambiguous, QelMathPoint& centre) {
  if (!_Factory || !GetTolerance()) {
    QelVyrnull();
    return {};
  }
  if (e != 0 && e != 1) return {};
  const QelTolerance& tolerance = *GetTolerance();
  const double small = tolerance.GetNoiseRatio();
  const int n = _NbGuides;
  std::vector<QelMathPoint> points(n);
  std::vector<QelMathVector> d1(n), d2(n);
  if (!EvalGuideEnds(mode, e, points, d1, d2)) return {};
  const QelMathVector result = MeanEndDirection(d1, d2, small, degenerate, ambiguous);
  return AlongEndPoints(
      points,
      GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep20 ? tolerance : QelGetDefaultTolerance(),
      small, result, centre);
}

// Each guide's point, unit tangent along the sweep and unit second derivative at end e, or near
// it in mode 1; in mode 2 the chain's own end point and tangent. The end parameters are kept for
// the guides' relimitation outside mode 1. False, with a null report, for a missing guide.
bool QelFrFSpineDataCx10::EvalGuideEnds(int mode, int e, std::vector<QelMathPoint>& points,
                                        std::vector<QelMathVector>& d1,
                                        std::vector<QelMathVector>& d2) {
  const QelTolerance& tolerance = *GetTolerance();
  const int level = GetVyrLevel();
  const int n = _NbGuides;
  for (int g = 0; g < n; ++g) {
    QelFrFCompositeCurve* guide = _Guides[g];
    if (!guide || g >= static_cast<int>(_GuideOrn.size())) {
      QelVyrnull();
      return false;
    }
    const int orientation = _GuideOrn[g];
    const bool atStart = (orientation == 1 && e == 0) || (orientation == -1 && e == 1);
    const int c = atStart ? 0 : guide->GetNumberOfCurves() - 1;
    const QelCrvParam extremity = guide->GetCurveExtremityParam(c, atStart ? 0 : 1);
    const QelCrvParam opposite = guide->GetCurveExtremityParam(c, atStart ? 1 : 0);
    QelCrvParam param = extremity;
    if (mode != 1) {
      int slot;
      if (level >= QelVyrVersionLevel_ImplicitSpine_GuidesRelimitation_UseOfGoodSide)
        slot = _NbGuides * (e == 0 ? 0 : _NbVirtualBases - 1) + g;
      else
        slot = atStart ? 0 : _NbVirtualBases * _NbGuides - 1;
      if (slot >= 0 && slot < static_cast<int>(_CCVParG.size()))
        _CCVParG[slot] = QelFrFCCvParam(c, extremity);
    } else if (level >= QelVyrVersionLevel_Sweep_ImplicitSpine_XScaleNonIsoV2) {
      param.SetParam(0.2, extremity, opposite);
    } else {
      const QelMathVector t =
          (atStart ? guide->GetStartTangent(c) : guide->GetEndTangent(c)) * orientation;
      // The longer the tangent, the shorter the parameter step: a norm of 5 gives 0.02. It is
      // added at a start and taken off at an end, so the point moves into the curve. A null
      // tangent gives no step, and the extremity itself is evaluated.
      double step = t.Norm() > 0 ? 0.1 / t.Norm() : 0;
      if (level >= QelVyrVersionLevel_Sweep_XScaleStep1) step *= tolerance.GetScale();
      param.SetParam(extremity.GetParam() + (atStart ? step : -step));
    }
    guide->Eval(QelFrFCCvParam(c, param), QelCrvEvalCommand::EvalUpToSecondDerivative, &points[g],
                &d1[g], &d2[g]);
    if (mode == 2) {
      // The former computation: the chain's own end point and end tangent.
      points[g] = atStart ? guide->GetStartPoint(c) : guide->GetEndPoint(c);
      d1[g] = atStart ? guide->GetStartTangent(c) : guide->GetEndTangent(c);
    }
    // Reversing a curve's parameter turns its first derivative round and leaves the second
    // unchanged, so d1 alone takes the orientation. Null vectors stay null instead of being
    // divided by zero.
    d1[g] = d1[g] * orientation;
    if (d1[g].Norm() > 0) d1[g].Normalize();
    if (d2[g].Norm() > 0) d2[g].Normalize();
  }
  return true;
}

// Walks the sections with one cursor in each order list, k for profiles and p for planes. Profile
// orders 1 and 3 with plane order 2 give profile 0, plane 0, profile 1. The orders have to
// increase, because an entry smaller than the current section would never match and would hold its
// list there. Without orders section b is profile b. The walk ends at the first error.
void QelFrFSpineDataCx10::ProcessBases(
    std::vector<QelPlane*>& planeSurfaces,
    std::vector<std::unique_ptr<QelFrFIntersectionCcvSur>>& intersections, int stage,
    std::unique_ptr<QelError>& error) {
  try {
    int k = 0, p = 0;
    for (int b = 0; b < _NbBases && !error; ++b) {
      const int v = _RelimStartOff + b;
      if (v < static_cast<int>(_B2B.size())) _B2B[v] = 0;
      if (!_OrderCCVs.empty() && k < _NbCCVs && _OrderCCVs[k] == b + 1) {
        QelVyrOutput& out = QelVyrOutput::GetOut();
        if (out.IsActive()) out << "OrderCCVsKO profile " << k << " taken as section " << b << "\n";
        ProcessProfile(k, b, stage);
        if (_NbGuides > 0) ComputeProfileGuideContacts(k, b);
        ++k;
      }
      if (!_OrderPlanes.empty() && p < _NbPlanes && _OrderPlanes[p] == b + 1) {
        ProcessPlane(p, intersections, planeSurfaces, error);
        ++p;
      }
      if (_OrderCCVs.empty() && _OrderPlanes.empty()) {
        ProcessProfile(b, b, stage);
        if (_NbGuides > 0) ComputeProfileGuideContacts(b, b);
      }
    }
  } catch (const QelError& raised) {
    // The raised object ends with this handler, so the caller receives a copy that it owns.
    error = raised.Clone();
  }
}

void QelFrFSpineDataCx10::ProcessPlane(
    int p, std::vector<std::unique_ptr<QelFrFIntersectionCcvSur>>& intersections,
    std::vector<QelPlane*>& planeSurfaces, std::unique_ptr<QelError>& error) {
  if (p < 0 || p >= _NbPlanes) return QelVyrnull();
  const int b = _OrderPlanes.empty() ? p : _OrderPlanes[p] - 1;
  const int v = _RelimStartOff + b;
  if (b < 0 || v >= _NbGPoints || v >= static_cast<int>(_GDiagnosis.size())) return QelVyrnull();
  const QelMathPlane& plane = _Planes[p];
  QelMathVector normal = plane.GetNormal();
  normal.Normalize();
  SetGPoint(v, plane.GetOrigin());
  // A plane's normal has no preferred side, and -1 says that its sign is still open. An imposed
  // orientation of the first plane settles it as 2.
  _GDiagnosis[v] = -1;
  if (p == 0 && _FirstPlaneOrientation != 0) {
    if (_FirstPlaneOrientation == -1) normal = -normal;
    _GDiagnosis[v] = 2;
  }
  SetGFstDer(v, normal);
  const bool guided = _NbGuides > 0;
  // With planes alone, no init point and no virtual section made from guides, the normals are
  // taken as they are given.
  if (_NbCCVs == 0 && !_InitPoint && !(_RelimStartOff != 0 && guided) &&
      !(_RelimEndOff != 0 && guided))
    _GDiagnosis[v] = 2;

  for (int g = 0; g < _NbGuides; ++g) {
    if (g >= static_cast<int>(intersections.size()) || !intersections[g] || !_Guides[g])
      return QelVyrnull();
    QelFrFIntersectionCcvSur& intersection = *intersections[g];
    // Every plane, the first included, sets its own surface: a later section pass has no
    // surfaces left from the first, and the operator must not keep a removed one.
    if (static_cast<int>(planeSurfaces.size()) < _NbPlanes) planeSurfaces.resize(_NbPlanes);
    if (!planeSurfaces[p]) planeSurfaces[p] = _Factory->CreatePlane(plane);
    intersection.SetSurface(planeSurfaces[p]);
    intersection.Run();
    intersection.BeginningPoint();
    // Each guide has to cross each section plane. A miss sets the error, which ends the walk in
    // ProcessBases and leaves this section's tangent unmarked as valid.
    if (!intersection.NextPoint()) {
      error =
          QelGeoOpIntError("GeoOpInSpineInvalidInput_ERR_3030", "QelGeometricOperators").Clone();
      break;
    }
    const QelFrFCCvParam at = intersection.GetCcvParam();
    _CCVParG[Contact(v, g)] = at;
    const int i = _ReviewSwitch ? v : _Diagnosis.CountEvent(b);
    _TgAtIntersections[Contact(i, g)] = _Guides[g]->EvalFirstDerivative(at);
  }
  if (!error) _GValideTgt[v] = 1;
}

// Reduces a profile to its inertia axis: the origin becomes the G-point and the third direction
// the tangent, while the kind of axis becomes the diagnosis. Kind 1 counts as valid at once, kind
// 2 is examined further by ClassifyPlanarProfile, and what is left at 0 gets its direction later
// from the neighbouring sections.
void QelFrFSpineDataCx10::ProcessProfile(int k, int b, int stage) {
  if (k < 0 || k >= _NbCCVs || b < 0 || b >= static_cast<int>(_InertiaAxes.size())) return;
  const int v = _RelimStartOff + b;
  if (v >= _NbGPoints || v >= static_cast<int>(_GDiagnosis.size())) return QelVyrnull();
  QelFrFCompositeCurve* curve = _Bases[k];
  QelSpineProfilePtr profile(
      curve ? CreateProfile(_Factory, GetSoftwareConfiguration(), curve, -1.0, -1) : nullptr);
  if (!profile) return QelVyrnull();

  QelMathAxis& axis = _InertiaAxes[b];
  auto* explicitProfile = dynamic_cast<QelFrFProfileCx2*>(profile.get());
  int kind = explicitProfile ? explicitProfile->ComputeAxisFromPoints(axis, stage == 1 ? 1 : 0)
                             : profile->ComputeAxisFromPoints(axis);
  // A diagnosis of 1 needs neighbouring points to complete the tangent, and a lone section has
  // none, so there the undecided kind counts as 2.
  if (kind == -1) kind = _NbBases == 1 ? 2 : 1;
  // Spread in space without a plane that its points define: the tangent comes from the sections
  // beside, as a point's does.
  if (k < static_cast<int>(_PlaneUndefined.size())) _PlaneUndefined[k] = kind == 3 ? 1 : 0;
  if (kind == 3) kind = 0;
  _GDiagnosis[v] = kind;
  _GravityProfil[v] = axis.GetOrigin();
  SetGPoint(v, axis.GetOrigin());
  _B2B[v] = k + 1;
  _GValideTgt[v] = kind == 1 ? 1 : 0;

  if (kind == 2) {
    const bool initHere = _InitPoint && _InitPointIndex == b;
    // The section with the init point skips the test and stays planar. Otherwise 0 drops the
    // tangent, 1 and -1 both treat the profile as a line, with the tangent trusted for 1 and not
    // for -1, and 2 keeps the plane.
    switch (initHere ? 2 : ClassifyPlanarProfile(*profile, b, k)) {
      case 0:
        _GDiagnosis[v] = 0;
        break;
      case 1:
        _GDiagnosis[v] = 1;
        _GValideTgt[v] = 1;
        break;
      case -1:
        _GDiagnosis[v] = 1;
        _GValideTgt[v] = 0;
        break;
      default:
        _GValideTgt[v] = 1;
    }
  }
  SetGFstDer(v, axis.GetThirdDirection());

  const QelMathPoint start = curve->GetStartPoint(0);
  const QelMathPoint end = curve->GetEndPoint(curve->GetNumberOfCurves() - 1);
  const double resolution = GetTolerance()->GetResolution();
  const bool closed = start.DistanceTo(end) <= resolution ||
                      (GetVyrLevel() >= QelVyrVersionLevel_ImplicitSpine_UseLogicalProfileClosure &&
                       curve->IsClosed());
  if (k < static_cast<int>(_ProfileClosed.size())) {
    _ProfileClosed[k] = closed ? 1 : 0;
    // The chord between the ends gives an open profile its direction. On a closed one it is null
    // or nearly so, and the second inertia direction is stored instead.
    QelMathVector chord = end - start;
    if (chord.Norm() > 0) chord.Normalize();
    _ProfileDirection[k] = closed ? axis.GetSecondDirection() : chord;
  }
}

// Measures the control points in the profile's inertia axis. A point too far from the plane
// answers 0; otherwise the ratio of the width along d2 to the length along d1 tells a real plane,
// 2, from a profile so thin that it hardly defines one, 1 or -1.
int QelFrFSpineDataCx10::ClassifyPlanarProfile(QelFrFProfile& profile, int b, int k) const {
  const int v = _RelimStartOff + b;
  if (v < 0 || v >= static_cast<int>(_GDiagnosis.size()) || _GDiagnosis[v] != 2 || k < 0 ||
      k >= _NbCCVs) {
    QelVyrnull();
    return 2;
  }
  const QelTolerance& tolerance = *GetTolerance();
  const double resolution = tolerance.GetResolution();
  const int level = GetVyrLevel();
  double threshold = resolution;
  const double size = _Bases[k]->GetBoxDiagonal();
  // Lets the tolerance grow with the profile: a size of 50 allows 0.05 from the named level on,
  // and 50 resolutions below it. A profile of negligible size keeps the bare resolution.
  if (_NbPlanes + _NbBases != 2 && size > tolerance.GetNoiseLength())
    threshold = level >= QelVyrVersionLevel_Sweep_XScaleStep3 ? 0.001 * size : size * resolution;

  const QelMathAxis& axis = _InertiaAxes[b];
  const QelMathPoint centre = GetGPoint(v);
  const QelMathVector& d1 = axis.GetFirstDirection();
  const QelMathVector& d2 = axis.GetSecondDirection();
  const QelMathVector& normal = axis.GetThirdDirection();
  const double scale = level >= QelVyrVersionLevel_Sweep_XScaleStep4 ? tolerance.GetScale() : 1.0;
  double spread = 0;
  double umin = scale * QelMathInfinite, umax = -scale * QelMathInfinite;
  for (int f = 0; f < profile.GetNumberOfForms(); ++f) {
    const QelFrFNurbsMultiForm* form = profile.GetMultiForm(f);
    const int n = form ? form->GetNumberOfCPs() : 0;
    if (n == 0) continue;
    const auto& points = form->GetControlPoints();
    // Adds the reach from first to last control point of each form, so a form that closes on
    // itself adds nothing. A sum within the resolution answers 2 below, which also keeps the
    // division from a zero spread.
    spread += std::abs((points[n - 1] - points[0]).Dot(d1));
    for (int i = 0; i < n; ++i) {
      const QelMathVector offset = points[i] - centre;
      if (std::abs(offset.Dot(normal)) > threshold) return 0;
      const double u = offset.Dot(d2);
      umin = std::min(umin, u);
      umax = std::max(umax, u);
    }
  }
  if (spread <= resolution || umax - umin <= resolution) return 2;
  const double ratio = (umax - umin) / spread;
  const bool inner = b > 0 && b < _NbBases - 1;
  const bool looseFirst = b == 0 && _WirePoseSur > 1;
  const bool looseLast = b == _NbBases - 1 && _WirePoseSur != 0 && _WirePoseSur != 2;
  // Take a width of 2 over a length of 100, a ratio of 0.02. An inner section among more than two
  // G-points and without guides has the limit 0.05 and answers -1; with guides the limit is 0.005
  // and the answer is 2. A width of 0.4 gives 0.004 and answers 1 in both cases.
  const double limit =
      _NbGuides == 0 && _NbGPoints > 2 && (inner || looseFirst || looseLast) ? 0.05 : 0.005;
  if (ratio >= limit) return 2;
  return ratio < 0.005 ? 1 : -1;
}

void QelFrFSpineDataCx10::ComputeProfileGuideContacts(int k, int b) {
  if (k < 0 || k >= _NbCCVs || !_Bases[k]) return QelVyrnull();
  const int v = _RelimStartOff + b;
  QelFrFCompositeCurve* profile = _Bases[k];
  // Both sides of each contact are stored under the same index, the place on the profile in
  // _CCVParP and that on the guide in _CCVParG, so the two arrays are read together.
  for (int g = 0; g < _NbGuides; ++g) {
    if (!_Guides[g] || Contact(v, g) >= static_cast<int>(_CCVParP.size())) return QelVyrnull();
    if (PointTakesGuideContacts(k)) {
      PointProfileGuideContact(k, g, _CCVParP[Contact(v, g)], _CCVParG[Contact(v, g)]);
      MarkGuideInversion(k, g);
      continue;
    }
    QelFrFDistanceMinCcvCcv distance(_Factory, profile, _Guides[g], GetSoftwareConfiguration());
    distance.SetArcLengthTolerance(GetTolerance()->GetResolution());
    distance.Run();
    const QelFrFCCvParam* onProfile = distance.GetResultingCCVParam(1);
    const QelFrFCCvParam* onGuide = distance.GetResultingCCVParam(2);
    if (!onProfile || !onGuide) return QelVyrnull();
    QelFrFCCvParam contact = *onProfile;
    const int last = profile->GetNumberOfCurves() - 1;
    // When the nearest place is an end of the profile, the exact extremity replaces the computed
    // parameter, so later code meets the end itself and not a value close to it.
    if (distance.Min1IsTheEnd())
      contact = profile->GetCurveExtremityPosition(last, 1);
    else if (distance.Min1IsTheStart())
      contact = profile->GetCurveExtremityPosition(0, 0);
    _CCVParP[Contact(v, g)] = contact;
    _CCVParG[Contact(v, g)] = *onGuide;
    MarkGuideInversion(k, g);
  }
}

void QelFrFSpineDataCx10::MarkGuideInversion(int k, int g) {
  // The flag is written for the first profile alone; later profiles pass through here without
  // touching it, and it simply follows _GuideOrn.
  if (k == 0 && g < static_cast<int>(_GuideMustBeInverted.size()))
    _GuideMustBeInverted[g] = g < static_cast<int>(_GuideOrn.size()) && _GuideOrn[g] == -1;
}

bool QelFrFSpineDataCx10::PointTakesGuideContacts(int k) const {
  // Asked by ProfileContact and by ComputeProfileGuideContacts alike, so the orientation of a
  // guide and its stored contacts treat a point profile the same way. Below the level such a
  // profile goes through the general distance between chains.
  return GetVyrLevel() >= QelVyrVersionLevel_ImplicitSpine_ArcThroughPointSection &&
         IsPointProfile(k);
}

void QelFrFSpineDataCx10::PointProfileGuideContact(int k, int g, QelFrFCCvParam& onProfile,
                                                   QelFrFCCvParam& onGuide) const {
  // Every place of a point profile is the point: the contact is its start, and the guide's
  // nearest place to it.
  onProfile = _Bases[k]->GetCurveExtremityPosition(0, 0);
  int curve = 0;
  QelCrvParam parameter;
  ComputeDistanceMinPtCcv(_Factory, _Guides[g], _Bases[k]->EvalPoint(onProfile), curve, parameter);
  onGuide = QelFrFCCvParam(curve, parameter);
}

// ---- Whole-spine tests ----

namespace {

/// A unit vector; a null one becomes (1, 0, 0).
QelMathVector UnitOrX(const QelMathVector& v) {
  const double squared = v.Dot(v);
  // A vector that is already exactly unit comes back bit for bit, without the rounding of a
  // division.
  if (squared == 1.0) return v;
  if (squared <= 0) return QelMathVector(1, 0, 0);
  return v / std::sqrt(squared);
}

}  // namespace

int QelFrFSpineDataCx10::ComputeChordDirection(int i, int j, QelMathVector& u) const {
  u = GetGPoint(j) - GetGPoint(i);
  const double length = u.Norm();
  // The exact zero is tested before the division. For a chord that is merely shorter than the
  // resolution, u is already unit when 2 is answered.
  if (length == 0) {
    qelvyrerror();
    return 1;
  }
  u = u / length;
  if (length < GetTolerance()->GetResolution()) {
    qelvyrerror();
    return 2;
  }
  return 0;
}

void QelFrFSpineDataCx10::StabilizeLinearProfiles() {
  const int level = GetVyrLevel();
  if (level < QelVyrVersionLevel_Sweep_SpineData_StabilizeSpineForLinearProfiles) return;
  // The virtual sections at the ends are left out: their directions come from the guides and not
  // from a profile.
  const int first = _RelimStartOff, last = _RelimStartOff + _NbBases - 1;
  if (_NbBases <= 0 || last >= static_cast<int>(_GFstDers.size())) return;
  std::vector<int> lines;
  std::vector<int> planar;
  QelMathVector sum;
  for (int v = first; v <= last; ++v) {
    if (_GDiagnosis[v] == 1) lines.push_back(v);
    if (_GDiagnosis[v] == 2) {
      planar.push_back(v);
      sum += _GFstDers[v];
    }
  }
  if (lines.empty()) return;
  const auto smallestDot = [&](const std::vector<int>& set, int& i0, int& j0) {
    // With fewer than two members the answer stays 1.0, which reads as full agreement, and the
    // indexes stay at -1. That is why i0 is tested before it is used.
    double lowest = 1.0;
    for (std::size_t i = 0; i < set.size(); ++i)
      for (std::size_t j = i + 1; j < set.size(); ++j) {
        const double dot = std::abs(_GFstDers[set[i]].Dot(_GFstDers[set[j]]));
        if (dot < lowest) {
          lowest = dot;
          i0 = set[i];
          j0 = set[j];
        }
      }
    return lowest;
  };
  int i0 = -1, j0 = -1, k0 = -1, l0 = -1;
  const double lineDot = smallestDot(lines, i0, j0);
  bool hasReference = true;
  QelMathVector reference;
  // Without planar sections the lines themselves give the reference: nearly parallel lines leave
  // it to the chord from first to last G-point, while others share the normal of the two that
  // differ most. Planar sections that agree give their summed tangent; when they disagree there is
  // no common reference, and each line follows its neighbours.
  if (planar.empty()) {
    reference = lineDot >= kCosFiveDegrees || i0 < 0 ? UnitOrX(GetGPoint(last) - GetGPoint(first))
                                                     : UnitOrX(_GFstDers[i0].Cross(_GFstDers[j0]));
  } else if (smallestDot(planar, k0, l0) > kCosFiveDegrees) {
    reference = UnitOrX(sum);
  } else {
    hasReference = false;
  }
  const bool strict =
      level >= QelVyrVersionLevel_Sweep_SpineData_StabilizeSpineForLinearProfiles_3 ||
      (level >= QelVyrVersionLevel_HotFixRange1_First &&
       level <= QelVyrVersionLevel_HotFixRange1_Last);
  // Each pass reads its own tangent and the G-points beside it, never a neighbour's tangent, so
  // overwriting the entries here does not affect the later ones.
  for (int v : lines) {
    const QelMathVector t = UnitOrX(_GFstDers[v]);
    const double c = hasReference ? std::abs(t.Dot(reference)) : 1.0;
    QelMathVector g = t;
    if (!hasReference || c >= kSinFiveDegrees) {
      // The first and the last section have one neighbour and use themselves for the missing one.
      // For a single section both indexes are equal, the chord is null and UnitOrX gives x.
      const int before = std::max(first, v - 1), after = std::min(last, v + 1);
      const QelMathVector u = UnitOrX(GetGPoint(after) - GetGPoint(before));
      // Rounding can carry the dot of two unit vectors just past 1, where acos would give NaN; the
      // clamp prevents that.
      const double angle = std::acos(std::clamp(u.Dot(t), -1.0, 1.0));
      if (level < QelVyrVersionLevel_Sweep_SpineData_StabilizeSpineForLinearProfiles_2 ||
          (angle > kCosHalfDegree && angle < QelPI - kCosHalfDegree))
        g = t.Cross(u.Cross(t));
    } else if ((_NbBases > 1 && strict) || c >= kSinHalfDegree) {
      // Takes from the reference its part along the line: t = (0, 0, 1) and a reference near (1,
      // 0, 0.05) give (1, 0, 0), so the tangent is exactly across the profile.
      g = t.Cross(reference.Cross(t));
    } else {
      g = reference;
    }
    _GFstDers[v] = UnitOrX(g);
  }
}

// Reduces three or more sections to the first and the last when their planes all contain one
// direction. It works on unshifted indexes, so it declines as soon as either end has a virtual
// section, and `collapsed` is 1 only when the arrays were changed.
void QelFrFSpineDataCx10::CollapsePencilOfPlanes(int& collapsed) {
  collapsed = 0;
  if (_NbGuidesPt <= 0 || _NbBases < 3 || _RelimStartOff != 0 || _RelimEndOff != 0) return;
  if (static_cast<int>(_GFstDers.size()) < _NbBases || _NbGPoints < _NbBases) return;
  const double small = GetTolerance()->GetNoiseRatio();
  const QelMathVector& g0 = _GFstDers[0];
  // Holds the section whose normal is least parallel to the first, since that pair gives the best
  // defined cross product. It stays -1 when no normal differs, and then there is no common
  // direction to test.
  int nearest = -1;
  double lowest = 1.0;
  for (int i = 1; i < _NbBases; ++i) {
    const double dot = std::abs(_GFstDers[i].Dot(g0));
    if (dot < lowest) {
      lowest = dot;
      nearest = i;
    }
  }
  if (nearest < 0) return;
  QelMathVector axis = g0.Cross(_GFstDers[nearest]);
  if (axis.Norm() <= 0) return;
  axis.Normalize();
  for (int i = 1; i < _NbBases; ++i)
    if (i != nearest && std::abs(_GFstDers[i].Dot(axis)) > small) return;
  // Every entry of the last G-point moves to index 1.
  const int last = _NbBases - 1;
  // Entries are copied and the arrays keep their length. Of five sections, entry 4 goes to 1 while
  // entries 2 to 4 keep their former values; the counts set to 2 below tell readers where to stop.
  const auto move = [last](auto& entries) {
    if (last < static_cast<int>(entries.size())) entries[1] = entries[last];
  };
  move(_GPointsPrivate);
  move(_GDiagnosis);
  move(_GFstDers);
  move(_GValideTgt);
  move(_B2B);
  move(_GravityProfil);
  // Contact data is stored per section and guide, so each guide's entry is carried over by itself,
  // and an array that is too short is left alone.
  const auto moveContacts = [this, last](auto& entries) {
    for (int g = 0; g < _NbGuides; ++g)
      if (Contact(last, g) < static_cast<int>(entries.size()))
        entries[Contact(1, g)] = entries[Contact(last, g)];
  };
  moveContacts(_TgAtIntersections);
  moveContacts(_TgGuideInutilisable);
  moveContacts(_TgGuideOrthogonal);
  moveContacts(_CCVParG);
  moveContacts(_CCVParP);
  _NbBases = _NbVirtualBases = 2;
  collapsed = 1;
}

// Refuses sections that all lie in one plane, as nothing then says how the spine should leave it.
// Guides or imposed tangents supply such a direction, so the test is skipped with them.
void QelFrFSpineDataCx10::CheckCoplanarSections(std::unique_ptr<QelError>& error) {
  if (_NbGuides > 0 || _TangentsImposed) return;
  const bool review = GetVyrLevel() >= QelVyrVersionLevel_Sweep_SecurityStep2;
  const double threshold = review ? 0.01 : 10 * GetTolerance()->GetResolution();
  double q = 0;
  for (int b = 0; b + 1 < _NbBases && std::abs(q) < threshold; ++b) {
    const int v = _RelimStartOff + b;
    const QelMathVector& g = _GFstDers[v];
    q = 1 - std::abs(g.Dot(_GFstDers[v + 1]));
    // Parallel normals alone are no fault, so q is replaced by the chord's part along the normal.
    // With normals along z, points (0, 0, 0) and (3, 0, 0) give 0 and the loop goes on; a next
    // point (3, 0, 5) gives 1 for the unit chord, which ends the loop without an error. One pair
    // out of plane is enough.
    if (std::abs(q) < threshold) {
      QelMathVector chord = GetGPoint(v + 1) - GetGPoint(v);
      // A unit chord makes the test independent of the model's size; below the level q is a length
      // and is compared with a multiple of the resolution.
      if (review && chord.Norm() > 0) chord.Normalize();
      q = chord.Dot(g);
    }
  }
  if (std::abs(q) < threshold)
    error = QelGeoOpInError("GeoOpInLoftCoplanarSection_ERR_3004", "QelGeometricOperators").Clone();
}

namespace {

void DumpContacts(QelVyrOutput& out, const char* name, const std::vector<QelFrFCCvParam>& values,
                  int count) {
  out << name;
  if (values.empty()) {
    out << " = NULL\n";
    return;
  }
  out << " = " << static_cast<const void*>(values.data()) << "\n";
  // The count comes from the current sections and guides, which may not match the array after a
  // collapse or before allocation, so the size bounds the loop as well.
  for (int i = 0; i < count && i < static_cast<int>(values.size()); ++i)
    out << name << "[" << i << "]"
        << " index= " << values[i].GetCurveIndex()
        << " param= " << values[i].GetCrvParam().GetParam() << "\n";
}

}  // namespace

void QelFrFSpineDataCx10::Dump() const {
  QelFrFSpineDataBase::Dump();
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (!out.IsActive()) return;
  const int count = _NbVirtualBases * _NbGuides;
  DumpContacts(out, "_CCVParG", _CCVParG, count);
  DumpContacts(out, "_CCVParP", _CCVParP, count);
}

}  // namespace galvorn
