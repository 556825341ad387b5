// The connect step of a page family: what "Connect to meter" does with the
// first answer once the device is identified (shell/core/devicekinds.h names
// the family of each identification number). The main window runs the
// request that identified the device, the step shows the family's tabs, fills
// the identity fields and decodes; at address 254 it reads the device's other
// ports or telegrams with further requests.
//
//   TConnectResult ConnectCma10(TConnect &c)       // beside the page's Read
//   {
//       c.ShowFront(30);
//       c.Identity();
//       if (accepted(c.L()))
//           c.Decode(30);
//       else if (!c.ReadAgain([&] { return page->Read(); }) ...
//       return TConnectResult::Done;
//   }
#pragma once

#include "shell/core/devicekinds.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

class TMB_Sio;
class TShell;

enum class TConnectResult {
    Done,         // the device is shown: progress 100, connect button enabled
    Failed,       // a link failure ended the connect (already reported)
    PageReported, // a page's own Read took over and reported its outcome
};

class TConnect {
public:
    virtual ~TConnect() = default;

    virtual const TDeviceKind &kind() const = 0;
    virtual TShell &shell() = 0;
    TMB_Sio &sio();
    uint8_t address();            // CurrentAddress
    bool at254();                 // only when CurrentAddress is 254
    uint8_t L();                  // L field of the current answer
    uint8_t version();            // Version of the current answer

    // The identity fields from the current answer's header, and the type
    // text: the kind's own by the answer's version, or `type`.
    void Identity();
    void Identity(const QString &type);
    QString TypeText();           // the kind's type text for the current version

    void ShowFront(int tab);      // tab visible and in front
    void Show(int tab);           // tab visible, not brought to front
    void Decode(int tab);         // the page decoder of the tab (100 + n: second decoder)

    // One further request: 200 ms pause, send, log, check, progress step.
    // False after a link failure (already reported).
    virtual bool Further(const std::function<void()> &send) = 0;
    // Select x: SND_UD with CI 0x51 and the data x, then REQ_UD2, each a
    // further request; the new answer replaces the old one.
    bool Select(const QByteArray &data);
    // Runs a page's Read 1000 ms later; true when it got through. `decode`
    // runs on its answer when `accepted` holds for that answer's L field.
    bool ReadAgain(const std::function<void()> &read, const std::function<bool(uint8_t l)> &accepted,
                   const std::function<void()> &decode);

    virtual void EnableConnectButton() = 0;
    // Manufacturer and generation fields alone (an answer of unknown layout).
    virtual void ShowManufacturerAndGeneration() = 0;
};

using TConnectStep = TConnectResult (*)(TConnect &c);

// The common step: the kind's first tab in front, identity, its decoder.
TConnectResult ConnectShowAndDecode(TConnect &c);

// A two-port device at 254: the answering port (Answer[L] bit 0) is shown
// captioned `captionStem` + port number and decoded, then the other port is
// selected with 01 7F q and decoded into its tab.
bool ConnectTwoPorts(TConnect &c, int firstTab, const QString &captionStem);
