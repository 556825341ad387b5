// Pages built when first needed (the program's start-up): none at first; a
// page family is built when a control of it is looked up by name (the
// automation), when its tab is shown, or when a connect identifies one of its
// devices; the wire and the window then look as with every page built at once.
#include "shell/automation.h"
#include "shell/pageregistry.h"
#include "support/pagefixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>

namespace {

QStringList VisibleTabs(TForm1 &form)
{
    QStringList out;
    for (int i = 0; i < form.PageControl1->count(); ++i)
        if (form.PageControl1->isTabVisible(i))
            out << form.PageControl1->widget(i)->objectName() + QLatin1Char(' ') + form.PageControl1->tabText(i);
    return out;
}

} // namespace

class TstLazyPages : public QObject {
    Q_OBJECT
private slots:
    void startsWithoutPages();
    void lookupByNameBuildsThePage();
    void handlerByNameBuildsThePage();
    void shownTabBuildsItsPage();
    void hidingEveryTabBuildsNothing();
    void connectAsWithEveryPageBuilt_data();
    void connectAsWithEveryPageBuilt();
    void keywordsReachPagesBuiltLater();
};

void TstLazyPages::startsWithoutPages()
{
    PageFixture fx({}, {}, TPageBuild::OnDemand);
    for (int tab = 2; tab <= 40; ++tab)
        QVERIFY2(!fx.form().IsTabBuilt(tab), qPrintable(QString::number(tab)));
    QVERIFY(!fx.form().findChild<QWidget *>(QStringLiteral("ReadEF_Button")));
    QVERIFY(fx.form().IsTabBuilt(1));
}

void TstLazyPages::lookupByNameBuildsThePage()
{
    PageFixture fx({}, {}, TPageBuild::OnDemand);
    QVERIFY(qobject_cast<QPushButton *>(TAutomation::Find(QStringLiteral("ReadEF_Button"))));
    QVERIFY(fx.form().IsTabBuilt(27));
    // A name no built page has builds them all: a control of a settings
    // dialog a page fills, a dotted name.
    for (int tab = 2; tab <= 40; ++tab)
        QVERIFY(fx.form().IsTabBuilt(tab));
    QVERIFY(TAutomation::Find(QStringLiteral("CFWrite_Button")));
    QVERIFY(TAutomation::Find(QStringLiteral("TForm1.ReadGMC2_Button")));
    QVERIFY(!TAutomation::Find(QStringLiteral("NoSuch_Button")));
}

void TstLazyPages::handlerByNameBuildsThePage()
{
    PageFixture fx({}, {}, TPageBuild::OnDemand);
    QVERIFY(!fx.form().IsTabBuilt(23));
    QVERIFY(fx.form().CallHandler(QStringLiteral("PCAZPMod_ButtonClick")));
    QVERIFY(fx.form().IsTabBuilt(23));
}

void TstLazyPages::shownTabBuildsItsPage()
{
    PageFixture fx({}, {}, TPageBuild::OnDemand);
    fx.form().ShowTab(25, true);
    QVERIFY(fx.form().IsTabBuilt(25));
    QVERIFY(fx.form().findChild<QWidget *>(QStringLiteral("ReadGMC2_Button")));
    // A tab brought up by the user (or a script) shows its page.
    QTabWidget *tabs = fx.form().PageControl1;
    tabs->setTabVisible(29, true);
    tabs->setCurrentIndex(29);
    QTRY_VERIFY(fx.form().IsTabBuilt(30));
    QVERIFY(!fx.form().IsTabBuilt(31));
}

void TstLazyPages::hidingEveryTabBuildsNothing()
{
    PageFixture fx({}, {}, TPageBuild::OnDemand);
    fx.form().show();
    fx.form().HideAllPages();
    fx.form().ShowTab(1, true);
    QTest::qWait(50);
    for (int tab = 2; tab <= 40; ++tab)
        QVERIFY2(!fx.form().IsTabBuilt(tab), qPrintable(QString::number(tab)));
    fx.form().close();
}

void TstLazyPages::connectAsWithEveryPageBuilt_data()
{
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("field");
    QTest::newRow("M4 ports at 254") << QStringList{"m4:address=10,id=41000001,version=0x18,port=3"} << "254"
                                     << "PAdrM41_MaskEdit";
    QTest::newRow("Varo4 ports at 254") << QStringList{"varo4:address=50,id=45000001"} << "254" << "PAdrAD41_MaskEdit";
    QTest::newRow("Quenta4") << QStringList{"quenta4:address=30,id=44000001,inputs=5,test254=0"} << "30"
                             << "IDQu4_MaskEdit";
    QTest::newRow("TMP-F after 7F") << QStringList{"falcon:model=tmpf,time=2026-03-15T13:45"} << "40"
                                    << "StZStETF_MaskEdit";
}

void TstLazyPages::connectAsWithEveryPageBuilt()
{
    QFETCH(QStringList, devices);
    QFETCH(QString, address);
    QFETCH(QString, field);
    PageFixture eager(devices);
    eager.connectAt(address);
    PageFixture lazy(devices, {}, TPageBuild::OnDemand);
    lazy.connectAt(address);
    // Only the families of the pages shown were built.
    QSet<const TPageFamilyEntry *> shown;
    for (int tab = 2; tab <= 40; ++tab)
        if (lazy.form().PageControl1->isTabVisible(tab - 1))
            shown << PageFamilyOfTab(tab);
    for (int tab = 2; tab <= 40; ++tab)
        if (lazy.form().IsTabBuilt(tab))
            QVERIFY2(shown.contains(PageFamilyOfTab(tab)), qPrintable(QString::number(tab)));
    QCOMPARE(lazy.captions(), eager.captions());
    QCOMPARE(lazy.sent(), eager.sent());
    QCOMPARE(VisibleTabs(lazy.form()), VisibleTabs(eager.form()));
    QCOMPARE(lazy.form().PageControl1->currentIndex(), eager.form().PageControl1->currentIndex());
    QCOMPARE(lazy.text("Typ_Edit"), eager.text("Typ_Edit"));
    QVERIFY(!lazy.text(field).trimmed().isEmpty());
    QCOMPARE(lazy.text(field), eager.text(field));
}

void TstLazyPages::keywordsReachPagesBuiltLater()
{
    const QByteArray keywords = "User=QOT\nMode=K71PLANOR\nCustom=1234\n";
    QString custom;
    {
    PageFixture lazy({}, keywords, TPageBuild::OnDemand);
    auto *interval = qobject_cast<QWidget *>(TAutomation::Find(QStringLiteral("IntervalWZM_MaskEdit")));
    QVERIFY(interval);
    QVERIFY(interval->isEnabled());
    auto *m4 = qobject_cast<QWidget *>(TAutomation::Find(QStringLiteral("M4_Button")));
    QVERIFY(m4);
    QVERIFY(!m4->isHidden());
    custom = lazy.text(QStringLiteral("CSEN1434_MaskEdit"));
    }
    {
    PageFixture eager({}, keywords);
    QCOMPARE(custom, eager.text(QStringLiteral("CSEN1434_MaskEdit")));
    QVERIFY(custom.startsWith(QLatin1String("12")));
    }
    // (one window at a time: the automation looks for the main window by its name)
    PageFixture plain({}, {}, TPageBuild::OnDemand);
    QVERIFY(!qobject_cast<QWidget *>(TAutomation::Find(QStringLiteral("IntervalWZM_MaskEdit")))->isEnabled());
    QVERIFY(qobject_cast<QWidget *>(TAutomation::Find(QStringLiteral("M4_Button")))->isHidden());
}

QTEST_MAIN(TstLazyPages)
#include "tst_lazypages.moc"
