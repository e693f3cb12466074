#pragma once

namespace galvorn {

class QelGeoFactory;
class QelMathNurbsMultiForm;

/// Checks the forms of a multiform, span by span.
///
/// Diagnostic 6 is the only one: a form fails when, inside one of its spans, it has a cusp (its
/// tangent vanishes and turns back) or a radius of curvature below the given radius. A straight
/// form is sound. Each span is sampled, the tangents of neighbouring samples are compared, and the
/// sharpest sample is refined.
class QelNurbsQuality {
 public:
  /// The diagnostic of small radii and cusps.
  static constexpr int kCurvatureRadius = 6;

  /// The multiform is borrowed; null raises `QelMathInputError` 0x20003. The factory is not read.
  QelNurbsQuality(const QelGeoFactory* factory, const QelMathNurbsMultiForm* multiform);

  /// Asks for a diagnostic. The severity and the mode change nothing; with several requests the
  /// largest radius holds. Another type, or a radius that is negative or NaN, raises 0x20008.
  void AddDiagnosticTypeToCheck(int type, int severity, double radius, int mode);

  /// The number of forms that fail; 0 when nothing was asked.
  int RunCheck();
  /// The answer of the last `RunCheck`.
  int GetNbErrors() const { return _ErrorCount; }

 private:
  const QelMathNurbsMultiForm* _Multiform;
  double _Radius = -1;  ///< negative while nothing is asked
  int _ErrorCount = 0;
};

}  // namespace galvorn
