/*
 * Checks the list and hash table containers against standard containers or results worked out by
 * hand. Lists count positions from 1 and the vector model from 0, hence the index + 1. The random
 * tests use fixed seeds, so a failing turn can be repeated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/hash_table.h"
#include "galvorn/platform/base/list.h"

namespace galvorn {
namespace {

TEST(List, AgreesWithAVectorOverRandomEdits) {
  std::mt19937 random(5);
  QelListValQelString list;
  std::vector<QelString> model;
  for (int turn = 0; turn < 3000; ++turn) {
    const int size = list.Size();
    const int index = static_cast<int>(random() % (size + 1));
    const QelString value =
        "a text too long for the small buffer " + QelString::FromInt(random() % 9);
    const auto match = std::find(model.begin(), model.end(), value);
    // An index equal to the size names no element, so that turn has to insert, which also covers
    // the empty list. The other operations get an index from 0 to size - 1.
    switch (index == size ? 0 : random() % 5) {
      case 0:
        list.InsertAt(index + 1, value);
        model.insert(model.begin() + index, value);
        break;
      case 1:
        // The argument comes out of the list itself, so its value has to survive if Append moves
        // the elements to larger storage.
        list.Append(list[index + 1]);
        model.push_back(QelString(model[index]));
        break;
      case 2:
        list.RemovePosition(index + 1);
        model.erase(model.begin() + index);
        break;
      case 3:
        // RemoveValue takes out the first equal element and returns its position, or 0 if there is
        // none: a match at model offset 4 gives 5.
        ASSERT_EQ(list.RemoveValue(value), match == model.end() ? 0 : match - model.begin() + 1);
        if (match != model.end()) model.erase(match);
        break;
      default:
        list.Swap(1, index + 1);
        std::swap(model[0], model[index]);
    }
    ASSERT_TRUE(list == QelListValQelString(model)) << "turn " << turn;
  }
}

TEST(List, SetOperationsKeepFirstOccurrencesInOrder) {
  QelRawCollint list{7, 2, 7, 9, 2, 4};
  list.Append(list);
  EXPECT_EQ(list.Size(), 12);
  QelRawCollint common{4, 5, 7, 7};
  // The result overwrites the second operand. Its order follows the first list, where 7 comes
  // before 4, and the repeated 7 appears once.
  QelRawCollint::Intersection(list, common, common);
  EXPECT_TRUE(common == (QelRawCollint{7, 4}));
  list.RemoveDuplicates();
  EXPECT_TRUE(list == (QelRawCollint{7, 2, 9, 4}));
}

TEST(List, SortsRealsThatAreNotANumberLast) {
  const double nan = std::nan("");
  QelRawColldouble list{3, nan, -1, 2, nan, 2, -0.0, 0.0};
  list.QuickSort();
  ASSERT_EQ(list.Size(), 8);
  const double expected[] = {-1, 0, 0, 2, 2, 3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(list[i + 1], expected[i]);
  EXPECT_TRUE(std::isnan(list[7]) && std::isnan(list[8]));
  list.RemoveDuplicates();
  // What remains is -1, 0, 2, 3 and one NaN: the two zeros count as equal, and so do the NaNs,
  // although NaN == NaN is false.
  EXPECT_EQ(list.Size(), 5);
  EXPECT_TRUE(std::isnan(list[5]));
}

TEST(List, RaisesOutsideItsPositions) {
  QelRawColldouble list(10);
  EXPECT_TRUE(list.IsEmpty());
  list.Resize(2);
  EXPECT_EQ(list[2], 0.0);
  for (int position : {0, 3}) {
    EXPECT_THROW(list[position], QelVyrNullError);
    EXPECT_THROW(list.RemovePosition(position), QelVyrNullError);
  }
  // With two elements, 3 is the last position that InsertAt can take, so 4 raises.
  EXPECT_THROW(list.InsertAt(4, 1.0), QelVyrNullError);
  EXPECT_TRUE(QelRawColldouble(nullptr, 3).IsEmpty());
}

TEST(List, ConvertsPointersThroughVoid) {
  const int value = 1;
  const QelList<const int*> typed{&value, nullptr};
  EXPECT_TRUE(QelList<const int*>(QelRawCollPV(typed)) == typed);
}

// Gives all keys the same hash, so only the comparison can tell them apart.
unsigned ConstantHash(const int*) { return 4; }

// The ints are all 0, so 100 insertions succeed only because this table tells elements apart by
// address. Inserting downwards makes positions run against addresses: values[3] gets position 96.
TEST(HashTable, KeepsTheOrderOfInsertionAsItGrows) {
  int values[100] = {};
  QelVyrHashTable<int> table(0);
  for (int i = 99; i >= 0; --i) EXPECT_TRUE(table.Insert(&values[i]));
  EXPECT_FALSE(table.Insert(&values[3]));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(table.GetPosition(&values[i]), 99 - i);
  EXPECT_EQ(table.Get(100), nullptr);
  table.RemoveAll();
  EXPECT_EQ(table.GetPosition(&values[3]), -1);
}

TEST(HashTable, LocatesAnEqualElement) {
  int values[] = {5, 8, 5, 6};
  QelAdaptiveHashTable<int> table(ConstantHash, [](const int* a, const int* b) { return *a - *b; });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(table.Insert(&values[i]), i < 2);
  EXPECT_EQ(table.Locate(&values[2]), &values[0]);
  EXPECT_EQ(table.Locate(&values[3]), nullptr);
}

TEST(HashTable, PairMapAgreesWithAStandardMap) {
  using Table = QelVyrHashTableWithDoubleAssoc<int, int>;
  for (Table::Hash hash : {Table::Hash{}, &ConstantHash}) {
    std::mt19937 random(11);
    int values[9] = {};
    Table table(0, hash);
    std::map<std::pair<int*, int*>, int*> model;
    for (int turn = 0; turn < 3000; ++turn) {
      int* first = &values[random() % 9];
      int* second = &values[random() % 9];
      int* item = nullptr;
      const auto expected = model.find({first, second});
      ASSERT_EQ(table.LocateItemAssoc1ReturnBoolean(first, second, item), expected != model.end());
      ASSERT_EQ(item, expected == model.end() ? nullptr : expected->second);
      item = &values[random() % 9];
      if (random() % 2) {
        // Like std::map::insert, Insert keeps the item already stored for a pair and returns
        // false. Only 81 pairs exist, so repeats are frequent in 3000 turns.
        ASSERT_EQ(table.Insert(first, second, item), model.insert({{first, second}, item}).second);
      } else {
        ASSERT_EQ(table.Remove(first, second), model.erase({first, second}) == 1);
      }
      ASSERT_EQ(table.Size(), static_cast<int>(model.size()));
    }
  }
}

}  // namespace
}  // namespace galvorn
