/*
 * Plays the ECU's end of the serial line, with time supplied by the caller on each call. Receive
 * parses incoming bytes into frames, Handle sorts each frame into request, field write or command,
 * and Reply queues the answer with a due time; Receive and Poll then hand out what has fallen due.
 * Nothing happens between calls, so delayed replies leave only when one of the two is called
 * again. Fuel change-over and calibration progress are worked out from stored start times rather
 * than by timers, and a shared vehicle is brought up to date before frames are handled.
 */
#include "sim/ecu_simulator.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

#include "link/ecu_frame.hpp"
#include "model/calibration_tables.hpp"
#include "sim/ecu_codes.hpp"
#include "sim/ecu_live_data.hpp"
#include "sim/gas_supply.hpp"
#include "sim/json_writer.hpp"

namespace k42::sim {

namespace {
// The mixture error (percent) a petrol ECU's trims can work against at most.
constexpr double kLeanestMixture = 50.0;
}  // namespace

namespace {

constexpr std::uint8_t kLocked = 1;
constexpr std::uint8_t kOpen = 0;
constexpr int kCalibrationStages = 6;
// The change-over delay of record A counts in tenths of a second.
constexpr std::uint64_t kSwitchDelayUnitMs = 100;
constexpr std::uint8_t kInjectorBits = 0x0F;
constexpr std::size_t kClockBytes = 5;
constexpr std::size_t kPasswordBytes = 4;
constexpr int kMaxNoiseBytes = 4;

std::string HexCode(std::uint8_t code) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", code);
    return text;
}

}  // namespace

// The sections are copied from options_, not from the moved-from parameter, so options_ has to be
// declared before sections_ in the class: members are initialised in declaration order.
EcuSimulator::EcuSimulator(EcuOptions options)
    : options_(std::move(options)), sections_(options_.initialSections), random_(options_.seed) {
    // Later code relies on this range, for the cut of the record D reply as well as for the writes
    // that take no effect.
    options_.recordDLength = std::clamp(options_.recordDLength, kMinRecordDLength, kRecordDSize);
    // FF FF FF FF counts as having no password, so such an ECU starts open.
    if (options_.password && *options_.password != kNoPassword) password_ = options_.password;
    locked_ = password_.has_value();
}

std::vector<std::uint8_t> EcuSimulator::Receive(std::span<const std::uint8_t> bytes, std::uint64_t nowMs) {
    if (!startMs_) startMs_ = nowMs;
    nowMs_ = nowMs;
    // The vehicle moves first so that a live data request in these bytes sees it at nowMs. A fuel
    // switch in the same bytes therefore reaches the vehicle only on the next call.
    DriveVehicle(nowMs);
    parser_.Push(bytes);
    while (auto payload = parser_.Next()) Handle(*payload, nowMs);
    // Collected last, so a reply without delay is returned by the very call that brought its
    // request.
    return TakeDue(nowMs);
}

std::vector<std::uint8_t> EcuSimulator::Poll(std::uint64_t nowMs) {
    if (!startMs_) startMs_ = nowMs;
    nowMs_ = nowMs;
    DriveVehicle(nowMs);
    return TakeDue(nowMs);
}

void EcuSimulator::SetSilentUntil(std::uint64_t untilMs) {
    silentUntilMs_ = untilMs;
}

// Counts from the last time given to Receive or Poll, since the simulator has no clock of its own.
// Replies already queued still go out during the silence, because TakeDue does not look at it.
void EcuSimulator::SilenceFor(std::uint64_t durationMs) {
    silentUntilMs_ = nowMs_ + durationMs;
}

// Returns a copy of what a read request would get, record D cut to the reported length included,
// and an empty vector for a code that reads no section.
std::vector<std::uint8_t> EcuSimulator::SectionBytes(std::uint8_t readCode) const {
    const auto reply = SectionReply(sections_, readCode, options_.recordDLength);
    if (!reply) return {};
    return {reply->begin(), reply->end()};
}

int EcuSimulator::RequestCount(std::uint8_t code) const {
    const auto it = requestCounts_.find(code);
    return it == requestCounts_.end() ? 0 : it->second;
}

// Frames are counted and recorded before the lock check, so tests can also see what a locked ECU
// ignored. The probe code lies in the command range by value but is treated as a request, hence
// the extra condition in both places. The payload must hold at least the code byte.
void EcuSimulator::Handle(const std::vector<std::uint8_t>& payload, std::uint64_t nowMs) {
    // The bootloader owns the line once the application has handed over; a silent ECU hears nothing.
    if (enterBootRequested_ || Silent(nowMs)) return;
    const std::uint8_t code = payload.front();
    const std::span<const std::uint8_t> data = std::span(payload).subspan(1);
    ++requestCounts_[code];
    const bool probe = code == ToByte(EcuCode::Probe);
    if (code >= kFirstWriteOrCommand && !probe) received_.push_back({code, {data.begin(), data.end()}});
    if (locked_ && !AnswersWhileLocked(code)) return;

    if (code < kFirstWriteOrCommand || probe) {
        HandleRequest(code, nowMs);
    } else if (WriteTargetOf(code)) {
        HandleWrite(code, data, nowMs);
    } else if (HandleCommand(code, data, nowMs)) {
        Reply(code, {}, nowMs);
    }
}

bool EcuSimulator::AnswersWhileLocked(std::uint8_t code) const {
    // A locked ECU tells who it is and whether it is locked, takes the unlock code, answers the search and
    // can still be updated; it neither shows nor changes anything else.
    switch (static_cast<EcuCode>(code)) {
        case EcuCode::Identity:
        case EcuCode::HardwareVersion:
        case EcuCode::LockState:
        case EcuCode::Unlock:
        case EcuCode::Probe:
        case EcuCode::EnterBoot:
            return true;
        default:
            return false;
    }
}

// The command is a toggle and carries no target fuel. The time is noted in both directions, but
// only matters on gas, where the change-over delay counts from it.
void EcuSimulator::SwitchFuel(std::uint64_t nowMs) {
    onGas_ = !onGas_;
    gasSelectedAtMs_ = nowMs;
}

void EcuSimulator::HandleRequest(std::uint8_t code, std::uint64_t nowMs) {
    switch (static_cast<EcuCode>(code)) {
        case EcuCode::Identity: {
            const std::uint8_t identity[] = {options_.fwMajor, options_.fwMinor,
                                             static_cast<std::uint8_t>(options_.fwLetter)};
            Reply(code, identity, nowMs);
            return;
        }
        case EcuCode::HardwareVersion: {
            const std::uint8_t hardware[] = {options_.hwMajor, options_.hwMinor};
            Reply(code, hardware, nowMs);
            return;
        }
        case EcuCode::LockState: {
            const std::uint8_t lock[] = {locked_ ? kLocked : kOpen};
            Reply(code, lock, nowMs);
            return;
        }
        case EcuCode::LiveData: {
            EngineInputs inputs;
            // Running time counts from the first Receive or Poll, not from construction.
            inputs.runningMs = nowMs - startMs_.value_or(nowMs);
            inputs.gasSelected = onGas_;
            inputs.gasInjecting = GasInjecting(nowMs);
            inputs.injectorOffMask = injectorOffMask_;
            inputs.gasSensorPresent = options_.gasSensorPresent;
            inputs.vehicle = vehicle_;
            const auto live = BuildLiveData(sections_, inputs);
            // The observer sees the values when the request is handled, which can be earlier than
            // the reply leaves.
            if (liveObserver_) liveObserver_(live);
            Reply(code, live, nowMs);
            return;
        }
        case EcuCode::CalibrationStatus: {
            const CalibrationStatus status = CalibrationAt(nowMs);
            const std::uint8_t bytes[] = {status.stage, status.result, status.grade};
            Reply(code, bytes, nowMs);
            return;
        }
        case EcuCode::Probe:
            // The search accepts any frame whose code is the probe's.
            Reply(code, {}, nowMs);
            return;
        default:
            break;
    }
    // Codes not handled above are tried as section reads; a code that reads nothing gets no reply
    // at all.
    if (const auto section = SectionReply(sections_, code, options_.recordDLength))
        Reply(code, *section, nowMs);
}

void EcuSimulator::HandleWrite(std::uint8_t code, std::span<const std::uint8_t> data, std::uint64_t nowMs) {
    // Dereferenced without a check because Handle comes here only for codes that have a target.
    const WriteTarget target = *WriteTargetOf(code);
    // A write that does not carry its field's bytes is not a write this ECU knows.
    if (data.size() != target.length) return;
    const bool refused = options_.refusedWrites.contains(code);
    const bool beyondRecordD =
        target.section == EcuSection::RecordD && target.offset >= options_.recordDLength;
    // Both cases skip the store but still reach the reply below, so the sender learns of the lost
    // value only by reading it back. With recordDLength 14, a write to offset 14 is acknowledged
    // and dropped.
    if (!refused && !beyondRecordD) {
        std::copy(data.begin(), data.end(), sections_.Bytes(target.section).begin() + target.offset);
        // A new level sensor type brings the ECU's own voltage curve for it.
        if (target.section == EcuSection::RecordA && target.offset == kLevelSensorTypeOffset) {
            // This overwrites all four voltages, so custom voltages have to be written after the
            // sensor type, not before it. An unknown type keeps the old ones.
            if (const auto voltages = LevelVoltagesFor(data.front())) {
                std::copy(voltages->begin(), voltages->end(),
                          sections_.recordA.begin() + kLevelVoltageOffset);
            }
        }
    }
    Reply(code, {}, nowMs);
}

// Returning true makes Handle send the empty acknowledgement, false leaves the sender without an
// answer. Commands with a wrong data length return false before they change anything.
bool EcuSimulator::HandleCommand(std::uint8_t code, std::span<const std::uint8_t> data, std::uint64_t nowMs) {
    switch (static_cast<EcuCode>(code)) {
        case EcuCode::FactoryReset:
            // Takes the standard contents, not options_.initialSections, so a simulator started
            // with custom sections does not return to them. Password, lock, fuel and calibration
            // state stay as they are.
            sections_ = EcuSections::FactoryDefaults();
            return true;
        case EcuCode::FuelSwitch:
            SwitchFuel(nowMs);
            return true;
        case EcuCode::AutoCalibration:
            if (data.size() != 1) return false;
            switch (static_cast<CalibrationMode>(data.front())) {
                case CalibrationMode::Stop:
                    calibrationPhase_ = CalibrationPhase::Idle;
                    return true;
                case CalibrationMode::Mode1:
                case CalibrationMode::Mode2:
                    calibrationPhase_ = CalibrationPhase::Running;
                    calibrationStartMs_ = nowMs;
                    return true;
            }
            // Reached by a mode byte other than 0, 1 or 2; the running state is left alone.
            return false;
        case EcuCode::InjectorTest:
            if (data.size() != 1) return false;
            injectorOffMask_ = data.front() & kInjectorBits;
            return true;
        case EcuCode::Unlock: {
            if (data.size() != kPasswordBytes) return false;
            EcuPassword offered{};
            std::copy(data.begin(), data.end(), offered.begin());
            // A wrong password is acknowledged like a right one, so the sender has to read the
            // lock state to learn the outcome. The test for a missing password comes first because
            // it guards the dereference.
            if (!password_ || offered == *password_) locked_ = false;
            return true;
        }
        case EcuCode::SetPassword: {
            if (data.size() != kPasswordBytes) return false;
            EcuPassword wanted{};
            std::copy(data.begin(), data.end(), wanted.begin());
            // Setting FF FF FF FF removes the password. Neither branch changes locked_, so a new
            // password does not lock the running ECU.
            if (wanted == kNoPassword) {
                password_.reset();
            } else {
                password_ = wanted;
            }
            return true;
        }
        case EcuCode::SetClock: {
            if (data.size() != kClockBytes) return false;
            std::array<std::uint8_t, kClockBytes> clock{};
            std::copy(data.begin(), data.end(), clock.begin());
            clock_ = clock;
            return true;
        }
        case EcuCode::EnterBoot:
            // The application hands the line over to the bootloader without a word.
            enterBootRequested_ = true;
            return false;
        default:
            return false;
    }
}

void EcuSimulator::Reply(std::uint8_t code, std::span<const std::uint8_t> payload, std::uint64_t nowMs) {
    std::vector<std::uint8_t> frame = BuildEcuFrame(code, payload);
    // Taken before noise is added, so that the cuts below fall inside the frame proper and the
    // noise travels with its last piece.
    const std::size_t frameSize = frame.size();
    // With noise on, about half of the replies get 1 to 4 extra bytes. With it off no random
    // number is drawn here, so the split points do not depend on it.
    if (options_.lineNoise && random_() % 2 == 0) {
        const int count = 1 + static_cast<int>(random_() % kMaxNoiseBytes);
        for (int i = 0; i < count; ++i) {
            std::uint8_t noise = 0;
            // Draws again on a sync byte, which a receiver could take for the start of a frame.
            do {
                noise = static_cast<std::uint8_t>(random_());
            } while (noise == kEcuSync);
            frame.push_back(noise);
        }
    }
    // Bytes leave the ECU in order: a piece never overtakes the one before it.
    const auto ownDelay = options_.replyDelayByCode.find(code);
    const std::uint64_t delayMs =
        ownDelay == options_.replyDelayByCode.end() ? options_.replyDelayMs : ownDelay->second;
    // If the last queued piece is due at 500 and this reply would be due at 450, it waits until
    // 500. A short delay for one code therefore cannot reorder replies.
    std::uint64_t dueMs = std::max(nowMs + delayMs, output_.empty() ? 0 : output_.back().dueMs);
    if (!options_.splitReplies) {
        output_.push_back({dueMs, std::move(frame)});
        return;
    }
    // Cut points at random places inside the frame, one piece per byte at most.
    const std::size_t pieces = std::clamp<std::size_t>(options_.splitPieces, 2, frameSize);
    std::set<std::size_t> cuts;
    while (cuts.size() < pieces - 1) cuts.insert(1 + random_() % (frameSize - 1));
    // A 5-byte frame with 2 noise bytes and cuts 2 and 4 gives the pieces 0 to 1, 2 to 3 and 4 to
    // 6. The set keeps the cuts in ascending order, which the loop needs.
    cuts.insert(frame.size());
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        output_.push_back({dueMs,
                           {frame.begin() + static_cast<std::ptrdiff_t>(from),
                            frame.begin() + static_cast<std::ptrdiff_t>(cut)}});
        dueMs += options_.splitGapMs;
        from = cut;
    }
}

std::vector<std::uint8_t> EcuSimulator::TakeDue(std::uint64_t nowMs) {
    std::vector<std::uint8_t> out;
    // Stopping at the first piece not yet due is enough, because Reply queues pieces in order of
    // due time.
    while (!output_.empty() && output_.front().dueMs <= nowMs) {
        out.insert(out.end(), output_.front().bytes.begin(), output_.front().bytes.end());
        output_.pop_front();
    }
    return out;
}

// With stages of 1000 ms, 2500 ms after the start is stage 2500 / 1000 + 1 = 3, and from 6000 ms
// on the result is reported. The phase stays Running after that, so the result is repeated until a
// stop or a new start.
CalibrationStatus EcuSimulator::CalibrationAt(std::uint64_t nowMs) const {
    if (calibrationPhase_ != CalibrationPhase::Running) return {};
    // A stage length of zero would divide by zero; it is taken as 1 ms.
    const std::uint64_t stageMs = std::max<std::uint64_t>(options_.calibrationStageMs, 1);
    const std::uint64_t elapsed = nowMs >= calibrationStartMs_ ? nowMs - calibrationStartMs_ : 0;
    const std::uint64_t stage = elapsed / stageMs + 1;
    if (stage <= kCalibrationStages) return {static_cast<std::uint8_t>(stage), 0, 0};
    return {0, options_.calibrationResult, options_.calibrationGrade};
}

// The petrol ECU's trims correct the mixture until the gas given is the gas needed; the gap between the two
// at the untrimmed petrol time is the mixture error they work against.
void EcuSimulator::DriveVehicle(std::uint64_t nowMs) {
    if (!vehicle_) return;
    vehicle_->Advance(nowMs);
    vehicle_->SetOnGas(GasInjecting(nowMs));
    // The gas time uses the speed as the ECU reads it, so a wrong speed signal setting shows up as
    // a mixture error. The base time is used because the trimmed one already contains the
    // correction.
    const double given = GasTimeUs(sections_, EcuEngineSpeed(sections_, *vehicle_), vehicle_->baseTimeUs());
    // Positive means too little gas: 3300 us needed against 3000 us given is +10 percent. No gas
    // time at all counts as the leanest case, which also avoids the division by zero.
    const double error = given > 0 ? (vehicle_->NeededGasUs() / given - 1.0) * 100.0 : kLeanestMixture;
    vehicle_->SetGasMixtureError(std::clamp(error, -kLeanestMixture, kLeanestMixture));
}

// Per MAP cell (column by column, as the table stores them), in tenths of a percent, how much more gas than
// the ECU gives the engine needs at the cell's speed and petrol time: what smart calibration has left to
// learn.
void EcuSimulator::WriteVehicleJson(JsonWriter& json) const {
    json.Key("vehicle");
    vehicle_->WriteJson(json);
    const k42::MapTable& standard = k42::DefaultMapTable();
    json.Key("gasErrorTenthsByCell").BeginArray();
    for (std::size_t column = 0; column < kMapPieceSize; ++column) {
        json.BeginArray();
        for (std::size_t row = 0; row < kMapPieceSize; ++row) {
            const int rpm = sections_.map[kMapRpmAxisOffset + column] * 100;
            // The shift binds tighter than the OR, so this is low byte plus 256 times the high
            // byte.
            const double time = sections_.map[kMapTimeAxisOffset + 2 * row] |
                                sections_.map[kMapTimeAxisOffset + 2 * row + 1] << 8;
            // The need is built on the standard MAP, not the stored one, so edits to the stored
            // MAP change only the given side and move the error.
            const double needed = time * MapFactor(standard.bytes, rpm, time) *
                                  (1.0 + vehicle_->GasLeanAt(rpm, static_cast<int>(time)) / 100.0);
            const double given = GasTimeUs(sections_, rpm, time);
            // Needing 1.05 times the given gas yields 50. A cell that gives no gas is reported as
            // 1000.
            json.Number(given > 0 ? std::lround((needed / given - 1.0) * 1000.0) : 1000);
        }
        json.EndArray();
    }
    json.EndArray();
}

// Selecting gas does not start injection at once: a stored delay of 20 holds it back for 2000 ms.
// The delay is read afresh on each call, so a write to it also affects a change-over in progress.
bool EcuSimulator::GasInjecting(std::uint64_t nowMs) const {
    const std::uint64_t delayMs = sections_.recordA[kSwitchDelayOffset] * kSwitchDelayUnitMs;
    return onGas_ && nowMs >= gasSelectedAtMs_ + delayMs;
}

std::string EcuSimulator::DumpJson() const {
    JsonWriter json;
    json.BeginObject();
    json.Key("device").String("ecu");
    json.Key("firmware").BeginObject();
    json.Key("major").Number(options_.fwMajor).Key("minor").Number(options_.fwMinor);
    json.Key("letter").Number(static_cast<std::uint8_t>(options_.fwLetter));
    json.EndObject();
    json.Key("hardware")
        .BeginObject()
        .Key("major")
        .Number(options_.hwMajor)
        .Key("minor")
        .Number(options_.hwMinor);
    json.EndObject();
    json.Key("sections").BeginObject();
    json.Key("recordA").ByteArray(sections_.recordA);
    json.Key("reducerTable").ByteArray(sections_.reducerTable);
    // All 22 bytes are dumped even if the firmware reports fewer; recordDLength below tells how
    // many a read returns.
    json.Key("recordD").ByteArray(sections_.recordD);
    json.Key("gasTable").ByteArray(sections_.gasTable);
    json.Key("map").ByteArray(sections_.map);
    json.Key("cycleEnd").ByteArray(sections_.cycleEnd);
    json.EndObject();
    json.Key("recordDLength").Number(static_cast<std::int64_t>(options_.recordDLength));
    json.Key("password");
    if (password_) {
        json.ByteArray(*password_);
    } else {
        json.Null();
    }
    json.Key("locked").Bool(locked_);
    json.Key("clock");
    if (clock_) {
        json.ByteArray(*clock_);
    } else {
        json.Null();
    }
    json.Key("fuel").String(onGas_ ? "gas" : "petrol");
    json.Key("injectorOffMask").Number(injectorOffMask_);
    const CalibrationStatus calibration = Calibration();
    json.Key("calibration").BeginObject();
    json.Key("stage").Number(calibration.stage).Key("result").Number(calibration.result);
    json.Key("grade").Number(calibration.grade);
    json.EndObject();
    json.Key("enterBootRequested").Bool(enterBootRequested_);
    if (vehicle_) WriteVehicleJson(json);
    // Lists the commands and writes as received, so refused ones and those ignored while locked
    // appear here although the sections above do not show them.
    json.Key("writes").BeginArray();
    for (const ReceivedCommand& command : received_) {
        json.BeginObject().Key("code").Number(command.code).Key("data").ByteArray(command.data).EndObject();
    }
    json.EndArray();
    json.Key("requests").BeginObject();
    // JSON keys must be strings, so the code is written as hex text, for example 0x10 for live
    // data.
    for (const auto& [code, count] : requestCounts_) json.Key(HexCode(code)).Number(count);
    json.EndObject();
    json.EndObject();
    return json.Text();
}

}  // namespace k42::sim
