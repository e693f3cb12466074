#pragma once

#include <memory>

#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/matrix_3x3.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/sweep/frame/profile_motion.h"

namespace galvorn {

class QelSurNormal;

namespace profile_motion {

/// The most unknowns and equations: two surfaces with tangency and sliding contacts.
inline constexpr int kMaxUnknowns = 8;

/// One support and what it needs to be evaluated.
struct Support {
  QelCurve* curve = nullptr;  ///< the curve of a curve support, or the curve on a surface
  QelPCurve* pCurve = nullptr;
  QelSurface* surface = nullptr;
  int isCurve = 0, isPCurve = 0, isSurface = 0;
  int tangency = 0;
  std::unique_ptr<QelSurNormal> normal;

  bool IsSet() const { return isCurve || isPCurve || isSurface; }
  /// The support's unknowns: 2 for a surface, else 1.
  int ParameterCount() const { return isSurface ? 2 : 1; }
};

/// A contact, evaluated at the unknowns: the placed and turned profile point P with its
/// derivatives by the profile parameter, the support point S with its partial derivatives by the
/// support's parameters (t alone, or u and v; second ones uu, uv, vv) and the support normal.
struct ContactValues {
  QelMathPoint p;
  QelMathVector dp[3];  ///< P', P'', P'''
  QelMathPoint s;
  QelMathVector ds[2];
  QelMathVector d2s[3];
  QelMathVector nu;
  QelMathVector dnu[2];
  QelMathVector d2nu[3];
};

/// What an evaluation reads of the freedoms: the centre and directions in use.
struct FreedomsInUse {
  QelMathPoint centre;
  QelMathVector axis;
  QelMathVector d1, d2;
};

}  // namespace profile_motion

/// The profile-motion analyser.
class QelAnalyzeProfileMotionInFrameCx2 : public QelAnalyzeProfileMotionInFrame {
 public:
  QelAnalyzeProfileMotionInFrameCx2();
  ~QelAnalyzeProfileMotionInFrameCx2() override;

  void SetProfile(QelCurve* profile, const QelMathPoint& origin, int slide1, double s1, int slide2,
                  double s2) override;
  void SetTrackedPoints(const QelMathPoint& first, const QelMathPoint& second,
                        const QelMathPoint& third) override;
  void SetFirstSupportSurface(QelSurface* surface, int tangency) override;
  void SetFirstSupportPCurve(QelPCurve* curve, int tangency) override;
  void SetFirstSupportCurve(QelCurve* curve) override;
  void RemoveSecondSupport() override;
  void SetSecondSupportSurface(QelSurface* surface, int tangency) override;
  void SetSecondSupportPCurve(QelPCurve* curve, int tangency) override;
  void SetSecondSupportCurve(QelCurve* curve) override;
  int SetFreedoms(int translations, int rotation, int translationsFollowRotation) override;
  int GetNumberOfUnknowns() const override { return _N; }
  void SetRotationAxis(const QelMathPoint* centre, const QelMathVector* axis) override;
  void SetTranslationDirections(const QelMathVector* first, const QelMathVector* second) override;
  void SetFramePosition(const QelMathPoint* origin, const QelMath3x3Matrix* rotation) override;
  int ComputeNewtonStep(const double* x, double* residual, double* step,
                        QelMathNxNMatrix* jacobianCopy) override;
  void SetFrameKinematics(const QelMathVector* velocity, const QelMathVector* acceleration,
                          const QelMathVector* angularVelocity,
                          const QelMathVector* angularAcceleration) override;
  int ComputeDerivatives(const double* x, double* first, double* second) override;
  void ComputeTrackedPoints(const double* x, const double* first, const double* second,
                            QelMathPoint& position1, QelMathPoint& position2,
                            QelMathPoint& position3, QelMathVector& velocity1,
                            QelMathVector& velocity2, QelMathVector& velocity3,
                            QelMathVector& acceleration1, QelMathVector& acceleration2,
                            QelMathVector& acceleration3) override;

 private:
  using Support = profile_motion::Support;
  using ContactValues = profile_motion::ContactValues;
  using FreedomsInUse = profile_motion::FreedomsInUse;

  void SetSupportSurface(Support& support, QelSurface* surface, int tangency);
  void SetSupportPCurve(Support& support, QelPCurve* curve, int tangency);
  void SetSupportCurve(Support& support, QelCurve* curve);
  /// The fixed contact data of contact j: C(s) - O, C', C''.
  bool PrepareFixedContact(int j);

  /// Whether everything the configuration needs is there; a null report when not.
  bool IsReady() const;
  /// The centre and directions in use at x: refreshed, then moved or turned by the freedoms.
  FreedomsInUse PrepareFreedoms(const double* x) const;
  /// Contact j at x, the profile to the derivative order `profileOrder`, the support and its
  /// normal to order 1, or 2 for rates.
  void EvalContact(int j, const double* x, const FreedomsInUse& freedoms, bool forRates,
                   ContactValues& values) const;
  void EvalSupport(int j, const double* x, int order, ContactValues& values) const;
  /// The Jacobian at the contacts' values.
  void FillJacobian(const ContactValues values[2], const FreedomsInUse& freedoms);
  /// The rows of equation j's contact: its first row, and whether it has a tangency row.
  int FirstRow(int j) const { return j == 0 ? 0 : 3 + _Supports[0].tangency; }
  /// The index of the first support unknown of contact j.
  int SupportIndex(int j) const;
  int SlideIndex(int j) const;
  bool Slides(int j) const { return _Slides[j] != 0; }

  /// Turns a point about (centre, axis) by theta, and a vector about the axis.
  static QelMathPoint TurnPoint(const QelMathPoint& point, const QelMathPoint& centre,
                                const QelMathVector& axis, double theta);
  static QelMathVector TurnVector(const QelMathVector& vector, const QelMathVector& axis,
                                  double theta);

  friend class ProfileMotionRates;

  QelFrFConfiguration _Configuration;
  std::unique_ptr<QelMathNxNMatrix> _Jacobian;
  QelCurve* _Profile = nullptr;
  Support _Supports[2];
  const QelMathPoint* _FrameOrigin = nullptr;
  const QelMathPoint* _Centre = nullptr;
  QelMathPoint _ProfileOrigin;
  QelMathPoint _Tracked[3];
  const QelMathVector* _Velocity = nullptr;
  const QelMathVector* _Acceleration = nullptr;
  const QelMathVector* _AngularVelocity = nullptr;
  const QelMathVector* _AngularAcceleration = nullptr;
  const QelMathVector* _Axis = nullptr;
  const QelMathVector* _D1 = nullptr;
  const QelMathVector* _D2 = nullptr;
  QelMathVector _TrackedVectors[3];
  QelMathVector _FixedPoint[2], _FixedFirst[2], _FixedSecond[2];
  const QelMath3x3Matrix* _FrameRotation = nullptr;
  int _N = 0;
  int _Translations = 0;
  int _Rotation = 0;
  int _N1 = 0, _N2 = 0;
  int _IndexA1 = 0, _IndexA2 = 0, _IndexTheta = 0;
  int _SecondContact = 0;
  int _Slides[2] = {0, 0};
  int _TranslationsFirst = 0, _TranslationsFollow = 0;
  double _S[2] = {0, 0};
};

}  // namespace galvorn
