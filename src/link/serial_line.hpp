#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace k42 {

// One serial device opened with the ECU's line settings: 19200 baud, 8 data bits, no parity, 2 stop bits,
// DTR and RTS held off, exclusive access, both directions purged at open. The transport only moves bytes;
// framing lives in the link.
//
// Thread: an instance is used by one thread only (the UI thread's port, or the search thread's own).
class SerialLine {
public:
    virtual ~SerialLine() = default;

    // Opens the device by its name (a device path here). A name that is not a serial device fails
    // and nothing is written to it.
    virtual bool Open(const std::string& deviceName) = 0;
    // Whether the last Open failed because the user lacks the rights to the device (on Linux, a user not in
    // the dialout group): that must never look like a port without an ECU.
    virtual bool OpenDeniedAccess() const { return false; }
    // Whether the last Open failed because another program (or another line of this one) holds the device.
    virtual bool OpenFoundInUse() const { return false; }
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // Hands the bytes to the driver without waiting for them to leave; failures are not reported,
    // the protocol recovers by reading back.
    virtual void Write(std::span<const std::uint8_t> bytes) = 0;

    // Waits until every byte written has left the port (a real port: sent at the line's rate). Only the
    // firmware updater waits so, to know that an answer came after what it sent; lines that hand bytes
    // over at once have nothing to wait for.
    virtual void Drain() {}

    // Returns at once with the bytes that have arrived, at most buffer.size(); 0 when none.
    virtual std::size_t Read(std::span<std::uint8_t> buffer) = 0;

    // Asks the line to call the handler, on the line's thread, whenever bytes have arrived, so that its owner
    // reads them then instead of looking every few milliseconds. False when the line cannot tell (its owner
    // must then poll). Like the platform's own notification, the handler is not called again while it runs:
    // bytes that arrive meanwhile are told of only after it has returned. An empty handler ends the telling.
    virtual bool NotifyArrival(std::function<void()> handler) {
        (void)handler;
        return false;
    }

    // The owner can do nothing with what has arrived until count more bytes are there (the rest of a frame
    // whose length it knows): a line may hold back its telling of arrivals until then, so that a frame coming
    // byte by byte wakes its owner once, not for every byte. It tells no later than the owner could act. 1
    // tells of every byte again.
    virtual void AwaitBytes(std::size_t count) { (void)count; }

    // For a thread of its own (the updater's worker): blocks until bytes have arrived, the timeout has passed
    // or WakeWaiter was called, whichever comes first. False when the line cannot wait (it is closed, or cannot
    // tell of arrivals): its user then pauses by its clock before reading again.
    virtual bool WaitForArrival(std::chrono::microseconds timeout) {
        (void)timeout;
        return false;
    }
    // Any thread: ends the wait under way, or the next one, at once.
    virtual void WakeWaiter() {}
};

// Each thread that talks to a port (the link, the search) opens its own line.
class SerialLineFactory {
public:
    virtual ~SerialLineFactory() = default;
    virtual std::unique_ptr<SerialLine> CreateLine() = 0;
};

}  // namespace k42
