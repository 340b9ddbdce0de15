#pragma once
// The exchange log on the screen: a read-only text that shows the newest lines (a
// limit keeps a day of automatic reading from slowing the window down) while every
// line of the session is kept for saving.

#include "link/files/ExchangeLogFile.h"

#include <QPlainTextEdit>

namespace sdv {

class TExchangeLogView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TExchangeLogView(QWidget* parent = nullptr);

    // Appends one entry (a line, or lines with "\n" between them) to the screen and to
    // the session's text. Everything that writes to the exchange log goes through here.
    void appendPlainText(const QString& text);
    // Empties the screen and the session's text.
    void clear();

    // Every line since the start, the ones no longer on the screen included.
    const TExchangeLogText& SessionText() const { return text_; }

    // Air between the frame and the text: on the left, and half of it above and below.
    static constexpr int TextMargin = 4;

    // The height of one line of the log on the screen.
    qreal LineHeight() const;
    // The height of the view that shows exactly `lines` whole lines (frame and margins
    // included), and the whole lines a view of `height` shows.
    int HeightForLines(int lines) const;
    int LinesIn(int height) const;

private:
    TExchangeLogText text_;
};

}  // namespace sdv
