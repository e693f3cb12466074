#include "galvorn/comb/extruded_comb.h"

#include <utility>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/vector_2d.h"

namespace galvorn {

QelFrFExtrudedComb::QelFrFExtrudedComb(QelGeoFactory* factory, const QelPCurve* pcurve,
                                       const QelCrvLimits* limits, int isoType, bool limitAtPoles)
    : QelFrFComb(factory, pcurve, limits), _IsoType(isoType), _LimitAtPoles(limitAtPoles) {
  QelRequireBetween(isoType, 1, 2, "iso type", QelInputErrorClass::kOperator);
}

bool QelFrFExtrudedComb::IsATypeOf(const QelTypeOfComb& type) const {
  return type == QelTransversalComb || type == QelExtrudedComb;
}

// F1 = S_u / |S_u| (or S_v), whose derivative is (S_uu u' + S_uv v') / |S_u| without its part
// along F1; F3 = N; T = F3 x F1. Where S_u vanishes, F1 is its limit or that null partial (see the
// class), and its derivative is null.
void QelFrFExtrudedComb::EvalLocalCoordSystem(std::unique_ptr<QelError>& error, double t,
                                              double* f1, double* tangent, double* f3, double* df1,
                                              double* dTangent, double* df3) const {
  error.reset();
  try {
    if (!_Curve || !_PCurve || !_Surface) QelVyrRaiseNull();
    EvalNormalAndDeriv(t, f3, df3);

    const QelCrvParam param(t);
    const QelSurParam uv = _PCurve->EvalSurParam(param);
    QelMathVector su, sv;
    _Surface->EvalFirstDeriv(uv, su, sv);
    QelMathVector direction = _IsoType == 1 ? su : sv;
    const double norm = direction.Norm();
    // With the limit at poles the partial vanishes by the platform's rule of the rounding of
    // coordinates: 1e5 out a pole's partial reads 1e-11, far above the zero ratio, and its
    // direction is that rounding's.
    const bool vanishes =
        _LimitAtPoles ? _Surface->IsPartialNull(uv, _IsoType, QelNullPartial::kCoordinateRounding)
                      : !(norm > GetTolerance()->GetZeroRatio());
    if (!vanishes) {
      direction = direction * (1.0 / norm);
    } else if (_LimitAtPoles) {
      QelMathVector unitU, unitV;
      _Surface->EvalUnitPartials(uv, unitU, unitV, QelNullPartial::kCoordinateRounding);
      direction = _IsoType == 1 ? unitU : unitV;
    }

    QelMathVector directionDerivative;
    if (df1) {
      if (!df3) qelvyrerror();
      QelMathVector2D duv;
      _PCurve->EvalUV(param, QelCrvEvalCommand::EvalFirstDerivative, nullptr, &duv);
      QelMathVector suu, suv, svv;
      _Surface->EvalSecondDeriv(uv, suu, suv, svv);
      // At a pole the iso direction has no derivative to speak of: it is taken as null.
      if (!vanishes) {
        const QelMathVector raw = _IsoType == 1 ? suu * duv.GetX() + suv * duv.GetY()
                                                : svv * duv.GetY() + suv * duv.GetX();
        directionDerivative = raw * (1.0 / norm);
        directionDerivative -= directionDerivative.Dot(direction) * direction;
      }
    }
    direction.GetCoord(f1);
    if (df1) directionDerivative.GetCoord(df1);
    if (_NormalMode) {
      for (int i = 0; i < 3; ++i) {
        std::swap(f1[i], f3[i]);
        if (df1 && df3) std::swap(df1[i], df3[i]);
      }
    }
    const QelMathVector first(f1), third(f3);
    third.Cross(first).GetCoord(tangent);
    if (dTangent && df1 && df3) {
      (third.Cross(QelMathVector(df1)) + QelMathVector(df3).Cross(first)).GetCoord(dTangent);
    }
  } catch (const QelError& caught) {
    error = caught.Clone();
  }
}

}  // namespace galvorn
