// The pictures of the Info page, the logo and the device families are JPEG
// resources under :/pictures, read through Qt's JPEG plugin.
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QtTest>

class TstPictures : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Q_INIT_RESOURCE(resources); }
    void picture_data();
    void picture();
};

void TstPictures::picture_data()
{
    QTest::addColumn<QString>("name");
    for (const char *n : {"info", "logo", "m4", "m2", "en1434", "pulse", "heatmeter", "varo4", "quenta4",
                          "csmbus", "falcon", "qundis", "meter"})
        QTest::newRow(n) << QString::fromLatin1(n);
}

void TstPictures::picture()
{
    QFETCH(QString, name);
    const QString path = QStringLiteral(":/pictures/%1.jpg").arg(name);
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    QVERIFY(QFileInfo(path).size() < 30 * 1024);
    QImageReader reader(path);
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QVERIFY(image.width() >= 100 && image.height() >= 60);
}

QTEST_MAIN(TstPictures)
#include "tst_pictures.moc"
