#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "files/text_encoding.hpp"

namespace k42 {

// A language file (Lang/<name>.lng): text, one "key=value" entry per line, "//" comment lines.
// Lookups only ever move forward: each one continues after the line the previous one consumed, so the
// keys must stand in the order in which a program asks for them. The file's encoding is decided once for
// the whole file when it is opened (FileTextEncoding, with LanguageFileFallbackEncoding), and every value is
// handed out as UTF-8.
//
// Thread: one lookup sequence at a time, on the thread that owns the reader.
class LanguageFile {
  public:
    // Reads the file; false when it does not open (then every lookup is empty).
    bool Open(const std::filesystem::path& path);
    bool IsOpen() const { return open_; }
    void Close();

    // The value of the first line, from the current position on, that holds key + "=" anywhere in it:
    // everything after that "=". Empty when the end of the file is reached (and then for every later key).
    std::string LookupKey(std::string_view key);

  private:
    std::vector<std::string> lines_;
    std::size_t next_ = 0;
    bool open_ = false;
};

// language.ini in the working directory: line 1 names the current language file, line 2 holds the version of
// the configurator that wrote it.
struct LanguageSelection {
    std::string fileName;
    std::string version;
};

// Without language.ini, or when its file name holds a path separator or "..", the current file is "Chinese.lng"
// and the version is empty.
LanguageSelection ReadLanguageSelection(const std::filesystem::path& workingDirectory);

// Working directory + "Lang" + file name.
std::filesystem::path LanguageFilePath(const std::filesystem::path& workingDirectory,
                                       const std::string& fileName);

// The encoding of a language file that names no code page and is not valid UTF-8: its "Locale" line decides
// (zh... is GB18030, any other windows-1252); without one its "Language" name does (a name beginning with
// "Chinese", or one without Latin letters, is GB18030, any other windows-1252); a file with neither is
// GB18030, the code page the Chinese files were written in.
TextEncoding LanguageFileFallbackEncoding(std::string_view content);

// Splits 8-bit text into lines without their line ends; a CR before the LF is dropped too, so files written
// on Windows read the same here.
std::vector<std::string> SplitTextLines(std::string_view text);

}  // namespace k42
