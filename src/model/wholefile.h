#pragma once

#include <functional>

class QSaveFile;
class QSettings;
class QString;

// File writes that replace a file whole or leave it as it was.
namespace WholeFile {

// Commits a save file only once everything written to it has reached the disk. The toolkit's
// commit misses a failed write of what the file still buffers (a full disk, a file-size
// limit) and renames the cut file into place; here the buffer is flushed and checked first,
// and on any failure the save file is discarded. True when the file was replaced.
bool commit(QSaveFile &file);

// Makes a change to the settings object (its setValue and remove calls) and writes it at
// once, so that the file is replaced whole or left as it was. The toolkit writes settings
// through a save file too, with the same miss, and its status then still says no error.
//
// The change is made only once the file's present bytes are kept beside it, under a second name
// of the old file (which needs no room on a disk that the write may fill) or, where the
// filesystem has none, as a copy; where neither can be made, nothing is changed and the write
// fails. A file that does not end with a line end after the write, or does not hold every
// setting the object shows, is cut: it gets back the bytes it held before, whole (one that was
// not there before is removed), unless another program has replaced it since this write left
// it. Programs writing the same file take turns, so that none takes another's write for its
// own cut. The change is made on an object of the write's own, so that one the file did not
// take is pending nowhere: no later sync of any object writes it behind this one's back. The
// caller's object then reads the file anew where the change reached it, and shows the file as
// it was where it did not. True only when the change reached the file whole; otherwise `why`
// (where given) says why not. A wait for another program's turn of more than a second is told
// on standard error.
bool storeSettings(QSettings &settings, const std::function<void(QSettings &)> &change,
                   QString *why = nullptr);

// Removes what a write of this settings file left beside it when the program ended half-way
// (the earlier bytes kept under a second name, a copy made for the check). Call at start: it
// waits for no other program, and leaves the sweep to the next start while one writes.
void removeLeftovers(const QString &settingsFile);

// Settings files are text in UTF-8, as a hand-written one is; the escapes earlier versions
// wrote for other characters still read. Call before anything is read.
void readAsWritten(QSettings &settings);

} // namespace WholeFile
