#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelFrFFSBsplineApp;
class QelFrFNurbsMultiForm;
class QelGeoFactory;
class QelKnotVector;

/// Fits a family of sections sampled along a spine into one NURBS multiform on a common knot
/// vector: every coordinate of every pole is fitted along the spine by banded least squares, in
/// one factorisation.
///
/// A section is `poleCount` poles of `dimension` values (3, or 4 with the weight last). Section
/// major data hold value k of pole j of section i at i * d * e + j * d + k; pole major data at
/// j * d * sections + i * d + k, and are copied into section order. Other arrays are borrowed
/// and must outlive the object. Not copyable.
class QelFrFFSBlsMultiForm {
 public:
  /// `parameters` holds one spine value per section. Emphasised sections weigh 1000 and the first
  /// and last of them are interpolated; a tangent (d * e values) is imposed at each tangent index.
  /// `smoothing` >= 0 penalises second differences of the poles.
  QelFrFFSBlsMultiForm(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                       const QelKnotVector* knots, int poleMajor, int emphasisedCount,
                       const int* emphasised, int dimension, int poleCount, int sectionCount,
                       const double* data, const double* parameters, int tangentCount,
                       const int* tangentIndices, const double* tangents, double smoothing);
  QelFrFFSBlsMultiForm(const QelFrFFSBlsMultiForm&) = delete;
  QelFrFFSBlsMultiForm& operator=(const QelFrFFSBlsMultiForm&) = delete;
  virtual ~QelFrFFSBlsMultiForm();

  /// One weight per tangent, borrowed and kept until the object goes; without them every tangent
  /// row is unweighted.
  void SetTangentWeights(const double* weights);

  /// Solves. Answers 0 when control points were found; otherwise there is no result.
  int Run();
  /// A new multiform of `poleCount` forms, owned by the caller; null before a successful `Run`.
  QelFrFNurbsMultiForm* GetResult() const;

 private:
  std::vector<double> _Reordered;
  int _Dimension;
  int _PoleCount;
  QelFrFConfiguration _Configuration;
  QelGeoFactory* _Factory;
  std::unique_ptr<QelFrFFSBsplineApp> _Approximation;
};

}  // namespace galvorn
