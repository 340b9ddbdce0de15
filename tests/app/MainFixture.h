#pragma once
// A main window on virtual time with recording dialogs and a line that opens
// but carries nothing.

#include "app/Services.h"
#include "app/UnitMain.h"
#include "link/ByteChannel.h"
#include "link/Clock.h"
#include "support/TestDialogs.h"

#include <gtest/gtest.h>

#include <memory>

namespace sdv::test {

class QuietChannel final : public IByteChannel {
public:
    bool Open(const QString&, const TLineSettings&, QString*) override { return open_ = true; }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    bool Apply(const TLineSettings&, QString*) override { return true; }
    void SetTimeouts(int, int) override {}
    bool Write(const QByteArray&) override { return open_; }
    qint64 BytesAvailable() const override { return 0; }
    QByteArray ReadAll() override { return {}; }
    void Clear() override {}

private:
    bool open_ = false;
};

class MainWindowTest : public ::testing::Test {
protected:
    VirtualClock clock;
    TestDialogs dialogs;
    TServices services{clock, dialogs, [](const QString&) { return std::make_unique<QuietChannel>(); }};
    std::unique_ptr<TFormMain> form = std::make_unique<TFormMain>(services);
};

}  // namespace sdv::test
