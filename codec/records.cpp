/*
 * Builds SND_UD record bytes from a header and a payload. A payload of the wrong size makes the
 * builder return an empty array, and Join returns empty when any part is empty, so one bad
 * argument fails the whole write.
 */
#include "codec/records.h"

namespace rec {

QByteArray Bytes(std::initializer_list<int> bytes)
{
    QByteArray out;
    out.reserve(int(bytes.size()));
    // Each int is cut to its low byte: -1 becomes 0xFF.
    for (int b : bytes)
        out.append(char(uint8_t(b)));
    return out;
}

QByteArray PrimaryAddress(uint8_t address) { return Bytes({0x01, 0x7A, address}); }

QByteArray IdMedium(const QByteArray &id4, uint8_t medium)
{
    if (id4.size() != 4)
        return {};
    return Bytes({0x07, 0x79}) + id4 + Bytes({0xFF, 0xFF, 0xFF, medium});
}

QByteArray Id(const QByteArray &id4)
{
    if (id4.size() != 4)
        return {};
    return Bytes({0x0C, 0x79}) + id4;
}

QByteArray FabricationNo(const QByteArray &bcd4)
{
    if (bcd4.size() != 4)
        return {};
    return Bytes({0x0C, 0x78}) + bcd4;
}

QByteArray Counter(uint8_t vif, const QByteArray &bcd4)
{
    if (bcd4.size() != 4)
        return {};
    return Bytes({0x0C, vif}) + bcd4;
}

QByteArray DateTime(const QByteArray &typeF)
{
    if (typeF.size() != 4)
        return {};
    return Bytes({0x04, 0x6D}) + typeF;
}

// Produces the same bytes as NextDue, including its size check.
QByteArray DueDate(const QByteArray &typeG) { return NextDue(typeG); }

QByteArray NextDue(const QByteArray &typeG)
{
    if (typeG.size() != 2)
        return {};
    return Bytes({0x42, 0x6C}) + typeG;
}

QByteArray DueDateTime(const QByteArray &typeF)
{
    if (typeF.size() != 4)
        return {};
    return Bytes({0x44, 0x6D}) + typeF;
}

QByteArray YearlyDue(const QByteArray &typeG)
{
    if (typeG.size() != 2)
        return {};
    return Bytes({0x42, 0xEC, 0x7E}) + typeG;
}

QByteArray Integer(std::initializer_list<int> header, int64_t value, int size)
{
    if (size < 1 || size > 8)
        return {};
    QByteArray out = Bytes(header);
    const uint64_t v = uint64_t(value);
    // Bytes beyond size are dropped: 70000 (0x011170) with size 2 gives 70 11.
    for (int i = 0; i < size; ++i)
        out.append(char(uint8_t(v >> (8 * i))));
    return out;
}

// No size check here: empty data still gives the single byte 0x0F, so Join does not fail on it.
QByteArray Manufacturer(const QByteArray &data) { return Bytes({0x0F}) + data; }
QByteArray Manufacturer(std::initializer_list<int> data) { return Bytes({0x0F}) + Bytes(data); }
QByteArray PortSelect(uint8_t portIndex) { return Bytes({0x01, 0x7F, portIndex}); }

QByteArray Join(std::initializer_list<QByteArray> parts)
{
    QByteArray out;
    for (const QByteArray &p : parts) {
        // One empty part empties the whole result; an empty list of parts also yields an empty
        // array.
        if (p.isEmpty())
            return {};
        out += p;
    }
    return out;
}

} // namespace rec
