/*
 * Stores and hands out the inputs of a sweep profile: its curves, pole forms, directions,
 * tolerances and attached records. Output arrays run form after form in the order of _Forms, pole
 * after pole, three doubles a point, so the pole and direction queries agree on which entry
 * belongs to which pole. Directions come either from direction multiforms, matched one to one with
 * the forms, or from one constant vector. Indices given to the accessors count from 0, while poles
 * and forms inside a multiform count from 1. Callers size the plain arrays beforehand from the
 * control point count.
 */
#include <algorithm>
#include <cmath>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/explicit_profile.h"

namespace galvorn {

// ---- Curves and forms ----

QelCurve* QelFrFProfileCx2::GetCurve(int i) {
  // An index out of range gives null without a report, unlike GetMultiForm, so a caller may probe
  // with it.
  if (i < 0 || i >= static_cast<int>(_Curves.size())) return nullptr;
  return _Curves[i];
}

QelFrFNurbsMultiForm* QelFrFProfileCx2::GetMultiForm(int i) {
  if (i < 0 || i >= GetNumberOfForms()) {
    QelVyrnull();
    return nullptr;
  }
  return _Forms[i].get();
}

QelCrvLimits QelFrFProfileCx2::GetCurveLimits(int i) const {
  // A chain, when there is one, answers in place of the curve list and gets the index unchecked.
  // Without it, a bad index or a null entry gives default limits.
  if (_Chain) return _Chain->GetCurveLimits(i);
  if (i < 0 || i >= static_cast<int>(_Curves.size()) || !_Curves[i]) return {};
  return _Curves[i]->GetLimits();
}

void QelFrFProfileCx2::SetCurves(QelCurve** curves, int n) {
  _Curves.clear();
  // The pointers are copied, not the array, so the caller's array may go away afterwards. A null
  // array or a count of 0 leaves the list empty.
  if (curves && n > 0) _Curves.assign(curves, curves + n);
}

void QelFrFProfileCx2::SetAxis(const QelMathAxis* axis) {
  // A null axis keeps the one already held.
  if (!axis) return;
  QelRequireFinite(*axis, "axis", QelInputErrorClass::kOperator);
  _Axis = *axis;
}

QelMathPoint& QelFrFProfileCx2::GetStartPoint(QelMathPoint& point) const {
  return point = _StartPoint;
}

QelMathPoint& QelFrFProfileCx2::GetEndPoint(QelMathPoint& point) const { return point = _EndPoint; }

void QelFrFProfileCx2::SetControlPointTags(const int* tags) {
  _Tags.clear();
  // The array must hold one tag for each control point of the profile, since its length is not
  // passed. Null clears the tags.
  if (tags) _Tags.assign(tags, tags + _ControlPointCount);
}

void QelFrFProfileCx2::SetTolerances(const double values[3]) {
  // All three values are checked before the first is copied, so that the stored tolerances are not
  // left half replaced.
  for (int i = 0; i < 3; ++i) QelRequireFinite(values[i], "values", QelInputErrorClass::kOperator);
  std::copy(values, values + 3, _Tolerances.begin());
}

// ---- Control points ----

void QelFrFProfileCx2::GetControlPoints(double* out) {
  if (!out) return QelVyrnull();
  for (const auto& form : _Forms) {
    const int count = form->GetNumberOfCPs();
    std::copy(form->GetCoordinates(), form->GetCoordinates() + 3 * count, out);
    // The next form starts right behind the last: with forms of 2 and 3 poles, the second is
    // written from out + 6 and 15 doubles are filled in all.
    out += 3 * count;
  }
}

bool QelFrFProfileCx2::EvalControlPoints(double /*w*/, const QelMathTransformation* placement,
                                         int kind, void* output) {
  // The kind fixes what `output` must point to, as the cast cannot check it: 1 an array of
  // doubles, 2 one set of points, 3 an array of set pointers. False means that the kind is
  // unknown.
  switch (kind) {
    case 1:
      GetTransformedControlPoints(placement, static_cast<double*>(output));
      return true;
    case 2:
      GetTransformedControlPointSet(placement, static_cast<QelMathSetOfPoints*>(output));
      return true;
    case 3:
      GetTransformedControlPointSets(placement, static_cast<QelMathSetOfPoints**>(output));
      return true;
    default:
      return false;
  }
}

void QelFrFProfileCx2::GetTransformedControlPoints(const QelMathTransformation* placement,
                                                   double* out) {
  if (!placement || !out) return QelVyrnull();
  for (const auto& form : _Forms)
    for (int p = 0; p < form->GetNumberOfCPs(); ++p) {
      const QelMathPoint placed = *placement * form->GetControlPoints()[p];
      for (int k = 0; k < 3; ++k) *out++ = placed[k];
    }
}

void QelFrFProfileCx2::GetTransformedControlPointSet(const QelMathTransformation* placement,
                                                     QelMathSetOfPoints* out) {
  if (!placement || !out) return QelVyrnull();
  // The set is grown when too small but not shrunk, so elements past the control point count are
  // left unwritten in a larger one. The index runs on across the forms.
  if (out->GetNumberOfElements() < _ControlPointCount) out->SetNumberOfElements(_ControlPointCount);
  int index = 0;
  for (const auto& form : _Forms)
    for (int p = 0; p < form->GetNumberOfCPs(); ++p)
      out->SetPoint(*placement * form->GetControlPoints()[p], index++);
}

void QelFrFProfileCx2::GetTransformedControlPointSets(const QelMathTransformation* placement,
                                                      QelMathSetOfPoints** out) {
  if (!placement || !out) return QelVyrnull();
  for (int f = 0; f < GetNumberOfForms(); ++f) {
    const QelFrFNurbsMultiForm& form = *_Forms[f];
    // Each form gets a new set, and no pointer to it is kept here, so the caller has to delete the
    // sets. The array needs one slot a form.
    auto* set = new QelMathSetOfPoints(form.GetNumberOfCPs());
    for (int p = 0; p < form.GetNumberOfCPs(); ++p)
      set->SetPoint(*placement * form.GetControlPoints()[p], p);
    out[f] = set;
  }
}

double QelFrFProfileCx2::ComputePoleDeviation(double w, const QelMathTransformation* placement,
                                              int /*flag*/, const double* poles) {
  // No unit, no estimate: a zero first tolerance would give NaN or infinity.
  if (!(_Tolerances[0] > 0)) return -1.0;
  if (!placement || !poles) {
    QelVyrnull();
    return -1.0;
  }
  _DeviationPosition = w;
  // _ReferencePoles must already have room for three doubles a control point, because the call
  // writes through its bare pointer.
  GetTransformedControlPoints(placement, _ReferencePoles.data());
  double byKind[2] = {0.0, 0.0};
  for (int p = 0; p < _ControlPointCount; ++p) {
    double squared = 0.0;
    for (int k = 0; k < 3; ++k) {
      const double d = poles[3 * p + k] - _ReferencePoles[3 * p + k];
      squared += d * d;
    }
    // The largest squared distance is kept apart for poles of kind 0 and for the others, since
    // only the latter are weighted down below.
    double& largest = byKind[_PoleKinds[p] == 0 ? 0 : 1];
    largest = std::max(largest, squared);
  }
  // The weight divides a squared distance, so 10 shortens the distance itself by about 3.16. With
  // a first tolerance of 0.5 and squares of 0.04 for kind 0 and 0.9 for the others, the worst is
  // max(0.04, 0.09) = 0.09 and the answer sqrt(0.09 / 0.25) = 0.6 tolerances.
  const double innerWeight =
      GetVyrLevel() >= QelVyrVersionLevel_Sweep_Well_Balanced_Samples ? 1 : 10;
  const double worst = std::max(byKind[0], byKind[1] / innerWeight);
  return std::sqrt(worst / (_Tolerances[0] * _Tolerances[0]));
}

// ---- Directions ----

void QelFrFProfileCx2::SetDirectionMultiForms(QelFrFNurbsMultiForm** forms, int n,
                                              int checkThreeForms) {
  // One entry a form is required, though an entry itself may be null.
  if (!forms || n != GetNumberOfForms()) return QelVyrnull();
  // Before the profile takes the forms: refused, they stay the caller's.
  for (int i = 0; i < n; ++i) {
    if (forms[i]) QelRequireFiniteForms(*forms[i], "forms", QelInputErrorClass::kOperator);
  }
  if (_DirectionForms.empty()) _DirectionForms.resize(n);
  // The profile owns the forms from here on, and reset deletes the one replaced. Passing back a
  // form already held in its place must skip the reset, which would otherwise delete the very form
  // being stored.
  for (int i = 0; i < n; ++i)
    if (_DirectionForms[i].get() != forms[i]) _DirectionForms[i].reset(forms[i]);
  // Plain pointers to the owned forms are kept side by side, so that GetDirectionMultiForms can
  // answer an array. They must be refreshed whenever an owned form changes.
  _DirectionFormPointers.resize(n);
  for (int i = 0; i < n; ++i) _DirectionFormPointers[i] = _DirectionForms[i].get();
  if (checkThreeForms == 1)
    _SecondDirectionFamily = std::all_of(forms, forms + n, [](const QelFrFNurbsMultiForm* form) {
      // The third form carries the second family of directions, which GetDirectionPoints reads
      // with mode 1. One null entry or one form count other than 3 clears the flag.
      return form && form->GetNumberOfForms() == 3;
    });
}

QelFrFNurbsMultiForm** QelFrFProfileCx2::GetDirectionMultiForms() {
  // The array and its forms still belong to the profile.
  return _DirectionFormPointers.empty() ? nullptr : _DirectionFormPointers.data();
}

void QelFrFProfileCx2::SetConstantDirection(const double direction[3], int secondFamily) {
  if (!direction) QelVyrRaiseNull();
  for (int k = 0; k < 3; ++k)
    QelRequireFinite(direction[k], "ConstantDirection", QelInputErrorClass::kOperator);
  // The vector is stored as given, without being brought to unit length. A secondFamily other than
  // 1 leaves the flag as it was.
  _ConstantDirection = std::array<double, 3>{direction[0], direction[1], direction[2]};
  if (secondFamily == 1) _SecondDirectionFamily = true;
}

int QelFrFProfileCx2::GetNumberOfDirections() const {
  return !_DirectionForms.empty() || _ConstantDirection ? _ControlPointCount : 0;
}

int QelFrFProfileCx2::GetNumberOfSecondDirections() const {
  return _SecondDirectionFamily ? _ControlPointCount : 0;
}

namespace {

QelMathVector AsVector(const std::array<double, 3>& direction) {
  return {direction[0], direction[1], direction[2]};
}

/// Pole j (from 1) of form `form` of a direction multiform that must cover it.
bool DirectionPole(const QelFrFNurbsMultiForm* multiform, int pole, int form, QelMathPoint& out) {
  // Only the upper bounds are tested, so callers must start both ranks at 1.
  if (!multiform || form > multiform->GetNumberOfForms() ||
      pole > multiform->GetNumberOfCPsByForm()) {
    QelVyrnull();
    return false;
  }
  out = multiform->GetOneControlPoint(pole, form);
  return true;
}

// The pointer is taken by reference and moves on by three, so successive calls fill an array
// without an index.
void Write(const QelMathVector& vector, double*& out) {
  for (int k = 0; k < 3; ++k) *out++ = vector[k];
}

void Write(const QelMathPoint& point, double*& out) {
  for (int k = 0; k < 3; ++k) *out++ = point[k];
}

}  // namespace

bool QelFrFProfileCx2::GetDirections(double* out) {
  if (_DirectionForms.empty() && !_ConstantDirection) return false;
  if (!out) {
    QelVyrnull();
    return false;
  }
  // A constant direction is looked at before the multiforms here, and is repeated unchanged for
  // each control point.
  if (_ConstantDirection) {
    for (int p = 0; p < _ControlPointCount; ++p) Write(AsVector(*_ConstantDirection), out);
    return true;
  }
  for (int f = 0; f < GetNumberOfForms(); ++f)
    for (int j = 1; j <= _Forms[f]->GetNumberOfCPs(); ++j) {
      QelMathPoint from, to;
      if (!DirectionPole(_DirectionForms[f].get(), j, 1, from) ||
          !DirectionPole(_DirectionForms[f].get(), j, 2, to))
        return false;
      // The direction at a pole runs from the first form to the second and has unit length:
      // (1,1,0) and (1,4,0) give (0,1,0). If a later pole is not covered, the answer is false and
      // the directions written before it stay in the array.
      Write((to - from).Normalized(), out);
    }
  return true;
}

void QelFrFProfileCx2::GetDirectionPoints(double* first, double* second, int mode) {
  if (!first || !second) return QelVyrnull();
  if (!_DirectionForms.empty()) {
    // Mode 1 pairs the first form with the third, so it needs multiforms of three forms; other
    // modes pair it with the second.
    const int other = mode == 1 ? 3 : 2;
    for (int f = 0; f < GetNumberOfForms(); ++f)
      for (int j = 1; j <= _Forms[f]->GetNumberOfCPs(); ++j) {
        QelMathPoint a, b;
        if (!DirectionPole(_DirectionForms[f].get(), j, 1, a) ||
            !DirectionPole(_DirectionForms[f].get(), j, other, b))
          return;
        Write(a, first);
        Write(b, second);
      }
    return;
  }
  if (!_ConstantDirection) return;
  for (const auto& form : _Forms)
    for (int p = 0; p < form->GetNumberOfCPs(); ++p) {
      const QelMathPoint& pole = form->GetControlPoints()[p];
      Write(pole, first);
      // With a constant direction, mode 1 gives the pole twice. Otherwise pole (1,2,3) and
      // direction (0,0,2) give (1,2,3) and (1,2,5).
      Write(mode == 1 ? pole : pole + AsVector(*_ConstantDirection), second);
    }
}

void QelFrFProfileCx2::GetDirectionLines(QelMathLine* out) {
  if (!out) return QelVyrnull();
  for (int f = 0; f < GetNumberOfForms(); ++f)
    for (int j = 1; j <= _Forms[f]->GetNumberOfCPs(); ++j) {
      // Multiforms come before the constant direction here. With neither, the output is left
      // untouched.
      if (!_DirectionForms.empty()) {
        QelMathPoint a, b;
        if (!DirectionPole(_DirectionForms[f].get(), j, 1, a) ||
            !DirectionPole(_DirectionForms[f].get(), j, 2, b))
          return;
        *out++ = QelMathLine(a, b);
      } else if (_ConstantDirection) {
        *out++ = QelMathLine(_Forms[f]->GetOneControlPoint(j), AsVector(*_ConstantDirection));
      }
    }
}

// ---- Attached records ----

void QelFrFProfileCx2::SetAttachedObjects(QelPGMBreakInfo** objects, int n) {
  // A record that is also in the new array must survive the change: going from {A, B} to {B, C}
  // deletes A alone. With a null array nothing is kept.
  const auto kept = [&](const QelPGMBreakInfo* record) {
    return objects && std::find(objects, objects + n, record) != objects + n;
  };
  for (int i = 0; i < _AttachedCount; ++i)
    if (!kept(_AttachedObjects[i])) delete _AttachedObjects[i];
  // The profile takes over the array as well as its records, so it must come from new[]. The old
  // array is freed only after its records have been gone through, and not when the same array is
  // handed back.
  if (_AttachedObjects != objects) delete[] _AttachedObjects;
  _AttachedObjects = objects;
  _AttachedCount = objects ? n : 0;
}

void QelFrFProfileCx2::GetAttachedObjects(QelPGMBreakInfo**& objects, int& n) {
  // This is the profile's own array, not a copy, and a later SetAttachedObjects may free it.
  objects = _AttachedObjects;
  n = _AttachedCount;
}

}  // namespace galvorn
