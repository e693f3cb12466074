#pragma once

#include <vector>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelFrFCompositeCurve;
class QelNurbsCurve;

/// The parameter of a chain as a smooth function of its arc length, curve by curve: for curve i a
/// quintic x(s) through five samples, with dx/ds = 1 / |C'| and d2x/ds2 = -o (C' . C'') / |C'|^4
/// imposed at both ends, o being the orientation.
///
/// x grows from the running parameter A[i] along the chain: t = x - A[i] + low on a forward curve
/// and t = A[i] - x + high on a reversed one. The running parameters and arc lengths count from 1;
/// entry 1 of each is 0.
class QelFunctionParamFromCurvilinearAbs {
 public:
  /// The factory is borrowed, the configuration shared. The chain is read here: its curves are
  /// borrowed, its limits and orientations copied.
  QelFunctionParamFromCurvilinearAbs(const QelFrFCompositeCurve* chain, QelGeoFactory* factory,
                                     QelSoftwareConfiguration* configuration);
  virtual ~QelFunctionParamFromCurvilinearAbs();
  QelFunctionParamFromCurvilinearAbs(const QelFunctionParamFromCurvilinearAbs&) = delete;
  QelFunctionParamFromCurvilinearAbs& operator=(const QelFunctionParamFromCurvilinearAbs&) = delete;

  /// Builds the functions; they are new curves of the factory, which the caller removes. When one
  /// cannot be built, none is left and nothing is computed; a curve of no length raises.
  void Compute();
  /// The functions, the running parameters and the running arc lengths; nothing before `Compute`.
  void GetResults(QelListPtrQelCurve& curves, QelRawColldouble& params,
                  QelRawColldouble& abscissae) const;

 private:
  void RemoveFunctions();
  // The steps of `Compute`, curve by curve.
  struct Samples;
  void SampleCurve(int i, double nullNorm, int* codes, Samples& samples) const;
  QelNurbsCurve* InterpolateSamples(Samples& samples, int* codes);

  QelFrFConfiguration _Configuration;
  QelListPtrQelCurve _Curves;
  QelListPtrQelCurve _ParamCurves;
  QelRawCollint _Orientations;
  std::vector<QelCrvLimits> _Limits;
  bool _Computed = false;
  QelRawColldouble _Params;
  QelRawColldouble _Abscissae;
  QelGeoFactory* _Factory;
};

}  // namespace galvorn
