/*
 * Checks the error classes and the report calls around them. An error must keep its class and
 * content when thrown, cloned and thrown again, and its text is assembled from a message table and
 * the parameters given. AllErrors supplies the objects with their expected values, and Catch turns
 * a throw back into an object that a test can inspect. Several expected positions come from
 * __LINE__, so line breaks inside those expressions matter. The last test redirects the standard
 * streams and has to put them back.
 */
#include "galvorn/platform/base/error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <sstream>
#include <typeinfo>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/return_manager.h"

namespace galvorn {
namespace {

using Operator = QelFrFOpeInputError;

// An error with the values its accessors must give. The pointer is shared because the rows of an
// initializer list are copied into the vector, which a unique_ptr would not allow.
struct ErrorCase {
  std::shared_ptr<QelError> error;
  const char* className;
  const char* parentName;
  unsigned code;
  const char* messageId;
};

// Takes the concrete class by value and copies that, so the row holds the full object behind a
// QelError pointer; a parameter of type QelError would slice it.
template <class Error>
ErrorCase Case(Error error, const char* name, const char* parent, unsigned code, const char* id) {
  return {std::make_shared<Error>(error), name, parent, code, id};
}

std::vector<ErrorCase> AllErrors() {
  const char* input = "QelInputError";
  const char* internal = "QelInternalError";
  // The id depends on the class as well as the code: Operator finds NULLPointer for 0x20003 but
  // nothing for 1, and a plain QelInputError has no id even for 0x20008. Errors built from an id
  // and a catalog alone have code 0, and the 40 given to QelVyrNoMoreMemoryError does not become
  // its code either.
  return {
      Case(QelError(7), "QelError", "QelBaseUnknown", 7, ""),
      Case(QelInputError(0x20008), input, "QelError", 0x20008, ""),
      Case(QelInternalError("Id", "Catalog"), internal, "QelError", 0, "Id"),
      Case(Operator(Operator::NULLPointer), "QelFrFOpeInputError", input, 0x20003, "NULLPointer"),
      Case(Operator(1), "QelFrFOpeInputError", input, 1, ""),
      Case(QelMathInputError(2), "QelMathInputError", input, 2, ""),
      Case(QelGeometricObjectsInputError(3), "QelGeometricObjectsInputError", input, 3, ""),
      Case(QelGeometricObjectsInternalError(4), "QelGeometricObjectsInternalError", internal, 4,
           ""),
      Case(QelGeoObInError("A", "Catalog"), "QelGeoObInError", input, 0, "A"),
      Case(QelGeoOpInError(5, "B", "Catalog"), "QelGeoOpInError", input, 5, "B"),
      Case(QelTopOpInError("C", "Catalog"), "QelTopOpInError", input, 0, "C"),
      Case(QelGeoObIntError("D", "Catalog"), "QelGeoObIntError", internal, 0, "D"),
      Case(QelGeoOpIntError(6, "E", "Catalog"), "QelGeoOpIntError", internal, 6, "E"),
      Case(QelVyrNullError(), "QelVyrNullError", internal, 0, "NullPointer"),
      Case(QelVyrNoMoreMemoryError(40), "QelVyrNoMoreMemoryError", internal, 0, "NoMoreMemory"),
      Case(QelStreamError("cut"), "QelStreamError", internal, 0, "BadStream"),
  };
}

/// The error as a handler keeps it.
std::unique_ptr<QelError> Catch(const QelError& error, QelSourcePosition position) {
  try {
    // No return follows the handler, so this relies on Throw leaving by an exception.
    error.Throw(position);
  } catch (const QelError& caught) {
    // The caught object ends with the handler, so a clone is returned; catching by reference keeps
    // the derived class.
    return caught.Clone();
  }
}

TEST(Error, KeepsItsClassAndContentWhenHeldAndRaisedAgain) {
  for (const ErrorCase& row : AllErrors()) {
    SCOPED_TRACE(row.className);
    QelError& original = *row.error;
    original.SetParameters(" two blanks ", -3, 0.25);
    original.SetDiagnosisList({QelVyrDiagnosis("Twist", "Sweeps")});

    const std::unique_ptr<QelError> held = Catch(*Catch(original, {"first", 1}), {"second", 2});
    const QelError& error = *held;
    EXPECT_EQ(typeid(error), typeid(original));
    EXPECT_STREQ(error.IsA(), row.className);
    EXPECT_STREQ(error.GetMetaObject()->GetParent()->GetName(), row.parentName);
    EXPECT_TRUE(error.IsAKindOf("QelBaseUnknown"));
    // The lookup by name must agree with the C++ type: true for the input errors, false for the
    // plain and the internal ones.
    EXPECT_EQ(error.IsAKindOf("QelInputError"),
              dynamic_cast<const QelInputError*>(&error) != nullptr);
    EXPECT_EQ(error.GetId(), row.code);
    EXPECT_STREQ(error.GetMsgId(), row.messageId);
    EXPECT_EQ(error.GetNbParameters(), 3);
    EXPECT_STREQ(error.GetParameter(1), " two blanks ");
    EXPECT_STREQ(error.GetParameter(2), "-3");
    EXPECT_STREQ(error.GetParameter(3), "0.25");
    EXPECT_STREQ(error.GetDiagnosisList().at(0).GetMsgId(), "Twist");
    EXPECT_EQ(error.GetSourceLine(), 2);
  }
}

TEST(Error, KnowsWhereItWasMade) {
  // The error and __LINE__ must stay on one source line, since the position is that of the
  // constructor call.
  EXPECT_EQ(Operator(1).GetSourceLine(), __LINE__);
  EXPECT_EQ(QelGeoOpInError("Id", "Catalog").GetSourceLine(), __LINE__);
  EXPECT_STREQ(QelStreamError("cut").GetSourceFile(), __FILE__);
  // Names the line below, so nothing may come between the two.
  const int line = __LINE__ + 1;
  const std::string shown = QelStreamError("cut").what();
  // The text shows only the file name, while GetSourceFile gives the path as __FILE__ has it.
  EXPECT_EQ(shown.substr(shown.find('(')), "(error_test.cpp:" + std::to_string(line) + ")");
}

TEST(Error, AssemblesItsDiagnostic) {
  // A missing or empty parameter leaves its place blank, which gives the double blanks below. Code
  // 0x31 is not in the table, so its text is the code followed by the parameters.
  const std::pair<Operator, const char*> rows[] = {
      {Operator(0x20001, "IsDone", "GetCurve"),
       "The IsDone method should be tested before calling the GetCurve method."},
      {Operator(0x20006, 0.5, 1e20), "The knot value must be between 0.5 and 1e+20."},
      {Operator(0x20018), "Mean Profile plane  must intersect Guide"},
      {Operator(0x20005, "one", "nine"), "The degree must be between one and nine."},
      {Operator(0x20003), "Can not create a  with a NULL ."},
      {Operator(0x20004, "Guide", {}, "Sweep"),
       "Guide should lie on a  to be used in the Sweep operator."},
      {Operator(0x31, "a", 0), "0x31: a, 0"},
  };
  for (const auto& [error, text] : rows) EXPECT_EQ(error.GetNLSDiagnostic().str(), text);

  const Operator error(0x20008, "pitch", {}, {}, {"helix.cpp", 12});
  EXPECT_EQ(error.GetNLSRequest().str(), "InvalidInputValue.");
  EXPECT_STREQ(
      error.what(),
      "QelFrFOpeInputError InvalidInputValue: The pitch value is not valid. (helix.cpp:12)");

  // A parameter that the message does not place, a detail of the bound, follows it in brackets;
  // the diagnostic stays the message's own.
  const Operator detailed(0x20008, "tolerance", "tolerance 1e-12 is below 1e-09", {},
                          {"march.cpp", 7});
  EXPECT_EQ(detailed.GetNLSDiagnostic().str(), "The tolerance value is not valid.");
  EXPECT_STREQ(detailed.what(),
               "QelFrFOpeInputError InvalidInputValue: The tolerance value is not valid. "
               "(tolerance 1e-12 is below 1e-09) (march.cpp:7)");
  // The message places both parameters, so no bracketed detail stands between it and the position.
  EXPECT_THAT(Operator(0x20005, "one", "nine").what(),
              testing::HasSubstr("between one and nine. (error_test.cpp:"));
}

/// Whether the segments take exactly the stored characters and name parameters 1 to 3 of a type.
bool SegmentsFit(const char* text, int count, const unsigned char* segments) {
  std::size_t taken = 0;
  for (int i = 0; i < count; ++i) {
    const unsigned char segment = segments[i];
    // With the high bit set, the rest counts stored characters: 0x85 takes 5, and one segment
    // takes at most 127. Otherwise both hex digits must lie in 1 to 3, so 0x23 passes while 0x14
    // and 0x20 fail.
    if (segment & 0x80) {
      taken += segment - 0x80;
    } else if (segment < 0x11 || segment > 0x33 || segment % 16 < 1 || segment % 16 > 3) {
      return false;
    }
  }
  // A smaller sum would leave text unused, a larger one would reach past its end.
  return taken == std::strlen(text);
}

TEST(Error, EveryOperatorMessageTakesItsWholeText) {
  unsigned count = 0;
  const QelErrDsc* table = nullptr;
  Operator::GetOperatorErrorTable(&count, &table);
  // Stops on a mismatch, because the loop reads the table by this count.
  ASSERT_EQ(count, 25u);
  for (unsigned i = 0; i < count; ++i) {
    const QelErrDsc& record = table[i];
    // The codes have no gaps: 25 rows run from 0x20001 to 0x20019, and row 7 is 0x20008.
    EXPECT_EQ(record.code, 0x20001 + i);
    EXPECT_TRUE(SegmentsFit(record.request, record.requestSegmentCount, record.requestSegments))
        << record.key;
    EXPECT_TRUE(
        SegmentsFit(record.diagnostic, record.diagnosticSegmentCount, record.diagnosticSegments))
        << record.key;
    EXPECT_STREQ(Operator(record.code).GetMsgId(), record.key);
  }
}

TEST(ReturnManager, RaisesTheFirstErrorOnlyWhenAsked) {
  QelReturnManager manager;
  manager.RaiseIfError();
  manager.SetError(QelMathInputError(1));
  // Comes second and must not replace the math error, which is the one raised below.
  manager.SetNullError();
  EXPECT_TRUE(manager.HasError());
  EXPECT_THROW(manager.RaiseIfError(), QelMathInputError);
}

TEST(Report, ReturnsOrThrowsAsItsKindSays) {
  const QelReportCounter counter;
  int flag = 0;
  QelVyrnull();
  qelvyrerror();
  qelvyrerrordebug(flag);
  qelvyrerrordebug(flag);
  qelvyrerrordebugoneshotormore();
  EXPECT_THROW(QelVyrRaiseNull(), QelVyrNullError);
  try {
    // The debug calls have changed flag, so the condition fails. The failure is no QelError, or
    // the first handler would take it, and its text quotes the condition as written here.
    QEL_ASSERT(flag == 0);
    ADD_FAILURE() << "the assertion passed";
  } catch (const QelError&) {
    ADD_FAILURE() << "an error handler took the assertion";
  } catch (const QelAssertionFailure& failure) {
    EXPECT_STREQ(failure.what(), "AssertionFailed:flag == 0");
  }
  // The nulls are the plain call and the one that throws. Three debug calls count as two, since
  // the pair sharing flag counts once.
  EXPECT_EQ(counter.GetCount(QelReportKind::kNull), 2);
  EXPECT_EQ(counter.GetCount(QelReportKind::kError), 1);
  EXPECT_EQ(counter.GetCount(QelReportKind::kDebug), 2);
  EXPECT_EQ(counter.GetCount(QelReportKind::kFatal), 1);
}

TEST(Report, TracesTheCallersLineForNullsOnly) {
  const QelTraceCapture capture;
  qelvyrerror();
  // The comma keeps the call and __LINE__ on one line and leaves the line number as the value.
  const int line = (QelVyrnull(), __LINE__);
  EXPECT_EQ(capture.GetText(), "Null pointer at " __FILE__ ":" + std::to_string(line) + "\n");
}

TEST(Report, WritesNothingWithoutASink) {
  std::ostringstream standard;
  // Both streams write into standard until their former buffers are back, which must happen before
  // standard is destroyed. The checks between are EXPECT and not ASSERT, whose early return would
  // skip the restoring.
  std::streambuf* const formerOut = std::cout.rdbuf(standard.rdbuf());
  std::streambuf* const formerErr = std::cerr.rdbuf(standard.rdbuf());
  std::ostream* const formerSink = QelVyrOutput::GetOut().SetStream(nullptr);
  QelVyrnull();
  qelvyrerror();
  EXPECT_THROW(QelVyrRaiseNull(), QelVyrNullError);
  EXPECT_THROW(QelFatalError("broken"), QelAssertionFailure);
  QelVyrOutput::GetOut().SetStream(formerSink);
  std::cerr.rdbuf(formerErr);
  std::cout.rdbuf(formerOut);
  EXPECT_EQ(standard.str(), "");
}

}  // namespace
}  // namespace galvorn
