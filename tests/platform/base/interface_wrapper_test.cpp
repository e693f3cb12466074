/*
 * Exercises wrappers that give one object several interfaces and share its ownership. Each Wrapper
 * specialisation has a metaClass that ties an interface id to a handled class and two creating
 * functions; a query looks for a fitting one and reuses a live wrapper where it can. Every wrapper
 * counts its own references, and its destructor leaves the shared record through _Data, which
 * decides whether the object goes too. The parameterised tests run each scenario both ways and
 * watch destroyedShapes.
 */
#include "galvorn/platform/base/interface_wrapper.h"

#include <gtest/gtest.h>

#include "galvorn/platform/base/virtual.h"

namespace galvorn {
namespace {

// Raised by ~Square and set back to 0 before each InterfaceWrappers test.
int destroyedShapes = 0;

/// The abstract base that the wrappers handle, and an implementation below it.
class Shape : public QelVyrVirtual {
  QEL_DECLARE_CLASS(Shape, QelVyrVirtual);
  virtual int Sides() const = 0;
};

// No wrapper names Square as its handled class, so a lookup has to climb to Shape.
class Square : public Shape {
  QEL_DECLARE_CLASS(Square, Shape);
  ~Square() override { ++destroyedShapes; }
  int Sides() const override { return 4; }
};

/// A class that no wrapper handles.
class Stranger : public QelVyrVirtual {
  QEL_DECLARE_CLASS(Stranger, QelVyrVirtual);
};

// Compile-time constants, so they are ready when the metaClass statics are built.
constexpr IID IID_IBase = GUID::FromName("IBase");
constexpr IID IID_IFirst = GUID::FromName("IFirst");
constexpr IID IID_ISecond = GUID::FromName("ISecond");
// No metaClass uses this id, so asking for it must fail.
constexpr IID IID_IUnknownHere = GUID::FromName("IUnknownHere");

class IBase : public QelVyrVirtualItf {};
class IFirst : public IBase {};
class ISecond : public IBase {};

/// One wrapper class per interface, all of one shape, as the library's wrappers are.
template <class Interface>
class Wrapper : public Interface {
 public:
  static const QelVyrItfMetaClass metaClass;

  Wrapper(QelVyrVirtual& object, QelVyrItfDestrBehavior behaviour) {
    _Data.Initialize(this, &object, behaviour);
  }
  // Joins the wrappers already around the object of the other. No behaviour is given, because the
  // one chosen with the object holds for all of them.
  explicit Wrapper(QelVyrVirtualItf& other) { _Data.Initialize(this, other); }
  ~Wrapper() override {
    // Stays null unless Remove hands the object back, and deleting null does nothing. Only the
    // last wrapper to go gets an owned object.
    QelVyrVirtual* object = nullptr;
    _Data.Remove(this, object);
    delete object;
  }

  // Reached through a function pointer in the metaClass. The caller receives the first reference.
  static QelVyrVirtualItf* FromObject(QelVyrVirtual& object, QelVyrItfDestrBehavior behaviour) {
    return new Wrapper(object, behaviour);
  }
  static QelVyrVirtualItf* FromInterface(QelVyrVirtualItf& other) { return new Wrapper(other); }

  long QueryInterface(const GUID& iid, void** out) override {
    return _Data.OwnerQueryInterface(this, iid, out);
  }
  unsigned AddRef() override { return ++_Count; }
  unsigned Release() override {
    if (--_Count > 0) return _Count;
    // Runs the destructor above, and with it perhaps that of the object; no member may be read
    // afterwards, hence the literal 0.
    delete this;
    return 0;
  }
  const QelVyrItfMetaClass& GetMetaClass() const override { return metaClass; }
  QelVyrItfInternalData* GetItfInternalData() override { return &_Data; }

  unsigned Count() const { return _Count; }

 private:
  QelVyrItfInternalData _Data;
  // Starts at 1 for the creator, so a new wrapper needs one Release and no AddRef.
  unsigned _Count = 1;
};

// The children are built before their parent, as statics of separate libraries may be. The parent's
// specialisation is declared first, so that taking its address does not instantiate the template.
template <>
const QelVyrItfMetaClass Wrapper<IBase>::metaClass;
// Only the address of the parent may be used while this is built, since the parent is defined last
// and statics of one source are built in that order.
template <>
const QelVyrItfMetaClass Wrapper<IFirst>::metaClass(IID_IFirst, &Wrapper<IBase>::metaClass,
                                                    Shape::StaticMetaClass(),
                                                    Wrapper<IFirst>::FromObject,
                                                    Wrapper<IFirst>::FromInterface);
template <>
const QelVyrItfMetaClass Wrapper<ISecond>::metaClass(IID_ISecond, &Wrapper<IBase>::metaClass,
                                                     Shape::StaticMetaClass(),
                                                     Wrapper<ISecond>::FromObject,
                                                     Wrapper<ISecond>::FromInterface);
// No parent, and the root class as the handled one.
template <>
const QelVyrItfMetaClass Wrapper<IBase>::metaClass(IID_IBase, nullptr,
                                                   QelVyrVirtual::StaticMetaClass(),
                                                   Wrapper<IBase>::FromObject,
                                                   Wrapper<IBase>::FromInterface);

// An unchecked cast: the caller must already know which wrapper it holds.
template <class Interface>
Wrapper<Interface>* AsWrapper(QelVyrVirtualItf* itf) {
  return static_cast<Wrapper<Interface>*>(itf);
}

/// Asks the interface for another one; null when it has none.
QelVyrVirtualItf* Ask(QelVyrVirtualItf* itf, const IID& iid) {
  void* out = reinterpret_cast<void*>(1);  // must be overwritten
  const long status = itf->QueryInterface(iid, &out);
  // A zero status and a non-null result must come together, so a refused query has to write null
  // over the mark.
  EXPECT_EQ(status == 0, out != nullptr);
  return static_cast<QelVyrVirtualItf*>(out);
}

// The parameter chooses the release order in one test and disowning in the other.
class InterfaceWrappers : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { destroyedShapes = 0; }
};

TEST_P(InterfaceWrappers, DeleteAnOwnedObjectOnceAtTheLastRelease) {
  const bool releaseFirstWrapperFirst = GetParam();
  QelVyrVirtualItf* first =
      QelVyrItfProtectedServices::QueryInterface(new Square, IID_IFirst, QelVyrItfDeleteObject);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(&first->GetMetaClass(), &Wrapper<IFirst>::metaClass);  // found on the ancestor

  // Both counts are 1 after this. Asking again takes second to 2 and its Release back to 1; asking
  // for IBase does the same to first.
  QelVyrVirtualItf* second = Ask(first, IID_ISecond);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(&second->GetMetaClass(), &Wrapper<ISecond>::metaClass);
  EXPECT_EQ(QelVyrItfProtectedServices::GetHandledObject(second),
            QelVyrItfProtectedServices::GetHandledObject(first));
  EXPECT_EQ(Ask(first, IID_ISecond), second);  // the live wrapper, one more reference
  EXPECT_EQ(AsWrapper<ISecond>(second)->Count(), 2U);
  EXPECT_EQ(second->Release(), 1U);
  EXPECT_EQ(Ask(second, IID_IBase), first);  // the earliest live child of the interface asked
  EXPECT_EQ(first->Release(), 1U);

  // A refused query must leave no reference behind, or the releases below would not reach 0.
  EXPECT_EQ(Ask(first, IID_IUnknownHere), nullptr);
  EXPECT_EQ(AsWrapper<IFirst>(first)->Count(), 1U);
  EXPECT_EQ(AsWrapper<ISecond>(second)->Count(), 1U);

  QelVyrVirtualItf* early = releaseFirstWrapperFirst ? first : second;
  QelVyrVirtualItf* late = releaseFirstWrapperFirst ? second : first;
  EXPECT_EQ(early->Release(), 0U);
  EXPECT_EQ(destroyedShapes, 0);
  // The wrapper that remains still reaches a living object, whichever went first.
  EXPECT_EQ(dynamic_cast<Square*>(QelVyrItfProtectedServices::GetHandledObject(late))->Sides(), 4);
  EXPECT_EQ(late->Release(), 0U);
  EXPECT_EQ(destroyedShapes, 1);
}

TEST_P(InterfaceWrappers, LeaveAKeptOrDisownedObjectAlive) {
  const bool disown = GetParam();
  // Lives on the stack, so no wrapper may delete it. The count is read before the scope ends, as
  // the destructor raises it then.
  Square square;
  QelVyrVirtualItf* first = QelVyrItfProtectedServices::QueryInterface(
      &square, IID_IFirst, disown ? QelVyrItfDeleteObject : QelVyrItfKeepObject);
  ASSERT_NE(first, nullptr);
  QelVyrVirtualItf* second = Ask(first, IID_ISecond);
  ASSERT_NE(second, nullptr);
  if (disown) {
    // Called on second, yet it holds for first as well, since both share one record of the object.
    QelVyrItfProtectedServices::Disown(second);
    EXPECT_EQ(QelVyrItfProtectedServices::GetHandledObject(first), nullptr);
  } else {
    EXPECT_EQ(QelVyrItfProtectedServices::GetHandledObject(first), &square);
  }
  first->Release();
  second->Release();
  EXPECT_EQ(destroyedShapes, 0);
}

INSTANTIATE_TEST_SUITE_P(EitherWay, InterfaceWrappers, ::testing::Bool());

TEST(InterfaceServices, AnswerNullWhenNoWrapperFits) {
  EXPECT_EQ(QelVyrItfProtectedServices::QueryInterface(nullptr, IID_IFirst, QelVyrItfKeepObject),
            nullptr);
  Stranger stranger;  // the caller still owns it
  // Deletion is asked for, but a failed query takes no ownership.
  EXPECT_EQ(
      QelVyrItfProtectedServices::QueryInterface(&stranger, IID_IFirst, QelVyrItfDeleteObject),
      nullptr);
  EXPECT_EQ(QelVyrItfProtectedServices::GetHandledObject(nullptr), nullptr);
  EXPECT_EQ(QelVyrItfMetaClass::Find(Stranger::StaticMetaClass(), IID_IFirst), nullptr);
  // The lookup by class gives the wrapper class of exactly this id, whereas a query among live
  // wrappers also accepts a child, as first did for IBase.
  EXPECT_EQ(QelVyrItfMetaClass::Find(Square::StaticMetaClass(), IID_IBase),
            &Wrapper<IBase>::metaClass);

  // A root wrapper on the root class fits any object.
  QelVyrVirtualItf* base =
      QelVyrItfProtectedServices::QueryInterface(&stranger, IID_IBase, QelVyrItfKeepObject);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(Ask(base, IID_IFirst), nullptr);  // IFirst handles shapes only
  // One Release reaches 0, so the refused query added no reference.
  EXPECT_EQ(base->Release(), 0U);
}

}  // namespace
}  // namespace galvorn
