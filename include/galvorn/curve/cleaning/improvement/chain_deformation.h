#pragma once

#include <memory>
#include <vector>

#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelFrFCompositeCurve;
class QelGeoFactory;
class QelMathSetOfPoints;

/// How far a chain lies from another: the largest distance from a point of the input chain to the
/// deformed one, with the two points where it occurs.
///
/// The input is sampled once, in proportion to the length of each curve. Each deformed curve keeps
/// its box, grown by the margin, and its distance operator from one run to the next while its
/// curve and limits stay. A point is measured first against the curves whose box holds it, and
/// against all of them when none does.
class QelComputeCCVDeformation : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelComputeCCVDeformation, QelVyrVirtual);

 public:
  /// The factory and the chain are borrowed; the configuration is shared.
  QelComputeCCVDeformation(QelSoftwareConfiguration* configuration, QelGeoFactory* factory,
                           const QelFrFCompositeCurve* input, double boxMargin);
  ~QelComputeCCVDeformation() override;
  QelComputeCCVDeformation(const QelComputeCCVDeformation&) = delete;
  QelComputeCCVDeformation& operator=(const QelComputeCCVDeformation&) = delete;

  /// Borrowed.
  void SetDeformedCCV(const QelFrFCompositeCurve* deformed) { _Deformed = deformed; }
  /// Points of the input measured before the samples; borrowed.
  void SetPtsDeformOnInputCCV(const QelListPtrQelMathPoint* points) { _InputPoints = points; }
  /// One entry per input curve: only those that are not 0 are sampled. Borrowed, for the next run
  /// only.
  void SetHisto(const int* history) { _History = history; }
  /// Keeps the parameters of the samples and of their feet.
  void SetKeepPoints(bool keep) { _KeepPoints = keep; }
  /// The samples of the whole chain, 100 by default, and the least of one curve, 5 by default.
  void SetMinNumberOfPointsForDigit(int total, int perCurve);

  /// Answers 0, also after a null report; 1 when the measure raised.
  int Run();

  /// The largest distance of the last run, and its two points: on the input, then on the deformed
  /// chain. The points are handed over once.
  double GetMaxDeformation(std::unique_ptr<QelMathSetOfPoints>& points);

  /// The parameters of the samples on the input, and of the feet of those that were measured.
  void GetKeptPoints(std::vector<QelFrFCCvParam>& inputParams,
                     std::vector<QelFrFCCvParam>& projections) const;

  /// The samples of each input curve, once run.
  const std::vector<int>& GetCurveSampleCounts() const { return _SampleCounts; }

 private:
  struct CurveRecord;

  int Init();
  int UpdateDistanceMin();
  double ComputeMaxDistForPoint(const QelMathPoint& point, QelMathPoint& foot, bool quick,
                                QelFrFCCvParam* projection);
  void RefineAroundSample(int curve, int sample, double& largest, QelMathPoint& worstInput,
                          QelMathPoint& worstFoot);
  // The steps of `Run`.
  struct Worst;
  /// False when there is nothing to measure: no input, no factory, no result or no result curve.
  bool ReadyToMeasure();
  double MeasurePoint(const QelMathPoint& point, QelFrFCCvParam* projection, Worst& worst);
  /// The points where the steps deformed; false, with a null report, on a null one.
  bool MeasureInputPoints(Worst& worst);
  /// The samples of the curves that changed, then a search around the three largest.
  void MeasureSamples(Worst& worst);

  QelFrFConfiguration _Configuration;
  int _Level = 0;
  QelGeoFactory* _Factory;
  const QelFrFCompositeCurve* _Input;
  const QelFrFCompositeCurve* _Deformed = nullptr;
  int _SamplesPerCCV = 100;
  int _MinSamplesPerCurve = 5;
  const QelListPtrQelMathPoint* _InputPoints = nullptr;
  std::unique_ptr<QelMathSetOfPoints> _Samples;
  double _MaxDeformation = 0;
  std::unique_ptr<QelMathSetOfPoints> _DeformationPoints;
  std::vector<CurveRecord> _Records;
  std::vector<double> _InputLengths;
  double _TotalLength = 0;
  bool _NeedsInit = true;
  double _BoxMargin;
  std::vector<int> _SampleCounts;
  const int* _History = nullptr;
  bool _KeepPoints = false;
  std::vector<QelFrFCCvParam> _KeptInputParams;
  std::vector<QelFrFCCvParam> _KeptProjections;
};

}  // namespace galvorn
