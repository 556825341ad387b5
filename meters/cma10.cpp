#include "meters/cma10.h"

#include "link/mb_sio.h"
#include "pages/connectstep.h"
#include "codec/answerview.h"
#include "codec/records.h"
#include "ui/shell.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace cma10 {

namespace {

// Answer positions of one layout.
struct Positions {
    int firmware; // first of five characters (shown last first); -1: none
    int fab, rh, rhMin, rhMax, t, tMin, tMax, averaging, input;
};
constexpr Positions kRoom{75, 67, 27, 33, 39, 43, 47, 51, 55, 22};
constexpr Positions kL4D{-1, 21, 36, 45, 54, 58, 62, 66, 70, 28};
constexpr Positions kOther{-1, 76, 30, 39, 48, 52, 56, 60, 64, 22};

const Positions &PositionsOf(Layout l)
{
    return l == Layout::Room ? kRoom : l == Layout::L4D ? kL4D : kOther;
}

const QString kRH = QStringLiteral(" %RH");
const QString kDegC = QStringLiteral(" °C");

} // namespace

Layout LayoutOf(const AnswerView &a, const TLinkHeader &h)
{
    if (h.medium == 0x1B)
        return Layout::Room;
    return a.L() == 0x4D ? Layout::L4D : Layout::Other;
}

QString HundredthsText(uint16_t value, const QString &unit)
{
    return QStringLiteral("%1,%2").arg(value / 100).arg(value % 100, 2, 10, QLatin1Char('0')) + unit;
}

TRows Decode(const AnswerView &a, const TLinkHeader &h)
{
    const Positions &p = PositionsOf(LayoutOf(a, h));
    auto value = [&](int pos, const QString &unit) -> std::optional<QString> {
        const auto v = a.u16(pos);
        return v ? std::optional(HundredthsText(*v, unit)) : std::nullopt;
    };
    TRows r;
    r.text("PAdrcma10_MaskEdit", a.decimal(5));
    r.text("IDcma10_MaskEdit", h.idText());
    std::optional<QString> firmware = QString();
    if (p.firmware >= 0) {
        const auto chars = a.bytes(p.firmware, 5);
        if (chars) {
            QByteArray reversed(*chars);
            std::reverse(reversed.begin(), reversed.end());
            firmware = QString::fromLatin1(reversed);
        } else {
            firmware.reset();
        }
    }
    r.text("Firmcma10_Edit", firmware);
    r.text("Fabcma10_MaskEdit", a.bcd(p.fab, 4));
    r.text("RHcma10_StaticText", value(p.rh, kRH));
    r.text("RHmincma10_StaticText", value(p.rhMin, kRH));
    r.text("RHmaxcma10_StaticText", value(p.rhMax, kRH));
    r.text("Tcma10_StaticText", value(p.t, kDegC));
    r.text("Tmincma10_StaticText", value(p.tMin, kDegC));
    r.text("Tmaxcma10_StaticText", value(p.tMax, kDegC));
    const auto averaging = a.at(p.averaging);
    r.text("Avtcma10_StaticText",
           averaging ? std::optional(QString::number(*averaging) + QStringLiteral(" hours")) : std::nullopt);
    const auto input = a.at(p.input);
    r.text("DIncma10_StaticText",
           input ? std::optional(QStringLiteral("%1").arg(*input, 8, 2, QLatin1Char('0'))) : std::nullopt);
    r.bit("Lcdtmp_CheckBox", input, 7);
    r.bit("Lcdtmnr_CheckBox", input, 6);
    r.bit("Serrcma10_CheckBox", input, 0);
    return r;
}

QStringList LogLines(const AnswerView &a)
{
    // Records from A[19] on: DIF (extension bit, storage bit 6, 16-bit data),
    // DIFE (storage bits 1..4), VIF 0x65 (temperature in 0.01 °C), 2 bytes.
    QStringList lines;
    int pos = 19;
    while (a.has(pos, 5)) {
        const uint8_t dif = *a.at(pos);
        const uint8_t dife = *a.at(pos + 1);
        if ((dif & 0x8F) != 0x82 || (dife & 0x80) || *a.at(pos + 2) != 0x65)
            break;
        const int storage = ((dif >> 6) & 1) | ((dife & 0x0F) << 1);
        lines << QStringLiteral("%1   ").arg(storage, 6) + HundredthsText(*a.u16(pos + 3), kDegC);
        pos += 5;
    }
    return lines;
}

QByteArray ContrastCommand(int contrast) { return rec::Manufacturer({0x01, contrast}); }

QByteArray TextCommand(const QString &text, QString *error)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    if (lines.isEmpty()) {
        *error = QStringLiteral("Empty text message!");
        return {};
    }
    bool tooLong = lines.size() > 15;
    for (const QString &l : lines)
        tooLong = tooLong || l.size() > 14;
    if (tooLong) {
        *error = QStringLiteral("Text message too long! At most 15 lines of 14 characters");
        return {};
    }
    // Each line filled to 14 characters; what the LCD cannot show becomes '?'.
    QByteArray data;
    for (const QString &l : lines) {
        for (const QChar ch : l.leftJustified(14, QLatin1Char(' ')))
            data += ch.unicode() >= 0x20 && ch.unicode() < 0x7F ? char(ch.unicode()) : '?';
    }
    return rec::Manufacturer(QByteArray(1, char(0x02)) + data);
}

QByteArray EraseCommand() { return rec::Manufacturer({0x03}); }

} // namespace cma10

namespace {

const TPageTable kCma10{
    .tab = 30,
    .caption = QStringLiteral("cma10/20"),
    .controls = {
        pt::MaskEdit("PAdrcma10_MaskEdit", "!999;1; ", "&Prim. address:", "Programmable M-Bus primary address"),
        pt::MaskEdit("IDcma10_MaskEdit", "!99999999;1; ", "I&D (sec. adr.):", "Secondary address (identification number)"),
        pt::MaskEdit("Fabcma10_MaskEdit", "!99999999;1; ", "Fabr.-Number:", "Fabrication number").readOnly(),
        pt::Edit("Firmcma10_Edit", "Firmware:", "Firmware version of the sensor").readOnly(),
        pt::Static("RHcma10_StaticText", "Humidity:", "Relative humidity").newRow(),
        pt::Static("Tcma10_StaticText", "Temperature:", "Temperature"),
        pt::Static("RHmincma10_StaticText", "Humidity min.:", "Lowest relative humidity"),
        pt::Static("Tmincma10_StaticText", "Temperature min.:", "Lowest temperature"),
        pt::Static("RHmaxcma10_StaticText", "Humidity max.:", "Highest relative humidity"),
        pt::Static("Tmaxcma10_StaticText", "Temperature max.:", "Highest temperature"),
        pt::Static("Avtcma10_StaticText", "Averaging duration", "Averaging duration of the minimum and maximum"),
        pt::Static("DIncma10_StaticText", "Digital input (binary):", "Digital input byte, bit 7 first"),
        pt::Check("Lcdtmp_CheckBox", "Message available", "A text message is on the LCD").readOnly().newRow().in("State"),
        pt::Check("Lcdtmnr_CheckBox", "Message unread", "The text message has not been read yet").readOnly().in("State"),
        pt::Check("Serrcma10_CheckBox", "Sensor error", "Sensor error").readOnly().in("State"),
        pt::MaskEdit("Lcdc_MaskEdit", "!99;1; ", "LCD contrast:", "LCD contrast 0..63").newRow(),
        pt::Memo("Lcdt_Memo", "Message:", "Text for the LCD: at most 15 lines of 14 characters").newRow().wide(),
        pt::Button("Readcma10_Button", "&Read", "Read data"),
        pt::Button("Writecma10_Button", "&Write", "Write primary address and ID"),
        pt::Button("HVcma10_Button", "T&emperature Log", "Read and show the temperature logs"),
        pt::Button("Lcdc_Button", "LCD contrast", "Set the LCD contrast").newRow(),
        pt::Button("Lcdt_Button", "Send message to LCD", "Show the text message on the LCD"),
        pt::Button("Delt_Button", "Erase text message", "Erase the text message on the LCD"),
    }};

const char *const kMsgContrast = "LCD contrast invalid! Valid range 0..63";

} // namespace

TCma10Page::TCma10Page(TShell &shell, QObject *owner) : TTablePage(shell, owner, kCma10)
{
    SetDecoder(cma10::Decode);
    OnButton("Readcma10_Button", [this] { Read(); });
    OnButton("Writecma10_Button", [this] { Write(); });
    OnButton("Lcdc_Button", [this] { SetContrast(); });
    OnButton("Lcdt_Button", [this] { SendText(); });
    OnButton("Delt_Button", [this] { EraseText(); });
    OnButton("HVcma10_Button", [this] { TemperatureLog(); });
}

bool TCma10Page::Read()
{
    // The sensor's first answer may be an old one: read, wait a second, read again.
    return ReadPage({.button = B(QStringLiteral("Readcma10_Button")),
                     .prepare =
                         [this] {
                             if (!ReqUD2())
                                 return false;
                             shell().WaitMs(1000);
                             return true;
                         },
                     .decode = [this] { DecodeNow(); }});
}

TPayload TCma10Page::BuildWrite()
{
    TChecks c;
    const uint8_t adr = c.Address(E(QStringLiteral("PAdrcma10_MaskEdit")));
    const QByteArray id = c.Bcd(E(QStringLiteral("IDcma10_MaskEdit")), 8, QString::fromLatin1(kMsgEmptyId));
    if (c.failed())
        return c.error();
    return c.payload(rec::PrimaryAddress(adr) + rec::Id(id));
}

bool TCma10Page::Write()
{
    return WritePage({.button = B(QStringLiteral("Writecma10_Button")),
                      .payload = [this] { return BuildWrite(); },
                      .readBack = [this] { Read(); }});
}

bool TCma10Page::SetContrast()
{
    return PageCommand({.button = B(QStringLiteral("Lcdc_Button")), .payload = [this] {
                            TChecks c;
                            const int v = c.Number(E(QStringLiteral("Lcdc_MaskEdit")), 0, 63,
                                                   QString::fromLatin1(kMsgContrast));
                            return c.failed() ? c.error() : TPayload::Send(cma10::ContrastCommand(v));
                        }});
}

bool TCma10Page::SendText()
{
    return PageCommand({.button = B(QStringLiteral("Lcdt_Button")), .payload = [this] {
                            QString error;
                            const QByteArray data = cma10::TextCommand(M(QStringLiteral("Lcdt_Memo"))->toPlainText(), &error);
                            return data.isEmpty() ? TPayload::Error(M(QStringLiteral("Lcdt_Memo")), error)
                                                  : TPayload::Send(data);
                        }});
}

bool TCma10Page::EraseText()
{
    return PageCommand({.button = B(QStringLiteral("Delt_Button")),
                        .payload = [] { return TPayload::Send(cma10::EraseCommand()); }});
}

bool TCma10Page::TemperatureLog()
{
    // SND_NKE makes the sensor answer its two logs: hourly, then daily averages.
    QStringList hourly, daily;
    const bool ok = Sequence(
        B(QStringLiteral("HVcma10_Button")), TAddressCheck::Read,
        {[this] {
             shell().SetProgress(30);
             return Transact([this] { sio().SndNKE(shell().CurrentAddress()); });
         },
         [this, &hourly] {
             shell().SetProgress(60);
             if (!ReqUD2())
                 return false;
             hourly = cma10::LogLines(AnswerView(sio()));
             shell().WaitMs(1000 - 200); // one second from read to read with the step pause
             return true;
         },
         [this, &daily] {
             if (!ReqUD2())
                 return false;
             daily = cma10::LogLines(AnswerView(sio()));
             shell().SetProgress(100);
             return true;
         }});
    if (!ok)
        return false;
    QStringList lines{QStringLiteral("St.No.   Temperature"), QStringLiteral("1h average")};
    lines << hourly << QStringLiteral("24h average") << daily;
    shell().ShowList(QStringLiteral("Temperature Logs (hourly)"), lines);
    return true;
}

TConnectResult ConnectCma10(TConnect &c)
{
    const int tab = c.kind().tabs.value(0);
    c.ShowFront(tab);
    c.Identity();
    const auto known = [](uint8_t l) { return l == 0x4D || l == 0x52 || l == 0x53; };
    if (known(c.L()))
        c.Decode(tab);
    else if (!c.ReadAgain([&c] { c.shell().CallHandler(QStringLiteral("Readcma10_ButtonClick")); }, known,
                          [&c, tab] { c.Decode(tab); }))
        return TConnectResult::Failed;
    return TConnectResult::Done;
}
