#include "meters/falcon.h"

#include "meters/falcondialogs.h"
#include "meters/telconf.h"

#include "link/mb_sio.h"
#include "codec/answerview.h"
#include "codec/codecs.h"
#include "codec/records.h"
#include "codec/separators.h"
#include "ui/msgbox.h"
#include "ui/shell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTimer>

namespace falcon {

namespace {

QString two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// "dd.mm.yy" of a type G date (2 bytes), or the date part of type F (at +2).
std::optional<QString> DateText(const AnswerView &a, int pos)
{
    return a.dateG(pos);
}

// "hh:mm" of a type F time point at pos.
std::optional<QString> TimeText(const AnswerView &a, int pos)
{
    const auto m = a.at(pos), h = a.at(pos + 1);
    if (!m || !h || !a.has(pos, 4))
        return std::nullopt;
    return two(*h & 0x1F) + TimeSeparator() + two(*m & 0x7F);
}

std::optional<QString> Decimal16(const AnswerView &a, int pos)
{
    const auto v = a.u16(pos);
    return v ? std::optional<QString>(QString::number(*v)) : std::nullopt;
}

// Common rows of every member: address, ID, medium.
void Identity(TRows &r, const QString &sfx, const AnswerView &a, const TLinkHeader &h)
{
    r.text(QStringLiteral("PAdr%1_MaskEdit").arg(sfx), a.decimal(5));
    r.text(QStringLiteral("ID%1_MaskEdit").arg(sfx), h.idText());
    r.index(QStringLiteral("Med%1_ComboBox").arg(sfx), a.at(14), MediumIndex);
}

// Clock pickers from a type F time point at pos.
void Clock(TRows &r, const QString &sfx, const AnswerView &a, int pos)
{
    r.text(QStringLiteral("AZPD%1_DateTimePicker").arg(sfx), DateText(a, pos + 2));
    r.text(QStringLiteral("AZPT%1_DateTimePicker").arg(sfx), TimeText(a, pos));
}

// Telegram kind display and the version rule.
void TelegramKind(TRows &r, const QString &sfx, bool longActive, uint8_t version, bool hasMonthly = true)
{
    const bool old = version < 2;
    const bool isLong = longActive && !old;
    r.checked(QStringLiteral("K%1_RadioButton").arg(sfx), !isLong);
    r.checked(QStringLiteral("L%1_RadioButton").arg(sfx), isLong);
    r.enabled(QStringLiteral("Skt%1_Button").arg(sfx), !old);
    r.enabled(QStringLiteral("Slt%1_Button").arg(sfx), !old);
    r.enabled(QStringLiteral("Era%1_Button").arg(sfx), !old);
    if (hasMonthly)
        r.enabled(QStringLiteral("Mo%1_Button").arg(sfx), isLong);
}

std::optional<uint8_t> StatusByte(const AnswerView &a)
{
    const auto l = a.L();
    if (!l)
        return std::nullopt;
    return a.at(*l + 3);
}

int CodeIndex124(std::optional<uint8_t> code)
{
    if (!code)
        return 0;
    switch (*code) {
    case 2: return 1;
    case 4: return 2;
    default: return 0;
    }
}

} // namespace

const char *const kTmpfUserTelegram = "User-Telegramm konfiguriert. Keine Ausgabe der Monatswerte m\xC3\xB6glich!";

const QStringList &MediumItems()
{
    static const QStringList items = {QStringLiteral("Hot water"), QStringLiteral("Water"),
                                      QStringLiteral("Cold water"), QStringLiteral("Cold-/Hotwater")};
    return items;
}

int MediumIndex(uint8_t code)
{
    switch (code) {
    case 0x06: return 0;
    case 0x16: return 2;
    case 0x17: return 3;
    default: return 1;
    }
}

uint8_t MediumCode(int index)
{
    static const uint8_t codes[] = {0x06, 0x07, 0x16, 0x17};
    return index >= 0 && index < 4 ? codes[index] : 0x07;
}

QString VolumeUnit(std::optional<uint8_t> vif)
{
    static const char *const texts[] = {"Litre", "x10 Litre", "x100 Litre", "m\xC2\xB3"};
    const int v = vif ? (*vif & 0x7F) : 0;
    return QString::fromUtf8(texts[v >= 0x13 && v <= 0x16 ? v - 0x13 : 0]);
}

QString FlowUnit(std::optional<uint8_t> vif)
{
    static const char *const texts[] = {"l/h", "x10 l/h", "x100 l/h", "m\xC2\xB3/h"};
    const int v = vif ? *vif : 0;
    return QString::fromUtf8(texts[v >= 0x3B && v <= 0x3E ? v - 0x3B : 0]);
}

QList<uint8_t> AcceptedLengths(Member m)
{
    switch (m) {
    case Member::Falcon: return {0x4B, 0x4E, 0x51, 0xDD, 0xE0, 0xE3};
    case Member::Er500: return {0x50};
    case Member::Mj: return {0xD4, 0xD8};
    default: return {};
    }
}

bool Accepted(Member m, std::optional<uint8_t> l)
{
    const QList<uint8_t> known = AcceptedLengths(m);
    return l && (known.isEmpty() || known.contains(*l));
}

std::optional<QString> StampText(const AnswerView &a, int pos)
{
    const auto s = a.bytes(pos, 3);
    if (!s)
        return std::nullopt;
    const uint8_t s0 = uint8_t((*s)[0]), s1 = uint8_t((*s)[1]), s2 = uint8_t((*s)[2]);
    const int hour = (s1 >> 4) | ((s2 & 0xE0) >> 1);
    const QChar d = DateSeparator();
    return two(s2 & 0x1F) + d + two(s1 & 0x0F) + d + two(s0 % 100) + QLatin1Char(' ') + two(hour) + TimeSeparator()
           + QStringLiteral("00");
}

QString FirmwareText(uint8_t b)
{
    return QStringLiteral("V%1T%2").arg(b >> 4, 0, 16).arg(b & 0x0F, 0, 16).toUpper();
}

std::optional<uint8_t> FirmwareByte(const QString &text)
{
    if (text.size() < 4)
        return std::nullopt;
    return HexByte(QString(text.at(1)) + text.at(3));
}

TBlock FalconBlock(std::optional<uint8_t> l)
{
    if (!l)
        return {};
    int k = 0;
    switch (*l) {
    case 0x4B: k = 14; break;
    case 0x4E: k = 17; break;
    case 0x51: k = 20; break;
    case 0xDD: k = 16; break;
    case 0xE0: k = 19; break;
    case 0xE3: k = 22; break;
    default: return {};
    }
    const int n = *l + 6;
    TBlock b;
    b.q = n - k - 1;
    b.r = b.q + (*l < 0x52 ? 11 : 13);
    return b;
}

TRows DecodeFalcon(const AnswerView &a, const TLinkHeader &h)
{
    const QString s = QStringLiteral("EF");
    TRows r;
    Identity(r, s, a, h);
    r.text(QStringLiteral("ZStEF_MaskEdit"), a.bcd(21, 4));
    r.text(QStringLiteral("EFVU_StaticText"), VolumeUnit(a.at(20)));
    r.text(QStringLiteral("ZStrEF_MaskEdit"), a.bcd(28, 4));
    r.text(QStringLiteral("EFRVU_StaticText"), VolumeUnit(a.at(26)));
    Clock(r, s, a, 34);
    r.text(QStringLiteral("StEF_MaskEdit"), a.dateG(40));
    r.text(QStringLiteral("StZStEF_MaskEdit"), a.bcd(44, 4));
    r.text(QStringLiteral("EFStVU_StaticText"), VolumeUnit(a.at(43)));
    r.text(QStringLiteral("NStDEF_DateTimePicker"), a.dateG(51));
    r.text(QStringLiteral("MVfEF_MaskEdit"), Decimal16(a, 63));
    r.text(QStringLiteral("EFMVFU_StaticText"), FlowUnit(a.at(62)));

    const auto st = StatusByte(a);
    TelegramKind(r, s, st && (*st & 0x80), h.version);
    const bool prot = st && (*st & 0x01);
    r.text(QStringLiteral("SSEF_LABEL"), prot ? QStringLiteral("Write protection is on") : QStringLiteral("Write protection is off"));
    r.text(QStringLiteral("CFSS_Panel"), prot ? QStringLiteral("on") : QStringLiteral("off"));

    // The manufacturer block into the settings dialog.
    const TBlock b = FalconBlock(a.L());
    if (b.q < 0)
        return r;
    const int q = b.q;
    const auto f1 = a.at(q), f2 = a.at(q + 1), w = a.at(q + 2);
    r.bit(QStringLiteral("Feti_CheckBox"), f1, 1);
    r.bit(QStringLiteral("Feld_CheckBox"), f1, 2);
    r.bit(QStringLiteral("Fesd_CheckBox"), f1, 3);
    r.bit(QStringLiteral("FM_CheckBox"), f2, 1);
    r.bit(QStringLiteral("Febfa_CheckBox"), f2, 6);
    r.bit(QStringLiteral("Wld_CheckBox"), w, 6);
    r.bit(QStringLiteral("Wtd_CheckBox"), w, 5);
    r.bit(QStringLiteral("Wsd_CheckBox"), w, 4);
    r.bit(QStringLiteral("Wlb_CheckBox"), w, 3);
    r.bit(QStringLiteral("Wba_CheckBox"), w, 2);
    r.bit(QStringLiteral("Wbfa_CheckBox"), w, 1);
    r.index(QStringLiteral("PV_ComboBox"), CodeIndex124(a.at(q + 3)));
    r.index(QStringLiteral("VU_ComboBox"), CodeIndex124(a.at(q + 4)));
    const auto fr = a.at(q + 5);
    r.index(QStringLiteral("FRU_ComboBox"), fr && *fr == 2 ? 1 : 0);
    if (fr && (*fr == 1 || *fr == 2))
        r.text(QStringLiteral("Bftu_StaticText"), *fr == 1 ? QStringLiteral("l/h") : QString::fromUtf8("m\xC2\xB3/h"));
    const auto mult = a.at(q + 7), per = a.at(q + 8);
    r.index(QStringLiteral("Wttbm_ComboBox"), mult && *mult >= 1 && *mult <= 10 ? *mult - 1 : 0);
    r.index(QStringLiteral("Fmt_ComboBox"), per && *per >= 1 && *per <= 60 ? *per - 1 : 0);
    r.text(QStringLiteral("Bft_MaskEdit"), Decimal16(a, q + 9));
    const auto fw = a.at(b.r);
    r.text(QStringLiteral("Fv_Edit"), fw ? std::optional<QString>(FirmwareText(*fw)) : std::nullopt);
    int pos = b.r + 1;
    const bool manip = w && (*w & 0x20), back = w && (*w & 0x02);
    r.text(QStringLiteral("Wtddt_MaskEdit"), manip ? StampText(a, pos) : std::nullopt);
    r.visible(QStringLiteral("Wtddt_MaskEdit"), manip);
    r.visible(QStringLiteral("Wtddt_Label"), manip);
    if (manip)
        pos += 3;
    r.text(QStringLiteral("Wbfadt_MaskEdit"), back ? StampText(a, pos) : std::nullopt);
    r.visible(QStringLiteral("Wbfadt_MaskEdit"), back);
    r.visible(QStringLiteral("Wbfadt_Label"), back);
    if (back)
        pos += 3;
    r.bit(QStringLiteral("Lt_CheckBox"), a.at(pos), 7);
    return r;
}

TRows DecodeTmpA(const AnswerView &a, const TLinkHeader &h)
{
    const QString s = QStringLiteral("MEW");
    TRows r;
    Identity(r, s, a, h);
    r.text(QStringLiteral("ZStMEW_MaskEdit"), a.bcd(21, 4));
    Clock(r, s, a, 27);
    r.text(QStringLiteral("StMEW_MaskEdit"), a.dateG(33));
    r.text(QStringLiteral("StZStMEW_MaskEdit"), a.bcd(37, 4));
    r.text(QStringLiteral("NStDMEW_DateTimePicker"), a.dateG(44));
    const auto st = StatusByte(a);
    r.checked(QStringLiteral("ZStMEW7_RadioButton"), !(st && (*st & 0x40)));
    r.checked(QStringLiteral("ZStMEW8_RadioButton"), st && (*st & 0x40));
    TelegramKind(r, s, st && (*st & 0x80), h.version);
    r.checked(QStringLiteral("EEMEW_CheckBox"), h.status & 0x08);
    return r;
}

QString Er500Field(const QString &twelve)
{
    return twelve.right(8);
}

QString Er500Unit(const QString &unit, const QString &twelve)
{
    if (twelve.size() <= 8 || twelve.left(twelve.size() - 8).count(QLatin1Char('0')) == twelve.size() - 8)
        return unit;
    return QStringLiteral("%1, reading %2").arg(unit, twelve);
}

TRows DecodeEr500(const AnswerView &a, const TLinkHeader &h)
{
    const QString s = QStringLiteral("ER500");
    TRows r;
    Identity(r, s, a, h);
    const auto vol = [&](const QString &field, const QString &unitName, int pos, int vifPos) {
        const auto digits = a.bcd(pos, 6);
        r.text(field, digits ? std::optional<QString>(Er500Field(*digits)) : std::nullopt);
        const QString unit = VolumeUnit(a.at(vifPos));
        r.text(unitName, digits ? Er500Unit(unit, *digits) : unit);
    };
    vol(QStringLiteral("ZStER500_MaskEdit"), QStringLiteral("ER500VU_StaticText"), 21, 20);
    vol(QStringLiteral("ZStrER500_MaskEdit"), QStringLiteral("ER500RVU_StaticText"), 31, 29);
    vol(QStringLiteral("StZStER500_MaskEdit"), QStringLiteral("ER500StVU_StaticText"), 56, 55);
    r.text(QStringLiteral("MVfER500_MaskEdit"), a.bcd(81, 2));
    r.text(QStringLiteral("ER500MVFU_StaticText"), FlowUnit(a.at(80)));
    Clock(r, s, a, 46);
    r.text(QStringLiteral("StER500_MaskEdit"), a.dateG(52));
    r.text(QStringLiteral("NStDER500_DateTimePicker"), a.dateG(65));
    return r;
}

QString TmpfDueUnit(const AnswerView &a)
{
    const auto at43 = a.at(43);
    if (at43 && *at43 >= 0x13 && *at43 <= 0x16)
        return VolumeUnit(at43);
    return VolumeUnit(a.at(68));
}

TRows DecodeTmpF(const AnswerView &a, const TLinkHeader &h)
{
    const QString s = QStringLiteral("ETF");
    TRows r;
    Identity(r, s, a, h);
    r.text(QStringLiteral("ZStETF_MaskEdit"), a.bcd(27, 4));
    r.text(QStringLiteral("ETFVU_StaticText"), VolumeUnit(a.at(26)));
    Clock(r, s, a, 21);
    r.text(QStringLiteral("StZStETF_MaskEdit"), a.bcd(69, 4));
    r.text(QStringLiteral("ETFStVU_StaticText"), TmpfDueUnit(a));
    r.text(QStringLiteral("StETF_MaskEdit"), a.dateG(64));
    r.text(QStringLiteral("NStDETF_DateTimePicker"), a.dateG(59));
    const auto mode = a.at(35);
    r.index(QStringLiteral("PMETF_ComboBox"), mode && (*mode == 1 || *mode == 2) ? std::optional<int>(*mode - 1) : std::nullopt);
    std::optional<int> pv;
    if (const auto lo = a.at(48), hi = a.at(49); lo && hi) {
        const QString digits = Hex2(*hi) + Hex2(*lo);
        const int i = int(QStringList({"0001", "0005", "0010", "0025", "0050", "0100", "0250", "0500", "1000"}).indexOf(digits));
        if (i >= 0)
            pv = i;
    }
    r.index(QStringLiteral("PVETF_ComboBox"), pv);
    r.checked(QStringLiteral("MonETF_CheckBox"), a.at(54) == std::optional<uint8_t>(1));
    r.checked(QStringLiteral("RamETF_CheckBox"), h.status & 0x01);
    r.checked(QStringLiteral("HwETF_CheckBox"), h.status & 0x08);
    r.checked(QStringLiteral("CdETF_CheckBox"), h.status & 0x20);
    r.checked(QStringLiteral("MaETF_CheckBox"), h.status & 0x40);
    r.text(QStringLiteral("StatusETF_Edit"), a.hex(16));
    return r;
}

namespace {

// Pulse values of the Falcon MJ: BCD without leading zeros.
std::optional<QString> BcdNoZeros(const AnswerView &a, int pos)
{
    const auto d = a.bcd(pos, 2);
    if (!d)
        return std::nullopt;
    QString t = *d;
    while (t.size() > 1 && t.startsWith(QLatin1Char('0')))
        t.remove(0, 1);
    return t;
}

bool ClockValid(const QByteArray &f)
{
    const int minute = uint8_t(f[0]) & 0x7F, hour = uint8_t(f[1]) & 0x1F;
    const int day = uint8_t(f[2]) & 0x1F, month = uint8_t(f[3]) & 0x0F;
    const int year = (uint8_t(f[2]) >> 5) | ((uint8_t(f[3]) >> 1) & 0x78);
    return minute <= 59 && hour <= 23 && day != 0 && month != 0 && month <= 12 && year <= 99
           && QDate(2000 + year, month, day).isValid();
}

bool DateValid(const QByteArray &g)
{
    const int day = uint8_t(g[0]) & 0x1F, month = uint8_t(g[1]) & 0x0F;
    const int year = (uint8_t(g[0]) >> 5) | ((uint8_t(g[1]) >> 1) & 0x78);
    return QDate(2000 + year, month, day).isValid();
}

} // namespace

QStringList MjDateErrors(const AnswerView &a)
{
    QStringList e;
    if (const auto f = a.bytes(27, 4); f && !ClockValid(*f))
        e << QStringLiteral("Time or date invalid!");
    if (const auto g = a.bytes(44, 2); g && !DateValid(*g))
        e << QStringLiteral("Date of next due-date invalid!");
    return e;
}

TRows DecodeMj(const AnswerView &a, const TLinkHeader &h)
{
    const QString s = QStringLiteral("EFMJ");
    TRows r;
    Identity(r, s, a, h);
    r.text(QStringLiteral("ZStEFMJ_MaskEdit"), a.bcd(21, 4));
    r.text(QStringLiteral("EFMJVU_StaticText"), VolumeUnit(a.at(20)));
    r.text(QStringLiteral("ZStrEFMJ_MaskEdit"), a.bcd(49, 4));
    r.text(QStringLiteral("EFMJRVU_StaticText"), VolumeUnit(a.at(47)));
    if (const auto f = a.bytes(27, 4); f && ClockValid(*f))
        Clock(r, s, a, 27);
    r.text(QStringLiteral("StEFMJ_MaskEdit"), a.dateG(33));
    r.text(QStringLiteral("StZStEFMJ_MaskEdit"), a.bcd(37, 4));
    r.text(QStringLiteral("EFMJStVU_StaticText"), VolumeUnit(a.at(36)));
    if (const auto g = a.bytes(44, 2); g && DateValid(*g))
        r.text(QStringLiteral("NStDEFMJ_DateTimePicker"), a.dateG(44));
    const auto maxDate = a.dateG(55);
    r.text(QStringLiteral("MaxVfEFMJ_Label"),
           QStringLiteral("Max. flow rate%1:").arg(maxDate ? QStringLiteral(" (") + *maxDate + QLatin1Char(')') : QString()));
    r.text(QStringLiteral("MaxVfEFMJ_MaskEdit"), Decimal16(a, 59));
    r.text(QStringLiteral("EFMJMaxVFU_StaticText"), FlowUnit(a.at(58)));
    r.text(QStringLiteral("MVfEFMJ_MaskEdit"), Decimal16(a, 63));
    r.text(QStringLiteral("EFMJMVFU_StaticText"), FlowUnit(a.at(62)));

    const auto l = a.L();
    const int n = l ? *l + 6 : -1000;
    const auto st = a.at(n - 3);
    const bool isLong = st && (*st & 0x01);
    r.checked(QStringLiteral("KEFMJ_RadioButton"), !isLong);
    r.checked(QStringLiteral("LEFMJ_RadioButton"), isLong);
    const bool prot = st && (*st & 0x80);
    r.text(QStringLiteral("SSEFMJ_LABEL"), prot ? QStringLiteral("Write protection is on") : QStringLiteral("Write protection is off"));
    r.checked(QStringLiteral("FMJSS_CheckBox"), prot);

    // Settings dialog.
    r.bit(QStringLiteral("FMJNta_CheckBox"), st, 6);
    r.checked(QStringLiteral("FMJLb_CheckBox"), h.status & 0x04);
    r.checked(QStringLiteral("FMJMa_CheckBox"), h.status & 0x40);
    r.checked(QStringLiteral("FMJBfa_CheckBox"), h.status & 0x80);
    const auto act = a.at(n - 5);
    r.bit(QStringLiteral("FMJBfae_CheckBox"), act, 7);
    r.bit(QStringLiteral("FMJMae_CheckBox"), act, 6);
    r.bit(QStringLiteral("FMJNtae_CheckBox"), act, 3);
    r.bit(QStringLiteral("FMJBae_CheckBox"), act, 2);
    r.text(QStringLiteral("FMJPR_MaskEdit"), BcdNoZeros(a, n - 30));
    r.text(QStringLiteral("FMJPW_MaskEdit"), BcdNoZeros(a, n - 23));
    const int shift = l == std::optional<uint8_t>(0xD8) ? 4 : 0;
    r.text(QStringLiteral("FMJBftp_MaskEdit"), a.dateF(68 + shift));
    r.text(QStringLiteral("FMJMtp_MaskEdit"), a.dateF(75 + shift));
    r.text(QStringLiteral("FMJNttp_MaskEdit"), a.dateF(89 + shift));
    r.text(QStringLiteral("FMJNtc_Edit"), Decimal16(a, n - 49));
    const auto fw = a.at(n - 50);
    r.text(QStringLiteral("FMJFv_Edit"), fw ? std::optional<QString>(FirmwareText(*fw)) : std::nullopt);
    const auto bv = a.at(n - 47);
    r.text(QStringLiteral("FMJBv_Edit"), bv ? std::optional<QString>(QStringLiteral("%1.%2").arg(*bv / 10).arg(*bv % 10)) : std::nullopt);
    static const QStringList makers = {QStringLiteral("ELR"), QStringLiteral("ELS"), QStringLiteral("EMT"), QStringLiteral("HON")};
    const int mi = int(makers.indexOf(h.manuf));
    r.index(QStringLiteral("FMJMan_ComboBox"), mi >= 0 ? mi : 1);
    r.text(QStringLiteral("FMJGen_MaskEdit"), a.hex(13));
    return r;
}

QStringList MjHistoryLines(const AnswerView &a, QList<chart::Reading> *readings)
{
    QStringList lines;
    const auto l = a.L();
    if (!Accepted(Member::Mj, l))
        return lines;
    const int n = *l + 6;
    QDate end;
    if (const auto g = a.bytes(n - 124, 2)) {
        const int day = uint8_t((*g)[0]) & 0x1F, month = uint8_t((*g)[1]) & 0x0F;
        const int year = (uint8_t((*g)[0]) >> 5) | ((uint8_t((*g)[1]) >> 1) & 0x78);
        end = QDate(2000 + year, month, day);
    }
    lines << QStringLiteral("Month end------Volume--------------Max. flow rate");
    const QChar sep = DateSeparator();
    for (int k = 0; k < 12; ++k) {
        const auto v = a.bcd(n - 122 + 6 * k, 4);
        const auto f = a.u16(n - 118 + 6 * k);
        if (!v || !f)
            break;
        QString date = QStringLiteral("--") + sep + QStringLiteral("--") + sep + QStringLiteral("--");
        if (end.isValid()) {
            const QDate d = QDate(end.year(), end.month(), 1).addMonths(-k).addMonths(1).addDays(-1);
            date = two(d.day()) + sep + two(d.month()) + sep + two(d.year() % 100);
        }
        lines << date + QStringLiteral("       ") + *v + QStringLiteral(" ") + VolumeUnit(a.at(20)) + QStringLiteral("      ")
                     + QString::number(*f) + QStringLiteral(" ") + FlowUnit(a.at(58));
        if (readings)
            readings->append(chart::Reading{date, *v, VolumeUnit(a.at(20))});
    }
    return lines;
}

QStringList MonthlyLines(const AnswerView &a, int clockPos, QList<chart::Reading> *readings)
{
    QStringList lines;
    const auto l = a.L();
    if (!l || (*l != 0xDD && *l != 0xE0 && *l != 0xE3))
        return lines;
    const int n = *l + 6, d = *l - 0xDD;
    const auto lo = a.at(n - 6 - d), hi = a.at(n - 5 - d);
    const int w = lo && hi ? *lo + 256 * *hi : 0;
    lines << QStringLiteral("Date-----------Volume--------------Leakage");
    const auto line = [&](int entry, int datePos, int vifPos, int valuePos) {
        const QString date = a.dateG(datePos).value_or(QString());
        const QString value = a.bcd(valuePos, 4).value_or(QString());
        lines << date + QStringLiteral("      ") + value + QLatin1Char(' ') + VolumeUnit(a.at(vifPos))
                     + (((w >> entry) & 1) ? QStringLiteral("   1") : QStringLiteral("   0"));
        if (readings)
            readings->append(chart::Reading{date, value, VolumeUnit(a.at(vifPos))});
    };
    line(0, clockPos + 2, 20, 21);
    for (int i = 1; i <= 12; ++i) {
        const int b = 54 + 12 * i;
        line(i, b + 2, b + 6, b + 7);
    }
    return lines;
}

QList<TRecord> Records(const AnswerView &a)
{
    static const int len[16] = {0, 1, 2, 3, 4, 4, 6, 8, 0, 1, 2, 3, 4, -1, 6, -1};
    QList<TRecord> out;
    const auto l = a.L();
    if (!l)
        return out;
    const int end = *l + 4; // one past the last data byte
    int i = 19;
    while (i < end) {
        TRecord r;
        r.pos = i;
        const auto dif = a.at(i++);
        if (!dif)
            break;
        r.dif = *dif;
        if (r.dif == 0x2F)
            continue;
        if ((r.dif & 0x0F) == 0x0F)
            break;
        r.storage = (r.dif >> 6) & 1;
        uint8_t last = r.dif;
        int shift = 1;
        while (last & 0x80) {
            const auto e = a.at(i++);
            if (!e)
                return out;
            last = *e;
            r.storage |= (last & 0x0F) << shift;
            shift += 4;
        }
        const auto vif = a.at(i++);
        if (!vif)
            return out;
        r.vif = *vif & 0x7F;
        last = *vif;
        while (last & 0x80) {
            const auto e = a.at(i++);
            if (!e)
                return out;
            last = *e;
            r.vife.append(char(last));
        }
        if (r.vif == 0x7C) { // unit given as text: skip it
            const auto n = a.at(i++);
            if (!n)
                return out;
            i += *n;
        }
        int n = len[r.dif & 0x0F];
        if (n < 0) {
            const auto lv = a.at(i++);
            if (!lv || *lv > 0xBF)
                return out;
            n = *lv;
        }
        const auto data = a.bytes(i, n);
        if (!data || i + n > end)
            return out;
        r.data = *data;
        i += n;
        out.append(r);
    }
    return out;
}

QStringList TmpfMonthLines(const AnswerView &a, bool withMiddle, QList<chart::Reading> *readings)
{
    const QList<TRecord> recs = Records(a);
    struct Entry {
        QString date, value, unit;
    };
    QMap<int, Entry> byStorage;
    for (const TRecord &r : recs) {
        if (r.storage < 1 || r.storage > 30 || !r.vife.isEmpty())
            continue;
        Entry &e = byStorage[r.storage];
        if (r.vif == 0x6C && r.data.size() == 2)
            e.date = MBusDateToText(r.data);
        else if (r.vif >= 0x13 && r.vif <= 0x16 && r.data.size() == 4) {
            e.value = BcdToDigits(r.data);
            e.unit = VolumeUnit(r.vif);
        }
    }
    QStringList lines;
    lines << QStringLiteral("Month--------------Date-----------Volume");
    const auto add = [&](const QString &label, int k, int storage) {
        const auto it = byStorage.constFind(storage);
        if (it == byStorage.constEnd())
            return;
        const QString date = it->date.isEmpty() ? QStringLiteral("        ") : it->date;
        lines << (label + QString::number(k)).leftJustified(19) + date + QStringLiteral("       ")
                     + (it->value.isEmpty() ? QString() : it->value + QLatin1Char(' ') + it->unit);
        if (readings)
            readings->append(chart::Reading{it->date, it->value, it->unit});
    };
    for (int k = 1; k <= 15; ++k)
        add(QStringLiteral("Monatsendwert "), k, k);
    if (withMiddle)
        for (int k = 1; k <= 15; ++k)
            add(QStringLiteral("Monatsmittenwert "), k, 15 + k);
    return lines;
}

} // namespace falcon

// ===========================================================================
// The page tables: one description of the family, one table per member.

namespace {

using falcon::Member;

struct TMemberDesc {
    Member member;
    int tab;
    const char *sfx;
    const char *caption;
    bool backVolume;   // backward volume field
    bool flow;         // flow-rate field
    bool units;        // unit texts beside the volumes
    bool telegramKind; // short/long display
    bool protection;   // write-protection label
};

const TMemberDesc kMembers[] = {
    {Member::Falcon, 27, "EF", "Falcon", true, true, true, true, true},
    {Member::TmpA, 22, "MEW", "TMP-A", false, false, false, true, false},
    {Member::Er500, 32, "ER500", "ER500", true, true, true, false, false},
    {Member::TmpF, 36, "ETF", "TMP-F", false, false, true, false, false},
    {Member::Mj, 37, "EFMJ", "FALCON MJ", true, true, true, true, true},
};

const TMemberDesc &Desc(Member m)
{
    for (const TMemberDesc &d : kMembers)
        if (d.member == m)
            return d;
    return kMembers[0];
}

TPageTable BuildTable(const TMemberDesc &d)
{
    const QString s = QString::fromLatin1(d.sfx);
    const auto n = [&](const char *stem, const char *kind) { return QString::fromLatin1(stem) + s + QLatin1Char('_') + QString::fromLatin1(kind); };
    const auto u = [&](const char *what) { return s + QString::fromLatin1(what) + QStringLiteral("_StaticText"); };
    const QString counter = d.member == Member::TmpA ? QStringLiteral("Counter:") : QStringLiteral("Volume:");
    std::vector<pt::Control> c;
    c.push_back(pt::MaskEdit(n("PAdr", "MaskEdit"), QStringLiteral("!999;1; "), QStringLiteral("&Prim. address:"), QStringLiteral("Primary M-Bus address")));
    c.push_back(pt::MaskEdit(n("ID", "MaskEdit"), QStringLiteral("!99999999;1; "), QStringLiteral("I&D (sec. adr.):"), QStringLiteral("Secondary address (identification number)")));
    c.push_back(pt::Combo(n("Med", "ComboBox"), falcon::MediumItems(), QStringLiteral("&Medium:"), QStringLiteral("Medium")));
    c.push_back(pt::MaskEdit(n("ZSt", "MaskEdit"), QStringLiteral("!99999999;1; "), counter, QStringLiteral("Current reading")).newRow());
    if (d.member != Member::TmpA)
        c.back().readOnly();
    if (d.units)
        c.push_back(pt::Static(u("VU"), {}, QStringLiteral("Unit")));
    if (d.backVolume) {
        c.push_back(pt::MaskEdit(n("ZStr", "MaskEdit"), QStringLiteral("!99999999;1; "), QStringLiteral("Backward volume:"), QStringLiteral("Backward volume")).readOnly().newRow());
        c.push_back(pt::Static(u("RVU"), {}, QStringLiteral("Unit")));
    }
    c.push_back(pt::Date(n("AZPD", "DateTimePicker"), QStringLiteral("Date:"), QStringLiteral("Current date of the meter")).disabled().newRow());
    c.push_back(pt::Date(n("AZPT", "DateTimePicker"), QStringLiteral("Time:"), QStringLiteral("Current time of the meter")).disabled());
    c.push_back(pt::MaskEdit(n("St", "MaskEdit"), QStringLiteral("!00/00/00;1; "), QStringLiteral("Last due date:"), QStringLiteral("Last due date")).readOnly().newRow());
    c.push_back(pt::MaskEdit(n("StZSt", "MaskEdit"), QStringLiteral("!99999999;1; "), QStringLiteral("Value at due date:"), QStringLiteral("Reading at the last due date")).readOnly().newRow());
    if (d.units)
        c.push_back(pt::Static(u("StVU"), {}, QStringLiteral("Unit")));
    c.push_back(pt::Date(n("NStD", "DateTimePicker"), QStringLiteral("Next due date:"), QStringLiteral("Next due date")).disabled().newRow());
    if (d.flow) {
        c.push_back(pt::MaskEdit(n("MVf", "MaskEdit"), QStringLiteral("!99999;1; "), QStringLiteral("Flow rate:"), QStringLiteral("Current flow rate")).readOnly().newRow());
        c.push_back(pt::Static(u("MVFU"), {}, QStringLiteral("Unit")));
    }
    if (d.member == Member::Mj) {
        c.push_back(pt::MaskEdit(n("MaxVf", "MaskEdit"), QStringLiteral("!99999;1; "), QStringLiteral("Max. flow rate:"), QStringLiteral("Maximum flow rate")).readOnly().newRow());
        c.push_back(pt::Static(u("MaxVFU"), {}, QStringLiteral("Unit")));
    }
    switch (d.member) {
    case Member::TmpA:
        c.push_back(pt::Radio(QStringLiteral("ZStMEW7_RadioButton"), QStringLiteral("7 digits"), QStringLiteral("Counter with 7 digits")).in(QStringLiteral("Counter digits")));
        c.push_back(pt::Radio(QStringLiteral("ZStMEW8_RadioButton"), QStringLiteral("8 digits"), QStringLiteral("Counter with 8 digits")).in(QStringLiteral("Counter digits")));
        c.push_back(pt::Check(QStringLiteral("EEMEW_CheckBox"), QStringLiteral("EEPROM error"), QStringLiteral("EEPROM error reported by the module")).readOnly().newRow());
        break;
    case Member::TmpF:
        c.push_back(pt::Combo(QStringLiteral("PMETF_ComboBox"), {QStringLiteral("Mode 1"), QStringLiteral("Mode 2")}, QStringLiteral("Pulse mode:"), QStringLiteral("Pulse mode of the module")).newRow());
        c.push_back(pt::Combo(QStringLiteral("PVETF_ComboBox"),
                              {QStringLiteral("0001"), QStringLiteral("0005"), QStringLiteral("0010"), QStringLiteral("0025"), QStringLiteral("0050"),
                               QStringLiteral("0100"), QStringLiteral("0250"), QStringLiteral("0500"), QStringLiteral("1000")},
                              QStringLiteral("Pulse value:"), QStringLiteral("Pulse value")).newRow());
        c.push_back(pt::Static(QStringLiteral("LPPETF_StaticText"), {}, QStringLiteral("Litres per pulse")));
        c.push_back(pt::Check(QStringLiteral("MonETF_CheckBox"), QStringLiteral("Manipulation and coil monitoring"), QStringLiteral("Manipulation and coil monitoring on/off")).newRow().wide());
        c.push_back(pt::Check(QStringLiteral("RamETF_CheckBox"), QStringLiteral("RAM error"), QStringLiteral("RAM error")).readOnly().in(QStringLiteral("State")));
        c.push_back(pt::Check(QStringLiteral("HwETF_CheckBox"), QStringLiteral("Hardware error"), QStringLiteral("Hardware error")).readOnly().in(QStringLiteral("State")));
        c.push_back(pt::Check(QStringLiteral("CdETF_CheckBox"), QStringLiteral("Coil defect"), QStringLiteral("Coil defect")).readOnly().in(QStringLiteral("State")));
        c.push_back(pt::Check(QStringLiteral("MaETF_CheckBox"), QStringLiteral("Manipulation"), QStringLiteral("Manipulation")).readOnly().in(QStringLiteral("State")));
        c.push_back(pt::Edit(QStringLiteral("StatusETF_Edit"), QStringLiteral("Status:"), QStringLiteral("Status byte (hexadecimal)")).readOnly().in(QStringLiteral("State")));
        break;
    default:
        break;
    }
    if (d.telegramKind) {
        const bool display = d.member != Member::TmpA;
        pt::Control k = pt::Radio(n("K", "RadioButton"), QStringLiteral("Short telegram"), QStringLiteral("Short telegram")).in(QStringLiteral("Telegram"));
        pt::Control l = pt::Radio(n("L", "RadioButton"), QStringLiteral("Long telegram"), QStringLiteral("Long telegram")).in(QStringLiteral("Telegram"));
        if (display) {
            k.disabled();
            l.disabled();
        }
        c.push_back(k);
        c.push_back(l);
    }
    if (d.protection)
        c.push_back(pt::Label(n("SS", "LABEL"), QStringLiteral("Write protection is off"), QStringLiteral("Write protection of the meter")).newRow().wide());
    c.push_back(pt::Check(n("ZPena", "CheckBox"), QStringLiteral("Ed&it Time"), QStringLiteral("Unlocks date, time and next due date")).newRow());
    if (d.member != Member::TmpA)
        c.push_back(pt::Check(n("VEna", "CheckBox"), d.member == Member::TmpF ? QStringLiteral("Change volume") : QStringLiteral("Modify volume"),
                              QStringLiteral("Unlocks the volume for writing")));

    c.push_back(pt::Button(n("Read", "Button"), QStringLiteral("&Read"), QStringLiteral("Read data")));
    c.push_back(pt::Button(n("Write", "Button"), QStringLiteral("&Write"), QStringLiteral("Write data")));
    c.push_back(pt::Button(n("PCAZP", "Button"), QStringLiteral("Read cloc&k of PC"), QStringLiteral("Date and time of the PC")));
    switch (d.member) {
    case Member::Falcon:
    case Member::TmpA:
    case Member::Er500:
        c.push_back(pt::Button(n("Skt", "Button"), QStringLiteral("Activate short tel."), QStringLiteral("Activate the short telegram")).newRow());
        c.push_back(pt::Button(n("Slt", "Button"), QStringLiteral("Activate long tel."), QStringLiteral("Activate the long telegram")));
        c.push_back(pt::Button(n("Era", "Button"), QStringLiteral("Erase monthly values"), QStringLiteral("Erase all monthly values")));
        if (d.member == Member::Er500) {
            // Shown as on the other members, but the ER500 has neither.
            c.push_back(pt::Button(n("Mo", "Button"), QStringLiteral("Show monthly values"), QStringLiteral("The ER500 has no monthly values")).disabled());
            c.push_back(pt::Button(n("EC", "Button"), QStringLiteral("Confi&guration / Warnings"), QStringLiteral("The ER500 has no configuration or warnings")).disabled());
            break;
        }
        c.push_back(pt::Button(n("Mo", "Button"), QStringLiteral("Show monthly values"), QStringLiteral("Show the monthly values")));
        if (d.member == Member::TmpA)
            c.push_back(pt::Button(QStringLiteral("FreMEW_Button"), QStringLiteral("Free&ze"), QStringLiteral("Counter and time become the due-date values")));
        else
            c.push_back(pt::Button(n("EC", "Button"), QStringLiteral("Confi&guration / Warnings"), QStringLiteral("Configuration and warnings of the meter")));
        break;
    case Member::TmpF:
        c.push_back(pt::Button(QStringLiteral("Mo1ETF_Button"), QStringLiteral("Monthly values &1"), QStringLiteral("End-of-month values")).newRow());
        c.push_back(pt::Button(QStringLiteral("Mo2ETF_Button"), QStringLiteral("Monthly values &2"), QStringLiteral("End- and middle-of-month values")));
        c.push_back(pt::Button(QStringLiteral("DEETF_Button"), QStringLiteral("clear error"), QStringLiteral("Clear the error flags")));
        c.push_back(pt::Button(QStringLiteral("TelETF_Button"), QStringLiteral("Telegram configuration"),
                               QStringLiteral("Configuration of a user telegram. Application reset returns to standard telegram.")));
        break;
    case Member::Mj:
        c.push_back(pt::Button(n("Skt", "Button"), QStringLiteral("Activate short tel."), QStringLiteral("Activate the short telegram")).newRow());
        c.push_back(pt::Button(n("Slt", "Button"), QStringLiteral("Activate long tel."), QStringLiteral("Activate the long telegram")));
        c.push_back(pt::Button(n("Era", "Button"), QStringLiteral("Erase hist. values"), QStringLiteral("Erase the historical values")));
        c.push_back(pt::Button(n("Mo", "Button"), QStringLiteral("Historical values"), QStringLiteral("Historical monthly values and maximum flow rates")));
        c.push_back(pt::Button(n("EC", "Button"), QStringLiteral("Extended settings / alarms"), QStringLiteral("Extended configuration and alarms")));
        break;
    }
    return TPageTable{.tab = d.tab, .caption = QString::fromLatin1(d.caption), .controls = c, .columns = 2, .buttonsPerRow = 5};
}

const TPageTable &Table(Member m)
{
    static const TPageTable tables[] = {BuildTable(kMembers[0]), BuildTable(kMembers[1]), BuildTable(kMembers[2]),
                                        BuildTable(kMembers[3]), BuildTable(kMembers[4])};
    for (int i = 0; i < 5; ++i)
        if (kMembers[i].member == m)
            return tables[i];
    return tables[0];
}

} // namespace

// ===========================================================================
// The page.

using falcon::Member;

namespace {

TRows Decode(Member m, const AnswerView &a, const TLinkHeader &h)
{
    switch (m) {
    case Member::Falcon: return falcon::DecodeFalcon(a, h);
    case Member::TmpA: return falcon::DecodeTmpA(a, h);
    case Member::Er500: return falcon::DecodeEr500(a, h);
    case Member::TmpF: return falcon::DecodeTmpF(a, h);
    case Member::Mj: return falcon::DecodeMj(a, h);
    }
    return {};
}

void Colour(QWidget *w, bool red)
{
    if (w)
        w->setStyleSheet(red ? QStringLiteral("background-color: #FF0000;") : QStringLiteral("background-color: #00FF00;"));
}

// "dd?mm?yy" -> date (two-digit years are 2000..2099).
QDate DateOf(const QString &t)
{
    if (t.size() < 8)
        return {};
    bool a = false, b = false, c = false;
    const int d = t.mid(0, 2).toInt(&a), m = t.mid(3, 2).toInt(&b), y = t.mid(6, 2).toInt(&c);
    return a && b && c ? QDate(2000 + y, m, d) : QDate();
}

QString DateText(const QDate &d)
{
    const QChar s = DateSeparator();
    return d.toString(QStringLiteral("dd")) + s + d.toString(QStringLiteral("MM")) + s + d.toString(QStringLiteral("yy"));
}

} // namespace

TFalconFamilyPage::TFalconFamilyPage(TShell &shell, QObject *owner, Member member)
    : TTablePage(shell, owner, Table(member)), m_member(member)
{
    const TMemberDesc &d = Desc(member);
    const QString dateFormat = QStringLiteral("dd") + DateSeparator() + QStringLiteral("MM") + DateSeparator() + QStringLiteral("yy");
    DateEdit(N(QStringLiteral("AZPD"), QStringLiteral("DateTimePicker")))->setDisplayFormat(dateFormat);
    DateEdit(N(QStringLiteral("NStD"), QStringLiteral("DateTimePicker")))->setDisplayFormat(dateFormat);
    // The time picker: a time edit in place of the table's date edit.
    QDateEdit *old = DateEdit(N(QStringLiteral("AZPT"), QStringLiteral("DateTimePicker")));
    auto *time = new QTimeEdit(old->parentWidget());
    time->setObjectName(old->objectName());
    time->setToolTip(old->toolTip());
    time->setStatusTip(old->statusTip());
    time->setDisplayFormat(QStringLiteral("HH") + TimeSeparator() + QStringLiteral("mm"));
    time->setEnabled(false);
    if (QLayout *lay = old->parentWidget()->layout())
        delete lay->replaceWidget(old, time); // the layout hands back the old widget's item
    if (QLabel *label = Label(N(QStringLiteral("AZPT"), QStringLiteral("Label"))))
        label->setBuddy(time);
    old->setObjectName(old->objectName() + QStringLiteral("Table"));
    old->hide();

    if (member == Member::TmpA) {
        for (QGroupBox *g : root()->findChildren<QGroupBox *>())
            if (g->title() == QLatin1String("Counter digits"))
                g->setObjectName(QStringLiteral("ZStMEW78_RadioGroup"));
    }
    if (member == Member::TmpF)
        Label(QStringLiteral("LPPETF_StaticText"))->setText(QStringLiteral("l/pulse"));

    shell.RegisterDecoder(d.tab, [this] { DecodeAnswer(); });
    QTimer::singleShot(0, this, [this] { EnsureDialogs(); });

    QCheckBox *zpena = CheckBox(N(QStringLiteral("ZPena"), QStringLiteral("CheckBox")));
    QList<QWidget *> pickers = {WidgetNamed(N(QStringLiteral("AZPD"), QStringLiteral("DateTimePicker"))), time,
                                WidgetNamed(N(QStringLiteral("NStD"), QStringLiteral("DateTimePicker")))};
    TimeEditBox(zpena, pickers);
    if (member != Member::TmpA) {
        QCheckBox *vena = CheckBox(N(QStringLiteral("VEna"), QStringLiteral("CheckBox")));
        connect(vena, &QCheckBox::toggled, this, [this, d](bool on) {
            LineEdit(N(QStringLiteral("ZSt"), QStringLiteral("MaskEdit")))->setReadOnly(!on);
            if (d.backVolume)
                LineEdit(N(QStringLiteral("ZStr"), QStringLiteral("MaskEdit")))->setReadOnly(!on);
        });
    }

    OnButton(N(QStringLiteral("Read"), QStringLiteral("Button")), [this] { Read(); });
    OnButton(N(QStringLiteral("Write"), QStringLiteral("Button")), [this] { Write(); });
    OnButton(N(QStringLiteral("PCAZP"), QStringLiteral("Button")), [this] { SetPickersFromPc(); });
    switch (member) {
    case Member::Falcon:
    case Member::TmpA:
    case Member::Er500:
    case Member::Mj:
        OnButton(N(QStringLiteral("Skt"), QStringLiteral("Button")), [this] { Telegram(false); });
        OnButton(N(QStringLiteral("Slt"), QStringLiteral("Button")), [this] { Telegram(true); });
        OnButton(N(QStringLiteral("Era"), QStringLiteral("Button")), [this] { Erase(); });
        break;
    default:
        break;
    }
    switch (member) {
    case Member::Falcon:
        OnButton(QStringLiteral("MoEF_Button"), [this] { ShowMonthly(); });
        OnButton(QStringLiteral("ECEF_Button"), [this] { OpenSettings(); });
        break;
    case Member::TmpA:
        OnButton(QStringLiteral("MoMEW_Button"), [this] { ShowMonthly(); });
        OnButton(QStringLiteral("FreMEW_Button"), [this] {
            PageCommand({.button = Button(QStringLiteral("FreMEW_Button")), .ci = 0x54});
        });
        break;
    case Member::Er500:
        // No monthly values and no settings dialog on this meter.
        OnButton(QStringLiteral("MoER500_Button"), [] {});
        OnButton(QStringLiteral("ECER500_Button"), [] {});
        break;
    case Member::TmpF:
        OnButton(QStringLiteral("Mo1ETF_Button"), [this] { ShowTmpfList(false); });
        OnButton(QStringLiteral("Mo2ETF_Button"), [this] { ShowTmpfList(true); });
        OnButton(QStringLiteral("DEETF_Button"), [this] {
            PageCommand({.button = Button(QStringLiteral("DEETF_Button")), .payload = [] { return TPayload::Send(rec::Bytes({0x00, 0xFF, 0x0B})); }});
        });
        OnButton(QStringLiteral("TelETF_Button"), [this] {
            EnsureDialogs();
            if (QDialog *f = this->shell().Form(4))
                f->exec();
        });
        break;
    case Member::Mj:
        OnButton(QStringLiteral("MoEFMJ_Button"), [this] { ShowMjHistory(); });
        OnButton(QStringLiteral("ECEFMJ_Button"), [this] { OpenSettings(); });
        break;
    }
}

QString TFalconFamilyPage::sfx() const { return QString::fromLatin1(Desc(m_member).sfx); }

QString TFalconFamilyPage::N(const QString &stem, const QString &kind) const
{
    return stem + sfx() + QLatin1Char('_') + kind;
}

void TFalconFamilyPage::ApplyAll(const TRows &rows)
{
    TRows page, dialog;
    for (const TRow &r : rows) {
        if (r.control.endsWith(QLatin1String("_DateTimePicker"))) {
            auto *e = root()->findChild<QDateTimeEdit *>(r.control);
            const QString t = r.value.toString();
            if (!e || r.prop != TProp::Text)
                continue;
            if (auto *te = qobject_cast<QTimeEdit *>(e)) {
                const QTime tm(t.left(2).toInt(), t.mid(3, 2).toInt());
                if (t.size() == 5 && tm.isValid())
                    te->setTime(tm);
            } else if (const QDate dt = DateOf(t); dt.isValid()) {
                e->setDate(dt);
            }
        } else if (m_dialog && m_dialog->root()->findChild<QWidget *>(r.control)) {
            dialog.append(r);
        } else {
            page.append(r);
        }
    }
    Apply(page);
    if (m_dialog)
        m_dialog->Apply(dialog);
}

void TFalconFamilyPage::LockAfterDecode()
{
    const TMemberDesc &d = Desc(m_member);
    LockTimeFields(CheckBox(N(QStringLiteral("ZPena"), QStringLiteral("CheckBox"))),
                   {WidgetNamed(N(QStringLiteral("AZPD"), QStringLiteral("DateTimePicker"))),
                    root()->findChild<QTimeEdit *>(N(QStringLiteral("AZPT"), QStringLiteral("DateTimePicker"))),
                    WidgetNamed(N(QStringLiteral("NStD"), QStringLiteral("DateTimePicker")))});
    if (m_member != Member::TmpA) {
        CheckBox(N(QStringLiteral("VEna"), QStringLiteral("CheckBox")))->setChecked(false);
        LineEdit(N(QStringLiteral("ZSt"), QStringLiteral("MaskEdit")))->setReadOnly(true);
        if (d.backVolume)
            LineEdit(N(QStringLiteral("ZStr"), QStringLiteral("MaskEdit")))->setReadOnly(true);
    }
}

void TFalconFamilyPage::ShowProtection(bool on)
{
    if (!Desc(m_member).protection)
        return;
    QLabel *label = Label(N(QStringLiteral("SS"), QStringLiteral("LABEL")));
    label->setText(on ? QStringLiteral("Write protection is on") : QStringLiteral("Write protection is off"));
    Colour(label, on);
    if (m_member == Member::Falcon && m_dialog) {
        QLabel *panel = m_dialog->Label(QStringLiteral("CFSS_Panel"));
        panel->setText(on ? QStringLiteral("on") : QStringLiteral("off"));
        Colour(panel, on);
        if (QWidget *w = m_dialog->root()->findChild<QWidget *>(QStringLiteral("Warning_Panel")))
            w->setEnabled(!on);
        m_dialog->Button(QStringLiteral("CFWrite_Button"))->setEnabled(!on);
    }
}

void TFalconFamilyPage::DecodeAnswer()
{
    EnsureDialogs();
    const TMB_Sio &link = sio();
    const AnswerView a(link);
    ApplyAll(Decode(m_member, a, TLinkHeader::From(link)));
    LockAfterDecode();
    if (m_member == Member::Falcon || m_member == Member::Mj) {
        const auto l = a.L();
        const auto st = l ? a.at(*l + 3) : std::nullopt;
        ShowProtection(st && (*st & (m_member == Member::Falcon ? 0x01 : 0x80)));
    }
    if (m_member == Member::Mj) {
        m_historyReadings.clear();
        m_history = falcon::MjHistoryLines(a, &m_historyReadings);
        for (const QString &e : falcon::MjDateErrors(a))
            ShowMessage(QStringLiteral("Error"), e);
    }
}

bool TFalconFamilyPage::ReadTwice()
{
    const QString button = N(QStringLiteral("Read"), QStringLiteral("Button"));
    const bool ok = ReadPage({.button = Button(button), .decode = [this] {
        if (falcon::Accepted(m_member, AnswerView(sio()).L())) {
            DecodeAnswer();
            return;
        }
        shell().WaitMs(1000);
        if (ReqUD2() && falcon::Accepted(m_member, AnswerView(sio()).L()))
            DecodeAnswer();
    }});
    return ok && sio().Status() == LinkStatus::Ok;
}

bool TFalconFamilyPage::Read()
{
    const QString button = N(QStringLiteral("Read"), QStringLiteral("Button"));
    switch (m_member) {
    case Member::Falcon:
    case Member::Er500:
        return ReadTwice();
    case Member::TmpA:
        return ReadPage({.button = Button(button), .decode = [this] { DecodeAnswer(); }});
    case Member::TmpF:
        return ReadPage({.button = Button(button), .prepare = [this] {
                             if (!SndUD(0x51, rec::Bytes({0x7F})))
                                 return false;
                             shell().WaitMs(200);
                             return true;
                         },
                         .decode = [this] { DecodeAnswer(); }});
    case Member::Mj:
        return ReadPage({.button = Button(button), .prepare = [this] {
                             shell().WaitMs(300);
                             if (!Transact([this] { sio().SndAppResetSub(shell().CurrentAddress(), 0x00); }))
                                 return false;
                             shell().WaitMs(500);
                             return true;
                         },
                         .decode = [this] {
                             if (falcon::Accepted(Member::Mj, AnswerView(sio()).L()))
                                 DecodeAnswer();
                         }});
    }
    return false;
}

QByteArray TFalconFamilyPage::ClockRecordBytes() const
{
    auto *date = root()->findChild<QDateEdit *>(N(QStringLiteral("AZPD"), QStringLiteral("DateTimePicker")));
    auto *time = root()->findChild<QTimeEdit *>(N(QStringLiteral("AZPT"), QStringLiteral("DateTimePicker")));
    if (!date || !time || !date->isEnabled())
        return {};
    const QString text = DateText(date->date()) + QLatin1Char('_') + time->time().toString(QStringLiteral("hh"))
                         + TimeSeparator() + time->time().toString(QStringLiteral("mm"));
    return DateTextToMBus(text);
}

QByteArray TFalconFamilyPage::NextDueBytes() const
{
    auto *next = root()->findChild<QDateEdit *>(N(QStringLiteral("NStD"), QStringLiteral("DateTimePicker")));
    if (!next || !next->isEnabled())
        return {};
    return DateTextToMBus(DateText(next->date()));
}

bool TFalconFamilyPage::Write()
{
    const TMemberDesc &d = Desc(m_member);
    const auto finish = [this] { LockAfterDecode(); };
    QLineEdit *padr = LineEdit(N(QStringLiteral("PAdr"), QStringLiteral("MaskEdit")));
    QLineEdit *id = LineEdit(N(QStringLiteral("ID"), QStringLiteral("MaskEdit")));
    QLineEdit *zst = LineEdit(N(QStringLiteral("ZSt"), QStringLiteral("MaskEdit")));
    const uint8_t medium = falcon::MediumCode(ComboBox(N(QStringLiteral("Med"), QStringLiteral("ComboBox")))->currentIndex());
    const bool modify = m_member != Member::TmpA && CheckBox(N(QStringLiteral("VEna"), QStringLiteral("CheckBox")))->isChecked();

    if (m_member == Member::TmpF) {
        // A sequence of telegrams, each evaluated by itself.
        if (!shell().ValidateReadAddress())
            return false;
        TChecks c;
        const uint8_t adr = c.Address(padr);
        const QByteArray id4 = c.Bcd(id, 8, QString::fromLatin1(kMsgEmptyId));
        const QByteArray vol = modify ? c.Bcd(zst, 8, QString::fromLatin1(kMsgEmptyCounter)) : QByteArray();
        if (c.failed()) {
            InputError(c.error().focus(), c.error().text());
            return false;
        }
        QList<QByteArray> tel = {rec::PrimaryAddress(adr), rec::IdMedium(id4, medium)};
        if (modify)
            tel << rec::Counter(0x13, vol);
        if (const QByteArray f = ClockRecordBytes(); !f.isEmpty())
            tel << rec::DateTime(f);
        if (const QByteArray g = NextDueBytes(); !g.isEmpty())
            tel << rec::Bytes({0xC2, 0x0F, 0xEC, 0x7E}) + g;
        if (const int mode = ComboBox(QStringLiteral("PMETF_ComboBox"))->currentIndex(); mode >= 0)
            tel << rec::Bytes({0x09, 0xFF, 0x06, mode + 1});
        if (QComboBox *pv = ComboBox(QStringLiteral("PVETF_ComboBox")); pv->currentIndex() >= 0)
            tel << rec::Bytes({0x0A, 0xFF, 0x07}) + DigitsToBcd(pv->currentText(), 4);
        tel << rec::Bytes({0x00, 0xFF, CheckBox(QStringLiteral("MonETF_CheckBox"))->isChecked() ? 0x0C : 0x0D});
        QList<std::function<bool()>> steps;
        for (const QByteArray &t : tel)
            steps << [this, t] {
                SndUD(0x51, t);
                return true; // a failed telegram does not stop the others
            };
        shell().SetProgress(60);
        Sequence(Button(N(QStringLiteral("Write"), QStringLiteral("Button"))), TAddressCheck::Read, steps);
        shell().SetProgress(100);
        if (shell().AutoReadout()) {
            shell().WaitMs(2000);
            Read();
        }
        finish();
        return true;
    }

    TWriteSteps w;
    w.button = Button(N(QStringLiteral("Write"), QStringLiteral("Button")));
    w.readBack = [this] { Read(); };
    w.payload = [&]() -> TPayload {
        TChecks c;
        const uint8_t adr = c.Address(padr);
        const QByteArray id4 = c.Bcd(id, 8, QString::fromLatin1(kMsgEmptyId));
        QByteArray vol, back;
        if (m_member == Member::TmpA || modify)
            vol = c.Bcd(zst, 8, QString::fromLatin1(kMsgEmptyCounter));
        if (modify && d.backVolume)
            back = c.Bcd(LineEdit(N(QStringLiteral("ZStr"), QStringLiteral("MaskEdit"))), 8, QString::fromLatin1(kMsgEmptyCounter));
        if (d.flow)
            c.NotBlank(LineEdit(N(QStringLiteral("MVf"), QStringLiteral("MaskEdit"))), QString::fromLatin1(kMsgEmptyCounter));
        if (c.failed())
            return c.error();
        QByteArray p = rec::PrimaryAddress(adr);
        if (m_member == Member::TmpA) {
            p += rec::IdMedium(id4, medium);
            p += rec::Counter(0x13, vol);
        } else {
            const QByteArray makerVersion = m_member == Member::Mj ? rec::Bytes({0x92, 0x15, 0xFF}) : rec::Bytes({0x93, 0x15, 0x0A});
            p += rec::Bytes({0x07, 0x79}) + id4 + makerVersion + char(medium);
            if (modify) {
                p += rec::Counter(0x13, vol);
                if (d.backVolume)
                    p += rec::Bytes({0x0C, 0x93, 0x3C}) + back;
            }
        }
        if (const QByteArray f = ClockRecordBytes(); !f.isEmpty())
            p += rec::DateTime(f);
        if (const QByteArray g = NextDueBytes(); !g.isEmpty())
            p += m_member == Member::TmpA ? rec::NextDue(g) : rec::Bytes({0x42, 0xEC, 0x7E}) + g;
        if (m_member == Member::TmpA) {
            const int f = (RadioButton(QStringLiteral("ZStMEW8_RadioButton"))->isChecked() ? 0x40 : 0)
                          | (RadioButton(QStringLiteral("LMEW_RadioButton"))->isChecked() ? 0x80 : 0);
            p += rec::Manufacturer({f});
        }
        return TPayload::Send(p);
    };
    const bool ok = WritePage(w);
    if (ok)
        finish();
    return ok;
}

void TFalconFamilyPage::Telegram(bool longTelegram)
{
    const uint8_t sub = m_member == Member::Mj ? (longTelegram ? 0x30 : 0x20) : (longTelegram ? 0x03 : 0x02);
    PageCommand({.button = Button(N(longTelegram ? QStringLiteral("Slt") : QStringLiteral("Skt"), QStringLiteral("Button"))),
                 .payload = [sub] { return TPayload::Send(rec::Bytes({sub})); },
                 .ci = 0x50,
                 .after = [this] {
                     if (shell().CurrentAddress() < 255) {
                         shell().WaitMs(300);
                         Read();
                     }
                 }});
}

void TFalconFamilyPage::Erase()
{
    const bool mj = m_member == Member::Mj;
    const QString caption = mj ? QStringLiteral("Erase hist. values") : QStringLiteral("Erase monthly values");
    const QString what = mj ? QStringLiteral("All historical values") : QStringLiteral("All monthly values");
    if (!AskYesNo(caption, what + QStringLiteral(" will be irreversible erased to 0.\r\nDo you really want to do that ?")))
        return;
    const QByteArray data = mj ? rec::Bytes({0x80}) : rec::Bytes({0x08, 0xAA, 0x55});
    PageCommand({.button = Button(N(QStringLiteral("Era"), QStringLiteral("Button"))),
                 .payload = [data] { return TPayload::Send(data); },
                 .ci = 0x50});
}

void TFalconFamilyPage::ShowMonthly()
{
    QPushButton *button = Button(N(QStringLiteral("Mo"), QStringLiteral("Button")));
    const int clockPos = m_member == Member::TmpA ? 27 : 34;
    const auto isLong = [this] {
        const auto l = AnswerView(sio()).L();
        return l && (*l == 0xDD || *l == 0xE0 || *l == 0xE3);
    };
    button->setEnabled(false);
    bool ok = Read();
    if (!ok || !isLong()) {
        shell().WaitMs(2000);
        ok = Read();
    }
    QList<chart::Reading> readings;
    const QStringList lines = ok && isLong() ? falcon::MonthlyLines(AnswerView(sio()), clockPos, &readings) : QStringList();
    button->setEnabled(true);
    shell().ShowListWithChart(QStringLiteral("Monthly values"), lines,
                              chart::FromReadings(QStringLiteral("Monthly values"), readings));
}

void TFalconFamilyPage::ShowTmpfList(bool withMiddle)
{
    QPushButton *button = Button(withMiddle ? QStringLiteral("Mo2ETF_Button") : QStringLiteral("Mo1ETF_Button"));
    button->setEnabled(false);
    const bool ok = Read();
    button->setEnabled(true);
    if (!ok)
        return;
    const AnswerView a(sio());
    if (withMiddle && a.L() != std::optional<uint8_t>(0xF2)) {
        ShowMessage(QStringLiteral("Monthly values"), QString::fromUtf8(falcon::kTmpfUserTelegram));
        return;
    }
    QList<chart::Reading> readings;
    const QStringList lines = falcon::TmpfMonthLines(a, withMiddle, &readings);
    shell().ShowListWithChart(QStringLiteral("Monthly values"), lines, chart::FromReadings(QStringLiteral("Monthly values"), readings));
}

void TFalconFamilyPage::ShowMjHistory()
{
    QPushButton *button = Button(QStringLiteral("MoEFMJ_Button"));
    button->setEnabled(false);
    m_history.clear();
    m_historyReadings.clear();
    const bool ok = Read();
    button->setEnabled(true);
    if (ok)
        shell().ShowListWithChart(QStringLiteral("Hist. monthly values and max. flow rate"), m_history,
                                  chart::FromReadings(QStringLiteral("Hist. monthly values"), m_historyReadings));
}

void TFalconFamilyPage::OpenSettings()
{
    EnsureDialogs();
    const int form = m_member == Member::Mj ? 5 : 3;
    const bool ok = m_member == Member::Mj ? Read() : ReadTwice();
    if (!ok)
        return;
    if (QDialog *f = shell().Form(form))
        f->exec();
}

void TFalconFamilyPage::SetPickersFromPc()
{
    QPushButton *button = Button(N(QStringLiteral("PCAZP"), QStringLiteral("Button")));
    button->setEnabled(false);
    const QDateTime now = QDateTime::currentDateTime();
    if (auto *date = root()->findChild<QDateEdit *>(N(QStringLiteral("AZPD"), QStringLiteral("DateTimePicker"))))
        date->setDate(now.date());
    if (auto *time = root()->findChild<QTimeEdit *>(N(QStringLiteral("AZPT"), QStringLiteral("DateTimePicker"))))
        time->setTime(QTime(now.time().hour(), now.time().minute()));
    button->setEnabled(true);
}

void TFalconFamilyPage::EnsureDialogs()
{
    // The secondary windows are attached to the main window after the pages
    // are made: their controls are built at the first chance.
    if (m_member == Member::Falcon && !m_dialog) {
        if (QDialog *f = shell().Form(3))
            m_dialog = new TFalconDialog(shell(), this, f, this);
    } else if (m_member == Member::Mj && !m_dialog) {
        if (QDialog *f = shell().Form(5))
            m_dialog = new TFalconMJDialog(shell(), this, f, this);
    } else if (m_member == Member::TmpF && !m_telconf) {
        if (QDialog *f = shell().Form(4))
            m_telconf = new TTelconfDialog(shell(), this, f);
    }
}

void CreateFalconPages(TShell &shell, QObject *owner)
{
    new TFalconFamilyPage(shell, owner, Member::Falcon);
    new TFalconFamilyPage(shell, owner, Member::TmpA);
    new TFalconFamilyPage(shell, owner, Member::Er500);
    new TFalconFamilyPage(shell, owner, Member::TmpF);
    new TFalconFamilyPage(shell, owner, Member::Mj);
}
