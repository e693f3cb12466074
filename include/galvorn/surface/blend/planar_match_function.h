#pragma once

#include <memory>

#include "galvorn/platform/numerics/function/function_rn.h"

namespace galvorn {

class QelGeoFactory;
class QelMathDirection;
class QelMathNurbsBipar;
class QelMathPoint;
class QelNurbsSurface;
class QelSurParam;

/// The objective of the planar match pass: one offset a pole of a row next to a matched border,
/// each along its own direction, measured at samples of the target.
///
/// Pass 1 (the second row) sums the squared sines between the surface normals and the target's
/// support normals, so either orientation of the normal fits; pass 2 (the third row) sums the
/// relative differences 2 |kt - ks| / (|kt| + |ks|) of the normal curvatures across the target.
/// Every evaluation copies the bipar into one trial bipar kept for the purpose, moves the row and
/// writes it into the trial surface, which keeps the poles of the last evaluation. The arrays, the
/// bipar and the surface are borrowed; sides and pole addressing are those of the match.
class QelPlanarMatchFunctionCx2 : public QelMathFunctionRN {
  QEL_DECLARE_CLASS(QelPlanarMatchFunctionCx2, QelMathFunctionRN);

 public:
  /// `n` offsets, `m` samples; `pass` 1 or 2; `directionCode` 2 when the border runs along v, 1
  /// along u; `knotRange` the first and last knot along the border. The cross directions and the
  /// curvatures are read by pass 2 only and may be null for pass 1.
  QelPlanarMatchFunctionCx2(QelGeoFactory* factory, int n, int pass,
                            const QelMathDirection* directions, int m,
                            const QelSurParam* sampleParameters,
                            const QelMathDirection* targetNormals,
                            const QelMathDirection* targetCrossDirections,
                            const double* targetCurvatures, QelMathNurbsBipar* bipar,
                            QelNurbsSurface* surface, int side, int directionCode,
                            const double* knotRange, QelSoftwareConfiguration* configuration,
                            const QelTolerance& tolerance);
  QelPlanarMatchFunctionCx2(const QelPlanarMatchFunctionCx2& other);
  QelPlanarMatchFunctionCx2& operator=(const QelPlanarMatchFunctionCx2& other);
  ~QelPlanarMatchFunctionCx2() override;

  const char* IsA() const override { return "QelPlanarMatchNLO"; }
  /// Not duplicable: null.
  QelPlanarMatchFunctionCx2* Duplicate() const override { return nullptr; }
  double Eval(const double* x) const override { return MonEval(x); }
  using QelMathFunctionRN::Eval;

  /// Stores the data from the factory to the knot range, as the constructor does; the pole counts
  /// are not read again.
  void FillData(QelGeoFactory* factory, int pass, const QelMathDirection* directions, int m,
                const QelSurParam* sampleParameters, const QelMathDirection* targetNormals,
                const QelMathDirection* targetCrossDirections, const double* targetCurvatures,
                QelMathNurbsBipar* bipar, QelNurbsSurface* surface, int side, int directionCode,
                const double* knotRange);
  /// Forgets the data, pole counts excepted.
  void InitData();
  /// Reads the pole counts of the bipar again.
  void ComputeData1();
  void CleanData1() {}

  /// Pole `i` (from 1) of row `j` + 1 of the trial bipar.
  QelMathPoint GetControlPoint(int i, int j) const;
  void SetControlPoint(int i, int j, const QelMathPoint& point) const;

  /// The objective at the offsets x.
  double MonEval(const double* x) const;

 private:
  double NormalAlignment() const;
  double CurvatureAgreement() const;

  QelGeoFactory* _Factory = nullptr;
  int _Pass = 1;
  const QelMathDirection* _Directions = nullptr;
  int _SampleCount = 0;
  const QelSurParam* _SampleParameters = nullptr;
  const QelMathDirection* _TargetNormals = nullptr;
  const QelMathDirection* _TargetCrossDirections = nullptr;
  const double* _TargetCurvatures = nullptr;
  QelMathNurbsBipar* _Bipar = nullptr;
  QelNurbsSurface* _Surface = nullptr;
  int _Side = 0;
  int _DirectionCode = 1;
  const double* _KnotRange = nullptr;
  /// The configuration's behaviour level, which chooses how the curvature is read.
  int _Level = 0;
  /// Rewritten at each evaluation; kept so that evaluations do not allocate poles.
  mutable std::unique_ptr<QelMathNurbsBipar> _TrialBipar;
  int _PolesU = 0;
  int _PolesV = 0;
};

}  // namespace galvorn
