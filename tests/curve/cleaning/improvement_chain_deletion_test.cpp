/*
 * Exercises the helpers that delete composite curves, lists of curves and single merged curves,
 * and those that drop, join, build and list the curves of a chain. A deletion takes the curves to
 * delete together with those to protect, given as chains, lists or single curves, and clears the
 * caller's pointer or list. Since the pointers cannot be read afterwards, the tests note
 * persistent tags first and then ask the factory which tags still resolve. Several tests remove a
 * curve that a chain or merged curve still holds, then delete the holder: such a curve must go
 * once and not be touched again.
 */
#include "galvorn/curve/cleaning/improvement/chain_deletion.h"

#include <cmath>
#include <vector>

#include "galvorn/curve/cleaning/cleaner/clean_curve_attribute.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/hybrid_curves.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

namespace utilities = QelCurvesImprovementUtilities;

// Supplies straight segments, chains over given curves and merged curves, all made in the factory
// of the base fixture. Chains may share curves, and the deletion rules depend on that.
class ChainDeletionTest : public GeometryTest {
 protected:
  // Every segment lies on the line y = 1 + 0.05x, z = -2, so segments with a common x meet
  // exactly: Segment(0, 10) and Segment(10, 20) both pass through (10, 1.5, -2). The slope makes
  // each length sqrt(1.0025) times its extent in x.
  QelCurve* Segment(double x0, double x1) {
    return factory->CreateLine(QelMathPoint(x0, 1 + 0.05 * x0, -2),
                               QelMathPoint(x1, 1 + 0.05 * x1, -2));
  }
  QelFrFCompositeCurve* ChainOf(std::vector<QelCurve*> curves) {
    QelFrFCompositeCurve* chain =
        CreateCompositeCurve(static_cast<int>(curves.size()), curves.data());
    chain->SetSoftwareConfiguration(config);
    return chain;
  }
  // Takes a tag, not a pointer, because the object may be gone. A curve that was removed while a
  // chain or merged curve holds it still answers true.
  bool Alive(unsigned tag) const { return factory->FindObjectFromTag(tag) != nullptr; }

  /// A merged curve of a cubic in space and the same cubic on the patch (4u, 2v, 0).
  QelMergedCurve* Merged(QelCurve*& curve, QelPCurve*& pcurve) {
    // The first index of the grid runs along u and the second along v, which gives x = 4u and y =
    // 2v on the patch.
    QelMathGridOfPoints poles(2, 2);
    poles.SetPoint({0, 0, 0}, 0, 0);
    poles.SetPoint({0, 2, 0}, 0, 1);
    poles.SetPoint({4, 0, 0}, 1, 0);
    poles.SetPoint({4, 2, 0}, 1, 1);
    QelSurface* patch =
        factory->CreateNurbsSurface(QelKnotVector(1), QelKnotVector(1), false, poles);
    const std::vector<double> uv = {0.1, 0.2, 0.3, 0.7, 0.6, 0.1, 0.9, 0.8};
    std::vector<QelMathPoint> space;
    // The patch is an affine map of (u, v), so mapping the poles maps the whole cubic: (0.1, 0.2)
    // becomes (0.4, 0.4, 0). The two curves therefore coincide up to rounding, well within the
    // 1e-6 given to the merge.
    for (std::size_t k = 0; k < uv.size(); k += 2) space.push_back({4 * uv[k], 2 * uv[k + 1], 0});
    const QelKnotVector knots(3);
    pcurve = factory->CreatePNurbs(knots, false, uv.data(), nullptr, patch);
    curve = factory->CreateNurbsCurve(knots, false, space);
    QelMergedCurve* merged = nullptr;
    // This expectation does not stop the test, so a failed build can return null; hence the
    // ASSERT_TRUE(merged) in callers before they read a tag.
    EXPECT_EQ(utilities::BuildMergedCurve(config, factory, curve, nullptr, pcurve, nullptr, 0, 1, 0,
                                          1e-6, merged, QelMathInfinite),
              0);
    return merged;
  }
};

TEST_F(ChainDeletionTest, AChainGoesWithTheCurvesThatNoProtectedChainUses) {
  QelCurve* shared = Segment(0, 10);
  QelCurve* own = Segment(10, 20);
  QelFrFCompositeCurve* input = ChainOf({shared});
  QelFrFCompositeCurve* output = ChainOf({Segment(30, 40)});
  QelFrFCompositeCurve* doomed = ChainOf({shared, own});
  const unsigned sharedTag = shared->GetPersistentTag();
  const unsigned ownTag = own->GetPersistentTag();

  // `shared` also stands in the input and survives; `own` is named by neither protected chain and
  // goes with `doomed`.
  utilities::DelMCCCV(factory, doomed, input, output, nullptr);
  EXPECT_EQ(doomed, nullptr);
  EXPECT_TRUE(Alive(sharedTag));
  EXPECT_FALSE(Alive(ownTag));

  // The output itself is only forgotten.
  QelFrFCompositeCurve* alias = output;
  // The call clears the pointer it is given, so a copy is passed: `alias` becomes null while
  // `output` can still be read and removed below.
  utilities::DelMCCCV(factory, alias, input, output, nullptr);
  EXPECT_EQ(alias, nullptr);
  EXPECT_EQ(output->GetNumberOfCurves(), 1);
  Remove(input);
  Remove(output);
}

TEST_F(ChainDeletionTest, TwoChainsThatShareCurvesAreDeletedOnce) {
  QelCurve* shared = Segment(0, 10);
  QelFrFCompositeCurve* input = ChainOf({Segment(50, 60)});
  QelFrFCompositeCurve* output = ChainOf({Segment(60, 70)});
  QelFrFCompositeCurve* first = ChainOf({shared, Segment(10, 20)});
  QelFrFCompositeCurve* second = ChainOf({Segment(-10, 0), shared});
  const int before = factory->GetNumberOfObjects();

  utilities::Del2MCCCV(factory, first, second, input, output, nullptr);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
  // The three objects are the two outer segments and `shared`, which counts once although both
  // chains name it. The chains themselves make no difference to this count.
  EXPECT_EQ(factory->GetNumberOfObjects(), before - 3);

  // The same chain twice is deleted once.
  QelFrFCompositeCurve* twice = ChainOf({Segment(0, 1)});
  QelFrFCompositeCurve* again = twice;
  // Both arguments point to one chain. Its new segment had raised the count to before - 2, and one
  // deletion brings it back to before - 3.
  utilities::Del2MCCCV(factory, twice, again, input, output, nullptr);
  EXPECT_EQ(factory->GetNumberOfObjects(), before - 3);
  Remove(input);
  Remove(output);
}

TEST_F(ChainDeletionTest, AMergedCurveLeavesAProtectedPCurveAlone) {
  QelCurve* curve = nullptr;
  QelPCurve* pcurve = nullptr;
  QelMergedCurve* merged = Merged(curve, pcurve);
  ASSERT_TRUE(merged);
  const unsigned curveTag = curve->GetPersistentTag();
  const unsigned mergedTag = merged->GetPersistentTag();

  // The call clears a QelCurve pointer, so `merged` needs a copy of the base type; `merged` itself
  // is stale after the call and must not be read.
  QelCurve* doomed = merged;
  QelCurve* elsewhere = Segment(0, 1);
  // The p-curve is protected directly and `elsewhere` is unrelated to the merge, so nothing covers
  // the curve in space.
  utilities::MiniDelMergeCurve(factory, doomed, pcurve, elsewhere, nullptr);
  EXPECT_EQ(doomed, nullptr);
  EXPECT_FALSE(Alive(mergedTag));
  EXPECT_TRUE(Alive(pcurve->GetPersistentTag()));
  // The curve in space is removed with the merge, since it was listed in the expansion.
  EXPECT_FALSE(Alive(curveTag));
}

// A component removed already lives on only while the merged curve holds it: the merged curve
// that leaves with a protected component takes it along, and it is neither asked its type nor
// removed a second time (the conversion of a curve on a surface to C2, its reduction run again,
// read and freed such a p-curve).
TEST_F(ChainDeletionTest, AComponentRemovedAlreadyGoesWithItsMergedCurveOnce) {
  QelCurve* curve = nullptr;
  QelPCurve* pcurve = nullptr;
  QelMergedCurve* merged = Merged(curve, pcurve);
  ASSERT_TRUE(merged);
  const unsigned mergedTag = merged->GetPersistentTag();
  const unsigned pcurveTag = pcurve->GetPersistentTag();
  // The merged curve still holds the p-curve, so the removal does not take it out of the factory
  // yet; the assertion below confirms that the case is really set up.
  QelRemoveGeometry(pcurve);
  ASSERT_TRUE(Alive(pcurveTag));
  QelListPtrQelCurve toDelete{merged};
  // Protecting the curve in space keeps that component. The merged curve goes alone, and with it
  // the last hold on the p-curve.
  utilities::DelMCListCurV(factory, toDelete, QelListPtrQelCurve{curve});
  EXPECT_FALSE(Alive(mergedTag));
  EXPECT_FALSE(Alive(pcurveTag));
  EXPECT_TRUE(Alive(curve->GetPersistentTag()));
}

// Curves gathered from a chain that is released before they are deleted: those removed already
// lived on only in that chain and went with it; they are neither expanded nor removed again, and
// the others of the list go as before.
TEST_F(ChainDeletionTest, CurvesThatWentWithTheirReleasedChainAreNotAskedAgain) {
  QelCurve* curve = nullptr;
  QelPCurve* pcurve = nullptr;
  QelMergedCurve* merged = Merged(curve, pcurve);
  ASSERT_TRUE(merged);
  QelCurve* segment = Segment(0, 1);
  QelCurve* other = Segment(1, 2);
  QelCurve* kept = Segment(2, 3);
  QelFrFCompositeCurve* chain = ChainOf({segment, merged, other});
  QelFrFCompositeCurve* keeper = ChainOf({kept});
  const unsigned tags[] = {segment->GetPersistentTag(), merged->GetPersistentTag(),
                           curve->GetPersistentTag(), pcurve->GetPersistentTag(),
                           other->GetPersistentTag()};
  QelListPtrQelCurve made;
  // The list receives the merged curve and also its two components, so it names five curves while
  // the chain has three.
  utilities::ExtractCurvesOfCCV(chain, made);
  QelListPtrQelCurve protectedCurves;
  utilities::ExtractCurvesOfCCV(keeper, protectedCurves);
  // The order matters: these are removed while their chains hold them, and die when the chains are
  // released. Both lists then carry pointers to dead curves: `segment` and `merged` in `made`,
  // `kept` in `protectedCurves`. `other` and the two components were not removed and are still to
  // be deleted through the list.
  QelRemoveGeometry(segment);
  QelRemoveGeometry(merged);
  QelRemoveGeometry(kept);
  Remove(chain);
  Remove(keeper);
  ASSERT_FALSE(Alive(tags[0]));
  ASSERT_FALSE(Alive(tags[1]));
  // Dereferencing an entry to learn its type or components would read freed memory for the dead
  // ones, so the call has to tell them apart from the live ones first.
  utilities::DelMCListCurV(factory, made, protectedCurves);
  EXPECT_TRUE(made.IsEmpty());
  for (const unsigned tag : tags) EXPECT_FALSE(Alive(tag));
}

TEST_F(ChainDeletionTest, AMergedCurveThatNothingProtectsGoesWithItsComponents) {
  QelCurve* curve = nullptr;
  QelPCurve* pcurve = nullptr;
  QelMergedCurve* merged = Merged(curve, pcurve);
  ASSERT_TRUE(merged);
  const unsigned tags[] = {merged->GetPersistentTag(), curve->GetPersistentTag(),
                           pcurve->GetPersistentTag()};
  // The merged curve is listed twice on purpose: it must be removed once, and the list must still
  // end empty.
  QelListPtrQelCurve toDelete{merged, merged};
  utilities::DelMCListCurV(factory, toDelete, QelListPtrQelCurve{Segment(0, 1)});
  EXPECT_TRUE(toDelete.IsEmpty());
  for (const unsigned tag : tags) EXPECT_FALSE(Alive(tag));

  // A protected curve is never removed, named in both lists.
  QelCurve* kept = Segment(0, 2);
  QelCurve* alias = kept;
  // The curve to delete is also both protected curves. The pointer is cleared all the same, so
  // null does not mean that the curve was removed.
  utilities::MiniDelMergeCurve(factory, alias, kept, kept, nullptr);
  EXPECT_EQ(alias, nullptr);
  EXPECT_TRUE(Alive(kept->GetPersistentTag()));
}

// Both ways of protecting the input, by its chain or by its curves gathered once, drop the same.
TEST_F(ChainDeletionTest, DroppingAnEndCurveKeepsTheOthersAsTheyWere) {
  for (const bool gathered : {false, true}) {
    SCOPED_TRACE(gathered ? "input gathered" : "input chain");
    QelCurve* a = Segment(0, 10);
    QelCurve* b = Segment(10, 20);
    QelCurve* c = Segment(20, 30);
    QelFrFCompositeCurve* input = ChainOf({a});
    // Gathered from the input once and used for several drops, so the input must keep its curves
    // meanwhile.
    const utilities::QelProtectedCurves inputCurves(input);
    auto drop = [&](QelFrFCompositeCurve*& chain, int index) {
      return gathered ? utilities::DelOneCurveOfCCV(factory, config, chain, index, inputCurves)
                      : utilities::DelOneCurveOfCCV(factory, config, chain, index, input);
    };
    QelFrFCompositeCurve* chain = ChainOf({a, b, c});
    // Trims the middle curve to start at 0.25, so that a rebuilt chain which fell back on the
    // curve's own limits would show.
    chain->SetCurveLimits(1, QelCrvLimits(b->CreateParam(0.25), b->GetEndLimit()));

    // Index 1 of three is not an end: the answer is null and the chain stays usable for the next
    // drop.
    EXPECT_EQ(drop(chain, 1), nullptr);
    ASSERT_TRUE(chain);

    const unsigned cTag = c->GetPersistentTag();
    // Success hands back another chain and clears the old pointer. The chain a, b, c becomes a, b,
    // and `c`, absent from the input, is removed.
    QelFrFCompositeCurve* shorter = drop(chain, 2);
    ASSERT_TRUE(shorter);
    EXPECT_EQ(chain, nullptr);
    ASSERT_EQ(shorter->GetNumberOfCurves(), 2);
    EXPECT_EQ(shorter->GetCurve(1), b);
    EXPECT_DOUBLE_EQ(shorter->GetCurveLimits(1).GetLowValue(), 0.25);
    EXPECT_FALSE(Alive(cTag));

    // Dropping the first keeps the input's curve in the factory.
    QelFrFCompositeCurve* last = drop(shorter, 0);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->GetCurve(0), b);
    EXPECT_TRUE(Alive(a->GetPersistentTag()));
    // A chain of one curve cannot be shortened, so the answer is null.
    EXPECT_EQ(drop(last, 0), nullptr);
    Remove(last);

    // A dropped merged curve whose p-curve the input names goes alone; one that nothing names
    // goes with its components; a curve that stands twice in the chain stays.
    QelCurve* space = nullptr;
    QelPCurve* pcurve = nullptr;
    QelMergedCurve* held = Merged(space, pcurve);
    QelFrFCompositeCurve* onSurface = ChainOf({pcurve});
    const utilities::QelProtectedCurves onSurfaceCurves(onSurface);
    QelFrFCompositeCurve* withHeld = ChainOf({held, b});
    const unsigned heldTag = held->GetPersistentTag();
    // The input names the p-curve alone, yet the curve in space survives too: one protected
    // component keeps both. MiniDelMergeCurve differs, as it removed the curve in space beside a
    // protected p-curve.
    QelFrFCompositeCurve* rest =
        gathered ? utilities::DelOneCurveOfCCV(factory, config, withHeld, 0, onSurfaceCurves)
                 : utilities::DelOneCurveOfCCV(factory, config, withHeld, 0, onSurface);
    ASSERT_TRUE(rest);
    EXPECT_FALSE(Alive(heldTag));
    EXPECT_TRUE(Alive(pcurve->GetPersistentTag()));
    EXPECT_TRUE(Alive(space->GetPersistentTag()));

    QelCurve* freeSpace = nullptr;
    QelPCurve* freePCurve = nullptr;
    QelMergedCurve* free = Merged(freeSpace, freePCurve);
    QelFrFCompositeCurve* withFree = ChainOf({b, free});
    const unsigned freeTags[] = {free->GetPersistentTag(), freeSpace->GetPersistentTag(),
                                 freePCurve->GetPersistentTag()};
    // `input` holds just `a`, so nothing protects the merged curve or its components, and all
    // three go.
    QelFrFCompositeCurve* alone = drop(withFree, 1);
    ASSERT_TRUE(alone);
    for (const unsigned tag : freeTags) EXPECT_FALSE(Alive(tag));

    QelFrFCompositeCurve* twice = ChainOf({b, b});
    // `b` is not in the input; it must stay because the shorter chain still uses it at index 0.
    QelFrFCompositeCurve* once = drop(twice, 1);
    ASSERT_TRUE(once);
    EXPECT_TRUE(Alive(b->GetPersistentTag()));

    for (QelFrFCompositeCurve* done : {rest, alone, once, onSurface, input}) Remove(done);
  }
}

// A dropped curve removed already lives on only in the old chain: it goes with that chain and is
// not expanded after it, whichever way the input is protected.
TEST_F(ChainDeletionTest, ADroppedCurveRemovedAlreadyGoesWithItsChain) {
  for (const bool gathered : {false, true}) {
    SCOPED_TRACE(gathered ? "input gathered" : "input chain");
    QelCurve* space = nullptr;
    QelPCurve* pcurve = nullptr;
    QelMergedCurve* merged = Merged(space, pcurve);
    ASSERT_TRUE(merged);
    QelCurve* first = Segment(0, 1);
    QelFrFCompositeCurve* input = ChainOf({Segment(5, 6)});
    const utilities::QelProtectedCurves inputCurves(input);
    QelFrFCompositeCurve* chain = ChainOf({first, merged});
    const unsigned mergedTag = merged->GetPersistentTag();
    // From here the chain alone keeps the merged curve. Its type and components cannot be asked
    // once the old chain is released.
    QelRemoveGeometry(merged);
    QelFrFCompositeCurve* shorter =
        gathered ? utilities::DelOneCurveOfCCV(factory, config, chain, 1, inputCurves)
                 : utilities::DelOneCurveOfCCV(factory, config, chain, 1, input);
    ASSERT_TRUE(shorter);
    EXPECT_EQ(chain, nullptr);
    EXPECT_FALSE(Alive(mergedTag));
    ASSERT_EQ(shorter->GetNumberOfCurves(), 1);
    EXPECT_EQ(shorter->GetCurve(0), first);
    EXPECT_TRUE(Alive(first->GetPersistentTag()));
    // Removed alone, it left its components to whoever removed it.
    EXPECT_TRUE(Alive(space->GetPersistentTag()));
    EXPECT_TRUE(Alive(pcurve->GetPersistentTag()));
    for (QelFrFCompositeCurve* done : {shorter, input}) Remove(done);
  }
}

TEST_F(ChainDeletionTest, ChainsAreJoinedAndBuiltFromLists) {
  QelCurve* a = Segment(0, 10);
  QelCurve* b = Segment(10, 20);
  QelFrFCompositeCurve* chains[] = {ChainOf({a}), ChainOf({b})};
  QelFrFCompositeCurve* single = chains[0];
  // With one chain there is nothing to join: the same chain comes back and its array entry stays
  // valid for the next call.
  EXPECT_EQ(utilities::ConcatenateCCVs(1, chains, config), single);

  // The joined chain takes over the curves in array order, and both entries are cleared.
  QelFrFCompositeCurve* joined = utilities::ConcatenateCCVs(2, chains, config);
  ASSERT_TRUE(joined);
  EXPECT_EQ(chains[0], nullptr);
  EXPECT_EQ(chains[1], nullptr);
  ASSERT_EQ(joined->GetNumberOfCurves(), 2);
  EXPECT_EQ(joined->GetCurve(1), b);
  // The segment spans 10 in x and 0.5 in y, so its length is sqrt(100.25), about 10.0125.
  EXPECT_NEAR(utilities::LengthOfCurveInCCV(joined, 1), 10.0 * std::sqrt(1.0025), 1e-9);
  EXPECT_EQ(utilities::LengthOfCurveInCCV(nullptr, 0), -1.0);

  // The list below stores the addresses of these locals, so they must outlive the calls that read
  // it.
  QelCrvLimits limitsA = a->GetLimits();
  QelCrvLimits limitsB = b->GetLimits();
  const QelListPtrQelCurve curves{a, b};
  const QelListPtrQelCrvLimits limits{&limitsA, &limitsB};
  const QelRawCollint orientations{1, -1};
  // The last two arguments are the first and last positions, counted from 1. Refused are a first
  // after the last, a last beyond the two curves and a negative first; 2, 2 takes `b` alone.
  EXPECT_EQ(utilities::MakeCCVFromLists(config, curves, limits, orientations, 2, 1), nullptr);
  EXPECT_EQ(utilities::MakeCCVFromLists(config, curves, limits, orientations, 1, 3), nullptr);
  EXPECT_EQ(utilities::MakeCCVFromLists(config, curves, limits, orientations, -1, 2), nullptr);
  QelFrFCompositeCurve* built =
      utilities::MakeCCVFromLists(config, curves, limits, orientations, 2, 2);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->GetCurve(0), b);
  EXPECT_EQ(built->GetOrientation(0), -1);
  // Reversed, the curve starts at its high limit.
  const auto start = utilities::ParamOfCCVCurveExtremity(built, 0, 0);
  const auto end = utilities::ParamOfCCVCurveExtremity(built, 0, 1);
  EXPECT_DOUBLE_EQ(start->GetParam(), limitsB.GetHighValue());
  EXPECT_DOUBLE_EQ(end->GetParam(), limitsB.GetLowValue());
  EXPECT_EQ(utilities::ParamOfCCVCurveExtremity(nullptr, 0, 0), nullptr);

  // The clean-curve attribute goes; the curve stays.
  b->PutAttribute(new QelCleanCurveAttrId);
  ASSERT_TRUE(QelCleanCurveAttrId::Find(b));
  // `built` holds `b`, so the attribute is reached through the chain.
  EXPECT_EQ(utilities::RemoveCleanCurveAttributes(built), 0);
  EXPECT_EQ(QelCleanCurveAttrId::Find(b), nullptr);
  Remove(built);
  Remove(joined);
}

TEST_F(ChainDeletionTest, TheCurvesOfAChainListMergedCurvesWithTheirComponents) {
  QelCurve* curve = nullptr;
  QelPCurve* pcurve = nullptr;
  QelMergedCurve* merged = Merged(curve, pcurve);
  ASSERT_TRUE(merged);
  QelCurve* segment = Segment(0, 1);
  QelFrFCompositeCurve* chain = ChainOf({segment, merged});
  QelListPtrQelCurve curves;
  EXPECT_EQ(utilities::ExtractCurvesOfCCV(chain, curves), 0);
  // The order is part of the result: chain order, with a merged curve followed at once by its
  // curve in space and then its p-curve.
  EXPECT_EQ(curves, (QelListPtrQelCurve{segment, merged, curve, pcurve}));
  EXPECT_EQ(utilities::ExtractCurvesOfCCV(nullptr, curves), 1);
  EXPECT_EQ(utilities::RecursiveAppendComponents(merged, 26, curves), 3);
  Remove(chain);
}

}  // namespace
}  // namespace galvorn
