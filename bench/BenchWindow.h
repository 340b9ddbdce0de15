#pragma once
// What the benchmarks of the main window share: dialogs that answer by themselves and
// a main() on a QApplication; the port that carries nothing is test::QuietChannel
// (the benchmark hands the replies to the master as the port would).

#include "app/Dialogs.h"
#include "support/QuietChannel.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace sdv::bench {

// Every question answered with its first button, every save with saveName (empty:
// cancelled); the messages are counted.
class QuietDialogs final : public IDialogs {
public:
    TMsgResult MessageBox(QWidget*, const QPoint&, const QString&, TMsgKind, TMsgButtons buttons) override
    {
        ++messages;
        return buttons == TMsgButtons::YesNo ? TMsgResult::Yes : TMsgResult::Ok;
    }
    void ShowError(QWidget*, const QString&) override { ++messages; }
    QString SaveFileName(QWidget*, const TFileDialogSpec&) override { return saveName; }
    QString OpenFileName(QWidget*, const TFileDialogSpec&) override { return {}; }
    bool PortSettings(QWidget*, const QString&, TLineSettings&) override { return false; }
    bool ConfirmSettings(QWidget*, const TSettingsQuestion&, bool&) override { return false; }
    bool ChooseDetectors(QWidget*, const QString&, const QStringList&, std::vector<int>&) override { return false; }
    bool AskText(QWidget*, const QString&, const QString&, QString&) override { return false; }

    QString saveName;
    int messages = 0;
};

// The benchmarks on a QApplication (offscreen unless a platform is chosen).
inline int RunWithWidgets(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace sdv::bench
