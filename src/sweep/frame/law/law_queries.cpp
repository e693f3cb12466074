/*
 * Runs a law extrapolation for a caller and answers questions about a law: whether it is constant,
 * which arc an evaluation belongs to, and whether its domain fits the sweep parameter. The arc
 * query picks one of two helpers by comparing the arcs of the law with the curves of the guide,
 * then pulls the parameter into the arc found. Both helpers number arcs from 1, return 0 for no
 * arc and share one window. No state is kept between calls.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/frame/law_utilities.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "sweep/frame/law/law_extrapolation.h"

namespace galvorn {

int ExtrapolLaw_Run(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                    QelFrFCompositeCurve* referenceGuide, QelFrFCompositeCurve* newGuide,
                    QelLaw*& law) {
  // Holds a clone, because the caught error does not outlast its handler and the throw must wait
  // for the operator's destructor.
  std::unique_ptr<QelError> caught;
  int status = 0;
  {
    QelExtrapolLaw op(factory, configuration);
    op.SetGuides(referenceGuide, newGuide);
    op.SetInputLaw(law);
    try {
      status = op.Run();
      // The argument is both input and output: it is replaced after a normal return, whatever the
      // status, and keeps the input law after an error.
      law = op.GetOutputLaw();
    } catch (const QelError& error) {
      caught = error.Clone();
    }
  }
  if (caught) caught->Throw();  // raised again once the operator is gone
  return status;
}

int QelAdvancedLawUtilities_IsConstantLaw(QelLaw* law, double tolerance) {
  if (!law) return 2;
  // The answer 1 is for the constant type alone. Another law whose values stay within the
  // tolerance gets 2, as does a null law, and one that varies gets 0.
  if (dynamic_cast<QelConstantLaw*>(law)) return 1;
  const double first = law->Eval(0.0);
  for (const double t : {0.5, 1.0}) {
    if (std::fabs(law->Eval(t) - first) > tolerance) return 0;
  }
  double minimum = 0, maximum = 0;
  // Three samples can miss a bump: a law worth 2 at 0, 0.5 and 1 but 3 at 0.25 is caught only by
  // its extremes.
  law->GetMinMax(minimum, maximum);
  return maximum - minimum > tolerance ? 0 : 2;
}

namespace {

/// Within the window of the arc queries.
constexpr double kArcWindow = 1e-5;

/// The arc whose guide curve holds t, when the law has one arc per guide curve.
int ArcOfGuideCurve(const QelLaw& law, QelFrFMovingFrame* frame, QelFrFCoupling* coupling,
                    double t) {
  int curve = 0;
  if (coupling) {
    QelCrvParam parameter;
    coupling->GetCrvParamOnGuide(t, 0, curve, parameter);
  } else {
    QelFrFCCvParam position;
    frame->GetCcvParam(t, position);
    curve = position.GetCurveIndex();
  }
  // Curve indices start at 0, and curve c lies between breaks c and c + 1. With 4 breaks, curve 2
  // gives arc 3, while curve 3 has no end break and gives 0.
  if (curve < 0 || curve + 1 >= law.GetNumberOfParams()) return 0;
  const bool inside =
      law.GetParam(curve) - t < kArcWindow && t - law.GetParam(curve + 1) < kArcWindow;
  return inside ? curve + 1 : 0;
}

/// The arc on the side of the current domain, where t lies on an inner break at a domain limit.
int ArcAtDomainLimit(int level, const QelLaw& law, const QelMathInterval* domain, double t) {
  const int count = law.GetNumberOfParams();
  const bool skipEmpty = level >= QelVyrVersionLevel_Sweep_ExtrapolLawV2;
  for (int k = 2; k <= count - 1; ++k) {
    // Arc k - 1 ends at this break and arc k starts there. With breaks 0, 0.4 and 1, a domain
    // starting at 0.4 gives arc 2 and one ending there gives arc 1.
    const double p = law.GetParam(k - 1);
    if (std::fabs(t - p) >= kArcWindow || !domain) continue;
    if (std::fabs(t - domain->GetStart()) < kArcWindow) {
      const bool emptyNext = law.GetParam(k) - p < kArcWindow;
      // An empty arc is passed over from the V2 level on, and the search goes on. With breaks 0,
      // 0.4, 0.4 and 1 and a domain starting at 0.4, the answer is arc 3; lower levels return the
      // empty arc 2.
      if (!(emptyNext && skipEmpty)) return k;
    } else if (std::fabs(t - domain->GetEnd()) < kArcWindow) {
      const bool emptyPrevious = p - law.GetParam(k - 2) < kArcWindow;
      if (!(emptyPrevious && skipEmpty)) return k - 1;
    }
  }
  return 0;
}

}  // namespace

int QelAdvancedLawUtilities_NumArcLawForEval(int level, QelLaw* law, QelFrFMovingFrame* frame,
                                             QelFrFCoupling* coupling, double& t) {
  // From the V3 level on a frame is enough, and its master guide replaces the guide of the
  // coupling.
  if (!frame || (!coupling && level < QelVyrVersionLevel_Sweep_ExtrapolLawV3)) {
    QelVyrnull();
    return 0;
  }
  // The geometric type answers as a cast would, without its cost on every section.
  if (!law || !law->IsATypeOf(QelCompositeLawType)) return 0;
  const QelFrFCompositeCurve* guide = coupling ? coupling->GetGuide(0) : frame->GetCcvMasterGuide();
  if (!guide) {
    QelVyrnull();
    return 0;
  }
  const QelMathInterval* domain = frame->GetDomain(frame->GetCurrentDomain());
  const int arc = law->GetNumberOfArcs() == guide->GetNumberOfCurves()
                      ? ArcOfGuideCurve(*law, frame, coupling, t)
                      : ArcAtDomainLimit(level, *law, domain, t);
  // The window lets t lie just outside the arc, so it is moved to the limit: 0.400004 on an arc
  // [0, 0.4] becomes 0.4. Without an arc, t is unchanged.
  if (arc >= 1) t = std::clamp(t, law->GetParam(arc - 1), law->GetParam(arc));
  return arc;
}

bool QelAdvancedLawUtilities_WarnLawOffSweepParameter(const QelLaw* law, const char* setter) {
  if (!law) return false;
  double start = 0, end = 0;
  law->GetDomain(start, end);
  const double noise = QelGetDefaultTolerance().GetNoiseRatio();
  // Both limits must match within the noise ratio; a law on [0, 2.5] is reported. The law itself
  // is not altered.
  if (std::fabs(start) <= noise && std::fabs(end - 1) <= noise) return false;
  QelVyrOutput::GetOut() << "Warning: " << (setter ? setter : "a sweep law setter")
                         << ": the law is defined on [" << start << ", " << end
                         << "] but is read on the sweep parameter, from 0 at the start of the "
                            "spine to 1 at its end\n";
  return true;
}

}  // namespace galvorn
