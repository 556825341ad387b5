// The Info page (TabSheet1): summary picture, the maker's logo with postal
// address and hotline as its hint, the web and mail links and the "EN1434"
// button that opens the generic EN1434 page.
#include "shell/mainwindow.h"

#include "ui/controls.h"
#include "shell/maker.h"
#include "shell/prefetch.h"

#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

// The pictures are compiled into the UI library; a static library registers
// its resources only when asked to.
static void RegisterPictures() { Q_INIT_RESOURCE(resources); }

void TForm1::BuildInfoPage()
{
    static const bool registered = (RegisterPictures(), true);
    (void)registered;
    QWidget *page = TabSheet(1);
    auto *layout = new QGridLayout(page);

    Info_Image = ctl::Label(page, QStringLiteral("Info_Image"), QString(),
                            QStringLiteral("Summary of supported meters"));
    Info_Image->setPixmap(QPixmap::fromImage(prefetch::Picture(QStringLiteral(":/pictures/info.jpg"))));
    Info_Image->setAlignment(Qt::AlignCenter);
    layout->addWidget(Info_Image, 0, 0, 4, 1);

    Logo_Image = ctl::Label(page, QStringLiteral("Logo_Image"), QString());
    Logo_Image->setPixmap(QPixmap::fromImage(prefetch::Picture(QStringLiteral(":/pictures/logo.jpg"))));
    Logo_Image->setAlignment(Qt::AlignCenter);
    layout->addWidget(Logo_Image, 0, 1);

    auto link = [page](const QString &name) {
        QLabel *l = ctl::Label(page, name, QString());
        l->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
        l->setCursor(Qt::PointingHandCursor);
        return l;
    };
    Http_Label = link(QStringLiteral("Http_Label"));
    Email_Label = link(QStringLiteral("Email_Label"));
    Http_Label->installEventFilter(this);
    Email_Label->installEventFilter(this);
    layout->addWidget(Http_Label, 1, 1);
    layout->addWidget(Email_Label, 2, 1);

    EN1434_Button = ctl::Button(page, QStringLiteral("EN1434_Button"), QStringLiteral("EN1434"));
    layout->addWidget(EN1434_Button, 3, 1);
    layout->setColumnStretch(0, 1);
}

void TForm1::Http_LabelClick() { OpenUrl(QUrl(QString::fromUtf8(maker::WebAddress))); }

void TForm1::Email_LabelClick()
{
    OpenUrl(QUrl(QStringLiteral("mailto:") + QString::fromUtf8(maker::MailAddress)));
}

// The EN1434 page registers what opening it means.
void TForm1::EN1434_ButtonClick() { CallHandler(QStringLiteral("EN1434_ButtonClick")); }
