// The Falcon family's pure decoders (see meters/falcon.h for the pages).
#include "meters/falcondecode.h"

#include "codec/answerview.h"
#include "codec/codecs.h"
#include "codec/separators.h"
#include "mbus/telegram.h"

#include <QDate>
#include <QMap>
#include <algorithm>

namespace falcon {

namespace {

// Zero-pads to at least two digits, so 7 gives "07". Values of 100 or more keep all their digits,
// because arg's field width only pads and never cuts.
QString two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// "dd.mm.yy" of a type G date (2 bytes), or the date part of type F (at +2).
std::optional<QString> DateText(const AnswerView &a, int pos)
{
    // Only a rename of dateG. For the date half of a type F time point, callers pass the point's
    // position plus 2.
    return a.dateG(pos);
}

// "hh:mm" of a type F time point at pos.
std::optional<QString> TimeText(const AnswerView &a, int pos)
{
    // A type F point stores the minute byte first and the hour byte second. The text is only
    // produced when all four bytes of the point exist. For example, bytes 0x1E 0x0D give "13" +
    // separator + "30".
    const auto m = a.at(pos), h = a.at(pos + 1);
    if (!m || !h || !a.has(pos, 4))
        return std::nullopt;
    return two(*h & 0x1F) + TimeSeparator() + two(*m & 0x7F);
}

// Plain decimal of the 16-bit value at pos, or nullopt when u16 yields nothing there.
std::optional<QString> Decimal16(const AnswerView &a, int pos)
{
    const auto v = a.u16(pos);
    return v ? std::optional<QString>(QString::number(*v)) : std::nullopt;
}

// Common rows of every member: address, ID, medium.
void Identity(TRows &r, const QString &sfx, const AnswerView &a, const TLinkHeader &h)
{
    // Byte 5 is shown as the primary address and the ID comes from the link header. Byte 14 is
    // turned into a combo index by MediumIndex.
    r.text(QStringLiteral("PAdr%1_MaskEdit").arg(sfx), a.decimal(5));
    r.text(QStringLiteral("ID%1_MaskEdit").arg(sfx), h.idText());
    r.index(QStringLiteral("Med%1_ComboBox").arg(sfx), a.at(14), MediumIndex);
}

// Clock pickers from a type F time point at pos.
void Clock(TRows &r, const QString &sfx, const AnswerView &a, int pos)
{
    // The date is read at pos + 2 because a type F point begins with its minute and hour bytes.
    r.text(QStringLiteral("AZPD%1_DateTimePicker").arg(sfx), DateText(a, pos + 2));
    r.text(QStringLiteral("AZPT%1_DateTimePicker").arg(sfx), TimeText(a, pos));
}

// Telegram kind display and the version rule.
void TelegramKind(TRows &r, const QString &sfx, bool longActive, uint8_t version, bool hasMonthly = true)
{
    // Versions 0 and 1 count as old. For them the long radio button is never checked, even when
    // the long flag is set, and the Skt, Slt and Era buttons are disabled. The Mo button is only
    // touched when hasMonthly is set, and then it is enabled only for an active long telegram.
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

// Reads the byte at L + 3. Other decoders use n = L + 6 for the frame size, so this is position n
// - 3.
std::optional<uint8_t> StatusByte(const AnswerView &a)
{
    const auto l = a.L();
    if (!l)
        return std::nullopt;
    return a.at(*l + 3);
}

// The VIF and the data bytes of a record the core decoder delimited (the
// lists show a record's own digits and unit text, not its normalised value).
struct TPlainRecord {
    // Bit 7 of the VIF is moved into extended, so the range checks on vif see 0x13 to 0x16 whether
    // or not an extension follows.
    uint8_t vif = 0;       // without the extension bit
    bool extended = false; // VIFEs follow
    QByteArray data;
};

// Index 0 is the DIF. Each following byte counts as a DIFE while its predecessor has bit 7 set.
// Then comes the VIF, then the VIFEs by the same rule, and the rest is data. For example, raw 0x0C
// 0x13 followed by four bytes gives vif 0x13, no extension and four data bytes. A raw record too
// short to reach a VIF returns the default: vif 0 and empty data.
TPlainRecord Plain(const mbus::Record &r)
{
    TPlainRecord p;
    const QByteArray &b = r.raw;
    int i = 1;
    while (i < b.size() && (uint8_t(b[i - 1]) & 0x80))
        ++i; // DIFEs
    if (i >= b.size())
        return p;
    p.vif = uint8_t(b[i]) & 0x7F;
    p.extended = uint8_t(b[i]) & 0x80;
    ++i;
    while (i < b.size() && (uint8_t(b[i - 1]) & 0x80))
        ++i; // VIFEs
    p.data = b.mid(i);
    return p;
}

// Code 2 gives index 1 and code 4 gives index 2. Any other or missing code falls back to index 0.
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

// Kept as UTF-8 bytes; the escaped pair forms a single character.
const char *const kTmpfUserTelegram = "User-Telegramm konfiguriert. Keine Ausgabe der Monatswerte m\xC3\xB6glich!";

const QStringList &MediumItems()
{
    // Built once. The order of the items is the index order used by MediumIndex and MediumCode.
    static const QStringList items = {QStringLiteral("Hot water"), QStringLiteral("Water"),
                                      QStringLiteral("Cold water"), QStringLiteral("Cold-/Hotwater")};
    return items;
}

int MediumIndex(uint8_t code)
{
    // Code 0x06 gives 0, 0x16 gives 2 and 0x17 gives 3. Every other code, including unknown ones,
    // shows as index 1.
    switch (code) {
    case 0x06: return 0;
    case 0x16: return 2;
    case 0x17: return 3;
    default: return 1;
    }
}

uint8_t MediumCode(int index)
{
    // Inverse of MediumIndex, and index 1 maps to 0x07. An index outside 0 to 3 also writes 0x07.
    // An unknown read code such as 0x03 therefore displays as index 1 and is written back as 0x07.
    static const uint8_t codes[] = {0x06, 0x07, 0x16, 0x17};
    return index >= 0 && index < 4 ? codes[index] : 0x07;
}

QString VolumeUnit(std::optional<uint8_t> vif)
{
    static const char *const texts[] = {"Litre", "x10 Litre", "x100 Litre", "m\xC2\xB3"};
    // Bit 7 is cleared first, so 0x95 is treated like 0x15 and gives "x100 Litre". A missing VIF,
    // or one outside 0x13 to 0x16, falls back to the first text.
    const int v = vif ? (*vif & 0x7F) : 0;
    return QString::fromUtf8(texts[v >= 0x13 && v <= 0x16 ? v - 0x13 : 0]);
}

QString FlowUnit(std::optional<uint8_t> vif)
{
    static const char *const texts[] = {"l/h", "x10 l/h", "x100 l/h", "m\xC2\xB3/h"};
    // Unlike VolumeUnit, bit 7 is not cleared here. A VIF of 0xBB is therefore out of range and
    // falls back to "l/h", just as a missing VIF does.
    const int v = vif ? *vif : 0;
    return QString::fromUtf8(texts[v >= 0x3B && v <= 0x3E ? v - 0x3B : 0]);
}

QList<uint8_t> AcceptedLengths(Member m)
{
    // An empty list means the member puts no limit on the length byte; see Accepted.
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
    // A missing L is always rejected. With an empty list, any present L passes.
    return l && (known.isEmpty() || known.contains(*l));
}

std::optional<QString> StampText(const AnswerView &a, int pos)
{
    // Needs three bytes. The day is the low 5 bits of s2, the month the low nibble of s1, and the
    // year s0 mod 100. The hour combines the high nibble of s1 with the top three bits of s2,
    // moved to bits 4 to 6. Example: s0=24, s1=0x25, s2=0x2F gives day 15, month 5 and hour
    // 2|16=18, that is "15 05 24 18:00" with the separators. The minutes are always "00".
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
    // The high nibble goes after V and the low nibble after T, as uppercase hex. For example, 0x1A
    // gives "V1TA".
    return QStringLiteral("V%1T%2").arg(b >> 4, 0, 16).arg(b & 0x0F, 0, 16).toUpper();
}

std::optional<uint8_t> FirmwareByte(const QString &text)
{
    // Inverse of FirmwareText: characters 1 and 3 are joined as hex, so "V1TA" gives
    // HexByte("1A"). Text shorter than four characters yields nullopt.
    if (text.size() < 4)
        return std::nullopt;
    return HexByte(QString(text.at(1)) + text.at(3));
}

TBlock FalconBlock(std::optional<uint8_t> l)
{
    // Returns the default block for a missing L and for any L that has no entry in the switch.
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
    // n is the frame size, L + 6. The block starts at q = n - k - 1. The firmware byte at r lies
    // 11 bytes further for the short lengths (below 0x52) and 13 for the long ones. For example,
    // L=0x4B gives n=81, q=66 and r=77, while L=0xE3 gives n=233, q=210 and r=223.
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

    // In this status byte, bit 7 marks the long telegram as active and bit 0 marks write
    // protection.
    const auto st = StatusByte(a);
    TelegramKind(r, s, st && (*st & 0x80), h.version);
    const bool prot = st && (*st & 0x01);
    r.text(QStringLiteral("SSEF_LABEL"), prot ? QStringLiteral("Write protection is on") : QStringLiteral("Write protection is off"));
    r.text(QStringLiteral("CFSS_Panel"), prot ? QStringLiteral("on") : QStringLiteral("off"));

    // The manufacturer block into the settings dialog.
    const TBlock b = FalconBlock(a.L());
    // With no known block for L, only the page rows are returned and the dialog rows are left out.
    if (b.q < 0)
        return r;
    const int q = b.q;
    // The block holds two flag bytes, the warning byte at q+2, then code bytes. Byte q+6 is not
    // read.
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
    // Only code 2 selects index 1. The unit text is written only for codes 1 and 2; for other
    // codes no row is added.
    const auto fr = a.at(q + 5);
    r.index(QStringLiteral("FRU_ComboBox"), fr && *fr == 2 ? 1 : 0);
    if (fr && (*fr == 1 || *fr == 2))
        r.text(QStringLiteral("Bftu_StaticText"), *fr == 1 ? QStringLiteral("l/h") : QString::fromUtf8("m\xC2\xB3/h"));
    const auto mult = a.at(q + 7), per = a.at(q + 8);
    // Both bytes count from 1. A multiplier of 1 to 10 becomes index 0 to 9 and a period of 1 to
    // 60 becomes index 0 to 59. Anything else, or a missing byte, gives index 0.
    r.index(QStringLiteral("Wttbm_ComboBox"), mult && *mult >= 1 && *mult <= 10 ? *mult - 1 : 0);
    r.index(QStringLiteral("Fmt_ComboBox"), per && *per >= 1 && *per <= 60 ? *per - 1 : 0);
    r.text(QStringLiteral("Bft_MaskEdit"), Decimal16(a, q + 9));
    const auto fw = a.at(b.r);
    r.text(QStringLiteral("Fv_Edit"), fw ? std::optional<QString>(FirmwareText(*fw)) : std::nullopt);
    // The tail after the firmware byte varies in length. Each of the two warnings whose bit is set
    // in w (bit 5, bit 1) adds a 3-byte stamp, and the Lt byte follows them. For L=0xE3 with both
    // bits set, the stamps are at 224 and 227 and Lt is read from 230. With neither bit set, Lt is
    // read from 224.
    int pos = b.r + 1;
    // These are the same bits that feed the Wtd (bit 5) and Wbfa (bit 1) checkboxes above.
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
    // Status bit 6 picks one of the two radio buttons. A missing status byte leaves the first one
    // checked.
    r.checked(QStringLiteral("ZStMEW7_RadioButton"), !(st && (*st & 0x40)));
    r.checked(QStringLiteral("ZStMEW8_RadioButton"), st && (*st & 0x40));
    TelegramKind(r, s, st && (*st & 0x80), h.version);
    // Bit 3 of the link header's status byte.
    r.checked(QStringLiteral("EEMEW_CheckBox"), h.status & 0x08);
    return r;
}

QString Er500Field(const QString &twelve)
{
    // Shows only the last 8 of the 12 BCD digits.
    return twelve.right(8);
}

QString Er500Unit(const QString &unit, const QString &twelve)
{
    // When there are no more than 8 digits, or all leading extra digits are zero, only the unit is
    // shown. Otherwise the full reading is appended. For example, "000012345678" gives the plain
    // unit, while "010012345678" gives "Litre, reading 010012345678" with field "12345678".
    if (twelve.size() <= 8 || twelve.left(twelve.size() - 8).count(QLatin1Char('0')) == twelve.size() - 8)
        return unit;
    return QStringLiteral("%1, reading %2").arg(unit, twelve);
}

TRows DecodeEr500(const AnswerView &a, const TLinkHeader &h)
{
    const QString s = QStringLiteral("ER500");
    TRows r;
    Identity(r, s, a, h);
    // Each volume is 6 BCD bytes (12 digits) read at pos, with its VIF at vifPos. When the digits
    // are missing, the field row is empty but the unit text is still written.
    const auto vol = [&](const QString &field, const QString &unitName, int pos, int vifPos) {
        const auto digits = a.bcd(pos, 6);
        r.text(field, digits ? std::optional<QString>(Er500Field(*digits)) : std::nullopt);
        const QString unit = VolumeUnit(a.at(vifPos));
        r.text(unitName, digits ? Er500Unit(unit, *digits) : unit);
    };
    vol(QStringLiteral("ZStER500_MaskEdit"), QStringLiteral("ER500VU_StaticText"), 21, 20);
    vol(QStringLiteral("ZStrER500_MaskEdit"), QStringLiteral("ER500RVU_StaticText"), 31, 29);
    vol(QStringLiteral("StZStER500_MaskEdit"), QStringLiteral("ER500StVU_StaticText"), 56, 55);
    // Here the flow is a 2-byte BCD, whereas Falcon and MJ read a 16-bit binary value.
    r.text(QStringLiteral("MVfER500_MaskEdit"), a.bcd(81, 2));
    r.text(QStringLiteral("ER500MVFU_StaticText"), FlowUnit(a.at(80)));
    Clock(r, s, a, 46);
    r.text(QStringLiteral("StER500_MaskEdit"), a.dateG(52));
    r.text(QStringLiteral("NStDER500_DateTimePicker"), a.dateG(65));
    return r;
}

QString TmpfDueUnit(const AnswerView &a)
{
    // Byte 43 gives the unit only when it is a plain volume VIF from 0x13 to 0x16. Bit 7 is not
    // cleared before this check, so 0x93 also falls back to byte 68.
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
    // Mode 1 gives index 0 and mode 2 gives index 1. Any other value passes no index.
    r.index(QStringLiteral("PMETF_ComboBox"), mode && (*mode == 1 || *mode == 2) ? std::optional<int>(*mode - 1) : std::nullopt);
    std::optional<int> pv;
    // The high byte comes first in the hex text. For example, lo=0x25 and hi=0x00 form "0025",
    // which is index 3. A value not in the list passes no index.
    if (const auto lo = a.at(48), hi = a.at(49); lo && hi) {
        const QString digits = Hex2(*hi) + Hex2(*lo);
        const int i = int(QStringList({"0001", "0005", "0010", "0025", "0050", "0100", "0250", "0500", "1000"}).indexOf(digits));
        if (i >= 0)
            pv = i;
    }
    r.index(QStringLiteral("PVETF_ComboBox"), pv);
    // Checked only when byte 54 is exactly 1. A missing byte leaves it unchecked.
    r.checked(QStringLiteral("MonETF_CheckBox"), a.at(54) == std::optional<uint8_t>(1));
    // Bits 0, 3, 5 and 6 of the header status byte.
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
    // Strips leading zeros but keeps at least one digit, so "0050" gives "50" and "0000" gives
    // "0".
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
    // The caller must pass at least four bytes. The year is 7 bits: bits 0 to 2 come from the top
    // of f[2] and bits 3 to 6 from the top of f[3]. For example, 1E 0D 2F 15 gives 13:30 on
    // 15.05.2009, since the year is 1 | 8 = 9.
    const int minute = uint8_t(f[0]) & 0x7F, hour = uint8_t(f[1]) & 0x1F;
    const int day = uint8_t(f[2]) & 0x1F, month = uint8_t(f[3]) & 0x0F;
    const int year = (uint8_t(f[2]) >> 5) | ((uint8_t(f[3]) >> 1) & 0x78);
    return minute <= 59 && hour <= 23 && day != 0 && month != 0 && month <= 12 && year <= 99
           && QDate(2000 + year, month, day).isValid();
}

bool DateValid(const QByteArray &g)
{
    // Same layout as the date half of ClockValid, but there is no year limit. QDate still rejects
    // day 0, month 0 and month 13 to 15.
    const int day = uint8_t(g[0]) & 0x1F, month = uint8_t(g[1]) & 0x0F;
    const int year = (uint8_t(g[0]) >> 5) | ((uint8_t(g[1]) >> 1) & 0x78);
    return QDate(2000 + year, month, day).isValid();
}

} // namespace

QStringList MjDateErrors(const AnswerView &a)
{
    QStringList e;
    // The positions are the ones DecodeMj reads. A missing field adds no error, only an invalid
    // one does.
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
    // The clock and next-due rows are produced only for valid values. For invalid ones no row is
    // added.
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
    // When L is missing, n becomes -1000, so every position taken relative to n is negative.
    const int n = l ? *l + 6 : -1000;
    // The MJ bit layout differs from StatusByte: here bit 0 marks a long telegram, bit 7 write
    // protection and bit 6 the Nta flag.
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
    // The two accepted lengths differ by 4. With L=0xD8, the three time points are read 4 bytes
    // later.
    const int shift = l == std::optional<uint8_t>(0xD8) ? 4 : 0;
    r.text(QStringLiteral("FMJBftp_MaskEdit"), a.dateF(68 + shift));
    r.text(QStringLiteral("FMJMtp_MaskEdit"), a.dateF(75 + shift));
    r.text(QStringLiteral("FMJNttp_MaskEdit"), a.dateF(89 + shift));
    r.text(QStringLiteral("FMJNtc_Edit"), Decimal16(a, n - 49));
    const auto fw = a.at(n - 50);
    r.text(QStringLiteral("FMJFv_Edit"), fw ? std::optional<QString>(FirmwareText(*fw)) : std::nullopt);
    const auto bv = a.at(n - 47);
    // The byte is split into tens and units, so 36 gives "3.6".
    r.text(QStringLiteral("FMJBv_Edit"), bv ? std::optional<QString>(QStringLiteral("%1.%2").arg(*bv / 10).arg(*bv % 10)) : std::nullopt);
    static const QStringList makers = {QStringLiteral("ELR"), QStringLiteral("ELS"), QStringLiteral("EMT"), QStringLiteral("HON")};
    const int mi = int(makers.indexOf(h.manuf));
    // A manufacturer not in the list selects index 1.
    r.index(QStringLiteral("FMJMan_ComboBox"), mi >= 0 ? mi : 1);
    r.text(QStringLiteral("FMJGen_MaskEdit"), a.hex(13));
    return r;
}

QStringList MjHistoryLines(const AnswerView &a, QList<chart::Reading> *readings)
{
    QStringList lines;
    const auto l = a.L();
    // History is decoded only for the MJ lengths 0xD4 and 0xD8.
    if (!Accepted(Member::Mj, l))
        return lines;
    const int n = *l + 6;
    QDate end;
    // This is the type G end date at n-124, split like DateValid. Bytes that form no valid date
    // leave end invalid, and every line then shows dashes.
    if (const auto g = a.bytes(n - 124, 2)) {
        const int day = uint8_t((*g)[0]) & 0x1F, month = uint8_t((*g)[1]) & 0x0F;
        const int year = (uint8_t((*g)[0]) >> 5) | ((uint8_t((*g)[1]) >> 1) & 0x78);
        end = QDate(2000 + year, month, day);
    }
    lines << QStringLiteral("Month end------Volume--------------Max. flow rate");
    const QChar sep = DateSeparator();
    // There are 12 entries of 6 bytes each: a 4-byte BCD volume, then a 16-bit flow. The loop
    // stops at the first entry whose bytes are missing.
    for (int k = 0; k < 12; ++k) {
        const auto v = a.bcd(n - 122 + 6 * k, 4);
        const auto f = a.u16(n - 118 + 6 * k);
        if (!v || !f)
            break;
        QString date = QStringLiteral("--") + sep + QStringLiteral("--") + sep + QStringLiteral("--");
        if (end.isValid()) {
            // Gives the last day of the month k months before the end date. For example, an end in
            // March 2024 with k=1 steps to 1 February, then 1 March, then back one day to 29
            // February. With k=0 it gives 31 March.
            const QDate d = QDate(end.year(), end.month(), 1).addMonths(-k).addMonths(1).addDays(-1);
            date = two(d.day()) + sep + two(d.month()) + sep + two(d.year() % 100);
        }
        // The units come from bytes 20 and 58, the same ones the page uses for its own values.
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
    // Only the long Falcon lengths carry monthly values.
    if (!l || (*l != 0xDD && *l != 0xE0 && *l != 0xE3))
        return lines;
    // d is 0, 3 or 6. It moves the 16-bit leakage mask so that it stays just before the frame end.
    // For L=0xE0, n=230 and the mask bytes are at 221 and 222.
    const int n = *l + 6, d = *l - 0xDD;
    const auto lo = a.at(n - 6 - d), hi = a.at(n - 5 - d);
    const int w = lo && hi ? *lo + 256 * *hi : 0;
    lines << QStringLiteral("Date-----------Volume--------------Leakage");
    // Bit entry of w is the leakage flag of that line. Missing dates or values become empty text,
    // and the line is still added.
    const auto line = [&](int entry, int datePos, int vifPos, int valuePos) {
        const QString date = a.dateG(datePos).value_or(QString());
        const QString value = a.bcd(valuePos, 4).value_or(QString());
        lines << date + QStringLiteral("      ") + value + QLatin1Char(' ') + VolumeUnit(a.at(vifPos))
                     + (((w >> entry) & 1) ? QStringLiteral("   1") : QStringLiteral("   0"));
        if (readings)
            readings->append(chart::Reading{date, value, VolumeUnit(a.at(vifPos))});
    };
    // Entry 0 is the current value: its date is the clock's date part, and its VIF and value are
    // at bytes 20 and 21.
    line(0, clockPos + 2, 20, 21);
    for (int i = 1; i <= 12; ++i) {
        // Entry i occupies 12 bytes starting at 54 + 12i. For i=1, the date is at 68, the VIF at
        // 72 and the value at 73. For i=12, the value ends at 208.
        const int b = 54 + 12 * i;
        line(i, b + 2, b + 6, b + 7);
    }
    return lines;
}

QStringList TmpfMonthLines(const AnswerView &a, bool withMiddle, QList<chart::Reading> *readings)
{
    struct Entry {
        QString date, value, unit;
    };
    QMap<int, Entry> byStorage;
    const auto l = a.L();
    // The frame is cut to L + 6 bytes, or to the whole answer if that is shorter.
    const std::optional<QByteArray> frame = l ? a.bytes(0, std::min(*l + 6, a.size())) : std::nullopt;
    for (const mbus::Record &r : frame ? mbus::Decode(*frame).records : QList<mbus::Record>()) {
        const TPlainRecord p = Plain(r);
        // Only storage numbers 1 to 30 are kept, without trailer records or VIF extensions. A
        // later record with the same storage number overwrites the fields it sets.
        if (r.trailer || r.storage < 1 || r.storage > 30 || p.extended)
            continue;
        Entry &e = byStorage[int(r.storage)];
        if (p.vif == 0x6C && p.data.size() == 2)
            e.date = MBusDateToText(p.data);
        else if (p.vif >= 0x13 && p.vif <= 0x16 && p.data.size() == 4) {
            e.value = BcdToDigits(p.data);
            e.unit = VolumeUnit(p.vif);
        }
    }
    QStringList lines;
    lines << QStringLiteral("Month--------------Date-----------Volume");
    // A storage number with no record adds no line. The label and number are padded to 19 columns,
    // which is the length of "Monatsmittenwert 12".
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
    // Storage numbers 16 to 30 are listed as the middle values 1 to 15.
    if (withMiddle)
        for (int k = 1; k <= 15; ++k)
            add(QStringLiteral("Monatsmittenwert "), k, 15 + k);
    return lines;
}

} // namespace falcon
