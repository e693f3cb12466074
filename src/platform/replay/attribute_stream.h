#pragma once

#include <memory>

namespace galvorn {

class QelMathStream;
class QelVyrAttribute;

/// Whether the attribute has a form in that stream's version.
bool CanWriteAttribute(const QelMathStream& stream, const QelVyrAttribute& attribute);

/// Writes the attribute's registered name, then its data in a block.
void WriteAttribute(QelMathStream& stream, const QelVyrAttribute& attribute);

/// Null when no class of that name is registered: the data is then skipped.
std::unique_ptr<QelVyrAttribute> ReadAttribute(QelMathStream& stream);

}  // namespace galvorn
