#pragma once
// TFormMonitor: the line monitor window. While it is open it shows every frame on the
// line as the Modbus master sees it (time to the millisecond, direction, bytes, a
// short decoding and the marks of what the master drops) and the text of the service
// exchange. It takes nothing from the line: it listens to the master's and the
// port's hooks, which are set only while the window is open.

#include "link/Clock.h"
#include "link/LineMonitor.h"

#include <vector>

#include <QWidget>

class QPlainTextEdit;
class QToolButton;

namespace sdv {

class TFormMain;

class TFormMonitor : public QWidget {
    Q_OBJECT
public:
    explicit TFormMonitor(TFormMain& main);
    ~TFormMonitor() override;

    static QString CaptionText() { return QStringLiteral("Монитор линии"); }
    static QString PauseText() { return QStringLiteral("Пауза"); }
    static QString ResumeText() { return QStringLiteral("Продолжить"); }
    // The lines of a frame reach the view this long after it, together with those of
    // the frames after it: the reply handler only makes the line.
    static constexpr int ShowDelayMs = 100;

    // Pause: frames that come meanwhile are not shown (nor kept).
    bool Paused() const { return paused_; }
    void SetPaused(bool on);
    void BtPauseClick();
    void BtClearClick();
    void BtSaveClick();

    // Whether the window listens to the line (it is open).
    bool Listening() const { return listening_; }
    // The lines shown.
    QStringList Lines() const;
    const TLineMonitorLog& MonitorLog() const { return log_; }

    // A frame from the master or the port.
    void FrameSeen(const TLineFrame& frame);
    // Puts the lines made since the last time into the view.
    void ShowPending();

    QPlainTextEdit* MonitorText = nullptr;
    QToolButton* BtPause = nullptr;
    QToolButton* BtClear = nullptr;
    QToolButton* BtSave = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void Listen(bool on);

    TFormMain& main_;
    TLineMonitorLog log_;
    bool paused_ = false;
    bool listening_ = false;
    struct TPendingLine {
        QString Text;
        bool Marked;
    };
    std::vector<TPendingLine> pending_;
    TimerId showTimer_ = 0;
};

}  // namespace sdv
