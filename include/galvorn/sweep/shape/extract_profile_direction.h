#pragma once

#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/vector.h"

namespace galvorn {

class QelFrFCompositeCurve;
class QelFrFCoupling;
class QelFrFMovingFrame;
class QelFrFSetOfBaseCurves;
class QelFrFSweepMesh;
class QelGeoFactory;
class QelMathPoint;
class QelError;

/// For one profile of a sweep, the direction in which the surface leaves every vertex of the
/// profile, with a norm (a speed along the spine) and a flag telling that the norm is known.
///
/// Vertices are j = 0 ... n in the profile's sense (n curves); with orientation -1 vertex j < n
/// is the end of curve n - 1 - j of the composite curve and vertex n the start of curve 0.
/// With a plane vector the profile is planar and the vector gives the directions (plane mode);
/// without, the directions come from the supports of the profile's curves (support mode) and
/// are turned towards the guides. Where a guide crosses a vertex its own tangent wins.
///
/// `SetData`, then `Run`, then `GetData`, which hands the three arrays to the caller. Errors are
/// raised after the outputs are freed.
class QelFrFExtractProfileDirection : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelFrFExtractProfileDirection, QelVyrVirtual);

  explicit QelFrFExtractProfileDirection(QelGeoFactory* factory);
  /// Takes the factory and the sense-check flag only.
  QelFrFExtractProfileDirection(const QelFrFExtractProfileDirection& model);
  /// Member-wise: the arrays are shared, not duplicated.
  QelFrFExtractProfileDirection& operator=(const QelFrFExtractProfileDirection&) = default;
  /// Frees nothing; `Clean` frees the outputs.
  ~QelFrFExtractProfileDirection() override;

  void SetVyrLevel(int level);
  int GetVyrLevel() const { return _Level; }

  /// Profile `k` of `bases`; `planeVector` null for support mode. Only `bases` is required.
  void SetData(int k, QelMathVector* planeVector, QelFrFSetOfBaseCurves* bases,
               QelFrFSweepMesh* mesh, QelFrFMovingFrame* frame, QelFrFCoupling* coupling,
               QelMathPoint* startPoint, QelMathPoint* endPoint);
  void Run();
  /// Hands the n + 1 directions, norms and known flags over; the caller frees them.
  void GetData(QelMathVector**& directions, double*& norms, int*& knownNorms);
  /// The spine line through the centre of curvature, the unit tangent, the speed and radius;
  /// 1 when the spine is curved at the profile, 0 when straight.
  int GetSpineData(QelMathLine& line, QelMathVector& tangent, double& speed, double& radius) const;
  /// Frees the outputs held and the three arrays given, and nulls them.
  void Clean(QelMathVector**& directions, double*& norms, int*& knownNorms);

  int GetNbCurves() const { return _NbCrv; }

 private:
  friend struct ProfileDirectionAccess;

  void ControlCcvLyingOn(QelError*& error);
  void SpineInfo();
  void ComputeDirections();
  void ComputationWithPlane();
  void ComputationWithSupport();
  struct SupportWork;
  /// Raises the guide error when the guide direction `vn` leaves the tangent plane of the
  /// support on either side of its vertex.
  void CheckGuideInSupports(const QelMathVector& vn, const QelMathVector* before,
                            const QelMathVector* after) const;
  /// The derivative of guide g (from 1) at its vertex; the invalid-input error without one.
  QelMathVector GuideVertexDerivative(int g) const;
  /// The direction shared by the first and last vertex of a closed profile.
  void ClosingVertexDirection(SupportWork& work);
  /// The supports must lie on one side of every curve, seen along the spine.
  void CheckSupportSense() const;
  /// The direction at each vertex, from its guide or else from the supports on both sides.
  void VertexDirections(SupportWork& work);
  /// Turns the directions not yet known by the angles carried between the guides.
  void TurnFreeDirections(SupportWork& work);
  /// The norms of the directions that no guide gives, from the spine's speed.
  void FreeDirectionNorms(SupportWork& work);
  void CleanMemory();

  /// The curve and end (0 start, 1 end) of vertex j in the composite curve.
  void VertexOnCurve(int j, int& curve, int& end) const;
  /// The guide through vertex j, from 1; 0 for none.
  int GuideAtVertex(int j) const;
  /// The coupling's derivative of guide `guide` (from 0) at the profile's parameter.
  bool GuideDerivative(int guide, QelMathVector& derivative) const;
  /// Distance from the spine line's origin to the projection of `point` on the spine line.
  double SpineDistance(const QelMathPoint& point) const;

  // Support mode.
  void ComputeDir(QelMathVector& direction, QelMathVector& tangent, QelMathVector& second,
                  int previousCurve, int nextCurve, double& distance);
  void ComputeDirForAngleEvaluation(QelMathVector& direction, QelMathVector& tangent,
                                    QelMathVector& second, int previousCurve, int nextCurve,
                                    double& distance);
  void ComputeDirMoyForC0Vertex(const QelMathVector& n1, const QelMathVector& n2,
                                QelMathVector& second, QelMathVector& direction) const;
  void ComputeDirMoyForC1Vertex(const QelMathVector& t1, const QelMathVector* t2,
                                const QelMathVector& n1, const QelMathVector* n2,
                                QelMathVector& second, QelMathVector& direction) const;
  void ComputeDirMoyToComparWithForC0Vertex(const QelMathVector& n1, const QelMathVector* n2,
                                            QelMathVector& second, QelMathVector& direction,
                                            QelMathVector& tangent) const;
  /// The neighbouring curves of vertex j in the composite curve's order (-1 for none).
  void NeighbourCurves(int j, int& previousCurve, int& nextCurve) const;
  void ComputeAngles(double* angles);
  void ComputeAnglesNewVersion(double* angles);
  void ComputeAnglesOfForm(double* angles, bool newer);
  void InterpolateAngles(double* angles, const double* values, bool newer);
  struct AngleKeys;
  void VertexPositions(bool newer, AngleKeys& keys) const;
  void KeysThrough(const double* values, int first, int last, AngleKeys& keys) const;
  void InterpolateThroughKeys(const AngleKeys& keys, bool newer, double* angles);
  double AngularLimit() const;

  QelGeoFactory* _Factory = nullptr;
  int _Level = 0;
  int _ProfileIndex = 0;
  QelMathVector* _PlaneVector = nullptr;
  int _NbGuide = 0;
  QelFrFSetOfBaseCurves* _Bases = nullptr;
  QelFrFMovingFrame* _Frame = nullptr;
  QelFrFCoupling* _Coupling = nullptr;
  QelFrFSweepMesh* _Mesh = nullptr;
  QelMathPoint* _StartPoint = nullptr;
  QelMathPoint* _EndPoint = nullptr;
  int _Closed = 0;
  QelMathVector** _Directions = nullptr;
  double* _Norms = nullptr;
  int* _KnownNorms = nullptr;
  QelMathLine _SpineLine;
  int _StraightSpine = 1;
  double _U[3] = {0.0, 0.0, 0.0};
  int _SenseCheck = 0;
  double _SpineSpeed = 0.0;
  double _SpineRadius = 0.0;
  QelFrFCompositeCurve* _Ccv = nullptr;
  int _Orientation = 1;
  double _FrameParameter = 0.0;
  int _NbCrv = 0;
};

}  // namespace galvorn
