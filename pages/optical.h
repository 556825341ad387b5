// Optical heat-meter interface pages: "&Heat meter" (TabSheet2) and
// "&Cooling" (TabSheet19).
//
// The interface (kaz7plus / kaz7s, "KST") reads a heat meter through its
// optical port and presents it as an M-Bus slave; the cooling variant adds a
// second slave with the cooling register. Each page shows the meter's values
// as the interface reports them and the interface status, and programs the
// slave's address, ID and a few interface settings. The ID group (ID field,
// "&Manual input of ID", "Use Fab. no. as &ID") belongs to the main window.
#pragma once

#include "pages/pagetable.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

class AnswerView;

// One value text: BCD digits with the VIF's decimal point, a blank and the
// VIF's unit ("00123456 kWh", "0012345.6 kWh"); empty when absent.
std::optional<QString> OpticalValueText(const AnswerView &a, int vifAt, int valueAt);
// The due date as the interface page shows it: day and month without a
// leading zero, two-digit year, "." between ("15.12.09", "5.3.07").
std::optional<QString> OpticalDueDate(const AnswerView &a, int at);

TRows DecodeHeatMeter(const AnswerView &a, const TLinkHeader &h);
TRows DecodeCoolingMeter(const AnswerView &a, const TLinkHeader &h);

// One telegram of a page's write.
struct TOptoTelegram {
    uint8_t ci = 0x51;
    QByteArray data;
};
struct TOptoWrite {
    bool cooling = false;
    int year = 2026;                 // the PC's year
    std::optional<bool> type;        // type box state when the box is enabled
    std::optional<bool> highRate;    // update-rate box state when enabled
    uint8_t address = 0;
    std::optional<QByteArray> id4;   // when "&Manual input of ID" is checked
};
// The telegrams of a write, in order; the primary-address telegram is the
// one after which the progress bar goes to 60 (its index is returned in *addressIndex).
QList<TOptoTelegram> OpticalWriteTelegrams(const TOptoWrite &w, int *addressIndex = nullptr);

class TConnect;
enum class TConnectResult;
// Connect step of the heat meter (kind 2), a pulse input (3) and the cooling
// meter (12) behind the optical interface.
TConnectResult ConnectOptical(TConnect &c);

// The heat-meter page (cooling = false) or the cooling page.
class TOpticalPage : public TTablePage {
    Q_OBJECT
public:
    TOpticalPage(TShell &shell, QObject *owner, bool cooling);
    static void CreateAll(TShell &shell, QObject *owner);

    bool RequestMeterData();
    void Decode();
    // The page's controls and the main window's ID field.
    QWidget *RowTarget(const QString &name) const override;
    // The telegrams of this page's Write (tests check them without a bus).
    TPayload BuildWrite(QList<uint8_t> *cis = nullptr, int *addressIndex = nullptr);

private:
    TReadSteps ReadSteps();
    TWriteSteps WriteSteps();
    QWidget *shellControl(const QString &name) const;
    void Show(const TRows &rows);
    bool m_cooling;
};
