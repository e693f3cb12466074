// What the blend profile tells of computed sections: their deviation from a reference, the angle
// of an end, the comparison of two domains of a shape, and the transition data of a domain.

#include <algorithm>
#include <cmath>
#include <vector>

#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "sweep/input/implicit/blend_section.h"

namespace galvorn {

namespace {

// Poles are packed as consecutive x, y, z triples: pole 2 is read from entries 6, 7 and 8.
QelMathPoint PoleOf(const double* poles, int i) {
  return QelMathPoint(poles[3 * i], poles[3 * i + 1], poles[3 * i + 2]);
}

QelMathVector VectorOf(const double* values) {
  return QelMathVector(values[0], values[1], values[2]);
}

/// The angle between two vectors, in [0, pi].
double AngleBetween(const QelMathVector& a, const QelMathVector& b) {
  // Needs no unit vectors, since both arguments of atan2 scale alike. It also keeps its precision
  // near 0 and pi, where an arc cosine would lose digits, and gives 0 for a zero vector.
  return std::atan2(a.Cross(b).Norm(), a.Dot(b));
}

}  // namespace

// ---- Deviation ratio ----

double QelFrFBlendProfileCx2::ComputePoleDeviation(double w, const QelMathTransformation*,
                                                   int recompute, const double* samples) {
  // The result is a ratio to the tolerances: below 1 the candidate poles pass, from 1 on they
  // fail, and -1 means no estimate. Three tests run in turn, on end positions, end tangents and
  // second legs, and a later one runs only while the ratio is still below 1.
  const double lengthTolerance = _DeviationTolerances[0];
  const double angleTolerance = _DeviationTolerances[1];
  if (!(lengthTolerance > 0.0)) return -1.0;  // no estimate before `SetTolerances`
  const int n = _PoleCount;
  const double* A = samples;
  std::vector<double>& reference = _ReferencePoles;
  reference.resize(3 * n);
  bool normalsKnown = false;
  // With recompute 0 the reference is evaluated at w. Otherwise it is the second block of samples,
  // which must then hold 6 * n values: for n = 4, the candidate is in 0 to 11 and the reference in
  // 12 to 23.
  if (recompute == 0) {
    if (!EvalControlPoints(w, nullptr, QelFrFImplicitRequest_Poles, reference.data())) return -1.0;
    normalsKnown = true;
  } else {
    std::copy(samples + 3 * n, samples + 6 * n, reference.begin());
  }
  // Points into _ReferencePoles, so the tests below see the poles that knowNormals may write
  // there.
  const double* B = reference.data();
  // The tangents and normals, from the section itself, once an angle test needs them. Its poles
  // replace the reference; they are finished as every evaluation finishes them (the automatic
  // form), or a candidate taken from the evaluation could never match them.
  const auto knowNormals = [&] {
    if (normalsKnown) return;
    normalsKnown = true;
    EvalControlPoints(w, nullptr, QelFrFImplicitRequest_Poles, reference.data());
  };

  // The worse of the two end distances counts: 0.02 and 0.01 with a tolerance of 0.1 give 0.2.
  double ratio =
      std::max((PoleOf(A, 0) - PoleOf(B, 0)).Norm(), (PoleOf(A, n - 1) - PoleOf(B, n - 1)).Norm()) /
      lengthTolerance;
  if (ratio < 1.0 && (_Levels[0] >= 1 || _Levels[1] >= 1) && angleTolerance > 0.0) {
    knowNormals();
    double sides = 0.0;
    for (int side = 0; side < 2; ++side) {
      if (_Levels[side] < 1) continue;
      // A leg runs from the end pole to its neighbour, so side 1 counts backwards from pole n - 1.
      const int end = side == 0 ? 0 : n - 1, next = side == 0 ? 1 : n - 2;
      const QelMathVector legA = PoleOf(A, next) - PoleOf(A, end);
      const QelMathVector legB = PoleOf(B, next) - PoleOf(B, end);
      const double angle = AngleBetween(legA, legB);
      double value = angle / angleTolerance;
      // A leg that misses the reference direction gets a second, looser test: within 2 degrees of
      // it, yet perpendicular to the support normal within the tolerance. With a tolerance of 0.5
      // degrees, a leg 1 degree off and at 90.2 degrees to the normal gets max(0.5, 0.4) = 0.5
      // instead of 2.
      if (value >= 1.0) {
        const QelMathVector normal = VectorOf(_SectionData + 6 + 3 * side);
        value = std::max(angle / (2 * QelDegreeToRadian),
                         std::abs(AngleBetween(legA, normal) - QelPIBY2) / angleTolerance);
      }
      sides = std::max(sides, value);
    }
    ratio = std::max(ratio, sides);
  }
  if (ratio < 1.0) {
    const double resolution =
        _Factory ? _Factory->GetResolution(0) : GetTolerance()->GetResolution();
    // Squared, because it is compared with squared lengths.
    const double threshold = resolution * resolution;
    for (int side = 0; side < 2; ++side) {
      if (_Levels[side] < 2) continue;
      const int second = side == 0 ? 1 : n - 2, third = side == 0 ? 2 : n - 3;
      const double legB = (PoleOf(B, third) - PoleOf(B, second)).SquareNorm();
      const double across = (PoleOf(A, third) - PoleOf(B, second)).SquareNorm();
      double value = 0.0;
      // Compares squared lengths, both measured from the reference's second pole, and allows a
      // factor of 1.1. Lengths 1 and 1.1 give 1.21 / 1.1 = 1.1 and fail; equal lengths give about
      // 0.91, so that is the least ratio once this test applies. Legs too short to compare are
      // skipped.
      if (legB > threshold && across > threshold)
        value = std::max(legB, across) / std::min(legB, across) / 1.1;
      ratio = std::max(ratio, value);
    }
  }
  return ratio;
}

// ---- Side angle ----

void QelFrFBlendProfileCx2::EvalSideDirections(double w, const void*, int side,
                                               const QelMathVector& reference, double* angle) {
  if (!angle || side < 0 || side > 1) {
    QelVyrnull();
    return;
  }
  SectionPoles section;
  *angle = 0.0;
  // The angle is already 0 here, so a section that cannot be computed leaves 0 in the output.
  if (!ComputeSection(-1, w, 3, section)) return;
  const int n = _PoleCount;
  QelMathVector leg =
      side == 0 ? section.poles[1] - section.poles[0] : section.poles[n - 2] - section.poles[n - 1];
  leg.Normalize();
  const QelMathVector N = section.N[side].Normalized();
  // Perpendicular to both the section's T and the normal, this direction tells on which side of
  // the end the leg lies.
  const QelMathVector c = section.T[side].Cross(N);
  QelMathVector projected = reference;
  // Turns the reference to the leg's side, so its sign does not matter to the result. This must
  // precede the projection, which only removes the part along N.
  if (c.Dot(leg) * c.Dot(projected) < 0) projected = -projected;
  projected = projected - N * projected.Dot(N);
  projected.Normalize();
  // Signed angle from leg to reference, positive counterclockwise about N: from (1, 0, 0) to (0,
  // 1, 0) with N = (0, 0, 1) it is pi / 2.
  double value = std::atan2(leg.Cross(projected).Dot(N), leg.Dot(projected));
  // Folds the value into (-pi, pi], so that a half turn is reported as pi and not as -pi.
  if (value > QelPI) value -= Qel2PI;
  if (value <= -QelPI) value += Qel2PI;
  *angle = value;
}

// ---- Comparison of two domains ----

namespace {

/// Where the planes through the third poles of two sections of n poles, normal to N1 and N2 at a
/// side, cross: the offsets of that line from the first section's end along N1 x v and N2 x v, v
/// the crossing's direction turned along the first section's leg. False when the planes do not
/// meet in a line.
bool CrossingOffsets(const double* first, const double* second, int n, int side,
                     const QelMathVector& N1, const QelMathVector& N2, const QelMathVector& leg,
                     double& alongFirst, double& alongSecond) {
  QelMathVector v = N1.Cross(N2).Normalized();
  // Fixes the sign of v, and with it the signs of both offsets.
  if (v.Dot(leg) < 0) v = -v;
  const int third = side == 0 ? 2 : n - 3;
  const QelMathPlane firstPlane(PoleOf(first, third), N1);
  const QelMathPlane secondPlane(PoleOf(second, third), N2);
  QelMathLine line;
  if (firstPlane.Intersect(secondPlane, line) != QelMathPlane::kOneLine) return false;
  // Whichever point of the line is taken, the offsets are the same, since a and b are
  // perpendicular to v. For N1 = (0, 0, 1), N2 = (1, 0, 0) and v = (0, 1, 0), a is (-1, 0, 0) and
  // b is (0, 0, 1), so X - E = (2, 5, 3) gives -2 and 3.
  const QelMathPoint X = line.EvalPoint(0.0);
  const QelMathPoint E = PoleOf(first, side == 0 ? 0 : n - 1);
  const QelMathVector a = N1.Cross(v).Normalized();
  const QelMathVector b = N2.Cross(v).Normalized();
  alongFirst = (X - E).Dot(a);
  alongSecond = (X - E).Dot(b);
  return true;
}

}  // namespace

// Compares the sections of two domains at the same w. With what 1, out holds a pair of leg factors
// for each side; with what 2, a pair of crossing offsets. Entries 0 and 1 belong to side 0,
// entries 2 and 3 to side 1. If neither side has level 1 or more, count is 0 and out and flags
// stay untouched.
void QelFrFBlendProfileCx2::ComputeSideData(QelFrFSweepShape* shape, int what, double w,
                                            const int domains[2], double out[4], int flags[2],
                                            int* count) {
  if (!shape || !_Factory) {
    QelVyrnull();
    return;
  }
  if (count) *count = 0;
  if (_Levels[0] < 1 && _Levels[1] < 1) return;
  const int n = _PoleCount;
  const int points = shape->GetNbOfPoints();
  std::vector<double> sections[2];
  QelMathVector normals[2][2];
  {
    // Both sections without the automatic form.
    _AutomaticForm = false;
    // Sets the form back on when the block is left, even by an exception.
    QelScopeExit restore([this] { _AutomaticForm = true; });
    for (int j = 0; j < 2; ++j) {
      sections[j].assign(3 * std::max(points, n), 0.0);
      shape->SetCurrentDomain(domains[j]);
      shape->EvalPoints(w, sections[j].data());
      // The normals must be taken before the next pass, whose evaluation replaces the section
      // data.
      normals[j][0] = VectorOf(_SectionData + 6);
      normals[j][1] = VectorOf(_SectionData + 9);
    }
  }
  const auto leg = [&](int j, int side) {
    const double* poles = sections[j].data();
    return side == 0 ? PoleOf(poles, 1) - PoleOf(poles, 0)
                     : PoleOf(poles, n - 2) - PoleOf(poles, n - 1);
  };
  if (count) *count = 2;
  if (what == 1) {
    const QelTolerance& tolerance = *_Factory->GetTolerance();
    for (int side = 0; side < 2; ++side) {
      out[2 * side] = out[2 * side + 1] = 1.0;
      flags[side] = 0;
      if (_Levels[side] < 1) continue;
      double l1 = leg(0, side).Norm(), l2 = leg(1, side).Norm();
      // The geometric mean is the common target length. Legs of 4 and 9 give r = 6 and the factors
      // 1.5 and 2/3, each bringing its leg to 6.
      double r = std::sqrt(l1 * l2);
      // A leg of almost no length would blow up the division; equal values make both factors 1.
      if (l1 < tolerance.GetResolution() || l2 < tolerance.GetResolution())
        l1 = l2 = r = tolerance.GetScale();
      out[2 * side] = r / l1;
      out[2 * side + 1] = r / l2;
      flags[side] = 1;
    }
    return;
  }
  if (what != 2) return;
  const double e = _Factory->GetResolution(1);
  bool differ[2];
  for (int side = 0; side < 2; ++side) {
    const double angle = AngleBetween(normals[0][side], normals[1][side]);
    // True when the normals are neither parallel nor opposed within e, which is what the planes
    // need to cross in a line. Both sides are settled first, because the next loop looks at the
    // opposite side too.
    differ[side] = angle > e && angle + e < QelPI;
    out[2 * side] = out[2 * side + 1] = 0.0;
    flags[side] = 0;
  }
  for (int side = 0; side < 2; ++side) {
    if (_Levels[side] < 2) continue;
    const int other = 1 - side;
    if (!differ[side]) {
      // This side has nothing to shift but is still flagged, with offsets 0, when the opposite
      // side differs at level 2.
      if (differ[other] && _Levels[other] == 2) flags[side] = 1;
      continue;
    }
    if (CrossingOffsets(sections[0].data(), sections[1].data(), n, side, normals[0][side],
                        normals[1][side], leg(0, side), out[2 * side], out[2 * side + 1])) {
      flags[side] = 1;
    }
  }
}

// ---- Transition data ----

void QelFrFBlendProfileCx2::ComputeSideVectors(QelFrFSweepShape* shape, int kind, int domain,
                                               const int side[2], const double*) {
  if (!shape || !side) {
    QelVyrnull();
    return;
  }
  const int s = side[0];
  if (kind != 1 || s < 0 || s > 1 || _Levels[s] < 1) return;
  shape->SetCurrentDomain(domain);
  const QelMathInterval* range = shape->GetDomain(domain);
  if (!range) return;
  const double limits[2] = {range->GetStart(), range->GetEnd()};
  // At either end of the shape the domain stands in for its absent neighbour: with 3 domains,
  // domain 2 uses 1 and 2.
  const int neighbours[2] = {domain > 0 ? domain - 1 : 0,
                             domain + 1 < shape->GetNbDomains() ? domain + 1 : domain};
  const int points = std::max(shape->GetNbOfPoints(), _PoleCount);
  const int n = _PoleCount;
  std::vector<double> section(3 * points);
  QelMathVector legs[2], chords[2];
  for (int j = 0; j < 2; ++j) {
    shape->SetCurrentDomain(neighbours[j]);
    // The previous domain is evaluated at this domain's start and the next one at its end, so legs
    // and chords describe the two borders.
    shape->EvalPoints(limits[j], section.data());
    const int end = s == 0 ? 0 : n - 1, next = s == 0 ? 1 : n - 2, far = s == 0 ? n - 1 : 0;
    legs[j] = PoleOf(section.data(), next) - PoleOf(section.data(), end);
    chords[j] = PoleOf(section.data(), far) - PoleOf(section.data(), end);
  }
  // The loop moved the shape to its neighbours, so the requested domain is made current again.
  shape->SetCurrentDomain(domain);
  QelMathVector reference(0, 0, 0);
  if (GetVyrLevel() >= QelVyrVersionLevel_Blend_TopoSweepInfra2) {
    reference = chords[0].Cross(chords[1]);
    // The legs turn from the start to the end as the chords do.
    if (legs[0].Cross(legs[1]).Dot(reference) < 0) std::swap(legs[0], legs[1]);
  }
  const QelMathVector vectors[6] = {reference, QelMathVector(0, 0, 0), legs[0], legs[1], chords[0],
                                    chords[1]};
  // Positions count from 1, and 0 means that the domain has no entry yet.
  int key = _TransitionKeys.Locate(domain);
  if (key == 0) {
    _TransitionKeys.Append(domain);
    _TransitionSides.Append(s);
    for (const QelMathVector& vector : vectors) _TransitionStore.AddVector(vector);
  } else {
    _TransitionSides[key] = s;
    // The store counts from 0 with six vectors per domain, so key 2 refills entries 6 to 11. A
    // repeated call thus replaces the data instead of adding a duplicate.
    for (int i = 0; i < 6; ++i) _TransitionStore[6 * (key - 1) + i] = vectors[i];
  }
  _TransitionRange[0] = 0.0;
  _TransitionRange[1] = 1.0;
}

}  // namespace galvorn
