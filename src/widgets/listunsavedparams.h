#pragma once

#include <QDialog>

#include <memory>

class Corvane;

namespace Ui {
class ListUnsavedParams;
}

// A snapshot, taken at construction, of every parameter changed in the program but not yet
// written to the controller: one fixed-width line each with address, name, the value the
// controller last confirmed, an arrow, the new value and the units. It only shows.
class ListUnsavedParams : public QDialog
{
    Q_OBJECT
public:
    ListUnsavedParams(Corvane *device, QWidget *parent = nullptr);
    ~ListUnsavedParams() override;

private:
    std::unique_ptr<Ui::ListUnsavedParams> ui;
    Corvane *device;
};
