/*
 * Builds the help dialog and fills its text browser with the rich text included from
 * helpdocument.inc. The constructor has Ui_HelpWindow create the widget tree, then sets its own
 * title and closing behaviour. The widgets belong to the dialog through their parents, while the
 * Ui_HelpWindow object only points to them and is deleted separately.
 */
#include "helpwindow.h"

#include <QCoreApplication>
#include <QFont>
#include <QScrollArea>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

#include "helpdocument.inc"

} // namespace

// The form of the dialog: a scroll area holding the text browser.
class Ui_HelpWindow
{
public:
    QVBoxLayout* verticalLayout = nullptr;
    QScrollArea* scrollArea = nullptr;
    QWidget* scrollAreaWidgetContents = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    QTextBrowser* textBrowser = nullptr;

    void setupUi(QDialog* dialog)
    {
        // A name the dialog already carries is kept.
        if (dialog->objectName().isEmpty())
            dialog->setObjectName(QStringLiteral("HelpWindow"));
        dialog->resize(755, 600);
        dialog->setMinimumSize(QSize(0, 0));
        QFont font;
        font.setFamily(QStringLiteral("Liberation Sans"));
        font.setPointSize(11);
        dialog->setFont(font);
        verticalLayout = new QVBoxLayout(dialog);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        scrollArea = new QScrollArea(dialog);
        scrollArea->setObjectName(QStringLiteral("scrollArea"));
        // Lets the contents follow the size of the view instead of staying at the geometry set
        // below.
        scrollArea->setWidgetResizable(true);
        // Created without a parent; setWidget() below hands it to the scroll area, which then owns
        // it.
        scrollAreaWidgetContents = new QWidget();
        scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
        scrollAreaWidgetContents->setGeometry(QRect(0, 0, 735, 580));
        scrollAreaWidgetContents->setAutoFillBackground(true);
        verticalLayout_2 = new QVBoxLayout(scrollAreaWidgetContents);
        verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
        textBrowser = new QTextBrowser(scrollAreaWidgetContents);
        textBrowser->setObjectName(QStringLiteral("textBrowser"));
        verticalLayout_2->addWidget(textBrowser);
        scrollArea->setWidget(scrollAreaWidgetContents);
        verticalLayout->addWidget(scrollArea);

        // Needs textBrowser to exist, so it follows the building of the tree.
        retranslateUi(dialog);
        QMetaObject::connectSlotsByName(dialog);
    }

    void retranslateUi(QDialog* dialog)
    {
        dialog->setWindowTitle(QCoreApplication::translate("HelpWindow", "Dialog"));
        textBrowser->setHtml(QCoreApplication::translate("HelpWindow", helpDocument));
    }
};

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent), ui(new Ui_HelpWindow)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    // Must follow setupUi(), which sets the title to "Dialog".
    setWindowTitle(QStringLiteral("Help"));
}

HelpWindow::~HelpWindow()
{
    delete ui;
}

QString HelpWindow::document()
{
    // Same context and source text as in retranslateUi(), so without a window it yields the text
    // one would load.
    return QCoreApplication::translate("HelpWindow", helpDocument);
}
