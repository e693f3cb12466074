#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "border_strips.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/spline/kernels.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/multiform.h"
#include "galvorn/platform/spline/rational_reparametrisation.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/fill/fill_surface.h"
#include "support/geometry_fixture.h"
#include "surface/fill/fill_surface_cx2.h"

namespace galvorn {
namespace {

QelKnotVector CubicBezier() {
  return QelKnotVector::CreateClamped(3, std::vector<double>{0, 1}, 1);
}

// A loop of non-planar cubic Bezier sides around (40, -25, 10), the second given reversed.
struct Loop {
  std::vector<const QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
  QelMathPoint mean;
};

Loop BezierLoop(const QelGeoFactory& factory, int n) {
  const QelMathPoint centre(40, -25, 10);
  std::vector<QelMathPoint> corners;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * QelPI * k / n + 0.1;
    const double radius = 20 + 3 * std::sin(1.7 * k);
    corners.push_back(centre + QelMathVector(radius * std::cos(a), 0.8 * radius * std::sin(a),
                                             2 * std::cos(2.3 * k)));
  }
  Loop loop;
  QelMathVector sum;
  for (int k = 0; k < n; ++k) {
    const QelMathPoint& p = corners[k];
    const QelMathPoint& q = corners[(k + 1) % n];
    const QelMathVector chord = q - p;
    const QelMathVector lift(0, 0, 4 + k);
    std::vector<QelMathPoint> poles = {p, p + chord / 3.0 + lift,
                                       p + chord * (2.0 / 3.0) - lift * 0.5, q};
    if (k == 1) std::swap(poles[0], poles[3]), std::swap(poles[1], poles[2]);
    loop.curves.push_back(factory.CreateNurbsCurve(CubicBezier(), false, poles));
    loop.limits.emplace_back(0.0, 1.0);
    sum += QelMathVector(p);
  }
  loop.mean = QelMathPoint(sum / n);
  return loop;
}

std::vector<QelNurbsSurface*> Surfaces(QelFillSurface& fill) {
  fill.Beginning();
  EXPECT_TRUE(fill.Next());
  QelSurface** array = fill.GetSurface();
  std::vector<QelNurbsSurface*> surfaces;
  for (int i = 0; i < fill.GetNumberOfSurfaces(); ++i) {
    surfaces.push_back(dynamic_cast<QelNurbsSurface*>(array[i]));
  }
  return surfaces;
}

double DistanceToSurface(const QelGeoFactory* factory, const QelMathPoint& point,
                         const QelSurface* surface) {
  std::unique_ptr<QelDistanceMinPtSur> distance(
      QelCreateDistanceMin(factory, nullptr, point, surface));
  return distance->GetDistance();
}

class FillSurfaceTest : public GeometryTest {};

class NSidedFromCurves : public FillSurfaceTest, public testing::WithParamInterface<int> {};

TEST_P(NSidedFromCurves, PassesThroughItsSidesAndItsCentre) {
  const int n = GetParam();
  Loop loop = BezierLoop(*factory, n);
  std::unique_ptr<QelFillSurface> fill(
      CreateFillSurface(factory, n, loop.curves.data(), loop.limits.data(), QelSkillAdvanced));
  fill->SetSoftwareConfiguration(config);
  const QelMathPoint centre = loop.mean + QelMathVector(0, 0, 3);
  double imposed[3];
  centre.GetCoord(imposed);
  fill->SetCentralPoint(imposed);
  fill->Run();
  ASSERT_EQ(fill->GetNumberOfSurfaces(), n);
  const std::vector<QelNurbsSurface*> surfaces = Surfaces(*fill);

  for (int k = 0; k < n; ++k) {
    const QelCurve& side = *loop.curves[k];
    double worst = 0.0;
    for (int s = 0; s <= 50; ++s) {
      const QelMathPoint p = side.EvalPoint(QelCrvParam(s / 50.0, loop.limits[k]));
      // Patch k holds the first half of side k, patch k + 1 its second half.
      const double d = std::min(DistanceToSurface(factory, p, surfaces[k]),
                                DistanceToSurface(factory, p, surfaces[(k + 1) % n]));
      worst = std::max(worst, d);
    }
    EXPECT_LT(worst, 1e-9) << "side " << k;
  }
  // Neighbours share their inner curves: the edge u = max of patch k is an edge of patch k + 1.
  for (int k = 0; k < n; ++k) {
    const QelSurLimits& box = surfaces[k]->GetLimits();
    double worst = 0.0;
    for (int s = 0; s <= 20; ++s) {
      const double v = box.GetVLow() + (box.GetVHigh() - box.GetVLow()) * s / 20.0;
      const QelMathPoint p = surfaces[k]->EvalPoint(surfaces[k]->CreateParam(box.GetUHigh(), v));
      worst = std::max(worst, DistanceToSurface(factory, p, surfaces[(k + 1) % n]));
    }
    EXPECT_LT(worst, 1e-9) << "inner curve " << k;
  }
  double* computed = nullptr;
  fill->GetCentralPoint(computed);
  ASSERT_NE(computed, nullptr);
  EXPECT_EQ(QelMathPoint(computed[0], computed[1], computed[2]), centre);
  delete[] computed;
  for (QelNurbsSurface* surface : surfaces) {
    EXPECT_LT(DistanceToSurface(factory, centre, surface), 1e-12);
  }

  // A second run after a tension change reshapes the same surfaces.
  const QelMathPoint before = surfaces[1]->EvalPoint(surfaces[1]->CreateParam(0.4, 0.3));
  fill->SetTension(2, 0.5);
  fill->Run();
  EXPECT_EQ(Surfaces(*fill), surfaces);
  const QelMathPoint after = surfaces[1]->EvalPoint(surfaces[1]->CreateParam(0.4, 0.3));
  EXPECT_GT((after - before).Norm(), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Sides, NSidedFromCurves, testing::Values(3, 5, 6));

TEST_F(FillSurfaceTest, FourGivenStripsOfAPatchGiveThatPatchBack) {
  const QelFrFNurbsBipar patch = BezierPatch();
  const auto strips = BorderStrips(patch);
  std::vector<const QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
  std::vector<const QelFrFNurbsMultiForm*> forms;
  for (const auto& strip : strips) {
    QelNurbsCurve* curve = strip->ConvertToNurbsCurve(factory);
    curves.push_back(curve);
    limits.push_back(curve->GetLimits());
    forms.push_back(strip.get());
  }
  int continuities[4] = {1, 1, 1, 1};
  std::unique_ptr<QelFillSurface> fill(CreateFillSurface(
      factory, 4, curves.data(), limits.data(), 4, forms.data(), continuities, QelSkillAdvanced));
  fill->SetSoftwareConfiguration(config);
  QelTraceCapture trace;
  fill->Run();
  EXPECT_EQ(trace.GetText().find("QelExtractTool::NBordersCase with "), std::string::npos);
  ASSERT_EQ(fill->GetNumberOfSurfaces(), 1);
  const std::vector<QelNurbsSurface*> surfaces = Surfaces(*fill);
  const QelFrFNurbsBipar result(nullptr, surfaces[0], nullptr);
  ASSERT_EQ(result.GetNumberOfCPsU(), 4);
  ASSERT_EQ(result.GetNumberOfCPsV(), 4);
  for (int k = 0; k < 16; ++k) {
    EXPECT_LT((result.GetControlPoints()[k] - patch.GetControlPoints()[k]).Norm(), 1e-9) << k;
  }
  EXPECT_EQ(fill->GetAdjacentSide(surfaces[0], 1), 1);
  EXPECT_EQ(fill->GetAdjacentSide(surfaces[0], 3), 3);
}

// The regular pentagon of radius 10 about (5, 5, 5) in the plane of normal (1, 2, 2)/3, as straight
// NURBS sides; `lift` moves its first corner along the normal.
Loop Pentagon(const QelGeoFactory& factory, double lift) {
  const QelMathPoint centre(5, 5, 5);
  const QelMathVector normal(1.0 / 3, 2.0 / 3, 2.0 / 3);
  const QelMathVector e1 = QelMathVector(2, -1, 0).Normalized();
  const QelMathVector e2 = normal.Cross(e1);
  std::vector<QelMathPoint> corners;
  for (int k = 0; k < 5; ++k) {
    const double a = 2 * QelPI * k / 5;
    corners.push_back(centre + e1 * (10 * std::cos(a)) + e2 * (10 * std::sin(a)) +
                      normal * (k == 0 ? lift : 0.0));
  }
  Loop loop;
  const QelKnotVector linear = QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1);
  for (int k = 0; k < 5; ++k) {
    const std::vector<QelMathPoint> poles = {corners[k], corners[(k + 1) % 5]};
    loop.curves.push_back(factory.CreateNurbsCurve(linear, false, poles));
    loop.limits.emplace_back(0.0, 1.0);
  }
  loop.mean = centre;
  return loop;
}

// The combs a caller asks of a fill whose sides are held rationally, each cubic reparametrised by
// a linear fractional map (weights 12 times apart): from the level at which they are read as the
// fill's run reads them, those of the same sides held plainly, point for point at equal
// parameters; before it, those of the sides as held, whose points lie elsewhere. Five sides and
// four, whose fill makes its combs its own way.
TEST_F(FillSurfaceTest, CombsAskedOfHeldSidesAreThoseTheFillReads) {
  for (const int n : {5, 4}) {
    Loop plain = BezierLoop(*factory, n);
    Loop held = plain;
    for (int k = 0; k < n; ++k) {
      QelMathNurbsMultiForm form(config, plain.curves[k], &plain.limits[k]);
      QelReparametriseRationally(form, 12.0);
      const QelKnotVector& knots = *form.GetKnotVector();
      held.curves[k] = factory->CreateNurbsCurve(
          knots, true,
          std::span<const QelMathPoint>(form.GetControlPoints(),
                                        static_cast<std::size_t>(knots.GetNumberOfControlPoints())),
          form.GetWeights());
      held.limits[k] = held.curves[k]->GetLimits();
    }
    const auto combsOf = [&](Loop& loop, short level) {
      std::unique_ptr<QelFillSurface> fill(
          CreateFillSurface(factory, n, loop.curves.data(), loop.limits.data(), QelSkillAdvanced));
      fill->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
      QelFrFNurbsMultiForm** made = fill->ComputeCombs();
      std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> combs;
      for (int k = 0; k < n; ++k) combs.emplace_back(made[k]);
      delete[] made;
      return combs;
    };
    for (const short level :
         {GetKqfVyrLevel(), short(QelVyrVersionLevel_Fill_CombsAskedOfTheSidesAsRead - 1)}) {
      SCOPED_TRACE(std::to_string(n) + " sides at level " + std::to_string(level));
      const auto ofPlain = combsOf(plain, level);
      const auto ofHeld = combsOf(held, level);
      double worst = 0.0;
      for (int k = 0; k < n; ++k) {
        for (int s = 0; s <= 20; ++s) {
          for (const int f : {1, 2}) {
            worst = std::max(
                worst,
                (ofPlain[k]->EvalPoint(s / 20.0, f) - ofHeld[k]->EvalPoint(s / 20.0, f)).Norm());
          }
        }
      }
      if (level == GetKqfVyrLevel()) {
        EXPECT_LT(worst, 1e-6);
      } else {
        EXPECT_GT(worst, 1.0);
      }
    }
  }
}

// The largest distance between the position form of a comb, on [0, 1], and the side that it runs
// along, at the same share of the side's range: 2001 samples.
double CombDeparture(const QelFrFNurbsMultiForm& comb, const QelCurve& side,
                     const QelCrvLimits& limits) {
  double worst = 0.0;
  for (int s = 0; s <= 2000; ++s) {
    const double share = s / 2000.0;
    worst = std::max(
        worst, (comb.EvalPoint(share, 1) - side.EvalPoint(QelCrvParam(share, limits))).Norm());
  }
  return worst;
}

// A one-arc form of degree p moved across its end tangent by `length` times the sum of the shifted
// Legendre polynomials of degrees p and p - 1, both 1 at the end, each orthogonal to the degrees
// below its own: the Bezier poles of that of degree p are (-1)^(p - i) C(p, i), and those of the
// other are its own raised once. As a curve on the range [first, first + span].
const QelCurve* Bent(const QelGeoFactory& factory, QelMathNurbsMultiForm form, double length,
                     double first, double span) {
  const int p = form.GetDegree();
  std::vector<double> top(p + 1), below(p + 1);
  for (int i = 0; i <= p; ++i) top[i] = ((p - i) % 2 == 0 ? 1 : -1) * QelBinomial(p, i);
  for (int i = 0; i <= p; ++i) {
    const auto lower = [&](int j) {
      return j < 0 || j > p - 1 ? 0.0 : ((p - 1 - j) % 2 == 0 ? 1 : -1) * QelBinomial(p - 1, j);
    };
    below[i] = (i * lower(i - 1) + (p - i) * lower(i)) / p;
  }
  const QelMathVector tangent = form.GetOneControlPoint(p + 1) - form.GetOneControlPoint(p);
  QelMathVector across = tangent.Cross(QelMathVector(0, 0, 1));
  across = across * (length / across.Norm());
  for (int i = 0; i <= p; ++i) {
    form.SetOneControlPoint(i + 1, 1,
                            form.GetOneControlPoint(i + 1) + across * (top[i] + below[i]));
  }
  form.ChangeParametricSpace(first, first + span);
  const QelKnotVector& knots = *form.GetKnotVector();
  return factory.CreateNurbsCurve(
      knots, false,
      std::span<const QelMathPoint>(form.GetControlPoints(),
                                    static_cast<std::size_t>(knots.GetNumberOfControlPoints())));
}

// The fill reads a side in its simplest form within one length of it in all: the fine length
// where its knots round past the noise of its range, else the noise length. Each side below comes
// down two degrees, each within that length of the degree above, but not both within it of the
// side: a cubic side raised to degree 5 and bent by 0.9 or 0.7 fine lengths on the range
// [1e4, 1e4 + 1e-3], and a straight cubic bent by 0.6 noise lengths. From the level at which every
// step is bounded against the side as given, each keeps one degree more and its comb lies 0.65,
// 0.51 and 0.58 lengths from it; before it, its comb strays 1.33, 1.04 and 1.26 lengths from it.
// Bent by 0.7, the side at degree 3 lies 1.04 fine lengths from it where eight samples of its arc
// see 0.98: the steps' departures have to be bounds.
TEST_F(FillSurfaceTest, ASideIsReadWithinOneLengthOfItself) {
  const int n = 5;
  const Loop given = BezierLoop(*factory, n);
  const QelTolerance& tolerance = *factory->GetTolerance();
  QelMathNurbsMultiForm cubic(nullptr, given.curves[0], &given.limits[0]);
  cubic.IncreaseDegree(2);
  const QelMathPoint p = cubic.GetOneControlPoint(1), q = cubic.GetOneControlPoint(6);
  const QelMathPoint chord[] = {p, p + (q - p) / 3.0, p + (q - p) * (2.0 / 3.0), q};
  const struct {
    const char* name;
    const QelCurve* side;
    double length;
  } rows[] = {
      {"raised cubic", Bent(*factory, cubic, 0.9 * tolerance.GetFineLength(), 1e4, 1e-3),
       tolerance.GetFineLength()},
      {"raised cubic bent less", Bent(*factory, cubic, 0.7 * tolerance.GetFineLength(), 1e4, 1e-3),
       tolerance.GetFineLength()},
      {"straight cubic",
       Bent(*factory, QelMathNurbsMultiForm(nullptr, chord, false, CubicBezier(), 3, 1),
            0.6 * tolerance.GetNoiseLength(), 0, 1),
       tolerance.GetNoiseLength()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Loop loop = given;
    loop.curves[0] = row.side;
    loop.limits[0] = row.side->GetLimits();
    const auto departure = [&](short level) {
      std::unique_ptr<QelFillSurface> fill(
          CreateFillSurface(factory, n, loop.curves.data(), loop.limits.data(), QelSkillAdvanced));
      fill->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
      QelFrFNurbsMultiForm** made = fill->ComputeCombs();
      std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> combs;
      for (int k = 0; k < n; ++k) combs.emplace_back(made[k]);
      delete[] made;
      return CombDeparture(*combs[0], *loop.curves[0], loop.limits[0]);
    };
    EXPECT_LE(departure(GetKqfVyrLevel()), row.length);
    EXPECT_GT(departure(QelVyrVersionLevel_Fill_SimplestFormWithinOneLength - 1), row.length);
  }
}

TEST_F(FillSurfaceTest, PlanarPentagonIsFilledInItsPlaneAndDetected) {
  const QelMathVector normal(1.0 / 3, 2.0 / 3, 2.0 / 3);
  const QelMathPoint origin(5, 5, 5);
  Loop loop = Pentagon(*factory, 0.0);
  std::unique_ptr<QelFillSurface> fill(
      CreateFillSurface(factory, 5, loop.curves.data(), loop.limits.data(), QelSkillAdvanced));
  fill->SetSoftwareConfiguration(config);
  fill->Run();
  for (QelNurbsSurface* surface : Surfaces(*fill)) {
    const QelFrFNurbsBipar poles(nullptr, surface, nullptr);
    for (int k = 0; k < poles.GetNumberOfCPsU() * poles.GetNumberOfCPsV(); ++k) {
      EXPECT_LT(std::fabs((poles.GetControlPoints()[k] - origin).Dot(normal)), 1e-9);
    }
  }
  double* centre = nullptr;
  fill->GetCentralPoint(centre);
  EXPECT_LT((QelMathPoint(centre) - origin).Norm(), 1e-9);
  delete[] centre;

  QelMathPlane* plane = nullptr;
  QelFrFNurbsBipar* bipar = nullptr;
  ASSERT_EQ(fill->IsPlanar(1e-3, plane, bipar), 1);
  ASSERT_NE(plane, nullptr);
  ASSERT_NE(bipar, nullptr);
  EXPECT_LT(std::fabs(std::fabs(QelMathVector(plane->GetNormal()).Dot(normal)) - 1), 1e-12);
  // The patch spans three times the extent of the comb poles along its first direction.
  QelFrFNurbsMultiForm** combs = fill->ComputeCombs();
  const QelMathVector e1 = plane->GetFirstDirection();
  double low = 1e300, high = -1e300;
  for (int k = 0; k < 5; ++k) {
    for (int f = 1; f <= 2; ++f) {
      for (int j = 1; j <= combs[k]->GetNumberOfCPsByForm(); ++j) {
        const double a = (combs[k]->GetOneControlPoint(j, f) - origin).Dot(e1);
        low = std::min(low, a);
        high = std::max(high, a);
      }
    }
    delete combs[k];
  }
  delete[] combs;
  const double span = (bipar->GetOneControlPoint(2, 1) - bipar->GetOneControlPoint(1, 1)).Norm();
  EXPECT_NEAR(span, 3 * (high - low), 1e-9);
  // The normal turns to the side that the first curve's start and direction give.
  const QelMathPoint start = loop.curves[0]->EvalPoint(loop.limits[0].GetLow());
  const QelMathVector along = loop.curves[0]->EvalFirstDeriv(loop.limits[0].GetLow());
  const QelMathVector side = (plane->GetOrigin() - start).Normalized().Cross(along.Normalized());
  EXPECT_GE(QelMathVector(plane->GetNormal()).Dot(side), 0.0);
  delete plane;
  delete bipar;

  // Off the plane: a lifted corner, or an imposed centre.
  const double off[3] = {5 + 1.0 / 3, 5 + 2.0 / 3, 5 + 2.0 / 3};
  fill->SetCentralPoint(off);
  EXPECT_EQ(fill->IsPlanar(1e-3, plane, bipar), 0);
  EXPECT_EQ(plane, nullptr);
  Loop lifted = Pentagon(*factory, 1.0);
  std::unique_ptr<QelFillSurface> other(
      CreateFillSurface(factory, 5, lifted.curves.data(), lifted.limits.data(), QelSkillAdvanced));
  other->SetSoftwareConfiguration(config);
  EXPECT_EQ(other->IsPlanar(1e-3, plane, bipar), 0);
}

TEST_F(FillSurfaceTest, LinesOnOnePlaneGiveThatPlane) {
  const QelPlane* support = factory->CreatePlane(
      QelMathPlane(QelMathPoint(1, 2, 3), QelMathVector(0, 1, 0), QelMathVector(0, 0, 1)));
  const double corners[3][2] = {{0, 0}, {7, 1}, {2, 5}};
  Loop loop;
  for (int k = 0; k < 3; ++k) {
    const double* a = corners[k];
    const double* b = corners[(k + 1) % 3];
    const QelPLine* line = factory->CreatePLine(support->CreateParam(a[0], a[1]),
                                                support->CreateParam(b[0], b[1]), support);
    loop.curves.push_back(line);
    loop.limits.push_back(line->GetLimits());
  }
  std::unique_ptr<QelFillSurface> fill(
      CreateFillSurface(factory, 3, loop.curves.data(), loop.limits.data(), QelSkillAdvanced));
  QelMathPlane* plane = nullptr;
  QelFrFNurbsBipar* bipar = nullptr;
  EXPECT_EQ(fill->IsPlanar(1e-3, plane, bipar), 1);
  ASSERT_NE(plane, nullptr);
  EXPECT_EQ(bipar, nullptr);
  EXPECT_EQ(QelMathVector(plane->GetNormal()), QelMathVector(support->GetNormal()));
  delete plane;
}

// The uniform bicubic on [0, 1]^2 with n x n poles (10 i, 10 j, 8 sin 0.5i cos 0.4j).
QelNurbsSurface* Terrain(const QelGeoFactory& factory, int n) {
  QelMathGridOfPoints poles(n, n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      poles(i, j) = {10.0 * i, 10.0 * j, 8 * std::sin(0.5 * i) * std::cos(0.4 * j)};
    }
  }
  std::vector<double> values;
  for (int i = 0; i <= n - 3; ++i) values.push_back(static_cast<double>(i) / (n - 3));
  const QelKnotVector knots = QelKnotVector::CreateClamped(3, values, 1);
  return factory.CreateNurbsSurface(knots, knots, false, poles);
}

// The largest distance from 51 points of each side to the fill, and the largest angle between the
// support's normal and the fill's there, folded into 0 to 90 degrees.
struct Deviations {
  double distance = 0.0;
  double angle = 0.0;
};

Deviations MeasureOnSupport(const QelGeoFactory* factory, const std::vector<const QelPLine*>& sides,
                            const QelSurface& support, const std::vector<QelNurbsSurface*>& fill) {
  Deviations worst;
  for (const QelPLine* side : sides) {
    const QelCrvLimits limits = side->GetLimits();
    for (int s = 0; s <= 50; ++s) {
      const QelCrvParam t(s / 50.0, limits);
      const QelMathPoint p = side->EvalPoint(t);
      double nearest = 1e300;
      QelSurParam foot;
      const QelSurface* at = nullptr;
      for (const QelNurbsSurface* surface : fill) {
        std::unique_ptr<QelDistanceMinPtSur> distance(
            QelCreateDistanceMin(factory, nullptr, p, surface));
        if (distance->GetDistance() < nearest) {
          nearest = distance->GetDistance();
          foot = distance->GetSurParam();
          at = surface;
        }
      }
      QelMathVector supportNormal, fillNormal;
      support.EvalNormal(side->EvalSurParam(t), supportNormal);
      at->EvalNormal(foot, fillNormal);
      double angle = supportNormal.GetAngleTo(fillNormal);
      if (angle > QelPI / 2) angle = QelPI - angle;
      worst.distance = std::max(worst.distance, nearest);
      worst.angle = std::max(worst.angle, angle * 180 / QelPI);
    }
  }
  return worst;
}

// Sides, and the behaviour level: the newest, or the oldest (no configuration), whose support
// combs come from the tangent extraction and whose four-sided combs are matched corner by corner.
class TangentHole : public FillSurfaceTest,
                    public testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(TangentHole, MeetsTheTerrainWithinTheModelTolerances) {
  const auto [sides, newest] = GetParam();
  const int n = sides;  // a plain variable, which the lambdas below may capture
  const QelNurbsSurface* terrain = Terrain(*factory, 8);
  std::vector<const QelPLine*> lines;
  std::vector<const QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
  for (int k = 0; k < n; ++k) {
    auto corner = [&](int i) {
      const double a = 2 * QelPI * (i % n) / n;
      return terrain->CreateParam(0.5 + 0.3 * std::cos(a), 0.5 + 0.3 * std::sin(a));
    };
    lines.push_back(factory->CreatePLine(corner(k), corner(k + 1), terrain));
    curves.push_back(lines.back());
    limits.push_back(lines.back()->GetLimits());
  }
  std::unique_ptr<QelFillSurface> fill(
      CreateFillSurface(factory, n, curves.data(), limits.data(), QelSkillAdvanced));
  fill->SetSoftwareConfiguration(newest ? config : nullptr);
  for (int k = 1; k <= n; ++k) fill->SetContinuity(k, 1);
  fill->Run();
  EXPECT_EQ(fill->GetNumberOfSurfaces(), n == 4 ? 1 : n);
  const Deviations worst = MeasureOnSupport(factory, lines, *terrain, Surfaces(*fill));
  EXPECT_LE(worst.distance, 1e-3);
  EXPECT_LE(worst.angle, 0.5);
}

INSTANTIATE_TEST_SUITE_P(SidesAndLevel, TangentHole,
                         testing::Combine(testing::Values(4, 5), testing::Bool()));

// A bicubic sheet on [-12, 12]^2 sheared in x, its four inner poles raised by 7: a bump more
// curved than the terrain.
QelNurbsSurface* ShearedBump(const QelGeoFactory& factory) {
  const double values[] = {-12, 12};
  const QelKnotVector knots = QelKnotVector::CreateClamped(3, values, 0);
  QelMathGridOfPoints poles(4, 4);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const double x = -12 + 8.0 * i, y = -12 + 8.0 * j;
      const bool inner = (i == 1 || i == 2) && (j == 1 || j == 2);
      poles(i, j) = QelMathPoint(x + 0.3 * y, y, inner ? 7.0 : 0.0);
    }
  }
  return factory.CreateNurbsSurface(knots, knots, false, poles);
}

// A hole of n p-curve sides on a support, cubic Bezier curves on their chords in (u, v) between
// corners on the ellipse (cu + ru cos a, cv + rv sin a), side 1 (from 0) with its first (or last)
// two poles equal, so that it stands still at that corner; and the chords as p-lines, against
// which the fill is measured.
struct DoublePoleHole {
  std::vector<const QelPLine*> lines;
  std::vector<const QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
};

DoublePoleHole MakeDoublePoleHole(const QelGeoFactory& factory, const QelSurface& support,
                                  const double (&ellipse)[4], int n, bool atEnd) {
  DoublePoleHole hole;
  const auto corner = [&](int i, double* uv) {
    const double a = 2 * QelPI * (i % n) / n + 0.1;
    uv[0] = ellipse[0] + ellipse[2] * std::cos(a), uv[1] = ellipse[1] + ellipse[3] * std::sin(a);
  };
  for (int k = 0; k < n; ++k) {
    double a[2], b[2];
    corner(k, a);
    corner(k + 1, b);
    hole.lines.push_back(factory.CreatePLine(support.CreateParam(a[0], a[1]),
                                             support.CreateParam(b[0], b[1]), &support));
    double uv[8];
    for (int j = 0; j < 4; ++j) {
      for (int c = 0; c < 2; ++c) uv[2 * j + c] = a[c] + (b[c] - a[c]) * j / 3.0;
    }
    if (k == 1) {
      const double* end = atEnd ? b : a;
      const int pole = atEnd ? 2 : 1;
      uv[2 * pole] = end[0], uv[2 * pole + 1] = end[1];
    }
    const double knots[] = {0.0, 1.5 + k};
    hole.curves.push_back(factory.CreatePNurbs(QelKnotVector::CreateClamped(3, knots, 1), false, uv,
                                               nullptr, &support));
    hole.limits.push_back(hole.curves.back()->GetLimits());
  }
  return hole;
}

// The code of the error that running a fill raises, 0 when it fills.
unsigned RunCode(QelFillSurface& fill, std::string& text) {
  try {
    fill.Run();
  } catch (const QelError& e) {
    text = e.what();
    return e.GetId();
  }
  return 0;
}

// The (u, v) ellipses of the corners: (cu, cv, ru, rv).
constexpr double kTerrainCorners[4] = {0.5, 0.5, 0.3, 0.3};
constexpr double kBumpCorners[4] = {0.5, -0.3, 9, 8};

// Five and six sides in tangency, one with a double end pole.
// Its comb was asked across its null derivative there, where the comb's own frame was null too:
// the comb's approximation cut its first arc down to 1e-10 and the fill was refused at every level
// (0x2000c). From the levels that take a side's own corner tangents and the comb's frame from the
// side's geometry, and read the fill's normal inside a corner where a border stands still, three
// of the four terrain holes filled within the tolerances. The corner compatibility then read the
// border's tangent at that corner as its null leg: the decomposition failed there, the next
// border's cross vectors were pulled to zero by the corner's vector and out of the support's
// tangent plane, and that border took none of the twist. The terrain pentagon with its last pole
// doubled was refused 0.72 degrees off, and the pentagon on the bump with its first pole doubled
// 1.22 degrees off, until the corner compatibility read such a border along its geometry. The
// next side's row of cross vectors, pulled to that border's null derivative, then left the planes
// of its vectors near the corner, and the other three holes on the bump were refused 0.69 to 1.16
// degrees off along that side until the pulled row was kept in those planes.
TEST_F(FillSurfaceTest, ASideWithADoubleEndPoleInTangencyFillsItsHole) {
  const QelNurbsSurface* terrain = Terrain(*factory, 8);
  const QelNurbsSurface* bump = ShearedBump(*factory);
  const short newest = GetKqfVyrLevel();
  const short nullFrame = QelVyrVersionLevel_Comb_FrameAlongTheCurveWhereItStandsStill - 1;
  const short nullTangents = QelVyrVersionLevel_Fill_OwnCornerTangentsFromTheSidesGeometry - 1;
  const short nullCornerTangent = QelVyrVersionLevel_Fill_CornerTangentAlongTheBordersGeometry - 1;
  const short rowOffItsPlanes = QelVyrVersionLevel_Fill_StillCornerRowKeptInItsPlanes - 1;
  const struct {
    bool onBump;  // else the terrain
    int sides;
    bool atEnd;  // the last two poles equal, else the first two
    short level;
    unsigned refusal;  // 0 when it fills
  } rows[] = {{false, 5, false, newest, 0},
              {false, 6, false, newest, 0},
              {false, 6, true, newest, 0},
              {false, 5, true, newest, 0},
              {true, 5, false, newest, 0},
              {true, 5, true, newest, 0},
              {true, 6, false, newest, 0},
              {true, 6, true, newest, 0},
              {true, 5, true, rowOffItsPlanes, 0x20017},
              {true, 6, false, rowOffItsPlanes, 0x20017},
              {true, 6, true, rowOffItsPlanes, 0x20017},
              {false, 5, true, nullCornerTangent, 0x20017},
              {true, 5, false, nullCornerTangent, 0x20017},
              {false, 5, false, nullFrame, 0x2000c},
              {false, 6, true, nullTangents, 0x2000c}};
  for (const auto& row : rows) {
    const int n = row.sides;
    SCOPED_TRACE(std::string(row.onBump ? "bump, " : "terrain, ") + std::to_string(n) + " sides, " +
                 (row.atEnd ? "end" : "start") + " pole doubled at level " +
                 std::to_string(row.level));
    const QelNurbsSurface* support = row.onBump ? bump : terrain;
    DoublePoleHole hole = MakeDoublePoleHole(
        *factory, *support, row.onBump ? kBumpCorners : kTerrainCorners, n, row.atEnd);
    std::unique_ptr<QelFillSurface> fill(
        CreateFillSurface(factory, n, hole.curves.data(), hole.limits.data(), QelSkillAdvanced));
    fill->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(row.level));
    for (int k = 1; k <= n; ++k) fill->SetContinuity(k, 1);
    std::string text;
    const unsigned code = RunCode(*fill, text);
    EXPECT_EQ(code, row.refusal) << text;
    if (code != 0) continue;
    const Deviations worst = MeasureOnSupport(factory, hole.lines, *support, Surfaces(*fill));
    EXPECT_LE(worst.distance, 1e-3);
    EXPECT_LE(worst.angle, 0.5);
  }
}

// The four-sided fill from multiforms makes its combs compatible through the same corner
// compatibility: the combs that the fill of four sides asks, one of them standing still at an
// end, given back as the sides' multiforms (made at the level of each row, which their corner
// compatibility follows). Read as a null leg, that corner left the next side of the terrain hole
// 0.52 degrees off the terrain. The fill's side measure reads the comb that stands still along
// its geometry there: read across its null derivative, the hole on the bump was refused 43.7
// degrees off, where it lies within 0.35 degrees of the bump.
TEST_F(FillSurfaceTest, FourGivenCombsOneStandingStillFillTheirHole) {
  const QelNurbsSurface* terrain = Terrain(*factory, 8);
  const QelNurbsSurface* bump = ShearedBump(*factory);
  const short nullLeg = QelVyrVersionLevel_Fill_CornerTangentAlongTheBordersGeometry - 1;
  const short nullTangent =
      QelVyrVersionLevel_Fill_GivenCombReadAlongItsGeometryWhereItStandsStill - 1;
  const struct {
    bool onBump;  // else the terrain
    bool atEnd;   // the last two poles equal, else the first two
    short level;
    bool fills;
  } rows[] = {{false, true, GetKqfVyrLevel(), true},
              {false, true, nullLeg, false},
              {true, false, GetKqfVyrLevel(), true},
              {true, false, nullTangent, false}};
  for (const auto& row : rows) {
    const short level = row.level;
    SCOPED_TRACE(std::string(row.onBump ? "bump, " : "terrain, ") + (row.atEnd ? "end" : "start") +
                 " pole doubled at level " + std::to_string(level));
    const QelNurbsSurface* support = row.onBump ? bump : terrain;
    DoublePoleHole hole = MakeDoublePoleHole(
        *factory, *support, row.onBump ? kBumpCorners : kTerrainCorners, 4, row.atEnd);
    QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
    std::unique_ptr<QelFillSurface> maker(
        CreateFillSurface(factory, 4, hole.curves.data(), hole.limits.data(), QelSkillAdvanced));
    maker->SetSoftwareConfiguration(configuration);
    for (int k = 1; k <= 4; ++k) maker->SetContinuity(k, 1);
    const std::unique_ptr<QelFrFNurbsMultiForm*[]> made(maker->ComputeCombs());
    ASSERT_NE(made, nullptr);
    std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> combs;
    for (int k = 0; k < 4; ++k) combs.emplace_back(made[k]);
    const int still = row.atEnd ? combs[1]->GetNumberOfCPsByForm() : 2;
    ASSERT_LE(combs[1]->GetOneControlPoint(still, 1).DistanceTo(
                  combs[1]->GetOneControlPoint(still - 1, 1)),
              1e-12);  // the comb stands still where its side does
    const QelFrFNurbsMultiForm* forms[4];
    for (int k = 0; k < 4; ++k) {
      combs[k]->SetSoftwareConfiguration(configuration);
      forms[k] = combs[k].get();
    }
    int continuities[4] = {1, 1, 1, 1};
    std::unique_ptr<QelFillSurface> fill(CreateFillSurface(factory, 4, hole.curves.data(),
                                                           hole.limits.data(), 4, forms,
                                                           continuities, QelSkillAdvanced));
    fill->SetSoftwareConfiguration(configuration);
    std::string text;
    const unsigned code = RunCode(*fill, text);
    if (!row.fills) {
      EXPECT_EQ(code, 0x20017u) << text;
      continue;
    }
    ASSERT_EQ(code, 0u) << text;
    const Deviations worst = MeasureOnSupport(factory, hole.lines, *support, Surfaces(*fill));
    EXPECT_LE(worst.distance, 1e-3);
    EXPECT_LE(worst.angle, 0.5);
  }
}

// The square [0.2, 0.8]^2 of the terrain with its corner (0.8, 0.8) cut: four iso sides, whose
// strips are the terrain's own pole rows, and one diagonal.
TEST_F(FillSurfaceTest, IsoSidesKeepTheTerrainsOwnRows) {
  const QelNurbsSurface* terrain = Terrain(*factory, 8);
  const double corners[5][2] = {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.6}, {0.6, 0.8}, {0.2, 0.8}};
  std::vector<const QelPLine*> lines;
  std::vector<const QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
  for (int k = 0; k < 5; ++k) {
    const double* a = corners[k];
    const double* b = corners[(k + 1) % 5];
    lines.push_back(factory->CreatePLine(terrain->CreateParam(a[0], a[1]),
                                         terrain->CreateParam(b[0], b[1]), terrain));
    curves.push_back(lines.back());
    limits.push_back(lines.back()->GetLimits());
  }
  std::unique_ptr<QelFillSurface> fill(
      CreateFillSurface(factory, 5, curves.data(), limits.data(), QelSkillAdvanced));
  fill->SetSoftwareConfiguration(config);
  for (int k = 1; k <= 5; ++k) fill->SetContinuity(k, 1);
  fill->Run();
  const std::vector<QelNurbsSurface*> surfaces = Surfaces(*fill);
  const Deviations worst = MeasureOnSupport(factory, lines, *terrain, surfaces);
  EXPECT_LE(worst.distance, 1e-3);
  EXPECT_LE(worst.angle, 0.5);

  // The middle knot span of the long iso sides, away from the corners: u or v in [0.4, 0.6].
  for (int k : {0, 4}) {
    const QelPLine* side = lines[k];
    const QelCrvLimits piece(QelCrvParam(1.0 / 3, side->GetLimits()),
                             QelCrvParam(2.0 / 3, side->GetLimits()));
    const QelPLine* middle = factory->CreatePLine(side->EvalSurParam(piece.GetLow()),
                                                  side->EvalSurParam(piece.GetHigh()), terrain);
    const Deviations inner = MeasureOnSupport(factory, {middle}, *terrain, surfaces);
    EXPECT_LE(inner.distance, 1e-9) << "side " << k;
    EXPECT_LE(inner.angle * QelPI / 180, 1e-6) << "side " << k;
  }
}

// The scaling of the free half strips of an N-sided loop toward their corners, reached through a
// class of the fill's own.
struct HalfStripScaling : QelFillSurfaceCx2 {
  using QelFillSurfaceCx2::ScaleFreeHalfStripsToTheirCorners;
};

// The six half strips of a triangle, entry 2i from the start of side i to its middle and 2i + 1
// from the middle to its end, each a cubic of two uneven arcs whose poles run at a speed of their
// own, its cross vectors of uneven lengths; side 1 is held in tangency. The vector of a free half
// strip at a corner of the hole takes the length that the neighbouring half strip's end
// derivative asks there, over a third of its range (read here from the end poles of the
// neighbour, p / h times their difference), its vector at the middle of the side is kept, the
// factor between runs linearly in the poles' Greville shares, and every vector keeps its
// direction; the strips of the side in tangency and every boundary are left as they are.
TEST(FillHalfStrips, FreeHalfStripsTakeAtTheCornersTheLengthsTheirNeighboursAsk) {
  constexpr int kPoles = 5;
  const double knotValues[] = {0.0, 0.3, 1.0};
  const QelKnotVector knots = QelKnotVector::CreateClamped(3, knotValues, 1);
  // Greville abscissae of the cubic on [0, 0, 0, 0, 0.3, 1, 1, 1, 1].
  const double greville[kPoles] = {0.0, 0.1, 1.3 / 3.0, 2.3 / 3.0, 1.0};
  const QelMathPoint corners[3] = {QelMathPoint(500.0, -20.0, 3.0), QelMathPoint(530.0, -17.0, 4.0),
                                   QelMathPoint(512.0, 7.0, 9.0)};
  std::vector<QelMathPoint> seed(2 * kPoles);
  std::vector<QelFrFNurbsMultiForm> strips;
  for (int e = 0; e < 6; ++e) {
    const int side = e / 2;
    const QelMathPoint a = corners[side], b = corners[(side + 1) % 3];
    const QelMathPoint middle = (a + b) * 0.5 + QelMathVector(0.0, 0.0, 1.5);
    const QelMathPoint from = e % 2 == 0 ? a : middle, to = e % 2 == 0 ? middle : b;
    QelFrFNurbsMultiForm strip(nullptr, seed.data(), 0, knots, 3, 2);
    for (int j = 1; j <= kPoles; ++j) {
      const double g = std::pow((j - 1) / 4.0, 0.6 + 0.25 * e);
      const QelMathPoint boundary = from + (to - from) * g;
      const QelMathVector cross = QelMathVector(0.3 * e - 1.0, 1.0 + 0.4 * j, 0.2 * j) * (1.0 + e);
      strip.SetOneControlPoint(j, 1, boundary);
      strip.SetOneControlPoint(j, 2, boundary + cross);
    }
    strips.push_back(strip);
  }
  const int continuities[3] = {0, 1, 0};
  const std::vector<QelFrFNurbsMultiForm> given = strips;
  HalfStripScaling::ScaleFreeHalfStripsToTheirCorners(3, strips.data(), continuities);

  const auto cross = [](const QelFrFNurbsMultiForm& strip, int j) {
    return strip.GetOneControlPoint(j, 2) - strip.GetOneControlPoint(j, 1);
  };
  for (int e = 0; e < 6; ++e) {
    SCOPED_TRACE("half strip " + std::to_string(e));
    for (int j = 1; j <= kPoles; ++j) {
      EXPECT_EQ(strips[e].GetOneControlPoint(j, 1), given[e].GetOneControlPoint(j, 1));
    }
    if (continuities[e / 2] != 0) {
      for (int j = 1; j <= kPoles; ++j) {
        EXPECT_EQ(strips[e].GetOneControlPoint(j, 2), given[e].GetOneControlPoint(j, 2));
      }
      continue;
    }
    const bool firstHalf = e % 2 == 0;
    // The neighbour's derivative at the corner: 3 / 0.3 (P2 - P1) at its start, 3 / 0.7 (P5 - P4)
    // at its end.
    const QelFrFNurbsMultiForm& neighbour = given[firstHalf ? (e + 5) % 6 : (e + 1) % 6];
    const double asked =
        firstHalf
            ? (neighbour.GetOneControlPoint(5) - neighbour.GetOneControlPoint(4)).Norm() / 0.7
            : (neighbour.GetOneControlPoint(2) - neighbour.GetOneControlPoint(1)).Norm() / 0.3;
    const int corner = firstHalf ? 1 : kPoles, middle = firstHalf ? kPoles : 1;
    EXPECT_NEAR(cross(strips[e], corner).Norm(), asked, 1e-12 * asked);
    EXPECT_EQ(strips[e].GetOneControlPoint(middle, 2), given[e].GetOneControlPoint(middle, 2));
    const double atCorner = asked / cross(given[e], corner).Norm();
    for (int j = 1; j <= kPoles; ++j) {
      const double towardsCorner = firstHalf ? 1.0 - greville[j - 1] : greville[j - 1];
      const QelMathVector expected = cross(given[e], j) * (1.0 + (atCorner - 1.0) * towardsCorner);
      EXPECT_LT((cross(strips[e], j) - expected).Norm(), 1e-12 * expected.Norm()) << "pole " << j;
    }
  }
}

}  // namespace
}  // namespace galvorn
