#pragma once

// Queries and transformations of the scalar laws that sweeps carry along their guides.

namespace galvorn {

class QelFrFCompositeCurve;
class QelFrFCoupling;
class QelFrFMovingFrame;
class QelGeoFactory;
class QelLaw;
class QelSoftwareConfiguration;

/// Carries a law defined on the normalised arc length of a reference guide onto a new guide made
/// of the same curves, with wider limits at its ends, or, from the fourth extrapolation level, one
/// more curve before and after. The law is kept where the guides coincide and prolonged linearly
/// where the new guide goes beyond: a constant law is stretched, a linear one replaced by one line.
///
/// On success `law` becomes the new law, made in the factory for the caller, or stays as it was
/// when the guides do not differ beyond the noise length. The input law is never changed, and
/// nothing else is left in the factory. Answers 0, or 1 for curve counts that do not fit, 2 for a
/// curve that is not the reference one or a new guide that ends inside it, 3 for a failed split;
/// `law` is then unchanged. A null guide or law answers 0. A null factory raises the null-object
/// error. Recordable: the replay rebuilds it with `QelLoadQelExtrapolLaw`.
int ExtrapolLaw_Run(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                    QelFrFCompositeCurve* referenceGuide, QelFrFCompositeCurve* newGuide,
                    QelLaw*& law);

/// 1 for a law of the constant kind, 2 for one found constant within the tolerance (its values at
/// 0, 0.5 and 1 and its extrema), or for a null law; 0 otherwise.
int QelAdvancedLawUtilities_IsConstantLaw(QelLaw* law, double tolerance);

/// The arc, from 1, of a composite law to evaluate at the frame parameter t where t lies on a
/// limit of the frame's current domain, and t clamped into that arc; 0 when any arc serves. With
/// as many arcs as guide curves, the arc of the guide curve at t. The coupling is required below
/// the third extrapolation level, and gives the guide; else the frame's spine does.
int QelAdvancedLawUtilities_NumArcLawForEval(int level, QelLaw* law, QelFrFMovingFrame* frame,
                                             QelFrFCoupling* coupling, double& t);

/// The sweeps read their laws at the frame parameter w, which runs from 0 at the start of the
/// spine to 1 at its end, proportionally to its arc length: a law defined on another range is read
/// there all the same, at w, and not stretched onto it. Traces a warning, naming the setter, when
/// the domain of `law` is not [0, 1] within the noise ratio; a null law traces nothing. True when
/// it warned.
bool QelAdvancedLawUtilities_WarnLawOffSweepParameter(const QelLaw* law, const char* setter);

}  // namespace galvorn
