#pragma once

#include <memory>
#include <vector>

#include "galvorn/curve/approximation/segmentation.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

/// The largest distance from the points of `result` to `input`, and from the level that measures
/// both ways from the points of `input` to `result` too; `failed` when a distance cannot be had.
double ArcSampleDeviation(const QelGeoFactory* factory,
                          const QelSoftwareConfiguration* configuration, const QelCurve& result,
                          const QelCurve* input, double failed);

/// The segmentation into a given number of arcs. Its multiforms run on [0, range] while it works,
/// and are mapped back to the initial range at the end of `Run`.
class QelSegmentationCx2 : public QelSegmentation {
 public:
  /// The curves of a list, made compatible. A curve that is not a polynomial NURBS is worked on
  /// as a polynomial fit of it within `fitTolerance`; 0 stands for 1 (times the model scale from
  /// the level that honours it).
  QelSegmentationCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                     const QelListPtrQelCurve& curves, int arcCount, double fitTolerance = 0);
  /// One curve, with parameters of it that must stay cuts.
  QelSegmentationCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                     QelCurve* curve, int arcCount, int imposedCount,
                     const QelCrvParam* imposedParams, double fitTolerance = 0);
  ~QelSegmentationCx2() override;

  void Run() override;
  QelCurve** GetCurves() override;
  double GetMaxDeviation(const int& index) override;
  int GetNumberOfArcs() override { return _ArcCount; }
  void SetInterpolationMode() override { _InterpolationMode = 1; }

 private:
  /// The cumulative length L and turning angle T as cubics of the local parameter of a sub-arc.
  struct SubArc {
    double start;
    double width;
    double length[4];
    double angle[4];
  };

  void PrepareCurve(QelCurve* curve, double fitTolerance);
  double LengthOf(const QelFrFNurbsMultiForm& multiform, double from, double to) const;
  QelKnotVector MakeResultKnots(const std::vector<double>& cuts) const;
  bool UsesModelScale() const;

  // The placement of the cuts.
  /// `flat` tells whether some sub-arc has a constant speed or turns at a constant rate.
  std::vector<SubArc> BuildIntegrals(bool& flat) const;
  void EquidistributeCuts(const std::vector<SubArc>& arcs, bool flat);
  int FindCuts(const std::vector<SubArc>& arcs, double target, std::vector<double>& cuts) const;
  void SetEvenCuts();

  // The balancing of the arc lengths of one curve.
  void BalanceCurve(QelFrFNurbsMultiForm& multiform);
  void BalanceInterval(double* lengths, int segments) const;

  QelGeoFactory* _Factory;
  QelFrFConfiguration _Configuration;
  bool _Single;
  int _ArcCount;
  int _SampleCount = 0;
  std::vector<double> _ImposedParams;   ///< on the caller's curve
  std::vector<double> _ImposedLengths;  ///< from the start of the range
  std::vector<QelMathPoint> _ImposedPoints;
  std::vector<QelCurve*> _Results;
  int _InterpolationMode = 0;
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> _MultiForms;
  /// The inputs as they were before the run, which the deviation is measured against.
  std::vector<QelFrFNurbsMultiForm> _InputForms;
  /// The exact forms of the inputs that only an approximation brought into `_MultiForms`; null
  /// where `_InputForms` is exact.
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> _ExactInputs;
  std::unique_ptr<QelKnotVector> _CommonKnots;
  std::unique_ptr<QelKnotVector> _ResultKnots;
  double _AverageLength = 0.0;
  std::vector<double> _Cuts;
  int _CommonArcs = 0;
  int _SubArcsPerArc = 6;
  double _MaxDeviation = 0.0;
  double _InitialStart = 0.0;
  double _InitialEnd = 1.0;
};

/// The segmentation whose number of arcs is searched for a deviation between half the tolerance
/// and the tolerance.
class QelSegmentationTolCx2 : public QelSegmentation {
 public:
  QelSegmentationTolCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                        const QelListPtrQelCurve& curves, double tolerance);
  QelSegmentationTolCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                        QelCurve* curve, double tolerance, int imposedCount,
                        const QelCrvParam* imposedParams);
  ~QelSegmentationTolCx2() override;

  void Run() override;
  QelCurve** GetCurves() override { return _Results.empty() ? nullptr : _Results.data(); }
  double GetMaxDeviation(const int& /*index*/) override { return _MaxDeviation; }
  int GetNumberOfArcs() override { return _ArcCount; }
  void SetInterpolationMode() override { _Mode = 1; }

 private:
  struct Pass {
    std::unique_ptr<QelSegmentationCx2> op;
    std::vector<QelCurve*> curves;
    double deviation = 0.0;
    int arcs = 0;
  };

  void ConvertInputs();
  void RemoveConverted();
  Pass MakePass(int arcCount) const;
  void Discard(Pass& pass) const;

  QelGeoFactory* _Factory;
  QelFrFConfiguration _Configuration;
  QelCurve* _Curve = nullptr;
  std::vector<QelNurbsCurve*> _InputNurbs;  ///< converted curves are removed at the end
  std::vector<char> _Converted;
  double _Tolerance;
  double _MaxDeviation = 0.0;
  int _ArcCount = 0;
  int _MaxArcCount = 100;  ///< the bound of the search
  int _ImposedCount = 0;
  const QelCrvParam* _ImposedParams = nullptr;
  QelListPtrQelCurve _Curves;
  std::unique_ptr<QelSegmentationCx2> _Inner;
  std::vector<QelCurve*> _Results;
  int _Mode = 0;
};

}  // namespace galvorn
