/*
 * Checks point sets and grids, their round trip through a byte stream, and sorting by double keys.
 * The central test applies the same random edits to a set and to a plain vector of rows, which
 * serves as the reference, and compares the two after each step. The other tests work from small
 * inputs whose results can be found by hand. Several of them flatten a set into a list of doubles,
 * so that one comparison covers the number of points as well as their values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/sorted_array.h"
#include "galvorn/platform/stream/math_stream.h"
#include "support/matchers.h"
#include "support/random.h"

namespace galvorn {
namespace {

using testing::ElementsAre;

std::vector<double> Coordinates(const QelMathSetOfPointsND& set) {
  return {set.GetCoords(), set.GetCoords() + set.GetNumberOfPoints() * set.GetDimension()};
}

TEST(SetOfPoints, ShrinkingKeepsTheValuesForLater) {
  QelMathSetOfPoints set(2);
  set.SetPoint({1, 2, 3}, 1);
  // Point 1 now appears at ranks 1 and 2. Shrinking to one point hides both, and growing to four
  // must bring them back, while rank 3, never written, reads as the origin.
  set.AddPoint(set.GetPoint(1));
  set.SetNumberOfElements(1);
  EXPECT_THROW(set.GetPoint(1), QelMathInputError);
  set.SetNumberOfElements(4);
  EXPECT_EQ(set.GetPoint(2), QelMathPoint(1, 2, 3));
  EXPECT_EQ(set.GetPoint(3), QelMathO);
  // Index 4 is 1 * 3 + 1, the second coordinate of point 1.
  EXPECT_EQ(set.GetCoords()[4], 2);
}

TEST(Grid, IsStoredRowByRowAndKeptOnlyAtTheSameShape) {
  QelMathGridOfPoints grid(2, 3);
  grid.SetPoint({1, 2, 3}, 1, 0);
  grid.SetSize(2, 3);
  // With three columns, row 1, column 0 starts at (1 * 3 + 0) * 3 = 9. Storage by columns would
  // put it at 3.
  EXPECT_EQ(grid.GetCoords()[9], 1);
  // The new shape also holds six points, so a check of the total alone would wrongly keep the old
  // values.
  grid.SetSize(3, 2);
  EXPECT_EQ(grid.GetCoords()[9], 0);
}

/// A point of the plane, then its vector.
using Row = std::array<double, 4>;

/// Makes one random edit of the set, and the same of its model.
void EditBoth(test::Random& random, QelMathSetOfPointsNDWithVectors& set, std::vector<Row>& model) {
  const int count = set.GetNumberOfPoints();
  // An empty set can only be appended to, because the other edits read an existing point i.
  const int edit = count == 0 ? 0 : random.Integer(0, 7);
  const int i = random.Integer(0, std::max(count - 1, 0));
  // The row is copied, not referenced, because growing the model may move its rows.
  const Row own = count > 0 ? model[i] : Row();
  if (edit == 0) {
    // The first coordinate takes few distinct values, so the sort below meets ties and its
    // stability matters.
    model.push_back({double(random.Integer(0, 5)), random.Real(), random.Real(), random.Real()});
    set.AddPoint(&model.back()[0], &model.back()[2]);
  } else if (edit == 1) {
    // Both pointers lead into the set's own storage, which has to grow during the call. The values
    // must survive that move.
    set.AddPoint(set.GetVector(i), set.GetPoint(i));
    model.push_back({own[2], own[3], own[0], own[1]});
  } else if (edit == 2) {
    // The source lies at or after the insertion rank, so it shifts while being inserted: with i =
    // 5 the point goes in at 2 and its source moves to 6. Without a vector argument the new vector
    // is zero.
    set.InsertPoint(set.GetVector(i), i / 2);
    model.insert(model.begin() + i / 2, {own[2], own[3], 0, 0});
  } else if (edit == 3) {
    // Writing one past the next free rank leaves a gap, which must be filled with zeros: with 3
    // points, row 3 is zero and row 4 gets the copy.
    set.SetPoint(set.GetPoint(i), count + 1);
    model.insert(model.end(), {Row(), {own[0], own[1], 0, 0}});
  } else if (edit == 4) {
    // Removes half of the tail, rounded up, so at least one point and never past the end: for 5
    // points and i = 1, (5 - 1 + 1) / 2 = 2.
    set.RemovePoints(i, (count - i + 1) / 2);
    model.erase(model.begin() + i, model.begin() + i + (count - i + 1) / 2);
  } else if (edit == 5) {
    set.Sort();
    std::stable_sort(model.begin(), model.end(), [](auto& a, auto& b) { return a[0] < b[0]; });
  } else if (edit == 6) {
    set.Invert();
    std::reverse(model.begin(), model.end());
    for (Row& row : model) row = {row[0], row[1], -row[2], -row[3]};
  } else {
    // Shrinks for small i and grows by one zero row when i is the last rank.
    set.SetNumberOfPoints(i + 2);
    model.resize(i + 2);
  }
}

TEST(SetOfPointsND, RandomEditsKeepPointsAndVectorsInStep) {
  test::Random random;
  auto set = std::make_unique<QelMathSetOfPointsNDWithVectors>(2);
  std::vector<Row> model;
  for (int step = 0; step < 1000; ++step) {
    // The clone is made before reset deletes the old set, and the pointer then owns it.
    set.reset(set->Clone());  // a copy has no spare room, so growing moves its storage
    EditBoth(random, *set, model);
    std::vector<Row> content;
    for (int i = 0; i < set->GetNumberOfPoints(); ++i) {
      const double *point = set->GetPoint(i), *vector = set->GetVector(i);
      content.push_back({point[0], point[1], vector[0], vector[1]});
    }
    ASSERT_EQ(content, model) << "step " << step;
  }
}

TEST(SetOfPointsND, CursorRepeatsAndEndTangents) {
  QelMathSetOfPointsNDTwoTangents set(1, 10);
  for (const double value : {0.0, 0.6, 1.2, 1.8, 5.0}) set.AddPoint(value);
  // Each point is compared with the last one kept: 0.6 is too near 0, 1.2 stays, 1.8 is too near
  // 1.2. Comparing direct neighbours would also drop 1.2.
  set.RemoveMultiplePoints(1);
  EXPECT_THAT(Coordinates(set), ElementsAre(0, 1.2, 5));

  const double tangent = 3;
  set.SetFirstTangent(&tangent);
  // Reversal turns the first tangent into the last one with its sign changed. No last tangent was
  // set, so the first is now null.
  set.Invert();
  EXPECT_EQ(set.GetFirstTangent(), nullptr);
  EXPECT_EQ(*set.GetLastTangent(), -3);

  while (set.GetNextPoint()) continue;
  set.Reset();
  EXPECT_EQ(*set.GetNextPoint(), 5);
  set.RemoveAll();
  EXPECT_EQ(set.GetLastTangent(), nullptr);
}

TEST(SetOfPointsND, TangentsAreExactOnAParabola) {
  QelMathSetOfPointsND points(3), parameters(1), tangents(3);
  for (const double t : {-1.0, -0.2, 0.1, 1.5}) {
    points.AddPoint(QelMathPoint(t, t * t, 2 - t));
    parameters.AddPoint(t);
  }
  // On this quadratic curve, the chord slope between the neighbours is not enough at uneven
  // parameters: at t = -0.2 it gives -1 + 0.1 = -0.9 for the second coordinate, where the
  // derivative is -0.4.
  points.ComputeTangents(parameters, tangents);
  for (int i = 0; i < 4; ++i) {
    const QelMathDirection expected(1, 2 * *parameters.GetPoint(i), -1);
    EXPECT_THAT(tangents.GetVector3D(i), IsNear(expected, 1e-14));
  }

  points.RemovePoints(1, 2);
  points.ComputeParameters(parameters);
  points.ComputeTangents(parameters, tangents);
  // Parameters are accumulated chord lengths. The remaining points differ by (2.5, 1.25, -2.5),
  // whose length is 3.75.
  EXPECT_THAT(Coordinates(parameters), ElementsAre(0, 3.75));
  EXPECT_THAT(tangents.GetVector3D(1), IsNear(QelMathDirection(2, 1, -2), 1e-15));

  // A repeated point makes a chord of length zero, for which no increasing parameter exists.
  points.AddPoint(points.GetLastPoint());
  EXPECT_THROW(points.ComputeParameters(parameters), QelMathInputError);
}

TEST(PointSets, BadSizesAndIndicesRaise) {
  EXPECT_THROW(QelMathSetOfPointsND(0), QelMathInputError);
  EXPECT_THROW(QelMathSetOfVectors(-1), QelMathInputError);
  EXPECT_THROW(QelMathGridOfVectors(2, 3).GetVector(0, 3), QelMathInputError);
  QelMathSetOfPointsND set(4, 8);
  const double point[4] = {};
  EXPECT_THROW(set.GetPoint(0), QelMathInputError);
  EXPECT_THROW(set.SetPoint(point, -1), QelMathInputError);
  EXPECT_THROW(set.InsertPoint(point, 1), QelMathInputError);
  EXPECT_THROW(set.AddPoint(QelMathO), QelMathInputError);
  set.AddPoint(point);
  EXPECT_THROW(set.GetPoint3D(0, 2), QelMathInputError);
  EXPECT_THROW(set.RemovePoints(0, 2), QelMathInputError);
}

TEST(MathStream, SetsAndRawAxesComeBackExactly) {
  test::Random random;
  QelMathSetOfPointsND set(3);
  for (int i = 0; i < 5; ++i) set.AddPoint(random.Point());
  set.SetPeriodic(true);
  QelMathAxis axis = random.Axis();
  // Raw directions are in general neither unit nor orthogonal, so a reader that rebuilt a frame
  // from them would fail the exact comparison.
  axis.SetRawDirections(random.Vector(), random.Vector(), random.Vector());

  QelMathStream writer;
  writer.WriteAxis(axis);
  set.Stream(writer);
  QelMathStream reader(writer.GetBytes());
  EXPECT_EQ(reader.ReadAxis(), axis);
  const std::unique_ptr<QelMathSetOfPointsND> copy(QelMathSetOfPointsND::UnStream(reader));
  EXPECT_EQ(Coordinates(*copy), Coordinates(set));
  EXPECT_TRUE(copy->IsPeriodic());
}

TEST(MathStream, SetsThatDoNotFitTheStreamAreRefused) {
  // In turn: no dimension, a negative count, six values announced where four follow, and a product
  // of 4e10 that does not fit in 32 bits.
  const int sizes[][2] = {{0, 1}, {3, -1}, {3, 2}, {2'000'000'000, 20}};
  for (const auto& [dimension, count] : sizes) {
    const double values[4] = {};
    QelMathStream writer;
    writer.WriteLong(dimension);
    writer.WriteLong(count);
    writer.WriteBoolean(false);
    writer.WriteDouble(values, 4);
    QelMathStream reader(writer.GetBytes());
    EXPECT_THROW(QelMathSetOfPointsND::UnStream(reader), QelStreamError);
  }
}

TEST(SortedArray, IsStableAndPutsNaNLast) {
  double keys[] = {2, std::nan(""), -1, 2, 0};
  int order[5];
  QelMathSortedArray::QelMathDoubleExtSort(5, keys, order);
  // The key order is -1, 0, 2, 2, NaN, and the equal keys keep ranks 0 before 3. The keys
  // themselves stay in place, as the next sort relies on them.
  EXPECT_THAT(order, ElementsAre(2, 4, 0, 3, 1));
  char entries[] = "abcde";
  QelMathSortedArray::QelMathDoubleSort(5, keys, entries);
  EXPECT_STREQ(entries, "ceadb");
  EXPECT_THAT(keys, ElementsAre(-1, 0, 2, 2, testing::IsNan()));
}

}  // namespace
}  // namespace galvorn
