/*
 * Stores an attribute as its registered name and a block of data, and rebuilds it by looking that
 * name up. WriteAttribute does not ask whether the stream's version suits the attribute, so
 * CanWriteAttribute has to be called first.
 */
#include "platform/replay/attribute_stream.h"

#include "galvorn/platform/geometry/attribute.h"
#include "galvorn/platform/stream/math_stream.h"

namespace galvorn {

bool CanWriteAttribute(const QelMathStream& stream, const QelVyrAttribute& attribute) {
  unsigned char answer = 0;
  return attribute.IsStreamable(stream.GetVersion(), answer);
}

void WriteAttribute(QelMathStream& stream, const QelVyrAttribute& attribute) {
  stream.WriteString(attribute.GetVyrAttrId()->GetName());
  const QelStreamHeader header = stream.OpenWriteStreamHeader();
  attribute.Stream(stream);
  stream.CloseWriteStreamHeader(header);
}

std::unique_ptr<QelVyrAttribute> ReadAttribute(QelMathStream& stream) {
  const QelVyrAttrId* identifier = QelVyrAttrId::FindByName(stream.ReadString().c_str());
  std::unique_ptr<QelVyrAttribute> attribute = identifier ? identifier->Create() : nullptr;
  // The block is opened and closed even without an attribute, so that the next read starts behind
  // its data.
  const QelStreamHeader header = stream.OpenReadStreamHeader();
  if (attribute) attribute->UnStream(stream);
  stream.CloseReadStreamHeader(header);
  return attribute;
}

}  // namespace galvorn
