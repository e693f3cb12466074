// The marching operator on generated shapes: helices of uneven radii and phases, at sizes 1e-3 to
// 1e3, far from the origin, of one to three profile forms of 2 to 17 poles, over one or three
// domains.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/core/results.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/sweep/marching/marching_operator.h"
#include "support/geometry_fixture.h"
#include "sweep/marching/closed_form_shapes.h"
#include "sweep/marching/marching_results.h"

namespace galvorn {
namespace {

struct Row {
  double size;
  QelMathVector offset;  ///< in model sizes
  std::vector<int> forms;
  std::vector<QelMathInterval> domains;
  std::string Name() const {
    return "size " + std::to_string(size) + ", " + std::to_string(forms.size()) + " forms, " +
           std::to_string(domains.size()) + " domains";
  }
};

/// Pole j of a helix of two turns about z at a radius and phase of its own, rising by 40, placed.
struct Helices {
  double size;
  QelMathVector offset;
  QelMathPoint Pole(int j, double u) const {
    const double r = 10 + 1.3 * j + 0.4 * std::sin(1.7 * j), a = 4 * QelPI * u + 0.15 * j;
    return QelMathPoint(
        offset +
        QelMathVector(3 + r * std::cos(a), -2 + r * std::sin(a), 5 + 0.5 * j + 40 * u) * size);
  }
  QelMathVector Derivative(int j, double u) const {
    const double r = 10 + 1.3 * j + 0.4 * std::sin(1.7 * j), a = 4 * QelPI * u + 0.15 * j;
    const double w = 4 * QelPI;
    return QelMathVector(-w * r * std::sin(a), w * r * std::cos(a), 40) * size;
  }
};

using MarchingFamiliesTest = GeometryTest;

// Every entry, in domain then form order, holds the helices' poles at its samples to rounding,
// and its quintic chain follows them within the tolerance of a thousandth of the model's size,
// no segment having been taken at its least step past the tolerance.
TEST_F(MarchingFamiliesTest, SamplesLieOnTheShapeAndTheChainFollowsIt) {
  const std::vector<QelMathInterval> one = {{0.0, 1.0}};
  const std::vector<QelMathInterval> three = {{0.0, 0.3}, {0.3, 0.75}, {0.75, 1.0}};
  const Row rows[] = {
      {1, QelMathVector(), {4}, one},
      {1e-3, QelMathVector(40, -20, 10), {3, 9}, three},
      {1e3, QelMathVector(1e3, 0, -500), {17, 2, 6}, one},
      {1, QelMathVector(1e4, 2e4, -1e4), {2}, three},
      {1e-3, QelMathVector(), {33}, one},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name());
    // The marching parameter runs over a length of the shape, as a spine's does: its least step
    // is a length.
    const double parameterScale = 100.0 * row.size;
    const QelGeoFactoryPtr model(
        VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(row.size)));
    const Helices helices{row.size, row.offset};
    ClosedFormShape shape(row.domains, parameterScale, row.forms,
                          [&](int j, double u) { return helices.Pole(j, u); });
    QelFrFGeneratingShape* shapes[] = {&shape};
    const double tolerance = 1e-3 * row.size;
    std::unique_ptr<QelMarchingOperator> marching(CreateMarchingOperator(model.get(), 1, shapes));
    marching->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(GetKqfVyrLevel()));
    marching->SetTolerances(tolerance, 0.1 * QelDegreeToRadian);
    const ResultHolder result(marching->GetQuinticResult());
    ASSERT_NE(result.result, nullptr);
    EXPECT_FALSE(marching->IsLeastStepPastTolerance());
    const int forms = static_cast<int>(row.forms.size());
    ASSERT_EQ(result->GetNumberOfMultiForm(), forms * static_cast<int>(row.domains.size()));
    const double reach = (row.offset.Norm() + 80) * row.size;
    for (int entry = 0; entry < result->GetNumberOfMultiForm(); ++entry) {
      SCOPED_TRACE(entry);
      const int domain = entry / forms, form = entry % forms;
      int first = 0;
      for (int f = 0; f < form; ++f) first += row.forms[f];
      const QelFrFNurbsMultiForm& multiform = *result->GetNurbsMultiForm(entry);
      ASSERT_EQ(multiform.GetNumberOfCPsByForm(), row.forms[form]);
      const QelMathSetOfPointsND& t = *result->GetShapeParam(entry);
      const double start = row.domains[domain].GetStart() * parameterScale;
      double off = 0;
      for (int i = 0; i < t.GetNumberOfPoints(); ++i) {
        const double u = (start + t.GetPoint(i)[0]) / parameterScale;
        for (int j = 0; j < row.forms[form]; ++j)
          off = std::max(
              off,
              multiform.GetOneControlPoint(j + 1, i + 1).DistanceTo(helices.Pole(first + j, u)));
      }
      EXPECT_LT(off, 1e-13 * reach);
      EXPECT_LT(ChainDeviation(
                    *result.result, entry, first, row.forms[form], parameterScale, start,
                    [&](int j, double u) { return helices.Pole(j, u); },
                    [&](int j, double u) { return helices.Derivative(j, u); }),
                tolerance);
    }
  }
}

}  // namespace
}  // namespace galvorn
