#pragma once

#include <functional>
#include <span>
#include <vector>

#include "galvorn/platform/spline/multiform.h"
#include "galvorn/platform/spline/parameterization_option.h"

namespace galvorn {

class QelFrFNurbsBipar;
class QelMathFunctionXY;
class QelMathGridOfPoints;

/// Direction codes. A direction names the parameter that rows of poles RUN ALONG.
inline constexpr int kAlongU = 1;
inline constexpr int kAlongV = 2;

/// A point of a bipar and its partial derivatives; those above the order asked for are null.
struct QelBiparDerivatives {
  QelMathPoint point;
  QelMathVector du, dv;
  QelMathVector duu, duv, dvv;
  QelMathVector duuu, duuv, duvv, dvvv;
};

/// A NURBS patch as plain data: a "bi-parametric" multiform.
///
/// Poles count from 1 in accessors. In arrays pole (iU, iV), from 0, is at iU * nV + iV, and
/// weights alike; MATRICES over a bipar use iU + nU * iV instead. Each change is that of
/// `QelMathNurbsMultiForm` applied to all rows, and all its conventions hold here.
class QelMathNurbsBipar {
 public:
  /// Empty: no knot vectors, and all counts are 0.
  QelMathNurbsBipar();
  /// A deep copy.
  QelMathNurbsBipar(const QelMathNurbsBipar& other);
  QelMathNurbsBipar& operator=(const QelMathNurbsBipar& other);
  virtual ~QelMathNurbsBipar();

  /// From poles and weights in the order of storage.
  QelMathNurbsBipar(QelSoftwareConfiguration* configuration, const QelMathSetOfPoints& points,
                    int rational, const QelKnotVector& knotsU, const QelKnotVector& knotsV,
                    int countU, int countV, const double* weights = nullptr,
                    const QelTolerance* tolerance = nullptr);
  QelMathNurbsBipar(QelSoftwareConfiguration* configuration, const QelMathPoint* points,
                    int rational, const QelKnotVector& knotsU, const QelKnotVector& knotsV,
                    int countU, int countV, const double* weights = nullptr,
                    const QelTolerance* tolerance = nullptr);
  /// One Bezier patch on [0, 1] x [0, 1].
  QelMathNurbsBipar(QelSoftwareConfiguration* configuration, const QelMathSetOfPoints& points,
                    int countU, int countV, const QelTolerance* tolerance = nullptr);
  QelMathNurbsBipar(QelSoftwareConfiguration* configuration, const QelMathPoint* points, int countU,
                    int countV, const QelTolerance* tolerance = nullptr);
  /// The forms RUN ALONG the direction; `crossKnots` lies across, with one pole per form. (The
  /// stacking constructor of `QelFrFNurbsBipar` names the direction across instead.)
  QelMathNurbsBipar(QelSoftwareConfiguration* configuration, const QelMathNurbsMultiForm& rows,
                    const QelKnotVector& crossKnots, int direction,
                    const QelTolerance* tolerance = nullptr);
  /// An exact copy of a surface, or of its part within the limits, on the same (u, v).
  QelMathNurbsBipar(QelSoftwareConfiguration* configuration, const QelNurbsSurface* surface,
                    const QelSurLimits* limits, const QelTolerance* tolerance = nullptr);

  // Access.

  /// Whether there are no poles.
  bool IsEmpty() const { return _Rows.IsEmpty(); }
  /// The number of poles along U.
  int GetNumberOfCPsU() const { return _Rows.GetNumberOfCPsByForm(); }
  /// The number of poles along V.
  int GetNumberOfCPsV() const { return _Rows.GetNumberOfForms(); }
  /// The degree along U; 0 when empty.
  int GetDegreeU() const { return _Rows.GetDegree(); }
  /// The degree along V; 0 when empty.
  int GetDegreeV() const { return IsEmpty() ? 0 : _KnotsV.GetDegree(); }
  /// Null when empty.
  const QelKnotVector* GetKnotVectorU() const { return _Rows.GetKnotVector(); }
  QelKnotVector* GetKnotVectorU() { return _Rows.GetKnotVector(); }
  /// Null when empty.
  const QelKnotVector* GetKnotVectorV() const { return IsEmpty() ? nullptr : &_KnotsV; }
  QelKnotVector* GetKnotVectorV() { return IsEmpty() ? nullptr : &_KnotsV; }
  /// The vector of a direction.
  const QelKnotVector* GetKnotVector(int direction) const;
  /// Whether the bipar has weights.
  bool IsRational() const { return _Rows.IsRational(); }
  /// Gives weights of 1 to a bipar that has none.
  void MakeRational();
  /// All poles, (iU, iV) from 0 at iU * nV + iV; live data.
  const QelMathPoint* GetControlPoints() const { return _Rows.GetControlPoints(); }
  QelMathPoint* GetControlPoints() { return _Rows.GetControlPoints(); }
  /// Null unless rational.
  const double* GetWeights() const { return _Rows.GetWeights(); }
  double* GetWeights() { return _Rows.GetWeights(); }
  /// Never null.
  const QelTolerance* GetTolerance() const { return _Rows.GetTolerance(); }
  /// A null tolerance stands for the default one.
  void SetTolerance(const QelTolerance* tolerance);
  /// The configuration kept, or null; it changes no result.
  QelSoftwareConfiguration* GetSoftwareConfiguration() const;
  /// Keeps the configuration, which may be null.
  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration);
  /// The index offsets of the two knot vectors, only stored.
  int GetIndexOffsetU() const { return _Rows.GetIndexOffset(); }
  int GetIndexOffsetV() const { return _KnotsV.GetIndexOffset(); }
  /// Sets the index offsets of the two knot vectors.
  void SetIndexOffsetU(int offset) { _Rows.SetIndexOffset(offset); }
  void SetIndexOffsetV(int offset) { _KnotsV.SetIndexOffset(offset); }
  /// Limits are only a mark, as on a multiform.
  bool IsLimitedU() const { return _Rows.IsLimited(); }
  /// Whether limits were set along V.
  bool IsLimitedV() const { return _LimitedV; }
  /// The limits along a direction; by default its knot range.
  void GetLimitsU(double& start, double& end) const { _Rows.GetLimits(start, end); }
  void GetLimitsV(double& start, double& end) const;
  /// Marks limits along a direction, in either order.
  void SetLimitsU(double start, double end) { _Rows.SetLimits(start, end); }
  void SetLimitsV(double start, double end);
  /// Whether the two border rows across a direction meet within the resolution.
  bool IsClosed(int direction) const;

  /// Pole (iU, iV), both from 1.
  const QelMathPoint& GetOneControlPoint(int iU, int iV) const;
  /// Keeps the weight.
  void SetOneControlPoint(int iU, int iV, const QelMathPoint& point);
  /// 1 when not rational.
  double GetOneWeight(int iU, int iV) const;
  /// Makes the bipar rational, unless the weight is 1.
  void SetOneWeight(int iU, int iV, double weight);
  /// The poles along U at one rank in V.
  void GetRowsU(int iV, QelMathSetOfPoints& poles) const;
  /// The poles along V at one rank in U.
  void GetColumnV(int iU, QelMathSetOfPoints& poles) const;
  /// All poles; the row is the U index.
  void GetGridOfPoints(QelMathGridOfPoints& grid) const;
  /// Moves all poles.
  void ApplyTransformation(const QelMathTransformation& transformation);

  /// The point and its partial derivatives up to an order of at most 3.
  void Eval(double u, double v, int order, QelBiparDerivatives& out) const;
  /// The point alone.
  QelMathPoint EvalPoint(double u, double v) const;

  /// The pole rows that run along a direction, as a multiform with the limits of that direction.
  QelMathNurbsMultiForm CopyRows(int direction) const;
  /// The inverse: takes over the degree, knots, limits and poles along a direction. The number of
  /// forms must be the number of poles across.
  void SetGlobal(const QelMathNurbsMultiForm& rows, int direction);

  // Changes, in place.

  /// Raises the degree along a direction, exactly; 0 or less does nothing.
  void IncreaseDegreeU(int increment);
  void IncreaseDegreeV(int increment);
  /// Sets the degree along a direction: upwards exactly, downwards by a fit that keeps the end
  /// orders, as `QelMathNurbsMultiForm::SetDegree` does.
  void SetDegreeU(int degree, int lowOrder = 0, int highOrder = 0);
  void SetDegreeV(int degree, int lowOrder = 0, int highOrder = 0);
  /// `count` comes back as the number of degrees really removed.
  void DecreaseDegreeU(int& count, int lowOrder = 0, int highOrder = 0);
  void DecreaseDegreeV(int& count, int lowOrder = 0, int highOrder = 0);
  /// RAISES the multiplicity of the value to min(multiplicity, degree).
  void KnotInsertionU(double value, int multiplicity);
  void KnotInsertionV(double value, int multiplicity);
  /// Takes up to `count` off the multiplicity, whatever the deformation.
  void KnotRemovalU(double value, int count);
  void KnotRemovalV(double value, int count);
  /// Takes that knot vector along a direction, as `QelMathNurbsMultiForm::ChangeKnotVector`.
  void ChangeKnotVector(const QelKnotVector& knots, int direction, int startOrder = 0,
                        int endOrder = 0);
  /// The errors of a bipar whose row `row` (from 1, a rank across) is fitted along a direction, at
  /// parameters of that direction.
  using RowFitErrors =
      std::function<void(const QelMathNurbsBipar& fit, int row, std::span<const double> parameters,
                         std::span<double> errors)>;
  /// Takes that knot vector along a direction by `QelChangeFormsKnotVectorTowardsMinimax` on the
  /// rows, those of `rows` fitted again in that order, the errors read on the whole bipar so
  /// fitted; answers the largest of the rows' largest errors.
  double ChangeKnotVectorTowardsMinimax(const QelKnotVector& knots, int direction, int startOrder,
                                        int endOrder, std::span<const int> rows,
                                        const RowFitErrors& errors,
                                        const QelMinimaxFitRounds& rounds = {});
  /// Maps the parameter affinely onto [start, end].
  void ChangeParametricSpaceLimitsU(double start, double end);
  void ChangeParametricSpaceLimitsV(double start, double end);
  /// t becomes FACTOR * t + OFFSET, unlike the multiform's member of that name.
  void ChangeParametricSpaceU(double factor, double offset);
  void ChangeParametricSpaceV(double factor, double offset);
  /// `QelMathNurbsMultiForm::NormalReparametrisationForC1` in each direction.
  void NormalReparametrisationForC1(int optionU = 0, int optionV = 0);
  /// Restricts to two ranges. A range of zero width gives that iso-curve repeated, on one arc of
  /// 1e-9 of the former range.
  void ActiveSplit(const double rangeU[2], const double rangeV[2]);
  /// `ActiveSplit` that always clamps. In a periodic direction the range may cross the seam.
  void RestrictAndClamp(const double rangeU[2], const double rangeV[2]);
  /// A new array of count + 1 new bipars, cut at ascending inner values of a direction.
  QelFrFNurbsBipar** Explode(const double* values, int count, int direction = kAlongU) const;
  /// `Explode` as values.
  std::vector<QelMathNurbsBipar> CopyPieces(std::span<const double> cuts, int direction) const;
  /// The parameter becomes first + last - t.
  void InvertU();
  void InvertV();
  /// The same along a direction.
  void Invert(int direction);
  /// new(v, u) = old(u, v).
  void ExchangeUV();

  // Geometry; defined in `platform/multiform`. The options have no effect.

  /// One surface of any continuity; null for a null factory or an empty bipar.
  QelNurbsSurface* ConvertToNurbsSurface(const QelGeoFactory* factory, int option = 0) const;
  /// Redefines that very surface, even when it is locked, and resets its limits. Its p-curves stay
  /// usable.
  void SetGlobalNurbsSurface(QelNurbsSurface* surface, int option = 0) const;
  /// The patch cut into C2 surfaces, judged by shape. On a copy, each knot below C2 is first made
  /// C2 where all rows together move by less than 0.01 resolution; the patch is then cut at the
  /// knots still below C2. A new array: piece (i, j) at i * countV + j, all on the bipar's
  /// parameters, so a patch that is C2 in shape gives one surface. Null, with counts of 0, without
  /// a factory or for an empty bipar. The option has no effect.
  QelNurbsSurface** ConvertToC2NurbsSurfaces(const QelGeoFactory* factory,
                                             QelParameterizationOption option,
                                             int* countU = nullptr, int* countV = nullptr) const;
  /// The same, with the total count.
  QelNurbsSurface** ConvertToC2NurbsSurfaces(const QelGeoFactory* factory, int& count) const;
  /// Three new functions x, y, z of (u, v), weights included, with exact derivatives to order 3.
  /// They share one snapshot of the patch, which lives as long as the last of them.
  void GetGlobalEquation(QelMathFunctionXY*& x, QelMathFunctionXY*& y, QelMathFunctionXY*& z) const;
  /// Does nothing: `SetGlobalNurbsSurface` has already opened the limits.
  void ExtrapolANurbsSurface(QelNurbsSurface* /*surface*/) const {}

 private:
  template <class Change>
  void ChangeRows(int direction, const Change& change);

  QelMathNurbsMultiForm _Rows;  // along U: its order of storage is the bipar's
  QelKnotVector _KnotsV;
  bool _LimitedV = false;
  double _LimitsV[2] = {0.0, 0.0};
};

}  // namespace galvorn
