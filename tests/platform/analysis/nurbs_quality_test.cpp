#include "galvorn/platform/analysis/nurbs_quality.h"

#include <memory>

#include "galvorn/platform/multiform/multiform.h"
#include "measuring_fixture.h"

namespace galvorn {
namespace {

class NurbsQualityTest : public MeasuringTest {
 protected:
  static int Errors(const QelMathNurbsMultiForm& multiform, double radius) {
    QelNurbsQuality quality(nullptr, &multiform);
    quality.AddDiagnosticTypeToCheck(QelNurbsQuality::kCurvatureRadius, 0, radius, 0);
    const int count = quality.RunCheck();
    EXPECT_EQ(quality.GetNbErrors(), count);
    return count;
  }

  /// One cubic arc on [0, 1] from ascending powers of x, y and z.
  static std::unique_ptr<QelFrFNurbsMultiForm> Cubic(const std::vector<double>& coefficients) {
    return std::unique_ptr<QelFrFNurbsMultiForm>(
        QelMathNurbsMultiForm::CreateFromCoefficients(nullptr, 3, 3, coefficients.data()));
  }
};

TEST_F(NurbsQualityTest, CountsTheFormsWithASmallRadius) {
  // Three quadratic forms over one arc: a line, then arches y = x - x^2 / 2 and
  // y = 10 x - 5 x^2, of least radii 1 and 0.1 at their tops.
  const QelMathPoint poles[] = {{0, 0, 0},  {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0},
                                {1, 10, 0}, {2, 0, 0}, {2, 0, 0}, {2, 0, 0}};
  const QelMathNurbsMultiForm forms(nullptr, poles, 0, QelKnotVector::CreateOneArc(2, 0, 2), 3, 3);
  EXPECT_EQ(Errors(forms, 0.05), 0);
  EXPECT_EQ(Errors(forms, 0.5), 1);
  EXPECT_EQ(Errors(forms, 2), 2);
  EXPECT_EQ(Errors(forms, 1e6), 2);  // the line is sound at any radius

  QelNurbsQuality unasked(nullptr, &forms);
  EXPECT_EQ(unasked.RunCheck(), 0);
}

TEST_F(NurbsQualityTest, FindsACuspAndTheRadiusBetweenSamples) {
  // x = t^2, y = t^3 on t = 2 s - 1: a cusp at s = 0.5, found at any radius.
  const auto cusp = Cubic({1, -4, 4, 0, -1, 6, -12, 8, 0, 0, 0, 0});
  EXPECT_EQ(Errors(*cusp, 0), 1);
  EXPECT_EQ(Errors(*cusp, 1e-9), 1);

  // y = x^2 with x = 2 s - 0.7: radius 1 / 2 at s = 0.35, off every sample.
  const auto parabola = Cubic({-0.7, 2, 0, 0, 0.49, -2.8, 4, 0, 3, 0, 0, 0});
  EXPECT_EQ(Errors(*parabola, 0.505), 1);
  EXPECT_EQ(Errors(*parabola, 0.495), 0);
}

TEST_F(NurbsQualityTest, RefusesOtherDiagnosticsAndAMissingMultiform) {
  EXPECT_EQ(RaisedCode([&] { QelNurbsQuality(nullptr, nullptr); }), kNullInput);
  const auto parabola = Cubic({0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0});
  QelNurbsQuality quality(nullptr, parabola.get());
  EXPECT_EQ(RaisedCode([&] { quality.AddDiagnosticTypeToCheck(5, 0, 1, 0); }), kBadValue);
  EXPECT_EQ(RaisedCode([&] { quality.AddDiagnosticTypeToCheck(6, 0, -1, 0); }), kBadValue);
}

}  // namespace
}  // namespace galvorn
