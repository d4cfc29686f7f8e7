#pragma once

#include <QDialog>
#include <QList>
#include <QPair>

#include <memory>

class Corvane;
class QListWidgetItem;

namespace Ui {
class SelectParameters;
}

// Lists every parameter of the connected controller model, and every named bit of its
// bit-vector parameters, in name or address order with a search; reports the chosen entries
// as (address, bit) pairs, bit -1 for a whole parameter, and closes. Deletes itself on close.
class SelectParameters : public QDialog
{
    Q_OBJECT
public:
    SelectParameters(Corvane *device, QWidget *parent = nullptr);
    ~SelectParameters() override;

signals:
    void selectedParameters(QList<QPair<int, int>> addresses);

public slots:
    void signalParametersAndClose();
    void parameterDoubleClicked(QListWidgetItem *item);
    void sort_by_address();
    void sort_by_name();
    // Fewer than 2 characters show every entry; otherwise the entries whose whole text
    // contains the search text, ignoring case.
    void searchParameters(QString text);

private:
    void fillByName();

    std::unique_ptr<Ui::SelectParameters> ui;
    Corvane *device;
    bool sortedByName = true;
};
