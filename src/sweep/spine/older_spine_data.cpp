/*
 * Works out a G-point, a tangent and a diagnosis for each section of a loft from its profiles,
 * planes and guides. ComputeData drives the work: it orients the guides, sizes the arrays, then
 * fills an optional virtual slot before the sections, one slot per section and an optional virtual
 * slot after them. A diagnosis of 0 stands for no usable plane, 1 for a straight section and 2 for
 * a settled tangent, and ProcessProfile passes it through helpers that may change it. Guide
 * tangents are stored while the contacts are computed, so this must come before the steps that
 * mark them or lean on them.
 */
#include "sweep/spine/older_spine_data.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/curve/query/intersection_chain_surface.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/profile_factories.h"
#include "galvorn/sweep/interfaces/profile.h"

namespace galvorn {

QelFrFSpineData::~QelFrFSpineData() = default;

void QelFrFSpineData::SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) {
  QelFrFObject::SetSoftwareConfiguration(configuration);
  const int level = GetVyrLevel();
  const short ladder[] = {QelVyrVersionLevel_Loft_SpineVersion1Pointe,
                          QelVyrVersionLevel_Loft_SpineVersion2_ForcePlaneCase,
                          QelVyrVersionLevel_Spine_Implicit_PlaneCase,
                          QelVyrVersionLevel_ImplicitSpineOperator_WithGuides,
                          QelVyrVersionLevel_ImplicitSpineOperator_AdaptativePlaneDetection,
                          QelVyrVersionLevel_ImplicitSpine_NaturalTgtEstimation};
  _Version = 0;
  // There is no early exit, so the last entry reached decides and `_Version` runs from 0 to 6. A
  // level that reaches just the first three entries gives 3.
  for (int v = 0; v < 6; ++v)
    if (level >= ladder[v]) _Version = v + 1;
}

void QelFrFSpineData::ComputeData() {
  // Three sections with both flags at 1 make 5 slots.
  _NbVirtualBases = _NbBases + _RelimStartOff + _RelimEndOff;
  if (_GuideOrn.empty() && _NbGuides > 0) {
    // This call may clear either flag when a guide already ends on a section, so the slots are
    // counted again before the arrays are sized.
    ComputeGuidesOrientation();
    _NbVirtualBases = _NbBases + _RelimStartOff + _RelimEndOff;
  }
  if (_NbVirtualBases == 0 || (_NbBases == 0 && _NbGuides < 2))
    throw QelGeoOpIntError("GeoOpIntLoftInvalidError_ERR_3501", "QelGeometricOperators");

  const int n = _NbVirtualBases;
  // The arrays are sized while there are no G-points yet; a later run writes into the existing
  // ones.
  if (_GPointsPrivate.empty()) {
    AllocateGPoints(n);
    _GravityProfil.assign(n, QelMathPoint());
    _GValideTgt.assign(n, 0);
    _GDiagnosis.assign(n, 0);
    if ((_NbGuides > 0 || _NbGuidesPt > 0) && _NbGuides * n != 0) {
      _TgAtIntersections.assign(static_cast<std::size_t>(_NbGuides) * n, QelMathVector());
      _TgGuideInutilisable.assign(static_cast<std::size_t>(_NbGuides) * n, 0);
    }
    AllocateGFstDers(n);
    _B2B.assign(n, 0);
  }
  if (_RelimStartOff == 1 && _NbGuides > 0) ComputeInertiaDataForOneExtremity(0);

  const int start = _RelimStartOff;
  // The orders place each section; they need not increase.
  const auto placed = [](const std::vector<int>& orders, int b) {
    // The orders count sections from 1, and the position found is the index of the curve or plane.
    // With orders {3, 1}, b = 0 is found at position 1, b = 2 at position 0, and b = 1 gives -1.
    const auto at = std::find(orders.begin(), orders.end(), b + 1);
    return at == orders.end() ? -1 : static_cast<int>(at - orders.begin());
  };
  for (int b = 0; b < _NbBases; ++b) {
    _B2B[start + b] = 0;
    const int p = placed(_OrderCCVs, b), q = placed(_OrderPlanes, b);
    if (p >= 0 && p < _NbCCVs) ProcessProfile(p, b);
    // Handled after the profile, so the origin and normal of the plane win where both lists name
    // the section.
    if (q >= 0 && q < _NbPlanes) {
      const QelMathPlane& plane = _Planes[q];
      SetGPoint(start + b, plane.GetOrigin());
      SetGFstDer(start + b, plane.GetNormal());
      // A loft of planes alone, with no guide beyond its ends, has planes it can trust.
      const bool alone = _NbCCVs == 0 && !_InitPoint && !(_RelimStartOff == 1 && _NbGuides > 0) &&
                         !(_RelimEndOff == 1 && _NbGuides > 0);
      _GDiagnosis[start + b] = alone ? 2 : -1;
    }
    if (_OrderCCVs.empty() && _OrderPlanes.empty()) ProcessProfile(b, b);
    // Comes last for the section because it depends on the diagnosis set above: the initial point
    // replaces the G-point only where that is 2 or -1.
    if (_InitPoint && _InitPointIndex == b && _NbBases == 2 &&
        (_GDiagnosis[start + b] == 2 || _GDiagnosis[start + b] == -1))
      SetGPoint(start + b, GetInitPointProjected());
  }
  if (_RelimEndOff == 1 && _NbGuides > 0) ComputeInertiaDataForOneExtremity(1);
}

// ---- Guides ----

/// Where guide g meets the first or the last section.
QelFrFSpineData::GuideContact QelFrFSpineData::LocateSection(int g, bool first) const {
  GuideContact contact;
  if (_NbBases == 0) return contact;  // no section to meet
  QelFrFCompositeCurve* guide = _Guides[g];
  const int wanted = first ? 1 : _NbBases;
  bool profile;
  if (!_OrderCCVs.empty() || !_OrderPlanes.empty()) {
    // A curve answers for the section if its order matches, otherwise a plane does when there is
    // one. With curve orders {2, 3}, plane orders {1} and 3 sections, the first contact comes from
    // the plane and the last from a curve.
    const int p = first ? 0 : _NbCCVs - 1;
    profile = _NbCCVs > 0 && !_OrderCCVs.empty() && _OrderCCVs[p] == wanted;
    if (!profile && (_OrderPlanes.empty() || _NbPlanes == 0)) profile = _NbCCVs > 0;
  } else {
    profile = _NbCCVs > 0;
  }
  if (profile) {
    QelFrFCompositeCurve* chain = _Bases[first ? 0 : _NbCCVs - 1];
    QelFrFDistanceMinCcvCcv distance(_Factory, chain, guide, GetSoftwareConfiguration());
    distance.SetArcLengthTolerance(_Factory->GetResolution(0));
    distance.Run();
    // The closest point serves as the contact even where guide and profile do not touch, so this
    // branch always reports one.
    contact.found = true;
    contact.param = *distance.GetResultingCCVParam(2);
    return contact;
  }
  if (_NbPlanes == 0) return contact;
  QelTemporary<QelPlane> surface(_Factory->CreatePlane(_Planes[first ? 0 : _NbPlanes - 1]));
  QelFrFIntersectionCcvSur intersection(_Factory, guide, surface.Get());
  intersection.Run();
  intersection.BeginningPoint();
  // Only the first intersection is used. A guide that misses the plane yields no contact, and the
  // caller falls back on tangents.
  if (intersection.NextPoint()) {
    contact.found = true;
    contact.param = intersection.GetCcvParam();
  }
  return contact;
}

// Gives 1 to a guide that runs from the first section to the last and -1 to one that runs back.
// Filling `_GuideOrn` also keeps ComputeData from calling this again.
void QelFrFSpineData::ComputeGuidesOrientation() {
  if (_NbGuides <= 0) return;
  _GuideOrn.assign(_NbGuides, 1);
  const double r = _Factory->GetResolution(0);
  QelMathVector reference;
  for (int g = 0; g < _NbGuides; ++g) {
    QelFrFCompositeCurve* guide = _Guides[g];
    QelFrFCCvParam guideStart, guideEnd;
    guide->GetLimits(guideStart, guideEnd);
    const GuideContact first = LocateSection(g, true);
    const GuideContact last = LocateSection(g, false);
    if (first.found && last.found) {
      // A comparison result of 0 counts as forward.
      const int orientation = guide->CompareParams(first.param, last.param) < 1 ? 1 : -1;
      _GuideOrn[g] = orientation;
      // A single guide that ends on the first section is enough to drop the virtual section there.
      // On a reversed guide the end to compare is guideEnd.
      if (_RelimStartOff == 1 &&
          IsSamePointOnCCV(guide, first.param, orientation == 1 ? guideStart : guideEnd, r))
        _RelimStartOff = 0;
      if (_RelimEndOff == 1 &&
          IsSamePointOnCCV(guide, last.param, orientation == 1 ? guideEnd : guideStart, r))
        _RelimEndOff = 0;
      // Multiplied by the orientation so that the reference points from the first section towards
      // the last, even if guide 0 runs backwards.
      if (g == 0) reference = guide->EvalFirstDerivative(first.param) * orientation;
      continue;
    }
    // Without both contacts, the guides follow the tangent of guide 0.
    const QelMathVector tangent =
        guide->EvalFirstDerivative(first.found ? first.param : guideStart);
    // Guide 0 has nothing to be compared with and keeps 1; a later guide is reversed when its
    // tangent makes more than a right angle with the reference.
    if (g == 0)
      reference = tangent;
    else if (tangent.Dot(reference) < 0)
      _GuideOrn[g] = -1;
  }
}

std::vector<QelMathPoint> QelFrFSpineData::ComputeProfileGuideContacts(int p) {
  std::vector<QelMathPoint> contacts;
  // FitToGuideContacts leans on tangents only below three contacts, so versions up to 3 do not
  // store them when guides and guide points number three or more.
  const bool storeTangents = _NbGuides + _NbGuidesPt < 3 || _Version > 3;
  for (int g = 0; g < _NbGuides; ++g) {
    QelFrFDistanceMinCcvCcv distance(_Factory, _Bases[p], _Guides[g], GetSoftwareConfiguration());
    distance.Run();
    // The contact is taken on the profile but the tangent below on the guide; the two places
    // differ when the curves do not touch.
    contacts.push_back(_Bases[p]->EvalPoint(*distance.GetResultingCCVParam(1)));
    if (!storeTangents || _TgAtIntersections.empty()) continue;
    QelMathVector tangent = _Guides[g]->EvalFirstDerivative(*distance.GetResultingCCVParam(2));
    tangent.Normalize();
    if (p == 0) {
      if (_GuideMustBeInverted.empty()) _GuideMustBeInverted.assign(_NbGuides, 0);
      // Tangents of a guide with orientation -1 are negated to point from the first section
      // towards the last. The flags are written at profile 0 and reused for the other profiles.
      _GuideMustBeInverted[g] = g < static_cast<int>(_GuideOrn.size()) && _GuideOrn[g] == -1;
    }
    if (!_GuideMustBeInverted.empty() && _GuideMustBeInverted[g] == 1) tangent = -tangent;
    _TgAtIntersections[GuideSlot(p, g)] = tangent;
  }
  // These points follow the guide contacts, so the front contact belongs to guide 0 whenever there
  // is a guide.
  for (int k = 0; k < std::min(_NbGuidesPt, 2); ++k)
    if (_GuidePt[k]) contacts.push_back(*_GuidePt[k]);
  return contacts;
}

// ---- Profiles ----

void QelFrFSpineData::ProcessProfile(int p, int b) {
  if (p < 0 || p >= _NbCCVs) return;  // no such profile
  const int slot = _RelimStartOff + b;
  QelSpineProfilePtr profile(
      CreateProfile(_Factory, GetSoftwareConfiguration(), _Bases[p], -1.0, -1));
  if (!profile) return QelVyrnull();
  QelMathAxis axis;
  int kind = profile->ComputeAxisFromPoints(axis);
  if (kind < 0) kind = 1;  // a straight section
  _GDiagnosis[slot] = kind;
  SetGPoint(slot, axis.GetOrigin());
  _GravityProfil[slot] = axis.GetOrigin();
  // Counted from 1, because 0 marks a slot without a profile.
  _B2B[slot] = p + 1;

  const bool initSection = _InitPoint && _InitPointIndex == b && _NbBases == 2;
  if (kind == 2 && !initSection) kind = ClassifyPlanarProfile(*profile, axis, kind);
  kind = SetProfileTangent(p, slot, axis, kind);
  _GDiagnosis[slot] = kind;

  const bool guided = _NbGuides > 0 || _NbGuidesPt > 0;
  std::vector<QelMathPoint> contacts;
  // A straight profile also gets here at p == 0 or from version 4. Its contacts are not fitted
  // below, but the call stores guide tangents and inversion flags on the way.
  if (guided && (_Version > 3 || p == 0 || kind != 1)) {
    contacts = ComputeProfileGuideContacts(p);
    // Reads the tangents that the call above has just stored for this profile.
    if (_Version > 3 && !_TgGuideInutilisable.empty()) MarkGuideTangentsAlong(p, axis);
  }
  if (guided && kind != 1 && !contacts.empty()) FitToGuideContacts(p, slot, axis, kind, contacts);
  if (!guided && _TangentsImposed && (_Version > 3 || _GDiagnosis[b] != 1))
    ComputeWireLayOnTangent(p, b);
}

// An imposed tangent turns a straight end profile into kind 2. An extremity value of 0 covers both
// ends, 1 the start and 2 the end; a sole profile takes the start branch for 0 or 1. Kind 0 gets
// no tangent here, and FitToGuideContacts can supply one later.
int QelFrFSpineData::SetProfileTangent(int p, int slot, const QelMathAxis& axis, int kind) {
  const int extremity = _ExtremityWithTangentImposed;
  if (kind == 1 && p == 0 && _TangentsImposed && (extremity == 0 || extremity == 1)) {
    SetGFstDer(slot,
               _WirePoseSur == 0 || _WirePoseSur == 1 ? ComputeWireLayOnDirection(1, 0) : _TgStart);
    kind = 2;
  } else if (kind == 1 && p == _NbCCVs - 1 && _TangentsImposed &&
             (extremity == 0 || extremity == 2)) {
    SetGFstDer(slot,
               _WirePoseSur == 0 || _WirePoseSur == 2 ? ComputeWireLayOnDirection(1, p) : _TgEnd);
    kind = 2;
  } else if (kind == 1) {
    // A line alone leaves its plane open, so its own direction is stored and the kind stays 1.
    SetGFstDer(slot, axis.GetFirstDirection());
  } else if (kind == 2) {
    SetGFstDer(slot, axis.GetThirdDirection());
  }
  return kind;
}

void QelFrFSpineData::MarkGuideTangentsAlong(int p, const QelMathAxis& axis) {
  const double angle = _Factory->GetResolution(1);
  for (int g = 0; g < _NbGuides; ++g) {
    // Both ends of the range are tested, since a guide may run along the section direction in
    // either sense. LeanTowardGuides leaves out the tangents marked here.
    const double lean = _TgAtIntersections[GuideSlot(p, g)].GetAngleTo(axis.GetFirstDirection());
    if (lean < angle || lean > QelPI - angle) _TgGuideInutilisable[GuideSlot(p, g)] = 1;
  }
}

namespace {

/// The G-point and tangent of a section of no known kind, from the affine space of its guide
/// contacts: along the profile's normal through a single contact, across the line of the contacts,
/// or the plane of three or more, which must hold them all within `resolution`.
void PlaceOnContacts(const QelMathAxis& axis, const QelSpineAffineSpace& space,
                     const std::vector<QelMathPoint>& contacts, double resolution, QelMathPoint& g,
                     QelMathVector& t) {
  const QelMathPoint& c0 = contacts.front();
  if (space.dimension == 0) {
    t = axis.GetThirdDirection();
    // Slides g along t until its plane holds the contact: from (0,0,0), with t = (0,0,1) and c0 =
    // (2,1,5), g becomes (0,0,5).
    g = g + t * (c0 - g).Dot(t);
  } else if (space.dimension == 1) {
    const QelMathVector& e = space.first;
    // The axis direction less aligned with the contact line is chosen, or the cross product could
    // vanish. For e = (1,0,0) and axis directions (1,0,0) and (0,1,0), the second is taken and t
    // is (0,0,-1), square to the line.
    const QelMathVector& a =
        std::abs(axis.GetFirstDirection().Dot(e)) <= std::abs(axis.GetSecondDirection().Dot(e))
            ? axis.GetFirstDirection()
            : axis.GetSecondDirection();
    t = a.Cross(e).Normalized();
    g = g + t * (c0 - g).Dot(t);
  } else {
    const QelMathPlane plane(space.origin, space.third);
    for (const QelMathPoint& contact : contacts)
      if (plane.DistanceTo(contact) > resolution)
        throw QelGeoOpInError("GeoOpInLoftNoCoplanarIntersect_ERR_3011", "QelGeometricOperators");
    g = space.origin;
    t = space.first.Cross(space.second);
  }
}

}  // namespace

// The caller passes at least one contact and no straight section. Kind 0 has no plane of its own,
// so it must get one from the contacts before any leaning; kind 2 starts from the plane it already
// has.
void QelFrFSpineData::FitToGuideContacts(int p, int slot, const QelMathAxis& axis, int kind,
                                         const std::vector<QelMathPoint>& contacts) {
  const QelTolerance& tolerance = QelToleranceOf(_Factory);
  const QelSpineAffineSpace space = SpineAffineSpaceOf(contacts, tolerance);
  QelMathPoint g = GetGPoint(slot);
  QelMathVector t = GetGFstDer(slot);
  if (kind == 0) {
    PlaceOnContacts(axis, space, contacts, _Factory->GetResolution(0), g, t);
    kind = 2;
  }
  // One or two contacts leave the plane free to turn, so the guide tangents have a say in its
  // direction.
  if (contacts.size() < 3 && _NbGuides >= 1 && !_TgAtIntersections.empty())
    LeanTowardGuides(p, space, contacts.front(), tolerance.GetZeroRatio(), g, t);
  SetGPoint(slot, g);
  SetGFstDer(slot, t);
  _GDiagnosis[slot] = kind;
}

void QelFrFSpineData::LeanTowardGuides(int p, const QelSpineAffineSpace& space,
                                       const QelMathPoint& c0, double zeroRatio, QelMathPoint& g,
                                       QelMathVector& t) const {
  QelMathVector mean;
  for (int k = 0; k < _NbGuides; ++k)
    if (!(_Version > 3 && _TgGuideInutilisable[GuideSlot(p, k)]))
      mean += _TgAtIntersections[GuideSlot(p, k)];
  // Tangents left out still count in the divisor. That shortens the mean, which matters only for
  // the test against zero, since afterwards just its direction is used. When they are all left out
  // the mean is zero, and g and t stay unchanged.
  mean /= _NbGuides;
  if (mean.Norm() > zeroRatio) {
    t.Normalize();
    const QelMathVector unit = mean.Normalized();
    // Both vectors must point to the same side, otherwise the blend could cancel out.
    if (t.Dot(mean) <= 0) t = -t;
    const double s = SpineLeanWeight(t.Cross(unit).Norm());
    t = (t * (1 - s) + unit * s).Normalized();
    // The plane must still hold the line of the contacts, so the part of t along it is removed:
    // with space.first = (1,0,0), t = (0.6,0,0.8) becomes (0,0,1).
    if (space.dimension == 1) t = (t - space.first * t.Dot(space.first)).Normalized();
    // Turning the plane has moved it off the contact; sliding g along the new t brings c0 back
    // into it.
    g = g + t * (c0 - g).Dot(t);
  }
}

/// A planar profile whose points leave its plane by more than the resolution has no usable plane.
int QelFrFSpineData::ClassifyPlanarProfile(const QelFrFProfile& profile, const QelMathAxis& axis,
                                           int kind) const {
  auto& readable = const_cast<QelFrFProfile&>(profile);
  const QelMathPlane plane(axis.GetOrigin(), axis.GetThirdDirection());
  const double r = _Factory->GetResolution(0);
  // The relative test makes the limit grow with the profile: with a box diagonal of 200, a point
  // 0.1 off the plane counts as 0.0005. A diagonal of zero leaves the distance as it is.
  const bool relative = _NbBases != 2 && _Version > 4;
  const double size = relative ? readable.GetCompositeCurve()->GetBoxDiagonal() : 1.0;
  for (int f = 0; f < readable.GetNumberOfForms() && kind == 2; ++f) {
    const QelFrFNurbsMultiForm* form = readable.GetMultiForm(f);
    // Control points are enough, since a NURBS curve with positive weights stays within their
    // convex hull. The first one too far away ends both loops.
    for (int k = 0; k < form->GetNumberOfCPs() && kind == 2; ++k) {
      double distance = plane.DistanceTo(form->GetControlPoints()[k]);
      if (relative && size > 0) distance /= size;
      if (distance > r) kind = 0;
    }
  }
  return kind;
}

bool QelFrFSpineData::UsesFormerWireLayOnSamples() const { return _Version < 5; }

// Serves lofts without guides. A `_WirePoseSur` of 0 covers both end profiles, 1 the first and 2
// the last; profiles in between are left alone.
void QelFrFSpineData::ComputeWireLayOnTangent(int p, int b) {
  const bool first = p == 0 && (_WirePoseSur == 0 || _WirePoseSur == 1);
  const bool last = p == _NbCCVs - 1 && (_WirePoseSur == 0 || _WirePoseSur == 2);
  if (!first && !last) return;
  QelMathVector d = ComputeWireLayOnDirection(0, p).Normalized();
  // An existing tangent is only drawn towards the wire direction, by a weight taken from the sine
  // of the angle between them. With diagnosis 0 there is none to keep, so the direction is taken
  // whole.
  if (_GDiagnosis[b] != 0) {
    QelMathVector t = GetGFstDer(b);
    if (d.Dot(t) < 0) d = -d;
    const double s = SpineLeanWeight(std::sin(t.GetAngleTo(d)));
    SetGFstDer(b, (t * (1 - s) + d * s).Normalized());
  } else {
    SetGFstDer(b, d);
    _GDiagnosis[b] = 2;
  }
}

// ---- Virtual sections ----

void QelFrFSpineData::ComputeInertiaDataForOneExtremity(int side) {
  if (side != 0 && side != 1) return;
  const QelTolerance& tolerance = QelToleranceOf(_Factory);
  const double e2 = tolerance.GetNoiseRatio(), e3 = tolerance.GetNoiseRatio();
  // At least one guide is required, because the means below divide by n; ComputeData checks this
  // before both calls.
  const int n = _NbGuides;
  std::vector<QelMathPoint> ends(n);
  std::vector<QelMathVector> u(n), v(n);
  for (int g = 0; g < n; ++g) {
    QelFrFCCvParam guideStart, guideEnd;
    _Guides[g]->GetLimits(guideStart, guideEnd);
    const int orientation = g < static_cast<int>(_GuideOrn.size()) ? _GuideOrn[g] : 1;
    // Picks the guide end that lies beyond the sections. A guide with orientation -1 runs
    // backwards, so past the last section that is its start.
    const bool atStart = (side == 0 && orientation == 1) || (side == 1 && orientation == -1);
    QelMathVector first, second;
    _Guides[g]->Eval(atStart ? guideStart : guideEnd, QelCrvEvalCommand::EvalUpToSecondDerivative,
                     &ends[g], &first, &second);
    // Reversing a curve flips its first derivative but not its second, so only u takes the
    // orientation.
    u[g] = (first * orientation).Normalized();
    v[g] = second.Normalized();
  }
  QelMathVector d;
  if (_Version < 1) {
    for (const QelMathVector& each : u) d += each;
    d /= n;
  } else {
    for (int g = 0; g < n; ++g)
      for (int h = 0; h < n; ++h) {
        // Opposed tangents cancel, and their second derivatives then stand in. Two guides along
        // (0,0,1) give four pairs of (0,0,2), hence d = (0,0,2): twice the mean, in the same
        // direction.
        const QelMathVector pair = u[g] + u[h];
        d += pair.Norm() < e2 ? v[g] + v[h] : pair;
      }
    d /= double(n) * n;
  }
  bool marked = false;
  if (d.Norm() >= e2) {
    if (std::any_of(u.begin(), u.end(),
                    [&](const QelMathVector& each) { return each.Dot(d) < 0; })) {
      // Some tangent runs against d, so the mean of the pairwise cross products is tried. It
      // replaces d only if no tangent opposes it by more than e3; a single guide has no pair and
      // leaves c at zero.
      QelMathVector c;
      int pairs = 0;
      for (int g = 0; g < n; ++g)
        for (int h = g + 1; h < n; ++h, ++pairs) c += u[g].Cross(u[h]);
      if (pairs > 0) c /= pairs;
      if (c.Norm() > e3 && std::all_of(u.begin(), u.end(), [&](const QelMathVector& each) {
            return each.Dot(c) >= -e3;
          }))
        d = c;
    }
  } else {
    QelMathVector mean;
    for (const QelMathVector& each : v) mean += each;
    mean /= n;
    d = mean;
    // If the second derivatives cancel as well, the slot ends with diagnosis 0, even when the
    // guide ends supply a direction below.
    marked = mean.Norm() < e2;
  }
  const QelSpineAffineSpace space = SpineAffineSpaceOf(ends, tolerance);
  if (space.dimension == 1) {
    // Takes out of d its part along the line of the guide ends, so that the plane holds this line:
    // with space.first = (1,0,0), d = (1,0,1) becomes (0,0,1). If d runs along the line almost
    // nothing is left, and d is kept.
    const QelMathVector turned = space.first.Cross(d).Cross(space.first);
    if (turned.Norm() > e2) d = turned;
  } else if (space.dimension >= 2) {
    // Ends that span a plane decide the direction alone, whatever the derivatives gave.
    d = space.third;
  }
  // With a virtual start slot and 3 sections, the end slot is 4, just after the last section.
  const int slot = side == 0 ? 0 : _RelimStartOff + _NbBases;
  SetGPoint(slot, space.origin);
  SetGFstDer(slot, d);
  _GDiagnosis[slot] = marked ? 0 : 2;
  _B2B[slot] = 0;
}

}  // namespace galvorn
