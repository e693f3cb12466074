// The messages of the free-form operators' input errors.

#include <iterator>

#include "galvorn/platform/base/error.h"

namespace galvorn {
namespace {

using Error = QelFrFOpeInputError;

// Each record is a code and its key, a request and a diagnostic. A diagnostic is broken into
// literals where its parameters go.
// clang-format off
constexpr QelErrDsc kMessages[] = {
    {Error::InvalidGetUse, "InvalidGetUse",
     "Invalid use of a Get method.", 1, {0x9C},
     "The " " method should be tested before calling the " " method.",
     5, {0x84, 0x31, 0xAC, 0x32, 0x88}},
    {Error::FailingCreation, "FailingCreation",
     "Operator can not be created.", 1, {0x9C},
     "A " " can not be created, check dictionary.", 3, {0x82, 0x31, 0xA6}},
    {Error::NULLPointer, "NULLPointer",
     "NULL pointer used as an argument.", 1, {0xA1},
     "Can not create a " " with a NULL " ".", 5, {0x91, 0x31, 0x8D, 0x32, 0x81}},
    {Error::InvalidSupport, "InvalidSupport",
     "Arguments have an invalid support.", 1, {0xA2},
     " should lie on a " " to be used in the " " operator.",
     6, {0x31, 0x91, 0x32, 0x93, 0x33, 0x8A}},
    {Error::InvalidInputDegree, "InvalidInputDegree",
     "InvalidInputDegree.", 1, {0x93},
     "The degree must be between " " and " ".", 5, {0x9B, 0x11, 0x85, 0x12, 0x81}},
    {Error::InvalidInputKnotValue, "InvalidInputKnotValue",
     "InvalidInputKnotValue.", 1, {0x96},
     "The knot value must be between " " and " ".", 5, {0x9F, 0x21, 0x85, 0x22, 0x81}},
    {Error::InvalidInputMultiplicity, "InvalidInputMultiplicity",
     "InvalidInputMultiplicity.", 1, {0x99},
     "The multiplicity must be between " " and " ".", 5, {0xA1, 0x11, 0x85, 0x12, 0x81}},
    {Error::InvalidInputValue, "InvalidInputValue",
     "InvalidInputValue.", 1, {0x92},
     "The " " value is not valid.", 3, {0x84, 0x31, 0x94}},
    {Error::NonIsoparametricCurve, "NonIsoparametricCurve",
     "NonIsoparametricCurve.", 1, {0x96},
     "Error in " " method : " " curve should be isoparametric.", 5, {0x89, 0x31, 0x8A, 0x32, 0x9F}},
    {Error::NonConvertibleCurveType, "NonConvertibleCurveType",
     "NonConvertibleCurveType.", 1, {0x98},
     "Type of Curve not convertible yet...", 1, {0xA4}},
    {Error::NonPlanarSupportForbidden, "NonPlanarSupportForbidden",
     "NonPlanarSupportForbidden.", 1, {0x9A},
     "PCurves with non planar support not taken into account yet...", 1, {0xBD}},
    {Error::InvalidElementTypeInInput, "InvalidElementTypeInInput",
     "InvalidElementTypeInInput.", 1, {0x9A},
     "The type of the element in input is invalid.", 1, {0xAC}},
    {Error::InvalidSetOfPointsInInput, "InvalidSetOfPointsInInput",
     "InvalidSetOfPointsInInput.", 1, {0x9A},
     "One SetOfPoints in input has a wrong number of points.", 1, {0xB6}},
    {Error::InvalidAngularSection, "InvalidAngularSection",
     "InvalidAngularSection.", 1, {0x96},
     "The maximum angular section for " " is " " degrees.", 5, {0xA0, 0x31, 0x84, 0x32, 0x89}},
    {Error::VectorNotInTangentPlane, "VectorNotInTangentPlane",
     "VectorNotInTangentPlane", 1, {0x97},
     "Vector " " is not in tangent plane of Surface " " at point defined by " ".",
     7, {0x87, 0x31, 0xA4, 0x32, 0x95, 0x33, 0x81}},
    {Error::DegeneratedSurface, "DegeneratedSurface",
     "DegeneratedSurface", 1, {0x92},
     "Surface " " is degenerated at point defined by " ".", 5, {0x88, 0x31, 0xA4, 0x32, 0x81}},
    {Error::FirstFundamentalFormNULL, "FirstFundamentalFormNULL",
     "FirstFundamentalFormNULL", 1, {0x98},
     "On Surface " ", in direction " ", Firt Fundamental Form is NULL. Curvature not defined.",
     5, {0x8B, 0x31, 0x8F, 0x32, 0xB7}},
    {Error::SetOfImposedPointsCROSSED, "SetOfImposedPointsCROSSED",
     "SetOfImposedPointsCROSSED", 1, {0x99},
     "The set of imposed points " ", is crossed.", 3, {0x9A, 0x31, 0x8D}},
    {Error::SetOfImposedPointsOUTOFLIMITS, "SetOfImposedPointsOUTOFLIMITS",
     "SetOfImposedPointsOUTOFLIMITS", 1, {0x9D},
     "The set of imposed points " ", is out of the existing limits.", 3, {0x9A, 0x31, 0xA0}},
    {Error::NewImposedPointCROSSING, "NewImposedPointCROSSING",
     "NewImposedPointCROSSING", 1, {0x97},
     "The new imposed point " ", is crossing with the existing set of points.",
     3, {0x96, 0x31, 0xAE}},
    {Error::NewImposedPointOUTOFLIMITS, "NewImposedPointOUTOFLIMITS",
     "NewImposedPointOUTOFLIMITS", 1, {0x9A},
     "The new imposed point " ", is out of the existing limits.", 3, {0x96, 0x31, 0xA0}},
    {Error::NonConvertibleSurfaceType, "NonConvertibleSurfaceType",
     "NonConvertibleSurfaceType", 1, {0x99},
     " is a Type of Surface not convertible yet.", 2, {0x31, 0xAA}},
    {Error::InvalidInputContinuity, "InvalidInputContinuity",
     "InvalidInputContinuity", 1, {0x96},
     " Continuity must be at least ", 3, {0x31, 0x9D, 0x32}},
    {Error::InvalidProfilePosition, "InvalidProfilePosition",
     "InvalidProfilePosition", 1, {0x96},
     "Mean Profile plane  must intersect Guide", 1, {0xA8}},
    {Error::NoIntersection, "NoIntersection",
     "No Intersection", 1, {0x8F},
     "No Intersection with one guide at parameter ", 2, {0xAC, 0x31}},
};
// clang-format on

}  // namespace

// Needs no error object, and the array it points to lasts as long as the program. In a record, the
// number before each byte list is the count of its segments. For InvalidInputValue, 0x84, 0x31,
// 0x94 take the 4 characters of "The ", parameter 1 and the 20 characters of " value is not
// valid.". The literals of a diagnostic are joined into one string, so only these lengths say
// where a parameter goes: whoever changes a wording must change its byte too, or the parameters
// after it land in the wrong place and the end is cut off.
void QelFrFOpeInputError::GetOperatorErrorTable(unsigned* count, const QelErrDsc** table) {
  *count = std::size(kMessages);
  *table = kMessages;
}

// FindRecord in QelError reaches the records through this override and compares their codes in
// order, so each code should occur once. A code without a record still gives a text, made of its
// identifier and parameters. A diagnostic need not place every parameter: the one of
// NonConvertibleCurveType is a single literal of 36 characters (0xA4), and what() then adds a
// parameter that was given, in brackets.
void QelFrFOpeInputError::GetErrorTable(unsigned* count, const QelErrDsc** table) const {
  // Both functions give the same array, and the count is taken from the array itself, so a new
  // record is found without any change here. In its segment bytes only the low four bits choose
  // the parameter: 0x11, 0x21 and 0x31 all place parameter 1, and 0x12, 0x22 and 0x32 all place
  // parameter 2.
  GetOperatorErrorTable(count, table);
}

}  // namespace galvorn
