#pragma once

#include <vector>

namespace galvorn {

class QelFrFCompositeCurve;
class QelFrFCoupling;
class QelFrFMovingFrame;
class QelFrFObject;
class QelMathDirection;

/// The parameters of a chain's curve ends, chained: b0 is the low limit of curve 0 and
/// b_j = b_{j-1} + the length of curve j − 1's limits. A chain of m curves gives m + 1 values.
std::vector<double> ChainedBreakpoints(const QelFrFCompositeCurve& chain);

/// A net's moving frame: the frame of the type (1 to 5) on the spine, evaluated through the
/// coupling of the net's curves, the spine being coupling curve `index` (from 1). It runs at level
/// 0 and takes the reference direction as its viewing direction when one is given. Type 1 takes
/// the plane direction. Another type, or a frame factory that refuses, answers null. The caller
/// owns the frame; the coupling stays the caller's.
QelFrFMovingFrame* CreateCoupledNetFrame(QelFrFObject& owner, int type,
                                         const QelFrFCompositeCurve* spine,
                                         QelFrFCoupling* coupling,
                                         const QelMathDirection* planeDirection, int index,
                                         const QelMathDirection* referenceDirection);

}  // namespace galvorn
