#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "galvorn/core/object.h"
#include "galvorn/platform/math/interval.h"

namespace galvorn {

class QelFrFNurbsMultiForm;
class QelMathPoint;
class QelMathVector;
class QelTolerance;

/// Interpolates the sections of a curve-curve sweep, each M points standing at a known sweep
/// parameter, by one family of M quintic NURBS curves in the sweep parameter on one knot vector.
/// Tangent and curvature conditions at the first and last profile become end conditions; closed
/// lofts are interpolated periodically; copies of the end sections are added where the profiles
/// do not reach the ends of the range.
///
/// Everything given is borrowed and must outlive `Run`: `sections[j][k]` is point j of profile k.
class QelFrFSweepCrvCrvInterpolProfileOpe : public QelFrFObject {
  QEL_DECLARE_CLASS(QelFrFSweepCrvCrvInterpolProfileOpe, QelFrFObject);

  QelFrFSweepCrvCrvInterpolProfileOpe(QelGeoFactory* factory,
                                      QelSoftwareConfiguration* configuration,
                                      const QelTolerance* tolerance, int nbProfiles, int nbPoints,
                                      QelMathPoint** sections, double parameterScale,
                                      const double* parameters, QelMathVector* startTangents,
                                      QelMathVector* endTangents, unsigned char closed);
  QelFrFSweepCrvCrvInterpolProfileOpe(const QelFrFSweepCrvCrvInterpolProfileOpe&) = delete;
  QelFrFSweepCrvCrvInterpolProfileOpe& operator=(const QelFrFSweepCrvCrvInterpolProfileOpe&) =
      delete;
  ~QelFrFSweepCrvCrvInterpolProfileOpe() override;

  /// Side 0 the start, any other the end: M vectors.
  void SetSecondDerivatives(int side, QelMathVector* derivatives);
  /// 1 interpolates without scaling; other values change nothing.
  void DisableScaling(int value);
  /// The second is the derivative-estimation mode of the interpolation.
  void SetInterpolationOptions(const int options[2]);
  void SetDomains(int count, const QelMathInterval* domains);
  /// How the sections' coordinates stand for the world: `scales[j * N + k]` is the length in the
  /// world of one unit of point j of profile k, and `frames[j]` tells the frame that point j is
  /// given in, equal for the points of one frame. The shape gives its sections in the frames of
  /// their guide segments, whose unit is the segment's length and which keep angles. Borrowed;
  /// without them the sections are points of the world.
  void SetSectionScales(const double* scales, const int* frames);
  /// Interpolates on [0, 1]. Raises "GeoOpIntLoftInvalidError_ERR_3502" when it fails or no
  /// profile lies inside the range.
  void Run();
  /// Sets `result` only when there is one, which the caller then owns; answers 0.
  int GetResult(QelFrFNurbsMultiForm*& result);

 private:
  struct Work;
  void Interpolate(double low, double high);
  void OrderSections(Work& work) const;
  bool AddEndSections(Work& work) const;
  void RefuseCoincidentSections(const Work& work) const;
  void RefuseProfilesAtOnePoint(const Work& work) const;
  void RefuseSwingsAtShortSpans(const Work& work, const QelFrFNurbsMultiForm& family) const;
  static Work WorkWithout(const Work& work, std::size_t k);
  double WorldLength(int profile, int point) const;
  std::vector<double> WorldLengths(const Work& work, std::size_t first, std::size_t last) const;
  double LargestDifference(const QelFrFNurbsMultiForm& first, const QelFrFNurbsMultiForm& second,
                           double from, double to, const std::vector<double>& lengths) const;
  QelMathVector SectionDirection(const std::vector<QelMathPoint>& points, int j) const;
  static double SectionGap(const std::vector<double>& first, const std::vector<double>& second,
                           const std::vector<double>& lengths);
  void SetEndConditions(Work& work) const;
  int DerivativeMode() const;
  std::unique_ptr<QelFrFNurbsMultiForm> ComputeFamily(Work& work) const;

  const QelTolerance* _Tolerance;
  int _NbProfiles;
  int _NbPoints;
  QelMathPoint** _Sections;
  const double* _SectionScales = nullptr;
  const int* _SectionFrames = nullptr;
  double _ParameterScale;
  int _Scaling = 1;
  std::vector<QelMathInterval> _Domains;
  const double* _Parameters;
  QelMathVector* _StartTangents;
  QelMathVector* _EndTangents;
  QelMathVector* _StartSecond = nullptr;
  QelMathVector* _EndSecond = nullptr;
  int _Options[2] = {0, 0};
  unsigned char _Closed;
  QelFrFNurbsMultiForm* _Result = nullptr;
};

}  // namespace galvorn
