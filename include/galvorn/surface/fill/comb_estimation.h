#pragma once

namespace galvorn {

class QelCrvLimits;
class QelCurve;
class QelFrFCombMF;
class QelFrFCompositeCurve;
class QelFrFNurbsMultiForm;
class QelGeoFactory;
class QelMathVector;
class QelPCurve;
class QelSoftwareConfiguration;
class QelSurface;

/// The comb of a curve between limits estimated from a start and an end vector (`vectors[0]`,
/// `vectors[1]`) blended along it by the parameters of its poles; with a normal, their parts
/// across it. Form 1 is the curve as NURBS (re-fitted within the resolution when it is not a
/// non-rational NURBS curve), form 2 that displaced. New, the caller's; null for a null argument.
QelFrFNurbsMultiForm* EstimerPeigne(const QelGeoFactory* factory,
                                    QelSoftwareConfiguration* configuration, const QelCurve* curve,
                                    const QelCrvLimits& limits, int orientation,
                                    const QelMathVector* vectors, const QelMathVector* normal);
/// The same along a chain: each end vector carries the chord of the chain by a similarity, and
/// the two are blended by pole index. A chain whose chord is degenerate is reported and gives null.
QelFrFNurbsMultiForm* EstimerPeigne(const QelGeoFactory* factory, const QelFrFCompositeCurve* chain,
                                    int orientation, const QelMathVector* vectors,
                                    const QelMathVector* normal);
/// The estimated combs as patch strips on transition side 0.
QelFrFCombMF* EstimerCombMF(const QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                            const QelCurve* curve, const QelCrvLimits& limits, int orientation,
                            const QelMathVector* vectors, const QelMathVector* normal);
QelFrFCombMF* EstimerCombMF(const QelGeoFactory* factory, const QelFrFCompositeCurve* chain,
                            int orientation, const QelMathVector* vectors,
                            const QelMathVector* normal);

/// The comb that extrapolates the support of a p-curve across it: estimated in the plane on a
/// planar support, else the tangent field fitted along the curve (none for a negative `mode`).
/// Without vectors both ends take orientation * side * (N x T) at the middle. New, or null.
QelFrFNurbsMultiForm* ExtrapolPeigne(const QelGeoFactory* factory,
                                     QelSoftwareConfiguration* configuration,
                                     const QelPCurve* curve, const QelCrvLimits& limits,
                                     int orientation, int side, int mode,
                                     const QelMathVector* vectors);
/// The same as a patch strip on transition side 0.
QelFrFCombMF* ExtrapolCombMF(const QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                             const QelPCurve* curve, const QelCrvLimits& limits, int orientation,
                             int side, int mode, const QelMathVector* vectors);

/// The boundary followed by its copy translated by the vector. New, or null for a null argument.
QelFrFNurbsMultiForm* BuildTranslatedPeigne(const QelMathVector* vector,
                                            const QelFrFNurbsMultiForm* boundary);

/// Whether the support is a plane, or a NURBS surface whose poles all lie within `resolution` of
/// one plane; its unit normal is then written into `normal`.
bool GetPlanarSupportNormal(const QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                            const QelSurface* support, QelMathVector& normal, double resolution);

}  // namespace galvorn
