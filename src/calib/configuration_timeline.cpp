/*
 * Replays a recording's configuration changes onto a byte image and decodes the result into
 * sections, appending a MAP to the caller's list when it differs from the last one there.
 */
#include "calib/configuration_timeline.hpp"

#include "files/config_file.hpp"

namespace k42 {

ConfigurationTimeline::ConfigurationTimeline(const RecordingRead& recording, const EcuSections& base,
                                             std::vector<MapTable>& maps)
    : recording_(recording), sections_(base), maps_(maps) {
    if (recording.configuration) {
        bytes_ = *recording.configuration;
        if (const auto decoded = DecodeConfigFileBlocks(*bytes_)) sections_ = *decoded;
    }
    // At compares with maps_.back() and map() subtracts one from the size, so the list needs an
    // entry from the start.
    maps_.push_back(sections_.map);
}

const EcuSections& ConfigurationTimeline::At(std::size_t sample) {
    bool changed = false;
    // next_ only moves forward: asking for an earlier sample afterwards still returns the newer
    // sections.
    while (next_ < recording_.changes.size() && recording_.changes[next_].sample <= sample) {
        const ConfigurationChange& change = recording_.changes[next_++];
        // A recording started before the configuration was known gets it whole as its first change.
        if (!bytes_) bytes_.emplace().fill(0);
        (*bytes_)[change.offset] = change.value;
        changed = true;
    }
    if (changed) {
        // Bytes that do not decode leave the previous sections in effect.
        if (const auto decoded = DecodeConfigFileBlocks(*bytes_)) sections_ = *decoded;
        if (!(sections_.map == maps_.back())) maps_.push_back(sections_.map);
    }
    return sections_;
}

}  // namespace k42
