#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "galvorn/platform/math/point.h"
#include "galvorn/platform/spline/eval_command.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/spline.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelCartesianPoint;
class QelCrvLimits;
class QelCurve;
class QelFrFNurbsMultiForm;
class QelGeoFactory;
class QelLine;
class QelMathFunctionX;
class QelMathMxNFullMatrix;
class QelMathNurbsBipar;
class QelMathNxNBandSymMatrix;
class QelMathSetOfPoints;
class QelMathSetOfPointsND;
class QelMathTransformation;
class QelNurbsCurve;
class QelNurbsSurface;
class QelPNurbs;
class QelSurface;
class QelSurLimits;
class QelVyrOutput;
struct QelPoleMap;

/// Several NURBS curves, the forms, on one knot vector: the data that operators hand each other.
///
/// - Knot ranks, arcs, poles and forms count from 1, unless a parameter is named `formIndex`.
///   Arrays count from 0: pole j of form f is at j * forms + f, and weights alike.
/// - Poles are Cartesian, never multiplied by their weight; dimension 2 has z = 0. Algorithms work
///   on (wP, w), with the same linear map for every form.
/// - Getters give live data that may be written through, so nothing is cached. The knot vector
///   keeps its address, and so does the pole array while the counts are unchanged.
/// - Reading, evaluation, conversion, `Invert` and affine maps keep a periodic multiform periodic.
///   Every other change clamps it first.
/// - An end order k keeps the point and k derivatives at that end; -1 leaves the end free. With
///   too few poles the higher order is lowered first, down to (0, 0).
/// - Inputs are copied and may be the object's own data. The configuration may be null and changes
///   no result; a null tolerance is the default one. Returned objects and arrays are the caller's
///   (`delete`, `delete[]`); returned geometry is the factory's.
/// - Bad indices, counts or ranges raise `QelMathInputError` 0x20008 and change nothing. A poor
///   fit is never a failure.
///
/// Members that name geometry or a `QelFrFNurbsMultiForm` are defined in `platform/multiform`.
class QelMathNurbsMultiForm {
 public:
  /// Empty: no knot vector, and all counts are 0.
  QelMathNurbsMultiForm();
  /// A deep copy, with the same configuration and tolerance.
  QelMathNurbsMultiForm(const QelMathNurbsMultiForm& other);
  QelMathNurbsMultiForm& operator=(const QelMathNurbsMultiForm& other);
  virtual ~QelMathNurbsMultiForm();

  /// From poles and weights in the order of storage. Dimension 4 is stored as 3. The weights are
  /// read only when `rational` is set; null then stands for weights of 1.
  QelMathNurbsMultiForm(QelSoftwareConfiguration* configuration, const QelMathSetOfPoints& points,
                        int rational, const QelKnotVector& knots, int dimension, int formCount,
                        const double* weights = nullptr, const QelTolerance* tolerance = nullptr);
  /// The same from an array of poles.
  QelMathNurbsMultiForm(QelSoftwareConfiguration* configuration, const QelMathPoint* points,
                        int rational, const QelKnotVector& knots, int dimension, int formCount,
                        const double* weights = nullptr, const QelTolerance* tolerance = nullptr);
  /// From one set of poles per form. Here alone the weights run form after form.
  QelMathNurbsMultiForm(QelSoftwareConfiguration* configuration,
                        const QelMathSetOfPoints* const* forms, int rational,
                        const QelKnotVector& knots, int dimension, int formCount,
                        const double* weights = nullptr, const QelTolerance* tolerance = nullptr);
  /// One Bezier arc on [0, 1], in dimension 3.
  QelMathNurbsMultiForm(QelSoftwareConfiguration* configuration, const QelMathSetOfPoints& points,
                        int polesByForm, int formCount, const QelTolerance* tolerance = nullptr);
  /// Hermite interpolation of one datum per knot, of dimension 2 or 3 per form: a C1 cubic, or a
  /// C2 quintic with second derivatives. Only the values of `knots` are read.
  QelMathNurbsMultiForm(QelSoftwareConfiguration* configuration, const QelKnotVector& knots,
                        const QelMathSetOfPointsND& points,
                        const QelMathSetOfPointsND& firstDerivatives,
                        const QelMathSetOfPointsND* secondDerivatives,
                        const QelTolerance* tolerance = nullptr);
  /// One form on the curve's own parameter. Null limits give the range of its knots, or its current
  /// limits when it has none; limits cut and clamp it.
  /// A p-curve gives (u, v) in dimension 2, or its image on the support with `in3D`. NURBS,
  /// lines and polynomial splines are exact; the rest is C2 quintic arcs within 0.1 resolution.
  QelMathNurbsMultiForm(QelSoftwareConfiguration* configuration, const QelCurve* curve,
                        const QelCrvLimits* limits, const QelTolerance* tolerance = nullptr,
                        bool in3D = false);
  /// The pole rows of a bipar that run along a direction (1 U, 2 V), from the lowest cross value.
  QelMathNurbsMultiForm(QelSoftwareConfiguration* configuration, const QelMathNurbsBipar& bipar,
                        int direction, const QelTolerance* tolerance = nullptr);
  /// The same for a surface, cut to the limits when they are given.
  QelMathNurbsMultiForm(QelSoftwareConfiguration* configuration, int direction,
                        const QelNurbsSurface* surface, const QelSurLimits* limits,
                        const QelTolerance* tolerance = nullptr);
  /// Joins pieces end to end, at their highest degree, from the start of the first; spans keep
  /// their lengths. A junction has multiplicity = degree, and its pole lies in the middle of the
  /// gap. A gap on FORM 1 above `gapTolerance` raises, unless that is negative.
  QelMathNurbsMultiForm(QelSoftwareConfiguration* configuration,
                        const QelMathNurbsMultiForm* const* pieces, int count, double gapTolerance,
                        const QelTolerance* tolerance = nullptr);
  QelMathNurbsMultiForm(QelSoftwareConfiguration* configuration,
                        const QelFrFNurbsMultiForm* const* pieces, int count, double gapTolerance,
                        const QelTolerance* tolerance = nullptr);
  /// The first (border 1) or last (2) form R0 and the next `rowCount` inwards, or as many as exist.
  /// Sign -1 continues them beyond the border: row k = sum of C(k, j) 2^(k-j) (-1)^j Rj.
  QelMathNurbsMultiForm(QelSoftwareConfiguration* configuration,
                        const QelMathNurbsMultiForm& source, int border, int sign, int rowCount,
                        const QelTolerance* tolerance = nullptr);
  /// One form per NURBS curve, in order, homogenised onto the first curve's range as `AddForms`
  /// does. Null curves or a count below 1 raise.
  QelMathNurbsMultiForm(QelSoftwareConfiguration* configuration, const QelNurbsCurve* const* curves,
                        int count, const QelTolerance* tolerance = nullptr);
  QelMathNurbsMultiForm(const QelNurbsCurve* const* curves, int count,
                        const QelTolerance* tolerance = nullptr);
  /// One arc on [0, 1] from ascending powers, coordinate after coordinate.
  static QelFrFNurbsMultiForm* CreateFromCoefficients(QelSoftwareConfiguration* configuration,
                                                      int dimension, int degree,
                                                      const double* coefficients,
                                                      const QelTolerance* tolerance = nullptr);

  /// Redefines the multiform as the constructors do. A null tolerance keeps the present one.
  void Set(const QelMathSetOfPoints& points, int rational, const QelKnotVector& knots,
           int dimension, int formCount, const double* weights = nullptr,
           const QelTolerance* tolerance = nullptr);
  void Set(const QelMathPoint* points, int rational, const QelKnotVector& knots, int dimension,
           int formCount, const double* weights = nullptr, const QelTolerance* tolerance = nullptr);
  void Set(const QelMathSetOfPoints* const* forms, int rational, const QelKnotVector& knots,
           int dimension, int formCount, const double* weights = nullptr,
           const QelTolerance* tolerance = nullptr);

  // Access.

  /// Whether there are no forms.
  bool IsEmpty() const { return _FormCount == 0; }
  /// The number of forms; 0 when empty.
  int GetNumberOfForms() const { return _FormCount; }
  /// The number of poles of one form.
  int GetNumberOfCPsByForm() const { return IsEmpty() ? 0 : GetNumberOfCPs() / _FormCount; }
  /// The poles of all forms.
  int GetNumberOfCPs() const { return static_cast<int>(_Points.size()); }
  /// 2 or 3; 0 when empty.
  int GetDimension() const { return _Dimension; }
  /// The degree of the knot vector; 0 when empty.
  int GetDegree() const { return IsEmpty() ? 0 : _Knots.GetDegree(); }
  /// Whether there are weights.
  bool IsRational() const { return !_Weights.empty(); }
  /// Null when empty.
  const QelKnotVector* GetKnotVector() const { return IsEmpty() ? nullptr : &_Knots; }
  QelKnotVector* GetKnotVector() { return IsEmpty() ? nullptr : &_Knots; }
  /// Never null.
  const QelTolerance* GetTolerance() const;
  /// Keeps the tolerance by address; null stands for the default one.
  void SetTolerance(const QelTolerance* tolerance);
  /// The configuration kept, or null.
  QelSoftwareConfiguration* GetSoftwareConfiguration() const;
  /// Keeps the configuration, which may be null; it changes no result.
  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration);
  /// The index offset of the knot vector.
  int GetIndexOffset() const { return _Knots.GetIndexOffset(); }
  /// Stores the index offset of the knot vector.
  void SetIndexOffset(int offset) { _Knots.SetIndexOffset(offset); }

  /// All poles, live: pole j of form f, from 0, at j * forms + f.
  const QelMathPoint* GetControlPoints() const { return _Points.data(); }
  QelMathPoint* GetControlPoints() { return _Points.data(); }
  /// The poles as x, y, z doubles.
  const double* GetCoordinates() const { return reinterpret_cast<const double*>(_Points.data()); }
  double* GetCoordinates() { return reinterpret_cast<double*>(_Points.data()); }
  /// Null unless rational.
  const double* GetWeights() const { return IsRational() ? _Weights.data() : nullptr; }
  double* GetWeights() { return IsRational() ? _Weights.data() : nullptr; }
  /// One weight per pole, in the order of storage. Makes the multiform rational.
  void SetWeights(const double* weights);
  /// Drops the weights; the poles stay.
  void RemoveWeights(int unused = 0);
  /// Pole `pole` of form `form`, both from 1.
  const QelMathPoint& GetOneControlPoint(int pole, int form = 1) const;
  /// Keeps the weight.
  void SetOneControlPoint(int pole, int form, const QelMathPoint& point);
  /// 1 when not rational.
  double GetOneWeight(int pole, int form = 1) const;
  /// Makes the multiform rational, unless the weight is 1.
  void SetOneWeight(int pole, int form, double weight);
  /// Moves one knot, without checking the order. The poles stay.
  void SetKnotValue(int rank, double value, const QelTolerance* tolerance = nullptr);
  /// Takes a vector of the same degree and pole count. The poles stay.
  void SetKnotVector(const QelKnotVector& knots);

  /// Limits are only a mark, by default the knot range. They follow `Invert` and changes of
  /// parameter, are clipped by a cut, and become the current limits of a curve made from a form.
  bool IsLimited() const { return _Limits.has_value(); }
  /// Marks limits, in either order.
  void SetLimits(double start, double end);
  /// The limits marked, or the knot range.
  void GetLimits(double& start, double& end) const;

  /// The length of the control polygon of a form.
  double GetPolygonLength(int form = 1) const;
  /// Moves all poles. Dimension 2 becomes 3 when they leave the plane z = 0.
  void ApplyTransformation(const QelMathTransformation& transformation);
  /// A new multiform of one form.
  QelFrFNurbsMultiForm* GetOneForm(int formIndex) const;
  /// A new multiform of consecutive forms.
  QelFrFNurbsMultiForm* GetForms(int firstFormIndex, int count) const;
  /// `GetForms` as a value.
  QelMathNurbsMultiForm CopyForms(int firstFormIndex, int count) const;
  /// Reverses the order of the forms.
  void InvertForms();
  /// Appends copies of the forms of `other`; an empty receiver becomes a copy. Different knot
  /// vectors are homogenised onto the receiver's range.
  void AddForms(const QelMathNurbsMultiForm& other);

  /// All forms as one spline: (x, y, z) per form, or (wx, wy, wz, w) when rational.
  QelSpline GetHomogeneousSpline() const;
  /// Takes knots and poles from such a spline, of 3 or 4 doubles per form. Limits are clipped.
  void SetHomogeneousSpline(const QelSpline& spline);

  // Evaluation. Derivatives are by the global parameter. A null denominator raises.

  /// One-sided on that arc; `local` is t minus its first knot. Null outputs are skipped.
  void Eval(int arc, double local, QelCrvEvalCommand command, QelMathPoint* point,
            QelMathVector* d1 = nullptr, QelMathVector* d2 = nullptr, QelMathVector* d3 = nullptr,
            int form = 1) const;
  /// The same at a global parameter.
  void EvalAtParameter(double t, QelCrvEvalCommand command, QelMathPoint* point,
                       QelMathVector* d1 = nullptr, QelMathVector* d2 = nullptr,
                       QelMathVector* d3 = nullptr, int form = 1) const;
  /// The point on an arc. The local parameter comes FIRST here.
  QelMathPoint Eval(double local, int arc, int form) const;
  /// The point at a global parameter.
  QelMathPoint EvalPoint(double t, int form = 1) const;
  /// The point as `GetDimension()` doubles.
  void EvalND(int arc, double local, double* out, int form = 1) const;
  /// The point and the derivatives up to any order: x, y, z for each of the order + 1.
  void EvalDerivatives(int arc, double local, int order, double* out, int form = 1) const;

  /// Fills each array that is not null with one new polynomial of the local parameter per arc.
  /// Entries are null for z in dimension 2 and for w when not rational; when rational, x, y and z
  /// are the numerators.
  void GetEquations(int formIndex, QelMathPolynomX** x, QelMathPolynomX** y, QelMathPolynomX** z,
                    QelMathPolynomX** w = nullptr) const;
  /// The same for one arc (from 1): one polynomial per output.
  void GetEquations(int arc, int formIndex, QelMathPolynomX** x, QelMathPolynomX** y,
                    QelMathPolynomX** z, QelMathPolynomX** w) const;
  /// The same for all forms, at formIndex * arcs + arc - 1.
  void GetEquations(QelMathPolynomX** x, QelMathPolynomX** y, QelMathPolynomX** z) const;
  /// The new squares of the equations of the first form on arc 1.
  void GetSquaredEquations(QelMathPolynomX*& x, QelMathPolynomX*& y, QelMathPolynomX*& z) const;
  /// Three new functions of the global parameter, weights included, on a snapshot of the form.
  void GetGlobalEquation(int formIndex, QelMathFunctionX*& x, QelMathFunctionX*& y,
                         QelMathFunctionX*& z) const;
  /// 1 when the derivatives 0 to `order` of all forms agree within the tolerance across the end
  /// of arc `junction`, else 0.
  int Check_Cn(double tolerance, int junction, int order) const;

  // Exact changes, in place.

  /// RAISES the multiplicity of a value to min(multiplicity, degree); it never adds to it. A value
  /// within `tolerance` of a knot is that knot. End knots and values outside change nothing.
  void KnotInsertion(double value, int multiplicity, double tolerance = 0.0);
  /// The same for values in any order, in one pass.
  void MultipleKnotInsertion(const double* values, const int* multiplicities, int count,
                             double tolerance = 0.0);
  /// Every multiplicity grows with the degree. 0 or less does nothing.
  void IncreaseDegree(int increment);
  /// Restricts to [start, end] on the same parameter. The bounds are clipped to the range and snap
  /// to a knot within `tolerance`, so no sliver arises. An empty interval raises.
  void ActiveSplit(double start, double end, double tolerance = 0.0);
  /// The same with the range as an array.
  void ActiveSplit(const double range[2], double tolerance = 0.0);
  /// What `ActiveSplit` would leave, as a value; its cost is that of the piece alone.
  QelMathNurbsMultiForm CopyRange(double start, double end, double tolerance = 0.0) const;
  /// `ActiveSplit` that always clamps. On a periodic multiform the range may cross the seam, or lie
  /// in another period.
  void RestrictAndClamp(double start, double end);
  /// A new array of count + 1 new pieces, cut at ascending inner values.
  QelFrFNurbsMultiForm** Explode(const double* values, int count) const;
  /// `Explode` as values.
  std::vector<QelMathNurbsMultiForm> CopyPieces(std::span<const double> cuts) const;
  /// t becomes first + last - t, so the range stays.
  void Invert();
  /// Maps the parameter affinely; the end knots become exactly these.
  void ChangeParametricSpace(double start, double end);
  /// Clamps a periodic multiform.
  void RemovePeriodicity();
  /// MOVES the first or last knot: outwards the end polynomial continues, inwards it cuts.
  /// Answers 0; or 1, with nothing changed, for another rank, an empty range, or a weight that
  /// would vanish or change sign.
  ///
  /// The weights of a rational end arc stretched far may change sign although the arc's weight
  /// stays away from 0 all along it: with `mostArcs` above 0 the continued part then becomes 1,
  /// 2, 4 ... up to `mostArcs` arcs of equal length, the former end a knot, until every weight
  /// keeps the sign of the others. Only a weight that vanishes between the former end and the new
  /// one, or comes too near for so many arcs, still answers 1.
  int ParametricExtend(int rank, double value, int mostArcs = 0);
  /// Rescales the pieces between knots of multiplicity >= degree so that the speeds, summed over
  /// the forms, agree there. The first piece stays. Option 1 then scales the range to the mean
  /// length of the control polygons.
  void NormalReparametrisationForC1(int option = 0);
  /// The inner knots where degree - multiplicity < continuity, rising.
  std::vector<double> GetKnotsBelowContinuity(int continuity) const;
  /// A new array of new pieces, cut at those knots even where the shape is smooth.
  QelFrFNurbsMultiForm** ConvertToContinuousNurbsMultiFormes(int continuity, int& count) const;

  // Approximating changes, in place. Each is exact when the result can hold the forms.

  /// Takes exactly that degree and those knots, clamped; a different range is matched affinely.
  /// When they cannot hold the forms, this is continuous least squares under the end orders. When
  /// a weight would change sign, the Cartesian curves are fitted and the result is not rational.
  void ChangeKnotVector(const QelKnotVector& knots, int startOrder = 0, int endOrder = 0);
  /// The new Gram matrix A of `knots`, and the new mixed one B (new by old poles): with free ends,
  /// A^-1 B maps the present poles to those on `knots`.
  void GetChangeKnotVectorMatrices(const QelKnotVector& knots, QelMathNxNBandSymMatrix*& gram,
                                   QelMathMxNFullMatrix*& mixedGram) const;
  /// `ChangeKnotVector`'s least squares with a weight on each of the even cells into which
  /// `cellWeights` cuts the new range: it minimises the sum over the cells of the weight times the
  /// integral of the squared difference there. The weights must be positive and finite. Unlike
  /// `ChangeKnotVector` it fits even where the knots could hold the forms.
  void ChangeKnotVectorWeighted(const QelKnotVector& knots, std::span<const double> cellWeights,
                                int startOrder = 0, int endOrder = 0);
  /// Upwards exact; downwards a fit on `QelKnotVector::SetDegree` of the present vector. A quintic
  /// with triple inner knots lowered to 4 or 3 with orders (0, 0) keeps its points at the knots.
  void SetDegree(int degree, int startOrder = 0, int endOrder = 0);
  /// `SetDegree` by an amount, never below degree 1. 0 or less does nothing.
  void DecreaseDegree(int amount, int startOrder = 0, int endOrder = 0);
  /// Takes up to `count` off the multiplicity of an inner knot, whatever the deformation. Only
  /// nearby poles move, and never the end ones. Any other value changes nothing.
  void NaturalKnotRemoval(double value, int count);
  /// Removes knots within the tolerance, keeping the end points and the range. Order 0 removes all
  /// it can; a higher order is the continuity to reach, after a rescaling for C1.
  void OptimiseContinuities(double tolerance, int order, int unused1 = 0, int unused2 = 0,
                            int unused3 = 0);

  // Geometry, from form 1. A null factory or an empty multiform gives null.

  /// One curve of any continuity.
  QelNurbsCurve* ConvertToNurbsCurve(const QelGeoFactory* factory) const;
  /// Same as `ConvertToNurbsCurve`.
  QelNurbsCurve* CreateCurve(const QelGeoFactory* factory) const;
  /// The same from another form.
  QelNurbsCurve* ConvertToNthNurbsCurve(const QelGeoFactory* factory, int formIndex) const;
  /// (x, y) as (u, v) on the surface, or on a new XY plane when that is null.
  QelPNurbs* ConvertToPNurbs(const QelGeoFactory* factory, QelSurface* surface) const;
  /// A new array of C2 curves, in order, cut by multiplicity. A positive tolerance first makes C2
  /// the knots that it can.
  QelNurbsCurve** ConvertToC2NurbsCurves(const QelGeoFactory* factory, int& count,
                                         double tolerance = 0.0) const;
  /// The same on a surface.
  QelPNurbs** ConvertToC2PNurbs(const QelGeoFactory* factory, QelSurface* surface, int& count,
                                double tolerance = 0.0) const;
  // Surfaces through the forms. U runs across the forms, the interpolation parameter, and V along
  // them. An existing surface is redefined in place and returned: its address, the reference of its
  // limits and its p-curves stay valid. Null answers leave it as it was.

  /// The quintic Hermite surface whose U knots are the parameters, of inner multiplicity 3, with
  /// poles in closed form. The three sets hold one point per form; a derivative point holds the
  /// derivatives of the form's poles end to end, `mode` values per pole. Two consecutive forms at
  /// one parameter are a kink: one knot of multiplicity 5, each side with its own derivatives.
  /// - Mode 3: Cartesian poles and derivatives. A rational multiform keeps the weights of form 1
  ///   across the forms.
  /// - Mode 4: the poles are ALREADY multiplied by their weights (marched rational sections), and
  ///   the derivatives are those of (wx, wy, wz, w). The surface has Cartesian poles.
  /// Null for fewer than 2 distinct parameters, parameters that decrease, sizes that do not fit,
  /// another mode, or a weight that is not positive. The last argument has no effect.
  QelNurbsSurface* QuinticInterpolToNurbsSurface(const QelGeoFactory* factory,
                                                 const QelMathSetOfPointsND* parameters,
                                                 const QelMathSetOfPointsND* firstDerivatives,
                                                 const QelMathSetOfPointsND* secondDerivatives,
                                                 QelNurbsSurface* existing = nullptr, int mode = 3,
                                                 const void* unused = nullptr) const;
  /// The surface through the forms, in homogeneous coordinates, by one banded factorisation.
  /// - A vector with one pole per form is used as it is, the forms at its Greville abscissae;
  ///   tangents are then ignored.
  /// - A vector with one knot per form gives the C2 cubic through the forms at those knots; null
  ///   gives the same on chord lengths summed over all poles. Free ends are not-a-knot.
  /// - Tangents are two points, start and end, of 3 values per pole: derivatives across the forms,
  ///   of which only the directions count. Each is scaled to the end speed of its pole's free-end
  ///   interpolant, so that surfaces that share a border pole stay joined. A null point leaves its
  ///   end free.
  /// What it cannot interpolate raises `QelMathInputError` 0x20008, its second parameter naming
  /// the cause, and leaves an existing surface as it was: no factory, fewer than 2 forms, any
  /// other vector, tangents of another size, coincident forms without a vector, a value that is
  /// not finite, or a weight that is not positive, given or interpolated across the forms.
  QelNurbsSurface* InterpolToNurbsSurface(const QelGeoFactory* factory,
                                          const QelKnotVector* knots = nullptr,
                                          const QelMathSetOfPointsND* tangents = nullptr,
                                          QelNurbsSurface* existing = nullptr) const;
  /// One new point per pole, and one new line per leg of the control net that is not null, in new
  /// arrays; the caller removes the geometry and deletes the arrays.
  void VisuPoles(const QelGeoFactory* factory, QelCartesianPoint**& points, int& pointCount,
                 QelLine**& lines, int& lineCount) const;

  /// Redefines that very curve, and resets its limits. The option has no effect.
  void SetGlobalNurbsCurve(QelNurbsCurve* curve, int option = 0) const;
  /// The same for a curve on a surface, from (x, y).
  void SetGlobalPNurbs(QelPNurbs* curve, int option = 0) const;
  /// Does nothing: `SetGlobalNurbsCurve` has already opened the limits.
  void ExtrapolANurbsCurve(QelNurbsCurve* /*curve*/) const {}

 private:
  struct Range {
    double start;
    double end;
  };

  void RequireForms() const;
  int IndexOf(int pole, int form) const;
  QelMathNurbsMultiForm CopySettings() const;
  void ClipLimits();
  void MapLimits(Range from, Range to);
  void Join(std::span<const QelMathNurbsMultiForm* const> pieces, double gapTolerance);
  QelMathNurbsMultiForm CopyMapped(const QelPoleMap& map) const;
  void Refine(const QelKnotVector& knots);
  bool RefineIfHeldBy(const QelKnotVector& knots);
  void Fit(const QelKnotVector& knots, int startOrder, int endOrder, bool throughKnots);

  QelFrFConfiguration _Configuration;
  const QelTolerance* _Tolerance = nullptr;
  QelKnotVector _Knots;
  int _Dimension = 0;
  int _FormCount = 0;
  std::vector<QelMathPoint> _Points;
  std::vector<double> _Weights;  // empty unless rational
  std::optional<Range> _Limits;
};

/// The local errors of a fit toward the least largest error: `errors[i]`, not negative, at
/// `parameters[i]` of the new range.
using QelFitErrors =
    std::function<void(const QelMathNurbsMultiForm& fit, std::span<const double> parameters,
                       std::span<double> errors)>;

/// How `QelChangeKnotVectorTowardsMinimax` weighs and reads a fit.
struct QelMinimaxFitRounds {
  int cells = 64;          // even cells of the new range, one weight each
  int samplesPerCell = 5;  // errors read on a cell, its two ends included
  int rounds = 16;         // fits at most
};

/// Fits `form` on `knots` toward the least largest error by Lawson's iteration: from even weights,
/// each round fits by `ChangeKnotVectorWeighted` and multiplies each cell's weight by the largest
/// error read on it, so that the weight gathers where the fit misses most. It stops once two
/// rounds in a row bring the largest error no lower, or after the last round. `form` takes the fit
/// of the least largest error read, which is answered (`QelMathInfinite` where every fit read
/// NaN; the first fit is then kept). The first round is the even least squares of
/// `ChangeKnotVector`, read on cells.
double QelChangeKnotVectorTowardsMinimax(QelMathNurbsMultiForm& form, const QelKnotVector& knots,
                                         int startOrder, int endOrder, const QelFitErrors& errors,
                                         const QelMinimaxFitRounds& rounds = {});

/// The local errors of a fit of one form (from 1) toward the least largest error, read on the
/// whole multiform in which that form stands fitted: as `QelFitErrors`.
using QelFormFitErrors =
    std::function<void(const QelMathNurbsMultiForm& fit, int form,
                       std::span<const double> parameters, std::span<double> errors)>;

/// `ChangeKnotVector`, then each form of `forms` in that order fitted again on its own by
/// `QelChangeKnotVectorTowardsMinimax` toward the least largest of its errors, the others standing
/// as fitted so far: each form has its own weights, so that the weights of one do not follow the
/// errors of another. A form whose fit alone would not keep the multiform's rationality keeps the
/// least squares. Answers the largest of the forms' largest errors read.
double QelChangeFormsKnotVectorTowardsMinimax(QelMathNurbsMultiForm& form,
                                              const QelKnotVector& knots, int startOrder,
                                              int endOrder, std::span<const int> forms,
                                              const QelFormFitErrors& errors,
                                              const QelMinimaxFitRounds& rounds = {});

/// Prints the knots, poles and weights as free text.
void QelMathNurbsMultiFormDump(const QelMathNurbsMultiForm& multiform, QelVyrOutput& output);

/// Does nothing: a constructor that raises leaves nothing behind.
inline void QelFrFNurbsMultiFormFreeLastUnConstructedObject() {}

}  // namespace galvorn
