#pragma once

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

// Syncs the settings object and checks what reached its file. The toolkit writes settings
// through a save file too, with the same miss, and its status then still says no error. A
// file that does not end with a line end, or does not hold every setting the object shows,
// is cut: it gets back the bytes it held before, whole (one that was not there before is
// removed). Those bytes are kept under a second name of the old file while the toolkit writes,
// and renamed back, so that putting them back needs no room on a disk that the write filled.
// True only when the sync reported no error and the file was not cut.
bool syncSettings(QSettings &settings);

// Removes what a write of this settings file left beside it when the program ended half-way
// (the earlier bytes kept under a second name, a copy made for the check). Call at start.
void removeLeftovers(const QString &settingsFile);

// Settings files are text in UTF-8, as a hand-written one is; the escapes earlier versions
// wrote for other characters still read. Call before anything is read.
void readAsWritten(QSettings &settings);

} // namespace WholeFile
