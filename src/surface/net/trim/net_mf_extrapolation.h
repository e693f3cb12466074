#pragma once

#include <memory>

#include "galvorn/platform/math/point.h"

namespace galvorn {

class QelFrFNurbsMultiForm;
class QelGeoFactory;
class QelMathVector;
class QelSoftwareConfiguration;

/// Lengthens a non-rational multiform of one form at its start (side 0) or its end (side 1) by a
/// cubic piece on the length of the end knot interval. The piece continues the end arc with
/// position, first and second derivative, and its curvature at the new end is extrapolated from the
/// curvatures at the two ends of that arc: linearly in radius when the curvature grows towards the
/// end, linearly in curvature otherwise.
class QelFrFNetMFExtrapolation {
 public:
  /// Raises `QelFrFInputError` 0x20003 for a rational source or one of several forms. The source is
  /// not owned and must outlive the object.
  QelFrFNetMFExtrapolation(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                           QelFrFNurbsMultiForm* source, int side);
  QelFrFNetMFExtrapolation(const QelFrFNetMFExtrapolation&) = delete;
  QelFrFNetMFExtrapolation& operator=(const QelFrFNetMFExtrapolation&) = delete;
  virtual ~QelFrFNetMFExtrapolation();

  /// Builds the piece and joins it. The joined multiform keeps the source's parameter values on
  /// the source's range; the piece lies before the first knot (side 0) or after the last.
  void Run();
  /// The joined multiform, handed to the caller, who deletes it; null before `Run`.
  QelFrFNurbsMultiForm* GetResult() { return _Result.release(); }

  /// |D1 x D2| / |D1|^3. Raises 0x20002 ("LoftExtrapolation", "null first derivative") when |D1|
  /// is below the null-vector ratio.
  double ComputeCurvature(const QelMathVector& d1, const QelMathVector& d2) const;

 private:
  struct EndData;
  void ComputeLastPole(const EndData& end);

  QelGeoFactory* _Factory = nullptr;
  QelSoftwareConfiguration* _Configuration = nullptr;
  int _Side = 1;
  /// The source raised to degree 3 when its degree is lower; null otherwise.
  std::unique_ptr<QelFrFNurbsMultiForm> _Raised;
  /// The multiform extended: `_Raised` or the source.
  QelFrFNurbsMultiForm* _Work = nullptr;
  std::unique_ptr<QelFrFNurbsMultiForm> _Result;
  int _Dimension = 3;
  int _Degree = 0;
  int _WorkDegree = 0;
  int _KnotCount = 0;
  /// The three poles nearest to the extended end, P0 at the end.
  QelMathPoint _EndPoles[3];
  /// The poles Q0 to Q3 of the piece.
  QelMathPoint _NewPoles[4];
};

}  // namespace galvorn
