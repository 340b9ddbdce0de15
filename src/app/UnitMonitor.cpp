/*
 * Turns frames seen on the line into text and shows them in a read-only view in batches. While the
 * window is visible, hooks on the Modbus master and the port feed FrameSeen, which, unless paused,
 * formats the frame through log_ and queues the line in pending_; a one-shot timer then moves the
 * queue into the view. Saving reads log_, not the view, so clearing has to empty the log, the
 * queue and the view together.
 */
#include "app/UnitMonitor.h"

#include "app/UnitMain.h"
#include "link/files/ExchangeLogFile.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace sdv {

TFormMonitor::TFormMonitor(TFormMain& main) : QWidget(&main, Qt::Window), main_(main)
{
    setObjectName(QStringLiteral("FormMonitor"));
    setWindowTitle(CaptionText());
    setFont(main.font());
    resize(760, 420);
    log_.SetTimeBase(main.ClockZero);

    const auto button = [this](const char* name, const QString& text) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setMinimumWidth(80);
        return b;
    };
    BtPause = button("BtPause", PauseText());
    BtPause->setToolTip(QStringLiteral("Остановить вывод кадров"));
    BtClear = button("BtClear", QStringLiteral("Очистить"));
    BtClear->setToolTip(QStringLiteral("Очистить окно"));
    BtSave = button("BtSave", QStringLiteral("Сохранить"));
    BtSave->setToolTip(QStringLiteral("Сохранить в файл"));

    MonitorText = new QPlainTextEdit(this);
    MonitorText->setObjectName(QStringLiteral("MonitorText"));
    MonitorText->setReadOnly(true);
    MonitorText->setMaximumBlockCount(TLineMonitorLog::LineLimit);
    // a long frame goes on in the next lines: its decoding is seen without scrolling
    MonitorText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    MonitorText->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // pointSize() is -1 for a font sized in pixels; 8 points are used then.
    mono.setPointSize(font().pointSize() > 0 ? font().pointSize() : 8);
    MonitorText->setFont(mono);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BtPause);
    buttons->addWidget(BtClear);
    buttons->addWidget(BtSave);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(buttons);
    layout->addWidget(MonitorText, 1);

    connect(BtPause, &QToolButton::clicked, this, [this] { main_.Guarded([this] { BtPauseClick(); }); });
    connect(BtClear, &QToolButton::clicked, this, [this] { main_.Guarded([this] { BtClearClick(); }); });
    connect(BtSave, &QToolButton::clicked, this, [this] { main_.Guarded([this] { BtSaveClick(); }); });
}

TFormMonitor::~TFormMonitor()
{
    // The hooks and the timer callback capture this, so both must go before the object does.
    Listen(false);
    if (showTimer_)
        main_.Clock().Cancel(showTimer_);
}

void TFormMonitor::Listen(bool on)
{
    // Repeated show or hide events change nothing, and a window that never listened leaves the
    // hooks as they are.
    if (listening_ == on)
        return;
    listening_ = on;
    if (!on) {
        main_.Modbus.OnFrame = nullptr;
        main_.ComPort.OnServiceData = nullptr;
        return;
    }
    main_.Modbus.OnFrame = [this](const TLineFrame& f) { FrameSeen(f); };
    main_.ComPort.OnServiceData = [this](bool sent, const QByteArray& bytes) {
        // The port hands over only direction and bytes, so the time is taken on arrival.
        FrameSeen(TLineFrame{main_.Clock().NowMs(), sent ? TFrameDir::Out : TFrameDir::In, bytes, TFrameMark::None,
                             true});
    };
}

void TFormMonitor::showEvent(QShowEvent* e)
{
    Listen(true);
    QWidget::showEvent(e);
}

void TFormMonitor::hideEvent(QHideEvent* e)
{
    Listen(false);
    // Lines still waiting for the timer go into the view now, after the hooks are off.
    ShowPending();
    QWidget::hideEvent(e);
}

void TFormMonitor::FrameSeen(const TLineFrame& frame)
{
    if (paused_)
        return;
    pending_.push_back({log_.Add(frame), frame.Mark != TFrameMark::None});
    // The first queued line starts the timer and later ones don't restart it, so steady traffic
    // cannot hold the view back: frames at 0, 40 and 90 ms all appear at about 100 ms.
    if (!showTimer_)
        showTimer_ = main_.Clock().Schedule(ShowDelayMs, [this] {
            // Zeroed first, so ShowPending doesn't cancel the timer that is just firing.
            showTimer_ = 0;
            ShowPending();
        });
}

void TFormMonitor::ShowPending()
{
    if (showTimer_) {
        main_.Clock().Cancel(showTimer_);
        showTimer_ = 0;
    }
    for (const TPendingLine& l : pending_) {
        // Marked lines go in as HTML, so their text is escaped, and white-space:pre keeps runs of
        // spaces from collapsing.
        if (!l.Marked)
            MonitorText->appendPlainText(l.Text);
        else  // what the master dropped stands out
            MonitorText->appendHtml(QStringLiteral("<span style=\"white-space:pre; color:#c00000\">")
                                    + l.Text.toHtmlEscaped() + QStringLiteral("</span>"));
    }
    pending_.clear();
}

void TFormMonitor::SetPaused(bool on)
{
    paused_ = on;
    BtPause->setText(on ? ResumeText() : PauseText());
}

void TFormMonitor::BtPauseClick() { SetPaused(!paused_); }

void TFormMonitor::BtClearClick()
{
    log_.Clear();
    // Left in the queue, these lines would come back when the timer fires.
    pending_.clear();
    MonitorText->clear();
}

QStringList TFormMonitor::Lines() const { return QStringList(log_.Lines().begin(), log_.Lines().end()); }

void TFormMonitor::BtSaveClick()
{
    TFileDialogSpec spec;
    spec.DefaultExt = QStringLiteral("txt");
    spec.Filter = QStringLiteral("txt|*.txt");
    const QString path = main_.Dialogs().SaveFileName(this, spec);
    if (path.isEmpty())
        return;
    // Copied after the dialog returns, so lines logged while it was open are saved too.
    const TFileResult r = SaveExchangeLogFile(path, Lines());
    if (!r.Ok)
        main_.ShowError(r.Error);
}

}  // namespace sdv
