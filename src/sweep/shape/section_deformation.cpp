/*
 * Makes the curves of one section tangent at their breaks, either by moving poles directly or by
 * preparing end targets for the similar-curve operators. DeformSection copies the poles into one
 * flat array, straightens runs of two-pole curves, then treats the breaks in order. The direct
 * mode writes the array back to the curves, while the similar mode fills targets and flags for
 * RunSimilar and adds a G2 pass when the continuity asks for it. A junction has two entries in the
 * array, the last pole of one curve and the first pole of the next, and pole indices wrap around
 * the section.
 */
#include "galvorn/sweep/shape/section_deformation.h"

#include <algorithm>
#include <cmath>

#include "galvorn/curve/editing/similar_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/matrix/square_matrix.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/shape/break_info.h"

namespace galvorn {

namespace {

/// The tolerance values of the section deformation, named by their use.
struct DeformTolerances {
  explicit DeformTolerances(const QelTolerance& tolerance)
      : scale(tolerance.GetScale()),
        lengthEpsilon(tolerance.GetZeroRatio()),
        g1Threshold(tolerance.GetZeroRatio()),
        minimumLength(tolerance.GetZeroLength()),
        confusion(tolerance.GetNoiseLength()),
        curvature(tolerance.GetNoiseRatio()),
        determinantFactor(tolerance.GetSquaredScale()) {}
  double scale;
  // This floor is a pure ratio and minimumLength is a length; CorrectBreakSimilar picks one of
  // them by level as the floor for blended directions.
  double lengthEpsilon;
  double g1Threshold;
  double minimumLength;
  double confusion;
  double curvature;
  double determinantFactor;
};

/// v divided by max(floor, |v|).
QelMathVector Floored(const QelMathVector& v, double floor) {
  // A vector longer than the floor becomes a unit vector, while a shorter one stays below length
  // 1: a length of 0.0005 with a floor of 0.001 gives 0.5.
  return v / std::max(floor, v.Norm());
}

/// The target tangents of G1 mode 1 or 2: the own leg turned towards the opposite leg by w. At a
/// cusp with w = 0.5 the blend vanishes; the own direction is taken then.
QelMathVector BlendedTangent(const QelMathVector& own, double ownLength, const QelMathVector& other,
                             double otherLength, double w, double floor) {
  // Both legs leave the junction, so the other one is subtracted to continue its line. Legs (1,0)
  // and (0,1) with w = 0.5 give (0.5,-0.5) before normalisation, and w = 1 gives the exact
  // opposite of the other leg.
  QelMathVector blended = own * ((1 - w) / ownLength) - other * (w / otherLength);
  if (blended.Norm() < floor) blended = own / ownLength;
  return blended.Normalized();
}

}  // namespace

QelSectionDeformation::QelSectionDeformation(QelGeoFactory* factory,
                                             QelSoftwareConfiguration* configuration, int nbCurves,
                                             int noSimilar)
    : _Factory(factory), _Configuration(configuration), _NbCurves(nbCurves) {
  if (!factory) QelVyrnull();
  _Level = GetVyrLevel(configuration, "QelSectionDeformation::QelSectionDeformation");
  // The defaults here and below cover a null factory, for which no similar-curve operator is
  // created either.
  _Resolution = factory ? factory->GetResolution() : QelGetDefaultTolerance().GetResolution();
  _Tolerance =
      factory && factory->GetTolerance() ? factory->GetTolerance() : &QelGetDefaultTolerance();
  _NbGroups = _Level >= QelVyrVersionLevel_Loft_DeformByDomain ? 4 : 2;
  _SimilarMode = noSimilar == 0 ? 1 : 0;
  if (!_SimilarMode || !factory) return;
  // One operator per group and curve, at group x nbCurves + curve. With 4 groups and 5 curves
  // there are 20, and those from 10 on also get the normal reparametrisation.
  _Similar.resize(static_cast<std::size_t>(_NbGroups * nbCurves));
  for (int i = 0; i < _NbGroups * nbCurves; ++i) {
    _Similar[i].reset(QelCreateFrFSimilarCurve(factory, configuration, nullptr));
    _Similar[i]->SetMatrixChangeKnotVectorComputation(true);
    if (i >= 2 * nbCurves) _Similar[i]->SetNormalReparametrisationForC1Mode(1);
  }
}

QelSectionDeformation::~QelSectionDeformation() = default;

// Only the plane's normal is read, by the external corrections: its origin may be anything.
void QelSectionDeformation::SetMovingFramePlane(const QelMathPlane& plane) {
  QelRequireFinite(plane.GetNormal(), "plane", QelInputErrorClass::kOperator);
  _MovingFramePlane = plane;
}

int QelSectionDeformation::Wrap(int index) const {
  const int n = _NbPoles;
  // The second modulo brings negative indices into range: with 12 poles, -1 gives 11 and 13 gives
  // 1. _NbPoles must not be zero.
  return ((index % n) + n) % n;
}

QelMathPoint QelSectionDeformation::Pole(int index) const {
  return QelMathPoint(&_Coordinates[3 * Wrap(index)]);
}

void QelSectionDeformation::SetPole(int index, const QelMathPoint& point) {
  point.GetCoord(&_Coordinates[3 * Wrap(index)]);
}

void QelSectionDeformation::MovePole(int index, const QelMathVector& move) {
  SetPole(index, Pole(index) + move);
}

// The arguments are offsets into the coordinate array, three per pole: (9, 18) sums the three legs
// from pole 3 to pole 6. Their order does not matter, and the path never passes through the
// closing break.
double QelSectionDeformation::ComputeLengthBetweenCPS(int first, int second) const {
  if (first == second) return 0.0;
  const int low = std::min(first, second) / 3;
  const int high = std::max(first, second) / 3;
  double length = 0.0;
  for (int i = low; i < high; ++i) length += Pole(i + 1).DistanceTo(Pole(i));
  return length;
}

// Sizes everything from the pole counts of the curves given. DeformSection skips this while
// _Allocated is set, so later sections must have the same pole counts.
void QelSectionDeformation::Alloc(QelFrFNurbsMultiForm** curves) {
  _PolesPerCurve.assign(static_cast<std::size_t>(_NbCurves), 0);
  _NbPoles = 0;
  for (int c = 0; c < _NbCurves; ++c) {
    _PolesPerCurve[c] = curves[c]->GetNumberOfCPs();
    _NbPoles += _PolesPerCurve[c];
  }
  _Coordinates.assign(3 * static_cast<std::size_t>(_NbPoles), 0.0);
  _CurvePoles.assign(static_cast<std::size_t>(_NbCurves), nullptr);
  // Entry 2c holds the start of curve c and 2c + 1 its end.
  const std::size_t ends = 2 * static_cast<std::size_t>(_NbCurves);
  _TargetPoints.assign(ends, QelMathPoint());
  _TargetTangents.assign(ends, QelMathVector());
  _TargetCurvatures.assign(ends, QelMathVector());
  _TargetFlags.assign(ends, 0);
  _NbBreaks = _Closed ? _NbCurves : _NbCurves - 1;
  _BreakLastPole.assign(static_cast<std::size_t>(std::max(0, _NbBreaks)), 0);
  int running = 0;
  for (int b = 0; b < _NbBreaks; ++b) {
    running += _PolesPerCurve[b];
    // Curves of 4, 2 and 3 poles give 3 and 5, and also 8 for the closing break of a closed
    // section.
    _BreakLastPole[b] = running - 1;
  }
  _OnGuide.assign(_BreakLastPole.size(), 0);
  _G1Effectivity.assign(_BreakLastPole.size(), 0.0);
  _G2Effectivity.assign(_BreakLastPole.size(), 0.0);
  _Balance.assign(_BreakLastPole.size(), 0.0);
  _Allocated = 1;
}

void QelSectionDeformation::ReadBreakInfos(QelBreakInfo** breakInfos) {
  for (int b = 0; b < _NbBreaks; ++b) {
    // Entry 0 of the array is not read here: break b uses entry b + 1, so a closed section needs
    // _NbCurves + 1 entries.
    QelBreakInfo* info = breakInfos[b + 1];
    _G1Effectivity[b] = info->DeformG1Effectivity();
    _G2Effectivity[b] = info->DeformG2Effectivity();
    _Balance[b] = info->DeformBalance();
    _OnGuide[b] =
        _Level >= QelVyrVersionLevel_Loft_DoNotMoveFromGuideOnFlatZone ? info->IsOnGuide() : 0;
  }
}

// Writes through the pole pointers that DeformSection collected, so it changes the curves of the
// current section in place.
void QelSectionDeformation::WriteBack() const {
  int offset = 0;
  for (int c = 0; c < _NbCurves; ++c) {
    for (int i = 0; i < _PolesPerCurve[c]; ++i, ++offset)
      _CurvePoles[c][i] = QelMathPoint(&_Coordinates[3 * offset]);
  }
}

void QelSectionDeformation::DeformSection(QelFrFNurbsMultiForm** curves,
                                          QelFrFNurbsMultiForm** /*second*/,
                                          QelBreakInfo** breakInfos) {
  if (!_Allocated) Alloc(curves);
  if (_SimilarMode) {
    _CopyBack = 0;
    // Flags left from the previous section would bring its targets back to life, since a break
    // sets flags only for the ends it treats.
    std::fill(_TargetFlags.begin(), _TargetFlags.end(), 0);
  } else {
    _CopyBack = 1;
  }
  ReadBreakInfos(breakInfos);
  int offset = 0;
  for (int c = 0; c < _NbCurves; ++c) {
    _CurvePoles[c] = curves[c]->GetControlPoints();
    for (int i = 0; i < _PolesPerCurve[c]; ++i, ++offset)
      _CurvePoles[c][i].GetCoord(&_Coordinates[3 * offset]);
  }
  if (_ByDomainPass != 1 && _KindOfDeformation % 2 == 1)
    DeformToExtConstraints(_PolesPerCurve.data(), breakInfos);
  // Straightening comes first, so that the corrections at the breaks measure legs that already
  // have their final segments.
  StraightenSegmentRuns();
  CorrectBreaksToG1();
  if (!_SimilarMode || _CopyBack > 0) WriteBack();
  if (!_SimilarMode) return;
  RunSimilar(curves, 1);
  if (_DeformationContinuity == 2) {
    DeformToG2(curves, _PolesPerCurve.data(), breakInfos);
    RunSimilar(curves, 2);
  }
}

// ---- Runs of segments ----

void QelSectionDeformation::StraightenSegmentRuns() {
  // A run is a chain of two-pole curves joined by breaks that are not on a guide. Its internal
  // breaks are solved together, because moving one junction changes the legs of its neighbours.
  if (_NbBreaks <= 0) return;
  const auto isSegment = [this](int c) { return _PolesPerCurve[c] == 2; };
  const int last = _NbCurves - 1;
  // A closed section whose two sides of the closing break are segments joins its trailing and
  // leading runs through that break.
  int leadEnd = -1;     // last curve of the leading run, which starts at curve 0
  int trailStart = -1;  // first curve of the trailing run, which ends at the last curve
  if (_Closed && isSegment(0) && isSegment(last) && !_OnGuide[_NbBreaks - 1]) {
    bool allSegments = true;
    bool anyOnGuide = false;
    for (int c = 0; c < _NbCurves; ++c) allSegments = allSegments && isSegment(c);
    for (int b = 0; b < _NbBreaks; ++b) anyOnGuide = anyOnGuide || _OnGuide[b];
    if (allSegments && !anyOnGuide) {
      FlatZoneDeformation(0, _NbBreaks);
      return;
    }
    leadEnd = 0;
    while (leadEnd < last && !_OnGuide[leadEnd] && isSegment(leadEnd + 1)) ++leadEnd;
    trailStart = last;
    // Stopping above leadEnd + 1 keeps the trailing run from overlapping the leading one.
    while (trailStart > leadEnd + 1 && !_OnGuide[trailStart - 1] && isSegment(trailStart - 1))
      --trailStart;
    const int first = trailStart;  // the first internal break of the trailing part
    // The joined run passes through the closing break, so its last index may exceed the number of
    // breaks. With 6 curves, a trailing run from curve 4 and a leading run up to curve 1, first is
    // 4 and e is 0, and the call covers 4 to 6, that is breaks 4, 5 and 0.
    const int e = leadEnd > 0 ? leadEnd - 1 : _NbBreaks - 1;
    FlatZoneDeformation(first, e < first ? _NbBreaks + e : e);
  }
  int c = leadEnd + 1;
  const int stop = trailStart >= 0 ? trailStart : _NbCurves;
  while (c < stop) {
    if (!isSegment(c)) {
      ++c;
      continue;
    }
    int end = c;
    while (end + 1 < stop && !_OnGuide[end] && isSegment(end + 1)) ++end;
    // Segments 2, 3 and 4 have the internal breaks 2 and 3; a lone segment has none and is left as
    // it is.
    if (end > c) FlatZoneDeformation(c, end - 1);
    c = end + 1;
  }
}

// Solves for all junctions of the run at once. Each unknown is (1 - weight) times its old position
// plus weight times a point between its two neighbours, while the outer ends a and e stay fixed.
// With weight 1 everywhere the junctions fall on the straight line from a to e.
void QelSectionDeformation::FlatZoneDeformation(int first, int last) {
  const DeformTolerances tol(*_Tolerance);
  const int m = last - first + 1;
  const auto breakOf = [&](int j) { return (first + j) % _NbBreaks; };
  const auto junction = [&](int j) { return _BreakLastPole[breakOf(j)]; };
  const QelMathPoint a = Pole(junction(0) - 1);
  const QelMathPoint e = Pole(junction(m - 1) + 2);
  // l(j) is the length of the segment right of junction j; lengths[0] the one left of junction 0.
  std::vector<double> lengths(static_cast<std::size_t>(m + 1));
  lengths[0] = Pole(junction(0)).DistanceTo(a);
  for (int j = 0; j < m; ++j)
    lengths[j + 1] = Pole(junction(j) + 2).DistanceTo(Pole(junction(j) + 1));
  QelMathNxNFullMatrix matrix(m);
  std::vector<double> ratio(static_cast<std::size_t>(m)), weight(static_cast<std::size_t>(m));
  for (int j = 0; j < m; ++j) {
    // The ratio keeps the proportion of the two lengths: 2 and 6 give 0.25, so a single junction
    // of weight 1 between 0 and 8 lands at 2. The tiny term avoids 0/0 when both lengths vanish;
    // the ratio is then 0.
    ratio[j] = lengths[j] / (tol.scale * 1e-100 + lengths[j] + lengths[j + 1]);
    weight[j] = _G1Effectivity[breakOf(j)];
    matrix.SetCoef(j, j, 1.0);
    if (j > 0) matrix.SetCoef(j, j - 1, (ratio[j] - 1) * weight[j]);
    if (j < m - 1) matrix.SetCoef(j, j + 1, -ratio[j] * weight[j]);
  }
  std::vector<double> rhs(static_cast<std::size_t>(m)), solution(static_cast<std::size_t>(m));
  for (int axis = 0; axis < 3; ++axis) {
    // The result of an axis is stored before the next axis is solved, but only in that coordinate,
    // so this line still reads old values.
    for (int j = 0; j < m; ++j) rhs[j] = (1 - weight[j]) * Pole(junction(j))[axis];
    rhs[0] += weight[0] * (1 - ratio[0]) * a[axis];
    rhs[m - 1] += weight[m - 1] * ratio[m - 1] * e[axis];
    if (matrix.Solve(rhs.data(), solution.data()) != 0)
      throw QelGeometricObjectsInternalError(0x20002, "QelFrFSweepCrvCrvCx2");
    for (int j = 0; j < m; ++j) {
      // Both copies of the junction get the same value, which closes any gap between the two
      // curves.
      _Coordinates[3 * Wrap(junction(j)) + axis] = solution[j];
      _Coordinates[3 * Wrap(junction(j) + 1) + axis] = solution[j];
    }
  }
}

// ---- G1 at each break ----

void QelSectionDeformation::CorrectBreaksToG1() {
  const DeformTolerances tol(*_Tolerance);
  // A 3-pole curve has a single inner pole shared by the breaks at its two ends. The move wanted
  // at its start is therefore kept until the break at its end is reached, and for curve 0 of a
  // closed section the end move waits for the closing break.
  QelMathVector startRecord;  // the move recorded for the start of the next 3-pole curve
  QelMathVector firstRecord;  // the move of the end of curve 0, for the closing break
  for (int b = 0; b < _NbBreaks; ++b) {
    const int next = b + 1 < _NbCurves ? b + 1 : 0;
    const int left = _PolesPerCurve[b];
    const int right = _PolesPerCurve[next];
    const double w = _G1Effectivity[b];
    if (w < tol.g1Threshold) {
      if (_SimilarMode) {
        CorrectBreakSimilar(b, 0, w);
      } else if (right == 3 && b + 1 < _NbBreaks) {
        // Without this reset the next break would combine its own move with one recorded for an
        // earlier curve.
        startRecord = QelMathVector();
      } else if (b == 0 && left == 3) {
        firstRecord = QelMathVector();
      }
      continue;
    }
    // Mode 1 moves only the right curve, because the left one is a segment; mode 2 is the mirror
    // case; mode 3 corrects both sides. Two segments get mode 0.
    int mode = 0;
    if (left == 2 && right > 2)
      mode = 1;
    else if (left < 3)
      mode = 0;
    else if (right == 2)
      mode = 2;
    else if (right < 2)
      mode = 0;
    else
      mode = 3;
    if (mode == 0) {
      // Two segments may have been moved in the array by StraightenSegmentRuns, and no target
      // carries that move, so the poles themselves must be written back.
      if (_SimilarMode) _CopyBack = 1;
      continue;
    }
    if (_SimilarMode)
      CorrectBreakSimilar(b, mode, w);
    else
      CorrectBreakDirect(b, mode, w, startRecord, firstRecord);
  }
}

void QelSectionDeformation::CorrectBreakDirect(int b, int mode, double w,
                                               QelMathVector& startRecord,
                                               QelMathVector& firstRecord) {
  const DeformTolerances tol(*_Tolerance);
  const double confusion2 = tol.confusion * tol.confusion;
  const int j = _BreakLastPole[b];
  const int a = j - 1, p = j, q = j + 1, r = j + 2;
  const int next = b + 1 < _NbCurves ? b + 1 : 0;
  const int left = _PolesPerCurve[b];
  const int right = _PolesPerCurve[next];
  QelMathVector move;
  if (mode == 1) {
    const QelMathVector d = Pole(q) - Pole(a);
    if (d.SquareNorm() >= confusion2) {
      // Projects r onto the line of the left segment, drawn through q. With a (0,0), p and q (4,0)
      // and r (6,3), t is 0.5 and the move is (0,-3) times w, which takes r to (6,0) when w is 1.
      const double t = (Pole(r) - Pole(q)).Dot(d) / d.SquareNorm();
      move = (Pole(q) + d * t - Pole(r)) * w;
    }
  } else if (mode == 2) {
    const QelMathVector d = Pole(p) - Pole(r);
    if (d.SquareNorm() >= confusion2) {
      const double t = (Pole(a) - Pole(p)).Dot(d) / d.SquareNorm();
      move = (Pole(p) + d * t - Pole(a)) * w;
    }
  } else {
    const QelMathVector n = Pole(r) - Pole(a);
    const double t = n.SquareNorm() >= confusion2 ? (Pole(a) - Pole(p)).Dot(n) / n.SquareNorm() : 0;
    // The move is the offset of p from the chord between a and r. With a (0,0), r (10,0) and p
    // (4,3), t is -0.4 and the move (0,3); applied to both a and r at full weight, it brings the
    // chord through p.
    move = (Pole(p) - Pole(a) + n * t) * w;
  }
  // The left side must come before the right side: when both curves have 3 poles, startRecord is
  // used here and then overwritten below for the next curve.
  if (mode >= 2) {
    if (left == 3) {
      if (b >= 1)
        QuadraticZoneDeformation(a, move, startRecord);
      else if (_Closed)
        firstRecord = move;
    } else {
      MovePole(a, move);
      // The move fades away from the break so that the curve follows smoothly. With 7 poles, poles
      // 5, 4 and 3 take the full, half and quarter move, and the end pole 6 stays.
      if (left > 4) MovePole(a - 1, move / 2);
      if (left > 6) MovePole(a - 2, move / 4);
    }
  }
  if (mode == 1 || mode == 3) {
    if (right == 3) {
      if (b + 1 < _NbBreaks)
        startRecord = move;
      else if (next == 0)
        QuadraticZoneDeformation(r, firstRecord, move);
    } else {
      MovePole(r, move);
      if (right > 4) MovePole(r + 1, move / 2);
      if (right > 6) MovePole(r + 2, move / 4);
    }
  }
}

// Moves no pole: it stores targets for the end of the left curve and the start of the right one,
// and flags the ends that have them. Lengths are floored before dividing, so a collapsed leg
// causes no division by zero.
void QelSectionDeformation::CorrectBreakSimilar(int b, int mode, double w) {
  const DeformTolerances tol(*_Tolerance);
  const double minimum = tol.minimumLength;
  const double floor =
      _Level >= QelVyrVersionLevel_Sweep_XScaleSectionG1 ? tol.lengthEpsilon : tol.minimumLength;
  const int j = _BreakLastPole[b];
  const int a = j - 1, p = j, q = j + 1, r = j + 2;
  const int next = b + 1 < _NbCurves ? b + 1 : 0;
  const int leftEnd = 2 * b + 1;
  const int rightEnd = 2 * next;
  const QelMathVector toA = Pole(a) - Pole(p);
  const QelMathVector toR = Pole(r) - Pole(p);
  const double lA = toA.Norm();
  const double lR = toR.Norm();
  if (mode == 0) {
    _TargetTangents[leftEnd] = toA / std::max(minimum, lA);
    _TargetTangents[rightEnd] = -toR / std::max(minimum, lR);
    _TargetFlags[leftEnd] = 1;
    _TargetFlags[rightEnd] = 1;
  } else if (mode == 1) {
    // At the closing break the next curve is curve 0, whose poles start again at 0. The length
    // function does not wrap, so this case needs its own range.
    const int nextLast =
        next == 0 ? _PolesPerCurve[0] - 1 : _BreakLastPole[b] + _PolesPerCurve[next];
    const double length = next == 0 ? ComputeLengthBetweenCPS(0, 3 * nextLast)
                                    : ComputeLengthBetweenCPS(3 * p, 3 * nextLast);
    // If the segment has no usable direction or the curve to turn is too short, the end gets
    // neither target nor flag.
    if (lA > minimum && length > _Resolution) {
      _TargetTangents[rightEnd] = BlendedTangent(toR, std::max(minimum, lR), toA, lA, w, floor);
      _TargetFlags[rightEnd] = 1;
    }
  } else if (mode == 2) {
    const int before = b == 0 ? 0 : _BreakLastPole[b - 1];
    if (lR > minimum && ComputeLengthBetweenCPS(3 * before, 3 * p) > _Resolution) {
      _TargetTangents[leftEnd] = BlendedTangent(toA, std::max(minimum, lA), toR, lR, w, floor);
      _TargetFlags[leftEnd] = 1;
    }
  } else {
    const bool withPoint = _Level >= QelVyrVersionLevel_Loft_G1andG0_DeformationOfProfile;
    const double balance = _Balance[b];
    const QelMathPoint qPoint = withPoint ? Pole(q) : Pole(p);
    const QelMathVector qr = qPoint - Pole(r);
    const double lQ = std::max(minimum, qr.Norm());
    // The balance is the weight of the left leg in the common direction. With balance 1 and w = 1
    // the left target keeps its own direction and the right target is its exact opposite, so the
    // right curve takes the whole turn.
    QelMathVector mean = toA * (balance / std::max(minimum, lA)) + qr * ((1 - balance) / lQ);
    if (mean.Norm() > floor) mean.Normalize();
    _TargetTangents[leftEnd] = Floored(toA * ((1 - w) / std::max(minimum, lA)) + mean * w, floor);
    _TargetTangents[rightEnd] = Floored(qr * ((w - 1) / lQ) - mean * w, floor);
    _TargetFlags[leftEnd] = 1;
    _TargetFlags[rightEnd] = 1;
    if (withPoint) {
      const QelMathPoint middle = Midpoint(Pole(p), Pole(q));
      _TargetPoints[leftEnd] = middle;
      _TargetPoints[rightEnd] = middle;
      // Adding 2 to the tangent flag set just above gives 3, a tangent and a point. Both ends
      // share the midpoint, which closes a gap between p and q.
      _TargetFlags[leftEnd] += 2;
      _TargetFlags[rightEnd] += 2;
    }
  }
}

// Places the single inner pole k of a 3-pole curve so that both end tangents follow their wanted
// moves. Each move defines a line from its end pole through the displaced inner pole, and the new
// pole is midway between the closest points of the two lines, or at their intersection if they
// meet.
void QelSectionDeformation::QuadraticZoneDeformation(int k, const QelMathVector& endMove,
                                                     const QelMathVector& startMove) {
  const DeformTolerances tol(*_Tolerance);
  const double c2 = tol.confusion * tol.confusion;
  const QelMathPoint s = Pole(k - 1);
  const QelMathPoint m = Pole(k);
  const QelMathPoint e = Pole(k + 1);
  const QelMathVector u = (m + startMove) - s;
  const QelMathVector v = (m + endMove) - e;
  const QelMathVector d = e - s;
  const double uu = u.Dot(u), uv = u.Dot(v), vv = v.Dot(v), ud = u.Dot(d), vd = v.Dot(d);
  double alpha = 0.0, beta = 0.0;
  if (std::abs(uv) >= c2) {
    const double det = uu * vv - uv * uv;
    // The rounding of uu vv - uv² outgrows the absolute threshold on large sections.
    const bool regular = std::abs(det) >= tol.determinantFactor * tol.curvature &&
                         std::abs(det) >= QelGetDefaultTolerance().GetZeroRatio() * uu * vv;
    if (regular) {
      // For s (0,0), m (2,2), e (4,0), a start move of (0,-1) and no end move, u is (2,1), v is
      // (-2,2) and det is 36. Alpha is 4/3 and beta 2/3, and both lines reach (8/3, 4/3).
      alpha = (ud * vv - vd * uv) / det;
      beta = (ud * uv - vd * uu) / det;
    } else {
      // Nearly parallel lines have no stable intersection. Each parameter then gives the foot of
      // the opposite end pole on the line, and the pole goes midway between the two feet.
      alpha = vd / uv;
      beta = -ud / uv;
    }
  } else {
    // A product near zero means perpendicular legs or a vanished one. A vanished leg gives no
    // direction, so the pole stays where it is; otherwise the two equations separate and each is
    // solved alone.
    if (std::abs(uu) < c2 || std::abs(vv) < c2) return;
    alpha = ud / uu;
    beta = -vd / vv;
  }
  SetPole(k, Midpoint(s + u * alpha, e + v * beta));
}

}  // namespace galvorn
