#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "files/live_recording.hpp"
#include "model/ecu_sections.hpp"

namespace k42 {

// The configuration a recording's samples ran with, sample by sample: the header's, then its changes. Every
// MAP met is kept once in maps, so a sample names its MAP by index.
class ConfigurationTimeline {
  public:
    ConfigurationTimeline(const RecordingRead& recording, const EcuSections& base,
                          std::vector<MapTable>& maps);
    // The sections in effect at the sample; samples are visited in order.
    const EcuSections& At(std::size_t sample);
    std::size_t map() const { return maps_.size() - 1; }

  private:
    const RecordingRead& recording_;
    EcuSections sections_;
    std::vector<MapTable>& maps_;
    std::optional<RecordedConfiguration> bytes_;
    std::size_t next_ = 0;
};

}  // namespace k42
