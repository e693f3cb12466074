#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/curve/editing/interprox.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "support/curve_checks.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

/// The root mean square distance of the points to the curve, each by dense sampling.
double RootMeanSquareToCurve(const QelCurve& curve, const QelMathSetOfPointsND& points) {
  const DenseCurve dense(curve);
  double sum = 0;
  for (int i = 0; i < points.GetNumberOfPoints(); ++i) {
    const double d = dense.DistanceTo(QelMathPoint(points.GetPoint(i)));
    sum += d * d;
  }
  return std::sqrt(sum / points.GetNumberOfPoints());
}

/// How a line of the family is made: on uneven knots from 5, each variant alone.
enum class LineVariant { kPlain, kRational, kFar, kReversed };

constexpr LineVariant kLineVariants[] = {LineVariant::kPlain, LineVariant::kRational,
                                         LineVariant::kFar, LineVariant::kReversed};

/// Where a line of the family starts: far from the origin for that variant.
QelMathPoint OriginOf(LineVariant variant) {
  return variant == LineVariant::kFar ? QelMathPoint(3e3, -2e3, 1e3) : QelMathPoint(0, 0, 0);
}

struct PullCase {
  LineVariant variant;
  int degree, arcs, points;
  double weight;  // tension and smoothness alike
  bool holdsOne;  // one pole held at each end; otherwise both ends free
};

/// A straight NURBS from `origin` to `origin` + (10, 0, 2), its poles evenly spaced along it.
QelNurbsCurve* PulledLine(QelGeoFactory& factory, const PullCase& f, const QelMathPoint& origin) {
  std::vector<double> knots;
  for (int k = 0; k <= f.arcs; ++k) {
    knots.push_back(5 + 10.0 * k / f.arcs + 0.3 * (k % 2) * (k < f.arcs));
  }
  const int count = f.arcs + f.degree;
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  for (int j = 0; j < count; ++j) {
    const double s = double(j) / (count - 1);
    poles.push_back(origin + QelMathVector(10 * s, 0, 2 * s));
    weights.push_back(1 + 0.6 * std::sin(2.0 * j + 1));
  }
  if (f.variant == LineVariant::kReversed) {
    std::reverse(poles.begin(), poles.end());
    for (double& knot : knots) knot = 20 - knot;
    std::reverse(knots.begin(), knots.end());
  }
  const bool rational = f.variant == LineVariant::kRational;
  return factory.CreateNurbsCurve(QelKnotVector::CreateClamped(f.degree, knots, 1), rational, poles,
                                  rational ? weights.data() : nullptr);
}

/// Evenly spaced points of a wave beside the line.
QelMathSetOfPointsND WavePoints(int count, const QelMathPoint& origin) {
  QelMathSetOfPointsND points(3);
  for (int i = 0; i < count; ++i) {
    const double x = 10.0 * i / (count - 1);
    points.AddPoint(origin + QelMathVector(x, std::sin(x), 0.2 * x));
  }
  return points;
}

using InterproxFamiliesTest = GeometryTest;

struct PullOutcome {
  int answered = 0, answeredFarther = 0, refusedFarther = 0, refusedOtherwise = 0;
};

bool SameCurvePoles(const QelNurbsCurve& a, const QelNurbsCurve& b) {
  if (a.GetNumberOfControlPoints() != b.GetNumberOfControlPoints()) return false;
  for (int j = 1; j <= a.GetNumberOfControlPoints(); ++j) {
    if (!(a.GetOneControlPoint(j) == b.GetOneControlPoint(j)) ||
        a.GetOneWeight(j) != b.GetOneWeight(j)) {
      return false;
    }
  }
  return true;
}

TEST_F(InterproxFamiliesTest, NoSuccessEndsFartherFromItsPoints) {
  // Lines pulled through a wave: the former level, the one that measures the result, and the
  // newest, which fits again a pull whose feet, stretched arc by arc, took it farther.
  const short measures = QelVyrVersionLevel_InterproxCrv_PullEndsNearerItsPoints;
  const std::vector<short> levels = {short(measures - 1), measures, GetKqfVyrLevel()};
  std::vector<PullOutcome> outcomes(levels.size());
  for (const LineVariant variant : kLineVariants) {
    const QelMathPoint origin = OriginOf(variant);
    for (int degree = 1; degree <= 5; ++degree) {
      for (const int arcs : {1, 2, 3, 5, 12}) {
        for (const int count : {5, 12, 40}) {
          const QelMathSetOfPointsND points = WavePoints(count, origin);
          for (const double weight : {0.0, 1e-3, 0.1, 1.0}) {
            for (const bool holdsOne : {false, true}) {
              const PullCase f{variant, degree, arcs, count, weight, holdsOne};
              const std::string label = "variant " + std::to_string(int(variant)) + " degree " +
                                        std::to_string(degree) + " arcs " + std::to_string(arcs) +
                                        " points " + std::to_string(count) + " weight " +
                                        std::to_string(weight) + (holdsOne ? " held" : " free");
              QelNurbsCurve* input = PulledLine(*factory, f, origin);
              const double before = RootMeanSquareToCurve(*input, points);
              const int impositions[2] = {holdsOne ? 1 : 0, holdsOne ? 1 : 0};
              for (std::size_t l = 0; l < levels.size(); ++l) {
                PullOutcome& outcome = outcomes[l];
                QelNurbsCurve* curve = PulledLine(*factory, f, origin);
                const std::string where = label + " level " + std::to_string(levels[l]);
                try {
                  const std::unique_ptr<QelInterproxCrv> op(QelCreateInterproxCrv(
                      factory, GetVyrSoftwareConfiguration(levels[l]), QelList<QelCurve*>{curve},
                      &points, nullptr, weight, weight, 0.0, impositions));
                  ++outcome.answered;
                  const double after = RootMeanSquareToCurve(*curve, points);
                  // The operator's margin is a fine length; ours adds the error of our measure.
                  const bool farther = after > before + 2e-6;
                  outcome.answeredFarther += farther;
                  if (levels[l] >= measures) {
                    EXPECT_FALSE(farther) << where << ": " << before << " -> " << after;
                  }
                } catch (const QelError& error) {
                  const std::string text = error.what();
                  if (error.GetId() != 0x20008 || text.find("farther") == std::string::npos) {
                    ++outcome.refusedOtherwise;
                  } else {
                    ++outcome.refusedFarther;
                    EXPECT_GE(levels[l], measures) << where;
                    EXPECT_TRUE(SameCurvePoles(*curve, *input))
                        << where << ": the curve was changed";
                    // With no energy a fit on the points' nearest points cannot end farther.
                    if (levels[l] >= QelVyrVersionLevel_InterproxCrv_FeetStretchedAsAWhole) {
                      EXPECT_NE(weight, 0.0) << where << ": " << text;
                    }
                  }
                }
                factory->Remove(curve);
              }
              factory->Remove(input);
            }
          }
        }
      }
    }
  }
  for (std::size_t l = 0; l < levels.size(); ++l) {
    const PullOutcome& o = outcomes[l];
    std::printf("level %d: %d answered, %d of them farther; %d refused farther, %d otherwise\n",
                levels[l], o.answered, o.answeredFarther, o.refusedFarther, o.refusedOtherwise);
  }
  // The family holds pulls that used to end farther, and the newest level answers more of them.
  EXPECT_GT(outcomes[0].answeredFarther, 0);
  EXPECT_GT(outcomes[2].answered, outcomes[1].answered);
}

TEST_F(InterproxFamiliesTest, AFartherPullIsRefusedWithBothFiguresAndReplays) {
  // Weights of 1 outweigh five points on a cubic line of three arcs: the pull would end farther.
  const PullCase f{LineVariant::kPlain, 3, 3, 5, 1.0, false};
  const QelMathPoint origin(0, 0, 0);
  const QelMathSetOfPointsND points = WavePoints(f.points, origin);
  QelNurbsCurve* curve = PulledLine(*factory, f, origin);
  const double before = RootMeanSquareToCurve(*curve, points);
  const int none[2] = {0, 0};
  QelVyrReplayRecord::Start();
  std::string figures[2];
  try {
    delete QelCreateInterproxCrv(factory, config, QelList<QelCurve*>{curve}, &points, nullptr,
                                 f.weight, f.weight, 0.0, none);
    ADD_FAILURE() << "answered";
  } catch (const QelFrFOpeInputError& error) {
    EXPECT_EQ(error.GetId(), 0x20008u);
    EXPECT_STREQ(error.GetParameter(1), "QelPoints");
    figures[0] = error.GetParameter(2);
    figures[1] = error.GetParameter(3);
  }
  const std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  // The figure before the pull is the line's, to the four digits it is given with.
  char expected[32];
  std::snprintf(expected, sizeof expected, "%.4g", before);
  EXPECT_NE(figures[1].find(expected), std::string::npos) << figures[1] << " for " << before;
  EXPECT_NE(figures[0].find("after the pull"), std::string::npos) << figures[0];
  // The curve is the line it was; its record replays the refusal.
  QelNurbsCurve* line = PulledLine(*factory, f, origin);
  EXPECT_TRUE(SameCurvePoles(*curve, *line));
  ASSERT_EQ(records.size(), 1u);
  QelVyrOutput silent;
  EXPECT_EQ(QelReplay(records[0], silent), QelReplayResult::Same);
}

/// The poles of a NURBS curve.
std::vector<QelMathPoint> PolesOf(const QelNurbsCurve& curve) {
  std::vector<QelMathPoint> poles;
  for (int j = 1; j <= curve.GetNumberOfControlPoints(); ++j)
    poles.push_back(curve.GetOneControlPoint(j));
  return poles;
}

/// A pull without energy of the line through the points: its poles, none where refused, and the
/// root mean square distance of the points to it.
struct Pulled {
  std::vector<QelMathPoint> poles;
  double distance = 0;
};
Pulled PullWithoutEnergy(QelGeoFactory& factory, const PullCase& f, const QelMathPoint& origin,
                         const QelMathSetOfPointsND& points, const int impositions[2],
                         short level) {
  QelNurbsCurve* curve = PulledLine(factory, f, origin);
  Pulled pulled;
  try {
    delete QelCreateInterproxCrv(&factory, GetVyrSoftwareConfiguration(level),
                                 QelList<QelCurve*>{curve}, &points, nullptr, 0.0, 0.0, 0.0,
                                 impositions);
    pulled = {PolesOf(*curve), RootMeanSquareToCurve(*curve, points)};
  } catch (const QelError&) {
  }
  factory.Remove(curve);
  return pulled;
}

// Lines pulled with no energy through points of a wave beside them, fewer and more than the free
// poles, with poles held at one end, at both or at neither. Where the points leave poles open, the
// normal matrix's rounding placed them: the same pull of the points nudged by 1e-9 moved them by up
// to 6.8e5, and 85.8 off a line 10 long. From the level that fits the points alone by orthogonal
// factorisation, those fits take a little energy, as a singular solve does, and a nudge moves no
// pole of a pull with a pole held by more than 1e-4. With both ends free the feet are stretched
// over the arcs, and the points of the family put feet on knots and at the middles of arcs, whose
// ties a nudge decided: from the level that holds those ties and takes the nearer stretch, no pull
// moves under the nudge, and none ends farther from its points than the level before left it, many
// nearer, the open fits brought onto the points that their poles can meet.
TEST_F(InterproxFamiliesTest, WithoutEnergyThePolesNoPointDecidesStayPut) {
  const short fits = QelVyrVersionLevel_InterproxCrv_OpenFitsTakeALittleEnergy;
  const short ties = QelVyrVersionLevel_InterproxCrv_FeetTiesHeldAndNearerStretchTaken;
  const std::vector<short> levels = {short(fits - 1), fits, ties};
  struct Figures {
    int answered = 0, heldJumps = 0, freeJumps = 0, nearer = 0;
    double heldJump = 0;
  };
  std::vector<Figures> figures(levels.size());
  for (const LineVariant variant : kLineVariants) {
    const QelMathPoint origin = OriginOf(variant);
    for (int degree = 1; degree <= 5; ++degree) {
      for (const int arcs : {1, 2, 3, 5, 12}) {
        for (const int count : {3, 5, 8, 12, 40}) {
          const QelMathSetOfPointsND points = WavePoints(count, origin);
          QelMathSetOfPointsND nudged(3);
          for (int i = 0; i < count; ++i) {
            nudged.AddPoint(QelMathPoint(points.GetPoint(i)) +
                            1e-9 * QelMathVector(std::sin(3.0 * i), std::cos(5.0 * i), 0));
          }
          for (const auto& [start, end] : {std::pair(0, 0), std::pair(1, 1), std::pair(2, 0)}) {
            const PullCase f{variant, degree, arcs, count, 0.0, false};
            const int impositions[2] = {start, end};
            const std::string where = "variant " + std::to_string(int(variant)) + " degree " +
                                      std::to_string(degree) + " arcs " + std::to_string(arcs) +
                                      " points " + std::to_string(count) + " held " +
                                      std::to_string(start) + ", " + std::to_string(end);
            QelNurbsCurve* line = PulledLine(*factory, f, origin);
            const double before = RootMeanSquareToCurve(*line, points);
            double formerDistance = 0;
            for (std::size_t l = 0; l < levels.size(); ++l) {
              const Pulled pull =
                  PullWithoutEnergy(*factory, f, origin, points, impositions, levels[l]);
              const std::vector<QelMathPoint>& pulled = pull.poles;
              const std::vector<QelMathPoint> other =
                  PullWithoutEnergy(*factory, f, origin, nudged, impositions, levels[l]).poles;
              ASSERT_EQ(pulled.empty(), other.empty()) << where << " level " << levels[l];
              if (pulled.empty()) continue;
              Figures& o = figures[l];
              ++o.answered;
              double jump = 0;
              for (std::size_t j = 0; j < pulled.size(); ++j)
                jump = std::max(jump, pulled[j].DistanceTo(other[j]));
              if (levels[l] >= ties) {
                EXPECT_LE(jump, 1e-4) << where;
                EXPECT_LE(pull.distance, formerDistance + 1e-9) << where;
                o.nearer += pull.distance < formerDistance - 1e-9;
              }
              formerDistance = pull.distance;
              if (start + end == 0) {
                o.freeJumps += jump > 1e-4;
                continue;
              }
              o.heldJumps += jump > 1e-4;
              o.heldJump = std::max(o.heldJump, jump);
              if (levels[l] < fits) continue;
              EXPECT_LE(jump, 1e-4) << where;
              // Feet held as projected: the fit ends no farther from the points than the line.
              EXPECT_LE(pull.distance, before + 2e-6) << where;
            }
            factory->Remove(line);
          }
        }
      }
    }
  }
  for (std::size_t l = 0; l < levels.size(); ++l) {
    const Figures& o = figures[l];
    std::printf(
        "level %d: %d answered; nudged by 1e-9, %d held pulls moved (up to %.3g), %d free; %d "
        "nearer than the level before\n",
        levels[l], o.answered, o.heldJumps, o.heldJump, o.freeJumps, o.nearer);
  }
  EXPECT_EQ(figures[1].answered, figures[0].answered);
  EXPECT_EQ(figures[2].answered, figures[1].answered);
  EXPECT_GT(figures[0].heldJumps, 0);  // the family reaches fits that rounding placed
  EXPECT_LE(figures[1].freeJumps, figures[0].freeJumps);
  EXPECT_GT(figures[1].freeJumps, 0);  // and ties of the feet that a nudge decided
  EXPECT_EQ(figures[2].freeJumps, 0);
  EXPECT_GT(figures[2].nearer, 0);
}

/// The poles that a pull of the line through the points with those weights gives, run once more
/// after a first run without energy where `again`; none where a run refused.
std::vector<QelMathPoint> Reweighted(QelGeoFactory& factory, const PullCase& f,
                                     const QelMathPoint& origin, const QelMathSetOfPointsND& points,
                                     const int impositions[2], short level, bool again) {
  QelNurbsCurve* curve = PulledLine(factory, f, origin);
  std::vector<QelMathPoint> poles;
  try {
    const std::unique_ptr<QelInterproxCrv> op(QelCreateInterproxCrv(
        &factory, GetVyrSoftwareConfiguration(level), QelList<QelCurve*>{curve}, &points, nullptr,
        0.0, 0.0, 0.0, impositions, QelSkillAdvanced));
    if (again) op->Run();
    op->SetTension(f.weight);
    op->SetSmoothness(f.weight);
    op->SetTolApprox(0.5);
    op->Run();
    poles = PolesOf(*curve);
  } catch (const QelError&) {
  }
  factory.Remove(curve);
  return poles;
}

// A run writes its fit into the curve and puts back the knots that its feet merged. A run after a
// change of weights must pull the curve as it came, as a new operator with those weights does:
// before the level that does so it pulled the pulled curve, or solved on poles its basis did not
// describe and refused.
TEST_F(InterproxFamiliesTest, ARunAfterNewWeightsPullsTheCurveAsItCame) {
  const short former = QelVyrVersionLevel_InterproxCrv_EachRunPullsTheCurveAsItCame - 1;
  for (const short level : {former, kQelCurrentLevel}) {
    int same = 0, total = 0;
    for (const LineVariant variant : kLineVariants) {
      for (int degree : {1, 3, 5}) {
        for (int arcs : {3, 12}) {
          for (int count : {3, 20}) {
            for (const auto& [start, end] : {std::pair(0, 0), std::pair(1, 1), std::pair(2, 0)}) {
              const PullCase f{variant, degree, arcs, count, 0.01, false};
              const QelMathPoint origin = OriginOf(variant);
              const QelMathSetOfPointsND points = WavePoints(count, origin);
              const int impositions[2] = {start, end};
              const std::vector<QelMathPoint> fresh =
                  Reweighted(*factory, f, origin, points, impositions, level, false);
              ++total;
              same += fresh == Reweighted(*factory, f, origin, points, impositions, level, true);
            }
          }
        }
      }
    }
    if (level == former) {
      EXPECT_LT(same, total * 3 / 4);  // the family reaches runs that pulled another curve
    } else {
      EXPECT_EQ(same, total);
    }
  }
}

}  // namespace
}  // namespace galvorn
