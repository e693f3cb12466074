/*
 * Runs marching operators over shapes given by formulas and checks what surrounds the geometry:
 * what creation refuses, how settings are bounded, how domains are numbered and what a failed run
 * leaves behind. A run needs a shape, an array of shape pointers, an operator made from them and a
 * software configuration before a result is asked for. The operator works on the test's own shape
 * objects, so a change made to a shape after creation still reaches the next run. Failures come
 * back either as a thrown error or as a null result with a report.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "galvorn/core/results.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/marching/marching_operator.h"
#include "support/geometry_fixture.h"
#include "sweep/marching/closed_form_shapes.h"
#include "sweep/marching/marching_operator_cx2.h"

namespace galvorn {
namespace {

using MarchingSetUpTest = GeometryTest;

// Pole j turns on radius 10 + j about the axis x = 3, y = -2. With the default two turns the angle
// is 4 pi u, so at u = 0.25 pole 0 lies at (-7, -2, 15). The lambda holds its own copy of turns,
// which ends with this call.
ClosedFormShape Helix(double turns = 2.0) {
  return ClosedFormShape({{0.0, 1.0}}, 100.0, {4}, [turns](int j, double u) {
    const double a = 2 * turns * QelPI * u;
    return QelMathPoint(3 + (10 + j) * std::cos(a), -2 + (10 + j) * std::sin(a), 5 + j + 40 * u);
  });
}

TEST_F(MarchingSetUpTest, BadShapesAndFactoriesAreRefusedBeforeAnythingIsMade) {
  ClosedFormShape helix = Helix();
  ClosedFormShape wider({{0.0, 1.0}}, 100.0, {5}, HelixPole);
  ClosedFormShape weighted = Helix();
  // The weight is 1 everywhere, so the mixed pair is refused for having a weight function on one
  // side only, not for its values.
  weighted.weight = [](int, double) { return 1.0; };
  QelFrFGeneratingShape* one[] = {&helix};
  QelFrFGeneratingShape* unequal[] = {&helix, &wider};
  QelFrFGeneratingShape* mixed[] = {&helix, &weighted};
  QelFrFGeneratingShape* missing[] = {&helix, nullptr};
  const ObjectCountCheck nothingMade(factory);
  try {
    CreateMarchingOperator(nullptr, 1, one);
    ADD_FAILURE() << "no error";
  } catch (const QelFrFOpeInputError& error) {
    EXPECT_EQ(error.GetId(), 0x20003u);
    EXPECT_EQ(std::string(error.GetParameter(1)), "QelMarchingOperator");
    EXPECT_EQ(std::string(error.GetParameter(2)), "QelGeoFactory");
  }
  // Shapes that disagree with each other raise an input error with its own code; a null or absent
  // shape, tested further down, raises the null error instead.
  for (QelFrFGeneratingShape** shapes : {unequal, mixed}) {
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
        0x20002, [&] { CreateMarchingOperator(factory, 2, shapes); }));
  }
  QelReportCounter reports;
  EXPECT_THROW(CreateMarchingOperator(factory, 2, missing), QelVyrNullError);
  EXPECT_THROW(CreateMarchingOperator(factory, 1, nullptr), QelVyrNullError);
  EXPECT_THROW(CreateMarchingOperator(factory, 0, one), QelVyrNullError);
}

TEST_F(MarchingSetUpTest, TolerancesHaveAFloorAndOptionsTheirBounds) {
  ClosedFormShape helix = Helix();
  QelFrFGeneratingShape* shapes[] = {&helix};
  QelMarchingOperatorCx2 marching(factory, 1, shapes);
  const double floor = 0.001 * 0.49999999;
  EXPECT_DOUBLE_EQ(marching.GetTol3D(), floor);
  EXPECT_DOUBLE_EQ(marching.GetInterpolTolerance(), floor * 1.002 / 5.0);
  EXPECT_DOUBLE_EQ(marching.GetAngleTolerance(), 0.1 * QelDegreeToRadian);
  marching.SetSoftwareConfiguration(config);
  // A tolerance exactly at the floor is accepted and comes back to the bit, hence the exact
  // comparison.
  marching.SetTolerances(floor, 0.25);
  EXPECT_EQ(marching.GetTol3D(), floor);
  EXPECT_EQ(marching.GetAngleTolerance(), 0.25);
  marching.SetTolerances(0.01, 0.5);
  // Both the configuration and the tolerance have changed since the first reading, so this check
  // alone does not tell which of them changed the ratio.
  EXPECT_DOUBLE_EQ(marching.GetInterpolTolerance(), 0.01 / 1.05);
  for (const int n : {0, -3}) {
    marching.SetRefinementFactor(n);
    EXPECT_EQ(marching.GetRefinementFactor(), 1);
  }
  EXPECT_TRUE(marching.HasShapeCapability(1));
  EXPECT_FALSE(marching.HasShapeCapability(3));
  QelReportCounter reports;
  marching.SetSamplingAttribute(nullptr);
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 1);
}

TEST_F(MarchingSetUpTest, DomainsAreNumberedShapeByShape) {
  ClosedFormShape first({{0.0, 0.5}, {0.5, 1.0}}, 100.0, {4}, HelixPole);
  ClosedFormShape second({{0.0, 0.2}, {0.2, 0.6}, {0.6, 1.0}}, 100.0, {4}, HelixPole);
  QelFrFGeneratingShape* shapes[] = {&first, &second};
  QelMarchingOperatorCx2 marching(factory, 2, shapes);
  EXPECT_EQ(marching.GetNbDomains(), 5);
  // Starting from -1, which is no valid index, shows that both outputs are really written. The
  // first shape takes domains 0 and 1 and the second 2 to 4, so domain 4 is local domain 2 of
  // shape 1.
  int shape = -1, local = -1;
  marching.GetDomainOwner(2, shape, local);
  EXPECT_EQ(shape, 1);
  EXPECT_EQ(local, 0);
  marching.GetDomainOwner(4, shape, local);
  EXPECT_EQ(shape, 1);
  EXPECT_EQ(local, 2);
}

TEST_F(MarchingSetUpTest, StopParametersMoveIntoTheMarchingParameterOfTheCurrentDomain) {
  ClosedFormShape helix({{0.0, 0.5}, {0.5, 1.0}}, 100.0, {4}, HelixPole);
  QelFrFGeneratingShape* shapes[] = {&helix};
  std::unique_ptr<QelMarchingOperator> marching(CreateMarchingOperator(factory, 1, shapes));
  marching->SetSoftwareConfiguration(config);
  // A first run leaves the second domain current; its stop at u = 0.77 is t = 27 there.
  std::unique_ptr<QelFrFMultiFormResult> first(marching->GetCubicResult());
  first->DeletePointedObject(nullptr);
  // The attribute receives the address of this set, and the operator that of the attribute, so
  // both must stay in scope until the second run is over.
  QelMathSetOfPointsND stops(1);
  stops.AddPoint(0.77);
  QelMathAttrPointerValue attribute(AttrStopParam, &stops);
  marching->SetSamplingAttribute(&attribute);
  std::unique_ptr<QelFrFMultiFormResult> cubic(marching->GetCubicResult());
  ASSERT_TRUE(cubic);
  const QelFrFNurbsMultiForm& second = *cubic->GetNurbsMultiForm(1);
  // A stop must itself become a section, so one form has its first pole on the exact helix point.
  // Taken unconverted as t = 0.77, the stop would fall at u = (50 + 0.77) / 100 = 0.5077 and no
  // form would be required at 0.77. Poles and forms count from 1 here, while HelixPole counts
  // poles from 0.
  bool found = false;
  for (int i = 1; i <= second.GetNumberOfForms(); ++i) {
    found = found || second.GetOneControlPoint(1, i).DistanceTo(HelixPole(0, 0.77)) < 1e-9;
  }
  EXPECT_TRUE(found);
  cubic->DeletePointedObject(nullptr);
}

// One way to make a run fail, with the message identifier expected from it. The prepare step takes
// both objects by reference, after the operator is made, so it can spoil the shape or tighten a
// setting.
struct FailureCase {
  const char* name;
  const char* message;
  std::function<void(ClosedFormShape&, QelMarchingOperator&)> prepare;
};

TEST_F(MarchingSetUpTest, FailuresReachTheCallerAndLeaveTheFactoryAsItWas) {
  const FailureCase cases[] = {
      {"too many segments", "GeoOpInSweepTooComplexSurface_ERR_3039",
       [](ClosedFormShape& shape, QelMarchingOperator& marching) {
         // The angle 20 pi u makes ten full turns, far more than the two segments allowed below
         // can follow.
         shape.pole = [](int j, double u) {
           const double a = 20 * QelPI * u;
           return QelMathPoint((10 + j) * std::cos(a), (10 + j) * std::sin(a), j + 40 * u);
         };
         marching.SetMaxNbSegments(2);
       }},
      {"still section", "GeoOpInSweepMarching_ERR_3027",
       [](ClosedFormShape& shape, QelMarchingOperator&) {
         // The poles ignore u, so the section has no marching length at all.
         shape.pole = [](int j, double) { return QelMathPoint(j, 2.0 * j, 1.0); };
       }},
      {"shape error", "TestShapeNoSolution_ERR_1",
       [](ClosedFormShape& shape, QelMarchingOperator&) { shape.failWindow = 1e-9; }},
  };
  for (const FailureCase& failure : cases) {
    ClosedFormShape shape = Helix();
    QelFrFGeneratingShape* shapes[] = {&shape};
    std::unique_ptr<QelMarchingOperator> marching(CreateMarchingOperator(factory, 1, shapes));
    marching->SetSoftwareConfiguration(config);
    marching->SetTolerances(0.001, 0.1 * QelDegreeToRadian);
    failure.prepare(shape, *marching);
    // Counted after the operator exists, so that only what the run itself makes can upset the
    // balance.
    const ObjectCountCheck nothingLeft(factory);
    std::ostringstream sink;
    QelVyrOutput& out = QelVyrOutput::GetOut();
    std::ostream* former = out.SetStream(&sink);
    try {
      marching->GetQuinticResult();
      ADD_FAILURE() << failure.name << ": no error";
    } catch (const QelGeoOpInError& error) {
      EXPECT_EQ(std::string(error.GetMsgId()), failure.message) << failure.name;
      EXPECT_EQ(std::string(error.GetMsgCatalog()), "QelGeometricOperators");
    }
    // The sink ends with this pass of the loop, so the output must have its former stream back
    // before then.
    out.SetStream(former);
    if (std::string(failure.name) == "shape error") {
      // It fails in the pre-sampling, which keeps no sample parameters.
      EXPECT_EQ(marching->GetSampleParameters(), nullptr);
    }
    if (std::string(failure.name) == "still section") {
      EXPECT_NE(sink.str().find("CheckSegment Delta Parametre Nul"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

/// Declares one profile form more than its sections hold.
class MissingFormShape : public ClosedFormShape {
 public:
  using ClosedFormShape::ClosedFormShape;
  int GetNbOfArcs() override { return ClosedFormShape::GetNbOfArcs() + 1; }
};

/// Has no sections in its second domain.
class NoSecondSectionShape : public ClosedFormShape {
 public:
  using ClosedFormShape::ClosedFormShape;
  QelFrFShapeResult* EvalArcsAtParameters(const QelMathSetOfPointsND* parameters) override {
    // Only the first parameter decides, so the set must not be empty. A set from 0.2 to 0.5 is
    // still evaluated, but one starting at exactly 0.5 gets nothing, even though 0.5 also ends the
    // first domain.
    if (parameters->GetPoint(0)[0] >= 0.5) return nullptr;
    return ClosedFormShape::EvalArcsAtParameters(parameters);
  }
};

TEST_F(MarchingSetUpTest, AMissingProfileFormGivesNoResultAndLeavesNothing) {
  // The entries of the first domain are made before the second one fails; nothing may leak
  // (the sanitised build checks the memory).
  MissingFormShape missingForm({{0.0, 0.5}, {0.5, 1.0}}, 100.0, {4}, HelixPole);
  NoSecondSectionShape noSection({{0.0, 0.5}, {0.5, 1.0}}, 100.0, {4}, HelixPole);
  // A variable section is fitted before its entries are made: the fitting meets the missing form.
  MissingFormShape missingFittedForm({{0.0, 0.5}, {0.5, 1.0}}, 100.0, {4}, HelixPole);
  missingFittedForm.kind = 2;
  // The casts give the list a single element type, which pointers to two different classes would
  // not.
  for (ClosedFormShape* shape :
       {static_cast<ClosedFormShape*>(&missingForm), static_cast<ClosedFormShape*>(&noSection),
        static_cast<ClosedFormShape*>(&missingFittedForm)}) {
    QelFrFGeneratingShape* shapes[] = {shape};
    std::unique_ptr<QelMarchingOperator> marching(CreateMarchingOperator(factory, 1, shapes));
    marching->SetSoftwareConfiguration(config);
    marching->SetTolerances(0.001, 0.1 * QelDegreeToRadian);
    const ObjectCountCheck nothingLeft(factory);
    QelReportCounter reports;
    // The same operator is asked three times in a row: a failed run must not keep it from failing
    // in the same way again.
    EXPECT_EQ(marching->GetQuinticResult(), nullptr);
    EXPECT_EQ(marching->GetCubicResult(), nullptr);
    int nb = -1;
    EXPECT_EQ(marching->GetCubicMultiForms(nb), nullptr);
    EXPECT_EQ(nb, 0);
    // At least one null report for each of the three requests.
    EXPECT_GE(reports.GetCount(QelReportKind::kNull), 3);
  }
}

}  // namespace
}  // namespace galvorn
