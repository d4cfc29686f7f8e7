/*
 * corvane_bootloader_sim: a stand-in motor controller with its bootloader, for the firmware
 * update tests.
 *
 * usage: corvane_bootloader_sim PTY
 *
 * One device on PTY (one end of a socat pty pair), in one of two modes:
 *
 * Normal mode (the controller runs its firmware): a Modbus RTU slave, id 1. It answers the read
 * of register 256 (the firmware number) and the write of one register to 510: with the
 * configured boot-mode word it acknowledges with the standard echo and switches to boot mode;
 * with another word it answers exception 3. Every other request is logged and not answered;
 * bootloader frames are not answered either (only "refuse" answers a ping in this mode).
 *
 * Boot mode (the bootloader): frames of payload, command byte, CRC-16/CCITT-FALSE (high byte
 * first) and the end FF FE, every FF before the end doubled. A frame with a bad CRC is not
 * answered. Replies have the same layout; the payload of most replies is the status 00 00.
 *   D0 ping               reply: the echo D0 2A 8D FF FE
 *   D6, D7, D8            reply: 00 00
 *   DC challenge request  reply: 8 challenge bytes (random, or set by "challenge")
 *   D4 + 8 bytes          the unlock response, checked against the challenge with the keys:
 *                         reply 00 00 and unlocked, or 00 05
 *   D1 + sector mask      reply: the erase status (default 00 00)
 *   D5 + ext(2) + addr(2) + data   stores the record; reply 00 00
 * The firmware-number read is answered in boot mode too.
 *
 * Controlled through stdin, one command per line. Every command is answered by exactly one
 * line on stdout, "OK" (some add values) or "ERR <text>". Numbers are decimal or 0x-hex.
 * Before the first command the simulator prints "READY <pty>".
 *
 *   version N           the firmware number (default 6023)
 *   versionreply HEX    the next firmware-number read is answered with these bytes instead
 *   bootword N          the boot-mode command word the controller accepts in 510
 *   keys K1 K2          the two unlock keys, 32 hex digits each, K[0] first
 *   challenge HEX       the challenge (16 hex digits); "challenge random" goes back to random
 *   mode normal|boot    switch the mode now
 *   refuse N            the next N pings or boot-mode writes are answered with a refusal,
 *                       a frame that ends FF FD
 *   ignore N            the next N boot-mode writes are not answered and change nothing
 *   noenter 0|1         1: boot-mode writes are acknowledged, boot mode is never entered
 *   erase HEX           the status the erase replies with (e.g. 0001, 0002)
 *   split 0|1           1: every reply is written in two parts, 20 ms apart
 *   silentafter K       after the Kth record write nothing is answered any more (0: off)
 *   closeafter K        after answering the Kth record write the line is closed (0: off)
 *   unplugon HEX PID    the next frame of command HEX (e.g. d7) unplugs the line as soon as
 *                       it has arrived, unanswered: SIGTERM to PID (the line's socat), as
 *                       an adapter that goes the moment the controller restarts (a
 *                       silenced simulator handles no frame)
 *   delaycmd HEX MS     the next reply to command HEX (e.g. d7) leaves MS ms late; replies
 *                       made meanwhile wait behind it
 *   baud B              replies leave only after the wire time of request and reply at B
 *                       bit/s, 10 bits a byte (0: at once)
 *   records             -> "OK n": record writes received since start or clear
 *   unlocked            -> "OK 0|1"
 *   clear               faults off (refuse, ignore, noenter, erase, split, silentafter,
 *                       closeafter, unplugon, versionreply, delaycmd); mode, keys, word, version and baud stay
 *   sync                answered once every frame received so far is logged and answered and
 *                       the line has been quiet for 20 ms
 *
 * Frame log on stdout, in order with the command answers (buffered in memory while nobody
 * reads, so a blocked reader never stalls the line):
 *   "RX <us> <hex>"  every frame received (partial frames are closed after 50 ms of quiet)
 *   "TX <us> <hex>"  every reply as it is written to the line (a split reply is two lines)
 * <us> is microseconds since the simulator started; hex is lower case, space separated.
 *
 * Ends with exit code 0 on stdin EOF, SIGTERM or SIGINT.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#define MAX_FRAME 1024
#define MAX_PENDING 16
#define FRAME_GAP_US 50000
#define SYNC_QUIET_US 20000
#define SPLIT_GAP_US 20000
#define MAX_LINE 4096
#define DELTA 0x9E3779B9u

static volatile sig_atomic_t stop_flag = 0;
static int pty_fd = -1;
static int64_t t0_us;

/* device state */
static int boot_mode;
static int firmware = 6023;
static uint16_t boot_word;
static int have_word;
static uint32_t key1[4], key2[4];
static int have_keys;
static int fixed_challenge;
static uint64_t challenge_value;
static uint64_t last_challenge;
static int have_challenge;
static int unlocked;
static uint64_t rng_state = 0x2545F4914F6CDD1DULL;

/* faults */
static long refuse_left;
static long ignore_left;
static int no_enter;
static uint8_t erase_status[2];
static int split_replies;
static long silent_after;
static long close_after;
static int silenced;
static long baud;
static uint8_t version_reply[MAX_FRAME];
static int version_reply_len = -1;

static int delay_cmd = -1;
static int unplug_cmd = -1;
static long unplug_pid;
static long delay_cmd_ms;
static int64_t extra_delay_us; /* added to the reply being made */

static unsigned long record_count;

/* line input */
static uint8_t acc[MAX_FRAME];
static int acc_len;
static int64_t last_rx_us = -100000000;

struct pending {
    int64_t due_us;
    int len;
    int close_after_send;
    uint8_t buf[MAX_FRAME * 2 + 8];
};
static struct pending pend[MAX_PENDING];
static int npend;

static int sync_wanted;
static int64_t sync_since;

static char *out_buf;
static size_t out_len, out_cap;
static int out_nonblock;

static void on_signal(int s)
{
    (void)s;
    stop_flag = 1;
}

static int64_t now_us(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

/* ---- checksums and the unlock ---- */

static uint16_t crc16_modbus(const uint8_t *p, int n)
{
    uint16_t crc = 0xffff;
    for (int i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0xa001) : (uint16_t)(crc >> 1);
    }
    return crc;
}

static uint16_t crc16_ccitt_false(const uint8_t *p, int n)
{
    uint16_t crc = 0xffff;
    for (int i = 0; i < n; ++i) {
        crc ^= (uint16_t)(p[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? (uint16_t)((crc << 1) ^ 0x1021) : (uint16_t)(crc << 1);
    }
    return crc;
}

static uint32_t sar5(uint32_t v)
{
    return (v >> 5) | ((v & 0x80000000u) ? 0xF8000000u : 0u);
}

static uint32_t mix(uint32_t v)
{
    return ((v << 4) ^ sar5(v)) + v;
}

static uint64_t decipher(uint64_t v, const uint32_t *k)
{
    uint32_t y = (uint32_t)(v >> 32), z = (uint32_t)v, sum = DELTA * 32u;
    for (int i = 0; i < 32; ++i) {
        z -= mix(y) ^ (sum + k[(sum >> 11) & 3]);
        sum -= DELTA;
        y -= mix(z) ^ (sum + k[sum & 3]);
    }
    return ((uint64_t)y << 32) | z;
}

static uint64_t encipher(uint64_t v, const uint32_t *k)
{
    uint32_t y = (uint32_t)(v >> 32), z = (uint32_t)v, sum = 0;
    for (int i = 0; i < 32; ++i) {
        y += mix(z) ^ (sum + k[sum & 3]);
        sum += DELTA;
        z += mix(y) ^ (sum + k[(sum >> 11) & 3]);
    }
    return ((uint64_t)y << 32) | z;
}

static uint64_t next_random(void)
{
    rng_state ^= rng_state >> 12;
    rng_state ^= rng_state << 25;
    rng_state ^= rng_state >> 27;
    return rng_state * 0x2545F4914F6CDD1DULL;
}

/* ---- stdout: never let a slow reader stop the device from serving the line ---- */

static void out_flush(int block)
{
    while (out_len > 0) {
        ssize_t w = write(STDOUT_FILENO, out_buf, out_len);
        if (w > 0) {
            memmove(out_buf, out_buf + w, out_len - (size_t)w);
            out_len -= (size_t)w;
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!block)
                return;
            struct pollfd p = { STDOUT_FILENO, POLLOUT, 0 };
            poll(&p, 1, 1000);
        } else {
            out_len = 0;
            stop_flag = 1;
            return;
        }
    }
}

static void out_append(const char *s, size_t n)
{
    if (out_len + n > out_cap) {
        size_t cap = out_cap ? out_cap : 65536;
        while (cap < out_len + n)
            cap *= 2;
        char *nb = realloc(out_buf, cap);
        if (!nb) {
            fprintf(stderr, "bootloadersim: out of memory\n");
            exit(1);
        }
        out_buf = nb;
        out_cap = cap;
    }
    memcpy(out_buf + out_len, s, n);
    out_len += n;
}

static void out_line(const char *fmt, ...)
{
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (n < 0)
        return;
    if ((size_t)n >= sizeof line)
        n = (int)sizeof line - 1;
    out_append(line, (size_t)n);
    out_append("\n", 1);
    out_flush(!out_nonblock);
}

static void out_frame(const char *tag, const uint8_t *p, int n)
{
    static const char hex[] = "0123456789abcdef";
    char head[48];
    int h = snprintf(head, sizeof head, "%s %lld", tag, (long long)(now_us() - t0_us));
    out_append(head, (size_t)h);
    char pair[3] = { ' ', 0, 0 };
    for (int i = 0; i < n; ++i) {
        pair[1] = hex[p[i] >> 4];
        pair[2] = hex[p[i] & 0xf];
        out_append(pair, 3);
    }
    out_append("\n", 1);
    /* the line comes first: the log is flushed when the loop is idle */
}

/* ---- the line ---- */

static void line_close(void)
{
    if (pty_fd >= 0) {
        close(pty_fd);
        pty_fd = -1;
    }
}

static void line_write(const uint8_t *p, int n)
{
    if (pty_fd < 0)
        return;
    int done = 0;
    int64_t give_up = now_us() + 2000000;
    while (done < n) {
        ssize_t w = write(pty_fd, p + done, (size_t)(n - done));
        if (w > 0) {
            done += (int)w;
        } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (now_us() > give_up)
                break;
            struct pollfd pfd = { pty_fd, POLLOUT, 0 };
            poll(&pfd, 1, 50);
        } else {
            break;
        }
    }
    if (done > 0)
        out_frame("TX", p, done);
}

static void send_due(int64_t now)
{
    /* replies leave in the order they were made */
    while (npend > 0 && pend[0].due_us <= now) {
        line_write(pend[0].buf, pend[0].len);
        int close_now = pend[0].close_after_send;
        memmove(&pend[0], &pend[1], sizeof pend[0] * (size_t)(npend - 1));
        --npend;
        if (close_now) {
            line_close();
            npend = 0;
        }
    }
}

static void enqueue_part(const uint8_t *p, int n, int64_t due, int close_after_send)
{
    if (npend == MAX_PENDING) {
        fprintf(stderr, "bootloadersim: too many pending replies, one sent early\n");
        send_due(INT64_MAX);
    }
    struct pending *q = &pend[npend++];
    q->due_us = due;
    q->len = n;
    q->close_after_send = close_after_send;
    memcpy(q->buf, p, (size_t)n);
}

/* request_len: bytes of the request the reply answers (for the emulated wire time) */
static void reply(const uint8_t *p, int n, int request_len, int close_after_send)
{
    if (n <= 0 || silenced)
        return;
    int64_t due = now_us() + extra_delay_us;
    if (baud > 0)
        due += (int64_t)(request_len + n) * 10 * 1000000 / baud;
    if (split_replies && n > 1) {
        int first = n / 2;
        enqueue_part(p, first, due, 0);
        enqueue_part(p + first, n - first, due + SPLIT_GAP_US, close_after_send);
    } else {
        enqueue_part(p, n, due, close_after_send);
    }
    send_due(now_us());
}

/* a bootloader frame: payload, command, CRC, end (FF FE, or FF FD for a refusal) */
static void boot_reply(uint8_t cmd, const uint8_t *payload, int n, int refusal, int request_len,
                       int close_after_send)
{
    uint8_t body[MAX_FRAME + 4];
    memcpy(body, payload, (size_t)n);
    body[n] = cmd;
    uint16_t crc = crc16_ccitt_false(body, n + 1);
    body[n + 1] = (uint8_t)(crc >> 8);
    body[n + 2] = (uint8_t)(crc & 0xff);
    uint8_t out[2 * MAX_FRAME + 8];
    int k = 0;
    for (int i = 0; i < n + 3; ++i) {
        out[k++] = body[i];
        if (body[i] == 0xff)
            out[k++] = 0xff;
    }
    out[k++] = 0xff;
    out[k++] = refusal ? 0xfd : 0xfe;
    reply(out, k, request_len, close_after_send);
}

static const uint8_t status_ok[2] = { 0, 0 };

/* ---- Modbus (normal mode, and the firmware-number read in both) ---- */

static int modbus_length(const uint8_t *b, int n)
{
    if (n < 2)
        return 0;
    if (b[1] == 3)
        return 8;
    if (b[1] == 16)
        return n < 7 ? 0 : 9 + b[6];
    return -1;
}

static void handle_modbus(const uint8_t *f, int n)
{
    if (crc16_modbus(f, n - 2) != (uint16_t)(f[n - 2] | (f[n - 1] << 8)))
        return;
    int reg = (f[2] << 8) | f[3];
    int count = (f[4] << 8) | f[5];
    if (f[1] == 3 && reg == 256 && count == 1) {
        if (version_reply_len >= 0) {
            reply(version_reply, version_reply_len, n, 0);
            version_reply_len = -1;
            return;
        }
        uint8_t r[7] = { 1, 3, 2, (uint8_t)(firmware >> 8), (uint8_t)(firmware & 0xff) };
        uint16_t crc = crc16_modbus(r, 5);
        r[5] = (uint8_t)(crc & 0xff);
        r[6] = (uint8_t)(crc >> 8);
        reply(r, 7, n, 0);
        return;
    }
    if (boot_mode || f[1] != 16 || reg != 510 || count != 1 || f[6] != 2)
        return;
    if (refuse_left > 0) {
        --refuse_left;
        uint8_t r[1] = { 0x10 };
        boot_reply(0x10, r, 0, 1, n, 0);
        return;
    }
    if (ignore_left > 0) {
        --ignore_left;
        return;
    }
    uint16_t word = (uint16_t)((f[7] << 8) | f[8]);
    if (!have_word || word != boot_word) {
        uint8_t e[5] = { 1, 0x90, 3 };
        uint16_t crc = crc16_modbus(e, 3);
        e[3] = (uint8_t)(crc & 0xff);
        e[4] = (uint8_t)(crc >> 8);
        reply(e, 5, n, 0);
        return;
    }
    uint8_t echo[8];
    memcpy(echo, f, 6);
    uint16_t crc = crc16_modbus(echo, 6);
    echo[6] = (uint8_t)(crc & 0xff);
    echo[7] = (uint8_t)(crc >> 8);
    reply(echo, 8, n, 0);
    if (!no_enter) {
        boot_mode = 1;
        unlocked = 0;
        have_challenge = 0;
    }
}

/* ---- bootloader frames ---- */

static void handle_boot_frame(const uint8_t *f, int n)
{
    /* unstuff up to the end */
    uint8_t body[MAX_FRAME];
    int m = 0;
    for (int i = 0; i < n - 2; ++i) {
        body[m++] = f[i];
        if (f[i] == 0xff && i + 1 < n - 2 && f[i + 1] == 0xff)
            ++i;
    }
    if (m < 3 || crc16_ccitt_false(body, m - 2) != (uint16_t)((body[m - 2] << 8) | body[m - 1]))
        return;
    uint8_t cmd = body[m - 3];
    const uint8_t *payload = body;
    int plen = m - 3;
    extra_delay_us = 0;
    if (cmd == delay_cmd) {
        extra_delay_us = (int64_t)delay_cmd_ms * 1000;
        delay_cmd = -1;
    }
    if (cmd == unplug_cmd) {
        unplug_cmd = -1;
        kill((pid_t)unplug_pid, SIGTERM);
        line_close();
        return;
    }

    if (cmd == 0xD0 && refuse_left > 0) {
        --refuse_left;
        boot_reply(cmd, payload, 0, 1, n, 0);
        return;
    }
    if (!boot_mode)
        return;

    switch (cmd) {
    case 0xD0:
        boot_reply(cmd, payload, 0, 0, n, 0);
        break;
    case 0xD6:
    case 0xD7:
    case 0xD8:
        boot_reply(cmd, status_ok, 2, 0, n, 0);
        break;
    case 0xDC: {
        last_challenge = fixed_challenge ? challenge_value : next_random();
        have_challenge = 1;
        uint8_t c[8];
        for (int i = 0; i < 8; ++i)
            c[i] = (uint8_t)(last_challenge >> (56 - 8 * i));
        boot_reply(cmd, c, 8, 0, n, 0);
        break;
    }
    case 0xD4: {
        uint64_t got = 0;
        for (int i = 0; i < 8 && i < plen; ++i)
            got = (got << 8) | payload[i];
        uint64_t want = encipher(~decipher(last_challenge, key1), key2);
        unlocked = plen == 8 && have_keys && have_challenge && got == want;
        static const uint8_t bad[2] = { 0, 5 };
        boot_reply(cmd, unlocked ? status_ok : bad, 2, 0, n, 0);
        break;
    }
    case 0xD1:
        boot_reply(cmd, erase_status, 2, 0, n, 0);
        break;
    case 0xD5: {
        ++record_count;
        int close_now = close_after > 0 && (long)record_count == close_after;
        boot_reply(cmd, status_ok, 2, 0, n, close_now);
        if (silent_after > 0 && (long)record_count >= silent_after)
            silenced = 1;
        break;
    }
    default:
        break;
    }
    extra_delay_us = 0;
}

/* ---- framing of what arrives ---- */

/* length of the bootloader frame at the start of b (up to its end), 0 while incomplete */
static int boot_frame_length(const uint8_t *b, int n)
{
    for (int i = 0; i + 1 < n; ++i) {
        if (b[i] != 0xff)
            continue;
        if (b[i + 1] == 0xff)
            ++i;
        else if (b[i + 1] == 0xfe || b[i + 1] == 0xfd)
            return i + 2;
    }
    return 0;
}

static void take(int len)
{
    memmove(acc, acc + len, (size_t)(acc_len - len));
    acc_len -= len;
}

static void scan_input(void)
{
    while (acc_len > 0) {
        if (acc[0] == 1) {
            int need = modbus_length(acc, acc_len);
            if (need > 0 && need <= MAX_FRAME) {
                if (acc_len < need)
                    return;
                out_frame("RX", acc, need);
                if (!silenced)
                    handle_modbus(acc, need);
                take(need);
                continue;
            }
            if (need == 0)
                return;
        }
        int len = boot_frame_length(acc, acc_len);
        if (len == 0) {
            if (acc_len == MAX_FRAME) {
                out_frame("RX", acc, acc_len);
                acc_len = 0;
            }
            return;
        }
        out_frame("RX", acc, len);
        if (!silenced)
            handle_boot_frame(acc, len);
        take(len);
    }
}

static void read_line_side(void)
{
    for (;;) {
        if (pty_fd < 0)
            return;
        ssize_t r = read(pty_fd, acc + acc_len, sizeof acc - (size_t)acc_len);
        if (r > 0) {
            acc_len += (int)r;
            last_rx_us = now_us();
            scan_input();
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else if (r < 0 && errno == EIO) {
            line_close(); /* the pty pair is gone: keep serving the commands */
            return;
        } else {
            return;
        }
    }
}

/* ---- commands ---- */

static int parse_num(const char *s, long lo, long hi, long *v)
{
    if (!s)
        return 0;
    char *end;
    errno = 0;
    long x = strtol(s, &end, 0);
    if (errno || end == s || *end || x < lo || x > hi)
        return 0;
    *v = x;
    return 1;
}

static int parse_hex(const char *s, uint8_t *out, int max)
{
    int n = 0;
    size_t l = strlen(s);
    if (l % 2)
        return -1;
    for (size_t i = 0; i < l; i += 2) {
        unsigned v;
        char two[3] = { s[i], s[i + 1], 0 };
        char *end;
        v = (unsigned)strtoul(two, &end, 16);
        if (*end || n >= max)
            return -1;
        out[n++] = (uint8_t)v;
    }
    return n;
}

static int parse_key(const char *s, uint32_t *k)
{
    uint8_t b[16];
    if (!s || strlen(s) != 32 || parse_hex(s, b, 16) != 16)
        return 0;
    for (int i = 0; i < 4; ++i)
        k[i] = ((uint32_t)b[4 * i] << 24) | ((uint32_t)b[4 * i + 1] << 16)
            | ((uint32_t)b[4 * i + 2] << 8) | b[4 * i + 3];
    return 1;
}

static void command(char *line)
{
    char *save = NULL;
    char *tok[8] = { 0 };
    int nt = 0;
    for (char *t = strtok_r(line, " \t\r", &save); t && nt < 8; t = strtok_r(NULL, " \t\r", &save))
        tok[nt++] = t;
    if (nt == 0)
        return;
    const char *c = tok[0];
    long a = 0;
    if (!strcmp(c, "version") && nt == 2 && parse_num(tok[1], 0, 65535, &a)) {
        firmware = (int)a;
    } else if (!strcmp(c, "versionreply") && nt == 2) {
        int n = parse_hex(tok[1], version_reply, MAX_FRAME);
        if (n < 0) {
            out_line("ERR bad hex");
            return;
        }
        version_reply_len = n;
    } else if (!strcmp(c, "bootword") && nt == 2 && parse_num(tok[1], 0, 65535, &a)) {
        boot_word = (uint16_t)a;
        have_word = 1;
    } else if (!strcmp(c, "keys") && nt == 3 && parse_key(tok[1], key1)
               && parse_key(tok[2], key2)) {
        have_keys = 1;
    } else if (!strcmp(c, "challenge") && nt == 2) {
        uint8_t b[8];
        if (!strcmp(tok[1], "random")) {
            fixed_challenge = 0;
        } else if (strlen(tok[1]) == 16 && parse_hex(tok[1], b, 8) == 8) {
            fixed_challenge = 1;
            challenge_value = 0;
            for (int i = 0; i < 8; ++i)
                challenge_value = (challenge_value << 8) | b[i];
        } else {
            out_line("ERR usage: challenge HEX16|random");
            return;
        }
    } else if (!strcmp(c, "mode") && nt == 2
               && (!strcmp(tok[1], "normal") || !strcmp(tok[1], "boot"))) {
        boot_mode = !strcmp(tok[1], "boot");
        unlocked = 0;
        have_challenge = 0;
    } else if (!strcmp(c, "refuse") && nt == 2 && parse_num(tok[1], 0, 1000000, &a)) {
        refuse_left = a;
    } else if (!strcmp(c, "ignore") && nt == 2 && parse_num(tok[1], 0, 1000000, &a)) {
        ignore_left = a;
    } else if (!strcmp(c, "noenter") && nt == 2 && parse_num(tok[1], 0, 1, &a)) {
        no_enter = (int)a;
    } else if (!strcmp(c, "erase") && nt == 2 && strlen(tok[1]) == 4
               && parse_hex(tok[1], erase_status, 2) == 2) {
        /* stored */
    } else if (!strcmp(c, "split") && nt == 2 && parse_num(tok[1], 0, 1, &a)) {
        split_replies = (int)a;
    } else if (!strcmp(c, "silentafter") && nt == 2 && parse_num(tok[1], 0, 100000000, &a)) {
        silent_after = a;
    } else if (!strcmp(c, "closeafter") && nt == 2 && parse_num(tok[1], 0, 100000000, &a)) {
        close_after = a;
    } else if (!strcmp(c, "delaycmd") && nt == 3 && strlen(tok[1]) == 2
               && parse_hex(tok[1], (uint8_t[1]){ 0 }, 1) == 1
               && parse_num(tok[2], 0, 600000, &a)) {
        delay_cmd = (int)strtol(tok[1], NULL, 16);
        delay_cmd_ms = a;
    } else if (!strcmp(c, "unplugon") && nt == 3 && strlen(tok[1]) == 2
               && parse_hex(tok[1], (uint8_t[1]){ 0 }, 1) == 1
               && parse_num(tok[2], 1, 4194304, &a)) {
        unplug_cmd = (int)strtol(tok[1], NULL, 16);
        unplug_pid = a;
    } else if (!strcmp(c, "baud") && nt == 2 && parse_num(tok[1], 0, 100000000, &a)) {
        baud = a;
    } else if (!strcmp(c, "records") && nt == 1) {
        out_line("OK %lu", record_count);
        return;
    } else if (!strcmp(c, "unlocked") && nt == 1) {
        out_line("OK %d", unlocked);
        return;
    } else if (!strcmp(c, "clear") && nt == 1) {
        refuse_left = ignore_left = 0;
        no_enter = split_replies = silenced = 0;
        silent_after = close_after = 0;
        erase_status[0] = erase_status[1] = 0;
        version_reply_len = -1;
        delay_cmd = -1;
        unplug_cmd = -1;
        record_count = 0;
    } else if (!strcmp(c, "sync") && nt == 1) {
        sync_wanted = 1;
        sync_since = now_us();
        return;
    } else {
        out_line("ERR unknown or malformed command '%s'", c);
        return;
    }
    out_line("OK");
}

static char in_buf[MAX_LINE];
static size_t in_len;

static void run_commands(void)
{
    while (!sync_wanted) {
        char *nl = memchr(in_buf, '\n', in_len);
        if (!nl) {
            if (in_len == sizeof in_buf) {
                in_len = 0;
                out_line("ERR line too long");
            }
            return;
        }
        *nl = 0;
        size_t used = (size_t)(nl - in_buf) + 1;
        command(in_buf);
        memmove(in_buf, in_buf + used, in_len - used);
        in_len -= used;
    }
}

static int read_commands(void)
{
    for (;;) {
        ssize_t r = read(STDIN_FILENO, in_buf + in_len, sizeof in_buf - in_len);
        if (r > 0) {
            in_len += (size_t)r;
            return 1;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 1;
        return 0;
    }
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s PTY\n", argv[0]);
        return 2;
    }
    t0_us = now_us();

    sigset_t block, orig;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGINT);
    sigprocmask(SIG_BLOCK, &block, &orig);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);
    signal(SIGPIPE, SIG_IGN);

    struct stat st;
    if (fstat(STDOUT_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
        fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
        out_nonblock = 1;
    }

    pty_fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (pty_fd < 0) {
        fprintf(stderr, "bootloadersim: open %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    struct termios tio;
    if (tcgetattr(pty_fd, &tio) == 0) {
        cfmakeraw(&tio);
        cfsetispeed(&tio, B115200);
        cfsetospeed(&tio, B115200);
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        tcsetattr(pty_fd, TCSANOW, &tio);
    }

    out_line("READY %s", argv[1]);

    int stdin_open = 1;
    while (!stop_flag && (stdin_open || sync_wanted)) {
        int64_t now = now_us();
        send_due(now);
        if (acc_len > 0 && now - last_rx_us >= FRAME_GAP_US) {
            /* a frame that never ended: logged, not answered */
            out_frame("RX", acc, acc_len);
            acc_len = 0;
        }
        if (sync_wanted && acc_len == 0 && npend == 0
            && now - (sync_since > last_rx_us ? sync_since : last_rx_us) >= SYNC_QUIET_US) {
            sync_wanted = 0;
            out_line("OK");
        }
        run_commands();
        if (!stdin_open && !sync_wanted)
            break;

        int64_t wake = -1;
        if (npend > 0)
            wake = pend[0].due_us;
        if (acc_len > 0 && (wake < 0 || last_rx_us + FRAME_GAP_US < wake))
            wake = last_rx_us + FRAME_GAP_US;
        if (sync_wanted) {
            int64_t q = (sync_since > last_rx_us ? sync_since : last_rx_us) + SYNC_QUIET_US;
            if (wake < 0 || q < wake)
                wake = q;
        }
        struct timespec ts, *tsp = NULL;
        if (wake >= 0) {
            int64_t d = wake - now_us();
            if (d < 0)
                d = 0;
            ts.tv_sec = d / 1000000;
            ts.tv_nsec = (d % 1000000) * 1000;
            tsp = &ts;
        }

        struct pollfd pfd[3];
        int n = 0, ipty = -1, iin = -1, iout = -1;
        if (pty_fd >= 0) {
            pfd[n].fd = pty_fd;
            pfd[n].events = POLLIN;
            ipty = n++;
        }
        if (stdin_open && !sync_wanted) {
            pfd[n].fd = STDIN_FILENO;
            pfd[n].events = POLLIN;
            iin = n++;
        }
        if (out_len > 0) {
            pfd[n].fd = STDOUT_FILENO;
            pfd[n].events = POLLOUT;
            iout = n++;
        }
        int rc = ppoll(pfd, (nfds_t)n, tsp, &orig);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            fprintf(stderr, "bootloadersim: poll: %s\n", strerror(errno));
            break;
        }
        if (ipty >= 0 && (pfd[ipty].revents & POLLIN))
            read_line_side();
        else if (ipty >= 0 && (pfd[ipty].revents & (POLLHUP | POLLERR)))
            line_close(); /* the pty pair is gone: keep serving the commands */
        if (iin >= 0 && (pfd[iin].revents & (POLLIN | POLLHUP | POLLERR)))
            stdin_open = read_commands();
        if (iout >= 0 && (pfd[iout].revents & (POLLOUT | POLLERR | POLLHUP)))
            out_flush(0);
    }

    out_flush(1);
    line_close();
    return 0;
}
