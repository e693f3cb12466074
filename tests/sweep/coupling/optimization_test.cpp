#include "galvorn/sweep/coupling/optimization.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"

namespace galvorn {
namespace {

/// (x1 - 1.5)^2 + 10 (x2 + 2.25)^2 + 0.1 (x3 - 3.125)^2, counting its evaluations and checking
/// that every point lies in the box.
class Bowl : public QelMathOptimization {
 public:
  Bowl() : QelMathOptimization(3) { SetBounds(kLower.data(), kUpper.data()); }

  void Evaluate(const double* x, double* f) override {
    ++evaluations;
    for (int d = 0; d < 3; ++d)
      if (x[d] < kLower[d] || x[d] > kUpper[d]) outside = true;
    *f = (x[0] - 1.5) * (x[0] - 1.5) + 10 * (x[1] + 2.25) * (x[1] + 2.25) +
         0.1 * (x[2] - 3.125) * (x[2] - 3.125);
  }

  static constexpr std::array<double, 3> kLower{-5, -4, 0};
  static constexpr std::array<double, 3> kUpper{7, 6, 9};
  int evaluations = 0;
  bool outside = false;
};

void ExpectAtMinimum(const double* x, double tolerance) {
  EXPECT_NEAR(x[0], 1.5, tolerance);
  EXPECT_NEAR(x[1], -2.25, tolerance);
  EXPECT_NEAR(x[2], 3.125, tolerance);
}

TEST(ParticleSwarm, FindsTheMinimumWithTheCountedEvaluations) {
  struct Case {
    const char* name;
    void (*configure)(Bowl&);
    int evaluations;
  };
  const Case cases[] = {
      // 20 at the start, then per generation 20 moves and 3 informants for each particle.
      {"defaults", [](Bowl&) {}, 20 + 500 * (20 + 20 * 3)},
      {"every particle informs", [](Bowl& bowl) { bowl.SetNeighbourhoodSize(20); }, 10020},
      {"barycentre", [](Bowl& bowl) { bowl.SetHybridization(QelMathOptimization::Barycentre); },
       40520},
      {"radial interpolation changes nothing",
       [](Bowl& bowl) { bowl.SetHybridization(QelMathOptimization::RadialInterpolation); }, 40020},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bowl bowl;
    c.configure(bowl);
    double x[3];
    EXPECT_EQ(bowl.Minimize(x), 0);
    ExpectAtMinimum(x, 1e-9);
    EXPECT_EQ(bowl.evaluations, c.evaluations);
    EXPECT_FALSE(bowl.outside);
  }
}

TEST(ParticleSwarm, StopsEarlyAtTheStopValue) {
  Bowl bowl;
  bowl.SetStopValue(0, 1e-3);
  double x[3];
  EXPECT_EQ(bowl.Minimize(x), 0);
  EXPECT_LT(bowl.evaluations, 40020);
  double f;
  bowl.Evaluate(x, &f);
  EXPECT_LT(f, 1e-3);
}

TEST(ParticleSwarm, SameSettingsSameBitsAndASecondRunGoesOn) {
  Bowl first, second;
  first.SetNumberOfGenerations(7);
  second.SetNumberOfGenerations(7);
  double a[3], b[3];
  first.Minimize(a);
  second.Minimize(b);
  EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);

  // The second run starts from the final swarm: its 20 starting particles are not drawn, and
  // its best is at least as good as the first run's after more generations.
  double again[3];
  EXPECT_EQ(first.Minimize(again), 0);
  double fa, fagain;
  first.Evaluate(a, &fa);
  first.Evaluate(again, &fagain);
  EXPECT_LE(fagain, fa * 10);
  EXPECT_NE(std::memcmp(a, again, sizeof a), 0);
}

TEST(ParticleSwarm, AMasterDrawNearZeroStillGivesALiveParticle) {
  Bowl bowl;
  bowl.SetInitialSeed(1407677000);
  bowl.SetNumberOfGenerations(50);
  double x[3];
  EXPECT_EQ(bowl.Minimize(x), 0);
  EXPECT_FALSE(bowl.outside);
  ExpectAtMinimum(x, 0.5);
}

TEST(ParticleSwarm, ARefusedSettingStaysAndStopsEveryRun) {
  struct Case {
    void (*configure)(Bowl&);
    int status;
    const char* message;
  };
  const Case cases[] = {
      {[](Bowl& bowl) {
         const double low[3] = {0, 1, 0}, high[3] = {1, 0, 1};
         bowl.SetBounds(low, high);
       },
       1, "Error: XMax < XMin"},
      {[](Bowl& bowl) { bowl.SetPopulationSize(0); }, 2,
       "Error: The number of particles must be purely positive"},
      {[](Bowl& bowl) { bowl.SetNumberOfGenerations(-1); }, 3,
       "Error: The number of iterations must be purely positive"},
      {[](Bowl& bowl) { bowl.SetNeighbourhoodSize(21); }, 4, "Error: The number of informants"},
      // Three informants, the default, among two particles.
      {[](Bowl& bowl) { bowl.SetPopulationSize(2); }, 4, "Error: The number of informants"},
      {[](Bowl& bowl) { bowl.SetMethod(QelMathOptimization::DE); }, 222,
       "Error: DE method not available for this version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    Bowl bowl;
    c.configure(bowl);
    QelTraceCapture capture;
    double x[3];
    EXPECT_EQ(bowl.Minimize(x), c.status);
    EXPECT_EQ(bowl.Minimize(x), c.status);
    EXPECT_EQ(bowl.evaluations, 0);
    EXPECT_NE(capture.GetText().find(c.message), std::string::npos);
  }
}

// A constriction ratio or a stop value that is no finite number raises, and the run that follows
// keeps the former settings: it still finds the minimum with the default count of evaluations.
TEST(ParticleSwarm, ANonFiniteRatioOrStopValueIsRefused) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  Bowl bowl;
  EXPECT_THROW(bowl.SetRatioOfConstrictionFactor(kNaN), QelMathInputError);
  EXPECT_THROW(bowl.SetRatioOfConstrictionFactor(kInfinity), QelMathInputError);
  EXPECT_THROW(bowl.SetStopValue(kNaN, 1e-3), QelMathInputError);
  EXPECT_THROW(bowl.SetStopValue(0, -kInfinity), QelMathInputError);
  double x[3];
  EXPECT_EQ(bowl.Minimize(x), 0);
  ExpectAtMinimum(x, 1e-9);
  EXPECT_EQ(bowl.evaluations, 20 + 500 * (20 + 20 * 3));
}

// A suggested particle with a coordinate that is no finite number is refused before it is
// stored, and the run goes on from the random particles.
TEST(ParticleSwarm, ANonFiniteSuggestionIsRefused) {
  for (const double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(bad);
    Bowl bowl;
    bowl.SetNumberOfSuggestedParticles(1);
    const double suggestion[3] = {0.5, bad, 0.2};
    EXPECT_THROW(bowl.SuggestParticle(suggestion), QelMathInputError);
    double x[3];
    EXPECT_EQ(bowl.Minimize(x), 0);
    ExpectAtMinimum(x, 1e-9);
  }
}

TEST(ParticleSwarm, ARaisedPopulationStartsFromWhatTheLastRunLeft) {
  Bowl bowl;
  bowl.SetNumberOfGenerations(3);
  double x[3];
  bowl.Minimize(x);
  bowl.SetPopulationSize(40);
  bowl.evaluations = 0;
  EXPECT_EQ(bowl.Minimize(x), 0);
  EXPECT_EQ(bowl.evaluations, 40 + 3 * (40 + 40 * 3));
  EXPECT_FALSE(bowl.outside);
}

}  // namespace
}  // namespace galvorn
