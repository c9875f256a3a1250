#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "link/serial_line.hpp"

namespace k42::test {

// A serial line whose far end is the test: it records every write and hands out exactly the pieces of bytes
// the test queued, one piece per read.
class ScriptedLine final : public SerialLine {
public:
    using Bytes = std::vector<std::uint8_t>;

    bool Open(const std::string& deviceName) override {
        openedNames.push_back(deviceName);
        open = openSucceeds;
        return open;
    }
    void Close() override {
        open = false;
        ++closeCount;
    }
    bool IsOpen() const override { return open; }
    bool OpenDeniedAccess() const override { return !openSucceeds && accessDenied; }
    void Write(std::span<const std::uint8_t> bytes) override { writes.emplace_back(bytes.begin(), bytes.end()); }
    std::size_t Read(std::span<std::uint8_t> buffer) override {
        if (pieces.empty()) return 0;
        Bytes& piece = pieces.front();
        const std::size_t count = std::min(buffer.size(), piece.size());
        std::copy_n(piece.begin(), count, buffer.begin());
        piece.erase(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(count));
        if (piece.empty()) pieces.pop_front();
        return count;
    }

    void Queue(Bytes piece) { pieces.push_back(std::move(piece)); }
    void AwaitBytes(std::size_t count) override { awaited.push_back(count); }

    // With tellsArrivals, the line tells its owner of a piece as a port does: not while the handler runs.
    bool NotifyArrival(std::function<void()> handler) override {
        arrival = std::move(handler);
        return tellsArrivals;
    }
    void Arrive(Bytes piece) {
        Queue(std::move(piece));
        if (arrival && !telling) {
            telling = true;
            arrival();
            telling = false;
        }
    }
    // The payloads (code first) of the frames written, in order.
    std::vector<Bytes> WrittenPayloads() const {
        std::vector<Bytes> payloads;
        for (const auto& w : writes)
            if (w.size() >= 4) payloads.emplace_back(w.begin() + 2, w.end() - 1);
        return payloads;
    }
    std::vector<std::uint8_t> WrittenCodes() const {
        std::vector<std::uint8_t> codes;
        for (const auto& p : WrittenPayloads()) codes.push_back(p[0]);
        return codes;
    }

    bool tellsArrivals = false;
    std::function<void()> arrival;
    bool telling = false;
    bool openSucceeds = true;
    bool accessDenied = false;  // with openSucceeds false: the port exists but the user lacks the rights
    bool open = false;
    int closeCount = 0;
    std::vector<std::string> openedNames;
    std::vector<Bytes> writes;
    std::deque<Bytes> pieces;
    std::vector<std::size_t> awaited;  // what the owner asked the line to hold its telling back for
};

}  // namespace k42::test
