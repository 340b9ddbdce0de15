#pragma once
// The operations of a detector's settings file: the fresh read a save (and a write)
// is made of, and the write of settings with its read-back.

#include "operations/core/Operation.h"
#include "operations/core/SettingsFile.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace sdv {

// What became of the settings read for a file: kept whole or not, and what the user
// is told of it (empty: nothing).
struct TSettingsKept {
    bool Ok = false;
    QString Text;
};

// Registers 0..18 of one detector for its settings: the reply is shown as any read of
// the detector is (RegistersCame) and handed to OnRead once the read has ended. An
// exception reply or a time-out ends it with a message (none when Quiet); OnFailed
// hears every end without a read, those from outside too.
// With Save set it is the save of the settings to a file (its journal action): Save
// gets the registers before the read ends, and the save is done only when it kept them.
class TSettingsReadOp final : public TOperation {
public:
    // timeoutMs 0: a read's own (TReadOp::TimeoutMs).
    explicit TSettingsReadOp(int address, int timeoutMs = 0);
    std::function<TSettingsKept(const TRegisterSnapshot& registers)> Save;
    // An exception reply's text, when the detector refused the read.
    QString Refusal;
    void Start() override;
    void OnReply(std::uint64_t request, const TModbusPacket& reply, const TModbusRegisterList& registers) override;
    void OnTimeout(std::uint64_t request) override;
    void OnEnded(TLineEnd why) override;
    std::function<void(const TRegisterSnapshot& registers)> OnRead;
    std::function<void(TLineEnd why)> OnFailed;
    bool Quiet = false;

private:
    int timeoutMs_;
    bool read_ = false;
};

// How a write of settings to one detector ended.
struct TSettingsWriteResult {
    int Address = 0;
    TLineEnd Why = TLineEnd::Done;
    bool Complete = false;                // everything written and found so by the read-back
    std::vector<std::uint16_t> Written;   // the registers the detector confirmed, in order
    std::optional<std::uint16_t> Failed;  // the register refused or not confirmed
    QStringList Differences;              // what the read-back found otherwise than written
    QString Text;                         // the report, as the user is told it
};

// The writes of a settings plan, one register a request, each confirmed by its echo
// before the next goes out; then registers 0..18 read back and compared with the
// plan; then, when asked for, register 0 last. A refusal, a lost echo, a difference
// found by the read-back or an end from outside (port lost or changed, "Стоп", the
// window closed) stops it: nothing after is written, and the report names what was
// written and what stopped it.
class TSettingsWriteOp final : public TOperation {
public:
    // action: the settings written from a file or copied from another detector.
    TSettingsWriteOp(int address, TSettingsPlan plan, TJournalAction action = TJournalAction::SettingsWritten);
    void Start() override;
    void OnReply(std::uint64_t request, const TModbusPacket& reply, const TModbusRegisterList& registers) override;
    void OnTimeout(std::uint64_t request) override;
    void OnEnded(TLineEnd why) override;
    // The report goes to the user as a message unless Quiet (a copy tells its summary).
    bool Quiet = false;
    // Called once with the result, after the end.
    std::function<void(const TSettingsWriteResult&)> OnResult;

private:
    enum class TPhase : std::uint8_t { Writes, ReadBack, Line };
    void Next();
    void End(TLineEnd why, const QString& what);
    TSettingsPlan plan_;
    TPhase phase_ = TPhase::Writes;
    std::size_t next_ = 0;
    TSettingsWriteResult result_;
    bool reported_ = false;
};

}  // namespace sdv
