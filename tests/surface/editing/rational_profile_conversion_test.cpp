#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/profile_surfaces.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/editing/surface_conversion.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using RationalProfileConversion = GeometryTest;

const QelMathPoint kOrigin(140, -60, 25);
const QelMathVector kUp = QelMathVector(0.3, -0.2, 1) * (1 / std::sqrt(1.13));

/// A rational cubic on uneven knots, 20 to 26 from the axis, whose third weight is `ratio` times
/// its least one.
struct ProfileData {
  explicit ProfileData(double ratio) {
    const QelMathVector side = QelMathVector(1, 0, -0.3) * (1 / std::sqrt(1.09));
    const double heights[] = {-4, -1.5, 2, 6.5, 9};
    const double radii[] = {20, 24, 21, 26, 22};
    for (int i = 0; i < 5; ++i) poles.push_back(kOrigin + kUp * heights[i] + side * radii[i]);
    weights = {1.3, 1, ratio, 2, 1.1};
  }

  /// The point at t by de Boor's algorithm on the weighted poles, in extended precision.
  std::array<long double, 3> At(double t) const {
    const long double knots[] = {-1, -1, -1, -1, -0.77, 1.5, 1.5, 1.5, 1.5};
    const int span = t < -0.77 ? 3 : 4;  // knots[span] <= t < knots[span + 1]
    std::array<long double, 4> d[4];
    for (int j = 0; j < 4; ++j) {
      const int i = span - 3 + j;
      const long double w = weights[i];
      d[j] = {w * poles[i].GetX(), w * poles[i].GetY(), w * poles[i].GetZ(), w};
    }
    for (int r = 1; r <= 3; ++r) {
      for (int j = 3; j >= r; --j) {
        const int i = span - 3 + j;
        const long double a = (t - knots[i]) / (knots[i + 4 - r] - knots[i]);
        for (int k = 0; k < 4; ++k) d[j][k] = (1 - a) * d[j - 1][k] + a * d[j][k];
      }
    }
    return {d[3][0] / d[3][3], d[3][1] / d[3][3], d[3][2] / d[3][3]};
  }

  QelNurbsCurve* Create(const QelGeoFactory& factory) const {
    return factory.CreateNurbsCurve(
        QelKnotVector::CreateClamped(3, std::vector<double>{-1, -0.77, 1.5}, 1), true, poles,
        weights.data());
  }

  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
};

/// The profile's point at t turned by `angle` about the axis (Rodrigues' rotation), in extended
/// precision.
std::array<long double, 3> Turned(const ProfileData& profile, double t, double angle) {
  const std::array<long double, 3> at = profile.At(t);
  const long double o[] = {kOrigin.GetX(), kOrigin.GetY(), kOrigin.GetZ()};
  const long double up[] = {kUp.GetX(), kUp.GetY(), kUp.GetZ()};
  long double p[3], along = 0;
  for (int k = 0; k < 3; ++k) p[k] = at[k] - o[k];
  for (int k = 0; k < 3; ++k) along += p[k] * up[k];
  long double radial[3];
  for (int k = 0; k < 3; ++k) radial[k] = p[k] - along * up[k];
  const long double cross[] = {up[1] * radial[2] - up[2] * radial[1],
                               up[2] * radial[0] - up[0] * radial[2],
                               up[0] * radial[1] - up[1] * radial[0]};
  const long double c = std::cos(static_cast<long double>(angle));
  const long double s = std::sin(static_cast<long double>(angle));
  std::array<long double, 3> turned;
  for (int k = 0; k < 3; ++k) turned[k] = o[k] + along * up[k] + radial[k] * c + cross[k] * s;
  return turned;
}

double Distance(const QelMathPoint& point, const std::array<long double, 3>& truth) {
  const long double d[] = {point.GetX() - truth[0], point.GetY() - truth[1],
                           point.GetZ() - truth[2]};
  return static_cast<double>(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
}

struct Case {
  double ratio;
  double start, end;  // angles
};

// A profile that the curve factory takes, up to its bound of 1 / sqrt(epsilon) = 6.7e7, converts
// once turned: the circle's weights (down to 0.2 for the rational quintic of a whole turn) multiply
// the profile's, past that bound, but the net is their product. A rational evaluation loses the
// digits of its weight ratio R, some R epsilon times the coordinates, and so does the profile
// itself: the result may lie that far from the true revolution, never farther.
TEST_F(RationalProfileConversion, RevolutionOfAnyAcceptedProfileConvertsOntoTheRevolution) {
  const Case cases[] = {{1e4, 0, Qel2PI},    {2e7, 0.4, 0.4 + Qel2PI},
                        {6.5e7, -0.3, 1.27}, {6.5e7, 0, Qel2PI},
                        {6.7e7, 2, 4},       {3e7, -1, 2.5}};
  const QelMathVector first = kUp.Cross(QelMathVector(1, 0, 0));
  const QelMathVector unitFirst = first * (1 / first.Norm());
  const QelMathAxis axis(kOrigin, unitFirst, kUp.Cross(unitFirst), kUp);
  const double coordinates = 200;  // above every coordinate of the model
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "ratio " << c.ratio << ", angles " << c.start << " to " << c.end);
    const ProfileData data(c.ratio);
    QelNurbsCurve* profile = data.Create(*factory);
    QelRevolutionSurface* surface =
        factory->CreateRevolutionSurface(profile, profile->GetLimits(), axis, c.start, c.end);
    const std::unique_ptr<QelConvertSurToNurbsSur> converter(
        QelCreateConvertSurToNurbsSur(factory, config, surface));
    ASSERT_NO_THROW(converter->Run());
    QelNurbsSurface* result = converter->GetNurbsSurface();
    ASSERT_NE(result, nullptr);

    const QelSurLimits& limits = surface->GetLimits();
    const double bound = 2 * c.ratio * std::numeric_limits<double>::epsilon() * coordinates;
    double ofProfile = 0, ofResult = 0, farthest = 0;
    for (int i = 0; i <= 12; ++i) {
      const double t = -1 + 2.5 * i / 12.0;
      ofProfile = std::max(
          ofProfile, Distance(profile->EvalPoint(profile->CreateParam(t)), Turned(data, t, 0)));
      for (int j = 0; j <= 9; ++j) {
        const QelSurParam param(i / 12.0, j / 9.0, limits);
        const std::array<long double, 3> truth =
            Turned(data, param.GetU(), c.start + (c.end - c.start) * j / 9.0);
        ofResult = std::max(ofResult,
                            Distance(result->EvalPoint(converter->GetParamOnNurbs(param)), truth));
        // The nearest point search of the result, which reads its derivatives, lands as close.
        const QelMathPoint near(static_cast<double>(truth[0]), static_cast<double>(truth[1]),
                                static_cast<double>(truth[2]));
        const std::unique_ptr<QelDistanceMinPtSur> distance(
            QelCreateDistanceMin(factory, config, near, result));
        farthest = std::max(farthest, distance->GetDistance());
      }
    }
    EXPECT_LT(ofProfile, bound);
    EXPECT_LT(ofResult, bound);
    EXPECT_LT(farthest, bound);
  }
}

TEST_F(RationalProfileConversion, ExtrusionOfTheProfileAtTheBoundConverts) {
  QelNurbsCurve* profile = ProfileData(6.7e7).Create(*factory);
  const QelMathVector direction(0.2, 1, 0.1);
  QelTabulatedCylinder* surface = factory->CreateTabulatedCylinder(
      profile, profile->GetLimits(), direction * (1 / direction.Norm()), -3, 11);
  const std::unique_ptr<QelConvertSurToNurbsSur> converter(
      QelCreateConvertSurToNurbsSur(factory, config, surface));
  ASSERT_NO_THROW(converter->Run());
  QelNurbsSurface* result = converter->GetNurbsSurface();
  ASSERT_NE(result, nullptr);
  const QelSurLimits& limits = surface->GetLimits();
  const double bound = 2 * 6.7e7 * std::numeric_limits<double>::epsilon() * 200;
  for (int i = 0; i <= 8; ++i) {
    for (int j = 0; j <= 4; ++j) {
      const QelSurParam param(i / 8.0, j / 4.0, limits);
      EXPECT_THAT(result->EvalPoint(converter->GetParamOnNurbs(param)),
                  IsNear(surface->EvalPoint(param), bound));
    }
  }
}

}  // namespace
}  // namespace galvorn
