// Geometric extrapolations from a rational bicubic whose weights swing 100 to 1: the support
// itself does not fold, but an extension carried past its border's radius of curvature can, and
// its sections' twist test did not see it. Such a surface is refused as twisted.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/blend/geometric_blend_factories.h"
#include "galvorn/surface/blend/geometric_blend_surface.h"
#include "joint_measures.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

/// A bicubic of 5 poles across, on uneven knots, 5 or 6 along (one or two inner knots), waving in
/// z, its weights exp(2.3 sin(2.1 i + 1.3 j)): from 0.1 to 10.
QelNurbsSurface* WavySupport(const QelGeoFactory& model, bool twoArcs) {
  const std::vector<double> ku = twoArcs ? std::vector<double>{0, 0, 0, 0, 0.17, 0.55, 1, 1, 1, 1}
                                         : std::vector<double>{0, 0, 0, 0, 0.31, 1, 1, 1, 1};
  const std::vector<double> kv = {0, 0, 0, 0, 0.7, 1, 1, 1, 1};
  const int countU = static_cast<int>(ku.size()) - 4, countV = 5;
  QelMathGridOfPoints poles(countU, countV);
  std::vector<double> weights(countU * countV);
  for (int i = 0; i < countU; ++i) {
    for (int j = 0; j < countV; ++j) {
      const double x = 8.0 * i / (countU - 1) + 0.3 * std::sin(1.7 * j), y = 1.5 * j + 0.2 * i;
      const double z = 0.9 * std::sin(1.3 * i + 0.4) * std::cos(0.8 * j) + 0.15 * i * j;
      poles.SetPoint(QelMathPoint(x, y, z), i, j);
      weights[i * countV + j] = std::exp(2.3 * std::sin(2.1 * i + 1.3 * j));
    }
  }
  return model.CreateNurbsSurface(QelKnotVector::CreateFromFlatKnots(3, ku),
                                  QelKnotVector::CreateFromFlatKnots(3, kv), true, poles,
                                  weights.data());
}

/// The least cosine between the unit normals of neighbouring samples of a 161 x 161 grid, and the
/// least |Su x Sv| / (|Su| |Sv|) there: a fold shows as a negative cosine or a vanishing sine.
struct Folding {
  double cosine = 1, sine = 1;
};

Folding MeasureFolding(const QelNurbsSurface& surface) {
  const QelSurLimits& l = surface.GetLimits();
  const int n = 160;
  std::vector<QelMathVector> normals((n + 1) * (n + 1));
  Folding folding;
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j <= n; ++j) {
      const double u = l.GetULow() + (l.GetUHigh() - l.GetULow()) * i / n;
      const double v = l.GetVLow() + (l.GetVHigh() - l.GetVLow()) * j / n;
      QelMathVector su, sv;
      surface.EvalFirstDeriv(surface.CreateParam(u, v), su, sv);
      const QelMathVector normal = su.Cross(sv);
      folding.sine = std::min(folding.sine, normal.Norm() / (su.Norm() * sv.Norm()));
      normals[i * (n + 1) + j] = normal * (1 / normal.Norm());
    }
  }
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j <= n; ++j) {
      const QelMathVector& normal = normals[i * (n + 1) + j];
      if (i < n)
        folding.cosine = std::min(folding.cosine, normal.Dot(normals[(i + 1) * (n + 1) + j]));
      if (j < n)
        folding.cosine = std::min(folding.cosine, normal.Dot(normals[i * (n + 1) + j + 1]));
    }
  }
  return folding;
}

// Each G1 extension folded as a success before the fold check: it turns over at its far edge
// near the border's end, where the border's radius of curvature is shorter than the extension.
struct FoldRow {
  const char* name;
  bool twoArcs;
};

const FoldRow kFoldRows[] = {{"one inner knot", false}, {"two inner knots", true}};

class FoldedBlendTest : public GeometryTest {};

TEST_F(FoldedBlendTest, AFoldedExtrapolationIsRefusedAsTwisted) {
  for (const FoldRow& row : kFoldRows) {
    for (const short level :
         {QelVyrVersionLevel_GeometricBlend_MappingOnOneLengthTable, GetKqfVyrLevel()}) {
      SCOPED_TRACE(std::string(row.name) + " at level " + std::to_string(level));
      QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
      QelNurbsSurface* support = WavySupport(*factory, row.twoArcs);
      const QelSurLimits& l = support->GetLimits();
      const QelSurParam p(l.GetULow(), l.GetVHigh()), q(l.GetUHigh(), l.GetVHigh());
      QelChainRef border = sample_chains::Of({factory->CreatePLine(p, q, support)}, configuration);
      const std::unique_ptr<QelGeometricBlendSurface> extrapolation(CreateGeometricExtrapolSurface(
          factory, configuration, border.Get(), nullptr, nullptr, QelSkillAdvanced));
      int o1 = 0, o2 = 0, orientation = 0, status = -1;
      extrapolation->SetDefaultConfiguration(o1, o2, orientation, status);
      extrapolation->SetContinuity(1, 1);
      const bool refuses = level >= QelVyrVersionLevel_GeometricBlend_FoldedSurfacesRefused;
      try {
        extrapolation->Run();
      } catch (const QelError& error) {
        EXPECT_TRUE(refuses) << error.what();
        EXPECT_TRUE(error.IsAKindOf("QelTopOpInError")) << error.what();
        EXPECT_NE(std::string(error.what()).find("TopOpInBlendTwist_ERR_7084"), std::string::npos)
            << error.what();
        continue;
      }
      Folding worst;
      for (extrapolation->BeginningSurface(); extrapolation->NextSurface();) {
        const Folding folding = MeasureFolding(*extrapolation->GetSurface());
        worst.cosine = std::min(worst.cosine, folding.cosine);
        worst.sine = std::min(worst.sine, folding.sine);
      }
      // The former level answers as it did, folded: a normal turns back between neighbours.
      EXPECT_FALSE(refuses) << "answered, cosine " << worst.cosine << " sine " << worst.sine;
      EXPECT_TRUE(worst.cosine < 0 || worst.sine < 1e-3)
          << "cosine " << worst.cosine << " sine " << worst.sine;
    }
  }
}

}  // namespace
}  // namespace galvorn
