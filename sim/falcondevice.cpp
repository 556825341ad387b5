/*
 * Simulates five meter models in one class. setModel picks identity defaults, skipping fields that
 * configure set explicitly, and refills the monthly history tables. answerUD2 wraps userData,
 * which prefixes the shared 12-byte header (its status adjusted per model) to the model's record
 * builder. Requests arrive through applyData: CI 0x50 resets or erases history, 0x54 does
 * model-specific toggles, and 0x51 is logged and parsed by applyRecords. applyRecords judges every
 * record against the write protection in force when the telegram began.
 */
#include "sim/falcondevice.h"

#include <QDate>

namespace sim {

namespace {

using tk::Put;
using tk::Rec;
using tk::TypeG;

// monthsBack 1 is the last day of the month before the reference month, and each step back moves
// one month earlier. The year is kept as two digits.
FalconDevice::Date MonthEnd(int monthsBack)
{
    // Month ends counted back from the end of February 2026 (month 1).
    const QDate d = QDate(2026, 3, 1).addMonths(1 - monthsBack).addDays(-1);
    return {d.day(), d.month(), d.year() % 100};
}

// Unit code 2 gives VIF 0x14 and 4 gives 0x15; every other code, including 0, gives 0x13.
uint8_t VolumeVif(uint8_t code)
{
    switch (code) {
    case 2: return 0x14;
    case 4: return 0x15;
    default: return 0x13;
    }
}

} // namespace

FalconDevice::FalconDevice(Model m) : m_model(m)
{
    // The constructor runs the same path as a later model change, so the identity and tables
    // always come from setModel.
    setModel(m);
}

bool FalconDevice::ModelFromName(const QString &name, Model *m)
{
    // Names are trimmed and lowercased before matching, so "TMP-A" and "tmpa" both select TmpA.
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("falcon"))
        *m = Model::Falcon;
    else if (n == QLatin1String("tmpa") || n == QLatin1String("tmp-a"))
        *m = Model::TmpA;
    else if (n == QLatin1String("er500"))
        *m = Model::Er500;
    else if (n == QLatin1String("tmpf") || n == QLatin1String("tmp-f"))
        *m = Model::TmpF;
    else if (n == QLatin1String("mj") || n == QLatin1String("falconmj"))
        *m = Model::Mj;
    else
        return false;
    return true;
}

void FalconDevice::setModel(Model m)
{
    m_model = m;
    struct Identity {
        const char *man;
        uint8_t version;
        uint8_t address;
        uint32_t id;
    };
    // Falcon's identity is the default. Er500 shares its manufacturer and version but uses another
    // address and ID.
    Identity ident{"ELS", 0x0A, 30, 0x30123456};
    switch (m) {
    case Model::Falcon: break;
    case Model::TmpA: ident = {"EMT", 0x02, 31, 0x31123456}; break;
    case Model::Er500: ident = {"ELS", 0x0A, 32, 0x32123456}; break;
    case Model::TmpF: ident = {"ELS", 0x04, 40, 0x40123456}; break;
    case Model::Mj: ident = {"ELR", 0x12, 33, 0x33123456}; break;
    }
    // m_explicit holds keys set through configure, with "manufacturer" stored as "man". A model
    // change never overwrites those fields.
    if (!m_explicit.contains(QStringLiteral("man")))
        setManufacturer(QString::fromLatin1(ident.man));
    if (!m_explicit.contains(QStringLiteral("version")))
        version = ident.version;
    if (!m_explicit.contains(QStringLiteral("address")))
        address = ident.address;
    if (!m_explicit.contains(QStringLiteral("id")))
        id = ident.id;
    if (!m_explicit.contains(QStringLiteral("medium")))
        medium = 0x07;

    // months[i] ends i + 1 months back, with value 121000 - 2500i and maximum flow 700 + 10i. For
    // example, i = 11 gives 93500 and 810.
    for (int i = 0; i < 12; ++i) {
        months[size_t(i)] = {MonthEnd(i + 1), uint64_t(121000 - 2500 * i), uint16_t(700 + 10 * i)};
    }
    // Each middle-of-month entry is the 15th of the same month as its end-of-month entry and is
    // 1000 lower.
    for (int k = 0; k < 15; ++k) {
        const Date end = MonthEnd(k + 1);
        endOfMonth[size_t(k)] = {end, uint64_t(120000 - 2000 * k), 0};
        middleOfMonth[size_t(k)] = {Date{15, end.month, end.year}, uint64_t(119000 - 2000 * k), 0};
    }
    newestMonthEnd = MonthEnd(1);
}

QDateTime FalconDevice::clock() const
{
    return tk::ClockNow(m_fixed, m_offset);
}

void FalconDevice::setClock(const QDateTime &t)
{
    tk::SetClock(&m_fixed, &m_offset, t);
}

// ---------------------------------------------------------------- layout

QByteArray FalconDevice::TypeF(const Stamp &s)
{
    return tk::TypeF(s.date, s.hour, s.minute);
}

QByteArray FalconDevice::AlarmStamp(const Stamp &s)
{
    QByteArray out;
    // Three bytes: the year, then the month with the hour's low nibble on top, then the day with
    // hour bits 4 to 6 on top. Day 12, month 2, year 26, hour 14 gives 1A E2 0C.
    Put(out, {s.date.year & 0xFF, (s.date.month & 0x0F) | ((s.hour & 0x0F) << 4),
              (s.date.day & 0x1F) | (((s.hour >> 4) & 0x07) << 5)});
    return out;
}

QByteArray FalconDevice::header()
{
    // The adjustment works on a copy, so the stored status stays as configured.
    uint8_t st = status;
    switch (m_model) {
    case Model::TmpA:
        st = uint8_t((st & ~0x08) | (eepromError ? 0x08 : 0));
        break;
    case Model::TmpF:
        // For TmpF, errorBits replaces status bits 0, 3, 5 and 6.
        st = uint8_t((st & ~0x69) | (errorBits & 0x69));
        break;
    case Model::Mj:
        // For Mj, the alarm flags replace bits 2, 6 and 7.
        st = uint8_t((st & ~0xC4) | (lowBattery ? 0x04 : 0) | (manipulationAlarm ? 0x40 : 0) | (backflowAlarm ? 0x80 : 0));
        break;
    default:
        break;
    }
    // The header is the ID, manufacturer (two bytes), version, medium, access number, status and
    // signature (two bytes), 12 bytes in all.
    QByteArray h = LE(id, 4);
    Put(h, {manufacturer & 0xFF, manufacturer >> 8, version, medium, accessNo, st, signature & 0xFF, signature >> 8});
    return h;
}

QByteArray FalconDevice::monthRecords() const
{
    QByteArray r;
    const uint8_t vif = VolumeVif(volumeUnitCode);
    for (int i = 1; i <= 12; ++i) {
        const int s = i + 1;
        const Month &m = months[size_t(i - 1)];
        // The storage number s = i + 1 runs from 2 to 13. Its low bit goes into DIF bit 6 and the
        // rest into the DIFE, so s = 3 gives 0xC2 0x01.
        Put(r, {0x82 | ((s & 1) << 6), s >> 1, 0x6C});
        r += TypeG(m.date);
        Put(r, {0x8C | ((s & 1) << 6), s >> 1, vif});
        r += BCD(m.value, 4);
    }
    return r;
}

// Clock, due date, the volume at it (4 BCD bytes) and the next due date.
QByteArray FalconDevice::clockAndDueRecords(uint8_t vif) const
{
    QByteArray r;
    Put(r, {0x04, 0x6D});
    r += tk::TypeF(clock());
    Put(r, {0x42, 0x6C});
    r += TypeG(due);
    Put(r, {0x4C, vif});
    r += BCD(dueVolume, 4);
    Put(r, {0x42, 0xEC, 0x7E});
    r += TypeG(nextDue);
    return r;
}

QByteArray FalconDevice::falconData()
{
    // Long records need the setting and version 2 or higher. The flag byte at the end still
    // reports the setting.
    const bool isLong = longTelegram && version >= 2;
    const uint8_t vif = VolumeVif(volumeUnitCode);
    QByteArray r;
    Put(r, {0x0C, vif});
    r += BCD(volume, 4);
    Put(r, {0x0C, 0x80 | vif, 0x3C});
    r += BCD(backVolume, 4);
    r += clockAndDueRecords(vif);
    Put(r, {0x04, 0x27});
    r += LE(412, 4);
    Put(r, {0x2F, 0x2F});
    // Flow uses VIF 0x3E when flowUnitCode is 2, otherwise 0x3B.
    Put(r, {0x02, flowUnitCode == 2 ? 0x3E : 0x3B});
    r += LE(flow, 2);
    if (isLong)
        r += monthRecords();
    Put(r, {0x0F});
    // Manufacturer block.
    Put(r, {function1, function2, warnings, pulseCode, volumeUnitCode, flowUnitCode, 0x00, multiplier, period});
    r += LE(limit, 2);
    if (isLong)
        r += LE(leakage, 2);
    Put(r, {firmware});
    // Warning bit 5 adds the manipulation stamp and bit 1 adds the backflow stamp, three bytes
    // each.
    if (warnings & 0x20)
        r += AlarmStamp(manipulationStamp);
    if (warnings & 0x02)
        r += AlarmStamp(backflowStamp);
    // Bit 7 is the setting; a generation-1 meter keeps sending short telegrams.
    Put(r, {(longTelegram ? 0x80 : 0x00) | (writeProtected ? 0x01 : 0x00)});
    return r;
}

QByteArray FalconDevice::tmpaData()
{
    const bool isLong = longTelegram && version >= 2;
    // The counter wraps to eight or seven digits. Volume 123456789 sends 23456789 with eight
    // digits or 3456789 with seven.
    const uint64_t counter = eightDigits ? volume % 100000000ull : volume % 10000000ull;
    QByteArray r;
    Put(r, {0x0C, 0x13});
    r += BCD(counter, 4);
    r += clockAndDueRecords(0x13);
    // Bit 6 reports eight digits and bit 7 the long layout. A short telegram ends with 0F and this
    // byte alone.
    const uint8_t flags = uint8_t((eightDigits ? 0x40 : 0) | (isLong ? 0x80 : 0));
    if (!isLong) {
        Put(r, {0x0F, flags});
        return r;
    }
    Put(r, {0x0C, 0x78});
    r += LE(id, 4);
    Put(r, {0x04, 0x27});
    r += LE(412, 4);
    Put(r, {0x02, 0xFD, 0x74});
    r += LE(3650, 2);
    Put(r, {0x2F, 0x2F});
    r += monthRecords();
    Put(r, {0x0F});
    // The long manufacturer block is 11 zero bytes, leakage, 4 zero bytes and the flags, with
    // leakage at fixed offsets.
    r += QByteArray(11, '\0');
    r += LE(leakage, 2);
    r += QByteArray(4, '\0');
    Put(r, {flags});
    return r;
}

QByteArray FalconDevice::er500Data()
{
    QByteArray r;
    Put(r, {0x0E, 0x13});
    // Six BCD bytes carry twelve digits, the full range the volume key accepts.
    r += BCD(volume, 6);
    Put(r, {0x8E, 0x00, 0x93, 0x3C});
    r += BCD(backVolume, 6);
    Put(r, {0x04, 0x27});
    r += LE(412, 4);
    Put(r, {0x2F});
    Put(r, {0x04, 0x6D});
    r += tk::TypeF(clock());
    Put(r, {0x42, 0x6C});
    r += TypeG(due);
    Put(r, {0x4E, 0x13});
    r += BCD(dueVolume, 6);
    Put(r, {0x42, 0xEC, 0x7E});
    r += TypeG(nextDue);
    Put(r, {0x0C, 0x78});
    r += LE(id, 4);
    Put(r, {0x02, 0xFD, 0x74});
    r += LE(3650, 2);
    Put(r, {0x2F});
    Put(r, {0x0A, 0x3B});
    r += BCD(flow, 2);
    Put(r, {0x2F});
    return r;
}

QByteArray FalconDevice::tmpfData()
{
    // Once a master has selected records, they replace the fixed telegram until an application
    // reset clears the selection.
    if (!userRecords.isEmpty())
        return tmpfUserRecords();
    QByteArray r;
    Put(r, {0x04, 0x6D});
    r += tk::TypeF(clock());
    Put(r, {0x0C, 0x13});
    r += BCD(volume, 4);
    Put(r, {0x2F});
    Put(r, {0x09, 0xFF, 0x06, pulseMode});
    Put(r, {0x02, 0xFD, 0x74});
    r += LE(3650, 2);
    Put(r, {0x09, 0xFD, 0x0E, 0x12});
    Put(r, {0x0A, 0xFF, 0x07, pulseValue & 0xFF, pulseValue >> 8});
    Put(r, {0x2F});
    Put(r, {0x01, 0xFF, 0x0C, monitoring ? 1 : 0});
    // DIF 0xC2 with DIFE 0x0F is storage 31 (1 + 2 * 15). The next yearly due date uses VIFE 7E
    // there, which is where applyRecords stores it.
    Put(r, {0xC2, 0x0F, 0xEC, 0x7E});
    r += TypeG(nextYearlyDue);
    Put(r, {0xC2, 0x0F, 0x6C});
    r += TypeG(yearlyDue);
    Put(r, {0xCC, 0x0F, 0x13});
    r += BCD(yearlyDueValue, 4);
    // Storage 1 fits in the DIF alone (0x42/0x4C). Higher storages add a DIFE; for example, s = 16
    // gives 0x82 0x08. The loops emit storages 1 to 7 and 16 to 22.
    auto pair = [&](int s, const Month &m) {
        if (s == 1) {
            Put(r, {0x42, 0x6C});
            r += TypeG(m.date);
            Put(r, {0x4C, 0x13});
        } else {
            Put(r, {0x82 | ((s & 1) << 6), s >> 1, 0x6C});
            r += TypeG(m.date);
            Put(r, {0x8C | ((s & 1) << 6), s >> 1, 0x13});
        }
        r += BCD(m.value, 4);
    };
    for (int k = 1; k <= 7; ++k)
        pair(k, endOfMonth[size_t(k - 1)]);
    for (int k = 1; k <= 7; ++k)
        pair(15 + k, middleOfMonth[size_t(k - 1)]);
    // errorBits goes out as a 16-bit value with a zero high byte.
    Put(r, {0x02, 0xFD, 0x17, errorBits, 0x00});
    Put(r, {0x2F, 0x2F});
    return r;
}

// The user telegram: each selected record with its data.
QByteArray FalconDevice::tmpfUserRecords()
{
    QByteArray r;
    const Stamp manip{{12, 2, 26}, 14, 0};
    // Each header stored by a selection is parsed again; an empty parse or a special record
    // produces nothing.
    for (const QByteArray &head : userRecords) {
        const QList<Rec> recs = tk::Walk(head);
        if (recs.isEmpty() || recs.first().special())
            continue;
        const Rec &h = recs.first();
        const int s = h.storage();
        // The extension bit is masked off, so a header with VIFEs still matches its base VIF
        // below.
        const uint8_t vif = h.vif & 0x7F;
        const bool future = h.vifes.contains(char(0x7E));
        QByteArray data;
        int coding = 0;
        // Storage 0 is the meter's current date, 1 to 15 are month ends and 16 to 30 mid-months.
        // 31 and 32 are the yearly due dates, 33 repeats the newest month end, and other storages
        // give an empty Date.
        auto dateOf = [&](int storage) -> Date {
            if (storage == 0) {
                const QDate d = clock().date();
                return {d.day(), d.month(), d.year() % 100};
            }
            if (storage <= 15)
                return endOfMonth[size_t(storage - 1)].date;
            if (storage <= 30)
                return middleOfMonth[size_t(storage - 16)].date;
            if (storage == 31)
                return yearlyDue;
            if (storage == 32)
                return lastYearDue;
            if (storage == 33)
                return endOfMonth[0].date;
            return {};
        };
        // Storages 34 and 35 report a constant 100000, and unknown storages report 0.
        auto valueOf = [&](int storage) -> uint64_t {
            if (storage == 0)
                return volume;
            if (storage <= 15)
                return endOfMonth[size_t(storage - 1)].value;
            if (storage <= 30)
                return middleOfMonth[size_t(storage - 16)].value;
            if (storage == 31)
                return yearlyDueValue;
            if (storage == 32)
                return lastYearValue;
            if (storage == 33)
                return endOfMonth[0].value;
            if (storage == 34 || storage == 35)
                return 100000;
            return 0;
        };
        // The coding replaces the DIF's low nibble, so a selection header 08 13 becomes 0C 13
        // followed by four BCD bytes. An unmatched VIF leaves coding 0 and no data.
        if (vif == 0x6C) {
            coding = 2;
            data = TypeG(future ? nextYearlyDue : dateOf(s));
        } else if (vif == 0x6D) {
            coding = 4;
            // Storage 0 sends the clock, 34 and 35 send a fixed stamp, and others send four zero
            // bytes.
            data = s == 0 ? tk::TypeF(clock()) : (s == 34 || s == 35) ? TypeF(manip) : QByteArray(4, '\0');
        } else if (vif == 0x13) {
            coding = 0x0C;
            data = BCD(valueOf(s), 4);
        } else if (vif == 0x7F) {
            coding = 1;
            // Storage 38 sends the pulse mode and storage 40 sends errorBits bit 6 as 0 or 1;
            // others send 0.
            data.append(char(s == 38 ? pulseMode : s == 40 ? ((errorBits & 0x40) ? 1 : 0) : 0));
        } else if (vif == 0x7C) {
            coding = 0x0A;
            Put(data, {0x00, pulseValue & 0xFF, pulseValue >> 8}); // empty unit text, then the value
        }
        QByteArray out = head;
        out[0] = char((uint8_t(head[0]) & 0xF0) | coding);
        r += out + data;
    }
    return r;
}

QByteArray FalconDevice::mjData()
{
    // Besides the long setting, a reset with sub-code 0x00 or without one asks for a single full
    // answer; answerUD2 clears that afterwards.
    const bool full = longTelegram || lastResetSubCode == 0x00 || lastResetSubCode == -1;
    QByteArray r;
    Put(r, {0x0C, 0x13});
    r += BCD(volume, 4);
    r += clockAndDueRecords(0x13);
    Put(r, {0x0C, 0x93, 0x3C});
    r += BCD(backVolume, 4);
    Put(r, {0x12, 0x6C});
    r += TypeG(maxFlowDate);
    Put(r, {0x12, 0x3B});
    r += LE(maxFlow, 2);
    Put(r, {0x02, 0x3B});
    r += LE(flow, 2);
    // Bit 0 is the long setting, bit 6 the removal alarm and bit 7 write protection.
    const uint8_t st = uint8_t((longTelegram ? 0x01 : 0) | (removalAlarm ? 0x40 : 0) | (writeProtected ? 0x80 : 0));
    if (!full) {
        // Short telegram (L = 0x4D): the values above and a small block.
        Put(r, {0x0F, firmware});
        r += LE(removalCount, 2);
        Put(r, {batteryTenths});
        r += QByteArray(8, '\0');
        Put(r, {alarmActivation, 0x00, st});
        return r;
    }
    // The extra 02 27 record is present only with the length key set to d8.
    if (mjLong8) {
        Put(r, {0x02, 0x27});
        r += LE(412, 2);
    }
    // The four stamps differ only in the DIFE's tariff bits (0 to 3).
    Put(r, {0x84, 0x00, 0x6D});
    r += TypeF(mjBackflowStamp);
    Put(r, {0x84, 0x10, 0x6D});
    r += TypeF(mjManipulationStamp);
    Put(r, {0x84, 0x20, 0x6D});
    r += TypeF(mjBatteryStamp);
    Put(r, {0x84, 0x30, 0x6D});
    r += TypeF(mjRemovalStamp);
    Put(r, {0x0F});
    // Block of 122 bytes, N-124 .. N-3.
    QByteArray b;
    b += TypeG(newestMonthEnd);                      // N-124
    // The date (2 bytes), twelve times 6 bytes and the 48 trailing bytes total 122.
    for (const Month &m : months) {                  // N-122 + 6k
        b += BCD(m.value, 4);
        b += LE(m.maxFlow, 2);
    }
    Put(b, {firmware});                              // N-50
    b += LE(removalCount, 2);                        // N-49, N-48
    Put(b, {batteryTenths});                         // N-47
    b += QByteArray(16, '\0');                       // N-46 .. N-31
    Put(b, {pulseIncrement & 0xFF, pulseIncrement >> 8}); // N-30, N-29
    b += QByteArray(5, '\0');                        // N-28 .. N-24
    Put(b, {pulseWidth & 0xFF, pulseWidth >> 8});     // N-23, N-22
    b += QByteArray(16, '\0');                       // N-21 .. N-6
    Put(b, {alarmActivation, 0x00, st});             // N-5, N-4, N-3
    r += b;
    return r;
}

QByteArray FalconDevice::userData()
{
    QByteArray records;
    switch (m_model) {
    case Model::Falcon: records = falconData(); break;
    case Model::TmpA: records = tmpaData(); break;
    case Model::Er500: records = er500Data(); break;
    case Model::TmpF: records = tmpfData(); break;
    case Model::Mj: records = mjData(); break;
    }
    QByteArray u;
    // C field 0x08, the address and CI 0x72 come first; answerUD2 splits these three bytes off
    // again for LongFrame.
    Put(u, {0x08, address, 0x72});
    u += header();
    u += records;
    return u;
}

QByteArray FalconDevice::answerUD2()
{
    const QByteArray u = userData();
    // The sub-code is cleared after building, so a full Mj answer from a reset goes out only once.
    if (m_model == Model::Mj)
        lastResetSubCode = -2; // the full readout after a reset is answered once
    return LongFrame(uint8_t(u[0]), uint8_t(u[1]), uint8_t(u[2]), u.mid(3));
}

// ---------------------------------------------------------------- requests

void FalconDevice::eraseMonths()
{
    // Only the values are erased; the month dates stay.
    for (Month &m : months)
        m.value = 0;
    leakage = 0;
}

void FalconDevice::freeze()
{
    // The due date is taken from the meter's clock, not the computer's, with a two-digit year.
    const QDate d = clock().date();
    due = Date{d.day(), d.month(), d.year() % 100};
    dueVolume = volume;
    frozen = true;
}

bool FalconDevice::applicationReset(int subCode)
{
    // Every model records the sub-code; mjData reads it to decide on a full answer.
    lastResetSubCode = subCode;
    switch (m_model) {
    case Model::TmpF:
        userRecords.clear();
        break;
    case Model::Mj:
        if (subCode == 0x20)
            longTelegram = false;
        else if (subCode == 0x30)
            longTelegram = true;
        else if (subCode == 0x80) {
            for (Month &m : months)
                m = Month{m.date, 0, 0};
            maxFlow = 0;
        } else if (subCode == 0x81) {
            removalAlarm = lowBattery = manipulationAlarm = backflowAlarm = false;
            mjBackflowStamp = mjManipulationStamp = mjBatteryStamp = mjRemovalStamp = Stamp{};
        }
        break;
    default:
        // For the other models, 0x02 selects short telegrams. 0x03 selects long ones, but only
        // from version 2.
        if (subCode == 0x02)
            longTelegram = false;
        else if (subCode == 0x03 && version >= 2)
            longTelegram = true;
        break;
    }
    return true;
}

bool FalconDevice::applyData(uint8_t ci, const QByteArray &data)
{
    switch (ci) {
    case 0x50:
        // Only the exact bytes 08 AA 55 erase the history. This path skips applicationReset, so no
        // model-specific reset runs.
        if (data.size() == 3 && uint8_t(data[0]) == 0x08 && uint8_t(data[1]) == 0xAA && uint8_t(data[2]) == 0x55) {
            lastResetSubCode = 0x08;
            eraseMonths();
            return true;
        }
        // An empty reset is passed on as -1, the code for no sub-code.
        return applicationReset(data.isEmpty() ? -1 : uint8_t(data[0]));
    case 0x54:
        // Falcon toggles protection only on AA 55, and TmpA freezes only on an empty payload.
        // Everything else is acknowledged unchanged.
        if (m_model == Model::Falcon && data == QByteArray::fromHex("AA55"))
            writeProtected = !writeProtected;
        else if (m_model == Model::TmpA && data.isEmpty())
            freeze();
        return true;
    case 0x51:
        // Every payload is logged before parsing, including ones that change nothing.
        received.append(data);
        return applyRecords(data);
    default:
        return Device::applyData(ci, data);
    }
}

void FalconDevice::applyFalconBlock(const QByteArray &b)
{
    // Byte 6 is skipped, and the last byte's bit 7 is the long setting whatever the block size.
    if (b.size() != 13 && b.size() != 15)
        return;
    const auto at = [&](int i) { return uint8_t(b[i]); };
    function1 = at(0);
    function2 = at(1);
    warnings = at(2);
    pulseCode = at(3);
    volumeUnitCode = at(4);
    flowUnitCode = at(5);
    multiplier = at(7);
    period = at(8);
    limit = uint16_t(at(9) | (at(10) << 8));
    longTelegram = at(int(b.size()) - 1) & 0x80;
}

bool FalconDevice::applyRecords(const QByteArray &data)
{
    // The single byte 0x7F only marks that a readout was requested.
    if (data == QByteArray(1, char(0x7F))) {
        readoutRequested = true;
        return true;
    }
    QByteArray mfr;
    bool hasMfr = false;
    // Protection is judged as it stood when the telegram arrived. A lock in this telegram does not
    // block its later records, and an unlock does not release them.
    const bool protectedNow = writeProtected;

    for (const Rec &r : tk::Walk(data)) {
        // The first special record ends the walk; its data is the manufacturer block, applied
        // after the loop.
        if (r.special()) {
            hasMfr = r.manufacturer();
            mfr = r.data;
            break;
        }
        const uint8_t coding = r.dif & 0x0F;
        const uint8_t vif = r.vif & 0x7F;
        const auto vifeIs = [&](const char *hex) { return r.vifes == QByteArray::fromHex(hex); };
        // Coding 8 marks a selection. TmpF keeps each distinct header once, in arrival order, and
        // other models ignore it.
        if (coding == 0x08) {
            // Selection for the readout: the TMP-F builds its user telegram.
            if (m_model == Model::TmpF && !userRecords.contains(r.header()))
                userRecords.append(r.header());
            continue;
        }
        if (r.dif == 0x01 && r.vif == 0x7A && r.data.size() == 1) {
            address = uint8_t(r.data[0]);
        } else if (r.dif == 0x07 && r.vif == 0x79 && r.data.size() == 8) {
            id = uint32_t(tk::FromLE(r.data.left(4)));
            const uint16_t man = uint16_t(uint8_t(r.data[4]) | (uint8_t(r.data[5]) << 8));
            // An Mj under protection still takes a new ID and medium, but keeps its manufacturer
            // and version.
            const bool mjLocked = m_model == Model::Mj && protectedNow;
            if (man != 0xFFFF && !mjLocked)
                manufacturer = man;
            if (uint8_t(r.data[6]) != 0xFF && !mjLocked)
                version = uint8_t(r.data[6]);
            if (uint8_t(r.data[7]) != 0xFF)
                medium = uint8_t(r.data[7]);
        } else if (coding == 0x0C && r.storage() == 0 && r.vif >= 0x10 && r.vif <= 0x17) {
            // VIFs 0x10 to 0x17 with four BCD bytes set the current volume.
            if (!protectedNow)
                volume = tk::BcdValue(r.data);
        } else if (coding == 0x0C && r.storage() == 0 && r.vif == 0x93 && vifeIs("3C")) {
            if (!protectedNow)
                backVolume = tk::BcdValue(r.data);
        } else if (r.dif == 0x04 && r.vif == 0x6D && r.data.size() == 4) {
            // Minutes come from the low 6 bits of byte 0, hours from the low 5 bits of byte 1, and
            // the date from bytes 2 and 3 as type G. A result that is not a valid time is ignored.
            const Date d = tk::DateOfG(r.data.mid(2, 2));
            const QDateTime t(QDate(2000 + d.year, d.month, d.day),
                              QTime(uint8_t(r.data[1]) & 0x1F, uint8_t(r.data[0]) & 0x3F));
            if (t.isValid())
                setClock(t);
        } else if (coding == 0x02 && vif == 0x6C && r.data.size() == 2) {
            const Date d = tk::DateOfG(r.data);
            // VIFE 7E at storage 31 sets the next yearly due date, and other 7E dates set the next
            // due date. TmpA also accepts a plain date at storage 1.
            if (vifeIs("7E") && r.storage() == 31)
                nextYearlyDue = d;
            else if (vifeIs("7E") || (m_model == Model::TmpA && r.storage() == 1 && r.vifes.isEmpty()))
                nextDue = d;
        } else if (r.dif == 0x09 && r.vif == 0xFF && vifeIs("06") && r.data.size() == 1) {
            pulseMode = uint8_t(r.data[0]);
        } else if (r.dif == 0x0A && r.vif == 0xFF && vifeIs("07") && r.data.size() == 2) {
            pulseValue = uint16_t(uint8_t(r.data[0]) | (uint8_t(r.data[1]) << 8));
        } else if (r.dif == 0x00 && r.vif == 0xFF && vifeIs("0B")) {
            errorBits = 0;
        } else if (r.dif == 0x00 && r.vif == 0xFF && vifeIs("0C")) {
            monitoring = true;
        } else if (r.dif == 0x00 && r.vif == 0xFF && vifeIs("0D")) {
            monitoring = false;
        } else if (r.dif == 0x01 && r.vif == 0xFD && vifeIs("18") && r.data.size() == 1) {
            if (!protectedNow)
                alarmActivation = uint8_t(r.data[0]);
        } else if (r.dif == 0x0A && r.vif == 0x93 && vifeIs("2A") && r.data.size() == 2) {
            if (!protectedNow)
                pulseIncrement = uint16_t(uint8_t(r.data[0]) | (uint8_t(r.data[1]) << 8));
        } else if (r.dif == 0x0A && r.vif == 0xFD && vifeIs("9AB673") && r.data.size() == 2) {
            if (!protectedNow)
                pulseWidth = uint16_t(uint8_t(r.data[0]) | (uint8_t(r.data[1]) << 8));
        } else if (r.dif == 0x0D && r.vif == 0xFD && vifeIs("16")) {
            // Write protection on, with the password that will unlock it.
            if (!writeProtected) {
                // Only the first lock stores a password; locking again does not replace it.
                writeProtected = true;
                password = r.data;
            }
        } else if (r.dif == 0x0D && r.vif == 0xFD && vifeIs("9607")) {
            // Unlocking needs data equal to the stored password, byte for byte.
            if (writeProtected && r.data == password) {
                writeProtected = false;
                password.clear();
            }
        }
    }
    // The block is ignored when the device was protected at the start of the telegram.
    if (hasMfr && !protectedNow) {
        if (m_model == Model::Falcon) {
            applyFalconBlock(mfr);
        } else if (m_model == Model::TmpA && mfr.size() == 1) {
            // Bit 6 selects eight digits. Bit 7 switches the long layout only from version 2 on.
            eightDigits = uint8_t(mfr[0]) & 0x40;
            if (version >= 2)
                longTelegram = uint8_t(mfr[0]) & 0x80;
        }
    }
    return true;
}

bool FalconDevice::configure(const QString &key, const QString &value, QString *error)
{
    uint64_t v = 0;
    auto bad = [&](const QString &what) {
        if (error)
            *error = QStringLiteral("%1=%2: %3").arg(key, value, what);
        return false;
    };
    auto flag = [&](bool *out) {
        if (value != QLatin1String("0") && value != QLatin1String("1"))
            return bad(QStringLiteral("must be 0 or 1"));
        *out = value == QLatin1String("1");
        return true;
    };
    if (key == QLatin1String("model")) {
        Model m;
        if (!ModelFromName(value, &m))
            return bad(QStringLiteral("model must be falcon, tmpa, er500, tmpf or mj"));
        setModel(m);
        return true;
    }
    if (key == QLatin1String("time")) {
        // The string is parsed into m_fixed directly, which freezes the clock; m_offset is left as
        // it was.
        const QDateTime t = QDateTime::fromString(value, QStringLiteral("yyyy-MM-ddThh:mm"));
        if (!t.isValid())
            return bad(QStringLiteral("time must be yyyy-MM-ddThh:mm"));
        m_fixed = t;
        return true;
    }
    if (key == QLatin1String("long"))
        return flag(&longTelegram);
    if (key == QLatin1String("protect"))
        return flag(&writeProtected);
    if (key == QLatin1String("eeprom"))
        return flag(&eepromError);
    if (key == QLatin1String("warnings")) {
        if (!ParseNumber(value, 255, &v))
            return bad(QStringLiteral("warnings must be a byte"));
        warnings = uint8_t(v);
        return true;
    }
    if (key == QLatin1String("errors")) {
        if (!ParseNumber(value, 255, &v))
            return bad(QStringLiteral("errors must be a byte"));
        errorBits = uint8_t(v);
        // The same byte also sets the Mj flags: bit 2 low battery, bit 6 manipulation, bit 7
        // backflow.
        lowBattery = v & 0x04;
        manipulationAlarm = v & 0x40;
        backflowAlarm = v & 0x80;
        return true;
    }
    if (key == QLatin1String("volume")) {
        if (!ParseNumber(value, 999999999999ull, &v))
            return bad(QStringLiteral("volume must be 0..999999999999"));
        volume = v;
        return true;
    }
    if (key == QLatin1String("length")) {
        // d4 and d8 match in any case, but the 0x forms must match exactly.
        if (value.compare(QLatin1String("d4"), Qt::CaseInsensitive) == 0 || value == QLatin1String("0xD4"))
            mjLong8 = false;
        else if (value.compare(QLatin1String("d8"), Qt::CaseInsensitive) == 0 || value == QLatin1String("0xD8"))
            mjLong8 = true;
        else
            return bad(QStringLiteral("length must be d4 or d8"));
        return true;
    }
    if (key == QLatin1String("password")) {
        if (value.size() > 32)
            return bad(QStringLiteral("password must have at most 32 characters"));
        // Setting a password also turns protection on; a matching 0D FD 96 07 write unlocks it.
        password = value.toLatin1();
        writeProtected = true;
        return true;
    }
    // The base class gets the original key; only the name recorded in m_explicit is changed.
    QString k = key;
    if (k == QLatin1String("manufacturer"))
        k = QStringLiteral("man");
    if (!Device::configure(key, value, error))
        return false;
    // Only keys the base class accepts are recorded, so a rejected value does not stop later model
    // changes.
    m_explicit.insert(k);
    return true;
}

} // namespace sim
