/*
 * Checks how long objects of a factory live and what identifies them: holds, uses, temporaries,
 * tags, attributes, kinds and clones. Removal marks an object, and destruction waits until its
 * last hold goes, so many tests take a hold, remove, and then look at what is left.
 * ObjectCountCheck is given the expected change in the number of objects and is declared ahead of
 * the temporaries and managers, so that they are destroyed before it.
 */
#include "galvorn/platform/geometry/factory.h"

#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/attribute.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/temporary.h"
#include "platform/geometry/curve_kinds.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using Factory = GeometryTest;

/// Carries a value, and may hold a geometry.
class Note : public QelVyrAttribute {
 public:
  // Both the name used by FindByName and the function used by Create() are registered here, so the
  // tests can reach the identifier either way.
  static const QelVyrAttrId* Id() {
    return QelVyrAttrId::SecureInit("Note", "NoteAttr", QelVyrAttrIdSecureInit(), 1,
                                    []() -> QelVyrAttribute* { return new Note; });
  }
  const QelVyrAttrId* GetVyrAttrId() const override { return Id(); }

  int value = 0;
  QelHold<QelGeometry> held;
};

TEST_F(Factory, AnObjectDiesWhenItIsMarkedAndItsLastHoldGoes) {
  QelCurve* curve = MakeTwistedNurbs(factory);
  const QelCrvLimits limits = curve->GetLimits();
  // Both values are 0, so only their addresses can tell the two holders apart.
  const int first = 0;
  const int second = 0;
  EXPECT_EQ(QelAddRef(curve, &first), 2);
  EXPECT_EQ(QelRelease(curve, &first), 1) << "a release never destroys an unmarked object";

  QelAddRef(curve, &first);
  QelLockCurve(curve);
  QelVyrSpecialAccess::IncUseCount(curve);
  // The count was 4: the object's own, `first`, the lock and the use. Marking drops the object's
  // own and leaves 3; the second call changes nothing.
  factory->Remove(curve);
  factory->Remove(curve);
  EXPECT_EQ(QelRelease(curve, &second), 3) << "a release without a matching hold is ignored";
  QelUnlockCurve(curve);
  // Only one lock was taken, so this call must not count. If it did, the DecUseCount below would
  // take the last hold and destroy the curve too early.
  QelUnlockCurve(curve);
  QelVyrSpecialAccess::DecUseCount(curve);
  EXPECT_EQ(QelVyrValidObject(curve), curve);
  EXPECT_EQ(QelRelease(curve, &first), 0);

  int invalidity = 0;
  EXPECT_EQ(QelVyrValidObject(curve, invalidity), nullptr);
  EXPECT_EQ(invalidity, 2);
  EXPECT_EQ(factory->GetNumberOfObjects(), 0);
  // The reference outlives the curve and then answers null, while the limits still give their
  // middle value, 5.5.
  EXPECT_EQ(limits.GetReference()->GetCurve(), nullptr);
  EXPECT_EQ(QelCrvParam(0.5, limits).GetParam(), 5.5);
}

TEST_F(Factory, TheLastUseMayRemoveTheObject) {
  const QelCurve* curve = MakeSegment(factory);
  int count = 0;
  bool deleted = false;
  QelVyrSpecialAccess::IncUseCount(curve);
  QelVyrSpecialAccess::IncUseCount(curve, count);
  // Two uses make 2: unlike the result of QelAddRef, this count does not include the object's own.
  EXPECT_EQ(count, 2);
  QelVyrSpecialAccess::DecUseCount(curve, count, true, deleted);
  // The first release leaves one use, so the request to remove has no effect yet. `deleted` is
  // tested first, so a destroyed curve would not be read.
  EXPECT_FALSE(deleted || curve->IsMarkedForRemoval());
  QelVyrSpecialAccess::DecUseCount(curve, count, true, deleted);
  EXPECT_TRUE(deleted);
  EXPECT_EQ(factory->GetNumberOfObjects(), 0);
}

TEST_F(Factory, APCurveKeepsItsRemovedSupportUntilItChangesIt) {
  const QelPlane* first = factory->CreatePlane(QelMathPlane());
  QelPLine* line = factory->CreatePLine({1, 2}, {4, 6}, first);
  factory->Remove(first);
  // Setting the same support again must not let go of its last hold on the way, since `first` is
  // already marked and would die.
  line->SetSupport(first);
  EXPECT_THAT(line->EvalPoint(line->GetEndLimit()), IsNear(QelMathPoint(4, 6, 0), 1e-14));
  // The line keeps its (u, v) values, so its end (4, 6) moves to the new plane, and `first` goes
  // with its last hold.
  line->SetSupport(factory->CreatePlane(SkewPlane()));
  EXPECT_FALSE(IsValidGeometricObject(first));
  EXPECT_THAT(line->EvalPoint(line->GetEndLimit()), IsNear(SkewPlane().EvalPoint(4, 6), 1e-14));
}

TEST_F(Factory, ATemporaryLeavesUnlessItIsReleased) {
  const ObjectCountCheck check(factory, 1);
  QelTemporary<QelCurve> temporary(MakeSegment(factory));
  // Resetting to the object already owned must keep it, not remove it.
  temporary.Reset(temporary.Get());
  EXPECT_FALSE(temporary->IsMarkedForRemoval());
  // Ownership passes from a temporary of a derived type, and the segment held before is removed,
  // which leaves one object.
  temporary = QelTemporary<QelLine>(MakeSegment(factory));
  EXPECT_EQ(factory->GetNumberOfObjects(), 1);
  EXPECT_FALSE(temporary.Release()->IsMarkedForRemoval());
  temporary.Reset(MakeSegment(factory));
  // The temporary still points to this segment when it is destroyed, and has to cope with an
  // object already removed. The released segment is the one that the check counts.
  factory->Remove(temporary.Get());
}

TEST_F(Factory, ATagIsNeverGivenTwice) {
  const unsigned removedTag = QelTemporary<QelLine>(MakeSegment(factory))->GetPersistentTag();
  factory->ReserveTags(10);
  QelLine* line = MakeSegment(factory);
  EXPECT_EQ(line->GetPersistentTag(), 11u);
  // A tag stays spent after its object is gone, and 0 is not accepted. Tag 6 was reserved but not
  // yet given, so it can be assigned.
  EXPECT_FALSE(factory->AssignTag(line, removedTag));
  EXPECT_FALSE(factory->AssignTag(line, 0));
  EXPECT_TRUE(factory->AssignTag(line, 6));
  EXPECT_EQ(factory->FindObjectFromTag(6), line);
  EXPECT_EQ(factory->FindObjectFromTag(11), nullptr);

  QelLine* other = MakeSegment(factory);
  // Tag 6 is in use, and 11 was given to `line` before it changed to 6, so both are refused.
  EXPECT_FALSE(factory->AssignTag(other, 6) || factory->AssignTag(other, 11));
  EXPECT_TRUE(factory->AssignTag(other, 7) && factory->AssignTag(other, 40));
  // Numbering goes on after the highest tag assigned, 40, and does not return to the unused ones
  // below it.
  EXPECT_EQ(MakeSegment(factory)->GetPersistentTag(), 41u);
}

TEST_F(Factory, TheFirstAttributeOfAnIdentifierStays) {
  QelCurve* curve = MakeSegment(factory);
  Note* note = curve->PutAttribute(new Note);
  note->value = 7;
  note->held = QelHoldAsOperand<QelGeometry>(MakeSegment(factory));
  // The second note is not installed: the call returns the one already there, with its value 7.
  EXPECT_EQ(curve->PutAttribute(new Note)->value, 7);
  EXPECT_EQ(curve->GetAttribute(QelVyrAttrId::FindByName("NoteAttr")), note);
  EXPECT_EQ(Note::Id()->Create()->GetVyrAttrId(), Note::Id());
  EXPECT_TRUE(QelCloneGeometry(curve, factory)->GetAttributes().empty());

  // Removing the note ends its hold on the segment, which goes too: hence -1.
  const ObjectCountCheck check(factory, -1);
  curve->RemoveAttribute(note);
  EXPECT_EQ(curve->GetAttribute(Note::Id()), nullptr);
}

TEST_F(Factory, KindsFollowTheTreeAndNotTheBits) {
  const QelGeometry* nurbs = MakeTwistedNurbs(factory);
  EXPECT_TRUE(nurbs->IsATypeOf(0x3600003) && nurbs->IsATypeOf(0x3000002));
  EXPECT_FALSE(nurbs->IsATypeOf(QelSplineCurveType) || nurbs->IsATypeOf(QelPCurveType));
  EXPECT_TRUE(nurbs->IsAKindOf(QelCurve::ClassName()));
  EXPECT_STREQ(nurbs->IsA(), "QelNurbsCurve");
}

TEST_F(Factory, ResolutionsFollowTheScale) {
  EXPECT_EQ(factory->GetTolerance(), &QelGetDefaultTolerance());
  QelGeoFactory* small = QelVyrDebug::QelCreateVyrContainer(1e-5);
  EXPECT_DOUBLE_EQ(small->GetResolution(), 1e-5);
  EXPECT_DOUBLE_EQ(small->GetResolution(1), 0.5 * QelDegreeToRadian);
  EXPECT_DOUBLE_EQ(small->GetResolution(2), 0.1);
  // The line is only a hundredth of the resolution long, and is still created.
  EXPECT_NE(small->CreateLine(QelMathO, QelMathPoint(1e-7, 0, 0)), nullptr);
  QelCloseVyrContainer(small);
}

TEST_F(Factory, AClonedPCurveSharesItsSupportUnlessThatIsAddedToo) {
  const QelPlane* plane = factory->CreatePlane(SkewPlane());
  const QelPCurve* line = factory->CreatePLine({1, 2}, {4, 6}, plane);
  const QelEdgeCurve* edge = factory->CreateSimCurve(line);
  {
    // The copy brings its own line, and both leave with the temporary, so the count returns to
    // where it was.
    const ObjectCountCheck check(factory);
    const QelTemporary<QelEdgeCurve> copy(QelCloneGeometry(edge, factory));
    EXPECT_NE(copy->GetRefCurve(), line);
    EXPECT_EQ(copy->GetSupportPlane(), plane);
  }

  const ObjectCountCheck check(factory, 2);
  QelCloneManager manager(factory);
  manager.Add(edge);
  // The plane comes after the edge that depends on it, yet the line's image must lie on the
  // plane's image: the order of the calls to Add does not matter.
  manager.Add(plane);
  EXPECT_EQ(manager.ReadImage(edge), nullptr);
  manager.Run();
  EXPECT_NE(manager.ReadImage(plane), plane);
  EXPECT_EQ(manager.ReadImage(line)->GetSupport(), manager.ReadImage(plane));
  // Three images were made, of the edge, the line and the plane, and two remain.
  factory->Remove(manager.ReadImage(edge));  // the line was read, so it stays
}

TEST_F(Factory, AFailedRunLeavesNoImage) {
  const QelCurve* line = MakeSegment(factory);
  const QelCurve* foreign = factory->CreateForeignCurve(CreateForeignWave());
  const ObjectCountCheck check(factory);
  QelTransfoManager manager(QelMathTransformation::Homothety(QelMathO, 2), factory);
  manager.Add(line);
  // The line is added first and could be transformed alone, but the error must leave no image of
  // it behind.
  manager.Add(foreign);
  EXPECT_TRUE(RaisesCode(0x20008, [&] { manager.Run(); }));
}

}  // namespace
}  // namespace galvorn
