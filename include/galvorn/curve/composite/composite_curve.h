#pragma once

#include <span>
#include <vector>

#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/curve.h"

namespace galvorn {

class QelBody;
class QelFrFCompositeCurveMapping;
class QelMathFunctionXY;
class QelMathNormal;
class QelSoftwareConfiguration;
class QelVyrStream;

/// A chain ("CCV"): curves in a row, each within its own limits and with its own orientation, seen
/// as one oriented curve. It is made by the functions of `creation.h` and is reference-counted.
///
/// Curves count from 0. "Start" and "end" are in the chain's sense: a curve of orientation -1
/// starts at its high limit, and its derivatives of odd order are negated. An orientation of 0,
/// which curves that do not chain keep, reads as +1. An index out of range is reported with
/// `QelVyrnull` and gets a neutral answer.
///
/// A curve has a support when it is a p-curve, or comes with one and with the edge curve that
/// relates the two. Its support side, +1 or -1, multiplies the normal of that surface. Where no
/// normal can be had, it is (1, 0, 0).
///
/// The chain locks its curves, p-curves and supports while it lives. Pointers that it answers are
/// its own unless they are said to be new.
class QelFrFCompositeCurve : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelFrFCompositeCurve, QelVyrVirtual);

  /// The sides of `GetCurveExtremityParam`.
  enum Side : int { kStart = 0, kEnd = 1 };

  /// The bits of `EvalByEquations`.
  enum Order : int { kPoint = 1, kFirstDeriv = 2, kSecondDeriv = 4, kThirdDeriv = 8 };

  /// The magnitudes of `CompareParams`.
  enum Nearness : int { kIdentical = 0, kSamePoint = 1, kWithinTolerance = 2, kApart = 3 };

  /// The answers of `GetPositionInRange`.
  enum Placement : int { kInside = 0, kAtStart = 1, kAtEnd = 2, kOutside = 3 };

  /// The codes of `GetConnectionContinuity`.
  enum Connection : int { kNotConnected = -1, kG0 = 0, kG1 = 1, kG2 = 2 };

  /// What `GetConnectionContinuity` measures besides the codes.
  enum Measures : int { kCodesOnly = 0, kWithDistances = 1, kWithDistancesAndAngles = 2 };

  /// The terms of the mode of `Clone`; they add up.
  enum CloneMode : int { kCloneAll = 0, kCloneRepeatsOnly = 1, kCloneEachApart = 10 };

  // ---- Evaluation at a position ----

  /// Writes what the command asks for into the outputs that are not null.
  virtual void Eval(const QelFrFCCvParam& position, QelCrvEvalCommand command, QelMathPoint* point,
                    QelMathVector* first = nullptr, QelMathVector* second = nullptr,
                    QelMathVector* third = nullptr) const = 0;
  virtual void EvalPoint(const QelFrFCCvParam& position, QelMathPoint& point) const = 0;
  QelMathPoint EvalPoint(const QelFrFCCvParam& position) const {
    QelMathPoint point;
    EvalPoint(position, point);
    return point;
  }
  virtual void EvalFirstDerivative(const QelFrFCCvParam& position, QelMathVector& first) const = 0;
  QelMathVector EvalFirstDerivative(const QelFrFCCvParam& position) const {
    QelMathVector first;
    EvalFirstDerivative(position, first);
    return first;
  }

  /// The parameter on the support, which the curve must have.
  virtual void EvalSurParam(const QelFrFCCvParam& position, QelSurParam& surParam) const = 0;

  /// The support, the parameter on it and the unit normal. Without support the surface is null and
  /// the parameter is left alone.
  virtual void EvalSupport(const QelFrFCCvParam& position, QelSurface*& support,
                           QelSurParam& surParam, QelMathVector& normal) const = 0;
  /// The support and the parameter on it, as `EvalSupport` gives them, without the normal.
  virtual void EvalSupportParam(const QelFrFCCvParam& position, QelSurface*& support,
                                QelSurParam& surParam) const = 0;

  /// The surface's own normal, taken just inside its limits.
  virtual void EvalNormal(const QelFrFCCvParam& position, QelMathVector& normal) const = 0;

  /// The normal, and its derivative along the chain by the parameter of the curve.
  virtual void EvalNormalAndDeriv(const QelFrFCCvParam& position, QelMathVector& normal,
                                  QelMathVector& normalDeriv) const = 0;

  /// The normal curvature of the support in a direction, signed by the side; 0 without support.
  /// The direction is replaced by its projection on the tangent plane.
  virtual void EvalNormalCurvature(const QelFrFCCvParam& position, QelMathDirection* direction,
                                   double& curvature) const = 0;
  /// The same, the support's derivatives taken on the side of `position` where `inside` lies,
  /// on the same curve: on a knot of the support that the curve crosses, the curvature of the
  /// patch on that side. A position on no knot reads as `EvalNormalCurvature`.
  virtual void EvalNormalCurvatureFromSide(const QelFrFCCvParam& position,
                                           const QelCrvParam& inside, QelMathDirection* direction,
                                           double& curvature) const = 0;

  // ---- Evaluation by equations, for inner loops ----

  /// Three doubles for each `Order` asked whose output is not null. The last answer is cached.
  virtual void EvalByEquations(int i, double w, int orders, double* point, double* first = nullptr,
                               double* second = nullptr, double* third = nullptr) const = 0;
  virtual void EvalPointByEquations(int i, double w, double* point) const = 0;
  virtual void EvalFirstDerivativeByEquations(int i, double w, double* first) const = 0;

  /// The (u, v) on the support for the parameter w of curve i.
  virtual void EvalPCurveByEquations(int i, double w, double* uv) const = 0;
  virtual void EvalNormalByEquations(int i, const double* uv, QelMathVector& normal) const = 0;
  virtual void EvalNormalCurvatureByEquations(int i, const double* uv, QelMathDirection* direction,
                                              double& curvature) const = 0;

  /// The equations recorded for curve i, for its p-curve and for its support, and the evaluator of
  /// the support's normal; null where there is none.
  virtual void GetCurveFunctions(int i, const QelMathFunctionX*& x, const QelMathFunctionX*& y,
                                 const QelMathFunctionX*& z) const = 0;
  virtual void GetCurvePCurveFunctions(int i, const QelMathFunctionX*& u,
                                       const QelMathFunctionX*& v) const = 0;
  virtual void GetCurveSurfaceFunctions(int i, const QelMathFunctionXY*& x,
                                        const QelMathFunctionXY*& y,
                                        const QelMathFunctionXY*& z) const = 0;
  virtual QelMathNormal* GetCurveNormalEvaluator(int i) const = 0;

  // ---- References ----

  /// Both answer the new count. The last reference but that of the cached mapping ends the chain.
  virtual int AddRef() const = 0;
  virtual int Release() const = 0;

  /// The first chain of the process has number 1.
  virtual int GetSerialNumber() const = 0;

  /// When set, the chain removes its curves, p-curves and edge curves from their factory as it lets
  /// them go.
  virtual void SetRemoveCurvesOnRelease(unsigned char remove) = 0;

  // ---- Curves ----

  virtual int GetNumberOfCurves() const = 0;
  /// Curve i, counted from 0; its part in the chain is `GetCurveLimits(i)`.
  virtual QelCurve* GetCurve(int i) const = 0;

  /// Null when the chain has no such list, or none for that curve. A curve that is itself a
  /// p-curve is not listed: see `GetPCurveWithLimits`.
  virtual QelPCurve* GetPCurve(int i) const = 0;
  virtual QelEdgeCurve* GetEdgeCurve(int i) const = 0;
  virtual int HasPCurves() const = 0;
  virtual int HasEdgeCurves() const = 0;

  /// Whether curve i has both a p-curve and an edge curve.
  virtual int HasEdgeCurve(int i) const = 0;

  /// The lists count from 1. The last two may be null.
  virtual const QelList<QelCurve*>* GetListOfCurves() const = 0;
  virtual const QelList<QelPCurve*>* GetListOfPCurves() const = 0;
  virtual const QelList<QelEdgeCurve*>* GetListOfEdgeCurves() const = 0;

  /// Curve i as seen on its support, or null: its p-curve, or itself when it is one. The optional
  /// outputs are the orientation of that p-curve relative to curve i, and the limits on it.
  virtual QelPCurve* GetPCurveWithLimits(int i, int* relativeOrientation = nullptr,
                                         QelCrvLimits* limits = nullptr) const = 0;

  /// Carries a parameter of curve i onto its p-curve; the identity without edge curve. The optional
  /// ratio is the derivative of that correspondence.
  virtual void GetPCurveParam(int i, const QelCrvParam& onCurve, QelCrvParam& onPCurve,
                              double* speedRatio = nullptr) const = 0;

  virtual QelCrvLimits GetCurveLimits(int i) const = 0;
  virtual int GetOrientation(int i) const = 0;
  virtual int GetSupportSide(int i) const = 0;

  /// Whether both limits of curve i are near along it. A closed curve is not degenerate.
  virtual int IsCrvDegenerate(int i) const = 0;

  /// The group of each curve; all 1 by default.
  virtual void GetPackIndexes(QelRawCollint& indexes) const = 0;

  // ---- Extremities ----

  /// The start and the end of the chain. Their free values are left alone.
  virtual void GetLimits(QelFrFCCvParam& start, QelFrFCCvParam& end) const = 0;

  /// The parameter at a `Side` of curve i; the default parameter for any other side.
  virtual void GetCurveExtremity(int i, int side, QelCrvParam& param) const = 0;
  virtual QelCrvParam GetCurveExtremityParam(int i, int side) const = 0;

  /// The same as a position.
  QelFrFCCvParam GetCurveExtremityPosition(int i, int side) const {
    return {i, GetCurveExtremityParam(i, side)};
  }

  virtual QelMathPoint GetStartPoint(int i) const = 0;
  virtual QelMathPoint GetEndPoint(int i) const = 0;

  /// First derivatives, not normalised.
  virtual QelMathVector GetStartTangent(int i) const = 0;
  virtual QelMathVector GetEndTangent(int i) const = 0;

  // ---- Settings ----

  /// May be null; the level is then 0.
  virtual QelSoftwareConfiguration* GetSoftwareConfiguration() const = 0;
  virtual void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) = 0;

  /// Also takes the factory's resolution.
  virtual void SetFactory(QelGeoFactory* factory) = 0;

  /// The factory that was set, else that of the curves.
  virtual QelGeoFactory* GetGeoFactory() const = 0;
  virtual const QelTolerance& GetTolerance() const = 0;

  /// The flag is only stored: nothing checks that the chain closes.
  virtual unsigned short IsClosed() const = 0;
  virtual void SetClosed(unsigned short closed) = 0;

  /// The cached mapping. With `create`, a missing one is made by
  /// `CreatePreciseCompositeCurveMapping`, and the caller then owes a `PrivRemove`. Changing the
  /// chain does not refresh it.
  virtual QelFrFCompositeCurveMapping* GetMapping(int create) = 0;

  /// Replaces the cached mapping. No reference is taken or given.
  virtual void SetMapping(QelFrFCompositeCurveMapping* mapping, int removeOld) = 0;

  // ---- Modification ----

  /// Limits that are unset or not finite raise `QelFrFOpeInputError` 0x20008 and change nothing.
  virtual void SetCurveLimits(int i, const QelCrvLimits& limits) = 0;
  virtual void SetOrientation(int i, int orientation) = 0;

  /// One value per curve: the first is 0 or 1, and each next one the same or one more. Anything
  /// else raises 0x20003 and changes nothing.
  virtual void SetPackIndexes(const QelRawCollint& indexes) = 0;

  /// Replaces curve i; 1 on success, 0 with nothing changed on failure. An orientation or a side of
  /// 0 is deduced from the neighbours; null limits stand for the curve's own.
  virtual int ReplaceCurve(QelCurve* curve, int i, int orientation = 0,
                           const QelCrvLimits* limits = nullptr, int supportSide = 0,
                           QelEdgeCurve* edgeCurve = nullptr, QelPCurve* pCurve = nullptr) = 0;

  /// Orients the curves so that each starts where the previous one ends. 0 when they do not chain,
  /// and then nothing changes; also 0, but oriented, when a closed chain does not close.
  virtual int ComputeOrientations(double tolerance) = 0;

  /// Chooses the sides so that the normals of successive supports agree.
  virtual void ComputeSupportSides() = 0;

  // ---- Comparison ----

  /// Whether both chains have the same curves, limits, orientations and closure. Mode 1 lets a
  /// curve match the other's p-curve; any other mode also compares sides, p-curves and edge curves.
  virtual int IsSameAs(const QelFrFCompositeCurve* other, int mode = 0) const = 0;

  /// A `Nearness`, measured along the chain and negated when `a` comes before `b`. The default
  /// tolerance is the resolution.
  virtual int CompareParams(double tolerance, const QelFrFCCvParam& a,
                            const QelFrFCCvParam& b) const = 0;
  virtual int CompareParams(const QelFrFCCvParam& a, const QelFrFCCvParam& b) const = 0;

  /// Whether the positions are not `kApart`.
  virtual int IsEqual(const QelFrFCCvParam& a, const QelFrFCCvParam& b) const = 0;
  virtual int IsEqual(const QelFrFCCvParam& a, const QelFrFCCvParam& b, double tolerance) const = 0;

  /// Whether `a` is at or after `b`. The two positions of a joint are equal.
  virtual int IsGreaterOrEqual(const QelFrFCCvParam& a, const QelFrFCCvParam& b) const = 0;

  /// 1 and the extremity of its curve that the position coincides with; else 0 and the position.
  virtual int SnapToCurveExtremity(const QelFrFCCvParam& position, QelFrFCCvParam& snapped,
                                   const double* tolerance = nullptr) const = 0;
  virtual int IsInsideCurve(const QelFrFCCvParam& position,
                            const double* tolerance = nullptr) const = 0;

  /// A `Placement` against a range, or against the extremities of the position's own curve.
  virtual int GetPositionInRange(const QelFrFCCvParam& position, const QelFrFCCvParam& start,
                                 const QelFrFCCvParam& end,
                                 const double* tolerance = nullptr) const = 0;
  virtual int GetPositionOnCurve(const QelFrFCCvParam& position,
                                 const double* tolerance = nullptr) const = 0;

  // ---- Lengths ----

  /// The arc length and the sum of parameter spans from `a` to `b`; negative against the chain.
  virtual double GetLength(const QelFrFCCvParam& a, const QelFrFCCvParam& b) const = 0;
  virtual double GetParametricLength(const QelFrFCCvParam& a, const QelFrFCCvParam& b) const = 0;

  /// The arc length of the whole chain.
  double GetLength() const {
    const QelFrFCCvLimits whole(this);
    return GetLength(whole.GetLimit(kStart), whole.GetLimit(kEnd));
  }

  /// Cached.
  virtual double GetCurveLength(int i) const = 0;

  /// 0 and the position at that arc length from the start; 1 when the length is off the chain.
  virtual int GetParamFromLength(double length, QelFrFCCvParam& position) const = 0;

  // ---- Continuity ----

  /// The largest distance between an end and the next start, closure included. Joints of a
  /// curve whose orientation is 0 do not count.
  virtual double GetMaxGap() const = 0;

  /// One `Connection` per curve, for the joint at its end; degenerate curves are skipped. The mode
  /// is one of `Measures`, and each array in use has one entry per curve.
  virtual void GetConnectionContinuity(double distanceTolerance, double angleTolerance, int* codes,
                                       int mode = kCodesOnly, double* distances = nullptr,
                                       double* angles = nullptr) const = 0;

  /// The same with the angle of `SetAngularTolerance`, 1.9245e-07 by default.
  virtual void GetConnectionContinuity(double distanceTolerance, int* codes, int mode = kCodesOnly,
                                       double* distances = nullptr,
                                       double* angles = nullptr) const = 0;
  virtual void SetAngularTolerance(double angle) = 0;

  /// Per curve, for the joint with the next one (the last with the first): 1 when the support
  /// normals agree, whatever the gap; else 0 when the points meet; else -1. The default angle is
  /// always 1.9245e-07.
  virtual void GetConnectionStatus(double distanceTolerance, double angleTolerance,
                                   int* status) const = 0;
  virtual void GetConnectionStatus(double distanceTolerance, int* status) const = 0;

  /// The order of each joint according to `QelCurveGContinuity`. A G0, G1 or G2 threshold that is
  /// not positive keeps its default; one that is not finite raises `QelFrFOpeInputError` 0x20008.
  virtual void ComputeContinuities(const double thresholds[3], int* orders) const = 0;

  /// Whether a curve (only `onlyCurve` when that is not negative) has a break of order 2 inside it,
  /// or of any order when `order` is 1000. With `collect` 1 the first eleven of each curve are
  /// appended to the lists.
  virtual int FindInnerDiscontinuities(int collect, int order, QelRawCollint* curveIndexes,
                                       QelRawColldouble* parameters, int onlyCurve = -1) const = 0;
  virtual int HasInnerDiscontinuity() const = 0;

  // ---- Boxes ----

  /// A new box, for the caller to delete.
  virtual QelMathBox* GetBoundingBox() const = 0;
  virtual double GetBoxDiagonal() const = 0;

  /// Fills one box per curve. They are cached.
  virtual void GetCurveBoxes(QelMathBox* boxes) const = 0;

  /// Fills one volume per curve, all of one kind; 0 on success. They are cached by kind.
  virtual int GetBoundingVolumes(std::span<QelMathBoundingVolume* const> volumes) const = 0;
  template <class Volume>
  int GetBoundingVolumes(Volume* volumes) const {
    std::vector<QelMathBoundingVolume*> each(GetNumberOfCurves());
    for (QelMathBoundingVolume*& volume : each) volume = volumes++;
    return GetBoundingVolumes(each);
  }

  // ---- Copies and dumps ----

  /// A new chain in the manager's factory; see `CloneMode`. The copies are appended to `newCurves`
  /// only when each is made apart, by a manager of its own; otherwise the given manager is run.
  virtual QelFrFCompositeCurve* Clone(QelCloneManager& manager, int mode = kCloneAll,
                                      QelListPtrQelCurve* newCurves = nullptr) const = 0;

  /// Writes the record that `QelUnStreamFrFCompositeCurve` reads. It carries neither the closure
  /// flag nor the configuration, and p-curves only come back with their edge curves.
  virtual void Stream(QelVyrStream& stream) const = 0;

  /// Lists the chain, on the trace stream by default. Flags of 2 also sample the equations.
  virtual void Dump(const char* title = nullptr, QelVyrOutput* output = nullptr,
                    int flags = 0) const = 0;

  /// A new wire body made by the topology call-backs; null without them.
  virtual QelBody* CreateDebugBody() const = 0;

 protected:
  QelFrFCompositeCurve() = default;
};

/// Both give back one reference and clear the pointer, which may be null.
void ReleaseCompositeCurve(QelFrFCompositeCurve*& chain);
inline void Remove(QelFrFCompositeCurve*& chain) { ReleaseCompositeCurve(chain); }

/// Owns one reference: `auto chain = QelChainRef::Adopt(CreateCompositeCurve(curve));`.
using QelChainRef = QelRef<QelFrFCompositeCurve>;

/// A member that keeps a chain alive for as long as it holds it.
class QelFrFCompositeCurveHandle {
 public:
  QelFrFCompositeCurveHandle() = default;
  QelFrFCompositeCurveHandle(const QelFrFCompositeCurveHandle&) = default;
  QelFrFCompositeCurveHandle& operator=(const QelFrFCompositeCurveHandle& other) {
    Set(other.Get());
    return *this;
  }
  virtual ~QelFrFCompositeCurveHandle() = default;

  /// Takes a reference of its own; null lets the chain go.
  void Set(QelFrFCompositeCurve* chain) {
    if (chain != Get()) _Held = QelChainRef::Share(chain);
  }
  QelFrFCompositeCurve* Get() const { return _Held.Get(); }
  QelFrFCompositeCurve* operator->() const { return Get(); }

 private:
  QelChainRef _Held;
};

using QelListPtrQelFrFCompositeCurve = QelList<QelFrFCompositeCurve*>;

}  // namespace galvorn
