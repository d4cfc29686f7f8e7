/*
 * corvane_controller_sim: a stand-in motor controller for the engine tests.
 *
 * usage: corvane_controller_sim PTY
 *
 * A Modbus RTU slave, id 1, 115200 8N1, on PTY (one end of a socat pty pair), with 65536 holding
 * registers that are all 0 at start. libmodbus executes and answers the requests (functions 3 and
 * 16; anything else gets libmodbus' own exception), but the simulator owns the line: it frames the
 * requests itself, logs every byte, and can spoil, delay or withhold each reply, so the engine's
 * error handling can be driven one frame at a time.
 *
 * Controlled through stdin, one command per line. Every command is answered by exactly one line on
 * stdout, "OK" (some commands add values after it) or "ERR <text>". Numbers are decimal or 0x-hex.
 * Before the first command the simulator prints "READY <pty>".
 *
 *   set ADDR V [V...]      store V... at ADDR, ADDR+1, ...
 *   get ADDR [COUNT]       -> "OK v1 v2 ..." (decimal)
 *   silent 0|1             1: requests are received and logged, not executed, not answered
 *   drop K                 the next K requests are received and logged, not executed, not answered
 *   crc N                  the Nth reply goes out with its last (CRC high) byte inverted
 *   truncate N M           only the first M bytes of the Nth reply are sent (M = 0: the request
 *                          is executed but its reply is lost)
 *   exception N C          the Nth request is not executed; it is answered with exception code C
 *                          (1-255)
 *   address N A            the Nth reply comes from slave address A (CRC recomputed)
 *   raw N crc|nocrc HEX... the Nth reply is replaced by the HEX bytes ("01 03 02 00 2a" or
 *                          "010302002a"), with a valid CRC appended or not; the request is
 *                          executed
 *   refuse N C HEX...      from the Nth request that is the HEX bytes (CRC left out) on, every
 *                          such request is not executed and is answered with exception code C,
 *                          until "clear"; a request that is the one before it once more (asked
 *                          again after a late reply) is not counted
 *   lose K HEX...          the next K requests that begin with the HEX bytes are executed and
 *                          their replies lost on the way (a request asked again counts as one
 *                          of the K)
 *   refusenext K C HEX...  the next K requests that begin with the HEX bytes are not executed;
 *                          each is answered with exception code C
 *   delay MS               every reply is sent MS ms after its request arrived
 *   delaynth N MS          the Nth reply is delayed by MS ms (added to "delay")
 *   late MS [ADDR...]      a slow controller: it works on one request at a time and takes MS ms
 *                          over each request that covers one of ADDR... (over every request when
 *                          none is given) before its reply leaves; a request that arrives
 *                          meanwhile waits its turn. Requests are executed as they arrive. "late
 *                          0" ends this.
 *   baud BITS              replies go out byte by byte at BITS bit/s (10 bits a byte), one reply
 *                          after another; 0: at once (the default)
 *   flash V [BUSYMS]       after a function-16 write of 32767 to register 511 (save parameters
 *                          to flash), reads of 511 return 32767 for BUSYMS ms, then V (default
 *                          4096: saved; 0: the controller refused the save). "set" on 511 ends
 *                          this.
 *   keep [ADDR...]         writes to ADDR... are answered as done but leave the registers as
 *                          they were, as a controller does with a register whose access level
 *                          is closed; "keep" alone ends this for every register
 *   twice MS [K HEX...]    replies are delivered a second time, MS ms after they left, as by a
 *                          line or bridge that repeats them: every reply, or with K and HEX the
 *                          replies to the next K requests that begin with the HEX bytes; the
 *                          copy is logged as a reply of its own. "twice 0" ends this.
 *   twicenext MS [K HEX...] as "twice", but each copy leaves MS ms after the next request
 *                          arrived, whatever that request is and however late it comes
 *   babble MS              the line is never quiet: a noise byte leaves every MS ms, between and
 *                          within replies (not logged); "babble 0" ends this.
 *   clear                  all faults off: silent 0, no drops, no Nth faults, no refusals, no
 *                          lost or refused requests by their beginning, delay 0, late 0,
 *                          baud 0, flash 4096 0, keep alone, twice 0, babble 0. Registers
 *                          stay.
 *   sync                   answered once every request received so far is logged and answered
 *                          (delayed replies included) and the line has been quiet for 20 ms
 *   count                  -> "OK n": requests received since start
 *
 * Motor under test (off until asked for; "clear" leaves it as it is):
 *   discovery N            after a write of a non-zero mode to 481 (motor discovery), N more
 *                          reads of 481 still see the mode, the next one sees 0 (the discovery
 *                          ended); N = -1: a discovery never ends (the default)
 *   results RS LS [RS LS...]  what the next stationary discoveries (mode 1) measure: as each
 *                          one ends, its pair is stored in 425 (Rs) and 426 (Ls); a discovery
 *                          with no pair left keeps 425 and 426 as they are
 *   faultclear 0|1         1: a write of 1 to 508 (fault clear) sets 258 and 299 to 0;
 *                          0: faults persist (the default)
 *
 * "Nth" counts requests from the moment of the command: 1 is the next request received, whatever
 * it turns out to be. A fault whose request is dropped, silenced or not addressed to slave 1 is
 * spent without effect. Several faults for the same request combine in this order: exception or
 * raw replaces the body, address, crc, truncate, delay. Broadcasts (id 0) are executed, never
 * answered.
 *
 * Frame log on stdout, flushed, in order with the command answers:
 *   "RX <hex bytes>"  every request frame received (also bad CRC, other slave ids, and partial
 *                     frames, which are closed after 50 ms without a byte)
 *   "TX <hex bytes>"  every reply actually written to the line
 * Hex is lower case, one byte per space-separated pair.
 *
 * Ends with exit code 0 on stdin EOF, SIGTERM or SIGINT; exit code 1 if the pty goes away.
 */
#define _GNU_SOURCE
#include <modbus.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define SLAVE_ID 1
#define NREGS 65536
#define FLASH_REG 511
#define FLASH_SAVE_VALUE 32767
#define FLASH_DONE_DEFAULT 4096
#define MAX_FRAME 600
#define MAX_FAULTS 256
#define MAX_PENDING 64
#define FRAME_GAP_MS 50
#define SYNC_QUIET_MS 20
#define MAX_LINE 16384

enum fault_kind { F_CRC, F_TRUNCATE, F_EXCEPTION, F_ADDRESS, F_RAW, F_DELAY };

struct fault {
    enum fault_kind kind;
    unsigned long target; /* request number (rx_count) it applies to */
    int arg;
    int append_crc;
    int raw_len;
    uint8_t raw[MAX_FRAME];
};

struct pending {
    int64_t due_ms;
    unsigned long seq;
    int len;
    int sent; /* bytes already on the line (a paced reply) */
    uint8_t buf[MAX_FRAME];
};

static volatile sig_atomic_t stop_flag = 0;

static modbus_t *ctx;
static modbus_mapping_t *map;
static int pty_fd = -1;
static int lib_fd = -1; /* our end of the socketpair libmodbus talks through */

static unsigned long rx_count;
static int silent;
static long drop_left;
static int delay_all_ms;
/* "late": the controller answers one request at a time */
static int late_ms;
static unsigned char late_regs[65536];
static int late_any; /* 1: every request is slow */
/* "baud": reply bytes are paced; 0: at once */
static long line_baud;
/* when the controller (and, with baud, the line) is free for the next reply */
static int64_t busy_until;
static int flash_readback = FLASH_DONE_DEFAULT;
static int flash_busy_ms;
static int64_t flash_saved_at = -1;

static struct fault faults[MAX_FAULTS];
static int nfaults;
/* "refuse": requests like refused_req, from the refuse_from-th one on. */
static uint8_t refused_req[MAX_FRAME];
static int refused_len;
static int refused_code;
static long refuse_from;
/* "lose" and "refusenext": faults for the next requests that begin with given bytes. */
#define MAX_PREFIX_FAULTS 16
struct prefix_fault {
    int refuse; /* 0: executed, reply lost; 1: refused with code */
    int code;
    long left;
    int len;
    uint8_t bytes[16];
};
static struct prefix_fault prefix_faults[MAX_PREFIX_FAULTS];
static int nprefix_faults;
static uint8_t last_req[MAX_FRAME];
static int last_req_len;
/* "twice": replies delivered again; twice_left < 0: every reply, else those of the next
 * twice_left requests that begin with twice_bytes. */
static int twice_ms;
static long twice_left = -1;
static uint8_t twice_bytes[16];
static int twice_len;
/* "twicenext": the copy waits for the next request */
static int twice_after_next;
static uint8_t held_copy[MAX_FRAME];
static int held_copy_len;
/* "babble": a noise byte every babble_ms */
static int babble_ms;
static int64_t babble_next;
static uint32_t babble_seed = 0x2545f491u;
static struct pending pend[MAX_PENDING];
static int npend;
static unsigned long pend_seq;

static uint8_t acc[MAX_FRAME];
static int acc_len;
static int64_t last_rx_byte_ms = -1000000;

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

static int64_t now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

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

static int append_crc(uint8_t *p, int n)
{
    uint16_t crc = crc16_modbus(p, n);
    p[n] = (uint8_t)(crc & 0xff);
    p[n + 1] = (uint8_t)(crc >> 8);
    return n + 2;
}

/* ---- stdout: never let a slow reader stop the controller from serving the line ---- */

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
            /* reader gone: nobody is listening any more */
            out_len = 0;
            stop_flag = 1;
            return;
        }
    }
}

static void out_append(const char *s, size_t n)
{
    if (out_len + n > out_cap) {
        size_t cap = out_cap ? out_cap : 4096;
        while (cap < out_len + n)
            cap *= 2;
        char *nb = realloc(out_buf, cap);
        if (!nb) {
            fprintf(stderr, "controllersim: out of memory\n");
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
    char small[256];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0)
        return;
    if ((size_t)n < sizeof small) {
        out_append(small, (size_t)n);
    } else {
        char *big = malloc((size_t)n + 1);
        if (!big)
            return;
        va_start(ap, fmt);
        vsnprintf(big, (size_t)n + 1, fmt, ap);
        va_end(ap);
        out_append(big, (size_t)n);
        free(big);
    }
    out_append("\n", 1);
    out_flush(!out_nonblock);
}

static void out_frame(const char *tag, const uint8_t *p, int n)
{
    static const char hex[] = "0123456789abcdef";
    char line[3 * MAX_FRAME + 8];
    int k = 0;
    line[k++] = tag[0];
    line[k++] = tag[1];
    for (int i = 0; i < n; ++i) {
        line[k++] = ' ';
        line[k++] = hex[p[i] >> 4];
        line[k++] = hex[p[i] & 0xf];
    }
    line[k++] = '\n';
    out_append(line, (size_t)k);
    out_flush(!out_nonblock);
}

/* ---- the line ---- */

/* Writes n bytes to the line; returns how many went out. */
static int line_put(const uint8_t *p, int n)
{
    int done = 0;
    int64_t give_up = now_ms() + 2000;
    while (done < n) {
        ssize_t w = write(pty_fd, p + done, (size_t)(n - done));
        if (w > 0) {
            done += (int)w;
        } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (now_ms() > give_up) {
                fprintf(stderr, "controllersim: line blocked, reply cut at %d bytes\n", done);
                break;
            }
            struct pollfd pfd = { pty_fd, POLLOUT, 0 };
            poll(&pfd, 1, 50);
        } else {
            fprintf(stderr, "controllersim: write to line: %s\n", strerror(errno));
            break;
        }
    }
    return done;
}

static void line_write(const uint8_t *p, int n)
{
    int done = line_put(p, n);
    if (done > 0)
        out_frame("TX", p, done);
}

/* ms one byte takes on a paced line (10 bits a byte) */
static double byte_ms(void)
{
    return line_baud > 0 ? 10000.0 / (double)line_baud : 0.0;
}

/* When the next byte of a paced reply is due. */
static int64_t next_byte_ms(const struct pending *q)
{
    /* byte k leaves k * 10 bits after the first, rounded up to the next ms */
    return q->due_ms + ((int64_t)q->sent * 10000 + line_baud - 1) / line_baud;
}

static void send_due(int64_t now)
{
    for (;;) {
        int best = -1;
        for (int i = 0; i < npend; ++i) {
            if (pend[i].due_ms > now)
                continue;
            if (best < 0 || pend[i].due_ms < pend[best].due_ms
                || (pend[i].due_ms == pend[best].due_ms && pend[i].seq < pend[best].seq))
                best = i;
        }
        if (best < 0)
            return;
        struct pending *q = &pend[best];
        if (line_baud > 0) {
            /* as many bytes as their time has come for; the rest wait in place */
            int upto = q->len;
            if (now != INT64_MAX) {
                /* the bytes whose time has come: those with k * 10000 <= elapsed * baud */
                int64_t n = (now - q->due_ms) * line_baud / 10000 + 1;
                if (n < upto)
                    upto = (int)n;
            }
            if (upto > q->sent) {
                int want = upto - q->sent;
                int put = line_put(q->buf + q->sent, want);
                q->sent += put;
                if (put < want)
                    q->sent = q->len; /* line blocked: the rest is lost, as on a cut line */
            }
            if (q->sent < q->len) {
                if (next_byte_ms(q) <= now)
                    continue;
                /* wait for its next byte; nothing else goes out meanwhile */
                return;
            }
            out_frame("TX", q->buf, q->len);
            pend[best] = pend[--npend];
            continue;
        }
        struct pending p = *q;
        pend[best] = pend[--npend];
        line_write(p.buf, p.len);
    }
}

/* Puts a reply on the list to leave at due_ms, beside whatever else waits; returns its slot. */
static struct pending *enqueue_at(const uint8_t *p, int n, int64_t due_ms)
{
    if (npend == MAX_PENDING) {
        fprintf(stderr, "controllersim: too many delayed replies, one sent early\n");
        send_due(INT64_MAX);
    }
    struct pending *q = &pend[npend++];
    q->due_ms = due_ms;
    q->seq = pend_seq++;
    q->len = n;
    q->sent = 0;
    memcpy(q->buf, p, (size_t)n);
    return q;
}

/* When the reply enqueued last is due; -1 before any. */
static int64_t last_due_ms = -1;

static void enqueue(const uint8_t *p, int n, int delay_ms, int slow_ms)
{
    if (n <= 0)
        return;
    int64_t now = now_ms();
    int64_t start = now;
    /* A slow controller or a paced line: this reply waits for those before it. */
    if ((late_ms > 0 || line_baud > 0) && busy_until > start)
        start = busy_until;
    struct pending *q = enqueue_at(p, n, start + slow_ms + delay_ms);
    if (late_ms > 0 || line_baud > 0)
        busy_until = q->due_ms + (int64_t)(n * byte_ms() + 0.999);
    last_due_ms = q->due_ms;
    send_due(now);
}

/* The reply to request f just enqueued (n bytes in p) is delivered again when "twice" says so. */
static void deliver_twice(const uint8_t *f, int nf, const uint8_t *p, int n)
{
    if (twice_ms <= 0 || n <= 0)
        return;
    if (twice_left >= 0) {
        if (twice_left == 0 || nf < twice_len || memcmp(f, twice_bytes, (size_t)twice_len))
            return;
        --twice_left;
    }
    if (twice_after_next) {
        memcpy(held_copy, p, (size_t)n);
        held_copy_len = n;
        return;
    }
    enqueue_at(p, n, last_due_ms + twice_ms);
    send_due(now_ms());
}

/* A request has arrived: a copy held for it leaves twice_ms from now. */
static void release_held_copy(void)
{
    if (held_copy_len <= 0)
        return;
    enqueue_at(held_copy, held_copy_len, now_ms() + twice_ms);
    held_copy_len = 0;
}

/* A noise byte when its time has come. */
static void babble_due(int64_t now)
{
    if (babble_ms <= 0 || now < babble_next)
        return;
    babble_seed = babble_seed * 1103515245u + 12345u;
    uint8_t b = (uint8_t)(babble_seed >> 16);
    line_put(&b, 1);
    babble_next = now + babble_ms;
}

/* ---- requests ---- */

/* Length the request starting in b will have, or 0 while not enough of it is known. The same
 * rule libmodbus uses, so a frame is handed to it whole. */
static int request_length(const uint8_t *b, int n)
{
    if (n < 2)
        return 0;
    int fc = b[1];
    if (fc <= 6)
        return 8;
    if (fc == 15 || fc == 16)
        return n < 7 ? 0 : 9 + b[6];
    if (fc == 22)
        return 10;
    if (fc == 23)
        return n < 11 ? 0 : 13 + b[10];
    return 4;
}

static void drain_lib(void)
{
    uint8_t junk[MAX_FRAME];
    while (recv(lib_fd, junk, sizeof junk, MSG_DONTWAIT) > 0) {
    }
    /* whatever libmodbus did not consume of a frame must not prefix the next one */
    int s = modbus_get_socket(ctx);
    while (recv(s, junk, sizeof junk, MSG_DONTWAIT) > 0) {
    }
}

static int covers(const uint8_t *req, int reg, int *offset)
{
    int start = (req[2] << 8) | req[3];
    int count = (req[4] << 8) | req[5];
    if (reg < start || reg >= start + count)
        return 0;
    if (offset)
        *offset = reg - start;
    return 1;
}

/* ---- the motor under test ---- */

#define DISCOVERY_REG 481
#define RS_RESULT_REG 425
#define LS_RESULT_REG 426
#define FAULTS_REG 258
#define FAULTS2_REG 299
#define FAULT_CLEAR_REG 508
#define STATIONARY_DISCOVERY 1
#define MAX_RESULTS 64

static long discovery_polls = -1;
static long discovery_left;
static int discovery_mode;
static int results_rs[MAX_RESULTS], results_ls[MAX_RESULTS];
static int results_n, results_next;
static int fault_clear_works;
/* Registers whose writes are answered but not taken ("keep"). */
static unsigned char kept_regs[65536];

static void motor_discovery_ended(void)
{
    if (discovery_mode == STATIONARY_DISCOVERY && results_next < results_n) {
        map->tab_registers[RS_RESULT_REG] = (uint16_t)results_rs[results_next];
        map->tab_registers[LS_RESULT_REG] = (uint16_t)results_ls[results_next];
        ++results_next;
    }
    map->tab_registers[DISCOVERY_REG] = 0;
    discovery_mode = 0;
}

/* A read request about to be answered: a running discovery counts it as a poll of 481. */
static void motor_before_read(const uint8_t *req)
{
    if (discovery_mode == 0 || discovery_polls < 0 || !covers(req, DISCOVERY_REG, NULL))
        return;
    if (discovery_left == 0)
        motor_discovery_ended();
    else
        --discovery_left;
}

/* A function-16 write the controller has executed. */
static void motor_after_write(const uint8_t *req)
{
    int off;
    if (covers(req, DISCOVERY_REG, &off)) {
        discovery_mode = (req[7 + 2 * off] << 8) | req[8 + 2 * off];
        discovery_left = discovery_polls;
    }
    if (fault_clear_works && covers(req, FAULT_CLEAR_REG, &off)
        && ((req[7 + 2 * off] << 8) | req[8 + 2 * off]) == 1) {
        map->tab_registers[FAULTS_REG] = 0;
        map->tab_registers[FAULTS2_REG] = 0;
    }
}

static void handle_frame(const uint8_t *f, int n, int complete)
{
    unsigned long idx = ++rx_count;
    out_frame("RX", f, n);
    release_held_copy();

    /* a refused request: counted unless it repeats the one before it */
    static int last_refused;
    int refused = 0;
    if (refused_len > 0 && n == refused_len + 2 && !memcmp(f, refused_req, (size_t)refused_len)) {
        if (n == last_req_len && !memcmp(f, last_req, (size_t)n)) {
            refused = last_refused; /* asked again: the same verdict */
        } else {
            refused = refuse_from == 0;
            if (!refused)
                --refuse_from;
        }
    }
    last_refused = refused;
    if (n <= MAX_FRAME) {
        memcpy(last_req, f, (size_t)n);
        last_req_len = n;
    }

    /* faults armed for this request; spent from here on whatever happens */
    struct fault mine[MAX_FAULTS];
    int nmine = 0;
    int k = 0;
    for (int i = 0; i < nfaults; ++i) {
        if (faults[i].target == idx)
            mine[nmine++] = faults[i];
        else if (faults[i].target > idx)
            faults[k++] = faults[i];
    }
    nfaults = k;

    if (silent)
        return;
    if (drop_left > 0) {
        --drop_left;
        return;
    }
    if (!complete || (f[0] != SLAVE_ID && f[0] != 0)) {
        /* Filtered here, not by libmodbus: after a request for another id libmodbus would skip
         * the next frame as that slave's reply, and this line has no other slave on it. */
        return;
    }

    const struct fault *exc = NULL, *raw = NULL, *addr = NULL;
    int corrupt = 0, trunc = -1, delay = delay_all_ms;
    int prefix_refused = 0, prefix_code = 0, prefix_lost = 0;
    for (int i = 0; i < nprefix_faults; ++i) {
        struct prefix_fault *pf = &prefix_faults[i];
        if (pf->left <= 0 || n < pf->len || memcmp(f, pf->bytes, (size_t)pf->len))
            continue;
        --pf->left;
        if (pf->refuse) {
            prefix_refused = 1;
            prefix_code = pf->code;
        } else {
            prefix_lost = 1;
        }
        break;
    }
    if (prefix_refused)
        refused = 1;
    struct fault refusal;
    if (refused) {
        memset(&refusal, 0, sizeof refusal);
        refusal.kind = F_EXCEPTION;
        refusal.arg = prefix_refused ? prefix_code : refused_code;
        exc = &refusal;
    }
    for (int i = 0; i < nmine; ++i) {
        switch (mine[i].kind) {
        case F_EXCEPTION: exc = &mine[i]; break;
        case F_RAW: raw = &mine[i]; break;
        case F_ADDRESS: addr = &mine[i]; break;
        case F_CRC: corrupt = 1; break;
        case F_TRUNCATE: trunc = mine[i].arg; break;
        case F_DELAY: delay += mine[i].arg; break;
        }
    }

    if (send(lib_fd, f, (size_t)n, 0) != n) {
        fprintf(stderr, "controllersim: socketpair: %s\n", strerror(errno));
        return;
    }
    uint8_t req[MODBUS_RTU_MAX_ADU_LENGTH];
    int rc = modbus_receive(ctx, req);
    if (rc <= 0) {
        /* bad CRC or a frame libmodbus cannot take: a controller stays silent */
        drain_lib();
        return;
    }

    int64_t now = now_ms();
    int fc = req[1];
    if (fc == 3 && flash_saved_at >= 0 && covers(req, FLASH_REG, NULL)) {
        map->tab_registers[FLASH_REG] = (now - flash_saved_at < flash_busy_ms)
            ? FLASH_SAVE_VALUE : (uint16_t)flash_readback;
    }
    if (fc == 3)
        motor_before_read(req);

    if (exc) {
        if (modbus_reply_exception(ctx, req, (unsigned)exc->arg) < 0) {
            /* libmodbus only builds the codes it knows: build the others here */
            uint8_t e[5] = { req[0], (uint8_t)(fc | 0x80), (uint8_t)exc->arg };
            send(modbus_get_socket(ctx), e, (size_t)append_crc(e, 3), 0);
        }
    } else {
        /* A kept register goes back to its word once libmodbus has written it. */
        uint16_t before[MODBUS_MAX_WRITE_REGISTERS];
        int first = (req[2] << 8) | req[3];
        int count = fc == 16 ? ((req[4] << 8) | req[5]) : 0;
        if (count > MODBUS_MAX_WRITE_REGISTERS || first + count > 65536)
            count = 0;
        for (int i = 0; i < count; ++i)
            before[i] = map->tab_registers[first + i];
        modbus_reply(ctx, req, rc, map);
        for (int i = 0; i < count; ++i) {
            if (kept_regs[first + i])
                map->tab_registers[first + i] = before[i];
        }
    }

    uint8_t rep[MAX_FRAME + 2];
    ssize_t got = recv(lib_fd, rep, MAX_FRAME, MSG_DONTWAIT);
    int len = got > 0 ? (int)got : 0;
    drain_lib();

    if (!exc && fc == 16 && len >= 2 && rep[1] == 16) {
        int off;
        if (covers(req, FLASH_REG, &off)
            && ((req[7 + 2 * off] << 8) | req[8 + 2 * off]) == FLASH_SAVE_VALUE)
            flash_saved_at = now;
    }
    if (!exc && fc == 16 && len >= 2 && rep[1] == 16)
        motor_after_write(req);
    if (req[0] == 0)
        return; /* broadcast: executed, never answered */

    if (raw) {
        memcpy(rep, raw->raw, (size_t)raw->raw_len);
        len = raw->raw_len;
        if (raw->append_crc)
            len = append_crc(rep, len);
    }
    if (addr && len >= 3) {
        rep[0] = (uint8_t)addr->arg;
        len = append_crc(rep, len - 2);
    }
    if (corrupt && len > 0)
        rep[len - 1] ^= 0xff;
    if (prefix_lost)
        trunc = 0;
    if (trunc >= 0 && trunc < len)
        len = trunc;
    const int doubled_len = len;
    int slow = 0;
    if (late_ms > 0) {
        int first = (req[2] << 8) | req[3];
        int count = (req[4] << 8) | req[5];
        slow = late_any;
        for (int i = 0; !slow && i < count && first + i < 65536; ++i)
            slow = late_regs[first + i];
        slow = slow ? late_ms : 0;
    }
    enqueue(rep, len, delay, slow);
    deliver_twice(f, n, rep, doubled_len);
}

static void read_line_side(void)
{
    for (;;) {
        ssize_t r = read(pty_fd, acc + acc_len, sizeof acc - (size_t)acc_len);
        if (r > 0) {
            acc_len += (int)r;
            last_rx_byte_ms = now_ms();
            for (;;) {
                int need = request_length(acc, acc_len);
                if (need == 0 || acc_len < need)
                    break;
                handle_frame(acc, need, 1);
                memmove(acc, acc + need, (size_t)(acc_len - need));
                acc_len -= need;
            }
            if (acc_len == (int)sizeof acc) {
                handle_frame(acc, acc_len, 0);
                acc_len = 0;
            }
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else if (r == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            /* libmodbus sets VMIN = VTIME = 0: a read of 0 is "nothing more yet", not an end */
            return;
        } else {
            fprintf(stderr, "controllersim: line closed (%s)\n", strerror(errno));
            out_flush(1);
            exit(1);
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

static int hexval(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

static struct fault *new_fault(enum fault_kind kind, long nth)
{
    if (nfaults == MAX_FAULTS)
        return NULL;
    struct fault *f = &faults[nfaults++];
    memset(f, 0, sizeof *f);
    f->kind = kind;
    f->target = rx_count + (unsigned long)nth;
    return f;
}

/* The motor-under-test commands; 0 when the line is none of them. */
static int motor_command(char **tok, int nt)
{
    long a = 0;
    if (!strcmp(tok[0], "discovery")) {
        if (nt != 2 || !parse_num(tok[1], -1, 1000000, &a)) {
            out_line("ERR usage: discovery N (-1: never ends)");
            return 1;
        }
        discovery_polls = a;
        out_line("OK");
    } else if (!strcmp(tok[0], "results")) {
        if (nt < 3 || (nt - 1) % 2 || (nt - 1) / 2 > MAX_RESULTS) {
            out_line("ERR usage: results RS LS [RS LS...] (at most %d pairs)", MAX_RESULTS);
            return 1;
        }
        long v[2 * MAX_RESULTS];
        for (int i = 1; i < nt; ++i) {
            if (!parse_num(tok[i], 0, 65535, &v[i - 1])) {
                out_line("ERR bad value '%s'", tok[i]);
                return 1;
            }
        }
        results_n = (nt - 1) / 2;
        results_next = 0;
        for (int i = 0; i < results_n; ++i) {
            results_rs[i] = (int)v[2 * i];
            results_ls[i] = (int)v[2 * i + 1];
        }
        out_line("OK");
    } else if (!strcmp(tok[0], "faultclear")) {
        if (nt != 2 || !parse_num(tok[1], 0, 1, &a)) {
            out_line("ERR usage: faultclear 0|1");
            return 1;
        }
        fault_clear_works = (int)a;
        out_line("OK");
    } else {
        return 0;
    }
    return 1;
}

static void command(char *line)
{
    char *save = NULL;
    char *tok[MAX_LINE / 2];
    int nt = 0;
    for (char *t = strtok_r(line, " \t\r", &save); t && nt < (int)(sizeof tok / sizeof *tok);
         t = strtok_r(NULL, " \t\r", &save))
        tok[nt++] = t;
    if (nt == 0)
        return; /* empty line: nothing asked, nothing answered */
    for (int i = nt; i < 4; ++i)
        tok[i] = NULL;

    if (motor_command(tok, nt))
        return;
    const char *c = tok[0];
    long a = 0, b = 0;
    if (!strcmp(c, "set")) {
        if (nt < 3 || !parse_num(tok[1], 0, NREGS - 1, &a) || a + (nt - 2) > NREGS) {
            out_line("ERR usage: set ADDR V [V...] within 0..65535");
            return;
        }
        long v[MAX_LINE / 2];
        for (int i = 2; i < nt; ++i) {
            if (!parse_num(tok[i], 0, 65535, &v[i - 2])) {
                out_line("ERR bad value '%s'", tok[i]);
                return;
            }
        }
        for (int i = 0; i < nt - 2; ++i)
            map->tab_registers[a + i] = (uint16_t)v[i];
        if (a <= FLASH_REG && FLASH_REG < a + (nt - 2))
            flash_saved_at = -1;
        out_line("OK");
    } else if (!strcmp(c, "get")) {
        b = 1;
        if (nt > 3 || !parse_num(tok[1], 0, NREGS - 1, &a)
            || (nt == 3 && !parse_num(tok[2], 1, NREGS, &b)) || a + b > NREGS) {
            out_line("ERR usage: get ADDR [COUNT] within 0..65535");
            return;
        }
        char *s = malloc((size_t)b * 6 + 4);
        if (!s) {
            out_line("ERR out of memory");
            return;
        }
        int k = sprintf(s, "OK");
        for (long i = 0; i < b; ++i)
            k += sprintf(s + k, " %u", (unsigned)map->tab_registers[a + i]);
        out_line("%s", s);
        free(s);
    } else if (!strcmp(c, "silent")) {
        if (nt != 2 || !parse_num(tok[1], 0, 1, &a)) {
            out_line("ERR usage: silent 0|1");
            return;
        }
        silent = (int)a;
        out_line("OK");
    } else if (!strcmp(c, "drop")) {
        if (nt != 2 || !parse_num(tok[1], 0, 1000000, &a)) {
            out_line("ERR usage: drop K");
            return;
        }
        drop_left = a;
        out_line("OK");
    } else if (!strcmp(c, "crc")) {
        if (nt != 2 || !parse_num(tok[1], 1, 1000000, &a) || !new_fault(F_CRC, a)) {
            out_line("ERR usage: crc N");
            return;
        }
        out_line("OK");
    } else if (!strcmp(c, "truncate") || !strcmp(c, "exception") || !strcmp(c, "address")
               || !strcmp(c, "delaynth")) {
        enum fault_kind kind = F_TRUNCATE;
        long lo = 0, hi = MAX_FRAME;
        if (!strcmp(c, "exception")) {
            kind = F_EXCEPTION;
            lo = 1;
            hi = 255;
        } else if (!strcmp(c, "address")) {
            kind = F_ADDRESS;
            hi = 255;
        } else if (!strcmp(c, "delaynth")) {
            kind = F_DELAY;
            hi = 600000;
        }
        struct fault *f = NULL;
        if (nt != 3 || !parse_num(tok[1], 1, 1000000, &a) || !parse_num(tok[2], lo, hi, &b)
            || !(f = new_fault(kind, a))) {
            out_line("ERR usage: %s N %s (%ld..%ld)", c,
                     kind == F_TRUNCATE ? "BYTES" : kind == F_EXCEPTION ? "CODE"
                     : kind == F_ADDRESS ? "ADDR" : "MS", lo, hi);
            return;
        }
        f->arg = (int)b;
        out_line("OK");
    } else if (!strcmp(c, "raw")) {
        if (nt < 3 || !parse_num(tok[1], 1, 1000000, &a)
            || (strcmp(tok[2], "crc") && strcmp(tok[2], "nocrc"))) {
            out_line("ERR usage: raw N crc|nocrc HEX...");
            return;
        }
        uint8_t bytes[MAX_FRAME];
        int n = 0;
        for (int i = 3; i < nt; ++i) {
            size_t l = strlen(tok[i]);
            if (l % 2) {
                out_line("ERR odd number of hex digits in '%s'", tok[i]);
                return;
            }
            for (size_t j = 0; j < l; j += 2) {
                int hi4 = hexval(tok[i][j]), lo4 = hexval(tok[i][j + 1]);
                if (hi4 < 0 || lo4 < 0 || n >= MAX_FRAME - 2) {
                    out_line("ERR bad or too many hex bytes");
                    return;
                }
                bytes[n++] = (uint8_t)(hi4 << 4 | lo4);
            }
        }
        struct fault *f = new_fault(F_RAW, a);
        if (!f) {
            out_line("ERR too many faults armed");
            return;
        }
        memcpy(f->raw, bytes, (size_t)n);
        f->raw_len = n;
        f->append_crc = !strcmp(tok[2], "crc");
        out_line("OK");
    } else if (!strcmp(c, "refuse")) {
        uint8_t bytes[MAX_FRAME];
        int len = 0;
        if (nt < 4 || !parse_num(tok[1], 1, 1000000, &a) || !parse_num(tok[2], 1, 255, &b)) {
            out_line("ERR usage: refuse N CODE HEX...");
            return;
        }
        for (int i = 3; i < nt; ++i) {
            size_t l = strlen(tok[i]);
            for (size_t j = 0; j < l; j += 2) {
                int hi4 = hexval(tok[i][j]), lo4 = j + 1 < l ? hexval(tok[i][j + 1]) : -1;
                if (hi4 < 0 || lo4 < 0 || len >= MAX_FRAME - 2) {
                    out_line("ERR bad or too many hex bytes in '%s'", tok[i]);
                    return;
                }
                bytes[len++] = (uint8_t)(hi4 << 4 | lo4);
            }
        }
        memcpy(refused_req, bytes, (size_t)len);
        refused_len = len;
        refused_code = (int)b;
        refuse_from = a - 1;
        out_line("OK");
    } else if (!strcmp(c, "lose") || !strcmp(c, "refusenext")) {
        const int refuse = !strcmp(c, "refusenext");
        const int first_hex = refuse ? 3 : 2;
        struct prefix_fault pf;
        memset(&pf, 0, sizeof pf);
        if (nt <= first_hex || !parse_num(tok[1], 1, 1000000, &a)
            || (refuse && !parse_num(tok[2], 1, 255, &b))) {
            out_line(refuse ? "ERR usage: refusenext K CODE HEX..." : "ERR usage: lose K HEX...");
            return;
        }
        for (int i = first_hex; i < nt; ++i) {
            size_t l = strlen(tok[i]);
            for (size_t j = 0; j < l; j += 2) {
                int hi4 = hexval(tok[i][j]), lo4 = j + 1 < l ? hexval(tok[i][j + 1]) : -1;
                if (hi4 < 0 || lo4 < 0 || pf.len >= (int)sizeof pf.bytes) {
                    out_line("ERR bad or too many hex bytes in '%s'", tok[i]);
                    return;
                }
                pf.bytes[pf.len++] = (uint8_t)(hi4 << 4 | lo4);
            }
        }
        if (nprefix_faults == MAX_PREFIX_FAULTS) {
            int k = 0;
            for (int i = 0; i < nprefix_faults; ++i) {
                if (prefix_faults[i].left > 0)
                    prefix_faults[k++] = prefix_faults[i];
            }
            nprefix_faults = k;
        }
        if (nprefix_faults == MAX_PREFIX_FAULTS) {
            out_line("ERR too many faults armed");
            return;
        }
        pf.refuse = refuse;
        pf.code = (int)b;
        pf.left = a;
        prefix_faults[nprefix_faults++] = pf;
        out_line("OK");
    } else if (!strcmp(c, "keep")) {
        long regs[MAX_LINE / 2];
        for (int i = 1; i < nt; ++i) {
            if (!parse_num(tok[i], 0, 65535, &regs[i - 1])) {
                out_line("ERR bad register '%s'", tok[i]);
                return;
            }
        }
        if (nt == 1)
            memset(kept_regs, 0, sizeof kept_regs);
        for (int i = 1; i < nt; ++i)
            kept_regs[regs[i - 1]] = 1;
        out_line("OK");
    } else if (!strcmp(c, "delay")) {
        if (nt != 2 || !parse_num(tok[1], 0, 600000, &a)) {
            out_line("ERR usage: delay MS");
            return;
        }
        delay_all_ms = (int)a;
        out_line("OK");
    } else if (!strcmp(c, "late")) {
        long regs[MAX_LINE / 2];
        if (nt < 2 || !parse_num(tok[1], 0, 600000, &a)) {
            out_line("ERR usage: late MS [ADDR...]");
            return;
        }
        for (int i = 2; i < nt; ++i) {
            if (!parse_num(tok[i], 0, 65535, &regs[i - 2])) {
                out_line("ERR bad register '%s'", tok[i]);
                return;
            }
        }
        memset(late_regs, 0, sizeof late_regs);
        for (int i = 2; i < nt; ++i)
            late_regs[regs[i - 2]] = 1;
        late_any = nt == 2;
        late_ms = (int)a;
        out_line("OK");
    } else if (!strcmp(c, "baud")) {
        if (nt != 2 || !parse_num(tok[1], 0, 10000000, &a)) {
            out_line("ERR usage: baud BITS (0: at once)");
            return;
        }
        line_baud = a;
        out_line("OK");
    } else if (!strcmp(c, "flash")) {
        b = 0;
        if (nt < 2 || nt > 3 || !parse_num(tok[1], 0, 65535, &a)
            || (nt == 3 && !parse_num(tok[2], 0, 600000, &b))) {
            out_line("ERR usage: flash V [BUSYMS]");
            return;
        }
        flash_readback = (int)a;
        flash_busy_ms = (int)b;
        out_line("OK");
    } else if (!strcmp(c, "twice") || !strcmp(c, "twicenext")) {
        struct prefix_fault pf;
        memset(&pf, 0, sizeof pf);
        b = -1;
        if (nt < 2 || nt == 3 || !parse_num(tok[1], 0, 600000, &a)
            || (nt > 3 && !parse_num(tok[2], 1, 1000000, &b))) {
            out_line("ERR usage: twice MS [K HEX...]");
            return;
        }
        for (int i = 3; i < nt; ++i) {
            size_t l = strlen(tok[i]);
            for (size_t j = 0; j < l; j += 2) {
                int hi4 = hexval(tok[i][j]), lo4 = j + 1 < l ? hexval(tok[i][j + 1]) : -1;
                if (hi4 < 0 || lo4 < 0 || pf.len >= (int)sizeof pf.bytes) {
                    out_line("ERR bad or too many hex bytes in '%s'", tok[i]);
                    return;
                }
                pf.bytes[pf.len++] = (uint8_t)(hi4 << 4 | lo4);
            }
        }
        twice_ms = (int)a;
        twice_after_next = !strcmp(c, "twicenext");
        held_copy_len = 0;
        twice_left = b;
        memcpy(twice_bytes, pf.bytes, sizeof twice_bytes);
        twice_len = pf.len;
        out_line("OK");
    } else if (!strcmp(c, "babble")) {
        if (nt != 2 || !parse_num(tok[1], 0, 600000, &a)) {
            out_line("ERR usage: babble MS (0: quiet)");
            return;
        }
        babble_ms = (int)a;
        babble_next = now_ms();
        out_line("OK");
    } else if (!strcmp(c, "clear")) {
        silent = 0;
        drop_left = 0;
        nfaults = 0;
        refused_len = 0;
        nprefix_faults = 0;
        delay_all_ms = 0;
        late_ms = 0;
        line_baud = 0;
        flash_readback = FLASH_DONE_DEFAULT;
        flash_busy_ms = 0;
        memset(kept_regs, 0, sizeof kept_regs);
        twice_ms = 0;
        twice_left = -1;
        twice_after_next = 0;
        held_copy_len = 0;
        babble_ms = 0;
        out_line("OK");
    } else if (!strcmp(c, "sync")) {
        sync_wanted = 1;
        sync_since = now_ms();
    } else if (!strcmp(c, "count")) {
        out_line("OK %lu", rx_count);
    } else {
        out_line("ERR unknown command '%s'", c);
    }
}

static char in_buf[MAX_LINE];
static size_t in_len;
static int in_overlong;

/* Runs the complete lines read so far; stops at a "sync" until it has been answered, so the
 * answers keep the order of the commands. */
static void run_commands(void)
{
    while (!sync_wanted) {
        char *nl = memchr(in_buf, '\n', in_len);
        if (!nl)
            return;
        *nl = 0;
        size_t used = (size_t)(nl - in_buf) + 1;
        if (in_overlong) {
            in_overlong = 0;
            out_line("ERR line too long");
        } else {
            command(in_buf);
        }
        memmove(in_buf, in_buf + used, in_len - used);
        in_len -= used;
    }
}

/* returns 0 on EOF */
static int read_commands(void)
{
    for (;;) {
        if (in_len == sizeof in_buf) {
            in_overlong = 1; /* keep only the tail; the line is refused when it ends */
            in_len = 0;
        }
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

static int sync_ready(int64_t now)
{
    int64_t quiet_from = sync_since > last_rx_byte_ms ? sync_since : last_rx_byte_ms;
    return acc_len == 0 && npend == 0 && now - quiet_from >= SYNC_QUIET_MS;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s PTY\n", argv[0]);
        return 2;
    }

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

    ctx = modbus_new_rtu(argv[1], 115200, 'N', 8, 1);
    map = modbus_mapping_new(0, 0, NREGS, 0);
    if (!ctx || !map) {
        fprintf(stderr, "controllersim: libmodbus setup: %s\n", modbus_strerror(errno));
        return 1;
    }
    modbus_set_slave(ctx, SLAVE_ID);
    if (modbus_connect(ctx) == -1) {
        fprintf(stderr, "controllersim: open %s: %s\n", argv[1], modbus_strerror(errno));
        return 1;
    }
    pty_fd = modbus_get_socket(ctx);
    fcntl(pty_fd, F_SETFL, fcntl(pty_fd, F_GETFL) | O_NONBLOCK);

    /* libmodbus reads requests from and writes replies to one end of a socketpair; the other end
     * is ours, so every reply can be logged and spoiled before it reaches the line. */
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == -1) {
        fprintf(stderr, "controllersim: socketpair: %s\n", strerror(errno));
        return 1;
    }
    lib_fd = sv[1];
    modbus_set_socket(ctx, sv[0]);
    /* the whole frame is already there when libmodbus is called: short waits only */
    modbus_set_indication_timeout(ctx, 0, 100000);
    modbus_set_byte_timeout(ctx, 0, 20000);

    out_line("READY %s", argv[1]);

    int stdin_open = 1;
    int exit_code = 0;
    while (!stop_flag && (stdin_open || sync_wanted)) {
        int64_t now = now_ms();
        send_due(now);
        babble_due(now);
        if (acc_len > 0 && now - last_rx_byte_ms >= FRAME_GAP_MS) {
            handle_frame(acc, acc_len, 0);
            acc_len = 0;
        }
        if (sync_wanted && sync_ready(now)) {
            sync_wanted = 0;
            out_line("OK");
        }
        run_commands();
        if (!stdin_open && !sync_wanted)
            break;

        int64_t wake = -1;
        for (int i = 0; i < npend; ++i) {
            int64_t due = pend[i].sent > 0 ? next_byte_ms(&pend[i]) : pend[i].due_ms;
            if (wake < 0 || due < wake)
                wake = due;
        }
        if (acc_len > 0 && (wake < 0 || last_rx_byte_ms + FRAME_GAP_MS < wake))
            wake = last_rx_byte_ms + FRAME_GAP_MS;
        if (babble_ms > 0 && (wake < 0 || babble_next < wake))
            wake = babble_next;
        if (sync_wanted) {
            int64_t q = (sync_since > last_rx_byte_ms ? sync_since : last_rx_byte_ms)
                + SYNC_QUIET_MS;
            if (wake < 0 || q < wake)
                wake = q;
        }
        struct timespec ts, *tsp = NULL;
        if (wake >= 0) {
            int64_t d = wake - now_ms();
            if (d < 0)
                d = 0;
            ts.tv_sec = d / 1000;
            ts.tv_nsec = (d % 1000) * 1000000;
            tsp = &ts;
        }

        struct pollfd pfd[3];
        int n = 0, ipty = -1, iin = -1, iout = -1;
        pfd[n].fd = pty_fd;
        pfd[n].events = POLLIN;
        ipty = n++;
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
            fprintf(stderr, "controllersim: poll: %s\n", strerror(errno));
            exit_code = 1;
            break;
        }
        if (pfd[ipty].revents & POLLIN) {
            read_line_side();
        } else if (pfd[ipty].revents & (POLLHUP | POLLERR)) {
            /* the pty pair itself is gone (socat ended) */
            fprintf(stderr, "controllersim: line hung up\n");
            exit_code = 1;
            break;
        }
        if (iin >= 0 && (pfd[iin].revents & (POLLIN | POLLHUP | POLLERR)))
            stdin_open = read_commands();
        if (iout >= 0 && (pfd[iout].revents & (POLLOUT | POLLERR | POLLHUP)))
            out_flush(0);
    }

    out_flush(1);
    modbus_set_socket(ctx, pty_fd);
    modbus_close(ctx);
    modbus_free(ctx);
    modbus_mapping_free(map);
    close(sv[0]);
    close(sv[1]);
    return exit_code;
}
