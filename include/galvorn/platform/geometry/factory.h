#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/geometry/geometry.h"

namespace galvorn {

class QelExtVyrReplay;
class QelKnotVector;
class QelMathAxis;
class QelMathAxis2D;
class QelMathDirection;
class QelMathFunctionX;
class QelMathGridOfPoints;
class QelMathLine;
class QelMathPlane;
class QelMathPoint;
class QelMathPoint2D;
class QelMathPolynomX;
class QelMathSetOfPoints;
class QelMathSetOfPointsND;
class QelMathVector;
class QelMathVector2D;
struct QelHelixDefinition;

/// Creates and owns geometry. One thread uses a factory at a time.
///
/// Creators copy their data and never answer null, except where they say so. A null operand raises
/// `QelGeometricObjectsInputError` 0x20003. A value that is not finite, counts that disagree, a
/// weight that is not positive or parameters that do not increase raise 0x20008. A failed creation
/// leaves nothing behind. Continuity and regularity are not checked. Angles are radians.
///
/// Each kind's header gives its formula and its parameter.
class QelGeoFactory {
 public:
  /// Prefer `VyrCreateRootContainer`. The tolerance is not owned.
  explicit QelGeoFactory(const QelTolerance* tolerance);
  QelGeoFactory(const QelGeoFactory&) = delete;
  QelGeoFactory& operator=(const QelGeoFactory&) = delete;

  /// Destroys every object, held or not.
  ~QelGeoFactory();

  // ---- Tolerances ----

  /// Never null; lives for the process.
  const QelTolerance* GetTolerance() const { return _Tolerance; }

  /// Kind 0: a length. Kind 1: an angle, in radians. Kind 2: a curvature.
  double GetResolution(int kind = 0) const;

  /// The largest admissible length.
  double GetModelSize() const;
  double GetInfiniteLength() const;

  /// The factory for auxiliary geometry: this one.
  QelGeoFactory* GetWorkingFactory() const { return const_cast<QelGeoFactory*>(this); }

  /// See `QelVyrC1ModelerIsActive`.
  void SetC1Modeler(bool active) { _C1Modeler = active; }
  bool IsC1Modeler() const { return _C1Modeler; }

  // ---- Objects ----

  /// Marks an object, which is destroyed as soon as nothing holds it. Null is ignored. Mode 0
  /// touches the object only. Mode 1 also removes, when the object is destroyed, the components of
  /// an edge curve or the surface inside a sweep surface, unless something else holds them. No mode
  /// removes a support surface or the curve under a point.
  void Remove(const QelGeometry* object, int mode = 0) const;

  /// Null for 0 or an unknown tag.
  QelGeometry* FindObjectFromTag(unsigned tag) const;

  /// The objects not yet destroyed, marked or not.
  int GetNumberOfObjects() const;

  /// Takes a new object that was constructed for this factory, and gives it its tag.
  template <class T>
  T* Adopt(T* object) const {
    Enter(object);
    return object;
  }

  /// Constructs `T(factory, arguments...)` and adopts it.
  template <class T, class... Arguments>
  T* Make(Arguments&&... arguments) const {
    return Adopt(new T(this, std::forward<Arguments>(arguments)...));
  }

  /// Constructs a small record that lasts until the factory closes, such as a parameter reference.
  template <class T, class... Arguments>
  T* MakeLasting(Arguments&&... arguments) const {
    static_assert(std::is_trivially_destructible_v<T>);
    return new (AllocateLasting(sizeof(T), alignof(T))) T(std::forward<Arguments>(arguments)...);
  }

  // ---- For the replay layer ----

  /// While an extension is set, `QelCloseVyrContainer` leaves the factory open. Not owned.
  void SetExtVyrReplay(QelExtVyrReplay* extension) { _Replay = extension; }
  QelExtVyrReplay* GetExtVyrReplay() const { return _Replay; }

  /// Tags given from now on exceed `highest`; those it skips stay free for `AssignTag`.
  void ReserveTags(unsigned highest) const;

  /// Gives the object another tag. False, and no change, when that tag is 0 or was ever used by
  /// another object.
  bool AssignTag(QelGeometry* object, unsigned tag) const;

  /// A number that no other factory of the process has or had.
  std::uint64_t GetSerialNumber() const { return _SerialNumber; }

  // ---- Points ----

  QelCartesianPoint* CreateCartesianPoint(double x, double y, double z) const;
  QelCartesianPoint* CreateCartesianPoint(const QelMathPoint& point) const;
  QelPointOnCurve* CreatePointOnCurve(const QelCurve* curve, const QelCrvParam& param) const;
  QelPointOnSurface* CreatePointOnSurface(const QelSurParam& param,
                                          const QelSurface* surface) const;

  /// `curve`, on which `param` is given, is the edge curve or one of its components.
  QelPointOnEdgeCurve* CreatePointOnEdgeCurve(const QelCurve* curve, const QelCrvParam& param,
                                              const QelEdgeCurve* edgeCurve) const;
  QelMacroPoint* CreateMacroPoint(std::span<QelPoint* const> points = {}) const;
  QelCldScan* CreateCldScan() const;

  // ---- Curves ----

  /// The segment from `start` to `end`; null when they are a null length apart.
  QelLine* CreateLine(const QelMathPoint& start, const QelMathPoint& end) const;

  /// The unbounded line.
  QelLine* CreateLine(const QelMathPoint& origin, const QelMathVector& direction) const;

  /// A copy, with its limits.
  QelLine* CreateLine(const QelLine* line) const;

  /// Centred on the plane's origin; angles run from its first direction towards its second. A span
  /// above one turn is cut to one turn. A radius that is null or negative raises 0x20008, an arc of
  /// null or negative length raises 4.
  QelCircle* CreateCircle(double radius, const QelMathPlane& plane) const;
  QelCircle* CreateCircle(double radius, const QelMathPlane& plane, double startAngle,
                          double endAngle) const;
  QelCircle* CreateCircle(const QelCircle* circle) const;

  /// As a circle, with radius `a` along the plane's first direction and `b` along its second.
  QelEllipse* CreateEllipse(double a, double b, const QelMathPlane& plane, double startAngle,
                            double endAngle) const;

  /// `weights` is read only when `rational`. Surplus poles are ignored. The knots are kept as they
  /// are, whatever the `QelParameterizationOption`. Refused with `QelGeometricObjectsInputError`
  /// 0x20008: knots that do not increase, lie past the infinite length of the model or hold an arc
  /// too narrow for the derivatives of the poles ("knots"), weights that are not finite and
  /// positive, whose largest passes the smallest more than 1 / sqrt(epsilon) times or whose
  /// weighted poles overflow ("weight"). The second parameter names the value refused and its
  /// bound.
  QelNurbsCurve* CreateNurbsCurve(const QelKnotVector& knots, bool rational,
                                  const QelMathSetOfPoints& poles, const double* weights = nullptr,
                                  int option = 1) const;
  QelNurbsCurve* CreateNurbsCurve(const QelKnotVector& knots, bool rational,
                                  std::span<const QelMathPoint> poles,
                                  const double* weights = nullptr, int option = 1) const;

  /// The natural C2 cubic through three coordinates (counted from 0) of two points or more, on
  /// chord lengths. Equal neighbours are merged.
  QelNurbsCurve* CreateInterpolatingCurve(const QelMathSetOfPointsND& points, int ix = 0,
                                          int iy = 1, int iz = 2) const;

  /// The quintic Hermite spline on three coordinates, counted from 0; one parameter per point.
  QelSplineCurve* CreateSplineCurve(const double* parameters, const QelMathSetOfPointsND& points,
                                    const QelMathSetOfPointsND& firstDerivatives,
                                    const QelMathSetOfPointsND& secondDerivatives, int ix = 0,
                                    int iy = 1, int iz = 2) const;

  /// `polynomials` holds x, y, z of each arc in turn, in the arc's local value. Their degree and
  /// continuity are not checked against the knot vector.
  QelSplineCurve* CreateSplineCurve(const QelKnotVector& knots,
                                    std::span<const QelMathPolynomX> polynomials) const;

  /// The helix of constant radius that passes through `startPoint` at angle 0, and rises by `pitch`
  /// per turn. Orientation +1 turns counter-clockwise about the axis. The last value has no effect.
  QelHelix* CreateHelix(const QelMathLine& axis, const QelMathPoint& startPoint, double startAngle,
                        double endAngle, double pitch, int orientation, double = 0) const;

  /// The helix of that definition, on the parameters from `start` to `end`.
  QelHelix* CreateHelix(const QelHelixDefinition& definition, double start, double end) const;

  /// Takes the data, also when it raises. Data with an index offset is refused.
  QelForeignCurve* CreateForeignCurve(QelForeignCurveData* data) const;

  // ---- Curves on surfaces ----

  /// The segment from `start` to `end` in (u, v). They may be equal.
  QelPLine* CreatePLine(const QelSurParam& start, const QelSurParam& end,
                        const QelSurface* surface) const;

  /// The line through `point` along `direction`, between two of its own parameters.
  QelPLine* CreatePLine(const QelMathPoint2D& point, const QelMathVector2D& direction, double start,
                        double end, const QelSurface* surface) const;

  /// Angles run from the u axis; they are checked as for `CreateCircle`.
  QelPCircle* CreatePCircle(double radius, const QelSurParam& center, double startAngle,
                            double endAngle, const QelSurface* surface) const;

  /// The arc through three points. It is counter-clockwise, so a clockwise triple runs from `end`
  /// to `start`. Equal ends give the full circle opposite `middle`. Aligned points raise.
  QelPCircle* CreatePCircle(const QelSurParam& start, const QelSurParam& middle,
                            const QelSurParam& end, const QelSurface* surface) const;

  /// `rotation` is the angle from the u axis to the axis of radius `a`, from which angles run.
  QelPEllipse* CreatePEllipse(double a, double b, const QelSurParam& center, double rotation,
                              double startAngle, double endAngle, const QelSurface* surface) const;
  QelPParabola* CreatePParabola(double focalLength, const QelMathAxis2D& axis, double start,
                                double end, const QelSurface* surface) const;
  QelPHyperbola* CreatePHyperbola(double a, double b, const QelMathAxis2D& axis, double start,
                                  double end, const QelSurface* surface) const;

  /// `poles` holds u, v of each pole in turn. This creator alone accepts a null surface; the point
  /// of the curve is then (u, v, 0).
  QelPNurbs* CreatePNurbs(const QelKnotVector& knots, bool rational, const double* poles,
                          const double* weights, const QelSurface* surface, int option = 1) const;
  QelPNurbs* QelCreatePNurbs(const QelKnotVector& knots, bool rational, const double* poles,
                             const double* weights, const QelSurface* surface,
                             int option = 1) const {
    return CreatePNurbs(knots, rational, poles, weights, surface, option);
  }

  /// The C2 cubic through coordinates `iu` and `iv` of the points, at the given parameters. Each
  /// end derivative has the dimension of the points; a null one leaves that end free.
  QelPNurbs* CreateInterpolatingPNurbs(const QelMathSetOfPointsND& points, const double* parameters,
                                       const double* firstDerivative, const double* lastDerivative,
                                       int iu, int iv, const QelSurface* surface) const;

  /// As `CreateSplineCurve`, with u, v of each arc in turn.
  QelPSpline* CreatePSpline(const QelKnotVector& knots,
                            std::span<const QelMathPolynomX> polynomials,
                            const QelSurface* surface) const;

  /// One arc; the polynomials are taken at t - `start`.
  QelPPolynomial* CreatePPolynomial(const QelMathPolynomX& u, const QelMathPolynomX& v,
                                    double start, double end, const QelSurface* surface) const;

  // ---- Edge curves ----

  /// One component, with its limits.
  QelSimCurve* CreateSimCurve(const QelCurve* curve) const;

  /// The first curve of the first map is the reference curve, and that map gives the limits. Each
  /// map ties a component that is already in (either of its two curves) to a new one.
  QelMergedCurve* CreateMergedCurve(std::span<const QelMapX* const> maps, double gap) const;

  /// The same under another type, for intersections of surfaces.
  QelIntersectionCurve* CreateIntersectionCurve(std::span<const QelMapX* const> maps,
                                                double gap) const;

  /// A merged curve whose curves are tied to the first by linear maps, or a sim curve when there
  /// is only one. Orientations are +1 or -1 and count relative to the first.
  QelEdgeCurve* CreateEdgeCurve(std::span<QelCurve* const> curves,
                                std::span<const QelCrvLimits> limits,
                                std::span<const int> orientations, double gap) const;

  // ---- Surfaces ----

  QelPlane* CreatePlane(const QelMathPlane& plane) const;
  QelCylinder* CreateCylinder(const QelMathAxis& axis, double radius, double startHeight,
                              double endHeight, double startAngle, double endAngle) const;

  /// `coneAngle` is measured from the base plane; lengths run along the slant.
  QelCone* CreateCone(const QelMathAxis& axis, double baseRadius, double coneAngle,
                      double startAngle, double endAngle, double startLength,
                      double endLength) const;
  QelSphere* CreateSphere(const QelMathAxis& axis, double radius, double startLongitude,
                          double endLongitude, double startLatitude, double endLatitude) const;
  QelTorus* CreateTorus(const QelMathAxis& axis, double majorRadius, double startMajorAngle,
                        double endMajorAngle, double minorRadius, double startMinorAngle,
                        double endMinorAngle) const;

  /// The profile turned about the axis's third direction. `reversed` always receives false.
  QelRevolutionSurface* CreateRevolutionSurface(const QelCurve* profile, const QelMathAxis& axis,
                                                double startAngle, double endAngle,
                                                bool* reversed = nullptr) const;
  QelRevolutionSurface* CreateRevolutionSurface(const QelCurve* profile, const QelCrvLimits& limits,
                                                const QelMathAxis& axis, double startAngle,
                                                double endAngle, bool* reversed = nullptr) const;

  /// The profile moved along a direction. `reversed` always receives false.
  QelTabulatedCylinder* CreateTabulatedCylinder(const QelCurve* profile, const QelCrvLimits& limits,
                                                const QelMathVector& direction, double startHeight,
                                                double endHeight, bool* reversed = nullptr) const;
  QelOffsetSurface* CreateOffsetSurface(const QelSurface* base, double offset) const;

  /// The row of the grid is the U index. Weights run u outer, v inner. Refused as a curve is; the
  /// ratio of weights that are the products of weights along u and along v is that of each factor.
  QelNurbsSurface* CreateNurbsSurface(const QelKnotVector& knotsU, const QelKnotVector& knotsV,
                                      bool rational, const QelMathGridOfPoints& poles,
                                      const double* weights = nullptr, int option = 1) const;

  /// Holds the NURBS surface and evaluates through it; see `QelSweepSurface`.
  QelSweepSurface* CreateSweepSurface(const QelNurbsSurface* nurbs) const;

  /// The ruled surface between two quintic Hermite directrices, read at coordinates `iA` to
  /// `iA` + 2 and `iB` to `iB` + 2 of the samples, at the rising values of `parameters` (of
  /// dimension 1); see `QelGenericRuledSurface`.
  QelGenericRuledSurface* CreateGenericRuledSurface(const QelMathSetOfPointsND& parameters,
                                                    const QelMathSetOfPointsND& points,
                                                    const QelMathSetOfPointsND& firstDerivatives,
                                                    const QelMathSetOfPointsND& secondDerivatives,
                                                    int iA, int iB) const;

  /// The rolling fillet through circular sections, one per rising spine parameter; see
  /// `QelSectionSurface` for the records.
  QelSectionSurface* CreateSectionSurface(const QelMathSetOfPointsND& parameters,
                                          const QelMathSetOfPointsND& positions,
                                          const QelMathSetOfPointsND& firstDerivatives,
                                          const QelMathSetOfPointsND& secondDerivatives) const;

  /// A fillet on a definition surface, between two supports (surfaces or edge curves) that it
  /// touches along two traces; see `QelFilletSurface`. The reference surface may be null.
  QelFilletSurface* CreateFilletSurface(const QelSurface* definition, int spineDirection,
                                        const QelGeometry* support0, const QelGeometry* support1,
                                        const QelCurve* trace0, const QelCurve* trace1,
                                        const QelSurface* reference = nullptr, int kind = 0) const;

  // ---- Laws (functions are deep-copied) ----

  /// `start` may equal `end`.
  QelConstantLaw* CreateConstantLaw(double start, double end, double value) const;
  QelLinearLaw* CreateLinearLaw(double start, double startValue, double end, double endValue) const;
  QelFunctionLaw* CreateFunctionLaw(const QelMathFunctionX* function, double start,
                                    double end) const;

  /// `count` functions between `count` + 1 parameters; each is taken at t minus its first
  /// parameter.
  QelCompositeLaw* CreateCompositeLaw(int count, const double* parameters,
                                      const QelMathFunctionX* const* functions) const;

  /// A C2 law through two values or more; a monotone one never overshoots them.
  QelSplineLaw* CreateSplineLaw(int count, const double* parameters, const double* values,
                                bool monotone = false) const;
  QelLaw* CopyLaw(const QelLaw* law) const;

  /// The polynomial that runs from `startValue` at `start` to `endValue` at `end` and whose
  /// derivatives of orders 1 to `startOrder` vanish at the start, and 1 to `endOrder` at the end.
  /// It is constant outside [start, end]. Orders 1 and 1 on [0, 1] give 3 s^2 - 2 s^3.
  QelFunctionLaw* CreateSTypeLaw(double start, double startValue, int startOrder, double end,
                                 double endValue, int endOrder) const;

 private:
  friend class QelGeometryLifetime;
  struct Store;

  void Enter(QelGeometry* object) const;
  void Forget(const QelGeometry* object) const;
  void* AllocateLasting(std::size_t size, std::size_t alignment) const;

  const QelTolerance* _Tolerance;
  std::uint64_t _SerialNumber;
  QelExtVyrReplay* _Replay = nullptr;
  bool _C1Modeler = false;
  std::unique_ptr<Store> _Store;
};

/// A new factory. `className` is "QelGeoFactory"; any other raises 0x20008. The scale category is
/// that of `ConvertScaleToScaleCategory`: 3 stands for scale 1.
QelGeoFactory* VyrCreateRootContainer(const char* className = "QelGeoFactory",
                                      int scaleCategory = 3);

/// Destroys a factory and all its objects. Null is ignored, and so is a factory that belongs to a
/// replay extension.
void QelCloseVyrContainer(QelGeoFactory* factory);

/// Closes a factory by `QelCloseVyrContainer`.
struct QelGeoFactoryCloser {
  void operator()(QelGeoFactory* factory) const { QelCloseVyrContainer(factory); }
};

/// A factory that closes at scope exit: `QelGeoFactoryPtr factory(VyrCreateRootContainer());`
using QelGeoFactoryPtr = std::unique_ptr<QelGeoFactory, QelGeoFactoryCloser>;

inline QelGeoFactoryProtected* GetFactoryProtectedInterface(QelGeoFactory* factory) {
  return factory;
}

/// Whether the factory accepts geometry that is only C1. False by default and for null.
inline bool QelVyrC1ModelerIsActive(const QelGeoFactory* factory) {
  return factory != nullptr && factory->IsC1Modeler();
}

}  // namespace galvorn
