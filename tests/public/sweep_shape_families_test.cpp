// Lofts through profiles that stand very close together along their guides. Two profiles that
// the sweep computes within the noise length of each other stand at one position and the loft
// refuses them; a little farther apart they are interpolated, and the surface holds every
// profile within the tolerance. Measured and judged as sweep_rows.h says.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/operator/curve_curve_sweep.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "support/curve_families.h"
#include "sweep_rows.h"

namespace galvorn {
namespace {

using test::sweeps::FrontEnd;
using test::sweeps::MakeRow;
using test::sweeps::Row;

QelChainRef ChainOf(QelCurve* curve, QelSoftwareConfiguration* config) {
  QelChainRef chain = QelChainRef::Adopt(CreateCompositeCurve(curve));
  chain->SetSoftwareConfiguration(config);
  return chain;
}

/// A loft between two straight guides `width` apart, one level and one rising, through arcs that
/// bulge above the guides more and more along them, and by `lift` more at the station of that
/// index. The arcs stand at the given distances along the guides, are given in that order, and are
/// rational where asked; the whole lies `origin` from the origin. Lengths are in units of the
/// model `scale`.
struct CloseLoft {
  std::string name;
  std::vector<double> stations;
  double origin = 0;
  bool rational = false;
  int level = GetKqfVyrLevel();
  bool refused = false;  // whether the loft must refuse the stations
  int lifted = -1;
  double lift = 0;
  double scale = 1;
  double width = 4;
};

/// The arcs of a loft at its stations.
std::vector<QelChainRef> ArcsOf(QelGeoFactory& factory, QelSoftwareConfiguration* config,
                                const CloseLoft& loft) {
  const double s = loft.scale;
  const QelMathVector shift = QelMathVector(loft.origin, -0.6 * loft.origin, 0.3 * loft.origin) * s;
  const auto first = [&](double x) { return QelMathPoint(x * s, 0, 0) + shift; };
  const auto second = [&](double x) {
    return QelMathPoint(x * s, loft.width * s, 0.1 * x * s) + shift;
  };
  // Knots off [0, 1], so that no profile parameter equals the sweep's.
  const QelKnotVector knots = QelKnotVector::CreateClamped(2, std::vector<double>{-0.3, 2.2}, 1);
  std::vector<QelChainRef> arcs;
  for (std::size_t k = 0; k < loft.stations.size(); ++k) {
    const double x = loft.stations[k];
    const double lift = static_cast<int>(k) == loft.lifted ? loft.lift : 0.0;
    const QelMathPoint middle = (first(x) + second(x)) * 0.5 +
                                QelMathVector(0, 0.2, 1.0 + 0.05 * x + lift) * (s * loft.width / 4);
    const std::vector<QelMathPoint> poles = {first(x), middle, second(x)};
    const double weights[3] = {1, 0.7, 1};
    QelCurve* arc =
        factory.CreateNurbsCurve(knots, loft.rational, poles, loft.rational ? weights : nullptr);
    arcs.push_back(ChainOf(arc, config));
  }
  return arcs;
}

/// The loft's row. Where no arc is lifted, the result must also hold the course of the arcs
/// between the stations, at 61 stations from the first to the last.
Row MakeLoft(QelGeoFactory& factory, QelSoftwareConfiguration* config, const CloseLoft& loft) {
  const double s = loft.scale;
  const QelMathVector shift = QelMathVector(loft.origin, -0.6 * loft.origin, 0.3 * loft.origin) * s;
  Row row = MakeRow(loft.name, FrontEnd::kCurveCurve, 1e-3 * s);
  row.guides = {
      ChainOf(factory.CreateLine(QelMathPoint() + shift, QelMathPoint(10 * s, 0, 0) + shift),
              config),
      ChainOf(factory.CreateLine(QelMathPoint(0, loft.width * s, 0) + shift,
                                 QelMathPoint(10 * s, loft.width * s, 0.1 * 10 * s) + shift),
              config)};
  row.profiles = ArcsOf(factory, config, loft);
  if (loft.lifted < 0) {
    CloseLoft course = loft;
    const auto [low, high] = std::minmax_element(loft.stations.begin(), loft.stations.end());
    course.stations.clear();
    for (int k = 0; k < 61; ++k)
      course.stations.push_back(*low + (*high - *low) * (k + 0.37) / 61.37);
    row.between = ArcsOf(factory, config, course);
  }
  if (loft.refused) row.refusal = "profiles that stand at one position";
  return row;
}

/// Profiles within the noise length, or a hundred of it, of one another.
std::vector<CloseLoft> CoincidingLofts() {
  return {
      {"a hundredth of the noise length apart",
       {0, 5, 5 + 1e-11, 10},
       0,
       false,
       GetKqfVyrLevel(),
       true},
      {"the same rational, far out", {0, 5, 5 + 1e-11, 10}, 2e4, true, GetKqfVyrLevel(), true},
      {"two profiles only", {4, 4 + 1e-11}, 0, false, GetKqfVyrLevel(), true},
      {"a hundred noise lengths apart", {0, 5, 5 + 1e-7, 10}, 0, false, GetKqfVyrLevel(), true},
      {"the same rational, far out", {0, 5, 5 + 1e-7, 10}, 2e4, true, GetKqfVyrLevel(), true},
  };
}

/// Profiles alike 1e-5 to 1e-2 apart, at the end or given backwards.
std::vector<CloseLoft> ApartLofts() {
  return {
      {"1e-5 apart", {0, 5, 5 + 1e-5, 10}, 0, false},
      {"5e-4 apart, rational, far out", {0, 5, 5 + 5e-4, 10}, 2e4, true},
      {"1e-5 apart at the end, rational", {0, 3, 9.99999, 10}, 0, true},
      {"1e-2 apart, given backwards", {10, 6.01, 6, 2.5, 0}, 0, false},
  };
}

/// Profiles within the resolution of one another that differ by a hundredth or less, or are alike.
std::vector<CloseLoft> DifferingLofts() {
  return {
      {"1e-4 apart, one bulging a hundredth more",
       {0, 5, 5 + 1e-4, 10},
       0,
       false,
       GetKqfVyrLevel(),
       true,
       2,
       0.01},
      {"1e-7 apart, rational, far out, the second sinking",
       {0, 5, 5 + 1e-7, 10},
       2e4,
       true,
       GetKqfVyrLevel(),
       true,
       2,
       -0.01},
      {"two profiles only, 5e-4 apart, a hundredth apart",
       {4, 4 + 5e-4},
       0,
       false,
       GetKqfVyrLevel(),
       true,
       1,
       0.01},
      {"1e-2 apart, one bulging a hundredth more",
       {0, 5, 5 + 1e-2, 10},
       0,
       false,
       GetKqfVyrLevel(),
       false,
       2,
       0.01},
      {"two profiles only, 5e-4 apart, alike", {4, 4 + 5e-4}, 0, false, GetKqfVyrLevel(), true},
      {"two profiles only, 1e-6 apart, alike, rational, far out",
       {4, 4 + 1e-6},
       2e4,
       true,
       GetKqfVyrLevel(),
       true},
      {"three profiles within 2e-6, alike",
       {4, 4 + 1e-6, 4 + 2e-6},
       0,
       false,
       GetKqfVyrLevel(),
       true},
      {"1e-6 apart, one bulging a tenth of the resolution more",
       {0, 5, 5 + 1e-6, 10},
       0,
       false,
       GetKqfVyrLevel(),
       true,
       2,
       1e-4},
      {"1e-4 apart, rational, far out, the second sinking by half the resolution",
       {0, 5, 5 + 1e-4, 10},
       2e4,
       true,
       GetKqfVyrLevel(),
       true,
       2,
       -5e-4},
  };
}

/// Close profiles at model scales 1e-3 and 1e3, and between guides 0.2 to 40 apart.
std::vector<CloseLoft> ScaledAndWideLofts() {
  return {
      {.name = "1e-5 apart, at scale 1e-3", .stations = {0, 5, 5 + 1e-5, 10}, .scale = 1e-3},
      {.name = "5e-4 apart, rational, far out, at scale 1e-3",
       .stations = {0, 5, 5 + 5e-4, 10},
       .origin = 2e4,
       .rational = true,
       .scale = 1e-3},
      {.name = "1e-5 apart at the end, rational, at scale 1e3",
       .stations = {0, 3, 9.99999, 10},
       .rational = true,
       .scale = 1e3},
      {.name = "2e-4 apart, rational, 40 wide",
       .stations = {0, 5, 5 + 2e-4, 10},
       .rational = true,
       .width = 40},
      {.name = "5e-4 apart, 0.5 wide",
       .stations = {0, 5, 5 + 5e-4, 10},
       .refused = true,
       .width = 0.5},
      {.name = "5e-4 apart, rational, 0.2 wide, at scale 1e3",
       .stations = {0, 5, 5 + 5e-4, 10},
       .rational = true,
       .refused = true,
       .scale = 1e3,
       .width = 0.2},
  };
}

/// Profiles that the former levels interpolate.
std::vector<CloseLoft> FormerLevelLofts(int former) {
  return {
      {"former level, 1e-4 apart, one bulging a hundredth more",
       {0, 5, 5 + 1e-4, 10},
       0,
       false,
       QelVyrVersionLevel_Loft_CloseProfilesThatDiffer - 1,
       false,
       2,
       0.01},
      {"former level, a hundredth of the noise length apart",
       {0, 5, 5 + 1e-11, 10},
       0,
       false,
       former,
       false},
  };
}

// The noise length is 1e-9: 1e-11 is a hundredth of it. Below the level that refuses them, such
// stations are interpolated across their span of rounding and the loft misses its middle
// profiles by about a fifth of a unit. Within the resolution, 1e-3, stations are one point of
// the guides: profiles that differ there by a hundredth are refused, since the surface that jumps
// between them swung out of the profiles, 80 units above arcs 1.3 high at 1e-4 apart, and 1e5 at
// 1e-7, all the while passing through every input; so are profiles that differ by less than the
// resolution, which swung the surface off the loft without the second of them by 8.5 units at
// 1e-5 apart for a tenth of the resolution (1.7e3 at 1e-7), and by 6.4e-3 for profiles alike
// 1e-7 apart (1.8e-2 far out); and profiles that all stand at one point of the guides, whose
// shared ends every section kept: the surface shrank onto one profile, 2.5 off the guides' ends.
// Lofts at model scales 1e-3 and 1e3, and between guides 0.2 to 40 apart, are judged alike. The
// sections stand in the frames of their guide segments, whose unit is the segment's length: read
// in those coordinates, the swing refused every close loft at scale 1e-3, alike profiles 1e-5
// apart included, and at scale 1e3 took profiles 0.2 apart whose surface left the course of the
// arcs between them by 2.3 tolerances. A loft that is kept must also hold that course, which a
// surface that swings between the profiles leaves while it holds every one.
TEST(SweepShapeFamiliesTest, LoftsThroughCloseProfilesRefuseOnlyThoseThatCoincide) {
  const int former = QelVyrVersionLevel_Sweep_ShapeDomainsAndCoincidentProfiles - 1;
  std::vector<CloseLoft> lofts = CoincidingLofts();
  for (std::vector<CloseLoft> more :
       {ApartLofts(), DifferingLofts(), ScaledAndWideLofts(), FormerLevelLofts(former)}) {
    lofts.insert(lofts.end(), more.begin(), more.end());
  }
  for (const CloseLoft& loft : lofts) {
    SCOPED_TRACE(loft.name);
    QelGeoFactory* factory =
        VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(loft.scale));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(loft.level);
    {
      const Row row = MakeLoft(*factory, config, loft);
      const test::sweeps::Outcome outcome = test::sweeps::RunRow(*factory, config, row);
      if (loft.level == former) {
        // The former path still interpolates such profiles, as its records expect.
        EXPECT_FALSE(outcome.refused) << outcome.error;
      } else if (loft.refused) {
        EXPECT_TRUE(outcome.refused) << "measured " << outcome.measured;
        EXPECT_NE(outcome.error.find("GeoOpIntLoftInvalidError_ERR_3502"), std::string::npos)
            << outcome.error;
      } else {
        EXPECT_FALSE(outcome.refused) << outcome.error;
        if (!outcome.refused) {
          EXPECT_LE(outcome.measured, row.tolerance);
        }
      }
    }
    QelCloseVyrContainer(factory);
  }
}

/// The uneven stations of five profiles, as shares of a curve's range.
using Stations = std::array<double, 5>;
constexpr Stations kOpenStations = {0.0, 0.23, 0.31, 0.62, 1.0};

/// Five profiles along a family curve at the stations: arcs in the planes normal to the curve,
/// leaving it sideways and bulging more and more, rational where asked, every other one drawn back
/// towards the curve where asked.
std::vector<QelChainRef> FiveProfilesAlong(QelGeoFactory& factory, QelSoftwareConfiguration* config,
                                           const QelNurbsCurve& curve, double size, bool rational,
                                           bool alternate,
                                           const Stations& stations = kOpenStations) {
  const double low = curve.GetLimits().GetLow().GetParam();
  const double high = curve.GetLimits().GetHigh().GetParam();
  const QelKnotVector knots = QelKnotVector::CreateClamped(2, std::vector<double>{0, 1}, 1);
  const double weights[3] = {1, 0.8, 1};
  std::vector<QelChainRef> profiles;
  for (int k = 0; k < 5; ++k) {
    const QelCrvParam at(low + stations[k] * (high - low));
    const QelMathPoint p = curve.EvalPoint(at);
    const QelMathVector tangent = curve.EvalFirstDeriv(at).Normalized();
    // The families' curves never run along z.
    const QelMathVector side = QelMathVector(0, 0, 1).Cross(tangent).Normalized();
    const QelMathVector up = tangent.Cross(side);
    const QelMathPoint end = p + side * size;
    const QelMathPoint middle = p + side * (0.5 * size) + up * ((0.1 + 0.06 * k) * size);
    std::vector<QelMathPoint> poles = {p, middle, end};
    if (alternate && k % 2 == 1) std::reverse(poles.begin(), poles.end());
    profiles.push_back(QelMakeForwardChain(
        {factory.CreateNurbsCurve(knots, rational, poles, rational ? weights : nullptr)}, config));
  }
  return profiles;
}

/// Lofts along each open family curve through five profiles. The surface must hold the curve and
/// every profile within the tolerance, or its checker must report what it misses. Every other
/// profile is also drawn back towards the curve: with one guide, the end at which a profile meets
/// it tells that it runs the other way.
TEST(SweepShapeFamiliesTest, LoftsThroughSeveralProfilesAlongTheCurveFamilies) {
  QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  std::map<FrontEnd, test::sweeps::Tally> tallies;
  for (const CurveFamily& family : OpenCurveFamilies()) {
    SCOPED_TRACE(family.name);
    QelGeoFactory* factory = MakeFamilyFactory(family);
    {
      QelNurbsCurve* curve = MakeFamilyCurve(factory, family);
      QelChainRef guide = QelMakeForwardChain({curve}, config);
      const double least = test::sweeps::LeastCurvatureRadius(*guide);
      const double size = std::min(0.3 * least, 4 * family.scale);
      for (const bool alternate : {false, true}) {
        Row row = MakeRow(family.name + ", loft through five profiles" +
                              (alternate ? ", every other drawn back" : ""),
                          FrontEnd::kCurveCurve, 1e-3 * family.scale);
        row.guides = {guide};
        row.profiles =
            FiveProfilesAlong(*factory, config, *curve, size, family.rational, alternate);
        const test::sweeps::Outcome outcome = test::sweeps::RunRow(*factory, config, row);
        test::sweeps::Judge(row, outcome, family.scale, factory->GetResolution(0),
                            tallies[row.frontEnd]);
      }
    }
    QelCloseVyrContainer(factory);
  }
  test::sweeps::PrintTallies(tallies);
}

// Lofts round the closed family curves through five profiles, the seam at the first of them or
// between the last and the first: the surface must hold the loop and every profile, and close on
// itself with its tangent plane. The interpolation of the sections by the global quintic spline has
// free ends: the former level answered success with surfaces whose borders at a seam between two
// profiles lay 13 to 215 tolerances apart, and that creased by 0.013 to 0.071 rad at a profile on
// the seam.
TEST(SweepShapeFamiliesTest, LoftsThroughSeveralProfilesRoundTheClosedCurveFamilies) {
  constexpr Stations kSeamAtAProfile = {0.0, 0.23, 0.31, 0.62, 0.85};
  constexpr Stations kSeamBetween = {0.1, 0.23, 0.31, 0.62, 0.85};
  std::map<FrontEnd, test::sweeps::Tally> tallies;
  std::vector<CurveFamily> loops;
  for (const CurveFamily& family : CurveFamilies())
    if (family.periodic) loops.push_back(family);
  for (const CurveFamily& family : FarTurnedCurveFamilies())
    if (family.periodic) loops.push_back(family);
  // Small and reversed, large far out in a turned frame.
  CurveFamily small = loops.front(), large = loops.back();
  small.name += " scale 1e-3 reversed";
  small.scale = 1e-3;
  small.reversed = true;
  large.name = "cubic rational periodic 1e4 turned scale 1e3";
  large.scale = 1e3;
  large.origin = 1e4;
  loops.push_back(small);
  loops.push_back(large);
  for (const short level :
       {GetKqfVyrLevel(), short(QelVyrVersionLevel_Loft_ClosedLoftsPeriodic - 1)}) {
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(level);
    const bool newest = level == GetKqfVyrLevel();
    for (const CurveFamily& family : loops) {
      QelGeoFactory* factory = MakeFamilyFactory(family);
      {
        QelNurbsCurve* curve = MakeFamilyCurve(factory, family);
        QelChainRef guide = QelMakeForwardChain({curve}, config);
        guide->SetClosed(1);
        const double least = test::sweeps::LeastCurvatureRadius(*guide);
        const double size = std::min(0.3 * least, 4 * family.scale);
        const double angle = factory->GetTolerance()->GetAngleResolution();
        for (const Stations& stations : {kSeamAtAProfile, kSeamBetween}) {
          const bool between = stations[0] > 0;
          for (const bool alternate : {false, true}) {
            Row row = MakeRow(family.name + ", loft round it, the seam " +
                                  (between ? "between two profiles" : "at a profile") +
                                  (alternate ? ", every other drawn back" : "") +
                                  (newest ? "" : ", former level"),
                              FrontEnd::kCurveCurve, 1e-3 * family.scale);
            SCOPED_TRACE(row.what);
            row.guides = {guide};
            row.profiles = FiveProfilesAlong(*factory, config, *curve, size, family.rational,
                                             alternate, stations);
            row.closesOnItself = true;
            row.largestNormalJump = angle;
            const test::sweeps::Outcome outcome = test::sweeps::RunRow(*factory, config, row);
            if (newest) {
              test::sweeps::Judge(row, outcome, family.scale, factory->GetResolution(0),
                                  tallies[row.frontEnd]);
            } else if (between) {
              EXPECT_GT(outcome.measured, 4 * row.tolerance);
            } else {
              EXPECT_LT(outcome.measured, row.tolerance);
              EXPECT_GT(outcome.normalJump, angle);
            }
          }
        }
      }
      QelCloseVyrContainer(factory);
    }
  }
  test::sweeps::PrintTallies(tallies);
}

/// The family curve as a chain of three pieces, cut at 0.37 and 0.71 of its range: a loft along
/// it marches three domains.
QelChainRef InThreePieces(QelGeoFactory& factory, QelSoftwareConfiguration* config,
                          const CurveFamily& family) {
  std::vector<QelCurve*> pieces;
  for (const auto& [from, to] : {std::pair{0.0, 0.37}, {0.37, 0.71}, {0.71, 1.0}}) {
    QelNurbsCurve* piece = MakeFamilyCurve(&factory, family);
    const double low = piece->GetLimits().GetLow().GetParam();
    const double high = piece->GetLimits().GetHigh().GetParam();
    piece->SetLimits(QelCrvLimits(low + from * (high - low), low + to * (high - low)));
    pieces.push_back(piece);
  }
  return QelMakeForwardChain(pieces, config);
}

/// The finest tolerance that the marching keeps, as a share of the resolution.
constexpr double kMarchingFloor = 0.49999999;

// A result tolerance near the resolution. Below half of it the marching kept half the resolution
// all the same, and the lofts answered success 0.14e-3 to 0.74e-3 of the model scale off their
// profiles for a tolerance of 1e-5, 0.4e-3 to 0.74e-3 for 3e-4: refused. The marching's floor,
// 0.49999999 of the resolution, is what it keeps. The profile between the two close to the start
// fell inside a marched segment, whose checks missed the change of polynomial of the profiles'
// interpolation there: at the floor the loft far from the origin missed it by 1.45 times, and
// the septic by 1.22 to 1.36 times 2 to 4 resolutions, polynomial profiles as rational ones, as
// their checkers reported. Now every success lies within the tolerance, measured from the
// geometry; the former level still answers those misses, and says them.
TEST(SweepShapeFamiliesTest, LoftsKeepAToleranceNearTheResolutionOrRefuseIt) {
  const short former = QelVyrVersionLevel_Loft_MarchedThroughProfileStations - 1;
  for (const short level : {GetKqfVyrLevel(), former}) {
    SCOPED_TRACE(level);
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(level);
    test::sweeps::Tally tally;
    double worst = 0;
    for (const CurveFamily& family : OpenCurveFamilies()) {
      SCOPED_TRACE(family.name);
      QelGeoFactory* factory = MakeFamilyFactory(family);
      {
        QelNurbsCurve* curve = MakeFamilyCurve(factory, family);
        const QelChainRef whole = QelMakeForwardChain({curve}, config);
        const QelChainRef split = InThreePieces(*factory, config, family);
        const double least = test::sweeps::LeastCurvatureRadius(*whole);
        const double size = std::min(0.3 * least, 4 * family.scale);
        for (const double share : {0.01, 0.3, kMarchingFloor, 0.55, 0.6, 1.0, 2.0, 3.0, 4.0}) {
          for (const auto& [rational, guide] :
               {std::pair{true, whole}, {false, whole}, {true, split}}) {
            SCOPED_TRACE(testing::Message() << share << (rational ? " rational" : "")
                                            << (guide == split ? " in three pieces" : ""));
            Row row =
                MakeRow(family.name, FrontEnd::kCurveCurve, share * factory->GetResolution(0));
            row.guides = {guide};
            row.profiles =
                FiveProfilesAlong(*factory, config, *curve, size, rational, family.reversed);
            const test::sweeps::Outcome outcome = test::sweeps::RunRow(*factory, config, row);
            if (share < kMarchingFloor) {
              EXPECT_TRUE(outcome.refused) << "measured " << outcome.measured;
              EXPECT_NE(outcome.error.find("ResultTolerance"), std::string::npos) << outcome.error;
            } else if (level == former) {
              test::sweeps::Judge(row, outcome, family.scale, factory->GetResolution(0), tally);
            } else {
              EXPECT_FALSE(outcome.refused) << outcome.error;
              if (outcome.refused) continue;
              EXPECT_LE(outcome.measured, row.tolerance);
              worst = std::max(worst, outcome.measured / row.tolerance);
            }
          }
        }
      }
      QelCloseVyrContainer(factory);
    }
    if (level == former) {
      EXPECT_GT(tally.reportedMiss, 0);
    } else {
      std::printf("worst %.3f of the tolerance\n", worst);
    }
  }
}

// A result tolerance set after a run changes no input that clears what the run built. A second
// run kept the sections converted for the first one, up to 1.5 times a tolerance of 0.6 of the
// resolution off the profiles where they were built for 2 resolutions, and took a tolerance of a
// hundredth of the resolution that the marching cannot keep, up to 89 times it off, as success.
TEST(SweepShapeFamiliesTest, ASecondRunKeepsAFinerToleranceOrRefusesIt) {
  QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  for (const CurveFamily& family : OpenCurveFamilies()) {
    SCOPED_TRACE(family.name);
    QelGeoFactory* factory = MakeFamilyFactory(family);
    {
      QelNurbsCurve* curve = MakeFamilyCurve(factory, family);
      QelChainRef guide = QelMakeForwardChain({curve}, config);
      const double least = test::sweeps::LeastCurvatureRadius(*guide);
      const double size = std::min(0.3 * least, 4 * family.scale);
      const std::vector<QelChainRef> profiles =
          FiveProfilesAlong(*factory, config, *curve, size, true, family.reversed);
      std::vector<QelFrFCompositeCurve*> guides = {guide.Get()}, raw;
      for (const QelChainRef& profile : profiles) raw.push_back(profile.Get());
      std::unique_ptr<QelCrvCrvSweep> sweep(
          CreateCrvCrvSweep(factory, guides.data(), 1, raw.data(), 5, QelSkillAdvanced));
      sweep->SetSoftwareConfiguration(config);
      for (const double share : {2.0, 0.6, 0.01}) {
        SCOPED_TRACE(share);
        const double tolerance = share * factory->GetResolution(0);
        sweep->SetResultTolerance(tolerance);
        try {
          sweep->Run();
        } catch (const QelFrFOpeInputError& error) {
          EXPECT_LT(share, kMarchingFloor) << error.what();
          continue;
        }
        EXPECT_GE(share, kMarchingFloor);
        const std::vector<QelSurface*> surfaces = test::sweeps::Surfaces(*sweep);
        ASSERT_FALSE(surfaces.empty());
        double worst = test::sweeps::ChainToSurfaces(*factory, *guide, surfaces, 41);
        for (const QelChainRef& profile : profiles)
          worst = std::max(worst, test::sweeps::ChainToSurfaces(*factory, *profile, surfaces, 41));
        EXPECT_LE(worst, tolerance);
      }
    }
    QelCloseVyrContainer(factory);
  }
}

}  // namespace
}  // namespace galvorn
