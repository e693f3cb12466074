#pragma once

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/tolerance.h"

namespace galvorn {

class QelFrFCompositeCurve;
class QelFrFCoupling;
class QelFrFMovingFrame;
class QelFrFNurbsBipar;
class QelFrFNurbsMultiForm;
class QelKnotVector;
class QelMathSetOfPointsND;
class QelMathSetOfVectors;
class QelSoftwareConfiguration;
class QelVyrOutput;
class QelVyrStream;

/// Writes free-form data into the record of an operator, and reads it back at the scale of the
/// replay.
///
/// Null is written as one value and read back as null. What a reader gives is new and the
/// caller's. A count, a marker or a knot vector that cannot be right is reported, and leaves the
/// output null or empty; a stream that ends early raises `QelStreamError`. Only the writer of
/// point sets looks at its level.
class QelFrFStreamUtil {
 public:
  /// Recorded lengths and parameters are multiplied by the ratio when they are read. The tolerance
  /// given to what is read follows.
  void ForceScaleRatio(double ratio);
  /// 1 until it is forced, or until a moving frame is read.
  double GetScaleRatio() const { return _ScaleRatio; }

  /// Multiplies every coordinate by the ratio.
  static void ApplyScaling(QelMathSetOfPointsND* points, double ratio);

  /// A multiform record: counts, limits, poles, weights, a marker and the knot vector.
  void WriteFrFNurbsMultiForm(QelVyrStream& stream, int level,
                              const QelFrFNurbsMultiForm* multiform) const;
  void ReadFrFNurbsMultiForm(QelVyrStream& stream, QelFrFNurbsMultiForm*& multiform) const;

  /// The same for a bipar, with its two knot vectors.
  void WriteFrFNurbsBipar(QelVyrStream& stream, int level, const QelFrFNurbsBipar* bipar) const;
  void ReadFrFNurbsBipar(QelVyrStream& stream, QelFrFNurbsBipar*& bipar) const;

  /// The tangents or vectors of a set are not recorded.
  void WriteSetOfPointsND(QelVyrStream& stream, int level,
                          const QelMathSetOfPointsND* points) const;
  void ReadSetOfPointsND(QelVyrStream& stream, QelMathSetOfPointsND*& points) const;

  /// An empty set comes back as null.
  void WriteSetOfVectors(QelVyrStream& stream, int level, const QelMathSetOfVectors* vectors) const;
  void ReadSetOfVectors(QelVyrStream& stream, QelMathSetOfVectors*& vectors) const;

  /// Lists are never scaled.
  void WriteListOfInt(QelVyrStream& stream, const QelRawCollint& list) const;
  void ReadListOfInt(QelVyrStream& stream, QelRawCollint& list) const;
  void WriteListOfDouble(QelVyrStream& stream, const QelRawColldouble& list) const;
  void ReadListOfDouble(QelVyrStream& stream, QelRawColldouble& list) const;

  /// The configuration that is read is the shared one of its level.
  void WriteSoftwareConfiguration(QelVyrStream& stream,
                                  const QelSoftwareConfiguration* configuration) const;
  void ReadSoftwareConfiguration(QelVyrStream& stream,
                                 QelSoftwareConfiguration*& configuration) const;

  /// Couplings and moving frames belong to the sweeps, which define these members. A record whose
  /// presence value is 0, whose markers are wrong or whose first guide cannot be re-created is
  /// reported; what was read is released and the output stays null.
  void WriteCoupling(QelVyrStream& stream, int level, QelFrFCoupling* coupling);
  void ReadCoupling(QelVyrStream& stream, QelFrFCoupling*& coupling);
  void WriteMovingFrame(QelVyrStream& stream, int level, QelFrFMovingFrame* frame);
  void ReadMovingFrame(QelVyrStream& stream, QelFrFMovingFrame*& frame);
  void Dump(QelVyrOutput& output, QelFrFMovingFrame* frame);
  QelFrFCoupling* GetMovingFrameCoupling(QelFrFMovingFrame* frame);
  QelFrFCompositeCurve* GetMovingFrameRealMasterGuide(QelFrFMovingFrame* frame);

 private:
  QelKnotVector ReadScaledKnots(QelVyrStream& stream) const;

  double _ScaleRatio = 1.0;
  QelSoftwareConfiguration* _Config = nullptr;
  const QelTolerance* _Tolerance = &QelGetDefaultTolerance();
};

}  // namespace galvorn
