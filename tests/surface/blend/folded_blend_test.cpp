// Geometric extrapolations from a rational bicubic whose weights swing 100 to 1: the support
// itself does not fold, but an extension carried past its border's radius of curvature can, and
// its sections' twist test did not see it. Such a surface is refused as twisted. An extension
// that only bends tightly, its normal never turning back, is answered.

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
/// z, its weights exp(swing sin(2.1 i + 1.3 j)): from 0.1 to 10 at the swing 2.3.
QelNurbsSurface* WavySupport(const QelGeoFactory& model, bool twoArcs, double swing = 2.3) {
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
      weights[i * countV + j] = std::exp(swing * std::sin(2.1 * i + 1.3 * j));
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

/// The values of one direction of `surface` for a dense judge: `count` even steps and every knot
/// inside, where the pieces meet.
std::vector<double> DenseValues(double first, double last, int count, const QelKnotVector& knots) {
  std::vector<double> values;
  for (int k = 0; k <= count; ++k) values.push_back(first + (last - first) * k / count);
  for (int k = 0; k < knots.GetNumberOfKnots(); ++k) {
    const double knot = knots.GetKnots()[k];
    if (knot > first && knot < last) values.push_back(knot);
  }
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

/// What a dense grid tells of a surface that bends tightly: `Folding` between neighbours of 1601
/// values a direction and the knots, and how far the normal turns, summed along the border where
/// u (iso 0) or v (iso 1) is `value`, in degrees.
struct Bending {
  Folding folding;
  double borderTurn = 0;
};

Bending MeasureDenseBending(const QelNurbsSurface& surface, int iso, double value) {
  const QelSurLimits& l = surface.GetLimits();
  const std::vector<double> us =
      DenseValues(l.GetULow(), l.GetUHigh(), 1600, *surface.GetKnotVectorU());
  const std::vector<double> vs =
      DenseValues(l.GetVLow(), l.GetVHigh(), 1600, *surface.GetKnotVectorV());
  const auto unitNormal = [&](double u, double v, double* sine) {
    QelMathVector su, sv;
    surface.EvalFirstDeriv(surface.CreateParam(u, v), su, sv);
    const QelMathVector normal = su.Cross(sv);
    if (sine) *sine = normal.Norm() / (su.Norm() * sv.Norm());
    return normal * (1 / normal.Norm());
  };
  Bending bending;
  std::vector<QelMathVector> row(vs.size()), previous(vs.size());
  for (std::size_t i = 0; i < us.size(); ++i) {
    for (std::size_t j = 0; j < vs.size(); ++j) {
      double sine;
      row[j] = unitNormal(us[i], vs[j], &sine);
      bending.folding.sine = std::min(bending.folding.sine, sine);
      if (j > 0) bending.folding.cosine = std::min(bending.folding.cosine, row[j].Dot(row[j - 1]));
      if (i > 0) bending.folding.cosine = std::min(bending.folding.cosine, row[j].Dot(previous[j]));
    }
    std::swap(row, previous);
  }
  const std::vector<double>& along = iso == 0 ? vs : us;
  QelMathVector last;
  for (std::size_t k = 0; k < along.size(); ++k) {
    const QelMathVector normal =
        iso == 0 ? unitNormal(value, along[k], nullptr) : unitNormal(along[k], value, nullptr);
    if (k > 0) bending.borderTurn += joint_measures::LineAngle(last, normal) * 180 / M_PI;
    last = normal;
  }
  return bending;
}

// A G2 extension away from a support whose weights swing 10 to 1 bends at its far edge to a radius
// of some 30 resolutions, its normal turning through more than 300 degrees along that edge, so
// that the normals of a coarse grid face apart. It does not fold: a dense grid, the knots
// included, finds no normal that turns back or vanishes, and the extension meets its support
// within the resolutions.
TEST_F(FoldedBlendTest, ATightBendThatDoesNotFoldIsAnswered) {
  QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  QelNurbsSurface* support = WavySupport(*factory, false, 1.15);
  const QelSurLimits& l = support->GetLimits();
  QelPLine* line = factory->CreatePLine(QelSurParam(l.GetULow(), l.GetVHigh()),
                                        QelSurParam(l.GetUHigh(), l.GetVHigh()), support);
  QelChainRef border = sample_chains::Of({line}, configuration);
  const std::unique_ptr<QelGeometricBlendSurface> extrapolation(CreateGeometricExtrapolSurface(
      factory, configuration, border.Get(), nullptr, nullptr, QelSkillAdvanced));
  int o1 = 0, o2 = 0, orientation = 0, status = -1;
  extrapolation->SetDefaultConfiguration(o1, o2, orientation, status);
  extrapolation->SetContinuity(1, 2);
  // The side of the border away from the support, for a line that runs along u at the end of v.
  extrapolation->SetSupportOrientation(1, -1);
  extrapolation->Run();
  extrapolation->BeginningSurface();
  ASSERT_TRUE(extrapolation->NextSurface());
  const QelNurbsSurface& surface = *extrapolation->GetSurface();
  const joint_measures::FootFunction foot = joint_measures::NearestOnLine(factory, *line);
  const joint_measures::Border contact = joint_measures::NearestBorder(surface, foot);
  const joint_measures::Joint joint = joint_measures::MeasureJoint(
      surface, contact.iso, contact.value, *support, foot, 2, 10 * factory->GetResolution(2));
  EXPECT_LT(joint.gap, factory->GetResolution());
  EXPECT_LE(joint.angle, factory->GetResolution(1));
  EXPECT_LE(joint.curvature, 0.1);

  // The extension leaves its border away from the support, the way the support's v runs there.
  const QelSurLimits& limits = surface.GetLimits();
  const bool atStart = contact.value == (contact.iso == 0 ? limits.GetULow() : limits.GetVLow());
  const double middle = contact.iso == 0 ? 0.5 * (limits.GetVLow() + limits.GetVHigh())
                                         : 0.5 * (limits.GetULow() + limits.GetUHigh());
  const QelSurParam at = contact.iso == 0 ? surface.CreateParam(contact.value, middle)
                                          : surface.CreateParam(middle, contact.value);
  QelMathVector su, sv, supportU, supportV;
  surface.EvalFirstDeriv(at, su, sv);
  support->EvalFirstDeriv(foot(surface.EvalPoint(at)).at, supportU, supportV);
  const QelMathVector into = (contact.iso == 0 ? su : sv) * (atStart ? 1.0 : -1.0);
  EXPECT_GT(into.Dot(supportV), 0);

  const double farEdge = contact.iso == 0 ? (atStart ? limits.GetUHigh() : limits.GetULow())
                                          : (atStart ? limits.GetVHigh() : limits.GetVLow());
  const Bending bending = MeasureDenseBending(surface, contact.iso, farEdge);
  EXPECT_GT(bending.borderTurn, 300);
  EXPECT_GT(bending.folding.cosine, 0.5);
  EXPECT_GT(bending.folding.sine, 0.5);
  // On a grid of 161 values neighbouring normals lie more than 60 degrees apart, as if it folded.
  EXPECT_LT(MeasureFolding(surface).cosine, 0.5);
}

}  // namespace
}  // namespace galvorn
