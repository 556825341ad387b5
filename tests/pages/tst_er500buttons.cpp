// ER500 page: "Show monthly values" and "Configuration / Warnings" are shown
// as on the other Falcon members but the ER500 has neither, so both stay
// disabled with a hint that says so, whatever re-enables the page's buttons.
#include "shell/tapplication.h"
#include "support/pagefixture.h"

#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

class TstEr500Buttons : public QObject {
    Q_OBJECT
private slots:
    void shownDisabledWithHint_data();
    void shownDisabledWithHint();
};

void TstEr500Buttons::shownDisabledWithHint_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    QTest::newRow("monthly values") << "MoER500_Button" << "Show monthly values" << "The ER500 has no monthly values";
    QTest::newRow("configuration") << "ECER500_Button" << "Confi&guration / Warnings"
                                   << "The ER500 has no configuration or warnings";
}

void TstEr500Buttons::shownDisabledWithHint()
{
    QFETCH(QString, button);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    PageFixture fx({QStringLiteral("falcon:model=er500,volume=1234567890,time=2026-03-15T13:45")});
    auto *b = fx.find<QPushButton>(button);
    QCOMPARE(b->text(), caption);
    QCOMPARE(b->toolTip(), hint);
    QVERIFY(!b->isEnabled());

    // A read that succeeds and one that fails (which re-enables the page's buttons).
    fx.setAddress("32");
    fx.form().PageControl1->setTabVisible(31, true);
    fx.click("ReadER500_Button");
    QCOMPARE(fx.text("ZStER500_MaskEdit"), QStringLiteral("34567890"));
    QVERIFY(!b->isEnabled());
    fx.setAddress("33");
    fx.click("ReadER500_Button");
    QVERIFY(!fx.captions().isEmpty());
    QVERIFY(!b->isEnabled());
    QVERIFY(fx.find<QPushButton>("ReadER500_Button")->isEnabled());
    // The Falcon itself keeps its working buttons.
    QVERIFY(fx.find<QPushButton>("MoEF_Button")->isEnabled());
}

QTEST_MAIN(TstEr500Buttons)
#include "tst_er500buttons.moc"
