#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelCCVCleanerV2;
namespace QelCurvesImprovementUtilities {
class QelProtectedCurves;
}
class QelFixedData;
class QelFrFCompositeCurve;
class QelGeoFactory;
class QelLocalizer2DFrom3D;

/// What a cleaning step of the curves improvement shares with the others: the options, the fixed
/// data, the history of the input curves and the cut of the input chain into parts.
///
/// A part is a chain of consecutive curves of the input (the same objects), between fixed vertices
/// and fixed curves, possibly with one context curve at either end: a neighbour that is carried so
/// that the connection with it is cleaned, and that must not move. Its codes tell which:
///
///   start -(i+1)  begins at curve i, whose start is fixed, without context
///   start i+1     begins with curve i as context; the real curves begin at i + 1
///   start n+1     closed chain: begins with the last curve as context across the closure
///   end   -(i+1)  ends with curve i as context; the real curves end at i - 1
///   end   -(n+1)  closed chain: ends with the first curve as context across the closure
///   end   i+1     ends at curve i, whose end is fixed or is the chain's end
///   0, 0          a fixed curve alone, not to be cleaned
///
/// The history holds one entry per input curve: 0 untouched, k + 1 when the curve at k was
/// rebuilt, negative when it was removed.
class QelCurvesImprovementOneStep : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelCurvesImprovementOneStep, QelVyrVirtual);

 public:
  /// The factory and the chain are borrowed.
  QelCurvesImprovementOneStep(QelGeoFactory* factory, QelFrFCompositeCurve* input);
  ~QelCurvesImprovementOneStep() override;
  QelCurvesImprovementOneStep(const QelCurvesImprovementOneStep&) = delete;
  QelCurvesImprovementOneStep& operator=(const QelCurvesImprovementOneStep&) = delete;

  /// The step's work. Answers 0 on success.
  virtual int Run() = 0;

  /// Ignores null.
  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration);
  /// The deformation this step may spend: a third goes to the cleaners' fits, two thirds to their
  /// deformation.
  void SetStepDeformation(double deformation) { _StepDeformation = deformation; }
  /// The excess over the maximal deformation that the cleaners may allow; -1 for none.
  void SetAllowedDeformation(double deformation) { _AllowedDeformation = deformation; }
  /// The tolerances of a connection: a distance, an angle and a curvature ratio.
  void SetG0Threshold(double distance) { _G0Threshold = distance; }
  /// Degrees.
  void SetG1Threshold(double angle) { _G1Threshold = angle; }
  void SetG2Threshold(double ratio) { _G2Threshold = ratio; }
  /// The least G0 and G1 and the largest G2 thresholds that the cleaners may use.
  void SetG0MinThreshold(double distance) { _G0MinThreshold = distance; }
  /// Degrees.
  void SetG1MinThreshold(double angle) { _G1MinThreshold = angle; }
  void SetG2MaxThreshold(double ratio) { _G2MaxThreshold = ratio; }
  /// Handed to the cleaners' option of that name.
  void SetForceLocalOpti3Level(int level) { _ForceLocalOpti3Level = level; }
  /// Borrowed.
  void SetFixedData(QelFixedData* fixedData) { _FixedData = fixedData; }
  /// Borrowed. With one, the chain is made of curves on surfaces.
  void SetLocalizer(QelLocalizer2DFrom3D* localizer) { _Localizer = localizer; }
  /// Both the curves in space and those on surfaces are improved.
  void SetHybridMode2D3D(int mode) { _HybridMode = mode; }
  /// The largest degree of a rebuilt curve.
  void SetMaxDegree(int degree) { _MaxDegree = degree; }
  /// 0 for G0, 1 for G1, 2 for G2.
  void SetLevelContToImprove(int level) { _LevelContToImprove = level; }
  /// Options handed to the cleaners as they stand.
  void SetPriority(int priority) { _Priority = priority; }
  void SetC1ToC2Management(int management) { _C1ToC2Management = management; }
  void SetLocalOptimization(unsigned char optimisation) { _LocalOptimization = optimisation; }
  /// Whether a global optimisation follows, which widens the data reduction's tolerance.
  void SetGlobalOptimization(int optimisation) { _GlobalOptimization = optimisation; }
  /// The order kept at the start and at the end of the chain: 0, 1 or 2; other values are ignored.
  void SetStartConstraint(int constraint);
  void SetEndConstraint(int constraint);

  /// The chain that `Run` made; the caller takes it.
  QelFrFCompositeCurve* GetResult() const { return _Result; }
  /// Hands the history over; later calls give nothing.
  std::vector<int> GetHistory();
  /// The largest deformation that the step's cleaners reported.
  double GetMaxDeformationReached() const { return _MaxDeformationReached; }

  /// Cuts the input into parts once. Answers their number, 0 on failure.
  int ComputeCCVParts();
  /// Part k, from 1, with its codes; `toClean` is 1 unless it is a fixed curve alone. The start
  /// code of the first part and the end code of the last read 0 when they mean a free end. Null
  /// outside.
  QelFrFCompositeCurve* GetCCVPart(int k, int& toClean, int& start, int& end) const;

 protected:
  /// The points where the cleaners of a step deformed most, owned until they are handed over.
  class MarkerPoints {
   public:
    MarkerPoints() = default;
    ~MarkerPoints();
    MarkerPoints(const MarkerPoints&) = delete;
    MarkerPoints& operator=(const MarkerPoints&) = delete;
    QelListPtrQelMathPoint& List() { return _Points; }
    /// Appends the points to `points`, which then own them. Answers 0.
    int HandOver(QelListPtrQelMathPoint& points);

   private:
    QelListPtrQelMathPoint _Points;
    bool _Given = false;
  };

  QelSoftwareConfiguration* Configuration() const {
    return _Configuration.GetSoftwareConfiguration();
  }

  /// Gives a cleaner the step's options, in the order the steps share.
  void ConfigureCleaner(QelCCVCleanerV2& cleaner) const;

  /// Gives up chains that the step made and will not hand out: their curves that are not the
  /// input's leave the factory, and the chains are released. Null entries are skipped; the list is
  /// emptied.
  void DiscardChains(std::vector<QelFrFCompositeCurve*>& chains) const;
  /// Releases the parts from number `from` (from 1) on, which the walk did not reach. Their curves
  /// are the input's.
  void ReleasePartsFrom(int from);
  /// Drops the first (index 0) or last curve of a chain that the step made, as `DelOneCurveOfCCV`
  /// does against the input, whose curves are gathered once for all the parts.
  QelFrFCompositeCurve* DropEndCurve(QelFrFCompositeCurve*& chain, int index);

  double _StepDeformation = 0;
  double _AllowedDeformation = -1.0;
  double _MaxDeformationReached = 0.0;
  double _G0Threshold = 0;
  double _G1Threshold = 0;
  double _G2Threshold = 0.98;
  double _G0MinThreshold = 0.0;
  double _G1MinThreshold = 0.0;
  double _G2MaxThreshold = 1.0;
  QelGeoFactory* _Factory = nullptr;
  QelFrFConfiguration _Configuration;
  int _ForceLocalOpti3Level = 0;
  QelFrFCompositeCurve* _Input = nullptr;
  QelFrFCompositeCurve* _Result = nullptr;
  /// The parts are the concrete step's to consume.
  std::vector<QelFrFCompositeCurve*> _Parts;
  std::vector<int> _PartStarts;
  std::vector<int> _PartEnds;
  QelFixedData* _FixedData = nullptr;
  std::vector<int> _History;
  std::unique_ptr<QelFixedData> _OwnFixedData;
  int _PartCount = 0;
  QelLocalizer2DFrom3D* _Localizer = nullptr;
  int _HybridMode = 0;
  int _MaxDegree = 11;
  int _LevelContToImprove = 1;
  int _Priority = 1;
  int _C1ToC2Management = 1;
  unsigned char _LocalOptimization = 0;
  bool _HistoryGiven = false;
  int _GlobalOptimization = 0;
  int _StartConstraint = 2;
  int _EndConstraint = 2;
  int _Level = 0;
  std::unique_ptr<QelCurvesImprovementUtilities::QelProtectedCurves> _InputCurves;

 private:
  // The steps of `ComputeCCVParts`.
  struct PartChain;
  /// Makes the fixed data when none was given; false, with a null report, without an input.
  bool HasPartsInput();
  /// Appends a part of those curves; `start` may leave the start code that the walk set.
  void EmitPart(const PartChain& curves, int start, int end);
  void EmitChainedPart(PartChain& chain, int end);
  /// Removes the parts made so far: the cut is refused. Answers 0.
  int RefuseParts();
  /// Cuts the walk at curve i when it is fixed there. False when the cut is refused.
  bool CutAtCurve(int i, bool closed, PartChain& chain);
};

}  // namespace galvorn
