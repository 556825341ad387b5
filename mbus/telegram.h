// EN 13757-3 telegram decoding: the fixed header, the variable data structure
// (every data record with its DIF/DIFE/VIF/VIFE chain) and the fixed data
// structure (CI 0x73), as pure functions of the telegram bytes.
//
//     const mbus::Telegram t = mbus::Decode(frame);   // 68 L L 68 C A CI ... CS 16
//     for (const mbus::Record &r : t.records) ...     // in telegram order
//     if (!t.error.isEmpty()) ...                     // decoded in part only
//
// Decode never reads outside the bytes it is given: a truncated or malformed
// record ends the decoding with the records found so far and an error text.
// Every byte of the telegram is also described by a Span (what it is and what
// it means), which the telegram inspector shows.
//
// Values are normalised to the base unit of their quantity: energy Wh, volume
// m³, mass kg, power W, volume flow m³/h, mass flow kg/h, temperature °C,
// temperature difference K, pressure bar, time s, voltage V, current A; dates
// and times are ISO 8601 texts.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

namespace mbus {

// One field of the telegram: `len` bytes from `pos` (counted from the first
// byte given to Decode), what they are and what they mean.
struct Span {
    int pos = 0;
    int len = 1;
    QString what;     // "DIF", "VIFE", "Data", "ID", "Checksum", ...
    QString meaning;  // "32-bit integer, instantaneous value", "Energy 10^3 Wh", ...
    int record = -1;  // index in Telegram::records, -1 outside records
};

// The telegram's header (which fields exist depends on the frame and the CI).
struct Header {
    std::optional<int> address;       // A field of a long frame
    std::optional<int> c;             // C field
    std::optional<int> ci;
    std::optional<QString> id;        // 8 digits, most significant first ("12345678")
    std::optional<QString> manufacturer; // three letters, "FFF" when not A..Z
    std::optional<int> version;
    std::optional<int> medium;        // medium code
    std::optional<QString> mediumText;
    std::optional<int> access;
    std::optional<int> status;
    std::optional<int> signature;     // configuration word of the long/short header (16 bits)
    // The security mode of a configuration word that names a defined
    // encryption mode, set only when the data could not be read as plain
    // records (then they are not decoded). Older meters put a "signature" of
    // any value there and send plain records: those are decoded.
    std::optional<int> securityMode;
};

enum class ValueKind {
    Null,    // no value (no data, invalid BCD, invalid date, ...)
    Number,  // `number` / `numberText`
    Text,    // `text`: date/time in ISO 8601, a text string, a hex string
};

struct Record {
    int pos = 0;            // first byte (the DIF) in the decoded bytes
    QByteArray raw;         // every byte of the record, DIF to the last data byte
    bool trailer = false;   // the 0F/1F manufacturer data at the end (raw: the bytes after the DIF)
    bool moreRecordsFollow = false; // the trailer was 1F

    uint64_t storage = 0;
    uint32_t tariff = 0;
    uint32_t subunit = 0;
    QString function;       // "instantaneous", "maximum", "minimum", "value during error", "manufacturer specific"
    QString quantity;       // "Energy", "Flow temperature", "Volume, per hour", ...
    ValueKind kind = ValueKind::Null;
    double number = 0;
    QString numberText;     // the number as printed ("12345000", "21.5", "-3")
    QString text;
    QString unit;           // "Wh", "m³/h", "°C", "" (dimensionless), ...

    // The value as one text for tables: the number, the text, or empty.
    QString valueText() const;
};

struct Telegram {
    bool longFrame = false;   // the bytes started with a long frame (68 L L 68)
    Header header;
    QList<Record> records;    // telegram order; fillers are not listed
    bool moreRecordsFollow = false; // the records ended with DIF 1F
    QString error;            // empty when everything decoded
    QList<Span> spans;        // every byte described, in order
    int size = 0;             // bytes given to Decode

    // The span of byte `pos` (nullptr outside the telegram).
    const Span *spanAt(int pos) const;
};

struct DecodeOptions {
    bool spans = true; // describe every byte in Telegram::spans (off: faster, for batches)
};

// Decodes one telegram: a long frame (68 L L 68 C A CI ... CS 16), or the
// application layer alone starting at the CI field. Also names short frames
// and the single character E5 (with an error: they carry no records).
// CI 72 (long header), 7A (short header), 78 (no header), 76 (long header,
// every multi-byte field most significant byte first), 73 (fixed data), 51
// (data sent to a slave), 70/71 (application error, alarm).
Telegram Decode(const QByteArray &bytes, const DecodeOptions &options = {});

// Hex text to bytes: pairs of hex digits in either case, separated by blanks,
// tabs or line breaks (a longer run of digits is read pair by pair); lines
// starting with '#' are comments. Empty optional for any other character or an
// odd number of digits in a run; *error then names the place.
std::optional<QByteArray> ParseHexText(const QByteArray &text, QString *error = nullptr);

// "04 06 39 30": two upper-case hex digits a byte, blank-separated.
QString HexSpaced(const QByteArray &bytes);

} // namespace mbus
