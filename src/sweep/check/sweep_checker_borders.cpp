// The measures of the sweep checker against the borders of its grid: a guide against the edges of
// the columns it runs between, the first and last profiles against the edges of their rows, and
// the tangency of those edges to a reference direction.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/check/sweep_checker.h"

namespace galvorn {

namespace {

/// Reads the limits of a surface that may have gone bad; such a surface becomes null.
void SafeSurfaceLimits(QelSurface*& surface, QelSurLimits& limits) {
  // The limits are left untouched when the surface turns null, so a caller must test the surface
  // before it reads them.
  try {
    if (!surface) return;
    if (!QelVyrValidObject(surface)) {
      qelvyrerrordebugoneshotormore();
      surface = nullptr;
      return;
    }
    limits = surface->GetLimits();
  } catch (QelError&) {
    surface = nullptr;
  }
}

}  // namespace

// Joins the curves into one chain, cut to the given limits if there are any. An empty list gives
// null, so callers must be ready for a missing border.
QelFrFCompositeCurve* QelFrFSweepChecker::BorderChain(std::vector<QelCurve*>& curves,
                                                      const std::vector<QelCrvLimits>* limits) {
  if (curves.empty()) return nullptr;
  const int n = static_cast<int>(curves.size());
  QelFrFCompositeCurve* chain = nullptr;
  if (limits) {
    const std::vector<int> ones(n, 1);
    chain =
        QelInternalCreateCompositeCurve(n, curves.data(), limits->data(), ones.data(), ones.data());
  } else {
    chain = QelInternalCreateCompositeCurve(n, curves.data());
  }
  if (!chain) return nullptr;
  chain->SetSoftwareConfiguration(_Configuration.GetSoftwareConfiguration());
  // The chain takes its curves with it when it is released, which is why callers remove the chain
  // and not the lines they made for it.
  chain->SetRemoveCurvesOnRelease(1);
  return chain;
}

// Finds where the guide touches the profile, turns that spot into the grid columns on its left and
// right, and measures the guide against the edges of those columns. A column of -1 means that
// there is none on that side. A result of 0 means the guide was not measured, or from the V2 level
// on that the measure failed.
int QelFrFSweepChecker::ComputeMaxDevForOneGuideWithExpliciteProfile(int g) {
  if (!_Factory) {
    QelVyrnull();
    return 1;
  }
  QelFrFCompositeCurve* profile = _ImplicitProfile;
  if (!profile && _Profiles && _ReferenceProfile >= 0 && _ReferenceProfile < _ProfileCount)
    profile = _Profiles[_ReferenceProfile];
  QelFrFCompositeCurve* guide = _Guides ? _Guides[g] : nullptr;
  if (!profile || !guide) {
    QelVyrnull();
    return 0;
  }
  QelFrFDistanceMinCcvCcv contact(_Factory, profile, guide,
                                  _Configuration.GetSoftwareConfiguration());
  contact.Run();
  const QelFrFCCvParam* onProfile = contact.GetResultingCCVParam(1);
  const QelFrFCCvParam* onGuide = contact.GetResultingCCVParam(2);
  // A guide farther from the profile than one length resolution does not count as touching it.
  if (!onProfile || !onGuide || contact.GetMinDist() > _Factory->GetResolution(0)) return 0;
  const int placement = profile->GetPositionOnCurve(*onProfile);
  if (placement != QelFrFCompositeCurve::kAtStart && placement != QelFrFCompositeCurve::kAtEnd)
    return 0;  // the guide meets the profile inside one of its curves
  const int k = onProfile->GetCurveIndex();
  int left = -1, right = -1;
  // With _U = 3, contact at the start of curve 0 gives left -1 and right 0, at the start of curve
  // 1 it gives 0 and 1, and at the end of curve 2 it gives 2 and -1.
  if (placement == QelFrFCompositeCurve::kAtStart) {
    left = k == 0 ? -1 : k - 1;
    right = k;
  } else {
    left = k;
    right = k + 1 >= _U ? -1 : k + 1;
  }
  // A full list, one number for each of the _U + 1 column borders, overrides the columns found by
  // contact. With _U = 3, a guide listed first has s = 1 and gets -1 and 0; listed last it has s =
  // 4 and gets 2 and -1. A guide missing from the list gets no column.
  if (static_cast<int>(_GuideNumbersAlongProfiles.size()) == _U + 1) {
    const auto at =
        std::find(_GuideNumbersAlongProfiles.begin(), _GuideNumbersAlongProfiles.end(), g + 1);
    if (at == _GuideNumbersAlongProfiles.end()) {
      left = right = -1;
    } else {
      const int s = static_cast<int>(at - _GuideNumbersAlongProfiles.begin()) + 1;
      left = s - 2;
      right = s > _U ? -1 : s - 1;
    }
  }
  if (_ReferenceProfile >= 0 && _ReferenceProfile < static_cast<int>(_ProfileOrientations.size()) &&
      _ProfileOrientations[_ReferenceProfile] == -1) {
    // A reversed reference profile counts its curves from the other end of the grid, so the
    // columns are mirrored and the sides swapped. With _U = 3, columns 0 and 1 become 1 and 2, and
    // the pair -1 and 0 becomes 2 and -1.
    const int mirroredLeft = right == -1 ? -1 : _U - right - 1;
    const int mirroredRight = left == -1 ? -1 : _U - left - 1;
    left = mirroredLeft;
    right = mirroredRight;
  }
  const int domain = GetProfileDomain(_ReferenceProfile);
  if (domain < 0) return 0;  // in no domain: the guide is not measured through it
  const QelMathPoint point = guide->EvalPoint(*onGuide);
  // The product is 1 when this guide and the master guide agree in orientation; otherwise the
  // border chains take their rows in reverse order.
  const int sign = _GuideOrientations[g] * _MasterGuideOrientation;
  QelFrFCompositeCurve *first = nullptr, *second = nullptr;
  ComputeTwoBorderCcvs(point, left, right, domain, first, second, sign);

  // A request without a direction raises the order from 1 to 3. One with a direction leaves the
  // order alone and adds a tangency measure on both borders.
  int order = 1;
  const QelMathVector* direction = nullptr;
  for (int c = 0; c < _GuideTangencyCount; ++c) {
    if (_GuideTangencyNumbers[c] != GuideNumber(g)) continue;
    ++_GuideTangencyMeasures;
    if (_GuideTangencyDirections[c])
      direction = _GuideTangencyDirections[c];
    else
      order += 2;
  }
  int result = 1;
  try {
    ComputeMaxDist(guide, first, second, g, -1, order);
    if (direction) {
      ComputeMaxTgtDev(first, direction, g, 1);
      ComputeMaxTgtDev(second, direction, g, 1);
    }
  } catch (QelError&) {
    // Older levels still report success after a failed measure. In either case control goes on to
    // remove the two chains.
    if (_Level >= QelVyrVersionLevel_SweepCheckerV2) result = 0;
  }
  if (first) Remove(first);
  if (second) Remove(second);
  return result;
}

// The v values of the edges by which the surfaces of domain `domain` in the columns beside a
// border face each other: those of columns `left` and `right`, or where one is -1 its neighbour
// across the border, whose value is then complemented.
void QelFrFSweepChecker::FacingEdgeValues(int left, int right, int domain, double values[2]) {
  // A missing side borrows the column across the border, if the grid has one, so that both edge
  // values can still be worked out as a pair.
  const int leftColumn = left == -1 ? (right >= 1 ? right - 1 : -1) : left;
  const int rightColumn = right == -1 ? (left + 1 < _U ? left + 1 : -1) : right;
  QelSurface* surfaces[2] = {leftColumn >= 0 ? Surface(leftColumn, domain) : nullptr,
                             rightColumn >= 0 ? Surface(rightColumn, domain) : nullptr};
  const int columns[2] = {leftColumn, rightColumn};
  QelSurLimits limits[2];
  int orientations[2] = {1, 1};
  for (int s = 0; s < 2; ++s) {
    SafeSurfaceLimits(surfaces[s], limits[s]);
    const int index = columns[s] + _U * domain;
    // A surface with no entry in the orientation table counts as running forward.
    if (surfaces[s] && index < static_cast<int>(_SurfaceUOrientations.size()))
      orientations[s] = _SurfaceUOrientations[index];
  }
  // The edge of each surface that faces the other.
  const auto edge = [&](int s) {
    // The left surface faces the border with its high edge when it runs forward, the right one
    // with its low edge. With limits 0 to 1 and both orientations 1 the values are 1 and 0; with
    // both at -1 they are 0 and 1.
    const bool high = s == 0 ? orientations[s] > 0 : orientations[s] <= 0;
    return high ? limits[s].GetVHigh() : limits[s].GetVLow();
  };
  const double complement = _Level >= QelVyrVersionLevel_SweepCheckerV2 && _Factory
                                ? _Factory->GetTolerance()->GetScale()
                                : 1.0;
  values[0] = values[1] = 0;
  if (surfaces[0] && surfaces[1]) {
    values[0] = edge(0);
    values[1] = edge(1);
    if (left == -1) values[1] = complement - values[1];
    if (right == -1) values[0] = complement - values[0];
  } else {
    for (int s = 0; s < 2; ++s)
      if (surfaces[s]) values[s] = edge(s);
  }
}

// The chain of the p-lines at v = `value` along the surfaces of column `column`, in the order of
// `sign`. A hole takes its neighbour reduced to its end, then, going back, to its start; null when
// a hole is left.
QelFrFCompositeCurve* QelFrFSweepChecker::BorderChainOfColumn(int column, double value, int sign) {
  std::vector<QelCurve*> curves(_V, nullptr);
  for (int j = 0; j < _V; ++j) {
    try {
      QelSurface* surface = Surface(column, j);
      if (!surface || !QelVyrValidObject(surface)) continue;
      const QelSurLimits& l = surface->GetLimits();
      // A sign below 1 fills the slots from the end: with _V = 3, row 0 goes to slot 2.
      curves[sign < 1 ? _V - j - 1 : j] = _Factory->CreatePLine(
          QelSurParam(l.GetULow(), value), QelSurParam(l.GetUHigh(), value), surface);
    } catch (QelError&) {
      // the position stays empty
    }
  }
  if (std::all_of(curves.begin(), curves.end(), [](QelCurve* c) { return c; })) {
    return BorderChain(curves, nullptr);
  }
  // At least one row gave no line. For a line A in slot 1, a line B in slot 3 and holes in 0 and
  // 2, the forward pass puts the end of A in slot 2, and the backward pass puts the start of A in
  // slot 0.
  std::vector<QelCurve*> filled(_V, nullptr);
  std::vector<QelCrvLimits> filledLimits(_V);
  QelCurve* last = nullptr;
  for (int j = 0; j < _V; ++j) {
    if (curves[j]) {
      last = filled[j] = curves[j];
      filledLimits[j] = curves[j]->GetLimits();
    } else if (last) {
      filled[j] = last;
      // Equal low and high limits shrink the neighbour to a single point, so the slot is filled
      // without adding length.
      filledLimits[j] = QelCrvLimits(last->GetEndLimit(), last->GetEndLimit());
    }
  }
  last = nullptr;
  // After the forward pass only the holes ahead of the first line are still empty, and this pass
  // fills them from that line.
  for (int j = _V - 1; j >= 0; --j) {
    if (curves[j] || filled[j]) {
      if (curves[j])
        last = curves[j];
      else if (filled[j])
        last = filled[j];
    } else if (last) {
      filled[j] = last;
      filledLimits[j] = QelCrvLimits(last->GetStartLimit(), last->GetStartLimit());
    }
  }
  // A slot can still be empty only if the column gave no line at all.
  if (std::any_of(filled.begin(), filled.end(), [](QelCurve* c) { return !c; })) {
    QelVyrnull();
    for (QelCurve* curve : curves)
      if (curve) _Factory->Remove(curve);
    return nullptr;
  }
  return BorderChain(filled, &filledLimits);
}

void QelFrFSweepChecker::ComputeTwoBorderCcvs(const QelMathPoint& /*point*/, int left, int right,
                                              int domain, QelFrFCompositeCurve*& first,
                                              QelFrFCompositeCurve*& second, int sign) {
  first = second = nullptr;
  double values[2];
  // Both values are worked out together, since each side may depend on the surface across the
  // border.
  FacingEdgeValues(left, right, domain, values);
  const int sides[2] = {left, right};
  QelFrFCompositeCurve** outputs[2] = {&first, &second};
  for (int s = 0; s < 2; ++s) {
    if (sides[s] == -1 || !_Factory) continue;
    *outputs[s] = BorderChainOfColumn(sides[s], values[s], sign);
  }
}

// The order matters to ComputeProfileBorderCcv: corners 0 and 1 lie on the low u edge, 2 and 3 on
// the high one.
void QelFrFSweepChecker::ComputeValueAtCorners(const QelSurface& surface, double uMin, double vMin,
                                               double uMax, double vMax, QelMathPoint corners[4]) {
  corners[0] = surface.EvalPoint(QelSurParam(uMin, vMin));
  corners[1] = surface.EvalPoint(QelSurParam(uMin, vMax));
  corners[2] = surface.EvalPoint(QelSurParam(uMax, vMin));
  corners[3] = surface.EvalPoint(QelSurParam(uMax, vMax));
}

// Builds the border from one line per column, each along the u edge of its surface that lies
// nearest to the matching profile curve. The border stays null when the profile has no valid row
// or a surface is missing.
void QelFrFSweepChecker::ComputeProfileBorderCcv(int p, QelFrFCompositeCurve*& border) {
  border = nullptr;
  QelFrFCompositeCurve* profile = _Profiles ? _Profiles[p] : nullptr;
  if (!_Factory || !profile) {
    QelVyrnull();
    return;
  }
  // When the master guide is reversed, the profiles are matched to rows from the other end: with 2
  // profiles, profile 0 takes the domain of profile 1.
  const int row = GetProfileDomain(_MasterGuideOrientation == 1 ? p : _ProfileCount - p - 1);
  if (row < 0) return;
  // This is compared with squared distances below, not with distances.
  const double threshold = _Factory->GetResolution(0) * _Factory->GetTolerance()->GetScale();
  std::vector<QelCurve*> lines;
  const int curveCount = profile->GetNumberOfCurves();
  for (int i = 0; i < _U && i < curveCount; ++i) {
    // A reversed profile meets the columns backwards: with _U = 3, its curve 0 belongs to column
    // 2.
    const int c = _ProfileOrientations[p] == 1 ? i : _U - i - 1;
    QelSurface* surface = Surface(c, row);
    if (!surface) {
      QelVyrnull();
      // No chain holds the lines yet, so they must be removed one by one.
      for (QelCurve* line : lines) _Factory->Remove(line);
      return;
    }
    const QelSurLimits& l = surface->GetLimits();
    const double uMin = l.GetULow(), vMin = l.GetVLow(), uMax = l.GetUHigh(), vMax = l.GetVHigh();
    const QelCurve* curve = profile->GetCurve(i);
    const QelCrvLimits limits = profile->GetCurveLimits(i);
    const double t0 = limits.GetLow().GetParam(), t1 = limits.GetHigh().GetParam();
    // Up to three reference points of the curve, until exactly one corner lies near.
    int nearest = 0;
    // The start of the curve is tried first, then its end, then its middle. Where an edge shrinks
    // to a point, two corners coincide and one reference point cannot tell them apart. If no
    // attempt finds exactly one near corner, the nearest corner of the last attempt is used.
    for (int attempt = 0; attempt < 3; ++attempt) {
      QelMathPoint corners[4];
      // The third attempt compares the middle of the curve with points halfway along v, so the two
      // high corners move to the middle of their edges.
      ComputeValueAtCorners(*surface, uMin, vMin, uMax, attempt == 2 ? (vMin + vMax) / 2 : vMax,
                            corners);
      const double t = attempt == 0 ? t0 : attempt == 1 ? t1 : (t0 + t1) / 2;
      const QelMathPoint reference = curve->EvalPoint(curve->CreateParam(t));
      int near = 0;
      double best = std::numeric_limits<double>::max();
      for (int k = 0; k < 4; ++k) {
        const double squared = reference.SquareDistanceTo(corners[k]);
        if (squared < threshold) ++near;
        if (squared < best) {
          best = squared;
          nearest = k;
        }
      }
      if (near == 1) break;
    }
    const double u0 = nearest <= 1 ? uMin : uMax;
    lines.push_back(_Factory->CreatePLine(QelSurParam(u0, vMin), QelSurParam(u0, vMax), surface));
  }
  border = BorderChain(lines, nullptr);
  if (border && QelCX_NVyr::GetDebug("SweepChecker")) {
    QelList<QelGeometry*> objects;
    for (int k = 0; k < border->GetNumberOfCurves(); ++k) objects.Append(border->GetCurve(k));
    for (int k = 0; k < curveCount; ++k) objects.Append(profile->GetCurve(k));
    const std::string title = "SweepCheckerBirailImplicitProfile-" +
                              std::to_string(border->GetCurve(0)->GetPersistentTag());
    QelCX_NVyr::GetDebug("SweepChecker")->Save(objects, title.c_str());
  }
}

// Only the first and last profiles close the sweep and have a tangency to check; those between go
// to the plain deviation measure.
int QelFrFSweepChecker::ComputeMaxTgtForOneProfile(int p) {
  if (_ProfileCount == 0) return 0;
  if (p != 0 && p != _ProfileCount - 1) return ComputeMaxDevForOneProfile(p);
  // The side of the sweep this profile closes; a single profile closes the side whose flag is set.
  bool start = p == 0;
  // With a single profile the end is chosen only if the end flag alone is set; if both flags are
  // set, or neither, the start is taken.
  if (_ProfileCount == 1) start = _ProfileStartTangency == 1 || _ProfileEndTangency != 1;
  const int flag = start ? _ProfileStartTangency : _ProfileEndTangency;
  const QelMathVector* direction =
      start ? (_ProfileStartDirection.empty() ? nullptr : &_ProfileStartDirection[0])
            : (_ProfileEndDirection.empty() ? nullptr : &_ProfileEndDirection[0]);
  QelFrFCompositeCurve* border = nullptr;
  ComputeProfileBorderCcv(p, border);
  bool failed = false;
  try {
    // A flag without a direction asks for order 3 against the border. A direction lowers the order
    // to 1 and adds its own tangency measure. With neither, nothing is measured and the result is
    // still 1.
    if (!direction && flag == 1) {
      int order = 3;
      ComputeMaxDist(_Profiles[p], border, nullptr, -1, p, order);
    } else if (direction) {
      int order = 1;
      ComputeMaxDist(_Profiles[p], border, nullptr, -1, p, order);
      ComputeMaxTgtDev(border, direction, p, 2);
    }
  } catch (QelError&) {
    failed = true;
  }
  if (border) Remove(border);
  if (failed && _Level >= QelVyrVersionLevel_SweepCheckerV2) return 0;
  return 1;
}

// Samples the border and keeps the largest angle by which the reference direction leaves the
// tangent plane of the supporting surface. Kind 2 writes to the profile tables and any other kind
// to the guide tables, so index must already be valid there.
void QelFrFSweepChecker::ComputeMaxTgtDev(const QelFrFCompositeCurve* border,
                                          const QelMathVector* direction, int index, int kind) {
  if (!_Factory) {
    QelVyrnull();
    return;
  }
  if (!border || !direction) return;
  QelFrFCompositeCurveMapping* mapping = CreatePreciseCompositeCurveMapping(border);
  if (!mapping) return;
  // Two samples are the least that reach both ends, and they keep n - 1 from being zero.
  const int n = std::max(kind == 2 ? _ProfileSampling : _GuideSampling, 2);
  const bool degrees = _Level >= QelVyrVersionLevel_SweepCheckerV2;
  const double length = direction->Norm();
  // Starting below zero lets the first supported sample count even when its angle is 0.
  double maximum = -1;
  QelSurface* maxSupport = nullptr;
  QelSurParam maxParam;
  for (int i = 0; i < n; ++i) {
    const double w = static_cast<double>(i) / (n - 1);
    int curve = 0;
    const QelCrvParam param = mapping->GetCrvParam(w, curve);
    QelSurface* support = nullptr;
    QelSurParam surParam;
    QelMathVector normal;
    border->EvalSupport(QelFrFCCvParam(curve, param), support, surParam, normal);
    if (!support) continue;
    // The part of N across the direction, which need not be a unit vector.
    QelMathVector across = normal;
    // Taking out the part of the normal along the direction leaves the normal unchanged if the two
    // are perpendicular, which gives angle 0. For direction (0, 0, 1) and normal (0.6, 0, 0.8) the
    // rest is (0.6, 0, 0), and the angle is about 53 degrees.
    if (length > 0) {
      const QelMathVector unit = *direction / length;
      across = normal - unit * normal.Dot(unit);
    }
    // Nothing remains when the normal is parallel to the direction, which is the worst case: a
    // right angle.
    double angle = across.Norm() <= 0 ? QelPI / 2 : normal.AngleTo(across);
    if (degrees) {
      angle *= 180.0 / QelPI;
      if (angle > 90) angle = 180 - angle;
    } else if (angle > 90) {
      angle = 180 - angle;
    }
    if (angle > maximum) {
      maximum = angle;
      maxSupport = support;
      maxParam = surParam;
    }
  }
  QelTransitionDeviationResult& deviation =
      kind == 2 ? _ProfileDeviations[index] : _GuideDeviations[index];
  CheckerPositionResult& record = kind == 2 ? _ProfilePositions[index] : _GuidePositions[index];
  // A second border that leans less keeps the first one's value, and its point with it.
  const bool larger = maximum > deviation.normalAngle;
  if (larger) deviation.normalAngle = maximum;
  if (maxSupport && (larger || !record.position.points[3])) {
    // The slot holds one point, so the earlier one leaves the factory before it is replaced.
    if (record.position.points[3]) _Factory->Remove(record.position.points[3]);
    record.position.points[3] = _Factory->CreatePointOnSurface(maxParam, maxSupport);
  }
  Remove(mapping);
}

// Makes a profile from the first row of surfaces, one line per column along its starting u edge.
// The result is false, with a null profile, if a surface of that row is missing or the chain
// cannot be made.
bool QelFrFSweepChecker::ComputeImplicitProfileForBirailSweep(QelFrFCompositeCurve*& profile) {
  profile = nullptr;
  if (!_Factory) {
    QelVyrnull();
    return false;
  }
  QelSurface* corner = Surface(0, 0);
  if (!corner) return false;
  // An empty orientation table counts as forward. The first surface decides both the starting edge
  // and the line direction for the whole row.
  const bool forward = _SurfaceVOrientations.empty() || _SurfaceVOrientations[0] >= 1;
  const bool reversed = !_SurfaceUOrientations.empty() && _SurfaceUOrientations[0] < 1;
  // The u value of the first surface serves for every column, so the surfaces of the row must
  // share their starting u.
  const double u0 = forward ? corner->GetLimits().GetULow() : corner->GetLimits().GetUHigh();
  std::vector<QelCurve*> lines;
  for (int i = 0; i < _U; ++i) {
    QelSurface* surface = Surface(i, 0);
    if (!surface) {
      for (QelCurve* line : lines) _Factory->Remove(line);
      return false;
    }
    const QelSurLimits& l = surface->GetLimits();
    QelSurParam from(u0, l.GetVLow()), to(u0, l.GetVHigh());
    if (reversed) std::swap(from, to);
    lines.push_back(_Factory->CreatePLine(from, to, surface));
  }
  profile = BorderChain(lines, nullptr);
  return profile != nullptr;
}

}  // namespace galvorn
