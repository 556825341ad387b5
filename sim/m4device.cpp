/*
 * Simulates the Tallux M4/M2 pulse adapters, in which every port answers as its own M-Bus slave
 * with a variable-data telegram built byte by byte. SND_UD records are parsed into pending changes
 * that are applied to a single target port only once the walk has finished. M4Device passes the
 * base's current request address to the model, then re-copies port 1's identity into the base
 * fields after each data write. Addresses 254/255 reach the selected port and 253 the port matched
 * by secondary selection; one clock and one access counter serve all ports.
 */
#include "sim/m4device.h"

namespace sim {

namespace {

constexpr uint8_t kRspUd = 0x08;
constexpr uint8_t kCiVariable = 0x72;

using sim::tk::Put;
using sim::tk::TypeG;

QByteArray bcd(uint32_t value, int bytes) { return sim::Device::BCD(value, bytes); }

} // namespace

// Ports get consecutive addresses and IDs. The ID wraps modulo 100000000 to stay eight digits, so
// firstId 41000001 gives 41000001..41000004. Monthly values rise from dueCounter: for port index
// 1, 11000 + 110·k, ending at 12540.
M4Model::M4Model(Variant variant, uint8_t generation, uint8_t firstAddress, uint32_t firstId)
    : m_variant(variant), m_generation(generation)
{
    // "KBR" packed as three 5-bit letters.
    manufacturer = uint16_t(((('K' - 64) << 10) | (('B' - 64) << 5) | ('R' - 64)));
    m_ports.resize(size_t(portCount()));
    for (int i = 0; i < portCount(); ++i) {
        Port &p = m_ports[size_t(i)];
        p.address = uint8_t(firstAddress + i);
        p.id = (firstId + uint32_t(i)) % 100000000u;
        p.counter = 12345u + 1111u * uint32_t(i);
        p.dueCounter = 10000u + 1000u * uint32_t(i);
        p.fabNo = 25110000u + uint32_t(i);
        p.operatingHours = 8760u + uint32_t(i);
        for (int k = 0; k < 15; ++k)
            p.monthly[size_t(k)] = p.dueCounter + uint32_t(k) * (100u + 10u * uint32_t(i));
        p.monthlyRef = Date{1, 11, 26};
    }
}

// Generations 0x12..0x14 use the new layout but stay short; both default generations, 0x18 and
// 0x42, allow long telegrams.
bool M4Model::longTelegramsSupported() const
{
    return (m_generation >= 0x15 && m_generation <= 0x1F)
        || (m_generation >= 0x42 && m_generation <= 0x4F);
}

bool M4Model::answers(uint8_t address) const
{
    return portOf(address) >= 0;
}

// 253 returns m_secondaryPort, which is -1 without a selection, so the port is not addressed. If
// two ports share an address, the lower index answers.
int M4Model::portOf(uint8_t address) const
{
    if (address == 254 || address == 255)
        return m_selected;
    if (address == 253)
        return m_secondaryPort;
    for (int i = 0; i < portCount(); ++i)
        if (m_ports[size_t(i)].address == address)
            return i;
    return -1;
}

namespace {
// Any 4-byte field that FromBCD rejects is treated as non-decimal and kept raw by the callers; the
// decoded value is discarded.
bool isDecimalBcd(const QByteArray &bytes)
{
    uint64_t ignored = 0;
    return sim::tk::FromBCD(bytes, &ignored);
}
} // namespace

QByteArray M4Model::userData(int portIndex)
{
    const Port &p = m_ports.at(size_t(portIndex));
    const bool isNew = newLayout();
    const bool isLong = p.longTelegram && longTelegramsSupported();

    // Bits 3 and 7 of the configured status are replaced. The new layout reports EEPROM error and
    // write protection there, while the old layout leaves them clear and puts protection in the
    // manufacturer flags instead.
    uint8_t st = status & uint8_t(~0x88);
    if (isNew) {
        if (writeProtected)
            st |= 0x80;
        if (eepromError)
            st |= 0x08;
    }

    QByteArray u;
    Put(u, {kRspUd, p.address, kCiVariable});
    u += p.idRaw.isEmpty() ? bcd(p.id, 4) : p.idRaw;
    // The access number goes up by one per answer and wraps after 255; the last two zero bytes are
    // the signature.
    Put(u, {manufacturer & 0xFF, manufacturer >> 8, m_generation, p.medium, m_access++, st, 0, 0});
    // A[19]: counter
    Put(u, {0x0C, p.vif});
    u += p.counterRaw.isEmpty() ? bcd(p.counter, 4) : p.counterRaw;
    // A[25]: clock
    Put(u, {0x04, 0x6D});
    u += sim::tk::TypeF(clock());
    // A[31]: due date
    Put(u, {0x42, 0x6C});
    u += TypeG(p.due);
    // A[35]: counter at the due date
    Put(u, {0x4C, p.vif});
    u += bcd(p.dueCounter, 4);
    // A[41]: next due date (storage 2)
    Put(u, {0x82, 0x01, 0x6C});
    u += TypeG(p.nextDue);

    // One shared byte with bit i for port i's input, so inputs on ports 1 and 3 give 0x05 in every
    // port's block.
    uint8_t inputs = 0;
    for (int i = 0; i < portCount(); ++i)
        if (m_ports[size_t(i)].input)
            inputs |= uint8_t(1u << i);
    auto portBlock = [&]() {
        // The port index is masked to one bit on M2 and two on M4; port index 3 with tariff A
        // gives 0x13. A divider of 256 goes out as 0, matching the write decoding.
        uint8_t flags = uint8_t(portIndex & (m_variant == Variant::M2 ? 0x01 : 0x03));
        if (p.tariffA)
            flags |= 0x10;
        if (p.tariffB)
            flags |= 0x20;
        if (p.longPulse)
            flags |= 0x40;
        Put(u, {flags, p.multiplierBcd, p.divider & 0xFF, inputs});
    };

    if (!isNew) {
        // A[46]: manufacturer data, old layout
        uint8_t flags = uint8_t((portIndex & 0x03) << 1);
        if (p.fractal)
            flags |= 0x01;
        if (writeProtected)
            flags |= 0x08;
        Put(u, {0x0F, flags, p.multiplierBcd, p.vif, 0x00});
    } else if (!isLong) {
        Put(u, {0x0F});
        portBlock();
    } else {
        // A[46]: fabrication number .. A[172]
        TalluxLongBlock block{bcd(p.fabNo, 4), p.operatingHours, errorFlags, p.monthlyRef, p.vif, {},
                              versionBlock, firmware, softwareVersion};
        for (uint32_t value : p.monthly)
            block.monthly << bcd(value, 4);
        u += block.bytes();
        portBlock();
    }
    return u;
}

QByteArray TalluxLongBlock::bytes() const
{
    QByteArray u;
    Put(u, {0x0C, 0x78});
    u += fabNo;
    Put(u, {0x04, 0x22});
    u += sim::Device::LE(operatingHours, 4);
    Put(u, {0x01, 0xFD, 0x17, errorFlags});
    Put(u, {0xC2, 0x01, 0x6C});
    u += TypeG(monthlyRef);
    for (int k = 0; k < int(monthly.size()); ++k) {
        // The oldest value takes storage 17 and the newest storage 3. Storage 17 gives DIF 0xCC
        // and DIFE 0x08, while storage 16 gives 0x8C and 0x08, because bit 0 of the storage number
        // goes to DIF bit 6.
        const int storage = 17 - k;
        Put(u, {0x8C | ((storage & 1) << 6), (storage >> 1) & 0x0F, vif});
        u += monthly[k];
    }
    if (versionBlock) {
        Put(u, {0x02, 0xFD, 0x0E, firmware & 0xFF, firmware >> 8, 0x0F});
        // A shorter version is padded with spaces and a longer one cut to five characters, then
        // sent reversed: "V2.05" goes out as "50.2V".
        const QByteArray sw = softwareVersion.leftJustified(5, ' ', true);
        for (int i = 4; i >= 0; --i)
            u.append(sw[i]);
        // Three reserved zeros, the error flags a second time (they also appear in the 01 FD 17
        // record), then one reserved zero.
        Put(u, {0, 0, 0, errorFlags, 0});
    } else {
        Put(u, {0x0F});
    }
    return u;
}

QByteArray M4Model::respondUD2(uint8_t address)
{
    const int p = portOf(address);
    // An empty array means the address is not answered at all.
    if (p < 0)
        return {};
    return sim::Device::Frame(userData(p));
}

void M4Model::setDue(int port, const Date &d)
{
    // Generations below 0x15 keep one due date for every port, so the port argument only matters
    // from 0x15 on.
    if (sharedDueDates()) {
        for (Port &p : m_ports)
            p.due = d;
    } else {
        m_ports.at(size_t(port)).due = d;
    }
}

void M4Model::setNextDue(int port, const Date &d)
{
    if (sharedDueDates()) {
        for (Port &p : m_ports)
            p.nextDue = d;
    } else {
        m_ports.at(size_t(port)).nextDue = d;
    }
}

void M4Model::freeze(int port)
{
    const QDate today = clock().date();
    // Two-digit year as Date keeps it: a clock on the 15th of March 2026 gives {15, 3, 26}.
    const Date d{today.day(), today.month(), today.year() % 100};
    // With shared due dates every port's counter is frozen, not just the addressed one, to match
    // the shared date.
    if (sharedDueDates()) {
        for (Port &p : m_ports)
            p.dueCounter = p.counter;
    } else {
        m_ports.at(size_t(port)).dueCounter = m_ports.at(size_t(port)).counter;
    }
    setDue(port, d);
}

bool M4Model::sndUD(uint8_t address, uint8_t ci, const QByteArray &data)
{
    const int addressed = portOf(address);
    if (addressed < 0)
        return false;
    const auto at = [&](int i) { return uint8_t(data[i]); };

    if (ci == 0x54) {
        freeze(addressed);
        return true;
    }
    // Every CI other than 0x51 and 0x54 is acknowledged with no change, including CI 0x50, which
    // M4Device handles before calling here.
    if (ci != 0x51)
        return true;   // acknowledged, not understood

    // Adapter commands in manufacturer-specific form.
    if (!data.isEmpty() && at(0) == 0x0F) {
        // 0F p selects the port only in the old layout; the new layout selects with 01 7F p. Since
        // p must be below the port count, 0F 55 can never be read as a selection.
        if (data.size() == 2 && !newLayout() && at(1) < portCount()) {
            m_selected = at(1);
            return true;
        }
        if (data.size() == 2 && at(1) == 0x55) {
            // Nothing in sndUD clears write protection again.
            writeProtected = true;
            return true;
        }
        if (data.size() == 2 && (at(1) == 0x77 || at(1) == 0x99)) {
            extraCommands.append(data);
            return true;
        }
        if (data.size() == 5 && at(1) == 0xAA && at(2) == 0x55 && at(3) == 0x00) {
            // Only recorded; the variant and port count stay as constructed.
            variantCommand = at(4);
            return true;
        }
        if (data.size() == 6 && at(1) == 0xAA && at(2) == 0x55 && at(3) == 0x01) {
            // The new packed code is copied into the base fields by syncIdentity after the write.
            manufacturer = uint16_t(at(4) | (at(5) << 8));
            return true;
        }
    }

    // Records of a port write.
    std::optional<int> selector;
    // Changes wait in optionals until the walk ends, so a truncated or unsupported record leaves
    // every port untouched.
    std::optional<uint8_t> newAddress, newMedium, newVif;
    std::optional<uint32_t> newId, newCounter;
    QByteArray newIdBytes, newCounterBytes;
    std::optional<QDateTime> newClock;
    std::optional<Date> newNextDue;
    QByteArray mfr;

    bool complete = true;
    for (const sim::tk::Rec &r : sim::tk::Walk(data, &complete)) {
        // A manufacturer-specific record ends the walk; its bytes are read below as flags,
        // multiplier and divider.
        if (r.manufacturer()) {
            mfr = r.data;
            break;
        }
        if (r.special() || (r.dif & 0x0F) == 0x0D)
            return true;   // no fixed length: acknowledged, ignored
        const uint8_t dif = r.dif;
        const uint8_t plainVif = r.vif & 0x7F;
        const QByteArray &v = r.data;
        const int len = int(v.size());

        const uint8_t coding = dif & 0x0F;
        if (dif == 0x01 && plainVif == 0x7F && len == 1) {
            // Ignored in the old layout and for port numbers beyond the port count.
            if (newLayout() && uint8_t(v[0]) < portCount())
                selector = uint8_t(v[0]);
        } else if (dif == 0x01 && plainVif == 0x7A) {
            newAddress = uint8_t(v[0]);
        } else if (dif == 0x07 && plainVif == 0x79) {
            newId = uint32_t(sim::tk::BcdValue(v.left(4)));
            newIdBytes = v.left(4);
            // Of the eight data bytes, the first four are the ID and the eighth the medium.
            newMedium = uint8_t(v[7]);
        } else if (coding == 0x0C && (dif & 0x70) == 0 && !(dif & 0x80)) {
            newVif = plainVif;
            newCounter = uint32_t(sim::tk::BcdValue(v));
            newCounterBytes = v.left(4);
        } else if (dif == 0x04 && plainVif == 0x6D) {
            const uint8_t b0 = uint8_t(v[0]), b1 = uint8_t(v[1]);
            const Date d = sim::tk::DateOfG(v.mid(2, 2));
            // Minutes come from the low 6 bits of byte 0 and hours from the low 5 bits of byte 1,
            // with seconds set to zero. An impossible date gives an invalid time, which is
            // rejected before setClock.
            newClock = QDateTime(QDate(2000 + d.year, d.month, d.day), QTime(b1 & 0x1F, b0 & 0x3F));
        } else if (dif == 0x42 && plainVif == 0x6C) {
            newNextDue = sim::tk::DateOfG(v);
        }
    }
    if (!complete)
        return true;   // cut short: acknowledged, ignored

    int target = addressed;
    // An explicit selection wins and also becomes the port answering 254. Without one, a write to
    // 254 targets the port named in the block's flags, and an out-of-range number falls back to
    // the addressed port.
    if (selector) {
        target = *selector;
        m_selected = target;
    } else if (address == 254 && mfr.size() >= 1) {
        const uint8_t flags = uint8_t(mfr[0]);
        target = newLayout() ? (flags & (m_variant == Variant::M2 ? 0x01 : 0x03)) : ((flags >> 1) & 0x03);
        if (target >= portCount())
            target = addressed;
    }
    // Write protection blocks the counter and the port block, but not the address, ID, medium,
    // clock or next due date.
    Port &p = m_ports.at(size_t(target));

    if (newAddress)
        p.address = *newAddress;
    if (newId) {
        p.id = *newId;
        // A decimal ID is kept as a number; anything else, such as 1234ABCD, is sent back byte for
        // byte.
        p.idRaw = isDecimalBcd(newIdBytes) ? QByteArray() : newIdBytes;
    }
    if (newMedium)
        p.medium = *newMedium;
    if (newCounter && !writeProtected) {
        p.counter = *newCounter;
        p.counterRaw = isDecimalBcd(newCounterBytes) ? QByteArray() : newCounterBytes;
        p.vif = *newVif;
    }
    if (newClock && newClock->isValid())
        setClock(*newClock);
    if (newNextDue)
        setNextDue(target, *newNextDue);
    if (mfr.size() >= 3 && !writeProtected) {
        const uint8_t flags = uint8_t(mfr[0]);
        p.multiplierBcd = uint8_t(mfr[1]);
        if (newLayout()) {
            p.tariffA = flags & 0x10;
            p.tariffB = flags & 0x20;
            p.longPulse = flags & 0x40;
            // A divider byte of 0 stands for 256.
            p.divider = uint8_t(mfr[2]) == 0 ? 256 : uint8_t(mfr[2]);
        } else {
            p.fractal = flags & 0x01;
        }
    }
    return true;
}

bool M4Model::appReset(uint8_t address, std::optional<uint8_t> subCode)
{
    // Only 254 is mapped directly; 253 and 255 go through portOf.
    const int p = address == 254 ? m_selected : portOf(address);
    if (p < 0)
        return false;
    if (!subCode)
        return true;
    Port &port = m_ports.at(size_t(p));
    switch (*subCode) {
    case 0x30:
        // On generations without long telegrams the request is acknowledged but changes nothing.
        if (longTelegramsSupported())
            port.longTelegram = true;
        break;
    case 0x20:
        port.longTelegram = false;
        break;
    case 0x80:
        // Clears the monthly values of this port only.
        port.monthly.fill(0);
        break;
    default:
        break;
    }
    return true;
}

bool M4Model::selectSecondary(const QByteArray &data)
{
    // The old selection is dropped first, so a failed match leaves no port at 253.
    m_secondaryPort = -1;
    if (data.size() != 8)
        return false;
    for (int i = 0; i < portCount(); ++i) {
        const Port &p = m_ports[size_t(i)];
        // The ID is compared as the number whose hex digits are the BCD digits: ID 41000001 is
        // sent as 01 00 00 41 and read as 0x41000001.
        const uint32_t id = uint32_t(sim::tk::FromLE(p.idRaw.isEmpty() ? bcd(p.id, 4) : p.idRaw));
        if (sim::Device::SelectionMatches(data, id, manufacturer, m_generation, p.medium)) {
            m_secondaryPort = i;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------

M4Device::M4Device(M4Model::Variant variant)
    : m_model(variant, variant == M4Model::Variant::M4 ? 0x18 : 0x42,
              variant == M4Model::Variant::M4 ? 10 : 20,
              variant == M4Model::Variant::M4 ? 41000001u : 42000001u)
{
    // The base identity fields must match port 1 from the start for the bus log and address
    // lookup.
    syncIdentity();
}

void M4Device::syncIdentity()
{
    // The base's identity fields describe port 1 (bus log, deviceAt()).
    address = m_model.port(0).address;
    const M4Model::Port &first = m_model.port(0);
    id = uint32_t(sim::tk::FromLE(first.idRaw.isEmpty() ? BCD(first.id, 4) : first.idRaw));
    version = m_model.generation();
    manufacturer = m_model.manufacturer;
    medium = m_model.port(0).medium;
}

QString M4Device::kind() const
{
    return m_model.variant() == M4Model::Variant::M4 ? QStringLiteral("m4") : QStringLiteral("m2");
}

// Only the ports' primary addresses are listed here; 253..255 are resolved by the model when
// answering.
bool M4Device::hasAddress(uint8_t a) const
{
    for (int i = 0; i < m_model.portCount(); ++i)
        if (m_model.port(i).address == a)
            return true;
    return false;
}

QByteArray M4Device::answerUD2()
{
    return m_model.respondUD2(requestAddress);
}

bool M4Device::applyData(uint8_t ci, const QByteArray &data)
{
    // The first data byte is the reset subcode; an empty reset passes -1, which the model treats
    // as acknowledged without change.
    if (ci == 0x50)
        return applicationReset(data.isEmpty() ? -1 : uint8_t(data[0]));
    const bool ack = m_model.sndUD(requestAddress, ci, data);
    // Runs after every write, because a write can change port 1's address, ID or medium, or the
    // manufacturer.
    syncIdentity();
    return ack;
}

bool M4Device::applicationReset(int subCode)
{
    return m_model.appReset(requestAddress, subCode < 0 ? std::nullopt : std::optional<uint8_t>(uint8_t(subCode)));
}

bool M4Device::matchesSelection(const QByteArray &data) const
{
    return m_model.selectSecondary(data);
}

bool M4Device::configure(const QString &key, const QString &value, QString *error)
{
    const auto bad = [&]() {
        if (error)
            *error = QStringLiteral("%1: bad value \"%2\" for %3").arg(kind(), value, key);
        return false;
    };
    uint64_t n = 0;
    if (key == QLatin1String("address")) {
        // All ports must fit at or below 250: an M4 starting at 248 would need 251 and is
        // rejected.
        if (!sim::ParseNumber(value, 250, &n) || n + uint64_t(m_model.portCount()) - 1 > 250)
            return bad();
        for (int i = 0; i < m_model.portCount(); ++i)
            m_model.port(i).address = uint8_t(n + uint64_t(i));
        address = uint8_t(n);
        return true;
    }
    if (key == QLatin1String("id")) {
        bool ok = false;
        const uint32_t v = value.toUInt(&ok);
        // Decimal IDs are limited to 99999996 so that port 4's ID, which is three higher, still
        // has eight digits.
        if (ok && value.size() <= 8 && v <= 99999999u - 3u) {
            for (int i = 0; i < m_model.portCount(); ++i) {
                m_model.port(i).id = v + uint32_t(i);
                m_model.port(i).idRaw.clear();
            }
            syncIdentity();
            return true;
        }
        // An ID with hex digits (an unconfigured adapter reports FFFFFFFF):
        // every port reports it as given.
        const uint32_t hex = value.toUInt(&ok, 16);
        // Every port gets the same four bytes in little-endian order. A decimal value over the
        // limit ends up here too: 99999999 is read as hex and becomes 99 99 99 99 on all ports.
        if (!ok || value.isEmpty() || value.size() > 8)
            return bad();
        for (int i = 0; i < m_model.portCount(); ++i) {
            QByteArray raw;
            for (int k = 0; k < 4; ++k)
                raw += char(uint8_t(hex >> (8 * k)));
            m_model.port(i).idRaw = raw;
        }
        syncIdentity();
        return true;
    }
    if (key == QLatin1String("version")) {
        if (!sim::ParseNumber(value, 255, &n))
            return bad();
        // The generation decides the layout, long-telegram support and shared due dates for every
        // later answer.
        m_model.setGeneration(uint8_t(n));
        version = uint8_t(n);
        return true;
    }
    if (key == QLatin1String("port")) {
        if (!sim::ParseNumber(value, uint64_t(m_model.portCount()), &n) || n < 1)
            return bad();
        m_model.selectPort(int(n) - 1);
        return true;
    }
    if (key == QLatin1String("long") || key == QLatin1String("protect") || key == QLatin1String("eeprom")) {
        if (!sim::ParseNumber(value, 1, &n))
            return bad();
        if (key == QLatin1String("long")) {
            // Still subject to longTelegramsSupported when the answer is built.
            for (int i = 0; i < m_model.portCount(); ++i)
                m_model.port(i).longTelegram = n != 0;
        } else if (key == QLatin1String("protect")) {
            m_model.writeProtected = n != 0;
        } else {
            m_model.eepromError = n != 0;
        }
        return true;
    }
    if (key == QLatin1String("status")) {
        if (!sim::ParseNumber(value, 255, &n))
            return bad();
        // In the model's copy, bits 3 and 7 are later overwritten by userData.
        m_model.status = uint8_t(n);
        status = uint8_t(n);
        return true;
    }
    if (key == QLatin1String("errors")) {
        if (!sim::ParseNumber(value, 255, &n))
            return bad();
        m_model.errorFlags = uint8_t(n);
        return true;
    }
    if (key == QLatin1String("man")) {
        if (!setManufacturer(value))
            return bad();
        m_model.manufacturer = manufacturer;
        return true;
    }
    if (key == QLatin1String("sw")) {
        if (value.size() != 5)
            return bad();
        m_model.softwareVersion = value.toLatin1();
        return true;
    }
    return Device::configure(key, value, error);
}

} // namespace sim
