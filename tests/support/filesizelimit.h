#pragma once

#include <csignal>

#include <sys/resource.h>

// While it exists, no file of the process grows beyond `bytes`, as on a full disk: the file
// opens, and a write past the limit fails (SIGXFSZ ignored) instead of ending the process.
// The limit and the signal's handling are put back when it goes.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = bytes;
        active = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool active = false;

private:
    rlimit saved {};
    void (*previousHandler)(int) = SIG_DFL;
};
