/*
 * Simulates a water meter with one long telegram. It carries current values, twelve monthly
 * date/volume pairs and a manufacturer trailer with period, alarm and backward flags. applyData
 * handles identity and clock writes and splits manufacturer records into fixed-length commands.
 * command() logs each command in commands and applies it to the fields that records() reports.
 */
#include "sim/evodevice.h"

namespace sim {

EvoDevice::EvoDevice()
{
    setManufacturer(QStringLiteral("MAD"));
    address = 28;
    id = 0x28000001;
    version = 0x34;
    medium = 0x16;
    // The clock starts fixed, so the type F record repeats until a time key or an 04 6D write.
    clock.fix(QDateTime(QDate(2026, 3, 15), QTime(13, 45)));
    // The monthly volumes fall by 2000 per month back, from 300000 at k = 0 to 278000 at k = 11.
    for (int k = 0; k < 12; ++k)
        monthly[size_t(k)] = uint32_t(300000 - 2000 * k);
}

QByteArray EvoDevice::records()
{
    tk::Telegram t;
    // Six BCD bytes hold twelve digits, the same range the fab key accepts.
    t.rec({0x0E, 0x78}, BCD(fabNo, 6));
    t.rec({0x04, 0x6D}, tk::TypeF(clock.now()));
    t.rec({0x04, 0x13}, LE(counter, 4));
    t.rec({0x04, 0x93, 0x3C}, LE(backward, 4));
    t.rec({0x44, 0x13}, LE(dueCounter, 4));
    t.rec({0x42, 0x6C}, tk::TypeG(dueDate));
    // Storage 2 + k holds the month k months before newestMonth, so storage 2 is the newest and
    // storage 13 is eleven months older.
    for (int k = 0; k < 12; ++k) {
        t.raw(tk::StorageHeader(0x02, 2 + k, 0x6C) + tk::TypeG(newestMonth.addMonths(-k)));
        t.raw(tk::StorageHeader(0x04, 2 + k, 0x13) + LE(monthly[size_t(k)], 4));
    }
    t.rec({0x42, 0xEC, 0x7E}, tk::TypeG(nextDue));
    // The trailer is 0F and eight bytes: two zeros, period, three zeros, then alarms and backFlags
    // as its last two bytes.
    t.raw(tk::Bytes({0x0F, 0, 0, period, 0, 0, 0, alarms, backFlags}));
    return t.bytes;
}

void EvoDevice::command(const QByteArray &cmd)
{
    if (cmd.isEmpty())
        return;
    // Each non-empty command is logged before its length and content are checked, so malformed
    // ones are recorded too.
    commands << cmd;
    uint64_t v = 0;
    switch (uint8_t(cmd[0])) {
    case 0x03:
        // A valid command is seven bytes: the command byte and six BCD bytes. If the BCD decode
        // fails, fabNo stays unchanged.
        if (cmd.size() == 7 && tk::FromBCD(cmd.mid(1), &v))
            fabNo = v;
        break;
    case 0x04:
        alarms &= 0x68; // the "before" flags and the firmware flag stay
        // Only bit 6, the "backward before" flag, survives.
        backFlags &= 0x40;
        break;
    case 0x05:
        // The command byte, a two-byte type G date and the period. An invalid date leaves both
        // nextDue and period unchanged.
        if (cmd.size() == 4 && tk::DateFromG(cmd.mid(1, 2)).isValid()) {
            nextDue = tk::DateFromG(cmd.mid(1, 2));
            period = uint8_t(cmd[3]);
        }
        break;
    case 0x06:
        if (cmd.size() == 5)
            counter = uint32_t(tk::FromLE(cmd.mid(1)));
        break;
    case 0x07:
        // This resets the volume and the current backward flag, the same way 0x04 treats
        // backFlags.
        backward = 0;
        backFlags &= 0x40;
        break;
    default:
        break;
    }
}

bool EvoDevice::applyData(uint8_t ci, const QByteArray &data)
{
    if (ci != 0x51)
        return Device::applyData(ci, data);
    for (const tk::Rec &r : tk::Walk(data)) {
        if (tk::ApplyIdentity(*this, r, tk::Address | tk::IdMedium)) {
            continue;
        } else if (r.is({0x04, 0x6D})) {
            clock.set(tk::DateTimeFromF(r.data));
        } else if (r.manufacturer()) {
            // Commands of known length one after the other, each after a 0F.
            static const int kLength[8] = {-1, -1, -1, 7, 1, 4, 5, 1};
            // Lengths include the command byte, and codes 0 to 2 or above 7 are unknown. For
            // example, data 06 01 02 03 04 0F 07 gives command 06 with four bytes, skips the 0F,
            // then gives 07.
            const QByteArray &m = r.data;
            int i = 0;
            while (i < m.size()) {
                const uint8_t c = uint8_t(m[i]);
                const int len = c < 8 ? kLength[c] : -1;
                // An unknown code or a truncated command stops the scan of this record; commands
                // already run stay applied.
                if (len < 0 || i + len > m.size())
                    break;
                command(m.mid(i, len));
                i += len;
                // The 0F between commands is optional; one is skipped when present.
                if (i < m.size() && uint8_t(m[i]) == 0x0F)
                    ++i;
            }
        }
    }
    return true;
}

bool EvoDevice::configure(const QString &key, const QString &value, QString *error)
{
    uint64_t v = 0;
    if (key == QLatin1String("fab")) {
        // The limit allows twelve digits, which fit the six BCD bytes sent.
        if (!tk::Number(key, value, 999999999999ULL, &v, error))
            return false;
        fabNo = v;
        return true;
    }
    if (key == QLatin1String("counter") || key == QLatin1String("backward") || key == QLatin1String("duecounter")) {
        if (!tk::Number(key, value, 0xFFFFFFFFULL, &v, error))
            return false;
        (key == QLatin1String("counter") ? counter : key == QLatin1String("backward") ? backward : dueCounter) =
            uint32_t(v);
        return true;
    }
    if (key == QLatin1String("due"))
        return tk::DateParam(key, value, &dueDate, error);
    if (key == QLatin1String("nextdue"))
        return tk::DateParam(key, value, &nextDue, error);
    if (key == QLatin1String("period") || key == QLatin1String("alarms") || key == QLatin1String("backflags")) {
        if (!tk::Number(key, value, 255, &v, error))
            return false;
        (key == QLatin1String("period") ? period : key == QLatin1String("alarms") ? alarms : backFlags) = uint8_t(v);
        return true;
    }
    if (key == QLatin1String("errors")) {
        if (!tk::Number(key, value, 255, &v, error))
            return false;
        // Only bits 2 to 4 are replaced. For example, status 0x01 with errors=0xFF becomes 0x1D.
        status = uint8_t((status & ~0x1C) | (v & 0x1C));
        return true;
    }
    if (key == QLatin1String("time"))
        return tk::ClockParam(clock, value, error);
    return Device::configure(key, value, error);
}

} // namespace sim
