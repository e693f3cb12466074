// The reference elements of a chain of p-curves and of its surface, on the generated surfaces
// (degrees 2 to 5, rational, reversed, far out and turned, sizes 1e-3 to 1e3), with one curve and
// with two, which get a normal multi-comb. Their normals are judged against the support's own
// normal at the p-curve's point and at the foot of a point off it, their normal curvatures against
// the second fundamental form there, and their normal derivatives against central differences of
// their normals.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/sweep/input/reference_element.h"
#include "support/families.h"
#include "support/random.h"

namespace galvorn {
namespace {

using test::FamilyRow;

/// What the support says at the point of a p-curve: its unit normal, and the normal curvature in
/// a direction, by the fundamental forms at the (du, dv) whose image is that direction made
/// tangent.
struct SupportAt {
  QelMathVector normal, su, sv, suu, suv, svv;

  SupportAt(const QelPCurve& curve, const QelCrvParam& t) {
    QelUVDerivatives uv;
    curve.EvalUVDerivatives(t, 0, uv);
    const QelSurface& surface = *curve.GetSupport();
    const QelSurParam at(uv[0].GetX(), uv[0].GetY(), surface.GetParamReference());
    surface.EvalFirstDeriv(at, su, sv);
    surface.EvalSecondDeriv(at, suu, suv, svv);
    normal = su.Cross(sv).Normalized();
  }

  double NormalCurvature(const QelMathVector& direction) const {
    const QelMathVector tangent = direction - normal * direction.Dot(normal);
    // Least squares: [su sv] (du, dv) = tangent.
    const double e = su.Dot(su), f = su.Dot(sv), g = sv.Dot(sv);
    const double a = su.Dot(tangent), b = sv.Dot(tangent);
    const double det = e * g - f * f;
    const double du = (g * a - f * b) / det, dv = (e * b - f * a) / det;
    const QelMathVector image = su * du + sv * dv;
    return normal.Dot(suu * (du * du) + suv * (2 * du * dv) + svv * (dv * dv)) / image.Dot(image);
  }
};

/// P-lines on the surface through the points at these fractions of its limits, end to end.
std::vector<QelCurve*> PLinesThrough(QelGeoFactory& factory, const QelSurface& surface,
                                     const std::vector<std::pair<double, double>>& fractions) {
  const QelSurLimits limits = surface.GetLimits();
  std::vector<QelCurve*> curves;
  for (std::size_t i = 0; i + 1 < fractions.size(); ++i) {
    curves.push_back(factory.CreatePLine(
        QelSurParam(fractions[i].first, fractions[i].second, limits),
        QelSurParam(fractions[i + 1].first, fractions[i + 1].second, limits), &surface));
  }
  return curves;
}

TEST(GeneratedReferenceElementsTest, AChainOnASurfaceAnswersItsNormalsCurvaturesAndDerivatives) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    const QelNurbsSurface* surface = test::FamilySurface(*factory, row);
    test::Random random(static_cast<std::uint64_t>(row.degree * 1000 + row.size));
    const std::vector<std::vector<std::pair<double, double>>> layouts = {
        {{0.15, 0.2}, {0.85, 0.7}}, {{0.15, 0.2}, {0.5, 0.55}, {0.85, 0.3}}};
    for (const auto& [layout, onSurface] : {std::pair{layouts[0], false},
                                            {layouts[1], false},
                                            {layouts[0], true},
                                            {layouts[1], true}}) {
      std::vector<QelCurve*> curves = PLinesThrough(*factory, *surface, layout);
      const int count = static_cast<int>(curves.size());
      SCOPED_TRACE(testing::Message()
                   << count << " curves" << (onSurface ? ", on the surface" : ""));
      QelChainRef chain = QelChainRef::Adopt(CreateCompositeCurve(count, curves.data()));
      chain->SetSoftwareConfiguration(config);
      // The element of the chain, or that of the surface told the chain.
      const std::unique_ptr<QelFrFRefElement> element(
          onSurface ? CreateGeomRefElement(factory.get(), config, surface)
                    : CreateCcvRefElement(factory.get(), chain.Get(), nullptr, 0, -1,
                                          GetKqfVyrLevel(), 0, 0));
      ASSERT_TRUE(element);
      if (onSurface) {
        EXPECT_EQ(element->GetGeometry(), surface);
        element->SetCcv(chain.Get());
      } else {
        EXPECT_EQ(element->IsC1ContinuousOnDomain(), count == 1 ? 1 : 0);
      }
      EXPECT_EQ(element->GetCcv(), chain.Get());
      double sign = 0, tilt = 0, bend = 0, drift = 0;
      for (int i = 0; i < count; ++i) {
        const QelPCurve& curve = *QelCast<QelPCurve>(curves[i]);
        const QelCrvLimits limits = curve.GetLimits();
        for (const double ratio : {0.0, 0.13, 0.5, 0.77, 1.0}) {
          const QelCrvParam t(ratio, limits);
          const QelFrFCCvParam position(i, t);
          const SupportAt support(curve, t);
          QelMathDirection normal;
          ASSERT_EQ(element->EvalNormal(position, normal), 1);
          // One side of the support along the whole chain.
          const double side = normal.Dot(support.normal) > 0 ? 1 : -1;
          if (sign == 0) sign = side;
          EXPECT_EQ(side, sign) << "curve " << i << " at " << ratio;
          tilt = std::max(tilt, (normal - support.normal * side).Norm());
          // Along the curve, across it and between, all in the tangent plane: a direction out of
          // it is refused, though the header speaks of projecting it.
          const QelMathVector along = curve.EvalFirstDeriv(t).Normalized();
          const QelMathVector across = support.normal.Cross(along);
          for (const QelMathVector& direction :
               {along, across, (along + across * 0.6).Normalized()}) {
            double curvature = 0;
            ASSERT_EQ(
                element->EvalNormalCurvature(position, QelMathDirection(direction), curvature), 1);
            bend = std::max(
                bend, std::abs(curvature - side * support.NormalCurvature(direction)) * row.size);
          }
          if (onSurface) {
            // A point off the surface along its normal has its foot there, and that normal.
            const QelMathPoint off =
                curve.EvalPoint(t) + support.normal * (random.Real(-0.3, 0.3) * row.size);
            QelMathDirection atPoint;
            element->EvalNormalAtPoint(off, atPoint);
            tilt = std::max(tilt, (atPoint - support.normal * side).Norm());
          }
          if (ratio == 0.0 || ratio == 1.0) continue;
          // The derivative by the curve parameter, against central differences of the normals.
          QelMathDirection atT;
          QelMathVector derivative;
          ASSERT_EQ(element->EvalNormalDerivative(position, atT, derivative), 1);
          EXPECT_LT((atT - normal).Norm(), 1e-12);
          const double h = 1e-5 * (limits.GetHighValue() - limits.GetLowValue());
          QelMathDirection before, after;
          element->EvalNormal(
              QelFrFCCvParam(i, QelCrvParam(t.GetParam() - h, curve.GetParamReference())), before);
          element->EvalNormal(
              QelFrFCCvParam(i, QelCrvParam(t.GetParam() + h, curve.GetParamReference())), after);
          const QelMathVector difference = (after - before) * (1 / (2 * h));
          drift =
              std::max(drift, (difference - derivative).Norm() / std::max(1.0, derivative.Norm()));
        }
      }
      EXPECT_LT(tilt, 1e-9);  // a foot is found to a fine length: 1.7e-11 seen
      EXPECT_LT(bend, 1e-9);
      EXPECT_LT(drift, 1e-6);
    }
  }
}

}  // namespace
}  // namespace galvorn
