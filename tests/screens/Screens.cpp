// Pictures of the program's windows for the README: the program as it starts, driven
// through a scene on the demo line in real time, and the window grabbed into a PNG.
// scripts/screenshot.sh runs it under a virtual X server.
//   sdv-screens SCENE OUT.png
// Scenes:
//   main   the main window after a scan of the demo line and a few automatic reads
//          of its first detector

#include "app/Services.h"
#include "app/UnitMain.h"
#include "app/widgets/DeviceBox.h"
#include "support/TreeClicks.h"
#include "link/Clock.h"
#include "sim/DemoLine.h"
#include "support/TestDialogs.h"

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>
#include <QToolButton>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>

namespace {

using namespace sdv;

struct TScene {
    QtClock clock;
    test::TestDialogs dialogs;
    DemoLine demo{clock};
    TServices services{clock, dialogs, demo.Factory(nullptr)};
    std::unique_ptr<TFormMain> form;

    TScene()
    {
        form = std::make_unique<TFormMain>(services);
        form->ComBox->SetExtraEntries(DemoLine::PortEntries());
        form->show();
        clock.RunFor(300);
    }

    // The demo line picked from the port list, the line scanned until its last
    // detector is in the tree, the scan stopped.
    bool ScanDemoLine()
    {
        TDeviceBox* box = form->ComBox;
        box->setFocus();
        box->lineEdit()->setText(DemoLineText);
        box->lineEdit()->setModified(true);
        QTest::keyClick(box, Qt::Key_Return);
        form->ActFind->trigger();
        const bool found =
            clock.RunUntil([&] { return test::DeviceNode(form->DevTree, DemoAddress::Last) != nullptr; }, 30000);
        form->ActStop->trigger();
        clock.RunFor(500);
        return found;
    }

    void ReadDetector(int address, int ms)
    {
        QTreeWidgetItem* node = test::DeviceNode(form->DevTree, address);
        if (!node)
            return;
        test::ClickNode(form->DevTree, node);
        clock.RunFor(500);
        form->BtRead->click();
        clock.RunFor(ms);
    }
};

bool Save(QWidget* w, const QString& path)
{
    const bool ok = w->grab().save(path, "PNG");
    std::fprintf(ok ? stdout : stderr, "%s: %s\n", ok ? "saved" : "could not save", qPrintable(path));
    return ok;
}

const std::map<QString, std::function<bool(const QString&)>> Scenes{
    {QStringLiteral("main"),
     [](const QString& out) {
         TScene s;
         if (!s.ScanDemoLine())
             return false;
         s.ReadDetector(DemoAddress::Methane, 5000);
         return Save(s.form.get(), out);
     }},
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 || !Scenes.count(args[1])) {
        QStringList names;
        for (const auto& [name, scene] : Scenes)
            names << name;
        std::fprintf(stderr, "usage: sdv-screens SCENE OUT.png   (scenes: %s)\n", qPrintable(names.join(u' ')));
        return 2;
    }
    return Scenes.at(args[1])(args[2]) ? 0 : 1;
}
