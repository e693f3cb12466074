/*
 * Builds and edits a set of guide chains, second guide chains and geometries for a sweep. Made
 * from curves, the set builds a chain on each non-null curve and owns its chains; made from
 * chains, it stores the given pointers and leaves their lifetime to the caller. That choice is
 * fixed at creation, and insertion, replacement and destruction all follow it. Geometries are
 * stored as plain pointers in both cases and are not removed with the set. The public indices
 * count from 0, the lists from 1, hence the shifts by one.
 */
#include "galvorn/sweep/input/set_of_guides.h"

#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/sweep/input/model_extent.h"

namespace galvorn {

QelFrFSetOfGuides::QelFrFSetOfGuides(const QelFrFObject& owner) : QelFrFObject(owner) {}

QelFrFSetOfGuides::~QelFrFSetOfGuides() = default;

namespace {

/// The two lists of chains, the geometries, and whether the chains are the set's own copies.
class QelFrFSetOfGuidesCx2 : public QelFrFSetOfGuides {
 public:
  QelFrFSetOfGuidesCx2(const QelFrFObject& owner, bool ownsCurves, int nGeometries,
                       QelGeometry** geometries)
      : QelFrFSetOfGuides(owner), _OwnsCurves(ownsCurves) {
    if (geometries)
      for (int i = 0; i < nGeometries; ++i) _Geometries.Append(geometries[i]);
  }
  QelFrFSetOfGuidesCx2(const QelFrFSetOfGuidesCx2&) = delete;
  QelFrFSetOfGuidesCx2& operator=(const QelFrFSetOfGuidesCx2&) = delete;

  ~QelFrFSetOfGuidesCx2() override {
    // Chains that were handed in belong to the caller and must outlive the set; only an owning set
    // removes what its two lists hold.
    if (!_OwnsCurves) return;
    for (QelListPtrVyrVoid* list : {&_Guides, &_SecondGuides})
      for (void* entry : *list) {
        auto* chain = static_cast<QelFrFCompositeCurve*>(entry);
        Remove(chain);
      }
  }

  /// One chain on the curve and its own limits, with the set's configuration; null when it cannot
  /// be made.
  QelFrFCompositeCurve* MakeChain(QelCurve* curve) const {
    QelFrFCompositeCurve* chain = nullptr;
    try {
      chain = CreateCompositeCurve(curve, curve->GetLimits());
    } catch (const QelError&) {
      // Only a QelError becomes a null chain; other exceptions pass through to the caller.
      return nullptr;
    }
    chain->SetSoftwareConfiguration(GetSoftwareConfiguration());
    return chain;
  }

  void AppendCurves(QelListPtrVyrVoid& list, int n, QelCurve** curves) {
    if (!curves) return;
    // A null curve is skipped and the later ones move up: {a, null, c} gives two guides, with c at
    // index 1. A curve whose chain cannot be made still takes a place, as a null entry.
    for (int i = 0; i < n; ++i)
      if (curves[i]) list.Append(MakeChain(curves[i]));
  }

  void AppendChains(QelListPtrVyrVoid& list, int n, QelFrFCompositeCurve** chains) {
    if (!chains) return;
    // Null chains are kept, so the indices match those of the caller's array.
    for (int i = 0; i < n; ++i) list.Append(chains[i]);
  }

  QelListPtrVyrVoid& Guides() { return _Guides; }
  QelListPtrVyrVoid& SecondGuides() { return _SecondGuides; }

  int GetNbGuides() const override { return _Guides.Size(); }
  int GetNbSecondGuides() const override { return _SecondGuides.Size(); }
  int GetNbGeometries() const override { return _Geometries.Size(); }
  QelListPtrVyrVoid* GetListOfGuides() override { return &_Guides; }
  QelListPtrVyrVoid* GetListOfSecondGuides() override { return &_SecondGuides; }
  QelList<QelGeometry*>* GetListOfGeometries() override { return &_Geometries; }

  // Answers the first curve of the chain alone, even where the chain has several; null when the
  // index is bad or the chain is null or empty.
  QelCurve* GetGuideCurve(int i) override { return FirstCurve(GetGuide(i)); }
  QelFrFCompositeCurve* GetGuide(int i) override { return ChainAt(_Guides, i); }
  QelCurve* GetSecondGuideCurve(int i) override { return FirstCurve(GetSecondGuide(i)); }
  QelFrFCompositeCurve* GetSecondGuide(int i) override { return ChainAt(_SecondGuides, i); }
  QelGeometry* GetGuideGeometry(int i) override {
    if (!InRange(_Geometries, i)) return nullptr;
    return _Geometries[i + 1];
  }

  void InsertGuide(int i, QelFrFCompositeCurve* guide) override { Insert(_Guides, i, guide); }
  void InsertSecondGuide(int i, QelFrFCompositeCurve* guide) override {
    Insert(_SecondGuides, i, guide);
  }
  void InsertGeometry(int i, QelGeometry* geometry) override {
    // An index equal to the size is allowed and appends.
    if (i < 0 || i > _Geometries.Size()) return QelVyrnull();
    _Geometries.InsertAt(i + 1, geometry);
  }
  void ReplaceGuide(int i, QelFrFCompositeCurve* guide) override { Replace(_Guides, i, guide); }
  void ReplaceSecondGuide(int i, QelFrFCompositeCurve* guide) override {
    Replace(_SecondGuides, i, guide);
  }
  void ReplaceGeometry(int i, QelGeometry* geometry) override {
    if (!InRange(_Geometries, i)) return;
    _Geometries[i + 1] = geometry;
  }
  // Goes through Insert at the end, so that an owning set copies the chain here too.
  void AddGuide(QelFrFCompositeCurve* guide) override { Insert(_Guides, _Guides.Size(), guide); }
  void AddSecondGuide(QelFrFCompositeCurve* guide) override {
    Insert(_SecondGuides, _SecondGuides.Size(), guide);
  }
  void AddGeometry(QelGeometry* geometry) override { _Geometries.Append(geometry); }

 private:
  // A bad index is reported here, so callers simply return.
  template <class List>
  static bool InRange(const List& list, int i) {
    if (i >= 0 && i < list.Size()) return true;
    QelVyrnull();
    return false;
  }

  static QelFrFCompositeCurve* ChainAt(const QelListPtrVyrVoid& list, int i) {
    if (!InRange(list, i)) return nullptr;
    // The list holds untyped pointers, so the cast relies on nothing but chains being put into the
    // guide lists.
    return static_cast<QelFrFCompositeCurve*>(list[i + 1]);
  }

  static QelCurve* FirstCurve(const QelFrFCompositeCurve* chain) {
    if (!chain || chain->GetNumberOfCurves() < 1) return nullptr;
    return chain->GetCurve(0);
  }

  /// What the list stores for a chain it is given: an owning set's own copy.
  QelFrFCompositeCurve* Stored(QelFrFCompositeCurve* chain) const {
    // After the copy the caller still owns the chain passed in. A set that does not own its chains
    // stores the pointer itself, and null stays null.
    if (!_OwnsCurves || !chain) return chain;
    QelFrFCompositeCurve* copy =
        CreateCompositeCurve(static_cast<const QelFrFCompositeCurve*>(chain));
    return copy;
  }

  void Insert(QelListPtrVyrVoid& list, int i, QelFrFCompositeCurve* chain) {
    // The index is tested before Stored is called, so a refused insertion leaves no copy behind.
    if (i < 0 || i > list.Size()) return QelVyrnull();
    list.InsertAt(i + 1, Stored(chain));
  }

  /// Inserts before entry i, then drops the entry that follows, which an owning set removes.
  void Replace(QelListPtrVyrVoid& list, int i, QelFrFCompositeCurve* chain) {
    if (!InRange(list, i)) return;
    // The new chain goes in before the old one is removed, so an owning set can replace a guide by
    // itself: the copy is made while the original still exists. For i = 1 in {A, B, C}, inserting
    // X at position 2 gives {A, X, B, C}, and B is then dropped from position 3.
    list.InsertAt(i + 1, Stored(chain));
    auto* replaced = static_cast<QelFrFCompositeCurve*>(list[i + 2]);
    list.RemovePosition(i + 2);
    if (_OwnsCurves) Remove(replaced);
  }

  QelListPtrVyrVoid _Guides;
  QelList<QelGeometry*> _Geometries;
  QelListPtrVyrVoid _SecondGuides;
  bool _OwnsCurves;
};

}  // namespace

QelFrFSetOfGuides* CreateSetOfGuides(QelFrFObject& owner, int nGuides, int nSecond, int nGeometries,
                                     QelCurve** guides, QelCurve** second,
                                     QelGeometry** geometries) {
  // One array is enough, and a null array counts as empty whatever its count says.
  if (!guides && !second && !geometries)
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "CreateFrFSetOfGuides", "QelCurve");
  // The curves are checked against the factory's infinite length before anything is built; an
  // owner without a factory skips the check.
  if (const QelGeoFactory* factory = owner.GetFactory(1)) {
    RequireCurvesWithin(nGuides, guides, factory->GetInfiniteLength(), "guides");
    RequireCurvesWithin(nSecond, second, factory->GetInfiniteLength(), "guides");
  }
  // The set owns its chains, as it makes them itself from the curves. Until the release below, the
  // pointer frees a partly filled set if an exception passes.
  auto set = std::make_unique<QelFrFSetOfGuidesCx2>(owner, true, nGeometries, geometries);
  set->AppendCurves(set->Guides(), nGuides, guides);
  set->AppendCurves(set->SecondGuides(), nSecond, second);
  return set.release();
}

QelFrFSetOfGuides* CreateSetOfGuides(QelFrFObject& owner, int nGuides, int nSecond, int nGeometries,
                                     QelFrFCompositeCurve** guides, QelFrFCompositeCurve** second,
                                     QelGeometry** geometries) {
  if (!guides && !second && !geometries)
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "CreateFrFSetOfGuides",
                              "QelFrFCompositeCurve");
  // The counts and arrays alternate in this call, which is what selects the overload below rather
  // than this one again. That overload accepts three null arrays and gives an empty set; the
  // refusal is made here.
  return CreateSetOfGuides(owner, nGuides, guides, nSecond, second, nGeometries, geometries);
}

QelFrFSetOfGuides* CreateSetOfGuides(QelFrFObject& owner, int nGuides,
                                     QelFrFCompositeCurve** guides, int nSecond,
                                     QelFrFCompositeCurve** second, int nGeometries,
                                     QelGeometry** geometries) {
  if (const QelGeoFactory* factory = owner.GetFactory(1)) {
    RequireChainsWithin(nGuides, guides, factory->GetInfiniteLength(), "guides");
    RequireChainsWithin(nSecond, second, factory->GetInfiniteLength(), "guides");
  }
  // The chains are the caller's, so the set is told not to own them: it neither copies nor removes
  // them.
  auto set = std::make_unique<QelFrFSetOfGuidesCx2>(owner, false, nGeometries, geometries);
  set->AppendChains(set->Guides(), nGuides, guides);
  set->AppendChains(set->SecondGuides(), nSecond, second);
  return set.release();
}

}  // namespace galvorn
