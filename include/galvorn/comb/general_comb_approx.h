#pragma once

#include "galvorn/comb/general_comb.h"
#include "galvorn/platform/base/list.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/numerics/function/curve_function.h"

namespace galvorn {

class QelGeoFactory;
class QelSoftwareConfiguration;

/// A run of consecutive general combs as one curve function, for the platform's curve
/// approximation: its point at t is the vector of the comb whose interval holds t, in model-scaled
/// units. The combs are borrowed.
class QelFrFGeneralCombApprox : public QelMathCurveFunction {
  QEL_DECLARE_CLASS(QelFrFGeneralCombApprox, QelMathCurveFunction);

 public:
  /// The run is entries `first` to `last` of the list; the first one's scale option sets the
  /// scales (powers 0 are scaled by the model scale, powers 1 taken as they are).
  QelFrFGeneralCombApprox(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                          const QelListPtrQelFrFGeneralComb& combs, int first, int last);
  /// The copy takes a reference of its own on the configuration.
  QelFrFGeneralCombApprox(const QelFrFGeneralCombApprox& other);
  QelFrFGeneralCombApprox& operator=(const QelFrFGeneralCombApprox& other);
  ~QelFrFGeneralCombApprox() override;

  const char* IsA() const override;
  void EvalPoint(double t, QelMathPoint& point) const override;
  void EvalFirstDeriv(double t, QelMathVector& derivative) const override;
  /// Point and first derivative are computed: masks 0 to 3.
  bool IsOption(int mask) const override;
  /// The parameter range of the run, in this function's parameter.
  void GetDefinitionInterval(QelMathInterval& interval) const;

 protected:
  /// The list index of the comb that evaluates t, or -1 for a null entry.
  int RetrieveCombNumber(double t) const;

 private:
  QelListPtrQelFrFGeneralComb _Combs;
  int _First = 1;
  int _Last = 1;
  QelGeoFactory* _Factory = nullptr;
  QelSoftwareConfiguration* _Configuration = nullptr;  ///< one reference held
  double _ValueScale = 1.0;
  double _ParameterScale = 1.0;
};

}  // namespace galvorn
