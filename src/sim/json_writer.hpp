#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace k42::sim {

// A small streaming writer for the simulators' state dumps: one compact JSON text, commas and string escapes
// handled here so the callers only say what comes next.
class JsonWriter {
  public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    JsonWriter& Key(std::string_view key);
    JsonWriter& Number(std::int64_t value);
    JsonWriter& Bool(bool value);
    JsonWriter& String(std::string_view value);
    JsonWriter& Null();
    // An array of numbers, one per byte.
    JsonWriter& ByteArray(std::span<const std::uint8_t> bytes);

    const std::string& Text() const { return out_; }

  private:
    void BeforeValue();
    void AppendQuoted(std::string_view text);

    std::string out_;
    // One entry per open object or array: whether a value has been written in it yet.
    std::vector<bool> hasValue_;
    bool afterKey_ = false;
};

}  // namespace k42::sim
