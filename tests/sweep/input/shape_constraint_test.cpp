/*
 * Checks the constraints that a sweep takes as input: their defaults, their stored directions,
 * what copies carry over and which null arguments the creators refuse. A plain constraint holds
 * laws, a geometry, a continuity and orientations, and a sweep constraint adds an angle type, a
 * direction vector or a reference element. Copying to the plain kind drops these additions, and
 * copying back does not restore them. Laws and supports belong to the factory and are shared by
 * pointer, so the tests remove the constraints first.
 */
#include "galvorn/sweep/input/shape_constraint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/sweep/input/reference_element.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using ShapeConstraintTest = GeometryTest;

// An element that only gives a geometry, so that the constraints can be seen to read it.
class GeometryOnlyElement : public QelFrFRefElement {
 public:
  // The pointer is kept without ownership, so the geometry must outlive the element. Null is
  // allowed and comes back from GetGeometry as null.
  explicit GeometryOnlyElement(const QelGeometry* geometry) : _Geometry(geometry) {}
  // The evaluators return 0 and leave their output arguments as they were, so no test may read a
  // result from them.
  unsigned char EvalNormal(const QelFrFCCvParam&, QelMathDirection&) override { return 0; }
  void EvalNormalAtPoint(const QelMathPoint&, QelMathDirection&) override {}
  unsigned char EvalNormalCurvature(const QelFrFCCvParam&, const QelMathDirection&,
                                    double&) override {
    return 0;
  }
  unsigned char EvalNormalDerivative(const QelFrFCCvParam&, QelMathDirection&,
                                     QelMathVector&) override {
    return 0;
  }
  const QelGeometry* GetGeometry() const override { return _Geometry; }
  QelFrFCompositeCurve* GetCcv() const override { return nullptr; }
  // The setters drop their argument, so the geometry is the only state of the element.
  void SetCcv(QelFrFCompositeCurve*) override {}
  void SetIndexList(QelRawCollint) override {}

 private:
  const QelGeometry* _Geometry;
};

TEST_F(ShapeConstraintTest, DefaultsAndContinuityHelpers) {
  const QelFrFShapeConstraintCx2 constraint;
  EXPECT_EQ(constraint.GetContinuity(), FrFG0);
  EXPECT_EQ(constraint.GetCurveOrientation(), 1);
  EXPECT_EQ(constraint.GetSupportOrientation(), 1);
  EXPECT_EQ(constraint.GetType(), QelFrFShapeConstraint_Plain);
  EXPECT_EQ(constraint.IsAngularLawHomogenous(), 0);
  for (const QelLaw* law :
       {constraint.GetAngularLawPhi(), constraint.GetAngularLawTheta(), constraint.GetRadiusLaw(),
        constraint.GetRadiusLaw2(), constraint.GetAreaLaw(), constraint.GetTensionLawDsDu(),
        constraint.GetTensionLawD2sDu2(), constraint.GetRhoLaw(), constraint.GetScalingLaw(),
        constraint.GetLengthLaw1(), constraint.GetLengthLaw2()})
    EXPECT_EQ(law, nullptr);
  // The lists start with an entry each, so the zero sizes below prove that GetDirection clears its
  // outputs and does not append to them.
  QelRawColldouble parameters{7.0};
  QelRawCollint tags{7};
  QelListValQelMathPoint points{QelMathO};
  constraint.GetDirection(parameters, tags, points);
  EXPECT_EQ(parameters.Size(), 0);
  EXPECT_EQ(tags.Size(), 0);
  EXPECT_EQ(points.Size(), 0);
  // An object of the Cx2 class answers with the name that has no suffix, so IsA does not reveal
  // the concrete class.
  EXPECT_STREQ(constraint.IsA(), "QelFrFShapeConstraint");

  // A -1 marks a value that the two convertors are not asked about in the loop.
  struct Row {
    int value;
    int level, parametric, geometric;
  };
  // In these rows the level is the value divided by 2 and rounded down: 3 gives 1 and 5 gives 2.
  for (const Row& row : {Row{0, 0, FrFC0, FrFG0}, Row{1, 0, FrFC1, FrFG1}, Row{2, 1, FrFC2, FrFG2},
                         Row{3, 1, -1, -1}, Row{4, 2, -1, -1}, Row{5, 2, -1, -1}}) {
    EXPECT_EQ(QelFrFShapeConstraint::FrFContinuityLevel(FrFContinuityMode(row.value)), row.level);
    if (row.parametric < 0) continue;
    EXPECT_EQ(QelFrFShapeConstraint::FrFCContinuityConvertor(row.value), row.parametric);
    EXPECT_EQ(QelFrFShapeConstraint::FrFGContinuityConvertor(row.value), row.geometric);
  }
  // Started after the loop, so it counts just the three values outside the ranges. Each one falls
  // back to the lowest result and files one report.
  QelReportCounter reports;
  EXPECT_EQ(QelFrFShapeConstraint::FrFContinuityLevel(FrFContinuityMode(6)), 0);
  EXPECT_EQ(QelFrFShapeConstraint::FrFCContinuityConvertor(3), FrFC0);
  EXPECT_EQ(QelFrFShapeConstraint::FrFGContinuityConvertor(-1), FrFG0);
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 3);
}

TEST_F(ShapeConstraintTest, DirectionsAccumulateInCallOrder) {
  QelFrFShapeConstraintCx2 constraint;
  QelMathDirection first(QelMathVector(0, 0, 2));
  QelMathDirection second(QelMathVector(1, -1, 0));
  constraint.SetDirection(0.25, 3, &first);
  constraint.SetDirection(0.75, -4, &second);
  // What is no number is refused and adds nothing.
  EXPECT_THROW(constraint.SetDirection(std::nan(""), 1, &first), QelFrFOpeInputError);
  QelMathDirection nan(QelMathVector(std::nan(""), 0, 1));
  // The parameter is valid here, so this refusal comes from the direction alone. One component
  // that is no number is enough.
  EXPECT_THROW(constraint.SetDirection(0.5, 1, &nan), QelFrFOpeInputError);
  QelRawColldouble parameters;
  QelRawCollint tags;
  QelListValQelMathPoint points;
  constraint.GetDirection(parameters, tags, points);
  ASSERT_EQ(parameters.Size(), 2);
  ASSERT_EQ(points.Size(), 2);
  // These lists count from 1, so entry 1 belongs to the first call and entry 2 to the second.
  EXPECT_EQ(parameters[1], 0.25);
  EXPECT_EQ(parameters[2], 0.75);
  EXPECT_EQ(tags[1], 3);
  EXPECT_EQ(tags[2], -4);
  // A direction comes back as a point, the origin moved by it. The expected value uses the
  // direction object itself, so the lengths given above do not matter.
  EXPECT_LT((points[1] - (QelMathO + first)).Norm(), 1e-15);
  EXPECT_LT((points[2] - (QelMathO + second)).Norm(), 1e-15);
}

TEST_F(ShapeConstraintTest, CopiesKeepWhatTheirClassHolds) {
  QelLaw* phi = factory->CreateConstantLaw(0, 1, 30);
  QelLaw* radius2 = factory->CreateConstantLaw(0, 1, 2);
  QelLine* support = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(1, 2, 3));
  const QelMathVector direction(0, 1, 1);
  // This element must outlive the constraints made on it, since they keep its address.
  GeometryOnlyElement elementOnNothing(nullptr);
  QelFrFRefElement* element = &elementOnNothing;
  // The 7 is the angle type and the -1 the curve orientation. Both differ from the defaults, so a
  // copy that lost them would show.
  QelFrFShapeConstraint* sweep =
      CreateSweepConstraint(support, phi, 7, &direction, nullptr, nullptr, FrFG1, -1, 1);
  // Set after creation and before the copies, which must therefore take over the present state and
  // not just the creator's arguments.
  sweep->SetRadiusLaw2(radius2);
  QelFrFShapeConstraint* onElement =
      CreateSweepConstraint(element, phi, nullptr, nullptr, nullptr, nullptr, radius2, FrFG2);
  QelFrFShapeConstraint* plain = CreateShapeConstraint(sweep);
  QelFrFShapeConstraint* sweepCopy = CreateSweepConstraint(sweep);
  QelFrFShapeConstraint* elementCopy = CreateSweepConstraint(onElement);
  // Goes through the plain kind: the sweep has angle type 7 and a direction, the plain copy keeps
  // neither, so this one ends with type 0 and no direction.
  QelFrFShapeConstraint* fromPlain = CreateSweepConstraint(plain);

  for (const QelFrFShapeConstraint* copy : {plain, sweepCopy, fromPlain}) {
    EXPECT_EQ(copy->GetRadiusLaw2(), radius2);
    EXPECT_EQ(copy->GetAngularLawPhi(), phi);
    EXPECT_EQ(copy->GetGeometry(), support);
    EXPECT_EQ(copy->GetContinuity(), FrFG1);
    EXPECT_EQ(copy->GetCurveOrientation(), -1);
    EXPECT_STREQ(copy->IsA(), "QelFrFShapeConstraint");
  }
  EXPECT_EQ(AsSweepConstraint(plain), nullptr);
  // Type 0 is the answer for a plain constraint and also for a sweep constraint made from one.
  // Only AsSweepConstraint tells the two apart.
  EXPECT_EQ(GetAngleType(plain), 0);
  EXPECT_EQ(GetAngleType(sweepCopy), 7);
  EXPECT_EQ(GetAngleType(fromPlain), 0);
  EXPECT_EQ(AsSweepConstraint(fromPlain)->GetDirectionVector(), nullptr);
  const QelMathVector* own = AsSweepConstraint(sweepCopy)->GetDirectionVector();
  ASSERT_NE(own, nullptr);
  // The copy has a vector of its own. A shared one would tie the copy to the lifetime of the
  // constraint it came from.
  EXPECT_NE(own, AsSweepConstraint(sweep)->GetDirectionVector());
  // Exact zero is right here, because the components are copied and not computed.
  EXPECT_EQ((*own - direction).Norm(), 0.0);
  EXPECT_EQ(GetRefElement(onElement), element);
  // The geometry is asked from the element, which was built on null.
  EXPECT_EQ(onElement->GetGeometry(), nullptr);
  // Unlike the direction vector, the element is shared: the copy holds the same address.
  EXPECT_EQ(GetRefElement(elementCopy), element);
  EXPECT_EQ(elementCopy->GetRadiusLaw2(), radius2);
  QelFrFShapeConstraint* elementPlain = CreateShapeConstraint(onElement);
  EXPECT_EQ(GetRefElement(elementPlain), nullptr);  // a checked cast: nothing read past the record

  // Remove resets the pointer it gets, which is the loop variable here, so the seven named
  // pointers must not be used afterwards.
  for (QelFrFShapeConstraint* c :
       {sweep, onElement, plain, sweepCopy, elementCopy, fromPlain, elementPlain})
    Remove(c);
  factory->Remove(phi);
  factory->Remove(radius2);
  factory->Remove(support);
}

TEST_F(ShapeConstraintTest, BlendConstraintAndRefusedInputs) {
  QelLaw* law = factory->CreateConstantLaw(0, 1, 1);
  QelLine* support = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(1, 2, 3));
  GeometryOnlyElement onLine(support);
  QelFrFShapeConstraint* fromElement = CreateSweepConstraint(&onLine, law, law, law, FrFG1, -1, -1);
  // The support was never passed to the creator, so it can only come from the element.
  EXPECT_EQ(fromElement->GetGeometry(), support);
  EXPECT_EQ(fromElement->GetSupportOrientation(), -1);
  // The null third law is accepted, while the first row of the table below shows that the fourth
  // is required.
  QelFrFShapeConstraint* blend =
      CreateShapeConstraint(support, law, law, nullptr, law, law, FrFG2, 1, -1);
  EXPECT_STREQ(blend->IsA(), "QelFrFGeneralBlextConstraint");
  EXPECT_TRUE(blend->IsAKindOf("QelFrFShapeConstraint"));
  EXPECT_TRUE(blend->IsAKindOf("QelFrFGeneralBlextConstraint"));
  // No angle type was passed, so this creator sets 2 itself.
  EXPECT_EQ(GetAngleType(blend), 2);
  EXPECT_EQ(AsSweepConstraint(blend)->GetDirectionVector(), nullptr);
  EXPECT_EQ(GetRefElement(blend), nullptr);
  EXPECT_EQ(blend->GetTensionLawDsDu(), law);
  EXPECT_EQ(blend->GetTensionLawD2sDu2(), law);
  EXPECT_EQ(blend->GetSupportOrientation(), -1);
  // In this overload the second law becomes the rho law and not the theta law, and the continuity
  // stays at its default.
  QelFrFShapeConstraint* rho = CreateSweepConstraint(support, law, law, 5);
  EXPECT_EQ(rho->GetRhoLaw(), law);
  EXPECT_EQ(rho->GetAngularLawTheta(), nullptr);
  EXPECT_EQ(GetAngleType(rho), 5);
  EXPECT_EQ(rho->GetContinuity(), FrFG0);

  struct Case {
    std::function<void()> create;
    const char* creator;
    const char* type;
  };
  // Each row has exactly one null argument, so the type named in the error can only mean that one.
  const Case cases[] = {
      {[&] { CreateShapeConstraint(support, law, law, law, nullptr, law, FrFG1, 1, 1); },
       "CreateShapeConstraint", "QelLaw"},
      {[&] { CreateShapeConstraint(nullptr, law, law, law, law, law, FrFG1, 1, 1); },
       "CreateShapeConstraint", "QelGeometry"},
      {[&] { CreateShapeConstraint(support, law, law, nullptr, FrFG1, 1, 1); },
       "CreateShapeConstraint", "QelLaw"},
      {[&] { CreateShapeConstraint(nullptr); }, "CreateShapeConstraint", "QelFrFShapeConstraint"},
      {[&] { CreateSweepConstraint(static_cast<const QelFrFShapeConstraint*>(nullptr)); },
       "CreateSweepConstraint", "QelFrFShapeConstraint"},
  };
  for (const Case& c : cases) {
    try {
      c.create();
      // Reached only if the creator took the null. Without this line a missing exception would
      // pass unnoticed.
      ADD_FAILURE() << c.type;
    } catch (const QelFrFOpeInputError& error) {
      EXPECT_EQ(error.GetId(), unsigned(QelFrFOpeInputError::NULLPointer));
      // The error carries the creator's name first and the type of the missing argument second.
      EXPECT_STREQ(error.GetParameter(1), c.creator);
      EXPECT_STREQ(error.GetParameter(2), c.type);
    }
  }
  Remove(fromElement);
  Remove(blend);
  Remove(rho);
  // One law serves all three constraints, so it is removed once, after the last of them.
  factory->Remove(law);
  factory->Remove(support);
}

}  // namespace
}  // namespace galvorn
