#pragma once

#include "galvorn/platform/base/skill.h"

namespace galvorn {

class QelFrFCCvParam;
class QelFrFCompositeCurve;
class QelGeoFactory;
class QelSoftwareConfiguration;

/// Makes n composite curves compatible: each result is a chain of C2 NURBS curves on the knot
/// vector of the dominant input, and the positions of each imposed row and each coupling row fall
/// at one common parameter on every result. The joints of the dominant chain break every result
/// there, each fitted piece by piece; from the behaviour level
/// `NetHomogenization_SmoothJointsFittedWhole` on, not where every input is curvature continuous
/// at its joints (two pieces of one curve), across which each result is fitted whole.
///
/// Create, set the options, `Run` once, read the results, delete. The operator owns its results:
/// they live until it is deleted, and with `SetDeleteResultCurves` their curves leave the factory
/// with it. Indices of results count from 0; the dominant index counts from 1.
class QelFrFCCVHomogenization {
 public:
  virtual ~QelFrFCCVHomogenization() = default;

  /// Homogenises the inputs. A second call does nothing.
  virtual void Run() = 0;
  /// Result i, owned by the operator; null before a successful run or for an index out of range,
  /// which is reported.
  virtual QelFrFCompositeCurve* GetCCV(int i) = 0;
  /// The common parameter of each coupling row, or the start and end parameters without coupling
  /// rows; filled by the run. Owned by the operator.
  virtual double* GetRowParameters() = 0;
  /// Replaces the dominant index given at creation.
  virtual void SetDominantIndex(int index) = 0;
  /// The curves of the results leave the factory with the operator.
  virtual void SetDeleteResultCurves() = 0;
  /// How far result i lies from input i; 0 for an index out of range (reported) and on the road
  /// of inputs that are already compatible.
  virtual double GetMaxDeviation(int i) = 0;
  /// Lets the fits add knots until they meet the resolution; the knots added for one input go
  /// into every result.
  virtual void SetKnotInsertion(bool on) = 0;
  /// The rows whose common parameters `GetRowParameters` reports: nRows arrays of one position per
  /// input, copied. Without this call the operator has no coupling rows.
  virtual void SetCouplingRows(int nRows, QelFrFCCvParam** rows) = 0;
  /// Merges knots of the results closer than ten resolutions into one; the length is only traced.
  virtual void SetSmallArcsLength(double length) = 0;
};

/// The homogenisation of n chains on the dominant one (1-based), with nImposed rows of one position
/// per chain, the first at the starts and the last at the ends; neither the chains nor the rows are
/// copied, and both must outlive the operator. Skill 0 runs it at once. A null factory raises
/// `QelFrFInputError` 0x20003 "QelFrFNetHomogenization-QelGeoFactory". The caller deletes the
/// operator.
QelFrFCCVHomogenization* QelFrFCreateNetHomogenization(QelGeoFactory* factory,
                                                       QelSoftwareConfiguration* configuration,
                                                       int n, QelFrFCompositeCurve** ccvs,
                                                       int dominantIndex, int nImposed,
                                                       QelFrFCCvParam** imposedRows,
                                                       QelSkillValue skill);

}  // namespace galvorn
