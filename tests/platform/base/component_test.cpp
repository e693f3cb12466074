/*
 * Exercises components, reference counting, class metadata and the lookup of exported functions. A
 * dictionary entry links an implementation, an interface and a creation function, and queries or
 * creation by name go through it to a tie that forwards calls to the implementation. A shared
 * count of living counters checks lifetimes, so a test that leaks one also upsets the tests after
 * it.
 */
#include <gtest/gtest.h>

#include "galvorn/platform/base/dictionary.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/virtual.h"

namespace galvorn {
namespace {

int liveCounters = 0;

class ICounter : public QelBaseUnknown {
  QEL_DECLARE_INTERFACE(ICounter, QelBaseUnknown);
  virtual int Next() = 0;
};

class Counter : public QelBaseUnknown {
  QEL_DECLARE_COMPONENT(Counter, QelBaseUnknown);
  Counter() { ++liveCounters; }
  ~Counter() override { --liveCounters; }
  int count = 0;
};

class DerivedCounter : public Counter {
  QEL_DECLARE_COMPONENT(DerivedCounter, Counter);
};

class CounterTie : public QelTie<ICounter, Counter> {
 public:
  using QelTie::QelTie;
  int Next() override { return ++Target().count; }
};

class CounterBinder : public QelIVyrDomainBinder {
  QEL_DECLARE_META_OBJECT(CounterBinder, QelIVyrDomainBinder, QelClassAdapter, "Counter");
};

// Given an object, this ties to it; given null, the callback makes the Counter first. Without a
// callback, a null object yields null, as a test below checks.
QelBaseUnknown* CreateCounterTie(QelBaseUnknown* object, QelBaseUnknown*) {
  return CounterTie::Create<CounterTie>(object, []() -> QelBaseUnknown* { return new Counter; });
}

QelBaseUnknown* CreateBinder(QelBaseUnknown* object, QelBaseUnknown* outer) {
  return ToCreateBOA(object, outer, CounterBinder::MetaObject(), IID_QelIVyrDomainBinder,
                     []() -> QelBaseUnknown* { return new CounterBinder; });
}

const QelFillDictionary kCounterEntry(Counter::MetaObject(), ICounter::MetaObject(),
                                      CreateCounterTie);

TEST(Component, IsCreatedThroughTheDictionaryAndDiesWithItsLastInterface) {
  auto counter = QelRef<ICounter>::Adopt(QelDictionary::Create<ICounter>("Counter"));
  ASSERT_TRUE(counter);
  EXPECT_EQ(counter->Next(), 1);
  QelRef<Counter> implementation = counter->Query<Counter>();
  counter.Reset();
  // The count is kept in the Counter and not in the tie, so a newly queried interface goes on from
  // 1 to 2.
  EXPECT_EQ(implementation->Query<ICounter>()->Next(), 2);
  EXPECT_EQ(liveCounters, 1);
  implementation.Reset();
  EXPECT_EQ(liveCounters, 0);
  EXPECT_EQ(QelDictionary::Create<ICounter>("Unknown"), nullptr);
}

TEST(Component, AnswersThroughItsParentsEntriesWhileTheyLive) {
  const auto object = QelRef<Counter>::Adopt(new DerivedCounter);
  {
    // No entry is made for DerivedCounter, so the query has to find the one of its parent. The
    // binder is declared after the entry and is therefore released before the entry goes.
    const QelFillDictionary entry(CounterBinder::MetaObject(), QelIVyrDomainBinder::MetaObject(),
                                  CreateBinder);
    const QelRef<QelIVyrDomainBinder> binder = object->Query<QelIVyrDomainBinder>();
    ASSERT_TRUE(binder);
    EXPECT_STREQ(binder->IsA(), "CounterBinder");
    EXPECT_TRUE(binder->IsEqual(binder->Query<ICounter>().Get()));
    EXPECT_EQ(binder->GetImpl(), object.Get());
  }
  // Starts non-null, so that the null check below proves that a failed query clears the pointer.
  void* found = &liveCounters;
  EXPECT_NE(object->QueryInterface("QelIVyrDomainBinder", &found), kQelSuccess);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(CounterTie::Create<CounterTie>(nullptr), nullptr);
}

TEST(Ownership, ReferencesAndScopesBalance) {
  {
    auto first = QelRef<DerivedCounter>::Adopt(new DerivedCounter);
    QelRef<Counter> second = first;
    second = QelRef<Counter>::Share(second.Get());
    first = nullptr;
    // Only second still holds a reference here, so AddRef returns 2. Locals are destroyed in
    // reverse order, so the scope exit gives the extra reference back while second is still valid.
    EXPECT_EQ(second->AddRef(), 2u);
    const QelScopeExit release([&] { second->Release(); });
    QelScopeExit dismissed([] { ADD_FAILURE(); });
    dismissed.Dismiss();
  }
  EXPECT_EQ(liveCounters, 0);
}

class Shape : public QelVyrVirtual {
  QEL_DECLARE_CLASS(Shape, QelVyrVirtual);
  double size = 0;
};

// Without the class macro it inherits the metadata functions of Shape, and so reports the name and
// size of Shape.
class HiddenShape : public Shape {};

TEST(MetaClass, AHiddenClassAnswersToItsPublicName) {
  Shape* shape = new HiddenShape;
  EXPECT_STREQ(shape->IsA(), "Shape");
  EXPECT_EQ(&shape->GetMetaClass(), &Shape::Shape_MetaClass());
  EXPECT_TRUE(shape->IsAKindOf("QelVyrVirtual"));
  EXPECT_FALSE(QelVyrVirtual::StaticMetaClass().IsAKindOf(shape->GetMetaClass()));
  EXPECT_EQ(shape->GetStaticMemoryBytes(), sizeof(Shape));
  Remove(shape);
  EXPECT_EQ(shape, nullptr);
}

extern "C" int QelTestTwice(int value) { return 2 * value; }
QEL_EXPORT_FUNCTION(QelTestTwice);

TEST(ExportedFunction, IsFoundOnlyByItsLibraryNameAndSignature) {
  EXPECT_EQ(QelVyrDynamicFunction<int(int)>("QelGalvornOperators", "QelTestTwice"), &QelTestTwice);
  EXPECT_EQ(QelVyrDynamicFunction<int(double)>(kQelOperatorsLibrary, "QelTestTwice"), nullptr);
  EXPECT_EQ(QelVyrDynamicFunction<int(int)>("Other", "QelTestTwice"), nullptr);
  // The C library does have this function, yet the lookup gives null: it does not fall back to the
  // symbols of system libraries.
  EXPECT_EQ(QelVyrDynamicFunction<int(const char*)>("libc.so.6", "system"), nullptr);
}

}  // namespace
}  // namespace galvorn
