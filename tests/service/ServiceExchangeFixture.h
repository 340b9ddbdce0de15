#pragma once
// The main window with the event-log window on virtual time, a simulated detector
// found, selected and read, and what the tests of the service exchange look at: the
// service commands the detector heard with the times they began, the port's settings
// and binding, the messages shown.

#include "support/WindowFixture.h"

#include "device/RegisterMap.h"
#include "service/UnitLog.h"
#include "service/core/ServiceCommands.h"
#include "service/core/ServiceTexts.h"

#include <QPlainTextEdit>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace sdv::test {

// A detector that notes when each service command reached it, and lets a test act
// at that moment.
class TimedDetector final : public SimDetector {
public:
    TimedDetector(IClock& clock, const SimDetectorSpec& spec) : SimDetector(spec), clock_(clock) {}

    struct HeardCommand {
        qint64 AtMs;  // when the command was sent
        QByteArray Command;
    };
    std::vector<HeardCommand> Heard;
    std::function<void(const QByteArray& command)> OnCommand;

    // The commands heard, in order.
    QList<QByteArray> Commands() const
    {
        QList<QByteArray> out;
        for (const auto& h : Heard)
            out.append(h.Command);
        return out;
    }

protected:
    QByteArray ServiceCommand(const QByteArray& command) override
    {
        Heard.push_back({clock_.NowMs(), command});
        if (OnCommand)
            OnCommand(command);
        return SimDetector::ServiceCommand(command);
    }

private:
    IClock& clock_;
};

// Firmware words of family 0 (low nibble 5: compared with the second limit).
inline constexpr std::uint16_t VeryOldFirmware = 0x0295;  // zeroes toxic sensors through the service mode
inline constexpr std::uint16_t CurrentFirmware = 0x0A15;

class ServiceExchangeFixture : public WindowFixture {
protected:
    ServiceExchangeFixture()
    {
        // owned by the main window, as the program makes it
        logWindow = new TFormLog(form.get());
    }

    // A detector on the line, found, selected and read, with everything it heard and
    // every message so far forgotten. The port is open at the user's settings
    // (19200 baud, even parity, one stop bit).
    TimedDetector& Detector(int address = 5, int gasRow = SimGasIndex::Methane,
                            std::uint16_t firmware = CurrentFirmware)
    {
        auto d = std::make_unique<TimedDetector>(clock, SimDetectorSpec{.Address = static_cast<std::uint8_t>(address),
                                                                       .Firmware = firmware,
                                                                       .GasRow = gasRow});
        TimedDetector& ref = *d;
        bus.Add(std::move(d));
        EXPECT_TRUE(Scan());
        Read(address);
        ref.ClearLog();
        ref.Heard.clear();
        dialogs.Clear();
        return ref;
    }
    // A detector with a toxic sensor on firmware that zeroes it through the service mode.
    TimedDetector& ToxicDetector(int address = 5)
    {
        return Detector(address, SimGasIndex::HydrogenSulfide, VeryOldFirmware);
    }

    // ----- the operations as the user starts them, run to the end of the exchange
    void RunExchange(int limitMs = 30000)
    {
        EXPECT_TRUE(form->Calibrating());
        EXPECT_TRUE(RunUntil([this] { return !form->Calibrating(); }, limitMs));
    }
    void ReadLog()
    {
        form->ActReadLog->setEnabled(true);
        form->ActReadLog->trigger();
        RunExchange();
    }
    void EraseLog()
    {
        form->ActDelLog->setEnabled(true);
        form->ActDelLog->trigger();
        RunExchange();
    }
    // The toxic-sensor zero, "Да" answered to its question.
    void Zero()
    {
        form->ActZero2->setEnabled(true);
        form->ActZero2->trigger();
        RunExchange();
    }

    // ----- what the tests look at
    // The port is back at the user's settings and given back to the master.
    void ExpectPortGivenBack()
    {
        const TComm& port = form->ComPort;
        EXPECT_EQ(port.BaudRate(), 19200u);
        EXPECT_EQ(port.Parity(), TParity::pEven);
        EXPECT_EQ(port.StopBits(), TStopBits::sbOne);
        EXPECT_EQ(port.ByteSize(), 8);
        EXPECT_EQ(port.TimeoutRead(), 0);
        EXPECT_EQ(port.TimeoutWrite(), 0);
        EXPECT_EQ(port.DataProcessor(), &form->Modbus);
        EXPECT_TRUE(form->Modbus.Active());
        EXPECT_FALSE(form->Calibrating());
        EXPECT_FALSE(form->LogReadRequested());
        EXPECT_FALSE(form->LogEraseRequested());
        EXPECT_TRUE(form->Line.Idle());
        if (SimLine* line = Line()) {
            EXPECT_EQ(line->Settings().BaudRate, 19200u);
            EXPECT_EQ(line->Settings().Parity, TParity::pEven);
            EXPECT_EQ(line->ReadTimeout(), 0);
            EXPECT_EQ(line->WriteTimeout(), 0);
        }
    }

    // The messages shown, in order, and all of them centred on the main window.
    QStringList Messages() const
    {
        for (const ShownMessage& m : dialogs.messages)
            EXPECT_EQ(m.Pos, form->MessagePos()) << m.Text.toStdString();
        return dialogs.Texts();
    }

    // The lines the service channel added to the exchange log, in order.
    QStringList ServiceLogLines() const
    {
        QStringList out;
        for (const QString& l : LogLines())
            if (l.startsWith(QStringLiteral("> ")))
                out << l;
        return out;
    }

    static QStringList BlockLines(int upTo)
    {
        QStringList out;
        for (int n = 0; n <= upTo; ++n)
            out << LogLineReadBlock(n);
        return out;
    }

    TFormLog* logWindow = nullptr;
};

inline const QString AskZero = QStringLiteral("Установить показания в 0?");
inline const QString RegisterNotConfirmed = QStringLiteral("Ошибка градуировки!");

}  // namespace sdv::test
