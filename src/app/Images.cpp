/*
 * Paints the program's icons in code with QPainter and holds the settings of its window font.
 * Small pictures are functions that draw in units of a 16 or 24 unit grid; TImageList::Add runs
 * such a function on a transparent pixmap and returns its place, so the order of the Add calls
 * gives the indexes their meaning. The detector pictures share one body and differ in colours,
 * lamp and marks laid over it. The font functions share one family name, to be set before fonts
 * are loaded or made.
 */
#include "app/Images.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRadialGradient>

#include <cmath>

namespace sdv {

TImageList::TImageList(int size) : size_(size) {}

QIcon TImageList::Icon(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    return QIcon(pixmaps_[static_cast<std::size_t>(index)]);
}

QPixmap TImageList::Pixmap(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    return pixmaps_[static_cast<std::size_t>(index)];
}

// Returns the index of the new picture, which is the count before the call. The callback gets the
// size in pixels and does its own scaling.
int TImageList::Add(const std::function<void(QPainter&, int size)>& paint)
{
    QPixmap pm(size_, size_);
    pm.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is copied into the list; a pixmap
        // still being painted on must not be shared.
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing, true);
        paint(p, size_);
    }
    pixmaps_.push_back(pm);
    return Count() - 1;
}

namespace {

// Every picture is drawn on a 16 x 16 (or 24 x 24) grid scaled to the canvas.
void Grid(QPainter& p, int size, double units)
{
    // At 48 pixels and 24 units the factor is 2, and pen widths scale along with the shapes. The
    // scale multiplies into the painter's transform, so a picture must call this once only.
    p.scale(size / units, size / units);
}

QPen Pen(const QColor& c, double w = 1.0)
{
    QPen pen(c, w);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

QLinearGradient VGradient(double top, double bottom, const QColor& a, const QColor& b)
{
    QLinearGradient g(0, top, 0, bottom);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    return g;
}

// ---------- 16 x 16

void DrawFind(QPainter& p, int s)
{
    Grid(p, s, 16);
    p.setPen(Pen(QColor(60, 60, 60), 2.2));
    p.drawLine(QPointF(10.2, 10.2), QPointF(14.2, 14.2));
    QRadialGradient g(5.5, 5.0, 6);
    g.setColorAt(0, QColor(235, 245, 255));
    g.setColorAt(1, QColor(140, 185, 230));
    p.setBrush(g);
    p.setPen(Pen(QColor(40, 70, 120), 1.4));
    p.drawEllipse(QPointF(6.5, 6.5), 4.6, 4.6);
}

void DrawStop(QPainter& p, int s)
{
    Grid(p, s, 16);
    p.setPen(Pen(QColor(130, 20, 20), 1.0));
    p.setBrush(VGradient(2, 14, QColor(240, 90, 80), QColor(180, 30, 25)));
    p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 2, 2);
}

void DrawRead(QPainter& p, int s)
{
    Grid(p, s, 16);
    const QColor c(30, 140, 60);
    p.setPen(Pen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree, counterclockwise from three o'clock: 30 to 180 and 210
    // to 360, which leaves two gaps of 30 degrees for the arrowheads.
    p.drawArc(QRectF(2.5, 2.5, 11, 11), 30 * 16, 150 * 16);
    p.drawArc(QRectF(2.5, 2.5, 11, 11), 210 * 16, 150 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(12.8, 1.8), QPointF(13.8, 7.0), QPointF(9.0, 5.2)}));
    // The first arrowhead turned half round about (8, 8): each coordinate is 16 minus its
    // counterpart, so (12.8, 1.8) becomes (3.2, 14.2).
    p.drawPolygon(QPolygonF({QPointF(3.2, 14.2), QPointF(2.2, 9.0), QPointF(7.0, 10.8)}));
}

void DrawLine(QPainter& p, int s)
{
    Grid(p, s, 16);
    p.setPen(Pen(QColor(40, 40, 40), 1.4));
    p.drawLine(QPointF(1, 12.5), QPointF(15, 12.5));
    for (double x : {3.5, 8.0, 12.5}) {
        p.setPen(Pen(QColor(40, 40, 40), 1.0));
        p.drawLine(QPointF(x, 8.5), QPointF(x, 12.5));
        p.setBrush(VGradient(3, 9, QColor(120, 170, 230), QColor(40, 90, 170)));
        p.setPen(Pen(QColor(20, 50, 110), 0.8));
        p.drawRoundedRect(QRectF(x - 1.8, 3.0, 3.6, 5.5), 0.8, 0.8);
    }
}

void DrawSave(QPainter& p, int s)
{
    Grid(p, s, 16);
    p.setPen(Pen(QColor(20, 40, 90), 1.0));
    p.setBrush(VGradient(1, 15, QColor(90, 130, 210), QColor(40, 70, 150)));
    QPainterPath body;
    body.moveTo(1.5, 1.5);
    body.lineTo(12.5, 1.5);
    body.lineTo(14.5, 3.5);
    body.lineTo(14.5, 14.5);
    body.lineTo(1.5, 14.5);
    body.closeSubpath();
    p.drawPath(body);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(245, 245, 245));
    p.drawRect(QRectF(4, 2, 7.5, 4.5));
    p.setBrush(QColor(60, 60, 60));
    p.drawRect(QRectF(9, 2.6, 1.6, 3.2));
    p.setBrush(QColor(235, 235, 235));
    p.drawRect(QRectF(3.5, 9, 9, 5));
}

void DrawHelp(QPainter& p, int s)
{
    Grid(p, s, 16);
    QRadialGradient g(6, 5, 9);
    g.setColorAt(0, QColor(120, 170, 255));
    g.setColorAt(1, QColor(30, 80, 190));
    p.setBrush(g);
    p.setPen(Pen(QColor(20, 50, 130), 0.8));
    p.drawEllipse(QPointF(8, 8), 7, 7);
    p.setPen(Pen(Qt::white, 1.9));
    // An open path is filled too, as if closed, so the brush must be off while the hook of the
    // question mark is stroked.
    p.setBrush(Qt::NoBrush);
    QPainterPath q;
    q.moveTo(5.6, 6.2);
    q.cubicTo(5.6, 3.4, 10.4, 3.4, 10.4, 6.0);
    q.cubicTo(10.4, 7.8, 8.0, 7.8, 8.0, 9.8);
    p.drawPath(q);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8, 12.2), 1.1, 1.1);
}

void DrawZero(QPainter& p, int s)
{
    Grid(p, s, 16);
    p.setPen(Pen(QColor(50, 50, 50), 1.0));
    p.setBrush(VGradient(1, 15, QColor(255, 255, 255), QColor(215, 225, 235)));
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
    p.setPen(Pen(QColor(200, 30, 30), 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(8, 8), 3.0, 4.6);
}

void DrawCalibrate(QPainter& p, int s)
{
    Grid(p, s, 16);
    p.setPen(Pen(QColor(30, 70, 30), 0.9));
    p.setBrush(VGradient(4, 15, QColor(120, 200, 110), QColor(40, 130, 50)));
    p.drawRoundedRect(QRectF(4.5, 4.5, 7, 10.5), 3, 2);
    p.setBrush(QColor(90, 90, 90));
    p.drawRect(QRectF(6.5, 1.5, 3, 3));
    p.drawLine(QPointF(9.5, 2.5), QPointF(12.5, 2.5));
    p.setPen(Pen(Qt::white, 1.0));
    p.drawLine(QPointF(6.5, 9), QPointF(9.5, 9));
}

void DrawReset(QPainter& p, int s)
{
    Grid(p, s, 16);
    const QColor c(190, 110, 20);
    p.setPen(Pen(c, 1.9));
    p.setBrush(Qt::NoBrush);
    // Runs from -60 degrees over 260 to 200, from the lower right round the top to the left; the
    // arrowhead's tip at (3.0, 10.0) sits on that end.
    p.drawArc(QRectF(3, 3, 10.5, 10.5), -60 * 16, 260 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(1.0, 5.2), QPointF(6.8, 5.8), QPointF(3.0, 10.0)}));
}

void DrawSettings(QPainter& p, int s)
{
    Grid(p, s, 16);
    QPainterPath gear;
    const int teeth = 8;
    // Sixteen points, 22.5 degrees apart, alternate between radius 7.0 and 5.2: the first is (15,
    // 8), the second about (12.8, 10.0).
    for (int i = 0; i < teeth * 2; ++i) {
        const double a = i * M_PI / teeth;
        const double r = (i % 2 == 0) ? 7.0 : 5.2;
        const QPointF pt(8 + r * std::cos(a), 8 + r * std::sin(a));
        if (i == 0)
            gear.moveTo(pt);
        else
            gear.lineTo(pt);
    }
    gear.closeSubpath();
    // In the same path as the teeth, and with the default odd-even fill, the circle becomes a hole
    // instead of being painted over.
    gear.addEllipse(QPointF(8, 8), 2.2, 2.2);
    p.setPen(Pen(QColor(50, 50, 50), 0.8));
    p.setBrush(VGradient(1, 15, QColor(200, 200, 200), QColor(120, 120, 120)));
    p.drawPath(gear);
}

void DrawReadStop(QPainter& p, int s)
{
    Grid(p, s, 16);
    p.setPen(Pen(QColor(110, 20, 20), 0.9));
    p.setBrush(VGradient(2, 14, QColor(240, 100, 90), QColor(180, 30, 25)));
    p.drawRoundedRect(QRectF(3, 2.5, 3.8, 11), 1, 1);
    p.drawRoundedRect(QRectF(9.2, 2.5, 3.8, 11), 1, 1);
}

void DrawGauge(QPainter& p, int s)
{
    Grid(p, s, 16);
    p.setPen(Pen(QColor(40, 40, 40), 1.0));
    p.setBrush(VGradient(1, 15, QColor(255, 255, 255), QColor(210, 220, 230)));
    p.drawEllipse(QPointF(8, 8.5), 6.8, 6.8);
    p.setPen(Pen(QColor(30, 140, 60), 1.6));
    // Both arcs share the dial's centre (8, 8.5): 100 to 180 degrees in green, 0 to 60 in red. The
    // needle points up at about 41 degrees, into the red one.
    p.drawArc(QRectF(3.5, 4, 9, 9), 100 * 16, 80 * 16);
    p.setPen(Pen(QColor(220, 40, 30), 1.6));
    p.drawArc(QRectF(3.5, 4, 9, 9), 0, 60 * 16);
    p.setPen(Pen(QColor(30, 30, 30), 1.3));
    p.drawLine(QPointF(8, 8.5), QPointF(11.5, 5.5));
}

void DrawOptions(QPainter& p, int s)
{
    Grid(p, s, 16);
    p.setPen(Pen(QColor(70, 70, 70), 0.8));
    p.setBrush(QColor(250, 250, 250));
    p.drawRect(QRectF(1.5, 1.5, 13, 13));
    for (int i = 0; i < 3; ++i) {
        const double y = 4.5 + i * 3.6;
        p.setPen(Pen(QColor(30, 130, 50), 1.3));
        p.drawLine(QPointF(3, y), QPointF(4.2, y + 1.1));
        p.drawLine(QPointF(4.2, y + 1.1), QPointF(6, y - 1));
        p.setPen(Pen(QColor(90, 90, 90), 1.0));
        p.drawLine(QPointF(7.5, y), QPointF(13, y));
    }
}

void DrawLink(QPainter& p, int s)
{
    Grid(p, s, 16);
    p.setPen(Pen(QColor(40, 40, 40), 1.6));
    p.drawLine(QPointF(1.5, 14.5), QPointF(5.5, 10.5));
    p.setPen(Pen(QColor(30, 30, 30), 0.8));
    p.setBrush(VGradient(3, 13, QColor(250, 200, 90), QColor(200, 130, 20)));
    // The shapes are laid out round the origin and turned about the middle of the grid; restore()
    // drops the turn but keeps the grid scale, which was set before save().
    p.save();
    p.translate(8, 8);
    p.rotate(-45);
    p.drawRoundedRect(QRectF(-3.5, -3, 7, 6.5), 1, 1);
    p.setBrush(QColor(160, 160, 160));
    p.drawRect(QRectF(-2.2, -6.5, 1.3, 3.5));
    p.drawRect(QRectF(0.9, -6.5, 1.3, 3.5));
    p.restore();
}

void DrawCurrent(QPainter& p, int s)
{
    Grid(p, s, 16);
    p.setPen(Pen(QColor(40, 40, 40), 0.9));
    p.setBrush(VGradient(1, 15, QColor(255, 250, 220), QColor(235, 220, 160)));
    p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
    p.setPen(Pen(QColor(20, 70, 180), 1.5));
    p.setBrush(Qt::NoBrush);
    QPainterPath w;
    w.moveTo(3, 11);
    w.lineTo(6, 11);
    w.lineTo(6, 5);
    w.lineTo(10, 5);
    w.lineTo(10, 11);
    w.lineTo(13, 11);
    p.drawPath(w);
}

void DrawLog(QPainter& p, int s)
{
    Grid(p, s, 16);
    p.setPen(Pen(QColor(70, 70, 70), 0.8));
    p.setBrush(QColor(252, 252, 252));
    QPainterPath sheet;
    sheet.moveTo(2.5, 1.5);
    sheet.lineTo(10.5, 1.5);
    sheet.lineTo(13.5, 4.5);
    sheet.lineTo(13.5, 14.5);
    sheet.lineTo(2.5, 14.5);
    sheet.closeSubpath();
    p.drawPath(sheet);
    p.setPen(Pen(QColor(60, 100, 170), 1.0));
    for (int i = 0; i < 4; ++i)
        p.drawLine(QPointF(4.5, 5.5 + i * 2.4), QPointF(11.5, 5.5 + i * 2.4));
}

void DrawWrite(QPainter& p, int s)
{
    Grid(p, s, 16);
    p.save();
    p.translate(8, 8);
    // The pencil is drawn upright with its tip at (0, 7); 45 degrees clockwise on screen brings
    // the tip to about (3, 13), the lower left.
    p.rotate(45);
    p.setPen(Pen(QColor(60, 40, 10), 0.8));
    p.setBrush(VGradient(-2, 2, QColor(255, 210, 80), QColor(220, 150, 20)));
    p.drawRect(QRectF(-2, -7, 4, 10));
    p.setBrush(QColor(240, 200, 160));
    p.drawPolygon(QPolygonF({QPointF(-2, 3), QPointF(2, 3), QPointF(0, 7)}));
    p.setBrush(QColor(230, 120, 140));
    p.drawRect(QRectF(-2, -8.5, 4, 1.5));
    p.restore();
}

void DrawErase(QPainter& p, int s)
{
    // DrawLog has already scaled the painter, so there is no Grid call here; the cross is laid
    // over the finished sheet in the same units.
    DrawLog(p, s);
    p.setPen(Pen(QColor(210, 30, 30), 2.0));
    p.drawLine(QPointF(7, 8), QPointF(14.5, 15.5));
    p.drawLine(QPointF(14.5, 8), QPointF(7, 15.5));
}

// ---------- 24 x 24: detectors

// A wall-mounted gas detector: housing, display window, sensor head.
void DrawDetector(QPainter& p, const QColor& top, const QColor& bottom, const QColor& led)
{
    // Draws in a 24 unit grid that the caller must have set up, which lets DrawFamily place two
    // detectors with shifts of its own.
    p.setPen(Pen(bottom.darker(160), 0.9));
    p.setBrush(VGradient(2, 17, top, bottom));
    p.drawRoundedRect(QRectF(4.5, 2.5, 15, 14), 2.5, 2.5);
    p.setBrush(QColor(40, 60, 50));
    p.drawRoundedRect(QRectF(7, 5, 10, 5), 1, 1);
    p.setPen(Pen(QColor(120, 230, 140), 0.9));
    p.drawLine(QPointF(8.5, 7.5), QPointF(15.5, 7.5));
    p.setPen(Pen(QColor(60, 60, 60), 0.9));
    p.setBrush(VGradient(16, 22, QColor(200, 200, 200), QColor(110, 110, 110)));
    p.drawRoundedRect(QRectF(9, 16.5, 6, 5.5), 1, 1);
    // A default-constructed QColor is invalid and means a detector without a lamp.
    if (led.isValid()) {
        QRadialGradient g(16.5, 12.5, 3);
        g.setColorAt(0, led.lighter(160));
        g.setColorAt(1, led);
        p.setBrush(g);
        p.setPen(Pen(led.darker(170), 0.7));
        p.drawEllipse(QPointF(16.5, 13.2), 2.0, 2.0);
    }
}

void DrawFamily(QPainter& p, int s, const QColor& colour, int digit)
{
    Grid(p, s, 24);
    // two detectors, one behind the other
    p.save();
    p.translate(-3.5, -1.5);
    DrawDetector(p, colour.lighter(150), colour.darker(120), QColor());
    p.restore();
    p.save();
    p.translate(3.0, 1.5);
    DrawDetector(p, colour.lighter(130), colour, QColor());
    p.restore();
    QFont f;
    // Nine grid units, not screen pixels, since the painter is scaled. The text box below spans
    // the display of the front detector, which the shift by (3.0, 1.5) has moved to x 10 to 20.
    f.setPixelSize(9);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(10, 5.5, 10, 8), Qt::AlignCenter, QString::number(digit));
}

// Sets the grid and leaves it set: DrawDeviceWait and DrawDeviceFault add their marks in the same
// units afterwards.
void DrawDeviceImage(QPainter& p, int s, const QColor& body, const QColor& led)
{
    Grid(p, s, 24);
    DrawDetector(p, body.lighter(140), body, led);
}

void DrawDeviceWait(QPainter& p, int s)
{
    DrawDeviceImage(p, s, QColor(110, 140, 180), QColor());
    p.setPen(Pen(QColor(90, 60, 10), 0.8));
    p.setBrush(QColor(250, 220, 120));
    // An hourglass in one outline: the waist (17, 16) is passed twice, once on each side.
    p.drawPolygon(QPolygonF({QPointF(14, 12), QPointF(20, 12), QPointF(17, 16), QPointF(20, 20),
                             QPointF(14, 20), QPointF(17, 16)}));
}

void DrawDeviceFault(QPainter& p, int s)
{
    DrawDeviceImage(p, s, QColor(110, 140, 180), QColor(220, 30, 30));
    p.setPen(Pen(QColor(120, 10, 10), 0.8));
    p.setBrush(QColor(230, 40, 30));
    p.drawPolygon(QPolygonF({QPointF(1.5, 22.5), QPointF(7.5, 12.5), QPointF(13.5, 22.5)}));
    p.setPen(Pen(Qt::white, 1.4));
    p.drawLine(QPointF(7.5, 15.8), QPointF(7.5, 19.2));
    // The round cap of the pen makes this point a dot 1.4 units wide.
    p.drawPoint(QPointF(7.5, 21.2));
}

}  // namespace

// The calls fix the indexes: DrawFind is 0 and DrawErase 17. A picture put anywhere but at the end
// shifts those after it, and callers asking by number would get another one.
TImageList MakeImageList16()
{
    TImageList l(16);
    l.Add(DrawFind);
    l.Add(DrawStop);
    l.Add(DrawRead);
    l.Add(DrawLine);
    l.Add(DrawSave);
    l.Add(DrawHelp);
    l.Add(DrawZero);
    l.Add(DrawCalibrate);
    l.Add(DrawReset);
    l.Add(DrawSettings);
    l.Add(DrawReadStop);
    l.Add(DrawGauge);
    l.Add(DrawOptions);
    l.Add(DrawLink);
    l.Add(DrawCurrent);
    l.Add(DrawLog);
    l.Add(DrawWrite);
    l.Add(DrawErase);
    return l;
}

// Indexes again follow the calls and are not the numbers drawn: the picture showing 11 is at 1,
// the one showing 10 at 4. The lambdas bind colours and number to the two arguments that Add
// passes.
TImageList MakeImageList24()
{
    TImageList l(24);
    l.Add([](QPainter& p, int s) { DrawDeviceImage(p, s, QColor(60, 110, 190), QColor()); });
    l.Add([](QPainter& p, int s) { DrawFamily(p, s, QColor(40, 100, 190), 11); });
    l.Add([](QPainter& p, int s) { DrawFamily(p, s, QColor(30, 140, 80), 12); });
    l.Add([](QPainter& p, int s) { DrawFamily(p, s, QColor(200, 110, 20), 13); });
    l.Add([](QPainter& p, int s) { DrawFamily(p, s, QColor(120, 70, 170), 10); });
    l.Add([](QPainter& p, int s) { DrawDeviceImage(p, s, QColor(150, 150, 150), QColor()); });
    l.Add(DrawDeviceWait);
    l.Add([](QPainter& p, int s) { DrawDeviceImage(p, s, QColor(60, 110, 190), QColor(40, 200, 60)); });
    l.Add(DrawDeviceFault);
    return l;
}

// Each size is drawn anew from the same shapes instead of scaled from one pixmap, so edges stay
// sharp; at 16 pixels the factor is 2/3.
QIcon AppIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing, true);
        DrawDeviceImage(p, size, QColor(60, 110, 190), QColor(40, 200, 60));
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

namespace {

// Holds the one family name that the getter, the setter, AddShippedFonts and WindowFont work with.
// The returned reference lets the setter assign to it; as a local static it is made on first use.
QString& FontFamily()
{
    static QString family = QStringLiteral("DejaVu Sans");
    return family;
}

}  // namespace

QString WindowFontFamily() { return FontFamily(); }

void SetWindowFontFamily(const QString& family) { FontFamily() = family; }

void UseWindowStyle() { QApplication::setStyle(QStringLiteral("Fusion")); }

// Loads the .ttf files of the fonts folder beside the executable, unless the chosen family is
// installed already, so the family has to be chosen first. A missing folder gives an empty list
// and loads nothing. The application object must exist by then.
void AddShippedFonts()
{
    if (QFontDatabase::hasFamily(WindowFontFamily()))
        return;
    const QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
    for (const QString& name : dir.entryList({QStringLiteral("*.ttf")}, QDir::Files))
        QFontDatabase::addApplicationFont(dir.filePath(name));
}

QFont WindowFont()
{
    QFont f(FontFamily());
    // A size in pixels does not follow the screen's dots per inch as points would; the stretch
    // narrows the glyphs to 88 percent of their width.
    f.setPixelSize(11);
    f.setStretch(88);
    // Hinted vertically only, as Debian's fontconfig does by default: the same widths on
    // Windows, whose font engines hint fully otherwise (a pixel more in a long text).
    f.setHintingPreference(QFont::PreferVerticalHinting);
    return f;
}

}  // namespace sdv
