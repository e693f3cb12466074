/*
 * Builds the texts of an error from its code or message id, its parameters and the record that the
 * table of its class holds for the code. FindRecord gets the table from GetErrorTable, and the
 * text getters fall back to the identifier and the parameters when no record matches. Request and
 * diagnostic go through one assembler, which walks a list of segment bytes over a stored text.
 * what() frames the diagnostic with the class name, the identifier and the source position, and
 * caches the result.
 */
#include "galvorn/platform/base/error.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "galvorn/platform/base/unknown.h"
#include "platform/base/number_text.h"

namespace galvorn {
namespace {

// A segment byte with this bit set stands for a literal, and its other seven bits are the length,
// at most 127. Without the bit, the low four bits are the position of a parameter.
constexpr unsigned char kLiteralFlag = 0x80;
constexpr unsigned char kParameterMask = 0x0f;

/// Interleaves the characters of a stored text with the error's parameters.
std::string Assemble(const QelError& error, const char* storedText, const unsigned char* segments,
                     int segmentCount) {
  // With the segments 0x82, 0x31, 0xA6, the first two characters of the stored text come first,
  // then parameter 1, then the next 38 characters. Text that no segment covers is left out.
  std::string message;
  std::string_view rest = storedText ? storedText : "";
  for (unsigned char segment :
       std::span(segments, std::clamp(segmentCount, 0, QelErrDsc::kMaxSegments))) {
    if (segment & kLiteralFlag) {
      // substr stops at the end of the text, so a length beyond it takes what is left. Removing
      // the size of the literal, not the length in the segment, keeps remove_prefix within the
      // text.
      const std::string_view literal = rest.substr(0, segment - kLiteralFlag);
      message += literal;
      rest.remove_prefix(literal.size());
    } else {
      // A position without a parameter gives an empty text, so the literals around it just close
      // up.
      message += error.GetParameter(segment & kParameterMask);
    }
  }
  return message;
}

/// The parameters that the record's diagnostic does not place, each in brackets: a detail that
/// says by what bound a value was refused, beside a message that names only the value.
std::string UnplacedParameters(const QelError& error, const QelErrDsc& record) {
  // Bit n stands for parameter n. Segments 0x31 and 0x32 make this 6 (bits 1 and 2), so of three
  // parameters only the third is appended.
  unsigned placed = 0;
  for (unsigned char segment :
       std::span(record.diagnosticSegments,
                 std::clamp(record.diagnosticSegmentCount, 0, QelErrDsc::kMaxSegments))) {
    if (!(segment & kLiteralFlag)) placed |= 1u << (segment & kParameterMask);
  }
  std::string text;
  for (int position = 1; position <= error.GetNbParameters(); ++position) {
    if (!(placed & (1u << position)) && *error.GetParameter(position) != '\0') {
      text += std::string(" (") + error.GetParameter(position) + ')';
    }
  }
  return text;
}

}  // namespace

QelErrorParameter::QelErrorParameter(const char* text) : _Text(text ? text : "") {}
QelErrorParameter::QelErrorParameter(const std::string& text) : _Text(text) {}
QelErrorParameter::QelErrorParameter(const QelString& text) : _Text(text.str()) {}
QelErrorParameter::QelErrorParameter(double value) : _Text(QelString::FromDouble(value).str()) {}

QelError::QelError(unsigned code, const Parameter& first, const Parameter& second,
                   const Parameter& third, QelSourcePosition position)
    : _Code(code), _Position(position) {
  SetParameters(first, second, third);
}

QelError::QelError(const QelString& messageId, const QelString& catalog, QelSourcePosition position)
    : _MessageId(messageId), _Catalog(catalog), _Position(position) {}

QelError::QelError(const QelError& other) = default;
QelError& QelError::operator=(const QelError& other) = default;
QelError::~QelError() = default;

// An id set on the error wins over the key of its record. With neither the answer is empty, which
// GetIdentifierText replaces by the code in hexadecimal.
const char* QelError::GetMsgId() const {
  if (_MessageId.GetLength() > 0) return _MessageId.c_str();
  const QelErrDsc* record = FindRecord();
  return record ? record->key : "";
}

void QelError::SetMessage(const QelString& messageId, const QelString& catalog) {
  _MessageId = messageId;
  _Catalog = catalog;
}

void QelError::SetParameters(const Parameter& first, const Parameter& second,
                             const Parameter& third) {
  // Each keeps its position: an absent one before a present one stands as an empty text.
  _Parameters.clear();
  // Counts up to the last parameter that was given, so the absent ones after it are dropped:
  // absent, "b", absent leaves two, "" and "b". A given but empty text still counts as present.
  std::size_t present = 0;
  for (const Parameter* parameter : {&first, &second, &third}) {
    _Parameters.push_back(parameter->GetText().value_or(""));
    if (parameter->GetText()) present = _Parameters.size();
  }
  _Parameters.resize(present);
}

// Positions start at 1, and one out of range gives an empty text, on which Assemble relies. The
// pointer leads into the stored parameters, so SetParameters ends its validity.
const char* QelError::GetParameter(int position) const {
  return position >= 1 && position <= GetNbParameters() ? _Parameters[position - 1].c_str() : "";
}

QelString QelError::GetNLSRequest() const {
  const QelErrDsc* record = FindRecord();
  if (!record) return DescribeWithoutRecord();
  return Assemble(*this, record->request, record->requestSegments, record->requestSegmentCount);
}

QelString QelError::GetNLSDiagnostic() const {
  const QelErrDsc* record = FindRecord();
  if (!record) return DescribeWithoutRecord();
  return Assemble(*this, record->diagnostic, record->diagnosticSegments,
                  record->diagnosticSegmentCount);
}

const char* QelError::what() const noexcept {
  // The name of the file without its folders, which depend on where the library was built.
  const std::string_view file = _Position.file ? _Position.file : "";
  // Without a slash the search gives npos, and npos + 1 wraps to 0, which keeps the whole name.
  const std::string_view name = file.substr(file.find_last_of('/') + 1);
  std::string text = std::string(IsA()) + ' ';
  const QelErrDsc* record = FindRecord();
  // The text for an error without a record already starts with the identifier and lists the
  // parameters, so both additions are made only when a record was found.
  if (record) text += GetIdentifierText() + ": ";
  text += GetNLSDiagnostic().str();
  if (record) text += UnplacedParameters(*this, *record);
  text += " (" + std::string(name) + ':' + std::to_string(_Position.line) + ')';
  // An earlier answer stays valid for as long as the error does not change.
  if (text != _What) _What = std::move(text);
  return _What.c_str();
}

void QelError::SetDiagnosisList(std::vector<QelVyrDiagnosis> diagnoses) {
  _Diagnoses = std::move(diagnoses);
}

// There is no table at this level, so FindRecord finds nothing unless a subclass overrides this
// with its own records.
void QelError::GetErrorTable(unsigned* count, const QelErrDsc** table) const {
  *count = 0;
  *table = nullptr;
}

std::unique_ptr<QelError> QelError::Clone() const { return std::make_unique<QelError>(*this); }

void QelError::Throw(QelSourcePosition position) const {
  // Leaves by an exception; coming back from it is treated as fatal.
  ThrowCopy(position);
  QelFatalError("ThrowCopy returned");
}

void QelError::ThrowCopy(QelSourcePosition position) const { ThrowFrom(*this, position); }

QelMetaClass* QelError::MetaObject() {
  // The static limits the registry lookup to the first call. The parent's meta-object is an
  // argument, so it is obtained before fct_RetrieveMetaObject takes the registry lock.
  static QelMetaClass* const metaObject =
      fct_RetrieveMetaObject("QelError", QelClassImplementation, QelBaseUnknown::MetaObject());
  return metaObject;
}

QelMetaClass* QelError::GetMetaObject() const { return MetaObject(); }

const QelErrDsc* QelError::FindRecord() const {
  unsigned count = 0;
  const QelErrDsc* table = nullptr;
  GetErrorTable(&count, &table);
  // A null table with a count of 0 makes an empty span, so the loop does not run. If a code occurs
  // twice, the first record wins.
  for (const QelErrDsc& record : std::span(table, count)) {
    if (record.code == _Code) return &record;
  }
  return nullptr;
}

std::string QelError::GetIdentifierText() const {
  const std::string messageId = GetMsgId();
  return messageId.empty() ? FormatHexadecimal(_Code) : messageId;
}

std::string QelError::DescribeWithoutRecord() const {
  std::string text = GetIdentifierText();
  // The first parameter follows a colon and the later ones a comma: code 0x1f with no id and the
  // parameters a and b reads "0x1f: a, b".
  const char* separator = ": ";
  for (const std::string& parameter : _Parameters)
    text += std::exchange(separator, ", ") + parameter;
  return text;
}

QelVyrNullError::QelVyrNullError(QelSourcePosition position)
    : QelInternalError("NullPointer", "", position) {}

QelVyrNoMoreMemoryError::QelVyrNoMoreMemoryError(std::size_t byteCount, QelSourcePosition position)
    : QelInternalError("NoMoreMemory", "", position), _ByteCount(byteCount) {
  // The count is kept as a number and also as parameter 1, the form in which the message texts can
  // show it.
  SetParameters(byteCount);
}

QelStreamError::QelStreamError(const QelString& text, QelSourcePosition position)
    : QelInternalError("BadStream", "", position) {
  SetParameters(text);
}

}  // namespace galvorn
