/*
 * Repairs the joint where a closed chain meets itself by isolating its last and first curves in a
 * two-curve chain, running the cleaner on that pair and writing the rebuilt curves back into a
 * copy of the input. `Run` drives this: building the pair also reads the fixed marks, cleaning it
 * turns those marks into constraints and records which side was rebuilt, and `Run` then replaces
 * just the recorded sides. The pair holds the chain's last curve at index 0 and its first at index
 * 1, an order on which the marks, the cleaner's flags and the write-back all depend.
 */
#include "curve/cleaning/improvement/closing_step.h"

#include <memory>

#include "galvorn/curve/cleaning/cleaner/cleaner_v2.h"
#include "galvorn/curve/cleaning/improvement/fixed_data.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"

namespace galvorn {

QelCurvesImprovementClose::QelCurvesImprovementClose(QelGeoFactory* factory,
                                                     QelFrFCompositeCurve* input)
    : QelCurvesImprovementOneStep(factory, input) {
  if (factory && input)
    _Result = CreateCompositeCurve(static_cast<const QelFrFCompositeCurve*>(input));
}

QelFrFCompositeCurve* QelCurvesImprovementClose::BuildClosurePair() {
  if (!_Result) return nullptr;
  const int n = _Result->GetNumberOfCurves();
  if (n == 0) return nullptr;
  QelCurve* curves[] = {_Result->GetCurve(n - 1), _Result->GetCurve(0)};
  const QelCrvLimits limits[] = {_Result->GetCurveLimits(n - 1), _Result->GetCurveLimits(0)};
  const int orientations[] = {_Result->GetOrientation(n - 1), _Result->GetOrientation(0)};
  const int sides[] = {_Result->GetSupportSide(n - 1), _Result->GetSupportSide(0)};
  QelFrFCompositeCurve* pair = CreateCompositeCurve(2, curves, limits, orientations, sides);
  pair->SetSoftwareConfiguration(Configuration());
  // Without fixed data the three marks keep their initial false, and both curves are free to move.
  if (_FixedData) {
    _LastCurveFixed = _FixedData->GetNbFixedCurve(n - 1) != 0;
    _FirstCurveFixed = _FixedData->GetNbFixedCurve(0) != 0;
    // The counts follow the chain's direction, so the closure vertex is the end of the last curve
    // and the start of the first, whichever way those curves run.
    const bool lastSideFixed = _FixedData->GetNbFixedEnd(n - 1) != 0;
    const bool firstSideFixed = _FixedData->GetNbFixedStart(0) != 0;
    _ClosureFixed = lastSideFixed && firstSideFixed;
  }
  return pair;
}

QelFrFCompositeCurve* QelCurvesImprovementClose::CleanClosure(QelFrFCompositeCurve* pair,
                                                              double& deformation) {
  if (!pair) return nullptr;
  // Answering the pair itself tells `Run` that nothing was cleaned; the rebuilt marks are then
  // still false, so no curve is replaced.
  if ((_LastCurveFixed && _FirstCurveFixed) || _ClosureFixed) return pair;
  const std::unique_ptr<QelCCVCleanerV2> cleaner(
      CreateCCVCleanerV2(_Factory, Configuration(), pair, nullptr));
  if (!cleaner) return nullptr;
  QelFrFCompositeCurve* cleaned = nullptr;
  try {
    ConfigureCleaner(*cleaner);
    // The names cross over here: the chain's last curve is the pair's first, and the chain's first
    // is the pair's last.
    if (_LastCurveFixed) cleaner->SetFirstIsFixed();
    if (_FirstCurveFixed) cleaner->SetLastIsFixed();
    cleaner->Run();
    cleaned = cleaner->GetCleanedCCV();
  } catch (const QelError&) {
    QelVyrOutput::GetOut() << " QelCurvesImprovementClose ==>  Erreur Fatale!!!!!!!!\n";
    throw;
  }
  deformation = cleaner->GetMaxDeformation();
  if (const int* flags = cleaner->GetNewCurveFlags()) {
    if (flags[0] != 0) _LastCurveRebuilt = true;
    if (flags[1] != 0) _FirstCurveRebuilt = true;
  }
  return cleaned;
}

int QelCurvesImprovementClose::Run() {
  // Released however the cleaning ends, also when the cleaner raises.
  const QelChainRef pair = QelChainRef::Adopt(BuildClosurePair());
  if (!pair) return 0;
  QelFrFCompositeCurve* cleaned = CleanClosure(pair.Get(), _MaxDeformationReached);
  if (cleaned && _Result) {
    const int n = _Result->GetNumberOfCurves();
    if (_LastCurveRebuilt) {
      // An entry equal to its own index plus one marks a curve rebuilt in place: with n = 5, entry
      // 4 becomes 5, and entry 0 below becomes 1.
      _History[n - 1] = n;
      const QelCrvLimits limits = cleaned->GetCurveLimits(0);
      _Result->ReplaceCurve(cleaned->GetCurve(0), n - 1, cleaned->GetOrientation(0), &limits,
                            cleaned->GetSupportSide(0));
    }
    if (_FirstCurveRebuilt) {
      _History[0] = 1;
      const QelCrvLimits limits = cleaned->GetCurveLimits(1);
      _Result->ReplaceCurve(cleaned->GetCurve(1), 0, cleaned->GetOrientation(1), &limits,
                            cleaned->GetSupportSide(1));
    }
    // The pair is already released by its holder above; removing it here as well would release it
    // twice.
    if (cleaned != pair.Get()) Remove(cleaned);
  }
  return 0;
}

}  // namespace galvorn
