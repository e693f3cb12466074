#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/fill/fill_surface.h"
#include "support/geometry_fixture.h"
#include "surface/fill/fill_surface_cx2.h"

namespace galvorn {
namespace {

// A hole on a surface whose sides are lines of its (u, v) between the corners given as angles
// (or heights), times the lengths per unit that the surface's parameters take.
struct Hole {
  std::vector<const QelPLine*> lines;
  std::vector<const QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
};

// `wrap` moves each side whose start lies before u = 0 by one turn, as a modeller brings each
// p-curve into the support's range on its own.
Hole MakeHole(const QelGeoFactory& factory, const QelSurface& support,
              const std::vector<std::pair<double, double>>& corners, double ku, double kv,
              bool wrap) {
  Hole hole;
  const int n = static_cast<int>(corners.size());
  for (int k = 0; k < n; ++k) {
    auto a = corners[k];
    auto b = corners[(k + 1) % n];
    if (wrap && a.first < 0) {
      a.first += 2 * QelPI;
      b.first += 2 * QelPI;
    }
    hole.lines.push_back(factory.CreatePLine(support.CreateParam(ku * a.first, kv * a.second),
                                             support.CreateParam(ku * b.first, kv * b.second),
                                             &support));
    hole.curves.push_back(hole.lines.back());
    hole.limits.push_back(hole.lines.back()->GetLimits());
  }
  return hole;
}

// n corners about (cu, cv), of half extents (ru, rv), turned by `phase`.
std::vector<std::pair<double, double>> Around(int n, double cu, double cv, double ru, double rv,
                                              double phase = 0.2) {
  std::vector<std::pair<double, double>> corners;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * QelPI * k / n + phase;
    corners.push_back({cu + ru * std::cos(a), cv + rv * std::sin(a)});
  }
  return corners;
}

struct Deviations {
  double distance = 0.0;
  double angle = 0.0;  // degrees, folded into 0 to 90
};

// 201 points of each side projected onto every surface of the fill: the nearest distance, and the
// angle between the support's normal at the side and the fill's at the foot.
Deviations Measure(const QelGeoFactory* factory, const Hole& hole, QelFillSurface& fill) {
  fill.Beginning();
  EXPECT_TRUE(fill.Next());
  QelSurface** surfaces = fill.GetSurface();
  Deviations worst;
  for (const QelPLine* side : hole.lines) {
    for (int s = 0; s <= 200; ++s) {
      const QelCrvParam t(s / 200.0, side->GetLimits());
      const QelMathPoint p = side->EvalPoint(t);
      double nearest = 1e300;
      QelMathVector fillNormal;
      for (int j = 0; j < fill.GetNumberOfSurfaces(); ++j) {
        const std::unique_ptr<QelDistanceMinPtSur> distance(
            QelCreateDistanceMin(factory, nullptr, p, surfaces[j]));
        if (distance->GetDistance() < nearest) {
          nearest = distance->GetDistance();
          surfaces[j]->EvalNormal(distance->GetSurParam(), fillNormal);
        }
      }
      QelMathVector supportNormal;
      side->GetSupport()->EvalNormal(side->EvalSurParam(t), supportNormal);
      double angle = supportNormal.GetAngleTo(fillNormal);
      if (angle > QelPI / 2) angle = QelPI - angle;
      worst.distance = std::max(worst.distance, nearest);
      worst.angle = std::max(worst.angle, angle * 180 / QelPI);
    }
  }
  return worst;
}

QelMathAxis Frame() {
  return QelMathAxis(QelMathPoint(3, -2, 5), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0),
                     QelMathVector(0, 0, 1));
}

class FillMeasuredTest : public GeometryTest {
 protected:
  std::unique_ptr<QelFillSurface> Tangent(const Hole& hole) {
    const int n = static_cast<int>(hole.curves.size());
    std::unique_ptr<QelFillSurface> fill(
        CreateFillSurface(factory, n, const_cast<const QelCurve**>(hole.curves.data()),
                          const_cast<QelCrvLimits*>(hole.limits.data()), QelSkillAdvanced));
    fill->SetSoftwareConfiguration(config);
    for (int k = 1; k <= n; ++k) fill->SetContinuity(k, 1);
    return fill;
  }

  // A square hole of side 10 on the plane through (1, 2, 3) parallel to x and y, its sides
  // p-lines running round it from the origin of the plane's parameters.
  Hole SquareOnPlane() {
    const QelPlane* plane = factory->CreatePlane(
        QelMathPlane(QelMathPoint(1, 2, 3), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
    const double corners[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    Hole hole;
    for (int k = 0; k < 4; ++k) {
      const double* a = corners[k];
      const double* b = corners[(k + 1) % 4];
      const QelPLine* line = factory->CreatePLine(plane->CreateParam(a[0], a[1]),
                                                  plane->CreateParam(b[0], b[1]), plane);
      hole.lines.push_back(line);
      hole.curves.push_back(line);
      hole.limits.push_back(line->GetLimits());
    }
    return hole;
  }

  // R 30, r 10: u runs 30 per radian, v 10.
  const QelTorus* torus = factory->CreateTorus(Frame(), 30, 0, 2 * QelPI, 10, 0, 2 * QelPI);
  // Radius 10: u runs 10 per radian, v is the height.
  const QelCylinder* tube = factory->CreateCylinder(Frame(), 10, -50, 50, 0, 2 * QelPI);
};

// Holes that cross the seams of a torus, whole or with each side brought into the range on its
// own, and a hole over 110 degrees of a tube, across its seam and away from it.
struct Case {
  const char* name;
  bool onTorus;
  std::vector<std::pair<double, double>> corners;
  bool wrap;
  bool foldedBefore = false;  // turned over, and was refused, before the spanned network
};

// The level before the network that spans the sides' middles, at which some holes turned over.
QelSoftwareConfiguration* BeforeTheSpannedNetwork() {
  return GetVyrSoftwareConfiguration(QelVyrVersionLevel_Fill_NetworkSpannedByTheMiddles - 1);
}

void ExpectFold(QelFillSurface& fill) {
  try {
    fill.Run();
    ADD_FAILURE() << "a folded fill was answered";
  } catch (const QelFrFOpeInputError& error) {
    EXPECT_EQ(error.GetId(), 0x20017u);
    EXPECT_STREQ(error.GetParameter(2), "Fold");
  }
}

// The least cosine between the normals of the fill and of the support at the foot of each of
// 25 x 25 samples of every patch: below 0 where the fill turns over against its support. `sense`
// -1 takes the fill's normal the other way round, for a hole whose sides run the other way.
double InsideCosine(QelGeoFactory* factory, QelFillSurface& fill, const QelSurface& support,
                    double sense = 1) {
  fill.Beginning();
  fill.Next();
  QelSurface** patches = fill.GetSurface();
  std::unique_ptr<QelDistanceMinPtSur> foot(
      QelCreateDistanceMin(factory, nullptr, QelMathPoint(), &support));
  double least = 1;
  for (int k = 0; k < fill.GetNumberOfSurfaces(); ++k) {
    const QelSurLimits limits = patches[k]->GetLimits();
    for (int a = 0; a <= 24; ++a) {
      for (int b = 0; b <= 24; ++b) {
        const QelSurParam at(a / 24.0, b / 24.0, limits);
        QelMathVector normal, reference;
        patches[k]->EvalNormal(at, normal);
        foot->SetPoint(patches[k]->EvalPoint(at));
        foot->Run();
        support.EvalNormal(foot->GetSurParam(), reference);
        least = std::min(least, sense * normal.Dot(reference));
      }
    }
  }
  return least;
}

TEST_F(FillMeasuredTest, HolesAcrossSeamsMeetTheirSupports) {
  const double tubeHalf = 110 * QelPI / 360;
  const Case cases[] = {
      {"torus, five sides across the seam in u", true, Around(5, 0.0, 1.0, 0.35, 0.5), false},
      {"torus, five sides brought into the range", true, Around(5, 0.0, 1.0, 0.35, 0.5), true},
      {"torus, four sides across both seams", true, Around(4, 0.0, 0.0, 0.35, 0.5), false},
      // Its least-squares central network leaves two mid-sides some 80 degrees from the way to
      // them, and a patch turned over there.
      {"torus, six sides brought into the range", true, Around(6, 0.1, 0.2, 0.5, 0.7), true, true},
      {"tube, 110 degrees, five sides across the seam", false, Around(5, 0.0, 0.0, tubeHalf, 12),
       false},
      {"tube, 110 degrees, four iso sides",
       false,
       {{3 - tubeHalf, -10}, {3 + tubeHalf, -10}, {3 + tubeHalf, 12}, {3 - tubeHalf, 12}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QelSurface& support = c.onTorus ? static_cast<const QelSurface&>(*torus) : *tube;
    const Hole hole =
        MakeHole(*factory, support, c.corners, c.onTorus ? 30 : 10, c.onTorus ? 10 : 1, c.wrap);
    if (c.foldedBefore) {
      std::unique_ptr<QelFillSurface> before = Tangent(hole);
      before->SetSoftwareConfiguration(BeforeTheSpannedNetwork());
      ExpectFold(*before);
    }
    std::unique_ptr<QelFillSurface> fill = Tangent(hole);
    fill->Run();
    const Deviations worst = Measure(factory, hole, *fill);
    EXPECT_LE(worst.distance, 1e-3);
    EXPECT_LE(worst.angle, 0.5);
    EXPECT_GT(InsideCosine(factory, *fill, support), 0.0);
  }
}

// Four-sided holes between two meridians and two parallels of a sphere, whose normals span more
// than a right angle both ways: a sound fill leans more than a right angle from the sides on one
// side of a sample, but never from all four.
TEST_F(FillMeasuredTest, DeepHolesOnASphereFillAndMeetTheirSides) {
  const double degree = QelPI / 180, radius = 20;
  const struct {
    const char* name;
    QelMathPoint centre;
    double longitude, latitude;  // extents in degrees, about longitude 110 and latitude 0
    bool reversed;
  } cases[] = {
      {"200 by 120 degrees", QelMathPoint(3, -2, 5), 200, 120, false},
      {"160 by 140 degrees, far from the origin, run the other way", QelMathPoint(1e5, -3e4, 2e4),
       160, 140, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QelSphere* sphere =
        factory->CreateSphere(QelMathAxis(c.centre, QelMathVector(1, 0, 0), QelMathVector(0, 1, 0),
                                          QelMathVector(0, 0, 1)),
                              radius, 0, 2 * QelPI, -QelPI / 2, QelPI / 2);
    const double u0 = (110 - c.longitude / 2) * degree, u1 = (110 + c.longitude / 2) * degree;
    const double v = c.latitude / 2 * degree;
    std::vector<std::pair<double, double>> corners = {{u0, -v}, {u1, -v}, {u1, v}, {u0, v}};
    if (c.reversed) std::reverse(corners.begin(), corners.end());
    const Hole hole = MakeHole(*factory, *sphere, corners, radius, radius, false);
    std::unique_ptr<QelFillSurface> fill = Tangent(hole);
    fill->Run();
    const Deviations worst = Measure(factory, hole, *fill);
    EXPECT_LE(worst.distance, 1e-3);
    EXPECT_LE(worst.angle, 0.5);
    EXPECT_GT(InsideCosine(factory, *fill, *sphere, c.reversed ? -1 : 1), 0.9);
  }
}

// A sound fill run again with a tension that turns it over near its centre (its normal against
// the tube's down to cos -0.8, measured with the check off): the run is refused, and the result
// of the first run stays as it was, surfaces and shapes, with nothing left in the factory.
TEST_F(FillMeasuredTest, AFoldedRerunKeepsTheEarlierResult) {
  const Hole hole = MakeHole(*factory, *tube, Around(5, 3.0, 0.0, 0.9, 12), 10, 1, false);
  std::unique_ptr<QelFillSurface> fill = Tangent(hole);
  fill->Run();
  EXPECT_GT(InsideCosine(factory, *fill, *tube), 0.9);
  std::vector<QelSurface*> surfaces(fill->GetSurface(), fill->GetSurface() + 5);
  std::vector<QelMathPoint> before;
  for (QelSurface* surface : surfaces) {
    before.push_back(surface->EvalPoint(QelSurParam(0.7, 0.4, surface->GetLimits())));
  }
  const int objects = factory->GetNumberOfObjects();
  fill->SetTension(1, 6);
  try {
    fill->Run();
    ADD_FAILURE() << "a folded fill was answered";
  } catch (const QelFrFOpeInputError& error) {
    EXPECT_EQ(error.GetId(), 0x20017u);
    EXPECT_STREQ(error.GetParameter(2), "Fold");
  }
  EXPECT_EQ(factory->GetNumberOfObjects(), objects);
  fill->Beginning();
  ASSERT_TRUE(fill->Next());
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(fill->GetSurface()[k], surfaces[k]);
    const QelMathPoint now =
        surfaces[k]->EvalPoint(QelSurParam(0.7, 0.4, surfaces[k]->GetLimits()));
    EXPECT_EQ((now - before[k]).Norm(), 0.0) << k;
  }
}

// Exact rational patches of a sphere of radius 7, on uneven knots: bands whose normals turn more
// than a right angle both ways, and patches with a side collapsed at a pole, where Su x Sv
// vanishes and its computed value is rounding; none folds, by the first measure or by the newest,
// which also looks for pleats and dents. A bicubic whose u derivative changes sign folds by both.
TEST_F(FillMeasuredTest, TheFoldMeasureTakesSoundPatchesOfASphere) {
  const double degree = QelPI / 180;
  // Rational quadratic arcs of the unit circle from `from` to `to`, one per knot interval.
  struct Arcs {
    std::vector<double> x, y, w;
    QelKnotVector knots;
  };
  const auto arcs = [](double from, double to, const std::vector<double>& knots) {
    const int count = static_cast<int>(knots.size()) - 1;
    const double half = (to - from) / count / 2;
    Arcs result;
    for (int k = 0; k <= 2 * count; ++k) {
      const double scale = k % 2 == 1 ? 1 / std::cos(half) : 1.0;
      const double x = std::cos(from + k * half) * scale;
      result.x.push_back(std::abs(x) < 1e-15 ? 0.0 : x);  // a pole of the sphere exactly
      result.y.push_back(std::sin(from + k * half) * scale);
      result.w.push_back(k % 2 == 1 ? std::cos(half) : 1.0);
    }
    std::vector<int> multiplicities(count + 1, 2);
    multiplicities.front() = multiplicities.back() = 3;
    result.knots = QelKnotVector(2, 0, count + 1, knots.data(), multiplicities.data());
    return result;
  };
  const auto sphere = [&](double lon0, double lon1, double lat0, double lat1,
                          const QelMathPoint& centre, bool reversed) {
    const Arcs u = arcs(lon0 * degree, lon1 * degree, {0, 0.7, 2.0, 2.3});
    const Arcs v = arcs(lat0 * degree, lat1 * degree, {0.5, 1.0, 3.0});
    const int countU = static_cast<int>(u.x.size()), countV = static_cast<int>(v.x.size());
    std::vector<QelMathPoint> poles;
    std::vector<double> weights;
    for (int i = 0; i < countU; ++i) {
      const int k = reversed ? countU - 1 - i : i;
      for (int j = 0; j < countV; ++j) {
        poles.push_back(centre +
                        QelMathVector(7 * v.x[j] * u.x[k], 7 * v.x[j] * u.y[k], 7 * v.y[j]));
        weights.push_back(u.w[k] * v.w[j]);
      }
    }
    return QelFrFNurbsBipar(config, poles.data(), 1, u.knots, v.knots, countU, countV,
                            weights.data());
  };
  const QelMathPoint far(1e5, -7e4, 3e4);
  const struct {
    const char* name;
    QelFrFNurbsBipar patch;
  } sound[] = {
      {"band of 270 by 160 degrees", sphere(20, 290, -80, 80, QelMathPoint(), false)},
      {"band far from the origin", sphere(20, 290, -80, 80, far, false)},
      {"up to the north pole", sphere(10, 110, 10, 90, QelMathPoint(), false)},
      {"from the south pole, far, reversed", sphere(10, 110, -90, 10, far, true)},
      {"past the equator to the pole", sphere(10, 210, -30, 90, far, true)},
  };
  for (const auto& row : sound) {
    for (const short level : {short(0), GetKqfVyrLevel()}) {
      EXPECT_EQ(QelFillSurfaceCx2::FindFold({&row.patch}, false, level), -1)
          << row.name << ", level " << level;
    }
  }

  std::vector<QelMathPoint> poles;
  const double xs[] = {0, 3, -1, 2};  // x' = 3 (3, -4, 3) . (Bernstein of degree 2) < 0 at 1/2
  for (double x : xs) {
    for (int j = 0; j < 4; ++j) poles.push_back(far + QelMathVector(x, j, 0.1 * x * j));
  }
  const QelFrFNurbsBipar folded(config, poles.data(), 4, 4);
  for (const short level : {short(0), GetKqfVyrLevel()}) {
    EXPECT_EQ(QelFillSurfaceCx2::FindFold({&folded}, false, level), 0) << level;
  }
}

// The fold readings kept over a run answer by a patch's contents, not by where it lies: a patch
// reshaped in place between two readings, from folding to sound and back, reads as it now is,
// and as it reads with nothing kept.
TEST_F(FillMeasuredTest, FoldReadingsKeptFollowAPatchReshapedInPlace) {
  const QelMathPoint far(1e5, -7e4, 3e4);
  const auto shaped = [&](QelFrFNurbsBipar& patch, bool folding) {
    const double folded[] = {0, 3, -1, 2}, sound[] = {0, 1, 2, 3};
    for (int i = 0; i < 4; ++i) {
      const double x = folding ? folded[i] : sound[i];
      for (int j = 0; j < 4; ++j) {
        patch.SetOneControlPoint(i + 1, j + 1, far + QelMathVector(x, j, 0.1 * x * j));
      }
    }
  };
  std::vector<QelMathPoint> poles(16, far);
  QelFrFNurbsBipar patch(config, poles.data(), 4, 4);
  const QelFillSurfaceCx2::FoldReadingsKept kept;
  for (const bool folding : {true, false, true}) {
    shaped(patch, folding);
    for (const short level : {short(0), GetKqfVyrLevel()}) {
      EXPECT_EQ(QelFillSurfaceCx2::FindFold({&patch}, false, level), folding ? 0 : -1) << level;
      EXPECT_EQ(QelFillSurfaceCx2::FindFold({&patch, &patch}, true, level), folding ? 0 : -1);
    }
  }
}

// The readings kept hold their keys within the bytes they were given, the oldest given up first:
// six patches far from the origin, folding and sound in turn, read twice round within a bound of
// two and a half keys, each as it reads with nothing kept, those given up read anew; a bound
// below one key keeps nothing.
TEST_F(FillMeasuredTest, FoldReadingsKeptHoldTheirKeysWithinTheirBound) {
  std::vector<QelFrFNurbsBipar> patches;
  patches.reserve(6);
  for (int k = 0; k < 6; ++k) {
    const QelMathPoint corner(1e5 + 7 * k, -7e4, 3e4);
    std::vector<QelMathPoint> poles(16, corner);
    patches.emplace_back(config, poles.data(), 4, 4);
    const double folded[] = {0, 3, -1, 2}, sound[] = {0, 1, 2, 3};
    for (int i = 0; i < 4; ++i) {
      const double x = k % 2 == 0 ? folded[i] : sound[i];
      for (int j = 0; j < 4; ++j) {
        patches.back().SetOneControlPoint(i + 1, j + 1, corner + QelMathVector(x, j, 0.1 * x * j));
      }
    }
  }
  const short level = GetKqfVyrLevel();
  std::size_t key = 0;
  {
    const QelFillSurfaceCx2::FoldReadingsKept kept;
    EXPECT_EQ(QelFillSurfaceCx2::FindFold({&patches[0]}, false, level), 0);
    ASSERT_EQ(kept.GetNumberKept(), 1u);
    key = kept.GetKeptBytes();
  }
  ASSERT_GE(key, 16u * 3 * sizeof(double));  // the poles at least
  const std::size_t most = 2 * key + key / 2;
  const QelFillSurfaceCx2::FoldReadingsKept kept(most);
  for (int round = 0; round < 2; ++round) {
    for (int k = 0; k < 6; ++k) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", patch " << k);
      EXPECT_EQ(QelFillSurfaceCx2::FindFold({&patches[k]}, false, level), k % 2 == 0 ? 0 : -1);
      EXPECT_LE(kept.GetKeptBytes(), most);
      EXPECT_EQ(kept.GetNumberKept(), round == 0 && k == 0 ? 1u : 2u);
    }
  }
  const QelFillSurfaceCx2::FoldReadingsKept none(key - 1);
  EXPECT_EQ(QelFillSurfaceCx2::FindFold({&patches[0]}, false, level), 0);
  EXPECT_EQ(none.GetNumberKept(), 0u);
}

// Holes on the torus filled from their own combs, given as tangent multiforms: six sides fill
// without turning over; the multiform fill of eight turned over near its centre, and was refused,
// until the network that spans the sides' middles, from which it fills unfolded.
TEST_F(FillMeasuredTest, AMultiformFillThatTurnedOverFillsFromTheSpannedNetwork) {
  for (const int n : {6, 8}) {
    SCOPED_TRACE(n);
    const Hole hole = MakeHole(
        *factory, *torus, n == 6 ? Around(6, 0.1, 0.2, 0.35, 0.5) : Around(8, 0.1, 0.2, 0.5, 0.7),
        30, 10, true);
    std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> combs;
    {
      std::unique_ptr<QelFillSurface> fromCurves = Tangent(hole);
      QelFrFNurbsMultiForm** made = fromCurves->ComputeCombs();
      for (int k = 0; k < n; ++k) combs.emplace_back(made[k]);
      delete[] made;
    }
    std::vector<const QelFrFNurbsMultiForm*> forms;
    for (const auto& comb : combs) forms.push_back(comb.get());
    std::vector<int> continuities(n, 1);
    std::vector<const QelCurve*> curves = hole.curves;
    std::vector<QelCrvLimits> limits = hole.limits;
    std::unique_ptr<QelFillSurface> fill(CreateFillSurface(factory, n, curves.data(), limits.data(),
                                                           n, forms.data(), continuities.data(),
                                                           QelSkillAdvanced));
    if (n == 8) {
      fill->SetSoftwareConfiguration(BeforeTheSpannedNetwork());
      ExpectFold(*fill);
    }
    fill->SetSoftwareConfiguration(config);
    fill->Run();
    EXPECT_GT(InsideCosine(factory, *fill, *torus), 0.0);
    const Deviations worst = Measure(factory, hole, *fill);
    EXPECT_LE(worst.distance, 1e-3);
    EXPECT_LE(worst.angle, 0.5);
  }
}

// The figure in the message, the number before `unit`.
double FigureOf(const QelError& error, const char* before) {
  const std::string text = error.GetParameter(1);
  const std::size_t at = text.find(before);
  EXPECT_NE(at, std::string::npos) << text;
  return std::strtod(text.c_str() + at + std::string(before).size(), nullptr);
}

// Tolerances tighter than what the fill reaches: the run raises with the side and the figure,
// which bounds the deviation measured from the geometry, and the earlier result stays. The angle
// asked is a tenth of the one reached: from the level that makes a run refused "G1" again on
// support combs fitted closer, the five-sided hole meets a quarter of it (4.3e-4 degrees measured
// for 5.3e-4 asked).
TEST_F(FillMeasuredTest, AMissedToleranceRaisesAndKeepsTheEarlierResult) {
  for (int n : {5, 4}) {
    SCOPED_TRACE(n);
    const Hole hole =
        MakeHole(*factory, *tube, Around(n, 0.0, 0.0, 110 * QelPI / 360, 12), 10, 1, false);
    std::unique_ptr<QelFillSurface> fill = Tangent(hole);
    fill->Run();
    const Deviations truth = Measure(factory, hole, *fill);
    fill->Beginning();
    fill->Next();
    QelSurface* first = fill->GetSurface()[0];
    const QelMathPoint before = first->EvalPoint(first->CreateParam(0.3, 0.4));

    for (int order : {0, 1}) {
      SCOPED_TRACE(order);
      const double tight = order == 0 ? truth.distance / 4 : truth.angle / 10;
      fill->SetTolerance(order, tight);
      fill->SetTension(1, 0.7);
      const int objects = factory->GetNumberOfObjects();
      try {
        fill->Run();
        ADD_FAILURE() << "nothing raised";
      } catch (const QelFrFOpeInputError& error) {
        EXPECT_EQ(error.GetId(), 0x20017u);
        EXPECT_STREQ(error.GetParameter(2), order == 0 ? "G0" : "G1");
        const int side = std::atoi(error.GetParameter(3));
        EXPECT_GE(side, 1);
        EXPECT_LE(side, n);
        // The figure bounds what the samples of the fill found, to its three printed digits, and
        // stays close to it.
        const double figure = FigureOf(error, order == 0 ? "lies " : "lie ");
        const double measured = order == 0 ? truth.distance : truth.angle;
        EXPECT_GE(figure, measured * 0.995);
        EXPECT_LE(figure, measured * 1.1);
      }
      EXPECT_EQ(factory->GetNumberOfObjects(), objects);
      fill->Beginning();
      ASSERT_TRUE(fill->Next());
      EXPECT_EQ(fill->GetSurface()[0], first);
      EXPECT_EQ(first->EvalPoint(first->CreateParam(0.3, 0.4)), before);
      fill->SetTolerance(order, order == 0 ? 1e-3 : 0.5);
      fill->SetTension(1, 1.0);
    }
  }
}

// The multiform fills are measured against the multiforms given: their boundaries and the planes
// of their boundaries and cross vectors. Five and four tangency combs of a hole on the tube.
TEST_F(FillMeasuredTest, MultiformFillsAreMeasuredAgainstTheGivenCombs) {
  for (int n : {5, 4}) {
    SCOPED_TRACE(n);
    const Hole hole = MakeHole(*factory, *tube, Around(n, 0.0, 0.0, 0.8, 10), 10, 1, false);
    std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> combs;
    {
      std::unique_ptr<QelFillSurface> fromCurves = Tangent(hole);
      QelFrFNurbsMultiForm** made = fromCurves->ComputeCombs();
      for (int k = 0; k < n; ++k) combs.emplace_back(made[k]);
      delete[] made;
    }
    // The cross vectors of the first comb tilted by 2 degrees about its chord: its neighbours'
    // planes no longer agree with its own at the corners, so the fill cannot meet all of them.
    QelFrFNurbsMultiForm& tilted = *combs[0];
    const int poles = tilted.GetNumberOfCPsByForm();
    const QelMathVector chord =
        (tilted.GetOneControlPoint(poles, 1) - tilted.GetOneControlPoint(1, 1)).Normalized();
    const double tilt = 2 * QelPI / 180;
    for (int k = 1; k <= poles; ++k) {
      const QelMathVector cross = tilted.GetOneControlPoint(k, 2) - tilted.GetOneControlPoint(k, 1);
      const QelMathVector turned = cross * std::cos(tilt) + chord.Cross(cross) * std::sin(tilt) +
                                   chord * (chord.Dot(cross) * (1 - std::cos(tilt)));
      tilted.SetOneControlPoint(k, 2, tilted.GetOneControlPoint(k, 1) + turned);
    }
    std::vector<const QelFrFNurbsMultiForm*> forms;
    for (const auto& comb : combs) forms.push_back(comb.get());
    std::vector<int> continuities(n, 1);
    std::vector<const QelCurve*> curves = hole.curves;
    std::vector<QelCrvLimits> limits = hole.limits;
    std::unique_ptr<QelFillSurface> fill(CreateFillSurface(factory, n, curves.data(), limits.data(),
                                                           n, forms.data(), continuities.data(),
                                                           QelSkillAdvanced));
    fill->SetSoftwareConfiguration(config);
    fill->SetTolerance(1, 90);
    fill->Run();
    // The angle between the fill and the plane of each comb, 101 points a comb.
    fill->Beginning();
    ASSERT_TRUE(fill->Next());
    double angle = 0.0;
    for (const auto& comb : combs) {
      double low = 0, high = 0;
      comb->GetLimits(low, high);
      for (int s = 0; s <= 100; ++s) {
        const double t = low + (high - low) * s / 100;
        QelMathPoint p;
        QelMathVector tangent;
        comb->EvalAtParameter(t, QelCrvEvalCommand::EvalUpToFirstDerivative, &p, &tangent);
        const QelMathVector wanted = tangent.Cross(comb->EvalPoint(t, 2) - p);
        double nearest = 1e300;
        QelMathVector normal;
        for (int j = 0; j < fill->GetNumberOfSurfaces(); ++j) {
          QelSurface* surface = fill->GetSurface()[j];
          const std::unique_ptr<QelDistanceMinPtSur> distance(
              QelCreateDistanceMin(factory, nullptr, p, surface));
          if (distance->GetDistance() < nearest) {
            nearest = distance->GetDistance();
            surface->EvalNormal(distance->GetSurParam(), normal);
          }
        }
        EXPECT_LE(nearest, 1e-3);
        double a = wanted.GetAngleTo(normal);
        if (a > QelPI / 2) a = QelPI - a;
        angle = std::max(angle, a * 180 / QelPI);
      }
    }
    ASSERT_GT(angle, 0.1);
    fill->SetTolerance(1, angle / 4);
    try {
      fill->Run();
      ADD_FAILURE() << "nothing raised";
    } catch (const QelFrFOpeInputError& error) {
      EXPECT_EQ(error.GetId(), 0x20017u);
      EXPECT_STREQ(error.GetParameter(2), "G1");
      EXPECT_GE(FigureOf(error, "lie "), angle * 0.995);
      EXPECT_LE(FigureOf(error, "lie "), angle * 1.1);
    }
  }
}

// A patch that leaves its border outwards, over the support, is tangent to it there but folded:
// the measure takes the normals in the sense that the way into the hole gives, and finds it half a
// turn off. A square hole of a plane, and a patch along its first side whose middle row of poles
// lies inside the square or outside it.
TEST_F(FillMeasuredTest, APatchFoldedOverItsSupportIsHalfATurnOff) {
  Hole hole = SquareOnPlane();
  QelFillSurfaceG1Cx2 fill(factory, 4, hole.curves.data(), hole.limits.data());
  fill.AnalyseBoundary();
  for (const double middle : {5.0, -3.0}) {
    SCOPED_TRACE(middle);
    QelMathPoint poles[9];
    for (int i = 0; i < 3; ++i) {
      const double ys[3] = {0, middle, 10};
      for (int j = 0; j < 3; ++j) poles[3 * i + j] = QelMathPoint(1 + 5.0 * i, 2 + ys[j], 3);
    }
    const QelFrFNurbsBipar patch(QelMathNurbsBipar(nullptr, poles, 3, 3));
    const int continuities[1] = {1};
    const auto deviations = fill.MeasureSides({{{&patch, 0}}}, continuities);
    EXPECT_LT(deviations[0].distance, 1e-12);
    if (middle > 0) {
      EXPECT_LT(deviations[0].angle, 1e-9);
    } else {
      EXPECT_GT(deviations[0].angle, 179.0);
    }
  }
}

// A border that leaves its side in a narrow tent between close knots, where a few even samples
// along the side see nothing: the measure carries the border's knots onto the side and climbs
// every peak, so that it finds the tent's height, measured here in closed form.
TEST_F(FillMeasuredTest, ANarrowMissBetweenUnevenKnotsIsFound) {
  Hole hole = SquareOnPlane();
  QelFillSurfaceG1Cx2 fill(factory, 4, hole.curves.data(), hole.limits.data());
  fill.AnalyseBoundary();
  // Degree 1 across the side, knots at 0.502, 0.515 and 0.528 along it; the pole at 0.515 is
  // lifted off the plane by `lift`, the others lie on the side and on its parallel at y = 10.
  const double lift = 3e-3;
  const std::vector<double> along = {0, 0.502, 0.515, 0.528, 1};
  const QelKnotVector knotsU = QelKnotVector::CreateClamped(1, along, 1);
  const QelKnotVector knotsV = QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1);
  std::vector<QelMathPoint> poles;
  for (const double u : along) {
    const double z = u == 0.515 ? lift : 0.0;
    poles.push_back(QelMathPoint(1 + 10 * u, 2, 3 + z));
    poles.push_back(QelMathPoint(1 + 10 * u, 12, 3));
  }
  const QelFrFNurbsBipar patch(QelMathNurbsBipar(nullptr, poles.data(), 0, knotsU, knotsV, 5, 2));
  // The farthest point of the side from the tent is below its top: the distance to its slope.
  const double run = 10 * 0.013;
  const double truth = lift * run / std::hypot(run, lift);
  for (const int continuity : {0, 1}) {
    SCOPED_TRACE(continuity);
    const int continuities[1] = {continuity};
    const auto deviations = fill.MeasureSides({{{&patch, 0}}}, continuities);
    // A foot that Newton's steps leave at the tent's kink lies a little farther than the nearest
    // point, never nearer: the figure may stand above the truth, not below it.
    EXPECT_GE(deviations[0].distance, truth * (1 - 1e-9));
    EXPECT_LE(deviations[0].distance, truth * 1.001);
  }
}

// A side lifted off its neighbours' ends by 0.3: no patch can pass through the whole loop, and
// the first run refuses it by the corner where it does not close, leaving nothing behind.
TEST_F(FillMeasuredTest, ALoopThatCannotBeFilledRaisesOnItsFirstRun) {
  const QelKnotVector cubic = QelKnotVector::CreateClamped(3, std::vector<double>{0, 1}, 1);
  std::vector<const QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
  for (int k = 0; k < 5; ++k) {
    auto at = [&](double s) {
      const double a = 2 * QelPI * s / 5;
      return QelMathPoint(10 * std::cos(a), 10 * std::sin(a), k == 2 ? 0.3 : 0.0);
    };
    const std::vector<QelMathPoint> poles = {at(k), at(k + 0.3) + QelMathVector(0, 0, 2),
                                             at(k + 0.7) - QelMathVector(0, 0, 1), at(k + 1)};
    curves.push_back(factory->CreateNurbsCurve(cubic, false, poles));
    limits.emplace_back(0.0, 1.0);
  }
  std::unique_ptr<QelFillSurface> fill(
      CreateFillSurface(factory, 5, curves.data(), limits.data(), QelSkillAdvanced));
  fill->SetSoftwareConfiguration(config);
  {
    ObjectCountCheck nothingLeft(factory);
    try {
      fill->Run();
      ADD_FAILURE() << "nothing raised";
    } catch (const QelFrFOpeInputError& error) {
      EXPECT_EQ(error.GetId(), 0x20017u);
      EXPECT_STREQ(error.GetParameter(2), "G0");
      EXPECT_NEAR(FigureOf(error, "starts "), 0.3, 0.005);
    }
  }
  EXPECT_EQ(fill->IsSurfaceCreated(), 0);
}

// Tangency needs a support: asked on a space curve it is refused, naming the side, and the fill
// goes on in position there; on the sides that lie on the tube it is kept. Curvature, which the
// fill does not build, is refused on a side that has a support too.
TEST_F(FillMeasuredTest, TangencyWithoutASupportAndCurvatureAreRefused) {
  Hole hole = MakeHole(*factory, *tube, Around(5, 0.0, 0.0, 0.8, 10), 10, 1, false);
  const QelPLine* onTube = hole.lines[2];
  const QelCrvLimits& range = hole.limits[2];
  std::vector<QelMathPoint> poles;
  for (int k = 0; k <= 3; ++k) poles.push_back(onTube->EvalPoint(QelCrvParam(k / 3.0, range)));
  const QelNurbsCurve* space = factory->CreateNurbsCurve(
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 1}, 1), false, poles);
  hole.curves[2] = space;
  hole.limits[2] = space->GetLimits();
  std::unique_ptr<QelFillSurface> fill(
      CreateFillSurface(factory, 5, hole.curves.data(), hole.limits.data(), QelSkillAdvanced));
  fill->SetSoftwareConfiguration(config);
  for (int k : {1, 2, 4, 5}) fill->SetContinuity(k, 1);
  try {
    fill->SetContinuity(3, 1);
    ADD_FAILURE() << "nothing raised";
  } catch (const QelFrFOpeInputError& error) {
    EXPECT_EQ(error.GetId(), 0x20004u);
    EXPECT_STREQ(error.GetParameter(1), "Side 3");
    EXPECT_STREQ(error.GetParameter(3), "QelFillSurface");
  }
  fill->SetContinuity(3, 0);
  try {
    fill->SetContinuity(1, 2);
    ADD_FAILURE() << "curvature along side 1 taken";
  } catch (const QelFrFOpeInputError& error) {
    EXPECT_EQ(error.GetId(), 0x20008u);
    EXPECT_STREQ(error.GetParameter(1), "Side 1 continuity");
    EXPECT_STREQ(error.GetParameter(2), "QelFillSurface");
  }
  fill->Run();
  ASSERT_EQ(fill->GetNumberOfSurfaces(), 5);
}

}  // namespace
}  // namespace galvorn
