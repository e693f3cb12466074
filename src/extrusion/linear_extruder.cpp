/*
 * Extrudes points and profiles along straight centers. GetParams reduces a center to a direction
 * and a range measured from _Origin, and the creators pass these to the maker for each point or
 * profile, storing what comes back by batch column i and row j. Since the motion is a translation,
 * its direction is the same everywhere on a surface. The configuration must stay referenced for as
 * long as the maker built with it exists.
 */
#include "galvorn/extrusion/linear_extruder.h"

#include <memory>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/math_curve.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

#include "finite_inputs.h"

namespace galvorn {

QelExtruderByLine::QelExtruderByLine(QelGeoFactory* factory,
                                     QelSoftwareConfiguration* configuration,
                                     const QelMathPoint& origin)
    : QelExtruderByMatrix(factory, configuration),
      _Maker(std::make_unique<QelExtruderByLineSubClass>(factory, configuration)),
      _Origin(RequirePointInModel(factory, RequireFinitePoint(origin), "Point")),
      _OwnConfiguration(configuration) {
  // Taken last: if the check of the origin throws, the destructor does not run, and there is no
  // reference left to give back.
  QelSoftwareConfigurationAddRef(_OwnConfiguration, this);
}

QelExtruderByLine::~QelExtruderByLine() {
  // The maker was built with the configuration, so it goes before the reference is released.
  _Maker.reset();
  QelSoftwareConfigurationRelease(_OwnConfiguration, this);
}

void QelExtruderByLine::GetTransformation(QelPoint* point, QelMathTransformation& transformation) {
  if (!point) return QelVyrnull();
  // The translation that carries the origin to the point: origin (1, 0, 0) and point (4, 2, 0)
  // give (3, 2, 0).
  transformation = QelMathTransformation(point->GetMathPoint() - _Origin);
}

// Gives the center's direction and the signed distances of its two ends from _Origin along it,
// with low <= high on return. Offsets across the direction drop out of the dot products. A center
// that is not a line is refused with an input error.
void QelExtruderByLine::GetParams(const QelEdgeCurve* center, const QelCrvLimits& limits,
                                  QelMathDirection& direction, double& low, double& high) {
  if (!center) return QelVyrnull();
  std::unique_ptr<QelMathCurve> form(center->GetMathCurve());
  if (!form || !form->IsATypeOf(QelMathLineType)) {
    throw QelGeometricObjectsInputError(0x2000e, "QelCurve *Center", QelLine::ClassName());
  }
  direction = static_cast<const QelMathLine&>(*form).GetDirection();
  low = (center->EvalPoint(limits.GetLow()) - _Origin).Dot(direction);
  high = (center->EvalPoint(limits.GetHigh()) - _Origin).Dot(direction);
  // Limits that run against the line turn the direction round instead of being swapped, so the
  // sense of the center is kept: ends at 5 and 2 along +X become -5 and -2 along -X.
  if (low > high) {
    direction = -direction;
    low = -low, high = -high;
  }
}

void QelExtruderByLine::GetParams(QelPointOnEdgeCurve* point, QelMathVector& offset) {
  if (!point) return QelVyrnull();
  offset = point->GetMathPoint() - _Origin;
}

void QelExtruderByLine::GetDeriv(const QelSurface* /*surface*/, const QelSurParam& /*param*/,
                                 const QelEdgeCurve* center, QelMathDirection& direction) {
  if (!center) return QelVyrnull();
  double low = 0, high = 0;
  GetParams(center, center->GetLimits(), direction, low, high);
}

void QelExtruderByLine::CreateParallelCurves(QelListPtrQelPoint& points,
                                             QelListPtrQelEdgeCurve& centers,
                                             QelListPtrQelCrvLimits& centerLimits) {
  if (!_Maker) return QelVyrnull();
  for (int j = 1; j <= centers.Size(); ++j) {
    QelMathDirection d;
    double low = 0, high = 0;
    // The range depends on the center alone, so it is computed once per row. A center that is not
    // a line throws here, after the earlier rows have their results.
    GetParams(centers[j], *centerLimits[j], d, low, high);
    for (int i = 1; i <= points.Size(); ++i) {
      SetResult(i, j, _Maker->CreateParallelCurve(points[i], d, low, high));
      SetParametrization(i, j, static_cast<QelMathTransformation1D*>(nullptr));
    }
  }
}

void QelExtruderByLine::CreateParallelPCurves(QelListPtrQelPointOnEdgeCurve& points,
                                              QelEdgeCurve* center, QelCrvLimits* centerLimits,
                                              QelSurface* surface) {
  if (!_Maker || !centerLimits) return QelVyrnull();
  QelMathDirection d;
  double low = 0, high = 0;
  GetParams(center, *centerLimits, d, low, high);
  // Below this level the p-lines are checked without a configuration.
  std::unique_ptr<QelExtruderByLineSubClass> older;
  // Points either to the member or to the local maker, which has to live until the loop ends.
  QelExtruderByLineSubClass* maker = _Maker.get();
  if (GetVyrLevel(GetConfiguration(), "") <
      QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV8) {
    older = std::make_unique<QelExtruderByLineSubClass>(GetFactory(), nullptr);
    maker = older.get();
  }
  for (int i = 1; i <= points.Size(); ++i) {
    // There is one center for the whole call, so the results go to row 1 of the batch.
    SetResult(i, 1, maker->CreateParallelPCurve(points[i], d, low, high, surface));
    SetParametrization(i, 1, static_cast<QelMathTransformation1D*>(nullptr));
  }
}

void QelExtruderByLine::CreateParallelSurfaces(QelListPtrQelEdgeCurve& profiles,
                                               QelListPtrQelCrvLimits& profileLimits,
                                               QelListPtrQelEdgeCurve& centers,
                                               QelListPtrQelCrvLimits& centerLimits) {
  if (!_Maker) return QelVyrnull();
  for (int j = 1; j <= centers.Size(); ++j) {
    QelMathDirection d;
    double low = 0, high = 0;
    GetParams(centers[j], *centerLimits[j], d, low, high);
    for (int i = 1; i <= profiles.Size(); ++i) {
      short linear = 0, profileSign = 0, centerSign = 0, swapped = 0;
      QelSurface* surface =
          _Maker->CreateParallelSurface(profiles[i], *profileLimits[i], d, low, high, true, linear,
                                        profileSign, centerSign, swapped);
      SetResult(i, j, surface);
      if (linear != 0) {
        SetParametrizationToLinear(i, j, profileSign, centerSign, swapped != 0);
      } else {
        SetParametrizationToNotRegular(i, j);
        // A reversed profile or center flips the surface, and so does a swap of its two
        // directions; two flips cancel. Signs 1 and -1 without a swap mark the orientation as
        // changed, with a swap they do not. The linear case hands the signs and the swap on
        // instead.
        if ((profileSign * centerSign < 0) != (swapped != 0)) SetOrientationToChanged(i, j);
      }
    }
  }
}

}  // namespace galvorn
