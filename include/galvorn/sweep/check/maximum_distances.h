#pragma once

#include <vector>

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelCurve;
class QelDistanceMinPtSur;
class QelFrFNurbsBipar;
class QelGeoFactory;
class QelMapFunctionXYZ;
class QelMathPoint;
class QelSoftwareConfiguration;
class QelSurface;

/// The largest distance from a limited curve to a surface, by projecting n + 1 evenly spaced
/// samples; and, when asked, the largest tangency deviation: how far in degrees the curve's tangent
/// is from the surface's tangent plane at the projection. One-sided: what of the surface lies far
/// from the curve is not seen.
class QelFrFDistanceMaxCrvSur : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelFrFDistanceMaxCrvSur, QelVyrVirtual);

  /// Borrows the geometry; runs at once with `QelSkillBasic`. n is 10, or the arcs of a NURBS
  /// curve times max(degree, 2); at least 5.
  QelFrFDistanceMaxCrvSur(QelGeoFactory* factory, const QelCurve* curve, const QelSurface* surface,
                          const QelCrvLimits& curveLimits, const QelSurLimits& surfaceLimits,
                          QelSkillValue skill, QelSoftwareConfiguration* configuration);

  void SetCurveRef(const QelCurve* curve, const QelCrvLimits& limits);
  void SetSurface(const QelSurface* surface, const QelSurLimits& limits);
  /// Raised to 2 when smaller.
  void SetNbOfDiscretizedPoints(int count) { _Count = count < 2 ? 2 : count; }
  int GetNbOfDiscretizedPoints() const { return _Count; }
  void SetMaxTangencyDeviationComputation() { _Tangency = 1; }

  /// A null curve or surface raises the null-object error. The samples are at least as many as
  /// the curve needs to show each of its arcs, and, from the level that reads every span, more
  /// between two whose nearest points on the surface cross its knots; the highest local peaks of
  /// the distance are climbed between their neighbours: the maximum is not below the truth but by
  /// rounding.
  void Run();

  double GetMaxDistance() const { return _MaxDistance; }
  /// Degrees.
  double GetMaxTangencyDeviation() const { return _MaxTangency; }
  void GetParams(QelCrvParam& onCurve, QelSurParam& onSurface) const;
  void GetTangencyParams(QelCrvParam& onCurve, QelSurParam& onSurface) const;

 private:
  void MeasureTangency(const QelCrvParam& param, const QelSurParam& onSurface);

  QelGeoFactory* _Factory;
  QelFrFConfiguration _Configuration;
  const QelCurve* _Curve;
  const QelSurface* _Surface;
  QelCrvLimits _CurveLimits;
  QelSurLimits _SurfaceLimits;  ///< kept; the projection is not limited
  int _Count = 10;
  double _MaxDistance = 0;
  QelCrvParam _CurveParam;
  QelSurParam _SurfaceParam;
  QelCrvParam _TangencyCurveParam;
  QelSurParam _TangencySurfaceParam;
  int _Tangency = 0;
  double _MaxTangency = 0;
};

/// The largest distance from a limited reference surface to a second surface, by projecting a
/// grid of (nu + 1) x (nv + 1) samples of the reference. One-sided as above.
class QelFrFDistanceMaxSurSur : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelFrFDistanceMaxSurSur, QelVyrVirtual);

  /// Borrows the geometry; runs at once with `QelSkillBasic`. Each count is 10, or the arcs of the
  /// reference's knot vector of that direction times max(degree, 2); at least 5. A null reference
  /// raises the null-object error.
  QelFrFDistanceMaxSurSur(QelGeoFactory* factory, const QelSurface* reference,
                          const QelSurface* second, const QelSurLimits& referenceLimits,
                          const QelSurLimits& secondLimits, QelSkillValue skill,
                          QelSoftwareConfiguration* configuration);

  void SetSurfaceRef(const QelSurface* surface, const QelSurLimits& limits);
  void SetSurfaceTwo(const QelSurface* surface, const QelSurLimits& limits);
  /// Stored as given; a count of 0 or less samples once in that direction.
  void SetNbOfDiscretizedPoints(int countU, int countV);
  /// Samples the reference at these ratios of its limits in place of the even counts, each list
  /// rising within [0, 1]; an empty list keeps the count of its direction. A search climbs from a
  /// sample within the larger gap beside it.
  void SetDiscretizationRatios(const std::vector<double>& u, const std::vector<double>& v);

  /// An error leaves the maximum at 0 and goes on to the caller. A sample that a descent from a
  /// neighbour's foot already finds nearer than the three highest measured, by a millionth of the
  /// size of its coordinates, is not searched: unless the search of a fold misses by more than
  /// that, it can be neither the maximum nor a start of `SearchMaxDistance()`. The local peaks of
  /// `SearchMaxDistance(peaks)` measure it first.
  void Run();

  double GetMaxDistance() const { return _MaxDistance; }
  /// After `Run`: the largest distance searched to rounding from each of the three highest grid
  /// samples, along u and v in turn, each within a grid step on either side of the best point.
  /// Never below `GetMaxDistance`; a peak that no sample sees can still be missed. The grid of the
  /// last `Run` is not measured again.
  double SearchMaxDistance() const;
  /// The same climbed from every grid sample that stands no lower than its eight neighbours,
  /// highest first, at most `peaks` of them: narrow peaks beside knots stand below the broad hill
  /// of the highest samples. Not below `GetMaxDistance` either.
  double SearchMaxDistance(int peaks) const;
  void GetParams(QelSurParam& onReference, QelSurParam& onSecond) const;

 private:
  /// A grid sample, at ratios of the reference limits.
  struct Sample {
    double distance, u, v;
    int iu = 0, iv = 0;    ///< its place in the grid, from 0
    bool measured = true;  ///< else the distance is only a bound from above
  };
  /// The ratios of the grid along u (direction 0) or v (1): the ones set, else i / count.
  std::vector<double> GridRatios(int direction) const;
  /// How far a climb from the sample at `index` of the grid's ratios along that direction reaches:
  /// a grid step, or with ratios set the larger gap beside it.
  double ClimbStep(int direction, int index) const;
  /// Samples the grid unless the last run kept it and climbs from the samples `ChooseStarts`
  /// keeps: with `peaks` 0 the three highest, else that many of the highest local peaks.
  double Search(int peaks) const;
  /// The least distance from the point, searched without a start, as the grid is.
  static double MeasureAt(QelDistanceMinPtSur& projection, const QelMathPoint& point);
  /// Measures the samples of the grid that hold only a bound.
  void MeasureBounded(QelDistanceMinPtSur& projection, std::vector<Sample>& grid) const;
  static void ChooseStarts(std::vector<Sample>& grid, int peaks, int countU, int countV);

  QelGeoFactory* _Factory;
  QelFrFConfiguration _Configuration;
  const QelSurface* _Reference;
  const QelSurface* _Second;
  QelSurLimits _ReferenceLimits;
  QelSurLimits _SecondLimits;  ///< kept; the projection is not limited
  int _CountU = 10, _CountV = 10;
  std::vector<double> _RatiosU, _RatiosV;  ///< empty: the even counts
  double _MaxDistance = 0;
  QelSurParam _ReferenceParam;
  QelSurParam _SecondParam;
  std::vector<Sample> _Grid;  ///< of the last run, until the inputs change
};

/// How far a bipar lies from the image of a reference bipar under a deformation: both are sampled
/// on one grid of the reference's knot ranges, m samples per control point each way, the
/// reference samples are moved by the map, and the result is the largest distance between
/// corresponding samples. The deformed reference samples are kept while m stays the same.
class QelFrFBiparIsoAnalysis : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelFrFBiparIsoAnalysis, QelVyrVirtual);

  /// Both are borrowed.
  QelFrFBiparIsoAnalysis(QelFrFNurbsBipar* reference, QelMapFunctionXYZ* deformation);

  /// Asks for the measure of `compared` (borrowed) with m samples per control point; m below 1
  /// counts as 1.
  void SetIsoparametricalMaxDistanceComputation(QelFrFNurbsBipar* compared,
                                                int samplesPerControlPoint);
  /// Does nothing until a measure is asked. A map that answers other than 0 leaves the cache
  /// invalid and the maximum at -1.
  void Run();
  double GetIsoparametricalMaxDistanceComputation() const { return _MaxDistance; }

 protected:
  void ComputeIsoparametricalMaxDistance();
  /// The bipar's points on the reference's grid, nu x nv each.
  void ComputePoints(const QelFrFNurbsBipar* bipar, double* x, double* y, double* z) const;

 private:
  QelFrFNurbsBipar* _Reference;
  QelMapFunctionXYZ* _Deformation;
  QelFrFNurbsBipar* _Compared = nullptr;
  int _Asked = 0;
  double _MaxDistance = 0;
  int _SampleCount = 0;
  int _CountU = 0, _CountV = 0;
  int _Multiplier = 1;
  std::vector<double> _CacheX, _CacheY, _CacheZ;
  int _CacheMultiplier = 0;
  int _CacheValid = 0;
};

}  // namespace galvorn
