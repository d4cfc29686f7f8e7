/*
 * A filesystem without hard links, as vfat is: link() fails with EPERM. Preloaded into a test
 * (LD_PRELOAD) so that the writers' paths for such a filesystem are taken. linkat() is left as
 * it is: the toolkit's own save file uses it.
 */
#include <errno.h>

int link(const char *existing, const char *name)
{
    (void)existing;
    (void)name;
    errno = EPERM;
    return -1;
}
