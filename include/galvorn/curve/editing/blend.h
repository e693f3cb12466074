#pragma once

#include "galvorn/core/results.h"
#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelSoftwareConfiguration;

/// Joins a point of one curve to a point of another by one Bezier arc on [0, model scale], of the
/// least degree that meets the continuity of each end.
///
/// An `end` is 1 or 2; a setter ignores any other. To read the result call `Beginning`, `Next`,
/// then the getters, which otherwise raise `QelFrFOpeInputError` 0x20001.
class QelBlendCurve : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelBlendCurve, QelVyrVirtual);

  /// Null leaves the behaviour level as it was.
  virtual void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) = 0;
  /// The curves are borrowed.
  virtual void SetCurve(int end, const QelCurve* curve) = 0;
  virtual void SetParameter(int end, const QelCrvParam& param) = 0;
  /// Chooses, keeps and writes both orientations. Mode 1 leaves each curve towards the other point;
  /// any other mode leaves it towards its nearer end.
  virtual void ComputeOrientations(int& first, int& second, int mode) = 0;
  /// 0 point, 1 tangent (the default), 2 curvature. Other values are ignored.
  virtual void SetContinuity(int end, int continuity) = 0;
  /// +1 (the default) when the blend leaves that curve along its tangent, -1 against it.
  virtual void SetOrientation(int end, int orientation) = 0;
  /// A factor on the length of the end tangent; 1 by default. One that carries a pole of the blend
  /// past the infinite length of the model (a tension of 1e12, say) makes `Run` raise
  /// `QelFrFOpeInputError` 0x20008 "tension" with the tension, how far the pole went and that
  /// length, and the results stay as they were.
  virtual void SetTension(int end, double tension) = 0;
  /// Only stored.
  virtual void SetSecondValue(int end, double value) = 0;
  /// Has the former construction measure its tangent length along the oriented tangent of end 2.
  virtual void SetTangentSign() = 0;
  /// 1 also gives the two curves trimmed at the blend; 0 does not. Other values are ignored.
  virtual void SetTrimMode(int mode) = 0;
  /// A normal for each end, as six doubles, which guide the tangent length. Answers `given != 0`.
  virtual bool SetEndNormals(int given, const double* normals) = 0;
  /// 0 keeps the former construction at every behaviour level.
  virtual void SetUnifiedAlgorithm(unsigned char active) = 0;

  /// Builds the result. A later run redefines the same curves. A blend point past the infinite
  /// length of the model raises 0x20008 "QelCurve".
  virtual void Run() = 0;
  /// 0 before a run, then 1.
  virtual int GetNumberOfResults() const = 0;
  virtual void Beginning() = 0;
  virtual bool Next() = 0;
  /// The curves belong to the factory. The trimmed ones are null outside the trim mode; where
  /// trimming would leave nothing, the first run gives the whole curve.
  virtual QelNurbsCurve* GetCurve() const = 0;
  virtual QelNurbsCurve* GetFirstTrimmedCurve() const = 0;
  virtual QelNurbsCurve* GetSecondTrimmedCurve() const = 0;
};

/// Creates a blend, which the caller deletes. With the basic skill, a null factory or curve raises
/// `QelFrFOpeInputError` 0x20003.
QelBlendCurve* QelCreateBlendCurve(QelGeoFactory* factory, const QelCurve* curve1,
                                   const QelCrvParam& param1, const QelCurve* curve2,
                                   const QelCrvParam& param2, QelSkillValue skill = QelSkillBasic);

/// One result of a blend. It owns nothing.
class QelBlendCurveResult : public QelFrFOperatorResult {
 public:
  explicit QelBlendCurveResult(QelNurbsCurve* blend, QelNurbsCurve* firstTrimmed = nullptr,
                               QelNurbsCurve* secondTrimmed = nullptr)
      : curve(blend), trimmedCurves{firstTrimmed, secondTrimmed} {}

  QelNurbsCurve* curve;
  QelNurbsCurve* trimmedCurves[2];
};

/// Deletes a result and those that follow it. Null is accepted.
void Destroy(QelBlendCurveResult* result);

}  // namespace galvorn
