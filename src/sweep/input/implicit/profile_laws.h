#pragma once

namespace galvorn {

class QelFrFCoupling;
class QelFrFMovingFrame;
class QelLaw;

/// The value at frame parameter w of a law of the implicit profiles, 0 for a null law. From the
/// third extrapolation level on, and with a frame and a coupling, the law utilities choose the arc
/// of a composite law and the parameter on it; otherwise the law is evaluated plainly at w.
/// `derivative`, when given, receives the first derivative there.
double EvalProfileLaw(int level, const QelLaw* law, QelFrFMovingFrame* frame,
                      QelFrFCoupling* coupling, double w, double* derivative = nullptr);

/// Whether the law utilities may choose an arc of the law: whether it is a composite law.
bool IsArcChosenLaw(const QelLaw* law);

/// `EvalProfileLaw` for a law whose `IsArcChosenLaw` is known, so that a profile evaluated section
/// after section does not ask the law's type each time.
double EvalProfileLawOfKind(int level, const QelLaw* law, bool arcChosen, QelFrFMovingFrame* frame,
                            QelFrFCoupling* coupling, double w, double* derivative = nullptr);

}  // namespace galvorn
