// uic generates ui_mainwindow.h only for a source that includes it: this file makes the
// library build the form, so that every user of corvane_forms finds the header.
#include "ui_mainwindow.h"
