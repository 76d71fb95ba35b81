#pragma once
// Encoding one Unicode scalar value as UTF-8: the names of FAT and NTFS volumes and the wide text
// fields of stored files all end up as UTF-8 through this.

#include <string>

namespace palisade {

void AppendUtf8(std::string& out, char32_t cp);

}  // namespace palisade
