#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace k42 {

// The encodings the working directory's 8-bit text files (language files, Ecod.dat) are read in. GB18030 is
// a superset of code page 936, in which the Chinese files were written; windows-1252 is the Western code
// page.
enum class TextEncoding { Utf8, Gb18030, Windows1252 };

// True when the bytes are well-formed UTF-8 throughout (no overlong forms, no surrogates, nothing past
// U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// Appends the code point to out in UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// The encoding a "Codepage" value names: 936, 54936, GBK or GB18030; 1252 or windows-1252; 65001 or UTF-8
// (letters in any case). Nothing for any other value.
std::optional<TextEncoding> EncodingOfCodepage(std::string_view value);

// The value of the first line (not a "//" comment) that begins with name + "=", read without decoding.
std::optional<std::string_view> LeadingKeyValue(std::string_view content, std::string_view name);

// A file's encoding, decided once for the whole file so that no value is read in another encoding than its
// neighbours: a "Codepage" line naming a known code page decides; otherwise UTF-8 when the whole file is
// valid UTF-8; otherwise the fallback.
TextEncoding FileTextEncoding(std::string_view content, TextEncoding fallback);

// The whole file as UTF-8: a leading UTF-8 byte order mark is dropped, the rest converted from the encoding
// decided for it. Bytes that do not decode become U+FFFD, so nothing after them is lost.
std::string FileTextToUtf8(std::string_view content, TextEncoding fallback);

// Bytes in the given encoding as UTF-8 (undecodable bytes become U+FFFD).
std::string ToUtf8(std::string_view bytes, TextEncoding encoding);

}  // namespace k42
