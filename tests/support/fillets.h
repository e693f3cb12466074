#pragma once

#include <functional>
#include <string>
#include <vector>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/fillet_surface.h"
#include "galvorn/platform/math/point.h"

// Fillets whose true shape is known in closed form, each as a rolling fillet (on a section
// surface) and as a canonical one (on a cylinder, a torus or a cone), all moved by one rigid motion
// away from the origin:
//  - "planes": two planes at 70 degrees, radius 3, along 20 units: a cylinder;
//  - "torus": the plane z = 0 and the cylinder of radius 8 about z, radius 2, a quarter turn
//    sampled by 33 sections: a torus of radii 10 and 2;
//  - "cone": two planes at 80 degrees, with a radius that rises linearly from 2 to 4 along 20
//    units.
// The supports and traces stay in the factory.

namespace galvorn::sample_fillets {

struct Sample {
  std::string name;
  QelFilletSurface* fillet;
  /// The distance from a point to the centre curve of its section, and the true radius there. On
  /// the fillet the two agree.
  std::function<double(const QelMathPoint&)> centreDistance;
  std::function<double(const QelMathPoint&)> radius;
};

/// The motion applied to every sample.
QelMathTransformation Motion();

/// The canonical cone fillet of the 80 degree wedge with a radius that rises linearly along the 20
/// units from `startRadius` to `endRadius`.
Sample RisingCone(const QelGeoFactory& factory, double startRadius, double endRadius);

/// The rolling fillet of the same wedge and radii, on sections sampled at five places of its
/// spine; `reversed` runs the spine from the far end.
Sample RisingRolling(const QelGeoFactory& factory, double startRadius, double endRadius,
                     bool reversed);

/// The rolling quarter torus, then a straight rolling fillet of radius 2 and length 12 that
/// continues it tangentially along the vertical plane touching the cylinder where the torus ends.
/// Both rest on one floor. `reversed` runs the straight fillet from its far end.
struct TorusChain {
  QelFilletSurface* torus;
  QelFilletSurface* straight;
  QelPlane* floor;
  QelCylinder* cylinder;
  QelPlane* wall;
};
TorusChain TorusThenStraight(const QelGeoFactory& factory, bool reversed);

/// The rolling torus of radius 2 on the floor z = 0 about the cylinder of radius 8, a whole turn
/// from the angle 0.2: a closed chain once cut into faces. The cylinder's angles and the traces run
/// over the same turn.
struct ClosedTorus {
  QelFilletSurface* fillet;
  QelPlane* floor;
  QelCylinder* cylinder;
};
ClosedTorus WholeTurnTorus(const QelGeoFactory& factory);

/// While it lives, the wedges made are `size` times larger and moved by `offset` after the motion.
class Placement {
 public:
  Placement(double size, const QelMathVector& offset);
  ~Placement();
  Placement(const Placement&) = delete;
  Placement& operator=(const Placement&) = delete;

 private:
  double _Size;
  QelMathVector _Offset;
};

/// The fillets of the planes at 70 degrees, radius 3, along 20 units, at the current placement:
/// rolling, and canonical unless `reversed` (the rolling one's spine then runs the other way).
std::vector<Sample> PlacedWedges(const QelGeoFactory& factory, bool reversed);

/// The rolling quarter torus at the current placement.
Sample PlacedTorus(const QelGeoFactory& factory);

/// The six fillets, rolling then canonical for each case.
std::vector<Sample> AllFillets(const QelGeoFactory& factory);

}  // namespace galvorn::sample_fillets
