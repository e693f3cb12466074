#pragma once

#include <memory>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/replay/operator.h"

namespace galvorn {

class QelFrFNurbsMultiForm;
class QelMathPoint;
class QelMathVector;

namespace similar {
struct State;
class Loader;
}  // namespace similar

/// Brings the ends of a chain of curves, or of a multiform, to new points and derivatives while the
/// shape in between stays similar: it adds a polynomial displacement of low degree.
///
/// A chain gives new curves; a multiform is changed in place. In each setter a null pointer leaves
/// that end without imposition, and the call replaces earlier ones of its kind. A "free mode" says
/// which ends WITHOUT imposition may change that derivative: 0 none, 1 the start, 2 the end, 3
/// both.
///
/// A run scales its targets in place, so set the impositions again before the next one.
class QelFrFSimilarCurve : public QelGeoOperator {
  QEL_DECLARE_CLASS(QelFrFSimilarCurve, QelGeoOperator);

  /// What `Run` answers.
  enum Status : int {
    kDone = 0,
    kDegenerate = 1,        ///< a tangent is to be renormalised, but the input's ends meet
    kBadInput = -1,         ///< no factory, curve or pole, or lists of unequal sizes
    kNoMatrix = -2,         ///< the change of knot vector is singular
    kSeveralSupports = -3,  ///< in 2D, the curves do not lie on one surface
    kDegreeTooLow = -5,     ///< below that of a displacement of degree 5 or more
    kCusp = -6,             ///< with cusp control, a leg of the control polygon turned back
  };

  /// On a chain; the curves and their limits are borrowed. With `similar2D` 1 they are p-curves of
  /// one surface, and are deformed in its parameters.
  QelFrFSimilarCurve(QelGeoFactory* factory, const QelList<QelCurve*>& curves,
                     const QelList<QelCrvLimits*>& limits, const QelRawCollint& orientations,
                     QelSoftwareConfiguration* configuration, int similar2D);
  /// On a multiform, which stays the caller's. With null it waits for `SetMFForSimilar`.
  QelFrFSimilarCurve(QelGeoFactory* factory, QelFrFNurbsMultiForm* multiform,
                     QelSoftwareConfiguration* configuration);
  /// Removes the output curves, unless they were taken.
  ~QelFrFSimilarCurve() override;

  // Impositions.

  void SetPointsOnSimilarCurve(const QelMathPoint* start, const QelMathPoint* end);
  /// The same in 2D.
  void SetPointsOnSimilarCurve(const QelSurParam* start, const QelSurParam* end);
  /// Only directions count: each takes the sense of the input's tangent, and its length times the
  /// ratio of the chords. In 2D they are still vectors of space.
  void SetTgtsOnSimilarCurve(const QelMathVector* start, const QelMathVector* end,
                             int freeMode = 0);
  /// Second derivatives. With mode 0 the vector's part across the tangent is imposed. With any
  /// other only the component along the vector is, and is the scalar; modes 10 to 19 reach it by a
  /// correction orthogonal to the given direction.
  void SetCvtsOnSimilarCurve(const QelMathVector* start, const QelMathVector* end, int freeMode = 3,
                             int startMode = 0, int endMode = 0, double startScalar = 0,
                             double endScalar = 0, const QelMathVector* startDirection = nullptr,
                             const QelMathVector* endDirection = nullptr);
  /// Third derivatives. Below the level that reads them off any knots, the knots next to both ends
  /// must have a multiplicity of 3 or more, else `QelVyrNullError` is raised.
  void SetTorsOnSimilarCurve(const QelMathVector* start, const QelMathVector* end,
                             int freeMode = 3);

  // Input and options. All options are off at first.

  /// The multiform of the next run, WHICH CHANGES IT. It must have the pole count of the first one,
  /// and come with the same curve count; otherwise `QelVyrNullError` is raised.
  void SetMFForSimilar(const QelFrFNurbsMultiForm* multiform, int curveCount);
  /// 1 scales the end tangents by the ratio of the chords even where none is imposed.
  void SetAlwaysReNormExtTgt(int active);
  /// 1 takes second and third derivatives as given by arc length.
  void SetCurvilinearTarget(int active);
  /// Refuses a chain's result whose control polygon turns back.
  void SetCuspControl(int active);
  /// Has each run measure the largest displacement.
  void SetComputeDeformation(bool active);
  /// Keeps the matrix that carries the displacement onto the input's knots, for many multiforms on
  /// one knot vector. A run that reuses it does not measure the deformation again.
  void SetMatrixChangeKnotVectorComputation(bool active);
  /// Rescales the spans of the input so that its speed is continuous. Answers 0.
  int SetNormalReparametrisationForC1Mode(int active);

  // Results.

  /// The C2 pieces of a chain's result. The curves and their limits are the caller's from now on.
  void GetSimilarCurve(QelList<QelCurve*>& curves, QelList<QelCrvLimits*>& limits,
                       QelRawCollint& orientations);
  /// The largest displacement, when it was measured; else 0.
  double GetDeformation() const;
  /// The given multiform, or the chain as one before its deformation; borrowed.
  QelFrFNurbsMultiForm* GetMFForSimilar() const;

  // The operator.

  int RunOperator() override;
  const QelString* GetOperatorId() const override;
  QelGeoOpTimer* GetTimer() override { return &_Timer; }
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override;
  QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream) override;
  void WriteInput(QelVyrStream& stream) override;
  void WriteOutput(QelVyrStream& stream) override;
  bool ValidateOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;
  void Dump(QelVyrOutput& output) override;

  static QelGeoOpTimer _Timer;

 private:
  friend class similar::Loader;

  std::unique_ptr<similar::State> _State;
};

/// Creates the operator on a chain. It has not run, and the caller deletes it.
QelFrFSimilarCurve* QelCreateFrFSimilarCurve(QelGeoFactory* factory,
                                             QelSoftwareConfiguration* configuration,
                                             const QelList<QelCurve*>& curves,
                                             const QelList<QelCrvLimits*>& limits,
                                             const QelRawCollint& orientations, int similar2D = 0);
/// The same on a multiform, which may come later.
QelFrFSimilarCurve* QelCreateFrFSimilarCurve(QelGeoFactory* factory,
                                             QelSoftwareConfiguration* configuration,
                                             QelFrFNurbsMultiForm* multiform);

/// The identifier of the operator in records.
const QelString* GetQelFrFSimilarCurveDefaultOperatorId();

/// Rebuilds a recorded `QelFrFSimilarCurve`, not run; null for a record that cannot be used.
extern "C" QelVyrOperator* QelLoadQelFrFSimilarCurve(QelVyrStream& stream, short levelOfRuntime,
                                                     short versionOfStream);

}  // namespace galvorn
