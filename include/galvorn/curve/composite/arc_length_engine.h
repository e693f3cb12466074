#pragma once

#include <array>
#include <memory>
#include <vector>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelCrvLengths;
class QelFrFCompositeCurve;
class QelMathStream;

/// Reads a chain as a function X(s) of its arc length, in which a G2 chain is C2.
///
/// s becomes a curve i (from 0) and its parameter t(s); a junction belongs to the EARLIER curve.
/// An s outside the chain raises `QelGeometricObjectsInternalError` 0x20006. Missing data is
/// reported, and gives `QeldoubleMax` or null.
///
/// The coordinate functions of a chain share one engine, so it caches its last results. Pointers
/// that it answers lead into those caches. What the constructors are given is borrowed.
class QelG2IntoC2CommonEngine : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelG2IntoC2CommonEngine, QelVyrVirtual);

  /// Measures the curves itself. The chain needs a configuration for that.
  explicit QelG2IntoC2CommonEngine(QelFrFCompositeCurve* chain);

  /// With the n + 1 values of s at the vertices, and a length operator for each curve.
  QelG2IntoC2CommonEngine(QelFrFCompositeCurve* chain, const QelRawColldouble* abscissae,
                          QelCrvLengths* const* lengths, QelSoftwareConfiguration* configuration);

  /// With t(s) given by curves. The first coordinate x(s) of curve i grows along the chain from
  /// offset i, and x - offset is the distance in t from the start of curve i along the chain.
  QelG2IntoC2CommonEngine(QelFrFCompositeCurve* chain, const QelListPtrQelCurve* paramCurves,
                          const QelRawColldouble* offsets, const QelRawColldouble* abscissae,
                          QelSoftwareConfiguration* configuration);

  QelG2IntoC2CommonEngine(const QelG2IntoC2CommonEngine&) = delete;
  QelG2IntoC2CommonEngine& operator=(const QelG2IntoC2CommonEngine&) = delete;
  ~QelG2IntoC2CommonEngine() override;

  /// In 2D mode the curves are p-curves, X is (u, v), and what needs a third coordinate is refused.
  void Set2DRepresentationToImprove(unsigned char in2D);

  // ---- The abscissa ----

  /// The s of the chain's end.
  double GetTotalCCVLength() const;
  /// The range of s on a curve. A bad index writes nothing.
  void GetGlobalExtremitiesOfCrv(int curve, double& start, double& end) const;
  /// The polynomial arcs of all curves, within the chain's limits.
  int GetTotalNumberOfArcs() const;

  /// The curve and its parameter at s.
  void GlobalToLocal(const double& s, int& curve, double& t);
  /// The parameter at s on a given curve, by its length operator. Answers 0; 1 for a bad index, 2
  /// before the curve, 3 beyond it, 99 for missing data.
  int GlobalCurvLinParamToLocalParam(int curve, const double& s, double& t) const;

  // ---- X(s) and its derivatives by s ----

  /// The coordinates of X(s).
  double* NewEval(const double& s);
  double EvalX(const double& s);
  double EvalY(const double& s);
  double EvalZ(const double& s);

  /// dX/ds, one coordinate at a time.
  double EvalFirstDeriv_X(const double& s) { return EvalFirstDeriv_i(s, 0); }
  double EvalFirstDeriv_Y(const double& s) { return EvalFirstDeriv_i(s, 1); }
  double EvalFirstDeriv_Z(const double& s) { return EvalFirstDeriv_i(s, 2); }

  /// The second derivative, one coordinate at a time.
  double EvalSecondDeriv_X(const double& s) { return EvalSecondDeriv_i(s, 0); }
  double EvalSecondDeriv_Y(const double& s) { return EvalSecondDeriv_i(s, 1); }
  double EvalSecondDeriv_Z(const double& s) { return EvalSecondDeriv_i(s, 2); }

  /// All three coordinates at once. They answer s, t'(s) and t''(s).
  double EvalPoint3D(const double& s, QelMathPoint& point);
  double EvalFirstDeriv3D(const double& s, QelMathVector& derivative);
  double EvalSecondDeriv3D(const double& s, QelMathVector& derivative);

  // ---- The factors of the chain rule ----

  /// The derivatives of the curve by its own t, at t(s). `curve` receives its index.
  double* EvalNewFirstDerivX_T(const double& s, int& curve);
  void EvalNewUpToSecondDerivX_T(const double& s, int& curve, double*& first, double*& second);

  /// t'(s) and t''(s) on that curve.
  double EvalNewFirstDerivT_S(const double& s, int& curve);
  double EvalNewSecondDerivT_S(const double& s, int& curve);

  // ---- Streams ----

  /// Always true.
  unsigned char IsStreamable(int version, unsigned char& answer) const;
  /// Needs a geometry stream. Curves of t(s) are not written: the engine read measures lengths.
  void Stream(QelMathStream& stream, const char* label = "") const;
  /// A new engine that owns its chain; null when the stream holds none or is inconsistent.
  static QelG2IntoC2CommonEngine* UnStream(QelMathStream& stream, const QelTolerance& tolerance,
                                           const char* label = "");

 private:
  /// The last result of one kind, with the s and the curve that it belongs to.
  template <class Value>
  struct Cached {
    double s = QeldoubleMax;
    int curve = -1;
    Value value{};
  };

  void ReadEpsilons();
  void CreateLengthOperators();
  void AccumulateLengths();
  bool HasAbscissae() const;
  bool IsReversed(int curve) const;
  const QelCrvLengths* LengthOperator(int curve) const;
  double LengthFromLowEnd(int curve, double fromStart) const;
  const QelCurve* ParamCurve(int curve) const;

  bool LocateAbscissa(double s, int& curve) const;
  bool ComputeParam(double s, int curve, const QelCrvLimits& limits, double& t) const;
  double SnapToLimits(double t, double low, double high) const;
  bool EvalCurve(double s, int order, QelCrvDerivatives& values);
  double ParamDerivative(double s, int curve, int order) const;
  double EvalCoordinate(double s, int coordinate);
  double EvalFirstDeriv_i(double s, int coordinate);
  double EvalSecondDeriv_i(double s, int coordinate);

  QelFrFCompositeCurve* _Chain;
  int _CurveCount = 0;
  QelFrFConfiguration _Configuration;
  const QelRawColldouble* _Abscissae = nullptr;
  QelCrvLengths* const* _Lengths = nullptr;
  const QelListPtrQelCurve* _ParamCurves = nullptr;
  const QelRawColldouble* _Offsets = nullptr;
  double _LengthEpsilon = 0;
  double _SnappingEpsilon = 0;
  bool _UsesLengths = true;
  bool _In2D = false;
  bool _StreamsAbscissae = true;

  // What the pointers above lead to, when the engine made it.
  bool _OwnsChain = false;
  QelRawColldouble _OwnAbscissae;
  std::vector<std::unique_ptr<QelCrvLengths>> _OwnLengths;
  std::vector<QelCrvLengths*> _OwnLengthPointers;

  Cached<QelCrvParam> _Position;
  Cached<QelMathVector> _Point;
  Cached<QelMathVector> _FirstDeriv;
  Cached<std::array<QelMathVector, 2>> _BothDerivs;
  Cached<double> _ParamFirstDeriv;
  Cached<double> _ParamSecondDeriv;
};

}  // namespace galvorn
