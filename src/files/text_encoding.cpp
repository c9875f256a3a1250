/*
 * Turns the bytes of 8-bit text files into UTF-8. FileTextToUtf8 first has FileTextEncoding settle
 * one encoding for the whole content, from a "Codepage" line or else from whether the bytes are
 * valid UTF-8, and then passes the content to ToUtf8, which picks the converter. GB18030 is
 * converted by the Windows API or by iconv, depending on the platform, while windows-1252 uses a
 * table here. IsValidUtf8 serves both to detect the encoding and to repair text that claims to be
 * UTF-8.
 */
#include "files/text_encoding.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <iconv.h>

#include <cerrno>
#endif

namespace k42 {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// 0x80 .. 0x9F of windows-1252; the five bytes the code page leaves free keep their C1 code points, as
// Windows itself decodes them. Every other byte is its own code point.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string Windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    // Two bytes per input byte is only a starting size: 0x80 becomes U+20AC, which takes three,
    // and the string then grows by itself.
    out.reserve(bytes.size() * 2);
    for (char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        // Only 0x80 to 0x9F goes through the table, so the index stays within 0 to 31; the cast to
        // unsigned char above keeps high bytes from turning negative.
        AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : char32_t{b});
    }
    return out;
}

#ifdef _WIN32

std::string Gb18030ToUtf8(std::string_view bytes) {
    if (bytes.empty()) return {};
    const int size = static_cast<int>(bytes.size());
    // GB18030 where the system has it, else code page 936, of which it is a superset.
    UINT codePage = 54936;
    // Called without an output buffer, the function returns the number of UTF-16 units needed; the
    // later call with the same code page fills a buffer of that size. Zero means failure, which is
    // why empty input returns earlier.
    int wide = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    if (wide <= 0) {
        codePage = 936;
        wide = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    }
    if (wide <= 0) return std::string(bytes.size(), '?');
    std::wstring text(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), size, text.data(), wide);
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string(bytes.size(), '?');
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, out.data(), length, nullptr, nullptr);
    return out;
}

#else

std::string Gb18030ToUtf8(std::string_view bytes) {
    const iconv_t converter = iconv_open("UTF-8", "GB18030");
    // Without a converter the text cannot be read, but the result still has one "?" for each input
    // byte.
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::string(bytes.size(), '?');
    std::string out;
    out.reserve(bytes.size() * 3 / 2 + 16);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::array<char, 1024> buffer;
    while (inLeft > 0) {
        char* next = buffer.data();
        std::size_t room = buffer.size();
        // iconv moves in and inLeft past what it has consumed and next past what it has written,
        // so each round carries on where the last one stopped.
        const std::size_t result = iconv(converter, &in, &inLeft, &next, &room);
        // Output is taken over before the result is checked, because iconv may have converted
        // valid characters before it stopped at a bad one.
        out.append(buffer.data(), static_cast<std::size_t>(next - buffer.data()));
        // E2BIG only says that the 1024-byte buffer is full; the next round starts with an empty
        // one.
        if (result != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        // An invalid or cut-off sequence: one byte is replaced and the rest decoded on.
        out += kReplacement;
        // Stepping over one byte guarantees progress, since iconv leaves in at the start of the
        // sequence it rejected.
        ++in;
        --inLeft;
    }
    iconv_close(converter);
    return out;
}

#endif

std::string Lower(std::string_view text) {
    std::string lower(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char above 0x7F can be.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return text;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t c = 0;
        // 0xC0 and 0xC1 could only start overlong forms, 0xF5 and above would lie past U+10FFFF,
        // and 0x80 to 0xBF are continuation bytes; none of them may lead a sequence.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            c = b & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the input is invalid; this check also keeps the loop
        // below inside the view.
        if (i + length > bytes.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto follow = static_cast<unsigned char>(bytes[i + k]);
            if ((follow & 0xC0) != 0x80) return false;
            // Each following byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            c = (c << 6) | (follow & 0x3F);
        }
        // Some forms are wrong only by value: E0 80 80 decodes to 0 and is overlong, ED A0 80 is
        // the surrogate 0xD800, and F4 90 80 80 is 0x110000. Two-byte forms need no overlong
        // check, as their lead byte starts at 0xC2.
        if ((length == 3 && c < 0x800) || (length == 4 && c < 0x10000) || c > 0x10FFFF ||
            (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

std::optional<TextEncoding> EncodingOfCodepage(std::string_view value) {
    const std::string name = Lower(Trimmed(value));
    if (name == "936" || name == "54936" || name == "gbk" || name == "gb18030" || name == "cp936")
        return TextEncoding::Gb18030;
    if (name == "1252" || name == "windows-1252" || name == "cp1252") return TextEncoding::Windows1252;
    if (name == "65001" || name == "utf-8" || name == "utf8") return TextEncoding::Utf8;
    return std::nullopt;
}

// The result is a view into content and is valid only as long as content's storage. An empty
// value, as in "Codepage=", is returned as an empty view, not as nothing.
std::optional<std::string_view> LeadingKeyValue(std::string_view content, std::string_view name) {
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string_view::npos) end = content.size();
        std::string_view line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
        // The "=" must follow the name directly, so "Codepage2=936" and "//Codepage=936" do not
        // match. The size test comes first to keep the index in range.
        if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == '=')
            return line.substr(name.size() + 1);
        // For a last line without "\n", end is content.size(), so start moves past it and the loop
        // ends.
        start = end + 1;
    }
    return std::nullopt;
}

TextEncoding FileTextEncoding(std::string_view content, TextEncoding fallback) {
    // An unknown value does not end the decision; it falls through to the UTF-8 test. Pure ASCII
    // passes that test, so the fallback applies only when some bytes are not valid UTF-8.
    if (const auto codepage = LeadingKeyValue(content, "Codepage"))
        if (const auto named = EncodingOfCodepage(*codepage)) return *named;
    return IsValidUtf8(content) ? TextEncoding::Utf8 : fallback;
}

std::string FileTextToUtf8(std::string_view content, TextEncoding fallback) {
    const TextEncoding encoding = FileTextEncoding(content, fallback);
    // The mark is removed only for UTF-8; when a "Codepage" line names another encoding, its bytes
    // are converted like the rest.
    if (encoding == TextEncoding::Utf8 && content.starts_with(kByteOrderMark))
        content.remove_prefix(kByteOrderMark.size());
    return ToUtf8(content, encoding);
}

std::string ToUtf8(std::string_view bytes, TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Gb18030:
            return Gb18030ToUtf8(bytes);
        case TextEncoding::Windows1252:
            return Windows1252ToUtf8(bytes);
        case TextEncoding::Utf8:
            break;
    }
    if (IsValidUtf8(bytes)) return std::string(bytes);
    // A file that names UTF-8 but is not: each byte that breaks the form is replaced.
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t length = 1;
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0xC2 && b <= 0xDF)
            length = 2;
        else if (b >= 0xE0 && b <= 0xEF)
            length = 3;
        else if (b >= 0xF0 && b <= 0xF4)
            length = 4;
        // Only a complete, valid sequence is copied. For E2 82 41, E2 fails as a three-byte form,
        // 82 fails alone, and 41 is copied: two replacements, then "A".
        if (i + length <= bytes.size() && IsValidUtf8(bytes.substr(i, length))) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out += kReplacement;
            ++i;
        }
    }
    return out;
}

// The caller must pass a valid code point, as surrogates and values past U+10FFFF are not checked
// for.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // The lead byte carries the top bits and each later byte six more: U+0152 becomes C5 92.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace k42
