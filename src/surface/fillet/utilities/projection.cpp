/*
 * Finds a point on a support surface for a given point, first as the nearest point and then along
 * a direction. GetProjectionOnSurface runs the caller's distance operator once and stops if the
 * result is within tolerance. Otherwise it alternates line intersections and further distance runs
 * over a changing box of surface limits. Every candidate goes through one Projection, which writes
 * straight into the caller's output variables, so these hold the best result at any moment.
 */
#include <limits>
#include <memory>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/fillet/fillet_utilities.h"

namespace galvorn {

// Picks a configuration in three steps: the caller's own if its level is high enough, else one
// obtained for the required level, else a new one. The caller must release the result when it
// differs from the configuration passed in, and must not release it otherwise.
QelSoftwareConfiguration* QelFrFFSFilletUtilities::GetDeployedConfiguration(
    QelSoftwareConfiguration* configuration) {
  if (configuration &&
      GetVyrLevel(configuration) >= QelVyrVersionLevel_AllVyr_DeploySoftwareConfigurationV2) {
    return configuration;
  }
  if (GetKqfVyrLevel() >= QelVyrVersionLevel_AllVyr_DeploySoftwareConfigurationV2) {
    return GetVyrSoftwareConfiguration(QelVyrVersionLevel_AllVyr_DeploySoftwareConfigurationV2);
  }
  return new QelSoftwareConfiguration();
}

namespace {

/// The best point found so far for a section end.
struct Projection {
  const QelSurface& surface;
  const QelMathPoint& point;
  QelMathPoint& projected;
  QelSurParam& param;
  double& distance;
  bool found = false;

  /// Takes the candidate when it is nearer, or whatever it is when `always`.
  void Offer(const QelSurParam& candidate, double candidateDistance, bool always = false) {
    // The comparison is strict, so of two equally near candidates the earlier one stays.
    if (!always && candidateDistance >= distance) return;
    found = true;
    param = candidate;
    distance = candidateDistance;
    projected = surface.EvalPoint(candidate);
  }
};

/// Where the line meets the support inside the box: the distance of the nearest point into `d`,
/// which stays when there is none.
void IntersectInBox(const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
                    const QelCurve* line, const QelSurface* surface, const QelSurLimits& box,
                    Projection& best, double& d) {
  try {
    std::unique_ptr<QelIntersectionCrvSur> intersection(
        QelCreateIntersection(factory, configuration, line, surface, QelSkillAdvanced));
    // The box restricts the operator only; the surface's own limits are not touched here.
    intersection->SetSurfaceLimits(box);
    intersection->Run();
    if (intersection->GetNumberOfPoints() > 0) {
      QelSurParam nearest;
      double nearestDistance = std::numeric_limits<double>::infinity();
      intersection->BeginPoints();
      bool first = true;
      while (intersection->NextPoint()) {
        const QelSurParam param = intersection->GetSurParam();
        const double distance = surface->EvalPoint(param).DistanceTo(best.point);
        // The flag makes sure `nearest` is filled from the first point, whatever its distance.
        if (first || distance < nearestDistance) {
          nearest = param, nearestDistance = distance, first = false;
        }
      }
      d = nearestDistance;
      best.Offer(nearest, d);
    }
  } catch (const QelError&) {
    // This box gives nothing.
  }
}

}  // namespace

bool QelFrFFSFilletUtilities::GetProjectionOnSurface(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const QelSurParam* start,
    const QelMathPoint& point, const QelMathDirection& direction, const QelCurve* /*curve*/,
    QelSurface* surface, const QelSurLimits& limitsA, const QelSurLimits& limitsB,
    QelDistanceMinPtSur* distance, double tolerance, QelMathPoint& projected, QelSurParam& param,
    double& projectedDistance) {
  if (!distance || !surface || !factory) return false;
  const double resolution = factory->GetResolution(0);
  // Infinity lets any finite candidate win. If nothing is found it stays infinite, and `projected`
  // and `param` keep what the caller had in them.
  projectedDistance = std::numeric_limits<double>::infinity();
  Projection best{*surface, point, projected, param, projectedDistance};
  double d = std::numeric_limits<double>::infinity();

  // The nearest point, taken whatever its distance.
  if (start) {
    distance->SetPoint(point, *start);
  } else {
    distance->SetPoint(point);
  }
  // After a platform error d is still infinite unless a point was already read, so the search
  // along the direction takes over.
  try {
    distance->Run();
    distance->BeginPoints();
    if (distance->NextPoint()) {
      d = distance->GetDistance();
      best.Offer(distance->GetSurParam(), d, true);
    }
  } catch (const QelError&) {
  }
  if (d <= tolerance) return best.found;

  // Along the direction, in a box that widens step by step.
  QelTemporary<QelLine> line(
      factory->CreateLine(point, static_cast<const QelMathVector&>(direction)));
  const QelSurParam lowB = limitsB.GetLow(), highB = limitsB.GetHigh();
  const QelSurParam lowA = limitsA.GetLow(), highA = limitsA.GetHigh();
  // Starting at 4 means a single intersection within limitsB; starting at 1 allows up to four
  // intersections with three distance runs between them.
  int k = limitsA.IsContaining(limitsB, resolution) ? 4 : 1;
  QelSoftwareConfiguration* deployed = GetDeployedConfiguration(configuration);
  QelSurLimits box = limitsB;
  while (d > tolerance && k <= 4) {
    IntersectInBox(factory, deployed, line.Get(), surface, box, best, d);
    if (k == 4 || d <= tolerance) break;
    QelSurParam low, high;
    // For k = 1, 2, 3 the low ratios are 2/3, 1/3, 0 and the high ones 1/3, 2/3, 1. They add up to
    // 1 while the order of A and B is swapped, so both corners move between the two limits by the
    // same share.
    low.SetParam((3.0 - k) / 3, (3.0 - k) / 3, lowB, lowA);
    high.SetParam(k / 3.0, k / 3.0, highA, highB);
    box.SetExtremities(low, high);
    ++k;
    // The surface and the distance operator must get the same box before the next run.
    surface->SetLimits(box);
    distance->SetLimits(box);
    try {
      distance->Run();
      distance->BeginPoints();
      while (distance->NextPoint()) {
        d = distance->GetDistance();
        best.Offer(distance->GetSurParam(), d);
      }
    } catch (const QelError&) {
    }
  }
  if (deployed != configuration) QelSoftwareConfigurationRelease(deployed);
  // Both leave with limitsA, not with limits saved on entry, so a caller that needs other limits
  // has to set them again. The early return above has not changed them.
  surface->SetLimits(limitsA);
  distance->SetLimits(limitsA);
  return best.found;
}

}  // namespace galvorn
