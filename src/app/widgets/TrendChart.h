#pragma once
// The trend chart of the device panel: the concentration over time against the
// measuring range (left scale, in the unit shown) with the two thresholds as lines,
// and the loop current (right scale, mA). Adding a reading only asks for a repaint;
// the drawing runs later, from the event loop, and only while the chart is shown.

#include <QDateTime>
#include <QImage>
#include <QWidget>

namespace sdv {

class TTrend;

class TTrendChart : public QWidget {
    Q_OBJECT
public:
    explicit TTrendChart(QWidget* parent = nullptr);

    // The trend shown (not owned; may be null).
    void SetTrend(const TTrend* trend);
    // Where the clock's 0 stands in local time (for the time scale).
    void SetTimeBase(const QDateTime& zero) { zero_ = zero; }
    // The trend changed: draw again when shown.
    void Changed();
    // The chart as a picture of the given size (the widget's size when empty).
    QImage Picture(QSize size = QSize()) const;

    // Texts of the chart.
    static QString CurrentCaption() { return QStringLiteral("Ток, мА"); }
    static QString Threshold1Caption() { return QStringLiteral("Порог №1"); }
    static QString Threshold2Caption() { return QStringLiteral("Порог №2"); }
    static QString EmptyText() { return QStringLiteral("Нет данных"); }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void Draw(QPainter& p, const QRect& area) const;

    const TTrend* trend_ = nullptr;
    QDateTime zero_ = QDateTime(QDate(2000, 1, 1), QTime(0, 0));
};

}  // namespace sdv
