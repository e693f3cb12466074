#pragma once

#include "galvorn/platform/base/skill.h"

namespace galvorn {

class QelFrFCompositeCurve;
class QelFrFNetSupport;
class QelGeoFactory;
class QelMathSetOfPoints;
class QelSoftwareConfiguration;

/// Moves each curve of a net family onto its crossing points with the other family, at the common
/// crossing parameters, and hands back one chain of C2 NURBS curves per input. Where the net
/// support asks for tangency or curvature along the first and last crossing curve, the curve keeps
/// its own end derivatives made compatible with the support, and is adapted freely instead when
/// that makes it deviate or stretch too much.
///
/// Create, `SetDistances` (required), optionally `SetNetSupport` and `SetContinuity`, `Run` once,
/// read, delete. The results belong to the operator and die with it.
class QelFrFNetAdaptation {
 public:
  virtual ~QelFrFNetAdaptation() = default;

  /// Adapts every curve. It adjusts the caller's parameter array in place and writes the node data
  /// of the support. A second call does nothing. Without `SetDistances` it raises
  /// `QelFrFInputError` 0x20001 ("SetDistances", "Run").
  virtual void Run() = 0;
  /// The adapted chain of curve i (from 0); null before `Run` or for an index out of range.
  virtual QelFrFCompositeCurve* GetResult(int i) = 0;
  /// How far curve i moved; 0 for an unchanged curve or an index out of range.
  virtual double GetMaxDeviation(int i) = 0;
  /// The curves of the results leave the factory with the operator.
  virtual void SetRemoveResultCurves() = 0;
  /// distances[j][i]: the distance between curve i and its target point j; not copied.
  virtual void SetDistances(double** distances) = 0;
  /// Node (i, j) of the support is (curve i, crossing j); not owned.
  virtual void SetNetSupport(QelFrFNetSupport* support) = 0;
  /// The continuity (0, 1 or 2) asked at the joints of each curve's elementary curves.
  virtual void SetContinuity(int continuity) = 0;
};

/// The adaptation of n curves to m target points each: points[i] holds the m targets of curve i,
/// at the m common parameters (adjusted in place by the run). Nothing is copied: the arrays must
/// outlive the operator. Skill 0 runs it at once, before distances can be set, and so refuses. A
/// null factory raises `QelFrFInputError` 0x20003 ("QelAdaptation", "QelGeoFactory"), a null array
/// or entry 0x20003 ("QelAdaptation", "curves", "parameters" or "points"); n or m below 1, a target
/// set shorter than m and a number that is not finite raise 0x20008 naming the argument, with its
/// value and the bound it broke. The caller deletes the operator.
QelFrFNetAdaptation* QelFrFCreateNetAdaptation(QelGeoFactory* factory,
                                               QelSoftwareConfiguration* configuration, int n,
                                               QelFrFCompositeCurve** curves, int m,
                                               double* parameters, QelMathSetOfPoints** points,
                                               QelSkillValue skill);

}  // namespace galvorn
