#pragma once
// The pictures and the font of the windows, drawn in code: ImageList16 holds the button and
// section images, ImageList24 the images of the device tree's nodes.

#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <functional>
#include <vector>

class QPainter;

namespace sdv {

// A fixed list of square images of one size, addressed by index.
class TImageList {
public:
    explicit TImageList(int size);

    int Size() const { return size_; }
    int Count() const { return static_cast<int>(pixmaps_.size()); }
    // An index outside the list gives an empty icon / pixmap.
    QIcon Icon(int index) const;
    QPixmap Pixmap(int index) const;

    // Adds an image drawn by paint on a size x size canvas; returns its index.
    int Add(const std::function<void(QPainter&, int size)>& paint);

private:
    int size_;
    std::vector<QPixmap> pixmaps_;
};

// Indices of ImageList16.
namespace Img16 {
enum : int {
    Find = 0,       // magnifier
    Stop = 1,       // red square
    Read = 2,       // circular arrows
    Line = 3,       // the RS-485 line with its detectors (section "MODBUS RTU")
    Save = 4,       // floppy disk
    Help = 5,       // question mark
    Zero = 6,       // zero on a scale
    Calibrate = 7,  // gas cylinder
    Reset = 8,      // arrow turning back
    Settings = 9,   // gear wheel
    ReadStop = 10,  // pause
    Gauge = 11,     // dial gauge
    Options = 12,   // list with ticks
    Link = 13,      // plug
    Current = 14,   // loop current
    Log = 15,       // sheet with lines
    Write = 16,     // pencil
    Erase = 17,     // sheet with a cross
    Count = 18
};
}

// Indices of ImageList24 (device tree).
namespace Img24 {
enum : int {
    Device = 0,      // a detector found, not read yet
    Family0 = 1,     // family nodes: family index + 1
    Family1 = 2,
    Family2 = 3,
    Family3 = 4,
    DeviceIdle = 5,  // grey detector
    DeviceWait = 6,  // detector with an hourglass
    DeviceOk = 7,    // detector read, working
    DeviceFault = 8, // detector read, fault
    Count = 9
};
}

TImageList MakeImageList16();
TImageList MakeImageList24();

// The window icon of the program.
QIcon AppIcon();

// The font of the windows: a narrow sans-serif face at 11 pixels, close in width
// to the classic 8-point dialog font the layouts were made for. The face is
// DejaVu Sans unless another was chosen (where it is missing the system puts its
// own sans-serif face in its place; the tests lay the windows out in another one).
QFont WindowFont();
QString WindowFontFamily();
void SetWindowFontFamily(const QString& family);
// The style the windows are drawn in on every platform, Fusion: their layouts are made
// to its measures (the Windows style's frames are wider and clip the texts laid out
// to the pixel).
void UseWindowStyle();
// Adds the faces shipped beside the program (its "fonts" folder, in the Windows
// package) to those the system has, when the system lacks the window's face.
void AddShippedFonts();

}  // namespace sdv
