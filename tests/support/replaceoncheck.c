/*
 * Another program replaces the settings file while the suite checks its write: preloaded
 * (LD_PRELOAD) into a writer, it renames the file named by CORVANE_REPLACEMENT over the settings
 * file the first time the check gives that file its second name (a link ending in
 * ".check.ini"), as an editor saving it would. A writer run without the variable is left alone.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int link(const char *existing, const char *name)
{
    int (*real)(const char *, const char *);
    /* The C standard has no cast from an object pointer to a function pointer: copied through. */
    void *found = dlsym(RTLD_NEXT, "link");
    memcpy(&real, &found, sizeof real);
    const int result = real(existing, name);
    const char *replacement = getenv("CORVANE_REPLACEMENT");
    const size_t n = strlen(name);
    const char suffix[] = ".check.ini";
    if (result == 0 && replacement && *replacement && n >= sizeof suffix - 1
        && strcmp(name + n - (sizeof suffix - 1), suffix) == 0) {
        /* Once: the replacement is gone with the rename. */
        rename(replacement, existing);
    }
    return result;
}
