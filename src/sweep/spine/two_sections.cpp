/*
 * Builds the spine of one section as a line, and that of two as a line, an arc or a general curve.
 * For two, the tangents are oriented first; then the pair of section planes is classified, the arc
 * is worked out, which may still change the chosen type, and the curve is built. The steps share
 * the G-points and G-tangents and some of them move G-points, so their order matters. An arc that
 * runs against the guides is dropped, and the attempt is repeated with tangents taken from the
 * guides.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include "galvorn/platform/geometry/conic.h"

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/profile_factories.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "sweep/spine/implicit_spine_base.h"

// The spine of one section, and of two: an arc, a half turn, a line or a general curve.

namespace galvorn {

namespace {

/// The image of a point by the rotation through angle about a line.
QelMathPoint RotateAbout(const QelMathLine& line, double angle, const QelMathPoint& point) {
  // Rodrigues' formula, which holds for a direction of length 1. The part of v along the line is
  // kept and the rest turns, so the distance to the line does not change.
  const QelMathVector k = line.GetDirection();
  const QelMathVector v = point - line.GetOrigin();
  const QelMathVector turned =
      v * std::cos(angle) + k.Cross(v) * std::sin(angle) + k * (k.Dot(v) * (1 - std::cos(angle)));
  return line.GetOrigin() + turned;
}

QelMathVector Unit(const QelMathVector& v) {
  QelMathVector unit = v;
  unit.Normalize();
  return unit;
}

}  // namespace

void QelFrFImplicitSpineBase::GetPair(int k, int& i, int& j) const {
  i = 0;
  j = 1;
  // Version 10 works on a list of retained G-points: with {0, 2, 5}, pair 1 joins G-points 2 and
  // 5. Otherwise neighbours k and k + 1 are taken if the switch is on, and the first two G-points
  // if not.
  if (_Version == 10 && k >= 0 && k + 1 < static_cast<int>(_KeptGPoints.size())) {
    i = _KeptGPoints[k];
    j = _KeptGPoints[k + 1];
  } else if (_Switches.planesReview2) {
    i = k;
    j = k + 1;
  }
}

void QelFrFImplicitSpineBase::OneSectionComputation() {
  if (_NbGPoints != 1) qelvyrerror();
  if (_GDiagnosis.empty() || _GPointsPrivate.empty() || _GFstDers.empty()) {
    QelVyrnull();
    return;
  }
  // One G-point fixes a line only if its tangent can be relied on: a diagnosis of 2 is accepted at
  // each level, 1 only from the named level on, and other values end in an error.
  const bool line =
      _GDiagnosis[0] == 2 ||
      (_GDiagnosis[0] == 1 &&
       GetVyrLevel() >= QelVyrVersionLevel_Sweep_SpineData_StabilizeSpineForLinearProfiles_4);
  if (!line) throw QelGeoOpInError("GeoOpInLoftLinearProfile_ERR_3005", "QelGeometricOperators");
  if (!_Factory) return QelVyrnull();
  _SpineCurve = _Factory->CreateLine(_GPointsPrivate[0], Unit(_GFstDers[0]));
  if (_SpineCurve) _SpineCurve->GetPersistentTag();
}

int QelFrFImplicitSpineBase::TwoSectionsByArcOrLine() {
  if (!_Factory) {
    QelVyrnull();
    return 0;
  }
  // A result of 1 means that the natural tangents do not settle the direction. Guides can settle
  // it when they are in use and no section is a plane; otherwise the operation is refused.
  const auto orient = [this] {
    if (ComputeNaturalTangents() != 1) return;
    if (_NbGuides >= 1 && !_GuidesIgnored && _NbPlanes == 0)
      TwoSectionsGuidePoint();
    else
      throw QelGeoOpInError("GeoOpInLoftCoplanarSection_ERR_3004", "QelGeometricOperators");
  };
  orient();
  if (_NbPlanes == 2 && _NbSections == 2 && _GPointsPrivate.size() >= 2 && _GFstDers.size() >= 2) {
    // The second point is the first turned onto the second plane about their common line.
    QelMathLine line;
    const QelMathPlane a(_GPointsPrivate[0], Unit(_GFstDers[0]));
    const QelMathPlane b(_GPointsPrivate[1], Unit(_GFstDers[1]));
    if (a.Intersect(b, line, *GetTolerance()) == QelMathPlane::kOneLine) {
      // Turning by the angle between the two normals about the common line brings the point from
      // the first plane to the second at the same distance from that line, so one circle centred
      // on the line passes through both.
      const double angle = _GFstDers[0].GetAngleTo(_GFstDers[1], line.GetDirection());
      SetGPoint(1, RotateAbout(line, angle, _GPointsPrivate[0]));
    }
  }
  int s = TwoSectionsSpine(0);
  // Code 3 reports an arc that runs against a guide tangent, which other tangents may cure. Planes
  // alone have no profile to derive them from.
  if (s == 3 && _NbPlanes != _NbSections) s = TangentsFromGuides();
  if (s == 0 || _NbPlanes == _NbSections) return 0;

  // The second attempt starts afresh: validity flags and imposed tangents are dropped before the
  // data is computed again, and the new tangents must be oriented again before they are
  // classified.
  std::fill(_GValideTgt.begin(), _GValideTgt.end(), 0);
  _TangentsImposed = 0;
  ComputeSpineData();
  orient();
  s = TwoSectionsSpine(0);
  if (s == 3) s = TangentsFromGuides();
  return s == 0 ? 0 : 1;
}

// Returns 0 once a line, an arc or a general curve has been made, or a code other than 0 when no
// type fits or the arc is rejected. Code 3 makes TwoSectionsByArcOrLine try the guide tangents.
int QelFrFImplicitSpineBase::TwoSectionsSpine(int k) {
  int allValid = 0;
  // Below version 4 the flags are not consulted, so the tangents count as not all valid.
  if (_Version >= 4)
    allValid =
        std::all_of(_GValideTgt.begin(), _GValideTgt.end(), [](int f) { return f != 0; }) ? 1 : 0;
  int type = 0;
  QelMathLine line;
  const int r = ClassifyTwoSections(&k, &type, line, allValid);
  QelTwoSectionsArc arc;
  // This may replace the type just found: sections in one plane arrive as a line and leave as an
  // arc, and an arc that is too big becomes a line or a curve.
  ComputeArcData(&k, r, line, allValid, arc.endAngle, arc.plane, arc.centre, arc.radius, &type,
                 arc.chord);
  switch (type) {
    case 1: {
      // The construction from two tangents is preferred in this mode. An error or a result other
      // than 0 is not final: the plain arc is tried next.
      if (_GuidesMode == 1) {
        int built = 1;
        try {
          built = ComputeSpineFromTwoTangents(k);
        } catch (const QelError&) {
          built = 1;
        }
        if (built == 0) return 0;
      }
      return ArcSpine(arc.plane, arc.endAngle, arc.centre, arc.radius, r == 1 ? 1 : 0);
    }
    case 2:
    case 4: {
      // The far G-point moves to where the tangent at the near one meets the far plane, so that
      // the line leaves along that tangent. If they do not meet, the point stays.
      if (_ExtrapolationMode && _NbPlanes > 0) {
        if (_NbPlanes != 2) qelvyrerror();
        const int i = k, j = k + 1;
        if (j < static_cast<int>(_GPointsPrivate.size()) && j < static_cast<int>(_Planes.size())) {
          const QelMathLine along(_GPointsPrivate[i], _GFstDers[i]);
          double t = 0;
          if (QelMathPlane(_Planes[j].GetOrigin(), _Planes[j].GetNormal())
                  .Intersect(along, t, QelGetDefaultTolerance().GetZeroRatio()))
            SetGPoint(j, along.EvalPoint(t));
        }
      }
      ComputeLineSpine(0, static_cast<int>(_GPointsPrivate.size()) - 1);
      return 0;
    }
    case 3:
      ComputeSpineCurve(0, 0, -1, -1);
      return 0;
    default:
      return 1;
  }
}

// Chooses the type from how the section planes meet: 1 arc, 2 line, 3 general curve, 4 line
// between tangents that are not all valid. The returned relation of the planes tells
// ComputeArcData how to place the centre.
int QelFrFImplicitSpineBase::ClassifyTwoSections(int* pair, int* type, QelMathLine& line,
                                                 int allTangentsValid) {
  int i = 0, j = 1;
  GetPair(*pair, i, j);
  _PairDegenerate = false;
  const int n = static_cast<int>(std::min(_GPointsPrivate.size(), _GFstDers.size()));
  if (i < 0 || j >= n) {
    QelVyrnull();
    *type = 0;
    return 0;
  }
  const QelTolerance& tolerance = *GetTolerance();
  const QelMathVector ti = _GFstDers[i], tj = _GFstDers[j];
  const QelMathPlane a(_GPointsPrivate[i], Unit(ti));
  const QelMathPlane b(_GPointsPrivate[j], Unit(tj));
  int result = a.Intersect(b, line, tolerance);

  if (result == QelMathPlane::kParallel || result == QelMathPlane::kOneLine) {
    // Both tangents nearly square to the chord mean that the sections lie in one plane. For
    // G-points (0, 0, 0) and (10, 0, 0) with tangents along z, both products are 0 and the
    // parallel planes count as one.
    const double e = _Switches.isotropicScale1 ? 0.01 : 10 * tolerance.GetResolution();
    QelMathVector c = _GPointsPrivate[j] - _GPointsPrivate[i];
    if (c.Norm() == 0) {
      qelvyrerror();
      _PairDegenerate = true;
    }
    c.Normalize();
    double di = c.Dot(ti), dj = c.Dot(tj);
    // Division by the lengths turns the products into true cosines, so the test no longer depends
    // on how long the tangents are. Tangents too short to divide by are refused first.
    if (_Version == 10) {
      const double t = GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep16
                           ? tolerance.GetZeroRatio()
                           : tolerance.GetNoiseLength();
      if (ti.Norm() < t || tj.Norm() < t)
        throw QelGeoOpIntError("GeoOpInSpineInvalidInput_ERR_3030", "QelGeometricOperators");
      di /= ti.Norm();
      dj /= tj.Norm();
    }
    if (std::fabs(di) < e && std::fabs(dj) < e)
      result = _Version == 10 ? QelMathPlane::kParallel : QelMathPlane::kSamePlane;
  }
  if (result == QelMathPlane::kOneLine) {
    *type = 1;
  } else if (result == QelMathPlane::kSamePlane) {
    *type = 2;
  } else if (ti.Dot(tj) <= 0) {
    *type = 3;
  } else {
    *type = 2;
    // Here the planes do not meet in a line and the tangents agree. Versions 4 to 9 go to a
    // general curve whatever the flags say; version 10 keeps the line when all tangents are valid
    // and takes type 4 when not.
    if (!allTangentsValid && (_Version < 4 || _Version > 9)) {
      if (_Version < 4) CorrectGPoints(nullptr);
      *type = 4;
      if (_PairDegenerate)
        throw QelGeoOpIntError("GeoOpInSpineInvalidInput_ERR_3030", "QelGeometricOperators");
    } else if (_Version < 10) {
      *type = 3;
    }
    // Extrapolation with a plane among the sections overrides the choices above, since
    // TwoSectionsSpine can then extend the line to the plane.
    if (_ExtrapolationMode && _NbPlanes >= 1) *type = 2;
  }
  return result;
}

int QelFrFImplicitSpineBase::ComputeArcData(int* pair, int intersection, const QelMathLine& line,
                                            int allTangentsValid, double& endAngle,
                                            QelMathPlane& plane, QelMathPoint& centre,
                                            double& radius, int* type, QelMathVector& chord) {
  if (!_Factory) {
    QelVyrnull();
    return 1;
  }
  int i = 0, j = 1;
  GetPair(*pair, i, j);
  const int n = static_cast<int>(std::min(_GPointsPrivate.size(), _GFstDers.size()));
  if (i < 0 || j >= n) {
    QelVyrnull();
    return 0;
  }
  QelMathVector t = _GFstDers[i];

  if (intersection == QelMathPlane::kSamePlane && allTangentsValid && _Version >= 4 &&
      _Version <= 9) {
    // A half turn between the first two G-points.
    *type = 1;
    // The chord is a diameter: for (0, 0, 0) and (10, 0, 0) the centre is (5, 0, 0) and the radius
    // 5. The first direction of the plane points to the first G-point, so the arc starts there at
    // angle 0, heading along its tangent.
    const QelMathPoint g0 = _GPointsPrivate[0], g1 = _GPointsPrivate[1];
    centre = g0 + (g1 - g0) * 0.5;
    radius = (g1 - g0).Norm() / 2;
    plane = QelMathPlane(centre, Unit(g0 - centre), Unit(_GFstDers[0]));
    chord = g1 - centre;
    endAngle = (g0 - centre).GetAngleTo(chord);
    return 0;
  }

  QelMathVector u;
  bool sideBySide = false;
  // If the planes neither coincide nor meet in a line, no arc is placed and the type stays as
  // classified. An arc that is placed but cannot be oriented falls back to the general curve.
  const bool arc =
      PlaceArcOfPair(i, j, intersection, line, centre, radius, u, chord, sideBySide, type);
  if (arc && !OrientArc(i, j, sideBySide, u, t, plane, centre, radius, endAngle, chord)) {
    *type = 3;
    return 0;
  }
  // From the named level on, extrapolation keeps its circle however large it is; in the other
  // cases an oversized one is replaced.
  if (*type == 1 &&
      (GetVyrLevel() < QelVyrVersionLevel_ImplicitSpine_ChangeInfiniteCircleToSpline ||
       !_ExtrapolationMode) &&
      IsCircleTooBig(centre, radius)) {
    ReplaceTooBigCircle(i, j, t, type);
  }
  return 0;
}

// Finds centre and radius, with u and chord as the directions from the centre to the start and to
// the end. OrientArc then needs u for the first direction of the plane and chord for the angle.
bool QelFrFImplicitSpineBase::PlaceArcOfPair(int i, int j, int intersection,
                                             const QelMathLine& line, QelMathPoint& centre,
                                             double& radius, QelMathVector& u, QelMathVector& chord,
                                             bool& sideBySide, int* type) {
  const int n = static_cast<int>(std::min(_GPointsPrivate.size(), _GFstDers.size()));
  const QelMathPoint gi = _GPointsPrivate[i], gj = _GPointsPrivate[j];
  if (intersection == QelMathPlane::kSamePlane) {
    *type = 1;
    sideBySide = true;
    if (_NbFixedPoints <= 0 || (!_FixedStart && !_FixedEnd)) {
      centre = gi + (gj - gi) * 0.5;
      radius = (gi - centre).Norm();
      u = gi - centre;
      chord = gj - centre;
    } else if (_NbFixedPoints == 1 || !_FixedStart || !_FixedEnd) {
      const QelMathPoint c0 = gi + (gj - gi) * 0.5;
      const QelMathVector w = Unit(gi - c0);
      const QelMathPoint f = _FixedStart ? *_FixedStart : *_FixedEnd;
      // The centre slides along the chord to the foot of the fixed point. With G-points (0, 0, 0)
      // and (10, 0, 0) and a fixed point (8, 3, 0), it moves from (5, 0, 0) to (8, 0, 0) and the
      // radius becomes 8.
      centre = c0 + w * (f - c0).Dot(w);
      radius = (gi - centre).Norm();
      u = gi - centre;
      chord = gj - centre;
    } else {
      // Two fixed points define the axis. Components along it are removed from u and chord, so
      // that both lie square to the axis and give distances from it.
      centre = *_FixedStart + (*_FixedEnd - *_FixedStart) * 0.5;
      const QelMathVector d = Unit(*_FixedEnd - *_FixedStart);
      u = (gi - centre).OrthogonalPart(d);
      const QelMathPoint next =
          !_Switches.spineDataReview && i + 1 < n ? _GPointsPrivate[i + 1] : gj;
      chord = (next - centre) - d * (gj - centre).Dot(d);
      radius = (u.Norm() + chord.Norm()) / 2;
    }
    return true;
  }
  if (intersection != QelMathPlane::kOneLine) return false;
  *type = 1;
  // The arc turns about the common line. The centre lies midway between the feet of the G-points,
  // and the radius is the mean of their distances: 10 and 14 give 12. An init point overrides
  // both, so that the arc passes through its projection.
  const QelMathPoint qi = line.Project(gi), qj = line.Project(gj);
  u = gi - qi;
  chord = gj - qj;
  if (_InitPoint) {
    QelMathPoint p;
    GetInitPointProjected(p);
    centre = line.Project(p);
    radius = (p - centre).Norm();
  } else {
    centre = qi + (qj - qi) * 0.5;
    radius = (u.Norm() + chord.Norm()) / 2;
  }
  return true;
}

bool QelFrFImplicitSpineBase::OrientArc(int i, int j, bool sideBySide, const QelMathVector& u,
                                        QelMathVector& t, QelMathPlane& plane, QelMathPoint& centre,
                                        double& radius, double& endAngle, QelMathVector& chord) {
  const QelTolerance& tolerance = *GetTolerance();
  const QelMathPoint gi = _GPointsPrivate[i], gj = _GPointsPrivate[j];
  if (_Version == 10) {
    // Vectors this short have no usable direction, so no plane or angle can be formed from them.
    if (u.Norm() < tolerance.GetNoiseRatio() || t.Norm() < tolerance.GetNoiseRatio() ||
        chord.Norm() < tolerance.GetNoiseRatio()) {
      return false;
    }
    if (_Switches.whenOnlyPlanes) {
      t.Normalize();
      chord.Normalize();
    }
  }
  const QelMathVector uu = Unit(u), ut = Unit(t);
  plane = QelMathPlane(centre, uu, ut);
  endAngle = uu.GetAngleTo(chord);
  // The measured angle does not tell on which side the arc runs. If the chord points back against
  // the start tangent, the long way round is needed: 90 degrees becomes 270.
  if (ut.Dot(chord) < 0 && (_FirstTangentOrientation == 0 || (!sideBySide && _Version < 10)))
    endAngle = Qel2PI - endAngle;
  if (sideBySide && _InitPoint) {
    const QelMathLine axis(centre, u.Cross(t));
    QelMathPoint p;
    GetInitPointProjected(p);
    centre = axis.Project(p);
    // The offset from the line through both G-points to the init point, taken in the section
    // plane, is added to both of them, so the pair moves without turning.
    const QelMathPoint p1 = QelMathPlane(gi, ut).Project(*_InitPoint);
    const QelMathPoint p2 = QelMathLine(gi, gj).Project(p1);
    SetGPoint(i, gi + (p1 - p2));
    SetGPoint(j, gj + (p1 - p2));
    radius = (*_InitPoint - centre).Norm();
    // The centre has moved along the axis, so the plane is rebuilt around it with the same
    // directions and the angle stays valid.
    plane = QelMathPlane(centre, plane.GetFirstDirection(), plane.GetSecondDirection());
  }
  return true;
}

void QelFrFImplicitSpineBase::ReplaceTooBigCircle(int i, int j, const QelMathVector& t, int* type) {
  if (!_ExtrapolationMode) {
    *type = 3;
    if (_Version == 10) {
      const double eps = QelGetDefaultTolerance().GetZeroRatio();
      const QelMathVector tj = _GFstDers[j];
      double s = 0;
      const QelMathLine fromI(_GPointsPrivate[i], t);
      // Each G-point is slid along the tangent of the other one onto its own section plane. The
      // second step starts from the G-point already moved by the first, so the two cannot be
      // swapped.
      if (QelMathPlane(_GPointsPrivate[j], Unit(tj)).Intersect(fromI, s, eps))
        SetGPoint(j, fromI.EvalPoint(s));
      const QelMathLine fromJ(_GPointsPrivate[j], tj);
      if (QelMathPlane(_GPointsPrivate[i], Unit(t)).Intersect(fromJ, s, eps))
        SetGPoint(i, fromJ.EvalPoint(s));
    }
  } else {
    *type = 2;
  }
  if (_Version < 10 && _GFstDers[0].Dot(_GFstDers[1]) > 0) CorrectGPoints(nullptr);
}

int QelFrFImplicitSpineBase::IsCircleTooBig(const QelMathPoint& centre, double radius) {
  if (!_Factory) {
    QelVyrnull();
    return 0;
  }
  const double r = _Factory->GetModelSize(), s = _Factory->GetModelSize();
  if (radius > r) return 1;
  // Beyond half the model size the position counts too: the distance of the centre from the origin
  // plus the radius must stay within the size. With a size of 1000 and a radius of 600, a centre
  // 500 away is too far, one 300 away is not.
  if (radius > r / 2 && _Version == 10 && _Switches.geometricRuleOnCircle) {
    const double d2 = QelMathVector(centre).SquareNorm();
    if (d2 > (r - radius) * (r - radius) || d2 > s * s) return 1;
  }
  return 0;
}

int QelFrFImplicitSpineBase::ArcSpine(const QelMathPlane& plane, double endAngle,
                                      const QelMathPoint& centre, double radius, int checkGuides) {
  if (!_Factory) {
    QelVyrnull();
    return 1;
  }
  try {
    _SpineCurve = _Factory->CreateCircle(radius, plane, 0, endAngle);
    if (_SpineCurve) _SpineCurve->GetPersistentTag();
  } catch (const QelError&) {
    _SpineCurve = nullptr;
    // Below the named level a failed circle is passed on as an error; from it on, the caller gets
    // code 1.
    if (GetVyrLevel() < QelVyrVersionLevel_Extrapol_ShellG1_G1Spine) throw;
    return 1;
  }
  if (!_SpineCurve || !checkGuides) return 0;
  const int c = CheckArcAgainstGuides(centre, _SpineCurve);
  if (c != 0) {
    // A rejected arc is also removed from the factory, so no stray curve is left behind when the
    // next attempt builds its own.
    _Factory->Remove(_SpineCurve);
    _SpineCurve = nullptr;
  }
  return c;
}

// Answers 0 if the arc agrees with the guides or there is nothing to compare, 3 if it leaves a
// section against a guide tangent, and 1 if a profile point lies on the wrong side of the centre.
int QelFrFImplicitSpineBase::CheckArcAgainstGuides(const QelMathPoint& centre, QelCurve* arc) {
  if (_NbGuides == 0 || _GuidesIgnored || _NbProfiles != 2 || _Profiles.size() < 2) return 0;
  if (!arc) return -1;
  // A virtual start section occupies the first group of slots. With one and 2 guides, the first
  // real section starts at slot 2 and the second at slot 4.
  const int g0 = _RelimStartOff * _NbGuides, g1 = (_RelimStartOff + 1) * _NbGuides;
  const QelCrvLimits limits = arc->GetLimits();
  if (_Version >= 4 && !_TgAtIntersections.empty()) {
    const QelMathVector d0 = arc->EvalFirstDeriv(limits.GetLow());
    const QelMathVector d1 = arc->EvalFirstDeriv(limits.GetHigh());
    for (int g = 0; g < _NbGuides; ++g) {
      const int a = _Switches.spineDataReview ? g0 + g : g;
      const int b = _Switches.spineDataReview ? g1 + g : _NbGuides + g;
      if (a != g) _Diagnosis.AddDiagnosis(a, g, 2);
      if (b != _NbGuides + g) _Diagnosis.AddDiagnosis(b, g, 4);
      const auto against = [this](int slot, const QelMathVector& d) {
        if (slot < 0 || slot >= static_cast<int>(_TgAtIntersections.size())) return false;
        // Tangents marked as unusable have no say, so they cannot reject the arc.
        const bool unusable =
            slot < static_cast<int>(_TgGuideInutilisable.size()) && _TgGuideInutilisable[slot];
        return !unusable && d.Dot(_TgAtIntersections[slot]) < 0;
      };
      if (against(a, d0) || against(b, d1)) return 3;
    }
  }
  const double eps = GetTolerance()->GetNoiseRatio();
  for (int g = 0; g < _NbGuides; ++g) {
    QelMathPoint p[2];
    for (int s = 0; s < 2; ++s) {
      const int slot = (s == 0 ? g0 : g1) + g;
      // Version 10 reuses the positions stored for the profiles; without them the nearest point of
      // the profile to the guide is computed anew.
      if (_Version >= 10 && slot < static_cast<int>(_CCVParP.size())) {
        p[s] = _Profiles[s]->EvalPoint(_CCVParP[slot]);
      } else {
        QelFrFDistanceMinCcvCcv distance(_Factory, _Profiles[s], _Guides[g],
                                         GetSoftwareConfiguration());
        distance.Run();
        p[s] = _Profiles[s]->EvalPoint(*distance.GetResultingCCVParam(1));
      }
    }
    // For a quarter turn about the origin from (1, 0) to (0, 1), the tangents are (0, 1) and (-1,
    // 0). The products are -1 and 1, which pass; a first point on the other side of the centre
    // gives a positive first product and fails.
    if ((p[0] - centre).Dot(_GFstDers[1]) > eps || (p[1] - centre).Dot(_GFstDers[0]) < eps)
      return 1;
  }
  return 0;
}

int QelFrFImplicitSpineBase::TangentsFromGuides() {
  const double small = GetTolerance()->GetNoiseLength();
  const double zero = GetTolerance()->GetZeroRatio();
  const int n = std::min<int>(_NbGPoints, static_cast<int>(_Profiles.size()));
  for (int i = 0; i < n && i < static_cast<int>(_GFstDers.size()); ++i) {
    // The profile is made for this pass only, so each pass that gets one must reach the Remove
    // below.
    QelFrFProfile* profile =
        CreateProfile(_Factory, GetSoftwareConfiguration(), _Profiles[i], -1.0, -1);
    if (!profile) {
      QelVyrnull();
      return -999;
    }
    QelMathAxis axis;
    profile->ComputeAxisFromPoints(axis);
    QelMathVector m;
    for (int g = 0; g < _NbGuides; ++g) {
      const int slot = i * _NbGuides + g;
      if (slot >= static_cast<int>(_TgAtIntersections.size())) continue;
      if (slot < static_cast<int>(_TgGuideInutilisable.size()) && _TgGuideInutilisable[slot])
        continue;
      m += _TgAtIntersections[slot];
    }
    // Skipped guides still count in the divisor. That shortens the mean but does not turn it.
    if (_NbGuides > 0) m /= _NbGuides;
    if (_NbSections == 2) {
      const QelMathPoint g =
          i < static_cast<int>(_GravityProfil.size()) ? _GravityProfil[i] : _GPointsPrivate[i];
      SetGPoint(i, g);
      QelMathPoint s, e;
      profile->GetStartPoint(s);
      profile->GetEndPoint(e);
      const QelMathVector es = e - s, eg = e - g;
      // Start, end and gravity point define a plane only if they are not in line. For (0, 0, 0),
      // (10, 0, 0) and (5, 0, 0) the product is 1, so the axis of the profile is used instead.
      const bool spread = es.Norm() > small && eg.Norm() > small &&
                          std::fabs(es.Normalized().Dot(eg.Normalized())) <= 1 - zero;
      if (spread) {
        const QelMathVector normal = Unit(eg.Cross(es));
        // The mean is projected on the normal. The sense of the normal cancels out, so the tangent
        // keeps to the side of the guides whichever way the cross product points.
        _GFstDers[i] = normal * m.Dot(normal);
      } else {
        _GFstDers[i] = m.OrthogonalPart(axis.GetFirstDirection());
      }
    }
    Remove(profile);
    // The flag must be set before the second attempt, because TwoSectionsSpine reads it to choose
    // the type.
    if (i < static_cast<int>(_GValideTgt.size())) _GValideTgt[i] = 1;
  }
  return TwoSectionsSpine(0);
}

}  // namespace galvorn
