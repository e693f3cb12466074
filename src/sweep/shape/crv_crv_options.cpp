// The curve-curve shape's own versions of the sweep-shape setters: configuration, domains (which
// also reach the function guide's coupling), fast evaluation, function guide, spine guide,
// evaluation data and the area option.

#include <algorithm>
#include <vector>

#include "crv_crv_shape.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/interfaces/coupling.h"

namespace galvorn {

// Stores the options that steer later evaluations, several of them depending on the software
// level, which therefore has to be set first. SetDomains works in two passes: a call with n >= 1
// sets the base tables, then a call with n < 1 appends the function guide's rows. After that
// second pass, SetCurrentDomain keeps the function guide's coupling on the same domain as the
// shape.
void QelFrFSweepCrvCrvCx2::SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) {
  QelFrFObject::SetSoftwareConfiguration(configuration);
  _ZScaling = GetVyrLevel() >= QelVyrVersionLevel_Loft_ZScaling ? 1 : 0;
}

void QelFrFSweepCrvCrvCx2::SetDomains(int n, const QelMathInterval* domains, const int* firstCurve,
                                      const int* lastCurve) {
  if (!domains || !firstCurve || !lastCurve) {
    QelVyrnull();
    return;
  }
  if (n >= 1) {
    // Fresh tables hold no function guide rows, so the coupling stops following until they are
    // appended again.
    _FunctionGuideDomainsSet = 0;
    QelFrFSweepShapeCx2::SetDomains(n, domains, firstCurve, lastCurve);
    return;
  }
  // The domains are already set: the given tables only add the function guide's rows.
  if (!_FunctionGuide) return;
  if (_SpineGuideMode != 2 && GetVyrLevel() < QelVyrVersionLevel_SweepVaria_MarchingWithFuncGuide)
    return;
  if (!_DomainFirstIndices || !_DomainLastIndices || !_Domains) {
    QelVyrnull();
    return;
  }
  const int guides = _FunctionGuide->GetNbGuides();
  // With 2 domains, 3 domain guides and 2 function guides, 4 * 2 = 8 entries are kept and 4 added.
  // The given tables need 6 entries, as their first row of 2 is skipped.
  const int count = _NbDomains;
  const int rows = _NbDomainGuides + 1;
  const int kept = rows * count;
  const int added = count * guides;
  auto extend = [&](int*& table, const int* given) {
    int* extended = new int[static_cast<std::size_t>(kept + added)];
    std::copy(table, table + kept, extended);
    std::copy(given + count, given + count + added, extended + kept);
    delete[] table;
    table = extended;
  };
  extend(_DomainFirstIndices, firstCurve);
  extend(_DomainLastIndices, lastCurve);

  // These views must be made after extend, which frees the old tables.
  const QelRawCollint guideFirst(_DomainFirstIndices + kept, added);
  const QelRawCollint guideLast(_DomainLastIndices + kept, added);
  _FunctionGuide->SetDomains(_Domains, count, guideFirst, guideLast);
  _CurrentDomain = -1;
  // The flag has to be up before the next call, which forwards the domain to the coupling just
  // when it is 1.
  _FunctionGuideDomainsSet = 1;
  SetCurrentDomain(0);
}

void QelFrFSweepCrvCrvCx2::SetCurrentDomain(int i) {
  QelFrFSweepShapeCx2::SetCurrentDomain(i);
  if (_FunctionGuide && _DomainFirstIndices && _DomainLastIndices && _FunctionGuideDomainsSet == 1)
    _FunctionGuide->SetCurrentDomain(i);
}

void QelFrFSweepCrvCrvCx2::SetFastEval(int on) { _FastEvaluation = on; }

void QelFrFSweepCrvCrvCx2::SetFunctionGuide(QelFrFCoupling* coupling) {
  _FunctionGuide = coupling;
  if (!coupling || GetVyrLevel() < QelVyrVersionLevel_SweepVaria_MarchingWithFuncGuide) return;
  // This enlarges GetNbOfPoints, so point buffers sized earlier become too short.
  _NbFunctionGuidePoints = coupling->GetNbGuides();
  _CheckPoints.assign(3 * static_cast<std::size_t>(_NbSectionPoints + _NbFunctionGuidePoints), 0.0);
}

void QelFrFSweepCrvCrvCx2::SetSpineGuide(int index, bool functionGuide) {
  _SpineGuideMode = functionGuide ? 2 : 1;
  _SpineGuideIndex = index;
}

void QelFrFSweepCrvCrvCx2::SetEvalData(int* data) {
  // data[0] selects the entry, and values other than 1 are ignored.
  if (data && data[0] == 1) _EvalData[1] = data[1];
}

void QelFrFSweepCrvCrvCx2::SetAreaOption(QelLaw* law) {
  // The check precedes the assignments, so a refused law leaves the previous option in place.
  if (_NbGuides > 2)
    throw QelGeoOpInError("GeoOpInLoftInvalidNbOfGuideForAreaOption_ERR_3035",
                          "QelGeometricOperators");
  _AreaMode = 1;
  _AreaLaw = law;
}

}  // namespace galvorn
