#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/surface/net/composite_conversions.h"
#include "galvorn/surface/net/homogenization.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"
#include "surface/net/homogenization/dominant_c0_computation.h"
#include "surface/net/homogenization/parametrization_check.h"

namespace galvorn {
namespace {

/// Chains of cubic NURBS built from the Bezier P of poles (0,0,0), (30,20,10), (70,-10,5),
/// (100,10,0) on [0, 1], translated, with knots inserted and cut into curves, all on the
/// parameter of P.
class HomogenizationTest : public GeometryTest {
 protected:
  ~HomogenizationTest() override {
    for (QelFrFCompositeCurve*& chain : chains) Remove(chain);
  }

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
    for (double t : knots) form.KnotInsertion(t, 1);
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
    chains.push_back(chain);
    return chain;
  }

  /// The position of t on a chain of curves on the parameter of P.
  static QelFrFCCvParam At(const QelFrFCompositeCurve& chain, double t) {
    for (int j = 0; j < chain.GetNumberOfCurves(); ++j) {
      if (t <= chain.GetCurveLimits(j).GetHigh().GetParam() + 1e-15) {
        return QelFrFCCvParam(j, QelCrvParam(t));
      }
    }
    return QelFrFCCvParam(chain.GetNumberOfCurves() - 1, QelCrvParam(t));
  }

  /// One row per value, one position per chain.
  void Rows(const std::vector<double>& values) {
    rowStore.assign(values.size(), std::vector<QelFrFCCvParam>(chains.size()));
    rowPointers.clear();
    for (size_t k = 0; k < values.size(); ++k) {
      for (size_t i = 0; i < chains.size(); ++i) rowStore[k][i] = At(*chains[i], values[k]);
      rowPointers.push_back(rowStore[k].data());
    }
  }

  /// The point of a chain at a global parameter, its curves laid end to end.
  static QelMathPoint AtGlobal(const QelFrFCompositeCurve& chain, double g) {
    double start = chain.GetCurveLimits(0).GetLow().GetParam();
    const int count = chain.GetNumberOfCurves();
    for (int j = 0; j < count; ++j) {
      const QelCrvLimits limits = chain.GetCurveLimits(j);
      const double span = limits.GetHigh().GetParam() - limits.GetLow().GetParam();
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
    QelFrFNurbsMultiForm* form = QelFrFConvertCCVToNurbsMultiForm(
                                     factory, config, const_cast<QelFrFCompositeCurve*>(&result))
                                     .GetResult();
    const std::unique_ptr<QelFrFNurbsMultiForm> owned(form);
    double largest = 0.0;
    for (int k = 0; k < samples; ++k) {
      const QelMathPoint p = AtGlobal(input, k / (samples - 1.0));
      const std::unique_ptr<QelDistanceMinPtMultiForm> distance(
          QelCreateDistanceMin(factory, config, p, form, QelSkillAdvanced));
      distance->SetPoint(p);
      distance->Run();
      largest = std::max(largest, distance->GetDistance());
    }
    return largest;
  }

  std::vector<QelFrFCompositeCurve*> chains;
  std::vector<std::vector<QelFrFCCvParam>> rowStore;
  std::vector<QelFrFCCvParam*> rowPointers;
};

TEST_F(HomogenizationTest, TheFullRoadFitsExactDataExactly) {
  Chain(P({0, 0, 0}), {}, {});
  Chain(P({0, 60, 0}), {0.3}, {});
  Chain(P({0, 120, 0}), {}, {0.55});
  Rows({0, 0.2, 0.5, 0.8, 1});
  std::unique_ptr<QelFrFCCVHomogenization> operation(QelFrFCreateNetHomogenization(
      factory, config, 3, chains.data(), 1, 5, rowPointers.data(), QelSkillAdvanced));
  operation->SetCouplingRows(0, nullptr);
  operation->Run();
  QelFrFCompositeCurve* first = operation->GetCCV(0);
  ASSERT_NE(first, nullptr);
  for (int i = 0; i < 3; ++i) {
    QelFrFCompositeCurve* result = operation->GetCCV(i);
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->GetNumberOfCurves(), first->GetNumberOfCurves());
    for (int j = 0; j < first->GetNumberOfCurves(); ++j) {
      EXPECT_TRUE(*result->GetCurve(j)->GetKnotVector() == *first->GetCurve(j)->GetKnotVector());
    }
    EXPECT_LE(Deviation(*chains[i], *result, 201), 1e-8) << i;
    EXPECT_LE(operation->GetMaxDeviation(i), 1e-8) << i;
    for (double t : {0.2, 0.5, 0.8}) {
      EXPECT_LE(AtGlobal(*result, t).DistanceTo(AtGlobal(*chains[i], t)), 1e-8) << i << " " << t;
    }
  }
}

}  // namespace
}  // namespace galvorn
namespace galvorn {
namespace {

/// The knot values of every curve of a chain, in order.
std::vector<double> ChainKnots(const QelFrFCompositeCurve& chain) {
  std::vector<double> values;
  for (int j = 0; j < chain.GetNumberOfCurves(); ++j) {
    const QelKnotVector& knots = *chain.GetCurve(j)->GetKnotVector();
    for (int k = 1; k <= knots.GetNumberOfKnots(); ++k) values.push_back(knots.GetKnotValue(k));
  }
  return values;
}

TEST_F(HomogenizationTest, KnotInsertionRefinesEveryResultAlike) {
  Chain(P({0, 0, 0}), {}, {});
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
    if (!insertion) {
      EXPECT_GT(deviation, 1e-3);
      continue;
    }
    EXPECT_LE(deviation, 1e-3);
    EXPECT_LE(Deviation(*chains[0], dominant, 500), 1e-3);
    EXPECT_EQ(ChainKnots(dominant), knots);
    EXPECT_GT(knots.size(), 5u);  // the refinement added knots, and the dominant has them too
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(HomogenizationTest, CompatibleInputsTakeTheDirectRoadAndLeaveNothingBehind) {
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
    for (int k = 0; k < 50; ++k) EXPECT_EQ(AtGlobal(*chains[i], k / 49.0), before[i][k]);
  }
}

TEST_F(HomogenizationTest, RowParametersOnBothRoads) {
  // Compatible inputs, and the same with the last one cut so that they are not.
  for (bool direct : {true, false}) {
    for (QelFrFCompositeCurve*& chain : chains) Remove(chain);
    chains.clear();
    Chain(P({0, 0, 0}), {}, {});
    Chain(P({0, 50, 0}), {}, {});
    Chain(P({0, 100, 0}), {}, direct ? std::vector<double>{} : std::vector<double>{0.55});
    for (const std::vector<double>& rows :
         {std::vector<double>{0.35}, std::vector<double>{0.0, 0.35, 1.0}}) {
      Rows(rows);
      std::unique_ptr<QelFrFCCVHomogenization> operation(QelFrFCreateNetHomogenization(
          factory, config, 3, chains.data(), 1, 0, nullptr, QelSkillAdvanced));
      operation->SetCouplingRows(static_cast<int>(rows.size()), rowPointers.data());
      operation->Run();
      for (size_t k = 0; k < rows.size(); ++k) {
        EXPECT_NEAR(operation->GetRowParameters()[k], rows[k], 1e-9)
            << (direct ? "direct " : "full ") << rows.size() << " rows, row " << k;
      }
    }
  }
}

TEST_F(HomogenizationTest, BadInput) {
  Chain(P({0, 0, 0}), {}, {});
  QelFrFNurbsMultiForm kinked = P({0, 50, 0});
  kinked.KnotInsertion(0.4, 3);
  kinked.GetControlPoints()[4] = kinked.GetControlPoints()[4] + QelMathVector(0, 3, 0);
  QelCurve* curve = kinked.ConvertToNurbsCurve(factory);
  chains.push_back(CreateCompositeCurve(1, &curve));
  EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20003, [&] {
    QelFrFCreateNetHomogenization(nullptr, config, 2, chains.data(), 1, 0, nullptr, QelSkillBasic);
  }));
  EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20002, [&] {
    QelFrFCreateNetHomogenization(factory, config, 2, chains.data(), 3, 0, nullptr, QelSkillBasic);
  }));
  {
    const ObjectCountCheck count(factory);
    std::unique_ptr<QelFrFCCVHomogenization> operation(QelFrFCreateNetHomogenization(
        factory, config, 2, chains.data(), 1, 0, nullptr, QelSkillAdvanced));
    EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20007, [&] { operation->Run(); }));
    QelReportCounter reports;
    EXPECT_EQ(operation->GetCCV(2), nullptr);
    EXPECT_EQ(operation->GetCCV(-1), nullptr);
    EXPECT_EQ(operation->GetMaxDeviation(2), 0.0);
    EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 3);
  }
  // Compatible inputs whose coupling row falls at different places.
  Remove(chains[1]);
  chains[1] = nullptr;
  chains.pop_back();
  Chain(P({0, 50, 0}), {}, {});
  Rows({0.3});
  rowStore[0][1] = QelFrFCCvParam(0, QelCrvParam(0.6));
  {
    const ObjectCountCheck count(factory);
    std::unique_ptr<QelFrFCCVHomogenization> operation(QelFrFCreateNetHomogenization(
        factory, config, 2, chains.data(), 1, 0, nullptr, QelSkillAdvanced));
    operation->SetCouplingRows(1, rowPointers.data());
    EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20007, [&] { operation->Run(); }));
  }
}

}  // namespace
}  // namespace galvorn
