/*
 * Paints a trend of gas readings as a chart, on screen or into an image. The paint event and
 * Picture() both go through Draw(), which works out everything from the trend and the rectangle it
 * is given and keeps nothing between calls. It fixes the two value scales and the time span first,
 * since the grid, labels, threshold lines and curves are placed through them. The trend is read
 * through a borrowed pointer, so it has to stay alive while it is set here.
 */
#include "app/widgets/TrendChart.h"

#include "device/NumberText.h"
#include "device/Trend.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace sdv {

namespace {

constexpr double CurrentTop = 24.0;  // mA at the top of the right scale
constexpr qint64 MinSpanMs = 60 * 1000;
const QColor ConcColor(0, 70, 200);
const QColor CurrentColor(0, 140, 60);
const QColor Limit1Color(230, 150, 0);
const QColor Limit2Color(210, 30, 30);

// A round step for about `parts` divisions of span.
double NiceStep(double span, int parts)
{
    // Rounds the raw step up to 1, 2, 5 or 10 times a power of ten: span 100 in 4 parts gives raw
    // 25, mag 10 and a step of 50. The span must be above zero because of the logarithm; Draw()
    // sees to that.
    const double raw = span / std::max(1, parts);
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * mag)
            return m * mag;
    return 10.0 * mag;
}

QString AxisNumber(double v) { return GeneralText(v, 4, 2); }

}  // namespace

TTrendChart::TTrendChart(QWidget* parent) : QWidget(parent)
{
    // Qt then clears no background before painting, so Draw() has to cover its whole area, which
    // its first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TTrendChart::SetTrend(const TTrend* trend)
{
    trend_ = trend;
    update();
}

void TTrendChart::Changed()
{
    if (isVisible())
        update();
}

QImage TTrendChart::Picture(QSize size) const
{
    if (size.isEmpty())
        size = this->size().isEmpty() ? QSize(480, 240) : this->size();
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    // A painter on an image does not start with the widget's font, and the margins in Draw() are
    // measured from the font.
    p.setFont(font());
    Draw(p, QRect(QPoint(0, 0), size));
    return image;
}

void TTrendChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    Draw(p, rect());
}

void TTrendChart::Draw(QPainter& p, const QRect& area) const
{
    p.fillRect(area, Qt::white);
    p.setPen(QColor(160, 160, 160));
    p.drawRect(area.adjusted(0, 0, -1, -1));
    const QFontMetrics fm(p.font());
    const int lineH = fm.height();
    if (!trend_ || trend_->Empty()) {
        p.setPen(Qt::gray);
        p.drawText(area, Qt::AlignCenter, EmptyText());
        return;
    }
    const auto& samples = trend_->Samples();

    // Scales: the range (or what was seen above it) on the left, 0..24 mA on the right.
    double top = std::max({trend_->RangeTop, trend_->Threshold1, trend_->Threshold2});
    for (const TTrendSample& s : samples)
        if (s.HasConcentration())
            top = std::max(top, s.Concentration);
    // Keeps the divisor in yc and the span given to NiceStep above zero when neither range,
    // thresholds nor readings are positive.
    if (!(top > 0.0))
        top = 1.0;
    const qint64 t1 = samples.back().TimeMs;
    // The axis covers at least a minute and ends at the newest sample: 15 s of data fill the
    // right-hand quarter. This also keeps t1 - t0 from being zero in x.
    const qint64 t0 = std::min(samples.front().TimeMs, t1 - MinSpanMs);

    const int left = area.left() + fm.horizontalAdvance(QStringLiteral("00000")) + 6;
    const int right = area.right() - fm.horizontalAdvance(QStringLiteral("00")) - 8;
    const QRect plot(QPoint(left, area.top() + lineH + 4), QPoint(right, area.bottom() - lineH - 6));
    if (plot.width() < 10 || plot.height() < 10)
        return;
    const auto x = [&](qint64 t) { return plot.left() + double(t - t0) * plot.width() / double(t1 - t0); };
    const auto yc = [&](double v) { return plot.bottom() - v * plot.height() / top; };
    // Currents outside 0..24 mA are held at the edge of the plot; yc has no such limit and leaves
    // it to the clipping below.
    const auto yi = [&](double v) { return plot.bottom() - std::clamp(v, 0.0, CurrentTop) * plot.height() / CurrentTop; };

    // Grid and left scale.
    const double step = NiceStep(top, 4);
    p.setPen(QColor(225, 225, 225));
    // The small allowance keeps the top line when repeated addition lands a hair above top.
    for (double v = 0; v <= top + step * 1e-6; v += step)
        p.drawLine(QPointF(plot.left(), yc(v)), QPointF(plot.right(), yc(v)));
    p.setPen(Qt::black);
    for (double v = 0; v <= top + step * 1e-6; v += step)
        p.drawText(QRectF(area.left(), yc(v) - lineH / 2.0, left - area.left() - 4, lineH),
                   Qt::AlignRight | Qt::AlignVCenter, AxisNumber(v));
    // Right scale: 4 and 20 mA.
    p.setPen(CurrentColor);
    for (double v : {4.0, 20.0})
        p.drawText(QRectF(plot.right() + 3, yi(v) - lineH / 2.0, area.right() - plot.right() - 3, lineH),
                   Qt::AlignLeft | Qt::AlignVCenter, AxisNumber(v));
    // Time scale: hh:mm:ss of the clock, at the ends and the middle.
    p.setPen(Qt::black);
    for (int i = 0; i <= 2; ++i) {
        const qint64 t = t0 + (t1 - t0) * i / 2;
        const QString text = zero_.addMSecs(t).toString(QStringLiteral("hh:mm:ss"));
        const double w = fm.horizontalAdvance(text);
        const double cx = std::clamp(x(t) - w / 2, double(area.left() + 2), double(area.right()) - w - 2);
        p.drawText(QPointF(cx, plot.bottom() + lineH + 2), text);
    }
    p.setPen(QColor(120, 120, 120));
    p.drawRect(plot);

    // Captions above the plot.
    int cx = plot.left();
    const auto caption = [&](const QString& text, const QColor& color) {
        p.setPen(color);
        p.drawText(QPoint(cx, area.top() + lineH), text);
        cx += fm.horizontalAdvance(text) + 12;
    };
    caption(trend_->Unit, ConcColor);
    caption(CurrentCaption(), CurrentColor);
    if (trend_->Threshold1 > 0)
        caption(Threshold1Caption(), Limit1Color);
    if (trend_->Threshold2 > 0)
        caption(Threshold2Caption(), Limit2Color);

    p.save();
    // Keeps the curves off the captions and scales, for instance when a negative concentration
    // falls below the plot.
    p.setClipRect(plot.adjusted(1, 1, 0, 0));
    for (const auto& [value, color] : {std::pair{trend_->Threshold1, Limit1Color}, std::pair{trend_->Threshold2, Limit2Color}}) {
        if (value <= 0)
            continue;
        p.setPen(QPen(color, 1, Qt::DashLine));
        p.drawLine(QPointF(plot.left(), yc(value)), QPointF(plot.right(), yc(value)));
    }
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath conc;
    QPainterPath current;
    bool concOpen = false;
    for (const TTrendSample& s : samples) {
        const double px = x(s.TimeMs);
        if (s.HasConcentration()) {
            const QPointF pt(px, yc(s.Concentration));
            // A sample without a concentration breaks the line, and the next one with a value
            // starts a new piece, so no reading is made up across the gap. The current curve has
            // no such breaks.
            concOpen ? conc.lineTo(pt) : conc.moveTo(pt);
            concOpen = true;
        } else {
            concOpen = false;
        }
        const QPointF pi(px, yi(s.LoopCurrent));
        current.elementCount() ? current.lineTo(pi) : current.moveTo(pi);
    }
    p.setPen(QPen(CurrentColor, 1));
    p.drawPath(current);
    p.setPen(QPen(ConcColor, 2));
    p.drawPath(conc);
    p.restore();
}

}  // namespace sdv
