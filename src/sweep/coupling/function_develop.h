#pragma once

#include "galvorn/platform/numerics/function/function_rn.h"

namespace galvorn {

class QelFrFCompositeCurve;
class QelFrFCompositeCurveMapping;

/// How far the segment between the points at arc lengths s1 and s2 of two chains is from a ruling
/// of a developable surface, as a function of (s1, s2).
///
/// With D = P2 - P1 and the unit tangents T1, T2, g = (T2 x T1) . D vanishes when D, T1 and T2 are
/// coplanar. Mode 0 answers g, mode 1 g / |D|^2 (the default), mode 2 the difference of the
/// tangents' components across the ruling, mode 3 |D|^2. Modes 0 and 1 have exact gradients; the
/// others take the differences of the platform. A ruling shorter than the zero length gives 0 in
/// modes 1 and 2. It keeps running statistics of |f| and of the gradient's norm.
class QelFunctionDevelop : public QelMathFunctionRN {
 public:
  /// `mappings` may be null: precise ones are made, and owned. `orientations` may be null: +1.
  /// Any count but 2 is reported, and the function then answers 0.
  QelFunctionDevelop(QelSoftwareConfiguration* configuration, const QelTolerance* tolerance,
                     int nbCurves, QelFrFCompositeCurve** curves,
                     QelFrFCompositeCurveMapping** mappings, const int* orientations);
  ~QelFunctionDevelop() override;

  const char* IsA() const override { return "QelFunctionDevelop"; }
  /// Cannot be duplicated: null.
  QelMathFunctionRN* Duplicate() const override { return nullptr; }
  double Eval(const double* x) const override;
  void Eval(const double* x, int mask, double* f, double* gradient = nullptr,
            double* secondDerivatives = nullptr) const override;

  /// A mode outside 1 to 3 is reported, and kept.
  void SetMode(int mode);
  int GetMode() const { return _Mode; }
  /// The power of the model length in the unit of f.
  int GetLengthPower() const;
  void GetLengths(double* lengths) const;
  /// +1 or -1 per curve: a curve of -1 is read from its end.
  void SetOrientations(const int* orientations);
  QelSoftwareConfiguration* GetConfiguration() const { return _Configuration; }

  /// Mean, smallest and largest |f| and gradient norm; evaluation and gradient counts.
  struct Statistics {
    double meanValue = 0.0, minValue, maxValue;
    double meanGradient = 0.0, minGradient, maxGradient;
    double evaluations = 0.0, gradientEvaluations = 0.0;
  };
  const Statistics& GetStatistics() const { return _Statistics; }

 private:
  void Record(double value, const double* gradient) const;

  int _Mode = 1;
  int _NbCurves;
  QelFrFCompositeCurve* _Curves[2] = {nullptr, nullptr};
  QelFrFCompositeCurveMapping* _Mappings[2] = {nullptr, nullptr};
  double _Orientations[2] = {1.0, 1.0};
  bool _OwnsMappings = false;
  double _Lengths[2] = {0.0, 0.0};
  QelSoftwareConfiguration* _Configuration;
  mutable Statistics _Statistics;
};

}  // namespace galvorn
