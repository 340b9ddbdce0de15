// A failed request is told by its kind, whatever the message the operation told it
// with: the message is followed by why the request failed (the detector's refusal, its
// silence), and a message of the same text that told no failure stands alone. On a line
// of its own: the stderr and the exit status of a refused and an unanswered write, a
// refused and an unanswered switch into the service mode, and a refusal in the scan.

#include "CliFixture.h"

#include "cli/CliHost.h"
#include "cli/CliRun.h"

namespace sdv::test {
namespace {

// An exception reply of the detector at address.
TModbusPacket ExceptionReply(std::uint8_t address, std::uint8_t code)
{
    const std::uint8_t bytes[] = {address, 0x86, code, 0, 0};
    TModbusPacket p;
    p.AssignData(bytes, 5);
    p.RecalcCrc();
    return p;
}

TEST(CliFailureKind, TheMessageOfAFailedRequestIsFollowedByItsReasonWhateverItsText)
{
    struct Case {
        const char* what;
        std::optional<TRequestFailure> failure;  // none: the message told no failure
        QString message;
        TLineEnd why;
        QStringList says;
    };
    const TRequestFailure silence{TRequestFailure::TKind::NoReply, 7, {}};
    const TRequestFailure refusal{TRequestFailure::TKind::Exception, 7, ExceptionReply(7, 2)};
    const Case cases[] = {
        {"a time-out", silence, "Ошибка градуировки!", TLineEnd::TimedOut,
         {"sdvtool-cli: Ошибка градуировки! detector 7 did not answer (Timeout!)"}},
        {"a time-out told otherwise", silence, "Прибор не ответил на команду", TLineEnd::TimedOut,
         {"sdvtool-cli: Прибор не ответил на команду detector 7 did not answer (Timeout!)"}},
        {"a refusal", refusal, "Ошибка записи!", TLineEnd::Refused,
         {"sdvtool-cli: Ошибка записи! detector 7 refused: Illegal data address (02h)"}},
        {"a refusal told otherwise", refusal, "Команда отклонена", TLineEnd::Refused,
         {"sdvtool-cli: Команда отклонена detector 7 refused: Illegal data address (02h)"}},
        // the window's failure text told as a plain message decides nothing
        {"the text alone", std::nullopt, "Ошибка записи!", TLineEnd::Failed, {"sdvtool-cli: Ошибка записи!"}},
        // a failure told, but the operation ended well after all
        {"done after all", silence, "Ошибка градуировки!", TLineEnd::Done, {"sdvtool-cli: Ошибка градуировки!"}},
    };
    for (const Case& c : cases) {
        cli::TCliOptions o;
        o.Command = QStringLiteral("zero");
        o.Arguments = {QStringLiteral("7")};
        QStringList err;
        const cli::TCliIo io{[](const QString&) {}, [&](const QString& line) { err << line; }, nullptr};
        QtClock clock;
        cli::TCliRun run(o, clock, io);
        cli::TCliHost host(run.Link, io);
        if (c.failure)
            host.RequestFailed(*c.failure, c.message);
        else
            host.Message(c.message);
        TRunResult r;
        r.Why = c.why;
        if (c.failure && c.why != TLineEnd::Done)
            r.Failure = *c.failure;
        cli::TellOutcome(run, host, r);
        EXPECT_EQ(err, c.says) << c.what;
    }
}

// A line of its own: a silent detector, one that refuses register 8, one that refuses
// the switch into its service mode (register 99), one that refuses the serial number.
class CliFailureLine : public OwnLineTest<CliFailureLine> {
public:
    static QStringList Detectors()
    {
        return {"address=2,silent", "address=3,exception=8", "address=5,exception=99", "address=6,exception=1",
                "address=7"};
    }
};

TEST_F(CliFailureLine, EachFailureIsToldWithItsReasonAndExitOne)
{
    struct Case {
        QStringList args;
        int code;
        QString out;
        QString err;
    };
    const Case cases[] = {
        {{"write", "2", "9", "250", "--force"}, 1, "",
         "sdvtool-cli: Ошибка записи параметров! detector 2 did not answer (Timeout!)\n"},
        {{"write", "3", "8", "250", "--force"}, 1, "",
         "sdvtool-cli: Ошибка записи! detector 3 refused: Illegal data address (02h)\n"},
        {{"log-erase", "5"}, 1, "", "sdvtool-cli: Ошибка записи! detector 5 refused: Illegal data address (02h)\n"},
        {{"log-erase", "2"}, 1, "",
         "sdvtool-cli: Ошибка градуировки! detector 2 did not answer (Timeout!)\n"
         "sdvtool-cli: Ошибка: Необходим перезапуск прибора и SDV Tool!\n"},
        // the scan goes on past a refusal
        {{"scan", "--from", "5", "--to", "6"}, 0, "5\tСДВ-11\t09400101\n",
         "Поиск: 5\nПоиск: 6\nsdvtool-cli: detector 6 refused: Illegal data address (02h)\nПоиск окончен\n"},
    };
    for (const Case& c : cases) {
        const CliRun run = Cli(c.args);
        EXPECT_EQ(run.Code, c.code) << c.args.join(' ').toStdString();
        EXPECT_EQ(run.Out, c.out) << c.args.join(' ').toStdString();
        EXPECT_EQ(run.Err, c.err) << c.args.join(' ').toStdString();
    }
}

TEST_F(CliFailureLine, CtrlCEndsTheScanWhereItIs)
{
    // every address waits its whole time-out: the scan is still at the first few
    const CliRun run = InterruptCliProgram({"scan", "--from", "8", "--to", "247", "--timeout", "300", "--port", path,
                                            "--parity", "none"},
                                           "Поиск: 9");
    ASSERT_TRUE(run.Err.contains("Поиск: 9")) << run.Err.toStdString();
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(run.Err.endsWith("sdvtool-cli: interrupted\n")) << run.Err.toStdString();
    EXPECT_FALSE(run.Err.contains("Поиск окончен")) << run.Err.toStdString();
    EXPECT_FALSE(run.Err.contains("Поиск: 20")) << run.Err.toStdString();
    // the line is free for the next command at once
    const CliRun next = Cli({"scan", "--from", "7", "--to", "7"});
    EXPECT_EQ(next.Code, 0) << next.Err.toStdString();
    EXPECT_EQ(next.Out, "7\tСДВ-11\t09400101\n");
}

}  // namespace
}  // namespace sdv::test
