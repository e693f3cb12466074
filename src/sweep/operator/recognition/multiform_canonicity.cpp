/*
 * Decides whether the poles of a multi-form lie in one plane and creates that plane if they do.
 * Run first asks for an affine space of dimension two, then looks for a chord and a direction
 * across the sections to orient the normal, measures the distance of the poles and checks the
 * section tangents. The mode decides how the search for a direction starts and how the tangents
 * count. Control points and sections are numbered from 1 in the multi-form, but from 0 in Tangent
 * and in the loops over sections.
 */
#include <cmath>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/operator/canonic_recognition.h"

namespace galvorn {

namespace {

constexpr double kRightAngle = 1.5707963267948966;

}  // namespace

// Resolution 0 of the factory limits distances in the tests below, and resolution 1 limits angles
// to the normal. Without a factory both limits are zero.
QelMultiFormCanonicity::QelMultiFormCanonicity(QelGeoFactory* factory,
                                               QelSoftwareConfiguration* configuration,
                                               QelFrFNurbsMultiForm* multiForm,
                                               QelMathSetOfPointsND* points, int mode)
    : QelFrFObject(factory, configuration),
      _Mode(mode),
      _G0MaxDeviation(factory != nullptr ? factory->GetResolution(0) : 0.0),
      _G1MaxDeviation(factory != nullptr ? factory->GetResolution(1) : 0.0),
      _MultiForm(multiForm),
      _Points(points) {
  if (factory == nullptr) QelVyrnull();
  if (multiForm != nullptr) _SectionCount = multiForm->GetNumberOfForms();
}

/// The derivative of pole row `row` (from 0) of a section, or null without point set.
QelMathVector QelMultiFormCanonicity::Tangent(int section, int row) const {
  // Each pole takes three numbers of the section's row: pole 2 uses 6 to 8, so the dimension must
  // be at least 9. The zero vector returned otherwise is skipped by the callers as no tangent.
  if (_Points == nullptr || section >= _Points->GetNumberOfPoints() ||
      3 * row + 2 >= _Points->GetDimension()) {
    return QelMathVector(0, 0, 0);
  }
  return _Points->GetVector3D(section, 3 * row);
}

/// A direction of the plane that crosses the sections: a section tangent, or the path of one of
/// the first two poles from the former section.
bool QelMultiFormCanonicity::FindCrossingDirection(double tolerance, QelMathVector& chord,
                                                   QelMathVector& direction) {
  const bool twistedAllowed =
      GetVyrLevel() >= QelVyrVersionLevel_Sweep_AuthorizeTwistedPlanarSurfaces;
  const int poles = _MultiForm->GetNumberOfCPsByForm();
  if (poles < 2) return false;
  for (int i = 0; i < _SectionCount; ++i) {
    const QelMathPoint& p1 = _MultiForm->GetOneControlPoint(1, i + 1);
    const QelMathPoint& p2 = _MultiForm->GetOneControlPoint(2, i + 1);
    // Two coinciding poles give no chord, so the search moves on to the next section.
    if ((p2 - p1).Norm() <= tolerance) continue;
    chord = (p2 - p1).Normalized();
    QelMathVector candidates[3] = {Tangent(i, 0), {0, 0, 0}, {0, 0, 0}};
    int count = 1;
    if (i > 0) {
      // Sections count from 1 here, so `i` is the one before `i + 1`. The first section has no
      // predecessor and offers its tangent alone.
      candidates[1] = p1 - _MultiForm->GetOneControlPoint(1, i);
      candidates[2] = p2 - _MultiForm->GetOneControlPoint(2, i);
      count = 3;
    }
    for (int c = 0; c < count; ++c) {
      if (candidates[c].Norm() < tolerance) continue;
      // A candidate parallel to the chord spans no plane with it, and Run needs their cross
      // product to choose the side of the normal. Levels below the threshold accept such a
      // candidate.
      if (twistedAllowed && candidates[c].Cross(chord).Norm() < tolerance) continue;
      direction = candidates[c];
      return true;
    }
  }
  return false;
}

/// Whether every section keeps its tangents in the plane; `leftPlane` tells whether a tangent
/// that is not orthogonal to the normal was met before a test failed.
bool QelMultiFormCanonicity::SectionsStayInPlane(const QelMathVector& normal, double t2,
                                                 bool& leftPlane) {
  leftPlane = false;
  const int level = GetVyrLevel();
  const int poles = _MultiForm->GetNumberOfCPsByForm();
  for (int i = 0; i < _SectionCount; ++i) {
    // The last section is compared with the one before it. A single section has no neighbour, so
    // the loop ends and the section passes untested.
    const int next = i + 1 < _SectionCount ? i + 1 : i - 1;
    if (next < 0) break;
    const QelMathPoint& first = _MultiForm->GetOneControlPoint(1, i + 1);
    const QelMathPoint& second = _MultiForm->GetOneControlPoint(2, i + 1);
    const QelMathPoint& beforeLast = _MultiForm->GetOneControlPoint(poles - 1, i + 1);
    const QelMathPoint& last = _MultiForm->GetOneControlPoint(poles, i + 1);
    // A section shrunk to a point within the distance limit has legs without a meaningful
    // direction, so its legs are left out of the angle test.
    if (level >= QelVyrVersionLevel_Sweep_CanonicSurfacesDetectionTolerance2 &&
        (first.DistanceTo(second) > _G0MaxDeviation ||
         beforeLast.DistanceTo(last) > _G0MaxDeviation ||
         first.DistanceTo(last) > _G0MaxDeviation)) {
      for (const QelMathVector& leg : {second - first, last - beforeLast}) {
        if (leg.Norm() == 0.0) continue;
        // The legs get half the angle limit that the tangents get below.
        if (std::fabs(normal.GetAngleTo(leg) - kRightAngle) > 0.5 * _G1MaxDeviation) return false;
      }
    }
    const QelMathVector firstTangent = Tangent(i, 0);
    for (int k = 0; k < poles; ++k) {
      const QelMathVector tangent = Tangent(i, k);
      if (tangent.Norm() == 0.0 || tangent.IsOrthogonal(normal)) continue;
      // This is set before the two tests that can fail, because mode 1 looks at this flag and not
      // at the method's result.
      leftPlane = true;
      if (std::fabs(normal.GetAngleTo(tangent) - kRightAngle) > _G1MaxDeviation) return false;
      const QelMathVector direction =
          level >= QelVyrVersionLevel_Sweep_CanonicSurfacesDetectionTolerance2
              ? tangent.Normalized()
              : firstTangent;
      const double gap = _MultiForm->GetOneControlPoint(k + 1, i + 1)
                             .DistanceTo(_MultiForm->GetOneControlPoint(k + 1, next + 1));
      // The drift out of the plane is estimated as the direction's share along the normal times
      // the distance to the same pole of the neighbouring section. A share of 0.001 over a gap of
      // 10 gives 0.01, which must not exceed the distance limit. Taking at least t2 keeps a zero
      // gap from cancelling the test.
      if (std::fabs(direction.Dot(normal)) * std::max(gap, t2) > _G0MaxDeviation) return false;
    }
  }
  return true;
}

void QelMultiFormCanonicity::Run() {
  QelGeoFactory* factory = GetFactory(1);
  if (_MultiForm == nullptr || factory == nullptr) return;
  _Canonic = false;
  const QelTolerance& own = *factory->GetTolerance();
  const double t1 = own.GetNoiseLength(), t2 = own.GetResolution();
  const QelTolerance& affine =
      GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep20 ? own : QelGetDefaultTolerance();

  QelMathSetOfPoints poles;
  for (int i = 0; i < _MultiForm->GetNumberOfCPs(); ++i)
    poles.AddPoint(_MultiForm->GetControlPoints()[i]);
  QelMathPoint origin;
  QelMathVector first, second, third;
  int dimension = 0;
  poles.GetAffineSpace(affine, origin, first, second, third, dimension);
  // Poles on a line or in a single point fix no plane, and poles that fill space have none.
  if (dimension != 2) return;

  QelMathVector chord, direction;
  bool found = false;
  // Modes above 2 first look for vectors longer than the distance limit, and only then accept
  // those just above the noise length.
  if (_Mode > 2) found = FindCrossingDirection(_G0MaxDeviation, chord, direction);
  if (!found) found = FindCrossingDirection(t1, chord, direction);
  if (!found) return;

  QelMathVector normal = third.Normalized();
  // The affine space settles the normal only up to its sign; the cross product of chord and
  // direction chooses the side.
  if (chord.Cross(direction).Dot(normal) < 0) normal = -normal;
  const QelMathVector inPlane = direction.OrthogonalPart(normal).Normalized();
  const QelMathPlane plane(origin, inPlane, normal.Cross(inPlane));
  _LargestDistance = 0.0;
  for (int i = 0; i < poles.GetNumberOfElements(); ++i) {
    _LargestDistance = std::max(_LargestDistance, std::fabs(plane.SignedDistanceTo(poles[i])));
  }
  bool leftPlane = false;
  const bool inside = _LargestDistance <= _G0MaxDeviation;
  // The tangents are examined only when the poles are close enough. Otherwise leftPlane stays
  // false without having been tested, which is why mode 1 asks for `inside` as well.
  const bool stays = inside && SectionsStayInPlane(normal, t2, leftPlane);
  // The oldest test ignores the angles and deviations it measured.
  _Canonic = _Mode == 1 ? inside && !leftPlane : stays;
  if (_Canonic) _Plane = factory->CreatePlane(plane);
}

}  // namespace galvorn
