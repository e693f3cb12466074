#pragma once

namespace galvorn {

class QelFrFCompositeCurve;
class QelFrFNurbsMultiForm;
class QelGeoFactory;
class QelSoftwareConfiguration;

/// The chain as one multiform, which the caller deletes. Raises `QelFrFInputError` 0x20002
/// "QelFrFConvertCCVToNurbsMultiForm" when its pieces cannot be joined.
QelFrFNurbsMultiForm* ChainMultiForm(QelGeoFactory* factory,
                                     QelSoftwareConfiguration* configuration,
                                     QelFrFCompositeCurve* chain);

/// Whether every curve of the chain is a NURBS curve of space, which `ChainMultiForm` takes as it
/// is.
bool IsNurbsChain(const QelFrFCompositeCurve& chain);
/// Whether the chain is a NURBS chain with weights on one of its curves at least.
bool IsRationalNurbsChain(const QelFrFCompositeCurve& chain);

/// Whether the chains hold the same NURBS curves, knot for knot, pole for pole and weight for
/// weight, in the same limits: what a conversion gives back when it changed nothing.
bool IsSameNurbsChain(const QelFrFCompositeCurve& a, const QelFrFCompositeCurve& b);

/// The largest distance from the points of `from` to `to`, searched to rounding around the
/// highest samples of `from`.
double LargestDistanceFromChain(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                const QelFrFCompositeCurve* from, const QelFrFCompositeCurve* to);

/// The largest distance between two chains that run over the same stretch, from either to the
/// other, each searched to rounding around its highest samples: how far a conversion or a fit
/// moved a chain.
double ChainDeviation(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                      const QelFrFCompositeCurve* first, const QelFrFCompositeCurve* second);

/// The largest distance from the curves of `from`, each within its limits in the chain, to the
/// nearest curve of `to`, each within its own: an upper bound of the distance from `from` to `to`,
/// exact where one curve of `to` runs along the whole of each curve of `from`. Neither chain is
/// converted to be measured.
double LargestDistanceToCurvesOf(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                 const QelFrFCompositeCurve& from, const QelFrFCompositeCurve& to);

/// How far the conversion to NURBS moved a chain, from either to the other: 0 for a NURBS chain
/// handed back as it was, `ChainDeviation` for another NURBS chain. A chain with curves of other
/// kinds (lines, conics, helices, equation curves, p-curves) is measured from its own curves, each
/// within its limits in the chain, against the converted curves and back with
/// `LargestDistanceToCurvesOf`, so that the measure converts nothing again.
double ConversionDeviation(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                           QelFrFCompositeCurve* input, const QelFrFCompositeCurve* converted);

/// A new chain of the C2 pieces of the multiform, cut by multiplicity, in order: each piece on its
/// own limits, with orientation +1 or that of `model`'s curve of the same index, and the support
/// side of the curve of `model` that holds its middle. The caller owns the chain, and the pieces
/// leave the factory with it.
QelFrFCompositeCurve* C2PiecesChain(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                    const QelFrFNurbsMultiForm& multiForm,
                                    const QelFrFCompositeCurve* model, bool orientationsOfModel,
                                    int* pieceCount = nullptr);

/// Replaces a chain whose curves the net operators made: the old one leaves the factory with its
/// curves.
void RetireChain(QelGeoFactory* factory, QelFrFCompositeCurve*& chain,
                 QelFrFCompositeCurve* replacement);

/// Whether some chain splits into another number of C2 pieces than it has curves: 1, else 0.
void HasC2Breaks(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int n,
                 QelFrFCompositeCurve** ccvs, int& result);

/// Replaces the chain by the chain of its C2 pieces, on the parameters [0, k] for k curves.
void SplitCCVInC2Pieces(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                        QelFrFCompositeCurve*& ccv);

/// A fiftieth of the mean arc in parameter and in length of the chain's multiform.
void ComputeRefitTolerances(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                            QelFrFCompositeCurve* ccv, double& parameterTolerance,
                            double& lengthTolerance);

/// Gives the knots at the joints of the chain (one of multiplicity at least degree - 1 each)
/// multiplicity degree, after a natural removal of `order` (1 below cubic). Order 0 changes
/// nothing.
void SharpenJunctionKnots(int order, const QelFrFCompositeCurve* ccv,
                          QelFrFNurbsMultiForm*& multiForm);

}  // namespace galvorn

namespace galvorn {

/// Moves the knots of the multiform onto the parameters (clamped in place into its range), drops
/// knots that bound very short arcs next to one, and inserts at multiplicity degree - 2 (or that of
/// a dropped knot) each parameter that no knot meets within `parameterTolerance`. A knot next to a
/// parameter (within both tolerances) that bounds no short arc stays where it is, or moves onto the
/// parameter with `moveNearKnots`.
void AlignKnotsOnParameters(QelGeoFactory* factory, QelFrFNurbsMultiForm*& multiForm, int n,
                            double* params, double distanceTolerance, double parameterTolerance,
                            bool moveNearKnots = false);

/// A new chain of C2 NURBS curves along the chain, with knots on the parameters; a copy of the
/// chain without parameters. The caller owns it.
void RefitCCVOnParameters(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                          double distanceTolerance, double parameterTolerance, int n,
                          double* params, QelFrFCompositeCurve* ccv, QelFrFCompositeCurve*& result);

/// How far a refit moved a curve, at equal parameters: the largest distance anywhere (32 points on
/// every span between the knots of either form) and at the parameters it was refitted on.
struct RefitMove {
  double anywhere = 0.0;
  double atParameters = 0.0;
};

/// The first forms of two multiforms of the same range, compared at equal parameters.
RefitMove MeasureRefitMove(const QelFrFNurbsMultiForm& before, const QelFrFNurbsMultiForm& after,
                           int n, const double* params);

}  // namespace galvorn

namespace galvorn {

/// Pulls the chain onto the points where the crossing chains meet it (a knot point of a crossing
/// chain within `tolerance` wins), keeping a knot of the chain at each, and replaces it by the
/// chain of the C2 pieces of the result. `splitChanged` is 1 when the number of curves changed.
/// Platform errors are dropped, leaving the chain as it is.
void RecalageOfCCV(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int n,
                   QelFrFCompositeCurve** crossing, double tolerance, QelFrFCompositeCurve*& ccv,
                   int& splitChanged);

}  // namespace galvorn
