// The break of the surfaces of the generated families (degrees 2 to 5 on uneven knots, rational,
// 1e-3 to 1e3 in size, up to 1e6 out and turned, reversed in u) through the platform interface's
// creators: at a point drawn inside, four pieces in the order low-u low-v, low-u high-v, high-u
// low-v, high-u high-v; along an iso line through it, two pieces, the low side first. Each piece
// spans its own rectangle of the surface's limits and is the surface there, at equal (u, v).

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/editing/surface_break.h"
#include "support/families.h"
#include "support/random.h"

namespace galvorn {
namespace {

struct Rectangle {
  double u0, u1, v0, v1;
};

/// The piece spans the rectangle and is the surface over it: an exact break moves no point of it
/// by more than the rounding of the model.
void ExpectPiece(const QelSurface* piece, const QelSurface& surface, const Rectangle& r,
                 const test::FamilyRow& row) {
  ASSERT_NE(piece, nullptr);
  const QelSurLimits& limits = piece->GetLimits();
  const double uv = 1e-12 * (std::abs(r.u1 - r.u0) + std::abs(r.v1 - r.v0) + 10);
  EXPECT_NEAR(limits.GetULow(), r.u0, uv);
  EXPECT_NEAR(limits.GetUHigh(), r.u1, uv);
  EXPECT_NEAR(limits.GetVLow(), r.v0, uv);
  EXPECT_NEAR(limits.GetVHigh(), r.v1, uv);
  const double rounding =
      1024 * std::numeric_limits<double>::epsilon() * (row.offset + 20 * row.size);
  EXPECT_LE(test::DistanceAtEqualParameters(*piece, surface, QelSurLimits(r.u0, r.v0, r.u1, r.v1)),
            rounding + 1e-10 * row.size);
}

TEST(GeneratedSurfaceBreakTest, PiecesAtAPointAndAlongAnIsoLineAreTheSurfaceOnTheirRectangles) {
  QelSoftwareConfiguration* newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  unsigned seed = 0;
  for (const test::FamilyRow& row : test::EveryFamilyRow()) {
    SCOPED_TRACE(row.Name());
    test::Random random(++seed);
    QelGeoFactory* model = VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row));
    QelNurbsSurface* surface = test::FamilySurface(*model, row);
    const QelSurLimits whole = surface->GetLimits();
    const double uLow = whole.GetULow(), uHigh = whole.GetUHigh();
    const double vLow = whole.GetVLow(), vHigh = whole.GetVHigh();
    const double u = uLow + (uHigh - uLow) * random.Real(0.2, 0.8);
    const double v = vLow + (vHigh - vLow) * random.Real(0.2, 0.8);

    QelPointOnSurface* point = model->CreatePointOnSurface(QelSurParam(u, v), surface);
    const std::unique_ptr<QelBreakSurface> atPoint(QelCreateBreakSurface(model, newest, point));
    ASSERT_EQ(atPoint->GetNumberOfSurfaces(), 4);
    const std::array<Rectangle, 4> quarters = {Rectangle{uLow, u, vLow, v},
                                               {uLow, u, v, vHigh},
                                               {u, uHigh, vLow, v},
                                               {u, uHigh, v, vHigh}};
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(testing::Message() << "quarter " << k);
      ExpectPiece(atPoint->GetSurface(k), *surface, quarters[k], row);
    }

    // Along u = constant for odd seeds, v = constant for even ones.
    const bool alongV = seed % 2 == 1;
    QelPLine* iso = alongV
                        ? model->CreatePLine(QelSurParam(u, vLow), QelSurParam(u, vHigh), surface)
                        : model->CreatePLine(QelSurParam(uLow, v), QelSurParam(uHigh, v), surface);
    QelListPtrQelPCurve curves;
    curves.Append(iso);
    const std::unique_ptr<QelBreakSurface> alongIso(QelCreateBreakSurface(model, newest, curves));
    ASSERT_EQ(alongIso->GetNumberOfSurfaces(), 2);
    const Rectangle lowSide =
        alongV ? Rectangle{uLow, u, vLow, vHigh} : Rectangle{uLow, uHigh, vLow, v};
    const Rectangle highSide =
        alongV ? Rectangle{u, uHigh, vLow, vHigh} : Rectangle{uLow, uHigh, v, vHigh};
    ExpectPiece(alongIso->GetSurface(0), *surface, lowSide, row);
    ExpectPiece(alongIso->GetSurface(1), *surface, highSide, row);
    QelCloseVyrContainer(model);
  }
}

}  // namespace
}  // namespace galvorn
