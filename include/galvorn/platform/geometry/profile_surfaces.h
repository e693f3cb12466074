#pragma once

#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/axis.h"

// The surfaces that one curve sweeps by a rotation or a translation. The factory's creators give
// them a private copy of that curve. The constructors hold the very curve they are given, and take
// the defining data exactly as the getters give it; they serve copies and streams.

namespace galvorn {

/// A surface whose u is the parameter of a profile curve. It has the profile's knots in U.
class QelProfileSurface : public QelSurface {
  QEL_DECLARE_CLASS(QelProfileSurface, QelSurface);

 public:
  /// The surface's own copy of the profile. Its limits follow those of the surface in u.
  QelCurve* GetProfile() const { return _Profile.Get(); }

  double GetPeriodU() const override;
  const QelKnotVector* GetKnotVectorU() const override;

 protected:
  QelProfileSurface(const QelGeoFactory* factory, const QelCurve* profile);

  /// Defines the limits, and the maximal ones from the profile's and that range of v.
  void StartLimits(const QelSurLimits& limits, double maxVLow, double maxVHigh);
  /// The limits times the manager's ratio, as the image's profile has its knots.
  QelSurLimits ScaledLimits(const QelCloneManager& manager) const;
  /// The position of the profile at the u of `param`, and its derivatives up to `order`.
  void EvalProfile(const QelSurParam& param, int order, QelMathVector* derivatives) const;
  /// A new copy of the profile, moved.
  QelCurve* MoveProfile(const QelMathTransformation& motion, const QelGeoFactory& factory) const;
  void OnLimitsChanged() override;

 private:
  QelHold<QelCurve> _Profile;
};

/// S(u, v) = C(u) turned by v / k about the third direction of the axis, from its own place. The
/// creator sets k to the profile's greatest sampled distance from the axis.
class QelRevolutionSurface : public QelProfileSurface {
  QEL_DECLARE_GEOMETRY(QelRevolutionSurface, QelProfileSurface);

 public:
  QelRevolutionSurface(const QelGeoFactory* factory, const QelCurve* profile,
                       const QelMathAxis& axis, double vRadius, const QelSurLimits& limits);

  /// Right-handed.
  const QelMathAxis& GetAxis() const { return _Axis; }
  /// k: the length of v per radian.
  double GetVRadius() const { return _VRadius; }
  /// The angles at the current limits, not reduced to one turn.
  double GetStartAngle() const { return GetLimits().GetVLow() / _VRadius; }
  double GetEndAngle() const { return GetLimits().GetVHigh() / _VRadius; }

  void EvalPartials(const QelSurParam& param, int order, QelMathVector* partials) const override;
  double GetPeriodV() const override;
  QelMathTransformation1D GetTransformationV() const override;
  QelIsoParameter GetIsoCircles() const override { return QelIsoParameterU; }

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;
  QelCurve* MakeIsoCurve(QelIsoParameter iso, const QelSurParam& param,
                         const QelGeoFactory& factory) const override;

 private:
  QelMathAxis _Axis;
  double _VRadius;
};

/// S(u, v) = C(u) + v D, with D unit.
class QelTabulatedCylinder : public QelProfileSurface {
  QEL_DECLARE_GEOMETRY(QelTabulatedCylinder, QelProfileSurface);

 public:
  QelTabulatedCylinder(const QelGeoFactory* factory, const QelCurve* profile,
                       const QelMathDirection& direction, const QelSurLimits& limits);

  const QelMathDirection& GetDirection() const { return _Direction; }
  /// Keeps the limits. A null vector raises.
  void SetDirection(const QelMathVector& direction);

  void EvalPartials(const QelSurParam& param, int order, QelMathVector* partials) const override;
  QelIsoParameter GetIsoLines() const override { return QelIsoParameterU; }
  QelMathBox GetBoundingBox(const QelSurLimits& limits) const override;

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;
  QelCurve* MakeIsoCurve(QelIsoParameter iso, const QelSurParam& param,
                         const QelGeoFactory& factory) const override;

 private:
  QelMathDirection _Direction;
};

}  // namespace galvorn
