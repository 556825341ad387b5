/*
 * Simulates a two-port radio converter that answers on two primary addresses, one per Port, while
 * both ports share one radio ID, clock, status and radio settings. portOf() maps the request
 * address to a port, or to selectedPort for addresses 253 and above. answerUD2() then builds that
 * port's user data, short or, where the version allows, long with the block shared with the M4.
 * Writes arrive as CI 0x51 or 0x5B and are decoded by applyRecords(), where a 01 7F record
 * switches the target port partway through a write. CI 0x54 freezes the addressed port, and CI
 * 0x50 resets by sub-code.
 */
#include "sim/m2wdevice.h"

#include "sim/m4device.h"

namespace sim {

using tk::Put;
using tk::TypeG;

M2WDevice::M2WDevice()
{
    setManufacturer(QStringLiteral("KBR"));
    version = 0x50;
    medium = 0x37;  // radio converter (meter side)
    id = 0x52000001;
    // Port 1 gets address 71, and its ID, counters and fabrication number are offset from port 0's
    // through BcdPlus.
    for (int i = 0; i < 2; ++i) {
        Port &p = ports[size_t(i)];
        p.address = uint8_t(70 + i);
        p.id = tk::BcdPlus(0x52100001, uint32_t(i));
        p.counter = tk::BcdPlus(0x00023456, 1111u * uint32_t(i));
        p.dueCounter = tk::BcdPlus(0x00020000, 1000u * uint32_t(i));
        p.fabNo = tk::BcdPlus(0x26040000, uint32_t(i));
        p.operatingHours = 4380u + uint32_t(i);
        for (int k = 0; k < 15; ++k)
            p.monthly[size_t(k)] = tk::BcdPlus(p.dueCounter, uint32_t(k) * (150u + 10u * uint32_t(i)));
    }
}

QDateTime M2WDevice::clock() const
{
    // The clock is derived from fixedTime and clockOffsetSecs by ClockNow; setClock writes both
    // through SetClock.
    return tk::ClockNow(fixedTime, clockOffsetSecs);
}

void M2WDevice::setClock(const QDateTime &t)
{
    tk::SetClock(&fixedTime, &clockOffsetSecs, t);
}

bool M2WDevice::longTelegramsSupported() const
{
    // Long telegrams exist only for versions 0x15..0x1F and 0x42..0x5F; the default 0x50 falls in
    // the second range.
    return (version >= 0x15 && version <= 0x1F) || (version >= 0x42 && version <= 0x5F);
}

bool M2WDevice::hasAddress(uint8_t a) const
{
    return ports[0].address == a || ports[1].address == a;
}

int M2WDevice::portOf(uint8_t a) const
{
    // Addresses 253 and above go to the port chosen by the last port selection.
    if (a >= 253)
        return selectedPort;
    for (int i = 0; i < 2; ++i)
        if (ports[size_t(i)].address == a)
            return i;
    return -1;
}

QByteArray M2WDevice::userData(int index)
{
    const Port &p = ports[size_t(index)];
    const bool isLong = p.longTelegram && longTelegramsSupported();
    // Bits 7 and 3 come only from writeProtected and eepromError; the other status bits pass
    // through.
    uint8_t st = status & uint8_t(~0x88);
    if (writeProtected)
        st |= 0x80;
    if (eepromError)
        st |= 0x08;

    QByteArray u;
    // Builds the long header by hand: 08, the port's address and CI 72, then the radio ID,
    // manufacturer, version, medium, access number, status, a zero byte and encryption.
    Put(u, {0x08, p.address, 0x72});
    u += LE(id, 4);
    Put(u, {manufacturer & 0xFF, manufacturer >> 8, version, medium, accessNo, st, 0x00, encryption});
    // A[19]: radio mode as a plain-text VIF record ("wMBus-Mode", last character first)
    Put(u, {0x01, 0x7C, 0x0A});
    // The ten characters are stored reversed, matching the length byte 0x0A before them.
    u += QByteArray("edoM-suBMw");
    Put(u, {radioMode});
    // A[33]: transmit interval
    Put(u, {0x0A, 0xFD, 0x3C});
    // The interval goes out as two BCD bytes, which holds the largest value configure accepts,
    // 9999.
    u += BCD(interval, 2);
    // A[38]: inputs sent by radio
    Put(u, {0x01, 0xFD, 0x1B, radioInputs});
    // A[42]: the port's own address, ID and medium
    Put(u, {0x01, 0x7A, p.address});
    Put(u, {0x0C, 0x79});
    u += LE(p.id, 4);
    Put(u, {0x01, 0xFD, 0x09, p.medium});
    // A[55]: counter
    Put(u, {0x0C, p.vif});
    u += LE(p.counter, 4);
    // A[61]: clock
    const QDateTime t = clock();
    Put(u, {0x04, 0x6D});
    u += tk::TypeF(t);
    // A[67]: due date and the counter at it
    Put(u, {0x42, 0x6C});
    u += TypeG(p.due);
    Put(u, {0x4C, p.vif});
    u += LE(p.dueCounter, 4);
    // A[77]: next due date (storage 2)
    Put(u, {0x82, 0x01, 0x6C});
    u += TypeG(p.nextDue);

    uint8_t inputs = 0;
    for (int i = 0; i < 2; ++i)
        if (ports[size_t(i)].input)
            inputs |= uint8_t(1u << i);
    // Bit 0 names the port, bit 4 the tariff and bit 6 long pulses; the last block byte holds both
    // ports' inputs in bits 0 and 1.
    uint8_t flags = uint8_t(index & 1);
    if (tariff)
        flags |= 0x10;
    if (p.longPulse)
        flags |= 0x40;
    // Only the low byte of divider is sent, so 256 goes out as 0, which applyRecords reads back as
    // 256.
    const QByteArray block = QByteArray() + char(flags) + char(p.multiplierBcd) + char(p.divider & 0xFF)
                             + char(inputs);

    // Short answers end with 0F and the four-byte block, while long ones put the M4 block before
    // it.
    if (!isLong) {
        Put(u, {0x0F});
        u += block;
        return u;
    }
    // A[82]: fabrication number .. A[208] as on the M4 (values already BCD-coded)
    TalluxLongBlock longBlock{LE(p.fabNo, 4), p.operatingHours, errorFlags, p.monthlyRef, p.vif, {},
                              versionBlock, firmware, softwareVersion};
    for (uint32_t value : p.monthly)
        longBlock.monthly << LE(value, 4);
    u += longBlock.bytes();
    u += block;
    return u;
}

QByteArray M2WDevice::answerUD2()
{
    const int p = portOf(requestAddress);
    // An address that belongs to neither port gets no answer.
    if (p < 0)
        return {};
    return Frame(userData(p));
}

void M2WDevice::freeze(int index)
{
    Port &p = ports[size_t(index)];
    const QDate today = clock().date();
    p.dueCounter = p.counter;
    // The due counter takes the current counter, and the due date becomes today with a two-digit
    // year.
    p.due = Date{today.day(), today.month(), today.year() % 100};
}

// Walks the records of a write and applies them. `target` is the port a
// record without port selection applies to.
bool M2WDevice::applyRecords(int target, const QByteArray &data)
{
    for (const tk::Rec &r : tk::Walk(data)) {
        // A special record ends the walk, so nothing after the manufacturer data is applied;
        // tariff and long pulse change even under write protection.
        if (r.special()) {           // manufacturer data: flags, multiplier, divider
            const QByteArray &m = r.data;
            Port &p = ports[size_t(target)];
            if (m.size() >= 1) {
                tariff = m[0] & 0x10;
                p.longPulse = m[0] & 0x40;
            }
            if (m.size() >= 3 && !writeProtected) {
                p.multiplierBcd = uint8_t(m[1]);
                // A divider byte of 0 is stored as 256.
                p.divider = uint8_t(m[2]) == 0 ? 256 : uint8_t(m[2]);
            }
            break;
        }
        const uint8_t dif = r.dif, vif = r.vif;
        const QByteArray &v = r.data;
        const int len = int(v.size());
        const uint8_t plain = vif & 0x7F;
        const uint8_t ext = r.vifes.isEmpty() ? 0 : uint8_t(r.vifes[0]);
        Port &p = ports[size_t(target)];

        if (dif == 0x01 && plain == 0x7F && len == 1) {
            if (uint8_t(v[0]) < 2) {
                // 01 7F with 0 or 1 retargets the rest of this write and later requests at 253 and
                // above; other values are ignored.
                target = uint8_t(v[0]);
                selectedPort = target;
            }
        } else if (dif == 0x01 && plain == 0x7A) {
            // Addresses above 250 are not taken.
            if (uint8_t(v[0]) <= 250)
                p.address = uint8_t(v[0]);
        } else if (dif == 0x07 && plain == 0x79) {
            p.id = uint32_t(tk::FromLE(v.left(4)));
            // The four ID bytes are always taken, but a medium byte of FF leaves the port's medium
            // unchanged.
            if (uint8_t(v[7]) != 0xFF)
                p.medium = uint8_t(v[7]);
        } else if (dif == 0x0C && vif == 0xF8 && ext == 0x00) {
            // 0C F8 00 changes the converter's own ID, which both ports share.
            id = uint32_t(tk::FromLE(v));   // radio identification number
        } else if (dif == 0x0C && (plain < 0x20 || plain == 0x6E || plain == 0x7E) && !(vif & 0x80)) {
            if (!writeProtected) {
                p.counter = uint32_t(tk::FromLE(v));
                p.vif = plain;
            }
        } else if (dif == 0x01 && vif == 0xFD && ext == 0x1B) {
            radioInputs = uint8_t(v[0]) & 0x03;
        } else if (dif == 0x01 && plain == 0x7C) {
            radioMode = uint8_t(v[0]);
        } else if (dif == 0x0A && vif == 0xFD && ext == 0x3C) {
            interval = uint16_t(tk::BcdValue(v));
        } else if (dif == 0x04 && plain == 0x6D) {
            const Date d = tk::DateOfG(v.mid(2, 2));
            // Takes the date from the type G bytes 2-3, minutes and hours from the low bits of
            // bytes 0 and 1, and the year as 2000 plus two digits.
            setClock(QDateTime(QDate(2000 + d.year, d.month, d.day), QTime(uint8_t(v[1]) & 0x1F, uint8_t(v[0]) & 0x3F)));
        } else if (dif == 0x0D && vif == 0xFD && ext == 0x19) {
            // Only a 16-byte value replaces key; any other length is ignored.
            if (v.size() == 16)
                key = v;
        } else if (dif == 0x42 && plain == 0x6C) {
            // Sets the addressed or selected port's next due date.
            p.nextDue = tk::DateOfG(v);
        }
    }
    return true;
}

bool M2WDevice::applyData(uint8_t ci, const QByteArray &data)
{
    const int addressed = portOf(requestAddress);
    // Writes to an address of neither port are refused.
    if (addressed < 0)
        return false;
    switch (ci) {
    case 0x50:
        // Without data the sub-code is -1, which matches no case in applicationReset.
        return applicationReset(data.isEmpty() ? -1 : uint8_t(data[0]));
    case 0x54:
        freeze(addressed);
        return true;
    case 0x51: {
        if (data == QByteArray::fromHex("0f55")) {
            writeProtected = true;
            return true;
        }
        // Only a bare three-byte port selection leaves portWrites unchanged; every other 0x51
        // write counts, even if no record applied.
        const bool selects = data.size() == 3 && uint8_t(data[0]) == 0x01 && uint8_t(data[1]) == 0x7F;
        applyRecords(addressed, data);
        if (!selects)
            ++portWrites;
        return true;
    }
    case 0x5B: {
        if (data.size() < 12)
            return true;                 // no long header: acknowledged, ignored
        const QByteArray records = data.mid(12);
        // A port write names its port at the head of the records.
        const bool portWrite = records.size() >= 3 && uint8_t(records[0]) == 0x01 && uint8_t(records[1]) == 0x7F;
        if (!portWrite)
            encryption = uint8_t(data[11]);
        applyRecords(addressed, records);
        // Each 0x5B write counts as either a port write or a radio write.
        ++(portWrite ? portWrites : radioWrites);
        return true;
    }
    default:
        return Device::applyData(ci, data);
    }
}

bool M2WDevice::applicationReset(int subCode)
{
    const int index = portOf(requestAddress);
    if (index < 0)
        return false;
    // After a port selection the selected port is meant, whatever address.
    Port &p = ports[size_t(requestAddress >= 253 ? selectedPort : index)];
    switch (subCode) {
    case 0x30:
        // Long telegrams switch on only where the version supports them, while 0x20 switches them
        // off on any version.
        if (longTelegramsSupported())
            p.longTelegram = true;
        break;
    case 0x20:
        p.longTelegram = false;
        break;
    case 0x80:
        // Sub-code 0x80 clears all fifteen monthly values of the port.
        p.monthly.fill(0);
        break;
    default:
        break;
    }
    return true;
}

bool M2WDevice::configure(const QString &key, const QString &value, QString *error)
{
    const auto bad = [&]() {
        if (error)
            *error = QStringLiteral("m2w: bad value \"%1\" for %2").arg(value, key);
        return false;
    };
    uint64_t n = 0;
    if (key == QLatin1String("address")) {
        // The bound 249 keeps the second port's address n + 1 at or below 250, the highest a write
        // accepts.
        if (!ParseNumber(value, 249, &n))
            return bad();
        ports[0].address = uint8_t(n);
        ports[1].address = uint8_t(n + 1);
        address = uint8_t(n);
        return true;
    }
    if (key == QLatin1String("portid")) {
        uint32_t v = 0;
        // 99999999 is refused, as port 1 takes the next BCD value after v.
        if (!tk::DigitsToBcd(value, &v) || v == 0x99999999u)
            return bad();
        ports[0].id = v;
        ports[1].id = tk::BcdPlus(v, 1);
        return true;
    }
    if (key == QLatin1String("port")) {
        // Ports are numbered 1 and 2 here but stored from 0.
        if (!ParseNumber(value, 2, &n) || n < 1)
            return bad();
        selectedPort = int(n) - 1;
        return true;
    }
    if (key == QLatin1String("long") || key == QLatin1String("protect") || key == QLatin1String("eeprom")
        || key == QLatin1String("tariff")) {
        if (!ParseNumber(value, 1, &n))
            return bad();
        if (key == QLatin1String("long"))
            ports[0].longTelegram = ports[1].longTelegram = n != 0;
        else if (key == QLatin1String("protect"))
            writeProtected = n != 0;
        else if (key == QLatin1String("eeprom"))
            eepromError = n != 0;
        else
            tariff = n != 0;
        return true;
    }
    if (key == QLatin1String("errors")) {
        if (!ParseNumber(value, 255, &n))
            return bad();
        errorFlags = uint8_t(n);
        return true;
    }
    if (key == QLatin1String("mode")) {
        if (!ParseNumber(value, 2, &n))
            return bad();
        radioMode = uint8_t(n);
        return true;
    }
    if (key == QLatin1String("interval")) {
        if (!ParseNumber(value, 9999, &n))
            return bad();
        interval = uint16_t(n);
        return true;
    }
    if (key == QLatin1String("encryption")) {
        // Only 0, 5 and 7 are accepted.
        if (!ParseNumber(value, 7, &n) || (n != 0 && n != 5 && n != 7))
            return bad();
        encryption = uint8_t(n);
        return true;
    }
    if (key == QLatin1String("inputs")) {
        if (!ParseNumber(value, 3, &n))
            return bad();
        radioInputs = uint8_t(n);
        return true;
    }
    if (key == QLatin1String("sw")) {
        // sw must be exactly five characters, stored as Latin-1 bytes.
        if (value.size() != 5)
            return bad();
        softwareVersion = value.toLatin1();
        return true;
    }
    if (key == QLatin1String("time")) {
        // Sets fixedTime directly and leaves clockOffsetSecs as it is.
        if (!tk::ParseDateTime(value, &fixedTime))
            return bad();
        return true;
    }
    return Device::configure(key, value, error);
}

} // namespace sim
