// The one table of device kinds: every row names a family of the page
// registry whose connect step shows that row's tab with that row's type text,
// every tab of a row is built by a family, the scan and the connect read the
// same texts, and no other source file spells a type text.
#include "link/mb_sio.h"
#include "shell/core/busscan.h"
#include "shell/core/devicekinds.h"
#include "shell/core/identify.h"
#include "shell/pageregistry.h"
#include "sim/bus.h"
#include "shell/mainwindow.h"
#include "ui/controls.h"
#include "support/telegrams.h"
#include "ui/msgbox.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QLineEdit>
#include <memory>
#include <QTabWidget>
#include <QtTest>

namespace {

// A header that identifies as the row's number (26 has no identification:
// an ER500 answer of its one accepted length), and the tab the step brings
// to the front for it.
struct TKindAnswer {
    int number;
    const char *manuf;
    uint8_t version;
    uint8_t medium;
    uint8_t l;
    int front;
};

const TKindAnswer kAnswers[] = {
    {0, "ABC", 0x01, 0x04, 0x30, 1},   {1, "KBR", 0x08, 0x02, 0x1B, 3},   {2, "KST", 0x01, 0x04, 0x49, 2},
    {3, "KST", 0x01, 0x04, 0x20, 3},   {4, "KBR", 0x12, 0x02, 0x2F, 5},   {5, "KBR", 0x40, 0x02, 0x2F, 5},
    {6, "NZR", 0x01, 0x02, 0x1D, 9},   {7, "KBR", 0x30, 0x02, 0x1F, 10},  {8, "KBR", 0x20, 0x02, 0x13, 14},
    {9, "NEO", 0x20, 0x04, 0x4A, 15},  {10, "NZR", 0x01, 0x02, 0x3F, 17}, {11, "EMH", 0x09, 0x02, 0x36, 18},
    {12, "KST", 0x0A, 0x0C, 0x1B, 19}, {13, "BEC", 0x09, 0x02, 0x36, 18}, {14, "END", 0x02, 0x02, 0x1C, 3},
    {15, "KST", 0x10, 0x04, 0x49, 20}, {16, "EMT", 0x01, 0x07, 0x2C, 22}, {17, "NZR", 0x01, 0x02, 0x34, 23},
    {18, "GMC", 0x01, 0x02, 0x4D, 24}, {19, "GMC", 0x0A, 0x02, 0x36, 25}, {20, "KBR", 0x90, 0x02, 0x29, 26},
    {21, "ELS", 0x0A, 0x07, 0x4B, 27}, {22, "END", 0x11, 0x02, 0x13, 28}, {23, "END", 0x44, 0x02, 0x1C, 29},
    {24, "ELV", 0x01, 0x1B, 0x4D, 30}, {25, "MEH", 0x10, 0x02, 0x30, 31}, {26, "ELS", 0x0A, 0x07, 0x50, 32},
    {27, "LSE", 0x29, 0x04, 0x30, 33}, {28, "MAD", 0x33, 0x04, 0x30, 35}, {29, "ELS", 0x04, 0x07, 0xF2, 36},
    {30, "ELR", 0xFF, 0x07, 0x4D, 37}, {31, "KBR", 0x50, 0x02, 0x30, 38},
};

// The connect as the step sees it, on the fake shell: every further request
// is refused as a link failure would end it, so each step runs up to its
// first one.
class TRecordingConnect : public TConnect {
public:
    TRecordingConnect(TShell &shell, const TDeviceKind &kind) : m_shell(shell), m_kind(kind) {}
    const TDeviceKind &kind() const override { return m_kind; }
    TShell &shell() override { return m_shell; }
    bool Further(const std::function<void()> &) override
    {
        ++further;
        return false;
    }
    void EnableConnectButton() override { buttonEnabled = true; }
    void ShowManufacturerAndGeneration() override { identityAlone = true; }

    int further = 0;
    bool buttonEnabled = false;
    bool identityAlone = false;

private:
    TShell &m_shell;
    const TDeviceKind &m_kind;
};

void LoadAnswer(TMB_Sio &sio, const TKindAnswer &k)
{
    const QByteArray payload = tg::Header(QStringLiteral("12345678"), QString::fromLatin1(k.manuf), k.version, k.medium);
    QByteArray frame = tg::Frame(0x05, payload + QByteArray(k.l - 3 - payload.size(), char(0)));
    sio.Answer.fill(0);
    for (int i = 0; i < frame.size(); ++i)
        sio.Answer[size_t(i)] = uint8_t(frame[i]);
    sio.AnswerLen = uint16_t(frame.size());
    sio.ManufText = QString::fromLatin1(k.manuf);
    sio.Version = k.version;
    sio.Medium = k.medium;
    sio.StatusByte = 0;
    sio.IdText = QStringLiteral("12345678");
    sio.SetStatus(LinkStatus::Ok);
}

// Quoted literals of a C++ source line.
QStringList Literals(const QString &line)
{
    static const QRegularExpression quoted(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
    QStringList out;
    for (auto it = quoted.globalMatch(line); it.hasNext();)
        out << it.next().captured(1);
    return out;
}

} // namespace

class TstDeviceTable : public QObject {
    Q_OBJECT
private slots:
    void everyNumberOnce();
    void rowsNameRegisteredFamilies();
    void answersIdentifyAsTheirRow();
    void rulesHaveTheirOwnPlace();
    void everyRowReachesItsFamilysStep_data();
    void everyRowReachesItsFamilysStep();
    void scanUsesTheTableTexts();
    void typeTextsExistOnce();
};

void TstDeviceTable::everyNumberOnce()
{
    QList<int> numbers;
    for (const TDeviceKind &k : DeviceKinds())
        numbers << k.number;
    QList<int> expected;
    for (int n = 0; n <= 31; ++n)
        expected << n;
    QCOMPARE(numbers, expected);
    QVERIFY(!FindDeviceKind(32));
    QCOMPARE(DeviceTypeText(32, 0), QString());
}

void TstDeviceTable::rowsNameRegisteredFamilies()
{
    for (const TDeviceKind &k : DeviceKinds()) {
        const TPageFamilyEntry *f = FindPageFamily(QString::fromLatin1(k.family));
        QVERIFY2(f, k.family);
        QVERIFY(f->build);
        QVERIFY(f->connect);
        QVERIFY(!k.tabs.isEmpty());
        for (int tab : k.tabs)
            QVERIFY2(PageFamilyOfTab(tab), qPrintable(QStringLiteral("tab %1 of kind %2").arg(tab).arg(k.number)));
        QVERIFY(k.type);
    }
    // Every tab but the Info page belongs to exactly one family.
    for (int tab = 2; tab <= 40; ++tab) {
        int owners = 0;
        for (const TPageFamilyEntry &f : PageFamilies())
            for (const TPageTab &t : f.tabs)
                owners += t.n == tab ? 1 : 0;
        QVERIFY2(owners == 1, qPrintable(QStringLiteral("tab %1").arg(tab)));
        QVERIFY2(!TabCaption(tab).isEmpty(), qPrintable(QStringLiteral("tab %1 has no caption").arg(tab)));
    }
}

void TstDeviceTable::answersIdentifyAsTheirRow()
{
    for (const TKindAnswer &k : kAnswers)
        if (k.number != 26)
            QCOMPARE(IdentifyDevice(QString::fromLatin1(k.manuf), k.version, k.l), k.number);
}

void TstDeviceTable::rulesHaveTheirOwnPlace()
{
    // The identification order is the rules' orders: two rules at one place,
    // or one before the table's search, would leave it to the row order.
    QSet<int> orders;
    for (const TDeviceKind &k : DeviceKinds())
        for (const TIdentRule &r : k.rules) {
            QVERIFY2(r.order > 0 && !orders.contains(r.order),
                     qPrintable(QStringLiteral("kind %1, order %2").arg(k.number).arg(r.order)));
            QVERIFY(r.applies);
            orders.insert(r.order);
        }
}

void TstDeviceTable::everyRowReachesItsFamilysStep_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(sizeof(kAnswers) / sizeof(kAnswers[0])); ++i)
        QTest::addRow("kind %d", kAnswers[i].number) << i;
}

void TstDeviceTable::everyRowReachesItsFamilysStep()
{
    QFETCH(int, index);
    const TKindAnswer &k = kAnswers[index];
    TMessageRecorder messages;
    sim::Bus bus; // an empty line: a page's own Read gets no answer
    const QString port = QStringLiteral("devicetable%1").arg(index);
    bus.publishMem(port);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("tessam.ini"));
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[Data]\nPort=mem:" + port.toLatin1() + "\nCommanddelay=0\nRetries=1\n");
    f.close();
    std::unique_ptr<TForm1> form(CreateForms(ini));
    form->Sio().ClosePauseMs = 0;
    ctl::SetMasked(form->PPAdrG_MaskEdit, QStringLiteral("5")); // not 254: no further ports or telegrams
    QVERIFY(form->ValidateReadAddress());
    const TDeviceKind *kind = FindDeviceKind(k.number);
    QVERIFY(kind);
    LoadAnswer(form->Sio(), k);
    form->HideAllPages();
    form->ShowTab(1, true);
    QTabWidget *tabs = form->PageControl1;

    TRecordingConnect c(*form, *kind);
    const TConnectResult result = FindPageFamily(QString::fromLatin1(kind->family))->connect(c);

    if (k.number == 0) {
        // Unknown: reported, then the generic meter page reads it.
        QCOMPARE(int(result), int(TConnectResult::PageReported));
        QVERIFY(c.identityAlone);
        QVERIFY(c.buttonEnabled);
        QCOMPARE(messages.messages.value(0).text, QStringLiteral("Unknown device!"));
        QVERIFY(tabs->isTabVisible(kind->tabs.first() - 1));
        return;
    }
    const bool linkFailed = c.further > 0 || form->Sio().Status() != LinkStatus::Ok;
    QCOMPARE(int(result), int(linkFailed ? TConnectResult::Failed : TConnectResult::Done));
    QCOMPARE(tabs->currentIndex() + 1, k.front);
    QVERIFY(kind->tabs.contains(k.front));
    for (int tab = 2; tab <= 40; ++tab)
        if (tabs->isTabVisible(tab - 1))
            QVERIFY2(kind->tabs.contains(tab), qPrintable(QStringLiteral("tab %1 shown").arg(tab)));
    QCOMPARE(form->Typ_Edit->text(), DeviceTypeText(k.number, k.version));
    QCOMPARE(form->Hersteller_Edit->text(), QString::fromLatin1(k.manuf));
}

void TstDeviceTable::scanUsesTheTableTexts()
{
    for (const TKindAnswer &k : kAnswers) {
        if (k.number == 26)
            continue;
        const QByteArray payload = tg::Header(QStringLiteral("12345678"), QString::fromLatin1(k.manuf), k.version, k.medium);
        const TFoundDevice d = DeviceFromAnswer(tg::Frame(0x05, payload + QByteArray(k.l - 3 - payload.size(), char(0))));
        QCOMPARE(d.number, k.number);
        QCOMPARE(d.type, DeviceTypeText(k.number, k.version));
    }
}

// A type text in quotes appears only in the table itself. Tab captions that
// happen to read the same are not type texts: lines that set a caption and
// the main window's table of tab captions are left out (so is a button made
// with its caption); the identification table's entry labels are names of
// its entries, not texts shown.
void TstDeviceTable::typeTextsExistOnce()
{
    const QString root = qEnvironmentVariable("TESSAM_SRC");
    QVERIFY(!root.isEmpty());
    QSet<QString> texts;
    for (const TDeviceKind &k : DeviceKinds())
        for (int v = 0; v <= 255; ++v)
            texts << k.type(uint8_t(v));
    static const QRegularExpression captionLine(QStringLiteral("caption|TabSheet|ctl::"),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression onlyStrings(QStringLiteral("^\\s*(\"[^\"]*\",?\\s*)+$"));
    // A tab sheet and its caption in the page registry ({16, "EN&1434"}): a caption, not a type text.
    static const QRegularExpression tabEntry(QStringLiteral("\\{\\d+, \"[^\"]*\"\\}"));
    QStringList found;
    // The program's sources (the simulator is a program of its own).
    for (const char *dir : {"app", "cli", "codec", "link", "mbus", "meters", "pages", "shell", "ui"}) {
        QDirIterator it(root + QLatin1Char('/') + QLatin1String(dir), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString rel = path.mid(root.size() + 1);
            if (rel == QLatin1String("shell/core/devicekinds.cpp") || rel == QLatin1String("shell/core/identify.cpp"))
                continue;
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            int lineNo = 0;
            for (const QByteArray &raw : f.readAll().split('\n')) {
                ++lineNo;
                QString line = QString::fromUtf8(raw);
                if (const qsizetype comment = line.indexOf(QLatin1String("// ")); comment >= 0)
                    line.truncate(comment); // a remark, not a text the program shows
                line.remove(tabEntry);
                if (line.trimmed().startsWith(QLatin1String("//")) || captionLine.match(line).hasMatch()
                    || onlyStrings.match(line).hasMatch())
                    continue;
                for (const QString &lit : Literals(line))
                    if (texts.contains(lit))
                        found << QStringLiteral("%1:%2 \"%3\"").arg(rel).arg(lineNo).arg(lit);
            }
        }
    }
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("\n"))));
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TstDeviceTable tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_devicetable.moc"
