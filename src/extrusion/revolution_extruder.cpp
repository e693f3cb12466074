/*
 * Revolves points and profiles about an axis along circular centers. From a certain level on,
 * AxisOf turns the axis over for a center that runs against it, so that angles grow along the
 * center; below that level the stored axis serves for all centers. The creators take the axis from
 * AxisOf, let the maker compute angles and geometry, and store results by batch column and row.
 * GetTransformation works from the stored axis, since a point has no sense of travel.
 */
#include "galvorn/extrusion/revolution_extruder.h"

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

#include "finite_inputs.h"

namespace galvorn {

namespace {

/// The axis, refused when it is not finite or its origin lies past the model size.
const QelMathAxis& RequireAxis(const QelGeoFactory* factory, const QelMathAxis& axis) {
  // Finiteness is tested first, so the size test works on finite coordinates.
  RequirePointInModel(factory, RequireFiniteAxis(axis).GetOrigin(), "Axis");
  return axis;
}

}  // namespace

// Members are initialised in the order the class declares them, not the order of this list. _Axis
// reads _FollowsCenters and _AxisLine reads _Axis, so the declarations must keep that order.
QelExtruderByCircle::QelExtruderByCircle(QelGeoFactory* factory,
                                         QelSoftwareConfiguration* configuration,
                                         const QelMathAxis& axis)
    : QelExtruderByMatrix(factory, configuration),
      _FollowsCenters(GetVyrLevel(configuration, "") >= QelVyrVersionLevel_Extrude_RevolutionSense),
      _Axis(_FollowsCenters ? QelExtruderByCircleSubClass::RightHanded(RequireAxis(factory, axis))
                            : RequireAxis(factory, axis)),
      _AxisLine(_Axis.GetOrigin(), _Axis.GetThirdDirection()),
      _OwnConfiguration(configuration),
      _Maker(std::make_unique<QelExtruderByCircleSubClass>(factory, configuration)) {
  // Reached only when the axis was accepted, so a refused axis leaves no reference behind.
  QelSoftwareConfigurationAddRef(_OwnConfiguration, this);
}

QelExtruderByCircle::~QelExtruderByCircle() {
  _Maker.reset();
  QelSoftwareConfigurationRelease(_OwnConfiguration, this);
}

QelMathAxis QelExtruderByCircle::AxisOf(const QelCurve* center,
                                        const QelCrvLimits& centerLimits) const {
  if (!_FollowsCenters) return _Axis;
  return QelExtruderByCircleSubClass::FollowingCenter(_Axis, center, centerLimits);
}

void QelExtruderByCircle::CreateParallelCurves(QelListPtrQelPoint& points,
                                               QelListPtrQelEdgeCurve& centers,
                                               QelListPtrQelCrvLimits& centerLimits) {
  if (!_Maker) return QelVyrnull();
  for (int j = 1; j <= centers.Size(); ++j) {
    // Not const, because CreateParallelCurve takes the axis by non-const reference.
    QelMathAxis axis = AxisOf(centers[j], *centerLimits[j]);
    for (int i = 1; i <= points.Size(); ++i) {
      SetResult(i, j, _Maker->CreateParallelCurve(points[i], axis, centers[j], *centerLimits[j]));
      SetParametrization(i, j, static_cast<QelMathTransformation1D*>(nullptr));
    }
  }
}

void QelExtruderByCircle::CreateParallelPCurves(QelListPtrQelPointOnEdgeCurve& points,
                                                QelEdgeCurve* center, QelCrvLimits* centerLimits,
                                                QelSurface* support) {
  if (!_Maker) return QelVyrnull();
  if (!centerLimits) return QelVyrnull();
  const QelMathAxis axis = AxisOf(center, *centerLimits);
  for (int i = 1; i <= points.Size(); ++i) {
    short orientation = 0;
    QelPCircle* pcircle =
        _Maker->CreateParallelPCurve(points[i], axis, center, *centerLimits, support, orientation);
    SetResult(i, 1, pcircle);
    // Without a circle there are no limits to map, so the cell keeps its null result and gets no
    // parametrization.
    if (!pcircle) continue;
    double a = pcircle->GetLimits().GetLowValue(), b = pcircle->GetLimits().GetHighValue();
    // The center's low end must map to where the p-circle starts in the center's sense. For center
    // limits 0 to 1, p-circle limits 0.5 to 2 and orientation -1, 0 maps to 2 and 1 to 0.5.
    if (orientation < 0) std::swap(a, b);
    SetParametrization(i, 1,
                       new QelMathTransformation1D(centerLimits->GetLowValue(), a,
                                                   centerLimits->GetHighValue(), b));
  }
}

void QelExtruderByCircle::CreateParallelSurfaces(QelListPtrQelEdgeCurve& profiles,
                                                 QelListPtrQelCrvLimits& profileLimits,
                                                 QelListPtrQelEdgeCurve& centers,
                                                 QelListPtrQelCrvLimits& centerLimits) {
  if (!_Maker) return QelVyrnull();
  for (int j = 1; j <= centers.Size(); ++j) {
    const QelMathAxis axis = AxisOf(centers[j], *centerLimits[j]);
    double start = 0, end = 0;
    // The angles depend on the center alone and serve all profiles of the row. The center is read
    // without a null test here, so it must exist.
    QelExtruderByCircleSubClass::GetParams(axis, centers[j], *centerLimits[j], start, end);
    for (int i = 1; i <= profiles.Size(); ++i) {
      int wrap = 0;
      short linear = 0, profileSign = 0, centerSign = 0, swapped = 0;
      QelSurface* surface =
          _Maker->CreateParallelSurface(profiles[i], *profileLimits[i], axis, start, end, 0, wrap,
                                        linear, profileSign, centerSign, swapped);
      SetResult(i, j, surface);
      if (linear != 0) {
        SetParametrizationToLinear(i, j, profileSign, centerSign, swapped != 0);
      } else {
        SetParametrizationToNotRegular(i, j);
        // Two reversals cancel: opposite signs together with a swap leave the orientation
        // unchanged, either one alone changes it.
        if ((profileSign * centerSign < 0) != (swapped != 0)) SetOrientationToChanged(i, j);
      }
    }
  }
}

// The direction of motion is the third direction crossed with the vector from the axis origin to
// the surface point. For an axis along Z and an offset of (2, 0, 5) this is (0, 2, 0), normalised
// to (0, 1, 0); the height has no effect.
void QelExtruderByCircle::GetDeriv(const QelSurface* surface, const QelSurParam& param,
                                   const QelEdgeCurve* center, QelMathDirection& direction) {
  if (!surface) return QelVyrnull();
  // The surface turns about the axis the way its center runs, which the axis followed tells.
  const QelMathAxis axis = center ? AxisOf(center, center->GetLimits()) : _Axis;
  QelMathVector motion =
      axis.GetThirdDirection().Cross(surface->EvalPoint(param) - axis.GetOrigin());
  const double square = motion.SquareNorm();
  // A point on the axis does not move, so the cross product is zero and cannot be normalised; a
  // fixed X direction stands in.
  if (square == 0) {
    motion = QelMathVector(1, 0, 0);
  } else if (square != 1) {
    motion.Normalize();
  }
  direction = QelMathDirection::FromRaw(motion);
}

void QelExtruderByCircle::GetTransformation(QelPoint* point,
                                            QelMathTransformation& transformation) {
  if (!point || !_Maker) return QelVyrnull();
  // The angle is measured from the axis's first direction, so a point on that side gives no
  // rotation, and one on the axis itself counts as angle 0.
  const double angle = QelExtruderByCircleSubClass::GetAngleFromPoint(_Axis, point->GetMathPoint());
  transformation = QelMathTransformation(angle, _AxisLine);
}

}  // namespace galvorn
