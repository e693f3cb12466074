#pragma once

#include "galvorn/core/object.h"

namespace galvorn {

class QelFrFTopologyCallBacks;
class QelMathVector;
class QelNurbsSurface;

/// The abstract base of every surface blend of the library, geometric or analytic.
///
/// Curves are numbered from 1 in the orientation, continuity and support setters. A blend makes one
/// surface a domain; `BeginningSurface` and `NextSurface` walk them and `GetSurface` reads the
/// current one. The surfaces belong to the operator until it is removed.
class QelBlendSurface : public QelFrFObject {
  QEL_DECLARE_CLASS(QelBlendSurface, QelFrFObject);

 public:
  ~QelBlendSurface() override = default;

  /// Builds the surfaces; a later run refills those of the earlier one.
  virtual void Run() = 0;
  /// The generation of the algorithm; 7 and above smooth the inputs first.
  virtual void SetGenerationLevel(int level) = 0;
  /// Optional. Proposes the orientations of the curves and of the supports from the geometry, and
  /// sets them: the next `Run` follows them, so call it before `Run`, or call `Run` again after
  /// it. Without it the blend keeps the orientations it was made with (1, or those set since),
  /// which say on which side of each support it leaves: on the tangent blend of the gallery,
  /// between a cylinder and a plane, the blend made without it is another surface, its middle some
  /// 20 units from that of the one made with it. Answers the curve orientations, then two more
  /// answers that are the class's: a geometric blend gives curve 2's support orientation and a
  /// status, always 0; an analytic blend gives the support orientations of curve 1, then of curve
  /// 2, and no status. When a geometric blend's coupling refuses to turn a curve (imposed points
  /// that would run against it), the refusal is raised and the blend is left as it was.
  virtual void SetDefaultConfiguration(int& orientation1, int& orientation2, int& third,
                                       int& fourth) = 0;
  /// The same with both support orientations and the side directions that decided them.
  virtual void SetDefaultConfigurationWithRefDir(int& orientation1, int& orientation2,
                                                 int& supportOrientation1, int& supportOrientation2,
                                                 int& status, QelMathVector& direction1,
                                                 QelMathVector& direction2) = 0;
  /// `index` is 1 or 2; any other index changes nothing.
  virtual void InvertCurveOrientation(int index) = 0;
  virtual void SetCurveOrientation(int index, int orientation) = 0;
  /// 0 position, 1 tangency, 2 curvature with the curve's support surfaces.
  virtual void SetContinuity(int index, int gContinuity) = 0;
  /// +1 or -1: the side of the support on which the blend leaves the curve. A geometric
  /// extrapolation leaves it towards T x N at +1, T the curve's tangent and N the normal of its
  /// support as the curve's chain gives it (Su x Sv unless the chain turns the face), and at -1
  /// the other way: on the side where the support lies the extension is laid back over it. Its
  /// `SetDefaultConfiguration` proposes no side and sets +1, so set the side after it.
  virtual void SetSupportOrientation(int index, int orientation) = 0;
  /// `side` 1 or 2.
  virtual void SetTension(int side, double tension) = 0;
  virtual void SetCurvatureOffset(int side, double offset) = 0;
  /// The number of domains, one surface each.
  virtual int GetNumberOfSurfaces() = 0;
  /// Puts the cursor before the first result.
  virtual void BeginningSurface() = 0;
  /// Moves the cursor on; true while a result is current.
  virtual bool NextSurface() = 0;
  /// The surface of the current result; none raises 0x20001.
  virtual QelNurbsSurface* GetSurface() = 0;
  /// Destroys the results; the next run is a first run. Answers 0.
  virtual int ClearResults() = 0;
  /// 1 (the default) checks the result for twist.
  virtual void SetTwistCheck(int check) = 0;
  virtual int GetTwistCheck() = 0;
  /// 1 good, 0 rejected, -1 no quality test made.
  virtual int GetQualityStatus() = 0;
  /// The call-backs through which a twist is shown as bodies; not owned.
  virtual void SetFrFTopologyCallBacks(QelFrFTopologyCallBacks* callBacks) = 0;

 protected:
  QelBlendSurface() = default;
  /// Takes the factory, configuration, level and call-backs of the model.
  QelBlendSurface(const QelBlendSurface& model) = default;
};

/// Deletes the operator and nulls the pointer.
void Remove(QelBlendSurface*& blend);

}  // namespace galvorn
