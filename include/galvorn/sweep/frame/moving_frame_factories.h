#pragma once

// The creators of moving frames. Each takes a model object, whose factory, configuration and
// topology call-backs the frame copies, and the geometry the frame follows. The caller owns the
// frame and releases it with `Remove`.
//
// A missing spine, coupling or direction is reported with `QelVyrnull` and gives null, without
// allocating anything. With `enable` set, the frame builds its spine mapping on first use;
// otherwise it builds none until something enables it (a new spine does).

namespace galvorn {

class QelFrFCCvParam;
class QelFrFCompositeCurve;
class QelFrFCoupling;
class QelFrFMovingFrame;
class QelFrFObject;
class QelGeoFactory;
class QelMathDirection;
class QelMathPoint;
struct QelMovingFrameStruct;

/// The frame whose profile plane is normal to the spine (type 2).
QelFrFMovingFrame* CreateOrthoMovingFrame(QelFrFObject& model, const QelFrFCompositeCurve* spine,
                                          unsigned char enable);

/// The frame whose profile plane holds the viewing direction and the spine tangent's part normal
/// to it (type 3).
QelFrFMovingFrame* CreatePseudoOrthoMovingFrame(QelFrFObject& model,
                                                const QelFrFCompositeCurve* spine,
                                                unsigned char enable);

/// The frame whose profile planes stay normal to one direction (type 1). The frame keeps its own
/// copy of the direction.
QelFrFMovingFrame* CreateParallelToPlaneMovingFrame(QelFrFObject& model,
                                                    const QelFrFCompositeCurve* spine,
                                                    const QelMathDirection* direction,
                                                    unsigned char enable);

/// The orthogonal frame driven by the chord between the first two guides of a coupling (type 4).
/// The frame does not own the coupling.
QelFrFMovingFrame* CreateOrthoCrvCrvMovingFrame(QelFrFObject& model,
                                                const QelFrFCompositeCurve* spine,
                                                const QelFrFCoupling* coupling,
                                                unsigned char enable);

/// The pseudo-orthogonal frame driven by the guides of a coupling (type 5).
QelFrFMovingFrame* CreatePseudoOrthoCrvCrvMovingFrame(QelFrFObject& model,
                                                      const QelFrFCompositeCurve* spine,
                                                      const QelFrFCoupling* coupling,
                                                      unsigned char enable);

/// The frame that follows the smoothed mean tangent of the first two guides of a coupling (type
/// 7). Its spine mapping is always enabled; it cannot be copied.
QelFrFMovingFrame* CreateMeanTangMovingFrame(QelFrFObject& model, QelFrFCoupling* coupling);

/// The frame that follows the sections of an extrapolation shape (type -1), given later with
/// `SetShape`.
QelFrFMovingFrame* CreateExtrapolShapeMovingFrame(QelFrFObject& model,
                                                  const QelFrFCompositeCurve* curve);

/// The frame that a description asks for: types 1, 2, 3 and -1. Any other type gives null without
/// a report. The description's viewing direction, when given, is set last.
QelFrFMovingFrame* CreateMovingFrame(QelFrFObject& model, const QelFrFCompositeCurve* spine,
                                     const QelMovingFrameStruct& description);

/// A copy of a frame; null for a mean-tangent frame. With `followOwnership` 0 the copy shares the
/// model's spine mapping when that is the precise one the spine caches, and otherwise builds its
/// own. A null model raises `QelFrFOpeInputError` 0x20003.
QelFrFMovingFrame* CreateMovingFrame(QelFrFMovingFrame* model, unsigned char followOwnership);

/// The frame parameter w of the profile plane of a pseudo-orthogonal frame that holds the point,
/// the one whose spine point is nearest, and its spine position when asked. Answers 1 when found;
/// a point in no plane raises `QelFrFOpeInputError` 0x20008 "Moving Frame(3) Project". Any other
/// kind of frame answers 0 with w = -1.
int QelProjectPointOnFrame(QelFrFMovingFrame* frame, QelGeoFactory* factory,
                           const QelMathPoint& point, double& w, QelFrFCCvParam* ccvParam);

}  // namespace galvorn
