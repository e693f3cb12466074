#pragma once

#include <optional>

#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/point_2d.h"
#include "sweep/input/implicit/circle_profile.h"

namespace galvorn {

/// The tolerance values of a circle evaluation (the roles of the sweep inputs).
struct QelFrFCircleProfileCx2::Tolerances {
  double scale = 1.0;      // 1 below the first sweep scale fix
  double lengthTol = 0.0;  // length-test epsilon
  double angleTol = 0.0;   // angle-test epsilon
  double a = 1.0;          // a b is the squared-length test of two guides and a radius
  double b = 0.0;
  double resolution = 0.0;  // the factory's
  double infiniteRadius = 0.0;
  const QelTolerance* arcTolerance = nullptr;
};

/// What one evaluation reads and builds: the law values, the guide inputs and the circle.
struct QelFrFCircleProfileCx2::Evaluation {
  Tolerances tol;
  int level = 0;
  int request = 0;
  double R = 0.0, phi = 0.0, theta = 0.0, R2 = 0.0, dphi = 0.0, dR2 = 0.0;
  bool smallRadius = false;  // R stands at the resolution; the section is shrunk to radiusLaw
  double radiusLaw = 0.0;
  std::optional<QelMathPlane> plane;  // the frame plane, then the circle's: origin the centre
  QelMathVector dPdw{0, 0, 0};        // of the first guide point, case 8
  double startAngle = 0.0;
  double endAngle = Qel2PI;
  // Case 1.
  bool firstEvaluation = false;
  bool reversed = false;
  bool flatten = false;
  double arcStart = 0.0, arcEnd = 0.0;  // the arc's own angles

  /// The current plane, null when there is none.
  const QelMathPlane* Plane() const { return plane ? &*plane : nullptr; }
  /// 2D coordinates of a point in the current plane.
  QelMathPoint2D To2D(const QelMathPoint& point) const {
    const QelMathVector d = point - plane->GetOrigin();
    return QelMathPoint2D(d.Dot(plane->GetFirstDirection()), d.Dot(plane->GetSecondDirection()));
  }
  /// The 3D point of 2D coordinates in the current plane.
  QelMathPoint To3D(const QelMathPoint2D& point) const {
    return plane->EvalPoint(point.GetX(), point.GetY());
  }
};

/// The offset centre of case 8 at one w: the centre, its path dC/dw, the noise below which that
/// path is null (the rounding of its terms), and the offset's unit direction E.
struct QelFrFCircleProfileCx2::OffsetPath {
  QelMathPoint centre;
  QelMathVector dC{0, 0, 0};
  double noise = 0.0;
  QelMathVector E{0, 0, 0};
};

}  // namespace galvorn
