#pragma once

#include <functional>

class QDialog;

// The one way the main window runs a dialog modally. By default it is QDialog::exec(); a test
// installs a runner instead, which sees the dialog fully built and answers for the user, so
// that no nested event loop waits for a user who is not there.
namespace DialogSeam {

using Runner = std::function<int(QDialog* dialog)>;

int exec(QDialog* dialog);

// An empty runner puts QDialog::exec() back.
void setRunner(Runner runner);

} // namespace DialogSeam
