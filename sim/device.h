// Simulated M-Bus slave: the base class of every device model.
//
// A device holds what a real slave keeps about itself (primary address,
// identification number, manufacturer, version, medium, access number,
// status byte, baud rate) and lays out its own answers byte by byte. The bus
// (sim/bus.h) does the link layer: it parses the master's frames, decides which
// devices are addressed, handles SND_NKE, the frame count bit, the secondary
// selection and the baud switch, and calls the virtuals below for the rest.
//
// Writing a model:
//   class MyMeter : public sim::Device {
//   public:
//       MyMeter() { setManufacturer("ABC"); version = 0x12; medium = 0x04; }
//       QString kind() const override { return "mymeter"; }
//       QByteArray records() override { return QByteArray::fromHex("0406...."); }
//       bool applyData(uint8_t ci, const QByteArray &data) override;  // writes
//   };
// A model whose telegram is not "CI 0x72 + 12-byte header + records" overrides
// answerUD2() and builds the whole frame (LongFrame() helps).
//
// Everything runs on the thread that owns the bus (the GUI thread in the
// program, the main thread in tessam-sim).
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

namespace sim {

// Line faults a device or the whole bus can put on its answers.
enum class Fault {
    None,
    Silence,      // no answer at all
    Noise,        // one noise byte (0xFF) before the answer
    Checksum,     // long frame with a wrong checksum
    StopByte,     // long frame whose last byte is not 0x16
    LengthBytes,  // long frame whose two length bytes differ
    SecondStart,  // long frame whose fourth byte is not 0x68
    Truncated,    // long frame cut off after half its bytes
    Garbage,      // bytes that are no frame at all instead of the answer
};

// Names used on the command line and in device parameters
// ("silence", "noise", "checksum", "stop", "length", "start", "truncated", "garbage").
QString FaultName(Fault f);
bool FaultFromName(const QString &name, Fault *f);
QStringList FaultNames();

// A fault setting: what to do, and whether only for the next answer it fits
// (Checksum..Truncated fit long frames only, the others any answer).
struct FaultSetting {
    Fault fault = Fault::None;
    bool once = false;
};

struct FailPattern; // sim/failpattern.h

// key=value parameters of a device, in the order given (keys may repeat,
// e.g. file=a.hex,file=b.hex).
using Params = QList<QPair<QString, QString>>;

class Device {
public:
    Device();
    virtual ~Device();
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    // Short kind name as used by --device KIND:... ("en13757", "replay", ...).
    virtual QString kind() const = 0;

    // ---- Identity (a model sets its defaults in its constructor) ----------
    uint8_t address = 0;       // primary address 0..250
    uint32_t id = 0;           // identification number as 8 BCD digits: 0x12345678 = "12345678"
    uint16_t manufacturer = 0; // EN 13757-3 code, see setManufacturer()
    uint8_t version = 0;
    uint8_t medium = 0;
    uint8_t accessNo = 0;      // put into each new answer, then incremented
    uint8_t status = 0;        // status byte of the fixed header
    uint16_t signature = 0;    // last two bytes of the fixed header
    int baud = 2400;           // the rate the device listens and answers at

    // Per-device line behaviour (added to / overriding the bus's).
    int answerDelayMs = 0;     // extra delay before this device answers
    FaultSetting fault;        // used instead of the bus's fault when not None
    // Readouts that fail on purpose (key fail=PATTERN[:FAULT], sim/failpattern.h).
    std::shared_ptr<FailPattern> failPattern;

    // A device that acknowledges no SND_UD with CI 0x51 and takes none of its
    // data (a write-protected meter), and one that goes silent for good after
    // answering vanishAfter frames (pulled off the bus; -1: never).
    bool readOnly = false;
    int vanishAfter = -1;
    // A device that acknowledges SND_UD with CI 0x51 but keeps its values.
    bool ignoresWrites = false;

    // Whether the device answers the test address 254. Real devices can have
    // it switched off; the demo bus uses that so 254 reaches one device alone.
    bool answersTestAddress = true;

    // A device that answers at more than one primary address (a module with
    // one slave address per port) overrides this. Default: a == address.
    virtual bool hasAddress(uint8_t a) const { return a == address; }
    // The address the request being handled was sent to (0..250, 253, 254 or
    // 255); set by the bus before it calls answerUD2(), applyData(),
    // applicationReset() or linkReset().
    uint8_t requestAddress = 0;

    // Link state, kept by the bus.
    bool selected = false;     // selected by secondary address (answers at 253)
    int lastFcb = -1;          // frame count bit of the last REQ_UD2 answered, -1: none
    QByteArray lastAnswer;     // that answer, repeated when the bit did not toggle

    // "ABC" -> ((A-64) << 10) | ((B-64) << 5) | (C-64). False for anything
    // but three letters A..Z (the code is left unchanged then).
    bool setManufacturer(const QString &letters);
    QString manufacturerText() const;  // three letters, or "???" when not A..Z
    // "12345678" or "12AB45CD" (1..8 digits 0-9 or A-F, padded on the left) -> id.
    // False on bad text.
    bool setIdText(const QString &digits);
    QString idText() const;            // 8 hex digits of id, most significant first

    // ---- Answers ----------------------------------------------------------
    // CI of the RSP_UD built by the default answerUD2().
    virtual uint8_t answerCI() const { return 0x72; }
    // Data records following the fixed header in the default answerUD2().
    // Called before the fixed header is laid out, so it may set status bits.
    virtual QByteArray records() { return {}; }
    // The complete RSP_UD long frame for a new REQ_UD2 (not called when the
    // bus repeats the last answer). Default:
    //   LongFrame(0x08, address, answerCI(), FixedHeader() + records()).
    // The bus increments accessNo after each call.
    virtual QByteArray answerUD2();

    // ---- Requests ---------------------------------------------------------
    // SND_UD with this CI and user data reached the device (not CI 0x52 to
    // address 253 and not the baud-switch CIs 0xB8..0xBF: the bus handles
    // those). Return true to acknowledge with 0xE5, false to stay silent.
    // Default: CI 0x50 -> applicationReset(); 0x51, 0x54, 0x5B, 0xEE, 0xB1,
    // 0xB6 and 0x52 (to the own address) -> acknowledged, nothing changes;
    // any other CI -> silent.
    virtual bool applyData(uint8_t ci, const QByteArray &data);
    // CI 0x50 without data (subCode -1) or with a sub-code byte.
    // Default: acknowledges (returns true), nothing else.
    virtual bool applicationReset(int subCode);
    // SND_NKE reached the device (after the bus has reset its frame count
    // state). Default: nothing.
    virtual void linkReset();
    // The 8 data bytes of a selection (CI 0x52): id0..id3 (least significant
    // first), manufacturer low, high, version, medium. Default: compares with
    // the identity, where an ID nibble 0xF, manufacturer 0xFFFF, version 0xFF
    // and medium 0xFF match anything. Data of another length never matches.
    virtual bool matchesSelection(const QByteArray &data) const;
    // The comparison behind it for any identity; version -1 is not compared.
    static bool SelectionMatches(const QByteArray &data, uint32_t id, uint16_t manufacturer, int version,
                                 uint8_t medium);

    // Sets one parameter from --device KIND:key=value. The base knows
    // address, id, man (manufacturer letters), version, medium, status,
    // access, baud, delay (ms), fault (NAME or NAME:once), test254 (0 or 1:
    // whether the device answers address 254), readonly (0 or 1), vanish
    // (answers before it goes silent), ignorewrites (0 or 1), fail
    // (PATTERN[:FAULT]: readouts that fail on purpose, sim/failpattern.h). Models handle
    // their own keys and pass the rest on to Device::configure(). Returns
    // false with a message in *error for an unknown key or a bad value.
    virtual bool configure(const QString &key, const QString &value, QString *error);
    // Called once after all parameters were applied (e.g. to load files).
    // Default: true.
    virtual bool finishConfigure(QString *error);

    // ---- Layout helpers ---------------------------------------------------
    // The 12 bytes after CI 0x72: id (4 BCD bytes, least significant first),
    // manufacturer (low, high), version, medium, access number, status,
    // signature (low, high).
    QByteArray FixedHeader() const;
    // 0x68 L L 0x68 C A CI data CS 0x16 with L = 3 + data length and CS the
    // 8-bit sum from C to the last data byte. Data must not exceed 252 bytes.
    static QByteArray LongFrame(uint8_t c, uint8_t a, uint8_t ci, const QByteArray &data);
    // 8-bit sum of the bytes, carry dropped.
    static uint8_t Checksum(const QByteArray &bytes);
    // Integer as little-endian bytes (n = 1..8).
    static QByteArray LE(uint64_t value, int n);
    // Value as n BCD bytes, least significant pair first (value >= 0).
    static QByteArray BCD(uint64_t value, int n);
    // 0x68 L L 0x68, the body (C, A, CI, data), checksum, 0x16; L is the
    // body's length (LongFrame() without its limit to 252 data bytes).
    static QByteArray Frame(const QByteArray &body);
};

// Parses a parameter value: decimal, or hexadecimal with a 0x prefix.
bool ParseNumber(const QString &text, uint64_t max, uint64_t *out);

} // namespace sim
