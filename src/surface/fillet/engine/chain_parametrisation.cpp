// The parametrisation of the chain: in which direction each contact curve runs on its support,
// the lengths of the faces along the spine so that speeds do not jump at tangent junctions, the
// three parameters of every section and the degrees of the supports.

#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/fillet/curvature_helpers.h"
#include "surface/fillet/engine/chain_run.h"

namespace galvorn {
namespace {

/// 1 when the contact curve follows the support's u lines, 2 its v lines, 0 neither. Extents are
/// relative to the support's limits.
int TraceDirection(const QelSurface* support, const QelFrFFSParamExtent& face,
                   const QelFrFFSParamExtent& whole, double epsilon) {
  if (!support) return 0;
  double uLow, vLow, uHigh, vHigh;
  support->GetLimits().GetExtremities(uLow, vLow, uHigh, vHigh);
  const double spanU = uHigh - uLow, spanV = vHigh - vLow;
  if (spanU <= 0 || spanV <= 0) return 0;
  const double fu = face.ExtentU() / spanU, fv = face.ExtentV() / spanV;
  const double cu = whole.ExtentU() / spanU, cv = whole.ExtentV() / spanV;
  if (((cu > 0.8 && fv < 0.3) || (cu > 0.4 && fv < 0.1)) && fu > epsilon) return 1;
  if (((cv > 0.8 && fu < 0.3) || (cv > 0.4 && fu < 0.1)) && fv > epsilon) return 2;
  return 0;
}

/// The tangent of the contact curve at a section, per unit of the face's relative parameter.
QelMathVector ContactTangent(const QelSurface* support, int direction, const QelSurParam& param,
                             QelMathVector derivative, const QelFrFFSParamExtent& extent) {
  if (!support) return QelMathVector();
  if (direction == 1 || direction == 2) {
    QelMathVector du, dv;
    support->EvalFirstDeriv(param, du, dv);
    return direction == 1 ? du * extent.ExtentU() : dv * extent.ExtentV();
  }
  QelMathVector tangent;
  double scale = 0;
  ProjectDirectionOnTangentPlane(support, param, derivative, &tangent, &scale, extent.ExtentU(),
                                 extent.ExtentV());
  return tangent * scale;
}

/// The parametric extent of the contact curve of a face.
double ContactExtent(const QelSurface* support, int direction, double chordSum,
                     const QelFrFFSParamExtent& extent) {
  if (!support) return 1.0;
  if (direction == 1) return extent.ExtentU();
  if (direction == 2) return extent.ExtentV();
  return chordSum;
}

/// The degree of the support in the direction of its contact curve; 0 when it has no knots.
int SupportDegree(const QelSurface* surface, int direction) {
  if (!surface || !surface->GetKnotVectorU() || !surface->GetKnotVectorV()) return 0;
  const int du = surface->GetKnotVectorU()->GetDegree(),
            dv = surface->GetKnotVectorV()->GetDegree();
  return direction == 1 ? du : direction == 2 ? dv : std::max(du, dv);
}

/// The ratio of a length to the previous one across a junction; `fallback` when the divisor
/// vanishes, as for a junction that is not tangent.
double Scaled(double value, double numerator, double divisor, double zero, double fallback) {
  return divisor > zero ? value * numerator / divisor : fallback;
}

}  // namespace

/// What a junction carries from one fillet to the next.
struct QelFrFFSJunctionCarry {
  QelMathVector previousT1end, previousC1;
  QelMathVector t2start, t2end;
  double ratio1 = 0, ratio2 = 0;
};

/// The traces of one fillet on its supports: their directions, the contact tangents at both ends
/// and the spine's scaled derivatives.
struct QelFrFFSFilletContacts {
  int direction1 = 0, direction2 = 0;
  QelMathVector t1start, t1end;
  QelMathVector lastT2end;  ///< the previous fillet's end tangent on support 2
  QelMathVector c0, c1;
};

void QelFrFFSChainRun::JunctionParametrisation() {
  QelFrFFSChainWork& w = *work;
  QelFrFFSJunctionCarry carry;
  for (int k = 1; k <= w.nrFillets; ++k) {
    QelFrFFSFilletEvaluator* evaluator = w.evaluators[k - 1].get();
    if (!evaluator) continue;
    const QelFrFFSFilletContacts contacts = FilletContacts(k, *evaluator, carry);
    CarryJunctionRatios(k, contacts, carry);
    ApplyParamMode(k, carry);
    ParametriseSections(k, contacts.direction1, contacts.direction2);
    const int degree1 = SupportDegree(w.degreeSurface1[k - 1], contacts.direction1);
    if (degree1 > 0) w.maxDegree1 = std::max(w.maxDegree1, degree1);
    const int degree2 = SupportDegree(w.degreeSurface2[k - 1], contacts.direction2);
    if (degree2 > 0) w.maxDegree2 = std::max(w.maxDegree2, degree2);
  }
  w.evaluators.clear();
  w.faceExtent1.clear();
  w.faceExtent2.clear();
  w.supportExtent1.clear();
  w.supportExtent2.clear();
}

QelFrFFSFilletContacts QelFrFFSChainRun::FilletContacts(int k, QelFrFFSFilletEvaluator& evaluator,
                                                        QelFrFFSJunctionCarry& carry) {
  QelFrFFSChainWork& w = *work;
  const int faceIndex = w.FaceIndex(k);
  const int a = faceIndex <= engine._SupportIndices1.Size()
                    ? std::max(engine._SupportIndices1[faceIndex], 0)
                    : 0;
  const int b = faceIndex <= engine._SupportIndices2.Size()
                    ? std::max(engine._SupportIndices2[faceIndex], 0)
                    : 0;
  QelSurface* support1 = w.supportSurface1[k - 1];
  QelSurface* support2 = w.supportSurface2[k - 1];
  QelFrFFSFilletContacts contacts;
  contacts.direction1 = TraceDirection(support1, w.faceExtent1[k - 1], w.supportExtent1[a], e);
  contacts.direction2 = TraceDirection(support2, w.faceExtent2[k - 1], w.supportExtent2[b], e);
  const int direction1 = contacts.direction1, direction2 = contacts.direction2;
  const double t0 = w.Reversed(k) ? 1.0 : 0.0, t1 = 1.0 - t0;

  QelMathVector d1Start, d2Start, d1End, d2End;
  if (direction1 == 0 || direction2 == 0) {
    evaluator.EvalDer1(t0, &d1Start, &d2Start);
    evaluator.EvalDer1(t1, &d1End, &d2End);
  }
  evaluator.EvalCenterDer1(t0, &contacts.c0);
  evaluator.EvalCenterDer1(t1, &contacts.c1);
  contacts.c0 *= w.spineLength[k - 1];
  contacts.c1 *= w.spineLength[k - 1];

  const int f = w.firstSection[k - 1], l = w.firstSection[k] - 1;
  contacts.t1start =
      ContactTangent(support1, direction1, w.supportParams1[f], d1Start, w.faceExtent1[k - 1]);
  contacts.t1end =
      ContactTangent(support1, direction1, w.supportParams1[l], d1End, w.faceExtent1[k - 1]);
  contacts.lastT2end = carry.t2end;
  if (support2) {
    carry.t2start =
        ContactTangent(support2, direction2, w.supportParams2[f], d2Start, w.faceExtent2[k - 1]);
    carry.t2end =
        ContactTangent(support2, direction2, w.supportParams2[l], d2End, w.faceExtent2[k - 1]);
  }
  return contacts;
}

void QelFrFFSChainRun::CarryJunctionRatios(int k, const QelFrFFSFilletContacts& contacts,
                                           QelFrFFSJunctionCarry& carry) {
  QelFrFFSChainWork& w = *work;
  const double zero = tolerance->GetZeroLength();
  const double own = w.filletLength[k - 1];
  if (k > 1 && w.connections.Size() >= k - 1 && w.connections[k - 1] > 0) {
    carry.ratio1 =
        Scaled(carry.ratio1, contacts.t1start.Norm(), carry.previousT1end.Norm(), zero, own);
    carry.ratio2 = w.supportSurface2[k - 1] ? Scaled(carry.ratio2, carry.t2start.Norm(),
                                                     contacts.lastT2end.Norm(), zero, own)
                                            : own;
    w.spineLength[k - 1] = Scaled(w.spineLength[k - 2], contacts.c0.Norm(), carry.previousC1.Norm(),
                                  zero, w.spineLength[k - 1]);
  } else {
    carry.ratio1 = carry.ratio2 = own;
  }
  carry.previousT1end = contacts.t1end;
  carry.previousC1 = contacts.c1;
}

void QelFrFFSChainRun::ApplyParamMode(int k, const QelFrFFSJunctionCarry& carry) {
  QelFrFFSChainWork& w = *work;
  switch (engine._ParamMode) {
    case 1:
      w.spineStart[k - 1] = 0;
      w.spineLength[k - 1] =
          (1 - engine._BorderRatio) * carry.ratio1 + engine._BorderRatio * carry.ratio2;
      break;
    case 2:
      w.spineStart[k - 1] = 0;
      w.spineLength[k - 1] = 0.5 * carry.ratio1 + 0.5 * carry.ratio2;
      break;
    case 3:
      w.spineStart[k - 1] = 0;
      w.spineLength[k - 1] = w.filletLength[k - 1];
      break;
    default:
      break;
  }
}

void QelFrFFSChainRun::ParametriseSections(int k, int direction1, int direction2) {
  QelFrFFSChainWork& w = *work;
  const int f = w.firstSection[k - 1], l = w.firstSection[k] - 1;
  QelSurface* support1 = w.supportSurface1[k - 1];
  QelSurface* support2 = w.supportSurface2[k - 1];
  const double len1 = ContactExtent(support1, direction1, w.border0Params[l], w.faceExtent1[k - 1]);
  const double len2 = ContactExtent(support2, direction2, w.border1Params[l], w.faceExtent2[k - 1]);
  const double start = w.spineStart[k - 1], length = w.spineLength[k - 1];
  const int n = w.nbSections[k - 1];
  const QelSurParam first1 = w.supportParams1[f], first2 = w.supportParams2[f];
  for (int p = f; p <= l; ++p) {
    const int j = p - f;
    const double s =
        w.Reversed(k) ? 1 - w.spineSamples[k - 1][n - 1 - j] : w.spineSamples[k - 1][j];
    w.sectionParams[p] = start + s * length;
    // A contact curve that shrinks to a point follows the spine.
    const auto along = [&](int direction, const QelSurParam& param, const QelSurParam& origin,
                           double chord) {
      return direction == 1   ? std::abs(param.GetU() - origin.GetU())
             : direction == 2 ? std::abs(param.GetV() - origin.GetV())
                              : chord;
    };
    w.border0Params[p] =
        len1 > e ? start + length / len1 *
                               along(direction1, w.supportParams1[p], first1, w.border0Params[p])
                 : w.sectionParams[p];
    w.border1Params[p] =
        len2 > e ? start + length / len2 *
                               along(direction2, w.supportParams2[p], first2, w.border1Params[p])
                 : w.sectionParams[p];
  }
}

}  // namespace galvorn
