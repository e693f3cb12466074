/*
 * Holds the constructors and destructors of the profile classes, which pass the factory and
 * configuration down to QelFrFObject, and the default answers of a break record.
 */
#include "galvorn/sweep/interfaces/profile.h"

namespace galvorn {

QelPGMBreakInfo::~QelPGMBreakInfo() = default;

// A record that does not override these answers 0 to both, so a rank of 0 alone does not show that
// it lies on a guide.
unsigned char QelPGMBreakInfo::IsOnGuide() const { return 0; }

int QelPGMBreakInfo::GuideRank() const { return 0; }

QelFrFGeneralizedProfile::QelFrFGeneralizedProfile(QelGeoFactory* factory,
                                                   QelSoftwareConfiguration* configuration)
    : QelFrFObject(factory, configuration) {}

QelFrFGeneralizedProfile::~QelFrFGeneralizedProfile() = default;

QelFrFProfile::QelFrFProfile(QelGeoFactory* factory, QelSoftwareConfiguration* configuration)
    : QelFrFGeneralizedProfile(factory, configuration) {}

QelFrFProfile::~QelFrFProfile() = default;

QelFrFImplicitProfile::QelFrFImplicitProfile(QelGeoFactory* factory,
                                             QelSoftwareConfiguration* configuration)
    : QelFrFGeneralizedProfile(factory, configuration) {}

QelFrFImplicitProfile::~QelFrFImplicitProfile() = default;

}  // namespace galvorn
