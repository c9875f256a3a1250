#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "model/live_data.hpp"
#include "model/live_display.hpp"

namespace k42 {

struct LiveSample {
    double seconds = 0;  // from the start of the trace
    LiveData live;
};

enum class MarkKind : std::uint8_t {
    FuelChange,  // set by the trace where the fuel mode differs from the sample before
    User,        // set by the fitter, with a note
};

struct TraceMark {
    double seconds = 0;
    MarkKind kind = MarkKind::User;
    std::string note;
};

// The live values over time, as they arrived or as a recording holds them, with their marks. Samples are
// kept in the order of their times; a sample older than the last one is refused.
class LiveTrace {
  public:
    // Appends a sample; where its fuel mode differs from the sample before, a fuel-change mark is set at its
    // time, its note naming the new fuel ("gas" or "petrol").
    bool Append(const LiveSample& sample);
    void AddMark(TraceMark mark) { marks_.push_back(std::move(mark)); }
    void Clear();
    // Forgets the samples and marks before the time.
    void DropBefore(double seconds);

    std::span<const LiveSample> samples() const { return samples_; }
    std::span<const TraceMark> marks() const { return marks_; }
    bool empty() const { return samples_.empty(); }
    double firstSeconds() const { return samples_.empty() ? 0 : samples_.front().seconds; }
    double lastSeconds() const { return samples_.empty() ? 0 : samples_.back().seconds; }

    // The index of the first sample at or after the time (samples().size() when none is).
    std::size_t FirstAtOrAfter(double seconds) const;
    // The sample nearest to the time; nullptr for an empty trace.
    const LiveSample* Nearest(double seconds) const;

  private:
    std::vector<LiveSample> samples_;
    std::vector<TraceMark> marks_;
};

// What one pixel column of the scope shows of one channel: the lowest and the highest value of the samples
// whose times fall into it.
struct ColumnExtent {
    double min = 0;
    double max = 0;
    bool any = false;
};

// The channel's samples between the two times decimated to the pixel width: column x covers the times
// [from + x * step, from + (x + 1) * step) with step = (to - from) / width. Only the samples of the range are
// visited, so the work follows the visible range, never the length of the trace. Absent values are skipped.
std::vector<ColumnExtent> DecimateToColumns(const LiveTrace& trace, LiveChannel channel, double from, double to,
                                            int width);

}  // namespace k42
