#pragma once

// The creators of explicit profiles. The caller owns the profile and releases it with `Remove`.
// A missing input raises `QelFrFOpeInputError` 0x20003, with the creator's name and the missing
// type as parameters; nothing is then left in the factory.

namespace galvorn {

class QelCurve;
class QelFrFCompositeCurve;
class QelFrFNurbsMultiForm;
class QelFrFProfile;
class QelGeoFactory;
class QelMathAxis;
class QelSoftwareConfiguration;
template <class T>
class QelList;
using QelListPtrQelFrFNurbsMultiForm = QelList<QelFrFNurbsMultiForm*>;

/// From n curves, each converted exactly into NURBS; a null axis gives the canonical one. A curve
/// without exact form raises 0x20003 ("CreateFrFProfile", "ConvertCrvToNurbsCrv"). The forms then
/// run on the parameters of the given curves, which the profile answers.
QelFrFProfile* CreateProfile(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int n,
                             QelCurve** curves, QelMathAxis* axis);

/// From a chain, converted into one form per curve. The deviation applies only when positive and
/// the side continuity only when not -1.
QelFrFProfile* CreateProfile(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                             QelFrFCompositeCurve* chain, double maxDeviation, int sideContinuity);

/// From a chain and its forms, one per curve. The profile takes the forms; the list stays the
/// caller's. A coordinate or a weight that is not finite raises `QelFrFOpeInputError` 0x20008
/// before the profile takes them.
QelFrFProfile* CreateProfile(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                             QelFrFCompositeCurve* chain, QelListPtrQelFrFNurbsMultiForm* forms);

/// A copy of an explicit profile made by these creators.
QelFrFProfile* CreateProfile(const QelFrFProfile* source);

}  // namespace galvorn
