// Draws the program's pictures (Info page, logo, one per device family) and
// writes them as JPEG files into the folder given on the command line
// (default: resources/pictures). Run it once after changing a drawing:
//   cmake --build build --target drawpictures && ./build/drawpictures resources/pictures
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <functional>

namespace {

// Shared colours: kInk for outlines and text, kLcd and kLcdInk for a display face and its digits,
// and kTerminal for the screw heads that Terminals draws.
const QColor kInk(40, 44, 52);
const QColor kLcd(188, 206, 170);
const QColor kLcdInk(30, 40, 30);
const QColor kTerminal(210, 150, 40);

// The size is set in pixels, not points, so text keeps the same size against the fixed image sizes
// whatever the screen; mono selects the monospace face used for display digits.
QFont Font(int px, bool bold = false, bool mono = false)
{
    QFont f(mono ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// Fills the whole image with a vertical gradient, near-white at the top to light grey-blue at the
// bottom. The QImage in Write starts unfilled, so this gives every pixel its colour before the
// drawing goes on top.
void Background(QPainter &p, const QSize &s)
{
    QLinearGradient g(0, 0, 0, s.height());
    g.setColorAt(0, QColor(250, 251, 253));
    g.setColorAt(1, QColor(224, 229, 236));
    p.fillRect(QRect(QPoint(0, 0), s), g);
}

// A device housing with a gentle shade.
void Box(QPainter &p, const QRectF &r, const QColor &body, qreal radius = 10)
{
    // The shadow is the same rounded rectangle moved 4 px right and down in black at alpha 40 of
    // 255. It is drawn first, so the housing covers all of it but a strip at the lower right.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawRoundedRect(r.translated(4, 4), radius, radius);
    // The body gradient runs from 15% lighter at the top edge to 10% darker at the bottom edge.
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, body.lighter(115));
    g.setColorAt(1, body.darker(110));
    p.setBrush(g);
    p.setPen(QPen(kInk, 2));
    p.drawRoundedRect(r, radius, radius);
}

void Lcd(QPainter &p, const QRectF &r, const QString &text, const QString &unit = {})
{
    // A dark bezel 4 px larger than r on every side comes first, then the green face exactly at r,
    // so the bezel shows as a 4 px frame.
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(QColor(70, 74, 80));
    p.drawRoundedRect(r.adjusted(-4, -4, 4, 4), 4, 4);
    p.setBrush(kLcd);
    p.setPen(Qt::NoPen);
    p.drawRect(r);
    p.setPen(kLcdInk);
    // Digits are 55% of the display height, truncated by int: a 30 px display gives a 16 px font
    // (16.5 truncated).
    p.setFont(Font(int(r.height() * 0.55), true, true));
    // With a unit, the digits are right-aligned in a box ending 28% short of the right edge, and
    // the unit starts at 74%. For a 100 px wide display the digits end at 72 and the unit fills 74
    // to 97.
    QRectF tr = r.adjusted(4, 0, unit.isEmpty() ? -4 : -r.width() * 0.28, 0);
    p.drawText(tr, Qt::AlignVCenter | Qt::AlignRight, text);
    if (!unit.isEmpty()) {
        // The unit uses the proportional face at 35% of the display height.
        p.setFont(Font(int(r.height() * 0.35), true));
        p.drawText(r.adjusted(r.width() * 0.74, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft, unit);
    }
}

// A row of n screw terminals centred in r.
void Terminals(QPainter &p, const QRectF &r, int n, bool numbered = false)
{
    // Each terminal gets an equal slice of the width. For example, 120 px and n = 4 give 30 px
    // slices and 26 px cells, with 2 px cut from each side.
    const qreal w = r.width() / n;
    p.setFont(Font(10, true));
    for (int i = 0; i < n; ++i) {
        QRectF cell(r.left() + i * w + 2, r.top(), w - 4, r.height());
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(QColor(235, 235, 228));
        p.drawRect(cell);
        const QPointF c = cell.center();
        // The screw radius is 30% of the cell's smaller side: a 26 by 18 cell gives 5.4 px.
        const qreal rad = qMin(cell.width(), cell.height()) * 0.3;
        p.setBrush(kTerminal);
        p.drawEllipse(c, rad, rad);
        // The screw slot is a diagonal from lower left to upper right, reaching 70% of the radius
        // each way from the centre.
        p.drawLine(QPointF(c.x() - rad * 0.7, c.y() + rad * 0.7), QPointF(c.x() + rad * 0.7, c.y() - rad * 0.7));
        if (numbered) {
            p.setPen(kInk);
            // Numbers start at 1 and sit in a 12 px strip below the cell, so the caller must leave
            // room under the row.
            p.drawText(QRectF(cell.left(), cell.bottom() + 1, cell.width(), 12), Qt::AlignCenter,
                       QString::number(i + 1));
        }
    }
}

void Led(QPainter &p, const QPointF &c, const QColor &colour)
{
    p.setPen(QPen(kInk, 1));
    p.setBrush(colour);
    p.drawEllipse(c, 4, 4);
}

void Caption(QPainter &p, const QRectF &r, const QString &text, int px = 14)
{
    p.setPen(kInk);
    p.setFont(Font(px, true));
    p.drawText(r, Qt::AlignCenter, text);
}

// Two wires of the bus leaving a terminal block.
void BusWires(QPainter &p, const QPointF &from, qreal toX)
{
    // Blue wire at the given height, red wire 6 px lower, both running horizontally to toX.
    p.setPen(QPen(QColor(60, 60, 200), 2.5));
    p.drawLine(from, QPointF(toX, from.y()));
    p.setPen(QPen(QColor(200, 60, 60), 2.5));
    p.drawLine(from + QPointF(0, 6), QPointF(toX, from.y() + 6));
}

// A DIN-rail module: rail, housing, terminals top and bottom, label and LCD.
void DinModule(QPainter &p, const QSize &s, const QString &label, int portsTop, int portsBottom,
               const QString &lcd, bool antenna = false)
{
    // The rail is a 20 px grey strip across the full width, centred vertically. It is drawn before
    // the housing so the housing hides its middle.
    p.setPen(QPen(QColor(150, 150, 150), 1));
    p.setBrush(QColor(190, 192, 196));
    p.drawRect(QRectF(0, s.height() / 2.0 - 10, s.width(), 20));
    // The housing is 56% of the width, centred (22% to 78%), starting 22 px from the top and
    // ending 12 px above the bottom. For the 220 by 160 device pictures this is x 48.4 to 171.6
    // and y 22 to 148.
    QRectF body(s.width() * 0.22, 22, s.width() * 0.56, s.height() - 34);
    Box(p, body, QColor(236, 238, 240), 6);
    // Only the top row is numbered. The bottom row starts 24 px above the housing bottom, 6 px in
    // from its edge.
    Terminals(p, QRectF(body.left() + 6, body.top() + 6, body.width() - 12, 18), portsTop, true);
    Terminals(p, QRectF(body.left() + 6, body.bottom() - 24, body.width() - 12, 18), portsBottom);
    // Content starts 42 px below the housing top, clear of the top terminals (6 + 18 px) and their
    // 12 px number strip.
    qreal y = body.top() + 42;
    // With a display, the caption goes below it: 22 px of display plus a 6 px gap. Without one,
    // the caption moves down only 12 px.
    if (!lcd.isEmpty()) {
        Lcd(p, QRectF(body.left() + 16, y, body.width() - 32, 22), lcd);
        y += 28;
    } else {
        y += 12;
    }
    Caption(p, QRectF(body.left(), y, body.width(), 18), label);
    // There is one LED per top terminal, 14 px apart, 34 px above the housing bottom and just
    // above the lower terminal row. Even-numbered LEDs are amber and odd-numbered ones green.
    for (int i = 0; i < portsTop; ++i)
        Led(p, QPointF(body.left() + 18 + i * 14, body.bottom() - 34),
            i % 2 ? QColor(80, 200, 80) : QColor(240, 180, 40));
    // The antenna is an 8 px mast rising from the housing top, 14 px in from its right edge, with
    // two arcs of radius 5 and 10 centred on its tip.
    if (antenna) {
        p.setPen(QPen(kInk, 3));
        const QPointF base(body.right() - 14, body.top());
        const QPointF tip = base + QPointF(0, -8);
        p.drawLine(base, tip);
        p.setPen(QPen(QColor(60, 120, 220), 1.5));
        p.setBrush(Qt::NoBrush);
        for (int k = 1; k <= 2; ++k)
            p.drawArc(QRectF(tip.x() - 5 * k, tip.y() - 5 * k, 10 * k, 10 * k), 30 * 16, 120 * 16);
    }
}

// A compact meter with LCD, buttons and a pair of pipe connections.
void CompactMeter(QPainter &p, const QSize &s, const QColor &body, const QString &value,
                  const QString &unit, const QString &label, bool pipes, bool opticalEye)
{
    // The housing is 64% of the width, centred. Its height is 62% of the image when pipes must fit
    // below, 80% otherwise. For 220 by 160 that is 140.8 px wide and 99.2 or 128 px high.
    QRectF box(s.width() * 0.18, 14, s.width() * 0.64, s.height() * (pipes ? 0.62 : 0.80));
    // The pipe comes before the housing so the housing covers the top 2 px of the connector block,
    // which starts at box.bottom() - 2.
    if (pipes) {
        p.setPen(QPen(kInk, 2));
        p.setBrush(QColor(170, 120, 60));
        // The pipe is 18 px high, starts 8 px below the housing and spans the width less 8 px on
        // each side. The 52 px connector is centred on it.
        const qreal y = box.bottom() + 8;
        p.drawRect(QRectF(8, y, s.width() - 16, 18));
        p.setBrush(QColor(200, 200, 205));
        p.drawRect(QRectF(s.width() / 2.0 - 26, box.bottom() - 2, 52, 30));
        p.setPen(QPen(QColor(60, 60, 200), 2));
        // A blue arrow on the left end of the pipe, pointing right.
        p.drawLine(QPointF(20, y + 9), QPointF(40, y + 9));
        p.drawLine(QPointF(34, y + 4), QPointF(40, y + 9));
        p.drawLine(QPointF(34, y + 14), QPointF(40, y + 9));
    }
    Box(p, box, body, 12);
    // The display is inset 14 px from the housing and shows the unit beside the value.
    Lcd(p, QRectF(box.left() + 14, box.top() + 14, box.width() - 28, 30), value, unit);
    Caption(p, QRectF(box.left(), box.top() + 50, box.width(), 18), label, 12);
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(QColor(90, 140, 210));
    p.drawEllipse(QPointF(box.left() + 24, box.bottom() - 18), 7, 7);
    // The optical eye is a black disc of radius 11 with a red dot 4 px left and a blue dot 4 px
    // right of its centre.
    if (opticalEye) {
        p.setBrush(QColor(30, 30, 30));
        p.drawEllipse(QPointF(box.right() - 26, box.bottom() - 20), 11, 11);
        p.setBrush(QColor(220, 40, 40));
        p.drawEllipse(QPointF(box.right() - 30, box.bottom() - 20), 2.5, 2.5);
        p.setBrush(QColor(40, 40, 220));
        p.drawEllipse(QPointF(box.right() - 22, box.bottom() - 20), 2.5, 2.5);
    }
}

using Drawing = std::function<void(QPainter &, const QSize &)>;

// One output image: the file name inside the target folder, the pixel size, and the drawing, which
// is called with that same size.
struct Picture {
    const char *file;
    QSize size;
    Drawing draw;
};

bool Write(const QString &dir, const Picture &pic)
{
    // The QPainter lives in its own block, so painting has ended before img.save reads the image.
    QImage img(pic.size, QImage::Format_RGB32);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        Background(p, pic.size);
        pic.draw(p, pic.size);
    }
    const QString path = QDir(dir).filePath(QString::fromLatin1(pic.file));
    // Saves as JPEG at quality 82. It returns false when saving fails, for example when the folder
    // cannot be written.
    return img.save(path, "JPEG", 82);
}

} // namespace

int main(int argc, char **argv)
{
    // QPainter needs a QGuiApplication to render text, even into a QImage.
    QGuiApplication app(argc, argv);
    // The first argument is the output folder. The default is relative to the current working
    // directory, not to the program.
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("resources/pictures");
    // mkpath also creates missing parent folders. Its result is not checked, so a failure shows up
    // as FAILED lines instead.
    QDir().mkpath(dir);
    const QSize dev(220, 160);

    // Pictures are written in list order, each drawn over the background.
    const QList<Picture> pictures = {
        {"info.jpg", QSize(460, 200), [](QPainter &p, const QSize &s) {
             // PC - level converter - bus with three devices.
             p.setPen(QPen(kInk, 2));
             // The PC: monitor case, dark screen, stand and keyboard strips, then two lines of
             // frame bytes as text on the screen.
             p.setBrush(QColor(210, 220, 235));
             p.drawRoundedRect(QRectF(14, 40, 90, 62), 4, 4);
             p.setBrush(QColor(60, 90, 140));
             p.drawRect(QRectF(22, 48, 74, 46));
             p.setBrush(QColor(200, 200, 205));
             p.drawRect(QRectF(44, 102, 30, 10));
             p.drawRect(QRectF(24, 112, 70, 8));
             p.setPen(QColor(230, 240, 255));
             p.setFont(Font(10, true, true));
             p.drawText(QRectF(22, 48, 74, 46), Qt::AlignCenter, QStringLiteral("68 1F 1F\n68 08 01"));
             p.setPen(QPen(kInk, 2));
             p.drawLine(QPointF(104, 72), QPointF(130, 72));
             Box(p, QRectF(130, 52, 56, 42), QColor(250, 210, 120), 5);
             Caption(p, QRectF(130, 52, 56, 42), QStringLiteral("RS232\nM-Bus"), 10);
             // The bus runs from the converter's right edge to 10 px before the image edge.
             BusWires(p, QPointF(186, 70), s.width() - 10);
             const char *labels[] = {"Heat", "Water", "Pulse"};
             for (int i = 0; i < 3; ++i) {
                 // The three meters start at x 208, 292 and 376; the last box ends at 436, inside
                 // the 460 px width.
                 const qreal x = 208 + i * 84;
                 p.setPen(QPen(QColor(60, 60, 200), 2));
                 // The drop wires run down to the box tops at 110: blue from the first bus wire at
                 // y 70, red from the second at y 76, which BusWires draws 6 px lower.
                 p.drawLine(QPointF(x + 20, 70), QPointF(x + 20, 110));
                 p.setPen(QPen(QColor(200, 60, 60), 2));
                 p.drawLine(QPointF(x + 30, 76), QPointF(x + 30, 110));
                 Box(p, QRectF(x, 110, 60, 70), QColor(236, 238, 240), 6);
                 Lcd(p, QRectF(x + 8, 120, 44, 16), QStringLiteral("0042"));
                 Caption(p, QRectF(x, 146, 60, 26), QString::fromLatin1(labels[i]), 11);
             }
             Caption(p, QRectF(0, 6, s.width(), 24), QStringLiteral("PC  \u2192  level converter  \u2192  M-Bus  \u2192  meters"), 14);
         }},
        {"logo.jpg", QSize(200, 80), [](QPainter &p, const QSize &s) {
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(30, 80, 150));
             p.drawRoundedRect(QRectF(6, 6, s.width() - 12, s.height() - 12), 10, 10);
             // A square wave from x 16 to 16 + 8 × 21 = 184, switching between y 58 and y 50 every
             // 21 px; it starts with a step up at x 16.
             QPainterPath wave;
             wave.moveTo(16, 58);
             for (int i = 0; i < 8; ++i) {
                 const qreal x = 16 + i * 21;
                 wave.lineTo(x, (i % 2) ? 58 : 50);
                 wave.lineTo(x + 21, (i % 2) ? 58 : 50);
             }
             p.setPen(QPen(QColor(250, 200, 60), 2.5));
             p.setBrush(Qt::NoBrush);
             p.drawPath(wave);
             p.setPen(Qt::white);
             p.setFont(Font(30, true));
             p.drawText(QRectF(0, 8, s.width(), 40), Qt::AlignCenter, QStringLiteral("TESSAM"));
         }},
        {"m4.jpg", dev, [](QPainter &p, const QSize &s) { DinModule(p, s, QStringLiteral("M4"), 4, 2, QString()); }},
        {"m2.jpg", dev, [](QPainter &p, const QSize &s) { DinModule(p, s, QStringLiteral("M2"), 2, 2, QString(), true); }},
        {"pulse.jpg", dev, [](QPainter &p, const QSize &s) { DinModule(p, s, QStringLiteral("Pulse"), 2, 2, QStringLiteral("001234")); }},
        {"varo4.jpg", dev, [](QPainter &p, const QSize &s) { DinModule(p, s, QStringLiteral("A/D 4"), 4, 2, QStringLiteral("4.20 mA")); }},
        {"quenta4.jpg", dev, [](QPainter &p, const QSize &s) { DinModule(p, s, QStringLiteral("Status 4"), 4, 2, QStringLiteral("1 0 1 1")); }},
        {"csmbus.jpg", dev, [](QPainter &p, const QSize &s) {
             // The bus wires leave the housing's right edge (78% of the width) 30 px above the
             // image bottom, beside the lower terminal row.
             DinModule(p, s, QStringLiteral("CS / M-Bus"), 3, 2, QString());
             BusWires(p, QPointF(s.width() * 0.78, s.height() - 30.0), s.width() - 4);
         }},
        {"en1434.jpg", dev, [](QPainter &p, const QSize &s) {
             CompactMeter(p, s, QColor(245, 245, 240), QStringLiteral("123.456"), QStringLiteral("MWh"),
                          QStringLiteral("EN 1434"), true, false);
         }},
        {"heatmeter.jpg", dev, [](QPainter &p, const QSize &s) {
             CompactMeter(p, s, QColor(230, 236, 246), QStringLiteral("04711"), QStringLiteral("kWh"),
                          QStringLiteral("Heat meter"), true, true);
         }},
        {"falcon.jpg", dev, [](QPainter &p, const QSize &s) {
             CompactMeter(p, s, QColor(250, 236, 200), QStringLiteral("0815.37"), QStringLiteral("m\u00b3"),
                          QStringLiteral("Gas meter"), true, true);
         }},
        {"qundis.jpg", dev, [](QPainter &p, const QSize &s) {
             CompactMeter(p, s, QColor(236, 246, 236), QStringLiteral("2468"), QStringLiteral("kWh"),
                          QStringLiteral("Compact meter"), true, false);
         }},
        {"meter.jpg", dev, [](QPainter &p, const QSize &s) {
             CompactMeter(p, s, QColor(238, 238, 238), QStringLiteral("013579.2"), QStringLiteral("kWh"),
                          QStringLiteral("Meter"), false, true);
             // Without pipes, the housing ends at y 142. The four terminals span y 132 to 150 and
             // are drawn after it, so they cover its lower 10 px.
             Terminals(p, QRectF(s.width() * 0.25, s.height() - 28.0, s.width() * 0.5, 18), 4);
         }},
    };

    QTextStream out(stdout);
    int failures = 0;
    for (const Picture &pic : pictures) {
        const bool ok = Write(dir, pic);
        out << (ok ? "wrote " : "FAILED ") << QDir(dir).filePath(QString::fromLatin1(pic.file)) << '\n';
        failures += ok ? 0 : 1;
    }
    // The exit code is 1 if any picture failed to save, otherwise 0.
    return failures ? 1 : 0;
}
