#pragma once

namespace galvorn {

class QelFrFCCvParam;
class QelFrFCompositeCurve;
class QelFrFNetSupport;
class QelGeoFactory;
class QelMathPoint;
class QelSurface;
class QelSurParam;

/// The answers of `CheckIntersectionsInFamily`.
enum NetFamilyIntersection : int {
  kNetFamilyApart = 0,
  kNetReferenceClosed = 1,
  kNetFamilyCrossing = 2,
  kNetFamilyTouchingEnds = 3,
};

/// The normal curvature of the surface at the parameter, along the tangent direction nearest to
/// `direction`, signed on the normal Su x Sv. `degenerate` is 1, and the curvature 1, where the
/// normal, the direction in the tangent plane or the first form is below the threshold.
void ComputeNormalCurvature(double threshold, const QelSurface* surface, const QelSurParam& param,
                            const double direction[3], double& curvature, int& degenerate);

/// The smallest continuity (0, 1 or 2) at the joints of the chains, at the resolution and a
/// hundredth of a degree. A gap counts as 0.
void GetMinimalContinuity(QelGeoFactory* factory, int n, QelFrFCompositeCurve** ccvs,
                          int& continuity);

/// Whether chains of one family cross or share an end, sampled 15 points a curve: 1 at once when
/// the reference (from 0) is closed, else 3 when two chains touch at an end, 2 when two cross,
/// 0 otherwise.
int CheckIntersectionsInFamily(QelGeoFactory* factory, int n, QelFrFCompositeCurve** ccvs,
                               int reference);

/// The j with permutation[j] = i, found by following the cycle of i through the `count` entries.
/// An i outside them, or an array that is no permutation of 0 to count - 1, reports `QelVyrnull`
/// and answers -1.
int InvertPermutation(const int* permutation, int count, int i);

/// Whether the squared distance of a and b is below the squared tolerance.
bool IsNearPoint(const QelMathPoint& a, const QelMathPoint& b, double squaredTolerance);

/// When `support` asks for a contact along `curve` (order above 0), writes at node (cross, curve)
/// the unit normal Su x Sv of the surface that carries `chain` at `position`, and for order 2 the
/// five derivatives Su, Sv, Suu, Suv, Svv there. Raises 0x20002 "PCurve expected" when the curve
/// at the position is no p-curve, "null normal on Support" when |Su x Sv|^2 is below the null
/// ratio of the factory's tolerance.
void WriteSupportAtNode(const QelGeoFactory& factory, QelFrFNetSupport& support, int cross,
                        int curve, const QelFrFCompositeCurve& chain,
                        const QelFrFCCvParam& position);

}  // namespace galvorn

namespace galvorn {

class QelSoftwareConfiguration;

/// How a crossing chain meets a chain that lies on support surfaces, up to `order`: -1 apart (with
/// the smallest distance), 0 in contact, 1 tangent to the support, 2 with the support's normal
/// curvature. `point`, `distance`, `angle` (degrees) and `curvatureGap` give the measures; each
/// starts at its tolerance. In a scaled model the curvature test is waived.
void CheckContactOnSupport(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                           QelFrFCompositeCurve* supported, QelFrFCompositeCurve* crossing,
                           int order, double distanceTolerance, double angleTolerance,
                           double curvatureTolerance, int& result, QelMathPoint& point,
                           double& distance, double& angle, double& curvatureGap);

}  // namespace galvorn

namespace galvorn {

class QelFrFNetSupport;
class QelMathSetOfPoints;

/// Checks each crossing of a first or last curve of a family lying on supports with the curves of
/// the other family, at the orders and tolerances of its support data, and sets the orders of the
/// inner crossing curves to the contact found. Failures (a contact below the order asked) come
/// back as new arrays of countA + countB entries: points, results, gaps and (curve of A, curve of
/// B) pairs, two ints each. With `throwFlag` a failure raises `QelFrFInputError` 0x20002 instead.
void CheckNetCompatibility(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                           int throwFlag, int nA, int nB, QelFrFNetSupport* supportsA,
                           QelFrFNetSupport* supportsB, QelFrFCompositeCurve** curvesA,
                           QelFrFCompositeCurve** curvesB, int& countA, int& countB,
                           QelMathSetOfPoints*& points, int*& results, double*& gaps, int**& pairs);

}  // namespace galvorn
