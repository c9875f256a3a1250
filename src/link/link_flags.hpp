#pragma once

#include <atomic>
#include <cstdint>

namespace k42 {

enum class LinkFlag : std::uint32_t {
    LiveTurn = 0x0001,
    WritePending = 0x0002,
    ReadBackDue = 0x0004,
    SearchIdle = 0x0010,
    Connected = 0x0020,
    SearchFound = 0x0040,
    ConfigDownload = 0x0080,
    GasSensorPresent = 0x0100,
    PasswordDialogOpen = 0x0200,
    FactoryDialogOpen = 0x0400,
    ManualPort = 0x0800,
    StoredCodeSent = 0x1000,
};

// The link's state bits. Atomic, because the search thread sets SearchFound and SearchIdle while the UI
// thread reads and changes the rest.
//
// Thread: any.
class LinkFlags {
public:
    bool Test(LinkFlag f) const { return (bits_.load() & Bit(f)) != 0; }
    void Set(LinkFlag f) { bits_.fetch_or(Bit(f)); }
    void Clear(LinkFlag f) { bits_.fetch_and(~Bit(f)); }
    void Toggle(LinkFlag f) { bits_.fetch_xor(Bit(f)); }
    // Clears the bit and tells whether it was set, in one step.
    bool TestAndClear(LinkFlag f) { return (bits_.fetch_and(~Bit(f)) & Bit(f)) != 0; }

private:
    static constexpr std::uint32_t Bit(LinkFlag f) { return static_cast<std::uint32_t>(f); }
    std::atomic<std::uint32_t> bits_{0};
};

}  // namespace k42
