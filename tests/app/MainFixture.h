#pragma once
// A main window on virtual time with recording dialogs and a line that opens
// but carries nothing.

#include "app/Services.h"
#include "app/UnitMain.h"
#include "link/Clock.h"
#include "support/QuietChannel.h"
#include "support/TestDialogs.h"

#include <gtest/gtest.h>

#include <memory>

namespace sdv::test {

class MainWindowTest : public ::testing::Test {
protected:
    VirtualClock clock;
    TestDialogs dialogs;
    TServices services{clock, dialogs, [](const QString&) { return std::make_unique<QuietChannel>(); }};
    std::unique_ptr<TFormMain> form = std::make_unique<TFormMain>(services);
};

}  // namespace sdv::test
