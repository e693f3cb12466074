// The choice of the geometric case of a canonic-profile sweep from its inputs. Choosing a case
// also tells the reference elements which curve the sweep follows on them, and builds the guide
// references that a case needs.

#include "galvorn/core/overrides.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/reference_element.h"
#include "sweep/operator/engine/sweep_engine.h"
#include "sweep/operator/front_ends/canonic_profile_sweep.h"
#include "sweep/operator/front_ends/sweep_inputs_release.h"

namespace galvorn {

// Picks the case number of a sweep from its profile type and the inputs present; 0 stands for no
// valid case. ComputeCaseNumber hands over to one method per type, and these share
// ApplyReferenceRule and MakeGuideReference. The choice has side effects: a given reference
// element receives its curve through SetCcv, and a missing one may be replaced by an entry in
// _GuideReferences. Both happen before the result is compared with the expected number, so a
// mismatch returns 0 with them in place. The engine must be set beforehand, because the smoothing
// options are read from it.
int QelCanonicProfileSweepCx2::ComputeCaseNumber(int expected) {
  if (_Engine == nullptr) QelVyrRaiseNull();
  int found = 0;
  switch (_ProfileType) {
    case kSegment:
      found = SegmentCase();
      break;
    case kCircle:
      found = CircleCase();
      break;
    case kConic:
      found = ConicCase();
      break;
    case kInterpolation:
      found = InterpolationCase();
      break;
    case kBlend:
      found = BlendCase();
      break;
    default:
      break;
  }
  if (expected != 0 && found != expected) return 0;
  return found;
}

// Fills a side once: an existing entry is kept, so a repeated choice of case does not rebuild it,
// even with another curve or option.
void QelCanonicProfileSweepCx2::MakeGuideReference(int side, QelFrFCompositeCurve* curve,
                                                   int smoothOption, int c0Angle, int globalLaw) {
  if (_GuideReferences[side] != nullptr) return;
  _GuideReferences[side] =
      CreateCcvRefElement(Factory(), curve, nullptr, smoothOption,
                          _Engine->GetSmoothAngleThreshold(), Level(), c0Angle, globalLaw);
}

// Returns false only when the side has no reference element and the curve fails LiesOnSurfaces. A
// given element takes the curve without that test.
bool QelCanonicProfileSweepCx2::ApplyReferenceRule(QelFrFCompositeCurve* curve,
                                                   QelFrFRefElement* element, int side) {
  if (element != nullptr) {
    element->SetCcv(curve);
    return true;
  }
  if (!LiesOnSurfaces(curve)) return false;
  MakeGuideReference(
      side, curve,
      QelFrFSmoothOptionConverter(_Engine->GetSmoothOption(), QelFrFSmoothOptionToPublic), 0, 1);
  return true;
}

int QelCanonicProfileSweepCx2::SegmentCase() {
  const int guides = static_cast<int>(_Guides.size());
  if (guides == 2) return 1;
  if (guides != 1) return 0;
  QelFrFCompositeCurve* guide = _Guides[0];
  if (_CenterCurve == nullptr && _SideCurves.empty()) {
    // With an element, the second switch wins over the draft mode, and the draft mode over the
    // line variant: switch and draft together give 6, not 5.
    if (QelFrFRefElement* element = _ReferenceElements[0]) {
      element->SetCcv(guide);
      if (_SecondSwitch != 0) return 6;
      if (_DraftMode != 0) return 5;
      return _LineVariant != 0 ? 7 : 4;
    }
    const int found = _SecondSwitch != 0 ? 6 : (_LineVariant != 0 ? 7 : 4);
    // With the line variant set, the case (6 or 7) needs no guide reference, so the surface test
    // is skipped. Without it, a guide that fails the test turns 4 or 6 into 0.
    if (_LineVariant != 0) return found;
    if (!LiesOnSurfaces(guide)) return 0;
    int option =
        QelFrFSmoothOptionConverter(_Engine->GetSmoothOption(), QelFrFSmoothOptionToPublic);
    // From this level on the guide reference is built with option 0, whatever the engine asks for.
    if (option != 0 && Level() >= QelVyrVersionLevel_Sweep_NewSmooth) option = 0;
    MakeGuideReference(0, guide, option, _GuideC0AngleMode == 1 ? 1 : 0, 1);
    return found;
  }
  // A centre curve or side curves are present from here on. With no side or shape law this is case
  // 3; a single such law makes side curves necessary, so a centre curve alone with one law gives
  // 0.
  if (_SideLaws[0] == nullptr && _SideLaws[1] == nullptr && _ShapeLaws[0] == nullptr &&
      _ShapeLaws[1] == nullptr) {
    return 3;
  }
  return _SideCurves.empty() ? 0 : 2;
}

int QelCanonicProfileSweepCx2::CircleCase() {
  const int guides = static_cast<int>(_Guides.size());
  if (guides == 3) return 1;
  if (guides == 2) {
    if (_ValueLaws[0] != nullptr) return 2;
    if (_ReferenceElements[0] != nullptr) {
      _ReferenceElements[0]->SetCcv(_Guides[0]);
      return 6;
    }
    if (_ReferenceElements[1] != nullptr) {
      _ReferenceElements[1]->SetCcv(_Guides[1]);
      return 6;
    }
    // Exactly one side must have a kind, as it decides which guide gets the reference: both or
    // neither give 0.
    if ((_SideKinds[0] != kNoSide) == (_SideKinds[1] != kNoSide)) return 0;
    const int side = _SideKinds[1] != kNoSide ? 1 : 0;
    if (!LiesOnSurfaces(_Guides[side])) return 0;
    MakeGuideReference(
        side, _Guides[side],
        QelFrFSmoothOptionConverter(_Engine->GetSmoothOption(), QelFrFSmoothOptionToPublic), 0, 1);
    return 6;
  }
  const bool sides = !_SideCurves.empty();
  const bool bothSideLaws = _SideLaws[0] != nullptr && _SideLaws[1] != nullptr;
  if (_CenterCurve == nullptr && !sides) {
    if (guides != 1) return 0;
    if (!ApplyReferenceRule(_Guides[0], _ReferenceElements[0], 0)) return 0;
    return _ValueLaws[0] != nullptr ? 7 : 0;
  }
  if (_CenterCurve != nullptr && sides && bothSideLaws) return 3;
  if (_CenterCurve != nullptr && _ValueLaws[0] == nullptr) return 0;
  // Only reached with a first value law when there is a centre curve, since the line above returns
  // 0 without one.
  if (_CenterCurve != nullptr && bothSideLaws && !sides) {
    return ApplyReferenceRule(_CenterCurve, _ReferenceElements[0], 0) ? 5 : 0;
  }
  if (_ValueLaws[0] == nullptr) return 0;  // side curves without centre curve nor radius
  if (_ReferenceElements[0] != nullptr) {
    // The centre curve goes first. If it is null, the side curves cannot be empty, because the
    // case with neither has returned above, so index 0 exists.
    _ReferenceElements[0]->SetCcv(_CenterCurve != nullptr ? _CenterCurve : _SideCurves[0]);
  }
  return _ValueLaws[1] != nullptr ? 8 : 4;
}

int QelCanonicProfileSweepCx2::ConicCase() {
  const int guides = static_cast<int>(_Guides.size());
  if (guides == 5) return 1;
  // Four guides with no kind on either side skip this block and end at 0 in the guide count test
  // below it.
  if (guides == 4 && (_SideKinds[0] != kNoSide || _SideKinds[1] != kNoSide)) {
    if (!_SideCurves.empty()) return 2;
    if (_ReferenceElements[0] != nullptr) {
      _ReferenceElements[0]->SetCcv(_Guides[0]);
      return 2;
    }
    if (_ReferenceElements[1] != nullptr) {
      _ReferenceElements[1]->SetCcv(_Guides[3]);
      return 2;
    }
    // Side 0 is preferred when both sides are of this kind. Side 0 goes with guide 0, side 1 with
    // guide 3, the last of the four.
    int side = -1;
    if (_SideKinds[0] == kSidePlane) {
      side = 0;
    } else if (_SideKinds[1] == kSidePlane) {
      side = 1;
    }
    if (side < 0) return 0;
    QelFrFCompositeCurve* curve = _Guides[side == 0 ? 0 : 3];
    if (!LiesOnSurfaces(curve)) return 0;
    MakeGuideReference(
        side, curve,
        QelFrFSmoothOptionConverter(_Engine->GetSmoothOption(), QelFrFSmoothOptionToPublic), 0, 1);
    return 2;
  }
  if (guides != 3 && !(guides == 2 && _ParameterLaw != nullptr)) return 0;
  if (_SideKinds[0] == kNoSide || _SideKinds[1] == kNoSide) return 0;
  const int curves = static_cast<int>(_SideCurves.size());
  const int onCurves =
      (_SideKinds[0] == kSideCurve ? 1 : 0) + (_SideKinds[1] == kSideCurve ? 1 : 0);
  // Each side of the curve kind needs a side curve of its own: two such sides with one curve give
  // 0.
  if (onCurves == 2 && curves < 2) return 0;
  if (onCurves == 1 && curves < 1) return 0;
  if (_SideKinds[0] == kSidePlane && !ApplyReferenceRule(_Guides[0], _ReferenceElements[0], 0)) {
    return 0;
  }
  // The second side follows the last guide: index 2 of three guides, index 1 of two.
  if (_SideKinds[1] == kSidePlane &&
      !ApplyReferenceRule(_Guides[guides - 1], _ReferenceElements[1], 1)) {
    return 0;
  }
  return guides == 3 ? 3 : 4;
}

int QelCanonicProfileSweepCx2::InterpolationCase() {
  // With a single guide, first and last are the same curve, and both sides may refer to it.
  QelFrFCompositeCurve* first = _Guides.empty() ? nullptr : _Guides.front();
  QelFrFCompositeCurve* last = _Guides.empty() ? nullptr : _Guides.back();
  if (_SideKinds[0] == kSidePlane && !ApplyReferenceRule(first, _ReferenceElements[0], 0)) {
    return 0;
  }
  if (_SideKinds[1] == kSidePlane && !ApplyReferenceRule(last, _ReferenceElements[1], 1)) {
    return 0;
  }
  return 1;
}

// A blend needs a constraint on each side: a side of kind 0 leaves no valid case.
int QelCanonicProfileSweepCx2::BlendCase() {
  if (_SideKinds[0] == kNoSide || _SideKinds[1] == kNoSide) return 0;
  for (int side = 0; side < 2; ++side) {
    const int continuity = _SideContinuities[side];
    // Continuity 0 or -1 asks for no reference, and a side that has one keeps it. Any other side
    // needs the guide of its own index: continuity 2 on side 1 with one guide gives 0.
    if (continuity == 0 || continuity == -1 || _GuideReferences[side] != nullptr) continue;
    if (side >= static_cast<int>(_Guides.size())) return 0;
    // The engine's option counts only below this level and outside the develop mode. The develop
    // mode also changes the last two arguments from 0 and 1 to 1 and 0.
    const int option =
        Level() < QelVyrVersionLevel_Blend_TopoSweepInfra2 && !_DevelopMode
            ? QelFrFSmoothOptionConverter(_Engine->GetSmoothOption(), QelFrFSmoothOptionToPublic)
            : 0;
    MakeGuideReference(side, _Guides[side], option, _DevelopMode ? 1 : 0, _DevelopMode ? 0 : 1);
  }
  return 1;
}

}  // namespace galvorn
