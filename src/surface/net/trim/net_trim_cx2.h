#pragma once

#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "galvorn/surface/net/net_trim.h"

namespace galvorn {

class QelCurve;
class QelSweepOrdering;

/// One family of the net as the trim works on it. Curves are indexed in the new order once
/// ordered; the input arrays keep the caller's order.
struct NetTrimFamily {
  int n = 0;
  /// 1-based index of the reference curve among the inputs, and its rank after ordering.
  int reference = 0;
  int referenceRank = 0;
  QelFrFCompositeCurve** inputs = nullptr;
  int* values = nullptr;
  QelFrFNetSupport* supports = nullptr;
  int status = 0;
  int trim = 1;
  /// ranks[i]: the new rank of input i.
  std::vector<int> ranks;
  std::vector<QelFrFCompositeCurve*> ordered;
  std::vector<QelFrFCompositeCurve*> extendedBoth;
  std::vector<QelFrFCompositeCurve*> extendedStart;
  std::vector<QelFrFCompositeCurve*> extendedEnd;
  std::vector<QelFrFCompositeCurve*> trimmed;
};

/// What a cut by a crossing chain gives back.
struct NetCut {
  double distance = 0.0;
  QelFrFCompositeCurve* part = nullptr;
  /// The point of the minimum on the cutting chain and on the chain cut.
  QelMathPoint onCutter;
  QelMathPoint onCut;
};

class QelFrFNetTrimCx2 : public QelFrFNetTrim {
 public:
  QelFrFNetTrimCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int nG,
                   int referenceGuide, QelFrFCompositeCurve** guides, int nP, int referenceProfile,
                   QelFrFCompositeCurve** profiles);
  ~QelFrFNetTrimCx2() override;

  void Run() override;
  QelFrFCompositeCurve* GetTrimmedGuide(int i) override;
  QelFrFCompositeCurve* GetTrimmedProfile(int j) override;
  int GetGuideRank(int i) override;
  int GetProfileRank(int j) override;
  int GetReferenceGuideRank() override { return _Guides.referenceRank; }
  int GetReferenceProfileRank() override { return _Profiles.referenceRank; }
  int GetProfilesStatus() override { return _Profiles.status; }
  int GetGuidesStatus() override { return _Guides.status; }
  void SetRemoveCurvesAtDeletion() override { _RemoveCurvesAtDeletion = 1; }
  void SetGuideValues(int* values) override { _Guides.values = values; }
  void SetProfileValues(int* values) override { _Profiles.values = values; }
  void SetGuideSupports(QelFrFNetSupport* supports) override { _Guides.supports = supports; }
  void SetProfileSupports(QelFrFNetSupport* supports) override { _Profiles.supports = supports; }
  void SetTrimOptions(int trimGuides, int trimProfiles) override {
    _Guides.trim = trimGuides;
    _Profiles.trim = trimProfiles;
  }

 private:
  // Ordering and orientation.
  void CheckFamilies();
  void OrderAndOrient();
  std::vector<int> Orientations(const NetTrimFamily& family, const NetTrimFamily& other,
                                bool guides) const;
  void PlaceFamily(NetTrimFamily& family, const std::vector<int>& orientations);
  void RankTwoProfilesOnClosedGuide();
  QelFrFCompositeCurve* OrientedCopy(QelFrFCompositeCurve* input, int orientation);

  // Extension and cuts.
  bool ExtensionWanted() const;
  void Extend();
  QelFrFCompositeCurve* Extrapolate(QelFrFCompositeCurve* ccv, int end);
  QelFrFCompositeCurve* Copy(QelFrFCompositeCurve* ccv);
  NetCut CutByCurve(QelFrFCompositeCurve* cutter, QelFrFCompositeCurve* ccv, int side) const;
  NetCut CutProfileByGuide(QelFrFCompositeCurve* profile, int guide, int side);
  QelFrFCompositeCurve* CutReaching(QelFrFCompositeCurve* chain, int side, const char* family,
                                    const std::function<NetCut(QelFrFCompositeCurve*)>& cutOf);
  void CutProfiles();
  void CutGuides();

  // Nodes.
  void ComputeNodes();

  void ReleaseChain(QelFrFCompositeCurve*& chain, bool withOwnCurves) const;
  void NoteCreatedCurves(const QelFrFCompositeCurve* chain);
  bool IsNear(const QelMathPoint& a, const QelMathPoint& b) const;

  QelGeoFactory* _Factory;
  QelSoftwareConfiguration* _Configuration;
  NetTrimFamily _Guides;
  NetTrimFamily _Profiles;
  QelSweepOrdering* _Ordering = nullptr;
  int _Extension = 0;
  /// From its level, an extended curve that stops short of a cutter is extended again.
  bool _ExtendUntilMet = false;
  /// From its level, a curve that the other family crosses once, through its one curve, is cut
  /// there once and kept from the crossing on; before it, it was cut from both ends at the same
  /// crossing, which left no curve.
  bool _CutOnceAtASingleCrossing = false;
  int _RemoveCurvesAtDeletion = 0;
  bool _HasRun = false;
  /// The curves of the inputs, which no release of the trim takes out of the factory.
  std::unordered_set<const QelCurve*> _CallerCurves;
  /// The curves that the trim made (inversions, extensions), in the order made.
  std::vector<QelCurve*> _CreatedCurves;
  double _Resolution = 0.0;
};

}  // namespace galvorn
