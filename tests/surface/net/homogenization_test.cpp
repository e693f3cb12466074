/*
 * Builds composite curves whose shapes are known, runs the net homogenization on them, and checks
 * that the results share one knot vector, stay near their inputs and tell a deviation that covers
 * the measured one. A test first fills the fixture's list of chains, then lays out coupling rows
 * with one position per chain, and hands raw pointers to both to the operation, so chains come
 * before rows and both must outlive the run. Later tests drive single steps directly: the rebuild
 * of the dominant chain, the check for compatible parametrizations, the correction of the
 * dominant's knots and the merging of small arcs. Input chains belong to the fixtures, while
 * scoped object counts watch what an operation leaves in the factory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/net/composite_conversions.h"
#include "galvorn/surface/net/coupling_points.h"
#include "galvorn/surface/net/homogenization.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"
#include "surface/net/homogenization/dominant_c0_computation.h"
#include "surface/net/homogenization/net_homogenization.h"
#include "surface/net/homogenization/parametrization_check.h"

namespace galvorn {
namespace {

/// Chains of cubic NURBS built from the Bezier P of poles (0,0,0), (30,20,10), (70,-10,5),
/// (100,10,0) on [0, 1], translated, with knots inserted and cut into curves, all on the
/// parameter of P.
class HomogenizationTest : public GeometryTest {
 protected:
  // Removes what is still listed in `chains`. A test that removes a chain itself must also take it
  // out of the list, as BadInput does with pop_back and RowParametersOnBothRoads with clear.
  ~HomogenizationTest() override {
    for (QelFrFCompositeCurve*& chain : chains) Remove(chain);
  }

  // The degree follows from the number of poles: 4 poles give a cubic with knots 0 and 1 of
  // multiplicity 4, 6 poles a quintic with multiplicity 6.
  static QelFrFNurbsMultiForm Bezier(const std::vector<QelMathPoint>& poles, QelMathVector shift) {
    std::vector<QelMathPoint> moved;
    for (const QelMathPoint& pole : poles) moved.push_back(pole + shift);
    const int degree = static_cast<int>(poles.size()) - 1;
    const QelKnotVector knots = test::Knots(degree, {0, 1}, {degree + 1, degree + 1});
    return QelFrFNurbsMultiForm(nullptr, moved.data(), 0, knots, 3, 1);
  }

  static QelFrFNurbsMultiForm P(QelMathVector shift) {
    return Bezier({{0, 0, 0}, {30, 20, 10}, {70, -10, 5}, {100, 10, 0}}, shift);
  }

  /// The chain of the form cut at the values, with knots inserted first.
  QelFrFCompositeCurve* Chain(QelFrFNurbsMultiForm form, const std::vector<double>& knots,
                              const std::vector<double>& cuts) {
    // The form is taken by value, so the caller's copy keeps its knots. Inserting a knot leaves
    // the shape as it is and changes only the knot vector, which is how tests get equal geometry
    // with different parametrizations.
    for (double t : knots) form.KnotInsertion(t, 1);
    // The cuts must rise strictly between 0 and 1, since neighbours in this list become the ranges
    // of the curves: {0.55} gives 0, 0.55, 1 and so two curves, on [0, 0.55] and [0.55, 1].
    std::vector<double> ends = {0.0};
    ends.insert(ends.end(), cuts.begin(), cuts.end());
    ends.push_back(1.0);
    std::vector<QelCurve*> curves;
    for (size_t k = 0; k + 1 < ends.size(); ++k) {
      curves.push_back(form.CopyRange(ends[k], ends[k + 1]).ConvertToNurbsCurve(factory));
    }
    QelFrFCompositeCurve* chain =
        CreateCompositeCurve(static_cast<int>(curves.size()), curves.data());
    chain->SetSoftwareConfiguration(config);
    // The order of the calls sets the index of a chain in `chains` and in GetCCV, counted from 0.
    // The dominant passed to the operation counts from 1, so dominant 1 is chains[0].
    chains.push_back(chain);
    return chain;
  }

  /// The position of t on a chain of curves on the parameter of P.
  static QelFrFCCvParam At(const QelFrFCompositeCurve& chain, double t) {
    // Takes the first curve whose upper limit reaches t, so a joint belongs to the curve before
    // it: with a cut at 0.55, t = 0.55 lands on curve 0 and t = 0.6 on curve 1. The 1e-15 absorbs
    // rounding in the limit.
    for (int j = 0; j < chain.GetNumberOfCurves(); ++j) {
      if (t <= chain.GetCurveLimits(j).GetHigh().GetParam() + 1e-15) {
        return QelFrFCCvParam(j, QelCrvParam(t));
      }
    }
    // A value past the end stays on the last curve unclamped. ImposedRowsThatCrossOrLeaveTheLimits
    // relies on this to get a position at 1.5.
    return QelFrFCCvParam(chain.GetNumberOfCurves() - 1, QelCrvParam(t));
  }

  /// One row per value, one position per chain.
  void Rows(const std::vector<double>& values) {
    // The width of a row is the number of chains at this moment, so Rows must be called again
    // after a chain is added. The pointers lead into rowStore: a test may edit an entry afterwards
    // and the operation sees the change, but the next call makes earlier pointers stale.
    rowStore.assign(values.size(), std::vector<QelFrFCCvParam>(chains.size()));
    rowPointers.clear();
    for (size_t k = 0; k < values.size(); ++k) {
      for (size_t i = 0; i < chains.size(); ++i) rowStore[k][i] = At(*chains[i], values[k]);
      rowPointers.push_back(rowStore[k].data());
    }
  }

  /// The point of a chain at a global parameter, its curves laid end to end.
  static QelMathPoint AtGlobal(const QelFrFCompositeCurve& chain, double g) {
    // Starting at the first lower limit rather than at 0 makes g agree with the parameter of P.
    // For a chain cut at 0.55, g = 0.8 passes the first span, start becomes 0.55, and the second
    // curve is evaluated at 0.55 + 0.25 = 0.8.
    double start = chain.GetCurveLimits(0).GetLow().GetParam();
    const int count = chain.GetNumberOfCurves();
    for (int j = 0; j < count; ++j) {
      const QelCrvLimits limits = chain.GetCurveLimits(j);
      const double span = limits.GetHigh().GetParam() - limits.GetLow().GetParam();
      // The last curve takes everything that is left, so a sum of spans that rounds to just under
      // g still yields a point.
      if (g <= start + span || j == count - 1) {
        return chain.EvalPoint(
            QelFrFCCvParam(j, QelCrvParam(limits.GetLow().GetParam() + (g - start))));
      }
      start += span;
    }
    return {};
  }

  /// The largest distance from points of `input`, dense in its parameter, to `result`.
  double Deviation(const QelFrFCompositeCurve& input, const QelFrFCompositeCurve& result,
                   int samples) {
    // The converter takes a non-const chain, hence the cast. The form it returns is owned here and
    // serves all the samples.
    QelFrFNurbsMultiForm* form = QelFrFConvertCCVToNurbsMultiForm(
                                     factory, config, const_cast<QelFrFCompositeCurve*>(&result))
                                     .GetResult();
    const std::unique_ptr<QelFrFNurbsMultiForm> owned(form);
    double largest = 0.0;
    for (int k = 0; k < samples; ++k) {
      // The samples run from 0 to 1 with both ends included, so `samples` must be at least 2 and
      // the input must be parametrized on [0, 1]. The distance is to the nearest point of the
      // result, so a result of the right shape with a shifted parameter still measures 0.
      const QelMathPoint p = AtGlobal(input, k / (samples - 1.0));
      const std::unique_ptr<QelDistanceMinPtMultiForm> distance(
          QelCreateDistanceMin(factory, config, p, form, QelSkillAdvanced));
      distance->SetPoint(p);
      distance->Run();
      largest = std::max(largest, distance->GetDistance());
    }
    return largest;
  }

  // Input chains in creation order, removed by the destructor.
  std::vector<QelFrFCompositeCurve*> chains;
  // Positions indexed as [row][chain].
  std::vector<std::vector<QelFrFCCvParam>> rowStore;
  // One pointer per row into rowStore, the layout in which the operation takes its rows.
  std::vector<QelFrFCCvParam*> rowPointers;
};

// Three waves of size 40 on knots of their own, two with a pole pulled 3 and 8 aside, made
// compatible in a factory of scale 1e4, whose resolution (10) passes their arcs: the fits follow
// each curve with those arcs merged, which moves it by a fraction of the resolution. The deviation
// told is measured from the curve as it was given, and bounds the distance of every result from
// its input (0.105, 0.416 and 0.668 here). Before the level it was measured from the merged
// curve, and told 5.7e-14, 0.087 and 0.309.
TEST(HomogenizationOfAModelBelowItsResolution, TellsTheDeviationFromTheCurvesGiven) {
  const QelGeoFactoryPtr owner(
      VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(1e4)));
  QelGeoFactory* factory = owner.get();
  // Builds a cubic on six knots: clamped, with single inner knots, that makes 4 + 4 = 8 poles, the
  // number the loop produces. Changing one count means changing the other.
  const auto wave = [&](double lift, double phase, int knotShift) {
    std::vector<QelMathPoint> poles;
    for (int i = 0; i < 8; ++i) {
      // Inner poles move off an even spacing, odd ones forward by 0.2 of a step and even ones back
      // by 0.15, so pole 1 has t = 1.2/7 and pole 2 has t = 1.85/7. The factor is 0 at both ends,
      // which keeps t at exactly 0 and 1 there.
      const double t = (i + (i % 2 ? 0.2 : -0.15) * (i > 0 && i < 7)) / 7;
      poles.emplace_back(40 * t, lift + 2.5 * std::sin(2.2 * t + phase), 3.5 * std::cos(2.9 * t));
    }
    // The first wave, at lift 0, stays as it is; the waves at 12 and 24 get pole 1 pulled, and
    // only the one at 24 gets its start pulled as well.
    if (lift > 0) poles[1] = poles[1] + QelMathVector(0, -2.9, 0);
    if (lift > 20) poles[0] = poles[0] + QelMathVector(-8, 0, 0);
    std::vector<double> knots = {0, 1.4, 2.1, 3.9, 4.6, 5.8};
    // Shifts each inner knot by -0.2, 0 or 0.2 in turn. With knotShift 0 the knots become 0, 1.4,
    // 2.3, 3.7, 4.6, 5.8; with 1 they become 0, 1.6, 1.9, 3.9, 4.8, 5.8, so the waves do not share
    // a knot vector.
    for (int k = 1; k + 1 < 6; ++k) knots[k] += 0.2 * ((k + knotShift) % 3 - 1);
    return factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1), false, poles);
  };
  const QelNurbsCurve* curves[] = {wave(0, 0, 0), wave(12, 0.4, 1), wave(24, 0.9, 2)};
  // The current level and the last one before the measure changed, so that both behaviours stay
  // pinned.
  for (const short level :
       {kQelCurrentLevel,
        short(QelVyrVersionLevel_NetHomogenization_DeviationFromTheGivenCurve - 1)}) {
    SCOPED_TRACE(level);
    QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
    std::vector<QelFrFCompositeCurve*> chains;
    std::vector<QelFrFCCvParam> starts, ends;
    for (const QelNurbsCurve* curve : curves) {
      QelCurve* one[] = {const_cast<QelNurbsCurve*>(curve)};
      chains.push_back(CreateCompositeCurve(1, one));
      chains.back()->SetSoftwareConfiguration(configuration);
      starts.emplace_back(0, curve->GetStartLimit());
      ends.emplace_back(0, curve->GetEndLimit());
    }
    // Two rows, the starts and the ends of the three curves. Each curve uses its own limits, as
    // the parameters run to 5.8 and not to 1.
    QelFrFCCvParam* rows[] = {starts.data(), ends.data()};
    const std::unique_ptr<QelFrFCCVHomogenization> homogenization(QelFrFCreateNetHomogenization(
        factory, configuration, 3, chains.data(), 1, 2, rows, QelSkillAdvanced));
    homogenization->SetDeleteResultCurves();
    homogenization->Run();
    double worstShare = 0;
    for (int i = 0; i < 3; ++i) {
      const QelFrFCompositeCurve& result = *homogenization->GetCCV(i);
      const std::unique_ptr<QelDistanceMinPtCrv> toInput(
          QelCreateDistanceMin(factory, nullptr, QelMathPoint(), curves[i], QelSkillAdvanced));
      // Measured from the result to the input, 129 points on each result curve, which is the
      // opposite direction to the fixture's Deviation.
      double measured = 0;
      for (int j = 0; j < result.GetNumberOfCurves(); ++j) {
        for (int k = 0; k <= 128; ++k) {
          toInput->SetPoint(
              result.GetCurve(j)->EvalPoint(QelCrvParam(k / 128.0, result.GetCurveLimits(j))));
          toInput->Run();
          measured = std::max(measured, toInput->GetDistance());
        }
      }
      const double told = homogenization->GetMaxDeviation(i);
      // Only the newer level promises that the told value covers the measured one; the factor
      // leaves 0.1 percent for the sampling and the distance computation.
      if (level >= QelVyrVersionLevel_NetHomogenization_DeviationFromTheGivenCurve) {
        EXPECT_GE(told, measured * (1 - 1e-3)) << i;
      }
      // The floor of 1e-300 keeps the division defined when the told deviation is 0.
      worstShare = std::max(worstShare, measured / std::max(told, 1e-300));
    }
    // The former measure told far less than some result moved.
    if (level < QelVyrVersionLevel_NetHomogenization_DeviationFromTheGivenCurve) {
      // With the figures above the test, the first curve carries this check: 0.105 over 5.7e-14 is
      // far past 10, while the other two give only about 4.8 and 2.2.
      EXPECT_GT(worstShare, 10);
    }
    // Only the chains go; the three curves under them are used again at the next level.
    for (QelFrFCompositeCurve*& chain : chains) Remove(chain);
  }
}

// The three inputs are one shape moved in y, but the second has an extra knot and the third is cut
// in two, so they are not compatible as they stand and have to be fitted.
TEST_F(HomogenizationTest, TheFullRoadFitsExactDataExactly) {
  Chain(P({0, 0, 0}), {}, {});
  Chain(P({0, 60, 0}), {0.3}, {});
  Chain(P({0, 120, 0}), {}, {0.55});
  // Five rows fit piece by piece, two fit the whole. The dominant of two curves cuts the fits at
  // its joint, whose images on the other inputs come from the coupling's arc-length mapping: the
  // fits there are within the resolution instead of exact.
  for (const std::vector<double>& rows :
       {std::vector<double>{0, 0.2, 0.5, 0.8, 1}, std::vector<double>{0, 1}}) {
    for (int dominant : {1, 3}) {
      SCOPED_TRACE(testing::Message() << rows.size() << " rows, dominant " << dominant);
      // Declared before the operation, so it is destroyed after it and takes in what the
      // operation's destructor removes.
      const ObjectCountCheck count(factory);
      Rows(rows);
      std::unique_ptr<QelFrFCCVHomogenization> operation(QelFrFCreateNetHomogenization(
          factory, config, 3, chains.data(), dominant, static_cast<int>(rows.size()),
          rowPointers.data(), QelSkillAdvanced));
      operation->SetCouplingRows(0, nullptr);
      operation->SetDeleteResultCurves();
      operation->Run();
      const QelFrFCompositeCurve& first = *operation->GetCCV(0);
      for (int i = 0; i < 3; ++i) {
        const QelFrFCompositeCurve& result = *operation->GetCCV(i);
        ASSERT_EQ(result.GetNumberOfCurves(), first.GetNumberOfCurves());
        for (int j = 0; j < first.GetNumberOfCurves(); ++j) {
          EXPECT_TRUE(*result.GetCurve(j)->GetKnotVector() == *first.GetCurve(j)->GetKnotVector());
        }
        const double bound = dominant == 1 ? 1e-8 : 1e-3;
        EXPECT_LE(Deviation(*chains[i], result, 201), bound) << i;
        EXPECT_LE(operation->GetMaxDeviation(i), bound) << i;
        // Deviation ignores the parameter, so points at equal parameters are compared too. This
        // holds only for the uncut dominant; with dominant 3 the arc-length mapping moves
        // parameters on the other chains.
        if (dominant != 1) continue;
        for (double t : {0.2, 0.5, 0.8}) {
          EXPECT_LE(AtGlobal(result, t).DistanceTo(AtGlobal(*chains[i], t)), 1e-8) << i << " " << t;
        }
      }
      // Row parameters follow the rows given to SetCouplingRows, not those given at creation. With
      // none set there, entry 1 is the dominant's end, 1.0, even in the turn with five rows whose
      // second value is 0.2.
      EXPECT_EQ(operation->GetRowParameters()[0], 0.0);
      EXPECT_EQ(operation->GetRowParameters()[1], 1.0);
    }
  }
}

/// The knot values of every curve of a chain, in order.
std::vector<double> ChainKnots(const QelFrFCompositeCurve& chain) {
  // Values come without their multiplicities, and a joint shows up twice, as the end of one curve
  // and the start of the next: a knot at 0.3 and a cut at 0.6 give 0, 0.3, 0.6, 0.6, 1. Knot ranks
  // count from 1.
  std::vector<double> values;
  for (int j = 0; j < chain.GetNumberOfCurves(); ++j) {
    const QelKnotVector& knots = *chain.GetCurve(j)->GetKnotVector();
    for (int k = 1; k <= knots.GetNumberOfKnots(); ++k) values.push_back(knots.GetKnotValue(k));
  }
  return values;
}

TEST_F(HomogenizationTest, KnotInsertionRefinesEveryResultAlike) {
  Chain(P({0, 0, 0}), {}, {});
  // The z of the inner poles swings between 30 and -30, which the arcs set by the five rows alone
  // cannot follow within 1e-3.
  Chain(Bezier({{0, 60, 0}, {20, 60, 30}, {40, 60, -30}, {60, 60, 30}, {80, 60, -30}, {100, 60, 0}},
               {0, 0, 0}),
        {}, {});
  Rows({0, 0.2, 0.5, 0.8, 1});
  for (bool insertion : {false, true}) {
    std::unique_ptr<QelFrFCCVHomogenization> operation(QelFrFCreateNetHomogenization(
        factory, config, 2, chains.data(), 1, 5, rowPointers.data(), QelSkillAdvanced));
    operation->SetKnotInsertion(insertion);
    operation->Run();
    const QelFrFCompositeCurve& dominant = *operation->GetCCV(0);
    const QelFrFCompositeCurve& quintic = *operation->GetCCV(1);
    const double deviation = Deviation(*chains[1], quintic, 500);
    const std::vector<double> knots = ChainKnots(quintic);
    // The turn without insertion has to miss the tolerance. Otherwise the second turn would pass
    // even if insertion did nothing.
    if (!insertion) {
      EXPECT_GT(deviation, 1e-3);
      continue;
    }
    EXPECT_LE(deviation, 1e-3);
    EXPECT_LE(Deviation(*chains[0], dominant, 500), 1e-3);
    // Knots added for the quintic must also appear in the dominant's result, since the results of
    // one run are meant to share their knots.
    EXPECT_EQ(ChainKnots(dominant), knots);
    EXPECT_GT(knots.size(), 5u);  // the refinement added knots, and the dominant has them too
  }
}

// A zigzag of 80 cubic arcs fitted on the dominant's one arc: 24 refinements of a segment cannot
// bring it within the resolution. The run says so on the trace and in a report, keeps the fit,
// and its reported deviation covers the dense measure.
TEST_F(HomogenizationTest, TheRefinementSaysWhenItStopsAtItsBound) {
  Chain(P({0, 0, 0}), {}, {});
  std::vector<double> values;
  std::vector<int> multiplicities;
  for (int k = 0; k <= 80; ++k) {
    values.push_back(k / 80.0);
    // Multiplicity 4 at the two ends and 1 at the 79 inner values sum to 87, which for a cubic
    // means 83 poles.
    multiplicities.push_back(k == 0 || k == 80 ? 4 : 1);
  }
  const QelKnotVector knots = test::Knots(3, values, multiplicities);
  std::vector<QelMathPoint> poles;
  for (int rank = 1; rank <= knots.GetNumberOfControlPoints(); ++rank) {
    // Placing x at 100 times the parameter associated with each pole keeps the curve running
    // evenly along x, while y jumps between 52 and 68 from pole to pole.
    const double g = knots.ParameterAssociatedToVertexRank(rank);
    poles.emplace_back(100 * g, 60 + (rank % 2 == 0 ? 8 : -8), 3 * g);
  }
  QelCurve* zigzag = factory->CreateNurbsCurve(knots, false, poles);
  chains.push_back(CreateCompositeCurve(1, &zigzag));
  chains.back()->SetSoftwareConfiguration(config);
  Rows({0, 0.5, 1});
  std::unique_ptr<QelFrFCCVHomogenization> operation(QelFrFCreateNetHomogenization(
      factory, config, 2, chains.data(), 1, 3, rowPointers.data(), QelSkillAdvanced));
  operation->SetKnotInsertion(true);
  // The capture and the counter have to exist before Run, because the message and the report are
  // issued during it.
  QelTraceCapture capture;
  QelReportCounter reports;
  operation->Run();
  ASSERT_NE(operation->GetCCV(1), nullptr);
  // The wording of the trace is part of what is tested, so changing the message or the bound of 24
  // means changing this line.
  EXPECT_NE(capture.GetText().find("after 24 refinements"), std::string::npos) << capture.GetText();
  EXPECT_GE(reports.GetCount(QelReportKind::kDebug), 1);
  // 2001 samples put 25 steps on each of the 80 arcs, enough to catch the peaks of the zigzag.
  const double dense = Deviation(*chains[1], *operation->GetCCV(1), 2001);
  // Confirms that the fit really lies outside the resolution, so the stop came from the bound and
  // not from convergence.
  EXPECT_GT(dense, factory->GetResolution(0));
  EXPECT_GE(operation->GetMaxDeviation(1), dense);
}

TEST_F(HomogenizationTest, CompatibleInputsTakeTheDirectRoadAndLeaveNothingBehind) {
  // Equal knots and cuts on all three chains make them compatible without any fitting.
  for (double y : {0.0, 40.0, 90.0}) Chain(P({0, y, 5}), {0.3}, {0.6});
  std::vector<std::vector<QelMathPoint>> before(3);
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 50; ++k) before[i].push_back(AtGlobal(*chains[i], k / 49.0));
  }
  {
    const ObjectCountCheck count(factory);
    std::unique_ptr<QelFrFCCVHomogenization> operation(QelFrFCreateNetHomogenization(
        factory, config, 3, chains.data(), 2, 0, nullptr, QelSkillBasic));
    operation->SetDeleteResultCurves();
    // Results are read before any call to Run: with QelSkillBasic the creation has already run the
    // operation, whereas the tests using QelSkillAdvanced call Run themselves.
    const std::vector<double> dominant = ChainKnots(*operation->GetCCV(1));
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(ChainKnots(*operation->GetCCV(i)), dominant) << i;
      EXPECT_LE(Deviation(*chains[i], *operation->GetCCV(i), 101), 1e-9) << i;
    }
    // Run without coupling rows: the dominant's start and end.
    EXPECT_EQ(operation->GetRowParameters()[0], 0.0);
    EXPECT_EQ(operation->GetRowParameters()[1], 1.0);
    operation->Run();  // a second run does nothing
    EXPECT_EQ(ChainKnots(*operation->GetCCV(0)), dominant);
  }
  for (int i = 0; i < 3; ++i) {
    // Compared with EXPECT_EQ and no tolerance: the inputs must come out of the operation
    // untouched, also after its results have been removed.
    for (int k = 0; k < 50; ++k) EXPECT_EQ(AtGlobal(*chains[i], k / 49.0), before[i][k]);
  }
}

TEST_F(HomogenizationTest, RowParametersOnBothRoads) {
  // Compatible inputs, and the same with the last one cut so that they are not.
  for (bool direct : {true, false}) {
    for (QelFrFCompositeCurve*& chain : chains) Remove(chain);
    // Without the clear, new chains would be appended behind the removed ones, and Rows and the
    // operation would read the old entries.
    chains.clear();
    Chain(P({0, 0, 0}), {}, {});
    Chain(P({0, 50, 0}), {}, {});
    Chain(P({0, 100, 0}), {}, direct ? std::vector<double>{} : std::vector<double>{0.55});
    for (const std::vector<double>& rows :
         {std::vector<double>{0.35}, std::vector<double>{0.0, 0.35, 1.0}}) {
      Rows(rows);
      std::unique_ptr<QelFrFCCVHomogenization> operation(QelFrFCreateNetHomogenization(
          factory, config, 3, chains.data(), 1, 0, nullptr, QelSkillAdvanced));
      // The rows are given here and not at creation, which gets a count of 0. The list {0.35}
      // shows that coupling rows need not include the ends of the chains.
      operation->SetCouplingRows(static_cast<int>(rows.size()), rowPointers.data());
      operation->Run();
      for (size_t k = 0; k < rows.size(); ++k) {
        // The dominant is uncut on [0, 1], so a row parameter is simply the value the row was
        // built from, whichever road was taken.
        EXPECT_NEAR(operation->GetRowParameters()[k], rows[k], 1e-9)
            << (direct ? "direct " : "full ") << rows.size() << " rows, row " << k;
      }
    }
  }
}

TEST_F(HomogenizationTest, BadInput) {
  Chain(P({0, 0, 0}), {}, {});
  QelFrFNurbsMultiForm kinked = P({0, 50, 0});
  // A knot of multiplicity 3 in a cubic makes the curve pass through pole 3 at 0.4. Moving pole 4
  // then turns the tangent on the right side only, which leaves a curve that is continuous in
  // position but has a corner.
  kinked.KnotInsertion(0.4, 3);
  kinked.GetControlPoints()[4] = kinked.GetControlPoints()[4] + QelMathVector(0, 3, 0);
  QelCurve* curve = kinked.ConvertToNurbsCurve(factory);
  chains.push_back(CreateCompositeCurve(1, &curve));
  EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20003, [&] {
    QelFrFCreateNetHomogenization(nullptr, config, 2, chains.data(), 1, 0, nullptr, QelSkillBasic);
  }));
  // Dominant 3 is out of range for two chains, since the index runs from 1 to 2.
  EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20002, [&] {
    QelFrFCreateNetHomogenization(factory, config, 2, chains.data(), 3, 0, nullptr, QelSkillBasic);
  }));
  {
    const ObjectCountCheck count(factory);
    std::unique_ptr<QelFrFCCVHomogenization> operation(QelFrFCreateNetHomogenization(
        factory, config, 2, chains.data(), 1, 0, nullptr, QelSkillAdvanced));
    EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20007, [&] { operation->Run(); }));
    // Created after the failed run, so it counts only the four calls below. Each of them answers
    // an index out of range with a report and a null or zero value instead of raising.
    QelReportCounter reports;
    EXPECT_EQ(operation->GetCCV(2), nullptr);
    EXPECT_EQ(operation->GetCCV(-1), nullptr);
    EXPECT_EQ(operation->GetMaxDeviation(2), 0.0);
    operation->SetDominantIndex(3);
    EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 4);
  }
  // Compatible inputs whose coupling row falls at different places.
  Remove(chains[1]);
  // The slot has to leave the list so that the next Chain call fills index 1 again and the
  // destructor does not meet the removed chain.
  chains[1] = nullptr;
  chains.pop_back();
  Chain(P({0, 50, 0}), {}, {});
  Rows({0.3});
  // The first chain keeps 0.3 while the second gets 0.6. The curves themselves match, so only the
  // row makes the run fail.
  rowStore[0][1] = QelFrFCCvParam(0, QelCrvParam(0.6));
  {
    const ObjectCountCheck count(factory);
    std::unique_ptr<QelFrFCCVHomogenization> operation(QelFrFCreateNetHomogenization(
        factory, config, 2, chains.data(), 1, 0, nullptr, QelSkillAdvanced));
    operation->SetCouplingRows(1, rowPointers.data());
    EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20007, [&] { operation->Run(); }));
    EXPECT_EQ(operation->GetCCV(0), nullptr);  // built, but not handed out after the failure
  }
}

/// The segment (0,0,0)-(10,0,0) on [0, 10], then a quadratic with a knot at 4 on [2, 7], run
/// against the chain from (10,0,0).
class DominantC0Test : public GeometryTest {
 protected:
  DominantC0Test() {
    const QelMathPoint ends[2] = {{0, 0, 0}, {10, 0, 0}};
    QelCurve* segment = factory->CreateNurbsCurve(test::Knots(1, {0, 10}, {2, 2}), false,
                                                  std::span<const QelMathPoint>(ends, 2));
    // The last pole is the end of the segment, (10,0,0), so the arc joins it only when run
    // backwards, from 7 down to 2. Knot multiplicities 3 + 1 + 3 less degree plus one give the
    // four poles.
    const QelMathPoint poles[4] = {{14, 6, 1}, {15, 3, 0}, {13, 1, 0}, {10, 0, 0}};
    arc = factory->CreateNurbsCurve(test::Knots(2, {2, 4, 7}, {3, 1, 3}), false,
                                    std::span<const QelMathPoint>(poles, 4));
    QelCurve* curves[2] = {segment, arc};
    const QelCrvLimits limits[2] = {segment->GetLimits(), arc->GetLimits()};
    const int orientations[2] = {1, -1};
    const int sides[2] = {1, 1};
    chain = CreateCompositeCurve(2, curves, limits, orientations, sides);
  }
  ~DominantC0Test() override { Remove(chain); }

  // Also the second curve of `chain`; kept at hand to compare the rebuilt curve with it.
  QelNurbsCurve* arc;
  QelFrFCompositeCurve* chain;
};

TEST_F(DominantC0Test, PositionsGetGlobalParametersAndKnots) {
  QelFrFCCvParam positions[2] = {{1, QelCrvParam(5.0)}, {1, QelCrvParam(6.5)}};
  QelFrFNetC0DominantComputation computation(factory, config, chain, 2, 0.02, 2, positions, 1);
  computation.Run();
  // Start, the two positions in the order given, then the end. The segment takes 0 to 10, and the
  // reversed arc adds its distance from 7: 10 + (7 - 5) = 12 and 10 + (7 - 6.5) = 10.5. The end is
  // 10 + 5 = 15.
  const double expected[4] = {0, 12, 10.5, 15};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(computation.GetParameters()[k], expected[k], 1e-12);
  QelFrFCompositeCurve* result = computation.GetResult();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->GetOrientation(1), -1);
  const QelKnotVector& knots = *result->GetCurve(1)->GetKnotVector();
  // The quadratic comes back as a cubic once knots are added at the positions.
  // APositionNextToAKnotTakesIt shows the degree staying 2 when none is needed.
  EXPECT_EQ(knots.GetDegree(), 3);
  for (double t : {5.0, 6.5}) {
    const int rank = knots.FindKnot(t);
    ASSERT_GT(rank, 0) << t;
    EXPECT_EQ(knots.GetKnotMultiplicity(rank), 1) << t;
  }
  for (int k = 0; k <= 20; ++k) {
    const QelCrvParam t(2 + 5 * k / 20.0);
    // Raising the degree and adding knots must change neither the shape nor the curve's own
    // parameter, so the points are compared at equal t.
    EXPECT_LE(result->GetCurve(1)->EvalPoint(t).DistanceTo(arc->EvalPoint(t)), 1e-12);
  }
  for (int j = 0; j < 2; ++j) {
    // Result curves that are the chain's own belong to the input and must stay; only new ones are
    // removed. This comes before the result is removed, as they are reached through it.
    if (result->GetCurve(j) != chain->GetCurve(j)) factory->Remove(result->GetCurve(j));
  }
  Remove(result);
}

TEST_F(DominantC0Test, PositionsInTheOrderOfTheChainOnAReversedCurve) {
  // Along the chain the arc runs from 7 down to 2, so its positions come in falling parameter.
  QelFrFCCvParam positions[2] = {{1, QelCrvParam(6.5)}, {1, QelCrvParam(5.0)}};
  QelFrFNetC0DominantComputation computation(factory, config, chain, 2, 0.02, 2, positions, 1);
  computation.Run();
  // The same positions as in the test before but swapped, so the global parameters now rise: 6.5
  // gives 10.5 and 5 gives 12.
  const double expected[4] = {0, 10.5, 12, 15};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(computation.GetParameters()[k], expected[k], 1e-12);
  QelFrFCompositeCurve* result = computation.GetResult();
  ASSERT_NE(result, nullptr);
  const QelKnotVector& knots = *result->GetCurve(1)->GetKnotVector();
  for (double t : {5.0, 6.5}) EXPECT_GT(knots.FindKnot(t), 0) << t;
  for (int j = 0; j < 2; ++j) {
    if (result->GetCurve(j) != chain->GetCurve(j)) factory->Remove(result->GetCurve(j));
  }
  Remove(result);
}

TEST_F(DominantC0Test, APositionNextToAKnotTakesIt) {
  const QelMathVector speed = arc->EvalFirstDeriv(QelCrvParam(4.0));
  // Dividing a length by the speed turns it into a parameter step. At the knot 4 the speed is
  // about 1.13, so t lies about 4.4e-5 above it and the point about 5e-5 away along the curve.
  const double t = 4.0 + 0.05e-3 / speed.Norm();
  QelFrFCCvParam position(1, QelCrvParam(t));
  QelFrFNetC0DominantComputation computation(factory, config, chain, 2, 0.02, 1, &position, 1);
  computation.Run();
  // The reported parameter is that of the position itself, not of the knot it is joined to: about
  // 12.99996 and not 13.
  EXPECT_NEAR(computation.GetParameters()[1], 10 + (7 - t), 1e-12);
  QelFrFCompositeCurve* result = computation.GetResult();
  const QelKnotVector& knots = *result->GetCurve(1)->GetKnotVector();
  EXPECT_EQ(knots.GetDegree(), 2);
  EXPECT_EQ(knots.GetNumberOfKnots(), 3);
  for (int j = 0; j < 2; ++j) {
    if (result->GetCurve(j) != chain->GetCurve(j)) factory->Remove(result->GetCurve(j));
  }
  Remove(result);
}

/// Whether the check finds the chains compatible, for pairs of chains built alike but for one
/// change.
TEST_F(HomogenizationTest, ImposedRowsThatCrossOrLeaveTheLimits) {
  Chain(P({0, 0, 0}), {}, {});
  Chain(P({0, 60, 0}), {}, {0.55});
  struct Case {
    const char* name;
    double second;  // on the second chain, where the first has 0.6
    unsigned code;
  };
  for (const Case& c : {Case{"crossing", 0.2, 0x20012}, Case{"beyond the end", 1.5, 0x20013}}) {
    // Rebuilt in each turn, which undoes the edit made by the case before.
    Rows({0, 0.3, 0.6, 1});
    // Row 2 is the one at 0.6. With 0.2 the second chain reads 0, 0.3, 0.2, 1 and crosses the row
    // before it; with 1.5 the position passes the end of its last curve at 1.
    rowStore[2][1] = At(*chains[1], c.second);
    const ObjectCountCheck count(factory);
    std::unique_ptr<QelFrFCCVHomogenization> operation(QelFrFCreateNetHomogenization(
        factory, config, 2, chains.data(), 1, 4, rowPointers.data(), QelSkillAdvanced));
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(c.code, [&] { operation->Run(); })) << c.name;
  }
}

TEST_F(HomogenizationTest, CompatibilityOfChainsAsTheyStand) {
  struct Case {
    const char* name;
    double knotShift;
    bool reversed;
    bool onSurface;
    int failed;
  };
  const Case cases[] = {{"same curves", 0.0, false, false, 0},
                        {"knot within the epsilon", 1e-8, false, false, 0},
                        {"knot beyond the epsilon", 1e-5, false, false, 1},
                        {"one curve reversed", 0.0, true, false, 1},
                        {"first chain on a surface", 0.0, false, true, 1}};
  for (const Case& c : cases) {
    const ObjectCountCheck count(factory);
    QelFrFNurbsMultiForm first = P({0, 0, 0});
    first.KnotInsertion(0.4, 1);
    QelFrFNurbsMultiForm second = P({0, 30, 0});
    // The shift separates the inner knots only, 0.4 against 0.4 plus the shift; the curves keep
    // their shape and their ends.
    second.KnotInsertion(0.4 + c.knotShift, 1);
    QelCurve* a = c.onSurface ? static_cast<QelCurve*>(first.ConvertToPNurbs(factory, nullptr))
                              : first.ConvertToNurbsCurve(factory);
    QelCurve* b = second.ConvertToNurbsCurve(factory);
    const QelCrvLimits limits[1] = {b->GetLimits()};
    // The reversed case changes only the orientation held by the chain. The curve and its limits
    // are the same as in the other cases.
    const int orientation = c.reversed ? -1 : 1;
    const int side = 1;
    QelFrFCompositeCurve* pair[2] = {CreateCompositeCurve(1, &a),
                                     CreateCompositeCurve(1, &b, limits, &orientation, &side)};
    QelFrFNetCheckCCVParametrization check(factory, config, pair, 2, 0.02, 0, nullptr);
    check.Run();
    EXPECT_EQ(check.IsFailed(), c.failed) << c.name;
    QelFrFCompositeCurve* copy = nullptr;
    check.GetCCV(1, &copy);
    // The check hands out a new chain built on the same curve. The caller therefore removes the
    // chain, while the curve is removed once, with the inputs below.
    EXPECT_EQ(copy->GetCurve(0), b) << c.name;
    Remove(copy);
    for (QelFrFCompositeCurve*& chain : pair) Remove(chain);
    factory->Remove(a);
    factory->Remove(b);
  }
}

/// A line through (-5,0,0) and (15,0,0) used from x = 0 to 10, then a cubic from (10,0,0), and
/// the same shape made of NURBS curves only, 20 higher.
class RelimitedLineTest : public HomogenizationTest {
 protected:
  RelimitedLineTest() {
    QelCurve* line = factory->CreateLine(QelMathPoint(-5, 0, 0), QelMathPoint(15, 0, 0));
    const QelMathPoint poles[4] = {{10, 0, 0}, {13, 0, 0}, {17, 2, 1}, {20, 5, 0}};
    QelCurve* cubic = factory->CreateNurbsCurve(test::Knots(3, {0, 1}, {4, 4}), false,
                                                std::span<const QelMathPoint>(poles, 4));
    QelCurve* curves[2] = {line, cubic};
    // The line's parameter is the distance from its first point, so x = t - 5 and the limits 5 to
    // 15 select x = 0 to 10, where the cubic begins.
    const QelCrvLimits limits[2] = {QelCrvLimits(5.0, 15.0, line->GetParamReference()),
                                    cubic->GetLimits()};
    const int orientations[2] = {1, 1};
    const int sides[2] = {1, 1};
    chains.push_back(CreateCompositeCurve(2, curves, limits, orientations, sides));

    const QelMathPoint straight[2] = {{0, 20, 0}, {10, 20, 0}};
    // Parametrized on [5, 15] like the used part of the line, so the two chains agree in parameter
    // and differ in the kind of curve and the shift in y.
    QelCurve* segment = factory->CreateNurbsCurve(test::Knots(1, {5, 15}, {2, 2}), false,
                                                  std::span<const QelMathPoint>(straight, 2));
    QelMathPoint raised[4];
    for (int k = 0; k < 4; ++k) raised[k] = poles[k] + QelMathVector(0, 20, 0);
    QelCurve* cubic2 = factory->CreateNurbsCurve(test::Knots(3, {0, 1}, {4, 4}), false,
                                                 std::span<const QelMathPoint>(raised, 4));
    QelCurve* curves2[2] = {segment, cubic2};
    chains.push_back(CreateCompositeCurve(2, curves2));
  }
};

TEST_F(RelimitedLineTest, AnUnconvertedCurveKeepsItsLimitsInTheChain) {
  QelFrFNetC0DominantComputation computation(factory, config, chains[0], 2, 0.02, 0, nullptr, 1);
  computation.Run();
  QelFrFCompositeCurve* result = computation.GetResult();
  EXPECT_EQ(result->GetCurve(0), chains[0]->GetCurve(0));
  EXPECT_EQ(result->GetCurveLimits(0).GetLow().GetParam(), 5.0);
  EXPECT_EQ(result->GetCurveLimits(0).GetHigh().GetParam(), 15.0);
  // If the limits were lost, the chain would start at the line's own first point, (-5,0,0), even
  // though the curve pointer is right.
  EXPECT_LE(result->GetStartPoint(0).DistanceTo(QelMathPoint(0, 0, 0)), 1e-12);
  // Only the second curve is new; the first is the line that the input chain still uses.
  factory->Remove(result->GetCurve(1));
  Remove(result);
}

TEST_F(RelimitedLineTest, TheDominantRebuildKeepsARelimitedLine) {
  const ObjectCountCheck count(factory);
  std::unique_ptr<QelFrFCCVHomogenization> operation(QelFrFCreateNetHomogenization(
      factory, config, 2, chains.data(), 1, 0, nullptr, QelSkillAdvanced));
  operation->SetDeleteResultCurves();
  operation->Run();
  for (int i = 0; i < 2; ++i) {
    const QelFrFCompositeCurve& result = *operation->GetCCV(i);
    EXPECT_LE(result.GetStartPoint(0).DistanceTo(chains[i]->GetStartPoint(0)), 1e-9) << i;
    EXPECT_LE(operation->GetMaxDeviation(i), 1e-3) << i;
    // On the dominant's parameter: 10 along the line from 5, then 1 along the cubic.
    const int last = result.GetNumberOfCurves() - 1;
    EXPECT_NEAR(result.GetCurveLimits(0).GetLow().GetParam(), 5.0, 1e-12) << i;
    // The input cubic is on [0, 1], but the result continues from the line's end at 15, so its
    // last limit is 16.
    EXPECT_NEAR(result.GetCurveLimits(last).GetHigh().GetParam(), 16.0, 1e-12) << i;
  }
}

/// The homogenisation of one chain, with its coupling points and dominant rebuild at hand.
class OneChainHomogenization : public QelFrFNetHomogenizationCx2 {
 public:
  OneChainHomogenization(QelGeoFactory* factory, QelSoftwareConfiguration* config,
                         QelFrFCompositeCurve** chain)
      : QelFrFNetHomogenizationCx2(factory, config, 1, chain, 1, 0, nullptr) {}

  /// Coupling points at these curve parameters on the chain's curve `curve` (from 1).
  void Points(int curve, const std::vector<double>& params) {
    // Appends in the order given, so the parameters should rise along the chain. The same t serves
    // as curve parameter and as linear parameter, which fits a chain of one curve on [0, 1].
    for (double t : params) {
      auto* point = new QelFrFCouplingPts(1);
      QelCrvParam at(t);
      point->SetAllParCouplingPts(1, 1, curve, at, 2);
      point->SetCurveLinearParam(t);
      _CouplingVectors->_CouplingPts.Append(point);
    }
  }
  // Returned by reference because the steps under test take the address of the pointer and may
  // replace the chain it holds.
  QelFrFCompositeCurve*& Dominant() { return _DominantCCV; }
  QelFrFCompositeCurve*& Result() { return _Results[0]; }
};

std::vector<std::pair<double, int>> KnotsOf(const QelFrFCompositeCurve& chain) {
  std::vector<std::pair<double, int>> knots;
  const QelKnotVector& vector = *chain.GetCurve(0)->GetKnotVector();
  for (int k = 1; k <= vector.GetNumberOfKnots(); ++k) {
    knots.emplace_back(vector.GetKnotValue(k), vector.GetKnotMultiplicity(k));
  }
  return knots;
}

TEST_F(HomogenizationTest, TheDominantKnotsFollowTheCouplingPoints) {
  struct Case {
    const char* name;
    std::vector<double> knots;
    std::vector<double> points;
    std::vector<std::pair<double, int>> expected;
  };
  const Case cases[] = {
      {"a point between two knots", {0.6}, {0, 0.4, 0.6, 1}, {{0, 4}, {0.4, 1}, {0.6, 1}, {1, 4}}},
      {"a knot without point", {0.3, 0.6}, {0, 0.3, 1}, {{0, 4}, {0.3, 1}, {1, 4}}},
      {"two points in one arc", {}, {0, 0.5, 0.7, 1}, {{0, 4}, {0.5, 1}, {0.7, 1}, {1, 4}}}};
  for (const Case& c : cases) {
    QelFrFCompositeCurve* chain = Chain(P({0, 0, 0}), c.knots, {});
    OneChainHomogenization operation(factory, config, &chain);
    // Has to come first, since it sets the dominant that CorrectionDominante then works on.
    operation.ConvertDominantCCV(0, nullptr);
    operation.Points(1, c.points);
    int knots = 0;
    // Starts at -1 so that the expected 0 shows the value was written by the call.
    int changed = -1;
    operation.CorrectionDominante(factory, static_cast<int>(c.points.size()), &operation.Dominant(),
                                  &knots, &changed);
    EXPECT_EQ(knots, static_cast<int>(c.points.size())) << c.name;
    EXPECT_EQ(changed, 0) << c.name;
    EXPECT_EQ(KnotsOf(*operation.Dominant()), c.expected) << c.name;
    // Dropping 0.6 costs nothing because Chain had only inserted it into P, whose shape never
    // depended on it.
    EXPECT_LE(Deviation(*chain, *operation.Dominant(), 101), 1e-9) << c.name;
  }
  QelFrFCompositeCurve* chain = Chain(P({0, 0, 0}), {}, {});
  OneChainHomogenization operation(factory, config, &chain);
  operation.ConvertDominantCCV(0, nullptr);
  // Curves count from 1 in a coupling point, so 0 names no curve and the correction must raise.
  operation.Points(0, {0, 1});
  int knots = 0;
  int changed = 0;
  EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20002, [&] {
    operation.CorrectionDominante(factory, 2, &operation.Dominant(), &knots, &changed);
  }));
}

TEST_F(HomogenizationTest, SmallArcsMergeIntoOneSharedKnotVector) {
  const double r = factory->GetResolution(0);
  QelFrFNurbsMultiForm form = P({0, 0, 0});
  // In units of r the knots near the start lie at 0, 20, 29 (double) and 35. The gaps of 9 and 6
  // are merged away and the gap of 20 is not; near 0.5 a gap of 9 is tested again between two
  // single knots.
  form.KnotInsertion(20 * r, 1);
  form.KnotInsertion(29 * r, 2);
  form.KnotInsertion(35 * r, 1);
  form.KnotInsertion(0.5, 1);
  form.KnotInsertion(0.5 + 9 * r, 1);
  QelFrFCompositeCurve* chain = Chain(form, {}, {});
  OneChainHomogenization operation(factory, config, &chain);
  // A second curve from the same form, so that the merge works on its own copy and `chain` stays
  // as the reference for the deviation.
  QelCurve* copy = form.ConvertToNurbsCurve(factory);
  operation.Result() = CreateCompositeCurve(1, &copy);
  QelKnotVector* shared = nullptr;
  operation.MergeSmallArcs(factory, 0.01, &shared, &operation.Result());
  ASSERT_NE(shared, nullptr);
  // The shared knot vector is handed to the caller, who must delete it.
  const std::unique_ptr<QelKnotVector> owned(shared);
  // 29 r takes the place of 20 r and drops 35 r, and 0.5 + 9 r goes into 0.5; the double knot cuts
  // the result into two C2 curves.
  const std::vector<double> values = {0, 29 * r, 0.5, 1};
  const std::vector<int> multiplicities = {4, 2, 1, 4};
  EXPECT_EQ(
      std::vector<double>(shared->GetKnots(), shared->GetKnots() + shared->GetNumberOfKnots()),
      values);
  EXPECT_EQ(std::vector<int>(shared->GetMultiplicities(),
                             shared->GetMultiplicities() + shared->GetNumberOfKnots()),
            multiplicities);
  EXPECT_EQ(operation.Result()->GetNumberOfCurves(), 2);
  // The same value as the tolerance passed to MergeSmallArcs.
  EXPECT_LE(Deviation(*chain, *operation.Result(), 101), 1e-2);
}

TEST_F(HomogenizationTest, AKnotNextToARowIsSkipped) {
  // The knot at 0.205 lies so close to the row at 0.2 that keeping both would leave a tiny arc.
  Chain(P({0, 0, 0}), {0.205}, {});
  Chain(P({0, 60, 0}), {}, {});
  Rows({0, 0.2, 0.5, 0.8, 1});
  std::ostringstream trace;
  std::ostream* former = QelVyrOutput::GetOut().SetStream(&trace);
  QelFrFNetHomogenizationCx2 operation(factory, config, 2, chains.data(), 1, 5, rowPointers.data());
  operation.SetCouplingRows(0, nullptr);
  operation.Run();
  // Restored before the assertions, because a failing ASSERT leaves the test at once and the
  // output would keep pointing at the local stream.
  QelVyrOutput::GetOut().SetStream(former);
  ASSERT_EQ(operation.GetSkippedKnots().size(), 1u);
  EXPECT_EQ(operation.GetSkippedKnots()[0].curve, 0);
  EXPECT_EQ(operation.GetSkippedKnots()[0].param, 0.205);
  EXPECT_NE(trace.str().find("icour = 0"), std::string::npos);
  // The rows alone, without 0.205. The skipped knot carried no shape, so the results still match
  // their inputs to 1e-8.
  const std::vector<double> expected = {0, 0.2, 0.5, 0.8, 1};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ChainKnots(*operation.GetCCV(i)), expected) << i;
    EXPECT_LE(Deviation(*chains[i], *operation.GetCCV(i), 101), 1e-8) << i;
  }
}

}  // namespace
}  // namespace galvorn
