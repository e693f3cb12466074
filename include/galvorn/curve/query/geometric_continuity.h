#pragma once

#include <array>
#include <memory>
#include <optional>

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelCartesianPoint;
class QelCurve;
class QelDistanceMinPtCrv;
class QelGeoFactory;
class QelMathPoint;
class QelSoftwareConfiguration;

/// Compares two limited curves at n + 1 samples and reports how far they are from being one border
/// of two joining surfaces.
///
/// The results are, in this order: the largest distance; with curves on surfaces, the largest angle
/// between the support normals and between the tangents (degrees, folded into 0..90); and in mode 4
/// the largest difference of normal curvatures and that difference relative to them. Coupling type
/// 1 pairs the same relative parameters, measures tangents in their tangent planes and curvatures
/// along the curves; type 2 pairs each sample with the nearest point of curve two, and measures
/// directions and curvatures across the curves. Results start at 0 and hold the maxima of the last
/// `Run`; a pass stopped by a maximum value holds what it had seen.
class QelFrFCheckGeometricContinuity : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelFrFCheckGeometricContinuity, QelVyrVirtual);

  /// The indexes of the results and of the debug points.
  enum Result : int {
    kDistance = 0,
    kNormalAngle = 1,
    kTangentAngle = 2,
    kCurvatureDifference = 3,
    kCurvatureRatio = 4
  };

  /// The curves and the factory are borrowed; one reference is taken on the configuration.
  QelFrFCheckGeometricContinuity(QelGeoFactory* factory, const QelCurve* curveOne,
                                 const QelCurve* curveTwo, const QelCrvLimits& limitsOne,
                                 const QelCrvLimits& limitsTwo,
                                 QelSoftwareConfiguration* configuration);
  /// The debug points stay in the factory.
  ~QelFrFCheckGeometricContinuity() override;
  /// A copy borrows the same curves and factory, holds its own reference on the configuration and
  /// its own maximum values. The debug points stay with the check that made them: a copy of a
  /// check that asked for points gets a new array of six null entries.
  QelFrFCheckGeometricContinuity(const QelFrFCheckGeometricContinuity&) = default;
  QelFrFCheckGeometricContinuity& operator=(const QelFrFCheckGeometricContinuity&) = default;

  /// Replace a curve and its limits; the curves are borrowed.
  void SetCurveOne(const QelCurve* curve, const QelCrvLimits& limits);
  void SetCurveTwo(const QelCurve* curve, const QelCrvLimits& limits);

  /// These store the value as it is.
  void SetNbOfDiscretizedPoints(int count) { _Count = count; }
  void SetOrientation(int orientation) { _Orientation = orientation; }
  void SetCouplingType(int couplingType) { _CouplingType = couplingType; }
  void SetDisplay(int display) { _Display = display; }

  /// Also runs with the curves exchanged and keeps the larger results (coupling type 2 only).
  void SetSymetricComputation() { _Symmetric = 1; }

  /// 0 or 1: distance only; 2 or 3: also angles; 4: also curvatures. Above 1 both curves must be
  /// p-curves, else `QelFrFOpeInputError` 0x20004 is raised and the mode is kept.
  void SetContinuityMode(int mode);

  /// Thresholds at which a pass stops; null pointers and values at or below their floor are
  /// ignored, and keep the former value. A value that is not finite raises `QelFrFOpeInputError`
  /// 0x20008 and changes none of the three.
  void SetMaxValues(const double* maxDistance, const double* maxNormalAngle,
                    const double* maxCurvature);

  void Run();

  /// Writes 1, 3 or 5 results, as the mode asks.
  void GetResults(double* values) const;

  /// A new array of six null entries, which the following runs fill with new points of the factory
  /// at the maxima: distance on curves one and two, normal angle, then curvature difference. The
  /// check owns the array, the factory the points.
  QelCartesianPoint** GetPoints();

 private:
  struct Sample;

  /// The six entries of `GetPoints`. Copied, it gives a new array of null entries, so that two
  /// checks never remove the same point of the factory.
  struct DebugPoints {
    std::unique_ptr<QelCartesianPoint*[]> entries;

    DebugPoints() = default;
    DebugPoints(const DebugPoints& other) { *this = other; }
    DebugPoints& operator=(const DebugPoints& other) {
      if (this != &other) entries = other.entries ? NewEntries() : nullptr;
      return *this;
    }
    static std::unique_ptr<QelCartesianPoint* []> NewEntries() {
      return std::make_unique<QelCartesianPoint*[]>(6);
    }
  };

  void OneRun();
  void MeasureSample(int index, QelDistanceMinPtCrv* nearest, bool& stop);
  void RecordPoints(int entry, const QelMathPoint& first, const QelMathPoint& second);
  void Display() const;
  void ExchangeCurves();

  QelGeoFactory* _Factory;
  QelFrFConfiguration _Configuration;
  const QelCurve* _CurveOne;
  const QelCurve* _CurveTwo;
  QelCrvLimits _LimitsOne;
  QelCrvLimits _LimitsTwo;
  int _Mode = 1;
  int _Count = 10;
  int _Orientation = 1;
  int _CouplingType = 1;
  int _Display = 0;
  int _Symmetric = 0;
  std::array<double, 5> _Results{};
  DebugPoints _Points;
  std::optional<double> _MaxDistance;
  std::optional<double> _MaxNormalAngle;
  std::optional<double> _MaxCurvature;
};

/// The largest distance from one limited curve to another. Implemented by
/// `QelFrFDistanceMaxCrvCrv`; removed by the platform's `Remove`.
class QelPGMFrFDistanceMaxCrvCrv : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelPGMFrFDistanceMaxCrvCrv, QelVyrVirtual);

  /// The largest distance of the last run; 0 before.
  virtual double GetMaxDistance() const = 0;
  /// The curve whose samples are measured, and the curve they are measured to.
  virtual void SetCurveRef(const QelCurve* curve, const QelCrvLimits& limits) = 0;
  virtual void SetCurveTwo(const QelCurve* curve, const QelCrvLimits& limits) = 0;
  /// n: the reference curve is sampled at n + 1 parameters.
  virtual void SetNbOfDiscretizedPoints(int count) = 0;
  virtual void Run() = 0;
};

/// The largest distance from the samples of the reference curve to the other curve: a continuity
/// check in mode 1 with coupling type 2.
class QelFrFDistanceMaxCrvCrv : public QelPGMFrFDistanceMaxCrvCrv {
  QEL_DECLARE_CLASS(QelFrFDistanceMaxCrvCrv, QelPGMFrFDistanceMaxCrvCrv);

  /// The basic skill runs at once.
  QelFrFDistanceMaxCrvCrv(QelGeoFactory* factory, const QelCurve* curveRef,
                          const QelCurve* curveTwo, const QelCrvLimits& limitsRef,
                          const QelCrvLimits& limitsTwo, QelSkillValue skill,
                          QelSoftwareConfiguration* configuration);
  ~QelFrFDistanceMaxCrvCrv() override;

  double GetMaxDistance() const override;
  void SetCurveRef(const QelCurve* curve, const QelCrvLimits& limits) override;
  void SetCurveTwo(const QelCurve* curve, const QelCrvLimits& limits) override;
  void SetNbOfDiscretizedPoints(int count) override;
  void Run() override;

 private:
  QelFrFCheckGeometricContinuity& Check() const;

  std::unique_ptr<QelFrFCheckGeometricContinuity> _Check;
  QelFrFConfiguration _Configuration;
};

}  // namespace galvorn
