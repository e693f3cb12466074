/*
 * Writes sample geometry to bytes, reads it back and compares each object with its origin,
 * directly or after a scale manager has made images in another factory. ImageCheck is the common
 * judge for both. The refusal tests damage or cut the bytes and expect a QelStreamError. For a
 * scaled read, the ratio is set on the reader's extension before the first object is read, and
 * ApplyScale runs before images are asked for.
 */
#include "galvorn/platform/replay/geometry_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "galvorn/platform/geometry/cloud_scan.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/replay/scale_manager.h"
#include "sample_kinds.h"
#include "support/curves.h"
#include "support/matchers.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

using replay_samples::Link;
using replay_samples::NewFactory;
using Objects = std::vector<QelGeometry*>;

/// Checks image(r t) = r original(t). At ratio 1 it asks for the same bits.
class ImageCheck {
 public:
  // A tolerance of zero turns the bounds below into exact equality, as both sides of the
  // comparison are then zero.
  explicit ImageCheck(double ratio) : _Ratio(ratio), _Tolerance(ratio == 1 ? 0 : 1e-12) {}

  void operator()(const QelGeometry* original, const QelGeometry* image) const {
    SCOPED_TRACE(original->IsA());
    ASSERT_NE(image, nullptr);
    ASSERT_STREQ(image->IsA(), original->IsA());
    EXPECT_EQ(image->GetPersistentTag(), original->GetPersistentTag());
    // An object must belong to exactly one family. A kind that none of the checks knows gives a
    // sum of 0 and fails, instead of passing unchecked.
    const int families = CheckAs<QelCurve>(original, image) + CheckAs<QelSurface>(original, image) +
                         CheckAs<QelPoint>(original, image) + CheckAs<QelLaw>(original, image) +
                         CheckAs<QelCldScan>(original, image);
    EXPECT_EQ(families, 1);
  }

 private:
  // Fractions of the limits: both ends and two uneven places between them.
  static constexpr double kRatios[] = {0, 0.31, 0.77, 1};

  // The image is dereferenced without a test of its own, so the class names must have been
  // compared first. Kind selects the overload of Check, and the result counts as one match.
  template <class Kind>
  bool CheckAs(const QelGeometry* original, const QelGeometry* image) const {
    if (QelCast<Kind>(original)) Check(*QelCast<Kind>(original), *QelCast<Kind>(image));
    return QelCast<Kind>(original);
  }

  // The bound is relative to the expected length: a vector of length 10 at ratio 2 may be off by
  // 2e-11. A zero vector must stay exactly zero.
  void Same(const QelMathVector& original, const QelMathVector& image, double factor) const {
    EXPECT_LE((image - original * factor).Norm(), _Tolerance * factor * original.Norm());
  }
  void Check(const QelMathPoint& original, const QelMathPoint& image) const {
    Same(QelMathVector(original), QelMathVector(image), _Ratio);
  }
  // Limits are compared exactly at any ratio, since scaling them takes one multiplication.
  void Check(const QelCrvLimits& original, const QelCrvLimits& image) const {
    EXPECT_EQ(image.GetLowValue(), _Ratio * original.GetLowValue());
    EXPECT_EQ(image.GetHighValue(), _Ratio * original.GetHighValue());
  }
  void Check(const QelSurLimits& original, const QelSurLimits& image) const {
    Check(QelCrvLimits(original.GetULow(), original.GetUHigh()),
          {image.GetULow(), image.GetUHigh()});
    Check(QelCrvLimits(original.GetVLow(), original.GetVHigh()),
          {image.GetVLow(), image.GetVHigh()});
  }

  // Parameters scale like lengths, so the first derivative, a length over a parameter, keeps its
  // value. At ratio 10, limits of 0 and 5 become 0 and 50, and a point (1, 2, 0) becomes (10, 20,
  // 0).
  void Check(const QelCurve& original, const QelCurve& image) const {
    Check(original.GetLimits(), image.GetLimits());
    Check(original.GetMaxLimits(), image.GetMaxLimits());
    for (double ratio : kRatios) {
      const QelCrvParam t(ratio, original.GetLimits());
      const QelCrvParam scaled(ratio, image.GetLimits());
      Check(original.EvalPoint(t), image.EvalPoint(scaled));
      Same(original.EvalFirstDeriv(t), image.EvalFirstDeriv(scaled), 1);
    }
  }

  void Check(const QelSurface& original, const QelSurface& image) const {
    Check(original.GetLimits(), image.GetLimits());
    Check(original.GetMaxLimits(), image.GetMaxLimits());
    for (double ratio : kRatios) {
      QelSurEvalLocal before, after;
      // The second fraction runs against the first, from 0.9 down to 0.4, so the samples cross the
      // patch and swapped directions would show.
      original.Eval({ratio, 0.9 - ratio / 2, original.GetLimits()}, 1, before);
      image.Eval({ratio, 0.9 - ratio / 2, image.GetLimits()}, 1, after);
      Check(before.GetPoint(), after.GetPoint());
      Same(before.GetDu(), after.GetDu(), 1);
      Same(before.GetDv(), after.GetDv(), 1);
    }
  }

  void Check(const QelPoint& original, const QelPoint& image) const {
    Check(original.GetMathPoint(), image.GetMathPoint());
  }

  void Check(const QelCldScan& original, const QelCldScan& image) const {
    // The ids must agree before the loop uses those of the original to look up points in the
    // image.
    ASSERT_EQ(image.GetPointIds(), original.GetPointIds());
    for (int point : original.GetPointIds()) Check(original.GetPoint(point), image.GetPoint(point));
  }

  // A law says by which power of the ratio its values and its parameters scale. With a value power
  // of 1 and a parameter power of 0, ratio 2 doubles the value at the same t. The powers
  // themselves must not change.
  void Check(const QelLaw& original, const QelLaw& image) const {
    const QelLawScaleOption option = original.GetScaleOption();
    EXPECT_EQ(image.GetScaleOption(), option);
    for (double t : {1.2, 3.0, 8.5}) {
      const double expected = std::pow(_Ratio, option.valuePower) * original.Eval(t);
      EXPECT_NEAR(image.Eval(std::pow(_Ratio, option.parameterPower) * t), expected,
                  _Tolerance * std::abs(expected));
    }
  }

  double _Ratio;
  double _Tolerance;
};

QelBytes Written(const Objects& objects) {
  QelVyrStream stream;
  stream.WriteGeometryBlock(objects);
  return stream.GetBytes();
}

TEST(GeometryStream, EveryKindComesBackWithItsBitsTagsAndSharing) {
  const auto factory = NewFactory(0.5);
  // The factory gets settings that differ from the plain one, so that the checks at the end show
  // they travelled with the geometry.
  factory->SetC1Modeler(true);
  Objects first = replay_samples::OneOfEachKind(*factory);
  first.push_back(replay_samples::ForeignParabola(*factory, 0.2));
  // A null, an object that the first block already holds, and a support that is reached through
  // another object.
  const Objects second = {nullptr, first[1], QelCast<QelPCurve>(first[0])->GetSupport()};
  QelVyrStream writer;
  writer.WriteGeometryBlock(first, "First");
  writer.WriteGeometryBlock(Objects{});
  writer.WriteGeometryBlock(second);

  QelVyrStream reader(writer.GetBytes());
  // The reader has no factory until the first object is read.
  EXPECT_EQ(reader.GetAssociatedContainer(), nullptr);
  const Objects read = reader.ReadGeometryBlock(first.size());
  for (std::size_t i = 0; i < first.size(); ++i) ImageCheck(1)(first[i], read[i]);
  EXPECT_EQ(reader.ReadGeometryBlock(3),
            (Objects{nullptr, read[1], QelCast<QelPCurve>(read[1])->GetSupport()}));
  EXPECT_EQ(reader.GetAssociatedContainer()->GetTolerance(), factory->GetTolerance());
  EXPECT_TRUE(reader.GetAssociatedContainer()->IsC1Modeler());
  // The empty block in the middle is never asked for, yet the next read finds the block after it
  // and no byte is left over.
  EXPECT_EQ(reader.GetBytesLeft(), 0u);
}

TEST(GeometryStream, KnowsObjectsByFactoryAndTagNotByAddress) {
  const auto factory = NewFactory();
  const auto otherFactory = NewFactory();
  QelVyrStream writer;
  for (double x : {1.0, 2.0}) {
    QelPoint* point = factory->CreateCartesianPoint(x, 0, 0);
    writer.WriteGeometry(point);
    factory->Remove(point);
    EXPECT_THROW(writer.WriteGeometry(point), QelStreamError);
  }
  // This is the first object of its factory, as the point at 1 was in the other, so the tag alone
  // would not tell the two apart.
  writer.WriteGeometry(otherFactory->CreateCartesianPoint(3, 0, 0));

  const auto target = NewFactory();
  QelVyrStream reader(writer.GetBytes());
  // With a container set beforehand, the objects are made in it instead of in one made by the
  // reader.
  reader.SetAssociatedContainer(target.get());
  for (unsigned rank : {1u, 2u, 3u}) {
    const auto* point = reader.ReadRequired<QelPoint>();
    // The nth point has x = n, so the rank checks the order and the coordinate together.
    EXPECT_EQ(point->GetMathPoint().GetX(), rank);
    EXPECT_EQ(point->GetPersistentTag() == rank, rank < 3) << "the third tag was taken";
  }
  EXPECT_EQ(target->GetNumberOfObjects(), 3);
}

TEST(GeometryStream, ParametersKeepTheirArcAndLimitsTheirUnsetState) {
  const auto factory = NewFactory();
  const QelCurve* curve = MakeTwistedNurbs(factory.get());
  // The high end of arc 2 is the same place on the curve as the low end of arc 3, so just the arc
  // number tells on which side of the knot it lies.
  const QelCrvParam leftOfKnot = curve->GetArcLimits(2).GetHigh();
  QelVyrStream writer;
  writer.WriteCrvParam(leftOfKnot);
  writer.WriteCrvLimits({});
  writer.WriteSurLimits({});

  QelVyrStream reader(writer.GetBytes());
  const QelCrvParam read = reader.ReadCrvParam(curve);
  EXPECT_EQ(read.GetArc(), 2);
  EXPECT_EQ(read.GetLocalParam(), leftOfKnot.GetLocalParam());
  EXPECT_TRUE(reader.ReadCrvLimits(curve).IsEmpty());
  // Unset limits carry nothing that would need a surface, so null will do.
  EXPECT_TRUE(reader.ReadSurLimits(nullptr).IsEmpty());
}

/// The bytes with the first occurrence of a text or a number changed.
template <class Value>
QelBytes Replaced(QelBytes bytes, const Value& before, const Value& after) {
  // The new value has the size of the old one, so nothing behind it moves. Without a match the
  // test is marked as failed and the bytes come back unchanged. Copying by bytes also works where
  // a number is not aligned.
  void* found = memmem(bytes.data(), bytes.size(), &before, sizeof before);
  EXPECT_NE(found, nullptr);
  if (found) std::memcpy(found, &after, sizeof after);
  return bytes;
}

/// The bytes with the last occurrence of a number changed: the maximal limits, which an entry
/// writes after its shape.
QelBytes ReplacedLast(QelBytes bytes, double before, double after) {
  const auto* pattern = reinterpret_cast<const std::uint8_t*>(&before);
  // The search compares raw bytes, so it finds just the exact pattern of the number, not one that
  // is merely close.
  const auto at = std::find_end(bytes.begin(), bytes.end(), pattern, pattern + sizeof before);
  EXPECT_NE(at, bytes.end());
  if (at != bytes.end()) std::memcpy(&*at, &after, sizeof after);
  return bytes;
}

TEST(GeometryStream, AttributesMayHoldGeometryAndUnknownOnesAreSkipped) {
  const auto factory = NewFactory();
  QelGeometry* owner = MakeSegment(factory.get());
  QelGeometry* linked = MakeArc(factory.get());
  owner->PutAttribute(new Link(linked));
  owner->PutAttribute(new QelVyrAttribute);
  // The two links form a cycle, and the arc is not in the block itself: it is reached through the
  // attribute of the segment.
  linked->PutAttribute(new Link(owner));
  const QelBytes bytes = Written({owner, MakeTwistedNurbs(factory.get())});

  QelExtVyrReplay extension;
  extension.SetScaleRatio(2);
  QelGeometry* read = QelVyrStream(bytes, &extension).ReadGeometryBlock(2)[0];
  const auto linkOf = [](QelGeometry* object) {
    return static_cast<Link*>(object->GetAttribute(Link::Identifier()));
  };
  // Of the two attributes of the segment, the plain one is not carried.
  EXPECT_EQ(read->GetAttributes().size(), 1u);
  EXPECT_EQ(linkOf(linkOf(read)->target)->target, read);
  // An attribute sees the ratio 1 while it is read, although the extension is set to 2.
  EXPECT_EQ(linkOf(read)->ratioWhileRead, 1);

  // The new name has the same length and names no known attribute. The arrays hold the letters
  // without the final zero of a string literal. The reader has to pass over the content of the
  // attribute and still find the curve behind it.
  QelVyrStream older(
      Replaced(bytes, std::array{'L', 'i', 'n', 'k'}, std::array{'L', 'o', 's', 't'}));
  const Objects skipped = older.ReadGeometryBlock(2);
  EXPECT_TRUE(skipped[0]->GetAttributes().empty());
  EXPECT_STREQ(skipped[1]->IsA(), "QelNurbsCurve");
}

TEST(GeometryStream, RefusesWhatItCannotCarry) {
  const auto factory = NewFactory();
  const auto small = NewFactory(0.01);
  EXPECT_THROW(Written({replay_samples::ForeignParabola(*factory, 0)}), QelStreamError);
  // Objects of two factories may share a stream, but not when the factories differ in scale.
  EXPECT_THROW(Written({MakeSegment(factory.get()), MakeSegment(small.get())}), QelStreamError);
  QelMathStream plain;
  // A plain math stream cannot be taken for a geometry stream.
  EXPECT_THROW(QelVyrStream::From(plain), QelStreamError);
}

TEST(GeometryStream, RefusesBadEntries) {
  const auto factory = NewFactory();
  QelCurve* curve = MakeTwistedNurbs(factory.get());
  // The curve is listed twice, so the last byte belongs to its second mention, not to its shape.
  const QelBytes bytes = Written({curve, curve});
  QelBytes badNumber = bytes;
  badNumber.back() = 1;
  const double knot = curve->GetKnotVector()->GetKnotValue(2);
  for (const QelBytes& bad : {Replaced(bytes, std::array{'N', 'u'}, std::array{'N', 'o'}),
                              Replaced(bytes, knot, 100.0), badNumber}) {
    EXPECT_THROW(QelVyrStream(bad).ReadGeometryBlock(2), QelStreamError);
  }
  // Asking for fewer objects than the block holds is refused, and so is an object of another kind
  // than the one required.
  EXPECT_THROW(QelVyrStream(bytes).ReadGeometryBlock(1), QelStreamError);
  EXPECT_THROW(QelVyrStream(Written({curve})).ReadRequired<QelSurface>(), QelStreamError);
}

// What the factories refuse, a record that holds it does not make: knots past the infinite length
// of the model, and maximal limits of a spline beyond its knots.
TEST(GeometryStream, RefusesSplinesTheFactoriesRefuse) {
  const auto factory = NewFactory();
  // Degree 3 with one simple inner knot needs 4 + 1 = 5 poles. The other direction, degree 1 with
  // two knots, needs 2, hence the grid of 5 by 2. Neither -2.5 nor 4.25 occurs among the poles, so
  // the replacements below hit a knot or a limit.
  const QelKnotVector knots =
      QelKnotVector::CreateClamped(3, std::vector<double>{-2.5, 0.7, 4.25}, 1);
  const std::vector<QelMathPoint> poles = {
      {1, 2, 3}, {4, -1, 2}, {6, 3, 0.5}, {9, 1, 1}, {11, 4, 2}};
  QelMathGridOfPoints grid(5, 2);
  for (int i = 0; i < 5; ++i) {
    grid(i, 0) = poles[i];
    grid(i, 1) = poles[i] + QelMathVector(0.5, 0, 3);
  }
  const QelKnotVector across = QelKnotVector::CreateClamped(1, std::vector<double>{0.125, 1.5}, 1);
  const Objects splines = {factory->CreateNurbsCurve(knots, false, poles),
                           factory->CreateNurbsSurface(knots, across, false, grid)};
  for (const QelGeometry* spline : splines) {
    SCOPED_TRACE(spline->IsA());
    const QelBytes bytes = Written({const_cast<QelGeometry*>(spline)});
    // The unchanged bytes must be readable, or the refusals below would prove nothing about the
    // changes.
    EXPECT_NO_THROW(QelVyrStream(bytes).ReadGeometryBlock(1));
    EXPECT_THROW(QelVyrStream(Replaced(bytes, -2.5, -3e262)).ReadGeometryBlock(1), QelStreamError);
    EXPECT_THROW(QelVyrStream(ReplacedLast(bytes, 4.25, 9.5)).ReadGeometryBlock(1), QelStreamError);
    EXPECT_THROW(QelVyrStream(ReplacedLast(bytes, -2.5, -3.0)).ReadGeometryBlock(1),
                 QelStreamError);
  }
}

TEST(GeometryStream, RefusesAChainTooLongToEvaluate) {
  const auto factory = NewFactory();
  Objects chain = {sample_surfaces::Sphere(*factory)};
  // Each offset surface rests on the one before it, so evaluating the last one would pass through
  // 249 offsets down to the sphere.
  while (chain.size() < 250)
    chain.push_back(factory->Make<QelOffsetSurface>(QelCast<QelSurface>(chain.back()), 0.01));
  EXPECT_THROW(QelVyrStream(Written(chain)).ReadGeometryBlock(chain.size()), QelStreamError);
}

TEST(GeometryStream, AChangedByteIsReadOrRefusedAndACutIsRefusedInEveryKind) {
  const auto factory = NewFactory();
  Objects objects = replay_samples::OneOfEachKind(*factory);
  objects.push_back(replay_samples::ForeignParabola(*factory, 0.2));
  const QelBytes bytes = Written(objects);
  int refusals = 0;
  constexpr int kStride = 7;  // It shares no factor with the size of any item.
  // At 0 the cut leaves no bytes at all, and that must be refused as well.
  for (std::size_t at = 0; at < bytes.size(); at += kStride) {
    QelBytes changed = bytes;
    // This flips seven bits, so the byte always differs from the original, as 0x00 becomes 0x7f.
    changed[at] ^= 0x7f;
    try {
      // The change may give another valid number, so a successful read is as good as a refusal.
      QelVyrStream(std::move(changed)).ReadGeometryBlock(objects.size());
    } catch (const QelStreamError&) {
      ++refusals;
    }
    // Anything else that escapes, or a sanitiser fault, fails the test.
    EXPECT_THROW(
        QelVyrStream({bytes.begin(), bytes.begin() + at}).ReadGeometryBlock(objects.size()),
        QelStreamError)
        << "cut at " << at;
  }
  // Without one refusal, the loop would not have reached the checks of the reader.
  EXPECT_GT(refusals, 0);
}

TEST(ScaleManager, ScalesEveryKindWithItsParameters) {
  const auto factory = NewFactory();
  const Objects originals = replay_samples::OneOfEachKind(*factory);
  for (double ratio : {1.0, 2.0, 1e-3}) {
    SCOPED_TRACE(ratio);
    QelVyrStream reader(Written(originals));
    // The ratio has to be set before the read. Each ratio gets its own reader, so no factory is
    // used for two ratios.
    reader.GetExtVyrReplay()->SetScaleRatio(ratio);
    const Objects read = reader.ReadGeometryBlock(originals.size());

    QelGeoZmtScaleManager manager(reader.GetAssociatedContainer());
    // ApplyScale returns its error instead of throwing it; null means success.
    const std::unique_ptr<QelError> error = manager.ApplyScale();
    ASSERT_FALSE(error) << error->what();
    EXPECT_EQ(manager.GetScaleRatio(), ratio);
    EXPECT_EQ(manager.GetScaledFactory()->GetTolerance()->GetScale(), ratio);
    // At ratio 1 nothing is copied: an object is its own image.
    EXPECT_EQ(manager.ReadImage(read[0]) == read[0], ratio == 1);
    for (const QelGeometry* original : originals) {
      // Tags survive both the reading and the scaling, so they lead from an original to its image.
      ImageCheck{ratio}(original, manager.FindObjectFromTag(original->GetPersistentTag()));
    }
    // Sharing survives too: the image of the curve rests on the image of the support, not on a
    // second copy.
    EXPECT_EQ(QelCast<QelPCurve>(manager.ReadImage(read[0]))->GetSupport(),
              manager.ReadImage(read.back()));
  }
}

TEST(ScaleManager, LaterBlocksJoinTheSameScaledFactory) {
  const auto factory = NewFactory();
  const QelSurface* support = sample_surfaces::Torus(*factory);
  QelVyrStream writer;
  for (double v : {9.0, 20.0}) writer.WriteGeometry(factory->CreatePLine({0, 5}, {30, v}, support));

  QelVyrStream reader(writer.GetBytes());
  reader.GetExtVyrReplay()->SetScaleRatio(10);
  std::vector<const QelPCurve*> images;
  for (int block = 0; block < 2; ++block) {
    const QelGeometry* read = reader.ReadGeometry();
    // Each block gets a manager of its own, yet both have to find the same scaled factory.
    const std::unique_ptr<QelVyrZmtScaleManager> manager(QelPGMCreateZmtScaleManager());
    manager->SetFactory(read->GetFactory());
    ASSERT_FALSE(manager->ApplyScale());
    images.push_back(QelCast<QelPCurve>(manager->ReadImage(read)));
    // Both factories are closed once for each block, although the next round and the checks after
    // the loop still use them.
    QelCloseVyrContainer(read->GetFactory());
    QelCloseVyrContainer(manager->GetScaledFactory());
  }
  EXPECT_EQ(images[0]->GetSupport(), images[1]->GetSupport());
  // One support and two lines: the second block did not scale the support again.
  EXPECT_EQ(images[1]->GetFactory()->GetNumberOfObjects(), 3);

  QelGeoZmtScaleManager again(images[0]->GetFactory());
  // A factory that holds images already is not scaled a second time.
  again.ApplyScale();
  EXPECT_EQ(again.GetScaleRatio(), 1);
}

TEST(ScaleManager, AForeignCurveAndWhatRestsOnItHaveNoImage) {
  const auto factory = NewFactory();
  QelCurve* foreign = replay_samples::ForeignParabola(*factory, 0.2);
  // The second curve rests on the foreign one, while the arc stands alone.
  QelVyrStream reader(Written({foreign, factory->CreateSimCurve(foreign), MakeArc(factory.get())}));
  reader.GetExtVyrReplay()->SetScaleRatio(2);
  const Objects read = reader.ReadGeometryBlock(3);
  QelGeoZmtScaleManager manager(reader.GetAssociatedContainer());
  // A kind that cannot be scaled is not an error of the whole run, so callers have to test each
  // image for null.
  ASSERT_FALSE(manager.ApplyScale());
  EXPECT_EQ(manager.ReadImage(read[0]), nullptr);
  EXPECT_EQ(manager.ReadImage(read[1]), nullptr);
  EXPECT_NE(manager.ReadImage(read[2]), nullptr);
}

TEST(ScaleManager, AnAttachedManagerIsDeletedOnce) {
  struct Counted : QelGeoZmtScaleManager {
    explicit Counted(int& count) : QelGeoZmtScaleManager(nullptr), deletions(count) {}
    ~Counted() override { ++deletions; }
    // The count lives outside the object, so it can be read after the deletion.
    int& deletions;
  };
  for (bool deletedByOperator : {false, true}) {
    int deletions = 0;
    {
      QelGeoOperator op;
      // The operator takes ownership of the manager and deletes it at its own end, unless it is
      // deleted before.
      QelGeoZmtScaleManager::SetScaleManager(&op, new Counted(deletions));
      // Deleting the manager directly must also detach it, or the end of the operator would delete
      // it again and the count would be 2.
      if (deletedByOperator) delete QelGeoZmtScaleManager::GetScaleManager(&op);
      EXPECT_EQ(QelGeoZmtScaleManager::GetScaleManager(&op) == nullptr, deletedByOperator);
    }
    EXPECT_EQ(deletions, 1);
  }
}

}  // namespace
}  // namespace galvorn
