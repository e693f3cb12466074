#include "sweep/input/implicit/profile_laws.h"

#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/frame/law_utilities.h"

namespace galvorn {

double EvalProfileLaw(int level, const QelLaw* law, QelFrFMovingFrame* frame,
                      QelFrFCoupling* coupling, double w, double* derivative) {
  const bool asks = level >= QelVyrVersionLevel_Sweep_ExtrapolLawV3 && frame && coupling;
  return EvalProfileLawOfKind(level, law, asks && IsArcChosenLaw(law), frame, coupling, w,
                              derivative);
}

bool IsArcChosenLaw(const QelLaw* law) { return law && law->IsATypeOf(QelCompositeLawType); }

// The law utilities answer arc 0, and leave w, for a law that is not composite once they have a
// frame and a coupling: such a law skips them.
double EvalProfileLawOfKind(int level, const QelLaw* law, bool arcChosen, QelFrFMovingFrame* frame,
                            QelFrFCoupling* coupling, double w, double* derivative) {
  if (!law) {
    if (derivative) *derivative = 0.0;
    return 0.0;
  }
  int arc = 0;
  double t = w;
  if (arcChosen && level >= QelVyrVersionLevel_Sweep_ExtrapolLawV3 && frame && coupling)
    arc = QelAdvancedLawUtilities_NumArcLawForEval(level, const_cast<QelLaw*>(law), frame, coupling,
                                                   t);
  if (arc == 0) t = w;
  if (derivative) *derivative = law->EvalFirstDeriv(t, arc);
  return law->Eval(t, arc);
}

}  // namespace galvorn
