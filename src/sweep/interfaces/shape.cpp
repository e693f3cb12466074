/*
 * Defines how the generating shapes are built and copied, and the neutral defaults of an external
 * shape. Each constructor hands its model down the class chain to QelFrFGeneratingShape, which
 * passes it on to QelFrFObject.
 */
#include "galvorn/sweep/interfaces/shape.h"

namespace galvorn {

// Shapes copy the factory and the configuration of their model, never its call-backs.

QelFrFGeneratingShape::QelFrFGeneratingShape() = default;

QelFrFGeneratingShape::QelFrFGeneratingShape(const QelFrFObject* model) : QelFrFObject(model, 0) {}

// Copying treats the other shape as the model, so a copy and a new shape are set up by the same
// base constructor.
QelFrFGeneratingShape::QelFrFGeneratingShape(const QelFrFGeneratingShape& other)
    : QelFrFObject(&other, 0) {}

QelFrFGeneratingShape::~QelFrFGeneratingShape() = default;

QelFrFSweepShape::QelFrFSweepShape(const QelFrFObject* model) : QelFrFGeneratingShape(model) {}

QelFrFSweepShape::QelFrFSweepShape(const QelFrFSweepShape& other) : QelFrFGeneratingShape(other) {}

QelFrFSweepShape::~QelFrFSweepShape() = default;

QelFrFGeneralBlextShape::QelFrFGeneralBlextShape(const QelFrFObject* model)
    : QelFrFSweepShape(model) {}

QelFrFGeneralBlextShape::QelFrFGeneralBlextShape(const QelFrFGeneralBlextShape& other)
    : QelFrFSweepShape(other) {}

QelFrFGeneralBlextShape::~QelFrFGeneralBlextShape() = default;

QelFrFExternalShape::QelFrFExternalShape(const QelFrFObject* model)
    : QelFrFGeneratingShape(model) {}

QelFrFExternalShape::QelFrFExternalShape(const QelFrFExternalShape& other)
    : QelFrFGeneratingShape(other) {}

QelFrFExternalShape::~QelFrFExternalShape() = default;

// The evaluation hooks below do nothing by default, so a shape overrides just those it supports.
void QelFrFExternalShape::SetFastEval(int /*on*/) {}

void QelFrFExternalShape::GetFastEvalInfo(int& first, int& second, int& third) const {
  first = 0;
  second = 0;
  third = 0;
}

// Unlike GetFastEvalInfo, which writes zeros, this leaves both arguments unwritten, so the caller
// must set them beforehand.
void QelFrFExternalShape::GetDiscernment(int& /*flag*/, double& /*value*/) const {}

void QelFrFExternalShape::DataForNextEval(int /*kind*/, int* /*ints*/, double* /*reals*/) {}

void QelFrFExternalShape::DataFromLastEval(int /*kind*/, int* /*ints*/, double* /*reals*/) {}

}  // namespace galvorn
