/*
 * Builds the fixed-size about dialog in two stages. The form class first creates the widgets and
 * fills in translated texts, with placeholders for version and date; the dialog's constructor then
 * overwrites those two with the real values. The OK button reaches its slot through Qt's matching
 * of object names, so no explicit connection exists.
 */
#include "aboutprogramwindow.h"

#include "mainwindow.h"

#include <QCoreApplication>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

const QString AboutProgramWindow::ProductPageUrl =
    QStringLiteral("https://www.ostrel.com/product-info/corvane.html");
// Fixed text: rebuilding the program does not change it.
const QString AboutProgramWindow::BuildDate = QStringLiteral("Mar 07 2024");
const QString AboutProgramWindow::PreReleaseMark = QStringLiteral("BETA");

// The form of the dialog: fixed geometry, no layout.
class Ui_AboutProgramWindow
{
public:
    // These pointers do not own the widgets; each is null until setupUi has run, and the dialog
    // deletes the widgets as its children.
    QLabel* label = nullptr;
    QLabel* label_2 = nullptr;
    QLabel* label_3 = nullptr;
    QLabel* version_label = nullptr;
    QLabel* build_date = nullptr;
    QLabel* label_6 = nullptr;
    QPushButton* pushButton = nullptr;

    void setupUi(QDialog* dialog)
    {
        if (dialog->objectName().isEmpty())
            dialog->setObjectName(QStringLiteral("AboutProgramWindow"));
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->resize(590, 142);
        QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        policy.setHorizontalStretch(0);
        policy.setVerticalStretch(0);
        policy.setHeightForWidth(dialog->sizePolicy().hasHeightForWidth());
        dialog->setSizePolicy(policy);
        dialog->setFont(font(13, false));

        // Captions start at x = 9 and values at x = 200, in rows 23 pixels apart (y = 9, 32, 55).
        label = addLabel(dialog, "label", QRect(9, 9, 171, 17), true);
        label_2 = addLabel(dialog, "label_2", QRect(9, 32, 171, 17), true);
        label_3 = addLabel(dialog, "label_3", QRect(9, 55, 171, 17), true);
        version_label = addLabel(dialog, "version_label", QRect(200, 9, 191, 17), false);
        build_date = addLabel(dialog, "build_date", QRect(200, 32, 221, 17), false);
        label_6 = addLabel(dialog, "label_6", QRect(200, 55, 391, 21), false);
        // The label opens the link itself, so no slot handles the click.
        label_6->setOpenExternalLinks(true);
        pushButton = new QPushButton(dialog);
        pushButton->setObjectName(QStringLiteral("pushButton"));
        pushButton->setGeometry(QRect(210, 90, 181, 29));
        QFont buttonFont;
        buttonFont.setPointSize(11);
        pushButton->setFont(buttonFont);
        pushButton->setStyleSheet(QString());

        retranslateUi(dialog);
        // Must follow the creation and naming of the button: on_pushButton_clicked is matched to
        // the child called "pushButton", and renaming either one leaves the button dead.
        QMetaObject::connectSlotsByName(dialog);
    }

    // Running this again puts VERSION and DATE back, so the caller has to set both labels
    // afterwards.
    void retranslateUi(QDialog* dialog)
    {
        const auto tr = [](const char* text) {
            return QCoreApplication::translate("AboutProgramWindow", text);
        };
        dialog->setWindowTitle(tr("About Corvane Suite"));
        label->setText(tr("Version: "));
        label_2->setText(tr("Build Date:"));
        label_3->setText(tr("Website:"));
        version_label->setText(tr("VERSION"));
        build_date->setText(tr("DATE"));
        // Works on a copy because remove() edits in place; the link target keeps its scheme, only
        // the visible text loses it.
        const QString shown = QString(AboutProgramWindow::ProductPageUrl)
                                  .remove(QRegularExpression(QStringLiteral("^https://")));
        label_6->setText(QCoreApplication::translate(
                             "AboutProgramWindow",
                             "<a href=\"%1\"><span style=\" text-decoration: underline; "
                             "color:#0000ff;\">%2</span></a>")
                             .arg(AboutProgramWindow::ProductPageUrl, shown));
        pushButton->setText(tr("OK"));
    }

private:
    static QFont font(int points, bool bold)
    {
        QFont f;
        f.setFamily(QStringLiteral("Liberation Sans"));
        f.setPointSize(points);
        f.setBold(bold);
        f.setWeight(bold ? QFont::Bold : QFont::Normal);
        return f;
    }

    static QLabel* addLabel(QDialog* dialog, const char* name, const QRect& geometry, bool bold)
    {
        auto* l = new QLabel(dialog);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(geometry);
        l->setFont(font(11, bold));
        return l;
    }
};

AboutProgramWindow::AboutProgramWindow(QWidget* parent)
    : QDialog(parent), ui(new Ui_AboutProgramWindow)
{
    ui->setupUi(this);
    // Closing deletes the object, so create it with new, not on the stack.
    setAttribute(Qt::WA_DeleteOnClose);
    // The program's own logo in the title bar, also where no application icon has been set.
    setWindowIcon(QIcon(QStringLiteral(":/icon_windows.ico")));
    // A version of 1.2 would show as "1.2 - BETA".
    ui->version_label->setText(MainWindow::versionString + QStringLiteral(" - ")
                               + PreReleaseMark);
    ui->build_date->setText(BuildDate);
}

AboutProgramWindow::~AboutProgramWindow()
{
    // Frees only the holder of pointers; its class must be complete here, and the header merely
    // declares it.
    delete ui;
}

void AboutProgramWindow::on_pushButton_clicked()
{
    close();
}
