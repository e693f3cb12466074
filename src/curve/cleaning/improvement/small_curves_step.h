#pragma once

#include <memory>
#include <vector>

#include "curve/cleaning/improvement/cleaning_step.h"
#include "galvorn/platform/base/list.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/curve_parameter.h"

namespace galvorn {

class QelError;
class QelFrFCompositeCurve;
class QelFrFNurbsMultiForm;
class QelVyrOperator;

/// Removes the small curves of a chain, part by part. Consecutive small curves form a run, which
/// is dropped when its ends already meet, dropped with its two neighbours pulled together by the
/// cleaner when it spans less than the small length, and otherwise replaced, with its neighbours,
/// by an approximation.
class QelCurvesImprovementSmallCurves : public QelCurvesImprovementOneStep {
  QEL_DECLARE_CLASS(QelCurvesImprovementSmallCurves, QelCurvesImprovementOneStep);

 public:
  /// The factory and the chain are borrowed; the small length is 10 resolutions.
  QelCurvesImprovementSmallCurves(QelGeoFactory* factory, QelFrFCompositeCurve* input);

  /// The length under which a curve is small and a run is short.
  void SetSmallLength(double length) { _SmallLength = length; }
  /// Runs are treated only with management 2.
  void SetSmallCurvesManagement(int management) { _SmallCurvesManagement = management; }
  /// Small curves go whatever their supports say, except at the ends at former levels.
  void SetForceSuppressSmall2D(int force) { _ForceSuppressSmall2D = force; }

  /// 0 when it completed, k when part k could not be obtained.
  int Run() override;

  /// The cleaners' points of largest deformation, on the input and on the result; handed over.
  int GetFirstPointList(QelListPtrQelMathPoint& points) { return _FirstPoints.HandOver(points); }
  int GetSecondPointList(QelListPtrQelMathPoint& points) { return _SecondPoints.HandOver(points); }

  /// The part with its small curves treated, or null. `start` is at least 0 and `end` at most 0;
  /// `offset` is the input position of the part's first real curve. An error met inside comes
  /// back through `error`.
  QelFrFCompositeCurve* TreatCCVPart(QelFrFCompositeCurve* part, int start, int end, int offset,
                                     std::unique_ptr<QelError>& error);

  /// Replaces a run of small curves by one fitted curve per support (one in space), joined to the
  /// neighbours by the cleaner. The run's entries are emptied, except the first of each group,
  /// which takes the group's curve; rebuilt neighbours are written back with their flag set.
  void ReplaceByApprox(QelCurve*& previous, QelCrvLimits& previousLimits, int& previousOrientation,
                       int startFixed, int& previousReplaced, QelCurve*& next,
                       QelCrvLimits& nextLimits, int& nextOrientation, int endFixed,
                       int& nextReplaced, int count, QelCurve** curves, QelCrvLimits* limits,
                       int* orientations);

  /// Runs an operator; a platform error comes back through `error`, with the answer 0.
  static int RunOperatorGuarded(QelVyrOperator* op, std::unique_ptr<QelError>& error);

 private:
  /// A neighbour of the run, written back when the cleaner rebuilt it.
  struct Neighbour {
    QelCurve*& curve;
    QelCrvLimits& limits;
    int& orientation;
    int& replaced;
  };
  struct Group;
  struct Replacement;
  // The steps of `ReplaceByApprox`.
  void GroupBySupport(Replacement& run);
  void FitSmallCurves(Replacement& run);
  void RefitGroup(Replacement& run, Group& group);
  void FitJoinedGroup(Replacement& run, Group& group, const QelFrFNurbsMultiForm& concat);
  void JoinToNeighbours(Replacement& run, Neighbour& previous, int startFixed, Neighbour& next,
                        int endFixed);
  void CleanJoinedChain(Replacement& run, QelFrFCompositeCurve* chain, int chainCount,
                        Neighbour& previous, int startFixed, Neighbour& next, int endFixed);
  void TakeCleanedCurves(Replacement& run, const QelFrFCompositeCurve& cleaned, const int* flags,
                         Neighbour& previous, Neighbour& next, std::vector<QelCurve*>& toDelete);

  /// One curve of a part being treated.
  struct Entry {
    QelCurve* curve = nullptr;
    QelCrvLimits limits;
    int orientation = 1;
    int side = 1;
    bool small = false;
  };
  struct Treatment;

  int RunPerPart();
  int RunWithDetection();
  /// The walk over the parts that both runs share. `parts` receives the result of each part.
  /// Answers 0, the number of a part that could not be obtained, or -1 when a part gave nothing.
  int TreatParts(bool detection, std::vector<QelFrFCompositeCurve*>& parts);
  QelFrFCompositeCurve* TreatOnePart(bool detection, QelFrFCompositeCurve* part, int start, int end,
                                     int offset, int m);
  // The steps of `TreatCCVPart`.
  void ReadEntries(Treatment& treatment) const;
  double RunChord(const Treatment& treatment, int i, int last, bool& atPartEnd) const;
  bool TreatRuns(Treatment& treatment);
  QelFrFCompositeCurve* ChainOfEntries(const Treatment& treatment,
                                       std::unique_ptr<QelError>& error) const;
  void ReplaceRun(Treatment& treatment, int i, int last);
  void JoinRun(Treatment& treatment, int i, int last, double chord);
  // The steps of `JoinRun`.
  struct RunJoin;
  RunJoin PlanJoin(const Treatment& treatment, int i, int last, double chord) const;
  QelFrFCompositeCurve* MakeJoinPair(const Treatment& treatment, const RunJoin& join);
  void ConfigureJoinCleaner(class QelCCVCleanerV2& cleaner, const Treatment& treatment,
                            const RunJoin& join) const;
  /// Writes back the rebuilt neighbours; false when one falls outside the history.
  bool TakeBackNeighbours(Treatment& treatment, const RunJoin& join, class QelCCVCleanerV2& cleaner,
                          const QelFrFCompositeCurve& cleaned);
  void AddCleanerPoints(class QelCCVCleanerV2& cleaner);
  /// Gives up a treatment: the curves that its runs made, and those of the chains given, leave the
  /// factory unless the part or the input holds them. The entries are emptied and the chains,
  /// which may be null or the same, released.
  void DiscardMadeCurves(Treatment& treatment, QelFrFCompositeCurve* first,
                         QelFrFCompositeCurve* second) const;

  double _SmallLength = 0;
  MarkerPoints _FirstPoints;
  MarkerPoints _SecondPoints;
  int _SmallCurvesManagement = 0;
  int _ForceSuppressSmall2D = 0;
  QelListPtrQelCurve _SmallCurves;
  QelRawCollint _SmallCurvePositions;
};

}  // namespace galvorn
