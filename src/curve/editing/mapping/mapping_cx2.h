#pragma once

#include <vector>

#include "galvorn/curve/editing/parameter_mapping.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelGeoFactory;
class QelSurface;

/// The mapping as a monotone piecewise quintic s(t), broken at the knots of both curves.
class QelMapParamCrvCrvCx2 : public QelMapParamCrvCrv {
 public:
  QelMapParamCrvCrvCx2(QelSoftwareConfiguration* configuration, QelCurve* reference,
                       QelCurve* target)
      : _Configuration(configuration), _Reference(reference), _Target(target), _Given(target) {}

  void SetTolerance(double tolerance) override {
    QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
    _Tolerance = tolerance;
  }
  void SetContactMode(int mode) override { _ContactForbidden = mode == 1 ? 0 : 1; }
  void SetLimits(double start, double end) override {
    QelRequireFinite(start, "start", QelInputErrorClass::kOperator);
    QelRequireFinite(end, "end", QelInputErrorClass::kOperator);
    _Start = start;
    _End = end;
  }
  void Run() override;
  int GetDiagnostic() const override { return _Result; }
  int GetTargetCurve(QelCurve*& curve) const override {
    curve = _Target;
    return _Extended;
  }
  double Eval(double t, int order) const override;
  void ShrinkStorage() override;

 private:
  /// A curve's point and derivatives, one-sided at a knot: `side` > 0 the arc after, < 0 before.
  struct Jet {
    QelMathPoint point;
    QelMathVector d[3];
  };
  /// t, s(t) and its derivatives, with the speed of the target there, which turns a miss of s
  /// into a length.
  struct Sample {
    double t, s, ds, d2s, speed;
  };
  struct Breakpoint {
    double t, s;
  };

  Jet Evaluate(const QelCurve* curve, double u, int order, int side = 0) const;
  double Epsilon() const;
  int ComputeEndCorrespondence();
  int CorrespondEnd(bool atStart, const QelMathPoint& p, const QelMathVector& n);
  bool ExtendTarget(double at, double length);
  bool NearestOnPlane(const QelMathPoint& origin, const QelMathVector& normal, double& s,
                      double& squared) const;
  double Project(const QelCurve* curve, const QelMathPoint& point) const;
  int ComputeBreakpoints();
  int ComputeQuinticPieces();
  int SampleSegment(const Breakpoint& from, const Breakpoint& to, std::vector<Sample>& samples);
  /// Where the Newton steps of a sample stop, as a distance along the reference tangent.
  double SampleEpsilon() const;
  int SolveSample(double t, double s, double h, double eps6, Sample& sample) const;
  int RefineSamples(double eps6, std::vector<Sample>& samples) const;
  void Derivatives(const Jet& c1, const Jet& c2, bool atEnd, double& ds, double& d2s) const;
  bool FitQuinticPiece(const std::vector<Sample>& samples, int i, int j, double c[5]) const;
  bool IsBernsteinAbove(const double b[5], double bound, int depth) const;
  void AppendPiece(double t, double s, const double c[5]);

  QelFrFConfiguration _Configuration;
  QelCurve* _Reference;
  QelCurve* _Target;
  QelCurve* _Given;
  int _Result = 0;
  int _ContactForbidden = 0;
  double _Tolerance = 0.0;
  double _Start = 1.0, _End = 0.0;
  double _EndValues[2] = {0, 0};
  double _Resolution = 0.0;
  double _Scale = 1.0;  // the model scale of the reference's factory
  int _Reversed = 0;
  int _Extended = 0;
  QelGeoFactory* _ReferenceFactory = nullptr;
  QelGeoFactory* _TargetFactory = nullptr;
  std::vector<Breakpoint> _Breakpoints;
  // The pieces: knots and values at their starts and at the end of the last, five coefficients
  // each. Piece k: s = values[k] + sum c_j u^j, u = (t - knots[k]) / (knots[k + 1] - knots[k]).
  std::vector<double> _Knots, _Values, _Coefficients;
  mutable int _Current = 0;
};

}  // namespace galvorn
